#!/bin/sh
# Builds the Debian package from a build folder into a scratch folder, unpacks it into a scratch
# root and checks its files, its control fields and the run-time dependencies it declares.
# Usage: deb_contents_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! (cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not build the package"
fi
set -- "$scratch"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected exactly one package, found: $*"
deb=$1
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

for file in usr/bin/hv-cli usr/bin/hv-sandbox \
  usr/share/bash-completion/completions/hv-cli \
  usr/share/zsh/vendor-completions/_hv-cli \
  usr/share/fish/vendor_completions.d/hv-cli.fish \
  usr/share/man/man1/hv-cli.1.gz; do
  [ -s "$root/$file" ] || fail "missing or empty: /$file"
done
for program in hv-cli hv-sandbox; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
gzip -t "$root/usr/share/man/man1/hv-cli.1.gz" || fail "the man page is not valid gzip"

# The completion scripts are the shells' code only: the socket notice is not part of them.
for file in usr/share/bash-completion/completions/hv-cli usr/share/zsh/vendor-completions/_hv-cli \
  usr/share/fish/vendor_completions.d/hv-cli.fish; do
  if grep -q '^using socket:' "$root/$file"; then fail "/$file holds the socket notice"; fi
  grep -q 'hv-cli' "$root/$file" || fail "/$file does not complete hv-cli"
done
bash -n "$root/usr/share/bash-completion/completions/hv-cli" || fail "bash completion: syntax"
if command -v zsh >/dev/null; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_hv-cli" || fail "zsh completion: syntax"
fi
if command -v fish >/dev/null; then
  fish --no-execute "$root/usr/share/fish/vendor_completions.d/hv-cli.fish" ||
    fail "fish completion: syntax"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hv-cli ] || fail "Package: $(field Package)"
[ "$(field Section)" = admin ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Description | grep -q 'quarantine' || fail "Description: $(field Description)"

# hv-cli is linked statically and needs no shared library; hv-sandbox needs the C library, which
# dpkg-shlibdeps finds from the binaries themselves.
depends=$(field Depends)
names=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g' | sort -u |
  tr '\n' ' ')
[ "$names" = "libc6 " ] || fail "Depends: $depends"
if readelf -d "$root/usr/bin/hv-cli" | grep -q NEEDED; then
  fail "the packaged hv-cli needs shared libraries: $(readelf -d "$root/usr/bin/hv-cli" | grep NEEDED)"
fi

# The packaged program runs, and its help names its commands.
"$root/usr/bin/hv-cli" --help | grep -q 'wl-senders' || fail "the packaged hv-cli does not run"
echo "package $(basename "$deb"): files, fields and Depends ($depends) as expected"
