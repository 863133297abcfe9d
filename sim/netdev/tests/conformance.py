"""netdev-sim against the device protocol, spoken by a client of its own: for
each family, the greeting on all three connections, then every command the
host sends and the layout of each reply (code, status, length, data), the
streamed ADC blocks, and each fault switch."""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

# family, model, calibration code (0: none), answers the auto-reconnect query,
# counter base, ADC port offset
FAMILIES = [("A", 3, 1299, False, 0, 512), ("B", 19, 19, True, 1, 1), ("C", 16, 0, False, 1, 1),
            ("D", 17, 0, False, 1, 1), ("E", 15, 19, False, 1, 1)]


def recv_exact(s, n, timeout=3):
    s.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError(f"closed after {len(data)} of {n} bytes")
        data += chunk
    return data


def connect(port, greeting=16):
    s = socket.create_connection(("127.0.0.1", port), timeout=3)
    length = struct.unpack("<I", recv_exact(s, 4))[0]
    body = recv_exact(s, length) if length else b""
    return s, length, body


def command(code, status=0, length=0, data=b""):
    return (struct.pack("<HHI", code, status, length) + data).ljust(1024, b"\0")


def ask(s, block):
    s.sendall(block)
    r = recv_exact(s, 1024)
    return struct.unpack("<HHI", r[:8]) + (r,)


def open_device(family, port, offset):
    cmd, length, _ = connect(port)
    knet.expect(length == 16, f"{family}: the command connection greets with 16 bytes")
    adc, _, _ = connect(port + offset)
    dac, _, _ = connect(port + (2 if offset == 1 else 1536))
    return cmd, adc, dac


def family_conformance(letter, model, calibration, query, base, offset):
    port = knet.free_port()
    sim = knet.Sim(letter, port)
    cmd, adc, dac = open_device(letter, port, offset)
    code, status, length, r = ask(cmd, command(0))
    knet.expect(code == 0 and status == 0, f"{letter}: command 0 answers code 0")
    knet.expect(struct.unpack_from("<I", r, 304)[0] == model, f"{letter}: its configuration names model {model}")
    knet.expect(struct.unpack_from("<I", r, 300)[0] == 1000 + ord(letter) - 65, f"{letter}: and its serial number")
    code, _, _, r = ask(cmd, command(18))
    knet.expect(code == 0 and struct.unpack_from("<HH", r, 4) == (0, 0), f"{letter}: command 18, streams idle")
    if calibration:
        code, status, length, r = ask(cmd, command(calibration, 1, 256))
        knet.expect((code, status, length) == (calibration, 0, 256), f"{letter}: the calibration read")
        code, status, _, _ = ask(cmd, command(1300, 1, 256, bytes(range(256))))
        knet.expect((code, status) == (1300, 0), f"{letter}: the calibration write")
        _, _, _, r = ask(cmd, command(calibration, 1, 256))
        knet.expect(r[8:264] == bytes(range(256)), f"{letter}: and the written calibration read back")
        code, status, _, _ = ask(cmd, command(1300, 2, 256, bytes(range(256))))
        knet.expect((code, status) == (1300, 0), f"{letter}: the calibration save")
    code, _, _, r = ask(cmd, command(1))
    knet.expect(code == 0 and struct.unpack_from("<I", r, 216)[0] == 0x5A, f"{letter}: digital inputs at 216")
    code, _, _, r = ask(cmd, command(2, data=bytes(212) + struct.pack("<I", 0x33)))
    knet.expect(struct.unpack_from("<I", r, 220)[0] == 0x33, f"{letter}: digital outputs at 220")
    code, _, _, r = ask(cmd, command(3, data=bytes(308) + struct.pack("<I", 0x0F)))
    knet.expect(struct.unpack_from("<I", r, 316)[0] == 0x0F, f"{letter}: output enable at 316")
    code, _, _, _ = ask(cmd, command(1360, 0, 0, bytes(8)))
    knet.expect(code == (1360 if query else 0), f"{letter}: the auto-reconnect query answers {1360 if query else 0}")
    for raw in (22, 1026, 1394):
        code, status, _, r = ask(cmd, command(raw, 0, 4, b"abcd"))
        knet.expect(code == raw and r[8:12] == b"abcd", f"{letter}: raw command {raw} is taken and echoed")
    # the ADC stream: a configuration write with first argument 1 starts it
    start = bytearray(command(18))
    struct.pack_into("<HH", start, 4, 1, 0)
    ask(cmd, bytes(start))
    _, _, _, r = ask(cmd, command(0))
    knet.expect(struct.unpack_from("<H", r, 4)[0] == 1, f"{letter}: its configuration tells the ADC runs")
    blocks = [recv_exact(adc, 1024) for _ in range(3)]
    numbers = [struct.unpack_from("<Q", b, 1016)[0] for b in blocks]
    knet.expect(numbers == [base, base + 1, base + 2], f"{letter}: numbered ADC blocks from {base} ({numbers})")
    stop = bytearray(command(18))
    struct.pack_into("<HH", stop, 4, 0xFFFF, 0xFFFF)
    ask(cmd, bytes(stop))
    adc.settimeout(2)
    last = None
    end = time.time() + 2
    while time.time() < end:
        b = recv_exact(adc, 1024)
        if b == bytes(1024):
            last = b
            break
    knet.expect(last == bytes(1024), f"{letter}: an all-zero block follows the stop")
    if query:
        resume = command(1360, 0, 8, struct.pack("<Q", 777))
        code, status, _, _ = ask(cmd, resume)
        knet.expect((code, status) == (1360, 0), f"{letter}: a resume at block 777 is taken")
        b = recv_exact(adc, 1024)
        knet.expect(struct.unpack_from("<Q", b, 1016)[0] == 777, f"{letter}: and the stream goes on from there")
        code, _, _, _ = ask(cmd, command(1361))
        knet.expect(code == 1361, f"{letter}: 1361 ends the stream")
    dac.sendall(bytes(1024 * 4))  # sunk
    sim.stop()
    for s in (cmd, adc, dac):
        s.close()


def firmware_conformance():
    port = knet.free_port()
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"netdev-image-{os.getpid()}.bin")
    sim = knet.Sim("A", port, "--fw", "Kyt NQJ v7.a0.00ff.221110", "--image-out", out)
    cmd, _, _ = open_device("A", port, 512)
    image = bytes((i * 13 + 5) & 0xFF for i in range(600))
    for index in range(3):
        chunk = image[index * 264:(index + 1) * 264].ljust(264, b"\0")
        code, status, _, r = ask(cmd, command(514, 0, 4, struct.pack("<HH", index, 264) + chunk))
        knet.expect((code, status, struct.unpack_from("<H", r, 8)[0]) == (514, 0, index), f"chunk {index} taken")
        code, status, _, r = ask(cmd, command(515, 0, 2, struct.pack("<H", index)))
        knet.expect(code == 515 and r[8:8 + 264] == chunk, f"chunk {index} read back")
    code, status, _, _ = ask(cmd, command(516, 0, 4, struct.pack("<HH", 0, 600)))
    knet.expect((code, status) == (516, 0), "the image completed")
    knet.expect(open(out, "rb").read() == image, "the simulator keeps the image")
    cmd.sendall(command(519, 0, 0, struct.pack("<H", 1)))
    cmd.settimeout(3)
    knet.expect(cmd.recv(1) == b"", "519 restarts the device: the connection ends")
    cmd, _, _ = open_device("A", port, 512)
    _, _, _, r = ask(cmd, command(0))
    knet.expect(r[236:267].rstrip(b"\0").endswith(b".991231"), f"the restarted device names a newer build ({r[236:267]})")
    os.unlink(out)
    sim.stop()


def fault_switches():
    port = knet.free_port()
    sim = knet.Sim("C", port)
    cmd, adc, dac = open_device("C", port, 1)
    sim.control("mute")
    cmd.sendall(command(0))
    cmd.settimeout(0.5)
    try:
        cmd.recv(1)
        knet.expect(False, "a muted device answers nothing")
    except socket.timeout:
        knet.expect(True, "a muted device answers nothing")
    sim.control("unmute")
    cmd.settimeout(3)
    sim.control("reply-code 9")
    code, _, _, _ = ask(cmd, command(0))
    knet.expect(code == 9, "reply-code sets every reply's code")
    sim.control("reply-code 0")
    sim.control("model 44")
    _, _, _, r = ask(cmd, command(0))
    knet.expect(struct.unpack_from("<I", r, 304)[0] == 44, "model changes the model number")
    sim.control("rate 5")
    _, _, _, r = ask(cmd, command(0))
    knet.expect(struct.unpack_from("<H", r, 188)[0] == 5, "rate changes the configuration")
    for which in ("adc", "dac", "cmd"):
        sock = {"cmd": cmd, "adc": adc, "dac": dac}[which]
        sim.control(f"drop {which}")
        sock.settimeout(2)
        knet.expect(sock.recv(1) == b"", f"drop {which} ends that connection")
    sim.control("greeting 2049")
    s, length, body = connect(port)
    knet.expect(length == 2049 and len(body) == 2049, "greeting sets the greeting's length")
    sim.control("greeting 0")
    s2, length, _ = connect(port)
    knet.expect(length == 0, "a greeting of 0 bytes")
    sim.control("drop all")
    s2.settimeout(2)
    knet.expect(s2.recv(1) == b"", "drop all ends every connection")
    s.close()
    sim.stop()

    port = knet.free_port()
    sim = knet.Sim("A", port)
    cmd, _, _ = open_device("A", port, 512)
    sim.control("readback-differs 0 5")
    ask(cmd, command(514, 0, 4, struct.pack("<HH", 0, 264) + bytes(264)))
    _, _, _, r = ask(cmd, command(515, 0, 2, struct.pack("<H", 0)))
    knet.expect(r[8 + 5] == 0xFF and r[8:8 + 5] == bytes(5), "readback-differs flips the byte asked")
    sim.control("errors 2")
    _, _, _, r = ask(cmd, command(0))
    knet.expect(struct.unpack_from("<I", r, 444)[0] == 2, "errors sets family A's device error word")
    sim.stop()


if __name__ == "__main__":
    for row in FAMILIES:
        print("--", row[0])
        family_conformance(*row)
    print("-- firmware")
    firmware_conformance()
    print("-- faults")
    fault_switches()
    print("all passed")
