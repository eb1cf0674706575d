// The completion rules are attached by the paths of commands: each must still find its command and
// flag, and one that does not is named.
#include "cmd/completion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "cmd/root.hpp"

namespace hv::cmd {
namespace {

using testing::IsEmpty;
using testing::IsSupersetOf;

TEST(ServiceCompletion, EveryRuleFindsItsCommandAndFlag) {
  auto root = newRootCmd(RunSettings{});
  EXPECT_THAT(addServiceCompletion(*root, std::chrono::milliseconds(100)), IsEmpty());
}

TEST(ServiceCompletion, AMissingCommandOrFlagIsNamed) {
  cli::Command root("hv-cli", "");
  cli::Command& emails = root.add(std::make_unique<cli::Command>("emails", ""));
  emails.add(std::make_unique<cli::Command>("show <id>", ""));
  EXPECT_THAT(
      addServiceCompletion(root, std::chrono::milliseconds(100)),
      IsSupersetOf({"settings remove", "emails show --acc_name", "so limit set", "so stats"}));
}

}  // namespace
}  // namespace hv::cmd
