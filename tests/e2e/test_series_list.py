"""vemzo started with a CSV file: the choice of how to read its first column,
the import report and the question about a time-series reading come first,
then the series list shows the file's
series with their numbers; a real click selects a series, the arrow keys move
the selection, a letter with no action does nothing, and g opens the dialog
that defines a new series. A screenshot is kept for a person to look at."""

import os
import shutil
import sys
import tempfile

import pyatspi
from dogtail import rawinput

from e2e_lib import (Failure, check, click, data_file_options, find, run, screenshot,
                     start_with_file, wait_for)


def cells(table):
    return table.findChildren(lambda n: n.roleName == "table cell")


def selected_names(table):
    names = []
    for c in cells(table):
        if c.getState().contains(pyatspi.STATE_SELECTED) and c.name in ("obs", "b", "c"):
            names.append(c.name)
    return names


def alerts(app):
    return [w for w in app.children if w.roleName in ("alert", "dialog")]


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-")
    proc, app, frame = start_with_file(vemzo, folder, "three series.csv",
                                       "obs,b,c\n1,10,100\n2,20,200\n3,30,300\n4,40,400\n")
    # The first column is read as a series (the file's own choice), the
    # undated data keep no time-series reading, and the import report closes.
    options, radios = data_file_options(app)
    click(radios[1])
    click(find(options, name="OK", roleName="push button"))
    click(find(app, name="No", roleName="push button", timeout=20))
    click(find(app, name="Close", roleName="push button", timeout=20))

    table = find(frame, roleName="tree table")
    # "obs" is a series: the first column was not taken as observation labels.
    wait_for(lambda: {"const", "obs", "b", "c"} <= {c.name for c in cells(table)}, 20,
             "the series list to show the file's series")
    shown = [c.name for c in cells(table)]
    for ident in ("0", "1", "2", "3"):
        check(ident in shown, f"no series number {ident}: {shown}")

    # A real click on "b" selects it alone.
    cell_b = next(c for c in cells(table) if c.name == "b")
    click(cell_b)
    wait_for(lambda: selected_names(table) == ["b"], 10, "b selected by the click")
    rawinput.pressKey("Down")
    wait_for(lambda: selected_names(table) == ["c"], 10, "Down to move to c")
    rawinput.pressKey("Up")
    rawinput.pressKey("Up")
    wait_for(lambda: selected_names(table) == ["obs"], 10, "Up twice to move to obs")

    # A letter without an action is used up: no window, the selection stays.
    rawinput.pressKey("z")
    check(not alerts(app), "a window opened for z")
    check(selected_names(table) == ["obs"], f"selection after z: {selected_names(table)}")

    # g opens the dialog that defines a new series by formula; Cancel closes it.
    rawinput.pressKey("g")
    box = wait_for(lambda: next(iter(w for w in app.children if w.name == "vemzo: add var"),
                                None), 10, "the new-variable dialog")
    screenshot(os.path.join(shotdir, "e2e-series-list.png"))
    click(find(box, name="Cancel", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: add var" for w in app.children), 10,
             "the new-variable dialog to close")

    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run(test))
