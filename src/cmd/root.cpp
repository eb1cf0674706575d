// The program's entry: the command tree, the root hook that connects, and the process's exit.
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
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "cmd/monitor.hpp"
#include "net/context.hpp"
#include "net/signal_waiter.hpp"
#include "net/socket_path.hpp"
#include "term/field_text.hpp"
#include "util/out_of_memory.hpp"
#include "util/standard_descriptors.hpp"

namespace hv::cmd {

namespace {

// Standard output takes the notices ("using socket:", "interrupting..."), unless it carries data
// only (a script, candidates, ids), which a notice would corrupt.
util::Output& noticeOutput(cli::Command& cmd) {
  return cmd.dataOnlyOutput ? cmd.err() : cmd.out();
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

// Sets up the client of the Unix-domain socket (the name the tool has always used for it).
// The socket path in force: the environment's when set, else the build-time default. Errors come
// as the hook reports them. A notice that cannot be written ends the run with its bare write
// error, before the command acts rather than after it with its outcome untold.
Result<std::shared_ptr<net::HttpClient>> initUDS(cli::Command& cmd, const RunSettings& settings) {
  std::string sockAddr(net::kDefaultSocketPath);
  if (auto fromEnv = net::socketPathFromEnv()) {
    sockAddr = *fromEnv;
    if (!cmd.noNotices) {
      if (auto written = writeNotice(cmd, sockAddr); !written) {
        return std::unexpected(written.error());
      }
    }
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
      net::SignalWaiter::start([runCtx, notice = cmd.noNotices ? nullptr : &noticeOutput(cmd)] {
        if (notice != nullptr && notice->write("interrupting...\n")) (void)notice->flush();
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

// A group of the commands `makers` make, made when a run names it: a run builds only its own part
// of the tree.
void addGroup(cli::Command& root, const std::string& name, std::vector<std::string> aliases,
              const std::string& shortHelp,
              std::vector<std::unique_ptr<cli::Command> (*)()> makers) {
  root.addLater(name, std::move(aliases), [name, shortHelp, makers = std::move(makers)] {
    auto made = group(name, shortHelp);
    for (auto make : makers) made->add(make());
    return made;
  });
}

// A list of many records is one large block, moved to a block twice as large whenever it fills.
// Large blocks are mapped on their own, so the block a list leaves behind goes back to the system
// at once. In the heap it would stay, and nothing of that size would ask for it again. Left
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

// What escaped even the facility's own guard: building the tree, or printing an error, ran out of
// memory. Writes the output so far, then the error line, without allocating anything more.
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

  // Each command is wired whole by its constructor; a group only lists them.
  addGroup(*root, "accounts", {"accs"}, "For working with accounts", {newAccountsListCmd});
  addGroup(*root, "settings", {}, "Settings command",
           {newSettingsListCmd, newSettingsEditCmd, newRemoveCmd});
  addGroup(*root, "emails", {}, "For working with emails",
           {newShowCmd, newEmailsListCmd, newEmailsEditCmd, newEmailsReleaseCmd, newEmailsDeleteCmd,
            newEmailsFindCmd});
  for (std::string_view name : {"wl-authusers", "wl-recipients", "wl-senders"}) {
    std::string shortHelp = "Manage whitelist ";
    shortHelp += name.substr(name.find('-') + 1);
    addGroup(*root, std::string(name), {}, shortHelp,
             {newWhitelistListCmd, newBaseAddCmd, newBaseDeleteCmd});
  }
  root->addLater("so", {}, so::SoCmd);
  root->addLater("check", {}, newCheckCmd);
  root->addLater("metrics", {}, newMetricsCmd);
  completionDeadline() = settings.completionDeadline;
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
    // A check ends with its own status (0 to 3) when it ran to its verdict.
    return outcome ? monitor::exitStatus() : 1;
  } catch (const std::bad_alloc&) {
    return reportEscaped(kOutOfMemory);
  } catch (const std::exception& e) {
    return reportEscaped(e.what());
  } catch (...) {
    return reportEscaped("unknown failure");
  }
}

}  // namespace hv::cmd
