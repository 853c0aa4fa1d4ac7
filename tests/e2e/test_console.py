"""The console opened from Tools > vemzo console: commands typed into it key
by key as a user would make a dataset and a series, which the main window's
series list then shows; Up brings the last command back; "quit" typed in the
console's own window closes it and the program goes on. A screenshot of the
console is kept for a person to look at."""

import os
import sys

from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, open_item, run, screenshot, start_main, wait_for)


def console_frames(app):
    return [f for f in app.children if f.roleName == "frame" and f.name == "vemzo console"]


def type_line(text):
    rawinput.typeText(text)
    rawinput.pressKey("Return")


def series_names(frame):
    table = find(frame, roleName="tree table")
    return {c.name for c in table.findChildren(lambda n: n.roleName == "table cell")}


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)

    open_item(find(frame, roleName="menu bar"), ["Tools", "vemzo console"])
    console = wait_for(lambda: console_frames(app)[0] if console_frames(app) else None, 20,
                       "the console window")
    view = find(console, roleName="text")
    wait_for(lambda: view.text.endswith("? "), 10, "the console's prompt")
    check(view.text.startswith("vemzo console: type 'help' for a list of commands"),
          f"console starts with: {view.text[:60]!r}")
    click(view)

    type_line("nulldata 8")
    type_line("series trend3 = 3 * index")
    wait_for(lambda: "trend3" in series_names(frame), 20,
             "the new series in the main window's list")
    type_line("print trend3")
    wait_for(lambda: "24" in view.text.split("? print trend3", 1)[-1], 10,
             "the printed values in the console")
    check(view.text.endswith("? "), f"no fresh prompt: {view.text[-40:]!r}")

    # Up brings back the last command, ready to run again
    rawinput.pressKey("Up")
    wait_for(lambda: view.text.endswith("? print trend3"), 10, "the last command from Up")
    rawinput.pressKey("Down")
    wait_for(lambda: view.text.endswith("? "), 10, "the empty line back from Down")
    screenshot(os.path.join(shotdir, "e2e-console.png"))

    type_line("quit")
    wait_for(lambda: not console_frames(app), 20, "the console to close on quit")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended with the console's quit (status {proc.returncode})")
    check("trend3" in series_names(frame), "the series went with the console")


if __name__ == "__main__":
    sys.exit(run(test))
