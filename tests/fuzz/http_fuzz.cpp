// The HTTP client receiving arbitrary bytes as the service's answer, from a small server on a
// temporary Unix socket. The first input byte picks how the rest is served:
//
//   0x01  framed: a sound status line and framing are put around the rest, which becomes the body
//   0x02  framed: the headers claim gzip
//   0x04  framed with gzip: the body really is gzip-compressed here
//   0x08  framed: chunked (one chunk), else Content-Length
//   0x10  framed, not chunked: no length, the body ends when the connection closes
//   0x20  the server keeps the connection open after answering (a stall; the limit is short)
//   0x40  the request is bound to a context whose deadline passes at once
//   0x80  the request is a PUT with a body, not a GET
//
// Without 0x01 the rest is the whole answer, status line included. Beyond "no crash, no hang", a
// soundly framed answer must be read back exactly.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fail_check.hpp"
#include "listening_socket.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"

namespace {

using hv::fuzz::failCheck;

using namespace std::chrono_literals;

enum Mode : std::uint8_t {
  kFramed = 0x01,
  kClaimGzip = 0x02,
  kCompress = 0x04,
  kChunked = 0x08,
  kUntilClose = 0x10,
  kStall = 0x20,
  kDeadline = 0x40,
  kPut = 0x80,
};

std::string gzipped(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    failCheck("deflateInit2", "");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) failCheck("deflate", "");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

std::string framedAnswer(std::uint8_t mode, std::string_view rest) {
  std::string body((mode & kClaimGzip) && (mode & kCompress) ? gzipped(rest) : std::string(rest));
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  if (mode & kClaimGzip) answer += "Content-Encoding: gzip\r\n";
  if (mode & kChunked) {
    answer += "Transfer-Encoding: chunked\r\n\r\n";
    if (!body.empty()) answer += hex(body.size()) + "\r\n" + body + "\r\n";
    answer += "0\r\n\r\n";
  } else if (mode & kUntilClose) {
    answer += "\r\n" + body;
  } else {
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  return answer;
}

// Answers every request head that arrives, on any connection, with the same bytes, until told to
// stop. Runs on a thread of its own for one input.
class FeedServer {
 public:
  const std::string& path() const { return socket_.path(); }

  void serve(std::string_view answer, bool stall, const std::atomic<bool>& stop) {
    std::vector<Peer> peers;
    while (!stop.load()) {
      std::vector<pollfd> fds{{socket_.fd(), POLLIN, 0}};
      for (const Peer& p : peers) {
        fds.push_back({p.fd, static_cast<short>(POLLIN | (p.out.empty() ? 0 : POLLOUT)), 0});
      }
      if (::poll(fds.data(), fds.size(), 1) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) peers.push_back({fd});
      }
      for (std::size_t i = 0; i < peers.size(); ++i) {
        Peer& p = peers[i];
        const short events = fds.size() > i + 1 ? fds[i + 1].revents : 0;
        if (events & (POLLIN | POLLHUP | POLLERR)) {
          char buffer[16 * 1024];
          ssize_t got = ::recv(p.fd, buffer, sizeof buffer, 0);
          if (got <= 0) {
            p.done = true;
          } else {
            p.in.append(buffer, static_cast<std::size_t>(got));
          }
          // Every complete request head gets the answer; bodies are not looked at.
          for (std::size_t end; (end = p.in.find("\r\n\r\n", p.scanned)) != std::string::npos;) {
            p.scanned = end + 4;
            if (!p.halfClosed) p.out.append(answer);
          }
        }
        if (!p.out.empty() && !p.done) {
          ssize_t sent = ::send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL);
          if (sent > 0) p.out.erase(0, static_cast<std::size_t>(sent));
          if (sent < 0 && errno != EAGAIN) p.done = true;
        }
        if (p.out.empty() && p.scanned > 0 && !stall && !p.halfClosed) {
          ::shutdown(p.fd, SHUT_WR);
          p.halfClosed = true;
        }
      }
      std::erase_if(peers, [](const Peer& p) {
        if (p.done) ::close(p.fd);
        return p.done;
      });
    }
    for (const Peer& p : peers) ::close(p.fd);
  }

 private:
  struct Peer {
    int fd;
    std::string in;
    std::size_t scanned = 0;
    std::string out;
    bool halfClosed = false;
    bool done = false;
  };

  hv::fuzz::ListeningSocket socket_{"hv-fuzz-http"};
};

FeedServer& server() {
  static FeedServer instance;
  return instance;
}

struct Outcome {
  bool sent = false;
  bool read = false;
  std::string body;
};

Outcome exchange(hv::net::HttpClient& client, std::uint8_t mode) {
  hv::net::Request request;
  request.method = (mode & kPut) ? "PUT" : "GET";
  request.url = "http://localhost/quarantine/api/v1/accounts/root/emails";
  if (mode & kPut) request.body = R"({"ids":["a"],"operation":"release"})";
  if (mode & kDeadline) {
    request.context = std::make_shared<hv::net::RunContext>(hv::net::RunContext{
        nullptr, hv::net::RunContext::Clock::now() + std::chrono::milliseconds(1), {}});
  }
  Outcome outcome;
  auto response = client.send(std::move(request));
  if (!response) return outcome;
  outcome.sent = true;
  // Any three digits are a status code; the commands judge which ones they accept.
  const int code = (*response)->statusCode();
  const std::string& status = (*response)->status();
  if (code < 0 || code > 999 || status.size() < 3 || std::stoi(status.substr(0, 3)) != code) {
    failCheck("status code differs from the status line", status);
  }
  for (const auto& h : (*response)->headers()) (void)(*response)->header(h.name);
  auto body = (*response)->readAll();
  if (body) {
    outcome.read = true;
    outcome.body = std::move(*body);
  }
  (*response)->close();
  (*response)->close();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string answer = (mode & kFramed) ? framedAnswer(mode, rest) : std::string(rest);
  const bool stall = (mode & kStall) != 0;

  std::atomic<bool> stop{false};
  std::thread serving([&] { server().serve(answer, stall, stop); });
  {
    hv::net::HttpClient client(server().path(), stall ? 20ms : 2000ms);
    Outcome first = exchange(client, mode);
    // A sound answer, unhurried and unstopped, must come back exactly.
    const bool sound = (mode & kFramed) && !stall && !(mode & kDeadline) &&
                       (!(mode & kClaimGzip) || (mode & kCompress));
    if (sound && (!first.read || first.body != rest)) {
      failCheck("a soundly framed answer was not read back exactly", first.body);
    }
    exchange(client, mode);
  }
  stop = true;
  serving.join();
  return 0;
}
