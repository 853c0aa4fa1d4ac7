"""vemzo started with a native data file: the series list, the data and
sample labels and the menus follow the dataset, a right click on a series
pops up the items that suit it, and its Display values opens the series'
values; a screenshot of the main window is kept for
a person to look at."""

import os
import sys

from e2e_lib import (Failure, check, click, find, item_names, rawinput, run, screenshot,
                     series_popup, start_main, wait_for)


def labels(frame):
    return [n.name for n in frame.findChildren(lambda n: n.roleName == "label")]


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    proc, app, frame = start_main(vemzo, datafile)
    table = find(frame, roleName="tree table")
    cells = wait_for(lambda: [c.name for c in table.findChildren(
        lambda n: n.roleName == "table cell")] if any(
        c.name == "wage" for c in table.findChildren(lambda n: n.roleName == "table cell"))
        else None, 20, "the series list to show the data")
    for name in ("const", "cpi", "wage", "average hourly wage"):
        check(name in cells, f"series list lacks {name}: {cells}")

    wait_for(lambda: " prices.vmd" in labels(frame), 10, "the data label")
    check("Annual: Full range 2000 - 2019" in labels(frame), f"labels: {labels(frame)}")

    menubar = find(frame, roleName="menu bar")
    for name in ("Data", "View", "Add", "Sample", "Variable", "Model"):
        check(menubar.child(name=name, roleName="menu").sensitive, f"{name} is greyed out")

    # An annual series: Add > Time is there, periodic dummies are not.
    add = menubar.child(name="Add", roleName="menu")
    time_menu = add.child(name="Time", roleName="menu")
    check(time_menu.sensitive, "Add > Time is greyed out")
    check(not time_menu.child(name="Periodic dummies").sensitive,
          "periodic dummies offered for annual data")

    # A right click on a series pops up the menu for that series.
    popup = series_popup(app, table, "wage")
    names = item_names(popup)
    for item in ("Display values", "Summary statistics", "Time series plot", "Correlogram",
                 "Add log", "Add difference"):
        check(item in names, f"popup lacks {item}: {names}")
    for item in ("Boxplot", "Show string table", "Panel plot..."):
        check(item not in names, f"popup of an annual series offers {item}")
    click(popup.child(name="Display values", roleName="menu item"))
    values = wait_for(lambda: next((w for w in app.children if w.roleName == "frame"
                                    and w.name == "vemzo: wage"), None), 10, "wage's values")
    values.grabFocus()
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: all(w.name != "vemzo: wage" for w in app.children), 10, "wage's values closed")

    path = screenshot(os.path.join(shotdir, "e2e-main-window-with-data.png"))
    check(os.path.getsize(path) > 0, "empty screenshot")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
