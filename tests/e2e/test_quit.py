"""vemzo started with a CSV file; an OLS model's residuals are saved as a
series, so that the data have unsaved changes. File > Quit first offers to
save the session or the record of the commands (No), then asks about the data: Cancel keeps
the program running with the new series still listed; File > Quit again,
answered No to both, ends it with status 0. Screenshots of the data question
are kept for a person to look at."""

import os
import sys

from e2e_lib import Failure, check, click, find, menu_item, run, screenshot, wait_for
from test_model_ols import model_window, specify_ols, start_with_csv

DATA_Q = "Do you want to save changes you have\nmade to the current data set?"
PROMPTS = ("vemzo: save session", "vemzo: save commands")


def dialog_with_text(app, text):
    for w in app.children:
        if w.roleName not in ("dialog", "alert"):
            continue
        labels = w.findChildren(lambda n: n.roleName == "label")
        if any(text in (n.name or "") for n in labels):
            return w
    return None


def answer(app, text, button):
    try:
        dlg = wait_for(lambda: dialog_with_text(app, text), 20, f"the question {text!r}")
    except Failure:
        shown = [(w.roleName, w.name) for w in app.children]
        raise Failure(f"no question {text!r}; the program shows {shown}")
    click(find(dlg, name=button, roleName="push button"))
    wait_for(lambda: dialog_with_text(app, text) is None, 10, f"{text!r} to close")
    return dlg


def decline_save_prompt(app):
    """The offer to save the session (the sample changed with the model's
    saves) or the record of the commands, answered No."""
    prompt = wait_for(lambda: next(iter(w for w in app.children if w.name in PROMPTS), None),
                      20, "the offer to save the session or the commands")
    click(find(prompt, name="No", roleName="push button"))
    wait_for(lambda: not any(w.name in PROMPTS for w in app.children), 10,
             "the save offer to close")


def file_quit(frame):
    menubar = find(frame, roleName="menu bar")
    file_menu = menubar.child(name="File", roleName="menu")
    click(file_menu)
    click(menu_item(file_menu, "Quit"))


def test():
    vemzo, datafile, shotdir = sys.argv[1], sys.argv[2], sys.argv[3]
    proc, app, frame = start_with_csv(vemzo, datafile)

    # An OLS model, and its residuals saved as a new series.
    dlg = specify_ols(app, frame, "y", ("x1",))
    click(find(dlg, name="OK", roleName="push button"))
    win, _ = model_window(app)
    bar = find(win, roleName="menu bar")
    save = bar.child(name="Save", roleName="menu")
    click(save)
    click(menu_item(save, "Residuals"))
    namedlg = wait_for(lambda: next(iter(w for w in app.children if w.roleName == "dialog"),
                                    None), 20, "the name dialog")
    name = find(namedlg, roleName="text").text
    click(find(namedlg, name="OK", roleName="push button"))
    series_list = find(frame, roleName="tree table")

    def listed():
        return series_list.findChild(lambda n: n.roleName == "table cell" and n.name == name,
                                     retry=False, requireResult=False)
    wait_for(listed, 20, f"the series {name} in the main window's list")

    # Quit, Cancel at the data question: the program stays, the data too.
    click(frame)
    file_quit(frame)
    decline_save_prompt(app)
    question = wait_for(lambda: dialog_with_text(app, DATA_Q), 20, "the data question")
    screenshot(os.path.join(shotdir, "e2e-quit-data-question.png"))
    click(find(question, name="Cancel", roleName="push button"))
    wait_for(lambda: dialog_with_text(app, DATA_Q) is None, 10, "the data question to close")
    check(proc.poll() is None, f"vemzo ended after Cancel (status {proc.returncode})")
    check(listed() is not None, f"{name} is no longer listed after Cancel")

    # Quit again, No to both: the program ends without saving.
    file_quit(frame)
    decline_save_prompt(app)
    answer(app, DATA_Q, "No")
    try:
        status = proc.wait(timeout=20)
    except Exception:
        raise Failure("vemzo did not end after No")
    check(status == 0, f"vemzo ended with status {status}")


if __name__ == "__main__":
    sys.exit(run(test))
