// Reading JSON into records through their field tables, token by token.
#include "json/read.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "json/parser_limits.hpp"
#include "json/utf8.hpp"

namespace hv::json {
namespace detail {

const Ops kSkip = [] {
  Ops ops;
  ops.expected = "any value";
  ops.string = [](void*, std::string_view, Arena*) {};
  ops.number = [](void*, const Number&) { return true; };
  ops.boolean = [](void*, bool) {};
  ops.null = [](void*) {};
  ops.object = [](void*) { return Target{nullptr, &kSkip}; };
  ops.array = [](void*, Arena*) { return Target{nullptr, &kSkip}; };
  ops.key = [](void*, std::string_view, std::string_view&) { return Target{nullptr, &kSkip}; };
  ops.element = [](void*, Arena*) { return Target{nullptr, &kSkip}; };
  return ops;
}();

namespace {

using boost::system::error_code;
using BoostView = boost::json::string_view;

std::string_view view(BoostView text) {
  return {text.data(), text.size()};
}

// Receives the parser's tokens and sends each to the operations of the place it belongs to.
class Handler : public UnlimitedSizes {
 public:
  Handler(Target root, Arena* arena) : root_(root), arena_(arena) {}

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code& ec) {
    Target target = valueTarget();
    if (target.ops->object == nullptr) return typeError(target, "an object", ec);
    push(target.ops->object(target.object), false);
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(error_code& ec) {
    Target target = valueTarget();
    if (target.ops->array == nullptr) return typeError(target, "an array", ec);
    push(target.ops->array(target.object, arena_), true);
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    const Target& list = frames_[--depth_].target;
    if (list.ops->end != nullptr) list.ops->end(list.object, arena_);
    return true;
  }

  bool on_key_part(BoostView part, std::size_t, error_code&) {
    pieces_.append(view(part));
    return true;
  }
  bool on_key(BoostView last, std::size_t, error_code&) {
    Frame& top = frames_[depth_ - 1];
    if (top.target.ops == &kSkip) {
      pieces_.clear();
      pending_ = {nullptr, &kSkip};
      return true;
    }
    // Looked up as received: the keys of the field tables are ASCII, so a byte that is not valid
    // UTF-8 matches none of them, and neither would the U+FFFD standing in for it. Only an error
    // text shows the key, and it is cleaned there.
    std::string_view key = joined(view(last));
    std::string_view exactKey;
    pending_ = top.target.ops->key(top.target.object, key, exactKey);
    // An error text may need the key later; the table's own text serves when it is the same.
    top.tableKey = exactKey.data() != nullptr;
    if (top.tableKey) {
      top.key = exactKey;
    } else if (pending_.ops != &kSkip) {
      top.keyCopy.assign(key);
    }
    pieces_.clear();
    return true;
  }

  bool on_string_part(BoostView part, std::size_t, error_code&) {
    pieces_.append(view(part));
    return true;
  }
  bool on_string(BoostView last, std::size_t, error_code& ec) {
    Target target = valueTarget();
    if (target.ops->string == nullptr) {
      pieces_.clear();
      return typeError(target, "a string", ec);
    }
    if (target.ops != &kSkip) target.ops->string(target.object, assemble(view(last)), arena_);
    pieces_.clear();
    return true;
  }

  bool on_number_part(BoostView part, error_code&) {
    pieces_.append(view(part));
    return true;
  }
  bool on_int64(std::int64_t value, BoostView last, error_code& ec) {
    Number number;
    number.kind = Number::Kind::Signed;
    number.signedValue = value;
    return onNumber(number, last, ec);
  }
  bool on_uint64(std::uint64_t value, BoostView last, error_code& ec) {
    Number number;
    number.kind = Number::Kind::Unsigned;
    number.unsignedValue = value;
    return onNumber(number, last, ec);
  }
  bool on_double(double, BoostView last, error_code& ec) {
    Number number;
    return onNumber(number, last, ec);
  }

  bool on_bool(bool value, error_code& ec) {
    Target target = valueTarget();
    if (target.ops->boolean == nullptr) return typeError(target, value ? "true" : "false", ec);
    target.ops->boolean(target.object, value);
    return true;
  }
  bool on_null(error_code&) {
    Target target = valueTarget();
    target.ops->null(target.object);
    return true;
  }

  bool on_comment_part(BoostView, error_code&) { return true; }
  bool on_comment(BoostView, error_code&) { return true; }

 private:
  struct Frame {
    Target target;
    bool isArray = false;
    std::size_t count = 0;  // elements begun so far (lists)
    // Key of the member being read (records): the table's own text when it is the same, else a
    // copy of the text read.
    bool tableKey = false;
    std::string_view key;
    std::string keyCopy;
  };

  // Frames are kept, not destroyed, when popped, so their key buffers are reused.
  void push(Target target, bool isArray) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.target = target;
    frame.isArray = isArray;
    frame.count = 0;
  }

  // Where the value that starts now goes.
  Target valueTarget() {
    if (depth_ == 0) return root_;
    Frame& top = frames_[depth_ - 1];
    if (!top.isArray) return pending_;
    ++top.count;
    return top.target.ops->element(top.target.object, arena_);
  }

  // The whole text of a token the parser gave in pieces (it does so when the text arrives in
  // pieces, or around escapes).
  std::string_view joined(std::string_view last) {
    if (pieces_.empty()) return last;
    pieces_.append(last);
    return pieces_;
  }

  // The whole text of a string, with every invalid UTF-8 byte replaced by U+FFFD.
  std::string_view assemble(std::string_view last) {
    std::string_view text = joined(last);
    if (isValidUtf8(text)) return text;
    clean_.clear();
    appendReplacingInvalid(clean_, text);
    return clean_;
  }

  bool onNumber(Number& number, BoostView last, error_code& ec) {
    Target target = valueTarget();
    std::string_view literal = joined(view(last));
    number.literal = literal;
    bool accepted = target.ops->number != nullptr && target.ops->number(target.object, number);
    bool result = accepted || typeError(target, literal, ec);
    pieces_.clear();
    return result;
  }

  bool typeError(Target target, std::string_view found, error_code& ec) {
    std::string path;
    for (std::size_t i = 0; i < depth_; ++i) {
      const Frame& frame = frames_[i];
      if (frame.isArray) {
        path.append("[").append(std::to_string(frame.count - 1)).append("]");
      } else {
        if (!path.empty()) path.push_back('.');
        appendReplacingInvalid(path, frame.tableKey ? frame.key : frame.keyCopy);
      }
    }
    if (!path.empty()) error_.append("cannot read \"").append(path).append("\": ");
    error_.append("expected ").append(target.ops->expected).append(", found ").append(found);
    failed_ = true;
    ec = boost::json::error::exception;
    return false;
  }

  Target root_;
  Arena* arena_;
  Target pending_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::string pieces_;
  std::string clean_;
  bool failed_ = false;
  std::string error_;
};

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t from) {
  while (from < text.size() && isWhiteSpace(text[from])) ++from;
  return from;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \uXXXX escape at text[at], or -1 when there is none.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The parser refuses a \u escape of a surrogate that is not half of a pair; such an escape
// stands for U+FFFD instead, like an invalid UTF-8 byte. Rewriting it as \ufffd keeps the length,
// so offsets in error texts still point into the original text. The rewritten text goes to
// `repaired`, copied from text on the first change (`changed` tells). Returns how much of text is
// settled: all of it when `final`, else the part before an escape that the end of text cuts off
// and that must be looked at again together with what follows.
std::size_t repairLoneSurrogates(std::string_view text, bool final, std::string& repaired,
                                 bool& changed) {
  changed = false;
  std::size_t i = text.find('\\');
  while (i != std::string_view::npos) {
    bool cut = i + 1 >= text.size() || (text[i + 1] == 'u' && i + 6 > text.size());
    if (cut) return final ? text.size() : i;
    long unit = escapedUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      i = text.find('\\', i + 2);
      continue;
    }
    if (unit < 0xDC00 && !final && i + 12 > text.size()) return i;  // its partner may follow
    long next = escapedUnit(text, i + 6);
    if (unit < 0xDC00 && next >= 0xDC00 && next <= 0xDFFF) {
      i = text.find('\\', i + 12);
      continue;
    }
    if (!changed) repaired.assign(text);
    changed = true;
    repaired.replace(i, 6, "\\ufffd");
    i = text.find('\\', i + 6);
  }
  return text.size();
}

bool mayPrecedeValue(char c) {
  return isWhiteSpace(c) || c == '[' || c == ',' || c == ':';
}

// The parser checks a literal (true, false, null) at once when all of it is at hand, and reports
// a misspelt one at its start; when the end of a piece cuts it, the parser checks it letter by
// letter as the rest arrives and reports the first wrong letter instead. So a piece ends before
// any letter in its last four bytes that may begin a literal, and error texts do not depend on
// where the pieces were cut. `before` is the byte given to the parser just before text, if any.
// Letters that follow one another so closely are no literals past the first, which the parser
// refuses anyway; a chain of them is followed back only a little way.
std::size_t literalSafeEnd(std::string_view text, std::size_t end, std::optional<char> before) {
  constexpr std::size_t kLongest = 4;  // "false" less its last letter
  constexpr std::size_t kChain = 64;
  auto mayBegin = [&](std::size_t at) {
    char c = text[at];
    if (c != 't' && c != 'f' && c != 'n') return false;
    if (at > 0) return mayPrecedeValue(text[at - 1]);
    return !before || mayPrecedeValue(*before);
  };
  std::size_t cut = end;
  for (;;) {
    std::size_t at = cut > kLongest ? cut - kLongest : 0;
    while (at < cut && !mayBegin(at)) ++at;
    if (at == cut) return cut;
    if (end - at > kChain) return end;
    cut = at;
  }
}

std::string syntaxError(std::size_t offset, const error_code& ec) {
  std::string text = "syntax error at offset " + std::to_string(offset);
  std::string detail = ec.message();
  if (detail != "syntax error") text.append(": ").append(detail);
  return text;
}

boost::json::parse_options parseOptions() {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  options.max_depth = 10000;
  return options;
}

}  // namespace

Result<> parse(std::string_view text, Target root, Extent extent, Arena* arena) {
  std::string repaired;
  bool changed = false;
  repairLoneSurrogates(text, true, repaired, changed);
  if (changed) text = repaired;

  boost::json::basic_parser<Handler> parser(parseOptions(), root, arena);
  error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (parser.handler().failed()) return fail(parser.handler().error());
  if (ec == boost::json::error::incomplete) return fail("unexpected end of JSON input");
  if (ec) return fail(syntaxError(used, ec));
  if (extent == Extent::Whole) {
    std::size_t rest = skipWhiteSpace(text, used);
    if (rest != text.size()) {
      return fail("syntax error at offset " + std::to_string(rest) +
                  ": unexpected data after the JSON value");
    }
  }
  return {};
}

struct FirstValueState {
  FirstValueState(Target root, Arena* arena) : parser(parseOptions(), root, arena) {}

  // Hands text to the parser; `more` tells whether any may follow.
  Result<> write(std::string_view text, bool more) {
    error_code ec;
    std::size_t used = parser.write_some(more, text.data(), text.size(), ec);
    if (parser.handler().failed()) return fail(parser.handler().error());
    if (ec == boost::json::error::incomplete) return fail("unexpected end of JSON input");
    if (ec) return fail(syntaxError(fed + used, ec));
    fed += text.size();
    return {};
  }

  // What of held + piece can go to the parser now; the rest stays held for the next round.
  std::string_view settle(std::string_view piece, bool final) {
    std::string_view text = piece;
    if (!held.empty()) {
      held.append(piece);
      joined.swap(held);
      held.clear();
      text = joined;
    }
    bool changed = false;
    std::size_t settled = repairLoneSurrogates(text, final, repaired, changed);
    if (changed) text = repaired;
    if (!final) settled = literalSafeEnd(text, settled, last);
    held.assign(text.substr(settled));
    if (settled > 0) last = text[settled - 1];
    return text.substr(0, settled);
  }

  boost::json::basic_parser<Handler> parser;
  std::size_t fed = 0;  // bytes given to the parser so far, for offsets in error texts
  std::string held;     // the start of an escape cut off by the end of the last piece
  std::string joined;   // held + the next piece
  std::string repaired;
  std::optional<char> last;  // the last byte given to the parser
  std::optional<Error> failure;
  bool complete = false;
};

}  // namespace detail

FirstValueReader::FirstValueReader(detail::Target root, Arena* arena)
    : state_(std::make_unique<detail::FirstValueState>(root, arena)) {}

FirstValueReader::~FirstValueReader() = default;

Result<bool> FirstValueReader::feed(std::string_view piece) {
  auto& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.complete) return true;
  std::string_view text = s.settle(piece, false);
  if (auto written = s.write(text, true); !written) {
    s.failure = written.error();
    return std::unexpected(written.error());
  }
  s.complete = s.parser.done();
  return s.complete;
}

Result<> FirstValueReader::finish() {
  auto& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.complete) return {};
  std::string_view text = s.settle({}, true);
  auto written = s.write(text, false);
  if (!written) s.failure = written.error();
  s.complete = written.has_value();
  return written;
}

bool isValid(std::string_view text) {
  return detail::parse(text, {nullptr, &detail::kSkip}, detail::Extent::Whole).has_value();
}

Result<Token> firstToken(std::string_view text) {
  std::size_t start = detail::skipWhiteSpace(text, 0);
  if (start == text.size()) return fail("EOF");
  switch (text[start]) {
    case '{':
      return Token::Object;
    case '[':
      return Token::Array;
    default:
      break;
  }
  // Any other token is a whole value: it is well formed if it reads as one.
  if (auto read = detail::parse(text, {nullptr, &detail::kSkip}, detail::Extent::First); !read) {
    return std::unexpected(read.error());
  }
  switch (text[start]) {
    case '"':
      return Token::String;
    case 't':
    case 'f':
      return Token::Boolean;
    case 'n':
      return Token::Null;
    default:
      return Token::Number;
  }
}

}  // namespace hv::json
