// The model window's tests under Xvfb: each runs on an OLS model of a small
// quarterly dataset; the text appended to the model window, the line under
// "# model 1" in the command log, the result window's title and role, and the
// statistic against what vemzocli prints for the same command on the same data.
#include "commands/cmdstack.h"
#include "commands/diagnostics.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/vemzo.h"
#include "selector/selector.h"
#include "models/session.h"
#include "tests/commands/model_window_test.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/window_lookup.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/plot.h"
#include "vemzo/sample.h"

namespace {

// Plots sent to the graph hook (the plot window's place), counted.
int plots_shown = 0;
void count_plot() {
  plots_shown++;
}

std::string data_file() {
  return fixture_path("commands/diagnostics_ts.csv");
}

// What vemzocli gives after estimating model and running test: the text
// the test printed, $test and, when the test has one, $pvalue.
struct CliResult {
  std::string text;
  double stat = NAN, pvalue = NAN;
};

CliResult cli_test(const std::string &model, const std::string &test) {
  std::string script = "open \"" + data_file() + "\"\n" + model + " --quiet\n" + test +
                       "\nprintf \"STAT %.17g\\n\", $test\nprintf \"PVAL %.17g\\n\", $pvalue\n";
  ProgramRun run;
  EXPECT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, script, run));
  CliResult r;
  const std::string echo = "? " + test + "\n";
  size_t at = run.out.find(echo);
  if (at != std::string::npos) {
    at += echo.size();
    r.text = run.out.substr(at, run.out.find("\n? ", at) - at);
  }
  std::istringstream in(run.out);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind("STAT ", 0) == 0) {
      r.stat = g_ascii_strtod(l.c_str() + 5, nullptr);
    } else if (l.rfind("PVAL ", 0) == 0) {
      r.pvalue = g_ascii_strtod(l.c_str() + 5, nullptr);
    }
  }
  EXPECT_TRUE(std::isfinite(r.stat)) << script << run.out << run.err;
  return r;
}

// Text with the minus sign U+2212 (which a window may print) as '-' and
// without trailing blank lines, for comparing windows with printed output.
std::string plain_text(std::string s) {
  for (size_t p; (p = s.find("\u2212")) != std::string::npos;) {
    s.replace(p, 3, "-");
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

template <typename T> T *first_of(GtkWidget *top, GType type) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
      return reinterpret_cast<T *>(w);
    }
  }
  return nullptr;
}

// What the dialog a handler opens is answered with.
struct Answer {
  enum Kind { NONE, SPIN, RADIO, OK } kind = NONE;
  int value = 0; // the spin's value or the radio's index
};

// Answers the next dialog as asked; what it saw goes to seen.
struct SeenDialog {
  bool seen = false;
  std::string title;
  double spin_lo = 0, spin_hi = 0, spin_value = 0;
};

void answer_dialog(const Answer &ans, SeenDialog *seen, bool *timed_out) {
  on_next_dialog(
      [ans, seen](GtkWidget *dlg) {
        seen->seen = true;
        seen->title = gtk_window_get_title(GTK_WINDOW(dlg));
        if (ans.kind == Answer::SPIN) {
          auto *spin = first_of<GtkSpinButton>(dlg, GTK_TYPE_SPIN_BUTTON);
          if (spin != nullptr) {
            gtk_spin_button_get_range(spin, &seen->spin_lo, &seen->spin_hi);
            seen->spin_value = gtk_spin_button_get_value(spin);
            gtk_spin_button_set_value(spin, ans.value);
          }
        } else if (ans.kind == Answer::RADIO) {
          std::vector<GtkWidget *> all;
          collect_widgets(dlg, &all);
          int i = 0;
          for (GtkWidget *w : all) {
            if (GTK_IS_RADIO_BUTTON(w) && i++ == ans.value) {
              gtk_button_clicked(GTK_BUTTON(w));
            }
          }
        }
        GtkWidget *ok = find_button(dlg, "gtk-ok");
        if (ok != nullptr) {
          gtk_button_clicked(GTK_BUTTON(ok));
        } else {
          gtk_widget_destroy(dlg);
        }
      },
      timed_out);
}

class Diagnostics : public ModelWindowTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelWindowTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(load(data_file()));
    plots_shown = 0;
    set_graph_callback(count_plot);
  }
  void TearDown() override {
    set_graph_callback(nullptr);
    close_all_windows();
    session_init(); // the log was written: a new run's session again
    ModelWindowTest::TearDown();
  }
};

struct TestCase {
  const char *what;
  ActionHandler handler;
  const char *action;
  Answer answer;
  const char *line;  // recorded under the model, and run by vemzocli
  const char *title; // of the result window
  int role;
  bool plot = false; // a plot goes to the plot window
};

class StoredTests : public Diagnostics, public ::testing::WithParamInterface<TestCase> {};

TEST_P(StoredTests, AppendRecordAndAgreeWithTheCommandLine) {
  const TestCase &c = GetParam();
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  auto *pmod = static_cast<Model *>(vwin->data);
  const std::string before = window_text(vwin);
  const int ntests = pmod->n_tests;

  SeenDialog seen;
  bool timed_out = false;
  if (c.answer.kind != Answer::NONE) {
    answer_dialog(c.answer, &seen, &timed_out);
  }
  // a message box would mean the test failed: keep what it said
  DialogAnswerer boxes(false, false);
  activate_action(c.handler, c.action, vwin);
  if (c.answer.kind != Answer::NONE) {
    pump_until([&] { return seen.seen || timed_out; });
    EXPECT_TRUE(seen.seen) << c.what << ": no dialog";
  }
  for (const std::string &t : boxes.texts) {
    ADD_FAILURE() << c.what << ": a box said " << t;
  }

  // the test is kept with the model and appended to its window
  ASSERT_EQ(pmod->n_tests, ntests + 1) << c.what;
  const ModelTest &mt = pmod->tests[pmod->n_tests - 1];
  const std::string after = window_text(vwin);
  ASSERT_GT(after.size(), before.size()) << c.what;
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << c.what;
  EXPECT_NE(after.find(mt.name, before.size()), std::string::npos) << c.what << "\n" << after;
  EXPECT_EQ(vwin->n_model_tests, pmod->n_tests);

  // recorded under the model's number
  const std::string log = log_text();
  const std::string want = std::string("# model 1\nols y 0 x1 x2\n") + c.line + "\n";
  EXPECT_NE(log.find(want), std::string::npos) << log;

  // shown in its own window
  ViewerWindow *child = window_titled(c.title);
  ASSERT_NE(child, nullptr) << c.what << " " << c.title;
  EXPECT_EQ(child->role, c.role);
  EXPECT_EQ(plots_shown, c.plot ? 1 : 0) << c.what;

  // the same statistic as the command line's, to rounding, and (but for the
  // normality test, whose window shows the frequency table) the same text
  CliResult cli = cli_test("ols y 0 x1 x2", c.line);
  EXPECT_NEAR(mt.value, cli.stat, 1e-9 * (1 + std::fabs(cli.stat))) << c.what;
  if (std::isfinite(cli.pvalue)) {
    EXPECT_NEAR(mt.pvalue, cli.pvalue, 1e-9) << c.what;
  }
  if (std::string(c.action) != "modtest:n") {
    EXPECT_EQ(plain_text(window_text(child)), plain_text(cli.text)) << c.what;
  }
}

const TestCase kStored[] = {
    {"white",
     do_modtest,
     "White",
     {},
     "modtest --white",
     "vemzo: LM test (heteroskedasticity)",
     ROLE_MODTEST},
    {"white_nocross",
     do_modtest,
     "WhiteSquares",
     {},
     "modtest --white-nocross",
     "vemzo: LM test (heteroskedasticity)",
     ROLE_MODTEST},
    {"breusch_pagan",
     do_modtest,
     "BreuschPagan",
     {},
     "modtest --breusch-pagan",
     "vemzo: LM test (heteroskedasticity)",
     ROLE_MODTEST},
    {"koenker",
     do_modtest,
     "Koenker",
     {},
     "modtest --breusch-pagan --robust",
     "vemzo: LM test (heteroskedasticity)",
     ROLE_MODTEST},
    {"squares",
     do_modtest,
     "modtest:s",
     {},
     "modtest --squares",
     "vemzo: LM test (non-linearity)",
     ROLE_MODTEST},
    {"logs",
     do_modtest,
     "modtest:l",
     {},
     "modtest --logs",
     "vemzo: LM test (non-linearity)",
     ROLE_MODTEST},
    {"arch",
     do_arch,
     "modtest:h",
     {Answer::SPIN, 2},
     "modtest 2 --arch",
     "vemzo: ARCH test",
     ROLE_MODTEST},
    {"autocorr",
     do_autocorr,
     "modtest:a",
     {Answer::SPIN, 3},
     "modtest --autocorr 3",
     "vemzo: autocorrelation",
     ROLE_MODTEST},
    {"normality",
     do_resid_freq,
     "modtest:n",
     {},
     "modtest --normality",
     "vemzo: residual dist.",
     ROLE_MODTEST,
     true},
    {"reset", do_reset, "reset", {Answer::RADIO, 0}, "reset", "vemzo: RESET test", ROLE_RESET},
    {"reset_squares",
     do_reset,
     "reset",
     {Answer::RADIO, 1},
     "reset --squares-only",
     "vemzo: RESET test",
     ROLE_RESET},
    {"reset_cubes",
     do_reset,
     "reset",
     {Answer::RADIO, 2},
     "reset --cubes-only",
     "vemzo: RESET test",
     ROLE_RESET},
    {"chow",
     do_chow_cusum,
     "chow",
     {Answer::OK, 0},
     "chow 1995:4",
     "vemzo: Chow test output",
     ROLE_CHOW},
    {"qlrtest",
     do_chow_cusum,
     "qlrtest",
     {},
     "qlrtest",
     "vemzo: QLR test output",
     ROLE_QLRTEST,
     true},
    {"cusum", do_chow_cusum, "cusum", {}, "cusum", "vemzo: CUSUM test output", ROLE_CUSUM, true},
    {"cusumsq",
     do_chow_cusum,
     "cusum:r",
     {},
     "cusum --squares",
     "vemzo: CUSUMSQ test output",
     ROLE_CUSUMSQ,
     true},
};

INSTANTIATE_TEST_SUITE_P(TestsMenu, StoredTests, ::testing::ValuesIn(kStored),
                         [](const auto &info) { return std::string(info.param.what); });

// A perfect fit stops every residual test before any dialog opens: the first
// thing to appear is the information box.
TEST_F(Diagnostics, ExactFitStopsTheTestsBeforeAnyDialog) {
  ViewerWindow *vwin = estimate("ols z 0 x1", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  auto *pmod = static_cast<Model *>(vwin->data);
  ASSERT_EQ(pmod->r_squared, 1.0) << "the fixture's z is an exact line in x1";
  const std::string log_before = log_text();
  const struct {
    ActionHandler h;
    const char *action;
  } cases[] = {{do_modtest, "White"},      {do_modtest, "modtest:s"},    {do_arch, "modtest:h"},
               {do_autocorr, "modtest:a"}, {do_resid_freq, "modtest:n"}, {do_resid_freq, "bds"},
               {do_reset, "reset"},        {do_chow_cusum, "chow"},      {do_chow_cusum, "qlrtest"},
               {do_chow_cusum, "cusum"},   {do_leverage, "Leverage"}};
  for (const auto &c : cases) {
    SeenBox box;
    bool timed_out = false;
    answer_next_box(box, &timed_out);
    activate_action(c.h, c.action, vwin);
    pump_until([&] { return box.seen || timed_out; });
    EXPECT_TRUE(box.seen) << c.action;
    EXPECT_EQ(box.text, "The model exhibits an exact linear fit") << c.action << ": " << box.title;
    EXPECT_EQ(box.type, GTK_MESSAGE_INFO) << c.action;
  }
  EXPECT_EQ(pmod->n_tests, 0);
  EXPECT_EQ(log_text(), log_before);
}

// Chow, QLR and CUSUM are for OLS only: a weighted model is refused by name,
// also when its fit is perfect.
TEST_F(Diagnostics, StructuralTestsRefuseOtherEstimators) {
  for (const char *line : {"wls w y 0 x1 x2", "wls w z 0 x1"}) {
    ViewerWindow *vwin = estimate(line, CMD_WLS);
    ASSERT_NE(vwin, nullptr);
    for (const char *action : {"chow", "qlrtest", "cusum", "cusum:r"}) {
      SeenBox box;
      bool timed_out = false;
      answer_next_box(box, &timed_out);
      activate_action(do_chow_cusum, action, vwin);
      pump_until([&] { return box.seen || timed_out; });
      EXPECT_EQ(box.text, "This test only implemented for OLS models") << line << " " << action;
      EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    }
    EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 0);
    close_all_windows();
  }
}

// "All variants" prints the three RESET tests in one narrow window and keeps
// none of them with the model.
TEST_F(Diagnostics, ResetAllVariantsInOneWindowNotAppended) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  const std::string before = window_text(vwin);
  SeenDialog seen;
  bool timed_out = false;
  answer_dialog({Answer::RADIO, 3}, &seen, &timed_out);
  activate_action(do_reset, "reset", vwin);
  pump_until([&] { return seen.seen || timed_out; });
  EXPECT_EQ(seen.title, "vemzo: RESET test");
  ViewerWindow *child = window_titled("vemzo: RESET test");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->role, ROLE_RESET);
  const std::string text = window_text(child);
  for (const char *variant : {"RESET test for specification (squares only)",
                              "RESET test for specification (cubes only)"}) {
    EXPECT_NE(text.find(variant), std::string::npos) << text;
  }
  size_t n = 0;
  for (size_t p = text.find("RESET test for specification"); p != std::string::npos;
       p = text.find("RESET test for specification", p + 1)) {
    n++;
  }
  EXPECT_EQ(n, 3u) << text;
  EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 0);
  EXPECT_EQ(window_text(vwin), before);
  EXPECT_NE(log_text().find("# model 1\nols y 0 x1 x2\nreset\n"), std::string::npos) << log_text();
  take_screenshot("diagnostics_reset_all_variants");
}

// The residual series the normality test works on does not stay in the
// dataset, nor does the sample change.
TEST_F(Diagnostics, NormalityLeavesTheDatasetAsItWas) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  const int nv = dataset->series_count;
  ASSERT_EQ(set_sample_range(dataset, 0, dataset->obs_count - 1), 0);
  activate_action(do_resid_freq, "modtest:n", vwin);
  EXPECT_EQ(dataset->series_count, nv);
  for (int i = 0; i < dataset->series_count; i++) {
    EXPECT_STRNE(dataset->series_names[i], "residual");
  }
  EXPECT_EQ(dataset->sample_first, 0);
  EXPECT_EQ(dataset->sample_last, dataset->obs_count - 1);
  ViewerWindow *child = window_titled("vemzo: residual dist.");
  ASSERT_NE(child, nullptr);
  // the Doornik-Hansen statistic as diagnostics_ts.R computes it from the paper
  auto *pmod = static_cast<Model *>(vwin->data);
  ASSERT_EQ(pmod->n_tests, 1);
  EXPECT_NEAR(pmod->tests[0].value, 5.45792439, 1e-7);
  EXPECT_NEAR(pmod->tests[0].pvalue, 0.0652870097, 1e-9);
  // the frequency table of the residual comes with the test
  EXPECT_NE(window_text(child).find("residual"), std::string::npos) << window_text(child);
  take_screenshot("diagnostics_normality");
}

// The lag-order spins run from 1 to half the observations (48 here) and
// start at the data's frequency; a cancelled spin runs nothing.
TEST_F(Diagnostics, LagOrderSpinLimitsAndCancel) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  const struct {
    ActionHandler h;
    const char *action;
    const char *title;
  } cases[] = {{do_arch, "modtest:h", "vemzo: ARCH test"},
               {do_autocorr, "modtest:a", "vemzo: autocorrelation"}};
  for (const auto &c : cases) {
    SeenDialog seen;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          seen.seen = true;
          seen.title = gtk_window_get_title(GTK_WINDOW(dlg));
          auto *spin = first_of<GtkSpinButton>(dlg, GTK_TYPE_SPIN_BUTTON);
          ASSERT_NE(spin, nullptr);
          gtk_spin_button_get_range(spin, &seen.spin_lo, &seen.spin_hi);
          seen.spin_value = gtk_spin_button_get_value(spin);
          // beyond the top is held at the top
          gtk_spin_button_set_value(spin, 100);
          EXPECT_EQ(gtk_spin_button_get_value_as_int(spin), 24);
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
        },
        &timed_out);
    activate_action(c.h, c.action, vwin);
    pump_until([&] { return seen.seen || timed_out; });
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.spin_lo, 1);
    EXPECT_EQ(seen.spin_hi, 24);
    EXPECT_EQ(seen.spin_value, 4);
  }
  EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 0);
  EXPECT_EQ(window_titled("vemzo: ARCH test"), nullptr);
}

// On panel data the autocorrelation test asks for no lag order: the first
// thing shown is the box about the panel form.
TEST_F(Diagnostics, PanelAutocorrelationAsksForNoLagOrder) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  const int structure = dataset->structure;
  dataset->structure = DS_STACKED_TIME_SERIES;
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  activate_action(do_autocorr, "modtest:a", vwin);
  pump_until([&] { return box.seen || timed_out; });
  dataset->structure = structure;
  EXPECT_TRUE(box.seen);
  EXPECT_NE(box.text.find("panel data is not available yet"), std::string::npos) << box.text;
  EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 0);
}

// The Durbin-Watson p-value window: the model's statistic and both one-sided
// p-values, against R's lmtest::dwtest (exact) on the same model
// (tests/fixtures/commands/diagnostics_ts.R and its .out).
TEST_F(Diagnostics, DurbinWatsonPvalue) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  auto *pmod = static_cast<Model *>(vwin->data);
  const std::string log_before = log_text();
  activate_action(do_dwpval, "dwpval", vwin);
  ViewerWindow *child = window_titled("vemzo: Durbin-Watson");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->role, ROLE_PRINT);
  const std::string text = window_text(child);
  const double r_dw = 2.18694986716, r_pv = 0.667256346053;
  EXPECT_NEAR(pmod->durbin_watson, r_dw, 1e-9);
  double dw = 0, pos = 0, neg = 0;
  ASSERT_EQ(sscanf(text.c_str(),
                   "Durbin-Watson statistic = %lf\n\nH1: positive autocorrelation\n   p-value = "
                   "%lf\nH1: negative autocorrelation\n   p-value = %lf",
                   &dw, &pos, &neg),
            3)
      << text;
  // printed with six significant digits
  EXPECT_NEAR(dw, r_dw, 5e-6 * r_dw);
  EXPECT_NEAR(pos, r_pv, 5e-6);
  EXPECT_NEAR(neg, 1 - r_pv, 5e-6);
  // nothing is recorded for it
  EXPECT_EQ(log_text(), log_before);
}

// Collinearity and leverage windows, and their lines under the model.
TEST_F(Diagnostics, CollinearityAndLeverage) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  activate_action(do_collin, "Collinearity", vwin);
  ViewerWindow *col = window_titled("vemzo: collinearity");
  ASSERT_NE(col, nullptr);
  EXPECT_EQ(col->role, ROLE_PRINT);
  // both VIFs are R's car::vif of the same model (diagnostics_ts.R.out): 1.00002419996
  const std::string ctext = window_text(col);
  EXPECT_NE(ctext.find("1.000"), std::string::npos) << ctext;
  activate_action(do_leverage, "Leverage", vwin);
  ViewerWindow *lev = window_titled("vemzo: leverage and influence");
  ASSERT_NE(lev, nullptr);
  EXPECT_EQ(lev->role, ROLE_LEVERAGE);
  EXPECT_EQ(plots_shown, 1);
  ASSERT_NE(lev->data, nullptr);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(vwin_toplevel(lev)), "model_ID")), 1);
  EXPECT_NE(log_text().find("# model 1\nols y 0 x1 x2\nvif\nbkw\nleverage\n"), std::string::npos)
      << log_text();
  take_screenshot("diagnostics_leverage");
}

} // namespace

namespace {

GtkAction *window_action(ViewerWindow *vwin, const char *name) {
  for (GList *l = gtk_ui_manager_get_action_groups(vwin->ui); l != nullptr; l = l->next) {
    GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), name);
    if (a != nullptr) {
      return a;
    }
  }
  return nullptr;
}

// The model window's own menu items reach the handlers: White's test and the
// Durbin-Watson p-value through their actions.
TEST_F(Diagnostics, MenuItemsRunTheTests) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  if (vwin->ui == nullptr) {
    GTEST_SKIP() << "this model window has no menus yet";
  }
  for (const char *name : {"White", "dwpval"}) {
    GtkAction *a = window_action(vwin, name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(gtk_action_get_sensitive(a)) << name;
    gtk_action_activate(a);
    pump_events();
  }
  EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 1);
  EXPECT_NE(window_titled("vemzo: LM test (heteroskedasticity)"), nullptr);
  EXPECT_NE(window_titled("vemzo: Durbin-Watson"), nullptr);
  take_screenshot("diagnostics_menu_white");
}

// The Chow dialog offers "Test a subset of regressors" only for models with
// three or more coefficients; cancelling it runs nothing.
TEST_F(Diagnostics, ChowSubsetBoxNeedsThreeCoefficients) {
  for (const auto &c : {std::pair<const char *, bool>{"ols y 0 x1", false},
                        std::pair<const char *, bool>{"ols y 0 x1 x2", true}}) {
    ViewerWindow *vwin = estimate(c.first, CMD_OLS);
    ASSERT_NE(vwin, nullptr);
    bool seen = false, has_box = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          seen = true;
          has_box = widget_named(dlg, "chow-subset") != nullptr;
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
        },
        &timed_out);
    activate_action(do_chow_cusum, "chow", vwin);
    pump_until([&] { return seen || timed_out; });
    EXPECT_TRUE(seen) << c.first;
    EXPECT_EQ(has_box, c.second) << c.first;
    EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 0);
    EXPECT_EQ(window_titled("vemzo: Chow test output"), nullptr);
    close_all_windows();
  }
}

// BDS on the residual from the model window: the dialog runs on a residual
// series that is gone again afterwards, and the log says how it was made.
TEST_F(Diagnostics, BdsOnTheResidualLeavesNoSeries) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  const int nv = dataset->series_count;
  bool seen = false, timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        seen = std::string(gtk_window_get_title(GTK_WINDOW(dlg))) == "vemzo: BDS test";
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      },
      &timed_out);
  activate_action(do_resid_freq, "bds", vwin);
  pump_until([&] { return seen || timed_out; });
  EXPECT_TRUE(seen);
  EXPECT_EQ(dataset->series_count, nv);
  ViewerWindow *out = window_titled("bds");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->role, ROLE_PRINT);
  EXPECT_NE(log_text().find("# series residual = $uhat\nbds 2 residual --corr1=0.7 --boot=1\n"),
            std::string::npos)
      << log_text();
}

// Ticking the subset box hands the break to the one-list selection of the
// regressors, titled for the Chow test; nothing is tested before the choice.
TEST_F(Diagnostics, ChowSubsetOpensTheRegressorSelection) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  bool seen = false, timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        seen = true;
        GtkWidget *box = widget_named(dlg, "chow-subset");
        ASSERT_NE(box, nullptr);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), TRUE);
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      },
      &timed_out);
  activate_action(do_chow_cusum, "chow", vwin);
  pump_until([&] { return seen || timed_out; });
  ASSERT_TRUE(seen);
  auto *parms = static_cast<int *>(g_object_get_data(G_OBJECT(vwin_toplevel(vwin)), "chowparms"));
  ASSERT_NE(parms, nullptr);
  EXPECT_EQ(parms[0], 23); // the middle of 48 observations
  EXPECT_EQ(parms[1], 0);
  ASSERT_NE(open_selector, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_selector->dlg)), "vemzo: chow test");
  EXPECT_EQ(static_cast<Model *>(vwin->data)->n_tests, 0);
  gtk_widget_destroy(open_selector->dlg);
  pump_events();
}

} // namespace
