// The stand-in service's transport: HTTP/1.1 over a Unix-domain stream socket, keep-alive, until
// SIGINT or SIGTERM.
#pragma once

#include <string>

#include "sandbox/service.hpp"
#include "util/error.hpp"

namespace hv::sandbox {

struct ServerOptions {
  std::string socketPath;
  bool verbose = false;  // one line per request on standard error
};

// Makes the path free for a new listener: nothing there is fine, a socket nobody listens on is
// removed; a live listener or anything that is not a socket is left alone and refused.
Result<> claimSocketPath(const std::string& path);

// Claims the path, listens, and serves until SIGINT or SIGTERM; then removes the socket file.
// The socket file appears only once the listener accepts connections, so a client may wait for
// the file. Fails before serving when the path cannot be claimed or bound.
Result<> serve(Service& service, const ServerOptions& options);

}  // namespace hv::sandbox
