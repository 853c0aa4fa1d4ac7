"""vemzo started with a CSV file: an OLS model of y on x1 and x2 estimated; in the model
window Tests > Linear restrictions opens the edit dialog, the restriction
b[x1] - b[x2] = 0.5 is typed into its text and OK pressed. The result window shows the F
statistic that least squares on the file gives for that restriction (restricted and
unrestricted fits computed here from the data) and that vemzocli prints for the same block.
A screenshot of the edit dialog is kept for a person to look at."""

import csv
import os
import re
import sys

from dogtail import rawinput

from e2e_lib import Failure, check, cli_output, click, find, run, screenshot, wait_for
from test_omit_test import ols_model_test, rss

# typed as the keyboard sends it: no character that needs Shift
RESTRICTION = "b[x1] - b[x2] = 0.5"


def restriction_f(datafile):
    """F for b1 - b2 = 0.5 in y = b0 + b1 x1 + b2 x2: with b2 = b1 - 0.5 the restricted fit
    is y + 0.5 x2 on a constant and x1 + x2; F = (RSS_r - RSS_u) / (RSS_u / (n - 3)), one
    restriction."""
    with open(datafile) as f:
        rows = [{k: float(v) for k, v in r.items()} for r in csv.DictReader(f)]
    u = rss(rows, ["x1", "x2"])
    moved = [{"y": r["y"] + 0.5 * r["x2"], "d": r["x1"] + r["x2"]} for r in rows]
    r = rss(moved, ["d"])
    return (r - u) / (u / (len(rows) - 3)), len(rows) - 3


def shown_f(text):
    """The F statistic and its denominator degrees of freedom in a restriction test's text."""
    m = re.search(r"Test statistic: F\(1, (\d+)\) = (-?[0-9.e+-]+)", text)
    return (float(m.group(2)), int(m.group(1))) if m else None


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app = ols_model_test(vemzo, datafile, "Linear restrictions")
    ed = wait_for(lambda: next(iter(w for w in app.children
                                    if w.roleName == "dialog"
                                    and w.name == "vemzo: linear restrictions"), None),
                  20, "the edit dialog of the restrictions")
    # an OLS model's restrictions may be bootstrapped; the switch starts off
    boot = find(ed, name="Use bootstrap", roleName="check box")
    check(not boot.checked, "Use bootstrap starts on")
    text = find(ed, roleName="text")
    click(text)
    rawinput.typeText(RESTRICTION)
    wait_for(lambda: RESTRICTION in text.text, 10, "the restriction in the dialog's text")
    screenshot(os.path.join(shotdir, "e2e-restrict-dialog.png"))
    click(find(ed, name="OK", roleName="push button"))

    out = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "frame"
                                     and w.name == "vemzo: linear restrictions"), None),
                   20, "the window of the restriction test")
    view = find(out, roleName="text")
    got = wait_for(lambda: shown_f(view.text), 10, "the F statistic in the test's window")
    want, df = restriction_f(datafile)
    check(got[1] == df, f"the test's window has F(1, {got[1]}), the data give F(1, {df})")
    # the window prints the statistic to six significant digits
    check(abs(got[0] - want) <= 5e-6 * max(1.0, abs(want)),
          f"the test's window shows F = {got[0]}, least squares on the data gives {want}")
    cli_text = cli_output(cli, datafile,
                          f"ols y 0 x1 x2 --quiet\nrestrict\n{RESTRICTION}\nend restrict",
                          "restrict.inp")
    check(shown_f(cli_text) == got, f"vemzocli shows {shown_f(cli_text)}, the window {got}")
    screenshot(os.path.join(shotdir, "e2e-restrict-result.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
