#!/usr/bin/env python3
"""Writes src/util/unicode_table.cpp: the classes of every code point that decide how a terminal
is shown text from outside and which characters quoting shows as they are, read from the Unicode character database that Debian's unicode-data
package installs under /usr/share/unicode.

    tools/unicode/generate.py [--ucd DIR] [--output FILE | --check FILE]

Without --output or --check the table goes to standard output. --check compares it with FILE and
exits with 1 when they differ, so a test can tell that the checked-in table is the generator's.
"""

import argparse
import os
import re
import sys

# The class bits, as util/unicode_table.hpp names them.
ACTS = 0x01  # general category Cc, bidi embeddings, overrides and isolates, Zl and Zp
UNPRINTABLE = 0x02  # neither a letter, mark, number, punctuation or symbol nor U+0020
EMOJI_TEXT = 0x04  # one column alone, two as an emoji: followed by U+FE0F VARIATION SELECTOR-16
INVISIBLE = 0x08  # draws as nothing, or as blank space other than U+0020; joiners aside
JOINER = 0x10  # U+200D ZERO WIDTH JOINER and the Variation_Selector characters
WIDE = 0x20  # two columns on some common terminal
ZERO_WIDTH = 0x40  # nonspacing and enclosing marks: no column

EMBEDDING_CLASSES = {"LRE", "RLE", "LRO", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"}
GRAPHIC = "LMNPS"
ZWJ = 0x200D
VS16 = 0xFE0F
LIMIT = 0x110000


def blank_looking(name, gc):
    """Letters, marks and symbols whose glyph is empty by design: the Hangul fillers, the braille
    blank, the hieroglyph blanks, the Khitan filler, the null notehead. Punctuation named a filler
    (the gap fillers) draws a mark and stays shown."""
    return gc[0] in "LMS" and (name.endswith(" FILLER") or name.endswith(" BLANK")
                               or name == "MUSICAL SYMBOL NULL NOTEHEAD")


def ranges(path):
    """(first, last, value, is_missing) of each data line of a UCD property file, @missing lines
    included, in file order."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            missing = line.startswith("# @missing:")
            if missing:
                line = line[len("# @missing:"):]
            else:
                line = line.split("#", 1)[0]
            if not line.strip():
                continue
            fields = [x.strip() for x in line.split(";")]
            span = fields[0].split("..")
            first = int(span[0], 16)
            last = int(span[-1], 16)
            yield first, last, fields[1], missing


def release(ucd):
    with open(os.path.join(ucd, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        match = re.match(r"# DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not match:
        sys.exit("generate.py: no release named in DerivedCoreProperties.txt")
    return match.group(1)


def unicode_data(ucd):
    """General category, bidi class and name of every listed code point; ranges are given by their
    First and Last lines."""
    category = {}
    bidi = {}
    names = {}
    start = None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name, gc, bc = fields[1], fields[2], fields[4]
            if name.endswith(", First>"):
                start = cp
                continue
            first = start if name.endswith(", Last>") else cp
            start = None
            for c in range(first, cp + 1):
                category[c] = gc
                bidi[c] = bc
                names[c] = name
    return category, bidi, names


def build(ucd):
    flags = bytearray([UNPRINTABLE]) * LIMIT  # unassigned until UnicodeData.txt lists it
    category, bidi, names = unicode_data(ucd)
    for cp, gc in category.items():
        flags[cp] = 0 if gc[0] in GRAPHIC or cp == 0x20 else UNPRINTABLE
        if gc in ("Cc", "Zl", "Zp") or bidi[cp] in EMBEDDING_CLASSES:
            flags[cp] |= ACTS
        elif gc in ("Zs", "Cf") and cp != 0x20:
            flags[cp] |= INVISIBLE
        elif gc in ("Mn", "Me"):
            flags[cp] |= ZERO_WIDTH
        if blank_looking(names[cp], gc):
            flags[cp] |= INVISIBLE

    joiners = {ZWJ}
    for first, last, value, missing in ranges(os.path.join(ucd, "PropList.txt")):
        if not missing and value == "Variation_Selector":
            joiners.update(range(first, last + 1))
    for first, last, value, missing in ranges(os.path.join(ucd, "DerivedCoreProperties.txt")):
        if not missing and value == "Default_Ignorable_Code_Point":
            for cp in range(first, last + 1):
                flags[cp] |= INVISIBLE
    for cp in joiners:
        flags[cp] = (flags[cp] & ~INVISIBLE) | JOINER

    # Explicit values override the @missing defaults, and a later default a wider earlier one.
    width = ["N"] * LIMIT
    eaw = list(ranges(os.path.join(ucd, "extracted", "DerivedEastAsianWidth.txt")))
    for explicit in (False, True):
        for first, last, value, missing in eaw:
            if missing != explicit:
                width[first:last + 1] = [value] * (last - first + 1)
    for cp in range(LIMIT):
        if width[cp] in ("W", "F", "Wide", "Fullwidth"):
            flags[cp] |= WIDE

    # Where terminals disagree, the wider width counts: a row folded early on one terminal only
    # looks short, one folded late lets outside text start the next row. Emoji shown as emoji by
    # default (the regional indicators among them), and code points kept for future emoji, take
    # two columns on terminals that follow the emoji data.
    for first, last, value, missing in ranges(os.path.join(ucd, "emoji", "emoji-data.txt")):
        if missing:
            continue
        for cp in range(first, last + 1):
            if value == "Emoji_Presentation" or (value == "Extended_Pictographic"
                                                 and cp not in category):
                flags[cp] |= WIDE
    # Emoji shown as text by default become emoji, two columns wide, behind U+FE0F.
    with open(os.path.join(ucd, "emoji", "emoji-variation-sequences.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split(";")
            if len(fields) < 2:
                continue
            sequence = [int(x, 16) for x in fields[0].split()]
            if sequence[1:] == [VS16] and not flags[sequence[0]] & WIDE:
                flags[sequence[0]] |= EMOJI_TEXT
    return flags


def runs(flags):
    out = []
    for cp in range(LIMIT):
        if cp == 0 or flags[cp] != flags[cp - 1]:
            out.append((cp, flags[cp]))
    return out


def render(ucd):
    table = runs(build(ucd))
    cells = ["0x%08x" % (start << 8 | value) for start, value in table]
    rows = []
    for i in range(0, len(cells), 8):
        rows.append("    " + ", ".join(cells[i:i + 8]) + ",")
    return """\
// Generated by tools/unicode/generate.py from the Unicode %s character database (Debian's
// unicode-data package); change the generator, not this file.
//
// Each entry starts a run of code points that share their classes: the first code point shifted
// left by eight bits, the class bits of util/unicode_table.hpp in the low eight. The runs cover
// U+0000 to U+10FFFF in order.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/unicode_table.hpp"

namespace hv::util::unicode {

namespace {

constexpr std::uint32_t kRuns[] = {
%s
};

}  // namespace

const char kRelease[] = "%s";

std::uint8_t classes(char32_t c) {
  if (c > 0x10FFFF) return kUnprintable;
  const std::uint32_t key = static_cast<std::uint32_t>(c) << 8 | 0xFF;
  const auto* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), key) - 1;
  return static_cast<std::uint8_t>(*run & 0xFF);
}

}  // namespace hv::util::unicode
""" % (release(ucd), "\n".join(rows), release(ucd))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--output")
    group.add_argument("--check")
    args = parser.parse_args()
    text = render(args.ucd)
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            if f.read() != text:
                print("%s is not what tools/unicode/generate.py makes of %s; run it with --output"
                      % (args.check, args.ucd), file=sys.stderr)
                return 1
        return 0
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
