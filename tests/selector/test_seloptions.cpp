// The option widgets of the model dialog in real windows: for each estimator code the
// switches, radios and option combos it shows, their initial states from the remembered
// choices, their sensitivity, and the option word after each change; the robust row; the
// export formats by dataset; and lines the dialog writes run by vemzocli.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/model.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "selector/seloptions.h"
#include "selector/varlists.h"
#include "tests/core/dialog_driver.h"
#include "tests/selector/varlists_fixture.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

namespace {

// The preference for robust standard errors by default, as the preferences dialog sets it.
void set_hc_by_default(bool on) {
  find_and_set_rc_var("HC_by_default", on ? "true" : "false");
}

// Short names for the dataset structures, so that a table row reads as structure, then frequency.
constexpr int CS = DS_CROSS_SECTION, TS = DS_TIME_SERIES, PANEL = DS_STACKED_TIME_SERIES;

// The names are what matter to the widget tests, which never compare the values. Each series has
// eight values and OptsData asks for 24 observations by default.
const std::vector<SeriesSpec> kSeries = {{"y", {1, 3, 2, 5, 4, 6, 2, 7}},
                                         {"x1", {2, 1, 4, 3, 6, 5, 3, 2}},
                                         {"x2", {1, 1, 2, 3, 5, 8, 3, 1}},
                                         {"d", {0, 1, 1, 0, 1, 0, 0, 1}}};

// The remembered choices the dialogs start from in these tests, unless a case changes them.
void baseline_remembered(void) {
  // Clearing comes first so that the assignments after it have the last word on any of these
  // globals it may touch.
  clear_selector();
  verbose = 0;
  arma_const = 1;
  arma_hessian = 1;
  arima_xdiff = 1;
  arma_x12 = 0;
  arima_d = 0;
  arima_D = 0;
  garch_const = 1;
  varconst = 1;
  vartrend = 0;
  // With seasonals wanted, the D letter starts set wherever the frequency allows the box: a
  // quarterly CMD_VAR opens with the word D, while annual data shows the box off and insensitive.
  want_seasonals = 1;
  dpd_coll = dpd_asy = dpd_dpd = dpd_2step = 0;
  lp_pvals = 0;
  // Entry 2 of the "NR.CT" combo of CMD_COINT2 and CMD_VECM is the '.', so with this value the
  // combo adds no letter to the initial word.
  jcase = 2;
  model_opt = 0;
  // The preference lives outside the selector's own globals, and two of the remembered cases
  // switch it on, so it has to be put back here too.
  set_hc_by_default(false);
}

// Callback handed to selection_dialog by OptsData::open. The tests that open dialogs that way read
// widgets and the option word without running the dialog's action, so it has no work to do.
int open_dummy(Selector *) {
  return 1;
}

// A dataset of the given structure and frequency made the one in use; any dialog left open
// is closed at the end.
struct OptsData {
  // The order matters: the dataset gets its frequency and becomes the global one before any dialog
  // can be opened, since open() passes no dataset. The remembered choices are reset here, so a
  // test that wants others must set them after constructing this object and before calling open().
  OptsData(int structure, int pd = 1, int nobs = 24) {
    EXPECT_TRUE(test_gtk_init());
    dset = series_dataset(kSeries, structure, nobs);
    dset->frequency = pd;
    saved = dataset;
    dataset = dset;
    baseline_remembered();
  }
  // Runs after an early return from a failed assertion as well, so the next case starts clean. The
  // dialog goes first, while its dataset still exists; then the choices are reset, the previous
  // dataset is put back, and the test's own is freed when the global no longer points to it.
  ~OptsData() {
    // Tests that destroy the dialog themselves depend on open_selector being null by this point;
    // otherwise the same window would be destroyed twice.
    if (open_selector != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
      pump_events();
    }
    baseline_remembered();
    dataset = saved;
    destroy_dataset(dset);
  }
  Selector *open(int ci, void *data = nullptr) {
    Selector *sr = selection_dialog(ci, "vemzo: options test", data, open_dummy);
    // This function returns a value, and the fatal ASSERT macros need a void function, so a null
    // dialog is just recorded here. Callers repeat the check with ASSERT_NE before using the
    // pointer.
    EXPECT_NE(sr, nullptr) << ci;
    pump_events();
    return sr;
  }
  Dataset *dset = nullptr;
  Dataset *saved = nullptr;
};

// Climbs the parents of w and stops at top, which is itself not examined. A widget nested several
// boxes deep inside a table or grid therefore still counts as inside it.
bool inside_table(GtkWidget *w, GtkWidget *top) {
  for (GtkWidget *p = gtk_widget_get_parent(w); p != nullptr && p != top;
       p = gtk_widget_get_parent(p)) {
    if (GTK_IS_TABLE(p) || GTK_IS_GRID(p)) {
      return true;
    }
  }
  return false;
}

// The option widgets of the dialog: toggles and option combos below the lists (not in the
// lists' table nor the ARMA block).
std::vector<GtkWidget *> option_widgets(Selector *sr, bool combos) {
  std::vector<GtkWidget *> all, out;
  collect_widgets(sr->vbox, &all);
  for (GtkWidget *w : all) {
    if (inside_table(w, sr->vbox)) {
      continue;
    }
    // Check buttons and radio buttons both derive from GtkToggleButton, so one test gathers them
    // into a single list in the order collect_widgets gives. The case tables rely on that order. A
    // combo must carry "optmap" data to count: the covariance combo of the VAR dialog is not
    // expected among the option combos, and the robust row test covers it.
    if (!combos && GTK_IS_TOGGLE_BUTTON(w)) {
      out.push_back(w);
    } else if (combos && GTK_IS_COMBO_BOX(w) && g_object_get_data(G_OBJECT(w), "optmap")) {
      out.push_back(w);
    }
  }
  return out;
}

// Characters outside A to Z are skipped, so an empty string gives 0 and a '.' adds nothing.
OptionFlags letters(const char *s) {
  OptionFlags o = 0;
  for (; *s != '\0'; s++) {
    if (*s >= 'A' && *s <= 'Z') {
      o |= vemzo_opt(*s);
    }
  }
  return o;
}

// Letters come out in alphabetical order whatever order they were set in, so expected strings must
// be written that way: E and U give "EU", X and U give "UX". Bits that belong to no letter do not
// show up in the result.
std::string letters_of(OptionFlags o) {
  std::string s;
  for (char c = 'A'; c <= 'Z'; c++) {
    if (o & vemzo_opt(c)) {
      s += c;
    }
  }
  return s;
}

int bit_of(GtkWidget *w) {
  // A missing "opt" entry reads as null and so as 0, the same value letter_bit gives for '.'. A
  // toggle without a letter therefore passes whether it stores 0 or nothing.
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "opt"));
}

// One toggle as the dialog should show it: kind p plain, r reversed, o radio, x a companion
// check handled by its own rule (not toggled here).
struct Toggle {
  const char *label;
  char letter; // '.' for none
  // For kind r the letter is in the word while the box is off. "Include a constant" with 'N' and
  // 'r' starts active, so N is absent until the box is unchecked.
  char kind;
  bool active;
  bool sensitive;
};

// One option combo: the letter of each entry ('.' none) and the entry active at first.
struct Combo {
  // The position in the string is the entry number. In ".XE" entry 0 sets nothing, entry 1 sets X
  // and entry 2 sets E, so the string must have one character for each entry of the combo.
  const char *entries;
  int active;
};

// One dialog to open and everything it should show. The toggles and combos must be listed in the
// order option_widgets finds them, because check_code pairs them by index.
struct CodeCase {
  int ci;
  int structure;
  int pd;
  std::vector<Toggle> toggles;
  std::vector<Combo> combos;
  const char *extra; // letters set beside the widgets (by the code itself)
};

OptionFlags letter_bit(char c) {
  return c == '.' ? 0 : vemzo_opt(c);
}

// Checks the widgets against c, the initial word, and the word after each change.
void check_code(Selector *sr, const CodeCase &c) {
  // The fatal assertions below end this function and not the test that called it, so the caller
  // still goes on to destroy the dialog. The traces add the code and the label to each failure
  // message.
  SCOPED_TRACE("code " + std::to_string(c.ci));
  std::vector<GtkWidget *> tg = option_widgets(sr, false);
  // Equal sizes are required before the loops index both lists together. A missing or an
  // additional toggle stops the check here instead of shifting every later comparison.
  ASSERT_EQ(tg.size(), c.toggles.size());
  OptionFlags want = letters(c.extra);
  for (size_t i = 0; i < tg.size(); i++) {
    const Toggle &t = c.toggles[i];
    SCOPED_TRACE(t.label);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(tg[i])), t.label);
    // A companion check follows a rule that depends on another widget, so its stored letter is not
    // compared; HildrethLuFineTuningCountsOnlyWithHildrethLu covers its effect on the word.
    if (t.kind != 'x') {
      EXPECT_EQ(static_cast<OptionFlags>(bit_of(tg[i])), letter_bit(t.letter));
    }
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(tg[i])), t.active);
    EXPECT_EQ(gtk_widget_get_sensitive(tg[i]), t.sensitive);
    // Builds the word the starting states imply. For CMD_COINT the seasonal box is plain and
    // active, which adds D, the other switches are off, and combo entry 1 of "N.TR" is '.', so the
    // expected word is D. For CMD_SUMMARY the reversed box is off, which adds S.
    if ((t.kind == 'p' || t.kind == 'o') && t.active) {
      want |= letter_bit(t.letter);
    } else if (t.kind == 'r' && !t.active) {
      want |= letter_bit(t.letter);
    }
  }
  std::vector<GtkWidget *> cb = option_widgets(sr, true);
  ASSERT_EQ(cb.size(), c.combos.size());
  for (size_t i = 0; i < cb.size(); i++) {
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(cb[i])), c.combos[i].active);
    // The active entry indexes the letter string directly, so the table's active value must lie
    // within that string.
    want |= letter_bit(c.combos[i].entries[c.combos[i].active]);
  }
  // Letters supplied by the code itself, such as H for CMD_PANEL_WLS, are checked here through
  // selector_get_opts. The steps after this compare sr->opts with its own earlier value, so they
  // need not know about those letters. Comparing strings makes a failure readable as letters.
  EXPECT_EQ(letters_of(selector_get_opts(sr)), letters_of(want)) << "initial word";

  // each plain or reversed switch moves exactly its own letter, and back
  for (size_t i = 0; i < tg.size(); i++) {
    const Toggle &t = c.toggles[i];
    // Radios are left for the next loop, because switching one off directly does not choose
    // another. Companion checks have their own test, and insensitive switches are skipped since a
    // user could not change them.
    if ((t.kind != 'p' && t.kind != 'r') || !t.sensitive) {
      continue;
    }
    SCOPED_TRACE(t.label);
    // The whole word is kept, not just one bit, so a switch that disturbs some other letter is
    // caught as well.
    const OptionFlags before = sr->opts;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tg[i]), !t.active);
    // Whether the letter should be present after the flip. A plain box that was off is now on, so
    // its letter appears; a reversed box that was on is now off, so its letter appears too.
    // Unchecking "Include a constant" must add N.
    const bool on = t.kind == 'p' ? !t.active : t.active;
    OptionFlags expect = on ? (before | letter_bit(t.letter)) : (before & ~letter_bit(t.letter));
    EXPECT_EQ(letters_of(sr->opts), letters_of(expect));
    // Putting the state back checks the other direction and lets the next switch start from the
    // initial word again.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tg[i]), t.active);
    EXPECT_EQ(letters_of(sr->opts), letters_of(before));
  }
  // choosing a radio sets its letter and clears those of the others in the group
  std::vector<size_t> radios;
  for (size_t i = 0; i < tg.size(); i++) {
    if (c.toggles[i].kind == 'o') {
      radios.push_back(i);
    }
  }
  // All radios of a dialog are treated as one group. After each choice every lettered radio is
  // checked: its letter must be set exactly when it is the one chosen. When the chosen radio has
  // '.', no lettered one matches, so all their letters must be clear, as with "Fixed effects" and
  // U.
  for (size_t k : radios) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tg[k]), TRUE);
    for (size_t j : radios) {
      if (c.toggles[j].letter != '.') {
        EXPECT_EQ((sr->opts & letter_bit(c.toggles[j].letter)) != 0, j == k)
            << c.toggles[k].label << " chosen, " << c.toggles[j].label;
      }
    }
  }
  // an options combo: each entry sets its own letter and clears the others'
  for (size_t i = 0; i < cb.size(); i++) {
    // The radio loop leaves the last radio chosen. For CMD_PANEL that is "Random effects", which
    // makes the method combo sensitive, so that combo is exercised here although it was
    // insensitive when the dialog opened.
    if (!gtk_widget_get_sensitive(cb[i])) {
      continue;
    }
    const char *e = c.combos[i].entries;
    for (int k = 0; e[k] != '\0'; k++) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(cb[i]), k);
      for (int j = 0; e[j] != '\0'; j++) {
        if (e[j] != '.') {
          EXPECT_EQ((sr->opts & letter_bit(e[j])) != 0, j == k) << "entry " << k;
        }
      }
    }
  }
}

// Expected off at the start because baseline_remembered turns the robust preference off and
// model_opt holds no R.
const Toggle kRobust = {"Robust standard errors", 'R', 'p', false, true};
const Toggle kDetails = {"Show details of iterations", 'V', 'p', false, true};

// Every estimator the model dialog offers, on data it is meant for, with the baseline
// remembered choices. The regularised least-squares block is tested with its own controls.
const std::vector<CodeCase> kCodeCases = {
    {CMD_AR, TS, 4, {}, {}, ""},
    {CMD_AR1,
     TS,
     4,
     {{"Cochrane-Orcutt", '.', 'o', true, true},
      {"Prais-Winsten", 'P', 'o', false, true},
      {"Hildreth-Lu", 'H', 'o', false, true},
      {"Fine-tune using Cochrane-Orcutt", '.', 'x', true, false}},
     {},
     ""},
    {CMD_ARCH, TS, 4, {}, {}, ""},
    {CMD_ARIMA,
     TS,
     4,
     {{"Include a constant", 'N', 'r', true, true},
      kDetails,
      {"Parameter covariance matrix via Hessian", 'G', 'r', true, true},
      {"Difference the independent variables", 'Y', 'r', true, false},
      {"Use X-12-ARIMA", 'X', 'p', false, true}},
     {{".C", 0}},
     ""},
    {CMD_BIPROBIT, CS, 1, {kRobust, kDetails}, {}, ""},
    {CMD_COINT,
     TS,
     4,
     {{"Test down from maximum lag order", 'E', 'p', false, true},
      {"Skip initial DF tests", 'S', 'p', false, true},
      {"Show details of regressions", 'V', 'p', false, true},
      {"Include seasonal dummies", 'D', 'p', true, true}},
     {{"N.TR", 1}},
     ""},
    {CMD_COINT2,
     TS,
     4,
     {{"Show details of regressions", 'V', 'p', false, true},
      {"Include seasonal dummies", 'D', 'p', true, true}},
     {{"NR.CT", 2}},
     ""},
    {CMD_DPANEL,
     PANEL,
     1,
     {{"Include time dummies", 'D', 'p', false, true},
      {"Include levels equations (GMM-SYS)", 'L', 'p', false, true},
      {"Collapse instruments", 'C', 'p', false, true},
      {"Asymptotic standard errors", 'A', 'p', false, true},
      {"DPD-style initial covariance matrix", 'X', 'p', false, true},
      {"One-step estimation", '.', 'o', true, true},
      {"Two-step estimation", 'T', 'o', false, true}},
     {},
     ""},
    {CMD_DURATION, CS, 1, {kRobust}, {{".ELZ", 0}}, ""},
    {CMD_GARCH,
     TS,
     4,
     {kRobust,
      {"Include a constant", 'N', 'r', true, true},
      kDetails,
      {"Standardize the residuals", 'Z', 'p', false, true},
      {"Use Fiorentini et al algorithm", 'F', 'p', false, true}},
     {},
     ""},
    {CMD_HECKIT,
     CS,
     1,
     {kRobust,
      kDetails,
      {"Maximum likelihood estimation", '.', 'o', true, true},
      {"2-step estimation", 'T', 'o', false, true}},
     {},
     ""},
    {CMD_HSK, CS, 1, {{"Variance equation includes squares", 'N', 'r', true, true}}, {}, ""},
    {CMD_INTREG, CS, 1, {kRobust}, {}, ""},
    {CMD_LAD, CS, 1, {}, {}, ""},
    {CMD_LOGISTIC,
     CS,
     1,
     {kRobust,
      {"Automatic maximum", '.', 'o', true, true},
      {"Specified maximum", 'M', 'o', false, true}},
     {},
     ""},
    {CMD_LOGIT,
     CS,
     1,
     {kRobust,
      kDetails,
      {"Show slopes at mean", '.', 'o', true, true},
      {"Show p-values", 'P', 'o', false, true}},
     {},
     ""},
    {CMD_MIDASREG,
     TS,
     4,
     {kRobust, {"Prefer NLS via Levenberg-Marquardt", 'L', 'p', false, true}},
     {},
     ""},
    {CMD_MPOLS, CS, 1, {}, {}, ""},
    {CMD_OLS, CS, 1, {kRobust}, {}, ""},
    {CMD_OLS, PANEL, 1, {kRobust, {"Include time dummies", 'D', 'p', false, true}}, {}, ""},
    {CMD_PANEL,
     PANEL,
     1,
     {kRobust,
      {"Include time dummies", 'D', 'p', false, true},
      {"Fixed effects", '.', 'o', true, true},
      {"Random effects", 'U', 'o', false, true}},
     {{".XE", 0}},
     ""},
    {CMD_PROBIT,
     CS,
     1,
     {kRobust,
      kDetails,
      {"Show slopes at mean", '.', 'o', true, true},
      {"Show p-values", 'P', 'o', false, true}},
     {},
     ""},
    {CMD_QUANTREG,
     CS,
     1,
     {{"Robust standard errors/intervals", 'R', 'p', false, true},
      {"Compute standard errors", '.', 'o', true, true},
      {"Compute confidence intervals", 'I', 'o', false, true}},
     {},
     ""},
    {CMD_TOBIT, CS, 1, {kRobust, kDetails}, {}, ""},
    {CMD_TSLS, CS, 1, {kRobust}, {}, ""},
    {CMD_VAR,
     TS,
     4,
     {kRobust,
      {"Include a constant", 'N', 'r', true, true},
      {"Include a trend", 'T', 'p', false, true},
      {"Include seasonal dummies", 'D', 'p', true, true}},
     {},
     ""},
    {CMD_VECM,
     TS,
     4,
     {{"Show details of regressions", 'V', 'p', false, true},
      {"Include seasonal dummies", 'D', 'p', true, true}},
     {{"NR.CT", 2}},
     ""},
    {CMD_WLS, CS, 1, {kRobust}, {}, ""},
    {CMD_ALAGSEL,
     TS,
     4,
     {{"Include a constant", 'N', 'r', true, true},
      {"Difference the independent variables", 'Y', 'r', true, false}},
     {{".C", 0}},
     ""},
    {CMD_VLAGSEL,
     TS,
     4,
     {{"Include a constant", 'N', 'r', true, true},
      {"Include a trend", 'T', 'p', false, true},
      {"Include seasonal dummies", 'D', 'p', true, true}},
     {},
     ""},
    {CMD_PANEL_WLS,
     PANEL,
     1,
     {{"Iterated weighted least squares", 'I', 'p', false, true}},
     {},
     "H"},
    {CMD_FE_LOGISTIC,
     PANEL,
     1,
     {kRobust,
      {"Automatic maximum", '.', 'o', true, true},
      {"Specified maximum", 'M', 'o', false, true}},
     {},
     "F"},
    {CMD_PANEL_B, PANEL, 1, {}, {}, "B"},
    {CMD_OLOGIT, CS, 1, {kRobust, kDetails}, {}, ""},
    {CMD_MLOGIT, CS, 1, {kRobust, kDetails}, {}, ""},
    {CMD_OPROBIT, CS, 1, {kRobust, kDetails}, {}, ""},
    {CMD_REPROBIT, PANEL, 1, {kDetails}, {}, "G"},
    {CMD_IV_LIML, CS, 1, {}, {}, ""},
    {CMD_IV_GMM, CS, 1, {}, {{".TI", 0}}, ""},
    {CMD_COUNTMOD, CS, 1, {kRobust}, {{".NM", 0}}, ""},
    {CMD_LOESS, CS, 1, {}, {}, ""},
    {CMD_NADARWAT, CS, 1, {}, {}, ""},
};

} // namespace

TEST(SelectorOptions, EachEstimatorShowsItsOptionsBoundToTheirLetters) {
  for (const CodeCase &c : kCodeCases) {
    // A new dataset and a fresh set of remembered choices for each row, so a change made in one
    // dialog cannot affect the next.
    OptsData data(c.structure, c.pd);
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    check_code(sr, c);
    // The dialog is closed and its events are handled while the row's dataset is still in use; the
    // destructor of data then frees that dataset.
    gtk_widget_destroy(sr->dlg);
    pump_events();
  }
}

namespace {

// Matches the whole label, so the robust box of CMD_QUANTREG needs its longer text. Returns null
// when no option toggle has the label; the robust row test uses that to show that a dialog has no
// such row.
GtkWidget *toggle_labelled(Selector *sr, const std::string &label) {
  for (GtkWidget *w : option_widgets(sr, false)) {
    const char *l = gtk_button_get_label(GTK_BUTTON(w));
    if (l != nullptr && label == l) {
      return w;
    }
  }
  return nullptr;
}

bool active(GtkWidget *w) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

void set_active(GtkWidget *w, bool on) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
}

GtkWidget *first_option_combo(Selector *sr) {
  std::vector<GtkWidget *> cb = option_widgets(sr, true);
  return cb.empty() ? nullptr : cb[0];
}

// Asks selector_get_opts and not sr->opts, so a letter whose controlling widget rules it out
// counts as absent.
bool has(const Selector *sr, char c) {
  return (selector_get_opts(sr) & vemzo_opt(c)) != 0;
}

// What a dialog opened after setup shows for one widget: its state and sensitivity, and
// whether the word then holds the letter.
struct RememberedCase {
  const char *what;
  int ci;
  int structure;
  int pd;
  // Changes the baseline before the dialog opens; null means the baseline alone is tested, with
  // the structure or frequency making the difference. The lambdas capture nothing, which lets them
  // convert to this plain function pointer.
  void (*setup)();
  const char *label; // a toggle's label, or nullptr for the first option combo
  int active;        // toggle state, or the combo's active entry
  bool sensitive;
  char letter; // checked in the word
  // Independent of the widget's state, since reversed switches set their letter when off: "ARIMA
  // no constant" expects an unchecked box and N present. The letter may also belong to another
  // widget, as when the Hessian box is checked for C.
  bool letter_set;
};

const std::vector<RememberedCase> kRememberedCases = {
    {"ARIMA details", CMD_ARIMA, TS, 4, [] { verbose = 1; }, "Show details of iterations", 1, true,
     'V', true},
    {"ARIMA no constant", CMD_ARIMA, TS, 4, [] { arma_const = 0; }, "Include a constant", 0, true,
     'N', true},
    {"ARIMA differenced", CMD_ARIMA, TS, 4, [] { arima_d = 1; },
     "Difference the independent variables", 1, true, 'Y', false},
    {"ARIMA seasonal difference", CMD_ARIMA, TS, 4, [] { arima_D = 1; },
     "Difference the independent variables", 1, true, 'Y', false},
    {"ARIMA levels of x", CMD_ARIMA, TS, 4,
     [] {
       // The differencing switch is insensitive without differencing, as the baseline table shows,
       // so arima_d has to be 1 for the remembered choice to appear in a usable box. With the box
       // unchecked, Y is in the word.
       arima_d = 1;
       arima_xdiff = 0;
     },
     "Difference the independent variables", 0, true, 'Y', true},
    {"ARIMA via X-12 (differencing)", CMD_ARIMA, TS, 4,
     [] {
       // Differencing alone would make the switch sensitive, as in the "ARIMA differenced" row.
       // Setting both values shows that X-12 keeps it insensitive all the same.
       arima_d = 1;
       arma_x12 = 1;
     },
     "Difference the independent variables", 1, false, 'X', true},
    {"ARIMA via X-12 (Hessian)", CMD_ARIMA, TS, 4, [] { arma_x12 = 1; },
     "Parameter covariance matrix via Hessian", 1, false, 'G', false},
    {"ARIMA conditional ML (Hessian)", CMD_ARIMA, TS, 4, [] { model_opt = vemzo_opt('C'); },
     "Parameter covariance matrix via Hessian", 1, false, 'C', true},
    {"ARIMA conditional ML (combo)", CMD_ARIMA, TS, 4, [] { model_opt = vemzo_opt('C'); }, nullptr,
     1, true, 'C', true},
    {"ARIMA OPG covariance", CMD_ARIMA, TS, 4, [] { arma_hessian = 0; },
     "Parameter covariance matrix via Hessian", 0, true, 'G', true},
    {"GARCH no constant", CMD_GARCH, TS, 4, [] { garch_const = 0; }, "Include a constant", 0, true,
     'N', true},
    {"GARCH standardized", CMD_GARCH, TS, 4, [] { model_opt = vemzo_opt('Z'); },
     "Standardize the residuals", 1, true, 'Z', true},
    {"GARCH Fiorentini", CMD_GARCH, TS, 4, [] { model_opt = vemzo_opt('F'); },
     "Use Fiorentini et al algorithm", 1, true, 'F', true},
    {"VAR trend", CMD_VAR, TS, 4, [] { vartrend = 1; }, "Include a trend", 1, true, 'T', true},
    {"VAR no constant", CMD_VAR, TS, 4, [] { varconst = 0; }, "Include a constant", 0, true, 'N',
     true},
    {"VAR no seasonals", CMD_VAR, TS, 4, [] { want_seasonals = 0; }, "Include seasonal dummies", 0,
     true, 'D', false},
    {"seasonals, monthly", CMD_VAR, TS, 12, nullptr, "Include seasonal dummies", 1, true, 'D',
     true},
    {"seasonals, daily", CMD_VECM, TS, 5, nullptr, "Include seasonal dummies", 1, true, 'D', true},
    {"seasonals, special quarterly", CMD_COINT2, DS_SPECIAL_TIME_SERIES, 4, nullptr,
     "Include seasonal dummies", 1, true, 'D', true},
    {"seasonals, annual", CMD_VAR, TS, 1, nullptr, "Include seasonal dummies", 0, false, 'D',
     false},
    {"seasonals, special daily", CMD_COINT, DS_SPECIAL_TIME_SERIES, 7, nullptr,
     "Include seasonal dummies", 0, false, 'D', false},
    {"seasonals, undated", CMD_VLAGSEL, CS, 4, nullptr, "Include seasonal dummies", 0, false, 'D',
     false},
    {"dynamic panel two-step", CMD_DPANEL, PANEL, 1, [] { dpd_2step = 1; }, "Two-step estimation",
     1, true, 'T', true},
    {"dynamic panel two-step (model)", CMD_DPANEL, PANEL, 1, [] { model_opt = vemzo_opt('T'); },
     "Two-step estimation", 1, true, 'T', true},
    {"dynamic panel collapse", CMD_DPANEL, PANEL, 1, [] { dpd_coll = 1; }, "Collapse instruments",
     1, true, 'C', true},
    {"dynamic panel asymptotic (model)", CMD_DPANEL, PANEL, 1, [] { model_opt = vemzo_opt('A'); },
     "Asymptotic standard errors", 1, true, 'A', true},
    {"dynamic panel DPD style", CMD_DPANEL, PANEL, 1, [] { dpd_dpd = 1; },
     "DPD-style initial covariance matrix", 1, true, 'X', true},
    {"dynamic panel GMM-SYS", CMD_DPANEL, PANEL, 1, [] { model_opt = vemzo_opt('L'); },
     "Include levels equations (GMM-SYS)", 1, true, 'L', true},
    {"Heckit two-step", CMD_HECKIT, CS, 1, [] { model_opt = vemzo_opt('T'); }, "2-step estimation",
     1, true, 'T', true},
    {"logit p-values", CMD_LOGIT, CS, 1, [] { lp_pvals = 1; }, "Show p-values", 1, true, 'P', true},
    {"probit p-values", CMD_PROBIT, CS, 1, [] { lp_pvals = 1; }, "Show p-values", 1, true, 'P',
     true},
    {"panel random effects", CMD_PANEL, PANEL, 1, [] { model_opt = vemzo_opt('U'); },
     "Random effects", 1, true, 'U', true},
    {"panel time dummies", CMD_PANEL, PANEL, 1, [] { model_opt = vemzo_opt('D'); },
     "Include time dummies", 1, true, 'D', true},
    {"pooled OLS time dummies", CMD_OLS, PANEL, 1, [] { model_opt = vemzo_opt('D'); },
     "Include time dummies", 1, true, 'D', true},
    {"MIDAS Levenberg", CMD_MIDASREG, TS, 4, [] { model_opt = vemzo_opt('L'); },
     "Prefer NLS via Levenberg-Marquardt", 1, true, 'L', true},
    {"OLS robust (model)", CMD_OLS, CS, 1, [] { model_opt = vemzo_opt('R'); },
     "Robust standard errors", 1, true, 'R', true},
    {"OLS robust by default", CMD_OLS, CS, 1, [] { set_hc_by_default(true); },
     "Robust standard errors", 1, true, 'R', true},
    {"logit not robust by default", CMD_LOGIT, CS, 1, [] { set_hc_by_default(true); },
     "Robust standard errors", 0, true, 'R', false},
    {"Prais-Winsten (model)", CMD_AR1, TS, 4, [] { model_opt = vemzo_opt('P'); }, "Prais-Winsten",
     1, true, 'P', true},
    {"Hildreth-Lu (model)", CMD_AR1, TS, 4, [] { model_opt = vemzo_opt('H'); }, "Hildreth-Lu", 1,
     true, 'H', true},
    {"Hildreth-Lu fine-tuned (model)", CMD_AR1, TS, 4, [] { model_opt = vemzo_opt('H'); },
     "Fine-tune using Cochrane-Orcutt", 1, true, 'N', false},
    {"Hildreth-Lu not fine-tuned (model)", CMD_AR1, TS, 4,
     [] { model_opt = vemzo_opt('H') | vemzo_opt('N'); }, "Fine-tune using Cochrane-Orcutt", 0,
     true, 'N', true},
    {"Johansen case of the last dialog", CMD_COINT2, TS, 4, [] { jcase = 3; }, nullptr, 3, true,
     'C', true},
    {"VECM without constant", CMD_VECM, TS, 4, [] { jcase = 0; }, nullptr, 0, true, 'N', true},
    {"GMM iterated (model)", CMD_IV_GMM, CS, 1, [] { model_opt = vemzo_opt('I') | vemzo_opt('T'); },
     nullptr, 2, true, 'I', true},
    {"GMM two-step (model)", CMD_IV_GMM, CS, 1, [] { model_opt = vemzo_opt('T'); }, nullptr, 1,
     true, 'T', true},
    {"NegBin 1 (model)", CMD_COUNTMOD, CS, 1, [] { model_opt = vemzo_opt('M'); }, nullptr, 2, true,
     'M', true},
    {"NegBin 2 (model)", CMD_COUNTMOD, CS, 1, [] { model_opt = vemzo_opt('N'); }, nullptr, 1, true,
     'N', true},
    {"log-logistic duration (model)", CMD_DURATION, CS, 1, [] { model_opt = vemzo_opt('L'); },
     nullptr, 2, true, 'L', true},
    {"log-normal duration (model)", CMD_DURATION, CS, 1, [] { model_opt = vemzo_opt('Z'); },
     nullptr, 3, true, 'Z', true},
};

} // namespace

TEST(SelectorOptions, InitialStatesFollowTheRememberedChoices) {
  for (const RememberedCase &c : kRememberedCases) {
    SCOPED_TRACE(c.what);
    OptsData data(c.structure, c.pd);
    // Must run after OptsData, whose constructor resets the remembered choices, and before open(),
    // which reads them while building the widgets.
    if (c.setup != nullptr) {
      c.setup();
    }
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    model_opt = 0; // held only while the dialog is built
    if (c.label != nullptr) {
      GtkWidget *w = toggle_labelled(sr, c.label);
      ASSERT_NE(w, nullptr);
      // The table's active field is an int because it also serves as a combo entry; for a toggle
      // anything but 0 means checked.
      EXPECT_EQ(active(w), c.active != 0);
      EXPECT_EQ(gtk_widget_get_sensitive(w), c.sensitive);
    } else {
      GtkWidget *combo = first_option_combo(sr);
      ASSERT_NE(combo, nullptr);
      EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), c.active);
    }
    EXPECT_EQ(has(sr, c.letter), c.letter_set) << c.letter;
    gtk_widget_destroy(sr->dlg);
    pump_events();
  }
}

TEST(SelectorOptions, OtherDialogsSwitchesAndRadios) {
  // These run through the same check_code as the estimators. Two rows start with a letter in the
  // word: the 3D plot has a plain box that is on, giving I, and the summaries have a reversed box
  // that is off, giving S. The correlation box is insensitive, so its initial state is checked and
  // it is not flipped.
  const std::vector<CodeCase> cases = {
      {CMD_CORR, CS, 1, {{"Ensure uniform sample size", 'N', 'p', false, false}}, {}, ""},
      {CMD_SUMMARY, CS, 1, {{"Show all statistics", 'S', 'r', false, true}}, {}, ""},
      {CMD_FSUMMARY, CS, 1, {{"Show all statistics", 'S', 'r', false, true}}, {}, ""},
      {CMD_XTAB,
       CS,
       1,
       {{"Show zeros explicitly", 'Z', 'p', false, true},
        {"Plain numerical values", '.', 'o', true, true},
        {"Show row percentages", 'R', 'o', false, true},
        {"Show column percentages", 'C', 'o', false, true}},
       {},
       ""},
      {CMD_GR_BOX, CS, 1, {{"Show interval for median", 'O', 'p', false, true}}, {}, ""},
      {CMD_THREEDPLOT, CS, 1, {{"Make plot interactive", 'I', 'p', true, true}}, {}, ""},
      {CMD_PCA,
       CS,
       1,
       {{"Use correlation matrix", '.', 'o', true, true},
        {"Use covariance matrix", 'C', 'o', false, true}},
       {},
       ""},
      {CMD_SCATTERS,
       CS,
       1,
       {{"Use points", '.', 'o', true, true}, {"Use lines", 'O', 'o', false, true}},
       {},
       ""},
  };
  for (const CodeCase &c : cases) {
    OptsData data(c.structure, c.pd);
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    check_code(sr, c);
    gtk_widget_destroy(sr->dlg);
    pump_events();
  }
}

TEST(SelectorOptions, HildrethLuFineTuningCountsOnlyWithHildrethLu) {
  OptsData data(TS, 4);
  Selector *sr = data.open(CMD_AR1);
  ASSERT_NE(sr, nullptr);
  GtkWidget *hilu = toggle_labelled(sr, "Hildreth-Lu");
  GtkWidget *pw = toggle_labelled(sr, "Prais-Winsten");
  GtkWidget *fine = toggle_labelled(sr, "Fine-tune using Cochrane-Orcutt");
  ASSERT_TRUE(hilu && pw && fine);
  set_active(hilu, true);
  EXPECT_TRUE(gtk_widget_get_sensitive(fine));
  // The fine-tuning box works in reverse: while it is checked the word is H alone, and unchecking
  // it adds N.
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "H");
  set_active(fine, false);
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "HN");
  set_active(pw, true); // no-corc never travels with Prais-Winsten
  EXPECT_FALSE(gtk_widget_get_sensitive(fine));
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "P");
  set_active(hilu, true); // the unchecked box counts again
  // Choosing another radio leaves the box as the user set it. Its N is just kept out of the word
  // until Hildreth-Lu is chosen again, so code that cleared the box on a radio change would fail
  // here.
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "HN");
}

TEST(SelectorOptions, RandomEffectsMethodCountsOnlyWithRandomEffects) {
  OptsData data(PANEL, 1);
  Selector *sr = data.open(CMD_PANEL);
  ASSERT_NE(sr, nullptr);
  GtkWidget *fe = toggle_labelled(sr, "Fixed effects");
  GtkWidget *re = toggle_labelled(sr, "Random effects");
  GtkWidget *combo = first_option_combo(sr);
  ASSERT_TRUE(fe && re && combo);
  // With fixed effects chosen at first there is no method to pick, so the combo starts
  // insensitive.
  EXPECT_FALSE(gtk_widget_get_sensitive(combo));
  set_active(re, true);
  EXPECT_TRUE(gtk_widget_get_sensitive(combo));
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2); // Nerlove
  // Entry 2 of ".XE" is E, and "Random effects" supplies U; letters_of puts them in alphabetical
  // order.
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "EU");
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1); // Baltagi-Chang
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "UX");
  set_active(fe, true);
  // Both letters go: U because the radio changed, and X because the method has no meaning without
  // random effects. The combo keeps its entry, which is why X returns with U in the last step.
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "");
  set_active(re, true);
  EXPECT_EQ(letters_of(selector_get_opts(sr)), "UX");
}

TEST(SelectorOptions, ExclusiveCombosLeaveOnlyTheLastChoice) {
  // Each row makes two choices in turn and gives the letters that may remain. CMD_VECM goes from
  // entry 3 to entry 1 of "NR.CT": C is set first, then R must replace it, leaving "R" and not
  // "CR".
  struct Case {
    int ci;
    int first, second;
    const char *want;
  } cases[] = {
      {CMD_IV_GMM, 1, 2, "I"},   // iterated after two-step
      {CMD_COUNTMOD, 1, 2, "M"}, // NegBin 1 after NegBin 2
      {CMD_COUNTMOD, 2, 0, ""},  // back to Poisson
      {CMD_DURATION, 3, 1, "E"}, // exponential after log-normal
      {CMD_COINT2, 4, 0, "N"},   // no constant after unrestricted trend
      {CMD_VECM, 3, 1, "R"},     // restricted constant after restricted trend
      {CMD_ARIMA, 1, 0, ""},     // exact after conditional ML
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ci);
    OptsData data(c.ci == CMD_ARIMA || c.ci == CMD_COINT2 || c.ci == CMD_VECM ? TS : CS, 1);
    // Keeps D out of the word, so that want holds the combo's letter alone. It has to follow the
    // OptsData line, whose constructor sets want_seasonals back to 1.
    want_seasonals = 0;
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    GtkWidget *combo = first_option_combo(sr);
    ASSERT_NE(combo, nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.first);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.second);
    EXPECT_EQ(letters_of(selector_get_opts(sr)), c.want);
    gtk_widget_destroy(sr->dlg);
    pump_events();
  }
}

namespace {

// Answers the next message box (closing it) and keeps what it said.
struct BoxWatch {
  // Create this before the action that may open a box: a message box runs its own main loop, so
  // the answer must already be arranged or the calling code would not return. The handler keeps a
  // pointer to this object, so the object must stay in place until the box has been answered or
  // the time is up, which is what wait() is for.
  explicit BoxWatch(int timeout_ms) {
    on_next_dialog(
        [this](GtkWidget *dlg) {
          seen = true;
          char *t = nullptr;
          // Only message dialogs have the "text" property; for any other window the text stays
          // empty while seen still becomes true. The string read from the property is a copy that
          // must be freed, and g_free accepts null.
          if (GTK_IS_MESSAGE_DIALOG(dlg)) {
            g_object_get(dlg, "text", &t, nullptr);
          }
          text = t != nullptr ? t : "";
          g_free(t);
          // a message box ends its own run and destroys itself
          if (GTK_IS_DIALOG(dlg)) {
            gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CLOSE);
          } else {
            gtk_widget_destroy(dlg);
          }
        },
        &timed_out, nullptr, timeout_ms);
  }
  void wait() {
    // Returns as soon as a box was answered or the watch ran out. The limit is larger than the
    // 3000 and 1500 the tests pass to the constructor, so timed_out is normally set before it is
    // reached.
    pump_until([this] { return seen || timed_out; }, 4000);
  }
  bool seen = false;
  bool timed_out = false;
  std::string text;
};

} // namespace

TEST(SelectorOptions, RobustRowAndItsCovarianceControl) {
  // kind of HC control: b a button, c the VAR's combo, - none; n: no robust row at all
  struct Case {
    int ci;
    int structure;
    // The cross-section logit and probit rows expect a button just when cluster_option_ok accepts
    // their code, so the expectation follows the program's own answer.
    char hc;
  } cases[] = {
      {CMD_OLS, CS, 'b'},
      {CMD_OLS, TS, 'b'},
      {CMD_WLS, CS, 'b'},
      {CMD_TSLS, TS, 'b'},
      {CMD_GARCH, TS, 'b'},
      {CMD_PANEL, PANEL, 'b'},
      {CMD_LOGISTIC, CS, 'b'},
      {CMD_FE_LOGISTIC, PANEL, 'b'},
      {CMD_VAR, TS, 'c'},
      {CMD_LOGIT, TS, '-'},
      {CMD_PROBIT, PANEL, '-'},
      {CMD_TOBIT, TS, '-'},
      {CMD_QUANTREG, TS, '-'},
      {CMD_COUNTMOD, TS, '-'},
      {CMD_LOGIT, CS, cluster_option_ok(CMD_LOGIT) ? 'b' : '-'},
      {CMD_PROBIT, CS, cluster_option_ok(CMD_PROBIT) ? 'b' : '-'},
      {CMD_LAD, CS, 'n'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ci) + " on structure " + std::to_string(c.structure));
    OptsData data(c.structure, c.structure == TS ? 4 : 1);
    Selector *sr = data.open(c.ci);
    ASSERT_NE(sr, nullptr);
    GtkWidget *robust = toggle_labelled(
        sr, c.ci == CMD_QUANTREG ? "Robust standard errors/intervals" : "Robust standard errors");
    // Dialogs without a robust row must lack the covariance control as well, so that hccb being
    // null can be relied on.
    if (c.hc == 'n') {
      EXPECT_EQ(robust, nullptr);
      EXPECT_EQ(sr->hccb, nullptr);
    } else {
      ASSERT_NE(robust, nullptr);
      EXPECT_FALSE(active(robust));
      EXPECT_FALSE(has(sr, 'R'));
      if (c.hc == '-') {
        EXPECT_EQ(sr->hccb, nullptr);
      } else {
        ASSERT_NE(sr->hccb, nullptr);
        // Both kinds of control are kept in hccb. The widget type tells them apart: a combo for
        // the VAR dialog and a button elsewhere.
        EXPECT_EQ(GTK_IS_COMBO_BOX(sr->hccb), c.hc == 'c');
        if (c.hc == 'b') {
          EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(sr->hccb)), get_default_hc_string(c.ci));
        } else {
          EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(sr->hccb)), 0);
        }
        // The covariance control has meaning only with robust errors, so it starts insensitive and
        // must follow the box in both directions below.
        EXPECT_FALSE(gtk_widget_get_sensitive(sr->hccb));
      }
      set_active(robust, true);
      EXPECT_TRUE(has(sr, 'R'));
      if (sr->hccb != nullptr) {
        EXPECT_TRUE(gtk_widget_get_sensitive(sr->hccb));
      }
      set_active(robust, false);
      EXPECT_FALSE(has(sr, 'R'));
      if (sr->hccb != nullptr) {
        EXPECT_FALSE(gtk_widget_get_sensitive(sr->hccb));
      }
    }
    gtk_widget_destroy(sr->dlg);
    pump_events();
  }
  // the robust set and its maximum-likelihood part
  for (int ci = 1; ci < 400; ci++) {
    const bool ml = ci == 10 || ci == 31 || ci == 56 || ci == 64 || ci == 75 || ci == 82 ||
                    ci == 107 || ci == 109 || ci == 136 || (ci >= 266 && ci <= 268) || ci == 273;
    const bool regular = ci == 48 || ci == 74 || ci == 93 || ci == 98 || ci == 137 || ci == 138 ||
                         ci == 143 || ci == 250;
    EXPECT_EQ(selector_ml_robust_code(ci), ml) << ci;
    EXPECT_EQ(selector_robust_code(ci), ml || regular) << ci;
  }
}

namespace {

std::vector<std::string> labels_of(const std::vector<int> &formats) {
  std::vector<std::string> out;
  for (int f : formats) {
    out.push_back(export_format_label(f));
  }
  return out;
}

} // namespace

TEST(SelectorOptions, ExportFormatsByDataset) {
  // Order matters in these lists: vectors compare element by element, and the position of a label
  // is also its entry number in the combo.
  const std::vector<std::string> all = {"CSV",
                                        "vemzo datafile (.vmd)",
                                        "vemzo binary datafile (.vmdb)",
                                        "vemzo database (.bin)",
                                        "space separated (R-friendly)",
                                        "Octave",
                                        "Stata",
                                        "JMulTi",
                                        "PcGive"};
  std::vector<std::string> no_db = all;
  // Index 3 is the database format, which is not offered for the daily, weekly, special and
  // five-period panel rows.
  no_db.erase(no_db.begin() + 3);
  const std::vector<std::string> map = {"CSV",
                                        "GeoJSON",
                                        "vemzo datafile (.vmd)",
                                        "vemzo binary datafile (.vmdb)",
                                        "space separated (R-friendly)",
                                        "Octave",
                                        "Stata"};
  struct Case {
    const char *what;
    int structure, pd;
    bool with_map;
    // A reference to one of the three lists above, which stay alive for the whole test, so the
    // rows share them without copying.
    const std::vector<std::string> &want;
    // Checked apart from the list because the starting entry need not be the first: with a map
    // GeoJSON is active although CSV comes before it.
    const char *initial;
    char letter;
  } cases[] = {
      {"cross-section", CS, 1, false, all, "CSV", 'C'},
      {"quarterly", TS, 4, false, all, "CSV", 'C'},
      {"monthly", TS, 12, false, all, "CSV", 'C'},
      {"annual", TS, 1, false, all, "CSV", 'C'},
      {"daily", TS, 5, false, no_db, "CSV", 'C'},
      {"weekly", TS, 52, false, no_db, "CSV", 'C'},
      {"special quarterly", DS_SPECIAL_TIME_SERIES, 4, false, no_db, "CSV", 'C'},
      {"panel of 5 periods", PANEL, 5, false, no_db, "CSV", 'C'},
      {"panel of frequency 1", PANEL, 1, false, all, "CSV", 'C'},
      {"cross-section with a map", CS, 1, true, map, "GeoJSON", 'P'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OptsData data(c.structure, c.pd);
    if (c.with_map) {
      dataset_set_mapfile(data.dset, "/tmp/regions.geojson");
    }
    EXPECT_EQ(labels_of(export_formats_offered(data.dset)), c.want);
    // the combo of the export dialog offers the same, bound to the word
    Selector sr;
    // A bare Selector with just its code and box filled in is enough to build the combo, so no
    // full dialog is opened. The combo writes to sr.opts, so the window is destroyed at the end of
    // the loop body while sr still exists.
    sr.ci = CMD_EXPORT;
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    sr.vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    // Adding the box to the window gives the window ownership, so destroying the window later
    // releases the box and the combo together.
    gtk_container_add(GTK_CONTAINER(win), sr.vbox);
    ASSERT_TRUE(want_combo(CMD_EXPORT));
    build_selector_combo(&sr);
    std::vector<GtkWidget *> all_w;
    collect_widgets(sr.vbox, &all_w);
    GtkWidget *combo = nullptr;
    for (GtkWidget *w : all_w) {
      combo = GTK_IS_COMBO_BOX(w) ? w : combo;
    }
    ASSERT_NE(combo, nullptr);
    GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    // A null iterator makes the call count the top-level rows, which are the entries of the combo.
    EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), static_cast<int>(c.want.size()));
    char *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    EXPECT_STREQ(text, c.initial);
    g_free(text);
    EXPECT_EQ(letters_of(sr.opts), std::string(1, c.letter));
    // every entry is a format of its own
    for (int k = 0; k < static_cast<int>(c.want.size()); k++) {
      // Each entry is followed both ways: from the option word to a format and its label, and from
      // that format back to its option. Comparing the whole word also shows that the previous
      // entry's letter was cleared.
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), k);
      int f = export_format_from_opts(sr.opts);
      EXPECT_EQ(export_format_label(f), c.want[k]);
      EXPECT_EQ(static_cast<OptionFlags>(sr.opts), export_format_opt(f)) << c.want[k];
    }
    gtk_widget_destroy(win);
    pump_events();
  }
}

TEST(SelectorOptions, AnOptionTheCoreCannotWriteIsRefusedByName) {
  // The result holds the letters that have no word in the given command, and an empty string means
  // everything can be written. For CMD_MIDASREG with R and L the answer is R, so L alone would
  // pass.
  EXPECT_EQ(selector_options_unwritten(CMD_OLS, vemzo_opt('R')), "");
  EXPECT_EQ(selector_options_unwritten(CMD_ARIMA, vemzo_opt('N') | vemzo_opt('C')), "");
  // iterated groupwise WLS has no word in the panel command
  EXPECT_EQ(selector_options_unwritten(CMD_PANEL, vemzo_opt('H') | vemzo_opt('I')), "I");
  EXPECT_EQ(selector_options_unwritten(CMD_MIDASREG, vemzo_opt('R') | vemzo_opt('L')), "R");

  OptsData data(PANEL, 1);
  Selector *sr = data.open(CMD_PANEL_WLS);
  ASSERT_NE(sr, nullptr);
  GtkWidget *iter = toggle_labelled(sr, "Iterated weighted least squares");
  ASSERT_NE(iter, nullptr);
  // Before the box is checked the word holds just the H that the dialog adds itself, which the
  // panel command can write, so nothing is refused and no message needs answering.
  EXPECT_EQ(selector_refuse_unwritten(sr, CMD_PANEL, selector_get_opts(sr)), 0);
  set_active(iter, true);
  // Set up before the refusing call, since that call shows the message box and waits for its
  // answer.
  BoxWatch box(3000);
  EXPECT_EQ(selector_refuse_unwritten(sr, CMD_PANEL, selector_get_opts(sr)), 1);
  box.wait();
  EXPECT_TRUE(box.seen);
  // The message has to quote the label the user sees in the dialog, not the option letter.
  EXPECT_NE(box.text.find("\"Iterated weighted least squares\""), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("not available yet"), std::string::npos) << box.text;
}

namespace {

// Selects the row of series name in the left list.
void select_left(Selector *sr, const char *name) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  // Drops any earlier selection, so the callback that follows acts on this one series and not also
  // on the previous one.
  gtk_tree_selection_unselect_all(sel);
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  const int v = series_index(dataset, name);
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    int id = -1, lag = 0;
    gtk_tree_model_get(m, &it, COL_ID, &id, COL_LAG, &lag, -1);
    // The list can hold lags of a series under the same id, so the lag must be 0 to pick the
    // series itself.
    if (id == v && lag == 0) {
      gtk_tree_selection_select_iter(sel, &it);
      return;
    }
  }
  // Records a failure without stopping, so the caller carries on with nothing selected and the
  // trace shows which case it was.
  ADD_FAILURE() << name << " is not in the left list";
}

struct CliCase {
  const char *what;
  int ci;
  bool time_series;
  const char *y;
  std::vector<const char *> xs;
  std::vector<const char *> check;   // toggles to turn on (radios: to choose)
  std::vector<const char *> uncheck; // toggles to turn off
  int combo_entry;                   // entry of the first option combo, -1 leave it
  // Searched for as one piece, so the words must be adjacent and in the order the dialog writes
  // them, as in " --p-values --verbose".
  const char *words;                 // the option words the logged line must hold
  // The default lets a row leave this field out; the ARIMA row fills it, setting arma_q to 0 for a
  // model with an autoregressive term alone.
  void (*setup)() = nullptr;         // remembered choices the dialog opens with
};

const std::vector<CliCase> kCliCases = {
    {"OLS robust",
     CMD_OLS,
     false,
     "y",
     {"x1", "x2"},
     {"Robust standard errors"},
     {},
     -1,
     " --robust"},
    {"logit p-values",
     CMD_LOGIT,
     false,
     "yb",
     {"x1"},
     {"Show p-values", "Show details of iterations"},
     {},
     -1,
     " --p-values --verbose"},
    {"probit robust",
     CMD_PROBIT,
     false,
     "yb",
     {"x2"},
     {"Robust standard errors"},
     {},
     -1,
     " --robust"},
    {"ARIMA(1,0,0) conditional, with details",
     CMD_ARIMA,
     true,
     "y",
     {},
     {"Show details of iterations"},
     {},
     1,
     " --conditional --verbose",
     [] { arma_q = 0; }},
    {"tobit with details",
     CMD_TOBIT,
     false,
     "y",
     {"x1"},
     {"Show details of iterations"},
     {},
     -1,
     " --verbose"},
    {"heteroskedasticity-corrected without squares",
     CMD_HSK,
     false,
     "y",
     {"x1"},
     {},
     {"Variance equation includes squares"},
     -1,
     " --no-squares"},
};

// Specifies case c in the model dialog, presses OK and returns the line logged under model 1
// ("" after a failure, reported).
std::string line_from_dialog(const CliCase &c) {
  // Goes through the same steps as a user: choose the dependent variable, add the regressors, set
  // the options, press OK. Failures are recorded without a fatal assertion because the function
  // returns a string, so each pointer is tested again before use.
  Selector *sr = modelspec_dialog(c.ci);
  EXPECT_NE(sr, nullptr);
  if (sr == nullptr) {
    return "";
  }
  pump_events();
  // Both callbacks act on the current selection of the left list, so each series must be selected
  // right before its callback is called.
  select_left(sr, c.y);
  set_dependent_var_callback(nullptr, sr);
  for (const char *x : c.xs) {
    select_left(sr, x);
    add_to_rvars1_callback(nullptr, sr);
  }
  for (const char *l : c.check) {
    GtkWidget *w = toggle_labelled(sr, l);
    EXPECT_NE(w, nullptr) << l;
    if (w != nullptr) {
      set_active(w, true);
    }
  }
  for (const char *l : c.uncheck) {
    GtkWidget *w = toggle_labelled(sr, l);
    EXPECT_NE(w, nullptr) << l;
    if (w != nullptr) {
      set_active(w, false);
    }
  }
  if (c.combo_entry >= 0) {
    GtkWidget *combo = first_option_combo(sr);
    EXPECT_NE(combo, nullptr);
    if (combo != nullptr) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.combo_entry);
    }
  }
  // No box is expected here. The watch is a guard: an error message would otherwise wait for an
  // answer and hang the test. In a passing case wait() therefore lasts until the watch times out,
  // and a box that does appear fails the test with its text.
  BoxWatch box(1500);
  selector_doit(nullptr, sr);
  box.wait();
  EXPECT_FALSE(box.seen) << box.text;
  const std::string log = log_text();
  const size_t at = log.find("# model 1\n");
  EXPECT_NE(at, std::string::npos) << log;
  if (at == std::string::npos) {
    return "";
  }
  // The marker is 10 characters long, nine visible and the line break, so the text after it starts
  // with the command. The break in the search text also keeps "# model 10" from matching. If no
  // line break follows the command, the rest of the log is taken.
  std::string line = log.substr(at + 10);
  return line.substr(0, line.find('\n'));
}

} // namespace

// The lines the dialog writes with options chosen are lines the command-line program runs.
TEST(SelectorOptions, LinesWithOptionsRunInTheCommandLineProgram) {
  const std::string file = fixture_path("selector/model_main.csv");
  for (const CliCase &c : kCliCases) {
    SCOPED_TRACE(c.what);
    // A fatal failure inside the helper would merely return from the helper, so it is checked here
    // to stop the test before the commands are used without a proper start.
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    int err = 0;
    Dataset *dset = csv_read_dataset(file.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset, nullptr) << err;
    if (c.time_series) {
      // Makes the data in memory quarterly. The script below must say the same with setobs,
      // because the command-line program reads the file afresh and knows nothing of this change.
      dset->structure = DS_TIME_SERIES;
      dset->frequency = 4;
    }
    Dataset *saved = dataset;
    dataset = dset;
    baseline_remembered();
    if (c.setup != nullptr) {
      c.setup();
    }
    // Numbering must start again for each case, since line_from_dialog looks for "# model 1" in
    // the log.
    model_count_reset();

    const std::string line = line_from_dialog(c);
    EXPECT_NE(line.find(c.words), std::string::npos) << line;
    // An empty line means the dialog step has already reported a failure. The run is skipped, but
    // the cleanup below still has to happen.
    if (!line.empty()) {
      std::string script = "open \"" + file + "\"\n";
      if (c.time_series) {
        script += "setobs 4 1990:1 --time-series\n";
      }
      // Printing the number of coefficients after the command shows that a model was really
      // estimated. The script must yield exactly one number after NCOEF; its value is not
      // compared.
      script += line + "\nprintf \"NCOEF %d\\n\", nelem($coeff)\n";
      ProgramRun run;
      std::vector<double> n = run_script_numbers(VEMZO_CLI_PROGRAM, script, "NCOEF", &run);
      EXPECT_EQ(n.size(), 1u) << line << "\n" << run.out << run.err;
      // Looked for in both output streams, so a rejected option is reported as such and not just
      // as a missing number.
      EXPECT_EQ(run.out.find("unknown option"), std::string::npos) << run.out;
      EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << run.err;
    }

    // The dialog can still be open after a failed case, and it has to go before its dataset does.
    if (open_selector != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    // Model windows are closed while the commands and the dataset behind them still exist. After
    // that the previous dataset is put back, and the one read from the file is freed last.
    close_windows_of_role(ROLE_MODEL);
    end_gui_commands();
    dataset = saved;
    destroy_dataset(dset);
  }
}

// Pictures of dialogs with their option rows, for a person to look at.
TEST(SelectorOptions, Screenshots) {
  const struct {
    int ci, structure, pd;
    const char *name;
  } shots[] = {{CMD_GARCH, TS, 4, "options_garch"},
               {CMD_PANEL, PANEL, 1, "options_panel"},
               {CMD_AR1, TS, 4, "options_ar1"}};
  for (const auto &s : shots) {
    OptsData data(s.structure, s.pd);
    Selector *sr = data.open(s.ci);
    ASSERT_NE(sr, nullptr);
    pump_events();
    // Checks merely that a picture was written, through the non-empty result; its content is not
    // compared with anything.
    EXPECT_FALSE(take_screenshot(s.name).empty());
    gtk_widget_destroy(sr->dlg);
    pump_events();
  }
}
