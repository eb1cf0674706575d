// The client's errors: connecting, malformed or cut answers, time limit and cancellation.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "http_test_util.hpp"
#include "net/http_client.hpp"
#include "net/signal_waiter.hpp"
#include "unix_server.hpp"

namespace hv::net {
namespace {

using namespace std::chrono_literals;
using test::answer;
using test::fetch;
using test::get;
using test::Peer;
using test::UnixServer;
using Clock = std::chrono::steady_clock;

// A generous bound for "promptly": far above the expected few milliseconds, far below the limits
// that would apply otherwise.
constexpr auto kPrompt = 2s;

// Turns success into a text too, so a comparison with an expected error fails with the unexpected
// body in its message.
std::string errorOf(const Result<std::string>& result) {
  return result ? "<no error, body: " + *result + ">" : result.error().text;
}

TEST(HttpClientConnect, ReportsWhyTheSocketCannotBeReached) {
  hv::test::TempDir dir;
  auto dead = (dir / "dead.sock").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the array, into an address that was zeroed, keeps the path
  // terminated.
  std::strncpy(address.sun_path, dead.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file, but listen is not called, so a later connect finds the file
  // and is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens

  auto missing = (dir / "missing.sock").string();
  // At 201 characters this does not fit in sun_path, so no address can be made from it; the error
  // is still worded like a failed connect.
  auto tooLong = "/" + std::string(200, 'x');
  // The directory case expects the same refusal as the dead socket: the path exists but nothing
  // listens on it.
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {dead, "dial unix " + dead + ": connect: connection refused"},
      {missing, "dial unix " + missing + ": connect: no such file or directory"},
      {(dir / "").string(), "dial unix " + (dir / "").string() + ": connect: connection refused"},
      {tooLong, "dial unix " + tooLong + ": connect: file name too long"},
  };
  for (const auto& c : cases) {
    HttpClient client(c.path);
    // The method goes out as DELETE but is written as Delete in the error, followed by the quoted
    // URL.
    auto response = client.send(Request{
        "DELETE", "http://localhost/quarantine/api/v1/accounts/bob/settings", {}, {}, nullptr});
    ASSERT_FALSE(response);
    EXPECT_EQ(
        response.error().text,
        R"(Delete "http://localhost/quarantine/api/v1/accounts/bob/settings": )" + c.expected);
  }
}

TEST(HttpClientConnect, ServerClosingWhileTheBodyIsSentIsAWriteError) {
  UnixServer server([](Peer&) {});  // closes every connection at once
  HttpClient client(server.path());
  // Ten mebibytes are far more than a socket buffers, so the client is still writing when the
  // server closes. A small body could be accepted whole and the failure would then show up while
  // reading.
  auto response = client.send(
      Request{"PUT", "http://localhost/p", {}, std::string(10 * 1024 * 1024, 'b'), nullptr});
  ASSERT_FALSE(response);
  auto prefix = R"(Put "http://localhost/p": write unix )" + server.path() + ": ";
  // Which of the two errors a write gets depends on the state of the connection at the moment the
  // other end closes, so both are accepted.
  EXPECT_TRUE(response.error().text == prefix + "broken pipe" ||
              response.error().text == prefix + "connection reset by peer")
      << response.error().text;
}

// A server that will not take the body answers at once and closes; its answer is what the caller
// gets, not the broken pipe of the rest of the request.
TEST(HttpClientConnect, AnswerSentBeforeTheWholeRequestWasTakenIsTheAnswer) {
  // The second reply has neither a length nor chunks, so its body runs until the connection
  // closes.
  struct Case {
    std::string reply;
    std::string status;
    std::string body;
  } cases[] = {
      {answer("HTTP/1.1 413 Payload Too Large", "too large", "Connection: close\r\n"),
       "413 Payload Too Large", "too large"},
      {"HTTP/1.1 431 Request Header Fields Too Large\r\n\r\nheaders too large",
       "431 Request Header Fields Too Large", "headers too large"},
  };
  for (const auto& c : cases) {
    // The script replies without reading the request, so the answer arrives while the client is
    // still busy sending the body.
    UnixServer server([reply = c.reply](Peer& peer) { peer.send(reply); });
    HttpClient client(server.path());
    auto response = client.send(
        Request{"PUT", "http://localhost/p", {}, std::string(10 * 1024 * 1024, 'b'), nullptr});
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ((*response)->status(), c.status);
    EXPECT_EQ((*response)->readAll().value_or("<error>"), c.body);
  }
}

struct AnswerCase {
  std::string name;
  std::string reply;
  std::string expected;  // error of send, or of readAll after a successful send
};

// Runs one test over two tables: answers whose head is bad, which fail in send, and answers whose
// body is bad, which fail in readAll.
class HttpClientBadAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(HttpClientBadAnswer, IsAnErrorNotACrash) {
  std::string reply = GetParam().reply;
  // Once the script returns, the connection is closed, so a reply that stops early looks to the
  // client like a cut answer.
  UnixServer server([reply](Peer& peer) {
    if (peer.readRequest()) peer.send(reply);
  });
  HttpClient client(server.path());
  auto response = client.send(get("/p"));
  // A bad head is reported by send, a bad body only when the body is read; taking whichever
  // applies lets both tables share this test. An answer wrongly accepted gives the text from
  // errorOf and fails the comparison.
  std::string error = response ? errorOf((*response)->readAll()) : response.error().text;
  EXPECT_EQ(error, GetParam().expected);
}

// Errors from send begin with the method and URL. Errors found while reading the body come without
// them, so the body table does not use this prefix.
const std::string kCut = R"(Get "http://localhost/p": )";

// No byte at all is a plain EOF, while an answer that stops after its first bytes is an unexpected
// one. The binary case passes its length because it contains a zero byte, and its final line feed
// is not part of the quoted line.
INSTANTIATE_TEST_SUITE_P(
    Head, HttpClientBadAnswer,
    testing::Values(
        AnswerCase{"nothing", "", kCut + "EOF"},
        AnswerCase{"half a status line", "HTTP/1.1 20", kCut + "unexpected EOF"},
        AnswerCase{"status line only", "HTTP/1.1 200 OK\r\n", kCut + "unexpected EOF"},
        AnswerCase{"half the headers", "HTTP/1.1 200 OK\r\nContent-Le", kCut + "unexpected EOF"},
        AnswerCase{"garbage", "garbage\r\n\r\n", kCut + R"(malformed HTTP response "garbage")"},
        AnswerCase{"binary", std::string("\x16\x03\x01\x00\xff\n", 6),
                   kCut + R"(malformed HTTP response "\x16\x03\x01\x00\xff")"},
        AnswerCase{"letters for a code", "HTTP/1.1 2x0 OK\r\n\r\n",
                   kCut + R"(malformed HTTP status code "2x0")"},
        AnswerCase{"long code", "HTTP/1.1 2000 OK\r\n\r\n",
                   kCut + R"(malformed HTTP status code "2000")"},
        AnswerCase{"other version", "HTTP/2.0 200 OK\r\n\r\n",
                   kCut + R"(malformed HTTP version "HTTP/2.0")"},
        AnswerCase{"bad field", "HTTP/1.1 200 OK\r\nBad Field: x\r\n\r\n",
                   kCut + "malformed HTTP response: bad field"},
        AnswerCase{"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
                   kCut + "malformed HTTP response: bad Content-Length"},
        AnswerCase{"two lengths",
                   "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
                   kCut + "malformed HTTP response: multiple Content-Length"},
        AnswerCase{"too many informational",
                   [] {
                     std::string s;
                     // Seven interim answers and no final one: the error must name their number
                     // rather than the end of the connection that follows.
                     for (int i = 0; i < 7; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
                     return s;
                   }(),
                   kCut + "too many 1xx informational responses"}),
    test::caseName);

// A valid gzip body that the cases below damage: cut in half, with its last eight bytes replaced,
// or with bytes appended. Those last eight are the gzip trailer, holding the checksum and the
// length.
const std::string kGzipped = test::gzip(std::string(5000, 'z'));

// Here the heads are valid, so send succeeds and readAll reports the error. The chunk cut short
// promises 5 bytes and brings 2; the huge size has 18 hex digits, 72 bits, more than a 64-bit
// count can hold. Bytes after a complete gzip member are taken as the start of another one, hence
// the header error for trailing junk.
INSTANTIATE_TEST_SUITE_P(
    Body, HttpClientBadAnswer,
    testing::Values(
        AnswerCase{"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                   "unexpected EOF"},
        AnswerCase{"cut chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
                   "unexpected EOF"},
        AnswerCase{"no last chunk",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
                   "unexpected EOF"},
        AnswerCase{"bad chunk size",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
                   "malformed chunked encoding"},
        AnswerCase{"huge chunk size",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
                   "malformed chunked encoding"},
        AnswerCase{"gzip header",
                   answer("HTTP/1.1 200 OK", "not gzip", "Content-Encoding: gzip\r\n"),
                   "gzip: invalid header"},
        AnswerCase{"gzip cut",
                   answer("HTTP/1.1 200 OK", kGzipped.substr(0, kGzipped.size() / 2),
                          "Content-Encoding: gzip\r\n"),
                   "unexpected EOF"},
        AnswerCase{"gzip checksum",
                   answer("HTTP/1.1 200 OK",
                          kGzipped.substr(0, kGzipped.size() - 8) + std::string(8, '\x01'),
                          "Content-Encoding: gzip\r\n"),
                   "gzip: invalid checksum"},
        AnswerCase{"gzip trailing garbage",
                   answer("HTTP/1.1 200 OK", kGzipped + "junk", "Content-Encoding: gzip\r\n"),
                   "gzip: invalid header"},
        AnswerCase{"deflate header",
                   answer("HTTP/1.1 200 OK", "\x01\x02\x03", "Content-Encoding: deflate\r\n"),
                   "zlib: invalid header"},
        AnswerCase{"gzip corrupt data",
                   answer("HTTP/1.1 200 OK",
                          std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff", 13),
                          "Content-Encoding: gzip\r\n"),
                   "gzip: corrupt compressed data (invalid block type)"}),
    test::caseName);

TEST(HttpClientHeaderLimit, RejectsAHeaderSectionOverTenMebibytes) {
  std::string big = "HTTP/1.1 200 OK\r\n";
  while (big.size() <= 10 * 1024 * 1024) big += "X-Filler: " + std::string(1000, 'f') + "\r\n";
  // This status line has no end, so the limit must apply inside a line as well, whereas the other
  // reply passes it with many complete fields.
  std::string longLine = "HTTP/1.1 200 " + std::string(10 * 1024 * 1024 + 10, 'r');
  for (const auto& reply : {big + "\r\n", longLine}) {
    UnixServer server([reply](Peer& peer) {
      if (peer.readRequest()) peer.send(reply);
    });
    HttpClient client(server.path());
    auto response = client.send(get("/p"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, kCut + "server response headers exceeded 10485760 bytes");
  }
}

TEST(HttpClientHeaderLimit, AcceptsLargeHeadersBelowIt) {
  std::string headers;
  // A filler line is 1012 bytes, so the loop stops at most that much above 9 MiB and leaves ample
  // room below the limit of 10 MiB.
  while (headers.size() < 9 * 1024 * 1024)
    headers += "X-Filler: " + std::string(1000, 'f') + "\r\n";
  UnixServer server([reply = answer("HTTP/1.1 200 OK", "ok", headers)](Peer& peer) {
    if (peer.readRequest()) peer.send(reply);
  });
  HttpClient client(server.path());
  EXPECT_EQ(fetch(client, get("/")).value_or("<error>"), "ok");
}

// With a small limit: the head is counted as received (bare line feeds included), status line,
// fields and the blank line after them; a head that cannot fit is refused without waiting for its
// end.
TEST(HttpClientHeaderLimit, CountsTheHeadAsReceived) {
  // The head is 16 + 18 + 7 + 1 = 42 bytes. A limit of 42 therefore accepts it and 41 refuses it;
  // counting each line end as two bytes would give 46 and break the first case.
  const std::string head = "HTTP/1.1 200 OK\nContent-Length: 2\nX-A: b\n\n";
  struct Case {
    std::string name;
    std::string sent;  // then the server waits
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"head of the limit", head + "ok", head.size(), "ok"},
      {"one byte more", head + "ok", head.size() - 1,
       kCut + "server response headers exceeded " + std::to_string(head.size() - 1) + " bytes"},
      {"long status line", "HTTP/1.1 200 " + std::string(200, 'r'), 100,
       kCut + "server response headers exceeded 100 bytes"},
      {"long field", "HTTP/1.1 200 OK\r\nX-A: " + std::string(200, 'v'), 100,
       kCut + "server response headers exceeded 100 bytes"},
  };
  for (const auto& c : cases) {
    UnixServer server([sent = c.sent](Peer& peer) {
      if (!peer.readRequest()) return;
      peer.send(sent);
      // The connection stays open, so a client that waited for the end of an oversized head would
      // run into its 5 s limit and report a timeout instead.
      peer.waitForClose();
    });
    HttpClient client(server.path(), 5s, AnswerLimits{.head = c.limit});
    auto result = fetch(client, get("/p"));
    EXPECT_EQ(result ? *result : result.error().text, c.expected) << c.name;
  }
}

// gzip members of a mebibyte of zeros each, one after another: a body of about a kilobyte per
// mebibyte it inflates to, sent whole before the server waits.
UnixServer::Script sendsAnInflatingBody(std::size_t mebibytes) {
  // Compressed once and then shared by later calls, since the member is the same for any number of
  // mebibytes.
  static const std::string member = test::gzip(std::string(1024 * 1024, '\0'));
  std::string body;
  for (std::size_t i = 0; i < mebibytes; ++i) body += member;
  return [reply = answer("HTTP/1.1 200 OK", body, "Content-Encoding: gzip\r\n")](Peer& peer) {
    if (!peer.readRequest()) return;
    peer.send(reply);
    peer.waitForClose();
  };
}

TEST(HttpClientWholeBodyLimit, BoundsWhatReadAllHolds) {
  const std::string full(1000, 'x');
  // The limit is inclusive: 1000 bytes pass and 1001 do not. The chunk size 3e8 is 1000, so the
  // one-byte chunk after it goes over. The gzip body is far shorter than 1000 bytes as sent, yet
  // it is refused because it decodes to 1001.
  struct Case {
    std::string name;
    std::string reply;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"plain, of the limit", answer("HTTP/1.1 200 OK", full), 1000, full},
      {"plain, a byte more", answer("HTTP/1.1 200 OK", full + "x"), 1000,
       "answer body larger than 1000 bytes"},
      {"chunked, a byte more",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + full +
           "\r\n1\r\nx\r\n0\r\n\r\n",
       1000, "answer body larger than 1000 bytes"},
      {"gzip, counted decoded",
       answer("HTTP/1.1 200 OK", test::gzip(full + "x"), "Content-Encoding: gzip\r\n"), 1000,
       "answer body larger than 1000 bytes"},
      {"empty, no room", answer("HTTP/1.1 200 OK", ""), 0, ""},
  };
  for (const auto& c : cases) {
    UnixServer server([reply = c.reply](Peer& peer) {
      if (peer.readRequest()) peer.send(reply);
    });
    HttpClient client(server.path(), 5s, AnswerLimits{.wholeBody = c.limit});
    auto result = fetch(client, get("/p"));
    EXPECT_EQ(result ? *result : result.error().text, c.expected) << c.name;
  }
}

// A gibibyte from a mebibyte sent: the limit must stop the inflating, not wait for its end.
TEST(HttpClientWholeBodyLimit, StopsACompressedBodyAsItInflates) {
  UnixServer server(sendsAnInflatingBody(1024));
  // The 60 s limit is generous so that the size, not the time, ends the exchange. A limit of whole
  // mebibytes is worded in MiB, while 1000 is worded in bytes.
  HttpClient client(server.path(), 60s, AnswerLimits{.wholeBody = 4 * 1024 * 1024});
  EXPECT_EQ(errorOf(fetch(client, get("/p"))), "answer body larger than 4 MiB");
}

TEST(HttpClientWholeBodyLimit, BodiesHandedOnInPiecesAreNotBounded) {
  UnixServer server(sendsAnInflatingBody(8));
  // The body inflates to eight times this limit and must still arrive in full, because readBody
  // hands pieces on instead of collecting them.
  HttpClient client(server.path(), 60s, AnswerLimits{.wholeBody = 1024 * 1024});
  auto response = client.send(get("/p"));
  ASSERT_TRUE(response) << response.error().text;
  std::size_t seen = 0;
  auto read = (*response)->readBody([&](std::string_view piece) -> Result<BodyWant> {
    seen += piece.size();
    return BodyWant::More;
  });
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(seen, 8u * 1024 * 1024);
}

// Scripts that stall: no answer at all, or a body that stops after its first bytes.
void neverAnswers(Peer& peer) {
  // Holding the connection open matters: closing it would give the client an EOF instead of
  // silence.
  if (peer.readRequest()) peer.waitForClose();
}
void bodyNeverEnds(Peer& peer) {
  if (!peer.readRequest()) return;
  // Sends 11 of the 100 bytes announced, so the client has a valid head and then waits for the
  // rest.
  peer.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
  peer.waitForClose();
}
void chunksKeepComing(Peer& peer) {
  if (!peer.readRequest()) return;
  peer.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  // A thousand chunks 20 ms apart last about 20 s. Single reads return quickly, so a limit that
  // started anew with each read would not end this exchange.
  for (int i = 0; i < 1000; ++i) {
    peer.send("1\r\nx\r\n");
    peer.pause(20);
  }
}

TEST(HttpClientTimeLimit, BoundsTheWholeExchange) {
  struct Case {
    std::string name;
    UnixServer::Script script;
  } cases[] = {{"no answer", neverAnswers},
               {"body never ends", bodyNeverEnds},
               {"chunks keep coming", chunksKeepComing}};
  for (auto& c : cases) {
    UnixServer server(c.script);
    HttpClient client(server.path(), 200ms);
    auto started = Clock::now();
    auto result = fetch(client, get("/p"));
    auto elapsed = Clock::now() - started;
    std::string expected = "timeout: no complete answer within 200ms";
    // Without an answer the failure comes from send and carries the method and URL; in the other
    // two cases the head has arrived and the body read fails.
    if (c.name == "no answer") expected = kCut + expected;
    EXPECT_EQ(errorOf(result), expected) << c.name;
    // The lower bound shows that the limit ended the exchange and not some earlier failure.
    EXPECT_GE(elapsed, 200ms) << c.name;
    EXPECT_LT(elapsed, 200ms + kPrompt) << c.name;
  }
}

// Every read is quick here, but what one read holds inflates to far more than the sink can take
// within the limit; the limit must still end the exchange.
TEST(HttpClientTimeLimit, HoldsWhileABodyInflates) {
  UnixServer server(sendsAnInflatingBody(1024));
  HttpClient client(server.path(), 1s);
  auto started = Clock::now();
  auto response = client.send(get("/p"));
  ASSERT_TRUE(response) << response.error().text;
  auto read = (*response)->readBody([](std::string_view) -> Result<BodyWant> {
    // At 50 ms a piece, about 20 pieces fit into the 1 s limit, so the clock has to be checked
    // between pieces and not just around socket reads.
    std::this_thread::sleep_for(50ms);
    return BodyWant::More;
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "timeout: no complete answer within 1s");
  EXPECT_LT(Clock::now() - started, 1s + kPrompt);
}

TEST(HttpClientTimeLimit, WholeSecondsAreWrittenAsSeconds) {
  UnixServer server(neverAnswers);
  HttpClient client(server.path(), 1s);
  EXPECT_EQ(errorOf(fetch(client, get("/p"))), kCut + "timeout: no complete answer within 1s");
}

// The default deadline of an hour lies far beyond a test's run, so in tests that use it a cancel
// is what ends the context. Passing a short one tests the deadline itself.
std::shared_ptr<RunContext> runContext(std::chrono::milliseconds deadline = 1h) {
  return std::make_shared<RunContext>(RunContext{nullptr, Clock::now() + deadline, {}});
}

struct Interrupted {
  std::string outcome;        // as errorOf words it
  Clock::duration afterIt{};  // from the signal to the end of the exchange
};

// Runs `exchange` in a child process whose first SIGINT cancels `context`, as the root hook
// arranges, and sends it that signal once the exchange has been waiting a short while.
Interrupted interrupt(const std::shared_ptr<RunContext>& context,
                      const std::function<Result<std::string>()>& exchange) {
  // One pipe carries two things in order: a single ready byte, then the outcome text until the
  // child exits.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {"<no pipe>"};
  const pid_t child = ::fork();
  // The child leaves through _exit, so it does not return into the test runner or run destructors
  // for objects it shares by copy with the parent, such as the server.
  if (child == 0) {
    ::close(pipeFds[0]);
    // Must come before the ready byte: a SIGINT that arrived earlier would meet the default action
    // and kill the child before it could report an outcome.
    SignalWaiter::start([context] { context->cancel(); });
    const char ready = '.';
    (void)!::write(pipeFds[1], &ready, 1);
    const std::string outcome = errorOf(exchange());
    (void)!::write(pipeFds[1], outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // Blocks until the child has its signal waiter in place.
  char ready = 0;
  (void)!::read(pipeFds[0], &ready, 1);
  std::this_thread::sleep_for(100ms);
  // Taken before the signal is sent, so afterIt also covers its delivery and the child's exit and
  // errs on the long side.
  const auto signalled = Clock::now();
  ::kill(child, SIGINT);
  Interrupted result;
  char buffer[256];
  // The loop ends at end of file, which comes when the child exits. That works because the parent
  // has already closed its own writing end; keeping it open would block this read forever.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.outcome.append(buffer, static_cast<std::size_t>(got));
  }
  result.afterIt = Clock::now() - signalled;
  ::close(pipeFds[0]);
  // Collects the child so that it does not remain as a zombie. The status is not looked at,
  // because the outcome came through the pipe.
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

TEST(HttpClientCancel, EndsAPendingRequestPromptly) {
  struct Case {
    std::string name;
    UnixServer::Script script;
    std::string expected;
  } cases[] = {{"waiting for the answer", neverAnswers, kCut + "context canceled"},
               {"reading the body", bodyNeverEnds, "context canceled"},
               {"reading chunks", chunksKeepComing, "context canceled"}};
  for (auto& c : cases) {
    UnixServer server(c.script);
    HttpClient client(server.path());
    auto context = runContext();
    // The child cancels its own copy of the context, as memory is not shared after fork; the
    // parent's stays uncancelled. The server keeps running in the parent and serves the child.
    auto result = interrupt(context, [&] { return fetch(client, get("/p", context)); });
    EXPECT_EQ(result.outcome, c.expected) << c.name;
    EXPECT_LT(result.afterIt, kPrompt) << c.name;
  }
}

TEST(HttpClientCancel, EndsAConnectThatWaitsForAFullListenQueue) {
  UnixServer server([](Peer&) {}, /*accepting=*/false);
  std::vector<int> fillers;
  // Nothing accepts these connections, so they fill the listen queue and the client's own connect
  // has to wait.
  for (int i = 0; i < 4; ++i) {  // more than the queue holds; the extra ones fail at once
    // Non-blocking, so a connect that finds the queue full fails at once instead of hanging the
    // test itself.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server.path().c_str(), sizeof address.sun_path - 1);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept open until the test ends, so the places in the queue stay taken while the client waits.
    fillers.push_back(fd);
  }
  HttpClient client(server.path());
  auto context = runContext();
  auto result = interrupt(context, [&]() -> Result<std::string> {
    auto response = client.send(get("/p", context));
    if (!response) return std::unexpected(response.error());
    // A connect that got through would appear as "<no error, body: >" and fail the comparison
    // below.
    return "";
  });
  EXPECT_EQ(result.outcome, kCut + "context canceled");
  EXPECT_LT(result.afterIt, kPrompt);
  for (int fd : fillers) ::close(fd);
}

TEST(HttpClientCancel, DeadlineOfTheContextEndsTheRequest) {
  UnixServer server(neverAnswers);
  HttpClient client(server.path());
  auto started = Clock::now();
  // No one cancels here: the context's own 150 ms run out, and the error names the context's
  // deadline rather than the client's time limit.
  auto result = fetch(client, get("/p", runContext(150ms)));
  EXPECT_EQ(errorOf(result), kCut + "context deadline exceeded");
  EXPECT_LT(Clock::now() - started, kPrompt);
}

TEST(HttpClientCancel, AlreadyCancelledContextSendsNothing) {
  UnixServer server(neverAnswers);
  HttpClient client(server.path());
  auto context = runContext();
  context->cancel();
  EXPECT_EQ(errorOf(fetch(client, get("/p", context))), kCut + "context canceled");
  // The context has to be checked before connecting, since even a connection closed at once would
  // be counted.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClientCancel, RequestsNotBoundToTheContextAreUntouched) {
  UnixServer server([](Peer& peer) {
    while (peer.readRequest()) {
      // The signal is sent about 100 ms after the child is ready, so the 300 ms pause keeps the
      // request pending when it arrives.
      peer.pause(300);
      peer.send(answer("HTTP/1.1 200 OK", "done"));
    }
  });
  HttpClient client(server.path());
  auto context = runContext();
  // The request is made without the context, so the cancel that the signal triggers has no hold on
  // it and the answer still arrives.
  auto result = interrupt(context, [&] { return fetch(client, get("/p")); });
  EXPECT_EQ(result.outcome, "<no error, body: done>");
}

}  // namespace
}  // namespace hv::net
