// Each command attaches its completion rules where it makes its flags: a command added without them
// would leave account names or --input unoffered, which the walk over the whole tree catches.
#include "cmd/completion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/root.hpp"

namespace hv::cmd {
namespace {

void forEachCommand(cli::Command& cmd, const auto& visit) {
  visit(cmd);
  for (const auto& child : cmd.children()) forEachCommand(*child, visit);
}

TEST(ServiceCompletion, EveryAccountAndInputFlagOffersValues) {
  auto root = newRootCmd(RunSettings{});
  int seen = 0;
  forEachCommand(*root, [&](cli::Command& cmd) {
    for (cli::Flag* flag : cmd.flags().all()) {
      if (flag->name != "acc_name" && flag->name != "input") continue;
      SCOPED_TRACE(cmd.commandPath() + " --" + flag->name);
      ++seen;
      ASSERT_TRUE(flag->complete);
      if (flag->name != "input") continue;
      // JSON text, or "-" for standard input; never a file name.
      const cli::Completion offered = flag->complete(cmd, {}, "");
      ASSERT_EQ(offered.candidates.size(), 1u);
      EXPECT_EQ(offered.candidates[0].value, "-");
      EXPECT_EQ(offered.directive, cli::kDirectiveNoFileComp);
    }
  });
  EXPECT_GT(seen, 0) << "the walk found no flag to check";
}

}  // namespace
}  // namespace hv::cmd
