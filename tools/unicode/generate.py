#!/usr/bin/env python3
"""Writes src/term/unicode_table.cpp: the classes of every code point that decide how a terminal
is shown text from outside, read from the Unicode character database that Debian's unicode-data
package installs under /usr/share/unicode.

    tools/unicode/generate.py [--ucd DIR] [--output FILE | --check FILE]

Without --output or --check the table goes to standard output. --check compares it with FILE and
exits with 1 when they differ, so a test can tell that the checked-in table is the generator's.
"""

import argparse
import os
import re
import sys

# The class bits, as term/unicode_table.hpp names them.
CONTROL = 0x01  # general category Cc: C0, DEL, C1
BIDI_CONTROL = 0x02  # bidi embeddings, overrides and isolates (and their pops)
LINE_SEPARATOR = 0x04  # general categories Zl and Zp
INVISIBLE = 0x08  # Default_Ignorable_Code_Point and spaces other than U+0020, joiners aside
JOINER = 0x10  # U+200D ZERO WIDTH JOINER and the Variation_Selector characters
WIDE = 0x20  # East_Asian_Width Wide or Fullwidth: two columns
ZERO_WIDTH = 0x40  # nonspacing and enclosing marks, medial and final Hangul jamo: no column

EMBEDDING_CLASSES = {"LRE", "RLE", "LRO", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"}
ZWJ = 0x200D
LIMIT = 0x110000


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
    """General category and bidi class of every listed code point; ranges are given by their
    First and Last lines."""
    category = {}
    bidi = {}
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
    return category, bidi


def build(ucd):
    flags = bytearray(LIMIT)
    category, bidi = unicode_data(ucd)
    for cp, gc in category.items():
        if gc == "Cc":
            flags[cp] |= CONTROL
        elif gc in ("Zl", "Zp"):
            flags[cp] |= LINE_SEPARATOR
        elif gc == "Zs" and cp != 0x20:
            flags[cp] |= INVISIBLE
        elif gc in ("Mn", "Me"):
            flags[cp] |= ZERO_WIDTH
        if bidi[cp] in EMBEDDING_CLASSES:
            flags[cp] |= BIDI_CONTROL

    joiners = {ZWJ}
    for first, last, value, missing in ranges(os.path.join(ucd, "PropList.txt")):
        if not missing and value == "Variation_Selector":
            joiners.update(range(first, last + 1))
    for first, last, value, missing in ranges(os.path.join(ucd, "DerivedCoreProperties.txt")):
        if not missing and value == "Default_Ignorable_Code_Point":
            for cp in range(first, last + 1):
                if cp not in joiners:
                    flags[cp] |= INVISIBLE
    for cp in joiners:
        flags[cp] |= JOINER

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

    for first, last, value, missing in ranges(os.path.join(ucd, "HangulSyllableType.txt")):
        if not missing and value in ("V", "T"):
            for cp in range(first, last + 1):
                flags[cp] |= ZERO_WIDTH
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
// left by eight bits, the class bits of term/unicode_table.hpp in the low eight. The runs cover
// U+0000 to U+10FFFF in order.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "term/unicode_table.hpp"

namespace hv::term::unicode {

namespace {

constexpr std::uint32_t kRuns[] = {
%s
};

}  // namespace

const char kRelease[] = "%s";

std::uint8_t classes(char32_t c) {
  if (c > 0x10FFFF) return 0;
  const std::uint32_t key = static_cast<std::uint32_t>(c) << 8 | 0xFF;
  const auto* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), key) - 1;
  return static_cast<std::uint8_t>(*run & 0xFF);
}

}  // namespace hv::term::unicode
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
