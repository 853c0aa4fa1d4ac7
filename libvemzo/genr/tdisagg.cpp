// Temporal disaggregation (tdisagg): a low-frequency series spread over s
// high-frequency periods each, by the regression methods of Chow-Lin,
// Fernandez and Litterman or by Denton-Cholette's movement preservation.
#include "libvemzo/genr/genr_eval.h"

#include <cmath>
#include <cstring>
#include <string>

namespace genr {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

enum class Method { ChowLin, Fernandez, Litterman, DentonAfd, DentonPfd };

struct Options {
  Method method = Method::ChowLin;
  int aggr = 0; // 0 sum, 1 average, 2 first, 3 last
  int det = 1;  // 0 none, 1 constant, 2 constant and trend
  double rho = NAN;
};

Options read_options(const Value *b) {
  Options o;
  if (b == nullptr)
    return o;
  if (b->type != TYPE_BUNDLE)
    fail(E_TYPES, "tdisagg: the fourth argument must be a bundle of options");
  for (const auto &[key, v] : b->bundle->items) {
    if (key == "method") {
      std::string m = to_string(v, "tdisagg method");
      static const struct {
        const char *word;
        Method m;
      } methods[] = {{"chow-lin", Method::ChowLin},
                     {"fernandez", Method::Fernandez},
                     {"litterman", Method::Litterman},
                     {"denton-afd", Method::DentonAfd},
                     {"denton-pfd", Method::DentonPfd}};
      bool found = false;
      for (const auto &e : methods)
        if (m == e.word) {
          o.method = e.m;
          found = true;
        }
      if (!found)
        fail(E_INVARG,
             "tdisagg: unknown method '%s' (chow-lin, fernandez, litterman, denton-afd or "
             "denton-pfd)",
             m.c_str());
    } else if (key == "aggr") {
      std::string a = to_string(v, "tdisagg aggr");
      const char *words[] = {"sum", "avg", "first", "last"};
      o.aggr = -1;
      for (int i = 0; i < 4; i++)
        if (a == words[i])
          o.aggr = i;
      if (o.aggr < 0)
        fail(E_INVARG, "tdisagg: unknown aggregation '%s' (sum, avg, first or last)", a.c_str());
    } else if (key == "det") {
      double d = to_scalar(v, "tdisagg det");
      if (d != 0 && d != 1 && d != 2)
        fail(E_INVARG, "tdisagg: det must be 0 (none), 1 (constant) or 2 (and trend)");
      o.det = (int)d;
    } else if (key == "rho") {
      o.rho = to_scalar(v, "tdisagg rho");
      if (!(std::fabs(o.rho) < 1))
        fail(E_INVARG, "tdisagg: rho must lie strictly between -1 and 1");
    } else {
      fail(E_INVARG, "tdisagg: unknown option '%s' (method, aggr, det or rho)", key.c_str());
    }
  }
  return o;
}

// The n x N aggregation matrix: block i of s high-frequency periods adds up,
// averages, or takes its first or last value.
MatrixXd aggregation(int n, int N, int s, int aggr) {
  MatrixXd C = MatrixXd::Zero(n, N);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < s; j++) {
      double w = aggr == 0 ? 1.0 : aggr == 1 ? 1.0 / s : 0.0;
      if ((aggr == 2 && j == 0) || (aggr == 3 && j == s - 1))
        w = 1.0;
      C(i, i * s + j) = w;
    }
  return C;
}

// Covariance (up to scale) of the high-frequency errors.
MatrixXd error_cov(Method m, int N, double rho) {
  if (m == Method::ChowLin) {
    MatrixXd V(N, N);
    for (int i = 0; i < N; i++)
      for (int j = 0; j < N; j++)
        V(i, j) = std::pow(rho, std::abs(i - j)) / (1 - rho * rho);
    return V;
  }
  // Fernandez: random-walk errors, (D'D)^-1; Litterman: their differences
  // are AR(1), (D'H'HD)^-1. D and H start from a zero before the sample.
  MatrixXd D = MatrixXd::Identity(N, N), H = MatrixXd::Identity(N, N);
  for (int i = 1; i < N; i++) {
    D(i, i - 1) = -1;
    H(i, i - 1) = m == Method::Litterman ? -rho : 0.0;
  }
  MatrixXd Q = (H * D).transpose() * (H * D);
  return Q.ldlt().solve(MatrixXd::Identity(N, N));
}

struct GlsFit {
  VectorXd y;    // high-frequency result
  double loglik; // of the low-frequency model, concentrated in sigma^2
};

GlsFit gls_fit(const MatrixXd &C, const MatrixXd &Z, const VectorXd &yl, const MatrixXd &V) {
  const int n = (int)yl.size();
  MatrixXd Vl = C * V * C.transpose();
  Eigen::LLT<MatrixXd> llt(Vl);
  if (llt.info() != Eigen::Success)
    fail(E_NOTPD, "tdisagg: the aggregated covariance is not positive definite");
  MatrixXd CZ = C * Z;
  VectorXd b = VectorXd::Zero(Z.cols());
  if (Z.cols() > 0) {
    MatrixXd A = CZ.transpose() * llt.solve(CZ);
    Eigen::FullPivLU<MatrixXd> lu(A);
    if (lu.rank() < A.cols())
      fail(E_SINGULAR, "tdisagg: the aggregated regressors are collinear");
    b = lu.solve(CZ.transpose() * llt.solve(yl));
  }
  VectorXd ul = yl - CZ * b;
  VectorXd w = llt.solve(ul);
  GlsFit f;
  f.y = Z * b + V * C.transpose() * w;
  double s2 = ul.dot(w) / n;
  double logdet = 2 * llt.matrixL().toDenseMatrix().diagonal().array().log().sum();
  f.loglik = -0.5 * n * (std::log(2 * M_PI * s2) + 1) - 0.5 * logdet;
  return f;
}

// Denton-Cholette: y closest to the indicator x in first differences of
// y - x (additive) or of (y - x) / x (proportional), with C y = yl.
VectorXd denton(const MatrixXd &C, const VectorXd &x, const VectorXd &yl, bool proportional) {
  const int N = (int)x.size(), n = (int)yl.size();
  MatrixXd W = MatrixXd::Identity(N, N);
  if (proportional) {
    for (int t = 0; t < N; t++) {
      if (x(t) == 0)
        fail(E_DATA, "tdisagg: denton-pfd needs an indicator without zeros");
      W(t, t) = x(t);
    }
  }
  MatrixXd D1 = MatrixXd::Zero(N - 1, N);
  for (int i = 0; i < N - 1; i++) {
    D1(i, i) = -1;
    D1(i, i + 1) = 1;
  }
  MatrixXd CW = C * W;
  MatrixXd K = MatrixXd::Zero(N + n, N + n);
  K.topLeftCorner(N, N) = D1.transpose() * D1;
  K.topRightCorner(N, n) = CW.transpose();
  K.bottomLeftCorner(n, N) = CW;
  VectorXd rhs = VectorXd::Zero(N + n);
  rhs.tail(n) = yl - C * x;
  Eigen::FullPivLU<MatrixXd> lu(K);
  if (!lu.isInvertible())
    fail(E_SINGULAR, "tdisagg: the Denton system is singular");
  VectorXd z = lu.solve(rhs).head(N);
  return x + W * z;
}

} // namespace

// tdisagg(Y, X, s [, opts]): Y the low-frequency values (a vector or a
// series over the sample), X the high-frequency indicators (a matrix of at
// least s * rows(Y) rows, or an empty matrix), s the number of
// high-frequency periods in a low-frequency one. Returns the high-frequency
// values as a column vector of the rows of X (s * rows(Y) when X is empty).
Value f_tdisagg(Ctx &c, std::vector<Value> &a, const Node &) {
  MatrixPtr ym = to_matrix(c, a[0], "tdisagg");
  MatrixPtr xm = a[1].type == TYPE_NONE ? make_matrix(0, 0) : to_matrix(c, a[1], "tdisagg");
  double sd = to_scalar(a[2], "tdisagg");
  if (!(sd >= 2) || sd != std::floor(sd) || sd > 1000)
    fail(E_INVARG, "tdisagg: s must be a whole number from 2 (periods per low-frequency one)");
  const int s = (int)sd;
  Options o = read_options(a.size() > 3 ? &a[3] : nullptr);
  if (ym->cols != 1 && ym->rows != 1)
    fail(E_NONCONF, "tdisagg: Y must be a vector");
  const int n = ym->rows * ym->cols;
  if (n < 2)
    fail(E_TOOFEW, "tdisagg: Y needs at least two values");
  for (int i = 0; i < n; i++)
    if (!std::isfinite(ym->val[i]))
      fail(E_MISSDATA, "tdisagg: Y has a missing value at %d", i + 1);
  const int N = xm->rows > 0 ? xm->rows : n * s;
  if (N < n * s)
    fail(E_NONCONF, "tdisagg: X has %d rows, fewer than s * rows(Y) = %d", xm->rows, n * s);
  if (N > 2000)
    fail(E_TOOMANY, "tdisagg: %d high-frequency periods are too many", N);
  for (int i = 0; i < xm->rows * xm->cols; i++)
    if (!std::isfinite(xm->val[i]))
      fail(E_MISSDATA, "tdisagg: X has a missing value");
  Eigen::Map<const VectorXd> yl(ym->val, n);
  MatrixXd C = aggregation(n, N, s, o.aggr);
  MatrixXd X = Eigen::Map<const MatrixXd>(xm->val, xm->rows, xm->cols);
  VectorXd y;
  if (o.method == Method::DentonAfd || o.method == Method::DentonPfd) {
    if (X.cols() > 1)
      fail(E_NONCONF, "tdisagg: Denton takes one indicator, not %d", (int)X.cols());
    VectorXd x = X.cols() == 1 ? VectorXd(X.col(0)) : VectorXd(VectorXd::Ones(N));
    if (N > n * s)
      fail(E_NONCONF, "tdisagg: Denton does not extrapolate: X needs s * rows(Y) rows");
    y = denton(C, x, yl, o.method == Method::DentonPfd);
  } else {
    MatrixXd Z(N, o.det + X.cols());
    for (int t = 0; t < N; t++) {
      if (o.det >= 1)
        Z(t, 0) = 1;
      if (o.det == 2)
        Z(t, 1) = t + 1;
    }
    if (X.cols() > 0)
      Z.rightCols(X.cols()) = X;
    if (Z.cols() >= n)
      fail(E_DF, "tdisagg: %d regressors need more than %d low-frequency values", (int)Z.cols(), n);
    if (o.method == Method::Fernandez) {
      y = gls_fit(C, Z, yl, error_cov(o.method, N, 0)).y;
    } else if (!std::isnan(o.rho)) {
      y = gls_fit(C, Z, yl, error_cov(o.method, N, o.rho)).y;
    } else {
      // rho by maximum likelihood: a grid, then golden-section refinement
      auto ll = [&](double r) { return gls_fit(C, Z, yl, error_cov(o.method, N, r)).loglik; };
      double best = 0, bestll = -INFINITY;
      for (int k = -99; k <= 99; k++) {
        double r = k / 100.0, v = ll(r);
        if (v > bestll) {
          bestll = v;
          best = r;
        }
      }
      double lo = std::max(-0.999, best - 0.01), hi = std::min(0.999, best + 0.01);
      const double g = (std::sqrt(5.0) - 1) / 2;
      double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = ll(x1), f2 = ll(x2);
      for (int it = 0; it < 60 && hi - lo > 1e-9; it++) {
        if (f1 < f2) {
          lo = x1;
          x1 = x2;
          f1 = f2;
          x2 = lo + g * (hi - lo);
          f2 = ll(x2);
        } else {
          hi = x2;
          x2 = x1;
          f2 = f1;
          x1 = hi - g * (hi - lo);
          f1 = ll(x1);
        }
      }
      y = gls_fit(C, Z, yl, error_cov(o.method, N, (lo + hi) / 2)).y;
    }
  }
  return matrix_value(y);
}

} // namespace genr
