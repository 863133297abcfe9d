#!/usr/bin/env python3
"""End-to-end check of the standard-directories control through durnel-cli:
the path-change messages it writes (read by a SOCK_SEQPACKET peer of our own
and taken apart with struct), then the same calls against logger-service,
whose store the next query answers from, and the signal folders on disk."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.environ["VARNIK_BIN"]
LIB = os.environ["VARNIK_LIB"]
ENV = dict(os.environ, TZ="UTC")
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def cli(*args):
    p = subprocess.run([os.path.join(BIN, "durnel-cli"), *args], capture_output=True, text=True, env=ENV,
                       timeout=30)
    return p.returncode, p.stdout.strip(), p.stderr.strip()


def parse(message):
    """The code, the text and whether the layout holds: 2n + 6 bytes, a 0 unit last."""
    if len(message) < 6 or len(message) % 2:
        return None, None, False
    (code,) = struct.unpack_from("<i", message, 0)
    units = struct.unpack_from("<%dH" % ((len(message) - 4) // 2), message, 4)
    n = len(units) - 1
    ok = units[-1] == 0 and 0 not in units[:-1] and len(message) == 2 * n + 6
    return code, struct.pack("<%dH" % n, *units[:-1]).decode("utf-16-le"), ok


class Peer:
    """A server on the service's pipe that records each message and closes."""

    def __init__(self, path):
        if os.path.exists(path):
            os.unlink(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.bind(path)
        self.sock.listen(8)
        self.sock.settimeout(0.1)
        self.messages = []
        self.stop = False
        self.path = path
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stop:
            try:
                c, _ = self.sock.accept()
            except socket.timeout:
                continue
            c.settimeout(1)
            try:
                self.messages.append(c.recv(8192))
            except socket.timeout:
                pass
            c.close()

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()
        os.unlink(self.path)


def main():
    rc = subprocess.run([os.path.join(BIN, "regsvr"), os.path.join(LIB, "libDurnel.so")], capture_output=True)
    check(rc.returncode == 0, "the control registers")
    tmp = tempfile.mkdtemp(prefix="durnel-e2e-")
    try:
        _, pipe, _ = cli("socket")
        check(pipe.endswith(".sock"), "the pipe's socket file is named: " + pipe)

        # The messages as written on the pipe.
        peer = Peer(pipe)
        cfg = os.path.join(tmp, "конфиг") + "/"
        rc, out, err = cli("set", "DirConfig", cfg)
        check(rc == 0 and out == "1", "set DirConfig is delivered (%d %s %s)" % (rc, out, err))
        rc, out, _ = cli("set", "DirSuffix", "s240830_142501")
        check(rc == 0 and out == "1", "set DirSuffix is delivered")
        rc, out, _ = cli("let", "DirHelp", cfg)
        check(rc == 1 and out == "-1", "let DirHelp is refused and sends nothing")
        for name in ("DirHelp", "DirCorrect", "dircorrect"):
            rc, out, err = cli("set", name, cfg)
            check(rc == 1 and out == "1" and "not changed" in err,
                  "set %s changes nothing and says so (%d %s %s)" % (name, rc, out, err))
        peer.close()
        check(len(peer.messages) == 2, "two messages arrived (%d)" % len(peer.messages))
        if len(peer.messages) == 2:
            code, text, ok = parse(peer.messages[0])
            check(ok and code == 4 and text == cfg, "code 4, the UTF-16 path and a final 0 in 2n + 6 bytes")
            check(len(peer.messages[0]) == 2 * len(cfg.encode("utf-16-le")) // 2 + 6, "length 2n + 6")
            code, text, ok = parse(peer.messages[1])
            check(ok and code == 5 and text == "s240830_142501", "code 5 carries the bare folder name")

        # Unset, the corrections directory is the one kv-cli searches, and
        # the help directory is the help folder of the install tree.
        rc, correct, _ = cli("get", "DirCorrect")
        kv = subprocess.run([os.path.join(BIN, "kv-cli"), "dir"], capture_output=True, text=True)
        check(rc == 0 and "dir=" + correct in kv.stdout.splitlines(),
              "DirCorrect %s is kv-cli's %s" % (correct, kv.stdout.strip()))
        check(correct == os.path.join(os.environ["VARNIK_DATA_DIR"], "correct") + "/",
              "DirCorrect falls back under $VARNIK_DATA_DIR: " + correct)
        rc, help_dir, _ = cli("get", "DirHelp")
        check(rc == 0 and help_dir == os.path.dirname(BIN.rstrip("/")) + "/share/varnik/help/",
              "DirHelp is <install>/share/varnik/help/: " + help_dir)

        # Nobody on the pipe: the change is not made.
        rc, out, err = cli("set", "DirConfig", cfg)
        check(rc == 1 and out == "0" and err, "without a service set DirConfig gives 0 and fails")

        # Against the logger service: its store answers the next query.
        record = os.path.join(tmp, "record.bin")
        service = subprocess.Popen([os.path.join(BIN, "logger-service"), "--signal", os.path.join(tmp, "klbd"),
                                    "--period-ms", "20", "--record", record],
                                   stdout=subprocess.PIPE, env=ENV)
        try:
            check(service.stdout.readline().startswith(b"logger-service: ready"), "the service starts")
            cfg2 = os.path.join(tmp, "cfg2") + "/"
            rc, out, _ = cli("set", "DirConfig", cfg2)
            check(rc == 0 and out == "1", "set DirConfig is delivered to the service")
            rc, out, _ = cli("get", "DirConfig")
            check(out == cfg2, "get DirConfig right after answers the new directory (%s)" % out)
            sig = os.path.join(tmp, "sig") + "/"
            check(cli("set", "DirSignal", sig)[1] == "1", "set DirSignal is delivered")
            check(cli("set", "DirSuffix", "s240101_000000")[1] == "1", "the current sub-folder is set")
            os.makedirs(sig + "s240101_000001")
            open(sig + "s240101_000001/data.ana", "w").close()
            os.makedirs(sig + "S240101_000002")
            rc, out, _ = cli("get", "DirSignal")
            check(out == sig + "s240101_000000/" and os.path.isdir(out), "get DirSignal creates the sub-folder")

            rc, out, _ = cli("next-signals")
            name = os.path.basename(out.rstrip("/"))
            listing = subprocess.run(["ls", sig], capture_output=True, text=True).stdout.split()
            check(rc == 0 and out.startswith(sig) and name in listing, "next-signals makes a folder ls shows")
            check("s240101_000000" not in listing, "the empty current folder is removed")
            check("s240101_000001" in listing and "S240101_000002" in listing,
                  "a folder holding a file and one with a capital S stay")
            check(os.listdir(out) == [], "the new folder is empty")
            rc, out, _ = cli("get", "DirSignal")
            check(out == sig + name + "/", "the new folder is the current one")

            rc, out, _ = cli("next-signals", "1725027901")
            check(out == sig + "s240830_142501/" and os.path.isdir(out), "next-signals by date, local time")
            rc, out, err = cli("next-signals", "-1")
            check(rc == 1 and out == "", "a date before 1970 is refused")
            open(os.path.join(tmp, "Sig1.ana"), "w").close()
            open(os.path.join(tmp, "sig7.anp"), "w").close()
            check(cli("next-file", tmp, "sig", ".ana")[1] == "sig2.ana", "next-file numbers on")
        finally:
            service.terminate()
            service.wait(timeout=10)
        with open(record, "rb") as f:
            recorded = f.read()
        code, text, ok = parse(recorded[: 2 * len(cfg2) + 6])
        check(ok and code == 4 and text == cfg2, "the service recorded the message as received")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
