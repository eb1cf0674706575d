#include "sandbox_shell.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace hv::test {

namespace {

namespace fs = std::filesystem;

bool accepts(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Single quotes for the shell: the paths are ours, but need not be plain.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void writeProgram(const fs::path& path, std::string_view text) {
  writeFile(path, text);
  ::chmod(path.c_str(), 0755);
}

std::string defaultSocketCli(const fs::path& socket) {
  return "#!/bin/bash\n"
         "set -o pipefail\n"
         "HV_CLI_QUARANTINE_SOCKET_ADDR=" +
         shellQuoted(socket.string()) + " " + shellQuoted(HV_CLI_BINARY) +
         " \"$@\" | sed '1{/^using socket: /d;}'\n";
}

constexpr std::string_view kSsh = R"(#!/bin/sh
while [ $# -gt 0 ]; do
  case $1 in
    -[BbcDEeFIiJLlmOoPpQRSWw]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
shift
exec sh -c "$*"
)";

constexpr std::string_view kAnsible = R"(#!/bin/bash
if [ "${ANSIBLE_STDOUT_CALLBACK:-}" != json ] || [ "${ANSIBLE_LOAD_CALLBACK_PLUGINS:-}" != 1 ]; then
  echo "ansible stand-in: answers only through the json callback" >&2
  exit 2
fi
module= args=
while [ $# -gt 0 ]; do
  case $1 in
    -m) module=$2; shift 2 ;;
    -a) args=$2; shift 2 ;;
    *) shift ;;
  esac
done
if [ "$module" != ansible.builtin.command ]; then
  echo "ansible stand-in: no module $module" >&2
  exit 2
fi
read -ra words <<<"$args"
hosts='{}'
for host in mx1.example.net mx2.example.net; do
  err=$(mktemp)
  out=$("${words[@]}" 2>"$err")
  rc=$?
  hosts=$(jq -c --arg host "$host" --arg out "$out" --rawfile err "$err" --argjson rc "$rc" \
    '. + {($host): {changed: true, failed: ($rc != 0), rc: $rc, stdout: $out, stderr: $err}}' \
    <<<"$hosts")
  rm -f "$err"
done
jq -n --argjson hosts "$hosts" \
  '{plays: [{play: {name: "Ansible Ad-Hoc"}, tasks: [{hosts: $hosts}]}], stats: {}}'
)";

}  // namespace

SandboxShell::SandboxShell(std::optional<std::string_view> seed) : socket_(dir_ / "q.sock") {
  fs::create_directory(dir_ / "bin");
  fs::create_directory(dir_ / "work");
  writeProgram(dir_ / "bin" / "hv-cli", defaultSocketCli(socket_));
  writeProgram(dir_ / "bin" / "ssh", kSsh);
  writeProgram(dir_ / "bin" / "ansible", kAnsible);
  fs::create_directory(dir_ / "real");
  fs::create_symlink(HV_CLI_BINARY, dir_ / "real" / "hv-cli");

  RunOptions options;
  options.program = HV_SANDBOX_BINARY;
  options.args = {socket_.string()};
  if (seed) {
    hv::test::writeFile(dir_ / "seed.json", *seed);
    options.args.insert(options.args.end(), {"--seed", (dir_ / "seed.json").string()});
  }
  sandbox_.emplace(Process::start(std::move(options)));
  for (int i = 0; i < 1000 && !accepts(socket_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!accepts(socket_)) throw std::runtime_error("hv-sandbox did not start listening");
}

SandboxShell::~SandboxShell() {
  stopSandbox();
}

RunResult SandboxShell::bash(std::string_view script, Cli cli) const {
  const fs::path file = dir_ / "script.sh";
  hv::test::writeFile(file, script);
  RunOptions options;
  options.program = "/bin/bash";
  options.args = {"-c", "cd \"$1\" && exec bash \"$2\"", "bash", (dir_ / "work").string(),
                  file.string()};
  const fs::path bin = cli == Cli::kDefaultSocket ? dir_ / "bin" : dir_ / "real";
  // The stand-ins for ssh and ansible are there for both.
  options.env["PATH"] = bin.string() + ":" + (dir_ / "bin").string() + ":/usr/bin:/bin";
  options.env["HOME"] = (dir_ / "work").string();
  if (cli == Cli::kVariableSet) options.env["HV_CLI_QUARANTINE_SOCKET_ADDR"] = socket_.string();
  return run(std::move(options));
}

RunResult SandboxShell::cli(std::vector<std::string> args) const {
  return run(cliOptions(socket_.string(), std::move(args)));
}

void SandboxShell::writeFile(std::string_view name, std::string_view content) const {
  hv::test::writeFile(dir_ / "work" / name, content);
}

void SandboxShell::stopSandbox() {
  if (!sandbox_) return;
  sandbox_->signal(SIGTERM);
  (void)sandbox_->wait();
  sandbox_.reset();
}

}  // namespace hv::test
