// The preferences: the rules by which applied values reach the settings (without windows),
// the pages built from the settings table under Xvfb, OK writing the user's file, the fonts
// and their scale, the GTK themes and the working-directory dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glib.h>
#include <unistd.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/corepaths.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>

#include "core/filelists.h"
#include "core/fonts.h"
#include "core/prefsdlg.h"
#include "core/settings.h"
#include "core/workdir.h"
#include "plots/colors.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/textbuf.h"

namespace {

// Drives the settings table from both of its ends. Some tests pass PrefInput batches straight to
// store_pref_inputs(), others fill in the widgets of an open dialog and send it a response, and
// both then read the values back through the table or from the user's file. Settings, environment
// variables, the fonts in use, the plot defaults and the GTK settings are shared by the whole
// process, so the fixture and several tests put them back. Handlers for a dialog or message box
// are installed before the step that opens it.
class Prefs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    libvemzo_init();
    setenv("VEMZO_SYSTEM_RC", "", 1);
    // Defaults come back and the user's file is deleted, so nothing stored by an earlier test
    // counts. The test of an over-long entry relies on this when it checks that no file exists.
    rc_vars_reset();
    unlink(get_rcfile());
  }
  void TearDown() override {
    unsetenv("VEMZO_SYSTEM_RC");
    rc_vars_reset();
    // later tests write plain plot files
    set_default_png_scale(1.0);
    set_plotstyle("classic");
  }
  // The result of the lookup is dereferenced unchecked, so key must name a row of the table.
  static std::string value(const char *key) { return rc_var_value_string(*rc_var_lookup(key)); }
  // A failed ASSERT leaves just this helper; the test is marked as failed but goes on with the old
  // value.
  static void set(const char *key, const char *v) { ASSERT_EQ(find_and_set_rc_var(key, v), 0); }
  static PrefInput in(const char *key, PrefInputKind kind, const std::string &text) {
    return {rc_var_lookup(key), kind, text};
  }
};

// ---- Applying values, without windows ----------------------------------------------------

// The rules alone: no display is opened.
class PrefsApply : public Prefs {
protected:
  // Repeats the steps of the base instead of calling it, because the base starts GTK. The
  // inherited TearDown still runs after each of these tests.
  void SetUp() override {
    libvemzo_init();
    setenv("VEMZO_SYSTEM_RC", "", 1);
    rc_vars_reset();
    unlink(get_rcfile());
  }
};

// Each case stores its starting values, applies all its inputs in one call and compares the
// settings and the reported level. Clearing a text is not treated alike everywhere: Rbin keeps its
// old path while mpi_hosts becomes empty. useproxy also depends on another input, since a tick is
// stored as false when dbproxy has no address. Numbers are compared by value, so "1.0" chosen over
// a stored "1" is no change.
TEST_F(PrefsApply, AppliedValuesFollowTheKeepEmptyAndRestartRules) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, const char *>> before; // key, stored value
    std::vector<PrefInput> inputs;
    std::map<std::string, std::string> after; // key, value read back
    // 0 when nothing changed, 1 for a change that works at once, 2 when a changed setting needs a
    // restart. One restart setting lifts the whole batch to 2. The proxy ticked without an address
    // reports 1 even though useproxy reads false before and after.
    int level;
  } cases[] = {
      {"a cleared R path keeps the old one",
       {{"Rbin", "/opt/R/bin/R"}},
       {in("Rbin", PREF_TEXT, "")},
       {{"Rbin", "/opt/R/bin/R"}},
       0},
      {"white space only is no text either",
       {{"Rbin", "/opt/R/bin/R"}},
       {in("Rbin", PREF_TEXT, "  \t ")},
       {{"Rbin", "/opt/R/bin/R"}},
       0},
      {"a cleared MPI hosts file empties the setting",
       {{"mpi_hosts", "/etc/mpi/hosts"}},
       {in("mpi_hosts", PREF_TEXT, "")},
       {{"mpi_hosts", ""}},
       1},
      {"the proxy goes off when its address is cleared",
       {{"dbproxy", "proxy.example:8080"}, {"useproxy", "true"}},
       {in("dbproxy", PREF_TEXT, " "), in("useproxy", PREF_CHECK, "1")},
       {{"dbproxy", ""}, {"useproxy", "false"}},
       1},
      {"ticking the proxy without an address stores it off",
       {{"dbproxy", ""}, {"useproxy", "false"}},
       {in("dbproxy", PREF_TEXT, ""), in("useproxy", PREF_CHECK, "1")},
       {{"useproxy", "false"}},
       1},
      {"a text is trimmed at both ends",
       {},
       {in("python", PREF_TEXT, "  /opt/py/python3 \n")},
       {{"python", "/opt/py/python3"}},
       1},
      {"an unchanged value changes nothing",
       {{"tabwidth", "4"}, {"graph_scale", "1"}},
       {in("tabwidth", PREF_NUMBER, "4"), in("graph_scale", PREF_CHOICE_TEXT, "1.0")},
       {{"tabwidth", "4"}},
       0},
      {"a restart setting among others raises the level once",
       {{"themepref", "Adwaita"}},
       {in("tabwidth", PREF_NUMBER, "6"), in("themepref", PREF_CHOICE_TEXT, "HighContrast"),
        in("shellok", PREF_CHECK, "1"), in("icon_sizing", PREF_CHOICE_INDEX, "2")},
       {{"tabwidth", "6"},
        {"themepref", "HighContrast"},
        {"shellok", "true"},
        {"icon_sizing", "2"}},
       2},
      {"no language setting is the automatic choice: no restart notice",
       {},
       {in("langpref", PREF_CHOICE_TEXT, "Automatic")},
       {{"langpref", ""}},
       0},
      {"a list with nothing chosen keeps its value",
       {{"icon_sizing", "1"}},
       {in("icon_sizing", PREF_CHOICE_INDEX, "-1")},
       {{"icon_sizing", "1"}},
       0},
      {"a decimal list takes the chosen number",
       {},
       {in("graph_scale", PREF_CHOICE_TEXT, "1.4")},
       {{"graph_scale", "1.4"}},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the defaults again, so values stored by the case before cannot help it
    // pass.
    rc_vars_reset();
    for (const auto &[k, v] : c.before) {
      set(k, v);
    }
    // No case expects -1, so a call that leaves the level unwritten is caught.
    int level = -1;
    std::string msg;
    ASSERT_EQ(store_pref_inputs(c.inputs, &level, &msg), 0) << msg;
    EXPECT_EQ(level, c.level);
    for (const auto &[k, v] : c.after) {
      EXPECT_EQ(value(k.c_str()), v) << k;
    }
  }
}

TEST_F(PrefsApply, ATextLongerThanItsSettingIsRefusedByNameAndNothingChanges) {
  set("Rcommand", "xterm -e R");
  set("tabwidth", "4");
  // 259 bytes fit the Rcommand setting, 260 do not: never cut to a shorter command
  std::string fits(259, 'r');
  // The first length that must fail. The limit of 259 counts the bytes of the text itself, so 260
  // is one too many.
  std::string too_long(260, 'r');
  int level = -1;
  std::string msg;
  // The valid tabwidth comes first in the batch on purpose: if values were stored one by one, 8
  // would be in place before Rcommand is refused.
  EXPECT_EQ(
      store_pref_inputs({in("tabwidth", PREF_NUMBER, "8"), in("Rcommand", PREF_TEXT, too_long)},
                        &level, &msg),
      E_TOOLONG);
  EXPECT_EQ(msg, "Command to launch GNU R: the text is longer than 259 bytes");
  EXPECT_EQ(value("Rcommand"), "xterm -e R");
  EXPECT_EQ(value("tabwidth"), "4"); // the valid change beside it is not kept either

  ASSERT_EQ(store_pref_inputs({in("Rcommand", PREF_TEXT, fits)}, &level, &msg), 0) << msg;
  EXPECT_EQ(value("Rcommand"), fits);

  // a multi-byte text is measured in bytes
  std::string wide;
  // Stops at 64 characters of 2 bytes, which is 128 bytes: one over the limit of 127, although the
  // number of characters is only half of it.
  while (wide.size() < 128) {
    wide += "\xc3\xa9"; // é
  }
  EXPECT_EQ(store_pref_inputs({in("dbproxy", PREF_TEXT, wide)}, &level, &msg), E_TOOLONG);
  EXPECT_EQ(msg, "HTTP proxy: the text is longer than 127 bytes");
}

TEST_F(PrefsApply, SystemWideValuesStayExceptListsForThisRun) {
  // The three keys cover a check box, a text and a list, since the last is treated differently
  // from the first two.
  std::string sys = make_test_dir("prefs_sys") + "/vemzo.rc";
  ASSERT_TRUE(write_text_file(sys, "shellok = false\nRbin = /sys/R\nthemepref = Adwaita\n"));
  setenv("VEMZO_SYSTEM_RC", sys.c_str(), 1);
  ASSERT_EQ(read_win32_config(0, 0), 0);
  int level = -1;
  std::string msg;
  // The call succeeds although two of the inputs have no effect: values fixed by the system-wide
  // file are passed over without an error. The theme is accepted, and as it is a restart setting
  // it alone brings the level to 2.
  ASSERT_EQ(store_pref_inputs({in("shellok", PREF_CHECK, "1"), in("Rbin", PREF_TEXT, "/mine/R"),
                               in("themepref", PREF_CHOICE_TEXT, "HighContrast")},
                              &level, &msg),
            0)
      << msg;
  EXPECT_EQ(value("shellok"), "false");
  EXPECT_EQ(value("Rbin"), "/sys/R");
  EXPECT_EQ(value("themepref"), "HighContrast");
  EXPECT_EQ(level, 2);
}

// ---- The dialog ------------------------------------------------------------------------

// w and every widget inside it, in tree order.
std::vector<GtkWidget *> descendants(GtkWidget *w) {
  // A widget stands before its children, and children keep the order their container reports.
  // Searches that stop at the first match therefore find the outermost one on a branch.
  std::vector<GtkWidget *> out{w};
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr; l = l->next) {
      std::vector<GtkWidget *> sub = descendants(GTK_WIDGET(l->data));
      out.insert(out.end(), sub.begin(), sub.end());
    }
    // The list belongs to the caller but the widgets in it do not, so just the list is freed.
    g_list_free(kids);
  }
  return out;
}

// The widgets under w named after a setting, by name.
void collect_named(GtkWidget *w, std::map<std::string, GtkWidget *> &out) {
  // An unnamed GTK widget reports its class name, such as "GtkLabel", which is no setting key, so
  // the lookup also filters those out. If two widgets carried the same key, the later one in tree
  // order would be kept.
  for (GtkWidget *x : descendants(w)) {
    const char *name = gtk_widget_get_name(x);
    if (name != nullptr && rc_var_lookup(name) != nullptr) {
      out[name] = x;
    }
  }
}

// Gives the first notebook in tree order, or null when there is none.
GtkWidget *notebook_of(GtkWidget *dlg) {
  for (GtkWidget *x : descendants(dlg)) {
    if (GTK_IS_NOTEBOOK(x)) {
      return x;
    }
  }
  return nullptr;
}

// The parent must be a GtkGrid, because "top-attach" is a child property of that container.
// Widgets side by side in one row give the same number.
int grid_line_of(GtkWidget *w) {
  int top = -1;
  gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(w)), w, "top-attach", &top, nullptr);
  return top;
}

// The expected rows are worked out from the settings table itself, so a setting added to the table
// is covered without a change here, while a new page needs its label and the page count updated.
TEST_F(Prefs, PagesShowTheTableRowsWithChecksTwoPerLineAndFixedRowsInsensitive) {
  std::string sys = make_test_dir("prefs_pages") + "/vemzo.rc";
  ASSERT_TRUE(write_text_file(sys, "autoicon = false\nRbin = /sys/R\nthemepref = Adwaita\n"));
  setenv("VEMZO_SYSTEM_RC", sys.c_str(), 1);
  ASSERT_EQ(read_win32_config(0, 0), 0);

  // Tab constants count from 1 and notebook pages from 0, so TAB_HCCME must open page 5. The same
  // shift by one appears as p + 1 in the loop.
  GtkWidget *dlg = preferences_dialog(TAB_HCCME, nullptr);
  pump_events();
  GtkWidget *nb = notebook_of(dlg);
  ASSERT_NE(nb, nullptr);
  const char *labels[] = {"General", "Plots", "Programs", "Editor", "Network", "HCCME", "MPI"};
  ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)), 7);
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(nb)), 5);
  take_screenshot("preferences_hccme_page");
  for (int p = 0; p < 7; p++) {
    SCOPED_TRACE(labels[p]);
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), p);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb), page), labels[p]);
    // the rows of the table that belong to the page and are not hidden, from the table
    std::set<std::string> want;
    // The table has no stored length; a row with a null key ends it.
    for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
      if (row->tab == p + 1 && !(row->flags & CFG_HIDDEN)) {
        want.insert(row->key);
      }
    }
    std::map<std::string, GtkWidget *> shown;
    collect_named(page, shown);
    std::set<std::string> got;
    for (const auto &kv : shown) {
      got.insert(kv.first);
      // The table row must point at the very widget shown on the page, since the other tests reach
      // the widgets through that pointer.
      EXPECT_EQ(rc_var_lookup(kv.first.c_str())->widget, kv.second) << kv.first;
    }
    EXPECT_EQ(got, want);
    // check boxes per grid line: one on the HCCME page, at most two elsewhere
    std::map<int, int> per_line;
    for (const auto &kv : shown) {
      if (GTK_IS_CHECK_BUTTON(kv.second)) {
        // Two check boxes in the same grid row raise one counter to 2, so the largest counter is
        // the number of check boxes side by side.
        per_line[grid_line_of(kv.second)]++;
      }
    }
    int most = 0;
    for (const auto &kv : per_line) {
      most = std::max(most, kv.second);
    }
    if (p + 1 == TAB_HCCME) {
      // HCCME must have exactly one per line and General must really reach two, which proves that
      // pairing takes place. The remaining pages may have few check boxes or none, so for them
      // just the upper bound is checked.
      EXPECT_EQ(most, 1);
    } else if (p + 1 == TAB_GENERAL) {
      EXPECT_EQ(most, 2);
    } else {
      EXPECT_LE(most, 2);
    }
  }
  // the Help button serves the HCCME page only
  GtkWidget *help = find_button(dlg, "gtk-help");
  // The button may be labelled with the stock id or with the translated text and its mnemonic, so
  // both forms are tried.
  if (help == nullptr) {
    help = find_button(dlg, "_Help");
  }
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(help));
  // Changing the page must update the button at once, without reopening the dialog.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), 0);
  EXPECT_FALSE(gtk_widget_get_sensitive(help));

  // what the system-wide file fixed: a check box and an entry insensitive, a list not
  EXPECT_FALSE(gtk_widget_get_sensitive(rc_var_lookup("autoicon")->widget));
  EXPECT_FALSE(gtk_widget_get_sensitive(rc_var_lookup("Rbin")->widget));
  EXPECT_TRUE(gtk_widget_get_sensitive(rc_var_lookup("themepref")->widget));
  EXPECT_TRUE(gtk_widget_get_sensitive(rc_var_lookup("shellok")->widget));
  // the editor's tab width spins from 2 to 8
  double lo = 0, hi = 0;
  gtk_spin_button_get_range(GTK_SPIN_BUTTON(rc_var_lookup("tabwidth")->widget), &lo, &hi);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 8);
  gtk_widget_destroy(dlg);
  pump_events();
  // Destroying the dialog has to clear the pointers in the table, or later code would use a widget
  // that no longer exists.
  EXPECT_EQ(rc_var_lookup("Rbin")->widget, nullptr);
}

TEST_F(Prefs, OkWritesTheUserFileWithOneRestartNoticeAndTheValuesReadBack) {
  set("themepref", "Adwaita");
  set("Rbin", "/opt/R/bin/R");
  // Everything below goes through the widgets, as a user would do it, and nothing is stored until
  // the OK response.
  GtkWidget *dlg = preferences_dialog(0, nullptr);
  pump_events();
  auto widget = [](const char *key) { return rc_var_lookup(key)->widget; };
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("shellok")), TRUE);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget("themepref")), "HighContrast");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("swallow_console")), TRUE); // restart
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("tabwidth")), 7);
  // The cleared path is expected back unchanged in the file: the rule that Rbin keeps its old
  // value also holds when the dialog is used.
  gtk_entry_set_text(GTK_ENTRY(widget("Rbin")), "");
  gtk_entry_set_text(GTK_ENTRY(widget("mpi_hosts")), "  /home/me/hosts  ");
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget("HC_xsect")), "HC3");
  {
    // Must exist before the response is sent, because the notice opens while OK is handled. Two
    // restart settings have changed, themepref and swallow_console, yet exactly one text is
    // expected.
    DialogAnswerer boxes(true, true);
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    pump_events();
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"This change will take effect when you restart vemzo"});
  }
  const std::pair<const char *, const char *> want[] = {
      {"shellok", "true"}, {"themepref", "HighContrast"}, {"swallow_console", "true"},
      {"tabwidth", "7"},   {"Rbin", "/opt/R/bin/R"},      {"mpi_hosts", "/home/me/hosts"},
      {"HC_xsect", "HC3"}};
  std::string rc;
  ASSERT_TRUE(read_text_file(get_rcfile(), rc)) << get_rcfile();
  for (const auto &[key, v] : want) {
    // Key, blank, equals sign, blank, value and line end: the search takes in the line end, so a
    // longer value that merely begins with the expected one does not match.
    std::string line = std::string(key) + " = " + v + "\n";
    EXPECT_NE(rc.find(line), std::string::npos) << line << rc;
  }
  // a new reading of the file gives the same values
  rc_vars_reset();
  ASSERT_EQ(read_win32_config(0, 0), 0);
  for (const auto &[key, v] : want) {
    EXPECT_EQ(value(key), v) << key;
  }
}

TEST_F(Prefs, AnOverLongEntryKeepsTheDialogOpenAndTheFileUnwritten) {
  GtkWidget *dlg = preferences_dialog(TAB_PROGRAMS, nullptr);
  pump_events();
  GtkWidget *latex = rc_var_lookup("latex")->widget;
  ASSERT_TRUE(GTK_IS_ENTRY(latex));
  // the entry itself takes the whole text: nothing is cut while typing either
  std::string long_cmd = "/opt/" + std::string(300, 'x') + "/pdflatex";
  // The text has 5 + 300 + 9 = 314 bytes against a limit of 259. The entry must accept it whole,
  // so that the refusal comes from OK and not from silent shortening in the entry.
  gtk_entry_set_text(GTK_ENTRY(latex), long_cmd.c_str());
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(latex))), long_cmd);
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  // The box may open only after the response call has returned, so events are handled until it was
  // seen or the wait ran out.
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.text, "Command to compile TeX files: the text is longer than 259 bytes");
  // The default from the reset in SetUp is still in place: the refused text reached neither the
  // setting nor the file, and the dialog stays open for a correction.
  EXPECT_EQ(value("latex"), "pdflatex");
  EXPECT_FALSE(g_file_test(get_rcfile(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(gtk_widget_get_visible(dlg));
  gtk_widget_destroy(dlg);
  pump_events();
}

TEST_F(Prefs, ConsolePreferencesShowTheirThreeRowsAndReplaceTheMainDialog) {
  GtkWidget *main_dlg = preferences_dialog(0, nullptr);
  pump_events();
  // Opening this dialog has to close the main one. Its rows use the same widget pointers in the
  // table, which is why the next check expects the tabwidth pointer to be null.
  GtkWidget *dlg = console_prefs_dialog(nullptr);
  pump_events();
  EXPECT_EQ(rc_var_lookup("tabwidth")->widget, nullptr); // the main dialog is gone
  std::map<std::string, GtkWidget *> shown;
  collect_named(dlg, shown);
  std::set<std::string> got;
  for (const auto &kv : shown) {
    got.insert(kv.first);
  }
  EXPECT_EQ(got,
            (std::set<std::string>{"console_completion", "script_auto_bracket", "sview_style"}));
  EXPECT_EQ(console_prefs_dialog(nullptr), dlg); // raised, never a second one
  (void)main_dlg;
  // The position in the list is itself the stored value: choosing index 2 must set
  // console_completion to 2.
  gtk_combo_box_set_active(GTK_COMBO_BOX(rc_var_lookup("console_completion")->widget), 2);
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  pump_events();
  EXPECT_EQ(console_completion, 2);
}

// The graph scale and theme chosen on the Plots page reach the plot files written afterwards,
// and a plot window reading such a file takes the scale.
TEST_F(Prefs, PlotFilesWrittenAfterOkCarryTheChosenScaleAndTheme) {
  std::string dir = make_test_dir("plot_defaults");
  // Writes a small plot file and returns its whole text, including what opening the file put in
  // front of the plot command. Failures use EXPECT and an empty result, because the fatal ASSERT
  // forms cannot be used where a value is returned.
  auto write_plot = [&](const std::string &name) {
    std::string path = dir + "/" + name;
    int err = 0;
    PlotFile *pf = plot_file_open(PLOT_REGULAR, path, &err);
    EXPECT_EQ(err, 0);
    if (pf == nullptr) {
      return std::string();
    }
    fputs("plot '-' using 1:2 title 'y' w lines\n1 2\n2 4\ne\n", plot_file_stream(pf));
    EXPECT_EQ(plot_file_close(pf, 0), 0);
    std::string text;
    EXPECT_TRUE(read_text_file(path, text)) << path;
    return text;
  };
  // Goes through the dialog rather than the settings, so that the whole way from list to plot
  // defaults is tested. A failed ASSERT in here ends the lambda and not the test.
  auto choose = [](const char *scale, const char *theme) {
    GtkWidget *dlg = preferences_dialog(TAB_PLOTS, nullptr);
    pump_events();
    ASSERT_TRUE(
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(rc_var_lookup("graph_scale")->widget), scale));
    ASSERT_TRUE(
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(rc_var_lookup("graph_theme")->widget), theme));
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    pump_events();
  };
  // Scale 1 with the classic theme is the plain case: neither a scale line nor linetype lines are
  // written.
  choose("1", "classic");
  std::string plain = write_plot("plain.gp");
  EXPECT_EQ(plain.find("# scale"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("set linetype"), std::string::npos) << plain;

  choose("1.4", "dark2");
  EXPECT_EQ(value("graph_scale"), "1.4");
  EXPECT_EQ(value("graph_theme"), "dark2");
  std::string themed = write_plot("themed.gp");
  // The added line end lets the search match a scale line at the very start of the file as well,
  // while still demanding that it fills a line of its own.
  EXPECT_NE(("\n" + themed).find("\n# scale = 1.4\n"), std::string::npos) << themed;
  // the theme's own lines, as the theme file in the installation has them
  std::string theme_file;
  ASSERT_TRUE(read_text_file(std::string(vemzo_home()) + "data/gnuplot/dark2.gpsty", theme_file));
  EXPECT_NE(themed.find(theme_file), std::string::npos) << themed;
  // Line types work only for plots drawn after them, so they must stand before the plot command.
  EXPECT_LT(themed.find("set linetype 1 lc rgb \"#1b9e77\""), themed.find("plot '-'"));
  PlotSpec *spec = plotspec_new();
  g_strlcpy(spec->plot_file, (dir + "/themed.gp").c_str(), sizeof spec->plot_file);
  // Reading the file back closes the circle: the scale written as a comment line must arrive in
  // the spec as the number 1.4.
  EXPECT_EQ(plotspec_read_file(spec, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(spec->scale, 1.4);
  plotspec_destroy(spec);

  // a theme name that names no theme file is refused and the theme in use stays
  EXPECT_EQ(set_plotstyle("no-such-theme"), E_DATA);
  EXPECT_EQ(set_plotstyle("../../etc/passwd"), E_DATA);
  EXPECT_STREQ(get_plotstyle(), "dark2");
  EXPECT_EQ(set_default_png_scale(7), E_INVARG);
  EXPECT_EQ(get_default_png_scale(), 1.4);
  // The refusals above may leave an error message pending, which later boxes would show instead of
  // their own text.
  vemzo_error_clear();
}

// The graph font row opens the plots' font chooser; the choice is the setting only once
// applied, and a dialog cancelled after a choice leaves the plots' font as it was.
TEST_F(Prefs, GraphFontRowUsesThePlotFontChooser) {
  // Sets the font in use without touching the Png_font setting, so the two can be told apart after
  // the cancelled round.
  ASSERT_EQ(set_vemzo_png_font("Sans 9"), 0);
  // Chooses a font in the chooser and then ends the preferences dialog with the given response.
  // The button is looked up on each call, because every new dialog makes its own.
  auto pick = [](GtkWidget *prefs, const char *font, int prefs_response) {
    GtkWidget *button = rc_var_lookup("Png_font")->widget;
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    EXPECT_FALSE(GTK_IS_ENTRY(button));
    bool met = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *chooser) {
          met = chooser == graph_font_chooser();
          gtk_font_chooser_set_font(GTK_FONT_CHOOSER(chooser), font);
          gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
        },
        &timed_out, prefs);
    gtk_button_clicked(GTK_BUTTON(button));
    // Checked straight after the click, so the click must not return before the chooser has been
    // answered.
    EXPECT_TRUE(met);
    EXPECT_FALSE(timed_out);
    // The label shows the choice at once, even though nothing is stored until the preferences
    // dialog itself is confirmed.
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), font);
    gtk_dialog_response(GTK_DIALOG(prefs), prefs_response);
    pump_events();
  };
  GtkWidget *dlg = preferences_dialog(TAB_PLOTS, nullptr);
  pump_events();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(rc_var_lookup("Png_font")->widget)), "Sans 9");
  // Cancel after a choice: the label read "Serif 12", but neither the setting nor the font used
  // for plots may have moved.
  pick(dlg, "Serif 12", GTK_RESPONSE_CANCEL);
  EXPECT_EQ(value("Png_font"), "");
  EXPECT_STREQ(vemzo_png_font(), "Sans 9");

  dlg = preferences_dialog(TAB_PLOTS, nullptr);
  pump_events();
  pick(dlg, "Serif 12", GTK_RESPONSE_OK);
  EXPECT_EQ(value("Png_font"), "Serif 12");
  EXPECT_STREQ(vemzo_png_font(), "Serif 12");
}

// The menu actions wait for their dialog: the call returns only once the dialog has closed,
// and says whether it was cancelled.
TEST_F(Prefs, ActionsWaitForTheirDialogAndLearnWhetherItWasCancelled) {
  struct Case {
    const char *what;
    // Held as functions so that the handler can be installed first; each of these calls blocks
    // until its dialog has closed. They return 0 for OK and 1 for Cancel or for a window closed by
    // its frame.
    std::function<int()> open;
    std::function<void(GtkWidget *)> close;
    int want;
  };
  const Case cases[] = {
      {"OK", [] { return run_preferences_dialog(TAB_PLOTS, nullptr); },
       [](GtkWidget *d) { click_response(d, GTK_RESPONSE_OK); }, 0},
      {"Cancel", [] { return run_preferences_dialog(0, nullptr); },
       [](GtkWidget *d) { click_response(d, GTK_RESPONSE_CANCEL); }, 1},
      {"window closed", [] { return run_preferences_dialog(0, nullptr); }, close_by_frame, 1},
      {"console Cancel", [] { return run_console_prefs_dialog(nullptr); },
       [](GtkWidget *d) { click_response(d, GTK_RESPONSE_CANCEL); }, 1},
      {"console OK", [] { return run_console_prefs_dialog(nullptr); },
       [](GtkWidget *d) { click_response(d, GTK_RESPONSE_OK); }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool met = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *d) {
          met = true;
          c.close(d);
        },
        &timed_out);
    EXPECT_EQ(c.open(), c.want);
    EXPECT_TRUE(met);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(find_visible_dialog(), nullptr); // the dialog is gone
  }
  // the working-directory action returns once its dialog is closed, not before
  bool was_open = false, timed_out = false;
  on_next_dialog(
      [&](GtkWidget *d) {
        // Compared inside the handler, since the dialog exists only until the response below is
        // handled.
        was_open = workdir_dialog_window() == d;
        click_response(d, GTK_RESPONSE_CANCEL);
      },
      &timed_out);
  workdir_dialog0();
  EXPECT_TRUE(was_open);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(workdir_dialog_window(), nullptr);
}

// ---- Fonts -----------------------------------------------------------------------------

TEST(FontNames, SizeIsTheNumberAfterTheLastBlank) {
  struct Case {
    const char *name;
    int size;
    int to;
    const char *with;
  } cases[] = {
      {"Monospace 10", 10, 12, "Monospace 12"},
      {"DejaVu Sans Mono 9", 9, 14, "DejaVu Sans Mono 14"},
      {"Monospace", 10, 12, "Monospace 12"},
      {"Noto Sans Mono CJK JP 10", 10, 8, "Noto Sans Mono CJK JP 8"},
      {"Sans Bold", 10, 11, "Sans Bold 11"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(font_name_size(c.name), c.size) << c.name;
    EXPECT_EQ(font_name_with_size(c.name, c.to), c.with) << c.name;
  }
}

// The point size of the font a fresh text view (or with label set, a fresh label) gets.
int new_text_view_points(bool label = false) {
  GtkWidget *view = label ? gtk_label_new("x") : gtk_text_view_new();
  // New widgets have a floating reference. Taking it over makes this function the owner, so the
  // unref at the end frees a widget that was never put into a window.
  g_object_ref_sink(view);
  if (!label) {
    // Skipped for the label, which therefore shows the application font that menus use too.
    text_apply_fixed_font(view);
  }
  PangoFontDescription *fd = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(view), GTK_STATE_FLAG_NORMAL, "font", &fd,
                        nullptr);
  // Pango stores sizes in units of 1/1024 point, so 12 points are held as 12288. -1 means that no
  // font was found.
  int pts = fd != nullptr ? pango_font_description_get_size(fd) / PANGO_SCALE : -1;
  if (fd != nullptr) {
    pango_font_description_free(fd);
  }
  g_object_unref(view);
  return pts;
}

std::string gtk_font_name(void) {
  char *name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
  std::string s = name != nullptr ? name : "";
  g_free(name);
  return s;
}

// Answers the font-scale dialog with size (ticking "Remember this setting" when remember),
// or with its response; every message box after it is closed and recorded.
void answer_scale_dialog(int size, bool remember, int response,
                         std::unique_ptr<DialogAnswerer> &boxes, bool *seen) {
  // This only installs the handler; the caller opens the dialog afterwards. boxes is captured by
  // reference and seen is a pointer, so both must live until the dialog has been answered.
  on_next_dialog([=, &boxes](GtkWidget *dlg) {
    *seen = true;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: font scale");
    g_object_set_data(G_OBJECT(dlg), "answered", GINT_TO_POINTER(1));
    for (GtkWidget *w : descendants(dlg)) {
      if (GTK_IS_SPIN_BUTTON(w)) {
        double lo = 0, hi = 0;
        gtk_spin_button_get_range(GTK_SPIN_BUTTON(w), &lo, &hi);
        EXPECT_EQ(lo, 8);
        EXPECT_EQ(hi, 24);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), size);
      } else if (GTK_IS_CHECK_BUTTON(w)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), remember);
      }
    }
    // Created before the response is sent, because the notice follows from handling it. The
    // answerer is owned by the caller, who resets it once the texts have been read.
    boxes = std::make_unique<DialogAnswerer>(true, true);
    gtk_dialog_response(GTK_DIALOG(dlg), response);
  });
}

TEST_F(Prefs, FontScaleTurnsMonospace10Into12ForTextViewsAndMenus) {
  // The reset of the point size further down is measured against this start value, so the test
  // stops if the default differs.
  ASSERT_STREQ(Fixed_font, "Monospace 10");
  set_fixed_font(nullptr, 0);
  set_app_font(nullptr, 0);
  EXPECT_EQ(new_text_view_points(), 10);
  // Read before any scaling; after "Reset to default" the menu font must be exactly this name
  // again.
  std::string system_font = get_system_app_font();
  ASSERT_FALSE(system_font.empty());

  std::unique_ptr<DialogAnswerer> boxes;
  bool seen = false;
  // Size 12 without the tick: the fonts in use change, but the settings, and so the next session,
  // do not.
  answer_scale_dialog(12, false, GTK_RESPONSE_OK, boxes, &seen);
  font_scale_selector();
  pump_events();
  ASSERT_TRUE(seen);
  EXPECT_EQ(get_font_scale(), 12);
  // The name in use and the setting Fixed_font are separate: the first says 12 here while the
  // second still says 10.
  EXPECT_STREQ(fixed_font_name_in_use(), "Monospace 12");
  EXPECT_EQ(new_text_view_points(), 12);
  EXPECT_EQ(font_name_size(gtk_font_name().c_str()), 12) << gtk_font_name();
  EXPECT_EQ(new_text_view_points(true), 12); // menus and labels follow
  EXPECT_STREQ(Fixed_font, "Monospace 10");  // not remembered
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(boxes->texts,
            std::vector<std::string>{"This change will apply to newly opened windows"});
  // Ends the first answerer before the next one is made, so that each notice is recorded in one
  // place.
  boxes.reset();

  // the same monospaced font at the chosen scale again changes nothing (no notice)
  {
    DialogAnswerer quiet(true, true);
    // The first call does give a notice even though 12 points are already in use, because the
    // setting still held "Monospace 10". The second finds nothing left to change and stays quiet.
    EXPECT_EQ(set_fixed_font("Monospace 12", 1), 0);
    EXPECT_EQ(set_fixed_font("Monospace 12", 1), 0);
    pump_events();
    EXPECT_EQ(quiet.texts.size(), 1u); // only the first, which took the name
  }

  // remembered this time, and "Reset to default" then restores both and writes the file
  seen = false;
  answer_scale_dialog(14, true, GTK_RESPONSE_OK, boxes, &seen);
  font_scale_selector();
  pump_events();
  boxes.reset();
  EXPECT_STREQ(Fixed_font, "Monospace 14");
  EXPECT_EQ(font_name_size(App_font), 14);
  seen = false;
  // Response 99 is the "Reset to default" button. The size 14 and the cleared tick are put into
  // the widgets but must have no influence, since the expected result is Monospace 10 and the
  // system font.
  answer_scale_dialog(14, false, 99, boxes, &seen);
  font_scale_selector();
  pump_events();
  boxes.reset();
  EXPECT_STREQ(Fixed_font, "Monospace 10");
  EXPECT_EQ(std::string(App_font), system_font);
  EXPECT_EQ(new_text_view_points(), 10);
  std::string rc;
  ASSERT_TRUE(read_text_file(get_rcfile(), rc));
  EXPECT_NE(rc.find("Fixed_font = Monospace 10\n"), std::string::npos) << rc;
}

TEST_F(Prefs, AppFontThatDoesNotFitIsRefusedByName) {
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  // 600 letters and " 10" make 603 bytes, over the limit of 511. The end of the name holds the
  // size, so cutting it would also lose the number.
  std::string name = std::string(600, 'f') + " 10";
  EXPECT_EQ(set_app_font(name.c_str(), 1), E_TOOLONG);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.text, "Menu font: the font name is longer than 511 bytes");
  EXPECT_NE(std::string(App_font), name);
}

TEST_F(Prefs, FontChooserOkAppliesTheFontAndWritesTheFile) {
  GtkActionGroup *group = gtk_action_group_new("t");
  // font_selector() is given just the action, and it is the name "FixedFont" that leads to the
  // monospaced font and to the title checked below.
  GtkAction *fixed = gtk_action_new("FixedFont", "F", nullptr, nullptr);
  gtk_action_group_add_action(group, fixed);
  std::unique_ptr<DialogAnswerer> boxes;
  bool seen = false;
  on_next_dialog([&](GtkWidget *dlg) {
    seen = true;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "Font for vemzo output windows");
    g_object_set_data(G_OBJECT(dlg), "answered", GINT_TO_POINTER(1));
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dlg), "Monospace 13");
    boxes = std::make_unique<DialogAnswerer>(true, true);
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  });
  font_selector(fixed);
  // The selector may return while the chooser is still open, so events are handled until the
  // chooser was answered and the notice after it recorded.
  pump_until([&] { return seen && boxes != nullptr && !boxes->texts.empty(); });
  EXPECT_STREQ(Fixed_font, "Monospace 13");
  std::string rc;
  ASSERT_TRUE(read_text_file(get_rcfile(), rc));
  EXPECT_NE(rc.find("Fixed_font = Monospace 13\n"), std::string::npos);
  boxes.reset();
  // The group holds its own reference to the action, so both have to be released here.
  g_object_unref(fixed);
  g_object_unref(group);
}

// ---- Themes ----------------------------------------------------------------------------

TEST_F(Prefs, InstalledThemesAreThoseWithAGtk3PartAndOneIsApplied) {
  std::string themes = std::string(g_get_user_data_dir()) + "/themes";
  // Two themes in the user's data folder, one with a gtk-3.0 folder and one with gtk-2.0 only, so
  // that the list must look inside each theme and not just at folder names.
  ASSERT_EQ(g_mkdir_with_parents((themes + "/Mine/gtk-3.0").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(themes + "/Mine/gtk-3.0/gtk.css", "* {}\n"));
  ASSERT_EQ(g_mkdir_with_parents((themes + "/OldOnly/gtk-2.0").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(themes + "/OldOnly/gtk-2.0/gtkrc", "\n"));
  std::vector<std::string> list = installed_gtk_themes();
  auto has = [&](const char *t) { return std::find(list.begin(), list.end(), t) != list.end(); };
  EXPECT_TRUE(has("Mine"));
  EXPECT_TRUE(has("Adwaita"));
  EXPECT_FALSE(has("OldOnly"));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));

  auto theme_name = [] {
    char *n = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &n, nullptr);
    std::string s = n != nullptr ? n : "";
    g_free(n);
    return s;
  };
  set("themepref", "Mine");
  set_up_windows_look();
  // Read from the GTK settings and not from themepref, which shows that the theme was really
  // applied.
  EXPECT_EQ(theme_name(), "Mine");
  // a theme that is not installed leaves the one in use
  set("themepref", "OldOnly");
  StderrCapture cap;
  set_up_windows_look();
  EXPECT_NE(cap.finish().find("'OldOnly' is not installed"), std::string::npos);
  EXPECT_EQ(theme_name(), "Mine");
  // The GTK settings outlive the test, and the folder-made theme must not stay active for the
  // tests that follow.
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
}

// ---- Working directory -----------------------------------------------------------------

TEST_F(Prefs, WorkingDirectoryDialogRefusesAMissingFolderAndKeepsItsChoice) {
  std::string good = make_test_dir("wd_good");
  std::string gone = make_test_dir("wd_gone");
  std::string gone_copy = gone;
  // Given a writable copy because the function takes a non-const pointer. The folder still exists
  // at this moment and is removed on the next line, so the list holds a name that has gone stale.
  mkfilelist(FILE_LIST_WDIR, gone_copy.data(), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  ASSERT_EQ(gui_set_working_dir(good.c_str()), 0);
  std::string before = vemzo_workdir();
  // Both flags start at the opposite of what is expected later: usecwd must become 1 and
  // keep_folder 0, each through a radio button of the dialog.
  usecwd = 0;
  keep_folder = 1;

  GtkWidget *dlg = open_workdir_dialog();
  pump_events();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(workdir_dialog_window(), dlg);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: working directory");
  workdir_dialog0(); // raised, not made twice
  EXPECT_EQ(workdir_dialog_window(), dlg);
  std::map<std::string, GtkWidget *> w;
  for (GtkWidget *x : descendants(dlg)) {
    // Unnamed widgets of one class share a name and overwrite each other here, so the map is good
    // only for widgets that were given a name of their own.
    w[gtk_widget_get_name(x)] = x;
  }
  GtkWidget *combo = w["workdir-combo"];
  ASSERT_NE(combo, nullptr);
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(combo));
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), good); // no trailing separator
  auto listed = [&](const std::string &d) {
    GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    bool found = false;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
      char *s = nullptr;
      // The model hands out a copy of the string, which is freed in each round; a row without text
      // gives null.
      gtk_tree_model_get(m, &it, 0, &s, -1);
      found = found || (s != nullptr && d == s);
      g_free(s);
    }
    return found;
  };
  EXPECT_TRUE(listed(gone));

  // Apply with the folder that is gone: its message, the dialog stays, the name leaves the list
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w["startup-2"]), TRUE);
  gtk_entry_set_text(GTK_ENTRY(entry), gone.c_str());
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
  // The message must name the folder. After it the working directory is as before, the dialog is
  // still open, and the stale name has left both the combo box and the stored list.
  EXPECT_NE(box.text.find(gone), std::string::npos) << box.text;
  EXPECT_EQ(std::string(vemzo_workdir()), before);
  EXPECT_EQ(workdir_dialog_window(), dlg);
  EXPECT_FALSE(listed(gone));
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    EXPECT_NE(std::string(filelist_entry(FILE_LIST_WDIR, i)), gone);
  }
  EXPECT_EQ(usecwd, 1); // the start-up choice is taken even so

  // a name longer than the setting holds is refused by name, never cut to another folder; a
  // relative name counts as the absolute folder it names
  const std::string too_long = good + "/" + std::string(600, 'd');
  // The last box left seen set, and without a fresh one the wait below would end before the new
  // box had opened.
  box = SeenBox{};
  timed_out = false;
  answer_next_box(box, &timed_out);
  gtk_entry_set_text(GTK_ENTRY(entry), too_long.c_str());
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_APPLY);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.text, "Working directory: the name is longer than 511 bytes");
  EXPECT_EQ(std::string(vemzo_workdir()), before);
  std::string deep = good;
  while (deep.size() < 480) {
    deep += "/" + std::string(40, 'n');
    ASSERT_EQ(g_mkdir_with_parents(deep.c_str(), 0700), 0);
  }
  // an existing folder whose absolute name (with the separator) is one byte too long
  std::string last = deep + "/" + std::string(511 - deep.size() - 1, 'z');
  ASSERT_EQ(g_mkdir_with_parents(last.c_str(), 0700), 0) << last.size();
  ASSERT_EQ(last.size(), 511u); // 512 bytes with the separator
  // The current folder is changed for the relative names and must be restored afterwards. The text
  // typed next is short by itself, and only the absolute name made from it exceeds the limit, so a
  // check of the typed length would miss it.
  char *here = g_get_current_dir();
  ASSERT_EQ(chdir(deep.c_str()), 0);
  std::string relative = last.substr(deep.size() + 1) + "/";
  box = SeenBox{};
  timed_out = false;
  answer_next_box(box, &timed_out);
  gtk_entry_set_text(GTK_ENTRY(entry), ("./" + relative).c_str());
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_APPLY);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.text, "Working directory: the name is longer than 511 bytes");
  EXPECT_EQ(std::string(vemzo_workdir()), before);
  // one byte shorter fits: the folder and the setting take it whole
  std::string fits = last.substr(0, last.size() - 1);
  ASSERT_EQ(g_mkdir_with_parents(fits.c_str(), 0700), 0);
  gtk_entry_set_text(GTK_ENTRY(entry), fits.substr(deep.size() + 1).c_str());
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_APPLY);
  pump_events();
  EXPECT_EQ(std::string(vemzo_workdir()), fits + "/");
  EXPECT_EQ(std::string(paths.workdir), fits + "/");
  ASSERT_EQ(chdir(here), 0);
  g_free(here);

  // OK with a folder that exists: taken, listed first, the setting follows, the dialog closes
  std::string other = make_test_dir("wd_other");
  gtk_entry_set_text(GTK_ENTRY(entry), other.c_str());
  // The second choice for the file chooser, which sets keep_folder to 0.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w["chooser-2"]), TRUE);
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  pump_events();
  EXPECT_EQ(workdir_dialog_window(), nullptr);
  EXPECT_EQ(std::string(vemzo_workdir()), other + "/");
  EXPECT_EQ(std::string(paths.workdir), other + "/");
  // The folder list holds the name without the separator at its end, unlike the working directory
  // and the setting.
  EXPECT_EQ(std::string(filelist_entry(FILE_LIST_WDIR, 0)), other);
  EXPECT_EQ(keep_folder, 0);
}

// A start folder that does not exist gives a message with its name on stderr and leaves the
// working directory alone. One that exists is taken and reported in a single line, compared here
// in full.
TEST_F(Prefs, StartDirectoryFromTheShellOrItsMessage) {
  std::string good = make_test_dir("wd_start");
  ASSERT_EQ(gui_set_working_dir(good.c_str()), 0);
  std::string before = vemzo_workdir();
  usecwd = 1;
  setenv("VEMZO_STARTDIR", "/no/such/start/dir", 1);
  StderrCapture cap;
  set_vemzo_startdir();
  std::string err = cap.finish();
  EXPECT_NE(err.find("/no/such/start/dir"), std::string::npos) << err;
  EXPECT_EQ(std::string(vemzo_workdir()), before);

  std::string start = make_test_dir("wd_start2");
  setenv("VEMZO_STARTDIR", start.c_str(), 1);
  // A second capture, because finish() has already ended the first.
  StderrCapture cap2;
  set_vemzo_startdir();
  EXPECT_EQ(cap2.finish(), "working dir = '" + start + "'\n");
  EXPECT_EQ(std::string(vemzo_workdir()), start + "/");
  // The variable and the flag last beyond this test, and the fixture resets neither of them.
  unsetenv("VEMZO_STARTDIR");
  usecwd = 0;
}

} // namespace
