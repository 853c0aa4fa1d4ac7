// Unit-root and cointegration tests, correlograms, periodograms and the limited Chow test from
// the menus: the remembered lag orders and choices without a display, then each dialog under
// Xvfb driven as a user would, with the logged line replayed by vemzocli to the same statistic.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/plot.h>
#include <vemzo/statistics.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/corrgm.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/urtests.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"
#include "selector/varlists.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

namespace {

constexpr OptionFlags O(char c) {
  return vemzo_opt(c);
}

// ---- Without a display: lag orders, options and lines ---------------------------------------

// nobs observations of frequency pd (panel: units of pd periods) with one series x whose
// values are valid from first to last (0-based) and missing elsewhere.
Dataset *series_data(int pd, int nobs, int first, int last, bool panel = false) {
  Dataset *d = create_new_dataset(1, nobs, 0);
  dataset_add_named_series(d, "x", nullptr);
  for (int t = 0; t < nobs; t++) {
    d->values[1][t] = t >= first && t <= last ? std::sin(t) + 0.01 * t : NAN;
  }
  if (panel) {
    EXPECT_EQ(simple_set_obs(d, pd, "1:01", O('S')), 0);
  } else if (pd > 1) {
    EXPECT_EQ(simple_set_obs(d, pd, pd == 4 ? "1990:1" : "1990:01", O('T')), 0);
  }
  return d;
}

// The dataset in use while it lives, for lines the core parses.
struct DatasetInUse {
  explicit DatasetInUse(Dataset *d) : saved(dataset) { dataset = d; }
  ~DatasetInUse() { dataset = saved; }
  Dataset *saved;
};

class UrChoices : public ::testing::Test {
protected:
  void SetUp() override {
    ur_forget_choices();
    ASSERT_EQ(library_command_init(), 0);
  }
  void TearDown() override {
    library_command_free();
    ur_forget_choices();
    for (Dataset *d : data_) {
      destroy_dataset(d);
    }
  }
  Dataset *data(int pd, int nobs, int first, int last, bool panel = false) {
    data_.push_back(series_data(pd, nobs, first, last, panel));
    return data_.back();
  }
  std::vector<Dataset *> data_;
};

// The starting lag order and the range of the spin by test and data: 12 (T/100)^0.25 for the
// ADF tests until one has run, 4 (T/100)^0.25 for KPSS, the remembered panel order on panels.
TEST_F(UrChoices, LagOrdersStartFromTheSampleAndTheLastRun) {
  // 100 valid quarterly values inside 110 observations: T counts the valid span only
  Dataset *q = data(4, 110, 5, 104);
  Dataset *q50 = data(4, 50, 0, 49);
  Dataset *none = data(4, 20, 30, 40);
  Dataset *q10 = data(4, 10, 0, 9);
  Dataset *panel = data(30, 120, 0, 119, true);
  struct Step {
    const char *what;
    std::function<void()> before;
    int ci;
    Dataset *d;
    int start, max;
  } steps[] = {
      {"first ADF", nullptr, CMD_ADF, q, 12, 50},
      // 12 * 0.5^0.25 = 10.09, 4 * 0.5^0.25 = 3.36
      {"first ADF-GLS, 50 values", nullptr, CMD_DFGLS, q50, 10, 25},
      {"KPSS", nullptr, CMD_KPSS, q, 4, 50},
      {"KPSS, 50 values", nullptr, CMD_KPSS, q50, 3, 25},
      {"ADF after a run of order 4", [] { ur_keep_order(CMD_ADF, false, 4); }, CMD_ADF, q, 4, 50},
      {"ADF-GLS shares that order", nullptr, CMD_DFGLS, q50, 4, 25},
      {"KPSS keeps no order", [] { ur_keep_order(CMD_KPSS, false, 9); }, CMD_ADF, q, 4, 50},
      {"KPSS still starts at 4", nullptr, CMD_KPSS, q, 4, 50},
      {"no valid value: 0 to 0", nullptr, CMD_ADF, none, 0, 0},
      {"KPSS without values", nullptr, CMD_KPSS, none, 0, 0},
      // panels: half the periods, KPSS from 4 * 0.3^0.25 = 2.96
      {"panel ADF", nullptr, CMD_ADF, panel, 0, 15},
      {"panel KPSS", nullptr, CMD_KPSS, panel, 2, 15},
      {"panel order after KPSS", [] { ur_keep_order(CMD_KPSS, true, 3); }, CMD_LEVINLIN, panel, 3,
       15},
      {"time series untouched by panels", nullptr, CMD_ADF, q, 4, 50},
      // a remembered order beyond a shorter series' range starts at its end
      {"order 12 kept, 10 values", [] { ur_keep_order(CMD_ADF, false, 12); }, CMD_ADF, q10, 5, 5},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    if (s.before) {
      s.before();
    }
    UrDialog d = ur_dialog_for(s.ci, s.d, 1);
    EXPECT_EQ(d.order, s.start);
    EXPECT_EQ(d.order_min, 0);
    EXPECT_EQ(d.order_max, s.max);
  }
}

// The option letters and the recorded line from the dialogs' defaults and from changed boxes:
// test-down goes at order 0 (Perron-Qu with it), ADF-GLS lines are adf lines with --gls and
// their criterion, a trend replaces the constant.
TEST_F(UrChoices, OptionsAndLinesFollowTheBoxes) {
  Dataset *q = data(4, 100, 0, 99);
  Dataset *panel = data(30, 120, 0, 119, true);
  struct Case {
    const char *what;
    int ci;
    Dataset *d;
    std::function<void(UrDialog &)> change;
    OptionFlags want;
    std::vector<const char *> words; // in the line
    std::vector<const char *> absent;
  } cases[] = {
      {"ADF defaults",
       CMD_ADF,
       q,
       [](UrDialog &) {},
       O('E') | O('C') | O('T'),
       {"adf 12 x ", "--c", "--ct", "--test-down=AIC"},
       {"--nc", "--ctt"}},
      {"ADF at order 0 drops test-down",
       CMD_ADF,
       q,
       [](UrDialog &d) { d.order = 0; },
       O('C') | O('T'),
       {"adf 0 x ", "--c", "--ct"},
       {"--test-down"}},
      {"ADF, t-statistic, differences, seasonals, verbose",
       CMD_ADF,
       q,
       [](UrDialog &d) {
         d.crit = 2;
         d.radio = 1;
         d.active = {1, 1, 0, 0, 1, 1, 1};
       },
       O('E') | O('N') | O('R') | O('D') | O('F') | O('V'),
       {"--nc", "--ctt", "--seasonals", "--difference", "--test-down=tstat", "--verbose"},
       {"--c ", "--ct "}},
      {"ADF-GLS defaults: AIC and Perron-Qu",
       CMD_DFGLS,
       q,
       [](UrDialog &) {},
       O('G') | O('E') | O('U') | O('C'),
       {"adf 12 x ", "--gls", "--perron-qu", "--test-down=AIC"},
       {"--ct"}},
      {"ADF-GLS with BIC and a trend",
       CMD_DFGLS,
       q,
       [](UrDialog &d) {
         d.crit = 1;
         d.active[2] = 1;
       },
       O('G') | O('E') | O('U') | O('T'),
       {"--gls", "--test-down=BIC", "--ct"},
       {"--c "}},
      {"ADF-GLS at order 0: neither test-down nor Perron-Qu",
       CMD_DFGLS,
       q,
       [](UrDialog &d) { d.order = 0; },
       O('G') | O('C'),
       {"adf 0 x ", "--gls"},
       {"--test-down", "--perron-qu"}},
      {"KPSS with trend and seasonals",
       CMD_KPSS,
       q,
       [](UrDialog &d) {
         d.active = {1, 1, 0};
       },
       O('T') | O('D'),
       {"kpss 4 x ", "--trend", "--seasonals"},
       {}},
      {"panel ADF with trend radio",
       CMD_ADF,
       panel,
       [](UrDialog &d) { d.radio = 1; },
       O('T') | O('V'),
       {"adf 0 x ", "--ct", "--verbose"},
       {"--test-down"}},
      {"panel ADF-GLS",
       CMD_DFGLS,
       panel,
       [](UrDialog &) {},
       O('G') | O('C') | O('V'),
       {"--gls", "--c", "--verbose"},
       {}},
      {"panel KPSS differenced",
       CMD_KPSS,
       panel,
       [](UrDialog &d) { d.active[1] = 1; },
       O('F') | O('V'),
       {"kpss 2 x ", "--difference", "--verbose"},
       {}},
      {"Levin-Lin-Chu, remembered case",
       CMD_LEVINLIN,
       panel,
       [](UrDialog &) {},
       O('V'),
       {"levinlin 0 x ", "--verbose"},
       {"--nc", "--ct"}},
      {"Levin-Lin-Chu without constant",
       CMD_LEVINLIN,
       panel,
       [](UrDialog &d) {
         d.radio = 0;
         d.active[0] = 0;
       },
       O('N'),
       {"levinlin 0 x --nc"},
       {"--verbose"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UrDialog d = ur_dialog_for(c.ci, c.d, 1);
    c.change(d);
    const OptionFlags opt = ur_dialog_options(d);
    EXPECT_EQ(opt, c.want);
    const std::string line = ur_command_line(c.ci, d.order, "x", opt);
    for (const char *w : c.words) {
      EXPECT_NE(line.find(w), std::string::npos) << line << " lacks " << w;
    }
    for (const char *w : c.absent) {
      EXPECT_EQ(line.find(w), std::string::npos) << line << " has " << w;
    }
    // the line is one the core reads back with the same options
    ASSERT_EQ(lib_command_strcpy(line.c_str()), 0);
    DatasetInUse in_use(c.d);
    ASSERT_EQ(parse_lib_command(), 0) << line;
    EXPECT_EQ(get_lib_cmd()->opt, opt) << line;
    EXPECT_EQ(get_lib_cmd()->order, d.order) << line;
  }
}

// On annual data the seasonal-dummies box is disabled and its remembered state survives for
// quarterly data; the annual run cannot ask for seasonals.
TEST_F(UrChoices, AnnualDataDisableTheSeasonalBoxAndKeepItsState) {
  Dataset *q = data(4, 100, 0, 99);
  Dataset *a = data(1, 60, 0, 59);
  for (int ci : {CMD_ADF, CMD_KPSS}) {
    SCOPED_TRACE(ci);
    UrDialog dq = ur_dialog_for(ci, q, 1);
    ASSERT_GE(dq.seasonal_box, 0);
    const int box = dq.seasonal_box;
    EXPECT_EQ(dq.active[box], 0);
    dq.active[box] = 1;
    ur_dialog_keep(dq);

    UrDialog da = ur_dialog_for(ci, a, 1);
    EXPECT_LT(da.active[box], 0) << "the box can be ticked on annual data";
    EXPECT_FALSE(ur_dialog_options(da) & O('D'));
    ur_dialog_keep(da);

    EXPECT_EQ(ur_dialog_for(ci, q, 1).active[box], 1);
  }
}

// ---- Under Xvfb: the dialogs, windows, log lines and statistics --------------------------------

std::string quarterly_file() {
  return fixture_path("commands/urtests_q.csv");
}

std::string panel_file() {
  return fixture_path("commands/urtests_panel.csv");
}

const char *const panel_setobs = "setobs 30 1:01 --stacked-time-series";

// The command lines of the log, in order.
std::vector<std::string> logged_lines() {
  std::vector<std::string> lines;
  std::string log = log_text();
  size_t i = 0;
  while (i < log.size()) {
    size_t nl = log.find('\n', i);
    std::string l = log.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
    if (!l.empty()) {
      lines.push_back(l);
    }
    if (nl == std::string::npos) {
      break;
    }
    i = nl + 1;
  }
  return lines;
}

std::string last_logged() {
  auto lines = logged_lines();
  return lines.empty() ? "" : lines.back();
}

// vemzocli's $test after the lines (on the file, with the prelude lines first).
double cli_test_statistic(const std::string &file, const std::string &prelude,
                          const std::string &lines, std::string *out = nullptr) {
  ProgramRun run;
  std::string script =
      "open \"" + file + "\" --quiet\n" + prelude + lines + "\nprintf \"STAT %.17g\\n\", $test\n";
  std::vector<double> v = run_script_numbers(VEMZO_CLI_PROGRAM, script, "STAT", &run);
  if (out != nullptr) {
    *out = run.out;
  }
  EXPECT_EQ(v.size(), 1u) << run.out << run.err;
  return v.empty() ? NAN : v[0];
}

// What a user set in an options dialog before OK: a function over its widgets.
struct DialogSeen {
  bool seen = false;
  std::string title;
  std::vector<std::string> checks; // labels, a '-' first when greyed, '+' when ticked
  double spin = -1, spin_lo = -1, spin_hi = -1;
};

std::string label_of(GtkWidget *w) {
  const char *l = gtk_button_get_label(GTK_BUTTON(w));
  return l != nullptr ? l : "";
}

GtkWidget *widget_labelled(GtkWidget *dlg, const std::string &label) {
  std::vector<GtkWidget *> all;
  collect_widgets(dlg, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_BUTTON(w) && label_of(w) == label) {
      return w;
    }
  }
  return nullptr;
}

// Answers the next options dialog: notes what it shows, lets act change it, then OK (or
// Cancel when act returns false).
void answer_options(DialogSeen *seen, std::function<bool(GtkWidget *)> act) {
  on_next_dialog([seen, act](GtkWidget *dlg) {
    seen->seen = true;
    seen->title = gtk_window_get_title(GTK_WINDOW(dlg));
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_CHECK_BUTTON(w) && !GTK_IS_RADIO_BUTTON(w)) {
        std::string mark = !gtk_widget_get_sensitive(w)                         ? "-"
                           : gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "+"
                                                                                : "";
        seen->checks.push_back(mark + label_of(w));
      } else if (GTK_IS_SPIN_BUTTON(w)) {
        seen->spin = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w));
        gtk_spin_button_get_range(GTK_SPIN_BUTTON(w), &seen->spin_lo, &seen->spin_hi);
      }
    }
    const bool ok = act(dlg);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, ok ? "gtk-ok" : "gtk-cancel")));
  });
}

// Runs fn on every widget of dlg that pred accepts.
void each_widget(GtkWidget *dlg, const std::function<bool(GtkWidget *)> &pred,
                 const std::function<void(GtkWidget *)> &fn) {
  std::vector<GtkWidget *> all;
  collect_widgets(dlg, &all);
  for (GtkWidget *w : all) {
    if (pred(w)) {
      fn(w);
    }
  }
}

void set_spin(GtkWidget *dlg, int value) {
  each_widget(
      dlg, [](GtkWidget *w) { return GTK_IS_SPIN_BUTTON(w); },
      [value](GtkWidget *w) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value); });
}

void set_box(GtkWidget *dlg, const char *label, bool on) {
  GtkWidget *b = widget_labelled(dlg, label);
  ASSERT_NE(b, nullptr) << label;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), on);
}

void choose_combo(GtkWidget *dlg, int entry) {
  each_widget(
      dlg, [](GtkWidget *w) { return GTK_IS_COMBO_BOX(w); },
      [entry](GtkWidget *w) { gtk_combo_box_set_active(GTK_COMBO_BOX(w), entry); });
}

int plots_drawn = 0;
void count_plot(void) {
  plots_drawn++;
}

class UrWindows : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    ur_forget_choices();
    plots_drawn = 0;
    set_graph_callback(count_plot);
  }
  void TearDown() override {
    if (open_selector != nullptr && open_selector->dlg != nullptr) {
      gtk_widget_destroy(open_selector->dlg);
    }
    close_other_windows();
    set_graph_callback(nullptr);
    free_command_stack();
    ur_forget_choices();
  }

  void load(const std::string &file, const char *setobs = nullptr) {
    int err = 0;
    Dataset *d = csv_read_dataset(file.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    if (setobs != nullptr) {
      ASSERT_EQ(simple_set_obs(dataset, 30, "1:01", O('S')), 0);
    }
    populate_varlist();
    pump_events();
  }

  // Makes name the main window's one selected series.
  void select_series(const char *name) {
    select_main_window_series({name});
    ASSERT_EQ(mdata_active_var(), current_series_index(dataset, name));
  }

  // Runs the main window's action for a unit-root test with the dialog answered by act.
  void run_action(const char *action, DialogSeen *seen, std::function<bool(GtkWidget *)> act) {
    answer_options(seen, std::move(act));
    GtkAction *a = gtk_action_new(action, action, nullptr, nullptr);
    ur_callback(a, nullptr);
    g_object_unref(a);
    pump_events();
    ASSERT_TRUE(seen->seen) << action;
  }
};

// ADF from the Variable menu: the dialog starts at 12 for 100 observations with the
// remembered boxes, the window holds the test, the line replays in vemzocli to the same tau,
// and the next ADF starts at the order used.
TEST_F(UrWindows, AdfRunsRecordsAndRemembersItsOrder) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_NO_FATAL_FAILURE(select_series("y"));
  DialogSeen seen;
  ASSERT_NO_FATAL_FAILURE(run_action("adf", &seen, [](GtkWidget *dlg) {
    set_spin(dlg, 4);
    take_screenshot("urtests_adf_dialog");
    return true;
  }));
  EXPECT_EQ(seen.title, "vemzo: ADF test");
  EXPECT_EQ(seen.spin, 12);
  EXPECT_EQ(seen.spin_hi, 50);
  const std::vector<std::string> boxes = {"+test down from maximum lag order",
                                          "test without constant",
                                          "+with constant",
                                          "+with constant and trend",
                                          "with constant, trend and trend squared",
                                          "include seasonal dummies",
                                          "show regression results"};
  EXPECT_EQ(seen.checks, boxes);
  ViewerWindow *w = window_of_role(CMD_ADF);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "vemzo: ADF test");
  EXPECT_EQ(w->data, nullptr);
  const std::string line = last_logged();
  EXPECT_EQ(line.rfind("adf 4 y ", 0), 0u) << line;
  EXPECT_NE(line.find("--test-down=AIC"), std::string::npos) << line;
  const double tau = get_last_test_statistic();
  EXPECT_NEAR(tau, cli_test_statistic(quarterly_file(), "", line), 1e-10 * (1 + std::fabs(tau)));
  EXPECT_NE(window_text(w).find("with constant and trend"), std::string::npos) << window_text(w);

  // the next run starts at 4; a cancel changes nothing but the boxes
  DialogSeen again;
  ASSERT_NO_FATAL_FAILURE(run_action("adf", &again, [](GtkWidget *dlg) {
    set_box(dlg, "show regression results", true);
    return false;
  }));
  EXPECT_EQ(again.spin, 4);
  EXPECT_EQ(windows_with_role(CMD_ADF).size(), 1u);
  EXPECT_EQ(last_logged(), line);
  DialogSeen third;
  ASSERT_NO_FATAL_FAILURE(run_action("adf", &third, [](GtkWidget *) { return false; }));
  EXPECT_EQ(third.checks.back(), "+show regression results");
}

// ADF-GLS with BIC chosen in the criterion list and KPSS, each equal to vemzocli's statistic for
// the logged line; KPSS starts at 4 and leaves the ADF order alone.
TEST_F(UrWindows, AdfGlsAndKpssEqualTheCommandLineProgram) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_NO_FATAL_FAILURE(select_series("y"));
  DialogSeen gls;
  ASSERT_NO_FATAL_FAILURE(run_action("dfgls", &gls, [](GtkWidget *dlg) {
    set_spin(dlg, 5);
    choose_combo(dlg, 1);
    return true;
  }));
  EXPECT_EQ(gls.title, "vemzo: ADF-GLS test");
  const std::vector<std::string> gboxes = {"+test down from maximum lag order",
                                           "+use Perron-Qu method", "include a trend",
                                           "show regression results"};
  EXPECT_EQ(gls.checks, gboxes);
  ASSERT_NE(window_of_role(CMD_DFGLS), nullptr);
  std::string line = last_logged();
  EXPECT_EQ(line.rfind("adf 5 y ", 0), 0u) << line;
  for (const char *w : {"--gls", "--perron-qu", "--test-down=BIC"}) {
    EXPECT_NE(line.find(w), std::string::npos) << line;
  }
  double stat = get_last_test_statistic();
  EXPECT_NEAR(stat, cli_test_statistic(quarterly_file(), "", line), 1e-10 * (1 + std::fabs(stat)));

  DialogSeen kpss;
  ASSERT_NO_FATAL_FAILURE(run_action("kpss", &kpss, [](GtkWidget *dlg) {
    set_box(dlg, "include a trend", true);
    return true;
  }));
  EXPECT_EQ(kpss.title, "vemzo: KPSS test");
  EXPECT_EQ(kpss.spin, 4);
  line = last_logged();
  EXPECT_EQ(line, "kpss 4 y --trend");
  stat = get_last_test_statistic();
  EXPECT_NEAR(stat, cli_test_statistic(quarterly_file(), "", line), 1e-10 * (1 + std::fabs(stat)));
  ASSERT_NE(window_of_role(CMD_KPSS), nullptr);

  DialogSeen adf;
  ASSERT_NO_FATAL_FAILURE(run_action("adf", &adf, [](GtkWidget *) { return false; }));
  EXPECT_EQ(adf.spin, 5);
}

// An error of the core test is shown, opens no window and logs nothing: ADF with a lag order
// too large for 100 observations, which leaves the remembered order alone.
TEST_F(UrWindows, CoreErrorsAreShownAndNothingIsLogged) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_NO_FATAL_FAILURE(select_series("y"));
  const size_t before = logged_lines().size();
  SeenBox box;
  DialogSeen seen;
  answer_options(&seen, [&box](GtkWidget *dlg) {
    set_spin(dlg, 50);
    answer_next_box(box);
    return true;
  });
  EXPECT_EQ(unit_root_test(CMD_ADF), E_TOOFEW);
  pump_until([&] { return box.seen; }, 3000);
  EXPECT_NE(box.text.find("lag order 50 is too large"), std::string::npos) << box.text;
  EXPECT_EQ(window_of_role(CMD_ADF), nullptr);
  EXPECT_EQ(logged_lines().size(), before);
  EXPECT_EQ(ur_dialog_for(CMD_ADF, dataset, mdata_active_var()).order, 12);
}

// Levin-Lin-Chu on a panel of 4 units of 30 periods: the remembered case and the order kept
// as the panel order.
TEST_F(UrWindows, LevinLinChuOnAPanel) {
  ASSERT_NO_FATAL_FAILURE(load(panel_file(), panel_setobs));
  ASSERT_NO_FATAL_FAILURE(select_series("y"));
  DialogSeen seen;
  ASSERT_NO_FATAL_FAILURE(run_action("levinlin", &seen, [](GtkWidget *dlg) {
    set_spin(dlg, 1);
    GtkWidget *trend = widget_labelled(dlg, "with constant and trend");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(trend), TRUE);
    return true;
  }));
  EXPECT_EQ(seen.title, "vemzo: Levin-Lin-Chu test");
  EXPECT_EQ(seen.spin_hi, 15);
  ViewerWindow *w = window_of_role(CMD_LEVINLIN);
  ASSERT_NE(w, nullptr);
  const std::string line = last_logged();
  EXPECT_EQ(line, "levinlin 1 y --ct --verbose");
  const double z = get_last_test_statistic();
  EXPECT_NEAR(z, cli_test_statistic(panel_file(), std::string(panel_setobs) + "\n", line),
              1e-10 * (1 + std::fabs(z)));
  // the panel order and the case are kept
  DialogSeen again;
  ASSERT_NO_FATAL_FAILURE(run_action("adf", &again, [](GtkWidget *) { return false; }));
  EXPECT_EQ(again.spin, 1);
  UrDialog d = ur_dialog_for(CMD_LEVINLIN, dataset, 1);
  EXPECT_EQ(d.radio, 2);
}

// ---- Cointegration through the series selection dialog ----

std::string accessible_name(GtkWidget *w) {
  AtkObject *a = gtk_widget_get_accessible(w);
  const char *n = a != nullptr ? atk_object_get_name(a) : nullptr;
  return n != nullptr ? n : "";
}

// Moves the named series into the selector's list with its Add button.
void add_series(Selector *sr, std::initializer_list<const char *> names) {
  std::vector<GtkWidget *> all;
  collect_widgets(sr->dlg, &all);
  GtkWidget *add = nullptr;
  for (GtkWidget *b : all) {
    if (add == nullptr && GTK_IS_BUTTON(b) && accessible_name(b) == "Add") {
      add = b;
    }
  }
  ASSERT_NE(add, nullptr);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  for (const char *name : names) {
    gtk_tree_selection_unselect_all(sel);
    const int v = current_series_index(dataset, name);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
      int id = -1;
      gtk_tree_model_get(m, &it, COL_ID, &id, -1);
      if (id == v) {
        gtk_tree_selection_select_iter(sel, &it);
      }
    }
    gtk_button_clicked(GTK_BUTTON(add));
  }
  pump_events();
}

void press_ok(Selector *sr) {
  std::vector<GtkWidget *> all;
  collect_widgets(sr->action_area, &all);
  for (GtkWidget *b : all) {
    if (GTK_IS_BUTTON(b) && (label_of(b) == "gtk-ok" || accessible_name(b) == "OK")) {
      gtk_button_clicked(GTK_BUTTON(b));
      pump_events();
      return;
    }
  }
  ADD_FAILURE() << "no OK button";
}

// Engle-Granger and Johansen from their specification dialogs: the line logged is what the
// dialog chose and vemzocli gives the same statistic; a Johansen window is of its own role.
TEST_F(UrWindows, CointegrationTestsFromTheSpecificationDialog) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  struct Case {
    int ci;
    int role;
  } cases[] = {{CMD_COINT, CMD_COINT}, {CMD_COINT2, ROLE_COINT2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ci);
    Selector *sr = selection_dialog(c.ci, "vemzo: cointegration test", nullptr, do_coint);
    ASSERT_NE(sr, nullptr);
    pump_events();
    ASSERT_NO_FATAL_FAILURE(add_series(sr, {"y", "x"}));
    ASSERT_NE(sr->extra[0], nullptr);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(sr->extra[0]), 2);
    if (c.ci == CMD_COINT) {
      take_screenshot("urtests_coint_dialog");
    }
    press_ok(sr);
    EXPECT_EQ(open_selector, nullptr) << "the dialog stayed open";
    ViewerWindow *w = window_of_role(c.role);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "vemzo: cointegration test");
    if (c.ci == CMD_COINT) {
      EXPECT_EQ(w->data, nullptr);
    }
    const std::string line = last_logged();
    EXPECT_EQ(line.rfind(c.ci == CMD_COINT ? "coint 2 y x" : "johansen 2 y x", 0), 0u) << line;
    std::string out;
    const double stat = get_last_test_statistic();
    EXPECT_NEAR(stat, cli_test_statistic(quarterly_file(), "", line, &out),
                1e-10 * (1 + std::fabs(stat)));
    if (c.ci == CMD_COINT2) {
      // the rank table as vemzocli prints it
      const std::string text = window_text(w);
      const size_t at = out.find("Rank");
      ASSERT_NE(at, std::string::npos) << out;
      const std::string row = out.substr(at, out.find('\n', at) - at);
      EXPECT_NE(text.find(row), std::string::npos) << text;
      // the window holds the test's record: its first eigenvalue is the one shown
      const auto *var = static_cast<const VarSystem *>(w->data);
      ASSERT_NE(var, nullptr);
      EXPECT_EQ(var->command, CMD_COINT2);
      EXPECT_EQ(var->error, 0);
      EXPECT_EQ(var->n_equations, 2);
      ASSERT_NE(var->johansen_info, nullptr);
      ASSERT_NE(var->johansen_info->eigenvalues, nullptr);
      char shown[32];
      g_snprintf(shown, sizeof shown, "%10.5f", var->johansen_info->eigenvalues->val[0]);
      EXPECT_NE(text.find(std::string("   0 ") + shown), std::string::npos) << text;
    }
    // closing the window frees its record (the sanitizer run: no leak, no double free)
    gtk_widget_destroy(w->window);
    pump_events();
    EXPECT_EQ(window_of_role(c.role), nullptr);
  }
}

// A Johansen run the data cannot hold shows its error and opens no window.
TEST_F(UrWindows, JohansenErrorOpensNoWindow) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  Selector *sr = selection_dialog(CMD_COINT2, "vemzo: cointegration test", nullptr, do_coint);
  ASSERT_NE(sr, nullptr);
  pump_events();
  ASSERT_NO_FATAL_FAILURE(add_series(sr, {"y", "x"}));
  gtk_spin_button_set_range(GTK_SPIN_BUTTON(sr->extra[0]), 1, 1000);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(sr->extra[0]), 500);
  const std::string before = last_logged();
  SeenBox box;
  answer_next_box(box);
  press_ok(sr);
  pump_until([&] { return box.seen; }, 3000);
  EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
  EXPECT_NE(box.text.find("lag order 500 is too large"), std::string::npos) << box.text;
  EXPECT_EQ(window_of_role(ROLE_COINT2), nullptr);
  EXPECT_EQ(last_logged(), before) << "a failed run was recorded";
}

// ---- Correlogram, periodogram and the limited Chow test ----

// The correlogram of the active series with both boxes unticked: acf-only without Bartlett
// errors, kept for the next dialog; the window holds what vemzocli prints for the line.
TEST_F(UrWindows, CorrelogramKeepsItsOptionsAndLogsItsLine) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_NO_FATAL_FAILURE(select_series("z"));
  DialogSeen seen;
  answer_options(&seen, [](GtkWidget *dlg) {
    set_spin(dlg, 6);
    set_box(dlg, "Show partial autocorrelations", false);
    set_box(dlg, "Use Bartlett standard errors", false);
    return true;
  });
  // through the Variable menu's item
  GtkAction *item = nullptr;
  for (GList *l = gtk_ui_manager_get_action_groups(mdata->ui); l != nullptr && item == nullptr;
       l = l->next) {
    item = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), "corrgm");
  }
  ASSERT_NE(item, nullptr);
  gtk_action_set_sensitive(item, TRUE);
  gtk_action_activate(item);
  pump_events();
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.spin_hi, 99);
  const std::vector<std::string> first = {"+Show partial autocorrelations",
                                          "Use Bartlett standard errors"};
  EXPECT_EQ(seen.checks, first);
  EXPECT_EQ(corrgm_options(), O('A'));
  EXPECT_EQ(plots_drawn, 1);
  ViewerWindow *w = window_of_role(ROLE_CORRGM);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(last_logged(), "corrgm z 6");
  ProgramRun run;
  ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM,
                             "open \"" + quarterly_file() + "\" --quiet\ncorrgm z 6 --acf-only\n",
                             run));
  // the lag rows, e.g. "  1  0.4957 ***  24.8966  [0.000]"
  const std::string text = window_text(w);
  for (int lag = 1; lag <= 6; lag++) {
    const std::string key = "\n" + std::string(lag < 10 ? "    " : "   ") + std::to_string(lag);
    const size_t a = run.out.find(key);
    ASSERT_NE(a, std::string::npos) << run.out;
    const std::string row = run.out.substr(a, run.out.find('\n', a + 1) - a);
    EXPECT_NE(text.find(row), std::string::npos) << row << "\n---\n" << text;
  }
  EXPECT_EQ(text.find("PACF"), std::string::npos) << text;

  // the next dialog starts as the user left it, then Bartlett errors are asked for
  DialogSeen again;
  answer_options(&again, [](GtkWidget *dlg) {
    set_box(dlg, "Use Bartlett standard errors", true);
    return true;
  });
  real_do_corrgm(dataset, 0, 0, nullptr);
  pump_events();
  const std::vector<std::string> second = {"Show partial autocorrelations",
                                           "Use Bartlett standard errors"};
  EXPECT_EQ(again.checks, second);
  EXPECT_EQ(corrgm_options(), O('A') | O('B'));
}

// The periodogram with a Bartlett window of width 6: the logged line, the plot, and the
// window's table equal to vemzocli's for that line.
TEST_F(UrWindows, PeriodogramWithABartlettWindow) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_NO_FATAL_FAILURE(select_series("z"));
  bool seen = false;
  double lo = -1, hi = -1;
  on_next_dialog([&](GtkWidget *dlg) {
    seen = true;
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_RADIO_BUTTON(w) && label_of(w).rfind("Bartlett", 0) == 0) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
      }
    }
    for (GtkWidget *w : all) {
      if (GTK_IS_SPIN_BUTTON(w)) {
        gtk_spin_button_get_range(GTK_SPIN_BUTTON(w), &lo, &hi);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 6);
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  real_do_pergm(dataset, 0, nullptr);
  pump_events();
  ASSERT_TRUE(seen);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 50);
  EXPECT_EQ(plots_drawn, 1);
  EXPECT_EQ(last_logged(), "pergm z 6 --bartlett");
  ViewerWindow *w = window_of_role(ROLE_PERGM);
  ASSERT_NE(w, nullptr);
  ProgramRun run;
  ASSERT_TRUE(run_cli_script(
      VEMZO_CLI_PROGRAM, "open \"" + quarterly_file() + "\" --quiet\npergm z 6 --bartlett\n", run));
  const size_t a = run.out.find("Periodogram for");
  ASSERT_NE(a, std::string::npos) << run.out;
  std::string table = run.out.substr(a);
  table = table.substr(0, table.find("\n\n", table.find("\n\n") + 2));
  EXPECT_NE(window_text(w).find(table), std::string::npos) << window_text(w) << "\n---\n" << table;
}

// Too few observations for the order's range: error 45 is shown and no dialog opens (a spin
// whose maximum lies below its minimum is never built).
TEST_F(UrWindows, TooFewObservationsForTheLagRangeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_NO_FATAL_FAILURE(select_series("z"));
  struct Case {
    const char *what;
    int nobs;
    std::function<void()> run;
  } cases[] = {
      {"correlogram of one observation", 1, [] { real_do_corrgm(dataset, 0, 0, nullptr); }},
      {"periodogram of three", 3, [] { real_do_pergm(dataset, 0, nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dataset->sample_last = dataset->sample_first + c.nobs - 1;
    SeenBox box;
    answer_next_box(box);
    c.run();
    pump_until([&] { return box.seen; }, 3000);
    EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    EXPECT_NE(box.text.find(errmsg_get_with_default(E_TOOFEW)), std::string::npos) << box.text;
    EXPECT_EQ(windows_with_role(ROLE_CORRGM).size() + windows_with_role(ROLE_PERGM).size(), 0u);
    dataset->sample_last = dataset->obs_count - 1;
  }
}

// A Chow test limited to two regressors with a dummy split: the list line, then the chow line
// under the model's number; the test joins the model window and equals vemzocli's.
TEST_F(UrWindows, LimitedChowTestWithADummySplit) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  ASSERT_EQ(lib_command_strcpy("ols y 0 x z d"), 0);
  ASSERT_EQ(real_do_model(CMD_OLS), 0);
  pump_events();
  ViewerWindow *mwin = window_of_role(ROLE_MODEL);
  ASSERT_NE(mwin, nullptr);
  const int id = static_cast<Model *>(mwin->data)->id;
  auto *parms = static_cast<int *>(g_malloc(2 * sizeof(int)));
  parms[0] = 50;
  parms[1] = current_series_index(dataset, "d");
  g_object_set_data_full(G_OBJECT(vwin_toplevel(mwin)), "chowparms", parms, g_free);
  Selector *sr = simple_selection_for_viewer(CMD_CHOW, "vemzo: chow test", real_limited_chow, mwin);
  ASSERT_NE(sr, nullptr);
  pump_events();

  // nothing chosen: the warning, and the dialog stays with its parameters
  SeenBox none;
  answer_next_box(none);
  press_ok(sr);
  pump_until([&] { return none.seen; }, 3000);
  EXPECT_EQ(none.text, "You must select at least one regressor");
  ASSERT_NE(open_selector, nullptr);
  EXPECT_NE(g_object_get_data(G_OBJECT(vwin_toplevel(mwin)), "chowparms"), nullptr);

  ASSERT_NO_FATAL_FAILURE(add_series(sr, {"x", "z"}));
  press_ok(sr);
  EXPECT_EQ(g_object_get_data(G_OBJECT(vwin_toplevel(mwin)), "chowparms"), nullptr);
  ViewerWindow *cw = window_of_role(ROLE_CHOW);
  ASSERT_NE(cw, nullptr);
  EXPECT_EQ(cw->parent, mwin);
  auto lines = logged_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "list chow_args_ = x z");
  EXPECT_EQ(lines[lines.size() - 2], "# model " + std::to_string(id));
  EXPECT_EQ(lines.back(), "chow d --dummy --limit-to=chow_args_");
  const double F = get_last_test_statistic();
  EXPECT_NEAR(F,
              cli_test_statistic(quarterly_file(), "ols y 0 x z d --quiet\nlist chow_args_ = x z\n",
                                 lines.back()),
              1e-10 * (1 + std::fabs(F)));
  EXPECT_NE(window_text(mwin).find("Chow"), std::string::npos) << window_text(mwin);
}

} // namespace

namespace {

// ---- The plot helpers ----

// Answers the next "select variable" dialog with the combo's entry (or cancels it: -1).
void answer_select_var(int entry, bool *seen) {
  on_next_dialog([entry, seen](GtkWidget *dlg) {
    *seen = true;
    if (entry < 0) {
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
      return;
    }
    choose_combo(dlg, entry);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
}

// The X-axis choice swaps the chosen series with the last one; the last one chosen, or a
// cancel, leaves the text as it was; a name that is no series is an error.
TEST_F(UrWindows, XAxisChoiceMovesTheSeriesLast) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  struct Case {
    const char *what;
    int entry;
    int ret;
    const char *after;
  } cases[] = {{"the first chosen", 0, 0, " d x z y"},
               {"the last chosen", 3, 0, " y x z d"},
               {"cancelled", -1, 1, " y x z d"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string list = " y x z d";
    bool seen = false;
    answer_select_var(c.entry, &seen);
    EXPECT_EQ(maybe_reorder_list(&list, nullptr), c.ret);
    EXPECT_TRUE(seen);
    EXPECT_EQ(list, c.after);
  }
  std::string bad = " y nosuch";
  EXPECT_NE(maybe_reorder_list(&bad, nullptr), 0);
  EXPECT_EQ(bad, " y nosuch");
}

// A time-series plot of one series draws and records its line; no plot, no line.
TEST_F(UrWindows, TimeSeriesPlotOfOneSeries) {
  ASSERT_NO_FATAL_FAILURE(load(quarterly_file()));
  EXPECT_EQ(regular_ts_plot(current_series_index(dataset, "y")), 0);
  EXPECT_EQ(plots_drawn, 1);
  EXPECT_EQ(last_logged(), "gnuplot y --time-series --with-lines");
  const size_t n = logged_lines().size();
  EXPECT_NE(regular_ts_plot(dataset->series_count), 0);
  EXPECT_EQ(logged_lines().size(), n);
}

} // namespace
