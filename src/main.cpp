#include "cmd/root.hpp"

int main(int argc, char** argv) {
  return hv::cmd::Execute(argc, argv);
}
