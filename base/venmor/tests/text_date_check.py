#!/usr/bin/env python3
"""Compares the strftime form of the time text with date(1): at random
instants from 1970 to 2999, "%H:%M:%S %d.%m.%Y" in UTC must read as
`date -u -d @T` writes it, and the picture form "HH:mm:ss dd.MM.yyyy" must
give the same text."""
import os
import random
import subprocess
import sys

KYT = os.path.join(os.environ["VARNIK_BIN"], "kyt-time")
FMT = "%H:%M:%S %d.%m.%Y"


def main():
    rng = random.Random(4)
    instants = [0, 86399, 951782400, 4102444799, 32503680000] + [rng.randrange(0, 32503680000) for _ in range(60)]
    env = dict(os.environ, TZ="UTC", LC_TIME="C", LANG="C")
    args = [str(t) for t in instants]
    got = subprocess.run([KYT, "format", FMT, "0"] + args, env=env, check=True, capture_output=True,
                         text=True).stdout.splitlines()
    pic = subprocess.run([KYT, "picture", "HH:mm:ss dd.MM.yyyy", "0"] + args, env=env, check=True,
                         capture_output=True, text=True).stdout.splitlines()
    failures = 0
    for t, g, p in zip(instants, got, pic):
        want = subprocess.run(["date", "-u", "-d", "@%d" % t, "+" + FMT], env=env, check=True, capture_output=True,
                              text=True).stdout.strip()
        if g != want or p != want:
            print("FAIL %d: strftime %r picture %r date %r" % (t, g, p, want))
            failures += 1
    if len(got) != len(instants) or len(pic) != len(instants):
        print("FAIL: %d and %d lines for %d instants" % (len(got), len(pic), len(instants)))
        failures += 1
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
