#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: account_settings
short_description: Set one account's quarantine size limit and state
description:
  - Reads the quarantine settings of every account with C(hv-cli), and changes or removes
    those of one account.
  - The service replaces the settings it is sent, so the module reads them first and sends
    back the current value of every field not given (read, modify, write).
version_added: 0.1.0
author:
  - the hv-cli authors (!UNKNOWN)
extends_documentation_fragment:
  - halvane.quarantine.common
  - halvane.quarantine.common.actions
options:
  account:
    description:
      - The account's name. An account the service does not know (no settings, no quarantined
        emails, no sending statistics) fails the task, in check mode too.
    type: str
    required: true
  limit_bytes:
    description:
      - Size limit of the account's quarantine, in bytes, from 0 to 18446744073709551615 (2^64-1);
        another value fails the task before anything is read, in check mode too.
      - Left out, the current limit stays (0 for an account that has no settings yet).
    type: int
  account_state:
    description:
      - The account's state.
      - Left out, the current state stays (C(active) for an account that has no settings yet,
        as the service sets it).
    type: str
    choices: [active, blocked]
  state:
    description:
      - C(present) makes the settings hold the values given; C(absent) removes the account's
        settings (an account that has none is left unchanged; one the service does not know
        fails the task, in check mode too).
    type: str
    choices: [present, absent]
    default: present
'''

EXAMPLES = r'''
- name: Block an account and keep its size limit
  halvane.quarantine.account_settings:
    account: umbrella
    account_state: blocked

- name: Give an account a 1 GiB quarantine
  halvane.quarantine.account_settings:
    account: globex
    limit_bytes: 1073741824
    account_state: active

- name: Remove an account's settings
  halvane.quarantine.account_settings:
    account: hooli
    state: absent
'''

RETURN = r'''
settings:
  description:
    - The account's settings after the task, as the service lists them (in check mode, as they
      would be); null when the account has none.
  returned: success
  type: dict
  contains:
    name:
      description: The account's name.
      type: str
      returned: when the account has settings
    limit_bytes:
      description: Size limit of the account's quarantine, in bytes.
      type: int
      returned: when the account has settings
    used_bytes:
      description: Size the account's quarantine uses, in bytes.
      type: int
      returned: when the account has settings
    state:
      description: The account's state.
      type: str
      returned: when the account has settings
  sample: {name: globex, limit_bytes: 1073741824, used_bytes: 360120, state: active}
unknown:
  description:
    - True on a failure after which it is not known whether the settings were changed (they
      could not be read again).
  returned: failure
  type: bool
  sample: true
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
    HvCli, HvCliError, account_value, common_argument_spec)

# The largest limit the service stores (an unsigned 64-bit number).
LIMIT_MAX = 2 ** 64 - 1


def find(accounts, name):
    for item in accounts:
        if item.get('name') == name:
            return item
    return None


def shown(settings):
    """The fields the module changes, for the diff."""
    if settings is None:
        return {}
    return dict(limit_bytes=settings.get('limit_bytes'), state=settings.get('state'))


def reread(hv, module, name, error, before, wanted):
    """After a failed change, the account's settings as the service now holds them: the change
    may have been made although its answer was lost. Fails the task unless they are as wanted
    (shown() of them, None for no settings); then only warns."""
    try:
        now = find(hv.accounts(), name)
    except HvCliError:
        error.msg += ('; not known whether the settings of %s were changed (they could not be '
                      'read again): unknown' % json.dumps(name))
        hv.fail(error, unknown=True)
    if (shown(now) if now is not None else None) == wanted:
        module.warn('hv-cli failed, but the settings read again hold the change: %s' % error.msg)
        return now
    hv.fail(error, changed=shown(now) != shown(before), settings=now)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            account=dict(type='str', required=True),
            limit_bytes=dict(type='int'),
            account_state=dict(type='str', choices=['active', 'blocked']),
            state=dict(type='str', choices=['present', 'absent'], default='present'),
        ),
        supports_check_mode=True,
    )
    name = module.params['account']
    if not name:
        module.fail_json(msg='account must not be empty', changed=False)
    limit = module.params['limit_bytes']
    if limit is not None and not 0 <= limit <= LIMIT_MAX:
        module.fail_json(msg='limit_bytes must be from 0 to %d, got %d' % (LIMIT_MAX, limit),
                         changed=False)
    hv = HvCli(module)

    try:
        before = find(hv.accounts(), name)
    except HvCliError as e:
        hv.fail(e)

    if module.params['state'] == 'absent':
        after = None
        changed = before is not None
        if not changed:
            try:
                if not hv.known_account(name):
                    raise HvCliError('the service knows no account named %s (no settings, no '
                                     'quarantined emails, no sending statistics)' % json.dumps(name))
            except HvCliError as e:
                hv.fail(e)
        if changed and not module.check_mode:
            try:
                hv.run(['settings', 'remove', '--', name])
            except HvCliError as e:
                after = reread(hv, module, name, e, before, None)
    else:
        if before is None:
            # The service starts new settings as active, counting the usage of the account's
            # quarantined emails; check mode predicts the same.
            try:
                emails = hv.account_emails(name)
            except HvCliError as e:
                hv.fail(e)
            current = dict(name=name, limit_bytes=0,
                           used_bytes=sum(item.get('size_bytes') or 0 for item in emails),
                           state='active')
        else:
            current = before
        after = dict(current)
        if limit is not None:
            after['limit_bytes'] = limit
        if module.params['account_state'] is not None:
            after['state'] = module.params['account_state']
        changed = before is None or shown(after) != shown(before)
        if changed and not module.check_mode:
            record = dict(name=name, limit_bytes=after['limit_bytes'],
                          used_bytes=current.get('used_bytes') or 0, state=after['state'])
            try:
                hv.run(['settings', 'edit', account_value(name), '-i', '-'],
                       data=json.dumps(record))
                after = find(hv.accounts(), name)
            except HvCliError as e:
                after = reread(hv, module, name, e, before, shown(after))

    result = dict(changed=changed, settings=after)
    if module._diff:
        result['diff'] = dict(before=shown(before), after=shown(after),
                              before_header='settings of %s' % name,
                              after_header='settings of %s' % name)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
