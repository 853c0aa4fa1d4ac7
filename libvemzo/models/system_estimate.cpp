// Estimation of equation systems: OLS, TSLS and WLS equation by equation,
// SUR and 3SLS by feasible GLS on the stacked equations (iterated on
// request), LIML per equation by the k-class formula and FIML by Newton
// steps on the concentrated log-likelihood; cross-equation restrictions
// R b = q through the bordered normal equations; and the printed results.
#include "libvemzo/models/system_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Cap shared by the iterated GLS loop and the Newton loop of fiml(); running into it without
// convergence ends in E_NOCONV.
constexpr int MAX_ITER = 500;

using sysint::fail;
using sysint::name_of;

// The data of one estimation: per equation y and X, its instruments Z
// (when the method needs them), over the common sample t1..t2.
struct Frame {
  // The defaults t1 = 0, t2 = -1 describe an empty sample. K counts the coefficients of all
  // equations together, g the stochastic equations only, without identities.
  int t1 = 0, t2 = -1, T = 0, g = 0, K = 0;
  std::vector<VectorXd> y;
  std::vector<MatrixXd> X;
  std::vector<MatrixXd> Z;
  // The series numbers behind the columns of Z[i], in the same order; liml() looks regressors up
  // here.
  std::vector<std::vector<int>> zlist;
  std::vector<int> endo; // endogenous: dependent variables, identities, endog list
  // Position of an equation's first coefficient in the stacked vector b. Two equations with 3 and
  // 2 regressors give offsets 0 and 3, and K = 5.
  std::vector<int> offset;
  // Holds only while the instrument lists agree in content and order; the Hansen-Sargan statistic
  // is computed only in that case.
  bool common_z = true;
};

bool is_in(const std::vector<int> &v, int x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Series 0 is the constant: it yields 1 without reading the data array.
double value_at(const Dataset *dset, int v, int t) {
  return v == 0 ? 1.0 : dset->values[v][t];
}

// FIML is included because its starting values come from a 3SLS step, which works on projected
// regressors.
bool needs_instruments(int method) {
  return method == SYS_METHOD_TSLS || method == SYS_METHOD_3SLS || method == SYS_METHOD_LIML ||
         method == SYS_METHOD_FIML;
}

// Collects the variables, fixes the common sample and copies the data into f, in that order, since
// the matrices are sized by T. It appends to the vectors of f, so it expects a fresh Frame. Both
// estimation and later printing go through it.
int build_frame(const SystemDetail &d, const Dataset *dset, Frame &f) {
  f.g = static_cast<int>(d.eqs.size());
  for (const SysEquation &e : d.eqs) {
    f.endo.push_back(e.dep);
  }
  for (const SysIdentity &id : d.ids) {
    if (!is_in(f.endo, id.lhs)) {
      f.endo.push_back(id.lhs);
    }
  }
  for (int v : d.endog) {
    if (!is_in(f.endo, v)) {
      f.endo.push_back(v);
    }
  }
  // the instruments an equation has when none are given: every exogenous
  // variable of the system
  std::vector<int> exog;
  for (const SysEquation &e : d.eqs) {
    for (int v : e.x) {
      if (!is_in(f.endo, v) && !is_in(exog, v)) {
        exog.push_back(v);
      }
    }
  }
  // Exogenous variables that occur only in an identity also belong to the default instruments.
  for (const SysIdentity &id : d.ids) {
    for (const auto &[c, v] : id.terms) {
      if (!is_in(f.endo, v) && !is_in(exog, v)) {
        exog.push_back(v);
      }
    }
  }
  const bool instr = needs_instruments(d.method);
  // Decides the sample: a series listed here must be finite throughout. A variable found only in
  // an identity counts only if it serves as an instrument. Duplicates merely repeat a test.
  std::vector<int> used;
  for (const SysEquation &e : d.eqs) {
    used.push_back(e.dep);
    used.insert(used.end(), e.x.begin(), e.x.end());
    if (instr) {
      // An equation's own list wins over the system's list, and that one over the collected
      // exogenous variables.
      const std::vector<int> &z = e.own_instr ? e.instr : d.have_instr ? d.instr : exog;
      f.zlist.push_back(z);
      used.insert(used.end(), z.begin(), z.end());
    }
  }
  // The comparison respects order: {0, 3, 4} and {0, 4, 3} count as different sets even though
  // they span the same space.
  for (size_t i = 1; i < f.zlist.size(); i++) {
    if (f.zlist[i] != f.zlist[0]) {
      f.common_z = false;
    }
  }
  // This range check has to precede complete(), which indexes the data array with these numbers.
  for (int v : used) {
    if (v < 0 || v >= dset->series_count) {
      return fail(E_DATA, "system: a series of the system is no longer in the dataset");
    }
  }
  auto complete = [&](int t) {
    for (int v : used) {
      if (!std::isfinite(value_at(dset, v, t))) {
        return false;
      }
    }
    return true;
  };
  f.t1 = dset->sample_first;
  f.t2 = dset->sample_last;
  // Incomplete observations are trimmed at both ends only. With observations 0..9 and gaps at 0
  // and 5, t1 moves to 1 and the gap at 5 is then reported as an error. If nothing is complete, t1
  // ends at t2 + 1, T is 0, and the degrees-of-freedom test below rejects the sample.
  while (f.t1 <= f.t2 && !complete(f.t1)) {
    f.t1++;
  }
  while (f.t2 >= f.t1 && !complete(f.t2)) {
    f.t2--;
  }
  for (int t = f.t1; t <= f.t2; t++) {
    if (!complete(t)) {
      char buf[OBSLEN + 8];
      ntolabel(buf, t, dset);
      return fail(E_MISSDATA, std::string("system: missing values inside the sample (at ") + buf +
                                  "); restrict the sample first");
    }
  }
  f.T = f.t2 - f.t1 + 1;
  f.K = 0;
  for (int i = 0; i < f.g; i++) {
    const SysEquation &e = d.eqs[i];
    const int k = static_cast<int>(e.x.size());
    f.offset.push_back(f.K);
    f.K += k;
    // T must strictly exceed k, because T - k is used later as a divisor and as the degrees of
    // freedom of the t distribution.
    if (f.T <= k) {
      return fail(E_DF, "system: too few observations (" + std::to_string(f.T) + ") for equation " +
                            std::to_string(i + 1));
    }
    VectorXd y(f.T);
    MatrixXd X(f.T, k);
    for (int t = 0; t < f.T; t++) {
      y[t] = value_at(dset, e.dep, f.t1 + t);
      for (int j = 0; j < k; j++) {
        X(t, j) = value_at(dset, e.x[j], f.t1 + t);
      }
    }
    f.y.push_back(y);
    f.X.push_back(X);
    if (instr) {
      const std::vector<int> &zl = f.zlist[i];
      MatrixXd Z(f.T, zl.size());
      for (int t = 0; t < f.T; t++) {
        for (size_t j = 0; j < zl.size(); j++) {
          Z(t, j) = value_at(dset, zl[j], f.t1 + t);
        }
      }
      f.Z.push_back(Z);
    }
  }
  // With T < g the g x g matrix E'E has rank at most T, so its inverse could not exist.
  if (f.T < f.g) {
    return fail(E_DF, "system: fewer observations than equations");
  }
  return 0;
}

// X_i projected on its instruments; an equation whose regressors the
// instruments cannot identify is an error.
int project(const Frame &f, const SystemDetail &d, const Dataset *dset, std::vector<MatrixXd> &Xh) {
  Xh.clear();
  for (int i = 0; i < f.g; i++) {
    const int k = static_cast<int>(f.X[i].cols()), m = static_cast<int>(f.Z[i].cols());
    const std::string what = "equation " + std::to_string(i + 1) + " (" +
                             name_of(dset, d.eqs[i].dep) + ") is not identified";
    // The order condition: with fewer instruments than regressors the projection cannot have full
    // column rank.
    if (m < k) {
      return fail(E_NOIDENT, "system: " + what + ": " + std::to_string(k) + " regressors, " +
                                 std::to_string(m) + " instruments");
    }
    // Collinear instruments are refused, so m is the true dimension of the instrument space; the
    // identification counts and the test degrees of freedom rely on that.
    Eigen::ColPivHouseholderQR<MatrixXd> qz(f.Z[i]);
    if (qz.rank() < m) {
      return fail(E_SINGULAR, "system: the instruments of equation " + std::to_string(i + 1) +
                                  " are collinear");
    }
    // The fitted values of X on Z, that is Z (Z'Z)^-1 Z'X, obtained by QR without forming Z'Z. A
    // regressor that is itself an instrument is reproduced up to rounding.
    MatrixXd P = f.Z[i] * qz.solve(f.X[i]);
    // The rank condition: even with m >= k the projected columns can be linearly dependent, for
    // example when two endogenous regressors load on the same single outside instrument.
    Eigen::ColPivHouseholderQR<MatrixXd> qp(P);
    if (qp.rank() < k) {
      return fail(E_NOIDENT, "system: " + what + ": the instruments do not determine its " +
                                 std::to_string(k) + " coefficients");
    }
    Xh.push_back(P);
  }
  return 0;
}

// b minimising the GLS criterion with weight W (g x g) on the stacked
// equations, subject to R b = q; Minv the K x K block of the inverse of
// the (bordered) normal matrix.
int stacked_gls(const Frame &f, const std::vector<MatrixXd> &X, const MatrixXd &W,
                const MatrixXd &R, const VectorXd &q, VectorXd &b, MatrixXd &Minv) {
  // With r restrictions the system solved is [A R'; R 0] [b; l] = [c; q], where l holds the r
  // Lagrange multipliers. Without restrictions it reduces to the ordinary normal equations.
  const int K = f.K, r = static_cast<int>(R.rows());
  MatrixXd A = MatrixXd::Zero(K + r, K + r);
  VectorXd c = VectorXd::Zero(K + r);
  for (int i = 0; i < f.g; i++) {
    for (int j = 0; j < f.g; j++) {
      // A diagonal W leaves the cross-equation blocks at zero, so the equations are then linked
      // only through R.
      if (W(i, j) == 0) {
        continue;
      }
      A.block(f.offset[i], f.offset[j], X[i].cols(), X[j].cols()) +=
          W(i, j) * X[i].transpose() * X[j];
      c.segment(f.offset[i], X[i].cols()) += W(i, j) * X[i].transpose() * f.y[j];
    }
  }
  if (r > 0) {
    A.block(K, 0, r, K) = R;
    A.block(0, K, K, r) = R.transpose();
    c.tail(r) = q;
  }
  // The bordered matrix has a zero block on its diagonal and is indefinite, so a Cholesky
  // factorisation would not do here.
  Eigen::FullPivLU<MatrixXd> lu(A);
  if (!lu.isInvertible()) {
    return fail(E_SINGULAR, r > 0 ? "system: the restrictions are inconsistent or the restricted "
                                    "system is singular (collinear regressors?)"
                                  : "system: the system is singular (collinear regressors?)");
  }
  VectorXd s = lu.solve(c);
  // The tail of s holds the multipliers, which are dropped.
  b = s.head(K);
  // With restrictions this block satisfies R Minv = 0, so a restricted combination of coefficients
  // gets zero variance. Without them it is the plain inverse of the normal matrix.
  Minv = lu.inverse().topLeftCorner(K, K);
  return 0;
}

// Uses the original regressors f.X even when b was estimated on projected ones. Residuals from the
// projections would give a wrong error variance for TSLS and 3SLS.
MatrixXd residuals(const Frame &f, const VectorXd &b) {
  MatrixXd E(f.T, f.g);
  for (int i = 0; i < f.g; i++) {
    E.col(i) = f.y[i] - f.X[i] * b.segment(f.offset[i], f.X[i].cols());
  }
  return E;
}

// Cross-equation covariance: divisor T, or sqrt((T-k_i)(T-k_j)) with G.
MatrixXd sigma_of(const Frame &f, const MatrixXd &E, bool geomean) {
  // The products are not centred on the residual means, which need not be zero in an equation
  // without a constant.
  MatrixXd S = E.transpose() * E;
  for (int i = 0; i < f.g; i++) {
    for (int j = 0; j < f.g; j++) {
      // On the diagonal the second divisor is simply T - k_i. With T = 20 and equations of 3 and 4
      // coefficients, the off-diagonal divisor is sqrt(17 * 16), about 16.49.
      S(i, j) /=
          geomean ? std::sqrt(double(f.T - f.X[i].cols()) * double(f.T - f.X[j].cols())) : f.T;
    }
  }
  return S;
}

// The Cholesky factorisation doubles as the test of positive definiteness; on failure W is left as
// it was.
int inverse_sigma(const MatrixXd &S, MatrixXd &W) {
  Eigen::LLT<MatrixXd> llt(S);
  if (llt.info() != Eigen::Success) {
    return fail(E_SINGULAR, "system: the cross-equation covariance of the residuals is singular");
  }
  W = llt.solve(MatrixXd::Identity(S.rows(), S.cols()));
  return 0;
}

// Equation-by-equation least squares (on X or its projection), possibly
// restricted: the variance is Minv A_s Minv, A_s the normal matrix weighted
// by each equation's s_ii (T - k_i unless no_df).
int single_equations(const Frame &f, const std::vector<MatrixXd> &X, const SystemDetail &d,
                     bool no_df, VectorXd &b, MatrixXd &V) {
  MatrixXd Minv;
  // Unit weights keep the equations separate unless a restriction ties coefficients of different
  // equations together.
  if (int err = stacked_gls(f, X, MatrixXd::Identity(f.g, f.g), d.R, d.q, b, Minv); err) {
    return err;
  }
  MatrixXd E = residuals(f, b);
  MatrixXd Ws = MatrixXd::Zero(f.g, f.g);
  for (int i = 0; i < f.g; i++) {
    // The residuals come from the original regressors; X, possibly projected, supplies only the
    // column count here.
    Ws(i, i) = E.col(i).squaredNorm() / (no_df ? f.T : f.T - X[i].cols());
  }
  MatrixXd As = MatrixXd::Zero(f.K, f.K);
  for (int i = 0; i < f.g; i++) {
    As.block(f.offset[i], f.offset[i], X[i].cols(), X[i].cols()) =
        Ws(i, i) * X[i].transpose() * X[i];
  }
  // Without restrictions Minv is block diagonal and each block reduces to s_ii (X_i'X_i)^-1. With
  // restrictions the product does not simplify, because Minv was formed with unit weights while
  // the error variances differ between equations.
  V = Minv * As * Minv;
  return 0;
}

// Feasible GLS from the first-step estimates b (SUR on X, 3SLS on Xh),
// iterated to convergence with I.
int feasible_gls(const Frame &f, const std::vector<MatrixXd> &X, SystemDetail &d, bool diag,
                 bool iterate, bool geomean, PrintBuffer *vprn, VectorXd &b, MatrixXd &V,
                 MatrixXd &Wused) {
  const char *word = system_method_short_string(d.method);
  for (int it = 1;; it++) {
    // Each pass re-estimates the covariance from the current b, so the caller must supply
    // first-step estimates in b.
    MatrixXd S = sigma_of(f, residuals(f, b), geomean);
    if (diag) {
      // Dropping the covariances turns the step into WLS. The explicit MatrixXd builds a
      // temporary, so S is not overwritten while its own diagonal is being read.
      S = MatrixXd(S.diagonal().asDiagonal());
    }
    if (int err = inverse_sigma(S, Wused); err) {
      return err;
    }
    VectorXd nb;
    // V is the coefficient covariance for the weights in Wused, which derive from the residuals
    // before this step, not from the new b.
    if (int err = stacked_gls(f, X, Wused, d.R, d.q, nb, V); err) {
      return err;
    }
    double change = 0;
    for (int j = 0; j < f.K; j++) {
      // The 1 in the denominator makes the measure absolute for coefficients near zero and
      // relative for large ones: a move from 0.5 to 0.53 counts as 0.03 / 1.5 = 0.02.
      change = std::max(change, std::fabs(nb[j] - b[j]) / (1 + std::fabs(b[j])));
    }
    b = nb;
    d.iters = it;
    if (vprn != nullptr && iterate) {
      pprintf(vprn, "Iteration %d: largest relative change %g\n", it, change);
    }
    // Without iteration the first pass is the result, whatever the size of the change.
    if (!iterate || change < 1e-12) {
      return 0;
    }
    if (it >= MAX_ITER) {
      vemzo_errmsg_sprintf("%s: did not converge after %d iterations (last relative change %g)",
                           word, it, change);
      return E_NOCONV;
    }
  }
}

// LIML of each equation: kappa the smallest root of |W0 - k W1| = 0.
int liml(const Frame &f, SystemDetail &d, const Dataset *dset, VectorXd &b, MatrixXd &V) {
  b = VectorXd::Zero(f.K);
  // Only the diagonal blocks are filled below, so covariances between coefficients of different
  // equations stay zero.
  V = MatrixXd::Zero(f.K, f.K);
  // NAN marks an equation without a test; printing skips it.
  d.liml_lr.assign(f.g, NAN);
  d.liml_df.assign(f.g, 0);
  for (int i = 0; i < f.g; i++) {
    const SysEquation &e = d.eqs[i];
    const MatrixXd &X = f.X[i], &Z = f.Z[i];
    const int k = static_cast<int>(X.cols()), m = static_cast<int>(Z.cols());
    // Column positions within X, split into endogenous regressors and exogenous ones.
    std::vector<int> ycols, xcols;
    for (int j = 0; j < k; j++) {
      (is_in(f.endo, e.x[j]) ? ycols : xcols).push_back(j);
    }
    // The exogenous regressors must lie in the instrument space. Then residuals on Z cannot exceed
    // those on X1, W0 - W1 is positive semidefinite and, apart from rounding, kappa is at least 1.
    for (int j : xcols) {
      if (!is_in(f.zlist[i], e.x[j])) {
        return fail(E_DATA, std::string("liml: the exogenous regressor ") + name_of(dset, e.x[j]) +
                                " of equation " + std::to_string(i + 1) +
                                " is not among its instruments");
      }
    }
    // The dependent variable and the endogenous regressors side by side; the variance ratio is
    // minimised over their linear combinations.
    MatrixXd Yb(f.T, 1 + ycols.size());
    Yb.col(0) = f.y[i];
    for (size_t j = 0; j < ycols.size(); j++) {
      Yb.col(1 + j) = X.col(ycols[j]);
    }
    auto resid_on = [&](const MatrixXd &B, const MatrixXd &Y) -> MatrixXd {
      // An equation without exogenous regressors has nothing to project out, so the data are their
      // own residuals.
      if (B.cols() == 0) {
        return Y;
      }
      return Y - B * B.colPivHouseholderQr().solve(Y);
    };
    MatrixXd X1(f.T, xcols.size());
    for (size_t j = 0; j < xcols.size(); j++) {
      X1.col(j) = X.col(xcols[j]);
    }
    MatrixXd M1Y = resid_on(X1, Yb), MZY = resid_on(Z, Yb);
    // W0 holds the cross products after removing the equation's own exogenous regressors, W1 those
    // after removing the whole instrument set.
    MatrixXd W0 = M1Y.transpose() * M1Y, W1 = MZY.transpose() * MZY;
    // Without endogenous regressors, 1 is the exact value: X lies in the instrument space, the
    // residuals of X on Z vanish and the formula below gives least squares.
    double kappa = 1;
    if (!ycols.empty()) {
      // Solves W0 v = k W1 v, which needs W1 positive definite; a failed factorisation shows in
      // info().
      Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> es(W0, W1);
      if (es.info() != Eigen::Success) {
        return fail(E_SINGULAR,
                    "liml: equation " + std::to_string(i + 1) + " gives a singular moment matrix");
      }
      kappa = es.eigenvalues().minCoeff();
    }
    MatrixXd MZX = resid_on(Z, X);
    VectorXd MZy = resid_on(Z, f.y[i]);
    // The k-class normal equations: kappa = 0 would give OLS and kappa = 1 TSLS.
    MatrixXd A = X.transpose() * X - kappa * X.transpose() * MZX;
    VectorXd c = X.transpose() * f.y[i] - kappa * X.transpose() * MZy;
    Eigen::FullPivLU<MatrixXd> lu(A);
    if (!lu.isInvertible()) {
      return fail(E_SINGULAR, "liml: equation " + std::to_string(i + 1) + " is singular");
    }
    VectorXd bi = lu.solve(c);
    VectorXd ei = f.y[i] - X * bi;
    b.segment(f.offset[i], k) = bi;
    // The error variance uses divisor T, without a correction for the k coefficients.
    V.block(f.offset[i], f.offset[i], k, k) = ei.squaredNorm() / f.T * lu.inverse();
    // Only an over-identified equation has a test. With T = 100, kappa = 1.05, m = 5 and k = 3 the
    // statistic is 100 * ln 1.05, about 4.88, on 2 degrees of freedom.
    if (m > k) {
      d.liml_lr[i] = f.T * std::log(kappa);
      d.liml_df[i] = m - k;
    }
  }
  return 0;
}

// ---- FIML ----------------------------------------------------------------

struct Fiml {
  // References, so the frame and the detail record must outlive this object.
  const Frame &f;
  const SystemDetail &d;
  int n = 0;                                  // endogenous variables
  // Each entry is a (row, column) pair; column -1 marks a coefficient on an exogenous variable,
  // which does not enter Gamma.
  std::vector<std::pair<int, int>> gamma_pos; // coefficient -> column of Gamma
  MatrixXd G0;                                // Gamma at b = 0 (identities included)

  // The object is usable only after fiml_setup() has filled n, gamma_pos and G0.
  Fiml(const Frame &fr, const SystemDetail &dd) : f(fr), d(dd) {}

  // Endogenous regressors move to the left-hand side, hence the minus sign: y1 = 0.5 y2 + ...
  // gives the row (1, -0.5).
  MatrixXd gamma(const VectorXd &b) const {
    MatrixXd G = G0;
    for (int c = 0; c < f.K; c++) {
      if (gamma_pos[c].second >= 0) {
        G(gamma_pos[c].first, gamma_pos[c].second) -= b[c];
      }
    }
    return G;
  }

  // Sigma is concentrated out as E'E / T. Parameters with a singular Sigma or Gamma return minus
  // infinity, so the step search in fiml() rejects them instead of stopping with an error.
  double loglik(const VectorXd &b) const {
    MatrixXd E = residuals(f, b);
    MatrixXd S = E.transpose() * E / f.T;
    Eigen::LLT<MatrixXd> llt(S);
    if (llt.info() != Eigen::Success) {
      return -INFINITY;
    }
    // From S = LL' follows ln|S| = 2 times the sum of ln L_ii, which avoids forming a determinant
    // that could underflow.
    double lds = 2 * llt.matrixL().toDenseMatrix().diagonal().array().log().sum();
    Eigen::PartialPivLU<MatrixXd> lu(gamma(b));
    double det = lu.determinant();
    if (det == 0 || !std::isfinite(det)) {
      return -INFINITY;
    }
    // The term T ln|det Gamma| is the Jacobian of the change from errors to endogenous variables;
    // least-squares type criteria lack it.
    return -f.T * f.g / 2.0 * (1 + std::log(2 * M_PI)) + f.T * std::log(std::fabs(det)) -
           f.T / 2.0 * lds;
  }

  // The derivative of loglik() with respect to b. The first part is X_i'E Sigma^-1 e_i for each
  // equation i, the second comes from the Jacobian.
  VectorXd gradient(const VectorXd &b) const {
    MatrixXd E = residuals(f, b);
    MatrixXd Si = (E.transpose() * E / f.T).inverse();
    MatrixXd Gi = gamma(b).inverse();
    VectorXd g(f.K);
    for (int i = 0; i < f.g; i++) {
      g.segment(f.offset[i], f.X[i].cols()) = f.X[i].transpose() * (E * Si.col(i));
    }
    for (int c = 0; c < f.K; c++) {
      if (gamma_pos[c].second >= 0) {
        // The derivative of ln|det Gamma| with respect to an element is the transposed element of
        // the inverse, hence the swapped indices; the minus sign arises because Gamma contains -b.
        g[c] -= f.T * Gi(gamma_pos[c].second, gamma_pos[c].first);
      }
    }
    return g;
  }

  // The Hessian of -loglik by central differences of the gradient.
  MatrixXd neg_hessian(const VectorXd &b) const {
    MatrixXd H(f.K, f.K);
    for (int j = 0; j < f.K; j++) {
      // The step scales with the coefficient but has a floor: b = 2 gives 2e-5, b = 0 gives 1e-7
      // and never a division by zero.
      const double h = 1e-5 * std::max(std::fabs(b[j]), 0.01);
      VectorXd bp = b, bm = b;
      bp[j] += h;
      bm[j] -= h;
      H.col(j) = -(gradient(bp) - gradient(bm)) / (2 * h);
    }
    // Differencing leaves small asymmetries; averaging with the transpose removes them before the
    // Cholesky factorisation, which reads only one triangle.
    return (H + H.transpose()) / 2;
  }
};

// Fixes the layout of Gamma: rows are the equations followed by the identities, and columns follow
// the left-hand variables in the same order. This puts the normalising ones on the diagonal.
int fiml_setup(Fiml &fm, const Dataset *dset) {
  const Frame &f = fm.f;
  const SystemDetail &d = fm.d;
  // one equation (stochastic or identity) per endogenous variable
  std::vector<int> order;
  for (const SysEquation &e : d.eqs) {
    order.push_back(e.dep);
  }
  for (const SysIdentity &id : d.ids) {
    order.push_back(id.lhs);
  }
  // Gamma has to be square, so a variable declared endogenous without a row of its own is an
  // error.
  for (int v : f.endo) {
    if (!is_in(order, v)) {
      return fail(E_DATA, std::string("fiml: the endogenous variable ") + name_of(dset, v) +
                              " has no equation or identity");
    }
  }
  fm.n = static_cast<int>(order.size());
  // Gives -1 for a variable that is exogenous to the system, the same mark gamma_pos uses.
  auto col = [&](int v) {
    auto it = std::find(order.begin(), order.end(), v);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  };
  fm.G0 = MatrixXd::Identity(fm.n, fm.n);
  for (size_t k = 0; k < d.ids.size(); k++) {
    const int row = f.g + static_cast<int>(k);
    for (const auto &[c, v] : d.ids[k].terms) {
      if (col(v) >= 0) {
        fm.G0(row, col(v)) -= c;
      }
    }
  }
  fm.gamma_pos.assign(f.K, {0, -1});
  for (int i = 0; i < f.g; i++) {
    for (size_t j = 0; j < d.eqs[i].x.size(); j++) {
      fm.gamma_pos[f.offset[i] + j] = {i, col(d.eqs[i].x[j])};
    }
  }
  return 0;
}

// On entry b holds the 3SLS estimates, on success the maximum; V is set only on success.
int fiml(const Frame &f, SystemDetail &d, const Dataset *dset, PrintBuffer *vprn, VectorXd &b,
         MatrixXd &V) {
  Fiml fm(f, d);
  if (int err = fiml_setup(fm, dset); err) {
    return err;
  }
  double ll = fm.loglik(b);
  if (!std::isfinite(ll)) {
    return fail(E_SINGULAR, "fiml: the starting values give a singular system");
  }
  // restrictions R b = q (the start satisfies them): Newton steps in the
  // free directions F only, b = b0 + F phi
  MatrixXd F = MatrixXd::Identity(f.K, f.K);
  if (d.R.rows() > 0) {
    // The full V is required: a thin decomposition would omit the columns that span the null space
    // of R.
    Eigen::JacobiSVD<MatrixXd> svd(d.R, Eigen::ComputeFullV);
    // Singular values come in descending order, so with independent restrictions the last K - r
    // columns satisfy R F = 0 and each step keeps R b = q. K = 5 and r = 2 give a 5 x 3 matrix F.
    // estimate_system() checks the independence beforehand.
    F = svd.matrixV().rightCols(f.K - d.R.rows());
  }
  double gnorm = NAN;
  for (int it = 1; it <= MAX_ITER; it++) {
    // From here g and H live in the free directions, with K - r elements.
    VectorXd g = F.transpose() * fm.gradient(b);
    gnorm = g.norm();
    MatrixXd H = F.transpose() * fm.neg_hessian(b) * F;
    VectorXd step;
    // Newton's step, damped towards the gradient where H is not positive definite
    for (double mu = 0; mu < 1e12; mu = mu == 0 ? 1e-6 : mu * 10) {
      MatrixXd Hm = H;
      Hm.diagonal() += mu * H.diagonal().cwiseAbs();
      Eigen::LLT<MatrixXd> llt(Hm);
      if (llt.info() == Eigen::Success) {
        step = llt.solve(g);
        break;
      }
    }
    // No damping helped; the tests after the loop decide whether b is acceptable.
    if (step.size() == 0) {
      break;
    }
    // Has to be taken before step is mapped back to K elements, since g is still in the free
    // directions.
    const double decrement = g.dot(step);
    step = F * step;
    double lam = 1, nll = -INFINITY;
    // Tries the step lengths 1, 0.5, 0.25 and so on, and accepts the first that does not lower the
    // likelihood.
    for (int h = 0; h < 60; h++, lam /= 2) {
      nll = fm.loglik(b + lam * step);
      if (nll >= ll) {
        break;
      }
    }
    // Written as a negation so that a NaN likelihood also counts as no improvement.
    if (!(nll >= ll)) {
      if (decrement < 1e-12 * std::max(1.0, std::fabs(ll))) {
        d.iters = it;
        break; // no improvement left to find
      }
      continue;
    }
    b += lam * step;
    if (vprn != nullptr) {
      pprintf(vprn, "Iteration %d: log-likelihood %.10g\n", it, nll);
    }
    const double gain = nll - ll;
    ll = nll;
    d.iters = it;
    // done when the Newton decrement vanishes, or when it is at the noise
    // of the numerical Hessian and the likelihood no longer moves
    const double scale = std::max(1.0, std::fabs(ll));
    if ((decrement < 1e-16 * scale && lam == 1) ||
        (decrement < 1e-12 * scale && gain <= 1e-14 * scale)) {
      break;
    }
    // Comes after the convergence test, so converging exactly on the last permitted iteration
    // still succeeds.
    if (it == MAX_ITER) {
      vemzo_errmsg_sprintf("fiml: did not converge after %d iterations (gradient norm %g)", it,
                           gnorm);
      return E_NOCONV;
    }
  }
  // Recomputed because the g and H of the loop belong to the point before the last step.
  VectorXd g = F.transpose() * fm.gradient(b);
  MatrixXd H = F.transpose() * fm.neg_hessian(b) * F;
  // a maximum: a negligible gradient in the metric of the Hessian
  Eigen::LLT<MatrixXd> llt(H);
  if (llt.info() != Eigen::Success) {
    vemzo_errmsg_sprintf("fiml: did not converge after %d iterations (gradient norm %g): the "
                         "Hessian is not negative definite",
                         d.iters, g.norm());
    return E_NOCONV;
  }
  const double dec = g.dot(llt.solve(g));
  // The loop can also end without convergence, so the decrement is tested again here; the negated
  // form rejects NaN too.
  if (!(dec < 1e-8 * std::max(1.0, std::fabs(ll)))) {
    vemzo_errmsg_sprintf("fiml: did not converge after %d iterations (gradient norm %g)", d.iters,
                         g.norm());
    return E_NOCONV;
  }
  // The inverse of the negative Hessian in the free directions, mapped back to all K coefficients.
  // Since R F = 0, restricted combinations get zero variance.
  V = F * llt.solve(MatrixXd::Identity(F.cols(), F.cols())) * F.transpose();
  d.ll = fm.loglik(b);
  return 0;
}

// ---- Printing -----------------------------------------------------------------

std::string obs_label(int t, const Dataset *dset) {
  char buf[OBSLEN + 8];
  ntolabel(buf, t, dset);
  return buf;
}

// Converts ASCII letters only, so the result does not depend on the locale.
std::string upper(const char *s) {
  std::string r = s;
  for (char &c : r) {
    c = static_cast<char>(g_ascii_toupper(c));
  }
  return r;
}

void print_chisq(PrintBuffer *prn, const char *title, double x, int df) {
  pprintf(prn, "%s\n  Chi-square(%d) = %g [%.4f]\n", title, df, x, chisq_cdf_comp(df, x));
}

// Estimates come from the detail record, while f supplies the data for the means. Both a fresh
// estimation and a later reprint end here, so f must describe the sample that was estimated.
void print_system(const EquationSystem *sys, const Frame &f, const Dataset *dset,
                  PrintBuffer *prn) {
  const SystemDetail &d = *sys->detail;
  // Single-equation least squares refers to the t distribution with T - k degrees of freedom, the
  // other methods to the normal.
  const bool tdist = d.method == SYS_METHOD_OLS || d.method == SYS_METHOD_TSLS;
  pprintf(prn, "Equation system%s%s\n", sys->name ? ", " : "", sys->name ? sys->name : "");
  pprintf(prn, "Estimator: %s%s\n", system_method_full_string(d.method),
          (d.opt & vemzo_opt('I')) && (d.method == SYS_METHOD_SUR || d.method == SYS_METHOD_3SLS)
              ? ", iterated"
              : "");
  if (d.method == SYS_METHOD_FIML || (d.opt & vemzo_opt('I'))) {
    pprintf(prn, "Convergence reached after %d iterations\n", d.iters);
  }
  for (int i = 0; i < f.g; i++) {
    const SysEquation &e = d.eqs[i];
    const int k = static_cast<int>(e.x.size());
    pprintf(prn, "\nEquation %d: %s, using observations %s-%s (T = %d)\n", i + 1,
            upper(system_method_short_string(d.method)).c_str(), obs_label(f.t1, dset).c_str(),
            obs_label(f.t2, dset).c_str(), f.T);
    pprintf(prn, "Dependent variable: %s\n\n", name_of(dset, e.dep));
    pprintf(prn, "  %-14s%14s%14s%10s%12s\n", "", "coefficient", "std. error",
            tdist ? "t-ratio" : "z", "p-value");
    pprintf(prn, "  %s\n", std::string(64, '-').c_str());
    for (int j = 0; j < k; j++) {
      const double bj = d.b[f.offset[i] + j], sj = d.se[f.offset[i] + j];
      // A coefficient fixed by a restriction can have a zero standard error; its ratio and p-value
      // then become NAN and it gets no stars.
      const double z = sj > 0 ? bj / sj : NAN;
      const double p = !std::isfinite(z) ? NAN
                       : tdist           ? student_pvalue_2(f.T - k, z)
                                         : normal_pvalue_2(z);
      const char *st = !std::isfinite(p) ? ""
                       : p < 0.01        ? " ***"
                       : p < 0.05        ? " **"
                       : p < 0.1         ? " *"
                                         : "";
      pprintf(prn, "  %-14s%#14.6g%#14.6g%10.3f%12.4g%s\n", name_of(dset, e.x[j]), bj, sj, z, p,
              st);
    }
    VectorXd y = f.y[i];
    const double ybar = y.mean();
    const double sd = std::sqrt((y.array() - ybar).square().sum() / (f.T - 1));
    const double ssr = d.E.col(i).squaredNorm();
    pprintf(prn, "\nMean dependent var %#12.6g   S.D. dependent var %#12.6g\n", ybar, sd);
    // The square root of S(i, i), whose divisor is T, or T - k_i when the estimation used G.
    pprintf(prn, "Sum squared resid  %#12.6g   S.E. of regression %#12.6g\n", ssr,
            std::sqrt(d.S(i, i)));
    if (d.method == SYS_METHOD_LIML && i < static_cast<int>(d.liml_lr.size()) &&
        std::isfinite(d.liml_lr[i])) {
      print_chisq(prn, "LR over-identification test:", d.liml_lr[i], d.liml_df[i]);
    }
  }
  pprintf(prn, "\nCross-equation VCV for residuals\n(correlations above the main diagonal)\n\n");
  for (int i = 0; i < f.g; i++) {
    for (int j = 0; j < f.g; j++) {
      // With variances 4 and 9 and a covariance of 3, the lower triangle shows 3 and the upper one
      // 3 / 6 = 0.5.
      const double x = j < i    ? d.S(i, j)
                       : j == i ? d.S(i, i)
                                : d.S(i, j) / std::sqrt(d.S(i, i) * d.S(j, j));
      pprintf(prn, j > i ? "%12.3f" : "%#12.5g", x);
    }
    pputc(prn, '\n');
  }
  Eigen::PartialPivLU<MatrixXd> lu(d.S);
  pprintf(prn, "\nlog determinant = %g\n", std::log(lu.determinant()));
  // NAN stands for a statistic the method did not produce, here and in the tests below, and its
  // line is left out.
  if (std::isfinite(d.ll)) {
    pprintf(prn, "Log-likelihood = %.10g\n", d.ll);
  }
  if (std::isfinite(d.bp)) {
    print_chisq(prn, "\nBreusch-Pagan test for diagonal covariance matrix:", d.bp, d.bp_df);
  }
  if (std::isfinite(d.sargan)) {
    print_chisq(prn, "\nHansen-Sargan over-identification test:", d.sargan, d.sargan_df);
  }
  if (std::isfinite(d.wald)) {
    print_chisq(prn, "\nWald test of the restrictions (on the unrestricted estimates):", d.wald,
                static_cast<int>(d.R.rows()));
  }
}

// The caller owns the result, which is null when the allocation fails. Eigen stores columns
// contiguously, so val is filled column by column.
Matrix *to_matrix(const MatrixXd &m) {
  Matrix *r = vemzo_matrix_alloc(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
  if (r != nullptr) {
    Eigen::Map<MatrixXd>(r->val, m.rows(), m.cols()) = m;
  }
  return r;
}

// The record's members the programs read.
void fill_record(EquationSystem *sys, const Frame &f) {
  const SystemDetail &d = *sys->detail;
  // The old lists are freed with the old n_equations, so this must precede its assignment below;
  // with the new count it could free too few or read past the end.
  if (sys->equation_lists != nullptr) {
    for (int i = 0; i < sys->n_equations; i++) {
      g_free(sys->equation_lists[i]);
    }
    g_free(sys->equation_lists);
  }
  sys->n_equations = f.g;
  sys->n_identities = static_cast<int>(d.ids.size());
  sys->order = 0;
  sys->sample_first = f.t1;
  sys->sample_last = f.t2;
  sys->equation_lists = g_new0(int *, f.g);
  for (int i = 0; i < f.g; i++) {
    const SysEquation &e = d.eqs[i];
    // List members start at index 1, with the dependent variable first and the regressors from
    // index 2.
    int *l = vemzo_list_new(1 + static_cast<int>(e.x.size()));
    l[1] = e.dep;
    for (size_t j = 0; j < e.x.size(); j++) {
      l[2 + j] = e.x[j];
    }
    sys->equation_lists[i] = l;
  }
  g_free(sys->endog_list);
  sys->endog_list = vemzo_list_new(static_cast<int>(f.endo.size()));
  for (size_t i = 0; i < f.endo.size(); i++) {
    sys->endog_list[1 + i] = f.endo[i];
  }
  vemzo_matrix_free(sys->residuals);
  vemzo_matrix_free(sys->fitted);
  sys->residuals = to_matrix(d.E);
  sys->fitted = to_matrix(d.Yhat);
}

// The LM test of a diagonal covariance, T times the sum of the squared
// correlations of the least-squares residuals E.
void breusch_pagan(const Frame &f, const MatrixXd &E, SystemDetail &d) {
  // The divisor T is left out because it cancels in the squared correlations.
  MatrixXd S0 = E.transpose() * E;
  double lm = 0;
  for (int i = 0; i < f.g; i++) {
    for (int j = 0; j < i; j++) {
      lm += S0(i, j) * S0(i, j) / (S0(i, i) * S0(j, j));
    }
  }
  // A single equation has no correlations to test, and d.bp keeps its NAN. Three equations give 3
  // degrees of freedom.
  if (f.g > 1) {
    d.bp = f.T * lm;
    d.bp_df = f.g * (f.g - 1) / 2;
  }
}

// Runs one estimation with the restrictions currently in d.R and d.q and stores the results in d.
// estimate_system() calls it twice when there are restrictions, first with them removed.
int run_method(EquationSystem *sys, const Frame &f, const Dataset *dset, OptionFlags opt,
               PrintBuffer *vprn) {
  SystemDetail &d = *sys->detail;
  const bool iterate = opt & vemzo_opt('I');
  const bool geomean = opt & vemzo_opt('G');
  const bool no_df = opt & vemzo_opt('N');
  const int m = d.method;
  const int r = static_cast<int>(d.R.rows());
  if (iterate && m != SYS_METHOD_SUR && m != SYS_METHOD_3SLS) {
    return fail(E_BADOPT, std::string("estimate --iterate: applies to SUR and 3SLS, not ") +
                              system_method_short_string(m));
  }
  if (no_df && m != SYS_METHOD_OLS && m != SYS_METHOD_TSLS) {
    return fail(E_BADOPT, std::string("estimate --no-df-corr: applies to OLS and TSLS, not ") +
                              system_method_short_string(m));
  }
  if (r > 0 && m == SYS_METHOD_LIML) {
    // LIML estimates each equation on its own
    return fail(E_NOTIMP, "estimate: restrictions on a system estimated by liml are not "
                          "available (it estimates each equation on its own; fiml imposes them)");
  }
  VectorXd b;
  MatrixXd V;
  std::vector<MatrixXd> Xh;
  if (needs_instruments(m)) {
    if (int err = project(f, d, dset, Xh); err) {
      return err;
    }
  }
  // Cleared on each run so that no statistic survives from an earlier method or from the
  // unrestricted pass.
  d.bp = NAN;
  d.sargan = NAN;
  d.ll = NAN;
  d.iters = 0;
  d.liml_lr.clear();
  int err = 0;
  MatrixXd W;
  switch (m) {
  case SYS_METHOD_OLS:
    err = single_equations(f, f.X, d, no_df, b, V);
    if (!err) {
      breusch_pagan(f, residuals(f, b), d);
    }
    break;
  case SYS_METHOD_TSLS:
    err = single_equations(f, Xh, d, no_df, b, V);
    break;
  case SYS_METHOD_WLS:
  case SYS_METHOD_SUR:
    err = single_equations(f, f.X, d, false, b, V);
    if (!err) {
      // The test needs the least-squares residuals, so it comes before feasible_gls() replaces b.
      breusch_pagan(f, residuals(f, b), d);
      err = feasible_gls(f, f.X, d, m == SYS_METHOD_WLS, iterate, geomean, vprn, b, V, W);
    }
    break;
  case SYS_METHOD_3SLS:
  case SYS_METHOD_FIML:
    err = single_equations(f, Xh, d, false, b, V);
    if (!err) {
      // The FIML start runs on a copy, so its iteration count goes into the copy and a message
      // about this step names 3SLS.
      SystemDetail dd = d;
      dd.method = SYS_METHOD_3SLS;
      err = feasible_gls(f, Xh, m == SYS_METHOD_3SLS ? d : dd, false, iterate, geomean, vprn, b, V,
                         W);
    }
    if (!err && m == SYS_METHOD_3SLS && f.common_z) {
      MatrixXd E = residuals(f, b);
      const MatrixXd &Z = f.Z[0];
      MatrixXd ZE = Z.transpose() * E; // m x g
      MatrixXd ZZi = (Z.transpose() * Z).inverse();
      double J = 0;
      for (int i = 0; i < f.g; i++) {
        for (int j = 0; j < f.g; j++) {
          // Adds up W_ij e_i'Z (Z'Z)^-1 Z'e_j, with W the weights of the last GLS step.
          J += W(i, j) * ZE.col(i).dot(ZZi * ZE.col(j));
        }
      }
      // Moment conditions less free coefficients: 2 equations with 5 instruments and 7
      // coefficients leave 10 - 7 = 3, and each restriction adds one. At zero there is nothing to
      // test.
      const int df = f.g * static_cast<int>(Z.cols()) - f.K + r;
      if (df > 0) {
        d.sargan = J;
        d.sargan_df = df;
      }
    }
    if (!err && m == SYS_METHOD_FIML) {
      d.iters = 0;
      err = fiml(f, d, dset, vprn, b, V);
    }
    break;
  case SYS_METHOD_LIML:
    err = liml(f, d, dset, b, V);
    break;
  default:
    return fail(E_INVARG, "system: no estimation method is set");
  }
  if (err) {
    return err;
  }
  d.b = b;
  d.V = V;
  // Rounding can leave a tiny negative variance where a restriction makes it zero; clamping keeps
  // NAN out of the standard errors.
  d.se = V.diagonal().cwiseMax(0).cwiseSqrt();
  d.E = residuals(f, b);
  d.Yhat = MatrixXd(f.T, f.g);
  for (int i = 0; i < f.g; i++) {
    d.Yhat.col(i) = f.y[i] - d.E.col(i);
  }
  d.S = sigma_of(f, d.E, geomean);
  if (m == SYS_METHOD_SUR) {
    // The Gaussian likelihood formula requires the divisor T, so this covariance ignores the G
    // option even when d.S follows it.
    Eigen::PartialPivLU<MatrixXd> lu(sigma_of(f, d.E, false));
    d.ll = -f.T / 2.0 * (f.g * (1 + std::log(2 * M_PI)) + std::log(lu.determinant()));
  }
  return 0;
}

// A failed estimation leaves no part of an earlier or half-done one behind: whoever holds
// the system (a window's menus, a formula) finds it plainly unestimated, with its equations.
void forget_estimates(EquationSystem *sys) {
  // Equations, method, restrictions and instrument lists are kept, so the system can be estimated
  // again.
  SystemDetail &d = *sys->detail;
  d.estimated = false;
  d.T = d.t1 = d.t2 = 0;
  d.b.resize(0);
  d.se.resize(0);
  d.V.resize(0, 0);
  d.S.resize(0, 0);
  d.E.resize(0, 0);
  d.Yhat.resize(0, 0);
  d.ll = d.bp = d.sargan = d.wald = NAN;
  d.iters = d.bp_df = d.sargan_df = 0;
  d.liml_lr.clear();
  d.liml_df.clear();
  vemzo_matrix_free(sys->residuals);
  vemzo_matrix_free(sys->fitted);
  // The null pointers keep the next fill_record() from freeing the same matrices a second time.
  sys->residuals = nullptr;
  sys->fitted = nullptr;
}

int estimate_system(EquationSystem *sys, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (sys == nullptr || sys->detail == nullptr || sys->detail->eqs.empty()) {
    return fail(E_DATA, "system: no equation was given");
  }
  if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
    return fail(E_NODATA, "No dataset is in place");
  }
  SystemDetail &d = *sys->detail;
  if (d.method < 0) {
    return fail(E_ARGS, "estimate: no method given (method=sur, 3sls, fiml, liml, ols, tsls "
                        "or wls)");
  }
  // Set to true again only after all results are stored, so an early return cannot pass for a
  // finished estimation.
  d.estimated = false;
  Frame f;
  if (int err = build_frame(d, dset, f); err) {
    return err;
  }
  // Must precede the products with R below, which need one column per coefficient.
  if (d.R.rows() > 0 && d.R.cols() != f.K) {
    return fail(E_NONCONF, "estimate: the restrictions do not fit the system's coefficients");
  }
  // Iterations are reported only when V is given and Q is not.
  PrintBuffer *vprn = (opt & vemzo_opt('V')) && !(opt & vemzo_opt('Q')) ? prn : nullptr;
  double wald = NAN;
  if (d.R.rows() > 0) {
    // the restrictions tested on the unrestricted estimates
    MatrixXd R = d.R;
    VectorXd q = d.q;
    d.R.resize(0, f.K);
    d.q.resize(0);
    int err = run_method(sys, f, dset, opt, nullptr);
    if (!err) {
      VectorXd dev = R * d.b - q;
      // The Wald statistic is (Rb - q)'(R V R')^-1 (Rb - q). If the middle matrix is singular it
      // stays NAN and is not printed.
      MatrixXd RVR = R * d.V * R.transpose();
      Eigen::FullPivLU<MatrixXd> lu(RVR);
      if (lu.isInvertible()) {
        wald = dev.dot(lu.solve(dev));
      }
    }
    // Restored before the error return, so a failed unrestricted pass does not lose the user's
    // restrictions.
    d.R = R;
    d.q = q;
    if (err) {
      return err;
    }
    // Rows such as (1, -1, 0) and (2, -2, 0) have rank 1. They would make the bordered system
    // singular and give fiml() too few free directions.
    if (Eigen::FullPivLU<MatrixXd>(R).rank() < R.rows()) {
      return fail(E_SINGULAR, "restrict: the restrictions are not independent");
    }
  }
  // Overwrites the estimates of the unrestricted pass; only the Wald statistic remains from it.
  if (int err = run_method(sys, f, dset, opt, vprn); err) {
    return err;
  }
  d.wald = wald;
  d.opt = opt;
  d.T = f.T;
  d.t1 = f.t1;
  d.t2 = f.t2;
  d.estimated = true;
  fill_record(sys, f);
  if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
    print_system(sys, f, dset, prn);
  }
  return 0;
}

} // namespace

// Wraps estimate_system() so that its many early error returns share one cleanup; an error leaves
// the system marked as not estimated.
int equation_system_estimate(EquationSystem *sys, Dataset *dset, OptionFlags opt,
                             PrintBuffer *prn) {
  int err = estimate_system(sys, dset, opt, prn);
  if (err && sys != nullptr && sys->detail != nullptr) {
    forget_estimates(sys);
  }
  return err;
}

int equation_system_print(const EquationSystem *sys, const Dataset *dset, PrintBuffer *prn) {
  if (sys == nullptr || sys->detail == nullptr || !sys->detail->estimated) {
    return fail(E_DATA, "The equation system has not been estimated");
  }
  const SystemDetail &d = *sys->detail;
  Frame f;
  // The order matters: build_frame() runs only with a dataset present, and f is compared with the
  // stored sample only after it has been filled.
  if (dset == nullptr || build_frame(d, dset, f) != 0 || f.t1 != d.t1 || f.t2 != d.t2 ||
      f.T != d.T) {
    // the means printed beside the estimates come from the data: only the
    // data of the estimation give them again
    return fail(E_DATA, "The data of the equation system have changed since it was estimated");
  }
  print_system(sys, f, dset, prn);
  return 0;
}
