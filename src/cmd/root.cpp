#include "cmd/root.hpp"

#include <poll.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <exception>
#include <new>
#include <string_view>

#include "cli/builtin.hpp"
#include "cli/execute.hpp"
#include "cmd/answer.hpp"
#include "cmd/bulk.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "net/context.hpp"
#include "net/signal_waiter.hpp"
#include "net/socket_path.hpp"
#include "term/field_text.hpp"
#include "util/out_of_memory.hpp"
#include "util/standard_descriptors.hpp"

namespace hv::cmd {

namespace {

constexpr std::string_view kSettingsEditExample =
    R"('{"name": "account_name", "limit_bytes": 12345, "state": "active|blocked"}')";
constexpr std::string_view kEmailsEditExample =
    R"('{"ids": ["email_id", "another_email_id"], "operation": "release|delete"}')";
constexpr std::string_view kReleaseExample =
    "hv-cli emails release -a acme 51DC24076A852DFF 5A2B77F0C1D39E04\n"
    "hv-cli emails find -a acme --sender @spam.example -q | hv-cli emails release -a acme -";
constexpr std::string_view kDeleteExample =
    "hv-cli emails delete -a acme --batch-size 200 - < ids.txt";
constexpr std::string_view kFindExample =
    "hv-cli emails find -a acme --sender @spam.example --older-than 7d\n"
    "hv-cli emails find --recipient ceo@acme.example --json | jq -r .subject\n"
    "hv-cli emails find -a acme --larger-than 10M --delete --dry-run";
constexpr std::string_view kAddExample =
    "'[{\"type\": \"domain\", \"value\": \"example.com\"}]' \n\tor \n"
    "'[{\"type\": \"email\", \"value\": \"user@example.com\"}]'";

// Standard output of the completion request is read as candidates, and that of the shell commands
// under `completion` is loaded as a script: a notice there would corrupt both.
bool outputIsForTheShell(const cli::Command& cmd) {
  if (cmd.name() == cli::kCompleteRequestName) return true;
  const cli::Command* parent = cmd.parent();
  return parent != nullptr && parent->name() == "completion" && parent->parent() != nullptr &&
         parent->parent()->parent() == nullptr;
}

// The commands made for scripts to read whole: their standard output is data only.
bool outputIsDataOnly(const cli::Command& cmd) {
  const cli::Command* parent = cmd.parent();
  return parent != nullptr && parent->name() == "emails" &&
         (cmd.name() == "release" || cmd.name() == "delete" || cmd.name() == "find");
}

// Standard output takes the notices ("using socket:", "interrupting..."), unless that output is
// for the shell or data only.
util::Output& noticeOutput(cli::Command& cmd) {
  return outputIsForTheShell(cmd) || outputIsDataOnly(cmd) ? cmd.err() : cmd.out();
}

// Flushed at once, while SIGINT and SIGTERM still end the process: a run stuck here behind a full
// pipe is stopped by a signal before it has sent anything.
Result<> writeNotice(cli::Command& cmd, const std::string& sockAddr) {
  util::Output& notice = noticeOutput(cmd);
  // On a terminal the path is shown as the name it is: whoever set the variable may not be the
  // one reading.
  std::string line = "using socket: ";
  if (notice.terminal()) {
    term::appendForTerminal(line, sockAddr, term::FieldKind::kIdentifier);
  } else {
    line += sockAddr;
  }
  line += '\n';
  if (auto written = notice.write(line); !written) return written;
  return notice.flush();
}

// The socket path in force: the environment's when set, else the build-time default. Errors come
// as the hook reports them. A notice that cannot be written ends the run with its bare write
// error, before the command acts rather than after it with its outcome untold.
Result<std::shared_ptr<net::HttpClient>> initUDS(cli::Command& cmd, const RunSettings& settings) {
  std::string sockAddr(net::kDefaultSocketPath);
  if (auto fromEnv = net::socketPathFromEnv()) {
    sockAddr = *fromEnv;
    if (auto written = writeNotice(cmd, sockAddr); !written)
      return std::unexpected(written.error());
  }
  if (auto exists = net::checkSocketPath(sockAddr); !exists) {
    return failWrap("uds client init: ", exists.error());
  }
  return std::make_shared<net::HttpClient>(sockAddr, settings.exchangeLimit, settings.answerLimits);
}

cli::Action rootHook(RunSettings settings) {
  return [settings](cli::Command& cmd, const cli::Args&) -> Result<> {
    auto client = initUDS(cmd, settings);
    if (!client) return std::unexpected(client.error());
    auto runCtx = std::make_shared<net::RunContext>(
        net::RunContext{*client, net::RunContext::Clock::now() + settings.deadline, {}});
    if (settings.startSignalWaiter) {
      // Runs on the main flow, between outputs; a failed notice shows in the command's own output.
      net::SignalWaiter::start([runCtx, notice = &noticeOutput(cmd)] {
        if (notice->write("interrupting...\n")) (void)notice->flush();
        runCtx->cancel();
      });
    }
    cmd.context() = runCtx;
    return {};
  };
}

std::unique_ptr<cli::Command> group(std::string use, std::string shortHelp) {
  return std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
}

cli::Command& withExample(cli::Command& cmd, std::string_view example) {
  cmd.example = example;
  return cmd;
}

// A list of many records is one large block, moved to a block twice as large whenever it fills.
// Large blocks are mapped on their own, so the block a list leaves behind goes back to the system
// at once instead of staying in the heap, where nothing of that size would ask for it again. Left
// to itself the heap raises that threshold to the size of the first such block freed. The records
// of an email listing and their texts take their large blocks from the system themselves
// (util/pages.hpp, json/text.hpp); this serves every other list. The setting is the whole
// process's, so it is made once, as the program starts.
void makeRoomForRecords() {
#ifdef __GLIBC__
  constexpr int kMapThreshold = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
}

// What escaped even the facility's own guard (building the tree, or printing an error, ran out of
// memory): the output so far, then the error line, written without allocating anything more.
int reportEscaped(std::string_view cause) noexcept {
  for (util::Output* output : {&util::Output::out(), &util::Output::err()}) {
    try {
      (void)output->flush();
    } catch (...) {
      // Its failure text could not be copied; the line below is what matters.
    }
  }
  for (std::string_view piece : {std::string_view("Error: "), cause, std::string_view("\n")}) {
    while (!piece.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Handed over in non-blocking mode: wait for room, as Output does.
        pollfd writable{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      if (n <= 0) return 1;
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return 1;
}

}  // namespace

std::unique_ptr<cli::Command> newRootCmd(const RunSettings& settings) {
  auto root = group("hv-cli", "Halvane quarantine CLI application");
  root->persistentPreRun = rootHook(settings);

  auto accounts = group("accounts", "For working with accounts");
  accounts->aliases = {"accs"};
  auto emails = group("emails", "For working with emails");
  auto settingsGroup = group("settings", "Settings command");
  auto wlAuthusers = group("wl-authusers", "Manage whitelist authusers");
  auto wlRecipients = group("wl-recipients", "Manage whitelist recipients");
  auto wlSenders = group("wl-senders", "Manage whitelist senders");

  emails->add(newShowCmd());

  accounts->add(newAccountsListCmd());
  settingsGroup->add(newBaseListCmd());
  withExample(settingsGroup->add(newBaseEditCmd()), kSettingsEditExample);
  settingsGroup->add(newRemoveCmd());
  emails->add(newEmailsListCmd());
  withExample(emails->add(newBaseEditCmd()), kEmailsEditExample);
  withExample(emails->add(newEmailsReleaseCmd()), kReleaseExample);
  withExample(emails->add(newEmailsDeleteCmd()), kDeleteExample);
  withExample(emails->add(newEmailsFindCmd()), kFindExample);
  for (auto* wl : {wlSenders.get(), wlRecipients.get(), wlAuthusers.get()}) {
    wl->add(newBaseListCmd());
    withExample(wl->add(newBaseAddCmd()), kAddExample);
    wl->add(newBaseDeleteCmd());
  }
  auto so = so::SoCmd();

  root->add(std::move(accounts));
  root->add(std::move(settingsGroup));
  root->add(std::move(emails));
  root->add(std::move(wlAuthusers));
  root->add(std::move(wlRecipients));
  root->add(std::move(wlSenders));
  root->add(std::move(so));
  // A rule left without its command only loses that completion; tests/unit/cmd holds the list
  // empty.
  [[maybe_unused]] auto unattached = addServiceCompletion(*root, settings.completionDeadline);
  return root;
}

Result<> run(std::vector<std::string> args, const RunSettings& settings, util::Output& out,
             util::Output& err) {
  auto root = newRootCmd(settings);
  return cli::execute(*root, std::move(args), out, err);
}

int Execute(int argc, char** argv) {
  util::reserveStandardDescriptors();
  makeRoomForRecords();
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The tree, and the client and connection its context holds, last until the process ends:
    // taking its few hundred allocations apart again would only delay the exit.
    std::shared_ptr<cli::Command> root = newRootCmd(RunSettings{});
    keepUntilExit(root);
    auto outcome = cli::execute(*root, std::move(args), util::Output::out(), util::Output::err());
    // A signal that came while nothing waited (during the output, say) is announced after it; the
    // outcome of the command stands.
    net::SignalWaiter::deliver();
    return outcome ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return reportEscaped(kOutOfMemory);
  } catch (const std::exception& e) {
    return reportEscaped(e.what());
  } catch (...) {
    return reportEscaped("unknown failure");
  }
}

}  // namespace hv::cmd
