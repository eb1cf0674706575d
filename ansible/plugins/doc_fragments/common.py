# -*- coding: utf-8 -*-
# Options that every module of halvane.quarantine takes.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  socket:
    description:
      - Path of the quarantine service's socket on the managed host.
      - When given, C(hv-cli) runs with C(HV_CLI_QUARANTINE_SOCKET_ADDR) set to it, and the
        C(using socket:) line that C(hv-cli) then prints is dropped before its output is read.
      - When left out, C(hv-cli) uses the socket it was built with (or the one the managed host's
        environment names).
    type: path
  hv_cli:
    description:
      - Path of the C(hv-cli) program on the managed host.
      - When left out, C(hv-cli) is looked for on the managed host's C(PATH).
    type: path
notes:
  - A failure of C(hv-cli) fails the task; C(msg) holds the error C(hv-cli) printed on standard
    error (cut to 400 bytes, saying how many were left out), C(stderr) all it printed there, and
    C(rc) its exit status. The task also returns what was done before the failure.
  - Names, ids and entries that begin with C(-) are passed to C(hv-cli) as values, never read as
    its flags.
requirements:
  - C(hv-cli) on the managed host
'''
