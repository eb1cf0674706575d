// Exact assertions for integration tests: the request the server received and the outcome of a
// run (exit status, standard output, standard error), failures reported at the caller's line with
// every byte visible.
#pragma once

#include <source_location>
#include <string_view>

#include "support/http_request.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace hv::test {

// Method, raw target and "HTTP/1.1".
void expectRequest(const Request& request, std::string_view method, std::string_view target,
                   std::source_location where = std::source_location::current());
// Method, target, version and the exact body.
void expectRequest(const Request& request, std::string_view method, std::string_view target,
                   std::string_view body,
                   std::source_location where = std::source_location::current());
void expectNoHeader(const Request& request, std::string_view name,
                    std::source_location where = std::source_location::current());

// The child exited normally with this status and wrote exactly these texts.
void expectOutcome(const RunResult& result, int exitCode, std::string_view out,
                   std::string_view err,
                   std::source_location where = std::source_location::current());

}  // namespace hv::test
