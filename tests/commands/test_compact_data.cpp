// Compacting and expanding the dataset from the Data menu under Xvfb: the dialogs driven
// through their widgets, the line each logs, the data that line gives when the built
// vemzocli runs it on the same data, and values worked out by hand; headless, the line
// builder and the choices the dialog offers for a dataset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/sample.h>

#include "dialogs/compactdlg.h"
#include "tests/commands/data_menu_test.h"

namespace {

// What the data hold after a change, to compare the GUI's data with vemzocli's.
struct Snapshot {
  int nobs = -1;
  int pd = -1;
  std::string start;
  std::map<std::string, std::vector<double>> series;
};

Snapshot gui_snapshot() {
  Snapshot s;
  s.nobs = dataset->obs_count;
  s.pd = dataset->frequency;
  s.start = dataset->start_label;
  for (int v = 1; v < dataset->series_count; v++) {
    s.series[dataset->series_names[v]] =
        std::vector<double>(dataset->values[v], dataset->values[v] + dataset->obs_count);
  }
  return s;
}

// vemzocli opens the saved data, runs line and prints the calendar and every series named.
Snapshot cli_snapshot(const std::string &vmd, const std::string &line,
                      const std::vector<std::string> &names, ProgramRun *run) {
  std::string script = "open \"" + vmd + "\" --quiet\n" + line + "\n";
  script += "printf \"S %s %d %d\\n\", obslabel(1), $nobs, $pd\n";
  for (const std::string &n : names) {
    script += "loop t=1..$nobs --quiet\n";
    script += "  printf \"V " + n + " %d %.17g\\n\", t, " + n + "[t]\n";
    script += "endloop\n";
  }
  Snapshot s;
  if (!run_cli_script(VEMZO_CLI_PROGRAM, script, *run)) {
    return s;
  }
  std::istringstream in(run->out);
  std::string l;
  while (std::getline(in, l)) {
    char a[64], b[64];
    int t = 0;
    if (sscanf(l.c_str(), "S %63s %d %d", a, &s.nobs, &s.pd) == 3) {
      s.start = a;
    } else if (sscanf(l.c_str(), "V %63s %d %63s", a, &t, b) == 3 && t >= 1 && t <= s.nobs) {
      auto &v = s.series[a];
      v.resize(s.nobs, NAN);
      v[t - 1] = strtod(b, nullptr);
    }
  }
  return s;
}

bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

void expect_same_data(const Snapshot &gui, const Snapshot &cli, const std::string &what) {
  EXPECT_EQ(gui.nobs, cli.nobs) << what;
  EXPECT_EQ(gui.pd, cli.pd) << what;
  EXPECT_EQ(gui.start, cli.start) << what;
  ASSERT_EQ(gui.series.size(), cli.series.size()) << what;
  for (const auto &[name, vals] : gui.series) {
    auto it = cli.series.find(name);
    ASSERT_NE(it, cli.series.end()) << what << ": " << name;
    ASSERT_EQ(vals.size(), it->second.size()) << what << ": " << name;
    for (size_t t = 0; t < vals.size(); t++) {
      EXPECT_TRUE(same_value(vals[t], it->second[t]))
          << what << ": " << name << "[" << t << "] " << vals[t] << " vs " << it->second[t];
    }
  }
}

// A dialog step: activates the named radios in order ("name=i" sets a combo to entry i),
// then presses OK.
DialogQueue::Step click_and_ok(std::vector<std::string> names,
                               std::function<void(GtkWidget *)> check = nullptr) {
  return [names, check](GtkWidget *dlg) {
    if (check) {
      check(dlg);
    }
    for (const std::string &n : names) {
      const size_t eq = n.find('=');
      GtkWidget *w = widget_named(dlg, n.substr(0, eq).c_str());
      EXPECT_NE(w, nullptr) << n;
      if (w != nullptr && GTK_IS_TOGGLE_BUTTON(w)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
      } else if (w != nullptr && GTK_IS_COMBO_BOX(w) && eq != std::string::npos) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), std::stoi(n.substr(eq + 1)));
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  };
}

bool active(GtkWidget *dlg, const char *name) {
  GtkWidget *w = widget_named(dlg, name);
  return w != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

bool sensitive(GtkWidget *dlg, const char *name) {
  GtkWidget *w = widget_named(dlg, name);
  return w != nullptr && gtk_widget_get_sensitive(w);
}

class CompactData : public DataMenuTest {
protected:
  void SetUp() override {
    DataMenuTest::SetUp();
    dir_ = make_test_dir("compact");
  }
  // Makes the data with console lines, then forgets them: an empty log, data unmodified.
  void make_data(const std::vector<std::string> &lines) {
    if (dataset_is_subsampled(dataset)) {
      ASSERT_EQ(run("smpl --full"), 0) << out();
    }
    data_status &= ~DATA_MODIFIED;
    for (const std::string &l : lines) {
      ASSERT_EQ(run(l), 0) << l << "\n" << out();
    }
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
  }
  // Saves the data as they stand (stored methods included) for vemzocli.
  std::string save(const std::string &name) {
    const std::string f = dir_ + "/" + name + ".vmd";
    EXPECT_EQ(run("store \"" + f + "\""), 0) << out();
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
    return f;
  }
  // Runs the compaction (or expansion) with steps answering its dialogs; the logged
  // "dataset" line, "" when none.
  std::string with_dialogs(std::deque<DialogQueue::Step> steps, void (*act)(),
                           DialogQueue **seen = nullptr) {
    auto *d = new DialogQueue(std::move(steps));
    run_with(*d, act);
    if (seen != nullptr) {
      *seen = d;
    } else {
      delete d;
    }
    return last_log_line("dataset");
  }
  // The logged line replayed by vemzocli on vmd gives the data the GUI has now.
  void expect_replays(const std::string &vmd, const std::string &line) {
    Snapshot gui = gui_snapshot();
    std::vector<std::string> names;
    for (const auto &s : gui.series) {
      names.push_back(s.first);
    }
    ProgramRun run;
    Snapshot cli = cli_snapshot(vmd, line, names, &run);
    expect_same_data(gui, cli, line + "\n" + run.out + run.err);
  }
  std::vector<double> values(const char *name) {
    const int v = current_series_index(dataset, name);
    EXPECT_GT(v, 0) << name;
    if (v <= 0) {
      return {};
    }
    return std::vector<double>(dataset->values[v], dataset->values[v] + dataset->obs_count);
  }
  std::string dir_;
};

const std::vector<std::string> monthly = {"nulldata 24", "setobs 12 2000:01 --time-series",
                                          "series x = index", "series y = (index - 12)^2"};
const std::vector<std::string> quarterly = {"nulldata 12", "setobs 4 2000:1 --time-series",
                                            "series x = index", "series y = 10 - index"};
// 30 days from Monday 6 January 2020
const std::vector<std::string> daily7 = {"nulldata 30", "setobs 7 2020-01-06 --time-series",
                                         "series x = index", "series y = index^2"};
// 45 weekdays from Monday 6 January 2020 (to Friday 6 March)
const std::vector<std::string> daily5 = {"nulldata 45", "setobs 5 2020-01-06 --time-series",
                                         "series x = index", "series y = sqrt(index)"};

const std::vector<std::string> weekly = {"nulldata 20", "setobs 52 2020-01-06 --time-series",
                                         "series x = index"};
const std::vector<std::string> hourly = {"nulldata 72", "setobs 24 1:01 --time-series",
                                         "series x = index"};

// ---- headless: the line builder and what the dialog offers ---------------------------

// The line for each method, week start and representative day: the method words, Sunday
// written 0, the week start before the representative day, and averaging spelled out only
// when a series stores another method (a line without a word uses the stored ones).
TEST(CompactLines, EachChoiceWritesItsLine) {
  Dataset *plain = create_new_dataset(3, 12, 0);
  Dataset *stored = create_new_dataset(3, 12, 0);
  series_set_compact_method(stored, 2, COMPACT_SUM);
  struct Case {
    const Dataset *dset;
    int target, method, week_start, rep_day;
    const char *line;
  } cases[] = {
      {plain, 1, COMPACT_SUM, 0, 0, "dataset compact 1 sum"},
      {plain, 4, COMPACT_AVG, 0, 0, "dataset compact 4"},
      {plain, 1, COMPACT_SOP, 0, 0, "dataset compact 1 first"},
      {plain, 1, COMPACT_EOP, 0, 0, "dataset compact 1 last"},
      {plain, 4, COMPACT_SPREAD, 0, 0, "dataset compact 4 spread"},
      {plain, 1, COMPACT_NONE, 0, 0, "dataset compact 1"},
      {plain, 52, COMPACT_AVG, 7, 0, "dataset compact 52 --weekstart=0"},
      {plain, 52, COMPACT_AVG, 1, 0, "dataset compact 52 --weekstart=1"},
      {plain, 52, COMPACT_WDAY, 0, 3, "dataset compact 52 --repday=3"},
      {plain, 52, COMPACT_WDAY, 1, 3, "dataset compact 52 --weekstart=1 --repday=3"},
      {plain, 52, COMPACT_WDAY, 7, 7, "dataset compact 52 --weekstart=0 --repday=0"},
      {stored, 1, COMPACT_AVG, 0, 0, "dataset compact 1 avg"},
      {stored, 1, COMPACT_SUM, 0, 0, "dataset compact 1 sum"},
      {stored, 1, COMPACT_NONE, 0, 0, "dataset compact 1"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(compact_command_line(c.dset, c.target, c.method, c.week_start, c.rep_day), c.line);
  }
  destroy_dataset(plain);
  destroy_dataset(stored);
}

// The series' stored methods decide the preset and whether methods are offered at all.
TEST(CompactLines, StoredMethodsMakeThePreset) {
  struct Case {
    std::vector<int> methods; // of series 1..
    int want_case, want_preset;
  } cases[] = {
      {{}, 4, 0},
      {{0}, 3, 0},
      {{COMPACT_EOP}, 3, COMPACT_EOP},
      {{0, 0}, 0, 0},
      {{COMPACT_SUM, 0, 0}, 1, 0},
      {{COMPACT_SUM, COMPACT_SUM, COMPACT_SUM}, 4, COMPACT_SUM},
      {{COMPACT_SUM, COMPACT_EOP}, 2, 0},
  };
  for (const Case &c : cases) {
    Dataset *d = create_new_dataset(1 + static_cast<int>(c.methods.size()), 8, 0);
    for (size_t i = 0; i < c.methods.size(); i++) {
      series_set_compact_method(d, static_cast<int>(i) + 1, c.methods[i]);
    }
    int preset = -1;
    EXPECT_EQ(compact_method_case(d, &preset), c.want_case) << c.methods.size();
    EXPECT_EQ(preset, c.want_preset) << c.methods.size();
    destroy_dataset(d);
  }
}

// The explanation line, the first target and the target radios for each kind of data.
TEST(CompactLines, TargetsFollowTheFrequencyAndCalendar) {
  struct Case {
    int pd;
    const char *start; // NULL: undated
    const char *line;
    int target;
    std::vector<int> radios;
  } cases[] = {
      {4, "2000:1", "Compact quarterly data to annual", 1, {}},
      {12, "2000:01", "Compact monthly data to:", 4, {4, 1}},
      {5, "2020-01-06", "Compact daily data to:", 52, {52, 12}},
      {7, "2020-01-06", "Compact daily data to:", 52, {52, 12}},
      {6, "2020-01-06", "Compact daily data to:", 52, {}},
      {5, nullptr, "Compact daily data to weekly", 52, {}},
      {52, "2020-01-06", "Compact weekly data to monthly", 12, {}},
      {24, "1:01", "Compact hourly data to:", 7, {7, 5, 6}},
      {10, "1990", "Compact data frequency %d to 1", 1, {}},
  };
  for (const Case &c : cases) {
    Dataset *d = create_new_dataset(2, 30, 0);
    if (c.start != nullptr) {
      ASSERT_EQ(simple_set_obs(d, c.pd, c.start, vemzo_opt('T')), 0) << c.line;
    } else {
      d->frequency = c.pd;
    }
    CompactTargets t = compact_targets(d, c.pd);
    ASSERT_NE(t.line, nullptr) << c.pd;
    EXPECT_STREQ(t.line, c.line) << c.pd;
    EXPECT_EQ(t.target, c.target) << c.pd;
    std::vector<int> radios;
    for (const auto &r : t.radios) {
      radios.push_back(r.first);
    }
    EXPECT_EQ(radios, c.radios) << c.pd;
    destroy_dataset(d);
  }
  EXPECT_EQ(compact_targets(nullptr, 1).line, nullptr); // annual data go no lower
}

// ---- under Xvfb: the dialogs driven, the data against vemzocli's -----------------------

// Each kind of data compacted through the dialog's own radios: the line logged is the one
// expected, vemzocli running it on the same data gets the same data, and x = 1, 2, ...
// comes out as worked by hand.
TEST_F(CompactData, DialogChoicesGiveTheLoggedLinesData) {
  struct Case {
    const char *what;
    const std::vector<std::string> *data;
    std::vector<std::string> clicks;
    const char *line;
    int nobs, pd;
    std::vector<double> x; // by hand; empty: not checked
  } cases[] = {
      {"monthly to quarterly, averaging",
       &monthly,
       {},
       "dataset compact 4",
       8,
       4,
       {2, 5, 8, 11, 14, 17, 20, 23}},
      {"monthly to annual, summing",
       &monthly,
       {"compact-target-1", "compact-method-1"},
       "dataset compact 1 sum",
       2,
       1,
       {78, 222}},
      {"monthly to quarterly, start of period",
       &monthly,
       {"compact-method-3"},
       "dataset compact 4 first",
       8,
       4,
       {1, 4, 7, 10, 13, 16, 19, 22}},
      {"quarterly to annual, end of period",
       &quarterly,
       {"compact-method-4"},
       "dataset compact 1 last",
       3,
       1,
       {4, 8, 12}},
      {"quarterly to annual, spread",
       &quarterly,
       {"compact-method-6"},
       "dataset compact 1 spread",
       3,
       1,
       {}},
      // weeks Sunday 12 January to Saturday 1 February: days 7..13, 14..20, 21..27
      {"7-day to weekly from Sunday",
       &daily7,
       {"compact-week-7"},
       "dataset compact 52 --weekstart=0",
       3,
       52,
       {10, 17, 24}},
      // weeks from Monday 6 January: days 1..7, 8..14, 15..21, 22..28; Wednesdays 3, 10, ...
      {"7-day to weekly, Wednesday",
       &daily7,
       {"compact-method-5", "compact-repday=2"},
       "dataset compact 52 --weekstart=1 --repday=3",
       4,
       52,
       {3, 10, 17, 24}},
      // February 2020 has 20 weekdays, days 21..40 of the data; January and March are
      // incomplete
      {"5-day to monthly, summing",
       &daily5,
       {"compact-target-12", "compact-method-1"},
       "dataset compact 12 sum",
       1,
       12,
       {610}},
      // weeks dated by their Mondays from 6 January 2020: four in January, four in February,
      // five in March, four in April; May is incomplete
      {"weekly to monthly", &weekly, {}, "dataset compact 12", 4, 12, {2.5, 6.5, 11, 15.5}},
      // three days of 24 hours become three 5-day-calendar days: means of 1..24, 25..48, 49..72
      {"hourly to daily",
       &hourly,
       {"compact-target-5"},
       "dataset compact 5",
       3,
       5,
       {12.5, 36.5, 60.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(make_data(*c.data));
    const std::string vmd = save("before");
    DialogQueue *d = nullptr;
    std::string line = with_dialogs({click_and_ok(c.clicks)}, do_compact_dataset, &d);
    ASSERT_FALSE(d->seen.empty());
    EXPECT_EQ(d->seen[0].title, "vemzo: compact data");
    delete d;
    EXPECT_EQ(line, c.line) << log_text();
    EXPECT_EQ(dataset->obs_count, c.nobs);
    EXPECT_EQ(dataset->frequency, c.pd);
    if (!c.x.empty()) {
      EXPECT_EQ(values("x"), c.x);
    }
    EXPECT_NE(data_status & DATA_MODIFIED, 0);
    expect_replays(vmd, line);
  }
}

// The spread makes one series per quarter, and they reach the series list.
TEST_F(CompactData, SpreadSeriesReachTheSeriesList) {
  ASSERT_NO_FATAL_FAILURE(make_data(quarterly));
  with_dialogs({click_and_ok({"compact-method-6"})}, do_compact_dataset);
  ASSERT_GT(current_series_index(dataset, "x_q4"), 0) << log_text();
  EXPECT_EQ(values("x_q2"), (std::vector<double>{2, 6, 10}));
  EXPECT_TRUE(main_window_lists("x_q1"));
  EXPECT_TRUE(main_window_lists("y_q4"));
  EXPECT_FALSE(main_window_lists("x"));
}

// Cancel and closing the window from its frame both leave the data and the log alone (the
// frame used to count as OK).
TEST_F(CompactData, CancelOrFrameCloseCompactsNothing) {
  const std::vector<std::pair<const char *, DialogQueue::Step>> ways = {
      {"cancel", press_cancel()}, {"frame", [](GtkWidget *dlg) {
                                     if (GtkWidget *sum = widget_named(dlg, "compact-method-1")) {
                                       gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sum), TRUE);
                                     }
                                     close_by_frame(dlg);
                                   }}};
  for (const auto &[what, step] : ways) {
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(make_data(monthly));
    EXPECT_EQ(with_dialogs({step}, do_compact_dataset), "");
    EXPECT_EQ(dataset->frequency, 12);
    EXPECT_EQ(dataset->obs_count, 24);
    EXPECT_EQ(data_status & DATA_MODIFIED, 0);
  }
  for (const auto &[what, step] : ways) {
    SCOPED_TRACE(std::string("expand ") + what);
    ASSERT_NO_FATAL_FAILURE(make_data({"nulldata 3", "setobs 1 2000 --time-series"}));
    EXPECT_EQ(with_dialogs({step}, do_expand_dataset), "");
    EXPECT_EQ(dataset->frequency, 1);
    EXPECT_EQ(dataset->obs_count, 3);
  }
}

// Stored methods: one shared by every series is preselected; averaging chosen over it is
// written out; methods that differ offer no radios and each series keeps its own.
TEST_F(CompactData, StoredMethodsPresetOrStandAside) {
  const std::vector<std::string> sums = {"nulldata 8", "setobs 4 2000:1 --time-series",
                                         "series x = index", "series y = 2 * index"};
  {
    ASSERT_NO_FATAL_FAILURE(make_data(sums));
    for (const char *v : {"index", "x", "y"}) {
      series_set_compact_method(dataset, current_series_index(dataset, v), COMPACT_SUM);
    }
    const std::string vmd = save("sums");
    bool preset_seen = false;
    std::string line = with_dialogs(
        {click_and_ok({"compact-method-2"},
                      [&](GtkWidget *dlg) { preset_seen = active(dlg, "compact-method-1"); })},
        do_compact_dataset);
    EXPECT_TRUE(preset_seen);
    EXPECT_EQ(line, "dataset compact 1 avg");
    EXPECT_EQ(values("x"), (std::vector<double>{2.5, 6.5}));
    expect_replays(vmd, line);
  }
  {
    ASSERT_NO_FATAL_FAILURE(make_data(sums));
    series_set_compact_method(dataset, current_series_index(dataset, "index"), COMPACT_SUM);
    series_set_compact_method(dataset, current_series_index(dataset, "x"), COMPACT_SUM);
    series_set_compact_method(dataset, current_series_index(dataset, "y"), COMPACT_EOP);
    const std::string vmd = save("mixed");
    bool radios = true;
    std::string line =
        with_dialogs({click_and_ok({},
                                   [&](GtkWidget *dlg) {
                                     radios = widget_named(dlg, "compact-method-2") != nullptr;
                                   })},
                     do_compact_dataset);
    EXPECT_FALSE(radios);
    EXPECT_EQ(line, "dataset compact 1");
    EXPECT_EQ(values("x"), (std::vector<double>{10, 26})); // 1+2+3+4, 5+6+7+8
    EXPECT_EQ(values("y"), (std::vector<double>{8, 16}));  // 2 * 4, 2 * 8
    expect_replays(vmd, line);
  }
}

// Which methods and options are offered: weekly data only average; quarterly and monthly
// data may be spread, daily data not; the week start and representative day follow the
// weekly target.
TEST_F(CompactData, OfferedChoicesFollowTheData) {
  struct Case {
    const char *what;
    std::vector<std::string> data;
    std::vector<std::string> clicks; // before looking
    std::vector<const char *> on, off;
  } cases[] = {
      {"weekly",
       weekly,
       {},
       {"compact-method-2"},
       {"compact-method-1", "compact-method-3", "compact-method-4", "compact-method-6"}},
      {"quarterly", quarterly, {}, {"compact-method-1", "compact-method-6"}, {}},
      {"monthly to annual", monthly, {"compact-target-1"}, {"compact-method-6"}, {}},
      {"7-day to weekly",
       daily7,
       {},
       {"compact-week-1", "compact-week-7", "compact-method-5"},
       {"compact-method-6", "compact-repday"}},
      {"7-day to monthly",
       daily7,
       {"compact-target-12"},
       {"compact-method-1"},
       {"compact-week-1", "compact-week-7", "compact-method-5", "compact-method-6"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(make_data(c.data));
    std::vector<std::string> bad;
    with_dialogs({[&](GtkWidget *dlg) {
                   for (const std::string &n : c.clicks) {
                     gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_named(dlg, n.c_str())),
                                                  TRUE);
                   }
                   for (const char *n : c.on) {
                     if (!sensitive(dlg, n)) {
                       bad.push_back(std::string(n) + " insensitive");
                     }
                   }
                   for (const char *n : c.off) {
                     if (sensitive(dlg, n)) {
                       bad.push_back(std::string(n) + " sensitive");
                     }
                   }
                   gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
                 }},
                 do_compact_dataset);
    EXPECT_TRUE(bad.empty()) << testing::PrintToString(bad);
  }
}

// The representative day is chosen in its combo (sensitive while its radio is active) and a
// switch to the monthly target hands the choice back to averaging.
TEST_F(CompactData, RepresentativeDayComboAndTargetSwitch) {
  ASSERT_NO_FATAL_FAILURE(make_data(daily7));
  const std::string vmd = save("days");
  std::string line = with_dialogs(
      {[](GtkWidget *dlg) {
        GtkWidget *combo = widget_named(dlg, "compact-repday");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_named(dlg, "compact-method-5")),
                                     TRUE);
        EXPECT_TRUE(gtk_widget_get_sensitive(combo));
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 6); // Sunday
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_named(dlg, "compact-week-7")), TRUE);
        pump_until([] { return false; }, 300); // let the choices be drawn
        EXPECT_FALSE(take_screenshot("compact_daily_dialog").empty());
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      }},
      do_compact_dataset);
  // weeks from Sunday 12 January: the Sundays are days 7, 14, 21
  EXPECT_EQ(line, "dataset compact 52 --weekstart=0 --repday=0");
  EXPECT_EQ(values("x"), (std::vector<double>{7, 14, 21}));
  expect_replays(vmd, line);

  // 60 days from 6 January hold February whole: days 27..55
  ASSERT_NO_FATAL_FAILURE(
      make_data({"nulldata 60", "setobs 7 2020-01-06 --time-series", "series x = index"}));
  line = with_dialogs({[](GtkWidget *dlg) {
                        gtk_toggle_button_set_active(
                            GTK_TOGGLE_BUTTON(widget_named(dlg, "compact-method-5")), TRUE);
                        gtk_toggle_button_set_active(
                            GTK_TOGGLE_BUTTON(widget_named(dlg, "compact-target-12")), TRUE);
                        EXPECT_TRUE(active(dlg, "compact-method-2"));
                        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
                      }},
                      do_compact_dataset);
  EXPECT_EQ(line, "dataset compact 12") << log_text();
  EXPECT_EQ(values("x"), (std::vector<double>{41}));
}

// A sub-sample must be given up first: No leaves everything, Yes restores the full range and
// compacts it.
TEST_F(CompactData, SubSampleIsRestoredOnlyWhenTheUserAgrees) {
  ASSERT_NO_FATAL_FAILURE(make_data(monthly));
  ASSERT_EQ(run("smpl 2000:07 2001:06"), 0) << out();
  free_command_stack();
  DialogQueue *d = nullptr;
  EXPECT_EQ(with_dialogs({}, do_compact_dataset, &d), "");
  ASSERT_EQ(d->seen.size(), 1u) << d->all();
  EXPECT_EQ(d->seen[0].title, "vemzo: Compact data");
  EXPECT_TRUE(contains(d->seen[0].text, "You must restore the full range before compacting"));
  delete d;
  EXPECT_EQ(dataset->frequency, 12);
  EXPECT_EQ(dataset->sample_first, 6);

  std::string line =
      with_dialogs({answer_yes(), click_and_ok({"compact-target-1"})}, do_compact_dataset);
  EXPECT_EQ(line, "dataset compact 1");
  EXPECT_EQ(dataset->obs_count, 2);
  EXPECT_EQ(values("x"), (std::vector<double>{6.5, 18.5}));
}

// Annual data expanded to quarterly or monthly, quarterly to monthly: the logged line
// replays to the same data, each value repeated over its year or quarter.
TEST_F(CompactData, ExpansionIsLoggedAndReplays) {
  struct Case {
    std::vector<std::string> data;
    int combo; // -1: no combo
    const char *line;
    std::vector<double> x;
  } cases[] = {
      {{"nulldata 2", "setobs 1 2000 --time-series", "series x = index"},
       -1,
       "dataset expand 4",
       {1, 1, 1, 1, 2, 2, 2, 2}},
      {{"nulldata 1", "setobs 1 2000 --time-series", "series x = 7"},
       1,
       "dataset expand 12",
       std::vector<double>(12, 7)},
      {{"nulldata 2", "setobs 4 2000:3 --time-series", "series x = index"},
       -1,
       "dataset expand 12",
       {1, 1, 1, 2, 2, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_NO_FATAL_FAILURE(make_data(c.data));
    const std::string vmd = save("short");
    DialogQueue *d = nullptr;
    const int combo = c.combo;
    std::string line = with_dialogs({[combo](GtkWidget *dlg) {
                                      GtkWidget *w = widget_named(dlg, "expand-target");
                                      EXPECT_EQ(w != nullptr, dataset->frequency == 1);
                                      if (combo >= 0 && w != nullptr) {
                                        gtk_combo_box_set_active(GTK_COMBO_BOX(w), combo);
                                      }
                                      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
                                    }},
                                    do_expand_dataset, &d);
    ASSERT_FALSE(d->seen.empty());
    EXPECT_EQ(d->seen[0].title, "vemzo: expand data");
    delete d;
    EXPECT_EQ(line, c.line) << log_text();
    EXPECT_EQ(values("x"), c.x);
    expect_replays(vmd, line);
  }
}

// Adding a series of higher frequency asks only for the method; its frame also cancels.
TEST_F(CompactData, AddingASeriesAsksTheMethodOnly) {
  ASSERT_NO_FATAL_FAILURE(make_data(quarterly));
  int target = 1, method = COMPACT_AVG;
  {
    DialogQueue d({click_and_ok({"compact-method-4"}, [](GtkWidget *dlg) {
      EXPECT_EQ(widget_named(dlg, "compact-target-4"), nullptr);
    })});
    data_compact_dialog(4, &target, nullptr, &method, nullptr, nullptr);
    pump_events();
    ASSERT_FALSE(d.seen.empty());
    EXPECT_TRUE(contains(d.seen[0].text, "You are adding a quarterly series to an annual dataset"))
        << d.all();
  }
  EXPECT_EQ(method, COMPACT_EOP);
  EXPECT_EQ(target, 1);

  {
    DialogQueue d({[](GtkWidget *dlg) { close_by_frame(dlg); }});
    method = COMPACT_SUM;
    data_compact_dialog(12, &target, nullptr, &method, nullptr, nullptr);
    pump_events();
  }
  EXPECT_EQ(method, 0);
}

} // namespace
