"""The command exchange between processes: knet-cli guests of one host
against netdev-sim, the exclusive hold of one guest refusing another's
requests and freed when its holder is killed, and the configuration writes
of starts and stops as a TCP proxy between host and device records them."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from varnik_testing import knet  # noqa: E402
from device_link import Proxy, host, log_of  # noqa: E402


def modify(cli, dev=0):
    return int(cli.cmd(f"getdata {dev}").split("modify=")[1].split()[0])


def hold_between_guests():
    port = knet.free_port()
    sim = knet.Sim("C", port)
    h = host("C", "hold")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "the host opens the device")
    g1 = knet.Cli("C", tcp=True)
    g2 = knet.Cli("C", tcp=True)
    knet.expect(g1.result("open 0") == 0 and g2.result("open 0") == 0, "two guests open it")
    knet.expect(g1.result("putdata 0 moda=0x100") == 0, "the first guest takes the exclusive hold")
    for line in ["start 0", "stop 0", "getinfo 0", "putinfo 0 rate=3", "dio 0 in", "dio 0 out 3", "default 0",
                 "raw 0 700", "raw 0 700 process", "putdata 0 moda=0"]:
        knet.expect(g2.result(line) == 128, f"the other guest is refused: {line}")
    knet.expect(g1.cmd("raw 0 700") == "raw 0 = 0 reply=700", "the holder's own raw command goes through")
    knet.expect(g1.cmd("raw 0 701 process") == "raw 0 = 0 reply=701", "and its process command")
    knet.expect(g1.result("start 0") == 128, "the hold refuses its owner's start too")
    before = [modify(c) for c in (h, g2)]
    g1.kill()
    knet.expect(knet.wait_until(lambda: [modify(c) for c in (h, g2)] == [b + 1 for b in before]),
                f"the holder's death frees the hold: ModifyCode {before} + 1 in every process")
    knet.expect("moda=0x" in g2.cmd("getdata 0") and g2.result("dio 0 in") == 0, "the other guest is served again")
    knet.expect(g2.cmd("dio 0 in").endswith("input=0x5a output=0x0 enable=0x0"), "with the device's input word")
    knet.expect(g2.result("lock 0") == 0, "the other guest locks the commands")
    h.send("getinfo 0")
    time.sleep(0.3)
    knet.expect(h.read(0.1) is None, "the host's request waits behind the lock")
    knet.expect(g2.result("unlock 0") == 0, "unlocked")
    out = h.read(5)
    knet.expect(out is not None and out.startswith("getinfo 0 = 0"), f"then it runs ({out})")
    knet.expect(g2.result("calib 0 save") == 0xFF01, "family C's library has no calibration exports")
    g2.quit()
    h.quit()
    sim.stop()


def starter_killed():
    port = knet.free_port()
    sim = knet.Sim("D", port)
    h = host("D", "autostop")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "the host opens the device")
    g = knet.Cli("D", tcp=True)
    knet.expect(g.result("open 0") == 0 and g.result("start 0") == 0, "a guest starts the ADC")
    knet.expect(knet.wait_until(lambda: "start=1" in h.cmd("getdata 0")), "the host sees it started")
    sim.clear()
    g.kill()
    knet.expect(knet.wait_until(lambda: "[0/1003] auto stop\n" in log_of(h)), "the host stops the stream itself")
    knet.expect(knet.wait_until(lambda: sim.configs() == [(0xFFFF, 0xFFFF), (0, 0)], 5),
                f"with the stop sequence: {sim.configs()}")
    knet.expect(knet.wait_until(lambda: "start=0" in h.cmd("getdata 0")), "and the record says stopped")
    knet.expect(h.result("getinfo 0") == 0, "the host is served after it")
    h.quit()
    sim.stop()


def start_and_stop_on_the_wire():
    port = knet.free_port()
    sim = knet.Sim("E", port)
    front = knet.free_port()
    proxy = Proxy(front, port, (0, 1, 2))
    h = host("E", "wire")
    knet.expect(h.result(f"open 0 127.0.0.1 {front} 3000 3000") == 0, "opened through the proxy")
    base = len(knet.config_writes(bytes(proxy.data["to_device"])))
    knet.expect(h.result("start 0") == 0, "ADC start")
    knet.expect(h.result("stop 0") == 0, "ADC stop")
    knet.expect(h.result("start 0 dac") == 0, "DAC start")
    knet.expect(h.result("stop 0 dac") == 0, "DAC stop")
    time.sleep(0.2)
    writes = knet.config_writes(bytes(proxy.data["to_device"]))[base:]
    knet.expect(writes == [(1, 0), (0xFFFF, 0xFFFF), (0, 0), (0, 1), (0, 0xFFFF)],
                f"the configuration writes of start, stop (and its final write), DAC start and stop: {writes}")
    h.quit()
    sim.stop()


def calibration_of_family_a():
    port = knet.free_port()
    sim = knet.Sim("A", port)
    h = host("A", "calib")
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "family A opens")
    sim.clear()
    knet.expect(h.result("calib 0 read") == 0, "reads its calibration")
    knet.expect(h.result("calib 0 write 3 0") == 0, "writes the first DAC channel's words")
    knet.expect(h.result("calib 0 write 2 99") == 0, "a channel it does not have changes nothing")
    knet.expect(h.result("calib 0 save") == 0, "saves it")
    knet.expect(knet.wait_until(lambda: sim.commands() == [(1299, 1, 272), (1300, 1, 272), (1300, 1, 272),
                                                           (1300, 2, 272)]),
                f"commands 1299, then 1300 with status 1 (write) and 2 (save): {sim.commands()}")
    h.quit()
    sim.stop()


CASES = [hold_between_guests, starter_killed, start_and_stop_on_the_wire, calibration_of_family_a]

if __name__ == "__main__":
    only = sys.argv[1:]
    for case in CASES:
        if only and case.__name__ not in only:
            continue
        print("--", case.__name__)
        case()
    print("all passed")
