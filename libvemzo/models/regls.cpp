// Regularised least squares: LASSO, ridge and elastic net on standardized
// data by cyclical coordinate descent over the cross-products (or ridge by
// its closed form through the SVD), along a lambda grid from lambda_max down,
// with k-fold cross-validation and the one-standard-error choice. The
// objective is (1/2n)|y - a - Xb|^2 + lambda (alpha |b|_1 + (1 - alpha)/2 |b|^2)
// with y scaled by its standard deviation for the fit, as glmnet defines it,
// so that results can be checked against it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/distributions.h>
#include <vemzo/libset.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

struct Settings {
  double alpha = 1; // 1 LASSO, 0 ridge
  std::vector<double> lfrac;
  bool xvalidate = false;
  int nfolds = 10;
  bool randfolds = false;
  bool use_1se = false;
  bool stdize = true;
  bool ridge_svd = false; // ridge by its closed form
  bool timer = false;
  double seed = NAN;
  double thresh = 1e-24; // on the largest squared change of a standardized coefficient
};

int fail(int err, const char *msg) {
  vemzo_errmsg_set(msg);
  return err;
}

int int_member(const Bundle *b, const char *key, int dflt, int *err) {
  if (!vemzo_bundle_has_key(b, key))
    return dflt;
  int e = 0;
  int v = vemzo_bundle_get_int(b, key, &e);
  if (e) {
    vemzo_errmsg_sprintf("regls: the parameter \"%s\" must be an integer", key);
    *err = E_TYPES;
  }
  return v;
}

// Reads the parameter bundle. Keys: "ridge", "alpha", "lfrac" (a fraction of
// lambda_max or a vector of them), "nlambda", "xvalidate", "nfolds",
// "randfolds", "use_1se", "seed", "stdize", "ccd" (ridge: 1 coordinate
// descent, 0 the SVD), "timer", "thresh"; "gui", "no_mpi", "verbosity",
// "lccd", "rccd" and "eid" are the dialog's and have no further effect here.
int read_settings(const Bundle *b, Settings &s) {
  static const char *known[] = {
      "ridge", "alpha",  "lfrac", "nlambda",  "xvalidate", "nfolds",    "randfolds", "use_1se",
      "seed",  "stdize", "ccd",   "timer",    "thresh",    "gui",       "no_mpi",    "verbosity",
      "lccd",  "rccd",   "eid",   "set_seed", "multi",     "contiguous"};
  int n = 0;
  char **keys = vemzo_bundle_get_keys(b, &n);
  for (int i = 0; i < n; i++) {
    bool ok = false;
    for (const char *k : known)
      ok = ok || std::strcmp(k, keys[i]) == 0;
    if (!ok) {
      vemzo_errmsg_sprintf("regls: unknown parameter \"%s\"", keys[i]);
      g_strfreev(keys);
      return E_INVARG;
    }
  }
  g_strfreev(keys);
  int err = 0;
  const bool ridge = int_member(b, "ridge", 0, &err) != 0;
  if (vemzo_bundle_has_key(b, "alpha")) {
    s.alpha = vemzo_bundle_get_scalar(b, "alpha", &err);
    if (err || !(s.alpha >= 0 && s.alpha <= 1))
      return fail(E_INVARG, "regls: \"alpha\" must be between 0 and 1");
    if (ridge && s.alpha != 0)
      return fail(E_BADCOMBO, "regls: \"ridge\" goes with alpha 0 only");
  }
  if (ridge)
    s.alpha = 0;
  if (vemzo_bundle_has_key(b, "lfrac")) {
    if (const Matrix *m = vemzo_bundle_get_matrix(b, "lfrac")) {
      s.lfrac.assign(m->val, m->val + static_cast<size_t>(m->rows) * m->cols);
    } else {
      s.lfrac.push_back(vemzo_bundle_get_scalar(b, "lfrac", &err));
      if (err)
        return fail(E_TYPES, "regls: \"lfrac\" must be a number or a vector");
    }
    if (s.lfrac.empty())
      return fail(E_INVARG, "regls: \"lfrac\" is empty");
    for (size_t i = 0; i < s.lfrac.size(); i++) {
      if (!(s.lfrac[i] >= 0 && s.lfrac[i] <= 1))
        return fail(E_INVARG, "regls: the lambda fractions must lie between 0 and 1");
      if (i > 0 && s.lfrac[i] >= s.lfrac[i - 1])
        return fail(E_INVARG, "regls: the lambda fractions must decrease");
    }
    if (vemzo_bundle_has_key(b, "nlambda"))
      return fail(E_BADCOMBO, "regls: give \"lfrac\" or \"nlambda\", not both");
  } else {
    const int nl = int_member(b, "nlambda", 25, &err);
    if (err)
      return err;
    if (nl < 1 || nl > 1000)
      return fail(E_INVARG, "regls: \"nlambda\" must be from 1 to 1000");
    // log-spaced from 1 down to 1e-4
    for (int i = 0; i < nl; i++)
      s.lfrac.push_back(nl == 1 ? 1.0 : std::pow(10.0, -4.0 * i / (nl - 1)));
  }
  s.xvalidate = int_member(b, "xvalidate", 0, &err) != 0;
  s.nfolds = int_member(b, "nfolds", 10, &err);
  s.randfolds = int_member(b, "randfolds", 0, &err) != 0;
  s.use_1se = int_member(b, "use_1se", 0, &err) != 0;
  s.stdize = int_member(b, "stdize", 1, &err) != 0;
  s.timer = int_member(b, "timer", 0, &err) != 0;
  const int ccd = int_member(b, "ccd", s.alpha == 0 ? 0 : 1, &err);
  if (err)
    return err;
  // LASSO and elastic net always go by coordinate descent: "ccd" 0 asks for
  // the alternating-directions solver, whose minimum (the problem is convex)
  // is the same
  s.ridge_svd = s.alpha == 0 && ccd == 0;
  if (vemzo_bundle_has_key(b, "seed"))
    s.seed = vemzo_bundle_get_scalar(b, "seed", &err);
  if (vemzo_bundle_has_key(b, "thresh")) {
    s.thresh = vemzo_bundle_get_scalar(b, "thresh", &err);
    if (!(s.thresh > 0))
      return fail(E_INVARG, "regls: \"thresh\" must be positive");
  }
  if (s.xvalidate && (s.nfolds < 2))
    return fail(E_INVARG, "regls: \"nfolds\" must be at least 2");
  if (s.xvalidate && s.lfrac.size() < 2)
    return fail(E_INVARG, "regls: cross-validation needs more than one lambda");
  return err;
}

// The standardized problem of a set of rows: means and scales of the
// columns, the scale of y, the cross-products G = Xs'Xs/n and c = Xs'ys/n.
struct Problem {
  int n = 0, k = 0;
  VectorXd xbar, xsd;
  double ybar = 0, ysd = 1;
  MatrixXd G;
  VectorXd c;
  std::vector<bool> live; // columns with variation
};

// The sums of a set of rows that the standardized problem is made of. The
// data were centered by the full-sample means before (it keeps the sums
// accurate), so the sums of a training set are those of the whole sample
// less those of its fold.
struct Sums {
  double n = 0, sy = 0, syy = 0;
  MatrixXd S; // X'X
  VectorXd sx, sxy;
};

Sums sums_of(const MatrixXd &X, const VectorXd &y) {
  Sums r;
  const Eigen::Index k = X.cols();
  r.n = static_cast<double>(X.rows());
  r.S = MatrixXd::Zero(k, k);
  r.S.selfadjointView<Eigen::Lower>().rankUpdate(X.transpose());
  r.S = r.S.selfadjointView<Eigen::Lower>();
  r.sx = X.colwise().sum().transpose();
  r.sxy = X.transpose() * y;
  r.sy = y.sum();
  r.syy = y.squaredNorm();
  return r;
}

Sums less(const Sums &a, const Sums &b) {
  Sums r;
  r.n = a.n - b.n;
  r.S = a.S - b.S;
  r.sx = a.sx - b.sx;
  r.sxy = a.sxy - b.sxy;
  r.sy = a.sy - b.sy;
  r.syy = a.syy - b.syy;
  return r;
}

Problem make_problem(const Sums &u, bool stdize) {
  Problem p;
  p.k = static_cast<int>(u.sx.size());
  p.n = static_cast<int>(u.n);
  const double n = u.n;
  p.xbar = u.sx / n;
  p.ybar = u.sy / n;
  p.G = u.S / n - p.xbar * p.xbar.transpose();
  p.xsd = p.G.diagonal().cwiseMax(0.0).cwiseSqrt();
  p.ysd = std::sqrt(std::max(0.0, u.syy / n - p.ybar * p.ybar));
  p.c = u.sxy / n - p.xbar * p.ybar;
  p.live.assign(p.k, true);
  for (int j = 0; j < p.k; j++) {
    p.live[j] = p.xsd[j] > 1e-12 * std::max(1.0, std::fabs(p.xbar[j]));
    const double s = stdize ? (p.live[j] ? p.xsd[j] : 1.0) : 1.0;
    p.xsd[j] = s;
  }
  const double ys = p.ysd > 0 ? p.ysd : 1.0;
  for (int j = 0; j < p.k; j++) {
    for (int i = 0; i < p.k; i++)
      p.G(i, j) /= p.xsd[i] * p.xsd[j];
    p.c[j] /= p.xsd[j] * ys;
  }
  return p;
}

// lambda_max in the units of y: the smallest lambda at which every
// coefficient is zero (for ridge that of alpha = 0.001, as glmnet takes it).
double lambda_max(const Problem &p, double alpha) {
  double m = 0;
  for (int j = 0; j < p.k; j++)
    if (p.live[j])
      m = std::max(m, std::fabs(p.c[j]));
  return m * (p.ysd > 0 ? p.ysd : 1.0) / std::max(alpha, 1e-3);
}

double soft(double z, double g) {
  return z > g ? z - g : (z < -g ? z + g : 0.0);
}

// How far the descent went: sweeps over the coefficients, and the first
// lambda (index) at which it stopped without converging, -1 for none.
struct Progress {
  long sweeps = 0;
  int stalled = -1;
};

constexpr int kMaxSweeps = 100000;

// The coefficients (standardized scale) at each lambda (units of y), by
// coordinate descent with warm starts, or for ridge with svd by the closed
// form. Columns of the result: one per lambda.
MatrixXd fit_path(const Problem &p, const std::vector<double> &lambdas, const Settings &s,
                  Progress *pr) {
  const int k = p.k;
  MatrixXd B = MatrixXd::Zero(k, static_cast<Eigen::Index>(lambdas.size()));
  const double ys = p.ysd > 0 ? p.ysd : 1.0;
  if (s.ridge_svd) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(p.G);
    const VectorXd qc = es.eigenvectors().transpose() * p.c;
    for (size_t l = 0; l < lambdas.size(); l++) {
      const double lam = lambdas[l] / ys;
      VectorXd d = qc.array() / (es.eigenvalues().array() + lam);
      B.col(static_cast<Eigen::Index>(l)) = es.eigenvectors() * d;
      for (int j = 0; j < k; j++)
        if (!p.live[j])
          B(j, static_cast<Eigen::Index>(l)) = 0;
    }
    return B;
  }
  VectorXd b = VectorXd::Zero(k);
  VectorXd g = p.c; // c - G b
  for (size_t l = 0; l < lambdas.size(); l++) {
    const double lam = lambdas[l] / ys;
    const double l1 = lam * s.alpha, l2 = lam * (1 - s.alpha);
    bool converged = false;
    for (int it = 0; it < kMaxSweeps && !converged; it++) {
      double dmax = 0;
      for (int j = 0; j < k; j++) {
        if (!p.live[j])
          continue;
        const double gjj = p.G(j, j);
        const double z = g[j] + gjj * b[j];
        const double nb = soft(z, l1) / (gjj + l2);
        const double d = nb - b[j];
        if (d != 0) {
          g.noalias() -= d * p.G.col(j);
          b[j] = nb;
          dmax = std::max(dmax, gjj * d * d);
        }
      }
      pr->sweeps++;
      converged = dmax < s.thresh;
    }
    if (!converged && pr->stalled < 0)
      pr->stalled = static_cast<int>(l);
    B.col(static_cast<Eigen::Index>(l)) = b;
  }
  return B;
}

// Coefficients in the units of the data: row 0 the intercept. shift: the
// full-sample means taken off before (added back into the intercept).
MatrixXd unstandardize(const Problem &p, const MatrixXd &Bs, const VectorXd &xshift,
                       double yshift) {
  const double ys = p.ysd > 0 ? p.ysd : 1.0;
  MatrixXd B(p.k + 1, Bs.cols());
  for (Eigen::Index l = 0; l < Bs.cols(); l++) {
    double a = p.ybar + yshift;
    for (int j = 0; j < p.k; j++) {
      const double bj = Bs(j, l) * ys / p.xsd[j];
      B(j + 1, l) = bj;
      a -= bj * (p.xbar[j] + xshift[j]);
    }
    B(0, l) = a;
  }
  return B;
}

Matrix *to_matrix(const MatrixXd &m) {
  Matrix *r = vemzo_matrix_alloc(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
  if (r != nullptr)
    std::copy(m.data(), m.data() + m.size(), r->val);
  return r;
}

int put_matrix(Bundle *b, const char *key, const MatrixXd &m) {
  Matrix *x = to_matrix(m);
  if (x == nullptr)
    return E_ALLOC;
  int err = vemzo_bundle_set_matrix(b, key, x);
  vemzo_matrix_free(x);
  return err;
}

VectorXd vec(const std::vector<double> &v) {
  return Eigen::Map<const VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

} // namespace

Bundle *regls(const Matrix *X, const Matrix *y, const Bundle *params, PrintBuffer *prn, int *err) {
  *err = 0;
  if (X == nullptr || y == nullptr || params == nullptr) {
    *err = fail(E_INVARG, "regls: the regressors, the dependent variable and a bundle of "
                          "parameters are needed");
    return nullptr;
  }
  const int n = X->rows, k = X->cols;
  if (y->rows * y->cols != n || n == 0 || k == 0) {
    *err = fail(E_NONCONF, "regls: the dependent variable needs one value per row of the "
                           "regressors");
    return nullptr;
  }
  Settings s;
  if ((*err = read_settings(params, s)) != 0)
    return nullptr;
  if (n < 3) {
    *err = fail(E_TOOFEW, "regls: at least 3 observations are needed");
    return nullptr;
  }
  if (s.xvalidate && s.nfolds > n) {
    *err = fail(E_INVARG, "regls: more folds than observations");
    return nullptr;
  }
  for (long i = 0; i < static_cast<long>(n) * k; i++)
    if (!std::isfinite(X->val[i])) {
      *err = fail(E_MISSDATA, "regls: the regressors hold missing or non-finite values");
      return nullptr;
    }
  for (int i = 0; i < n; i++)
    if (!std::isfinite(y->val[i])) {
      *err = fail(E_MISSDATA, "regls: the dependent variable holds missing or non-finite "
                              "values");
      return nullptr;
    }
  const auto t0 = std::chrono::steady_clock::now();
  MatrixXd Xm = Eigen::Map<const MatrixXd>(X->val, n, k);
  VectorXd ym = Eigen::Map<const VectorXd>(y->val, n);
  const VectorXd xshift = Xm.colwise().mean();
  const double yshift = ym.mean();
  Xm.rowwise() -= xshift.transpose();
  ym.array() -= yshift;

  const Sums total = sums_of(Xm, ym);
  const Problem full = make_problem(total, s.stdize);
  if (!(full.ysd > 0)) {
    *err = fail(E_DATA, "regls: the dependent variable is constant");
    return nullptr;
  }
  const double lmax = lambda_max(full, s.alpha);
  std::vector<double> lambdas;
  for (double f : s.lfrac)
    lambdas.push_back(f * lmax);
  Progress pr;
  const MatrixXd Bs = fit_path(full, lambdas, s, &pr);
  const MatrixXd B = unstandardize(full, Bs, xshift, yshift);
  const int nl = static_cast<int>(lambdas.size());

  Bundle *out = vemzo_bundle_new();
  std::unique_ptr<Bundle, void (*)(Bundle *)> hold(out, vemzo_bundle_destroy);
  // the fit at each lambda: nonzero count, R-squared, criterion
  VectorXd nzb(nl), r2(nl), crit(nl);
  const Eigen::Map<const MatrixXd> Xfull(X->val, n, k);
  const Eigen::Map<const VectorXd> yfull(y->val, n);
  const double tss = (yfull.array() - yfull.mean()).square().sum();
  for (int l = 0; l < nl; l++) {
    const VectorXd e =
        yfull - (Xfull * B.col(l).tail(k)).array().matrix() - VectorXd::Constant(n, B(0, l));
    const double ssr = e.squaredNorm();
    int nz = 0;
    double l1 = 0, l2 = 0;
    for (int j = 0; j < k; j++) {
      nz += B(j + 1, l) != 0;
      l1 += std::fabs(Bs(j, l));
      l2 += Bs(j, l) * Bs(j, l);
    }
    nzb[l] = nz;
    r2[l] = 1 - ssr / tss;
    // the objective on the scale of the fit (y standardized)
    const double ys2 = full.ysd * full.ysd;
    const double lam = lambdas[l] / full.ysd;
    crit[l] = ssr / (2 * n * ys2) + lam * (s.alpha * l1 + (1 - s.alpha) / 2 * l2);
  }
  int e = 0;
  e = e ? e : vemzo_bundle_set_scalar(out, "lmax", lmax);
  e = e ? e : vemzo_bundle_set_scalar(out, "alpha", s.alpha);
  e = e ? e : vemzo_bundle_set_int(out, "nobs", n);
  e = e ? e : vemzo_bundle_set_int(out, "stdize", s.stdize);
  e = e ? e
        : vemzo_bundle_set_string(
              out, "estimator", s.alpha == 1 ? "LASSO" : (s.alpha == 0 ? "Ridge" : "Elastic net"));
  e = e ? e : vemzo_bundle_set_string(out, "algorithm", s.ridge_svd ? "SVD" : "coordinate descent");
  e = e ? e : put_matrix(out, "lfrac", vec(s.lfrac));
  e = e ? e : put_matrix(out, "lambda", vec(lambdas));
  e = e ? e : put_matrix(out, "B", B);
  e = e ? e : put_matrix(out, "nzb", nzb);
  e = e ? e : put_matrix(out, "R2", r2);
  e = e ? e : put_matrix(out, "crit", crit);

  int pick = nl - 1;
  if (s.xvalidate) {
    // fold of each observation: contiguous blocks, or a random permutation
    std::vector<int> fold(n);
    for (int i = 0; i < n; i++)
      fold[i] = static_cast<int>(static_cast<long>(i) * s.nfolds / n);
    if (s.randfolds) {
      const unsigned seed = std::isfinite(s.seed) ? static_cast<unsigned>(s.seed)
                                                  : static_cast<unsigned>(vemzo_rand_get_seed());
      std::mt19937 gen(seed);
      std::shuffle(fold.begin(), fold.end(), gen);
    }
    MatrixXd mse(s.nfolds, nl);
    VectorXd w(s.nfolds);
    for (int f = 0; f < s.nfolds; f++) {
      std::vector<int> test;
      for (int i = 0; i < n; i++)
        if (fold[i] == f)
          test.push_back(i);
      const Eigen::Index nt = static_cast<Eigen::Index>(test.size());
      MatrixXd Xc(nt, k), Xt(nt, k);
      VectorXd yc(nt), yt(nt);
      for (Eigen::Index i = 0; i < nt; i++) {
        Xc.row(i) = Xm.row(test[i]);
        yc[i] = ym[test[i]];
        Xt.row(i) = Xfull.row(test[i]);
        yt[i] = yfull[test[i]];
      }
      const Problem pf = make_problem(less(total, sums_of(Xc, yc)), s.stdize);
      const MatrixXd Bf = unstandardize(pf, fit_path(pf, lambdas, s, &pr), xshift, yshift);
      const MatrixXd pred = Xt * Bf.bottomRows(k);
      for (int l = 0; l < nl; l++)
        mse(f, l) = (yt - pred.col(l) - VectorXd::Constant(yt.size(), Bf(0, l))).squaredNorm() /
                    static_cast<double>(test.size());
      w[f] = static_cast<double>(test.size());
    }
    MatrixXd xvc(nl, 2);
    const double W = w.sum();
    for (int l = 0; l < nl; l++) {
      const double cvm = w.dot(mse.col(l)) / W;
      const double v = w.dot((mse.col(l).array() - cvm).square().matrix()) / W / (s.nfolds - 1);
      xvc(l, 0) = cvm;
      xvc(l, 1) = std::sqrt(v);
    }
    Eigen::Index imin = 0;
    xvc.col(0).minCoeff(&imin);
    int i1se = static_cast<int>(imin);
    for (int l = 0; l <= imin; l++) {
      if (xvc(l, 0) <= xvc(imin, 0) + xvc(imin, 1)) {
        i1se = l;
        break;
      }
    }
    pick = s.use_1se ? i1se : static_cast<int>(imin);
    e = e ? e : put_matrix(out, "XVC", xvc);
    e = e ? e : vemzo_bundle_set_int(out, "idxmin", static_cast<int>(imin) + 1);
    e = e ? e : vemzo_bundle_set_int(out, "idx1se", i1se + 1);
    e = e ? e : vemzo_bundle_set_scalar(out, "lfmin", s.lfrac[imin]);
    e = e ? e : vemzo_bundle_set_scalar(out, "lf1se", s.lfrac[i1se]);
    e = e ? e : vemzo_bundle_set_int(out, "nfolds", s.nfolds);
  }
  if (pr.stalled >= 0) {
    // the estimates would not be the minimum the table claims
    vemzo_errmsg_sprintf("regls: coordinate descent did not converge in %d sweeps at the lambda "
                         "fraction %g",
                         kMaxSweeps, s.lfrac[pr.stalled]);
    *err = E_NOCONV;
    return nullptr;
  }
  if (nl == 1 || s.xvalidate) {
    e = e ? e : put_matrix(out, "b", B.col(pick));
    e = e ? e : vemzo_bundle_set_int(out, "idx", pick + 1);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (s.timer)
    e = e ? e : vemzo_bundle_set_scalar(out, "time", secs);
  if (e) {
    *err = e;
    return nullptr;
  }
  if (prn != nullptr) {
    pprintf(prn, "%s, %d observations, %d regressors, lambda_max = %g\n",
            vemzo_bundle_get_string(out, "estimator"), n, k, lmax);
    pputs(prn, "\n      lfrac     nonzero       R^2");
    if (s.xvalidate)
      pputs(prn, "     CV MSE       s.e.");
    pputs(prn, "\n");
    const Matrix *xvc = vemzo_bundle_get_matrix(out, "XVC");
    for (int l = 0; l < nl; l++) {
      pprintf(prn, " %10.6g %11d %9.4f", s.lfrac[l], static_cast<int>(nzb[l]), r2[l]);
      if (xvc != nullptr)
        pprintf(prn, " %10.6g %10.6g%s", xvc->val[l], xvc->val[nl + l],
                l == pick ? (s.use_1se ? " *1se" : " *min") : "");
      pputs(prn, "\n");
    }
    if (s.timer)
      pprintf(prn, "\nTime: %.3f seconds\n", secs);
  }
  return hold.release();
}
