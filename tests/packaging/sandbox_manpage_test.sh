#!/bin/sh
# Renders the hv-sandbox(1) page the way man does and fails on any warning of the formatter; checks
# that it documents every option the program's help lists, that its version is the package's, that
# the example seed on the page is one the sandbox accepts, and that the first example script works
# and gives up when the sandbox cannot start.
# Usage: sandbox_manpage_test.sh PAGE HV_SANDBOX CHANGELOG HV_CLI
set -eu
page=$1
sandbox=$2
changelog=$3
cli=$4
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -s "$page" ] || fail "no page at $page"
scratch=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
lexgrog "$page" >/dev/null || fail "lexgrog cannot read the NAME section"
MANWIDTH=80 LC_ALL=C.UTF-8 man -l -P cat "$page" >"$scratch/text" 2>"$scratch/err" ||
  fail "man -l failed: $(cat "$scratch/err")"
[ ! -s "$scratch/err" ] || fail "man -l warns: $(cat "$scratch/err")"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'SEED FILES' SIGNALS 'WHAT IT REFUSES' LIMITS \
  'CHOICES BEYOND THE API' 'EXIT STATUS' EXAMPLES; do
  grep -qx "$section" "$scratch/text" || fail "the page has no section $section"
done
version=$(sed -n '1s/^hv-cli (\([^)]*\)).*/\1/p' "$changelog")
grep -q "^\.TH HV\\\\-SANDBOX 1 [0-9-]* \"hv-cli $version\"" "$page" ||
  fail "the page does not name version $version"

# Every option of the help has its entry under OPTIONS, as a reader types it (ASCII hyphens).
"$sandbox" --help >"$scratch/help"
options=$(grep -Eo -- '(^|[ ,])--?[a-z][a-z-]*' "$scratch/help" | sed 's/^[ ,]*//' | sort -u)
[ -n "$options" ] || fail "no options found in the help"
sed -n '/^OPTIONS$/,/^SEED FILES$/p' "$scratch/text" >"$scratch/options"
for option in $options; do
  grep -qE -- "^ {7}(.*, )?$option([ ,=]|$)" "$scratch/options" ||
    fail "OPTIONS does not describe $option"
done

# The example seed, as printed on the page.
sed -n '/An example with one entry of each kind:/,/^SIGNALS$/p' "$scratch/text" | sed '1d;$d' \
  >"$scratch/seed.json"
jq empty "$scratch/seed.json" || fail "the example seed is not JSON"
"$sandbox" "$scratch/q.sock" --seed "$scratch/seed.json" 2>"$scratch/log" &
pid=$!
tries=0
while [ ! -S "$scratch/q.sock" ] && kill -0 "$pid" 2>/dev/null && [ $tries -lt 600 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if [ ! -S "$scratch/q.sock" ]; then
  status=0
  wait "$pid" || status=$?
  pid=
  fail "the sandbox does not start from the example seed (status $status): $(cat "$scratch/log")"
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the sandbox ended with status $status: $(cat "$scratch/log")"
# The first example, as printed, on a scratch socket, with the built programs first on the path.
sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' "$scratch/text" |
  sed -n '/^ *hv-sandbox \/tmp\/q.sock &$/,/^ *kill "\$pid"$/p' | sed 's/^ *//' |
  sed "s|/tmp/q.sock|$scratch/example.sock|g" >"$scratch/example.sh"
grep -q 'until \[ -S' "$scratch/example.sh" || fail "no example script found: $(cat "$scratch/example.sh")"
bin=$scratch/bin
mkdir "$bin"
ln -s "$(realpath "$sandbox")" "$bin/hv-sandbox"
ln -s "$(realpath "$cli")" "$bin/hv-cli"
status=0
PATH=$bin:$PATH timeout 60 sh "$scratch/example.sh" >"$scratch/example.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the example script failed (status $status): $(cat "$scratch/example.out")"
grep -q 'acme' "$scratch/example.out" || fail "the example lists no accounts: $(cat "$scratch/example.out")"
# A path that is not a socket: the sandbox refuses to start, and the script says so and stops.
rm -f "$scratch/example.sock"
: >"$scratch/example.sock"
status=0
PATH=$bin:$PATH timeout 60 sh "$scratch/example.sh" >"$scratch/example.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the example script on a refused start: status $status"
grep -q 'hv-sandbox did not start' "$scratch/example.out" ||
  fail "the example script on a refused start: $(cat "$scratch/example.out")"
echo "hv-sandbox(1) renders without warnings, its example seed starts the sandbox and its example" \
  "script runs and gives up on a refused start"
