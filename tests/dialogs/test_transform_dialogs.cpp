// The new-series dialogs: their command lines as tables (percent changes,
// index values, tdisagg and the repetition test that finds its factor), and
// each dialog driven through its widgets under Xvfb on quarterly, monthly,
// annual and panel data, the new series checked against values worked out
// here and against vemzocli running the logged lines on the same file.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/transforms.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/main_window_env.h"
#include "windows/menustate.h"
#include "windows/textutil.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/dialogs/main_window_fixture.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/calendar.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/plot.h"

namespace {

// ---- the lines, without windows ------------------------------------------------------

TEST(PercentChangeLines, EachFrequencyChoiceWithAndWithoutLogs) {
  struct Case {
    int choice, logs, pd;
    const char *line;
  } cases[] = {
      {PC_ANNUALIZED, 0, 4, "series pc_y=100*((y/y(-1))^4-1)"},
      {PC_ANNUALIZED, 1, 4, "series pc_y=400*log(y/y(-1))"},
      {PC_PERIOD, 0, 4, "series pc_y=100*(y/y(-1)-1)"},
      {PC_YEAR_ON_YEAR, 0, 4, "series pc_y=100*(y/y(-4)-1)"},
      {PC_YEAR_ON_YEAR, 1, 12, "series pc_y=100*log(y/y(-12))"},
      {PC_ANNUALIZED, 1, 12, "series pc_y=1200*log(y/y(-1))"},
      {PC_ANNUALIZED, 0, 12, "series pc_y=100*((y/y(-1))^12-1)"},
      // annual data have no radios: period on period
      {PC_PERIOD, 0, 1, "series pc_y=100*(y/y(-1)-1)"},
      {PC_PERIOD, 1, 1, "series pc_y=100*log(y/y(-1))"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pc_change_line("pc_y", "y", c.choice, c.logs, c.pd), c.line)
        << c.choice << " " << c.logs << " " << c.pd;
  }
}

// The base label is quoted by the command layer: a label with a quote or a
// backslash reads back as itself, one with a line break cannot be written.
TEST(IndexValuesLines, BaseLabelQuoted) {
  std::string line;
  ASSERT_TRUE(index_values_line("i_y", "y", "1995:1", &line));
  EXPECT_EQ(line, "series i_y=100*y/y[\"1995:1\"]");
  ASSERT_TRUE(index_values_line("i_y", "y", "Rome \"centre\"", &line));
  EXPECT_EQ(line, "series i_y=100*y/y[\"Rome \\\"centre\\\"\"]");
  ASSERT_TRUE(index_values_line("i_y", "y", "a\\b", &line));
  EXPECT_EQ(line, "series i_y=100*y/y[\"a\\\\b\"]");
  EXPECT_FALSE(index_values_line("i_y", "y", "two\nlines", &line));
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(panel_mean_line("tm_y", "y", 0), "series tm_y=pmean(y)");
  EXPECT_EQ(panel_mean_line("xm_y", "y", 1), "series xm_y=pxmean(y)");
}

// Automatic names take 28 characters of the series name; two results that
// would share a name, or take another series of the same run, do not.
TEST(AutomaticNames, CutAndNeverShared) {
  EXPECT_EQ(auto_series_name("pc", "abcdefghijklmnopqrstuvwxyz1234"),
            "pc_abcdefghijklmnopqrstuvwxyz12");
  EXPECT_EQ(auto_series_name("i", "abcdefghijklmnopqrstuvwxyz1234"),
            "i_abcdefghijklmnopqrstuvwxyz12");
  EXPECT_EQ(auto_series_name("pc", "y"), "pc_y");

  Dataset *d = create_new_dataset(1, 4, 0);
  for (const char *n : {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz12XY",
                        "abcdefghijklmnopqrstuvwxyz12", "y", "pc_y"}) {
    dataset_add_named_series(d, n, nullptr);
  }
  int three[] = {3, 1, 2, 3};
  std::vector<std::string> names = auto_series_names("pc", three, d);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "pc_abcdefghijklmnopqrstuvwxyz12");
  EXPECT_EQ(names[1], "pc_abcdefghijklmnopqrstuvwxyz_2");
  EXPECT_EQ(names[2], "pc_abcdefghijklmnopqrstuvwxyz_3");
  for (const std::string &n : names) {
    EXPECT_LE(n.size(), 31u) << n;
  }
  // y's result would be the selected pc_y, which pc_y's own line then reads
  int pair[] = {2, 4, 5};
  names = auto_series_names("pc", pair, d);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "pc_y_2");
  EXPECT_EQ(names[1], "pc_pc_y");
  destroy_dataset(d);
}

TEST(TdisaggLines, RegressionAndDentonChoices) {
  TdisaggChoice base;
  base.output = "q";
  base.series = "q";
  base.factor = 3;
  base.aggtype = 0;
  base.regression = true;
  base.reg_method = 0;
  base.det = 1;
  base.denton_method = 0;
  base.plot = false;
  base.verbose = false;
  struct Case {
    const char *name;
    std::function<void(TdisaggChoice &)> set;
    const char *line;
  } cases[] = {
      {"defaults", nullptr,
       "series q = tdisagg(q, null, 3, _(aggtype=\"sum\", method=\"chow-lin\", det=1))"},
      {"Fernandez with a covariate, trend, plot and results",
       [](TdisaggChoice &c) {
         c.output = "qm";
         c.aggtype = 1;
         c.reg_method = 1;
         c.det = 2;
         c.covariate = "x";
         c.plot = true;
         c.verbose = true;
         c.factor = 12;
       },
       "series qm = tdisagg(q, x, 12, _(aggtype=\"avg\", method=\"fernandez\", det=2, plot=1, "
       "verbose=2))"},
      {"Denton with the constant preliminary series",
       [](TdisaggChoice &c) {
         c.regression = false;
         c.aggtype = 3;
         c.verbose = true; // greyed with Denton: no results asked
       },
       "series q = tdisagg(q, null, 3, _(aggtype=\"last\", method=\"denton-pfd\"))"},
      {"Denton additive on a preliminary series",
       [](TdisaggChoice &c) {
         c.regression = false;
         c.denton_method = 1;
         c.preliminary = "x";
         c.covariate = "ignored";
         c.aggtype = 2;
       },
       "series q = tdisagg(q, x, 3, _(aggtype=\"first\", method=\"denton-afd\"))"},
  };
  for (const Case &c : cases) {
    TdisaggChoice t = base;
    if (c.set) {
      c.set(t);
    }
    EXPECT_EQ(tdisagg_line(t), c.line) << c.name;
  }
}

// td_pattern over blocks of k: repeated values pass, a changed value gives 2,
// a block that starts missing the missing-data code; missing values after a
// block's first are allowed, and reading stops at the dataset's end.
TEST(TdPattern, BlocksOfThreeAndTwelve) {
  const double NA = NAN;
  std::vector<double> q3 = {1, 1, 1, 2, 2, 2, 5, 5, 5, 4, 4, 4};
  std::vector<double> y12(36);
  for (int t = 0; t < 36; t++) {
    y12[t] = 10.0 + t / 12;
  }
  std::vector<double> monthly = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<double> holes = {1, NA, 1, 2, 2, NA, 3, 3, 3};
  std::vector<double> starts_missing = {1, 1, 1, NA, 2, 2};
  std::vector<double> short_end = {1, 1, 1, 2, 2}; // the last block runs past the data
  struct Case {
    const char *name;
    const std::vector<double> &x;
    int t1, t2, k, want;
  } cases[] = {
      {"quarterly values, k 3", q3, 0, 11, 3, 0},
      {"quarterly values, k 12", q3, 0, 11, 12, 2},
      {"annual values, k 12", y12, 0, 35, 12, 0},
      {"annual values, k 3", y12, 0, 35, 3, 0},
      {"monthly values, k 3", monthly, 0, 11, 3, 2},
      {"a hole after a block's first", holes, 0, 8, 3, 0},
      {"a block starting missing", starts_missing, 0, 5, 3, E_MISSDATA},
      {"a block past the end", short_end, 0, 4, 3, 0},
      {"t1 after t2", monthly, 5, 4, 3, 0},
      {"from the second block", starts_missing, 3, 5, 3, E_MISSDATA},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(td_pattern(c.x.data(), c.t1, c.t2, c.k, (int)c.x.size()), c.want) << c.name;
  }
}

// The factor from the data: 3 for quarterly values in monthly data, 12 for
// annual ones, the source frequency when the series has one, and the
// same-frequency code for a plain monthly series; a series starting in the
// middle of a year is read from the next year.
TEST(TdisaggFactor, FromRepetitionOrSource) {
  Dataset *d = create_new_dataset(1, 48, 0);
  ASSERT_EQ(simple_set_obs(d, 12, "1990:01", vemzo_opt('T')), 0);
  for (const char *n : {"q", "a", "m", "late", "src"}) {
    dataset_add_named_series(d, n, nullptr);
  }
  for (int t = 0; t < 48; t++) {
    d->values[1][t] = 100 + t / 3;
    d->values[2][t] = 7 + t / 12;
    d->values[3][t] = std::sin(t) + 3;
    // from 1990:05, and its first "quarter" cut short: 1990:05, 06 belong
    // to different values than the months after them
    d->values[4][t] = t < 4 ? NAN : (t < 6 ? -1 : 50 + (t - 6) / 3);
    d->values[5][t] = t;
  }
  series_set_orig_pd(d, 5, 4);
  struct Case {
    const char *name;
    int v, factor, err;
  } cases[] = {{"quarterly values", 1, 3, 0},
               {"annual values", 2, 12, 0},
               {"monthly values", 3, 0, 2},
               {"starting in May", 4, 3, 0},
               {"from a source", 5, 3, 0}};
  for (const Case &c : cases) {
    int err = -1;
    EXPECT_EQ(tdisagg_factor(d, c.v, &err), c.factor) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  // a missing value at the start of a block after the first
  d->values[1][9] = NAN;
  int err = 0;
  EXPECT_EQ(tdisagg_factor(d, 1, &err), 0);
  EXPECT_EQ(err, E_MISSDATA);
  destroy_dataset(d);
}

// ---- the dialogs under Xvfb ---------------------------------------------------------

// The text of every label inside w.
std::string labels_text(GtkWidget *w) {
  std::string out;
  for (GtkWidget *l : widgets_of_type(w, GTK_TYPE_LABEL)) {
    out += gtk_label_get_text(GTK_LABEL(l));
    out += "\n";
  }
  return out;
}

// Answers every Yes/No question that shows while it lives (Yes or No as
// set), keeping the questions' texts; other dialogs are left alone.
struct Questions {
  bool yes;
  std::vector<std::string> asked;
  guint source = 0;
  explicit Questions(bool answer_yes) : yes(answer_yes) { source = g_timeout_add(20, tick, this); }
  ~Questions() { g_source_remove(source); }
  Questions(const Questions &) = delete;
  Questions &operator=(const Questions &) = delete;
  static gboolean tick(gpointer p) {
    auto *q = static_cast<Questions *>(p);
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      GtkWidget *w = GTK_WIDGET(l->data);
      if (GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w) && find_button(w, "gtk-yes") != nullptr &&
          g_object_get_data(G_OBJECT(w), "answered") == nullptr) {
        g_object_set_data(G_OBJECT(w), "answered", GINT_TO_POINTER(1));
        q->asked.push_back(labels_text(w));
        gtk_dialog_response(GTK_DIALOG(w), q->yes ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_NO);
        break;
      }
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }
};

// Entries that are not observation spin buttons, in packing order.
std::vector<GtkWidget *> name_entries(GtkWidget *dlg) {
  std::vector<GtkWidget *> out;
  for (GtkWidget *e : widgets_of_type(dlg, GTK_TYPE_ENTRY)) {
    if (!GTK_IS_SPIN_BUTTON(e)) {
      out.push_back(e);
    }
  }
  return out;
}

// What a run of a dialog left: whether it appeared, whether OK closed it,
// the label texts it showed.
struct Outcome {
  bool appeared = false;
  bool closed_by_ok = false;
  std::string labels;
};

// A dialog of the dialogs under test: mapped, no message box and no Yes/No
// question (those are answered by their own watchers).
bool is_form_dialog(GtkWidget *w) {
  return GTK_IS_DIALOG(w) && !GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(w) &&
         find_button(w, "gtk-yes") == nullptr && find_button(w, "gtk-ok") != nullptr &&
         g_object_get_data(G_OBJECT(w), "driven") == nullptr;
}

// Opens a dialog with open(), lets act() set its widgets, clicks OK; a
// dialog still open after OK is noted and cancelled. The watch ends with
// the call, so that it never meets a later test's dialog.
Outcome drive(const std::function<void()> &open, const std::function<void(GtkWidget *)> &act) {
  struct Watch {
    Outcome o;
    std::function<void(GtkWidget *)> act;
  } watch{Outcome{}, act};
  guint source = g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *w = static_cast<Watch *>(p);
        GList *tops = gtk_window_list_toplevels();
        GtkWidget *dlg = nullptr;
        for (GList *l = tops; l != nullptr && dlg == nullptr; l = l->next) {
          if (is_form_dialog(GTK_WIDGET(l->data))) {
            dlg = GTK_WIDGET(l->data);
          }
        }
        g_list_free(tops);
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        g_object_set_data(G_OBJECT(dlg), "driven", GINT_TO_POINTER(1));
        w->o.appeared = true;
        w->o.labels = labels_text(dlg);
        if (w->act) {
          w->act(dlg);
        }
        GtkWidget *alive = dlg;
        g_object_add_weak_pointer(G_OBJECT(dlg), reinterpret_cast<gpointer *>(&alive));
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
        pump_events();
        w->o.closed_by_ok = alive == nullptr;
        if (alive != nullptr) {
          g_object_remove_weak_pointer(G_OBJECT(alive), reinterpret_cast<gpointer *>(&alive));
          gtk_widget_destroy(alive);
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  open();
  pump_events();
  g_source_remove(source);
  return watch.o;
}

class TransformDialogTest : public DataDialogTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DataDialogTest::SetUp());
    dir_ = make_test_dir("transform-dialogs");
  }

  // Loads columns (name -> values, full precision) as the dataset in use
  // and sets its structure with setobs_line, which vemzocli runs after
  // opening the same file.
  void load(const std::map<std::string, std::vector<double>> &cols, int pd, const char *start,
            char structure) {
    std::string text;
    size_t n = cols.begin()->second.size();
    for (const auto &[name, v] : cols) {
      text += (text.empty() ? "" : ",") + name;
    }
    text += "\n";
    for (size_t t = 0; t < n; t++) {
      std::string row;
      for (const auto &[name, v] : cols) {
        char cell[64];
        if (std::isnan(v[t])) {
          snprintf(cell, sizeof cell, "NA");
        } else {
          snprintf(cell, sizeof cell, "%.17g", v[t]);
        }
        row += (row.empty() ? "" : ",") + std::string(cell);
      }
      text += row + "\n";
    }
    csv_ = dir_ + "/data.csv";
    ASSERT_TRUE(write_text_file(csv_, text));
    int err = 0;
    Dataset *d = csv_read_dataset(csv_.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    ASSERT_EQ(simple_set_obs(d, pd, start, vemzo_opt(structure)), 0) << vemzo_errmsg_get();
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    setobs_ = std::string("setobs ") + std::to_string(pd) + " " + start +
              (structure == 'S' ? " --stacked-time-series" : " --time-series");
    nobs_ = (int)n;
    populate_varlist();
    pump_events();
  }

  int id(const char *name) { return series_index(dataset, name); }

  std::vector<double> values(const char *name) {
    int v = id(name);
    EXPECT_GT(v, 0) << name;
    EXPECT_LT(v, dataset->series_count) << name;
    if (v <= 0 || v >= dataset->series_count) {
      return {};
    }
    return std::vector<double>(dataset->values[v], dataset->values[v] + dataset->obs_count);
  }

  // The log's lines that start with "series ".
  std::vector<std::string> logged_series_lines() {
    int err = 0;
    char *text = get_logfile_content(&err);
    std::vector<std::string> out;
    if (text == nullptr) {
      return out;
    }
    // long entries are wrapped: a line ending in " \\" goes on in the next, indented
    std::istringstream in(text);
    std::string line, entry;
    while (std::getline(in, line)) {
      if (!entry.empty()) {
        line.erase(0, line.find_first_not_of(' ')); // a continuation's indent
      }
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0) {
        entry += line.substr(0, line.size() - 2) + " ";
        continue;
      }
      entry += line;
      if (entry.rfind("series ", 0) == 0) {
        out.push_back(entry);
      }
      entry.clear();
    }
    g_free(text);
    return out;
  }

  // vemzocli on the same file with the logged lines: each series' values.
  std::map<std::string, std::vector<double>> replayed(const std::vector<std::string> &names) {
    std::string s = "open \"" + csv_ + "\" --quiet\n" + setobs_ + "\n";
    for (const std::string &l : logged_series_lines()) {
      s += l + "\n";
    }
    // a row "V_NAME t value" per observation; a missing value prints as no number
    for (const std::string &n : names) {
      s += "loop t=1.." + std::to_string(nobs_) + " --quiet\n";
      s += "  printf \"V_" + n + " %d %.17g\\n\", t, " + n + "[t]\n";
      s += "endloop\n";
    }
    ProgramRun run;
    EXPECT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, s, run));
    EXPECT_EQ(run.status, 0) << s << "\n" << run.out << run.err;
    std::map<std::string, std::vector<double>> out;
    for (const std::string &n : names) {
      std::vector<double> &v = out[n];
      v.assign(nobs_, NAN);
      for (const std::vector<double> &row : tagged_rows(run.out, "V_" + n)) {
        int t = row.empty() ? 0 : (int)row[0];
        if (t >= 1 && t <= nobs_ && row.size() > 1) {
          v[t - 1] = row[1];
        }
      }
    }
    return out;
  }

  // The GUI's series equal vemzocli's for the logged lines, to the bit.
  void expect_replay_equal(const std::vector<std::string> &names) {
    auto cli = replayed(names);
    for (const std::string &n : names) {
      SCOPED_TRACE(n);
      std::vector<double> gui = values(n.c_str());
      ASSERT_EQ(cli[n].size(), gui.size());
      int valid = 0;
      for (size_t t = 0; t < gui.size(); t++) {
        bool same = (std::isnan(gui[t]) && std::isnan(cli[n][t])) || gui[t] == cli[n][t];
        EXPECT_TRUE(same) << t << ": gui " << gui[t] << ", cli " << cli[n][t];
        valid += std::isfinite(gui[t]) ? 1 : 0;
      }
      EXPECT_GT(valid, 3);
    }
  }

  std::string dir_, csv_, setobs_;
  int nobs_ = 0;
};

std::vector<double> quarterly_y(int n) {
  std::vector<double> y(n);
  for (int t = 0; t < n; t++) {
    y[t] = 100 * std::exp(0.012 * t) + 3 * std::sin(0.9 * t);
  }
  return y;
}

// Quarterly data, one series: the radios as the dialog offers them, the
// annualised default, logs ticked; then year on year without logs. The new
// series are 400 log(y/y(-1)) and 100 (y/y(-4) - 1) worked out here, and
// vemzocli makes the same from the logged lines.
TEST_F(TransformDialogTest, PercentChangeQuarterly) {
  const int n = 16;
  std::vector<double> y = quarterly_y(n);
  load({{"y", y}}, 4, "1990:1", 'T');
  int list[2] = {1, id("y")};

  Outcome o = drive(
      [&] { percent_change_dialog(list); },
      [&](GtkWidget *dlg) {
        EXPECT_EQ(radio_button_labels(dlg),
                  (std::vector<std::string>{"Quarterly", "Quarterly, annualized", "Year on year"}));
        EXPECT_TRUE(is_active(radio_button_labelled(dlg, "Quarterly, annualized")));
        ASSERT_EQ(name_entries(dlg).size(), 1u);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name_entries(dlg)[0])), "pc_y");
        std::vector<GtkWidget *> checks = plain_checks_of(dlg);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(button_label(checks[0]), "Calculate using logs");
        EXPECT_FALSE(is_active(checks[0]));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[0]), TRUE);
      });
  ASSERT_TRUE(o.appeared);
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_NE(o.labels.find("percent change in y"), std::string::npos) << o.labels;
  std::vector<double> pc = values("pc_y");
  ASSERT_EQ(pc.size(), (size_t)n);
  EXPECT_TRUE(std::isnan(pc[0]));
  for (int t = 1; t < n; t++) {
    EXPECT_NEAR(pc[t], 400 * std::log(y[t] / y[t - 1]), 1e-10) << t;
  }

  o = drive([&] { percent_change_dialog(list); },
            [&](GtkWidget *dlg) {
              gtk_toggle_button_set_active(
                  GTK_TOGGLE_BUTTON(radio_button_labelled(dlg, "Year on year")), TRUE);
              gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "  yoy ");
            });
  EXPECT_TRUE(o.closed_by_ok);
  std::vector<double> yoy = values("yoy");
  ASSERT_EQ(yoy.size(), (size_t)n);
  for (int t = 0; t < n; t++) {
    if (t < 4) {
      EXPECT_TRUE(std::isnan(yoy[t])) << t;
    } else {
      EXPECT_NEAR(yoy[t], 100 * (y[t] / y[t - 4] - 1), 1e-10) << t;
    }
  }
  EXPECT_EQ(logged_series_lines(), (std::vector<std::string>{"series pc_y=400*log(y/y(-1))",
                                                             "series yoy=100*(y/y(-4)-1)"}));
  expect_replay_equal({"pc_y", "yoy"});
}

// Monthly data offer the monthly radios; annual data none, and give the
// period-on-period change.
TEST_F(TransformDialogTest, PercentChangeMonthlyAndAnnual) {
  const int n = 30;
  load({{"y", quarterly_y(n)}}, 12, "2001:01", 'T');
  int list[2] = {1, id("y")};
  Outcome o = drive(
      [&] { percent_change_dialog(list); },
      [&](GtkWidget *dlg) {
        EXPECT_EQ(radio_button_labels(dlg),
                  (std::vector<std::string>{"Monthly", "Monthly, annualized", "Year on year"}));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio_button_labelled(dlg, "Year on year")),
                                     TRUE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(plain_checks_of(dlg)[0]), TRUE);
      });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_EQ(logged_series_lines(), (std::vector<std::string>{"series pc_y=100*log(y/y(-12))"}));
  expect_replay_equal({"pc_y"});

  free_command_stack();
  std::vector<double> y = quarterly_y(8);
  load({{"y", y}}, 1, "1990", 'T');
  list[1] = id("y");
  o = drive([&] { percent_change_dialog(list); },
            [&](GtkWidget *dlg) { EXPECT_TRUE(radio_button_labels(dlg).empty()); });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_EQ(logged_series_lines(), (std::vector<std::string>{"series pc_y=100*(y/y(-1)-1)"}));
  std::vector<double> pc = values("pc_y");
  EXPECT_NEAR(pc[3], 100 * (y[3] / y[2] - 1), 1e-10);
}

// Several series: automatic names that would coincide get distinct names,
// and an automatic name taking an existing series asks first. No leaves
// everything as it was (nothing run, nothing logged, the dialog open); Yes
// replaces it.
TEST_F(TransformDialogTest, PercentChangeSeveralSeriesNames) {
  const int n = 12;
  std::vector<double> a = quarterly_y(n), b(n), old(n, 42.0);
  for (int t = 0; t < n; t++) {
    b[t] = 50 + t + 0.25 * t * t;
  }
  load({{"abcdefghijklmnopqrstuvwxyz1234", a},
        {"abcdefghijklmnopqrstuvwxyz12XY", b},
        {"pc_abcdefghijklmnopqrstuvwxyz12", old}},
       4, "2000:1", 'T');
  int list[3] = {2, id("abcdefghijklmnopqrstuvwxyz1234"), id("abcdefghijklmnopqrstuvwxyz12XY")};
  const int nseries = dataset->series_count;
  {
    Questions no(false);
    Outcome o = drive([&] { percent_change_dialog(list); },
                      [](GtkWidget *dlg) {
                        EXPECT_TRUE(name_entries(dlg).empty()); // no name entry for several
                      });
    EXPECT_FALSE(o.closed_by_ok);
    EXPECT_NE(o.labels.find("percent changes"), std::string::npos);
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_NE(no.asked[0].find("OK to overwrite it?"), std::string::npos) << no.asked[0];
    EXPECT_EQ(dataset->series_count, nseries);
    EXPECT_EQ(values("pc_abcdefghijklmnopqrstuvwxyz12"), old);
    EXPECT_TRUE(logged_series_lines().empty());
  }
  {
    Questions yes(true);
    Outcome o = drive([&] { percent_change_dialog(list); },
                      [](GtkWidget *dlg) {
                        gtk_toggle_button_set_active(
                            GTK_TOGGLE_BUTTON(radio_button_labelled(dlg, "Quarterly")), TRUE);
                      });
    EXPECT_TRUE(o.closed_by_ok);
    EXPECT_EQ(yes.asked.size(), 1u);
  }
  std::vector<double> pa = values("pc_abcdefghijklmnopqrstuvwxyz12");
  std::vector<double> pb = values("pc_abcdefghijklmnopqrstuvwxyz_2");
  ASSERT_EQ(pa.size(), (size_t)n);
  ASSERT_EQ(pb.size(), (size_t)n);
  for (int t = 1; t < n; t++) {
    EXPECT_NEAR(pa[t], 100 * (a[t] / a[t - 1] - 1), 1e-10) << t;
    EXPECT_NEAR(pb[t], 100 * (b[t] / b[t - 1] - 1), 1e-10) << t;
  }
  EXPECT_EQ(dataset->series_count, nseries + 1);
  expect_replay_equal({"pc_abcdefghijklmnopqrstuvwxyz12", "pc_abcdefghijklmnopqrstuvwxyz_2"});
}

// A typed name that is an existing series is replaced only after Yes; No
// keeps the series and the dialog, and an invalid name is refused.
TEST_F(TransformDialogTest, TypedNameAsksBeforeReplacing) {
  const int n = 10;
  std::vector<double> y = quarterly_y(n), x(n, 5.0);
  load({{"y", y}, {"x", x}}, 4, "2000:1", 'T');
  int list[2] = {1, id("y")};
  {
    MessageCatcher boxes;
    Outcome o =
        drive([&] { percent_change_dialog(list); },
              [](GtkWidget *dlg) { gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "2bad"); });
    EXPECT_FALSE(o.closed_by_ok);
    pump_until([&] { return !boxes.texts.empty(); }, 2000);
    EXPECT_FALSE(boxes.texts.empty());
  }
  {
    Questions no(false);
    Outcome o =
        drive([&] { percent_change_dialog(list); },
              [](GtkWidget *dlg) { gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "x"); });
    EXPECT_FALSE(o.closed_by_ok);
    EXPECT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(values("x"), x);
  }
  {
    Questions yes(true);
    Outcome o =
        drive([&] { percent_change_dialog(list); },
              [](GtkWidget *dlg) { gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "x"); });
    EXPECT_TRUE(o.closed_by_ok);
    EXPECT_EQ(yes.asked.size(), 1u);
  }
  std::vector<double> got = values("x");
  EXPECT_NEAR(got[5], 100 * (std::pow(y[5] / y[4], 4) - 1), 1e-10);
  EXPECT_EQ(logged_series_lines(), (std::vector<std::string>{"series x=100*((y/y(-1))^4-1)"}));
}

// The index dialog: the base period chosen on the observation button; the
// series is 100 y / y[base], the label quoted in the logged line.
TEST_F(TransformDialogTest, IndexValuesWithABasePeriod) {
  const int n = 12;
  std::vector<double> y = quarterly_y(n), z(n);
  for (int t = 0; t < n; t++) {
    z[t] = 20 + 0.5 * t;
  }
  load({{"y", y}, {"z", z}}, 4, "1995:1", 'T');
  int one[2] = {1, id("y")};
  Outcome o = drive([&] { index_values_dialog(one); },
                    [](GtkWidget *dlg) {
                      std::vector<GtkWidget *> spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
                      ASSERT_EQ(spins.size(), 1u);
                      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name_entries(dlg)[0])), "i_y");
                      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 5); // 1996:2
                    });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_NE(o.labels.find("100-based index of y"), std::string::npos);
  EXPECT_NE(o.labels.find("Base period:"), std::string::npos);
  std::vector<double> iy = values("i_y");
  ASSERT_EQ(iy.size(), (size_t)n);
  for (int t = 0; t < n; t++) {
    EXPECT_NEAR(iy[t], 100 * y[t] / y[5], 1e-10) << t;
  }
  EXPECT_DOUBLE_EQ(iy[5], 100);

  int both[3] = {2, id("y"), id("z")};
  {
    Questions yes(true); // i_y exists now
    o = drive([&] { index_values_dialog(both); }, nullptr);
    EXPECT_TRUE(o.closed_by_ok);
    EXPECT_EQ(yes.asked.size(), 1u);
  }
  EXPECT_NE(o.labels.find("100-based indices"), std::string::npos);
  EXPECT_NEAR(values("i_z")[3], 100 * z[3] / z[0], 1e-10);
  EXPECT_EQ(logged_series_lines(), (std::vector<std::string>{"series i_y=100*y/y[\"1996:2\"]",
                                                             "series i_y=100*y/y[\"1995:1\"]",
                                                             "series i_z=100*z/z[\"1995:1\"]"}));
  expect_replay_equal({"i_y", "i_z"});
}

// Daily data: the base is named by its date in quotes, so that the line
// reads it as that day (unquoted, 2001-01-04 would be the number 1996).
TEST_F(TransformDialogTest, IndexValuesOnDailyDates) {
  const int n = 10;
  std::vector<double> y = quarterly_y(n);
  load({{"y", y}}, 5, "2001-01-01", 'T');
  int one[2] = {1, id("y")};
  Outcome o = drive([&] { index_values_dialog(one); },
                    [](GtkWidget *dlg) {
                      GtkWidget *spin = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)[0];
                      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 3);
                    });
  EXPECT_TRUE(o.closed_by_ok);
  std::vector<double> iy = values("i_y");
  ASSERT_EQ(iy.size(), (size_t)n);
  for (int t = 0; t < n; t++) {
    EXPECT_NEAR(iy[t], 100 * y[t] / y[3], 1e-10) << t;
  }
  EXPECT_EQ(logged_series_lines(),
            (std::vector<std::string>{"series i_y=100*y/y[\"2001-01-04\"]"}));
  expect_replay_equal({"i_y"});
}

// Panel data, three units of five periods: the time mean of each unit and
// the cross-sectional mean of each period, as averaged here (a missing value
// left out).
TEST_F(TransformDialogTest, PanelMeans) {
  const int units = 3, T = 5;
  std::vector<double> y(units * T);
  for (int i = 0; i < units * T; i++) {
    y[i] = 10 * (i / T) + (i % T) * (i % T) + 0.5;
  }
  y[7] = NAN;
  load({{"y", y}}, T, "1:1", 'S');
  Outcome o = drive([&] { panel_mean_dialog(id("y"), 0); },
                    [](GtkWidget *dlg) {
                      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name_entries(dlg)[0])), "tm_y");
                    });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_NE(o.labels.find("Time mean of y"), std::string::npos);
  o = drive([&] { panel_mean_dialog(id("y"), 1); },
            [](GtkWidget *dlg) {
              EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name_entries(dlg)[0])), "xm_y");
            });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_NE(o.labels.find("Cross-sectional mean of y"), std::string::npos);
  std::vector<double> tm = values("tm_y"), xm = values("xm_y");
  for (int i = 0; i < units * T; i++) {
    double s = 0;
    int k = 0;
    for (int t = 0; t < T; t++) {
      double v = y[(i / T) * T + t];
      if (std::isfinite(v)) {
        s += v;
        k++;
      }
    }
    EXPECT_NEAR(tm[i], s / k, 1e-12) << i;
    s = 0;
    k = 0;
    for (int u = 0; u < units; u++) {
      double v = y[u * T + i % T];
      if (std::isfinite(v)) {
        s += v;
        k++;
      }
    }
    EXPECT_NEAR(xm[i], s / k, 1e-12) << i;
  }
  EXPECT_EQ(logged_series_lines(),
            (std::vector<std::string>{"series tm_y=pmean(y)", "series xm_y=pxmean(y)"}));
  expect_replay_equal({"tm_y", "xm_y"});
}

// Monthly data holding a quarterly series: the dialog as it opens (output
// name the series' own, regression based, Denton greyed, the covariates),
// OK replaces the series only after the question, and the months of each
// quarter add up to the quarter's value; then Denton on a preliminary
// series. vemzocli makes the same series from the logged lines.
TEST_F(TransformDialogTest, TdisaggMonthlyFromQuarterly) {
  const int n = 36;
  std::vector<double> q(n), x(n), trend(n), dummy(n);
  const double quarters[] = {30, 33, 35, 32, 36, 39, 41, 40, 44, 47, 46, 50};
  for (int t = 0; t < n; t++) {
    q[t] = quarters[t / 3];
    x[t] = 10 + 0.3 * t + 2 * std::sin(0.7 * t);
    trend[t] = t + 1;
    dummy[t] = t % 2;
  }
  load({{"q", q}, {"q2", q}, {"x", x}, {"trend", trend}, {"d", dummy}}, 12, "2000:01", 'T');
  const std::vector<double> q_before = values("q");
  {
    Questions no(false);
    Outcome o = drive([&] { tdisagg_dialog(id("q")); },
                      [&](GtkWidget *dlg) {
                        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)),
                                     "vemzo: temporal disaggregation");
                        ASSERT_EQ(name_entries(dlg).size(), 1u);
                        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name_entries(dlg)[0])), "q");
                        std::vector<GtkWidget *> combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
                        ASSERT_EQ(combos.size(), 6u);
                        EXPECT_TRUE(gtk_widget_is_sensitive(combos[3])); // covariate: x
                        EXPECT_FALSE(gtk_widget_is_sensitive(combos[4]));
                        EXPECT_FALSE(gtk_widget_is_sensitive(combos[5]));
                        // the covariates, last series first: x and q2 (no trend,
                        // no dummy, not q itself)
                        GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combos[3]));
                        EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 3);
                        gtk_combo_box_set_active(GTK_COMBO_BOX(combos[3]), 1);
                        char *first = combo_box_get_active_text(combos[3]);
                        EXPECT_STREQ(first, "x");
                        g_free(first);
                        gtk_combo_box_set_active(GTK_COMBO_BOX(combos[3]), 0);
                        pump_events();
                        g_usleep(200000);
                        pump_events();
                        EXPECT_FALSE(take_screenshot("tdisagg-dialog").empty());
                      });
    EXPECT_FALSE(o.closed_by_ok) << "No to the question keeps the dialog";
    EXPECT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(values("q"), q_before);
  }
  {
    Questions yes(true);
    Outcome o = drive([&] { tdisagg_dialog(id("q")); }, nullptr);
    EXPECT_TRUE(o.closed_by_ok);
    EXPECT_EQ(yes.asked.size(), 1u);
  }
  std::vector<double> m = values("q");
  ASSERT_EQ(m.size(), (size_t)n);
  for (int k = 0; k < 12; k++) {
    EXPECT_NEAR(m[3 * k] + m[3 * k + 1] + m[3 * k + 2], quarters[k], 1e-8) << "quarter " << k;
    EXPECT_NE(m[3 * k], m[3 * k + 1]);
  }

  // Denton, additive, on the preliminary series x; a new name
  Outcome o = drive([&] { tdisagg_dialog(id("q2")); },
                    [](GtkWidget *dlg) {
                      gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "qm");
                      gtk_toggle_button_set_active(
                          GTK_TOGGLE_BUTTON(radio_button_labelled(dlg, "Denton")), TRUE);
                      std::vector<GtkWidget *> combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
                      EXPECT_FALSE(gtk_widget_is_sensitive(combos[1]));
                      EXPECT_FALSE(gtk_widget_is_sensitive(combos[3]));
                      EXPECT_TRUE(gtk_widget_is_sensitive(combos[4]));
                      EXPECT_FALSE(gtk_widget_is_sensitive(plain_checks_of(dlg)[1]));
                      gtk_combo_box_set_active(GTK_COMBO_BOX(combos[4]), 1); // additive
                      gtk_combo_box_set_active(GTK_COMBO_BOX(combos[5]), 2); // x
                    });
  EXPECT_TRUE(o.closed_by_ok);
  std::vector<double> qm = values("qm");
  for (int k = 0; k < 12; k++) {
    EXPECT_NEAR(qm[3 * k] + qm[3 * k + 1] + qm[3 * k + 2], quarters[k], 1e-8) << "quarter " << k;
  }
  std::vector<std::string> lines = logged_series_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "series q = tdisagg(q, null, 3, _(aggtype=\"sum\", method=\"chow-lin\", det=1))");
  EXPECT_EQ(lines[1], "series qm = tdisagg(q2, x, 3, _(aggtype=\"sum\", method=\"denton-afd\"))");
  expect_replay_equal({"q", "qm"});
}

// A monthly series of monthly values gives the same-frequency error and no
// dialog; one that starts a block missing, the missing-data message.
TEST_F(TransformDialogTest, TdisaggRefusesWithoutADialog) {
  const int n = 24;
  std::vector<double> m(n), q(n);
  for (int t = 0; t < n; t++) {
    m[t] = 1 + t;
    q[t] = 5 + t / 3;
  }
  q[6] = NAN;
  load({{"m", m}, {"q", q}}, 12, "2000:01", 'T');
  MessageCatcher boxes;
  Outcome o = drive([&] { tdisagg_dialog(id("m")); }, nullptr);
  EXPECT_FALSE(o.appeared);
  ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }, 3000));
  EXPECT_EQ(boxes.texts[0],
            "The series m seems to be of the same frequency as the current dataset");
  o = drive([&] { tdisagg_dialog(id("q")); }, nullptr);
  EXPECT_FALSE(o.appeared);
  ASSERT_TRUE(pump_until([&] { return boxes.texts.size() >= 2; }, 3000));
  // a source of the dataset's own frequency: nothing to spread
  series_set_orig_pd(dataset, id("m"), 12);
  o = drive([&] { tdisagg_dialog(id("m")); }, nullptr);
  EXPECT_FALSE(o.appeared);
  ASSERT_TRUE(pump_until([&] { return boxes.texts.size() >= 3; }, 3000));
  EXPECT_EQ(boxes.texts[2], boxes.texts[0]);
  EXPECT_TRUE(logged_series_lines().empty());
}

// While a holder keeps the dataset locked, no dialog of these opens: the
// lock's message instead, and the data stay as they were.
TEST_F(TransformDialogTest, NothingOpensWhileTheDatasetIsLocked) {
  const int n = 12;
  std::vector<double> q(n);
  for (int t = 0; t < n; t++) {
    q[t] = 3 + t / 3;
  }
  load({{"q", q}}, 12, "2000:01", 'T');
  const int v = id("q");
  int list[2] = {1, v};
  const int nseries = dataset->series_count;
  set_dataset_locked(1);
  struct Case {
    const char *name;
    std::function<void()> open;
  } cases[] = {{"percent change", [&] { percent_change_dialog(list); }},
               {"index values", [&] { index_values_dialog(list); }},
               {"time mean", [&] { panel_mean_dialog(v, 0); }},
               {"tdisagg", [&] { tdisagg_dialog(v); }}};
  for (const Case &c : cases) {
    MessageCatcher boxes;
    Outcome o = drive(c.open, nullptr);
    EXPECT_FALSE(o.appeared) << c.name;
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }, 3000)) << c.name;
    EXPECT_EQ(boxes.texts[0], "The dataset cannot be modified at present") << c.name;
  }
  set_dataset_locked(0);
  EXPECT_EQ(dataset->series_count, nseries);
  EXPECT_EQ(values("q"), q);
}

// The menu item of a popup labelled label, or NULL.
GtkWidget *popup_item(GtkWidget *menu, const char *label) {
  GtkWidget *found = nullptr;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr; l = l->next) {
    const char *t =
        GTK_IS_MENU_ITEM(l->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) : nullptr;
    if (t != nullptr && strcmp(t, label) == 0) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(items);
  return found;
}

// From the Add menu's actions and the series popups: one selected series
// gets the one-series form, two the several-series form; index values
// refuse panel data before any dialog; on a panel the percent change has no
// frequency radios and starts each unit missing.
TEST_F(TransformDialogTest, MenuActionsAndPopupsOpenTheForms) {
  const int n = 12;
  std::vector<double> y = quarterly_y(n), z = quarterly_y(n);
  for (double &v : z) {
    v += 7;
  }
  load({{"y", y}, {"z", z}}, 4, "2000:1", 'T');
  select_main_window_series({"y"});
  Outcome o = drive([] { pcdiff_callback(nullptr, nullptr); },
                    [](GtkWidget *dlg) { EXPECT_EQ(name_entries(dlg).size(), 1u); });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_NE(o.labels.find("percent change in y"), std::string::npos);
  select_main_window_series({"y", "z"});
  o = drive([] { idxvals_callback(nullptr, nullptr); },
            [](GtkWidget *dlg) { EXPECT_TRUE(name_entries(dlg).empty()); });
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_NE(o.labels.find("100-based indices"), std::string::npos);
  EXPECT_TRUE(main_window_lists("i_y") && main_window_lists("i_z"));

  select_main_window_series({"z"});
  GtkWidget *menu = build_var_popup(id("z"));
  GtkWidget *item = popup_item(menu, "Add percent change...");
  ASSERT_NE(item, nullptr);
  o = drive([&] { gtk_menu_item_activate(GTK_MENU_ITEM(item)); },
            [](GtkWidget *dlg) { gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "gz"); });
  EXPECT_TRUE(o.closed_by_ok);
  gtk_widget_destroy(menu);
  EXPECT_NEAR(values("gz")[4], 100 * (std::pow(z[4] / z[3], 4) - 1), 1e-10);

  // a panel of two units of six periods
  free_command_stack();
  std::vector<double> p(12);
  for (int i = 0; i < 12; i++) {
    p[i] = 10 + i + (i / 6) * 5;
  }
  load({{"p", p}}, 6, "1:1", 'S');
  {
    MessageCatcher boxes;
    select_main_window_series({"p"});
    o = drive([] { idxvals_callback(nullptr, nullptr); }, nullptr);
    EXPECT_FALSE(o.appeared);
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }, 3000));
    EXPECT_EQ(boxes.texts[0], "This option is not available for panel data");
  }
  menu = build_var_popup(id("p"));
  item = popup_item(menu, "Add percent change...");
  ASSERT_NE(item, nullptr);
  o = drive([&] { gtk_menu_item_activate(GTK_MENU_ITEM(item)); },
            [](GtkWidget *dlg) { EXPECT_TRUE(radio_button_labels(dlg).empty()); });
  EXPECT_TRUE(o.closed_by_ok);
  gtk_widget_destroy(menu);
  std::vector<double> pc = values("pc_p");
  for (int i = 0; i < 12; i++) {
    if (i % 6 == 0) {
      EXPECT_TRUE(std::isnan(pc[i])) << i << ": a unit's first period";
    } else {
      EXPECT_NEAR(pc[i], 100 * (p[i] / p[i - 1] - 1), 1e-10) << i;
    }
  }
  menu = build_var_popup(id("p"));
  item = popup_item(menu, "Add cross-sectional mean...");
  ASSERT_NE(item, nullptr);
  o = drive([&] { gtk_menu_item_activate(GTK_MENU_ITEM(item)); }, nullptr);
  EXPECT_TRUE(o.closed_by_ok);
  gtk_widget_destroy(menu);
  EXPECT_NEAR(values("xm_p")[2], (p[2] + p[8]) / 2, 1e-12);
  expect_replay_equal({"pc_p", "xm_p"});
}

int graphs_shown = 0;
void count_graph(void) {
  graphs_shown++;
}

// "show regression results" opens the estimates in a window titled tdisagg
// and "show plot" hands a plot to the graph hook; the popup's Disaggregate
// opens the dialog for a series that came from a lower frequency.
TEST_F(TransformDialogTest, TdisaggResultsAndPlot) {
  const int n = 24;
  std::vector<double> q(n), x(n);
  for (int t = 0; t < n; t++) {
    q[t] = 20 + (t / 3) * (t / 3) % 7;
    x[t] = 5 + 0.2 * t + std::cos(t);
  }
  load({{"q", q}, {"x", x}}, 12, "2000:01", 'T');
  series_set_orig_pd(dataset, id("q"), 4);
  graphs_shown = 0;
  set_graph_callback(count_graph);
  select_main_window_series({"q"});
  GtkWidget *menu = build_var_popup(id("q"));
  GtkWidget *item = popup_item(menu, "Disaggregate...");
  ASSERT_NE(item, nullptr);
  Outcome o = drive([&] { gtk_menu_item_activate(GTK_MENU_ITEM(item)); },
                    [](GtkWidget *dlg) {
                      gtk_entry_set_text(GTK_ENTRY(name_entries(dlg)[0]), "qd");
                      std::vector<GtkWidget *> checks = plain_checks_of(dlg);
                      ASSERT_EQ(checks.size(), 2u);
                      EXPECT_EQ(button_label(checks[0]), "show plot");
                      EXPECT_EQ(button_label(checks[1]), "show regression results");
                      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[0]), TRUE);
                      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[1]), TRUE);
                      std::vector<GtkWidget *> combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
                      gtk_combo_box_set_active(GTK_COMBO_BOX(combos[0]), 1); // avg
                      gtk_combo_box_set_active(GTK_COMBO_BOX(combos[1]), 1); // Fernandez
                      gtk_combo_box_set_active(GTK_COMBO_BOX(combos[3]), 1); // x
                    });
  gtk_widget_destroy(menu);
  set_graph_callback(nullptr);
  EXPECT_TRUE(o.closed_by_ok);
  EXPECT_EQ(graphs_shown, 1);
  ViewerWindow *vw = last_viewer_with_role(ROLE_PRINT);
  ASSERT_NE(vw, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vw->window)), "tdisagg");
  char *text = textview_get_text(vw->text);
  ASSERT_NE(text, nullptr);
  std::string report = text;
  g_free(text);
  EXPECT_NE(report.find("Temporal disaggregation (Fernandez)"), std::string::npos) << report;
  EXPECT_NE(report.find("aggregation: avg"), std::string::npos) << report;
  std::vector<double> qd = values("qd");
  for (int k = 0; k < 8; k++) {
    EXPECT_NEAR((qd[3 * k] + qd[3 * k + 1] + qd[3 * k + 2]) / 3, q[3 * k], 1e-8) << k;
  }
  std::vector<std::string> lines = logged_series_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "series qd = tdisagg(q, x, 3, _(aggtype=\"avg\", method=\"fernandez\", "
                      "det=1, plot=1, verbose=2))");
}

} // namespace
