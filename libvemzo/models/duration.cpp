// Duration models in the accelerated-failure-time form log t = x'b +
// sigma w, by maximum likelihood: Weibull (w extreme-value), exponential
// (the Weibull with sigma 1), log-logistic (w logistic) and log-normal (w
// normal), with optional right censoring. The log-likelihood is that of
// the durations themselves (it includes -log t).
#include <algorithm>
#include <cmath>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using namespace ldv;
using discrete::error_model;

namespace {

// The values index the names table in dist_name, so the two orders must agree. The switches below
// let WEIBULL and EXPONENTIAL share their default branch.
enum DurDist { WEIBULL, EXPONENTIAL, LOGLOGISTIC, LOGNORMAL };

// log f(w) or log S(w) of the standardised error, and its derivative in w.
void log_density(int dist, double w, double *lf, double *dlf) {
  switch (dist) {
  case LOGLOGISTIC:
    *lf = w - 2 * discrete::log1pexp(w);
    *dlf = 1 - 2 * discrete::logistic_cdf(w);
    return;
  case LOGNORMAL:
    *lf = -0.5 * w * w - 0.91893853320467274178;
    *dlf = -w;
    return;
  // Weibull and exponential both have f(w) = exp(w - exp(w)); at w = 0 that gives a log density of
  // -1 and a slope of 0.
  default: {
    const double ew = std::exp(w);
    *lf = w - ew;
    *dlf = 1 - ew;
  }
  }
}

void log_survivor(int dist, double w, double *ls, double *dls) {
  switch (dist) {
  case LOGLOGISTIC:
    *ls = -discrete::log1pexp(w);
    *dls = -discrete::logistic_cdf(w);
    return;
  // By symmetry 1 - Phi(w) equals Phi(-w); taking the log of the lower tail keeps its precision at
  // large w, where 1 - Phi(w) would round to zero.
  case LOGNORMAL:
    *ls = discrete::normal_log_cdf(-w);
    *dls = -discrete::normal_mills(-w);
    return;
  // Here S(w) = exp(-exp(w)), so log S and its derivative are the same number, -1 for both at w =
  // 0.
  default:
    *ls = -std::exp(w);
    *dls = *ls;
  }
}

// The log-likelihood as a function object. The parameter vector holds the k slopes and then log
// sigma, which the exponential leaves out. Only a reference to md is kept, so md must outlive the
// object, and logt and cens need one entry per row of md.
struct DurLik {
  const ModelData &md;
  std::vector<double> logt;
  std::vector<bool> cens;
  int dist;

  double operator()(const VectorXd &th, MatrixXd *S) const {
    const int n = md.n, k = md.k;
    const bool fixed = dist == EXPONENTIAL;
    // The scale is searched as log sigma, which keeps sigma positive without a constraint; the
    // exponential fixes it at log 1 = 0.
    const double lsig = fixed ? 0.0 : th[k];
    // The test is negated so that a NaN is refused along with values outside the range, before exp
    // can overflow or w divide by nearly zero.
    if (!(lsig > -30 && lsig < 30))
      return NAN;
    const double sig = std::exp(lsig);
    Eigen::Map<const MatrixXd> X(md.X.data(), n, k);
    VectorXd xb = index_at(md, th);
    double ll = 0;
    for (int i = 0; i < n; i++) {
      const double w = (logt[i] - xb[i]) / sig;
      double l, d, dl;
      if (cens[i]) {
        log_survivor(dist, w, &l, &d);
        ll += l;
        // Since w = (log t - x'b) / sigma, its derivative in log sigma is -w, and the chain rule
        // gives -d * w.
        dl = -d * w;
      } else {
        log_density(dist, w, &l, &d);
        // The density of t itself is f(w) / (sigma t), hence the two terms subtracted. A censored
        // row contributes a probability, not a density, so it has neither.
        ll += l - lsig - logt[i];
        // The extra -1 is the derivative of the -lsig term.
        dl = -d * w - 1;
      }
      if (S) {
        // The derivative of w in b is -x / sigma. Each observation fills its own row, so S needs n
        // rows and k columns, plus one for log sigma unless the distribution is exponential.
        S->row(i).head(k) = (-d / sig) * X.row(i);
        if (!fixed)
          (*S)(i, k) = dl;
      }
    }
    return ll;
  }
};

const char *dist_name(int dist) {
  static const char *names[] = {"Weibull", "exponential", "log-logistic", "log-normal"};
  return names[dist];
}

// The median duration at index xb: exp(xb + sigma m), m the median of w.
double median_of(int dist, double xb, double sig) {
  // For the extreme-value error, exp(-exp(m)) = 1/2 gives m = log(log 2), about -0.367; with xb =
  // 0 and sigma = 1 the median is 0.693. The other two errors are symmetric about 0.
  const double m = dist == WEIBULL || dist == EXPONENTIAL ? std::log(std::log(2.0)) : 0.0;
  return std::exp(xb + sig * m);
}

// The mean duration at index xb (NaN where it does not exist).
double mean_of(int dist, double xb, double sig) {
  switch (dist) {
  case LOGNORMAL:
    return std::exp(xb + 0.5 * sig * sig);
  case LOGLOGISTIC:
    // The mean is finite only for sigma below 1: at 0.5 it is exp(xb) times pi/2, about 1.571, and
    // it grows without bound as sigma nears 1.
    return sig < 1 ? std::exp(xb) * M_PI * sig / std::sin(M_PI * sig) : NAN;
  default:
    // With sigma = 1, tgamma(2) = 1 and the mean reduces to exp(xb), the exponential case.
    return std::exp(xb) * std::tgamma(1 + sig);
  }
}

} // namespace

Model duration_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const OptionFlags E = vemzo_opt('E'), L = vemzo_opt('L'), Z = vemzo_opt('Z');
  if (incompatible_options(opt, E | L | Z)) {
    vemzo_errmsg_set("duration: choose one of --exponential, --loglogistic and --lognormal");
    return error_model(E_BADCOMBO);
  }
  const int dist = (opt & E)   ? EXPONENTIAL
                   : (opt & L) ? LOGLOGISTIC
                   : (opt & Z) ? LOGNORMAL
                               : WEIBULL;
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("No dependent variable was given");
    return error_model(E_NOVARS);
  }
  std::vector<int> cl = list_sublist(list, 1);
  if (cl[0] > 1) {
    vemzo_errmsg_set("duration: only one censoring series can follow the separator");
    return error_model(E_ARGS);
  }
  const int cvar_cens = cl[0] == 1 ? cl[1] : 0;
  // Series 0 is refused, which leaves cvar_cens = 0 free to mean that no censoring indicator was
  // given.
  if (cl[0] == 1 && (cvar_cens <= 0 || cvar_cens >= dset->series_count)) {
    vemzo_errmsg_set("duration: the censoring indicator must be a series");
    return error_model(E_DATA);
  }
  ModelData md;
  int cvar = 0;
  int err = discrete::ml_data_setup(list, dset, CMD_DURATION, opt, cvar_cens, md, &cvar);
  if (err)
    return error_model(err);
  if (md.k == 0) {
    vemzo_errmsg_set("No regressors were given");
    return error_model(E_NOVARS);
  }
  std::vector<int> dropped;
  err = discrete::drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  // Read k only after the collinear columns are dropped, since the parameter count and the layout
  // of the likelihood rest on it.
  const int n = md.n, k = md.k;
  DurLik lik{md, std::vector<double>(n), std::vector<bool>(n, false), dist};
  int ncens = 0;
  for (int i = 0; i < n; i++) {
    // Written as a negation so that NaN fails too; the log taken below needs a strictly positive
    // value.
    if (!(md.y[i] > 0)) {
      char lab[OBSLEN];
      ntolabel(lab, md.obs[i], dset);
      vemzo_errmsg_sprintf("duration: the durations must be positive (%s is %g at observation "
                           "%s)",
                           md.yname.c_str(), md.y[i], lab);
      return error_model(E_DATA);
    }
    lik.logt[i] = std::log(md.y[i]);
    if (cvar_cens > 0) {
      // md.obs maps row i of the estimation data to its position in the dataset, as the two
      // indexes can differ. A missing indicator also fails the 0/1 test, because NaN compares
      // unequal to both.
      const double c = dset->values[cvar_cens][md.obs[i]];
      if (c != 0 && c != 1) {
        vemzo_errmsg_sprintf("The variable '%s' is not a 0/1 variable.",
                             dset->series_names[cvar_cens]);
        return error_model(E_DATA);
      }
      lik.cens[i] = c == 1;
      ncens += c == 1;
    }
  }
  // With censored rows only, the likelihood is a sum of log S terms, which rise towards 0 as the
  // predicted durations grow, so nothing would pin the estimates down.
  if (ncens == n) {
    vemzo_errmsg_set("duration: every duration is censored: the model cannot be estimated");
    return error_model(E_DATA);
  }
  // All but the exponential estimate log sigma besides the k slopes.
  const int np = dist == EXPONENTIAL ? k : k + 1;
  if (n <= np) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, np);
    return error_model(E_DF);
  }
  // The wrapper captures lik by reference, so lik must stay in scope while the fit runs.
  LogLik f = [&lik](const VectorXd &t, MatrixXd *S) { return lik(t, S); };
  ScaleFit sf;
  discrete::MlSummary s;
  err = fit_slopes_and_scale(f, md, lik.logt, dist != EXPONENTIAL, CMD_DURATION, list, opt, cvar,
                             dset, dropped, "duration", prn, sf, s);
  if (err)
    return error_model(err);
  const LdvFit &fit = sf.fit;
  const double sigma = sf.sigma, se_sigma = sf.se_sigma;
  VectorXd xb = index_at(md, fit.theta);
  const bool medians = (opt & vemzo_opt('M')) != 0;
  s.yhat.resize(n);
  s.uhat.resize(n);
  for (int i = 0; i < n; i++) {
    // For a log-logistic fit with sigma of 1 or more the mean is NaN at every observation, while
    // the median stays finite.
    s.yhat[i] = medians ? median_of(dist, xb[i], sigma) : mean_of(dist, xb[i], sigma);
    // generalised (Cox-Snell) residuals: -log S(t)
    double ls, d;
    // For the exponential, -log S is t / exp(xb): a duration of 3 with exp(xb) = 2 gives a
    // residual of 1.5.
    log_survivor(dist, (lik.logt[i] - xb[i]) / sigma, &ls, &d);
    s.uhat[i] = -ls;
  }
  Model m;
  model_init(&m);
  err = fill_scale_model(&m, s, md, dset, sf, np, dist != EXPONENTIAL);
  m.fstat = NAN;
  // From here on each step runs only if the ones before it succeeded, so finished_model receives
  // the first error met.
  if (!err && dist != EXPONENTIAL)
    err = set_model_double(&m, "se_sigma", se_sigma);
  if (!err)
    err = model_add_stat(&m, "Censored observations", ncens, nullptr);
  if (!err && cvar_cens > 0)
    err = vemzo_model_set_int(&m, "cens_var", cvar_cens);
  if (!err) {
    char name[64];
    g_snprintf(name, sizeof name, "Duration (%s)", dist_name(dist));
    err = set_estimator_name(&m, name);
  }
  if (!err)
    err = model_add_note(&m, medians ? "Fitted values are the median durations.\n"
                                     : "Fitted values are the mean durations; the residuals are "
                                       "generalised (Cox-Snell) residuals.\n");
  return discrete::finished_model(m, err);
}
