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
  - halvane.quarantine.common.actions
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
      - Selects the emails with a recipient that matches, as C(hv-cli emails find --recipient)
        matches it (letter case of A to Z does not matter) - an address
        (C(hank@globex.example)), a domain (C(@globex.example)) or a pattern with C(*)
        (C(*@*.globex.example)).
      - Alone, or combined with C(sender) and C(older_than) (all must match); it means the same
        either way.
    type: str
  sender:
    description:
      - Selects the emails whose sender matches, by the same rules as C(recipient) - an address
        (C(user@example.com)), a domain (C(@example.com)) or a pattern with C(*).
      - Combines with C(recipient) and C(older_than) (all must match).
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
  - The ids are handed to C(hv-cli) as NUL-terminated items, so any id passes as it is (spaces,
    tabs, line feeds, backslashes, quotes); an empty id or one holding a NUL byte cannot be and
    fails the task before anything is done.
  - Only the emails C(hv-cli) says it acted on are returned as acted on. When it cannot say for
    some (the answer to a request was lost, or it was stopped after C(timeout)), the account's
    listing read afterwards decides - an email no longer listed was acted on - and when that
    listing cannot be read either they are returned in C(unknown), not in C(not_done).
  - In diff mode, the diff names the emails acted on (id, sender where it was read, subject),
    the first 100 of them and the number of the others.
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
skipped:
  description: The identifiers C(hv-cli) skipped, not acted on.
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
unknown:
  description:
    - On a failure, the identifiers of the selected emails of which it is not known whether they
      were acted on (neither C(hv-cli) nor the listing read afterwards could tell).
  returned: failure
  type: list
  elements: str
  sample: []
msg:
  description: On a failure, why (see the notes).
  returned: failure
  type: str
  sample: "Error: something went wrong: 500 Internal Server Error; released 4 emails of acme in 2
    requests before the failure; not acted on: 0BCB07ABA45F726C"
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
  sample: "Error: something went wrong: 500 Internal Server Error"
cmd:
  description: On a failure of C(hv-cli), the command that failed, one word an element.
  returned: failure
  type: list
  elements: str
  sample: [/usr/bin/hv-cli, emails, release, --acc_name=acme, --batch-size=500, "-0", "-"]
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    HvCli, HvCliError, account_value, common_argument_spec, read_status)

# The options that select emails through hv-cli emails find, and the flag of each.
FILTERS = dict(recipient='--recipient=', sender='--sender=', older_than='--older-than=')
# The other ways to select; each excludes the filters and the other.
WHOLE = ['ids', 'all']
SELECTORS = WHOLE + list(FILTERS)

# The diff names at most this many emails, then the number of the others.
DIFF_LINES = 100


def find_args(params):
    """The arguments of hv-cli emails find for the task's filters."""
    args = ['emails', 'find', account_value(params['account']), '--json']
    for option, flag in FILTERS.items():
        if params[option] is not None:
            args.append(flag + params[option])
    return args


def select(hv, params):
    """The emails the task selects, in listing order, as summaries (with the sender when it
    was read), and the ids given that are not in the quarantine."""
    account = params['account']
    if any(params[option] is not None for option in FILTERS):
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
        return [dict(item, email_id=item['id']) for item in found
                if isinstance(item.get('id'), str)], []
    items = [item for item in hv.account_emails(account)
             if isinstance(item.get('email_id'), str)]
    if params['ids'] is not None:
        present = set(item['email_id'] for item in items)
        wanted = set(params['ids'])
        return ([item for item in items if item['email_id'] in wanted],
                [i for i in unique(params['ids']) if i not in present])
    return items, []


def unique(values, key=lambda value: value):
    """values without the repeated ones (by key), in order."""
    seen = set()
    return [v for v in values if not (key(v) in seen or seen.add(key(v)))]


def unsendable(ids):
    """The ids hv-cli cannot be given one per NUL-terminated item: empty, or holding a NUL."""
    return [i for i in ids if not i or '\0' in i]


class Outcome(object):
    """What became of the ids a release or delete was given, as hv-cli reported it and, where it
    could not say, as the service's listing shows it afterwards."""

    def __init__(self, ids):
        self.ids = ids
        self.acted, self.gone, self.skipped = [], [], []
        self.not_done, self.unknown = [], []
        self.error = None  # the HvCliError of the run, when it failed

    def complete(self):
        """Every id acted on, or left out because hv-cli found it gone or skipped it."""
        return not (self.not_done or self.unknown)


def act(hv, account, action, ids, batch_size):
    """Acts on ids with hv-cli emails release|delete, batch_size ids a request, and returns the
    Outcome. Only ids hv-cli names as acted on count as acted on; those whose fate it does not
    know are settled by the account's listing afterwards (an email acted on leaves it)."""
    outcome = Outcome(ids)
    args = ['emails', action, account_value(account), '--batch-size=%d' % batch_size, '-0', '-']
    data = b''.join(to_bytes(i, errors='surrogate_or_strict') + b'\0' for i in ids)
    try:
        out, err = hv.run(args, data=data)
    except HvCliError as e:
        outcome.error = e
        out, err = e.stdout, e.stderr
    status = read_status(out + '\n' + err)
    sent = set(ids)
    # Ids hv-cli names that it was not given are not taken for anything.
    named = dict((key, set(i for i in status[key] if i in sent))
                 for key in ('gone', 'skipped', 'unknown', 'not_acted_on'))
    outcome.gone = [i for i in ids if i in named['gone']]
    outcome.skipped = [i for i in ids if i in named['skipped']]
    left = [i for i in ids if i not in named['gone'] and i not in named['skipped']]
    if status['done'] is None or status['failed'] != (outcome.error is not None):
        # No summary, or one that contradicts the exit status: nothing is known of the rest.
        unknown = left
    else:
        unknown = [i for i in left if i in named['unknown']]
        outcome.not_done = [i for i in left if i in named['not_acted_on']]
        outcome.acted = [i for i in left if i not in named['unknown'] and
                         i not in named['not_acted_on']]
        if len(outcome.acted) != status['done']:
            # The count does not match the ids: none of them is taken as known.
            unknown, outcome.acted, outcome.not_done = left, [], []
    if unknown:
        settle(hv, account, outcome, unknown)
    return outcome


def settle(hv, account, outcome, unknown):
    """Sorts ids whose fate hv-cli did not know by the account's listing now: no longer listed
    is acted on, still listed is not done. When the listing fails too they stay unknown."""
    try:
        listed = set(item.get('email_id') for item in hv.emails(account))
    except HvCliError:
        outcome.unknown = unknown
        return
    unknown = set(unknown)
    outcome.acted = [i for i in outcome.ids if i in outcome.acted or
                     (i in unknown and i not in listed)]
    outcome.not_done = [i for i in outcome.ids if i in outcome.not_done or
                        (i in unknown and i in listed)]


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
        mutually_exclusive=[WHOLE + [option] for option in FILTERS],
        required_one_of=[SELECTORS],
        supports_check_mode=True,
    )
    params = module.params
    account = params['account']
    empty = dict(changed=False, ids=[], not_found=[])
    if not account:
        module.fail_json(msg='account must not be empty', **empty)
    if params['all'] is False:
        module.fail_json(msg='all must be true when given', **empty)
    if params['batch_size'] < 1:
        module.fail_json(msg='batch_size must be at least 1, got %d' % params['batch_size'],
                         **empty)
    for option in FILTERS:
        if params[option] is not None and not params[option].strip():
            module.fail_json(msg='%s must not be empty' % option, **empty)
    hv = HvCli(module)

    try:
        selected, not_found = select(hv, params)
    except HvCliError as e:
        hv.fail(e, **empty)
    # A listing that names an email twice selects it once: hv-cli would count it once.
    selected = unique(selected, key=lambda item: item['email_id'])
    ids = [item['email_id'] for item in selected]
    bad = unsendable(ids)
    if bad:
        module.fail_json(msg='ids that cannot be passed to hv-cli (empty, or holding a NUL '
                         'byte), nothing done: %s' % ', '.join(json.dumps(i) for i in bad),
                         changed=False, ids=[], not_found=not_found)

    result = dict(changed=bool(ids), ids=ids, not_found=not_found, skipped=[])
    acted = selected
    if ids and not module.check_mode:
        outcome = act(hv, account, params['action'], ids, params['batch_size'])
        done = set(outcome.acted)
        acted = [item for item in selected if item['email_id'] in done]
        result.update(changed=bool(done), ids=outcome.acted,
                      not_found=not_found + outcome.gone, skipped=outcome.skipped)
        if outcome.error is not None and outcome.complete():
            # The answer was lost, but the listing shows every email acted on.
            module.warn('hv-cli failed, but the listing shows every selected email acted on: %s'
                        % outcome.error.msg)
        elif outcome.error is not None or not outcome.complete():
            error = outcome.error or HvCliError('hv-cli said it was done, but not for every email')
            if outcome.unknown:
                error.msg += ('; not known whether acted on (the listing could not be read): '
                              '%d emails, returned in unknown' % len(outcome.unknown))
            if module._diff:
                result['diff'] = describe(acted, params['action'], account)
            hv.fail(error, not_done=outcome.not_done, unknown=outcome.unknown, **result)
    if module._diff:
        result['diff'] = describe(acted, params['action'], account)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
