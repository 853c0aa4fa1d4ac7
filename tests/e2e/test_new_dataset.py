"""File > New data set, with real clicks: the wizard's "Time series" with T = 4, "Quarterly",
the proposed start 1960:1, and "start entering data values" on the summary; the first series
is named and four values are typed into the data sheet and applied. The main window then
lists the series, the sample label reads 1960:1 - 1960:4, and the console prints the values
typed (their sum worked out here, 1.5 + 2.25 + 3 + 4.75 = 11.5). A screenshot of the wizard's
summary page is kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, labels_of, open_item, run_with_picture,
                     screenshot, shown_window, start_main, table_cells, wait_for)


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    bar = find(frame, roleName="menu bar")
    open_item(bar, ["File", "New data set"])
    wiz = shown_window(app, "Data structure wizard", "the wizard")
    ts = find(wiz, name="Time series", roleName="radio button")
    click(ts)
    wait_for(lambda: ts.checked, 10, "Time series chosen")
    spins = wiz.findChildren(lambda n: n.roleName == "spin button")
    tspin = next(s for s in spins if s.sensitive)
    tspin.value = 4
    wait_for(lambda: int(tspin.value) == 4, 10, "T = 4")
    click(find(wiz, name="Forward", roleName="push button"))
    quarterly = find(wiz, name="Quarterly", roleName="radio button")
    click(quarterly)
    wait_for(lambda: quarterly.checked, 10, "Quarterly chosen")
    click(find(wiz, name="Forward", roleName="push button"))
    start = wait_for(lambda: next(iter(s for s in wiz.findChildren(
        lambda n: n.roleName == "spin button" and n.showing)), None), 10, "the start button")
    wait_for(lambda: start.text == "1960:1" or None, 10, f"1960:1 proposed, not {start.text!r}")
    click(find(wiz, name="Forward", roleName="push button"))
    summary = wait_for(lambda: next(iter(t for t in labels_of(wiz) if t.startswith("Quarterly,")),
                                    None), 10, "the summary")
    check(summary == "Quarterly, 1960:1 to 1960:4, T = 4", f"the summary: {summary!r}")
    enter = find(wiz, name="start entering data values", roleName="check box")
    click(enter)
    wait_for(lambda: enter.checked, 10, "start entering data values")
    screenshot(os.path.join(shotdir, "e2e-new-dataset-wizard.png"))
    click(find(wiz, name="OK", roleName="push button"))

    namer = shown_window(app, "vemzo: name variable", "the first series' name dialog")
    entry = find(namer, roleName="text")
    click(entry)
    rawinput.typeText("gdp")
    click(find(namer, name="OK", roleName="push button"))

    sheet = shown_window(app, "vemzo: edit data", "the data sheet")
    table = find(sheet, name="Data values")
    wait_for(lambda: "gdp" in [c.name for c in table.findChildren(
        lambda n: n.roleName == "table column header")] or "1960:1" in table_cells(table) or None,
        10, "the sheet's first column")
    first = wait_for(lambda: next(iter(c for c in table.findChildren(
        lambda n: n.roleName == "table cell" and n.name == "1960:1")), None), 10, "row 1960:1")
    x, y = first.position
    w, h = first.size
    rawinput.click(x + w + 40, y + h // 2)  # the gdp cell of the first row
    for v in ("1.5", "2.25", "3", "4.75"):
        rawinput.typeText(v)
        rawinput.pressKey("Return")
    click(find(sheet, name="Apply", roleName="push button"))
    lst = find(frame, roleName="tree table")
    wait_for(lambda: "gdp" in table_cells(lst) or None, 20, "gdp in the series list")

    def sample_label():
        return next(iter(t for t in labels_of(frame) if t and "1960:1" in t), None)
    label = wait_for(sample_label, 20, "the quarterly sample label")
    check(re.search(r"1960:1 - 1960:4", label) is not None, f"the sample label: {label!r}")

    open_item(bar, ["Tools", "vemzo console"])
    console = shown_window(app, "vemzo console", "the console window")
    cview = find(console, roleName="text")
    wait_for(lambda: cview.text.endswith("? "), 10, "the console's prompt")
    click(cview)
    rawinput.typeText('printf "SUM=%g N=%d\\n", sum(gdp), nobs(gdp)')
    rawinput.pressKey("Return")
    m = wait_for(lambda: re.search(r"SUM=\S+ N=\d+", cview.text), 10, "the printed sum")
    check(m.group(0) == "SUM=11.5 N=4", f"the console prints {m.group(0)!r}")
    screenshot(os.path.join(shotdir, "e2e-new-dataset-main.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run_with_picture(test, os.path.join(sys.argv[-1], "e2e-new-dataset-failed.png")))
