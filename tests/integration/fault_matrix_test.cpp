// Every way the service's side of an exchange can go wrong, against one command of each kind: a GET
// that prints, a PUT and a POST with a body, both requests of the read-modify-write of the server
// defaults, and the two requests outside the run context. Each fault must end with the command's
// own error text and its cause, exit status 1 and nothing on standard output beyond the socket
// notice, within its time limit. A fault in a body the command never reads is not its business:
// such a run must end exactly like a sound one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "support/harness.hpp"
#include "support/in_process_run.hpp"
#include "util/output.hpp"

namespace hv::test {
namespace {

constexpr std::size_t kHeaderLimit = 10 * 1024 * 1024;
// Past the client's 10-second exchange limit, so only that limit can end these waits.
constexpr Ms kLongerThanTheLimit{13'000};
constexpr Ms kFastLimit{5'000};
constexpr Ms kSlowLimit{10'000 + 5'000};

const std::string kEmails =
    R"({"items":[{"email_id":"e1","size_bytes":10,"account_name":"root","recipients":["a@b.c"],)"
    R"("subject":"hello"}],"max_count":1})";
const std::string kAccount = R"({"name":"bob","limit_bytes":5,"used_bytes":1,"state":"active"})";
const std::string kDefaults =
    R"({"account":5,"domain":20,"limit_mode":1,"script":5,"sender_email":0})";
const std::string kDetail =
    R"({"email_id":"e1","size_bytes":10,"account_name":"root","recipients":["a@b.c"],)"
    R"("subject":"hello","sender":"x@y.z","received_date":1,"header":{"Subject":["hello"]},)"
    R"("body":"text"})";

// One command of the matrix: its command line, the sound replies to all of its requests, and the
// request the faults are played on.
struct Command {
  const char* name;
  std::vector<std::string> args;
  std::vector<Reply> sound;
  std::size_t faulted;    // index into `sound`
  std::string sendError;  // prefix when the faulted request fails before its answer's body
  std::string bodyError;  // prefix when its body fails; empty: the body is never read
  bool firstRequest() const { return faulted == 0; }
};

std::vector<Command> commands() {
  return {
      {"emails list",
       {"emails", "list"},
       {Reply::json(200, kEmails)},
       0,
       "email list request send: ",
       "email list response body decode: "},
      {"settings edit",
       {"settings", "edit", "--acc_name", "bob", "--input", R"({"limit_bytes":5})"},
       {Reply::json(200, kAccount)},
       0,
       "settings edit request send: ",
       "settings edit response body decode: "},
      {"wl-senders add",
       {"wl-senders", "add", "--input", R"([{"type":"email","value":"a@b.c"}])"},
       {Reply::json(200, R"({"success":true})")},
       0,
       "whitelist senders or recipients add request send: ",
       "whitelist senders or recipients add read response body "},
      {"so server-settings set, first request",
       {"so", "server-settings", "set", "--account=6"},
       {Reply::json(200, kDefaults), Reply::json(200, "{}")},
       0,
       "failed to get server settings: ",
       "failed to get server settings: "},
      {"so server-settings set, second request",
       {"so", "server-settings", "set", "--account=6"},
       {Reply::json(200, kDefaults), Reply::json(200, R"({"done":true})")},
       1,
       "faield to post updates: ",
       ""},
      {"settings remove",
       {"settings", "remove", "bob"},
       {Reply::json(200, R"({"done":true})")},
       0,
       "settings remove request send: ",
       ""},
      {"emails show",
       {"emails", "show", "e1"},
       {Reply::json(200, kDetail)},
       0,
       "emails show request send: ",
       "emails show request decode: "},
  };
}

enum class Where { Socket, Head, Body, Accepted };

// One fault: how the faulted reply is made from the sound body, where it shows, and what its
// cause must say.
struct Fault {
  const char* name;
  Where where;
  std::string cause;                               // a piece of the cause's text
  std::function<Reply(const std::string&)> reply;  // unused for Where::Socket
  bool slow = false;                               // waits for the 10-second exchange limit
};

std::string corruptGzip() {
  // A sound gzip header followed by a deflate block of a type that does not exist.
  return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(16, '\xff');
}

std::vector<Fault> faults() {
  return {
      {"connection refused", Where::Socket, "connect: connection refused", {}},
      {"socket path is a regular file", Where::Socket, "connect: connection refused", {}},
      {"closed before answering", Where::Head, ": EOF",
       [](const std::string&) { return Reply::closeWithoutAnswer(); }},
      {"closed mid-body, Content-Length", Where::Body, "unexpected EOF",
       [](const std::string& body) { return Reply::json(200, body).closeMidBody(); }},
      {"closed mid-body, chunked", Where::Body, "unexpected EOF",
       [](const std::string& body) { return Reply::json(200, body).chunked(4).closeMidBody(); }},
      {"malformed status line", Where::Head, "malformed HTTP",
       [](const std::string&) { return Reply::statusLine("HTP/1.1 2xx"); }},
      {"chunk size not hexadecimal", Where::Body, "malformed chunked encoding",
       [](const std::string& body) {
         return Reply::json(200, body).chunked(2).firstChunkSizeLine("zz");
       }},
      {"chunk size overflowing", Where::Body, "malformed chunked encoding",
       [](const std::string& body) {
         return Reply::json(200, body).chunked(2).firstChunkSizeLine("fffffffffffffffffff");
       }},
      {"corrupt gzip", Where::Body, "gzip: ",
       [](const std::string&) {
         return Reply::status(200)
             .header("Content-Type", "application/json")
             .header("Content-Encoding", "gzip")
             .body(corruptGzip());
       }},
      {"header section over 10 MiB", Where::Head,
       "server response headers exceeded " + std::to_string(kHeaderLimit) + " bytes",
       [](const std::string& body) {
         return Reply::json(200, body).hugeHeaders(kHeaderLimit + 1024);
       }},
      {"header section just under 10 MiB", Where::Accepted, "",
       [](const std::string& body) {
         return Reply::json(200, body).hugeHeaders(kHeaderLimit - 16 * 1024);
       }},
      {"head lines ending in a bare LF", Where::Accepted, "",
       [](const std::string& body) {
         return Reply::raw("HTTP/1.1 200 OK\nContent-Type: application/json\nContent-Length: " +
                           std::to_string(body.size()) + "\n\n" + body);
       }},
      {"one header field of a mebibyte", Where::Accepted, "",
       [](const std::string& body) {
         return Reply::json(200, body).header("X-Large", std::string(1024 * 1024, 'v'));
       }},
      {"body never ends", Where::Body, "timeout",
       [](const std::string& body) {
         return Reply::json(200, body).stallBody(kLongerThanTheLimit);
       },
       true},
      {"headers never come", Where::Head, "timeout",
       [](const std::string&) { return Reply::silence(kLongerThanTheLimit); }, true},
  };
}

// The body of a sound reply, for the faulted copies of it.
std::string soundBody(const Command& command) {
  const std::string& name = command.name;
  if (name == "emails list") return kEmails;
  if (name == "settings edit") return kAccount;
  if (name == "emails show") return kDetail;
  if (name.starts_with("so server-settings set, first")) return kDefaults;
  return R"({"success":true,"padding":"0123456789"})";
}

struct Expected {
  bool success = false;
  std::string prefix;  // of the error text
  std::string cause;
};

std::optional<Expected> expectation(const Command& command, const Fault& fault) {
  switch (fault.where) {
    case Where::Socket:
      if (!command.firstRequest()) return std::nullopt;  // a connection is already open
      return Expected{false, command.sendError, fault.cause};
    case Where::Head:
      return Expected{false, command.sendError, fault.cause};
    case Where::Body:
      if (command.bodyError.empty()) return Expected{true, "", ""};
      return Expected{false, command.bodyError, fault.cause};
    case Where::Accepted:
      return Expected{true, "", ""};
  }
  return std::nullopt;
}

RunResult runRow(const Command& command, const Fault& fault) {
  const TempDir dir;
  if (fault.where == Where::Socket) {
    const std::string path = fault.name == std::string("connection refused")
                                 ? makeDeadSocket(dir / "dead.sock").string()
                                 : makeRegularFile(dir / "file.sock").string();
    RunResult result = run(cliOptions(path, command.args));
    // The notice names the path, which differs from row to row: compare without it.
    if (result.out == socketNotice(path)) result.out = "<notice>";
    return result;
  }
  std::vector<Reply> replies = command.sound;
  replies[command.faulted] = fault.reply(soundBody(command));
  ScriptedServer server(replies);
  RunResult result = runCli(server, command.args);
  const std::string notice = socketNotice(server);
  if (result.out.starts_with(notice)) result.out = "<notice>" + result.out.substr(notice.size());
  return result;
}

RunResult runSound(const Command& command) {
  ScriptedServer server(command.sound);
  RunResult result = runCli(server, command.args);
  const std::string notice = socketNotice(server);
  if (result.out.starts_with(notice)) result.out = "<notice>" + result.out.substr(notice.size());
  return result;
}

void check(const Command& command, const Fault& fault, const Expected& expected,
           const RunResult& sound, const RunResult& result) {
  SCOPED_TRACE(std::string(command.name) + " / " + fault.name);
  EXPECT_FALSE(result.timedOut) << result.describe();
  EXPECT_LT(result.elapsed, fault.slow ? kSlowLimit : kFastLimit);
  if (expected.success) {
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_TEXT(result.out, sound.out);
    EXPECT_TEXT(result.err, sound.err);
    return;
  }
  EXPECT_EQ(result.exitCode, 1) << result.describe();
  EXPECT_TEXT(result.out, "<notice>");
  const std::string head = "Error: " + expected.prefix;
  EXPECT_TRUE(result.err.starts_with(head)) << escaped(result.err) << "\nexpected " << head;
  EXPECT_NE(result.err.find(expected.cause), std::string::npos)
      << escaped(result.err) << "\nexpected the cause " << expected.cause;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << escaped(result.err);
}

TEST(FaultMatrix, EveryFaultEndsInTheCommandsOwnErrorOrNotAtAll) {
  const std::vector<Command> table = commands();
  const std::vector<Fault> kinds = faults();

  std::vector<RunResult> sound;
  for (const Command& command : table) {
    sound.push_back(runSound(command));
    ASSERT_EQ(sound.back().exitCode, 0) << command.name << ": " << sound.back().describe() << "\n"
                                        << escaped(sound.back().err);
  }

  struct Row {
    std::size_t command;
    std::size_t fault;
    Expected expected;
    std::future<RunResult> outcome;
  };
  std::vector<Row> rows;
  for (std::size_t c = 0; c < table.size(); ++c) {
    for (std::size_t f = 0; f < kinds.size(); ++f) {
      if (auto expected = expectation(table[c], kinds[f])) rows.push_back({c, f, *expected, {}});
    }
  }
  // The rows that wait for the exchange limit run side by side, so together they cost one wait;
  // the others run one after another meanwhile.
  for (Row& row : rows) {
    const bool waits = kinds[row.fault].slow && !row.expected.success;
    if (!waits) continue;
    row.outcome = std::async(std::launch::async, [&, c = row.command, f = row.fault] {
      return runRow(table[c], kinds[f]);
    });
  }
  for (Row& row : rows) {
    if (row.outcome.valid()) continue;
    std::promise<RunResult> done;
    done.set_value(runRow(table[row.command], kinds[row.fault]));
    row.outcome = done.get_future();
  }
  for (Row& row : rows) {
    check(table[row.command], kinds[row.fault], row.expected, sound[row.command],
          row.outcome.get());
  }
}

struct DeadlineCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Reply> replies;
  std::string error;  // empty: the run succeeds, the deadline does not bind its request
};

// The run deadline, counted from the root hook, ends a bound request that is still waiting; the
// two requests outside the run context wait on. Run in-process, where the deadline is a parameter.
TEST(FaultMatrix, RunDeadlineEndsOnlyTheRequestsBoundToIt) {
  const Ms deadline{300};
  const Ms late{800};
  const std::vector<DeadlineCase> cases = {
      {"so server-settings set, second request",
       {"so", "server-settings", "set", "--account=6"},
       {Reply::json(200, kDefaults), Reply::status(200).delayHeaders(Ms(5'000))},
       "faield to post updates: Post \"http://localhost/quarantine/api/v1/so/limits/defaults\": "
       "context deadline exceeded"},
      {"emails list",
       {"emails", "list"},
       {Reply::json(200, kEmails).delayHeaders(Ms(5'000))},
       "email list request send: Get \"http://localhost/quarantine/api/v1/accounts/root/emails\": "
       "context deadline exceeded"},
      {"emails show", {"emails", "show", "e1"}, {Reply::json(200, kDetail).delayHeaders(late)}, ""},
      {"settings remove",
       {"settings", "remove", "bob"},
       {Reply::status(200).delayHeaders(late)},
       ""},
  };
  for (const DeadlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.replies);
    const cmd::RunSettings settings{
        .deadline = deadline, .exchangeLimit = Ms(10'000), .startSignalWaiter = false};
    const auto [result, out, err, elapsed] = runInProcess(server.socketPath(), c.args, settings);

    const std::string notice = socketNotice(server);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().text;
      EXPECT_GE(elapsed, late);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_TEXT(out, notice);
    EXPECT_TEXT(err, "Error: " + c.error + "\n");
    EXPECT_LT(elapsed, kFastLimit);
  }
}

struct WholeBodyCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Reply> replies;
  std::string error;  // empty: the body is read piece by piece, and the run succeeds
};

// A gzip answer whose JSON value is followed by two mebibytes of white space.
Reply inflatingPastOneMebibyte(const std::string& body) {
  std::string encoded = gzipCompress(body);
  for (int i = 0; i < 2; ++i) encoded += gzipCompress(std::string(1024 * 1024, ' '));
  return Reply::status(200)
      .header("Content-Type", "application/json")
      .header("Content-Encoding", "gzip")
      .body(std::move(encoded));
}

// Answers the commands hold whole stop at the client's limit, counted as they inflate; the
// commands that read only the first JSON value are not bounded by it. In-process, where the limit
// is a parameter.
TEST(FaultMatrix, AnswersHeldWholeStopAtTheirLimit) {
  const std::vector<WholeBodyCase> cases = {
      {"so server-settings",
       {"so", "server-settings"},
       {inflatingPastOneMebibyte(kDefaults)},
       "failed to read body: answer body larger than 1 MiB"},
      {"so server-settings set",
       {"so", "server-settings", "set", "--account=6"},
       {inflatingPastOneMebibyte(kDefaults)},
       "failed to get server settings: answer body larger than 1 MiB"},
      {"wl-senders add",
       {"wl-senders", "add", "--input", R"([{"type":"email","value":"a@b.c"}])"},
       {inflatingPastOneMebibyte(R"({"success":true})")},
       "whitelist senders or recipients add read response body answer body larger than 1 MiB"},
      {"emails list", {"emails", "list"}, {inflatingPastOneMebibyte(kEmails)}, ""},
  };
  for (const WholeBodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.replies);
    const cmd::RunSettings settings{.answerLimits = {.wholeBody = 1024 * 1024},
                                    .startSignalWaiter = false};
    const auto [result, out, err, elapsed] = runInProcess(server.socketPath(), c.args, settings);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().text;
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_TEXT(err, "Error: " + c.error + "\n");
  }
}

}  // namespace
}  // namespace hv::test
