// Forecasts of least-squares models (static, and dynamic where lags of the
// dependent variable are regressors) with their standard errors, recursive
// k-step-ahead forecasts, the forecast table and the forecast-evaluation
// statistics.
#include "libvemzo/models/modeltest_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

using namespace mtest;

namespace {

// The regressors behind the model's coefficients.
std::vector<int> coeff_series(const Model *pmod) {
  // Element 0 of var_list is its length. A WLS list has one extra series in front, so {4, 7, 1, 0,
  // 3} gives 1 as the dependent variable and 0 and 3 as regressors, while an OLS list starts its
  // regressors at position 2. The order of the result matters: get_forecast pairs entry j with
  // coeffs[j].
  std::vector<int> xl;
  const int *vl = pmod->var_list;
  const int first = pmod->command == CMD_WLS ? 3 : 2;
  for (int i = first; vl != nullptr && i <= vl[0] && vl[i] != VEMZO_LISTSEP; i++) {
    bool dropped = false;
    // A regressor dropped in estimation has no coefficient. Leaving it in would shift the later
    // pairs by one place: regressors 0, 3, 5 with 3 dropped must come out as 0, 5 for a model with
    // two coefficients.
    for (int j = 1; pmod->dropped_list != nullptr && j <= pmod->dropped_list[0]; j++) {
      dropped = dropped || pmod->dropped_list[j] == vl[i];
    }
    if (!dropped) {
      xl.push_back(vl[i]);
    }
  }
  return xl;
}

int depvar_of(const Model *pmod) {
  // The same one-place shift for WLS that coeff_series applies to its first regressor.
  return pmod->var_list[pmod->command == CMD_WLS ? 2 : 1];
}

// The lag of the dependent variable that series v is, 0 when none.
int ldv_lag(const Dataset *dset, int v, int depvar) {
  // The constant (id 0) and series derived from some other parent count as no lag.
  if (v <= 0 || series_get_parent_id(dset, v) != depvar) {
    return 0;
  }
  // A negative lag becomes 0 as well, so callers can test for > 0 and such a series is read from
  // the data, not from earlier forecasts.
  return std::max(0, series_get_lag(dset, v));
}

} // namespace

// Returns bits 1 and 2 together when a lag of the dependent variable is a regressor, and bit 4 for
// time-series data. The two outputs are the last observation indexes that a dynamic and a static
// forecast can reach. With a sample ending at 99, y observed to 99 and data rows to 104, a model
// on y(-1) alone gives a static limit of 100 and a dynamic limit of 104.
int forecast_options_for_model(const Model *pmod, const Dataset *dset, int *dt2max, int *st2max) {
  int flags = 0;
  *dt2max = *st2max = dset != nullptr ? dset->obs_count - 1 : -1;
  // For other models the flags are 0 and both limits stay at the last row of the dataset, or -1
  // without a dataset.
  if (pmod == nullptr || dset == nullptr || pmod->var_list == nullptr ||
      (pmod->command != CMD_OLS && pmod->command != CMD_WLS)) {
    return 0;
  }
  const std::vector<int> xl = coeff_series(pmod);
  const int dep = depvar_of(pmod);
  bool ldv = false;
  for (int v : xl) {
    ldv = ldv || ldv_lag(dset, v, dep) > 0;
  }
  if (ldv) {
    flags |= 1 | 2;
  }
  if (dataset_is_time_series(dset)) {
    flags |= 4;
  }
  // the last observations at which the regressors (other than lags of y,
  // for a dynamic forecast) are all present
  for (int pass = 0; pass < 2; pass++) {
    // The scan starts after the estimation sample and stops at the first gap, so complete rows
    // beyond a hole do not extend the limit. If the very next row is incomplete, the limit is the
    // end of the sample itself.
    int last = pmod->sample_last;
    for (int t = pmod->sample_last + 1; t < dset->obs_count; t++) {
      bool ok = true;
      for (int v : xl) {
        // Pass 0 is the dynamic case and ignores gaps in lags of y, since forecasts can fill them;
        // pass 1 is the static case and requires them. The constant is not looked up in the data.
        if (v > 0 && !(pass == 0 && ldv_lag(dset, v, dep) > 0) &&
            !std::isfinite(dset->values[v][t])) {
          ok = false;
        }
      }
      if (!ok) {
        break;
      }
      last = t;
    }
    (pass == 0 ? *dt2max : *st2max) = last;
  }
  return flags;
}

void free_fit_resid(FitResid *fr) {
  delete fr;
}

// Computes x'b for each observation from t1 to t2, feeding earlier forecasts back in as lags of y
// where the forecast is dynamic. The checks come before the allocation, so most failures have
// nothing to release. On success the caller owns the result and releases it with free_fit_resid;
// on failure the return is null and *err is set.
FitResid *get_forecast(Model *pmod, int t1, int t2, int pre_n, Dataset *dset, OptionFlags opt,
                       int *err) {
  const char *what = "fcast";
  *err = 0;
  if (pmod == nullptr || pmod->error != 0 || pmod->n_coeffs < 1 || pmod->var_list == nullptr) {
    *err = fail(E_NOMODEL, what, "no model is available");
    return nullptr;
  }
  if (pmod->command != CMD_OLS && pmod->command != CMD_WLS) {
    *err = fail(E_NOTIMP, what, "forecasts are available for OLS and WLS models only");
    return nullptr;
  }
  if (dset == nullptr || dset->values == nullptr || pmod->full_obs > dset->obs_count) {
    *err = fail(E_DATA, what, "the dataset has changed since the model was estimated");
    return nullptr;
  }
  // observations added at the end ("dataset addobs") leave the model's own
  // in place; any other change of the sample does not
  const bool appended = pmod->sample_mask == nullptr && dset->subsample_mask == nullptr;
  if (!appended && model_sample_problem(pmod, dset)) {
    *err = fail(E_DATA, what, "the dataset's sample is not the one the model was estimated on");
    return nullptr;
  }
  if ((opt & vemzo_opt('D')) && (opt & vemzo_opt('S'))) {
    *err = fail(E_BADOPT, what, "--dynamic and --static exclude each other");
    return nullptr;
  }
  if (t1 < 0 || t2 < t1) {
    *err = fail(E_INVARG, what, "the forecast range is empty or starts before the data");
    return nullptr;
  }
  if (t2 >= dset->obs_count) {
    *err = fail(E_DATA, what,
                "the forecast range goes past the end of the data (" +
                    obs_label(dset->obs_count - 1, dset) +
                    "): add observations first with \"dataset addobs\"");
    return nullptr;
  }
  const std::vector<int> xl = coeff_series(pmod);
  const int dep = depvar_of(pmod);
  const int k = pmod->n_coeffs;
  // The loops below index coeffs and the covariance matrix by position in xl, so the lengths have
  // to agree before either is read.
  if (static_cast<int>(xl.size()) != k) {
    *err = fail(E_DATA, what, "the model's regressors cannot be matched with its coefficients");
    return nullptr;
  }
  // Series may have been deleted since estimation, and these ids index dset->values directly
  // further down.
  for (int v : xl) {
    if (v < 0 || v >= dset->series_count) {
      *err = fail(E_DATA, what, "a regressor of the model is no longer in the dataset");
      return nullptr;
    }
  }
  auto *fr = new FitResid;
  const int T = dset->obs_count;
  // The arrays span the whole dataset and are indexed by absolute observation number, not by
  // offset from t1. NAN marks what has no value.
  fr->actual.assign(T, NAN);
  fr->fitted.assign(T, NAN);
  fr->std_errors.assign(T, NAN);
  fr->sigma = pmod->sigma;
  fr->df = pmod->resid_df;
  fr->t1 = t1;
  fr->t2 = t2;
  // No more rows can precede the forecast than exist: pre_n = 10 with t1 = 4 becomes 4, and a
  // negative request becomes 0.
  fr->pre_n = std::max(0, std::min(pre_n, t1));
  g_strlcpy(fr->depvar, dset->series_names[dep], sizeof fr->depvar);
  // the observation from which lags of y take their forecasts
  const bool is_static = (opt & vemzo_opt('S')) != 0;
  // With a sample ending at 99 and t1 = 90, the default is 100: rows 90 to 99 use observed lags
  // and later ones use forecasts where a lag falls at 100 or after. --dynamic would start at 90.
  // For --static the value is T, which no row index reaches, so forecasts are not fed back.
  const int dyn_from =
      is_static ? T : ((opt & vemzo_opt('D')) ? t1 : std::max(t1, pmod->sample_last + 1));
  fr->dynamic = dyn_from <= t2;
  const double s2 = pmod->sigma * pmod->sigma;
  for (int t = t1 - fr->pre_n; t <= t2; t++) {
    fr->actual[t] = dset->values[dep][t];
  }
  // The rows must be taken in ascending order, because a row may read fitted[t - lag] written by
  // an earlier pass.
  for (int t = t1; t <= t2; t++) {
    std::vector<double> x(k);
    bool ok = true, used_fcast = false;
    for (int j = 0; j < k; j++) {
      const int v = xl[j];
      const int lag = ldv_lag(dset, v, dep);
      if (v == 0) {
        // The test is on the lagged date, not on t. With dyn_from = 100, the second lag at t = 101
        // refers to row 99 and still comes from the data, while the first lag refers to row 100
        // and takes its forecast.
        x[j] = 1.0;
      } else if (lag > 0 && t - lag >= dyn_from && t - lag <= t2) {
        x[j] = fr->fitted[t - lag];
        used_fcast = true;
      } else {
        x[j] = dset->values[v][t];
      }
      ok = ok && std::isfinite(x[j]);
    }
    // The row keeps its NAN. In a dynamic forecast the gap carries forward, since a later row that
    // needs this fitted value finds it non-finite and is skipped too.
    if (!ok) {
      continue;
    }
    // f is the point forecast x'b and q the quadratic form x'Vx, the variance that comes from
    // estimating the coefficients. Adding s2 below brings in the variance of the new disturbance:
    // s2 = 4 and q = 0.41 give a standard error of 2.1.
    double f = 0, q = 0;
    for (int i = 0; i < k; i++) {
      f += pmod->coeffs[i] * x[i];
      for (int j = 0; pmod->covariance_data != nullptr && j < k; j++) {
        q += x[i] * pmod->covariance_data[static_cast<size_t>(j) * k + i] * x[j];
      }
    }
    fr->fitted[t] = f;
    // a forecast built on earlier forecasts carries their errors too, which
    // this formula leaves out: no standard error is given for it
    if (!used_fcast && pmod->covariance_data != nullptr && pmod->command == CMD_OLS) {
      fr->std_errors[t] = std::sqrt(s2 + q);
    }
  }
  bool any = false;
  for (int t = t1; t <= t2; t++) {
    any = any || std::isfinite(fr->fitted[t]);
  }
  // Some missing rows are tolerated, but a range without a single forecast is reported as an
  // error, and the result has to be freed here.
  if (!any) {
    delete fr;
    *err = fail(E_MISSDATA, what,
                "the regressors are missing over the whole forecast range " + obs_label(t1, dset) +
                    " to " + obs_label(t2, dset));
    return nullptr;
  }
  // The rows shown ahead of the forecast take the model's own fitted values. yhat covers only
  // full_obs rows, so rows appended to the dataset later must not be looked up in it.
  for (int t = t1 - fr->pre_n; t < t1; t++) {
    fr->fitted[t] = t < pmod->full_obs && pmod->yhat != nullptr ? pmod->yhat[t] : NAN;
  }
  return fr;
}

// Re-estimates the model for each target t on data ending at t - k and keeps the k-step-ahead
// forecast. With k = 3 and t = 50, the sample ends at 47, get_forecast runs dynamically over 48 to
// 50, and the value at 50 is kept. std_errors stays empty, which text_print_forecast allows for.
FitResid *recursive_OLS_k_step_fcast(Model *pmod, Dataset *dset, int t1, int t2, int k, int pre_n,
                                     int *err) {
  const char *what = "fcast --recursive";
  *err = 0;
  if (pmod == nullptr || pmod->command != CMD_OLS || pmod->var_list == nullptr) {
    *err = fail(E_NOTIMP, what, "recursive forecasts are available for OLS models only");
    return nullptr;
  }
  if (k < 1) {
    *err = fail(E_INVARG, what, "the number of steps ahead must be at least 1");
    return nullptr;
  }
  if (dset == nullptr || t2 >= dset->obs_count || t1 < 0 || t2 < t1) {
    *err = fail(E_DATA, what,
                "the forecast range must lie inside the data: add observations first with "
                "\"dataset addobs\"");
    return nullptr;
  }
  // The first sample runs from sample_first to t1 - k and must hold at least one observation more
  // than there are coefficients. With sample_first = 0, three coefficients and k = 1, t1 = 4 is
  // the earliest start, using rows 0 to 3.
  if (t1 - k < pmod->sample_first + pmod->n_coeffs) {
    *err = fail(E_TOOFEW, what, "too few observations before the first forecast");
    return nullptr;
  }
  auto *out = new FitResid;
  const int T = dset->obs_count;
  out->actual.assign(T, NAN);
  out->fitted.assign(T, NAN);
  out->t1 = t1;
  out->t2 = t2;
  out->sigma = pmod->sigma;
  out->df = pmod->resid_df;
  out->pre_n = std::max(0, std::min(pre_n, t1));
  out->dynamic = 1;
  g_strlcpy(out->depvar, dset->series_names[depvar_of(pmod)], sizeof out->depvar);
  // lsq takes its sample from the dataset, so the range is changed for the call and put back
  // straight after it, ahead of the error check. That way an early exit cannot leave the caller's
  // dataset with a shortened sample.
  const int s1 = dset->sample_first, s2 = dset->sample_last;
  for (int t = t1; t <= t2 && !*err; t++) {
    dset->sample_first = pmod->sample_first;
    dset->sample_last = t - k;
    // A fresh copy of the list for each fit, length element included, keeps pmod's own list out of
    // lsq's reach.
    std::vector<int> list(pmod->var_list, pmod->var_list + pmod->var_list[0] + 1);
    Model m = lsq(list.data(), dset, CMD_OLS, 0);
    dset->sample_first = s1;
    dset->sample_last = s2;
    if (m.error) {
      *err = m.error;
      model_free_contents(&m);
      break;
    }
    // Starting at t - k + 1 makes the first step use observed lags and later steps use forecasts.
    // For k = 1 the range is the single row t, so its lags are all observed.
    FitResid *fr = get_forecast(&m, t - k + 1, t, 0, dset, vemzo_opt('D'), err);
    if (fr != nullptr) {
      out->fitted[t] = fr->fitted[t];
      delete fr;
    }
    model_free_contents(&m);
  }
  // One failed step discards the whole run; partial results are not returned.
  if (*err) {
    delete out;
    return nullptr;
  }
  for (int t = t1 - out->pre_n; t <= t2; t++) {
    out->actual[t] = dset->values[depvar_of(pmod)][t];
  }
  return out;
}

// Returns nine values in a fixed order that print_stats matches with its labels by position; the
// sixth is Theil's U. *n is the number of observations used and stays 0 on failure, when the
// vector is empty.
std::vector<double> forecast_stats(const double *y, const double *f, int t1, int t2, int *n,
                                   OptionFlags opt, int *err) {
  *err = 0;
  *n = 0;
  std::vector<int> obs;
  for (int t = t1; t <= t2; t++) {
    if (std::isfinite(y[t]) && std::isfinite(f[t])) {
      obs.push_back(t);
    }
  }
  const int m = static_cast<int>(obs.size());
  if (m == 0) {
    *err = fail(E_MISSDATA, "forecast evaluation", "no observation has both actual and forecast");
    return {};
  }
  double me = 0, mse = 0, mae = 0, mpe = 0, mape = 0, sy2 = 0, sf2 = 0, my = 0, mf = 0;
  bool zero_y = false;
  for (int t : obs) {
    const double e = y[t] - f[t];
    me += e;
    mse += e * e;
    mae += std::fabs(e);
    // A percentage error is undefined at y = 0. One such observation turns both percentage
    // measures into NAN at the end, rather than averaging over a different set of observations
    // than the other measures.
    if (y[t] == 0) {
      zero_y = true;
    } else {
      mpe += e / y[t];
      mape += std::fabs(e / y[t]);
    }
    sy2 += y[t] * y[t];
    sf2 += f[t] * f[t];
    my += y[t];
    mf += f[t];
  }
  me /= m;
  mse /= m;
  mae /= m;
  my /= m;
  mf /= m;
  double vy = 0, vf = 0, cyf = 0;
  for (int t : obs) {
    vy += (y[t] - my) * (y[t] - my);
    vf += (f[t] - mf) * (f[t] - mf);
    cyf += (y[t] - my) * (f[t] - mf);
  }
  // The moments divide by m, not m - 1. The three proportions below add up to 1 only if the
  // variances use the same divisor as the mean squared error.
  vy /= m;
  vf /= m;
  cyf /= m;
  double U = NAN;
  if (opt & vemzo_opt('T')) {
    // U2: relative one-step errors against those of the no-change forecast
    double num = 0, den = 0;
    int used = 0;
    for (int i = 1; i < m; i++) {
      const int t = obs[i], s = obs[i - 1];
      // obs may have gaps, so the pair counts only if it is truly adjacent in time. For y going
      // from 100 to 110 with a forecast of 105, num gains 0.0025 and den 0.01; alone this gives U2
      // = 0.5, half the error of the no-change forecast.
      if (s != t - 1 || y[s] == 0) {
        continue;
      }
      num += std::pow((f[t] - y[t]) / y[s], 2);
      den += std::pow((y[t] - y[s]) / y[s], 2);
      used++;
    }
    U = used > 0 && den > 0 ? std::sqrt(num / den) : NAN;
  } else {
    // U1 divides the root mean squared error by the sum of the root mean squares of y and f, which
    // keeps it between 0 and 1.
    const double d = std::sqrt(sy2 / m) + std::sqrt(sf2 / m);
    U = d > 0 ? std::sqrt(mse) / d : NAN;
  }
  double UM = NAN, UR = NAN, UD = NAN;
  if (mse > 0) {
    const double sy = std::sqrt(vy), sf = std::sqrt(vf);
    // With a constant series the correlation is undefined and 0 is used. For a constant forecast
    // UR is then 0, and the error splits between bias and disturbance.
    const double r = sy > 0 && sf > 0 ? cyf / (sy * sf) : 0;
    UM = (mf - my) * (mf - my) / mse;
    UR = (sf - r * sy) * (sf - r * sy) / mse;
    UD = (1 - r * r) * vy / mse;
  }
  *n = m;
  return {me, mse, mae, zero_y ? NAN : 100 * mpe / m, zero_y ? NAN : 100 * mape / m, U, UM, UR, UD};
}

namespace {

void print_stats(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  int n = 0, err = 0;
  std::vector<double> s =
      forecast_stats(fr->actual.data(), fr->fitted.data(), fr->t1, fr->t2, &n, 0, &err);
  // Having nothing to evaluate is normal for a forecast beyond the observed data, so the message
  // is cleared and the section is left out.
  if (err) {
    vemzo_error_clear();
    return;
  }
  pprintf(prn, "  Forecast evaluation statistics (T = %d)\n\n", n);
  const char *labels[] = {"Mean Error",
                          "Mean Squared Error",
                          "Mean Absolute Error",
                          "Mean Percentage Error",
                          "Mean Absolute Percentage Error",
                          "Theil's U1",
                          "Bias proportion, UM",
                          "Regression proportion, UR",
                          "Disturbance proportion, UD"};
  for (size_t i = 0; i < s.size(); i++) {
    if (std::isfinite(s[i])) {
      pprintf(prn, "  %-32s %12.5g\n", labels[i], s[i]);
    }
    if (i == 1 && std::isfinite(s[1])) {
      pprintf(prn, "  %-32s %12.5g\n", "Root Mean Squared Error", std::sqrt(s[1]));
    }
    // U2 needs consecutive periods, so it comes from a second call and is printed just after U1,
    // which sits at index 5.
    if (i == 5 && dataset_is_time_series(dset)) {
      int n2 = 0;
      std::vector<double> s2 = forecast_stats(fr->actual.data(), fr->fitted.data(), fr->t1, fr->t2,
                                              &n2, vemzo_opt('T'), &err);
      if (!err && std::isfinite(s2[5])) {
        pprintf(prn, "  %-32s %12.5g\n", "Theil's U2", s2[5]);
      }
    }
  }
  pputc(prn, '\n');
}

} // namespace

// Option T leaves out the table and option N the evaluation statistics. Intervals appear if at
// least one row has a standard error.
int text_print_forecast(const FitResid *fr, const Dataset *dset, OptionFlags opt,
                        PrintBuffer *prn) {
  if (fr == nullptr || prn == nullptr) {
    return E_INVARG;
  }
  bool have_se = false;
  for (int t = fr->t1; t <= fr->t2; t++) {
    have_se = have_se || std::isfinite(fr->std_errors.empty() ? NAN : fr->std_errors[t]);
  }
  if (!(opt & vemzo_opt('T'))) {
    double c = NAN;
    if (have_se) {
      // alpha is split between the two tails: 0.05 gives a 95% interval and the critical value for
      // an upper tail of 0.025.
      c = student_critval(fr->df, fr->alpha / 2);
      pprintf(prn, " For %g%% confidence intervals, t(%d, %g) = %.3f\n\n", 100 * (1 - fr->alpha),
              fr->df, fr->alpha / 2, c);
    }
    pprintf(prn, "  %10s %12s %12s", "Obs", fr->depvar, "prediction");
    if (have_se) {
      pprintf(prn, " %12s     %g%% interval", "std. error", 100 * (1 - fr->alpha));
    }
    pputs(prn, "\n\n");
    for (int t = fr->t1 - fr->pre_n; t <= fr->t2; t++) {
      pprintf(prn, "  %10s", obs_label(t, dset).c_str());
      auto num = [prn](double x) {
        if (std::isfinite(x)) {
          pprintf(prn, " %12.6g", x);
        } else {
          // Blank padding of the same width keeps the columns aligned when a value is missing.
          pprintf(prn, " %12s", "");
        }
      };
      num(fr->actual[t]);
      num(fr->fitted[t]);
      const double se = fr->std_errors.empty() ? NAN : fr->std_errors[t];
      if (have_se && t >= fr->t1 && std::isfinite(se)) {
        // A forecast of 10 with standard error 2 and critical value 2.05 prints the interval 5.9 -
        // 14.1.
        pprintf(prn, " %12.6g %12.6g - %.6g", se, fr->fitted[t] - c * se, fr->fitted[t] + c * se);
      }
      pputc(prn, '\n');
    }
    pputc(prn, '\n');
    if (fr->dynamic && !have_se) {
      pputs(prn, "  Dynamic forecasts: no standard errors are given for forecasts built on\n"
                 "  earlier forecasts of the dependent variable.\n\n");
    }
  }
  if (!(opt & vemzo_opt('N'))) {
    print_stats(fr, dset, prn);
  }
  return 0;
}
