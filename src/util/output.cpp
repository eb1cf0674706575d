// The buffered standard output and standard error of the process.
#include "util/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/ascii.hpp"

namespace hv::util {

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;

std::string lowerErrno(int code) {
  return asciiLowered(std::strerror(code));
}
}  // namespace

Output::Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

Output& Output::out() {
  static Output instance(STDOUT_FILENO, "/dev/stdout");
  return instance;
}

Output& Output::err() {
  static Output instance(STDERR_FILENO, "/dev/stderr");
  return instance;
}

Result<> Output::write(std::string_view text) {
  if (!failure_.empty()) return fail(failure_);
  if (readerLeft_) return {};
  if (buffer_.size() + text.size() >= kFlushAt) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (text.size() >= kFlushAt) return writeAll(text);
  }
  try {
    buffer_.append(text);
    return {};
  } catch (const std::bad_alloc&) {
    // No memory to gather output in: it is written as it comes, slower but in order and whole.
    if (auto flushed = flush(); !flushed) return flushed;
    return writeAll(text);
  }
}

bool Output::terminal() {
  if (kind_ == Kind::kUnknown) {
    const EscapeSetting escape = escapeSetting();
    bool shown = ::isatty(fd_) == 1;
    if (escape == EscapeSetting::kAlways) shown = true;
    if (escape == EscapeSetting::kNever) shown = false;
    kind_ = shown ? Kind::kTerminal : Kind::kOther;
  }
  return kind_ == Kind::kTerminal;
}

std::optional<EscapeSetting> parseEscapeSetting(const char* value) {
  if (value == nullptr || *value == '\0') return EscapeSetting::kAuto;
  const std::string_view word(value);
  if (equalIgnoringAsciiCase(word, "always")) return EscapeSetting::kAlways;
  if (equalIgnoringAsciiCase(word, "auto")) return EscapeSetting::kAuto;
  if (equalIgnoringAsciiCase(word, "never")) return EscapeSetting::kNever;
  return std::nullopt;
}

EscapeSetting escapeSetting() {
  return parseEscapeSetting(std::getenv("HV_CLI_ESCAPE")).value_or(EscapeSetting::kAuto);
}

std::string escapeSettingProblem() {
  const char* value = std::getenv("HV_CLI_ESCAPE");
  if (parseEscapeSetting(value)) return {};
  return "HV_CLI_ESCAPE=" + std::string(value) + ": expected always, auto or never";
}

Result<> Output::flush() {
  if (!failure_.empty()) return fail(failure_);
  std::string pending;
  pending.swap(buffer_);
  return writeAll(pending);
}

Result<> Output::probe() {
  if (!failure_.empty()) return fail(failure_);
  // An empty write still meets the descriptor's checks and the file's own write operation; it
  // never waits. A pipe takes it even when nobody reads it any more, so only a later write tells.
  if (::write(fd_, "", 0) < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    failure_ = "write " + name_ + ": " + lowerErrno(errno);
    return fail(failure_);
  }
  return {};
}

Result<> Output::writeAll(std::string_view text) {
  while (!text.empty() && !readerLeft_) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor handed over in non-blocking mode (the mode belongs to whoever opened it, so it
      // is left as it is): wait until the reader makes room, as a blocking write would. A signal
      // only interrupts the wait; what it causes is handled as during any other write.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd writable{fd_, POLLOUT, 0};
        if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      if (errno == EPIPE && readerMayLeave_) {
        readerLeft_ = true;
        break;
      }
      failure_ = "write " + name_ + ": " + lowerErrno(errno);
      return fail(failure_);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace hv::util
