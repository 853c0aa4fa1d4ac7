// P-values of the unit-root and cointegration tests at published critical
// values: each must give back the level its table names.
#include <gtest/gtest.h>

#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include <cmath>

namespace {

struct DfCritical {
  double tau;
  int nvars;
  DfCase dcase;
  double level;
};

// MacKinnon (2010), "Critical values for cointegration tests", Queen's
// University working paper 1227, Table 1, asymptotic row (beta_inf). Our
// p-values come from his 1994 surfaces: within 0.003 of the level.
const DfCritical df_critical[] = {
    {-2.56574, 1, DF_NC, 0.01},  {-1.94100, 1, DF_NC, 0.05},  {-1.61682, 1, DF_NC, 0.10},
    {-3.43035, 1, DF_C, 0.01},   {-2.86154, 1, DF_C, 0.05},   {-2.56677, 1, DF_C, 0.10},
    {-3.95877, 1, DF_CT, 0.01},  {-3.41049, 1, DF_CT, 0.05},  {-3.12705, 1, DF_CT, 0.10},
    {-4.37113, 1, DF_CTT, 0.01}, {-3.83239, 1, DF_CTT, 0.05}, {-3.54326, 1, DF_CTT, 0.10},
    {-3.89644, 2, DF_C, 0.01},   {-3.33613, 2, DF_C, 0.05},   {-3.04445, 2, DF_C, 0.10},
    {-4.32762, 2, DF_CT, 0.01},  {-3.78057, 2, DF_CT, 0.05},  {-3.49631, 2, DF_CT, 0.10},
};

TEST(TsaPvalues, MacKinnonAtPublishedCriticalValues) {
  for (const DfCritical &c : df_critical)
    EXPECT_NEAR(mackinnon_pvalue(c.tau, c.nvars, c.dcase), c.level, 0.003)
        << c.tau << " N=" << c.nvars << " case " << c.dcase;
}

TEST(TsaPvalues, MacKinnonEdges) {
  // beyond the surfaces' range: 0 and 1; an unsupported count: NaN
  EXPECT_EQ(mackinnon_pvalue(-40, 1, DF_C), 0.0);
  EXPECT_EQ(mackinnon_pvalue(3.0, 1, DF_C), 1.0);
  EXPECT_TRUE(std::isnan(mackinnon_pvalue(-2, 7, DF_C)));
  // the two pieces of each surface meet at tau*
  for (int c = DF_NC; c <= DF_CTT; c++)
    for (int n = 1; n <= 6; n++) {
      double lo = mackinnon_pvalue(-3.0 - 1e-9, n, (DfCase)c);
      double hi = mackinnon_pvalue(-3.0 + 1e-9, n, (DfCase)c);
      EXPECT_NEAR(lo, hi, 1e-6);
    }
}

TEST(TsaPvalues, KpssInterpolatesItsTable) {
  int bound = 0;
  // Kwiatkowski et al. (1992), Table 1: the table's points and a midpoint
  EXPECT_NEAR(kpss_pvalue(0.463, false, &bound), 0.05, 1e-12);
  EXPECT_EQ(bound, 0);
  EXPECT_NEAR(kpss_pvalue((0.463 + 0.574) / 2, false, &bound), 0.0375, 1e-12);
  EXPECT_NEAR(kpss_pvalue(0.176, true, &bound), 0.025, 1e-12);
  EXPECT_NEAR(kpss_pvalue(0.30, false, &bound), 0.10, 0);
  EXPECT_EQ(bound, 1);
  EXPECT_NEAR(kpss_pvalue(0.25, true, &bound), 0.01, 0);
  EXPECT_EQ(bound, -1);
}

struct JohansenCritical {
  double stat;
  int d, jcase;
  bool lmax;
};

// 5% critical values of MacKinnon, Haug and Michelis (1999), "Numerical
// distribution functions of likelihood ratio tests for cointegration",
// Journal of Applied Econometrics 14. The gamma approximation gives back
// 5% within 0.01.
const JohansenCritical johansen_critical[] = {
    {4.129906, 1, 1, false}, {12.32090, 2, 1, false}, {24.27596, 3, 1, false},
    {11.22480, 2, 1, true},  {17.79730, 3, 1, true},  {9.164546, 1, 2, false},
    {20.26184, 2, 2, false}, {35.19275, 3, 2, false}, {15.89210, 2, 2, true},
    {22.29962, 3, 2, true},  {3.841466, 1, 3, false}, {15.49471, 2, 3, false},
    {29.79707, 3, 3, false}, {47.85613, 4, 3, false}, {14.26460, 2, 3, true},
    {21.13162, 3, 3, true},  {27.58434, 4, 3, true},  {12.51798, 1, 4, false},
    {25.87211, 2, 4, false}, {42.91525, 3, 4, false}, {19.38704, 2, 4, true},
    {25.82321, 3, 4, true},  {3.841466, 1, 5, false}, {18.39771, 2, 5, false},
    {35.01090, 3, 5, false}, {17.14769, 2, 5, true},  {24.25202, 3, 5, true},
};

TEST(TsaPvalues, JohansenAtPublishedFivePercentValues) {
  for (const JohansenCritical &c : johansen_critical)
    EXPECT_NEAR(johansen_pvalue(c.stat, c.d, c.jcase, c.lmax), 0.05, 0.01)
        << "case " << c.jcase << " d=" << c.d << (c.lmax ? " lmax" : " trace");
  EXPECT_TRUE(std::isnan(johansen_pvalue(10, 11, 3, false)));
}

} // namespace

namespace {

// The gains the filter dialog plots, at points the formulas fix.
TEST(TsaFilters, GainCurves) {
  Matrix *hp = hp_gain(1600, 0);
  ASSERT_NE(hp, nullptr);
  ASSERT_EQ(hp->rows, 181);
  EXPECT_DOUBLE_EQ(hp->val[0], 0.0);
  EXPECT_NEAR(hp->val[180], M_PI, 1e-15);
  EXPECT_DOUBLE_EQ(hp->val[181 + 0], 1.0);
  // w = pi/2 (row 90): 1 / (1 + 4 lambda)
  EXPECT_NEAR(hp->val[181 + 90], 1.0 / (1.0 + 6400.0), 1e-15);
  vemzo_matrix_free(hp);
  Matrix *cyc = hp_gain(1600, 1);
  EXPECT_NEAR(cyc->val[181 + 90], 6400.0 / 6401.0, 1e-15);
  vemzo_matrix_free(cyc);
  // Butterworth: gain 1/2 at the cut-off (90 degrees = row 90), 1 at 0, 0 at pi
  Matrix *bw = butterworth_gain(8, M_PI / 2, 0);
  ASSERT_NE(bw, nullptr);
  EXPECT_NEAR(bw->val[181 + 90], 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(bw->val[181 + 0], 1.0);
  EXPECT_DOUBLE_EQ(bw->val[181 + 180], 0.0);
  vemzo_matrix_free(bw);
  EXPECT_EQ(hp_gain(0, 0), nullptr);
  EXPECT_EQ(butterworth_gain(8, 0, 0), nullptr);
}

TEST(TsaFilters, BaxterKingDefaultsByFrequency) {
  Dataset d{};
  int lo = 0, hi = 0;
  const int freqs[] = {4, 12, 1};
  const int ks[] = {12, 36, 3}, los[] = {6, 18, 2}, his[] = {32, 96, 8};
  for (int i = 0; i < 3; i++) {
    d.frequency = freqs[i];
    get_bkbp_periods(&d, &lo, &hi);
    EXPECT_EQ(get_bkbp_k(&d), ks[i]);
    EXPECT_EQ(lo, los[i]);
    EXPECT_EQ(hi, his[i]);
  }
}

} // namespace
