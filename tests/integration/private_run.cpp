/*
 * Starts a program under unshare with the test's own folder bind-mounted over /run, so that the
 * change of /run is seen by that child alone. Callers ask unavailable() first, because
 * linkDefaultSocket dereferences a path that exists only when the built-in socket lies below /run.
 * The folder belongs to the PrivateRun object, which must outlive each run made from wrap().
 */
#include "private_run.hpp"

#include <unistd.h>

#include "net/socket_path.hpp"

namespace hv::test {

namespace {

namespace fs = std::filesystem;

// Where the built-in socket lies below /run, with /var/run taken for the /run it links to.
std::optional<fs::path> defaultPathBelowRun() {
  const fs::path path(net::kDefaultSocketPath);
  // Only the parent is resolved, so a socket that is itself a link keeps its own name, and missing
  // folders do no harm.
  const fs::path below = fs::weakly_canonical(path.parent_path()).lexically_relative("/run");
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  return below / path.filename();
}

// unshare's options: a user namespace as well when this user may not make a mount namespace alone.
std::vector<std::string> unshareOptions() {
  std::vector<std::string> options{"--mount", "--propagation", "private"};
  // Mapping the user to root inside the new user namespace is what permits the bind mount.
  if (::geteuid() != 0) options.insert(options.end(), {"--user", "--map-root-user"});
  return options;
}

}  // namespace

std::optional<std::string> PrivateRun::unavailable() {
  // Kept for the whole process, so the probe runs once.
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (!defaultPathBelowRun()) {
      return "hv-cli was built with a default socket outside /run: " +
             std::string(net::kDefaultSocketPath);
    }
    RunOptions probe;
    probe.program = "/usr/bin/unshare";
    probe.args = unshareOptions();
    // Tries a real bind mount, since unshare may succeed where mounting is refused.
    probe.args.insert(probe.args.end(), {"--", "/bin/sh", "-c", "mount --bind /tmp /run"});
    probe.failOnTimeout = false;
    const RunResult made = run(probe);
    if (made.exitCode != 0) return "no mount namespace can be made here: " + made.err;
    return std::nullopt;
  }();
  return reason;
}

PrivateRun::PrivateRun() {
  fs::create_directories(dir_ / "run");
}

void PrivateRun::linkDefaultSocket(const fs::path& socket) const {
  const fs::path link = dir_ / "run" / *defaultPathBelowRun();
  fs::create_directories(link.parent_path());
  fs::create_symlink(socket, link);
}

RunOptions PrivateRun::wrap(RunOptions options) const {
  std::string script = "mount --bind \"$1\" /run && shift && name=$1 && shift";
  // Closing comes after the mount, so mount still starts with its usual descriptors; a closed 0
  // adds " && exec 0>&-".
  for (const int fd : options.closed) script += " && exec " + std::to_string(fd) + ">&-";
  // exec -a is a bash feature, hence /bin/bash here where the probe needs only /bin/sh.
  script += " && exec -a \"$name\" \"$@\"";
  std::vector<std::string> args = unshareOptions();
  const std::string name = options.argv0.value_or(fs::path(options.program).filename().string());
  // The second "bash" becomes $0, so the folder is $1; after both shifts "$@" holds the program
  // and its arguments.
  args.insert(args.end(), {"--", "/bin/bash", "-c", script, "bash", (dir_ / "run").string(), name,
                           options.program});
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.program = "/usr/bin/unshare";
  options.args = std::move(args);
  // Both now belong to the inner program; left set, they would apply to unshare itself.
  options.argv0.reset();
  options.closed.clear();
  return options;
}

}  // namespace hv::test
