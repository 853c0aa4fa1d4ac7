// Statistics routines (summary, correlation, frequency, normality, cross
// tabulation, principal components, Mahalanobis distances, kernel density)
// checked against R: tests/fixtures/statistics/reference.R made the values
// below from stats.csv (made by make_fixture.R); reference.out is its output.
#include <vemzo/command.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Relative closeness (absolute for values near 0).
::testing::AssertionResult near_rel(double got, double want, double tol) {
  // The tolerance turns from absolute to relative at a magnitude of 1, not just near 0. With tol
  // 1e-9, a wanted 208.385 allows an error of about 2e-7, while a wanted -0.0114 allows 1e-9.
  double scale = std::max(1.0, std::fabs(want));
  // NaN compares false with everything, so without this branch an expected NaN, such as the
  // distance of a row with a missing value, would fail even when the routine returns NaN. If just
  // one side is NaN, the next test is false and the result is a failure.
  if (std::isnan(want) && std::isnan(got))
    return ::testing::AssertionSuccess();
  if (std::fabs(got - want) <= tol * scale)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got << ", want " << want << " (tol " << tol << ")";
}

// Relative closeness for tiny p-values too.
::testing::AssertionResult near_p(double got, double want, double tol) {
  // There is no floor of 1 here, unlike near_rel, which would accept 0 for a wanted 5.6e-46. With
  // tol 1e-7 that p-value may be off by about 5.6e-53. The second condition lets through
  // differences too small to matter when the wanted value is 0 or close to it.
  if (std::fabs(got - want) <= tol * std::fabs(want) || std::fabs(got - want) < 1e-300)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// Uses EXPECT because gtest's fatal ASSERT macros need a function returning void. A read error is
// therefore recorded with the library's message, but the calling test still goes on with whatever
// pointer came back.
vemzo::DatasetPtr load_fixture() {
  int err = 0;
  Dataset *d =
      csv_read_dataset(fixture_path("statistics/stats.csv").c_str(), nullptr, 0, nullptr, &err);
  EXPECT_EQ(err, 0) << vemzo_errmsg_get();
  return vemzo::DatasetPtr(d);
}

// A dataset of the given columns (named), undated.
vemzo::DatasetPtr
make_dataset(const std::vector<std::pair<std::string, std::vector<double>>> &cols) {
  // The first column sets the number of observations, so cols must not be empty and the other
  // columns must be at least as long; the copy loop below reads n values from each without
  // checking.
  int n = static_cast<int>(cols[0].second.size());
  // One more series than there are columns, because series 0 is the constant. Column j becomes
  // series j + 1, which is why tests built on this helper can use the plain numbers 1, 2, 3 in
  // their lists.
  Dataset *d = create_new_dataset(static_cast<int>(cols.size()) + 1, n, 0);
  for (size_t j = 0; j < cols.size(); j++) {
    dataset_rename_series(d, static_cast<int>(j) + 1, cols[j].first.c_str());
    for (int t = 0; t < n; t++)
      d->values[j + 1][t] = cols[j].second[t];
  }
  return vemzo::DatasetPtr(d);
}

vemzo::PrintPtr new_buffer() {
  return vemzo::PrintPtr(vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr));
}

// Returns a copy of what has been printed so far, so a test can keep the text and compare it with
// a later run that prints to another buffer.
std::string text(const vemzo::PrintPtr &prn) {
  return vemzo_print_get_buffer(prn.get());
}

// Looks a series up by name, so the tests do not depend on the column order of stats.csv. For
// series that a routine creates, the tests take a result above 0 to mean that it was found.
int sv(const Dataset *d, const char *name) {
  return current_series_index(d, name);
}

// y_i = 3 sin(i) + (i mod 7), i = 1..n, as in reference.R; z_i = exp(y_i / 3).
std::vector<double> ys(int n) {
  // The vector is 0-based but the formula counts from 1, so y[0] is 3 sin(1) + 1, about 3.524, and
  // y[6] is 3 sin(7) + 0, about 1.971. Shifting i would break the match with the reference values.
  std::vector<double> y(n);
  for (int i = 1; i <= n; i++)
    y[i - 1] = 3 * std::sin(static_cast<double>(i)) + (i % 7);
  return y;
}
// div controls how skewed the sample is. The z150 and z12 cases use 3, as in the formula above,
// while z30 uses 1, which gives so long a right tail that 30 values already yield a Doornik-Hansen
// statistic of 211.2.
std::vector<double> zs(int n, double div) {
  std::vector<double> y = ys(n);
  for (double &v : y)
    v = std::exp(v / div);
  return y;
}

} // namespace

// ---- Summary ------------------------------------------------------------------

TEST(Summary, StatisticsMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  // mean median min max sd cv skew exkurt p05 p95 iqr missing (R, type-6 quantiles)
  struct Row {
    const char *name;
    // Same order as the got array in the loop below; the two are compared by position, so a
    // statistic added or moved must change in both places.
    double v[12];
  } rows[] = {
      {"x1",
       {10.373882, 10.4484, 5.3108, 15.8521, 2.46662778151194, 0.237772878225523,
        -0.0899325349115626, -0.700758395983337, 6.23633, 14.12661, 3.55785, 0}},
      {"x2",
       {6.12861666666667, 6.3608, 2.3693, 9.7102, 1.75468092223779, 0.286309458997727,
        -0.123697523889099, -0.577342523273847, 3.248375, 9.252425, 2.5688, 2}},
      {"x3",
       {4.090754, 3.735, 0.6078, 13.4762, 2.25780448080765, 0.551928686204951, 1.40623737295865,
        4.03117118126166, 0.975335, 7.108015, 3.390425, 0}},
  };
  // Series lists carry their length in element 0, followed by the series numbers. The order here
  // must follow rows, since stats[i] is checked against rows[i].
  int list[4] = {3, sv(d.get(), "x1"), sv(d.get(), "x2"), sv(d.get(), "x3")};
  int err = -1;
  Summary *s = get_summary(list, d.get(), 0, nullptr, &err);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 3; i++) {
    const SeriesSummary &ss = s->stats[i];
    double got[12] = {ss.mean,     ss.median,          ss.min, ss.max, ss.sd,  ss.cv,
                      ss.skewness, ss.excess_kurtosis, ss.p05, ss.p95, ss.iqr, double(ss.missing)};
    // The cv is a plain ratio, not a percentage: for x1, 2.466628 / 10.373882 = 0.237773.
    for (int j = 0; j < 12; j++)
      EXPECT_TRUE(near_rel(got[j], rows[i].v[j], 1e-9)) << rows[i].name << " stat " << j;
  }
  // The count belongs to the single series: x2 has 2 missing values among 50 rows, so 48 remain,
  // and its gaps do not shorten x1 or x3, which report 0 missing.
  EXPECT_EQ(s->stats[1].n, 48);
  free_summary(s);
}

TEST(Summary, PrintingFullSimpleAndWholeDataset) {
  vemzo::DatasetPtr d = load_fixture();
  // x2 is the series with gaps, so the header must show two different figures: the sample range 1
  // - 50 and the 48 valid observations.
  int one[2] = {1, sv(d.get(), "x2")};
  int err = 0;
  Summary *s = get_summary(one, d.get(), 0, nullptr, &err);
  vemzo::PrintPtr p = new_buffer();
  print_summary(s, d.get(), p.get());
  std::string t = text(p);
  EXPECT_NE(t.find("Summary statistics, using the observations 1 - 50"), std::string::npos);
  EXPECT_NE(t.find("for the variable 'x2' (48 valid observations)"), std::string::npos);
  EXPECT_NE(t.find("Ex. kurtosis"), std::string::npos);
  // The mean 6.12861666666667 printed to six significant digits.
  EXPECT_NE(t.find("6.12862"), std::string::npos);
  free_summary(s);

  // With 'S' the skewness line must disappear while the standard deviation stays.
  Summary *simple = get_summary(one, d.get(), vemzo_opt('S'), nullptr, &err);
  vemzo::PrintPtr p2 = new_buffer();
  print_summary(simple, d.get(), p2.get());
  EXPECT_EQ(text(p2).find("Skewness"), std::string::npos);
  EXPECT_NE(text(p2).find("Standard deviation"), std::string::npos);
  free_summary(simple);

  // no list: every series but the constant
  Summary *all = get_summary(nullptr, d.get(), 0, nullptr, &err);
  ASSERT_NE(all, nullptr);
  // The five are x1, x2, x3, g and h. The loop then checks that series number 0, the constant, was
  // left out.
  EXPECT_EQ(all->list[0], 5);
  for (int i = 1; i <= all->list[0]; i++)
    EXPECT_NE(all->list[i], 0);
  free_summary(all);

  // Series 99 does not exist in the fixture, so the call must return null and report E_DATA
  // through err.
  int bad[2] = {1, 99};
  EXPECT_EQ(get_summary(bad, d.get(), 0, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
}

TEST(Summary, ByGroupMatchesR) {
  vemzo::DatasetPtr d = load_fixture();
  int list[2] = {1, sv(d.get(), "x1")};
  vemzo::PrintPtr p = new_buffer();
  // The group sizes checked below, 17 + 19 + 14, add up to the 50 rows, so no observation is lost
  // in the split.
  ASSERT_EQ(summary_statistics_by(list, sv(d.get(), "g"), d.get(), 0, p.get()), 0);
  std::string t = text(p);
  // R: n, mean, sd of x1 by g = 1, 2, 3
  EXPECT_NE(t.find("g = 1 (n = 17):"), std::string::npos);
  // The searches run over the whole text, so they show that a figure was printed but not under
  // which group heading it stands.
  EXPECT_NE(t.find("10.4697"), std::string::npos);
  EXPECT_NE(t.find("2.96981"), std::string::npos);
  EXPECT_NE(t.find("g = 2 (n = 19):"), std::string::npos);
  EXPECT_NE(t.find("2.06411"), std::string::npos);
  EXPECT_NE(t.find("g = 3 (n = 14):"), std::string::npos);
  EXPECT_NE(t.find("9.97584"), std::string::npos);
  // a continuous grouping series has too many values
  EXPECT_EQ(summary_statistics_by(list, sv(d.get(), "x3"), d.get(), 0, p.get()), 0)
      << "50 distinct values are allowed";
  // Series 0 is the constant and cannot serve as the grouping series.
  EXPECT_EQ(summary_statistics_by(list, 0, d.get(), 0, p.get()), E_DATA);
}

// ---- Correlation ----------------------------------------------------------------

TEST(Correlation, PairwiseAndListwiseMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  int list[4] = {3, sv(d.get(), "x1"), sv(d.get(), "x2"), sv(d.get(), "x3")};
  int err = 0;
  // x1 and x3 are complete and x2 has 48 values, so r12 and r23 rest on the same 48 rows in both
  // modes. Only r13 tells the modes apart: 0.2136 from 50 rows pairwise, 0.2032 from the common 48
  // rows with 'N'.
  struct Case {
    OptionFlags opt;
    double r12, r13, r23;
    // -1 is what the matrix reports when its coefficients rest on different numbers of
    // observations; with 'N' there is one common count.
    int n;
  } cases[] = {
      {0, 0.45625718996091, 0.213576563655669, -0.0113707079677888, -1},
      {vemzo_opt('N'), 0.45625718996091, 0.20315450991241, -0.0113707079677888, 48},
  };
  for (const Case &c : cases) {
    VMatrix *m = corrlist(CMD_CORR, list, d.get(), c.opt, &err);
    ASSERT_NE(m, nullptr);
    // The 3 x 3 matrix is stored flat, so i * 3 + j addresses row i, column j counted from 0. The
    // fourth check reads the mirror element of r23 to show that both triangles are filled.
    EXPECT_TRUE(near_rel(m->vec[0 * 3 + 1], c.r12, 1e-12));
    EXPECT_TRUE(near_rel(m->vec[0 * 3 + 2], c.r13, 1e-12));
    EXPECT_TRUE(near_rel(m->vec[1 * 3 + 2], c.r23, 1e-12));
    EXPECT_TRUE(near_rel(m->vec[2 * 3 + 1], c.r23, 1e-12)) << "symmetric";
    EXPECT_EQ(m->n, c.n);
    vemzo::PrintPtr p = new_buffer();
    print_corrmat(m, d.get(), p.get());
    // The critical value follows from the t distribution with n - 2 = 46 degrees of freedom:
    // 2.0129 / sqrt(2.0129^2 + 46) = 0.2845. Without a common n the printout gives the range of
    // counts instead.
    if (c.n == 48)
      EXPECT_NE(text(p).find("5% critical value (two-tailed) = 0.2845 for n = 48"),
                std::string::npos)
          << text(p);
    else
      EXPECT_NE(text(p).find("n = 48 to 50"), std::string::npos) << text(p);
    free_vmatrix(m);
  }
}

TEST(Correlation, TwoSeriesTestsAndRankCoefficients) {
  vemzo::DatasetPtr d = load_fixture();
  int list[3] = {2, sv(d.get(), "x1"), sv(d.get(), "x3")};
  int err = 0;
  // With exactly two series the matrix also carries a test of zero correlation. From r = 0.213577
  // and n = 50, t = r sqrt(48 / (1 - r^2)) = 0.213577 * 7.0918 = 1.51465.
  VMatrix *m = corrlist(CMD_CORR, list, d.get(), 0, &err);
  ASSERT_NE(m, nullptr);
  // R cor.test: t = 1.5146503835078, p = 0.136418769682812; critical value n = 50
  EXPECT_TRUE(near_rel(m->stat, 1.5146503835078, 1e-10));
  EXPECT_TRUE(near_rel(m->pvalue, 0.136418769682812, 1e-9));
  vemzo::PrintPtr p = new_buffer();
  print_corrmat(m, d.get(), p.get());
  EXPECT_NE(text(p).find("5% critical value (two-tailed) = 0.2787 for n = 50"), std::string::npos);
  EXPECT_NE(text(p).find("with two-tailed p-value 0.1364"), std::string::npos) << text(p);
  free_vmatrix(m);

  // The same call gives rank correlations by option. In the 2 x 2 result, vec[1] is the
  // off-diagonal coefficient.
  m = corrlist(CMD_CORR, list, d.get(), vemzo_opt('S'), &err);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, CORR_SPEARMAN);
  EXPECT_TRUE(near_rel(m->vec[1], 0.216230492196879, 1e-12));
  EXPECT_TRUE(near_rel(m->pvalue, 0.131499666821561, 1e-9));
  free_vmatrix(m);

  m = corrlist(CMD_CORR, list, d.get(), vemzo_opt('K'), &err);
  ASSERT_NE(m, nullptr);
  // 50 observations form 50 * 49 / 2 = 1225 pairs, and the expected value is 177 / 1225, the
  // surplus of concordant over discordant pairs.
  EXPECT_TRUE(near_rel(m->vec[1], 0.144489795918367, 1e-12));
  vemzo::PrintPtr pk = new_buffer();
  print_corrmat(m, d.get(), pk.get());
  EXPECT_NE(text(pk).find("Kendall's tau = 0.144490"), std::string::npos) << text(pk);
  free_vmatrix(m);
}

TEST(Correlation, Errors) {
  vemzo::DatasetPtr d = load_fixture();
  int err = 0;
  // A single series leaves nothing to correlate, which is reported as an argument error rather
  // than a data error.
  int one[2] = {1, sv(d.get(), "x1")};
  EXPECT_EQ(corrlist(CMD_CORR, one, d.get(), 0, &err), nullptr);
  EXPECT_EQ(err, E_ARGS);
  // Two entries, but series 0 is removed before the count is checked, so one series is left and
  // the result is the same E_ARGS as above.
  int with_const[3] = {2, 0, sv(d.get(), "x1")};
  EXPECT_EQ(corrlist(CMD_CORR, with_const, d.get(), 0, &err), nullptr) << "the constant is dropped";
  EXPECT_EQ(err, E_ARGS);
  int two[3] = {2, sv(d.get(), "x1"), sv(d.get(), "x2")};
  // Kendall and Spearman exclude each other; asking for both must fail instead of picking one.
  EXPECT_EQ(corrlist(CMD_CORR, two, d.get(), vemzo_opt('K') | vemzo_opt('S'), &err), nullptr);
  EXPECT_EQ(err, E_BADCOMBO);
}

// ---- Frequency distribution ----------------------------------------------------------

TEST(Freq, DefaultBinsAndNormalTestMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  int v = sv(d.get(), "x1");
  int n = 0, bins = 0;
  double xmax = 0, xmin = 0, w = 0;
  // The defaults come from the data alone. log2 50 is about 5.64, so the bins number 6 + 1 = 7,
  // and the range 10.5413 split into 7 gives a width of 1.5059.
  ASSERT_EQ(freq_setup(v, d.get(), &n, &xmax, &xmin, &bins, &w), 0);
  EXPECT_EQ(n, 50);
  EXPECT_EQ(bins, 7); // ceil(log2 50) + 1
  EXPECT_DOUBLE_EQ(w, (15.8521 - 5.3108) / 7);
  int err = 0;
  // NAN for minimum and width and 0 for the number of bins mean that nothing was requested, so the
  // layout found by freq_setup above is expected. 'Z' adds the normality test and the expected
  // counts.
  FreqDist *fd = get_freq(v, d.get(), NAN, NAN, 0, 1, vemzo_opt('Z'), &err);
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(fd->numbins, 7);
  // The observed counts add up to 50, and so do the expected ones, which means the two end bins
  // take the whole tails of the fitted normal and not just the part within their limits.
  const int counts[7] = {5, 6, 10, 8, 13, 6, 2};
  const double expected[7] = {3.73168810044376, 6.40898445105016, 10.4846080744499,
                              11.9503110891873, 9.49061658944639, 5.2511617226204,
                              2.68262997280209};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(fd->f[i], counts[i]) << i;
    EXPECT_TRUE(near_rel(fd->expected[i], expected[i], 1e-9)) << i;
  }
  // Doornik-Hansen from R's explicit formula
  EXPECT_TRUE(near_rel(fd->test, 0.687167664856084, 1e-9));
  // The statistic is referred to chi-square with 2 degrees of freedom, where the p-value is exp(-x
  // / 2): exp(-0.343584) = 0.70922.
  EXPECT_TRUE(near_rel(fd->pvalue, 0.709224022680337, 1e-9));
  vemzo::PrintPtr p = new_buffer();
  print_freq(fd, v, d.get(), p.get());
  EXPECT_NE(text(p).find("Frequency distribution for x1, obs 1-50"), std::string::npos);
  EXPECT_NE(text(p).find("Chi-square(2) = 0.687 with p-value 0.70922"), std::string::npos);
  free_freq(fd);
}

TEST(Freq, GammaTestMatchesR) {
  vemzo::DatasetPtr d = load_fixture();
  int err = 0;
  FreqDist *fd = get_freq(sv(d.get(), "x3"), d.get(), NAN, NAN, 0, 1, vemzo_opt('O'), &err);
  ASSERT_NE(fd, nullptr);
  // Shape and scale are moment estimates: their product 3.28272 * 1.24615 = 4.09075 is the mean of
  // x3, and shape times scale squared, about 5.0977, is its variance (2.2578 squared). Maximum
  // likelihood would give other values.
  EXPECT_TRUE(near_rel(fd->shape, 3.28272170170222, 1e-10));
  EXPECT_TRUE(near_rel(fd->scale, 1.24614706079982, 1e-10));
  EXPECT_TRUE(near_rel(fd->test, 0.864086128257218, 1e-9));
  EXPECT_EQ(fd->test_df, 1);
  EXPECT_TRUE(near_rel(fd->pvalue, 0.352597738297312, 1e-9));
  // The largest value, 13.4762, stands alone in the last bin with two empty bins before it. The
  // expected count of bin 4 is checked because it must be 2.07 even though nothing was observed
  // there.
  const int counts[7] = {14, 15, 11, 9, 0, 0, 1};
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(fd->f[i], counts[i]);
  EXPECT_TRUE(near_rel(fd->expected[4], 2.06542401976631, 1e-9));
  free_freq(fd);
  // the gamma needs positive values
  FreqDist *bad = get_freq(sv(d.get(), "h"), d.get(), NAN, NAN, 3, 1, vemzo_opt('O'), &err);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(err, E_NONPOS);
}

TEST(Freq, DiscreteLayoutsAndErrors) {
  vemzo::DatasetPtr d = load_fixture();
  int err = 0;
  // g holds the integers 1 to 3 and no layout is requested, so the table has one row per distinct
  // value and midpt holds the value itself: midpt[2] is 3.0.
  FreqDist *fd = get_freq(sv(d.get(), "g"), d.get(), NAN, NAN, 0, 1, 0, &err);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->discrete, 1);
  ASSERT_EQ(fd->numbins, 3);
  EXPECT_EQ(fd->f[0], 17);
  EXPECT_EQ(fd->f[1], 19);
  EXPECT_EQ(fd->f[2], 14);
  EXPECT_EQ(fd->midpt[2], 3.0);
  free_freq(fd);
  // a 0/1 series with 3 bins (the dialog's choice for dummies): 30 zeros, 20 ones
  fd = get_freq(sv(d.get(), "h"), d.get(), NAN, NAN, 3, 1, 0, &err);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->discrete, 0);
  EXPECT_EQ(fd->f[0], 30);
  EXPECT_EQ(fd->f[1], 0);
  EXPECT_EQ(fd->f[2], 20);
  free_freq(fd);

  // values on bin limits go to the bin above; the last limit holds the maximum
  vemzo::DatasetPtr s = make_dataset({{"a", {1, 2, 3, 4, 5}}, {"k", {2, 2, 2, 2, 2}}});
  // Minimum 1 and width 1 put each value on a lower limit. The maximum 5 also moves up, so a fifth
  // bin starting at 5 is needed; four bins from 1 to 5 would put 4 and 5 together.
  fd = get_freq(1, s.get(), 1, 1, 0, 1, 0, &err);
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(fd->numbins, 5);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(fd->f[i], 1) << i;
  free_freq(fd);
  fd = get_freq(1, s.get(), NAN, NAN, 2, 1, 0, &err); // [1, 3), [3, 5]
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->f[0], 2);
  // The value 3 lies on the inner limit and counts upward, and the closed last limit keeps 5, so
  // the second bin holds 3, 4 and 5.
  EXPECT_EQ(fd->f[1], 3);
  free_freq(fd);

  // These requests run on series a, which spans 1 to 5. The third one would need about 4 / 1e-9,
  // or 4 billion bins, and must be refused by its size.
  struct Bad {
    double fmin, fwidth;
    int bins;
    OptionFlags opt;
    int err;
  } bad[] = {{2, 1, 0, 0, E_INVARG},    // min above the smallest value
             {1, -1, 0, 0, E_INVARG},   // negative width
             {1, 1e-9, 0, 0, E_INVARG}, // far too many bins
             {NAN, NAN, 0, vemzo_opt('Z') | vemzo_opt('O'), E_BADCOMBO}};
  for (const Bad &b : bad) {
    EXPECT_EQ(get_freq(1, s.get(), b.fmin, b.fwidth, b.bins, 1, b.opt, &err), nullptr);
    EXPECT_EQ(err, b.err);
  }
  // freq_setup cannot derive a bin width from a series with no spread, whereas get_freq below
  // still tabulates the same series as one value.
  EXPECT_EQ(freq_setup(2, s.get(), nullptr, nullptr, nullptr, nullptr, nullptr), E_DATA);
  // a constant series is discrete: one row
  fd = get_freq(2, s.get(), NAN, NAN, 0, 1, 0, &err);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->numbins, 1);
  free_freq(fd);
}

// ---- Normality tests ------------------------------------------------------------------

TEST(Normality, AllTestsMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  // x1 and x3 have no missing values, so the 50 values are copied whole. The copies give the
  // fixture series the same vector type as the generated samples.
  std::vector<double> x1(d->values[sv(d.get(), "x1")], d->values[sv(d.get(), "x1")] + 50);
  std::vector<double> x3(d->values[sv(d.get(), "x3")], d->values[sv(d.get(), "x3")] + 50);
  // dh, sw, lf, jb (statistic, p-value); NaN where the test needs more data
  struct Case {
    const char *name;
    std::vector<double> x;
    // The NaN entries mark the minimum sample sizes. Doornik-Hansen refuses 7 values but takes 12,
    // Lilliefors refuses 4 but takes 7, and the other two work from 3 values on.
    double dh[2], sw[2], lf[2], jb[2];
  } cases[] = {
      {"x1",
       x1,
       {0.687167664856084, 0.709224022680337},
       {0.984052780282111, 0.730245023845685},
       {0.0789781508852033, 0.608101065960035},
       {1.0904453601742, 0.5797126784961}},
      {"x3",
       x3,
       {13.781462102277, 0.00101716996586158},
       {0.896324555293442, 0.000364160152979237},
       {0.0889786198627093, 0.41448241220303},
       {50.3340735188689, 1.1751540712875e-11}},
      {"y150",
       ys(150),
       {2.18046327833197, 0.336138621817979},
       {0.987151618706057, 0.180987190067275},
       {0.0382471784352766, 0.854086394741393},
       {2.29085392459791, 0.318088077176371}},
      {"z150",
       zs(150, 3),
       {208.385058711297, 5.62029931889723e-46},
       {0.760972261781456, 2.36737202893821e-14},
       {0.202571572877389, 1.39413920325642e-16},
       {164.529883306627, 1.87408716299641e-36}},
      {"y7",
       ys(7),
       {NAN, NAN},
       {0.901404743504082, 0.339572608450597},
       {0.221571098368154, 0.374670503320263},
       {0.673563108461862, 0.714064807302887}},
      {"y4",
       ys(4),
       {NAN, NAN},
       {0.946410453443312, 0.693770123968939},
       {NAN, NAN},
       {0.236254647265205, 0.888582907808076}},
      {"y3",
       ys(3),
       {NAN, NAN},
       {0.807721777105248, 0.133069280004689},
       {NAN, NAN},
       {0.520485318855445, 0.77086450556632}},
      {"z12",
       zs(12, 3),
       {1.71886679466696, 0.423401915020468},
       {0.916004273992883, 0.254520661631634},
       {0.173577800186087, 0.406551921478281},
       {1.06217830888014, 0.587964236953967}},
      {"z30",
       zs(30, 1),
       {211.205718571822, 1.37170568613772e-46},
       {0.374975087569762, 3.19590930458982e-10},
       {0.444898783870982, 4.00284875588358e-17},
       {158.666762278846, 3.51520243505082e-35}},
  };
  using Fn = int (*)(const double *, int, double *, double *);
  for (const Case &c : cases) {
    int n = static_cast<int>(c.x.size());
    // want and fns are matched by position, so both must keep the order dh, sw, lf, jb. One loop
    // can serve the four tests because they share a signature.
    const double *want[4] = {c.dh, c.sw, c.lf, c.jb};
    Fn fns[4] = {doornik_hansen_test, shapiro_wilk_test, lilliefors_test, jarque_bera_test};
    for (int k = 0; k < 4; k++) {
      // Starting from NAN means that a routine returning 0 without storing its results fails the
      // comparisons below, since a finite expected value does not match NaN.
      double s = NAN, p = NAN;
      int err = fns[k](c.x.data(), n, &s, &p);
      // Here the error code itself is the expected result; there is no statistic to compare, so
      // the loop goes on to the next test.
      if (std::isnan(want[k][0])) {
        EXPECT_EQ(err, E_TOOFEW) << c.name << " test " << k;
        continue;
      }
      ASSERT_EQ(err, 0) << c.name << " test " << k;
      EXPECT_TRUE(near_rel(s, want[k][0], 1e-9)) << c.name << " test " << k;
      // Extreme p-values need the purely relative check. Its tolerance is wider than that of the
      // statistic because the tail magnifies errors: an error of 2e-7 in a statistic of 208
      // changes exp(-x / 2) by about 1e-7 of its own size.
      EXPECT_TRUE(near_p(p, want[k][1], 1e-7)) << c.name << " test " << k;
    }
  }
}

TEST(Normality, CommandRoutineOptionsAndErrors) {
  vemzo::DatasetPtr d = load_fixture();
  int v = sv(d.get(), "x1");
  vemzo::PrintPtr p = new_buffer();
  ASSERT_EQ(vemzo_normality_test(v, d.get(), 0, p.get()), 0);
  EXPECT_NE(text(p).find("Doornik-Hansen test = 0.687168, with p-value 0.709224"),
            std::string::npos);
  EXPECT_EQ(text(p).find("Shapiro-Wilk"), std::string::npos) << "default: Doornik-Hansen only";
  vemzo::PrintPtr pa = new_buffer();
  // 'A' runs the four tests in turn, and they share one record for the last statistic and p-value,
  // so the order of the tests decides what the getters below return.
  ASSERT_EQ(vemzo_normality_test(v, d.get(), vemzo_opt('A'), pa.get()), 0);
  for (const char *s :
       {"Doornik-Hansen", "Shapiro-Wilk W = 0.984053", "Lilliefors", "Jarque-Bera test = 1.09045"})
    EXPECT_NE(text(pa).find(s), std::string::npos) << s;
  // the last test run is recorded: Jarque-Bera
  EXPECT_TRUE(near_rel(get_last_test_statistic(), 1.0904453601742, 1e-9));
  EXPECT_TRUE(near_rel(get_last_pvalue(), 0.5797126784961, 1e-9));
  vemzo::PrintPtr pw = new_buffer();
  // 'Q' silences the printing but not the recording: the buffer stays empty while the Shapiro-Wilk
  // statistic is still available afterwards.
  ASSERT_EQ(vemzo_normality_test(v, d.get(), vemzo_opt('W') | vemzo_opt('Q'), pw.get()), 0);
  EXPECT_EQ(text(pw), "");
  EXPECT_TRUE(near_rel(get_last_test_statistic(), 0.984052780282111, 1e-9));

  // Twenty values are enough for the tests in sample size, so the error here comes from the lack
  // of variation. The message must name the series.
  vemzo::DatasetPtr c = make_dataset({{"k", std::vector<double>(20, 3.0)}});
  vemzo::PrintPtr pc = new_buffer();
  EXPECT_EQ(vemzo_normality_test(1, c.get(), vemzo_opt('A'), pc.get()), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("k is a constant"), std::string::npos);
  double s, pv;
  const double two[2] = {1, 2};
  // Too few values and no variation are separate errors: two different values give E_TOOFEW, while
  // five equal ones give E_DATA.
  EXPECT_EQ(shapiro_wilk_test(two, 2, &s, &pv), E_TOOFEW);
  const double same[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(jarque_bera_test(same, 5, &s, &pv), E_DATA);
  // missing values are skipped
  const double gaps[6] = {1, NAN, 2, 4, INFINITY, 3};
  ASSERT_EQ(shapiro_wilk_test(gaps, 6, &s, &pv), 0);
  const double clean[4] = {1, 2, 4, 3};
  double s2, pv2;
  shapiro_wilk_test(clean, 4, &s2, &pv2);
  EXPECT_DOUBLE_EQ(s, s2);
}

// ---- Cross tabulation ------------------------------------------------------------------

TEST(Xtab, CountsAndChiSquareMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  // The first series gives the rows and the second the columns.
  int list[3] = {2, sv(d.get(), "g"), sv(d.get(), "h")};
  int err = 0;
  vemzo::PrintPtr p = new_buffer();
  Xtab *tab = single_crosstab(list, d.get(), 0, p.get(), &err);
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->rows, 3);
  ASSERT_EQ(tab->cols, 2);
  // Cells are stored row by row: (11, 6), (11, 8), (8, 6). The row sums 17, 19, 14 are the group
  // sizes of g, and the column sums 30 and 20 are the zeros and ones of h.
  const int f[6] = {11, 6, 11, 8, 8, 6};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(tab->f[i], f[i]);
  EXPECT_EQ(tab->n, 50);
  // chisq.test(correct = FALSE)
  EXPECT_TRUE(near_rel(tab->chisq, 0.239569512015333, 1e-10));
  // (3 - 1) * (2 - 1) = 2 degrees of freedom.
  EXPECT_EQ(tab->df, 2);
  EXPECT_TRUE(near_rel(tab->pvalue, 0.887111361559814, 1e-9));
  // The smallest expected count is 14 * 20 / 50 = 5.6, so no cell falls below the limit of 5 and
  // none is counted as small.
  EXPECT_EQ(tab->n_small, 0);
  EXPECT_NE(text(p).find("Cross-tabulation of g (rows) against h (columns)"), std::string::npos);
  EXPECT_NE(text(p).find("Pearson chi-square test = 0.23957 (2 df, p-value = 0.887111)"),
            std::string::npos)
      << text(p);
  free_xtab(tab);

  vemzo::PrintPtr pr = new_buffer();
  tab = single_crosstab(list, d.get(), vemzo_opt('R'), pr.get(), &err);
  EXPECT_NE(text(pr).find("64.7%"), std::string::npos) << text(pr); // 11 / 17
  free_xtab(tab);
  vemzo::PrintPtr pt = new_buffer();
  // 'T' leaves out the totals; the check looks for the label, which must not appear in either
  // direction of the table.
  tab = single_crosstab(list, d.get(), vemzo_opt('T'), pt.get(), &err);
  EXPECT_EQ(text(pt).find("TOTAL"), std::string::npos);
  free_xtab(tab);
}

TEST(Xtab, ZerosSmallCountsMoreSeriesAndErrors) {
  // Each column serves a different case: a and b give a table with an empty cell, c has a missing
  // value in the last row, and x contains 0.5 and so is not discrete.
  vemzo::DatasetPtr d = make_dataset({{"a", {1, 1, 1, 2, 2, 2, 1, 2}},
                                      {"b", {0, 0, 1, 1, 1, 1, 0, 1}},
                                      {"c", {5, 6, 5, 6, 5, 6, 5, NAN}},
                                      {"x", {0.5, 1, 2, 3, 4, 5, 6, 7}}});
  int ab[3] = {2, 1, 2};
  int err = 0;
  vemzo::PrintPtr p = new_buffer();
  Xtab *tab = single_crosstab(ab, d.get(), 0, p.get(), &err);
  ASSERT_NE(tab, nullptr);
  // a = 2 never has b = 0: a zero cell, every expected count below 5
  EXPECT_EQ(tab->f[1 * 2 + 0], 0);
  // The expected counts are 4 * 3 / 8 = 1.5 and 4 * 5 / 8 = 2.5 in both rows.
  EXPECT_EQ(tab->n_small, 4);
  // chi-square by hand: rows (3,1),(0,4); expected (1.5,2.5),(1.5,2.5)
  double x2 = 1.5 * 1.5 / 1.5 * 2 + 1.5 * 1.5 / 2.5 * 2;
  EXPECT_TRUE(near_rel(tab->chisq, x2, 1e-12));
  EXPECT_NE(text(p).find("4 of 4 cells have an expected count below 5"), std::string::npos);
  std::string plain = text(p);
  free_xtab(tab);
  vemzo::PrintPtr pz = new_buffer();
  tab = single_crosstab(ab, d.get(), vemzo_opt('Z'), pz.get(), &err);
  free_xtab(tab);
  // with --zeros the zero cell prints as 0
  auto row2 = [](const std::string &t) {
    // Cuts out the line for a = 2, so that a zero elsewhere in the table cannot satisfy the
    // checks. The row must be present: if the label is not found, substr throws std::out_of_range.
    size_t a = t.find("\n[2]");
    return t.substr(a, t.find('\n', a + 1) - a);
  };
  // The spaces around 0 keep the search from matching a zero that is part of another number.
  EXPECT_EQ(row2(plain).find(" 0 "), std::string::npos) << row2(plain);
  EXPECT_NE(row2(text(pz)).find(" 0 "), std::string::npos) << row2(text(pz));

  // a missing value drops the observation
  int ac[3] = {2, 1, 3};
  tab = single_crosstab(ac, d.get(), vemzo_opt('Q'), nullptr, &err);
  ASSERT_NE(tab, nullptr);
  // Row 8 has no value for c and drops out. It is counted in missing, so n and missing together
  // give the 8 rows.
  EXPECT_EQ(tab->n, 7);
  EXPECT_EQ(tab->missing, 1);
  free_xtab(tab);

  // three series: every pair
  int abc[4] = {3, 1, 2, 3};
  vemzo::PrintPtr pm = new_buffer();
  ASSERT_EQ(crosstab(abc, d.get(), 0, pm.get()), 0);
  size_t count = 0;
  // find returns the position of the match itself, so the pos++ step is what moves the search on;
  // without it the loop would find the same heading forever.
  for (size_t pos = 0; (pos = text(pm).find("Cross-tabulation", pos)) != std::string::npos; pos++)
    count++;
  EXPECT_EQ(count, 3u);
  // with a separator: a against b and c
  int sep[5] = {4, 1, VEMZO_LISTSEP, 2, 3};
  vemzo::PrintPtr ps = new_buffer();
  ASSERT_EQ(crosstab(sep, d.get(), 0, ps.get()), 0);
  EXPECT_NE(text(ps).find("a (rows) against b"), std::string::npos);
  EXPECT_NE(text(ps).find("a (rows) against c"), std::string::npos);
  EXPECT_EQ(text(ps).find("b (rows) against c"), std::string::npos);

  // The list is valid in length, so the error must come from the fractional 0.5 in x.
  int ax[3] = {2, 1, 4};
  EXPECT_EQ(single_crosstab(ax, d.get(), 0, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("x is not a discrete series"), std::string::npos);
  // integers with too many values
  std::vector<double> many(150), few(150, 1);
  for (int i = 0; i < 150; i++)
    many[i] = i;
  vemzo::DatasetPtr m = make_dataset({{"m", many}, {"f", few}});
  int mf[3] = {2, 1, 2};
  EXPECT_EQ(single_crosstab(mf, m.get(), 0, nullptr, &err), nullptr);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("too many distinct values"), std::string::npos);
  int one[2] = {1, 1};
  EXPECT_EQ(single_crosstab(one, d.get(), 0, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_ARGS);
}

// ---- Principal components -------------------------------------------------------------

TEST(Pca, EigenanalysisAndScoresMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  int list[4] = {3, sv(d.get(), "x1"), sv(d.get(), "x2"), sv(d.get(), "x3")};
  int err = 0;
  // Under CMD_PCA the correlations use the common 48 rows without the 'N' option, whereas CMD_CORR
  // without options works pairwise.
  VMatrix *m = corrlist(CMD_PCA, list, d.get(), 0, &err);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->n, 48);
  struct Case {
    // Points into m, so the cases must not be used after free_vmatrix. The correlation and the
    // covariance matrix come from the same call.
    const double *mat;
    // In descending order. For the correlation matrix they add up to 3, its trace, which is the
    // number of series.
    double ev[3];
    // An eigenvector is determined only up to its sign. In the expected columns the entry largest
    // in size is positive, for example 0.9135 in the second column of the first case, and the
    // routine has to follow the same convention.
    double vec[9]; // by column, signed as the code signs them
  } cases[] = {
      {m->vec,
       {1.49529362586955, 1.00844855878875, 0.496257815341701},
       {0.710006536592249, 0.647703168739883, 0.27635361984348, 0.0152399567168924,
        -0.406480151748569, 0.913532500764876, 0.704030156822524, -0.644402429727554,
        -0.298474532993483}},
      {m->cov,
       {7.01588658327833, 4.82880849490742, 1.9519491048772},
       {0.795956031423735, 0.373536677193778, 0.47636577000369, -0.335821109983009,
        -0.382265515311519, 0.860870058657751, -0.503664747753858, 0.845188397101291,
        0.178825040962926}},
  };
  for (const Case &c : cases) {
    double ev[3], vec[9];
    ASSERT_EQ(pca_eigen(c.mat, 3, ev, vec), 0);
    for (int i = 0; i < 3; i++)
      EXPECT_TRUE(near_rel(ev[i], c.ev[i], 1e-10)) << i;
    for (int i = 0; i < 9; i++)
      EXPECT_TRUE(near_rel(vec[i], c.vec[i], 1e-9)) << i;
  }

  vemzo::PrintPtr p = new_buffer();
  // 'A' saves the three components as new series in d, so their numbers can be looked up only
  // after this call.
  ASSERT_EQ(call_pca_plugin(m, d.get(), vemzo_opt('A'), p.get()), 0);
  EXPECT_NE(text(p).find("Eigenanalysis of the Correlation matrix (n = 48)"), std::string::npos);
  // Eigenvalue, its share and the cumulative share: 1.4953 / 3 = 0.4984, and for the first
  // component the last two are equal.
  EXPECT_NE(text(p).find("1.4953       0.4984       0.4984"), std::string::npos) << text(p);
  int pc1 = sv(d.get(), "PC1"), pc2 = sv(d.get(), "PC2");
  ASSERT_GT(pc1, 0);
  ASSERT_GT(sv(d.get(), "PC3"), 0);
  // R: scores at data rows 1, 2, 8 (row 7 has x2 missing)
  const double s1[3] = {1.16584961291441, 0.0219790313790076, -0.0554730825182494};
  const double s2[3] = {-0.681971069997232, -0.346055555581585, -0.501415350905305};
  const int rows[3] = {0, 1, 7};
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(near_rel(d->values[pc1][rows[i]], s1[i], 1e-9));
    EXPECT_TRUE(near_rel(d->values[pc2][rows[i]], s2[i], 1e-9));
  }
  // Scores keep the row positions of the dataset: the row without x2 gets NaN instead of the later
  // scores moving up by one.
  EXPECT_TRUE(std::isnan(d->values[pc1][6]));
  EXPECT_NE(std::string(series_get_label(d.get(), pc1)).find("Component with eigenvalue = 1.4953"),
            std::string::npos);
  free_vmatrix(m);
}

TEST(Pca, SavingRulesAndErrors) {
  vemzo::DatasetPtr d = load_fixture();
  int list[4] = {3, sv(d.get(), "x1"), sv(d.get(), "x2"), sv(d.get(), "x3")};
  int err = 0;
  VMatrix *m = corrlist(CMD_PCA, list, d.get(), 0, &err);
  ASSERT_NE(m, nullptr);
  int before = d->series_count;
  // --save without a number: the eigenvalues above their mean (1.495, 1.008 > 1)
  clear_option_values(CMD_PCA);
  ASSERT_EQ(call_pca_plugin(m, d.get(), vemzo_opt('O') | vemzo_opt('Q'), nullptr), 0);
  EXPECT_EQ(d->series_count, before + 2);
  // again with --save=1: PC1 is replaced, nothing added
  set_optval_string(CMD_PCA, vemzo_opt('O'), "1");
  ASSERT_EQ(call_pca_plugin(m, d.get(), vemzo_opt('O') | vemzo_opt('Q'), nullptr), 0);
  // PC2 from the previous call stays in the dataset, as the count of two added series shows;
  // saving fewer components does not remove the others.
  EXPECT_EQ(d->series_count, before + 2);
  // Three series have three components, so asking for four is an invalid argument.
  set_optval_string(CMD_PCA, vemzo_opt('O'), "4");
  EXPECT_EQ(call_pca_plugin(m, d.get(), vemzo_opt('O') | vemzo_opt('Q'), nullptr), E_INVARG);
  clear_option_values(CMD_PCA);
  // printing only (the window's call): no series
  vemzo::PrintPtr p = new_buffer();
  ASSERT_EQ(call_pca_plugin(m, d.get(), 0, p.get()), 0);
  EXPECT_EQ(d->series_count, before + 2);
  free_vmatrix(m);

  // The list is refused with the same code as in the correlation test, but the message must carry
  // the prefix of the pca command.
  int one[2] = {1, sv(d.get(), "x1")};
  EXPECT_EQ(corrlist(CMD_PCA, one, d.get(), 0, &err), nullptr);
  EXPECT_EQ(err, E_ARGS);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("pca: at least two series"), std::string::npos);
  // k has zero variance, so its correlation with a is undefined and the matrix cannot be built.
  vemzo::DatasetPtr c = make_dataset({{"a", {1, 2, 3, 4}}, {"k", {1, 1, 1, 1}}});
  int ak[3] = {2, 1, 2};
  EXPECT_EQ(corrlist(CMD_PCA, ak, c.get(), 0, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
}

// ---- Mahalanobis distances ------------------------------------------------------------

TEST(Mahal, DistancesMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  int list[4] = {3, sv(d.get(), "x1"), sv(d.get(), "x2"), sv(d.get(), "x3")};
  int err = 0;
  vemzo::PrintPtr p = new_buffer();
  MahalDist *md =
      get_mahal_distances(list, d.get(), vemzo_opt('V') | vemzo_opt('S'), p.get(), &err);
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->n, 48);
  // The array belongs to md and must be read before free_mahal_dist. It is indexed by dataset row,
  // not by the 48 complete cases, so row 7 is present as NaN.
  const double *dist = mahal_dist_get_distances(md);
  // sqrt(mahalanobis()) at data rows 1, 2, 7 (missing), 8, 50
  const int rows[5] = {0, 1, 6, 7, 49};
  const double want[5] = {2.42531588292886, 0.479517899658243, NAN, 0.565466862888914,
                          1.46988887336456};
  for (int i = 0; i < 5; i++)
    EXPECT_TRUE(near_rel(dist[rows[i]], want[i], 1e-10)) << i;
  EXPECT_EQ(mahal_dist_get_varlist(md)[0], 3);
  EXPECT_NE(text(p).find("Covariance matrix"), std::string::npos);
  EXPECT_NE(text(p).find("Mahalanobis distances from the centroid"), std::string::npos);
  EXPECT_NE(text(p).find("2.425316"), std::string::npos);
  int v = sv(d.get(), "mdist");
  ASSERT_GT(v, 0);
  EXPECT_TRUE(near_rel(d->values[v][0], want[0], 1e-10));
  EXPECT_STREQ(series_get_label(d.get(), v), "Mahalanobis distances");
  free_mahal_dist(md);
  // saving again replaces the series
  int count = d->series_count;
  // Running the same request again must leave the number of series unchanged, since mdist already
  // exists.
  md = get_mahal_distances(list, d.get(), vemzo_opt('S') | vemzo_opt('Q'), nullptr, &err);
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(d->series_count, count);
  free_mahal_dist(md);

  // b is twice a, so the covariance matrix has no inverse and no distance can be computed.
  vemzo::DatasetPtr s = make_dataset({{"a", {1, 2, 3, 5}}, {"b", {2, 4, 6, 10}}});
  int ab[3] = {2, 1, 2};
  EXPECT_EQ(get_mahal_distances(ab, s.get(), 0, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_SINGULAR);
  // A list with length 0 is an argument error; it does not stand for the whole dataset, as a null
  // list does in get_summary.
  int none[1] = {0};
  EXPECT_EQ(get_mahal_distances(none, s.get(), 0, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_ARGS);
}

// ---- Kernel density ---------------------------------------------------------------------

TEST(Kernel, BandwidthAndDensityMatchR) {
  vemzo::DatasetPtr d = load_fixture();
  const double *x = d->values[sv(d.get(), "x1")];
  // R: 0.9 min(sd, IQR/1.349) n^(-1/5), type-6 quartiles
  double h = kernel_bandwidth(x, 50, 1.0);
  EXPECT_TRUE(near_rel(h, 1.01520121113873, 1e-12));
  EXPECT_TRUE(near_rel(kernel_bandwidth(x, 50, 1.5), 1.5228018167081, 1e-12));
  const double grid[3] = {6, 10, 13.5};
  const double gauss[3] = {0.0521726528716487, 0.134733469727179, 0.0902549309134812};
  const double epan[3] = {0.0543640022454639, 0.144742711088009, 0.102165776125685};
  double f[3];
  // The fourth argument selects the kernel: 0 for the Gaussian and 1 for the Epanechnikov. Both
  // runs use the same bandwidth and points, so the differences come from the kernel alone.
  ASSERT_EQ(kernel_density_at(x, 50, h, 0, grid, 3, f), 0);
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(near_rel(f[i], gauss[i], 1e-12));
  ASSERT_EQ(kernel_density_at(x, 50, h, 1, grid, 3, f), 0);
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(near_rel(f[i], epan[i], 1e-12));
  // R's density() (binned, so only about 3 digits) agrees as well
  EXPECT_NEAR(gauss[0], 0.0522156400441355, 1e-4);
  EXPECT_NEAR(epan[2], 0.102204367430242, 1e-4);
}

TEST(Kernel, MatrixGridAndErrors) {
  vemzo::DatasetPtr d = load_fixture();
  const double *x = d->values[sv(d.get(), "x1")];
  double h = 1.01520121113873;
  for (OptionFlags opt : {OptionFlags(0), vemzo_opt('O')}) {
    int err = 0;
    Matrix *m = kernel_density_matrix(x, 50, 1.0, opt, &err);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->rows, 200);
    ASSERT_EQ(m->cols, 2);
    // The grid goes beyond the data by as far as the kernel matters: 3h for the Gaussian, which
    // starts it at 5.3108 - 3.0456 = 2.2652, and h for the Epanechnikov, which starts it at
    // 4.2956.
    double reach = opt ? h : 3 * h;
    EXPECT_TRUE(near_rel(m->val[0], 5.3108 - reach, 1e-10));
    EXPECT_TRUE(near_rel(m->val[199], 15.8521 + reach, 1e-10));
    // the estimate integrates to about 1 over the grid (trapezoid rule)
    double area = 0;
    // The matrix is stored by column: val[0] to val[199] are the grid points and val[200 + i] is
    // the density at point i.
    for (int i = 1; i < 200; i++)
      area += (m->val[i] - m->val[i - 1]) * (m->val[200 + i] + m->val[200 + i - 1]) / 2;
    // A normal density has 0.9973 of its mass within three standard deviations. Observations away
    // from the ends lose less than that at the grid limits, so the Gaussian area may lie slightly
    // higher, within the tolerance.
    EXPECT_NEAR(area, opt ? 1.0 : 0.9973, 3e-3);
    if (opt) {
      // The first grid point is exactly h below the smallest observation and further from the
      // others, so no kernel contributes there beyond rounding.
      EXPECT_NEAR(m->val[200], 0.0, 1e-15) << "the Epanechnikov kernel ends at h";
    }
    vemzo_matrix_free(m);
  }
  int err = 0;
  // Equal values have no spread, so the bandwidth rule gives nothing to work with. A zero
  // multiplier is a fault of the argument and has its own code, E_INVARG.
  const double k[5] = {2, 2, 2, 2, 2};
  EXPECT_EQ(kernel_density_matrix(k, 5, 1.0, 0, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_EQ(kernel_density_matrix(x, 50, 0.0, 0, &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
  // Two values are passed, but the missing one does not count, which leaves too few for an
  // estimate.
  const double one[2] = {1, NAN};
  EXPECT_EQ(kernel_density_matrix(one, 2, 1.0, 0, &err), nullptr);
  EXPECT_EQ(err, E_TOOFEW);
}

// ---- Helpers -------------------------------------------------------------------------------

TEST(SeriesChecks, DummyDiscreteAndFullList) {
  vemzo::DatasetPtr d = load_fixture();
  // The range is given as 0-based rows with both ends included, so 0 to 49 covers the 50
  // observations. g fails because it takes the values 1 to 3.
  EXPECT_TRUE(vemzo_isdummy(sv(d.get(), "h"), 0, 49, d.get()));
  EXPECT_FALSE(vemzo_isdummy(sv(d.get(), "g"), 0, 49, d.get()));
  EXPECT_TRUE(accept_as_discrete(d.get(), sv(d.get(), "g"), 1));
  // The last argument is the strictness. Even without it, x1 is refused because its values are
  // fractional.
  EXPECT_FALSE(accept_as_discrete(d.get(), sv(d.get(), "x1"), 0));
  std::vector<double> many(60);
  // Integers 0 to 59 separate the two modes: the strict check also limits the number of distinct
  // values, the lenient one accepts them.
  for (int i = 0; i < 60; i++)
    many[i] = i;
  vemzo::DatasetPtr m = make_dataset({{"m", many}});
  EXPECT_FALSE(accept_as_discrete(m.get(), 1, 1)) << "60 values is too many when strict";
  EXPECT_TRUE(accept_as_discrete(m.get(), 1, 0));
  int n = 0, err = 0;
  // The list is allocated for the caller and released with g_free. Its count of 5 agrees with what
  // get_summary uses when it gets no list.
  int *l = full_var_list(d.get(), &n, &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(n, 5);
  g_free(l);
  // A new dataset without data has no series to list, which gives null and E_NOVARS rather than an
  // empty list.
  vemzo::DatasetPtr e(datainfo_new());
  EXPECT_EQ(full_var_list(e.get(), &n, &err), nullptr);
  EXPECT_EQ(err, E_NOVARS);
}
