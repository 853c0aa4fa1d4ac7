"""Links in the command reference followed with a real pointer: the index
page's topic words are links and a click shows the topic; the right-click
menu of a topic offers the Index, and that of the index reached from a topic
offers only Back, which returns to the topic. A screenshot of a topic with its
links is kept for a person to look at."""

import os
import re
import sys

import pyatspi
from dogtail import rawinput

from e2e_lib import (check, click, find, open_item, run, screenshot, start_main, wait_for)


def help_frame(app):
    frames = [f for f in app.children
              if f.roleName == "frame" and f.name == "vemzo: command reference"]
    return frames[0] if frames else None


def word_point(view, word):
    """Screen coordinates of the middle of the first stand-alone word."""
    m = re.search(r"(?<![\w$-])" + re.escape(word) + r"(?![\w-])", view.text)
    check(m is not None, f"no {word!r} on the page: {view.text[:300]!r}")
    x, y, w, h = view.queryText().getCharacterExtents(m.start() + 1, pyatspi.DESKTOP_COORDS)
    check(w > 0 and h > 0, f"{word!r} is not on screen")
    return x + w // 2, y + h // 2


def popup_item(app, name):
    def shown():
        for node in app.findChildren(lambda n: n.roleName == "menu item" and n.name == name):
            if node.showing:
                return node
        return None
    return wait_for(shown, 10, f"the popup item {name}")


def shown_items(app):
    wait_for(lambda: any(n.showing for n in app.findChildren(
        lambda n: n.roleName == "menu item" and n.name in ("Index", "Back"))), 10, "the popup")
    return [n.name for n in app.findChildren(lambda n: n.roleName == "menu item")
            if n.showing and n.name in ("Index", "Back")]


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    open_item(find(frame, roleName="menu bar"), ["Help", "Command reference"])
    win = wait_for(lambda: help_frame(app), 20, "the command reference window")
    view = wait_for(lambda: next(iter(t for t in win.findChildren(lambda n: n.roleName == "text")
                                      if t.text.startswith("Vemzo Command Reference")), None),
                    10, "the index page")

    # a topic word of the index is a link
    rawinput.click(*word_point(view, "add"))
    wait_for(lambda: view.text.startswith("add\n"), 10, "the add topic")
    screenshot(os.path.join(shotdir, "e2e-help-links.png"))

    # right-click on the topic: Index; on the index shown after it: only Back
    x, y = view.position
    w, h = view.size
    rawinput.click(x + w // 2, y + h - 20, button=3)
    check(shown_items(app) == ["Index"], f"topic popup: {shown_items(app)}")
    click(popup_item(app, "Index"))
    wait_for(lambda: view.text.startswith("Vemzo Command Reference"), 10, "the index after Index")
    rawinput.click(x + w // 2, y + h - 20, button=3)
    popup_item(app, "Back")
    check(shown_items(app) == ["Back"], f"index popup: {shown_items(app)}")
    click(popup_item(app, "Back"))
    wait_for(lambda: view.text.startswith("add\n"), 10, "add again after Back")
    check(proc.poll() is None, f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
