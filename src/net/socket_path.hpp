// Which socket the program talks to: the build-time default, the environment variable that
// overrides it, and the existence test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace hv::net {

inline constexpr std::string_view kDefaultSocketPath = HV_DEFAULT_SOCKET_PATH;
inline constexpr std::string_view kSocketPathEnv = "HV_CLI_QUARANTINE_SOCKET_ADDR";

// The value of the environment variable when it is set and not empty.
std::optional<std::string> socketPathFromEnv();

// Fails only when the path (symbolic links followed) does not exist:
// "stat <path>: no such file or directory". Any other outcome, other stat failures included, is
// accepted; connecting will tell.
Result<void> checkSocketPath(const std::string& path);

}  // namespace hv::net
