"""vemzo started with a quarterly CSV file: the series y chosen in the series list, Variable >
Unit root tests > Augmented Dickey-Fuller test opens "vemzo: ADF test" with the lag order 12
for 100 observations; the order typed, "test down" unticked and "show regression results"
ticked with real clicks, OK: the output window holds the tau statistic vemzocli prints for
the same test. A screenshot of the dialog is kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput
from e2e_lib import (Failure, check, cli_output, click, find, find_text_view, menu_item, run,
                     screenshot, wait_for)
from test_model_ols import select_series, start_with_csv


def tau_values(text):
    """The tau statistics of an ADF printout, in order."""
    return re.findall(r"test statistic: tau_\w+\(1\) = (-?[\d.]+(?:e-?\d+)?)", text)


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_with_csv(vemzo, datafile)
    series_list = find(frame, roleName="tree table")
    select_series(series_list, "y")

    bar = find(frame, roleName="menu bar")
    variable = bar.child(name="Variable", roleName="menu")
    click(variable)
    urtests = menu_item(variable, "Unit root tests")
    click(urtests)
    click(menu_item(urtests, "Augmented Dickey-Fuller test"))
    dlg = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "dialog" and w.name == "vemzo: ADF test"),
                                None), 20, "the ADF dialog")
    spin = find(dlg, name="Lag order for ADF test:", roleName="spin button")
    check(spin.text == "12", f"the lag order starts at {spin.text!r} for 100 observations")
    testdown = find(dlg, name="test down from maximum lag order", roleName="check box")
    verbose = find(dlg, name="show regression results", roleName="check box")
    trend = find(dlg, name="with constant and trend", roleName="check box")
    check(testdown.checked and trend.checked and not verbose.checked,
          "the dialog starts with test down and the trend case on, regression results off")
    click(spin)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText("3")
    click(testdown)  # the spin's text is taken as it loses the focus
    click(verbose)
    wait_for(lambda: not testdown.checked and verbose.checked, 10, "the boxes toggled")
    check(spin.text == "3", f"the spin shows {spin.text!r}")
    screenshot(os.path.join(shotdir, "e2e-adf-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))

    out = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame"
                                     and w.name == "vemzo: ADF test"), None),
                   30, "the ADF output window")
    view = find_text_view(out)
    text = wait_for(lambda: (lambda t: t if "tau_ct" in t else None)(view.text), 20,
                    "the test's text")
    check("including 3 lags of (1-L)y" in text, text)
    check("coefficient" in text, f"no regression results:\n{text}")
    got = tau_values(text)
    want = tau_values(cli_output(cli, datafile, "adf 3 y --c --ct --verbose", "adf.inp"))
    check(len(want) == 2, f"vemzocli printed {want}")
    check(got == want, f"window tau {got} but vemzocli {want}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
