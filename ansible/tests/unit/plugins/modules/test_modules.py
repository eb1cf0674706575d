"""The modules of halvane.quarantine on the hostile and the partial path, run in this process
against the real hv-cli and hv-sandbox: names that look like flags, check mode against the real
run that follows it, refused entries, a request failing half-way and a socket that vanishes."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import copy
import json
import os
import subprocess
import threading

import pytest

from ansible_collections.halvane.quarantine.plugins.module_utils.hv_cli import strip_notice
from ansible_collections.halvane.quarantine.plugins.modules import account_settings
from ansible_collections.halvane.quarantine.plugins.modules import emails
from ansible_collections.halvane.quarantine.plugins.modules import quarantine_info
from ansible_collections.halvane.quarantine.plugins.modules import sender_limit
from ansible_collections.halvane.quarantine.plugins.modules import whitelist

HV_CLI = os.environ['HV_CLI']
SAMPLE_SEED = os.environ['HV_SAMPLE_SEED']


def sample_seed():
    with open(SAMPLE_SEED) as f:
        return json.load(f)


def email_like(seed, email_id, account):
    email = copy.deepcopy(seed['emails'][0])
    email.update(email_id=email_id, account_name=account)
    return email


def hv(sock, *args):
    """What hv-cli prints on standard output, run directly (not through the module)."""
    env = dict(os.environ, HV_CLI_QUARANTINE_SOCKET_ADDR=sock)
    out = subprocess.run([HV_CLI] + list(args), env=env, check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    return strip_notice(out, sock)


def listed_ids(sock, account):
    return [item['email_id'] for item in
            json.loads(hv(sock, 'emails', 'list', '--acc_name=' + account, '--json'))['items']]


def senders(sock):
    return json.loads(hv(sock, 'wl-senders', 'list', '--json'))


HOSTILE = ['-h', '--help', '-x', '--']


@pytest.fixture
def hostile(seeded):
    """A host whose accounts (settings, one email each, sending statistics) are named like
    flags; returns its socket and the id of each name's email."""
    seed = sample_seed()
    ids = {}
    for n, name in enumerate(HOSTILE):
        ids[name] = 'F1A6%012X' % n
        seed['accounts'].append(dict(name=name, limit_bytes=0, used_bytes=0, state='active'))
        seed['emails'].append(email_like(seed, ids[name], name))
        seed['stats'].append(dict(domains=[], scripts=[], exclusion=False, id=name, limit=1000,
                                  messages=0, name=name, quarantined=1, rateLimited=False,
                                  whitelisted=False))
    sock, _ = seeded(seed)
    return sock, ids


@pytest.mark.parametrize('name', HOSTILE)
def test_names_that_look_like_flags_are_values(hostile, run, name):
    sock, ids = hostile
    got = run(quarantine_info.main, socket=sock, account=name)
    assert [item['email_id'] for item in got['emails']] == [ids[name]]

    for _ in range(2):
        got = run(account_settings.main, socket=sock, account=name, limit_bytes=7)
        assert 'failed' not in got and got['settings']['limit_bytes'] == 7
    assert run(account_settings.main, socket=sock, account=name, state='absent')['changed']
    assert not run(account_settings.main, socket=sock, account=name, state='absent')['changed']

    got = run(sender_limit.main, socket=sock, type='account', id=name, limit=5)
    assert (got['changed'], got['previous'], got['name']) == (True, 1000, name)
    assert not run(sender_limit.main, socket=sock, type='account', id=name, limit=5)['changed']

    got = run(whitelist.main, socket=sock, list='senders', entries=[name])
    assert (got['changed'], got['added']) == (True, [name])
    assert name in senders(sock)['domains']
    got = run(whitelist.main, socket=sock, list='senders', entries=[name], state='absent')
    assert (got['changed'], got['removed']) == (True, [name])

    got = run(emails.main, socket=sock, account='acme', action='release', ids=[name])
    assert (got['changed'], got['ids'], got['not_found']) == (False, [], [name])
    got = run(emails.main, socket=sock, account=name, action='delete', all=True)
    assert (got['changed'], got['ids']) == (True, [ids[name]])
    assert listed_ids(sock, name) == []


# Each module's check mode against the real run that follows it, on a fresh sample (brought
# first to the state of the third field when there is one): what check mode returns is what the
# real run returns.
CHECKED = [
    (whitelist.main, dict(list='senders', entries=['payroll@partner.example', 'new.example'],
                          exclusive=True)),
    (whitelist.main, dict(list='authusers', entries=['mailer@acme.example'], state='absent')),
    (account_settings.main, dict(account='initech', limit_bytes=1024)),
    # No settings yet: the service makes them active, with the usage of the account's emails.
    (account_settings.main, dict(account='hooli'), dict(account='hooli', state='absent')),
    (account_settings.main, dict(account='umbrella', account_state='blocked')),
    (sender_limit.main, dict(type='sender_email', id='13', limit=400)),
    (sender_limit.main, dict(type='script', name='UMBRELLA.example/newsletter/send.php', limit=3)),
    # Back to the kind's default: the diff shows the limit it stands for.
    (sender_limit.main, dict(type='domain', id='2', limit=-1), dict(type='domain', id='2', limit=7)),
    (emails.main, dict(account='globex', action='release', recipient='hank@globex.example')),
    (emails.main, dict(account='acme', action='delete', ids=['42BDA077D6115104', 'NOPE'])),
    (emails.main, dict(account='initech', action='delete', all=True, batch_size=2)),
]


@pytest.mark.parametrize('case', CHECKED, ids=lambda case: '%s %s' % (
    case[0].__module__.rsplit('.', 1)[-1], ' '.join('%s=%s' % kv for kv in sorted(case[1].items()))))
def test_check_mode_predicts_the_real_run(sandbox, run, case):
    sock, _ = sandbox
    main, args = case[0], case[1]
    if len(case) == 3:
        assert run(main, socket=sock, **case[2])['changed']
    predicted = run(main, socket=sock, _ansible_check_mode=True, _ansible_diff=True, **args)
    real = run(main, socket=sock, _ansible_diff=True, **args)
    assert 'failed' not in real, real
    assert predicted == real
    assert real['changed']
    if args.get('limit') == -1:
        assert real['diff']['after'] == dict(limit=500)
    again = run(main, socket=sock, _ansible_check_mode=True, **args)
    assert not again['changed']


# Entries the service refuses fail the task before anything runs, in check mode too; the list
# stays as it was.
REFUSED = [
    ('senders', 'bad domain.example', 'invalid domain "bad domain.example"'),
    ('senders', '', 'invalid domain ""'),
    ('senders', '@partner.example', 'invalid email address "@partner.example"'),
    ('senders', 'user@', 'invalid email address "user@"'),
    ('recipients', 'a@b@example.com', 'invalid email address "a@b@example.com"'),
    ('recipients', 'tab\there.example', 'invalid domain "tab\\there.example"'),
    ('authusers', 'partner.example', 'the authusers list takes email addresses only, not: partner.example'),
]


@pytest.mark.parametrize('which, entry, reason', REFUSED)
@pytest.mark.parametrize('check_mode', [True, False])
def test_a_refused_entry_leaves_the_list(sandbox, run, which, entry, reason, check_mode):
    sock, log = sandbox
    before = hv(sock, 'wl-' + which, 'list', '--json')
    got = run(whitelist.main, socket=sock, list=which, exclusive=True,
              entries=['payroll@partner.example', entry], _ansible_check_mode=check_mode)
    assert got['failed'] and reason in got['msg']
    assert (got['changed'], got['added'], got['removed']) == (False, [], [])
    assert hv(sock, 'wl-' + which, 'list', '--json') == before
    assert 'POST' not in log.read_text() and 'DELETE' not in log.read_text()


def test_an_addition_the_service_refuses_leaves_the_list_whole(sandbox, proxy, run):
    sock, _ = sandbox
    before = senders(sock)
    # The list is read (request 1); the addition (request 2) fails: nothing was removed.
    got = run(whitelist.main, socket=proxy(sock, fail_at=2), list='senders', exclusive=True,
              entries=['payroll@partner.example'])
    assert got['failed'] and '500' in got['msg']
    assert (got['changed'], got['added'], got['removed']) == (False, [], [])
    assert senders(sock) == before


def test_a_batch_failing_half_way_says_what_was_done(sandbox, proxy, run):
    sock, _ = sandbox
    listing = listed_ids(sock, 'acme')
    # The listing is request 1, the batches 2, 3 and 4: the third batch fails.
    got = run(emails.main, socket=proxy(sock, fail_at=4), account='acme', action='delete',
              all=True, batch_size=2)
    # The cause first, then what hv-cli did before it. A 500 may come after the service acted:
    # the batch is not known to hv-cli, and the listing read afterwards settles it.
    assert got['failed'] and got['msg'].startswith(
        'Error: something went wrong: 500 Internal Server Error; deleted 4 emails of acme in 2 '
        'requests before the failure; not known whether acted on: ')
    assert got['unknown'] == []
    assert got['changed'] is True
    assert got['ids'] == listing[:4]
    assert got['not_done'] == listing[4:]
    assert listed_ids(sock, 'acme') == listing[4:]


def test_a_batch_whose_answer_was_lost_is_settled_by_the_listing(sandbox, proxy, run):
    sock, _ = sandbox
    listing = listed_ids(sock, 'acme')
    # The listing is request 1, the batches 2, 3 and 4: the second batch is released, but its
    # answer never arrives. hv-cli cannot know whether it was acted on; the listing after it can.
    got = run(emails.main, socket=proxy(sock, lose_answer_at=3), account='acme',
              action='release', all=True, batch_size=2)
    assert got['failed'] and got['msg'].startswith('Error: ')
    assert got['changed'] is True
    assert got['ids'] == listing[:4]
    assert got['not_done'] == listing[4:]
    assert listed_ids(sock, 'acme') == listing[4:]


def test_a_socket_gone_mid_run_with_unread_input_says_what_was_done(seeded, proxy, run):
    seed = sample_seed()
    seed['emails'] += [email_like(seed, 'B0%014X' % n, 'acme') for n in range(12000)]
    sock, _ = seeded(seed)
    listing = listed_ids(sock, 'acme')
    # Listing, two batches of 5,000, then the service is gone: hv-cli fails before it has read
    # the ids of the third batch from its input.
    got = run(emails.main, socket=proxy(sock, remove_after=3), account='acme', action='release',
              all=True, batch_size=5000)
    assert got['failed'] and got['msg'].startswith('Error: ')
    assert 'Broken pipe' not in got['msg']
    assert got['changed'] is True
    assert got['ids'] == listing[:10000]
    # The third batch's exchange was cut and the service is gone: nobody can tell.
    assert (got['unknown'], got['not_done']) == (listing[10000:], [])
    assert listed_ids(sock, 'acme') == listing[10000:]


def test_an_email_gone_meanwhile_is_left_out_of_its_batch(sandbox, proxy, run):
    sock, log = sandbox
    listing = listed_ids(sock, 'acme')
    gone = listing[5]

    def another_administrator(number):
        if number == 2:  # after the listing, before the first batch
            hv(sock, 'emails', 'edit', '--acc_name=acme', '-i',
               json.dumps(dict(ids=[gone], operation='release')))
    got = run(emails.main, socket=proxy(sock, before=another_administrator), account='acme',
              action='delete', all=True, batch_size=4)
    assert 'failed' not in got, got
    assert got['changed'] is True
    assert got['ids'] == [i for i in listing if i != gone]
    assert got['not_found'] == [gone]
    assert listed_ids(sock, 'acme') == []


@pytest.mark.parametrize('main, args, msg', [
    (emails.main, dict(account='', action='delete', all=True), 'account must not be empty'),
    (emails.main, dict(account='nosuch', action='delete', all=True),
     'the service knows no account named "nosuch"'),
    (quarantine_info.main, dict(account=''), 'account must not be empty'),
    (quarantine_info.main, dict(account='nosuch'), 'the service knows no account named "nosuch"'),
    (account_settings.main, dict(account='nosuch', limit_bytes=1),
     'the service knows no account named "nosuch"'),
    (account_settings.main, dict(account=''), 'account must not be empty'),
    (account_settings.main, dict(account='nosuch', state='absent'),
     'the service knows no account named "nosuch"'),
    (account_settings.main, dict(account='acme', limit_bytes=2 ** 64),
     'limit_bytes must be from 0 to 18446744073709551615, got 18446744073709551616'),
    (account_settings.main, dict(account='acme', limit_bytes=-1), 'limit_bytes must be from 0'),
])
@pytest.mark.parametrize('check_mode', [True, False])
def test_no_account_or_an_unknown_one_fails(sandbox, run, main, args, msg, check_mode):
    sock, log = sandbox
    got = run(main, socket=sock, _ansible_check_mode=check_mode, **args)
    assert got['failed'] and got['msg'].startswith(msg)
    assert not got['changed']
    assert ' PUT ' not in log.read_text()


def test_the_diff_names_the_emails_acted_on_and_counts_the_rest(seeded, run):
    seed = sample_seed()
    seed['emails'] += [email_like(seed, 'C0%014X' % n, 'hooli') for n in range(150)]
    sock, _ = seeded(seed)
    listing = listed_ids(sock, 'hooli')
    got = run(emails.main, socket=sock, account='hooli', action='delete', all=True,
              _ansible_check_mode=True, _ansible_diff=True)
    lines = got['diff']['before'].splitlines()
    assert len(lines) == emails.DIFF_LINES + 1
    assert [line.split(' ', 1)[0] for line in lines[:-1]] == listing[:emails.DIFF_LINES]
    assert lines[0].endswith(' "Your mailbox is almost full"')
    assert lines[-1] == '... and %d more emails' % (len(listing) - emails.DIFF_LINES)
    assert got['diff']['after'] == ''


def unlink_at(path, number):
    """A proxy hook that removes the proxy's socket before request number is forwarded: hv-cli
    runs after it find the service gone."""
    def hook(n):
        if n == number:
            os.unlink(path)
    return hook


# A change whose answer is lost (request 2, after the reading of request 1), and what the
# service then holds.
LOST = [
    (whitelist.main, dict(list='senders', entries=['new.example']),
     lambda got, sock: got['added'] == ['new.example'] and 'new.example' in senders(sock)['domains']),
    (account_settings.main, dict(account='umbrella', account_state='blocked'),
     lambda got, sock: got['settings']['state'] == 'blocked'),
    (account_settings.main, dict(account='hooli', state='absent'),
     lambda got, sock: got['settings'] is None),
    (sender_limit.main, dict(type='domain', name='globex.example', limit=9),
     lambda got, sock: (got['id'], got['previous']) == ('11', 500)),
]


def lost_id(case):
    return '%s %s' % (case[0].__module__.rsplit('.', 1)[-1], sorted(case[1].items()))


@pytest.mark.parametrize('main, args, holds', LOST, ids=[lost_id(c) for c in LOST])
def test_a_change_whose_answer_was_lost_is_read_again(sandbox, proxy, run, main, args, holds):
    sock, _ = sandbox
    got = run(main, socket=proxy(sock, lose_answer_at=2), **args)
    assert 'failed' not in got, got
    assert got['changed'] is True
    assert any(w.startswith('hv-cli failed, but ') for w in got['warnings'])
    assert holds(got, sock)
    assert not run(main, socket=sock, **args)['changed']


@pytest.mark.parametrize('main, args, holds', LOST, ids=[lost_id(c) for c in LOST])
def test_a_lost_answer_that_cannot_be_read_again_is_unknown(sandbox, proxy, run, tmp_path, main,
                                                            args, holds):
    sock, _ = sandbox
    path = str(tmp_path / 'proxy0.sock')  # the name the proxy fixture gives its first socket
    got = run(main, socket=proxy(sock, lose_answer_at=2, before=unlink_at(path, 2)), **args)
    assert got['failed'] and got['changed'] is False
    assert got['unknown']
    assert 'not known whether' in got['msg'] and 'unknown' in got['msg']
    assert got['msg'].startswith('Error: ')


def test_a_change_that_does_not_end_in_time_is_stopped(sandbox, proxy, run):
    sock, _ = sandbox
    never = threading.Event()

    def hold_the_addition(number):
        if number == 2:
            never.wait()
    got = run(whitelist.main, socket=proxy(sock, before=hold_the_addition), timeout=2,
              list='senders', entries=['new.example'])
    # The addition never reached the service: the list read again says so.
    assert got['failed'] and got['changed'] is False and got['added'] == []
    assert got['msg'].startswith('hv-cli did not end within 2 seconds and was stopped')
    assert 'new.example' not in senders(sock)['domains']


def test_letters_compare_by_ascii_case_only(sandbox, run):
    sock, _ = sandbox
    lower, upper = u'\u00fcn\u00ef.example', u'\u00dcN\u00cf.example'
    assert run(whitelist.main, socket=sock, list='senders', entries=[lower])['added'] == [lower]
    got = run(whitelist.main, socket=sock, list='senders', entries=[upper, 'TRUSTED-supplier.example'])
    assert got['added'] == [upper]
    got = run(whitelist.main, socket=sock, list='senders', entries=[lower], state='absent')
    assert got['removed'] == [lower]
    assert senders(sock)['domains'] == ['trusted-supplier.example', upper]


@pytest.mark.parametrize('args, msg', [
    (dict(type='domain', id='999', limit=5),
     'the statistics of the last 30 days show no domain with the id "999"'),
    (dict(type='domain', name='nosuch.example', limit=5),
     'the statistics of the last 30 days show no domain with the name "nosuch.example"'),
    # An account's id is not a domain's.
    (dict(type='domain', id='10', limit=5), 'the statistics of the last 30 days show no domain'),
])
@pytest.mark.parametrize('check_mode', [True, False])
def test_a_sender_object_the_statistics_do_not_show_fails(sandbox, run, args, msg, check_mode):
    sock, log = sandbox
    got = run(sender_limit.main, socket=sock, _ansible_check_mode=check_mode, **args)
    assert got['failed'] and got['msg'].startswith(msg) and not got['changed']
    assert ' PUT ' not in log.read_text()


def test_a_name_several_objects_carry_fails(seeded, run):
    seed = sample_seed()
    twin = copy.deepcopy(seed['stats'][1])  # globex, with its domain globex.example
    twin.update(id='90', name='globex-eu')
    twin['domains'][0].update(id='91', account_id='90')
    for sender in twin['domains'][0]['sender_emails']:
        sender.update(id='9' + sender['id'], account_id='90', domain_id='91')
    seed['stats'].append(twin)
    sock, _ = seeded(seed)
    got = run(sender_limit.main, socket=sock, type='domain', name='GLOBEX.example', limit=5)
    assert got['failed'] and got['msg'] == (
        '2 objects of type domain have the name "GLOBEX.example" (ids 11, 91): give id instead')


def test_a_lost_answer_to_the_last_batch_is_settled_by_the_listing(sandbox, proxy, run):
    sock, _ = sandbox
    listing = listed_ids(sock, 'acme')
    # The listing is request 1, the batches 2, 3 and 4; the last answer is lost.
    got = run(emails.main, socket=proxy(sock, lose_answer_at=4), account='acme',
              action='release', all=True, batch_size=4)
    assert 'failed' not in got, got
    assert (got['changed'], got['ids']) == (True, listing)
    assert any(w.startswith('hv-cli failed, but the listing shows') for w in got['warnings'])


def test_a_lost_answer_the_listing_cannot_settle_is_unknown(sandbox, proxy, run, tmp_path):
    sock, _ = sandbox
    listing = listed_ids(sock, 'acme')
    path = str(tmp_path / 'proxy0.sock')
    # The second batch's answer is lost, and the service is gone for the listing after it.
    got = run(emails.main, socket=proxy(sock, lose_answer_at=3, before=unlink_at(path, 3)),
              account='acme', action='release', all=True, batch_size=4)
    assert got['failed'] and got['changed'] is True
    assert got['ids'] == listing[:4]
    assert got['unknown'] == listing[4:8]
    assert got['not_done'] == listing[8:]
    assert 'not known whether acted on' in got['msg']
    assert 'not known whether acted on (the listing could not be read): 4 emails' in got['msg']


def test_emails_stopped_after_the_timeout_are_settled_by_the_listing(sandbox, proxy, run):
    sock, _ = sandbox
    listing = listed_ids(sock, 'acme')
    never = threading.Event()

    def hold_the_second_batch(number):
        if number == 3:
            never.wait()
    got = run(emails.main, socket=proxy(sock, before=hold_the_second_batch), timeout=3,
              account='acme', action='delete', all=True, batch_size=4)
    assert got['failed'] and got['msg'].startswith('hv-cli did not end within 3 seconds')
    assert (got['ids'], got['not_done'], got['unknown']) == (listing[:4], listing[4:], [])


@pytest.mark.parametrize('args', [
    dict(recipient='@globex.example'),
    dict(recipient='*@GLOBEX.example'),
    dict(recipient='hank@globex.example', sender='*@*.example'),
])
def test_recipient_means_what_emails_find_means(sandbox, run, args):
    sock, _ = sandbox
    flags = ['--%s=%s' % (k, v) for k, v in sorted(args.items())]
    found = [json.loads(line)['id'] for line in
             hv(sock, 'emails', 'find', '--acc_name=globex', '--json', *flags).splitlines()]
    assert found
    got = run(emails.main, socket=sock, account='globex', action='release',
              _ansible_check_mode=True, **args)
    assert got['ids'] == found


# Ids as hostile as the service may hold them; each must reach hv-cli whole.
HOSTILE_IDS = [' lead', 'trail ', 'tab\there', 'line\nfeed', 'back\\slash', '"quote', '-dash',
               'a, b; c', u'caf\u00e9']


def test_hostile_ids_are_acted_on_exactly(seeded, run):
    seed = sample_seed()
    seed['emails'] += [email_like(seed, i, 'hooli') for i in HOSTILE_IDS]
    sock, log = seeded(seed)
    before = listed_ids(sock, 'hooli')
    wanted = HOSTILE_IDS[::2]
    got = run(emails.main, socket=sock, account='hooli', action='delete', ids=wanted + ['lead'])
    assert 'failed' not in got, got
    assert sorted(got['ids']) == sorted(wanted)
    assert got['not_found'] == ['lead']
    assert listed_ids(sock, 'hooli') == [i for i in before if i not in wanted]
