"""The generator makes the pack and its table from the seed alone: a second
run with the build's seed writes the very bytes the build has, and another
seed writes another pack."""
import filecmp
import os
import subprocess
import sys
import tempfile

generator, seed, pack, table = sys.argv[1:5]
failed = False
with tempfile.TemporaryDirectory() as tmp:
    for s, same in ((seed, True), (str(int(seed) + 1), False)):
        p, t = os.path.join(tmp, f"pack{s}"), os.path.join(tmp, f"table{s}.cpp")
        subprocess.run([sys.executable, generator, "--seed", s, "--pack", p, "--table", t], check=True)
        equal = filecmp.cmp(p, pack, shallow=False) and filecmp.cmp(t, table, shallow=False)
        if equal != same:
            failed = True
        print(f"seed {s}: {'the same' if equal else 'other'} pack and table")
sys.exit(1 if failed else 0)
