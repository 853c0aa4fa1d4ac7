"""vemzo started with a quarterly CSV file: the series y chosen in the series list,
Variable > Filter > Hodrick-Prescott opens "vemzo: time-series filter" with lambda 1600;
both outputs (smoothed and cyclical) ticked for saving with real clicks, OK, Close: the
series list shows hpt_y and hp_y. Screenshots of the dialog and of the main window are
kept for a person to look at."""

import os
import sys

from e2e_lib import Failure, check, click, find, menu_item, run, screenshot, wait_for
from test_model_ols import select_series, start_with_csv


def cells(table):
    return [c.name for c in table.findChildren(lambda n: n.roleName == "table cell")]


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    proc, app, frame = start_with_csv(vemzo, datafile)
    series_list = find(frame, roleName="tree table")
    select_series(series_list, "y")

    bar = find(frame, roleName="menu bar")
    variable = bar.child(name="Variable", roleName="menu")
    click(variable)
    filters = menu_item(variable, "Filter")
    click(filters)
    click(menu_item(filters, "Hodrick-Prescott"))
    dlg = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"
                                     and w.name == "vemzo: time-series filter"), None),
                   20, "the filter dialog")
    spin = find(dlg, name="lambda (higher values -> smoother trend):", roleName="spin button")
    check(spin.text == "1600", f"lambda starts at {spin.text!r} for quarterly data")
    smoothed = find(dlg, name="Save smoothed series as", roleName="check box")
    cyclical = find(dlg, name="Save cyclical component as", roleName="check box")
    check(not smoothed.checked and not cyclical.checked, "the save boxes start unticked")
    graph = find(dlg, name="Graph original and smoothed series", roleName="check box")
    click(graph)  # no plot window in the way of the series list
    click(smoothed)
    click(cyclical)
    wait_for(lambda: smoothed.checked and cyclical.checked and not graph.checked, 10,
             "the boxes ticked")
    screenshot(os.path.join(shotdir, "e2e-filter-hp-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))
    wait_for(lambda: {"hpt_y", "hp_y"} <= set(cells(series_list)), 20,
             "hpt_y and hp_y in the series list")
    click(find(dlg, name="Close", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: time-series filter" for w in app.children), 10,
             "the dialog to close")
    shown = cells(series_list)
    check("hpt_y" in shown and "hp_y" in shown, f"the series list shows {shown}")
    screenshot(os.path.join(shotdir, "e2e-filter-hp-saved.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
