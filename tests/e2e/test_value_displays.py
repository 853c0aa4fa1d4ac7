"""vemzo started with a CSV file: with one series chosen by a real click, Data > Display
values opens that series' values in a window titled with its name; with every series
selected (Data > Select all), the same item opens one window, "vemzo: display data", holding
each series as a column. The values shown are the file's. A screenshot is kept for a
person to look at."""

import csv
import os
import sys

from dogtail import rawinput

from e2e_lib import check, click, find, find_text_view, open_item, run, screenshot, wait_for
from test_model_ols import start_with_csv


def cells(table):
    return table.findChildren(lambda n: n.roleName == "table cell")


def window_named(app, name):
    return next(iter(w for w in app.children if w.roleName == "frame" and w.name == name), None)


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(datafile) as f:
        rows = list(csv.DictReader(f))
    proc, app, frame = start_with_csv(vemzo, datafile)
    table = find(frame, roleName="tree table")
    wait_for(lambda: "x1" in {c.name for c in cells(table)}, 20, "the series list")
    menubar = find(frame, roleName="menu bar")

    click(next(c for c in cells(table) if c.name == "x1"))
    open_item(menubar, ["Data", "Display values"])
    one = wait_for(lambda: window_named(app, "vemzo: x1"), 20, "the window of x1's values")
    text = find_text_view(one).text
    for r in rows[:5]:
        check(r["x1"] in text, f"x1 value {r['x1']} not shown:\n{text}")

    # the window goes with Ctrl+W, uncovering the main window's menus
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: window_named(app, "vemzo: x1") is None, 10, "x1's window closed")
    open_item(menubar, ["Data", "Select all"])
    open_item(menubar, ["Data", "Display values"])
    many = wait_for(lambda: window_named(app, "vemzo: display data"), 20,
                    "the window of the selected series")
    text = find_text_view(many).text
    lines = [l.split() for l in text.splitlines() if l.strip()]
    header = lines[0]
    for name in ("y", "x1", "x2", "z", "w", "yb"):
        check(name in header, f"no column {name}: {header}")
    # the first row: its observation label, then each series in the header's order
    for name in ("y", "x2"):
        got = lines[1][1 + header.index(name)]
        check(got == rows[0][name], f"first row shows {name} = {got}, the file {rows[0][name]}")
    screenshot(os.path.join(shotdir, "e2e-value-displays.png"))


if __name__ == "__main__":
    run(test)
