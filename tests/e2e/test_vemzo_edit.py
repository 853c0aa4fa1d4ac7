"""The standalone script editor as a user meets it: vemzo_edit starts on a new
tolmo script, a script is typed key by key, the Run button of the toolbar
runs it, and the output window shows what vemzocli prints for the same
script in batch mode. A second tab is opened with the toolbar's New button;
closing the window through the window menu's Close (the window manager's
delete request) asks "really quit?", and Yes ends the program with status 0.
Screenshots of the editor and of its output window are kept for a person to
look at.

usage: test_vemzo_edit.py vemzo vemzo_edit vemzocli [screenshot folder]"""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile

from e2e_lib import Failure, check, click, decline_until_exit, find, run, screenshot, wait_for, find_text_view
from dogtail import rawinput, tree

SCRIPT_LINES = ["scalar base = 6", "scalar answer = base * 7", "print answer",
                "matrix m = {1, 2; 3, 4}", "print m"]


# ---- The window manager's Close, without a window manager -----------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _x11():
    lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XFree.argtypes = [ctypes.c_void_p]
    return lib


def _windows_titled(lib, dpy, win, title, out):
    name = ctypes.c_char_p()
    if lib.XFetchName(dpy, win, ctypes.byref(name)) and name.value is not None:
        if name.value.decode("latin-1") == title:
            out.append(win)
    root = ctypes.c_ulong()
    parent = ctypes.c_ulong()
    kids = ctypes.POINTER(ctypes.c_ulong)()
    n = ctypes.c_uint()
    if lib.XQueryTree(dpy, win, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                      ctypes.byref(n)):
        for i in range(n.value):
            _windows_titled(lib, dpy, kids[i], title, out)
        if kids:
            lib.XFree(kids)


def close_window_titled(title):
    """Sends the toplevel titled title the delete request that the Close item
    of a window manager's window menu sends (WM_DELETE_WINDOW)."""
    lib = _x11()
    dpy = lib.XOpenDisplay(None)
    check(dpy, "cannot open the X display")
    try:
        found = []
        _windows_titled(lib, dpy, lib.XDefaultRootWindow(dpy), title, found)
        check(found, f"no X window titled {title!r}")
        # GTK's hidden leader window may carry the program's name too: the
        # request goes to each, the leader ignores it
        for win in found:
            ev = _XEvent()
            ev.xclient.type = 33  # ClientMessage
            ev.xclient.window = win
            ev.xclient.message_type = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            ev.xclient.format = 32
            ev.xclient.data[0] = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            ev.xclient.data[1] = 0  # CurrentTime
            lib.XSendEvent(dpy, win, 0, 0, ctypes.byref(ev))
        lib.XFlush(dpy)
    finally:
        lib.XCloseDisplay(dpy)


# ---- The editor --------------------------------------------------------------

def find_editor_app(timeout=30):
    def look():
        for app in tree.root.applications():
            if app.name in ("vemzo_edit", "vemzo"):
                return app
        return None
    return wait_for(look, timeout, "vemzo_edit in the accessibility tree")


def frame_where(app, pred):
    for f in app.children:
        if f.roleName == "frame" and pred(f.name or ""):
            return f
    return None


def tool_button(frame, name):
    return frame.findChild(lambda n: n.name == name and n.showing and
                           n.roleName in ("push button", "toggle button"),
                           retry=False, requireResult=False)


def page_tabs(frame):
    return frame.findChildren(lambda n: n.roleName == "page tab")


def write_settings():
    """No completion pop-ups while the script is typed, in this run's private
    configuration."""
    cfg = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config")
    os.makedirs(os.path.join(cfg, "vemzo"), exist_ok=True)
    with open(os.path.join(cfg, "vemzo", ".vemzo2rc"), "w") as f:
        f.write("tolmo_completion = 0\n")


def script_part(lines):
    """The lines from the echo of the script's first line on: the banners
    of the two ways of running differ, what the script prints must not."""
    first = "? " + SCRIPT_LINES[0]
    return lines[lines.index(first):] if first in lines else lines


def batch_output(cli):
    """What vemzocli -b prints for the script from its first line on, the
    lines without blanks at the ends, empty lines dropped."""
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-edit-")
    path = os.path.join(folder, "same.inp")
    with open(path, "w") as f:
        f.write("\n".join(SCRIPT_LINES) + "\n")
    out = subprocess.run([cli, "-b", path], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, HOME=folder)).stdout
    return script_part([ln.strip() for ln in out.split("\n") if ln.strip()])


def printed_lines(text):
    """The printed lines of the output window from the script's first line
    on, empty lines dropped."""
    return script_part([ln.strip() for ln in text.split("\n") if ln.strip()])


def test():
    editor_prog = sys.argv[2]
    cli = sys.argv[3]
    shotdir = sys.argv[4] if len(sys.argv) > 4 else None
    write_settings()
    want = batch_output(cli)
    check(any("42" in ln for ln in want), f"vemzocli -b printed {want}")

    proc = subprocess.Popen([editor_prog], env=dict(os.environ))
    app = find_editor_app()
    frame = wait_for(lambda: frame_where(app, lambda t: t == "vemzo_edit"), 20,
                     "the editor's window")
    wait_for(lambda: len(page_tabs(frame)) == 1, 10, "the one tab of a new script")
    text = find_text_view(frame)
    check(text.text == "", f"a new script starts empty, holds {text.text!r}")
    click(text)
    for line in SCRIPT_LINES:
        rawinput.typeText(line)
        rawinput.pressKey("Return")
    wait_for(lambda: [ln.strip() for ln in text.text.strip().split("\n")] == SCRIPT_LINES, 15,
             "the typed script")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_vemzo_edit.png"))

    run_button = wait_for(lambda: tool_button(frame, "Run"), 10, "the Run button")
    click(run_button)
    output = wait_for(lambda: frame_where(app, lambda t: t.endswith("output")), 30,
                      "the output window")
    out_text = find_text_view(output)
    wait_for(lambda: "42" in out_text.text, 30, "the printed value in the output")
    got = printed_lines(out_text.text)
    check(got == want, f"the output window shows {got}, vemzocli -b prints {want}")
    check(out_text.text.startswith("using "), "the output names the program that ran: "
          f"{out_text.text[:80]!r}")
    if shotdir:
        screenshot(os.path.join(shotdir, "e2e_vemzo_edit_output.png"))

    # the output window, in front of the editor, is closed as the window
    # menu would close it; then a second tab from the toolbar, so that
    # closing the editor asks
    close_window_titled(output.name)
    wait_for(lambda: frame_where(app, lambda t: t.endswith("output")) is None, 10,
             "the output window closed")
    click(wait_for(lambda: tool_button(frame, "New window"), 10, "the New button"))
    wait_for(lambda: len(page_tabs(frame)) == 2, 10, "a second tab")

    close_window_titled("vemzo_edit")
    try:
        asked = wait_for(lambda: next(iter(d for d in app.children if d.roleName in
                                           ("dialog", "alert") and d.showing), None), 10,
                         "the question on closing")
    except Failure:
        shown = [(w.roleName, w.name, w.showing) for w in app.children]
        raise Failure(f"closing the editor asked nothing; its windows: {shown}, "
                      f"program status {proc.poll()}")
    said = " ".join(n.name for n in asked.findChildren(lambda n: n.roleName == "label"))
    check("Editing 2 scripts: really quit?" in said, f"closing asks, it says {said!r}")
    click(asked.child(name="Yes", roleName="push button"))
    # the changed script may still be offered for saving: declined
    decline_until_exit(
        proc, lambda: next(iter(w for w in app.children if w.roleName in ("dialog", "alert") and
                                w.showing), None),
        "vemzo_edit did not end after its window was closed", "vemzo_edit")


if __name__ == "__main__":
    sys.exit(run(test))
