#!/usr/bin/env python3
"""Dumps settings blocks with belvar-xml and reads them with struct at the
offsets that hosts, stored images and the control rely on: a default block,
and an edited one whose last record fields land where the layout says. Then
the edited block goes through XML and back, and the carried fields keep
their bytes."""
import os
import struct
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.environ["VARNIK_BIN"], "belvar-xml")
SIZE = 294816
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def dump(tmp, name, *args):
    path = os.path.join(tmp, name)
    subprocess.run([TOOL, *args, "--raw", path], check=True)
    return open(path, "rb").read()


def u16(text):
    return text.encode("utf-16-le") + b"\0\0"


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("VARNIK_SANDBOX")) as tmp:
        b = dump(tmp, "default.bin")
        check(len(b) == SIZE, "default block is %d bytes" % len(b))
        check(struct.unpack_from("<I", b, 0)[0] == SIZE, "sizeofgrid 294816 at 0")
        check(struct.unpack_from("<i", b, 3944)[0] == 2019, "type_struct 2019 at 3944")
        check(struct.unpack_from("<d", b, 5944)[0] == 100.0, "x_end 100.0 at 5944")
        check(struct.unpack_from("<d", b, 5936)[0] == 1.0, "x_first 1.0 at 5936")
        check(struct.unpack_from("<ii", b, 3948) == (0, 99), "visible points 0..99 at 3948")
        check(struct.unpack_from("<i", b, 80)[0] == 100, "countViewX 100 at 80")
        colors = struct.unpack_from("<240I", b, 199560)
        check(colors[47] == colors[0] == 0x0025BA, "graph_color[47] equals graph_color[0]")
        name = 102360 + 239 * 400
        check(b[name:name + 22] == u16("Сигнал 239"), "graph_text[239] is \"Сигнал 239\" at %d" % name)
        check(struct.unpack_from("<i", b, 285232)[0] == -1, "cursor 0 IndexGraph -1 at 285232")
        check(struct.unpack_from("<i", b, 285236)[0] == -1, "cursor 0 Color -1 at 285236")
        check(struct.unpack_from("<I", b, 202264 + 24)[0] == 0xD2D2D2, "window 0 FonColor 0xD2D2D2")
        check(struct.unpack_from("<iB", b, 200552 + 3 * 428) == (3, 0), "axis 3: Side 3, not in use")
        check(struct.unpack_from("<f", b, 200552 + 8)[0] == 1.0, "axis 0 Multiplicative 1.0")
        check(b[5876:5880] == b"\0\0\0\0" and b[SIZE - 4:] == b"\0\0\0\0", "padding is zero")

        edits = ["cursor[239].BindGraph=7", "cursor[239].PositionY=2.5", "window[98].Text=окно",
                 "window[98].Visible=1", "axis[3].Color=0x123456", "axis[3].UseAxis=1", "flagUsingAddCursors=1",
                 "showCursor=0", "fontSizeLegend=21", "graph_type_info[239]=3", "draw_header=1",
                 "cursor[239].Visible=1", "frm1=%s%n", "number=240"]
        e = dump(tmp, "edited.bin", *edits)
        cursor = 285208 + 239 * 40
        check(struct.unpack_from("<id", e, cursor + 12)[1] == 2.5, "cursor 239 PositionY at +16")
        check(struct.unpack_from("<i", e, cursor + 32)[0] == 7, "cursor 239 BindGraph at +32")
        window = 202264 + 98 * 828
        check(e[window] == 1 and e[window + 28:window + 38] == u16("окно"), "window 98 Visible and Text at +28")
        check(struct.unpack_from("<I", e, 200552 + 3 * 428 + 24)[0] == 0x123456, "axis 3 Color at +24")
        check(struct.unpack_from("<i", e, 294808)[0] == 1, "flagUsingAddCursors at 294808")
        check(struct.unpack_from("<ii", e, 285200) == (1, 0), "showLegend and showCursor at 285200")
        check(struct.unpack_from("<i", e, 284236)[0] == 21, "fontSizeLegend at 284236")
        check(struct.unpack_from("<i", e, 284240 + 239 * 4)[0] == 3, "graph_type_info[239] at 285196")
        check(e[5960:5970] == u16("%s%n"), "frm1 at 5960")

        # Through the XML and back: what the document carries keeps its bytes.
        xml = os.path.join(tmp, "edited.xml")
        raw = os.path.join(tmp, "edited.bin")
        subprocess.run([TOOL, "--in-raw", raw, "--xml", xml], check=True)
        back = dump(tmp, "back.bin", "--in", xml)
        for what, offset, length in (("cursor 239", cursor, 40), ("window 98", window, 828),
                                     ("axis 3 up to its widths", 200552 + 3 * 428, 16),
                                     ("flagUsingAddCursors", 294808, 4), ("frm1", 5960, 400),
                                     ("graph_type_info", 284240, 960)):
            check(back[offset:offset + length] == e[offset:offset + length], what + " survives the XML")
        check(struct.unpack_from("<i", back, 200548)[0] == 0, "draw_header is not carried")
        check(struct.unpack_from("<i", back, 285232)[0] == 0, "a hidden cursor comes back with IndexGraph 0")

        # The tool says why a document is refused.
        bad = os.path.join(tmp, "bad.xml")
        open(bad, "w").write("<Config><size>1</size></Config>")
        done = subprocess.run([TOOL, "--in", bad, "--json"], capture_output=True, text=True)
        check(done.returncode == 3 and "(-3)" in done.stderr, "a failing block ends the tool with 3: " +
              done.stderr.strip())
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
