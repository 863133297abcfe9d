"""Outside readers of our metafiles, against the files metafile-sample writes
(a 266 x 192 picture in four coloured quarters, 96 pixels per inch).

  e2e_metafile.py emf2svg      emf2svg-conv turns the EMF into SVG: one image
                               of the picture's size whose pixels are the
                               picture's (its quarters where they belong).
  e2e_metafile.py libreoffice  one soffice run turns the EMF and the WMF into
                               SVG: each holds the picture at its physical size
                               (pixels at 96 per inch, in 0.01 mm) and with its
                               quarters where they belong.

The embedded PNG pictures are read with ImageMagick. Exits 77 (skipped) when
the reader or ImageMagick is not installed.
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SAMPLE = os.path.join(os.environ["VARNIK_TESTS"], "metafile-sample")
WIDTH, HEIGHT = 266, 192
# Quarter centres (x, y from the top) and their colours.
QUARTERS = [((0.25, 0.25), (255, 0, 0)), ((0.75, 0.25), (0, 255, 0)),
            ((0.25, 0.75), (0, 0, 255)), ((0.75, 0.75), (0, 0, 0))]
XLINK = "{http://www.w3.org/1999/xlink}href"
failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + (f": {detail}" if detail and not condition else ""))
    if not condition:
        failures.append(name)


def require(tool):
    path = shutil.which(tool)
    if not path:
        print(f"skipped: {tool} not installed")
        sys.exit(77)
    return path


def sample(kind, path):
    r = subprocess.run([SAMPLE, kind, path], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(f"metafile-sample {kind}: {r.stderr.strip()}")


def images(svg_path):
    """The <image> elements of an SVG file, wherever they are nested."""
    root = ET.parse(svg_path).getroot()
    return [e for e in root.iter() if e.tag.endswith("}image") or e.tag == "image"]


def pixel(png, x, y):
    r = subprocess.run(["convert", png, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                        f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                       capture_output=True, text=True, timeout=30)
    return tuple(int(v) for v in r.stdout.strip().split(","))


def check_picture(name, image, work):
    """The image's embedded PNG has the picture's size and its quarters."""
    href = image.get(XLINK) or image.get("href") or ""
    prefix = "data:image/png;base64,"
    check(f"{name}: the image is an embedded PNG", href.startswith(prefix), href[:40])
    if not href.startswith(prefix):
        return
    png = os.path.join(work, name.replace(" ", "_") + ".png")
    with open(png, "wb") as f:
        f.write(base64.b64decode(href[len(prefix):]))
    r = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, timeout=30)
    check(f"{name}: picture of {WIDTH} x {HEIGHT}", r.stdout.strip() == f"{WIDTH} {HEIGHT}", r.stdout + r.stderr)
    for (fx, fy), colour in QUARTERS:
        got = pixel(png, int(WIDTH * fx), int(HEIGHT * fy))
        close = all(abs(a - b) <= 8 for a, b in zip(got, colour))
        check(f"{name}: quarter at ({fx}, {fy}) is {colour}", close, str(got))


def emf2svg(work):
    conv = require("emf2svg-conv")
    require("convert")
    emf, svg = os.path.join(work, "sample.emf"), os.path.join(work, "sample.svg")
    sample("emf", emf)
    r = subprocess.run([conv, "-i", emf, "-o", svg], capture_output=True, text=True, timeout=30)
    check("emf2svg-conv parsed the EMF", r.returncode == 0 and os.path.exists(svg), r.stderr.strip())
    if not os.path.exists(svg):
        return
    found = images(svg)
    check("one image in the SVG", len(found) == 1, str(len(found)))
    if not found:
        return
    size = (float(found[0].get("width", "0")), float(found[0].get("height", "0")))
    check("the image has the picture's size", size == (WIDTH, HEIGHT), str(size))
    check_picture("emf2svg", found[0], work)


def libreoffice(work):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("skipped: soffice not installed")
        sys.exit(77)
    require("convert")
    files = {"emf": os.path.join(work, "sample_emf.emf"), "wmf": os.path.join(work, "sample_wmf.wmf")}
    for kind, path in files.items():
        sample(kind, path)
    out = os.path.join(work, "svg")
    profile = "file://" + os.path.join(work, "lo-profile")
    r = subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore",
                        "--convert-to", "svg", "--outdir", out] + list(files.values()),
                       capture_output=True, text=True, timeout=180)
    check("soffice ran", r.returncode == 0, r.stderr.strip())
    # 96 pixels per inch, in 0.01 mm.
    expected = (WIDTH * 2540 / 96, HEIGHT * 2540 / 96)
    for kind, path in files.items():
        svg = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".svg")
        check(f"LibreOffice opened the {kind.upper()}", os.path.exists(svg),
              str(os.listdir(out)) if os.path.isdir(out) else r.stdout + r.stderr)
        if not os.path.exists(svg):
            continue
        found = images(svg)
        check(f"one image in the SVG of the {kind.upper()}", len(found) == 1, str(len(found)))
        if not found:
            continue
        size = (float(found[0].get("width", "0")), float(found[0].get("height", "0")))
        near = all(abs(a - b) <= b * 0.01 for a, b in zip(size, expected))
        check(f"the {kind.upper()} picture is {expected[0]:.0f} x {expected[1]:.0f} (0.01 mm)", near, str(size))
        check_picture(f"LibreOffice {kind}", found[0], work)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    modes = {"emf2svg": emf2svg, "libreoffice": libreoffice}
    if mode not in modes:
        print("usage: e2e_metafile.py emf2svg|libreoffice", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as work:
        modes[mode](work)
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
