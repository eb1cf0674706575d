#!/bin/sh
# Writes one shell's completion script by asking the built hv-cli: completion.sh HV_CLI SHELL OUT
# The root's pre-run hook insists on an existing socket path and announces it on the first line of
# standard output; the caller points HV_CLI_QUARANTINE_SOCKET_ADDR at any existing file, and that
# line is dropped here.
set -eu
script=$("$1" completion "$2")
printf '%s\n' "$script" | sed '1{/^using socket: /d;}' > "$3.tmp"
mv "$3.tmp" "$3"
