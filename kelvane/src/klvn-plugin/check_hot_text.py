#!/usr/bin/env python3
"""check_hot_text.py PLUGIN LIST: every function named in LIST is defined in PLUGIN and lies in its
.text.voice_block section. A function renamed, or its signature changed, no longer matches its
line and silently goes back to link order; this check names it."""
import subprocess
import sys


def main():
    plugin, listing = sys.argv[1], sys.argv[2]
    wanted = [line.strip() for line in open(listing) if line.strip() and not line.startswith("#")]
    sections = subprocess.run(["readelf", "-SW", plugin], capture_output=True, text=True,
                              check=True).stdout
    span = None
    for line in sections.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == ".text.voice_block":
            start, size = int(fields[3], 16), int(fields[5], 16)
            span = (start, start + size)
    if span is None:
        sys.exit("%s has no .text.voice_block section" % plugin)
    symbols = {}
    listed = subprocess.run(["nm", "--defined-only", plugin], capture_output=True, text=True,
                            check=True).stdout
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols[fields[2]] = int(fields[0], 16)
    wrong = []
    for name in wanted:
        # The function itself or the compiler's specialised copies of it (NAME.constprop.0 ...),
        # whichever the build made.
        found = [a for s, a in symbols.items() if s == name or s.startswith(name + ".")]
        if not found:
            wrong.append("not defined: " + name)
        elif not all(span[0] <= a < span[1] for a in found):
            wrong.append("outside .text.voice_block: " + name)
    if wrong:
        sys.exit("\n".join(wrong))
    print("%d listed functions in .text.voice_block" % len(wanted))


if __name__ == "__main__":
    main()
