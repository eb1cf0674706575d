// The Response of an answer whose head is read: it reads the body, decoded, within its bounds.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "net/detail/answer_head.hpp"
#include "net/detail/decoding.hpp"

namespace hv::net::detail {

// Where a connection goes once its answer is read to its end and it may serve again.
struct Reuse {
  std::unique_ptr<Connection>* slot;
  // Bytes already read past the answer are the next answers' (requests sent ahead), not unasked.
  bool answersFollow = false;
};

// The Response over `connection`, reading the body announced by `head`, decoded when `encoding`
// is set; `headers` are the fields callers see. `requestCut`: the server closed, or answered,
// before taking the whole request.
std::unique_ptr<Response> makeResponse(std::shared_ptr<Engine> engine,
                                       std::unique_ptr<Connection> connection, Head head,
                                       Bounds bounds, const AnswerLimits& limits,
                                       std::vector<Header> headers,
                                       std::optional<Encoding> encoding, bool requestCut,
                                       Reuse reuse);

}  // namespace hv::net::detail
