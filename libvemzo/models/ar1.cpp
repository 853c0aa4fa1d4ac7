// Feasible GLS with AR(1) errors (ar1): Cochrane-Orcutt, Prais-Winsten and
// the Hildreth-Lu grid search, each finished by the transformed regression.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/strings.h>

#include "libvemzo/models/ar.h"

namespace {

constexpr double RHO_TOL = 1e-10; // convergence: change in rho between iterations
constexpr int MAX_ITER = 100;
constexpr int HILU_POINTS = 199; // rho = -0.99, -0.98, ..., 0.99

enum Ar1Method { AR1_CORC, AR1_PWE, AR1_HILU };

const char *method_name(int method) {
  return method == AR1_PWE    ? "Prais-Winsten"
         : method == AR1_HILU ? "Hildreth-Lu"
                              : "Cochrane-Orcutt";
}

// The data of the regression transformed at rho: y_t - rho y_{t-1} and the
// same for each column of X, for t from the second observation; with
// Prais-Winsten the first observation is kept, scaled by sqrt(1 - rho^2).
void transform(const ModelData &md, double rho, bool pw, ModelData &tr) {
  const int n = md.n, k = md.k, first = pw ? 0 : 1, m = n - first;
  tr = md;
  tr.n = m;
  tr.obs.assign(md.obs.begin() + first, md.obs.end());
  tr.t1 = tr.obs.front();
  tr.has_gaps = false;
  tr.y.resize(m);
  tr.X.resize(static_cast<size_t>(m) * k);
  const double s = pw ? std::sqrt(1.0 - rho * rho) : 0.0;
  for (int t = first; t < n; t++)
    tr.y[t - first] = t == 0 ? s * md.y[0] : md.y[t] - rho * md.y[t - 1];
  for (int j = 0; j < k; j++) {
    const double *x = md.X.data() + static_cast<size_t>(j) * n;
    double *d = tr.X.data() + static_cast<size_t>(j) * m;
    for (int t = first; t < n; t++)
      d[t - first] = t == 0 ? s * x[0] : x[t] - rho * x[t - 1];
  }
}

// The regression of u_t on u_{t-1} (no constant): the estimate of rho.
double rho_of(const std::vector<double> &u) {
  double num = 0, den = 0;
  for (size_t t = 1; t < u.size(); t++) {
    num += u[t] * u[t - 1];
    den += u[t - 1] * u[t - 1];
  }
  return den > 0 ? num / den : NAN;
}

// Fits the regression transformed at rho; a column dropped there as
// collinear is an error (the original columns are independent).
int fit_at(const ModelData &md, double rho, bool pw, ModelData &tr, OlsResult &res) {
  transform(md, rho, pw, tr);
  int err = ols_fit(tr.y.data(), tr.X.data(), tr.n, tr.k, res);
  if (!err && !res.dropped.empty()) {
    vemzo_errmsg_sprintf("The regressors are collinear after the transformation at rho = %g", rho);
    err = E_SINGULAR;
  }
  return err;
}

int rho_out_of_range(double rho, int iter) {
  if (std::isnan(rho)) {
    vemzo_errmsg_set("The estimate of rho could not be computed");
    return E_NAN;
  }
  if (iter > 0)
    vemzo_errmsg_sprintf("The estimate of rho reached %g at iteration %d: the AR(1) error "
                         "process must be stationary (|rho| < 1)",
                         rho, iter);
  else
    vemzo_errmsg_sprintf("The first estimate of rho is %g: the AR(1) error process must be "
                         "stationary (|rho| < 1)",
                         rho);
  return E_DATA;
}

// Iterates rho from rho0 (Cochrane-Orcutt, or Prais-Winsten with pw) until
// it changes by less than RHO_TOL; *rho gets the rho of the last
// transformation. Prints the iterations when prn is not NULL.
int iterate_rho(const ModelData &md, double rho0, bool pw, double *rho, PrintBuffer *prn) {
  if (prn)
    pprintf(prn, "\n%s iterations:\n\n  %4s %12s %16s\n", pw ? "Prais-Winsten" : "Cochrane-Orcutt",
            "iter", "rho", "ESS");
  double r = rho0;
  for (int iter = 1; iter <= MAX_ITER; iter++) {
    ModelData tr;
    OlsResult res;
    int err = fit_at(md, r, pw, tr, res);
    if (err)
      return err;
    if (prn)
      pprintf(prn, "  %4d %12.8f %16.8g\n", iter, r, res.ess);
    double rn = rho_of(level_resids(md, res.coeff));
    if (!(std::fabs(rn) < 1.0))
      return rho_out_of_range(rn, iter);
    if (std::fabs(rn - r) < RHO_TOL) {
      *rho = r;
      if (prn)
        pputc(prn, '\n');
      return 0;
    }
    r = rn;
  }
  vemzo_errmsg_sprintf("%s: no convergence in %d iterations (rho = %g)",
                       pw ? "Prais-Winsten" : "Cochrane-Orcutt", MAX_ITER, r);
  return E_NOCONV;
}

// Hildreth-Lu search: the rho of the grid with the smallest error sum of
// squares of the Cochrane-Orcutt transformed regression.
int hilu_search(const ModelData &md, double *rho, std::vector<double> &ess, PrintBuffer *prn) {
  ess.assign(HILU_POINTS, NAN);
  int best = -1;
  for (int i = 0; i < HILU_POINTS; i++) {
    double r = -0.99 + 0.01 * i;
    ModelData tr;
    OlsResult res;
    int err = fit_at(md, r, false, tr, res);
    if (err)
      return err;
    ess[i] = res.ess;
    if (best < 0 || res.ess < ess[best])
      best = i;
  }
  *rho = -0.99 + 0.01 * best;
  if (prn)
    pprintf(prn,
            "\nHildreth-Lu search over rho from -0.99 to 0.99 in steps of 0.01:\n"
            "  smallest ESS %.8g at rho = %.2f\n",
            ess[best], *rho);
  return 0;
}

// Squared standard error of rho from the regression of the final residuals
// u_t on u_{t-1} at the final rho: sum e_t^2 / (m - 1) / sum u_{t-1}^2 over
// the m = n - 1 pairs, e_t = u_t - rho u_{t-1}.
double rho_std_error(const std::vector<double> &u, double rho) {
  const size_t n = u.size();
  if (n < 3)
    return NAN;
  double see = 0, sll = 0;
  for (size_t t = 1; t < n; t++) {
    double e = u[t] - rho * u[t - 1];
    see += e * e;
    sll += u[t - 1] * u[t - 1];
  }
  return sll > 0 ? std::sqrt(see / static_cast<double>(n - 2) / sll) : NAN;
}

int real_ar1(Model *pmod, const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (list != nullptr)
    for (int i = 1; i <= list[0]; i++)
      if (list[i] == VEMZO_LISTSEP) {
        vemzo_errmsg_set("ar1: the list takes no ';' separator");
        return E_ARGS;
      }
  const int method = (opt & vemzo_opt('H'))   ? AR1_HILU
                     : (opt & vemzo_opt('P')) ? AR1_PWE
                                              : AR1_CORC;
  if ((opt & vemzo_opt('H')) && (opt & vemzo_opt('P'))) {
    vemzo_errmsg_set("ar1: the options --hilu and --pwe cannot be combined");
    return E_BADCOMBO;
  }
  ModelData md0;
  int err = model_data_setup(list, dset, MD_CONTIGUOUS | MD_NEED_TS, md0);
  if (err)
    return err;
  if (md0.k < 1) {
    vemzo_errmsg_set("ar1: no regressors were given");
    return E_NOVARS;
  }

  // regressors that are exactly collinear are dropped, as by ols
  OlsResult res0;
  err = ols_fit(md0.y.data(), md0.X.data(), md0.n, md0.k, res0);
  if (err)
    return err;
  ModelData md = md0;
  if (!res0.dropped.empty()) {
    md.X.clear();
    md.xlist.clear();
    md.xnames.clear();
    for (int j : res0.kept) {
      md.X.insert(md.X.end(), md0.X.begin() + static_cast<size_t>(j) * md0.n,
                  md0.X.begin() + static_cast<size_t>(j + 1) * md0.n);
      md.xlist.push_back(md0.xlist[j]);
      md.xnames.push_back(md0.xnames[j]);
    }
    md.k = static_cast<int>(md.xlist.size());
  }
  if (md.n - 1 <= md.k) {
    // the model as specified, before collinear columns went
    vemzo_errmsg_sprintf("ar1: %d observations are too few for %d regressors", md.n, md0.k);
    return E_DF;
  }

  PrintBuffer *iprn = (opt & vemzo_opt('Q')) ? nullptr : prn;
  const bool pw = method == AR1_PWE;
  double rho = 0;
  std::vector<double> hilu_ess;
  if (method == AR1_HILU) {
    err = hilu_search(md, &rho, hilu_ess, iprn);
    if (!err && !(opt & vemzo_opt('N')))
      err = iterate_rho(md, rho, false, &rho, iprn);
  } else {
    double r0 = rho_of(res0.uhat);
    if (!(std::fabs(r0) < 1.0))
      err = rho_out_of_range(r0, 0);
    else
      err = iterate_rho(md, r0, pw, &rho, iprn);
  }
  if (err)
    return err;

  // the final transformed regression
  ModelData tr;
  OlsResult res;
  err = fit_at(md, rho, pw, tr, res);
  if (err)
    return err;
  const int m = tr.n, k = res.ncoeff;
  int const_pos = -1;
  for (int i = 0; i < k; i++)
    if (md.xlist[i] == 0)
      const_pos = i;
  transformed_fit_stats(md, tr, const_pos, res);
  err = model_fill_from_ols(pmod, CMD_AR1, list, tr, res, dset);
  if (err)
    return err;
  pmod->options = opt;
  // fitted values on the original scale: y_t minus the innovation
  for (int t = 0; t < m; t++) {
    int s = tr.obs[t];
    pmod->yhat[s] = dset->values[md.depvar][s] - pmod->uhat[s];
  }
  if (!res0.dropped.empty()) {
    pmod->dropped_list = vemzo_list_new(static_cast<int>(res0.dropped.size()));
    for (size_t i = 0; i < res0.dropped.size(); i++)
      pmod->dropped_list[i + 1] = md0.xlist[res0.dropped[i]];
  }

  double serho = rho_std_error(level_resids(md, res.coeff), rho);
  pmod->ar_info = g_new0(ArInfo, 1);
  pmod->ar_info->arlist = vemzo_list_new(1);
  pmod->ar_info->arlist[1] = 1;
  pmod->ar_info->rho = g_new(double, 1);
  pmod->ar_info->sderr = g_new(double, 1);
  pmod->ar_info->rho[0] = rho;
  pmod->ar_info->sderr[0] = serho;

  err = model_add_stat(pmod, "AR(1) coefficient rho", rho, nullptr);
  if (!err)
    err = model_add_stat(pmod, "Std. error of rho", serho, nullptr);
  if (!err)
    err = model_add_note(pmod, pw ? "Statistics are based on the transformed data\n"
                                  : "Statistics are based on the rho-differenced data\n");
  if (!err) {
    // the estimated rho under the key the equation printers read
    double *v = g_new(double, 1);
    v[0] = rho;
    err = vemzo_model_set_data(pmod, "rho_gls", v, MODEL_DATA_DOUBLE_ARRAY, sizeof(double));
  }
  if (!err && !hilu_ess.empty()) {
    // the search curve, for a plot of ESS against rho
    double *v = g_new(double, HILU_POINTS);
    std::copy(hilu_ess.begin(), hilu_ess.end(), v);
    err = vemzo_model_set_data(pmod, "hilu_ess", v, MODEL_DATA_DOUBLE_ARRAY,
                               sizeof(double) * HILU_POINTS);
  }
  if (!err && iprn)
    pprintf(iprn, "%s: final rho = %.6f\n", method_name(method), rho);
  return err;
}

} // namespace

Model ar1_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  Model m;
  model_init(&m);
  int err = real_ar1(&m, list, dset, opt, prn);
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}
