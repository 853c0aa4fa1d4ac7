"""vemzo started with a CSV file of 40 rows: Sample > Restrict, based on criterion... opens
"vemzo: restrict sample", a condition is typed into its entry with real keys and OK pressed;
the sample label then reads the count of rows that meet the condition (counted here from the
file itself), and the command log records the smpl line, which vemzocli replays to the same
count. Screenshots of the dialog and of the main window are kept for a person to look at."""

import csv
import os
import re
import sys

from dogtail import rawinput

from e2e_lib import (Failure, check, cli_output, click, find, labels_of, logged_line, menu_item,
                     run, screenshot, wait_for)
from test_model_ols import start_with_csv

CONDITION = "x1 > 2 && w < 1"


def rows_meeting_condition(datafile):
    with open(datafile, newline="") as f:
        return sum(1 for r in csv.DictReader(f) if float(r["x1"]) > 2 and float(r["w"]) < 1)


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    want = rows_meeting_condition(datafile)
    check(0 < want < 40, f"the fixture has {want} rows meeting the condition")
    proc, app, frame = start_with_csv(vemzo, datafile)
    bar = find(frame, roleName="menu bar")
    sample = bar.child(name="Sample", roleName="menu")
    click(sample)
    click(menu_item(sample, "Restrict, based on criterion..."))
    dlg = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"
                                     and w.name == "vemzo: restrict sample"), None), 20,
                   "the restriction dialog")
    # yb is a 0/1 series: the dialog offers it beside the condition, which starts chosen
    by_condition = find(dlg, name="Enter boolean condition for selecting cases:",
                        roleName="radio button")
    find(dlg, name="Use dummy variable:", roleName="radio button")
    check(by_condition.checked, "the condition is the starting choice")
    entry = find(dlg, roleName="text")
    click(entry)
    rawinput.typeText(CONDITION)
    wait_for(lambda: entry.text == CONDITION, 10, "the condition typed")
    screenshot(os.path.join(shotdir, "e2e-restrict-sample-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))

    # the restriction reports how many rows it dropped
    report = wait_for(lambda: next(iter(w for w in app.children if w.roleName in
                                        ("alert", "dialog") and
                                        any("Dropped" in (t or "") for t in labels_of(w))),
                                   None), 20, "the report of the restriction")
    text = " ".join(t for t in labels_of(report) if t)
    check(f"Dropped {40 - want} observations" in text, f"the report says {text!r}")
    click(find(report, name="Close", roleName="push button"))

    label = wait_for(lambda: next(iter(t for t in labels_of(frame)
                                       if t and "current sample" in t), None), 10,
                     "the sample label of a restricted sample")
    check(re.search(rf"Full range n = 40; current sample n = {want}\b", label) is not None,
          f"the sample label: {label!r}")
    screenshot(os.path.join(shotdir, "e2e-restrict-sample-done.png"))

    line = logged_line(app, bar, "smpl")
    check(line == f"smpl {CONDITION} --restrict", f"the log records {line!r}")
    out = cli_output(cli, datafile, line + '\nprintf "VAL %d\\n", $nobs')
    check(f"VAL {want}" in out, f"vemzocli replays the line to: {out!r}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
