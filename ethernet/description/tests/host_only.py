"""libKnetA.so unpacks its firmware pack once, in a process that tries to
become host, and never in a guest. The unpacked pack is a mapping named
/memfd:knet-firmware-pack in /proc/PID/maps."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

NAME = "/memfd:knet-firmware-pack"


def pack_mappings(cli):
    with open(f"/proc/{cli.p.pid}/maps") as f:
        return sum(1 for line in f if NAME in line)


host = knet.Cli("A")
knet.expect(pack_mappings(host) == 0, "a process that has only loaded the library has no pack")
knet.expect(host.result("open 0") == 0, "the first process opens a device and becomes host")
knet.expect(pack_mappings(host) == 1, "the host has unpacked the pack")
knet.expect(host.result("open 1") == 0 and pack_mappings(host) == 1, "a second device unpacks nothing more")
guest = knet.Cli("A")
knet.expect(guest.result("open 0") == 0, "a second process opens the device as a guest")
knet.expect(guest.result("getinfo 0") == 0, "and reads its record")
knet.expect(pack_mappings(guest) == 0, "the guest never unpacks the pack")
knet.expect(host.result("close 1") == 0 and host.result("close 0") == 0, "the host closes its devices")
knet.expect(pack_mappings(host) == 1, "the pack stays for the life of the process")
guest.quit()
host.quit()

other = knet.Cli("B")
knet.expect(other.result("open 0") == 0 and pack_mappings(other) == 0, "family B has no pack to unpack")
other.quit()
