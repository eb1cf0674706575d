// hv-manpage: writes the hv-cli(1) manual page in roff, straight from the command tree the program
// itself runs. So the page never drifts from the commands, flags and help texts. Its examples are
// the recipes of the README.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/builtin.hpp"
#include "cmd/root.hpp"
#include "page.hpp"
#include "recipes.hpp"

namespace {

int failWith(const std::string& text) {
  std::fprintf(stderr, "hv-manpage: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: hv-manpage OUTPUT README VERSION DATE\n");
    return 2;
  }
  std::ifstream readme(argv[2], std::ios::binary);
  std::stringstream markdown;
  markdown << readme.rdbuf();
  if (!readme) return failWith(std::string("cannot read ") + argv[2]);
  auto recipes = hv::docs::readRecipes(markdown.str());
  if (!recipes) return failWith(recipes.error().text);

  auto root = hv::cmd::newRootCmd(hv::cmd::RunSettings{});
  hv::cli::addBuiltinCommands(*root);
  auto page = hv::manpage::manPage(
      *root, {.version = argv[3], .date = argv[4], .recipes = std::move(*recipes)});
  if (!page) return failWith(page.error().text);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << *page;
  out.close();
  if (!out) return failWith(std::string("cannot write ") + argv[1]);
  return 0;
}
