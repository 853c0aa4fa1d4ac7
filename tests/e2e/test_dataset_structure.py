"""Data > Dataset structure on a cross-section with unit and year columns (4 units observed
in 2001 .. 2003, rows in no particular order), with real clicks: "Panel", "Use index
variables" (unit and year preselected), an annual time dimension,
first period 2001 chosen, OK. The data become a panel of 4 units and 3 periods: the sample label
names units 1 to 4, the command log holds "setobs unit year --panel-vars" and the time line,
and vemzocli replaying both lines on the file prints the same structure and the values in
panel order (y = 10 * unit + year - 2000, worked out here)."""

import os
import re
import sys

from e2e_lib import (Failure, check, cli_output, click, data_file_options, find, find_text_view,
                     labels_of, open_item, run_with_picture, screenshot, shown_window,
                     start_with_file, wait_for)

ROWS = [(u, yr) for yr in (2003, 2001, 2002) for u in (3, 1, 4, 2)]
CSV = "y,unit,year\n" + "".join(f"{10 * u + yr - 2000},{u},{yr}\n" for u, yr in ROWS)
# unit by unit, year by year once a panel
PANEL_Y = " ".join(str(10 * u + yr - 2000) for u in (1, 2, 3, 4) for yr in (2001, 2002, 2003))
PRINT = 'printf "PD=%d N=%d DT=%d\\n", $pd, $nobs, $datatype\n' \
        'loop t=1..12\n  printf "Y%d=%g\\n", t, y[t]\nendloop'


def forward(wiz):
    click(find(wiz, name="Forward", roleName="push button"))


def test():
    vemzo, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = os.environ.get("HOME", "/tmp")
    proc, app, frame = start_with_file(vemzo, folder, "units.csv", CSV)
    # the data read as undated: the question whether to structure them now is declined, the
    # menu item does it below
    options, _radios = data_file_options(app)
    click(find(options, name="OK", roleName="push button"))
    ask = shown_window(app, "vemzo: open data", "the question about undated data")
    click(find(ask, name="No", roleName="push button"))
    table = find(frame, roleName="tree table")
    wait_for(lambda: {"unit", "year"} <= {c.name for c in table.findChildren(
        lambda n: n.roleName == "table cell")} or None, 20, "the file's series listed")
    bar = find(frame, roleName="menu bar")
    open_item(bar, ["Data", "Dataset structure..."])
    wiz = shown_window(app, "Data structure wizard", "the wizard")
    panel = find(wiz, name="Panel", roleName="radio button")
    click(panel)
    wait_for(lambda: panel.checked, 10, "Panel chosen")
    forward(wiz)
    byvars = find(wiz, name="Use index variables", roleName="radio button")
    check(byvars.sensitive, "index variables can be used")
    click(byvars)
    wait_for(lambda: byvars.checked, 10, "index variables chosen")
    forward(wiz)
    combos = wait_for(lambda: [c for c in wiz.findChildren(lambda n: n.roleName == "combo box")
                               if c.showing] or None, 10, "the index variable combos")
    names = [c.name for c in combos]
    # which is which shows in the logged line below
    check(sorted(names) == ["unit", "year"], f"unit and year preselected: {names}")
    screenshot(os.path.join(shotdir, "e2e-dataset-structure-vars.png"))
    forward(wiz)
    # rows out of order give no year run to propose: the user picks annual, from 2001
    annual = find(wiz, name="Annual", roleName="radio button")
    click(annual)
    wait_for(lambda: annual.checked, 10, "the annual time dimension")
    forward(wiz)
    start = wait_for(lambda: next(iter(s for s in wiz.findChildren(
        lambda n: n.roleName == "spin button" and n.showing)), None), 10, "the first period")
    start.value = 2000  # observation 2001 of the annual calendar from year 1
    wait_for(lambda: start.text == "2001" or None, 10, f"2001 chosen, not {start.text!r}")
    forward(wiz)
    summary = wait_for(lambda: next(iter(t for t in labels_of(wiz) if t.startswith("Panel")),
                                    None), 10, "the summary")
    check("4 cross-sectional units observed over 3 periods" in summary
          and "Annual, 2001 to 2003" in summary, f"the summary: {summary!r}")
    click(find(wiz, name="OK", roleName="push button"))
    wait_for(lambda: not any(w.name == "Data structure wizard" and w.showing
                             for w in app.children) or None, 10, "the wizard to close")

    label = wait_for(lambda: next(iter(t for t in labels_of(frame) if t and "Panel" in t), None),
                     20, "the panel sample label")
    check(re.search(r"units 1:4", label) is not None, f"the sample label: {label!r}")

    open_item(bar, ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(f for f in app.children if f.roleName == "frame"
                                        and "command log" in f.name), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    log = wait_for(lambda: view.text if "--panel-time" in view.text else None, 10,
                   "the structure in the log")
    lines = [l for l in log.splitlines() if l.startswith("setobs")]
    check(lines == ["setobs unit year --panel-vars", "setobs 1 2001 --panel-time"],
          f"the log records {lines!r}")

    out = cli_output(cli, os.path.join(folder, "units.csv"), "\n".join(lines) + "\n" + PRINT)
    check("PD=3 N=12 DT=3" in out, f"vemzocli replays the lines to: {out!r}")
    ys = " ".join(re.findall(r"Y\d+=(\S+)", out))
    check(ys == PANEL_Y, f"the values in panel order: {ys!r}, want {PANEL_Y!r}")
    screenshot(os.path.join(shotdir, "e2e-dataset-structure-main.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run_with_picture(test, os.path.join(sys.argv[-1], "e2e-dataset-structure-failed.png")))
