#!/usr/bin/env python3
"""No deliverable carries a copy of a platform layer: `nm -DC --defined-only`
of every library of the suite shows no varnik::os, varnik::com, varnik::ui or
varnik::dsp symbol and none of the symbols the platform libraries export; and
`ldd` of every program and library (and of the test helper that links the
device library, the logger-service client and the structure logger at once)
shows each platform library it needs once, from the suite's lib/."""
import os
import re
import subprocess
import sys

LIB = os.environ["VARNIK_LIB"]
BIN = os.environ["VARNIK_BIN"]
TESTS = os.environ["VARNIK_TESTS"]
PLATFORM = ["libVarnikOs.so", "libVarnikDsp.so", "libVarnikCom.so", "libVarnikUi.so", "libVarnikUiGl.so"]
NAMESPACES = re.compile(r"^varnik::(os|com|ui|dsp)::|^(typeinfo|typeinfo name|vtable|VTT) for varnik::(os|com|ui|dsp)::")
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def defined(path, demangle):
    args = ["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return {line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2}


platform_exports = set()
for lib in PLATFORM:
    names = defined(os.path.join(LIB, lib), False)
    print("%s exports %d symbols" % (lib, len(names)))
    platform_exports |= names - {"_init", "_fini", "_edata", "_end", "__bss_start"}

libraries = sorted(f for f in os.listdir(LIB) if f.endswith(".so") and f not in PLATFORM)
for lib in libraries:
    path = os.path.join(LIB, lib)
    ours = sorted(n for n in defined(path, True) if NAMESPACES.search(n))
    copied = sorted(defined(path, False) & platform_exports)
    check(not ours and not copied, "%s defines no platform symbol (%d in the platform namespaces, %d of the "
          "platform's exports%s)" % (lib, len(ours), len(copied), (": " + ", ".join((ours + copied)[:5])) if ours or copied else ""))


def ldd(path):
    out = subprocess.run(["ldd", path], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] in PLATFORM:
            found.setdefault(parts[0], []).append(parts[2] if len(parts) > 2 else "")
    return found


binaries = [os.path.join(LIB, l) for l in libraries] + [os.path.join(BIN, p) for p in sorted(os.listdir(BIN))]
binaries.append(os.path.join(TESTS, "one_copy_helper"))
for path in binaries:
    found = ldd(path)
    once = all(len(v) == 1 for v in found.values())
    where = all(os.path.realpath(p[0]) == os.path.realpath(os.path.join(LIB, k)) for k, p in found.items())
    check(once and where, "%s: %s" % (os.path.basename(path), ", ".join("%s x%d" % (k, len(v)) for k, v in sorted(found.items())) or "no platform library"))
many = ldd(os.path.join(TESTS, "one_copy_helper"))
check("libVarnikOs.so" in many, "the helper that links Quorin, Tabrix and Tabrel needs libVarnikOs.so")
sys.exit(1 if failures else 0)
