// Shared machinery of the limited-dependent-variable estimators: the
// maximisation of a log-likelihood with analytic scores and the covariance
// of its estimates.
#include "libvemzo/models/ldv_common.h"

#include <cmath>
#include <cstring>

#include <glib.h>

#include <vemzo/errors.h>

#include "libvemzo/models/logit_common.h"
#include "libvemzo/models/mle.h"

namespace ldv {

namespace {

// Carries a log-likelihood from start values to a filled model. fit_slopes_and_scale takes
// least-squares starts, has ldv_maximize climb to the estimates and compute the Hessian there, and
// then gets the covariance from ldv_covariance; fill_scale_model later copies the results into a
// Model. Parameter vectors hold the md.k slopes first and, where there is a scale, log sigma last.
// The closures made here keep a reference to lik, which must outlive the problem.
MaxProblem max_problem(const LogLik &lik, int n, int k) {
  MaxProblem p;
  p.k = k;
  p.n = n;
  p.f = [&lik, k](const double *b, double *value) {
    const double ll = lik(Eigen::Map<const VectorXd>(b, k), nullptr);
    // A non-finite likelihood is reported as a failure and value is left unset, so NaN does not
    // reach the maximiser as a number.
    if (!std::isfinite(ll))
      return 1;
    *value = ll;
    return 0;
  };
  p.scores = [&lik, n, k](const double *b, double *scores) {
    MatrixXd S(n, k);
    const double ll = lik(Eigen::Map<const VectorXd>(b, k), &S);
    if (!std::isfinite(ll) || !S.allFinite())
      return 1;
    std::memcpy(scores, S.data(), sizeof(double) * n * k);
    return 0;
  };
  return p;
}

} // namespace

int ldv_maximize(const LogLik &lik, int n, const VectorXd &theta0, const char *who, OptionFlags opt,
                 PrintBuffer *prn, LdvFit &fit) {
  const int k = static_cast<int>(theta0.size());
  MaxProblem p = max_problem(lik, n, k);
  MaxControl c;
  max_control_from_settings(&c, false);
  if (c.method != OPTIM_BFGS)
    c.method = OPTIM_BFGS; // the scores serve every estimator here; BFGS is enough
  c.who = who;
  c.verbose = (opt & vemzo_opt('V')) ? prn : nullptr;
  std::vector<double> b0(theta0.data(), theta0.data() + k);
  MaxResult r;
  int err = vemzo_maximize(p, b0, c, &r);
  if (err)
    return err;
  std::vector<double> H;
  err = max_hessian(p, r.b, &H);
  if (err) {
    vemzo_errmsg_sprintf("%s: the Hessian cannot be computed at the estimates", who);
    return err;
  }
  fit.theta = Eigen::Map<const VectorXd>(r.b.data(), k);
  fit.H = Eigen::Map<const MatrixXd>(H.data(), k, k);
  fit.ll = r.f;
  fit.iters = r.iterations;
  return 0;
}

int ldv_covariance(const LdvFit &fit, const LogLik &lik, OptionFlags opt, int cvar,
                   const ModelData &md, const Dataset *dset, MatrixXd &V, std::string *vcv_name) {
  // Passed as a function, so the scores are computed only if ml_covariance calls it.
  auto scores = [&] {
    MatrixXd S(md.n, fit.theta.size());
    lik(fit.theta, &S);
    return S;
  };
  if (discrete::ml_covariance(fit.H, opt, cvar, md, dset, scores, V, vcv_name)) {
    vemzo_errmsg_set("The Hessian is not negative definite at the estimates");
    return E_NOTPD;
  }
  return 0;
}

// The variance divides by n, not n - k, as maximum likelihood does. With no regressors the slopes
// are empty and y itself is the residual.
VectorXd ols_start(const ModelData &md, const std::vector<double> &y, double *s2) {
  Eigen::Map<const MatrixXd> X(md.X.data(), md.n, md.k);
  Eigen::Map<const VectorXd> yv(y.data(), md.n);
  VectorXd b = md.k > 0 ? VectorXd(X.colPivHouseholderQr().solve(yv)) : VectorXd();
  VectorXd e = md.k > 0 ? VectorXd(yv - X * b) : VectorXd(yv);
  *s2 = e.squaredNorm() / md.n;
  return b;
}

int fit_slopes_and_scale(const LogLik &lik, const ModelData &md, const std::vector<double> &ystart,
                         bool scale, int ci, const int *list, OptionFlags opt, int cvar,
                         const Dataset *dset, const std::vector<int> &dropped, const char *who,
                         PrintBuffer *prn, ScaleFit &sf, discrete::MlSummary &s) {
  const int k = md.k;
  double s2;
  VectorXd th(scale ? k + 1 : k);
  th.head(k) = ols_start(md, ystart, &s2);
  // Half the log of the variance is log sigma: s2 = 4 starts it at 0.693. A perfect fit has s2 =
  // 0, whose log is infinite, so sigma then starts at 1.
  if (scale)
    th[k] = 0.5 * std::log(s2 > 0 ? s2 : 1.0);
  int err = ldv_maximize(lik, md.n, th, who, opt, prn, sf.fit);
  MatrixXd V;
  if (!err)
    err = ldv_covariance(sf.fit, lik, opt, cvar, md, dset, V, &s.vcv_name);
  if (err)
    return err;
  if (scale) {
    sf.sigma = std::exp(sf.fit.theta[k]);
    // Delta method: the derivative of exp(x) is exp(x), so sigma = 2 with a standard error of 0.1
    // for log sigma gives 0.2.
    sf.se_sigma = sf.sigma * std::sqrt(V(k, k));
  }
  // Only the slope block goes into the summary; the scale is reported apart through sf.
  discrete::set_estimates(s, ci, opt, discrete::list_vector(list, false), sf.fit.theta.head(k),
                          V.topLeftCorner(k, k));
  s.names = md.xnames;
  s.has_const = md.has_const;
  s.df_num = md.has_const ? k - 1 : k;
  s.dropped = dropped;
  s.ll = sf.fit.ll;
  return 0;
}

double probit_loglik(const double *X, const std::vector<double> &y, int n, int k, const VectorXd &b,
                     MatrixXd *S) {
  Eigen::Map<const MatrixXd> Xm(X, n, k);
  VectorXd xb = Xm * b;
  double ll = 0;
  for (int i = 0; i < n; i++) {
    // By symmetry 1 - Phi(x) = Phi(-x), so the sign q covers both outcomes: y = 0 with an index of
    // 0.5 adds log Phi(-0.5) = -1.176.
    const double q = y[i] == 1 ? 1.0 : -1.0;
    ll += discrete::normal_log_cdf(q * xb[i]);
    if (S)
      S->row(i) = q * discrete::normal_mills(q * xb[i]) * Xm.row(i);
  }
  return ll;
}

// Entries of theta after the slopes, such as log sigma, are ignored.
VectorXd index_at(const ModelData &md, const VectorXd &theta) {
  Eigen::Map<const MatrixXd> X(md.X.data(), md.n, md.k);
  return X * theta.head(md.k);
}

int fill_scale_model(Model *m, const discrete::MlSummary &s, const ModelData &md,
                     const Dataset *dset, const ScaleFit &sf, int np, bool scale) {
  int err = discrete::fill_ml_model(m, s, md, dset);
  if (!err) {
    // np must count the scale as well as the slopes, since it sets both the penalties and the
    // residual degrees of freedom.
    set_ml_criteria(m, sf.fit.ll, np, md.n);
    m->sigma = sf.sigma;
    if (scale)
      err = add_stat_with_se(m, "sigma", sf.sigma, sf.se_sigma);
  }
  return err;
}

void set_ml_criteria(Model *m, double ll, int np, int n) {
  m->info_criteria[0] = -2 * ll + 2.0 * np;
  m->info_criteria[1] = -2 * ll + np * std::log(static_cast<double>(n));
  // log(log(n)) is negative at n = 2 and undefined or infinite below that, hence NaN. With ll =
  // -100, np = 3 and n = 50 the three criteria are 206, 211.74 and 208.18.
  m->info_criteria[2] = n > 2 ? -2 * ll + 2.0 * np * std::log(std::log(double(n))) : NAN;
  m->resid_df = n - np;
}

int add_stat_with_se(Model *m, const char *label, double value, double se) {
  char txt[64];
  g_snprintf(txt, sizeof txt, "(%.6g)", se);
  return model_add_stat(m, label, value, txt);
}

// keep needs one entry per row of md. Rows stay in order, and the observation range and gap flag
// are recomputed if any remain.
void keep_rows(ModelData &md, const std::vector<bool> &keep) {
  const int n = md.n;
  int m = 0;
  for (int i = 0; i < n; i++)
    m += keep[i];
  if (m == n)
    return;
  std::vector<double> X(static_cast<size_t>(m) * md.k), y;
  std::vector<int> obs;
  y.reserve(m);
  obs.reserve(m);
  for (int i = 0; i < n; i++) {
    if (!keep[i])
      continue;
    // y.size() is the destination row, so X must be copied before y grows. The column stride
    // changes from n to m.
    for (int j = 0; j < md.k; j++)
      X[static_cast<size_t>(j) * m + y.size()] = md.X[static_cast<size_t>(j) * n + i];
    y.push_back(md.y[i]);
    obs.push_back(md.obs[i]);
  }
  md.X = std::move(X);
  md.y = std::move(y);
  md.obs = std::move(obs);
  md.n = m;
  if (m > 0) {
    md.t1 = md.obs.front();
    md.t2 = md.obs.back();
    md.has_gaps = md.t2 - md.t1 + 1 != m;
  }
}

int set_estimator_name(Model *m, const char *name) {
  // The size is in bytes and includes the terminating zero.
  return vemzo_model_set_data(m, "estimator", g_strdup(name), MODEL_DATA_STRING,
                              std::strlen(name) + 1);
}

int set_model_double(Model *m, const char *key, double x) {
  double *p = g_new(double, 1);
  *p = x;
  return vemzo_model_set_data(m, key, p, MODEL_DATA_DOUBLE_ARRAY, sizeof(double));
}

// Row i is read at dataset index md.obs[i], so the result lines up with md.X; missing values are
// copied unchanged.
std::vector<double> series_at(const ModelData &md, const Dataset *dset, int v) {
  std::vector<double> out(md.n);
  for (int i = 0; i < md.n; i++)
    out[i] = dset->values[v][md.obs[i]];
  return out;
}

} // namespace ldv
