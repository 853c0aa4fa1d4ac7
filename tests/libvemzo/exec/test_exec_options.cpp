// Every option of the command table either acts or is refused by name: the
// walk over the table, and the options that used to pass without effect.
#include "tests/libvemzo/exec/exec_fixture.h"

#include "libvemzo/exec/exec_options.h"

#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>
#include <vemzo/descriptive.h>

#include <glib/gstdio.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

class ExecOptions : public ExecTest {};

std::set<std::string> words_of(const char *s) {
  std::set<std::string> out;
  std::istringstream in(s ? s : "");
  for (std::string w; in >> w;)
    out.insert(w);
  return out;
}

// Commands whose handlers other work is building right now: they declare
// their options with their handlers.
const std::set<std::string> undeclared_for_now = {
    // unit roots, cointegration and spectra
    "adf", "kpss", "coint", "johansen", "corrgm", "pergm", "fractint", "hurst", "bds", "levinlin",
    "xcorrgm",
    // tests on models and forecasts
    "add", "omit", "modtest", "chow", "cusum", "qlrtest", "reset", "vif", "bkw", "leverage",
    "fcast", "coeffsum", "panspec", "restrict", "meantest", "vartest",
    // plots
    "gnuplot", "boxplot", "kdplot", "qqplot", "scatters", "tsplots", "panplot", "rmplot",
    "textplot", "plot", "graphpg"};

// Words run by the control flow, never by a command handler.
const std::set<std::string> flow_words = {"if",      "elif",     "else", "endif",  "loop",
                                          "endloop", "function", "end",  "break",  "continue",
                                          "return",  "funcerr",  "genr", "series", "scalar",
                                          "matrix",  "string",   "list", "bundle", "array"};

// Arguments that make a line of the command parse (default " y x").
const std::map<std::string, std::string> line_args = {
    {"dataset", " addobs 2"}, {"flush", ""},         {"quit", ""},
    {"varlist", ""},          {"info", ""},          {"clear", ""},
    {"garch", " 1 1 ; y x"},  {"dpanel", " 1 ; y x"}};

TEST_F(ExecOptions, EveryDeclaredWordIsAnOptionOfItsCommand) {
  for (int ci = 1; ci <= CMD_MAX_CORE; ci++) {
    const char *declared = vexec::handled_option_words(ci);
    if (!declared)
      continue;
    for (const std::string &w : words_of(declared))
      EXPECT_NE(vemzo_option_flag(ci, w.c_str()), 0u)
          << vemzo_command_word(ci) << " declares --" << w << ", which it does not have";
  }
}

// Each option a command's handler does not act on is refused with its name
// and the command's before anything runs; and a command the executor runs
// without a declaration is one of those still being built elsewhere.
TEST_F(ExecOptions, UnhandledOptionsAreRefusedByName) {
  ASSERT_EQ(run("nulldata 8\nseries y = index^2\nseries x = index % 3\n"), 0) << out();
  int refused = 0;
  for (int ci = 1; ci <= CMD_MAX_CORE; ci++) {
    std::string word = vemzo_command_word(ci);
    if (word.empty() || flow_words.count(word))
      continue;
    const char *declared = vexec::handled_option_words(ci);
    if (!declared) {
      if (undeclared_for_now.count(word))
        continue;
      // a command with no handler at all says so (or its line is refused)
      int err = run(word + " y x\n");
      EXPECT_NE(err, 0) << word << " runs without a declaration of its options: " << out();
      continue;
    }
    std::set<std::string> ok = words_of(declared);
    for (char letter = 'A'; letter <= 'Z'; letter++) {
      const char *ow = vemzo_option_word(ci, vemzo_opt(letter));
      if (!ow || ok.count(ow))
        continue;
      auto a = line_args.find(word);
      std::string args = a == line_args.end() ? " y x" : a->second;
      std::string line = word + args + " --" + ow +
                         (vemzo_option_value_kind(ci, vemzo_opt(letter)) == 1 ? "=1" : "");
      int series_before = dset->series_count, obs_before = dset->obs_count;
      int err = run(line + "\n");
      std::string expect = word + " --" + ow + ":";
      EXPECT_NE(err, 0) << line;
      EXPECT_TRUE(has(expect)) << line << " gave: " << out();
      EXPECT_EQ(dset->series_count, series_before) << line;
      EXPECT_EQ(dset->obs_count, obs_before) << line;
      refused++;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(ExecOptions, PeersCanDeclareTheirCommandsOptions) {
  ASSERT_EQ(run("nulldata 4\n"), 0);
  const char *before = vexec::handled_option_words(CMD_SETINFO);
  std::string saved = before ? before : "";
  vexec::declare_handled_options(CMD_SETINFO, "discrete");
  EXPECT_EQ(run("setinfo index --continuous\n"), E_BADOPT);
  EXPECT_TRUE(has("setinfo --continuous: this option is not available yet")) << out();
  EXPECT_EQ(run("setinfo index --discrete\n"), 0) << out();
  vexec::declare_handled_options(CMD_SETINFO, saved.c_str());
  EXPECT_EQ(run("setinfo index --continuous\n"), 0) << out();
}

} // namespace

namespace {

// Two units observed in three years, given out of order and with unit 2's
// year 2001 missing: --panel-vars sorts and pads them into a 2 x 3 panel.
TEST_F(ExecOptions, SetobsPanelVarsSortsAndPadsAndRefusesDuplicates) {
  ASSERT_EQ(run("nulldata 5\n"
                "series u = 1 + (index == 1 || index == 3)\n"
                "series yr = 2000 + 2 * (index == 1 || index == 5) + (index == 2)\n"
                "series x = 10 * u + yr - 2000\n"
                "setobs u yr --panel-vars\n"),
            0)
      << out();
  EXPECT_EQ(dset->structure, DS_STACKED_TIME_SERIES);
  EXPECT_EQ(dset->frequency, 3);
  ASSERT_EQ(dset->obs_count, 6);
  EXPECT_EQ(col("u"), (std::vector<double>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(col("yr"), (std::vector<double>{2000, 2001, 2002, 2000, 2001, 2002}));
  std::vector<double> x = col("x");
  EXPECT_EQ(x[0], 10);
  EXPECT_EQ(x[1], 11);
  EXPECT_EQ(x[2], 12);
  EXPECT_EQ(x[3], 20);
  EXPECT_TRUE(std::isnan(x[4]));
  EXPECT_EQ(x[5], 22);

  ASSERT_EQ(run("nulldata 4\nseries u = 1 + (index > 2)\nseries t = 1 + (index == 4)\n"), 0);
  EXPECT_EQ(run("setobs u t --panel-vars\n"), E_DATA);
  EXPECT_TRUE(has("observations 1 and 2 are both unit 1 in period 1")) << out();
  EXPECT_EQ(dset->structure, DS_CROSS_SECTION);
  EXPECT_EQ(run("setobs u nosuch --panel-vars\n"), E_UNKVAR);
  EXPECT_EQ(run("setobs u --panel-vars\n"), E_ARGS);
}

TEST_F(ExecOptions, SetobsPanelTimeAndGroups) {
  ASSERT_EQ(run("nulldata 6\nsetobs 3 1:1 --stacked-time-series\n"
                "setobs 4 1990:2 --panel-time\n"),
            0)
      << out();
  EXPECT_EQ(dset->structure, DS_STACKED_TIME_SERIES) << "the panel stays a panel";
  EXPECT_EQ(dset->panel_time_frequency, 4);
  EXPECT_DOUBLE_EQ(dset->panel_time_start, get_date_x(4, "1990:2"));
  EXPECT_EQ(run("setobs 4 1990:7 --panel-time\n"), E_DATA);
  EXPECT_EQ(run("setobs 4 1990:1 --panel-time --time-series\n"), E_BADCOMBO);

  ASSERT_EQ(run("series id = 0\n"), 0);
  const char *names[] = {"north", "north", "north", "south", "south", "south"};
  ASSERT_EQ(series_set_string_vals_from_obs(dset, series_index(dset, "id"), names), 0);
  ASSERT_EQ(run("setobs id --panel-groups\n"), 0) << out();
  ASSERT_NE(dset->panel_groups_name, nullptr);
  EXPECT_STREQ(dset->panel_groups_name, "id");
  ASSERT_EQ(run("series other = index\n"), 0);
  EXPECT_EQ(run("setobs other --panel-groups\n"), E_TYPES);
  ASSERT_EQ(run("series mixed = 0\n"), 0);
  const char *mixed[] = {"north", "north", "south", "south", "south", "south"};
  ASSERT_EQ(series_set_string_vals_from_obs(dset, series_index(dset, "mixed"), mixed), 0);
  EXPECT_EQ(run("setobs mixed --panel-groups\n"), E_DATA);
  EXPECT_TRUE(has("mixed changes within unit 1")) << out();

  ASSERT_EQ(run("nulldata 4\n"), 0);
  EXPECT_EQ(run("setobs 4 1990:1 --panel-time\n"), E_PDWRONG);
  EXPECT_TRUE(has("setobs --panel-time: the data are not a panel")) << out();
}

// A 3-unit, 4-period panel: units and periods chosen by number.
TEST_F(ExecOptions, SmplUnitAndTimeSelectPartsOfAPanel) {
  const char *setup = "nulldata 12\nsetobs 4 1:1 --stacked-time-series\n"
                      "series un = ceil(index / 4)\nseries per = index - 4 * (un - 1)\n";
  ASSERT_EQ(run(setup), 0) << out();
  ASSERT_EQ(run("smpl 2 3 --unit\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 8);
  EXPECT_EQ(col("un"), (std::vector<double>{2, 2, 2, 2, 3, 3, 3, 3}));
  ASSERT_EQ(run("smpl 2 3 --time --replace\n"), 0) << out();
  EXPECT_EQ(col("per"), (std::vector<double>{2, 3, 2, 3, 2, 3}));
  EXPECT_EQ(dset->structure, DS_STACKED_TIME_SERIES);
  EXPECT_EQ(dset->frequency, 2);
  ASSERT_EQ(run("smpl 1 1 --unit\n"), 0) << out() << "restricts further";
  EXPECT_EQ(col("per"), (std::vector<double>{2, 3}));
  ASSERT_EQ(run("smpl --full\n"), 0);
  EXPECT_EQ(run("smpl 3 4 --unit\n"), E_DATA);
  EXPECT_TRUE(has("smpl --unit: 3 to 4 is outside 1 to 3")) << out();
  EXPECT_EQ(run("smpl 1 2 --unit --time\n"), E_BADCOMBO);
  EXPECT_EQ(run("smpl x 2 --time\n"), E_INVARG);
  ASSERT_EQ(run("nulldata 5\n"), 0);
  EXPECT_EQ(run("smpl 1 2 --unit\n"), E_PDWRONG);
}

// A panel whose time dimension has a calendar takes its periods as dates too; a plain number
// still counts periods, and a date outside the calendar is refused.
TEST_F(ExecOptions, SmplTimeReadsDatesOfThePanelCalendar) {
  const char *setup = "nulldata 12\nsetobs 4 1:1 --stacked-time-series\n"
                      "series un = ceil(index / 4)\nseries per = index - 4 * (un - 1)\n";
  struct Case {
    const char *calendar, *range;
    std::vector<double> per;
  };
  const Case cases[] = {
      {"setobs 4 1995:1 --panel-time", "1995:2 1995:3", {2, 3, 2, 3, 2, 3}},
      {"setobs 1 2001 --panel-time", "2002 2004", {2, 3, 4, 2, 3, 4, 2, 3, 4}},
      {"setobs 1 2001 --panel-time", "4 4", {4, 4, 4}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(setup) + c.calendar + "\n"), 0) << out();
    ASSERT_EQ(run(std::string("smpl ") + c.range + " --time\n"), 0) << c.range << out();
    EXPECT_EQ(col("per"), c.per) << c.range;
  }
  ASSERT_EQ(run(std::string(setup) + "setobs 1 2001 --panel-time\n"), 0) << out();
  EXPECT_EQ(run("smpl 1999 2002 --time\n"), E_DATA);
  EXPECT_EQ(dset->obs_count, 12);
  // without a calendar a date is no period
  ASSERT_EQ(run(setup), 0) << out();
  EXPECT_EQ(run("smpl 1995:2 1995:3 --time\n"), E_INVARG);
}

TEST_F(ExecOptions, SmplRandomDrawsDistinctObservationsReproducibly) {
  ASSERT_EQ(run("nulldata 50\nset seed 7\nsmpl 10 --random\n"), 0) << out();
  ASSERT_EQ(dset->obs_count, 10);
  std::vector<double> first = col("index");
  std::set<double> distinct(first.begin(), first.end());
  EXPECT_EQ(distinct.size(), 10u);
  for (double x : first)
    EXPECT_TRUE(x >= 1 && x <= 50);
  ASSERT_EQ(run("smpl --full\nset seed 7\nsmpl 10 --random\n"), 0) << out();
  EXPECT_EQ(col("index"), first);
  ASSERT_EQ(run("smpl --full\n"), 0);
  EXPECT_EQ(run("smpl 50 --random\n"), E_DATA);
  EXPECT_EQ(run("smpl 0 --random\n"), E_INVARG);
}

TEST_F(ExecOptions, SmplNoMissingTakesSeriesContiguousAndBalanced) {
  // x has gaps at 3 and 8; z is 0 at two places, which --no-missing keeps
  ASSERT_EQ(run("nulldata 10\nseries x = (index == 3 || index == 8) ? NA : index\n"
                "series z = index % 2\nseries w = (index == 1) ? NA : 1\n"),
            0)
      << out();
  ASSERT_EQ(run("smpl --no-missing z\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 10) << "the listed series is checked, not taken as a condition";
  ASSERT_EQ(run("smpl --full\nsmpl --no-missing x z\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 8);
  // runs without missing x: 1-2, 4-7, 9-10; the longest is 4-7
  ASSERT_EQ(run("smpl --full\nsmpl --no-missing --contiguous x\n"), 0) << out();
  EXPECT_EQ(dset->sample_first, 3);
  EXPECT_EQ(dset->sample_last, 6);
  EXPECT_EQ(run("smpl --contiguous x\n"), E_BADCOMBO);
  EXPECT_TRUE(has("smpl --contiguous: goes with --no-missing")) << out();

  // panel of 2 units x 5 periods: unit 1 misses v at period 3, unit 2 is whole
  ASSERT_EQ(run("smpl --full\nsetobs 5 1:1 --stacked-time-series\n"
                "series v = (index == 3) ? NA : index\n"
                "smpl --no-missing --balanced v\n"),
            0)
      << out();
  EXPECT_EQ(col("index"), (std::vector<double>{6, 7, 8, 9, 10}));
  EXPECT_EQ(dset->structure, DS_STACKED_TIME_SERIES);
  ASSERT_EQ(run("smpl --full\nsmpl --no-missing --balanced x\n"), E_DATA)
      << "each unit misses x somewhere";
}

TEST_F(ExecOptions, SetinfoCodedAndNumeric) {
  ASSERT_EQ(run("nulldata 4\nseries r = index % 2\nsetinfo r --coded\n"), 0) << out();
  int v = series_index(dset, "r");
  EXPECT_TRUE(series_is_coded(dset, v));
  EXPECT_TRUE(series_is_discrete(dset, v));
  ASSERT_EQ(run("setinfo r --numeric\n"), 0) << out();
  EXPECT_FALSE(series_is_coded(dset, v));
  EXPECT_TRUE(series_is_discrete(dset, v)) << "numeric: still discrete, no longer codes";
  ASSERT_EQ(run("setinfo r --coded\nsetinfo r --continuous\n"), 0) << out();
  EXPECT_FALSE(series_is_coded(dset, v));
  EXPECT_FALSE(series_is_discrete(dset, v));
  EXPECT_EQ(run("setinfo r --coded --numeric\n"), E_BADCOMBO);
  EXPECT_EQ(run("setinfo r --midas\n"), E_BADOPT);
  EXPECT_TRUE(has("setinfo --midas: this option is not available yet")) << out();
}

// y = 1 2 4 3 5 on x = 1..5: by hand Sxy = 9, Sxx = 10, TSS = 10, so the
// regression sum of squares is 8.1, the residual one 1.9; R's anova(lm())
// gives F = 12.78947 with p-value 0.03738607.
TEST_F(ExecOptions, OlsAnovaTable) {
  ASSERT_EQ(run("nulldata 5\nseries x = index\nseries y = index + (index == 3) - (index == 4)\n"
                "ols y 0 x --anova --quiet\n"),
            0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("Analysis of Variance"), std::string::npos) << o;
  EXPECT_NE(o.find("Regression                8.1        1                8.1"), std::string::npos)
      << o;
  EXPECT_NE(o.find("Residual                  1.9        3           0.633333"), std::string::npos)
      << o;
  EXPECT_NE(o.find("Total                      10        4                2.5"), std::string::npos)
      << o;
  EXPECT_NE(o.find("= 12.7895 [p-value 0.03739]"), std::string::npos) << o;
  EXPECT_EQ(run("ols y x --anova --quiet\n"), E_DATA);
  EXPECT_TRUE(has("ols --anova: the analysis of variance needs a model with a constant")) << out();
}

// --quiet leaves the tables out but still checks: a --by series with too
// many values is refused quietly too.
TEST_F(ExecOptions, SummaryByQuietStillChecks) {
  ASSERT_EQ(run("nulldata 150\nseries g = index % 2\nseries many = index\n"), 0);
  ASSERT_EQ(run("summary index --by=g --quiet\n"), 0) << out();
  EXPECT_EQ(out(), "");
  EXPECT_EQ(run("summary index --by=many --quiet\n"), E_DATA);
  EXPECT_TRUE(has("more than 100 distinct values")) << out();
  EXPECT_EQ(run("summary index --by=nosuch --quiet\n"), E_UNKVAR);
}

// Weighted summary: by hand on three values, and whole-number weights give
// the statistics of the data with each row repeated that many times (a zero
// or missing weight drops the row).
TEST_F(ExecOptions, SummaryWeights) {
  ASSERT_EQ(run("nulldata 3\nseries x = index\nmatrix mw = {1; 1; 2}\nseries w = mw\n"), 0)
      << out();
  ASSERT_EQ(run("summary x --weights=w\n"), 0) << out();
  EXPECT_TRUE(has("weighted by 'w'")) << out();
  EXPECT_TRUE(has("Mean                             2.25")) << out();
  int err = 0;
  int wv = series_index(dset, "w"), xv = series_index(dset, "x");
  int list[] = {1, xv};
  Summary *s = get_weighted_summary(list, wv, dset, 0, &err);
  ASSERT_NE(s, nullptr) << err;
  // sum w (x - 2.25)^2 = 2.75 over sum w - 1 = 3
  EXPECT_DOUBLE_EQ(s->stats[0].mean, 2.25);
  EXPECT_NEAR(s->stats[0].sd, std::sqrt(2.75 / 3), 1e-14);
  EXPECT_DOUBLE_EQ(s->stats[0].median, 2.5); // cumulative weight meets 2 at x = 2
  free_summary(s);

  ASSERT_EQ(run("nulldata 5\nmatrix mx = {3; 1; 4; 1.5; 9}\nmatrix mw = {2; 0; 3; 1; NA}\n"
                "series x = mx\nseries w = mw\n"),
            0)
      << out();
  wv = series_index(dset, "w");
  xv = series_index(dset, "x");
  int wl[] = {1, xv};
  s = get_weighted_summary(wl, wv, dset, 0, &err);
  ASSERT_NE(s, nullptr) << err;
  SeriesSummary got = s->stats[0];
  free_summary(s);
  const double rep[] = {3, 3, 4, 4, 4, 1.5};
  SeriesSummary want;
  ASSERT_EQ(series_summary(0, 5, rep, want), 0);
  EXPECT_EQ(got.n, 3);
  EXPECT_EQ(got.missing, 2);
  for (auto [a, b] : {std::pair{got.mean, want.mean},
                      {got.sd, want.sd},
                      {got.min, want.min},
                      {got.max, want.max},
                      {got.median, want.median},
                      {got.skewness, want.skewness},
                      {got.excess_kurtosis, want.excess_kurtosis}})
    EXPECT_NEAR(a, b, 1e-12);

  EXPECT_EQ(run("series nw = -w\nsummary x --weights=nw\n"), E_DATA);
  EXPECT_TRUE(has("'nw' has negative values")) << out();
  EXPECT_EQ(run("summary x --weights=nosuch\n"), E_UNKVAR);
  EXPECT_EQ(run("summary x --weights=w --by=w\n"), E_BADCOMBO);
  EXPECT_TRUE(has("--by and --weights cannot go together")) << out();
}

// The settings written to a file come back from it; the file is refused
// with a setting beside it, with both options, or when it cannot be read.
TEST_F(ExecOptions, SetToFileAndFromFile) {
  gchar *dir = g_dir_make_tmp("vzset-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string f = std::string(dir) + "/settings.inp";
  ASSERT_EQ(run("set digits 9\nset bfgs_toler 1e-9\nset --to-file=\"" + f + "\"\n"), 0) << out();
  gchar *text = nullptr;
  ASSERT_TRUE(g_file_get_contents(f.c_str(), &text, nullptr, nullptr));
  EXPECT_NE(std::string(text).find("set digits 9\n"), std::string::npos) << text;
  g_free(text);
  ASSERT_EQ(run("set digits 4\nset bfgs_toler 0.01\n"), 0) << out();
  ASSERT_EQ(run("set --from-file=\"" + f + "\"\n"), 0) << out();
  EXPECT_EQ(libset_get_int(LIBSET_DIGITS), 9);
  EXPECT_DOUBLE_EQ(libset_get_double(LIBSET_BFGS_TOLER), 1e-9);

  EXPECT_EQ(run("set digits 3 --to-file=\"" + f + "\"\n"), E_ARGS);
  EXPECT_TRUE(has("set --to-file: no setting goes with it")) << out();
  EXPECT_EQ(run("set --to-file=a --from-file=b\n"), E_BADCOMBO);
  EXPECT_EQ(run("set --from-file=\"" + std::string(dir) + "/none.inp\"\n"), E_FOPEN);
  ASSERT_TRUE(g_file_set_contents(f.c_str(), "set digits\n", -1, nullptr));
  EXPECT_EQ(run("set --from-file=\"" + f + "\"\n"), E_PARSE);
  g_remove(f.c_str());
  g_rmdir(dir);
  g_free(dir);
  libset_restore_defaults();
}

TEST_F(ExecOptions, QuietStoreAndInclude) {
  gchar *dir = g_dir_make_tmp("vzopt-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string file = std::string(dir) + "/d.csv";
  std::string inc = std::string(dir) + "/inc.inp";
  ASSERT_TRUE(g_file_set_contents(inc.c_str(), "scalar k = 3\n", -1, nullptr));
  libset_set_bool(LIBSET_MESSAGES_ON, 1);
  ASSERT_EQ(run("nulldata 3\nstore \"" + file + "\"\n"), 0) << out();
  EXPECT_TRUE(has("wrote")) << out();
  ASSERT_EQ(run("store \"" + file + "\" --quiet\n"), 0) << out();
  EXPECT_FALSE(has("wrote")) << out();
  ASSERT_EQ(run("include \"" + inc + "\" --quiet\n"), 0) << out();
  EXPECT_FALSE(has("inc.inp")) << out();
  EXPECT_EQ(scalar("k"), 3);
  libset_set_bool(LIBSET_MESSAGES_ON, 0);
  g_unlink(file.c_str());
  g_unlink(inc.c_str());
  g_rmdir(dir);
  g_free(dir);
}

} // namespace

namespace {

TEST_F(ExecOptions, Ar1NoCorcGoesWithHilu) {
  ASSERT_EQ(run("nulldata 20\nsetobs 1 1 --time-series\nseries x = index\n"
                "series y = x + (index % 3)\n"),
            0);
  EXPECT_EQ(run("ar1 y 0 x --no-corc --quiet\n"), E_BADCOMBO);
  EXPECT_TRUE(has("ar1 --no-corc: goes with --hilu")) << out();
  EXPECT_EQ(run("ar1 y 0 x --hilu --no-corc --quiet\n"), 0) << out();
}

} // namespace

namespace {

// Each option an estimator or statistics command declares changes what the
// command prints or the series it makes (or refuses the line itself): run
// with and without it on data where it matters.
TEST_F(ExecOptions, DeclaredOptionsChangeWhatTheCommandDoes) {
  const char *setup = "nulldata 40\nset seed 11\nseries x = normal()\nseries z = normal()\n"
                      "series y = 1 + x + normal()\nseries d = (y > 1)\n"
                      "series c = floor(exp(1 + 0.3 * x + normal()))\nseries g = index % 3\n"
                      "series w = (index == 3) ? 0 : 1 + uniform()\n"
                      "series zm = (index == 5) ? NA : z\n"
                      "series h = (g == 2 && d == 1) ? 0 : g\n";
  const std::map<std::string, std::string> base = {
      {"ols", "ols y 0 x"},         {"wls", "wls w y 0 x"},
      {"hsk", "hsk y 0 x"},         {"tsls", "tsls y 0 x ; 0 z"},
      {"logit", "logit d 0 x"},     {"probit", "probit d 0 x"},
      {"poisson", "poisson c 0 x"}, {"negbin", "negbin c 0 x"},
      {"lad", "lad y 0 x"},         {"quantreg", "quantreg 0.5 y 0 x"},
      {"mpols", "mpols y 0 x"},     {"summary", "summary x y"},
      {"corr", "corr x y zm"},      {"freq", "freq x"},
      {"normtest", "normtest x"},   {"xtab", "xtab h d"},
      {"pca", "pca x y z"},         {"mahal", "mahal x y"}};
  const std::map<std::string, std::string> values = {
      {"cluster", "g"}, {"weights", "w"}, {"poly", "x"},     {"by", "g"},
      {"nbins", "5"},   {"min", "-3"},    {"binwidth", "1"}, {"intervals", "0.9"}};
  // options whose effect the printed text does not show here, and why
  const std::set<std::string> unseen = {
      "normtest --dhansen", // the test normtest runs by default
  };
  for (const auto &[word, line] : base) {
    int ci = vemzo_command_number(word.c_str());
    ASSERT_GT(ci, 0) << word;
    const char *declared = vexec::handled_option_words(ci);
    ASSERT_NE(declared, nullptr) << word;
    ASSERT_EQ(run(setup), 0) << out();
    int err0 = run(line + "\n");
    ASSERT_EQ(err0, 0) << line << ": " << out();
    // what the command prints and the series it leaves behind
    auto seen = [&]() {
      std::string t = out();
      for (int i = 0; i < dset->series_count; i++)
        t += std::string(" ") + dset->series_names[i];
      return t;
    };
    std::string plain = seen();
    for (const std::string &ow : words_of(declared)) {
      if (unseen.count(word + " --" + ow))
        continue;
      auto v = values.find(ow);
      std::string l = line + " --" + ow + (v == values.end() ? "" : "=" + v->second);
      ASSERT_EQ(run(setup), 0);
      int err = run(l + "\n");
      EXPECT_TRUE(err != 0 || seen() != plain) << l << " does what " << line << " does";
    }
  }
}

} // namespace
