"""The committed golden blocks are exactly what make_golden.py writes."""
import filecmp
import os
import subprocess
import sys
import tempfile

here = sys.argv[1]
with tempfile.TemporaryDirectory() as out:
    subprocess.run([sys.executable, os.path.join(here, "make_golden.py"), out], check=True)
    names = sorted(os.listdir(out))
    _, mismatch, errors = filecmp.cmpfiles(out, os.path.join(here, "data"), names, shallow=False)
    if mismatch or errors:
        print("golden blocks differ from make_golden.py:", mismatch + errors)
        sys.exit(1)
    print(f"{len(names)} golden blocks as make_golden.py writes them")
