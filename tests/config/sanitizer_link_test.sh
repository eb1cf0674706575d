#!/bin/sh
# A static binary with sanitizer runtimes crashes at start-up: configuring with sanitizer flags
# must say that hv-cli is linked dynamically, and must not ask for a static link, even where the
# standalone static binary was asked for.
#   sanitizer_link_test.sh SOURCE_DIR WORK_DIR GENERATOR
set -eu
source_dir=$1 work=$2 generator=$3
rm -rf "$work"
out=$(cmake -S "$source_dir" -B "$work" -G "$generator" -DHV_BUILD_TESTS=OFF -DHV_STATIC_BINARY=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" 2>&1) || {
  echo "$out"
  exit 1
}
status=0
if ! printf '%s\n' "$out" | grep -q "Sanitizer flags given: hv-cli is linked dynamically"; then
  echo "no notice that the static link is off:"
  printf '%s\n' "$out"
  status=1
fi
if grep -rq --include=build.ninja --include=link.txt -e "-static-pie" "$work"; then
  echo "a static link is still asked for:"
  grep -rn --include=build.ninja --include=link.txt -e "-static-pie" "$work"
  status=1
fi
rm -rf "$work"
exit $status
