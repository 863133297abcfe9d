#!/usr/bin/env python3
"""Installs the suite with `cmake --install` into a temporary prefix, moves the
installed tree to another folder, and runs it from there with an environment
that names nothing of the build tree: the layout is bin/, lib/ and
share/varnik/, every program and library finds the suite's libraries through
$ORIGIN/../lib, no test program is installed, and no file of the build tree is
loaded. `programs` runs `qdev list` (the device library loads its driver
provider from the installed lib/); `panel` registers the three controls from
the installed tree and has the installed panel-demo host them at once (needs
a display)."""
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.dirname(os.path.normpath(os.environ["VARNIK_BIN"]))
PLATFORM = ["libVarnikOs.so", "libVarnikDsp.so", "libVarnikCom.so", "libVarnikUi.so", "libVarnikUiGl.so"]
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def install():
    work = tempfile.mkdtemp(prefix="install-", dir=os.environ.get("VARNIK_SANDBOX"))
    first = os.path.join(work, "first")
    done = subprocess.run(["cmake", "--install", BUILD, "--prefix", first], capture_output=True, text=True)
    check(done.returncode == 0, "cmake --install: " + done.stderr.strip()[-300:])
    prefix = os.path.join(work, "moved")
    os.rename(first, prefix)
    return work, prefix


def clean_env():
    keep = {"VARNIK_RUNTIME_DIR", "VARNIK_CONFIG_DIR", "VARNIK_DATA_DIR", "VARNIK_LOG_DIR", "VARNIK_NONINTERACTIVE"}
    env = {k: v for k, v in os.environ.items() if k in keep or not k.startswith("VARNIK_")}
    for k in ("LD_LIBRARY_PATH", "PYTHONPATH"):
        env.pop(k, None)
    return env


def loaded_files(argv, env, stdin=None, timeout=60):
    """Runs a program with the loader reporting every library it starts
    (linked or opened later); returns the finished run and the libraries'
    paths."""
    logs = tempfile.mkdtemp(prefix="ld-", dir=os.environ.get("VARNIK_SANDBOX"))
    run_env = dict(env, LD_DEBUG="libs", LD_DEBUG_OUTPUT=os.path.join(logs, "ld"))
    done = subprocess.run(argv, input=stdin, capture_output=True, text=True, env=run_env, timeout=timeout)
    files = set()
    for name in os.listdir(logs):
        with open(os.path.join(logs, name), errors="replace") as f:
            for line in f:
                if "calling init: " in line:
                    files.add(os.path.normpath(line.split("calling init: ", 1)[1].strip()))
    shutil.rmtree(logs, ignore_errors=True)
    return done, files


def check_layout(prefix):
    for d in ("bin", "lib", "share/varnik/help"):
        check(os.path.isdir(os.path.join(prefix, d)), "the installed tree has " + d + "/")
    programs = sorted(os.listdir(os.path.join(prefix, "bin")))
    check("qdev" in programs and "panel-demo" in programs, "bin/ holds the programs: " + " ".join(programs))
    strays = [p for p in programs if p.endswith(("_test", "_tests", "_helper", "_probe")) or "helper" in p]
    check(not strays, "no test program is installed: " + " ".join(strays))
    libs = os.listdir(os.path.join(prefix, "lib"))
    check(all(p in libs for p in PLATFORM), "lib/ holds the platform libraries")
    check("libVarnikSimDrivers.so" in libs and "libKbthG.so" in libs, "lib/ holds the driver providers")
    for folder in ("bin", "lib"):
        for name in sorted(os.listdir(os.path.join(prefix, folder))):
            path = os.path.join(prefix, folder, name)
            if not os.path.isfile(path) or (folder == "lib" and not name.endswith(".so")):
                continue
            dyn = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
            runpath = [l.split("[", 1)[1].rstrip("]") for l in dyn.splitlines() if "(RUNPATH)" in l or "(RPATH)" in l]
            needs_ours = "libVarnik" in dyn or "libQuorin" in dyn or "libVenmor" in dyn
            if needs_ours:
                check(runpath == ["$ORIGIN/../lib"], name + " runs with RUNPATH $ORIGIN/../lib, has " + repr(runpath))
            check(BUILD not in dyn, name + " names nothing of the build tree")


def run_programs(prefix, env):
    qdev = os.path.join(prefix, "bin", "qdev")
    done, files = loaded_files([qdev, "list"], env)
    check(done.returncode == 0, "installed qdev list exits 0: " + done.stderr.strip()[-300:])
    rows = [l.split() for l in done.stdout.splitlines() if l.strip()]
    check(any(r[:2] == ["13", "0"] for r in rows), "qdev list shows the simulated oscilloscope 13 0")
    check(not [f for f in files if f.startswith(BUILD)], "nothing of the build tree is loaded")
    check(os.path.join(prefix, "lib", "libVarnikSimDrivers.so") in files,
          "the driver provider comes from the installed lib/")


def registered_clsids(env, progids):
    """The class id each ProgID was registered with, from the user root."""
    found, section = {}, None
    with open(os.path.join(env["VARNIK_CONFIG_DIR"], "user.ini"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line[1:-1]
            elif line.startswith("=string:") and section:
                for p in progids:
                    if section == "Software/Classes/%s/CLSID" % p:
                        found[p] = line[len("=string:"):]
    return found


def run_panel(prefix, env):
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return
    env = dict(env, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    for lib in ("libTressik.so", "libPalvin.so", "libOrvenna.so"):
        done = subprocess.run([os.path.join(prefix, "bin", "regsvr"), os.path.join(prefix, "lib", lib)],
                              capture_output=True, text=True, env=env)
        check(done.stdout.strip() == "DllRegisterServer 0x00000000", "installed regsvr registers " + lib)
    progids = {"t": "TRESSIK.TressikCtrl.1", "b": "PALVIN.PalvinCtrl.1", "o": "ORVENNA.OrvennaCtrl.1"}
    clsids = registered_clsids(env, progids.values())
    # Each control by its ProgID and once more by its class id, all in one host.
    script = ["create t %s 10 10 200 40" % progids["t"], "create b %s 10 60 120 40" % progids["b"],
              "create o %s 10 110 300 200" % progids["o"]]
    for name, progid in progids.items():
        script.append("create %s2 %s 320 10 100 40" % (name, clsids.get(progid, "unregistered")))
    script += ["wait 300", "quit"]
    done, files = loaded_files([os.path.join(prefix, "bin", "panel-demo")], env, stdin="\n".join(script) + "\n")
    out = done.stdout.splitlines()
    for name in ("t", "b", "o", "t2", "b2", "o2"):
        check("created " + name in out, "the installed panel-demo hosts control " + name + " (" + " | ".join(out[-8:]) + ")")
    check(done.returncode == 0, "panel-demo ends cleanly: " + done.stderr.strip()[-300:])
    check(not [f for f in files if f.startswith(BUILD)], "nothing of the build tree is loaded")
    mapped = {}
    for f in files:
        if os.path.basename(f) in PLATFORM:
            mapped.setdefault(os.path.basename(f), set()).add(f)
    for lib in PLATFORM:
        check(mapped.get(lib) == {os.path.join(prefix, "lib", lib)}, lib + " is loaded once, from the installed lib/")


work, prefix = install()
try:
    env = clean_env()
    if sys.argv[1:] == ["programs"]:
        check_layout(prefix)
        run_programs(prefix, env)
    else:
        run_panel(prefix, env)
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
