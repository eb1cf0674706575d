// so server-settings set run in-process with a short run deadline: the deadline, counted from the
// root hook, ends the second request while the service sits on its answer.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "cmd/root.hpp"
#include "support/in_process_run.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_files.hpp"
#include "util/output.hpp"

namespace hv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SoServerSettingsSetDeadline, EndsThePostWhileTheServiceDelaysItsAnswer) {
  ScriptedServer server({Reply::json(200, R"({"account":5,"domain":1,"limit_mode":1})"),
                         Reply::status(200).delayHeaders(Ms(5'000))});
  const cmd::RunSettings settings{
      .deadline = Ms(400), .exchangeLimit = Ms(10'000), .startSignalWaiter = false};
  const auto [result, out, err, elapsed] =
      runInProcess(server.socketPath(), {"so", "server-settings", "set", "--account=6"}, settings);

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().text, StartsWith("faield to post updates: "));
  EXPECT_THAT(result.error().text, HasSubstr("context deadline exceeded"));
  EXPECT_EQ(out, "using socket: " + server.socketPath() + "\n");
  EXPECT_EQ(err, "Error: " + result.error().text + "\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
}

}  // namespace
}  // namespace hv::test
