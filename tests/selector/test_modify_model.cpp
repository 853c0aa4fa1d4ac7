// Modify model in real windows under Xvfb: a model estimated from a command line, its
// window's Modify model, the dialog read back through its widgets, OK, and the new model
// against the original and against what vemzocli gives for the logged line; VAR and VECM
// windows reopening their dialog; the remembered set cleared when series are deleted.
#include "commands/cmdstack.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "commands/sysmodels.h"
#include "commands/model_cmds.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "selector/frommodel.h"
#include "selector/lagpref.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "selector/varlists.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/libset.h"
#include "vemzo/matrix.h"
#include "vemzo/model.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// Quarterly made-up data, made by the same script here and in vemzocli.
const char *const kData = "nulldata 72\n"
                          "setobs 4 1995:1 --time-series\n"
                          "set seed 90212\n"
                          "series x1 = normal()\n"
                          "series x2 = normal()\n"
                          "series tr = cum(normal())\n"
                          "series y1 = tr + normal()\n"
                          "series y2 = 0.5*tr + normal()\n"
                          "series y = 1 + 0.4*x1 + 0.3*x1(-1) - 0.2*x2 + normal()\n";

using Rows = std::vector<std::pair<int, int>>; // (series, lag) of a list's rows

Rows list_rows(GtkWidget *view) {
  Rows rows;
  if (view == nullptr || !GTK_IS_TREE_VIEW(view)) {
    return rows;
  }
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    int id = 0, lag = 0;
    gtk_tree_model_get(m, &it, COL_ID, &id, COL_LAG, &lag, -1);
    rows.emplace_back(id, lag);
  }
  return rows;
}

int spin_value(GtkWidget *w) {
  return w != nullptr && GTK_IS_SPIN_BUTTON(w)
             ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w))
             : -1;
}

// The last line logged under "# model N", or "".
std::string logged_line(int id) {
  std::string log = log_text();
  std::string mark = "# model " + std::to_string(id) + "\n";
  size_t at = log.rfind(mark);
  if (at == std::string::npos) {
    return "";
  }
  size_t from = at + mark.size();
  return log.substr(from, log.find('\n', from) - from);
}

class ModifyModel : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_ = dataset;
    dset_ = datainfo_new();
    dataset = dset_;
    libset_set_bool(LIBSET_MESSAGES_ON, 0);
    ASSERT_EQ(run_script(kData), 0) << vemzo_errmsg_get();
    clear_selector();
    model_count_reset();
  }
  void TearDown() override {
    if (open_selector != nullptr && open_selector->dlg != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    close_all_windows();
    pump_events();
    clear_selector();
    end_gui_commands();
    dataset = saved_;
    destroy_dataset(dset_);
    user_vars_clear();
  }

  int v(const char *name) { return series_index(dset_, name); }

  // Runs script text through the core's executor on the dataset in use.
  int run_script(const char *text) {
    std::vector<char> line(VEMZO_MAXLINE, '\0');
    CommandRecord cmd{};
    vemzo_cmd_init(&cmd);
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    ExecState s{};
    vemzo_exec_state_init(&s, EXEC_SCRIPT, line.data(), &cmd, nullptr, prn);
    int err = execute_script_text(text, "test.inp", &s, dataset);
    vemzo_exec_state_destroy(&s);
    vemzo_print_destroy(prn);
    vemzo_cmd_free(&cmd);
    return err;
  }

  // Estimates line as the model dialog's OK would, and returns its model window.
  ViewerWindow *estimated(const char *line, int ci) {
    lib_command_strcpy(line);
    EXPECT_EQ(real_do_model(ci), 0) << line;
    pump_events();
    std::vector<ViewerWindow *> all = windows_with_role(ROLE_MODEL);
    return all.empty() ? nullptr : all.back();
  }

  // Estimates line (code ci) and runs Modify model in its window: the model dialog reopens
  // for ci with y as the dependent variable.
  void reopen(const char *line, int ci, ViewerWindow **vwin, Selector **sr) {
    *vwin = estimated(line, ci);
    ASSERT_NE(*vwin, nullptr);
    model_revise_callback(nullptr, *vwin);
    pump_events();
    *sr = open_selector;
    ASSERT_NE(*sr, nullptr);
    EXPECT_EQ((*sr)->ci, ci);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW((*sr)->dlg)), "vemzo: specify model");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY((*sr)->depvar)), "y");
  }

  // Presses OK in the open dialog, failing with the text of any message box.
  void press_ok() {
    ASSERT_NE(open_selector, nullptr);
    GtkWidget *ok = find_button(open_selector->action_area, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    SeenBox seen;
    bool timed_out = false;
    // the watcher ends (a box met, or its time up) before this frame goes
    answer_next_box(seen, &timed_out, 1500);
    gtk_button_clicked(GTK_BUTTON(ok));
    pump_until([&] { return seen.seen || timed_out; }, 10000);
    ASSERT_TRUE(seen.seen || timed_out);
    EXPECT_FALSE(seen.seen) << seen.text;
    EXPECT_EQ(open_selector, nullptr) << "the dialog stayed open";
  }

  // The coefficients vemzocli estimates for line on the same data.
  std::vector<double> cli_coefficients(const std::string &line, int k) {
    std::string script = std::string(kData) + line + " --quiet\nmatrix b = $coeff\n";
    for (int i = 1; i <= k; i++) {
      script += "printf \"COEF %.17g\\n\", b[" + std::to_string(i) + "]\n";
    }
    ProgramRun run;
    std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM, script, "COEF", &run);
    EXPECT_EQ(static_cast<int>(out.size()), k) << run.out << run.err;
    return out;
  }

  // OK on the reopened dialog: the new model equals the original (the same specification)
  // and what vemzocli gives for the line the program logged for it.
  void ok_reestimates(const Model *orig, double tol) {
    const int k = orig->n_coeffs;
    std::vector<double> before(orig->coeffs, orig->coeffs + k);
    ASSERT_NO_FATAL_FAILURE(press_ok());
    std::vector<ViewerWindow *> all = windows_with_role(ROLE_MODEL);
    ASSERT_EQ(all.size(), 2u);
    const Model *fresh = static_cast<const Model *>(all.back()->data);
    ASSERT_EQ(fresh->n_coeffs, k);
    std::string line = logged_line(fresh->id);
    ASSERT_FALSE(line.empty()) << log_text();
    std::vector<double> cli = cli_coefficients(line, k);
    for (int i = 0; i < k && i < static_cast<int>(cli.size()); i++) {
      EXPECT_NEAR(fresh->coeffs[i], before[i], tol * (1 + std::abs(before[i]))) << line << " " << i;
      EXPECT_NEAR(fresh->coeffs[i], cli[i], tol * (1 + std::abs(cli[i]))) << line << " " << i;
    }
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

TEST_F(ModifyModel, OlsWithLagsReopensFilledAndOkEstimatesTheSameModel) {
  ViewerWindow *vwin = nullptr;
  Selector *sr = nullptr;
  ASSERT_NO_FATAL_FAILURE(reopen("ols y 0 x1 x1(-1) x2 y(-1)", CMD_OLS, &vwin, &sr));
  EXPECT_EQ(model_opt, 0u) << "the options are meant only while the dialog is built";
  // x1 is listed once with its lags in the preferences; x2 as itself
  Rows rows = list_rows(sr->rvars1);
  Rows real;
  for (auto r : rows) {
    if (!is_lag_dummy(r.first, r.second, LAG_CTX_X)) {
      real.push_back(r);
    }
  }
  EXPECT_EQ(real, (Rows{{0, 0}, {v("x1"), 0}, {v("x2"), 0}}));
  int lmin = -1, lmax = -1;
  const int *specific = nullptr;
  get_lag_preference(v("x1"), &lmin, &lmax, &specific, LAG_CTX_X, sr);
  EXPECT_EQ(std::make_pair(lmin, lmax), std::make_pair(0, 1));
  EXPECT_EQ(lags_enabled_for_context(LAG_CTX_Y_X), 1);
  take_screenshot("modify_model_ols_lags");
  ASSERT_NO_FATAL_FAILURE(ok_reestimates(static_cast<const Model *>(vwin->data), 1e-10));
}

TEST_F(ModifyModel, ArimaReopensWithItsOrdersAndOkEstimatesTheSameModel) {
  ViewerWindow *vwin = nullptr;
  Selector *sr = nullptr;
  ASSERT_NO_FATAL_FAILURE(reopen("arima 1 1 1 ; y 0 x1", CMD_ARIMA, &vwin, &sr));
  EXPECT_EQ(spin_value(sr->extra[0]), 1);
  EXPECT_EQ(spin_value(sr->extra[1]), 1);
  EXPECT_EQ(spin_value(sr->extra[2]), 1);
  Rows rows = list_rows(sr->rvars1);
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(v("x1"), 0)), rows.end());
  take_screenshot("modify_model_arima");
  // exact ML by numerical optimisation on both sides: the same start and data, so close
  ASSERT_NO_FATAL_FAILURE(ok_reestimates(static_cast<const Model *>(vwin->data), 1e-6));
}

// A viewer of a VAR or VECM holding the core's system, as the system windows will.
ViewerWindow *system_viewer(const char *line, int role) {
  int err = 0;
  int *list = nullptr;
  VarSystem *var = nullptr;
  if (role == ROLE_VAR) {
    list = vemzo_list_from_varnames(line, dataset, &err);
    var = vemzo_VAR(2, nullptr, list, dataset, vemzo_opt('Q'), nullptr, &err);
  } else {
    list = vemzo_list_from_varnames(line, dataset, &err);
    var = vemzo_VECM(3, 1, list, dataset, vemzo_opt('Q'), nullptr, &err);
  }
  vemzo_list_free(list);
  if (var == nullptr) {
    ADD_FAILURE() << line << ": " << vemzo_errmsg_get();
    return nullptr;
  }
  vemzo_object_ref(var, VEMZO_OBJ_VAR);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  vemzo_VAR_print(var, dataset, 0, prn);
  return view_buffer(prn, 78, 400, "system", role, var);
}

TEST_F(ModifyModel, VarAndVecmWindowsReopenTheirDialog) {
  ViewerWindow *vwin = system_viewer("y1 y2", ROLE_VAR);
  ASSERT_NE(vwin, nullptr);
  selector_from_model(vwin);
  pump_events();
  Selector *sr = open_selector;
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->ci, CMD_VAR);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "vemzo: VAR");
  EXPECT_EQ(spin_value(sr->extra[0]), 2);
  EXPECT_EQ(list_rows(sr->rvars1), (Rows{{v("y1"), 0}, {v("y2"), 0}}));
  // OK estimates the same VAR again, in a window of its own
  ASSERT_NO_FATAL_FAILURE(press_ok());
  std::vector<ViewerWindow *> vars = windows_with_role(ROLE_VAR);
  ASSERT_EQ(vars.size(), 2u);
  const VarSystem *a = static_cast<const VarSystem *>(vars.front()->data);
  const VarSystem *b = static_cast<const VarSystem *>(vars.back()->data);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->order, 2);
  int err = 0;
  Matrix *ca = vemzo_VAR_get_matrix(a, VAR_MATRIX_COEFF, &err);
  Matrix *cb = vemzo_VAR_get_matrix(b, VAR_MATRIX_COEFF, &err);
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(cb, nullptr);
  ASSERT_EQ(ca->rows * ca->cols, cb->rows * cb->cols);
  for (int i = 0; i < ca->rows * ca->cols; i++) {
    EXPECT_NEAR(ca->values[i], cb->values[i], 1e-10 * (1 + std::abs(ca->values[i]))) << i;
  }
  vemzo_matrix_free(ca);
  vemzo_matrix_free(cb);
  EXPECT_NE(log_text().find("var 2 y1 y2"), std::string::npos) << log_text();

  vwin = system_viewer("y1 y2", ROLE_VECM);
  ASSERT_NE(vwin, nullptr);
  selector_from_model(vwin);
  pump_events();
  sr = open_selector;
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->ci, CMD_VECM);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "vemzo: VECM");
  EXPECT_EQ(spin_value(sr->extra[0]), 3);
  EXPECT_EQ(spin_value(sr->extra[1]), 1);
  EXPECT_EQ(list_rows(sr->rvars1), (Rows{{v("y1"), 0}, {v("y2"), 0}}));
  EXPECT_EQ(model_opt, 0u);
  take_screenshot("modify_model_vecm");
}

// The VAR lag-selection dialog of the Model menu reopens with the remembered endogenous
// series; its OK runs the VAR command's lag selection and shows the table vemzocli prints
// for the logged line, with no system left behind.
TEST_F(ModifyModel, VarLagSelectionShowsTheTableOfTheLoggedLine) {
  ViewerWindow *vwin = system_viewer("y1 y2", ROLE_VAR);
  ASSERT_NE(vwin, nullptr);
  selector_from_model(vwin);
  pump_events();
  ASSERT_NE(open_selector, nullptr);
  gtk_widget_destroy(open_selector->dlg);
  pump_events();
  Selector *sr =
      selection_dialog(CMD_VLAGSEL, "vemzo: VAR lag selection", nullptr, do_vector_model);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(list_rows(sr->rvars1), (Rows{{v("y1"), 0}, {v("y2"), 0}}));
  ASSERT_NO_FATAL_FAILURE(press_ok());
  EXPECT_EQ(windows_with_role(ROLE_VAR).size(), 1u) << "lag selection keeps no system";
  ViewerWindow *table = window_of_role(ROLE_VLAGSEL);
  ASSERT_NE(table, nullptr);
  std::string log = log_text();
  size_t at = log.find("var ");
  ASSERT_NE(at, std::string::npos) << log;
  std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("--lagselect"), std::string::npos) << line;
  ProgramRun run;
  run_script_numbers(VEMZO_CLI_PROGRAM, std::string(kData) + line + "\n", "NONE", &run);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // the table's rows (lag, criteria) appear in the window as vemzocli prints them
  std::string text = window_text(table);
  int rows = 0;
  gchar **lines = g_strsplit(run.out.c_str(), "\n", -1);
  for (gchar **p = lines; *p != nullptr; p++) {
    if (g_regex_match_simple("^\\s+[0-9]+\\s+-?[0-9.]+", *p, GRegexCompileFlags(0),
                             GRegexMatchFlags(0))) {
      EXPECT_NE(text.find(*p), std::string::npos) << *p << "\n" << text;
      rows++;
    }
  }
  g_strfreev(lines);
  EXPECT_GT(rows, 0) << run.out;
}

// Modify model on a nonlinear model reopens its editor with the block it was written in.
TEST_F(ModifyModel, NonlinearModelsReopenTheirEditor) {
  ASSERT_EQ(run_script("scalar b0 = 1\nscalar b1 = 0\nnls y = b0 + b1*x1\nparams b0 b1\n"
                       "end nls --quiet\n"),
            0)
      << vemzo_errmsg_get();
  Model *pmod = get_last_model();
  ASSERT_NE(pmod, nullptr);
  ASSERT_EQ(pmod->command, CMD_NLS);
  vemzo_object_ref(pmod, VEMZO_OBJ_MODEL); // the window's reference
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  printmodel(pmod, dataset, 0, prn);
  ViewerWindow *vwin = view_model(prn, pmod, "nls");
  ASSERT_NE(vwin, nullptr);
  selector_from_model(vwin);
  pump_events();
  ASSERT_NE(open_edit_dialog, nullptr);
  EXPECT_EQ(open_selector, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_edit_dialog)),
               "vemzo: nonlinear least squares");
  auto *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->data, pmod);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  char *text = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
  const char *block = static_cast<const char *>(vemzo_model_get_data(pmod, "nlinfo"));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(text, block);
  EXPECT_NE(strstr(text, "b0 + b1*x1"), nullptr) << text;
  g_free(text);
  gtk_widget_destroy(open_edit_dialog);
  pump_events();
}

// Deleting series through the program's delete command clears the remembered set when a
// remembered series is affected, and only then.
TEST_F(ModifyModel, DeletingSeriesClearsTheRememberedChoices) {
  ViewerWindow *vwin = estimated("ols y 0 x1", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  remember_model_spec(static_cast<const Model *>(vwin->data), dataset);
  close_windows_of_role(ROLE_MODEL); // a model in a window keeps its series from deletion
  pump_events();
  ASSERT_NE(xlist, nullptr);
  offvar = v("y2");
  const int y = v("y");
  ASSERT_GT(y, v("y2"));
  ASSERT_EQ(emulate_console_command("series extra = 1"), 0);
  ASSERT_EQ(emulate_console_command("delete extra"), 0);
  EXPECT_NE(xlist, nullptr) << "a series above every remembered one leaves the set alone";
  EXPECT_EQ(default_y, y);
  ASSERT_EQ(emulate_console_command("delete x2"), 0);
  EXPECT_EQ(xlist, nullptr);
  EXPECT_EQ(default_y, -1);
  EXPECT_EQ(offvar, 0);
}

} // namespace
