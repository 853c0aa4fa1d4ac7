// The model dialog driven through its own widgets under Xvfb: choosing the
// dependent variable and regressors, OK, the line in the command log under the model's
// number, and the model's coefficients against what vemzocli gives for the same line.
#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "selector/varlists.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"
#include "vemzo/uservar.h"

namespace {

std::string data_file() {
  return fixture_path("selector/model_main.csv");
}

// The coefficients vemzocli estimates for line on the fixture, at full precision.
std::vector<double> cli_coefficients(const std::string &line, int k) {
  std::string script = "open \"" + data_file() + "\"\n" + line + " --quiet\nmatrix b = $coeff\n";
  for (int i = 1; i <= k; i++) {
    script += "printf \"COEF %.17g\\n\", b[" + std::to_string(i) + "]\n";
  }
  ProgramRun run;
  std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM, script, "COEF", &run);
  EXPECT_EQ(static_cast<int>(out.size()), k) << run.out << run.err;
  return out;
}

std::string accessible_name(GtkWidget *w) {
  AtkObject *a = gtk_widget_get_accessible(w);
  const char *n = a != nullptr ? atk_object_get_name(a) : nullptr;
  return n != nullptr ? n : "";
}

// The row of the selector's table that holds w.
int table_row_of(Selector *sr, GtkWidget *w) {
  while (w != nullptr && gtk_widget_get_parent(w) != sr->table) {
    w = gtk_widget_get_parent(w);
  }
  if (w == nullptr) {
    return -1;
  }
  guint top = 0;
  gtk_container_child_get(GTK_CONTAINER(sr->table), w, "top-attach", &top, nullptr);
  return static_cast<int>(top);
}

// The middle-column button named name that serves w: the one nearest to w's table row.
GtkWidget *button_beside(Selector *sr, GtkWidget *w, const char *name) {
  const int row = table_row_of(sr, w);
  std::vector<GtkWidget *> all;
  collect_widgets(sr->table, &all);
  GtkWidget *best = nullptr;
  int best_gap = 1 << 20;
  for (GtkWidget *b : all) {
    int gap = std::abs(table_row_of(sr, b) - row);
    if (GTK_IS_BUTTON(b) && accessible_name(b) == name && gap < best_gap) {
      best = b;
      best_gap = gap;
    }
  }
  return best;
}

// The first button whose accessible name starts with prefix (the second list's "Add to ...").
GtkWidget *button_named_like(GtkWidget *top, const std::string &prefix) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *b : all) {
    if (GTK_IS_BUTTON(b) && accessible_name(b).rfind(prefix, 0) == 0) {
      return b;
    }
  }
  return nullptr;
}

GtkWidget *ok_button_of(Selector *sr) {
  std::vector<GtkWidget *> all;
  collect_widgets(sr->action_area, &all);
  for (GtkWidget *b : all) {
    if (!GTK_IS_BUTTON(b)) {
      continue;
    }
    const char *label = gtk_button_get_label(GTK_BUTTON(b));
    std::string l = label != nullptr ? label : "";
    if (l == "gtk-ok" || l == "_OK" || l == "OK" || accessible_name(b) == "OK") {
      return b;
    }
  }
  return nullptr;
}

// Selects the rows of the given series in the left list.
void select_in_left(Selector *sr, std::initializer_list<const char *> names) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  gtk_tree_selection_unselect_all(sel);
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  for (const char *name : names) {
    int v = series_index(dataset, name);
    GtkTreeIter it;
    bool found = false;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok && !found;
         ok = gtk_tree_model_iter_next(m, &it)) {
      int id = -1, lag = 0;
      gtk_tree_model_get(m, &it, COL_ID, &id, COL_LAG, &lag, -1);
      if (id == v && lag == 0) {
        gtk_tree_selection_select_iter(sel, &it);
        found = true;
      }
    }
    ASSERT_TRUE(found) << name;
  }
}

Model *shown_model() {
  ViewerWindow *vwin = window_of_role(ROLE_MODEL);
  return vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
}

void close_model_windows() {
  close_windows_of_role(ROLE_MODEL);
}

struct ModelCase {
  const char *what;
  int ci;
  const char *y;
  std::vector<const char *> xs;
  const char *extra; // the weight variable
  std::vector<const char *> inst;
  const char *line; // the line vemzocli runs, and the log's canonical line
  int k;            // coefficients
};

class DoModel : public ::testing::TestWithParam<ModelCase> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_ = dataset;
    dset_ = csv_read_dataset(data_file().c_str(), nullptr, 0, nullptr, &err_);
    ASSERT_NE(dset_, nullptr) << err_;
    dataset = dset_;
    clear_selector();
    model_count_reset();
  }
  void TearDown() override {
    if (open_selector != nullptr && open_selector->dlg != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    close_model_windows();
    end_gui_commands();
    dataset = saved_;
    destroy_dataset(dset_);
  }

  // Opens the dialog for c and makes the choices through its widgets.
  Selector *specify(const ModelCase &c) {
    Selector *sr = modelspec_dialog(c.ci);
    EXPECT_NE(sr, nullptr);
    if (sr == nullptr) {
      return nullptr;
    }
    pump_events();
    select_in_left(sr, {c.y});
    GtkWidget *choose = button_beside(sr, sr->depvar, "Choose");
    EXPECT_NE(choose, nullptr);
    gtk_button_clicked(GTK_BUTTON(choose));
    EXPECT_EQ(selector_get_depvar_number(sr), series_index(dataset, c.y));
    if (c.extra != nullptr) {
      select_in_left(sr, {c.extra});
      GtkWidget *b = button_named_like(sr->table, "Choose: ");
      EXPECT_NE(b, nullptr);
      gtk_button_clicked(GTK_BUTTON(b));
    }
    GtkWidget *add1 = button_beside(sr, sr->rvars1, "Add");
    EXPECT_NE(add1, nullptr);
    for (const char *x : c.xs) {
      select_in_left(sr, {x});
      gtk_button_clicked(GTK_BUTTON(add1));
    }
    if (!c.inst.empty()) {
      GtkWidget *add2 = button_named_like(sr->table, "Add to ");
      EXPECT_NE(add2, nullptr);
      for (const char *z : c.inst) {
        select_in_left(sr, {z});
        gtk_button_clicked(GTK_BUTTON(add2));
      }
    }
    pump_events();
    return sr;
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
  int err_ = 0;
};

TEST_P(DoModel, EstimatesWhatTheCommandLineProgramEstimates) {
  const ModelCase &c = GetParam();
  Selector *sr = specify(c);
  ASSERT_NE(sr, nullptr);
  take_screenshot(std::string("do_model_dialog_") + c.what);
  GtkWidget *ok = ok_button_of(sr);
  ASSERT_NE(ok, nullptr);
  // a message box would stop the road: answer it, and fail with what it said
  std::string box_text;
  bool box_seen = false, no_box = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        box_seen = true;
        char *text = nullptr;
        if (GTK_IS_MESSAGE_DIALOG(dlg)) {
          g_object_get(dlg, "text", &text, nullptr);
        }
        box_text = text != nullptr ? text : "";
        g_free(text);
        gtk_widget_destroy(dlg);
      },
      &no_box, nullptr, 1500);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_until([&] { return box_seen || no_box; }, 3000);
  EXPECT_FALSE(box_seen) << box_text;
  EXPECT_EQ(open_selector, nullptr) << "the dialog stayed open";

  Model *pmod = shown_model();
  ASSERT_NE(pmod, nullptr);
  EXPECT_EQ(pmod->id, 1);
  take_screenshot(std::string("do_model_result_") + c.what);

  int err = 0;
  char *log = get_logfile_content(&err);
  ASSERT_NE(log, nullptr);
  std::string text(log);
  g_free(log);
  EXPECT_NE(text.find(std::string("# model 1\n") + c.line + "\n"), std::string::npos) << text;

  std::vector<double> want = cli_coefficients(c.line, c.k);
  ASSERT_EQ(pmod->n_coeffs, c.k);
  for (int i = 0; i < c.k && i < static_cast<int>(want.size()); i++) {
    // the same estimator on the same data: agreement to rounding
    EXPECT_NEAR(pmod->coeffs[i], want[i], 1e-10 * (1 + std::abs(want[i]))) << c.what << " " << i;
  }
}

const ModelCase kCases[] = {
    {"ols", CMD_OLS, "y", {"x1", "x2"}, nullptr, {}, "ols y 0 x1 x2", 3},
    {"wls", CMD_WLS, "y", {"x1"}, "w", {}, "wls w y 0 x1", 2},
    {"tsls", CMD_TSLS, "y", {"x1", "x2"}, nullptr, {"x1", "z"}, "tsls y 0 x1 x2 ; 0 x1 z", 3},
    {"logit", CMD_LOGIT, "yb", {"x1", "x2"}, nullptr, {}, "logit yb 0 x1 x2", 3},
    {"probit", CMD_PROBIT, "yb", {"x1", "x2"}, nullptr, {}, "probit yb 0 x1 x2", 3},
};

INSTANTIATE_TEST_SUITE_P(Estimators, DoModel, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.what); });

// The Model menu's actions open the model dialog for their estimator.
TEST_F(DoModel, ModelMenuActionOpensTheDialog) {
  GtkAction *a = gtk_action_new("ols", "OLS", nullptr, nullptr);
  model_callback(a, nullptr);
  pump_events();
  ASSERT_NE(open_selector, nullptr);
  EXPECT_EQ(open_selector->ci, CMD_OLS);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_selector->dlg)), "vemzo: specify model");
  g_object_unref(a);
}

// An estimation the core refuses (shares outside the logistic's bounds): its error is
// shown, nothing is logged, no model window opens and the dialog stays open with the
// user's choices.
TEST_F(DoModel, EstimationTheCoreRefusesShowsItsError) {
  ModelCase c{"logistic", CMD_LOGISTIC, "y", {"x1"}, nullptr, {}, "logistic y 0 x1", 2};
  Selector *sr = specify(c);
  ASSERT_NE(sr, nullptr);
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  gtk_button_clicked(GTK_BUTTON(ok_button_of(sr)));
  pump_until([&] { return seen.seen || timed_out; }, 3000);
  ASSERT_TRUE(seen.seen);
  EXPECT_NE(seen.text.find("logistic"), std::string::npos) << seen.text;
  EXPECT_NE(seen.text.find("strictly between"), std::string::npos) << seen.text;
  EXPECT_EQ(shown_model(), nullptr);
  EXPECT_EQ(open_selector, sr);
  EXPECT_EQ(selector_get_depvar_number(sr), series_index(dataset, "y"));
  int err = 0;
  char *log = get_logfile_content(&err);
  std::string text = log != nullptr ? log : "";
  g_free(log);
  EXPECT_EQ(text.find("tobit"), std::string::npos) << text;
}

} // namespace

namespace {

// A MIDAS term made of series is named as a list before the line is written: a lone term whose
// first series is STEM_xx takes STEM unless that name is taken, otherwise "HFL___1".
TEST_F(DoModel, MidasTermOfSeriesIsNamedAsAList) {
  struct Case {
    const char *taken; // a series renamed to this name first, or NULL
    const char *term;
  } cases[] = {{nullptr, "mds(hf,1,2,0)"}, {"hf", "mds(HFL___1,1,2,0)"}};
  for (const Case &c : cases) {
    ASSERT_EQ(dataset_rename_series(dataset, series_index(dataset, "x1"), "hf_m2"), 0);
    if (c.taken != nullptr) {
      ASSERT_EQ(dataset_rename_series(dataset, series_index(dataset, "w"), c.taken), 0);
    }
    MidasTermSpec term{};
    term.n_terms = 1;
    term.series = series_index(dataset, "hf_m2");
    term.n_periods = 2;
    term.term_type = 0;
    term.min_lag = 1;
    term.max_lag = 2;
    char list[] = " y 0";
    Selector sr;
    sr.ci = CMD_MIDASREG;
    sr.cmdlist = list;
    sr.extra_data = &term;
    SeenBox seen; // the core does not estimate MIDAS regressions yet: its error is shown
    bool timed_out = false;
    answer_next_box(seen, &timed_out);
    do_model(&sr);
    pump_until([&] { return seen.seen || timed_out; }, 3000);
    sr.cmdlist = nullptr; // the record does not own these here
    sr.extra_data = nullptr;
    EXPECT_NE(std::string(get_lib_cmdline()).find(c.term), std::string::npos) << get_lib_cmdline();
    const char *name = c.taken != nullptr ? "HFL___1" : "hf";
    EXPECT_NE(get_user_var_by_name(name), nullptr) << name;
    ASSERT_EQ(dataset_rename_series(dataset, term.series, "x1"), 0);
    if (c.taken != nullptr) {
      ASSERT_EQ(dataset_rename_series(dataset, series_index(dataset, c.taken), "w"), 0);
    }
  }
}

} // namespace
