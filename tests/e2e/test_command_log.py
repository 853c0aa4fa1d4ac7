"""vemzo started with a CSV file whose name holds blanks and a quote: Tools >
Command log opens the log window, which starts with the log's header lines
and records the opening of the file with its name quoted whole; asking again
raises the same window. A screenshot is kept for a person to look at."""

import os
import shutil
import sys
import tempfile

from e2e_lib import (Failure, check, click, find, open_item, run, screenshot, start_main, wait_for, find_text_view)


def log_frames(app):
    return [f for f in app.children
            if f.roleName == "frame" and f.name == "vemzo: command log"]


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = tempfile.mkdtemp(prefix="vemzo-e2e-")
    name = os.path.join(folder, 'my "best" ' + os.path.basename(datafile))
    shutil.copyfile(datafile, name)
    proc, app, frame = start_main(vemzo, name)
    # A CSV file is imported: keep the first-column default, decline a
    # time-series reading, close the report.
    click(find(app, name="OK", roleName="push button", timeout=20))
    click(find(app, name="No", roleName="push button", timeout=20))
    click(find(app, name="Close", roleName="push button", timeout=20))

    open_item(find(frame, roleName="menu bar"), ["Tools", "Command log"])
    logwin = wait_for(lambda: log_frames(app)[0] if log_frames(app) else None, 20,
                      "the command log window")
    view = find_text_view(logwin)
    text = wait_for(lambda: view.text if "# Log started" in view.text else None, 10,
                    "the log's text")
    lines = text.splitlines()
    check(lines[0].startswith("# Log started "), f"first line: {lines[0]!r}")
    check(lines[1] == "# Record of session commands.  Please note that this will",
          f"second line: {lines[1]!r}")
    quoted = 'open "' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'
    check(quoted in lines, f"no {quoted!r} in the log: {lines}")
    screenshot(os.path.join(shotdir, "e2e-command-log.png"))

    # Asking again raises the window already open.
    click(frame)
    open_item(find(frame, roleName="menu bar"), ["Tools", "Command log"])
    wait_for(lambda: len(log_frames(app)) == 1, 5, "one command log window")
    check(len(log_frames(app)) == 1, "a second command log window opened")
    if proc.poll() is not None:
        raise Failure(f"vemzo ended early with status {proc.returncode}")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run(test))
