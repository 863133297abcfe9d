"""Drives knet-cli processes for the process tests of the Ethernet driver
libraries: each Cli is one program that loaded a driver library; commands go
in a line at a time and each answer comes back as one line
"NAME DEVICE = RESULT ..."."""
import os
import select
import signal
import subprocess
import sys
import time

BIN = os.environ.get("VARNIK_BIN", "")
RUNTIME = os.environ.get("VARNIK_RUNTIME_DIR", "")


class Cli:
    """tcp: the host answers through the TCP device link (a device such as
    netdev-sim must listen); otherwise through the scripted stand-in device."""

    def __init__(self, family, extra_env=None, stderr=None, tcp=False):
        env = dict(os.environ)
        if not tcp:
            env.setdefault("VARNIK_KNET_STANDIN", "")
        env.update(extra_env or {})
        self.family = family
        self.p = subprocess.Popen([os.path.join(BIN, "knet-cli"), "-f", family], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=stderr, text=True, env=env, bufsize=1)
        self.fd = self.p.stdout.fileno()
        self.pending = b""
        assert self.read(5) == "ready"

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def read(self, timeout):
        # Lines are taken from the descriptor into our own buffer: a buffered
        # reader would hold lines that select() then no longer sees.
        end = time.time() + timeout
        while b"\n" not in self.pending:
            left = end - time.time()
            if left <= 0:
                return None
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode().strip()

    def cmd(self, line, timeout=15):
        self.send(line)
        out = self.read(timeout)
        if out is None:
            raise AssertionError(f"{self.family}: no answer to {line!r}")
        return out

    def result(self, line, timeout=15):
        return int(self.cmd(line, timeout).split("=")[1].split()[0])

    def kill(self):
        self.p.send_signal(signal.SIGKILL)
        self.p.wait()

    def quit(self):
        if self.p.poll() is None:
            try:
                self.send("quit")
                self.p.wait(5)
            except Exception:
                self.p.kill()


def expect(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)
    print("ok:", what)


def wait_until(fn, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if fn():
            return True
        time.sleep(0.05)
    return fn()
