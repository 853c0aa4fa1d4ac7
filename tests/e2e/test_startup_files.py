"""vemzo started with a file named on its command line, as a user types it:
a dated CSV file asks how to read its first column, shows its import report,
and then the series list holds its series and the sample label its annual
range; a screenshot is kept for a person to look at. A script named on the
command line opens in the script editor with its text."""

import os
import shutil
import sys
import tempfile

from e2e_lib import (check, click, data_file_options, find, quit_from_menu, run, screenshot,
                     start_with_file, wait_for)


def labels(frame):
    return [n.name for n in frame.findChildren(lambda n: n.roleName == "label")]


def cell_names(table):
    return [c.name for c in table.findChildren(lambda n: n.roleName == "table cell")]


def open_csv(vemzo, folder, shotdir):
    proc, app, frame = start_with_file(vemzo, folder, "gdp prices.csv",
                                       "year,gdp,cpi\n2001,10.5,98\n2002,11,99.5\n2003,11.8,101\n"
                                       "2004,12.1,102.2\n2005,12.9,104\n")
    # How to read the first column: the dates are taken as dates (the first
    # choice, preselected), so no question about undated data follows.
    options, _ = data_file_options(app)
    click(find(options, name="OK", roleName="push button"))
    report = wait_for(lambda: app.child(name="vemzo: import CSV data", roleName="frame",
                                        retry=False), 20, "the import report")
    click(find(report, name="Close", roleName="push button"))

    table = find(frame, roleName="tree table")
    wait_for(lambda: {"const", "gdp", "cpi"} <= set(cell_names(table)), 20,
             "the series list to show gdp and cpi")
    check("year" not in cell_names(table), f"the dates became a series: {cell_names(table)}")
    wait_for(lambda: "Annual: Full range 2001 - 2005" in labels(frame), 10,
             "the sample label of the annual data")
    check(" gdp prices.csv" in labels(frame), f"data label: {labels(frame)}")
    screenshot(os.path.join(shotdir, "e2e-startup-csv.png"))
    menubar = find(frame, roleName="menu bar")
    quit_from_menu(menubar, proc)


def open_script(vemzo, folder):
    proc, app, frame = start_with_file(vemzo, folder, "wages.inp", "ols wage const educ\n")
    # The script opens in a window of its own, or as a tab of the tabbed editor.
    def editor_on_script():
        for w in app.children:
            if w.roleName != "frame":
                continue
            if "wages.inp" in w.name:
                return w
            if w.name == "vemzo: script editor" and w.findChild(
                    lambda n: n.roleName == "page tab" and "wages.inp" in n.name,
                    retry=False, requireResult=False) is not None:
                return w
        return None

    editor = wait_for(editor_on_script, 20, "the script editor on wages.inp")
    text = find(editor, roleName="text")
    wait_for(lambda: text.text.startswith("ols wage const educ"), 10, "the script's text")
    # No data came with it.
    check(" No datafile loaded " in labels(frame), f"labels: {labels(frame)}")
    quit_from_menu(find(frame, roleName="menu bar"), proc)


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-")
    try:
        open_csv(vemzo, folder, shotdir)
        open_script(vemzo, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run(test))
