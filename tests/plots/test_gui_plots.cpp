// The model window's plots and its actual/fitted table under Xvfb: an OLS
// model estimated through the command layer, its Graphs actions run as the
// menu runs them, and the values the plot files hold (read back by the plot
// window) and the table shows compared with vemzocli's $uhat and $yhat.
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "commands/cmdstack.h"
#include "selector/selector.h"
#include "tests/core/dialog_driver.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include "core/vemzo.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/uservar.h"

namespace {

const char *const kLine = "ols y 0 x1 x2";

std::string data_file() {
  return fixture_path("selector/model_main.csv");
}

// vemzocli's residuals and fitted values of kLine, at full precision.
void cli_uhat_yhat(int n, std::vector<double> *u, std::vector<double> *f) {
  std::string script =
      "open \"" + data_file() + "\"\n" + kLine + " --quiet\nmatrix U = $uhat\nmatrix F = $yhat\n";
  for (int i = 1; i <= n; i++)
    script += "printf \"UF %.17g %.17g\\n\", U[" + std::to_string(i) + "], F[" + std::to_string(i) +
              "]\n";
  ProgramRun run;
  std::vector<double> uf = run_script_numbers(VEMZO_CLI_PROGRAM, script, "UF", &run);
  for (size_t i = 0; i + 1 < uf.size(); i += 2) {
    u->push_back(uf[i]);
    f->push_back(uf[i + 1]);
  }
  ASSERT_EQ(static_cast<int>(u->size()), n) << run.out << run.err;
}

// Runs a model-window action by its name, as the Graphs menu does.
void run_action(void (*cb)(GtkAction *, gpointer), const char *name, ViewerWindow *vwin) {
  GtkAction *a = gtk_action_new(name, name, nullptr, nullptr);
  cb(a, vwin);
  g_object_unref(a);
  pump_events();
}

// A dataset read from a CSV file (with a calendar when pd > 0) in use for
// the test's model windows and plots; the one before is put back afterwards.
class ModelDataTest : public ::testing::Test {
protected:
  void use_data(const std::string &file, int pd = 0, const char *stobs = nullptr) {
    ASSERT_TRUE(test_gtk_init());
    if (*vemzo_gnuplot_path() == '\0')
      GTEST_SKIP() << "no gnuplot";
    ASSERT_EQ(library_command_init(), 0);
    saved_ = dataset;
    int err = 0;
    dset_ = csv_read_dataset(file.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    if (pd > 0) {
      ASSERT_EQ(simple_set_obs(dset_, pd, stobs, vemzo_opt('T')), 0);
    }
    dataset = dset_;
    plot_window_init();
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  }
  // The model window of the estimate of line, by the command code.
  ViewerWindow *estimate(const char *line, int ci) {
    model_count_reset();
    EXPECT_EQ(lib_command_strcpy(line), 0);
    EXPECT_EQ(real_do_model(ci), 0);
    pump_events();
    return window_of_role(ROLE_MODEL);
  }
  void TearDown() override {
    close_plot_and_viewer_windows();
    set_graph_callback(nullptr);
    library_command_free();
    if (dset_ != nullptr) {
      dataset = saved_;
      destroy_dataset(dset_);
    }
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

class ModelPlots : public ModelDataTest {
protected:
  void SetUp() override {
    use_data(data_file());
    if (IsSkipped() || HasFatalFailure())
      return;
    vwin_ = estimate(kLine, CMD_OLS);
    ASSERT_NE(vwin_, nullptr);
    pmod_ = static_cast<Model *>(vwin_->data);
    cli_uhat_yhat(dataset->obs_count, &u_, &f_);
  }

  // The plot window an action opened, with its data read back from the file.
  PlotWindow *plot_shown() { return plot_from_shell(plot_window_last_shell()); }

  ViewerWindow *vwin_ = nullptr;
  Model *pmod_ = nullptr;
  std::vector<double> u_, f_;
};

TEST_F(ModelPlots, ResidualPlotsHoldTheModelsResiduals) {
  int nv = dataset->series_count;
  int x1 = series_index(dataset, "x1");
  struct Case {
    std::string action;
    int ycol; // the column of the residuals in the plot's data
  } cases[] = {{"r:byobs", 1}, {"r:xvar " + std::to_string(x1), 1}};
  for (const auto &c : cases) {
    run_action(resid_plot, c.action.c_str(), vwin_);
    PlotWindow *p = plot_shown();
    ASSERT_NE(p, nullptr) << c.action;
    ASSERT_NE(p->spec->data, nullptr) << c.action;
    const Matrix *m = p->spec->data;
    ASSERT_EQ(m->rows, dataset->obs_count) << c.action;
    for (int t = 0; t < m->rows; t++) {
      EXPECT_NEAR(m->val[t + c.ycol * m->rows], u_[t], 1e-12 * (1 + std::fabs(u_[t])))
          << c.action << " t=" << t;
      double x = m->val[t];
      EXPECT_DOUBLE_EQ(x, c.action == "r:byobs" ? t + 1 : dataset->values[x1][t]) << c.action;
    }
    // the residual series was only lent to the plot
    EXPECT_EQ(dataset->series_count, nv);
    gtk_widget_destroy(p->shell);
    pump_events();
  }
  take_screenshot("resid_plot");
}

// The model window's own Graphs menu reaches the same plot as a click would.
TEST_F(ModelPlots, GraphsMenuDrawsTheResidualPlot) {
  ASSERT_NE(vwin_->ui, nullptr);
  GtkWidget *item = gtk_ui_manager_get_widget(vwin_->ui, "/menubar/Graphs/ResidPlot/r:byobs");
  if (item == nullptr)
    GTEST_SKIP() << "the model window has no Graphs menu here";
  GtkWidget *before = plot_window_last_shell();
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  pump_events();
  PlotWindow *p = plot_shown();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->shell, before);
  const Matrix *m = p->spec->data;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->rows, dataset->obs_count);
  for (int t = 0; t < m->rows; t++)
    EXPECT_NEAR(m->val[t + m->rows], u_[t], 1e-12 * (1 + std::fabs(u_[t]))) << t;
}

TEST_F(ModelPlots, SeparationAndBoxplotOfResiduals) {
  int nv = dataset->series_count;
  vwin_->active_var = series_index(dataset, "yb");
  run_action(resid_plot, "r:byobs", vwin_);
  PlotWindow *p = plot_shown();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->spec->plot_type, PLOT_FACTORIZED);
  EXPECT_EQ(dataset->series_count, nv);
  gtk_widget_destroy(p->shell);
  pump_events();
  vwin_->active_var = 0;
  run_action(resid_plot, "r:box", vwin_);
  p = plot_shown();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->spec->plot_type, PLOT_BOXPLOTS);
  EXPECT_EQ(dataset->series_count, nv);
}

TEST_F(ModelPlots, FittedAgainstActualHoldsTheFittedValues) {
  int nv = dataset->series_count;
  int y = series_index(dataset, "y"), x2 = series_index(dataset, "x2");
  // against x2: x, then the fitted values, then the actual values
  run_action(fit_actual_plot, ("f:xvar " + std::to_string(x2)).c_str(), vwin_);
  PlotWindow *p = plot_shown();
  ASSERT_NE(p, nullptr);
  const Matrix *m = p->spec->data;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->rows, dataset->obs_count);
  ASSERT_GE(m->cols, 3);
  for (int t = 0; t < m->rows; t++) {
    EXPECT_DOUBLE_EQ(m->val[t], dataset->values[x2][t]);
    EXPECT_NEAR(m->val[t + m->rows], f_[t], 1e-12 * (1 + std::fabs(f_[t]))) << t;
    EXPECT_DOUBLE_EQ(m->val[t + 2 * m->rows], dataset->values[y][t]) << t;
  }
  take_screenshot("fit_actual_plot");
  gtk_widget_destroy(p->shell);
  pump_events();
  // actual against fitted: the fitted values on the x axis
  run_action(fit_actual_plot, "f:theil", vwin_);
  p = plot_shown();
  ASSERT_NE(p, nullptr);
  m = p->spec->data;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->cols, 3);
  for (int t = 0; t < m->rows; t++) {
    EXPECT_NEAR(m->val[t], f_[t], 1e-12 * (1 + std::fabs(f_[t]))) << t;
    EXPECT_DOUBLE_EQ(m->val[t + m->rows], dataset->values[y][t]) << t;
    // Theil's line of perfect forecasts: actual = predicted
    EXPECT_DOUBLE_EQ(m->val[t + 2 * m->rows], m->val[t]) << t;
  }
  EXPECT_EQ(dataset->series_count, nv);
}

// A gnuplot with no window to turn the plot in: the 3-D plot is drawn into a
// plot window instead, its file holding the rows plotted
TEST_F(ModelPlots, ThreeDimensionalPlotWithoutAGnuplotWindowIsShownAsAnImage) {
  // the real gnuplot, answering that it has no window terminals
  std::string dir = make_test_dir("plot3dimg");
  std::string wrapper = dir + "/gnuplot";
  ASSERT_TRUE(
      write_text_file(wrapper, "#!/bin/sh\n"
                               "if [ \"$1\" = -e ]; then echo 'png pngcairo svg'; exit 0; fi\n"
                               "exec \"" +
                                   std::string(vemzo_gnuplot_path()) + "\" \"$@\"\n"));
  g_chmod(wrapper.c_str(), 0755);
  vemzo_set_gnuplot_path(wrapper.c_str());
  ASSERT_FALSE(gnuplot_has_terminal("wxt") || gnuplot_has_terminal("qt") ||
               gnuplot_has_terminal("x11"));
  run_action(fit_actual_splot, "splot", vwin_);
  vemzo_set_gnuplot_path(nullptr);
  PlotWindow *p = plot_shown();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->pixbuf, nullptr);
  EXPECT_EQ(p->spec->plot_type, PLOT_3D);
  // turned by gnuplot, not by us: no zoom, no coordinates
  EXPECT_TRUE(p->status & PLOTWIN_NO_COORDS);
  std::string text;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, text)) << p->spec->plot_file;
  EXPECT_NE(text.find("splot"), std::string::npos);
  EXPECT_EQ(text.find("pause"), std::string::npos);
  // each data row: x2, x1, y of an observation
  int x1 = series_index(dataset, "x1"), x2 = series_index(dataset, "x2");
  int y = series_index(dataset, "y");
  int rows = 0;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    double a, b, c;
    if (sscanf(l.c_str(), "%lf %lf %lf", &a, &b, &c) == 3 && rows < dataset->obs_count) {
      EXPECT_DOUBLE_EQ(a, dataset->values[x2][rows]);
      EXPECT_DOUBLE_EQ(b, dataset->values[x1][rows]);
      EXPECT_DOUBLE_EQ(c, dataset->values[y][rows]);
      rows++;
    }
  }
  EXPECT_EQ(rows, dataset->obs_count);
  take_screenshot("plot_3d_window");
  gtk_widget_destroy(p->shell);
  pump_events();
}

// A gnuplot that has a window terminal is started on a script for its own
// window, and no plot window of ours opens.
TEST_F(ModelPlots, ThreeDimensionalPlotGoesToGnuplotsOwnWindowWhenThereIsOne) {
  std::string dir = make_test_dir("plot3dwin");
  std::string fake = dir + "/gnuplot", launched = dir + "/launched.gp";
  ASSERT_TRUE(write_text_file(fake, "#!/bin/sh\n"
                                    "if [ \"$1\" = -e ]; then echo 'png wxt svg'; exit 0; fi\n"
                                    "cp \"$1\" \"" +
                                        launched + ".part\" && mv \"" + launched + ".part\" \"" +
                                        launched + "\"\n"));
  g_chmod(fake.c_str(), 0755);
  vemzo_set_gnuplot_path(fake.c_str());
  GtkWidget *before = plot_window_last_shell();
  run_action(fit_actual_splot, "splot", vwin_);
  bool started =
      pump_until([&] { return g_file_test(launched.c_str(), G_FILE_TEST_EXISTS) != 0; }, 10000);
  vemzo_set_gnuplot_path(nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(plot_window_last_shell(), before);
  std::string text;
  ASSERT_TRUE(read_text_file(launched, text));
  EXPECT_NE(text.find("set term wxt"), std::string::npos) << text;
  EXPECT_NE(text.find("splot '-'"), std::string::npos) << text;
  EXPECT_NE(text.find("\npause mouse close\n"), std::string::npos) << text;
}

// Windows whose title holds text, from the X server's tree (gnuplot's own
// windows are not ours to list).
std::vector<std::string> x_windows_titled(const std::string &text) {
  std::vector<std::string> ids;
  ProgramRun run;
  if (!run_program({"xwininfo", "-root", "-tree"}, run))
    return ids;
  std::istringstream in(run.out);
  std::string l;
  while (std::getline(in, l))
    if (l.find(text) != std::string::npos) {
      std::istringstream w(l);
      std::string id;
      w >> id;
      ids.push_back(id);
    }
  return ids;
}

// With an X11 gnuplot the 3-D plot opens in gnuplot's own window, which the
// user can turn; no plot window of ours opens for it.
TEST_F(ModelPlots, ThreeDimensionalPlotOpensGnuplotsInteractiveWindow) {
  if (!gnuplot_has_terminal("x11") && !gnuplot_has_terminal("wxt") && !gnuplot_has_terminal("qt"))
    GTEST_SKIP() << "gnuplot has no window terminal";
  if (!have_program("xwininfo") || !have_program("xkill"))
    GTEST_SKIP() << "no xwininfo/xkill";
  GtkWidget *before = plot_window_last_shell();
  size_t had = x_windows_titled("Gnuplot").size();
  run_action(fit_actual_splot, "splot", vwin_);
  std::vector<std::string> wins;
  bool up = pump_until(
      [&] {
        wins = x_windows_titled("Gnuplot");
        return wins.size() > had;
      },
      15000);
  EXPECT_EQ(plot_window_last_shell(), before);
  std::string text;
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), text));
  EXPECT_NE(text.find("splot"), std::string::npos);
  EXPECT_NE(text.find("pause mouse close"), std::string::npos);
  ASSERT_TRUE(up) << "no gnuplot window appeared";
  // shown once gnuplot has mapped it
  EXPECT_TRUE(pump_until(
      [&] {
        for (const std::string &id : x_windows_titled("Gnuplot")) {
          ProgramRun info;
          if (run_program({"xwininfo", "-id", id}, info) &&
              info.out.find("IsViewable") != std::string::npos)
            return true;
        }
        return false;
      },
      10000));
  g_usleep(500000);
  take_screenshot("plot_3d_interactive");
  for (const std::string &id : wins) {
    ProgramRun k;
    run_program({"xkill", "-id", id}, k);
  }
  EXPECT_TRUE(pump_until([&] { return x_windows_titled("Gnuplot").size() <= had; }, 10000));
}

// The selector's 3-D plot: interactive with option I, an image without it;
// neither records a line.
TEST_F(ModelPlots, SelectorThreeDimensionalPlot) {
  free_command_stack();
  Selector sr;
  sr.ci = CMD_THREEDPLOT;
  sr.cmdlist = const_cast<char *>("x2 x1 y");
  GtkWidget *before = plot_window_last_shell();
  EXPECT_EQ(do_splot_from_selector(&sr), 0);
  pump_events();
  EXPECT_NE(plot_window_last_shell(), before);
  int err = 0;
  char *log = get_logfile_content(&err);
  std::string l = log != nullptr ? log : "";
  g_free(log);
  EXPECT_EQ(l.find("gnuplot"), std::string::npos) << l;
  sr.cmdlist = const_cast<char *>("x2 nosuch y");
  Boxes boxes;
  EXPECT_NE(do_splot_from_selector(&sr), 0);
  pump_events();
  EXPECT_EQ(boxes.texts.size(), 1u);
}

// GARCH models: the residuals within plus and minus one conditional standard
// deviation, as vemzocli's $uhat and $h give them; with --stdresid the
// standardized residuals against time.
class GarchPlots : public ModelDataTest {
protected:
  void SetUp() override { use_data(fixture_path("models/arima/garch.csv"), 4, "1960:1"); }
  ViewerWindow *estimate(const char *line) { return ModelDataTest::estimate(line, CMD_GARCH); }
};

TEST_F(GarchPlots, ResidualsWithinTheirConditionalBand) {
  ViewerWindow *vwin = estimate("garch 1 1 ; r");
  ASSERT_NE(vwin, nullptr);
  int nv = dataset->series_count;
  run_action(resid_plot, "r:byobs", vwin);
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->spec->plot_type, PLOT_GARCH);
  EXPECT_EQ(dataset->series_count, nv);
  // vemzocli's residuals and coefficients (const, alpha0, alpha1, beta1)
  std::string script = "open \"" + fixture_path("models/arima/garch.csv") +
                       "\"\nsetobs 4 1960:1 --time-series\ngarch 1 1 ; r --quiet\n"
                       "series u = $uhat\nmatrix b = $coeff\n"
                       "printf \"B %.17g %.17g %.17g %.17g\\n\", b[1], b[2], b[3], b[4]\n"
                       "loop t=1..$nobs\nprintf \"G %.17g\\n\", u[t]\nendloop\n";
  ProgramRun run;
  ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, script, run)) << run.err;
  std::vector<std::vector<double>> rows = tagged_rows(run.out, "G");
  std::vector<std::vector<double>> b = tagged_rows(run.out, "B");
  ASSERT_EQ(b.size(), 1u) << run.out;
  const Matrix *m = p->spec->data;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(static_cast<size_t>(m->rows), rows.size()) << run.out;
  ASSERT_EQ(m->cols, 4);
  const int n = m->rows;
  for (int t = 0; t < n; t++) {
    const double u = rows[t][0];
    const double hi = m->val[t + 2 * n], lo = m->val[t + 3 * n];
    EXPECT_NEAR(m->val[t + n], u, 1e-6 * (1 + std::fabs(u))) << t;
    EXPECT_DOUBLE_EQ(lo, -hi) << t;
    if (t > 0) {
      // the band is the conditional standard deviation of the GARCH(1,1)
      // recursion h(t) = a0 + a1 u(t-1)^2 + b1 h(t-1)
      const double hprev = m->val[t - 1 + 2 * n] * m->val[t - 1 + 2 * n];
      const double up = rows[t - 1][0];
      const double h = b[0][1] + b[0][2] * up * up + b[0][3] * hprev;
      EXPECT_NEAR(hi * hi, h, 1e-5 * h) << t;
    }
  }
  take_screenshot("garch_resid_plot");
}

TEST_F(GarchPlots, StandardizedResidualsAgainstTime) {
  ViewerWindow *vwin = estimate("garch 1 1 ; r --stdresid");
  ASSERT_NE(vwin, nullptr);
  const auto *pmod = static_cast<const Model *>(vwin->data);
  int nv = dataset->series_count;
  // even the boxplot item draws the line against time
  for (const char *action : {"r:byobs", "r:box"}) {
    run_action(resid_plot, action, vwin);
    PlotWindow *p = plot_from_shell(plot_window_last_shell());
    ASSERT_NE(p, nullptr) << action;
    EXPECT_NE(p->spec->plot_type, PLOT_BOXPLOTS) << action;
    EXPECT_NE(p->spec->plot_type, PLOT_GARCH) << action;
    const Matrix *m = p->spec->data;
    ASSERT_NE(m, nullptr);
    for (int t = 0; t < m->rows; t++)
      EXPECT_NEAR(m->val[t + m->rows], pmod->uhat[t], 1e-12) << t;
    EXPECT_EQ(dataset->series_count, nv);
    gtk_widget_destroy(p->shell);
    pump_events();
  }
}

TEST_F(ModelPlots, ActualFittedResidualTable) {
  run_action(display_fit_resid, "DisplayAFR", vwin_);
  ViewerWindow *tw = window_of_role(ROLE_FIT_RESID);
  ASSERT_NE(tw, nullptr);
  ASSERT_NE(tw->data, nullptr);
  std::string text = window_text(tw);
  int y = series_index(dataset, "y");
  // one row per observation: obs, y, fitted, residual as vemzocli has them
  std::istringstream in(text);
  std::string l;
  int rows = 0;
  while (std::getline(in, l)) {
    int obs;
    double a, f, u;
    if (sscanf(l.c_str(), "%d %lf %lf %lf", &obs, &a, &f, &u) == 4) {
      ASSERT_EQ(obs, rows + 1) << l;
      EXPECT_NEAR(a, dataset->values[y][rows], 1e-5 * (1 + std::fabs(a))) << l;
      EXPECT_NEAR(f, f_[rows], 1e-5 * (1 + std::fabs(f))) << l;
      EXPECT_NEAR(u, u_[rows], 1e-5 * (1 + std::fabs(u))) << l;
      bool star = l.find(" *") != std::string::npos;
      EXPECT_EQ(star, std::fabs(u_[rows]) > 2.5 * pmod_->sigma) << l;
      rows++;
    }
  }
  EXPECT_EQ(rows, dataset->obs_count) << text;
  take_screenshot("display_fit_resid");
}

// The coefficients of a fitted line drawn as a formula ("a + b*x + c*x**2", "b/x", ...), by
// the power of x each term carries (-1 for 1/x).
std::map<int, double> formula_terms(const std::string &formula) {
  std::map<int, double> terms;
  size_t pos = 0;
  while (pos < formula.size()) {
    size_t end = formula.find(" + ", pos);
    std::string term = formula.substr(pos, end == std::string::npos ? end : end - pos);
    int power = 0;
    if (term.size() > 5 && term.compare(term.size() - 5, 5, "*x**2") == 0)
      power = 2;
    else if (term.size() > 2 && term.compare(term.size() - 2, 2, "*x") == 0)
      power = 1;
    else if (term.size() > 2 && term.compare(term.size() - 2, 2, "/x") == 0)
      power = -1;
    terms[power] = g_ascii_strtod(term.c_str(), nullptr);
    pos = end == std::string::npos ? formula.size() : end + 3;
  }
  return terms;
}

// Against a regressor whose fitted line is a formula of it (alone, with its square, or its
// reciprocal standing for it), the plot draws that formula with vemzocli's coefficients and
// lends the dataset no fitted series; with another regressor beside it the fitted values are
// plotted as data, as before.
TEST_F(ModelDataTest, FittedLineAgainstXIsTheModelsFormula) {
  use_data(data_file());
  if (IsSkipped() || HasFatalFailure())
    return;
  const int x1 = series_index(dataset, "x1");
  std::vector<double> sq(dataset->obs_count), inv(dataset->obs_count);
  for (int t = 0; t < dataset->obs_count; t++) {
    sq[t] = dataset->values[x1][t] * dataset->values[x1][t];
    inv[t] = 1.0 / dataset->values[x1][t];
  }
  // made by hand, not by the fit routines: the values decide, not the names
  ASSERT_EQ(dataset_add_named_series(dataset, "x1sq", sq.data()), 0);
  ASSERT_EQ(dataset_add_named_series(dataset, "recip", inv.data()), 0);
  const std::string prelude =
      "open \"" + data_file() + "\"\nseries x1sq = x1^2\nseries recip = 1/x1\n";
  struct Case {
    const char *line;
    std::vector<int> powers; // of x, in the model's coefficient order
  } cases[] = {
      {"ols y 0 x1", {0, 1}}, {"ols y 0 x1 x1sq", {0, 1, 2}}, {"ols y x1sq 0 x1", {2, 0, 1}},
      {"ols y x1", {1}},      {"ols y 0 recip", {0, -1}},
  };
  const int nv = dataset->series_count;
  for (const Case &c : cases) {
    ViewerWindow *vwin = estimate(c.line, CMD_OLS);
    ASSERT_NE(vwin, nullptr) << c.line;
    const std::vector<double> cli = cli_model_coefficients(VEMZO_CLI_PROGRAM, prelude, c.line,
                                                           static_cast<int>(c.powers.size()));
    ASSERT_EQ(cli.size(), c.powers.size()) << c.line;
    run_action(fit_actual_plot, ("f:xvar " + std::to_string(x1)).c_str(), vwin);
    PlotWindow *p = plot_from_shell(plot_window_last_shell());
    ASSERT_NE(p, nullptr) << c.line;
    std::string formula;
    for (int i = 0; i < p->spec->n_lines; i++)
      if (p->spec->lines[i].formula != nullptr)
        formula = p->spec->lines[i].formula;
    ASSERT_FALSE(formula.empty()) << c.line;
    std::string file;
    {
      gchar *text = nullptr;
      ASSERT_TRUE(g_file_get_contents(p->spec->plot_file, &text, nullptr, nullptr));
      file = text;
      g_free(text);
    }
    EXPECT_NE(file.find(formula + " title \"fitted\" w lines"), std::string::npos) << file;
    const std::map<int, double> terms = formula_terms(formula);
    EXPECT_EQ(terms.size(), c.powers.size()) << formula;
    for (size_t i = 0; i < c.powers.size(); i++) {
      ASSERT_EQ(terms.count(c.powers[i]), 1u) << c.line << ": " << formula;
      // 15 significant digits are written
      EXPECT_NEAR(terms.at(c.powers[i]), cli[i], 1e-13 * (1 + std::fabs(cli[i])))
          << c.line << " power " << c.powers[i];
    }
    // only x and y are data: no fitted column, and no series lent for it
    ASSERT_NE(p->spec->data, nullptr);
    EXPECT_EQ(p->spec->data->cols, 2) << c.line;
    EXPECT_EQ(dataset->series_count, nv) << c.line;
    if (c.powers.size() == 3 && c.powers[0] == 0)
      take_screenshot("fitted_formula_plot");
    close_plot_and_viewer_windows();
  }

  // x2 beside x1: the line against x1 is no function of x1 alone
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  Model *pmod = static_cast<Model *>(vwin->data);
  run_action(fit_actual_plot, ("f:xvar " + std::to_string(x1)).c_str(), vwin);
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < p->spec->n_lines; i++)
    EXPECT_EQ(p->spec->lines[i].formula, nullptr) << p->spec->lines[i].formula;
  const Matrix *m = p->spec->data;
  ASSERT_NE(m, nullptr);
  ASSERT_GE(m->cols, 3);
  for (int t = 0; t < m->rows; t++)
    EXPECT_NEAR(m->val[t + m->rows], pmod->yhat[t], 1e-12 * (1 + std::fabs(pmod->yhat[t]))) << t;
  EXPECT_EQ(dataset->series_count, nv);
}

// The scatter's "OLS estimates" item estimates the regression behind its fitted line (linear,
// quadratic, inverse) in a model window whose coefficients are vemzocli's for that ols line.
TEST_F(ModelDataTest, PlotMenuOLSEstimatesTheFittedLine) {
  use_data(data_file());
  if (IsSkipped() || HasFatalFailure())
    return;
  const int y = series_index(dataset, "y"), x1 = series_index(dataset, "x1");
  const std::string prelude =
      "open \"" + data_file() + "\"\nseries sq_x1 = x1^2\nseries i_x1 = 1/x1\n";
  struct Case {
    const char *fit; // the value of --fit
    int fit_type;
    const char *line; // the regression vemzocli runs for it
    int k;
  } cases[] = {
      {"linear", PLOT_FIT_OLS, "ols y 0 x1", 2},
      {"quadratic", PLOT_FIT_QUADRATIC, "ols y 0 x1 sq_x1", 3},
      {"inverse", PLOT_FIT_INVERSE, "ols y 0 i_x1", 2},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), c.fit), 0) << c.fit;
    const int list[] = {2, y, x1};
    gui_graph_handler(gnuplot(list, nullptr, dataset, vemzo_opt('F'), ""));
    pump_events();
    PlotWindow *p = plot_from_shell(plot_window_last_shell());
    ASSERT_NE(p, nullptr) << c.fit;
    ASSERT_NE(p->spec->reg_list, nullptr) << c.fit;
    EXPECT_EQ(p->spec->fit_type, c.fit_type) << c.fit;
    plot_popup_menu(p, nullptr);
    ASSERT_NE(p->popup, nullptr);
    GtkWidget *item = menu_item_labelled(p->popup, "OLS estimates");
    ASSERT_NE(item, nullptr) << c.fit;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump_events();
    ViewerWindow *mw = window_of_role(ROLE_MODEL);
    ASSERT_NE(mw, nullptr) << c.fit;
    const Model *pmod = static_cast<const Model *>(mw->data);
    const std::vector<double> cli = cli_model_coefficients(VEMZO_CLI_PROGRAM, prelude, c.line, c.k);
    ASSERT_EQ(static_cast<int>(cli.size()), c.k) << c.line;
    ASSERT_EQ(pmod->n_coeffs, c.k) << c.line;
    for (int i = 0; i < c.k; i++)
      EXPECT_NEAR(pmod->coeffs[i], cli[i], 1e-10 * (1 + std::fabs(cli[i]))) << c.line << " " << i;
    close_plot_and_viewer_windows();
  }

  // The series the line was fitted to are deleted and the rest renumbered
  // while the plot stays open: the item refuses rather than regress whatever
  // series now carry the old numbers.
  ASSERT_EQ(set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), "linear"), 0);
  const int x2 = series_index(dataset, "x2");
  ASSERT_GT(x2, 0);
  const int list[] = {2, x2, y};
  gui_graph_handler(gnuplot(list, nullptr, dataset, vemzo_opt('F'), ""));
  pump_events();
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->spec->reg_list, nullptr);
  int drop[] = {1, std::min(x2, y)};
  int renumbered = 0;
  ASSERT_EQ(dataset_drop_listed_variables(drop, dataset, &renumbered, nullptr), 0);
  plot_popup_menu(p, nullptr);
  GtkWidget *item = menu_item_labelled(p->popup, "OLS estimates");
  ASSERT_NE(item, nullptr);
  {
    Boxes boxes;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump_events();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "The series of this plot's fitted line have changed since it was drawn");
  }
  EXPECT_EQ(window_of_role(ROLE_MODEL), nullptr);
  close_plot_and_viewer_windows();
}

} // namespace
