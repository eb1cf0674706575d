// Where rendered text goes: a non-owning handle on anything with `Result<>
// write(std::string_view)`, such as the process's standard output (hv::util::Output) or a buffer in
// a test, and optionally `bool terminal()` and either `std::size_t columns()` or the `int fd()` of
// a terminal.
#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "term/rows.hpp"
#include "util/error.hpp"

namespace hv::render {

class Sink {
 public:
  template <class Target>
  requires(!std::same_as<std::remove_cvref_t<Target>, Sink>)
      Sink(Target& target)  // NOLINT(google-explicit-constructor): only a view on its target
      : target_(&target),
        write_([](void* t, std::string_view text) { return static_cast<Target*>(t)->write(text); }),
        terminal_([](void* t) {
          if constexpr (requires { static_cast<Target*>(t)->terminal(); }) {
            return static_cast<bool>(static_cast<Target*>(t)->terminal());
          } else {
            return false;
          }
        }),
        columns_([](void* t) -> std::size_t {
          if constexpr (requires { static_cast<Target*>(t)->columns(); }) {
            return static_cast<Target*>(t)->columns();
          } else if constexpr (requires { static_cast<Target*>(t)->fd(); }) {
            return term::terminalColumns(static_cast<Target*>(t)->fd());
          } else {
            return term::terminalColumns(0, nullptr);
          }
        }) {}

  Result<> write(std::string_view text) const { return write_(target_, text); }
  // Whether the target is a terminal; a target that cannot tell is not one.
  bool terminal() const { return terminal_(target_); }
  // The columns of a terminal target (term::terminalColumns); asked only when it is one.
  std::size_t columns() const { return columns_(target_); }

 private:
  void* target_;
  Result<> (*write_)(void*, std::string_view);
  bool (*terminal_)(void*);
  std::size_t (*columns_)(void*);
};

}  // namespace hv::render
