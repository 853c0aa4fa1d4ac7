"""Tools > Statistical tables with real clicks: the t page, 10 degrees of
freedom and a right-tail probability of 0.025 typed in, OK, and the critical
value read back from the output window (2.228, the 97.5% point of t(10)). A
screenshot of the calculator and its output is kept for a person to look at."""

import os
import re
import sys

import pyatspi
from dogtail import rawinput

from e2e_lib import Failure, check, click, find, open_item, run, screenshot, start_main, wait_for


def frames_titled(app, title):
    return [w for w in app.children if w.roleName == "frame" and w.name == title]


def type_into(entry, text):
    click(entry)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(text)


def output_text(app):
    """The text of the report window (titled like the calculator, but holding
    a multi-line text)."""
    for f in frames_titled(app, "vemzo: critical values"):
        view = f.findChild(lambda n: n.roleName == "text" and "Critical value" in (n.text or ""),
                           retry=False, requireResult=False)
        if view is not None:
            return view.text
    return None


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)

    open_item(find(frame, roleName="menu bar"), ["Tools", "Statistical tables"])
    calc = wait_for(lambda: next(iter(frames_titled(app, "vemzo: critical values")), None), 20,
                    "the statistical tables window")
    tab = find(calc, roleName="page tab", name=" t ")
    click(tab)
    wait_for(lambda: tab.getState().contains(pyatspi.STATE_SELECTED), 10,
             "the t page showing")
    df = wait_for(lambda: next(iter(e for e in calc.findChildren(
        lambda n: n.roleName == "text" and n.name == "df") if e.showing), None), 10,
        "the df entry of the t page")
    type_into(df, "10")
    prob = wait_for(lambda: next(iter(e for e in calc.findChildren(
        lambda n: n.roleName == "text" and n.name == "right-tail probability") if e.showing),
        None), 10, "the probability entry of the t page")
    type_into(prob, "0.025")
    click(find(calc, name="OK", roleName="push button"))

    text = wait_for(lambda: output_text(app), 20, "the critical value's window")
    screenshot(os.path.join(shotdir, "e2e-stats-tables.png"))
    check(text.startswith("t(10)"), f"the report names another distribution:\n{text}")
    check("right-tail probability = 0.025" in text, f"the probability is not reported:\n{text}")
    m = re.search(r"Critical value = (\S+)", text)
    check(m is not None, f"no critical value in:\n{text}")
    check(m.group(1).startswith("2.228"), f"critical value {m.group(1)}, not 2.228")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
