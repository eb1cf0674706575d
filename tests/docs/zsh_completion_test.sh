#!/bin/sh
# Debian's zsh, with only the line that the documentation gives in ~/.zshrc, completes hv-cli's
# commands from the script where the package installs it; without the line it does not (Debian's
# /etc/zsh/zshrc leaves the completion system off). Needs root: each zsh runs in a mount namespace
# where the built script is mounted over the machine's vendor-completions folder, with a HOME and
# ZDOTDIR of the test's own.
#   zsh_completion_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
line='autoload -Uz compinit && compinit'
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for doc in "$source_dir/README.md" "$source_dir/packaging/README.hv-cli"; do
  grep -qF -e "$line" "$doc" || fail "$doc does not give the line: $line"
done
MANWIDTH=80 LC_ALL=C.UTF-8 man -l -P cat "$build_dir/tools/manpage/hv-cli.1" 2>/dev/null |
  sed -n '/^COMPLETION/,/^[A-Z]/p' | grep -qF -e "$line" ||
  fail "the manual's COMPLETION does not give the line: $line"

work=$(mktemp -d "$build_dir/zsh-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/vendor" "$work/home"
ln -s "$build_dir/hv-cli" "$work/bin/hv-cli"
cp "$build_dir/completions/hv-cli.zsh" "$work/vendor/_hv-cli"
# Types "hv-cli " and Tab into an interactive zsh and prints what the terminal shows.
cat >"$work/drive.zsh" <<'DRIVER'
zmodload zsh/zpty || exit 3
zpty s "HOME=$1/home ZDOTDIR=$1/home PATH=$1/bin:/usr/bin:/bin PS1='$ ' TERM=dumb zsh -i"
zpty -w s 'echo RE""ADY'
zpty -r -m s out '*READY*' || exit 4
zpty -w -n s $'hv-cli \t'
sleep 1.5
out=
for i in {1..20}; do zpty -r -t s chunk && out+=$chunk; sleep 0.05; done
print -r -- "$out"
zpty -d s
DRIVER

tab_complete() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount sh -c 'mount --bind "$0/vendor" /usr/share/zsh/vendor-completions &&
    cd "$0/home" && exec zsh -f "$0/drive.zsh" "$0"' "$work"
}
: >"$work/home/.zshrc"
touch "$work/home/a-file-name"
without=$(tab_complete)
printf '%s\n' "$line" >"$work/home/.zshrc"
with=$(tab_complete)
for command in accounts emails settings; do
  printf '%s\n' "$with" | grep -q "$command" || fail "no $command offered after Tab: $with"
done
printf '%s\n' "$without" | grep -q accounts &&
  fail "commands were offered without the line, so the test shows nothing: $without"
printf '%s\n' "$without" | grep -q a-file-name || fail "without the line, not file names: $without"
echo "zsh completes hv-cli's commands with: $line"
