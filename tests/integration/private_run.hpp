// Runs in a mount namespace of their own in which /run is a folder of the test: the built-in
// socket path (below /var/run, which links to /run) then leads to the socket the test puts there,
// or to nothing, whatever listens on that path on this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/harness.hpp"

namespace hv::test {

class PrivateRun {
 public:
  // Why runs cannot be isolated here (no mount namespace for this user, a built-in path outside
  // /run), or nothing.
  static std::optional<std::string> unavailable();

  // An empty /run.
  PrivateRun();

  // The built-in socket path leads to `socket` (a scripted server's, say).
  void linkDefaultSocket(const std::filesystem::path& socket) const;

  // `options` to run the same program inside the namespace. Descriptors the child is to start
  // without are closed there, right before the program starts.
  RunOptions wrap(RunOptions options) const;

 private:
  TempDir dir_ = makeTempDir();
};

}  // namespace hv::test
