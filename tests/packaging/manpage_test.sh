#!/bin/sh
# Renders the hv-cli(1) page the way man does and fails on any warning of the formatter, or when
# what a reader looks for is not on the page.
# Usage: manpage_test.sh PAGE
set -eu
page=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -s "$page" ] || fail "no page at $page"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
MANWIDTH=80 LC_ALL=C.UTF-8 man -l -P cat "$page" >"$scratch/text" 2>"$scratch/err" ||
  fail "man -l failed: $(cat "$scratch/err")"
[ ! -s "$scratch/err" ] || fail "man -l warns: $(cat "$scratch/err")"

# Command paths, flags with their types and defaults, the synopsis, the hand-written sections and
# the README's recipes, as a reader would type them (ASCII hyphens).
for text in 'hv-cli emails show' 'hv-cli so limit set' 'hv-cli wl-authusers delete' \
  'hv-cli completion bash' '-a, --acc_name string' '(default "root")' '--so-type string' \
  'Aliases: accs' 'HV_CLI_QUARANTINE_SOCKET_ADDR' 'FILES' 'EXIT STATUS' \
  '"operation": "release|delete"' 'hv-cli emails show [flags] email-id' \
  'hv-cli so limit set --id id --limit n --so-type type' 'STANDARD OUTPUT AND STANDARD ERROR' \
  'source <(hv-cli completion bash 2>/dev/null)' 'hv-cli emails find --acc_name globex --release' \
  'hv-sandbox(1), jq(1)'; do
  grep -qF -- "$text" "$scratch/text" || fail "the rendered page lacks: $text"
done
echo "man page renders without warnings"
