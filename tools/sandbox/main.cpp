// hv-sandbox: a stand-in for the quarantine service and its Activity Monitor, serving sample (or
// seeded) data from memory on a Unix-domain socket, so hv-cli can be tried without a mail server.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "sandbox/server.hpp"
#include "sandbox/service.hpp"
#include "sandbox/state.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: hv-sandbox SOCKET [--seed FILE] [--verbose]\n"
    "\n"
    "Serves the quarantine service API and the Activity Monitor API from memory on the\n"
    "Unix-domain socket SOCKET until SIGINT or SIGTERM, then removes the socket.\n"
    "\n"
    "  --seed FILE   start from the data in FILE (JSON) instead of the built-in sample\n"
    "  --verbose     print one line per request on standard error\n"
    "  --help        print this help\n";

struct Options {
  std::string socketPath;
  std::optional<std::string> seedPath;
  bool verbose = false;
};

int usageError(const std::string& problem) {
  std::fprintf(stderr, "hv-sandbox: %s\n\n%.*s", problem.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
}

int run(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--seed") {
      if (++i == argc) return usageError("--seed needs a file");
      options.seedPath = argv[i];
    } else if (arg.starts_with("--seed=")) {
      options.seedPath = std::string(arg.substr(7));
    } else if (arg.starts_with("-") && arg != "-") {
      return usageError("unknown option " + std::string(arg));
    } else if (options.socketPath.empty()) {
      options.socketPath = arg;
    } else {
      return usageError("more than one socket path given");
    }
  }
  if (options.socketPath.empty()) return usageError("no socket path given");

  hv::sandbox::State state;
  if (options.seedPath) {
    std::ifstream file(*options.seedPath, std::ios::binary);
    std::string text;
    if (file) text.assign(std::istreambuf_iterator<char>(file), {});
    if (!file || file.bad()) {
      std::fprintf(stderr, "hv-sandbox: cannot read the seed file %s\n", options.seedPath->c_str());
      return 1;
    }
    auto loaded = hv::sandbox::loadState(text);
    if (!loaded) {
      std::fprintf(stderr, "hv-sandbox: seed file %s: %s\n", options.seedPath->c_str(),
                   loaded.error().text.c_str());
      return 1;
    }
    state = std::move(*loaded);
  } else {
    state = hv::sandbox::sampleState();
  }

  hv::sandbox::Service service(std::move(state));
  auto served = hv::sandbox::serve(service, {options.socketPath, options.verbose});
  if (!served) {
    std::fprintf(stderr, "hv-sandbox: %s\n", served.error().text.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv-sandbox: %s\n", e.what());
    return 1;
  }
}
