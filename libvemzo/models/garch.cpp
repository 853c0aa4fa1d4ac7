// GARCH(p,q) by maximum likelihood with analytic scores: BFGS from a
// least-squares start, Newton steps on the numerical Hessian of the scores
// to finish, and the Hessian or the quasi-ML sandwich for the covariance.
#include "libvemzo/models/garch.h"
#include "libvemzo/models/arima_internal.h"
#include "libvemzo/models/logit_common.h"
#include "libvemzo/models/mle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

using discrete::error_model; // a failed estimation: an empty model carrying the code

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr int MAX_ITER = 1000;

// Data and orders for one fit, shared by the likelihood, the Hessian and the search. A parameter
// vector is laid out as the kx mean coefficients, then alpha(0), then q alphas, then p betas; the
// code that indexes b, the gradient, the bounds or the names relies on this order.
struct GarchFit {
  int n = 0, kx = 0, p = 0, q = 0;
  std::vector<double> y, X; // X column-major n x kx
  double s0 = 0;            // pre-sample e^2 and h
  // Two mean regressors with p = q = 1 give 2 + 1 + 1 + 1 = 5 parameters.
  int k() const { return kx + 1 + q + p; }
};

// The log-likelihood at b, and when grad is set its gradient; when scores is
// set, the n x k per-observation scores and (h) the variances. NaN outside
// the admissible region.
double garch_loglik(const GarchFit &f, const VectorXd &b, VectorXd *grad, MatrixXd *scores,
                    std::vector<double> *hout, std::vector<double> *eout) {
  const int n = f.n, kx = f.kx, p = f.p, q = f.q, k = f.k();
  const double omega = b(kx);
  double sum = 0;
  // Written as a negated comparison so that a NaN is rejected too.
  if (!(omega > 0))
    return NAN;
  // the search keeps the alphas and betas at or above zero by its bounds; the
  // function itself needs only positive variances, so that derivatives can
  // be taken at a coefficient that sits on its bound
  for (int i = 0; i < q + p; i++)
    sum += b(kx + 1 + i);
  // At a sum of 1 or more the unconditional variance alpha(0) / (1 - sum) does not exist. This
  // limit joins several coefficients, so the box bounds in maximize cannot express it and it is
  // enforced here.
  if (sum >= 1.0)
    return NAN;
  // The residuals are filled in first, since the variance recursion below looks back at them.
  std::vector<double> e(n), h(n);
  for (int t = 0; t < n; t++) {
    double m = 0;
    for (int j = 0; j < kx; j++)
      m += f.X[static_cast<size_t>(j) * n + t] * b(j);
    e[t] = f.y[t] - m;
  }
  // Calls that need only the value skip the derivative storage and loops.
  const bool deriv = grad != nullptr || scores != nullptr;
  // dh[t*k + j]: derivative of h_t; de/db_j = -x_tj
  std::vector<double> dh(deriv ? static_cast<size_t>(n) * k : 0, 0.0);
  if (grad != nullptr)
    grad->setZero(k);
  if (scores != nullptr)
    scores->resize(n, k);
  double ll = 0;
  const double c = std::log(2 * M_PI);
  // The recursion must run forward in time, as h and its derivatives build on earlier rows. Lags
  // before the sample use s0. With alpha(0) = 0.1, alpha(1) = 0.1, beta(1) = 0.8 and s0 = 1, h at
  // t = 0 is 1.0; if the first residual is 2, the next h is 0.1 + 0.4 + 0.8 = 1.3.
  for (int t = 0; t < n; t++) {
    double ht = omega;
    for (int i = 1; i <= q; i++)
      ht += b(kx + i) * (t - i >= 0 ? e[t - i] * e[t - i] : f.s0);
    for (int j = 1; j <= p; j++)
      ht += b(kx + q + j) * (t - j >= 0 ? h[t - j] : f.s0);
    // Coefficients may be slightly negative during differencing, so positivity is checked at each
    // step before the logarithm and the divisions.
    if (!(ht > 0) || !std::isfinite(ht))
      return NAN;
    h[t] = ht;
    const double e2 = e[t] * e[t];
    ll += -0.5 * (c + std::log(ht) + e2 / ht);
    if (!deriv)
      continue;
    double *d = dh.data() + static_cast<size_t>(t) * k;
    for (int j = 0; j < kx; j++) {
      // The mean coefficients move h through the lagged squared residuals, the derivative of e^2
      // being -2ex. Pre-sample terms add nothing because s0 is held constant.
      double s = 0;
      for (int i = 1; i <= q; i++)
        if (t - i >= 0)
          s += b(kx + i) * (-2.0 * e[t - i] * f.X[static_cast<size_t>(j) * n + t - i]);
      d[j] = s;
    }
    d[kx] = 1.0;
    for (int i = 1; i <= q; i++)
      d[kx + i] = t - i >= 0 ? e[t - i] * e[t - i] : f.s0;
    for (int j = 1; j <= p; j++)
      d[kx + q + j] = t - j >= 0 ? h[t - j] : f.s0;
    // h also depends on its own lags, so beta(l) times the derivative row of t - l is added for
    // all k parameters. Those rows are already complete; before the sample the derivative is zero.
    for (int l = 1; l <= p; l++) {
      if (t - l < 0)
        continue;
      const double bl = b(kx + q + l);
      const double *dp = dh.data() + static_cast<size_t>(t - l) * k;
      for (int j = 0; j < k; j++)
        d[j] += bl * dp[j];
    }
    // The derivative of the log-likelihood term with respect to h. It vanishes when e^2 equals h;
    // with h = 1 and e = 2 it is 1.5, pushing the variance up.
    const double a = -0.5 * (1.0 / ht - e2 / (ht * ht));
    for (int j = 0; j < k; j++) {
      double g = a * d[j];
      // Mean coefficients also act directly through the current residual, beside their effect on
      // h.
      if (j < kx)
        g += e[t] * f.X[static_cast<size_t>(j) * n + t] / ht;
      if (grad != nullptr)
        (*grad)(j) += g;
      if (scores != nullptr)
        (*scores)(t, j) = g;
    }
  }
  // These outputs are written only on success. grad and scores may be partly filled when NAN is
  // returned, so callers must test the value first.
  if (hout != nullptr)
    *hout = h;
  if (eout != nullptr)
    *eout = e;
  return ll;
}

// The Hessian by central differences of the analytic gradient.
bool numeric_hessian(const GarchFit &f, const VectorXd &b, MatrixXd *H) {
  const int k = f.k();
  H->resize(k, k);
  for (int j = 0; j < k; j++) {
    // The step is relative, with a floor for small coefficients: 0.5 gives 5e-6 and 0 gives 1e-7.
    // For a coefficient on its bound of zero the lower point is slightly negative, which
    // garch_loglik accepts as long as the variances stay positive.
    const double h = 1e-5 * std::max(std::fabs(b(j)), 1e-2);
    VectorXd bp = b, bm = b, gp, gm;
    bp(j) += h;
    bm(j) -= h;
    if (!std::isfinite(garch_loglik(f, bp, &gp, nullptr, nullptr, nullptr)) ||
        !std::isfinite(garch_loglik(f, bm, &gm, nullptr, nullptr, nullptr)))
      return false;
    // Differencing gradients gives a whole column from two evaluations. Rounding leaves the matrix
    // slightly asymmetric, hence the averaging with its transpose that follows.
    H->col(j) = (gp - gm) / (2 * h);
  }
  *H = 0.5 * (*H + H->transpose());
  return true;
}

// Maximizes the log-likelihood from b by quasi-Newton steps within the box
// alpha(0) > 0, alpha(i), beta(j) in [0, 1] (a coefficient may end on its
// bound of zero), then Newton steps over the free coefficients. 0, or
// E_NOCONV with the message naming the iterations and the gradient norm.
int maximize(const GarchFit &f, VectorXd *bp, int *iters, PrintBuffer *vprn) {
  const int k = f.k();
  MaxProblem prob;
  prob.k = k;
  prob.n = f.n;
  // A nonzero return tells the optimizer that the point is inadmissible. The lambda holds f by
  // reference, so prob must not outlive this call.
  prob.f = [&f, k](const double *x, double *value) {
    *value = garch_loglik(f, Eigen::Map<const VectorXd>(x, k), nullptr, nullptr, nullptr, nullptr);
    return std::isfinite(*value) ? 0 : 1;
  };
  prob.grad = [&f, k](const double *x, double *g) {
    VectorXd gv;
    if (!std::isfinite(
            garch_loglik(f, Eigen::Map<const VectorXd>(x, k), &gv, nullptr, nullptr, nullptr)))
      return 1;
    std::copy(gv.data(), gv.data() + k, g);
    return 0;
  };
  MaxControl c;
  c.method = OPTIM_LBFGSB;
  c.maxiter = MAX_ITER;
  c.toler = 1e-12;
  c.lbfgs_mem = 2 * k;
  // Mean coefficients are unbounded. alpha(0) has just a lower bound, and the remaining
  // coefficients are confined to 0 to 1 one by one; their sum is checked in the likelihood.
  c.lower.assign(k, -INFINITY);
  c.upper.assign(k, INFINITY);
  c.lower[f.kx] = 0;
  for (int i = f.kx + 1; i < k; i++) {
    c.lower[i] = 0;
    c.upper[i] = 1;
  }
  c.who = "garch";
  c.verbose = vprn;
  std::vector<double> b0(bp->data(), bp->data() + k);
  MaxResult res;
  const int err = vemzo_maximize(prob, b0, c, &res);
  *iters = res.iterations;
  // On failure *bp keeps the starting values, though the iteration count has already been stored.
  if (err) {
    if (err == E_NAN)
      vemzo_errmsg_set("garch: the likelihood cannot be evaluated at the starting values");
    return E_NOCONV;
  }
  *bp = Eigen::Map<const VectorXd>(res.b.data(), k);
  return 0;
}

} // namespace

// Starts from least squares, maximizes the likelihood, then evaluates scores and Hessian at the
// estimates for the covariance and fills the model. Failures before that last step return an error
// model, so no partly filled one leaves the function.
Model garch_model(const int *list, int p, int q, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  // Options that cannot be honoured are refused instead of ignored, so the user does not mistake
  // the default result for the one asked for.
  if (opt & vemzo_opt('A')) {
    vemzo_errmsg_set("garch --arma-init: starting values from an ARMA fit of the squared "
                     "residuals are not available; the default start is used without it");
    return error_model(E_NOTIMP);
  }
  if (opt & vemzo_opt('F')) {
    vemzo_errmsg_set("garch --fcp: the Fiorentini-Calzolari-Panattoni algorithm is not "
                     "available; the default BFGS and Newton steps are used without it");
    return error_model(E_NOTIMP);
  }
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("garch: a dependent variable is needed");
    return error_model(E_NOVARS);
  }
  // Without an ARCH term the betas would have no shocks to carry forward, so q = 0 is rejected
  // whatever p is.
  if (p < 0 || q < 0 || (p > 0 && q == 0) || q == 0) {
    vemzo_errmsg_sprintf("garch: the orders p = %d, q = %d are not a model: q (the ARCH order) "
                         "must be at least 1",
                         p, q);
    return error_model(E_INVARG);
  }
  const bool nc = (opt & vemzo_opt('N')) != 0;
  std::vector<int> l = arima_detail::mean_list(list, !nc);
  ModelData md;
  // The likelihood treats row t - 1 as the previous period, so the sample must be time series
  // without gaps.
  int err = model_data_setup(l.data(), dset, MD_CONTIGUOUS | MD_NEED_TS, md);
  if (err)
    return error_model(err);
  GarchFit f;
  f.n = md.n;
  f.kx = md.k;
  f.p = p;
  f.q = q;
  f.y = md.y;
  f.X = md.X;
  const int k = f.k();
  // GARCH(1,1) with five parameters needs at least 5 + 1 + 1 = 7 observations.
  if (f.n < k + std::max(p, q) + 1) {
    vemzo_errmsg_sprintf("garch: the sample of %d observations cannot hold GARCH(%d,%d) with %d "
                         "parameters",
                         f.n, p, q, k);
    return error_model(E_TOOFEW);
  }
  // least-squares start for the mean; the variance starts near a typical fit
  VectorXd b = VectorXd::Zero(k);
  Eigen::Map<const VectorXd> y(f.y.data(), f.n);
  VectorXd resid = y;
  // Without regressors in the mean, y itself serves as the residual.
  if (f.kx > 0) {
    Eigen::Map<const MatrixXd> X(f.X.data(), f.n, f.kx);
    Eigen::ColPivHouseholderQR<MatrixXd> qr(X);
    if (qr.rank() < f.kx) {
      vemzo_errmsg_set("garch: the regressors of the mean are collinear");
      return error_model(E_SINGULAR);
    }
    b.head(f.kx) = qr.solve(y);
    resid = y - X * b.head(f.kx);
  }
  // s0 is computed once from the least-squares residuals and stays fixed during the search, which
  // is why the scores treat it as a constant.
  f.s0 = resid.squaredNorm() / f.n;
  if (!(f.s0 > 0)) {
    vemzo_errmsg_set("garch: the residuals of the mean have no variance");
    return error_model(E_DATA);
  }
  // The shares are spread evenly over the lags and alpha(0) takes the rest, so the starting
  // unconditional variance equals s0. With p > 0, 0.1 * s0 / (1 - 0.9) = s0; with p = 0, 0.9 * s0
  // / (1 - 0.1) = s0.
  const double asum = 0.1, bsum = p > 0 ? 0.8 : 0.0;
  for (int i = 1; i <= q; i++)
    b(f.kx + i) = asum / q;
  for (int j = 1; j <= p; j++)
    b(f.kx + q + j) = bsum / p;
  b(f.kx) = f.s0 * (1 - asum - bsum);
  int iters = 0;
  err = maximize(f, &b, &iters, (opt & vemzo_opt('V')) ? prn : nullptr);
  if (err)
    return error_model(err);

  VectorXd g;
  MatrixXd S, H;
  std::vector<double> h, e;
  // One more evaluation at the estimates collects the scores for the robust covariance and the
  // residuals and variances to be stored.
  const double ll = garch_loglik(f, b, &g, &S, &h, &e);
  if (!numeric_hessian(f, b, &H)) {
    vemzo_errmsg_set("garch: the Hessian cannot be computed at the estimates");
    return error_model(E_NOCONV);
  }
  // coefficients that ended on their bound of zero
  std::vector<bool> held(k, false);
  for (int i = f.kx + 1; i < k; i++)
    held[i] = b(i) <= 0;
  // the covariance over all coefficients where the Hessian allows it, else
  // over those off the bound, the others' standard errors then NA
  std::vector<int> fr(k);
  for (int i = 0; i < k; i++)
    fr[i] = i;
  // At a maximum -H should be positive definite, and its inverse is the covariance. At a bound the
  // slope need not be zero, so the full matrix can fail this test there.
  Eigen::LDLT<MatrixXd> ldlt(-H);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) {
    fr.clear();
    for (int i = 0; i < k; i++)
      if (!held[i])
        fr.push_back(i);
    // Nothing is held at a bound, so leaving coefficients out cannot help.
    if (static_cast<int>(fr.size()) == k) {
      vemzo_errmsg_set("garch: the Hessian of the log-likelihood is not negative definite at the "
                       "estimates");
      return error_model(E_SINGULAR);
    }
  }
  const int kf = static_cast<int>(fr.size());
  // fr maps positions in the reduced matrices back to the full parameter vector; when no
  // coefficient is left out it is the identity.
  MatrixXd Hf(kf, kf), Sf(f.n, kf);
  for (int i = 0; i < kf; i++) {
    Sf.col(i) = S.col(fr[i]);
    for (int j = 0; j < kf; j++)
      Hf(i, j) = H(fr[i], fr[j]);
  }
  Eigen::LDLT<MatrixXd> ldf(-Hf);
  if (ldf.info() != Eigen::Success || !ldf.isPositive()) {
    vemzo_errmsg_set("garch: the Hessian of the log-likelihood is not negative definite at the "
                     "estimates");
    return error_model(E_SINGULAR);
  }
  MatrixXd Hi = ldf.solve(MatrixXd::Identity(kf, kf));
  const bool robust = (opt & vemzo_opt('R')) != 0;
  // The sandwich puts the cross-product of the per-observation scores between two inverse
  // Hessians. The explicit MatrixXd gives both branches of the conditional the same type.
  MatrixXd Vf = robust ? MatrixXd(Hi * (Sf.transpose() * Sf) * Hi) : Hi;
  // Rows and columns of the coefficients left out stay NAN.
  MatrixXd V = MatrixXd::Constant(k, k, NAN);
  for (int i = 0; i < kf; i++)
    for (int j = 0; j < kf; j++)
      V(fr[i], fr[j]) = Vf(i, j);

  Model m;
  model_init(&m);
  const std::vector<double> se = discrete::std_errors_of(V);
  model_set_coefficients(&m, k, b.data(), se.data(), V.data());
  m.command = CMD_GARCH;
  m.n_coeffs = k;
  m.sample_first = md.t1;
  m.sample_last = md.t2;
  m.n_used_obs = f.n;
  m.full_obs = dset->obs_count;
  m.has_const = !nc;
  m.use_normal = 1;
  m.var_list = static_cast<int *>(g_malloc((list[0] + 1) * sizeof(int)));
  std::memcpy(m.var_list, list, (list[0] + 1) * sizeof(int));
  m.log_likelihood = ll;
  // AIC, BIC and Hannan-Quinn, smaller being better. With ll = -100, k = 4 and n = 100 they are
  // 208, about 218.4 and about 212.2.
  m.info_criteria[0] = -2 * ll + 2.0 * k;
  m.info_criteria[1] = -2 * ll + k * std::log(static_cast<double>(f.n));
  m.info_criteria[2] = -2 * ll + 2.0 * k * std::log(std::log(static_cast<double>(f.n)));
  m.resid_df = f.n - k;
  const bool stdresid = (opt & vemzo_opt('Z')) != 0;
  m.uhat = static_cast<double *>(g_malloc(sizeof(double) * m.full_obs));
  m.yhat = static_cast<double *>(g_malloc(sizeof(double) * m.full_obs));
  auto *hfull = static_cast<double *>(g_malloc(sizeof(double) * m.full_obs));
  // These arrays cover the full dataset, so observations outside the sample read as missing.
  for (int t = 0; t < m.full_obs; t++)
    m.uhat[t] = m.yhat[t] = hfull[t] = NAN;
  double ess = 0, ybar = 0, ss = 0;
  for (int i = 0; i < f.n; i++) {
    // md.obs turns the position within the sample into the dataset's observation index.
    const int t = md.obs[i];
    // Standardizing changes just the stored residuals; the sum of squares and the fitted values
    // below still use the raw ones.
    m.uhat[t] = stdresid ? e[i] / std::sqrt(h[i]) : e[i];
    m.yhat[t] = f.y[i] - e[i];
    hfull[t] = h[i];
    ess += e[i] * e[i];
    ybar += f.y[i];
  }
  ybar /= f.n;
  for (int i = 0; i < f.n; i++)
    ss += (f.y[i] - ybar) * (f.y[i] - ybar);
  m.error_ss = ess;
  // sigma divides by n without a correction for the number of parameters, whereas sdy uses n - 1.
  m.sigma = std::sqrt(ess / f.n);
  m.ybar = ybar;
  m.sdy = f.n > 1 ? std::sqrt(ss / (f.n - 1)) : NAN;
  vemzo_model_set_data(&m, "garch_h", hfull, MODEL_DATA_DOUBLE_ARRAY, sizeof(double) * m.full_obs);
  // The names must follow the layout of b, as they are matched with the coefficients by position
  // and looked up again for the notes below.
  std::vector<std::string> names(md.xnames.begin(), md.xnames.end());
  names.push_back("alpha(0)");
  for (int i = 1; i <= q; i++)
    names.push_back("alpha(" + std::to_string(i) + ")");
  for (int j = 1; j <= p; j++)
    names.push_back("beta(" + std::to_string(j) + ")");
  model_set_names(&m, md, names, {});
  vemzo_model_set_data(&m, "estimator", g_strdup("GARCH"), MODEL_DATA_STRING, 6);
  if (robust) {
    g_free(m.vcv_name);
    m.vcv_name = g_strdup("Bollerslev-Wooldridge (quasi-ML)");
  }
  double uv = 0;
  for (int i = 0; i < q + p; i++)
    uv += b(f.kx + 1 + i);
  // The denominator is positive because garch_loglik rejects a sum of 1 or more. alpha(0) = 0.1
  // with a sum of 0.9 gives 1.0.
  model_add_stat(&m, "Unconditional error variance", b(f.kx) / (1 - uv), nullptr);
  char note[128];
  g_snprintf(note, sizeof note, "GARCH(%d,%d) by maximum likelihood, %d iterations\n", p, q, iters);
  model_add_note(&m, note);
  // kf < k means that the held coefficients were left out of the covariance and have no standard
  // error. If the full Hessian was usable they do have one, and the note merely qualifies it.
  for (int i = f.kx + 1; i < k; i++) {
    if (!held[i])
      continue;
    std::string bn = names[i] +
                     " is at its bound of zero: the likelihood has its maximum on the "
                     "boundary, where " +
                     (kf < k ? std::string("its standard error is not available\n")
                             : std::string("the usual standard errors are only approximate\n"));
    model_add_note(&m, bn.c_str());
  }
  // Stored with the GARCH order p first and the ARCH order q second, the same order as in the
  // function's arguments.
  int ords[2] = {p, q};
  int *copy = static_cast<int *>(g_malloc(sizeof ords));
  std::memcpy(copy, ords, sizeof ords);
  vemzo_model_set_data(&m, "garch_orders", copy, MODEL_DATA_INT_ARRAY, sizeof ords);
  return m;
}
