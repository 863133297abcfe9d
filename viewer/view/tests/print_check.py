"""Reads the result view's report page back from the SVG file it was printed
into (twips, y downward) and checks the headings, the text lines, the date
line, the frame and the marks against the page's rules.

print_check.py SVG WIDTH_MM HEIGHT_MM DATE_LINE TEXT_LINE...
"""
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def main():
    path, width_mm, height_mm, date_line = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    lines = sys.argv[5:]
    root = ET.parse(path).getroot()
    texts = {}
    for e in root.iter(SVG + "text"):
        texts.setdefault("".join(e.itertext()), []).append(
            (float(e.get("x")), float(e.get("y")), float(e.get("textLength", "0"))))
    W = int(width_mm * 1440 / 10 / 2.54 - 566.93)
    H = int(height_mm * 1440 / 10 / 2.54 - 566.93)
    n = max(len(lines), 1)

    def one(text):
        found = texts.get(text, [])
        check(len(found) == 1, "%r printed once (found %d)" % (text, len(found)))
        return found[0] if found else (0.0, 0.0, 0.0)

    # The SVG places text by its baseline: the same ascent under every top.
    report = one("Отчет:")
    parameters = one("Параметры:")
    check(report[0] == 766, "the report heading at x 766")
    ascent = report[1] - 1233
    check(100 < ascent < 250, "the report heading's top at 1233 (ascent %g)" % ascent)
    step = parameters[1] - report[1]
    check(parameters[0] == 766, "the parameters heading at x 766")
    check(200 <= step <= 330, "the parameters heading one line of 10 points lower (%g)" % step)

    x = parameters[2] + 866
    first = one(lines[0])
    check(abs(first[0] - x) <= 1, "line 0 at the parameters heading's width + 866 (%g, %g)" % (first[0], x))
    check(abs(first[1] - report[1]) <= 2, "line 0 beside the report heading")
    printed = [l for l in lines[1:] if l][:6]
    for k, line in enumerate(printed):
        at = one(line)
        check(abs(at[0] - x) <= 1, "%r under line 0" % line)
        check(abs(at[1] - (report[1] + (k + 1) * step)) <= 2, "%r the %d-th line below, no gap" % (line, k + 1))
    for line in [l for l in lines[1:] if l][6:]:
        check(line not in texts, "%r is past the six lines and not printed" % line)

    date = one(date_line)
    check(date[0] == 766, "the date line at x 766")
    check(abs(date[1] - (H - 100 - n + ascent)) <= 3, "the date line's top at H - 100 - n (%g)" % date[1])

    rects = [(int(float(r.get("x"))), int(float(r.get("y"))), int(float(r.get("width"))),
              int(float(r.get("height")))) for r in root.iter(SVG + "rect")]
    check((566, 1133, W - 566, H - 1133) in rects, "the frame from (566, 1133) to (W, H): %s" % rects)
    marks = [p.get("d") for p in root.iter(SVG + "path")]
    check(any(re.fullmatch(r"M666 %d L566 %d" % (H - 200 - n, H - 200 - n), d or "") for d in marks),
          "the lower mark at H - 200 - n: %s" % marks)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
