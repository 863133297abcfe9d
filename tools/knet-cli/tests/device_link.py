"""The TCP device link end to end on loopback: knet-cli processes host a
family whose devices netdev-sim (or a bare listener) plays, and each case
checks what the program sees (open results, link states, the record) and
what the device received (the commands of the handshake, the firmware)."""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

LOGS = tempfile.mkdtemp(prefix="knet-link-")


def host(family, name):
    log = open(os.path.join(LOGS, name + ".log"), "w+")
    cli = knet.Cli(family, {"VARNIK_DEBUG": "1"}, stderr=log, tcp=True)
    cli.log = log
    return cli


def log_of(cli):
    cli.log.flush()
    with open(cli.log.name) as f:
        return f.read()


def state(cli, dev=0):
    return int(cli.cmd(f"state {dev}").split("ext=")[1].split()[0])


# family, handshake commands after the state read and the configuration write
HANDSHAKES = [("A", [1299]), ("B", [1360]), ("C", []), ("D", []), ("E", [19])]


def every_family_opens_reads_and_closes():
    for family, tail in HANDSHAKES:
        port = knet.free_port()
        sim = knet.Sim(family, port)
        h = host(family, "open" + family)
        opened = h.cmd(f"open 0 127.0.0.1 {port} 3000 3000")
        knet.expect(opened == "open 0 = 0", f"family {family} opens ({opened}, port {port})")
        knet.expect(knet.wait_until(lambda: sim.codes() == [0, 18] + tail), f"family {family}: its handshake {sim.codes()}")
        info = h.cmd("getinfo 0")
        serial = 1000 + ord(family) - ord("A")
        knet.expect(info.startswith("getinfo 0 = 0") and f"serial={serial}" in info,
                    f"family {family}: a state read gives the device's record ({info})")
        knet.expect(knet.wait_until(lambda: sim.codes()[-1:] == [0]), "the state read is command 0")
        knet.expect(h.result("close 0") == 0, f"family {family} closes")
        knet.expect(knet.wait_until(lambda: state(h) == 1), "closed: state 1")
        knet.expect(f"[0/{serial}] device close called" in log_of(h), "the close is logged")
        h.quit()
        sim.stop()


class Listener:
    """Bare TCP listeners that greet with a given length and then say nothing."""

    def __init__(self, ports, greeting=0):
        self.socks = []
        self.conns = []
        self.accepts = {p: 0 for p in ports}
        self.greeting = greeting
        for p in ports:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", p))
            s.listen(8)
            self.socks.append(s)
            threading.Thread(target=self._serve, args=(s, p), daemon=True).start()

    def _serve(self, s, p):
        while True:
            try:
                c, _ = s.accept()
            except OSError:
                return
            self.accepts[p] += 1
            self.conns.append(c)
            try:
                c.sendall(self.greeting.to_bytes(4, "little") + bytes(min(self.greeting, 4096)))
            except OSError:
                pass

    def close(self):
        for s in self.socks + self.conns:
            s.close()


def link_cases():
    # the one-shot form, as from a shell
    port = knet.free_port()
    sim = knet.Sim("C", port)
    cli = [os.path.join(knet.BIN, "knet-cli"), "open", "C", "0", "127.0.0.1", str(port)]
    run = subprocess.run(cli, capture_output=True, text=True, timeout=20)
    knet.expect(run.returncode == 0 and run.stdout.strip() == "open 0 = 0", f"knet-cli open C 0 ... ({run.stdout!r})")
    sim.stop()
    run = subprocess.run(cli, capture_output=True, text=True, timeout=20)
    knet.expect(run.returncode == 1 and "did not open (2048)" in run.stderr, f"no device: status 1 and why ({run.stderr!r})")

    # greeting length: 0 opens as any other, 2049 is refused
    for greeting, expected in [(0, 0), (2049, 2048)]:
        port = knet.free_port()
        sim = knet.Sim("C", port, "--greeting", greeting)
        h = host("C", f"greeting{greeting}")
        t0 = time.time()
        knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == expected,
                    f"a greeting of {greeting} bytes: open answers {expected}")
        knet.expect(time.time() - t0 < 2, "at once")
        knet.expect(knet.wait_until(lambda: state(h) == (0 if expected == 0 else 1)), "and the state follows")
        h.quit()
        sim.stop()

    # family A: its ADC tried at P + 512 first, then at P + 1, the DAC at P + 2
    port = knet.free_port()
    sim = knet.Sim("A", port, "--adc-offset", 1)
    h = host("A", "fallback")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "family A falls back to the ADC at P + 1")
    h.quit()
    sim.stop()
    # ... and when neither ADC port answers, the link goes down
    port = knet.free_port()
    lst = Listener([port, port + 2, port + 1536])
    h = host("A", "nofallback")
    t0 = time.time()
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 2048, "no ADC at P + 512 or P + 1: 2048")
    knet.expect(time.time() - t0 < 2, "without waiting for the time-out")
    knet.expect(knet.wait_until(lambda: state(h) == 1), "state 1")
    time.sleep(1.5)
    knet.expect(lst.accepts[port] == 1, f"a failed first open is not retried ({lst.accepts[port]} connections)")
    h.quit()
    lst.close()

    # ports past 65535 are refused at open
    h = host("A", "highport")
    knet.expect(h.result("open 0 127.0.0.1 65000 3000 3000") == 2048, "family A at 65000 (DAC at P + 1536): 2048")
    h.quit()

    # the first connect expiry comes at the time-out less 100 ms; 2000 and less become 10000
    port = knet.free_port()
    lst = Listener([port, port + 1, port + 2])  # greets, never answers a command
    h = host("C", "timeout")
    t0 = time.time()
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 2300 3000") == 2048, "a silent device fails the open")
    took = time.time() - t0
    # The caller's own wait of 3 s would answer another code, so a late
    # answer here is only the host being slow to report.
    knet.expect(2.0 < took < 3.5, f"after the connect time-out less 100 ms ({took:.2f} s)")
    # The failed link is let go before the next open, which would otherwise
    # meet it still ending.
    knet.expect(knet.wait_until(lambda: state(h) == 1, 10), "the failed link ends")
    t0 = time.time()
    h.cmd(f"open 0 127.0.0.1 {port} 2000 3000")  # the caller gives up after 3 s
    while time.time() - t0 < 4.5:
        time.sleep(0.1)
    st = state(h)
    knet.expect(st == 3, f"a time-out of 2000 is taken as 10000: the host still waits after 4.5 s (state {st})")
    lst.close()  # the device goes: the link is lost
    knet.expect(knet.wait_until(lambda: state(h) == 1, 3), "then the link ends")
    h.quit()


def lost_and_reconnected():
    port = knet.free_port()
    sim = knet.Sim("C", port)
    h = host("C", "lost")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "opened")
    w = subprocess.Popen([os.path.join(knet.BIN, "knet-cli"), "watch", "C", "0", "8"], stdout=subprocess.PIPE,
                         text=True)
    time.sleep(0.5)
    sim.clear()
    sim.control("drop all")
    knet.expect(knet.wait_until(lambda: sim.codes()[:2] == [0, 18], 5), "the host connects again and configures")
    knet.expect(knet.wait_until(lambda: state(h) == 0, 5), "the link is open again")
    out = w.communicate(timeout=15)[0].split("\n")
    states = [int(x.split()[1]) for x in out if x.startswith("state")]
    knet.expect(4 in states and states[-1] == 0, f"a second process saw the loss and the reconnect ({states})")
    modifies = [int(x.split()[1]) for x in out if x.startswith("modify")]
    knet.expect(len(modifies) >= 2 and modifies[-1] > modifies[0],
                f"and the record's change counter moving with each configuration ({modifies})")
    h.quit()
    sim.stop()


def lost_with_requests_waiting():
    # an opened device: the running and the queued request fail, then it reconnects
    port = knet.free_port()
    sim = knet.Sim("C", port)
    h = host("C", "waiting")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "opened")
    g = knet.Cli("C", tcp=True)
    knet.expect(g.result("open 0") == 0, "a guest opens it too")
    sim.control("mute")
    h.send("getinfo 0")
    knet.wait_until(lambda: sim.codes().count(0) >= 2)
    g.send("getinfo 0")
    time.sleep(0.3)
    sim.control("drop all")
    a, b = h.read(5), g.read(5)
    knet.expect(a is not None and a.startswith("getinfo 0 = 2048"), f"the running request fails ({a})")
    knet.expect(b is not None and b.startswith("getinfo 0 = 2048"), f"so does the one that waited ({b})")
    sim.control("unmute")
    knet.expect(knet.wait_until(lambda: state(h) == 0, 8), "and the device is open again")
    g.quit()
    h.quit()
    sim.stop()

    # the first open: a loss fails it, state 1, no second attempt
    port = knet.free_port()
    sim = knet.Sim("C", port)
    sim.control("mute")
    h = host("C", "firstloss")
    h.send(f"open 0 127.0.0.1 {port} 5000 3000")
    knet.expect(knet.wait_until(lambda: sim.codes() == [0]), "the handshake waits for the device")
    sim.control("drop all")
    out = h.read(5)
    knet.expect(out is not None and out.startswith("open 0 = 2048"), f"the open fails at once ({out})")
    knet.expect(knet.wait_until(lambda: state(h) == 1), "state 1")
    time.sleep(1.5)
    accepts = [ln for ln in sim.snapshot() if ln == "accept cmd"]
    knet.expect(len(accepts) == 1, f"and nothing is retried ({len(accepts)} connections)")
    h.quit()
    sim.stop()


def handshake_cases():
    # a non-zero reply code to the state read
    port = knet.free_port()
    sim = knet.Sim("C", port)
    sim.control("reply-code 7")
    h = host("C", "replycode")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 2048, "a refused state read: 2048")
    knet.expect(knet.wait_until(lambda: state(h) == 1), "state 1")
    h.quit()
    sim.stop()

    # a family A device of another model
    port = knet.free_port()
    sim = knet.Sim("A", port, "--model", 16)
    h = host("A", "model")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 773, "a device of model 16: 773")
    knet.expect(knet.wait_until(lambda: state(h) == 16), "the link state reads the model number")
    sim.control("model 3")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "the device number is opened again")
    h.quit()
    sim.stop()

    # family B: no calibration, the query answered "not supported"
    port = knet.free_port()
    sim = knet.Sim("B", port, "--no-reconnect")
    h = host("B", "query")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "family B opens")
    knet.expect(knet.wait_until(lambda: sim.commands()[2:3] == [(1360, 0, 0)]),
                f"the query follows the configuration write ({sim.commands()})")
    h.quit()
    sim.stop()

    # family A's device error bits are reported; the report changes nothing else
    port = knet.free_port()
    sim = knet.Sim("A", port)
    sim.control("errors 2")
    h = host("A", "errors")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "family A with error bits opens")
    knet.expect("[0/1000] DEVICE ERROR 0x2" in log_of(h), "and its error bits are reported")
    h.quit()
    sim.stop()


def firmware_image(pack, table, kind, letter):
    rows = re.findall(r'\{"([^"]*)",\s*(\d+)u?,\s*\'(.)\',\s*(\d+)u?,\s*(\d+)u?,\s*(\d+)u?,\s*(\d+)u?,\s*(0x[0-9a-fA-F]+|\d+)u?',
                      open(table).read())
    for r in rows:
        if r[0] == kind and r[2] == letter:
            size, offset = int(r[5]), int(r[6])
            with open(pack, "rb") as f:
                f.seek(offset)
                return f.read(size)
    raise AssertionError(f"no image for {kind} {letter} in {table}")


def firmware_update():
    fw_dir = os.path.join(os.environ["VARNIK_BIN"], "..", "sim", "firmware")
    image = firmware_image(os.path.join(fw_dir, "knet_firmware_pack.bin"),
                           os.path.join(fw_dir, "knet_firmware_table.cpp"), "Kyt NQJ", "a")
    out = os.path.join(LOGS, "kept.bin")
    port = knet.free_port()
    sim = knet.Sim("A", port, "--fw", "Kyt NQJ v7.a0.00ff.221110", "--image-out", out)
    h = host("A", "firmware")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 30000 3000", 40) == 2048,
                "the open that updated the firmware answers 2048")
    knet.expect(knet.wait_until(lambda: state(h) == 1), "state 1")
    knet.wait_until(lambda: 519 in sim.codes())
    cmds = sim.commands()
    chunks = (len(image) + 263) // 264
    pairs = [c[0] for c in cmds[1:1 + 2 * chunks]]
    knet.expect(cmds[0][0] == 0 and pairs == [514, 515] * chunks,
                f"{chunks} chunk writes, each read back ({[c[0] for c in cmds[:4]]}..., {len(cmds)} commands)")
    knet.expect(cmds[1 + 2 * chunks][0] == 516 and cmds[2 + 2 * chunks][0] == 519, "then 516 and 519")
    knet.expect(open(out, "rb").read() == image, "the device kept the generator's image")
    sim.clear()
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 5000 3000") == 0, "the next open finds the new firmware")
    knet.expect(knet.wait_until(lambda: 18 in sim.codes()) and 514 not in sim.codes(), "and updates nothing")
    h.quit()
    sim.stop()

    # a read-back chunk that differs aborts the update
    port = knet.free_port()
    sim = knet.Sim("A", port, "--fw", "Kyt NQJ v7.a0.00ff.221110")
    sim.control("readback-differs 3 263")
    h = host("A", "readback")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 30000 3000", 40) == 2048, "a differing read-back: 2048")
    knet.wait_until(lambda: sim.codes().count(515) >= 4)
    time.sleep(0.2)
    codes = sim.codes()
    knet.expect(codes.count(515) == 4 and 516 not in codes, f"the update stops at that chunk ({codes.count(515)})")
    knet.expect(knet.wait_until(lambda: state(h) == 1), "state 1")
    h.quit()
    sim.stop()


def silent_device_and_back():
    port = knet.free_port()
    sim = knet.Sim("C", port)
    h = host("C", "stopped")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 2500 2500") == 0, "opened")
    w = subprocess.Popen([os.path.join(knet.BIN, "knet-cli"), "watch", "C", "0", "20"], stdout=subprocess.PIPE,
                         text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(line.rstrip("\n") for line in w.stdout), daemon=True)
    reader.start()
    os.kill(sim.p.pid, signal.SIGSTOP)
    knet.expect(knet.wait_until(lambda: "[0/1002] [0] cmd timeout" in log_of(h), 10), "the poll's read times out")
    knet.expect(knet.wait_until(lambda: state(h) in (2, 4), 3), "the link is lost")
    time.sleep(1)  # the device stays silent a while
    os.kill(sim.p.pid, signal.SIGCONT)
    knet.expect(knet.wait_until(lambda: state(h) == 0, 15), "and open again once the device answers")

    # The watcher learns of the reconnect a poll after the host: stop it only
    # once it has printed it (or the wait gave up), not as soon as the host has it.
    def states():
        return [int(x.split()[1]) for x in list(lines) if x.startswith("state")]

    def saw_it():
        s = states()
        return 4 in s and s[-1] == 0
    knet.wait_until(saw_it, 15)
    w.send_signal(signal.SIGTERM)
    w.wait(timeout=10)
    reader.join(timeout=10)
    knet.expect(saw_it(), f"as a second process saw ({states()})")
    h.quit()
    sim.stop()


class Proxy:
    """Forwards the three channels to a device and records what crosses the
    command channel in each direction."""

    def __init__(self, listen, target, offsets):
        self.data = {"to_device": bytearray(), "from_device": bytearray()}
        for off in offsets:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", listen + off))
            s.listen(4)
            threading.Thread(target=self._accept, args=(s, target + off, off == 0), daemon=True).start()

    def _accept(self, s, to, record):
        while True:
            a, _ = s.accept()
            b = socket.create_connection(("127.0.0.1", to))
            threading.Thread(target=self._pump, args=(a, b, "to_device" if record else None), daemon=True).start()
            threading.Thread(target=self._pump, args=(b, a, "from_device" if record else None), daemon=True).start()

    def _pump(self, a, b, key):
        while True:
            try:
                d = a.recv(65536)
            except OSError:
                d = b""
            if not d:
                try:
                    b.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            if key:
                self.data[key] += d
            try:
                b.sendall(d)
            except OSError:
                return


def command_channel_framing():
    port = knet.free_port()
    sim = knet.Sim("E", port, "--greeting", 40)
    front = knet.free_port()
    proxy = Proxy(front, port, (0, 1, 2))
    h = host("E", "proxy")
    knet.expect(h.result(f"open 0 127.0.0.1 {front} 3000 3000") == 0, "opened through the proxy")
    knet.expect(h.result("getinfo 0") == 0, "a state read")
    knet.expect(h.result("close 0") == 0, "closed")
    down = bytes(proxy.data["from_device"])
    up = bytes(proxy.data["to_device"])
    knet.expect(int.from_bytes(down[:4], "little") == 40, "the device greets with its length")
    knet.expect((len(down) - 44) % 1024 == 0 and len(down) > 44, f"then sends only 1024-byte frames ({len(down)})")
    knet.expect(len(up) % 1024 == 0 and len(up) >= 4 * 1024, f"the host sends only 1024-byte frames ({len(up)})")
    h.quit()
    sim.stop()


CASES = [every_family_opens_reads_and_closes, link_cases, handshake_cases, lost_and_reconnected, lost_with_requests_waiting,
         firmware_update, silent_device_and_back, command_channel_framing]

if __name__ == "__main__":
    only = sys.argv[1:]
    for case in CASES:
        if only and case.__name__ not in only:
            continue
        print("--", case.__name__)
        case()
    print("all passed")
