// Shared pieces of the HTTP client tests: compressing bodies and running one whole request.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "support/reply.hpp"

namespace hv::net::test {

inline std::string gzip(std::string_view data) {
  return hv::test::gzipCompress(data);
}

// zlib's own format, which is what "Content-Encoding: deflate" carries.
inline std::string zlib(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

inline Request get(std::string path, std::shared_ptr<const RunContext> context = nullptr) {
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
