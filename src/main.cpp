// The program: every run goes through Execute.
#include "cmd/root.hpp"

int main(int argc, char** argv) {
  return hv::cmd::Execute(argc, argv);
}
