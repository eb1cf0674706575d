// Writes a large `input` text to standard output: for emails edit, COUNT email identifiers (15
// hexadecimal digits each, about 18 bytes an identifier) and the operation release; for whitelist
// add, COUNT email entries (about 54 bytes an entry). The same COUNT always gives the same bytes.
//   generate ids COUNT
//   generate entries COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "ids") != 0 && std::strcmp(argv[1], "entries") != 0)) {
    std::fprintf(stderr, "usage: %s ids|entries COUNT\n", argv[0]);
    return 2;
  }
  const bool ids = std::strcmp(argv[1], "ids") == 0;
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  std::uint64_t id = 0x5a17e3c0ffee123ULL;
  std::fputs(ids ? "{\"ids\": [" : "[", stdout);
  for (unsigned long i = 0; i < count; ++i) {
    if (ids) {
      id = (id * 6364136223846793005ULL + 1442695040888963407ULL) & 0xFFFFFFFFFFFFFFFULL;
      std::printf("%s\"%015llx\"", i > 0 ? "," : "", static_cast<unsigned long long>(id));
    } else {
      std::printf("%s{\"type\": \"email\", \"value\": \"u%09lu@example.com\"}", i > 0 ? ", " : "",
                  i);
    }
  }
  std::fputs(ids ? "], \"operation\": \"release\"}" : "]", stdout);
  return 0;
}
