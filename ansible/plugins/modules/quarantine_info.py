#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: quarantine_info
short_description: Read the quarantine service's accounts, whitelists, emails and limits
description:
  - Reads, with C(hv-cli), the quarantine settings of every account, the three whitelists and
    the server's default sending limits; on request also one account's quarantined emails and
    the Activity Monitor's statistics.
  - Never changes anything.
  - Formerly called C(halvane.quarantine.info); that name still leads here.
version_added: 0.1.0
author:
  - the hv-cli authors (!UNKNOWN)
extends_documentation_fragment:
  - halvane.quarantine.common
  - halvane.quarantine.common.info
options:
  account:
    description:
      - Also list this account's quarantined emails. An account the service does not know fails
        the task.
    type: str
  stats:
    description:
      - Also read the Activity Monitor's statistics (every account, page by page).
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: Read the quarantine of every mail server
  halvane.quarantine.quarantine_info:
  register: quarantine

- name: Name the blocked accounts
  ansible.builtin.debug:
    msg: "{{ quarantine.accounts | selectattr('state', 'equalto', 'blocked') | map(attribute='name') }}"

- name: One account's emails and the sending statistics
  halvane.quarantine.quarantine_info:
    account: globex
    stats: true
'''

RETURN = r'''
accounts:
  description: The quarantine settings of every account, in the service's order.
  returned: always
  type: list
  elements: dict
  contains:
    name:
      description: The account's name.
      type: str
      returned: always
    limit_bytes:
      description: Size limit of the account's quarantine, in bytes.
      type: int
      returned: always
    used_bytes:
      description: Size the account's quarantine uses, in bytes.
      type: int
      returned: always
    state:
      description: The account's state (C(active) or C(blocked)).
      type: str
      returned: always
  sample: [{name: globex, limit_bytes: 104857600, used_bytes: 360120, state: active}]
whitelists:
  description: The three whitelists, each with its C(emails) and C(domains).
  returned: always
  type: dict
  contains:
    senders:
      description: The sender whitelist.
      type: dict
      returned: always
    recipients:
      description: The recipient whitelist.
      type: dict
      returned: always
    authusers:
      description: The authenticated-user whitelist.
      type: dict
      returned: always
  sample:
    senders: {emails: [billing@partner.example], domains: [trusted-supplier.example]}
    recipients: {emails: [], domains: []}
    authusers: {emails: [mailer@acme.example], domains: []}
emails:
  description:
    - The summaries of C(account)'s quarantined emails, as C(hv-cli emails list --json) gives
      them (C(email_id), C(size_bytes), C(account_name), C(recipients), C(subject),
      C(script_header)).
  returned: when C(account) is given
  type: list
  elements: dict
  sample: [{email_id: 51DC24076A852DFF, size_bytes: 6547, account_name: globex,
            recipients: [accounts@globex.example], subject: Hello, script_header: null}]
stats:
  description:
    - The Activity Monitor's statistics as the service sends them; accounts hold C(domains)
      and C(scripts), domains hold C(sender_emails), each with its C(id), C(name), C(limit)
      and counts.
  returned: when C(stats) is true
  type: list
  elements: dict
server_settings:
  description: The server's default sending limit for each kind of sender object, and the
    limit mode (1 by sender, 2 by the number of recipients).
  returned: always
  type: dict
  sample: {account: 1000, domain: 500, limit_mode: 1, script: 100, sender_email: 200}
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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import (
    WHITELIST_GROUPS, HvCli, HvCliError, common_argument_spec)


def main():
    module = AnsibleModule(
        argument_spec=common_argument_spec(
            account=dict(type='str'),
            stats=dict(type='bool', default=False),
        ),
        supports_check_mode=True,
    )
    if module.params['account'] == '':
        module.fail_json(msg='account must not be empty (it would list every account\'s emails)',
                         changed=False)
    hv = HvCli(module)
    result = dict(changed=False)
    try:
        result['accounts'] = hv.accounts()
        result['whitelists'] = dict((which, hv.whitelist(which)) for which in WHITELIST_GROUPS)
        if module.params['account'] is not None:
            result['emails'] = hv.account_emails(module.params['account'])
        if module.params['stats']:
            result['stats'] = hv.stats()
        result['server_settings'] = hv.server_settings()
    except HvCliError as e:
        hv.fail(e)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
