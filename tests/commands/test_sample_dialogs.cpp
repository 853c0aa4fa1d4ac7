// The sample and range dialogs: the smpl and range-dummy lines they build (as tables, each
// line also replayed by the built vemzocli against hand-computed values), and the dialogs
// driven through their own widgets under Xvfb on time-series, panel and cross-section data,
// the sample or series after OK equal to what vemzocli gives for the logged line.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/sample.h>

#include "commands/subsample.h"
#include "dialogs/paneldlg.h"
#include "dialogs/rangedlg.h"
#include "tests/commands/data_menu_test.h"

namespace {

OptionFlags bit(char c) {
  return vemzo_opt(c);
}

// What vemzocli prints after script: the observation count, the 1-based first and last
// observation of the sample, and x at each observation of it.
std::vector<double> cli_sample_of_x(const std::string &script) {
  ProgramRun run;
  std::vector<double> out =
      run_script_numbers(VEMZO_CLI_PROGRAM,
                         script + "\nprintf \"VAL %d\\n\", $nobs\nprintf \"VAL %d\\n\", $t1\n"
                                  "printf \"VAL %d\\n\", $t2\nloop i=$t1..$t2\n"
                                  "printf \"VAL %.17g\\n\", x[i]\nendloop\n",
                         "VAL", &run);
  EXPECT_GE(out.size(), 3u) << script << "\n" << run.out << run.err;
  return out;
}

// The same read from the dataset in use.
std::vector<double> gui_sample_of_x() {
  const int x = current_series_index(dataset, "x");
  std::vector<double> out{double(dataset->sample_last - dataset->sample_first + 1),
                          double(dataset->sample_first + 1), double(dataset->sample_last + 1)};
  for (int t = dataset->sample_first; x > 0 && t <= dataset->sample_last; t++) {
    out.push_back(dataset->values[x][t]);
  }
  return out;
}

// The values of series name in vemzocli after script, over the full range.
std::vector<double> cli_series(const std::string &script, const std::string &name) {
  ProgramRun run;
  std::vector<double> out =
      run_script_numbers(VEMZO_CLI_PROGRAM,
                         script + "\nsmpl --full\nloop i=1..$nobs\nprintf \"VAL %.17g\\n\", " +
                             name + "[i]\nendloop\n",
                         "VAL", &run);
  EXPECT_FALSE(out.empty()) << script << "\n" << run.out << run.err;
  return out;
}

std::vector<double> gui_series(const std::string &name) {
  std::vector<double> out;
  const int v = current_series_index(dataset, name.c_str());
  for (int t = 0; v > 0 && t < dataset->obs_count; t++) {
    out.push_back(dataset->values[v][t]);
  }
  return out;
}

GtkWidget *named(GtkWidget *dlg, const char *name) {
  GtkWidget *w = widget_named(dlg, name);
  EXPECT_NE(w, nullptr) << "no widget " << name << " in " << dialog_labels(dlg);
  return w;
}

void set_spin(GtkWidget *dlg, const char *name, double v) {
  if (GtkWidget *w = named(dlg, name)) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), v);
  }
}

void toggle(GtkWidget *dlg, const char *name, bool on) {
  if (GtkWidget *w = named(dlg, name)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
  }
}

void type_text(GtkWidget *dlg, const char *name, const char *text) {
  if (GtkWidget *w = named(dlg, name)) {
    gtk_entry_set_text(GTK_ENTRY(w), text);
  }
}

// Presses OK on dlg, closing each message box that comes up while OK runs (an error, the count
// of observations dropped): their texts, one per line.
std::string press_ok(GtkWidget *dlg) {
  struct Boxes {
    std::string texts;
    bool done = false;
  };
  auto boxes = std::make_shared<Boxes>();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer p) -> gboolean {
        auto &b = *static_cast<std::shared_ptr<Boxes> *>(p);
        if (b->done) {
          return G_SOURCE_REMOVE;
        }
        GList *tops = gtk_window_list_toplevels();
        for (GList *l = tops; l != nullptr; l = l->next) {
          GtkWidget *w = GTK_WIDGET(l->data);
          if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(w)) {
            b->texts += message_dialog_text(w) + "\n";
            if (!click_response(w, GTK_RESPONSE_CLOSE) && !click_response(w, GTK_RESPONSE_NO)) {
              close_by_frame(w);
            }
            break;
          }
        }
        g_list_free(tops);
        return G_SOURCE_CONTINUE;
      },
      new std::shared_ptr<Boxes>(boxes),
      [](gpointer p) { delete static_cast<std::shared_ptr<Boxes> *>(p); });
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  boxes->done = true;
  return boxes->texts;
}

std::string label_text(GtkWidget *dlg, const char *name) {
  GtkWidget *w = named(dlg, name);
  return w != nullptr ? gtk_label_get_text(GTK_LABEL(w)) : "";
}

// ---- Lines, headless -------------------------------------------------------------------------

TEST(SampleLines, SmplLinesCarryTheOptionTextsOfTheChoice) {
  struct Case {
    std::string line, want;
  };
  const Case cases[] = {
      {smpl_range_line("1990:3", "1995:2"), "smpl 1990:3 1995:2"},
      {smpl_random_line(50, bit('N')), "smpl 50 --random"},
      {smpl_random_line(50, bit('N') | bit('T')), "smpl 50 --permanent --random"},
      {smpl_restrict_line("x > 3", bit('R')), "smpl x > 3 --restrict"},
      {smpl_restrict_line("d", bit('O')), "smpl d --dummy"},
      {smpl_restrict_line("x > 3", bit('R') | bit('P')), "smpl x > 3 --restrict --replace"},
      {smpl_restrict_line("x > 3", bit('R') | bit('T')), "smpl x > 3 --restrict --permanent"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.line, c.want);
  }
}

// Periods go first (they leave the unit numbers as they are); each line only when its
// dimension changes.
TEST(SampleLines, PanelLinesSetThePeriodsBeforeTheUnits) {
  struct Case {
    const char *what;
    int p1, p2, u1, u2;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"nothing changed", 1, 4, 1, 5, {}},
      {"units only", 1, 4, 2, 4, {"smpl 2 4 --unit"}},
      {"periods only", 2, 3, 1, 5, {"smpl 2 3 --time"}},
      {"both", 2, 3, 2, 4, {"smpl 2 3 --time", "smpl 2 4 --unit"}},
      {"one period, one unit", 4, 4, 5, 5, {"smpl 4 4 --time", "smpl 5 5 --unit"}},
  };
  for (const Case &c : cases) {
    PanelSampleChoice ch;
    ch.n_periods = 4;
    ch.first_period = c.p1;
    ch.last_period = c.p2;
    ch.period_start = std::to_string(c.p1);
    ch.period_end = std::to_string(c.p2);
    ch.first_unit = c.u1;
    ch.last_unit = c.u2;
    ch.cur_first_unit = 1;
    ch.cur_last_unit = 5;
    EXPECT_EQ(panel_sample_lines(ch), c.want) << c.what;
  }
}

// Each range-dummy line, run by vemzocli on data of its kind, makes the 0/1 series the
// chosen observations call for.
TEST(SampleLines, RangeDummyLinesMakeTheDummyTheyName) {
  const std::string quarterly = "nulldata 8\nsetobs 4 1990:1\n";
  const std::string annual = "nulldata 5\nsetobs 1 1990\n";
  const std::string daily = "nulldata 5\nsetobs 5 2020-01-06\n";
  const std::string plain = "nulldata 6\n";
  const std::string markers = "open \"" + fixture_path("commands/sample_markers.csv") + "\"\n";
  struct Case {
    const char *what;
    std::string data;
    RangeDummyEnds ends;
    std::string want;
    std::vector<double> dummy;
  };
  const std::vector<Case> cases = {
      {"dated, one observation",
       daily,
       {"2020-01-08", "2020-01-08", true, false},
       "series D = obs==\"2020-01-08\"",
       {0, 0, 1, 0, 0}},
      {"dated range",
       daily,
       {"2020-01-07", "2020-01-09", false, false},
       "series D = obs>=\"2020-01-07\" && obs<=\"2020-01-09\"",
       {0, 1, 1, 1, 0}},
      {"annual, one observation",
       annual,
       {"1990", "1990", true, true},
       "series D = obs==obsnum(1990)",
       {1, 0, 0, 0, 0}},
      {"annual range",
       annual,
       {"1991", "1993", false, true},
       "series D = obs>=obsnum(1991) && obs<=obsnum(1993)",
       {0, 1, 1, 1, 0}},
      {"quarterly range",
       quarterly,
       {"1990:3", "1991:2", false, false},
       "series D = obs>=\"1990:3\" && obs<=\"1991:2\"",
       {0, 0, 1, 1, 1, 1, 0, 0}},
      {"plain, one observation",
       plain,
       {"5", "5", true, false},
       "series D = obs==5",
       {0, 0, 0, 0, 1, 0}},
      {"plain range",
       plain,
       {"2", "3", false, false},
       "series D = obs>=2 && obs<=3",
       {0, 1, 1, 0, 0, 0}},
      {"a marker with a quote",
       markers,
       {"O\"Hare", "O\"Hare", true, false},
       "series D = obs==\"O\\\"Hare\"",
       {1, 0, 0, 0}},
      {"markers past 15 characters, whole",
       markers,
       {"B", "A long marker name beyond fifteen", false, false},
       "series D = obs>=\"B\" && obs<=\"A long marker name beyond fifteen\"",
       {0, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string line;
    ASSERT_TRUE(range_dummy_line("D", c.ends, &line));
    EXPECT_EQ(line, c.want);
    EXPECT_EQ(cli_series(c.data + line, "D"), c.dummy);
  }
}

TEST(SampleLines, RangeDummyRefusesALabelNoLineCanHold) {
  std::string line = "left over";
  EXPECT_FALSE(range_dummy_line("D", {"a\nb", "a\nb", true, false}, &line));
  EXPECT_EQ(line, "");
}

// A label that is one token naming its own observation is written as it is; a marker with
// blanks or quotes by its number, unless that number is another observation's marker.
TEST(SampleLines, SmplNamesAnObservationByLabelOrByNumber) {
  Dataset *d = create_new_dataset(2, 4, 1);
  ASSERT_NE(d, nullptr);
  const char *marks[] = {"O\"Hare", "B", "A long marker name beyond fifteen", "1"};
  for (int t = 0; t < 4; t++) {
    g_strlcpy(d->obs_markers[t], marks[t], OBSLEN);
  }
  d->marker_kind = MARKERS_PRESENT;
  EXPECT_EQ(smpl_obs_text(d, 1), "B");
  EXPECT_EQ(smpl_obs_text(d, 2), "3");
  EXPECT_EQ(smpl_obs_text(d, 3), "1");
  // "1" is the marker of the last observation: the first has no name a line can give
  EXPECT_EQ(smpl_obs_text(d, 0), "");
  EXPECT_EQ(smpl_obs_text(d, 4), "");
  destroy_dataset(d);

  Dataset *q = create_new_dataset(2, 8, 0);
  ASSERT_EQ(simple_set_obs(q, 4, "1990:1", vemzo_opt('T')), 0);
  EXPECT_EQ(smpl_obs_text(q, 5), "1991:2");
  destroy_dataset(q);
}

TEST(SampleLines, RandomDefaultIsAHalfUpToAThousandThenATenth) {
  const std::pair<int, int> cases[] = {{2, 1}, {9, 4}, {1000, 500}, {1001, 100}, {25000, 2500}};
  for (auto [n, want] : cases) {
    EXPECT_EQ(random_subsample_default(n), want) << n;
  }
}

// ---- The dialogs, under Xvfb ---------------------------------------------------------------

class SampleDialogs : public DataMenuTest {
protected:
  // Runs the lines in the GUI as data set-up (not logged), keeping them for vemzocli.
  void make_data(const std::string &lines) {
    if (dataset_is_subsampled(dataset)) {
      ASSERT_EQ(run("smpl --full"), 0) << out();
    }
    data_status &= ~DATA_MODIFIED;
    prelude_ = lines;
    size_t p = 0;
    while (p < lines.size()) {
      size_t e = lines.find('\n', p);
      std::string l = lines.substr(p, e == std::string::npos ? std::string::npos : e - p);
      if (!l.empty()) {
        ASSERT_EQ(run(l), 0) << l << "\n" << out();
      }
      p = e == std::string::npos ? lines.size() : e + 1;
    }
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
  }
  // The logged lines that begin with head, in order.
  static std::vector<std::string> logged(const std::string &head) {
    std::vector<std::string> out;
    const std::string text = "\n" + log_text();
    for (size_t p = text.find("\n" + head); p != std::string::npos;
         p = text.find("\n" + head, p + 1)) {
      size_t e = text.find('\n', p + 1);
      out.push_back(text.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1));
    }
    return out;
  }
  static std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) {
      s += l + "\n";
    }
    return s;
  }
  // Opens a dialog with open and answers it (and any dialog after it) with steps, in a queue
  // of its own that is gone before the next one opens: what was seen.
  static std::vector<DialogQueue::Seen> drive(void (*open)(), std::deque<DialogQueue::Step> steps) {
    DialogQueue d(std::move(steps));
    run_with(d, open);
    return d.seen;
  }
  static void open_range() { sample_range_dialog(nullptr, nullptr); }
  static void open_restrict() { sample_restrict_dialog(nullptr, nullptr); }
  static void open_dummy() { range_dummy_dialog(nullptr, nullptr); }
  static void open_random() {
    GtkAction *a = gtk_action_new("SMPLRAND", "random", nullptr, nullptr);
    sample_range_dialog(a, nullptr);
    g_object_unref(a);
  }

  std::string prelude_;
};

const char *const kQuarterly = "nulldata 24\nsetobs 4 1990:1\nseries x = obs * 1.5\n"
                               "series d = obs > 12\n";
const char *const kPanel = "nulldata 20\nsetobs 4 1:1 --stacked-time-series\nseries x = obs\n";

TEST_F(SampleDialogs, SetRangeRunsAndLogsTheRangeVemzocliReadsBack) {
  ASSERT_NO_FATAL_FAILURE(make_data(kQuarterly));
  std::string count;
  auto seen = drive(open_range, {[&](GtkWidget *dlg) {
                      set_spin(dlg, "obs-start", 2);
                      set_spin(dlg, "obs-end", 9);
                      count = label_text(dlg, "obs-count");
                      press_ok(dlg);
                    }});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].title, "vemzo: set sample");
  EXPECT_EQ(count, "Observations: 8");
  EXPECT_EQ(logged("smpl"), std::vector<std::string>{"smpl 1990:3 1992:2"});
  EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));
  EXPECT_TRUE(contains(main_window_sample_label(), "1990:3 - 1992:2"))
      << main_window_sample_label();

  // the range in force, unchanged: nothing runs, nothing is logged
  free_command_stack();
  EXPECT_EQ(drive(open_range, {[](GtkWidget *dlg) { press_ok(dlg); }}).size(), 1u);
  EXPECT_TRUE(logged("smpl").empty()) << log_text();
  EXPECT_EQ(dataset->sample_first, 2);
  EXPECT_EQ(dataset->sample_last, 9);
}

// Inside a restriction the range counts the observations left; the line names them as the
// restricted data label them, and vemzocli, after the same restriction, lands on the same rows.
TEST_F(SampleDialogs, SetRangeInsideARestriction) {
  ASSERT_NO_FATAL_FAILURE(make_data(std::string(kQuarterly) + "smpl d --dummy\n"));
  ASSERT_EQ(dataset->obs_count, 12);
  drive(open_range, {[](GtkWidget *dlg) {
          set_spin(dlg, "obs-end", 6);
          set_spin(dlg, "obs-start", 3);
          press_ok(dlg);
        }});
  ASSERT_EQ(logged("smpl").size(), 1u) << log_text();
  // observations 16 to 19 of the full data: x = 1.5 t
  const std::vector<double> x{24, 25.5, 27, 28.5};
  const std::vector<double> got = gui_sample_of_x();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(std::vector<double>(got.begin() + 3, got.end()), x);
  EXPECT_EQ(got, cli_sample_of_x(prelude_ + joined(logged("smpl"))));
}

// Markers with blanks or quotes cannot stand on a smpl line: the line names those ends by
// number, and vemzocli reaches the same sample.
TEST_F(SampleDialogs, SetRangeOnMarkersNamesEndsVemzocliFinds) {
  ASSERT_NO_FATAL_FAILURE(
      make_data("open \"" + fixture_path("commands/sample_markers.csv") + "\"\n"));
  DialogQueue d({[](GtkWidget *dlg) {
    set_spin(dlg, "obs-start", 1);
    set_spin(dlg, "obs-end", 2);
    press_ok(dlg);
  }});
  run_with(d, open_range);
  EXPECT_EQ(logged("smpl"), std::vector<std::string>{"smpl B 3"});
  const std::vector<double> want{2, 2, 3, 2, 3};
  EXPECT_EQ(gui_sample_of_x(), want);
  EXPECT_EQ(cli_sample_of_x(prelude_ + joined(logged("smpl"))), want);
}

TEST_F(SampleDialogs, RandomSubSampleOffersHalfOrATenthAndDrawsAsVemzocli) {
  struct Case {
    int n;
    int proposed;
  };
  for (Case c : {Case{1000, 500}, Case{1001, 100}}) {
    SCOPED_TRACE(c.n);
    ASSERT_NO_FATAL_FAILURE(make_data("nulldata " + std::to_string(c.n) + "\nseries x = obs\n"));
    int shown = -1;
    double upper = -1;
    DialogQueue d({[&](GtkWidget *dlg) {
      GtkWidget *spin = named(dlg, "smpl-random-count");
      shown = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
      upper = gtk_adjustment_get_upper(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spin)));
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
    }});
    run_with(d, open_random);
    EXPECT_EQ(shown, c.proposed);
    EXPECT_EQ(upper, c.n - 1);
    EXPECT_TRUE(contains(d.all(), "max " + std::to_string(c.n - 1))) << d.all();
    EXPECT_TRUE(logged("smpl").empty());
    EXPECT_FALSE(dataset_is_subsampled(dataset));
  }

  // OK with the seed set alike in both: the same observations
  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 40\nseries x = obs\nset seed 4321\n"));
  DialogQueue d({[](GtkWidget *dlg) { set_spin(dlg, "smpl-random-count", 7); },
                 [](GtkWidget *dlg) {
                   take_screenshot("sample-random");
                   press_ok(dlg);
                 }});
  run_with(d, open_random);
  EXPECT_EQ(logged("smpl"), std::vector<std::string>{"smpl 7 --random"});
  std::vector<double> gui = gui_sample_of_x();
  EXPECT_EQ(gui[0], 7);
  EXPECT_EQ(gui, cli_sample_of_x(prelude_ + joined(logged("smpl"))));
}

// Made permanent, the draw becomes the dataset, as vemzocli makes it; a draw inside a
// restriction offers no permanence.
TEST_F(SampleDialogs, PermanentRandomSubSampleKeepsOnlyTheDraw) {
  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 30\nseries x = obs\nset seed 99\n"));
  drive(open_random, {[](GtkWidget *dlg) {
          set_spin(dlg, "smpl-random-count", 5);
          toggle(dlg, "smpl-permanent", true);
          press_ok(dlg);
        }});
  EXPECT_EQ(logged("smpl"), std::vector<std::string>{"smpl 5 --permanent --random"});
  EXPECT_FALSE(dataset_is_subsampled(dataset));
  EXPECT_EQ(dataset->obs_count, 5);
  EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));

  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 30\nseries x = obs\nsmpl x > 10 --restrict\n"));
  bool offered = true;
  drive(open_random, {[&](GtkWidget *dlg) {
          offered = widget_named(dlg, "smpl-permanent") != nullptr;
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
        }});
  EXPECT_FALSE(offered);
}

TEST_F(SampleDialogs, RandomSubSampleOfOneObservationIsRefused) {
  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 10\nseries x = obs\nsmpl 4 4\n"));
  DialogQueue d;
  run_with(d, open_random);
  ASSERT_EQ(d.seen.size(), 1u) << d.all();
  EXPECT_TRUE(contains(d.seen[0].text, "The current data range is too small for this option"));
  EXPECT_TRUE(logged("smpl").empty());
}

// Switching to the dummy and back leaves a condition restriction; the dummy chosen gives
// --dummy; a second restriction may replace the first; each logged line replays in vemzocli
// to the same sample.
TEST_F(SampleDialogs, RestrictionByConditionOrDummyAddsOrReplaces) {
  ASSERT_NO_FATAL_FAILURE(make_data(kQuarterly));
  auto seen = drive(open_restrict, {[](GtkWidget *dlg) {
                      // nothing in force: nothing to add to or replace
                      EXPECT_EQ(widget_named(dlg, "smpl-replace"), nullptr);
                      EXPECT_NE(widget_named(dlg, "smpl-permanent"), nullptr);
                      toggle(dlg, "smpl-use-dummy", true);
                      EXPECT_FALSE(gtk_widget_get_sensitive(named(dlg, "smpl-condition")));
                      toggle(dlg, "smpl-use-condition", true);
                      EXPECT_TRUE(gtk_widget_get_sensitive(named(dlg, "smpl-condition")));
                      EXPECT_FALSE(gtk_widget_get_sensitive(named(dlg, "smpl-dummy")));
                      type_text(dlg, "smpl-condition", "x > 6");
                      press_ok(dlg);
                    }});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].title, "vemzo: restrict sample");
  EXPECT_EQ(logged("smpl"), std::vector<std::string>{"smpl x > 6 --restrict"});
  EXPECT_EQ(dataset->obs_count, 20); // x = 1.5 t > 6 from t = 5
  EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));

  // the dummy, replacing the condition: d is 1 from observation 13
  drive(open_restrict, {[](GtkWidget *dlg) {
          // a criterion in force: no permanence offered
          EXPECT_EQ(widget_named(dlg, "smpl-permanent"), nullptr);
          toggle(dlg, "smpl-use-dummy", true);
          toggle(dlg, "smpl-replace", true);
          press_ok(dlg);
        }});
  EXPECT_EQ(logged("smpl").back(), "smpl d --dummy --replace");
  EXPECT_EQ(dataset->obs_count, 12);
  EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));

  // added to it: both hold
  drive(open_restrict, {[](GtkWidget *dlg) {
          type_text(dlg, "smpl-condition", "x < 30");
          press_ok(dlg);
        }});
  EXPECT_EQ(logged("smpl").back(), "smpl x < 30 --restrict");
  EXPECT_EQ(dataset->obs_count, 7); // t = 13..19
  EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));
}

TEST_F(SampleDialogs, PermanentRestrictionDropsTheRestAsVemzocli) {
  ASSERT_NO_FATAL_FAILURE(make_data(kQuarterly));
  DialogQueue d({[](GtkWidget *dlg) {
    type_text(dlg, "smpl-condition", "x >= 30");
    toggle(dlg, "smpl-permanent", true);
    press_ok(dlg);
  }});
  run_with(d, open_restrict);
  EXPECT_EQ(logged("smpl"), std::vector<std::string>{"smpl x >= 30 --restrict --permanent"});
  EXPECT_FALSE(dataset_is_subsampled(dataset));
  EXPECT_EQ(dataset->obs_count, 5);
  EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));
}

// A condition the core refuses leaves the dialog open and logs nothing; an empty one does
// nothing at all.
TEST_F(SampleDialogs, RefusedOrEmptyConditionKeepsTheDialog) {
  ASSERT_NO_FATAL_FAILURE(make_data(kQuarterly));
  bool open_after_empty = false, open_after_error = false;
  std::string box;
  DialogQueue d({[&](GtkWidget *dlg) {
    press_ok(dlg);
    open_after_empty = gtk_widget_get_mapped(dlg);
    type_text(dlg, "smpl-condition", "nosuch > 1");
    box = press_ok(dlg);
    open_after_error = gtk_widget_get_mapped(dlg);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  }});
  run_with(d, open_restrict);
  EXPECT_TRUE(open_after_empty);
  EXPECT_TRUE(open_after_error);
  EXPECT_TRUE(contains(box, "nosuch")) << box;
  EXPECT_TRUE(logged("smpl").empty()) << log_text();
  EXPECT_FALSE(dataset_is_subsampled(dataset));
}

TEST_F(SampleDialogs, PanelStructureCheckSaysItIsNotAvailable) {
  ASSERT_NO_FATAL_FAILURE(make_data(kPanel));
  std::string box;
  DialogQueue d({[&](GtkWidget *dlg) {
    type_text(dlg, "smpl-condition", "x > 3");
    toggle(dlg, "smpl-panel-structure", true);
    box = press_ok(dlg);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  }});
  run_with(d, open_restrict);
  EXPECT_TRUE(contains(box, "not available yet")) << box;
  EXPECT_TRUE(logged("smpl").empty());
  EXPECT_FALSE(dataset_is_subsampled(dataset));
}

TEST_F(SampleDialogs, PanelRangeLogsPeriodsBeforeUnits) {
  struct Case {
    const char *what;
    int u1, u2, p1, p2;
    std::vector<std::string> lines;
    std::string nt;
  };
  const Case cases[] = {
      {"units only", 2, 4, 1, 4, {"smpl 2 4 --unit"}, "N=3, T=4, NT=12"},
      {"periods and units", 2, 4, 2, 3, {"smpl 2 3 --time", "smpl 2 4 --unit"}, "N=3, T=2, NT=6"},
      {"periods only", 1, 5, 4, 4, {"smpl 4 4 --time"}, "N=5, T=1, NT=5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(make_data(kPanel));
    std::string nt;
    DialogQueue d({[&](GtkWidget *dlg) {
                     set_spin(dlg, "panel-last-unit", c.u2);
                     set_spin(dlg, "panel-first-unit", c.u1);
                     set_spin(dlg, "panel-last-period", c.p2);
                     set_spin(dlg, "panel-first-period", c.p1);
                     nt = label_text(dlg, "panel-nt");
                   },
                   [&](GtkWidget *dlg) {
                     // shown once the main loop has drawn the choice
                     take_screenshot(std::string("sample-panel-range-") +
                                     (c.p1 > 1 ? "periods" : "units"));
                     press_ok(dlg);
                   }});
    run_with(d, open_range);
    EXPECT_EQ(nt, c.nt);
    EXPECT_EQ(logged("smpl"), c.lines);
    EXPECT_EQ(gui_sample_of_x(), cli_sample_of_x(prelude_ + joined(logged("smpl"))));
  }
}

// With a calendar for its time dimension the period buttons show dates and the --time line
// names them; vemzocli reads the dates back to the same periods.
TEST_F(SampleDialogs, PanelRangeNamesDatedPeriods) {
  ASSERT_NO_FATAL_FAILURE(make_data(std::string(kPanel) + "setobs 4 1995:1 --panel-time\n"));
  std::string first_shown;
  DialogQueue d({[&](GtkWidget *dlg) {
    set_spin(dlg, "panel-last-period", 2); // 0-based: 1995:3
    set_spin(dlg, "panel-first-period", 1);
    first_shown = gtk_entry_get_text(GTK_ENTRY(named(dlg, "panel-first-period")));
    set_spin(dlg, "panel-last-unit", 3);
    press_ok(dlg);
  }});
  run_with(d, open_range);
  EXPECT_EQ(first_shown, "1995:2");
  EXPECT_EQ(logged("smpl"),
            (std::vector<std::string>{"smpl 1995:2 1995:3 --time", "smpl 1 3 --unit"}));
  const std::vector<double> want{6, 1, 6, 2, 3, 6, 7, 10, 11};
  EXPECT_EQ(gui_sample_of_x(), want);
  EXPECT_EQ(cli_sample_of_x(prelude_ + joined(logged("smpl"))), want);
}

// A first unit pushed past the last drags the last along; at the top it is set back.
TEST_F(SampleDialogs, PanelSpinsKeepFirstBeforeLast) {
  ASSERT_NO_FATAL_FAILURE(make_data(kPanel));
  int last_unit = 0, first_unit = 0, first_period = 0;
  DialogQueue d({[&](GtkWidget *dlg) {
    set_spin(dlg, "panel-last-unit", 3);
    set_spin(dlg, "panel-first-unit", 4);
    last_unit = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(named(dlg, "panel-last-unit")));
    set_spin(dlg, "panel-last-unit", 5);
    set_spin(dlg, "panel-first-unit", 5);
    set_spin(dlg, "panel-last-period", 1);
    first_period =
        gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(named(dlg, "panel-first-period")));
    first_unit = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(named(dlg, "panel-first-unit")));
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  }});
  run_with(d, open_range);
  EXPECT_EQ(last_unit, 4);
  EXPECT_EQ(first_unit, 5);
  EXPECT_EQ(first_period, 1);
  EXPECT_TRUE(logged("smpl").empty());
}

TEST_F(SampleDialogs, RangeDummyOverQuarterlyAnnualAndMarkedData) {
  struct Case {
    const char *what;
    std::string data;
    int t1, t2;
    std::string line;
    std::vector<double> dummy;
    std::string count;
  };
  const std::string marked = "open \"" + fixture_path("commands/sample_markers.csv") + "\"\n";
  const Case cases[] = {
      {"quarterly range",
       "nulldata 8\nsetobs 4 1990:1\n",
       2,
       5,
       "series D = obs>=\"1990:3\" && obs<=\"1991:2\"",
       {0, 0, 1, 1, 1, 1, 0, 0},
       "Observations: 4"},
      {"annual year",
       "nulldata 5\nsetobs 1 1990\n",
       1,
       1,
       "series D = obs==obsnum(1991)",
       {0, 1, 0, 0, 0},
       "Observations: 1"},
      {"a marker with a quote",
       marked,
       0,
       0,
       "series D = obs==\"O\\\"Hare\"",
       {1, 0, 0, 0},
       "Observations: 1\n(O\"Hare .. O\"Hare)"},
      {"a long marker, whole",
       marked,
       1,
       2,
       "series D = obs>=\"B\" && obs<=\"A long marker name beyond fifteen\"",
       {0, 1, 1, 0},
       "Observations: 2\n(B .. A long marker name beyond fifteen)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(make_data(c.data));
    std::string count;
    DialogQueue d({[&](GtkWidget *dlg) {
                     set_spin(dlg, "obs-end", c.t2);
                     set_spin(dlg, "obs-start", c.t1);
                     count = label_text(dlg, "obs-count");
                     type_text(dlg, "dummy-name", "D");
                   },
                   [&](GtkWidget *dlg) {
                     if (c.t1 == 1 && c.t2 == 2) {
                       take_screenshot("sample-range-dummy-markers");
                     }
                     press_ok(dlg);
                   }});
    run_with(d, open_dummy);
    ASSERT_FALSE(d.seen.empty());
    EXPECT_EQ(d.seen[0].title, "vemzo: define dummy");
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(last_log_line("series D"), c.line) << log_text();
    EXPECT_EQ(gui_series("D"), c.dummy);
    EXPECT_EQ(cli_series(prelude_ + last_log_line("series D"), "D"), c.dummy);
  }
}

// No name: the focus goes back to the entry and nothing is made; a bad name is refused with
// the dialog left open.
TEST_F(SampleDialogs, RangeDummyNeedsAValidName) {
  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 8\n"));
  const int nv = dataset->series_count;
  bool open_after_empty = false, open_after_bad = false;
  std::string box;
  DialogQueue d({[&](GtkWidget *dlg) {
    press_ok(dlg);
    open_after_empty = gtk_widget_get_mapped(dlg);
    type_text(dlg, "dummy-name", "2bad");
    box = press_ok(dlg);
    open_after_bad = gtk_widget_get_mapped(dlg);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  }});
  run_with(d, open_dummy);
  EXPECT_TRUE(open_after_empty);
  EXPECT_TRUE(open_after_bad);
  EXPECT_FALSE(box.empty());
  EXPECT_EQ(dataset->series_count, nv);
  EXPECT_TRUE(logged("series").empty()) << log_text();
}

// Seven units: the grid is offered, the vertical stack not, until the range is cut to six;
// the chosen units come back 0-based.
TEST_F(SampleDialogs, PanelPlotChooserFollowsTheUnitCount) {
  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 28\nsetobs 4 1:1 --stacked-time-series\n"));
  int u1 = 0, u2 = 6;
  bool grid = false, stack_before = true, stack_after = false, overlay_active = false;
  std::string groups;
  on_next_dialog([&](GtkWidget *dlg) {
    std::vector<GtkToggleButton *> radios = dialog_toggles(dlg);
    ASSERT_EQ(radios.size(), 7u);
    overlay_active = gtk_toggle_button_get_active(radios[PANEL_GRAPH_OVERLAY]);
    grid = gtk_widget_get_sensitive(GTK_WIDGET(radios[PANEL_GRAPH_GRID]));
    stack_before = gtk_widget_get_sensitive(GTK_WIDGET(radios[PANEL_GRAPH_STACK]));
    set_spin(dlg, "last-unit", 5);
    stack_after = gtk_widget_get_sensitive(GTK_WIDGET(radios[PANEL_GRAPH_STACK]));
    groups = label_text(dlg, "obs-count");
    gtk_toggle_button_set_active(radios[PANEL_GRAPH_STACK], TRUE);
    press_ok(dlg);
  });
  const int choice = panel_graph_dialog(&u1, &u2, dataset);
  EXPECT_TRUE(overlay_active);
  EXPECT_TRUE(grid);
  EXPECT_FALSE(stack_before);
  EXPECT_TRUE(stack_after);
  EXPECT_EQ(groups, "groups (N = 6)");
  EXPECT_EQ(choice, PANEL_GRAPH_STACK);
  EXPECT_EQ(u1, 0);
  EXPECT_EQ(u2, 5);
}

// With fewer than four periods per unit there are no boxplots by group; a choice that the
// narrowed range greys out falls back to the group means; Cancel gives -1 and leaves the units.
TEST_F(SampleDialogs, PanelPlotChooserFallsBackAndCancels) {
  ASSERT_NO_FATAL_FAILURE(make_data("nulldata 21\nsetobs 3 1:1 --stacked-time-series\n"));
  int u1 = 0, u2 = 6;
  bool boxplots = true;
  int choice_after = -2;
  on_next_dialog([&](GtkWidget *dlg) {
    std::vector<GtkToggleButton *> radios = dialog_toggles(dlg);
    boxplots = gtk_widget_get_sensitive(GTK_WIDGET(radios[PANEL_GRAPH_BOXPLOTS]));
    set_spin(dlg, "last-unit", 2);
    gtk_toggle_button_set_active(radios[PANEL_GRAPH_STACK], TRUE);
    set_spin(dlg, "last-unit", 6);
    for (int i = 0; i < 7; i++) {
      if (gtk_toggle_button_get_active(radios[i])) {
        choice_after = i;
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  });
  EXPECT_EQ(panel_graph_dialog(&u1, &u2, dataset), -1);
  EXPECT_FALSE(boxplots);
  EXPECT_EQ(choice_after, PANEL_GRAPH_MEANS);
  EXPECT_EQ(u1, 0);
  EXPECT_EQ(u2, 6);
}

} // namespace
