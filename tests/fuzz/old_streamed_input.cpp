#include "old_streamed_input.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>

#include "json/out_buffer.hpp"
#include "json/parser_limits.hpp"
#include "json/utf8.hpp"
#include "json/write.hpp"
#include "net/url.hpp"
#include "util/ascii.hpp"

namespace hv::old {
namespace {

using boost::system::error_code;
using BoostView = boost::json::string_view;

// Keys match as the reader matches them: exactly, else ignoring ASCII case.
bool sameKey(std::string_view a, std::string_view b) {
  return util::equalIgnoringAsciiCase(a, b);
}

// Receives the parser's tokens: joins the pieces of strings, cleans their invalid UTF-8 as the
// reader does, skips the value of a key the shape does not know (whatever it holds), and hands the
// rest to the shape, which answers false where its reading would fail. Numbers and booleans fit
// no place the shapes read.
template <class Shape>
class Handler : public json::UnlimitedSizes {
 public:
  explicit Handler(Shape& shape) : shape_(shape) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code& ec) { return skipBegin() || taken(shape_.beginObject(), ec); }
  bool on_object_end(std::size_t, error_code& ec) {
    return skipEnd() || taken(shape_.endObject(), ec);
  }
  bool on_array_begin(error_code& ec) { return skipBegin() || taken(shape_.beginArray(), ec); }
  bool on_array_end(std::size_t, error_code& ec) {
    return skipEnd() || taken(shape_.endArray(), ec);
  }

  bool on_key_part(BoostView part, std::size_t, error_code&) {
    gather(part);
    return true;
  }
  bool on_key(BoostView last, std::size_t, error_code&) {
    if (skipDepth_ == 0) skipNext_ = !shape_.key(joined(last));
    pieces_.clear();
    return true;
  }

  bool on_string_part(BoostView part, std::size_t, error_code&) {
    gather(part);
    return true;
  }
  bool on_string(BoostView last, std::size_t, error_code& ec) {
    const bool ok = skipScalar() || taken(shape_.string(clean(joined(last))), ec);
    pieces_.clear();
    return ok;
  }

  bool on_number_part(BoostView, error_code&) { return true; }
  bool on_int64(std::int64_t, BoostView, error_code& ec) {
    return skipScalar() || taken(false, ec);
  }
  bool on_uint64(std::uint64_t, BoostView, error_code& ec) {
    return skipScalar() || taken(false, ec);
  }
  bool on_double(double, BoostView, error_code& ec) { return skipScalar() || taken(false, ec); }
  bool on_bool(bool, error_code& ec) { return skipScalar() || taken(false, ec); }
  bool on_null(error_code& ec) { return skipScalar() || taken(shape_.null(), ec); }

  bool on_comment_part(BoostView, error_code&) { return true; }
  bool on_comment(BoostView, error_code&) { return true; }

 private:
  bool skipping() const { return skipDepth_ > 0 || skipNext_; }

  // An object or array that begins inside a skipped value, or is one.
  bool skipBegin() {
    if (!skipping()) return false;
    skipNext_ = false;
    ++skipDepth_;
    return true;
  }
  bool skipEnd() {
    if (skipDepth_ == 0) return false;
    --skipDepth_;
    return true;
  }
  bool skipScalar() {
    if (!skipping()) return false;
    skipNext_ = false;
    return true;
  }

  // Any error code stops the parser; which one does not matter, the pass gives up either way.
  static bool taken(bool ok, error_code& ec) {
    if (!ok) ec = boost::json::error::exception;
    return ok;
  }

  void gather(BoostView part) {
    if (!skipping()) pieces_.append(part.data(), part.size());
  }
  std::string_view joined(BoostView last) {
    if (pieces_.empty()) return {last.data(), last.size()};
    pieces_.append(last.data(), last.size());
    return pieces_;
  }
  std::string_view clean(std::string_view text) {
    if (json::isValidUtf8(text)) return text;
    clean_.clear();
    json::appendReplacingInvalid(clean_, text);
    return clean_;
  }

  Shape& shape_;
  std::size_t skipDepth_ = 0;  // depth inside a skipped object or array
  bool skipNext_ = false;      // the next value belongs to a key the shape does not know
  std::string pieces_;
  std::string clean_;
};

// Whether `text` is one JSON value, white space around it allowed, that the shape took whole.
template <class Shape>
bool parseWhole(std::string_view text, Shape& shape) {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  options.max_depth = 10000;  // as deep as the reader goes
  boost::json::basic_parser<Handler<Shape>> parser(options, shape);
  error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) return false;
  return text.find_first_not_of(" \t\n\r", used) == std::string_view::npos;
}

// {"ids": [<string or null>, ...] or null, "operation": <string or null>}, or null.
class EmailsEditShape {
 public:
  EmailsEditShape(std::string& url, std::string& body)
      : url_(url), queryStart_(url.size()), body_(body), out_(body) {
    out_.put(R"({"ids":)");
    out_.flush();
    idsStart_ = body_.size();
  }

  bool beginObject() { return enter(Place::Top, Place::Record); }
  bool endObject() { return enter(Place::Record, Place::End); }
  bool beginArray() {
    if (place_ != Place::Record || slot_ != Slot::Ids) return false;
    dropIds();
    idsPresent_ = true;
    out_.put('[');
    place_ = Place::Ids;
    return true;
  }
  bool endArray() { return enter(Place::Ids, Place::Record); }

  bool key(std::string_view key) {
    if (sameKey(key, "ids")) {
      slot_ = Slot::Ids;
    } else if (sameKey(key, "operation")) {
      slot_ = Slot::Operation;
    } else {
      return false;
    }
    return true;
  }

  bool string(std::string_view text) {
    if (place_ == Place::Ids) return addId(text);
    if (place_ != Place::Record || slot_ != Slot::Operation) return false;
    operation_.assign(text);
    return true;
  }

  // A null identifier is an empty one; a null operation leaves the one read before.
  bool null() {
    switch (place_) {
      case Place::Top:
        place_ = Place::End;
        return true;
      case Place::Record:
        if (slot_ == Slot::Ids) dropIds();
        return true;
      case Place::Ids:
        return addId({});
      case Place::End:
        break;
    }
    return false;
  }

  // Ends the body and the query. The query's keys are in ascending order: every "ids", then
  // "operation", which is always there.
  void finish() {
    out_.put(idsPresent_ ? std::string_view("]") : std::string_view("null"));
    out_.put(R"(,"operation":)");
    json::appendString(out_, operation_);
    out_.put('}');
    out_.flush();
    url_.append("operation=");
    net::appendQueryValue(url_, operation_);
  }

 private:
  enum class Place { Top, Record, Ids, End };
  enum class Slot { Ids, Operation };

  bool enter(Place from, Place to) {
    if (place_ != from) return false;
    place_ = to;
    return true;
  }

  // A later "ids" replaces what an earlier one gave.
  void dropIds() {
    out_.flush();
    body_.resize(idsStart_);
    url_.resize(queryStart_);
    idsPresent_ = false;
    idCount_ = 0;
  }

  bool addId(std::string_view id) {
    if (idCount_++ > 0) out_.put(',');
    json::appendString(out_, id);
    url_.append("ids=");
    net::appendQueryValue(url_, id);
    url_.push_back('&');
    return true;
  }

  std::string& url_;
  std::size_t queryStart_;
  std::string& body_;
  json::OutBuffer out_;
  std::size_t idsStart_ = 0;
  Place place_ = Place::Top;
  Slot slot_ = Slot::Ids;
  bool idsPresent_ = false;
  std::size_t idCount_ = 0;
  std::string operation_;
};

// [<{"type": <string or null>, "value": <string or null>} or null>, ...]
class WhitelistShape {
 public:
  explicit WhitelistShape(WhitelistBody& result) : result_(result), out_(result.body) {}

  bool beginArray() {
    if (place_ != Place::Top) return false;
    out_.put('[');
    place_ = Place::List;
    return true;
  }
  bool endArray() {
    if (place_ != Place::List) return false;
    out_.put(']');
    out_.flush();
    place_ = Place::End;
    return true;
  }
  bool beginObject() {
    if (place_ != Place::List) return false;
    type_.clear();
    value_.clear();
    place_ = Place::Entry;
    return true;
  }
  bool endObject() {
    if (place_ != Place::Entry) return false;
    separate();
    out_.put(R"({"type":)");
    json::appendString(out_, type_);
    out_.put(R"(,"value":)");
    json::appendString(out_, value_);
    out_.put('}');
    if (type_ == "domain") result_.hasDomain = true;
    place_ = Place::List;
    return true;
  }

  bool key(std::string_view key) {
    if (sameKey(key, "type")) {
      slot_ = &type_;
    } else if (sameKey(key, "value")) {
      slot_ = &value_;
    } else {
      return false;
    }
    return true;
  }

  bool string(std::string_view text) {
    if (place_ != Place::Entry) return false;
    slot_->assign(text);
    return true;
  }

  // A null entry stays null; a null field leaves the text read before.
  bool null() {
    if (place_ == Place::Entry) return true;
    if (place_ != Place::List) return false;
    separate();
    out_.put("null");
    return true;
  }

 private:
  enum class Place { Top, List, Entry, End };

  void separate() {
    if (count_++ > 0) out_.put(',');
  }

  WhitelistBody& result_;
  json::OutBuffer out_;
  Place place_ = Place::Top;
  std::string type_;
  std::string value_;
  std::string* slot_ = &type_;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<std::string> streamEmailsEdit(std::string_view input, std::string& url) {
  const std::size_t urlSize = url.size();
  std::string body;
  // Room for what the usual identifiers take, so neither text is copied while it grows; pages
  // set aside and never written cost nothing.
  body.reserve(input.size() + 64);
  url.reserve(url.size() + input.size() + input.size() / 4 + 64);
  url.push_back('?');
  {
    EmailsEditShape shape(url, body);
    if (parseWhole(input, shape)) {
      shape.finish();
      return body;
    }
  }
  url.resize(urlSize);
  url.shrink_to_fit();
  return std::nullopt;
}

std::optional<WhitelistBody> streamWhitelistEntries(std::string_view input) {
  WhitelistBody result;
  result.body.reserve(input.size() + 16);
  WhitelistShape shape(result);
  if (!parseWhole(input, shape)) return std::nullopt;
  return result;
}

}  // namespace hv::old
