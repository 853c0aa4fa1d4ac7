// Logistic regression of a share or percentage: least squares of
// log(y / (ymax - y)) on the regressors, with the fitted values carried
// back to the scale of y.
#include <algorithm>
#include <cmath>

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

Model logistic_driver(const int *list, Dataset *dset, OptionFlags opt) {
  if (opt & vemzo_opt('F')) {
    vemzo_errmsg_set("logistic --fixed-effects: the fixed-effects form is not available yet");
    return error_model(E_NOTIMP);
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
  OlsResult res;
  err = ols_fit(md.y.data(), md.X.data(), md.n, md.k, res);
  if (err)
    return error_model(err);
  Model m;
  model_init(&m);
  err = model_fill_from_ols(&m, CMD_LOGISTIC, list, md, res, dset);
  if (!err) {
    std::vector<double> yhat(md.n), uhat(md.n);
    for (int i = 0; i < md.n; i++) {
      yhat[i] = ymax / (1 + std::exp(-(z[i] - res.uhat[i])));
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
