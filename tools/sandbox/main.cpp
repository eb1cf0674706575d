// hv-sandbox: a stand-in for the quarantine service and its Activity Monitor, serving sample (or
// seeded) data from memory on a Unix-domain socket, so hv-cli can be tried without a mail server.
#include <grp.h>
#include <sys/types.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/server.hpp"
#include "sandbox/service.hpp"
#include "sandbox/state.hpp"

namespace {

// Printed on standard output for --help and, after the problem, on standard error by usageError.
// The defaults in parentheses are plain text, so a changed default in Options or in the server's
// limits has to be changed here as well.
constexpr std::string_view kUsage =
    "Usage: hv-sandbox SOCKET [--seed FILE] [--socket-mode MODE] [--socket-group GROUP]\n"
    "                  [--verbose] [limits]\n"
    "       hv-sandbox --help\n"
    "\n"
    "Serves the quarantine service API and the Activity Monitor API from memory on the\n"
    "Unix-domain socket SOCKET until SIGINT or SIGTERM, then removes the socket.\n"
    "\n"
    "  --seed FILE            start from the data in FILE (JSON) instead of the built-in sample\n"
    "  --socket-mode MODE     permissions of the socket file, in octal (0660): connecting needs\n"
    "                         write permission\n"
    "  --socket-group GROUP   group of the socket file, by name or number (the process's group)\n"
    "  -v, --verbose          print one line per answer on standard error: the time, method,\n"
    "                         target, status and duration\n"
    "  -h, --help             print this help\n"
    "\n"
    "Limits:\n"
    "  --idle-time SECONDS    close a connection that sends no request for this long (10)\n"
    "  --read-time SECONDS    answer 408 to a request not received whole this long after its\n"
    "                         first byte (10)\n"
    "  --write-time SECONDS   close a connection that does not take its answer within this\n"
    "                         long (10)\n"
    "  --max-connections N    connections open at once (128); one more takes the place of the\n"
    "                         oldest that waits for a request, or else of the oldest that is\n"
    "                         still sending one (answered with 503)\n"
    "  --max-buffered BYTES   request bytes held at once, all connections together (33554432);\n"
    "                         a request that would need more is answered with 503\n"
    "  --max-answer-bytes BYTES\n"
    "                         answer bytes held at once, all connections together (268435456);\n"
    "                         a request whose answer would need more is answered with 503\n";

// Filled by run from the command line. An empty socketPath also means that no path was given yet,
// and an unset seedPath selects the built-in sample.
struct Options {
  std::string socketPath;
  std::optional<std::string> seedPath;
  bool verbose = false;
  mode_t socketMode = 0660;
  std::optional<gid_t> socketGroup;
  hv::sandbox::ServerLimits limits;
};

// Returns the exit code for a wrong command line, so run can return the call itself; failures in
// loading or serving give 1 instead.
int usageError(const std::string& problem) {
  std::fprintf(stderr, "hv-sandbox: %s\n\n%.*s", problem.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
}

// A time limit in seconds, fractions allowed, from a millisecond up to a day.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  double seconds = 0;
  // Parsing stops at the first character that does not fit, so "10s" yields 10 with end at the
  // "s"; comparing end with the end of the text rejects it.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The finiteness test is needed because from_chars also reads "inf" and "nan", and a NaN would
  // pass both range comparisons, which are false for it.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0.001 || seconds > 86'400) {
    return std::nullopt;
  }
  // Rounds to the nearest millisecond: 0.0126 becomes 13, not 12. The lower bound of 0.001 keeps
  // the result at 1 or more.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::optional<std::size_t> parseCount(std::string_view text) {
  std::size_t count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // Empty text, a minus sign and a number too large for size_t all set ec; trailing characters
  // show in end.
  if (ec != std::errc{} || end != text.data() + text.size() || count == 0) return std::nullopt;
  return count;
}

// Permission bits in octal, as chmod takes them; no set-id or sticky bits, which mean nothing on a
// socket.
std::optional<mode_t> parseMode(std::string_view text) {
  unsigned mode = 0;
  // Base 8 makes "660" and "0660" the same mode, while "680" stops at the 8 and is refused by the
  // check of end.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || mode > 0777) {
    return std::nullopt;
  }
  return static_cast<mode_t>(mode);
}

// A group by name, or by number when it is all digits.
std::optional<gid_t> parseGroup(const std::string& text) {
  if (text.empty()) return std::nullopt;
  unsigned long id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Text that is only partly a number, such as "12ab", falls through to the lookup by name.
  if (ec == std::errc{} && end == text.data() + text.size()) {
    // chown takes the group -1 to mean "leave unchanged", so that number cannot name a group here.
    // Larger numbers would wrap in the cast below: with a 32-bit gid_t, 4294967296 would turn into
    // group 0.
    if (id >= static_cast<gid_t>(-1)) return std::nullopt;
    return static_cast<gid_t>(id);
  }
  group entry{};
  group* found = nullptr;
  // Holds the strings that entry points to, so it has to live as long as found is used; only the
  // number leaves the function.
  std::string buffer(16384, '\0');
  // The call returns 0 even when no group has the name, and then leaves found null, so both are
  // tested.
  if (getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return found->gr_gid;
}

// Takes an option that has a value; the problem with it, or nothing.
std::string setValued(Options& options, std::string_view name, std::string_view value) {
  auto& limits = options.limits;
  auto badValue = [&](std::string_view wanted) {
    return std::string(name) + " needs " + std::string(wanted) + ", not \"" + std::string(value) +
           "\"";
  };
  if (name == "--seed") {
    // Even an empty value sets the path, so "--seed=" leads run to try a file rather than fall
    // back to the sample. A repeated option replaces the earlier value.
    options.seedPath = std::string(value);
  } else if (name == "--socket-mode") {
    auto mode = parseMode(value);
    if (!mode) return badValue("permission bits in octal, from 0 to 0777");
    options.socketMode = *mode;
  } else if (name == "--socket-group") {
    auto group = parseGroup(std::string(value));
    if (!group) return badValue("the name or number of a group");
    options.socketGroup = *group;
  } else if (name == "--idle-time" || name == "--read-time" || name == "--write-time") {
    // The three time options share one check, and the conditional below picks the field to assign.
    // A new name added to the test alone would end up in writeTime.
    auto time = parseSeconds(value);
    if (!time) return badValue("a number of seconds from 0.001 to 86400");
    (name == "--idle-time"   ? limits.idleTime
     : name == "--read-time" ? limits.readTime
                             : limits.writeTime) = *time;
  } else if (name == "--max-connections" || name == "--max-buffered" ||
             name == "--max-answer-bytes") {
    // As with the times, the last field of the conditional, maxAnswerBytes, takes whatever name
    // the two comparisons do not match.
    auto count = parseCount(value);
    if (!count) return badValue("a whole number greater than 0");
    (name == "--max-connections" ? limits.maxConnections
     : name == "--max-buffered"  ? limits.maxBufferedBytes
                                 : limits.maxAnswerBytes) = *count;
  } else {
    // run asks takesValue first, so this is reached only when a name is listed there but has no
    // branch here.
    return "unknown option " + std::string(name);
  }
  return {};
}

// Lets run reject an unknown option before it consumes the next argument as a value. The list has
// to name the same options as the branches of setValued.
bool takesValue(std::string_view name) {
  for (std::string_view known :
       {"--seed", "--socket-mode", "--socket-group", "--idle-time", "--read-time", "--write-time",
        "--max-connections", "--max-buffered", "--max-answer-bytes"}) {
    if (name == known) return true;
  }
  return false;
}

int run(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Acts at once, so later arguments are not checked, but a mistake in an earlier one has
    // already ended the run with 2.
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
      continue;
    }
    if (arg.starts_with("--")) {
      // For "--idle-time=2.5" eq is 11, which gives the name "--idle-time" and the value "2.5".
      // Without "=", eq is npos and substr returns the whole argument. Only the first "=" splits,
      // so a value may contain more.
      const auto eq = arg.find('=');
      const std::string_view name = arg.substr(0, eq);
      if (!takesValue(name)) return usageError("unknown option " + std::string(arg));
      std::string_view value;
      if (eq != std::string_view::npos) {
        // Advancing i here keeps the loop from reading the value again as an argument of its own.
        // The value is taken as it stands, even when it starts with a dash.
        value = arg.substr(eq + 1);
      } else if (++i < argc) {
        value = argv[i];
      } else {
        return usageError(std::string(name) + " needs a value");
      }
      if (auto problem = setValued(options, name, value); !problem.empty()) {
        return usageError(problem);
      }
    } else if (arg.starts_with("-") && arg != "-") {
      return usageError("unknown option " + std::string(arg));
    } else if (options.socketPath.empty()) {
      // A lone "-" also arrives here and is taken as a path.
      options.socketPath = arg;
    } else {
      return usageError("more than one socket path given");
    }
  }
  if (options.socketPath.empty()) return usageError("no socket path given");

  hv::sandbox::State state;
  if (options.seedPath) {
    auto loaded = hv::sandbox::loadSeedFile(*options.seedPath);
    if (!loaded) {
      std::fprintf(stderr, "hv-sandbox: %s\n", loaded.error().text.c_str());
      return 1;
    }
    state = std::move(*loaded);
  } else {
    state = hv::sandbox::sampleState();
  }

  hv::sandbox::Service service(std::move(state));
  // Blocks until serving ends. The options object is a temporary that lives until the call
  // returns, so the server may refer to it throughout.
  auto served = hv::sandbox::serve(service, {.socketPath = options.socketPath,
                                             .verbose = options.verbose,
                                             .socketMode = options.socketMode,
                                             .socketGroup = options.socketGroup,
                                             .limits = options.limits});
  if (!served) {
    std::fprintf(stderr, "hv-sandbox: %s\n", served.error().text.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Turns an exception from start-up or serving, such as exhausted memory, into a message and exit
  // code 1 instead of a call to std::terminate.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv-sandbox: %s\n", e.what());
    return 1;
  }
}
