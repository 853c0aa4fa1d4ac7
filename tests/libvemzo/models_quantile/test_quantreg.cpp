// LAD and quantile regression: exact fits, standard errors and statistics
// against R's quantreg (rq method "br"; values from
// tests/fixtures/models/quantile/rq_reference.R), against brute force over
// every vertex on small data, and the errors for bad quantiles and designs.
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/model.h>
#include <vemzo/uservar.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vemzo::ModelPtr;
using vemzo::own_model;

// A dataset from a fixture CSV of numbers with a header line; series 0 is
// the constant, the columns follow as series 1, 2, ...
Dataset *load_csv(const std::string &file) {
  // The header is read first because its field count fixes the number of series. The rows follow,
  // and the dataset is created last, when both sizes are known. A field that is not a number makes
  // std::stod throw. The caller releases the result with destroy_dataset.
  std::ifstream in(fixture_path("models/quantile/" + file));
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream hs(line);
  for (std::string f; std::getline(hs, f, ',');)
    names.push_back(f);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    // Blank lines, such as one at the end of the file, do not count as observations.
    if (line.empty())
      continue;
    std::vector<double> r;
    std::stringstream ls(line);
    for (std::string f; std::getline(ls, f, ',');)
      r.push_back(std::stod(f));
    rows.push_back(r);
  }
  int nv = static_cast<int>(names.size());
  // One series more than the file has columns, because series 0 is the constant. A file with three
  // columns gives series 0 to 3, and column v lands in series v + 1.
  Dataset *d = create_new_dataset(nv + 1, static_cast<int>(rows.size()), 0);
  for (int v = 0; v < nv; v++) {
    dataset_rename_series(d, v + 1, names[v].c_str());
    // rows is indexed by observation and then column, the dataset by series and then observation,
    // so the copy transposes. A row must have at least as many fields as the header.
    for (size_t t = 0; t < rows.size(); t++)
      d->values[v + 1][t] = rows[t][v];
  }
  return d;
}

// A dataset of the given columns (series 1, 2, ... named y, x1, x2...).
Dataset *make_data(const std::vector<std::vector<double>> &cols) {
  // The first column sets the number of observations, so cols must not be empty and the other
  // columns need at least that many values.
  int n = static_cast<int>(cols[0].size());
  Dataset *d = create_new_dataset(static_cast<int>(cols.size()) + 1, n, 0);
  for (size_t v = 0; v < cols.size(); v++) {
    // Names run one behind the series numbers: column 0 is y in series 1, column 1 is x1 in series
    // 2. Lists in the tests use the series numbers, so x1 appears there as 2.
    std::string name = v == 0 ? "y" : "x" + std::to_string(v);
    dataset_rename_series(d, static_cast<int>(v) + 1, name.c_str());
    for (int t = 0; t < n; t++)
      d->values[v + 1][t] = cols[v][t];
  }
  return d;
}

// The tolerance is relative above 1 in absolute value and absolute below it. With tol 1e-11 a
// criterion of 196.86 may be off by about 2e-9, while with tol 1e-9 a coefficient of -0.48 may be
// off by 1e-9, not half of that.
void expect_rel(double got, double want, double tol, const char *what) {
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << what;
}

// Looks a statistic up by its exact label. When the label is missing the test is marked as failed
// and NAN goes back, so the caller's comparison fails as well instead of reading past the array.
double stat_value(const Model &m, const char *label) {
  for (int i = 0; i < m.n_stats; i++)
    if (strcmp(m.stats[i].label, label) == 0)
      return m.stats[i].value;
  ADD_FAILURE() << "no statistic " << label;
  return NAN;
}

// The minimised sum of check-function losses, stored on the model as a named data item. If the
// item is absent the result is NAN, which no EXPECT_NEAR accepts.
double objective(const Model &m) {
  auto *p = static_cast<double *>(vemzo_model_get_data(&m, "rq_objective"));
  return p ? *p : NAN;
}

// Expected results for one quantile, with coefficients in the order constant, x1, x2. The
// log-likelihood is n * (log(tau * (1 - tau)) - 1 - log(objective / n)): for tau 0.5, 50 *
// (-1.3863 - 1 + 0.4777) = -95.43. From it crit holds the Akaike, Schwarz and Hannan-Quinn
// criteria in that order, for instance 190.857 + 2 * 3 = 196.857. At tau 0.5 sar is twice the
// objective, as both signs of residual weigh one half.
struct RqCase {
  double tau;
  OptionFlags opt;
  double coef[3], se[3], objective, sar, ssr, lnl, crit[3];
};

// rq(y ~ x1 + x2, tau, method = "br"); summary(se = "iid") / "nid"
const RqCase rq_cases[] = {
    {0.5,
     0,
     {1.16754298946798, 0.891302505821633, -0.48340377369422},
     {0.717742238002104, 0.0648517291722587, 0.102012349173384},
     31.0096402621308,
     62.0192805242616,
     190.326244378535,
     -95.4284744015791,
     {196.856948803158, 202.593017819443, 199.041276600489}},
    {0.5,
     vemzo_opt('R'),
     {1.16754298946798, 0.891302505821633, -0.48340377369422},
     {0.748418074128396, 0.101352069637789, 0.105911487612233},
     31.0096402621308,
     62.0192805242616,
     190.326244378535,
     -95.4284744015791,
     {196.856948803158, 202.593017819443, 199.041276600489}},
    {0.25,
     0,
     {1.26160467409257, 0.787678737338598, -0.559842857616942},
     {0.711686674213547, 0.0643045776156024, 0.101151674888198},
     25.9216044555192,
     71.9444976215569,
     231.668093907408,
     -100.851509900097,
     {207.703019800195, 213.439088816479, 209.887347597525}},
    {0.25,
     vemzo_opt('R'),
     {1.26160467409257, 0.787678737338598, -0.559842857616942},
     {0.694710966330702, 0.131470706175634, 0.103117141654474},
     25.9216044555192,
     71.9444976215569,
     231.668093907408,
     -100.851509900097,
     {207.703019800195, 213.439088816479, 209.887347597525}},
};

// Shared by the quantreg and lad tests. An ASSERT that fails here leaves only this helper, so the
// calling test still runs its remaining checks.
void check_against_r(const Model &m, const RqCase &c) {
  ASSERT_EQ(m.error, 0) << vemzo_errmsg_get();
  ASSERT_EQ(m.n_coeffs, 3);
  for (int i = 0; i < 3; i++) {
    expect_rel(m.coeffs[i], c.coef[i], 1e-9, "coefficient");
    expect_rel(m.std_errors[i], c.se[i], 1e-9, "standard error");
    ASSERT_NE(m.covariance_data, nullptr);
    // The covariance is a full 3 by 3 array, so its diagonal sits at 0, 4 and 8. Squaring a
    // standard error doubles its relative error, hence a looser tolerance than for the standard
    // error itself.
    expect_rel(m.covariance_data[i * 4], c.se[i] * c.se[i], 1e-8, "variance");
  }
  expect_rel(objective(m), c.objective, 1e-11, "objective");
  expect_rel(stat_value(m, "Sum absolute resid"), c.sar, 1e-11, "SAR");
  // The median of y does not depend on tau, so one number serves all the cases.
  expect_rel(stat_value(m, "Median depend. var"), 0.9276, 1e-14, "median");
  expect_rel(m.error_ss, c.ssr, 1e-11, "SSR");
  expect_rel(m.log_likelihood, c.lnl, 1e-11, "lnL");
  for (int i = 0; i < 3; i++)
    expect_rel(m.info_criteria[i], c.crit[i], 1e-11, "criterion");
  EXPECT_EQ(m.n_used_obs, 50);
  // 50 observations less 3 coefficients.
  EXPECT_EQ(m.resid_df, 47);
  EXPECT_TRUE(m.has_const);
  EXPECT_FALSE(std::isfinite(m.r_squared));
  EXPECT_EQ(m.notes, nullptr); // a unique solution, no warnings
}

TEST(Quantreg, OneQuantileMatchesR) {
  Dataset *d = load_csv("rq_data.csv");
  // A list starts with the number of entries that follow, then the dependent variable, then the
  // regressors. Here that is y (1) on the constant (0), x1 (2) and x2 (3), and the coefficients
  // come back in this regressor order.
  int list[] = {4, 1, 0, 2, 3};
  for (const RqCase &c : rq_cases) {
    SCOPED_TRACE(testing::Message() << "tau " << c.tau << (c.opt ? " nid" : " iid"));
    char param[32];
    // The driver takes the quantile as text. Both 0.5 and 0.25 are exact in binary and print in
    // full with %g, which is why the stored tau can be compared with == semantics below.
    snprintf(param, sizeof param, "%g", c.tau);
    ModelPtr m = own_model(quantreg_driver(param, list, d, c.opt, nullptr));
    check_against_r(*m, c);
    EXPECT_EQ(m->command, CMD_QUANTREG);
    EXPECT_EQ(vemzo_model_get_int(m.get(), "rq"), 1);
    // A single quantile is stored as the scalar "tau"; the vector item exists only for several
    // quantiles, as SeveralQuantilesMatchR checks.
    EXPECT_EQ(vemzo_model_get_data(m.get(), "rq_tauvec"), nullptr);
    EXPECT_EQ(*static_cast<double *>(vemzo_model_get_data(m.get(), "tau")), c.tau);
    // The covariance estimator is named only when the R option replaces the default iid standard
    // errors.
    EXPECT_EQ(m->vcv_name != nullptr, c.opt != 0);
  }
  destroy_dataset(d);
}

TEST(Lad, MatchesRMedianRegression) {
  Dataset *d = load_csv("rq_data.csv");
  int list[] = {4, 1, 0, 2, 3};
  ModelPtr m = own_model(lad_model(list, d, 0));
  // LAD is the quantile fit at tau 0.5 with iid standard errors, so the first R case applies
  // unchanged. What sets the two apart is the command code and the "rq" flag, checked next.
  check_against_r(*m, rq_cases[0]);
  EXPECT_EQ(m->command, CMD_LAD);
  EXPECT_EQ(vemzo_model_get_int(m.get(), "rq"), 0);
  ASSERT_NE(m->uhat, nullptr);
  EXPECT_EQ(m->full_obs, 50);
  for (int t = 0; t < 50; t++)
    EXPECT_NEAR(m->uhat[t] + m->yhat[t], d->values[1][t], 1e-12);
  // k residuals are exactly zero: the fit passes through k observations
  int zeros = 0;
  for (int t = 0; t < 50; t++)
    zeros += std::fabs(m->uhat[t]) < 1e-12;
  EXPECT_EQ(zeros, 3);
  char name[32];
  // Index 1 is the second coefficient, after the constant. The name buffer is the caller's.
  EXPECT_STREQ(vemzo_model_get_param_name(m.get(), d, 1, name), "x1");

  // N: no covariance
  m = own_model(lad_model(list, d, vemzo_opt('N')));
  ASSERT_EQ(m->error, 0);
  EXPECT_EQ(m->covariance_data, nullptr);
  // Skipping the covariance leaves the standard errors as NaN rather than zero, while the
  // coefficients stay those of the full run.
  EXPECT_TRUE(std::isnan(m->std_errors[0]));
  expect_rel(m->coeffs[1], rq_cases[0].coef[1], 1e-9, "coefficient");

  // without a constant: rq(y ~ x1 + x2 - 1)
  int list0[] = {3, 1, 2, 3};
  m = own_model(lad_model(list0, d, 0));
  ASSERT_EQ(m->error, 0);
  EXPECT_FALSE(m->has_const);
  // With no constant in the list, coefficient 0 belongs to x1 and coefficient 1 to x2.
  expect_rel(m->coeffs[0], 0.942577814651091, 1e-9, "coefficient");
  expect_rel(m->coeffs[1], -0.335552339003239, 1e-9, "coefficient");
  destroy_dataset(d);
}

TEST(Lad, MissingObservationsAreLeftOutAndMarked) {
  Dataset *d = load_csv("rq_data.csv");
  // Series 2 is x1, so a gap in a regressor alone is enough to drop the observation.
  d->values[2][10] = NAN;
  int list[] = {4, 1, 0, 2, 3};
  ModelPtr m = own_model(lad_model(list, d, 0));
  ASSERT_EQ(m->error, 0);
  EXPECT_EQ(m->n_used_obs, 49);
  // Residuals and fitted values are indexed by dataset row, not by position in the estimation
  // sample. Row 10 is marked NaN and row 11 keeps its own place instead of moving up.
  EXPECT_TRUE(std::isnan(m->uhat[10]));
  EXPECT_TRUE(std::isnan(m->yhat[10]));
  EXPECT_TRUE(std::isfinite(m->uhat[11]));
  destroy_dataset(d);
}

// Rank-inversion intervals: summary(rq(...), se = "rank", alpha = a)
TEST(Quantreg, RankInversionIntervalsMatchR) {
  const struct {
    const char *tau;
    const char *cover; // option value, NULL: the default 0.9
    double lower[3], upper[3];
  } cases[] = {
      {"0.5",
       nullptr,
       {0.941172560355613, 0.790125216693073, -0.749718163028245},
       {2.77672930398269, 0.970302975679695, -0.436052817939997}},
      {"0.5",
       "0.95",
       {0.535355913245141, 0.745885728048721, -0.756748815737191},
       {3.01165223439176, 1.10862053411126, -0.429462048493571}},
      {"0.25",
       nullptr,
       {0.331084529149801, 0.58001553085126, -0.745781556213512},
       {1.83293697500692, 0.884545688208741, -0.416661423329607}},
      {"0.25",
       "0.95",
       {0.212288340842912, 0.509709031427745, -0.767706043617802},
       {1.85167466898872, 0.98006852148143, -0.27224676392546}},
  };
  Dataset *d = load_csv("rq_data.csv");
  int list[] = {4, 1, 0, 2, 3};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "tau " << c.tau << " cover " << (c.cover ? c.cover : "-"));
    // Option values outlast a call. Without this reset, a case with a null cover would run with
    // the 0.95 of the case before it instead of the default.
    clear_option_values(CMD_QUANTREG);
    if (c.cover)
      set_optval_string(CMD_QUANTREG, vemzo_opt('I'), c.cover);
    ModelPtr m = own_model(quantreg_driver(c.tau, list, d, vemzo_opt('I'), nullptr));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    auto *ci = static_cast<Matrix *>(vemzo_model_get_data(m.get(), "coeff_intervals"));
    ASSERT_NE(ci, nullptr);
    ASSERT_EQ(ci->rows, 3);
    ASSERT_EQ(ci->cols, 2);
    for (int i = 0; i < 3; i++) {
      // The 3 by 2 matrix is stored by columns: entries 0 to 2 are the lower bounds and 3 to 5 the
      // upper ones.
      expect_rel(ci->val[i], c.lower[i], 1e-8, "lower bound");
      expect_rel(ci->val[3 + i], c.upper[i], 1e-8, "upper bound");
    }
    ASSERT_NE(m->notes, nullptr);
    EXPECT_NE(strstr(m->notes, "rank inversion"), nullptr);
  }
  clear_option_values(CMD_QUANTREG);
  // y on const and x1 at the median of 50 values: the rank scores of the
  // intercept-only restricted fits are tied, so the statistic depends on the
  // basis chosen (R warns "Solution may be nonunique"); the note says so
  int list2[] = {3, 1, 0, 2};
  ModelPtr m = own_model(quantreg_driver("0.5", list2, d, vemzo_opt('I'), nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  ASSERT_NE(m->notes, nullptr);
  EXPECT_NE(strstr(m->notes, "tied rank scores"), nullptr);
  // a bad coverage
  set_optval_string(CMD_QUANTREG, vemzo_opt('I'), "90");
  m = own_model(quantreg_driver("0.5", list, d, vemzo_opt('I'), nullptr));
  // Coverage is a fraction, so "90" is refused where "0.95" is accepted.
  EXPECT_EQ(m->error, E_INVARG);
  // Removes the bad value, which would otherwise still be set for later quantreg calls in this
  // process.
  clear_option_values(CMD_QUANTREG);
  destroy_dataset(d);
}

// Several quantiles: the items and the first quantile's coefficients.
TEST(Quantreg, SeveralQuantilesMatchR) {
  const double taus[5] = {0.1, 0.25, 0.5, 0.75, 0.9};
  const double coef[5][3] = {{0.984575129652698, 0.433275286478918, -0.522228164068287},
                             {1.26160467409257, 0.787678737338598, -0.559842857616942},
                             {1.16754298946798, 0.891302505821633, -0.48340377369422},
                             {2.06380219238987, 1.04315278545254, -0.576955434861066},
                             {1.54652849485914, 1.38882606734391, -0.522412691070835}};
  const double se[5][3] = {{1.36489441607466, 0.12332528076708, 0.193991768054482},
                           {0.711686674213547, 0.0643045776156024, 0.101151674888198},
                           {0.717742238002104, 0.0648517291722587, 0.102012349173384},
                           {0.648627398661903, 0.0586068454168433, 0.0921890912535756},
                           {0.450666874395038, 0.0407200865961711, 0.0640530598834971}};
  Dataset *d = load_csv("rq_data.csv");
  int list[] = {4, 1, 0, 2, 3};
  Matrix *tm = vemzo_matrix_alloc(1, 5);
  std::copy(taus, taus + 5, tm->val);
  ASSERT_EQ(user_var_add_or_replace("tauvec", TYPE_MATRIX, tm), 0);
  // The same quantiles in both accepted forms: the name of a matrix variable, and a literal in
  // braces whose numbers may be separated by commas, blanks or both.
  for (const char *param : {"tauvec", "{0.1, 0.25, 0.5,0.75 0.9}"}) {
    SCOPED_TRACE(param);
    ModelPtr m = own_model(quantreg_driver(param, list, d, 0, nullptr));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    int type = 0;
    auto *tv =
        static_cast<Matrix *>(vemzo_model_get_data_full(m.get(), "rq_tauvec", &type, nullptr));
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(type, MODEL_DATA_MATRIX);
    // Only the number of elements is checked, so the vector may be a row or a column.
    ASSERT_EQ(tv->rows * tv->cols, 5);
    auto *b = static_cast<Matrix *>(vemzo_model_get_data(m.get(), "rq_coeffs"));
    auto *s = static_cast<Matrix *>(vemzo_model_get_data(m.get(), "rq_sderrs"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(b->rows, 3);
    ASSERT_EQ(b->cols, 5);
    for (int j = 0; j < 5; j++) {
      EXPECT_EQ(tv->val[j], taus[j]);
      for (int i = 0; i < 3; i++) {
        // One column per quantile, stored by columns: the x1 coefficient (i = 1) at tau 0.5 (j =
        // 2) is element 2 * 3 + 1 = 7.
        expect_rel(b->val[j * 3 + i], coef[j][i], 1e-9, "coefficient");
        expect_rel(s->val[j * 3 + i], se[j][i], 1e-9, "standard error");
      }
    }
    // The model's ordinary coefficient array can hold one fit only, and it is that of the first
    // quantile, 0.1.
    for (int i = 0; i < 3; i++)
      expect_rel(m->coeffs[i], coef[0][i], 1e-9, "first quantile");
    ASSERT_NE(m->notes, nullptr);
    EXPECT_NE(strstr(m->notes, "Coefficients by quantile"), nullptr);
  }
  // Takes tauvec out of the variable table, which is shared with the other tests.
  user_vars_clear();
  destroy_dataset(d);
}

// The smallest objective over every fit through k observations (the
// solutions of the linear program are among these vertices).
double brute_force_min(const std::vector<double> &y, const std::vector<std::vector<double>> &x,
                       double tau, std::vector<double> *argmin, int *n_min) {
  // Tries the line through each pair of points and sums the losses over the whole sample, which
  // takes about n cubed steps and so suits small n only. It needs at least two distinct values of
  // x; otherwise no pair qualifies, the result stays HUGE_VAL and n_min stays 0.
  int n = static_cast<int>(y.size());
  double best = HUGE_VAL;
  *n_min = 0;
  // k = 2: constant and one regressor
  for (int a = 0; a < n; a++)
    for (int c = a + 1; c < n; c++) {
      // Two points with the same x define no finite slope, so the pair is skipped.
      double dx = x[0][c] - x[0][a];
      if (dx == 0)
        continue;
      double slope = (y[c] - y[a]) / dx, icpt = y[a] - slope * x[0][a];
      double obj = 0;
      for (int i = 0; i < n; i++) {
        // The check function: a positive residual costs tau per unit and a negative one 1 - tau.
        // With tau 0.25, a residual of 2 costs 0.5 and one of -2 costs 1.5.
        double u = y[i] - icpt - slope * x[0][i];
        obj += u < 0 ? u * (tau - 1) : u * tau;
      }
      // The margin keeps rounding noise from passing as an improvement. A tie raises n_min only if
      // its line differs from the stored one, so more than two points on the best line do not look
      // like several solutions. A second line may be counted more than once, so callers should
      // rely only on n_min being 1 or not.
      if (obj < best - 1e-12) {
        best = obj;
        *argmin = {icpt, slope};
        *n_min = 1;
      } else if (std::fabs(obj - best) <= 1e-12 && (std::fabs(icpt - (*argmin)[0]) > 1e-9 ||
                                                    std::fabs(slope - (*argmin)[1]) > 1e-9)) {
        (*n_min)++;
      }
    }
  return best;
}

TEST(Quantreg, ExactAgainstEveryVertex) {
  // The seed is fixed, but the standard leaves the algorithms of the distributions open, so
  // samples can differ between libraries. Comparing with brute force instead of stored numbers
  // keeps the test independent of that.
  std::mt19937 gen(12345);
  std::normal_distribution<double> nd;
  std::exponential_distribution<double> ed(1.0);
  for (int rep = 0; rep < 12; rep++) {
    // Sample sizes run from 7 to 18, which means 21 to 153 candidate lines. Odd repetitions draw
    // skewed exponential errors, even ones normal errors.
    int n = 7 + rep;
    std::vector<double> y(n), x(n);
    for (int i = 0; i < n; i++) {
      x[i] = nd(gen) * 3;
      y[i] = 2 - x[i] + (rep % 2 ? ed(gen) : nd(gen));
    }
    Dataset *d = make_data({y, x});
    int list[] = {3, 1, 0, 2};
    for (double tau : {0.5, 0.2, 0.85}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " tau " << tau);
      std::vector<double> bmin;
      int n_min = 0;
      double best = brute_force_min(y, {x}, tau, &bmin, &n_min);
      char param[16];
      snprintf(param, sizeof param, "%g", tau);
      ModelPtr m = own_model(quantreg_driver(param, list, d, 0, nullptr));
      ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
      EXPECT_NEAR(objective(*m), best, 1e-10);
      // The objective must agree in any case, but coefficients are comparable only when a single
      // vertex attains the minimum.
      if (n_min == 1) {
        EXPECT_NEAR(m->coeffs[0], bmin[0], 1e-9);
        EXPECT_NEAR(m->coeffs[1], bmin[1], 1e-9);
      }
    }
    destroy_dataset(d);
  }
}

// Ties: integer data on a three-valued regressor; the LP is degenerate and
// the solution not unique, but the objective is the minimum (R: 7.5 and 5.5).
TEST(Quantreg, TiesReachTheMinimumAndAreFlagged) {
  Dataset *d = load_csv("rq_ties.csv");
  std::vector<double> y(d->values[1], d->values[1] + d->obs_count);
  std::vector<double> x(d->values[2], d->values[2] + d->obs_count);
  int list[] = {3, 1, 0, 2};
  const struct { double tau, r_objective; } cases[] = {{0.5, 7.5}, {0.25, 5.5}};
  for (const auto &c : cases) {
    std::vector<double> bmin;
    int n_min = 0;
    double best = brute_force_min(y, {x}, c.tau, &bmin, &n_min);
    // Checks the brute-force search itself against R before the driver's objective is held to the
    // same value.
    EXPECT_NEAR(best, c.r_objective, 1e-12);
    char param[16];
    snprintf(param, sizeof param, "%g", c.tau);
    ModelPtr m = own_model(quantreg_driver(param, list, d, 0, nullptr));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    EXPECT_NEAR(objective(*m), c.r_objective, 1e-10);
    ASSERT_NE(m->notes, nullptr);
    EXPECT_NE(strstr(m->notes, "unique"), nullptr);
  }
  // a regression on the constant only at the median of an even number of
  // values: any point between the middle two is a solution
  Dataset *e = make_data({{1, 2, 3, 4, 5, 6}});
  int list1[] = {2, 1, 0};
  ModelPtr m = own_model(lad_model(list1, e, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  // At 3 the absolute deviations are 2 + 1 + 0 + 1 + 2 + 3 = 9, and at 3.5 they are 2.5 + 1.5 +
  // 0.5 + 0.5 + 1.5 + 2.5 = 9 too. The test therefore accepts the whole interval for the
  // coefficient but just one value for the sum.
  EXPECT_GE(m->coeffs[0], 3.0);
  EXPECT_LE(m->coeffs[0], 4.0);
  EXPECT_NEAR(stat_value(*m, "Sum absolute resid"), 9.0, 1e-12);
  ASSERT_NE(m->notes, nullptr);
  EXPECT_NE(strstr(m->notes, "not unique"), nullptr);
  destroy_dataset(e);
  destroy_dataset(d);
}

TEST(Quantreg, BadQuantilesOptionsAndDesigns) {
  Dataset *d = load_csv("rq_data.csv");
  int list[] = {4, 1, 0, 2, 3};
  // The codes separate the kinds of mistake: a quantile outside the open interval from 0 to 1 or
  // with trailing characters is E_INVARG, an empty string or vector E_ARGS, and an unknown name
  // E_UNKVAR. Intervals for several quantiles are E_NOTIMP.
  const struct {
    const char *param;
    OptionFlags opt;
    int err;
  } cases[] = {
      {"0", 0, E_INVARG},
      {"1", 0, E_INVARG},
      {"1.5", 0, E_INVARG},
      {"-0.25", 0, E_INVARG},
      {"{0.2, 1.2}", 0, E_INVARG},
      {"{}", 0, E_ARGS},
      {"0.5x", 0, E_INVARG},
      {"nosuch", 0, E_UNKVAR},
      {"", 0, E_ARGS},
      {"{0.25,0.5}", vemzo_opt('I'), E_NOTIMP},
      {"0.5", vemzo_opt('C'), E_BADOPT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.param);
    ModelPtr m = own_model(quantreg_driver(c.param, list, d, c.opt, nullptr));
    // Failure is reported through the error field of a returned model, so m can be dereferenced
    // here.
    EXPECT_EQ(m->error, c.err);
    EXPECT_GT(strlen(vemzo_errmsg_get()), 0u);
  }
  ModelPtr m = own_model(quantreg_driver("0.5", list, d, 0, nullptr));
  m = own_model(quantreg_driver("1.5", list, d, 0, nullptr));
  EXPECT_NE(strstr(vemzo_errmsg_get(), "between 0 and 1"), nullptr);
  // A null parameter is treated like an empty string.
  m = own_model(quantreg_driver(nullptr, list, d, 0, nullptr));
  EXPECT_EQ(m->error, E_ARGS);
  destroy_dataset(d);

  // too few observations: 3 for 3 parameters
  Dataset *s = make_data({{1, 2, 4}, {0, 1, 3}, {5, 2, 2}});
  m = own_model(lad_model(list, s, 0));
  // Three parameters on three observations leave no degrees of freedom.
  EXPECT_EQ(m->error, E_DF);
  destroy_dataset(s);

  // enough for the fit but not for the sparsity window: estimates without
  // standard errors, and a note saying why. The line through (0, 1) and
  // (3, 4) leaves residuals 1 and -1 at x = 1, 2 (objective 1, the minimum
  // by brute force over the six vertices).
  s = make_data({{1, 3, 2, 4}, {0, 1, 2, 3}});
  int list2[] = {3, 1, 0, 2};
  m = own_model(lad_model(list2, s, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_NEAR(objective(*m), 1.0, 1e-12);
  // Missing standard errors do not make the fit an error: error stays 0, and a caller has to look
  // for NaN or a null covariance.
  EXPECT_TRUE(std::isnan(m->std_errors[0]));
  EXPECT_EQ(m->covariance_data, nullptr);
  ASSERT_NE(m->notes, nullptr);
  EXPECT_NE(strstr(m->notes, "Standard errors are not available"), nullptr);
  destroy_dataset(s);
}

// An exactly collinear regressor is dropped and named; the fit is that of
// the remaining columns.
TEST(Lad, CollinearRegressorIsDropped) {
  Dataset *d = load_csv("rq_data.csv");
  // The file fills series 0 to 3, so the added one is number 4. It is set to 2 * x1 - x2 for each
  // observation, an exact combination of two regressors already in the list.
  dataset_add_series(d, 1);
  dataset_rename_series(d, 4, "x3");
  for (int t = 0; t < d->obs_count; t++)
    d->values[4][t] = 2 * d->values[2][t] - d->values[3][t];
  int list[] = {5, 1, 0, 2, 3, 4};
  ModelPtr m = own_model(lad_model(list, d, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  ASSERT_EQ(m->n_coeffs, 3);
  ASSERT_NE(m->dropped_list, nullptr);
  // dropped_list has the same layout as the input lists, a count followed by series numbers. The
  // regressor that goes is x3, the last in the list, and x1 and x2 keep their places, so the R
  // values for three coefficients still apply.
  ASSERT_EQ(m->dropped_list[0], 1);
  EXPECT_EQ(m->dropped_list[1], 4);
  for (int i = 0; i < 3; i++) {
    expect_rel(m->coeffs[i], rq_cases[0].coef[i], 1e-9, "coefficient");
    expect_rel(m->std_errors[i], rq_cases[0].se[i], 1e-9, "standard error");
  }
  // Degrees of freedom count the 3 coefficients estimated, not the 4 requested: 50 - 3 = 47.
  EXPECT_EQ(m->resid_df, 47);
  destroy_dataset(d);
}

} // namespace
