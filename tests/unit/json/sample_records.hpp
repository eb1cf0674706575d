// Small records covering every member kind the field tables support.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.hpp"

namespace probe {

using hv::json::field;

// The smallest record of the set: other records hold it as an optional, as a list element and as
// an optional list element, so one layout serves those nestings.
struct Leaf {
  std::string Name;
  std::int64_t N = 0;
};
// Type<Leaf> makes probe an associated namespace, so an unqualified jsonFields call with that
// argument finds this overload. It must therefore stay in the namespace of its record.
constexpr auto jsonFields(hv::json::Type<Leaf>) {
  return std::tuple{field("name", &Leaf::Name), field("n", &Leaf::N)};
}

// With a fixed underlying type and no enumerators, any std::int64_t value is valid here, such as
// Mode{2}.
enum Mode : std::int64_t {};

struct Sample {
  std::string Text;
  std::uint64_t U = 0;
  std::int64_t I = 0;
  Mode M{};
  bool Flag = false;
  std::optional<std::vector<std::string>> Words;
  std::vector<std::string> Tags;
  std::optional<Leaf> Ref;
  // Absence is possible at two levels: the whole list writes as null, a missing element as null
  // inside the brackets, as in [null,{"name":"s","n":0}].
  std::optional<std::vector<std::optional<Leaf>>> Slots;
  std::vector<Leaf> Leaves;
  std::optional<std::string> Opt;
};
// The tuple's order is the order of the written keys, and the write tests compare whole texts, so
// moving an entry breaks them.
constexpr auto jsonFields(hv::json::Type<Sample>) {
  using R = Sample;
  return std::tuple{field("text", &R::Text),     field("u", &R::U),       field("i", &R::I),
                    field("mode", &R::M),        field("flag", &R::Flag), field("words", &R::Words),
                    field("tags", &R::Tags),     field("ref", &R::Ref),   field("slots", &R::Slots),
                    field("leaves", &R::Leaves), field("opt", &R::Opt)};
}

// Two keys differing only in case: an exact match wins, otherwise the first one declared.
struct Twins {
  std::string Upper;
  std::string Lower;
};
constexpr auto jsonFields(hv::json::Type<Twins>) {
  return std::tuple{field("Name", &Twins::Upper), field("name", &Twins::Lower)};
}

// A record whose fields sit inside another's object.
struct Part {
  std::string A;
  std::uint64_t B = 0;
};
constexpr auto jsonFields(hv::json::Type<Part>) {
  return std::tuple{field("a", &Part::A), field("b", &Part::B)};
}

struct Whole {
  // When absent, "a" and "b" are left out altogether; when present they stand beside "c", not in
  // an object of their own.
  std::optional<Part> Inner;
  std::string C;
};
constexpr auto jsonFields(hv::json::Type<Whole>) {
  return std::tuple{hv::json::embed(&Whole::Inner), field("c", &Whole::C)};
}

// Optional scalars are left out when absent.
struct Request {
  std::string Name;
  std::optional<std::string> Alias;
  std::optional<bool> Enabled;
  std::optional<std::int64_t> Count;
};
constexpr auto jsonFields(hv::json::Type<Request>) {
  using R = Request;
  return std::tuple{field("name", &R::Name), field("alias", &R::Alias),
                    field("enabled", &R::Enabled), field("count", &R::Count)};
}

struct Empty {};
constexpr auto jsonFields(hv::json::Type<Empty>) {
  return std::tuple{};
}

}  // namespace probe
