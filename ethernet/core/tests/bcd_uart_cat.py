"""Buffered UART over Ethernet from outside: a knet-cli host opens device 3
of family C on netdev-sim, whose UART loops its output to its input; uart-cat
then pushes 100 KB of random bytes through KWriteBufUART and KReadBufUART of
type 16, index 3 (the device library reaching the device as a guest of that
host), and cmp finds the output equal to the input."""
import os
import pathlib
import subprocess
import sys
import tempfile

from varnik_testing import knet

BIN = pathlib.Path(os.environ["VARNIK_BIN"])


def main():
    port = knet.free_port()
    sim = knet.Sim("C", port)
    host = knet.Cli("C", tcp=True)
    knet.expect(host.result(f"open 3 127.0.0.1 {port} 3000 3000") == 0, "the host opens device 3")
    work = pathlib.Path(tempfile.mkdtemp())
    src, dst = work / "in.bin", work / "out.bin"
    src.write_bytes(os.urandom(100 * 1024))
    p = subprocess.run([str(BIN / "uart-cat"), "16", "3", str(src), str(dst)], capture_output=True, timeout=120)
    knet.expect(p.returncode == 0, f"uart-cat ends well: {p.returncode} {p.stderr.decode(errors='replace')!r}")
    c = subprocess.run(["cmp", str(src), str(dst)], capture_output=True)
    knet.expect(c.returncode == 0, f"the bytes came back unchanged {c.stdout.decode()}")
    codes = set(sim.codes())
    knet.expect({772, 773} <= codes, "they went through the device's UART write and read commands")
    host.quit()
    sim.stop()


if __name__ == "__main__":
    sys.exit(main())
