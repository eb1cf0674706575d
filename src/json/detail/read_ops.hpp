// The reader's machinery: for every member type, a table of what it does with each JSON token,
// built from the field tables at compile time. The token-driven parser (read.cpp) walks these
// tables, so no record needs code of its own. Use json/read.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json/detail/traits.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "json/utf8.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"

namespace hv::json::detail {

enum class Extent { Whole, First };

// A number token: its text as written, and its value when the parser could hold it exactly.
struct Number {
  enum class Kind { Signed, Unsigned, Other };
  std::string_view literal;
  Kind kind = Kind::Other;
  std::int64_t signedValue = 0;
  std::uint64_t unsignedValue = 0;
};

struct Ops;

// A place to put one JSON value, and the operations of its type.
struct Target {
  void* object = nullptr;
  const Ops* ops = nullptr;
};

// What a value of one type does with each token. A null entry means that kind of JSON value does
// not fit the type; null itself always fits.
struct Ops {
  std::string_view expected;  // for error texts, e.g. "an unsigned integer"
  // `arena`, when not null, holds the bytes of texts read (json/text.hpp).
  void (*string)(void*, std::string_view, Arena* arena) = nullptr;
  bool (*number)(void*, const Number&) = nullptr;  // false: the number is not acceptable
  void (*boolean)(void*, bool) = nullptr;
  void (*null)(void*) = nullptr;
  Target (*object)(void*) = nullptr;         // the record whose members follow
  Target (*array)(void*, Arena*) = nullptr;  // the list whose elements follow
  // Records: where the key's value goes. `exactKey` is set to the field's own key when that is
  // exactly equal to the key read, and left alone otherwise.
  Target (*key)(void*, std::string_view, std::string_view& exactKey) = nullptr;
  Target (*element)(void*, Arena*) = nullptr;  // lists: where the next element goes
  void (*end)(void*, Arena*) = nullptr;        // lists: the array has ended, when not null
};

// Takes any value and keeps nothing: the value of a key that selects no field.
extern const Ops kSkip;

Result<> parse(std::string_view text, Target root, Extent extent, Arena* arena = nullptr);

// The state of a reader fed in pieces (json/read.hpp).
struct FirstValueState;

template <class T>
constexpr Ops makeOps();

template <class T>
inline constexpr Ops kOps = makeOps<T>();

template <class T>
Target targetOf(T& value) {
  return {&value, &kOps<T>};
}

template <class T>
T& as(void* object) {
  return *static_cast<T*>(object);
}

// Key lookup: the exact key first, else the first field in table order equal ignoring case.
template <class Eq, class R, class M>
bool matchField(R& record, const Field<R, M>& field, std::string_view key, Target& out,
                std::string_view& matched) {
  if (!Eq{}(field.key, key)) return false;
  out = targetOf(record.*(field.member));
  matched = field.key;
  return true;
}

template <class Eq, Record R>
bool matchFields(R& record, std::string_view key, Target& out, std::string_view& matched);

template <class Eq, Record R>
bool hasKey(std::string_view key);

template <class Eq, class R, class M>
bool fieldHasKey(const Field<R, M>& field, std::string_view key) {
  return Eq{}(field.key, key);
}

template <class Eq, class R, class Inner>
bool fieldHasKey(const Embedded<R, Inner>&, std::string_view key) {
  return hasKey<Eq, Inner>(key);
}

template <class Eq, Record R>
bool hasKey(std::string_view key) {
  return std::apply([&](const auto&... fields) { return (fieldHasKey<Eq>(fields, key) || ...); },
                    kFields<R>);
}

// An embedded record comes into being when one of its keys is met.
template <class Eq, class R, class Inner>
bool matchField(R& record, const Embedded<R, Inner>& field, std::string_view key, Target& out,
                std::string_view& matched) {
  if (!hasKey<Eq, Inner>(key)) return false;
  auto& inner = record.*(field.member);
  if (!inner) inner.emplace();
  return matchFields<Eq>(*inner, key, out, matched);
}

template <class Eq, Record R>
bool matchFields(R& record, std::string_view key, Target& out, std::string_view& matched) {
  return std::apply(
      [&](const auto&... fields) {
        return (matchField<Eq>(record, fields, key, out, matched) || ...);
      },
      kFields<R>);
}

struct Exact {
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
// How keys are matched against a record's fields when they differ from its names: ignoring the
// case of ASCII letters only.
struct IgnoringCase {
  bool operator()(std::string_view a, std::string_view b) const {
    return util::equalIgnoringAsciiCase(a, b);
  }
};

template <Record R>
Target findKey(void* object, std::string_view key, std::string_view& exactKey) {
  Target out;
  if (matchFields<Exact>(as<R>(object), key, out, exactKey)) return out;
  std::string_view caseless;
  if (matchFields<IgnoringCase>(as<R>(object), key, out, caseless)) return out;
  return {nullptr, &kSkip};
}

template <class E>
constexpr std::string_view listExpectation() {
  if constexpr (std::is_same_v<E, std::string> || std::is_same_v<E, Text> ||
                std::is_same_v<E, TextList>) {
    return "an array of strings";
  } else if constexpr (IsOptional<E>::value) {
    return listExpectation<typename E::value_type>();
  } else {
    return "an array of objects";
  }
}

// The value inside an optional, created when absent.
template <class T>
void* presentValue(void* object) {
  auto& value = as<T>(object);
  if (!value) value.emplace();
  return &*value;
}

template <class T>
constexpr Ops makeOps() {
  Ops ops;
  ops.null = [](void*) {};
  if constexpr (std::is_same_v<T, std::string>) {
    ops.expected = "a string";
    ops.string = [](void* o, std::string_view text, Arena*) { as<std::string>(o).assign(text); };
  } else if constexpr (std::is_same_v<T, Text>) {
    ops.expected = "a string";
    ops.string = [](void* o, std::string_view text, Arena* arena) {
      as<Text>(o) = arena != nullptr ? Text::in(*arena, text) : Text(text);
    };
  } else if constexpr (std::is_same_v<T, bool>) {
    ops.expected = "a boolean";
    ops.boolean = [](void* o, bool value) { as<bool>(o) = value; };
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    ops.expected = "an unsigned integer";
    ops.number = [](void* o, const Number& n) {
      // A minus sign is refused even on zero: the value must be written as a natural number.
      if (n.literal.starts_with('-')) return false;
      if (n.kind == Number::Kind::Signed) {
        as<std::uint64_t>(o) = static_cast<std::uint64_t>(n.signedValue);
      } else if (n.kind == Number::Kind::Unsigned) {
        as<std::uint64_t>(o) = n.unsignedValue;
      } else {
        return false;
      }
      return true;
    };
  } else if constexpr (SignedInteger<T>) {
    ops.expected = "an integer";
    ops.number = [](void* o, const Number& n) {
      if (n.kind != Number::Kind::Signed) return false;
      as<T>(o) = static_cast<T>(n.signedValue);
      return true;
    };
  } else if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    constexpr const Ops& inner = kOps<Inner>;
    ops = inner;
    ops.null = [](void* o) { as<T>(o).reset(); };
    if constexpr (std::is_same_v<Inner, std::string>) {
      ops.string = [](void* o, std::string_view text, Arena* arena) {
        kOps<Inner>.string(presentValue<T>(o), text, arena);
      };
    } else if constexpr (std::is_same_v<Inner, bool>) {
      ops.boolean = [](void* o, bool value) { as<T>(o) = value; };
    } else if constexpr (std::is_same_v<Inner, std::uint64_t> || SignedInteger<Inner>) {
      ops.number = [](void* o, const Number& n) {
        Inner candidate{};
        if (!kOps<Inner>.number(&candidate, n)) return false;
        as<T>(o) = candidate;
        return true;
      };
    } else if constexpr (IsVector<Inner>::value) {
      ops.array = [](void* o, Arena* arena) {
        return kOps<Inner>.array(presentValue<T>(o), arena);
      };
    } else {
      ops.object = [](void* o) { return kOps<Inner>.object(presentValue<T>(o)); };
    }
  } else if constexpr (IsVector<T>::value) {
    using Element = typename T::value_type;
    ops.expected = listExpectation<Element>();
    ops.null = [](void* o) { as<T>(o).clear(); };
    ops.array = [](void* o, Arena*) {
      as<T>(o).clear();
      return Target{o, &kOps<T>};
    };
    ops.element = [](void* o, Arena*) { return targetOf(as<T>(o).emplace_back()); };
  } else if constexpr (std::is_same_v<T, TextList>) {
    ops.expected = listExpectation<TextList>();
    ops.null = [](void* o) { as<T>(o).reset(); };
    ops.array = [](void* o, Arena* arena) {
      as<T>(o).readStart(arena);
      return Target{o, &kOps<T>};
    };
    ops.element = [](void* o, Arena* arena) { return targetOf(as<T>(o).readElement(arena)); };
    ops.end = [](void* o, Arena* arena) { as<T>(o).readEnd(arena); };
  } else {
    static_assert(Record<T>, "no JSON form for this type: give it a field table");
    ops.expected = "a JSON object";
    ops.object = [](void* o) { return Target{o, &kOps<T>}; };
    ops.key = &findKey<T>;
  }
  return ops;
}

}  // namespace hv::json::detail
