"""Data > Edit values on a native data file, with real clicks and keys: a series is chosen in
the main window, its cells are typed over in the data sheet and applied; while the sheet is
open the Data and Sample menus are greyed out, and Ctrl+W closes it (they come back). The
console then prints the series' sum, checked against the file's values with the two typed
in their place. A screenshot of the sheet is kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput

from e2e_lib import Failure, check, click, find, open_item, run, screenshot, start_main, wait_for


def cells(table):
    return [c for c in table.findChildren(lambda n: n.roleName == "table cell")]


def file_values(path, column):
    """The values of one column of the fixture's observations, read here."""
    with open(path) as f:
        return [float(m.group(1).split()[column])
                for m in re.finditer(r"<obs>([^<]*)</obs>", f.read())]


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    wage = file_values(datafile, 1)
    proc, app, frame = start_main(vemzo, datafile)
    lst = find(frame, roleName="tree table")
    cell = wait_for(lambda: next(iter(c for c in cells(lst) if c.name == "wage"), None), 20,
                    "wage in the series list")
    click(cell)
    bar = find(frame, roleName="menu bar")
    open_item(bar, ["Data", "Edit values"])

    sheet = wait_for(lambda: next(iter(w for w in app.children if w.name == "vemzo: edit data"
                                       and w.showing), None), 20, "the data sheet")
    table = find(sheet, name="Data values")
    heads = [h.name for h in table.findChildren(lambda n: n.roleName == "table column header")]
    check("wage" in heads and "cpi" not in heads, f"the sheet's columns: {heads}")
    for name in ("Data", "Sample"):
        menu = bar.child(name=name, roleName="menu")
        wait_for(lambda m=menu: not m.sensitive, 10, f"{name} greyed out while the sheet is open")

    first = wait_for(lambda: next(iter(c for c in cells(table) if c.name == "14.4"), None), 10,
                     "the first wage cell")
    click(first)
    rawinput.typeText("20.5")
    rawinput.pressKey("Return")
    # the cursor went down a row: typing there edits the second observation
    rawinput.typeText("7")
    rawinput.pressKey("Return")
    wait_for(lambda: [c.name for c in cells(table)][1:4:2] == ["20.5", "7"] or None, 10,
             "the typed values in the sheet")
    screenshot(os.path.join(shotdir, "e2e-data-sheet.png"))
    click(find(sheet, name="Apply", roleName="push button"))
    wait_for(lambda: not find(sheet, name="Apply", roleName="push button").sensitive, 10,
             "Apply done")

    click(first)
    rawinput.pressKey("Escape")
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: all(w.name != "vemzo: edit data" for w in app.children), 10,
             "the sheet closed")
    for name in ("Data", "Sample"):
        menu = bar.child(name=name, roleName="menu")
        wait_for(lambda m=menu: m.sensitive, 10, f"{name} back once the sheet is closed")

    open_item(bar, ["Tools", "vemzo console"])
    console = wait_for(lambda: next(iter(w for w in app.children if w.name == "vemzo console"
                                         and w.showing), None), 20, "the console window")
    cview = find(console, roleName="text")
    wait_for(lambda: cview.text.endswith("? "), 10, "the console's prompt")
    click(cview)
    rawinput.typeText('printf "SUM=%.4f\\n", sum(wage)')
    rawinput.pressKey("Return")
    m = wait_for(lambda: re.search(r"^SUM=([-0-9.]+)$", cview.text, re.M), 10, "the printed sum")
    want = sum(wage) - wage[0] - wage[1] + 20.5 + 7
    check(abs(float(m.group(1)) - want) < 1e-6, f"the console prints {m.group(0)}, not {want}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
