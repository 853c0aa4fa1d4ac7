"""vemzo started with a time-series CSV file and an OLS model: in the model window Graphs >
Residual correlogram opens the checks dialog with its "Maximum lag:" spin; the lag
typed, partial autocorrelations unticked and Bartlett errors ticked with real clicks,
OK: the output window holds the rows vemzocli prints for the same correlogram of the
residuals. A screenshot of the dialog is kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput
from e2e_lib import Failure, check, cli_output, click, find, menu_item, run, screenshot, wait_for
from test_model_ols import specify_ols, start_with_csv


def acf_rows(text):
    """(lag, ACF, Q) of each row of a correlogram table without PACF."""
    return [m.groups() for m in re.finditer(
        r"^\s*(\d+)\s+(-?\d+\.\d{4})\s*\**\s+(\d+\.\d{4})", text, re.M)]


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_with_csv(vemzo, datafile)
    dlg = specify_ols(app, frame, "y", ("x1", "x2"))
    click(find(dlg, name="OK", roleName="push button"))
    win = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "frame" and "model 1" in w.name), None),
                   30, "the model window")
    view = find(win, roleName="text")
    wait_for(lambda: "coefficient" in view.text, 10, "the model's text")

    bar = find(win, roleName="menu bar")
    graphs = bar.child(name="Graphs", roleName="menu")
    click(graphs)
    click(menu_item(graphs, "Residual correlogram"))
    dlg = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "dialog" and w.name == "vemzo: correlogram"),
                                None), 20, "the correlogram dialog")
    spin = find(dlg, name="Maximum lag:", roleName="spin button")
    click(spin)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText("4")
    partial = find(dlg, name="Show partial autocorrelations", roleName="check box")
    bartlett = find(dlg, name="Use Bartlett standard errors", roleName="check box")
    check(partial.checked and not bartlett.checked,
          "the dialog starts with partial autocorrelations on and Bartlett errors off")
    click(partial)  # the spin's text is taken as it loses the focus
    click(bartlett)
    wait_for(lambda: not partial.checked and bartlett.checked, 10, "the boxes toggled")
    check(spin.text == "4", f"the spin shows {spin.text!r}")
    screenshot(os.path.join(shotdir, "e2e-checks-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))

    out = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame"
                                     and w.name == "vemzo: correlogram"), None),
                   30, "the correlogram window")
    text = wait_for(lambda: (lambda t: t if "LAG" in t else None)(find(out, roleName="text").text),
                    20, "the correlogram's text")
    check("Residual autocorrelation function" in text, text)
    check("using Bartlett standard errors for ACF" in text, text)
    check("PACF" not in text, f"partial autocorrelations shown after unticking:\n{text}")
    got = acf_rows(text)
    want = acf_rows(cli_output(cli, datafile, "ols y 0 x1 x2 --quiet\nseries u = $uhat\n"
                                              "corrgm u 4 --acf-only --bartlett", "acf.inp"))
    check(len(want) == 4, f"vemzocli printed {want}")
    check(got == want, f"window rows {got} but vemzocli {want}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
