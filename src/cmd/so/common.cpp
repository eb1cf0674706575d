// The `so` group and what its commands share: flag variables and the Activity Monitor clients.
#include "cmd/so/common.hpp"

#include <utility>

#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "net/url.hpp"

namespace hv::cmd::so {

// One instance for the whole process, built on the first call. Its address never changes, so flags
// can be bound to its fields while the tree is built and run actions can read them later.
SoFlagValues& soFlagValues() {
  static SoFlagValues values;
  return values;
}

// Both parts come from what the root hook stored in the command's context, so this belongs in a
// run action, not in a command's constructor.
RunClient lookupClient(cli::Command& cmd) {
  return RunClient{runContext(cmd), httpClient(cmd)};
}

// A failure is returned without a prefix here; soRun adds it for both kinds of client.
Result<activity_monitor::Client> newPlainClient(const RunClient& run) {
  return activity_monitor::NewClient(net::baseUrl(), {activity_monitor::WithHTTPClient(run.http)});
}

Result<activity_monitor::ClientWithResponses> newTypedClient(const RunClient& run) {
  return activity_monitor::NewClientWithResponses(net::baseUrl(),
                                                  {activity_monitor::WithHTTPClient(run.http)});
}

namespace {

// Takes the client by value so that it can be moved into the result; the context is shared with
// the run, not copied.
template <class C>
Result<SoRun<C>> soRun(const RunClient& run, Result<C> client) {
  if (!client) return failWrap("failed to create client: ", client.error());
  return SoRun<C>{run.ctx, std::move(*client)};
}

}  // namespace

Result<SoRun<activity_monitor::Client>> plainRun(cli::Command& cmd) {
  const RunClient run = lookupClient(cmd);
  return soRun(run, newPlainClient(run));
}

Result<SoRun<activity_monitor::ClientWithResponses>> typedRun(cli::Command& cmd) {
  const RunClient run = lookupClient(cmd);
  return soRun(run, newTypedClient(run));
}

// Runs only when a command line names `so`, as the root registers it with addLater; all three
// subcommands are then built together.
std::unique_ptr<cli::Command> SoCmd() {
  auto so = std::make_unique<cli::Command>("so", "interaction with Activity Monitor");
  so->longHelp =
      "\nThis subcommand interacts with the Activity Monitor to return statistics, get/set "
      "settings for\nthe sender objects. \nActivity Monitor operates by the sender objects. Sender "
      "object is an object on behalf of which\nclient sends email. It could be one of: "
      "\"account\", \"domain\", \"script\" or \"sender_email\"\n";
  auto serverSettings = newServerSettingsCmd();
  so->add(newStatsCmd());
  so->add(newLimitCmd());
  so->add(std::move(serverSettings));
  return so;
}

}  // namespace hv::cmd::so
