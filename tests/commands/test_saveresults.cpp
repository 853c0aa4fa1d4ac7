// Saving a model window's results: fitted values, residuals and squared residuals through the
// "save series" dialog's own widgets, compared with what vemzocli's accessors give on the same
// data, the lines recorded under the model's number, cancel, replacing a series, and a model
// whose data are its own.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/saveresults.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "dialogs/varinfo.h"
#include "tests/commands/model_window_test.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/libvemzo.h"
#include "vemzo/model.h"
#include "vemzo/uservar.h"

namespace {

const char *const kModelLine = "ols y 0 x1 x2";

std::string data_file() {
  return fixture_path("selector/model_main.csv");
}

// Lines "TAG v1 v2 ..." that vemzocli printed for script (after opening the fixture), as numbers.
std::vector<std::vector<double>> cli_rows(const std::string &script, const std::string &tag) {
  ProgramRun run;
  EXPECT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, "open \"" + data_file() + "\"\n" + script, run));
  std::vector<std::vector<double>> rows = tagged_rows(run.out, tag);
  EXPECT_FALSE(rows.empty()) << run.out << run.err;
  return rows;
}

// Activates the model window's action name as its menu item would: through the window's UI
// manager when the item is there, else the Save menu's handler with an action of that name.
void activate_save_action(ViewerWindow *vwin, const char *name, GCallback handler) {
  if (vwin->ui != nullptr) {
    for (GList *g = gtk_ui_manager_get_action_groups(vwin->ui); g != nullptr; g = g->next) {
      GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(g->data), name);
      if (a != nullptr) {
        gtk_action_activate(a);
        return;
      }
    }
  }
  GtkAction *a = gtk_action_new(name, name, nullptr, nullptr);
  reinterpret_cast<void (*)(GtkAction *, gpointer)>(handler)(a, vwin);
  g_object_unref(a);
}

// What the name dialog proposed, and the answer given to it.
struct NameAnswer {
  const char *name = nullptr;    // typed over the proposal (NULL: keep it)
  const char *descrip = nullptr; // likewise
  bool ok = true;
  bool replace_question = false; // a "replace it?" question follows OK: answer Yes
  std::string shot;              // screenshot name, taken with the dialog filled in
  // seen
  bool seen = false;
  std::string title, proposed_name, proposed_descrip;
};

void answer_name_dialog(NameAnswer &a) {
  on_next_dialog([&a](GtkWidget *dlg) {
    a.seen = true;
    a.title = gtk_window_get_title(GTK_WINDOW(dlg));
    auto *ne = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), "name-entry"));
    auto *de = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), "descrip-entry"));
    if (ne == nullptr || de == nullptr) {
      gtk_widget_destroy(dlg);
      return;
    }
    a.proposed_name = gtk_entry_get_text(GTK_ENTRY(ne));
    a.proposed_descrip = gtk_entry_get_text(GTK_ENTRY(de));
    if (a.name != nullptr) {
      gtk_entry_set_text(GTK_ENTRY(ne), a.name);
    }
    if (a.descrip != nullptr) {
      gtk_entry_set_text(GTK_ENTRY(de), a.descrip);
    }
    if (!a.shot.empty()) {
      pump_events();
      take_screenshot(a.shot);
    }
    if (a.replace_question) {
      on_next_dialog([](GtkWidget *q) { click_response(q, GTK_RESPONSE_ACCEPT); }, nullptr, dlg);
    }
    GtkWidget *b = find_button(dlg, a.ok ? "gtk-ok" : "gtk-cancel");
    if (b != nullptr) {
      gtk_button_clicked(GTK_BUTTON(b));
    } else {
      gtk_widget_destroy(dlg);
    }
  });
}

class SaveResults : public ModelWindowTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelWindowTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(load(data_file()));
    user_vars_clear();
  }
  void TearDown() override {
    close_windows_but_main();
    user_vars_clear();
    ModelWindowTest::TearDown();
  }

  ViewerWindow *estimate(const char *line) { return ModelWindowTest::estimate(line, CMD_OLS); }
};

TEST_F(SaveResults, SeriesSavedUnderTheirProposedNamesEqualTheAccessors) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  const struct {
    const char *action;
    const char *name;
    const char *descrip;
    const char *line;
  } cases[] = {
      {"yhat", "yhat1", "fitted value from model 1", "series yhat1 = $yhat"},
      {"uhat", "uhat1", "residual from model 1", "series uhat1 = $uhat"},
      {"uhat2", "usq1", "squared residual from model 1", "series usq1 = $uhat*$uhat"},
  };
  for (const auto &c : cases) {
    NameAnswer a;
    if (std::string(c.action) == "yhat") {
      a.shot = "save_series_dialog";
    }
    answer_name_dialog(a);
    activate_save_action(vwin, c.action, G_CALLBACK(fit_resid_callback));
    ASSERT_TRUE(pump_until([&] { return a.seen; }, 3000)) << c.action;
    EXPECT_EQ(a.title, "vemzo: save series");
    EXPECT_EQ(a.proposed_name, c.name);
    EXPECT_EQ(a.proposed_descrip, c.descrip);
    int v = series_index(dataset, c.name);
    ASSERT_GT(v, 0) << c.name;
    ASSERT_LT(v, dataset->series_count) << c.name;
    EXPECT_STREQ(series_get_label(dataset, v), c.descrip);
    EXPECT_NE(log_text().find(std::string("# model 1\n") + kModelLine + "\n"), std::string::npos);
    EXPECT_NE(log_text().find(std::string(c.line) + "\n"), std::string::npos) << log_text();
  }
  // the three series against vemzocli's accessors for the same model
  std::string script = std::string(kModelLine) +
                       " --quiet\nmatrix A = {$yhat, $uhat}\n"
                       "loop i=1..40\n  printf \"V %.17g %.17g\\n\", A[i,1], A[i,2]\nendloop\n";
  auto rows = cli_rows(script, "V");
  ASSERT_EQ(rows.size(), 40u);
  const double *yh = dataset->values[series_index(dataset, "yhat1")];
  const double *uh = dataset->values[series_index(dataset, "uhat1")];
  const double *u2 = dataset->values[series_index(dataset, "usq1")];
  for (int t = 0; t < 40; t++) {
    ASSERT_EQ(rows[t].size(), 2u);
    // one estimator on one dataset: equal to rounding
    EXPECT_NEAR(yh[t], rows[t][0], 1e-12 * (1 + std::fabs(rows[t][0]))) << t;
    EXPECT_NEAR(uh[t], rows[t][1], 1e-12 * (1 + std::fabs(rows[t][1]))) << t;
    EXPECT_NEAR(u2[t], rows[t][1] * rows[t][1], 1e-12 * (1 + rows[t][1] * rows[t][1])) << t;
  }
}

TEST_F(SaveResults, CancelAddsNothingAndRecordsNothing) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  const int nv = dataset->series_count;
  const std::string before = log_text();
  for (bool by_frame : {false, true}) {
    NameAnswer a;
    a.ok = false;
    if (by_frame) {
      on_next_dialog([&a](GtkWidget *dlg) {
        a.seen = true;
        close_by_frame(dlg);
      });
    } else {
      answer_name_dialog(a);
    }
    activate_save_action(vwin, "uhat", G_CALLBACK(fit_resid_callback));
    ASSERT_TRUE(pump_until([&] { return a.seen; }, 3000));
    pump_events();
    EXPECT_EQ(dataset->series_count, nv);
    EXPECT_EQ(log_text(), before);
  }
}

// Typing the name of a series that exists asks before replacing it; Yes replaces its values
// and description and adds no series.
TEST_F(SaveResults, ExistingNameReplacesTheSeriesAfterTheQuestion) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  const int nv = dataset->series_count;
  NameAnswer a;
  a.name = "w";
  a.descrip = "residuals, kept";
  a.replace_question = true;
  answer_name_dialog(a);
  activate_save_action(vwin, "uhat", G_CALLBACK(fit_resid_callback));
  ASSERT_TRUE(pump_until([&] { return a.seen; }, 3000));
  pump_events();
  EXPECT_EQ(dataset->series_count, nv);
  const int v = series_index(dataset, "w");
  auto *pmod = static_cast<Model *>(vwin->data);
  for (int t = 0; t < dataset->obs_count; t++) {
    EXPECT_DOUBLE_EQ(dataset->values[v][t], pmod->uhat[t]) << t;
  }
  EXPECT_STREQ(series_get_label(dataset, v), "residuals, kept");
  EXPECT_NE(log_text().find("series w = $uhat\n"), std::string::npos) << log_text();
}

// A proposal that a series already holds is made unique before the dialog shows it; a name
// that is not a valid series name keeps the dialog open with an error.
TEST_F(SaveResults, ProposalIsMadeUniqueAndBadNamesAreRefused) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  ASSERT_EQ(dataset_rename_series(dataset, series_index(dataset, "w"), "uhat1"), 0);
  NameAnswer first;
  bool box_seen = false;
  std::string box_text;
  // the refusal's message box, then the dialog (still open) cancelled
  on_next_dialog([&](GtkWidget *dlg) {
    first.seen = true;
    auto *ne = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), "name-entry"));
    first.proposed_name = gtk_entry_get_text(GTK_ENTRY(ne));
    gtk_entry_set_text(GTK_ENTRY(ne), "2bad");
    on_next_dialog(
        [&](GtkWidget *box) {
          box_seen = true;
          char *text = nullptr;
          g_object_get(box, "text", &text, nullptr);
          box_text = text != nullptr ? text : "";
          g_free(text);
          click_response(box, GTK_RESPONSE_CLOSE);
          // the name dialog is still there: cancel it
          on_next_dialog(
              [](GtkWidget *d) {
                GtkWidget *c = find_button(d, "gtk-cancel");
                if (c != nullptr) {
                  gtk_button_clicked(GTK_BUTTON(c));
                }
              },
              nullptr, box);
        },
        nullptr, dlg);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  const int nv = dataset->series_count;
  activate_save_action(vwin, "uhat", G_CALLBACK(fit_resid_callback));
  ASSERT_TRUE(pump_until([&] { return first.seen && box_seen; }, 4000));
  pump_events();
  EXPECT_EQ(first.proposed_name, "uhat1_1");
  EXPECT_NE(box_text.find("2bad"), std::string::npos) << box_text;
  EXPECT_EQ(dataset->series_count, nv);
}

// Every widget inside w, depth first.
void all_widgets(GtkWidget *w, std::vector<GtkWidget *> *out) {
  out->push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *k = kids; k != nullptr; k = k->next) {
      all_widgets(GTK_WIDGET(k->data), out);
    }
    g_list_free(kids);
  }
}

// What the scalar or bundle name dialog (the edit dialog) showed, and the name it was given.
struct EditAnswer {
  const char *name = nullptr; // typed over the proposal (NULL: keep it)
  bool seen = false;
  std::string title, proposal, info;
};

gboolean answer_open_edit_dialog(gpointer data) {
  auto *a = static_cast<EditAnswer *>(data);
  if (open_edit_dialog == nullptr || !gtk_widget_get_mapped(open_edit_dialog)) {
    return G_SOURCE_CONTINUE;
  }
  auto *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
  a->seen = true;
  a->title = gtk_window_get_title(GTK_WINDOW(open_edit_dialog));
  std::vector<GtkWidget *> ws;
  all_widgets(open_edit_dialog, &ws);
  for (GtkWidget *w : ws) {
    if (GTK_IS_LABEL(w)) {
      const char *t = gtk_label_get_text(GTK_LABEL(w));
      if (t != nullptr && strstr(t, "from model") != nullptr) {
        a->info = t;
      }
    }
  }
  if (ed == nullptr || !GTK_IS_ENTRY(ed->edit)) {
    gtk_widget_destroy(open_edit_dialog);
    return G_SOURCE_REMOVE;
  }
  a->proposal = gtk_entry_get_text(GTK_ENTRY(ed->edit));
  if (a->name != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(ed->edit), a->name);
  }
  GtkWidget *ok = find_button(ed->bbox, "gtk-ok");
  if (ok != nullptr) {
    gtk_button_clicked(GTK_BUTTON(ok));
  } else {
    gtk_widget_destroy(open_edit_dialog);
  }
  return G_SOURCE_REMOVE;
}

// Answers the next edit dialog with OK, after a->name (when given) was typed over the proposal.
void answer_edit_dialog(EditAnswer &a) {
  g_timeout_add(20, answer_open_edit_dialog, &a);
}

// Each statistic of the Save menu becomes a scalar under its proposed name "<stat>_<model>",
// with the value vemzocli's accessor gives, recorded under the model's number.
TEST_F(SaveResults, ScalarsTakeTheirProposedNamesAndTheAccessorsValues) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  const struct {
    const char *action;
    const char *name;
    const char *accessor;
    const char *descrip;
  } cases[] = {
      {"ess", "ess_1", "$ess", "Sum of squared residuals"},
      {"se", "sigma_1", "$sigma", "Standard error of the regression"},
      {"rsq", "rsq_1", "$rsq", "Unadjusted R-squared"},
      {"trsq", "trsq_1", "$trsq", "T*R-squared"},
      {"lnL", "lnl_1", "$lnl", "Log-likelihood"},
      {"AIC", "aic_1", "$aic", "Akaike Information Criterion"},
      {"BIC", "bic_1", "$bic", "Schwarz Bayesian criterion"},
      {"HQC", "hqc_1", "$hqc", "Hannan-Quinn Information Criterion"},
      {"df", "df_1", "$df", "degrees of freedom"},
  };
  std::string script = std::string(kModelLine) + " --quiet\n";
  for (const auto &c : cases) {
    script += std::string("printf \"S %.17g\\n\", ") + c.accessor + "\n";
  }
  auto rows = cli_rows(script, "S");
  ASSERT_EQ(rows.size(), G_N_ELEMENTS(cases));
  for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
    const auto &c = cases[i];
    EditAnswer a;
    answer_edit_dialog(a);
    activate_save_action(vwin, c.action, G_CALLBACK(model_stat_callback));
    ASSERT_TRUE(pump_until([&] { return a.seen; }, 3000)) << c.action;
    pump_events();
    EXPECT_EQ(a.title, "vemzo: add scalar");
    EXPECT_EQ(a.proposal, c.name);
    EXPECT_NE(a.info.find(std::string("Statistic from model 1\n") + c.descrip + " (value = "),
              std::string::npos)
        << a.info;
    int err = 0;
    ASSERT_TRUE(vemzo_is_scalar(c.name)) << c.name;
    const double want = rows[i][0];
    EXPECT_NEAR(vemzo_scalar_get_value(c.name, &err), want, 1e-12 * (1 + std::fabs(want)))
        << c.name;
    EXPECT_NE(log_text().find(std::string("scalar ") + c.name + " = " + c.accessor + "\n"),
              std::string::npos)
        << log_text();
  }
  // trsq is the observations times R-squared
  int err = 0;
  EXPECT_NEAR(vemzo_scalar_get_value("trsq_1", &err), 40 * vemzo_scalar_get_value("rsq_1", &err),
              1e-12);
}

TEST_F(SaveResults, ModelAsBundleAndAScalarUnderATypedName) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  EditAnswer a;
  answer_edit_dialog(a);
  activate_save_action(vwin, "bundle", G_CALLBACK(model_stat_callback));
  ASSERT_TRUE(pump_until([&] { return a.seen; }, 3000));
  pump_events();
  EXPECT_EQ(a.title, "vemzo: add bundle");
  EXPECT_EQ(a.proposal, "model_1");
  EXPECT_NE(get_bundle_by_name("model_1"), nullptr);
  EXPECT_NE(log_text().find("bundle model_1 = $model\n"), std::string::npos) << log_text();

  // a name typed over the proposal
  EditAnswer b;
  b.name = "my_ess";
  answer_edit_dialog(b);
  activate_save_action(vwin, "ess", G_CALLBACK(model_stat_callback));
  ASSERT_TRUE(pump_until([&] { return b.seen; }, 3000));
  pump_events();
  EXPECT_TRUE(vemzo_is_scalar("my_ess"));
  EXPECT_NE(log_text().find("scalar my_ess = $ess\n"), std::string::npos);
}

TEST(UniqueSeriesName, SuffixKeepsWithinTheLimit) {
  int err = 0;
  Dataset *d = csv_read_dataset(data_file().c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(d, nullptr);
  const std::string long_name(31, 'a');
  ASSERT_EQ(dataset_rename_series(d, 1, long_name.c_str()), 0);
  ASSERT_EQ(dataset_rename_series(d, 2, "y1"), 0);
  ASSERT_EQ(dataset_rename_series(d, 3, "y1_1"), 0);
  EXPECT_EQ(unique_series_name(d, "fresh"), "fresh");
  EXPECT_EQ(unique_series_name(d, "y1"), "y1_2");
  EXPECT_EQ(unique_series_name(d, long_name.c_str()), std::string(29, 'a') + "_1");
  destroy_dataset(d);
}

// A model that carries data of its own (as a between-groups panel model does) cannot save
// into the dataset in use: error 2 is shown and nothing is added.
TEST_F(SaveResults, ModelWithItsOwnDataRefuses) {
  ViewerWindow *vwin = estimate(kModelLine);
  ASSERT_NE(vwin, nullptr);
  auto *pmod = static_cast<Model *>(vwin->data);
  int err = 0;
  pmod->estimation_dataset = csv_read_dataset(data_file().c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(pmod->estimation_dataset, nullptr);
  const int nv = dataset->series_count;
  SeenBox seen;
  answer_next_box(seen);
  EXPECT_EQ(save_fit_resid(vwin, MQ_UHAT), 2);
  pump_until([&] { return seen.seen; }, 2000);
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(dataset->series_count, nv);
}

// A formula typed in a model window reads that window's model, not the last one estimated,
// and is logged under its number; an erroneous one keeps the dialog open and logs nothing.
TEST_F(SaveResults, FormulaInAModelWindowIsLoggedUnderItsModel) {
  libvemzo_init(); // as the program's start-up does: the formula's $uhat reads models through it
  ViewerWindow *first = estimate(kModelLine);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(estimate("ols y 0 x1"), nullptr); // model 2, the last one
  model_genr_dialog(first);
  pump_events();
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(GTK_IS_ENTRY(ed->edit));
  gtk_entry_set_text(GTK_ENTRY(ed->edit), "series u1 = $uhat");
  gtk_button_clicked(GTK_BUTTON(button_labelled(ed->bbox, "gtk-ok")));
  pump_events();
  EXPECT_EQ(open_edit_dialog, nullptr);
  const std::string log = log_text();
  const size_t m2 = log.find("# model 2\n");
  ASSERT_NE(m2, std::string::npos) << log;
  EXPECT_NE(log.find("# model 1\nseries u1 = $uhat\n", m2), std::string::npos) << log;
  const int v = series_index(dataset, "u1");
  ASSERT_GT(v, 0);
  auto rows =
      cli_rows(std::string(kModelLine) + " --quiet\nmatrix A = {$uhat}\n"
                                         "loop i=1..40\n  printf \"U %.17g\\n\", A[i,1]\nendloop\n",
               "U");
  ASSERT_EQ(rows.size(), 40u);
  for (int t = 0; t < 40; t++) {
    EXPECT_NEAR(dataset->values[v][t], rows[t][0], 1e-12 * (1 + std::fabs(rows[t][0]))) << t;
  }

  model_genr_dialog(first);
  pump_events();
  ed = open_record();
  ASSERT_NE(ed, nullptr);
  gtk_entry_set_text(GTK_ENTRY(ed->edit), "series bad = $uhat + nosuch");
  SeenBox box;
  answer_next_box(box);
  gtk_button_clicked(GTK_BUTTON(button_labelled(ed->bbox, "gtk-ok")));
  pump_until([&] { return box.seen; }, 2000);
  EXPECT_TRUE(box.seen);
  EXPECT_NE(box.text.find("nosuch"), std::string::npos) << box.text;
  EXPECT_NE(open_edit_dialog, nullptr);
  EXPECT_EQ(log_text().find("nosuch"), std::string::npos);
  gtk_widget_destroy(open_edit_dialog);
  pump_events();
}

} // namespace
