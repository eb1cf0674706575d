// Activity Monitor request URLs: an operation path resolved below the base URL (RFC 3986).
#include "activity_monitor/url.hpp"

#include <boost/url/parse.hpp>

namespace hv::activity_monitor {
namespace {

// Drops the last segment of `out` and the "/" in front of it.
void dropLastSegment(std::string& out) {
  auto slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::string removeDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      dropLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Move the first segment, with its leading "/" if any, up to the next "/".
      auto next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

Result<std::string> operationUrl(std::string_view server, std::string_view operationPath,
                                 std::string_view query) {
  auto base = boost::urls::parse_uri_reference(server);
  if (!base) {
    return fail("parse \"" + std::string(server) + "\": " + base.error().message());
  }

  // Merge (RFC 3986 section 5.2.3): the reference replaces the base's last segment.
  std::string merged;
  std::string_view basePath = base->encoded_path();
  if (base->has_authority() && basePath.empty()) {
#if defined(__GNUC__) && !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    // g++ 12 reports an overlap in the inlined copy of the one byte into the empty string, a
    // known false positive of its -Wrestrict in optimised builds.
    merged = "/";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  } else {
    auto slash = basePath.rfind('/');
    if (slash != std::string_view::npos) merged = basePath.substr(0, slash + 1);
  }
  merged.append(".").append(operationPath);

  std::string url;
  if (base->has_scheme()) url.append(base->scheme()).append(":");
  if (base->has_authority()) url.append("//").append(base->encoded_authority());
  url += removeDotSegments(merged);
  if (!query.empty()) url.append("?").append(query);
  return url;
}

}  // namespace hv::activity_monitor
