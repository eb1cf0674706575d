#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: emails
short_description: Release or delete an account's quarantined emails
description:
  - Lists one account's quarantined emails with C(hv-cli), picks those the task selects and
    releases or deletes them, in batches of C(batch_size) emails per call of C(hv-cli).
  - Emails that have left the quarantine are no longer selected, so a second run finds nothing
    to do.
version_added: 0.1.0
author:
  - the hv-cli authors (!UNKNOWN)
extends_documentation_fragment:
  - halvane.quarantine.common
options:
  account:
    description:
      - The account whose quarantine is worked on.
    type: str
    required: true
  action:
    description:
      - C(release) delivers the emails, C(delete) removes them for good.
    type: str
    required: true
    choices: [release, delete]
  ids:
    description:
      - The identifiers of the emails. Those not in the account's quarantine are left out and
        returned in C(not_found).
    type: list
    elements: str
  recipient:
    description:
      - Selects the emails that have this address among their recipients (letter case does not
        matter).
    type: str
  sender:
    description:
      - Selects the emails whose sender is this address (letter case does not matter). The
        sender is read from each email of the account in turn, one call of C(hv-cli) each.
    type: str
  all:
    description:
      - Selects every email in the account's quarantine. Must be C(true) when given.
    type: bool
  batch_size:
    description:
      - The most emails one call of C(hv-cli) acts on.
    type: int
    default: 500
notes:
  - Exactly one of C(ids), C(recipient), C(sender) and C(all) selects the emails.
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
- name: Release what was held for one recipient
  halvane.quarantine.emails:
    account: globex
    action: release
    recipient: hank@globex.example

- name: Delete everything one sender sent
  halvane.quarantine.emails:
    account: globex
    action: delete
    sender: deals@winner-club.example

- name: Release two emails a customer asked for, wherever they are
  halvane.quarantine.emails:
    account: acme
    action: release
    ids: [51DC24076A852DFF, 50590443CE6A5E9F]

- name: Empty an account's quarantine, 200 emails at a time
  halvane.quarantine.emails:
    account: initech
    action: delete
    all: true
    batch_size: 200
'''

RETURN = r'''
ids:
  description:
    - The identifiers of the emails acted on (in check mode, of those that would be), in the
      order of the account's quarantine listing.
  returned: always
  type: list
  elements: str
  sample: [51DC24076A852DFF, 0BCB07ABA45F726C]
not_found:
  description: The identifiers given in C(ids) that are not in the account's quarantine.
  returned: when C(ids) is given
  type: list
  elements: str
  sample: []
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    HvCli, HvCliError, batches, common_argument_spec)

SELECTORS = ['ids', 'recipient', 'sender', 'all']


def select(hv, params, items):
    """The ids of the listed emails the task selects, in listing order."""
    if params['ids'] is not None:
        wanted = set(params['ids'])
        return [item['email_id'] for item in items if item.get('email_id') in wanted]
    if params['all']:
        return [item['email_id'] for item in items]
    if params['recipient'] is not None:
        address = params['recipient'].lower()
        return [item['email_id'] for item in items
                if any((r or '').lower() == address for r in item.get('recipients') or [])]
    address = params['sender'].lower()
    selected = []
    for item in items:
        email = hv.email(params['account'], item['email_id'])
        if email is not None and (email.get('sender') or '').lower() == address:
            selected.append(item['email_id'])
    return selected


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            account=dict(type='str', required=True),
            action=dict(type='str', required=True, choices=['release', 'delete']),
            ids=dict(type='list', elements='str'),
            recipient=dict(type='str'),
            sender=dict(type='str'),
            all=dict(type='bool'),
            batch_size=dict(type='int', default=500),
        ),
        mutually_exclusive=[SELECTORS],
        required_one_of=[SELECTORS],
        supports_check_mode=True,
    )
    params = module.params
    account = params['account']
    if params['all'] is False:
        module.fail_json(msg='all must be true when given')
    if params['batch_size'] < 1:
        module.fail_json(msg='batch_size must be at least 1, got %d' % params['batch_size'])
    hv = HvCli(module)

    try:
        items = [item for item in hv.emails(account) if item.get('email_id') is not None]
        selected = select(hv, params, items)
    except HvCliError as e:
        hv.fail(e)

    result = dict(changed=bool(selected), ids=selected)
    if params['ids'] is not None:
        present = set(item['email_id'] for item in items)
        result['not_found'] = [i for i in params['ids'] if i not in present]

    if selected and not module.check_mode:
        done = []
        for batch in batches(selected, params['batch_size']):
            try:
                hv.run(['emails', 'edit', '--acc_name', account, '-i', '-'],
                       data=json.dumps(dict(ids=batch, operation=params['action'])))
            except HvCliError as e:
                result.update(changed=bool(done), ids=done)
                hv.fail(e, **result)
            done.extend(batch)

    if module._diff:
        gone = set(selected)
        listing = [item['email_id'] for item in items]
        result['diff'] = dict(
            before=''.join(i + '\n' for i in listing),
            after=''.join(i + '\n' for i in listing if i not in gone),
            before_header='quarantine of %s' % account,
            after_header='quarantine of %s after %s' % (account, params['action']))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
