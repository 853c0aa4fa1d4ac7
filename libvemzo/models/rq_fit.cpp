// Exact quantile regression by linear programming over the vertices of the
// fit (solutions passing through k observations) and the iid and sandwich
// covariances of its coefficients (Koenker, Quantile Regression, 2005, ch. 3-6).
#include "libvemzo/models/rq_fit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <random>

#include <Eigen/Dense>

#include <boost/math/distributions/normal.hpp>

#include <vemzo/errors.h>

namespace {

using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Eigen::MatrixXd;
using Eigen::VectorXd;

double rho(double u, double tau) {
  return u < 0 ? u * (tau - 1.0) : u * tau;
}

// State of the descent at the best vertex found.
struct Vertex {
  std::vector<int> basis;
  VectorXd b;
  VectorXd r;
  double obj = HUGE_VAL;
  bool degenerate = false; // zero residuals outside the basis
  bool flat_edge = false;  // an edge along which the objective does not change
};

// The first k observations in order that give linearly independent rows
// (Gram-Schmidt on the rows, twice for accuracy). False when fewer exist.
bool pick_basis(const RowMat &X, const std::vector<int> &order, int k, std::vector<int> &basis) {
  basis.clear();
  std::vector<VectorXd> q;
  for (int i : order) {
    VectorXd v = X.row(i).transpose();
    double nrm0 = v.norm();
    if (nrm0 == 0)
      continue;
    for (int pass = 0; pass < 2; pass++)
      for (const VectorXd &u : q)
        v -= u.dot(v) * u;
    double nrm = v.norm();
    if (nrm > 1e-8 * nrm0) {
      q.push_back(v / nrm);
      basis.push_back(i);
      if (static_cast<int>(basis.size()) == k)
        return true;
    }
  }
  return false;
}

// Descends from the vertex of basis over the data y until no edge lowers the
// objective. tol_r: residuals at most this large count as zero. 0,
// E_SINGULAR (a basis matrix lost rank) or E_NOCONV (iteration limit).
int descend(const double *y, const RowMat &X, int n, int k, double tau, double tol_r,
            std::vector<int> basis, Vertex &best) {
  const int maxit = 1000 + 50 * n;
  std::vector<char> in_basis(n, 0);
  std::vector<double> delta(n);
  std::vector<std::pair<double, int>> brk;
  VectorXd rownorm(n);
  for (int i = 0; i < n; i++)
    rownorm(i) = X.row(i).norm();
  best = Vertex();

  for (int iter = 0; iter <= maxit; iter++) {
    MatrixXd Xh(k, k);
    VectorXd yh(k);
    for (int j = 0; j < k; j++) {
      Xh.row(j) = X.row(basis[j]);
      yh(j) = y[basis[j]];
    }
    Eigen::PartialPivLU<MatrixXd> lu(Xh);
    if (!(lu.rcond() > 1e-15))
      return best.obj < HUGE_VAL ? 0 : E_SINGULAR;
    MatrixXd Xinv = lu.inverse();
    VectorXd b = lu.solve(yh);
    VectorXd r = VectorXd::Map(y, n) - X * b;
    std::fill(in_basis.begin(), in_basis.end(), 0);
    for (int j = 0; j < k; j++) {
      in_basis[basis[j]] = 1;
      r(basis[j]) = 0;
    }
    double obj = 0;
    for (int i = 0; i < n; i++)
      obj += rho(r(i), tau);
    if (obj > best.obj + 1e-13 * (std::fabs(best.obj) + tol_r)) {
      // rounding made a step uphill: stay at the best vertex
      return 0;
    }
    best.basis = basis;
    best.b = b;
    best.r = r;
    best.obj = obj;

    VectorXd g = VectorXd::Zero(k);
    std::vector<int> zero;
    for (int i = 0; i < n; i++) {
      if (in_basis[i])
        continue;
      if (std::fabs(r(i)) <= tol_r)
        zero.push_back(i);
      else
        g += (r(i) > 0 ? tau : tau - 1.0) * X.row(i).transpose();
    }
    VectorXd xi = Xinv.transpose() * g;
    // Directional derivatives along the 2k edges: freeing basis member j
    // with residual -sigma t; a zero residual outside the basis takes the
    // side its change gives it.
    int best_j = -1, best_sigma = 0;
    double best_d = 0, tol_d = 1e-10 * (1.0 + xi.cwiseAbs().maxCoeff());
    bool flat = false;
    for (int j = 0; j < k; j++) {
      double dp = -xi(j) + (1.0 - tau);
      double dm = xi(j) + tau;
      for (int i : zero) {
        double w = X.row(i).dot(Xinv.col(j));
        dp += std::max(-tau * w, (1.0 - tau) * w);
        dm += std::max(tau * w, (tau - 1.0) * w);
      }
      if (dp < best_d - tol_d || (best_j < 0 && dp < -tol_d)) {
        best_d = dp;
        best_j = j;
        best_sigma = 1;
      }
      if (dm < best_d - tol_d || (best_j < 0 && dm < -tol_d)) {
        best_d = dm;
        best_j = j;
        best_sigma = -1;
      }
      flat = flat || std::fabs(dp) <= 1e-9 * (1.0 + xi.cwiseAbs().maxCoeff()) ||
             std::fabs(dm) <= 1e-9 * (1.0 + xi.cwiseAbs().maxCoeff());
    }
    best.degenerate = !zero.empty();
    best.flat_edge = flat;
    if (best_j < 0)
      return 0; // optimal
    if (iter == maxit)
      break;

    // Line search: the objective along the edge is convex and piecewise
    // linear; its slope rises by |delta_i| where residual i changes sign.
    VectorXd d = best_sigma * Xinv.col(best_j);
    double dn = d.norm();
    brk.clear();
    for (int i = 0; i < n; i++) {
      if (in_basis[i])
        continue;
      delta[i] = -X.row(i).dot(d);
      if (std::fabs(r(i)) > tol_r && delta[i] * r(i) < 0 &&
          std::fabs(delta[i]) > 1e-13 * rownorm(i) * dn)
        brk.emplace_back(-r(i) / delta[i], i);
    }
    std::sort(brk.begin(), brk.end());
    double slope = best_d;
    int enter = -1;
    for (const auto &p : brk) {
      slope += std::fabs(delta[p.second]);
      if (slope >= 0) {
        enter = p.second;
        break;
      }
    }
    if (enter < 0) {
      if (brk.empty())
        return 0;
      enter = brk.back().second; // rounding: take the last sign change
    }
    basis[best_j] = enter;
  }
  vemzo_errmsg_set("Quantile regression: the simplex iteration limit was reached");
  return E_NOCONV;
}

} // namespace

std::vector<int> rq_independent_columns(const double *X, int n, int k, std::vector<int> &dropped) {
  std::vector<int> kept;
  dropped.clear();
  std::vector<VectorXd> q;
  for (int j = 0; j < k; j++) {
    VectorXd v = VectorXd::Map(X + static_cast<size_t>(j) * n, n);
    double nrm0 = v.norm();
    if (nrm0 > 0) {
      v /= nrm0;
      for (int pass = 0; pass < 2; pass++)
        for (const VectorXd &u : q)
          v -= u.dot(v) * u;
    }
    double nrm = nrm0 > 0 ? v.norm() : 0.0;
    if (nrm > 1e-11) {
      q.push_back(v / nrm);
      kept.push_back(j);
    } else {
      dropped.push_back(j);
    }
  }
  return kept;
}

int rq_fit_exact(const double *y, const double *X, int n, int k, double tau, RqFit &fit) {
  fit = RqFit();
  if (!(tau > 0 && tau < 1)) {
    vemzo_errmsg_sprintf("Invalid quantile %g: tau must lie strictly between 0 and 1", tau);
    return E_INVARG;
  }
  if (k < 1) {
    vemzo_errmsg_set("Quantile regression needs at least one regressor");
    return E_NOVARS;
  }
  if (n < k) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, k);
    return E_DF;
  }
  double ymax = 0;
  for (int i = 0; i < n; i++) {
    if (!std::isfinite(y[i])) {
      vemzo_errmsg_set("Missing values in the data of a quantile regression");
      return E_MISSDATA;
    }
    ymax = std::max(ymax, std::fabs(y[i]));
  }
  for (size_t i = 0; i < static_cast<size_t>(n) * k; i++)
    if (!std::isfinite(X[i])) {
      vemzo_errmsg_set("Missing values in the data of a quantile regression");
      return E_MISSDATA;
    }
  if (ymax == 0)
    ymax = 1;
  RowMat Xr = Eigen::Map<const MatrixXd>(X, n, k);

  // Start from the k observations closest to the least-squares fit.
  Eigen::ColPivHouseholderQR<MatrixXd> qr(Eigen::Map<const MatrixXd>(X, n, k));
  qr.setThreshold(1e-11);
  if (qr.rank() < k) {
    vemzo_errmsg_set("Quantile regression: the regressors are exactly collinear");
    return E_SINGULAR;
  }
  VectorXd b0 = qr.solve(VectorXd::Map(y, n));
  VectorXd r0 = VectorXd::Map(y, n) - Xr * b0;
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int c) { return std::fabs(r0(a)) < std::fabs(r0(c)); });
  std::vector<int> basis;
  if (!pick_basis(Xr, order, k, basis)) {
    vemzo_errmsg_set("Quantile regression: the regressors are exactly collinear");
    return E_SINGULAR;
  }

  const double tol_r = 1e-11 * ymax;
  Vertex v;
  int err = descend(y, Xr, n, k, tau, tol_r, basis, v);
  if (err) {
    if (err == E_SINGULAR)
      vemzo_errmsg_set("Quantile regression: a basis matrix became singular");
    return err;
  }
  bool degenerate = v.degenerate;
  if (v.degenerate) {
    // Ties: the edges of the current basis may all go uphill at a vertex
    // that is not optimal. Solve a slightly perturbed problem (no ties), then
    // return to the data from its optimal basis.
    std::mt19937_64 gen(20261221);
    std::uniform_real_distribution<double> u(0.5, 1.0);
    std::vector<double> yp(y, y + n);
    for (int i = 0; i < n; i++)
      yp[i] += 1e-7 * ymax * u(gen) * ((gen() & 1) ? 1.0 : -1.0);
    Vertex vp, v2;
    if (descend(yp.data(), Xr, n, k, tau, tol_r, v.basis, vp) == 0 &&
        descend(y, Xr, n, k, tau, tol_r, vp.basis, v2) == 0 && v2.obj < v.obj)
      v = v2;
  }

  fit.coeff.assign(v.b.data(), v.b.data() + k);
  fit.resid.assign(v.r.data(), v.r.data() + n);
  fit.basis = v.basis;
  fit.objective = v.obj;
  fit.degenerate = degenerate || v.degenerate;
  fit.nonunique = v.flat_edge;
  return 0;
}

double rq_bandwidth_hs(double tau, int n, double alpha) {
  boost::math::normal nd;
  double x0 = boost::math::quantile(nd, tau);
  double f0 = boost::math::pdf(nd, x0);
  double z = boost::math::quantile(nd, 1.0 - alpha / 2.0);
  return std::pow(n, -1.0 / 3.0) * std::pow(z, 2.0 / 3.0) *
         std::pow(1.5 * f0 * f0 / (2.0 * x0 * x0 + 1.0), 1.0 / 3.0);
}

namespace {

// (A'A)^-1 through the QR decomposition of the n by k A; false when A has
// not full column rank.
bool cross_inverse(const MatrixXd &A, MatrixXd &out) {
  const int k = static_cast<int>(A.cols());
  Eigen::HouseholderQR<MatrixXd> qr(A);
  MatrixXd R = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
  double rmax = R.diagonal().cwiseAbs().maxCoeff();
  if (!(R.diagonal().cwiseAbs().minCoeff() > 1e-13 * rmax))
    return false;
  MatrixXd Rinv = R.triangularView<Eigen::Upper>().solve(MatrixXd::Identity(k, k));
  out = Rinv * Rinv.transpose();
  return true;
}

} // namespace

int rq_vcv_iid(const double *X, int n, int k, double tau, const RqFit &fit,
               std::vector<double> &vcv, double *sparsity) {
  const double eps = std::sqrt(DBL_EPSILON);
  int pz = 0;
  for (double r : fit.resid)
    pz += std::fabs(r) < eps;
  int h = std::max(k + 1, static_cast<int>(std::ceil(n * rq_bandwidth_hs(tau, n))));
  // ranks pz+1 .. pz+h+1 (from 1) of the residuals ordered by size
  if (pz + h + 1 > n) {
    vemzo_errmsg_sprintf("Too few observations (%d) to estimate the sparsity", n);
    return E_DF;
  }
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int c) { return std::fabs(fit.resid[a]) < std::fabs(fit.resid[c]); });
  const int m = h + 1;
  std::vector<double> ry(m), rx(2 * static_cast<size_t>(m));
  for (int i = 0; i < m; i++) {
    ry[i] = fit.resid[order[pz + i]];
    rx[i] = 1.0;
    rx[m + i] = static_cast<double>(pz + 1 + i) / (n - k);
  }
  std::sort(ry.begin(), ry.end());
  RqFit sf;
  int err = rq_fit_exact(ry.data(), rx.data(), m, 2, 0.5, sf);
  if (err)
    return err;
  double s = sf.coeff[1];
  MatrixXd xxi;
  if (!cross_inverse(Eigen::Map<const MatrixXd>(X, n, k), xxi)) {
    vemzo_errmsg_set("Quantile regression: X'X is singular");
    return E_SINGULAR;
  }
  MatrixXd V = (s * s * tau * (1.0 - tau)) * xxi;
  vcv.assign(V.data(), V.data() + static_cast<size_t>(k) * k);
  if (sparsity)
    *sparsity = s;
  return 0;
}

int rq_vcv_nid(const double *y, const double *X, int n, int k, double tau, std::vector<double> &vcv,
               int *n_nonpos) {
  const double eps = std::sqrt(DBL_EPSILON);
  double h = rq_bandwidth_hs(tau, n);
  while (tau - h < 0 || tau + h > 1)
    h /= 2;
  RqFit hi, lo;
  int err = rq_fit_exact(y, X, n, k, tau + h, hi);
  if (!err)
    err = rq_fit_exact(y, X, n, k, tau - h, lo);
  if (err)
    return err;
  Eigen::Map<const MatrixXd> Xm(X, n, k);
  VectorXd db = VectorXd::Map(hi.coeff.data(), k) - VectorXd::Map(lo.coeff.data(), k);
  VectorXd dy = Xm * db;
  MatrixXd FX(n, k);
  int nonpos = 0;
  for (int i = 0; i < n; i++) {
    nonpos += dy(i) <= 0;
    double f = std::max(0.0, 2.0 * h / (dy(i) - eps));
    FX.row(i) = std::sqrt(f) * Xm.row(i);
  }
  MatrixXd A;
  if (!cross_inverse(FX, A)) {
    vemzo_errmsg_set("Quantile regression: the sandwich covariance cannot be computed "
                     "(too few positive density estimates)");
    return E_SINGULAR;
  }
  MatrixXd V = tau * (1.0 - tau) * A * (Xm.transpose() * Xm) * A;
  vcv.assign(V.data(), V.data() + static_cast<size_t>(k) * k);
  if (n_nonpos)
    *n_nonpos = nonpos;
  return 0;
}
