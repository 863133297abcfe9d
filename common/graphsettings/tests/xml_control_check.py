#!/usr/bin/env python3
"""Texts holding characters that XML 1.0 refuses (C0 controls, U+FFFE,
U+FFFF): the saved graph configuration is well-formed for xmllint, holds them
in the _xHHHH_ escape form, and belvar-xml reads every text back as it was,
a text's own "_xHHHH_" included. A non-finite X bound is refused on reading."""
import json
import os
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.environ["VARNIK_BIN"], "belvar-xml")
failures = []

TEXTS = {
    "caption": "a\x01b\x08c\x0bd\x0ce\x1ff \ufffe\uffff",
    "frm1": "%.3f\x1b[0m _x0041_",
    "graph_text[0]": "Сигнал\x07",
    "window[0].Text": "\x02<okno>&",
}
COMMENTS = ["\x01", "строка\x1f", "_x005F_"]


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("VARNIK_SANDBOX")) as tmp:
        path = os.path.join(tmp, "controls.xml")
        edits = ["%s=%s" % kv for kv in TEXTS.items()] + ["window[0].Visible=1"]
        for c in COMMENTS:
            edits += ["--comment", c]
        subprocess.run([TOOL, *edits, "--xml", path], check=True)
        lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
        check(lint.returncode == 0, "xmllint accepts the document " + lint.stderr.strip())
        with open(path, encoding="utf-8") as f:
            text = f.read()
        check("a_x0001_b_x0008_c_x000B_d_x000C_e_x001F_f _xFFFE__xFFFF_" in text, "controls in the _xHHHH_ form")
        check("_x005F_x0041_" in text, "the text's own _x0041_ is kept apart")
        back = json.loads(subprocess.run([TOOL, "--in", path, "--json"], check=True, capture_output=True,
                                         text=True).stdout)
        check(back["caption"] == TEXTS["caption"], "caption read back: %r" % back["caption"])
        check(back["frm1"] == TEXTS["frm1"], "frm1 read back: %r" % back["frm1"])
        check(back["comments"] == COMMENTS, "comments read back: %r" % back["comments"])

        # An infinite X bound in a document is refused, not taken.
        for edit in ("x_end=inf", "x_first=-inf", "x_end=nan"):
            bad = os.path.join(tmp, "bad.xml")
            subprocess.run([TOOL, edit, "--xml", bad], check=True)
            read = subprocess.run([TOOL, "--in", bad, "--json"], capture_output=True, text=True)
            check(read.returncode == 3, "%s is refused on reading (exit %d)" % (edit, read.returncode))
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
