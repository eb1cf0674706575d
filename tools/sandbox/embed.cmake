# Writes a C++ source that holds the sample seed file as one string: cmake -DIN=... -DOUT=... -P
file(READ "${IN}" content)
file(WRITE "${OUT}.tmp"
  "// Generated from sample-seed.json at build time; edit that file instead.\n"
  "#include <string_view>\n"
  "namespace hv::sandbox {\n"
  "extern const std::string_view kSampleSeed;\n"
  "const std::string_view kSampleSeed = R\"seed(${content})seed\";\n"
  "}  // namespace hv::sandbox\n")
file(RENAME "${OUT}.tmp" "${OUT}")
