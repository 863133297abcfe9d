#!/usr/bin/env python3
"""Translates every phrase of the shipped table with kd-translate, from ru-RU
into en-US and into es-ES, and compares the answers with the table."""
import os
import subprocess
import sys

LANGUAGES = ["ru-RU", "ru-KYT", "en-US", "es-ES"]


def rows(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            out.append((int(cells[0]), cells[1:5], cells[5] if len(cells) > 5 else ""))
    return sorted(out)


def expected(table, number, language):
    texts = table[number][1]
    column = LANGUAGES.index(language)
    # an empty translation falls back to the block selected at load, en-US
    return texts[column] if texts[column] else texts[LANGUAGES.index("en-US")]


def main():
    table = rows(os.path.join(os.environ["VARNIK_SOURCE"], "base/lexmar/dictionary/phrases.tsv"))
    tool = os.path.join(os.environ["VARNIK_BIN"], "kd-translate")
    failures = 0
    for language in ("en-US", "es-ES"):
        queries = []
        wanted = []
        for number, texts, context in table:
            # the first record of a key in storage order answers it
            first = next(n for n, t, c in table if t[0] == texts[0] and c == context)
            queries.append(texts[0] + ("\t" + context if context else ""))
            wanted.append(expected(table, first, language))
            if context:
                # another context, or none, gets the bare phrase when there is one
                bare = [n for n, t, c in table if t[0] == texts[0] and not c]
                if bare:
                    queries.append(texts[0] + "\tSomeOtherProgram")
                    wanted.append(expected(table, bare[0], language))
        run = subprocess.run([tool, "--from", "ru-RU", "--to", language], input="\n".join(queries) + "\n",
                             capture_output=True, text=True, check=True)
        got = run.stdout.split("\n")[:-1]
        if len(got) != len(wanted):
            print("%s: %d answers for %d phrases" % (language, len(got), len(wanted)))
            return 1
        for q, g, w in zip(queries, got, wanted):
            if g != w:
                failures += 1
                print("%s: %r gave %r, the table says %r" % (language, q, g, w))
        print("%s: %d phrases" % (language, len(queries)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
