"""The toolbars seen from outside: the main window's launch buttons in order; the
"new script" button opens an editor whose toolbar starts with Save and Save as...
greyed (a temporary script), Save lights up once the text changes, and Run runs
the script into an output window that gets a toolbar of its own when the run is
over. Screenshots are kept for a person to look at."""

import os
import sys

from e2e_lib import (check, click, find, quit_from_menu, run, screenshot, start_main, wait_for, find_text_view)
from dogtail import rawinput

MAIN_BUTTONS = ["launch calculator", "new script", "open vemzo console", "session icon view",
                "function packages", "command reference", "find series", "X-Y graph",
                "OLS model", "databases", "open dataset"]


def buttons_of(bar):
    return [n.name for n in bar.findChildren(lambda n: n.roleName == "push button")]


def bar_with(frame, name):
    for bar in frame.findChildren(lambda n: n.roleName == "tool bar"):
        if name in buttons_of(bar):
            return bar
    return None


def frames(app, names):
    return [f for f in app.children if f.roleName == "frame" and f.name in names]


def test():
    vemzo = sys.argv[1]
    shotdir = sys.argv[2] if len(sys.argv) > 2 else None
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")

    bar = wait_for(lambda: bar_with(frame, "new script"), 20, "the main toolbar")
    check(buttons_of(bar) == MAIN_BUTTONS, f"the main toolbar holds {buttons_of(bar)}")

    click(find(bar, name="new script", roleName="push button"))
    editor_names = ("vemzo: untitled", "vemzo: script editor")
    editor = wait_for(lambda: (frames(app, editor_names) or [None])[0], 20, "the new editor")
    ebar = wait_for(lambda: bar_with(editor, "Run"), 10, "the editor's toolbar")
    names = buttons_of(ebar)
    check(names[:4] == ["New window", "Open...", "Save", "Save as..."] or
          names[:2] == ["Save", "Save as..."], f"the editor's toolbar starts {names}")
    save = find(ebar, name="Save", roleName="push button")
    save_as = find(ebar, name="Save as...", roleName="push button")
    check(not save.sensitive, "Save starts greyed")
    check(not save_as.sensitive, "Save as... is greyed for a temporary script")

    text = find_text_view(editor)
    click(text)
    rawinput.typeText("scalar tb = 3")
    wait_for(lambda: text.text == "scalar tb = 3", 10, "the typed line")
    wait_for(lambda: save.sensitive, 10, "Save to light up after the change")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_toolbar_editor.png"))

    click(find(ebar, name="Run", roleName="push button"))
    output = wait_for(lambda: (frames(app, ("vemzo: script output",)) or [None])[0], 20,
                      "the script output window")
    obar = wait_for(lambda: bar_with(output, "Stickiness..."), 20, "the output window's toolbar")
    check("Save as..." in buttons_of(obar), f"the output toolbar holds {buttons_of(obar)}")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_toolbar_output.png"))

    # close the output window and the changed script (without saving it), then quit
    otext = find_text_view(output)
    otext.grabFocus()  # no window manager: the keys go to the window given the focus
    click(otext)
    # a plain letter goes to the window's finder; Ctrl+W closes the window
    rawinput.keyCombo("<Control>w")
    wait_for(lambda: not frames(app, ("vemzo: script output",)), 10, "the output window to close")
    click(text)
    rawinput.keyCombo("<Control>w")
    question = wait_for(lambda: app.child(name="vemzo", roleName="dialog", retry=False), 10,
                        "the save question")
    click(question.child(name="No", roleName="push button"))
    quit_from_menu(menubar, proc)


if __name__ == "__main__":
    sys.exit(run(test))
