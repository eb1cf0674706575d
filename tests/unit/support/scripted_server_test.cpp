/*
 * Drives ScriptedServer over its Unix socket, mostly with RawClient, which writes literal request
 * bytes and returns the reply bytes untouched. Replies are scripted before the client sends, and
 * the checks then look at the bytes received, at whether the connection was closed and at the
 * requests the server recorded. One test uses curl to confirm that an ordinary HTTP client accepts
 * the replies. The last test covers the temporary file helpers, including a socket that nobody
 * listens on.
 */
#include "support/scripted_server.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "raw_client.hpp"
#include "support/expect.hpp"
#include "support/process.hpp"
#include "support/temp_files.hpp"

namespace hv::test {
namespace {

using std::chrono::milliseconds;
// On a connection that stays open, readUntilQuiet() ends only after this much silence. It must
// stay well above the 20 ms delays scripted below, or a read would stop before the delayed bytes
// arrive.
constexpr milliseconds kQuiet{200};

TEST(ScriptedServer, RecordsRequestsExactlyAcrossKeptAliveAndNewConnections) {
  ScriptedServer server;
  server.setDefaultReply(Reply::status(200));

  // The escapes, the odd header case and the extra spaces show what is kept: the target stays
  // undecoded and the header name unchanged, while the parsed header value loses its surrounding
  // spaces.
  const std::string get =
      "GET /quarantine/api/v1/accounts/a%2Fb/emails?x=1&y=%20 HTTP/1.1\r\n"
      "Host: localhost\r\nX-Odd-CASE:  spaced value \r\n\r\n";
  // The chunks of 3 and 2 bytes decode to "abcde", while the raw record must still hold the chunk
  // extension and the trailer.
  const std::string chunkedPost =
      "POST /p HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n";
  {
    RawClient client(server.socketPath());
    client.send(get);
    client.readExactly(38);  // "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
    client.send(chunkedPost);
    client.readExactly(38);
  }
  const std::string put = "PUT /q HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  const std::string pipelined = "GET /r HTTP/1.0\r\n\r\n";
  {
    RawClient client(server.socketPath());
    // Holds back "lo", so only 3 of the 5 announced body bytes arrive. Two requests are already
    // recorded, so a count of 3 would mean that the partial one was accepted.
    client.send(put.substr(0, put.size() - 2));
    EXPECT_FALSE(server.waitForRequests(3, milliseconds(50))) << "an incomplete body was taken";
    // One send carries the end of one request and all of the next, so the server must cut exactly
    // where Content-Length ends the first body.
    client.send(put.substr(put.size() - 2) + pipelined);
    client.readExactly(2 * 38);
  }

  ASSERT_TRUE(server.waitForRequests(4, milliseconds(5000)));
  const auto requests = server.requests();
  // Fatal, because the checks below index up to requests[3].
  ASSERT_EQ(requests.size(), 4u);

  expectRequest(requests[0], "GET", "/quarantine/api/v1/accounts/a%2Fb/emails?x=1&y=%20", "");
  EXPECT_EQ(requests[0].headers,
            (std::vector<Header>{{"Host", "localhost"}, {"X-Odd-CASE", "spaced value"}}));
  // Lookup by name ignores case, although the stored name keeps its spelling.
  EXPECT_EQ(requests[0].header("x-odd-case"), "spaced value");
  EXPECT_EQ(requests[0].path(), "/quarantine/api/v1/accounts/a%2Fb/emails");
  EXPECT_EQ(requests[0].query(), "x=1&y=%20");
  EXPECT_TEXT(requests[0].raw, get);

  expectRequest(requests[1], "POST", "/p", "abcde");
  EXPECT_TRUE(requests[1].chunked);
  EXPECT_TEXT(requests[1].raw, chunkedPost);

  expectRequest(requests[2], "PUT", "/q", "hello");
  EXPECT_TEXT(requests[2].raw, put);
  EXPECT_EQ(requests[3].requestLine(), "GET /r HTTP/1.0");

  // Connections are numbered from 0 in the order they were opened, and requests sharing a
  // connection share its number.
  EXPECT_EQ(requests[0].connection, 0u);
  EXPECT_EQ(requests[1].connection, 0u);
  EXPECT_EQ(requests[2].connection, 1u);
  EXPECT_EQ(requests[3].connection, 1u);
  EXPECT_EQ(server.connectionCount(), 2u);
}

// One scripted reply with its exact effect on the client. Both outcomes are needed, because a
// complete reply can be followed by either an open or a closed connection.
struct WireCase {
  const char* name;
  Reply reply;
  std::string bytes;  // everything the client receives
  bool closes;        // whether the server closes the connection afterwards
};

TEST(ScriptedServer, PutsRepliesOnTheWireAsScripted) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // The argument of chunked() is a number of chunks, not a size: 5 bytes in 2 chunks go out as 3
  // and 2. Closing mid body sends the first half, "ab" of "abcd", or the first chunk when chunked.
  // Setting a first chunk size line switches to chunked encoding by itself.
  const std::vector<WireCase> cases = {
      {"json", Reply::json(200, R"({"a":1})"),
       ok + "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}", false},
      {"status with reason", Reply::status(404, "Not Found"),
       "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false},
      {"any status line", Reply::statusLine("HTTP/1.1 200 Whatever It Says").body("x"),
       "HTTP/1.1 200 Whatever It Says\r\nContent-Length: 1\r\n\r\nx", false},
      {"headers in order", Reply::status(200).header("B", "2").header("a", "1"),
       ok + "B: 2\r\na: 1\r\nContent-Length: 0\r\n\r\n", false},
      {"chunked", Reply::status(200).body("abcde").chunked(2),
       ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false},
      {"malformed chunk size", Reply::status(200).body("abc").firstChunkSizeLine("zz"),
       ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false},
      {"close after headers", Reply::status(200).body("abc").closeAfterHeaders(),
       ok + "Content-Length: 3\r\n\r\n", true},
      {"close mid body", Reply::status(200).body("abcd").closeMidBody(),
       ok + "Content-Length: 4\r\n\r\nab", true},
      {"close mid chunked body", Reply::status(200).body("abcd").chunked(2).closeMidBody(),
       ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", true},
      {"stalled body", Reply::status(200).body("abcd").stallBody(milliseconds(20)),
       ok + "Content-Length: 4\r\n\r\nab", true},
      {"delayed body",
       Reply::status(200).body("abcd").delayHeaders(milliseconds(20)).delayBody(milliseconds(20)),
       ok + "Content-Length: 4\r\n\r\nabcd", false},
      {"connection close", Reply::status(200).body("x").connectionClose(),
       ok + "Content-Length: 1\r\nConnection: close\r\n\r\nx", true},
      {"body until close", Reply::status(200).body("xyz").untilClose(), ok + "\r\nxyz", true},
      {"wrong length", Reply::status(200).body("abc").contentLength("10").closeAfter(),
       ok + "Content-Length: 10\r\n\r\nabc", true},
      {"raw", Reply::raw("not http at all"), "not http at all", false},
      {"raw then close", Reply::raw("HTTP/1.1 200 OK\r\n").closeAfter(), ok, true},
      {"close without answer", Reply::closeWithoutAnswer(), "", true},
      {"silence", Reply::silence(milliseconds(20)), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case keeps a closed connection or a leftover reply from affecting
    // the next one.
    ScriptedServer server({c.reply});
    RawClient client(server.socketPath());
    client.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TEXT(client.readUntilQuiet(kQuiet), c.bytes);
    // Must come after the read, since only reading lets the client notice the close.
    EXPECT_EQ(client.closedByServer(), c.closes);
  }
}

TEST(ScriptedServer, GzipBodyDecompressesToTheOriginal) {
  const std::string body = R"({"Items":[{"EmailID":"x"}],"MaxCount":1})";
  ScriptedServer server({Reply::json(200, body).gzip()});
  RawClient client(server.socketPath());
  client.send("GET / HTTP/1.1\r\n\r\n");
  const std::string answer = client.readUntilQuiet(kQuiet);
  const auto headEnd = answer.find("\r\n\r\n");
  // Fatal, because adding 4 to npos would wrap round to 3 and cut the answer at a meaningless
  // place.
  ASSERT_NE(headEnd, std::string::npos);
  const std::string compressed = answer.substr(headEnd + 4);
  EXPECT_NE(answer.find("Content-Encoding: gzip\r\n"), std::string::npos);
  // The length announced must be that of the compressed bytes, not of the original body.
  EXPECT_NE(answer.find("Content-Length: " + std::to_string(compressed.size()) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(gzipDecompress(compressed), body);
}

TEST(ScriptedServer, HugeHeaderSectionIsSentWhole) {
  // One byte more than 10 MiB.
  constexpr std::size_t kSize = 10 * 1024 * 1024 + 1;
  ScriptedServer server({Reply::status(200).hugeHeaders(kSize).connectionClose()});
  RawClient client(server.socketPath());
  client.send("GET / HTTP/1.1\r\n\r\n");
  const std::string answer = client.readUntilQuiet(milliseconds(2000));
  // The blank line takes the last 4 bytes, so a section of at least kSize bytes has it at kSize -
  // 4 or later. A missing blank line would give npos and pass here, so the next check is needed
  // too.
  EXPECT_GE(answer.find("\r\n\r\n"), kSize - 4);
  EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
  EXPECT_TRUE(client.closedByServer());
}

TEST(ScriptedServer, RepliesInScriptOrderThenTheDefault) {
  ScriptedServer server({Reply::status(201), Reply::status(202)});
  server.setDefaultReply(Reply::status(404));
  RawClient client(server.socketPath());
  std::string answers;
  for (int i = 0; i < 4; ++i) {
    client.send("GET / HTTP/1.1\r\n\r\n");
    // The first 12 characters are the version and the code, as in "HTTP/1.1 201". Reading until
    // quiet uses up the whole reply, so the next answer starts at its own status line.
    answers += client.readUntilQuiet(milliseconds(50)).substr(0, 12) + "|";
  }
  EXPECT_EQ(answers, "HTTP/1.1 201|HTTP/1.1 202|HTTP/1.1 404|HTTP/1.1 404|");
}

TEST(ScriptedServer, RequestWithoutReplyFailsTheTest) {
  ScriptedServer server;
  RawClient client(server.socketPath());
  std::string answer;
  // The plain macro sees only failures raised on the calling thread; this one accepts them from
  // any thread. The answer is read inside the block so that the request is handled while failures
  // are still being caught.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        client.send("DELETE /x HTTP/1.1\r\n\r\n");
        answer = client.readUntilQuiet(kQuiet);
      },
      "no reply scripted for DELETE /x HTTP/1.1");
  // The client still gets a complete status line, so it does not have to wait for a reply that
  // will not come.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 No Reply Scripted\r\n"));
}

TEST(ScriptedServer, CallsBackBeforeReplying) {
  ScriptedServer server({Reply::status(200).delayHeaders(milliseconds(20))});
  std::vector<std::string> seen;
  server.onRequest([&](const Request& request) { seen.push_back(request.target); });
  RawClient client(server.socketPath());
  client.send("GET /seen HTTP/1.1\r\n\r\n");
  // These 17 bytes are the status line. Once they have arrived the callback must have run, as it
  // comes before the reply.
  client.readExactly(17);
  EXPECT_EQ(seen, std::vector<std::string>{"/seen"});
}

TEST(ScriptedServer, StopsPromptlyWhileRepliesWaitAndClientsLinger) {
  const auto started = std::chrono::steady_clock::now();
  std::string socketPath;
  {
    // Leaving the block destroys the server, which has to cut this ten-minute wait short.
    ScriptedServer server({Reply::silence(std::chrono::minutes(10))});
    // Copied out because the path is checked after the server is gone.
    socketPath = server.socketPath();
    RawClient idle(server.socketPath());
    RawClient waiting(server.socketPath());
    waiting.send("GET / HTTP/1.1\r\n\r\n");
    // Makes sure the server has taken the request, and so has the long reply pending, before the
    // block ends.
    ASSERT_TRUE(server.waitForRequests(1, milliseconds(5000)));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The directory that held the socket must be removed as well, not just the socket.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socketPath).parent_path()));
}

TEST(ScriptedServer, ServesARealHttpClient) {
  if (!std::filesystem::exists("/usr/bin/curl")) GTEST_SKIP() << "curl is not installed";
  // curl can reuse the connection for the second URL only if the chunked body ends correctly,
  // which the connection number 0 below confirms.
  ScriptedServer server({Reply::status(200).body("compressed, chunked ").gzip().chunked(3),
                         Reply::status(200).body("plain")});
  RunOptions curl;
  curl.program = "/usr/bin/curl";
  curl.args = {"-sS",
               "--compressed",
               "--unix-socket",
               server.socketPath(),
               "http://localhost/one",
               "http://localhost/two"};
  expectOutcome(run(curl), 0, "compressed, chunked plain", "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/one");
  EXPECT_EQ(requests[1].connection, 0u);
}

TEST(TempFiles, DeadSocketExistsButRefusesConnections) {
  const TempDir dir = makeTempDir();
  // The file stays in place without a listener, so connecting fails with ECONNREFUSED, where a
  // missing file would give ENOENT.
  const auto path = makeDeadSocket(dir / "dead.sock");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  try {
    RawClient client(path.string());
    ADD_FAILURE() << "connected to a socket without a listener";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ECONNREFUSED);
  }
  writeFile(dir / "f", "content");
  EXPECT_EQ(readFile(dir / "f"), "content");
}

}  // namespace
}  // namespace hv::test
