// Scratch files for tests: a temporary directory removed with its contents at the end, plain file
// writing, and the odd kinds of socket path a client must cope with.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv::test {

// A fresh directory under /tmp (short, so socket paths inside it fit), removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the directory; nothing is created.
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

TempDir makeTempDir();

// These throw std::system_error on failure: a test cannot go on without its files.
void writeFile(const std::filesystem::path& path, std::string_view content);
std::string readFile(const std::filesystem::path& path);

// A Unix socket file that exists but has nobody listening: connecting to it is refused.
std::filesystem::path makeDeadSocket(const std::filesystem::path& path);
// A regular (empty) file where a socket is expected.
std::filesystem::path makeRegularFile(const std::filesystem::path& path);

}  // namespace hv::test
