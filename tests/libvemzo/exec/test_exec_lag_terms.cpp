// Lag terms (x(-1), x(-1 to -2), z(+1), L(-1)) in the lists of the data
// commands the executor runs, and the lag series the lags command makes.
// Expected values are lags, leads and transformations built by hand in the
// test (tolerance 1e-12 relative); names and attributes are checked on the
// dataset.
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>

#include "tests/libvemzo/exec/exec_fixture.h"

namespace {

constexpr int N = 8;
using Vec = std::vector<double>;

// x shifted by k (k > 0 a lag, k < 0 a lead), missing where it leaves the data.
Vec shift(const Vec &x, int k) {
  Vec out(x.size(), NAN);
  for (int t = 0; t < static_cast<int>(x.size()); t++) {
    int s = t - k;
    if (s >= 0 && s < static_cast<int>(x.size()))
      out[t] = x[s];
  }
  return out;
}

Vec map(const Vec &x, const std::function<double(double)> &f) {
  Vec out(x.size());
  for (size_t t = 0; t < x.size(); t++)
    out[t] = std::isnan(x[t]) ? NAN : f(x[t]);
  return out;
}

// x[t] - x[t-p] (missing where either is).
Vec diff_by(const Vec &x, int p) {
  Vec out(x.size(), NAN);
  for (size_t t = p; t < x.size(); t++)
    out[t] = x[t] - x[t - p];
  return out;
}

// Mean and the sum of squared deviations over the observations present.
void moments(const Vec &x, double *mean, double *ss, int *n) {
  double s = 0;
  *n = 0;
  for (double v : x)
    if (!std::isnan(v)) {
      s += v;
      ++*n;
    }
  *mean = s / *n;
  *ss = 0;
  for (double v : x)
    if (!std::isnan(v))
      *ss += (v - *mean) * (v - *mean);
}

Vec standardized(const Vec &x, bool df_corr, bool centre_only) {
  double m = 0, ss = 0;
  int n = 0;
  moments(x, &m, &ss, &n);
  double sd = std::sqrt(ss / (df_corr ? n - 1 : n));
  return map(x, [&](double v) { return centre_only ? v - m : (v - m) / sd; });
}

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

class LagTermCommands : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    x = {2.5, 3.1, 7.4, 4.2, 9.9, 6.3, 5.8, 11.2};
    z = {-1.0, 4.0, 2.5, 0.5, 3.0, -2.0, 6.5, 1.5};
    d = {0, 2, 1, 1, 0, 2, 2, 1};
    fresh_data();
  }
  // Quarterly data from 2001:1 with x, z and a discrete d, nothing else made.
  void fresh_data() {
    user_vars_clear();
    ASSERT_EQ(run("nulldata 8\nsetobs 4 2001:1 --time-series\n"
                  "series x = 0\nseries z = 0\nseries d = 0\n"),
              0)
        << out();
    for (int t = 0; t < N; t++) {
      col("x")[t] = x[t];
      col("z")[t] = z[t];
      col("d")[t] = d[t];
    }
  }
  double *col(const char *name) {
    int v = current_series_index(dset, name);
    EXPECT_GT(v, 0) << name;
    return v > 0 ? dset->values[v] : nullptr;
  }
  // Adds a series of the given values (by hand, no lag attributes).
  void add(const char *name, const Vec &vals) {
    ASSERT_EQ(run(std::string("series ") + name + " = NA\n"), 0) << out();
    for (int t = 0; t < N; t++)
      col(name)[t] = vals[t];
  }
  void expect_series(const char *name, const Vec &want, const std::string &what) {
    int v = current_series_index(dset, name);
    ASSERT_GT(v, 0) << what << ": no series " << name;
    for (int t = 0; t < N; t++) {
      double got = dset->values[v][t];
      if (std::isnan(want[t]))
        EXPECT_TRUE(std::isnan(got)) << what << ": " << name << "[" << t << "] = " << got;
      else
        EXPECT_NEAR(got, want[t], 1e-12 * (1 + std::fabs(want[t])))
            << what << ": " << name << "[" << t << "]";
    }
  }
  // name is a lag series of parent at lag k (k < 0 a lead).
  void expect_lag_series(const char *name, const char *parent, int k, const Vec &parent_vals,
                         const std::string &what) {
    int v = current_series_index(dset, name);
    ASSERT_GT(v, 0) << what << ": no series " << name;
    EXPECT_EQ(series_get_parent_id(dset, v), current_series_index(dset, parent))
        << what << ": " << name;
    EXPECT_EQ(series_get_lag(dset, v), k) << what << ": " << name;
    expect_series(name, shift(parent_vals, k), what);
  }
  std::vector<std::string> names_from(int first) {
    std::vector<std::string> out;
    for (int v = first; v < dset->series_count; v++)
      out.emplace_back(dset->series_names[v]);
    return out;
  }

  Vec x, z, d;
};

// A transformation of a lag term is that of the lag series: the lag series
// is made (named, with its parent and lag) and transformed, nothing else.
TEST_F(LagTermCommands, TransformationsOfALagTermTransformTheLagSeries) {
  const Vec xl = shift(x, 1), zf = shift(z, -1);
  struct Case {
    const char *line;
    std::vector<std::string> made; // new series, in order
    const char *result;
    Vec want;
  };
  const Case cases[] = {
      {"logs x(-1)", {"x_1", "l_x_1"}, "l_x_1", map(xl, [](double v) { return std::log(v); })},
      {"square x(-1)", {"x_1", "sq_x_1"}, "sq_x_1", map(xl, [](double v) { return v * v; })},
      {"diff x(-1)", {"x_1", "d_x_1"}, "d_x_1", diff_by(xl, 1)},
      {"ldiff x(-1)",
       {"x_1", "ld_x_1"},
       "ld_x_1",
       diff_by(map(xl, [](double v) { return std::log(v); }), 1)},
      {"sdiff x(-1)", {"x_1", "sd_x_1"}, "sd_x_1", diff_by(xl, 4)},
      {"stdize x(-1)", {"x_1", "s_x_1"}, "s_x_1", standardized(xl, true, false)},
      {"diff z(+1)", {"z_f1", "d_z_f1"}, "d_z_f1", diff_by(zf, 1)},
  };
  for (const Case &c : cases) {
    fresh_data();
    int before = dset->series_count;
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    EXPECT_EQ(names_from(before), c.made) << c.line;
    if (c.made[0] == "x_1")
      expect_lag_series("x_1", "x", 1, x, c.line);
    else
      expect_lag_series("z_f1", "z", -1, z, c.line);
    expect_series(c.result, c.want, c.line);
  }

  // dummies of the lag of a discrete series: missing where the lag is
  fresh_data();
  ASSERT_EQ(run("dummify d(-1)\n"), 0) << out();
  expect_lag_series("d_1", "d", 1, d, "dummify d(-1)");
  const Vec dl = shift(d, 1);
  for (int k = 0; k <= 2; k++) {
    std::string nm = "Dd_1_" + std::to_string(k);
    expect_series(nm.c_str(), map(dl, [k](double v) { return v == k ? 1.0 : 0.0; }),
                  "dummify d(-1)");
    // the series list nests dummies by their parent and the dummify mark
    int v = current_series_index(dset, nm.c_str());
    EXPECT_EQ(series_get_parent_id(dset, v), current_series_index(dset, "d_1")) << nm;
    EXPECT_EQ(series_get_transform(dset, v), CMD_DUMMIFY) << nm;
  }
}

// Run again (a loop runs the same record), a lag term still stands for the
// lag of the parent: no lag of the lag series appears.
TEST_F(LagTermCommands, ARepeatedLineFindsTheSameLagSeries) {
  int before = dset->series_count;
  ASSERT_EQ(run("loop 3 --quiet\n  logs x(-1)\nendloop\nsquare x(-1)\n"), 0) << out();
  EXPECT_EQ(names_from(before), (std::vector<std::string>{"x_1", "l_x_1", "sq_x_1"}));
}

// lags makes the series x(-1) finds: named x_1, x_2, with x as parent and
// the lag as attribute, series by series or with --bylag lag by lag.
TEST_F(LagTermCommands, LagsMakesTheLagSeriesOfEachTerm) {
  struct Case {
    const char *line;
    std::vector<std::string> made;
    std::vector<int> lags;
  };
  const Case cases[] = {
      {"lags 2 ; x z", {"x_1", "x_2", "z_1", "z_2"}, {1, 2, 1, 2}},
      {"lags 2 ; x z --bylag", {"x_1", "z_1", "x_2", "z_2"}, {1, 1, 2, 2}},
      // quarterly data: four lags without an order
      {"lags x", {"x_1", "x_2", "x_3", "x_4"}, {1, 2, 3, 4}},
      {"list L = x z\nlags 1 ; L", {"x_1", "z_1"}, {1, 1}},
  };
  for (const Case &c : cases) {
    fresh_data();
    int before = dset->series_count;
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    ASSERT_EQ(names_from(before), c.made) << c.line;
    for (size_t i = 0; i < c.made.size(); i++) {
      bool of_x = c.made[i][0] == 'x';
      expect_lag_series(c.made[i].c_str(), of_x ? "x" : "z", c.lags[i], of_x ? x : z, c.line);
    }
  }

  // a regression on x(-2) and print x(-1) use them: no new series
  fresh_data();
  ASSERT_EQ(run("lags 2 ; x\n"), 0) << out();
  int count = dset->series_count;
  ASSERT_EQ(run("ols z 0 x(-2) --quiet\nprint x(-1)\n"), 0) << out();
  EXPECT_EQ(dset->series_count, count);
  EXPECT_NE(out().find("x_1:"), std::string::npos) << out();
}

// A lags line that fails leaves the dataset as it was: the lags made for
// the members before the failure go again, a series of the name is kept.
TEST_F(LagTermCommands, FailedLagsLeaveNoSeriesBehind) {
  const char *strs[N] = {"a", "b", "a", "c", "b", "a", "c", "c"};
  struct Case {
    const char *line;
    const char *message;
  };
  const Case cases[] = {
      {"lags 1 ; x s", "s is a string-valued series and cannot be lagged"},
      {"lags 8 ; z", "z(-8): the lag leaves no observations"},
      {"lags 2 ; z x", "a series named x_2 exists already and is not that lag"},
  };
  for (const Case &c : cases) {
    fresh_data();
    ASSERT_EQ(run("series s = NA\nseries x_2 = 0\n"), 0) << out();
    ASSERT_EQ(series_set_string_vals_from_obs(dset, current_series_index(dset, "s"), strs), 0);
    int before = dset->series_count;
    EXPECT_NE(run(std::string(c.line) + "\n"), 0) << c.line;
    EXPECT_NE(out().find(c.message), std::string::npos) << c.line << ": " << out();
    EXPECT_EQ(dset->series_count, before) << c.line << ": " << out();
    expect_series("x_2", Vec(N, 0.0), c.line);
  }
}

// print shows a lag term as its lag series: the same text as a lag built
// by hand under the lag series' name, alone, in a range and by observation.
TEST_F(LagTermCommands, PrintShowsTheLagSeries) {
  add("xl", shift(x, 1));
  add("xl2", shift(x, 2));
  add("zl", shift(z, 1));
  ASSERT_EQ(run("list L = x z\n"), 0) << out();
  struct Case {
    const char *lagged, *by_hand;
    std::vector<std::pair<std::string, std::string>> renames; // hand name -> lag name
  };
  const Case cases[] = {
      {"print x(-1)", "print xl", {{"xl:", "x_1:"}}},
      {"print x(-1 to -2)", "print xl xl2", {{"xl:", "x_1:"}, {"xl2:", "x_2:"}}},
      {"print x x(-1 to -2) --byobs", "print x xl xl2 --byobs", {{"xl2", "x_2"}, {" xl ", "x_1 "}}},
      {"print L(-1) --byobs", "print xl zl --byobs", {{" xl ", "x_1 "}, {" zl\n", "z_1\n"}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.by_hand) + "\n"), 0) << c.by_hand << ": " << out();
    std::string want = out();
    for (const auto &r : c.renames)
      want = replace_all(want, r.first, r.second);
    ASSERT_EQ(run(std::string(c.lagged) + "\n"), 0) << c.lagged << ": " << out();
    EXPECT_EQ(out(), want) << c.lagged;
  }
  expect_lag_series("z_1", "z", 1, z, "print L(-1)");
  // an expression with a lag in it is still an expression
  EXPECT_EQ(run("print x(-1) + 1\n"), 0) << out();
  EXPECT_EQ(out().find("x_1:"), std::string::npos) << out();
}

// store writes a lag and a lead under the lag series' names, with the
// values of the ones built by hand.
TEST_F(LagTermCommands, StoreWritesTheLagSeries) {
  gchar *dir = g_dir_make_tmp("vzlagstore-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string lagged = std::string(dir) + "/lagged.csv";
  std::string hand = std::string(dir) + "/hand.csv";
  add("xl", shift(x, 1));
  add("zf", shift(z, -1));
  ASSERT_EQ(run("store \"" + hand + "\" xl zf\n"), 0) << out();
  ASSERT_EQ(run("store \"" + lagged + "\" x(-1) z(+1)\n"), 0) << out();
  std::string want = read_file(hand);
  ASSERT_EQ(want.compare(0, 10, "obs,xl,zf\n"), 0) << want;
  EXPECT_EQ(read_file(lagged), "obs,x_1,z_f1\n" + want.substr(10));
  g_unlink(lagged.c_str());
  g_unlink(hand.c_str());
  g_rmdir(dir);
  g_free(dir);
}

// Commands that act on the named series themselves take no lag term: an
// error naming it, and no lag series is made for it.
TEST_F(LagTermCommands, CommandsOnNamedSeriesRefuseLagTerms) {
  struct Case {
    const char *line, *message;
  };
  const Case cases[] = {
      {"delete x(-1)", "delete: x(-1) is a lag term"},
      {"delete z(+1)", "delete: z(+1) is a lag term"},
      {"rename x(-1) xlag", "rename: x(-1) is a lag term"},
      {"setinfo x(-2) --description=\"lagged\"", "setinfo: x(-2) is a lag term"},
      {"dataset sortby x(-1)", "dataset sortby: x(-1) is a lag term"},
      {"dataset renumber x(-1) 1", "dataset renumber: x(-1) is a lag term"},
  };
  int before = dset->series_count;
  for (const Case &c : cases) {
    EXPECT_EQ(run(std::string(c.line) + "\n"), E_TYPES) << c.line << ": " << out();
    EXPECT_NE(out().find(c.message), std::string::npos) << c.line << ": " << out();
    EXPECT_EQ(dset->series_count, before) << c.line;
  }
  expect_series("x", x, "after the refusals");
}

// stdize and square do what their options say.
TEST_F(LagTermCommands, StdizeAndSquareOptions) {
  struct Case {
    const char *line, *result;
    Vec want;
  };
  Vec xz(N);
  for (int t = 0; t < N; t++)
    xz[t] = x[t] * z[t];
  const Case cases[] = {
      {"stdize x", "s_x", standardized(x, true, false)},
      {"stdize x --no-df-corr", "s_x", standardized(x, false, false)},
      {"stdize x --center-only", "s_x", standardized(x, true, true)},
      {"square x z --cross", "x_z", xz},
      {"square x z --cross", "sq_z", map(z, [](double v) { return v * v; })},
  };
  for (const Case &c : cases) {
    fresh_data();
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    expect_series(c.result, c.want, c.line);
  }
  fresh_data();
  int before = dset->series_count;
  EXPECT_EQ(run("square x z\n"), 0);
  EXPECT_EQ(names_from(before), (std::vector<std::string>{"sq_x", "sq_z"}));
  EXPECT_EQ(run("stdize x --no-df-corr --center-only\n"), E_BADCOMBO);
  EXPECT_NE(out().find("cannot go together"), std::string::npos) << out();
}

} // namespace
