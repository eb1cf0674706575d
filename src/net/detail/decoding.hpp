// Transparent decoding of compressed answer bodies (Content-Encoding gzip or deflate), fed piece by
// piece as the body arrives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::net::detail {

enum class Encoding { gzip, deflate };

// The encoding named by a Content-Encoding value, if it is one this client decodes.
std::optional<Encoding> decodableEncoding(std::string_view contentEncoding);

class Decoder {
 public:
  explicit Decoder(Encoding encoding);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Hands what `input` decodes to to `sink`, stopping as soon as the sink wants nothing more.
  // Errors read "gzip: invalid header" and the like.
  Result<BodyWant> feed(std::string_view input, const BodySink& sink);
  // The body has ended: fails with "unexpected EOF" when the compressed data stopped midway.
  Result<void> finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hv::net::detail
