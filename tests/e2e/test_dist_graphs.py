"""vemzo started without data: Tools > Distribution graphs opens the calculator on its
normal page; OK draws the N(0,1) density in a plot window. The plot window's menu item
"Add another curve..." turns the calculator into the window that adds to that plot; on
the chi-square page with df 5 typed, OK adds the chi-square(5) curve: the plot file the
window draws from again holds the normal curve, and now the chi-square one too over the
widened range. Screenshots of both plots are kept for a person to look at."""

import os
import sys

from dogtail import rawinput
from e2e_lib import (check, click, file_holding, find, open_item, run, screenshot, start_main,
                     wait_for)


def frame_named(app, name):
    return next(iter(w for w in app.children if w.roleName == "frame" and w.name == name), None)


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")
    open_item(menubar, ["Tools", "Distribution graphs"])
    calc = wait_for(lambda: frame_named(app, "vemzo: distribution graphs"), 20,
                    "the distribution graphs window")
    click(find(calc, name="OK", roleName="push button"))

    plot = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame"
                                      and w.name.startswith("vemzo: graph")), None),
                    30, "the plot window")
    path = wait_for(lambda: file_holding("# N(0,1)"), 20, "the normal plot's file")
    with open(path) as f:
        text = f.read()
    check("t,normal(t,mu1,s1) title \"N(0, 1)\" w lines" in text, text)
    screenshot(os.path.join(shotdir, "e2e-dist-graph-normal.png"))

    # the plot window's menu, from its toolbar button
    click(find(plot, name="Menu", roleName="push button"))
    item = wait_for(lambda: next(iter(m for m in app.findChildren(
        lambda n: n.roleName == "menu item" and n.name == "Add another curve...")
        if m.showing), None), 10, "the item Add another curve...")
    click(item)
    add = wait_for(lambda: frame_named(app, "vemzo: add distribution graph"), 20,
                   "the calculator turned to adding curves")
    click(find(add, name="chi-square", roleName="page tab"))
    tab = find(add, name="chi-square", roleName="page tab")
    entry = wait_for(lambda: next(iter(e for e in tab.findChildren(
        lambda n: n.roleName == "text") if e.showing), None), 10, "the df entry")
    click(entry)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText("5")
    click(find(add, name="OK", roleName="push button"))

    path = wait_for(lambda: file_holding("# chi-square(5)"), 30, "the plot file with the curve")
    with open(path) as f:
        text = f.read()
    check("# N(0,1)" in text, f"the normal curve went:\n{text}")
    check("t,chi(t,df1) title \"Chi-square(5)\" w lines" in text, text)
    check("set trange [-4.5:16.7496" in text, f"the range was not widened:\n{text}")
    screenshot(os.path.join(shotdir, "e2e-dist-graph-added.png"))
    check(proc.poll() is None, f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
