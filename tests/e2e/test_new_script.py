"""vemzo started with no data: File > Script files > New script > vemzo script
opens an empty editor on a private temporary file (a tab of the script editor window);
typing into it marks it changed, and closing it asks "Save changes?".
Tools > Start GNU R without data only warns "Please open a data file first".
A screenshot of the editor is kept for a person to look at."""

import os
import sys

from e2e_lib import (check, click, find, open_item, quit_from_menu, run, screenshot, start_main,
                     wait_for)
from dogtail import rawinput


def editor_frames(app):
    # a window of its own, or the tabbed editor (the default) holding it
    return [f for f in app.children
            if f.roleName == "frame" and f.name in ("vemzo: untitled", "vemzo: script editor")]


def test():
    vemzo = sys.argv[1]
    shotdir = sys.argv[2] if len(sys.argv) > 2 else None
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")

    open_item(menubar, ["File", "Script files", "New script", "vemzo script"])
    editor = wait_for(lambda: editor_frames(app)[0] if editor_frames(app) else None, 20,
                      "the new script editor")
    text = find(editor, roleName="text")
    check(text.text == "", f"a new script starts empty, holds {text.text!r}")
    click(text)
    rawinput.typeText("scalar x = 1")
    wait_for(lambda: text.text == "scalar x = 1", 10, "the typed line in the editor")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_new_script.png"))

    # A changed script is not closed without asking.
    rawinput.keyCombo("<Control>w")
    question = wait_for(lambda: app.child(name="vemzo", roleName="dialog", retry=False), 10,
                        "the save question")
    labels = [n.name for n in question.findChildren(lambda n: n.roleName == "label")]
    check("Save changes?" in labels, f"the question says {labels}")
    click(question.child(name="No", roleName="push button"))
    wait_for(lambda: not editor_frames(app), 10, "the editor to close")

    # R without data: a warning, nothing started.
    open_item(menubar, ["Tools", "Start GNU R"])
    alert = wait_for(lambda: app.child(roleName="alert", retry=False), 10, "the warning")
    texts = [n.name for n in alert.findChildren(lambda n: n.roleName == "label")]
    check("Please open a data file first" in texts, f"the warning says {texts}")
    click(alert.child(name="Close", roleName="push button"))

    quit_from_menu(menubar, proc)


if __name__ == "__main__":
    sys.exit(run(test))
