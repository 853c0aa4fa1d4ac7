"""vemzo started with a CSV file: an OLS model of y on x1 and x2 estimated; in the model
window Tests > Omit variables opens the one-list dialog, x2 is moved to the right with the
arrow button, the Wald test is chosen and OK pressed. The test's window shows the F statistic
that least squares on the file gives (computed here from the data) and that vemzocli prints
for the same test. A screenshot of the dialog is kept for a person to look at."""

import csv
import os
import re
import sys

from e2e_lib import Failure, check, cli_output, click, find, run, screenshot, wait_for
from test_model_ols import model_window, select_series, specify_ols, start_with_csv


def rss(rows, cols):
    """Residual sum of squares of y on a constant and the named columns (normal equations
    solved by Gauss-Jordan elimination with partial pivoting)."""
    xs = [[1.0] + [r[c] for c in cols] for r in rows]
    ys = [r["y"] for r in rows]
    k = len(xs[0])
    a = [[sum(x[i] * x[j] for x in xs) for j in range(k)] + [sum(x[i] * y for x, y in zip(xs, ys))]
         for i in range(k)]
    for c in range(k):
        p = max(range(c, k), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        for r in range(k):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    b = [a[i][k] / a[i][i] for i in range(k)]
    return sum((y - sum(bi * xi for bi, xi in zip(b, x))) ** 2 for x, y in zip(xs, ys))


def omit_f(datafile):
    """F for dropping x2 from y on const, x1, x2: ((RSS_r - RSS_u) / 1) / (RSS_u / (n - 3))."""
    with open(datafile) as f:
        rows = [{k: float(v) for k, v in r.items()} for r in csv.DictReader(f)]
    u, r = rss(rows, ["x1", "x2"]), rss(rows, ["x1"])
    return (r - u) / (u / (len(rows) - 3)), len(rows) - 3


def shown_f(text):
    """The F statistic and its denominator degrees of freedom in a test's text."""
    m = re.search(r"F\(1, (\d+)\) = ([0-9.]+)", text)
    return (float(m.group(2)), int(m.group(1))) if m else None


def ols_model_test(vemzo, datafile, item):
    """vemzo started with the CSV file, OLS of y on x1 and x2 estimated from the Model
    menu, and Tests > item chosen in the model window; returns the process and the
    application."""
    proc, app, frame = start_with_csv(vemzo, datafile)
    dlg = specify_ols(app, frame, "y", ("x1", "x2"))
    click(find(dlg, name="OK", roleName="push button"))
    win, _ = model_window(app)
    bar = find(win, roleName="menu bar")
    tests = bar.child(name="Tests", roleName="menu")
    click(tests)
    click(wait_for(lambda: tests.child(name=item, roleName="menu item", retry=False), 10,
                   f"Tests > {item}"))
    return proc, app


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app = ols_model_test(vemzo, datafile, "Omit variables")
    sel = wait_for(lambda: next(iter(w for w in app.children
                                     if w.name == "vemzo: model tests"), None),
                   20, "the omit dialog")
    left = find(sel, name="Available")
    # the constant is a candidate of omit
    cells = [c.name for c in left.findChildren(lambda n: n.roleName == "table cell")]
    check({"const", "x1", "x2"} <= set(cells) and "y" not in cells, f"omit offers {cells}")
    select_series(left, "x2")
    click(find(sel, name="Add", roleName="push button"))
    right = find(sel, name="Selected")
    wait_for(lambda: "x2" in [c.name for c in right.findChildren(
        lambda n: n.roleName == "table cell")], 10, "x2 on the right")
    click(find(sel, name="Wald test, based on covariance matrix", roleName="radio button"))
    screenshot(os.path.join(shotdir, "e2e-omit-dialog.png"))
    click(find(sel, name="OK", roleName="push button"))

    out = wait_for(lambda: next(iter(w for w in app.children
                                     if w.roleName == "frame"
                                     and w.name == "vemzo: Wald omit test"), None),
                   20, "the window of the Wald test")
    view = find(out, roleName="text")
    got = wait_for(lambda: shown_f(view.text), 10, "the F statistic in the test's window")
    want, df = omit_f(datafile)
    check(got[1] == df, f"the test's window has F(1, {got[1]}), the data give F(1, {df})")
    # the window prints the statistic to a few digits
    check(abs(got[0] - want) <= 5e-4 * max(1.0, abs(want)),
          f"the test's window shows F = {got[0]}, least squares on the data gives {want}")
    cli_text = cli_output(cli, datafile, "ols y 0 x1 x2 --quiet\nomit x2 --test-only", "omit.inp")
    check(shown_f(cli_text) == got, f"vemzocli shows {shown_f(cli_text)}, the window {got}")
    screenshot(os.path.join(shotdir, "e2e-omit-result.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
