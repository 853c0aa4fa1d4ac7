"""vemzo started with a quarterly CSV file: a VAR of y1 and y2 specified in Model >
Multivariate time series > Vector Autoregression, OK; in the VAR window Graphs > Response of
y1 > to y2 draws the impulse response in a plot window, and Analysis > Forecasts > y2 (after
adding observations) opens the forecast table. Screenshots of the VAR window and of the
impulse-response plot are kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput
from e2e_lib import Failure, check, click, find, find_text_view, menu_item, run, screenshot, wait_for
from test_model_ols import select_series, start_with_csv


def frames(app):
    return [w for w in app.children if w.roleName == "frame"]


def new_frame(app, known, what, timeout=40):
    return wait_for(lambda: next(iter(w for w in frames(app) if w.name not in known), None),
                    timeout, what)


def dialog_named(app, name, timeout=20):
    return wait_for(lambda: next(iter(w for w in app.children if w.name == name), None),
                    timeout, f"the dialog {name}")


def test():
    shotdir = sys.argv[3]
    try:
        steps(shotdir)
    except Failure:
        # what the screen showed when the run stopped, for the person reading the failure
        screenshot(os.path.join(shotdir, "e2e-var-failure.png"))
        raise


def steps(shotdir):
    vemzo, datafile = sys.argv[1], sys.argv[2]
    proc, app, frame = start_with_csv(vemzo, datafile)

    menubar = find(frame, roleName="menu bar")
    model = menubar.child(name="Model", roleName="menu")
    click(model)
    multi = menu_item(model, "Multivariate time series")
    click(multi)
    click(menu_item(multi, "Vector Autoregression..."))
    dlg = dialog_named(app, "vemzo: VAR")
    left = find(dlg, name="Available series")
    for name in ("y1", "y2"):
        select_series(left, name)
        click(find(dlg, name="Add", roleName="push button"))
    click(find(dlg, name="OK", roleName="push button"))

    # the VAR window: a frame with a Graphs menu (the dialog has the same title)
    def var_window():
        for w in frames(app):
            bar = w.findChild(lambda n: n.roleName == "menu bar", retry=False,
                              requireResult=False)
            graphs = bar.findChild(lambda n: n.roleName == "menu" and n.name == "Graphs",
                                   retry=False, requireResult=False) if bar else None
            if graphs is not None:
                return w
        return None
    win = wait_for(var_window, 40, "the VAR window")
    check("autoregression" in win.name, f"the new window is {win.name!r}")
    known = {"vemzo", win.name}
    view = find_text_view(win)
    wait_for(lambda: "Equation 2: y2" in view.text, 20, "the VAR's text")
    bar = find(win, roleName="menu bar")
    names = [c.name for c in bar.children if c.roleName == "menu"]
    for want in ("File", "Edit", "Tests", "Save", "Graphs", "Analysis"):
        check(want in names, f"the VAR window's menus are {names}")
    screenshot(os.path.join(shotdir, "e2e-var-window.png"))

    # Graphs > Response of y1 > to y2: the options dialog, OK, a plot window
    graphs = bar.child(name="Graphs", roleName="menu")
    click(graphs)
    resp = menu_item(graphs, "Response of y1")
    click(resp)
    click(menu_item(resp, "to y2"))
    irf = dialog_named(app, "vemzo: impulse responses")
    find(irf, name="Cholesky ordering")
    click(find(irf, name="OK", roleName="push button"))
    plot = new_frame(app, known, "the impulse-response plot")
    known.add(plot.name)
    # gnuplot draws the image in the background: give it a moment on screen
    wait_for(lambda: plot.showing, 20, "the plot window on screen")
    import time
    time.sleep(2)
    screenshot(os.path.join(shotdir, "e2e-var-irf-plot.png"))
    rawinput.keyCombo("<Control>w")

    # Analysis > Forecasts > y2: the sample ends at the data's end, so observations are added
    analysis = bar.child(name="Analysis", roleName="menu")
    click(analysis)
    fc = menu_item(analysis, "Forecasts")
    click(fc)
    click(menu_item(fc, "y2"))
    add = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"), None),
                   20, "the offer to add observations")
    click(find(add, name="OK", roleName="push button"))
    fdlg = dialog_named(app, "vemzo: forecast")
    click(find(fdlg, name="OK", roleName="push button"))
    table = wait_for(lambda: next(iter(w for w in frames(app) if w.name == "vemzo: forecasts"),
                                  None), 40, "the forecast window")
    tview = find_text_view(table)
    wait_for(lambda: re.search(r"2010:\d", tview.text), 20, "forecasts for 2010")
    check(proc.poll() is None, "vemzo ended early")


if __name__ == "__main__":
    sys.exit(run(test))
