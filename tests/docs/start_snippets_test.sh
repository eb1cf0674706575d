#!/bin/sh
# Every documented way of starting hv-sandbox by hand, run as printed, as a script, 30 times each:
# the commands after the start must find the service answering every time. Each run has a /tmp
# and a process table of its own (a mount and PID namespace), so nothing stays behind and nothing
# on the machine is touched. Needs root.
#   start_snippets_test.sh SOURCE_DIR BUILD_DIR [RUNS]
set -eu
source_dir=$1
build_dir=$2
runs=${3:-30}
# In the build folder, which may itself be under /tmp: each run's fresh /tmp is made here and
# brought in with what the run needs, so hiding the old /tmp hides nothing the run uses.
work=$(mktemp -d "$build_dir/start-snippets.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"

# The README's block, from the socket path to the end, with the installed names.
awk '/^sock=\$\(mktemp -d\)\/q.sock$/ { on = 1 } on { print } on && /^kill \$!$/ { exit }' \
  "$source_dir/README.md" |
  sed -e 's|build-release/tools/sandbox/hv-sandbox|hv-sandbox|' \
    -e 's|build-release/hv-cli|hv-cli|' >"$work/readme.sh"
# The package READMEs' indented blocks, from the start to the first empty line.
for readme in README.hv-sandbox README.hv-cli; do
  awk '/^  hv-sandbox \/tmp\/q.sock &$/ { on = 1 } on && /^$/ { exit } on { print substr($0, 3) }' \
    "$source_dir/packaging/$readme" >"$work/$readme.sh"
done
# The manual's first example.
awk '/^\.SH EXAMPLES/ { section = 1 } section && /^\.EE/ { exit } on { print }
     section && /^\.EX/ { on = 1 }' "$source_dir/tools/sandbox/hv-sandbox.1" |
  sed -e 's/\\-/-/g' -e 's/\\e/\\/g' >"$work/manual.sh"

failed=0
for snippet in readme.sh README.hv-sandbox.sh README.hv-cli.sh manual.sh; do
  if ! grep -q 'hv-sandbox .*&$' "$work/$snippet" || ! grep -q 'hv-cli' "$work/$snippet"; then
    echo "FAIL $snippet: no start found in the documentation" >&2
    failed=1
    continue
  fi
  good=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    # The binaries are bound in, not copied: a run costs no copy of them.
    # shellcheck disable=SC2016 # expanded by the inner shell
    if PATH="/tmp/.bin:/usr/bin:/bin" unshare --mount --pid --fork --mount-proc sh -c '
      mount -t tmpfs tmpfs "$1" && mkdir "$1/.bin" &&
        : >"$1/.bin/hv-cli" && mount --bind "$2" "$1/.bin/hv-cli" &&
        : >"$1/.bin/hv-sandbox" && mount --bind "$3" "$1/.bin/hv-sandbox" &&
        cp "$4" "$1/.snippet.sh" && mount --move "$1" /tmp && cd /tmp && sh -e .snippet.sh' \
      sh "$work/tmp" "$build_dir/hv-cli" "$build_dir/tools/sandbox/hv-sandbox" \
      "$work/$snippet" >"$work/out" 2>&1; then
      good=$((good + 1))
    else
      echo "FAIL $snippet, run $i:" >&2
      cat "$work/out" >&2
    fi
  done
  echo "$snippet: $good of $runs runs answered"
  [ "$good" -eq "$runs" ] || failed=1
done
exit "$failed"
