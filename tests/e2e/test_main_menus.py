"""vemzo started with no data: every top-level menu read back by name, the
data menus greyed out, a menu item whose work is not part of the program yet
answered by a message box that names it, and Quit ending the program."""

import sys

from e2e_lib import (check, click, escape, find, item_names, quit_from_menu, run, start_main,
                     wait_for)

TOP = ["File", "Tools", "Data", "View", "Add", "Sample", "Variable", "Model", "Help"]

EXPECTED = {
    "File": ["Open data", "Append data...", "Save data", "Save data as...", "Export data...",
             "Send To...", "New data set", "Clear data set", "New vemzo instance", "--",
             "Working directory...", "--", "Script files", "Session files", "Databases",
             "Function packages", "--", "Quit"],
    "Tools": ["Statistical tables", "P-value finder", "Distribution graphs", "Plot a curve",
              "Test statistic calculator", "Nonparametric tests", "--",
              "Seed for random numbers", "Define matrix...", "--", "Command log",
              "vemzo console", "Gnuplot", "Start GNU R", "Color tool", "--", "NIST test suite",
              "--", "Preferences"],
    "Data": ["Select all", "Define or edit list...", "Set selection from list...", "--",
             "Display values", "Edit values", "Add observations...",
             "Remove extra observations", "Paste from clipboard...", "--", "Dataset info",
             "String tables", "Observation markers...", "Variable labels...",
             "Set missing value code...", "--", "Dataset structure...", "Compact data...",
             "Expand data...", "Transpose data...", "Sort data..."],
    "View": ["Icon view", "--", "Graph specified vars", "Multiple graphs", "--",
             "Summary statistics", "Correlation matrix", "Cross Tabulation",
             "Principal components", "Mahalanobis distances", "Cross-correlogram"],
    "Add": ["Logs of selected variables", "Squares of selected variables",
            "Standardize selected variables", "Lags of selected variables",
            "First differences of selected variables", "Log differences of selected variables",
            "Percent changes...", "--", "Index variable", "Time", "Panel",
            "Dummies for selected discrete variables...", "Range dummy...",
            "Random variable...", "--", "Define new variable..."],
    "Sample": ["Set range...", "Restore full range", "--", "Restrict, based on criterion...",
               "Random sub-sample...", "Resample with replacement...",
               "Drop observations with missing values...", "Make sub-sample permanent", "--",
               "Show status", "Count missing values"],
    "Variable": ["Display values", "Summary statistics", "Normality test",
                 "Frequency distribution...", "Estimated density plot...", "Boxplot",
                 "Normal Q-Q plot...", "Gini coefficient", "Range-mean graph",
                 "Time series plot", "Panel plot...", "--", "Unit root tests", "Correlogram",
                 "Periodogram", "X-12-ARIMA analysis", "TRAMO analysis", "Filter",
                 "Hurst exponent", "BDS nonlinearity test", "Temporal disaggregation...", "--",
                 "Set missing value code...", "Edit attributes"],
    "Model": ["Ordinary Least Squares...", "Instrumental variables", "Other linear models", "--",
              "Univariate time series", "Multivariate time series", "Panel",
              "Limited dependent variable", "Robust estimation", "--",
              "Nonlinear Least Squares...", "Maximum likelihood...", "GMM...",
              "Simultaneous equations..."],
    "Help": ["Command reference", "Function reference", "Package help", "--", "User's guide",
             "Command reference (PDF)", "Keyboard shortcuts", "Tolmo primer",
             "Function package guide", "Maps in vemzo", "vemzo + DB.NOMICS", "vemzo + MPI",
             "vemzo + SVM", "vemzo + lpsolve", "--", "Check for updates", "About vemzo"],
}

# Without data only these menus can be opened.
OPEN_WITHOUT_DATA = {"File", "Tools", "Help"}


def open_menu(menubar, name):
    menu = menubar.child(name=name, roleName="menu")
    click(menu)
    wait_for(lambda: any(c.showing for c in menu.children if c.roleName != "tearoff menu item"),
             10, f"the {name} menu to open")
    return menu


def test():
    proc, app, frame = start_main(sys.argv[1])
    menubar = find(frame, roleName="menu bar")
    check([m.name for m in menubar.children] == TOP,
          f"top-level menus: {[m.name for m in menubar.children]}")

    for name in TOP:
        menu = menubar.child(name=name, roleName="menu")
        want_open = name in OPEN_WITHOUT_DATA
        check(menu.sensitive == want_open, f"{name} sensitive is {menu.sensitive}")
        if want_open:
            menu = open_menu(menubar, name)
        got = item_names(menu)
        check(got == EXPECTED[name], f"{name} menu items:\n got  {got}\n want {EXPECTED[name]}")
        if want_open:
            escape()

    # A choice whose work is not there yet says so, naming it.
    tools = open_menu(menubar, "Tools")
    click(tools.child(name="Gnuplot", roleName="menu item"))
    alert = wait_for(lambda: app.child(roleName="alert", retry=False), 10, "the message box")
    texts = [n.name for n in alert.findChildren(lambda n: n.roleName == "label")]
    check("Gnuplot is not available yet" in texts, f"message box says {texts}")
    click(alert.child(name="Close", roleName="push button"))
    wait_for(lambda: not any(a.showing for a in app.findChildren(
        lambda n: n.roleName == "alert", recursive=False)), 10, "the message box to close")

    # File > Quit ends the program normally.
    quit_from_menu(menubar, proc)


if __name__ == "__main__":
    sys.exit(run(test))
