#!/usr/bin/env python3
"""Saves documents with belvar-xml, has xmllint accept them, and checks with
xml.etree the order of the children of Config and of every element's
attributes, the renumbered graphs of a limited range and the comments."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TOOL = os.path.join(os.environ["VARNIK_BIN"], "belvar-xml")
failures = []

CHILDREN = ["MaxNumber", "MaxTextLengthInByte", "sizeofgrid", "number_of_strings_in_hat", "cursor_x", "step",
            "mouse_x", "mouse_y", "timer", "update", "spectr", "font_size", "fontSizeLegend", "make_upor", "number",
            "ind", "position_of_cursor", "size", "alt_coords", "showLegend", "showCursor", "flagUsingAddCursors",
            "type_struct", "GridDimensions", "GridSetup", "GridMathData", "GridColors", "GridText", "GraphSettings",
            "AxisInfo", "AdditionalWindows", "Comments", "AddCursors"]
ATTRIBUTES = {
    "GridDimensions": ["left_x", "right_x", "top_y", "bottom_y", "width_x", "height_y"],
    "GridSetup": ["type_abs", "type_y_axis", "type_x_axis", "show_scale_prop_page", "alt_coords"],
    "GridMathData": ["indexViewX_left", "indexViewX_rigth", "math_min_y", "math_width_y", "upor_delta", "upor_down",
                     "upor_up", "x_first", "x_end"],
    "GridColors": ["cursor_color", "digits_color", "fon_color", "grid_color", "legend_color"],
    "GridText": ["frm1", "caption", "text_x_axis", "font_name"],
    "Graph": ["number", "type_grf", "type_fill", "valid", "line_width", "graph_axis", "frm2", "graph_text",
              "graph_color", "type_line", "graph_type_info"],
    "Axis": ["number", "Side", "UseAxis", "Multiplicative", "Additive", "Color", "Text"],
    "Window": ["number", "Visible", "GraphIndex", "PointIndex", "WindowPointX", "WindowPointY", "TextColor",
               "FonColor", "Text"],
    "Cursor": ["number", "Visible", "ViewLine", "Shape", "PositionX", "PositionY", "IndexGraph", "Color",
               "BindGraph"],
}


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def save(path, *args):
    subprocess.run([TOOL, *args, "--xml", path], check=True)
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check(lint.returncode == 0, "xmllint accepts %s %s" % (os.path.basename(path), lint.stderr.strip()))
    return ET.parse(path).getroot()


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("VARNIK_SANDBOX")) as tmp:
        comments = []
        for k in range(1, 10):
            comments += ["--comment", "строка <%d> & \"x\"" % k if k == 8 else ""]
        root = save(os.path.join(tmp, "full.xml"), "number=6", "axis[2].UseAxis=1", "window[4].Visible=1",
                    "window[4].Text=<ValueY>", "cursor[9].Visible=1", "caption=Заголовок & <тест>",
                    "upor_delta=1e-6", *comments)
        check(root.tag == "Config" and root.attrib == {"version": "1"}, "root Config with version 1")
        check([c.tag for c in root] == CHILDREN, "children of Config in order")
        check(root.find("MaxNumber").text == "240" and root.find("MaxTextLengthInByte").text == "200",
              "MaxNumber 240, MaxTextLengthInByte 200")
        check(root.find("GridMathData").get("upor_delta") == "9.9999999999999995e-07", "upor_delta text")
        check(root.find("GridText").get("caption") == "Заголовок & <тест>", "caption escaped and read back")
        for element in root.iter():
            if element.tag in ATTRIBUTES:
                check(list(element.attrib) == ATTRIBUTES[element.tag], "attributes of %s in order" % element.tag)
        check([g.get("number") for g in root.find("GraphSettings")] == [str(i) for i in range(6)], "six graphs")
        check([a.get("number") for a in root.find("AxisInfo")] == ["0", "2"], "axes in use: 0 and 2")
        check([w.get("number") for w in root.find("AdditionalWindows")] == ["4"], "visible window 4")
        check([c.get("number") for c in root.find("AddCursors")] == ["9"], "visible cursor 9")
        notes = root.find("Comments")
        check([c.tag for c in notes] == ["Comment_%d" % k for k in (1, 2, 3, 4, 5, 6, 8)], "comments 1..6 and 8")
        check(notes.find("Comment_8").text == "строка <8> & \"x\"", "comment 8 text")

        limited = save(os.path.join(tmp, "limited.xml"), "number=6", "line_width[2]=3", "line_width[4]=5",
                       "--range", "2,5")
        check(limited.find("number").text == "3", "a limited range writes number 3")
        graphs = limited.find("GraphSettings")
        check([(g.get("number"), g.get("line_width")) for g in graphs] == [("0", "3"), ("1", "1"), ("2", "5")],
              "graphs 2..4 written as 0..2")
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
