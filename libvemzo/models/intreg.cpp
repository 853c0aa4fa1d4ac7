// Interval regression: a normal linear model for a latent variable known
// to lie between a lower and an upper bound at each observation (an NA
// bound leaves that end open, equal bounds give a point), by maximum
// likelihood in (b, log sigma).
#include <algorithm>
#include <cmath>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/strings.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"
#include "libvemzo/models/mle_internal.h"

using namespace ldv;
using discrete::error_model;

namespace {

// Turns a list and dataset into an estimated model in one pass run by interval_model. intreg_data
// selects the rows and fills md and both bounds, collinear columns go next, and then each row gets
// a kind from its finite bounds. IntLik uses that kind to pick the row's likelihood term and
// scores, which the shared ldv code maximises. Row i of lo, hi, kind and md.X is the same
// observation, md.obs[i], so they must stay in step.
constexpr double inv_sqrt_2pi = 0.39894228040143267794;

double npdf(double z) {
  return std::isinf(z) ? 0.0 : inv_sqrt_2pi * std::exp(-0.5 * z * z);
}

// log(Phi(b) - Phi(a)) for a < b, from the tail where the difference keeps
// its digits.
double log_normal_interval(double a, double b) {
  // Far above zero both values of Phi are near 1 and their difference would cancel, so upper tails
  // are subtracted: a = 5, b = 6 gives 2.87e-7 less 9.87e-10. An infinite end needs no case of its
  // own, since erfc is then 0 or 2.
  if (a > 0)
    return std::log(0.5 * (std::erfc(a / M_SQRT2) - std::erfc(b / M_SQRT2)));
  return std::log(0.5 * (std::erfc(-b / M_SQRT2) - std::erfc(-a / M_SQRT2)));
}

// The values index counts and labels in interval_model, so the order must agree there.
enum IntKind { POINT, INTERVAL, LEFT_OPEN, RIGHT_OPEN };

struct IntLik {
  const ModelData &md;
  std::vector<double> lo, hi;
  std::vector<int> kind;

  // th holds the k slopes, then log sigma. When S is not null it must already be n by k + 1, and
  // row i receives the scores of observation i in that order.
  double operator()(const VectorXd &th, MatrixXd *S) const {
    const int n = md.n, k = md.k;
    const double ls = th[k];
    // Keeps exp(ls) clear of overflow and zero. The negated form also catches a NaN ls, and
    // max_problem reports the NaN result as a failed evaluation.
    if (!(ls > -50 && ls < 50))
      return NAN;
    const double s = std::exp(ls);
    Eigen::Map<const MatrixXd> X(md.X.data(), n, k);
    VectorXd xb = index_at(md, th);
    double ll = 0;
    for (int i = 0; i < n; i++) {
      double dxb = 0, dls = 0;
      if (kind[i] == POINT) {
        const double z = (lo[i] - xb[i]) / s;
        ll += -0.5 * z * z - ls - 0.91893853320467274178;
        dxb = z / s;
        dls = z * z - 1;
      } else {
        const double a = kind[i] == LEFT_OPEN ? -INFINITY : (lo[i] - xb[i]) / s;
        const double b = kind[i] == RIGHT_OPEN ? INFINITY : (hi[i] - xb[i]) / s;
        const double lp = log_normal_interval(a, b);
        ll += lp;
        const double P = std::exp(lp);
        const double pa = npdf(a), pb = npdf(b);
        // Per unit of the index a and b both move by -1/s, and per unit of log sigma by -a and -b.
        // For a = -1, b = 1 the densities cancel, so dxb is 0, while dls is -0.484 / 0.683 =
        // -0.709.
        dxb = (pa - pb) / (s * P);
        // Zero density times an infinite bound would be NaN, so an open end contributes an
        // explicit 0.
        dls = ((std::isinf(a) ? 0 : pa * a) - (std::isinf(b) ? 0 : pb * b)) / P;
      }
      if (S) {
        S->row(i).head(k) = dxb * X.row(i);
        (*S)(i, k) = dls;
      }
    }
    return ll;
  }
};

// The observations of the sample where every regressor and at least one
// bound are valid.
int intreg_data(const int *list, const Dataset *dset, OptionFlags opt, ModelData &md,
                std::vector<double> &lo, std::vector<double> &hi, int *cvar) {
  if (list == nullptr || list[0] < 3) {
    vemzo_errmsg_set("intreg: give the lower bound, the upper bound and the regressors");
    return E_ARGS;
  }
  for (int i = 1; i <= list[0]; i++) {
    // Series 0 is the constant, accepted among the regressors but not as a bound.
    if (list[i] < 0 || list[i] >= dset->series_count || (i <= 2 && list[i] == 0)) {
      vemzo_errmsg_set("intreg: give the lower bound, the upper bound and the regressors");
      return E_INVARG;
    }
  }
  int err = discrete::cluster_series(CMD_INTREG, opt, dset, cvar);
  if (err)
    return err;
  const int lv = list[1], hv = list[2];
  // Count-first list of the regressors alone: a list holding 4, 7, 8, 0, 3 becomes 2, 0, 3.
  std::vector<int> xl(1, 0);
  for (int i = 3; i <= list[0]; i++)
    xl.push_back(list[i]);
  xl[0] = static_cast<int>(xl.size()) - 1;
  md = ModelData();
  md.depvar = lv;
  md.yname = dset->series_names[lv];
  for (int t : ml_sample_obs(dset)) {
    // Any non-finite bound counts as open, so one finite bound is enough to keep the row.
    bool ok = std::isfinite(dset->values[lv][t]) || std::isfinite(dset->values[hv][t]);
    for (int j = 1; ok && j <= xl[0]; j++)
      ok = xl[j] == 0 || std::isfinite(dset->values[xl[j]][t]);
    if (ok && *cvar > 0)
      ok = std::isfinite(dset->values[*cvar][t]);
    if (ok)
      md.obs.push_back(t);
  }
  md.n = static_cast<int>(md.obs.size());
  if (md.n == 0) {
    vemzo_errmsg_set("intreg: no usable observations");
    return E_TOOFEW;
  }
  md.t1 = md.obs.front();
  md.t2 = md.obs.back();
  md.has_gaps = md.t2 - md.t1 + 1 != md.n;
  md.k = xl[0];
  md.X = model_data_columns(md, dset, xl.data());
  for (int j = 1; j <= xl[0]; j++) {
    md.xlist.push_back(xl[j]);
    md.xnames.push_back(xl[j] == 0 ? "const" : dset->series_names[xl[j]]);
    md.has_const = md.has_const || xl[j] == 0;
  }
  lo = series_at(md, dset, lv);
  hi = series_at(md, dset, hv);
  md.y.resize(md.n);
  for (int i = 0; i < md.n; i++) {
    if (std::isfinite(lo[i]) && std::isfinite(hi[i]) && lo[i] > hi[i]) {
      char lab[OBSLEN];
      ntolabel(lab, md.obs[i], dset);
      vemzo_errmsg_sprintf("intreg: the lower bound exceeds the upper bound at observation %s",
                           lab);
      return E_DATA;
    }
    // the midpoint, or the finite bound, stands for y in the start values
    md.y[i] = std::isfinite(lo[i]) && std::isfinite(hi[i]) ? 0.5 * (lo[i] + hi[i])
              : std::isfinite(lo[i])                       ? lo[i]
                                                           : hi[i];
  }
  return 0;
}

} // namespace

Model interval_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  ModelData md;
  std::vector<double> lo, hi;
  int cvar = 0;
  int err = intreg_data(list, dset, opt, md, lo, hi, &cvar);
  if (err)
    return error_model(err);
  std::vector<int> dropped;
  err = discrete::drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  const int n = md.n, k = md.k;
  IntLik lik{md, lo, hi, std::vector<int>(n)};
  int counts[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; i++) {
    const bool fl = std::isfinite(lo[i]), fh = std::isfinite(hi[i]);
    // intreg_data keeps no row without a finite bound, so a LEFT_OPEN row has a finite upper one.
    lik.kind[i] = !fl ? LEFT_OPEN : !fh ? RIGHT_OPEN : lo[i] == hi[i] ? POINT : INTERVAL;
    counts[lik.kind[i]]++;
  }
  // The slopes and log sigma make k + 1 parameters, and one residual degree of freedom must
  // remain: k = 3 needs n of at least 5.
  if (n <= k + 1) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, k + 1);
    return error_model(E_DF);
  }
  if (counts[POINT] + counts[INTERVAL] == 0) {
    vemzo_errmsg_set("intreg: every observation is open on one side: the model cannot be "
                     "estimated");
    return error_model(E_DATA);
  }
  // f refers to lik and lik to md, so both must outlive the fit and its covariance.
  LogLik f = [&lik](const VectorXd &t, MatrixXd *S) { return lik(t, S); };
  ScaleFit sf;
  discrete::MlSummary s;
  err = fit_slopes_and_scale(f, md, md.y, true, CMD_INTREG, list, opt, cvar, dset, dropped,
                             "intreg", prn, sf, s);
  if (err)
    return error_model(err);
  const LdvFit &fit = sf.fit;
  const double se_sigma = sf.se_sigma;
  VectorXd xb = index_at(md, fit.theta);
  s.yhat.assign(xb.data(), xb.data() + n);
  s.uhat.assign(n, NAN); // the latent variable is not observed
  Model m;
  model_init(&m);
  err = fill_scale_model(&m, s, md, dset, sf, k + 1, true);
  m.fstat = NAN;
  const char *labels[4] = {"Point observations", "Interval observations", "Left-unbounded",
                           "Right-unbounded"};
  for (int j = 0; j < 4 && !err; j++)
    err = model_add_stat(&m, labels[j], counts[j], nullptr);
  // md.depvar records the lower bound's series, so the upper one is stored under its own key.
  if (!err)
    err = vemzo_model_set_int(&m, "hivar", list[2]);
  if (!err)
    err = set_model_double(&m, "se_sigma", se_sigma);
  if (!err)
    err = set_estimator_name(&m, "Interval estimates");
  return discrete::finished_model(m, err);
}
