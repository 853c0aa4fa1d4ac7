"""A user opens one of the program's own sample files: File > Open data >
Sample file... shows the data-files browser with the "Vemzo" page first,
Ctrl+S on the chosen file shows its description, and Return opens it: the
series list then shows the file's series and the sample label its range, as
read from the file itself here, and the browser stays open. Screenshots of
the browser and of the opened data are kept."""

import os
import sys
import xml.etree.ElementTree as ET

from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, find_text_view, labels_of, open_item, run,
                     screenshot, start_main, wait_for)


def frame_named(app, title):
    return next(iter(f for f in app.children if f.roleName == "frame" and f.name == title), None)


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    root = ET.parse(datafile).getroot()
    names = [v.get("name") for v in root.find("variables")]
    descrip = root.find("description").text
    start, end = root.get("start"), root.get("end")
    shown_name = os.path.splitext(os.path.basename(datafile))[0]

    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")
    open_item(menubar, ["File", "Open data", "Sample file..."])
    browser = wait_for(lambda: frame_named(app, "vemzo: data files"), 20, "the data-files browser")
    tabs = [t.name for t in browser.findChildren(lambda n: n.roleName == "page tab")]
    check(tabs and tabs[0] == "Vemzo", f"browser pages: {tabs}")
    cell = find(browser, name=shown_name, roleName="table cell")
    click(cell)
    screenshot(os.path.join(shotdir, "e2e-sample-file-browser.png"))

    rawinput.keyCombo("<Control>s")
    info = wait_for(lambda: frame_named(app, "vemzo: data info"), 20, "the data info window")
    text = find_text_view(info).text
    check(descrip.strip() in " ".join(text.split()), f"data info shows: {text!r}")
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: frame_named(app, "vemzo: data info") is None, 20, "the info window to close")

    click(find(browser, name=shown_name, roleName="table cell"))
    rawinput.pressKey("Return")
    table = find(frame, roleName="tree table")

    def series_shown():
        cells = {c.name for c in table.findChildren(lambda n: n.roleName == "table cell")}
        return set(names) <= cells

    try:
        wait_for(series_shown, 30, f"the series list to show {names}")
    except Failure:
        screenshot(os.path.join(shotdir, "e2e-sample-file-failed.png"))
        raise
    wait_for(lambda: any(f"{start} - {end}" in t for t in labels_of(frame)), 20,
             f"the sample label to show {start} - {end}")
    check(frame_named(app, "vemzo: data files") is not None, "the browser closed on opening")
    screenshot(os.path.join(shotdir, "e2e-sample-file-opened.png"))

    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
