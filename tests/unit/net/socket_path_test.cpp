/*
 * Runs the socket check against real files in a temporary directory, and the environment lookup
 * against the process's own environment, which is why that test clears the variable again at its
 * end. A path is refused for not existing and for nothing else: neither its type nor another stat
 * failure counts.
 */
#include "net/socket_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "unix_server.hpp"

namespace hv::net {
namespace {

TEST(CheckSocketPath, FailsOnlyWhenThePathDoesNotExist) {
  hv::test::TempDir dir;
  auto missing = (dir / "missing.sock").string();
  auto result = checkSocketPath(missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "stat " + missing + ": no such file or directory");

  // A link whose target is missing is refused like a missing file, so links are followed; the
  // error names the link, not the target.
  auto dangling = (dir / "dangling").string();
  ASSERT_EQ(::symlink(missing.c_str(), dangling.c_str()), 0);
  result = checkSocketPath(dangling);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "stat " + dangling + ": no such file or directory");

  // stat fails on an empty path with ENOENT, so it too counts as not existing.
  EXPECT_FALSE(checkSocketPath(""));
}

TEST(CheckSocketPath, AcceptsEverythingElse) {
  hv::test::TempDir dir;
  auto file = (dir / "file").string();
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(checkSocketPath(file));
  EXPECT_TRUE(checkSocketPath((dir / "").string()));  // a directory: the type is not looked at
  // A path through a regular file fails with "not a directory", not "does not exist".
  EXPECT_TRUE(checkSocketPath(file + "/below"));

  test::UnixServer server([](test::Peer&) {});
  EXPECT_TRUE(checkSocketPath(server.path()));
}

TEST(SocketPathFromEnv, TakesOnlyANonEmptyValue) {
  ::unsetenv("HV_CLI_QUARANTINE_SOCKET_ADDR");
  EXPECT_FALSE(socketPathFromEnv());
  ::setenv("HV_CLI_QUARANTINE_SOCKET_ADDR", "", 1);
  EXPECT_FALSE(socketPathFromEnv());
  ::setenv("HV_CLI_QUARANTINE_SOCKET_ADDR", "/run/q.sock", 1);
  EXPECT_EQ(socketPathFromEnv(), "/run/q.sock");
  ::unsetenv("HV_CLI_QUARANTINE_SOCKET_ADDR");
}

}  // namespace
}  // namespace hv::net
