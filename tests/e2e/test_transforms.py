"""vemzo started with a quarterly CSV file: y and x selected in the series list with real
clicks and keys, Add > Logs of selected variables makes l_y and l_x; Add > Lags of selected variables
with 2 typed into "vemzo: generate lags" makes y_1, y_2, x_1 and x_2; Add > Define new
variable with a formula typed key by key makes w; with y alone selected, Add > Percent
changes, "Calculate using logs" ticked in its dialog, makes pc_y. The command log shows the
four lines, and the console prints values of w, x_2 and pc_y that match logs, shifts and
annualised log changes of the file's numbers worked out here. Screenshots of the lags dialog,
the percent-change dialog and of the main window are kept for a person to look at."""

import csv
import math
import os
import re
import sys

import pyatspi
from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, find_text_view, menu_item, open_item, run,
                     screenshot, wait_for)
from test_model_ols import start_with_csv


def cells(table):
    return [c.name for c in table.findChildren(lambda n: n.roleName == "table cell")]


def cell(table, name):
    return wait_for(lambda: next(iter(c for c in table.findChildren(
        lambda n: n.roleName == "table cell" and n.name == name)), None), 10,
        f"the row {name} in the series list")


def selected(table):
    return {c.name for c in table.findChildren(lambda n: n.roleName == "table cell")
            if c.getState().contains(pyatspi.STATE_SELECTED) and c.name in ("y", "x", "z", "d")}


def dialog_named(app, title):
    return wait_for(lambda: next(iter(w for w in app.children if w.name == title), None), 20,
                    f"the dialog {title!r}")


def add_menu_item(frame, name):
    bar = find(frame, roleName="menu bar")
    add = bar.child(name="Add", roleName="menu")
    click(add)
    click(menu_item(add, name))


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(datafile) as f:
        rows = list(csv.DictReader(f))
    y = [float(r["y"]) for r in rows]
    x = [float(r["x"]) for r in rows]

    proc, app, frame = start_with_csv(vemzo, datafile)
    table = find(frame, roleName="tree table")
    # y and the row below it, x, as a user selects two neighbours: a click, then Shift+Down
    click(cell(table, "y"))
    rawinput.keyCombo("<Shift>Down")
    wait_for(lambda: selected(table) == {"y", "x"}, 10, "y and x selected")

    add_menu_item(frame, "Logs of selected variables")
    wait_for(lambda: {"l_y", "l_x"} <= set(cells(table)), 20, "l_y and l_x in the series list")

    # the refreshed list keeps one row selected: y and x are chosen again
    click(cell(table, "y"))
    rawinput.keyCombo("<Shift>Down")
    wait_for(lambda: selected(table) == {"y", "x"}, 10, "y and x selected again")
    add_menu_item(frame, "Lags of selected variables")
    dlg = dialog_named(app, "vemzo: generate lags")
    spin = find(dlg, roleName="spin button")
    click(spin)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText("2")
    rawinput.pressKey("Tab")
    wait_for(lambda: spin.queryValue().currentValue == 2, 10, "a lag order of 2")
    screenshot(os.path.join(shotdir, "e2e-transforms-lags-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))
    # lag series sit under their parents in the list: the log and the console show them
    wait_for(lambda: not any(w.name == "vemzo: generate lags" for w in app.children), 10,
             "the lags dialog to close")

    add_menu_item(frame, "Define new variable...")
    genr = dialog_named(app, "vemzo: add var")
    entry = find(genr, roleName="text")
    click(entry)
    rawinput.typeText("w = l_y - l_x")
    click(find(genr, name="OK", roleName="push button"))
    wait_for(lambda: "w" in cells(table), 20, "w in the series list")

    # the percent change of y alone: the quarterly dialog, its name and radios as offered
    click(cell(table, "y"))
    wait_for(lambda: selected(table) == {"y"}, 10, "y alone selected")
    add_menu_item(frame, "Percent changes...")
    pcdlg = wait_for(lambda: next(iter(w for w in app.children if w.name == "vemzo" and w.findChild(
        lambda n: n.roleName == "check box" and n.name == "Calculate using logs",
        retry=False, requireResult=False) is not None), None), 20, "the percent-change dialog")
    find(pcdlg, roleName="label", name="percent change in y")
    name_entry = find(pcdlg, roleName="text")
    check(name_entry.text == "pc_y", f"the proposed name is {name_entry.text!r}")
    annual = find(pcdlg, roleName="radio button", name="Quarterly, annualized")
    check(annual.getState().contains(pyatspi.STATE_CHECKED), "annualised is not the default")
    logs = find(pcdlg, roleName="check box", name="Calculate using logs")
    click(logs)
    wait_for(lambda: logs.getState().contains(pyatspi.STATE_CHECKED), 10, "logs ticked")
    screenshot(os.path.join(shotdir, "e2e-transforms-percent-change.png"))
    click(find(pcdlg, name="OK", roleName="push button"))
    wait_for(lambda: "pc_y" in cells(table), 20, "pc_y in the series list")
    screenshot(os.path.join(shotdir, "e2e-transforms-main.png"))

    open_item(find(frame, roleName="menu bar"), ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(f for f in app.children if f.roleName == "frame"
                                        and "command log" in f.name), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    lines = wait_for(lambda: view.text.splitlines() if "w = l_y - l_x" in view.text else None,
                     10, "the formula in the log")
    for want in ("logs y x", "lags 2 ; y x", "w = l_y - l_x", "series pc_y=400*log(y/y(-1))"):
        check(want in lines, f"no {want!r} in the log: {lines}")

    open_item(find(frame, roleName="menu bar"), ["Tools", "vemzo console"])
    console = wait_for(lambda: next(iter(f for f in app.children if f.roleName == "frame"
                                         and f.name == "vemzo console"), None), 20,
                       "the console window")
    cview = find(console, roleName="text")
    wait_for(lambda: cview.text.endswith("? "), 10, "the console's prompt")
    click(cview)
    rawinput.typeText('printf "W3=%.10f X2=%.10f P5=%.10f\\n", w[3], x_2[5], pc_y[5]')
    rawinput.pressKey("Return")
    m = wait_for(lambda: re.search(r"W3=(-?[0-9.]+) X2=(-?[0-9.]+) P5=(-?[0-9.]+)", cview.text),
                 10, "the printed values")
    w3, x2, p5 = float(m.group(1)), float(m.group(2)), float(m.group(3))
    check(abs(w3 - (math.log(y[2]) - math.log(x[2]))) < 1e-9, f"w[3] = {w3}")
    check(abs(x2 - x[2]) < 1e-9, f"x_2[5] = {x2}, x[3] = {x[2]}")
    want_p5 = 400 * math.log(y[4] / y[3])
    check(abs(p5 - want_p5) < 1e-8, f"pc_y[5] = {p5}, 400 log(y5/y4) = {want_p5}")

    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
