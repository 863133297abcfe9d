#!/usr/bin/env python3
"""`cmake --install` after a partial build: a small project declared with the
suite's own CMake helpers (cmake/Varnik.cmake), of which only one program was
built, installs every program it declares, because the install builds what
it lays out first; and when that build fails, the install stops before it
copies anything, so no half-made tree is left."""
import os
import subprocess
import sys
import tempfile

SOURCE = os.environ["VARNIK_SOURCE"]
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def run(*argv):
    return subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    work = tempfile.mkdtemp(prefix="install-first-", dir=os.environ.get("VARNIK_SANDBOX"))
    src, build = os.path.join(work, "src"), os.path.join(work, "build")
    os.makedirs(src)
    write(os.path.join(src, "CMakeLists.txt"), f"""cmake_minimum_required(VERSION 3.25)
project(InstallFirst CXX)
list(APPEND CMAKE_MODULE_PATH {SOURCE}/cmake)
include(Varnik)
install(CODE "include(\\"${{CMAKE_BINARY_DIR}}/install-builds-first.cmake\\")")
varnik_program(one OUTPUT one SOURCES one.cpp)
varnik_program(two OUTPUT two SOURCES two.cpp)
varnik_install_builds_first(${{CMAKE_BINARY_DIR}}/install-builds-first.cmake)
""")
    write(os.path.join(src, "one.cpp"), "int main() { return 0; }\n")
    write(os.path.join(src, "two.cpp"), "int main() { return 0; }\n")
    done = run("cmake", "-G", "Ninja", "-S", src, "-B", build)
    check(done.returncode == 0, "the project configures: " + done.stdout[-400:])
    done = run("cmake", "--build", build, "--target", "one")
    check(done.returncode == 0, "only one program is built")
    check(not os.path.exists(os.path.join(build, "two")), "the other is not")

    prefix = os.path.join(work, "prefix")
    done = run("cmake", "--install", build, "--prefix", prefix)
    check(done.returncode == 0, "the install succeeds after the partial build: " + done.stdout[-400:])
    for name in ("one", "two"):
        check(os.access(os.path.join(prefix, "bin", name), os.X_OK), "bin/%s is installed" % name)

    # A program that does not build: nothing is copied at all.
    write(os.path.join(src, "two.cpp"), "int main() { return not_declared; }\n")
    broken = os.path.join(work, "broken")
    done = run("cmake", "--install", build, "--prefix", broken)
    check(done.returncode != 0, "the install fails when its build fails")
    check("nothing was installed" in done.stdout, "and says nothing was installed")
    check(not os.path.exists(broken), "no half-made tree is left: %s" %
          (sorted(os.listdir(broken)) if os.path.exists(broken) else "none"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
