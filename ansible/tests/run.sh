#!/usr/bin/env bash
# Runs one part of the halvane.quarantine collection's tests with Debian's ansible-core, the
# collection built and installed as its users get it, and the real hv-cli and hv-sandbox.
#   run.sh PART HV_CLI HV_SANDBOX SOURCE_DIR VERSION
# PART: collection (build, install, version, ansible-doc), sanity (ansible-test's offline
# checks, with the exceptions of ansible/tests/sanity/ignore-2.14.txt), units (the collection's
# pytest tests, ansible/tests/unit), modules (its integration targets, ansible/tests/integration,
# run by a plain ansible-test integration with hv-cli and hv-sandbox on PATH), fleet (two hosts:
# the README's playbook and its ad hoc example as printed).
set -euo pipefail

part=$1 hv_cli=$2 sandbox=$3 src=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in ansible ansible-playbook ansible-galaxy ansible-doc ansible-test; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/bootstrap test installs ansible-core)"
done

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Ansible keeps everything of this run under $work, and finds only the collection built here.
export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_REMOTE_TEMP=$work/tmp
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false
export ANSIBLE_CONFIG=$work/none.cfg ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=false
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LOCALHOST_WARNING=false
export ANSIBLE_INVENTORY_UNPARSED_WARNING=false ANSIBLE_DEPRECATION_WARNINGS=false
PATH=$(dirname "$hv_cli"):$(dirname "$sandbox"):$PATH
export PATH
mkdir -p "$HOME"
unset HV_CLI_QUARANTINE_SOCKET_ADDR

python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')

# copy_collection: the source tree where ansible-test wants it, at $collection.
collection=$work/ansible_collections/halvane/quarantine
copy_collection() {
  mkdir -p "$(dirname "$collection")"
  cp -r "$src/ansible" "$collection"
  find "$collection" -name __pycache__ -prune -exec rm -rf {} +
  rm -rf "$collection/tests/output"
}

install_collection() {
  ansible-galaxy collection build "$src/ansible" --output-path "$work/dist" >"$work/build.log" ||
    { cat "$work/build.log"; fail "ansible-galaxy collection build"; }
  tarball=$work/dist/halvane-quarantine-$version.tar.gz
  [ -f "$tarball" ] || fail "the build made $(ls "$work/dist"), not $(basename "$tarball")"
  ansible-galaxy collection install "$tarball" -p "$work/collections" >"$work/install.log" ||
    { cat "$work/install.log"; fail "ansible-galaxy collection install"; }
  collection=$work/collections/ansible_collections/halvane/quarantine
}

# start_sandbox NAME: hv-sandbox with its sample data on $work/NAME.sock, its log in NAME.log.
start_sandbox() {
  local sock=$work/$1.sock
  "$sandbox" "$sock" --verbose 2>"$work/$1.log" &
  pids+=($!)
  local _
  for _ in $(seq 100); do
    [ -S "$sock" ] && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/$1.log" >&2
  fail "hv-sandbox did not start on $sock"
}

modules=(whitelist account_settings emails sender_limit quarantine_info)

case $part in
collection)
  galaxy_version=$(sed -n 's/^version: *//p' "$src/ansible/galaxy.yml")
  [ "$galaxy_version" = "$version" ] ||
    fail "ansible/galaxy.yml has version $galaxy_version, the project $version"
  install_collection
  listed=$(ansible-doc -l halvane.quarantine)
  for m in "${modules[@]}"; do
    grep -q "^halvane\.quarantine\.$m " <<<"$listed" || fail "ansible-doc -l does not list $m"
    ansible-doc "halvane.quarantine.$m" >"$work/$m.txt" 2>"$work/$m.err" ||
      { cat "$work/$m.err"; fail "ansible-doc halvane.quarantine.$m"; }
    [ ! -s "$work/$m.err" ] || { cat "$work/$m.err"; fail "ansible-doc warned about $m"; }
    upper=${m^^}
    for heading in "> HALVANE.QUARANTINE.$upper " "OPTIONS (= is mandatory):" "- socket" "- hv_cli" \
      "EXAMPLES:" "RETURN VALUES:"; do
      grep -qF -- "$heading" "$work/$m.txt" || fail "ansible-doc halvane.quarantine.$m lacks '$heading'"
    done
    grep -q 'check_mode:' -A1 "$work/$m.txt" || fail "ansible-doc halvane.quarantine.$m lacks check_mode"
  done
  # The fleet example both READMEs show is the playbook the fleet test runs.
  for readme in "$src/ansible/README.md" "$src/README.md"; do
    /usr/bin/python3 - "$readme" "$src/ansible/examples/sender-whitelist.yml" <<'PY' ||
import sys
readme, example = (open(p).read() for p in sys.argv[1:])
sys.exit(0 if example in readme else 1)
PY
      fail "$readme does not show ansible/examples/sender-whitelist.yml whole"
  done
  ;;

sanity)
  # The checks of ansible-test that need nothing from the network; ansible-test reads the
  # exceptions of tests/sanity/ignore-2.14.txt itself (and checks the file with "ignores").
  # validate-modules and pep8 would install their tools into a virtual environment with pip:
  # they run here with Debian's packages instead, as ansible-test runs them, and with the
  # exceptions the same file lists for them.
  copy_collection
  cd "$collection"
  ignores=tests/sanity/ignore-2.14.txt
  sanity=/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity
  ANSIBLE_COLLECTIONS_PATH=$work PYTHONPATH=$sanity/validate-modules \
    /usr/bin/python3 "$sanity/validate-modules/validate.py" --collection ansible_collections/halvane/quarantine \
    --collection-version "$version" --arg-spec --plugin-type module --format json \
    --output "$work/validate.json" plugins/modules/*.py >"$work/validate.log" 2>&1 || true
  [ -s "$work/validate.json" ] || { cat "$work/validate.log"; fail "validate-modules wrote no report"; }
  /usr/bin/python3 - "$work/validate.json" "$ignores" <<'PY' || fail "validate-modules"
import json, re, sys
report, ignores = sys.argv[1:]
allowed = set()
for line in open(ignores):
    line = re.sub(r' *#.*$', '', line.rstrip('\n'))
    path, _, code = line.partition(' ')
    if code.startswith('validate-modules:'):
        allowed.add((path, code.split(':', 1)[1]))
unused = set(allowed)
failed = False
for path, found in json.load(open(report)).items():
    for error in found.get('errors', []):
        key = (path, error['code'])
        if key in allowed:
            unused.discard(key)
            continue
        failed = True
        print('%s: %s: %s' % (path, error['code'], error['msg']))
for path, code in sorted(unused):
    print('%s: validate-modules:%s is listed in the exceptions but not found' % (path, code))
sys.exit(1 if failed or unused else 0)
PY
  # changelogs/: what antsibull-changelog reads (its sanity test needs pip).
  /usr/bin/python3 - <<'PY' || fail "changelogs"
import glob, sys, yaml
config = yaml.safe_load(open('changelogs/config.yaml'))
sections = set(name for name, _ in config['sections']) | {config['prelude_section_name']}
changes = yaml.safe_load(open('changelogs/changelog.yaml'))
bad = [] if isinstance(changes.get('releases'), dict) else ['changelog.yaml: no releases mapping']
for path in sorted(glob.glob('changelogs/fragments/*.yml')):
    fragment = yaml.safe_load(open(path))
    if not isinstance(fragment, dict) or not fragment:
        bad.append('%s: not a mapping of sections' % path)
        continue
    for section, notes in fragment.items():
        if section not in sections:
            bad.append('%s: unknown section %s' % (path, section))
        elif not (isinstance(notes, list) and notes and all(isinstance(n, str) and n for n in notes)):
            bad.append('%s: %s is not a list of notes' % (path, section))
print('\n'.join(bad))
sys.exit(1 if bad else 0)
PY
  # runtime-metadata (meta/runtime.yml: the redirect, its deprecation) with Debian's voluptuous;
  # it prints what it finds and exits 0 either way.
  found=$(/usr/bin/python3 "$sanity/code-smell/runtime-metadata.py" meta/runtime.yml 2>&1)
  [ -z "$found" ] || fail "runtime-metadata: $found"
  /usr/bin/python3 -m pycodestyle --max-line-length 160 \
    --ignore "$(paste -sd, "$sanity/pep8/current-ignore.txt")" plugins tests
  ansible-test sanity --python "$python_version" --color no --test ignores \
    --test action-plugin-docs --test compile --test empty-init --test future-import-boilerplate \
    --test line-endings --test metaclass-boilerplate --test no-assert --test no-basestring \
    --test no-dict-iteritems --test no-dict-iterkeys --test no-dict-itervalues \
    --test no-get-exception --test no-illegal-filenames --test no-main-display \
    --test no-smart-quotes --test no-unicode-literals --test replace-urlopen --test shebang \
    --test symlinks --test use-argspec-type-path --test use-compat-six
  ;;

units)
  install_collection
  cd "$work"
  HV_CLI=$hv_cli HV_SANDBOX=$sandbox HV_SAMPLE_SEED=$src/tools/sandbox/sample-seed.json \
    PYTHONPATH=$work/collections \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$work/pytest" \
    "$collection/tests/unit"
  ;;

modules)
  copy_collection
  cd "$collection"
  # The setup_sandbox target starts hv-sandbox itself, in folders under TMPDIR.
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp ansible-test integration --local --python "$python_version" --color no
  ;;

fleet)
  install_collection
  start_sandbox mx1
  start_sandbox mx2
  "$here/fleet.sh" "$work" "$src/ansible/examples/sender-whitelist.yml" "$src/README.md"
  ;;

*) fail "unknown part $part" ;;
esac
