"""vemzo started with a CSV file: two OLS models estimated in the console and saved to the
session under names (m1 <- ols ...); View > Icon view shows them; the first is
dragged with the pointer onto the Model table icon, the second added from its own menu
("Add to model table"); the Model table's "Display" shows both models with the coefficients
vemzocli prints, and the table is saved as TeX. The session is saved from the icon view's
background menu, the program quits and starts again on the session file, and the icon view
shows both models again. Screenshots of the icon view and the model table are kept for a
person to look at."""

import os
import re
import sys
import time

from e2e_lib import (Failure, check, cli_output, click, find, find_text_view, menu_item,
                     find_app, open_item, quit_from_menu, run, screenshot, start_vemzo,
                     wait_for)
from dogtail import rawinput
from test_model_ols import start_with_csv


def frames(app):
    return [w for w in app.children if w.roleName == "frame" and w.showing]


def frame_named(app, pred, what, timeout=30):
    return wait_for(lambda: next(iter(w for w in frames(app) if pred(w.name)), None),
                    timeout, what)


def save_models_from_console(app, frame, lines):
    """Types the lines into the console (Tools > vemzo console), each estimation saved
    to the session under the name before its arrow, and closes the console."""
    open_item(find(frame, roleName="menu bar"), ["Tools", "vemzo console"])
    console = frame_named(app, lambda n: n == "vemzo console", "the console window")
    view = find(console, roleName="text")
    wait_for(lambda: view.text.endswith("? "), 10, "the console's prompt")
    click(view)
    for line in lines:
        before = view.text.count("Log-likelihood")
        rawinput.typeText(line)
        rawinput.pressKey("Return")
        wait_for(lambda: view.text.count("Log-likelihood") > before
                 and view.text.endswith("? "), 20, f"the estimate of {line}")
    rawinput.typeText("quit")
    rawinput.pressKey("Return")
    wait_for(lambda: not any(w.name == "vemzo console" for w in frames(app)), 20,
             "the console to close")


def caption(view, name):
    """The caption label of the icon name in the icon view."""
    return wait_for(lambda: view.findChild(lambda n: n.roleName == "label" and n.name == name,
                                           retry=False, requireResult=False),
                    20, f"the icon {name}")


def picture_point(view, name):
    """The middle of the icon's picture: the picture box carries the icon's name."""
    box = wait_for(lambda: next(iter(n for n in view.findChildren(
        lambda n: n.name == name and n.roleName != "label") if n.size[0] > 0), None),
        20, f"the picture of {name}")
    x, y = box.position
    w, h = box.size
    return x + w // 2, y + h // 2


def popup(app, what):
    """The popup menu that shows (a menu of its own window, not one of a menu bar)."""
    return wait_for(lambda: next(iter(m for m in app.findChildren(
        lambda n: n.roleName == "menu" and n.showing and n.parent.roleName == "window")),
        None), 10, what)


def right_click_menu(app, view, name):
    x, y = picture_point(view, name)
    rawinput.click(x, y, button=3)
    return popup(app, f"the menu of {name}")


def drag(src, dst):
    """A pointer drag with button 1 pressed, in small steps as a hand moves."""
    (x0, y0), (x1, y1) = src, dst
    rawinput.absoluteMotion(x0, y0)
    time.sleep(0.3)
    rawinput.press(x0, y0, 1)
    time.sleep(0.3)
    steps = 25
    for i in range(1, steps + 1):
        rawinput.absoluteMotion(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.05)
    time.sleep(0.3)
    rawinput.release(x1, y1, 1)
    time.sleep(0.5)


def coefficients(text, names):
    """The numbers printed after each regressor's name, in order of appearance."""
    out = {}
    for name in names:
        m = re.search(rf"^\s*{name}\s+(-?[0-9.]+(?:e[+-]?\d+)?)", text, re.M)
        if m:
            out[name] = m.group(1)
    return out


def save_in_chooser(app, home, name):
    """Types name into the save chooser, which starts in the working folder (the test's
    home), presses Save and waits for the file; its path."""
    chooser = find(app, roleName="file chooser", timeout=20)
    entry = wait_for(lambda: next(iter(n for n in chooser.findChildren(
        lambda n: n.roleName == "text" and n.showing)), None), 10, "the chooser's name entry")
    click(entry)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(name)
    wait_for(lambda: entry.text == name, 10, f"{name} typed into the chooser")
    save = find(chooser, name="Save", roleName="push button")

    def gone():
        try:
            return chooser.dead or not chooser.showing
        except Exception:
            return True  # it left the accessibility tree
    # pressed again while the chooser stays: a first click can come before it takes input
    for _ in range(10):
        click(save)
        time.sleep(1)
        if gone():
            break
    check(gone(), f"the chooser did not take {name}")
    path = os.path.join(home, name)
    wait_for(lambda: os.path.exists(path), 30, f"the file {name}")
    return path


def icon_view(app, frame):
    menubar = find(frame, roleName="menu bar")
    view_menu = menubar.child(name="View", roleName="menu")
    click(view_menu)
    click(menu_item(view_menu, "Icon view"))
    return frame_named(app, lambda n: n == "vemzo: icon view", "the icon view")


def test():
    vemzo, datafile, cli, shotdir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    home = os.environ["HOME"]
    proc, app, frame = start_with_csv(vemzo, datafile)

    save_models_from_console(app, frame, ["m1 <- ols y 0 x1 x2", "m2 <- ols y 0 x1"])

    view = icon_view(app, frame)
    for name in ("Model table", "m1", "m2"):
        caption(view, name)
    screenshot(os.path.join(shotdir, "e2e-icon-view.png"))

    # m1 dragged onto the Model table icon: added without a message
    drag(picture_point(view, "m1"), picture_point(view, "Model table"))
    # m2 from its menu
    menu = right_click_menu(app, view, "m2")
    click(menu_item(menu, "Add to model table"))
    # "Model added to table" is reported once, for the menu's addition
    note = wait_for(lambda: next(iter(w for w in app.children
                                      if w.roleName in ("alert", "dialog") and w.showing),
                                 None), 20, "the note that the model was added")
    click(find(note, roleName="push button"))

    # m1 is in the table now: its menu greys "Add to model table"
    menu = right_click_menu(app, view, "m1")
    item = menu_item(menu, "Add to model table")
    check(not item.sensitive, "Add to model table is offered for a model in the table")
    rawinput.pressKey("Escape")

    menu = right_click_menu(app, view, "Model table")
    click(menu_item(menu, "Display"))
    table = frame_named(app, lambda n: "model comparisons" in n.lower()
                        or "model table" in n.lower(), "the model table window")
    text = wait_for(lambda: (lambda t: t if "x2" in t else None)(find_text_view(table).text),
                    20, "the model table's text")
    screenshot(os.path.join(shotdir, "e2e-model-table.png"))
    want1 = coefficients(cli_output(cli, datafile, "ols y 0 x1 x2"), ("x1", "x2"))
    want2 = coefficients(cli_output(cli, datafile, "ols y 0 x1"), ("x1",))
    check(len(want1) == 2 and len(want2) == 1, f"vemzocli gave {want1} and {want2}")
    # the table prints four decimals
    shown = [f"{float(v):.4f}" for v in list(want1.values()) + list(want2.values())]
    for value in shown:
        check(value in text, f"the model table lacks {value}:\n{text}")
    # column (1) is the dragged model, with x2; column (2) the one added from the menu
    row_x1 = next(iter(l for l in text.splitlines() if l.strip().startswith("x1")), "")
    check([c.rstrip("*") for c in row_x1.split()[1:3]] == [shown[0], shown[2]],
          f"the models are not in the order they were added: {row_x1!r}")

    # the table saved as TeX from its window: the LaTeX tool, "Save"
    click(find(table, name="LaTeX", roleName="push button"))
    try:
        ask = wait_for(lambda: next(iter(w for w in app.children if w.name == "vemzo: LaTeX"
                                         and w.showing), None), 20, "the LaTeX question")
    except Failure:
        screenshot(os.path.join(shotdir, "e2e-session-icons-failed.png"))
        raise Failure("no LaTeX question; windows: "
                      f"{[(w.roleName, w.name) for w in app.children if w.showing]}")
    click(find(ask, name="Save", roleName="radio button"))
    click(find(ask, name="OK", roleName="push button"))
    texfile = save_in_chooser(app, home, "table.tex")
    tex = open(texfile).read()
    check("\\begin{document}" in tex and "\\end{document}" in tex
          and "\\begin{longtable}" in tex, f"no TeX document with a table:\n{tex}")
    for value in shown:
        # TeX sets a minus sign in math mode
        want = "$-$" + value[1:] if value.startswith("-") else value
        check(want in tex, f"the TeX file lacks {want}:\n{tex}")

    # the session saved from the icon view's background menu
    x, y = view.position
    w, h = view.size
    rawinput.click(x + w - 20, y + h - 20, button=3)
    menu = popup(app, "the background menu")
    click(menu_item(menu, "Save session"))
    session_file = save_in_chooser(app, home, "results.vemzo")

    # the windows closed: the table's with Ctrl+W, the icon view from its own menu
    text_view = find_text_view(table)
    click(text_view)
    # no window manager: the keys go to the window given the focus (after the session's
    # chooser closed, its parent the icon view holds it)
    text_view.grabFocus()
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: not any(w.name == "vemzo: model table" for w in frames(app)), 20,
             "the model table window to close")
    rawinput.click(x + w - 20, y + h - 20, button=3)
    click(menu_item(popup(app, "the background menu"), "Close window"))
    wait_for(lambda: not any(w.name == "vemzo: icon view" for w in frames(app)), 20,
             "the icon view to close")

    # quit and start again on the session file
    quit_from_menu(find(frame, roleName="menu bar"), proc)

    proc = start_vemzo(vemzo, session_file)
    app = find_app()
    # the main window's title names the session now
    frame = frame_named(app, lambda n: n.startswith("vemzo") and n != "vemzo: icon view",
                        "the main window")
    view = wait_for(lambda: next(iter(w for w in frames(app) if w.name == "vemzo: icon view"),
                                 None), 10, "the icon view after opening") \
        if any(w.name == "vemzo: icon view" for w in frames(app)) else icon_view(app, frame)
    for name in ("m1", "m2", "Model table"):
        caption(view, name)
    screenshot(os.path.join(shotdir, "e2e-icon-view-reopened.png"))
    menu = right_click_menu(app, view, "m2")
    item = menu_item(menu, "Add to model table")
    check(not item.sensitive, "the reopened session lost m2's place in the model table")
    rawinput.pressKey("Escape")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


def test_with_shot():
    try:
        test()
    except Failure:
        screenshot(os.path.join(sys.argv[4], "e2e-session-icons-failed.png"))
        raise


if __name__ == "__main__":
    sys.exit(run(test_with_shot))
