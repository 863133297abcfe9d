#!/usr/bin/env python3
"""End-to-end check of the channel menu's map view: channel-map-host builds
the menu of a channel with geographic coordinates and chooses its map line
twice, with xdg-open replaced by a recording stand-in first on PATH. The page
must be written twice at the same private path inside the runtime directory
(mode 0600), a link planted at that name beforehand must not be followed, the
page must hold exactly one placemark call, and a hostile label must come back
from its JavaScript string exactly as the channel server gave it. The page is
gone when the host ends."""
import os
import re
import stat
import subprocess
import sys
import tempfile
import time
from html.parser import HTMLParser

bin_dir = os.environ["VARNIK_TESTS"]
work = tempfile.mkdtemp(prefix="chmap-", dir=os.environ.get("VARNIK_SANDBOX"))
run_dir = os.path.join(work, "run")
os.mkdir(run_dir, 0o700)
fake_bin = os.path.join(work, "bin")
os.mkdir(fake_bin)
record = os.path.join(work, "opened.txt")
with open(os.path.join(fake_bin, "xdg-open"), "w") as f:
    f.write('#!/bin/sh\nprintf "%s|%s\\n" "$#" "$*" >> "$ORBISK_OPEN_RECORD"\n')
os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)
# The menu's texts in Russian, the source language.
env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES")}
env = dict(env, LANG="ru_RU.UTF-8", PATH=fake_bin + os.pathsep + os.environ["PATH"], ORBISK_OPEN_RECORD=record,
           VARNIK_RUNTIME_DIR=run_dir)

# Channel 0 cuts its label after the last ";"; channel 1 carries a hostile
# label without one, whole.
fixture = os.path.join(work, "channels.tsv")
with open(fixture, "w", encoding="utf-8") as f:
    f.write("id\tname\tunit\tcomment\tx\ty\tz\tp\tlabel\n")
    f.write("c0000000000000000000000000000001\tA1\tВ\tвход\t55.75\t37.62\t0\t-1\t"
            "Мост;'); alert(1); ('</script>\n")
    f.write("c0000000000000000000000000000002\tA2\tВ\t\t-33.9\t18.4\t0\t-1\t"
            "'), alert(1), ('</script><script>alert(2)</script>\\\n")
cases = [(0, " ('</script>", "2 on Широта: 55.750000 Долгота: 37.620000"),
         (1, "'), alert(1), ('</script><script>alert(2)</script>\\", "1 on Широта: -33.900000 Долгота: 18.400000")]


class Scripts(HTMLParser):
    def __init__(self):
        super().__init__()
        self.scripts, self.inside = [], False

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.inside = True
            self.scripts.append("")

    def handle_endtag(self, tag):
        if tag == "script":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.scripts[-1] += data


def js_string(text, at):
    """Reads the single-quoted JavaScript string starting at text[at]; returns (value, end)."""
    assert text[at] == "'", text[at:at + 20]
    out, i = [], at + 1
    simple = {"n": "\n", "r": "\r", "t": "\t", "b": "\b", "f": "\f", "v": "\v", "0": "\0"}
    while text[i] != "'":
        c = text[i]
        if c == "\n":
            raise ValueError("line end inside a string")
        if c == "\\":
            e = text[i + 1]
            if e == "u":
                out.append(chr(int(text[i + 2:i + 6], 16)))
                i += 6
                continue
            if e == "x":
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append(simple.get(e, e))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out), i + 1


failures = []
for channel, label, map_line in cases:
    if os.path.exists(record):
        os.unlink(record)
    victim = os.path.join(work, "victim.txt")
    with open(victim, "w") as f:
        f.write("victim")
    host = subprocess.Popen([os.path.join(bin_dir, "channel-map-host"), fixture, str(channel)], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    pid = int(host.stdout.readline().split()[1])
    planted = os.path.join(run_dir, f"mapTemp-{pid}.html")
    os.symlink(victim, planted)
    host.stdin.write("go\n")
    host.stdin.flush()
    out = []
    while True:
        line = host.stdout.readline()
        if not line or line.strip() == "end":
            break
        out.append(line.rstrip("\n"))
    page = next((l[5:] for l in out if l.startswith("page ")), "")
    if "line " + map_line not in out:
        failures.append(f"channel {channel}: no map line {map_line!r} in {out!r}")
    if page != planted:
        failures.append(f"channel {channel}: page at {page!r}, expected {planted!r}")
    opened = []
    for _ in range(500):
        if os.path.exists(record):
            opened = open(record).read().splitlines()
            if len(opened) >= 2:
                break
        time.sleep(0.01)
    if opened != ["1|" + planted] * 2:
        failures.append(f"channel {channel}: opener got {opened!r}, expected the page twice")
    if open(victim).read() != "victim":
        failures.append("the planted link was followed")
    st = os.lstat(planted)
    if not stat.S_ISREG(st.st_mode) or stat.S_IMODE(st.st_mode) != 0o600:
        failures.append(f"channel {channel}: page is not a private regular file ({oct(st.st_mode)})")
    parser = Scripts()
    parser.feed(open(planted, encoding="utf-8-sig").read())
    calls = [(i, m.end()) for i, s in enumerate(parser.scripts)
             for m in re.finditer(r"(?<!function )addCustomBubble\(", s)]
    if len(calls) != 1:
        failures.append(f"channel {channel}: {len(calls)} placemark calls, expected one")
    else:
        script, at = parser.scripts[calls[0][0]], calls[0][1]
        m = re.compile(r"\s*(-?[0-9.]+),\s*(-?[0-9.]+),\s*").match(script, at)
        try:
            hint, at = js_string(script, m.end())
            at = re.compile(r",\s*").match(script, at).end()
            caption, at = js_string(script, at)
            rest = script[at:at + 2]
        except Exception as e:  # the label broke out of its string
            failures.append(f"channel {channel}: placemark call does not parse: {e}")
        else:
            if hint != "" or caption != label or rest != ");":
                failures.append(f"channel {channel}: placemark ({hint!r}, {caption!r}) then {rest!r}")
    host.stdin.write("\n")
    host.stdin.flush()
    if host.wait(timeout=20) != 0:
        failures.append(f"channel {channel}: host failed")
    if os.path.lexists(planted):
        failures.append(f"channel {channel}: page left behind after the host ended")

for f in failures:
    print("FAIL:", f)
print("map view:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
