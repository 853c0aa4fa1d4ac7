"""vemzo started with a CSV file of 8 rows of which 4 miss a value and 2 miss every value:
Sample > Drop observations with missing values... offers the two
kinds of drop and "Make this permanent"; rows with at least one missing value are dropped for
good with real clicks, the report says 4 were dropped, the sample label shows the 4 that are
left, and the command log records the line, which vemzocli replays to the same count.
Screenshots of the dialog and of the main window are kept for a person to look at."""

import os
import re
import sys

from e2e_lib import (Failure, check, cli_output, click, find, find_text_view, menu_item,
                     open_item, run, screenshot, wait_for)
from test_model_ols import start_with_csv


def labels_of(node):
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_with_csv(vemzo, datafile)
    bar = find(frame, roleName="menu bar")
    sample = bar.child(name="Sample", roleName="menu")
    click(sample)
    click(menu_item(sample, "Drop observations with missing values..."))
    dlg = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"
                                     and w.name == "vemzo"), None), 20, "the drop dialog")
    any_missing = find(dlg, name="Drop rows with at least one missing value",
                       roleName="radio button")
    find(dlg, name="Drop rows that have no valid data", roleName="radio button")
    permanent = find(dlg, name="Make this permanent", roleName="check box")
    check(any_missing.checked, "the first choice starts chosen")
    check(not permanent.checked, "\"Make this permanent\" starts off")
    click(permanent)
    wait_for(lambda: permanent.checked, 10, "the box ticked")
    screenshot(os.path.join(shotdir, "e2e-drop-missing-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))

    report = wait_for(lambda: next(iter(w for w in app.children if w.roleName in
                                        ("alert", "dialog") and
                                        any("Dropped" in (t or "") for t in labels_of(w))),
                                   None), 20, "the report of the drop")
    text = " ".join(t for t in labels_of(report) if t)
    check("Dropped 4 observations" in text, f"the report says {text!r}")
    click(find(report, name="Close", roleName="push button"))

    def sample_label():
        return next(iter(t for t in labels_of(frame) if t and "Full range" in t), None)
    label = wait_for(sample_label, 10, "the sample label")
    check(re.search(r"Full range 1 - 4\b", label) is not None, f"the sample label: {label!r}")
    screenshot(os.path.join(shotdir, "e2e-drop-missing-done.png"))

    open_item(bar, ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(f for f in app.children if f.roleName == "frame"
                                        and f.name == "vemzo: command log"), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    log = wait_for(lambda: view.text if "smpl" in view.text else None, 10, "the smpl line")
    line = next(l for l in log.splitlines() if l.startswith("smpl"))
    check(line == "smpl --permanent --no-missing", f"the log records {line!r}")
    out = cli_output(cli, datafile, line + '\nprintf "VAL %d\\n", $nobs')
    check("VAL 4" in out, f"vemzocli replays the line to: {out!r}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
