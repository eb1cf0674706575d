// The pipeline reads its answers as the single-request client does (same limits, deadlines and
// error texts), holds no more than the answer asked for, and ends against a server that stops
// reading or half-closes.
#include "net/pipeline.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http_test_util.hpp"
#include "net/http_client.hpp"
#include "unix_server.hpp"

namespace hv::net {
namespace {

using namespace std::chrono_literals;
using test::answer;
using test::get;
using test::Peer;
using test::UnixServer;

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kPrefix = R"(Get "http://localhost/p": )";

// Sends `head`, then `piece` again and again until the client is gone.
UnixServer::Script streaming(std::string head, std::string piece, bool readFirst = true) {
  return [=](Peer& peer) {
    if (readFirst && !peer.readRequest()) return;
    if (!peer.send(head)) return;
    while (peer.send(piece)) {
    }
  };
}

// Answers the first request with `reply`, the connection left open until the client closes it.
UnixServer::Script replying(std::string reply) {
  return [=](Peer& peer) {
    if (!peer.readRequest()) return;
    peer.send(reply);
    peer.waitForClose();
  };
}

std::string bodyOrError(const Result<std::string>& body, const std::string& prefix) {
  return body ? "<body " + *body + ">" : prefix + body.error().text;
}

// The single-request client's error, with the method and URL in front as for a failed send.
std::string clientError(HttpClient& client) {
  auto response = client.send(get("/p"));
  if (!response) return response.error().text;
  return bodyOrError((*response)->readAll(), kPrefix);
}

// Three requests ahead, and the error of the first answer.
std::string pipelineError(const HttpClient& client) {
  Pipeline pipeline(client);
  for (int i = 0; i < 3; ++i) {
    if (auto sent = pipeline.send(get("/p")); !sent) return sent.error().text;
  }
  auto answer = pipeline.next();
  return answer ? "<body " + answer->body + ">" : answer.error().text;
}

struct FaultCase {
  std::string name;
  UnixServer::Script script;
  AnswerLimits limits;
  std::string expected;  // after "Get "http://localhost/p": "
};

const std::string kMiB(1024 * 1024, 'b');

TEST(PipelineFaults, ReadAsTheSingleRequestClientReadsThem) {
  const std::vector<FaultCase> cases = {
      {"endless chunk-size line",
       streaming(kChunked + "1;", std::string(65536, 'x')),
       {},
       "server response chunk-size line exceeded 4096 bytes"},
      {"endless trailer",
       streaming(kChunked + "0\r\nX-Trailer: ", std::string(65536, 't')),
       {.head = 65536},
       "server response headers and trailers exceeded 65536 bytes"},
      {"endless body",
       streaming(kChunked, "100000\r\n" + kMiB + "\r\n"),
       {.wholeBody = 4 * 1024 * 1024},
       "answer body larger than 4 MiB"},
      {"a byte over a limit in bytes",
       replying(answer("HTTP/1.1 200 OK", std::string(1001, 'x'))),
       {.wholeBody = 1000},
       "answer body larger than 1000 bytes"},
      {"head over its limit",
       replying(answer("HTTP/1.1 200 OK", "", "X: " + kMiB + "\r\n")),
       {.head = 65536},
       "server response headers exceeded 65536 bytes"},
      {"stalled body",
       replying("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
       {},
       "timeout: no complete answer within 300ms"},
      {"closed mid body",
       [](Peer& peer) {
         if (peer.readRequest()) peer.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
       },
       {},
       "unexpected EOF"},
      {"bad chunk size",
       replying(kChunked + "zz\r\nab\r\n0\r\n\r\n"),
       {},
       "malformed chunked encoding"},
      {"not gzip",
       replying(answer("HTTP/1.1 200 OK", "not gzip", "Content-Encoding: gzip\r\n")),
       {},
       "gzip: invalid header"},
      {"closed before answering", [](Peer& peer) { (void)peer.readRequest(); }, {}, "EOF"},
      {"half-closed after the request",
       [](Peer& peer) {
         if (!peer.readRequest()) return;
         peer.shutdownWrite();
         peer.waitForClose();
       },
       {},
       "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnixServer server(c.script);
    HttpClient client(server.path(), 300ms, c.limits);
    EXPECT_EQ(clientError(client), kPrefix + c.expected);
    EXPECT_EQ(pipelineError(client), kPrefix + c.expected);
  }
}

// The socket path comes from the client too.
TEST(PipelineFaults, ConnectsWhereTheClientConnects) {
  hv::test::TempDir dir;
  const std::string missing = (dir / "missing.sock").string();
  HttpClient client(missing);
  EXPECT_EQ(pipelineError(client),
            kPrefix + "dial unix " + missing + ": connect: no such file or directory");
}

// Requests far larger than the socket holds, so that writing them waits.
Request large(std::size_t bytes) {
  return get("/p?q=" + std::string(bytes, 'q'));
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A server that never reads and streams one endless answer: the pipeline reads only that answer,
// up to its limit, instead of gathering what arrives while it waits to write.
TEST(PipelineBounds, AServerThatNeverReadsGetsOnlyTheAnswerAskedFor) {
  UnixServer server(streaming(kChunked, "100000\r\n" + kMiB + "\r\n", false));
  HttpClient client(server.path(), 5s, {.wholeBody = 8 * 1024 * 1024});
  const long before = peakResidentKiB();
  Pipeline pipeline(client);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pipeline.send(large(1024 * 1024)));
  auto answer = pipeline.next();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().text.ends_with(": answer body larger than 8 MiB"))
      << answer.error().text.substr(answer.error().text.size() - 80);
  // The answer's limit, the requests and one read ahead; far from what the stream sent.
  EXPECT_LT(peakResidentKiB() - before, 64 * 1024);
}

// Half-closed at once, never reading: the write waits for room without spinning on the end of
// the stream, until the exchange limit ends it.
TEST(PipelineBounds, AHalfClosedServerThatNeverReadsEndsAtTheLimit) {
  UnixServer server([](Peer& peer) {
    peer.shutdownWrite();
    peer.pause(10'000);
  });
  HttpClient client(server.path(), 300ms);
  Pipeline pipeline(client);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pipeline.send(large(1024 * 1024)));
  auto answer = pipeline.next();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().text.ends_with(": timeout: no complete answer within 300ms"))
      << answer.error().text.substr(answer.error().text.size() - 80);
}

// Answers that arrive in one read are each read in turn, on the one connection.
TEST(PipelineAnswers, ManyInOneReadKeepTheirOrderAndTheConnection) {
  constexpr int kCount = 5;
  UnixServer server([](Peer& peer) {
    std::string replies;
    for (int i = 0; i < kCount; ++i) {
      auto request = peer.readRequest();
      if (!request) return;
      const auto target = request->substr(4, request->find(' ', 4) - 4);
      replies += i % 2 ? answer("HTTP/1.1 200 OK", target)
                       : "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             std::to_string(target.size()) + "\r\n" + target + "\r\n0\r\n\r\n";
    }
    peer.send(replies);
    peer.waitForClose();
  });
  HttpClient client(server.path(), 5s);
  Pipeline pipeline(client);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(pipeline.send(get("/e" + std::to_string(i))));
  }
  for (int i = 0; i < kCount; ++i) {
    auto answer = pipeline.next();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->body, "/e" + std::to_string(i));
    EXPECT_EQ(answer->code, i % 2 ? 200 : 404);
  }
  EXPECT_EQ(pipeline.waiting(), 0u);
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace hv::net
