"""A process's command lock of a shared Ethernet device does not outlive the
process's last close of it: the lock a guest (or the host) took and did not
give back before closing is released with the close, so the other processes
that still use the device get their locks and requests through, and the
closer's later unlock is answered at once (the device is closed for it).
knet-cli processes share family C through the scripted stand-in device."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402


def guest_closes_holding_the_lock():
    h = knet.Cli("C")
    knet.expect(h.result("open 1") == 0, "the host opens")
    g1, g2 = knet.Cli("C"), knet.Cli("C")
    knet.expect(g1.result("open 1") == 0 and g2.result("open 1") == 0, "two guests open")
    knet.expect(g1.result("lock 1") == 0, "the first guest locks the commands")
    knet.expect(g1.result("close 1") == 0, "and closes the device without unlocking")
    g2.send("lock 1")
    out = g2.read(5)
    knet.expect(out is not None and out.startswith("lock 1 = 0"), f"the other guest gets the lock ({out})")
    knet.expect(g1.result("unlock 1", 5) == 2048, "the closer's late unlock is answered at once")
    knet.expect(g2.result("unlock 1") == 0, "the other guest gives its lock back")
    knet.expect(h.result("getinfo 1") == 0, "the host's requests run")
    for c in (g1, g2, h):
        c.quit()


def host_closes_holding_the_lock():
    h = knet.Cli("C")
    knet.expect(h.result("open 2") == 0, "the host opens")
    g = knet.Cli("C")
    knet.expect(g.result("open 2") == 0, "a guest opens")
    knet.expect(h.result("lock 2") == 0, "the host locks the commands")
    knet.expect(h.result("close 2") == 0, "and closes its open without unlocking")
    out = g.cmd("getinfo 2 3000", 10)
    knet.expect(out.startswith("getinfo 2 = 0"), f"the guest's request runs ({out})")
    for c in (g, h):
        c.quit()


guest_closes_holding_the_lock()
host_closes_holding_the_lock()
print("all lock cases passed")
