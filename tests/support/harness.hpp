// Everything an integration test of hv-cli needs: the scripted server, the child-process runner,
// scratch files and the exact assertions. A typical test:
//
//   ScriptedServer server({Reply::status(200)});
//   const RunResult result = runCli(server, {"settings", "remove", "bob"});
//   expectOutcome(result, 0, socketNotice(server), "OK\n");
//   ASSERT_EQ(server.requests().size(), 1u);
//   expectRequest(server.requests()[0], "DELETE", "/quarantine/api/v1/accounts/bob/settings");
#pragma once

#include <string>
#include <string_view>

#include "support/expect.hpp"
#include "support/http_request.hpp"
#include "support/process.hpp"
#include "support/reply.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_files.hpp"
#include "support/text.hpp"

namespace hv::test {

// The line a command that reaches the service prints first, naming the socket it uses.
inline std::string socketNotice(std::string_view path) {
  return "using socket: " + std::string(path) + "\n";
}
inline std::string socketNotice(const ScriptedServer& server) {
  return socketNotice(server.socketPath());
}

}  // namespace hv::test
