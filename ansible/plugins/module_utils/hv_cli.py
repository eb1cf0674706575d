# -*- coding: utf-8 -*-
# The one place where the modules of halvane.quarantine run hv-cli: finding it, pointing it at a
# socket, reading its output and turning its failures into failed tasks.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re
import signal
import subprocess

from ansible.module_utils.common.text.converters import to_bytes, to_text

SOCKET_ENV = 'HV_CLI_QUARANTINE_SOCKET_ADDR'
NOTICE_PREFIX = 'using socket: '

# Options every module takes; modules add their own to a copy.
COMMON_ARGS = dict(
    socket=dict(type='path'),
    hv_cli=dict(type='path'),
    timeout=dict(type='int', default=600),
)

# After the time is up hv-cli is asked to stop, and killed when it has not within this many
# seconds.
STOP_GRACE = 5

# hv-cli's group of commands for each whitelist.
WHITELIST_GROUPS = dict(
    senders='wl-senders',
    recipients='wl-recipients',
    authusers='wl-authusers',
)

# Accounts asked for in one statistics request; further pages follow until a short one.
STATS_PAGE = 1000

# Each part of a failed task's message is cut to this many bytes (a refused request can echo a
# huge URL, a status line can list thousands of ids); the output fields it returns, to
# OUTPUT_LIMIT.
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


def cut_middle(text, limit):
    """text cut to about limit bytes of UTF-8 in its middle: the start says what failed, the end
    why (": EOF", "timeout: ...")."""
    data = to_bytes(text, errors='surrogate_then_replace')
    if len(data) <= limit:
        return text
    head = to_text(data[:limit // 2], errors='ignore')
    tail = to_text(data[len(data) - limit // 2:], errors='ignore')
    left_out = len(data) - len(to_bytes(head)) - len(to_bytes(tail))
    return '%s ... (%d bytes left out) ... %s' % (head, left_out, tail)


# The line hv-cli ends a failed release or delete with: what it did before the failure.
SUMMARY_LINE = re.compile(r'^(?:released|deleted) \d+ emails? of .* before the failure(?:;.*)?$')


def error_message(rc, stderr):
    """What a failed task says: hv-cli's own report, or its exit status when it gave none.

    The error line (the last one), after the line saying what was done before the failure when
    there is one; each cut in its middle. The whole text stays in stderr."""
    text = stderr.strip()
    lines = text.split('\n')
    last = lines[-1]
    if last.startswith('Error: '):
        parts = [last] + [line for line in lines[:-1] if SUMMARY_LINE.match(line)][-1:]
        return '; '.join(cut_middle(part, MESSAGE_LIMIT) for part in parts)
    if text:
        return cut_middle(text, MESSAGE_LIMIT)
    return 'hv-cli ended with exit status %d and no message' % rc


def ascii_lower(text):
    """text with A-Z lowered and every other letter kept: the service compares names so."""
    return text.translate(ASCII_LOWER)


ASCII_LOWER = dict((c, c + 32) for c in range(ord('A'), ord('Z') + 1))


def split_parts(line, separator):
    """line split at each separator that is not inside a quoted id (a JSON string literal, which
    starts where a word starts)."""
    parts = []
    start = at = 0
    decoder = json.JSONDecoder()
    while at < len(line):
        if line[at] == '"' and (at == 0 or line[at - 1] == ' '):
            try:
                _, at = decoder.raw_decode(line, at)
                continue
            except ValueError:
                pass
        if line.startswith(separator, at):
            parts.append(line[start:at])
            at += len(separator)
            start = at
            continue
        at += 1
    parts.append(line[start:])
    return parts


def read_id(text):
    """One id of a status line: as it is, or a JSON string literal when it starts with '"'."""
    if text.startswith('"'):
        try:
            value = json.loads(text)
        except ValueError:
            return text
        if isinstance(value, str):
            return value
    return text


# The parts of hv-cli's status lines that list ids, and the key each is returned under.
ID_LISTS = (
    ('not in the quarantine: ', 'gone'),
    ('not known whether acted on: ', 'unknown'),
    ('not acted on: ', 'not_acted_on'),
    ('skipped: ', 'skipped'),
)
DONE_PART = re.compile(r'^(released|deleted) (\d+) emails? of (.*) in (\d+) requests?'
                       r'( before the failure)?$')


def read_status(text):
    """What hv-cli's status lines of emails release|delete say: the ids of each list of
    ID_LISTS (in order, over every line), and, from its last summary line, the number of emails
    acted on ('done', None without such a line) and whether it ended with a failure."""
    status = dict((name, []) for _, name in ID_LISTS)
    status.update(done=None, failed=False)
    for line in text.split('\n'):
        for part in split_parts(line, '; '):
            summary = DONE_PART.match(part)
            if summary:
                status['done'] = int(summary.group(2))
                status['failed'] = bool(summary.group(5))
                continue
            for prefix, name in ID_LISTS:
                if part.startswith(prefix):
                    status[name].extend(read_id(i) for i in split_parts(part[len(prefix):], ', ')
                                        if i)
                    break
    return status


def account_value(name):
    """--acc_name with its value in one word, so a name that begins with '-' stays a value."""
    return '--acc_name=' + name


class HvCliError(Exception):
    """A run of hv-cli that failed; carries what the task reports. timed_out: hv-cli was stopped
    because it did not end in time, so what it did is not known."""

    def __init__(self, msg, rc=None, cmd=None, stdout='', stderr='', timed_out=False):
        super(HvCliError, self).__init__(msg)
        self.msg = msg
        self.rc = rc
        self.cmd = cmd
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out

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
        self.timeout = module.params.get('timeout')
        if self.timeout is None:
            self.timeout = COMMON_ARGS['timeout']['default']
        if self.timeout < 1:
            module.fail_json(msg='timeout must be at least 1 second, got %d' % self.timeout,
                             changed=False)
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
        """Runs hv-cli with args (and data, text or bytes, on its standard input); returns stdout
        without the notice, and stderr. Raises HvCliError on a non-zero exit status, or when
        hv-cli did not end within the task's timeout (it is then stopped).

        hv-cli may stop reading its input early (it failed half-way, or it had all it needed):
        its exit status and what it printed then decide the result, never the broken pipe, so
        work it reports as done is never reported as not done."""
        cmd = [self.path] + list(args)
        out, err, rc, timed_out = self._communicate(cmd, data)
        out = strip_notice(out, self.notice_socket)
        if timed_out:
            msg = 'hv-cli did not end within %d seconds and was stopped' % self.timeout
            if err.strip():
                msg += '; it said: ' + error_message(rc, err)
            raise HvCliError(msg, rc=rc, cmd=cmd, stdout=out, stderr=err, timed_out=True)
        if rc != 0:
            raise HvCliError(error_message(rc, err), rc=rc, cmd=cmd, stdout=out, stderr=err)
        return out, err

    def _communicate(self, cmd, data):
        env = dict(os.environ)
        env.update(self.env)
        try:
            # A session of its own: on a timeout the whole process group is stopped.
            proc = subprocess.Popen(
                cmd, env=env, close_fds=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                stdin=subprocess.DEVNULL if data is None else subprocess.PIPE,
                start_new_session=True)
        except OSError as e:
            raise HvCliError('cannot run %s: %s' % (self.path, e), cmd=cmd)
        # communicate() writes the input while it reads both outputs, and stops writing (without
        # an error) when hv-cli closes its end.
        timed_out = False
        try:
            try:
                out, err = proc.communicate(None if data is None else to_bytes(data),
                                            timeout=self.timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                out, err = self._stop(proc)
        except BaseException:
            self._signal(proc, signal.SIGKILL)
            proc.wait()
            raise
        return (to_text(out, errors='surrogate_then_replace'),
                to_text(err, errors='surrogate_then_replace'), proc.returncode, timed_out)

    def _stop(self, proc):
        """Stops hv-cli's process group, politely first; returns what it printed."""
        self._signal(proc, signal.SIGTERM)
        try:
            return proc.communicate(timeout=STOP_GRACE)
        except subprocess.TimeoutExpired:
            self._signal(proc, signal.SIGKILL)
            return proc.communicate()

    @staticmethod
    def _signal(proc, number):
        try:
            os.killpg(proc.pid, number)
        except OSError:
            pass  # already gone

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

    def stats(self, since=None):
        """The Activity Monitor's whole statistics tree, read page by page; over the last since
        seconds, or hv-cli's default period."""
        accounts = []
        offset = 0
        period = [] if since is None else ['--since=%d' % since]
        while True:
            page = self.run_json(['so', 'stats', '--limit', str(STATS_PAGE), '--offset', str(offset)]
                                 + period)
            page = (page or {}).get('accounts') or []
            accounts.extend(page)
            if len(page) < STATS_PAGE:
                return accounts
            offset += len(page)

    def server_settings(self):
        # The defaults are printed on standard error.
        return self.run_json(['so', 'server-settings'], stream='stderr')
