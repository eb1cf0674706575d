// A stand-in for the quarantine service in tests: an HTTP/1.1 server on a fresh Unix socket that
// records every request exactly as received and answers from a script of replies.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/http_request.hpp"
#include "support/reply.hpp"

namespace hv::test {

// Listens from construction until destruction, in threads of its own. Each connection is kept
// open for further requests until the client or a reply closes it. Each request takes the next
// reply from the queue, or the default reply once the queue is empty; a request with neither
// fails the test and gets a 500. The destructor stops at once, even while a reply is pausing or
// a client keeps its connection open, and removes the socket and its directory.
class ScriptedServer {
 public:
  ScriptedServer();
  explicit ScriptedServer(std::vector<Reply> replies);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  ScriptedServer& push(Reply reply);
  ScriptedServer& setDefaultReply(Reply reply);
  // Called on the server's thread for each request, after it is recorded and before its reply is
  // sent (e.g. to send SIGINT to the client while its request is pending).
  ScriptedServer& onRequest(std::function<void(const Request&)> callback);

  const std::string& socketPath() const;
  // Copy of the requests received so far, in arrival order.
  std::vector<Request> requests() const;
  // True once `count` requests have arrived; false if `timeout` passed first.
  bool waitForRequests(std::size_t count, Ms timeout) const;
  std::size_t connectionCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hv::test
