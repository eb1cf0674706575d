"""Every task of every module's EXAMPLES, run as written (with the socket of a fresh hv-sandbox
with its sample data), acts on that data, does what its name says, and changes nothing when run
again."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import subprocess

import pytest
import yaml

from ansible_collections.halvane.quarantine.plugins.modules import account_settings
from ansible_collections.halvane.quarantine.plugins.modules import emails
from ansible_collections.halvane.quarantine.plugins.modules import quarantine_info
from ansible_collections.halvane.quarantine.plugins.modules import sender_limit
from ansible_collections.halvane.quarantine.plugins.modules import whitelist

HV_CLI = os.environ['HV_CLI']
MODULES = [whitelist, account_settings, emails, sender_limit, quarantine_info]


def read(sock, *args):
    env = dict(os.environ, HV_CLI_QUARANTINE_SOCKET_ADDR=sock)
    proc = subprocess.run([HV_CLI] + list(args), env=env, check=True, universal_newlines=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.split('\n', 1)[1]
    return json.loads(out if out.strip() else proc.stderr)


def whitelist_of(sock, group):
    return read(sock, group, 'list', '--json')


def settings_of(sock, name):
    return [a for a in read(sock, 'settings', 'list', '--json')['items'] if a['name'] == name]


def ids_of(sock, account):
    return [e['email_id'] for e in read(sock, 'emails', 'list', '--acc_name=' + account, '--json')['items']]


def limit_of(sock, kind, ident):
    def objects(accounts):
        for account in accounts:
            yield 'account', account
            for domain in account.get('domains') or []:
                yield 'domain', domain
                for sender in domain.get('sender_emails') or []:
                    yield 'sender_email', sender
            for script in account.get('scripts') or []:
                yield 'script', script
    stats = read(sock, 'so', 'stats', '--limit', '1000')['accounts']
    return [o['limit'] for k, o in objects(stats) if k == kind and o['id'] == ident][0]


# What each example's name says, checked on the host after it ran.
SAYS = {
    "Trust a supplier's domain and its billing address": lambda sock: (
        'new-supplier.example' in whitelist_of(sock, 'wl-senders')['domains'] and
        'billing@new-supplier.example' in whitelist_of(sock, 'wl-senders')['emails']),
    'The recipient whitelist holds exactly these two': lambda sock: whitelist_of(sock, 'wl-recipients') == dict(
        success=True, emails=['abuse@acme.example', 'postmaster@globex.example'], domains=[]),
    'Stop trusting a domain, on a service with its own socket': lambda sock: (
        'trusted-supplier.example' not in whitelist_of(sock, 'wl-senders')['domains']),
    'Block an account and keep its size limit': lambda sock: settings_of(sock, 'umbrella')[0] == dict(
        name='umbrella', limit_bytes=209715200, used_bytes=236033, state='blocked'),
    'Give an account a 1 GiB quarantine': lambda sock: (
        settings_of(sock, 'globex')[0]['limit_bytes'] == 1073741824),
    "Remove an account's settings": lambda sock: settings_of(sock, 'hooli') == [],
    'Release what was held for one recipient': lambda sock: ids_of(sock, 'globex') == [
        '51DC24076A852DFF', '0BCB07ABA45F726C', '41279884CB9BBF51'],
    'Delete everything one sender sent': lambda sock: '51DC24076A852DFF' not in ids_of(sock, 'globex'),
    'Delete what one domain sent more than 30 days ago': lambda sock: (
        '831E9E06F88117F3' not in ids_of(sock, 'umbrella') and len(ids_of(sock, 'umbrella')) == 4),
    'Release two emails a customer asked for': lambda sock: not (
        {'42BDA077D6115104', '7B4D69D40EEB3536'} & set(ids_of(sock, 'acme'))),
    "Empty an account's quarantine, 200 emails at a time": lambda sock: ids_of(sock, 'initech') == [],
    "Let a customer's busy sender address send 400 messages": lambda sock: limit_of(sock, 'sender_email', '13') == 400,
    'No limit for one domain': lambda sock: limit_of(sock, 'domain', '11') == 0,
    'The same limit for one script on every host, whatever its id there': lambda sock: (
        limit_of(sock, 'script', '24') == 50),
}


def examples():
    for module in MODULES:
        name = module.__name__.rsplit('.', 1)[-1]
        for task in yaml.safe_load(module.EXAMPLES):
            fqcn = 'halvane.quarantine.' + name
            if fqcn in task:
                yield pytest.param(module, task['name'], task[fqcn] or {}, id=task['name'])


@pytest.mark.parametrize('module, name, args', list(examples()))
def test_example_does_what_its_name_says(sandbox, run, module, name, args):
    sock, _ = sandbox
    args = dict(args, socket=sock)
    first = run(module.main, **args)
    assert 'failed' not in first, first
    if module is quarantine_info:
        assert first['accounts'] and not first['changed']
        return
    assert first['changed'], first
    assert SAYS[name](sock)
    assert not run(module.main, **args)['changed']


def test_every_example_that_changes_says_what_is_checked():
    named = set(p.values[1] for p in examples() if p.values[0] is not quarantine_info)
    assert named == set(SAYS)
