#!/usr/bin/env bash
# A fleet of two mail servers: two hv-sandbox instances (mx1.sock, mx2.sock in WORK) behind two
# inventory hosts with a local connection. The README's playbook reports their drift in check
# mode, converges both in one run, and then finds nothing to do. The info module reports each
# host's result apart, a host whose service is gone with hv-cli's reason. The README's ad hoc
# example runs as printed, on both.
#   fleet.sh WORK PLAYBOOK README
set -euo pipefail
work=$1 playbook=$2 readme=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

inventory=$work/inventory.yml
cat >"$inventory" <<INV
mailservers:
  hosts:
    mx1:
      hv_socket: $work/mx1.sock
    mx2:
      hv_socket: $work/mx2.sock
  vars:
    ansible_connection: local
INV

# recap OUTPUT HOST: the host's line of the play recap.
recap() { grep -E "^$2 +:" <<<"$1" || fail "no recap line for $2"; }

# senders HOST: the host's sender whitelist, read with the info module, as "emails | domains".
senders() {
  rm -rf "$work/tree"
  ansible "$1" -i "$inventory" -m halvane.quarantine.info -a 'socket={{ hv_socket }}' \
    --tree "$work/tree" >/dev/null
  jq -r '.whitelists.senders | "\(.emails | join(",")) | \(.domains | join(","))"' "$work/tree/$1"
}

# The two servers drift apart: mx2 trusts a domain that mx1 does not.
ansible mx2 -i "$inventory" -m halvane.quarantine.whitelist \
  -a 'list=senders entries=rogue.example socket={{ hv_socket }}' >/dev/null
[ "$(senders mx2)" = "billing@partner.example,noreply@bank.example | trusted-supplier.example,rogue.example" ] ||
  fail "the drift was not made: $(senders mx2)"

# Check mode reports the drift of each server and changes nothing.
out=$(ansible-playbook -i "$inventory" "$playbook" --check --diff)
echo "$out"
recap "$out" mx1 | grep -q 'changed=1 ' || fail "check mode: mx1 not reported changed"
recap "$out" mx2 | grep -q 'changed=1 ' || fail "check mode: mx2 not reported changed"
[ "$(grep -c '^-email noreply@bank.example$' <<<"$out")" = 2 ] || fail "check mode: no diff removing noreply@bank.example on both"
[ "$(grep -c '^+email payroll@partner.example$' <<<"$out")" = 2 ] || fail "check mode: no diff adding payroll@partner.example on both"
[ "$(grep -c '^-domain rogue.example$' <<<"$out")" = 1 ] || fail "check mode: no diff removing rogue.example on mx2 alone"
[ "$(senders mx1)" = "billing@partner.example,noreply@bank.example | trusted-supplier.example" ] ||
  fail "check mode changed mx1: $(senders mx1)"
[ "$(senders mx2)" = "billing@partner.example,noreply@bank.example | trusted-supplier.example,rogue.example" ] ||
  fail "check mode changed mx2: $(senders mx2)"

# One run converges both.
out=$(ansible-playbook -i "$inventory" "$playbook")
echo "$out"
recap "$out" mx1 | grep -q 'changed=1 ' || fail "mx1 not changed"
recap "$out" mx2 | grep -q 'changed=1 ' || fail "mx2 not changed"
for host in mx1 mx2; do
  got=$(senders $host)
  [ "$got" = "billing@partner.example,payroll@partner.example | trusted-supplier.example" ] ||
    fail "$host has the sender whitelist $got"
done

# Nothing left to do, in check mode or not.
for mode in --check ""; do
  out=$(ansible-playbook -i "$inventory" "$playbook" $mode)
  recap "$out" mx1 | grep -q 'changed=0 ' || fail "mx1 changed again ($mode)"
  recap "$out" mx2 | grep -q 'changed=0 ' || fail "mx2 changed again ($mode)"
done

# The README's ad hoc example, as printed, with the inventory above: each host's own socket.
adhoc=$(/usr/bin/python3 - "$readme" <<'PY'
import re, sys
found = re.search(r'any module acts on every server at once:\n\n```sh\n(.*?)```',
                  open(sys.argv[1]).read(), re.S)
print(found.group(1) if found else '', end='')
PY
)
[ -n "$adhoc" ] || fail "$readme shows no ad hoc example"
for state in CHANGED SUCCESS; do
  out=$(ANSIBLE_INVENTORY=$inventory bash -c "$adhoc") || fail "ad hoc example failed:
$out"
  for host in mx1 mx2; do
    grep -q "^$host | $state " <<<"$out" || fail "ad hoc example: $host not $state:
$out"
  done
done

ansible mx1 -i "$inventory" -m halvane.quarantine.account_settings \
  -a 'account=acme account_state=blocked socket={{ hv_socket }}' >/dev/null
# check WHAT GOT EXPECTED
check() {
  [ "$2" = "$3" ] || fail "$1:
$2
expected:
$3"
}

# The info module on every host, each with its own socket, one of them gone: the tree holds the
# accounts of one and hv-cli's reason for the other.
rm -f "$work/mx2.sock"
rm -rf "$work/tree"
ansible mailservers -i "$inventory" -o -m halvane.quarantine.info -a 'socket={{ hv_socket }}' \
  --tree "$work/tree" >/dev/null || true
check "info, a socket per host" "$(jq -r '.accounts // .msg | tojson' "$work/tree/mx1" "$work/tree/mx2")" \
  "$(jq -c '.accounts' "$work/tree/mx1")
\"Error: uds client init: stat $work/mx2.sock: no such file or directory\""
jq -e '[.accounts[] | select(.state == "blocked") | .name] == ["acme", "initech"]' "$work/tree/mx1" >/dev/null ||
  fail "mx1's accounts: $(cat "$work/tree/mx1")"
echo "fleet: converged, and read"
