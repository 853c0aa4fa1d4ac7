// The full model dialog in real windows: its rows and controls by estimator code, the
// one-selector rule, the ARIMA and GARCH blocks, the bounds, the row selected at opening, the
// height rule, what it forgets and what its destruction restores.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>

#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "selector/varlists.h"
#include "tests/core/dialog_driver.h"
#include "tests/selector/varlists_fixture.h"
#include "tests/support/test_support.h"
#include "windows/textbuf.h"

namespace {

// A dataset made the one in use for the test: series given by name and values (repeated to
// fill nobs), with a structure and frequency. The remembered choices starts cleared.
struct DialogData {
  // The defaults give 24 cross-section observations at frequency 1. The choices are cleared after
  // the new dataset is in use, so a test that wants a remembered value has to set it after this
  // object is built and before it opens a dialog.
  DialogData(const std::vector<SeriesSpec> &series, int structure = DS_CROSS_SECTION, int pd = 1,
             int nobs = 24) {
    // A non-fatal check, because gtest's fatal assertions return from the function they stand in
    // and are not allowed in a constructor.
    EXPECT_TRUE(test_gtk_init());
    dset = series_dataset(series, structure, nobs);
    dset->frequency = pd;
    // The previous dataset has to be noted before the global is overwritten, since the destructor
    // puts this pointer back.
    saved = dataset;
    dataset = dset;
    clear_selector();
  }
  // Runs also when a failed ASSERT leaves the test early, so a dialog may still be open here. It
  // is destroyed while its dataset still exists, and the global is pointed back at the old dataset
  // before the test's own is freed, so it does not dangle in between.
  ~DialogData() {
    if (open_selector != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
      pump_events();
    }
    clear_selector();
    dataset = saved;
    destroy_dataset(dset);
  }
  Dataset *dset = nullptr;
  Dataset *saved = nullptr;
};

// The constant is series 0, so y, x1, x2 and d are series 1 to 4, the numbers the tests below use
// directly. d holds just 0 and 1, which the Heckit selection variable needs, while x1 runs from 1
// to 6 and serves as the refused choice.
const std::vector<SeriesSpec> kSeries = {{"y", {1, 3, 2, 5, 4, 6}},
                                         {"x1", {2, 1, 4, 3, 6, 5}},
                                         {"x2", {1, 1, 2, 3, 5, 8}},
                                         {"d", {0, 1, 1, 0, 1, 0}}};

// The widgets are gathered into a vector first, so a caller's loop walks a fixed snapshot while it
// changes the controls it finds.
std::vector<GtkWidget *> all_widgets(GtkWidget *top) {
  std::vector<GtkWidget *> all;
  varlists_detail::collect(top, &all);
  return all;
}

// Compares the whole displayed text, not a part of it: a search for "ARIMA" is not satisfied by a
// label reading "ARIMA lag selection". GTK's label text comes without markup or mnemonic
// underscores.
bool has_label(GtkWidget *top, const std::string &text) {
  for (GtkWidget *w : all_widgets(top)) {
    if (GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w))) {
      return true;
    }
  }
  return false;
}

// The tooltip must match in full. GTK hands back a newly allocated copy, or NULL where no tooltip
// is set, so the copy is freed on both paths; g_free accepts NULL.
std::vector<GtkWidget *> buttons_with_tooltip(GtkWidget *top, const std::string &tip) {
  std::vector<GtkWidget *> out;
  for (GtkWidget *w : all_widgets(top)) {
    if (GTK_IS_BUTTON(w)) {
      char *t = gtk_widget_get_tooltip_text(w);
      if (t != nullptr && tip == t) {
        out.push_back(w);
      }
      g_free(t);
    }
  }
  return out;
}

// One letter per extra slot: e entry, s spin, c combo, k check, - nothing.
std::string slot_kinds(const Selector *sr) {
  // The order of the tests matters: a spin button is also a GtkEntry and a check button is also a
  // GtkButton, so the narrower type is asked for first. With entries tested earlier, the GARCH
  // slots would read "ee------" instead of "ss------". A plain button gives b and an unforeseen
  // widget gives a question mark, which matches no expected string.
  std::string s;
  for (GtkWidget *w : sr->extra) {
    if (w == nullptr) {
      s += '-';
    } else if (GTK_IS_SPIN_BUTTON(w)) {
      s += 's';
    } else if (GTK_IS_ENTRY(w)) {
      s += 'e';
    } else if (GTK_IS_COMBO_BOX(w)) {
      s += 'c';
    } else if (GTK_IS_CHECK_BUTTON(w)) {
      s += 'k';
    } else if (GTK_IS_BUTTON(w)) {
      s += 'b';
    } else {
      s += '?';
    }
  }
  return s;
}

// The widget of the given type inside top whose accessible name is name, or NULL.
GtkWidget *find_named(GtkWidget *top, const std::string &name, GType type) {
  // Returns the first match in the order of collection. The type test accepts derived types too,
  // so asking for GTK_TYPE_BUTTON can also find a check or radio button of that name.
  for (GtkWidget *w : all_widgets(top)) {
    AtkObject *obj = gtk_widget_get_accessible(w);
    const char *n = obj != nullptr ? atk_object_get_name(obj) : nullptr;
    // The null test has to come first, because comparing a std::string with a null char pointer is
    // undefined.
    if (n != nullptr && name == n && G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
      return w;
    }
  }
  return nullptr;
}

// The ASSERT ends this helper alone, not the calling test, which goes on and fails at its next
// expectation. gtk_button_clicked runs the handlers before it returns, so callers can check the
// result at once.
void click_named(GtkWidget *top, const std::string &name) {
  GtkWidget *b = find_named(top, name, GTK_TYPE_BUTTON);
  ASSERT_NE(b, nullptr) << name;
  gtk_button_clicked(GTK_BUTTON(b));
}

// Destroys the window directly, without going through Cancel, and then handles the pending events.
// This has to happen before another dialog is requested: while one is open, a request gives back
// the open one.
void close_dialog(Selector *sr) {
  gtk_widget_destroy(sr->dlg);
  pump_events();
}

} // namespace

// Each row gives an estimator code and what its dialog must contain. The slots string has one
// letter for each of the eight extra widgets: Loess, "essk----", has an entry for the independent
// variable, two spin buttons, a check button and four empty slots.
TEST(SelectorDialog, EachCodeOpensWithItsRows) {
  DialogData data(kSeries);
  struct Case {
    int ci;
    const char *title;
    const char *depvar_label; // nullptr: no dependent-variable entry
    const char *slot_label;   // a label of the second slot, or nullptr
    const char *slots;
    bool default_check, rvars1_list, rvars2_list;
  } cases[] = {
      {93, "OLS", "Dependent variable", nullptr, "--------", true, true, false},
      {143, "Weighted least squares", "Dependent variable", "Weight variable", "e-------", true,
       true, false},
      {137, "Two-stage least squares", "Dependent variable", "Instruments", "--------", true, true,
       true},
      {75, "Logit", "Dependent variable", nullptr, "--------", true, true, false},
      {107, "Probit", "Dependent variable", nullptr, "--------", true, true, false},
      {64, "Interval regression", "Lower bound variable", "Upper bound variable", "e-------", false,
       true, false},
      {10, "Bivariate probit", "Dependent variable 1", "Dependent variable 2", "e-------", false,
       true, true},
      {56, "Heckit", "Dependent variable", "Selection variable", "e-------", true, true, true},
      {136, "Tobit", "Dependent variable", "left bound", "ee------", true, true, false},
      {109, "Quantile regression", "Dependent variable", "Desired quantile(s)", "cs------", true,
       true, false},
      {282, "Loess", "Dependent variable", "Polynomial order", "essk----", true, false, false},
      {283, "Nadaraya-Watson", "Dependent variable", "Automatic bandwidth", "esk-----", true, false,
       false},
      {8, "ARIMA", "Dependent variable", "specific lags", "sssee---", true, true, false},
      {244, "ARIMA lag selection", "Dependent variable", "Maxima", "sss-----", true, true, false},
      {48, "GARCH", "Dependent variable", "ARCH q:", "ss------", true, true, false},
      {5, "Autoregressive errors", "Dependent variable", "List of AR lags", "e-------", true, true,
       false},
      {7, "ARCH", "Dependent variable", "ARCH order:", "s-------", true, true, false},
      {138, "VAR", nullptr, "lag order:", "s------b", false, true, true},
      {141, "VECM", nullptr, "rank:", "ss------", false, true, true},
      {245, "VAR lag selection", nullptr, "maximum lag:", "s-------", false, true, true},
      {17, "Cointegration (Engle-Granger)", nullptr, "lag order:", "s------c", false, true, false},
      {273, "Count data model", "Dependent variable", "Offset variable", "e-------", true, true,
       false},
  };
  for (const Case &c : cases) {
    // Adds the row's title to each failure message inside the loop, which would otherwise not say
    // which code failed.
    SCOPED_TRACE(c.title);
    Selector *sr = modelspec_dialog(c.ci);
    ASSERT_NE(sr, nullptr);
    pump_events();
    EXPECT_EQ(sr->ci, c.ci);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "vemzo: specify model");
    EXPECT_TRUE(has_label(sr->dlg, c.title));
    // Checks both directions: the entry must exist where a label is given and must be absent for
    // the systems, whose row has nullptr there.
    EXPECT_EQ(sr->depvar != nullptr, c.depvar_label != nullptr);
    if (c.depvar_label != nullptr) {
      EXPECT_TRUE(has_label(sr->dlg, c.depvar_label));
      // The same words must serve as the accessible name of a widget as well as the visible label,
      // since a label on screen does not by itself name the entry beside it.
      EXPECT_NE(find_by_accessible_name(sr->dlg, c.depvar_label), nullptr);
    }
    if (c.slot_label != nullptr) {
      EXPECT_TRUE(has_label(sr->dlg, c.slot_label)) << c.slot_label;
    }
    // Comparing the whole string catches a widget in the wrong slot and one that should not be
    // there, as well as one that is missing.
    EXPECT_EQ(slot_kinds(sr), c.slots);
    EXPECT_EQ(sr->default_check != nullptr, c.default_check);
    // rvars1 need not be a list: it can be null, and some plot dialogs put an entry in it. Both
    // the null test and the type test are therefore part of the expectation.
    EXPECT_EQ(sr->rvars1 != nullptr && GTK_IS_TREE_VIEW(sr->rvars1), c.rvars1_list);
    EXPECT_EQ(sr->rvars2 != nullptr && GTK_IS_TREE_VIEW(sr->rvars2), c.rvars2_list);
    EXPECT_TRUE(GTK_IS_TREE_VIEW(sr->lvars));
    // the button row: Help, Clear, Cancel, OK
    for (const char *b : {"gtk-help", "_Clear", "gtk-cancel", "gtk-ok"}) {
      EXPECT_NE(find_button(sr->action_area, b), nullptr) << b;
    }
    // on a cross-section only ARIMA and the systems have a lags button (beside their lists)
    bool lags = c.ci == 8 || c.ci == 244 || c.ci == 138 || c.ci == 141 || c.ci == 245;
    EXPECT_EQ(sr->lags_button != nullptr, lags);
    close_dialog(sr);
    // If the record stayed set, the next row's request would return this dialog instead of opening
    // its own.
    EXPECT_EQ(open_selector, nullptr);
  }
}

// These dialogs reuse the model dialog's fields: the first variable goes in depvar, the second in
// extra[0], and the third, where there is one, in rvars1 as an entry instead of a list. A nullptr
// label in a row means that the variable is not checked.
TEST(SelectorDialog, PlotSelectionsTakeTheirVariablesInEntries) {
  DialogData data(kSeries);
  // OK is not pressed in this test, so the callback just fills the argument.
  SelectorCallback done = [](Selector *) { return 0; };
  struct Case {
    int ci;
    const char *heading, *first, *second, *third;
    bool list;
  } cases[] = {
      {167, "XY scatterplot", "X-axis variable", nullptr, nullptr, true},
      {173, "3D plot", "X-axis variable", "Y-axis variable", "Z-axis variable", false},
      {170, "scatterplot with control", "X-axis variable", "Y-axis variable", "Control variable",
       false},
      {172, "factorized boxplot", "Variable to plot", nullptr, "Factor (discrete)", false},
      {3, "ANOVA", "Response variable", "Treatment variable", "Block variable (optional)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    Selector *sr = selection_dialog(c.ci, "vemzo: plot", nullptr, done);
    ASSERT_NE(sr, nullptr);
    EXPECT_TRUE(has_label(sr->dlg, c.heading));
    EXPECT_TRUE(GTK_IS_ENTRY(sr->depvar));
    EXPECT_TRUE(has_label(sr->dlg, c.first));
    if (c.second != nullptr) {
      EXPECT_TRUE(has_label(sr->dlg, c.second));
      EXPECT_TRUE(GTK_IS_ENTRY(sr->extra[0]));
    }
    if (c.third != nullptr) {
      EXPECT_TRUE(has_label(sr->dlg, c.third));
      // Fatal, because the text of rvars1 is read through an entry cast below, which would be
      // wrong for a list.
      ASSERT_TRUE(GTK_IS_ENTRY(sr->rvars1)) << "the third variable is an entry";
      // The choice goes through the list as a user's would: x2 is selected on the left, and the
      // button named after the variable moves it into the entry. The entry must then carry both
      // the name and the number, 3.
      select_by_name(sr->lvars, {"x2"});
      click_named(sr->dlg, std::string("Choose: ") + c.third);
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->rvars1)), "x2");
      EXPECT_EQ(selector_entry_series(sr->rvars1), 3);
    }
    EXPECT_EQ(sr->rvars1 != nullptr && GTK_IS_TREE_VIEW(sr->rvars1), c.list);
    EXPECT_EQ(find_button(sr->action_area, "gtk-help") != nullptr, c.ci != 174);
    close_dialog(sr);
  }

  // multiple scatterplots: the axis combo relabels the list
  Selector *sr = selection_dialog(119, "vemzo: multiple scatterplots", nullptr, done);
  ASSERT_NE(sr, nullptr);
  EXPECT_TRUE(has_label(sr->dlg, "X-axis variables"));
  GtkWidget *combo = nullptr;
  for (GtkWidget *w : all_widgets(sr->dlg)) {
    if (GTK_IS_COMBO_BOX_TEXT(w)) {
      combo = w;
    }
  }
  ASSERT_NE(combo, nullptr);
  // Changing the active row emits the signal before the call returns, so the label can be checked
  // without pumping events.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
  EXPECT_TRUE(has_label(sr->dlg, "Y-axis variables"));
  // The old wording must be gone, which shows that the heading was changed and not joined by a
  // second one.
  EXPECT_FALSE(has_label(sr->dlg, "X-axis variables"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  EXPECT_TRUE(has_label(sr->dlg, "X-axis variables"));
  close_dialog(sr);
}

// The same code, 93, is expected to have no lags button in the cross-section table above, so here
// it is the time-series structure that brings the button in.
TEST(SelectorDialog, TimeSeriesRegressionsOfferTheLagsButton) {
  DialogData data(kSeries, DS_TIME_SERIES, 4);
  Selector *sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  ASSERT_NE(sr->lags_button, nullptr);
  // the regressor list holds only the constant: nothing to set lags for yet
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->lags_button));
  close_dialog(sr);
  // ARIMA has its own lags button beside its regressors, not the row below
  sr = modelspec_dialog(8);
  ASSERT_NE(sr, nullptr);
  EXPECT_NE(sr->lags_button, nullptr);
  close_dialog(sr);
}

// This code fills a second list on the left, lvars2, beside the usual lvars. Its one extra widget
// is the spin button for the AR order.
TEST(SelectorDialog, MidasSplitsTheLeftColumn) {
  DialogData data(kSeries);
  Selector *sr = modelspec_dialog(82);
  ASSERT_NE(sr, nullptr);
  EXPECT_TRUE(has_label(sr->dlg, "MIDAS vars"));
  ASSERT_NE(sr->lvars2, nullptr);
  EXPECT_TRUE(GTK_IS_TREE_VIEW(sr->lvars2));
  EXPECT_TRUE(has_label(sr->dlg, "AR order:"));
  EXPECT_EQ(slot_kinds(sr), "s-------");
  close_dialog(sr);
}

TEST(SelectorDialog, ASecondRequestRaisesTheFirst) {
  DialogData data(kSeries);
  Selector *first = modelspec_dialog(93);
  ASSERT_NE(first, nullptr);
  Selector *second = modelspec_dialog(143);
  // The second call hands back the dialog already open, so a caller must not assume that the
  // record it receives has the code it asked for.
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->ci, 93);
  EXPECT_EQ(first->depvar != nullptr, true);
  EXPECT_EQ(first->extra[0], nullptr) << "the open dialog did not take the other's rows";

  // every other dialog on the record goes through the same gate
  Selector other;
  // The refusal comes before a window is made: dlg stays null in the new record, and open_selector
  // still points at the first dialog.
  EXPECT_EQ(selector_init(&other, 247, "vemzo: define list", nullptr, nullptr, nullptr, 1), E_DATA);
  EXPECT_EQ(other.dlg, nullptr);
  EXPECT_EQ(open_selector, first);

  close_dialog(first);
  EXPECT_EQ(open_selector, nullptr);
  // With the first dialog gone, the request that was turned away before now gets its own record.
  Selector *wls = modelspec_dialog(143);
  ASSERT_NE(wls, nullptr);
  EXPECT_EQ(wls->ci, 143);
  // Cancel destroys it
  gtk_button_clicked(GTK_BUTTON(find_button(wls->action_area, "gtk-cancel")));
  pump_events();
  EXPECT_EQ(open_selector, nullptr);
}

// The seasonal row needs both a time-series structure and a frequency above 1. Quarterly and
// weekly data have it, annual data and a cross-section do not. It adds the last three slots,
// turning "sssee---" into "ssseesss", and the heading of the ordinary orders changes from "Orders"
// to "Non-seasonal".
TEST(SelectorDialog, ArimaHasASeasonalRowOnlyForSeasonalData) {
  struct Case {
    int structure, pd;
    bool seasonal;
  } cases[] = {{DS_TIME_SERIES, 4, true},
               {DS_TIME_SERIES, 52, true},
               {DS_TIME_SERIES, 1, false},
               {DS_CROSS_SECTION, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pd);
    // Built afresh for each row, so the dataset of one row is put away before the next is made.
    DialogData data(kSeries, c.structure, c.pd);
    Selector *sr = modelspec_dialog(8);
    ASSERT_NE(sr, nullptr);
    EXPECT_EQ(slot_kinds(sr), c.seasonal ? "ssseesss" : "sssee---");
    EXPECT_EQ(has_label(sr->dlg, "Seasonal"), c.seasonal);
    EXPECT_EQ(has_label(sr->dlg, c.seasonal ? "Non-seasonal" : "Orders"), true);
    close_dialog(sr);
  }
}

TEST(SelectorDialog, ArmaOrdersStartFromTheRememberedOnesAndSpecificLagsTakeOver) {
  DialogData data(kSeries, DS_TIME_SERIES, 4);
  // Set after the fixture, whose constructor clears the remembered choices, and before the dialog,
  // which reads them as it opens.
  arma_p = 2;
  arima_d = 1;
  arma_q = 0;
  remembered_set_string(&arlags, " 1 4");
  Selector *sr = modelspec_dialog(8);
  ASSERT_NE(sr, nullptr);
  // Captures sr by reference, so the same lambda reads the lag-selection dialog further down once
  // sr points to it.
  auto spin = [&](int i) {
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[i]));
  };
  EXPECT_EQ(spin(0), 2);
  EXPECT_EQ(spin(1), 1);
  EXPECT_EQ(spin(2), 0);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[3])), "1 4") << "the leading blank dropped";
  EXPECT_TRUE(gtk_widget_get_sensitive(sr->extra[3]));
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->extra[0])) << "specific lags replace the AR order";
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->extra[4]));
  // No specific MA lags were remembered, so the MA side keeps its order spin button usable and its
  // lag entry greyed, the reverse of the AR side.
  EXPECT_TRUE(gtk_widget_get_sensitive(sr->extra[2]));
  EXPECT_EQ(arima_selected(sr), 1);

  GtkWidget *ar_check = find_named(sr->dlg, "AR specific lags", GTK_TYPE_CHECK_BUTTON);
  ASSERT_TRUE(GTK_IS_CHECK_BUTTON(ar_check));
  // Unticking the box swaps the two AR controls back: the order becomes usable and the list of
  // lags is greyed.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ar_check), FALSE);
  EXPECT_TRUE(gtk_widget_get_sensitive(sr->extra[0]));
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->extra[3]));
  // The ordinary difference was 1, which made arima_selected return 1. With it at 0 and no
  // seasonal difference, the answer falls to 0.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(sr->extra[1]), 0);
  EXPECT_EQ(arima_selected(sr), 0);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(sr->extra[6]), 1);
  EXPECT_EQ(arima_selected(sr), 1) << "a seasonal difference counts too";
  close_dialog(sr);

  // ARIMA lag selection starts at 3 and 3 with no difference, whatever was remembered
  sr = modelspec_dialog(244);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(spin(0), 3);
  EXPECT_EQ(spin(1), 0);
  EXPECT_EQ(spin(2), 3);
  close_dialog(sr);
}

// Each change of one order may correct the other. Starting from q = 2, p = 3 reaches the limit of
// 5 exactly; p = 4 would make 6, so q gives way to 1 and the order just set is kept.
TEST(SelectorDialog, GarchOrdersStayWithinTheirSum) {
  DialogData data(kSeries, DS_TIME_SERIES, 1);
  Selector *sr = modelspec_dialog(48);
  ASSERT_NE(sr, nullptr);
  GtkSpinButton *p = GTK_SPIN_BUTTON(sr->extra[0]);
  GtkSpinButton *q = GTK_SPIN_BUTTON(sr->extra[1]);
  gtk_spin_button_set_value(q, 2);
  gtk_spin_button_set_value(p, 3);
  gtk_spin_button_set_value(p, 4);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(p), 4);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(q), 1) << "p + q may not exceed 5";
  gtk_spin_button_set_value(q, 0);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(q), 1) << "a GARCH term needs an ARCH term";
  // p goes to 0 first: while a GARCH term is present, setting q to 0 would be undone at once. From
  // 0 and 0, raising p to 1 must bring q up to 1 with it.
  gtk_spin_button_set_value(p, 0);
  gtk_spin_button_set_value(q, 0);
  gtk_spin_button_set_value(p, 1);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(q), 1);
  close_dialog(sr);
}

// NaN and both infinities stand for no bound and are shown as NA. Finite bounds appear in the
// short form that printf's %g gives, so 1e6 reads "1e+06" and 0 reads "0", not NA.
TEST(SelectorDialog, TobitBoundsShowNAWhenNotFinite) {
  DialogData data(kSeries);
  struct Case {
    double lo, hi;
    const char *lo_text, *hi_text;
  } cases[] = {{NAN, NAN, "NA", "NA"},
               {0, INFINITY, "0", "NA"},
               {-INFINITY, 7.5, "NA", "7.5"},
               {-2, 1e6, "-2", "1e+06"}};
  for (const Case &c : cases) {
    // The bounds are read when the dialog is built, so they are set before each opening.
    tobit_lo = c.lo;
    tobit_hi = c.hi;
    Selector *sr = modelspec_dialog(136);
    ASSERT_NE(sr, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), c.lo_text);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[1])), c.hi_text);
    // With this GTK setting, Enter in the entry activates the window's default button.
    EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(sr->extra[0])));
    close_dialog(sr);
  }
}

TEST(SelectorDialog, QuantilesLoessAndKernelControlsStartAsDocumented) {
  DialogData data(kSeries);
  Selector *sr = modelspec_dialog(109);
  ASSERT_NE(sr, nullptr);
  // The quantile control is a combo box with an entry inside it, so the text is read from the
  // combo's child; the model behind it holds the three ready-made choices.
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(sr->extra[0]));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "0.5");
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(sr->extra[0]));
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 3);
  close_dialog(sr);

  sr = modelspec_dialog(282);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[1])), 1);
  EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(sr->extra[2])), 0.5);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sr->extra[3])));
  close_dialog(sr);

  // The starting bandwidth depends on the number of observations. For 24 the exact value is about
  // 0.5296 and the spin button shows 0.53, so the tolerance below is half a unit of the second
  // decimal.
  sr = modelspec_dialog(283);
  ASSERT_NE(sr, nullptr);
  // 24 observations: 24^-0.2 = 0.529..., shown with two decimals
  EXPECT_NEAR(gtk_spin_button_get_value(GTK_SPIN_BUTTON(sr->extra[1])), std::pow(24.0, -0.2),
              0.005);
  // The bandwidth is greyed until the user-specified radio button is chosen, so the computed value
  // is shown before it can be edited.
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->extra[1]));
  GtkWidget *user = nullptr;
  for (GtkWidget *w : all_widgets(sr->dlg)) {
    if (GTK_IS_RADIO_BUTTON(w) &&
        std::string(gtk_button_get_label(GTK_BUTTON(w))) == "User-specified") {
      user = w;
    }
  }
  ASSERT_NE(user, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(user), TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(sr->extra[1]));
  close_dialog(sr);
}

// Columns are code, observations, frequency, lowest, highest and starting lag. In the VAR rows the
// highest lag is half the sample, 30 of 60 and 36 of 72, but the VECM row with 100 observations
// stops at 36, not 50. The start equals the frequency, except for VAR lag selection, which starts
// at twice that, 8 for quarterly data.
TEST(SelectorDialog, LagOrderAndRankRanges) {
  struct Case {
    int ci, nobs, pd, lo, hi, value;
  } cases[] = {
      {138, 60, 4, 1, 30, 4}, {138, 72, 4, 1, 36, 4},    {245, 60, 4, 2, 30, 8},
      {17, 60, 1, 0, 30, 1},  {141, 100, 12, 1, 36, 12}, {7, 60, 12, 1, 24, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ci);
    // The sample size and frequency must be in place before the dialog opens, because the ranges
    // are taken from them at that point.
    DialogData data(kSeries, DS_TIME_SERIES, c.pd, c.nobs);
    Selector *sr = modelspec_dialog(c.ci);
    ASSERT_NE(sr, nullptr);
    double lo = 0, hi = 0;
    gtk_spin_button_get_range(GTK_SPIN_BUTTON(sr->extra[0]), &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[0])), c.value);
    // The accessor must agree with the spin button for the systems and the cointegration test.
    // ARCH, code 7, also has a lag spin button but is left out of this check.
    if (c.ci == 138 || c.ci == 141 || c.ci == 17 || c.ci == 245) {
      EXPECT_EQ(selector_get_VAR_order(sr), c.value);
    }
    // The rank runs from 1 to 10 although the data have four series besides the constant, and it
    // starts from the remembered jrank.
    if (c.ci == 141) {
      gtk_spin_button_get_range(GTK_SPIN_BUTTON(sr->extra[1]), &lo, &hi);
      EXPECT_EQ(lo, 1);
      EXPECT_EQ(hi, 10);
      EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[1])), jrank);
    }
    close_dialog(sr);
  }
}

TEST(SelectorDialog, TheFirstSeriesIsSelectedButNeverTheConstantAlone) {
  {
    DialogData data({}); // the constant only
    Selector *sr = modelspec_dialog(93);
    ASSERT_NE(sr, nullptr);
    // The constant is listed but not selected, so with no other series the dialog opens with an
    // empty selection.
    EXPECT_EQ(view_names(sr->lvars), std::vector<std::string>{"const"});
    EXPECT_TRUE(selected_names(sr->lvars).empty());
    close_dialog(sr);
  }
  // The first fixture has already left its block and restored the previous dataset, so this one
  // saves that and not a freed one.
  DialogData data(kSeries, DS_TIME_SERIES, 4);
  Selector *sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(selected_names(sr->lvars), std::vector<std::string>{"y"});
  close_dialog(sr);
  // a VAR lists no constant and starts at the first row
  sr = modelspec_dialog(138);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(selected_names(sr->lvars), std::vector<std::string>{"y"});
  close_dialog(sr);
}

// With a single candidate there is nothing to choose, so ARIMA, ARIMA lag selection and GARCH fill
// in the dependent variable themselves.
TEST(SelectorDialog, OneSeriesBesidesTheConstantIsTheTimeSeriesModelsDependentVariable) {
  DialogData data({{"u", {1, 2, 4, 3}}}, DS_TIME_SERIES, 1);
  for (int ci : {8, 244, 48}) {
    Selector *sr = modelspec_dialog(ci);
    ASSERT_NE(sr, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "u") << ci;
    close_dialog(sr);
  }
  Selector *sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "") << "OLS gets no preset";
  close_dialog(sr);
}

TEST(SelectorDialog, ARememberedDependentVariablePastTheSeriesIsForgotten) {
  DialogData data(kSeries);
  default_y = 9; // the dataset has 5 series
  Selector *sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "");
  // Opening the dialog also repairs the remembered value: 9 is beyond the last series number, 4,
  // and becomes -1, meaning none, so later dialogs do not meet it again.
  EXPECT_EQ(default_y, -1);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sr->default_check)));
  close_dialog(sr);

  default_y = 2;
  sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "x1");
  // The ticked box tells the user that x1 came from the remembered default; it was unticked above,
  // where that default had been dropped.
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sr->default_check)));
  close_dialog(sr);

  // a preset series wins over the remembered one, and is taken only once
  selector_set_varnum(3);
  sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "x2");
  // Reading the preset resets it to 0, so it does not reach the next dialog. Here it has won over
  // default_y, which is still 2.
  EXPECT_EQ(selector_get_varnum(), 0);
  close_dialog(sr);
}

TEST(SelectorDialog, ExtraSeriesAreChosenFromTheLeftList) {
  DialogData data(kSeries);
  wtvar = 3;
  Selector *sr = modelspec_dialog(143);
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), "x2") << "the remembered weight";
  EXPECT_EQ(selector_entry_series(sr->extra[0]), 3);
  // The tooltip is the same on both buttons, so it can count them but not tell them apart; the
  // clicks below go by accessible name, which includes the variable.
  EXPECT_EQ(buttons_with_tooltip(sr->dlg, "Choose").size(), 2u); // dependent variable, weight
  select_by_name(sr->lvars, {"d"});
  click_named(sr->dlg, "Choose: Weight variable");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), "d");
  EXPECT_EQ(selector_entry_series(sr->extra[0]), 4);
  EXPECT_STREQ(selector_entry_text(sr), "d");
  // typing a name keeps the number in step; a name that is no series carries none
  gtk_entry_set_text(GTK_ENTRY(sr->extra[0]), "x1");
  // The stored number follows the typed text: x1 is series 2, and an unknown name gives 0. Without
  // this, an earlier number would stay behind under a new name.
  EXPECT_EQ(selector_entry_series(sr->extra[0]), 2);
  gtk_entry_set_text(GTK_ENTRY(sr->extra[0]), "nosuch");
  EXPECT_EQ(selector_entry_series(sr->extra[0]), 0);
  close_dialog(sr);

  // the Heckit selection variable must be 0/1
  sr = modelspec_dialog(56);
  ASSERT_NE(sr, nullptr);
  select_by_name(sr->lvars, {"d"});
  click_named(sr->dlg, "Choose: Selection variable");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), "d");
  select_by_name(sr->lvars, {"x1"});
  SeenBox box;
  bool timed_out = false;
  // The watcher must be waiting before the click that brings up the message box. It writes to box
  // and timed_out, so the pump below runs until one of them is set, while both are still in scope.
  answer_next_box(box, &timed_out);
  click_named(sr->dlg, "Choose: Selection variable");
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(box.text, "The variable 'x1' is not a 0/1 variable.");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), "d") << "the old choice stays";
  EXPECT_EQ(selector_entry_series(sr->extra[0]), 4);
  close_dialog(sr);

  // loess: choosing the dependent variable as the independent one empties the former
  sr = modelspec_dialog(282);
  ASSERT_NE(sr, nullptr);
  select_by_name(sr->lvars, {"y"});
  // The plain name belongs to the dependent variable's button. find_named compares whole names, so
  // "Choose: Independent variable" is not taken for it.
  click_named(sr->dlg, "Choose");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "y");
  // y is still selected on the left, so the second button picks the same series. It goes into the
  // independent entry, and the dependent one is emptied so that the two do not hold the same
  // variable.
  click_named(sr->dlg, "Choose: Independent variable");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), "y");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), "");
  close_dialog(sr);
}

TEST(SelectorDialog, HeightFollowsTheCodeTheDataAndTheFont) {
  {
    DialogData data(kSeries);
    // For this small cross-section, weighted least squares needs 30 more than OLS. Time-series
    // data below add 30 for OLS and 60 for ARIMA, and the dataset of eleven series adds 80 to
    // both.
    EXPECT_EQ(selector_base_height(93), 380);
    EXPECT_EQ(selector_base_height(143), 410);
    EXPECT_EQ(selector_base_height(8), 460);
    EXPECT_EQ(selector_base_height(138), 540);
    EXPECT_EQ(selector_base_height(167), 340);
    EXPECT_EQ(selector_base_height(274), 340 + 240);
    Selector *sr = modelspec_dialog(93);
    ASSERT_NE(sr, nullptr);
    int w = 0, h = 0;
    gtk_window_get_default_size(GTK_WINDOW(sr->dlg), &w, &h);
    EXPECT_EQ(
        h, selector_scaled_height(380, gui_scale, get_char_height(sr->dlg), get_screen_height()));
    // GTK reports -1 for a default width that was not set, so the dialog fixes its height and
    // leaves the width to its contents.
    EXPECT_EQ(w, -1);
    close_dialog(sr);
  }
  {
    DialogData data(kSeries, DS_TIME_SERIES, 4);
    EXPECT_EQ(selector_base_height(93), 410);
    EXPECT_EQ(selector_base_height(8), 520);
    EXPECT_EQ(selector_base_height(138), 540) << "no time-series addition for VAR";
  }
  {
    std::vector<SeriesSpec> many;
    // Eleven series and the constant make twelve rows in the list, enough to bring the taller
    // heights.
    for (int i = 0; i < 11; i++) {
      many.push_back({"s" + std::to_string(i), {1, 2}});
    }
    DialogData data(many);
    EXPECT_EQ(selector_base_height(93), 460);
    EXPECT_EQ(selector_base_height(8), 540);
  }
  // The scale multiplies the base, 380 to 570, even past half of a screen of 1000. A line height
  // of 36, twice 18, doubles it to 760 on a screen of 2000 but is held at 500, half the screen, on
  // one of 1000. A line height of 16 does not shrink it.
  struct Case {
    int base;
    double scale;
    int line, screen, want;
  } cases[] = {{380, 1.0, 18, 1000, 380},
               {380, 1.0, 16, 1000, 380},
               {380, 1.5, 18, 1000, 570},
               {380, 1.0, 36, 2000, 760},
               {380, 1.0, 36, 1000, 500}};
  for (const Case &c : cases) {
    EXPECT_EQ(selector_scaled_height(c.base, c.scale, c.line, c.screen), c.want)
        << c.line << " " << c.screen;
  }
}

TEST(SelectorDialog, DestroyingAnArimaDialogRestoresTheProgramState) {
  DialogData data(kSeries, DS_TIME_SERIES, 4);
  // Starts from a known 0, so the 1 seen while the dialog is open can come only from the dialog.
  ASSERT_EQ(libset_set_bool(LIBSET_USE_LBFGS, 0), 0);
  model_opt = vemzo_opt('L');
  Selector *sr = modelspec_dialog(8);
  // The option is meant for the dialog just built. It is cleared straight away, before the
  // assertion that could end the test, so it does not leak into a later one.
  model_opt = 0;
  ASSERT_NE(sr, nullptr);
  EXPECT_TRUE(sr->flags & SR_PUSHED_STATE);
  EXPECT_EQ(libset_get_bool(LIBSET_USE_LBFGS), 1) << "the revised model's L-BFGS-B";
  close_dialog(sr);
  EXPECT_EQ(libset_get_bool(LIBSET_USE_LBFGS), 0);
  // A further pop finds nothing left, which shows that destroying the dialog took back the state
  // it had pushed. A missing pop would succeed here, and the setting would have stayed at 1.
  EXPECT_EQ(pop_program_state(), E_DATA) << "popped exactly once";

  sr = modelspec_dialog(93);
  ASSERT_NE(sr, nullptr);
  EXPECT_FALSE(sr->flags & SR_PUSHED_STATE);
  close_dialog(sr);
}

TEST(SelectorDialog, AccessorsReadTheRecord) {
  Selector sr;
  // A record without a command list counts as having no constant.
  EXPECT_EQ(selector_list_hasconst(&sr), 0);
  char with[] = " 1 0 2";
  char without[] = " 1 10 2";
  sr.cmdlist = with;
  EXPECT_NE(selector_list_hasconst(&sr), 0);
  // The 0 inside 10 must not be taken for the constant: the search is for series 0 as an item of
  // its own, not for the character.
  sr.cmdlist = without;
  EXPECT_EQ(selector_list_hasconst(&sr), 0);
  sr.cmdlist = nullptr;
  EXPECT_EQ(selector_get_window(nullptr), nullptr);
  // This record has no dialog and no spin button behind it, so the order is reported as 0.
  EXPECT_EQ(selector_get_VAR_order(&sr), 0);
  // C (restricted trend) outranks the other deterministic letters
  sr.ci = 18;
  sr.opts = vemzo_opt('C') | vemzo_opt('N');
  // Called for its side effect: it stores the deterministic case that the next line reads back. C
  // with N gives case 3, and T with R gives case 1.
  selector_get_opts(&sr);
  EXPECT_EQ(selector_remembered_det_case(), 3);
  sr.opts = vemzo_opt('T') | vemzo_opt('R');
  selector_get_opts(&sr);
  EXPECT_EQ(selector_remembered_det_case(), 1);
  EXPECT_STREQ(estimator_label(93), "OLS");
  EXPECT_STREQ(estimator_label(283), "Nadaraya-Watson");
  // A code without a label gives an empty string, not a null pointer, so the result can be used as
  // text directly.
  EXPECT_STREQ(estimator_label(1), "");
}

TEST(MidasTermDialog, WritesBackOnOkAndNothingOnCancel) {
  ASSERT_TRUE(test_gtk_init());
  int minlag = 1, maxlag = 6, ptype = 0, nparm = 2;
  int ntypes = -1;
  // The handler is registered before the call because midas_term_dialog returns only once the
  // dialog has been answered. The lambda captures by reference, so the number of types it finds
  // can be checked after the call.
  on_next_dialog([&](GtkWidget *dlg) {
    for (GtkWidget *w : all_widgets(dlg)) {
      if (GTK_IS_COMBO_BOX(w)) {
        ntypes = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(w)), nullptr);
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), 1);
      }
    }
    GtkWidget *np = find_named(dlg, "Number of parameters", GTK_TYPE_SPIN_BUTTON);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(np), 3);
    GtkWidget *lo = find_named(dlg, "Lags", GTK_TYPE_SPIN_BUTTON);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(lo), 0);
    EXPECT_TRUE(has_label(dlg, "High-frequency regressor ip"));
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  // The lags, type and parameter count go in as starting values and come back changed: the lowest
  // lag goes from 1 to 0, the type from 0 to 1 and the count from 2 to 3, while the highest lag,
  // not touched, stays 6.
  EXPECT_EQ(midas_term_dialog("ip", 3, &minlag, &maxlag, &ptype, &nparm, 0, nullptr), 0);
  EXPECT_EQ(ntypes, 6);
  EXPECT_EQ(ptype, 1);
  EXPECT_EQ(nparm, 3);
  EXPECT_EQ(minlag, 0);
  EXPECT_EQ(maxlag, 6);

  on_next_dialog([&](GtkWidget *dlg) {
    for (GtkWidget *w : all_widgets(dlg)) {
      if (GTK_IS_COMBO_BOX(w)) {
        ntypes = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(w)), nullptr);
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  });
  // Cancel is reported as -1, and the variables keep what the first run wrote. The argument that
  // changes from 0 to 1 is what shortens the list of types from six to five.
  EXPECT_EQ(midas_term_dialog("ip", 3, &minlag, &maxlag, &ptype, &nparm, 1, nullptr), -1);
  EXPECT_EQ(ntypes, 5) << "no one-parameter beta beside other terms";
  EXPECT_EQ(ptype, 1);
  EXPECT_EQ(nparm, 3);
}

TEST(SelectorDialog, Screenshots) {
  DialogData data(kSeries, DS_TIME_SERIES, 4);
  for (int ci : {93, 8, 137, 141}) {
    Selector *sr = modelspec_dialog(ci);
    ASSERT_NE(sr, nullptr);
    // A window that is not yet mapped has nothing to capture. The rounds of events and short
    // sleeps that follow, about a tenth of a second in total, give the widgets time to be drawn.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(sr->dlg) != FALSE; }));
    for (int i = 0; i < 5; i++) {
      pump_events();
      g_usleep(20000);
    }
    std::string shot = take_screenshot("selector_dialog_" + std::to_string(ci));
    EXPECT_FALSE(shot.empty());
    close_dialog(sr);
  }
}
