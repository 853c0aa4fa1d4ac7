"""Searching as a user meets it: a script opened in the script editor has a
word replaced through the toolbar's Replace... dialog (Replace all with Match
case off, then one Undo takes it all back), and the command reference, opened
from the Help menu, is searched on "all pages": each Return moves to the next
topic whose help text holds the word, in the order of the help file.
Screenshots of both are kept for a person to look at."""

import os
import re
import shutil
import sys
import tempfile


from e2e_lib import (check, click, decline_until_exit, find, open_item, run, screenshot,
                     start_with_file, wait_for)

SCRIPT = "series Beta = 1\nscalar b = beta\nprint beta\n"


def editor_on(app, name):
    """The editor showing the file name, as a window or a tab."""
    for w in app.children:
        if w.roleName != "frame":
            continue
        if name in w.name:
            return w
        if w.name == "vemzo: script editor" and w.findChild(
                lambda n: n.roleName == "page tab" and name in n.name, retry=False,
                requireResult=False) is not None:
            return w
    return None


def showing(node, **kw):
    return node.findChild(lambda n: all(getattr(n, k) == v for k, v in kw.items()) and n.showing,
                          retry=False, requireResult=False)


def shown_dialog(app, title):
    for w in app.children:
        if w.name == title and w.showing:
            return w
    return None


def replace_in_editor(app, shotdir):
    editor = wait_for(lambda: editor_on(app, "find.inp"), 20, "the script editor on find.inp")
    text = find(editor, roleName="text")
    wait_for(lambda: text.text == SCRIPT, 10, "the script's text")
    click(wait_for(lambda: showing(editor, name="Replace...", roleName="push button"), 10,
                   "the Replace... button"))
    dlg = wait_for(lambda: shown_dialog(app, "vemzo: replace"), 10, "the replace dialog")
    find_entry = find(dlg, name="Find:", roleName="text")
    with_entry = find(dlg, name="Replace with:", roleName="text")
    # the dialog has no window manager to give it the keyboard: the entries
    # are filled through their accessible text
    find_entry.text = "beta"
    with_entry.text = "gam"
    wait_for(lambda: find_entry.text == "beta" and with_entry.text == "gam", 10,
             "the find and replace strings")
    click(find(dlg, name="Match case", roleName="check box"))
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_replace_dialog.png"))
    click(find(dlg, name="Window", roleName="push button"))
    # Match case is off: "Beta" goes too
    want = "series gam = 1\nscalar b = gam\nprint gam\n"
    wait_for(lambda: text.text == want, 10, f"the replaced text, now {text.text!r}")
    click(find(dlg, name="Close", roleName="push button"))
    wait_for(lambda: shown_dialog(app, "vemzo: replace") is None, 10, "the dialog closed")
    # one Undo takes the whole Replace all back
    click(wait_for(lambda: showing(editor, name="Undo", roleName="push button"), 10,
                   "the Undo button"))
    wait_for(lambda: text.text == SCRIPT, 10, f"the script back as it was, now {text.text!r}")


def topics_holding(helpfile, needle):
    """The topic names whose raw text (from the topic line to the next) holds
    needle, in the order of the file: what "all pages" visits from the index."""
    with open(helpfile, encoding="utf-8") as f:
        raw = f.read()
    starts = [m.start() + 1 for m in re.finditer(r"\n# ", raw)]
    names = []
    for i, b in enumerate(starts):
        e = starts[i + 1] if i + 1 < len(starts) else len(raw)
        if raw.find(needle, b, e + len(needle) - 1) >= 0:
            names.append(raw[b + 2:].split(None, 1)[0])
    return names


def all_pages_in_help(app, frame, helpfile, shotdir):
    needle = "Arellano"
    expected = topics_holding(helpfile, needle)
    check(len(expected) >= 2, f"the help file has {needle} in two topics: {expected}")
    open_item(find(frame, roleName="menu bar"), ["Help", "Command reference"])
    help_win = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame" and
                                          w.name == "vemzo: command reference"), None), 20,
                        "the command reference")
    scope = find(help_win, name="Search scope", roleName="combo box")
    click(scope)
    click(wait_for(lambda: next(iter(m for w in app.children
                                     for m in w.findChildren(lambda n: n.roleName == "menu item"
                                                             and n.name == "all pages"
                                                             and n.showing)), None),
                   10, "the all pages choice"))
    entry = find(help_win, name="Find", roleName="text")
    entry.text = needle  # as in the replace dialog, through the accessible text
    wait_for(lambda: entry.text == needle, 10, "the word in the finder")
    pages = [t for t in help_win.findChildren(lambda n: n.roleName == "text") if t != entry]
    check(pages, "the help window has a page")
    page = pages[0]

    def on_topic(name):
        lines = page.text.lstrip().split("\n")
        return name in lines[0].split() and needle in page.text

    # Return moves on: to a later match on the page, then to the next topic
    for name in expected[:2]:
        for _ in range(12):
            entry.doActionNamed("activate")  # Return in the entry
            try:
                wait_for(lambda: on_topic(name), 3, f"the topic {name}")
                break
            except Exception:
                continue
        check(on_topic(name), f"all pages reached {name}, the page starts {page.text[:60]!r}")
        if shotdir and name == expected[0]:
            screenshot(os.path.join(shotdir, "e2e_help_all_pages.png"))


def quit_declining(frame, app, proc):
    """File > Quit, answering No to every question on the way out."""
    file_menu = find(frame, roleName="menu bar").child(name="File", roleName="menu")
    click(file_menu)
    click(wait_for(lambda: showing(file_menu, name="Quit", roleName="menu item"), 10,
                   "File > Quit"))

    def question():
        return next(iter(w for w in app.children if w.roleName in ("dialog", "alert", "frame")
                         and w.showing and showing(w, name="No", roleName="push button")),
                    None)

    decline_until_exit(proc, question, "vemzo did not end after File > Quit", "vemzo")


def test():
    vemzo = sys.argv[1]
    helpfile = sys.argv[2]
    shotdir = sys.argv[3] if len(sys.argv) > 3 else None
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-find-")
    try:
        proc, app, frame = start_with_file(vemzo, folder, "find.inp", SCRIPT)
        replace_in_editor(app, shotdir)
        all_pages_in_help(app, frame, helpfile, shotdir)
        quit_declining(frame, app, proc)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run(test))
