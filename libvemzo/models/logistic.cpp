// Logistic regression of a share or percentage: least squares of
// log(y / (ymax - y)) on the regressors, with the fitted values carried
// back to the scale of y.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using discrete::error_model;

namespace {

// Subtracts the unit means from y and the regressors of a panel's md and
// removes the constant (absorbed by the effects). zfit gets each
// observation's unit mean of y: the fit of the model with its effects is
// that mean plus the fit of the demeaned data.
int within_transform(ModelData &md, const Dataset *dset, int *nunits, std::vector<double> &zfit) {
  const int n = md.n;
  std::vector<int> unit(n);
  std::map<int, int> idx;
  for (int i = 0; i < n; i++) {
    const int u = md.obs[i] / dset->frequency;
    unit[i] = idx.emplace(u, static_cast<int>(idx.size())).first->second;
  }
  const int G = static_cast<int>(idx.size());
  std::vector<int> count(G, 0);
  for (int u : unit)
    count[u]++;
  auto demean = [&](double *v, std::vector<double> *means) {
    std::vector<double> s(G, 0.0);
    for (int i = 0; i < n; i++)
      s[unit[i]] += v[i];
    for (int i = 0; i < n; i++) {
      const double m = s[unit[i]] / count[unit[i]];
      if (means)
        (*means)[i] = m;
      v[i] -= m;
    }
  };
  demean(md.y.data(), &zfit);
  std::vector<double> X;
  std::vector<int> xlist;
  std::vector<std::string> xnames;
  for (int j = 0; j < md.k; j++) {
    if (md.xlist[j] == 0)
      continue;
    std::vector<double> col(md.X.begin() + static_cast<size_t>(j) * n,
                            md.X.begin() + static_cast<size_t>(j + 1) * n);
    std::vector<double> means(n);
    demean(col.data(), &means);
    X.insert(X.end(), col.begin(), col.end());
    xlist.push_back(md.xlist[j]);
    xnames.push_back(md.xnames[j]);
  }
  if (xlist.empty()) {
    vemzo_errmsg_set("logistic --fixed-effects: no regressor varies within the units");
    return E_NOVARS;
  }
  md.X = std::move(X);
  md.xlist = std::move(xlist);
  md.xnames = std::move(xnames);
  md.k = static_cast<int>(md.xlist.size());
  md.has_const = false;
  *nunits = G;
  if (n - G - md.k <= 0) {
    vemzo_errmsg_set("logistic --fixed-effects: too few observations for the unit effects");
    return E_DF;
  }
  return 0;
}

// The residual degrees of freedom of the within fit count the unit
// effects: sigma, the standard errors and the covariance are rescaled.
int fixed_effects_dof(Model *m, const OlsResult &res, int nunits) {
  const int df = res.df - nunits + (res.has_const ? 1 : 0);
  const double f = static_cast<double>(res.df) / df;
  m->resid_df = df;
  m->sigma *= std::sqrt(f);
  for (int i = 0; i < m->n_coeffs; i++)
    m->std_errors[i] *= std::sqrt(f);
  if (m->covariance_data)
    for (int i = 0; i < m->n_coeffs * m->n_coeffs; i++)
      m->covariance_data[i] *= f;
  char note[96];
  g_snprintf(note, sizeof note, "Fixed effects for %d units (within estimator).\n", nunits);
  return model_add_note(m, note);
}

} // namespace

Model logistic_driver(const int *list, Dataset *dset, OptionFlags opt) {
  const bool fe = (opt & vemzo_opt('F')) != 0;
  if (fe && !dataset_is_panel(dset)) {
    vemzo_errmsg_set("logistic --fixed-effects: the data are not a panel");
    return error_model(E_PDWRONG);
  }
  if (opt & (vemzo_opt('R') | vemzo_opt('C'))) {
    vemzo_errmsg_set("logistic: robust and clustered standard errors are not available yet");
    return error_model(E_NOTIMP);
  }
  ModelData md;
  int err = model_data_setup(list, dset, 0, md);
  if (err)
    return error_model(err);
  double ymax = NAN;
  if (opt & vemzo_opt('M')) {
    ymax = get_optval_double(CMD_LOGISTIC, vemzo_opt('M'), &err);
    if (err) {
      vemzo_errmsg_set("logistic --ymax: a number is needed");
      return error_model(E_ARGS);
    }
  } else {
    const double top = *std::max_element(md.y.begin(), md.y.end());
    ymax = top < 1 ? 1.0 : 100.0;
  }
  std::vector<double> z(md.n);
  for (int i = 0; i < md.n; i++) {
    const double y = md.y[i];
    if (!(y > 0 && y < ymax)) {
      char lab[OBSLEN];
      ntolabel(lab, md.obs[i], dset);
      vemzo_errmsg_sprintf("logistic: %s must lie strictly between 0 and %g (%g at observation "
                           "%s)",
                           md.yname.c_str(), ymax, y, lab);
      return error_model(E_DATA);
    }
    z[i] = std::log(y / (ymax - y));
  }
  const std::vector<double> y = md.y;
  md.y = z;
  int nunits = 0;
  std::vector<double> zfit(md.n, 0.0); // what the unit effects add to the fit
  if (fe)
    err = within_transform(md, dset, &nunits, zfit);
  if (err)
    return error_model(err);
  OlsResult res;
  err = ols_fit(md.y.data(), md.X.data(), md.n, md.k, res);
  if (err)
    return error_model(err);
  Model m;
  model_init(&m);
  err = model_fill_from_ols(&m, CMD_LOGISTIC, list, md, res, dset);
  if (!err && fe)
    err = fixed_effects_dof(&m, res, nunits);
  if (!err) {
    std::vector<double> yhat(md.n), uhat(md.n);
    for (int i = 0; i < md.n; i++) {
      yhat[i] = ymax / (1 + std::exp(-(zfit[i] + md.y[i] - res.uhat[i])));
      uhat[i] = y[i] - yhat[i];
    }
    model_set_fitted(&m, md, dset, uhat.data(), yhat.data());
    err = ldv::set_model_double(&m, "ymax", ymax);
  }
  if (!err) {
    char note[128];
    g_snprintf(note, sizeof note,
               "Dependent variable: log(%s / (%g - %s)); fitted values on the scale of %s.\n",
               md.yname.c_str(), ymax, md.yname.c_str(), md.yname.c_str());
    err = model_add_note(&m, note);
  }
  if (!err)
    err = ldv::set_estimator_name(&m, "Logistic");
  return discrete::finished_model(m, err);
}
