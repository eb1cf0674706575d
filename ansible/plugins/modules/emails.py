#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: emails
short_description: Release or delete an account's quarantined emails
description:
  - Selects quarantined emails of one account with C(hv-cli) and releases or deletes them with
    C(hv-cli emails release) or C(hv-cli emails delete), in batches of C(batch_size) emails per
    request.
  - Emails that have left the quarantine are no longer selected, so a second run finds nothing
    to do. An email that another administrator released or deleted meanwhile is left out of its
    batch, which is sent again without it, and returned in C(not_found).
version_added: 0.1.0
author:
  - the hv-cli authors (!UNKNOWN)
extends_documentation_fragment:
  - halvane.quarantine.common
options:
  account:
    description:
      - The account whose quarantine is worked on. Must not be empty; an account the service does
        not know fails the task.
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
      - Combines with C(sender) and C(older_than) (all must match).
    type: str
  sender:
    description:
      - Selects the emails whose sender matches, as C(hv-cli emails find --sender) matches it
        (letter case does not matter) - an address (C(user@example.com)), a domain
        (C(@example.com)) or a pattern with C(*).
    type: str
  older_than:
    description:
      - Selects the emails received before this age or date, as C(hv-cli emails find
        --older-than) reads it - C(30d), C(12h), C(90m), or an ISO 8601 date-time.
      - Combines with C(sender) and C(recipient) (all must match).
    type: str
  all:
    description:
      - Selects every email in the account's quarantine. Must be C(true) when given.
    type: bool
  batch_size:
    description:
      - The most emails one request acts on (C(hv-cli emails release|delete --batch-size)).
    type: int
    default: 500
notes:
  - C(ids), C(all), or any of C(recipient), C(sender) and C(older_than) select the emails.
  - In diff mode, the diff names the emails acted on (id, sender where it was read, subject),
    the first 100 of them and the number of the others.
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

- name: Delete what one domain sent more than 30 days ago
  halvane.quarantine.emails:
    account: umbrella
    action: delete
    sender: "@cheap-meds.example"
    older_than: 30d

- name: Release two emails a customer asked for
  halvane.quarantine.emails:
    account: acme
    action: release
    ids: [42BDA077D6115104, 7B4D69D40EEB3536]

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
    - On a failure, those acted on before it.
  returned: always
  type: list
  elements: str
  sample: [42BDA077D6115104, 7B4D69D40EEB3536]
not_found:
  description:
    - The identifiers given in C(ids) that are not in the account's quarantine, and those of
      selected emails that left it (released or deleted by someone else) before they were acted
      on.
  returned: always
  type: list
  elements: str
  sample: []
not_done:
  description: On a failure, the identifiers of the selected emails not acted on.
  returned: failure
  type: list
  elements: str
  sample: [0BCB07ABA45F726C]
'''

import json
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    HvCli, HvCliError, account_value, common_argument_spec)

SELECTORS = ['ids', 'recipient', 'sender', 'older_than', 'all']
FILTERS = ['recipient', 'sender', 'older_than']

# The diff names at most this many emails, then the number of the others.
DIFF_LINES = 100


def find_args(params):
    """The arguments of hv-cli emails find for the task's filters."""
    args = ['emails', 'find', account_value(params['account']), '--json']
    for option, flag in (('sender', '--sender='), ('recipient', '--recipient='),
                         ('older_than', '--older-than=')):
        if params[option] is not None:
            args.append(flag + params[option])
    return args


def select(hv, params):
    """The emails the task selects, in listing order, as summaries (with the sender when it
    was read), and the ids given that are not in the quarantine."""
    account = params['account']
    if params['sender'] is not None or params['older_than'] is not None:
        out, err = hv.run(find_args(params))
        found = []
        for line in out.splitlines():
            if not line.strip():
                continue
            try:
                found.append(json.loads(line))
            except ValueError as e:
                raise HvCliError('hv-cli emails find printed a line that is not JSON: %s' % e,
                                 stdout=out, stderr=err)
        if not found:
            hv.account_emails(account)  # an empty answer: the account must be known
        return [dict(item, email_id=item.get('id')) for item in found if item.get('id')], []
    items = [item for item in hv.account_emails(account) if item.get('email_id') is not None]
    if params['ids'] is not None:
        present = set(item['email_id'] for item in items)
        wanted = set(params['ids'])
        return ([item for item in items if item['email_id'] in wanted],
                [i for i in unique(params['ids']) if i not in present])
    if params['all']:
        return items, []
    address = params['recipient'].lower()
    return [item for item in items
            if any((r or '').lower() == address for r in item.get('recipients') or [])], []


def unique(values):
    seen = set()
    return [v for v in values if not (v in seen or seen.add(v))]


GONE_LINE = re.compile(r'^not in the quarantine: (.*)$', re.M)
# The ids of a request that may have reached the service before its exchange failed come apart,
# as not known; the ids after it as not acted on.
FAILED_LINE = re.compile(r'^\S+ \d+ emails? of .* in \d+ requests? before the failure'
                         r'(?:; not known whether acted on: (.*?))?(?:; not acted on: (.*))?$',
                         re.M)


def id_list(text):
    return [i for i in text.split(', ') if i]


def act(hv, account, action, ids, batch_size):
    """Acts on ids with hv-cli emails release|delete, batch_size ids a request; returns the ids
    hv-cli found gone (it sends such a batch again without them). On a failure the HvCliError
    carries done (acted on) and gone, read from what hv-cli says it did."""
    args = ['emails', action, account_value(account), '--batch-size=%d' % batch_size, '-']
    try:
        out, err = hv.run(args, data=''.join(i + '\n' for i in ids))
    except HvCliError as e:
        e.gone = sum((id_list(m) for m in GONE_LINE.findall(e.stderr)), [])
        failed = FAILED_LINE.findall(e.stderr)
        if failed:
            unknown, not_acted_on = failed[-1]
            unknown = id_list(unknown)
            left = set(id_list(not_acted_on)) | set(e.gone) | set(unknown)
            e.done = [i for i in ids if i not in left]
            if unknown:
                # Released or deleted, an email leaves the quarantine: the listing settles them.
                settled = still_gone(hv, account, unknown, e.gone)
                if settled is None:
                    e.msg += ('; whether the %d emails of the failing request were acted on could '
                              'not be read' % len(unknown))
                else:
                    settled = set(settled)
                    e.done = [i for i in ids if i not in left or i in settled]
        else:
            e.done = still_gone(hv, account, ids, e.gone)
            if e.done is None:
                e.done = []
                e.msg += '; which emails were acted on before the failure could not be read'
        raise
    return sum((id_list(m) for m in GONE_LINE.findall(err)), [])


def still_gone(hv, account, ids, gone):
    """hv-cli ended without saying what it did (it failed before its first request, or was
    killed): the ids no longer listed were acted on. None when the listing fails too."""
    try:
        listed = set(item.get('email_id') for item in hv.emails(account))
    except HvCliError:
        return None
    return [i for i in ids if i not in listed and i not in set(gone)]


def describe(items, action, account):
    """The diff: the emails acted on, one line each, capped."""
    lines = []
    for item in items[:DIFF_LINES]:
        fields = [item['email_id']]
        if item.get('sender'):
            fields.append(item['sender'])
        fields.append(json.dumps(item.get('subject') or ''))
        lines.append(' '.join(fields) + '\n')
    if len(items) > DIFF_LINES:
        lines.append('... and %d more emails\n' % (len(items) - DIFF_LINES))
    return dict(before=''.join(lines), after='',
                before_header='quarantine of %s: emails to %s' % (account, action),
                after_header='quarantine of %s after %s' % (account, action))


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            account=dict(type='str', required=True),
            action=dict(type='str', required=True, choices=['release', 'delete']),
            ids=dict(type='list', elements='str'),
            recipient=dict(type='str'),
            sender=dict(type='str'),
            older_than=dict(type='str'),
            all=dict(type='bool'),
            batch_size=dict(type='int', default=500),
        ),
        mutually_exclusive=[['ids', 'all'] + FILTERS[:1], ['ids', 'all'] + FILTERS[1:2],
                            ['ids', 'all'] + FILTERS[2:]],
        required_one_of=[SELECTORS],
        supports_check_mode=True,
    )
    params = module.params
    account = params['account']
    if not account:
        module.fail_json(msg='account must not be empty', changed=False, ids=[], not_found=[])
    if params['all'] is False:
        module.fail_json(msg='all must be true when given')
    if params['batch_size'] < 1:
        module.fail_json(msg='batch_size must be at least 1, got %d' % params['batch_size'])
    for option in FILTERS:
        if params[option] is not None and not params[option].strip():
            module.fail_json(msg='%s must not be empty' % option)
    hv = HvCli(module)

    try:
        selected, not_found = select(hv, params)
    except HvCliError as e:
        hv.fail(e, changed=False, ids=[], not_found=[])
    ids = [item['email_id'] for item in selected]

    gone = []
    if ids and not module.check_mode:
        try:
            gone = act(hv, account, params['action'], ids, params['batch_size'])
        except HvCliError as e:
            done = set(e.done)
            hv.fail(e, changed=bool(e.done), ids=e.done, not_found=not_found + e.gone,
                    not_done=[i for i in ids if i not in done and i not in set(e.gone)])
    left = set(gone)
    acted = [item for item in selected if item['email_id'] not in left]
    result = dict(changed=bool(acted), ids=[item['email_id'] for item in acted],
                  not_found=not_found + gone)
    if module._diff:
        result['diff'] = describe(acted, params['action'], account)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
