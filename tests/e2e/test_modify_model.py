"""vemzo started with a CSV file: Model > Ordinary Least Squares of y on x1 and x2, OK; in
the model window Edit > Modify model... reopens the dialog with y as the dependent variable
and const, x1, x2 as regressors; x2 is chosen and removed with the dialog's arrow button, OK: the second
model window holds the coefficients vemzocli prints for y on const and x1. Screenshots of
the reopened dialog and of the new model are kept for a person to look at."""

import os
import sys

from e2e_lib import check, click, find, menu_item, run, screenshot, wait_for
from test_model_ols import (cli_coefficients, coefficient_rows, model_window, specify_ols,
                            start_with_csv)


def cell_names(listview):
    return [c.name for c in listview.findChildren(lambda n: n.roleName == "table cell")
            if c.name]


def second_model(app):
    win = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "frame" and "model 2" in w.name), None),
                   30, "the window of the modified model")
    view = find(win, roleName="text")
    wait_for(lambda: "coefficient" in view.text, 10, "the modified model's text")
    return view


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_with_csv(vemzo, datafile)

    dlg = specify_ols(app, frame, "y", ("x1", "x2"))
    click(find(dlg, name="OK", roleName="push button"))
    win, _ = model_window(app)

    bar = find(win, roleName="menu bar")
    edit = bar.child(name="Edit", roleName="menu")
    click(edit)
    click(menu_item(edit, "Modify model..."))
    dlg = wait_for(lambda: next(iter(w for w in app.children
                                     if w.name == "vemzo: specify model" and w.showing), None),
                   20, "the reopened model dialog")
    dep = find(dlg, name="Dependent variable", roleName="text")
    check(dep.text == "y", f"dependent variable reads {dep.text!r}")
    regs = find(dlg, name="Regressors")
    names = wait_for(lambda: cell_names(regs) if "x2" in cell_names(regs) else None, 10,
                     "the regressors read back")
    check(names == ["const", "x1", "x2"], f"regressors read back as {names}")
    screenshot(os.path.join(shotdir, "e2e-modify-model-dialog.png"))

    # x2 is clicked and removed: only its row goes (the clicked row's neighbours, which the
    # list selects as the cursor moves on, stay)
    cells = regs.findChildren(lambda n: n.roleName == "table cell")
    x2 = next(iter(c for c in cells if c.name == "x2"))
    click(x2)
    click(find(dlg, name="Remove", roleName="push button"))
    wait_for(lambda: cell_names(regs) == ["const", "x1"], 10, "x2 removed from the regressors")
    click(find(dlg, name="OK", roleName="push button"))

    view = second_model(app)
    got = coefficient_rows(view.text)
    want = cli_coefficients(cli, datafile, "ols y 0 x1")
    check(set(want) == {"const", "x1"}, f"vemzocli printed {want}")
    check(got == want, f"modified model {got} but vemzocli {want}")
    screenshot(os.path.join(shotdir, "e2e-modify-model-result.png"))
    check(proc.poll() is None, f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
