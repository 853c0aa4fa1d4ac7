"""vemzo started without data: Tools > Test statistic calculator opens on its mean page;
the sample mean 10, standard deviation 2, size 16 and hypothesised mean 9 typed into its
entries, OK shows the t test in the "vemzo: hypothesis test" window (t(15) = 2 with R's
two-tailed p-value 2 * pt(-2, 15) = 0.06395) and the t(15) sampling distribution in a plot
window. A screenshot is kept for a person to look at."""

import os
import sys

from dogtail import rawinput
from e2e_lib import check, click, find, find_text_view, open_item, run, screenshot, start_main, \
    wait_for


def frame_named(app, name):
    return next(iter(w for w in app.children if w.roleName == "frame" and w.name == name), None)


def test():
    vemzo, shotdir = sys.argv[1], sys.argv[2]
    proc, app, frame = start_main(vemzo)
    menubar = find(frame, roleName="menu bar")
    open_item(menubar, ["Tools", "Test statistic calculator"])
    calc = wait_for(lambda: frame_named(app, "vemzo: test calculator"), 20,
                    "the test calculator window")
    for name, value in [("sample mean", "10"), ("std. deviation", "2"), ("sample size", "16"),
                        ("H0: mean =", "9")]:
        entry = find(calc, name=name, roleName="text")
        click(entry)
        rawinput.typeText(value)
    click(find(calc, name="OK", roleName="push button"))

    out = wait_for(lambda: frame_named(app, "vemzo: hypothesis test"), 30, "the test's window")
    text = wait_for(lambda: find_text_view(out).queryText().getText(0, -1) or None, 10,
                    "the test's text")
    for want in ["Test statistic: t(15) = (10 - 9)/0.5 = 2\n",
                 "Two-tailed p-value = 0.06395\n(one-tailed = 0.03197)\n"]:
        check(want in text, f"missing {want!r} in\n{text}")
    wait_for(lambda: next(iter(w for w in app.children if w.roleName == "frame"
                               and w.name.startswith("vemzo: graph")), None),
             30, "the sampling distribution's plot window")
    screenshot(os.path.join(shotdir, "e2e-htest-mean.png"))

    check(proc.poll() is None, f"vemzo ended early with status {proc.returncode}")


if __name__ == "__main__":
    sys.exit(run(test))
