"""Owner and attached knetf-cli processes on one netdev-sim device of family
F: an attached process's calls go through the owner; the owner killed while
it holds the command lock lets the attached process's waiting lock return,
its calls answer 2048 and its next open with the address makes it owner; an
attached process killed while holding the lock leaves it free for the owner."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

BIN = os.environ["VARNIK_BIN"]


class FCli(knet.Cli):
    def __init__(self):
        self.family = "F"
        self.p = subprocess.Popen([os.path.join(BIN, "knetf-cli")], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        self.fd = self.p.stdout.fileno()
        self.pending = b""
        assert self.read(5) == "ready"


def field(line, key):
    for word in line.split():
        if word.startswith(key + "="):
            return int(word.split("=")[1], 0)
    return None


def attached_calls(port, sim):
    owner = FCli()
    knet.expect(owner.result(f"open 0 127.0.0.1 {port} call=2000") == 0, "the first process opens and owns")
    other = FCli()
    knet.expect(other.result("attach 0") == 0, "a second process attaches")
    info = other.cmd("getinfo 0")
    knet.expect(info.startswith("getinfo 0 = 0") and field(info, "model") == 17, f"its GetInfo ({info})")
    knet.expect(other.result("putinfo 0 channel=3") == 0, "its PutInfo")
    knet.expect(field(owner.cmd("getinfo 0"), "channel") == 3, "the owner reads what it wrote, as the device took it")
    knet.expect(other.result("buffersize 0 64512") == 0, "it sets the ring")
    knet.expect(other.result("start 0") == 0, "it starts the ADC")
    knet.expect(knet.wait_until(lambda: "config 1 0" in sim.snapshot()), "the device got the start")
    knet.expect(knet.wait_until(lambda: field(owner.cmd("data 0"), "pointer") > 0, 10), "the owner's ring fills")
    knet.expect(other.result("stop 0") == 0, "it stops the ADC")
    knet.expect("config 65535 65535" in sim.snapshot(), "the device got the stop")
    other.quit()
    owner.quit()


def owner_killed_holding_the_lock(port):
    owner = FCli()
    knet.expect(owner.result(f"open 0 127.0.0.1 {port} call=1000") == 0, "owner opens")
    other = FCli()
    knet.expect(other.result("attach 0") == 0, "a process attaches")
    knet.expect(owner.result("lock 0") == 0, "the owner takes the command lock")
    other.send("lock 0")
    knet.expect(other.read(0.5) is None, "the attached process waits for it")
    owner.kill()
    out = other.read(10)
    knet.expect(out == "lock 0 = 0", f"its waiting lock returns when the owner dies ({out})")
    knet.expect(other.result("getinfo 0", 5) == 2048, "its next calls answer 2048")
    knet.expect(other.result("getready 0") == 1, "the device is not open any more")
    knet.expect(other.result(f"open 0 127.0.0.1 {port}") == 0, "its next open with the address makes it owner")
    knet.expect(other.cmd("getinfo 0").startswith("getinfo 0 = 0"), "and it serves the device")
    knet.expect(other.result("unlock 0") == 0, "it lets the lock go")
    other.quit()


def attached_killed_holding_the_lock(port):
    owner = FCli()
    knet.expect(owner.result(f"open 0 127.0.0.1 {port}") == 0, "owner opens")
    other = FCli()
    knet.expect(other.result("attach 0") == 0, "a process attaches")
    knet.expect(other.result("lock 0") == 0, "it takes the command lock")
    other.kill()
    owner.send("lock 0")
    out = owner.read(10)
    knet.expect(out == "lock 0 = 0", f"the owner's next lock is free ({out})")
    knet.expect(owner.result("unlock 0") == 0, "and released")
    knet.expect(owner.cmd("getinfo 0").startswith("getinfo 0 = 0"), "the owner still serves the device")
    owner.quit()


def main():
    port = knet.free_port()
    sim = knet.Sim("F", port)
    try:
        attached_calls(port, sim)
        owner_killed_holding_the_lock(port)
        attached_killed_holding_the_lock(port)
    finally:
        sim.stop()


if __name__ == "__main__":
    main()
