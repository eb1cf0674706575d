// The hv-sandbox program on a real socket: driven by curl and by the built hv-cli, started from a
// seed file, refusing a path it must not take, and leaving nothing behind when stopped.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr std::string_view kSmallSeed = R"({
  "accounts": [{"name": "alice", "limit_bytes": 1000, "used_bytes": 300, "state": "active"}],
  "emails": [
    {"email_id": "E1", "size_bytes": 100, "account_name": "alice", "recipients": ["a@alice.example"],
     "subject": "first", "sender": "x@spam.example", "received_date": 1, "body": "one"},
    {"email_id": "E2", "size_bytes": 200, "account_name": "alice", "recipients": ["a@alice.example"],
     "subject": "second", "sender": "y@spam.example", "received_date": 2, "body": "two"}
  ]
})";

int connectTo(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the bytes on a connection of its own and returns all that comes back until the server
// closes it (or five seconds pass).
std::string exchangeRaw(const fs::path& path, std::string_view bytes) {
  int fd = connectTo(path);
  if (fd < 0) return "connect failed";
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::string answer;
  // The server may answer and close before it has read everything: the answer is read anyway.
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

// Reads what comes until the server closes the connection (or five seconds pass).
std::string readToEnd(int fd) {
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) answer.append(buffer, n);
  return answer;
}

bool sendAll(int fd, std::string_view bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads the head of an answer (up to its empty line), not more, so the connection can go on.
std::string readHead(int fd) {
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && ::read(fd, &c, 1) == 1) head += c;
  return head;
}

// Waits until the socket file is there: the sandbox puts it in place only once it listens.
// Until a connection is accepted: a socket file left over from before exists from the start.
bool waitForSocket(const fs::path& path) {
  for (int i = 0; i < 1000; ++i) {
    if (int fd = connectTo(path); fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

RunOptions sandboxOptions(std::vector<std::string> args) {
  RunOptions options;
  options.program = HV_SANDBOX_BINARY;
  options.args = std::move(args);
  return options;
}

// The sandbox run by strace, which holds each of the calls named for `delay` microseconds.
RunOptions sandboxUnderStrace(const std::string& calls, const std::string& delay,
                              std::vector<std::string> args) {
  RunOptions options = sandboxOptions({});
  options.program = "/usr/bin/strace";
  // LeakSanitizer cannot work under ptrace and would end a sanitizer build's run with an error
  // of its own; other builds ignore the variable.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.args = {"-f",
                  "-qq",
                  "-o",
                  "/dev/null",
                  "-e",
                  "trace=" + calls,
                  "-e",
                  "inject=" + calls + ":delay_exit=" + delay,
                  HV_SANDBOX_BINARY};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

class SandboxProcess : public ::testing::Test {
 protected:
  // Starts the sandbox on a fresh socket, from the seed text when one is given.
  void start(std::optional<std::string_view> seed = std::nullopt,
             std::vector<std::string> options = {}) {
    std::vector<std::string> args{socket_.string()};
    args.insert(args.end(), options.begin(), options.end());
    if (seed) {
      writeFile(dir_ / "seed.json", *seed);
      args.insert(args.end(), {"--seed", (dir_ / "seed.json").string()});
    }
    sandbox_.emplace(Process::start(sandboxOptions(std::move(args))));
    ASSERT_TRUE(waitForSocket(socket_)) << "the sandbox did not start listening";
  }

  RunResult stop(int sig = SIGTERM) {
    sandbox_->signal(sig);
    RunResult result = sandbox_->wait();
    sandbox_.reset();
    return result;
  }

  RunResult cli(std::vector<std::string> args) { return run(cliOptions(socket_, std::move(args))); }

  RunResult curl(std::vector<std::string> args) {
    RunOptions options;
    options.program = "/usr/bin/curl";
    options.args = {"-sS", "--unix-socket", socket_.string(), "-w", "\n%{http_code}\n"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run(options);
  }

  static std::string url(std::string_view path) {
    return "http://localhost/quarantine/api/v1" + std::string(path);
  }

  TempDir dir_;
  fs::path socket_ = dir_ / "q.sock";
  std::optional<Process> sandbox_;
};

TEST_F(SandboxProcess, ServesOverTheSocketWithKeepAlive) {
  start();
  // Two requests in one curl run share the connection.
  RunResult result = curl({"-v", url("/accounts"), url("/so/limits/defaults")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(R"("name":"acme")"));
  EXPECT_THAT(result.out,
              HasSubstr(R"({"account":1000,"domain":500,"limit_mode":1,"script":100,)"));
  EXPECT_THAT(result.err, HasSubstr("Re-using existing connection"));
  EXPECT_THAT(result.err, HasSubstr("Content-Type: application/json"));
  EXPECT_EQ(stop().exitCode, 0);
}

TEST_F(SandboxProcess, AnswersRefusalsWithStatusAndText) {
  start();
  struct Case {
    std::vector<std::string> args;
    std::string_view out;
  };
  const Case cases[] = {
      {{url("/accounts/root/emails/nope")}, "no such email: nope\n404\n"},
      {{url("/nowhere")}, "no such path\n404\n"},
      {{"-X", "DELETE", url("/so/stats")}, "method not allowed; use GET\n405\n"},
      {{"-X", "PUT", "-d", "{", url("/accounts/acme/settings")}, "\n400\n"},
      {{"-X", "PUT", "-d", R"({"limit":5})", url("/so/1/user/limit")}, "\n400\n"},
  };
  for (const auto& c : cases) {
    RunResult result = curl(c.args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, testing::EndsWith(c.out)) << c.args.back();
  }
  // A long query is no reason to refuse: emails edit repeats every id in it.
  std::string query = "?operation=delete";
  for (int i = 0; i < 800; ++i) query += "&ids=ID" + std::to_string(100000 + i);
  RunResult many = curl({"-X", "PUT", url("/accounts/root/emails" + query)});
  EXPECT_THAT(many.out, testing::EndsWith("no such email: ID100000\n404\n"));

  // A request that is not HTTP gets a 400, and the connection closes.
  EXPECT_THAT(exchangeRaw(socket_, "NONSENSE\r\n\r\n"), HasSubstr("HTTP/1.1 400 Bad Request"));
}

TEST_F(SandboxProcess, ReleasedEmailsLeaveTheList) {
  start(kSmallSeed);
  RunResult before = cli({"emails", "list", "--json"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_THAT(before.out, HasSubstr("\"E1\""));

  RunResult edit = cli({"emails", "edit", "-i", R"({"ids": ["E1"], "operation": "release"})"});
  EXPECT_EQ(edit.exitCode, 0) << edit.err;
  EXPECT_THAT(edit.err, HasSubstr("OK"));

  RunResult after = cli({"emails", "list", "--json"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_THAT(after.out, Not(HasSubstr("\"E1\"")));
  EXPECT_THAT(after.out, HasSubstr("\"E2\""));

  RunResult show = cli({"emails", "show", "E1"});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_THAT(show.err, HasSubstr("is not found"));
}

TEST_F(SandboxProcess, WhitelistAddThenList) {
  start(kSmallSeed);
  RunResult add = cli({"wl-senders", "add", "-i",
                       R"([{"type": "email", "value": "boss@partner.example"},)"
                       R"( {"type": "domain", "value": "partner.example"}])"});
  EXPECT_EQ(add.exitCode, 0) << add.err;
  EXPECT_THAT(add.out, HasSubstr("OK\n"));

  RunResult list = cli({"wl-senders", "list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("EMAILS\nboss@partner.example\n"));
  EXPECT_THAT(list.out, HasSubstr("DOMAINS\npartner.example\n"));

  RunResult refused = cli({"wl-authusers", "add", "-i", R"([{"type": "email", "value": "x"}])"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("400 Bad Request invalid email address"));
}

TEST_F(SandboxProcess, StartsFromASeedFile) {
  start(kSmallSeed);
  RunResult accounts = cli({"accounts", "list", "--json"});
  EXPECT_EQ(accounts.exitCode, 0) << accounts.err;
  EXPECT_THAT(accounts.out, HasSubstr("\"alice\""));
  EXPECT_THAT(accounts.out, Not(HasSubstr("\"acme\"")));
}

TEST_F(SandboxProcess, RefusesABadSeedFile) {
  writeFile(dir_ / "bad.json", R"({"emails": [{"sender": "x"}]})");
  RunResult result =
      run(sandboxOptions({socket_.string(), "--seed", (dir_ / "bad.json").string()}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("emails[0]: no email_id"));
  EXPECT_FALSE(fs::exists(socket_));

  RunResult missing = run(sandboxOptions({socket_.string(), "--seed", (dir_ / "none").string()}));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "hv-sandbox: cannot read the seed file " + (dir_ / "none").string() +
                             ": No such file or directory\n");
  RunResult directory = run(sandboxOptions({socket_.string(), "--seed", dir_.path().string()}));
  EXPECT_EQ(directory.exitCode, 1);
  EXPECT_THAT(directory.err, HasSubstr(": Is a directory\n"));
}

TEST_F(SandboxProcess, StopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    start();
    // A client holding a connection open does not keep the sandbox from stopping.
    int idle = connectTo(socket_);
    ASSERT_GE(idle, 0);
    RunResult result = stop(sig);
    ::close(idle);
    EXPECT_EQ(result.exitCode, 0) << "signal " << sig << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr("stopped"));
    EXPECT_FALSE(fs::exists(socket_)) << "signal " << sig;
  }
}

TEST_F(SandboxProcess, ClaimsOnlyAFreePath) {
  // A socket nobody listens on is left over from before and is replaced.
  makeDeadSocket(socket_);
  start();
  EXPECT_EQ(curl({url("/accounts")}).exitCode, 0);

  // A live listener is not taken over.
  RunResult second = run(sandboxOptions({socket_.string()}));
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_THAT(second.err, HasSubstr("is in use by a running service"));
  EXPECT_TRUE(fs::is_socket(socket_));
  EXPECT_EQ(curl({url("/accounts")}).exitCode, 0) << "the first one still serves";
  stop();

  // Anything but a socket is not removed.
  fs::path file = makeRegularFile(dir_ / "file");
  RunResult onFile = run(sandboxOptions({file.string()}));
  EXPECT_EQ(onFile.exitCode, 1);
  EXPECT_THAT(onFile.err, HasSubstr("exists and is not a socket"));
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(SandboxProcess, ClosesAConnectionThatSendsNoRequest) {
  start(std::nullopt, {"--idle-time", "0.1"});
  int silent = connectTo(socket_);
  ASSERT_GE(silent, 0);
  EXPECT_EQ(readToEnd(silent), "") << "closed without a word";
  ::close(silent);
}

TEST_F(SandboxProcess, AnswersARequestThatStopsHalfwayWith408) {
  start(std::nullopt, {"--read-time=0.1"});
  int half = connectTo(socket_);
  ASSERT_GE(half, 0);
  ASSERT_TRUE(sendAll(half, "GET /quarantine/api/v1/accounts HTTP/1.1\r\nHost: x\r\n"));
  const std::string answer = readToEnd(half);
  ::close(half);
  EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
  EXPECT_THAT(answer, testing::EndsWith("request not complete within 100 ms"));
}

// Splits what came back into answers: each its status line and body, by Content-Length.
std::vector<std::pair<std::string, std::string>> splitAnswers(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> answers;
  while (!bytes.empty()) {
    const auto headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) break;
    const std::string_view head = bytes.substr(0, headEnd);
    std::size_t length = 0;
    if (auto at = head.find("Content-Length: "); at != std::string_view::npos) {
      length = std::stoul(std::string(head.substr(at + 16, head.find("\r\n", at) - at - 16)));
    }
    answers.emplace_back(std::string(head.substr(0, head.find("\r\n"))),
                         std::string(bytes.substr(headEnd + 4, length)));
    bytes.remove_prefix(std::min(bytes.size(), headEnd + 4 + length));
  }
  return answers;
}

TEST_F(SandboxProcess, AnswersPipelinedRequestsInOrder) {
  start(kSmallSeed);
  // Many requests written at once, before any answer is read: looks ups, a miss, and a release in
  // the middle whose effect the requests after it must see.
  auto get = [](std::string_view id) {
    return "GET /quarantine/api/v1/accounts/alice/emails/" + std::string(id) +
           " HTTP/1.1\r\nHost: x\r\n\r\n";
  };
  const std::string release = R"({"ids":["E2"],"operation":"release"})";
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    bytes += get(i % 3 == 0 ? "E1" : i % 3 == 1 ? "E2" : "E9");
    expected.push_back(i % 3 == 0 ? "first" : i % 3 == 1 ? "second" : "404");
  }
  bytes += "PUT /quarantine/api/v1/accounts/alice/emails HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(release.size()) + "\r\n\r\n" + release;
  expected.push_back("release");
  for (int i = 0; i < 300; ++i) {
    bytes += get(i % 2 ? "E1" : "E2");
    expected.push_back(i % 2 ? "first" : "404");
  }
  bytes += "GET /quarantine/api/v1/accounts HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  expected.push_back("used_bytes\":100");

  int fd = connectTo(socket_);
  ASSERT_GE(fd, 0);
  // The answers are read while the requests are written, as a pipelining client does.
  std::thread writer([&] { sendAll(fd, bytes); });
  const std::string answer = readToEnd(fd);
  writer.join();
  ::close(fd);

  const auto answers = splitAnswers(answer);
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& [status, body] = answers[i];
    if (expected[i] == "404") {
      EXPECT_EQ(status, "HTTP/1.1 404 Not Found") << "answer " << i;
    } else {
      EXPECT_EQ(status, "HTTP/1.1 200 OK") << "answer " << i;
      EXPECT_THAT(body, HasSubstr(expected[i])) << "answer " << i;
    }
  }
}

TEST_F(SandboxProcess, ManyWaitingConnectionsDoNotKeepANewClientOut) {
  start(std::nullopt, {"--max-connections", "4"});
  std::vector<int> waiting;
  for (int i = 0; i < 40; ++i) {
    int fd = connectTo(socket_);
    ASSERT_GE(fd, 0);
    waiting.push_back(fd);
  }
  RunResult fresh = curl({url("/so/limits/defaults")});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_THAT(fresh.out, testing::EndsWith("\n200\n"));
  // The oldest made room: the server closed it.
  EXPECT_EQ(readToEnd(waiting.front()), "");
  for (int fd : waiting) ::close(fd);
}

TEST_F(SandboxProcess, RequestBytesHeldAtOnceAreBounded) {
  start(std::nullopt, {"--max-buffered", "1000000"});
  const std::string body = R"({"name":"acme","limit_bytes":5,"state":"active"})";
  auto head = [&](std::size_t length) {
    return "PUT /quarantine/api/v1/accounts/acme/settings HTTP/1.1\r\nHost: x\r\n"
           "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };
  const std::size_t large = 700'000;
  // The first large request is taken in: the server asks for its body.
  int first = connectTo(socket_);
  ASSERT_TRUE(sendAll(first, head(large)));
  EXPECT_EQ(readHead(first), "HTTP/1.1 100 Continue\r\n\r\n");

  // A second one would take the bytes held past the bound.
  int second = connectTo(socket_);
  ASSERT_TRUE(sendAll(second, head(large)));
  const std::string refused = readToEnd(second);
  ::close(second);
  EXPECT_THAT(refused, testing::StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
  EXPECT_THAT(refused, testing::EndsWith("too many request bytes held at once (at most 1000000)"));

  // The first one still gets its answer, and what it held is free again afterwards.
  ASSERT_TRUE(sendAll(first, body + std::string(large - body.size(), ' ')));
  EXPECT_THAT(readHead(first), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  ::close(first);
  int third = connectTo(socket_);
  ASSERT_TRUE(sendAll(third, head(large)));
  EXPECT_EQ(readHead(third), "HTTP/1.1 100 Continue\r\n\r\n");
  ::close(third);
}

// Clients that ask for a large listing and never read it hold its answer; past the bound a
// further one is refused, and once the first has read its answer the room is there again.
TEST_F(SandboxProcess, AnswerBytesHeldAtOnceAreBounded) {
  std::string seed = R"({"accounts": [{"name": "big", "limit_bytes": 1, "used_bytes": 0,)"
                     R"( "state": "active"}], "emails": [)";
  const std::string subject(400, 's');
  for (int i = 0; i < 5000; ++i) {
    seed += std::string(i ? "," : "") + R"({"email_id": "E)" + std::to_string(i) +
            R"(", "size_bytes": 1, "account_name": "big", "recipients": ["a@big.example"],)"
            R"( "subject": ")" +
            subject +
            R"(", "sender": "x@spam.example", "received_date": 1,)"
            R"( "body": "b"})";
  }
  seed += "]}";
  start(seed, {"--max-answer-bytes", "3000000"});
  const std::string ask = "GET /quarantine/api/v1/accounts/big/emails HTTP/1.1\r\nHost: x\r\n\r\n";
  // Larger than the socket's buffers take in, and more than half the bound.
  const std::size_t size = curl({url("/accounts/big/emails")}).out.size();
  ASSERT_GT(size, 2'000'000u);
  ASSERT_LT(size, 3'000'000u);

  int first = connectTo(socket_);
  ASSERT_TRUE(sendAll(first, ask));
  EXPECT_EQ(readHead(first).substr(0, 17), "HTTP/1.1 200 OK\r\n");
  const std::string refused = exchangeRaw(socket_, ask);
  EXPECT_THAT(refused, testing::StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
  EXPECT_THAT(refused, testing::EndsWith("too many answer bytes held at once (at most 3000000)"));

  ::shutdown(first, SHUT_WR);
  const std::string rest = readToEnd(first);
  ::close(first);
  EXPECT_GT(rest.size(), 2'000'000u);
  EXPECT_THAT(exchangeRaw(socket_,
                          "GET /quarantine/api/v1/accounts/big/emails HTTP/1.1\r\n"
                          "Host: x\r\nConnection: close\r\n\r\n"),
              testing::StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(SandboxProcess, VerboseLinesCarryTimeRequestStatusAndDuration) {
  start(std::nullopt, {"--verbose"});
  EXPECT_EQ(curl({url("/nowhere")}).exitCode, 0);
  const RunResult result = stop();
  EXPECT_THAT(
      result.err,
      testing::ContainsRegex("hv-sandbox: 20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:"
                             "[0-9][0-9]\\.[0-9][0-9][0-9]Z GET /quarantine/api/v1/nowhere -> 404 "
                             "\\([0-9]+\\.[0-9] ms\\)\n"));
}

TEST_F(SandboxProcess, AnOverlongFieldGets431AndTheSandboxKeepsServingItsState) {
  start(kSmallSeed);
  ASSERT_EQ(cli({"emails", "edit", "-i", R"({"ids": ["E1"], "operation": "release"})"}).exitCode,
            0);

  const std::string big(65'534, 'v');
  const std::string header =
      "GET /quarantine/api/v1/accounts HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n";
  const std::string trailer =
      "PUT /quarantine/api/v1/accounts/alice/settings HTTP/1.1\r\nHost: x\r\n"
      "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Big: " +
      big + "\r\n\r\n";
  // Fields of a fitting size, more than the header may hold together.
  std::string manyFields;
  for (int i = 0; i < 18; ++i) {
    manyFields += "X-Part" + std::to_string(i) + ": " + std::string(60'000, 'v') + "\r\n";
  }
  const std::string trailers =
      "PUT /quarantine/api/v1/accounts/alice/settings HTTP/1.1\r\nHost: x\r\n"
      "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" +
      manyFields + "\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {header, "header field name or value longer than 65533 bytes"},
      {trailer, "trailer field name or value longer than 65533 bytes"},
      {trailers, "request trailer larger than 1048576 bytes"},
  };
  for (const auto& [request, text] : cases) {
    const std::string answer = exchangeRaw(socket_, request);
    EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
        << text;
    EXPECT_THAT(answer, testing::EndsWith(text));
  }

  // Still serving, and the release made before is still in force.
  RunResult after = cli({"emails", "list", "--json"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_THAT(after.out, Not(HasSubstr("\"E1\"")));
  EXPECT_THAT(after.out, HasSubstr("\"E2\""));
  const RunResult stopped = stop();
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_EQ(stopped.err, "hv-sandbox: serving on " + socket_.string() + "\nhv-sandbox: stopped\n");
}

struct stat statOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST_F(SandboxProcess, SocketModeAndGroupAreOptions) {
  // By default the owner and the process's group may connect.
  start();
  EXPECT_EQ(statOf(socket_).st_mode & 07777, 0660u);
  EXPECT_EQ(statOf(socket_).st_gid, ::getegid());
  stop();

  // The group by name and by number. Only root may give a file to a group it is not in.
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  const gid_t other = ::geteuid() == 0 ? 54'321 : ::getegid();
  struct Case {
    std::vector<std::string> options;
    mode_t mode;
    gid_t group;
  };
  const Case cases[] = {
      {{"--socket-mode", "0600", "--socket-group", own->gr_name}, 0600, ::getegid()},
      {{"--socket-mode=666", "--socket-group=" + std::to_string(other)}, 0666, other},
      {{"--socket-mode=0"}, 0, ::getegid()},
  };
  for (const auto& c : cases) {
    sandbox_.emplace(Process::start(sandboxOptions([&] {
      std::vector<std::string> args{socket_.string()};
      args.insert(args.end(), c.options.begin(), c.options.end());
      return args;
    }())));
    for (int i = 0; i < 1000 && !fs::is_socket(socket_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(statOf(socket_).st_mode & 07777, c.mode) << c.options[0];
    EXPECT_EQ(statOf(socket_).st_gid, c.group) << c.options[0];
    EXPECT_EQ(stop().exitCode, 0);
  }

  // A process that may not give the socket to the group refuses to start, and leaves nothing.
  if (::geteuid() == 0 && fs::exists("/usr/bin/setpriv") && ::getgrnam("adm")) {
    fs::permissions(dir_.path(), fs::perms::all);
    RunOptions options;
    options.program = "/usr/bin/setpriv";
    options.args = {"--reuid=nobody",
                    "--regid=nogroup",
                    "--clear-groups",
                    HV_SANDBOX_BINARY,
                    socket_.string(),
                    "--socket-group",
                    "adm"};
    RunResult refused = run(options);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.err,
              "hv-sandbox: cannot give the socket to group adm: Operation not permitted\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 0);
  }

  for (std::string_view bad :
       {"--socket-mode=0999", "--socket-mode=rw", "--socket-mode=1777",
        "--socket-mode=", "--socket-group=no-such-group.", "--socket-group="}) {
    RunResult refused = run(sandboxOptions({socket_.string(), std::string(bad)}));
    EXPECT_EQ(refused.exitCode, 2) << bad;
    EXPECT_THAT(refused.err, HasSubstr(std::string(bad.substr(0, bad.find('='))) + " needs "))
        << bad;
    EXPECT_FALSE(fs::exists(socket_)) << bad;
  }
}

// Swaps the first socket it finds in the folder, or one folder down, for a link to the target; a
// folder it may not look into is swapped for one of its own that holds such a link.
constexpr std::string_view kSwapper = R"(shopt -s nullglob dotglob
cd "$1" || exit 2
for _ in $(seq 2000); do
  for entry in *; do
    if [[ -S $entry && ! -L $entry ]]; then
      ln -s "$2" "$entry.link" && mv -T "$entry.link" "$entry" && echo "swapped $entry" && exit 0
    elif [[ -d $entry && ! -L $entry && $entry != *.away ]]; then
      for inner in "$entry"/*; do
        if [[ -S $inner && ! -L $inner ]]; then
          ln -s "$2" "$inner.link" && mv -T "$inner.link" "$inner" && echo "swapped" && exit 0
        fi
      done
      if [[ ! -r $entry ]]; then
        mv -T "$entry" "$entry.away" && mkdir "$entry" && ln -s "$2" "$entry/s" &&
          echo "replaced a folder" && exit 0
      fi
    fi
  done
  sleep 0.005
done
echo "found nothing to swap"
exit 1
)";

// Root serves in a folder another user owns, and that user (or anyone else) swaps what start-up
// makes there for links to a file of root's while strace holds every bind for a second. The file
// keeps its mode and group whoever swaps; the socket is served only when it is the one bound.
TEST_F(SandboxProcess, NeverFollowsALinkSwappedInDuringStartUp) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/strace") || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root, strace and setpriv";
  }
  TempDir own;
  const fs::path secret = own / "secret";
  struct Case {
    std::string who;  // the user who swaps, by name
    std::string swapped;
    bool served;
  };
  const Case cases[] = {{"nobody", "replaced a folder\n", true}, {"root", "swapped\n", false}};
  for (const auto& c : cases) {
    // In a folder of root's: the user's folder cannot be swapped itself.
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const fs::path folder = base / "run";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ::chmod(folder.c_str(), 0755);
    const fs::path socket = folder / "q.sock";
    writeFile(secret, "root's own\n");
    ::chmod(secret.c_str(), 0600);

    RunOptions swap;
    swap.program = "/usr/bin/setpriv";
    swap.args = {"--reuid=" + c.who,
                 "--regid=" + std::string(c.who == "root" ? "root" : "nogroup"),
                 "--clear-groups",
                 "/bin/bash",
                 "-c",
                 std::string(kSwapper),
                 "swapper",
                 folder.string(),
                 secret.string()};
    Process swapping = Process::start(swap);
    const RunOptions serve = sandboxUnderStrace(
        "bind", "1000000", {socket.string(), "--socket-mode=0666", "--socket-group=65534"});
    Process serving = Process::start(serve);

    const RunResult swapped = swapping.wait();
    EXPECT_EQ(swapped.out, c.swapped) << c.who << ": " << swapped.err;
    const bool up = c.served && waitForSocket(socket);
    const RunResult refused = c.served ? RunResult{} : serving.wait();
    const struct stat kept = statOf(secret);
    EXPECT_EQ(kept.st_mode & 07777, 0600u) << c.who;
    EXPECT_EQ(kept.st_gid, 0u) << c.who;
    EXPECT_EQ(fs::symlink_status(secret).type(), fs::file_type::regular) << c.who;
    if (!c.served) {
      EXPECT_EQ(refused.exitCode, 1) << c.who;
      EXPECT_EQ(refused.err, "hv-sandbox: the socket staged for " + socket.string() +
                                 " was replaced during start-up; not serving\n")
          << c.who;
      EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << c.who;
      continue;
    }
    ASSERT_TRUE(up) << c.who;
    const struct stat placed = statOf(socket);
    EXPECT_TRUE(S_ISSOCK(placed.st_mode)) << c.who;
    EXPECT_EQ(placed.st_mode & 07777, 0666u) << c.who;
    EXPECT_EQ(placed.st_uid, 0u) << c.who;
    EXPECT_EQ(placed.st_gid, 65534u) << c.who;
    // strace passes the exit status on; the signal goes to the sandbox it runs.
    std::string children;
    std::ifstream("/proc/" + std::to_string(serving.pid()) + "/task/" +
                  std::to_string(serving.pid()) + "/children") >>
        children;
    ASSERT_FALSE(children.empty());
    ::kill(std::stoi(children), SIGTERM);
    EXPECT_EQ(serving.wait().exitCode, 0) << c.who;
  }
}

// Swaps the folder for a link to another one once the sandbox (the child of the strace process
// given) holds it open.
constexpr std::string_view kFolderSwapper = R"(for _ in $(seq 4000); do
  for child in $(cat "/proc/$3/task/$3/children" 2>/dev/null); do
    for fd in "/proc/$child/fd"/*; do
      if [[ $(readlink "$fd") == "$1" ]]; then
        mv -T "$1" "$1.away" && ln -s "$2" "$1" && echo "swapped" && exit 0
      fi
    done
  done
  sleep 0.001
done
echo "found nothing to swap"
exit 1
)";

// The socket's folder is swapped for a link to a folder of root's that holds a stale socket of the
// same name, while strace holds every look at a file for 0.3 s. That socket is neither removed
// nor replaced, and the sandbox does not claim to serve on a path that leads elsewhere.
TEST_F(SandboxProcess, NeverReachesAnotherFolderThroughASwappedSocketFolder) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs root and strace";
  const fs::path folder = dir_ / "run";
  const fs::path other = dir_ / "other";
  fs::create_directory(folder);
  fs::create_directory(other);
  makeDeadSocket(folder / "q.sock");
  makeDeadSocket(other / "q.sock");
  const ino_t kept = statOf(other / "q.sock").st_ino;

  const RunOptions serve =
      sandboxUnderStrace("newfstatat,statx", "300000", {(folder / "q.sock").string()});
  Process serving = Process::start(serve);
  RunOptions swap;
  swap.program = "/bin/bash";
  swap.args = {"-c",           std::string(kFolderSwapper),  "swapper", folder.string(),
               other.string(), std::to_string(serving.pid())};
  const RunResult swapped = run(swap);
  EXPECT_EQ(swapped.out, "swapped\n") << swapped.err;
  const RunResult refused = serving.wait();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "hv-sandbox: the socket folder " + folder.string() +
                             " was replaced during start-up; not serving\n");
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(other / "q.sock")));
  EXPECT_EQ(statOf(other / "q.sock").st_ino, kept);
  EXPECT_TRUE(fs::is_empty(dir_ / "run.away")) << "the stale socket and the new one are gone";
}

// A folder another user owns, in a folder others may change, could be swapped before the sandbox
// starts: it is refused. In a folder of root's, or when the folder is root's, it is served.
TEST_F(SandboxProcess, RefusesAFolderOthersCouldSwap) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    uid_t owner;
    mode_t parentMode;
    bool served;
  };
  for (const Case& c : {Case{65534, 01777, false}, Case{65534, 0775, false},
                        Case{65534, 0755, true}, Case{0, 01777, true}}) {
    TempDir parent;
    ::chmod(parent.path().c_str(), c.parentMode);
    ASSERT_EQ(::chown(parent.path().c_str(), 0, 65534), 0);
    const fs::path folder = parent / "run";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    socket_ = folder / "q.sock";
    if (c.served) {
      start();
      EXPECT_EQ(stop().exitCode, 0) << c.owner << " " << c.parentMode;
      continue;
    }
    const RunResult refused = run(sandboxOptions({socket_.string()}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "hv-sandbox: the socket folder " + folder.string() +
                               " belongs to user 65534 and its parent may be changed by others, "
                               "who could swap it; choose a folder of root's or of this user's "
                               "own\n")
        << c.parentMode;
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// A supervisor listening on a path, or on an abstract address, gets one datagram "READY=1" once
// the socket accepts connections.
TEST_F(SandboxProcess, TellsTheSupervisorWhenItAnswers) {
  const std::string abstractName = "@hv-sandbox-test-" + std::to_string(::getpid());
  for (const std::string& address : {(dir_ / "notify").string(), abstractName}) {
    int supervisor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    std::memcpy(name.sun_path, address.data(), address.size());
    socklen_t length = offsetof(sockaddr_un, sun_path) + address.size();
    if (address[0] == '@') name.sun_path[0] = '\0';
    ASSERT_EQ(::bind(supervisor, reinterpret_cast<sockaddr*>(&name), length), 0) << address;
    timeval limit{10, 0};
    ::setsockopt(supervisor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));

    RunOptions options = sandboxOptions({socket_.string()});
    options.env["NOTIFY_SOCKET"] = address;
    sandbox_.emplace(Process::start(options));
    char message[64];
    const ssize_t got = ::recv(supervisor, message, sizeof(message), 0);
    ASSERT_GT(got, 0) << address;
    EXPECT_EQ(std::string(message, got), "READY=1") << address;
    const int client = connectTo(socket_);
    EXPECT_GE(client, 0) << address;
    ::close(client);
    EXPECT_EQ(::recv(supervisor, message, sizeof(message), MSG_DONTWAIT), -1) << address;
    const RunResult stopped = stop();
    EXPECT_EQ(stopped.exitCode, 0) << address;
    EXPECT_EQ(stopped.err, "hv-sandbox: serving on " + socket_.string() + "\nhv-sandbox: stopped\n")
        << address;
    ::close(supervisor);
  }
}

// Paths up to the longest a socket address holds (107 bytes and the terminating zero), however
// short their last part; every one is served, and nothing but the socket is left in its folder.
TEST_F(SandboxProcess, TakesEveryPathASocketAddressHolds) {
  const fs::path deep = dir_ / std::string(97 - dir_.path().string().size(), 'd');
  fs::create_directories(deep);
  std::vector<fs::path> paths;
  for (std::size_t length = deep.string().size() + 2; length <= 107; ++length) {
    paths.push_back(deep / std::string(length - deep.string().size() - 1, 's'));
  }
  ASSERT_EQ(paths.size(), 8u);
  for (const auto& path : paths) {
    socket_ = path;
    start();
    EXPECT_EQ(curl({url("/so/limits/defaults")}).exitCode, 0) << path.string().size();
    EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1)
        << path.string().size();
    EXPECT_EQ(stop().exitCode, 0);
    EXPECT_TRUE(fs::is_empty(deep)) << path.string().size();
  }

  const std::string tooLong = (deep / std::string(107 - deep.string().size(), 's')).string();
  ASSERT_EQ(tooLong.size(), 108u);
  RunResult refused = run(sandboxOptions({tooLong}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "hv-sandbox: socket path too long or empty: \"" + tooLong + "\"\n");
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST(SandboxCommandLine, NamesAMissingSocketFolderAndHowToMakeIt) {
  TempDir dir;
  const fs::path folder = dir / "run" / "halvane";
  const RunResult refused = run(sandboxOptions({(folder / "q.sock").string()}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "hv-sandbox: the socket folder " + folder.string() +
                             " does not exist; make it first (mkdir -p -m 0755 " + folder.string() +
                             "), or choose a socket path in a folder that exists\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A folder given through a link is refused: the link could be changed between the steps.
TEST(SandboxCommandLine, RefusesASocketFolderThatIsALink) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const RunResult refused = run(sandboxOptions({(dir / "link" / "q.sock").string()}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "hv-sandbox: the socket folder " + (dir / "link").string() +
                             " is a symbolic link; give the path of the folder it leads to\n");
  EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(SandboxCommandLine, ExplainsItsUsage) {
  RunResult none = run(sandboxOptions({}));
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_THAT(none.err, HasSubstr("Usage: hv-sandbox SOCKET [--seed FILE]"));

  RunResult unknown = run(sandboxOptions({"/tmp/x.sock", "--colour"}));
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown option --colour"));

  for (std::string_view bad :
       {"--idle-time=0", "--read-time=soon", "--max-connections=-1", "--max-buffered=0"}) {
    RunResult refused = run(sandboxOptions({"/tmp/x.sock", std::string(bad)}));
    EXPECT_EQ(refused.exitCode, 2) << bad;
    EXPECT_THAT(refused.err, HasSubstr(std::string(bad.substr(0, bad.find('='))) + " needs "))
        << bad;
  }

  for (std::string_view flag : {"--help", "-h"}) {
    RunResult help = run(sandboxOptions({std::string(flag)}));
    EXPECT_EQ(help.exitCode, 0) << flag;
    EXPECT_THAT(help.out, HasSubstr("Usage:")) << flag;
    for (std::string_view form : {"-v, --verbose", "-h, --help", "--socket-mode MODE",
                                  "--socket-group GROUP", "hv-sandbox --help"}) {
      EXPECT_THAT(help.out, HasSubstr(form)) << flag;
    }
  }
}

}  // namespace
}  // namespace hv::test
