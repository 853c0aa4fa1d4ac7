// The statistical calculators' windows under Xvfb: the number reader of
// dialog entries, the p-value and critical-value windows against R, the
// Durbin-Watson bounds against the published table, the random-series window
// against vemzocli, and the windows opened from the main window's menus.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/vemzo.h"
#include "dialogs/calculator.h"
#include "models/session.h"
#include "tests/core/main_window_env.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include <clocale>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/numlocale.h"

namespace {

CalculatorWindow *calc_of(GtkWidget *w) {
  return w != nullptr ? static_cast<CalculatorWindow *>(g_object_get_data(G_OBJECT(w), "gchild"))
                      : nullptr;
}

void close_calculators() {
  for (int k = 0; k < static_cast<int>(CALC_KINDS); k++) {
    if (GtkWidget *w = calculator_window_of_kind(k); w != nullptr) {
      gtk_widget_destroy(w);
    }
  }
  pump_events();
}

class Calculators : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(bring_up_main_window()); }
  void TearDown() override {
    close_calculators();
    close_windows_of_role(ROLE_PVALUE);
    close_windows_of_role(ROLE_STATS_CALC);
  }
};

// ---- reading numbers typed into entries --------------------------------------------------------

struct Read {
  double value;
  std::vector<std::string> boxes;
};

Read read_entry(const char *text, int kind) {
  GtkWidget *entry = gtk_entry_new();
  g_object_ref_sink(entry);
  gtk_entry_set_text(GTK_ENTRY(entry), text);
  Read r;
  {
    Boxes boxes;
    r.value = entry_get_numeric_value(entry, kind);
    pump_events();
    r.boxes = boxes.texts;
  }
  g_object_unref(entry);
  return r;
}

const double FAIL = -12345; // in the table: the kind's failure value is wanted

TEST_F(Calculators, EntriesReadNumbersByKind) {
  struct {
    const char *text;
    int kind;
    double want;
    const char *box; // the warning shown, or NULL for none
  } cases[] = {
      {"e", NUM_REAL, M_E, nullptr},
      {"pi", NUM_POS_REAL, M_PI, nullptr},
      {"e", NUM_PROB, FAIL, nullptr}, // a probability entry takes no constants
      {"pi", NUM_POS_INT, FAIL, nullptr},
      {"e", NUM_NONNEG_INT, FAIL, nullptr},
      {"=2*3", NUM_POS_INT, 6, nullptr},
      {"=2.7", NUM_POS_INT, 2, nullptr}, // truncated toward zero
      {"=2.7", NUM_NONNEG_INT, 2, nullptr},
      {"=0.5", NUM_POS_INT, FAIL, "Invalid entry"}, // 0 after truncation
      {"=1/4", NUM_PROB, 0.25, nullptr},
      {"=pi", NUM_PROB, FAIL, "Invalid entry"},
      {"=sqrt(", NUM_REAL, FAIL, nullptr}, // the formula's own error
      {"", NUM_REAL, FAIL, "Incomplete entry"},
      {"   ", NUM_POS_INT, FAIL, "Incomplete entry"},
      {"  12  ", NUM_POS_INT, 12, nullptr},
      {"-3.5", NUM_REAL, -3.5, nullptr},
      {"0", NUM_POS_REAL, FAIL, "Invalid entry"},
      {"1", NUM_PROB, FAIL, "Invalid entry"},
      {"0.05", NUM_PROB, 0.05, nullptr},
      {"0", NUM_NONNEG_INT, 0, nullptr},
      {"0", NUM_POS_INT, FAIL, "Invalid entry"},
      {"-1", NUM_NONNEG_INT, FAIL, "Invalid entry"},
      {"3.5", NUM_NONNEG_INT, FAIL, nullptr},
      {"inf", NUM_REAL, FAIL, "Invalid entry"}, // no infinite parameters
      {"nan", NUM_REAL, FAIL, "Invalid entry"},
      {"0,05", NUM_PROB, FAIL, nullptr}, // a comma means nothing in the C locale
      // 32 characters: refused whole; its first 31 would read as 0.1000...
      {"0.100000000000000000000000000009", NUM_PROB, FAIL, "Invalid entry"},
      {"0.10000000000000000000000000009", NUM_PROB, 0.1, nullptr}, // 31 fit
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" kind " + std::to_string(c.kind));
    Read r = read_entry(c.text, c.kind);
    if (c.want == FAIL) {
      bool integer = c.kind == NUM_NONNEG_INT || c.kind == NUM_POS_INT;
      if (integer) {
        EXPECT_EQ(r.value, -1);
      } else {
        EXPECT_TRUE(std::isnan(r.value)) << r.value;
      }
      ASSERT_EQ(r.boxes.size(), 1u) << "one warning for a refusal";
      if (c.box != nullptr) {
        EXPECT_EQ(r.boxes[0], c.box);
      } else {
        EXPECT_FALSE(r.boxes[0].empty());
      }
    } else {
      EXPECT_DOUBLE_EQ(r.value, c.want);
      EXPECT_TRUE(r.boxes.empty()) << r.boxes[0];
    }
  }
}

// A refused entry keeps its text selected and takes the focus, for correction.
TEST_F(Calculators, ARefusedEntryIsSelectedAndFocused) {
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget *other = gtk_entry_new(), *entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_box_pack_start(GTK_BOX(box), other, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(win);
  gtk_widget_grab_focus(other);
  gtk_entry_set_text(GTK_ENTRY(entry), "1.5x");
  {
    Boxes boxes;
    EXPECT_TRUE(std::isnan(entry_get_numeric_value(entry, NUM_REAL)));
    pump_events();
  }
  int start = -1, end = -1;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4);
  EXPECT_TRUE(gtk_widget_is_focus(entry));
  gtk_widget_destroy(win);
}

// In a decimal-comma locale a comma between digits is the decimal point, a
// point still works, and the commas of a formula stay argument separators.
TEST_F(Calculators, CommaLocaleReadsBothSeparators) {
  const char *comma_locale = "de_DE.UTF-8";
  std::string old = setlocale(LC_NUMERIC, nullptr);
  if (setlocale(LC_NUMERIC, comma_locale) == nullptr) {
    FAIL() << "the locale " << comma_locale
           << " is not installed (enable it in /etc/locale.gen and run locale-gen)";
  }
  struct {
    const char *text;
    int kind;
    double want;
  } cases[] = {
      {"0,05", NUM_PROB, 0.05},     {"0.05", NUM_PROB, 0.05}, {"=xmax(2,3)", NUM_REAL, 3},
      {"-1,5", NUM_REAL, -1.5},     {"=2*3", NUM_POS_INT, 6}, {"pi", NUM_POS_REAL, M_PI},
      {"1234,5", NUM_REAL, 1234.5},
  };
  for (const auto &c : cases) {
    Read r = read_entry(c.text, c.kind);
    EXPECT_DOUBLE_EQ(r.value, c.want) << c.text;
    EXPECT_TRUE(r.boxes.empty()) << c.text << ": " << (r.boxes.empty() ? "" : r.boxes[0]);
  }
  // A comma that is no decimal separator is not made one.
  Read r = read_entry("1,,5", NUM_REAL);
  EXPECT_TRUE(std::isnan(r.value));
  EXPECT_EQ(get_local_decpoint(), ',') << "the user's locale is given back";
  setlocale(LC_NUMERIC, old.c_str());
}

// ---- p-values and critical values against R ----------------------------------------------------

GtkWidget *ok_button_of(CalculatorWindow *cw) {
  std::vector<GtkWidget *> all;
  collect_widgets(cw->bbox, &all);
  for (GtkWidget *w : all) {
    const char *l = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    if (l != nullptr && std::string(l) == "gtk-ok") {
      return w;
    }
  }
  return nullptr;
}

// Fills the entries of a page in order and presses OK (or Enter in the last
// entry); the warnings shown go to boxes.
void run_page(int kind, int page, const std::vector<std::string> &texts, bool enter,
              std::vector<std::string> *boxes = nullptr) {
  real_stats_calculator(kind, nullptr);
  CalculatorWindow *cw = calc_of(calculator_window_of_kind(kind));
  ASSERT_NE(cw, nullptr);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(cw->notebook), page);
  ASSERT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook)), page);
  CalculatorPage *cp = cw->pages[page];
  for (size_t i = 0; i < texts.size(); i++) {
    ASSERT_NE(cp->entries[i], nullptr) << "entry " << i;
    gtk_entry_set_text(GTK_ENTRY(cp->entries[i]), texts[i].c_str());
  }
  Boxes seen;
  if (enter) {
    gtk_widget_activate(cp->entries[texts.size() - 1]);
  } else {
    GtkWidget *ok = ok_button_of(cw);
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
  }
  pump_events();
  if (boxes != nullptr) {
    *boxes = seen.texts;
  }
}

// The text of the newest window of the role, which is then closed.
std::string take_output(int role) {
  std::vector<ViewerWindow *> all = windows_with_role(role);
  if (all.empty()) {
    return "";
  }
  std::string text = window_text(all.back());
  close_windows_of_role(role);
  return text;
}

// The figures a report prints after " = ", as printed, below its heading
// (which may name parameters the same way).
std::vector<std::string> printed_figures(const std::string &text) {
  std::vector<std::string> out;
  size_t body = text.find('\n', text.find_first_not_of('\n'));
  for (size_t at = text.find(" = ", body); at != std::string::npos; at = text.find(" = ", at + 3)) {
    if (at > 0 && text[at - 1] == 'X') {
      continue; // "P(X = k)" names the count
    }
    size_t b = at + 3, e = b;
    while (e < text.size() && std::string(" \n);").find(text[e]) == std::string::npos) {
      e++;
    }
    out.push_back(text.substr(b, e - b));
  }
  return out;
}

std::string g_format(double x) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

struct ReportCase {
  int page;
  std::vector<std::string> entries;
  std::vector<std::string> r; // R expressions of the printed figures, in order
  const char *heading;        // a line the report must hold
};

// Evaluates every case's R expressions in one run; values by "case_figure".
std::map<std::string, double> r_values(const std::vector<ReportCase> &cases) {
  std::string script;
  for (size_t c = 0; c < cases.size(); c++) {
    for (size_t j = 0; j < cases[c].r.size(); j++) {
      script += "cat(sprintf(\"V" + std::to_string(c) + "_" + std::to_string(j) + ": %.17g\\n\", " +
                cases[c].r[j] + "))\n";
    }
  }
  const std::string dir = make_test_dir("calc_r");
  EXPECT_TRUE(write_text_file(dir + "/ref.R", script));
  ProgramRun run;
  EXPECT_TRUE(run_program({"Rscript", dir + "/ref.R"}, run));
  EXPECT_EQ(run.status, 0) << run.err;
  return tagged_values(run.out);
}

void check_reports(int kind, int role, const std::vector<ReportCase> &cases) {
  std::map<std::string, double> ref = r_values(cases);
  for (size_t c = 0; c < cases.size(); c++) {
    const ReportCase &rc = cases[c];
    std::string label;
    for (const std::string &e : rc.entries) {
      label += e + " ";
    }
    SCOPED_TRACE("page " + std::to_string(rc.page) + ": " + label);
    std::vector<std::string> boxes;
    ASSERT_NO_FATAL_FAILURE(run_page(kind, rc.page, rc.entries, c % 2 == 1, &boxes));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    std::string text = take_output(role);
    ASSERT_FALSE(text.empty()) << "no report window";
    EXPECT_NE(text.find(rc.heading), std::string::npos) << text;
    std::vector<std::string> got = printed_figures(text);
    ASSERT_EQ(got.size(), rc.r.size()) << text;
    for (size_t j = 0; j < rc.r.size(); j++) {
      std::string key = "V" + std::to_string(c) + "_" + std::to_string(j);
      ASSERT_EQ(ref.count(key), 1u) << rc.r[j];
      EXPECT_EQ(got[j], g_format(ref[key])) << rc.r[j] << "\n" << text;
    }
  }
}

// Every distribution of the p-value finder, with edge parameters, to the
// digits printed; the normal value is standardised first (3 with mean 1 and
// sd 2 is 1 standard deviation out).
TEST_F(Calculators, PvaluesMatchR) {
  if (!have_program("Rscript")) {
    GTEST_SKIP() << "Rscript is not installed";
  }
  const std::vector<ReportCase> cases = {
      {0,
       {"1", "2", "3"},
       {"pnorm(1, lower.tail=FALSE)", "2*pnorm(1, lower.tail=FALSE)",
        "1-2*pnorm(1, lower.tail=FALSE)"},
       "area to the right of 1 ="},
      {0,
       {"0", "1", "-2.5"},
       {"pnorm(-2.5, lower.tail=FALSE)", "2*pnorm(-2.5)", "1-2*pnorm(-2.5)"},
       "Standard normal distribution"},
      {1,
       {"1", "2.5"},
       {"pt(2.5, 1, lower.tail=FALSE)", "2*pt(2.5, 1, lower.tail=FALSE)",
        "1-2*pt(2.5, 1, lower.tail=FALSE)"},
       "t(1)"},
      {1,
       {"1000", "1.96"},
       {"pt(1.96, 1000, lower.tail=FALSE)", "2*pt(1.96, 1000, lower.tail=FALSE)",
        "1-2*pt(1.96, 1000, lower.tail=FALSE)"},
       "t(1000)"},
      {2, {"1", "3.84"}, {"pchisq(3.84, 1, lower.tail=FALSE)", "pchisq(3.84, 1)"}, "(1)"},
      {2,
       {"1000", "1100"},
       {"pchisq(1100, 1000, lower.tail=FALSE)", "pchisq(1100, 1000)"},
       "(1000)"},
      {3, {"1", "1", "4"}, {"pf(4, 1, 1, lower.tail=FALSE)", "pf(4, 1, 1)"}, "F(1, 1)"},
      {3,
       {"1000", "1000", "1.1"},
       {"pf(1.1, 1000, 1000, lower.tail=FALSE)", "pf(1.1, 1000, 1000)"},
       "F(1000, 1000)"},
      {4,
       {"0.5", "2", "0.1"},
       {"pgamma(0.1, shape=0.5, scale=2, lower.tail=FALSE)", "pgamma(0.1, shape=0.5, scale=2)"},
       "shape = 0.5"},
      {5,
       {"0.001", "1000", "3"},
       {"pbinom(2, 1000, 0.001, lower.tail=FALSE)", "pbinom(2, 1000, 0.001)",
        "dbinom(3, 1000, 0.001)"},
       "P(X >= 3)"},
      {5,
       {"0.999", "1000", "998"},
       {"pbinom(997, 1000, 0.999, lower.tail=FALSE)", "pbinom(997, 1000, 0.999)",
        "dbinom(998, 1000, 0.999)"},
       "P(X = 998)"},
      {6,
       {"200", "230"},
       {"ppois(229, 200, lower.tail=FALSE)", "ppois(229, 200)", "dpois(230, 200)"},
       "mean = 200"},
      // far in the right tail the mass is no difference of two cdfs near 1
      {6,
       {"200", "300"},
       {"ppois(299, 200, lower.tail=FALSE)", "ppois(299, 200)", "dpois(300, 200)"},
       "P(X >= 300)"},
      {7,
       {"1.5", "2", "3"},
       {"pweibull(3, 1.5, 2, lower.tail=FALSE)", "pweibull(3, 1.5, 2)"},
       "shape = 1.5"},
  };
  check_reports(CALC_PVALUE, ROLE_PVALUE, cases);
}

// Every distribution of the statistical tables; the normal with mean 1 and
// sd 2 reports 1 + 2z under the heading with the variance, and a right-tail
// probability of 0.6 has no two-tailed line.
TEST_F(Calculators, CriticalValuesMatchR) {
  if (!have_program("Rscript")) {
    GTEST_SKIP() << "Rscript is not installed";
  }
  const std::vector<ReportCase> cases = {
      {0,
       {"0", "1", "0.025"},
       {"0.025", "0.975", "0.05", "qnorm(0.975)"},
       "Standard normal distribution\n"},
      {0, {"1", "2", "0.05"}, {"0.05", "0.95", "0.1", "1 + 2*qnorm(0.95)"}, "N(1, 4)\n"},
      {0, {"1", "2", "0.6"}, {"0.6", "0.4", "1 + 2*qnorm(0.4)"}, "N(1, 4)\n"},
      {1, {"1", "0.05"}, {"0.05", "qt(0.95, 1)"}, "t(1)"},
      {1, {"1000", "0.025"}, {"0.025", "qt(0.975, 1000)"}, "t(1000)"},
      {2, {"1", "0.05"}, {"0.05", "qchisq(0.95, 1)"}, "(1)"},
      {2, {"1000", "0.01"}, {"0.01", "qchisq(0.01, 1000, lower.tail=FALSE)"}, "(1000)"},
      {3, {"1", "1", "0.05"}, {"0.05", "qf(0.95, 1, 1)"}, "F(1, 1)"},
      // the smallest count c with P(X >= c) at most the probability
      {4,
       {"0.001", "1000", "0.05"},
       {"0.05", "qbinom(0.95, 1000, 0.001) + 1",
        "pbinom(qbinom(0.95, 1000, 0.001), 1000, 0.001, "
        "lower.tail=FALSE)"},
       "p = 0.001"},
      {4,
       {"0.999", "1000", "0.05"},
       {"0.05", "qbinom(0.95, 1000, 0.999) + 1",
        "pbinom(qbinom(0.95, 1000, 0.999), 1000, 0.999, "
        "lower.tail=FALSE)"},
       "n = 1000"},
      {5,
       {"200", "0.05"},
       {"0.05", "qpois(0.95, 200) + 1", "ppois(qpois(0.95, 200), 200, lower.tail=FALSE)"},
       "mean = 200"},
      {6, {"1.5", "2", "0.1"}, {"0.1", "qweibull(0.1, 1.5, 2, lower.tail=FALSE)"}, "shape = 1.5"},
      {7,
       {"0.5", "2", "0.05"},
       {"0.05", "qgamma(0.05, shape=0.5, scale=2, lower.tail=FALSE)"},
       "shape = 0.5"},
  };
  check_reports(CALC_CRITVAL, ROLE_STATS_CALC, cases);
}

// What a bad entry or an impossible computation leaves: the warning, no
// report, the window still open.
TEST_F(Calculators, RefusalsShowNoReport) {
  struct {
    int kind, page;
    std::vector<std::string> entries;
    const char *box;
  } cases[] = {
      {CALC_CRITVAL, 8, {"0", "1"}, "Invalid entry"},  // DW: n must be at least 1
      {CALC_CRITVAL, 1, {"10", "1"}, "Invalid entry"}, // no probability of 1
      {CALC_CRITVAL, 1, {"10", ""}, "Incomplete entry"},
      {CALC_PVALUE, 2, {"3", "-1"}, "Invalid entry"},        // chi-square values are positive
      {CALC_PVALUE, 5, {"1.5", "10", "2"}, "Invalid entry"}, // a probability above 1
      {CALC_CRITVAL, 8, {"3", "2"}, nullptr},                // too few observations for k
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.page) + " " + c.entries[0]);
    std::vector<std::string> boxes;
    ASSERT_NO_FATAL_FAILURE(run_page(c.kind, c.page, c.entries, false, &boxes));
    ASSERT_EQ(boxes.size(), 1u);
    if (c.box != nullptr) {
      EXPECT_EQ(boxes[0], c.box);
    }
    EXPECT_TRUE(windows_with_role(ROLE_PVALUE).empty());
    EXPECT_TRUE(windows_with_role(ROLE_STATS_CALC).empty());
    EXPECT_NE(calculator_window_of_kind(c.kind), nullptr) << "the window stays for correction";
  }
}

// ---- Durbin-Watson bounds against the published table -----------------------------------------

struct DwRow {
  int n, k;
  double dl, du;
};

std::vector<DwRow> dw_table() {
  std::vector<DwRow> rows;
  std::ifstream in(fixture_path("statistics/dw_bounds_5pct.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream ls(line);
    DwRow r{};
    if (ls >> r.n >> r.k >> r.dl >> r.du) {
      rows.push_back(r);
    }
  }
  return rows;
}

TEST_F(Calculators, DurbinWatsonPageGivesThePublishedBounds) {
  std::vector<DwRow> rows = dw_table();
  ASSERT_FALSE(rows.empty()) << "the table fixture is missing";
  for (const DwRow &r : {rows.front(), rows.back()}) {
    SCOPED_TRACE(std::to_string(r.n) + ", " + std::to_string(r.k));
    ASSERT_NO_FATAL_FAILURE(
        run_page(CALC_CRITVAL, 8, {std::to_string(r.n), std::to_string(r.k)}, false));
    std::string text = take_output(ROLE_STATS_CALC);
    char head[128];
    snprintf(head, sizeof head, "5%% critical values for Durbin-Watson statistic, n = %d, k = %d\n",
             r.n, r.k);
    EXPECT_NE(text.find(head), std::string::npos) << text;
    double dl = NAN, du = NAN;
    size_t at = text.find("dL = ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(sscanf(text.c_str() + at, "dL = %lf\n  dU = %lf", &dl, &du), 2) << text;
    EXPECT_NEAR(dl, r.dl, 0.0005);
    EXPECT_NEAR(du, r.du, 0.0005);
  }
}

// ---- random series ------------------------------------------------------------------------------

// The GUI's command library on a dataset of five observations of its own.
class RandomSeries : public Calculators {
protected:
  void SetUp() override {
    Calculators::SetUp();
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    saved_ = dataset;
    dset_ = create_new_dataset(1, 5, 0);
    ASSERT_NE(dset_, nullptr);
    dataset = dset_;
  }
  void TearDown() override {
    Calculators::TearDown();
    free_command_stack();
    session_init();
    library_command_free();
    dataset = saved_;
    destroy_dataset(dset_);
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

// The series added is the one vemzocli makes from the logged line after the
// same seed: the numbers typed go into the line at full precision (a mean
// of 1234567.89 stays, a third typed as a formula stays a third), binomial
// parameters in the order probability, trials.
TEST_F(RandomSeries, TheLoggedLineRemakesTheSeries) {
  struct {
    int page;
    std::vector<std::string> entries;
    const char *line;
  } cases[] = {
      {1, {"1234567.89", "2", "rn"}, "series rn = randgen(N,1234567.89,2)"},
      {5, {"=1/3", "2.5", "rg"}, "series rg = randgen(G,0.3333333333333333,2.5)"},
      {6, {"0.3", "20", "rb"}, "series rb = randgen(B,0.3,20)"},
      {0, {"-1", "1e-7", "ru"}, "series ru = randgen(u,-1,1e-07)"},
      {7, {"200", "rp"}, "series rp = randgen(P,200)"},
  };
  int id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    vemzo_rand_set_seed(4711);
    std::vector<std::string> boxes;
    ASSERT_NO_FATAL_FAILURE(run_page(CALC_RANDOM, c.page, c.entries, false, &boxes));
    const std::string name = c.entries.back();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Generated series " + name + " (ID " + std::to_string(++id) + ")");
    EXPECT_EQ(calculator_window_of_kind(CALC_RANDOM), nullptr) << "the window closes";
    std::string log = log_text();
    EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;

    const int v = series_index(dataset, name.c_str());
    ASSERT_EQ(v, id);
    std::vector<double> gui(dataset->values[v], dataset->values[v] + 5);
    ProgramRun run;
    std::vector<double> cli = run_script_numbers(
        VEMZO_CLI_PROGRAM,
        "nulldata 5\nset seed 4711\n" + std::string(c.line) + "\nprintf \"R %.17g %.17g %.17g " +
            "%.17g %.17g\\n\", " + name + "[1], " + name + "[2], " + name + "[3], " + name +
            "[4], " + name + "[5]\n",
        "R", &run);
    ASSERT_EQ(cli.size(), 5u) << run.out << run.err;
    for (int t = 0; t < 5; t++) {
      EXPECT_EQ(gui[t], cli[t]) << t;
    }
  }
}

// Refusals leave the dataset and the log as they were and the window open.
TEST_F(RandomSeries, RefusalsAddNothing) {
  struct {
    int page;
    std::vector<std::string> entries;
    const char *box;
  } cases[] = {
      {0, {"5", "5", "u"}, "Range is non-positive!"},
      {1, {"0", "1", ""}, "You must give a name for the variable"},
      {1, {"0", "1", "  "}, "You must give a name for the variable"},
      {1, {"0", "0", "z"}, "Invalid entry"}, // a standard deviation of 0
      {2, {"0", "z"}, "Invalid entry"},      // t with 0 degrees of freedom
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.box);
    std::vector<std::string> boxes;
    ASSERT_NO_FATAL_FAILURE(run_page(CALC_RANDOM, c.page, c.entries, false, &boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
    EXPECT_EQ(dataset->series_count, 1);
    EXPECT_EQ(log_text().find("randgen"), std::string::npos);
    EXPECT_NE(calculator_window_of_kind(CALC_RANDOM), nullptr);
  }
  // A name the core refuses is refused before anything runs.
  std::vector<std::string> boxes;
  ASSERT_NO_FATAL_FAILURE(run_page(CALC_RANDOM, 1, {"0", "1", "9x"}, false, &boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(dataset->series_count, 1);
}

// ---- the windows from the main window's menus -------------------------------------------------

GtkAction *main_action(const char *path) {
  return gtk_ui_manager_get_action(mdata->ui, path);
}

class CalculatorMenus : public RandomSeries {};

// Every calculator opens from its menu item with its title; asked for again
// it presents the same window; once closed, the next request builds a fresh
// one. The graph window asked to add a curve becomes the add-curve window,
// and stays so when "Distribution graphs" is chosen again.
TEST_F(CalculatorMenus, EachKindOpensOnceAndFreshAfterClosing) {
  // series for the nonparametric tests
  ASSERT_EQ(dataset_add_series(dataset, 2), 0);
  strcpy(dataset->series_names[1], "x");
  strcpy(dataset->series_names[2], "y");
  struct {
    const char *path;
    int kind;
    const char *title;
    int pages; // 0: filled by the test pages' builder
  } items[] = {
      {"/menubar/Tools/PValues", CALC_PVALUE, "vemzo: p-value finder", 8},
      {"/menubar/Tools/StatsTables", CALC_CRITVAL, "vemzo: critical values", 9},
      {"/menubar/Tools/TestStats", CALC_TEST, "vemzo: test calculator", 0},
      {"/menubar/Tools/NonparamTests", CALC_NONPARAM, "vemzo: nonparametric tests", 0},
      {"/menubar/Tools/DistGraphs", CALC_GRAPH, "vemzo: distribution graphs", 8},
      {"/menubar/Add/AddRandom", CALC_RANDOM, "vemzo: add random variable", 9},
  };
  for (const auto &it : items) {
    SCOPED_TRACE(it.path);
    GtkAction *a = main_action(it.path);
    ASSERT_NE(a, nullptr);
    Boxes boxes; // the test pages may not be there yet
    gtk_action_activate(a);
    pump_events();
    GtkWidget *w = calculator_window_of_kind(it.kind);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), it.title);
    EXPECT_TRUE(gtk_widget_get_visible(w));
    CalculatorWindow *cw = calc_of(w);
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->kind, static_cast<unsigned>(it.kind));
    if (it.pages > 0) {
      EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(cw->notebook)), it.pages);
    }
    g_object_set_data(G_OBJECT(w), "seen", GINT_TO_POINTER(1));
    gtk_action_activate(a);
    pump_events();
    EXPECT_EQ(calculator_window_of_kind(it.kind), w) << "the open window is raised";
    gtk_widget_destroy(w);
    pump_events();
    EXPECT_EQ(calculator_window_of_kind(it.kind), nullptr);
    gtk_action_activate(a);
    pump_events();
    GtkWidget *fresh = calculator_window_of_kind(it.kind);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(g_object_get_data(G_OBJECT(fresh), "seen"), nullptr) << "a fresh window";
    gtk_widget_destroy(fresh);
    pump_events();
  }

  // The graph window turned into the add-curve window.
  gtk_action_activate(main_action("/menubar/Tools/DistGraphs"));
  pump_events();
  GtkWidget *g = calculator_window_of_kind(CALC_GRAPH);
  ASSERT_NE(g, nullptr);
  dist_graph_add(nullptr);
  pump_events();
  EXPECT_EQ(calculator_window_of_kind(CALC_GRAPH), g);
  EXPECT_EQ(calc_of(g)->kind, static_cast<unsigned>(CALC_GRAPH_ADD));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(g)), "vemzo: add distribution graph");
  gtk_action_activate(main_action("/menubar/Tools/DistGraphs"));
  pump_events();
  EXPECT_EQ(calc_of(g)->kind, static_cast<unsigned>(CALC_GRAPH_ADD));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(g)), "vemzo: add distribution graph");
  gtk_widget_destroy(g);
  pump_events();
  EXPECT_EQ(calculator_window_of_kind(CALC_GRAPH), nullptr);
}

// The page rule maps each notebook page to its distribution.
TEST_F(CalculatorMenus, PagesShowTheirDistributions) {
  struct {
    int kind;
    std::vector<const char *> tabs;
  } cases[] = {
      {CALC_PVALUE,
       {"normal", " t ", "chi-square", " F ", "gamma", "binomial", "poisson", "weibull"}},
      {CALC_CRITVAL,
       {"normal", " t ", "chi-square", " F ", "binomial", "poisson", "weibull", "gamma", " DW "}},
      {CALC_GRAPH,
       {"normal", " t ", "chi-square", " F ", "binomial", "poisson", "weibull", "gamma"}},
      {CALC_RANDOM,
       {"uniform", "normal", " t ", "chi-square", " F ", "gamma", "binomial", "poisson",
        "weibull"}},
  };
  for (const auto &c : cases) {
    real_stats_calculator(c.kind, nullptr);
    CalculatorWindow *cw = calc_of(calculator_window_of_kind(c.kind));
    ASSERT_NE(cw, nullptr);
    ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(cw->notebook)),
              static_cast<int>(c.tabs.size()));
    for (size_t p = 0; p < c.tabs.size(); p++) {
      GtkNotebook *nb = GTK_NOTEBOOK(cw->notebook);
      EXPECT_STREQ(gtk_notebook_get_tab_label_text(nb, gtk_notebook_get_nth_page(nb, p)), c.tabs[p])
          << c.kind << " page " << p;
      gtk_notebook_set_current_page(nb, p);
      int dist = calc_page_distribution(c.kind, -1);
      EXPECT_EQ(dist, calc_page_distribution(c.kind, p));
      static const char *const names[] = {"uniform", "normal",   " t ",     "chi-square", " F ",
                                          "gamma",   "binomial", "poisson", "weibull",    " DW "};
      ASSERT_GE(dist, 0);
      EXPECT_STREQ(names[dist], c.tabs[p]) << c.kind << " page " << p;
    }
    gtk_widget_destroy(cw->window);
    pump_events();
  }
  EXPECT_EQ(calc_page_distribution(CALC_CRITVAL, 9), 0);
  EXPECT_EQ(calc_page_distribution(CALC_TEST, 0), -1);
  EXPECT_EQ(d_to_pdist(DIST_GAMMA), D_GAMMA);
  EXPECT_EQ(d_to_pdist(DIST_MAX), D_NONE);
}

// "CDF instead of density" on the graph window's normal page greys the
// parameters while on.
TEST_F(CalculatorMenus, CdfCheckGreysTheNormalParameters) {
  real_stats_calculator(CALC_GRAPH, nullptr);
  CalculatorWindow *cw = calc_of(calculator_window_of_kind(CALC_GRAPH));
  ASSERT_NE(cw, nullptr);
  CalculatorPage *normal = cw->pages[0];
  ASSERT_NE(normal->cdf_check, nullptr);
  for (int p = 1; p < cw->page_count; p++) {
    EXPECT_EQ(cw->pages[p]->cdf_check, nullptr);
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(normal->cdf_check), TRUE);
  EXPECT_EQ(normal->cdf_flag, 1);
  EXPECT_FALSE(gtk_widget_get_sensitive(normal->entries[0]));
  EXPECT_FALSE(gtk_widget_get_sensitive(normal->entries[1]));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(normal->cdf_check), FALSE);
  EXPECT_EQ(normal->cdf_flag, 0);
  EXPECT_TRUE(gtk_widget_get_sensitive(normal->entries[0]));
}

// The nonparametric tests need a series to work on.
TEST_F(CalculatorMenus, NonparametricTestsNeedData) {
  Boxes boxes;
  real_stats_calculator(CALC_NONPARAM, nullptr);
  pump_events();
  EXPECT_EQ(calculator_window_of_kind(CALC_NONPARAM), nullptr);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "No suitable data are available");
}

// With one series only the runs test can be run: the difference and
// correlation pages are greyed out and the runs test shows.
TEST_F(CalculatorMenus, NonparametricTestsWithOneSeriesOpenOnTheRunsTest) {
  ASSERT_EQ(dataset_add_series(dataset, 1), 0);
  strcpy(dataset->series_names[1], "x");
  for (int t = 0; t < 5; t++) {
    dataset->values[1][t] = (t % 2 == 0) ? t : -t;
  }
  Boxes boxes;
  real_stats_calculator(CALC_NONPARAM, nullptr);
  pump_events();
  CalculatorWindow *cw = calc_of(calculator_window_of_kind(CALC_NONPARAM));
  ASSERT_NE(cw, nullptr);
  GtkNotebook *nb = GTK_NOTEBOOK(cw->notebook);
  ASSERT_EQ(gtk_notebook_get_n_pages(nb), 3);
  EXPECT_EQ(gtk_notebook_get_current_page(nb), 1);
  for (int p = 0; p < 3; p++) {
    GtkWidget *child = gtk_notebook_get_nth_page(nb, p);
    EXPECT_EQ(gtk_widget_get_sensitive(child) != FALSE, p == 1) << p;
    EXPECT_EQ(gtk_widget_get_sensitive(gtk_notebook_get_tab_label(nb, child)) != FALSE, p == 1)
        << p;
  }
}

} // namespace
