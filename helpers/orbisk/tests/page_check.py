#!/usr/bin/env python3
"""End-to-end check of the map page: orbisk-page writes and shows a page with
hostile hint texts; the page must parse as HTML (xmllint), its inline script
must parse as JavaScript (node --check) with every text still inside its string,
and the browser opener (a recording stand-in first on PATH) must get exactly
one argument, the page's path."""
import os
import re
import subprocess
import sys
import tempfile
import time

bin_dir = os.environ["VARNIK_BIN"]
work = tempfile.mkdtemp(prefix="orbisk-", dir=os.environ.get("VARNIK_SANDBOX"))
fake_bin = os.path.join(work, "bin")
os.mkdir(fake_bin)
record = os.path.join(work, "opened.txt")
opener = os.path.join(fake_bin, "xdg-open")
with open(opener, "w") as f:
    f.write('#!/bin/sh\nprintf "%s|%s\\n" "$#" "$*" >> "$ORBISK_OPEN_RECORD"\n')
os.chmod(opener, 0o755)

env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"], ORBISK_OPEN_RECORD=record)
page = os.path.join(work, "page.html")
hostile = ("it's \\ \"q\" \r\n </script><script>alert(1)</script> \u2028 \u2029 "
           "//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_LINE^^##&&## end")
subprocess.run([os.path.join(bin_dir, "orbisk-page"), page,
                "bubble", "55.75", "37.61", hostile, "caption </",
                "bubble", "-33.9", "18.4", "второй", "подпись",
                "line", "55.7", "37.6", "55.8", "37.7", hostile,
                "lines", "empty",
                "lines", "three", "55,37", "56,38", "57,39"], check=True, env=env)

failures = []
for _ in range(500):
    if os.path.exists(record):
        break
    time.sleep(0.01)
with open(record) as f:
    opened = f.read().splitlines()
if opened != ["1|" + page]:
    failures.append(f"opener got {opened!r}, expected one call with the page path")

lint = subprocess.run(["xmllint", "--html", "--noout", page], capture_output=True, text=True)
if lint.returncode != 0 or lint.stderr.strip():
    failures.append("xmllint --html: " + lint.stderr)

raw = open(page, "rb").read()
if not raw.startswith(b"\xef\xbb\xbf"):
    failures.append("page lacks its byte-order mark")
text = raw.decode("utf-8-sig")
scripts = re.findall(r'<script type="text/javascript">(.*?)</script>', text, re.S)
if len(scripts) != 1:
    failures.append(f"expected one inline script, found {len(scripts)}")
else:
    js = os.path.join(work, "page.js")
    with open(js, "w", encoding="utf-8") as f:
        f.write(scripts[0])
    check = subprocess.run(["node", "--check", js], capture_output=True, text=True)
    if check.returncode != 0:
        failures.append("node --check: " + check.stderr)
    # Run the inserted calls against recording stand-ins: each text must come
    # back exactly as given, proving it never left its string.
    harness = os.path.join(work, "run.js")
    with open(harness, "w", encoding="utf-8") as f:
        f.write("""
const got = [];
global.ymaps = {
  ready: () => {},
  Map: function () { this.geoObjects = { add: (o) => got.push(o), getBounds: () => null };
                     this.setBounds = () => ({ then: () => {} }); },
  Placemark: function (c, p) { this.kind = 'placemark'; this.c = c; this.p = p; },
  Polyline: function (c, p) { this.kind = 'line'; this.c = c; this.p = p; },
};
""" + scripts[0] + """
init();
process.stdout.write(JSON.stringify(got));
""")
    run = subprocess.run(["node", harness], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append("running the page script: " + run.stderr)
    else:
        import json
        got = json.loads(run.stdout)
        kinds = [o["kind"] for o in got]
        if kinds != ["placemark", "placemark", "line", "line", "line"]:
            failures.append(f"objects in the wrong order: {kinds}")
        else:
            if got[0]["p"]["hintContent"] != hostile or got[0]["p"]["iconCaption"] != "caption </":
                failures.append("placemark texts changed: " + repr(got[0]["p"]))
            if got[1]["c"] != [-33.9, 18.4] or got[1]["p"]["hintContent"] != "второй":
                failures.append("second placemark: " + repr(got[1]))
            if got[2]["p"]["hintContent"] != hostile:
                failures.append("line text changed")
            if got[3]["c"] != [] or got[4]["c"] != [[55, 37], [56, 38], [57, 39]]:
                failures.append("polyline points: " + repr(got[3]["c"]) + repr(got[4]["c"]))

for f in failures:
    print("FAIL:", f)
print("map page:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
