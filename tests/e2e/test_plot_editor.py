"""A plot edited, exported and put on the graph page, as a user does it. Tools >
Distribution graphs draws the N(0,1) density; the plot window's menu > Edit opens the
plot editor, where the plot's title is typed and the curve's colour chosen; OK draws the
plot again: its file holds the new title and colour, and screenshots before and after are
kept. "Save as PDF..." opens the export dialog, whose Save runs the file chooser: the file
is a one-page PDF of the dialog's size (5 by 3.5 inches). "Save to session as icon" puts
the plot in the session; the icon view's "Add to graph page" and the graph page's Display
compile the page, whose PDF goes to the desktop's PDF viewer (a stand-in that records
what it is handed)."""

import os
import re
import subprocess
import sys
import time

from dogtail import rawinput
from e2e_lib import (check, click, file_holding, find, menu_item, run, screenshot, start_main,
                     wait_for)


def frames(app):
    return [w for w in app.children if w.roleName in ("frame", "dialog")]


def frame_named(app, pred, what, timeout=30):
    return wait_for(lambda: next(iter(w for w in frames(app) if pred(w.name)), None), timeout,
                    what)


def install_pdf_viewer_stub(home):
    """The desktop's default PDF handler becomes a script that appends the path it is
    given to a log (GIO finds it through the XDG folders run_e2e.py set)."""
    log = os.path.join(home, "viewer.log")
    script = os.path.join(home, "stub-viewer.sh")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(script, 0o755)
    data = os.environ.get("XDG_DATA_HOME", os.path.join(home, ".local", "share"))
    apps = os.path.join(data, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "vemzo-stub-viewer.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stub PDF viewer\n"
                f"Exec={script} %f\nMimeType=application/pdf;\nNoDisplay=true\n")
    config = os.environ.get("XDG_CONFIG_HOME", os.path.join(home, ".config"))
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\napplication/pdf=vemzo-stub-viewer.desktop\n")
    return log


def viewed(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [line.strip() for line in f if line.strip()]


def popup(app, what):
    """The popup menu that shows (a menu of its own window, not one of a menu bar)."""
    return wait_for(lambda: next(iter(m for m in app.findChildren(
        lambda n: n.roleName == "menu" and n.showing and n.parent.roleName == "window")),
        None), 10, what)


def icon_menu(app, view, name):
    """The icon view's menu of the icon name, from a right click on its picture."""
    icon = wait_for(lambda: next(iter(n for n in view.findChildren(
        lambda n: n.name == name and n.roleName != "label") if n.size[0] > 0), None),
        20, f"the icon of {name}")
    x, y = icon.position
    w, h = icon.size
    rawinput.click(x + w // 2, y + h // 2, button=3)
    return popup(app, f"the menu of {name}")


def plot_menu_item(app, plot, name):
    """The plot window's menu from its toolbar button, and the item name in it."""
    click(find(plot, name="Menu", roleName="push button"))
    return wait_for(lambda: next(iter(m for m in app.findChildren(
        lambda n: n.roleName == "menu item" and n.name == name) if m.showing), None),
        10, f"the plot menu's {name}")


def entry_after_label(node, caption):
    """The text entry on the row of the label caption (the nearest to its right)."""
    label = wait_for(lambda: node.findChild(lambda n: n.roleName == "label"
                                            and n.name == caption and n.showing,
                                            retry=False, requireResult=False),
                     10, f"the label {caption}")
    lx, ly = label.position
    lh = label.size[1]
    entries = [e for e in node.findChildren(lambda n: n.roleName == "text" and n.showing)
               if abs((e.position[1] + e.size[1] // 2) - (ly + lh // 2)) < 15
               and e.position[0] > lx]
    check(entries, f"no entry beside {caption}")
    return min(entries, key=lambda e: e.position[0])


def type_into(entry, text):
    click(entry)
    rawinput.keyCombo("<Control>a")
    rawinput.typeText(text)
    wait_for(lambda: entry.text == text, 10, f"{text!r} typed")


def save_in_chooser(app, folder, name):
    """Types the name into the save chooser, moves to folder with a typed path, saves;
    the path of the file, once it is there."""
    chooser = find(app, roleName="file chooser", timeout=20)
    entry = wait_for(lambda: next(iter(n for n in chooser.findChildren(
        lambda n: n.roleName == "text" and n.showing)), None), 10, "the chooser's name entry")
    path = os.path.join(folder, name)
    # The name entry completes typed paths as they are typed (and more slowly
    # on a loaded machine), so the path is set whole through the entry's text.
    entry.text = path
    wait_for(lambda: entry.text == path, 10, f"{path!r} set in the chooser")
    save = find(chooser, name="Save", roleName="push button")

    def gone():
        try:
            return chooser.dead or not chooser.showing
        except Exception:
            return True
    for _ in range(10):
        click(save)
        time.sleep(1)
        if gone():
            break
    check(gone(), f"the chooser did not take {name}")
    wait_for(lambda: os.path.exists(path), 30, f"the file {name}")
    return path


def pdf_info(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=30).stdout
    info = {}
    for line in out.splitlines():
        k, _, v = line.partition(":")
        info[k.strip()] = v.strip()
    return info


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    shotdir = os.environ.get("VEMZO_SCREENSHOT_DIR", shotdir)
    home = os.environ["HOME"]
    log = install_pdf_viewer_stub(home)
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")
    tools = menubar.child(name="Tools", roleName="menu")
    click(tools)
    click(menu_item(tools, "Distribution graphs"))
    calc = frame_named(app, lambda n: n == "vemzo: distribution graphs", "the calculator")
    click(find(calc, name="OK", roleName="push button"))
    plot = frame_named(app, lambda n: n.startswith("vemzo: graph"), "the plot window")
    path = wait_for(lambda: file_holding("# N(0,1)"), 20, "the normal plot's file")
    time.sleep(1)
    before = screenshot(os.path.join(shotdir, "e2e-plot-editor-before.png"))

    # Edit: a title and the curve's colour
    click(plot_menu_item(app, plot, "Edit"))
    editor = frame_named(app, lambda n: n == "vemzo plot controls", "the plot editor")
    time.sleep(2)  # placed over its plot window once it is mapped
    type_into(entry_after_label(editor, "Title of plot"), "Standard normal density")
    click(find(editor, name="Lines", roleName="page tab"))
    click(find(editor, name="color of line 1", roleName="push button"))
    chooser = frame_named(app, lambda n: n == "vemzo: graph color selection",
                          "the colour chooser")
    swatch = wait_for(lambda: next(iter(n for n in chooser.findChildren(
        lambda n: n.roleName == "radio button" and n.name == "Red" and n.showing)), None), 10,
        "the red swatch")
    click(swatch)
    click(find(chooser, name="Select", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: graph color selection" for w in frames(app)),
             10, "the colour chooser to close")
    click(find(editor, name="OK", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo plot controls" for w in frames(app)), 20,
             "the editor to close after OK")
    path = wait_for(lambda: file_holding("Standard normal density"), 20,
                    "the plot file with the new title")
    with open(path) as f:
        text = f.read()
    check('set title "Standard normal density"' in text, text)
    # the curve's own colour, on its plot line (a theme may colour the border too)
    colours = re.findall(r' w lines[^\n]* lc rgb "#([0-9a-fA-F]{6})"', text)
    check(colours, f"no line colour in the plot file:\n{text}")
    r, g, b = (int(colours[0][i:i + 2], 16) for i in (0, 2, 4))
    check(r > 0xb0 and g < 0x50 and b < 0x50, f"the line is not red: #{colours[0]}")
    time.sleep(1)
    after = screenshot(os.path.join(shotdir, "e2e-plot-editor-after.png"))
    check(os.path.getsize(before) > 0 and os.path.getsize(after) > 0, "empty screenshots")

    # Save as PDF: the export dialog, then the file chooser
    click(plot_menu_item(app, plot, "Save as PDF..."))
    saver = frame_named(app, lambda n: n == "vemzo: save graph", "the export dialog")
    click(find(saver, name="Save", roleName="push button"))
    pdf = save_in_chooser(app, home, "normal.pdf")
    with open(pdf, "rb") as f:
        check(f.read(5) == b"%PDF-", "the saved file is no PDF")
    info = pdf_info(pdf)
    check(info.get("Pages") == "1", f"pdfinfo: {info}")
    check(info.get("Page size", "").startswith("360 x 252"), f"not 5 by 3.5 inches: {info}")
    click(find(saver, name="Close", roleName="push button"))
    wait_for(lambda: not any(w.name == "vemzo: save graph" for w in frames(app)), 10,
             "the export dialog to close")

    # to the session, then onto the graph page, which is shown as PDF
    click(plot_menu_item(app, plot, "Save to session as icon"))
    view = frame_named(app, lambda n: n == "vemzo: icon view", "the icon view")
    click(menu_item(icon_menu(app, view, "Graph 1"), "Add to graph page"))
    click(menu_item(icon_menu(app, view, "Graph page"), "Display"))
    options = frame_named(app, lambda n: "graph page options" in n, "the graph page options")
    click(find(options, name="OK", roleName="push button"))
    shown = wait_for(lambda: viewed(log), 90, "the graph page handed to the PDF viewer")
    check(len(shown) == 1, f"viewer got {shown}")
    page_pdf = shown[0]
    check(os.path.exists(page_pdf), f"no file {page_pdf}")
    with open(page_pdf, "rb") as f:
        check(f.read(5) == b"%PDF-", f"{page_pdf} is no PDF")
    check(pdf_info(page_pdf).get("Pages") == "1", f"the graph page: {pdf_info(page_pdf)}")
    screenshot(os.path.join(shotdir, "e2e-plot-editor-icon-view.png"))
    check(proc.poll() is None, f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
