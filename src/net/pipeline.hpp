// GET requests written one after another on one kept-alive connection, ahead of their answers,
// which are read in the order the requests were sent. The caller bounds how many wait for an
// answer, so memory follows what is in flight, not how many requests a run makes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::net {

// One answer, read whole (decoded, and bounded like HttpClient's readAll).
struct PipelinedAnswer {
  int code = 0;
  std::string status;  // "404 Not Found"
  std::string body;
};

// Sends as `client` does: its socket, its exchange limit and answer limits, its reader and error
// texts. A connection the server closes (after an answer saying so, or before any byte of the
// next one) is replaced once per answer, and the requests not answered yet are written again on
// the new one: only repeatable requests go here. Redirects are not followed: a 3xx answer is
// handed on like any other. Each wait (writing, an answer) is bounded by the exchange limit and
// the request's context.
//
// Requests are written as far as the socket takes them without waiting; the one whose answer is
// read next is written whole first. Nothing is read but the answer asked for by next(), so what
// is held is the requests in flight, one answer (AnswerLimits) and one read ahead of it.
class Pipeline {
 public:
  explicit Pipeline(const HttpClient& client);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Writes the request (a GET) as far as the socket takes it now, or keeps it for the connection
  // the next answer opens.
  Result<> send(Request request);
  // The answer of the oldest request not answered yet. Errors read as those of HttpClient::send,
  // with the method and URL of that request.
  Result<PipelinedAnswer> next();
  // Requests sent whose answers next() has not returned yet.
  std::size_t waiting() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hv::net
