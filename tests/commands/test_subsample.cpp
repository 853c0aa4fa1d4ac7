// Sub-samples and missing values from the Sample and Data menus under Xvfb: the choice offered
// for dropping missing rows, what each choice drops, the line it records (replayed with the
// built vemzocli), permanent against temporary changes, making a sub-sample permanent and the
// missing-value count window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/hooks.h>
#include <vemzo/sample.h>

#include "commands/exec_callback.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/subsample.h"
#include "tests/commands/data_menu_test.h"

namespace {

// The series' values as a vector (NaN for missing).
std::vector<double> values_of(const char *name) {
  std::vector<double> out;
  int v = current_series_index(dataset, name);
  for (int t = 0; v > 0 && t < dataset->obs_count; t++) {
    out.push_back(dataset->values[v][t]);
  }
  return out;
}

// The observation count vemzocli reaches after running line on the fixture file.
double cli_nobs_after(const std::string &file, const std::string &line) {
  ProgramRun run;
  std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM,
                                               "open \"" + fixture_path(file) + "\" --quiet\n" +
                                                   line + "\nprintf \"VAL %d\\n\", $nobs\n",
                                               "VAL", &run);
  EXPECT_EQ(out.size(), 1u) << line << run.out << run.err;
  return out.empty() ? -1 : out[0];
}

using Subsample = DataMenuTest;

// Which drop-missing choice a dataset gets: only a row where every counted series is missing
// brings the two-way choice; "index" and "time" never count, nor hidden series, and one counted
// series alone never makes the choice.
TEST(SubsampleRows, AllMissingRowIsSoughtOverTheCountedSeries) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, std::vector<double>>> series;
    const char *hidden;
    int want;
  };
  const double M = NAN;
  const std::vector<Case> cases = {
      {"a row of NA", {{"a", {1, M, 3}}, {"b", {2, M, 4}}}, nullptr, 1},
      {"gaps in different rows", {{"a", {1, M, 3}}, {"b", {M, 2, 4}}}, nullptr, 0},
      {"index filled in", {{"a", {1, M, 3}}, {"b", {2, M, 4}}, {"index", {1, 2, 3}}}, nullptr, 1},
      {"time filled in", {{"time", {1, 2, 3}}, {"a", {M, 1, 3}}, {"b", {M, 2, 4}}}, nullptr, 1},
      {"a hidden series filled in", {{"a", {1, M, 3}}, {"b", {2, M, 4}}, {"h", {1, 2, 3}}}, "h", 1},
      {"one counted series", {{"a", {1, M, 3}}, {"index", {1, 2, 3}}}, nullptr, 0},
      {"a filled series", {{"a", {1, M, 3}}, {"b", {2, M, 4}}, {"c", {1, 1, 1}}}, nullptr, 0},
  };
  for (const Case &c : cases) {
    Dataset *d = create_new_dataset(1, 3, 0);
    for (const auto &s : c.series) {
      ASSERT_EQ(dataset_add_named_series(d, s.first, nullptr), 0) << c.what;
      int v = d->series_count - 1;
      for (int t = 0; t < 3; t++) {
        d->values[v][t] = s.second[t];
      }
    }
    if (c.hidden != nullptr) {
      series_set_flag(d, current_series_index(d, c.hidden), SERIES_HIDDEN);
    }
    EXPECT_EQ(dataset_has_all_missing_row(d), c.want) << c.what;
    destroy_dataset(d);
  }
}

// The fixture has 8 rows: rows 2, 3, 4 and 7 miss a value, rows 4 and 7 miss both y and x. Each
// choice drops what it says, records a line that vemzocli replays to the same number of
// observations, and only a permanent drop marks the data modified.
TEST_F(Subsample, DropMissingChoicesDropWhatTheySay) {
  struct Case {
    int choice;
    bool permanent;
    const char *line;
    int nobs;
    std::vector<double> y;
  };
  const double M = NAN;
  const Case cases[] = {
      {0, false, "smpl --no-missing", 4, {1.0, 4.0, 3.5, 6.0}},
      {0, true, "smpl --permanent --no-missing", 4, {1.0, 4.0, 3.5, 6.0}},
      {1, false, "smpl --no-all-missing", 6, {1.0, M, 2.5, 4.0, 3.5, 6.0}},
      {1, true, "smpl --permanent --no-all-missing", 6, {1.0, M, 2.5, 4.0, 3.5, 6.0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_NO_FATAL_FAILURE(open_fixture("missing_rows.csv"));
    ASSERT_EQ(dataset->obs_count, 8);
    std::vector<bool> radios{c.choice == 0, c.choice == 1, c.permanent};
    DialogQueue d({set_toggles_and_ok(radios)});
    run_with(d, drop_missing_data);
    ASSERT_FALSE(d.seen.empty());
    EXPECT_EQ(d.seen[0].title, "vemzo");
    EXPECT_TRUE(contains(d.seen[0].text, "Drop missing data")) << d.all();
    EXPECT_TRUE(contains(d.seen[0].text, "Drop rows that have no valid data")) << d.all();
    EXPECT_EQ(dataset->obs_count, c.nobs);
    std::vector<double> y = values_of("y");
    ASSERT_EQ(y.size(), c.y.size());
    for (size_t t = 0; t < y.size(); t++) {
      EXPECT_TRUE(std::isnan(c.y[t]) ? std::isnan(y[t]) : y[t] == c.y[t]) << t;
    }
    EXPECT_EQ(last_log_line("smpl"), c.line) << log_text();
    EXPECT_EQ(dataset_is_complex_subsampled(dataset) != 0, !c.permanent);
    EXPECT_EQ((data_status & DATA_MODIFIED) != 0, c.permanent);
    const std::string label = main_window_sample_label();
    const std::string n = std::to_string(c.nobs);
    EXPECT_TRUE(contains(label, c.permanent ? "Full range 1 - " + n
                                            : "Full range n = 8; current sample n = " + n))
        << label;
    EXPECT_EQ(cli_nobs_after("commands/missing_rows.csv", c.line), c.nobs);
  }
}

// Without an all-missing row only "Make this permanent" is asked (off at first); cancelling
// it changes and records nothing.
TEST_F(Subsample, DropMissingWithoutEmptyRowsAsksOnlyPermanence) {
  ASSERT_NO_FATAL_FAILURE(open_fixture("missing_scattered.csv"));
  {
    DialogQueue d({press_cancel()});
    run_with(d, drop_missing_data);
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_TRUE(contains(d.seen[0].text, "Drop observations with missing values")) << d.all();
    EXPECT_FALSE(contains(d.seen[0].text, "no valid data")) << d.all();
    EXPECT_EQ(dataset->obs_count, 5);
    EXPECT_EQ(last_log_line("smpl"), "");
  }
  std::vector<bool> before;
  DialogQueue d({set_toggles_and_ok({false}, &before)});
  run_with(d, drop_missing_data);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_FALSE(before[0]);
  EXPECT_EQ(dataset->obs_count, 3);
  EXPECT_EQ(last_log_line("smpl"), "smpl --no-missing");
  EXPECT_EQ(data_status & DATA_MODIFIED, 0);
}

// With nothing missing both handlers say so and do nothing else.
TEST_F(Subsample, NothingMissingIsSaid) {
  ASSERT_NO_FATAL_FAILURE(open_fixture("gui_exec_a.csv"));
  for (void (*act)() : {drop_missing_data, count_missing}) {
    DialogQueue d;
    run_with(d, act);
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_TRUE(contains(d.seen[0].text, "No missing data values")) << d.all();
  }
  EXPECT_EQ(last_log_line("smpl"), "");
  EXPECT_EQ(window_of_role(ROLE_SMPL), nullptr);
}

// A sample range made permanent: the data shrink to the sub-sample, the drop is reported and
// the data are marked modified.
TEST_F(Subsample, MakingTheSubsamplePermanent) {
  ASSERT_NO_FATAL_FAILURE(open_fixture("missing_rows.csv"));
  ASSERT_EQ(run("smpl 6 8"), 0) << out();
  data_status &= ~DATA_MODIFIED;
  DialogQueue d;
  run_with(d, perma_sample_callback);
  EXPECT_EQ(d.count_with("Dropped 5 observations"), 1) << d.all();
  EXPECT_EQ(dataset->obs_count, 3);
  const std::vector<double> y = values_of("y");
  ASSERT_EQ(y.size(), 3u);
  EXPECT_EQ(y[0], 3.5);
  EXPECT_TRUE(std::isnan(y[1]));
  EXPECT_EQ(y[2], 6.0);
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
  EXPECT_EQ(run("smpl --full"), 0) << out();
  EXPECT_EQ(dataset->obs_count, 3);
}

// The count window: the per-observation box starts ticked below 1000 observations and off
// from 1000 on; the window shows the count of rows with a missing value.
TEST_F(Subsample, CountMissingOffersThePerObservationReport) {
  ASSERT_NO_FATAL_FAILURE(open_fixture("missing_rows.csv"));
  std::vector<bool> before;
  {
    DialogQueue d({set_toggles_and_ok({true}, &before)});
    run_with(d, count_missing);
    ASSERT_FALSE(d.seen.empty());
    EXPECT_EQ(d.seen[0].title, "vemzo: missing values info");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(before[0]);
    ViewerWindow *w = window_of_role(ROLE_SMPL);
    ASSERT_NE(w, nullptr);
    // counted by hand: rows 2, 3, 4, 7 miss a value; y misses 3 values, x 3
    const std::string text = window_text(w);
    EXPECT_TRUE(contains(text, "with missing data values = 4 (50.00%)")) << text;
    EXPECT_TRUE(contains(text, "Total number of missing data values = 6")) << text;
    EXPECT_TRUE(contains(text, "4  2 missing values")) << text;
    EXPECT_TRUE(contains(text, "2  1 missing values")) << text;
    close_windows_of_role(ROLE_SMPL);
  }
  {
    DialogQueue d({set_toggles_and_ok({false})});
    run_with(d, count_missing);
    ViewerWindow *w = window_of_role(ROLE_SMPL);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(contains(window_text(w), "missing values\n")) << window_text(w);
    EXPECT_TRUE(contains(window_text(w), "Total number of missing data values = 6"));
    close_windows_of_role(ROLE_SMPL);
  }
  ASSERT_EQ(run("nulldata 1000"), 0) << out();
  ASSERT_EQ(run("series u = 1"), 0) << out();
  dataset->values[current_series_index(dataset, "u")][2] = NAN;
  DialogQueue d({press_cancel()});
  std::vector<bool> big;
  d.steps.front() = [&big](GtkWidget *dlg) {
    for (GtkToggleButton *b : dialog_toggles(dlg)) {
      big.push_back(gtk_toggle_button_get_active(b) != FALSE);
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  };
  run_with(d, count_missing);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_FALSE(big[0]);
  EXPECT_EQ(window_of_role(ROLE_SMPL), nullptr);
}

// A permanent change while a model window is open: the question names the model; No leaves
// data, sample, model and log as they were and reports nothing; Yes closes the model, drops
// the rows, reports them and marks the data modified. Both the Sample menu's "make permanent"
// and a permanent drop of missing rows ask so.
TEST_F(Subsample, PermanentChangeWithASavedModel) {
  set_gui_model_list_callback(get_or_send_gui_models);
  struct Case {
    const char *what;
    void (*act)();
    std::vector<bool> toggles; // the drop-missing dialog's answers (none for the other)
    int nobs_after;
    const char *dropped;
    const char *logged;
  };
  const Case cases[] = {
      {"make the sub-sample 5-8 permanent",
       perma_sample_callback,
       {},
       4,
       "Dropped 4 observations",
       ""},
      {"drop rows with a missing value for good",
       drop_missing_data,
       {true, false, true},
       4,
       "Dropped 4 observations",
       "smpl --permanent --no-missing"},
  };
  for (const Case &c : cases) {
    for (bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (yes ? ": Yes" : ": No"));
      ASSERT_NO_FATAL_FAILURE(open_fixture("missing_rows.csv"));
      const bool ranged = c.toggles.empty();
      if (ranged) {
        ASSERT_EQ(run("smpl 5 8"), 0) << out();
      }
      lib_command_strcpy("ols y 0 x");
      ASSERT_EQ(real_do_model(CMD_OLS), 0);
      pump_events();
      ASSERT_NE(window_of_role(ROLE_MODEL), nullptr);
      free_command_stack();
      data_status &= ~DATA_MODIFIED;

      std::deque<DialogQueue::Step> steps;
      if (!ranged) {
        steps.push_back(set_toggles_and_ok(c.toggles));
      }
      steps.push_back(yes ? answer_yes()
                          : [](GtkWidget *dlg) { click_response(dlg, GTK_RESPONSE_NO); });
      DialogQueue d(steps);
      run_with(d, c.act);
      EXPECT_EQ(d.count_with("deletion\nof 1 model(s) from this vemzo session"), 1) << d.all();
      GList *held = vemzo_get_gui_models();
      if (yes) {
        EXPECT_EQ(d.count_with(c.dropped), 1) << d.all();
        EXPECT_EQ(dataset->obs_count, c.nobs_after);
        EXPECT_FALSE(dataset_is_subsampled(dataset));
        EXPECT_EQ(window_of_role(ROLE_MODEL), nullptr);
        EXPECT_EQ(held, nullptr);
        EXPECT_NE(data_status & DATA_MODIFIED, 0);
        EXPECT_EQ(last_log_line("smpl"), c.logged) << log_text();
      } else {
        // the question was the last dialog: nothing reported after it
        EXPECT_TRUE(contains(d.seen.back().text, "model(s)")) << d.all();
        EXPECT_EQ(dataset->obs_count, 8);
        EXPECT_EQ(dataset->sample_first, ranged ? 4 : 0);
        EXPECT_EQ(dataset->sample_last, 7);
        EXPECT_NE(window_of_role(ROLE_MODEL), nullptr);
        EXPECT_NE(held, nullptr);
        EXPECT_EQ(data_status & DATA_MODIFIED, 0);
        EXPECT_EQ(last_log_line("smpl"), "") << log_text();
      }
      g_list_free(held);
      close_windows_but_main();
    }
  }
}

} // namespace
