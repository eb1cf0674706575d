#include "cmd/root.hpp"

namespace hv::cmd {

int Execute(int, char**) {
  return 0;
}

}  // namespace hv::cmd
