// Quantile-regression estimates of one equation and the Model they fill.
#include "libvemzo/models/rq_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

// Fits a quantile regression to one equation and then copies the result into a Model. rq_estimate
// drops linearly dependent columns, runs the exact fit on the rest, and adds a covariance and
// rank-inversion intervals where requested. Everything passes to rq_fill_model through the
// RqEstimate, whose coefficients, covariance and bounds are indexed by position in est.kept, not
// by column of md. rq_fill_model therefore needs the same md and an est that was filled without
// error.
int rq_estimate(const ModelData &md, double tau, int vcv_kind, RqEstimate &est, double ci_alpha) {
  est = RqEstimate();
  est.tau = tau;
  if (!(tau > 0 && tau < 1)) {
    vemzo_errmsg_sprintf("Invalid quantile %g: tau must lie strictly between 0 and 1", tau);
    return E_INVARG;
  }
  if (md.k < 1) {
    vemzo_errmsg_set("Quantile regression needs at least one regressor");
    return E_NOVARS;
  }
  est.kept = rq_independent_columns(md.X.data(), md.n, md.k, est.dropped);
  const int k = static_cast<int>(est.kept.size());
  if (k == 0) {
    vemzo_errmsg_set("Quantile regression: no regressor has non-zero values");
    return E_SINGULAR;
  }
  // Stricter than rq_fit_exact, which accepts n equal to k: the intervals and sigma both rest on n
  // - k, which must be positive.
  if (md.n <= k) {
    // the model as specified, before columns without information went
    vemzo_errmsg_sprintf("Too few observations: %d for %d parameters (more are needed)", md.n,
                         md.k);
    return E_DF;
  }
  // The kept columns packed side by side, column-major. With n = 100 and kept = {0, 2}, the values
  // from offset 200 of md.X land at offset 100 here.
  std::vector<double> X(static_cast<size_t>(md.n) * k);
  for (int j = 0; j < k; j++)
    std::copy_n(md.X.data() + static_cast<size_t>(est.kept[j]) * md.n, md.n,
                X.data() + static_cast<size_t>(j) * md.n);
  int err = rq_fit_exact(md.y.data(), X.data(), md.n, k, tau, est.fit);
  if (err)
    return err;
  int verr = 0;
  // Another vcv_kind leaves est.vcv empty with no error; rq_fill_model then reports NAN standard
  // errors without a note.
  if (vcv_kind == RQ_VCV_IID)
    verr = rq_vcv_iid(X.data(), md.n, k, tau, est.fit, est.vcv, nullptr);
  else if (vcv_kind == RQ_VCV_NID)
    verr = rq_vcv_nid(md.y.data(), X.data(), md.n, k, tau, est.vcv, &est.n_nonpos);
  // Other codes, such as E_NOCONV, stay in verr, skip the intervals and are returned.
  if (verr == E_DF || verr == E_SINGULAR) {
    // the estimates stand without standard errors
    est.vcv.clear();
    // The text is saved before the next call replaces it.
    est.vcv_problem = vemzo_errmsg_get();
    vemzo_errmsg_set(nullptr);
    verr = 0;
  }
  // A non-finite ci_alpha means no intervals: ci_lower stays empty, which rq_fill_model tests. A
  // failure here is returned, unlike a missing covariance.
  if (!verr && std::isfinite(ci_alpha)) {
    est.ci_alpha = ci_alpha;
    verr = rq_rank_ci(md.y.data(), X.data(), md.n, k, tau, est.fit, ci_alpha, est.ci_lower,
                      est.ci_upper, &est.ci_ambiguous);
  }
  return verr;
}

namespace {

// Takes v by value so that sorting leaves the caller's order alone; v must not be empty. {4, 1, 3,
// 2} gives 2.5.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

int rq_fill_model(Model *pmod, int ci, OptionFlags opt, const int *list, const ModelData &md,
                  const Dataset *dset, const RqEstimate &est) {
  const int k = static_cast<int>(est.kept.size());
  const int n = md.n;
  const double tau = est.tau;
  model_set_sample(pmod, ci, md, dset, k);
  pmod->options = opt;
  pmod->resid_df = n - k;
  pmod->full_obs = dset->obs_count;
  pmod->has_const = 0;
  // Only kept columns count, so a dropped constant leaves has_const at 0 and df_num equal to k.
  for (int j : est.kept)
    if (md.xlist[j] == 0)
      pmod->has_const = 1;
  pmod->df_num = k - pmod->has_const;
  pmod->use_normal = 0;

  // list must not be pmod->var_list itself, which is freed before the copy is made.
  g_free(pmod->var_list);
  pmod->var_list = vemzo_list_copy(list);
  std::vector<double> se(k);
  // The diagonal of a k by k array lies k + 1 apart: 0, 4, 8 for k = 3.
  for (int i = 0; i < k; i++)
    se[i] = est.vcv.empty() ? NAN : std::sqrt(est.vcv[i * (k + 1)]);
  model_set_coefficients(pmod, k, est.fit.coeff.data(), se.data(),
                         est.vcv.empty() ? nullptr : est.vcv.data());

  // Fit statistics. The log-likelihood is that of the asymmetric Laplace
  // density f(u) = tau (1 - tau) / s exp(-rho_tau(u) / s) at the maximum-
  // likelihood scale s = V / n, V the sum of rho_tau(u):
  //   lnL = n (log(tau (1 - tau)) - log(V / n) - 1),
  // which for tau = 0.5 is the usual LAD form -n (1 + log(2 SAR / n)), SAR
  // the sum of absolute residuals. The criteria count the k coefficients.
  double sar = 0, ssr = 0;
  for (double u : est.fit.resid) {
    sar += std::fabs(u);
    ssr += u * u;
  }
  double ysum = 0;
  for (double y : md.y)
    ysum += y;
  double ybar = ysum / n, dev = 0;
  for (double y : md.y)
    dev += (y - ybar) * (y - ybar);
  pmod->ybar = ybar;
  pmod->sdy = n > 1 ? std::sqrt(dev / (n - 1)) : NAN;
  pmod->error_ss = ssr;
  pmod->sigma = std::sqrt(ssr / (n - k));
  double v = est.fit.objective;
  // An exact fit has v = 0 and no finite likelihood, so the criteria below are not set. For tau =
  // 0.5, n = 10, v = 5 the value is 10 (log 0.25 - log 0.5 - 1), about -16.93.
  pmod->log_likelihood = v > 0 ? n * (std::log(tau * (1 - tau)) - std::log(v / n) - 1.0) : NAN;
  if (std::isfinite(pmod->log_likelihood)) {
    double m2 = -2.0 * pmod->log_likelihood;
    pmod->info_criteria[0] = m2 + 2.0 * k;
    pmod->info_criteria[1] = m2 + k * std::log(static_cast<double>(n));
    pmod->info_criteria[2] = m2 + 2.0 * k * std::log(std::log(static_cast<double>(n)));
  }

  // Working back from the residuals makes the fit equal y at the basis observations, whose
  // residuals are exactly 0.
  std::vector<double> yhat(n);
  for (int i = 0; i < n; i++)
    yhat[i] = md.y[i] - est.fit.resid[i];
  model_set_fitted(pmod, md, dset, est.fit.resid.data(), yhat.data());

  int err = model_set_column_names(pmod, md, est.kept, est.dropped);

  if (!err)
    err = model_add_stat(pmod, "Median depend. var", median_of(md.y), nullptr);
  if (!err)
    err = model_add_stat(pmod, "Sum absolute resid", sar, nullptr);
  if (!err) {
    auto *obj = g_new(double, 1);
    *obj = v;
    err = vemzo_model_set_data(pmod, "rq_objective", obj, MODEL_DATA_DOUBLE_ARRAY, sizeof(double));
  }
  // At most one of these two notes is added; non-uniqueness takes precedence over ties.
  if (!err && est.fit.nonunique)
    err = model_add_note(pmod, "Warning: the solution is not unique (other coefficient values "
                               "give the same sum of weighted absolute residuals)\n");
  else if (!err && est.fit.degenerate)
    err = model_add_note(pmod, "Warning: the data have ties at the solution, which may not be "
                               "unique\n");
  if (!err && !est.ci_lower.empty()) {
    Matrix *ci = vemzo_matrix_alloc(k, 2);
    // With err set the loop is skipped, so a null ci is not written to, while s is still freed
    // below.
    if (ci == nullptr)
      err = E_ALLOC;
    GString *s = g_string_new(nullptr);
    g_string_append_printf(s, "%g%% coefficient intervals by rank inversion:\n\n",
                           100 * (1 - est.ci_alpha));
    g_string_append_printf(s, "%16s %16s %16s %16s\n", "", "coefficient", "lower", "upper");
    for (int i = 0; i < k && !err; i++) {
      // Column-major k by 2: for k = 3, coefficient 1 has its lower bound in val[1] and its upper
      // in val[4].
      ci->val[i] = est.ci_lower[i];
      ci->val[k + i] = est.ci_upper[i];
      g_string_append_printf(s, "%16s %16.6g %16.6g %16.6g\n", md.xnames[est.kept[i]].c_str(),
                             est.fit.coeff[i], est.ci_lower[i], est.ci_upper[i]);
    }
    if (!err)
      err = vemzo_model_set_data(pmod, "coeff_intervals", ci, MODEL_DATA_MATRIX, 0);
    if (est.ci_ambiguous)
      g_string_append(s, "Warning: tied rank scores were met; the bounds may not be unique\n");
    if (!err)
      err = model_add_note(pmod, s->str);
    g_string_free(s, TRUE);
  }
  if (!err && !est.vcv_problem.empty()) {
    char *s = g_strdup_printf("Standard errors are not available: %s\n", est.vcv_problem.c_str());
    err = model_add_note(pmod, s);
    g_free(s);
  }
  if (!err && est.n_nonpos > 0) {
    char *s =
        g_strdup_printf("Warning: %d non-positive density estimates (set to zero)\n", est.n_nonpos);
    err = model_add_note(pmod, s);
    g_free(s);
  }
  // Whatever step failed, the caller sees E_ALLOC, and pmod may be partly filled.
  return err ? E_ALLOC : 0;
}
