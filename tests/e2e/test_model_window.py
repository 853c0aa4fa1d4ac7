"""vemzo started with a CSV file: an OLS model estimated through Model > Ordinary Least
Squares; in the model window Tests > Heteroskedasticity > White's test appends its result to
the window's text, with the statistic vemzocli prints for the same test; Save > Residuals,
with the name dialog accepted, puts the new series into the main window's series list.
A screenshot of the model window is kept for a person to look at."""

import os
import re
import sys

from e2e_lib import Failure, check, cli_output, click, find, menu_item, run, screenshot, wait_for
from dogtail import rawinput
from test_model_ols import model_window, specify_ols, start_with_csv


def cli_white(cli, datafile):
    """The TR^2 statistic and p-value of White's test that vemzocli prints."""
    return white_numbers(cli_output(cli, datafile, "ols y 0 x1 x2 --quiet\nmodtest --white",
                                    "white.inp"))


def white_numbers(text):
    """The statistic and p-value of the first White's test in text (vemzocli writes the
    p-value as P(Chi-square(k) > x) = p, the model window's record as the number alone)."""
    at = text.find("White's test")
    m = re.search(r"Test statistic: [^=\n]*= ([0-9.e+-]+)\s*\n\s*with p-value = "
                  r"(?:P\(Chi-square\(\d+\) > [0-9.e+-]+\) = )?([0-9.e+-]+)",
                  text[at:]) if at >= 0 else None
    return m.groups() if m else None


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_with_csv(vemzo, datafile)

    dlg = specify_ols(app, frame, "y", ("x1", "x2"))
    click(find(dlg, name="OK", roleName="push button"))

    win, view = model_window(app)

    # Tests > Heteroskedasticity > White's test
    bar = find(win, roleName="menu bar")
    tests = bar.child(name="Tests", roleName="menu")
    click(tests)
    hsk = menu_item(tests, "Heteroskedasticity")
    click(hsk)
    click(menu_item(hsk, "White's test"))
    text = wait_for(lambda: view.text if "White's test" in view.text else None, 20,
                    "White's test appended to the model window")
    got = white_numbers(text)
    want = cli_white(cli, datafile)
    check(want is not None, "vemzocli printed no White's test")
    check(got == want, f"model window shows White's test {got}, vemzocli {want}:\n{text}")
    # the test's own window opened over the model window: close it
    others = lambda: [w for w in app.children if w.roleName == "frame"
                      and w.name not in ("vemzo", win.name)]
    wait_for(others, 10, "the window of White's test")
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: not others(), 10, "the test's window closed")

    # Save > Residuals, the proposed name accepted
    save = bar.child(name="Save", roleName="menu")
    click(save)
    click(menu_item(save, "Residuals"))
    namedlg = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"),
                                    None), 20, "the name dialog")
    entry = find(namedlg, roleName="text")
    name = entry.text
    check(name != "", "the name dialog proposes no name")
    click(find(namedlg, name="OK", roleName="push button"))
    series_list = find(frame, roleName="tree table")
    wait_for(lambda: series_list.findChild(lambda n: n.roleName == "table cell"
                                           and n.name == name, retry=False,
                                           requireResult=False), 20,
             f"the series {name} in the main window's list")
    screenshot(os.path.join(shotdir, "e2e-model-window.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
