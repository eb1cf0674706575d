// Where rendered text goes: a non-owning handle on anything with `Result<>
// write(std::string_view)`, such as the process's standard output (hv::util::Output) or a buffer in
// a test, and optionally `bool terminal()`.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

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
        }) {}

  Result<> write(std::string_view text) const { return write_(target_, text); }
  // Whether the target is a terminal; a target that cannot tell is not one.
  bool terminal() const { return terminal_(target_); }

 private:
  void* target_;
  Result<> (*write_)(void*, std::string_view);
  bool (*terminal_)(void*);
};

}  // namespace hv::render
