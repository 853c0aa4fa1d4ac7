// Adding, omitting and restricting the terms of an OLS model from its window, under Xvfb:
// the one-list dialog and the restrictions dialog driven through their widgets, the new model
// windows and result texts against what vemzocli gives for the same commands (and against R,
// tests/fixtures/commands/model_terms.R), and the lines in the command log.
#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/model_terms.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "selector/selector.h"
#include "selector/varlists.h"
#include "tests/commands/model_window_test.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/window_lookup.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"
#include "vemzo/plot.h"
#include "vemzo/sample.h"

namespace {

std::string data_file() {
  return fixture_path("commands/model_terms.csv");
}

// Values model_terms.R printed (R's lm and anova on the fixture).
const double R_ADD_COEF[] = {2.62393994405, 0.582698879547, 0.139777959999, 0.346020448775,
                             0.0143494171762};
const double R_ADD_F = 12.7429101377;
const double R_ADD_LM = 15.1443435819;
const double R_OMIT_COEF[] = {4.79116087115, 0.566357898548};
const double R_OMIT_F = 0.340378363712;
const double R_COEFFSUM = 0.663523793379;
const double R_COEFFSUM_SE = 0.208790257303;
const double R_RESTRICT_F = 2.59709753136;

// Runs script lines after "ols y 0 x1 x2" in vemzocli; the numbers of lines starting "VAL ".
std::vector<double> cli_values(const std::string &body) {
  std::string script = "open \"" + data_file() + "\"\nols y 0 x1 x2 --quiet\n" + body;
  ProgramRun run;
  std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM, script, "VAL", &run);
  EXPECT_FALSE(out.empty()) << script << run.out << run.err;
  return out;
}

std::string coef_printf(int k) {
  std::string s = "matrix b = $coeff\nprintf \"VAL";
  for (int i = 0; i < k; i++) {
    s += " %.17g";
  }
  s += "\\n\"";
  for (int i = 1; i <= k; i++) {
    s += ", b[" + std::to_string(i) + "]";
  }
  return s + "\n";
}

std::vector<std::string> row_names(GtkWidget *view) {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, COL_NAME, &name, -1);
    out.push_back(name != nullptr ? name : "");
    g_free(name);
  }
  return out;
}

// Moves the named rows of the left list to the right one with the Add button.
void choose(Selector *sr, std::initializer_list<const char *> names) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  for (const char *name : names) {
    gtk_tree_selection_unselect_all(sel);
    bool found = false;
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok && !found;
         ok = gtk_tree_model_iter_next(m, &it)) {
      char *n = nullptr;
      gtk_tree_model_get(m, &it, COL_NAME, &n, -1);
      if (n != nullptr && strcmp(n, name) == 0) {
        gtk_tree_selection_select_iter(sel, &it);
        found = true;
      }
      g_free(n);
    }
    ASSERT_TRUE(found) << name;
    ASSERT_NE(sr->add_button, nullptr);
    gtk_button_clicked(GTK_BUTTON(sr->add_button));
  }
}

Model *model_numbered(int id) {
  for (ViewerWindow *vwin : windows_with_role(ROLE_MODEL)) {
    auto *pmod = static_cast<Model *>(vwin->data);
    if (pmod != nullptr && pmod->id == id) {
      return pmod;
    }
  }
  return nullptr;
}

// x as the result texts print it, with the given number of decimals.
std::string shown(double x, int decimals) {
  char fmt[16], buf[64];
  g_snprintf(fmt, sizeof fmt, "%%.%df", decimals);
  g_ascii_formatd(buf, sizeof buf, fmt, x);
  return buf;
}

class ModelTerms : public ModelWindowTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelWindowTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(load(data_file()));
    lib_command_strcpy("ols y 0 x1 x2");
    ASSERT_EQ(real_do_model(CMD_OLS), 0);
    pump_events();
    auto wins = windows_with_role(ROLE_MODEL);
    ASSERT_EQ(wins.size(), 1u);
    vwin_ = wins[0];
    pmod_ = static_cast<Model *>(vwin_->data);
  }
  void TearDown() override {
    if (open_selector != nullptr && open_selector->dlg != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    if (open_edit_dialog != nullptr) {
      gtk_widget_destroy(open_edit_dialog);
    }
    close_all_windows();
    set_last_model(nullptr);
    ModelWindowTest::TearDown();
  }

  // Opens the one-list dialog of a model-window action.
  Selector *open_dialog(const char *action) {
    activate_action(call_selector, action, vwin_);
    EXPECT_NE(open_selector, nullptr) << action;
    return open_selector;
  }

  void click_ok(Selector *sr) {
    GtkWidget *ok = button_labelled(sr->action_area, "gtk-ok");
    if (ok == nullptr) {
      ok = button_labelled(sr->action_area, "_OK");
    }
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
    pump_events();
  }

  ViewerWindow *vwin_ = nullptr;
  Model *pmod_ = nullptr;
};

TEST_F(ModelTerms, AddOpensTheLargerModelThatTheCommandLineEstimates) {
  Selector *sr = open_dialog("add");
  ASSERT_NE(sr, nullptr);
  // the candidates are the series outside the model, the constant excluded (it is in)
  EXPECT_EQ(row_names(sr->lvars), (std::vector<std::string>{"x3", "x4"}));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "vemzo: model tests");
  if (vwin_->mbar != nullptr) {
    EXPECT_FALSE(gtk_widget_get_sensitive(vwin_->mbar)) << "the menus stay usable";
  }
  choose(sr, {"x3", "x4"});
  pump_events();
  take_screenshot("model_terms_add_dialog");
  Boxes boxes;
  click_ok(sr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  EXPECT_EQ(open_selector, nullptr);
  if (vwin_->mbar != nullptr) {
    EXPECT_TRUE(gtk_widget_get_sensitive(vwin_->mbar));
  }

  Model *nm = model_numbered(2);
  ASSERT_NE(nm, nullptr) << "no window of model 2";
  ASSERT_EQ(nm->n_coeffs, 5);
  std::vector<double> cli =
      cli_values("add x3 x4 --quiet\n" + coef_printf(5) + "printf \"VAL %.17g\\n\", $test\n");
  ASSERT_EQ(cli.size(), 6u);
  for (int i = 0; i < 5; i++) {
    EXPECT_NEAR(nm->coeffs[i], cli[i], 1e-12 * (1 + std::fabs(cli[i]))) << i;
    EXPECT_NEAR(nm->coeffs[i], R_ADD_COEF[i], 1e-9) << i;
  }
  EXPECT_NEAR(cli[5], R_ADD_F, 1e-8);
  // the test is stored with the old model, at the value the command line gives
  ASSERT_GE(pmod_->n_tests, 1);
  EXPECT_NEAR(pmod_->tests[pmod_->n_tests - 1].value, cli[5], 1e-10);
  ViewerWindow *w2 = window_titled("vemzo: model 2");
  std::string text = window_text(w2 != nullptr ? w2 : windows_with_role(ROLE_MODEL).back());
  EXPECT_NE(text.find("Comparison of Model 1 and Model 2"), std::string::npos) << text;
  EXPECT_NE(log_text().find("# model 1\nols y 0 x1 x2\nadd x3 x4\n"), std::string::npos)
      << log_text();
  take_screenshot("model_terms_add_result");
}

TEST_F(ModelTerms, OmitOpensTheSmallerModel) {
  Selector *sr = open_dialog("omit");
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(row_names(sr->lvars), (std::vector<std::string>{"const", "x1", "x2"}));
  choose(sr, {"x2"});
  Boxes boxes;
  click_ok(sr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  Model *nm = model_numbered(2);
  ASSERT_NE(nm, nullptr);
  ASSERT_EQ(nm->n_coeffs, 2);
  std::vector<double> cli = cli_values("omit x2 --quiet\n" + coef_printf(2));
  ASSERT_EQ(cli.size(), 2u);
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(nm->coeffs[i], cli[i], 1e-12 * (1 + std::fabs(cli[i])));
    EXPECT_NEAR(nm->coeffs[i], R_OMIT_COEF[i], 1e-9);
  }
  EXPECT_NE(log_text().find("# model 1\nols y 0 x1 x2\nomit x2\n"), std::string::npos)
      << log_text();
}

// The test-only forms print their text and make no model.
struct TestOnlyCase {
  const char *action;
  const char *radio; // the radio's label
  std::vector<const char *> vars;
  const char *logged;
  const char *title;
  double r_value;
};

class TestOnly : public ModelTerms, public ::testing::WithParamInterface<TestOnlyCase> {};

TEST_P(TestOnly, PrintsTheStatisticTheCommandLinePrints) {
  const TestOnlyCase &c = GetParam();
  Selector *sr = open_dialog(c.action);
  ASSERT_NE(sr, nullptr);
  GtkWidget *radio = button_labelled(sr->dlg, c.radio);
  ASSERT_NE(radio, nullptr) << c.radio;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
  for (const char *v : c.vars) {
    choose(sr, {v});
  }
  Boxes boxes;
  click_ok(sr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  EXPECT_EQ(windows_with_role(ROLE_MODEL).size(), 1u) << "a test only makes no model";
  ViewerWindow *w = window_titled(c.title);
  ASSERT_NE(w, nullptr) << c.title;
  EXPECT_EQ(w->role, ROLE_PRINT);
  std::string line = std::string(c.logged) + " --quiet\nprintf \"VAL %.17g\\n\", $test\n";
  std::vector<double> cli = cli_values(line);
  ASSERT_EQ(cli.size(), 1u);
  EXPECT_NEAR(cli[0], c.r_value, 1e-8);
  ASSERT_GE(pmod_->n_tests, 1);
  EXPECT_NEAR(pmod_->tests[pmod_->n_tests - 1].value, cli[0], 1e-10);
  // the window shows the statistic as the test prints it
  std::string text = window_text(w);
  EXPECT_NE(text.find(shown(cli[0], 3)), std::string::npos) << text;
  EXPECT_NE(log_text().find(std::string("# model 1\nols y 0 x1 x2\n") + c.logged + "\n"),
            std::string::npos)
      << log_text();
}

INSTANTIATE_TEST_SUITE_P(Forms, TestOnly,
                         ::testing::Values(TestOnlyCase{"add",
                                                        "LM test using auxiliary regression",
                                                        {"x3", "x4"},
                                                        "add x3 x4 --lm",
                                                        "vemzo: LM test",
                                                        R_ADD_LM},
                                           TestOnlyCase{"omit",
                                                        "Wald test, based on covariance matrix",
                                                        {"x2"},
                                                        "omit x2 --test-only",
                                                        "vemzo: Wald omit test",
                                                        R_OMIT_F}));

TEST_F(ModelTerms, EmptySelectionWarnsAndAutomaticOmissionNeedsNoList) {
  Selector *sr = open_dialog("add");
  ASSERT_NE(sr, nullptr);
  {
    Boxes boxes;
    click_ok(sr);
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "No variables are selected");
  }
  EXPECT_EQ(open_selector, sr) << "the dialog stays for a choice";
  gtk_widget_destroy(sr->dlg);
  pump_events();

  sr = open_dialog("omit");
  ASSERT_NE(sr, nullptr);
  GtkWidget *auto_radio = button_labelled(sr->dlg, "using two-sided p-value:");
  ASSERT_NE(auto_radio, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(auto_radio), TRUE);
  EXPECT_FALSE(gtk_widget_get_sensitive(sr->rvars1)) << "the whole model is searched";
  Boxes boxes;
  click_ok(sr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  // x2 goes (p = 0.56 > 0.10), x1 stays: the model of y on the constant and x1
  Model *nm = model_numbered(2);
  ASSERT_NE(nm, nullptr);
  ASSERT_EQ(nm->n_coeffs, 2);
  EXPECT_NEAR(nm->coeffs[1], R_OMIT_COEF[1], 1e-9);
  std::string log = log_text();
  EXPECT_NE(log.find("# model 1\nols y 0 x1 x2\nomit --auto=0.1\n"), std::string::npos) << log;
  std::vector<double> cli = cli_values("omit --auto=0.1 --quiet\n" + coef_printf(2));
  ASSERT_EQ(cli.size(), 2u);
  EXPECT_NEAR(nm->coeffs[0], cli[0], 1e-12 * (1 + std::fabs(cli[0])));
}

TEST_F(ModelTerms, SumOfCoefficients) {
  Selector *sr = open_dialog("coeffsum");
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(row_names(sr->lvars), (std::vector<std::string>{"const", "x1", "x2"}));
  choose(sr, {"x1", "x2"});
  Boxes boxes;
  click_ok(sr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  ViewerWindow *w = window_titled("vemzo: Sum of coefficients");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role, ROLE_COEFFSUM);
  std::string text = window_text(w);
  // what vemzocli prints for the same command, and R's sum and standard error
  std::vector<double> cli = cli_values("coeffsum x1 x2\nprintf \"VAL %.17g\\n\", $test\n");
  EXPECT_NE(text.find(shown(R_COEFFSUM, 5)), std::string::npos) << text;
  EXPECT_NE(text.find(shown(R_COEFFSUM_SE, 5)), std::string::npos) << text;
  ASSERT_EQ(cli.size(), 1u);
  EXPECT_NEAR(cli[0], R_COEFFSUM / R_COEFFSUM_SE, 1e-8);
  EXPECT_NE(log_text().find("# model 1\nols y 0 x1 x2\ncoeffsum x1 x2\n"), std::string::npos)
      << log_text();
}

// The restrictions dialog: OK on its text, the window it leaves, and the log.
struct RestrictCase {
  const char *what;
  const char *text;
  const char *logged;
};

class RestrictDialog : public ModelTerms {
protected:
  EditDialog *open_restrict() {
    activate_action(vemzo_callback, "restrict", vwin_);
    EXPECT_NE(open_edit_dialog, nullptr);
    if (open_edit_dialog == nullptr) {
      return nullptr;
    }
    return static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
  }
};

class Restrict : public RestrictDialog, public ::testing::WithParamInterface<RestrictCase> {};

TEST_P(Restrict, TestsOnTheModelsSampleAndRecordsTheBlock) {
  const RestrictCase &c = GetParam();
  // the dataset's sample is narrower than the model's; the test still uses the model's
  ASSERT_EQ(set_sample_range(dataset, 0, 19), 0);
  EditDialog *ed = open_restrict();
  ASSERT_NE(ed, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(ed->dialog)), "vemzo: linear restrictions");
  Boxes boxes;
  type_and_ok(ed, c.text);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  EXPECT_EQ(open_edit_dialog, nullptr);
  EXPECT_EQ(dataset->sample_first, 0);
  EXPECT_EQ(dataset->sample_last, 19);
  ViewerWindow *w = window_titled("vemzo: linear restrictions");
  ASSERT_NE(w, nullptr);
  std::string text = window_text(w);
  EXPECT_NE(text.find(shown(R_RESTRICT_F, 4)), std::string::npos) << text;
  std::vector<double> cli = cli_values(
      "restrict --quiet\nb[x1] + b[x2] = 1\nend restrict\nprintf \"VAL %.17g\\n\", $test\n");
  ASSERT_EQ(cli.size(), 1u);
  EXPECT_NEAR(cli[0], R_RESTRICT_F, 1e-8);
  EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Restrict,
    ::testing::Values(
        RestrictCase{"bare", "b[x1] + b[x2] = 1\n",
                     "# model 1\nols y 0 x1 x2\nrestrict\nb[x1] + b[x2] = 1\nend restrict\n"},
        RestrictCase{"block", "restrict\n  b[x1] + b[x2] = 1\n\nend restrict\n",
                     "# model 1\nols y 0 x1 x2\nrestrict\nb[x1] + b[x2] = 1\nend restrict\n"}),
    [](const ::testing::TestParamInfo<RestrictCase> &i) { return std::string(i.param.what); });

TEST_F(RestrictDialog, AnErrorKeepsTheDialogOpen) {
  EditDialog *ed = open_restrict();
  ASSERT_NE(ed, nullptr);
  take_screenshot("model_terms_restrict_dialog");
  {
    Boxes boxes;
    type_and_ok(ed, "b[nonesuch] = 0\n");
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
  }
  ASSERT_NE(open_edit_dialog, nullptr) << "the text is kept for correction";
  EXPECT_EQ(window_titled("vemzo: linear restrictions"), nullptr);
  EXPECT_EQ(log_text().find("nonesuch"), std::string::npos);
  // corrected, it goes through
  ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
  Boxes boxes;
  type_and_ok(ed, "b[x2] = 0\n");
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  EXPECT_NE(window_titled("vemzo: linear restrictions"), nullptr);
}

// The points of the first data block of a plot file (the ellipse's curve): after the "plot"
// line and its element lines (all but the last end in a backslash), up to "e".
std::vector<std::pair<double, double>> first_block_points(const std::string &text) {
  std::vector<std::pair<double, double>> pts;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l) && l.rfind("plot ", 0) != 0) {
  }
  while (std::getline(in, l) && !l.empty() && l.back() == '\\') {
  }
  while (std::getline(in, l) && l != "e") {
    std::istringstream nums(l);
    double x = 0, y = 0;
    if (nums >> x >> y) {
      pts.emplace_back(x, y);
    }
  }
  return pts;
}

TEST_F(ModelTerms, ConfidenceEllipseDrawsTheRegionOfTwoCoefficients) {
  plot_window_init();
  Selector *sr = open_dialog("ConfEllipse");
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(row_names(sr->lvars), (std::vector<std::string>{"const", "x1", "x2"}));
  ASSERT_NE(sr->extra[0], nullptr);
  EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(sr->extra[0])), 0.95);
  choose(sr, {"x1", "x2"});
  Boxes boxes;
  click_ok(sr);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  pump_until([] { return plot_window_last_shell() != nullptr; }, 10000);
  ASSERT_NE(plot_window_last_shell(), nullptr) << "no plot window";
  take_screenshot("model_terms_confidence_ellipse");
  set_graph_callback(nullptr);
  EXPECT_EQ(log_text().find("ConfEllipse"), std::string::npos) << "nothing is recorded";

  // read the plot file back: every point of the curve lies on R's ellipse
  std::string text;
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), text)) << vemzo_plotfile();
  EXPECT_NE(text.find("95% confidence ellipse"), std::string::npos) << text;
  const double b1 = 0.56689106237, b2 = 0.0966327310089;
  const double v11 = 0.0158568058248, v12 = 0.000151364133882, v22 = 0.0274338374519;
  const double q = 6.70826165706, tcrit = 2.05183051648;
  const double det = v11 * v22 - v12 * v12;
  auto pts = first_block_points(text);
  ASSERT_GT(pts.size(), 100u);
  for (const auto &[x, y] : pts) {
    const double dx = x - b1, dy = y - b2;
    const double form = (v22 * dx * dx - 2 * v12 * dx * dy + v11 * dy * dy) / det;
    EXPECT_NEAR(form, q, 1e-6 * q) << x << " " << y;
  }
  // the marginal interval of x2 as its two reference lines
  char lo[32];
  g_snprintf(lo, sizeof lo, "%.6f", b2 - tcrit * std::sqrt(v22));
  EXPECT_NE(text.find(std::string(lo).substr(0, 7)), std::string::npos) << lo << "\n" << text;
}

} // namespace
