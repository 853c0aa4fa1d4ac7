"""A second start of vemzo hands its file to the copy already running: vemzo
is started with no data, then `vemzo data.vmd`; the second asks whether to
start a new instance, is answered No, and exits with status 0, while the
first shows the file's series (read from the file itself). The first copy's
About box is then read and kept in a screenshot."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from dogtail import tree

from e2e_lib import (Failure, check, click, find, open_item, quit_from_menu, run, screenshot,
                     start_main, wait_for)


def series_in_file(path):
    with open(path) as f:
        return set(re.findall(r'<variable name="([^"]+)"', f.read()))


def question_of_second_copy(pid):
    """The question "Start a new vemzo instance?" shown by the process pid."""
    for app in tree.root.applications():
        if app.name != "vemzo" or app.get_process_id() != pid:
            continue
        for w in app.children:
            labels = [n.name for n in w.findChildren(lambda n: n.roleName == "label")]
            if "Start a new vemzo instance?" in labels:
                return w
    return None


def labels_of(node):
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-single-")
    data = os.path.join(folder, "data.vmd")
    shutil.copy(datafile, data)
    want = series_in_file(data)
    check(want, "the fixture names no series")

    first, app, frame = start_main(vemzo)
    table = find(frame, roleName="tree table")

    # The second copy is started in the data's folder with a relative name,
    # as a user types it.
    second = subprocess.Popen([vemzo, "data.vmd"], cwd=folder, env=dict(os.environ))
    question = wait_for(lambda: question_of_second_copy(second.pid), 30,
                        "the second copy's question")
    click(find(question, name="No", roleName="push button"))
    try:
        status = second.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("the second copy did not exit after handing over")
    check(status == 0, f"the second copy ended with status {status}")

    def cells():
        return {c.name for c in table.findChildren(lambda n: n.roleName == "table cell")}
    wait_for(lambda: want <= cells(), 20, f"the first copy to show the series {want}")
    check(first.poll() is None, "the first copy ended")
    wait_for(lambda: " data.vmd" in labels_of(frame), 10, "the data label of the first copy")
    screenshot(os.path.join(shotdir, "e2e-single-instance.png"))

    # The About box of the running copy.
    menubar = find(frame, roleName="menu bar")
    open_item(menubar, ["Help", "About vemzo"])
    about = wait_for(lambda: app.child(name="About vemzo", roleName="dialog", retry=False), 20,
                     "the About box")
    text = wait_for(lambda: " ".join(labels_of(about)) if "vemzo" in " ".join(labels_of(about))
                    else None, 10, "the About box's text")
    check("vemzo 2026a" in text, f"About box heading: {text}")
    check("Linux (x86_64, gtk3)" in text, f"About box platform: {text}")
    for button in ("News", "License", "Close"):
        check(about.findChild(lambda n, b=button: n.roleName == "push button" and n.name == b,
                              retry=False, requireResult=False) is not None,
              f"the About box lacks {button}")
    screenshot(os.path.join(shotdir, "e2e-about-box.png"))
    click(find(about, name="Close", roleName="push button"))
    quit_from_menu(menubar, first)


if __name__ == "__main__":
    sys.exit(run(test))
