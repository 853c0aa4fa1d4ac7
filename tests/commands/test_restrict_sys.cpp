// Linear restrictions from a system window and a VECM window under Xvfb: the restrictions
// dialog opened by the window's "restrict" item and driven through its widgets. The numbers
// are checked against the reference values of the core's tests (systemfit's restricted SUR on
// Klein's model I, tests/fixtures/models/system/expected.R; urca's blrtest on the Danish money
// demand data, tests/fixtures/models/vecm_restrict/restrict.R) and against what vemzocli gives
// for the same script. An error in the text keeps the dialog open and changes nothing.
#include "commands/callbacks.h"
#include "commands/model_terms.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "tests/commands/model_window_test.h"
#include "tests/support/message_boxes.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/print.h"
#include "vemzo/statistics.h"
#include "vemzo/system.h"
#include "vemzo/var.h"

namespace {

// Both files are read once, on the first call, into one table, so a key is looked up without
// saying which model it belongs to.
const ReferenceValues &ref() {
  static const ReferenceValues r =
      read_reference_values({"models/system/expected.txt", "models/vecm_restrict/expected.txt"});
  return r;
}

// The tolerance is absolute for wanted values up to 1 in size and relative above that: with tol
// 1e-8, a wanted 0.2 allows 1e-8 and a wanted 250 allows 2.5e-6. The size check comes first
// because the loop indexes both vectors; its failure leaves this helper but not the calling test.
void expect_close(const std::vector<double> &got, const std::vector<double> &want, double tol,
                  const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i]))) << what << " " << i;
  }
}

// Fed to system_parse_line for the window and pasted into the vemzocli script, so both sides
// estimate the same system. The order of the terms matters, since restrictions may name a
// coefficient by its position.
const char *const klein_lines[] = {
    "equation C const P Plag W",  "equation I const P Plag Klag",
    "equation W1 const X Xlag A", "instr const G T W2 A Plag Klag Xlag",
    "endog C I W1 P X W",         "identity X = C + I + G",
    "identity P = X - T - W1",    "identity W = W1 + W2"};
// Names one coefficient by position and the others by regressor. Counting from 1 with const first,
// b[1,3] is Plag in the C equation, so the first line makes the two Plag coefficients equal.
const char *const system_restrictions = "b[1,3] - b[2,Plag] = 0\nb[1,P] = 0.2\n";
// With rank 1 a single index is enough. It follows the order of the series list, so b[1] + b[2]
// ties LRM to LRY and b[3] + b[4] ties IBO to IDE.
const char *const vecm_restrictions = "b[1] + b[2] = 0\nb[3] + b[4] = 0\n";

// Takes over m and frees it after copying the values in storage order; callers must pass a matrix
// they own. A null matrix gives an empty vector.
std::vector<double> matrix_values(Matrix *m) {
  std::vector<double> v;
  if (m != nullptr) {
    v.assign(m->val, m->val + m->rows * m->cols);
  }
  vemzo_matrix_free(m);
  return v;
}

// The error code is not looked at: a null matrix shows up as an empty vector, which expect_close
// reports as a size mismatch against the reference values.
std::vector<double> system_coeffs(const EquationSystem *sys) {
  int err = 0;
  return matrix_values(equation_system_get_matrix(sys, SYS_MATRIX_COEFF, &err));
}

std::vector<double> vecm_beta(const VarSystem *var) {
  int err = 0;
  return matrix_values(vemzo_VAR_get_matrix(var, VAR_MATRIX_BETA, &err));
}

// Keeps pointers to the system and the VECM shown in the windows, so a test can read the estimates
// straight from the model before and after the dialog has run.
class RestrictSystems : public ModelWindowTest {
protected:
  void TearDown() override {
    // A test that stops at a failed ASSERT can leave the dialog open, so it is destroyed before
    // the windows it was opened from.
    if (open_edit_dialog != nullptr) {
      gtk_widget_destroy(open_edit_dialog);
    }
    close_all_windows();
    ModelWindowTest::TearDown();
  }

  // A window as the system dialog leaves it: Klein's model I estimated by SUR.
  ViewerWindow *klein_window() {
    load(fixture_path("models/system/klein.csv"));
    int err = 0;
    sys_ = equation_system_start("method=sur", "Klein", 0, &err);
    EXPECT_NE(sys_, nullptr) << vemzo_errmsg_get();
    if (sys_ == nullptr) {
      return nullptr;
    }
    for (const char *line : klein_lines) {
      EXPECT_EQ(system_parse_line(sys_, line, dataset), 0) << line << vemzo_errmsg_get();
    }
    // The estimate is an argument, so it runs before the body of show: by then prn_new has set
    // prn_ and the estimator has written its output there.
    return show(ROLE_SYSTEM, sys_, VEMZO_OBJ_SYSTEM,
                equation_system_estimate(sys_, dataset, 0, prn_new()));
  }

  // A window as the VECM dialog leaves it: rank 1, two lags, restricted constant, seasonals.
  ViewerWindow *denmark_window() {
    load(fixture_path("models/vecm_restrict/denmark.csv"));
    // The first element is the count of the series that follow, so it must change along with the
    // names below.
    std::vector<int> list = {4};
    for (const char *name : {"LRM", "LRY", "IBO", "IDE"}) {
      list.push_back(series_index(dataset, name));
    }
    int err = 0;
    PrintBuffer *prn = prn_new();
    // The same specification as "vecm 2 1 ... --rc --seasonals" in the script of the VECM test;
    // change both together.
    var_ = vemzo_VECM(2, 1, list.data(), dataset, vemzo_opt('R') | vemzo_opt('D'), prn, &err);
    EXPECT_NE(var_, nullptr) << vemzo_errmsg_get();
    if (var_ == nullptr) {
      // No window will take over the buffer on this path, so it is destroyed here.
      vemzo_print_destroy(prn);
      return nullptr;
    }
    return show(ROLE_VECM, var_, VEMZO_OBJ_VAR, err);
  }

  // The dialog is reached through the global open_edit_dialog, and its EditDialog through the data
  // attached to that widget. Returns null when the action opened nothing, so callers must check.
  EditDialog *open_restrict(ViewerWindow *w) {
    activate_action(vemzo_callback, "restrict", w);
    EXPECT_NE(open_edit_dialog, nullptr);
    if (open_edit_dialog == nullptr) {
      return nullptr;
    }
    auto *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(ed->dialog)), "vemzo: linear restrictions");
    return ed;
  }

  EquationSystem *sys_ = nullptr;
  VarSystem *var_ = nullptr;

private:
  // The buffer made last by prn_new, kept so that show can pass it to the viewer after the
  // estimator has filled it.
  PrintBuffer *prn_ = nullptr;

  PrintBuffer *prn_new() {
    prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    return prn_;
  }

  // Expects prn_ to hold the output of the estimation that returned err. Pending events are
  // handled before returning, so the window is ready to be driven.
  ViewerWindow *show(int role, void *rec, int type, int err) {
    EXPECT_EQ(err, 0) << vemzo_errmsg_get();
    vemzo_object_ref(rec, type); // the window's
    ViewerWindow *w = view_buffer(prn_, 78, 450, "estimates", role, rec);
    pump_events();
    return w;
  }
};

// What vemzocli prints after lines, on the fixture: the numbers of the "VAL" lines.
std::vector<double> cli_values(const std::string &file, const std::string &lines) {
  ProgramRun run;
  std::vector<double> out = run_script_numbers(
      VEMZO_CLI_PROGRAM, "open \"" + fixture_path(file) + "\" --quiet\n" + lines, "VAL", &run);
  EXPECT_FALSE(out.empty()) << lines << run.out << run.err;
  return out;
}

TEST_F(RestrictSystems, SystemWindowEstimatesTheRestrictedSystem) {
  ViewerWindow *w = klein_window();
  ASSERT_NE(w, nullptr);
  EditDialog *ed = open_restrict(w);
  ASSERT_NE(ed, nullptr);
  Boxes boxes;
  type_and_ok(ed, system_restrictions);
  // The streamed message is evaluated only when the check fails, that is when there is a first
  // text to show.
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  EXPECT_EQ(open_edit_dialog, nullptr);
  ViewerWindow *res = window_titled("vemzo: linear restrictions");
  ASSERT_NE(res, nullptr);
  const std::string text = window_text(res);
  char wald[64];
  // The statistic is matched as printed, to the six significant digits of %g; the 2 is the number
  // of restriction lines.
  std::snprintf(wald, sizeof wald, "Chi-square(2) = %g", ref().at("rsur_wald")[0]);
  EXPECT_NE(text.find(wald), std::string::npos) << text;
  // the window's system now carries the restricted estimates
  const std::vector<double> b = system_coeffs(sys_);
  expect_close(b, ref().at("rsur_b"), 1e-8, "against systemfit");
  std::string script = "system name=Klein\n";
  for (const char *line : klein_lines) {
    script += std::string(line) + "\n";
  }
  script += "end system\nestimate Klein method=sur --quiet\nrestrict Klein --quiet\n" +
            std::string(system_restrictions) + "end restrict\nmatrix b = $coeff\n";
  // Walks the coefficient matrix with a single index to match the flat order of b. Seventeen
  // significant digits bring a double back unchanged, so the 1e-10 tolerance is left for the
  // computation alone.
  for (size_t i = 1; i <= b.size(); i++) {
    script += "printf \"VAL %.17g\\n\", b[" + std::to_string(i) + "]\n";
  }
  expect_close(b, cli_values("models/system/klein.csv", script), 1e-10, "against vemzocli");
}

TEST_F(RestrictSystems, VecmWindowTestsTheRestrictionsOrOpensTheRestrictedVecm) {
  ViewerWindow *w = denmark_window();
  ASSERT_NE(w, nullptr);
  const std::vector<double> beta_u = vecm_beta(var_);
  const std::string cli_script =
      std::string("vecm 2 1 LRM LRY IBO IDE --rc --seasonals --quiet\n") +
      "restrict --full --quiet\n" + vecm_restrictions +
      "end restrict\nprintf \"VAL %.17g %.17g\\n\", $test, $pvalue\n";
  // One VAL line with two numbers: the statistic first, then the p-value.
  const std::vector<double> cli = cli_values("models/vecm_restrict/denmark.csv", cli_script);
  ASSERT_EQ(cli.size(), 2u);
  const std::vector<double> &lr = ref().at("h_lr");
  EXPECT_NEAR(cli[0], lr[0], 1e-6 * std::max(1.0, lr[0]));

  // the test alone: a text over the VECM window, which keeps its VECM
  EditDialog *ed = open_restrict(w);
  ASSERT_NE(ed, nullptr);
  {
    Boxes boxes;
    type_and_ok(ed, vecm_restrictions);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  ViewerWindow *res = window_titled("vemzo: linear restrictions");
  ASSERT_NE(res, nullptr);
  char want[96];
  // lr[1] holds the degrees of freedom. The statistic comes from vemzocli, so the window must show
  // the same six digits.
  std::snprintf(want, sizeof want, "LR test of the restrictions: Chi-square(%d) = %.6g",
                static_cast<int>(lr[1]), cli[0]);
  EXPECT_NE(window_text(res).find(want), std::string::npos) << window_text(res);
  EXPECT_EQ(windows_with_role(ROLE_VECM).size(), 1u);
  // Compared exactly, without a tolerance: the test must not touch the estimates at all.
  EXPECT_EQ(vecm_beta(var_), beta_u);

  // "Show full restricted estimates": the restricted VECM in a new VECM window
  ed = open_restrict(w);
  ASSERT_NE(ed, nullptr);
  GtkWidget *full = button_labelled(ed->dialog, "Show full restricted estimates");
  ASSERT_NE(full, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(full), TRUE);
  {
    Boxes boxes;
    type_and_ok(ed, vecm_restrictions);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  VarSystem *restricted = nullptr;
  // Both VECM windows have the same role, so the new one is told apart by holding a model other
  // than var_. If none was opened, restricted stays null and the ASSERT below stops the test.
  for (ViewerWindow *v : windows_with_role(ROLE_VECM)) {
    if (v->data != var_) {
      restricted = static_cast<VarSystem *>(v->data);
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(v->window)), "vemzo: VECM");
      EXPECT_NE(window_text(v).find(want), std::string::npos) << window_text(v);
    }
  }
  ASSERT_NE(restricted, nullptr);
  expect_close(vecm_beta(restricted), ref().at("h_beta"), 1e-7, "against urca");
  EXPECT_EQ(vecm_beta(var_), beta_u);
  EXPECT_NEAR(get_last_test_statistic(), cli[0], 1e-9 * std::max(1.0, cli[0]));
}

// A refused line, the first or a later one, is shown and leaves the dialog open, the window's
// system or VECM as it was and no result window.
TEST_F(RestrictSystems, AnErrorKeepsTheDialogOpen) {
  struct Case {
    bool vecm;
    const char *text;
  };
  // In turn: G is not a regressor of the first equation, there are only three equations, GDP is
  // not in the VECM, and x is not a number. The second and fourth texts start with a valid line,
  // which must not be applied on its own.
  const Case cases[] = {
      {false, "b[1,G] = 0\n"},
      {false, "b[1,P] = 0.2\nb[4,1] = 0\n"},
      {true, "b[1,GDP] = 0\n"},
      {true, "b[1] + b[2] = 0\nb[1,1] = x\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ViewerWindow *w = c.vecm ? denmark_window() : klein_window();
    ASSERT_NE(w, nullptr);
    const std::vector<double> before = c.vecm ? vecm_beta(var_) : system_coeffs(sys_);
    EditDialog *ed = open_restrict(w);
    ASSERT_NE(ed, nullptr);
    {
      Boxes boxes;
      type_and_ok(ed, c.text);
      // The message box may come up only after OK has returned, so events are pumped until its
      // text has been collected or the wait runs out.
      pump_until([&] { return !boxes.texts.empty(); }, 3000);
      EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_NE(open_edit_dialog, nullptr) << "the text is kept for correction";
    EXPECT_EQ(window_titled("vemzo: linear restrictions"), nullptr);
    EXPECT_EQ(c.vecm ? vecm_beta(var_) : system_coeffs(sys_), before);
    if (open_edit_dialog != nullptr) {
      gtk_widget_destroy(open_edit_dialog);
    }
    close_all_windows();
    // The next case loads its own data. The global is pointed back at the saved dataset before the
    // loaded one is destroyed, and dset_ is cleared so that it does not keep a freed pointer.
    dataset = saved_;
    destroy_dataset(dset_);
    dset_ = nullptr;
  }
}

} // namespace
