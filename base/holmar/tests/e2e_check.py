#!/usr/bin/env python3
"""End-to-end checks of Holmar against outside tools: xxd and python3 read a
text file it wrote, os.walk sums equal its tree sizes, and diff -r finds its
copy equal to the source."""
import os
import subprocess
import sys
import tempfile

PROBE = os.path.join(os.environ["VARNIK_TESTS"], "holmar_probe")
TEXT = "Первая строка\nsecond line\n\nlast: ёжик \U0001D11E\n"


def probe(*args):
    return subprocess.run([PROBE, *args], check=True, capture_output=True, text=True).stdout


def text(work):
    path = os.path.join(work, "out", "text.txt")
    probe("writetext", path)
    dump = subprocess.run(["xxd", "-p", path], check=True, capture_output=True, text=True).stdout.replace("\n", "")
    assert dump.startswith("efbbbf"), dump[:16]
    assert "0d0a" in dump, dump
    assert "0a0a" not in dump, "a bare line feed was written"
    with open(path, encoding="utf-8-sig", newline="") as f:
        back = f.read()
    assert back == TEXT.replace("\n", "\r\n"), repr(back)


def make_tree(root):
    os.makedirs(os.path.join(root, "a", "b"), exist_ok=True)
    os.makedirs(os.path.join(root, "c"), exist_ok=True)
    for rel, size in [("one", 1), ("a/empty", 0), ("a/b/big", 10000), ("c/page", 4096), ("c/x", 4097), ("top", 123)]:
        with open(os.path.join(root, rel), "wb") as f:
            f.write(os.urandom(size))


def sizes(work):
    root = os.path.join(work, "tree")
    make_tree(root)
    frsize = os.statvfs(root).f_frsize
    total = allocated = 0
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for name in filenames:
            size = os.lstat(os.path.join(dirpath, name)).st_size
            total += size
            allocated += (size + frsize - 1) // frsize * frsize
    code, got_total, got_allocated = (int(v) for v in probe("size", root).split())
    assert code == 0
    assert (got_total, got_allocated) == (total, allocated), (got_total, got_allocated, total, allocated)


def copy(work):
    root = os.path.join(work, "src")
    make_tree(root)
    os.symlink("one", os.path.join(root, "link"))
    dest = os.path.join(work, "dest")
    os.makedirs(dest)
    assert probe("copy", root, dest).strip() == "0"
    subprocess.run(["diff", "-r", "--no-dereference", root, os.path.join(dest, "src")], check=True)
    assert probe("copy", root, os.path.join(work, "fresh")).strip() == "0"
    subprocess.run(["diff", "-r", "--no-dereference", root, os.path.join(work, "fresh")], check=True)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as work:
        {"text": text, "sizes": sizes, "copy": copy}[sys.argv[1]](work)
    print("ok")
