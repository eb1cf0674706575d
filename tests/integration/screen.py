"""Shows what a person sees: runs a program on a terminal of COLUMNS x ROWS (a pseudo-terminal
with that window size and the usual line discipline, standard output and error both on it),
feeds what it writes to a terminal emulator (pyte), and prints the emulator's rows (trailing
spaces removed), then the window title and the program's exit status. With "8bit" the emulator
takes one byte per character, so a C1 byte acts as a control (0x9b starts a control sequence,
0x9d an operating system command), as on an 8-bit terminal. The raw bytes go to RAW.

    python3 screen.py COLUMNS ROWS utf8|8bit RAW PROGRAM [ARG...]
"""
import fcntl
import os
import pty
import struct
import sys
import termios

import pyte


def main():
    columns, rows, charset, raw = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.execv(sys.argv[5], sys.argv[5:])
    data = b""
    while True:
        try:
            block = os.read(master, 65536)
        except OSError:
            break
        if not block:
            break
        data += block
    _, status = os.waitpid(pid, 0)
    with open(raw, "wb") as f:
        f.write(data)

    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    if charset == "8bit":
        stream.select_other_charset("@")
    stream.feed(data)
    out = sys.stdout.buffer
    for line in screen.display:
        out.write(line.rstrip().encode("utf-8") + b"\n")
    out.write(b"title: " + screen.title.encode("utf-8") + b"\n")
    out.write(b"exit: " + str(os.waitstatus_to_exitcode(status)).encode() + b"\n")


main()
