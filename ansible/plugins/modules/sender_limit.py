#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: sender_limit
short_description: Set the sending limit of one sender object
description:
  - Reads the current limit of one sender object (an account, a domain, a sender email or a
    script) from the Activity Monitor's statistics with C(hv-cli), and sets the limit only when
    it differs.
version_added: 0.1.0
author:
  - the hv-cli authors (!UNKNOWN)
extends_documentation_fragment:
  - halvane.quarantine.common
options:
  type:
    description:
      - The kind of sender object.
    type: str
    required: true
    choices: [account, domain, sender_email, script]
  id:
    description:
      - The sender object's id, as the statistics show it (not its name).
    type: str
    required: true
  limit:
    description:
      - The new limit. C(0) means unlimited.
      - C(-1) hands the object back to its kind's default limit; the module then counts it as
        unchanged when the object's limit already equals that default. The diff shows the default
        it stands for.
    type: int
    required: true
notes:
  - An object the statistics do not show (one with no traffic in the last hour, on some
    services) has its limit set every time, with C(previous) null.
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
- name: Let a customer's busy sender address send 400 messages
  halvane.quarantine.sender_limit:
    type: sender_email
    id: "13"
    limit: 400

- name: No limit for one domain
  halvane.quarantine.sender_limit:
    type: domain
    id: "11"
    limit: 0
'''

RETURN = r'''
previous:
  description: The limit before the task, as the statistics showed it; null when they did not
    show the object.
  returned: success
  type: int
  sample: 200
limit:
  description: The limit the task asked for.
  returned: success
  type: int
  sample: 400
name:
  description: The sender object's name, as the statistics show it; null when they did not
    show the object.
  returned: success
  type: str
  sample: accounts@globex.example
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    HvCli, HvCliError, common_argument_spec)


def sender_objects(accounts):
    """Every sender object of the statistics tree as (type, record)."""
    for account in accounts:
        yield 'account', account
        for domain in account.get('domains') or []:
            yield 'domain', domain
            for sender in domain.get('sender_emails') or []:
                yield 'sender_email', sender
        for script in account.get('scripts') or []:
            yield 'script', script


def find(accounts, kind, ident):
    for k, record in sender_objects(accounts):
        if k == kind and str(record.get('id')) == ident:
            return record
    return None


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            type=dict(type='str', required=True,
                      choices=['account', 'domain', 'sender_email', 'script']),
            id=dict(type='str', required=True),
            limit=dict(type='int', required=True),
        ),
        supports_check_mode=True,
    )
    kind = module.params['type']
    ident = module.params['id']
    limit = module.params['limit']
    if limit < -1:
        module.fail_json(msg='limit must be -1, 0 or a positive number, got %d' % limit)
    hv = HvCli(module)

    try:
        record = find(hv.stats(), kind, ident)
        target = limit
        if limit == -1:
            target = (hv.server_settings() or {}).get(kind)
    except HvCliError as e:
        hv.fail(e)

    previous = None if record is None else record.get('limit')
    changed = record is None or previous != target
    result = dict(changed=changed, previous=previous, limit=limit,
                  name=None if record is None else record.get('name'))
    if changed and not module.check_mode:
        try:
            hv.run(['so', 'limit', 'set', '--so-type=' + kind, '--id=' + ident,
                    '--limit=' + str(limit)])
        except HvCliError as e:
            result['changed'] = False
            hv.fail(e, **result)
    if module._diff:
        header = '%s %s' % (kind, ident)
        result['diff'] = dict(before={} if previous is None else dict(limit=previous),
                              after=dict(limit=target), before_header=header, after_header=header)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
