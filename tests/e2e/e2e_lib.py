"""Helpers of the end-to-end scripts: start the built vemzo, find it and its
widgets in the accessibility tree, open menus with real pointer clicks, and
take screenshots. Scripts run under run_e2e.py, which provides the desktop."""

import glob
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from dogtail import config

config.logDebugToFile = False
config.logDebugToStdOut = False
config.searchShowingOnly = False
config.defaultDelay = 0.3
config.actionDelay = 0.3
config.searchCutoffCount = 10
config.searchBackoffDuration = 0.5

from dogtail import rawinput, tree  # noqa: E402  (after the configuration)
from dogtail.predicate import GenericPredicate  # noqa: E402


class Failure(Exception):
    pass


def check(cond, msg):
    if not cond:
        raise Failure(msg)


def start_vemzo(vemzo, *args):
    """Starts the program (it stays in this script's process group, which the
    runner stops at the end)."""
    env = dict(os.environ)
    return subprocess.Popen([vemzo] + list(args), env=env)


def start_main(vemzo, *args):
    """Starts the program (on args) and finds it: the process, the application
    and its main window."""
    proc = start_vemzo(vemzo, *args)
    app = find_app()
    return proc, app, main_frame(app)


def start_with_file(vemzo, folder, name, text):
    """Writes text to the file name in folder and starts the program on it:
    the process, the application and its main window."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return start_main(vemzo, path)


def cli_output(cli, datafile, commands, script="run.inp"):
    """What vemzocli prints for the commands after opening datafile, run in
    batch mode from a script in a fresh folder (its HOME too)."""
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-cli-")
    path = os.path.join(folder, script)
    with open(path, "w") as f:
        f.write(f'open "{datafile}"\n{commands}\n')
    return subprocess.run([cli, "-b", path], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, HOME=folder)).stdout


def wait_for(pred, timeout=20, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            v = pred()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.25)
    raise Failure(f"timed out waiting for {what}")


def find_app(name="vemzo", timeout=30):
    def look():
        for app in tree.root.applications():
            if app.name == name:
                return app
        return None
    return wait_for(look, timeout, f"application {name} in the accessibility tree")


def main_frame(app, title="vemzo"):
    return wait_for(lambda: app.child(name=title, roleName="frame", retry=False),
                    20, f"frame {title}")


def find(node, timeout=10, **kw):
    """First descendant matching name / roleName (GenericPredicate)."""
    return wait_for(lambda: node.findChild(GenericPredicate(**kw), retry=False,
                                           requireResult=False), timeout, f"widget {kw}")


def find_text_view(node, timeout=10):
    """The first multi-line text of node: a window's text view, not the one-line entry of
    the finder that many windows carry beside it."""
    return wait_for(lambda: node.findChild(
        lambda n: n.roleName == "text" and n.getState().contains(pyatspi.STATE_MULTI_LINE),
        retry=False, requireResult=False), timeout, "a multi-line text")


def labels_of(node):
    """The texts of the labels below node, in tree order."""
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def logged_line(app, menubar, head, timeout=10):
    """Opens Tools > Command log and returns the first line of the log that starts with
    head, once it shows."""
    open_item(menubar, ["Tools", "Command log"])
    logwin = wait_for(lambda: next(iter(f for f in app.children if f.roleName == "frame"
                                        and f.name == "vemzo: command log"), None), 20,
                      "the command log window")
    view = find_text_view(logwin)
    return wait_for(lambda: next(iter(l for l in view.text.splitlines() if l.startswith(head)),
                                 None), timeout, f"a logged line starting {head!r}")


def open_item(menubar, path):
    """Opens the menus along path with real clicks and clicks its last item."""
    node = menubar
    for i, name in enumerate(path):
        role = "menu" if i < len(path) - 1 else "menu item"
        node = wait_for(lambda n=node, nm=name, r=role: n.child(name=nm, roleName=r, retry=False),
                        10, " > ".join(path[:i + 1]))
        click(node)
    return node


def menu_item(menu, name):
    """The item or submenu name of an open menu, once it shows."""
    def shown():
        item = menu.findChild(lambda n: n.roleName in ("menu item", "menu") and n.name == name,
                              retry=False, requireResult=False)
        return item if item is not None and item.showing else None
    return wait_for(shown, 10, f"menu item {name}")


def item_names(menu):
    """Names of a menu's items in order; separators as "--"."""
    out = []
    for c in menu.children:
        # The UI manager keeps a hidden "Empty" item in every menu.
        if not c.getState().contains(pyatspi.STATE_VISIBLE):
            continue
        if c.roleName == "separator":
            out.append("--")
        elif c.roleName in ("menu item", "menu", "check menu item", "radio menu item"):
            out.append(c.name)
    return out


def data_file_options(app):
    """The question of how to read a CSV file's first column, once it is up,
    and its two choices."""
    options = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"),
                                    None), 20, "the data file options")
    radios = options.findChildren(lambda n: n.roleName == "radio button")
    check(len(radios) == 2, f"data file options: {[r.name for r in radios]}")
    return options, radios


def click(node):
    """A real pointer click in the middle of the widget."""
    x, y = node.position
    w, h = node.size
    rawinput.click(x + w // 2, y + h // 2)


def series_popup(app, table, name):
    """The series list's popup for the series name: chosen with a click, then a right
    click on it, as a user does; returns the popup once it shows."""
    cell = table.findChild(lambda n: n.roleName == "table cell" and n.name == name)
    click(cell)
    x, y = cell.position
    w, h = cell.size
    rawinput.click(x + w // 2, y + h // 2, button=3)
    return wait_for(lambda: next((m for m in app.findChildren(
        lambda n: n.roleName == "menu" and n.showing and n.parent.roleName == "window")), None),
        10, "the series popup")


def escape():
    rawinput.pressKey("Escape")


def screenshot(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return path


def quit_from_menu(menubar, proc):
    """File > Quit with real clicks (declining to save the record of the
    commands); the program must end with status 0."""
    file_menu = menubar.child(name="File", roleName="menu")
    click(file_menu)
    def shown_quit():
        item = file_menu.child(name="Quit", roleName="menu item", retry=False)
        return item if item is not None and item.showing else None
    click(wait_for(shown_quit, 10, "File > Quit"))
    # Commands were recorded (opening a file is one): the offer to save
    # their record, or the session, is declined.
    def save_prompt():
        return next(iter(w for app in tree.root.applications() if app.name == "vemzo"
                         for w in app.children
                         if w.name in ("vemzo: save commands", "vemzo: save session")), None)
    decline_until_exit(proc, save_prompt, "vemzo did not end after File > Quit", "vemzo")


def decline_until_exit(proc, prompt, not_ended, program):
    """Answers No to each question prompt() finds until the program ends (at
    most 20 seconds); it must end with status 0."""
    deadline = time.monotonic() + 20
    while proc.poll() is None and time.monotonic() < deadline:
        try:
            p = prompt()
            if p is not None:
                no = p.child(name="No", roleName="push button", retry=False)
                if no is not None:
                    click(no)
        except Exception:
            pass  # the program is ending: its windows leave the tree
        time.sleep(0.25)
    try:
        status = proc.wait(timeout=5)
    except Exception:
        raise Failure(not_ended)
    check(status == 0, f"{program} ended with status {status}")


def plot_files():
    """The plot files the program keeps in its dot folder, newest last."""
    home = os.environ.get("XDG_CONFIG_HOME", os.path.join(os.environ["HOME"], ".config"))
    files = glob.glob(os.path.join(home, "vemzo", "vemzoplot.*"))
    files = [f for f in files if not f.endswith(".err")]
    return sorted(files, key=os.path.getmtime)


def file_holding(text):
    """The newest plot file that holds text, or None."""
    for f in reversed(plot_files()):
        with open(f, errors="replace") as fp:
            if text in fp.read():
                return f
    return None


def run(test):
    """Runs test() and turns its outcome into the exit status."""
    try:
        test()
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print("PASS")
    return 0


def shown_window(app, title, what, timeout=20):
    """The showing top-level window of app titled title, once it is up."""
    return wait_for(lambda: next(iter(w for w in app.children if w.name == title and w.showing),
                                 None), timeout, what)


def run_with_picture(test, picture):
    """run(test), keeping a screenshot of the screen at path picture when the test fails."""
    def pictured():
        try:
            test()
        except Failure:
            screenshot(picture)
            raise
    return run(pictured)


def table_cells(table):
    """The names of the table cells below table, in tree order."""
    return [c.name for c in table.findChildren(lambda n: n.roleName == "table cell")]
