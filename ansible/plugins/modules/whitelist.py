#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: whitelist
short_description: Keep entries on one of the quarantine service's whitelists
description:
  - Reads one of the three whitelists of the Halvane mail filter's quarantine service with
    C(hv-cli), then adds the entries that are missing and removes the ones that must go, each
    with one call of C(hv-cli).
  - Entries compare without regard to the letter case of A to Z, as the service compares them;
    other letters (C(Ü) and C(ü)) differ.
version_added: 0.1.0
author:
  - the hv-cli authors (!UNKNOWN)
extends_documentation_fragment:
  - halvane.quarantine.common
  - halvane.quarantine.common.actions
options:
  list:
    description:
      - The whitelist to work on.
    type: str
    required: true
    choices: [senders, recipients, authusers]
  entries:
    description:
      - Email addresses and domain names. An entry holding C(@) is an email address, any other
        a domain name.
      - Every entry is checked as the service checks it before anything changes, in check mode
        too; one the service would refuse fails the task. An email address has one C(@) with
        text on both sides; a domain name is not empty and has no C(@); neither holds a space
        or a control character.
      - The C(authusers) list takes email addresses only; a domain name to be added there fails
        the task before anything changes, in check mode too.
    type: list
    elements: str
    required: true
  state:
    description:
      - C(present) puts the entries on the list, C(absent) takes them off.
    type: str
    choices: [present, absent]
    default: present
  exclusive:
    description:
      - With C(state=present), also remove every entry of the list that C(entries) does not
        name, so that the list holds exactly C(entries).
      - The missing entries are added first and the others removed after, so a failed addition
        leaves the list as it was.
      - Ignored with C(state=absent).
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: Trust a supplier's domain and its billing address
  halvane.quarantine.whitelist:
    list: senders
    entries:
      - new-supplier.example
      - billing@new-supplier.example

- name: The recipient whitelist holds exactly these two
  halvane.quarantine.whitelist:
    list: recipients
    entries: [abuse@acme.example, postmaster@globex.example]
    exclusive: true

- name: Stop trusting a domain, on a service with its own socket
  halvane.quarantine.whitelist:
    list: senders
    entries: [trusted-supplier.example]
    state: absent
    socket: /run/halvane/quarantine.sock
'''

RETURN = r'''
added:
  description:
    - The entries added (in check mode, those that would be added); on a failure, those the
      list read again shows added.
  returned: always
  type: list
  elements: str
  sample: [trusted-supplier.example]
removed:
  description:
    - The entries removed (in check mode, those that would be removed), as the list held them;
      on a failure, those the list read again shows removed.
  returned: always
  type: list
  elements: str
  sample: [old-partner.example]
unknown:
  description:
    - On a failure whose outcome is not known (the list could not be read again), the entries
      that may or may not have been added or removed.
  returned: failure
  type: list
  elements: str
  sample: [trusted-supplier.example]
whitelist:
  description:
    - The list after the change, as the service lists it (in check mode, as it would be); on a
      failed change, as it was read again.
  returned: success
  type: dict
  contains:
    emails:
      description: The email addresses on the list.
      type: list
      elements: str
      returned: success
    domains:
      description: The domain names on the list.
      type: list
      elements: str
      returned: success
  sample: {emails: [billing@partner.example], domains: [trusted-supplier.example]}
msg:
  description: On a failure, why (see the notes).
  returned: failure
  type: str
  sample: "Error: uds client init: stat /run/q.sock: no such file or directory"
rc:
  description: On a failure of C(hv-cli), its exit status.
  returned: failure
  type: int
  sample: 1
stdout:
  description: On a failure of C(hv-cli), what it printed on standard output (cut to 4096 bytes).
  returned: failure
  type: str
  sample: ""
stderr:
  description: On a failure of C(hv-cli), what it printed on standard error (cut to 4096 bytes).
  returned: failure
  type: str
  sample: "Error: uds client init: stat /run/q.sock: no such file or directory"
cmd:
  description: On a failure of C(hv-cli), the command that failed, one word an element.
  returned: failure
  type: list
  elements: str
  sample: [/usr/bin/hv-cli, settings, list, --json]
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    WHITELIST_GROUPS, HvCli, HvCliError, ascii_lower, common_argument_spec)


def entry_type(value):
    return 'email' if '@' in value else 'domain'


def is_blank(value):
    return any(c <= ' ' for c in value)


def refusal(kind, value):
    """Why the service would refuse the entry, or None."""
    if kind == 'email':
        at = value.find('@')
        if at <= 0 or at == len(value) - 1 or '@' in value[at + 1:] or is_blank(value):
            return 'invalid email address %s' % json.dumps(value)
    elif not value or '@' in value or is_blank(value):
        return 'invalid domain %s' % json.dumps(value)
    return None


def key(kind, value):
    return (kind, ascii_lower(value))


def listed(whitelist):
    """The entries of a list as (type, value) pairs, emails first, in the service's order."""
    return ([('email', v) for v in whitelist['emails']] +
            [('domain', v) for v in whitelist['domains']])


def render(entries):
    return ''.join('%s %s\n' % (kind, value) for kind, value in entries)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            list=dict(type='str', required=True, choices=list(WHITELIST_GROUPS)),
            entries=dict(type='list', elements='str', required=True),
            state=dict(type='str', choices=['present', 'absent'], default='present'),
            exclusive=dict(type='bool', default=False),
        ),
        supports_check_mode=True,
    )
    which = module.params['list']
    state = module.params['state']
    hv = HvCli(module)
    group = WHITELIST_GROUPS[which]

    wanted = []
    seen = set()
    for value in module.params['entries']:
        pair = (entry_type(value), value)
        if key(*pair) not in seen:
            seen.add(key(*pair))
            wanted.append(pair)

    refused = [reason for reason in (refusal(*pair) for pair in wanted) if reason]
    if refused:
        module.fail_json(msg='entries the service refuses, nothing changed: %s' % '; '.join(refused),
                         changed=False, added=[], removed=[])

    try:
        before = listed(hv.whitelist(which))
    except HvCliError as e:
        hv.fail(e)
    current = set(key(*pair) for pair in before)

    if state == 'present':
        to_add = [pair for pair in wanted if key(*pair) not in current]
        to_remove = []
        if module.params['exclusive']:
            to_remove = [pair for pair in before if key(*pair) not in seen]
    else:
        to_add = []
        to_remove = [pair for pair in before if key(*pair) in seen]

    # Refused by hv-cli too, but then check mode would promise what the real run cannot do.
    if which == 'authusers':
        domains = [value for kind, value in to_add if kind == 'domain']
        if domains:
            module.fail_json(msg='the authusers list takes email addresses only, not: %s'
                             % ', '.join(domains), changed=False, added=[], removed=[])

    changed = bool(to_add or to_remove)
    result = dict(changed=changed,
                  added=[value for _, value in to_add],
                  removed=[value for _, value in to_remove])

    after = before
    if changed:
        gone = set(key(*pair) for pair in to_remove)
        after = [pair for pair in before if key(*pair) not in gone] + to_add
        after = [p for p in after if p[0] == 'email'] + [p for p in after if p[0] == 'domain']
        if not module.check_mode:
            try:
                # Adding first: a refused addition then leaves the list whole.
                if to_add:
                    hv.run([group, 'add', '-i', '-'], data=body(to_add))
                if to_remove:
                    hv.run([group, 'delete', '-i', '-'], data=body(to_remove))
                after = listed(hv.whitelist(which))
            except HvCliError as e:
                after = reread(hv, module, which, e, before, to_add, to_remove)

    result['whitelist'] = shown(after)
    if module._diff:
        result['diff'] = dict(before=render(before), after=render(after),
                              before_header='%s whitelist' % which,
                              after_header='%s whitelist' % which)
    module.exit_json(**result)


def shown(pairs):
    return dict(emails=[v for k, v in pairs if k == 'email'],
                domains=[v for k, v in pairs if k == 'domain'])


def changes(before, after):
    """The entries added and removed between two readings of a list."""
    old = set(before)
    new = set(after)
    return dict(added=[value for pair in after if pair not in old for value in pair[1:]],
                removed=[value for pair in before if pair not in new for value in pair[1:]])


def reread(hv, module, which, error, before, to_add, to_remove):
    """After a failed change, what the list now holds: the change may have been made although
    its answer was lost. Fails the task unless the list is as wanted (then only warns)."""
    try:
        after = listed(hv.whitelist(which))
    except HvCliError:
        error.msg += ('; not known whether the list was changed (it could not be read again): '
                      'unknown entries %s' % ', '.join(json.dumps(v) for _, v in to_add + to_remove))
        hv.fail(error, added=[], removed=[],
                unknown=[value for _, value in to_add + to_remove])
    now = set(key(*pair) for pair in after)
    if all(key(*pair) in now for pair in to_add) and not any(key(*pair) in now for pair in to_remove):
        module.warn('hv-cli failed, but the list read again holds the change: %s' % error.msg)
        return after
    hv.fail(error, changed=after != before, whitelist=shown(after), **changes(before, after))


def body(pairs):
    return json.dumps([dict(type=kind, value=value) for kind, value in pairs])


if __name__ == '__main__':
    main()
