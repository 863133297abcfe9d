"""Files of a family in the runtime directory: the host's socket and its
sample rings go when their last user goes, whether the host exits without
closing its devices or is killed; what a killed host left is removed by the
next process of the family that starts. The rings live in shared memory
(/dev/shm): the runtime directory holds only their lock files."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402


def family_files(family):
    """The socket, ring, mutex and event files of the family."""
    names = os.listdir(knet.RUNTIME)
    return sorted(n for n in names if n == "knet_ipc_pipe." + family or "knet_" in n and f".{family}." in n)


def rings(family):
    """The family's rings in shared memory, found through their lock files."""
    files = family_files(family)
    on_disk = [n for n in files if "knet_buffer_" in n and n.endswith(".shm")]
    knet.expect(not on_disk, f"no ring is a file of the runtime directory ({on_disk})")
    return [n for n in files if "knet_buffer_" in n and n.endswith(".lock")
            and os.path.exists(os.path.join("/dev/shm", n[:-len(".lock")]))]


def normal_exit_without_close():
    h = knet.Cli("C")
    knet.expect(h.result("open 0") == 0 and h.result("open 1") == 0, "the host opens two devices")
    knet.expect(h.result("buffer 0") == 0, "and maps a ring")
    g = knet.Cli("C")
    knet.expect(g.result("open 0") == 0, "a guest opens one of them")
    knet.expect(len(rings("C")) == 4, f"two rings per device while open ({family_files('C')})")
    knet.expect("knet_ipc_pipe.C" in family_files("C"), "and the family's socket")
    h.send("quit")  # no close
    knet.expect(h.p.wait(5) == 0, "the host exits normally")
    knet.expect(knet.wait_until(lambda: g.result("getready 0") == 1), "the guest sees its device closed")
    knet.expect(rings("C") == [] and "knet_ipc_pipe.C" not in family_files("C"),
                f"the host's exit closed its rings and its socket ({family_files('C')})")
    g.quit()
    knet.expect(family_files("C") == [], f"nothing of the family is left after both exit ({family_files('C')})")


def killed_host(with_guest):
    h = knet.Cli("D")
    knet.expect(h.result("open 2") == 0, "the host opens")
    g = knet.Cli("D") if with_guest else None
    if g:
        knet.expect(g.result("open 2") == 0, "a guest opens")
    h.kill()
    if g:
        knet.expect(knet.wait_until(lambda: g.result("getready 2") == 1), "the guest loses its host")
        # The device closes first; the guest then clears what the host left.
        knet.expect(knet.wait_until(lambda: rings("D") == [] and "knet_ipc_pipe.D" not in family_files("D")),
                    f"the guest that lost its host removed the dead host's socket and rings ({family_files('D')})")
        g.quit()
    else:
        knet.expect(len(rings("D")) == 2 and "knet_ipc_pipe.D" in family_files("D"),
                    f"a killed host leaves its socket and rings ({family_files('D')})")
        cli = [os.path.join(knet.BIN, "knet-cli"), "-f", "D", "getready", "2"]
        out = subprocess.run(cli, capture_output=True, text=True, timeout=10).stdout
        knet.expect(out.strip() == "getready 2 = 1", f"the next process finds no host ({out.strip()})")
    knet.expect(family_files("D") == [], f"nothing of the family is left ({family_files('D')})")
    h2 = knet.Cli("D")
    knet.expect(h2.result("open 2") == 0, "a new host opens the device afresh")
    h2.quit()


normal_exit_without_close()
killed_host(with_guest=False)
killed_host(with_guest=True)
print("all leftover cases passed")
