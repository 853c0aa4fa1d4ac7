"""vemzo started with no data; Tools > Preferences > General... opens the
preferences, where "Allow shell commands" is ticked and the tab width set to
6 on the Editor page, then OK. The user's configuration file holds both. The
program is quit and started again: the dialog shows the box ticked and the
width 6. Screenshots of the dialog are kept for a person to look at."""

import os
import sys

import pyatspi

from e2e_lib import (Failure, check, click, find, open_item, quit_from_menu, run, screenshot,
                     start_main, wait_for)

SHELL = "Allow shell commands"


def open_prefs(app, frame):
    menubar = find(frame, roleName="menu bar")
    open_item(menubar, ["Tools", "Preferences", "General..."])
    return wait_for(lambda: next(iter(w for w in app.children
                                      if w.name == "vemzo: preferences"), None),
                    20, "the preferences dialog")


def page_tab(dlg, name):
    return find(dlg, name=name, roleName="page tab")


def is_checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def tab_width(dlg):
    click(page_tab(dlg, "Editor"))
    spin = find(dlg, name="Number of spaces per tab", roleName="spin button")
    return spin


def rc_text():
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "vemzo", ".vemzo2rc")
    with open(path) as f:
        return f.read()


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    dlg = open_prefs(app, frame)
    shell = find(dlg, name=SHELL, roleName="check box")
    check(not is_checked(shell), "shell commands are allowed before any change")
    click(shell)
    wait_for(lambda: is_checked(shell), 10, f"{SHELL!r} ticked")
    screenshot(os.path.join(shotdir, "preferences_general.png"))
    spin = tab_width(dlg)
    spin.text = "6"
    screenshot(os.path.join(shotdir, "preferences_editor.png"))
    click(find(dlg, name="OK", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: preferences" for w in app.children), 20,
             "the preferences dialog to close")
    rc = wait_for(lambda: (lambda t: t if "shellok = true\n" in t else None)(rc_text()), 10,
                  "shellok = true in .vemzo2rc")
    check("tabwidth = 6\n" in rc, f"tabwidth = 6 not in the configuration file:\n{rc}")
    quit_from_menu(find(frame, roleName="menu bar"), proc)

    # the second run reads the preferences back
    proc, app, frame = start_main(vemzo)
    dlg = open_prefs(app, frame)
    shell = find(dlg, name=SHELL, roleName="check box")
    check(is_checked(shell), f"{SHELL!r} is not ticked after the restart")
    screenshot(os.path.join(shotdir, "preferences_general_after_restart.png"))
    spin = tab_width(dlg)
    check(spin.text == "6", f"the tab width after the restart is {spin.text!r}")
    screenshot(os.path.join(shotdir, "preferences_after_restart.png"))
    click(find(dlg, name="Cancel", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: preferences" for w in app.children), 20,
             "the preferences dialog to close")
    quit_from_menu(find(frame, roleName="menu bar"), proc)


if __name__ == "__main__":
    sys.exit(run(test))
