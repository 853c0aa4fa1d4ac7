// The estimators' sub-dialogs and the output layout dialogs: their arithmetic as tables, and
// each dialog driven through its own widgets under Xvfb from inside its nested loop.
#include "commands/library.h"
#include "commands/scripts.h"
#include "core/editdlg.h"
#include "core/dlgutils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/estdlg.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/texformat.h"
#include "vemzo/uservar.h"

namespace {

// ---- Headless tables ---------------------------------------------------------------------------

TEST(ToleranceDisplay, SplitsIntoMantissaAndExponentForAnySize) {
  // In each row tol should equal mantissa times ten to the minus exponent, with the mantissa from
  // 1 up to but not including 10. Zero, negative, NaN and infinite input is refused, and the
  // outputs then hold 1 and 7, which stand for 1e-7.
  struct {
    double tol;
    bool ok;
    double mantissa;
    int exponent;
  } cases[] = {
      {1e-7, true, 1, 7},     {1.81899e-12, true, 1.81899, 12},
      {2.5e-8, true, 2.5, 8}, {1e-4, true, 1, 4}, // "%g" writes 0.0001: no "e-" to split at
      {0.001, true, 1, 3},    {0.05, true, 5, 2},
      {0.5, true, 5, 1},      {1e-14, true, 1, 14},
      {3e-16, true, 3, 16},                           // below the exponent spin's usual range
      {1e-20, true, 1, 20},   {9.999e-8, true, 1, 7}, // two decimals show 10.00: one power up
      {0, false, 1, 7},       {-1e-7, false, 1, 7},
      {NAN, false, 1, 7},     {INFINITY, false, 1, 7},
  };
  for (const auto &c : cases) {
    // Both start at -1, a value no row expects, so a refused tolerance passes only if the function
    // really writes its fallback of 1 and 7.
    double m = -1;
    int e = -1;
    EXPECT_EQ(tolerance_split(c.tol, &m, &e), c.ok) << c.tol;
    // The mantissa may carry rounding from the scaling, so it gets a small margin; the exponent is
    // an integer and must match exactly.
    EXPECT_NEAR(m, c.mantissa, 1e-9) << c.tol;
    EXPECT_EQ(e, c.exponent) << c.tol;
  }
}

TEST(ToleranceDisplay, MergesInTheCLocaleWhateverTheUsersLocale) {
  struct {
    double mantissa;
    int exponent;
    double want;
  } cases[] = {{2.5, 8, 2.5e-08}, {1, 7, 1e-7}, {1.81899, 12, 1.81899e-12},
               {9.99, 2, 0.0999}, {5, 1, 0.5},  {1, 20, 1e-20}};
  // Copied into a string at once, because the pointer setlocale returns may be overwritten by the
  // next setlocale call.
  std::string old = setlocale(LC_NUMERIC, nullptr);
  bool german = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  for (const auto &c : cases) {
    // The comparison is exact on purpose: the merged number must be the same double as the literal
    // in the table. In the German locale the decimal sign is a comma, so text written or read with
    // the user's locale would go wrong at 2.5e-08.
    EXPECT_EQ(tolerance_merge(c.mantissa, c.exponent), c.want) << c.mantissa << " " << c.exponent;
  }
  // The locale belongs to the whole process, so it is put back before the skip below, which
  // returns from the test. By then the loop has already run its checks, in whichever locale was in
  // force.
  setlocale(LC_NUMERIC, old.c_str());
  if (!german) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed: merged in the C locale only";
  }
}

// Type 0 counts the lags, both ends included: -2 to 2 gives 2 + 2 + 1 = 5, 4 to 4 gives 1, and 1
// to 12 gives 12, which is cut to 10. Types 5, 2 and 3 force 1, 2 and 3 parameters whatever the
// lags. Types 1 and 4 hand back the current count.
TEST(MidasTerm, ParameterCountsFollowTheParameterization) {
  struct {
    int ptype, minlag, maxlag, current;
    int want;
    bool fixed;
  } cases[] = {
      {0, 1, 12, 2, 10, true}, // one per lag, up to the spin's 10
      {0, 1, 3, 7, 3, true},   {0, -2, 2, 1, 5, true},  {0, 4, 4, 9, 1, true},
      {5, 1, 12, 4, 1, true},  {2, 1, 12, 4, 2, true},  {3, 1, 12, 4, 3, true},
      {1, 1, 12, 4, 4, false}, {4, 1, 12, 7, 7, false},
  };
  for (const auto &c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if the function leaves the
    // flag unwritten.
    bool fixed = !c.fixed;
    EXPECT_EQ(midas_term_nparm(c.ptype, c.minlag, c.maxlag, c.current, &fixed), c.want)
        << c.ptype << " " << c.minlag << ".." << c.maxlag;
    EXPECT_EQ(fixed, c.fixed) << c.ptype;
  }
}

// The string has four fields and so three bars, whatever is switched on. In the first row the
// second column is off, which leaves nothing between its bars: "%.4f||%.2g|%.3f".
TEST(TexFormat, ColumnChoicesMakeTheBarSeparatedString) {
  struct {
    TexColumnChoice cols[4];
    const char *want;
  } cases[] = {
      {{{true, 4, 'f'}, {false, 3, 'f'}, {true, 2, 'g'}, {true, 3, 'f'}}, "%.4f||%.2g|%.3f"},
      {{{true, 4, 'f'}, {true, 4, 'f'}, {true, 4, 'f'}, {true, 4, 'f'}}, "%.4f|%.4f|%.4f|%.4f"},
      // the coefficient always has its field; columns switched off leave theirs empty
      {{{false, 0, 'f'}, {false, 2, 'g'}, {false, 2, 'g'}, {false, 2, 'g'}}, "%.0f|||"},
      {{{true, 15, 'g'}, {true, 0, 'f'}, {false, 1, 'f'}, {true, 6, 'g'}}, "%.15g|%.0f||%.6g"},
  };
  for (const auto &c : cases) {
    std::string s = tex_format_string(c.cols);
    EXPECT_EQ(s, c.want);
    // Set in the library as well as compared as text, so that the dialog's writer and the
    // library's parser cannot drift apart unnoticed.
    EXPECT_EQ(set_tex_param_format(s.c_str()), 0) << s << ": the core takes what the dialog makes";
  }
  // The format is global state in the library; passing null drops the last row's custom layout so
  // that later tests do not inherit it.
  set_tex_param_format(nullptr);
}

// This is the reverse of the string building above, one column at a time. An empty format means
// the column is hidden, and digits that are not given come out as 4, so "%g" reads as 4 digits of
// kind 'g'.
TEST(TexFormat, ColumnFormatsShowTheirDigitsAndKind) {
  struct {
    const char *fmt;
    bool shown;
    int digits;
    char kind;
  } cases[] = {{"%.3g", true, 3, 'g'}, {"%.12f", true, 12, 'f'}, {"", false, 4, 'f'},
               {"%f", true, 4, 'f'},   {"%g", true, 4, 'g'},     {"%.0f", true, 0, 'f'}};
  for (const auto &c : cases) {
    TexColumnChoice t = tex_column_choice(c.fmt);
    EXPECT_EQ(t.shown, c.shown) << c.fmt;
    EXPECT_EQ(t.digits, c.digits) << c.fmt;
    EXPECT_EQ(t.kind, c.kind) << c.fmt;
  }
}

// The choice counts from 0 and the policy from 1, so choice 2 becomes policy 3. With no choice
// (-1) the current policy stays if it is 1 to 3; the values outside that range in the table, 0 and
// 7, become 1.
TEST(OutputPolicy, ChoiceOrTheCurrentPolicy) {
  struct {
    int current, choice, want;
  } cases[] = {{0, -1, 1}, {2, -1, 2}, {3, -1, 3}, {7, -1, 1}, {0, 2, 3}, {3, 0, 1}, {1, 1, 2}};
  for (const auto &c : cases) {
    EXPECT_EQ(output_policy_from_choice(c.current, c.choice), c.want)
        << c.current << " " << c.choice;
  }
}

// ---- Widgets -----------------------------------------------------------------------------------

// The toggle (check or radio) with the label, or NULL.
GtkWidget *toggle_labelled(GtkWidget *top, const std::string &label) {
  for (GtkWidget *w : widgets_of_type(top, GTK_TYPE_TOGGLE_BUTTON)) {
    const char *l = gtk_button_get_label(GTK_BUTTON(w));
    // A button can have no label text, and comparing a std::string with a null pointer is
    // undefined, hence the test before the comparison.
    if (l != nullptr && label == l) {
      return w;
    }
  }
  return nullptr;
}

// The control of the type whose accessible name is name; the nth of them.
GtkWidget *named(GtkWidget *top, const std::string &name, GType type, int nth = 0) {
  for (GtkWidget *w : widgets_of_type(top, type)) {
    const char *n = atk_object_get_name(gtk_widget_get_accessible(w));
    // The order of the conditions matters: nth is counted down only when the name has matched, so
    // controls with other names do not use it up. With nth 1 the first match is passed over and
    // the second returned.
    if (n != nullptr && name == n && nth-- == 0) {
      return w;
    }
  }
  return nullptr;
}

// The assertion returns from this helper only, so after a missing widget the caller carries on
// with its failure recorded. GTK emits "toggled" only when the state changes, so setting a state
// that already holds runs no handler.
void set_active(GtkWidget *w, bool on) {
  ASSERT_NE(w, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
}

// gtk_button_clicked runs the handlers before it returns. If a handler opens a blocking dialog,
// this call does not come back until that dialog is answered.
void click(GtkWidget *dlg, const char *stock) {
  GtkWidget *b = find_button(dlg, stock);
  ASSERT_NE(b, nullptr) << stock;
  gtk_button_clicked(GTK_BUTTON(b));
}

double spin_value(GtkWidget *spin) {
  return gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
}

class EstDialogs : public ::testing::Test {
protected:
  // A fatal failure here makes the test framework skip the test body, so no test touches a widget
  // without a working GTK.
  void SetUp() override { ASSERT_TRUE(test_gtk_init()); }
  void TearDown() override {
    // A test that failed halfway may leave its dialog up, where the next test could take it for
    // its own. The search is repeated after each destroy instead of walking a list, since
    // destroying one window can take others with it.
    for (GtkWidget *d = find_visible_dialog(); d != nullptr; d = find_visible_dialog()) {
      gtk_widget_destroy(d);
    }
    pump_events();
  }
};

// ---- Robust standard errors --------------------------------------------------------------------

// A series name of exactly 31 characters, the longest a name can be.
const char *kLongest = "a234567890123456789012345678901";

// Puts a small dataset of its own in the global that series names are looked up in, and gives the
// previous one back afterwards.
class HcDialog : public EstDialogs {
protected:
  void SetUp() override {
    EstDialogs::SetUp();
    // Saved before anything can fail, because TearDown runs even after a fatal failure in SetUp
    // and restores whatever is held here.
    saved_ = dataset;
    dset_ = create_new_dataset(3, 10, 0);
    ASSERT_NE(dset_, nullptr);
    // Naming starts at index 1; series 0 is left as the library created it.
    g_strlcpy(dset_->series_names[1], "firm", VNAMELEN);
    g_strlcpy(dset_->series_names[2], kLongest, VNAMELEN);
    dataset = dset_;
  }
  void TearDown() override {
    // The order matters: leftover dialogs go first, while the dataset they were opened on is still
    // in place, then the global is restored, and only then is the memory freed, so the global
    // never points at a freed dataset.
    EstDialogs::TearDown();
    dataset = saved_;
    destroy_dataset(dset_);
  }
  Dataset *saved_ = nullptr;
  Dataset *dset_ = nullptr;
};

// What OK does with the text typed after "Cluster by": a known series is taken whole; the
// constant, an unknown name, an empty entry and a name one character too long (which cut
// would name another series) are refused and the dialog stays open until cancelled.
TEST_F(HcDialog, ClusterNameIsCheckedWhole) {
  // This is 32 characters long, and its first 31 are exactly a known series. Code that cut the
  // text to fit would accept it and return the wrong series, which the -1 expected below would
  // expose.
  std::string too_long = std::string(kLongest) + "2";
  struct {
    std::string typed;
    int ret;
    std::string buffer;
    std::string message;
  } cases[] = {
      {"firm", 1, "firm", ""},
      {kLongest, 1, kLongest, ""},
      {too_long, -1, "old",
       "'" + too_long + "' is too long for a series name (at most 31 characters)"},
      {"const", -1, "old", "'const' is not a known series"},
      {"nosuch", -1, "old", "'nosuch' is not a known series"},
      {"", -1, "old", "Please specify a cluster variable"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    // The caller's buffer starts with a recognisable value, so the refused rows can show that it
    // is left alone and not merely that -1 came back.
    char name[VNAMELEN] = "old";
    // Declared outside the callback because it is filled in while the message is answered and read
    // after the dialog has returned.
    SeenBox box;
    bool stayed = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          GtkWidget *entry = named(dlg, "Cluster by", GTK_TYPE_ENTRY);
          // A fatal assertion inside the callback leaves the callback only; the checks after the
          // dialog call still run.
          ASSERT_NE(entry, nullptr);
          // The entry admits one character more than the longest name. Were it limited to 31, the
          // widget itself would cut the overlong text before the dialog could refuse it.
          EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), VNAMELEN);
          set_active(toggle_labelled(dlg, "Cluster by"), true);
          EXPECT_TRUE(gtk_widget_get_sensitive(entry));
          gtk_entry_set_text(GTK_ENTRY(entry), c.typed.c_str());
          if (!c.message.empty()) {
            answer_next_box(box); // the message runs its own loop inside the click
          }
          click(dlg, "gtk-ok");
          // Only a refused entry leaves the dialog up, and it then needs a Cancel to end its loop.
          // After an accepted OK the dialog may already be destroyed, so it is not touched again.
          if (!c.message.empty()) {
            stayed = gtk_widget_get_visible(dlg);
            click(dlg, "gtk-cancel");
          }
        },
        &timed_out);
    // The call blocks until the dialog is left, and the callback registered above runs inside it.
    // The result is 1 for an accepted cluster name and -1 when the dialog was cancelled.
    EXPECT_EQ(hc_config_dialog(name, 0, 1, nullptr), c.ret);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(std::string(name), c.buffer);
    // An accepted name must raise no message: the box then stays empty and equals the empty text
    // in the table.
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(stayed, !c.message.empty());
  }
}

// The start state follows option C and the name; the first radio gives 0, Cancel and the
// close button -1, and a second dialog is refused while one is open.
TEST_F(HcDialog, StartStateAndWaysOut) {
  struct {
    // Starting on the cluster radio takes both the option and a name. The second row has option C
    // but an empty name, the third a name without the option, and both start on the first radio.
    OptionFlags opt;
    int regular;
    const char *name;
    bool starts_clustered;
    const char *first_label;
    Leave how;
    int ret;
  } cases[] = {
      {vemzo_opt('C'), 1, "firm", true, "Select from Regular HCCME options", Leave::Cancel, -1},
      {vemzo_opt('C'), 0, "", false, "QML", Leave::Close, -1},
      {0, 1, "firm", false, "Select from Regular HCCME options", Leave::Ok, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first_label);
    char name[VNAMELEN];
    g_strlcpy(name, c.name, sizeof name);
    // No outcome in these tests returns 99, so a final -1 proves that the inner call was made and
    // refused.
    int second = 99;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo");
          EXPECT_NE(toggle_labelled(dlg, c.first_label), nullptr);
          EXPECT_EQ(is_active(toggle_labelled(dlg, "Cluster by")), c.starts_clustered);
          GtkWidget *entry = named(dlg, "Cluster by", GTK_TYPE_ENTRY);
          EXPECT_EQ(gtk_widget_get_sensitive(entry) != FALSE, c.starts_clustered);
          EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), c.name);
          EXPECT_NE(find_button(dlg, "gtk-help"), nullptr);
          // The inner call gets a buffer of its own, so it cannot disturb the name that the outer
          // dialog is holding.
          char other[VNAMELEN] = "";
          second = hc_config_dialog(other, 0, 1, nullptr);
          leave_dialog(dlg, c.how);
        },
        &timed_out);
    EXPECT_EQ(hc_config_dialog(name, c.opt, c.regular, nullptr), c.ret);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(second, -1);
    // The name comes back unchanged in all three rows, including the one left by OK, because there
    // the first radio was chosen and not the cluster.
    EXPECT_STREQ(name, c.name);
  }
}

// ---- MIDAS term --------------------------------------------------------------------------------

TEST_F(EstDialogs, MidasCountFollowsTypeAndLagsLive) {
  // The dialog writes straight into these variables, which the callback captures by reference, so
  // their values can be checked while the dialog is still open. The count of 2 given here is
  // replaced as soon as type 0 is shown.
  int minlag = 1, maxlag = 12, ptype = 0, nparm = 2;
  int second = 99;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *np = named(dlg, "Number of parameters", GTK_TYPE_SPIN_BUTTON);
        GtkWidget *lo = named(dlg, "Lags", GTK_TYPE_SPIN_BUTTON);
        GtkWidget *hi = named(dlg, "to", GTK_TYPE_SPIN_BUTTON);
        GtkWidget *combo = named(dlg, "Parameterization", GTK_TYPE_COMBO_BOX);
        ASSERT_TRUE(np && lo && hi && combo);
        // U-MIDAS over lags 1 to 12: one per lag as far as the spin goes, greyed
        EXPECT_EQ(spin_value(np), 10);
        EXPECT_EQ(nparm, 10);
        EXPECT_FALSE(gtk_widget_get_sensitive(np));
        // the lags never cross, and U-MIDAS counts them again
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(hi), 3);
        EXPECT_EQ(maxlag, 3);
        // Lags 1 to 3 make 3 parameters, now under the limit of 10, so the count is no longer
        // capped.
        EXPECT_EQ(nparm, 3);
        // The minimum is set to 5 while the maximum is 3, which would cross the range; it becomes
        // 5 to 5. Setting the maximum to 2 afterwards pulls the minimum down, and the lags end as
        // 2 to 2.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(lo), 5);
        EXPECT_EQ(minlag, 5);
        EXPECT_EQ(maxlag, 5) << "the maximum moves up to a new minimum above it";
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(hi), 2);
        EXPECT_EQ(minlag, 2) << "the minimum moves down to a new maximum below it";
        // the betas fix their counts; the Almon types leave them to the user
        struct {
          // The order of the rows matters. Type 5 forces the count to 1 and the two types after it
          // keep what they find, which is why they expect 1 as well.
          int type, count;
          bool fixed;
        } types[] = {{2, 2, true}, {3, 3, true}, {5, 1, true}, {1, 1, false}, {4, 1, false}};
        for (const auto &t : types) {
          gtk_combo_box_set_active(GTK_COMBO_BOX(combo), t.type);
          EXPECT_EQ(ptype, t.type);
          EXPECT_EQ(nparm, t.count) << t.type;
          EXPECT_EQ(gtk_widget_get_sensitive(np) != FALSE, !t.fixed) << t.type;
        }
        // The last type chosen is 4, whose count is free, so the spin accepts 6 and the variable
        // follows at once.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(np), 6);
        EXPECT_EQ(nparm, 6);
        EXPECT_NE(find_button(dlg, "gtk-help"), nullptr);
        // Given the same variables as the open dialog, so the final values below also show that
        // the refused call wrote nothing to them.
        second = midas_term_dialog("x", 3, &minlag, &maxlag, &ptype, &nparm, 0, nullptr);
        click(dlg, "gtk-cancel");
      },
      &timed_out);
  EXPECT_EQ(midas_term_dialog("ip", 3, &minlag, &maxlag, &ptype, &nparm, 0, nullptr), -1);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(second, -1);
  // written as they changed, a cancel notwithstanding: the caller keeps a copy if it must
  EXPECT_EQ(ptype, 4);
  EXPECT_EQ(nparm, 6);
  EXPECT_EQ(minlag, 2);
  EXPECT_EQ(maxlag, 2);
}

// With no other terms the list has six types; with one other term a row is missing and five are
// left.
TEST_F(EstDialogs, MidasOffersTheOneParameterBetaOnlyAlone) {
  struct {
    int others;
    Leave how;
    int ret;
    int types;
  } cases[] = {{0, Leave::Ok, 0, 6}, {1, Leave::Close, -1, 5}};
  for (const auto &c : cases) {
    int minlag = 1, maxlag = 3, ptype = 1, nparm = 2, types = -1;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          GtkWidget *combo = named(dlg, "Parameterization", GTK_TYPE_COMBO_BOX);
          // With a null iterator GTK counts the top-level rows of the model, which is the number
          // of choices in the list.
          types = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)),
                                                 nullptr);
          leave_dialog(dlg, c.how);
        },
        &timed_out);
    EXPECT_EQ(midas_term_dialog("ip", 3, &minlag, &maxlag, &ptype, &nparm, c.others, nullptr),
              c.ret);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(nparm, 2) << "the exponential Almon keeps the user's count";
  }
}

// ---- Regularised least squares options ---------------------------------------------------------

struct PelkaState {
  // The seed is a double where the others are int because the test uses 4000000000, which is above
  // 2147483647, the largest value of a 32-bit signed int.
  int lccd, rccd, use_1se, set_seed, timer, no_mpi;
  double seed;
};

PelkaState pelka_state(const Bundle *b) {
  // The values are listed in the order of the struct's fields. Six of them are int, so swapping
  // two here would compile and quietly compare the wrong settings.
  return {vemzo_bundle_get_int(b, "lccd", nullptr),    vemzo_bundle_get_int(b, "rccd", nullptr),
          vemzo_bundle_get_int(b, "use_1se", nullptr), vemzo_bundle_get_int(b, "set_seed", nullptr),
          vemzo_bundle_get_int(b, "timer", nullptr),   vemzo_bundle_get_int(b, "no_mpi", nullptr),
          vemzo_bundle_get_scalar(b, "seed", nullptr)};
}

// The bundle changes only on OK; the seed only while its box is ticked; the MPI box is the
// inverse of "no_mpi".
TEST_F(EstDialogs, PelkaOptionsWriteTheBundleOnOkOnly) {
  // In the second row the new seed is typed and the box unticked again before OK, so set_seed ends
  // as 0 and the seed keeps its 12345. After Cancel or Close every value is still the one put in
  // beforehand.
  struct {
    Leave how;
    bool tick_seed;
    PelkaState want;
  } cases[] = {
      {Leave::Ok, true, {1, 1, 1, 1, 1, 1, 4000000000.0}},
      {Leave::Ok, false, {1, 1, 1, 0, 1, 1, 12345}},
      {Leave::Cancel, true, {0, 0, 0, 0, 0, 0, 12345}},
      {Leave::Close, true, {0, 0, 0, 0, 0, 0, 12345}},
  };
  for (const auto &c : cases) {
    Bundle *b = vemzo_bundle_new();
    // Every flag starts at 0 and the callback moves each control to the setting that stores 1, so
    // a control that is not connected shows up as a 0 after OK.
    for (const char *k : {"lccd", "rccd", "use_1se", "timer", "set_seed", "no_mpi"}) {
      vemzo_bundle_set_int(b, k, 0);
    }
    vemzo_bundle_set_scalar(b, "seed", 12345);
    bool seed_followed = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: pelka options");
          for (const char *row :
               {"LASSO algorithm:", "RIDGE algorithm:", "cross validation criterion"}) {
            GtkWidget *combo = named(dlg, row, GTK_TYPE_COMBO_BOX);
            ASSERT_NE(combo, nullptr) << row;
            // Row 1 in the three lists is what ends up as 1 in lccd, rccd and use_1se, in that
            // order.
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
          }
          GtkWidget *seed = named(dlg, "seed", GTK_TYPE_SPIN_BUTTON);
          ASSERT_NE(seed, nullptr);
          EXPECT_EQ(spin_value(seed), 12345);
          // Read before the box is ticked: with set_seed at 0 the spin must start greyed,
          // otherwise being sensitive later would prove nothing.
          bool before = gtk_widget_get_sensitive(seed);
          set_active(toggle_labelled(dlg, "set seed for random folds"), true);
          seed_followed = !before && gtk_widget_get_sensitive(seed);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(seed), 4000000000.0);
          // The box is unticked only after the new seed has been typed, so the dialog has a
          // changed value at hand that it must not store.
          if (!c.tick_seed) {
            set_active(toggle_labelled(dlg, "set seed for random folds"), false);
          }
          // The bundle holds no_mpi 0, so the box has to start ticked; unticking it here is what
          // gives no_mpi 1 in the rows left by OK.
          EXPECT_TRUE(is_active(toggle_labelled(dlg, "use MPI if available")));
          set_active(toggle_labelled(dlg, "use MPI if available"), false);
          set_active(toggle_labelled(dlg, "show execution time"), true);
          leave_dialog(dlg, c.how);
        },
        &timed_out);
    pelka_advanced_dialog(b, nullptr);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(seed_followed);
    // The dialog call gives no answer to check, so the bundle is the only evidence of what it did.
    PelkaState s = pelka_state(b);
    EXPECT_EQ(s.lccd, c.want.lccd);
    EXPECT_EQ(s.rccd, c.want.rccd);
    EXPECT_EQ(s.use_1se, c.want.use_1se);
    EXPECT_EQ(s.set_seed, c.want.set_seed);
    EXPECT_EQ(s.timer, c.want.timer);
    EXPECT_EQ(s.no_mpi, c.want.no_mpi);
    EXPECT_EQ(s.seed, c.want.seed);
    vemzo_bundle_destroy(b);
  }
}

// ---- Iteration controls ------------------------------------------------------------------------

// Any tolerance is shown and, untouched, comes back exactly; a changed mantissa or exponent
// is read back from "%fe-%d".
TEST_F(EstDialogs, IterationToleranceShownAndWrittenBack) {
  // For example 0.5 is shown as 5.00 and 1; setting 5 and 3 gives 0.005. NaN cannot be shown, so
  // the spins fall back to 1.00 and 7, yet an untouched OK still gives NaN back and not 1e-7.
  struct {
    double tol;
    double shown_m;
    int shown_e;
    double set_m; // < 0: left as shown
    int set_e;
    double want;
  } cases[] = {
      {1e-7, 1.00, 7, 2.5, 8, 2.5e-08},
      {1e-7, 1.00, 7, -1, 0, 1e-7},
      {1.81899e-12, 1.82, 12, -1, 0, 1.81899e-12}, // not rounded to what two decimals show
      {1e-4, 1.00, 4, -1, 0, 1e-4},                // "%g" has no "e-" for it
      {0.5, 5.00, 1, -1, 0, 0.5},
      {0.5, 5.00, 1, 5, 3, 0.005},
      {3e-16, 3.00, 16, -1, 0, 3e-16}, // below the usual E-14
      {3e-16, 3.00, 16, 3, 15, 3e-15},
      {NAN, 1.00, 7, -1, 0, NAN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tol);
    // Set afresh for each row, because the dialog writes through these pointers and one row's
    // result would otherwise become the next row's start.
    int optimizer = 1, maxit = 500, mem = 8;
    double tol = c.tol;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          GtkWidget *m = named(dlg, "Convergence tolerance:", GTK_TYPE_SPIN_BUTTON);
          GtkWidget *e = named(dlg, "E-", GTK_TYPE_SPIN_BUTTON);
          ASSERT_TRUE(m && e);
          char shown[16];
          snprintf(shown, sizeof shown, "%.2f", c.shown_m);
          // The text of the entry is compared, not its value, since what counts is what the user
          // reads: 1.81899 appears as 1.82. The row without changes then shows that this rounding
          // does not reach the result.
          EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(m)), shown);
          EXPECT_EQ(spin_value(e), c.shown_e);
          if (c.set_m >= 0) {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(m), c.set_m);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(e), c.set_e);
          }
          click(dlg, "gtk-ok");
        },
        &timed_out);
    EXPECT_EQ(iter_control_dialog(&optimizer, &maxit, &tol, &mem, nullptr), 0);
    EXPECT_FALSE(timed_out);
    // NaN is not equal to itself, so an ordinary comparison would fail even when the right value
    // came back.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(tol));
    } else {
      EXPECT_EQ(tol, c.want);
    }
  }
}

// The limit, the L-BFGS-B choice and its memory are written as they change, kept after a
// cancel or a close; the tolerance only by OK. BHHH has no L-BFGS-B row and no Help.
TEST_F(EstDialogs, IterationControlsBindLiveAndRefuseASecond) {
  struct {
    // The codes are 0 for BHHH, 1 for BFGS and 2 for L-BFGS-B. The tick box switches between 1 and
    // 2, so the first two rows end with each other's code, while 0 has no box and stays. Help is
    // there only when the start is 1.
    int optimizer;
    Leave how;
    int ret;
    int want_optimizer;
    const char *label;
    bool help;
  } cases[] = {
      {1, Leave::Cancel, -1, 2, "BFGS maximizer", true},
      {2, Leave::Ok, 0, 1, "BFGS maximizer", false},
      {0, Leave::Close, -1, 0, "BHHH maximizer", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.optimizer);
    int optimizer = c.optimizer, maxit = 500, mem = 8;
    double tol = 1e-7;
    int second = 99;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: iteration controls");
          EXPECT_NE(dialog_labels(dlg).find(c.label), std::string::npos);
          EXPECT_EQ(find_button(dlg, "gtk-help") != nullptr, c.help);
          GtkWidget *it = named(dlg, "Maximum iterations:", GTK_TYPE_SPIN_BUTTON);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(it), 2500);
          EXPECT_EQ(maxit, 2500);
          // The mantissa is left at 1.00, so an OK gives 1e-9. The other ways out must leave 1e-7,
          // although the spin has changed by then.
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(named(dlg, "E-", GTK_TYPE_SPIN_BUTTON)), 9);
          GtkWidget *lbfgs = toggle_labelled(dlg, "Use L-BFGS-B, memory size:");
          EXPECT_EQ(lbfgs != nullptr, c.optimizer != 0);
          if (lbfgs != nullptr) {
            GtkWidget *memspin = named(dlg, "memory size", GTK_TYPE_SPIN_BUTTON);
            EXPECT_EQ(is_active(lbfgs), c.optimizer == 2);
            EXPECT_EQ(gtk_widget_get_sensitive(memspin) != FALSE, c.optimizer == 2);
            // The box is flipped from whatever it was, and the memory spin must follow: greyed
            // when L-BFGS-B goes off, usable when it comes on.
            set_active(lbfgs, c.optimizer != 2);
            EXPECT_EQ(gtk_widget_get_sensitive(memspin) != FALSE, c.optimizer != 2);
            // In the row that starts with code 2 the spin is greyed at this point. Setting it from
            // code still fires its handler, so the memory becomes 12 there too.
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(memspin), 12);
          }
          int o = 1, mi = 100, me = 5;
          double t = 1e-3;
          second = iter_control_dialog(&o, &mi, &t, &me, nullptr);
          leave_dialog(dlg, c.how);
        },
        &timed_out);
    EXPECT_EQ(iter_control_dialog(&optimizer, &maxit, &tol, &mem, nullptr), c.ret);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(maxit, 2500);
    EXPECT_EQ(optimizer, c.want_optimizer);
    // BHHH has no memory spin, so nothing could change the 8 it was given.
    EXPECT_EQ(mem, c.optimizer != 0 ? 12 : 8);
    EXPECT_EQ(tol, c.ret == 0 ? 1e-9 : 1e-7);
  }
}

// The MLE dialog's iteration button: the controls start from the library's BFGS settings
// and OK stores the limit, the tolerance and, with L-BFGS-B, the memory and the option bit;
// Cancel stores nothing.
TEST_F(EstDialogs, MaximumLikelihoodDialogStoresTheIterationControls) {
  Dataset *saved = dataset;
  Dataset *d = create_new_dataset(2, 10, 0);
  // Only replaced for the length of this test; the end puts the former dataset back before freeing
  // this one.
  dataset = d;
  for (Leave how : {Leave::Cancel, Leave::Ok}) {
    // Each pass begins from the library's defaults, so neither depends on what the other stored
    // and the order of the two does not matter.
    libset_restore_defaults();
    // The limit is given a value of its own, so seeing 400 in the dialog proves that it was read
    // from the library's settings.
    ASSERT_EQ(libset_set_int(LIBSET_BFGS_MAXITER, 400), 0);
    // Unlike the small dialogs this one returns while its window is still open, and the window is
    // then found through the global open_edit_dialog.
    edit_dialog(CMD_MLE, "mle", "MLE:", "", nullptr, nullptr, EDIT_HOOK_TEXT, nullptr);
    ASSERT_NE(open_edit_dialog, nullptr);
    // The record is reached through data attached to the window, so it is not used again once the
    // window has been destroyed at the end of the pass.
    auto *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
    GtkWidget *button = named(ed->dialog, "Iteration controls", GTK_TYPE_BUTTON);
    ASSERT_NE(button, nullptr);
    bool timed_out = false;
    double shown_m = 0, shown_e = 0, shown_it = 0;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          GtkWidget *it = named(dlg, "Maximum iterations:", GTK_TYPE_SPIN_BUTTON);
          shown_it = spin_value(it);
          shown_m = spin_value(named(dlg, "Convergence tolerance:", GTK_TYPE_SPIN_BUTTON));
          shown_e = spin_value(named(dlg, "E-", GTK_TYPE_SPIN_BUTTON));
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(it), 2500);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(named(dlg, "E-", GTK_TYPE_SPIN_BUTTON)), 9);
          set_active(toggle_labelled(dlg, "Use L-BFGS-B, memory size:"), true);
          gtk_spin_button_set_value(
              GTK_SPIN_BUTTON(named(dlg, "memory size", GTK_TYPE_SPIN_BUTTON)), 12);
          leave_dialog(dlg, how);
        },
        &timed_out, ed->dialog);
    // The click opens the iteration dialog and returns only when that has been left, so the checks
    // below see what was finally stored.
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_FALSE(timed_out);
    // the library's defaults: BFGS tolerance 1e-7, L-BFGS-B memory 8
    EXPECT_EQ(shown_it, 400);
    EXPECT_EQ(shown_m, 1);
    EXPECT_EQ(shown_e, 7);
    bool ok = how == Leave::Ok;
    EXPECT_EQ(libset_get_int(LIBSET_BFGS_MAXITER), ok ? 2500 : 400);
    EXPECT_EQ(libset_get_double(LIBSET_BFGS_TOLER), ok ? 1e-9 : 1e-7);
    EXPECT_EQ(libset_get_int(LIBSET_LBFGS_MEM), ok ? 12 : 8);
    // The option bit is kept by the edit dialog and not in the library's settings, so it has to be
    // read before that window is destroyed.
    EXPECT_EQ((edit_dialog_get_opt(ed) & 0x800u) != 0, ok) << "the L-BFGS-B option";
    gtk_widget_destroy(ed->dialog);
    // Lets GTK finish with the closed window before the next pass opens another one.
    pump_events();
  }
  libset_restore_defaults();
  dataset = saved;
  destroy_dataset(d);
}

// ---- Model table options -----------------------------------------------------------------------

struct TableOptions {
  // The braces in the table follow this order. Heading is the number of the chosen radio: 0 for
  // "(1), (2), (3), ...", 2 for "A, B, C, ..." and 3 for the model names.
  int heading, bracketed, pvalues, asterisks, figures;
  char format;
  // The defaulted comparison goes through the members one by one, so a field added here is
  // compared without further work.
  bool operator==(const TableOptions &) const = default;
};

TEST_F(EstDialogs, ModelTableOptionsBindResetAndFollowTheFormat) {
  struct {
    const char *what;
    TableOptions start;
    // In the "choices" row the start equals the values that Reset gives, and each of the six
    // settings is then changed, so none can pass by having been left alone.
    Leave how;
    int ret;
    TableOptions want;
  } cases[] = {
      // the radios, checks and the spin write as they change
      {"choices", {0, 0, 0, 1, 4, 'g'}, Leave::Ok, 0, {2, 1, 1, 0, 1, 'f'}},
      // significant figures while the spin shows 1: the spin moves to its new minimum 2
      {"to g", {0, 0, 0, 1, 1, 'f'}, Leave::Ok, 0, {0, 0, 0, 1, 2, 'g'}},
      // Reset then Cancel: the reset values stay and the dialog says cancelled
      {"reset", {3, 1, 1, 0, 2, 'f'}, Leave::Cancel, -1, {0, 0, 0, 1, 4, 'g'}},
      {"closed", {1, 1, 0, 0, 3, 'f'}, Leave::Close, -1, {1, 1, 0, 0, 3, 'f'}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TableOptions v = c.start;
    int second = 99;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo");
          EXPECT_EQ(find_button(dlg, "gtk-help"), nullptr);
          GtkWidget *spin = named(dlg, "Show", GTK_TYPE_SPIN_BUTTON);
          GtkWidget *combo = nullptr;
          // The list is not looked up by name: the last combo box found is used. Adding another
          // one to the dialog could make this pick the wrong widget.
          for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_COMBO_BOX)) {
            combo = w;
          }
          ASSERT_TRUE(spin && combo);
          std::string what = c.what;
          if (what == "choices") {
            EXPECT_TRUE(is_active(toggle_labelled(dlg, "(1), (2), (3), ...")));
            gtk_button_clicked(GTK_BUTTON(toggle_labelled(dlg, "A, B, C, ...")));
            gtk_button_clicked(
                GTK_BUTTON(toggle_labelled(dlg, "Show t-statistics in parentheses")));
            set_active(toggle_labelled(dlg, "Show p-values"), true);
            set_active(toggle_labelled(dlg, "Show significance asterisks"), false);
            // The format has to change before the spin. Under 'g' the minimum is 2 and a value of
            // 1 would be raised to it; under 'f' the spin accepts 1.
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 1);
          } else if (what == "to g") {
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
            double lo = 0, hi = 0;
            // The range itself is read, since the value 2 alone would not show that the limits had
            // changed along with the format.
            gtk_spin_button_get_range(GTK_SPIN_BUTTON(spin), &lo, &hi);
            EXPECT_EQ(lo, 2);
            EXPECT_EQ(hi, 6);
          } else if (what == "reset") {
            EXPECT_TRUE(is_active(toggle_labelled(dlg, "Use model names")));
            click(dlg, "Reset");
          }
          // The refused call is given the very variables of the open dialog, so the comparison at
          // the end also proves that it left them alone.
          second = model_table_dialog(&v.heading, &v.bracketed, &v.pvalues, &v.asterisks,
                                      &v.figures, &v.format, nullptr);
          leave_dialog(dlg, c.how);
        },
        &timed_out);
    EXPECT_EQ(model_table_dialog(&v.heading, &v.bracketed, &v.pvalues, &v.asterisks, &v.figures,
                                 &v.format, nullptr),
              c.ret);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(v, c.want) << v.heading << v.bracketed << v.pvalues << v.asterisks << v.figures
                         << v.format;
  }
}

// ---- TeX tabular format ------------------------------------------------------------------------

std::vector<std::string> tex_columns() {
  std::vector<std::string> out;
  // One entry for each of the four columns, in the order coefficient, standard error, t-ratio,
  // p-value; a column that is switched off gives an empty string.
  for (int i = 0; i < 4; i++) {
    out.push_back(tex_column_format(i));
  }
  return out;
}

// Custom formats reach the core library on OK, come back as the dialog's start state, and
// "Standard format" returns to the standard layout; Cancel and the close button change
// nothing.
TEST_F(EstDialogs, TexFormatRecordsTheCustomColumns) {
  // The library keeps the format between tests, so the standard layout is set first; the check
  // that "Standard format" is active depends on it.
  set_tex_param_format(nullptr);
  using Cols = std::vector<std::string>;
  bool timed_out = false;
  bool rows_followed = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: TeX tabular format");
        EXPECT_TRUE(is_active(toggle_labelled(dlg, "Standard format")));
        GtkWidget *coef = named(dlg, "Coefficient", GTK_TYPE_SPIN_BUTTON);
        GtkWidget *se = named(dlg, "Standard error", GTK_TYPE_CHECK_BUTTON);
        GtkWidget *se_spin = named(dlg, "Standard error", GTK_TYPE_SPIN_BUTTON);
        ASSERT_TRUE(coef && se && se_spin);
        // Read before the switch to "Custom format": while the standard layout is chosen the rows
        // must be greyed.
        bool off_before = !gtk_widget_get_sensitive(coef) && !gtk_widget_get_sensitive(se);
        set_active(toggle_labelled(dlg, "Custom format"), true);
        EXPECT_TRUE(is_active(se)) << "with no column formatted, every box starts ticked";
        set_active(se, false);
        // Unticking a column greys its digits but not the tick box itself, or the column could not
        // be switched on again.
        rows_followed = off_before && gtk_widget_get_sensitive(coef) &&
                        gtk_widget_get_sensitive(se) && !gtk_widget_get_sensitive(se_spin);
        GtkWidget *t = named(dlg, "t-ratio", GTK_TYPE_SPIN_BUTTON);
        GtkWidget *p = named(dlg, "p-value", GTK_TYPE_SPIN_BUTTON);
        // The coefficient is not touched and keeps 4 decimals. With 2 significant figures for the
        // t-ratio and 3 decimals for the p-value the result is "%.4f", "", "%.2g" and "%.3f".
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(t), 2);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(p), 3);
        // the third row's "significant figures" radio is the t-ratio's
        auto sig = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
        std::vector<GtkWidget *> sig_radios;
        for (GtkWidget *r : sig) {
          // The dialog has other radio buttons too, so only those with this label are collected.
          // One per column is expected, and the index into them is then the column number.
          if (std::string(gtk_button_get_label(GTK_BUTTON(r))) == "significant figures") {
            sig_radios.push_back(r);
          }
        }
        ASSERT_EQ(sig_radios.size(), 4u);
        set_active(sig_radios[2], true);
        click(dlg, "gtk-ok");
      },
      &timed_out);
  tex_format_dialog(nullptr, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(rows_followed);
  EXPECT_TRUE(tex_using_custom_tabular());
  EXPECT_EQ(tex_columns(), (Cols{"%.4f", "", "%.2g", "%.3f"}));

  // OK has to come last. It returns the library to the standard layout, and a pass after it would
  // no longer find the custom columns that each pass expects at its start.
  for (Leave how : {Leave::Cancel, Leave::Close, Leave::Ok}) {
    bool restored = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          GtkWidget *se = named(dlg, "Standard error", GTK_TYPE_CHECK_BUTTON);
          GtkWidget *t = named(dlg, "t-ratio", GTK_TYPE_SPIN_BUTTON);
          // The custom state is rebuilt from the library's format alone, since each pass opens a
          // new dialog: the standard error is off and the t-ratio shows its 2 digits.
          restored = is_active(toggle_labelled(dlg, "Custom format")) && !is_active(se) &&
                     spin_value(t) == 2 && gtk_widget_get_sensitive(t);
          set_active(toggle_labelled(dlg, "Standard format"), true);
          EXPECT_FALSE(gtk_widget_get_sensitive(t));
          leave_dialog(dlg, how);
        },
        &timed_out);
    tex_format_dialog(nullptr, nullptr);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(restored);
    // All three passes choose "Standard format" in the widgets, but only the one that ends in OK
    // may reach the library.
    EXPECT_EQ(tex_using_custom_tabular() != 0, how != Leave::Ok);
  }
  EXPECT_EQ(tex_columns(), (Cols{"", "", "", ""}));
}

// ---- Script output policy ----------------------------------------------------------------------

TEST_F(EstDialogs, OutputPolicyQuestion) {
  struct {
    int current;
    int in_window;
    // The pick counts the radios from 0 and is returned as it stands; turning it into a policy,
    // which counts from 1, is not done by this dialog.
    int pick; // -1: none, left by the window's close
    int ret;
  } cases[] = {{0, 0, 2, 2}, {0, 0, -1, -1}, {2, 1, 0, 0}, {3, 1, -1, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.current * 10 + c.in_window);
    bool timed_out = false;
    int preselected = -1;
    std::string labels;
    // Both start as true, so the two checks for false below fail if the callback never ran.
    bool deletable = true, cancel = true;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          auto radios = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
          ASSERT_EQ(radios.size(), 3u);
          for (int i = 0; i < 3; i++) {
            if (is_active(radios[i])) {
              preselected = i;
            }
            labels += std::string(gtk_button_get_label(GTK_BUTTON(radios[i]))) + "\n";
          }
          // The wording is spread over the radio buttons and the plain labels, so both are joined
          // into one text and searched together.
          labels += dialog_labels(dlg);
          deletable = gtk_window_get_deletable(GTK_WINDOW(dlg));
          cancel = find_button(dlg, "gtk-cancel") != nullptr;
          if (c.pick >= 0) {
            set_active(radios[c.pick], true);
            click(dlg, "gtk-ok");
          } else {
            // There is neither a Cancel button nor a close button on the frame, yet a close
            // request can still arrive from the window manager. It has to count as no answer and
            // give -1.
            close_by_frame(dlg);
          }
        },
        &timed_out);
    EXPECT_EQ(real_output_policy_dlg(c.current, c.in_window, nullptr), c.ret);
    EXPECT_FALSE(timed_out);
    // Policy 3 preselects radio 2. Policy 0, meaning none has been set, has no radio of its own
    // and preselects the first.
    EXPECT_EQ(preselected, c.current > 0 ? c.current - 1 : 0);
    EXPECT_FALSE(deletable);
    EXPECT_FALSE(cancel);
    bool here = labels.find("Replaces output in this window") != std::string::npos;
    bool note = labels.find("\"Stickiness\" button") != std::string::npos;
    EXPECT_EQ(here, c.in_window != 0) << labels;
    EXPECT_EQ(note, c.in_window == 0) << labels;
    // Neither heading is contained in the other, because the colon comes right after "output" in
    // one and after "should" in the other, so a match identifies the variant.
    EXPECT_NE(labels.find(c.in_window ? "New script output:" : "New script output should:"),
              std::string::npos);
  }
}

TEST_F(EstDialogs, OutputPolicyStoredFromTheAnswer) {
  // An answer is stored as pick plus one, so 2 becomes 3. When the question is refused, policy 2
  // stays 2, and an unset 0 becomes 1.
  struct {
    int current;
    bool refused;
    int pick;
    int want;
  } cases[] = {{0, false, 2, 3}, {0, true, 0, 1}, {2, true, 0, 2}, {3, false, 1, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.current);
    set_script_output_policy(c.current, nullptr);
    bool timed_out = false;
    GtkWidget *blocker = nullptr;
    // No callback is registered for the refused rows, because no dialog is expected to open there.
    if (c.refused) {
      // another blocking dialog is open: nothing is asked
      blocker = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_widget_show(blocker);
      // A plain window is enough: what makes the question be refused is this global being set, not
      // the kind of window it points to.
      current_dialog = blocker;
    } else {
      on_next_dialog(
          [&](GtkWidget *dlg) {
            set_active(widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)[c.pick], true);
            click(dlg, "gtk-ok");
          },
          &timed_out);
    }
    EXPECT_EQ(output_policy_dialog(nullptr, nullptr, 0), c.want);
    // The policy returned and the policy stored must agree, after a refusal as well as after an
    // answer.
    EXPECT_EQ(get_script_output_policy(), c.want);
    EXPECT_FALSE(timed_out);
    if (blocker != nullptr) {
      // Cleared before the window is destroyed, so that the global does not keep pointing at a
      // dead widget and block the dialogs of later tests.
      current_dialog = nullptr;
      gtk_widget_destroy(blocker);
    }
  }
}

} // namespace

namespace {

// Each dialog on screen for a person to look at: the shot is taken from inside its loop.
TEST_F(EstDialogs, Screenshots) {
  // The callback is registered first and the dialog opened after it, since opening blocks until
  // the callback has cancelled it.
  auto shoot = [](const char *name, const std::function<void()> &open) {
    bool timed_out = false;
    std::string path;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          // Ten rounds of handling events and then sleeping 20 milliseconds give the window about
          // 0.2 seconds to be mapped and drawn; a shot taken at once could show an empty window.
          for (int i = 0; i < 10; i++) {
            pump_events();
            g_usleep(20000);
          }
          path = take_screenshot(name);
          click(dlg, "gtk-cancel");
        },
        &timed_out);
    open();
    EXPECT_FALSE(timed_out) << name;
    // An empty path means that no picture was written, or that the callback never got as far as
    // taking one.
    EXPECT_FALSE(path.empty()) << name;
  };
  // These values bring out the less usual state: L-BFGS-B is ticked with its memory spin usable,
  // and the tolerance is shown rounded, as 1.82 and 12.
  int optimizer = 2, maxit = 1000, mem = 8;
  double tol = 1.81899e-12;
  shoot("estdlg-iteration-controls",
        [&] { iter_control_dialog(&optimizer, &maxit, &tol, &mem, nullptr); });
  // Set beforehand so that the picture shows the custom rows, with one column switched off and one
  // in significant figures; cleared again afterwards because the format is global.
  set_tex_param_format("%.4f||%.2g|%.3f");
  shoot("estdlg-tex-format", [] { tex_format_dialog(nullptr, nullptr); });
  set_tex_param_format(nullptr);
  int h = 0, b = 0, p = 1, a = 1, f = 4;
  char fmt = 'g';
  shoot("estdlg-model-table", [&] { model_table_dialog(&h, &b, &p, &a, &f, &fmt, nullptr); });
}

} // namespace
