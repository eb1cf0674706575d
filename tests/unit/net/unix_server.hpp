// A small HTTP server on a Unix socket for the client's tests: each accepted connection is handed
// to a script that reads requests and writes whatever bytes the test wants, well-formed or not.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/http_request.hpp"
#include "support/temp_files.hpp"

namespace hv::net::test {

class UnixServer;

// One accepted connection, seen from the server's script.
class Peer {
 public:
  Peer(UnixServer& server, int fd, int index) : server_(server), fd_(fd), index_(index) {}

  // The next request, exactly as received, recorded by the server; nullopt when the client closed
  // the connection, sent what cannot be a request, or the server is stopping.
  std::optional<std::string> readRequest();
  // False once the client is gone and the rest cannot be sent.
  bool send(std::string_view bytes);
  // Ends the server's side of the stream; the client's requests can still arrive.
  void shutdownWrite();
  // Returns when the client closes the connection or the server stops.
  void waitForClose();
  // Sleeps, but no longer than until the server stops.
  void pause(int milliseconds);
  int index() const { return index_; }

 private:
  bool waitReadable(int timeoutMs);

  UnixServer& server_;
  int fd_;
  int index_;
  hv::test::RequestReader reader_;
};

class UnixServer {
 public:
  using Script = std::function<void(Peer&)>;

  // Listens on a fresh socket in a fresh directory and serves connections one after another. A
  // server that is not `accepting` never accepts and has the shortest listen queue, so tests can
  // fill it.
  explicit UnixServer(Script script, bool accepting = true);
  ~UnixServer();
  UnixServer(const UnixServer&) = delete;
  UnixServer& operator=(const UnixServer&) = delete;

  const std::string& path() const { return path_; }
  std::vector<std::string> requests() const;
  int connections() const;

 private:
  friend class Peer;
  void run();
  void record(std::string request);

  Script script_;
  hv::test::TempDir dir_;
  std::string path_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  std::thread thread_;
};

// Answers with a status line, the given extra header lines and a Content-Length body.
std::string answer(std::string_view statusLine, std::string_view body,
                   std::string_view headerLines = "");

}  // namespace hv::net::test
