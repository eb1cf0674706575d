// A minimal HTTP/1.1 server on a Unix socket for benchmarks: answers every request with the same
// status line and body, so what is measured is the client, not the service.
//   fixed_server SOCKET STATUS-LINE [BODY-FILE [CONTENT-TYPE]]
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t contentLength(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

void serve(int fd, const std::string& answer) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    std::size_t end = pending.find("\r\n\r\n");
    while (end == std::string::npos) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      // Only the new bytes can complete the blank line: a request target of megabytes is searched
      // once, not once per read.
      std::size_t from = pending.size() < 3 ? 0 : pending.size() - 3;
      pending.append(buffer, static_cast<std::size_t>(n));
      end = pending.find("\r\n\r\n", from);
    }
    std::size_t need = end + 4 + contentLength(pending.substr(0, end + 2));
    while (pending.size() < need) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    pending.erase(0, need);
    if (!writeAll(fd, answer)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOCKET STATUS-LINE [BODY-FILE [CONTENT-TYPE]]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string body = argc > 3 ? readFile(argv[3]) : std::string();
  const std::string type = argc > 4 ? argv[4] : "application/json";
  const std::string answer = std::string("HTTP/1.1 ") + argv[2] + "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                             body;

  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  ::unlink(argv[1]);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 64) != 0) {
    std::perror("fixed_server");
    return 1;
  }
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    serve(fd, answer);
    ::close(fd);
  }
}
