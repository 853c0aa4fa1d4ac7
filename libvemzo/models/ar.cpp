// Autoregressive errors of a general lag list by iterated feasible GLS, and
// ARCH errors by weighted least squares on the fitted variances.
#include "libvemzo/models/ar.h"
#include "libvemzo/models/arima_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/strings.h>

namespace {

constexpr int MAX_ITER = 100;
constexpr double RHO_TOL = 1e-12; // largest change of a rho between iterations

// The regression of u_t on u_{t-l}, l in lags (no constant), t from the
// largest lag: rho and their standard errors.
int rho_fit(const std::vector<double> &u, const std::vector<int> &lags, std::vector<double> *rho,
            std::vector<double> *se) {
  // lags must be in increasing order, because the last one is taken as the largest and sets how
  // many observations are lost. With n = 10 and lags {1, 4}, m is 6 and the first row regresses
  // u[4] on u[3] and u[0].
  const int n = static_cast<int>(u.size()), L = lags.back(), m = n - L, k = lags.size();
  std::vector<double> y(m), X(static_cast<size_t>(m) * k);
  for (int t = L; t < n; t++) {
    y[t - L] = u[t];
    for (int j = 0; j < k; j++)
      X[static_cast<size_t>(j) * m + t - L] = u[t - lags[j]];
  }
  OlsResult r;
  int err = ols_fit(y.data(), X.data(), m, k, r);
  // Fewer than k coefficients means that a lag was dropped as collinear. The callers match rho to
  // lags by position, so a shorter vector cannot be passed on.
  if (err || r.ncoeff < k) {
    vemzo_errmsg_set("ar: the autoregression of the residuals is singular");
    return err ? err : E_SINGULAR;
  }
  *rho = r.coeff;
  *se = r.std_err;
  return 0;
}

// y_t - sum rho_l y_{t-l} and the same for X, from the largest lag on.
void transform(const ModelData &md, const std::vector<int> &lags, const std::vector<double> &rho,
               ModelData &tr) {
  const int L = lags.back(), n = md.n, m = n - L, k = md.k;
  // The copy carries over the variable lists and k; the sample fields, y and X are then replaced
  // for the m remaining observations.
  tr = md;
  tr.n = m;
  tr.obs.assign(md.obs.begin() + L, md.obs.end());
  tr.t1 = tr.obs.front();
  tr.y.resize(m);
  tr.X.resize(static_cast<size_t>(m) * k);
  // Applies the same filter to y and to each column of X, so the coefficients keep their meaning
  // on the original scale. With rho = {0.5, 0.2} a constant column turns into 0.3, not 1.
  auto one = [&](const double *x, double *d) {
    for (int t = L; t < n; t++) {
      double v = x[t];
      for (size_t i = 0; i < lags.size(); i++)
        v -= rho[i] * x[t - lags[i]];
      d[t - L] = v;
    }
  };
  one(md.y.data(), tr.y.data());
  for (int j = 0; j < k; j++)
    one(md.X.data() + static_cast<size_t>(j) * n, tr.X.data() + static_cast<size_t>(j) * m);
}

// Spreads the listed rho over a full set of coefficients for lags 1 to L, with zeros at the lags
// left out: lags {1, 4} and rho {0.5, 0.2} give {0.5, 0, 0, 0.2}. The stationarity check in
// real_ar takes this form.
std::vector<double> ar_poly(const std::vector<int> &lags, const std::vector<double> &rho) {
  const int L = lags.back();
  std::vector<double> a(L, 0.0);
  for (size_t i = 0; i < lags.size(); i++)
    a[lags[i] - 1] = rho[i];
  return a;
}

int real_ar(Model *pmod, const std::vector<int> &lags, const int *list, Dataset *dset,
            PrintBuffer *prn) {
  // Testing the first lag is enough when the list is increasing, as the other helpers here
  // require.
  if (lags.empty() || lags.front() < 1) {
    vemzo_errmsg_set("ar: a list of positive lags is needed");
    return E_ARGS;
  }
  ModelData md;
  int err = model_data_setup(list, dset, MD_CONTIGUOUS | MD_NEED_TS, md);
  if (err)
    return err;
  const int L = lags.back(), nl = static_cast<int>(lags.size());
  // Also keeps n - L positive, which rho_fit and transform use as their row count. With n = 12, L
  // = 4, 3 regressors and 2 lags, 12 - 8 = 4 is not above 5 and the sample is refused.
  if (md.n - 2 * L <= md.k + nl) {
    vemzo_errmsg_sprintf("ar: the sample of %d observations cannot hold AR lags up to %d with %d "
                         "regressors",
                         md.n, L, md.k);
    return E_TOOFEW;
  }
  OlsResult res;
  err = ols_fit(md.y.data(), md.X.data(), md.n, md.k, res);
  if (err)
    return err;
  // level_resids reads one coefficient for each column of md.X, so a fit that dropped a column
  // could not be used in the iterations.
  if (!res.dropped.empty()) {
    vemzo_errmsg_set("ar: the regressors are exactly collinear");
    return E_SINGULAR;
  }
  std::vector<double> rho, serho, rho_prev;
  ModelData tr;
  if (prn != nullptr)
    pprintf(prn, "\nGeneralized Cochrane-Orcutt iterations:\n\n  %4s %16s\n", "iter", "ESS");
  int iter = 1;
  // Each pass takes level residuals at the current coefficients, estimates rho from them,
  // transforms the data and refits. The first pass starts from plain least squares; later ones use
  // the coefficients of the last transformed fit, whose own residuals are innovations and not the
  // u_t that rho_fit needs.
  for (;; iter++) {
    err = rho_fit(level_resids(md, res.coeff), lags, &rho, &serho);
    if (err)
      return err;
    // Checked before the transformation, so no regression is run on data filtered with a
    // nonstationary rho.
    if (arima_detail::max_inverse_root(ar_poly(lags, rho)) >= 1.0) {
      vemzo_errmsg_sprintf("ar: the AR error process is not stationary at iteration %d", iter);
      return E_DATA;
    }
    transform(md, lags, rho, tr);
    err = ols_fit(tr.y.data(), tr.X.data(), tr.n, tr.k, res);
    if (err)
      return err;
    if (!res.dropped.empty()) {
      vemzo_errmsg_set("ar: the regressors are collinear after the transformation");
      return E_SINGULAR;
    }
    if (prn != nullptr)
      pprintf(prn, "  %4d %16.10g\n", iter, res.ess);
    // the ESS is flat at the fixed point: the rho themselves must settle
    double change = INFINITY;
    // In the first pass there is no earlier rho and change stays infinite, so at least two passes
    // are made.
    if (!rho_prev.empty()) {
      change = 0;
      for (int i = 0; i < nl; i++)
        change = std::max(change, std::fabs(rho[i] - rho_prev[i]));
    }
    if (change < RHO_TOL)
      break;
    if (iter >= MAX_ITER) {
      vemzo_errmsg_sprintf("ar: did not converge after %d iterations (last change in rho %g)", iter,
                           change);
      return E_NOCONV;
    }
    rho_prev = rho;
  }
  // rho of the final residuals, with their standard errors
  err = rho_fit(level_resids(md, res.coeff), lags, &rho, &serho);
  if (err)
    return err;
  // Variable number 0 in xlist is the constant; -1 remains when the equation has none.
  int const_pos = -1;
  for (int i = 0; i < md.k; i++)
    if (md.xlist[i] == 0)
      const_pos = i;
  const int m = tr.n;
  // Has to come before model_fill_from_ols, which is handed res with these statistics in place.
  transformed_fit_stats(md, tr, const_pos, res);
  err = model_fill_from_ols(pmod, CMD_AR, list, tr, res, dset);
  if (err)
    return err;
  // Taking the innovation from the original y leaves a fitted value that includes the part
  // predicted from past errors, not just X b. The first L observations are outside tr.obs and are
  // not touched.
  for (int t = 0; t < m; t++) {
    const int s = tr.obs[t];
    pmod->yhat[s] = dset->values[md.depvar][s] - pmod->uhat[s];
  }
  pmod->ar_info = g_new0(ArInfo, 1);
  pmod->ar_info->arlist = vemzo_list_new(nl);
  pmod->ar_info->rho = g_new(double, nl);
  pmod->ar_info->sderr = g_new(double, nl);
  std::string note = "Estimates of the AR error process:\n";
  for (int i = 0; i < nl; i++) {
    // arlist keeps its entries from index 1, while rho and sderr start at 0.
    pmod->ar_info->arlist[i + 1] = lags[i];
    pmod->ar_info->rho[i] = rho[i];
    pmod->ar_info->sderr[i] = serho[i];
    char buf[128];
    g_snprintf(buf, sizeof buf, "  rho_%d = %.6g (std. error %.6g)\n", lags[i], rho[i], serho[i]);
    note += buf;
  }
  note += "Statistics are based on the rho-differenced data\n";
  vemzo_model_set_data(pmod, "estimator", g_strdup("AR"), MODEL_DATA_STRING, 3);
  vemzo_model_set_int(pmod, "ar_iterations", iter);
  return model_add_note(pmod, note.c_str());
}

int real_arch(Model *pmod, const int *list, int q, Dataset *dset) {
  if (q < 1) {
    vemzo_errmsg_set("arch: the ARCH order must be at least 1");
    return E_INVARG;
  }
  ModelData md;
  int err = model_data_setup(list, dset, MD_CONTIGUOUS | MD_NEED_TS, md);
  if (err)
    return err;
  // Both regressions on the m = n - q rows need more rows than coefficients: md.k in the weighted
  // one, q + 1 in the one for the squared residuals.
  if (md.n - q <= std::max(md.k, q + 1)) {
    vemzo_errmsg_sprintf("arch: the sample of %d observations cannot hold ARCH order %d", md.n, q);
    return E_TOOFEW;
  }
  OlsResult res;
  err = ols_fit(md.y.data(), md.X.data(), md.n, md.k, res);
  if (err)
    return err;
  // the squared residuals on a constant and their q lags
  const int m = md.n - q;
  std::vector<double> u2(md.n), z(m), Z(static_cast<size_t>(m) * (q + 1));
  for (int t = 0; t < md.n; t++)
    u2[t] = res.uhat[t] * res.uhat[t];
  // With q = 2 the first row has u2[2] on the left and 1, u2[1], u2[0] on the right. Z is stored
  // by columns of length m.
  for (int t = q; t < md.n; t++) {
    z[t - q] = u2[t];
    Z[t - q] = 1.0;
    for (int i = 1; i <= q; i++)
      Z[static_cast<size_t>(i) * m + t - q] = u2[t - i];
  }
  OlsResult ar;
  err = ols_fit(z.data(), Z.data(), m, q + 1, ar);
  // All q + 1 coefficients are needed, since the note below reads them by position as alpha(0) to
  // alpha(q).
  if (err || ar.ncoeff < q + 1) {
    vemzo_errmsg_set("arch: the regression of the squared residuals is singular");
    return err ? err : E_SINGULAR;
  }
  ModelData tr = md;
  tr.n = m;
  tr.obs.assign(md.obs.begin() + q, md.obs.end());
  tr.t1 = tr.obs.front();
  tr.y.resize(m);
  tr.X.resize(static_cast<size_t>(m) * md.k);
  for (int t = 0; t < m; t++) {
    const double h = ar.yhat[t];
    // Must precede the square root and the division. Written as a negation so that a NaN variance
    // is refused too.
    if (!(h > 0)) {
      vemzo_errmsg_sprintf("arch: the fitted variance at observation %d is not positive; the "
                           "weighted regression cannot be formed",
                           tr.obs[t] + 1);
      return E_DATA;
    }
    // Scaling a row by 1 / sqrt(h) weights its squared residual by 1 / h: a fitted variance of 4
    // gives w = 0.5 and a weight of 0.25. Row t of tr is observation t + q of md.
    const double w = 1.0 / std::sqrt(h);
    tr.y[t] = md.y[t + q] * w;
    for (int j = 0; j < md.k; j++)
      tr.X[static_cast<size_t>(j) * m + t] = md.X[static_cast<size_t>(j) * md.n + t + q] * w;
  }
  OlsResult wr;
  err = ols_fit(tr.y.data(), tr.X.data(), tr.n, tr.k, wr);
  if (err)
    return err;
  err = model_fill_from_ols(pmod, CMD_ARCH, list, tr, wr, dset);
  if (err)
    return err;
  // residuals and fitted values on the original scale
  for (int t = 0; t < m; t++) {
    const int s = tr.obs[t];
    double fit = 0;
    // Collinear columns may have been dropped from the weighted fit, so kept maps coefficient j
    // back to its column in md.X.
    for (int j = 0; j < wr.ncoeff; j++)
      fit += wr.coeff[j] * md.X[static_cast<size_t>(wr.kept[j]) * md.n + t + q];
    pmod->yhat[s] = fit;
    pmod->uhat[s] = md.y[t + q] - fit;
  }
  std::string note = "Weights from the ARCH regression of the squared residuals:\n";
  for (int i = 0; i <= q; i++) {
    char buf[128];
    g_snprintf(buf, sizeof buf, "  alpha(%d) = %.6g (std. error %.6g)\n", i, ar.coeff[i],
               ar.std_err[i]);
    note += buf;
  }
  model_add_note(pmod, note.c_str());
  // The number of rows times R-squared of the regression on the lags, with q degrees of freedom: m
  // = 96 and R-squared = 0.05 give 4.8. It tests the first least-squares residuals, not those of
  // the weighted fit.
  const double lm = m * ar.rsq;
  char stat[32];
  g_snprintf(stat, sizeof stat, "LM = TR^2 ~ Chi-square(%d)", q);
  vemzo_model_set_data(pmod, "estimator", g_strdup("ARCH"), MODEL_DATA_STRING, 5);
  vemzo_model_set_int(pmod, "arch_order", q);
  return model_add_test(pmod, "Test for ARCH of the least-squares residuals",
                        "no ARCH effect is present", stat, lm, chisq_cdf_comp(q, lm));
}

} // namespace

// Starts from a copy of y and subtracts one column at a time. b needs md.k entries in the column
// order of md.X, and the result covers all md.n observations, including those a transformation
// loses.
std::vector<double> level_resids(const ModelData &md, const std::vector<double> &b) {
  std::vector<double> u(md.y);
  for (int j = 0; j < md.k; j++) {
    const double *x = md.X.data() + static_cast<size_t>(j) * md.n;
    for (int t = 0; t < md.n; t++)
      u[t] -= b[j] * x[t];
  }
  return u;
}

// Expects res to come from the fit on tr, as it reads ess, df, coeff and vcv and overwrites the
// summary fields derived from them.
void transformed_fit_stats(const ModelData &md, const ModelData &tr, int const_pos,
                           OlsResult &res) {
  const int m = tr.n, c = const_pos >= 0 ? 1 : 0;
  double my = 0, tss = 0;
  for (double v : tr.y)
    my += v;
  my /= m;
  for (double v : tr.y)
    tss += c ? (v - my) * (v - my) : v * v;
  res.tss = tss;
  res.has_const = c;
  // A transformed y without variation gives NaN here, which carries over into the adjusted value.
  res.rsq = tss > 0 ? 1.0 - res.ess / tss : NAN;
  // With m = 50, an intercept, df = 46 and R-squared = 0.8 this gives 1 - 0.2 * 49 / 46 = 0.787.
  res.adj_rsq = 1.0 - (1.0 - res.rsq) * (m - c) / res.df;
  res.df_num = res.ncoeff - c;
  res.fstat = wald_f_stat(res.coeff.data(), res.vcv.data(), res.ncoeff, const_pos);
  res.lnl = res.aic = res.bic = res.hqc = NAN;
  double sy = 0, syy = 0;
  // Starts after the observations lost to lags. When the first one is kept, as with Prais-Winsten,
  // m equals md.n and the sum covers the whole sample.
  for (int t = md.n - m; t < md.n; t++)
    sy += md.y[t];
  res.ybar = sy / m;
  for (int t = md.n - m; t < md.n; t++)
    syy += (md.y[t] - res.ybar) * (md.y[t] - res.ybar);
  res.sd_y = m > 1 ? std::sqrt(syy / (m - 1)) : NAN;
}

Model ar_model(const std::vector<int> &arlags, const int *list, Dataset *dset, OptionFlags opt,
               PrintBuffer *prn) {
  (void)opt;
  Model m;
  model_init(&m);
  int err = real_ar(&m, arlags, list, dset, prn);
  // A failure can come after part of the model was filled in, so the contents are released first
  // and the error code is stored afterwards.
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}

Model arch_model(const int *list, int order, Dataset *dset, OptionFlags opt) {
  (void)opt;
  Model m;
  model_init(&m);
  int err = real_arch(&m, list, order, dset);
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}
