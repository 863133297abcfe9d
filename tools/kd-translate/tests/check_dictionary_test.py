#!/usr/bin/env python3
"""Runs scripts/check-dictionary on a tiny fixture tree.

data/tree has every text right (split over lines, escaped, built from parts,
in raw strings, in string tables, with and without contexts) and must pass.
data/planted adds a source whose faults are marked on their lines with
"expect: <what the check says>", and rows.tsv, rows with faults of their own
appended to the table; the check must name exactly those, each at its line,
and --missing must list the missing texts as rows numbered after the table.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
CHECK = os.path.join(os.environ.get("VARNIK_SOURCE", os.path.join(HERE, "../../..")), "scripts/check-dictionary")
TABLE = "base/lexmar/dictionary/phrases.tsv"

# Faults of the appended rows: (row number, what the check says).
ROW_FAULTS = [
    (14, '"Open" holds no Cyrillic letter'),
    (15, "repeats row 6"),
    (16, 'context "Nowhere" does not exist'),
]


def run(root, *extra):
    return subprocess.run([sys.executable, CHECK, "--root", root, *extra], capture_output=True, text=True)


def planted_tree(workdir):
    root = os.path.join(workdir, "tree")
    shutil.copytree(os.path.join(DATA, "tree"), root)
    planted = os.path.join(DATA, "planted")
    for dirpath, _, filenames in os.walk(planted):
        for name in filenames:
            if name == "rows.tsv":
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), planted)
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            shutil.copy(os.path.join(dirpath, name), os.path.join(root, rel))
    with open(os.path.join(planted, "rows.tsv"), encoding="utf-8") as f, \
            open(os.path.join(root, TABLE), "a", encoding="utf-8") as table:
        table.write(f.read())
    return root


def expectations(root):
    """(path:line, what) for every 'expect:' mark of the planted sources and rows."""
    wanted = []
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as f:
                for lineno, line in enumerate(f, 1):
                    m = re.search(r"// expect: (.*)$", line)
                    if m:
                        wanted.append(("%s:%d" % (os.path.relpath(path, root), lineno), m.group(1).strip()))
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            for number, what in ROW_FAULTS:
                if line.startswith("%d\t" % number):
                    wanted.append(("%s:%d" % (TABLE, lineno), what))
    return wanted


def main():
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    clean = run(os.path.join(DATA, "tree"))
    expect(clean.returncode == 0, "the clean fixture tree fails:\n" + clean.stdout + clean.stderr)
    expect("12 Russian texts" in clean.stdout,
           "the clean tree's texts were not all found (tests/ skipped, comments and #include ignored): "
           + clean.stdout)

    with tempfile.TemporaryDirectory() as work:
        root = planted_tree(work)
        result = run(root)
        expect(result.returncode == 1, "the planted tree passes (exit %d)" % result.returncode)
        said = [l for l in result.stdout.splitlines() if l]
        wanted = expectations(root)
        for place, what in wanted:
            hits = [l for l in said if l.startswith(place + ":") and what in l]
            expect(len(hits) == 1, "%s: expected one report with %r, got %r" % (place, what, hits))
        expect(len(said) == len(wanted),
               "%d reports for %d planted faults:\n%s" % (len(said), len(wanted), result.stdout))
        expect("check-dictionary --missing" in result.stderr, "the failure does not say how to list the texts")

        missing = run(root, "--missing")
        expect(missing.returncode == 0, "--missing fails: " + missing.stderr)
        rows = [l.split("\t") for l in missing.stdout.splitlines() if l and not l.startswith("#")]
        texts = [(r[1], r[5] if len(r) > 5 else "") for r in rows]
        expect(texts == [("Метка", ""), ("Нет строки", ""), ('Скажи "нет"', ""), ("отключён", ""),
                         ("Сохранить", ""), ("Пуск", "Quillmar")], "--missing lists %r" % texts)
        expect([r[0] for r in rows] == [str(n) for n in range(17, 17 + len(rows))],
               "--missing does not number its rows after the table's last: %r" % [r[0] for r in rows])
        expect(all(len(r) >= 5 and r[1] == r[2] and not r[3] and not r[4] for r in rows),
               "--missing rows are not ru-RU and ru-KYT with en-US and es-ES to fill in")

    for f in failures:
        print("FAIL: " + f)
    print("%d checks failed" % len(failures) if failures else "check-dictionary: fixture cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
