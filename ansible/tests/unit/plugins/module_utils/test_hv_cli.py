"""Unit tests of plugins/module_utils/hv_cli.py: the socket notice, hv-cli's failures, batching.

Run with the collection installed on PYTHONPATH, and HV_CLI and HV_SANDBOX naming the built
programs (tests/ansible/run.sh in the source tree does). hv-cli runs for real, against
hv-sandbox and its sample data."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re
import subprocess
import time

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.halvane.quarantine.plugins.module_utils import hv_cli
from ansible_collections.halvane.quarantine.plugins.modules import emails as emails_module

HV_CLI = os.environ['HV_CLI']
HV_SANDBOX = os.environ['HV_SANDBOX']


@pytest.fixture
def sandbox(tmp_path):
    """A fresh hv-sandbox with the sample data; yields its socket and the path of its log."""
    sock = str(tmp_path / 'q.sock')
    log = tmp_path / 'sandbox.log'
    with open(log, 'wb') as err:
        proc = subprocess.Popen([HV_SANDBOX, sock, '--verbose'], stderr=err)
    try:
        for _ in range(100):
            if os.path.exists(sock) or proc.poll() is not None:
                break
            time.sleep(0.1)
        assert os.path.exists(sock), log.read_text()
        yield sock, log
    finally:
        proc.terminate()
        proc.wait()


def set_args(monkeypatch, **args):
    monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args})))


def make_module(monkeypatch, **args):
    set_args(monkeypatch, **args)
    return basic.AnsibleModule(argument_spec=hv_cli.common_argument_spec(), supports_check_mode=True)


def run_module(main, capsys):
    """Runs a module's main() in this process; returns the result it printed."""
    with pytest.raises(SystemExit):
        main()
    return json.loads(capsys.readouterr().out)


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


def test_socket_option_sets_the_variable_and_drops_the_notice(monkeypatch, sandbox):
    sock, _ = sandbox
    monkeypatch.delenv(hv_cli.SOCKET_ENV, raising=False)
    hv = hv_cli.HvCli(make_module(monkeypatch, socket=sock, hv_cli=HV_CLI))
    out, _ = hv.run(['wl-senders', 'list', '--json'])
    assert json.loads(out)['domains'] == ['trusted-supplier.example']
    # The defaults come on standard error, where hv-cli writes no notice.
    assert hv.server_settings()['limit_mode'] == 1


def test_socket_from_the_environment_drops_its_notice(monkeypatch, sandbox):
    sock, _ = sandbox
    monkeypatch.setenv(hv_cli.SOCKET_ENV, sock)
    hv = hv_cli.HvCli(make_module(monkeypatch, hv_cli=HV_CLI))
    assert [a['name'] for a in hv.accounts()] == ['acme', 'globex', 'initech', 'umbrella', 'hooli']


def test_socket_option_wins_over_the_environment(monkeypatch, sandbox, tmp_path):
    sock, _ = sandbox
    monkeypatch.setenv(hv_cli.SOCKET_ENV, str(tmp_path / 'elsewhere.sock'))
    hv = hv_cli.HvCli(make_module(monkeypatch, socket=sock, hv_cli=HV_CLI))
    assert len(hv.emails('globex')) == 6


def test_stats_reads_every_page(monkeypatch, sandbox):
    sock, log = sandbox
    monkeypatch.setattr(hv_cli, 'STATS_PAGE', 2)
    hv = hv_cli.HvCli(make_module(monkeypatch, socket=sock, hv_cli=HV_CLI))
    names = [a['name'] for a in hv.stats()]
    assert names == ['acme', 'globex', 'initech', 'umbrella', 'hooli']
    offsets = re.findall(r'GET /quarantine/api/v1/so/stats\?\S*offset=(\d+)', log.read_text())
    assert offsets == ['0', '2', '4']


@pytest.mark.parametrize('args, msg', [
    (['accounts', 'list', '--json'],
     'Error: uds client init: stat {missing}: no such file or directory'),
])
def test_failure_carries_hv_clis_message_and_status(monkeypatch, tmp_path, args, msg):
    missing = str(tmp_path / 'missing.sock')
    hv = hv_cli.HvCli(make_module(monkeypatch, socket=missing, hv_cli=HV_CLI))
    with pytest.raises(hv_cli.HvCliError) as raised:
        hv.run(args)
    e = raised.value
    assert (e.msg, e.rc) == (msg.format(missing=missing), 1)
    assert e.cmd == [HV_CLI] + args
    # The notice is dropped from the output of a failed run too.
    assert e.stdout == ''
    assert e.stderr == msg.format(missing=missing) + '\n'


def test_silent_failure_reports_the_exit_status(monkeypatch):
    hv = hv_cli.HvCli(make_module(monkeypatch, hv_cli='/bin/false'))
    with pytest.raises(hv_cli.HvCliError) as raised:
        hv.run(['accounts', 'list'])
    assert raised.value.msg == 'hv-cli ended with exit status 1 and no message'
    assert raised.value.rc == 1


def test_output_that_is_not_json_fails(monkeypatch, sandbox):
    sock, _ = sandbox
    hv = hv_cli.HvCli(make_module(monkeypatch, socket=sock, hv_cli=HV_CLI))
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


def test_emails_acts_in_batches(monkeypatch, sandbox, capsys):
    sock, log = sandbox
    set_args(monkeypatch, socket=sock, hv_cli=HV_CLI, account='acme', action='release', all=True,
             batch_size=4)
    result = run_module(emails_module.main, capsys)
    assert result['changed'] is True and len(result['ids']) == 11
    edits = re.findall(r'PUT /quarantine/api/v1/accounts/acme/emails\?(\S*) -> 200', log.read_text())
    sent = [re.findall(r'ids=([^&]*)', query) for query in edits]
    assert [len(batch) for batch in sent] == [4, 4, 3]
    assert sum(sent, []) == result['ids']


def test_a_failed_batch_reports_those_done(monkeypatch, sandbox, capsys):
    sock, _ = sandbox
    set_args(monkeypatch, socket=sock, hv_cli=HV_CLI, account='globex', action='delete', all=True,
             batch_size=2)
    real_emails = hv_cli.HvCli.emails
    # The third of the listed emails has gone by the time the second batch is sent.
    monkeypatch.setattr(hv_cli.HvCli, 'emails', lambda self, account: real_emails(self, account)[:2] + [
        dict(email_id='GONE000000000000')] + real_emails(self, account)[2:])
    result = run_module(emails_module.main, capsys)
    assert result['failed'] is True and result['rc'] == 1
    assert result['msg'].startswith('Error: something went wrong: 404 Not Found')
    assert result['changed'] is True
    assert result['ids'] == ['51DC24076A852DFF', '50590443CE6A5E9F']
