// The windows of VARs, VECMs and systems under Xvfb: their menus by kind, size, rank and data;
// every item run on each kind (tests, displays, forecasts after adding observations, responses
// and decompositions as text and plots, the bootstrap with a changed ordering, roots, EC plots,
// residual saves and the VECM matrices); the ordering kept or cleared; the replication setting
// put back; short data refused with error 45 rather than an inverted spin; and a window whose
// record holds no estimates.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "models/syswin.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/models/saved_formats.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/system.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// Answers every dialog that appears while it lives: message boxes are read and closed, the
// add-observations dialog gets `addobs`, the name dialog's proposal is noted, and the rest are
// handed to `custom` (when set) or confirmed with OK.
struct Driver {
  std::vector<std::string> boxes, dialogs, names;
  std::function<bool(GtkWidget *)> custom;
  int addobs = 6;
  guint source = 0;
  Driver() { source = g_timeout_add(20, tick, this); }
  ~Driver() { g_source_remove(source); }
  static gboolean tick(gpointer p) {
    auto *d = static_cast<Driver *>(p);
    GtkWidget *dlg = next_unmet_dialog("driven");
    if (dlg == nullptr) {
      return G_SOURCE_CONTINUE;
    }
    if (GTK_IS_MESSAGE_DIALOG(dlg)) {
      d->boxes.push_back(message_dialog_text(dlg));
      click_response(dlg, GTK_RESPONSE_CLOSE);
      return G_SOURCE_CONTINUE;
    }
    const char *t = gtk_window_get_title(GTK_WINDOW(dlg));
    d->dialogs.push_back(t != nullptr ? t : "");
    if (GtkWidget *spin = widget_named(dlg, "add-obs-spin")) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), d->addobs);
    }
    auto entries = widgets_of_type(dlg, GTK_TYPE_ENTRY);
    for (GtkWidget *e : entries) {
      if (!GTK_IS_SPIN_BUTTON(e)) {
        d->names.push_back(gtk_entry_get_text(GTK_ENTRY(e)));
      }
    }
    if (d->custom && d->custom(dlg)) {
      return G_SOURCE_CONTINUE;
    }
    GtkWidget *ok = find_button(dlg, "gtk-ok");
    if (ok == nullptr) {
      ok = find_button(dlg, "_OK");
    }
    if (ok != nullptr) {
      gtk_button_clicked(GTK_BUTTON(ok));
    } else if (!click_response(dlg, GTK_RESPONSE_ACCEPT) && !click_response(dlg, GTK_RESPONSE_OK)) {
      gtk_widget_destroy(dlg);
    }
    return G_SOURCE_CONTINUE;
  }
};

// Cancels a dialog with its Cancel button, or by its response.
void cancel(GtkWidget *dlg) {
  GtkWidget *b = find_button(dlg, "gtk-cancel");
  if (b == nullptr) {
    b = find_button(dlg, "_Cancel");
  }
  if (b != nullptr) {
    gtk_button_clicked(GTK_BUTTON(b));
  } else if (!click_response(dlg, GTK_RESPONSE_CANCEL)) {
    gtk_widget_destroy(dlg);
  }
}

GtkAction *find_action(ViewerWindow *vwin, const std::string &name) {
  if (vwin->ui == nullptr) {
    return nullptr;
  }
  for (GList *g = gtk_ui_manager_get_action_groups(vwin->ui); g != nullptr; g = g->next) {
    GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(g->data), name.c_str());
    if (a != nullptr) {
      return a;
    }
  }
  return nullptr;
}

bool has(ViewerWindow *vwin, const std::string &name) {
  return find_action(vwin, name) != nullptr;
}

std::string label_of(ViewerWindow *vwin, const std::string &name) {
  GtkAction *a = find_action(vwin, name);
  const char *l = a != nullptr ? gtk_action_get_label(a) : nullptr;
  return l != nullptr ? l : "";
}

bool sensitive_at(ViewerWindow *vwin, const char *path) {
  GtkAction *a = gtk_ui_manager_get_action(vwin->ui, path);
  return a != nullptr && gtk_action_get_sensitive(a);
}

// The action names of the items under a menu path, in menu order.
std::vector<std::string> items_under(ViewerWindow *vwin, const char *path) {
  std::vector<std::string> out;
  GtkWidget *w = gtk_ui_manager_get_widget(vwin->ui, path);
  if (w == nullptr || !GTK_IS_MENU_ITEM(w)) {
    return out;
  }
  GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w));
  if (menu == nullptr) {
    return out;
  }
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    GtkAction *a = gtk_activatable_get_related_action(GTK_ACTIVATABLE(l->data));
    if (a != nullptr) {
      out.push_back(gtk_action_get_name(a));
    }
  }
  g_list_free(kids);
  return out;
}

void activate(ViewerWindow *vwin, const std::string &name) {
  GtkAction *a = find_action(vwin, name);
  ASSERT_NE(a, nullptr) << name;
  gtk_action_activate(a);
  pump_events();
}

std::string plot_text() {
  std::string s;
  read_text_file(vemzo_plotfile(), s);
  return s;
}

// A deterministic stand-in for random draws in (-0.5, 0.5).
struct Lcg {
  unsigned long s = 12345;
  double next() {
    s = (s * 1103515245UL + 12345UL) % 2147483648UL;
    return static_cast<double>(s) / 2147483648.0 - 0.5;
  }
};

class SystemWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_ = dataset;
    g_strlcpy(latex, "no-such-latex-program", sizeof latex);
    latex_check_reset();
    bootrep_ = libset_get_int(LIBSET_BOOTREP);
  }
  void TearDown() override {
    close_all_windows();
    end_gui_commands();
    dataset = saved_;
    destroy_dataset(dset_);
    user_vars_clear();
    libset_set_int(LIBSET_BOOTREP, bootrep_);
    latex_check_reset();
  }

  // n stationary series y1..yn, three cointegrated random walks w1..w3 and x, over T
  // observations (quarterly from 1980:1 when ts, else undated).
  void make_data(int n, int T = 80, bool ts = true) {
    destroy_dataset(dset_);
    dset_ = create_new_dataset(n + 5, T, 0);
    ASSERT_NE(dset_, nullptr);
    for (int i = 0; i < n; i++) {
      dataset_rename_series(dset_, 1 + i, ("y" + std::to_string(i + 1)).c_str());
    }
    const char *others[] = {"w1", "w2", "w3", "x"};
    for (int i = 0; i < 4; i++) {
      dataset_rename_series(dset_, 1 + n + i, others[i]);
    }
    if (ts) {
      ASSERT_EQ(simple_set_obs(dset_, 4, "1980:1", vemzo_opt('T')), 0);
    }
    Lcg r;
    double walk = 0;
    for (int t = 0; t < T; t++) {
      for (int i = 0; i < n; i++) {
        double prev = t > 0 ? dset_->values[1 + i][t - 1] : 0;
        double other = t > 0 ? dset_->values[1 + (i + 1) % n][t - 1] : 0;
        dset_->values[1 + i][t] = 0.5 * prev + 0.2 * other + r.next();
      }
      walk += r.next();
      dset_->values[1 + n][t] = walk + 0.3 * r.next();
      dset_->values[2 + n][t] = 0.5 * walk + 0.3 * r.next();
      dset_->values[3 + n][t] = -walk + 0.3 * r.next();
      dset_->values[4 + n][t] = r.next();
    }
    dataset = dset_;
  }

  int v(const char *name) { return series_index(dataset, name); }

  // The window the window layer makes for a record, holding one reference on it.
  ViewerWindow *show(void *rec, int role, int type) {
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    pputs(prn, "estimates\n");
    vemzo_object_ref(rec, type);
    ViewerWindow *w = view_buffer(prn, 78, 400, "vemzo: system", role, rec);
    pump_events();
    return w;
  }

  ViewerWindow *var_window(int n, int order = 1, bool with_x = false) {
    std::vector<int> list = {n};
    for (int i = 0; i < n; i++) {
      list.push_back(v(("y" + std::to_string(i + 1)).c_str()));
    }
    int exo[] = {1, v("x")};
    int err = 0;
    VarSystem *var = vemzo_VAR(order, with_x ? exo : nullptr, list.data(), dataset, vemzo_opt('Q'),
                               nullptr, &err);
    EXPECT_EQ(err, 0) << vemzo_errmsg_get();
    return var != nullptr ? show(var, ROLE_VAR, VEMZO_OBJ_VAR) : nullptr;
  }

  ViewerWindow *vecm_window(int rank, VarSystem **out = nullptr) {
    int list[] = {3, v("w1"), v("w2"), v("w3")};
    int err = 0;
    VarSystem *var = vemzo_VECM(2, rank, list, dataset, 0, nullptr, &err);
    EXPECT_EQ(err, 0) << vemzo_errmsg_get();
    if (out != nullptr) {
      *out = var;
    }
    return var != nullptr ? show(var, ROLE_VECM, VEMZO_OBJ_VAR) : nullptr;
  }

  // A system of n equations yi on const, x and yi(-1)-free regressors, with an identity
  // when asked.
  ViewerWindow *system_window(int n, bool identity = false, EquationSystem **out = nullptr) {
    int err = 0;
    EquationSystem *sys = equation_system_start("method=ols", "s", 0, &err);
    EXPECT_NE(sys, nullptr);
    for (int i = 0; i < n; i++) {
      int list[] = {3, v(("y" + std::to_string(i + 1)).c_str()), 0, v("x")};
      EXPECT_EQ(equation_system_append(sys, list), 0);
    }
    if (identity) {
      EXPECT_EQ(system_parse_line(sys, "identity w3 = y1 + y2", dataset), 0) << vemzo_errmsg_get();
      std::string endog = "endog";
      for (int i = 0; i < n; i++) {
        endog += " y" + std::to_string(i + 1);
      }
      endog += " w3";
      EXPECT_EQ(system_parse_line(sys, endog.c_str(), dataset), 0) << vemzo_errmsg_get();
    }
    EXPECT_EQ(equation_system_estimate(sys, dataset, vemzo_opt('Q'), nullptr), 0)
        << vemzo_errmsg_get();
    if (out != nullptr) {
      *out = sys;
    }
    return show(sys, ROLE_SYSTEM, VEMZO_OBJ_SYSTEM);
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
  int bootrep_ = 0;
};

TEST_F(SystemWindow, VarMenusFollowTheNumberOfEquations) {
  struct Case {
    int n;
    bool sigma, combo, multi, multi_irf;
  } cases[] = {
      {1, false, false, false, false},
      {2, true, true, true, true},
      {4, true, true, true, true},
      {5, true, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    make_data(c.n);
    ViewerWindow *w = var_window(c.n);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->mbar, nullptr);
    EXPECT_EQ(has(w, "sigma"), c.sigma);
    EXPECT_EQ(has(w, "comboresid var"), c.combo);
    EXPECT_EQ(has(w, "multiresid var"), c.multi);
    EXPECT_EQ(has(w, "MultiIrf"), c.multi_irf);
    EXPECT_TRUE(has(w, "autocorr") && has(w, "ARCH") && has(w, "normtest"));
    EXPECT_FALSE(has(w, "restrict")); // a VAR's restrictions go through omit
    EXPECT_FALSE(has(w, "yhat"));
    EXPECT_FALSE(has(w, "ecplot"));
    EXPECT_TRUE(has(w, "VarIrf") && has(w, "VarDecomp") && has(w, "VarRoots"));
    // one residual save, residual plot, forecast, response menu and FEVD item per variable
    for (int i = 0; i < c.n; i++) {
      EXPECT_TRUE(has(w, "resid " + std::to_string(i)));
      EXPECT_EQ(label_of(w, "residplot_" + std::to_string(i + 1) + " var"),
                "y" + std::to_string(i + 1));
      EXPECT_TRUE(has(w, "fcast " + std::to_string(i)));
      EXPECT_EQ(label_of(w, "targ_" + std::to_string(i)), "Response of y" + std::to_string(i + 1));
      EXPECT_EQ(label_of(w, "FEVD:" + std::to_string(i)), "y" + std::to_string(i + 1));
      for (int k = 0; k < c.n; k++) {
        EXPECT_EQ(label_of(w, "Imp:" + std::to_string(i) + ":" + std::to_string(k)),
                  "to y" + std::to_string(k + 1));
      }
    }
    EXPECT_FALSE(has(w, "resid " + std::to_string(c.n)));
    EXPECT_EQ(items_under(w, "/menubar/Save").size(), static_cast<size_t>(c.n));
    // no LaTeX program: no LaTeX menu at all
    EXPECT_EQ(gtk_ui_manager_get_widget(w->ui, "/menubar/LaTeX"), nullptr);
    close_all_windows();
  }
}

// The LaTeX menu of a system window copies the system's printed text set verbatim in TeX.
TEST_F(SystemWindow, ALatexProgramAddsTheLatexMenuThatCopiesTheSystemAsTex) {
  g_strlcpy(latex, "sh", sizeof latex); // any program on PATH stands for LaTeX here
  latex_check_reset();
  make_data(2);
  ViewerWindow *w = system_window(2);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(items_under(w, "/menubar/LaTeX"),
            (std::vector<std::string>{"TeXView", "TeXCopy", "TeXSave"}));
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, "before", -1);
  Driver d;
  activate(w, "TeXCopy");
  EXPECT_TRUE(d.boxes.empty());
  char *copied = gtk_clipboard_wait_for_text(cb);
  const std::string tex = copied != nullptr ? copied : "";
  g_free(copied);
  EXPECT_EQ(tex.rfind("\\begin{verbatim}\n", 0), 0u) << tex;
  EXPECT_NE(tex.find("\\end{verbatim}"), std::string::npos) << tex;
  EXPECT_GT(tex.size(), 100u) << tex;
}

TEST_F(SystemWindow, TestItemsFollowTheDataAndTheVarsTerms) {
  // undated data: no autocorrelation or ARCH tests
  make_data(2, 80, false);
  ViewerWindow *w = var_window(2);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(has(w, "autocorr"));
  EXPECT_FALSE(has(w, "ARCH"));
  EXPECT_TRUE(has(w, "normtest"));
  EXPECT_FALSE(has(w, "VarOmit"));
  close_all_windows();
  make_data(2);
  w = var_window(2, 1, true);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(has(w, "VarOmit"));
  EXPECT_EQ(items_under(w, "/menubar/Tests"),
            (std::vector<std::string>{"autocorr", "ARCH", "normtest", "VarOmit"}));
}

TEST_F(SystemWindow, VecmMenusFollowTheRank) {
  make_data(2);
  for (int rank : {1, 2}) {
    SCOPED_TRACE("rank " + std::to_string(rank));
    ViewerWindow *w = vecm_window(rank);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(label_of(w, "ecplot"), rank == 1 ? "EC plot" : "Combined EC plot");
    EXPECT_TRUE(has(w, "restrict"));
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(has(w, "EC " + std::to_string(i)), i < rank);
    }
    EXPECT_EQ(label_of(w, "EC 0"), "EC term 1");
    EXPECT_EQ(label_of(w, "matrix 72"), "alpha");
    EXPECT_EQ(label_of(w, "matrix 73"), "beta");
    EXPECT_EQ(label_of(w, "matrix 74"), "var(beta)");
    // three residual saves, the EC terms, then the three matrices
    EXPECT_EQ(items_under(w, "/menubar/Save").size(), static_cast<size_t>(3 + rank + 3));
    EXPECT_TRUE(has(w, "MultiIrf"));
    EXPECT_TRUE(has(w, "residplot_3 vecm"));
    close_all_windows();
  }
}

TEST_F(SystemWindow, SystemMenusByNumberOfEquationsAndIdentities) {
  struct Case {
    int n;
    bool identity;
  } cases[] = {{1, false}, {3, false}, {3, true}, {10, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + (c.identity ? " with an identity" : ""));
    make_data(c.n);
    ViewerWindow *w = system_window(c.n, c.identity);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(has(w, "uhat") && has(w, "yhat") && has(w, "restrict"));
    EXPECT_EQ(has(w, "sigma"), c.n > 1);
    EXPECT_EQ(has(w, "comboresid system"), c.n > 1);
    EXPECT_EQ(has(w, "multiresid system"), c.n > 1 && c.n < 10);
    EXPECT_FALSE(has(w, "VarIrf") || has(w, "VarRoots") || has(w, "FEVD") || has(w, "targ_0"));
    // residuals per stochastic equation, forecasts for the identities' variables too
    EXPECT_EQ(items_under(w, "/menubar/Save").size(), static_cast<size_t>(c.n));
    const int m = c.n + (c.identity ? 1 : 0);
    EXPECT_EQ(items_under(w, "/menubar/Analysis/Forecasts").size(), static_cast<size_t>(m));
    if (c.identity) {
      EXPECT_EQ(label_of(w, "fcast 3"), "w3");
    }
    EXPECT_EQ(items_under(w, "/menubar/Graphs/ResidsMenu").size(),
              static_cast<size_t>(c.n + (c.n > 1 ? 1 : 0) + (c.n > 1 && c.n < 10 ? 1 : 0)));
    close_all_windows();
  }
}

TEST_F(SystemWindow, EveryVarItemRuns) {
  make_data(2);
  ViewerWindow *w = var_window(2, 2);
  ASSERT_NE(w, nullptr);
  auto *var = static_cast<VarSystem *>(w->data);
  Driver d;
  struct Item {
    const char *action;
    const char *window_title; // the output window, or NULL for a plot
    const char *plot_kind;
  } items[] = {
      {"autocorr", "vemzo: autocorrelation", nullptr},
      {"ARCH", "vemzo: ARCH test", nullptr},
      {"normtest", "vemzo: Test for normality of residual", nullptr},
      {"uhat", "vemzo: System residuals", nullptr},
      {"sigma", "vemzo: VAR covariance matrix", nullptr},
      {"VarIrf", "vemzo: impulse responses", nullptr},
      {"VarDecomp", "vemzo: variance decompositions", nullptr},
      {"comboresid var", nullptr, ""},
      {"multiresid var", nullptr, ""},
      {"residplot_2 var", nullptr, ""},
      {"VarRoots", nullptr, "roots plot"},
      {"Imp:1:0", nullptr, "impulse response plot"},
      {"MultiIrf", nullptr, "multiple impulse responses"},
      {"FEVD:0", nullptr, "stacked bar chart"},
  };
  for (const Item &it : items) {
    SCOPED_TRACE(it.action);
    std::string before = plot_text();
    activate(w, it.action);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    d.boxes.clear();
    if (it.window_title != nullptr) {
      ViewerWindow *out = window_titled(it.window_title);
      ASSERT_NE(out, nullptr);
      EXPECT_FALSE(window_text(out).empty());
    } else {
      std::string after = plot_text();
      EXPECT_NE(after, before);
      if (*it.plot_kind != '\0') {
        EXPECT_NE(after.find(std::string("# ") + it.plot_kind), std::string::npos)
            << after.substr(0, 200);
      }
    }
  }
  // the text responses keep their horizon as the window's active variable
  ViewerWindow *irf = window_of_role(ROLE_VAR_IRF);
  ASSERT_NE(irf, nullptr);
  EXPECT_EQ(irf->active_var, default_VAR_horizon(dataset));
  EXPECT_EQ(irf->parent, w);
  // the commands of the tests went to the log
  std::string log = log_text();
  EXPECT_NE(log.find("modtest 4 --autocorr"), std::string::npos) << log;
  EXPECT_NE(log.find("modtest 4 --arch"), std::string::npos) << log;
  EXPECT_NE(log.find("modtest --normality"), std::string::npos) << log;

  // residuals of equation 2 saved as a series over the estimation range
  const int before = dataset->series_count;
  activate(w, "resid 1");
  ASSERT_EQ(dataset->series_count, before + 1);
  Matrix *U = vemzo_VAR_get_residual_matrix(var);
  ASSERT_NE(U, nullptr);
  int t1 = 0, t2 = 0;
  vemzo_var_get_sample(var, &t1, &t2);
  EXPECT_STREQ(dataset->series_names[before], "uhat_s2");
  EXPECT_TRUE(std::isnan(dataset->values[before][t1 - 1]));
  EXPECT_DOUBLE_EQ(dataset->values[before][t1 + 5], U->val[U->rows + 5]);
  vemzo_matrix_free(U);
  activate(w, "resid 1"); // the name is taken: a new one, the first kept
  EXPECT_STREQ(dataset->series_names[before + 1], "uhat_s2_2");
}

// VAR, VECM and system windows, and the responses and decompositions of a VAR, copy and save
// each format they offer: their TeX (the text set verbatim) typesets, their RTF reads back.
TEST_F(SystemWindow, ResultWindowsSaveEachFormatTheyOffer) {
  make_data(2);
  const std::string dir = make_test_dir("system-formats");
  ViewerWindow *w = var_window(2, 2);
  ASSERT_NE(w, nullptr);
  ASSERT_NO_FATAL_FAILURE(check_every_offered_format(w, dir, "var", "y2"));
  Driver d;
  activate(w, "VarIrf");
  activate(w, "VarDecomp");
  EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
  for (int role : {ROLE_VAR_IRF, ROLE_VAR_DECOMP}) {
    ViewerWindow *child = window_of_role(role);
    ASSERT_NE(child, nullptr) << role;
    ASSERT_NO_FATAL_FAILURE(
        check_every_offered_format(child, dir, "child" + std::to_string(role), "y1"));
  }
  ViewerWindow *vecm = vecm_window(1);
  ASSERT_NE(vecm, nullptr);
  ASSERT_NO_FATAL_FAILURE(check_every_offered_format(vecm, dir, "vecm", "w3"));
  ViewerWindow *sys = system_window(2);
  ASSERT_NE(sys, nullptr);
  ASSERT_NO_FATAL_FAILURE(check_every_offered_format(sys, dir, "system", "y2"));
}

TEST_F(SystemWindow, ForecastAfterAddingObservations) {
  make_data(2);
  ViewerWindow *w = var_window(2);
  ASSERT_NE(w, nullptr);
  const int T = dataset->obs_count;
  Driver d;
  d.addobs = 6;
  activate(w, "fcast 1");
  EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
  ASSERT_EQ(dataset->obs_count, T + 6);
  ViewerWindow *fc = window_of_role(ROLE_FCAST);
  ASSERT_NE(fc, nullptr);
  auto *fr = static_cast<FitResid *>(fc->data);
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(fr->t1, T);
  EXPECT_EQ(fr->t2, T + 5);
  EXPECT_TRUE(std::isfinite(fr->fitted[T + 5]));
  EXPECT_NEAR(fr->alpha, 0.05, 1e-12);
  char obs1[OBSLEN], obs2[OBSLEN];
  ntolabel(obs1, T, dataset);
  ntolabel(obs2, T + 5, dataset);
  std::string log = log_text();
  EXPECT_NE(log.find("dataset addobs 6"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("fcast ") + obs1 + " " + obs2 + " y2"), std::string::npos) << log;
  // the forecast plot was drawn too
  EXPECT_NE(plot_text().find("forecast"), std::string::npos);
}

TEST_F(SystemWindow, RefusingObservationsEndsTheForecast) {
  make_data(2);
  ViewerWindow *w = var_window(2);
  ASSERT_NE(w, nullptr);
  Driver d;
  d.custom = [](GtkWidget *dlg) {
    if (widget_named(dlg, "add-obs-spin") == nullptr) {
      return false;
    }
    cancel(dlg);
    return true;
  };
  const int T = dataset->obs_count;
  activate(w, "fcast 0");
  EXPECT_EQ(dataset->obs_count, T);
  EXPECT_EQ(window_of_role(ROLE_FCAST), nullptr);
  EXPECT_EQ(d.dialogs.size(), 1u); // no forecast dialog after the refusal
}

// Clicks the dialog's sensitive button of that accessible name; false when there is none.
bool click_accessible(GtkWidget *dlg, const char *name) {
  for (GtkWidget *b : widgets_of_type(dlg, GTK_TYPE_BUTTON)) {
    const char *n = atk_object_get_name(gtk_widget_get_accessible(b));
    if (n != nullptr && strcmp(n, name) == 0 && gtk_widget_is_sensitive(b)) {
      gtk_button_clicked(GTK_BUTTON(b));
      return true;
    }
  }
  return false;
}

// Moves the selected (at first the top) row of the ordering list down.
bool move_first_down(GtkWidget *dlg) {
  return click_accessible(dlg, "Move down");
}

// Selects the second row of the ordering list and moves it up.
bool move_second_up(GtkWidget *dlg) {
  auto views = widgets_of_type(dlg, GTK_TYPE_TREE_VIEW);
  if (views.empty()) {
    return false;
  }
  GtkTreeView *view = GTK_TREE_VIEW(views[0]);
  GtkTreePath *path = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
  gtk_tree_path_free(path);
  return click_accessible(dlg, "Move up");
}

// The names in the dialog's ordering list, top to bottom.
std::vector<std::string> listed_order(GtkWidget *dlg) {
  std::vector<std::string> out;
  auto views = widgets_of_type(dlg, GTK_TYPE_TREE_VIEW);
  if (views.empty()) {
    return out;
  }
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(views[0]));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *s = nullptr;
    gtk_tree_model_get(m, &it, 0, &s, -1);
    out.push_back(s != nullptr ? s : "");
    g_free(s);
  }
  return out;
}

TEST_F(SystemWindow, OrderingIsKeptWhenChangedAndClearedWhenNatural) {
  make_data(3);
  ViewerWindow *w = var_window(3);
  ASSERT_NE(w, nullptr);
  auto *var = static_cast<VarSystem *>(w->data);
  std::vector<std::string> seen;
  {
    Driver d;
    d.custom = [&](GtkWidget *dlg) {
      seen = listed_order(dlg);
      EXPECT_TRUE(move_first_down(dlg));
      return false; // then OK
    };
    activate(w, "VarIrf");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"y1", "y2", "y3"}));
  ASSERT_NE(var->cholesky_order, nullptr);
  EXPECT_EQ(var->cholesky_order->val[0], 1);
  EXPECT_EQ(var->cholesky_order->val[1], 0);
  EXPECT_EQ(var->cholesky_order->val[2], 2);
  // the text uses the ordering: responses to y2 first in the Cholesky order
  int err = 0;
  Matrix *r = vemzo_VAR_get_impulse_responses(var, 0, 2, &err);
  ASSERT_NE(r, nullptr);
  // column 1 (y2) at horizon 0
  EXPECT_DOUBLE_EQ(r->val[r->rows], 0.0) << "y1 ordered after y2 gives no impact response of y2";
  vemzo_matrix_free(r);

  // the next dialog starts from the kept order; cancelling leaves it alone
  {
    Driver d;
    d.custom = [&](GtkWidget *dlg) {
      seen = listed_order(dlg);
      cancel(dlg);
      return true;
    };
    activate(w, "FEVD:0");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"y2", "y1", "y3"}));
  ASSERT_NE(var->cholesky_order, nullptr);

  // putting y1 back first restores the natural order, which clears the system's ordering
  {
    Driver d;
    d.custom = [&](GtkWidget *dlg) {
      EXPECT_TRUE(move_second_up(dlg));
      seen = listed_order(dlg);
      return false;
    };
    activate(w, "VarDecomp");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"y1", "y2", "y3"}));
  EXPECT_EQ(var->cholesky_order, nullptr);
}

TEST_F(SystemWindow, BootstrapResponsesWithAChangedOrderingPutTheReplicationsBack) {
  make_data(2);
  ViewerWindow *w = var_window(2);
  ASSERT_NE(w, nullptr);
  auto *var = static_cast<VarSystem *>(w->data);
  libset_set_int(LIBSET_BOOTREP, 1999);
  {
    Driver d;
    d.custom = [&](GtkWidget *dlg) {
      auto checks = plain_checks_of(dlg);
      EXPECT_EQ(checks.size(), 1u);
      if (!checks.empty()) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[0]), TRUE);
      }
      auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
      // horizon, level, replications
      EXPECT_EQ(spins.size(), 3u);
      if (spins.size() == 3) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[1]), 0.8);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2]), 499);
      }
      EXPECT_TRUE(move_first_down(dlg));
      return false;
    };
    activate(w, "Imp:0:1");
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
  }
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 1999) << "the setting is the user's again";
  ASSERT_NE(var->cholesky_order, nullptr);
  std::string plot = plot_text();
  EXPECT_NE(plot.find("80 percent band"), std::string::npos) << plot.substr(0, 300);
  EXPECT_NE(plot.find("filledcurve"), std::string::npos);
  EXPECT_NE(plot.find("response of y1 to a shock in y2"), std::string::npos);

  // the next per-pair dialog opens with the choices made: check on, level 0.8, 499
  {
    Driver d;
    d.custom = [&](GtkWidget *dlg) {
      auto checks = plain_checks_of(dlg);
      EXPECT_TRUE(!checks.empty() && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(checks[0])));
      auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
      if (spins.size() == 3) {
        EXPECT_NEAR(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[1])), 0.8, 1e-9);
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spins[2])), 499);
      }
      cancel(dlg);
      return true;
    };
    activate(w, "Imp:1:1");
  }
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 1999);
}

TEST_F(SystemWindow, EveryVecmItemRunsAndItsMatricesAreSaved) {
  make_data(2);
  VarSystem *var = nullptr;
  ViewerWindow *w = vecm_window(2, &var);
  ASSERT_NE(w, nullptr);
  // a second VECM, so that one of them is number 2
  VarSystem *var2 = nullptr;
  ViewerWindow *w2 = vecm_window(1, &var2);
  ASSERT_NE(w2, nullptr);
  Driver d;
  for (const char *a : {"normtest", "autocorr", "ARCH", "uhat", "sigma", "VarIrf", "VarDecomp",
                        "ecplot", "VarRoots", "comboresid vecm", "FEVD:2", "Imp:2:0"}) {
    SCOPED_TRACE(a);
    activate(w, a);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    d.boxes.clear();
  }
  EXPECT_NE(plot_text().find("response of w3 to a shock in w1"), std::string::npos);

  // the EC terms as series
  const int before = dataset->series_count;
  activate(w, "EC 1");
  ASSERT_EQ(dataset->series_count, before + 1);
  EXPECT_STREQ(dataset->series_names[before], "EC2");

  // alpha, beta and var(beta) as matrices under their proposed names
  struct M {
    const char *action, *stem;
    int code;
  } mats[] = {{"matrix 72", "jalpha_", VAR_MATRIX_ALPHA},
              {"matrix 73", "jbeta_", VAR_MATRIX_BETA},
              {"matrix 74", "jvbeta_", VAR_MATRIX_VBETA}};
  for (ViewerWindow *win : {w, w2}) {
    auto *vv = static_cast<VarSystem *>(win->data);
    for (const M &m : mats) {
      d.names.clear();
      activate(win, m.action);
      const std::string want = m.stem + std::to_string(vemzo_VECM_id(vv));
      ASSERT_FALSE(d.names.empty());
      EXPECT_EQ(d.names.back(), want);
      const Matrix *got = get_matrix_by_name(want.c_str());
      ASSERT_NE(got, nullptr) << want;
      int err = 0;
      Matrix *ref = vemzo_VAR_get_matrix(vv, m.code, &err);
      ASSERT_NE(ref, nullptr);
      EXPECT_EQ(got->rows, ref->rows);
      EXPECT_EQ(got->cols, ref->cols);
      EXPECT_DOUBLE_EQ(got->val[0], ref->val[0]);
      vemzo_matrix_free(ref);
    }
  }
  // the VECM numbered 2 proposes jvbeta_2
  const bool have2 = vemzo_VECM_id(var) == 2 || vemzo_VECM_id(var2) == 2;
  if (have2) {
    EXPECT_NE(get_matrix_by_name("jvbeta_2"), nullptr);
  }
}

TEST_F(SystemWindow, EverySystemItemRuns) {
  make_data(3);
  // estimated short of the data's end, so that the exogenous x has values to forecast with
  const int T = dataset->obs_count;
  ASSERT_EQ(set_sample_range(dataset, 0, T - 5), 0);
  ViewerWindow *w = system_window(3, true);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  Driver d;
  for (const char *a : {"normtest", "autocorr", "ARCH", "uhat", "yhat", "sigma",
                        "comboresid system", "multiresid system", "residplot_3 system"}) {
    SCOPED_TRACE(a);
    activate(w, a);
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    d.boxes.clear();
  }
  EXPECT_NE(window_titled("vemzo: System fitted values"), nullptr);
  EXPECT_NE(window_titled("vemzo: system covariance matrix"), nullptr);
  // the fitted values are headed by the dependent variables
  std::string fitted = window_text(window_titled("vemzo: System fitted values"));
  EXPECT_NE(fitted.find("y3"), std::string::npos) << fitted.substr(0, 200);
  // the identity's variable is forecast over the observations after the sample; a static
  // system offers no dynamic forecast
  activate(w, "fcast 3");
  EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
  EXPECT_EQ(dataset->obs_count, T);
  ViewerWindow *fc = window_of_role(ROLE_FCAST);
  ASSERT_NE(fc, nullptr);
  auto *fr = static_cast<FitResid *>(fc->data);
  EXPECT_EQ(fr->t1, T - 4);
  EXPECT_EQ(fr->t2, T - 1);
  // the reduced form gives the identity's variable a value at the end
  EXPECT_TRUE(std::isfinite(fr->fitted[T - 1]));
  // residuals of equation 1 as a series
  const int before = dataset->series_count;
  activate(w, "resid 0");
  EXPECT_EQ(dataset->series_count, before + 1);
}

TEST_F(SystemWindow, TooFewObservationsGiveError45InsteadOfAnInvertedSpin) {
  make_data(2);
  ViewerWindow *w = var_window(2);
  ASSERT_NE(w, nullptr);
  // the user opens a dataset of one observation while the window stays up
  Dataset *tiny = create_new_dataset(2, 1, 0);
  ASSERT_NE(tiny, nullptr);
  Dataset *keep = dataset;
  dataset = tiny;
  std::vector<std::string> boxes, dialogs;
  for (const char *a :
       {"autocorr", "ARCH", "VarIrf", "VarDecomp", "FEVD:0", "Imp:0:0", "MultiIrf"}) {
    SCOPED_TRACE(a);
    Driver d;
    activate(w, a);
    EXPECT_TRUE(d.dialogs.empty()) << "no spin opens: " << d.dialogs.front();
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_NE(d.boxes[0].find(vemzo_error_default_text(E_TOOFEW)), std::string::npos) << d.boxes[0];
  }
  dataset = keep;
  destroy_dataset(tiny);
}

TEST_F(SystemWindow, AWindowWithoutEstimatesOffersNothingThatReadsThem) {
  make_data(2);
  EquationSystem *sys = vemzo_system_new();
  ViewerWindow *w = show(sys, ROLE_SYSTEM, VEMZO_OBJ_SYSTEM);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->mbar, nullptr);
  for (const char *path : {"/menubar/Tests", "/menubar/Save", "/menubar/Graphs",
                           "/menubar/Analysis", "/menubar/Edit/Revise"}) {
    EXPECT_FALSE(sensitive_at(w, path)) << path;
  }
  EXPECT_TRUE(sensitive_at(w, "/menubar/Edit/Copy"));
  EXPECT_FALSE(has(w, "normtest"));
  // a callback reached anyway says so instead of reading the empty record
  Driver d;
  system_test_call(nullptr, w);
  system_data_callback(nullptr, w);
  system_forecast_callback(nullptr, w);
  VECM_add_matrix(nullptr, w);
  pump_events();
  ASSERT_EQ(d.boxes.size(), 4u);
  EXPECT_EQ(d.boxes[0], "This window holds no estimated system");
  EXPECT_TRUE(d.dialogs.empty());
}

TEST_F(SystemWindow, SubsampledDataGreyTheVarsItemsUntilTheSampleIsWhole) {
  make_data(2);
  ViewerWindow *w = var_window(2);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(sensitive_at(w, "/menubar/Tests"));
  // a sub-sample by condition, which a VAR cannot follow
  std::vector<char> mask(dataset->obs_count, 1);
  mask[3] = 0;
  ASSERT_EQ(restrict_sample_from_mask(mask.data(), dataset, vemzo_opt('P')), 0);
  {
    Driver d;
    check_VAR_menu(w->mbar, nullptr, w);
    pump_events();
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0], "dataset is subsampled");
    for (const char *path :
         {"/menubar/Tests", "/menubar/Save", "/menubar/Graphs", "/menubar/Analysis/Forecasts",
          "/menubar/Analysis/VarIrf", "/menubar/Analysis/VarDecomp", "/menubar/Edit/Revise"}) {
      EXPECT_FALSE(sensitive_at(w, path)) << path;
    }
    check_VAR_menu(w->mbar, nullptr, w); // no change: no second warning
    pump_events();
    EXPECT_EQ(d.boxes.size(), 1u);
  }
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  Driver d;
  check_VAR_menu(w->mbar, nullptr, w);
  pump_events();
  EXPECT_TRUE(d.boxes.empty());
  EXPECT_TRUE(sensitive_at(w, "/menubar/Tests"));
  EXPECT_TRUE(sensitive_at(w, "/menubar/Analysis/VarIrf"));
}

} // namespace
