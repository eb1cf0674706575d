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
options:
  account:
    description:
      - The account's name. An account the service does not know (no settings, no quarantined
        emails, no sending statistics) fails the task, in check mode too.
    type: str
    required: true
  limit_bytes:
    description:
      - Size limit of the account's quarantine, in bytes.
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
        settings.
    type: str
    choices: [present, absent]
    default: present
attributes:
  check_mode:
    description: Can run in check mode and tell what it would change without changing it.
    support: full
  diff_mode:
    description: Returns what it changes (or in check mode would change) as a diff in diff mode.
    support: full
  action_group:
    description: Takes its defaults from C(module_defaults) for C(group/halvane.quarantine.quarantine).
    support: full
    membership: [halvane.quarantine.quarantine]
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
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    HvCli, HvCliError, account_value, common_argument_spec)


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
    if limit is not None and limit < 0:
        module.fail_json(msg='limit_bytes must not be negative, got %d' % limit)
    hv = HvCli(module)

    try:
        before = find(hv.accounts(), name)
    except HvCliError as e:
        hv.fail(e)

    if module.params['state'] == 'absent':
        after = None
        changed = before is not None
        if changed and not module.check_mode:
            try:
                hv.run(['settings', 'remove', '--', name])
            except HvCliError as e:
                hv.fail(e)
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
            except HvCliError as e:
                hv.fail(e)
            try:
                after = find(hv.accounts(), name)
            except HvCliError as e:
                hv.fail(e, changed=True)

    result = dict(changed=changed, settings=after)
    if module._diff:
        result['diff'] = dict(before=shown(before), after=shown(after),
                              before_header='settings of %s' % name,
                              after_header='settings of %s' % name)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
