// Waiting for a descriptor of the program's own (standard input) under the run context, so that a
// read that may never end (a terminal, a pipe left open) still ends with the run.
#pragma once

#include <memory>

#include "net/context.hpp"
#include "util/error.hpp"

namespace hv::net {

// Returns once `fd` has something to read (or an end, or an error, which the read itself then
// reports), or fails with the context's error once it ends: its deadline passes, or a first SIGINT
// or SIGTERM cancels it. A null context waits for the descriptor alone.
Result<> waitReadable(int fd, const std::shared_ptr<const RunContext>& context);

}  // namespace hv::net
