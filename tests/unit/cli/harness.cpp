/*
 * Builds a command tree whose actions note their calls in Harness::steps, and runs command lines
 * against it with both outputs caught in memory. Small builder functions make the leaves and
 * groups, and the Harness constructor joins them under one root. The recording actions and flag
 * registrations hold references and pointers into the Harness, so it must outlive the tree and
 * stay at the same address. A test builds a Harness, passes its root to run, then looks at the
 * Outcome and the recorded steps.
 */
#include "harness.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include "cli/execute.hpp"
#include "util/output.hpp"

namespace hv::cli::test {

namespace {

// Owns one anonymous in-memory file. Copying is deleted because two owners would close the same
// descriptor twice.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("cli-test", 0)) {}
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }
  std::string contents() const {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      // Reads at an explicit offset, so the file position left behind by the writer doesn't
      // matter. With 5000 bytes the calls return 4096, then 904, then 0.
      const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      // Zero marks the end; an error ends the loop too and returns what was read so far.
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

// The label is copied into the action but the Harness is held by reference, because the action
// runs long after this call returns. Running "settings remove x" with the label "run" adds the
// step "run hv-cli settings remove x".
Action record(Harness& h, std::string what) {
  return [&h, what](Command& cmd, const Args& args) -> Result<> {
    std::string step = what + " " + cmd.commandPath();
    for (const std::string& a : args) step += " " + a;
    h.steps.push_back(step);
    return {};
  };
}

std::unique_ptr<Command> leaf(Harness& h, std::string use, std::string shortHelp) {
  auto cmd = std::make_unique<Command>(std::move(use), std::move(shortHelp));
  cmd->run = record(h, "run");
  return cmd;
}

std::unique_ptr<Command> listCmd(Harness& h) {
  auto cmd = leaf(h, "list", "A list subcommand");
  cmd->aliases = {"ls"};
  cmd->flags().addBool(&h.json, "json", '\0', false, "A json output representation");
  return cmd;
}

std::unique_ptr<Command> editCmd(Harness& h, std::string example) {
  auto cmd = leaf(h, "edit", "An edit subcommand");
  cmd->example = std::move(example);
  cmd->flags().addString(&h.input, "input", 'i', "", "Json input");
  // The prerun step is recorded before the flag is marked as required, so it appears in steps even
  // if marking fails.
  cmd->preRun = [&h](Command& self, const Args& args) -> Result<> {
    (void)record(h, "prerun")(self, args);
    return self.markFlagRequired("input");
  };
  return cmd;
}

// Leaves run unset, so the command serves as a parent and has no action of its own.
std::unique_ptr<Command> group(std::string name, std::string shortHelp) {
  return std::make_unique<Command>(std::move(name), std::move(shortHelp));
}

// Both add and delete bind their input flag to the same variable, but only add marks it as
// required. Its preRun records no step, unlike the one in editCmd.
std::unique_ptr<Command> whitelist(Harness& h, std::string name, std::string shortHelp) {
  auto wl = group(std::move(name), std::move(shortHelp));
  wl->add(listCmd(h));
  auto add = leaf(h, "add", "An add subcommand");
  add->example =
      "'[{\"type\": \"domain\", \"value\": \"example.com\"}]' \n\tor \n"
      "'[{\"type\": \"email\", \"value\": \"user@example.com\"}]'";
  add->flags().addString(&h.input, "input", 'i', "", "Json input");
  add->preRun = [](Command& self, const Args&) { return self.markFlagRequired("input"); };
  wl->add(std::move(add));
  auto del = leaf(h, "delete", "A delete subcommand");
  del->flags().addString(&h.input, "input", 'i', "", "Json input");
  wl->add(std::move(del));
  return wl;
}

std::unique_ptr<Command> soGroup(Harness& h) {
  auto so = group("so", "interaction with Activity Monitor");
  so->longHelp =
      "\nThis subcommand interacts with the Activity Monitor to return statistics, get/set "
      "settings for\nthe sender objects. \nActivity Monitor operates by the sender objects. "
      "Sender object is an object on behalf of which\nclient sends email. It could be one of: "
      "\"account\", \"domain\", \"script\" or \"sender_email\"\n";
  auto limit = group("limit",
                     "The limit value of sender object can be applied on particular domain, "
                     "sender email and account");
  auto set = leaf(h, "set", "The sender object set subcommand");
  set->flags().addString(&h.id, "id", '\0', "", "sender object id");
  set->flags().addInt(&h.limit, "limit", 'l', 0, "limit value");
  set->preRun = [](Command& self, const Args&) -> Result<> {
    // Marks limit first and gives up on failure, so id is marked only once limit has been.
    if (auto ok = self.markFlagRequired("limit"); !ok) return ok;
    return self.markFlagRequired("id");
  };
  limit->add(std::move(set));
  so->add(std::move(limit));
  // Has an action and a child at once, which gives the help tests a command with two usage lines.
  auto server = leaf(h, "server-settings",
                     "Operates by the server sender limit settings and allows to set default "
                     "limit that is applied for sender objects");
  server->add(leaf(h, "set", "set operations with the sender objects settings"));
  so->add(std::move(server));
  so->add(leaf(h, "stats",
               "Stats (statistics) returns the aggregated view of senders objects with various "
               "filters"));
  return so;
}

}  // namespace

Harness::Harness() {
  root = group("hv-cli", "Halvane quarantine CLI application");
  // The step is recorded before hookFails is looked at, so a failing hook still leaves its trace.
  // The flag is read on each call, so a test can set it after construction.
  root->persistentPreRun = [this](Command& cmd, const Args&) -> Result<> {
    steps.push_back("hook " + cmd.commandPath());
    if (hookFails) return fail("socket missing");
    return {};
  };

  auto accounts = group("accounts", "For working with accounts");
  accounts->aliases = {"accs"};
  accounts->add(listCmd(*this));

  auto settings = group("settings", "Settings command");
  settings->add(listCmd(*this));
  settings->add(editCmd(
      *this,
      "'{\"name\": \"account_name\", \"limit_bytes\": 12345, \"state\": \"active|blocked\"}'"));
  auto remove = leaf(*this, "remove <arg>", "A remove subcommand");
  remove->aliases = {"rm"};
  remove->argsRule = exactArgs(1);
  settings->add(std::move(remove));

  auto emails = group("emails", "For working with emails");
  auto show = leaf(*this, "show", "A show subcommand");
  show->argsRule = exactArgs(1);
  // Registration stores the default, so accName already holds "root" once the constructor is done.
  show->flags().addString(&accName, "acc_name", 'a', "root",
                          "An account name which you edit settings");
  show->flags().addBool(&json, "json", '\0', false, "A json output representation");
  emails->add(std::move(show));
  emails->add(listCmd(*this));
  emails->add(editCmd(*this,
                      "'{\"ids\": [\"email_id\", \"another_email_id\"], \"operation\": "
                      "\"release|delete\"}'"));

  root->add(std::move(accounts));
  root->add(std::move(settings));
  root->add(std::move(emails));
  root->add(whitelist(*this, "wl-authusers", "Manage whitelist authusers"));
  root->add(whitelist(*this, "wl-recipients", "Manage whitelist recipients"));
  root->add(whitelist(*this, "wl-senders", "Manage whitelist senders"));
  root->add(soGroup(*this));
}

// The files are declared before the Output objects and so are destroyed after them, which keeps
// the descriptors open for as long as an Output may use them.
Outcome run(Command& root, std::vector<std::string> args) {
  MemoryFile outFile;
  MemoryFile errFile;
  util::Output out(outFile.fd(), "/dev/stdout");
  util::Output err(errFile.fd(), "/dev/stderr");
  Outcome outcome;
  outcome.result = execute(root, std::move(args), out, err);
  outcome.out = outFile.contents();
  outcome.err = errFile.contents();
  return outcome;
}

}  // namespace hv::cli::test
