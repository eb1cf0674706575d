#!/bin/sh
# Builds the packages from a build folder into a scratch folder and checks them the way their
# users' tools do: lintian and dpkg-deb for the two .debs, rpm for the two RPMs. Checks the exact
# file lists, the control fields, the run-time dependencies, and that the packaged programs run.
# Usage: packages_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in lintian rpm rpmbuild dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/bootstrap test installs it)"
done

if ! (cd "$build" && cpack -G 'DEB;RPM' -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not build the packages"
fi
version=$(sed -n '1s/^hv-cli (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
out=$scratch/out
for file in "hv-cli_${version}_amd64.deb" "hv-sandbox_${version}_amd64.deb" \
  "hv-cli-${version}-1.x86_64.rpm" "hv-sandbox-${version}-1.x86_64.rpm"; do
  [ -f "$out/$file" ] || fail "no $file among: $(cd "$out" && ls ./*.deb ./*.rpm | tr '\n' ' ')"
done
[ "$(ls "$out"/*.deb "$out"/*.rpm | wc -l)" -eq 4 ] || fail "more packages than expected: $(ls "$out")"

# lintian: nothing at the levels error and warning. Overrides are allowed, each with its reason.
lintian --fail-on error,warning "$out"/*.deb >"$scratch/lintian" 2>&1 || {
  cat "$scratch/lintian" >&2
  fail "lintian finds errors or warnings"
}
if grep -q '^[EW]:' "$scratch/lintian"; then
  cat "$scratch/lintian" >&2
  fail "lintian finds errors or warnings"
fi

# Exact contents. The stand-in service stays out of the hv-cli package.
deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./|/|; /[^/]$/p' | sort; }
rpm_files() { rpm -qlp "$1" 2>/dev/null | grep -v '^/usr/lib/\.build-id' | sort; }
expect() {
  printf '%s\n' "$@" | sort >"$scratch/expected"
  if ! diff -u "$scratch/expected" "$scratch/actual" >"$scratch/diff"; then
    cat "$scratch/diff" >&2
    return 1
  fi
}
cli_common="/usr/bin/hv-cli
/usr/share/bash-completion/completions/hv-cli
/usr/share/fish/vendor_completions.d/hv-cli.fish
/usr/share/man/man1/hv-cli.1.gz
/usr/share/doc/hv-cli/README.md
/usr/share/doc/hv-cli/changelog.gz
/usr/share/doc/hv-cli/copyright"
sandbox_files="/usr/bin/hv-sandbox
/usr/share/man/man1/hv-sandbox.1.gz
/usr/share/doc/hv-sandbox/changelog.gz
/usr/share/doc/hv-sandbox/copyright
/usr/share/doc/hv-sandbox/examples/sample-seed.json"
deb_files "$out/hv-cli_${version}_amd64.deb" >"$scratch/actual"
expect "$cli_common" /usr/share/zsh/vendor-completions/_hv-cli /usr/share/lintian/overrides/hv-cli ||
  fail "hv-cli .deb: unexpected contents"
deb_files "$out/hv-sandbox_${version}_amd64.deb" >"$scratch/actual"
expect "$sandbox_files" || fail "hv-sandbox .deb: unexpected contents"
# RPM lists the folders a package owns as well: only its own, never the shells' or the system's.
rpm_files "$out/hv-cli-${version}-1.x86_64.rpm" >"$scratch/actual"
expect "$cli_common" /usr/share/zsh/site-functions/_hv-cli /usr/share/doc/hv-cli ||
  fail "hv-cli RPM: unexpected contents"
rpm_files "$out/hv-sandbox-${version}-1.x86_64.rpm" >"$scratch/actual"
expect "$sandbox_files" /usr/share/doc/hv-sandbox /usr/share/doc/hv-sandbox/examples ||
  fail "hv-sandbox RPM: unexpected contents"

# Control fields.
field() { dpkg-deb -f "$out/$1_${version}_amd64.deb" "$2"; }
names() { printf '%s\n' "$1" | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g' | sed '/^$/d' | sort -u | tr '\n' ' '; }
for package in hv-cli hv-sandbox; do
  [ "$(field $package Package)" = $package ] || fail "Package: $(field $package Package)"
  [ "$(field $package Source)" = hv-cli ] || fail "$package Source: $(field $package Source)"
  [ "$(field $package Section)" = admin ] || fail "$package Section: $(field $package Section)"
  field $package Maintainer | grep -Eq '^[^<]+ <[^@<>]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' ||
    fail "$package Maintainer: $(field $package Maintainer)"
  if field $package Maintainer | grep -q '@localhost'; then
    fail "$package Maintainer: $(field $package Maintainer)"
  fi
done
[ "$(field hv-cli Recommends)" = bash-completion ] || fail "hv-cli Recommends: $(field hv-cli Recommends)"
[ -z "$(field hv-cli Depends)" ] || fail "the static hv-cli depends on: $(field hv-cli Depends)"
[ "$(names "$(field hv-sandbox Depends)")" = "libc6 " ] ||
  fail "hv-sandbox Depends: $(field hv-sandbox Depends)"
[ "$(field hv-sandbox Suggests)" = hv-cli ] || fail "hv-sandbox Suggests: $(field hv-sandbox Suggests)"
if rpm -qp --requires "$out/hv-cli-${version}-1.x86_64.rpm" 2>/dev/null | grep -q '^lib'; then
  fail "the hv-cli RPM requires shared libraries"
fi
rpm -qp --requires "$out/hv-sandbox-${version}-1.x86_64.rpm" 2>/dev/null | grep -q '^libc\.so\.6' ||
  fail "the hv-sandbox RPM does not require the C library"

# The packaged files work: programs run, completion scripts parse, documents read.
root=$scratch/root
dpkg-deb -x "$out/hv-cli_${version}_amd64.deb" "$root"
dpkg-deb -x "$out/hv-sandbox_${version}_amd64.deb" "$root"
if readelf -d "$root/usr/bin/hv-cli" | grep -q NEEDED; then
  fail "the packaged hv-cli needs shared libraries"
fi
"$root/usr/bin/hv-cli" --help | grep -q 'wl-senders' || fail "the packaged hv-cli does not run"
"$root/usr/bin/hv-sandbox" --help | grep -q 'SOCKET' || fail "the packaged hv-sandbox does not run"
for file in usr/share/bash-completion/completions/hv-cli usr/share/zsh/vendor-completions/_hv-cli \
  usr/share/fish/vendor_completions.d/hv-cli.fish; do
  # The completion scripts are the shells' code only: the socket notice is not part of them.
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
for page in hv-cli hv-sandbox; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not valid gzip"
done
zcat "$root/usr/share/doc/hv-cli/changelog.gz" | grep -q "^hv-cli ($version)" ||
  fail "the changelog's latest entry is not $version"
jq empty "$root/usr/share/doc/hv-sandbox/examples/sample-seed.json" ||
  fail "the sample seed is not JSON"

echo "packages of $version: lintian clean; contents, fields and dependencies as expected"
for file in "$out"/*.deb "$out"/*.rpm; do echo "  $(basename "$file")"; done
