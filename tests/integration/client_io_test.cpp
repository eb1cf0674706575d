// The client at the edges of its streams: a standard output handed over in non-blocking mode, a
// socket notice that cannot be written, chunked answers whose size lines or trailers never end, an
// answer nobody asked for on a kept-alive connection, and an answer that comes while a large
// request is still being sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "private_run.hpp"
#include "support/harness.hpp"
#include "support/test_pipe.hpp"

namespace hv::test {
namespace {

constexpr Ms kSettle{10'000};  // for the child to reach the state a test waits for
constexpr std::size_t kHeadBound = 10 * 1024 * 1024;

// Many times what a pipe holds, in either form.
std::string emailList(int count) {
  std::string answer = R"({"items":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) answer += ",";
    answer += R"({"email_id":"id)" + std::to_string(i) +
              R"(","size_bytes":1,"account_name":"bob","recipients":["a@b"],)"
              R"("subject":"subject number )" +
              std::to_string(i) + R"("})";
  }
  return answer + R"(],"max_count":)" + std::to_string(count) + "}";
}

TEST(NonBlockingOutput, ALargeListingComesOutWholeThroughASlowReader) {
  ScriptedServer server;
  server.setDefaultReply(Reply::json(200, emailList(30'000)));
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::vector<std::string> args = {"emails", "list"};
    if (json) args.push_back("--json");
    const RunResult sound = runCli(server, args);
    ASSERT_EQ(sound.exitCode, 0) << sound.describe();

    TestPipe slow(TestPipe::WriteEnd::NonBlocking);
    RunOptions options = cliOptions(server, args);
    options.stdoutFd = slow.write;
    Process cli = Process::start(options);
    slow.closeWrite();
    const std::string out = slow.drainSlowly();
    const RunResult result = cli.wait();
    expectOutcome(result, 0, "", "");
    EXPECT_EQ(out.size(), sound.out.size());
    EXPECT_TRUE(out == sound.out) << "the outputs differ";
  }
}

// Waiting for the reader takes signals as a blocked write does: the first is announced after the
// output, the second ends the run.
TEST(NonBlockingOutput, SignalsWhileWaitingForTheReader) {
  ScriptedServer server;
  server.setDefaultReply(Reply::json(200, emailList(30'000)));
  const RunResult sound = runCli(server, {"emails", "list"});
  ASSERT_EQ(sound.exitCode, 0) << sound.describe();
  {
    SCOPED_TRACE("first signal");
    TestPipe slow(TestPipe::WriteEnd::NonBlocking);
    RunOptions options = cliOptions(server, {"emails", "list"});
    options.stdoutFd = slow.write;
    Process cli = Process::start(options);
    slow.closeWrite();
    ASSERT_TRUE(slow.waitUntilFull(kSettle));
    ASSERT_TRUE(cli.waitUntilSleeping(kSettle));
    cli.signal(SIGINT);
    const std::string out = slow.drainSlowly();
    expectOutcome(cli.wait(), 0, "", "");
    EXPECT_TRUE(out == sound.out + "interrupting...\n") << "output of " << out.size() << " bytes";
  }
  {
    SCOPED_TRACE("second signal");
    TestPipe unread(TestPipe::WriteEnd::NonBlocking);
    RunOptions options = cliOptions(server, {"emails", "list"});
    options.stdoutFd = unread.write;
    options.timeout = Ms(15'000);
    options.failOnTimeout = false;
    Process cli = Process::start(options);
    unread.closeWrite();
    ASSERT_TRUE(unread.waitUntilFull(kSettle));
    ASSERT_TRUE(cli.waitUntilSleeping(kSettle));
    cli.signal(SIGINT);
    cli.signal(SIGTERM);
    const RunResult result = cli.wait();
    EXPECT_EQ(result.signal, SIGTERM) << result.describe();
    EXPECT_FALSE(result.timedOut);
  }
}

struct NoticeCase {
  const char* name;
  std::vector<std::string> args;
};

// A run that could not say which socket it uses ends there, before it has changed or even asked
// anything, with the error of that write.
TEST(UnwritableNotice, EndsTheRunBeforeAnyRequest) {
  const std::vector<NoticeCase> cases = {
      {"settings remove", {"settings", "remove", "victim"}},
      {"emails edit", {"emails", "edit", "-i", R"({"ids":["a"],"operation":"delete"})"}},
      {"wl-senders add", {"wl-senders", "add", "-i", R"([{"type":"email","value":"a@b.c"}])"}},
      {"so server-settings", {"so", "server-settings"}},
      {"so server-settings set", {"so", "server-settings", "set", "--account=6"}},
      {"emails show", {"emails", "show", "missing"}},
  };
  for (const bool closed : {true, false}) {
    for (const NoticeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (closed ? ", closed output" : ", full output"));
      ScriptedServer server;
      server.setDefaultReply(Reply::status(404));
      RunOptions options = cliOptions(server, c.args);
      if (closed) {
        options.closed = {STDOUT_FILENO};
      } else {
        options.stdoutPath = "/dev/full";
      }
      const RunResult result = run(options);
      expectOutcome(result, 1, "",
                    closed ? "Error: write /dev/stdout: bad file descriptor\n"
                           : "Error: write /dev/stdout: no space left on device\n");
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

// On the built-in path no notice is written first, so a change is sent only once standard output
// is known to take its answer: a closed one, or one open for reading only, ends the run before.
TEST(UnwritableOutput, OnTheBuiltInPathNothingIsChanged) {
  if (const auto why = PrivateRun::unavailable()) GTEST_SKIP() << *why;
  const std::string entries = R"([{"type":"email","value":"a@b.c"}])";
  const std::vector<NoticeCase> cases = {
      {"wl-senders add", {"wl-senders", "add", "-i", entries}},
      {"wl-recipients delete", {"wl-recipients", "delete", "-i", entries}},
      {"wl-authusers add", {"wl-authusers", "add", "-i", entries}},
      {"settings edit", {"settings", "edit", "--acc_name", "bob", "-i", R"({"limit_bytes":5})"}},
  };
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  for (const NoticeCase& c : cases) {
    for (const char* output : {"sound", "closed", "read-only"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + output + " output");
      ScriptedServer server;
      server.setDefaultReply(
          Reply::json(200, R"({"name":"bob","limit_bytes":5,"used_bytes":0,"state":"active"})"));
      PrivateRun isolated;
      isolated.linkDefaultSocket(server.socketPath());
      RunOptions options = cliOptions(c.args);
      if (output == std::string_view("sound")) {
        // The change reaches the service on this path when the output is sound.
        EXPECT_EQ(run(isolated.wrap(options)).exitCode, 0);
        EXPECT_EQ(server.requests().size(), 1u);
        continue;
      }
      if (output == std::string_view("closed")) {
        options.closed = {STDOUT_FILENO};
      } else {
        options.stdoutFd = readOnly;
      }
      expectOutcome(run(isolated.wrap(options)), 1, "",
                    "Error: write /dev/stdout: bad file descriptor\n");
      EXPECT_TRUE(server.requests().empty());
    }
  }
  ::close(readOnly);
}

// The not-found notice and the defaults of `so server-settings` are the whole answer of their
// run, so losing them is a failure, not a success.
TEST(UnwritableAnswerLine, OnStandardErrorIsAFailure) {
  const std::vector<std::pair<std::vector<std::string>, Reply>> cases = {
      {{"emails", "show", "missing"}, Reply::status(404)},
      {{"so", "server-settings"}, Reply::json(200, R"({"account":5})")},
  };
  for (const auto& [args, reply] : cases) {
    SCOPED_TRACE(args[0]);
    ScriptedServer server({reply});
    RunOptions options = cliOptions(server, args);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    options.stderrFd = full;
    const RunResult result = run(options);
    ::close(full);
    EXPECT_EQ(result.exitCode, 1) << result.describe();
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

std::string hex(std::size_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

constexpr std::string_view kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
constexpr std::size_t kLineBound = 4096;

// A chunk-size line of `length` bytes, its line end included, padded with an extension.
std::string sizeLine(std::size_t size, std::size_t length) {
  std::string line = hex(size);
  if (length > line.size() + 2) line += ";x=" + std::string(length - line.size() - 5, 'e');
  return line + "\r\n";
}

// Trailer fields that, with the blank line after them, are `length` bytes long.
std::string trailers(std::size_t length) {
  return "X-Filler: " + std::string(length - 14, 't') + "\r\n";
}

// A chunked answer in one chunk, the size lines and the trailers as given.
Reply chunkedAnswer(const std::string& body, const std::string& firstLine,
                    const std::string& lastLine, const std::string& trailerFields) {
  return Reply::raw(std::string(kChunkedHead) + firstLine + body + "\r\n" + lastLine +
                    trailerFields + "\r\n");
}

const std::string kAdded = R"({"success":true})";
const std::string kAccounts =
    R"({"items":[{"name":"bob","limit_bytes":500,"used_bytes":0,"state":"active"}],"max_count":1})";
const std::string kDefaults =
    R"({"account":5,"domain":20,"limit_mode":1,"script":5,"sender_email":0})";
const std::vector<std::string> kAdd = {"wl-senders", "add", "-i",
                                       R"([{"type":"email","value":"a@b.c"}])"};
const std::string kAddError = "Error: whitelist senders or recipients add read response body ";

// With the head, the trailers of an answer to `wl-senders add` make `length` bytes.
Reply addAnswerWithTrailers(std::size_t length) {
  return chunkedAnswer(kAdded, sizeLine(kAdded.size(), 0), sizeLine(0, 0),
                       trailers(length - kChunkedHead.size()));
}

// Thousands of identifiers: a request body far larger than a socket takes at once.
std::string manyIds() {
  std::string input = R"({"operation":"delete","ids":[)";
  for (int i = 0; i < 300'000; ++i) {
    if (i > 0) input += ",";
    input += "\"id" + std::to_string(i) + "\"";
  }
  return input + "]}";
}

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Reply> replies;
  int exitCode;
  std::string out;  // after the socket notice
  std::string err;
  std::size_t requests;
  std::optional<std::string> input = std::nullopt;
};

TEST(HostileAnswers, EndWithTheirOwnErrorOrAsASoundOne) {
  const std::string lineTooLong =
      "server response chunk-size line exceeded " + std::to_string(kLineBound) + " bytes\n";
  const std::string headTooLong =
      "server response headers and trailers exceeded " + std::to_string(kHeadBound) + " bytes\n";
  const std::vector<HostileCase> cases = {
      {"head and trailers at the head bound",
       kAdd,
       {addAnswerWithTrailers(kHeadBound)},
       0,
       "OK\n",
       "",
       1},
      {"head and trailers a byte past it",
       kAdd,
       {addAnswerWithTrailers(kHeadBound + 1)},
       1,
       "",
       kAddError + headTooLong,
       1},
      {"trailers of many times the bound",
       kAdd,
       {addAnswerWithTrailers(4 * kHeadBound)},
       1,
       "",
       kAddError + headTooLong,
       1},
      {"size lines at the line bound",
       kAdd,
       {chunkedAnswer(kAdded, sizeLine(kAdded.size(), kLineBound), sizeLine(0, kLineBound), "")},
       0,
       "OK\n",
       "",
       1},
      {"a first size line a byte past it",
       kAdd,
       {chunkedAnswer(kAdded, sizeLine(kAdded.size(), kLineBound + 1), sizeLine(0, 0), "")},
       1,
       "",
       kAddError + lineTooLong,
       1},
      {"the last size line a byte past it",
       kAdd,
       {chunkedAnswer(kAdded, sizeLine(kAdded.size(), 0), sizeLine(0, kLineBound + 1), "")},
       1,
       "",
       kAddError + lineTooLong,
       1},
      {"a size line of a mebibyte in a listing",
       {"accounts", "list"},
       {chunkedAnswer(kAccounts, sizeLine(kAccounts.size(), 1024 * 1024), sizeLine(0, 0), "")},
       1,
       "",
       "Error: account (settings) list response body decode: " + lineTooLong,
       1},
      // The extra answer comes once the client has its first, before it can know of it.
      {"an unasked answer after the GET of the read-modify-write",
       {"so", "server-settings", "set", "--account=6"},
       {Reply::json(200, kDefaults)
            .thenUnasked(Ms(300), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"),
        Reply::status(500)},
       1,
       "",
       "Error: failed to post server settings, status - 500 Internal Server Error\n",
       2},
      {"an answer before a large upload is read",
       {"emails", "edit", "-i", "-"},
       {Reply::json(413, R"({"error":"too large"})").beforeBody()},
       1,
       "",
       "Error: something went wrong: 413 Payload Too Large\n",
       1,
       manyIds()},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.replies);
    RunOptions options = cliOptions(server, c.args);
    options.input = c.input;
    const RunResult result = run(options);
    expectOutcome(result, c.exitCode, socketNotice(server) + c.out, c.err);
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), c.requests);
    if (c.input && !requests.empty()) {
      EXPECT_LT(requests[0].body.size(), c.input->size()) << "the upload was read whole";
    }
  }
}

// A redirect is followed on a connection of its own: what the server sends after the redirect on
// the first one, unasked, is never taken for the answer to the redirected request.
TEST(HostileAnswers, AnUnaskedAnswerAfterARedirectIsNotTheResult) {
  const std::string unasked =
      R"({"items":[{"name":"UNASKED@evil.example","limit_bytes":1,"used_bytes":0,)"
      R"("state":"active"}],"max_count":1})";
  ScriptedServer direct({Reply::json(200, kAccounts)});
  const RunResult expected = runCli(direct, {"accounts", "list"});
  ASSERT_EQ(expected.exitCode, 0) << expected.err;

  ScriptedServer server(
      {Reply::status(302)
           .header("Location", "/quarantine/api/v1/accounts?moved=1")
           .thenUnasked(Ms(200),
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                            std::to_string(unasked.size()) + "\r\n\r\n" + unasked),
       Reply::json(200, kAccounts)});
  const RunResult result = runCli(server, {"accounts", "list"});
  // The same output as the answer without the redirect, but for the socket named.
  auto ours = [&](std::string text) {
    if (const auto at = text.find(direct.socketPath()); at != std::string::npos) {
      text.replace(at, direct.socketPath().size(), server.socketPath());
    }
    return text;
  };
  expectOutcome(result, 0, ours(expected.out), ours(expected.err));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/quarantine/api/v1/accounts?moved=1");
  EXPECT_EQ(requests[1].connection, 1u);
}

}  // namespace
}  // namespace hv::test
