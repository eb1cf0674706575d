// The `so` group: what its commands share (flag variables, sender-object types, error values).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "activity_monitor/client.hpp"
#include "activity_monitor/responses.hpp"
#include "cli/command.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::cmd::so {

// The kinds of sender object, as --so-type takes them and the service names them.
inline constexpr std::string_view kAccountSO = "account";
inline constexpr std::string_view kDomainSO = "domain";
inline constexpr std::string_view kSenderEmailSO = "sender_email";
inline constexpr std::string_view kScriptSO = "script";
// Every kind, in the order help lists them (the name the tool has always used).
inline constexpr std::array<std::string_view, 4> supportedSOTypes = {kAccountSO, kDomainSO,
                                                                     kSenderEmailSO, kScriptSO};

inline const Error errInvalidLimit{"limit must be a positive integer number"};
inline const Error errBadSORequest{
    "bad request: check --id parameter value and corresponding --so-type"};

struct SoFlagValues {
  // stats
  std::int64_t since = 3600;
  std::string accountName;
  std::string senderEmail;
  std::string domain;
  std::string scriptName;
  std::int64_t limit = 25;
  std::int64_t offset = 0;
  // limit set
  std::string id;
  std::string soType;
  std::int64_t soLimit = -1;
  // server-settings set
  std::int64_t limitMode = -1;
  std::int64_t account = -1;
  std::int64_t domainLimit = -1;
  std::int64_t script = -1;
  std::int64_t senderEmailLimit = -1;
};
SoFlagValues& soFlagValues();

// What every run action takes from the root hook: the run context, under which every request is
// sent, and the socket-bound HTTP client it carries.
struct RunClient {
  net::ContextPtr ctx;
  std::shared_ptr<net::HttpClient> http;
};
RunClient lookupClient(cli::Command& cmd);

// The Activity Monitor client at the service's base URL, sending over the service socket.
Result<activity_monitor::Client> newPlainClient(const RunClient& run);
Result<activity_monitor::ClientWithResponses> newTypedClient(const RunClient& run);

// What a `so` run action works with: the run context and the Activity Monitor client. A client that
// cannot be made ends the action with "failed to create client: " and the cause.
template <class C>
struct SoRun {
  net::ContextPtr ctx;
  C client;
};
Result<SoRun<activity_monitor::Client>> plainRun(cli::Command& cmd);
Result<SoRun<activity_monitor::ClientWithResponses>> typedRun(cli::Command& cmd);

// The query of `so stats` for these flag values: the window ending now, the filters that are not
// empty, the paging.
activity_monitor::GetSoStatsParams statsParams(const SoFlagValues& values);

std::unique_ptr<cli::Command> newStatsCmd();
std::unique_ptr<cli::Command> newLimitCmd();
std::unique_ptr<cli::Command> newServerSettingsCmd();

}  // namespace hv::cmd::so
