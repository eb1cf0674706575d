// Declarative field tables: each record declares once, beside its struct, which member goes with
// which JSON key; the one generic reader (json/read.hpp) and writer (json/write.hpp) follow it.
//
// Declaring a record (the table is found by argument-dependent lookup, so it lives in the record's
// own namespace, right after the struct):
//
//   namespace hv::entity {
//   struct AccountItems {
//     std::string Name;
//     std::uint64_t LimitBytes = 0;
//     std::optional<std::vector<std::string>> Tags;
//   };
//   constexpr auto jsonFields(json::Type<AccountItems>) {
//     using R = AccountItems;
//     return std::tuple{json::field("name", &R::Name), json::field("limit_bytes", &R::LimitBytes),
//                       json::field("tags", &R::Tags)};
//   }
//   }  // namespace hv::entity
//
//   AccountItems a;  json::readWhole(R"({"name":"bob"})", a);  json::compact(a);
//
// Keys are written in the order of the table; when reading, a key selects the field whose key is
// exactly equal, else the first field (in table order) equal ignoring ASCII case.
//
// Member types and how they behave (reading / writing):
//   std::string, json::Text, bool     null keeps the value / always written
//   std::uint64_t                     only a non-negative integer literal up to 2^64-1
//   std::int64_t, enum E : int64_t    an integer literal in the int64 range; an enum (or an alias
//                                     of std::int64_t) serves as a distinct integer type
//   std::optional<string|int|bool>    null makes it absent / written only when present
//   std::vector<std::string|Text>     null clears it / always written, [] when empty
//   std::vector<Record>               null clears it, a null element is a default record (any
//                                     allocator: util::LargeAllocator for lists of many records)
//   std::optional<std::vector<std::string>>,
//   json::TextList                                      null makes it absent / written as null
//   std::optional<std::vector<std::optional<Record>>>   same; a null element stays absent
//   std::optional<Record>             null makes it absent; a later object for the same key is
//                                     applied to the record the earlier one created / null if
//                                     absent
//   Record                            a nested object, always written
// json::embed(&R::Member) on a std::optional<Inner> member puts Inner's fields into R's own object:
// meeting any of them creates Inner; when absent, none of its keys is written.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

namespace hv::json {

// Tag that carries a record type to its jsonFields overload.
template <class T>
struct Type {};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool plainKey = false;  // printable ASCII that needs no escape, written as it is
};

// Whether key is written between quotation marks as it is: printable ASCII other than the
// characters the writer escapes.
constexpr bool isPlainKey(std::string_view key) {
  for (char c : key) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&')
      return false;
  }
  return true;
}

template <class R, class Inner>
struct Embedded {
  std::optional<Inner> R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, isPlainKey(key)};
}

// A member R takes from one of its bases, listed in R's own table: json::inherited<R>("id",
// &R::Id).
template <class R, class M, class Base>
constexpr Field<R, M> inherited(std::string_view key, M Base::*member) {
  return {key, member, isPlainKey(key)};
}

template <class R, class Inner>
constexpr Embedded<R, Inner> embed(std::optional<Inner> R::*member) {
  return {member};
}

// A record is a type with a field table.
template <class T>
concept Record = requires {
  jsonFields(Type<T>{});
};

template <Record T>
inline constexpr auto kFields = jsonFields(Type<T>{});

}  // namespace hv::json
