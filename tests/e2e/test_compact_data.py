"""vemzo started with two years of monthly data (sales = 101 .. 124, hours = 2, 4, .. 48):
Data > Compact data... asks for the target and the method; "Annual" and "Compact by summing"
chosen with real clicks make the data annual. The sample label shows the two years, the
series list still lists both series, the console prints the yearly sums worked out here
(1278 and 1422, 156 and 444), and the command log holds "dataset compact 1 sum", which
vemzocli replays on the file to the same numbers. Screenshots of the dialog and of the main
window are kept for a person to look at."""

import os
import re
import sys

from dogtail import rawinput

from e2e_lib import (Failure, check, cli_output, click, find, find_text_view, open_item, run,
                     screenshot, start_main, wait_for)


def cells(table):
    return [c.name for c in table.findChildren(lambda n: n.roleName == "table cell")]


def labels_of(node):
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def window_named(app, title, what):
    return wait_for(lambda: next(iter(w for w in app.children if w.name == title), None), 20,
                    what)


SUMS = "SALES=1278 1422 HOURS=156 444"
PRINT_SUMS = 'printf "SALES=%g %g HOURS=%g %g PD=%d\\n", sales[1], sales[2], hours[1], ' \
             'hours[2], $pd'


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_main(vemzo, datafile)
    table = find(frame, roleName="tree table")
    wait_for(lambda: {"sales", "hours"} <= set(cells(table)), 20, "the file's series listed")

    bar = find(frame, roleName="menu bar")
    open_item(bar, ["Data", "Compact data..."])
    dlg = window_named(app, "vemzo: compact data", "the compaction dialog")
    check(any(t == "Compact monthly data to:" for t in labels_of(dlg)),
          f"the dialog explains: {labels_of(dlg)}")
    annual = find(dlg, name="Annual", roleName="radio button")
    quarterly = find(dlg, name="Quarterly", roleName="radio button")
    check(quarterly.checked, "quarterly is the first target")
    averaging = find(dlg, name="Compact by averaging", roleName="radio button")
    check(averaging.checked, "averaging is the default method")
    summing = find(dlg, name="Compact by summing", roleName="radio button")
    click(annual)
    wait_for(lambda: annual.checked, 10, "Annual chosen")
    click(summing)
    wait_for(lambda: summing.checked, 10, "summing chosen")
    screenshot(os.path.join(shotdir, "e2e-compact-data-dialog.png"))
    click(find(dlg, name="OK", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: compact data" for w in app.children), 10,
             "the dialog to close")

    def sample_label():
        return next(iter(t for t in labels_of(frame) if t and "Full range" in t), None)
    label = wait_for(lambda: (lambda t: t if t and "2000 - 2001" in t else None)(sample_label()),
                     20, "the annual sample label")
    check(re.search(r"Full range 2000 - 2001\b", label) is not None,
          f"the sample label: {label!r}")
    listed = cells(table)
    check({"const", "sales", "hours"} <= set(listed), f"the series list: {listed}")
    screenshot(os.path.join(shotdir, "e2e-compact-data-main.png"))

    open_item(bar, ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(f for f in app.children if f.roleName == "frame"
                                        and "command log" in f.name), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    log = wait_for(lambda: view.text if "dataset compact" in view.text else None, 10,
                   "the compaction in the log")
    line = next(l for l in log.splitlines() if l.startswith("dataset compact"))
    check(line == "dataset compact 1 sum", f"the log records {line!r}")

    open_item(bar, ["Tools", "vemzo console"])
    console = window_named(app, "vemzo console", "the console window")
    cview = find(console, roleName="text")
    wait_for(lambda: cview.text.endswith("? "), 10, "the console's prompt")
    click(cview)
    rawinput.typeText(PRINT_SUMS)
    rawinput.pressKey("Return")
    m = wait_for(lambda: re.search(r"SALES=\S+ \S+ HOURS=\S+ \S+ PD=\d+", cview.text), 10,
                 "the printed sums")
    check(m.group(0) == SUMS + " PD=1", f"the console prints {m.group(0)!r}")

    out = cli_output(cli, datafile, line + "\n" + PRINT_SUMS)
    check(SUMS + " PD=1" in out, f"vemzocli replays the line to: {out!r}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
