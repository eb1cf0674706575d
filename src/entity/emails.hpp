// Quarantine records of emails: the summaries of a listing, one email in full with its header
// fields, and the request that acts on a set of emails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.hpp"
#include "json/text.hpp"
#include "util/pages.hpp"

namespace hv::entity {

using StringList = std::optional<std::vector<std::string>>;

struct EmailScriptHeader {
  json::Text Raw;
  json::Text Domain;
  json::Text Path;
};

constexpr auto jsonFields(json::Type<EmailScriptHeader>) {
  using R = EmailScriptHeader;
  return std::tuple{json::field("raw", &R::Raw), json::field("domain", &R::Domain),
                    json::field("path", &R::Path)};
}

struct EmailItems {
  json::Text EmailID;
  std::uint64_t SizeBytes = 0;
  json::Text AccountName;
  json::TextList Recipients;
  json::Text Subject;
  std::optional<EmailScriptHeader> ScriptHeader;
};

constexpr auto jsonFields(json::Type<EmailItems>) {
  using R = EmailItems;
  return std::tuple{
      json::field("email_id", &R::EmailID),         json::field("size_bytes", &R::SizeBytes),
      json::field("account_name", &R::AccountName), json::field("recipients", &R::Recipients),
      json::field("subject", &R::Subject),          json::field("script_header", &R::ScriptHeader)};
}

// The summaries of a listing hold their texts as json::Text and json::TextList, so that a listing
// read with an arena costs no allocation per text (json/text.hpp); the list itself takes large
// blocks from the system (util/pages.hpp).
using EmailList =
    std::vector<std::optional<EmailItems>, util::LargeAllocator<std::optional<EmailItems>>>;

struct Emails {
  std::optional<EmailList> Items;
  std::uint64_t MaxCount = 0;
};

constexpr auto jsonFields(json::Type<Emails>) {
  using R = Emails;
  return std::tuple{json::field("items", &R::Items), json::field("max_count", &R::MaxCount)};
}

// Each field holds all values of that header field, in order of occurrence.
struct EmailHeader {
  StringList AutoSubmitted;
  StringList ContentType;
  StringList ContentTransferEncoding;
  StringList Date;
  StringList From;
  StringList MessageID;
  StringList MIMEVersion;
  StringList Received;
  StringList References;
  StringList Subject;
  StringList To;
  StringList XFailedRecipients;
  StringList XHalvaneFilterAction;
  StringList XHalvaneFilterInfo;
  StringList XHalvaneFilterScore;
  StringList XMimeole;
  StringList XMsmailPriority;
  StringList XPriority;
};

constexpr auto jsonFields(json::Type<EmailHeader>) {
  using R = EmailHeader;
  return std::tuple{json::field("Auto-Submitted", &R::AutoSubmitted),
                    json::field("Content-Type", &R::ContentType),
                    json::field("Content-Transfer-Encoding", &R::ContentTransferEncoding),
                    json::field("Date", &R::Date),
                    json::field("From", &R::From),
                    json::field("Message-Id", &R::MessageID),
                    json::field("Mime-Version", &R::MIMEVersion),
                    json::field("Received", &R::Received),
                    json::field("References", &R::References),
                    json::field("Subject", &R::Subject),
                    json::field("To", &R::To),
                    json::field("X-Failed-Recipients", &R::XFailedRecipients),
                    json::field("X-Halvane-Filter-Action", &R::XHalvaneFilterAction),
                    json::field("X-Halvane-Filter-Info", &R::XHalvaneFilterInfo),
                    json::field("X-Halvane-Filter-Score", &R::XHalvaneFilterScore),
                    json::field("X-Mimeole", &R::XMimeole),
                    json::field("X-Msmail-Priority", &R::XMsmailPriority),
                    json::field("X-Priority", &R::XPriority)};
}

// The summary fields sit in the object itself, beside "sender"; the summary exists only when one
// of them was present.
struct EmailDetail {
  std::optional<entity::EmailItems> EmailItems;
  std::string Sender;
  std::uint64_t ReceivedDate = 0;
  std::optional<EmailHeader> Header;
  std::string Body;
};

constexpr auto jsonFields(json::Type<EmailDetail>) {
  using R = EmailDetail;
  return std::tuple{json::embed(&R::EmailItems), json::field("sender", &R::Sender),
                    json::field("received_date", &R::ReceivedDate),
                    json::field("header", &R::Header), json::field("body", &R::Body)};
}

// Read from a possibly very large input, with its texts in an arena (json/read.hpp).
struct EmailInputUpdate {
  json::TextList IDs;
  json::Text Operation;
};

constexpr auto jsonFields(json::Type<EmailInputUpdate>) {
  using R = EmailInputUpdate;
  return std::tuple{json::field("ids", &R::IDs), json::field("operation", &R::Operation)};
}

}  // namespace hv::entity
