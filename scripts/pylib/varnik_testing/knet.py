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
STANDIN_LIB = os.path.join(os.environ.get("VARNIK_TESTS", ""), "knet-standin")


class Cli:
    """tcp: the host answers through the TCP device link (a device such as
    netdev-sim must listen); otherwise through the scripted stand-in device."""

    def __init__(self, family, extra_env=None, stderr=None, tcp=False):
        env = dict(os.environ)
        if not tcp:
            # The test builds of the libraries, which hold the stand-in device.
            env["VARNIK_LIB"] = STANDIN_LIB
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


def free_port():
    """A port P at which P, P + 1, P + 2, P + 512 and P + 1536 are free on
    loopback (every port a device link may use)."""
    import random
    import socket
    for _ in range(200):
        p = random.randrange(20000, 60000)
        socks = []
        try:
            for off in (0, 1, 2, 512, 1536):
                s = socket.socket()
                s.bind(("127.0.0.1", p + off))
                socks.append(s)
            return p
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise AssertionError("no free port range")


class Sim:
    """A netdev-sim process: control lines go in, the lines it prints (the
    commands it received, "ok VERB" for each control line) are collected."""

    def __init__(self, family, port, *args):
        import atexit
        import threading
        # It ends with this process (its standard input closes), and never
        # holds this process's standard error open after it.
        self.p = subprocess.Popen([os.path.join(BIN, "netdev-sim"), "--family", family, "--port", str(port),
                                   "--exit-on-eof", *[str(a) for a in args]], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        atexit.register(self.stop)
        self.lines = []
        self.lock = threading.Lock()
        first = self.p.stdout.readline()
        if not first.startswith("listening"):
            raise AssertionError(f"netdev-sim did not start: {first!r}")
        self.thread = threading.Thread(target=self._reader, daemon=True)
        self.thread.start()

    def _reader(self):
        for line in self.p.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def control(self, line):
        before = len(self.snapshot())
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        verb = line.split()[0]
        wait_until(lambda: f"ok {verb}" in self.snapshot()[before:], 5)

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def commands(self):
        """The command codes received, in order (with status and length)."""
        return [tuple(int(x) for x in ln.split()[1:4]) for ln in self.snapshot() if ln.startswith("cmd ")]

    def codes(self):
        return [c[0] for c in self.commands()]

    def configs(self):
        """The two mode arguments of every configuration write received, in order."""
        return [tuple(int(x) for x in ln.split()[1:3]) for ln in self.snapshot() if ln.startswith("config ")]

    def clear(self):
        """Forgets every line the simulator printed so far, also those still
        on their way to the reader thread: a marker line goes through the
        simulator, and everything up to its answer is dropped."""
        self.p.stdin.write("mark\n")
        self.p.stdin.flush()
        if not wait_until(lambda: "ok mark" in self.snapshot(), 30):
            raise AssertionError("netdev-sim did not answer the marker")
        with self.lock:
            del self.lines[:self.lines.index("ok mark") + 1]

    def stop(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()


def config_writes(to_device):
    """The mode arguments (u16 at 4 and 6) of each configuration write (code
    18) in the bytes a host sent on a command channel, after its greeting-free
    1024-byte frames."""
    out = []
    for at in range(0, len(to_device) - 1023, 1024):
        frame = to_device[at:at + 1024]
        if int.from_bytes(frame[0:2], "little") == 18:
            out.append((int.from_bytes(frame[4:6], "little"), int.from_bytes(frame[6:8], "little")))
    return out
