#!/usr/bin/env python3
"""Every command-line tool, asked to do something that fails, exits non-zero
and says why on standard error. One row per failure: the tool, its
arguments, its standard input, the exit status it must give and a piece of
what its message must say. With --gui only the rows of the tools that need
a display run (the ctest entry labelled gui runs them under Xvfb)."""
import os
import subprocess
import sys
import tempfile

BIN = os.environ["VARNIK_BIN"]

work = tempfile.mkdtemp(dir=os.environ.get("VARNIK_SANDBOX"))
short = os.path.join(work, "short.bin")  # ten bytes: no structure, no descriptor
with open(short, "wb") as f:
    f.write(bytes(10))
missing = os.path.join(work, "missing")
signal = os.path.join(work, "signal")
os.makedirs(signal)

# (tool, arguments, standard input, exit status, text in the message, needs a display)
ROWS = [
    ("kyt-time", ["fields", "2024", "13", "1", "0", "0", "0", "0", "0"], "", 1, "not a valid time", False),
    ("kyt-time", ["seconds", "soon"], "", 2, "usage", False),
    ("kyt-struct", ["check", short], "", 1, "not a valid structure (-311)", False),
    ("kyt-struct", ["check", missing], "", 2, "cannot read", False),
    ("kyt-struct", ["write", os.path.join(work, "s.bin"), "0", "64"], "", 1, "cannot be made (-310)", False),
    ("kv-cli", ["parse", "zzqq"], "", 1, "status -33", False),
    ("kv-cli", ["convert", "В", "кг", "1"], "", 1, "status", False),
    ("kv-cli", ["xml", "inch", "zzqq"], "", 1, "status", False),
    ("scrivel-cli", ["sgy2ana", missing + ".sgy"], "", 1, "SEG-Y file is missing", False),
    ("strovik-cli", ["schema", missing, "--json"], "", 2, "cannot read", False),
    ("strovik-cli", ["schema", short, "--json"], "", 1, "is not a descriptor", False),
    ("tabrel-cli", ["read", missing, "0", "0", "0", "0", "0", "0", "0"], "", 1, "no logger file", False),
    ("tabrix-cli", ["--signal", signal, "def-load", "5", "1", "2", "3", "4"], "", 1, "no definition", False),
    ("tabrix-cli", ["--signal", signal, "write", "0", "1", "2", "3", "4", "1000"], "", 2, "can be made", False),
    ("orbisk-page", [os.path.join(short, "page.html"), "--no-show"], "", 1, "cannot write", False),
    ("orbisk-page", [os.path.join(work, "p.html"), "bubble", "north"], "", 2, "usage", False),
    ("qdev", ["open", "99", "0"], "", 1, "open of device 99 0", False),
    ("regsvr", [missing + ".so"], "", 1, "no such file", False),
    ("regsvr", [short], "", 1, "cannot load", False),
    ("kd-translate", ["Фраза, которой нет в словаре"], "", 1, "Фраза, которой нет в словаре", False),
    ("knet-cli", ["-f", "C", "frobnicate", "0"], "", 2, "unknown command frobnicate", False),
    ("knet-cli", ["-f", "Z", "open", "0"], "", 2, "family must be one of", False),
    ("panel-demo", [], "frobnicate\nquit\n", 1, "bad command", True),
    ("panel-demo", [], "put nobody 1 2\nquit\n", 1, "no control named nobody", True),
]

gui = "--gui" in sys.argv[1:]
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
failed = passed = 0
for tool, args, stdin, status, message, display in ROWS:
    if display != gui:
        continue
    what = " ".join([tool] + args)
    try:
        res = subprocess.run([os.path.join(BIN, tool)] + args, input=stdin, capture_output=True, text=True,
                             env=env, timeout=60)
        got, err = res.returncode, res.stderr
    except subprocess.TimeoutExpired:
        got, err = None, "(timed out)"
    if got == status and message in err:
        passed += 1
    else:
        failed += 1
        print("FAIL %s: exit %r (want %d), standard error %r (want %r)" % (what, got, status, err, message))
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
