"""Databases > Vemzo native... lists the installed databases; "List series" opens the
sample database's series window, where two quarterly series are selected with real clicks
(a click and a shift-click) and added with "Add to dataset". The empty workspace takes
them: the series list shows them, and the command log holds the "open" line of the
database and the "data" line of the two series, which vemzocli runs to the same data.
Screenshots of the databases list and the series window are kept for a person to look at."""

import os
import subprocess
import sys
import tempfile

from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, find_text_view, open_item, run, screenshot,
                     start_main, wait_for)


def frames(app, pred):
    return [f for f in app.children if f.roleName == "frame" and pred(f.name)]


def cell(node, name):
    return wait_for(lambda: node.findChild(lambda n: n.roleName == "table cell" and n.name == name,
                                           retry=False, requireResult=False), 20,
                    f"the row {name}")


def test():
    vemzo, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")
    open_item(menubar, ["File", "Databases", "Vemzo native..."])
    browser = wait_for(lambda: next(iter(frames(app, lambda t: t.startswith("vemzo: databases on"))),
                                    None), 20, "the databases list")
    click(cell(browser, "vemzodb"))
    screenshot(os.path.join(shotdir, "e2e-databases-list.png"))
    click(find(browser, name="List series", roleName="push button"))

    dbwin = wait_for(lambda: next(iter(frames(app, lambda t: t == "vemzodb")), None), 20,
                     "the series window of vemzodb")
    wait_for(lambda: not frames(app, lambda t: t.startswith("vemzo: databases on")), 10,
             "the databases list to close")
    click(cell(dbwin, "gdp"))
    rawinput.holdKey("Shift_L")
    click(cell(dbwin, "cons"))
    rawinput.releaseKey("Shift_L")
    screenshot(os.path.join(shotdir, "e2e-database-window.png"))
    click(find(dbwin, name="Add to dataset", roleName="push button"))

    table = find(frame, roleName="tree table")
    wait_for(lambda: {"gdp", "cons"} <= {c.name for c in table.findChildren(
        lambda n: n.roleName == "table cell")}, 20, "gdp and cons in the series list")

    open_item(menubar, ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(frames(app, lambda t: t == "vemzo: command log")), None),
                      20, "the command log window")
    view = find_text_view(logwin)
    text = wait_for(lambda: view.text if "data gdp cons" in view.text else None, 10,
                    "the data line in the log")
    lines = [l for l in text.splitlines() if l and not l.startswith("#")]
    check(len(lines) == 2, f"the log holds {lines}")
    check(lines[0].startswith("open ") and lines[0].endswith("vemzodb.bin"),
          f"the open line is {lines[0]!r}")
    check(lines[1] == "data gdp cons", f"the data line is {lines[1]!r}")

    # the logged lines give vemzocli the same data: 160 quarters from 1980:1
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-db-")
    script = os.path.join(folder, "log.inp")
    with open(script, "w") as f:
        f.write("\n".join(lines) + '\nprintf "INFO %d %d %s\\n", $nobs, $pd, obslabel(1)\n')
    out = subprocess.run([cli, "-b", script], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, HOME=folder)).stdout
    info = [l for l in out.splitlines() if l.startswith("INFO ")]
    check(info == ["INFO 160 4 1980:1"], f"vemzocli made {info} of the log:\n{out}")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
