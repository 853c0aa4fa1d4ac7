// Tobit: the linear model for a dependent variable censored from below
// (at zero unless told otherwise), from above, or both, by maximum
// likelihood in (b, log sigma); sigma is reported with its delta-method
// standard error.
#include <algorithm>
#include <cmath>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using namespace ldv;

namespace {

// The value of a limit option: a number or the name of a scalar; NaN for
// "NA" (no limit on that side).
int limit_value(OptionFlags flag, const char *word, double *x) {
  const char *s = get_optval_string(CMD_TOBIT, flag);
  if (s == nullptr || *s == '\0') {
    vemzo_errmsg_sprintf("tobit --%s: a value is needed", word);
    return E_ARGS;
  }
  if (g_ascii_strcasecmp(s, "NA") == 0) {
    *x = NAN;
    return 0;
  }
  char *end = nullptr;
  double v = g_ascii_strtod(s, &end);
  if (end != s && *end == '\0') {
    *x = v;
    return 0;
  }
  int err = 0;
  v = vemzo_scalar_get_value(s, &err);
  if (err) {
    vemzo_errmsg_sprintf("tobit --%s: '%s' is neither a number nor a scalar", word, s);
    return E_INVARG;
  }
  *x = v;
  return 0;
}

// The observation kinds: 0 uncensored, -1 at or below the lower limit, 1 at
// or above the upper one.
struct TobitLik {
  const ModelData &md;
  std::vector<int> kind;
  double lo, hi;
  int k; // regressor columns (the model may use fewer: the null model)
  const double *X;

  double operator()(const VectorXd &th, MatrixXd *S) const {
    const int n = md.n;
    const double ls = th[k];
    if (!(ls > -50 && ls < 50))
      return NAN;
    const double s = std::exp(ls);
    Eigen::Map<const MatrixXd> Xm(X, n, k);
    VectorXd xb = k ? VectorXd(Xm * th.head(k)) : VectorXd::Zero(n);
    double ll = 0;
    for (int i = 0; i < n; i++) {
      double dxb, dls;
      if (kind[i] == 0) {
        const double z = (md.y[i] - xb[i]) / s;
        ll += -0.5 * z * z - ls - 0.91893853320467274178;
        dxb = z / s;
        dls = z * z - 1;
      } else {
        // left: P(y* <= lo) = Phi((lo - xb)/s); right: Phi((xb - hi)/s)
        const double z = kind[i] < 0 ? (lo - xb[i]) / s : (xb[i] - hi) / s;
        const double lam = discrete::normal_mills(z);
        ll += discrete::normal_log_cdf(z);
        dxb = kind[i] < 0 ? -lam / s : lam / s;
        dls = -lam * z;
      }
      if (S) {
        for (int j = 0; j < k; j++)
          (*S)(i, j) = dxb * Xm(i, j);
        (*S)(i, k) = dls;
      }
    }
    return ll;
  }
};

} // namespace

Model tobit_driver(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  using discrete::error_model;
  const OptionFlags L = vemzo_opt('L'), M = vemzo_opt('M');
  // the default is censoring at zero from below; an upper limit alone
  // means no lower one
  double lo = (opt & M) && !(opt & L) ? NAN : 0.0, hi = NAN;
  int err = 0;
  if (opt & L)
    err = limit_value(L, "llimit", &lo);
  if (!err && (opt & M))
    err = limit_value(M, "rlimit", &hi);
  if (err)
    return error_model(err);
  if (std::isnan(lo) && std::isnan(hi)) {
    vemzo_errmsg_set("tobit: no limit is left: the model would be plain least squares");
    return error_model(E_INVARG);
  }
  if (!std::isnan(lo) && !std::isnan(hi) && !(lo < hi)) {
    vemzo_errmsg_sprintf("tobit: the lower limit (%g) must be below the upper limit (%g)", lo, hi);
    return error_model(E_INVARG);
  }
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("No dependent variable was given");
    return error_model(E_NOVARS);
  }
  ModelData md;
  int cvar = 0;
  err = discrete::ml_data_setup(list, dset, CMD_TOBIT, opt, 0, md, &cvar);
  if (err)
    return error_model(err);
  std::vector<int> dropped;
  const int k_asked = md.k;
  err = discrete::drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  const int n = md.n, k = md.k;
  TobitLik lik{md, std::vector<int>(n), lo, hi, k, md.X.data()};
  int nleft = 0, nright = 0;
  for (int i = 0; i < n; i++) {
    const double y = md.y[i];
    lik.kind[i] = !std::isnan(lo) && y <= lo ? -1 : !std::isnan(hi) && y >= hi ? 1 : 0;
    nleft += lik.kind[i] < 0;
    nright += lik.kind[i] > 0;
  }
  if (nleft + nright == n) {
    vemzo_errmsg_sprintf("tobit: every observation of %s is censored: the model cannot be "
                         "estimated",
                         md.yname.c_str());
    return error_model(E_DATA);
  }
  if (n - nleft - nright <= k_asked + 1) {
    vemzo_errmsg_sprintf("tobit: too few uncensored observations (%d) for %d parameters",
                         n - nleft - nright, k_asked + 1);
    return error_model(E_DF);
  }

  // start from least squares on every observation
  LogLik f = [&lik](const VectorXd &t, MatrixXd *S) { return lik(t, S); };
  ScaleFit sf;
  discrete::MlSummary s;
  err = fit_slopes_and_scale(f, md, md.y, true, CMD_TOBIT, list, opt, cvar, dset, dropped, "tobit",
                             prn, sf, s);
  if (err)
    return error_model(err);
  const LdvFit &fit = sf.fit;
  const double se_sigma = sf.se_sigma;

  // the LR test of the slopes against the tobit with the constant alone
  if (s.df_num > 0 && md.has_const) {
    std::vector<double> ones(n, 1.0);
    TobitLik lik0{md, lik.kind, lo, hi, 1, ones.data()};
    LogLik f0 = [&lik0](const VectorXd &t, MatrixXd *S) { return lik0(t, S); };
    VectorXd th0(2);
    double m = 0;
    for (double v : md.y)
      m += v;
    th0[0] = m / n;
    th0[1] = fit.theta[k];
    LdvFit fit0;
    if (ldv_maximize(f0, n, th0, "tobit", 0, nullptr, fit0) == 0)
      s.lr_chisq = 2 * (fit.ll - fit0.ll);
    vemzo_error_clear();
  }

  s.yhat.resize(n);
  s.uhat.resize(n);
  VectorXd xb = index_at(md, fit.theta);
  for (int i = 0; i < n; i++) {
    s.yhat[i] = xb[i];
    s.uhat[i] = md.y[i] - xb[i];
  }
  Model m;
  model_init(&m);
  // the criteria count sigma among the parameters
  err = fill_scale_model(&m, s, md, dset, sf, k + 1, true);
  if (!err)
    err = model_add_stat(&m, "Left-censored observations", nleft, nullptr);
  if (!err)
    err = model_add_stat(&m, "Right-censored observations", nright, nullptr);
  if (!err)
    err = set_model_double(&m, "llimit", std::isnan(lo) ? -INFINITY : lo);
  if (!err)
    err = set_model_double(&m, "rlimit", std::isnan(hi) ? INFINITY : hi);
  if (!err)
    err = set_model_double(&m, "se_sigma", se_sigma);
  if (!err)
    err = set_estimator_name(&m, "Tobit");
  if (!err && nleft + nright == 0)
    err = model_add_note(&m, "No observation is censored at these limits: the estimates are "
                             "those of least squares, with the ML variance.\n");
  return discrete::finished_model(m, err);
}
