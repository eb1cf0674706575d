"""Unit tests of plugins/module_utils/hv_cli.py: the socket notice, hv-cli's failures, batching.

Run with the collection installed on PYTHONPATH, and HV_CLI and HV_SANDBOX naming the built
programs (ansible/tests/run.sh does). hv-cli runs for real, against
hv-sandbox and its sample data."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re
import time

import pytest

from ansible.module_utils import basic
from ansible_collections.halvane.quarantine.plugins.module_utils import hv_cli
from ansible_collections.halvane.quarantine.plugins.modules import emails as emails_module

HV_CLI = os.environ['HV_CLI']


def make_module(module_args, **args):
    module_args(**args)
    return basic.AnsibleModule(argument_spec=hv_cli.common_argument_spec(), supports_check_mode=True)


@pytest.mark.parametrize('stdout, socket, expected', [
    ('using socket: /run/q.sock\n{"a": 1}\n', '/run/q.sock', '{"a": 1}\n'),
    ('using socket: /run/q.sock\n', '/run/q.sock', ''),
    # Not the notice for this socket: kept whole.
    ('using socket: /run/q.sock2\n{}\n', '/run/q.sock', 'using socket: /run/q.sock2\n{}\n'),
    ('using socket: /run/q\n{}\n', '/run/q.sock', 'using socket: /run/q\n{}\n'),
    # Only the first line is hv-cli's notice; one further down is output.
    ('OK\nusing socket: /run/q.sock\n', '/run/q.sock', 'OK\nusing socket: /run/q.sock\n'),
    # No socket from the environment: nothing to drop.
    ('using socket: /run/q.sock\n', None, 'using socket: /run/q.sock\n'),
    ('using socket: /run/q.sock\n', '', 'using socket: /run/q.sock\n'),
])
def test_strip_notice(stdout, socket, expected):
    assert hv_cli.strip_notice(stdout, socket) == expected


def test_socket_option_sets_the_variable_and_drops_the_notice(module_args, monkeypatch, sandbox):
    sock, _ = sandbox
    monkeypatch.delenv(hv_cli.SOCKET_ENV, raising=False)
    hv = hv_cli.HvCli(make_module(module_args, socket=sock, hv_cli=HV_CLI))
    out, _ = hv.run(['wl-senders', 'list', '--json'])
    assert json.loads(out)['domains'] == ['trusted-supplier.example']
    # The defaults come on standard error, where hv-cli writes no notice.
    assert hv.server_settings()['limit_mode'] == 1


def test_socket_from_the_environment_drops_its_notice(module_args, monkeypatch, sandbox):
    sock, _ = sandbox
    monkeypatch.setenv(hv_cli.SOCKET_ENV, sock)
    hv = hv_cli.HvCli(make_module(module_args, hv_cli=HV_CLI))
    assert [a['name'] for a in hv.accounts()] == ['acme', 'globex', 'initech', 'umbrella', 'hooli']


def test_socket_option_wins_over_the_environment(module_args, monkeypatch, sandbox, tmp_path):
    sock, _ = sandbox
    monkeypatch.setenv(hv_cli.SOCKET_ENV, str(tmp_path / 'elsewhere.sock'))
    hv = hv_cli.HvCli(make_module(module_args, socket=sock, hv_cli=HV_CLI))
    assert len(hv.emails('globex')) == 6


def logged(log, pattern, count):
    """The matches of pattern in hv-sandbox's log, once there are count of them or 5 s passed:
    hv-sandbox logs an exchange after it answers, so the last line may come after hv-cli ends."""
    deadline = time.monotonic() + 5
    while True:
        found = re.findall(pattern, log.read_text())
        if len(found) >= count or time.monotonic() > deadline:
            return found
        time.sleep(0.05)


def test_stats_reads_every_page(module_args, monkeypatch, sandbox):
    sock, log = sandbox
    monkeypatch.setattr(hv_cli, 'STATS_PAGE', 2)
    hv = hv_cli.HvCli(make_module(module_args, socket=sock, hv_cli=HV_CLI))
    names = [a['name'] for a in hv.stats()]
    assert names == ['acme', 'globex', 'initech', 'umbrella', 'hooli']
    offsets = logged(log, r'GET /quarantine/api/v1/so/stats\?\S*offset=(\d+)', 3)
    assert offsets == ['0', '2', '4']


@pytest.mark.parametrize('args, msg', [
    (['accounts', 'list', '--json'],
     'Error: uds client init: stat {missing}: no such file or directory'),
])
def test_failure_carries_hv_clis_message_and_status(module_args, monkeypatch, tmp_path, args, msg):
    missing = str(tmp_path / 'missing.sock')
    hv = hv_cli.HvCli(make_module(module_args, socket=missing, hv_cli=HV_CLI))
    with pytest.raises(hv_cli.HvCliError) as raised:
        hv.run(args)
    e = raised.value
    assert (e.msg, e.rc) == (msg.format(missing=missing), 1)
    assert e.cmd == [HV_CLI] + args
    # The notice is dropped from the output of a failed run too.
    assert e.stdout == ''
    assert e.stderr == msg.format(missing=missing) + '\n'


def test_silent_failure_reports_the_exit_status(module_args, monkeypatch):
    hv = hv_cli.HvCli(make_module(module_args, hv_cli='/bin/false'))
    with pytest.raises(hv_cli.HvCliError) as raised:
        hv.run(['accounts', 'list'])
    assert raised.value.msg == 'hv-cli ended with exit status 1 and no message'
    assert raised.value.rc == 1


def test_output_that_is_not_json_fails(module_args, monkeypatch, sandbox):
    sock, _ = sandbox
    hv = hv_cli.HvCli(make_module(module_args, socket=sock, hv_cli=HV_CLI))
    with pytest.raises(hv_cli.HvCliError) as raised:
        hv.run_json(['accounts', 'list'])  # the text table
    assert raised.value.msg.startswith('hv-cli accounts list printed no JSON on stdout: ')
    assert raised.value.stdout.startswith('Name')


@pytest.mark.parametrize('items, size, expected', [
    ([], 3, []),
    (['a'], 3, [['a']]),
    (['a', 'b', 'c'], 3, [['a', 'b', 'c']]),
    (['a', 'b', 'c', 'd'], 3, [['a', 'b', 'c'], ['d']]),
    (['a', 'b', 'c'], 1, [['a'], ['b'], ['c']]),
])
def test_batches(items, size, expected):
    assert hv_cli.batches(iter(items), size) == expected


def test_batches_refuses_an_empty_batch():
    with pytest.raises(ValueError):
        hv_cli.batches(['a'], 0)


def test_emails_acts_in_batches(sandbox, run):
    sock, log = sandbox
    result = run(emails_module.main, socket=sock, account='acme', action='release', all=True,
                 batch_size=4)
    assert result['changed'] is True and len(result['ids']) == 11
    edits = logged(log, r'PUT /quarantine/api/v1/accounts/acme/emails\?(\S*) -> 200', 3)
    sent = [re.findall(r'ids=([^&]*)', query) for query in edits]
    assert [len(batch) for batch in sent] == [4, 4, 3]
    assert sum(sent, []) == result['ids']


@pytest.mark.parametrize('text, limit, expected', [
    ('short', 10, 'short'),
    ('x' * 10, 10, 'x' * 10),
    ('x' * 25, 10, 'x' * 10 + '... (15 more bytes left out)'),
    # A character is never cut in two; its bytes count as left out.
    (u'\u00e9' * 6, 5, u'\u00e9\u00e9... (8 more bytes left out)'),
])
def test_cut(text, limit, expected):
    assert hv_cli.cut(text, limit) == expected


def test_cut_middle_keeps_both_ends():
    assert hv_cli.cut_middle('short', 10) == 'short'
    text = 'Error: emails edit request send: ' + 'x' * 1000 + ': EOF'
    cut = hv_cli.cut_middle(text, 100)
    assert cut.startswith('Error: emails edit request send: xxx')
    assert cut.endswith('xxx: EOF')
    assert ' ... (%d bytes left out) ... ' % (len(text) - 100) in cut
    # A character is never cut in two.
    assert hv_cli.cut_middle(u'\u00e9' * 10, 5) == u'\u00e9 ... (16 bytes left out) ... \u00e9'


IDS = ', '.join('ID%05d' % i for i in range(5000))


@pytest.mark.parametrize('stderr, starts, ends', [
    # The error line first, then what was done before the failure, each keeping its end.
    ('released 1000 emails of acme in 2 requests before the failure; not acted on: ' + IDS +
     '\nError: emails edit request send: read: EOF\n',
     'Error: emails edit request send: read: EOF; released 1000 emails of acme in 2 requests '
     'before the failure; not acted on: ID00000, ', ', ID04999'),
    # Progress and notes before the error are left to stderr.
    ('not in the quarantine: X1\nError: something went wrong: 500\n',
     'Error: something went wrong: 500', 'something went wrong: 500'),
    # A huge error keeps its cause at the end.
    ('Error: bad request: /quarantine/api/v1/accounts/acme/emails?' + 'ids=X&' * 20000 +
     ': timeout: no answer within 30 s', 'Error: bad request: /quarantine/api/v1/accounts/',
     'ids=X&ids=X&: timeout: no answer within 30 s'),
    ('', 'hv-cli ended with exit status 3 and no message', 'no message'),
])
def test_error_message_keeps_the_cause_and_the_summary(stderr, starts, ends):
    msg = hv_cli.error_message(3, stderr)
    assert msg.startswith(starts) and msg.endswith(ends)
    assert len(msg.encode()) < 2 * hv_cli.MESSAGE_LIMIT + 100


@pytest.mark.parametrize('text, expected', [
    ('released 3 emails of acme in 1 request\n', dict(done=3)),
    # Quoted ids hold what a list separates by: a space, a comma, a semicolon; and escapes.
    ('not in the quarantine: A1, " B,2; ", "\\"q\\u0000", -x, "\\t"\n'
     'deleted 1 email of "my acc; x" in 1 request\n',
     dict(done=1, gone=['A1', ' B,2; ', '"q\x00', '-x', '\t'])),
    ('skipped: "a b"\nreleased 0 emails of acme in 0 requests\n', dict(done=0, skipped=['a b'])),
    ('released 4 emails of acme in 2 requests before the failure; not known whether acted on: '
     '"x; not acted on: y", z; not acted on: -w, "\\n"\nError: EOF\n',
     dict(done=4, failed=True, unknown=['x; not acted on: y', 'z'], not_acted_on=['-w', '\n'])),
    # A raw id may hold a quote further in.
    ('not acted on: a"b, c\n', dict(not_acted_on=['a"b', 'c'])),
    ('Error: uds client init: stat /x: no such file or directory\n', dict()),
])
def test_read_status(text, expected):
    status = dict(gone=[], unknown=[], not_acted_on=[], skipped=[], done=None, failed=False)
    status.update(expected)
    assert hv_cli.read_status(text) == status


@pytest.mark.parametrize('text, expected', [
    ('ACME.Example', 'acme.example'),
    (u'\u00dcN\u00cf.example', u'\u00dcn\u00cf.example'),  # only A to Z
    (u'\u212a', u'\u212a'),  # KELVIN SIGN, which Unicode lowers to k
])
def test_ascii_lower(text, expected):
    assert hv_cli.ascii_lower(text) == expected


def test_input_hv_cli_never_reads_is_no_failure_of_its_own(module_args, tmp_path):
    # The socket is gone: hv-cli fails before it reads its 1 MB input. Its own message decides.
    missing = str(tmp_path / 'missing.sock')
    hv = hv_cli.HvCli(make_module(module_args, socket=missing, hv_cli=HV_CLI))
    for _ in range(5):
        with pytest.raises(hv_cli.HvCliError) as raised:
            hv.run(['emails', 'edit', '-i', '-'],
                   data=json.dumps(dict(ids=['A' * 16] * 50000, operation='release')))
        assert raised.value.msg == 'Error: uds client init: stat %s: no such file or directory' % missing
        assert raised.value.rc == 1


def test_input_of_a_program_that_reads_none_of_it(module_args):
    hv = hv_cli.HvCli(make_module(module_args, hv_cli='/bin/true'))
    assert hv.run(['ignored'], data='x' * (1 << 20)) == ('', '')


def test_a_run_past_the_timeout_stops_the_whole_process_group(module_args, tmp_path):
    # A program that leaves a child behind, as a hung hv-cli might: both are stopped.
    pids = tmp_path / 'pids'
    hv = hv_cli.HvCli(make_module(module_args, hv_cli='/bin/sh', timeout=1))
    started = time.time()
    with pytest.raises(hv_cli.HvCliError) as raised:
        hv.run(['-c', 'sleep 300 & echo $$ $! >%s; echo stuck >&2; wait' % pids])
    assert time.time() - started < 1 + hv_cli.STOP_GRACE
    assert raised.value.timed_out
    assert raised.value.msg == ('hv-cli did not end within 1 seconds and was stopped; it said: '
                                'stuck')
    # A killed process ends a moment after the signal; under load that moment can be long.
    for pid in pids.read_text().split():
        assert ends_soon(pid)


def ends_soon(pid, within=5.0):
    """Whether the process has ended, or ends within `within` seconds."""
    until = time.time() + within
    while running(pid):
        if time.time() > until:
            return False
        time.sleep(0.05)
    return True


def running(pid):
    """Whether the process runs: it exists and is not a zombie left for its new parent."""
    try:
        with open('/proc/%s/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError:
        return False


def test_timeout_must_be_positive(module_args, capsys):
    with pytest.raises(SystemExit):
        hv_cli.HvCli(make_module(module_args, hv_cli='/bin/true', timeout=0))
    assert 'timeout must be at least 1 second, got 0' in capsys.readouterr().out
