"""Sanitizer runtime for ctypes checks.

A library built with AddressSanitizer or UndefinedBehaviorSanitizer cannot be
loaded into a python that was started without the sanitizer's runtime: the
runtime has to come first. preload_runtime(library) looks at what the library
links; when that includes a sanitizer runtime and this process was not started
with it, it starts this script again in place with the runtime preloaded (and
leak reports off, since python itself leaks by design). In a plain build it
returns at once and changes nothing.
"""
import os
import subprocess
import sys

_MARK = "VARNIK_SANITIZER_PRELOADED"
_RUNTIMES = ("libasan", "libubsan")


def runtimes(library):
    """The sanitizer runtimes the library links, as paths ([] when none)."""
    out = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        if "=>" not in line or not any(r in line for r in _RUNTIMES):
            continue
        target = line.split("=>", 1)[1].split()
        if target and target[0].startswith("/"):
            found.append(target[0])
    return found


def preload_runtime(library):
    """Re-executes this script with the library's sanitizer runtimes preloaded, if it has any."""
    if os.environ.get(_MARK):
        return
    found = runtimes(library)
    if not found:
        return
    env = dict(os.environ, LD_PRELOAD=" ".join(found), ASAN_OPTIONS="detect_leaks=0", **{_MARK: "1"})
    sys.stdout.flush()
    os.execve(sys.executable, [sys.executable] + sys.argv, env)
