#!/usr/bin/env python3
"""Regenerates src/jsonschema/generated/idna_tables.cpp, the Unicode data of the host-name formats.

Input: the Unicode Character Database as Debian's `unicode-data` package installs it under
/usr/share/unicode (apt-get install unicode-data). Output: sorted code point ranges for

- the IDNA2008 derived property PVALID (RFC 5892 section 3, with its exceptions table applied;
  the CONTEXTJ and CONTEXTO code points are judged by their rules in idna.cpp instead),
- combining marks (General_Category M), which may not start a label,
- the bidirectional classes the Bidi rule of RFC 5893 names,
- joining types (for the ZERO WIDTH NON-JOINER rule), viramas, and the scripts the CONTEXTO
  rules name.

The library never reads these files; run this after upgrading the data and commit the output.
"""
import pathlib
import re

UCD = pathlib.Path("/usr/share/unicode")
ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGET = ROOT / "src" / "jsonschema" / "generated" / "idna_tables.cpp"
MAX = 0x110000


def read_property_file(name, wanted=None):
    """{value: set(code points)} from a "range ; value # comment" file."""
    out = {}
    for line in (UCD / name).read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        value = fields[1]
        if wanted and value not in wanted:
            continue
        if ".." in fields[0]:
            lo, hi = (int(x, 16) for x in fields[0].split(".."))
        else:
            lo = hi = int(fields[0], 16)
        out.setdefault(value, set()).update(range(lo, hi + 1))
    return out


def read_unicode_data():
    category, bidi, combining = {}, {}, {}
    first = None
    for line in (UCD / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        f = line.split(";")
        cp = int(f[0], 16)
        if f[1].endswith(", First>"):
            first = cp
            continue
        span = range(first, cp + 1) if f[1].endswith(", Last>") else range(cp, cp + 1)
        first = None
        for c in span:
            category[c] = f[2]
            bidi[c] = f[4]
            combining[c] = int(f[3])
    return category, bidi, combining


def ranges(points):
    out = []
    for cp in sorted(points):
        if out and out[-1][1] == cp - 1:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def main():
    category, bidi, combining = read_unicode_data()
    core = read_property_file("DerivedCoreProperties.txt", {"Default_Ignorable_Code_Point"})
    props = read_property_file("PropList.txt", {"White_Space", "Noncharacter_Code_Point"})
    unstable = read_property_file("DerivedNormalizationProps.txt", {"Changes_When_NFKC_Casefolded"})
    unstable = unstable["Changes_When_NFKC_Casefolded"]
    jamo = read_property_file("HangulSyllableType.txt", {"L", "V", "T"})
    old_hangul = set().union(*jamo.values())
    ignorable = core["Default_Ignorable_Code_Point"] | props["White_Space"] | props["Noncharacter_Code_Point"]
    ignorable_blocks = set(range(0x20D0, 0x2100)) | set(range(0x1D100, 0x1D200)) | set(range(0x1D200, 0x1D250))
    exceptions_pvalid = {0x00DF, 0x03C2, 0x06FD, 0x06FE, 0x0F0B, 0x3007}
    exceptions_other = {0x00B7, 0x0375, 0x05F3, 0x05F4, 0x30FB, 0x0640, 0x07FA, 0x302E, 0x302F, 0x303B}
    exceptions_other |= set(range(0x0660, 0x066A)) | set(range(0x06F0, 0x06FA)) | set(range(0x3031, 0x3036))

    pvalid = set()
    for cp in range(MAX):
        if cp in exceptions_pvalid:
            pvalid.add(cp)
            continue
        if cp in exceptions_other or cp not in category or category[cp] == "Cn":
            continue
        if cp in (0x200C, 0x200D):
            continue
        if cp < 0x80:
            if chr(cp) in "-0123456789abcdefghijklmnopqrstuvwxyz":
                pvalid.add(cp)
            continue
        if cp in unstable or cp in ignorable or cp in ignorable_blocks or cp in old_hangul:
            continue
        if category[cp] in ("Ll", "Lu", "Lo", "Nd", "Lm", "Mn", "Mc"):
            pvalid.add(cp)

    marks = {cp for cp, gc in category.items() if gc in ("Mn", "Mc", "Me")}
    bidi_names = ["L", "R", "AL", "AN", "EN", "ES", "CS", "ET", "ON", "BN", "NSM"]
    bidi_ranges = []
    for index, name in enumerate(bidi_names):
        for lo, hi in ranges(cp for cp, b in bidi.items() if b == name):
            bidi_ranges.append((lo, hi, index + 1))
    bidi_ranges.sort()

    shaping = {}
    for line in (UCD / "ArabicShaping.txt").read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            f = [x.strip() for x in line.split(";")]
            shaping[int(f[0], 16)] = f[2]
    joining_names = {"D": 1, "L": 2, "R": 3, "T": 4}
    joining = {}
    for cp, gc in category.items():
        if gc in ("Mn", "Me", "Cf"):
            joining[cp] = "T"
    joining.update(shaping)
    joining_ranges = []
    for name, code in joining_names.items():
        for lo, hi in ranges(cp for cp, t in joining.items() if t == name):
            joining_ranges.append((lo, hi, code))
    joining_ranges.sort()

    viramas = sorted(cp for cp, ccc in combining.items() if ccc == 9)
    script_names = {"Greek": 1, "Hebrew": 2, "Hiragana": 3, "Katakana": 4, "Han": 5}
    scripts = read_property_file("Scripts.txt", set(script_names))
    script_ranges = []
    for name, code in script_names.items():
        for lo, hi in ranges(scripts[name]):
            script_ranges.append((lo, hi, code))
    script_ranges.sort()

    version = re.search(r"DerivedAge-(\S+)\.txt", (UCD / "DerivedAge.txt").read_text(encoding="utf-8"))
    out = [
        "// Generated by scripts/gen_idna_tables.py from the Unicode Character Database"
        + (f" {version.group(1)}" if version else "") + "; do not edit.",
        '#include "jsonschema/generated/idna_tables.h"',
        "",
        "namespace vt::jsonschema::generated {",
        "",
    ]

    def emit_ranges(name, rs):
        out.append(f"const CodeRange {name}[] = {{")
        for lo, hi in rs:
            out.append(f"    {{0x{lo:X}, 0x{hi:X}}},")
        out.append("};")
        out.append(f"const std::size_t {name}_size = sizeof({name}) / sizeof({name}[0]);")
        out.append("")

    def emit_valued(name, rs):
        out.append(f"const ValuedRange {name}[] = {{")
        for lo, hi, v in rs:
            out.append(f"    {{0x{lo:X}, 0x{hi:X}, {v}}},")
        out.append("};")
        out.append(f"const std::size_t {name}_size = sizeof({name}) / sizeof({name}[0]);")
        out.append("")

    emit_ranges("kPvalid", ranges(pvalid))
    emit_ranges("kMarks", ranges(marks))
    emit_ranges("kViramas", [[cp, cp] for cp in viramas])
    emit_valued("kBidiClasses", bidi_ranges)
    emit_valued("kJoiningTypes", joining_ranges)
    emit_valued("kScripts", script_ranges)
    out.append("}  // namespace vt::jsonschema::generated")
    out.append("")
    TARGET.write_text("\n".join(out), encoding="utf-8")


if __name__ == "__main__":
    main()
