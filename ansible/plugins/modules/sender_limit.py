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
  - halvane.quarantine.common.actions
options:
  type:
    description:
      - The kind of sender object.
    type: str
    required: true
    choices: [account, domain, sender_email, script]
  id:
    description:
      - The sender object's id, as the statistics show it.
      - Ids differ from host to host; C(name) selects the same object on every host.
      - One of C(id) and C(name) is required.
    type: str
  name:
    description:
      - The sender object's name, as the statistics show it (the letter case of A to Z does not
        matter); the object of type C(type) with this name is worked on.
      - When several objects of that type carry the name (a domain under two accounts), the task
        fails naming their ids; give C(id) then.
    type: str
  limit:
    description:
      - The new limit. C(0) means unlimited.
      - C(-1) hands the object back to its kind's default limit; the module then counts it as
        unchanged when the object's limit already equals that default. The diff shows the default
        it stands for.
    type: int
    required: true
notes:
  - The object is looked up in the statistics of the last 30 days, in check mode and in a
    normal run alike; one they do not show fails the task before anything changes, as the
    service would refuse it.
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

- name: The same limit for one script on every host, whatever its id there
  halvane.quarantine.sender_limit:
    type: script
    name: umbrella.example/newsletter/send.php
    limit: 50
'''

RETURN = r'''
id:
  description: The sender object's id.
  returned: success
  type: str
  sample: "13"
previous:
  description: The limit before the task, as the statistics showed it.
  returned: success
  type: int
  sample: 200
limit:
  description: The limit the task asked for.
  returned: success
  type: int
  sample: 400
name:
  description: The sender object's name, as the statistics show it.
  returned: success
  type: str
  sample: accounts@globex.example
unknown:
  description:
    - True on a failure after which it is not known whether the limit was set (the statistics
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
    HvCli, HvCliError, ascii_lower, common_argument_spec)

# The period of statistics the object is looked up in, in seconds, the same in check mode: an
# object with no traffic in a shorter one would be missed.
LOOKUP_PERIOD = 30 * 24 * 3600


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


def find(accounts, kind, ident, name):
    """The record of the object of kind with the id, or with the name; raises HvCliError when
    there is none or the name is not one object's."""
    if ident is not None:
        found = [r for k, r in sender_objects(accounts) if k == kind and str(r.get('id')) == ident]
        what = 'id %s' % json.dumps(ident)
    else:
        folded = ascii_lower(name)
        found = [r for k, r in sender_objects(accounts)
                 if k == kind and ascii_lower(str(r.get('name'))) == folded]
        what = 'name %s' % json.dumps(name)
    if not found:
        raise HvCliError('the statistics of the last %d days show no %s with the %s; the '
                         'service would refuse it' % (LOOKUP_PERIOD // 86400, kind, what))
    ids = unique_ids(found)
    if len(ids) > 1:
        raise HvCliError('%d objects of type %s have the %s (ids %s): give id instead'
                         % (len(ids), kind, what, ', '.join(ids)))
    return found[0]


def unique_ids(records):
    ids = []
    for record in records:
        if str(record.get('id')) not in ids:
            ids.append(str(record.get('id')))
    return ids


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            type=dict(type='str', required=True,
                      choices=['account', 'domain', 'sender_email', 'script']),
            id=dict(type='str'),
            name=dict(type='str'),
            limit=dict(type='int', required=True),
        ),
        mutually_exclusive=[['id', 'name']],
        required_one_of=[['id', 'name']],
        supports_check_mode=True,
    )
    kind = module.params['type']
    limit = module.params['limit']
    if limit < -1:
        module.fail_json(msg='limit must be -1, 0 or a positive number, got %d' % limit,
                         changed=False)
    hv = HvCli(module)

    try:
        record = find(hv.stats(LOOKUP_PERIOD), kind, module.params['id'], module.params['name'])
        target = limit
        if limit == -1:
            target = (hv.server_settings() or {}).get(kind)
    except HvCliError as e:
        hv.fail(e)

    ident = str(record.get('id'))
    previous = record.get('limit')
    changed = previous != target
    result = dict(changed=changed, id=ident, previous=previous, limit=limit,
                  name=record.get('name'))
    if changed and not module.check_mode:
        try:
            hv.run(['so', 'limit', 'set', '--so-type=' + kind, '--id=' + ident,
                    '--limit=' + str(limit)])
        except HvCliError as e:
            reread(hv, module, e, kind, ident, target, result)
    if module._diff:
        header = '%s %s' % (kind, ident)
        result['diff'] = dict(before=dict(limit=previous), after=dict(limit=target),
                              before_header=header, after_header=header)
    module.exit_json(**result)


def reread(hv, module, error, kind, ident, target, result):
    """After a failed change, the limit as the statistics now show it: the change may have been
    made although its answer was lost. Fails the task unless it is the limit wanted; then only
    warns."""
    try:
        now = find(hv.stats(LOOKUP_PERIOD), kind, ident, None).get('limit')
    except HvCliError:
        error.msg += ('; not known whether the limit of %s %s was set (the statistics could not '
                      'be read again): unknown' % (kind, ident))
        result.update(changed=False, unknown=True)
        hv.fail(error, **result)
    if now == target:
        module.warn('hv-cli failed, but the statistics read again show the limit set: %s'
                    % error.msg)
        return
    result['changed'] = now != result['previous']
    hv.fail(error, **result)


if __name__ == '__main__':
    main()
