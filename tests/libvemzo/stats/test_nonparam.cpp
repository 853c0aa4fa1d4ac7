// Nonparametric tests against hand-computed statistics and, for the exact
// p-values, brute-force enumeration in the test.

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/nonparam.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Nonparam, SignTestExactBinomial) {
  // 8 of 10 differing pairs have x > y; one tie and one missing are dropped.
  const double x[] = {5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, NAN};
  const double y[] = {1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 3, 0};
  SignTestResult r;
  ASSERT_EQ(sign_test(x, y, 12, r), 0);
  EXPECT_EQ(r.n, 10);
  EXPECT_EQ(r.w, 8);
  // P(W >= 8) = (45 + 10 + 1) / 1024, doubled.
  EXPECT_NEAR(r.pvalue, 2 * 56.0 / 1024, 1e-15);
  // Balanced signs give p = 1, never more.
  const double a[] = {1, 2}, b[] = {2, 1};
  ASSERT_EQ(sign_test(a, b, 2, r), 0);
  EXPECT_EQ(r.pvalue, 1.0);
  EXPECT_EQ(sign_test(a, a, 2, r), E_TOOFEW);
  vemzo_error_clear();
}

TEST(Nonparam, RankSumWithAndWithoutTies) {
  // x ranks 1, 3, 5 in the pooled sample: W = 9, E = 3*8/2 = 12,
  // Var = 3*4*8/12 = 8.
  const double x[] = {1, 3, 5}, y[] = {2, 4, 6, 8};
  RankSumResult r;
  ASSERT_EQ(wilcoxon_rank_sum(x, 3, y, 4, r), 0);
  EXPECT_DOUBLE_EQ(r.w, 9);
  EXPECT_DOUBLE_EQ(r.mean, 12);
  EXPECT_DOUBLE_EQ(r.sd, std::sqrt(8.0));
  EXPECT_NEAR(r.z, -3 / std::sqrt(8.0), 1e-15);
  EXPECT_NEAR(r.pvalue, normal_pvalue_2(-3 / std::sqrt(8.0)), 1e-15);
  // Ties: pooled 1 2 2 3 | 2 4: ranks 1, 3, 3, 5 | 3, 6; W = 12, N = 6, one
  // group of three ties (t^3 - t = 24): Var = 4*2/12 (7 - 24/30) = 4.1333.
  const double xt[] = {1, 2, 2, 3}, yt[] = {2, 4};
  ASSERT_EQ(wilcoxon_rank_sum(xt, 4, yt, 2, r), 0);
  EXPECT_DOUBLE_EQ(r.w, 12);
  EXPECT_NEAR(r.sd, std::sqrt(8.0 / 12 * (7 - 24.0 / 30)), 1e-14);
}

namespace {

// Exact two-sided signed-rank p-value by listing all 2^m sign patterns.
double brute_signed_rank(const std::vector<double> &rk, double w) {
  int m = static_cast<int>(rk.size());
  long below = 0, above = 0, all = 1L << m;
  for (long mask = 0; mask < all; mask++) {
    double s = 0;
    for (int i = 0; i < m; i++) {
      if (mask & (1L << i)) {
        s += rk[i];
      }
    }
    below += (s <= w + 1e-9);
    above += (s >= w - 1e-9);
  }
  return std::min(1.0, 2.0 * std::min(below, above) / all);
}

} // namespace

TEST(Nonparam, SignedRankExactAndNormal) {
  // Differences 1.5 -0.5 2 3 -1 4 2.5 0 -2: the zero goes; |d| ranks:
  // 0.5->1, 1->2, 1.5->3, 2 and -2 tie at 4.5, 2.5->6, 3->7, 4->8.
  const double x[] = {2.5, 0.5, 4, 6, 1, 9, 3.5, 5, 1};
  const double y[] = {1, 1, 2, 3, 2, 5, 1, 5, 3};
  SignedRankResult r;
  ASSERT_EQ(wilcoxon_signed_rank(x, y, 9, r), 0);
  EXPECT_EQ(r.m, 8);
  // Positive: 1.5 (3), 2 (4.5), 3 (7), 4 (8), 2.5 (6) -> 28.5.
  EXPECT_DOUBLE_EQ(r.w, 28.5);
  EXPECT_DOUBLE_EQ(r.mean, 18);
  // Tie correction: one pair, (8 - 2)/48.
  EXPECT_NEAR(r.sd, std::sqrt(8 * 9 * 17 / 24.0 - 6.0 / 48), 1e-14);
  EXPECT_EQ(r.exact, 1);
  std::vector<double> rk = {1, 2, 3, 4.5, 4.5, 6, 7, 8};
  EXPECT_NEAR(r.pvalue, brute_signed_rank(rk, 28.5), 1e-15);
}

TEST(Nonparam, RunsTest) {
  // Signs + + - - - + - + + : 5 runs; n+ = 5, n- = 4, N = 9. A zero is dropped.
  const double x[] = {1, 2, -1, -3, 0, -2, 4, -1, 2, 5};
  RunsTestResult r;
  ASSERT_EQ(runs_test_values(x, 10, 0, 0, r), 0);
  EXPECT_EQ(r.n, 9);
  EXPECT_EQ(r.runs, 5);
  EXPECT_EQ(r.n_pos, 5);
  EXPECT_NEAR(r.mean, 1 + 40.0 / 9, 1e-14);
  EXPECT_NEAR(r.sd, std::sqrt(40.0 * 31 / (81 * 8)), 1e-14);
  ASSERT_EQ(runs_test_values(x, 10, 0, 1, r), 0);
  EXPECT_DOUBLE_EQ(r.mean, 5);
  EXPECT_DOUBLE_EQ(r.sd, std::sqrt(2.0));
  // First differences of 1 2 4 3 5 5 6: + + - + (0 dropped) +: 3 runs.
  const double y[] = {1, 2, 4, 3, 5, 5, 6};
  ASSERT_EQ(runs_test_values(y, 7, 1, 0, r), 0);
  EXPECT_EQ(r.n, 5);
  EXPECT_EQ(r.runs, 3);
  const double one[] = {3};
  EXPECT_EQ(runs_test_values(one, 1, 0, 0, r), E_TOOFEW);
  vemzo_error_clear();
}

TEST(Nonparam, KendallAndSpearman) {
  // y = 3 1 2 5 4 against x = 1..5: 7 concordant, 3 discordant pairs.
  const double x[] = {1, 2, 3, 4, 5}, y[] = {3, 1, 2, 5, 4};
  KendallResult k;
  ASSERT_EQ(kendall_tau_values(x, y, 5, k), 0);
  EXPECT_EQ(k.concordant, 7);
  EXPECT_EQ(k.discordant, 3);
  EXPECT_DOUBLE_EQ(k.tau, 0.4);
  // Var(S) = n(n-1)(2n+5)/18 = 50/3 without ties.
  EXPECT_NEAR(k.z, 4 / std::sqrt(50.0 / 3), 1e-14);
  // Spearman: sum d^2 = 8, rho = 1 - 6*8/(5*24) = 0.6.
  SpearmanResult s;
  ASSERT_EQ(spearman_rho_values(x, y, 5, s), 0);
  EXPECT_NEAR(s.rho, 0.6, 1e-15);
  double t = 0.6 * std::sqrt(3 / (1 - 0.36));
  EXPECT_NEAR(s.pvalue, student_pvalue_2(3, t), 1e-15);

  // Ties in both: tau-b = (C - D) / sqrt((n0 - tx)(n0 - ty)).
  const double xt[] = {1, 1, 2, 3}, yt[] = {1, 2, 2, 3};
  ASSERT_EQ(kendall_tau_values(xt, yt, 4, k), 0);
  // Pairs: (1,2) x tie; (1,3) C; (1,4) C; (2,3) y tie; (2,4) C; (3,4) C.
  EXPECT_EQ(k.concordant, 4);
  EXPECT_EQ(k.discordant, 0);
  EXPECT_DOUBLE_EQ(k.tau, 4 / std::sqrt(5.0 * 5.0));
  // Perfect rank agreement: rho 1 and p 0.
  const double z[] = {10, 20, 30, 40, 50};
  ASSERT_EQ(spearman_rho_values(x, z, 5, s), 0);
  EXPECT_DOUBLE_EQ(s.rho, 1);
  EXPECT_EQ(s.pvalue, 0);
  EXPECT_EQ(kendall_tau_values(x, y, 2, k), E_TOOFEW);
  vemzo_error_clear();
}
