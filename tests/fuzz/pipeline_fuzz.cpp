// The detail fetching of emails find against a hostile stream of answers: a batch of detail
// requests goes through the real net::Pipeline to a server on a temporary Unix socket, which writes
// the input as its answers, cut into connections at points the input picks. The header is three
// bytes:
//
//   byte 0, bits 0-3  how many emails are asked for, 1 to 16
//   byte 0, bit 4     framed: the rest is split at NUL bytes into bodies, each sent as a 200
//                     answer with Content-Length (a body that is "!" is a 404 answer instead)
//   byte 0, bit 5     the server keeps a connection open after its part (a stall)
//   bytes 1-2         where the stream is cut: the first connection gets that many bytes and is
//                     closed, the next gets the rest; 0 is no cut
//
// It fails when an email is handed on with the detail of another email or account, out of order
// or twice, or when the memory held passes what the answer limits allow.
#include <poll.h>
#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd/find_details.hpp"
#include "entity/emails.hpp"
#include "fail_check.hpp"
#include "listening_socket.hpp"
#include "net/http_client.hpp"

namespace {

using hv::fuzz::failCheck;
using namespace std::chrono_literals;

constexpr hv::net::AnswerLimits kLimits{.head = 4 * 1024, .wholeBody = 16 * 1024};
// What a fetch may hold beyond its start: the requests in flight, one answer with one read ahead
// of it, and the allocator's and the reader's own slack.
constexpr std::size_t kMemoryBound = 4 * (kLimits.head + kLimits.wholeBody) + 1024 * 1024;

std::string framed(std::string_view rest) {
  std::string stream;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = std::min(rest.find('\0', start), rest.size());
    const std::string_view body = rest.substr(start, end - start);
    if (body == "!") {
      stream += "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    } else {
      stream += "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n";
      stream += body;
    }
    start = end + 1;
  }
  return stream;
}

// Serves the parts of the stream one connection after another: a connection gets its part once a
// request head has arrived on it, then is closed (or held open, for a stall). Connections after
// the last part are closed at once. Meanwhile it records the peak of the memory allocated.
class FeedServer {
 public:
  const std::string& path() const { return socket_.path(); }

  std::size_t serve(const std::vector<std::string_view>& parts, bool stall,
                    const std::atomic<bool>& stop) {
    std::size_t peak = __sanitizer_get_current_allocated_bytes();
    std::size_t next = 0;
    Peer peer;
    while (!stop.load()) {
      peak = std::max(peak, __sanitizer_get_current_allocated_bytes());
      pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {peer.fd, POLLIN, 0}};
      if (peer.fd >= 0 && !peer.out.empty()) fds[1].events |= POLLOUT;
      if (::poll(fds, peer.fd >= 0 ? 2 : 1, 1) <= 0) continue;
      if (peer.fd < 0 && (fds[0].revents & POLLIN)) {
        peer = Peer{::accept4(socket_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)};
        if (peer.fd >= 0 && next >= parts.size()) peer.finish();
        continue;
      }
      if (peer.fd < 0) continue;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[16 * 1024];
        const ssize_t got = ::recv(peer.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          peer.finish();
          continue;
        }
        // Only whether a head arrived matters; the rest is not kept.
        peer.tail.append(buffer, static_cast<std::size_t>(got));
        if (!peer.answered && peer.tail.find("\r\n\r\n") != std::string::npos) {
          peer.answered = true;
          peer.out = parts[next++];
        }
        if (peer.tail.size() > 3) peer.tail.erase(0, peer.tail.size() - 3);
      }
      if (!peer.out.empty()) {
        const ssize_t sent = ::send(peer.fd, peer.out.data(), peer.out.size(), MSG_NOSIGNAL);
        if (sent > 0) peer.out.remove_prefix(static_cast<std::size_t>(sent));
        if (sent < 0 && errno != EAGAIN) peer.finish();
      }
      if (peer.fd >= 0 && peer.answered && peer.out.empty() && !stall) peer.finish();
    }
    peer.finish();
    return peak;
  }

 private:
  struct Peer {
    int fd = -1;
    std::string tail;
    std::string_view out;
    bool answered = false;
    void finish() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  };

  hv::fuzz::ListeningSocket socket_{"hv-fuzz-pipeline"};
};

FeedServer& server() {
  static FeedServer instance;
  return instance;
}

// Ids and accounts that need escaping in a URL, and two emails of the same id in two accounts.
hv::entity::EmailItems email(std::size_t i) {
  hv::entity::EmailItems item;
  static const char* const kAccounts[] = {"acme", "glob ex", "acme"};
  item.AccountName = kAccounts[i % 3];
  item.EmailID = i % 3 == 2 ? "ID" + std::to_string(i - 2) : "ID" + std::to_string(i) + "/x";
  return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t count = (data[0] & 0x0f) + 1;
  const bool isFramed = (data[0] & 0x10) != 0;
  const bool stall = (data[0] & 0x20) != 0;
  const std::size_t cut = std::size_t{data[1]} << 8 | data[2];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string stream = isFramed ? framed(rest) : std::string(rest);
  std::vector<std::string_view> parts{stream};
  if (cut > 0 && cut < stream.size()) {
    parts = {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)};
  }

  std::vector<hv::entity::EmailItems> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(email(i));
  std::vector<const hv::entity::EmailItems*> emails;
  for (const auto& item : items) emails.push_back(&item);

  std::atomic<bool> stop{false};
  std::size_t peak = 0;
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  std::thread serving([&] { peak = server().serve(parts, stall, stop); });
  {
    hv::net::HttpClient client(server().path(), stall ? 20ms : 500ms, kLimits);
    std::size_t handed = 0;  // emails handed on or skipped, in order
    auto next = [&](const hv::entity::EmailItems& e) {
      if (handed >= emails.size() || &e != emails[handed]) {
        failCheck("an email was handed on out of order or twice", e.EmailID.view());
      }
      ++handed;
    };
    (void)hv::cmd::find::fetchDetails(
        {.client = client,
         .context = nullptr,
         .gone = next,
         .take = [&](const hv::entity::EmailItems& e,
                     const hv::cmd::find::Detail& detail) -> hv::Result<> {
           next(e);
           if (detail.EmailID != e.EmailID.view() || detail.AccountName != e.AccountName.view()) {
             failCheck("an answer was taken for an email it does not name",
                       detail.AccountName + " " + detail.EmailID);
           }
           return {};
         }},
        emails);
  }
  stop = true;
  serving.join();
  if (peak > before && peak - before > kMemoryBound) {
    failCheck("the fetch held more than the answer limits allow",
              std::to_string(peak - before) + " bytes");
  }
  return 0;
}
