"""Tools > Define matrix... with real clicks and keys: the "Matrix" dialog builds a 2 x 2
matrix A numerically with the fill value 1.5, which opens in a sheet of four cells showing
1.5; the first cell is typed over with 7, Save stores it and Close closes without a question.
The console then prints A as 7, 1.5, 1.5, 1.5 and the command log holds the dialog's line
"matrix A = zeros(2,2) + 1.5". A screenshot of the sheet is kept for a person to look at."""

import os
import sys

from dogtail import rawinput

from e2e_lib import (check, click, find, logged_line, open_item, run, screenshot, shown_window,
                     start_main, table_cells, wait_for)


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    bar = find(frame, roleName="menu bar")

    open_item(bar, ["Tools", "Define matrix..."])
    dlg = shown_window(app, "Matrix", "the Matrix dialog")
    numeric = find(dlg, name="Build numerically", roleName="radio button")
    check(numeric.checked, "without data the matrix is built numerically")
    click(find(dlg, name="Name:", roleName="text"))
    rawinput.typeText("A")
    fill = find(dlg, name="Initial fill value:", roleName="text")
    click(fill)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText("1.5")
    wait_for(lambda: fill.text == "1.5", 10, "the fill value typed")
    click(find(dlg, name="OK", roleName="push button"))

    sheet = shown_window(app, "vemzo: A", "the matrix sheet")
    table = find(sheet, name="matrix cells")
    wait_for(lambda: table_cells(table).count("1.5") == 4, 20, "four cells showing 1.5")
    first = next(c for c in table.findChildren(lambda n: n.roleName == "table cell")
                 if c.name == "1.5")
    click(first)
    rawinput.typeText("7")
    rawinput.pressKey("Return")
    wait_for(lambda: "7" in table_cells(table), 10, "the typed value in its cell")
    save = find(sheet, name="Save", roleName="push button")
    wait_for(lambda: save.sensitive, 10, "Save offered after the edit")
    screenshot(os.path.join(shotdir, "e2e-matrix-sheet.png"))
    click(save)
    wait_for(lambda: not save.sensitive, 10, "Save done")
    click(find(sheet, name="Close", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: A" for w in app.children), 10,
             "the sheet to close without a question")

    open_item(bar, ["Tools", "vemzo console"])
    console = shown_window(app, "vemzo console", "the console")
    view = find(console, roleName="text")
    wait_for(lambda: view.text.endswith("? "), 10, "the console's prompt")
    click(view)
    rawinput.typeText('printf "A=%g,%g,%g,%g\\n", A[1,1], A[2,1], A[1,2], A[2,2]')
    rawinput.pressKey("Return")
    wait_for(lambda: "A=7,1.5,1.5,1.5" in view.text, 10, "the saved matrix printed")
    rawinput.typeText("quit")
    rawinput.pressKey("Return")
    wait_for(lambda: not any(w.name == "vemzo console" for w in app.children), 20,
             "the console to close")

    line = logged_line(app, bar, "matrix A")
    check(line == "matrix A = zeros(2,2) + 1.5", f"the logged line: {line!r}")


if __name__ == "__main__":
    sys.exit(run(test))
