// Fetching the details of listed emails for emails find, each answer paired with its request.
#include "cmd/find_details.hpp"

#include <tuple>
#include <utility>

#include "cmd/answer.hpp"
#include "cmd/id_text.hpp"
#include "json/fields.hpp"
#include "json/read.hpp"
#include "net/pipeline.hpp"
#include "net/url.hpp"
#include "util/out_of_memory.hpp"

namespace hv::cmd::find {

// Lists the only members read from an answer. It stands outside the unnamed namespace, in Detail's
// own, where argument-dependent lookup through json::Type<Detail> finds it.
constexpr auto jsonFields(json::Type<Detail>) {
  return std::tuple{
      json::field("email_id", &Detail::EmailID), json::field("account_name", &Detail::AccountName),
      json::field("sender", &Detail::Sender), json::field("received_date", &Detail::ReceivedDate)};
}

namespace {

// Only queues the request: fetchDetails reads the answer later, and nothing but the order of
// sending links the two.
Result<> sendDetailRequest(net::Pipeline& pipeline, const DetailFetch& fetch,
                           const entity::EmailItems& email) {
  auto url = net::buildUrl({"/accounts/", net::Segment{email.AccountName.view()}, "/emails/",
                            net::Segment{email.EmailID.view()}});
  if (!url) return failWrap("emails find request build: ", url.error());
  auto queued = pipeline.send(makeRequest("GET", std::move(*url), fetch.context));
  if (!queued) return failWrap("emails find request send: ", queued.error());
  return {};
}

// When feed() reports true the value is complete and the reader is done; otherwise finish()
// decides whether the body ended too early. The whole read runs inside orOutOfMemory, so its
// failures come back as a Result like the others.
Result<Detail> readDetail(const std::string& body) {
  Detail detail;
  auto read = orOutOfMemory([&] {
    json::FirstValueReader reader(detail);
    auto fed = reader.feed(body);
    if (!fed) return Result<>(std::unexpected(fed.error()));
    return *fed ? Result<>() : reader.finish();
  });
  if (!read) return failWrap("emails find response body decode: ", read.error());
  return detail;
}

// Answers are paired with requests by their order: one the service sent out of turn must not
// move an act onto another email.
Result<> checkPaired(const entity::EmailItems& email, const Detail& detail) {
  // Both must agree: the right id under another account is still another email.
  if (detail.EmailID == email.EmailID.view() && detail.AccountName == email.AccountName.view()) {
    return {};
  }
  std::string text = "emails find: the answer for email ";
  appendQuoted(text, email.EmailID);
  text += " of account ";
  appendQuoted(text, email.AccountName);
  text += " is for email ";
  appendQuoted(text, detail.EmailID);
  text += " of account ";
  appendQuoted(text, detail.AccountName);
  return fail(text + "; nothing after it is taken");
}

}  // namespace

// Keeps a sliding window of requests, so that sending never waits for all earlier answers. Any
// error returned here abandons the answers still on their way.
Result<> fetchDetails(const DetailFetch& fetch, std::span<const entity::EmailItems* const> emails) {
  net::Pipeline pipeline(fetch.client);
  std::size_t sent = 0;
  for (std::size_t answered = 0; answered < emails.size(); ++answered) {
    // `sent - answered` is the number of requests waiting. With 40 emails the first pass sends 32;
    // after that each answer makes room for one more, until all 40 are sent.
    for (; sent < emails.size() && sent - answered < kInFlight; ++sent) {
      if (auto queued = sendDetailRequest(pipeline, fetch, *emails[sent]); !queued) return queued;
    }
    const auto& email = *emails[answered];
    auto answer = pipeline.next();
    if (!answer) return failWrap("emails find request send: ", answer.error());
    // Still counts as the answer to this email, so the pairing of the later ones does not shift.
    if (answer->code == 404) {
      fetch.gone(email);
      continue;
    }
    if (answer->code != 200) {
      return fail("emails find request send: something went wrong: " + answer->status);
    }
    auto detail = readDetail(answer->body);
    if (!detail) return std::unexpected(detail.error());
    // Has to precede `take`, which filters, prints or gathers by this detail.
    if (auto paired = checkPaired(email, *detail); !paired) return paired;
    if (auto taken = fetch.take(email, *detail); !taken) return taken;
  }
  return {};
}

}  // namespace hv::cmd::find
