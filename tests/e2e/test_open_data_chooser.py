"""A user opens a data file as from the desktop: File > Open data > User
file..., types the file's name into the chooser and presses Open; after the
questions about the CSV file the series list shows its series and the sample
label its range. A screenshot of the chooser and one of the result are kept."""

import os
import sys

from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, run, screenshot, start_main, wait_for)


def labels(node):
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    # The chooser starts in the working folder, the test's home: the user
    # types the bare name there.
    name = os.path.join(os.environ["HOME"], "wages.csv")
    with open(name, "w") as f:
        f.write("hours,wage\n38,12.5\n40,13.0\n35,11.0\n")
    proc, app, frame = start_main(vemzo)
    table = find(frame, roleName="tree table")
    check(not any(c.name == "wage" for c in table.findChildren(lambda n: n.roleName == "table cell")),
          "series shown before a file was opened")

    menubar = find(frame, roleName="menu bar")
    click(find(menubar, name="File", roleName="menu"))
    click(find(frame, name="Open data", roleName="menu"))
    click(find(frame, name="User file...", roleName="menu item"))

    chooser = find(app, name="vemzo: open file", roleName="file chooser", timeout=20)
    # The location field takes a typed name.
    rawinput.keyCombo("<Control>l")
    rawinput.typeText("wages.csv")
    screenshot(os.path.join(shotdir, "e2e-open-data-chooser.png"))
    click(find(chooser, name="Open", roleName="push button"))

    # Whatever the CSV file asks (how to read its first column, a
    # time-series reading) is answered with the first choice or No, and the
    # import report is closed, until the series list shows the file's series.
    def series_shown():
        names = {c.name for c in table.findChildren(lambda n: n.roleName == "table cell")}
        if {"const", "hours", "wage"} <= names:
            return True
        for w in app.children:
            if w.roleName not in ("dialog", "alert") or w.name == "vemzo: open file":
                continue
            for label in ("OK", "No", "Close"):
                b = w.findChild(lambda n, label=label: n.roleName == "push button" and
                                n.name == label, retry=False)
                if b is not None:
                    screenshot(os.path.join(shotdir, "e2e-open-data-question.png"))
                    click(b)
                    break
        return False

    try:
        wait_for(series_shown, 30, "the series list to show the file's series")
    except Failure:
        screenshot(os.path.join(shotdir, "e2e-open-data-failed.png"))
        raise
    wait_for(lambda: any("Full range 1 - 3" in t for t in labels(frame)), 20,
             "the sample label to show the range")
    screenshot(os.path.join(shotdir, "e2e-open-data-done.png"))

    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")
    os.remove(name)


if __name__ == "__main__":
    sys.exit(run(test))
