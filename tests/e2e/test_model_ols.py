"""vemzo started with a CSV file: Model > Ordinary Least Squares, the dependent
variable and two regressors chosen with the dialog's arrow buttons, OK: the
model window's text holds the coefficients vemzocli prints for the same line.
Screenshots of the dialog and of the result are kept for a person to look at."""

import os
import re
import sys

from e2e_lib import (Failure, check, cli_output, click, find, run, screenshot, start_main,
                     wait_for)


def cli_coefficients(cli, datafile, line):
    """The coefficient column vemzocli prints for line, by regressor name."""
    return coefficient_rows(cli_output(cli, datafile, line, "ols.inp"))


def coefficient_rows(text):
    rows = {}
    for m in re.finditer(r"^\s+(const|x1|x2)\s+(-?[0-9.e+-]+)\s", text, re.M):
        rows[m.group(1)] = m.group(2)
    return rows


def maybe_click(app, name, timeout=8):
    try:
        click(find(app, name=name, roleName="push button", timeout=timeout))
    except Failure:
        pass


def select_series(listview, name):
    cell = wait_for(lambda: next(iter(c for c in listview.findChildren(
        lambda n: n.roleName == "table cell" and n.name == name)), None), 10,
        f"the row {name} in the series list")
    click(cell)


def start_with_csv(vemzo, datafile):
    """vemzo started with a CSV file, its import questions given their
    defaults and its report closed; returns the process, the application and
    the main window."""
    proc, app, frame = start_main(vemzo, datafile)
    # the CSV import asks how to read the file and reports what it read
    maybe_click(app, "OK", 20)
    maybe_click(app, "No")
    maybe_click(app, "Close")
    return proc, app, frame


def specify_ols(app, frame, dep, regressors):
    """Model > Ordinary Least Squares, the dependent series and the
    regressors chosen with real clicks; returns the dialog before its OK."""
    menubar = find(frame, roleName="menu bar")
    model_menu = menubar.child(name="Model", roleName="menu")
    click(model_menu)
    item = wait_for(lambda: model_menu.findChild(
        lambda n: n.roleName == "menu item" and n.name == "Ordinary Least Squares..."
        or n.roleName == "menu item" and n.name == "Ordinary Least Squares",
        retry=False, requireResult=False), 10, "Model > Ordinary Least Squares")
    click(item)
    dlg = wait_for(lambda: next(iter(w for w in app.children
                                     if w.name == "vemzo: specify model"), None),
                   20, "the model dialog")
    left = find(dlg, name="Available series")
    select_series(left, dep)
    click(find(dlg, name="Choose", roleName="push button"))
    for x in regressors:
        select_series(left, x)
        click(find(dlg, name="Add", roleName="push button"))
    return dlg


def model_window(app):
    """The window of the first model once it shows the model's text: the
    window and its text view."""
    win = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "frame" and "model 1" in w.name), None),
                   30, "the model window")
    view = find(win, roleName="text")
    wait_for(lambda: "coefficient" in view.text, 10, "the model's text")
    return win, view


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_with_csv(vemzo, datafile)

    dlg = specify_ols(app, frame, "y", ("x1", "x2"))
    screenshot(os.path.join(shotdir, "e2e-model-ols-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))

    _, view = model_window(app)
    text = view.text
    screenshot(os.path.join(shotdir, "e2e-model-ols-result.png"))
    got = coefficient_rows(text)
    want = cli_coefficients(cli, datafile, "ols y 0 x1 x2")
    check(len(want) == 3, f"vemzocli printed no coefficients: {want}")
    check(got == want, f"model window {got} but vemzocli {want}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
