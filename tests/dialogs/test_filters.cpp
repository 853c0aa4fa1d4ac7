// The time-series filters: the logged lines remake the saved series in
// vemzocli to the bit, the saved HP and Baxter-King series agree with R's
// mFilter and the moving averages with R, and every filter runs from its
// menu under Xvfb with its descriptions, log lines, plots and the lock.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/filters.h"
#include "plots/plotwin.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/main_window_env.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "vemzo/plot.h"
#include "vemzo/sample.h"
#include "vemzo/tsa.h"

namespace {

// Twelve years of quarterly data, 1990:1 to 2001:4. The script and printed-line helpers below
// assume this length, so tests that load fewer observations check the dialog and its log and do
// not use those helpers.
constexpr int NOBS = 48;

// A quarterly series with trend, cycle and curvature (no filter is exact on
// it), and the same with two missing values at the start.
std::vector<double> wavy(int n) {
  std::vector<double> y(n);
  for (int t = 0; t < n; t++) {
    y[t] = 100 + 0.7 * t + 4.25 * std::sin(0.45 * t) + 1.5 * std::cos(1.3 * t) + 0.013 * t * t;
  }
  return y;
}

// Writes the data as a CSV file with full-precision values; its path.
std::string write_data(const std::string &dir, int n) {
  std::vector<double> y = wavy(n);
  std::string text = "obs,y,ym\n";
  for (int t = 0; t < n; t++) {
    char row[128];
    // Observation t becomes year:quarter, so t = 5 gives 1990 + 5/4 = 1991 and 5%4 + 1 = 2,
    // written 1991:2. Seventeen significant digits are enough for a double to be read back
    // exactly, which the bit comparison with vemzocli depends on.
    snprintf(row, sizeof row, "%d:%d,%.17g,", 1990 + t / 4, t % 4 + 1, y[t]);
    text += row;
    if (t < 2) {
      text += "NA\n";
    } else {
      snprintf(row, sizeof row, "%.17g\n", y[t]);
      text += row;
    }
  }
  // The name is fixed, so a second call in the same directory replaces the first file. A program
  // given this path afterwards reads the newer data.
  std::string path = dir + "/filters.csv";
  EXPECT_TRUE(write_text_file(path, text));
  return path;
}

// Whether a toplevel still carries the main window's record (found without
// reading the record, which may be gone).
bool main_window_alive() {
  bool alive = false;
  GList *tops = gtk_window_list_toplevels();
  // Only the pointer stored under "vwin" is compared with mdata, which is never dereferenced. A
  // stale mdata therefore gives false instead of a read of freed memory.
  for (GList *l = tops; l != nullptr; l = l->next) {
    alive = alive || g_object_get_data(G_OBJECT(l->data), "vwin") == mdata;
  }
  // Frees the list cells alone; the windows in it belong to GTK.
  g_list_free(tops);
  return alive;
}

// Shared fixture: a main window, the library commands, an empty command log and the wavy data
// loaded from CSV. Tests either call the filter functions directly through info() and
// run_and_save(), or go through the dialog in the derived fixture.
class FilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (mdata != nullptr && !main_window_alive()) {
      mdata = nullptr; // closed with the other windows by an earlier test: a new one
    }
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    // The log is emptied here and again in TearDown, so searches of log_text() do not find lines
    // left by an earlier test.
    free_command_stack();
    dir_ = make_test_dir("filters");
    load(NOBS);
  }
  void TearDown() override {
    // An assertion that fails while a dialog is up can leave it open. It is destroyed first, and
    // its events are pumped, before the other windows are closed.
    if (GtkWidget *d = find_visible_dialog(); d != nullptr) {
      gtk_widget_destroy(d);
    }
    pump_events();
    close_other_windows();
    // The dialog tests install a callback that appends to a file-wide vector; dropping it here
    // keeps later tests from filling that vector.
    set_graph_callback(nullptr);
    free_command_stack();
    library_command_free();
  }

  // Replaces the open dataset with n freshly written observations. Series saved earlier in the
  // test are gone afterwards, and a test that needs a selection in the main window has to make it
  // again.
  void load(int n) {
    csv_ = write_data(dir_, n);
    int err = 0;
    Dataset *d = csv_read_dataset(csv_.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    ASSERT_EQ(d->frequency, 4);
    // The contents go to the global dataset, while the shell d stays with this function and is
    // destroyed next. The list in the main window is then rebuilt from the new contents.
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    populate_varlist();
    pump_events();
  }

  // A filter record for series name as the dialog starts it.
  FilterInfo info(FilterKind kind, const char *name) {
    FilterInfo fi;
    int v = series_index(dataset, name);
    int t1 = dataset->sample_first, t2 = dataset->sample_last;
    // Trims missing values from the ends of the sample. For ym the first two quarters drop out, so
    // t1 moves from 0 to 2 and 46 observations remain, the count that appears in the logged EMA
    // call.
    EXPECT_EQ(series_adjust_sample(dataset->values[v], &t1, &t2), 0);
    filter_info_init(&fi, kind, dataset, v, t1, t2);
    return fi;
  }

  // What the dialog's OK does with the outputs, without the dialog: run,
  // save what save_opt asks for, and the log entry.
  std::string run_and_save(FilterInfo *fi) {
    const int n = dataset->obs_count;
    // Baxter-King has a band-pass series but no trend, so its first output is passed as null. The
    // later g_free accepts null too.
    double *out1 = fi->kind == FILTER_BK ? nullptr : g_new(double, n);
    double *out2 = g_new(double, n);
    // The buffers cover the whole dataset, while the filter works on t1 to t2. Starting from NaN
    // makes the observations it does not fill come out as missing.
    for (int t = 0; t < n; t++) {
      if (out1 != nullptr) {
        out1[t] = NAN;
      }
      out2[t] = NAN;
    }
    EXPECT_EQ(filter_run(fi, dataset, out1, out2), 0) << vemzo_errmsg_get();
    int added = 0;
    // save_opt is a set of bits, and the number passed to save_filtered_var says which output, and
    // so which name and description, is meant. The buffers stay with this function and are freed
    // below.
    if (fi->save_opt & FILTER_SAVE_FIRST) {
      EXPECT_EQ(save_filtered_var(fi, &out1, 1, &added), 0);
      EXPECT_EQ(added, 1);
    }
    if (fi->save_opt & FILTER_SAVE_SECOND) {
      EXPECT_EQ(save_filtered_var(fi, &out2, 2, &added), 0);
    }
    g_free(out1);
    g_free(out2);
    return filter_log_commands(fi);
  }

  // Copies the series over the whole dataset, not just the sample, so index t here matches
  // observation t + 1 in a script. An index of 0 or less fails the test and gives an empty vector.
  std::vector<double> values(const char *name) {
    int v = series_index(dataset, name);
    EXPECT_GT(v, 0) << name;
    if (v <= 0) {
      return {};
    }
    return std::vector<double>(dataset->values[v], dataset->values[v] + dataset->obs_count);
  }

  std::string dir_, csv_;
};

// The "V name t value" lines of a program's output: name -> NOBS values,
// NaN where the value is missing (or not printed).
std::map<std::string, std::vector<double>> printed_series(const std::string &out) {
  std::map<std::string, std::vector<double>> series;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The 63 in the scan format leaves room for the terminating null in these 64-byte buffers.
    char name[64], val[64];
    int t = 0;
    if (sscanf(line.c_str(), "V %63s %d %63s", name, &t, val) == 3 && t >= 1 && t <= NOBS) {
      auto &v = series[name];
      // The first line for a name creates the vector filled with NaN; on later lines the size
      // already fits and nothing changes.
      v.resize(NOBS, NAN);
      char *end = nullptr;
      double x = strtod(val, &end);
      // Scripts count from 1, the vector from 0. Text such as NA makes strtod stop where it began,
      // and nan or inf parses but is not finite; both are stored as NaN.
      v[t - 1] = (end != val && std::isfinite(x)) ? x : NAN;
    }
  }
  return series;
}

// The values of each named series as vemzocli has them after script.
std::map<std::string, std::vector<double>> cli_series(const std::string &csv,
                                                      const std::string &script,
                                                      const std::vector<std::string> &names,
                                                      ProgramRun *run) {
  // The data file is opened first, then the given script runs, and one printing loop per name
  // follows, so a series has to exist by the end of the script. The doubled backslashes leave \n
  // for the script's own printf to interpret.
  std::string s = "open \"" + csv + "\" --quiet\n" + script;
  for (const std::string &n : names) {
    s += "loop t=1.." + std::to_string(NOBS) + " --quiet\n";
    s += "  printf \"V " + n + " %d %.17g\\n\", t, " + n + "[t]\n";
    s += "endloop\n";
  }
  // An empty map means the program could not be run at all. A script that ran and failed is seen
  // in run->status, which the caller has to check.
  if (!run_cli_script(VEMZO_CLI_PROGRAM, s, *run)) {
    return {};
  }
  return printed_series(run->out);
}

// Exact equality without a tolerance, with two missing values counted as equal, since NaN never
// compares equal to itself. Positive and negative zero also pass as equal.
bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// ---- the logged lines remake the saved series -------------------------------------

// Over kinds and save choices, the log entry run by vemzocli on the same
// data gives every saved series to the bit: the EMA's start (typed, the mean
// of the first n or of all), the polynomial's weights and numbers typed at
// full precision included; only the saved outputs are assigned.
TEST_F(FilterTest, LoggedLinesRemakeTheSavedSeries) {
  // save holds bits: 1 for the first output, 2 for the second, 3 for both. set changes the
  // defaults after info() has filled them in; a null set keeps them.
  struct Case {
    FilterKind kind;
    const char *series;
    unsigned save;
    std::function<void(FilterInfo *)> set;
  } cases[] = {
      {FILTER_SMA, "y", FILTER_SAVE_SECOND, nullptr},
      {FILTER_SMA, "ym", 3,
       [](FilterInfo *f) {
         f->n = 5;
         f->centered = 1;
       }},
      {FILTER_EMA, "y", FILTER_SAVE_FIRST, [](FilterInfo *f) { f->n = 3; }},
      {FILTER_EMA, "y", 3,
       [](FilterInfo *f) {
         // With n at 0, the start of the average depends on init: a number there is used as the
         // typed start, and NaN, the default, means the mean of the whole series. The ym case
         // after this one covers the second meaning.
         f->n = 0;
         f->init = 1234.56789123;
         f->lambda = 0.123456789;
       }},
      {FILTER_EMA, "ym", FILTER_SAVE_FIRST, [](FilterInfo *f) { f->n = 0; }},
      {FILTER_HP, "y", 3, nullptr},
      {FILTER_HP, "y", FILTER_SAVE_SECOND,
       [](FilterInfo *f) {
         // The one-sided choice shows up as the last argument of the logged call, hpfilt(y,
         // 1234.56789, 1), where the usual two-sided filter has 0.
         f->onesided = 1;
         f->lambda = 1234.56789;
       }},
      {FILTER_HP, "ym", FILTER_SAVE_FIRST, nullptr},
      {FILTER_BK, "y", FILTER_SAVE_SECOND, nullptr},
      {FILTER_BW, "y", 3,
       [](FilterInfo *f) {
         f->order = 5;
         f->cutoff = 40;
       }},
      {FILTER_POLY, "ym", FILTER_SAVE_FIRST, [](FilterInfo *f) { f->order = 2; }},
      {FILTER_POLY, "y", 3,
       [](FilterInfo *f) {
         // For the polynomial, lambda holds the maximum weight and midfrac the central fraction;
         // they become the last two arguments of polyfit, here 2.7 and 0.35.
         f->wscheme = POLY_WEIGHTS_QUADRATIC;
         f->lambda = 2.7;
         f->midfrac = 0.35;
       }},
      {FILTER_POLY, "y", FILTER_SAVE_SECOND,
       [](FilterInfo *f) {
         f->wscheme = POLY_WEIGHTS_STEPS;
         f->lambda = 4;
         f->midfrac = 0.5;
       }},
      {FILTER_FD, "y", FILTER_SAVE_FIRST, [](FilterInfo *f) { f->lambda = 0.4123456789012; }},
  };
  // The log entries are joined into one script and run in a single vemzocli session, so the output
  // names must differ between cases.
  std::string script;
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> saved;
  std::vector<std::string> logs;
  int i = 0;
  for (auto &c : cases) {
    i++;
    FilterInfo fi = info(c.kind, c.series);
    fi.save_opt = c.save;
    if (c.set) {
      c.set(&fi);
    }
    // The default names would collide, as several cases use the same filter on the same series.
    // Numbering from 1 gives a1, b1, a2 and so on, so logs[5] is the entry that speaks of a6 and
    // b6.
    snprintf(fi.save1, sizeof fi.save1, "a%d", i);
    snprintf(fi.save2, sizeof fi.save2, "b%d", i);
    std::string log = run_and_save(&fi);
    SCOPED_TRACE(log);
    ASSERT_FALSE(log.empty());
    logs.push_back(log);
    script += log;
    // which serves both as the output's number and as its bit in the save mask, which works
    // because the two values are 1 and 2.
    for (int which = 1; which <= 2; which++) {
      if (c.save & which) {
        std::string name = which == 1 ? fi.save1 : fi.save2;
        names.push_back(name);
        // The values are copied now and compared after the loop, when vemzocli has run the whole
        // script.
        saved[name] = values(name.c_str());
        // the description is the series' label and the log's setinfo
        const char *label = series_get_label(dataset, series_index(dataset, name.c_str()));
        EXPECT_NE(log.find("setinfo " + name + " --description=\"" + label + "\"\n"),
                  std::string::npos);
      } else {
        // an output not saved is not assigned
        std::string other = which == 1 ? fi.save1 : fi.save2;
        EXPECT_EQ(log.find("series " + other + " ="), std::string::npos);
      }
    }
  }
  // numbers typed at full precision, starts and schemes named
  EXPECT_EQ(logs[0], "series b1 = y - movavg(y, 4, 0)\n"
                     "setinfo b1 --description=\"Residual from 4-period MA of y\"\n");
  // 0.2 is the default weight of the current observation, and the 3 is the number of first
  // observations whose mean starts the average.
  EXPECT_NE(logs[2].find("series a3 = movavg(y, 0.2, 3)\n"), std::string::npos);
  EXPECT_NE(logs[3].find("movavg(y, 0.123456789, 0, 1234.56789123)\n"), std::string::npos);
  EXPECT_NE(logs[4].find("movavg(ym, 0.2, 46)\n"), std::string::npos) << "the whole series";
  // Position 0 is required, so the entry must begin with these lines. hpfilt returns the cycle,
  // hence the trend is y less that. The second output is then computed from a6, which makes the
  // order of the lines matter.
  EXPECT_EQ(logs[5].find(
                "series a6 = y - hpfilt(y, 1600, 0)\n"
                "setinfo a6 --description=\"Filtered y: Hodrick-Prescott trend (lambda = 1600)\"\n"
                "series b6 = y - a6\n"),
            0u)
      << logs[5];
  EXPECT_NE(logs[6].find("series b7 = hpfilt(y, 1234.56789, 1)\n"), std::string::npos);
  EXPECT_NE(logs[11].find("polyfit(y, 3, \"quadratic\", 2.7, 0.35)\n"), std::string::npos);
  EXPECT_NE(logs[13].find("fracdiff(y, 0.4123456789012)\n"), std::string::npos);

  ProgramRun run;
  auto cli = cli_series(csv_, script, names, &run);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    // Looking up a name that was never printed creates an empty vector, so this size check also
    // catches a series the script failed to make and guards the indexing below.
    ASSERT_EQ(cli[n].size(), saved[n].size()) << run.out;
    int valid = 0;
    for (int t = 0; t < NOBS; t++) {
      EXPECT_TRUE(same_bits(cli[n][t], saved[n][t]))
          << t << ": cli " << cli[n][t] << ", saved " << saved[n][t];
      // Missing values match each other, so a series missing throughout would pass the comparison
      // above. The count rules that out; the shortest one, Baxter-King, loses 12 observations at
      // each end and keeps 24 of 48.
      valid += std::isfinite(saved[n][t]) ? 1 : 0;
    }
    EXPECT_GT(valid, 10);
  }
}

// The defaults: names are the prefix and the series name cut to 31
// characters; quarterly data start the SMA at 4 and HP at 1600, annual data
// at 3 and 100; a short series clamps the span and the Baxter-King band to
// what their spins allow.
TEST_F(FilterTest, DefaultsAndNames) {
  FilterInfo fi = info(FILTER_EMA, "y");
  // The prefix takes 4 of the 31 characters, so 27 of these 30 remain: the alphabet and the 1,
  // with 234 cut off.
  g_strlcpy(fi.vname, "abcdefghijklmnopqrstuvwxyz1234", sizeof fi.vname); // 30 characters
  filter_make_savename(&fi, 1);
  filter_make_savename(&fi, 2);
  EXPECT_STREQ(fi.save1, "ema_abcdefghijklmnopqrstuvwxyz1");
  EXPECT_STREQ(fi.save2, "emc_abcdefghijklmnopqrstuvwxyz1");

  // An empty name stands for an output the filter does not have. Baxter-King has no first output,
  // so its default graph is bit 2 where the others start with bit 1.
  struct {
    FilterKind kind;
    const char *save1, *save2;
    unsigned graph;
  } names[] = {{FILTER_SMA, "ma_y", "mc_y", 1},  {FILTER_HP, "hpt_y", "hp_y", 1},
               {FILTER_BK, "", "bk_y", 2},       {FILTER_BW, "bt_y", "bc_y", 1},
               {FILTER_POLY, "pt_y", "pc_y", 1}, {FILTER_FD, "fd_y", "", 1}};
  for (const auto &c : names) {
    FilterInfo f = info(c.kind, "y");
    EXPECT_STREQ(f.save1, c.save1);
    EXPECT_STREQ(f.save2, c.save2);
    EXPECT_EQ(f.graph_opt, c.graph);
    EXPECT_EQ(f.save_opt, 0u);
  }
  EXPECT_EQ(info(FILTER_SMA, "y").n, 4);
  EXPECT_EQ(info(FILTER_HP, "y").lambda, 1600);
  // NaN marks that no starting value has been typed, which keeps 0 usable as a real one.
  EXPECT_TRUE(std::isnan(info(FILTER_EMA, "y").init));

  // Re-dates the loaded data as annual from 1950 without touching the values, so the changed
  // defaults can come only from the frequency.
  ASSERT_EQ(simple_set_obs(dataset, 1, "1950", vemzo_opt('T')), 0);
  EXPECT_EQ(info(FILTER_SMA, "y").n, 3);
  EXPECT_EQ(info(FILTER_HP, "y").lambda, 100);

  // six quarterly observations: a span of at most 3, an upper bound of at most 6
  load(6);
  FilterInfo s = info(FILTER_SMA, "y");
  // The quarterly default of 4 exceeds half of six observations, so it is cut to 6/2 = 3.
  EXPECT_EQ(s.n, 3);
  FilterInfo b = info(FILTER_BK, "y");
  // The default upper bound of 32 is cut to the six observations. The lower bound, 6 by default,
  // then has to give way to 5 to remain below it.
  EXPECT_EQ(b.bk_upper, 6);
  EXPECT_EQ(b.bk_lower, 5);
  EXPECT_EQ(filter_kind_from_action("FilterPoly"), FILTER_POLY);
  // An action name that is not recognised falls back to the simple moving average instead of
  // reporting an error.
  EXPECT_EQ(filter_kind_from_action("nonsense"), FILTER_SMA);
}

// A plain TEST, as the rule depends on two integers and needs neither window nor data. The pairs
// show that both matter: order 16 warns at a cutoff of 10 but not at 179, and a cutoff of 1 does
// not warn at order 1. The pair 8 and 67 is the dialog's default.
TEST(FilterWarning, ButterworthInstability) {
  struct {
    int n, c;
    bool warn;
  } cases[] = {{16, 10, true}, {8, 67, false}, {1, 1, false}, {16, 179, false}, {4, 2, true}};
  for (const auto &c : cases) {
    EXPECT_EQ(filter_bw_may_be_unstable(c.n, c.c), c.warn) << c.n << ", " << c.c;
  }
}

// ---- against R -------------------------------------------------------------------

// The saved HP trend and cycle and the Baxter-King series agree with R's
// mFilter to 1e-8; the SMA and EMA with R's own computation.
TEST_F(FilterTest, SavedSeriesAgreeWithR) {
  if (!have_program("Rscript")) {
    GTEST_SKIP() << "Rscript is not installed";
  }
  ProgramRun check;
  // Loading the package in a run of its own separates a missing mFilter, which skips the test,
  // from an error in the real script below, which fails it.
  ASSERT_TRUE(run_program({"Rscript", "-e", "library(mFilter)"}, check));
  if (check.status != 0) {
    GTEST_SKIP() << "R's mFilter is not installed (r-cran-mfilter)";
  }
  // The runs keep the default names, which the pairs table below relies on. Parameters left at
  // their defaults have to match the numbers written out in the R script: 1600 for HP, 6, 32 and
  // 12 for Baxter-King, 4 for the SMA.
  FilterInfo hp = info(FILTER_HP, "y");
  hp.save_opt = 3;
  run_and_save(&hp);
  FilterInfo bk = info(FILTER_BK, "y");
  bk.save_opt = FILTER_SAVE_SECOND;
  run_and_save(&bk);
  FilterInfo sma = info(FILTER_SMA, "y");
  sma.save_opt = 3;
  run_and_save(&sma);
  FilterInfo ema = info(FILTER_EMA, "y");
  ema.save_opt = FILTER_SAVE_FIRST;
  // Four starting observations and a weight of 0.35 correspond to mean(y[1:4]) and the factors
  // 0.35 and 0.65 in the R loop.
  ema.n = 4;
  ema.lambda = 0.35;
  run_and_save(&ema);

  // R reads the same CSV file, so both sides start from identical numbers. Its out function prints
  // the "V name t value" lines that printed_series parses, with NA for the first three values of
  // the one-sided four-term average.
  std::string r = "suppressMessages(library(mFilter))\n"
                  "d <- read.csv('" +
                  csv_ +
                  "')\ny <- d$y\n"
                  "h <- hpfilter(y, freq = 1600, type = 'lambda')\n"
                  "b <- bkfilter(y, pl = 6, pu = 32, nfix = 12, type = 'fixed', drift = FALSE)\n"
                  "ma <- stats::filter(y, rep(1/4, 4), sides = 1)\n"
                  "e <- numeric(length(y)); s <- mean(y[1:4])\n"
                  "for (t in seq_along(y)) { s <- 0.35 * y[t] + 0.65 * s; e[t] <- s }\n"
                  "out <- function(tag, v) for (t in seq_along(v)) "
                  "cat(sprintf('V %s %d %.17g\\n', tag, t, v[t]))\n"
                  "out('hpt', h$trend); out('hpc', h$cycle); out('bk', b$cycle)\n"
                  "out('ma', ma); out('ema', e)\n";
  std::string rfile = dir_ + "/filters.R";
  ASSERT_TRUE(write_text_file(rfile, r));
  ProgramRun run;
  ASSERT_TRUE(run_program({"Rscript", rfile}, run));
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::vector<double>> want = printed_series(run.out);
  // Names on the left are series in the dataset, those on the right the tags printed by R. hp_y is
  // the cycle and hpt_y the trend.
  struct {
    const char *ours, *theirs;
  } pairs[] = {{"hpt_y", "hpt"}, {"hp_y", "hpc"}, {"bk_y", "bk"}, {"ma_y", "ma"}, {"ema_y", "ema"}};
  for (const auto &p : pairs) {
    SCOPED_TRACE(p.ours);
    std::vector<double> ours = values(p.ours);
    const std::vector<double> &theirs = want[p.theirs];
    ASSERT_EQ(theirs.size(), ours.size()) << run.out;
    int compared = 0;
    for (int i = 0; i < NOBS; i++) {
      // Both sides must be missing at the same observations; the numeric comparison then covers
      // those where both have a value.
      EXPECT_EQ(std::isnan(ours[i]), std::isnan(theirs[i])) << i;
      if (!std::isnan(theirs[i]) && !std::isnan(ours[i])) {
        EXPECT_NEAR(ours[i], theirs[i], 1e-8) << i;
        compared++;
      }
    }
    // Baxter-King sets the limit here: 12 observations lost at each end leave 24 of 48 to compare.
    EXPECT_GT(compared, 20);
  }
  // the SMA's cycle is the data less the average
  std::vector<double> y = values("y"), mc = values("mc_y"), ma = values("ma_y");
  // Index 3 is the first with a full window of four observations; before it the average is
  // missing.
  for (int i = 3; i < NOBS; i++) {
    EXPECT_NEAR(mc[i], y[i] - want["ma"][i], 1e-8) << i;
  }
}

// ---- the dialog under Xvfb ---------------------------------------------------------

std::vector<std::string> plot_texts;

// Reads the plot file at the moment a graph is made, so the text is kept even if a later graph
// reuses the file. The callback takes no arguments, which is why the texts go into a variable
// outside the tests.
void keep_plot() {
  std::string s;
  read_text_file(vemzo_plotfile(), s);
  plot_texts.push_back(s);
}

// Finds a spin button by its accessible name, which must match exactly, colon included. Gives null
// when there is none; a widget without a name is passed over.
GtkSpinButton *spin_named(GtkWidget *dlg, const std::string &name) {
  for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)) {
    const char *n = atk_object_get_name(gtk_widget_get_accessible(w));
    if (n != nullptr && name == n) {
      return GTK_SPIN_BUTTON(w);
    }
  }
  return nullptr;
}

// Gives the first check box with exactly this label, or null; the labels are thus part of what
// these tests pin down.
GtkWidget *check_labelled(GtkWidget *dlg, const std::string &label) {
  for (GtkWidget *w : plain_checks_of(dlg)) {
    if (button_label(w) == label) {
      return w;
    }
  }
  return nullptr;
}

// A missing box is a fatal failure, but that leaves only this helper: the calling test goes on.
// Setting a box to the state it already has changes nothing.
void set_check(GtkWidget *dlg, const std::string &label, bool on) {
  GtkWidget *c = check_labelled(dlg, label);
  ASSERT_NE(c, nullptr) << label;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), on);
}

// Menu items are split over several action groups, so they are searched in turn; null if none has
// the name. The list of groups belongs to the UI manager and must not be freed.
GtkAction *main_action(const char *name) {
  for (GList *l = gtk_ui_manager_get_action_groups(mdata->ui); l != nullptr; l = l->next) {
    if (GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), name)) {
      return a;
    }
  }
  return nullptr;
}

// Adds to the base fixture a selected series y, which the menu actions filter, and the capture of
// each graph's text in plot_texts. The inherited TearDown removes the callback again.
class FilterDialog : public FilterTest {
protected:
  void SetUp() override {
    FilterTest::SetUp();
    // The vector outlives a single test, so it has to be emptied before graphs are counted.
    plot_texts.clear();
    set_graph_callback(keep_plot);
    select_main_window_series({"y"});
    ASSERT_EQ(mdata_active_var(), series_index(dataset, "y"));
  }

  // Opens the action's dialog, has act run inside it (OK is pressed by act
  // when it wants), then closes it with Close.
  void run_action(const char *action, const std::function<void(GtkWidget *)> &act) {
    bool timed_out = false;
    // The handler is set up before the action is activated, because the dialog appears only then.
    // It captures local variables by reference and so has to finish before this function returns.
    on_dialog_titled(
        "vemzo: time-series filter",
        [&](GtkWidget *dlg) {
          act(dlg);
          pump_events();
          // OK leaves the dialog open, so act may press it several times with different settings;
          // Close is what ends it.
          GtkWidget *close = find_button(dlg, "gtk-close");
          ASSERT_NE(close, nullptr);
          gtk_button_clicked(GTK_BUTTON(close));
        },
        &timed_out);
    GtkAction *a = main_action(action);
    ASSERT_NE(a, nullptr) << action;
    // GTK ignores the activation of an insensitive action, so the item is enabled first, whatever
    // state the menus are in.
    gtk_action_set_sensitive(a, TRUE);
    gtk_action_activate(a);
    pump_events();
    // Catches a dialog that never appeared, in which case act has not run and its results are
    // still at their initial values.
    EXPECT_FALSE(timed_out) << action;
  }
};

// Pumps events after the click, so that callers can look at the series, the log and the graphs
// straight away.
void press_ok(GtkWidget *dlg) {
  GtkWidget *ok = find_button(dlg, "gtk-ok");
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
}

// Every filter from its menu item saves its series under the default names
// with its description, and logs the lines; the dataset is locked (Data and
// Sample menus off, changes refused) while the dialog is open.
TEST_F(FilterDialog, EveryFilterSavesFromItsMenu) {
  // call is one full line expected in the log with the filter's default settings. The EMA line
  // ends in 1 because by default the average starts from the first observation alone.
  struct {
    const char *action, *heading;
    std::vector<std::string> saves;                         // check labels to tick
    std::vector<std::pair<std::string, std::string>> saved; // name, description
    const char *call;
  } cases[] = {
      {"FilterSMA",
       "Simple moving average",
       {"Save smoothed series as", "Save cyclical component as"},
       {{"ma_y", "4-period moving average of y"}, {"mc_y", "Residual from 4-period MA of y"}},
       "series ma_y = movavg(y, 4, 0)\n"},
      {"FilterEMA",
       "Exponential moving average",
       {"Save smoothed series as"},
       {{"ema_y", "Exponential moving average of y (current weight 0.2)"}},
       "series ema_y = movavg(y, 0.2, 1)\n"},
      {"FilterHP",
       "Hodrick-Prescott filter",
       {"Save smoothed series as", "Save cyclical component as"},
       {{"hpt_y", "Filtered y: Hodrick-Prescott trend (lambda = 1600)"},
        {"hp_y", "Filtered y: Hodrick-Prescott cycle (lambda = 1600)"}},
       "series hpt_y = y - hpfilt(y, 1600, 0)\n"},
      {"FilterBK",
       "Baxter-King Band-pass filter",
       {"Save filtered series as"},
       {{"bk_y", "Filtered y: Baxter-King, frequency 6 to 32"}},
       "series bk_y = bkfilt(y, 6, 32, 12)\n"},
      {"FilterBW",
       "Butterworth filter",
       {"Save cyclical component as"},
       {{"bc_y", "Filtered y: Butterworth high-pass (n=8, cutoff=67)"}},
       "series bc_y = y - bwfilt(y, 8, 67)\n"},
      {"FilterPoly",
       "Polynomial trend",
       {"Save smoothed series as"},
       {{"pt_y", "Filtered y: polynomial of order 3"}},
       "series pt_y = polyfit(y, 3)\n"},
      {"FilterFD",
       "Fractional difference",
       {"Save output as"},
       {{"fd_y", "fracdiff(y, 0.5)"}},
       "series fd_y = fracdiff(y, 0.5)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.action);
    free_command_stack();
    // Results are gathered inside the handler and checked after the dialog has closed, since a
    // fatal assertion in the lambda would leave only the lambda and not the test.
    bool locked = false, menus_off = false, heading = false;
    std::vector<std::string> boxes;
    run_action(c.action, [&](GtkWidget *dlg) {
      heading = dialog_labels(dlg).find(c.heading) != std::string::npos;
      for (const std::string &s : c.saves) {
        set_check(dlg, s, true);
      }
      GtkAction *data_menu = main_action("Data");
      menus_off = data_menu != nullptr && !gtk_action_get_sensitive(data_menu);
      // dataset_locked() both returns the state and shows a message when locked. The catcher has
      // to exist before the call, and the texts are copied out because it ends with the lambda.
      MessageCatcher catcher;
      locked = dataset_locked() != 0;
      pump_until([&] { return !catcher.texts.empty(); }, 2000);
      boxes = catcher.texts;
      take_screenshot(std::string("filter_dialog_") + c.action);
      press_ok(dlg);
    });
    EXPECT_TRUE(heading);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(menus_off);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The dataset cannot be modified at present");
    {
      // A catcher in a scope of its own, so that a message from a dataset still locked is
      // collected here and does not stay open on the screen.
      MessageCatcher quiet;
      EXPECT_EQ(dataset_locked(), 0) << "unlocked once the dialog is closed";
    }
    GtkAction *data_menu = main_action("Data");
    ASSERT_NE(data_menu, nullptr);
    EXPECT_TRUE(gtk_action_get_sensitive(data_menu));
    // The test does not refresh the list itself, so finding the new names here shows that saving
    // from the dialog updates the main window.
    std::vector<std::string> listed = main_window_series();
    for (const auto &s : c.saved) {
      int v = series_index(dataset, s.first.c_str());
      ASSERT_GT(v, 0) << s.first;
      EXPECT_STREQ(series_get_label(dataset, v), s.second.c_str());
      EXPECT_NE(std::find(listed.begin(), listed.end(), s.first), listed.end()) << s.first;
      EXPECT_NE(log_text().find("setinfo " + s.first + " --description=\"" + s.second + "\""),
                std::string::npos)
          << log_text();
    }
    EXPECT_NE(log_text().find(c.call), std::string::npos) << log_text();
    EXPECT_FALSE(plot_texts.empty()) << "the default graph is drawn";
  }
}

// The graphs: both HP outputs in one two-panel file, the cycle alone in a
// panel of its own, the frequency responses (one literal line for HP, two
// for BW), the poles and the weights; with no box ticked OK does nothing.
TEST_F(FilterDialog, PlotsOfTheFilters) {
  // OK is pressed three times. The first draws the series with the cycle and the frequency
  // response, two files; the second the cycle alone, one file; the third finds no box ticked. That
  // makes the three texts counted below, in this order.
  run_action("FilterHP", [&](GtkWidget *dlg) {
    set_check(dlg, "Graph residual or cycle series", true);
    set_check(dlg, "Graph frequency response", true);
    press_ok(dlg);
    set_check(dlg, "Graph original and smoothed series", false);
    set_check(dlg, "Graph frequency response", false);
    press_ok(dlg);
    set_check(dlg, "Graph residual or cycle series", false);
    const size_t before = plot_texts.size();
    // Clears what the first two runs may have logged, so the search below concerns the third press
    // alone.
    free_command_stack();
    press_ok(dlg);
    EXPECT_EQ(plot_texts.size(), before) << "nothing to do";
    EXPECT_EQ(log_text().find("series"), std::string::npos);
  });
  // Fatal on purpose: the checks below index into the vector.
  ASSERT_EQ(plot_texts.size(), 3u);
  const std::string &two = plot_texts[0];
  EXPECT_NE(two.find("set multiplot\nset size 1.0,0.60\n"), std::string::npos) << two;
  EXPECT_NE(two.find("set size 1.0,0.38\n"), std::string::npos);
  EXPECT_NE(two.find("title 'y (original data)' w lines"), std::string::npos);
  EXPECT_NE(two.find("title 'Cyclical component of y' w lines"), std::string::npos);
  EXPECT_NE(two.find("set key left top\n"), std::string::npos) << "a rising series";
  EXPECT_NE(plot_texts[1].find("# literal lines = 1\n"), std::string::npos);
  EXPECT_NE(plot_texts[1].find("Gain for H-P filter (lambda = 1600)"), std::string::npos);
  const std::string &cyc = plot_texts[2];
  EXPECT_NE(cyc.find("# timeseries 4 (letterbox)\n"), std::string::npos) << cyc;
  EXPECT_NE(cyc.find("set title 'Cyclical component of y'\n"), std::string::npos);
  EXPECT_EQ(cyc.find("multiplot"), std::string::npos);

  plot_texts.clear();
  // The flags start at the opposite of what is expected, so the test also fails if the handler
  // never reaches the lines that set them.
  bool warn_default = true, warn_16_10 = false;
  run_action("FilterBW", [&](GtkWidget *dlg) {
    // The warning label is present from the start and is found by its text; its sensitivity tells
    // whether the warning applies.
    GtkWidget *label = nullptr;
    for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_LABEL)) {
      if (std::string(gtk_label_get_text(GTK_LABEL(w))) == "filter may be numerically unstable") {
        label = w;
      }
    }
    ASSERT_NE(label, nullptr);
    warn_default = gtk_widget_get_sensitive(label);
    // Order 16 with a cutoff of 10 degrees is one of the unstable pairs of the FilterWarning test.
    // The label is read directly after the change, so it has to follow the spin buttons at once.
    gtk_spin_button_set_value(spin_named(dlg, "n (higher values -> better approximation):"), 16);
    gtk_spin_button_set_value(spin_named(dlg, "frequency cutoff (degrees):"), 10);
    warn_16_10 = gtk_widget_get_sensitive(label);
    // Order 2 with a cutoff of 90 degrees has simple poles: a purely imaginary pair at plus and
    // minus 0.4142i.
    gtk_spin_button_set_value(spin_named(dlg, "n (higher values -> better approximation):"), 2);
    gtk_spin_button_set_value(spin_named(dlg, "frequency cutoff (degrees):"), 90);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "show poles")));
    pump_events();
    // The default graph is switched off, so OK adds just the frequency response to the pole plot
    // already drawn by the button.
    set_check(dlg, "Graph original and smoothed series", false);
    set_check(dlg, "Graph frequency response", true);
    press_ok(dlg);
  });
  EXPECT_FALSE(warn_default);
  EXPECT_TRUE(warn_16_10);
  ASSERT_EQ(plot_texts.size(), 2u);
  const std::string &poles = plot_texts[0];
  EXPECT_NE(poles.find("Butterworth poles (n = 2, cutoff = 90 degrees)"), std::string::npos);
  // The columns are angle and radius, with real and imaginary part after the #. An angle of
  // 1.5708, a quarter turn, and a radius of 0.414214 give 0 and 0.4142; the line below is its
  // conjugate.
  EXPECT_NE(poles.find("1.5708 0.414214 # 0.0000,0.4142\n"), std::string::npos) << poles;
  EXPECT_NE(poles.find("-1.5708 0.414214 # 0.0000,-0.4142\n"), std::string::npos) << poles;
  EXPECT_NE(plot_texts[1].find("# literal lines = 2\n"), std::string::npos);
  // The cutoff is marked in radians: 90 degrees is 1.5708.
  EXPECT_NE(plot_texts[1].find("set arrow from 1.5708,0 to 1.5708,1.1 nohead\n"), std::string::npos)
      << plot_texts[1];

  plot_texts.clear();
  bool sensitive_before = true;
  run_action("FilterPoly", [&](GtkWidget *dlg) {
    GtkWidget *show = find_button(dlg, "Show weights");
    ASSERT_NE(show, nullptr);
    // Read before a weighting scheme is chosen: without one there are no weights to show and the
    // button is off.
    sensitive_before = gtk_widget_get_sensitive(show);
    GtkWidget *combo = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX).at(0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2); // cosine-bell
    gtk_spin_button_set_value(spin_named(dlg, "with maximum:"), 3);
    gtk_button_clicked(GTK_BUTTON(show));
    pump_events();
    set_check(dlg, "Save smoothed series as", true);
    press_ok(dlg);
  });
  EXPECT_FALSE(sensitive_before);
  // One text from the weights button and one from OK, which draws the default graph besides saving
  // the series.
  ASSERT_EQ(plot_texts.size(), 2u);
  EXPECT_NE(plot_texts[0].find("set yrange [0.8:3.3]\n"), std::string::npos) << plot_texts[0];
  EXPECT_NE(log_text().find("series pt_y = polyfit(y, 3, \"cosine\", 3, 0.4)\n"), std::string::npos)
      << log_text();
}

// The Baxter-King bounds stay apart; the EMA's starting value typed in the
// dialog reaches the series and the log; a missing or clashing name stops OK
// with its message and the dialog open.
TEST_F(FilterDialog, BoundsStartsAndNames) {
  int upper = 0;
  run_action("FilterBK", [&](GtkWidget *dlg) {
    // The upper bound starts at 32, so raising the lower one to 32 has to push it on to 33.
    gtk_spin_button_set_value(spin_named(dlg, "Lower frequency bound:"), 32);
    upper = gtk_spin_button_get_value_as_int(spin_named(dlg, "Upper frequency bound:"));
  });
  EXPECT_EQ(upper, 33);

  std::vector<std::string> boxes;
  run_action("FilterEMA", [&](GtkWidget *dlg) {
    gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "a user-specified value")));
    // 101.125 has an exact binary form, so the value reaches the log with the same digits.
    gtk_spin_button_set_value(spin_named(dlg, "initial value"), 101.125);
    set_check(dlg, "Save smoothed series as", true);
    set_check(dlg, "Save cyclical component as", true);
    auto entries = widgets_of_type(dlg, GTK_TYPE_ENTRY);
    GtkWidget *e1 = nullptr, *e2 = nullptr;
    for (GtkWidget *e : entries) {
      // A spin button is itself a GtkEntry and turns up in this search. Skipping those leaves the
      // name fields: the first becomes e1, the output saved first, and the next e2.
      if (GTK_IS_SPIN_BUTTON(e)) {
        continue;
      }
      (e1 == nullptr ? e1 : e2) = e;
    }
    ASSERT_NE(e2, nullptr);
    MessageCatcher catcher;
    // Three presses of OK follow in one dialog: an empty name, two equal names, then two valid
    // ones. The refused presses must leave the dialog open for the last to work.
    gtk_entry_set_text(GTK_ENTRY(e1), "");
    press_ok(dlg);
    gtk_entry_set_text(GTK_ENTRY(e1), "same");
    gtk_entry_set_text(GTK_ENTRY(e2), "same");
    press_ok(dlg);
    pump_until([&] { return catcher.texts.size() >= 2; }, 3000);
    boxes = catcher.texts;
    const int same = series_index(dataset, "same");
    // A name that is not found may give a negative index or one past the last series; both count
    // as absent.
    EXPECT_TRUE(same < 0 || same >= dataset->series_count) << "nothing saved";
    gtk_entry_set_text(GTK_ENTRY(e2), "other");
    press_ok(dlg);
  });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Variable name is missing");
  EXPECT_EQ(boxes[1], "Conflicting variable names");
  std::vector<double> y = values("y"), s = values("same"), o = values("other");
  // Repeats the recursion by hand from the typed start. With y[0] = 101.5 the first value is 0.2 *
  // 101.5 + 0.8 * 101.125 = 101.2, so the start itself is not an output.
  double prev = 101.125;
  for (int t = 0; t < NOBS; t++) {
    prev = 0.2 * y[t] + 0.8 * prev;
    EXPECT_NEAR(s[t], prev, 1e-10) << t;
    EXPECT_NEAR(o[t], y[t] - s[t], 1e-10) << t;
  }
  EXPECT_NE(log_text().find("series same = movavg(y, 0.2, 0, 101.125)\n"), std::string::npos)
      << log_text();
  EXPECT_NE(log_text().find("series other = y - same\n"), std::string::npos);
}

// A short series: the span spin offers no more than half the observations
// and the filter runs with the span shown.
TEST_F(FilterDialog, ShortSeriesClampsTheSpan) {
  load(6);
  // Loading replaced the dataset and rebuilt the list, so y is selected anew.
  select_main_window_series({"y"});
  double shown = 0, hi = 0;
  run_action("FilterSMA", [&](GtkWidget *dlg) {
    GtkSpinButton *sp = spin_named(dlg, "Number of observations in average:");
    ASSERT_NE(sp, nullptr);
    double lo = 0;
    // The range is read along with the value, to show that a longer span cannot be entered either:
    // the quarterly default of 4 is above the limit of 6/2 = 3.
    gtk_spin_button_get_range(sp, &lo, &hi);
    shown = gtk_spin_button_get_value(sp);
    set_check(dlg, "Save smoothed series as", true);
    press_ok(dlg);
  });
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(shown, 3);
  EXPECT_NE(log_text().find("series ma_y = movavg(y, 3, 0)\n"), std::string::npos) << log_text();
}

// A series with fewer than four valid values or a gap inside its range is
// refused with a message before any dialog opens.
TEST_F(FilterDialog, UnusableSeriesOpenNoDialog) {
  // few has three valid values, one short of the minimum, and they are adjacent so that no gap is
  // involved. gap lacks one value with valid ones on both sides, unlike ym, whose missing values
  // at the start are trimmed and accepted.
  std::vector<double> few(NOBS, NAN), gap = values("y");
  few[10] = 1;
  few[11] = 2;
  few[12] = 4;
  gap[20] = NAN;
  ASSERT_EQ(dataset_add_named_series(dataset, "few", few.data()), 0);
  ASSERT_EQ(dataset_add_named_series(dataset, "gap", gap.data()), 0);
  // The series were added behind the main window's back, so the list is rebuilt before they can be
  // selected.
  populate_varlist();
  for (const char *name : {"few", "gap"}) {
    SCOPED_TRACE(name);
    select_main_window_series({name});
    MessageCatcher boxes;
    // The action is activated directly, since run_action would wait for a dialog that must not
    // appear here.
    GtkAction *a = main_action("FilterHP");
    ASSERT_NE(a, nullptr);
    gtk_action_set_sensitive(a, TRUE);
    gtk_action_activate(a);
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    if (std::string(name) == "gap") {
      EXPECT_NE(boxes.texts[0].find("missing values"), std::string::npos) << boxes.texts[0];
    }
    EXPECT_EQ(find_visible_dialog(), nullptr);
    MessageCatcher quiet;
    EXPECT_EQ(dataset_locked(), 0) << "a refused series leaves the dataset unlocked";
  }
}

// The plots shown in real plot windows, for a person to look at.
TEST_F(FilterDialog, PlotWindowsScreenshots) {
  if (!have_program("gnuplot")) {
    GTEST_SKIP() << "gnuplot is not installed";
  }
  plot_window_init();
  // Runs one action and takes the picture while the dialog is still open, then closes the plot
  // windows so that the next picture does not show them. The pictures themselves are not checked.
  auto shoot = [&](const char *action, const char *name,
                   const std::function<void(GtkWidget *)> &act) {
    run_action(action, [&](GtkWidget *dlg) {
      act(dlg);
      // The condition is never true, so this just runs the main loop for 1.5 seconds and gives the
      // plot window time to be drawn.
      pump_until([] { return false; }, 1500);
      take_screenshot(name);
    });
    close_other_windows();
    pump_events();
  };
  shoot("FilterHP", "filter_hp_two_panels", [&](GtkWidget *dlg) {
    set_check(dlg, "Graph residual or cycle series", true);
    press_ok(dlg);
  });
  shoot("FilterHP", "filter_hp_gain", [&](GtkWidget *dlg) {
    set_check(dlg, "Graph original and smoothed series", false);
    set_check(dlg, "Graph frequency response", true);
    press_ok(dlg);
  });
  shoot("FilterBW", "filter_bw_poles",
        [&](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "show poles"))); });
  shoot("FilterPoly", "filter_poly_weights", [&](GtkWidget *dlg) {
    GtkWidget *combo = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX).at(0);
    // A weighting scheme has to be chosen first, as the button for the weights is insensitive
    // without one.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "Show weights")));
  });
  shoot("FilterBK", "filter_bk_series", [&](GtkWidget *dlg) { press_ok(dlg); });
}

} // namespace
