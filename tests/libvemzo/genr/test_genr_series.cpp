// Series formulas on a quarterly dataset: the sample, lags and leads,
// observation access, missing values, series functions and filters.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <Eigen/Dense>

#include <vemzo/distributions.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>

TEST_F(GenrTest, SeriesArithmeticRespectsTheSample) {
  make_quarterly(8);
  ASSERT_EQ(set_sample_range(d, 2, 5), 0);
  ASSERT_EQ(gen("series y = 2 * x + 1"), 0);
  EXPECT_EQ(genr_get_last_output_type(), TYPE_SERIES);
  const double *y = series("y");
  for (int t = 0; t < 8; t++) {
    if (t < 2 || t > 5)
      EXPECT_TRUE(std::isnan(y[t])) << t; // a new series is missing outside the sample
    else
      EXPECT_EQ(y[t], 2 * (t + 1) + 1);
  }
  // Replacing an existing series writes the sample only.
  ASSERT_EQ(gen("x = x * 10"), 0);
  const double *x = series("x");
  EXPECT_EQ(x[1], 2);
  EXPECT_EQ(x[2], 30);
  EXPECT_EQ(x[5], 60);
  EXPECT_EQ(x[6], 7);
  EXPECT_EQ(scalar("$nobs"), 4);
  EXPECT_EQ(scalar("$t1"), 3);
  EXPECT_EQ(scalar("$t2"), 6);
  EXPECT_EQ(scalar("$pd"), 4);
  EXPECT_EQ(scalar("$nvars"), 3);
  EXPECT_EQ(scalar("sum(x)"), 30 + 40 + 50 + 60);
}

// Chains of functions and operators work on temporaries in place: the
// source series stays as it was, the result is missing outside the sample,
// and each observation matches the same formula worked out directly.
TEST_F(GenrTest, ChainedSeriesFormulaInASubSample) {
  make_quarterly(8);
  ASSERT_EQ(set_sample_range(d, 1, 6), 0);
  ASSERT_EQ(gen("series w = 2*x^2 + log(abs(x - 3) + 1) - x(-1) + x^3 - 1/(x - 4)"), 0);
  const double *x = series("x"), *w = series("w");
  for (int t = 0; t < 8; t++)
    EXPECT_EQ(x[t], t + 1) << t;
  for (int t = 0; t < 8; t++) {
    double v = t + 1;
    if (t < 1 || t > 6 || v == 4) { // outside the sample, and 1/0 is missing
      EXPECT_TRUE(std::isnan(w[t])) << t;
      continue;
    }
    double want = 2 * std::pow(v, 2) + std::log(std::fabs(v - 3) + 1) - (v - 1) + std::pow(v, 3) -
                  1 / (v - 4);
    EXPECT_EQ(w[t], want) << t;
  }
  // Scalars: x^2 is the exact square, and overflow is missing.
  EXPECT_EQ(scalar("1.1^2"), std::pow(1.1, 2));
  EXPECT_TRUE(std::isnan(scalar("1e200^2")));
  ASSERT_EQ(gen("series big = x * 1e200"), 0);
  ASSERT_EQ(gen("series sq = big^2"), 0);
  EXPECT_TRUE(std::isnan(series("sq")[3]));
}

TEST_F(GenrTest, LagsAndLeadsAtTheEdges) {
  make_quarterly(6);
  ASSERT_EQ(gen("series l1 = x(-1)"), 0);
  ASSERT_EQ(gen("series f2 = x(+2)"), 0);
  const double *l1 = series("l1"), *f2 = series("f2");
  EXPECT_TRUE(std::isnan(l1[0])); // before the first observation
  for (int t = 1; t < 6; t++)
    EXPECT_EQ(l1[t], t);
  for (int t = 0; t < 4; t++)
    EXPECT_EQ(f2[t], t + 3);
  EXPECT_TRUE(std::isnan(f2[4])); // past the last observation
  EXPECT_TRUE(std::isnan(f2[5]));
  // Inside a sub-sample a lag of a named series reads the observation before
  // the sample; a lag of a computed value has nothing outside the sample.
  ASSERT_EQ(set_sample_range(d, 2, 4), 0);
  ASSERT_EQ(gen("series dl = x - x(-1)"), 0);
  ASSERT_EQ(gen("series dd = diff(x)"), 0);
  ASSERT_EQ(gen("series dc = diff(x * 1)"), 0);
  EXPECT_EQ(series("dl")[2], 1);
  EXPECT_EQ(series("dd")[2], 1);
  EXPECT_TRUE(std::isnan(series("dc")[2]));
  EXPECT_EQ(series("dc")[3], 1);
  ASSERT_EQ(gen("k = -2"), 0);
  ASSERT_EQ(gen("series lk = x(k)"), 0); // the lag may be any scalar expression
  EXPECT_EQ(series("lk")[2], 1);
}

TEST_F(GenrTest, ObservationAccessByNumberAndLabel) {
  make_quarterly(8);
  EXPECT_EQ(scalar("x[1]"), 1);
  EXPECT_EQ(scalar("x[8]"), 8);
  EXPECT_EQ(scalar("x[\"1990:2\"]"), 2);
  EXPECT_EQ(scalar("x[\"1991:4\"]"), 8);
  EXPECT_EQ(scalar("obsnum(\"1991:1\")"), 5);
  char *lab = generate_string("obslabel(6)", d, nullptr);
  EXPECT_STREQ(lab, "1991:2");
  g_free(lab);
  ASSERT_EQ(gen("x[\"1990:3\"] = 100"), 0);
  ASSERT_EQ(gen("x[4] = NA"), 0);
  EXPECT_EQ(d->values[1][2], 100);
  EXPECT_TRUE(std::isnan(d->values[1][3]));
  EXPECT_EQ(gen("scalar a = x[\"1992:1\"]"), E_DATA); // beyond the data
  EXPECT_EQ(gen("scalar a = x[0]"), E_RANGE);
  EXPECT_EQ(gen("scalar a = x[9]"), E_RANGE);
}

TEST_F(GenrTest, MissingValuesPropagateThroughSeries) {
  make_quarterly(5);
  add_series("z", {1, NAN, 3, 0, 5});
  ASSERT_EQ(gen("series r = x / z + 1"), 0);
  const double *r = series("r");
  EXPECT_EQ(r[0], 2);
  EXPECT_TRUE(std::isnan(r[1])); // NA in an operand
  EXPECT_TRUE(std::isnan(r[3])); // division by zero
  EXPECT_EQ(r[4], 2);
  ASSERT_EQ(gen("series c = z > 2"), 0);
  EXPECT_TRUE(std::isnan(series("c")[1]));
  EXPECT_EQ(series("c")[2], 1);
  ASSERT_EQ(gen("series m = missing(z)"), 0);
  EXPECT_EQ(series("m")[1], 1);
  EXPECT_EQ(series("m")[0], 0);
  ASSERT_EQ(gen("series s = z > 2 ? x : -x"), 0);
  EXPECT_EQ(series("s")[0], -1);
  EXPECT_TRUE(std::isnan(series("s")[1]));
  EXPECT_EQ(series("s")[2], 3);
  // Statistics skip missing values.
  EXPECT_DOUBLE_EQ(scalar("mean(z)"), 9.0 / 4);
  EXPECT_DOUBLE_EQ(scalar("nobs(z)"), 4);
  EXPECT_DOUBLE_EQ(scalar("min(z) + max(z)"), 5);
  // sd with n - 1: values 1, 3, 0, 5 have mean 2.25 and squared deviations 14.75.
  EXPECT_DOUBLE_EQ(scalar("sd(z)"), std::sqrt(14.75 / 3));
  EXPECT_DOUBLE_EQ(scalar("median(z)"), 2);
  ASSERT_EQ(gen("series cz = cum(z)"), 0);
  const double *cz = series("cz");
  EXPECT_EQ(cz[0], 1);
  EXPECT_TRUE(std::isnan(cz[1]));
  EXPECT_EQ(cz[2], 4);
  EXPECT_EQ(cz[4], 9);
}

TEST_F(GenrTest, DifferencesAndMovingAverages) {
  make_quarterly(10);
  add_series("p", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512});
  ASSERT_EQ(gen("series d1 = diff(p)"), 0);
  ASSERT_EQ(gen("series ld = ldiff(p)"), 0);
  ASSERT_EQ(gen("series sd4 = sdiff(p)"), 0);
  ASSERT_EQ(gen("series ma = movavg(x, 3)"), 0);
  ASSERT_EQ(gen("series mc = movavg(x, 3, 1)"), 0);
  ASSERT_EQ(gen("series ew = movavg(x, 0.5)"), 0);
  EXPECT_TRUE(std::isnan(series("d1")[0]));
  EXPECT_EQ(series("d1")[3], 4);
  EXPECT_NEAR(series("ld")[5], std::log(2.0), 1e-15);
  EXPECT_TRUE(std::isnan(series("sd4")[3]));
  EXPECT_EQ(series("sd4")[4], 15);
  EXPECT_TRUE(std::isnan(series("ma")[1]));
  EXPECT_EQ(series("ma")[2], 2);
  EXPECT_EQ(series("mc")[2], 3);
  EXPECT_TRUE(std::isnan(series("mc")[9]));
  // Exponential: s1 = 1, s2 = 0.5*2 + 0.5*1 = 1.5, s3 = 0.5*3 + 0.75 = 2.25.
  EXPECT_EQ(series("ew")[0], 1);
  EXPECT_EQ(series("ew")[2], 2.25);
}

TEST_F(GenrTest, LagsAndDummifyMakeNamedSeries) {
  make_quarterly(6);
  add_series("g", {2, 1, 2, 3, 1, 2});
  ASSERT_EQ(gen("list L = lags(2, x)"), 0);
  EXPECT_EQ(genr_get_last_output_type(), TYPE_LIST);
  const int *L = get_list_by_name("L");
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(L[0], 2);
  EXPECT_STREQ(d->series_names[L[1]], "x_1");
  EXPECT_STREQ(d->series_names[L[2]], "x_2");
  EXPECT_TRUE(std::isnan(series("x_2")[1]));
  EXPECT_EQ(series("x_2")[2], 1);
  // The smallest value is left out by default.
  ASSERT_EQ(gen("list D = dummify(g)"), 0);
  const int *D = get_list_by_name("D");
  ASSERT_EQ(D[0], 2);
  EXPECT_STREQ(d->series_names[D[1]], "Dg_2");
  EXPECT_STREQ(d->series_names[D[2]], "Dg_3");
  EXPECT_EQ(series("Dg_2")[0], 1);
  EXPECT_EQ(series("Dg_2")[1], 0);
  ASSERT_EQ(gen("list A = dummify(g, NA)"), 0);
  EXPECT_EQ(get_list_by_name("A")[0], 3);
  // Lists from names, series numbers and other lists.
  ASSERT_EQ(gen("list M = x g 0 L"), 0);
  const int *M = get_list_by_name("M");
  ASSERT_EQ(M[0], 5);
  EXPECT_EQ(M[3], 0);
  int err = 0;
  int *gl = generate_list("x g", d, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(gl[0], 2);
  EXPECT_EQ(gl[2], current_series_index(d, "g"));
  vemzo_list_free(gl);
  EXPECT_EQ(generate_list("x nosuch", d, &err), nullptr);
  EXPECT_EQ(err, E_UNKVAR);
}

TEST_F(GenrTest, SpecialGenrWords) {
  make_quarterly(6); // 1990:1 .. 1991:2
  ASSERT_EQ(gen("genr time"), 0);
  EXPECT_EQ(series("time")[5], 6);
  ASSERT_EQ(gen("genr dummy"), 0);
  EXPECT_EQ(series("dq1")[0], 1);
  EXPECT_EQ(series("dq1")[4], 1);
  EXPECT_EQ(series("dq3")[2], 1);
  EXPECT_EQ(series("dq3")[3], 0);
  EXPECT_EQ(gen("genr unit"), E_PDWRONG); // not a panel
}

TEST_F(GenrTest, HodrickPrescottAgainstADenseSolve) {
  const int n = 40;
  make_quarterly(n);
  std::vector<double> y(n);
  for (int t = 0; t < n; t++)
    y[t] = std::sin(t / 3.0) + 0.05 * t * t / n + (t % 5) * 0.1;
  add_series("y", y);
  ASSERT_EQ(gen("series c = hpfilt(y)"), 0); // lambda 1600 for quarterly data
  ASSERT_EQ(gen("series c2 = hpfilt(y, 10)"), 0);
  for (double lambda : {1600.0, 10.0}) {
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n - 2, n);
    for (int i = 0; i < n - 2; i++) {
      K(i, i) = 1;
      K(i, i + 1) = -2;
      K(i, i + 2) = 1;
    }
    Eigen::MatrixXd A = Eigen::MatrixXd::Identity(n, n) + lambda * K.transpose() * K;
    Eigen::VectorXd yv = Eigen::Map<Eigen::VectorXd>(y.data(), n);
    Eigen::VectorXd trend = A.ldlt().solve(yv);
    const double *c = series(lambda > 100 ? "c" : "c2");
    for (int t = 0; t < n; t++)
      EXPECT_NEAR(c[t], y[t] - trend[t], 1e-9) << t;
  }
  // Missing values at the ends are trimmed; inside they are an error.
  y[0] = NAN;
  add_series("ym", y);
  ASSERT_EQ(gen("series cm = hpfilt(ym)"), 0);
  EXPECT_TRUE(std::isnan(series("cm")[0]));
  EXPECT_FALSE(std::isnan(series("cm")[1]));
  y[10] = NAN;
  add_series("yh", y);
  EXPECT_EQ(gen("series ch = hpfilt(yh)"), E_MISSDATA);
}

TEST_F(GenrTest, ButterworthGainAtKnownFrequencies) {
  const int n = 400;
  make_quarterly(n);
  // The trend filter's gain is 1 / (1 + (tan(w/2) / tan(wc/2))^(2n)); in the
  // middle of a long sample a cosine comes out scaled by it.
  double wc = 45 * M_PI / 180;
  for (double period : {10.0, 5.0}) {
    double w = 2 * M_PI / period;
    std::vector<double> y(n);
    for (int t = 0; t < n; t++)
      y[t] = std::cos(w * t);
    std::string name = "cos" + std::to_string((int)period);
    add_series(name.c_str(), y);
    ASSERT_EQ(gen("series b" + name + " = bwfilt(" + name + ", 4, 45)"), 0) << vemzo_errmsg_get();
    double gain = 1 / (1 + std::pow(std::tan(w / 2) / std::tan(wc / 2), 8));
    const double *b = series(("b" + name).c_str());
    for (int t = 180; t < 220; t++)
      EXPECT_NEAR(b[t], gain * y[t], 1e-4) << period << " " << t;
  }
}

TEST_F(GenrTest, BaxterKingRemovesTrendsAndKeepsTheBand) {
  const int n = 120;
  make_quarterly(n);
  std::vector<double> lin(n), mid(n), fast(n);
  for (int t = 0; t < n; t++) {
    lin[t] = 3 + 0.5 * t;
    mid[t] = std::cos(2 * M_PI * t / 16); // inside the 6 to 32 quarter band
    fast[t] = std::cos(2 * M_PI * t / 2.5);
  }
  add_series("lin", lin);
  add_series("mid", mid);
  add_series("fast", fast);
  ASSERT_EQ(gen("series bl = bkfilt(lin)"), 0);
  ASSERT_EQ(gen("series bm = bkfilt(mid)"), 0);
  ASSERT_EQ(gen("series bf = bkfilt(fast, 6, 32, 12)"), 0);
  for (int t = 0; t < 12; t++)
    EXPECT_TRUE(std::isnan(series("bl")[t]));
  for (int t = n - 12; t < n; t++)
    EXPECT_TRUE(std::isnan(series("bl")[t]));
  for (int t = 12; t < n - 12; t++) {
    EXPECT_NEAR(series("bl")[t], 0, 1e-10);
    EXPECT_NEAR(series("bm")[t], mid[t], 0.1);
    EXPECT_NEAR(series("bf")[t], 0, 0.1);
  }
}

TEST_F(GenrTest, PolynomialTrendAndFractionalDifferences) {
  const int n = 12;
  make_quarterly(n);
  std::vector<double> q(n), cub(n);
  for (int t = 0; t < n; t++) {
    q[t] = 1 + 2 * t + 0.5 * t * t;
    cub[t] = std::pow(t - 4.0, 3);
  }
  add_series("q", q);
  add_series("cub", cub);
  ASSERT_EQ(gen("series fq = polyfit(q, 2)"), 0);
  for (int t = 0; t < n; t++)
    EXPECT_NEAR(series("fq")[t], q[t], 1e-9);
  // A straight line through a cubic: slope cov(t, y) / var(t), by hand.
  ASSERT_EQ(gen("series fl = polyfit(cub, 1)"), 0);
  double tm = (n - 1) / 2.0, ym = 0, sxy = 0, sxx = 0;
  for (int t = 0; t < n; t++)
    ym += cub[t] / n;
  for (int t = 0; t < n; t++) {
    sxy += (t - tm) * (cub[t] - ym);
    sxx += (t - tm) * (t - tm);
  }
  for (int t = 0; t < n; t++)
    EXPECT_NEAR(series("fl")[t], ym + sxy / sxx * (t - tm), 1e-9);
  // (1-L)^0.5 weights 1, -0.5, -0.125, -0.0625: at x = 4, 4 - 1.5 - 0.25 - 0.0625.
  ASSERT_EQ(gen("series fd = fracdiff(x, 0.5)"), 0);
  EXPECT_DOUBLE_EQ(series("fd")[0], 1);
  EXPECT_DOUBLE_EQ(series("fd")[3], 2.1875);
  ASSERT_EQ(gen("series f1 = fracdiff(x, 1)"), 0);
  for (int t = 1; t < n; t++)
    EXPECT_NEAR(series("f1")[t], 1, 1e-12);
}

TEST_F(GenrTest, RandomSeriesAreSeededAndCoverTheSample) {
  make_quarterly(50);
  ASSERT_EQ(set_sample_range(d, 5, 44), 0);
  vemzo_rand_set_seed(77);
  ASSERT_EQ(gen("series u = uniform()"), 0);
  ASSERT_EQ(gen("series z = normal(10, 2)"), 0);
  ASSERT_EQ(gen("series p = randgen(\"P\", 3)"), 0);
  std::vector<double> u1(series("u"), series("u") + 50);
  vemzo_rand_set_seed(77);
  ASSERT_EQ(gen("u = uniform()"), 0);
  for (int t = 0; t < 50; t++) {
    if (t < 5 || t > 44) {
      EXPECT_TRUE(std::isnan(series("u")[t]));
      continue;
    }
    EXPECT_EQ(series("u")[t], u1[t]);
    EXPECT_GE(u1[t], 0);
    EXPECT_LT(u1[t], 1);
    EXPECT_EQ(series("p")[t], std::floor(series("p")[t]));
  }
}

TEST_F(GenrTest, SampleConditionsAsMasks) {
  make_quarterly(6);
  std::vector<char> mask(6);
  ASSERT_EQ(genr_sample_condition("x > 2 && x != 5", d, mask.data()), 0);
  const char want[] = {0, 0, 1, 1, 0, 1};
  for (int t = 0; t < 6; t++)
    EXPECT_EQ(mask[t], want[t]) << t;
  EXPECT_EQ(genr_sample_condition("x >", d, mask.data()), E_PARSE);
}

TEST_F(GenrTest, SeriesTypeRules) {
  make_quarterly(4);
  ASSERT_EQ(gen("series c = 5"), 0); // a scalar spread over the sample
  EXPECT_EQ(series("c")[3], 5);
  ASSERT_EQ(gen("matrix m = x"), 0); // a series becomes a column over the sample
  Matrix *m = get_matrix_by_name("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->rows, 4);
  EXPECT_EQ(m->val[3], 4);
  ASSERT_EQ(gen("series back = m * 2"), 0); // and a column of sample length back
  EXPECT_EQ(series("back")[2], 6);
  EXPECT_EQ(gen("scalar s = x"), E_TYPES);
  EXPECT_EQ(gen("x = \"text\""), E_TYPES);
  EXPECT_EQ(gen("scalar x = 1"), E_TYPES);
  EXPECT_EQ(gen("series v = x * {1, 2}"), E_TYPES);
  ASSERT_EQ(gen("series w"), 0); // declared: all missing
  EXPECT_TRUE(std::isnan(series("w")[0]));
  EXPECT_EQ(gen("const = 2"), E_DATA);
  double *s = generate_series("x * x", d, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[3], 16);
  g_free(s);
}

TEST_F(GenrTest, OneSidedHodrickPrescottUsesNoLaterData) {
  const int n = 20;
  make_quarterly(n);
  std::vector<double> y(n);
  for (int t = 0; t < n; t++)
    y[t] = std::cos(t / 2.0) + 0.1 * t;
  add_series("y", y);
  ASSERT_EQ(gen("series c1 = hpfilt(y, 100, 1)"), 0);
  const double *c1 = series("c1");
  // At t the one-sided cycle is the last point of the two-sided cycle of
  // y[0..t], from a dense solve of (I + lambda K'K) tau = y.
  for (int t : {2, 3, 9, n - 1}) {
    int m = t + 1;
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(m - 2, m);
    for (int i = 0; i < m - 2; i++)
      K.row(i).segment(i, 3) << 1, -2, 1;
    Eigen::MatrixXd A = Eigen::MatrixXd::Identity(m, m) + 100 * K.transpose() * K;
    Eigen::VectorXd tau = A.ldlt().solve(Eigen::Map<Eigen::VectorXd>(y.data(), m));
    EXPECT_NEAR(c1[t], y[t] - tau[t], 1e-9) << t;
  }
  EXPECT_EQ(c1[0], 0);
}

TEST_F(GenrTest, CommandLinesTheProgramWrites) {
  make_quarterly(8);
  // Random series with a bare distribution code, as the random-series dialog writes them.
  vemzo_rand_set_seed(5);
  ASSERT_EQ(gen("series u = randgen(u,2,3)"), 0) << vemzo_errmsg_get();
  ASSERT_EQ(gen("series n = randgen(N,0,1)"), 0);
  ASSERT_EQ(gen("series c = randgen(X,3)"), 0);
  for (int t = 0; t < 8; t++) {
    EXPECT_GE(series("u")[t], 2);
    EXPECT_LT(series("u")[t], 3);
    EXPECT_GE(series("c")[t], 0);
  }
  EXPECT_NEAR(scalar("pvalue(z, 1.96)"), 0.0249978951482204, 1e-12);
  // A new name entered without a formula; a periodic dummy set without the last.
  ASSERT_EQ(gen("series v = NA"), 0);
  EXPECT_TRUE(std::isnan(series("v")[3]));
  ASSERT_EQ(gen("genr dummy:4"), 0);
  EXPECT_GT(current_series_index(d, "dq3"), 0);
  EXPECT_LT(current_series_index(d, "dq4"), 0);
  // Matrices built numerically.
  ASSERT_EQ(gen("matrix m = ones(2,2) * 0/0"), 0);
  EXPECT_TRUE(std::isnan(get_matrix_by_name("m")->val[3]));
  ASSERT_EQ(gen("matrix z = zeros(2,3) + 1.5"), 0);
  EXPECT_EQ(get_matrix_by_name("z")->val[5], 1.5);
  // The whole dataset as a list, and the sample size.
  ASSERT_EQ(gen("list L = dataset"), 0);
  EXPECT_EQ(get_list_by_name("L")[0], d->series_count - 1);
  ASSERT_EQ(gen("scalar T = $nobs"), 0);
  EXPECT_EQ(vemzo_scalar_get_value("T", nullptr), 8);
  // Filter lines: trend as x minus the cycle, EMA started from a mean.
  ASSERT_EQ(gen("series hp_x = x - hpfilt(x, 1600, 0)"), 0);
  for (int t = 0; t < 8; t++)
    EXPECT_NEAR(series("hp_x")[t], t + 1, 1e-9); // a line is its own trend
  ASSERT_EQ(gen("series e = movavg(x, 0.5, 2)"), 0);
  EXPECT_DOUBLE_EQ(series("e")[0], 0.5 * 1 + 0.5 * 1.5); // started from mean(1, 2)
  ASSERT_EQ(gen("series r = bkfilt(x, 6, 32, 3)"), 0);
  ASSERT_EQ(gen("series b = bwfilt(x, 2, 60)"), 0);
  ASSERT_EQ(gen("series p = polyfit(x, 1)"), 0);
  ASSERT_EQ(gen("series f = fracdiff(x, 0.3)"), 0);
}

TEST_F(GenrTest, PanelLagsStayInsideTheirUnit) {
  d = create_new_dataset(1, 6, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(simple_set_obs(d, 3, "1:1", vemzo_opt('S')), 0); // 2 units of 3 periods
  add_series("y", {1, 2, 3, 10, 20, 30});
  ASSERT_EQ(gen("series l = y(-1)"), 0);
  ASSERT_EQ(gen("series dy = diff(y)"), 0);
  ASSERT_EQ(gen("series u = unit"), 0);
  const double *l = series("l"), *dy = series("dy"), *u = series("u");
  EXPECT_TRUE(std::isnan(l[0]));
  EXPECT_EQ(l[2], 2);
  EXPECT_TRUE(std::isnan(l[3])); // the first period of unit 2 has no lag
  EXPECT_TRUE(std::isnan(dy[3]));
  EXPECT_EQ(dy[4], 10);
  EXPECT_EQ(u[2], 1);
  EXPECT_EQ(u[3], 2);
  EXPECT_EQ(scalar("y[\"2:2\"]"), 20);
}
