"""vemzo started with an annual time series: Model > Ordinary Least Squares,
y on x1, lags 0 to 2 of x1 and the dependent variable's first lag chosen in
the lags dialog, OK: the model window's text shows the lagged regressors with
the coefficients vemzocli prints for the same line. Screenshots of the lags
dialog and of the result are kept for a person to look at."""

import os
import re
import sys

from e2e_lib import (Failure, check, cli_output, click, find, run, screenshot, start_main,
                     wait_for)
from test_model_ols import model_window, specify_ols

LINE = "ols y 0 x1(0 to -2) y(-1)"
TERMS = ("const", "x1", "x1_1", "x1_2", "y_1")


def coefficient_rows(text):
    rows = {}
    names = "|".join(re.escape(t) for t in TERMS)
    for m in re.finditer(rf"^\s+({names})\s+(-?[0-9.e+-]+)\s", text, re.M):
        rows[m.group(1)] = m.group(2)
    return rows


def set_spin(node, value):
    """Types a value into a spin button as a user would: select all, type, Tab."""
    from dogtail import rawinput
    click(node)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(str(value))
    rawinput.pressKey("Tab")


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_main(vemzo, datafile)

    dlg = specify_ols(app, frame, "y", ("x1",))
    lags_button = find(dlg, name="lags...", roleName="push button")
    wait_for(lambda: lags_button.sensitive, 10, "the lags button to become usable")
    click(lags_button)
    lagdlg = wait_for(lambda: next(iter(w for w in app.children if w.name == "lag order"), None),
                      20, "the lags dialog")
    maxspin = find(lagdlg, name="x1: maximum lag", roleName="spin button")
    set_spin(maxspin, 2)
    wait_for(lambda: maxspin.queryValue().currentValue == 2, 10, "x1's maximum lag of 2")
    click(find(lagdlg, name="Lags of dependent variable", roleName="check box"))
    ymin = find(lagdlg, name="y: minimum lag", roleName="spin button")
    wait_for(lambda: ymin.sensitive, 10, "the dependent variable's lags to become usable")
    screenshot(os.path.join(shotdir, "e2e-model-lags-dialog.png"))
    click(find(lagdlg, name="OK", roleName="push button"))
    wait_for(lambda: not any(w.name == "lag order" for w in app.children), 10,
             "the lags dialog to close")

    # The regressor list now shows the lag rows.
    wait_for(lambda: dlg.findChild(lambda n: n.roleName == "table cell" and n.name == "x1(-2)",
                                     retry=False, requireResult=False), 10, "the row x1(-2)")
    click(find(dlg, name="OK", roleName="push button"))

    _, view = model_window(app)
    text = view.text
    screenshot(os.path.join(shotdir, "e2e-model-lags-result.png"))
    got = coefficient_rows(text)
    check(set(got) == set(TERMS), f"the model window shows {sorted(got)}, not {TERMS}:\n{text}")
    want = coefficient_rows(cli_output(cli, datafile, LINE, "lags.inp"))
    check(len(want) == len(TERMS), f"vemzocli printed {want}")
    check(got == want, f"model window {got} but vemzocli {want}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
