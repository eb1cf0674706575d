// Scripted answers of the test server: what goes back for one request, byte by byte, with pauses
// and early closes, so a test can reproduce any answer a sound or a broken service might give.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_request.hpp"

namespace hv::test {

using Ms = std::chrono::milliseconds;

// One action on the connection; a reply is played as a list of these.
struct Step {
  enum class Kind { Write, Pause, Close };
  Kind kind;
  std::string bytes;  // Write
  Ms pause{0};        // Pause

  bool operator==(const Step&) const = default;
};

// Built by a named constructor and refined by chained calls, e.g.
//   Reply::json(200, R"({"Items":[]})").gzip().chunked(3).delayBody(Ms(50))
// Unless told otherwise the body goes with Content-Length and the connection stays open for the
// next request.
class Reply {
 public:
  // "HTTP/1.1 <code> <reason>"; the one-argument form uses the usual reason phrase.
  static Reply status(int code);
  static Reply status(int code, std::string_view reason);
  // Any status line, verbatim (without its CRLF): "HTTP/1.1 200 Whatever It Says", "HTP/1.1 2xx".
  static Reply statusLine(std::string line);
  // Status with the usual reason phrase, Content-Type: application/json and the body.
  static Reply json(int code, std::string body);
  // Bytes written exactly as given; nothing is added. The connection stays open afterwards unless
  // closeAfter() is called.
  static Reply raw(std::string bytes);
  // Reads the request and closes the connection without a byte of answer.
  static Reply closeWithoutAnswer();
  // Headers never come: nothing is written for `wait` (cut short when the server stops), then the
  // connection is closed.
  static Reply silence(Ms wait);

  Reply& header(std::string name, std::string value);
  Reply& body(std::string body);
  // Body compressed with gzip on the wire, with Content-Encoding: gzip.
  Reply& gzip();
  // Transfer-Encoding: chunked, the (compressed) body split into `pieces` nearly equal chunks.
  Reply& chunked(std::size_t pieces = 1);
  // Replaces the size line of the first chunk ("zz", "-1", "fffffffffffffffffff", "ff" for a
  // chunk that claims more than it holds).
  Reply& firstChunkSizeLine(std::string line);
  // Announces this Content-Length instead of the body's real size.
  Reply& contentLength(std::string value);
  // No Content-Length and no chunking: the body ends when the connection closes.
  Reply& untilClose();
  // Pause before the status line.
  Reply& delayHeaders(Ms wait);
  // Pause in the middle of the body: between chunks, or after the first half.
  Reply& delayBody(Ms wait);
  // The body never ends in time: headers and the first part are sent, then nothing for `wait`,
  // then the connection is closed.
  Reply& stallBody(Ms wait);
  Reply& closeAfterHeaders();
  // Headers announce the whole body, only the first part is sent, then the connection is closed.
  Reply& closeMidBody();
  // Sends "Connection: close" and closes after the reply.
  Reply& connectionClose();
  // Closes after the reply without saying so.
  Reply& closeAfter();
  // Filler header fields making the header section at least `bytes` long.
  Reply& hugeHeaders(std::size_t bytes);
  // After the reply, a pause and then `bytes` nobody asked for (a second answer, say).
  Reply& thenUnasked(Ms wait, std::string bytes);
  // Played as soon as the request's head has arrived, its body left unread; nothing more is read
  // from the connection, which stays open until the client closes it or the server stops.
  Reply& beforeBody();
  bool playsBeforeBody() const { return beforeBody_; }

  // What the server plays for this reply.
  std::vector<Step> steps() const;

 private:
  enum class Cut { None, BeforeAnswer, AfterHeaders, MidBody };

  std::optional<std::string> raw_;
  std::string statusLine_;
  std::vector<Header> headers_;
  std::string body_;
  bool gzip_ = false;
  std::size_t chunks_ = 0;  // 0: not chunked
  std::optional<std::string> firstChunkSizeLine_;
  std::optional<std::string> contentLength_;
  bool untilClose_ = false;
  Ms delayHeaders_{0};
  Ms delayBody_{0};
  std::optional<Ms> stallBody_;
  Cut cut_ = Cut::None;
  bool connectionClose_ = false;
  bool closeAfter_ = false;
  std::size_t hugeHeaders_ = 0;
  std::optional<std::pair<Ms, std::string>> unasked_;
  bool beforeBody_ = false;
};

// The usual reason phrase ("Not Found"), "" for codes without one.
std::string_view reasonPhrase(int code);
std::string gzipCompress(std::string_view data);
std::string gzipDecompress(std::string_view data);  // throws std::runtime_error on bad input

}  // namespace hv::test
