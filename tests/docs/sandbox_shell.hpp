// A shell as an administrator has it on a mail server, with hv-sandbox in place of the service and
// the real tools around it: the built hv-cli first in PATH, jq, ansible-core (with this tree's
// halvane.quarantine collection, once installed), and a real sshd on a loopback port standing for
// the mail servers mx1.example.net and mx2.example.net.
//
// Scripts run in a mount namespace of their own, so that nothing of this machine's set-up is
// touched and concurrent tests do not meet:
// - /run is a folder of the test, so the default socket path the program was built with
//   (/var/run/halvane/quarantine.sock) leads to the sandbox, or to nothing when the sandbox's
//   socket is given by HV_CLI_QUARANTINE_SOCKET_ADDR instead;
// - the home folder is one of the test, holding the ssh client's config, key and known hosts and
//   Ansible's configuration with its inventory (group `mailservers`), where both look by
//   themselves, so the recipes run exactly as printed.
// sshd runs in a namespace set up the same way, so the commands it runs find the service as the
// recipes on "this" machine do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {

enum class Socket {
  kDefaultPath,  // HV_CLI_QUARANTINE_SOCKET_ADDR unset, the sandbox on the built-in path
  kVariable,     // HV_CLI_QUARANTINE_SOCKET_ADDR names the sandbox's socket elsewhere
};

std::string socketName(Socket socket);

class SandboxShell {
 public:
  // Why these tests cannot run here (not root, no unshare, a default path outside /run), or
  // nothing.
  static std::optional<std::string> unavailable();

  // Starts hv-sandbox with its sample data, or with the seed given, and the options given; throws
  // when it does not come up.
  explicit SandboxShell(Socket socket, std::optional<std::string_view> seed = std::nullopt,
                        std::vector<std::string> sandboxOptions = {});
  ~SandboxShell();
  SandboxShell(const SandboxShell&) = delete;
  SandboxShell& operator=(const SandboxShell&) = delete;

  struct Script {
    std::vector<std::string> args;     // "$1"...
    std::optional<std::string> input;  // standard input; empty when not given
  };
  // Runs the text with bash in the scratch folder, as a file of commands.
  RunResult bash(std::string_view script, const Script& how) const;
  RunResult bash(std::string_view script) const { return bash(script, Script{}); }
  // The real hv-cli on the sandbox's socket, to look at what a script did.
  RunResult cli(std::vector<std::string> args) const;
  void writeFile(std::string_view name, std::string_view content) const;
  // Afterwards every request fails as it does while the service is down: the socket is gone.
  void stopSandbox();

  // Starts sshd for mx1.example.net and mx2.example.net; with `mx2Answers` false, mx2's port has
  // no listener, as a server that is down.
  void startSshd(bool mx2Answers = true);

  // Builds the halvane.quarantine collection from this tree and installs it with ansible-galaxy,
  // as an administrator does, into a folder of the test that ANSIBLE_COLLECTIONS_PATH names for
  // every script run afterwards; throws when either step fails.
  void installAnsibleCollection();

  // What every run of hv-cli prints first on standard output: "using socket: PATH\n", or nothing
  // on the default path.
  std::string notice() const;
  // The socket hv-cli looks for: the default path, or the one the variable names.
  std::string cliSocketPath() const;
  Socket socket() const { return socket_; }

 private:
  RunOptions inNamespace(std::vector<std::string> command) const;

  Socket socket_;
  TempDir dir_;
  std::filesystem::path socketPath_;
  std::filesystem::path home_;  // the user's home folder, which the namespace replaces
  std::optional<std::filesystem::path> collections_;  // where installAnsibleCollection put it
  std::optional<Process> sandbox_;
  std::optional<Process> sshd_;
  int heldPort_ = -1;  // a bound port nobody listens on, for a server that is down
};

}  // namespace hv::test
