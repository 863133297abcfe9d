"""Protocol faults from a python3 peer on the family socket: a host closes a
connection that sends an oversized, undersized or mis-sized message and keeps
serving the others; a guest closes a connection whose host sends an oversized
or undersized message or a hello of another protocol; a peer of another user
is refused."""
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

PROTOCOL_WORD = 0x4B4E0203


def path(family):
    return os.path.join(knet.RUNTIME, "knet_ipc_pipe." + family)


def read_message(s, timeout=3):
    s.settimeout(timeout)
    head = b""
    while len(head) < 4:
        part = s.recv(4 - len(head))
        if not part:
            return None
        head += part
    size = struct.unpack("<I", head)[0]
    body = b""
    while len(head) + len(body) < size:
        part = s.recv(size - len(head) - len(body))
        if not part:
            return None
        body += part
    return head + body


def closed_by_peer(s, timeout=3):
    s.settimeout(timeout)
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def message(size, mtype, direction, device, body=b""):
    return struct.pack("<IIII", size, mtype | (direction << 8), device, 0) + body


def connect_to_host(family):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path(family))
    first = []
    while True:
        m = read_message(s)
        assert m is not None, "the host closed before its hello"
        first.append(m)
        if struct.unpack("<I", m[4:8])[0] & 0xFF == 1:
            return s, first


def faults_at_the_host():
    h = knet.Cli("A")
    knet.expect(h.result("open 0") == 0, "a knet-cli hosts family A")
    s, first = connect_to_host("A")
    kinds = [struct.unpack("<I", m[4:8])[0] for m in first]
    knet.expect(kinds == [0x102, 0x103, 0x101], "a new guest gets the open device's state and record, then the hello")
    knet.expect(struct.unpack("<I", first[-1][16:20])[0] == PROTOCOL_WORD and len(first[-1]) == 20, "hello word")
    s.sendall(message(16, 19, 2, 0))
    replies = [read_message(s) for _ in range(2)]
    knet.expect([struct.unpack("<I", r[4:8])[0] for r in replies] == [0x103, 0x113], "a well-formed request is answered")
    for what, data in [("2065 bytes", struct.pack("<I", 2065) + bytes(12)),
                       ("15 bytes", struct.pack("<I", 15) + bytes(12)),
                       ("a request of the wrong size for its type", message(20, 19, 2, 0, bytes(4)))]:
        s2, _ = connect_to_host("A")
        s2.sendall(data)
        knet.expect(closed_by_peer(s2), f"the host closes a connection that sends {what}")
        s2.close()
    knet.expect(not closed_by_peer(s, 0.3), "the well-behaved connection stays")
    knet.expect(h.result("getinfo 0") == 0, "the host keeps serving")
    s.close()
    # A guest that stops reading is dropped once 10 MiB wait for it, and the
    # host goes on: every record read is sent to every guest.
    slow = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    slow.connect(path("A"))
    for _ in range(6000):
        h.send("getinfo 0")
    answers = [h.read(10) for _ in range(6000)]
    knet.expect(all(a and a.startswith("getinfo 0 = 0") for a in answers), "the host answers while a guest does not read")
    total = 0
    slow.settimeout(5)
    while True:
        d = slow.recv(1 << 20)
        if not d:
            break
        total += len(d)
    knet.expect(total < 11 * 2 ** 20, f"the guest that did not read was dropped ({total} bytes reached it)")
    slow.close()
    knet.expect(os.stat(path("A")).st_mode & 0o777 == 0o600, "the socket is the user's alone")
    shared = [f for f in os.listdir(knet.RUNTIME) if "knet" in f]
    loose = [f for f in shared if os.stat(os.path.join(knet.RUNTIME, f)).st_mode & 0o077]
    knet.expect(shared and not loose, f"every shared object of the family is private ({loose})")
    knet.expect(os.stat(knet.RUNTIME).st_mode & 0o777 == 0o700, "in a directory only the user may enter")
    return h


def faults_at_a_guest():
    # A real host holds the family's mutex and event; its socket is replaced by
    # ours, so the guest connects to this script.
    h = knet.Cli("B")
    knet.expect(h.result("open 0") == 0, "a knet-cli hosts family B")
    os.unlink(path("B"))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path("B"))
    server.listen(8)
    server.settimeout(5)
    g = knet.Cli("B")
    g.send("getready 0")
    # A host that takes the connection and says nothing is left after a while,
    # and the first call, which waits for the connection's outcome, returns.
    c, _ = server.accept()
    t0 = time.time()
    knet.expect(closed_by_peer(c, 8), "the guest leaves a host that never sends its hello")
    knet.expect(4 <= time.time() - t0 <= 7, f"after about five seconds ({time.time() - t0:.1f} s)")
    knet.expect(g.read(3) == "getready 0 = 1", "the guest's first call returns")
    c.close()
    cases = [("2097 bytes", struct.pack("<I", 2097) + bytes(12)),
             ("15 bytes", struct.pack("<I", 15) + bytes(12)),
             ("a hello of another protocol", message(20, 1, 1, 0, struct.pack("<I", PROTOCOL_WORD ^ 1))),
             ("a hello of the wrong size", message(24, 1, 1, 0, struct.pack("<II", PROTOCOL_WORD, 0)))]
    for what, data in cases:
        c, _ = server.accept()
        c.sendall(data)
        knet.expect(closed_by_peer(c), f"the guest closes a host that sends {what}")
        c.close()
    c, _ = server.accept()
    c.sendall(message(20, 1, 1, 0, struct.pack("<I", PROTOCOL_WORD)) + message(100, 3, 1, 0, bytes(84)))
    knet.expect(closed_by_peer(c), "the guest closes a host that sends a record message too short for a record")
    c.close()
    # A host that refuses every connection while its event is still set (as one
    # giving its role up does) is retried at a pace, not in a busy loop.
    # Six connections are waited for with a generous deadline (a slow build
    # retries late, never not at all); the five gaps between them show the pace.
    accepted = []
    end = time.time() + 30.0
    server.settimeout(0.2)
    while len(accepted) < 6 and time.time() < end:
        try:
            c, _ = server.accept()
        except socket.timeout:
            continue
        accepted.append(time.monotonic())
        c.close()
    knet.expect(len(accepted) == 6, f"the guest retries ({len(accepted)} connections in 30 s)")
    pace = (len(accepted) - 1) / (accepted[-1] - accepted[0])
    knet.expect(pace <= 40, f"the guest retries at a pace, not in a busy loop ({pace:.1f} a second)")
    server.settimeout(5)
    c, _ = server.accept()
    c.sendall(message(20, 1, 1, 0, struct.pack("<I", PROTOCOL_WORD)))
    knet.expect(not closed_by_peer(c, 0.5), "the guest keeps a host with the right hello")
    g.p.kill()
    g.p.wait()
    c.close()
    server.close()
    h.quit()


def other_user_refused(h):
    if os.geteuid() != 0:
        print("skipped: the other-user case needs root to change user")
        return
    root = os.environ.get("VARNIK_SANDBOX", os.path.dirname(knet.RUNTIME))
    for d in (root, knet.RUNTIME):
        os.chmod(d, 0o711)
    os.chmod(path("A"), 0o666)
    probe = ("import socket,sys\n"
             "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
             f"s.connect({path('A')!r})\n"
             "s.settimeout(3)\n"
             "data=b''\n"
             "try:\n"
             "    while True:\n"
             "        d=s.recv(65536)\n"
             "        if not d: break\n"
             "        data+=d\n"
             "except socket.timeout:\n"
             "    print('open'); sys.exit(0)\n"
             "print('closed', len(data))\n")
    out = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c", probe],
                         capture_output=True, text=True, timeout=10)
    for d in (root, knet.RUNTIME):
        os.chmod(d, 0o700)
    os.chmod(path("A"), 0o600)
    knet.expect(out.stdout.strip() == "closed 0", f"a peer of another user gets nothing and is closed ({out.stdout.strip()} {out.stderr.strip()})")
    knet.expect(h.result("getinfo 0") == 0, "the host serves on")


def stalled_guest_at_the_end_of_the_role():
    # A guest that stops reading with less than 10 MiB waiting for it is not
    # dropped, but when the host gives its role up it must not wait for that
    # guest for ever: until the role has ended no process can become host.
    h = knet.Cli("C")
    knet.expect(h.result("open 3") == 0, "a knet-cli hosts family C")
    slow = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    slow.connect(path("C"))
    for _ in range(400):
        h.send("getinfo 3")
    answers = [h.read(10) or "" for _ in range(400)]
    bad = [a for a in answers if not a.startswith("getinfo 3 = 0")]
    knet.expect(not bad, f"records read while a guest does not read ({bad[:3]})")
    knet.expect(h.result("close 3") == 0, "the host closes its last device")
    t0 = time.time()
    other = knet.Cli("C")
    knet.expect(knet.wait_until(lambda: other.result("open 3") == 0, 5), "another process becomes host")
    knet.expect(time.time() - t0 < 4, f"soon after the role ended ({time.time() - t0:.1f} s)")
    knet.expect(closed_by_peer(slow, 1), "the guest that did not read was closed")
    knet.expect(knet.wait_until(lambda: h.result("open 3") == 0), "the former host opens through the new one")
    slow.close()
    other.quit()
    h.quit()


host = faults_at_the_host()
other_user_refused(host)
host.quit()
faults_at_a_guest()
stalled_guest_at_the_end_of_the_role()
print("all protocol fault cases passed")
