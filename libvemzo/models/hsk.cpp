// Heteroskedasticity-corrected least squares (hsk): OLS, an auxiliary
// regression of log(uhat^2) on the regressors (and their squares) giving the
// variance function, then weighted least squares with weights 1/exp(fitted).
#include <cmath>
#include <string>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>
#include <vemzo/robust.h>

Model hsk_model(const int *list, Dataset *dset, OptionFlags opt) {
  Model m;
  model_init(&m);
  ModelData md;
  int err = model_data_setup(list, dset, 0, md);
  OlsResult first;
  if (!err)
    err = ols_fit(md.y.data(), md.X.data(), md.n, md.k, first);
  if (!err) {
    // log(uhat^2) needs non-zero residuals; a perfect fit leaves only rounding noise
    bool perfect = first.ess <= 1e-20 * first.tss;
    for (int t = 0; t < md.n && !perfect; t++)
      perfect = first.uhat[t] == 0.0;
    if (perfect) {
      vemzo_errmsg_set("hsk: the OLS fit leaves a zero residual, so log(uhat^2) is not defined");
      err = E_DATA;
    }
  }
  std::vector<double> w;
  if (!err) {
    // auxiliary regressors: the constant, the kept regressors and (without
    // option N) their squares; squares that repeat a column (dummies) are
    // dropped by the fit as collinear
    const int n = md.n;
    std::vector<double> Z;
    int kz = 0;
    auto add_col = [&](const double *col, bool square) {
      for (int t = 0; t < n; t++)
        Z.push_back(square ? col[t] * col[t] : col[t]);
      kz++;
    };
    std::vector<double> ones(n, 1.0);
    add_col(ones.data(), false);
    for (int i = 0; i < first.ncoeff; i++) {
      int j = first.kept[i];
      if (md.xlist[j] != 0)
        add_col(md.X.data() + static_cast<size_t>(j) * n, false);
    }
    if (!(opt & vemzo_opt('N'))) {
      for (int i = 0; i < first.ncoeff; i++) {
        int j = first.kept[i];
        if (md.xlist[j] != 0)
          add_col(md.X.data() + static_cast<size_t>(j) * n, true);
      }
    }
    std::vector<double> lu2(n);
    for (int t = 0; t < n; t++)
      lu2[t] = std::log(first.uhat[t] * first.uhat[t]);
    OlsResult aux;
    err = ols_fit(lu2.data(), Z.data(), n, kz, aux);
    if (err) {
      std::string msg = std::string("hsk: the auxiliary regression failed: ") + vemzo_errmsg_get();
      vemzo_errmsg_set(msg.c_str());
    } else {
      w.resize(n);
      for (int t = 0; t < n; t++)
        w[t] = 1.0 / std::exp(aux.yhat[t]);
    }
  }
  if (!err)
    err = lsq_fit_into_model(&m, CMD_HSK, list, md, &w, dset, opt, CMD_HSK);
  if (!err) {
    // the weights: not a series of the dataset, kept with the model
    size_t sz = sizeof(double) * static_cast<size_t>(dset->obs_count);
    auto *wfull = static_cast<double *>(g_try_malloc(sz));
    if (wfull != nullptr) {
      for (int t = 0; t < dset->obs_count; t++)
        wfull[t] = NAN;
      for (int t = 0; t < md.n; t++)
        wfull[md.obs[t]] = w[t];
      err = vemzo_model_set_data(&m, "hsk_weights", wfull, MODEL_DATA_DOUBLE_ARRAY, sz);
    } else {
      err = E_ALLOC;
    }
  }
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}
