#!/bin/sh
# Builds the packages from a build folder into a scratch folder and checks them the way their
# users' tools do: lintian and dpkg-deb for the two .debs, rpm for the two RPMs. Checks the exact
# file lists, the control fields, the run-time and weak dependencies, the changelogs, the licence
# file, the systemd unit (systemd-analyze), and that the packaged programs run.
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
for tool in lintian rpm rpmbuild dpkg-deb systemd-analyze; do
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

# lintian -I: nothing at the levels error, warning and info. Overrides are allowed, each with its
# reason.
lintian -I --fail-on error,warning,info "$out"/*.deb >"$scratch/lintian" 2>&1 || {
  cat "$scratch/lintian" >&2
  fail "lintian -I finds errors, warnings or notes"
}
if grep -q '^[EWI]:' "$scratch/lintian"; then
  cat "$scratch/lintian" >&2
  fail "lintian -I finds errors, warnings or notes"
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
/usr/lib/systemd/system/hv-cli-metrics.service
/usr/lib/systemd/system/hv-cli-metrics.timer
/usr/share/bash-completion/completions/hv-cli
/usr/share/fish/vendor_completions.d/hv-cli.fish
/usr/share/man/man1/hv-cli.1.gz
/usr/share/doc/hv-cli/README
/usr/share/doc/hv-cli/changelog.gz
/usr/share/doc/hv-cli/copyright
/usr/share/doc/hv-cli/examples/icinga2.conf
/usr/share/doc/hv-cli/examples/nagios.cfg"
sandbox_files="/usr/bin/hv-sandbox
/usr/lib/sysusers.d/hv-sandbox.conf
/usr/lib/systemd/system/hv-sandbox.service
/usr/share/man/man1/hv-sandbox.1.gz
/usr/share/doc/hv-sandbox/README
/usr/share/doc/hv-sandbox/changelog.gz
/usr/share/doc/hv-sandbox/copyright
/usr/share/doc/hv-sandbox/examples/sample-seed.json"
deb_files "$out/hv-cli_${version}_amd64.deb" >"$scratch/actual"
expect "$cli_common" /usr/share/zsh/vendor-completions/_hv-cli /usr/share/lintian/overrides/hv-cli ||
  fail "hv-cli .deb: unexpected contents"
deb_files "$out/hv-sandbox_${version}_amd64.deb" >"$scratch/actual"
expect "$sandbox_files" /usr/share/lintian/overrides/hv-sandbox || fail "hv-sandbox .deb: unexpected contents"
# RPM lists the folders a package owns as well: only its own, never the shells' or the system's.
rpm_files "$out/hv-cli-${version}-1.x86_64.rpm" >"$scratch/actual"
expect "$cli_common" /usr/share/zsh/site-functions/_hv-cli /usr/share/doc/hv-cli \
  /usr/share/doc/hv-cli/examples ||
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
[ "$(field hv-cli Suggests)" = jq ] || fail "hv-cli Suggests: $(field hv-cli Suggests)"
# The system's libraries, as dpkg-shlibdeps reads them from the binaries: their updates reach both.
[ "$(names "$(field hv-cli Depends)")" = "libc6 libgcc-s1 libstdc++6 zlib1g " ] ||
  fail "hv-cli Depends: $(field hv-cli Depends)"
[ "$(names "$(field hv-sandbox Depends)")" = "libc6 libgcc-s1 libstdc++6 " ] ||
  fail "hv-sandbox Depends: $(field hv-sandbox Depends)"
[ "$(field hv-sandbox Suggests)" = "hv-cli, jq" ] ||
  fail "hv-sandbox Suggests: $(field hv-sandbox Suggests)"
# rpmbuild's automatic requires name the same libraries.
rpm_libraries() {
  rpm -qp --requires "$out/$1-${version}-1.x86_64.rpm" 2>/dev/null | sed -n 's/^\(lib[^(]*\.so\.[0-9]*\)(.*/\1/p' |
    sort -u | tr '\n' ' '
}
[ "$(rpm_libraries hv-cli)" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 libz.so.1 " ] ||
  fail "the hv-cli RPM requires: $(rpm_libraries hv-cli)"
[ "$(rpm_libraries hv-sandbox)" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] ||
  fail "the hv-sandbox RPM requires: $(rpm_libraries hv-sandbox)"
# The same weak dependencies in the RPMs, and the copyright as their licence file.
rpm_query() { rpm -qp "$@" 2>/dev/null | tr '\n' ' '; }
cli_rpm=$out/hv-cli-${version}-1.x86_64.rpm
sandbox_rpm=$out/hv-sandbox-${version}-1.x86_64.rpm
[ "$(rpm_query --recommends "$cli_rpm")" = "bash-completion " ] ||
  fail "hv-cli RPM recommends: $(rpm_query --recommends "$cli_rpm")"
[ "$(rpm_query --suggests "$cli_rpm")" = "jq " ] ||
  fail "hv-cli RPM suggests: $(rpm_query --suggests "$cli_rpm")"
[ -z "$(rpm_query --recommends "$sandbox_rpm")" ] ||
  fail "hv-sandbox RPM recommends: $(rpm_query --recommends "$sandbox_rpm")"
[ "$(rpm_query --suggests "$sandbox_rpm")" = "hv-cli jq " ] ||
  fail "hv-sandbox RPM suggests: $(rpm_query --suggests "$sandbox_rpm")"
for package in hv-cli hv-sandbox; do
  rpm_file=$out/$package-${version}-1.x86_64.rpm
  [ "$(rpm_query --licensefiles "$rpm_file")" = "/usr/share/doc/$package/copyright " ] ||
    fail "$package RPM licence files: $(rpm_query --licensefiles "$rpm_file")"
  [ "$(rpm_query --qf '%{GROUP}' "$rpm_file")" = "Applications/System" ] ||
    fail "$package RPM group: $(rpm_query --qf '%{GROUP}' "$rpm_file")"
  # What rpm -qpi shows a user: a home page, fixed paths (the unit names them), and the licence of
  # every part the binaries embed.
  rpm -qpi "$rpm_file" >"$scratch/info" 2>/dev/null || fail "rpm -qpi $package fails"
  grep -Eq '^URL +: https://[^ ]+$' "$scratch/info" || fail "$package RPM has no URL: $(cat "$scratch/info")"
  if grep -Eq '^Relocations *: /' "$scratch/info" ||
    [ "$(rpm_query --qf '%{PREFIXES}' "$rpm_file")" != "(none)" ]; then
    fail "$package RPM is relocatable: $(grep '^Relocations' "$scratch/info")"
  fi
  # Only Boost is inside; the libraries used from the system keep their own licences there.
  grep -Eq '^License *: Proprietary and BSL-1.0$' "$scratch/info" ||
    fail "$package RPM licence: $(grep '^License' "$scratch/info")"
done
# The copyright file names the embedded part with its licence, and gives the licence's text; it
# claims none of the libraries used from the system.
[ "$(grep -cxF "License: BSL-1.0" "$source/packaging/copyright")" -eq 2 ] ||
  fail "debian/copyright: no part under BSL-1.0, or no text of it"
if grep -E '^(Files: embedded/(zlib|gcc|glibc)|License: (Zlib|GPL|LGPL))' "$source/packaging/copyright"; then
  fail "debian/copyright claims a library used from the system as embedded"
fi

# One history in both formats: every entry of the Debian changelog, with its date, author, version
# and text, is an entry of each RPM's changelog.
changelog=$source/packaging/changelog
sed -n 's/^ -- \(.*\)  \(.*\)$/\2|\1/p' "$changelog" >"$scratch/trailers"
sed -n 's/^[a-z0-9][a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$changelog" >"$scratch/versions"
paste -d '|' "$scratch/trailers" "$scratch/versions" | while IFS='|' read -r when who entry_version; do
  echo "* $(LC_ALL=C date -u -d "$when" '+%a %b %-d %Y') $who - $entry_version-1"
done >"$scratch/expected_heads"
[ -s "$scratch/expected_heads" ] || fail "no entries read from $changelog"
sed -n 's/^  \* /- /p; s/^    /  /p' "$changelog" >"$scratch/expected_text"
for package in hv-cli hv-sandbox; do
  rpm -qp --changelog "$out/$package-${version}-1.x86_64.rpm" 2>/dev/null >"$scratch/rpm_changelog"
  grep '^\* ' "$scratch/rpm_changelog" >"$scratch/heads" || true
  cmp -s "$scratch/heads" "$scratch/expected_heads" ||
    fail "$package RPM changelog entries: $(cat "$scratch/heads") (expected $(cat "$scratch/expected_heads"))"
  grep -v '^\* ' "$scratch/rpm_changelog" | sed '/^$/d' >"$scratch/text"
  cmp -s "$scratch/text" "$scratch/expected_text" ||
    fail "$package RPM changelog text differs: $(diff "$scratch/expected_text" "$scratch/text")"
done

# The unit is installed, never enabled or started by a package script; only stopped on removal.
dpkg-deb -e "$out/hv-sandbox_${version}_amd64.deb" "$scratch/control"
rpm -qp --scripts "$sandbox_rpm" 2>/dev/null >"$scratch/control/rpm-scripts"
if grep -nE '(enable|start|preset|reload-or-restart|restart)( |$)' "$scratch/control"/*; then
  fail "a package script of hv-sandbox enables or starts its unit"
fi
for script in postinst prerm postrm; do
  sh -n "$scratch/control/$script" || fail "hv-sandbox $script: syntax"
done

# The packaged files work: programs run, completion scripts parse, documents read.
root=$scratch/root
dpkg-deb -x "$out/hv-cli_${version}_amd64.deb" "$root"
dpkg-deb -x "$out/hv-sandbox_${version}_amd64.deb" "$root"
needed=$(readelf -d "$root/usr/bin/hv-cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 libz.so.1 " ] ||
  fail "the packaged hv-cli is not linked to the system's libraries: $needed"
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

# Each package's README is for its users: what it is, first commands, where the manual is; none of
# the developers' build instructions.
for package in hv-cli hv-sandbox; do
  readme=$root/usr/share/doc/$package/README
  for text in "$package is" "First commands" "man $package" "hv-cli accounts list"; do
    grep -qF -- "$text" "$readme" || fail "/usr/share/doc/$package/README lacks: $text"
  done
  if grep -nE 'cmake|ninja|scripts/|ctest|bootstrap' "$readme"; then
    fail "/usr/share/doc/$package/README holds build instructions"
  fi
done

# systemd reads the unit without a complaint, in a root that holds the package and the system's
# own units (for the targets it refers to); any message, not only a failure, is a fault.
unit=/usr/lib/systemd/system/hv-sandbox.service
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
if ! MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" hv-sandbox.service \
  >"$scratch/verify" 2>&1 || [ -s "$scratch/verify" ]; then
  cat "$scratch/verify" >&2
  fail "systemd-analyze verify finds faults in $unit"
fi
grep -qx 'RuntimeDirectory=halvane' "$root$unit" || fail "$unit makes no /run/halvane"
grep -qx 'WantedBy=multi-user.target' "$root$unit" || fail "$unit cannot be enabled for boot"
# Its command, run as it stands but on a scratch socket, serves the sample data to hv-cli through a
# socket of the mode and group that the unit gives it (root may give it any group).
exec_start=$(sed -n 's/^ExecStart=//p' "$root$unit")
case $exec_start in
/usr/bin/hv-sandbox\ *\ /var/run/halvane/quarantine.sock) ;;
*) fail "$unit: ExecStart is not hv-sandbox on the default socket: $exec_start" ;;
esac
if [ "$(id -u)" -eq 0 ]; then
  # shellcheck disable=SC2046 # the unit's arguments, split as systemd splits them (no quotes)
  set -- $(printf '%s\n' "$exec_start" | sed "s|^/usr/bin/hv-sandbox ||; s| /var/run/halvane/quarantine.sock\$||")
  # The unit's group comes from the package's sysusers.d file: made in a root of its own and seen by
  # the command through a mount namespace, so the machine's groups stay as they are.
  mkdir -p "$scratch/sys/etc"
  systemd-sysusers --root="$scratch/sys" "$root/usr/lib/sysusers.d/hv-sandbox.conf" ||
    fail "systemd-sysusers refuses the package's file"
  group_line=$(grep '^halvane:' "$scratch/sys/etc/group") || fail "the sysusers.d file makes no halvane"
  if ! getent group halvane >/dev/null; then
    { cat /etc/group; printf '%s\n' "$group_line"; } >"$scratch/group"
  else
    cp /etc/group "$scratch/group"
    group_line=$(getent group halvane)
  fi
  gid=$(printf '%s\n' "$group_line" | cut -d: -f3)
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount sh -c 'mount --bind "$0" /etc/group && exec "$@"' "$scratch/group" \
    "$root/usr/bin/hv-sandbox" "$@" "$scratch/q.sock" 2>"$scratch/sandbox.log" &
  sandbox=$!
  tries=0
  while [ ! -S "$scratch/q.sock" ] && kill -0 "$sandbox" 2>/dev/null && [ $tries -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  served=$(HV_CLI_QUARANTINE_SOCKET_ADDR=$scratch/q.sock "$root/usr/bin/hv-cli" accounts list 2>&1) ||
    served="failed: $served"
  access=$(stat -c '%A %g' "$scratch/q.sock" 2>&1) || true
  kill "$sandbox" 2>/dev/null || true
  wait "$sandbox" || true
  printf '%s\n' "$served" | grep -q acme ||
    fail "the unit's command does not serve the sample data: $served $(cat "$scratch/sandbox.log")"
  [ "$access" = "srw-rw---- $gid" ] || fail "the unit's socket: $access (halvane is $gid)"
fi

echo "packages of $version: lintian clean; contents, fields and dependencies as expected"
for file in "$out"/*.deb "$out"/*.rpm; do echo "  $(basename "$file")"; done
