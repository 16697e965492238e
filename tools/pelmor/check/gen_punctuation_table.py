"""Writes punctuation_table.h, the Unicode tables of the check. The end
punctuation that it compares: every code point with the Terminal_Punctuation
property (PropList.txt), in sorted runs, each with the ASCII mark it stands
for. A mark's width, small and vertical forms stand for the mark they
decompose to (UnicodeData.txt, field 5), so that a full-width '？' is a '?';
a script's own mark, which stands for no one ASCII mark (the Armenian full
stop also ends a question), has none. And the decimal digits that numbers are
written in: the zero of each run of ten of general category Nd
(UnicodeData.txt, fields 2 and 6), so that '٣' and '３' are a 3.

Usage: python3 gen_punctuation_table.py [--check] [UCD_FOLDER] [OUTPUT]
  UCD_FOLDER  holds PropList.txt and UnicodeData.txt (default
              /usr/share/unicode, Debian's unicode-data package)
  OUTPUT      default: punctuation_table.h beside this script
  --check     write nothing; exit 1 if OUTPUT differs from what would be written
"""
import os
import re
import sys

# Marks that decompose to no ASCII mark, or to another one than they mean:
# the ideographic full stop and comma are the CJK '.' and ',', and the Greek
# question mark decomposes to ';' but asks a question. The full stops,
# questions and pauses of the scripts that have their own: Arabic, Urdu,
# Devanagari, Tibetan, Myanmar, Ethiopic, Khmer, Mongolian, Hebrew's sof
# pasuq and the Greek ano teleia; and the doubled '!!', '?!' and '??'. The
# Armenian full stop keeps none, as it ends a question too.
MEANINGS = {0x3001: ",", 0x3002: ".", 0x037E: "?", 0x061F: "?",
            0x060C: ",", 0x061B: ";", 0x06D4: ".", 0x0387: ";", 0x05C3: ".",
            0x0964: ".", 0x0965: ".", 0x0F0D: ".", 0x0F0E: ".", 0x104A: ",", 0x104B: ".",
            0x1362: ".", 0x1363: ",", 0x1364: ";", 0x1365: ":", 0x1366: ":",
            0x1367: "?", 0x17D4: ".", 0x17D5: ".", 0x1802: ",", 0x1803: ".", 0x1808: ",",
            0x1809: ".", 0x203C: "!", 0x203D: "?", 0x2047: "?", 0x2048: "?", 0x2049: "!"}
FORMS = ("<wide>", "<narrow>", "<small>", "<vertical>")


def read_property(folder, name):
    """The code points of a PropList.txt property, and the file's version."""
    points = set()
    version = None
    with open(os.path.join(folder, "PropList.txt"), encoding="utf-8") as data:
        for number, line in enumerate(data, 1):
            if number == 1:
                found = re.match(r"# PropList-(\d+\.\d+\.\d+)\.txt", line)
                version = found.group(1) if found else None
            fields = [f.strip() for f in line.split("#")[0].split(";")]
            if len(fields) != 2 or fields[1] != name:
                continue
            first, _, last = fields[0].partition("..")
            points.update(range(int(first, 16), int(last or first, 16) + 1))
    if not version or not points:
        raise SystemExit(f"{folder}/PropList.txt: no version or no {name}")
    return points, version


def read_decompositions(folder):
    """Code point to the one code point its canonical, width, small or
    vertical decomposition gives."""
    decompositions = {}
    with open(os.path.join(folder, "UnicodeData.txt"), encoding="utf-8") as data:
        for line in data:
            fields = line.split(";")
            parts = fields[5].split()
            if parts and parts[0] in FORMS:
                parts = parts[1:]
            if len(parts) == 1 and not parts[0].startswith("<"):
                decompositions[int(fields[0], 16)] = int(parts[0], 16)
    return decompositions


def read_digit_zeros(folder):
    """The zero of each run of decimal digits (general category Nd), checked
    to be followed by the digits one to nine."""
    digits = {}
    with open(os.path.join(folder, "UnicodeData.txt"), encoding="utf-8") as data:
        for line in data:
            fields = line.split(";")
            if fields[2] == "Nd":
                digits[int(fields[0], 16)] = int(fields[6])
    zeros = sorted(point for point, value in digits.items() if value == 0)
    for zero in zeros:
        assert all(digits.get(zero + v) == v for v in range(10)), f"Nd at {zero:04X} is no run of ten"
    assert len(digits) == 10 * len(zeros), "a decimal digit outside a run of ten"
    return zeros


def mark_of(point, decompositions):
    while True:
        if point in MEANINGS:
            return MEANINGS[point]
        if point < 0x80:
            return chr(point)
        if point not in decompositions:
            return ""
        point = decompositions[point]


def make_runs(points, decompositions):
    runs = []
    for point in sorted(points):
        mark = mark_of(point, decompositions)
        if runs and runs[-1][1] == point - 1 and runs[-1][2] == mark:
            runs[-1][1] = point
        else:
            runs.append([point, point, mark])
    return runs


def check_runs(runs, points):
    for before, after in zip(runs, runs[1:]):
        assert before[1] < after[0], f"runs {before} and {after} overlap or are unsorted"
    expanded = {p for first, last, _ in runs for p in range(first, last + 1)}
    assert expanded == points, "the runs do not give the property back"


def render(runs, zeros, version):
    def cell(run):
        mark = "0" if not run[2] else "'" + run[2] + "'"
        return f"{{0x{run[0]:04X}, 0x{run[1]:04X}, {mark}}},"
    cells = [cell(run) for run in runs]
    width = max(len(c) for c in cells) + 1
    rows = []
    for i in range(0, len(cells), 3):
        rows.append("    " + "".join(c.ljust(width) for c in cells[i:i + 3]).rstrip())
    table = "\n".join(rows)
    zero_cells = [f"0x{zero:04X}," for zero in zeros]
    zero_rows = ["    " + " ".join(zero_cells[i:i + 8]) for i in range(0, len(zero_cells), 8)]
    zero_table = "\n".join(zero_rows)
    return f"""\
// Generated by gen_punctuation_table.py from PropList.txt and UnicodeData.txt
// of Unicode {version} (Terminal_Punctuation, and the decimal digits of
// general category Nd); do not edit. {len(runs)} runs, {len(zeros)} digit zeros.
#ifndef PELMOR_TOOL_PUNCTUATION_TABLE_H
#define PELMOR_TOOL_PUNCTUATION_TABLE_H

namespace pelmor::tool {{

// Code points first..last end a sentence or clause; mark is the ASCII mark
// they stand for, or 0 for a script's own mark. Sorted by first, disjoint.
struct PunctuationRun {{
    char32_t first;
    char32_t last;
    char mark;
}};

constexpr char kPunctuationTableUnicodeVersion[] = "{version}";

// clang-format off
inline constexpr PunctuationRun kTerminalPunctuation[] = {{
{table}
}};
// clang-format on

// The zero of each run of ten decimal digits, zero to nine: a code point c
// with zero <= c <= zero + 9 is the digit c - zero. Sorted.
// clang-format off
inline constexpr char32_t kDecimalDigitZeros[] = {{
{zero_table}
}};
// clang-format on

}} // namespace pelmor::tool

#endif // PELMOR_TOOL_PUNCTUATION_TABLE_H
"""


def main(arguments):
    check = "--check" in arguments
    rest = [a for a in arguments if a != "--check"]
    if len(rest) > 2 or any(a.startswith("-") for a in rest):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = rest[0] if rest else "/usr/share/unicode"
    output = rest[1] if len(rest) > 1 else os.path.join(os.path.dirname(__file__),
                                                        "punctuation_table.h")
    points, version = read_property(folder, "Terminal_Punctuation")
    runs = make_runs(points, read_decompositions(folder))
    check_runs(runs, points)
    zeros = read_digit_zeros(folder)
    text = render(runs, zeros, version)
    if check:
        try:
            with open(output, encoding="utf-8") as current:
                same = current.read() == text
        except FileNotFoundError:
            same = False
        if not same:
            print(f"{output} is not what {folder} gives: run gen_punctuation_table.py",
                  file=sys.stderr)
            return 1
        return 0
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
    print(f"{output}: {len(points)} code points in {len(runs)} runs, {len(zeros)} runs of "
          f"digits, Unicode {version}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
