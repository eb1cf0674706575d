# Writes a C++ source that holds each completion script of this folder as one string, so the
# scripts stay shell files that the shells and checkers read as they are:
#   cmake -DDIR=<this folder> -DOUT=<file.cpp> -P embed.cmake
set(out "// Generated at build time from src/cli/scripts/; edit those files instead.\n")
string(APPEND out "#include \"cli/scripts.hpp\"\n\nnamespace hv::cli::scripts {\n")
foreach(pair "kBash;completion.bash" "kZsh;completion.zsh" "kFish;completion.fish"
             "kPowerShell;completion.ps1")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${DIR}/${file}" content)
  if(content MATCHES "\\)script\"")
    message(FATAL_ERROR "${file} holds the end mark of a raw string: )script\"")
  endif()
  string(APPEND out "const std::string_view ${name} = R\"script(${content})script\";\n")
endforeach()
string(APPEND out "}  // namespace hv::cli::scripts\n")
file(WRITE "${OUT}.tmp" "${out}")
file(RENAME "${OUT}.tmp" "${OUT}")
