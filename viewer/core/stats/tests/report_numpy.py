"""The text report's figures against numpy: float32 min, max, mean, root mean
square and standard deviation (ddof=1) of each column's finite values, over
all points and over the visible ones."""
import os
import subprocess
import sys
import tempfile

import numpy as np

probe = sys.argv[1]
rng = np.random.default_rng(7)
n, start, end = 5000, 1200, 3999
table = np.stack([rng.normal(3.0, 2.0, n), rng.uniform(-50, 10, n), np.cumsum(rng.normal(0, 1, n))], axis=1)
table[rng.integers(0, n, 40), 1] = np.nan

labels = ["Мин. значение", "Макс. значение", "Ср. арифм. значение", "Ср. кв. значение", "Ср. кв. отклонение"]


def figures(x):
    x = x[np.isfinite(x)].astype(np.float32)
    return [x.min(), x.max(), x.mean(dtype=np.float32), np.sqrt(np.mean(x * x, dtype=np.float32)),
            x.std(ddof=1, dtype=np.float32)]


with tempfile.TemporaryDirectory() as folder:
    source = os.path.join(folder, "table.tsv")
    report = os.path.join(folder, "Report1.txt")
    np.savetxt(source, table, delimiter="\t", fmt="%.9g")
    env = {k: v for k, v in os.environ.items() if k not in ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
    subprocess.run([probe, source, report, str(start), str(end)], check=True, env=env)
    raw = open(report, "rb").read()

assert b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b""), "line ends are not CR LF"
lines = raw.decode("utf-8").split("\r\n")
assert lines[0] == "Статистика из таблицы просмотр результатов", lines[0]
assert lines[2].startswith("Дата: ") and lines[3].startswith("Время: "), lines[2:4]
rows = [[c for c in line.split("\t") if c] for line in lines[5:] if line]
assert len(rows) == 18, len(rows)
assert rows[0] == ["X", "Y1", "Y2"], rows[0]
by_label = {}
assert rows[1] == ["c0", "c1", "c2"], rows[1]
for row in rows[3:]:
    if len(row) < 2:
        continue  # headings and the empty row
    by_label.setdefault(row[0], []).append([float(v) for v in row[1:]])
failures = 0
for group, part in enumerate([table, table[start:end + 1]]):
    for c in range(table.shape[1]):
        expected = figures(part[:, c])
        for label, want in zip(labels, expected):
            got = by_label[label][group][c]
            if abs(got - want) > 1e-5 * max(1.0, abs(want)) + 1e-6:
                print(f"group {group} column {c} {label}: report {got}, numpy {want}")
                failures += 1
sys.exit(1 if failures else 0)
