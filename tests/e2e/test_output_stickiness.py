"""Where a script's output goes, set from the output window: a script run from a new editor
fills the output window; its "Stickiness..." button asks where new output goes, with the
current policy preselected; "Always goes to a new window" and OK make the next run open a
second output window while the first keeps its text. A screenshot of the question is kept
for a person to look at."""

import os
import sys

from e2e_lib import (check, click, find, find_app, main_frame, run, screenshot, start_vemzo,
                     wait_for, find_text_view)
from dogtail import rawinput
from test_toolbars import bar_with, frames


def write_settings():
    """Output replaces the previous output at first, in this run's private configuration."""
    cfg = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config")
    os.makedirs(os.path.join(cfg, "vemzo"), exist_ok=True)
    with open(os.path.join(cfg, "vemzo", ".vemzo2rc"), "w") as f:
        f.write("script_output_policy = 1\n")


def outputs(app):
    """The script output windows: the first one, then "vemzo: script output 2" and on."""
    return [f for f in app.children
            if f.roleName == "frame" and f.name.startswith("vemzo: script output")]


def test():
    vemzo = sys.argv[1]
    shotdir = sys.argv[2] if len(sys.argv) > 2 else None
    write_settings()
    proc = start_vemzo(vemzo)
    app = find_app()
    frame = main_frame(app)

    bar = wait_for(lambda: bar_with(frame, "new script"), 20, "the main toolbar")
    click(find(bar, name="new script", roleName="push button"))
    editor_names = ("vemzo: untitled", "vemzo: script editor")
    editor = wait_for(lambda: (frames(app, editor_names) or [None])[0], 20, "the new editor")
    ebar = wait_for(lambda: bar_with(editor, "Run"), 10, "the editor's toolbar")
    text = find_text_view(editor)
    click(text)
    rawinput.typeText('printf "sticky run\\n"')
    wait_for(lambda: text.text == 'printf "sticky run\\n"', 10, "the typed line")
    run_button = find(ebar, name="Run", roleName="push button")
    click(run_button)

    output = wait_for(lambda: (outputs(app) or [None])[0], 20, "the script output window")
    otext = find_text_view(output)
    wait_for(lambda: "sticky run" in otext.text, 20, "the printed line in the output")
    obar = wait_for(lambda: bar_with(output, "Stickiness..."), 20, "the output window's toolbar")
    click(find(obar, name="Stickiness...", roleName="push button"))

    question = wait_for(lambda: next(iter(d for d in app.children if d.roleName == "dialog" and
                                          d.showing), None), 10, "the output policy question")
    radios = question.findChildren(lambda n: n.roleName == "radio button")
    names = [r.name for r in radios]
    check(names == ["Replaces output in this window", "Adds to output in this window",
                    "Always goes to a new window"], f"the choices read {names}")
    check(radios[0].checked, "the policy in force (replace) is preselected")
    click(radios[2])
    wait_for(lambda: radios[2].checked, 10, "the new-window choice")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_output_stickiness.png"))
    click(find(question, name="OK", roleName="push button"))
    wait_for(lambda: not question.showing, 10, "the question to close")

    # the editor may lie under the output window: the script is run again by its key
    text.grabFocus()  # no window manager: the keys go to the window given the focus
    rawinput.keyCombo("<Control>r")
    wait_for(lambda: len(outputs(app)) == 2, 20, "a second output window")
    texts = [find_text_view(w).text for w in outputs(app)]
    check(all(t.count("sticky run") == 1 for t in texts),
          f"each output window holds one run: {texts}")
    if proc.poll() is not None:
        raise Exception(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
