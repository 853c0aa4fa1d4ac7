// Systems, VARs and VECMs, nonlinear models and smoothers estimated from their dialogs under
// Xvfb: what the command log records, the windows and their data, the estimates against
// vemzocli running the recorded lines and against R (lm, nls, loess), and what a failed
// estimation leaves in the system window.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/sysmodels.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "selector/frommodel.h"
#include "selector/selector.h"
#include "tests/commands/model_window_test.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/fitseries.h"
#include "vemzo/libset.h"
#include "vemzo/matrix.h"
#include "vemzo/model.h"
#include "vemzo/plot.h"
#include "vemzo/system.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

constexpr int NOBS = 60;
constexpr OptionFlags OPT_HAC_CHOICE = 0x2000; // the MLE dialog's "Robust (HAC)"

// A quarterly dataset made here: two series that feed each other (for VARs), two exogenous
// series, a simultaneous pair, a series exponential in x (for NLS) and z2 = 2 z (collinear).
// x is not in order, so that plots against it must sort.
std::string write_fixture() {
  const std::string dir = make_test_dir("sysmodels");
  const std::string path = dir + "/sys.csv";
  std::ostringstream out;
  out.precision(12);
  out << "obs,y1,y2,x,z,z2,q,p,yn\n";
  unsigned long seed = 12345;
  auto u = [&seed]() {
    seed = (seed * 1103515245UL + 12345UL) % 2147483648UL;
    return static_cast<double>(seed) / 2147483648.0 - 0.5;
  };
  double y1 = 1, y2 = 0.5;
  for (int t = 0; t < NOBS; t++) {
    const double x = 3.0 * (u() + 0.5);
    // three decimals: z2 = 2 z holds exactly once read back
    const double z = std::round((2 * u() + 0.1 * t) * 1000) / 1000;
    const double n1 = y1, n2 = y2;
    y1 = 0.4 + 0.5 * n1 + 0.2 * n2 + u();
    y2 = 0.1 + 0.3 * n1 + 0.4 * n2 + u();
    const double e1 = 0.3 * u(), e2 = 0.3 * u();
    // q = 1 + 0.5 p + 0.3 x + e1 (supply), p = 2 + 0.4 z - 0.2 q + e2 (demand), solved
    const double p = (2 + 0.4 * z - 0.2 * (1 + 0.3 * x + e1) + e2) / (1 + 0.2 * 0.5);
    const double q = 1 + 0.5 * p + 0.3 * x + e1;
    const double yn = 2.0 * std::exp(0.3 * x) + 0.2 * u();
    out << 1990 + t / 4 << ":" << t % 4 + 1 << "," << y1 << "," << y2 << "," << x << "," << z << ","
        << 2 * z << "," << q << "," << p << "," << yn << "\n";
  }
  EXPECT_TRUE(write_text_file(path, out.str()));
  return path;
}

// The numbers an R script prints, one a line.
std::vector<double> r_numbers(const std::string &script) {
  ProgramRun run;
  EXPECT_TRUE(run_program({"Rscript", "--vanilla", "-e", "options(digits=15); " + script}, run))
      << script;
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<double> v;
  std::istringstream in(run.out);
  double x;
  while (in >> x) {
    v.push_back(x);
  }
  return v;
}

// The lines the log holds after its header, in order.
std::vector<std::string> log_entries() {
  std::vector<std::string> out;
  std::istringstream in(log_text());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') {
      out.push_back(line);
    }
  }
  return out;
}

GtkWidget *combo_in(GtkWidget *top) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_COMBO_BOX(w)) {
      return w;
    }
  }
  return nullptr;
}

void set_text(EditDialog *ed, const std::string &text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit)), text.c_str(), -1);
}

void click_ok(EditDialog *ed) {
  GtkWidget *ok = find_button(ed->bbox, "gtk-ok");
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
}

// The column of matrix m as a vector.
std::vector<double> column(const Matrix *m, int j) {
  return std::vector<double>(m->val + static_cast<size_t>(j) * m->rows,
                             m->val + static_cast<size_t>(j + 1) * m->rows);
}

void expect_near_all(const std::vector<double> &a, const std::vector<double> &b, double tol,
                     const std::string &what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_NEAR(a[i], b[i], tol * std::max(1.0, std::fabs(b[i]))) << what << " #" << i;
  }
}

class SysModels : public ModelWindowTest {
protected:
  void SetUp() override {
    ModelWindowTest::SetUp();
    file_ = write_fixture();
    ASSERT_NO_FATAL_FAILURE(load(file_));
    ASSERT_EQ(dataset->structure, DS_TIME_SERIES);
  }
  void TearDown() override {
    close_edit_dialogs();
    close_windows_but_main();
    ModelWindowTest::TearDown();
  }

  // Opens the edit dialog of code with okfunc (data: the system being revised, or NULL).
  EditDialog *open_dialog(int code, EditOkFunc okfunc, void *data = nullptr) {
    edit_dialog(code, "test", "", nullptr, okfunc, data, EDIT_HOOK_TEXT, nullptr);
    pump_events();
    EditDialog *ed = open_record();
    EXPECT_NE(ed, nullptr);
    return ed;
  }

  // Runs a system text from the "system" dialog with the estimator at index method of the
  // dialog's list (0 SUR, 1 3SLS ...); the system window it opened.
  ViewerWindow *system_from_dialog(const std::string &text, int method) {
    EditDialog *ed = open_dialog(CMD_SYSTEM, do_eqn_system);
    if (ed == nullptr) {
      return nullptr;
    }
    GtkWidget *combo = combo_in(ed->vbox);
    EXPECT_NE(combo, nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), method);
    set_text(ed, text);
    click_ok(ed);
    return window_of_role(ROLE_SYSTEM);
  }

  // vemzocli's numbers for the recorded lines after opening the fixture.
  std::vector<double> cli_numbers(const std::vector<std::string> &lines, const std::string &tail) {
    std::string script = "open \"" + file_ + "\"\n";
    for (const std::string &l : lines) {
      script += l + "\n";
    }
    script += tail;
    ProgramRun run;
    std::vector<double> v = run_script_numbers(VEMZO_CLI_PROGRAM, script, "NUM", &run);
    EXPECT_FALSE(v.empty()) << script << "\n" << run.out << run.err;
    return v;
  }

  // The window the VAR, VECM or smoother dialog's OK opens for list (its code ci, options
  // opt), of role; NULL when none came.
  ViewerWindow *from_selector(int ci, const char *list, int role, int opt = 0) {
    Selector spec;
    spec.ci = ci;
    spec.opts = opt;
    spec.cmdlist = g_strdup(list);
    const int ret =
        ci == CMD_LOESS || ci == CMD_NADARWAT ? do_nonparam_model(&spec) : do_vector_model(&spec);
    g_free(spec.cmdlist);
    EXPECT_EQ(ret, 0) << list;
    pump_events();
    return window_of_role(role);
  }

  // vemzocli, running the recorded lines, prints every line the window shows.
  void expect_cli_prints_window(const std::vector<std::string> &lines, ViewerWindow *vwin) {
    std::string script = "open \"" + file_ + "\"\n";
    for (const std::string &l : lines) {
      script += l + "\n";
    }
    ProgramRun run;
    ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, script, run));
    std::istringstream in(window_text(vwin));
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
      const size_t a = line.find_first_not_of(' ');
      if (a == std::string::npos) {
        continue;
      }
      EXPECT_NE(run.out.find(line.substr(a)), std::string::npos) << line << "\n" << run.out;
      compared++;
    }
    EXPECT_GT(compared, 5);
  }

  static std::string print_vector(const char *expr, int n) {
    std::string s = "matrix nums__ = " + std::string(expr) + "\n";
    for (int i = 1; i <= n; i++) {
      s += "printf \"NUM %.15g\\n\", nums__[" + std::to_string(i) + "]\n";
    }
    return s;
  }

  std::string r_data() const { return "d <- read.csv('" + file_ + "'); "; }

  std::string file_;
};

// The block is recorded with the method line first and "end system" last, whether or not the
// text ended with it; a name after name= (quoted, or up to the next blank) titles the window
// and goes on the start line so that the log gives the same system again.
TEST_F(SysModels, SystemTextIsRecordedAsAWholeBlock) {
  const struct {
    const char *text;
    int method;
    const char *title;
    std::vector<std::string> recorded;
  } cases[] = {
      {"equation q const p x\nequation p const z q\n",
       0,
       "vemzo: simultaneous equations system",
       {"system method=sur", "equation q const p x", "equation p const z q", "end system"}},
      {"system name=\"Supply and demand\"\nequation q const p x\nequation p const z q\n"
       "instr const x z\nend system\n# a comment after the block\n",
       1,
       "Supply and demand",
       {"system method=3sls name=\"Supply and demand\"", "equation q const p x",
        "equation p const z q", "instr const x z", "end system"}},
      {"system name=Market method=anything\n\nequation q const p x\nequation p const z q\n"
       "instr const x z\n",
       5,
       "Market",
       {"system method=tsls name=\"Market\"", "equation q const p x", "equation p const z q",
        "instr const x z", "end system"}},
  };
  for (const auto &c : cases) {
    free_command_stack();
    ViewerWindow *vwin = system_from_dialog(c.text, c.method);
    ASSERT_NE(vwin, nullptr) << c.text;
    EXPECT_EQ(open_edit_dialog, nullptr) << "the dialog closes";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin->window)), c.title);
    auto *sys = static_cast<EquationSystem *>(vwin->data);
    ASSERT_TRUE(equation_system_is_estimated(sys)) << window_text(vwin);
    EXPECT_EQ(log_entries(), c.recorded);

    // the recorded block run by vemzocli gives the window's estimates
    int err = 0;
    Matrix *b = equation_system_get_matrix(sys, SYS_MATRIX_COEFF, &err);
    ASSERT_NE(b, nullptr);
    const std::vector<double> ours = column(b, 0);
    vemzo_matrix_free(b);
    const std::vector<double> cli =
        cli_numbers(c.recorded, print_vector("$coeff", static_cast<int>(ours.size())));
    expect_near_all(cli, ours, 1e-9, c.text);
    close_windows_but_main();
  }
}

// Revise on a system window reopens the editor with the system's lines; OK estimates the
// edited text again, and the same text gives the same estimates.
TEST_F(SysModels, RevisedSystemReopensItsLines) {
  free_command_stack();
  ViewerWindow *vwin =
      system_from_dialog("equation q const p x\nequation p const z q\ninstr const x z\n", 1);
  ASSERT_NE(vwin, nullptr);
  auto *sys = static_cast<EquationSystem *>(vwin->data);
  ASSERT_TRUE(equation_system_is_estimated(sys)) << window_text(vwin);
  int err = 0;
  Matrix *b = equation_system_get_matrix(sys, SYS_MATRIX_COEFF, &err);
  ASSERT_NE(b, nullptr);
  const std::vector<double> first = column(b, 0);
  vemzo_matrix_free(b);

  selector_from_model(vwin);
  pump_events();
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr) << "Revise opens the system's editor";
  EXPECT_EQ(ed->data, sys);
  EXPECT_EQ(text_of(ed), "equation q const p x\nequation p const z q\ninstr const x z\n");
  free_command_stack();
  GtkWidget *combo = combo_in(ed->vbox);
  ASSERT_NE(combo, nullptr);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
  click_ok(ed);
  EXPECT_EQ(open_edit_dialog, nullptr);
  std::vector<ViewerWindow *> systems = windows_with_role(ROLE_SYSTEM);
  ASSERT_EQ(systems.size(), 2u);
  ViewerWindow *again = systems[0] == vwin ? systems[1] : systems[0];
  auto *sys2 = static_cast<EquationSystem *>(again->data);
  ASSERT_TRUE(equation_system_is_estimated(sys2)) << window_text(again);
  b = equation_system_get_matrix(sys2, SYS_MATRIX_COEFF, &err);
  ASSERT_NE(b, nullptr);
  expect_near_all(column(b, 0), first, 1e-12, "the revised system");
  vemzo_matrix_free(b);
  EXPECT_EQ(log_entries().front(), "system method=3sls");
  close_windows_but_main();
}

// Errors in the text keep the dialog open with the text, and nothing is recorded.
TEST_F(SysModels, SystemTextErrorsKeepTheDialog) {
  for (const char *text :
       {"equation q const p nosuchseries\n", "equations a b c\n", "system name=x\n# nothing\n"}) {
    free_command_stack();
    EditDialog *ed = open_dialog(CMD_SYSTEM, do_eqn_system);
    ASSERT_NE(ed, nullptr);
    set_text(ed, text);
    Boxes boxes;
    click_ok(ed);
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); })) << text;
    EXPECT_NE(open_edit_dialog, nullptr) << text;
    EXPECT_EQ(text_of(open_record()), text);
    EXPECT_EQ(window_of_role(ROLE_SYSTEM), nullptr);
    EXPECT_TRUE(log_entries().empty()) << text;
    if (std::string(text).find("nothing") != std::string::npos) {
      EXPECT_EQ(boxes.texts[0], "No system was specified");
    }
    close_edit_dialogs();
  }
}

// A system whose estimation fails shows the error in its window, which holds the system
// whole and plainly unestimated; re-estimating a good system on data that no longer allow it
// leaves no part of the earlier estimates behind, and a later good re-estimate works.
TEST_F(SysModels, FailedEstimationLeavesAConsistentSystem) {
  free_command_stack();
  ViewerWindow *bad = system_from_dialog("equation y1 const z z2\nequation y2 const x\n", 0);
  ASSERT_NE(bad, nullptr);
  auto *sys = static_cast<EquationSystem *>(bad->data);
  ASSERT_NE(sys, nullptr);
  EXPECT_FALSE(equation_system_is_estimated(sys));
  EXPECT_EQ(sys->residuals, nullptr);
  EXPECT_FALSE(window_text(bad).empty()) << "the error is shown in the window";
  int err = 0;
  EXPECT_EQ(equation_system_get_matrix(sys, SYS_MATRIX_COEFF, &err), nullptr);
  EXPECT_NE(err, 0);
  EXPECT_TRUE(log_entries().empty()) << "a failed system is not recorded";
  close_windows_but_main();

  ViewerWindow *good = system_from_dialog("equation y1 const x\nequation y2 const z\n", 0);
  ASSERT_NE(good, nullptr);
  sys = static_cast<EquationSystem *>(good->data);
  ASSERT_TRUE(equation_system_is_estimated(sys));
  ASSERT_NE(sys->residuals, nullptr);
  Matrix *before = equation_system_get_matrix(sys, SYS_MATRIX_COEFF, &err);
  ASSERT_NE(before, nullptr);

  // two observations cannot hold the system: the re-estimate fails
  const int t2 = dataset->sample_last;
  dataset->sample_last = dataset->sample_first + 1;
  EditDialog *ed = open_dialog(CMD_SYSTEM, do_saved_eqn_system, sys);
  ASSERT_NE(ed, nullptr);
  click_ok(ed);
  std::vector<ViewerWindow *> wins = windows_with_role(ROLE_SYSTEM);
  ASSERT_EQ(wins.size(), 2u);
  EXPECT_EQ(wins[1]->data, sys);
  EXPECT_FALSE(equation_system_is_estimated(sys));
  EXPECT_EQ(sys->residuals, nullptr);
  EXPECT_EQ(sys->fitted, nullptr);
  EXPECT_EQ(equation_system_get_matrix(sys, SYS_MATRIX_VCV, &err), nullptr);

  // the full sample again, now by 3SLS's neighbour in the list, OLS gives the same as before
  dataset->sample_last = t2;
  ed = open_dialog(CMD_SYSTEM, do_saved_eqn_system, sys);
  ASSERT_NE(ed, nullptr);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo_in(ed->vbox)), 4); // "ols"
  click_ok(ed);
  ASSERT_TRUE(equation_system_is_estimated(sys));
  EXPECT_EQ(equation_system_get_method(sys), SYS_METHOD_OLS);
  Matrix *after = equation_system_get_matrix(sys, SYS_MATRIX_COEFF, &err);
  ASSERT_NE(after, nullptr);
  // each equation has its own regressors only: SUR and OLS differ, OLS matches lm()
  const std::vector<double> r =
      r_numbers(r_data() + "cat(coef(lm(y1 ~ x, d)), coef(lm(y2 ~ z, d)), sep='\\n')");
  expect_near_all(column(after, 0), r, 1e-8, "OLS system against lm()");
  vemzo_matrix_free(before);
  vemzo_matrix_free(after);
  EXPECT_TRUE(log_entries().size() == 4u) << "re-estimates are not recorded";
}

// A VAR from its dialog: estimated as lm() estimates each equation, recorded, and given again
// by vemzocli from the recorded line; a VECM likewise against vemzocli; an order the sample
// cannot hold is error 45 before any estimation.
TEST_F(SysModels, VarAndVecmFromTheirDialogs) {
  free_command_stack();
  ViewerWindow *vwin = from_selector(CMD_VAR, "2 y1 y2", ROLE_VAR);
  ASSERT_NE(vwin, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin->window)), "vemzo: vector autoregression");
  const std::vector<std::string> recorded = log_entries();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], "var 2 y1 y2");
  int err = 0;
  Matrix *b = vemzo_VAR_get_matrix(static_cast<VarSystem *>(vwin->data), VAR_MATRIX_COEFF, &err);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->cols, 2);
  ASSERT_EQ(b->rows, 5);
  std::vector<double> ours = column(b, 0);
  const std::vector<double> second = column(b, 1);
  ours.insert(ours.end(), second.begin(), second.end());
  vemzo_matrix_free(b);
  const std::vector<double> r = r_numbers(
      r_data() + "n <- nrow(d); L <- function(v, k) c(rep(NA, k), v[1:(n - k)]); "
                 "for (v in c('y1', 'y2')) cat(coef(lm(d[[v]] ~ L(d$y1, 1) + L(d$y2, 1) + "
                 "L(d$y1, 2) + L(d$y2, 2))), sep='\\n')");
  ASSERT_EQ(r.size(), 10u);
  // R orders each equation const, y1_1, y2_1, y1_2, y2_2; the VAR's rows are const, then the
  // lags of y1, then those of y2
  const std::vector<double> r_ours_order = {r[0], r[1], r[3], r[2], r[4],
                                            r[5], r[6], r[8], r[7], r[9]};
  expect_near_all(ours, r_ours_order, 1e-8, "VAR against lm()");
  expect_cli_prints_window(recorded, vwin);

  // Revise: the dialog again with another order gives the new system in a new window
  ASSERT_NE(from_selector(CMD_VAR, "1 y1 y2", ROLE_VAR), nullptr);
  EXPECT_EQ(windows_with_role(ROLE_VAR).size(), 2u);
  EXPECT_EQ(log_entries().back(), "var 1 y1 y2");

  free_command_stack();
  ViewerWindow *vecm = from_selector(CMD_VECM, "2 1 y1 y2", ROLE_VECM);
  ASSERT_NE(vecm, nullptr);
  ASSERT_EQ(log_entries().size(), 1u);
  Matrix *beta = vemzo_VAR_get_matrix(static_cast<VarSystem *>(vecm->data), VAR_MATRIX_BETA, &err);
  ASSERT_NE(beta, nullptr);
  EXPECT_DOUBLE_EQ(beta->val[0], 1.0) << "beta is normalised";
  vemzo_matrix_free(beta);
  expect_cli_prints_window(log_entries(), vecm);

  // too long a lag order: error 45, no window, nothing recorded
  free_command_stack();
  close_windows_but_main();
  for (const char *list : {"40 y1 y2", "40 y1 y2 ; x"}) {
    Selector spec;
    spec.ci = CMD_VAR;
    spec.cmdlist = g_strdup(list);
    Boxes boxes;
    EXPECT_NE(do_vector_model(&spec), 0) << list;
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
    EXPECT_NE(boxes.texts[0].find("lag order of 40"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(window_of_role(ROLE_VAR), nullptr);
    EXPECT_TRUE(log_entries().empty());
    g_free(spec.cmdlist);
  }

  // lag selection: its table in a window holding the criteria matrix
  ViewerWindow *ls = from_selector(CMD_VLAGSEL, "4 y1 y2", ROLE_VLAGSEL);
  ASSERT_NE(ls, nullptr);
  ASSERT_NE(ls->data, nullptr);
  EXPECT_EQ(static_cast<Matrix *>(ls->data)->rows, 4);
}

// NLS from its dialog: scalars defined first run at once and are recorded before the model
// lines, a bare first equation gets "nls ", the closing line carries the options; estimates
// as R's nls() and as vemzocli's for the recorded lines.
TEST_F(SysModels, NlsFromTheDialog) {
  const struct {
    OptionFlags opt;
    std::string text;
    std::vector<std::string> recorded;
  } cases[] = {
      {0,
       "scalar a = 1\nscalar b = 0.1\n\nyn = a*exp(b*x)\nparams a b\n",
       {"scalar a = 1", "scalar b = 0.1", "nls yn = a*exp(b*x)", "params a b", "end nls"}},
      {vemzo_opt('R'),
       "# start\nscalar a = 1\nscalar b = 0.1\nnls yn = a*exp(b*x)\nderiv a = exp(b*x)\n"
       "deriv b = a*x*exp(b*x)\nend nls\n",
       {"scalar a = 1", "scalar b = 0.1", "nls yn = a*exp(b*x)", "deriv a = exp(b*x)",
        "deriv b = a*x*exp(b*x)", "end nls --robust"}},
  };
  const std::vector<double> r =
      r_numbers(r_data() + "m <- nls(yn ~ a*exp(b*x), d, start=list(a=1, b=0.1)); "
                           "cat(coef(m), sep='\\n')");
  ASSERT_EQ(r.size(), 2u);
  for (const auto &c : cases) {
    free_command_stack();
    close_windows_but_main();
    EditDialog *ed = open_dialog(CMD_NLS, do_nls_model);
    ASSERT_NE(ed, nullptr);
    ed->opt = c.opt;
    set_text(ed, c.text);
    Boxes boxes; // each scalar made says so in a box
    click_ok(ed);
    ViewerWindow *vwin = window_of_role(ROLE_MODEL);
    ASSERT_NE(vwin, nullptr) << c.text;
    EXPECT_EQ(open_edit_dialog, nullptr);
    EXPECT_EQ(log_entries(), c.recorded);
    auto *pmod = static_cast<Model *>(vwin->data);
    ASSERT_EQ(pmod->n_coeffs, 2);
    const std::vector<double> ours(pmod->coeffs, pmod->coeffs + 2);
    expect_near_all(ours, r, 1e-6, "NLS against R nls()");
    expect_near_all(cli_numbers(c.recorded, print_vector("$coeff", 2)), ours, 1e-9,
                    "NLS against vemzocli");
  }

  // a line the core refuses keeps the dialog and its text; nothing is recorded
  free_command_stack();
  EditDialog *ed = open_dialog(CMD_NLS, do_nls_model);
  ASSERT_NE(ed, nullptr);
  set_text(ed, "yn = a*exp(b*x)\nnonsense line\n");
  Boxes boxes;
  click_ok(ed);
  ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
  EXPECT_NE(open_edit_dialog, nullptr);
  EXPECT_TRUE(log_entries().empty());
}

// The MLE dialog's HAC choice closes the block with --robust=hac, not the dialog's own bit.
TEST_F(SysModels, MleHacChoiceIsTheRobustEndLine) {
  free_command_stack();
  EditDialog *ed = open_dialog(CMD_MLE, do_mle_model);
  ASSERT_NE(ed, nullptr);
  ed->opt = OPT_HAC_CHOICE;
  set_text(ed, "scalar mu = 1\nscalar s = 1\nll = -log(s) - 0.5*((yn - mu)/s)^2\nparams mu s\n");
  Boxes boxes;
  click_ok(ed);
  ASSERT_NE(window_of_role(ROLE_MODEL), nullptr);
  const std::vector<std::string> want = {"scalar mu = 1", "scalar s = 1",
                                         "mle ll = -log(s) - 0.5*((yn - mu)/s)^2", "params mu s",
                                         "end mle --robust=hac"};
  EXPECT_EQ(log_entries(), want);
  // the mean of yn is the ML estimate of mu
  const std::vector<double> r = r_numbers(r_data() + "cat(mean(d$yn), '\\n')");
  auto *pmod = static_cast<Model *>(window_of_role(ROLE_MODEL)->data);
  EXPECT_NEAR(pmod->coeffs[0], r[0], 1e-5);
}

// Loess and Nadaraya-Watson from the dialog: windows of their roles holding the fit, the
// recorded call, loess against R's (exact surface, same span and degree); the plot of the
// unsorted x draws the rows sorted by x.
TEST_F(SysModels, SmoothersAndTheirPlots) {
  Boxes boxes; // none is expected: any would be read and closed, and the checks then fail
  free_command_stack();
  ViewerWindow *lw = from_selector(CMD_LOESS, "yn x d=2 q=0.6", ROLE_LOESS);
  ASSERT_NE(lw, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(lw->window)), "vemzo: loess");
  EXPECT_EQ(log_entries(), std::vector<std::string>{"loess(yn, x, 2, 0.6, 0)"});
  int err = 0;
  const double *m = nonparam_retrieve_fitted(static_cast<Bundle *>(lw->data), dataset, &err);
  ASSERT_NE(m, nullptr);
  const std::vector<double> r =
      r_numbers(r_data() + "f <- loess(yn ~ x, d, span=0.6, degree=2, family='gaussian', "
                           "surface='direct'); cat(sprintf('%.12g', fitted(f)), sep='\\n')");
  expect_near_all(std::vector<double>(m, m + NOBS), r, 1e-7, "loess against R");

  // the plot: its data rows in the order of x
  ASSERT_EQ(do_nonparam_plot(lw), 0);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  std::string plot;
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), plot)) << vemzo_plotfile();
  EXPECT_NE(plot.find("yn versus x with loess fit"), std::string::npos);
  EXPECT_NE(plot.find("title \"fitted\" w lines"), std::string::npos) << plot;
  EXPECT_NE(plot.find("title \"yn\" w points"), std::string::npos) << plot;
  std::istringstream in(plot);
  std::string line;
  std::vector<double> xs;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.rfind("plot ", 0) == 0) {
      in_block = true;
      continue;
    }
    if (!in_block) {
      continue;
    }
    if (line == "e") {
      break; // the first block (yn against x) is enough
    }
    double a = 0, b = 0;
    if (sscanf(line.c_str(), "%lf %lf", &a, &b) == 2) {
      xs.push_back(a);
    }
  }
  ASSERT_EQ(xs.size(), static_cast<size_t>(NOBS)) << plot;
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));

  free_command_stack();
  ViewerWindow *nw = from_selector(CMD_NADARWAT, "yn x h=0.4", ROLE_NADARWAT, vemzo_opt('O'));
  ASSERT_NE(nw, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(nw->window)), "vemzo: Nadaraya-Watson");
  const double trim = libset_get_double(LIBSET_NADARWAT_TRIM);
  char want[64];
  snprintf(want, sizeof want, "nadarwat(yn, x, 0.4, 1, %g)", trim);
  EXPECT_EQ(log_entries(), std::vector<std::string>{want});
  // leave-one-out at observation 0 by hand: Gaussian kernel, weights beyond trim * h cut
  const double *nm = nonparam_retrieve_fitted(static_cast<Bundle *>(nw->data), dataset, &err);
  ASSERT_NE(nm, nullptr);
  const int vx = current_series_index(dataset, "x"), vy = current_series_index(dataset, "yn");
  const double *x = dataset->values[vx], *y = dataset->values[vy];
  double num = 0, den = 0;
  for (int t = 1; t < NOBS; t++) {
    const double u = (x[0] - x[t]) / 0.4;
    if (trim <= 0 || std::fabs(u) <= trim) {
      num += std::exp(-0.5 * u * u) * y[t];
      den += std::exp(-0.5 * u * u);
    }
  }
  EXPECT_NEAR(nm[0], num / den, 1e-9);
  ASSERT_EQ(do_nonparam_plot(nw), 0);
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), plot));
  EXPECT_NE(plot.find("yn versus x with Nadaraya-Watson fit"), std::string::npos);
}

// The fits a plot asks for: the quadratic adds sq_x once, the inverse fit regresses on 1/x;
// both as the normal equations give them, recorded as plain ols lines.
TEST_F(SysModels, GraphModelFits) {
  free_command_stack();
  const int vy = current_series_index(dataset, "yn"), vx = current_series_index(dataset, "x");
  const int list[] = {3, vy, 0, vx};
  const int nv = dataset->series_count;
  ASSERT_EQ(do_graph_model(list, 2), 0);
  pump_events();
  EXPECT_EQ(dataset->series_count, nv + 1);
  const int vsq = current_series_index(dataset, "sq_x");
  ASSERT_GT(vsq, 0);
  ViewerWindow *vwin = window_of_role(ROLE_MODEL);
  ASSERT_NE(vwin, nullptr);
  auto *pmod = static_cast<Model *>(vwin->data);
  ASSERT_EQ(pmod->n_coeffs, 3);
  const std::vector<double> r =
      r_numbers(r_data() + "cat(coef(lm(yn ~ x + I(x^2), d)), coef(lm(yn ~ I(1/x), d)), "
                           "sep='\\n')");
  ASSERT_EQ(r.size(), 5u);
  expect_near_all(std::vector<double>(pmod->coeffs, pmod->coeffs + 3), {r[0], r[1], r[2]}, 1e-9,
                  "quadratic fit");
  // the same fit again reuses sq_x
  ASSERT_EQ(do_graph_model(list, 2), 0);
  EXPECT_EQ(dataset->series_count, nv + 1);

  ASSERT_EQ(do_graph_model(list, 4), 0);
  pump_events();
  pmod = static_cast<Model *>(window_of_role(ROLE_MODEL)->data);
  ASSERT_EQ(pmod->n_coeffs, 2);
  expect_near_all(std::vector<double>(pmod->coeffs, pmod->coeffs + 2), {r[3], r[4]}, 1e-9,
                  "inverse fit");
  const std::vector<std::string> log = log_entries();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "ols yn const x sq_x");
  EXPECT_EQ(log[2], "ols yn const i_x");
}

} // namespace
