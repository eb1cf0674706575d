#!/bin/sh
# Writes one shell's completion script by asking the built hv-cli: completion.sh HV_CLI SHELL OUT
# The root's pre-run hook insists on an existing socket path and announces it; the caller points
# HV_CLI_QUARANTINE_SOCKET_ADDR at any existing file, and the announcement is kept out of the
# script (and out of the build's output unless hv-cli fails).
set -eu
if ! script=$("$1" completion "$2" 2>"$3.err"); then
  cat "$3.err" >&2
  rm -f "$3.err"
  exit 1
fi
rm -f "$3.err"
printf '%s\n' "$script" | sed '1{/^using socket: /d;}' >"$3.tmp"
mv "$3.tmp" "$3"
