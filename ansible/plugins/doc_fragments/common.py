# -*- coding: utf-8 -*-
# What every module of halvane.quarantine shares: its options (DOCUMENTATION), and the attributes
# of the modules that change the service (ACTIONS) or only read it (INFO).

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
  timeout:
    description:
      - The most seconds one run of C(hv-cli) may take. After that C(hv-cli) (its whole process
        group) is stopped and the task fails; a change it was making is then re-read from the
        service, and what could not be read is named as not known.
    type: int
    default: 600
notes:
  - A failure of C(hv-cli) fails the task; C(msg) holds the error C(hv-cli) printed on standard
    error, after the line saying what was done before the failure when there is one (each cut
    in its middle to 400 bytes, so that the cause at its end stays), C(stderr) all it printed
    there, and C(rc) its exit status. The task also returns what was done before the failure.
  - When the outcome of a change is not known (the service's answer was lost, or C(hv-cli) was
    stopped), the module reads the service again and reports what it now holds; when that read
    fails too, the task fails naming what is not known, never claiming it was not done.
  - Names, ids and entries that begin with C(-) are passed to C(hv-cli) as values, never read as
    its flags.
requirements:
  - C(hv-cli) on the managed host
'''

    # The modules that change the service.
    ACTIONS = r'''
attributes:
  check_mode:
    description: Can run in check mode and tell what it would change without changing it.
    support: full
  diff_mode:
    description: Returns what it changes (or in check mode would change) as a diff in diff mode.
    support: full
  action_group:
    description: Takes its defaults from C(module_defaults) for C(group/halvane.quarantine.quarantine).
    support: full
    membership: [halvane.quarantine.quarantine]
'''

    # The modules that only read the service.
    INFO = r'''
attributes:
  check_mode:
    description: Reads the same in check mode as in a normal run; it never changes anything.
    support: full
  diff_mode:
    description: Returns no diff; there is never a change to show.
    support: none
  action_group:
    description: Takes its defaults from C(module_defaults) for C(group/halvane.quarantine.quarantine).
    support: full
    membership: [halvane.quarantine.quarantine]
'''
