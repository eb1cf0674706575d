// Shared pieces of the HTTP client tests: compressing bodies and running one whole request.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace hv::net::test {

// zlib's own stream (windowBits 15) or a gzip member (31).
inline std::string compress(std::string_view data, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string gzip(std::string_view data) {
  return compress(data, 16 + MAX_WBITS);
}
inline std::string zlib(std::string_view data) {
  return compress(data, MAX_WBITS);
}

inline Request get(std::string path, std::shared_ptr<const Context> context = nullptr) {
  return Request{"GET", "http://localhost" + path, {}, std::nullopt, std::move(context)};
}

// Sends and reads the whole body; the error text of whichever step failed.
inline Result<std::string> fetch(HttpClient& client, Request request) {
  auto response = client.send(std::move(request));
  if (!response) return std::unexpected(response.error());
  return (*response)->readAll();
}

// Test names from the `name` member of a table row, spaces made underscores.
inline constexpr auto caseName = [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
};

}  // namespace hv::net::test
