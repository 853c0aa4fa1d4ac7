"""Help > Command reference opens the command reference at its index page with
the topic navigator beside it; a topic picked in the navigator is shown, the
"Index" row brings the index page back, and a topic word clicked on the index
page (a link) shows that topic and moves the navigator to it. A screenshot of
the help window is kept for a person to look at."""

import os
import re
import sys

import pyatspi
from dogtail import rawinput

from e2e_lib import (Failure, check, click, find, open_item, run, screenshot, start_main, wait_for)


def help_frame(app):
    frames = [f for f in app.children
              if f.roleName == "frame" and f.name == "vemzo: command reference"]
    return frames[0] if frames else None


def cell(tree, name):
    return tree.findChild(lambda n: n.roleName == "table cell" and n.name == name,
                          retry=False, requireResult=False)


def on_screen(node):
    """The node once it is shown at a place on the screen, else None."""
    if node is None or not node.showing:
        return None
    x, y = node.position
    return node if x >= 0 and y >= 0 else None


def selected_cells(tree):
    return [c.name for c in tree.findChildren(lambda n: n.roleName == "table cell")
            if c.getState().contains(pyatspi.STATE_SELECTED)]


def click_word(view, word):
    """A real click on the first occurrence of word, standing alone, in the text."""
    m = re.search(r"(?<![\w$])" + re.escape(word) + r"(?!\w)", view.text)
    check(m is not None, f"no {word!r} on the page: {view.text[:300]!r}")
    text = view.queryText()
    x, y, w, h = text.getCharacterExtents(m.start() + 1, pyatspi.DESKTOP_COORDS)
    check(w > 0 and h > 0, f"{word!r} is not on screen")
    rawinput.click(x + w // 2, y + h // 2)


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    open_item(find(frame, roleName="menu bar"), ["Help", "Command reference"])
    win = wait_for(lambda: help_frame(app), 20, "the command reference window")
    tree = find(win, name="Help topics", roleName="tree table")
    # the topic's text view (the finder's entry is a text too, of one line)
    view = wait_for(lambda: win.findChild(
        lambda n: n.roleName == "text" and n.getState().contains(pyatspi.STATE_MULTI_LINE),
        retry=False, requireResult=False), 10, "the help text")
    wait_for(lambda: selected_cells(tree) == ["Index"], 10, "the Index row selected")

    # a topic picked in the navigator: its section opened, the topic clicked
    section = wait_for(lambda: cell(tree, "Estimation"), 10, "the Estimation section")
    click(section)
    rawinput.pressKey("plus")
    arima = wait_for(lambda: on_screen(cell(tree, "arima")), 10, "the arima row on screen")
    click(arima)
    wait_for(lambda: "ARIMA or ARMAX model" in view.text, 10, "the arima topic")
    check(selected_cells(tree) == ["arima"], f"navigator: {selected_cells(tree)}")

    # the Index row shows the index page again
    click(cell(tree, "Index"))
    wait_for(lambda: "ARIMA or ARMAX model" not in view.text, 10, "the index page")

    # a topic word on the index page is a link to its topic
    click_word(view, "adf")
    wait_for(lambda: "Augmented Dickey-Fuller" in view.text, 10, "the adf topic after the link")
    wait_for(lambda: selected_cells(tree) == ["adf"], 10, "the navigator at adf")
    screenshot(os.path.join(shotdir, "e2e-help-reference.png"))
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
