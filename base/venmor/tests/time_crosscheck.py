#!/usr/bin/env python3
"""Cross-checks kyt-time against Python's datetime and time.mktime over a
spread of instants from 1970 to 2999, in several zones. Local time in the
suite is UTC minus the standard bias (no daylight saving), so the reference
shifts by time.timezone; the field constructors go through mktime, so their
reference is time.mktime."""
import datetime
import os
import random
import subprocess
import sys
import time

KYT = os.path.join(os.environ["VARNIK_BIN"], "kyt-time")
EPOCH = datetime.datetime(1970, 1, 1)
ZONES = ["UTC", "Europe/Moscow", "America/New_York"]
failures = []


def run(args, tz, status=0):
    env = dict(os.environ, TZ=tz)
    res = subprocess.run([KYT] + args, env=env, capture_output=True, text=True)
    if res.returncode != status:
        raise SystemExit("kyt-time %s: exit %d, want %d: %s" % (" ".join(args), res.returncode, status, res.stderr))
    out = res.stdout
    blocks = []
    for block in out.strip().split("\n\n"):
        fields = {}
        for line in block.splitlines():
            key, _, value = line.partition(" ")
            fields[key] = value
        blocks.append(fields)
    return blocks


def check(cond, what):
    if not cond:
        failures.append(what)


def fields_text(dt, ns):
    return "%04d-%02d-%02d %02d:%02d:%02d.%09d" % (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, ns)


def main():
    rng = random.Random(20261226)
    last = 32503680000  # 3000-01-01 00:00:00 UTC
    instants = [0, 1, 86399, 951782400, 951868799, 1719835200, last - 1, last]
    instants += [rng.randrange(0, last) for _ in range(150)]
    nanos = [rng.randrange(0, 10**9) for _ in instants]
    for tz in ZONES:
        os.environ["TZ"] = tz
        time.tzset()
        bias = time.timezone  # seconds, UTC = local + bias
        args = ["%d.%09d" % (s, n) for s, n in zip(instants, nanos)]
        # A bare number is seconds, as users type it.
        check(run(args[:3], tz) == run(["seconds"] + args[:3], tz), tz + " bare seconds differ from 'seconds'")
        for s, n, got in zip(instants, nanos, run(["seconds"] + args, tz)):
            tag = "%s %d.%09d" % (tz, s, n)
            utc = EPOCH + datetime.timedelta(seconds=s)
            check(got["utc"] == fields_text(utc, n), "%s utc %s != %s" % (tag, got["utc"], fields_text(utc, n)))
            check(int(got["utc_dow"]) == (utc.isoweekday() % 7), tag + " utc weekday")
            check(int(got["utc_doy"]) == utc.timetuple().tm_yday, tag + " utc day of year")
            local = EPOCH + datetime.timedelta(seconds=s - bias)
            check(got["local"] == fields_text(local, n), "%s local %s != %s" % (tag, got["local"], fields_text(local, n)))
            check(int(got["local_doy"]) == local.timetuple().tm_yday, tag + " local day of year")
            check(int(got["filetime"]) == (s + 11644473600) * 10**7 + n // 100, tag + " filetime")
            date = (s + n / 1e9) / 86400 + 25569
            check(abs(float(got["date"]) - date) < 1e-9, tag + " date")
            check(int(got["int64"]) == s + (1 if n >= 500000000 else 0), tag + " int64")
            check(int(got["bias"]) * 60 == bias, tag + " bias")
            check(got["valid"] == "0", tag + " valid")
            if not got["ctime"].startswith("error"):
                # Through local fields and mktime: the same second, except in
                # the repeated hour when the clocks go back.
                c = int(got["ctime"])
                check(c == s or abs(c - s) == 3600, "%s ctime %d" % (tag, c))
            else:
                check(time.localtime(s).tm_year < 1970, tag + " ctime refused")

        # DATE and FILETIME inputs land on the same instant.
        d = run(["date", "45000.5"], tz)[0]
        check(d["seconds"] == str((45000 - 25569) * 86400 + 43200), tz + " date input")
        f = run(["filetime", "116444736000000001"], tz)[0]
        check(f["seconds"] == "0" and f["nanoseconds"] == "100", tz + " filetime input")

        # Field constructors against time.mktime.
        for _ in range(40):
            y = rng.randrange(1971, 2999)
            mo, dd = rng.randrange(1, 13), rng.randrange(1, 29)
            h, mi, se, ms = rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.randrange(1000)
            ref = int(time.mktime((y, mo, dd, h, mi, se, 0, 0, -1)))
            for local_flag in (1, 0):
                got = run(["fields", str(y), str(mo), str(dd), str(h), str(mi), str(se), str(ms), str(local_flag)], tz)[0]
                want = ref if local_flag else ref - bias
                tag = "%s fields %d-%d-%d %d:%d:%d local=%d" % (tz, y, mo, dd, h, mi, se, local_flag)
                check(got.get("seconds") == str(want), "%s gave %s want %d" % (tag, got.get("seconds"), want))
                check(got.get("nanoseconds") == str(ms * 10**6), tag + " ms")
        bad = run(["fields", "2024", "13", "1", "0", "0", "0", "0", "1"], tz, status=1)[0]
        check(bad.get("error") == "0x80004005", tz + " month 13")

    for f in failures[:40]:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
