"""A user saves the open data under a new name (File > Save data as...) and exports them
as CSV (File > Export data...), as from the desktop: the files are then read back, the
native one by vemzocli and the CSV one here, and compared with the numbers of the data file
the program was started on. The data label names the new file after the save. Observation markers are then read from
a file and exported to another through the Data menu and the file choosers."""

import csv
import os
import re
import shutil
import sys

from dogtail import rawinput

from e2e_lib import (Failure, check, cli_output, click, find, run, screenshot, start_main,
                     wait_for)


def labels(node):
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def fixture_columns(path):
    """The two columns of the native fixture, read from its XML text."""
    cols = ([], [])
    with open(path) as f:
        for m in re.finditer(r"<obs>([^<]*)</obs>", f.read()):
            a, b = m.group(1).split()
            cols[0].append(float(a))
            cols[1].append(float(b))
    return cols


def dialogs(app):
    return [w for w in app.children if w.roleName in ("dialog", "alert", "file chooser")
            and w.showing]


def press(node, name):
    b = node.findChild(lambda n: n.roleName in ("push button", "toggle button") and
                       n.name == name, retry=False, requireResult=False)
    if b is None:
        return False
    click(b)
    return True


def save_in_chooser(app, title, filename, shotdir, shot):
    """Types the file name into the save chooser and presses Save."""
    chooser = find(app, name=title, roleName="file chooser", timeout=20)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(filename)
    screenshot(os.path.join(shotdir, shot))
    check(press(chooser, "Save"), f"no Save button in {title}")


def answer_until(app, done, shotdir, what, prefer=("OK", "No", "Close")):
    """Answers whatever dialog shows (the first of prefer it offers) until done() holds."""
    def step():
        if done():
            return True
        for w in dialogs(app):
            if w.roleName == "file chooser":
                continue
            for name in prefer:
                if press(w, name):
                    break
        return False
    try:
        wait_for(step, 30, what)
    except Failure:
        screenshot(os.path.join(shotdir, "e2e-save-export-failed.png"))
        raise


def test():
    vemzo, fixture, cli, shotdir = sys.argv[1:5]
    home = os.environ["HOME"]
    start = os.path.join(home, "prices.vmd")
    shutil.copy(fixture, start)
    cpi, wage = fixture_columns(fixture)
    check(len(cpi) == 20, f"fixture rows: {len(cpi)}")

    proc, app, frame = start_main(vemzo, start)
    wait_for(lambda: " prices.vmd" in labels(frame), 20, "the data label")
    menubar = find(frame, roleName="menu bar")

    # Save data as...: the chooser starts in the working folder, the test's home.
    click(find(menubar, name="File", roleName="menu"))
    click(find(frame, name="Save data as...", roleName="menu item"))
    save_in_chooser(app, "vemzo: save file", "prices_copy.vmd", shotdir,
                    "e2e-save-data-as.png")
    saved = os.path.join(home, "prices_copy.vmd")
    answer_until(app, lambda: os.path.exists(saved) and " prices_copy.vmd" in labels(frame),
                 shotdir, "the saved file and the data label naming it")
    # vemzocli reads the saved file: its sums are those of the fixture's columns
    out = cli_output(cli, saved, 'printf "n=%d cpi=%.4f wage=%.4f\\n", $nobs, sum(cpi), '
                                 'sum(wage)')
    want = f"n=20 cpi={sum(cpi):.4f} wage={sum(wage):.4f}"
    check(want in out, f"vemzocli on the saved file: {out!r}, wanted {want}")

    # Export data...: every series moved over, in the format offered first, CSV.
    click(find(menubar, name="File", roleName="menu"))
    click(find(frame, name="Export data...", roleName="menu item"))
    selector = wait_for(lambda: next((w for w in dialogs(app)), None), 20, "the export dialog")
    screenshot(os.path.join(shotdir, "e2e-export-selector.png"))
    check(press(selector, "All ->"), "no All -> in the export dialog")
    check(press(selector, "OK"), "no OK in the export dialog")
    exported = os.path.join(home, "prices_export.csv")

    def chooser_up():
        return any(w.roleName == "file chooser" and w.showing for w in app.children)
    # the CSV options are taken as they stand
    answer_until(app, chooser_up, shotdir, "the export chooser", prefer=("OK", "Close"))
    chooser = next(w for w in app.children if w.roleName == "file chooser" and w.showing)
    save_in_chooser(app, chooser.name, "prices_export.csv", shotdir, "e2e-export-csv.png")
    answer_until(app, lambda: os.path.exists(exported), shotdir, "the exported CSV file")
    with open(exported, newline="") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    check("cpi" in header and "wage" in header, f"CSV header: {header}")
    ic, iw = header.index("cpi"), header.index("wage")
    got_cpi = [float(r[ic]) for r in rows[1:]]
    got_wage = [float(r[iw]) for r in rows[1:]]
    check(len(got_cpi) == 20, f"CSV rows: {len(got_cpi)}")
    for a, b in zip(got_cpi + got_wage, cpi + wage):
        check(abs(a - b) < 1e-9, f"CSV value {a} against the fixture's {b}")
    # an export leaves the data file the saved one
    check(" prices_copy.vmd" in labels(frame), f"labels after the export: {labels(frame)}")

    # Data > Observation markers...: none yet, so the offer to add some from a file, chosen
    # by its path in the open chooser. Then the same item exports them through the save
    # chooser under a name with blanks and quotes, and the file holds them, one a line.
    marks = [f"wk {i} \"x\"" if i == 3 else f"wk {i}" for i in range(1, 21)]
    marks_in = os.path.join(home, "marks in.txt")
    with open(marks_in, "w") as f:
        f.write("".join(m + "\n" for m in marks))
    data_menu = find(menubar, name="Data", roleName="menu")
    click(data_menu)
    click(find(frame, name="Observation markers...", roleName="menu item"))
    question = wait_for(lambda: next((w for w in dialogs(app) if w.roleName != "file chooser"),
                                     None), 20, "the question about adding markers")
    check(press(question, "Yes"), "no Yes in the markers question")
    chooser = find(app, roleName="file chooser", timeout=20)
    # the location entry, given the path whole (typed key by key its completion would
    # take over)
    rawinput.keyCombo("<Control>l")
    entry = wait_for(lambda: next((n for n in chooser.findChildren(
        lambda n: n.roleName == "text" and n.showing)), None), 20, "the location entry")
    entry.text = marks_in
    screenshot(os.path.join(shotdir, "e2e-markers-open.png"))
    check(press(chooser, "Open"), "no Open button in the markers chooser")
    try:
        wait_for(lambda: not any(w.roleName == "file chooser" and w.showing
                                 for w in app.children), 20, "the markers chooser to close")
    except Failure:
        screenshot(os.path.join(shotdir, "e2e-save-export-failed.png"))
        raise

    click(data_menu)
    click(find(frame, name="Observation markers...", roleName="menu item"))
    choice = wait_for(lambda: next((w for w in dialogs(app) if w.roleName != "file chooser"),
                                   None), 20, "the markers choice")
    screenshot(os.path.join(shotdir, "e2e-markers-choice.png"))
    check(press(choice, "OK"), "no OK in the markers choice")
    chooser = find(app, roleName="file chooser", timeout=20)
    save_in_chooser(app, chooser.name, 'marks "out"', shotdir, "e2e-markers-export.png")
    marks_out = os.path.join(home, 'marks "out".txt')
    answer_until(app, lambda: os.path.exists(marks_out), shotdir, "the exported markers")
    with open(marks_out) as f:
        got = f.read().split("\n")
    check(got[:-1] == marks and got[-1] == "", f"exported markers: {got!r}")
    screenshot(os.path.join(shotdir, "e2e-save-export-done.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
