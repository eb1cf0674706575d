// The Response of an answer whose head is read: it reads the body, decoded, within its bounds.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "net/detail/answer_head.hpp"
#include "net/detail/decoding.hpp"

namespace hv::net::detail {

// The Response over `connection`, reading the body announced by `head`, decoded when `encoding`
// is set; `headers` are the fields callers see. `requestCut`: the server closed, or answered,
// before taking the whole request.
std::unique_ptr<Response> makeResponse(std::shared_ptr<Engine> engine,
                                       std::unique_ptr<Connection> connection, Head head,
                                       Bounds bounds, const AnswerLimits& limits,
                                       std::vector<Header> headers,
                                       std::optional<Encoding> encoding, bool requestCut);

}  // namespace hv::net::detail
