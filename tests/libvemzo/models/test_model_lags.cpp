// Lag and lead terms in the lists of the estimators, string-valued series
// in a regression, and the count in the degrees-of-freedom message.
// Expected values: fits on lag series built by hand in the test, and the
// closed-form slope of a simple regression (tolerance 1e-10 relative).
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/model.h>

#include "tests/libvemzo/models/model_exec_fixture.h"

namespace {

constexpr int N = 24;

class LagTermsTest : public ModelExecTest {
protected:
  void SetUp() override {
    ModelExecTest::SetUp();
    ASSERT_EQ(run("nulldata 24\nsetobs 1 2001 --time-series\n"
                  "series x = 0\nseries z = 0\nseries y = 0\nseries yb = 0\n"
                  "series yc = 0\nseries w = 0\nseries xl = NA\nseries zl = NA\n"
                  "series xl2 = NA\nseries xf = NA\n"),
              0)
        << out();
    // made-up data; y depends on the previous x, so the lag matters
    for (int t = 0; t < N; t++) {
      x[t] = 3 * std::sin(1.3 * t) + 0.1 * t + (t * 37 % 11) / 5.0;
      z[t] = 2 * std::cos(0.7 * t) + (t * 7) % 5;
      col("x")[t] = x[t];
      col("z")[t] = z[t];
    }
    for (int t = 0; t < N; t++) {
      double e = ((t * 13) % 7 - 3) / 3.0;
      double xprev = t > 0 ? x[t - 1] : 0;
      col("y")[t] = 1 + 0.5 * xprev + 0.3 * z[t] + e;
      col("yb")[t] = (xprev + e > 0.4) ? 1 : 0;
      col("yc")[t] = std::floor(std::exp(0.5 + 0.2 * xprev)) * ((t * 11) % 4);
      col("w")[t] = 1 + t % 3;
    }
    // the lags and the lead, by hand
    for (int t = 0; t < N; t++) {
      col("xl")[t] = t >= 1 ? x[t - 1] : NAN;
      col("xl2")[t] = t >= 2 ? x[t - 2] : NAN;
      col("zl")[t] = t >= 1 ? z[t - 1] : NAN;
      col("xf")[t] = t + 1 < N ? x[t + 1] : NAN;
    }
  }
  double *col(const char *name) {
    int v = current_series_index(dset, name);
    EXPECT_GT(v, 0) << name;
    return dset->values[v];
  }
  struct Fit {
    std::vector<double> coeffs;
    std::vector<std::string> names;
    int nobs = 0, t1 = -1, t2 = -1;
  };
  Fit fit(const std::string &line) {
    Fit f;
    int err = run(line + " --quiet\n");
    EXPECT_EQ(err, 0) << line << ": " << out();
    if (err)
      return f;
    for (int i = 0; i < working->n_coeffs; i++) {
      char buf[VNAMELEN];
      f.coeffs.push_back(working->coeffs[i]);
      f.names.emplace_back(vemzo_model_get_param_name(working, dset, i, buf));
    }
    f.nobs = working->n_used_obs;
    f.t1 = working->sample_first;
    f.t2 = working->sample_last;
    return f;
  }
  void expect_same_fit(const Fit &a, const Fit &b, const std::string &what) {
    ASSERT_EQ(a.coeffs.size(), b.coeffs.size()) << what;
    for (size_t i = 0; i < a.coeffs.size(); i++)
      EXPECT_NEAR(a.coeffs[i], b.coeffs[i], 1e-10 * (1 + std::fabs(b.coeffs[i])))
          << what << " coefficient " << i;
    EXPECT_EQ(a.nobs, b.nobs) << what;
    EXPECT_EQ(a.t1, b.t1) << what;
    EXPECT_EQ(a.t2, b.t2) << what;
  }
  double x[N], z[N];
};

// Every estimator that takes a list fits the lag series, named x_1, over
// the sample the lag leaves (the first observation goes): the same fit as
// on the lag built by hand.
TEST_F(LagTermsTest, EveryEstimatorFitsTheLagSeries) {
  struct Case {
    const char *lagged, *by_hand;
  };
  const Case cases[] = {
      {"ols y 0 x(-1) z", "ols y 0 xl z"},
      {"wls w y 0 x(-1) z", "wls w y 0 xl z"},
      {"hsk y 0 x(-1) z", "hsk y 0 xl z"},
      {"tsls y 0 x(-1) z ; 0 z z(-1) x(-2)", "tsls y 0 xl z ; 0 z zl xl2"},
      {"ar1 y 0 x(-1) z", "ar1 y 0 xl z"},
      {"logit yb 0 x(-1)", "logit yb 0 xl"},
      {"probit yb 0 x(-1)", "probit yb 0 xl"},
      {"poisson yc 0 x(-1)", "poisson yc 0 xl"},
      {"negbin yc 0 x(-1)", "negbin yc 0 xl"},
      {"lad y 0 x(-1) z", "lad y 0 xl z"},
      {"quantreg 0.25 y 0 x(-1) z", "quantreg 0.25 y 0 xl z"},
      {"mpols y 0 x(-1) z", "mpols y 0 xl z"},
  };
  for (const Case &c : cases) {
    Fit lagged = fit(c.lagged);
    Fit hand = fit(c.by_hand);
    expect_same_fit(lagged, hand, c.lagged);
    ASSERT_GE(lagged.names.size(), 2u) << c.lagged;
    EXPECT_EQ(lagged.names[1], "x_1") << c.lagged;
  }
  // ar1 loses one more observation to its own transformation
  EXPECT_EQ(fit("ols y 0 x(-1) z").t1, 1);
  EXPECT_EQ(fit("ols y 0 x(-1) z").nobs, N - 1);
}

// Intercept and slope of the simple regression of ys on xs:
// b = Sxy / Sxx, a = ybar - b xbar.
std::pair<double, double> simple_fit(const std::vector<double> &xs, const std::vector<double> &ys) {
  double mx = 0, my = 0;
  for (size_t i = 0; i < xs.size(); i++) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= xs.size();
  my /= ys.size();
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < xs.size(); i++) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  return {my - sxy / sxx * mx, sxy / sxx};
}

// y on x(-1), and y on its own lag (the regressor is y_1, no clash with y):
// the closed form over t = 1..N-1, and not the fit on x itself.
TEST_F(LagTermsTest, SimpleRegressionsOnLagsMatchTheClosedForm) {
  const double *y = col("y");
  std::vector<double> xprev(x, x + N - 1), yprev(y, y + N - 1), ynow(y + 1, y + N);
  auto [a, b] = simple_fit(xprev, ynow);
  Fit f = fit("ols y 0 x(-1)");
  ASSERT_EQ(f.coeffs.size(), 2u);
  EXPECT_NEAR(f.coeffs[0], a, 1e-10 * (1 + std::fabs(a)));
  EXPECT_NEAR(f.coeffs[1], b, 1e-10 * std::fabs(b));
  Fit plain = fit("ols y 0 x");
  EXPECT_GT(std::fabs(plain.coeffs[1] - f.coeffs[1]), 1e-3);

  auto [ay, by] = simple_fit(yprev, ynow);
  Fit own = fit("ols y 0 y(-1)");
  ASSERT_EQ(own.names.size(), 2u);
  EXPECT_EQ(own.names[1], "y_1");
  EXPECT_NEAR(own.coeffs[0], ay, 1e-10 * (1 + std::fabs(ay)));
  EXPECT_NEAR(own.coeffs[1], by, 1e-10 * std::fabs(by));
}

// Ranges, leads and named lists expand to one lag series each, member by
// member; the series carry their parent and lag.
TEST_F(LagTermsTest, RangesLeadsAndListsOfLags) {
  Fit lagged = fit("ols y 0 x(0 to -2) x(+1)");
  Fit hand = fit("ols y 0 x xl xl2 xf");
  expect_same_fit(lagged, hand, "range and lead");
  EXPECT_EQ(lagged.names, (std::vector<std::string>{"const", "x", "x_1", "x_2", "x_f1"}));
  EXPECT_EQ(lagged.t1, 2);
  EXPECT_EQ(lagged.t2, N - 2);

  const int xv = current_series_index(dset, "x");
  const int x1 = current_series_index(dset, "x_1");
  const int xf1 = current_series_index(dset, "x_f1");
  ASSERT_GT(x1, 0);
  ASSERT_GT(xf1, 0);
  EXPECT_EQ(series_get_parent_id(dset, x1), xv);
  EXPECT_EQ(series_get_lag(dset, x1), 1);
  EXPECT_EQ(series_get_parent_id(dset, xf1), xv);
  EXPECT_EQ(series_get_lag(dset, xf1), -1);

  ASSERT_EQ(run("list L = x z\n"), 0) << out();
  Fit fromlist = fit("ols y 0 L(-1)");
  Fit byhand = fit("ols y 0 xl zl");
  expect_same_fit(fromlist, byhand, "list lag");
  EXPECT_EQ(fromlist.names, (std::vector<std::string>{"const", "x_1", "z_1"}));

  // lag terms inside a list definition
  ASSERT_EQ(run("list K = x(-1 to -2) z\nlist M = L(-1)\n"), 0) << out();
  expect_same_fit(fit("ols y 0 K"), fit("ols y 0 xl xl2 z"), "list of lags");
  expect_same_fit(fit("ols y 0 M"), fit("ols y 0 xl zl"), "lagged list in a list");
  // a function call is no lag term
  ASSERT_EQ(run("list P = lags(1, z)\n"), 0) << out();
  expect_same_fit(fit("ols y 0 x P"), fit("ols y 0 x zl"), "lags()");
}

// A lag series is made once and follows its parent: a second run adds no
// series, and a changed x gives a changed x_1.
TEST_F(LagTermsTest, LagSeriesAreReusedAndRefreshed) {
  fit("ols y 0 x(-1)");
  const int nseries = dset->series_count;
  fit("ols y 0 x(-1)");
  EXPECT_EQ(dset->series_count, nseries);
  for (int t = 0; t < N; t++) {
    x[t] = x[t] * 2 + 1;
    col("x")[t] = x[t];
    col("xl")[t] = t >= 1 ? x[t - 1] : NAN;
  }
  expect_same_fit(fit("ols y 0 x(-1)"), fit("ols y 0 xl"), "after x changed");
  EXPECT_EQ(dset->series_count, nseries);
  // values the user writes into it are kept: it is no longer the lag
  for (const char *edit : {"series x_1 = x_1 * 2\n", "x_1[5] = 100\n"}) {
    ASSERT_EQ(run("ols y 0 x(-1) --quiet\n"), 0) << out();
    ASSERT_EQ(run(edit), 0) << out();
    std::vector<double> kept(col("x_1"), col("x_1") + N);
    EXPECT_EQ(run("ols y 0 x(-1)\n"), E_DATA) << edit;
    EXPECT_NE(out().find("x_1 exists already and is not that lag"), std::string::npos) << out();
    for (int t = 1; t < N; t++)
      EXPECT_EQ(col("x_1")[t], kept[t]) << edit << t;
    ASSERT_EQ(run("delete x_1\n"), 0) << out();
  }
}

// The statistics commands take lag terms as the estimators do.
TEST_F(LagTermsTest, StatisticsCommandsDescribeTheLag) {
  ASSERT_EQ(run("summary x(-1)\n"), 0) << out();
  EXPECT_NE(out().find("for the variable 'x_1' (23 valid observations)"), std::string::npos)
      << out();
  ASSERT_EQ(run("corr x x(-1)\n"), 0) << out();
  EXPECT_NE(out().find("x_1"), std::string::npos) << out();
  // the correlation of x with its lag, by hand
  double mx = 0, ml = 0;
  for (int t = 1; t < N; t++) {
    mx += x[t];
    ml += x[t - 1];
  }
  mx /= N - 1;
  ml /= N - 1;
  double sxy = 0, sxx = 0, syy = 0;
  for (int t = 1; t < N; t++) {
    sxy += (x[t] - mx) * (x[t - 1] - ml);
    sxx += (x[t] - mx) * (x[t] - mx);
    syy += (x[t - 1] - ml) * (x[t - 1] - ml);
  }
  char r[32];
  g_snprintf(r, sizeof r, "%.4f", sxy / std::sqrt(sxx * syy));
  EXPECT_NE(out().find(r), std::string::npos) << r << "\n" << out();
}

TEST_F(LagTermsTest, ANameThatIsTakenIsNeverOverwritten) {
  ASSERT_EQ(run("series x_1 = 5\n"), 0) << out();
  EXPECT_EQ(run("ols y 0 x(-1)\n"), E_DATA);
  EXPECT_NE(out().find("x_1 exists already and is not that lag"), std::string::npos) << out();
  EXPECT_EQ(col("x_1")[3], 5);
  // a series of that name holding the lag itself serves
  ASSERT_EQ(run("series x_1 = x(-1)\n"), 0) << out();
  const int nseries = dset->series_count;
  expect_same_fit(fit("ols y 0 x(-1)"), fit("ols y 0 xl"), "hand-made x_1");
  EXPECT_EQ(dset->series_count, nseries);
  // a scalar of the name
  ASSERT_EQ(run("scalar z_2 = 1\n"), 0) << out();
  EXPECT_EQ(run("ols y 0 z(-2)\n"), E_DATA);
  EXPECT_NE(out().find("z_2 is taken by a scalar"), std::string::npos) << out();
}

// The printed model: the sample starts where the lag allows and the row is
// named after the lag series. By hand, on the pairs (x(t-1), y(t)) = (1,2)
// (4,9) (2,4) (8,12) (5,8): Sxy = 42, Sxx = 30, so b = 1.4, a = 7 - 1.4 * 4 =
// 1.4; SSR = 5.2, se(b) = sqrt(5.2 / 3 / 30) = 0.240370, se(a) =
// sqrt(5.2 / 3 * (1 / 5 + 16 / 30)) = 1.12744; R-squared = 1 - 5.2 / 64.
TEST_F(ModelExecTest, PrintedModelOnALag) {
  ASSERT_EQ(run("nulldata 6\nsetobs 1 2001 --time-series\n"
                "series x = {1, 4, 2, 8, 5, 7}'\nseries y = {3, 2, 9, 4, 12, 8}'\n"),
            0)
      << out();
  ASSERT_EQ(run("ols y 0 x(-1)\n"), 0) << out();
  const std::string expected =
      "Model 1: OLS, using observations 2002-2006\n"
      "Dependent variable: y\n"
      "\n"
      "               coefficient    std. error   t-ratio     p-value\n"
      "  ------------------------------------------------------------\n"
      "  const            1.40000       1.12744     1.242      0.3026\n"
      "  x_1              1.40000      0.240370     5.824      0.0101 **\n";
  EXPECT_EQ(out().substr(0, expected.size()), expected) << out();
  EXPECT_NE(out().find("R-squared                 0.918750"), std::string::npos) << out();
}

TEST(LagSeries, PanelLagsStayInsideTheirUnit) {
  // two units of three periods: 1 2 3 | 10 20 30
  Dataset *d = create_new_dataset(2, 6, 0);
  ASSERT_NE(d, nullptr);
  d->structure = DS_STACKED_TIME_SERIES;
  d->frequency = 3;
  const double vals[6] = {1, 2, 3, 10, 20, 30};
  for (int t = 0; t < 6; t++)
    d->values[1][t] = vals[t];
  ASSERT_EQ(dataset_rename_series(d, 1, "x"), 0);
  ASSERT_EQ(panel_periods(d), 3);
  int v = laggenr(1, 1, d);
  ASSERT_GT(v, 1);
  const double *l = d->values[v];
  EXPECT_TRUE(std::isnan(l[0]));
  EXPECT_EQ(l[1], 1);
  EXPECT_EQ(l[2], 2);
  EXPECT_TRUE(std::isnan(l[3])); // not the last period of unit 1
  EXPECT_EQ(l[4], 10);
  int f = laggenr(1, -1, d);
  ASSERT_GT(f, v);
  EXPECT_EQ(d->values[f][1], 3);
  EXPECT_TRUE(std::isnan(d->values[f][2]));
  EXPECT_STREQ(d->series_names[f], "x_f1");
  destroy_dataset(d);
}

TEST_F(LagTermsTest, StringValuedSeriesAreRefusedByName) {
  const char *strs[N];
  for (int t = 0; t < N; t++)
    strs[t] = t % 2 ? "north" : "south";
  ASSERT_EQ(run("series region = NA\n"), 0);
  ASSERT_EQ(series_set_string_vals_from_obs(dset, current_series_index(dset, "region"), strs), 0);
  const char *lines[] = {"ols y 0 x region", "ols region 0 x", "logit yb 0 region",
                         "tsls y 0 x ; 0 region z", "wls region y 0 x"};
  for (const char *l : lines) {
    EXPECT_EQ(run(std::string(l) + "\n"), E_TYPES) << l;
    EXPECT_NE(out().find("region is a string-valued series and cannot be used in a regression"),
              std::string::npos)
        << l << ": " << out();
  }
  // nor does its lag pass for a number
  EXPECT_NE(run("ols y 0 x region(-1)\n"), 0);
  EXPECT_NE(out().find("region is a string-valued series and cannot be lagged"), std::string::npos)
      << out();
  EXPECT_EQ(current_series_index(dset, "region_1"), -1);
}

// The message counts the coefficients of the model as specified (after
// lag terms are expanded) and the observations used.
TEST_F(LagTermsTest, DegreesOfFreedomMessageCountsTheModel) {
  struct Case {
    const char *smpl, *line, *text;
  };
  const Case cases[] = {
      {"smpl 2001 2003", "ols y 0 x z w",
       "Insufficient degrees of freedom: 3 observations for 4 coefficients"},
      {"smpl 2001 2005", "ols y 0 x(-1 to -3)",
       "Insufficient degrees of freedom: 2 observations for 4 coefficients"},
      {"smpl 2001 2003", "mpols y 0 x z w",
       "Insufficient degrees of freedom: 3 observations for 4 coefficients"},
      {"smpl 2001 2003", "poisson yc 0 x z w", "Too few observations (3) for 4 parameters"},
      {"smpl 2001 2003", "logit yb 0 x z w", "Too few observations (3) for 4 parameters"},
      {"smpl 2001 2005", "ar1 y 0 x z w", "ar1: 5 observations are too few for 4 regressors"},
      {"smpl 2001 2003", "lad y 0 x z w",
       "Too few observations: 3 for 4 parameters (more are needed)"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.smpl) + "\n"), 0) << out();
    EXPECT_EQ(run(std::string(c.line) + "\n"), E_DF) << c.line << ": " << out();
    EXPECT_NE(out().find(c.text), std::string::npos) << c.line << ": " << out();
  }
}

} // namespace
