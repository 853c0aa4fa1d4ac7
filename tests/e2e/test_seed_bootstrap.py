"""vemzo started with a CSV file: Tools > Seed for random numbers, a seed typed
and confirmed, and the command log read back holding "set seed" with it; then
an OLS model's Analysis > Bootstrap with "Wild bootstrap" and 1000
replications, whose output window reports the interval of the slope. A
screenshot of the bootstrap dialog is kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput

from e2e_lib import Failure, check, click, find, menu_item, open_item, run, screenshot, wait_for, find_text_view
from test_model_ols import model_window, specify_ols, start_with_csv

SEED = "271828"


def dialog_titled(app, title):
    return wait_for(lambda: next(iter(w for w in app.children if w.name == title), None), 20,
                    f"the dialog {title}")


def type_into(entry, text):
    """Replaces the text of an entry (or spin button) as a user would."""
    click(entry)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(text)


def set_seed(app, frame):
    open_item(find(frame, roleName="menu bar"), ["Tools", "Seed for random numbers"])
    dlg = dialog_titled(app, "vemzo: seed for random numbers")
    spin = find(dlg, roleName="spin button")
    type_into(spin, SEED)
    click(find(dlg, name="OK", roleName="push button"))
    wait_for(lambda: dlg.dead or not dlg.showing, 10, "the seed dialog gone")


def read_log(app, frame):
    open_item(find(frame, roleName="menu bar"), ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame"
                                        and w.name == "vemzo: command log"), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    return wait_for(lambda: view.text if "# Log started" in view.text else None, 10,
                    "the log's text")


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    proc, app, frame = start_with_csv(vemzo, datafile)

    set_seed(app, frame)
    lines = read_log(app, frame).splitlines()
    check(f"set seed {SEED}" in lines, f"no 'set seed {SEED}' in the log: {lines}")

    dlg = specify_ols(app, frame, "y", ("x1", "x2"))
    click(find(dlg, name="OK", roleName="push button"))
    win, view = model_window(app)
    slope = re.search(r"^\s+x1\s+(-?[0-9.e+-]+)\s", view.text, re.M)
    check(slope is not None, f"no x1 row in the model:\n{view.text}")

    analysis = find(win, roleName="menu bar").child(name="Analysis", roleName="menu")
    click(analysis)
    click(menu_item(analysis, "Bootstrap..."))
    boot = dialog_titled(app, "vemzo: bootstrap analysis")
    click(find(boot, name="Wild bootstrap", roleName="radio button"))
    reps = find(boot, name="Number of replications:", roleName="combo box")
    type_into(find(reps, roleName="text"), "1000")
    screenshot(os.path.join(shotdir, "e2e-bootstrap-dialog.png"))
    click(find(boot, name="OK", roleName="push button"))

    out = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame"
                                     and w.name == "vemzo: bootstrap analysis"), None), 30,
                   "the bootstrap output")
    text = wait_for(lambda: find_text_view(out).text or None, 10, "the output's text")
    check("For the coefficient on x1" in text, f"output names no x1:\n{text}")
    check("1000 replications of the wild bootstrap" in text,
          f"output does not report the wild bootstrap of 1000 replications:\n{text}")
    m = re.search(r"95% confidence interval = (\S+) to (\S+)", text)
    check(m is not None, f"no interval in the output:\n{text}")
    lo, hi, b = float(m.group(1)), float(m.group(2)), float(slope.group(1))
    check(lo < b < hi, f"the interval {lo} to {hi} leaves out the estimate {b}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
