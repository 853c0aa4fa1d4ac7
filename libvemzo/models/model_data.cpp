// The data of one estimation (dependent variable and regressors over the
// sample, incomplete observations dropped) and the filling of a Model from a
// least-squares fit.
#include <vemzo/modeldata.h>

#include <cmath>
#include <cstring>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/ols.h>
#include <vemzo/strings.h>

namespace {

// Infinite values count as missing, just like NaN, so they never enter a regression.
bool valid(double x) {
  return std::isfinite(x);
}

// Terms of list from position from up to the next separator (or the end).
std::vector<int> terms_until_sep(const int *list, int from) {
  // list[0] holds the number of entries that follow, so the last valid position is list[0] itself.
  // From {4, 5, 0, 2, 3} with from = 2 the result is {0, 2, 3}.
  std::vector<int> v;
  for (int i = from; i <= list[0] && list[i] != VEMZO_LISTSEP; i++)
    v.push_back(list[i]);
  return v;
}

// Series 0 is the constant and is named "const" here, whatever the dataset has in that place.
const char *series_name(const Dataset *dset, int v) {
  return v == 0 ? "const" : dset->series_names[v];
}

// For t1 .. t2, 1 where the dependent variable, the regressors and the
// series also (when given) all have valid values, else 0.
std::vector<char> complete_obs(const Dataset *dset, int t1, int t2, int depvar,
                               const std::vector<int> &xs, const int *also) {
  // Entry 0 stands for observation t1, and an empty range gives an empty vector. Each mark() can
  // only turn a 1 into a 0, so the order of the series does not matter.
  std::vector<char> ok(t2 >= t1 ? static_cast<size_t>(t2 - t1 + 1) : 0, 1);
  auto mark = [&](int v) {
    const double *x = dset->values[v];
    for (int t = t1; t <= t2; t++)
      ok[t - t1] &= valid(x[t]) ? 1 : 0;
  };
  mark(depvar);
  // The constant is skipped because it has a value at every observation.
  for (int v : xs)
    if (v != 0)
      mark(v);
  // also may hold separators, which model_data_setup exempts from its range check, so the bounds
  // are tested again before a number is used as an index.
  if (also)
    for (int i = 1; i <= also[0]; i++)
      if (also[i] > 0 && also[i] < dset->series_count)
        mark(also[i]);
  return ok;
}

} // namespace

// Turns a list {count, dependent variable, regressors, separator, ...} into the vectors for an
// estimator. Only the terms before the first separator become regressors; later sections are
// checked for valid numbers and otherwise left to the caller. Each failure sets a message, and md
// may then be partly filled and must not be used.
int model_data_setup(const int *list, const Dataset *dset, int flags, ModelData &md,
                     const int *also) {
  // The fields below are built by appending and by or-ing, so leftovers of an earlier estimation
  // in md would mix with the new ones.
  md = ModelData();
  if (dset == nullptr || dset->values == nullptr || dset->series_count <= 0 ||
      dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  if (list == nullptr || list[0] < 1 || list[1] == VEMZO_LISTSEP) {
    vemzo_errmsg_set("No dependent variable was given");
    return E_NOVARS;
  }
  for (int i = 1; i <= list[0]; i++) {
    // This covers the sections after a separator as well. It has to come before the string-valued
    // test and the data access below, which use the numbers as indices.
    if (list[i] != VEMZO_LISTSEP && (list[i] < 0 || list[i] >= dset->series_count)) {
      vemzo_errmsg_sprintf("Invalid series number %d in the list", list[i]);
      return E_INVARG;
    }
  }
  if (also)
    for (int i = 1; i <= also[0]; i++)
      if (also[i] != VEMZO_LISTSEP && (also[i] < 0 || also[i] >= dset->series_count)) {
        vemzo_errmsg_sprintf("Invalid series number %d in the list", also[i]);
        return E_INVARG;
      }
  // the numbers of a string-valued series only code its strings
  for (const int *l : {list, also}) {
    for (int i = 1; l != nullptr && i <= l[0]; i++) {
      if (l[i] > 0 && is_string_valued(dset, l[i])) {
        vemzo_errmsg_sprintf("%s is a string-valued series and cannot be used in a regression",
                             dset->series_names[l[i]]);
        return E_TYPES;
      }
    }
  }
  if ((flags & MD_NEED_TS) && !dataset_is_time_series(dset)) {
    vemzo_errmsg_set("This estimator needs time-series data");
    return E_PDWRONG;
  }
  md.depvar = list[1];
  if (md.depvar == 0) {
    vemzo_errmsg_set("The constant cannot be the dependent variable");
    return E_DATA;
  }
  md.xlist = terms_until_sep(list, 2);
  // Each term is compared with the ones before it: {0, 2, 2} fails at the third term. A repeated
  // regressor would be an exactly collinear column.
  for (size_t i = 0; i < md.xlist.size(); i++) {
    for (size_t j = 0; j < i; j++)
      if (md.xlist[i] == md.xlist[j]) {
        vemzo_errmsg_sprintf("%s appears more than once in the list of regressors",
                             series_name(dset, md.xlist[i]));
        return E_DATA;
      }
    if (md.xlist[i] == md.depvar) {
      vemzo_errmsg_sprintf("%s is both the dependent variable and a regressor",
                           series_name(dset, md.depvar));
      return E_DATA;
    }
  }
  md.k = static_cast<int>(md.xlist.size());
  for (int v : md.xlist) {
    md.has_const = md.has_const || v == 0;
    md.xnames.emplace_back(series_name(dset, v));
  }
  md.yname = dset->series_names[md.depvar];

  // These are working copies; trimming moves them inward while the dataset's own sample stays as
  // it is.
  int t1 = dset->sample_first, t2 = dset->sample_last;
  // which observations are complete, series by series (a large sample is
  // read along its columns, not across them)
  std::vector<char> ok = complete_obs(dset, t1, t2, md.depvar, md.xlist, also);
  // The flags start at the original sample_first, not at the moving t1. With a sample from 10 to
  // 19 and t1 already at 12, is_ok(12) reads ok[2].
  auto is_ok = [&](int t) { return ok[t - dset->sample_first] != 0; };
  // Incomplete observations at either end only shorten the sample and are not gaps, so
  // MD_CONTIGUOUS accepts them. With observations 0 to 9 and values missing at 0, 1 and 5, t1
  // becomes 2, observation 5 is a gap and n is 7.
  while (t1 <= t2 && !is_ok(t1))
    t1++;
  while (t2 >= t1 && !is_ok(t2))
    t2--;
  // Past this point both t1 and t2 are complete observations, so md.obs has at least one entry and
  // front() and back() below are defined.
  if (t1 > t2) {
    vemzo_errmsg_set("No observations are left after dropping missing values");
    return E_TOOFEW;
  }
  md.obs.reserve(static_cast<size_t>(t2 - t1 + 1));
  for (int t = t1; t <= t2; t++) {
    if (is_ok(t)) {
      md.obs.push_back(t);
    } else {
      if (flags & MD_CONTIGUOUS) {
        char lab[OBSLEN];
        ntolabel(lab, t, dset);
        vemzo_errmsg_sprintf("Missing value encountered at observation %s: this estimator "
                             "needs a sample without gaps",
                             lab);
        return E_MISSDATA;
      }
      md.has_gaps = true;
    }
  }
  md.t1 = t1;
  md.t2 = t2;
  md.n = static_cast<int>(md.obs.size());
  md.y.resize(md.n);
  for (int i = 0; i < md.n; i++)
    md.y[i] = dset->values[md.depvar][md.obs[i]];
  // md.obs is ascending without repeats, so this difference equals n only for an unbroken run: 3
  // to 7 gives 7 - 3 + 1 = 5. The caller then reads the dataset's columns directly and md.X stays
  // empty. With gaps md.X is filled in spite of the flag, so callers must handle both cases.
  if ((flags & MD_IN_PLACE) && md.obs.back() - md.obs.front() + 1 == md.n)
    return 0;
  std::vector<int> xl(md.k + 1);
  xl[0] = md.k;
  for (int j = 0; j < md.k; j++)
    xl[j + 1] = md.xlist[j];
  md.X = model_data_columns(md, dset, xl.data());
  return 0;
}

// Returns an n x k matrix stored by columns, for the series in the counted list vars; a NULL list
// gives an empty vector. The series numbers are used as indices unchecked, so they must have been
// validated before.
std::vector<double> model_data_columns(const ModelData &md, const Dataset *dset, const int *vars) {
  int k = vars ? vars[0] : 0;
  std::vector<double> X(static_cast<size_t>(md.n) * k);
  // observations in one run: each column is copied whole
  const bool contiguous = md.n > 0 && static_cast<int>(md.obs.size()) == md.n &&
                          md.obs[md.n - 1] - md.obs[0] + 1 == md.n;
  for (int j = 0; j < k; j++) {
    // Column j starts at element j * n: with n = 50, column 2 starts at element 100.
    double *col = X.data() + static_cast<size_t>(j) * md.n;
    // The constant's column is written as ones and not read from the dataset.
    if (vars[j + 1] == 0) {
      for (int i = 0; i < md.n; i++)
        col[i] = 1.0;
    } else if (contiguous) {
      memcpy(col, dset->values[vars[j + 1]] + md.obs[0], sizeof(double) * md.n);
    } else {
      const double *src = dset->values[vars[j + 1]];
      for (int i = 0; i < md.n; i++)
        col[i] = src[md.obs[i]];
    }
  }
  return X;
}

// Returns the section after the k-th separator as a counted list. {5, 1, 2, SEP, 3, 4} with k = 1
// gives {2, 3, 4}. A NULL list, k = 0 or too few separators give {0}, an empty list.
std::vector<int> list_sublist(const int *list, int k) {
  std::vector<int> v(1, 0);
  if (list == nullptr)
    return v;
  int seen = 0;
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP) {
      if (++seen == k) {
        for (int j = i + 1; j <= list[0] && list[j] != VEMZO_LISTSEP; j++)
          v.push_back(list[j]);
        break;
      }
    }
  }
  // The vector's first element is the count itself, so it is not counted.
  v[0] = static_cast<int>(v.size()) - 1;
  return v;
}

// kept and dropped are positions in md.xlist, not series numbers. With xlist {0, 4, 7}, kept {0,
// 1} and dropped {2}, the parameters are named after series 0 and 4, and series 7 is recorded as
// dropped.
int model_set_column_names(Model *pmod, const ModelData &md, const std::vector<int> &kept,
                           const std::vector<int> &dropped) {
  std::vector<std::string> names;
  for (int j : kept)
    names.push_back(md.xnames[j]);
  std::vector<int> series;
  for (int j : dropped)
    series.push_back(md.xlist[j]);
  return model_set_names(pmod, md, names, series);
}

// Unlike in model_set_column_names, dropped holds series numbers here, and names may be any
// labels, one for each coefficient.
int model_set_names(Model *pmod, const ModelData &md, const std::vector<std::string> &names,
                    const std::vector<int> &dropped) {
  // These pointers borrow the text in names, so names must not change before model_set_param_names
  // returns.
  std::vector<const char *> cnames(names.size());
  for (size_t i = 0; i < names.size(); i++)
    cnames[i] = names[i].c_str();
  int err = model_set_param_names(pmod, cnames.data(), static_cast<int>(cnames.size()));
  if (!err) {
    g_free(pmod->depvar_name);
    pmod->depvar_name = g_strdup(md.yname.c_str());
  }
  // The old list goes even when naming failed, so that a reused model cannot report regressors
  // dropped in an earlier fit. The old name of the dependent variable is kept in that case.
  g_free(pmod->dropped_list);
  pmod->dropped_list = nullptr;
  if (!err && !dropped.empty()) {
    // printmodel names them ("Omitted due to exact collinearity")
    pmod->dropped_list = vemzo_list_new(static_cast<int>(dropped.size()));
    for (size_t i = 0; i < dropped.size(); i++)
      pmod->dropped_list[i + 1] = dropped[i];
  }
  return err;
}

// Spreads the md.n values of the fit over arrays as long as the whole dataset, with NAN outside
// the observations used. full_obs must equal dset->obs_count for these arrays to be read
// correctly; model_fill_from_ols sets it.
void model_set_fitted(Model *pmod, const ModelData &md, const Dataset *dset, const double *uhat,
                      const double *yhat) {
  g_free(pmod->uhat);
  g_free(pmod->yhat);
  pmod->uhat = g_new(double, dset->obs_count);
  pmod->yhat = g_new(double, dset->obs_count);
  for (int t = 0; t < dset->obs_count; t++)
    pmod->uhat[t] = pmod->yhat[t] = NAN;
  // With md.obs {2, 3, 5}, the third residual lands at index 5 and index 4 stays NAN.
  for (int i = 0; i < md.n; i++) {
    pmod->uhat[md.obs[i]] = uhat[i];
    pmod->yhat[md.obs[i]] = yhat[i];
  }
}

// Records two ranges: the one actually used, after trimming incomplete ends, and the one set on
// the dataset at the time. They differ when values are missing at an end of the sample.
void model_set_sample(Model *pmod, int ci, const ModelData &md, const Dataset *dset, int nc) {
  pmod->command = ci;
  pmod->sample_first = md.t1;
  pmod->sample_last = md.t2;
  pmod->n_used_obs = md.n;
  pmod->dataset_sample_first = dset->sample_first;
  pmod->dataset_sample_last = dset->sample_last;
  pmod->n_coeffs = nc;
}

// Copies everything from res, so the model does not depend on it afterwards. The arrays already in
// pmod are freed on the way, so they must be valid pointers or NULL. The only failure reported is
// the one from setting the names, which is the last step.
int model_fill_from_ols(Model *pmod, int ci, const int *list, const ModelData &md,
                        const OlsResult &res, const Dataset *dset) {
  const int nc = res.ncoeff;
  model_set_sample(pmod, ci, md, dset, nc);
  pmod->resid_df = res.df;
  pmod->df_num = res.df_num;
  pmod->has_const = res.has_const;
  pmod->full_obs = dset->obs_count;

  // The old list is freed before the copy, so list must not be pmod->var_list itself.
  g_free(pmod->var_list);
  pmod->var_list = vemzo_list_copy(list);
  model_set_coefficients(pmod, nc, res.coeff.data(), res.std_err.data(), res.vcv.data());

  pmod->error_ss = res.ess;
  pmod->total_ss = res.tss;
  pmod->r_squared = res.rsq;
  pmod->adj_r_squared = res.adj_rsq;
  pmod->sigma = res.sigma;
  pmod->log_likelihood = res.lnl;
  pmod->info_criteria[0] = res.aic;
  pmod->info_criteria[1] = res.bic;
  pmod->info_criteria[2] = res.hqc;
  // Without numerator degrees of freedom there is nothing to test jointly. NAN makes the bundle
  // leave the statistic out, and the printer as well.
  pmod->fstat = res.df_num > 0 ? res.fstat : NAN;
  pmod->chisq_test = 0;
  pmod->ybar = res.ybar;
  pmod->sdy = res.sd_y;
  // Durbin-Watson and rho only mean something for time series without gaps
  bool ts = dataset_is_time_series(dset) && !md.has_gaps;
  // NAN here is what hides both values in the printout and the bundle and makes $rho unavailable.
  pmod->durbin_watson = ts ? res.dw : NAN;
  pmod->rho = ts ? res.rho : NAN;

  model_set_fitted(pmod, md, dset, res.uhat.data(), res.yhat.data());
  return model_set_column_names(pmod, md, res.kept, res.dropped);
}
