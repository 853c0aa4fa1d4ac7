// The lags dialog under Xvfb, opened from a time-series model dialog through its "lags..."
// button and driven inside its own nested main loop: its rows, the default row, Cancel, OK with
// the rewritten list rows and command line, a refused lag text, scrolling, and an OLS with lags
// estimated as vemzocli estimates the same line.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/lagpref.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "selector/varlists.h"
#include "tests/core/dialog_driver.h"
#include "tests/selector/varlists_fixture.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/genr.h"
#include "vemzo/model.h"

namespace {

// Both the fixture and the vemzocli script open this one file, which is what makes the two sets of
// coefficients comparable.
std::string data_file() {
  return fixture_path("selector/model_main.csv");
}

// Gives an empty string both for a widget without an accessible object and for an unnamed one, so
// callers can compare without a null check.
std::string acc_name(GtkWidget *w) {
  AtkObject *a = gtk_widget_get_accessible(w);
  const char *n = a != nullptr ? atk_object_get_name(a) : nullptr;
  return n != nullptr ? n : "";
}

// The first match in the order collect_widgets delivers wins. Null means no such widget, which a
// test can also expect, as for the default row with a single laggable series.
GtkWidget *named(GtkWidget *top, const std::string &name) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (acc_name(w) == name) {
      return w;
    }
  }
  return nullptr;
}

// Matches the visible label exactly and returns the first hit. The instruments dialog has two
// checks with the same label, so there the accessible name has to tell them apart.
GtkWidget *check_labelled(GtkWidget *top, const std::string &label) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_CHECK_BUTTON(w)) {
      const char *l = gtk_button_get_label(GTK_BUTTON(w));
      if (l != nullptr && label == l) {
        return w;
      }
    }
  }
  return nullptr;
}

bool has_scroller(GtkWidget *top) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_SCROLLED_WINDOW(w)) {
      return true;
    }
  }
  return false;
}

// A missing widget is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value. The -999 is no lag, so the caller's comparison fails too.
int spin_value(GtkWidget *dlg, const std::string &name) {
  GtkWidget *w = named(dlg, name);
  EXPECT_NE(w, nullptr) << name;
  return w != nullptr ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)) : -999;
}

// The ASSERT leaves only this helper, and the calling test goes on. GTK clamps the value to the
// spin's range and emits value-changed before returning, so linked spins can be read right
// afterwards.
void set_spin(GtkWidget *dlg, const std::string &name, int value) {
  GtkWidget *w = named(dlg, name);
  ASSERT_NE(w, nullptr) << name;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value);
}

// Reads the next message box over except into *box and closes it. The box is shared with the
// poll, which may outlive the caller's scope when no box comes.
void read_next_box(const std::shared_ptr<SeenBox> &box, GtkWidget *except) {
  // This only arms the handler and returns, so it must be called before the action that opens the
  // box. No timeout flag is passed: a box that does not come shows only as seen staying false.
  on_next_dialog(
      [box](GtkWidget *b) {
        box->seen = true;
        char *text = nullptr;
        // A dialog of another kind is still marked as seen and closed, but with empty text, so a
        // check of the text fails instead of the nested loop waiting for an answer.
        if (GTK_IS_MESSAGE_DIALOG(b)) {
          g_object_get(b, "text", &text, nullptr);
        }
        box->text = text != nullptr ? text : "";
        // g_object_get hands over a newly allocated string, which is freed once box->text has its
        // copy.
        g_free(text);
        click_response(b, GTK_RESPONSE_CLOSE);
      },
      nullptr, except, 3000);
}

// Clicks "lags..." and runs act on the lags dialog from inside its nested loop; act must close
// it. Returns false when no dialog appeared.
bool with_lags_dialog(Selector *sr, GtkWidget *button,
                      const std::function<void(GtkWidget *)> &act) {
  bool timed_out = false;
  bool seen = false;
  // Armed before the click, because the click does not return until the lags dialog's nested loop
  // ends. sr->dlg is excluded so that the open model dialog is not taken for the lags dialog.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        seen = true;
        act(dlg);
        // An ASSERT that fails inside act returns from act alone, before it reaches its closing
        // click. ADD_FAILURE records that and carries on, so the dialog is destroyed here and does
        // not keep its nested loop waiting.
        if (lags_dialog_get_window() != nullptr) {
          ADD_FAILURE() << "the lags dialog was left open";
          gtk_widget_destroy(dlg);
        }
      },
      &timed_out, sr->dlg, 5000);
  gtk_button_clicked(GTK_BUTTON(button));
  pump_events();
  return seen && !timed_out;
}

// The coefficients vemzocli estimates for line on the fixture taken as an annual time series.
std::vector<double> cli_coefficients(const std::string &line, int k) {
  ProgramRun run;
  // The setobs line declares the same structure and frequency that SetUp gives the dataset, so a
  // term such as x1(-1) means the same on both sides.
  std::vector<double> out = cli_model_coefficients(
      VEMZO_CLI_PROGRAM, "open \"" + data_file() + "\"\nsetobs 1 1 --time-series\n", line, k, &run);
  // A short result does not stop the caller, which therefore bounds its loop by the returned size
  // as well as by k.
  EXPECT_EQ(static_cast<int>(out.size()), k) << run.out << run.err;
  return out;
}

// The global dataset, the lag table and the two dependent-variable switches outlive a single test.
// The fixture therefore clears them on both sides of each test and lends the global dataset
// pointer to a freshly read file.
class LagsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    // Taken before the steps that can abort SetUp, since gtest still runs TearDown after a fatal
    // failure there and TearDown puts this pointer back.
    saved_ = dataset;
    int err = 0;
    dset_ = csv_read_dataset(data_file().c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    // The series need a time order before lags make sense, so the data are marked as a time series
    // with frequency 1.
    dset_->structure = DS_TIME_SERIES;
    dset_->frequency = 1;
    // modelspec_dialog takes no dataset argument, so the global must point at the fixture's data
    // before a dialog is opened.
    dataset = dset_;
    clear_selector();
    destroy_lag_preferences();
    y_x_lags_enabled = y_w_lags_enabled = 0;
    model_count_reset();
  }
  void TearDown() override {
    // Dialogs and model windows go first and their pending events are run, so that nothing on
    // screen still refers to the dataset when it is freed at the end.
    if (open_selector != nullptr && open_selector->dlg != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    pump_events();
    close_windows_of_role(ROLE_MODEL);
    end_gui_commands();
    clear_selector();
    destroy_lag_preferences();
    y_x_lags_enabled = y_w_lags_enabled = 0;
    // The global is pointed back before dset_ is destroyed, so it does not refer to freed memory
    // in between.
    dataset = saved_;
    destroy_dataset(dset_);
  }

  // An OLS dialog with y chosen and the regressors added after the constant.
  Selector *ols_dialog(const std::vector<std::string> &xs) {
    // Returns null after a recorded failure, so callers assert on the result. Each callback acts
    // on the current selection in the left list, hence the select before every call; adding the
    // names one by one keeps the rows in the order of xs.
    Selector *sr = modelspec_dialog(CMD_OLS);
    EXPECT_NE(sr, nullptr);
    if (sr == nullptr) {
      return nullptr;
    }
    pump_events();
    select_by_name(sr->lvars, {"y"});
    set_dependent_var_callback(nullptr, sr);
    for (const std::string &x : xs) {
      select_by_name(sr->lvars, {x});
      add_to_rvars1_callback(nullptr, sr);
    }
    pump_events();
    return sr;
  }

  // The command list the dialog's OK would hand over, assembled from its widgets.
  static std::string command_list(Selector *sr) {
    // Can be called repeatedly on one selector: the previous text is freed and nulled first, so an
    // assembly that writes nothing gives an empty string and not the older line.
    SelectorState st;
    read_selector_state(sr, &st);
    std::vector<CmdlistMessage> msgs;
    g_free(sr->cmdlist);
    sr->cmdlist = nullptr;
    assemble_cmdlist(sr, st, &msgs);
    return sr->cmdlist != nullptr ? sr->cmdlist : "";
  }

  // The fixture owns dset_ and frees it in TearDown, while saved_ is only borrowed and put back.
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

// The dialog is opened three times on one selector, and each opening starts from what the previous
// steps left in the table, so the steps cannot be reordered.
TEST_F(LagsDialog, OkWritesTheLagsIntoTheRowsAndTheCommandLine) {
  Selector *sr = ols_dialog({"x1", "x2"});
  ASSERT_NE(sr, nullptr);
  // gtk_button_clicked emits its signal even on an insensitive button, so the helper would not
  // notice a greyed-out one.
  ASSERT_TRUE(gtk_widget_get_sensitive(sr->lags_button));
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "lag order");
    EXPECT_FALSE(gtk_widget_get_sensitive(sr->dlg)) << "the selector waits for the lags";
    // Two laggable series: a default row above them, then the dependent variable's check.
    GtkWidget *ycheck = check_labelled(dlg, "Lags of dependent variable");
    ASSERT_NE(ycheck, nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ycheck)));
    EXPECT_FALSE(gtk_widget_get_sensitive(named(dlg, "y: minimum lag")));
    EXPECT_EQ(spin_value(dlg, "x1: minimum lag"), 0);
    // The default row sets every row below it.
    set_spin(dlg, "default: maximum lag", 2);
    // x1 is not touched again, so it keeps the range 0 to 2 and gets the three rows x1, x1(-1) and
    // x1(-2) after OK.
    EXPECT_EQ(spin_value(dlg, "x1: maximum lag"), 2);
    EXPECT_EQ(spin_value(dlg, "x2: maximum lag"), 2);
    // A minimum above the maximum pulls the maximum up with it.
    set_spin(dlg, "x2: minimum lag", 3);
    // The maximum stood at 2 from the default row, and the new minimum of 3 lifts it to 3.
    EXPECT_EQ(spin_value(dlg, "x2: maximum lag"), 3);
    // x2 takes specific lags instead.
    GtkWidget *x2check = named(dlg, "x2: specific lags");
    GtkWidget *x2entry = named(dlg, "x2: specific lags list");
    ASSERT_NE(x2check, nullptr);
    ASSERT_NE(x2entry, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(x2entry));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(x2check), TRUE);
    EXPECT_TRUE(gtk_widget_get_sensitive(x2entry));
    EXPECT_FALSE(gtk_widget_get_sensitive(named(dlg, "x2: minimum lag")));
    // Typed out of order and with a comma and a space, to show that the lags come back sorted:
    // rows x2(-1) and x2(-3), and the text "1 3" at the next opening.
    gtk_entry_set_text(GTK_ENTRY(x2entry), "3, 1");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ycheck), TRUE);
    EXPECT_TRUE(gtk_widget_get_sensitive(named(dlg, "y: minimum lag")));
    // The dependent variable's lags start at 1, since lag 0 would put y on both sides of the
    // equation.
    EXPECT_EQ(spin_value(dlg, "y: minimum lag"), 1);
    pump_until([] { return false; }, 300); // let the dialog redraw before the picture
    EXPECT_FALSE(take_screenshot("lags_dialog").empty());
    click_response(dlg, GTK_RESPONSE_OK);
  }));
  EXPECT_TRUE(gtk_widget_get_sensitive(sr->dlg));
  EXPECT_EQ(y_x_lags_enabled, 1);
  // In the list the row y(-1) sits straight after the constant, whereas the command line writes it
  // after the regressors. x2 has no plain row because lag 0 is not among its lags.
  EXPECT_EQ(view_names(sr->rvars1), (std::vector<std::string>{"const", "y(-1)", "x1", "x1(-1)",
                                                              "x1(-2)", "x2(-1)", "x2(-3)"}));
  // Consecutive lags are written as one range, so 0, 1, 2 gives x1(0 to -2); the gap between 1 and
  // 3 makes x2 two separate terms.
  EXPECT_EQ(command_list(sr), "y 0 x1(0 to -2) x2(-1) x2(-3) y(-1)");

  // Removing the row x1(-1) leaves x1 at lags 0 and 2.
  select_by_name(sr->rvars1, {"x1(-1)"});
  remove_from_rvars1_callback(nullptr, sr);
  // Taking 1 out of the range 0 to 2 leaves 0 and 2, which are no longer consecutive and are
  // written one by one.
  EXPECT_EQ(command_list(sr), "y 0 x1(0) x1(-2) x2(-1) x2(-3) y(-1)");

  // The next dialog shows what was chosen.
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(named(dlg, "x1: specific lags list"))), "0 2");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(named(dlg, "x2: specific lags list"))), "1 3");
    EXPECT_TRUE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(check_labelled(dlg, "Lags of dependent variable"))));
    click_response(dlg, GTK_RESPONSE_CANCEL);
  }));

  // Specific lags checked with none given: x1 goes back to one row at lag 0.
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    // The specific-lags check is already on, since x1 now holds 0 and 2, so emptying the text is
    // enough.
    gtk_entry_set_text(GTK_ENTRY(named(dlg, "x1: specific lags list")), "");
    click_response(dlg, GTK_RESPONSE_OK);
  }));
  EXPECT_EQ(view_names(sr->rvars1),
            (std::vector<std::string>{"const", "y(-1)", "x1", "x2(-1)", "x2(-3)"}));
  // At lag 0 alone x1 is written without parentheses.
  EXPECT_EQ(command_list(sr), "y 0 x1 x2(-1) x2(-3) y(-1)");

  // Removing the dependent variable's only lag row switches its lags off.
  select_by_name(sr->rvars1, {"y(-1)"});
  remove_from_rvars1_callback(nullptr, sr);
  EXPECT_EQ(y_x_lags_enabled, 0);
  EXPECT_EQ(command_list(sr), "y 0 x1 x2(-1) x2(-3)");
}

TEST_F(LagsDialog, CancelKeepsTheSwitchesAndTheRows) {
  Selector *sr = ols_dialog({"x1"});
  ASSERT_NE(sr, nullptr);
  const std::vector<std::string> before = view_names(sr->rvars1);
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    // One laggable series: no default row.
    EXPECT_EQ(named(dlg, "default: minimum lag"), nullptr);
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(check_labelled(dlg, "Lags of dependent variable")), TRUE);
    // The check writes the global switch at once, while the dialog is still open, so Cancel has to
    // restore the old value.
    EXPECT_EQ(y_x_lags_enabled, 1);
    set_spin(dlg, "x1: maximum lag", 3);
    click_response(dlg, GTK_RESPONSE_CANCEL);
  }));
  EXPECT_EQ(y_x_lags_enabled, 0);
  EXPECT_EQ(view_names(sr->rvars1), before);
  // The maximum of 3 set above did not reach the table: spin values are not stored when the dialog
  // is cancelled.
  EXPECT_EQ(n_lag_preferences(), 0);
  EXPECT_EQ(command_list(sr), "y 0 x1");
}

TEST_F(LagsDialog, UnreadableSpecificLagsKeepTheDialogOpen) {
  Selector *sr = ols_dialog({"x1"});
  ASSERT_NE(sr, nullptr);
  int changed = 0;
  // A preference other than the default is stored first, so the last check can tell an untouched
  // table from one that was reset.
  ASSERT_EQ(set_lag_prefs_from_minmax(series_index(dataset, "x1"), 0, 1, LAG_CTX_X, &changed), 0);
  for (const char *bad : {"1 x", "1,,2;", "-1"}) {
    // Each pass gets its own box, so a handler still waiting from an earlier pass cannot fill in
    // this one.
    auto box = std::make_shared<SeenBox>();
    bool still_open = false, focused = false;
    ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named(dlg, "x1: specific lags")), TRUE);
      GtkWidget *entry = named(dlg, "x1: specific lags list");
      gtk_entry_set_text(GTK_ENTRY(entry), bad);
      // Armed before OK, with the lags dialog excluded, so the handler waits for the message box
      // and not for the dialog already open.
      read_next_box(box, dlg);
      click_response(dlg, GTK_RESPONSE_OK); // the message box runs and is answered meanwhile
      // Read into locals while the nested loop is still running, because the Cancel below closes
      // the dialog and the state would be gone.
      still_open = lags_dialog_get_window() == dlg;
      focused = gtk_widget_is_focus(entry);
      click_response(dlg, GTK_RESPONSE_CANCEL);
    }));
    EXPECT_TRUE(box->seen) << bad;
    EXPECT_NE(box->text.find(bad), std::string::npos) << box->text;
    EXPECT_TRUE(still_open) << bad;
    EXPECT_TRUE(focused) << bad;
  }
  // The preference was never touched.
  EXPECT_EQ(command_list(sr), "y 0 x1(0 to -1)");
}

TEST_F(LagsDialog, ManySeriesScrollAndShortSamplesKeepTheSpinsUpright) {
  std::vector<SeriesSpec> series{{"y", {1, 3, 2, 5, 4, 6}}};
  std::vector<std::string> xs;
  for (int i = 1; i <= 11; i++) {
    xs.push_back("s" + std::to_string(i));
    // For i = 3 the series is 3, 6, 1, 0, 9, 3: six observations, as many as y has.
    series.push_back({xs.back(), {double(i), 2.0 * i, 1, 0, double(i * i), 3}});
  }
  Dataset *short_set = series_dataset(series, DS_TIME_SERIES, 6);
  // Switched before the dialog is built, so its lists and spin ranges come from the short sample.
  dataset = short_set;
  Selector *sr = ols_dialog(xs);
  ASSERT_NE(sr, nullptr);
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    EXPECT_TRUE(has_scroller(dlg));
    // 2 * 5 observations over 14 entries is 0: the spins still run from their lower bound.
    for (const char *name : {"s1: maximum lag", "y: maximum lag", "default: minimum lag"}) {
      GtkWidget *w = named(dlg, name);
      ASSERT_NE(w, nullptr) << name;
      double lo = 0, hi = 0;
      gtk_spin_button_get_range(GTK_SPIN_BUTTON(w), &lo, &hi);
      EXPECT_GE(hi, lo) << name;
    }
    click_response(dlg, GTK_RESPONSE_CANCEL);
  }));
  // The dialog was built on short_set, so it is destroyed and its events run before that dataset
  // is freed; the global goes back to dset_ in between.
  gtk_widget_destroy(sr->dlg);
  pump_events();
  dataset = dset_;
  destroy_dataset(short_set);

  // A few series fit without scrolling.
  sr = ols_dialog({"x1", "x2"});
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    EXPECT_FALSE(has_scroller(dlg));
    click_response(dlg, GTK_RESPONSE_CANCEL);
  }));
}

TEST_F(LagsDialog, InstrumentsHaveTheirOwnSectionAndDependentLags) {
  Selector *sr = modelspec_dialog(CMD_TSLS);
  ASSERT_NE(sr, nullptr);
  pump_events();
  select_by_name(sr->lvars, {"y"});
  set_dependent_var_callback(nullptr, sr);
  select_by_name(sr->lvars, {"x1"});
  add_to_rvars1_callback(nullptr, sr);
  select_by_name(sr->lvars, {"z"});
  add_to_rvars2_callback(nullptr, sr);
  pump_events();
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    // Found by its accessible name, because its visible label is the same as that of the check
    // among the regressors.
    GtkWidget *yw = named(dlg, "Lags of dependent variable among the instruments");
    ASSERT_NE(yw, nullptr);
    GtkWidget *yx = nullptr;
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    int ychecks = 0;
    for (GtkWidget *w : all) {
      if (GTK_IS_CHECK_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr &&
          std::string(gtk_button_get_label(GTK_BUTTON(w))) == "Lags of dependent variable") {
        // Keeps the check that is not yw, whichever of the two comes first in the widget order.
        yx = w != yw ? w : yx;
        ychecks++;
      }
    }
    EXPECT_EQ(ychecks, 2) << "one among the regressors, one among the instruments";
    ASSERT_NE(yx, nullptr);
    // z's lags among the instruments; y at lag 1 among regressors, lags 1 to 2 among instruments.
    set_spin(dlg, "z among the instruments: maximum lag", 1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(yx), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(yw), TRUE);
    set_spin(dlg, "y among the instruments: maximum lag", 2);
    // The two contexts are independent: raising y's maximum among the instruments to 2 leaves it
    // at 1 among the regressors.
    EXPECT_EQ(spin_value(dlg, "y: maximum lag"), 1);
    click_response(dlg, GTK_RESPONSE_OK);
  }));
  EXPECT_EQ(view_names(sr->rvars2),
            (std::vector<std::string>{"const", "y(-1)", "y(-2)", "z", "z(-1)"}));
  // The semicolon parts regressors from instruments, and y's lags come last in each part. The
  // minimum for z stayed at 0, hence z(0 to -1).
  EXPECT_EQ(command_list(sr), "y 0 x1 y(-1) ; 0 z(0 to -1) y(-1 to -2)");
}

TEST_F(LagsDialog, VarEndogenousLagsReplaceTheOrder) {
  Selector *sr = modelspec_dialog(CMD_VAR);
  ASSERT_NE(sr, nullptr);
  pump_events();
  for (const char *v : {"y", "x1"}) {
    select_by_name(sr->lvars, {v});
    add_to_rvars1_callback(nullptr, sr);
  }
  pump_events();
  // In the VAR dialog extra[7] is the button that opens the lags dialog and extra[0] the spin with
  // the lag order.
  ASSERT_NE(sr->extra[7], nullptr);
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(sr->extra[0]));
  ASSERT_TRUE(with_lags_dialog(sr, sr->extra[7], [&](GtkWidget *dlg) {
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    bool heading = false;
    for (GtkWidget *w : all) {
      heading = heading || (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) ==
                                                   "Lags of endogenous variables");
    }
    EXPECT_TRUE(heading);
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(named(dlg, "endogenous variables: specific lags")), TRUE);
    gtk_entry_set_text(GTK_ENTRY(named(dlg, "endogenous variables: specific lags list")), "1 4");
    click_response(dlg, GTK_RESPONSE_OK);
  }));
  // The spin shows the largest of the chosen lags, 4 for the list 1 and 4.
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[0])), 4);
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->extra[0])) << "the order is the lag list's now";
  // The braces stand where the plain order would be; writing 4 there would bring in lags 2 and 3
  // as well.
  EXPECT_EQ(command_list(sr), "{1 4} y x1");
}

TEST_F(LagsDialog, TheConstantAndTimeTrendsAreNotLaggable) {
  // A trend counting 1, 2, 3 and so on is added before the dialog opens, so that it can be picked
  // from the left list.
  std::vector<double> t(dset_->obs_count);
  for (int i = 0; i < dset_->obs_count; i++) {
    t[i] = i + 1;
  }
  ASSERT_EQ(dataset_add_named_series(dset_, "time", t.data()), 0);
  Selector *sr = ols_dialog({"time", "x1"});
  ASSERT_NE(sr, nullptr);
  // Four places are enough, as the regressor list has three rows: the constant, time and x1.
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  EXPECT_EQ(get_laggable_vars(sr->rvars1, LAG_CTX_X, values, &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values[0], series_index(dataset, "x1"));
  // With only unlaggable entries and no dependent variable there is nothing to show.
  gtk_entry_set_text(GTK_ENTRY(sr->depvar), "");
  select_by_name(sr->rvars1, {"x1"});
  remove_from_rvars1_callback(nullptr, sr);
  // The entry for y was cleared as well because a dependent variable would give the dialog
  // something to show. Only the constant and time are left in the list.
  auto box = std::make_shared<SeenBox>();
  read_next_box(box, sr->dlg);
  // Called directly and not through with_lags_dialog, which counts a missing lags dialog as a
  // failure.
  lags_dialog_driver(sr->lags_button, sr);
  pump_until([&] { return box->seen; }, 3000);
  EXPECT_EQ(box->text, "Please add some variables to the model first");
  EXPECT_EQ(lags_dialog_get_window(), nullptr);
}

TEST_F(LagsDialog, ShowLaggedVariablesRefillsTheLeftList) {
  // The lagged series x1_1 has to exist before the dialog fills its left list.
  ASSERT_GT(laggenr(series_index(dataset, "x1"), 1, dataset), 0);
  Selector *sr = ols_dialog({});
  ASSERT_NE(sr, nullptr);
  // Reads the list anew on every call, since toggling the check rebuilds it.
  auto left_has = [&](const char *name) {
    for (const std::string &n : view_names(sr->lvars)) {
      if (n == name) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(left_has("x1_1")) << "lagged series start hidden";
  unhide_lags_switch(sr);
  gtk_widget_show_all(sr->dlg);
  GtkWidget *check = check_labelled(sr->dlg, "Show lagged variables");
  ASSERT_NE(check, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  EXPECT_TRUE(left_has("x1_1"));
  EXPECT_TRUE(left_has("x1"));
  EXPECT_FALSE(left_has("const")) << "the rebuilt list holds series only";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), FALSE);
  EXPECT_FALSE(left_has("x1_1"));
  EXPECT_TRUE(left_has("x1"));
}

TEST_F(LagsDialog, OlsWithLagsEstimatesAsTheCommandLineProgram) {
  Selector *sr = ols_dialog({"x1", "x2"});
  ASSERT_NE(sr, nullptr);
  ASSERT_TRUE(with_lags_dialog(sr, sr->lags_button, [&](GtkWidget *dlg) {
    set_spin(dlg, "x1: maximum lag", 1);
    // Raising the minimum to 1 also lifts the maximum from 0 to 1; the next line then widens the
    // range to 1 to 2.
    set_spin(dlg, "x2: minimum lag", 1);
    set_spin(dlg, "x2: maximum lag", 2);
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(check_labelled(dlg, "Lags of dependent variable")), TRUE);
    click_response(dlg, GTK_RESPONSE_OK);
  }));
  const std::string line = "ols y 0 x1(0 to -1) x2(-1 to -2) y(-1)";
  // Compared before estimating, so that a later difference in the coefficients cannot come from
  // two different command lines.
  ASSERT_EQ("ols " + command_list(sr), line);
  selector_doit(nullptr, sr);
  pump_until([] { return window_of_role(ROLE_MODEL) != nullptr; }, 5000);
  ViewerWindow *vwin = window_of_role(ROLE_MODEL);
  ASSERT_NE(vwin, nullptr) << log_text();
  auto *pmod = static_cast<Model *>(vwin->data);
  ASSERT_NE(pmod, nullptr);
  // One for the constant, two for x1, two for x2 and one for y(-1) make six.
  const int k = 6;
  ASSERT_EQ(pmod->n_coeffs, k);
  std::vector<double> want = cli_coefficients(line, k);
  for (int i = 0; i < k && i < static_cast<int>(want.size()); i++) {
    // the same estimator on the same data: agreement to rounding
    EXPECT_NEAR(pmod->coeffs[i], want[i], 1e-10 * (1 + std::abs(want[i]))) << i;
  }
}

} // namespace
