// Nonparametric tests on plain arrays: sign, Wilcoxon rank-sum and
// signed-rank, runs, Kendall's tau and Spearman's rho. NaN or infinite
// values count as missing; paired tests drop an observation missing in either
// series. Each returns 0, E_TOOFEW (45) when too few usable observations
// remain, or E_INVARG for bad arguments (message set).
#pragma once

// Sign test of x against y (paired): counts the pairs with x > y among the
// pairs that differ; under the null each is positive with probability 1/2.
struct SignTestResult {
  int n = 0;         // pairs with x != y
  int w = 0;         // pairs with x > y
  double pvalue = 0; // exact two-sided binomial p-value, at most 1
};
int sign_test(const double *x, const double *y, int n, SignTestResult &r);

// Wilcoxon rank-sum (Mann-Whitney) test of two independent samples. Ranks
// of the pooled sample, ties averaged; w is the rank sum of the first sample.
// z uses the tie-corrected variance n1 n2 / 12 (N + 1 - sum(t^3 - t) /
// (N (N - 1))); the p-value is the two-sided normal one.
struct RankSumResult {
  int n1 = 0, n2 = 0;
  double w = 0, mean = 0, sd = 0, z = 0, pvalue = 0;
};
int wilcoxon_rank_sum(const double *x, int nx, const double *y, int ny, RankSumResult &r);

// Wilcoxon signed-rank test of the paired differences x - y: zero
// differences are dropped, |d| ranked with ties averaged, w the sum of the
// ranks of positive differences. The p-value is exact (enumeration of the
// 2^m sign patterns by counting, valid with ties too) for m <= 200, else from
// the normal approximation with tie-corrected variance; z is given always.
struct SignedRankResult {
  int m = 0; // non-zero differences
  double w = 0, mean = 0, sd = 0, z = 0, pvalue = 0;
  int exact = 0; // 1 when the p-value is exact
};
int wilcoxon_signed_rank(const double *x, const double *y, int n, SignedRankResult &r);

// Runs test of the signs of x (of its first differences with first_diff
// set); zeros are dropped. With equiprobable set, positive and negative are
// taken to have probability 1/2 each (mean (N + 1)/2, variance (N - 1)/4);
// otherwise the counts are conditioned on (mean 1 + 2 n+ n- / N, variance
// 2 n+ n- (2 n+ n- - N) / (N^2 (N - 1))). Two-sided normal p-value.
struct RunsTestResult {
  int n = 0, n_pos = 0, n_neg = 0, runs = 0;
  double mean = 0, sd = 0, z = 0, pvalue = 0;
};
int runs_test_values(const double *x, int n, int first_diff, int equiprobable, RunsTestResult &r);

// Kendall's tau-b of the pairs (x, y) with the tie-corrected variance of
// the score S = concordant - discordant; z = S / sd(S), two-sided normal p.
struct KendallResult {
  int n = 0;
  long long concordant = 0, discordant = 0;
  double tau = 0, z = 0, pvalue = 0;
};
int kendall_tau_values(const double *x, const double *y, int n, KendallResult &r);

// Spearman's rho: the correlation of the ranks (ties averaged). Two-sided
// p-value from t = rho sqrt((n - 2)/(1 - rho^2)) with n - 2 df; 0 when
// |rho| = 1, NaN when a series is constant.
struct SpearmanResult {
  int n = 0;
  double rho = 0, pvalue = 0;
};
int spearman_rho_values(const double *x, const double *y, int n, SpearmanResult &r);
