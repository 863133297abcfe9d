"""Host and guest between real processes: the first knet-cli that opens a
device hosts the family, later ones are its guests; hosts die, guests take
over, locks of dead guests are released and the host keeps serving a guest
after its own last close, and survives guests that leave while it writes to
them."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402


def host_and_guest():
    h = knet.Cli("C")
    knet.expect(h.result("open 3") == 0, "the first process opens and hosts")
    g = knet.Cli("C")
    knet.expect(g.result("open 3") == 0, "a guest opens a device the host has open")
    knet.expect(g.result("open 4") == 2048, "a guest cannot open a device the host has not opened")
    knet.expect(g.cmd("buffer 3") == "buffer 3 = 0 size=2882880 mapped=1", "a guest maps the host's ADC ring")
    knet.expect(g.cmd("buffer 3 dac") == "buffer 3 = 0 size=2882880 mapped=1", "and its DAC ring")
    knet.expect(g.result("buffer 5") == 2048, "a device that is not open has no ring")
    knet.expect(g.result("putinfo 3 rate=55") == 0, "a guest writes the record through the host")
    knet.expect("rate=55" in h.cmd("getinfo 3"), "the host reads what the guest wrote")
    knet.expect(h.result("close 3") == 0, "the host closes its own open")
    knet.expect(g.result("getinfo 3") == 0, "the device stays open for the guest using it")
    knet.expect(g.result("close 3") == 0, "the guest's last close")
    knet.expect(knet.wait_until(lambda: g.result("getready 3") == 1), "the device is closed once nobody holds it")
    knet.expect(knet.wait_until(lambda: g.result("open 3") == 0), "the former guest becomes host on its next open")
    knet.expect(knet.wait_until(lambda: h.result("getready 3") == 0), "the former host sees the device as a guest")
    knet.expect(h.result("open 3") == 0, "and opens it through the new host")
    h.quit()
    g.quit()


def host_killed():
    h = knet.Cli("D", {"VARNIK_KNET_STANDIN": "delay:19=5000"})
    knet.expect(h.result("open 1") == 0, "host opens")
    g = knet.Cli("D")
    knet.expect(g.result("open 1") == 0, "guest opens")
    g.send("getinfo 1")
    time.sleep(0.3)
    t0 = time.time()
    h.kill()
    out = g.read(3)
    knet.expect(out is not None and out.startswith("getinfo 1 = 2048"), f"the waiting request ends with 2048 ({out})")
    knet.expect(time.time() - t0 < 2, "at once when the host dies")
    st = g.cmd("state 1")
    knet.expect(st.startswith("state 1 = 1 ext=1"), f"the guest's device went to state 1 ({st})")
    knet.expect(g.result("getdata 1") == 2048, "its record reads answer 2048")
    # On a machine busy beside the sanitizer suite the first open can still
    # meet what the killed host's exit leaves for a moment; a later one must win.
    knet.expect(knet.wait_until(lambda: g.result("open 1") == 0, 20), "the guest's next open makes it host")
    g2 = knet.Cli("D")
    knet.expect(g2.result("open 1") == 0, "a new process is the new host's guest")
    g2.quit()
    g.quit()


def dead_lock_holder():
    h = knet.Cli("E", {"VARNIK_DEBUG": "1"}, stderr=subprocess.PIPE)
    knet.expect(h.result("open 2") == 0, "host opens")
    g1 = knet.Cli("E")
    g2 = knet.Cli("E")
    knet.expect(g1.result("open 2") == 0 and g2.result("open 2") == 0, "two guests open")
    knet.expect(g1.result("putinfo 2 moda=0x100") == 0, "the first guest takes an exclusive hold")
    knet.expect(g1.result("start 2") == 0, "and starts the acquisition")
    knet.expect(g1.result("lock 2") == 0, "and locks the commands")
    g2.send("getinfo 2")
    knet.expect(g2.read(0.7) is None, "another guest's request waits behind the lock")
    g1.kill()
    out = g2.read(3)
    knet.expect(out is not None and out.startswith("getinfo 2 = 0"), f"the queued request runs once the holder died ({out})")
    knet.expect("moda=0x0 modify=1 start=0" in out, f"the dead guest's hold is cleared and its acquisition stopped ({out})")
    knet.expect(h.result("getinfo 2") == 0, "the host's own requests run again")
    g2.quit()
    h.quit()
    err = h.p.stderr.read()
    knet.expect("[2/1002] remove start guest" in err, "the host notes the starter that went away")


def lock_holder_closes():
    # A guest that locked the commands and then closed the device cannot
    # unlock them any more; its close lets the lock go.
    h = knet.Cli("E")
    knet.expect(h.result("open 2") == 0, "host opens")
    g = knet.Cli("E")
    knet.expect(g.result("open 2") == 0, "a guest opens")
    knet.expect(g.result("lock 2") == 0, "and locks the commands")
    h.send("getinfo 2")
    knet.expect(h.read(0.5) is None, "the host's request waits behind the lock")
    knet.expect(g.result("close 2") == 0, "the guest closes the device")
    out = h.read(10)
    knet.expect(out is not None and out.startswith("getinfo 2 = 0"), f"the waiting request runs ({out})")
    knet.expect(g.result("unlock 2") == 2048, "an unlock of a closed device is refused")
    knet.expect(h.result("lock 2") == 0 and h.result("unlock 2") == 0, "the host can lock and unlock")
    g.quit()
    h.quit()


def replaced_request():
    h = knet.Cli("B")
    knet.expect(h.result("open 0") == 0, "host opens")
    g1 = knet.Cli("B")
    g2 = knet.Cli("B")
    knet.expect(g1.result("open 0") == 0 and g2.result("open 0") == 0, "two guests open")
    knet.expect(g1.result("lock 0") == 0, "the first guest locks the commands")
    knet.expect(g2.result("getinfo 0 100", 5) == 0x80202, "a request queued behind the lock times out for its caller")
    g2.send("getinfo 0")
    knet.expect(g2.read(0.5) is None, "the next request of that guest replaces it in the queue and waits")
    knet.expect(g1.result("unlock 0") == 0, "the lock is released")
    out = g2.read(3)
    knet.expect(out is not None and out.startswith("getinfo 0 = 0"), f"the replacing request runs and succeeds ({out})")
    for c in (g1, g2, h):
        c.quit()


def short_lived_guests():
    # Each short-lived guest makes the host send the record to every guest,
    # so the host keeps writing to guests that have just gone.
    h = knet.Cli("C")
    knet.expect(h.result("open 0") == 0, "host opens")
    g = knet.Cli("C")
    knet.expect(g.result("open 0") == 0, "a long-lived guest opens")
    cli = [os.path.join(knet.BIN, "knet-cli"), "-f", "C", "open", "0", ";", "getinfo", "0", ";", "close", "0"]
    for round_ in range(3):
        guests = [subprocess.Popen(cli, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(24)]
        for p in guests:
            p.wait(20)
        knet.expect(h.p.poll() is None, f"round {round_ + 1}: the host lives on (exit {h.p.poll()})")
        knet.expect(h.result("getinfo 0") == 0, f"round {round_ + 1}: the host still serves itself")
        knet.expect(g.result("getinfo 0") == 0, f"round {round_ + 1}: and the guest that stayed")
    g.quit()
    h.quit()


def many_guests_at_once():
    # Guests that start together all connect to the host at once; each must
    # become a guest and have its open of the host's device answered 0,
    # however many there are and however slowly the host's loop accepts them.
    port = knet.free_port()
    sim = knet.Sim("C", port)
    h = knet.Cli("C", tcp=True)
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "the host opens device 0 of netdev-sim")
    cli = [os.path.join(knet.BIN, "knet-cli"), "-f", "C", "open", "0", ";", "getinfo", "0", ";", "close", "0"]
    for round_ in range(5):
        guests = [subprocess.Popen(cli, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                  for _ in range(32)]
        outs = [p.communicate(timeout=60)[0] for p in guests]
        opens = [next((ln for ln in o.splitlines() if ln.startswith("open 0")), "") for o in outs]
        refused = [o for o in opens if not o.startswith("open 0 = 0")]
        knet.expect(not refused, f"round {round_ + 1}: all 32 guests opened the host's device ({refused})")
    h.quit()
    sim.stop()


host_and_guest()
many_guests_at_once()
host_killed()
dead_lock_holder()
lock_holder_closes()
replaced_request()
short_lived_guests()
print("all process cases passed")
