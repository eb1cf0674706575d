/*
 * Builds the answers a scripted server plays back. The named constructors and chained setters
 * merely record what is wanted; steps() later turns that record into a flat list of writes, pauses
 * and closes, so most setters can be called in whatever order suits the test. Body bytes pass
 * through optional compression, then splitting, then chunk framing. The gzip helpers at the end
 * wrap zlib and throw when a stream does not complete.
 */
#include "support/reply.hpp"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace hv::test {
namespace {

// Each piece takes the rounded-up share of what is left: 10 bytes in 3 pieces give 4, 3 and 3.
// With fewer bytes than pieces the last ones are empty, so "ab" in 3 gives "a", "b" and "".
std::vector<std::string> splitEvenly(const std::string& text, std::size_t pieces) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    // Front-loaded, so a two-way split of a short body still sends something first.
    const std::size_t left = pieces - i;
    const std::size_t size = (text.size() - at + left - 1) / left;
    out.push_back(text.substr(at, size));
    at += size;
  }
  return out;
}

// Lower case without a prefix, as a chunk size line wants it: 26 becomes "1a".
std::string hex(std::size_t value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%zx", value);
  return text;
}

}  // namespace

std::string_view reasonPhrase(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

Reply Reply::status(int code) {
  return status(code, reasonPhrase(code));
}

// An empty reason still leaves the space after the code, so status(299) gives "HTTP/1.1 299 ".
Reply Reply::status(int code, std::string_view reason) {
  return statusLine("HTTP/1.1 " + std::to_string(code) + " " + std::string(reason));
}

Reply Reply::statusLine(std::string line) {
  Reply reply;
  reply.statusLine_ = std::move(line);
  return reply;
}

Reply Reply::json(int code, std::string body) {
  Reply reply = status(code);
  reply.header("Content-Type", "application/json").body(std::move(body));
  return reply;
}

Reply Reply::raw(std::string bytes) {
  Reply reply;
  reply.raw_ = std::move(bytes);
  return reply;
}

Reply Reply::closeWithoutAnswer() {
  Reply reply;
  reply.cut_ = Cut::BeforeAnswer;
  return reply;
}

Reply Reply::silence(Ms wait) {
  // The wait takes effect because steps() emits the header delay before it looks at the cut.
  Reply reply = closeWithoutAnswer();
  reply.delayHeaders_ = wait;
  return reply;
}

Reply& Reply::header(std::string name, std::string value) {
  // Appended without looking for the same name, so repeated fields go out in call order, ahead of
  // those steps() adds itself.
  headers_.push_back({std::move(name), std::move(value)});
  return *this;
}

Reply& Reply::body(std::string body) {
  body_ = std::move(body);
  return *this;
}

Reply& Reply::gzip() {
  gzip_ = true;
  return *this;
}

Reply& Reply::chunked(std::size_t pieces) {
  // Zero would mean "not chunked" in chunks_, so it is raised to one chunk.
  chunks_ = pieces == 0 ? 1 : pieces;
  return *this;
}

Reply& Reply::firstChunkSizeLine(std::string line) {
  // A size line needs chunking, but a piece count chosen earlier is kept; a later chunked() keeps
  // the line.
  if (chunks_ == 0) chunks_ = 1;
  firstChunkSizeLine_ = std::move(line);
  return *this;
}

Reply& Reply::contentLength(std::string value) {
  contentLength_ = std::move(value);
  return *this;
}

Reply& Reply::untilClose() {
  untilClose_ = true;
  return *this;
}

Reply& Reply::delayHeaders(Ms wait) {
  delayHeaders_ = wait;
  return *this;
}

Reply& Reply::delayBody(Ms wait) {
  delayBody_ = wait;
  return *this;
}

Reply& Reply::stallBody(Ms wait) {
  stallBody_ = wait;
  return *this;
}

Reply& Reply::closeAfterHeaders() {
  cut_ = Cut::AfterHeaders;
  return *this;
}

Reply& Reply::closeMidBody() {
  // Shares cut_ with closeAfterHeaders() and closeWithoutAnswer(), so the last of them called
  // wins.
  cut_ = Cut::MidBody;
  return *this;
}

Reply& Reply::connectionClose() {
  connectionClose_ = true;
  return *this;
}

Reply& Reply::closeAfter() {
  closeAfter_ = true;
  return *this;
}

Reply& Reply::hugeHeaders(std::size_t bytes) {
  hugeHeaders_ = bytes;
  return *this;
}

Reply& Reply::thenUnasked(Ms wait, std::string bytes) {
  unasked_ = {wait, std::move(bytes)};
  return *this;
}

Reply& Reply::beforeBody() {
  beforeBody_ = true;
  return *this;
}

// Leaves the reply unchanged, so one reply can be played for many requests. Each early return
// below drops everything after it, including unasked bytes and the final chunk.
std::vector<Step> Reply::steps() const {
  std::vector<Step> steps;
  const auto write = [&](std::string bytes) {
    steps.push_back({Step::Kind::Write, std::move(bytes), Ms(0)});
  };
  const auto pause = [&](Ms wait) {
    if (wait.count() > 0) steps.push_back({Step::Kind::Pause, {}, wait});
  };
  const auto close = [&] { steps.push_back({Step::Kind::Close, {}, Ms(0)}); };

  pause(delayHeaders_);
  if (cut_ == Cut::BeforeAnswer) {
    close();
    return steps;
  }
  const auto unasked = [&] {
    if (!unasked_) return;
    pause(unasked_->first);
    write(unasked_->second);
  };
  // For raw bytes only the header delay, the unasked bytes and the two closing flags count; status
  // line, headers, body and stalls are ignored.
  if (raw_) {
    write(*raw_);
    unasked();
    if (closeAfter_ || connectionClose_) close();
    return steps;
  }

  // Compressed before measuring and splitting, so Content-Length and chunk sizes count the bytes
  // on the wire.
  const std::string body = gzip_ ? gzipCompress(body_) : body_;
  std::string head = statusLine_ + "\r\n";
  for (const auto& h : headers_) head += h.name + ": " + h.value + "\r\n";
  if (gzip_) head += "Content-Encoding: gzip\r\n";
  if (chunks_ > 0) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!untilClose_) {
    // An announced length matters only here; with chunking or untilClose() it is not sent.
    head += "Content-Length: " + contentLength_.value_or(std::to_string(body.size())) + "\r\n";
  }
  if (connectionClose_) head += "Connection: close\r\n";
  // Whole fields are added until the size is reached, so the result overshoots: from a 60-byte
  // head, a request for 20000 adds three fields of 8014 bytes and ends at 24102, before the blank
  // line.
  for (std::size_t filler = 0; head.size() < hugeHeaders_; ++filler) {
    head += "X-Filler-" + std::to_string(filler) + ": " + std::string(8000, 'f') + "\r\n";
  }
  head += "\r\n";
  write(std::move(head));
  if (cut_ == Cut::AfterHeaders) {
    close();
    return steps;
  }

  // Cutting or stalling needs a part that is sent and a part that is not.
  const bool holdBack = cut_ == Cut::MidBody || stallBody_.has_value();
  std::size_t pieces = chunks_ > 0 ? chunks_ : 1;
  // One piece leaves nothing to hold back and no gap to pause in. With two, a stalled "hello"
  // sends "hel" and keeps "lo".
  if ((holdBack || delayBody_.count() > 0) && pieces < 2) pieces = 2;
  const auto parts = splitEvenly(body, pieces);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part is the one withheld: 10 bytes in three chunks send 4 and 3, then stop.
    if (holdBack && i + 1 == parts.size()) break;
    if (i > 0) pause(delayBody_);
    if (chunks_ == 0) {
      write(parts[i]);
    } else if (i == 0 && firstChunkSizeLine_) {
      write(*firstChunkSizeLine_ + "\r\n" + parts[i] + "\r\n");
    } else if (!parts[i].empty()) {  // an empty chunk would end the body
      write(hex(parts[i].size()) + "\r\n" + parts[i] + "\r\n");
    }
  }
  // Tested before the mid-body cut, so with both set the connection still stalls before closing.
  if (stallBody_) {
    pause(*stallBody_);
    close();
    return steps;
  }
  if (cut_ == Cut::MidBody) {
    close();
    return steps;
  }
  // The zero-size chunk tells the client the body is complete; stalled and cut replies have
  // returned before it.
  if (chunks_ > 0) write("0\r\n\r\n");
  unasked();
  // With untilClose() the close is the only end of the body the client can see.
  if (connectionClose_ || closeAfter_ || untilClose_) close();
  return steps;
}

std::string gzipCompress(std::string_view data) {
  z_stream stream{};
  // Window bits 15 are the largest window; adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst-case size for this stream, so a single deflate call with Z_FINISH
  // has room to complete.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes produced; the count is read before deflateEnd
  // releases the stream.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string gzipDecompress(std::string_view data) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int rc = Z_OK;
  // Each round empties at most 16384 bytes into the result, so the output size need not be known.
  // Input that stops early makes no more progress, which ends the loop without Z_STREAM_END and so
  // throws below.
  while (rc == Z_OK) {
    char buffer[16384];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
    if (rc == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("not a complete gzip stream");
  return out;
}

}  // namespace hv::test
