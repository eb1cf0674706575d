/*
 * Builds a temporary folder tree, starts hv-sandbox on a Unix socket inside it, and runs scripts
 * with the tree's run and home folders mounted over /run and the user's home. The constructor
 * returns only once the socket accepts connections, so scripts can run right away; sshd and the
 * Ansible collection are optional additions to the same tree. Scripts and sshd each get a new
 * mount namespace from inNamespace, but they share files because the same folders are mounted each
 * time. The destructor drops sshd before it stops the sandbox.
 */
#include "sandbox_shell.hpp"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "net/socket_path.hpp"

namespace hv::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Connects for real instead of looking for the file: a socket's file appears at bind, before the
// server listens, so its existence would not prove that requests are answered.
bool acceptsUnix(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

bool acceptsTcp(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A loopback port bound to a socket that never listens: connecting to it is refused. The caller
// keeps the socket, so that nobody else takes the port meanwhile, or closes it to hand the port on.
int boundPort(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  // Port 0 makes the kernel choose a free port at bind; getsockname then reads back which one it
  // was.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no loopback port to bind");
  }
  return ntohs(address.sin_port);
}

// The entry lies in storage that getpwuid owns and a later call may overwrite, so callers take the
// field they need at once and do not keep the reference.
const passwd& user() {
  const passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr) throw std::runtime_error("this user has no passwd entry");
  return *entry;
}

// Where the default socket lies below /run, with /var/run taken for the /run it links to.
std::optional<fs::path> defaultPathBelowRun() {
  const fs::path path(net::kDefaultSocketPath);
  // Only the folder is resolved, and it need not exist yet. With /var/run linking to /run,
  // /var/run/halvane/quarantine.sock has the folder /run/halvane, which is "halvane" below /run,
  // so the result is halvane/quarantine.sock.
  const fs::path folder = fs::weakly_canonical(path.parent_path());
  const fs::path below = folder.lexically_relative("/run");
  // A folder elsewhere, such as /srv/x, comes out as ../srv/x, which the mount over /run could not
  // redirect.
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  return below / path.filename();
}

void generateKey(const fs::path& path) {
  RunOptions options;
  options.program = "/usr/bin/ssh-keygen";
  options.args = {"-q", "-t", "ed25519", "-N", "", "-C", "recipes test", "-f", path.string()};
  const RunResult made = run(std::move(options));
  if (made.exitCode != 0) throw std::runtime_error("ssh-keygen: " + made.err);
}

}  // namespace

std::string socketName(Socket socket) {
  return socket == Socket::kDefaultPath ? "DefaultPath" : "Variable";
}

// To be asked before constructing a SandboxShell: the constructor dereferences
// defaultPathBelowRun() unchecked for Socket::kDefaultPath, and relies on the test made here.
std::optional<std::string> SandboxShell::unavailable() {
  if (::geteuid() != 0) {
    return "the recipe tests run the fleet over a real sshd and need a mount namespace: run them "
           "as root";
  }
  if (!defaultPathBelowRun()) {
    return "hv-cli was built with a default socket outside /run: " +
           std::string(net::kDefaultSocketPath);
  }
  return std::nullopt;
}

SandboxShell::SandboxShell(Socket socket, std::optional<std::string_view> seed,
                           std::vector<std::string> sandboxOptions)
    : socket_(socket), home_(user().pw_dir) {
  // The mount over /run hides the machine's own run/sshd, which sshd needs on systems where it is
  // the privilege separation folder, so the tree brings one.
  for (const char* folder : {"run/sshd", "home/.ssh", "bin", "work", "tmp", "ssh"}) {
    fs::create_directories(dir_ / folder);
  }
  fs::create_symlink(HV_CLI_BINARY, dir_ / "bin" / "hv-cli");
  socketPath_ =
      socket == Socket::kVariable ? dir_ / "q.sock" : dir_ / "run" / *defaultPathBelowRun();
  // On the default path this makes the folders between run and the socket; for kVariable the
  // parent is the tree itself and nothing is added.
  fs::create_directories(socketPath_.parent_path());

  // These names need no DNS: the ssh config that startSshd writes maps them to 127.0.0.1.
  hv::test::writeFile(dir_ / "inventory", "[mailservers]\nmx1.example.net\nmx2.example.net\n");
  // Pipelining and no shared connections: fewer round trips, and no ssh left behind.
  hv::test::writeFile(dir_ / "home" / ".ansible.cfg",
                      "[defaults]\n"
                      "inventory = " +
                          (dir_ / "inventory").string() + "\n" +
                          "interpreter_python = auto_silent\n"
                          "[ssh_connection]\n"
                          "ssh_args = -o ControlMaster=no\n"
                          "pipelining = True\n");

  RunOptions options;
  options.program = HV_SANDBOX_BINARY;
  options.args = {socketPath_.string()};
  // Tests whether a seed was given, not whether it has content: an empty text is still written and
  // passed on.
  if (seed) {
    hv::test::writeFile(dir_ / "seed.json", *seed);
    options.args.insert(options.args.end(), {"--seed", (dir_ / "seed.json").string()});
  }
  options.args.insert(options.args.end(), sandboxOptions.begin(), sandboxOptions.end());
  options.timeout = Ms{600'000};
  sandbox_.emplace(Process::start(std::move(options)));
  // A large seed takes a while to read.
  for (int i = 0; i < 3000 && !acceptsUnix(socketPath_); ++i) std::this_thread::sleep_for(10ms);
  // The loop ends on success or after 3000 pauses of 10 ms, about 30 seconds, so one more
  // connection tells which it was.
  if (!acceptsUnix(socketPath_)) throw std::runtime_error("hv-sandbox did not start listening");
}

SandboxShell::~SandboxShell() {
  sshd_.reset();
  stopSandbox();
  if (heldPort_ >= 0) ::close(heldPort_);
}

// The inner sh gets the tree's run folder as $1, its home folder as $2 and the real home path as
// $3; "shift 3" leaves just the command. Private propagation keeps the mounts from reaching the
// machine, and the && chain means that a failed mount stops the command from running on the real
// folders. With exec the command replaces the shell, so its exit code is the one reported.
RunOptions SandboxShell::inNamespace(std::vector<std::string> command) const {
  RunOptions options;
  options.program = "/usr/bin/unshare";
  options.args = {"--mount",
                  "--propagation",
                  "private",
                  "--",
                  "/bin/sh",
                  "-c",
                  "mount --bind \"$1\" /run && mount --bind \"$2\" \"$3\" && shift 3 && "
                  "exec \"$@\"",
                  "sh",
                  (dir_ / "run").string(),
                  (dir_ / "home").string(),
                  home_.string()};
  options.args.insert(options.args.end(), command.begin(), command.end());
  return options;
}

// The script goes in as a file, which leaves standard input free for how.input. The outer bash
// takes the work folder as $1, enters it and shifts it away, so with how.args {"x"} it runs "bash
// script.sh x" and the script sees x as its own $1.
RunResult SandboxShell::bash(std::string_view script, const Script& how) const {
  const fs::path file = dir_ / "script.sh";
  hv::test::writeFile(file, script);
  std::vector<std::string> command = {"/bin/bash",
                                      "-c",
                                      "cd \"$1\" && shift && exec bash \"$@\"",
                                      "bash",
                                      (dir_ / "work").string(),
                                      file.string()};
  command.insert(command.end(), how.args.begin(), how.args.end());
  RunOptions options = inNamespace(std::move(command));
  options.env["PATH"] = (dir_ / "bin").string() + ":/usr/bin:/bin";
  // The real home path, not the tree's folder: inside the namespace the tree's home is mounted
  // there. ssh finds its files through the passwd entry and not HOME, so setting HOME to another
  // folder would not be enough.
  options.env["HOME"] = home_.string();
  options.env["TMPDIR"] = (dir_ / "tmp").string();
  if (socket_ == Socket::kVariable)
    options.env["HV_CLI_QUARANTINE_SOCKET_ADDR"] = socketPath_.string();
  if (collections_) options.env["ANSIBLE_COLLECTIONS_PATH"] = collections_->string();
  options.input = how.input;
  options.timeout = Ms{600'000};
  return run(std::move(options));
}

// Runs outside the namespace, so it is given the socket's real place in the tree, which works for
// both kinds of Socket.
RunResult SandboxShell::cli(std::vector<std::string> args) const {
  return run(cliOptions(socketPath_.string(), std::move(args)));
}

void SandboxShell::writeFile(std::string_view name, std::string_view content) const {
  hv::test::writeFile(dir_ / "work" / name, content);
}

// May be called more than once: the destructor calls it again after a test has, and finds sandbox_
// empty. Waiting after SIGTERM means the process has ended on return.
void SandboxShell::stopSandbox() {
  if (!sandbox_) return;
  sandbox_->signal(SIGTERM);
  (void)sandbox_->wait();
  sandbox_.reset();
}

std::string SandboxShell::notice() const {
  return socket_ == Socket::kVariable ? "using socket: " + socketPath_.string() + "\n" : "";
}

// The path as seen inside the namespace. For kDefaultPath it differs from socketPath_, which is
// where the same socket lies in the tree.
std::string SandboxShell::cliSocketPath() const {
  return socket_ == Socket::kVariable ? socketPath_.string() : std::string(net::kDefaultSocketPath);
}

// To be called once per object: copy_file throws when authorized_keys is already there.
void SandboxShell::startSshd(bool mx2Answers) {
  const fs::path ssh = dir_ / "ssh";
  const fs::path clientKey = dir_ / "home" / ".ssh" / "id_ed25519";
  generateKey(ssh / "host_key");
  generateKey(clientKey);
  fs::copy_file(clientKey.string() + ".pub", ssh / "authorized_keys");

  // What the mail servers' administrators set: hv-cli on the PATH of a session, and the variable
  // where the service is not on the default path.
  std::string environment = "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin";
  // sshd does not hand its own environment on to sessions, so what bash() sets never reaches a
  // remote command; it has to go through SetEnv.
  if (socket_ == Socket::kVariable) {
    environment += " HV_CLI_QUARANTINE_SOCKET_ADDR=" + socketPath_.string();
  }
  int port = -1;
  // A port found free may be taken before sshd binds it; another is tried then.
  for (int attempt = 0; attempt < 5 && port < 0; ++attempt) {
    int probe = -1;
    const int candidate = boundPort(probe);
    ::close(probe);
    hv::test::writeFile(ssh / "sshd_config",
                        "ListenAddress 127.0.0.1\n"
                        "Port " +
                            std::to_string(candidate) + "\n" + "HostKey " +
                            (ssh / "host_key").string() + "\n" + "AuthorizedKeysFile " +
                            (ssh / "authorized_keys").string() + "\n" +
                            "PidFile none\n"
                            "UsePAM no\n"
                            "StrictModes no\n"
                            "PermitRootLogin prohibit-password\n"
                            "PasswordAuthentication no\n"
                            "KbdInteractiveAuthentication no\n"
                            "Subsystem sftp internal-sftp\n"
                            "LogLevel ERROR\n"
                            "SetEnv " +
                            environment + "\n");
    // -D keeps sshd in the foreground, so that the Process held in sshd_ is the server itself and
    // not a parent that exits at once.
    RunOptions options =
        inNamespace({"/usr/sbin/sshd", "-D", "-e", "-f", (ssh / "sshd_config").string()});
    options.timeout = Ms{600'000};
    options.failOnTimeout = false;
    sshd_.emplace(Process::start(std::move(options)));
    // Up to 500 pauses of 10 ms, so about 5 seconds for each of the five attempts.
    for (int i = 0; i < 500 && !acceptsTcp(candidate); ++i) std::this_thread::sleep_for(10ms);
    if (acceptsTcp(candidate)) {
      port = candidate;
    } else {
      sshd_.reset();
    }
  }
  if (port < 0) throw std::runtime_error("sshd did not start listening");

  // When mx2 is down, its socket stays in heldPort_ until the destructor; otherwise both names
  // lead to the one sshd.
  const int mx2Port = mx2Answers ? port : boundPort(heldPort_);
  const std::string hostKey = readFile(ssh / "host_key.pub");
  hv::test::writeFile(dir_ / "home" / ".ssh" / "known_hosts",
                      "[127.0.0.1]:" + std::to_string(port) + " " + hostKey);
  hv::test::writeFile(dir_ / "home" / ".ssh" / "config",
                      "Host mx1.example.net\n"
                      "  Port " +
                          std::to_string(port) + "\n" +
                          "Host mx2.example.net\n"
                          "  Port " +
                          std::to_string(mx2Port) + "\n" +
                          "Host *.example.net\n"
                          "  HostName 127.0.0.1\n"
                          "  User " +
                          user().pw_name + "\n" +
                          "  CheckHostIP no\n"
                          "  StrictHostKeyChecking yes\n"
                          "  ConnectTimeout 10\n");
}

void SandboxShell::installAnsibleCollection() {
  // Set before the scripts run, so that bash() already exports the path during the install.
  // ansible-galaxy warns when the folder given with -p is not among its configured paths, and the
  // check below takes any text on standard error as a failure.
  collections_ = dir_ / "collections";
  RunResult installed = bash(
      "set -e\n"
      "ansible-galaxy collection build \"$1\" --output-path \"$2\" >/dev/null\n"
      "ansible-galaxy collection install \"$2\"/halvane-quarantine-*.tar.gz -p \"$3\" >/dev/null\n",
      {{HV_ANSIBLE_COLLECTION, (dir_ / "dist").string(), collections_->string()}, std::nullopt});
  if (installed.exitCode != 0 || !installed.err.empty()) {
    throw std::runtime_error("installing the halvane.quarantine collection: " +
                             installed.describe() + "\n" + installed.err);
  }
}

}  // namespace hv::test
