// A bare Unix-socket client for checking the scripted server byte by byte.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace hv::test {

class RawClient {
 public:
  explicit RawClient(const std::string& socketPath);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(std::string_view bytes);
  // Reads until the server closes or nothing arrives for `idle`.
  std::string readUntilQuiet(std::chrono::milliseconds idle);
  // Reads until `count` bytes have arrived or the server closed.
  std::string readExactly(std::size_t count);
  bool closedByServer() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace hv::test
