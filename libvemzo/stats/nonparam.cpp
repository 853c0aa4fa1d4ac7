// Nonparametric tests: sign, Wilcoxon rank-sum and signed-rank, runs,
// Kendall's tau and Spearman's rho, on plain arrays.

#include <vemzo/descriptive.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/nonparam.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Each public test clears its result, rejects null arrays or a negative length, keeps the usable
// finite values and fills in a statistic with a two-sided p-value. The rank-sum, signed-rank and
// Spearman tests draw on one ranking helper, whose tie sum corrects the variances of the first
// two. The sign test uses a binomial tail and the signed-rank test an exact count for moderate
// samples; the others rest on normal or t approximations. Where the variance is zero, z is NaN and
// the normal p-value with it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool ok(double v) {
  return std::isfinite(v);
}

int too_few(const char *what) {
  vemzo_errmsg_sprintf("Too few usable observations for the %s", what);
  return E_TOOFEW;
}

int bad_args() {
  vemzo_errmsg_set("Invalid arguments for a nonparametric test");
  return E_INVARG;
}

// Ranks of v (1-based, ties get the average rank); tie_sum gets
// sum (t^3 - t) over the groups of tied values.
std::vector<double> ranks(const std::vector<double> &v, double *tie_sum) {
  const size_t n = v.size();
  std::vector<size_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  // Sorting indices instead of values lets the ranks be written back in input order. The values
  // must hold no NaN, which would break the ordering; the callers filter first.
  std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> r(n);
  double ts = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j + 1 < n && v[idx[j + 1]] == v[idx[i]]) {
      j++;
    }
    // i and j are the 0-based ends of a tied group. Ends 1 and 2 stand for ranks 2 and 3, and 0.5
    // * 3 + 1 gives both 2.5.
    double avg = 0.5 * static_cast<double>(i + j) + 1;
    for (size_t k = i; k <= j; k++) {
      r[idx[k]] = avg;
    }
    double t = static_cast<double>(j - i + 1);
    // An untied value adds 0, a tied pair 6 and a triple 24.
    ts += t * t * t - t;
    i = j + 1;
  }
  if (tie_sum != nullptr) {
    *tie_sum = ts;
  }
  return r;
}

// Drops a pair whole when either side is not finite, so a[i] and b[i] stay matched. It appends, so
// a and b must come in empty.
void valid_pairs(const double *x, const double *y, int n, std::vector<double> &a,
                 std::vector<double> &b) {
  for (int t = 0; t < n; t++) {
    if (ok(x[t]) && ok(y[t])) {
      a.push_back(x[t]);
      b.push_back(y[t]);
    }
  }
}

// The checked complete pairs of x and y for a rank correlation: bad_args() for missing
// arrays or a negative n, too_few(what) with fewer than three pairs. count gets the
// number of pairs either way once the arguments are valid.
int usable_pairs(const double *x, const double *y, int n, const char *what, std::vector<double> &a,
                 std::vector<double> &b, int &count) {
  if (x == nullptr || y == nullptr || n < 0) {
    return bad_args();
  }
  valid_pairs(x, y, n, a, b);
  count = static_cast<int>(a.size());
  // With two pairs, both Kendall's variance and Spearman's degrees of freedom would meet n - 2 =
  // 0.
  if (count < 3) {
    return too_few(what);
  }
  return 0;
}

double z_of(double stat, double mean, double sd) {
  return (sd > 0) ? (stat - mean) / sd : NaN;
}

} // namespace

int sign_test(const double *x, const double *y, int n, SignTestResult &r) {
  r = SignTestResult();
  if (x == nullptr || y == nullptr || n < 0) {
    return bad_args();
  }
  for (int t = 0; t < n; t++) {
    // Equal pairs have no sign and are dropped, so r.n can be smaller than the number of finite
    // pairs.
    if (ok(x[t]) && ok(y[t]) && x[t] != y[t]) {
      r.n++;
      r.w += (x[t] > y[t]);
    }
  }
  if (r.n < 1) {
    return too_few("sign test");
  }
  // Two-sided: twice the smaller tail, P(W >= max(w, n - w)).
  int hi = std::max(r.w, r.n - r.w);
  // The upper tail includes hi itself, hence the hi - 1. For 8 positive signs out of 10 the tail
  // is 56 / 1024 = 0.055 and the p-value 0.109. An even split doubles to more than 1, which the
  // cap below brings back to 1.
  double tail = 1.0 - binomial_cdf(0.5, r.n, hi - 1);
  r.pvalue = std::min(1.0, 2 * tail);
  return 0;
}

int wilcoxon_rank_sum(const double *x, int nx, const double *y, int ny, RankSumResult &r) {
  r = RankSumResult();
  if (x == nullptr || y == nullptr || nx < 0 || ny < 0) {
    return bad_args();
  }
  std::vector<double> pooled;
  for (int t = 0; t < nx; t++) {
    if (ok(x[t])) {
      pooled.push_back(x[t]);
    }
  }
  // The x values go into the pool first, so the first n1 ranks are theirs.
  r.n1 = static_cast<int>(pooled.size());
  for (int t = 0; t < ny; t++) {
    if (ok(y[t])) {
      pooled.push_back(y[t]);
    }
  }
  r.n2 = static_cast<int>(pooled.size()) - r.n1;
  if (r.n1 < 1 || r.n2 < 1) {
    return too_few("rank-sum test");
  }
  double ties = 0;
  std::vector<double> rk = ranks(pooled, &ties);
  for (int i = 0; i < r.n1; i++) {
    r.w += rk[i];
  }
  double n1 = r.n1, n2 = r.n2, N = n1 + n2;
  r.mean = n1 * (N + 1) / 2;
  // With n1 = 3, n2 = 4 and no ties, the mean is 12 and the variance 8. When all values are equal,
  // the tie term comes to N + 1 and cancels the variance, so z is NaN.
  double var = n1 * n2 / 12 * ((N + 1) - ((N > 1) ? ties / (N * (N - 1)) : 0));
  r.sd = std::sqrt(std::max(0.0, var));
  r.z = z_of(r.w, r.mean, r.sd);
  r.pvalue = std::isnan(r.z) ? NaN : normal_pvalue_2(r.z);
  return 0;
}

int wilcoxon_signed_rank(const double *x, const double *y, int n, SignedRankResult &r) {
  r = SignedRankResult();
  if (x == nullptr || y == nullptr || n < 0) {
    return bad_args();
  }
  // The two vectors run in step: absd supplies the ranks and d the signs.
  std::vector<double> d, absd;
  for (int t = 0; t < n; t++) {
    if (ok(x[t]) && ok(y[t]) && x[t] != y[t]) {
      d.push_back(x[t] - y[t]);
      absd.push_back(std::fabs(x[t] - y[t]));
    }
  }
  r.m = static_cast<int>(d.size());
  if (r.m < 1) {
    return too_few("signed-rank test");
  }
  double ties = 0;
  std::vector<double> rk = ranks(absd, &ties);
  for (int i = 0; i < r.m; i++) {
    if (d[i] > 0) {
      r.w += rk[i];
    }
  }
  double m = r.m;
  r.mean = m * (m + 1) / 4;
  r.sd = std::sqrt(std::max(0.0, m * (m + 1) * (2 * m + 1) / 24 - ties / 48));
  r.z = z_of(r.w, r.mean, r.sd);
  // Doubled ranks sum to m(m + 1), so the table of counts has that many entries plus one and is
  // walked for each difference. Beyond 200 differences the normal approximation takes over.
  if (r.m <= 200) {
    // Doubled ranks are integers even with ties; count the sign patterns by
    // the sum of doubled ranks they give to the positive side.
    std::vector<int> r2(r.m);
    int total = 0;
    for (int i = 0; i < r.m; i++) {
      r2[i] = static_cast<int>(std::lround(2 * rk[i]));
      total += r2[i];
    }
    std::vector<long double> count(total + 1, 0.0L);
    count[0] = 1;
    int reach = 0;
    for (int v : r2) {
      // Going downwards keeps count[s] free of the current rank when it is read; going upwards
      // would use the same rank several times. Doubled ranks 2 and 4 give the sums 0, 2, 4 and 6
      // once each.
      for (int s = reach; s >= 0; s--) {
        if (count[s] != 0) {
          count[s + v] += count[s];
        }
      }
      reach += v;
    }
    // There are 2^m equally likely sign patterns under the null hypothesis.
    long double all = std::ldexp(1.0L, r.m), below = 0, above = 0;
    int w2 = static_cast<int>(std::lround(2 * r.w));
    // The observed sum belongs to both tails, so they overlap and twice the smaller one can exceed
    // 1. Three differences, all positive, give above = 1 out of 8 and a p-value of 0.25.
    for (int s = 0; s <= total; s++) {
      if (s <= w2) {
        below += count[s];
      }
      if (s >= w2) {
        above += count[s];
      }
    }
    r.pvalue = static_cast<double>(std::min(1.0L, 2 * std::min(below, above) / all));
    r.exact = 1;
  } else {
    r.pvalue = std::isnan(r.z) ? NaN : normal_pvalue_2(r.z);
  }
  return 0;
}

int runs_test_values(const double *x, int n, int first_diff, int equiprobable, RunsTestResult &r) {
  r = RunsTestResult();
  if (x == nullptr || n < 0) {
    return bad_args();
  }
  std::vector<int> sign;
  // Zeros and missing values are skipped and their neighbours then count as adjacent, so a run can
  // continue across a gap.
  for (int t = first_diff ? 1 : 0; t < n; t++) {
    double v = first_diff ? x[t] - x[t - 1] : x[t];
    if (ok(v) && v != 0) {
      sign.push_back(v > 0 ? 1 : -1);
    }
  }
  r.n = static_cast<int>(sign.size());
  if (r.n < 2) {
    return too_few("runs test");
  }
  r.runs = 1;
  for (size_t i = 0; i < sign.size(); i++) {
    (sign[i] > 0 ? r.n_pos : r.n_neg)++;
    if (i > 0 && sign[i] != sign[i - 1]) {
      r.runs++;
    }
  }
  double N = r.n, a = r.n_pos, b = r.n_neg, var;
  // The equiprobable case takes both signs as having chance one half: N = 10 gives mean 5.5 and
  // variance 2.25. The other case conditions on the observed counts: 6 and 4 give mean 5.8 and
  // variance 2.03. If one sign is absent, that variance is zero and z is NaN.
  if (equiprobable) {
    r.mean = (N + 1) / 2;
    var = (N - 1) / 4;
  } else {
    r.mean = 1 + 2 * a * b / N;
    var = 2 * a * b * (2 * a * b - N) / (N * N * (N - 1));
  }
  r.sd = std::sqrt(std::max(0.0, var));
  r.z = z_of(r.runs, r.mean, r.sd);
  r.pvalue = std::isnan(r.z) ? NaN : normal_pvalue_2(r.z);
  return 0;
}

int kendall_tau_values(const double *x, const double *y, int n, KendallResult &r) {
  r = KendallResult();
  std::vector<double> a, b;
  if (int err = usable_pairs(x, y, n, "Kendall's tau", a, b, r.n); err != 0) {
    return err;
  }
  long long tx = 0, ty = 0; // pairs tied in x, in y
  for (int i = 0; i < r.n; i++) {
    for (int j = i + 1; j < r.n; j++) {
      double dx = a[i] - a[j], dy = b[i] - b[j];
      // A pair tied in both x and y counts in both tx and ty, and in neither concordant nor
      // discordant.
      if (dx == 0 || dy == 0) {
        tx += (dx == 0);
        ty += (dy == 0);
      } else if ((dx > 0) == (dy > 0)) {
        r.concordant++;
      } else {
        r.discordant++;
      }
    }
  }
  double nn = r.n, n0 = nn * (nn - 1) / 2;
  double S = static_cast<double>(r.concordant - r.discordant);
  // Pairs tied in x leave one factor and pairs tied in y the other. A constant series makes its
  // factor zero, and tau is then NaN.
  double den = std::sqrt((n0 - tx) * (n0 - ty));
  r.tau = (den > 0) ? S / den : NaN;
  // Variance of S with ties (Kendall 1970): sums over the tie groups.
  auto tie_sums = [](std::vector<double> v, double &s1, double &s2, double &s3) {
    std::sort(v.begin(), v.end());
    s1 = s2 = s3 = 0;
    for (size_t i = 0; i < v.size();) {
      size_t j = i;
      while (j + 1 < v.size() && v[j + 1] == v[i]) {
        j++;
      }
      double t = static_cast<double>(j - i + 1);
      s1 += t * (t - 1) * (2 * t + 5);
      s2 += t * (t - 1) * (t - 2);
      s3 += t * (t - 1);
      i = j + 1;
    }
  };
  double u1, u2, u3, v1, v2, v3;
  tie_sums(a, u1, u2, u3);
  tie_sums(b, v1, v2, v3);
  // Without ties only the first term is left: ten pairs give 90 * 25 / 18 = 125.
  double var = (nn * (nn - 1) * (2 * nn + 5) - u1 - v1) / 18 +
               u2 * v2 / (9 * nn * (nn - 1) * (nn - 2)) + u3 * v3 / (2 * nn * (nn - 1));
  r.z = (var > 0) ? S / std::sqrt(var) : NaN;
  r.pvalue = std::isnan(r.z) ? NaN : normal_pvalue_2(r.z);
  return 0;
}

int spearman_rho_values(const double *x, const double *y, int n, SpearmanResult &r) {
  r = SpearmanResult();
  std::vector<double> a, b;
  if (int err = usable_pairs(x, y, n, "Spearman's rho", a, b, r.n); err != 0) {
    return err;
  }
  // Rho is the ordinary correlation of the average ranks, which holds with ties too, so no tie sum
  // is needed.
  std::vector<double> ra = ranks(a, nullptr), rb = ranks(b, nullptr);
  r.rho = vemzo_corr(0, r.n - 1, ra.data(), rb.data(), nullptr);
  // A NaN correlation passes on to the p-value. A rho of 1 in size would divide by zero in the
  // t-ratio, so its p-value is set to 0 directly.
  if (std::isnan(r.rho)) {
    r.pvalue = NaN;
  } else if (std::fabs(r.rho) >= 1) {
    r.pvalue = 0;
  } else {
    // With rho = 0.5 and 14 pairs, t = 0.5 * sqrt(12 / 0.75) = 2 on 12 degrees of freedom.
    double t = r.rho * std::sqrt((r.n - 2) / (1 - r.rho * r.rho));
    r.pvalue = student_pvalue_2(r.n - 2, t);
  }
  return 0;
}
