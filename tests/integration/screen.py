"""Shows what a person sees: runs a program on a terminal of COLUMNS x ROWS (a pseudo-terminal
with that window size and the usual line discipline, standard output and error both on it),
feeds what it writes to a terminal emulator (pyte), and prints the emulator's rows (trailing
spaces removed), then the window title, how many times the emulator itself wrapped a row that did
not fit, and the program's exit status. The emulator gives each character the width the widest
common terminal gives it: an emoji made by U+FE0F (VARIATION SELECTOR-16) takes two columns, a
Hangul medial or final jamo one, a regional indicator two; a wide character that does not fit
the row goes to the next. With "8bit" the emulator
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
from pyte import modes
from wcwidth import wcwidth

VS16 = "\ufe0f"


def emoji_text_characters():
    """Characters shown as text by default and as a wide emoji behind VS16 (Debian's
    unicode-data)."""
    found = set()
    with open("/usr/share/unicode/emoji/emoji-variation-sequences.txt", encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split(";")
            if len(fields) >= 2 and fields[0].split()[1:] == ["FE0F"]:
                found.add(chr(int(fields[0].split()[0], 16)))
    return found


EMOJI_TEXT = emoji_text_characters()


def columns_of(char, following):
    code = ord(char)
    if 0x1160 <= code <= 0x11FF or 0xD7B0 <= code <= 0xD7FF:
        return 1
    if 0x1F1E6 <= code <= 0x1F1FF:
        return 2
    if char in EMOJI_TEXT and following == VS16:
        return 2
    return wcwidth(char)


class WidestScreen(pyte.Screen):
    """A screen that draws as the widest common terminal does, and counts its own wraps."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.wraps = 0

    def draw(self, data):
        data = data.translate(self.g1_charset if self.charset else self.g0_charset)
        for i, char in enumerate(data):
            width = columns_of(char, data[i + 1] if i + 1 < len(data) else "")
            line = self.buffer[self.cursor.y]
            if width <= 0:
                # Marks, joiners and selectors join the character before them.
                if width == 0 and self.cursor.x > 0:
                    last = line[self.cursor.x - 1]
                    if last.data == "" and self.cursor.x > 1:
                        last = line[self.cursor.x - 2]
                        line[self.cursor.x - 2] = last._replace(data=last.data + char)
                    else:
                        line[self.cursor.x - 1] = last._replace(data=last.data + char)
                continue
            if self.cursor.x + width > self.columns and modes.DECAWM in self.mode:
                self.wraps += 1
                self.carriage_return()
                self.linefeed()
                line = self.buffer[self.cursor.y]
            line[self.cursor.x] = self.cursor.attrs._replace(data=char)
            if width == 2 and self.cursor.x + 1 < self.columns:
                line[self.cursor.x + 1] = self.cursor.attrs._replace(data="")
            self.cursor.x = min(self.cursor.x + width, self.columns)
        self.dirty.add(self.cursor.y)

    @property
    def display(self):
        return ["".join(self.buffer[y][x].data for x in range(self.columns))
                for y in range(self.lines)]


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

    screen = WidestScreen(columns, rows)
    stream = pyte.ByteStream(screen)
    if charset == "8bit":
        stream.select_other_charset("@")
    stream.feed(data)
    out = sys.stdout.buffer
    for line in screen.display:
        out.write(line.rstrip().encode("utf-8") + b"\n")
    out.write(b"title: " + screen.title.encode("utf-8") + b"\n")
    out.write(b"wraps: " + str(screen.wraps).encode() + b"\n")
    out.write(b"exit: " + str(os.waitstatus_to_exitcode(status)).encode() + b"\n")


main()
