// The model dialog's estimator-specific controls in real windows: their start from the
// remembered choices, what a change puts into the command list and the option word, order
// ranges on short samples, the ARMA, GARCH and regularised least-squares handlers, robust
// covariance and iteration controls, a series made from the dialog, and an ARIMA estimated
// from the dialog against vemzocli.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/libset.h>
#include <vemzo/matrix.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/editdlg.h"
#include "core/prefsdlg.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/estcontrols.h"
#include "selector/lagpref.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "selector/varlists.h"
#include "tests/core/dialog_driver.h"
#include "tests/selector/varlists_fixture.h"
#include "tests/support/gui_commands.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

namespace {

// Tests refer to these series by number as well as by name, so the order matters: y is 1, x1 is 2,
// x2 is 3 and d is 4, which is why selvar = 4 must show "d". Among the four, d alone holds just
// zeros and ones, and the test of Heckit's selection variable relies on that. New series belong at
// the end.
const std::vector<SeriesSpec> kSeries = {{"y", {1, 3, 2, 5, 4, 6, 3, 7}},
                                         {"x1", {2, 1, 4, 3, 6, 5, 8, 6}},
                                         {"x2", {1, 1, 2, 3, 5, 8, 13, 21}},
                                         {"d", {0, 1, 1, 0, 1, 0, 0, 1}}};

// What the last OK handed to the completion callback.
struct Handed {
  // A std::string copy, so tests can still compare the list after the selector has moved on to
  // another OK or has been destroyed.
  std::string list;
  int opts = 0;
  // Counts completed OKs since EstData was built. A list that the dialog refuses never reaches the
  // callback, so a count of 0 after press_ok means refusal and not an empty list.
  int calls = 0;
} handed;

// Stands where do_model would stand in a real run: it records what the dialog built and estimates
// nothing. A null list is stored as an empty string, so handed.list can be compared without a null
// check.
int capture_callback(Selector *sr) {
  const char *l = selector_list(sr);
  handed.list = l != nullptr ? l : "";
  handed.opts = selector_get_opts(sr);
  handed.calls++;
  return 1; // keep the dialog open so that the test can look at it again
}

// A dataset of the given series made the one in use, the remembered choices and the
// library's settings cleared; the open dialog and the dataset go at the end.
struct EstData {
  // Building one of these replaces global state, so a test must set remembered choices such as
  // wtvar or default_order after the constructor and before open(). Doing it earlier loses them to
  // the clearing here. The GTK check is an EXPECT because googletest's ASSERT macros return from
  // the function, which a constructor does not permit.
  EstData(int structure, int pd, int nobs, const std::vector<SeriesSpec> &series = kSeries) {
    EXPECT_TRUE(test_gtk_init());
    dset = series_dataset(series, structure, nobs);
    dset->frequency = pd;
    // The previous dataset is noted before the global is overwritten, since the destructor has to
    // put exactly this pointer back.
    saved = dataset;
    dataset = dset;
    clear_selector();
    estcontrols_cleanup();
    libset_restore_defaults();
    handed = Handed();
  }
  // The order matters. The dialog goes first and its pending events run while the test's dataset
  // is still the one in use. After that the remembered choices are cleared, and the global is
  // pointed back at the old dataset before the test's own is destroyed, so it never refers to
  // freed memory.
  ~EstData() {
    if (open_selector != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    pump_events();
    clear_selector();
    estcontrols_cleanup();
    libset_restore_defaults();
    dataset = saved;
    destroy_dataset(dset);
  }
  // Opens the dialog with capture_callback, so OK leaves the window open and a test may press it
  // several times. Tests that want a real estimate call selection_dialog themselves with do_model.
  Selector *open(int ci) {
    Selector *sr = selection_dialog(ci, "vemzo: specify model", nullptr, capture_callback);
    pump_events();
    return sr;
  }
  Dataset *dset = nullptr;
  Dataset *saved = nullptr;
};

// GTK clamps the value to the spin's range and runs the value-changed handlers before the call
// returns, so linked controls can be checked on the next line. The ASSERT leaves just this helper:
// the failure is recorded, but the calling test goes on.
void set_spin(GtkWidget *w, double v) {
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(w));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), v);
}

int spin_int(GtkWidget *w) {
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w));
}

// Asks for effective sensitivity, so a widget inside a greyed container counts as insensitive even
// if its own flag is set. A null widget also gives false.
bool sensitive(GtkWidget *w) {
  return w != nullptr && gtk_widget_is_sensitive(w);
}

// The series rows chosen in the left list, moved to the first right-hand list.
void add_regressors(Selector *sr, const std::vector<std::string> &names) {
  // The callback works on the current selection in the left list, so the rows have to be selected
  // first. Each call adds to the right-hand list, which lets a test bring in regressors in stages.
  select_by_name(sr->lvars, names);
  add_to_rvars1_callback(nullptr, sr);
}

// Calls the OK handler directly instead of looking for the button. If the selector was opened with
// do_model, the dialog may have closed by the time this returns, so sr must not be used
// afterwards. With capture_callback it stays valid.
void press_ok(Selector *sr) {
  selector_doit(nullptr, sr);
  pump_events();
}

GtkWidget *named_in(GtkWidget *top, const std::string &name, GType type) {
  return find_by_accessible_name(top, name, type);
}

// The label has to match exactly. Check and radio buttons are found too, because both derive from
// GtkToggleButton. Null means no such toggle, which the iteration controls test uses as an answer
// in itself: the L-BFGS-B tick must be missing under conditional maximum likelihood.
GtkWidget *toggle_labelled(GtkWidget *top, const std::string &label) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_TOGGLE_BUTTON(w)) {
      const char *l = gtk_button_get_label(GTK_BUTTON(w));
      if (l != nullptr && label == l) {
        return w;
      }
    }
  }
  return nullptr;
}

// The ARIMA switches and estimator combo, made as the option row makes them when the
// dialog has none yet: the Hessian, differencing and X-12-ARIMA checks and the combo that
// carries the selector.
struct ArmaSwitches {
  GtkWidget *combo = nullptr;
  // Needs an open dialog, since new widgets are packed into sr->vbox. Whatever the dialog already
  // has is reused, so a test runs the same way whether or not the option row built these controls.
  explicit ArmaSwitches(Selector *sr) {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(sr->vbox), box, FALSE, FALSE, 0);
    // Takes the address of the selector's own field, so a new button is stored where the handlers
    // that receive sr can find it. A slot that is already filled is left alone.
    auto check = [&](GtkWidget **slot, const char *label) {
      if (*slot == nullptr) {
        *slot = gtk_check_button_new_with_label(label);
        gtk_box_pack_start(GTK_BOX(box), *slot, FALSE, FALSE, 0);
      }
    };
    check(&sr->hess_button, "Parameter covariance matrix via Hessian");
    check(&sr->xdiff_button, "Difference the independent variables");
    // Must be read before check() fills the slot. Afterwards the pointer is non-null in both
    // cases, and the toggled handler would never be connected to a button made here.
    bool own_x12 = sr->x12a_button == nullptr;
    check(&sr->x12a_button, "Use X-12-ARIMA");
    if (own_x12) {
      g_signal_connect(sr->x12a_button, "toggled", G_CALLBACK(x12a_vs_native_opts), sr);
    }
    std::vector<GtkWidget *> all;
    collect_widgets(sr->dlg, &all);
    for (GtkWidget *w : all) {
      // The combo has no field of its own in the selector, so it is recognised by the "selector"
      // data pointing at this very sr. The fallback below sets the same key.
      if (GTK_IS_COMBO_BOX(w) && g_object_get_data(G_OBJECT(w), "selector") == sr) {
        combo = w;
      }
    }
    if (combo == nullptr) {
      combo = gtk_combo_box_text_new();
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "Exact Maximum Likelihood");
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "Conditional Maximum Likelihood");
      // The first entry is made active before the changed handler is connected, so setting up the
      // combo does not run arma_estimator_switch.
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
      g_object_set_data(G_OBJECT(combo), "selector", sr);
      g_signal_connect(combo, "changed", G_CALLBACK(arma_estimator_switch), sr);
      gtk_box_pack_start(GTK_BOX(box), combo, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(box);
  }
};

// ---- Start from the remembered choices -------------------------------------------------------

TEST(EstControls, ControlsStartFromTheRememberedChoices) {
  // Each row gives the dataset's shape, the globals to set, the slot in sr->extra to look at and
  // the value expected there. The ARCH row remembers nothing and still expects 12, which is the pd
  // it was given.
  struct Case {
    int ci;
    int structure, pd;
    void (*remember)();
    int slot;
    int want; // spin value, or the series the entry shows
  } cases[] = {
      {CMD_VAR, DS_TIME_SERIES, 4, [] { default_order = 5; }, 0, 5},
      {CMD_VAR, DS_TIME_SERIES, 4, [] { default_order = 99; }, 0, 4}, // past the maximum
      {CMD_VECM, DS_TIME_SERIES, 4, [] { jrank = 3; }, 1, 3},
      {CMD_MIDASREG, DS_TIME_SERIES, 4, [] { mds_order = 7; }, 0, 7},
      {CMD_DPANEL, DS_STACKED_TIME_SERIES, 8, [] { dpd_p = 3; }, 0, 3},
      {CMD_ARCH, DS_TIME_SERIES, 12, [] {}, 0, 12},
      {CMD_GARCH, DS_TIME_SERIES, 1, [] { garch_p = 2, garch_q = 3; }, 1, 3},
      {CMD_WLS, DS_CROSS_SECTION, 1, [] { wtvar = 3; }, 0, 3},
      {CMD_HECKIT, DS_CROSS_SECTION, 1, [] { selvar = 4; }, 0, 4},
      {CMD_INTREG, DS_CROSS_SECTION, 1, [] { hivar = 2; }, 0, 2},
      {CMD_COUNTMOD, DS_CROSS_SECTION, 1, [] { offvar = 3; }, 0, 3},
      {CMD_DURATION, DS_CROSS_SECTION, 1, [] { censvar = 4; }, 0, 4},
      {CMD_BIPROBIT, DS_CROSS_SECTION, 1, [] { y2var = 4; }, 0, 4},
      {CMD_LOESS, DS_CROSS_SECTION, 1, [] { np_xvar = 2; }, 0, 2},
      // no remembered smoother variable: the first regressor remembered instead
      {CMD_NADARWAT, DS_CROSS_SECTION, 1,
       [] {
         // Lists keep their elements from index 1. Here element 1 is the constant, series 0, and
         // element 2 is series 3. The entry must show 3, so the constant has to be passed over and
         // not taken for a regressor.
         remembered_resize_list(&xlist, 2);
         xlist[1] = 0, xlist[2] = 3;
       },
       0, 3},
      // a remembered series that is gone leaves the entry empty
      {CMD_WLS, DS_CROSS_SECTION, 1, [] { wtvar = 9; }, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.ci << " want " << c.want);
    // The constructor clears the memory, the row then sets its choice, and the dialog reads it on
    // opening. Swapping any two of these steps would test the defaults instead of the remembered
    // value.
    EstData data(c.structure, c.pd, 60);
    c.remember();
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    GtkWidget *w = sr->extra[c.slot];
    ASSERT_NE(w, nullptr);
    if (GTK_IS_SPIN_BUTTON(w)) {
      EXPECT_EQ(spin_int(w), c.want);
    } else {
      ASSERT_TRUE(GTK_IS_ENTRY(w));
      // Both the number kept with the entry and its text are checked, since they could drift
      // apart. With wtvar = 9, a number beyond the four series, the entry must give 0 and an empty
      // text.
      EXPECT_EQ(selector_entry_series(w), c.want);
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w)),
                   c.want > 0 ? dataset->series_names[c.want] : "");
    }
  }
}

// ---- What a change puts into the command list ------------------------------------------------

TEST(EstControls, ChangedControlsReachTheCommandList) {
  // A row opens the dialog for ci, adds rhs as regressors, applies change and presses OK. Systems
  // such as VAR and VECM have no dependent variable entry, so y stands in their rhs. In the other
  // rows y is typed as the dependent variable and appears in the list after the orders.
  struct Case {
    const char *what;
    int ci;
    int structure, pd;
    std::vector<std::string> rhs;
    void (*change)(Selector *);
    const char *want; // the list begins so (and ends so when it starts with '$')
  } cases[] = {
      {"var order",
       CMD_VAR,
       DS_TIME_SERIES,
       4,
       {"y", "x1"},
       [](Selector *sr) { set_spin(sr->extra[0], 3); },
       "3 y x1"},
      {"vecm order and rank",
       CMD_VECM,
       DS_TIME_SERIES,
       4,
       {"y", "x1", "x2"},
       [](Selector *sr) {
         // Slot 0 holds the lag order and slot 1 the cointegration rank. Both are set to 2, so the
         // list has to begin with "2 2", ahead of the series.
         set_spin(sr->extra[0], 2);
         set_spin(sr->extra[1], 2);
       },
       "2 2 y x1 x2"},
      {"engle-granger order 0",
       CMD_COINT,
       DS_TIME_SERIES,
       1,
       {"y", "x1"},
       [](Selector *sr) { set_spin(sr->extra[0], 0); },
       "0 y x1"},
      {"arch order",
       CMD_ARCH,
       DS_TIME_SERIES,
       4,
       {"x1"},
       [](Selector *sr) { set_spin(sr->extra[0], 3); },
       "3 y"},
      {"garch orders",
       CMD_GARCH,
       DS_TIME_SERIES,
       1,
       {},
       [](Selector *sr) {
         // Slot 0 is p and slot 1 is q. The sum 3 stays below the point where raising one order
         // lowers the other, so the two values arrive unchanged as "2 1".
         set_spin(sr->extra[0], 2);
         set_spin(sr->extra[1], 1);
       },
       "2 1 ; y"},
      {"dynamic panel order",
       CMD_DPANEL,
       DS_STACKED_TIME_SERIES,
       8,
       {"x1"},
       [](Selector *sr) { set_spin(sr->extra[0], 2); },
       "2 ; y"},
      {"arima orders",
       CMD_ARIMA,
       DS_TIME_SERIES,
       1,
       {},
       [](Selector *sr) {
         // Slots 0, 1 and 2 are the AR order, the difference order and the MA order, written in
         // that sequence. All three are set, so this row does not depend on the orders the dialog
         // starts with.
         set_spin(sr->extra[0], 2);
         set_spin(sr->extra[1], 1);
         set_spin(sr->extra[2], 0);
       },
       "2 1 0 ; y"},
      {"arima specific AR lags",
       CMD_ARIMA,
       DS_TIME_SERIES,
       1,
       {},
       [](Selector *sr) {
         // Ticking the check makes the entry in slot 3 replace the AR order of slot 0. The
         // comma-separated "1,4" is written as the braced group {1 4}, the untouched difference
         // order follows as 0, and the MA order set last gives the 1.
         GtkWidget *check = named_in(sr->dlg, "AR specific lags", GTK_TYPE_CHECK_BUTTON);
         ASSERT_NE(check, nullptr);
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
         gtk_entry_set_text(GTK_ENTRY(sr->extra[3]), "1,4");
         set_spin(sr->extra[2], 1);
       },
       "{1 4} 0 1 ; y"},
      {"seasonal arima",
       CMD_ARIMA,
       DS_TIME_SERIES,
       4,
       {},
       [](Selector *sr) {
         // Slot 5 is the seasonal AR order. The expected "1 0 1 ; 1 0 0 ; y" has the plain orders
         // first and the seasonal ones after a semicolon. The MA order 1 in the first group is not
         // set here, so the row also pins the value the dialog starts with.
         set_spin(sr->extra[0], 1);
         set_spin(sr->extra[5], 1);
       },
       "1 0 1 ; 1 0 0 ; y"},
      {"weight chosen",
       CMD_WLS,
       DS_CROSS_SECTION,
       1,
       {"x1"},
       [](Selector *sr) {
         // The callback takes the row selected in the left list, so x2 has to be selected just
         // before it. The weight is written ahead of the dependent variable, giving "x2 y".
         select_by_name(sr->lvars, {"x2"});
         set_extra_var_callback(nullptr, sr);
       },
       "x2 y"},
      {"censoring chosen",
       CMD_DURATION,
       DS_CROSS_SECTION,
       1,
       {"x1"},
       [](Selector *sr) {
         select_by_name(sr->lvars, {"d"});
         set_extra_var_callback(nullptr, sr);
       },
       "$ ; d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each row sets handed back to zero and clears the choices remembered from
    // the row before. The check for exactly one call below relies on that.
    EstData data(c.structure, c.pd, 60);
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    // Dialogs for systems leave depvar null. Typing the name into the entry takes the place of the
    // "Choose" button.
    if (sr->depvar != nullptr) {
      gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
    }
    if (!c.rhs.empty()) {
      add_regressors(sr, c.rhs);
    }
    c.change(sr);
    press_ok(sr);
    ASSERT_EQ(handed.calls, 1) << "the list was refused";
    std::string want = c.want;
    // A leading '$' switches to comparing the end of the list. For "$ ; d" the marker is dropped,
    // and the last four characters of the list must be " ; d". The size is asserted first because
    // substr throws when its start lies past the end.
    if (want[0] == '$') {
      want = want.substr(1);
      ASSERT_GE(handed.list.size(), want.size()) << handed.list;
      EXPECT_EQ(handed.list.substr(handed.list.size() - want.size()), want) << handed.list;
    } else {
      // Compares just the first want.size() characters, so a row need not spell out the regressors
      // or the constant that follow. A list shorter than the wanted text compares unequal and
      // fails.
      EXPECT_EQ(handed.list.compare(0, want.size(), want), 0) << handed.list;
    }
  }
}

// Specific VAR lags chosen in the lags dialog stand in for the lag order: the spin is greyed
// and the list starts with the lags.
TEST(EstControls, SpecificVarLagsGreyTheLagOrder) {
  EstData data(DS_TIME_SERIES, 4, 60);
  // A list of two elements, filled from index 1. The preferences must be in place before the
  // dialog opens, because its lag order is expected to be greyed from the start.
  int *lags = vemzo_list_new(2);
  lags[1] = 1, lags[2] = 4;
  ASSERT_EQ(set_lag_prefs_from_VAR(lags, nullptr), 0);
  vemzo_list_free(lags);
  Selector *sr = data.open(CMD_VAR);
  ASSERT_NE(sr, nullptr);
  EXPECT_FALSE(sensitive(sr->extra[0]));
  add_regressors(sr, {"y", "x1"});
  press_ok(sr);
  ASSERT_EQ(handed.calls, 1);
  // The whole list is compared here, not a prefix, so a lag order written next to the braced lags
  // would fail the test.
  EXPECT_EQ(handed.list, "{1 4} y x1");
  destroy_lag_preferences();
}

// A non-0/1 series offered as Heckit's selection variable is refused with the message and the
// entry keeps what it had.
TEST(EstControls, ASelectionVariableMustBeBinary) {
  EstData data(DS_CROSS_SECTION, 1, 40);
  // Series 4 is d, a valid 0/1 variable. Starting with a filled entry is what makes it possible to
  // see that the refusal leaves the old choice in place.
  selvar = 4;
  Selector *sr = data.open(CMD_HECKIT);
  ASSERT_NE(sr, nullptr);
  SeenBox box;
  bool timed_out = false;
  // The answer is arranged before the callback that raises the message, so that the box cannot be
  // left waiting for a user who is not there.
  answer_next_box(box, &timed_out);
  select_by_name(sr->lvars, {"x1"});
  set_extra_var_callback(nullptr, sr);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.text, "The variable 'x1' is not a 0/1 variable.");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), "d");
  EXPECT_EQ(selector_entry_series(sr->extra[0]), 4);
}

// ---- Short samples ---------------------------------------------------------------------------

// Every order spin keeps its lower bound at or below its upper bound and its value between
// them, however few observations the data have.
TEST(EstControls, OrderRangesNeverInvertOnShortSamples) {
  // These dialogs put order spins into sr->extra. Three sample sizes times eleven codes open 33
  // dialogs, each with its own dataset.
  const int codes[] = {CMD_VAR,    CMD_VLAGSEL,  CMD_VECM,  CMD_COINT,   CMD_COINT2, CMD_ARCH,
                       CMD_DPANEL, CMD_MIDASREG, CMD_ARIMA, CMD_ALAGSEL, CMD_GARCH};
  for (int nobs : {5, 3, 1}) {
    for (int ci : codes) {
      SCOPED_TRACE(testing::Message() << "code " << ci << ", " << nobs << " observations");
      EstData data(ci == CMD_DPANEL ? DS_STACKED_TIME_SERIES : DS_TIME_SERIES, 1, nobs);
      // A remembered order of 4 is too large for the shortest samples, so the starting value has
      // to be brought into the range as well as the bounds being sensible. With one observation a
      // VAR, for example, allows just order 1.
      default_order = 4;
      Selector *sr = data.open(ci);
      ASSERT_NE(sr, nullptr);
      for (GtkWidget *w : sr->extra) {
        // The slots hold a mix of widgets and may be null, so anything that is not a spin button
        // is skipped.
        if (w != nullptr && GTK_IS_SPIN_BUTTON(w)) {
          double lo = 0, hi = 0;
          gtk_spin_button_get_range(GTK_SPIN_BUTTON(w), &lo, &hi);
          EXPECT_LE(lo, hi);
          double v = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w));
          EXPECT_GE(v, lo);
          EXPECT_LE(v, hi);
        }
      }
    }
  }
  // five observations: a VAR up to order 2, lag selection exactly 2; with three, lag
  // selection cannot reach its lower bound and the spin says why
  struct Case {
    int ci, nobs, lo, hi;
    bool note;
  } cases[] = {{CMD_VAR, 5, 1, 2, false},
               {CMD_VLAGSEL, 5, 2, 2, false},
               {CMD_VLAGSEL, 3, 2, 2, true},
               {CMD_VAR, 1, 1, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.ci << ", " << c.nobs << " observations");
    EstData data(DS_TIME_SERIES, 1, c.nobs);
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    double lo = 0, hi = 0;
    gtk_spin_button_get_range(GTK_SPIN_BUTTON(sr->extra[0]), &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    // GTK returns null when no tooltip is set and otherwise a new string that the caller frees.
    // Lag selection on three observations must keep its range at 2 to 2 and carry a note, while on
    // five the same range is a true one and has none.
    char *tip = gtk_widget_get_tooltip_text(sr->extra[0]);
    EXPECT_EQ(tip != nullptr, c.note);
    g_free(tip);
  }
}

// ---- ARMA and GARCH handlers -------------------------------------------------------------------

TEST(EstControls, ArimaSwitchesFollowX12AndTheEstimator) {
  EstData data(DS_TIME_SERIES, 4, 60);
  // The difference order starts at 0, so setting it to 1 below is a real change and the spin's
  // handler runs.
  arima_d = 0;
  Selector *sr = data.open(CMD_ARIMA);
  ASSERT_NE(sr, nullptr);
  ArmaSwitches sw(sr);
  gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");

  // the differencing check needs a difference order and a regressor
  set_spin(sr->extra[1], 1);
  // With one difference but no regressor there is nothing to difference, so the check must stay
  // grey. Either condition alone is not enough.
  EXPECT_FALSE(sensitive(sr->xdiff_button)) << "no regressor yet";
  add_regressors(sr, {"x1"});
  set_spin(sr->extra[1], 0);
  EXPECT_FALSE(sensitive(sr->xdiff_button));
  // Slot 6 is the seasonal difference order. The plain order in slot 1 is 0 at this point, so the
  // seasonal one must be what enables the check.
  set_spin(sr->extra[6], 1);
  EXPECT_TRUE(sensitive(sr->xdiff_button)) << "a seasonal difference counts";
  set_spin(sr->extra[6], 0);

  // X-12-ARIMA forces differencing and takes the Hessian away; off again with no difference
  // order the differencing check stays insensitive
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->xdiff_button), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->x12a_button), TRUE);
  // X-12-ARIMA ticks the differencing check itself: it was cleared just before, so an active state
  // here can come only from the toggle handler. It is also greyed, so the user cannot undo it.
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sr->xdiff_button)));
  EXPECT_FALSE(sensitive(sr->xdiff_button));
  EXPECT_FALSE(sensitive(sr->hess_button));
  gtk_combo_box_set_active(GTK_COMBO_BOX(sw.combo), 0);
  EXPECT_FALSE(sensitive(sr->hess_button)) << "exact ML does not bring it back under X-12";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->x12a_button), FALSE);
  // Switching X-12-ARIMA off must work the states out again and not simply enable both checks.
  // Both difference orders are 0, so differencing stays grey, while exact maximum likelihood is
  // chosen and the Hessian comes back.
  EXPECT_FALSE(sensitive(sr->xdiff_button));
  EXPECT_TRUE(sensitive(sr->hess_button));

  // the Hessian belongs to exact maximum likelihood
  gtk_combo_box_set_active(GTK_COMBO_BOX(sw.combo), 1);
  EXPECT_FALSE(sensitive(sr->hess_button));
  // Toggling on and off again under conditional maximum likelihood checks that the X-12 handler
  // looks at the estimator combo before it restores the Hessian check.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->x12a_button), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->x12a_button), FALSE);
  EXPECT_FALSE(sensitive(sr->hess_button)) << "X-12 off again: still conditional ML";
  gtk_combo_box_set_active(GTK_COMBO_BOX(sw.combo), 0);
  EXPECT_TRUE(sensitive(sr->hess_button));

  // specific MA lags take over from the MA order
  GtkWidget *ma = named_in(sr->dlg, "MA specific lags", GTK_TYPE_CHECK_BUTTON);
  ASSERT_NE(ma, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ma), TRUE);
  // Slot 2 is the MA order and slot 4 the entry for specific lags. Exactly one of the two accepts
  // input at a time, and unticking the check must swap them back.
  EXPECT_FALSE(sensitive(sr->extra[2]));
  EXPECT_TRUE(sensitive(sr->extra[4]));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ma), FALSE);
  EXPECT_TRUE(sensitive(sr->extra[2]));
  EXPECT_FALSE(sensitive(sr->extra[4]));
}

TEST(EstControls, GarchOrdersKeepTheirSumAndAnArchTerm) {
  struct Step {
    int slot; // 0 p, 1 q
    int value;
    int want_p, want_q;
  };
  // The rows show a limit of 5 on p + q, with the order just changed winning. In the first run p =
  // 3 and q = 2 fit, and p = 4 would make 6, so q drops to 1. In the second, q = 3 beside p = 3
  // makes 6, so p drops to 2. In the third, q may be 0 while p is 0, but p = 1 brings q back to 1.
  const std::vector<std::vector<Step>> runs = {
      {{1, 2, 1, 2}, {0, 3, 3, 2}, {0, 4, 4, 1}}, // raising p past the sum lowers q
      {{0, 3, 3, 1}, {1, 2, 3, 2}, {1, 3, 2, 3}}, // raising q past it lowers p
      {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 1, 1}}, // a GARCH term brings an ARCH term
  };
  for (const auto &run : runs) {
    // Each run starts from a new dialog because its steps build on one another from the starting
    // orders p = 1 and q = 1.
    EstData data(DS_TIME_SERIES, 1, 40);
    Selector *sr = data.open(CMD_GARCH);
    ASSERT_NE(sr, nullptr);
    for (const Step &s : run) {
      SCOPED_TRACE(testing::Message() << "slot " << s.slot << " to " << s.value);
      set_spin(sr->extra[s.slot], s.value);
      // Both spins are read after each step, since setting one can move the other through its
      // handler.
      EXPECT_EQ(spin_int(sr->extra[0]), s.want_p);
      EXPECT_EQ(spin_int(sr->extra[1]), s.want_q);
    }
  }
}

// ---- Robust covariance -----------------------------------------------------------------------

// The HC button as the option row makes it, when the dialog has none yet.
GtkWidget *hc_button(Selector *sr) {
  // A button the dialog already has is kept, and with it the handler connected to it. The fallback
  // gets the label the preferences give for this command, so the later label comparisons hold in
  // both cases.
  if (sr->hccb == nullptr) {
    sr->hccb = gtk_button_new_with_label(get_default_hc_string(sr->ci));
    g_signal_connect(sr->hccb, "clicked", G_CALLBACK(hc_config), sr);
    gtk_box_pack_start(GTK_BOX(sr->vbox), sr->hccb, FALSE, FALSE, 0);
    gtk_widget_show(sr->hccb);
  }
  // Clustering counts only while the button is sensitive, so it is enabled here however the dialog
  // left it.
  gtk_widget_set_sensitive(sr->hccb, TRUE);
  return sr->hccb;
}

// Finds the window by its widget name, which does not depend on the title. The list from GTK has
// to be freed, but the windows in it still belong to GTK. Null means that no preferences window is
// open.
GtkWidget *prefs_window(void) {
  GList *tops = gtk_window_list_toplevels();
  GtkWidget *found = nullptr;
  for (GList *l = tops; l != nullptr; l = l->next) {
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(l->data)), "prefs-dialog") == 0) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(tops);
  return found;
}

int prefs_page(GtkWidget *dlg) {
  GtkWidget *nb = widget_named(dlg, "prefs-notebook");
  return nb != nullptr ? gtk_notebook_get_current_page(GTK_NOTEBOOK(nb)) : -1;
}

// The position of a page among the pages the preferences dialog shows.
int page_index(int page) {
  // The list of pages ends with 0, and the index counts places in it, not page codes. If the list
  // were 5, 7, 0, page 7 would give 1, which is the number a notebook reports for its second tab.
  int i = 0;
  for (const int *p = preferences_pages(); *p != 0; p++, i++) {
    if (*p == page) {
      return i;
    }
  }
  return -1;
}

TEST(EstControls, ClusteringGoesIntoTheOptionsAndTheHcButton) {
  EstData data(DS_CROSS_SECTION, 1, 40);
  // A precondition: on a dataset where clustering is not offered, the HC button opens the
  // preferences page straight away, and the dialog awaited below would never come.
  ASSERT_TRUE(cluster_option_ok(CMD_OLS));
  Selector *sr = data.open(CMD_OLS);
  ASSERT_NE(sr, nullptr);
  gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
  add_regressors(sr, {"x1"});
  GtkWidget *b = hc_button(sr);

  // "Cluster by" d: the button says "Cluster" and OK hands over option C with the name
  bool timed_out = false;
  // The handler has to be registered before the click, because the click is what raises the
  // dialog. The test reads timed_out, the label and cluster_var straight after it and relies on
  // the answer having been given by then.
  on_next_dialog(
      [](GtkWidget *dlg) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "Cluster by")), TRUE);
        GtkWidget *entry = named_in(dlg, "Cluster by", GTK_TYPE_ENTRY);
        ASSERT_NE(entry, nullptr);
        gtk_entry_set_text(GTK_ENTRY(entry), "d");
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      },
      &timed_out);
  gtk_button_clicked(GTK_BUTTON(b));
  EXPECT_FALSE(timed_out);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b)), "Cluster");
  EXPECT_STREQ(cluster_var, "d");
  EXPECT_TRUE(cluster_option_is_active(b));
  press_ok(sr);
  ASSERT_EQ(handed.calls, 1);
  // The choice travels in two parts: the C bit in the option word says that there is clustering,
  // and the option's string value names the series. An estimator needs both.
  EXPECT_TRUE(handed.opts & vemzo_opt('C'));
  EXPECT_STREQ(get_optval_string(CMD_OLS, vemzo_opt('C')), "d");

  // an insensitive button does not cluster
  gtk_widget_set_sensitive(b, FALSE);
  EXPECT_FALSE(cluster_option_is_active(b));
  press_ok(sr);
  // cluster_var still names d here, so the missing C bit must come from the button's state and not
  // from a cleared name.
  EXPECT_FALSE(handed.opts & vemzo_opt('C'));
  gtk_widget_set_sensitive(b, TRUE);

  // back to the regular variants: the HC name returns and the HCCME page opens
  on_next_dialog(
      [](GtkWidget *dlg) {
        gtk_toggle_button_set_active(
            GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "Select from Regular HCCME options")), TRUE);
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      },
      &timed_out);
  gtk_button_clicked(GTK_BUTTON(b));
  EXPECT_FALSE(timed_out);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b)), get_default_hc_string(CMD_OLS));
  // The preferences open as a window of their own after the cluster dialog has been answered, so
  // they are looked up among the toplevels and closed by the test.
  GtkWidget *prefs = prefs_window();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs_page(prefs), page_index(TAB_HCCME));
  gtk_widget_destroy(prefs);
  press_ok(sr);
  EXPECT_FALSE(handed.opts & vemzo_opt('C'));

  // a cluster series that has gone is forgotten before the dialog opens
  g_strlcpy(cluster_var, "gone", sizeof cluster_var);
  // The question mark matches neither "gone" nor an empty entry. An empty string at the end
  // therefore proves that the dialog was seen and that its entry was blank.
  std::string shown = "?";
  on_next_dialog(
      [&](GtkWidget *dlg) {
        shown = gtk_entry_get_text(GTK_ENTRY(named_in(dlg, "Cluster by", GTK_TYPE_ENTRY)));
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
      },
      &timed_out);
  gtk_button_clicked(GTK_BUTTON(b));
  EXPECT_EQ(shown, "");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b)), get_default_hc_string(CMD_OLS))
      << "cancel changes nothing";
}

TEST(EstControls, OnTimeSeriesTheHcButtonOpensThePreferencesPage) {
  EstData data(DS_TIME_SERIES, 4, 40);
  Selector *sr = data.open(CMD_OLS);
  ASSERT_NE(sr, nullptr);
  GtkWidget *b = hc_button(sr);
  bool dialog = false;
  // Here the dialog being watched for should not appear. The handler ignores the preferences
  // window, which is expected, and sets the flag for any other dialog.
  on_next_dialog(
      [&](GtkWidget *dlg) { dialog = g_strcmp0(gtk_widget_get_name(dlg), "prefs-dialog") != 0; },
      nullptr, nullptr, 300);
  gtk_button_clicked(GTK_BUTTON(b));
  GtkWidget *prefs = prefs_window();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs_page(prefs), page_index(TAB_HCCME));
  // Runs events for 400 ms, longer than the 300 ms of the watch. This gives a late dialog time to
  // show up, and the watch ends before the flag it holds by reference goes out of scope.
  pump_until([] { return false; }, 400);
  EXPECT_FALSE(dialog) << "no cluster dialog on time series";
  gtk_widget_destroy(prefs);
}

TEST(EstControls, ANewHcPreferenceRelabelsTheOpenDialog) {
  EstData data(DS_TIME_SERIES, 4, 40);
  Selector *sr = data.open(CMD_VAR);
  ASSERT_NE(sr, nullptr);
  if (sr->hccb == nullptr) {
    sr->hccb = gtk_combo_box_text_new();
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(sr->hccb), "old");
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(sr->hccb), "HAC");
    gtk_box_pack_start(GTK_BOX(sr->vbox), sr->hccb, FALSE, FALSE, 0);
  }
  // The second entry is chosen so that a refresh that falls back to the first one would be
  // noticed.
  gtk_combo_box_set_active(GTK_COMBO_BOX(sr->hccb), 1);
  selector_register_hc_choice();
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(sr->hccb));
  // Still two entries: the variant's name must be exchanged in place and not added beside the old
  // one. Entry 0 is then made active, simply to read its text.
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 2);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(sr->hccb)), 1) << "the choice is kept";
  gtk_combo_box_set_active(GTK_COMBO_BOX(sr->hccb), 0);
  char *first = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(sr->hccb));
  EXPECT_STREQ(first, get_default_hc_string(CMD_VAR));
  g_free(first);
}

// Applying the preferences with a new cross-section variant relabels the open dialog's HC
// button, unless the button stands for a chosen clustering.
TEST(EstControls, ApplyingANewHcVariantReachesTheOpenDialog) {
  for (bool clustered : {false, true}) {
    SCOPED_TRACE(clustered ? "clustered" : "regular");
    EstData data(DS_CROSS_SECTION, 1, 40);
    Selector *sr = data.open(CMD_OLS);
    ASSERT_NE(sr, nullptr);
    GtkWidget *b = hc_button(sr);
    // The constructor restored the library's defaults, so the starting label is known. A different
    // default here would make the later change to HC3 prove less.
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b)), "HC1");
    if (clustered) {
      // Sets the variable and the label directly, which gives the state the cluster dialog leaves
      // behind without going through that dialog again.
      g_strlcpy(cluster_var, "d", sizeof cluster_var);
      gtk_button_set_label(GTK_BUTTON(b), "Cluster");
    }
    GtkWidget *prefs = preferences_dialog(TAB_HCCME, sr->dlg);
    ASSERT_NE(prefs, nullptr);
    GtkWidget *xsect = nullptr;
    std::vector<GtkWidget *> all;
    collect_widgets(prefs, &all);
    for (GtkWidget *w : all) {
      // Each settings widget carries its table row under "rc-row", so the control is found by its
      // key. Widgets without that data, such as labels and boxes, give null and are passed over.
      auto *row = static_cast<ConfigVar *>(g_object_get_data(G_OBJECT(w), "rc-row"));
      if (row != nullptr && strcmp(row->key, "HC_xsect") == 0) {
        xsect = w;
      }
    }
    ASSERT_NE(xsect, nullptr);
    // The setting may be drawn as a combo or as an entry. For a combo the call returns FALSE when
    // no row has the id, hence the assertion: otherwise the old value would be applied unnoticed.
    if (GTK_IS_COMBO_BOX(xsect)) {
      ASSERT_TRUE(gtk_combo_box_set_active_id(GTK_COMBO_BOX(xsect), "HC3"));
    } else {
      ASSERT_TRUE(GTK_IS_ENTRY(xsect));
      gtk_entry_set_text(GTK_ENTRY(xsect), "HC3");
    }
    EXPECT_EQ(apply_prefs_changes(prefs), 0);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b)), clustered ? "Cluster" : "HC3");
    gtk_widget_destroy(prefs);
    // Ends the clustering set up by hand above, so that it does not outlast its round.
    cluster_var[0] = '\0';
  }
}

// ---- Iteration controls ------------------------------------------------------------------------

TEST(EstControls, IterationControlsStoreTheOptimiserSettings) {
  // The expected optimiser codes are 1 for BFGS, 2 for L-BFGS-B and 0 for BHHH. The cancelled row
  // ticks L-BFGS-B and still expects 1 and no option L, so nothing from the dialog may be stored
  // before OK.
  struct Case {
    const char *what;
    int estimator;  // 0 exact ML (BFGS), 1 conditional ML (BHHH)
    bool lbfgs;     // tick L-BFGS-B
    bool ok;        // OK, or cancel
    int limit_key;  // where the limit goes
    double tol;     // the tolerance chosen
    int want_optim; // the optimiser remembered
    bool want_l;    // option L handed over
  } cases[] = {
      {"bfgs", 0, false, true, LIBSET_BFGS_MAXITER, 1e-9, 1, false},
      {"lbfgs", 0, true, true, LIBSET_BFGS_MAXITER, 1e-9, 2, true},
      {"bhhh", 1, false, true, LIBSET_BHHH_MAXITER, 1e-9, 0, false},
      {"cancelled", 0, true, false, LIBSET_BFGS_MAXITER, 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EstData data(DS_TIME_SERIES, 1, 60);
    call_iters_dialog(nullptr, nullptr);
    Selector *sr = data.open(CMD_ARIMA);
    ASSERT_NE(sr, nullptr);
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
    ArmaSwitches sw(sr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(sw.combo), c.estimator);
    // Taken before the dialog opens, as the cancelled row has to find the same limit and tolerance
    // afterwards.
    const int limit0 = libset_get_int(c.limit_key);
    const double bfgs_tol0 = libset_get_double(LIBSET_BFGS_TOLER);
    bool timed_out = false, warned = false;
    std::string warning;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: iteration controls");
          GtkWidget *it = named_in(dlg, "Maximum iterations:", GTK_TYPE_SPIN_BUTTON);
          ASSERT_NE(it, nullptr);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(it), 2500);
          // The tolerance is entered as two numbers, a leading digit and a negative power of ten:
          // 1 and 9 make 1E-9, the tol of the rows that press OK.
          set_spin(named_in(dlg, "Convergence tolerance:", GTK_TYPE_SPIN_BUTTON), 1);
          set_spin(named_in(dlg, "E-", GTK_TYPE_SPIN_BUTTON), 9);
          GtkWidget *lb = toggle_labelled(dlg, "Use L-BFGS-B, memory size:");
          EXPECT_EQ(lb != nullptr, c.estimator == 0);
          if (lb != nullptr && c.lbfgs) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(lb), TRUE);
            set_spin(named_in(dlg, "memory size", GTK_TYPE_SPIN_BUTTON), 12);
          }
          // The second watch is set up inside the first handler and before OK is clicked, because
          // the warning follows that click. A cancelled dialog raises no warning, so nothing is
          // awaited for it.
          if (c.ok) {
            // ARIMA passes the limit by: a warning follows the OK
            on_next_dialog(
                [&](GtkWidget *box) {
                  warned = true;
                  warning = message_dialog_text(box);
                  click_response(box, GTK_RESPONSE_CLOSE);
                },
                nullptr, dlg, 2000);
          }
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, c.ok ? "gtk-ok" : "gtk-cancel")));
        },
        &timed_out);
    GtkWidget *prefs_button = gtk_button_new();
    call_iters_dialog(prefs_button, sw.combo);
    // Waits for the warning when OK was pressed and returns at once for the cancelled row. The
    // handlers write to locals by reference, so they should be finished before the round ends.
    pump_until([&] { return warned || !c.ok; }, 3000);
    gtk_widget_destroy(prefs_button);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(selector_iters_optim(), c.want_optim);
    if (c.ok) {
      EXPECT_EQ(libset_get_int(c.limit_key), 2500);
      // BHHH and BFGS keep separate tolerances, so the key to read follows the estimator, just as
      // limit_key does for the limit.
      EXPECT_DOUBLE_EQ(libset_get_double(c.estimator == 1 ? LIBSET_BHHH_TOLER : LIBSET_BFGS_TOLER),
                       c.tol);
      EXPECT_TRUE(warned);
      EXPECT_NE(warning.find("not available yet"), std::string::npos) << warning;
    } else {
      EXPECT_EQ(libset_get_int(c.limit_key), limit0);
      EXPECT_EQ(libset_get_double(LIBSET_BFGS_TOLER), bfgs_tol0);
    }
    if (c.lbfgs && c.ok) {
      EXPECT_EQ(libset_get_int(LIBSET_LBFGS_MEM), 12);
    }
    // The optimiser choice is checked up to the option word as well: OK in the model dialog has to
    // turn the remembered L-BFGS-B into option L, and the other three rows must not carry it.
    press_ok(sr);
    ASSERT_EQ(handed.calls, 1);
    EXPECT_EQ((handed.opts & vemzo_opt('L')) != 0, c.want_l);
  }
}

// ---- Regularised least squares ------------------------------------------------------------------

TEST(EstControls, RegularisedLeastSquaresStartsFromAnEmptyMemory) {
  EstData data(DS_CROSS_SECTION, 1, 40);
  Selector *sr = data.open(CMD_REGULARIZED_LS);
  ASSERT_NE(sr, nullptr);
  // The meaning of the slots in this dialog: 0 estimator, 1 alpha, 2 lambda fraction, 3 number of
  // lambdas, 4 number of folds and 5 kind of folds. The later tests use the bare numbers.
  GtkWidget *est = sr->extra[0], *alpha = sr->extra[1], *lfrac = sr->extra[2];
  GtkWidget *nlambda = sr->extra[3], *folds = sr->extra[4], *ftype = sr->extra[5];
  ASSERT_TRUE(GTK_IS_COMBO_BOX(est) && GTK_IS_SPIN_BUTTON(alpha) && GTK_IS_SPIN_BUTTON(lfrac) &&
              GTK_IS_SPIN_BUTTON(nlambda) && GTK_IS_SPIN_BUTTON(folds) && GTK_IS_COMBO_BOX(ftype));
  GtkWidget *xv = toggle_labelled(sr->dlg, "Optimize via cross-validation");
  GtkWidget *single = toggle_labelled(sr->dlg, "Single λ-fraction");
  GtkWidget *multi = toggle_labelled(sr->dlg, "Multiple λ values");
  ASSERT_TRUE(xv && single && multi);

  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(est)), 0); // LASSO
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(alpha)), 1);
  // LASSO fixes alpha at 1 and ridge at 0, so the spin is open to the user just for the elastic
  // net, entry 2 of the combo.
  EXPECT_FALSE(sensitive(alpha));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(multi)));
  EXPECT_EQ(spin_int(nlambda), 25);
  EXPECT_TRUE(sensitive(nlambda));
  EXPECT_FALSE(sensitive(lfrac));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(xv)));
  EXPECT_TRUE(sensitive(xv));
  EXPECT_EQ(spin_int(folds), 10);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(ftype)), 0); // contiguous
  EXPECT_FALSE(sensitive(folds)) << "the folds row waits for cross-validation";

  // the estimator sets alpha
  gtk_combo_box_set_active(GTK_COMBO_BOX(est), 2);
  EXPECT_TRUE(sensitive(alpha));
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(alpha)), 0.5);
  // The value 0.3 is typed so that the return to the elastic net can be told apart from a restored
  // entry: after the detour through ridge the spin must read 0.5, not 0.3.
  set_spin(alpha, 0.3);
  gtk_combo_box_set_active(GTK_COMBO_BOX(est), 1);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(alpha)), 0);
  EXPECT_FALSE(sensitive(alpha));
  gtk_combo_box_set_active(GTK_COMBO_BOX(est), 2);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(alpha)), 0.5) << "from ridge's 0";

  // cross-validation opens the folds row; a single lambda closes both
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(xv), TRUE);
  EXPECT_TRUE(sensitive(folds));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(single), TRUE);
  // The cross-validation check stays ticked while it is greyed. That is why going back to several
  // lambdas is enough to open the folds row again, without a second tick.
  EXPECT_FALSE(sensitive(xv));
  EXPECT_FALSE(sensitive(folds)) << "no cross-validation over one lambda";
  EXPECT_TRUE(sensitive(lfrac));
  EXPECT_FALSE(sensitive(nlambda));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(multi), TRUE);
  EXPECT_TRUE(sensitive(folds));
  pump_until([] { return false; }, 600);
  EXPECT_FALSE(take_screenshot("regls_dialog").empty());
}

// The block's choices as the settings handed to the estimator, which takes them.
TEST(EstControls, RegularisedLeastSquaresSettingsReachTheEstimator) {
  // The want members must be present with these values, and the absent ones must not exist at all.
  // The estimator may read a member's presence as a choice, so a leftover "lfrac" next to
  // "nlambda" would matter even if its value were harmless.
  struct Case {
    const char *what;
    int est;
    double alpha;
    bool single;
    double lfrac;
    int nlambda;
    bool xv, random;
    std::vector<std::pair<const char *, double>> want; // members and values
    std::vector<const char *> absent;
  } cases[] = {
      {"lasso, 30 lambdas",
       0,
       1,
       false,
       0,
       30,
       false,
       false,
       {{"gui", 1}, {"nlambda", 30}},
       {"ridge", "alpha", "lfrac", "xvalidate"}},
      {"ridge, one fraction",
       1,
       0,
       true,
       0.25,
       0,
       false,
       false,
       {{"ridge", 1}, {"lfrac", 0.25}},
       {"alpha", "nlambda", "xvalidate"}},
      {"elastic net, random folds",
       2,
       0.3,
       false,
       0,
       20,
       true,
       true,
       {{"alpha", 0.3}, {"nlambda", 20}, {"xvalidate", 1}, {"nfolds", 5}, {"randfolds", 1}},
       {"ridge", "lfrac"}},
      {"elastic net at 0 is ridge", 2, 0, false, 0, 25, false, false, {{"ridge", 1}}, {"alpha"}},
  };
  // a small problem the estimator can solve: y depends on x1 and x2
  std::vector<SeriesSpec> series = {{"y", {}}, {"x1", {}}, {"x2", {}}, {"x3", {}}};
  // Sines of different frequencies give the same numbers on each run, with no random generator. y
  // is 1 + 2 x1 - x2 plus a disturbance of at most 0.3, and x3 has no part in it.
  for (int t = 0; t < 40; t++) {
    double a = std::sin(t * 0.7), b = std::cos(t * 1.3), e = std::sin(t * 2.9) * 0.3;
    series[0].values.push_back(1 + 2 * a - b + e);
    series[1].values.push_back(a);
    series[2].values.push_back(b);
    series[3].values.push_back(std::sin(t * 0.37 + 1));
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EstData data(DS_CROSS_SECTION, 1, 40, series);
    Selector *sr = data.open(CMD_REGULARIZED_LS);
    ASSERT_NE(sr, nullptr);
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
    add_regressors(sr, {"x1", "x2", "x3"});
    // The estimator has to be chosen before alpha is set. Choosing the elastic net puts alpha to
    // 0.5, which would overwrite the 0.3 of the third row if the two steps were swapped.
    gtk_combo_box_set_active(GTK_COMBO_BOX(sr->extra[0]), c.est);
    set_spin(sr->extra[1], c.alpha);
    if (c.single) {
      // The radio button comes first because the fraction's spin is greyed until a single lambda
      // is chosen.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_labelled(sr->dlg, "Single λ-fraction")),
                                   TRUE);
      set_spin(sr->extra[2], c.lfrac);
    } else {
      set_spin(sr->extra[3], c.nlambda);
    }
    if (c.xv) {
      gtk_toggle_button_set_active(
          GTK_TOGGLE_BUTTON(toggle_labelled(sr->dlg, "Optimize via cross-validation")), TRUE);
      set_spin(sr->extra[4], 5);
      gtk_combo_box_set_active(GTK_COMBO_BOX(sr->extra[5]), c.random ? 1 : 0);
    }
    press_ok(sr);
    ASSERT_EQ(handed.calls, 1);
    const Bundle *b = selector_get_pelka_bundle();
    ASSERT_NE(b, nullptr);
    for (const auto &m : c.want) {
      int err = 0;
      EXPECT_TRUE(vemzo_bundle_has_key(b, m.first)) << m.first;
      // An absent key and a wrong value are reported apart. The small tolerance allows for the
      // rounding of values such as 0.3 on their way through a spin button.
      EXPECT_NEAR(vemzo_bundle_get_scalar(b, m.first, &err), m.second, 1e-12) << m.first;
    }
    for (const char *k : c.absent) {
      EXPECT_FALSE(vemzo_bundle_has_key(b, k)) << k;
    }

    // the estimator takes every member the dialog wrote
    const int n = 40;
    // Matrices are stored column by column, so observation t of regressor j sits at j * n + t:
    // with n = 40, the fourth observation of the second regressor is element 43. The j + 1 skips
    // y, which is series 0 in the local vector.
    Matrix *X = vemzo_matrix_alloc(n, 3);
    Matrix *y = vemzo_matrix_alloc(n, 1);
    for (int t = 0; t < n; t++) {
      y->val[t] = series[0].values[t];
      for (int j = 0; j < 3; j++) {
        X->val[j * n + t] = series[j + 1].values[t];
      }
    }
    int err = 0;
    Bundle *res = regls(X, y, b, nullptr, &err);
    EXPECT_EQ(err, 0) << vemzo_errmsg_get();
    EXPECT_NE(res, nullptr);
    vemzo_bundle_destroy(res);
    vemzo_matrix_free(X);
    vemzo_matrix_free(y);

    // the next dialog opens on the same choices
    gtk_widget_destroy(sr->dlg);
    pump_events();
    sr = data.open(CMD_REGULARIZED_LS);
    ASSERT_NE(sr, nullptr);
    // An elastic net with alpha 0 was stored as ridge, so the dialog comes back with entry 1
    // instead of the 2 chosen. The other rows return to their own entry.
    const int want_est = c.est == 2 && c.alpha == 0 ? 1 : c.est;
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(sr->extra[0])), want_est);
    // Sensitivity stands in for the radio button and the check: the fraction is open just with a
    // single lambda, and the folds just with cross-validation.
    EXPECT_EQ(sensitive(sr->extra[2]), c.single);
    EXPECT_EQ(sensitive(sr->extra[4]), c.xv);
  }
}

// The advanced settings join the estimator's settings as the estimator needs them: the
// algorithm of the chosen estimator, and the cross-validation members only with
// cross-validation.
TEST(EstControls, AdvancedRegularisationSettingsReachTheEstimator) {
  // All three rows choose the same things in the advanced dialog, and the outer choices decide
  // what comes through. For ridge the LASSO algorithm picked there must not turn "ccd" on, and
  // without cross-validation the criterion, the seed and the MPI member must be left out.
  struct Case {
    const char *what;
    int est;
    bool xv;
    bool ok;
    std::vector<std::pair<const char *, double>> want;
    std::vector<const char *> absent;
  } cases[] = {
      {"lasso by CCD with folds",
       0,
       true,
       true,
       {{"ccd", 1}, {"timer", 1}, {"use_1se", 1}, {"seed", 1234}, {"no_mpi", 0}},
       {}},
      {"ridge takes its own algorithm",
       1,
       false,
       true,
       {{"ccd", 0}, {"timer", 1}},
       {"use_1se", "seed", "no_mpi"}},
      {"cancelled", 0, true, false, {}, {"ccd", "timer", "seed"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EstData data(DS_CROSS_SECTION, 1, 40);
    Selector *sr = data.open(CMD_REGULARIZED_LS);
    ASSERT_NE(sr, nullptr);
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
    add_regressors(sr, {"x1", "x2"});
    gtk_combo_box_set_active(GTK_COMBO_BOX(sr->extra[0]), c.est);
    // Cross-validation is ticked before the advanced dialog is opened, so both that dialog and the
    // settings written on OK see it.
    if (c.xv) {
      gtk_toggle_button_set_active(
          GTK_TOGGLE_BUTTON(toggle_labelled(sr->dlg, "Optimize via cross-validation")), TRUE);
    }
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: pelka options");
          gtk_combo_box_set_active(
              GTK_COMBO_BOX(named_in(dlg, "LASSO algorithm:", GTK_TYPE_COMBO_BOX)), 1);
          gtk_combo_box_set_active(
              GTK_COMBO_BOX(named_in(dlg, "cross validation criterion", GTK_TYPE_COMBO_BOX)), 1);
          gtk_toggle_button_set_active(
              GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "set seed for random folds")), TRUE);
          set_spin(named_in(dlg, "seed", GTK_TYPE_SPIN_BUTTON), 1234);
          gtk_toggle_button_set_active(
              GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "show execution time")), TRUE);
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, c.ok ? "gtk-ok" : "gtk-cancel")));
        },
        &timed_out);
    GtkWidget *adv = find_button(sr->dlg, "Advanced...");
    ASSERT_NE(adv, nullptr);
    gtk_button_clicked(GTK_BUTTON(adv));
    EXPECT_FALSE(timed_out);
    // The advanced dialog only remembers its choices. They are looked up in the settings after the
    // model dialog's own OK has put the two together.
    press_ok(sr);
    ASSERT_EQ(handed.calls, 1);
    const Bundle *b = selector_get_pelka_bundle();
    ASSERT_NE(b, nullptr);
    for (const auto &m : c.want) {
      int err = 0;
      EXPECT_TRUE(vemzo_bundle_has_key(b, m.first)) << m.first;
      EXPECT_EQ(vemzo_bundle_get_scalar(b, m.first, &err), m.second) << m.first;
    }
    for (const char *k : c.absent) {
      int err = 0;
      // a cancelled dialog leaves its defaults: off, which writes the algorithm as 0 only
      EXPECT_TRUE(!vemzo_bundle_has_key(b, k) || vemzo_bundle_get_scalar(b, k, &err) == 0) << k;
    }
  }
}

// LASSO at one lambda fraction, chosen in the dialog and estimated through the model road:
// the window's coefficients are glmnet's at that fraction (the fixture's reference path).
TEST(EstControls, RegularisedLeastSquaresFromTheDialogMatchesGlmnet) {
  // Set up by hand and not with EstData, because the data come from a CSV file and the GUI's
  // command machinery is needed. The closing lines undo the steps, with the global dataset
  // restored before the loaded one is destroyed.
  ASSERT_NO_FATAL_FAILURE(start_gui_commands());
  int err = 0;
  Dataset *d =
      csv_read_dataset(fixture_path("models/regls/regls.csv").c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(d, nullptr) << err;
  Dataset *saved = dataset;
  dataset = d;
  clear_selector();
  estcontrols_cleanup();
  // With do_model as the callback, OK runs the estimation and opens a result window. The captured
  // list in handed plays no part here.
  Selector *sr = selection_dialog(CMD_REGULARIZED_LS, "vemzo: specify model", nullptr, do_model);
  ASSERT_NE(sr, nullptr);
  pump_events();
  gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
  add_regressors(sr, {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8"});
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_labelled(sr->dlg, "Single λ-fraction")),
                               TRUE);
  set_spin(sr->extra[2], 0.1); // the seventh point of the reference grid, 10^(-4*6/24)
  std::string box_text;
  bool box_seen = false, no_box = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        box_seen = true;
        box_text = GTK_IS_MESSAGE_DIALOG(dlg) ? message_dialog_text(dlg) : "";
        gtk_widget_destroy(dlg);
      },
      &no_box, nullptr, 1500);
  press_ok(sr);
  // Waits until either a box was seen or the 1500 ms watch ran out. The handler refers to locals
  // of this test, so the watch must be over before they disappear. The larger limit of 4000 ms
  // leaves room for the estimation.
  pump_until([&] { return box_seen || no_box; }, 4000);
  EXPECT_FALSE(box_seen) << box_text;
  EXPECT_EQ(open_selector, nullptr) << "the dialog closes once the estimate is shown";
  // These results are shown in a window whose role is the command's own code, not ROLE_MODEL, and
  // the same code is used to close it below.
  ViewerWindow *vwin = window_of_role(CMD_REGULARIZED_LS);
  ASSERT_NE(vwin, nullptr);
  std::string text = window_text(vwin);
  std::map<std::string, double> shown;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The width 31 in the format leaves room for the terminating zero. A line counts if it begins
    // with a word and a number and the word is const or an x followed by a digit, so headings and
    // statistics in the window are passed over.
    char name[32];
    double v = 0;
    if (sscanf(line.c_str(), " %31s %lf", name, &v) == 2 &&
        (strcmp(name, "const") == 0 || (name[0] == 'x' && isdigit(name[1])))) {
      shown[name] = v;
    }
  }
  const ReferenceValues refs = read_reference_values({"models/regls/expected.txt"});
  const std::vector<double> &path = refs.at("lasso_B");
  // The reference path holds 9 numbers per lambda, the constant and then x1 to x8. Seven rows are
  // needed to reach index 6, where the fraction is 0.1. The coefficient of x3, for example, is
  // element 6 * 9 + 3 = 57.
  ASSERT_GE(path.size(), 7u * 9);
  ASSERT_EQ(shown.size(), 9u) << text;
  for (int j = 0; j < 9; j++) {
    const std::string name = j == 0 ? "const" : "x" + std::to_string(j);
    const double want = path[6 * 9 + j];
    // six significant figures as the window prints them
    EXPECT_NEAR(shown[name], want, 2e-5 * std::max(1.0, std::abs(want))) << name << "\n" << text;
  }
  close_windows_of_role(CMD_REGULARIZED_LS);
  // Reached with an open dialog only if the estimate failed. Closing it here keeps it from
  // pointing at the dataset destroyed below.
  if (open_selector != nullptr) {
    gtk_widget_destroy(open_selector->dlg);
    pump_events();
  }
  clear_selector();
  estcontrols_cleanup();
  dataset = saved;
  destroy_dataset(d);
  end_gui_commands();
}

// ---- A new series from the dialog ------------------------------------------------------------

TEST(EstControls, ASeriesMadeFromTheDialogJoinsItsList) {
  ASSERT_NO_FATAL_FAILURE(start_gui_commands());
  {
    // The fixture lives in an inner block so that its destructor closes the dialog and restores
    // the dataset before end_gui_commands() is called.
    EstData data(DS_CROSS_SECTION, 1, 20);
    Selector *sr = data.open(CMD_OLS);
    ASSERT_NE(sr, nullptr);
    const size_t before = view_names(sr->lvars).size();
    new_var_callback(nullptr, sr);
    pump_events();
    ASSERT_NE(open_edit_dialog, nullptr);
    // The edit window carries its record under "editdlg", and do_selector_genr is given that
    // record. It must be fetched again for the second dialog, because the first window has closed.
    auto *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
    ASSERT_NE(ed, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_edit_dialog)), "vemzo: add var");
    gtk_entry_set_text(GTK_ENTRY(ed->edit), "y2 = y * 2");
    do_selector_genr(nullptr, ed);
    pump_events();
    EXPECT_EQ(open_edit_dialog, nullptr) << "the dialog closes once the series is made";
    std::vector<std::string> names = view_names(sr->lvars);
    ASSERT_EQ(names.size(), before + 1);
    EXPECT_EQ(names.back(), "y2");
    int v = series_index(dataset, "y2");
    ASSERT_GT(v, 0);
    // One observation is enough to show that the formula was applied to the right series: y holds
    // 5 at index 3, so y2 must hold 10. Doubling is exact in floating point, so no tolerance is
    // needed.
    EXPECT_EQ(dataset->values[v][3], 2 * dataset->values[series_index(dataset, "y")][3]);
    EXPECT_NE(log_text().find("series y2 = y * 2\n"), std::string::npos) << log_text();

    // a formula the core refuses keeps the dialog open and the list as it was
    new_var_callback(nullptr, sr);
    pump_events();
    ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
    ASSERT_NE(ed, nullptr);
    gtk_entry_set_text(GTK_ENTRY(ed->edit), "bad = nosuch + 1");
    SeenBox box;
    // Set up before the formula is run, since the refusal is shown in a message box that has to be
    // answered.
    answer_next_box(box);
    do_selector_genr(nullptr, ed);
    pump_until([&] { return box.seen; });
    EXPECT_TRUE(box.seen);
    EXPECT_NE(box.text.find("nosuch"), std::string::npos) << box.text; // the core's diagnosis
    EXPECT_NE(open_edit_dialog, nullptr);
    EXPECT_EQ(view_names(sr->lvars).size(), before + 1);
    // Only commands that succeeded belong in the log, which can then be run again as a script.
    EXPECT_EQ(log_text().find("nosuch"), std::string::npos);
    gtk_widget_destroy(open_edit_dialog);
    pump_events();
  }
  end_gui_commands();
}

// ---- ARIMA estimated from the dialog ---------------------------------------------------------

// An ARMA(1,1) series with a trend, the same numbers for the dialog and for vemzocli.
std::vector<double> arma_series(int n) {
  std::vector<double> y(n);
  double e_prev = 0, y_prev = 0;
  unsigned s = 12345;
  for (int t = 0; t < n; t++) {
    // A linear congruential generator with a fixed seed. The unsigned product wraps around by
    // definition, so the sequence is reproducible without depending on the library's random
    // numbers.
    s = s * 1103515245u + 12345u;
    // Takes 16 bits, from bit 8 upwards, and maps them to a shock from -1 up to but not including
    // 1: the value 32768 gives 0.5 - 0.5 = 0.
    double e = (static_cast<double>((s >> 8) & 0xffff) / 65536.0 - 0.5) * 2;
    // The recursion starts from zeros, so the first value is 0.5 plus its shock. After that 0.6
    // carries the previous value and 0.3 the previous shock, which are the AR and MA parts that
    // the model is asked to find.
    y[t] = 0.5 + 0.6 * y_prev + e + 0.3 * e_prev;
    e_prev = e;
    y_prev = y[t];
  }
  return y;
}

TEST(EstControls, ArimaFromTheDialogMatchesTheCommandLineProgram) {
  ASSERT_NO_FATAL_FAILURE(start_gui_commands());
  // The log is searched for "# model 1", so the numbering has to start afresh whatever tests ran
  // before.
  model_count_reset();
  const int n = 80;
  std::vector<double> y = arma_series(n), x(n);
  for (int t = 0; t < n; t++) {
    x[t] = std::sin(t * 0.3);
  }
  std::string csv = "y,x\n";
  for (int t = 0; t < n; t++) {
    char line[80];
    // Seventeen significant digits are enough to restore a double exactly, so the program reading
    // the file works on the same numbers as the dataset in memory.
    snprintf(line, sizeof line, "%.17g,%.17g\n", y[t], x[t]);
    csv += line;
  }
  std::string dir = make_test_dir("arima");
  std::string path = dir + "/arma.csv";
  ASSERT_TRUE(write_text_file(path, csv));
  {
    EstData data(DS_TIME_SERIES, 1, n, {{"y", y}, {"x", x}});
    Selector *sr = selection_dialog(CMD_ARIMA, "vemzo: specify model", nullptr, do_model);
    ASSERT_NE(sr, nullptr);
    pump_events();
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "y");
    // A regression with ARMA(1,1) errors and no differencing, matching how y was made. All three
    // orders are set so that the logged line does not depend on remembered ones.
    set_spin(sr->extra[0], 1);
    set_spin(sr->extra[1], 0);
    set_spin(sr->extra[2], 1);
    add_regressors(sr, {"x"});
    // the window redraws on its frame clock: give it time before the picture is taken
    pump_until([] { return false; }, 600);
    std::string shot = take_screenshot("arima_dialog");
    EXPECT_FALSE(shot.empty());

    // a message box would stop the road: answer it, and fail with what it said; the watch
    // ends before the test does
    std::string box_text;
    bool box_seen = false, no_box = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          box_seen = true;
          box_text = GTK_IS_MESSAGE_DIALOG(dlg) ? message_dialog_text(dlg) : "";
          gtk_widget_destroy(dlg);
        },
        &no_box, nullptr, 1500);
    press_ok(sr);
    pump_until([&] { return box_seen || no_box; }, 4000);
    EXPECT_FALSE(box_seen) << box_text;
    ViewerWindow *vwin = window_of_role(ROLE_MODEL);
    ASSERT_NE(vwin, nullptr);
    auto *pmod = static_cast<Model *>(vwin->data);
    ASSERT_NE(pmod, nullptr);
    // the line the dialog logged under the model's number, run as it stands
    const std::string log = log_text();
    const std::string head = "# model 1\n";
    // Takes the line that follows the model's header: the header's length is skipped and the rest
    // is cut at the next newline. Running the logged text itself, and not a line written for the
    // test, also checks that the log can be replayed.
    size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at + head.size());
    line = line.substr(0, line.find('\n'));
    EXPECT_EQ(line.rfind("arima 1 0 1 ; y ", 0), 0u) << line;
    EXPECT_NE(line.find(" x"), std::string::npos) << line;

    // The CSV file says nothing about time, so setobs declares a time series as the fixture did
    // for the dialog. Without it the two sides would not be given the same kind of data for ARIMA.
    std::string script = "open \"" + path + "\"\nsetobs 1 1 --time-series\n" + line +
                         " --quiet\nmatrix b = $coeff\n";
    for (int i = 1; i <= pmod->n_coeffs; i++) {
      script += "printf \"COEF %.17g\\n\", b[" + std::to_string(i) + "]\n";
    }
    ProgramRun run;
    std::vector<double> want = run_script_numbers(VEMZO_CLI_PROGRAM, script, "COEF", &run);
    // Asserted and not just expected, because the loop below indexes want by the model's
    // coefficient count.
    ASSERT_EQ(static_cast<int>(want.size()), pmod->n_coeffs) << run.out << run.err;
    for (int i = 0; i < pmod->n_coeffs; i++) {
      // the same estimator on the same numbers: agreement far below the estimates' error
      EXPECT_NEAR(pmod->coeffs[i], want[i], 1e-7 * (1 + std::abs(want[i]))) << i;
    }
    // Comes after the last use of pmod, which was taken from the window's data, and before the
    // fixture destroys the dataset the model was estimated on.
    close_windows_of_role(ROLE_MODEL);
  }
  end_gui_commands();
}

} // namespace
