# -*- coding: utf-8 -*-
# The one place where the modules of halvane.quarantine run hv-cli: finding it, pointing it at a
# socket, reading its output and turning its failures into failed tasks.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import subprocess

from ansible.module_utils.common.text.converters import to_bytes, to_text

SOCKET_ENV = 'HV_CLI_QUARANTINE_SOCKET_ADDR'
NOTICE_PREFIX = 'using socket: '

# Options every module takes; modules add their own to a copy.
COMMON_ARGS = dict(
    socket=dict(type='path'),
    hv_cli=dict(type='path'),
)

# hv-cli's group of commands for each whitelist.
WHITELIST_GROUPS = dict(
    senders='wl-senders',
    recipients='wl-recipients',
    authusers='wl-authusers',
)

# Accounts asked for in one statistics request; further pages follow until a short one.
STATS_PAGE = 1000

# A failed task's message is cut to this many bytes (a refused request can echo a huge URL); the
# output fields it returns, to OUTPUT_LIMIT.
MESSAGE_LIMIT = 400
OUTPUT_LIMIT = 4096


def common_argument_spec(**specific):
    options = dict(COMMON_ARGS)
    options.update(specific)
    return options


def strip_notice(stdout, socket):
    """Drops the line hv-cli prints first when the socket comes from the environment.

    Only the exact line for that socket is dropped, so output that merely starts alike stays."""
    if not socket:
        return stdout
    line = NOTICE_PREFIX + socket + '\n'
    if stdout.startswith(line):
        return stdout[len(line):]
    return stdout


def batches(items, size):
    """Splits items into lists of at most size elements, in order."""
    if size < 1:
        raise ValueError('batch size must be at least 1')
    items = list(items)
    return [items[i:i + size] for i in range(0, len(items), size)]


def cut(text, limit):
    """text cut to at most limit bytes of UTF-8, saying how many bytes were left out."""
    data = to_bytes(text, errors='surrogate_then_replace')
    if len(data) <= limit:
        return text
    kept = to_text(data[:limit], errors='ignore')
    return '%s... (%d more bytes left out)' % (kept, len(data) - len(to_bytes(kept)))


def error_message(rc, stderr):
    """What a failed task says: hv-cli's own report, or its exit status when it gave none.

    When hv-cli wrote progress or notes before its error, the error line alone (the last one);
    the whole text stays in stderr."""
    text = stderr.strip()
    last = text.rsplit('\n', 1)[-1]
    if last.startswith('Error: '):
        text = last
    if text:
        return cut(text, MESSAGE_LIMIT)
    return 'hv-cli ended with exit status %d and no message' % rc


def account_value(name):
    """--acc_name with its value in one word, so a name that begins with '-' stays a value."""
    return '--acc_name=' + name


class HvCliError(Exception):
    """A run of hv-cli that failed; carries what the task reports."""

    def __init__(self, msg, rc=None, cmd=None, stdout='', stderr=''):
        super(HvCliError, self).__init__(msg)
        self.msg = msg
        self.rc = rc
        self.cmd = cmd
        self.stdout = stdout
        self.stderr = stderr

    def result(self):
        out = dict(msg=self.msg, stdout=cut(self.stdout, OUTPUT_LIMIT),
                   stderr=cut(self.stderr, OUTPUT_LIMIT))
        if self.rc is not None:
            out['rc'] = self.rc
        if self.cmd is not None:
            out['cmd'] = self.cmd
        return out


class HvCli(object):
    """Runs hv-cli for one module run."""

    def __init__(self, module):
        self.module = module
        self.path = self._find(module.params.get('hv_cli'))
        self.socket = module.params.get('socket')
        self.env = {}
        if self.socket:
            self.env[SOCKET_ENV] = self.socket
            self.notice_socket = self.socket
        else:
            # Set in the environment of the managed host, it makes hv-cli print the notice too.
            self.notice_socket = os.environ.get(SOCKET_ENV) or None

    def _find(self, given):
        if given:
            if not (os.path.isfile(given) and os.access(given, os.X_OK)):
                self.module.fail_json(msg='hv-cli not found or not executable: %s' % given)
            return given
        return self.module.get_bin_path('hv-cli', required=True)

    def run(self, args, data=None):
        """Runs hv-cli with args (and data on its standard input); returns stdout without the
        notice, and stderr. Raises HvCliError on a non-zero exit status.

        hv-cli may stop reading its input early (it failed half-way, or it had all it needed):
        its exit status and what it printed then decide the result, never the broken pipe, so
        work it reports as done is never reported as not done."""
        cmd = [self.path] + list(args)
        out, err, rc = self._communicate(cmd, data)
        out = strip_notice(out, self.notice_socket)
        if rc != 0:
            raise HvCliError(error_message(rc, err), rc=rc, cmd=cmd, stdout=out, stderr=err)
        return out, err

    def _communicate(self, cmd, data):
        env = dict(os.environ)
        env.update(self.env)
        try:
            proc = subprocess.Popen(
                cmd, env=env, close_fds=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                stdin=subprocess.DEVNULL if data is None else subprocess.PIPE)
        except OSError as e:
            raise HvCliError('cannot run %s: %s' % (self.path, e), cmd=cmd)
        # communicate() writes the input while it reads both outputs, and stops writing (without
        # an error) when hv-cli closes its end.
        try:
            out, err = proc.communicate(None if data is None else to_bytes(data))
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        return (to_text(out, errors='surrogate_then_replace'),
                to_text(err, errors='surrogate_then_replace'), proc.returncode)

    def run_json(self, args, data=None, stream='stdout'):
        """Runs hv-cli and reads the JSON it prints on the given stream."""
        out, err = self.run(args, data=data)
        text = out if stream == 'stdout' else err
        try:
            return json.loads(text)
        except ValueError as e:
            raise HvCliError('hv-cli %s printed no JSON on %s: %s' % (' '.join(args), stream, e),
                             cmd=[self.path] + list(args), stdout=out, stderr=err)

    def fail(self, error, **result):
        """Fails the task with what an HvCliError carries, and with result."""
        merged = dict(changed=False)
        merged.update(result)
        merged.update(error.result())
        self.module.fail_json(**merged)

    # Reads shared by several modules.

    def accounts(self):
        answer = self.run_json(['settings', 'list', '--json'])
        return [item for item in (answer or {}).get('items') or [] if item is not None]

    def whitelist(self, which):
        answer = self.run_json([WHITELIST_GROUPS[which], 'list', '--json']) or {}
        return dict(emails=list(answer.get('emails') or []),
                    domains=list(answer.get('domains') or []))

    def emails(self, account):
        answer = self.run_json(['emails', 'list', account_value(account), '--json']) or {}
        return [item for item in answer.get('items') or [] if item is not None]

    def account_emails(self, account):
        """The account's emails; fails when the service does not know the account, which hv-cli
        lists as an empty quarantine."""
        items = self.emails(account)
        if not items and not self.known_account(account):
            raise HvCliError('the service knows no account named %s (no settings, no quarantined '
                             'emails, no sending statistics)' % json.dumps(account))
        return items

    def known_account(self, account):
        """Whether the service knows the account: it has settings or sending statistics."""
        if any(item.get('name') == account for item in self.accounts()):
            return True
        return any(item.get('name') == account for item in self.stats())

    def email(self, account, email_id):
        """One email in full, or None when it is no longer in the quarantine."""
        out, err = self.run(['emails', 'show', account_value(account), '--json', '--', email_id])
        if not out.strip():
            return None
        try:
            return json.loads(out)
        except ValueError as e:
            raise HvCliError('hv-cli emails show printed no JSON: %s' % e, stdout=out, stderr=err)

    def stats(self):
        """The Activity Monitor's whole statistics tree, read page by page."""
        accounts = []
        offset = 0
        while True:
            page = self.run_json(['so', 'stats', '--limit', str(STATS_PAGE), '--offset', str(offset)])
            page = (page or {}).get('accounts') or []
            accounts.extend(page)
            if len(page) < STATS_PAGE:
                return accounts
            offset += len(page)

    def server_settings(self):
        # The defaults are printed on standard error.
        return self.run_json(['so', 'server-settings'], stream='stderr')
