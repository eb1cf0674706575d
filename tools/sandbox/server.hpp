// The stand-in service's transport: HTTP/1.1 over a Unix-domain stream socket, keep-alive, until
// SIGINT or SIGTERM, within the bounds of ServerLimits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/limits.hpp"
#include "sandbox/service.hpp"
#include "util/error.hpp"

namespace hv::sandbox {

struct ServerOptions {
  std::string socketPath;
  bool verbose = false;  // one line per answer on standard error
  // Connecting takes write permission on the socket file: by default its owner and group may.
  mode_t socketMode = 0660;
  std::optional<gid_t> socketGroup;  // else the process's own group
  ServerLimits limits;
};

// Tells the supervisor at `address` (NOTIFY_SOCKET: a path, or an abstract address after '@')
// that the service answers, in one datagram "READY=1". Nothing to do without an address.
Result<> notifyReady(const char* address);

// Claims the path (a socket nobody listens on is taken over; a live listener or anything else is
// refused), listens, and serves until SIGINT or SIGTERM; then removes the socket file.
// The socket file appears only once the listener accepts connections, so a client may wait for
// the file; a supervisor named by NOTIFY_SOCKET is told then. Fails before serving when the path
// cannot be claimed or bound.
Result<> serve(Service& service, const ServerOptions& options);

// The line --verbose prints for one answer: when its request began (UTC), method, target, status
// and how long it took from the request's first byte to the answer's last.
std::string logLine(std::chrono::system_clock::time_point began, std::string_view method,
                    std::string_view target, unsigned status, std::chrono::microseconds took);

}  // namespace hv::sandbox
