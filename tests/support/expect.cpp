/*
 * Compares requests and run outcomes with exact expected texts. Each mismatch is added as a
 * non-fatal failure at the caller's source location, so one call can report several differing
 * fields and the test carries on. The text comparisons go through expectField, which relies on
 * sameText for the verdict and the message.
 */
#include "support/expect.hpp"

#include <gtest/gtest.h>

namespace hv::test {
namespace {

#define HV_FAIL_AT(where) ADD_FAILURE_AT((where).file_name(), static_cast<int>((where).line()))

void expectField(std::string_view what, std::string_view actual, std::string_view expected,
                 std::source_location where) {
  if (auto same = sameText(actual, expected); !same)
    HV_FAIL_AT(where) << what << ": " << same.message();
}

}  // namespace

void expectRequest(const Request& request, std::string_view method, std::string_view target,
                   std::source_location where) {
  expectField("request method", request.method, method, where);
  expectField("request target", request.target, target, where);
  expectField("request version", request.version, "HTTP/1.1", where);
}

void expectRequest(const Request& request, std::string_view method, std::string_view target,
                   std::string_view body, std::source_location where) {
  expectRequest(request, method, target, where);
  expectField("request body", request.body, body, where);
}

void expectNoHeader(const Request& request, std::string_view name, std::source_location where) {
  if (const auto value = request.header(name)) {
    HV_FAIL_AT(where) << "request has header " << name << ": " << escaped(*value);
  }
}

void expectOutcome(const RunResult& result, int exitCode, std::string_view out,
                   std::string_view err, std::source_location where) {
  // An empty exitCode, as after death by a signal, is unequal to any number and so fails here too.
  // A run that timed out fails even if its status matches.
  if (result.exitCode != exitCode || result.timedOut) {
    HV_FAIL_AT(where) << "expected exit status " << exitCode << ", got " << result.describe()
                      << "\nstderr: " << escaped(result.err);
  }
  expectField("standard output", result.out, out, where);
  expectField("standard error", result.err, err, where);
}

}  // namespace hv::test
