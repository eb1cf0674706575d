// A shell as an administrator has it on a mail server, with hv-sandbox in place of the service:
// a scratch folder to work in and a bin/ folder first in PATH holding
// - hv-cli: an installation whose default socket is the sandbox's. The real program gets the
//   socket through HV_CLI_QUARANTINE_SOCKET_ADDR, and the notice that the variable brings, which a
//   run on the default socket does not print, is taken off its output again;
// - ssh: reaches "another server" by running the remote command here, through a shell, as sshd
//   does over there;
// - ansible: runs the command module's -a line here for two hosts, without a shell as that module
//   does, and answers in the shape of its json output callback.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {

class SandboxShell {
 public:
  enum class Cli {
    kDefaultSocket,  // the stand-in above, HV_CLI_QUARANTINE_SOCKET_ADDR unset
    kVariableSet,    // the real hv-cli, HV_CLI_QUARANTINE_SOCKET_ADDR naming the sandbox's socket
  };

  // Starts hv-sandbox with its sample data, or with the seed given; throws when it does not come
  // up.
  explicit SandboxShell(std::optional<std::string_view> seed = std::nullopt);
  ~SandboxShell();
  SandboxShell(const SandboxShell&) = delete;
  SandboxShell& operator=(const SandboxShell&) = delete;

  // Runs the text with bash in the scratch folder, as a file of commands.
  RunResult bash(std::string_view script, Cli cli = Cli::kDefaultSocket) const;
  // The real hv-cli on the sandbox's socket, to look at what a script did.
  RunResult cli(std::vector<std::string> args) const;
  void writeFile(std::string_view name, std::string_view content) const;
  // Afterwards every request fails as it does while the service is down: the socket is gone.
  void stopSandbox();

  const std::filesystem::path& socket() const { return socket_; }

 private:
  TempDir dir_;
  std::filesystem::path socket_;
  std::optional<Process> sandbox_;
};

}  // namespace hv::test
