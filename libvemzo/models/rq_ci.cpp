// Coefficient intervals of a quantile regression by inverting the
// regression rank-score test (Koenker, "Confidence intervals for regression
// quantiles", 1994): a walk along the values of one coefficient, from one
// vertex of the restricted fit to the next.
#include "libvemzo/models/rq_fit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include <boost/math/distributions/students_t.hpp>

#include <vemzo/errors.h>

namespace {

using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// The fit of y - b x_j on the other columns X1 (n by k - 1) with the
// coefficient j held at b.
struct Restricted {
  const double *y;
  const RowMat &X1;   // the other columns
  const VectorXd &xj; // the tested column
  const VectorXd &xt; // xj less its projection on X1
  double xt_ss;       // xt'xt
  int n, k1;
  double tau;
};

// One step of the walk: the restricted basis valid from `from` to `to`
// (to is +/- infinity when no residual changes sign further on), the rank
// test statistic on it, and the observations whose residual reaches zero at
// `to`.
struct Segment {
  std::vector<int> basis;
  double from = 0, to = 0;
  double stat = 0;
  std::vector<int> hitting;
  bool ambiguous = false; // a rank score of the basis at 0 or 1: ties in the scores
};

// Tries basis H (k1 observations) for the values beyond b0 in direction s:
// residuals there are c_i - b z_i. True when H is the optimal basis there
// (its rank scores lie in [0, 1]); seg is filled then.
bool try_basis(const Restricted &R, const std::vector<int> &H, double b0, int s, Segment &seg) {
  const int n = R.n, k1 = R.k1;
  VectorXd c = VectorXd::Map(R.y, n), z = R.xj;
  MatrixXd Xh(k1, k1);
  Eigen::PartialPivLU<MatrixXd> lu;
  if (k1 > 0) {
    VectorXd yh(k1), xh(k1);
    for (int m = 0; m < k1; m++) {
      Xh.row(m) = R.X1.row(H[m]);
      yh(m) = R.y[H[m]];
      xh(m) = R.xj(H[m]);
    }
    lu.compute(Xh);
    if (!(lu.rcond() > 1e-13))
      return false;
    c -= R.X1 * lu.solve(yh);
    z -= R.X1 * lu.solve(xh);
  }
  std::vector<char> in_h(n, 0);
  for (int i : H)
    in_h[i] = 1;
  const double tol_b = 1e-10 * (1.0 + std::fabs(b0));
  double step = HUGE_VAL;
  for (int i = 0; i < n; i++) {
    if (in_h[i] || std::fabs(z(i)) <= 1e-13 * (1.0 + std::fabs(R.xj(i))))
      continue;
    double t = s * (c(i) / z(i) - b0);
    if (t > tol_b)
      step = std::min(step, t);
  }
  seg.hitting.clear();
  if (std::isfinite(step)) {
    for (int i = 0; i < n; i++) {
      if (in_h[i] || std::fabs(z(i)) <= 1e-13 * (1.0 + std::fabs(R.xj(i))))
        continue;
      double t = s * (c(i) / z(i) - b0);
      if (std::fabs(t - step) <= 1e-9 * (1.0 + std::fabs(step)))
        seg.hitting.push_back(i);
    }
  }
  double mid = std::isfinite(step) ? b0 + s * step / 2 : b0 + s * (1.0 + std::fabs(b0));
  // rank scores: 1 above the fit, 0 below, and for the basis what the
  // dual constraint X1'a = (1 - tau) X1'1 leaves
  VectorXd a(n);
  for (int i = 0; i < n; i++)
    a(i) = in_h[i] ? 0.0 : (c(i) - mid * z(i) > 0 ? 1.0 : 0.0);
  if (k1 > 0) {
    VectorXd rhs = VectorXd::Zero(k1);
    for (int i = 0; i < n; i++)
      rhs += ((1.0 - R.tau) - a(i)) * R.X1.row(i).transpose();
    VectorXd ah = lu.transpose().solve(rhs);
    seg.ambiguous = false;
    for (int m = 0; m < k1; m++) {
      seg.ambiguous = seg.ambiguous || std::fabs(ah(m)) < 1e-9 || std::fabs(ah(m) - 1) < 1e-9;
      if (ah(m) < -1e-9 || ah(m) > 1 + 1e-9)
        return false;
      a(H[m]) = ah(m);
    }
  }
  double sc = 0;
  for (int i = 0; i < n; i++)
    sc += R.xt(i) * (a(i) - (1.0 - R.tau));
  seg.basis = H;
  seg.from = b0;
  seg.to = std::isfinite(step) ? b0 + s * step : s * HUGE_VAL;
  seg.stat = sc / std::sqrt(R.tau * (1.0 - R.tau) * R.xt_ss);
  return true;
}

// The segment that starts at b0 (direction s), where the observations of
// zset have zero residuals: a basis of k1 of them. For ties (more than k1 + 1
// of them) the restricted problem is solved just beyond b0 instead.
bool next_segment(const Restricted &R, const std::vector<int> &zset, double b0, int s,
                  Segment &seg) {
  const int k1 = R.k1;
  if (static_cast<int>(zset.size()) == k1 + 1) {
    for (size_t l = zset.size(); l-- > 0;) {
      std::vector<int> H;
      for (size_t m = 0; m < zset.size(); m++)
        if (m != l)
          H.push_back(zset[m]);
      if (try_basis(R, H, b0, s, seg))
        return true;
    }
  }
  if (k1 == 0)
    return try_basis(R, {}, b0, s, seg);
  // a probe: the exact restricted fit a little beyond b0
  double probe = b0 + s * 1e-7 * (1.0 + std::fabs(b0));
  std::vector<double> yr(R.n), X1(static_cast<size_t>(R.n) * k1);
  for (int i = 0; i < R.n; i++) {
    yr[i] = R.y[i] - probe * R.xj(i);
    for (int m = 0; m < k1; m++)
      X1[static_cast<size_t>(m) * R.n + i] = R.X1(i, m);
  }
  RqFit f;
  if (rq_fit_exact(yr.data(), X1.data(), R.n, k1, R.tau, f) != 0)
    return false;
  return try_basis(R, f.basis, b0, s, seg);
}

} // namespace

int rq_rank_ci(const double *y, const double *X, int n, int k, double tau, const RqFit &fit,
               double alpha, std::vector<double> &lower, std::vector<double> &upper,
               bool *ambiguous) {
  if (ambiguous)
    *ambiguous = false;
  lower.assign(k, NAN);
  upper.assign(k, NAN);
  if (!(alpha > 0 && alpha < 1)) {
    vemzo_errmsg_sprintf("Invalid confidence level %g for the intervals", 1 - alpha);
    return E_INVARG;
  }
  if (n <= k || static_cast<int>(fit.basis.size()) != k) {
    vemzo_errmsg_set("Rank-inversion intervals need more observations than parameters");
    return E_DF;
  }
  boost::math::students_t td(n - k);
  const double cutoff = boost::math::quantile(td, 1.0 - alpha / 2.0);
  Eigen::Map<const MatrixXd> Xm(X, n, k);

  for (int j = 0; j < k; j++) {
    RowMat X1(n, k - 1);
    for (int m = 0, col = 0; m < k; m++)
      if (m != j)
        X1.col(col++) = Xm.col(m);
    VectorXd xj = Xm.col(j);
    VectorXd xt = xj;
    if (k > 1)
      xt -= MatrixXd(X1) * MatrixXd(X1).colPivHouseholderQr().solve(xj);
    double xt_ss = xt.squaredNorm();
    if (!(xt_ss > 0)) {
      vemzo_errmsg_set("Rank-inversion intervals: a regressor is collinear with the others");
      return E_SINGULAR;
    }
    Restricted R{y, X1, xj, xt, xt_ss, n, k - 1, tau};
    for (int s : {1, -1}) {
      double b0 = fit.coeff[j];
      std::vector<int> zset = fit.basis;
      Segment inner, seg;
      bool have_inner = false;
      double bound = b0;
      bool done = false;
      for (int step = 0; step < 4 * n + 10 && !done; step++) {
        if (!next_segment(R, zset, b0, s, seg)) {
          vemzo_errmsg_set("Rank-inversion intervals: the walk along a coefficient failed");
          return E_NOCONV;
        }
        if (ambiguous && seg.ambiguous)
          *ambiguous = true;
        if (std::fabs(seg.stat) > cutoff) {
          if (have_inner) {
            double w =
                (cutoff - std::fabs(inner.stat)) / (std::fabs(seg.stat) - std::fabs(inner.stat));
            bound = inner.from + (inner.to - inner.from) * w;
          }
          done = true;
          break;
        }
        inner = seg;
        have_inner = true;
        if (!std::isfinite(seg.to)) {
          bound = seg.to;
          done = true;
          break;
        }
        b0 = seg.to;
        zset = seg.basis;
        zset.insert(zset.end(), seg.hitting.begin(), seg.hitting.end());
      }
      if (!done) {
        vemzo_errmsg_set("Rank-inversion intervals: too many steps along a coefficient");
        return E_NOCONV;
      }
      (s > 0 ? upper : lower)[j] = bound;
    }
  }
  return 0;
}
