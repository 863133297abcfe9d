#!/usr/bin/env python3
"""Translates every phrase of the shipped table with kd-translate, from ru-RU
into en-US and into es-ES, and compares the answers with the table."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys


def load_builder(source):
    loader = importlib.machinery.SourceFileLoader("build_dictionary", os.path.join(source, "scripts/build-dictionary"))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


builder = load_builder(os.environ["VARNIK_SOURCE"])
LANGUAGES = builder.LANGUAGES


def rows(path):
    return builder.read_table(path)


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
            if "\n" in texts[0] or "\t" in texts[0]:
                continue  # kd-translate reads one phrase a line, a tab before its context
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
