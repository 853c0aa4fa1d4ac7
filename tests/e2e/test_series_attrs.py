"""vemzo started with a native data file: the series list's popup on "wage"
opens the series attributes dialog, a new name and a description are typed
and OK pressed; the series list then shows the new name and description in
wage's place, the command log holds the rename and the quoted description,
and vemzocli running those logged lines names the series the same way. A
screenshot of the dialog is kept for a person to look at."""

import os
import sys

from e2e_lib import (Failure, check, cli_output, click, find, find_text_view, open_item,
                     rawinput, run, screenshot, series_popup, start_main, wait_for)


def cells(table):
    return [c.name for c in table.findChildren(lambda n: n.roleName == "table cell")]


def dialog(app, title):
    return next((w for w in app.children if w.name == title), None)


def retype(entry, text):
    click(entry)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(text)


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    proc, app, frame = start_main(vemzo, datafile)
    table = find(frame, roleName="tree table")
    wait_for(lambda: "wage" in cells(table), 20, "the series list to show wage")

    popup = series_popup(app, table, "wage")
    click(popup.child(name="Edit attributes", roleName="menu item"))
    dlg = wait_for(lambda: dialog(app, "vemzo: variable attributes"), 10,
                   "the attributes dialog")
    name = find(dlg, name="Name", roleName="text")
    check(name.text == "wage", f"the dialog shows {name.text!r}")
    retype(name, "earnings")
    retype(find(dlg, name="Description", roleName="text"), 'hourly "gross" pay')
    wait_for(lambda: find(dlg, name="Description", roleName="text").text == 'hourly "gross" pay',
             10, "the description typed")
    screenshot(os.path.join(shotdir, "e2e-series-attributes.png"))
    click(find(dlg, name="OK", roleName="push button"))
    wait_for(lambda: dialog(app, "vemzo: variable attributes") is None, 10,
             "the attributes dialog to close")

    shown = wait_for(lambda: cells(table) if "earnings" in cells(table) else None, 10,
                     "the series list to show earnings")
    check("wage" not in shown, f"wage still listed: {shown}")
    check('hourly "gross" pay' in shown, f"the description is not listed: {shown}")
    check(shown.index("earnings") == shown.index('hourly "gross" pay') - 1,
          f"name and description not on one row: {shown}")

    open_item(find(frame, roleName="menu bar"), ["Tools", "Command log"])
    logwin = wait_for(lambda: next((f for f in app.children if f.roleName == "frame"
                                    and f.name == "vemzo: command log"), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    text = wait_for(lambda: view.text if "rename" in view.text else None, 10, "the rename logged")
    lines = [l for l in text.splitlines() if l.startswith(("rename ", "setinfo "))]
    check(len(lines) == 2 and lines[0].startswith("rename ") and lines[0].endswith(" earnings"),
          f"logged: {lines}")
    check(lines[1] == 'setinfo earnings --description="hourly \\"gross\\" pay"',
          f"logged: {lines}")

    # the logged lines replay: the series is earnings there too
    out = cli_output(cli, datafile, "\n".join(lines) + "\nprint earnings\n")
    check("Error" not in out and "earnings:" in out,
          f"vemzocli on the logged lines:\n{out}")

    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
