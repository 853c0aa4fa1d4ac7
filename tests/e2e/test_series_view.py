"""vemzo started with a CSV file: a right click on a series and the popup's Display values
open its values; the window's Sort button sorts them descending and its Reformat... button
shows them with 4 decimal places, each value right-aligned in 13 characters. The values
are checked against the file's, sorted here. A screenshot is kept for a person to look
at."""

import csv
import os
import sys

from e2e_lib import check, click, find, find_text_view, run, screenshot, series_popup, wait_for
from test_model_lags import set_spin
from test_model_ols import start_with_csv


def cells(table):
    return table.findChildren(lambda n: n.roleName == "table cell")


def window_named(app, name):
    return next(iter(w for w in app.children if w.name == name), None)


def tool_button(win, name):
    return wait_for(lambda: win.findChild(
        lambda n: n.roleName == "push button" and n.name == name and n.showing,
        retry=False, requireResult=False), 10, f"the {name} button")


def value_lines(text):
    """(label, value text) of each line holding a label and a value."""
    out = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0].isdigit():
            out.append((parts[0], line[len(line) - 13:] if len(line) >= 13 else line))
    return out


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(datafile) as f:
        x1 = [float(r["x1"]) for r in csv.DictReader(f)]
    proc, app, frame = start_with_csv(vemzo, datafile)
    table = find(frame, roleName="tree table")
    wait_for(lambda: "x1" in {c.name for c in cells(table)}, 20, "the series list")

    # the popup acts on the selected series: chosen first, as a user does
    popup = series_popup(app, table, "x1")
    click(popup.child(name="Display values", roleName="menu item"))
    view = wait_for(lambda: window_named(app, "vemzo: x1"), 20, "the window of x1's values")

    click(tool_button(view, "Sort"))
    dlg = wait_for(lambda: next((d for d in app.children if d.roleName == "dialog"
                                 and d.showing), None), 10, "the sort dialog")
    click(find(dlg, name="Descending", roleName="radio button"))
    click(find(dlg, name="OK", roleName="push button"))
    text_view = find_text_view(view)
    want = sorted(x1, reverse=True)

    def shown():
        return [float(v) for _, v in value_lines(text_view.text)]
    wait_for(lambda: shown() == want, 10, f"x1 descending, want {want[:5]}...")
    # the labels travel with their values
    first = value_lines(text_view.text)[0][0]
    check(x1[int(first) - 1] == want[0], f"the largest value is labelled {first}")

    click(tool_button(view, "Reformat..."))
    fmt = wait_for(lambda: window_named(app, "vemzo: data format"), 10, "the format dialog")
    click(find(fmt, name="Show", roleName="radio button"))
    set_spin(find(fmt, name="digits", roleName="spin button"), 4)
    combo = find(fmt, name="number format", roleName="combo box")
    click(combo)
    click(wait_for(lambda: next(iter(m for w in app.children
                                     for m in w.findChildren(lambda n: n.roleName == "menu item"
                                                             and n.name == "decimal places"
                                                             and n.showing)), None),
                   10, "the decimal places choice"))
    click(find(fmt, name="OK", roleName="push button"))
    wait_for(lambda: window_named(app, "vemzo: data format") is None, 10, "the dialog closed")
    want_text = ["%13.4f" % v for v in want]
    wait_for(lambda: [v for _, v in value_lines(text_view.text)] == want_text, 10,
             "the values with 4 decimal places, sorted: " + repr(text_view.text[:300]))
    screenshot(os.path.join(shotdir, "e2e-series-view.png"))


if __name__ == "__main__":
    sys.exit(run(test))
