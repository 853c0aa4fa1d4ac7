"""The script editor as a user meets it: File > Script files > New script >
vemzo script opens a tab of the tabbed script editor; a script is typed key by
key, a command word is completed from the proposals shown on Tab, the Run
button of the editor's toolbar runs the script, and the output window shows
what it printed. Screenshots of the editor and of the output are kept for a
person to look at."""

import os
import sys

import pyatspi

from e2e_lib import (check, click, find, open_item, quit_from_menu, run, screenshot, start_main,
                     wait_for, find_text_view)
from dogtail import rawinput


def frame_titled(app, title):
    for f in app.children:
        if f.roleName == "frame" and f.name == title:
            return f
    return None


def write_settings():
    """Completion on demand (Tab), in this run's private configuration."""
    cfg = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config")
    os.makedirs(os.path.join(cfg, "vemzo"), exist_ok=True)
    with open(os.path.join(cfg, "vemzo", ".vemzo2rc"), "w") as f:
        f.write("tolmo_completion = 2\ntabedit = true\n")


def showing_proposal(app, word):
    """A completion proposal named word in a popup that is on screen."""
    for w in app.children:
        if w.roleName not in ("window", "tool tip") or not w.showing:
            continue
        hit = w.findChild(lambda n: n.name == word and n.showing, retry=False,
                          requireResult=False)
        if hit is not None:
            return hit
    return None


def page_tabs(editor):
    return editor.findChildren(lambda n: n.roleName == "page tab")


def run_button(editor):
    return editor.findChild(lambda n: n.name == "Run" and n.roleName in
                            ("push button", "toggle button") and n.showing,
                            retry=False, requireResult=False)


def test():
    vemzo = sys.argv[1]
    shotdir = sys.argv[2] if len(sys.argv) > 2 else None
    write_settings()
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")

    open_item(menubar, ["File", "Script files", "New script", "vemzo script"])
    editor = wait_for(lambda: frame_titled(app, "vemzo: script editor"), 20,
                      "the tabbed script editor")
    tab = wait_for(lambda: editor.findChild(lambda n: n.roleName == "page tab" and
                                            n.name.startswith("untitled"), retry=False,
                                            requireResult=False), 10, "the untitled tab")
    text = find_text_view(editor)
    check(text.text == "", f"a new script starts empty, holds {text.text!r}")
    click(text)

    rawinput.typeText("scalar abcdef = 21")
    rawinput.pressKey("Return")
    rawinput.typeText("eval sqr")
    rawinput.pressKey("Tab")
    try:
        wait_for(lambda: showing_proposal(app, "sqrt"), 10, "the proposal sqrt")
    finally:
        if shotdir:
            screenshot(os.path.join(shotdir, "e2e_script_editor_completion.png"))
    rawinput.pressKey("Return")
    # a function is completed with its brackets, the cursor between them
    wait_for(lambda: "eval sqrt()" in text.text, 10, "the completed function in the script")
    rawinput.typeText("abcdef*abcdef*4")
    wait_for(lambda: text.text.rstrip().endswith("eval sqrt(abcdef*abcdef*4)"), 10,
             "the typed script")
    lines = [ln.strip() for ln in text.text.strip().split("\n")]
    check(lines == ["scalar abcdef = 21", "eval sqrt(abcdef*abcdef*4)"],
          f"the script reads {lines}")
    # typing marks the tab changed
    wait_for(lambda: tab.name.endswith(" *"), 10, f"the changed marker on {tab.name!r}")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_script_editor.png"))

    click(wait_for(lambda: run_button(editor), 10, "the Run button on the toolbar"))
    output = wait_for(lambda: frame_titled(app, "vemzo: script output"), 20,
                      "the script output window")
    out_text = find_text_view(output)
    wait_for(lambda: "42" in out_text.text, 20, "the printed value in the output")
    check("eval sqrt(abcdef*abcdef*4)" in out_text.text,
          f"the output echoes the line: {out_text.text!r}")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_script_output.png"))

    # Ctrl+T opens a second tab; closing the first one asks about its
    # changes, and No lets it go while the new tab stays. The output
    # window may cover the middle of the editor: its foot is clicked.
    x, y = text.position
    w, h = text.size
    rawinput.click(x + w // 2, y + h - 8)
    rawinput.keyCombo("<Control>t")
    wait_for(lambda: len(page_tabs(editor)) == 2, 10, "a second tab")
    # back to the first tab, and Ctrl+W closes it as its close button would
    rawinput.keyCombo("<Control>Page_Up")
    wait_for(lambda: tab.getState().contains(pyatspi.STATE_SELECTED), 10, "the first tab again")
    rawinput.keyCombo("<Control>w")
    asked = wait_for(lambda: next(iter(d for d in app.children if d.roleName == "dialog" and
                                       d.showing), None), 10, "the question about the changes")
    said = [n.name for n in asked.findChildren(lambda n: n.roleName == "label")]
    check("Save changes?" in said, f"closing a changed tab asks, it says {said}")
    click(asked.child(name="No", roleName="push button"))
    wait_for(lambda: len(page_tabs(editor)) == 1, 10, "only the new tab left")

    quit_from_menu(menubar, proc)


if __name__ == "__main__":
    sys.exit(run(test))
