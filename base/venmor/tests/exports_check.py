#!/usr/bin/env python3
"""libVenmor.so exports exactly the members of the time types and the time,
structure and process-tool functions (with the port's additions: the integer
overloads, the CKytTime difference, the exception type and the bounded
validator), listed demangled in
exports.txt beside this script, and every kt function its headers declare;
nothing else leaks out. It links no GUI library and nothing of ours but the
operating-system layer, libVarnikOs.so."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ["VARNIK_SOURCE"]
LIBRARY = os.path.join(os.environ["VARNIK_LIB"], "libVenmor.so")
HEADERS = ["KytHeader.h", "KytTime.h", "KytTimeFunctions.h", "KytTools.h"]


def exported():
    out = subprocess.run(["nm", "-DC", "--defined-only", LIBRARY], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.add(parts[2].strip())
    return names


def declared_functions():
    names = set()
    for header in HEADERS:
        text = open(os.path.join(SOURCE, "base/venmor/include/venmor", header), encoding="utf-8").read()
        names |= set(re.findall(r"VARNIK_API\s+[\w:<>\*\s]+?\b(kt\w+)\s*\(", text))
    return names


def main():
    names = exported()
    want = {l.strip() for l in open(os.path.join(HERE, "exports.txt"), encoding="utf-8") if l.strip()}
    failures = []
    for n in sorted(want - names):
        failures.append("missing export: " + n)
    for n in sorted(names - want):
        failures.append("export not in the list: " + n)
    functions = {re.sub(r"[\[(].*", "", n) for n in names if n.startswith("kt")}
    for f in sorted(declared_functions() - functions):
        failures.append("declared but not exported: " + f)
    needed = re.findall(r"Shared library: \[(.*?)\]",
                        subprocess.run(["readelf", "-d", LIBRARY], check=True, capture_output=True,
                                       text=True).stdout)
    allowed = re.compile(r"lib(z|stdc\+\+|m|gcc_s|c|pthread|dl|rt|VarnikOs)\.so|libasan|libubsan")
    for lib in needed:
        if not allowed.match(lib):
            failures.append("links " + lib)
    for f in failures:
        print("FAIL", f)
    print("%d exports listed, %d kt functions declared, %d failures" % (len(want), len(declared_functions()),
                                                                        len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
