// The details emails find fetches for the emails a listing left: asked for over one pipelined
// connection, each answer checked against the email it was asked for before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cmd/common.hpp"
#include "entity/emails.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::cmd::find {

// What a detail adds to a summary; the rest of the detail (header fields, body) is not kept.
// Its id and account pair it with the email it was asked for.
struct Detail {
  std::string EmailID;
  std::string AccountName;
  std::string Sender;
  std::uint64_t ReceivedDate = 0;
};

// How many detail requests wait for their answers at once (bench/README.md).
constexpr std::size_t kInFlight = 32;

struct DetailFetch {
  const net::HttpClient& client;
  ContextPtr context;  // null: the client's exchange limit alone bounds each wait
  // An email the service no longer holds (its answer is 404).
  std::function<void(const entity::EmailItems&)> gone;
  // Each email with its own detail, in the order given; an error ends the fetch.
  std::function<Result<>(const entity::EmailItems&, const Detail&)> take;
};

// Asks for the detail of each email, kInFlight at a time over one connection. An answer that
// names another email or account, a status other than 200 or 404, or a body that is not a detail
// ends the fetch with an error, and no answer after it is taken.
Result<> fetchDetails(const DetailFetch& fetch, std::span<const entity::EmailItems* const> emails);

}  // namespace hv::cmd::find
