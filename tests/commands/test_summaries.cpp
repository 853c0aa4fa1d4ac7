// A model window's summaries under Xvfb: coefficient intervals and odds ratios (role 178), the
// covariance matrix (role 179) and the ANOVA table, with their numbers against vemzocli on the
// same data; the residual correlogram and Q-Q plot on a temporary series that does not stay in
// the dataset, and the ARMA count an ARIMA model's correlogram takes off its Q statistics.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/summaries.h"
#include "core/vemzo.h"
#include "tests/commands/model_window_test.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/exec.h"
#include "vemzo/model.h"
#include "vemzo/modelsummary.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "vemzo/statistics.h"
#include "vemzo/tsa.h"

namespace {

std::string cross_section_file() {
  return fixture_path("selector/model_main.csv");
}

// The text of out from the line that starts with first up to the next empty line after it.
std::string block_from(const std::string &out, const std::string &first) {
  size_t a = out.find(first);
  if (a == std::string::npos) {
    return "";
  }
  size_t b = out.find("\n\n", out.find('\n', a) + 1);
  // blocks with a blank line after their heading: keep going to the next blank after that
  size_t heading_end = out.find("\n\n", a);
  if (heading_end != std::string::npos && heading_end < out.find('\n', a) + 2) {
    b = out.find("\n\n", heading_end + 2);
  }
  return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

int plots_drawn = 0;
void count_plot(void) {
  plots_drawn++;
}

class Summaries : public ModelWindowTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelWindowTest::SetUp());
    model_count_reset();
    plots_drawn = 0;
    set_graph_callback(count_plot);
  }
  void TearDown() override {
    close_windows_but_main();
    set_graph_callback(nullptr);
    ModelWindowTest::TearDown();
  }

  // Runs a command line that makes no model (setobs) through the core.
  void run_line(const char *line) {
    ASSERT_EQ(lib_command_strcpy(line), 0);
    ASSERT_EQ(parse_lib_command(), 0) << line;
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    std::string copy = line;
    ExecState s;
    ASSERT_EQ(vemzo_exec_state_init(&s, 0, copy.data(), get_lib_cmd(), nullptr, prn), 0);
    EXPECT_EQ(vemzo_cmd_exec(&s, dataset), 0) << line;
    vemzo_exec_state_destroy(&s);
    vemzo_print_destroy(prn);
  }

  ViewerWindow *estimate(const char *line, const char *word) {
    return ModelWindowTest::estimate(line, vemzo_command_number(word));
  }

  // Estimates line (command word) on the cross-section data and runs the model window's
  // action: the model window to *mwin and the one window of role the action opened to *win.
  void open_summary(const char *line, const char *word, ActionHandler h, const char *action,
                    int role, ViewerWindow **mwin, ViewerWindow **win) {
    ASSERT_NO_FATAL_FAILURE(load(cross_section_file()));
    *mwin = estimate(line, word);
    ASSERT_NE(*mwin, nullptr);
    activate_action(h, action, *mwin);
    auto wins = windows_with_role(role);
    ASSERT_EQ(wins.size(), 1u);
    *win = wins[0];
  }
};

TEST_F(Summaries, CoefficientIntervalsEqualTheCommandLineProgramsAndOpenBesideTheModel) {
  ViewerWindow *mwin = nullptr, *iwin = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_summary("ols y 0 x1 x2", "ols", do_coeff_intervals, "ConfIntervals",
                                       ROLE_COEFF_INTERVALS, &mwin, &iwin));
  EXPECT_EQ(iwin->parent, mwin);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(iwin->window)),
               "vemzo: coefficient confidence intervals");
  take_screenshot("coeff_intervals_window");
  auto *cf = static_cast<CoeffIntervals *>(iwin->data);
  ASSERT_NE(cf, nullptr);
  ASSERT_EQ(cf->ncoeff, 3);
  // qt(0.975, 37) from R: 2.02619246303
  EXPECT_NEAR(cf->critval, 2.02619246303, 1e-10);
  EXPECT_EQ(cf->df, 37);
  std::string out = cli_output(cross_section_file(),
                               "ols y 0 x1 x2 --quiet\nscalar c = critical(\"t\", $df, 0.025)\n"
                               "matrix b = $coeff\nmatrix s = $stderr\nloop i=1..3\n"
                               "  printf \"CI %.17g %.17g %.17g\\n\", b[i], b[i] - c*s[i], "
                               "b[i] + c*s[i]\nendloop\n");
  auto rows = tagged_rows(out, "CI");
  ASSERT_EQ(rows.size(), 3u) << out;
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(cf->coeff[i], rows[i][0], 1e-12 * (1 + std::fabs(rows[i][0]))) << i;
    EXPECT_NEAR(cf->lower[i], rows[i][1], 1e-12 * (1 + std::fabs(rows[i][1]))) << i;
    EXPECT_NEAR(cf->upper[i], rows[i][2], 1e-12 * (1 + std::fabs(rows[i][2]))) << i;
  }
  std::string text = window_text(iwin);
  EXPECT_NE(text.find("t(37, 0.025) = 2.026"), std::string::npos) << text;
  char *row = g_strdup_printf("%8s  %14.6g  %14.6g  %14.6g\n", "x1", cf->coeff[1], cf->lower[1],
                              cf->upper[1]);
  EXPECT_NE(text.find(row), std::string::npos) << text;
  g_free(row);
}

// A binary logit's odds ratios: exp of the slopes and of their z interval ends, the constant
// left out.
TEST_F(Summaries, OddsRatiosOfABinaryLogit) {
  ViewerWindow *mwin = nullptr, *rwin = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_summary("logit yb 0 x1 x2", "logit", do_coeff_intervals,
                                       "OddsRatios", ROLE_COEFF_INTERVALS, &mwin, &rwin));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(rwin->window)), "vemzo: logit odds ratios");
  auto *cf = static_cast<CoeffIntervals *>(rwin->data);
  ASSERT_EQ(cf->ncoeff, 2);
  EXPECT_STREQ(cf->names[0], "x1");
  // qnorm(0.975) from R: 1.95996398454
  EXPECT_NEAR(cf->critval, 1.95996398454, 1e-10);
  std::string out = cli_output(cross_section_file(),
                               "logit yb 0 x1 x2 --quiet\nscalar c = critical(\"z\", 0.025)\n"
                               "matrix b = $coeff\nmatrix s = $stderr\nloop i=2..3\n"
                               "  printf \"OR %.17g %.17g %.17g\\n\", exp(b[i]), "
                               "exp(b[i] - c*s[i]), exp(b[i] + c*s[i])\nendloop\n");
  auto rows = tagged_rows(out, "OR");
  ASSERT_EQ(rows.size(), 2u) << out;
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(cf->coeff[i], rows[i][0], 1e-9 * rows[i][0]) << i;
    EXPECT_NEAR(cf->lower[i], rows[i][1], 1e-9 * rows[i][1]) << i;
    EXPECT_NEAR(cf->upper[i], rows[i][2], 1e-9 * rows[i][2]) << i;
  }
  EXPECT_NE(window_text(rwin).find("odds ratio"), std::string::npos);

  // odds ratios of a model that is no logit are refused with the reason
  ViewerWindow *owin = estimate("ols y 0 x1 x2", "ols");
  SeenBox seen;
  answer_next_box(seen);
  activate_action(do_coeff_intervals, "OddsRatios", owin);
  pump_until([&] { return seen.seen; }, 2000);
  EXPECT_NE(seen.text.find("logit"), std::string::npos) << seen.text;
  EXPECT_EQ(windows_with_role(ROLE_COEFF_INTERVALS).size(), 1u);
}

// The covariance window holds the model's matrix and shows what "ols --vcv" prints.
TEST_F(Summaries, CovarianceMatrixWindowShowsWhatVcvPrints) {
  ViewerWindow *mwin = nullptr, *cwin = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_summary("ols y 0 x1 x2", "ols", do_outcovmx, "Covariance",
                                       ROLE_COVARIANCE, &mwin, &cwin));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(cwin->window)), "vemzo: coefficient covariances");
  auto *m = static_cast<VMatrix *>(cwin->data);
  ASSERT_EQ(m->dim, 3);
  std::string out = cli_output(cross_section_file(),
                               "ols y 0 x1 x2 --vcv\nmatrix V = $vcv\nloop i=1..3\n"
                               "  printf \"V %.17g %.17g %.17g\\n\", V[i,1], V[i,2], V[i,3]\n"
                               "endloop\n");
  auto rows = tagged_rows(out, "V");
  ASSERT_EQ(rows.size(), 3u) << out;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      EXPECT_NEAR(m->vec[j * 3 + i], rows[i][j], 1e-14 + 1e-12 * std::fabs(rows[i][j]));
    }
  }
  std::string want = block_from(out, "Covariance matrix of regression coefficients:");
  ASSERT_FALSE(want.empty()) << out;
  EXPECT_NE(window_text(cwin).find(want), std::string::npos) << window_text(cwin) << "\n---\n"
                                                             << want;
}

// ANOVA of OLS with a constant is what "ols --anova" prints; without a constant it is refused.
TEST_F(Summaries, AnovaOnlyForOlsWithAConstant) {
  ViewerWindow *mwin = nullptr, *awin = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      open_summary("ols y 0 x1 x2", "ols", do_anova, "ANOVA", ROLE_PRINT, &mwin, &awin));
  std::string out = cli_output(cross_section_file(), "ols y 0 x1 x2 --anova\n");
  std::string want = block_from(out, "Analysis of Variance:");
  ASSERT_FALSE(want.empty()) << out;
  EXPECT_NE(window_text(awin).find(want.substr(0, want.find("  R^2"))), std::string::npos)
      << window_text(awin);
  EXPECT_NE(window_text(awin).find("F(2, 37) = 11.7508 / 0.787701 = 14.9178"), std::string::npos);

  ViewerWindow *nwin = estimate("ols y x1 x2", "ols");
  ASSERT_NE(nwin, nullptr);
  SeenBox seen;
  answer_next_box(seen);
  activate_action(do_anova, "ANOVA", nwin);
  pump_until([&] { return seen.seen; }, 2000);
  EXPECT_NE(seen.text.find("constant"), std::string::npos) << seen.text;
  EXPECT_EQ(windows_with_role(ROLE_PRINT).size(), 1u);
}

// The lag rows ("LAG ACF PACF Q [p]") of a correlogram text.
std::vector<std::vector<double>> corrgm_rows(const std::string &text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    std::string clean;
    for (char c : l) {
      clean += (c == '*' || c == '[' || c == ']') ? ' ' : c;
    }
    std::istringstream ls(clean);
    std::vector<double> row;
    double x;
    while (ls >> x) {
      row.push_back(x);
    }
    if (row.size() >= 4 && row[0] == static_cast<int>(row[0]) && row[0] >= 1) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Answers the correlogram's checks dialog: the lag order set in its spin, OK.
void answer_corrgm_dialog(int order, bool *seen) {
  on_next_dialog([order, seen](GtkWidget *dlg) {
    *seen = true;
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_SPIN_BUTTON(w)) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), order);
      }
    }
    GtkWidget *ok = find_button(dlg, "gtk-ok");
    if (ok != nullptr) {
      gtk_button_clicked(GTK_BUTTON(ok));
    } else {
      gtk_widget_destroy(dlg);
    }
  });
}

// Opens the model window's residual correlogram of the lag order through its dialog; the text
// of the one correlogram window goes to text, and the temporary residual series must be gone.
void open_residual_correlogram(ViewerWindow *mwin, int order, std::string *text) {
  const int nv = dataset->series_count;
  bool seen = false;
  answer_corrgm_dialog(order, &seen);
  activate_action(residual_correlogram_callback, "corrgm", mwin);
  ASSERT_TRUE(pump_until([&] { return seen; }, 3000));
  pump_events();
  EXPECT_EQ(dataset->series_count, nv);
  auto wins = windows_with_role(ROLE_CORRGM);
  ASSERT_EQ(wins.size(), 1u);
  *text = window_text(wins[0]);
}

TEST_F(Summaries, ResidualCorrelogramLeavesNoSeriesAndMatchesTheResidualsCorrelogram) {
  load(cross_section_file());
  ViewerWindow *mwin = estimate("ols y 0 x1 x2", "ols");
  ASSERT_NE(mwin, nullptr);
  std::string text;
  ASSERT_NO_FATAL_FAILURE(open_residual_correlogram(mwin, 5, &text));
  EXPECT_NE(text.find("Residual autocorrelation function for uhat"), std::string::npos) << text;
  EXPECT_EQ(plots_drawn, 1);
  std::string out = cli_output(cross_section_file(),
                               "ols y 0 x1 x2 --quiet\nseries uhat = $uhat\ncorrgm uhat 5\n");
  auto want = corrgm_rows(out.substr(out.find("corrgm uhat 5")));
  auto got = corrgm_rows(text);
  ASSERT_EQ(got.size(), 5u) << text;
  ASSERT_EQ(want.size(), 5u) << out;
  for (size_t k = 0; k < 5; k++) {
    EXPECT_EQ(got[k], want[k]) << k;
  }
}

// An ARIMA model's residual correlogram takes its two ARMA parameters off the degrees of
// freedom of the Q statistics, as the core's own residual correlogram of the model does.
TEST_F(Summaries, ArimaResidualCorrelogramCountsItsArmaParameters) {
  load(fixture_path("models/arima/arma.csv"));
  run_line("setobs 4 1960:1 --time-series");
  ViewerWindow *mwin = estimate("arima 1 0 1 ; y", "arima");
  ASSERT_NE(mwin, nullptr);
  std::string text;
  ASSERT_NO_FATAL_FAILURE(open_residual_correlogram(mwin, 6, &text));
  EXPECT_NE(text.find("Q-statistic degrees of freedom less 2 ARMA parameters"), std::string::npos)
      << text;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(model_residual_correlogram(static_cast<Model *>(mwin->data), 6, 0, prn), 0);
  auto want = corrgm_rows(vemzo_print_get_buffer(prn));
  vemzo_print_destroy(prn);
  auto got = corrgm_rows(text);
  ASSERT_EQ(got.size(), 6u) << text;
  EXPECT_EQ(got, want);
  // the first two lags have no p-value: the Q statistic has no degrees of freedom left
  EXPECT_EQ(got[0].size(), 4u);
  EXPECT_EQ(got[2].size(), 5u);
}

TEST_F(Summaries, ResidualQQPlotDrawsAndRemovesItsSeries) {
  load(cross_section_file());
  ViewerWindow *mwin = estimate("ols y 0 x1 x2", "ols");
  ASSERT_NE(mwin, nullptr);
  const int nv = dataset->series_count;
  activate_action(residual_qq_plot, "qqplot", mwin);
  EXPECT_EQ(plots_drawn, 1);
  EXPECT_EQ(dataset->series_count, nv);
}

// The residual periodogram with a Bartlett window chosen in its dialog: the core's own
// periodogram of the model's residuals with that window, and no series left behind.
TEST_F(Summaries, ResidualPeriodogramWithABartlettWindow) {
  load(cross_section_file());
  ViewerWindow *mwin = estimate("ols y 0 x1 x2", "ols");
  ASSERT_NE(mwin, nullptr);
  const int nv = dataset->series_count;
  bool seen = false;
  on_next_dialog([&seen](GtkWidget *dlg) {
    seen = true;
    std::vector<GtkWidget *> stack{dlg};
    while (!stack.empty()) {
      GtkWidget *w = stack.back();
      stack.pop_back();
      if (GTK_IS_RADIO_BUTTON(w) &&
          std::string(gtk_button_get_label(GTK_BUTTON(w))).find("Bartlett") == 0) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
      } else if (GTK_IS_SPIN_BUTTON(w)) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 6);
      }
      if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *k = kids; k != nullptr; k = k->next) {
          stack.push_back(GTK_WIDGET(k->data));
        }
        g_list_free(kids);
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  activate_action(residual_periodogram_callback, "pergm", mwin);
  ASSERT_TRUE(pump_until([&] { return seen; }, 3000));
  pump_events();
  EXPECT_EQ(dataset->series_count, nv);
  auto wins = windows_with_role(ROLE_PERGM);
  ASSERT_EQ(wins.size(), 1u);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(model_residual_periodogram(static_cast<Model *>(mwin->data), 6, vemzo_opt('O'), prn),
            0);
  std::string want = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  std::string text = window_text(wins[0]);
  EXPECT_NE(text.find("Using Bartlett lag window, length 6"), std::string::npos) << text;
  const std::string table = want.substr(want.find("Periodogram for"));
  EXPECT_NE(text.find(table.substr(0, table.find_last_not_of('\n') + 1)), std::string::npos)
      << text << "\n---\n"
      << want;
  EXPECT_EQ(plots_drawn, 1);
}

} // namespace
