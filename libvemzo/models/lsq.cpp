// Ordinary and weighted least squares (ols, wls): the data set up, the
// pivoted-QR fit, the model filled in, and the robust covariance when asked.
#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>
#include <vemzo/robust.h>
#include <vemzo/strings.h>

namespace {

// Replaces the statistics that ols_fit computed on the transformed data
// sqrt(w) y, sqrt(w) X by those of weighted least squares: with a constant
// the total sum of squares is centred on the weighted mean of y (so that
// R-squared and F are those of the weighted regression), and the
// log-likelihood gains the Jacobian term 0.5 sum log w.
void weighted_statistics(OlsResult &res, const ModelData &md, const std::vector<double> &w,
                         int const_kept) {
  const int n = md.n;
  double sw = 0, swy = 0, slogw = 0;
  for (int t = 0; t < n; t++) {
    sw += w[t];
    swy += w[t] * md.y[t];
    if (w[t] > 0)
      slogw += std::log(w[t]);
  }
  res.has_const = const_kept;
  int c = const_kept ? 1 : 0;
  if (const_kept) {
    double ybw = swy / sw, tss = 0;
    for (int t = 0; t < n; t++)
      tss += w[t] * (md.y[t] - ybw) * (md.y[t] - ybw);
    res.tss = tss;
  } else {
    double tss = 0;
    for (int t = 0; t < n; t++)
      tss += w[t] * md.y[t] * md.y[t];
    res.tss = tss;
  }
  res.rsq = res.tss > 0 ? 1.0 - res.ess / res.tss : NAN;
  res.adj_rsq = res.df > 0 ? 1.0 - (1.0 - res.rsq) * (n - c) / res.df : NAN;
  res.df_num = res.ncoeff - c;
  if (res.df_num > 0 && res.df > 0 && res.ess > 0) {
    res.fstat = ((res.tss - res.ess) / res.df_num) / (res.ess / res.df);
    res.f_pvalue = snedecor_cdf_comp(res.df_num, res.df, res.fstat);
  } else {
    res.fstat = NAN;
    res.f_pvalue = NAN;
  }
  res.lnl += 0.5 * slogw;
  double k = res.ncoeff;
  res.aic = -2.0 * res.lnl + 2.0 * k;
  res.bic = -2.0 * res.lnl + k * std::log(static_cast<double>(n));
  res.hqc = -2.0 * res.lnl + 2.0 * k * std::log(std::log(static_cast<double>(n)));
}

// Keeps the rows of md whose flag is set (obs, y, X), updating n, t1, t2, has_gaps.
void keep_rows(ModelData &md, const std::vector<char> &keep) {
  const int n = md.n, k = md.k;
  std::vector<int> obs;
  std::vector<double> y, X;
  for (int t = 0; t < n; t++) {
    if (keep[t]) {
      obs.push_back(md.obs[t]);
      y.push_back(md.y[t]);
    }
  }
  const int m = static_cast<int>(obs.size());
  X.resize(static_cast<size_t>(m) * k);
  for (int j = 0; j < k; j++) {
    int i = 0;
    for (int t = 0; t < n; t++)
      if (keep[t])
        X[static_cast<size_t>(j) * m + i++] = md.X[static_cast<size_t>(j) * n + t];
  }
  md.obs = std::move(obs);
  md.y = std::move(y);
  md.X = std::move(X);
  md.n = m;
  if (m > 0) {
    md.t1 = md.obs.front();
    md.t2 = md.obs.back();
    md.has_gaps = md.t2 - md.t1 + 1 != m;
  }
}

} // namespace

int lsq_fit_into_model(Model *pmod, int ci, const int *list, const ModelData &md,
                       const std::vector<double> *weights, const Dataset *dset, OptionFlags opt,
                       int opt_ci) {
  const int n = md.n, k = md.k;
  const bool weighted = weights != nullptr;
  // The data are copied only to be transformed: an unweighted fit reads
  // them where they are (a large sample is worth no second copy).
  std::vector<double> ys, Xs;
  if (weighted) {
    ys = md.y;
    Xs = md.X;
    for (int t = 0; t < n; t++) {
      double s = std::sqrt((*weights)[t]);
      ys[t] *= s;
      for (int j = 0; j < k; j++)
        Xs[static_cast<size_t>(j) * n + t] *= s;
    }
  }
  OlsResult res;
  // Without a copy of X (MD_IN_PLACE) the fit reads the series where they
  // are, the constant from a column of ones.
  const bool in_place = md.X.empty();
  if (in_place &&
      (weighted || dset == nullptr || md.n < 1 || md.obs.size() != static_cast<size_t>(md.n))) {
    vemzo_errmsg_set("Least squares: the regressors were not set up");
    return E_INVARG;
  }
  std::vector<double> ones;
  std::vector<const double *> colp;
  if (in_place) {
    colp.resize(k);
    for (int j = 0; j < k; j++) {
      if (md.xlist[j] == 0) {
        ones.assign(n, 1.0);
        colp[j] = ones.data();
      } else {
        colp[j] = dset->values[md.xlist[j]] + md.obs[0];
      }
    }
  }
  const double *Xp = weighted ? Xs.data() : md.X.data();
  int err = in_place ? ols_fit_columns(md.y.data(), colp.data(), n, k, res)
                     : ols_fit(weighted ? ys.data() : md.y.data(), Xp, n, k, res);
  if (err)
    return err;

  int const_pos = -1;
  for (int i = 0; i < res.ncoeff; i++)
    if (md.xlist[res.kept[i]] == 0)
      const_pos = i;
  if (weighted)
    weighted_statistics(res, md, *weights, const_pos >= 0);

  err = model_fill_from_ols(pmod, ci, list, md, res, dset);
  if (err)
    return err;
  pmod->options = opt;
  if (res.extended)
    err = vemzo_model_set_int(pmod, "ls_bits", res.bits);
  if (!err && !res.formed.empty()) {
    // A user should know which columns were not used as given: the fit
    // formed these powers of another regressor again in its own precision.
    std::string text = "Formed again in extended precision from their base regressor:";
    int *formed = static_cast<int *>(g_try_malloc(sizeof(int) * (res.formed.size() + 1)));
    if (formed == nullptr)
      return E_ALLOC;
    formed[0] = static_cast<int>(res.formed.size());
    for (size_t i = 0; i < res.formed.size(); i++) {
      const OlsPower &p = res.formed[i];
      const int v = md.xlist[p.col], b = md.xlist[p.base];
      formed[i + 1] = v;
      text += (i > 0) ? ", " : " ";
      text += std::string(dset->series_names[v]) + " = " + dset->series_names[b] + "^" +
              std::to_string(p.power);
    }
    text += "\n";
    // a list in the usual form: the count, then the series numbers
    err = vemzo_model_set_data(pmod, "ls_formed", formed, MODEL_DATA_INT_ARRAY,
                               sizeof(int) * (res.formed.size() + 1));
    if (!err)
      err = model_add_note(pmod, text.c_str());
  }
  if (err)
    return err;

  if (weighted) {
    // Residuals and fitted values on the scale of the original data; the
    // mean and s.d. of the dependent variable are those of the original data.
    double essu = 0, sy = 0, syy = 0;
    for (int t = 0; t < n; t++) {
      double fit = 0;
      for (int i = 0; i < res.ncoeff; i++)
        fit += md.X[static_cast<size_t>(res.kept[i]) * n + t] * res.coeff[i];
      double e = md.y[t] - fit;
      pmod->yhat[md.obs[t]] = fit;
      pmod->uhat[md.obs[t]] = e;
      essu += e * e;
      sy += md.y[t];
      syy += md.y[t] * md.y[t];
    }
    pmod->ybar = sy / n;
    pmod->sdy =
        n > 1 ? std::sqrt(std::fmax(0.0, (syy - n * pmod->ybar * pmod->ybar) / (n - 1))) : NAN;
    model_add_stat(pmod, "Sum squared resid (original data)", essu, nullptr);
    model_add_stat(pmod, "S.E. of regression (original data)",
                   res.df > 0 ? std::sqrt(essu / res.df) : NAN, nullptr);
    model_add_note(pmod, "Statistics based on the weighted data, except the mean and S.D. of "
                         "the dependent variable and the lines marked (original data)\n");
  }

  int kind = robust_vcv_kind(opt, dset);
  if (kind < -1)
    return -kind;
  if (kind >= 0) {
    // the sandwich is formed from the pseudo-inverse of the kept columns
    std::vector<double> pinv_t, lev;
    err = in_place ? ols_pinv_columns(colp.data(), n, k, res, pinv_t, lev)
                   : ols_pinv(Xp, n, k, res, pinv_t, lev);
    if (err)
      return err;
    RobustVcv rv;
    err = robust_vcv(pinv_t.data(), n, res.ncoeff, res.uhat.data(), res.xtx_inv.data(), md, dset,
                     opt, opt_ci, kind, rv, pinv_t.data(), lev.data());
    if (!err)
      err = model_apply_robust_vcv(pmod, rv, const_pos);
  } else if (ci == CMD_OLS && (opt & vemzo_opt('N')) && n > 0) {
    // ols --no-df-corr: sigma^2 = ESS / n (N means something else to hsk)
    double f = static_cast<double>(res.df) / n;
    for (int i = 0; i < res.ncoeff * res.ncoeff; i++)
      pmod->covariance_data[i] *= f;
    for (int i = 0; i < res.ncoeff; i++)
      pmod->std_errors[i] *= std::sqrt(f);
    pmod->sigma = std::sqrt(res.ess / n);
  }
  return err;
}

Model lsq(const int *list, Dataset *dset, int ci, OptionFlags opt) {
  Model m;
  model_init(&m);
  if (ci != CMD_OLS && ci != CMD_WLS) {
    vemzo_errmsg_sprintf("lsq: command %d is not least squares", ci);
    m.error = E_INVARG;
    return m;
  }
  std::vector<int> mlist;
  int also[2] = {1, 0};
  int err = 0;
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("No dependent variable was given");
    m.error = E_NOVARS;
    return m;
  }
  if (ci == CMD_WLS) {
    if (list[0] < 2) {
      vemzo_errmsg_set("wls: a weight series and a dependent variable are needed");
      m.error = E_ARGS;
      return m;
    }
    also[1] = list[1];
    if (dset == nullptr || also[1] <= 0 || also[1] >= dset->series_count) {
      vemzo_errmsg_set("wls: the weight must be a series");
      m.error = E_INVARG;
      return m;
    }
    mlist.assign(list + 1, list + list[0] + 1);
    mlist[0] = list[0] - 1;
  } else {
    mlist.assign(list, list + list[0] + 1);
  }

  ModelData md;
  err = model_data_setup(mlist.data(), dset, ci == CMD_OLS ? MD_IN_PLACE : 0, md,
                         ci == CMD_WLS ? also : nullptr);
  std::vector<double> w;
  if (!err && ci == CMD_WLS) {
    const double *wv = dset->values[also[1]];
    std::vector<char> keep(md.n, 1);
    int nzero = 0;
    for (int t = 0; t < md.n && !err; t++) {
      double x = wv[md.obs[t]];
      if (x < 0) {
        char lab[OBSLEN];
        ntolabel(lab, md.obs[t], dset);
        vemzo_errmsg_sprintf("wls: the weight %s is negative at observation %s",
                             dset->series_names[also[1]], lab);
        err = E_DATA;
      } else if (x == 0) {
        nzero++;
        keep[t] = (opt & vemzo_opt('Z')) ? 1 : 0;
      }
    }
    if (!err && nzero == md.n) {
      vemzo_errmsg_sprintf("wls: the weight %s is zero at every observation",
                           dset->series_names[also[1]]);
      err = E_DATA;
    }
    if (!err && nzero > 0 && !(opt & vemzo_opt('Z')))
      keep_rows(md, keep);
    if (!err) {
      w.resize(md.n);
      for (int t = 0; t < md.n; t++)
        w[t] = wv[md.obs[t]];
    }
  }
  if (!err)
    err = lsq_fit_into_model(&m, ci, mlist.data(), md, ci == CMD_WLS ? &w : nullptr, dset, opt, ci);
  if (!err && ci == CMD_WLS)
    m.weight_var = also[1];
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}
