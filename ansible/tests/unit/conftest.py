"""Fixtures of the collection's unit tests: hv-sandbox (with its sample data or a seed made for
the test), a proxy in front of it that fails on request, and a module run in this process.

HV_CLI and HV_SANDBOX name the built programs, HV_SAMPLE_SEED hv-sandbox's sample data."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import copy
import json
import os
import socket
import subprocess
import threading
import time

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes

HV_CLI = os.environ['HV_CLI']
HV_SANDBOX = os.environ['HV_SANDBOX']
SAMPLE_SEED = os.environ['HV_SAMPLE_SEED']


def start_sandbox(tmp_path, name, seed=None):
    """hv-sandbox on tmp_path/NAME.sock; returns its process, socket and log path."""
    sock = str(tmp_path / (name + '.sock'))
    log = tmp_path / (name + '.log')
    args = [HV_SANDBOX, sock, '--verbose']
    if seed is not None:
        seed_path = tmp_path / (name + '.json')
        seed_path.write_text(json.dumps(seed))
        args += ['--seed', str(seed_path)]
    with open(log, 'wb') as err:
        proc = subprocess.Popen(args, stderr=err)
    for _ in range(300):
        if os.path.exists(sock) or proc.poll() is not None:
            break
        time.sleep(0.1)
    if not os.path.exists(sock):
        proc.kill()
        raise AssertionError('hv-sandbox did not start: %s' % log.read_text())
    return proc, sock, log


@pytest.fixture
def sandbox(tmp_path):
    """A fresh hv-sandbox with the sample data; yields its socket and the path of its log."""
    proc, sock, log = start_sandbox(tmp_path, 'q')
    try:
        yield sock, log
    finally:
        proc.terminate()
        proc.wait()


@pytest.fixture
def seeded(tmp_path):
    """Starts hv-sandboxes on seeds the test makes: seeded(seed) -> (socket, log)."""
    procs = []

    def start(seed):
        proc, sock, log = start_sandbox(tmp_path, 'seeded%d' % len(procs), seed)
        procs.append(proc)
        return sock, log
    yield start
    for proc in procs:
        proc.terminate()
        proc.wait()


def sample_seed():
    with open(SAMPLE_SEED) as f:
        return json.load(f)


def email_like(template, email_id, account):
    """A copy of an email of the sample data with another id and account."""
    email = copy.deepcopy(template)
    email.update(email_id=email_id, account_name=account)
    return email


class Proxy(object):
    """Forwards the HTTP requests of hv-cli from its own socket to hv-sandbox's, counting them
    across connections. The request numbered fail_at is answered 500 and not forwarded; once
    remove_after requests have been forwarded, its socket file is removed and no further request
    is forwarded (its connection is closed), as when the service goes away; the request numbered
    lose_answer_at reaches the service, but its answer is lost with the connection; before(number)
    runs before each request is forwarded, as another administrator would act meanwhile."""

    def __init__(self, path, upstream, fail_at=None, remove_after=None, before=None,
                 lose_answer_at=None):
        self.path, self.upstream = path, upstream
        self.fail_at, self.remove_after = fail_at, remove_after
        self.lose_answer_at = lose_answer_at
        self.before = before
        self.count = 0
        self.lock = threading.Lock()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.server.close()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        up = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        up.connect(self.upstream)
        threading.Thread(target=self._pump, args=(up, conn), daemon=True).start()
        buf = b''
        try:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                buf += data
                while True:
                    request, buf = self._take_request(buf)
                    if request is None:
                        break
                    with self.lock:
                        self.count += 1
                        number = self.count
                    if self.remove_after is not None and number > self.remove_after:
                        return
                    if number == self.fail_at:
                        conn.sendall(b'HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n'
                                     b'Connection: close\r\n\r\n')
                        return
                    if self.before:
                        self.before(number)
                    if number == self.lose_answer_at:
                        # On a connection of its own, so that the answer is read here and dropped.
                        lost = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                        lost.connect(self.upstream)
                        lost.sendall(request)
                        lost.recv(1)
                        lost.close()
                        return
                    up.sendall(request)
                    if number == self.remove_after:
                        os.unlink(self.path)
        except OSError:
            return
        finally:
            up.shutdown(socket.SHUT_WR)
            conn.shutdown(socket.SHUT_RD)

    @staticmethod
    def _take_request(buf):
        end = buf.find(b'\r\n\r\n')
        if end < 0:
            return None, buf
        length = 0
        for line in buf[:end].split(b'\r\n')[1:]:
            name, _, value = line.partition(b':')
            if name.strip().lower() == b'content-length':
                length = int(value.strip())
        total = end + 4 + length
        if len(buf) < total:
            return None, buf
        return buf[:total], buf[total:]

    @staticmethod
    def _pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        finally:
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            src.close()


@pytest.fixture
def proxy(tmp_path):
    """proxy(upstream, fail_at=N, remove_after=N, before=f, lose_answer_at=N) -> the proxy's
    socket path."""
    made = []

    def start(upstream, **faults):
        path = str(tmp_path / ('proxy%d.sock' % len(made)))
        made.append(Proxy(path, upstream, **faults))
        return path
    yield start
    for p in made:
        p.close()


def set_args(monkeypatch, **args):
    monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args})))


@pytest.fixture
def run(monkeypatch, capsys):
    """run(main, **args): runs a module's main() in this process with args and the built
    hv-cli; returns the result it printed."""
    def go(main, **args):
        set_args(monkeypatch, hv_cli=HV_CLI, **args)
        with pytest.raises(SystemExit):
            main()
        return json.loads(capsys.readouterr().out)
    return go


@pytest.fixture
def module_args(monkeypatch):
    """module_args(**args): the arguments the next AnsibleModule made in this process reads."""
    return lambda **args: set_args(monkeypatch, **args)
