// Structural-break tests on OLS models: the Chow test at an observation or
// by a dummy (all regressors or a subset), the QLR (sup-F) test over the
// central 70 per cent of the sample, and CUSUM / CUSUMSQ from the recursive
// residuals with the Harvey-Collier test.
#include "libvemzo/models/modeltest_internal.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

using namespace mtest;

namespace {

// The columns whose interaction with the split dummy is tested: all
// regressors, or with option L those of the list named by the option value.
int split_columns(const ModelFrame &f, const Dataset *dset, OptionFlags opt, std::vector<int> &cols,
                  const char *what) {
  // From here on, columns are identified by their position in the model's regressor list and not
  // by series number, because split_f uses these values to index f.X.
  cols.clear();
  if (!(opt & vemzo_opt('L'))) {
    for (int j = 0; j < f.k; j++) {
      cols.push_back(j);
    }
    return 0;
  }
  const char *lname = get_optval_string(CMD_CHOW, vemzo_opt('L'));
  const int *l = lname != nullptr ? get_list_by_name(lname) : nullptr;
  if (l == nullptr) {
    return fail(E_DATA, what,
                std::string("no list named '") + (lname ? lname : "") + "' for --limit-to");
  }
  // Element 0 of the list holds its length, so the entries run from 1. An empty list skips the
  // loop and is refused by the check after it.
  for (int i = 1; i <= l[0]; i++) {
    // Translates a series number into a column position: with regressors 0, 5 and 7, a list entry
    // of 7 gives column 2.
    auto it = std::find(f.xlist.begin(), f.xlist.end(), l[i]);
    if (it == f.xlist.end()) {
      // The number is checked against the dataset before it indexes series_names; one outside the
      // range is reported as "?".
      const char *nm = l[i] > 0 && l[i] < dset->series_count ? dset->series_names[l[i]] : "?";
      return fail(E_DATA, what, std::string(nm) + " is not a regressor of the model");
    }
    cols.push_back(static_cast<int>(it - f.xlist.begin()));
  }
  if (cols.empty()) {
    return fail(E_DATA, what, "the --limit-to list is empty");
  }
  return 0;
}

// The F test of the interactions of d (one value per model observation)
// with the columns cols. *q and *df get its degrees of freedom.
double split_f(const ModelFrame &f, const std::vector<double> &d, const std::vector<int> &cols,
               int *q, int *df, int *err) {
  // The model's own columns all stay in, so a coefficient that is not in cols remains common to
  // both regimes. The columns added below measure how the listed coefficients change where d is 1.
  std::vector<double> Z = f.X;
  for (int j : cols) {
    std::vector<double> c(f.n);
    for (int i = 0; i < f.n; i++) {
      // f.X is stored column by column with n values each: for n = 50, row 3 of column 2 is
      // element 103. Where d is 0 the product is 0, so the first regime is described by the
      // original coefficients alone.
      c[i] = d[i] * f.X[static_cast<size_t>(j) * f.n + i];
    }
    add_column(Z, c);
  }
  OlsResult r = aux_fit(f.y, Z, f.n, f.k + static_cast<int>(cols.size()), err);
  if (*err) {
    return NAN;
  }
  // The restricted sum of squares comes from the residuals the model already has, so only the
  // split model is fitted here.
  double ess0 = 0;
  for (double x : f.u) {
    ess0 += x * x;
  }
  *q = r.ncoeff - f.k;
  *df = r.df;
  // q is the number of coefficients the split fit reports beyond the model's k, not cols.size(),
  // so it follows what was actually estimated. When the fit fails, q and df are left as the caller
  // set them.
  return added_f(ess0, r.ess, *q, r.df);
}

// The common end of both Chow tests: it picks the columns, computes F and passes the finished
// record to finish_test. The caller must supply one 0/1 value of d per model observation and have
// checked the size of both regimes; name becomes the title of the test.
int chow_common(Model *pmod, Dataset *dset, const ModelFrame &f, const std::vector<double> &d,
                const std::string &name, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "Chow test";
  std::vector<int> cols;
  int err = split_columns(f, dset, opt, cols, what);
  if (err) {
    return err;
  }
  int q = 0, df = 0;
  double F = split_f(f, d, cols, &q, &df, &err);
  if (err) {
    return err;
  }
  // Both degrees of freedom must be positive and F finite before the F distribution is evaluated.
  // q below 1 means that the interactions added no coefficient.
  if (q < 1 || df < 1 || !std::isfinite(F)) {
    return fail(E_DF, what, "the sub-samples have too few observations to estimate each regime");
  }
  ModelTestRecord t = model_test_new(VTEST_CHOW, VSTAT_F, q, df, F, snedecor_cdf_comp(q, df, F));
  model_test_set_text(t, name.c_str(), "no structural break");
  return finish_test(pmod, t, opt, prn);
}

} // namespace

// obs is a dataset index and names the first observation of the second regime.
int chow_test(int obs, Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "Chow test";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  // A break at the first model observation would put every observation in the second regime, so it
  // is refused, while a break at the last one passes here and is left to the regime size check.
  if (obs <= f.obs.front() || obs > f.obs.back()) {
    // Only an index inside the dataset has a label, so any other is shown as a plain number.
    std::string lab =
        obs >= 0 && obs < dset->obs_count ? obs_label(obs, dset) : std::to_string(obs);
    return fail(E_DATA, what,
                "the break observation " + lab + " is outside the model's sample " +
                    obs_label(f.obs.front(), dset) + " to " + obs_label(f.obs.back(), dset) +
                    " (the second regime must start inside it)");
  }
  std::vector<double> d(f.n);
  int n2 = 0;
  for (int i = 0; i < f.n; i++) {
    // Compares dataset indices rather than positions in the sample, so gaps do not move the break:
    // observations 10, 12 and 13 with a break at 11 give 0, 1, 1.
    d[i] = f.obs[i] >= obs ? 1.0 : 0.0;
    n2 += static_cast<int>(d[i]);
  }
  // Each regime needs at least k observations, even when only a subset of the coefficients is
  // tested. With n = 20, k = 4 and n2 = 3 the smaller regime has 3, and the test is refused.
  if (std::min(n2, f.n - n2) < f.k) {
    return fail(E_DF, what,
                "a regime has fewer observations than the model's " + std::to_string(f.k) +
                    " coefficients");
  }
  return chow_common(pmod, dset, f, d,
                     "Chow test for structural break at observation " + obs_label(obs, dset), opt,
                     prn);
}

// Splits the sample by the values of series v, so the regimes need not be contiguous in time.
// Apart from how d is built and described, the test is the same as chow_test.
int chow_test_from_dummy(int v, Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "Chow test";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  // This must come before the loop, which uses v to index the dataset's values. Series 0 is
  // refused too.
  if (v <= 0 || v >= dset->series_count) {
    return fail(E_UNKVAR, what, "the split needs a dummy series");
  }
  std::vector<double> d(f.n);
  int n1 = 0;
  for (int i = 0; i < f.n; i++) {
    d[i] = dset->values[v][f.obs[i]];
    // A NaN differs from both 0 and 1, so it is refused here as well and cannot reach the count of
    // ones.
    if (d[i] != 0 && d[i] != 1) {
      return fail(E_DATA, what,
                  std::string(dset->series_names[v]) + " is not a 0/1 dummy over the sample");
    }
    n1 += static_cast<int>(d[i]);
  }
  if (std::min(n1, f.n - n1) < f.k) {
    return fail(E_DF, what,
                std::string("a regime of ") + dset->series_names[v] +
                    " has fewer observations than the model's coefficients");
  }
  return chow_common(pmod, dset, f, d,
                     std::string("Chow test for structural difference with respect to ") +
                         dset->series_names[v],
                     opt, prn);
}

namespace {

// The F (sup-F over q) at which the asymptotic p-value is alpha, by
// bisection on the p-value, which falls as the statistic grows; NaN when
// the approximation gives no value there.
double supf_critical_f(int q, double p1, double p2, double alpha) {
  double lo = 1e-6, hi = 1.0;
  // Doubles hi from 1 until the p-value drops below alpha, leaving lo at the last point where it
  // did not. A p-value that is not finite counts as not yet significant, so the search moves on to
  // larger statistics.
  while (hi < 1e6) {
    const double p = supf_pvalue(q * hi, q, p1, p2);
    if (std::isfinite(p) && p < alpha) {
      break;
    }
    lo = hi;
    hi *= 2;
  }
  if (!(hi < 1e6)) {
    return NAN;
  }
  // Keeps the p-value at hi below alpha while halving the bracket, until its relative width is
  // 1e-10 or 100 steps are done. supf_pvalue is given q times F, whereas lo, hi and the result are
  // on the F scale.
  for (int it = 0; it < 100 && hi - lo > 1e-10 * hi; it++) {
    const double mid = 0.5 * (lo + hi);
    const double p = supf_pvalue(q * mid, q, p1, p2);
    (std::isfinite(p) && p < alpha ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

} // namespace

// Runs split_f at each admissible break and keeps the largest F. If path is given it receives the
// whole sequence of F values with a 5 per cent critical value; the maximum and its p-value also go
// to set_last_test.
int QLR_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn, TestPath *path) {
  const char *what = "QLR test";
  ModelFrame f;
  int err = ts_model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  std::vector<int> cols;
  err = split_columns(f, dset, opt, cols, what);
  if (err) {
    return err;
  }
  // breaks after i observations for i from 15 per cent of n to n less that
  const int trim = static_cast<int>(std::floor(0.15 * f.n));
  // i is the size of the first regime, and both regimes keep at least k observations whatever the
  // trimming. For n = 90 and k = 3, trim is 13 and i runs from 13 to 77; for n = 9 and k = 5 the
  // range is 5 to 4, hence empty.
  const int i0 = std::max(trim, f.k), i1 = std::min(f.n - trim, f.n - f.k);
  if (i1 < i0) {
    return fail(E_TOOFEW, what, "too few observations for the trimmed range of break dates");
  }
  // Starting below zero lets an F of exactly 0 count as a maximum, while imax stays at -1 if no
  // break gives a finite F.
  double fmax = -1;
  int imax = -1, qmax = 0, dfmax = 0;
  std::vector<double> d(f.n);
  for (int i = i0; i <= i1; i++) {
    for (int r = 0; r < f.n; r++) {
      d[r] = r >= i ? 1.0 : 0.0;
    }
    int q = 0, df = 0;
    double F = split_f(f, d, cols, &q, &df, &err);
    if (err) {
      return err;
    }
    // F is stored even when it is not finite, so obs and value keep one entry for each break
    // tried.
    if (path != nullptr) {
      // the break date is the first observation of the second regime
      path->obs.push_back(f.obs[i]);
      path->value.push_back(F);
    }
    // The strict comparison keeps the earliest break on a tie. q and df are saved with the maximum
    // because split_f reports them separately for each break.
    if (std::isfinite(F) && F > fmax) {
      fmax = F;
      imax = i;
      qmax = q;
      dfmax = df;
    }
  }
  if (imax < 0) {
    return fail(E_DATA, what, "no break date gives a test statistic");
  }
  // The p-value depends on the range really searched, so the fractions come from i0 and i1 and not
  // from the nominal 15 per cent: 13/90 and 77/90 in a sample of 90.
  const double p1 = static_cast<double>(i0) / f.n, p2 = static_cast<double>(i1) / f.n;
  double bound = NAN;
  const double pv = supf_pvalue(qmax * fmax, qmax, p1, p2, &bound);
  if (path != nullptr) {
    path->crit = supf_critical_f(qmax, p1, p2, 0.05);
  }
  if (prn != nullptr && !(opt & (vemzo_opt('Q') | vemzo_opt('I')))) {
    pprintf(prn, "Quandt likelihood ratio test for structural break at an unknown point,\n");
    pprintf(prn, "with 15 percent trimming:\n");
    pprintf(prn, "  The maximum F(%d, %d) = %g occurs at observation %s\n", qmax, dfmax, fmax,
            obs_label(f.obs[imax], dset).c_str());
    if (std::isfinite(pv)) {
      pprintf(prn, "  Significance level = %g (Andrews' asymptotic approximation)\n\n", pv);
    } else {
      pprintf(prn,
              "  Significance level > %.3g (the statistic is below the tail that Andrews'\n"
              "  asymptotic approximation covers)\n\n",
              bound);
    }
  }
  ModelTestRecord t = model_test_new(VTEST_QLR, VSTAT_SUPF, qmax, dfmax, fmax, pv);
  std::string name =
      "QLR test for structural break (maximum at " + obs_label(f.obs[imax], dset) + ")";
  model_test_set_text(t, name.c_str(), "no structural break");
  set_last_test(fmax, pv);
  if (opt & vemzo_opt('S')) {
    return maybe_add_test_to_model(pmod, t);
  }
  return 0;
}

// Computes the recursive residuals once, then follows their cumulated sum or, with option R, the
// cumulated sum of their squares. path, if given, receives the curve and both band limits for each
// step.
int cusum_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn, TestPath *path) {
  const bool squares = (opt & vemzo_opt('R')) != 0;
  const char *what = squares ? "CUSUMSQ test" : "CUSUM test";
  ModelFrame f;
  int err = ts_model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  // The first k observations only start the recursion, so m residuals remain and w[r] belongs to
  // model observation k + r. With n = 30 and k = 4 there are 26.
  const int n = f.n, k = f.k, m = n - k;
  if (m < 3) {
    return fail(E_TOOFEW, what, "too few observations beyond the number of coefficients");
  }
  // recursive residuals: the one-step prediction error of observation t
  // from the fit on the t observations before it, scaled to unit variance
  std::vector<double> w(m);
  Eigen::Map<const Eigen::MatrixXd> X(f.X.data(), n, k);
  Eigen::Map<const Eigen::VectorXd> y(f.y.data(), n);
  for (int t = k; t < n; t++) {
    // Refits from scratch at each step and needs full rank from the first k rows on. A regressor
    // that is zero throughout those rows stops the test even if the full sample identifies the
    // model.
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(X.topRows(t));
    if (qr.rank() < k) {
      return fail(E_SINGULAR, what,
                  "the first " + std::to_string(t) + " observations do not identify the model");
    }
    Eigen::VectorXd b = qr.solve(y.head(t));
    Eigen::VectorXd x = X.row(t).transpose();
    Eigen::MatrixXd A = X.topRows(t).transpose() * X.topRows(t);
    // The variance of a prediction error exceeds that of the disturbance by this factor. With a
    // constant alone and 4 earlier observations it is 1 + 1/4 = 1.25; dividing by its root makes
    // early and late residuals comparable.
    const double v = 1.0 + x.dot(A.ldlt().solve(x));
    w[t - k] = (f.y[t] - x.dot(b)) / std::sqrt(v);
  }
  double mean = 0;
  for (double x : w) {
    mean += x;
  }
  mean /= m;
  double ss = 0, sw2 = 0;
  for (double x : w) {
    ss += (x - mean) * (x - mean);
    sw2 += x * x;
  }
  const double sd = std::sqrt(ss / (m - 1));
  const bool quiet = prn == nullptr || (opt & (vemzo_opt('Q') | vemzo_opt('I')));
  ModelTestRecord t;
  if (!squares) {
    const double a = 0.948; // the 5 per cent boundary of Brown, Durbin and Evans (1975)
    int crossed = -1;
    if (!quiet) {
      pprintf(prn, "CUSUM test for stability of parameters\n\n");
      pprintf(prn, "mean of scaled residuals = %g\n", mean);
      pprintf(prn, "sigmahat                 = %g\n\n", sd);
      pprintf(prn, "Cumulated sum of scaled residuals\n('*' indicates a value outside of 95%% "
                   "confidence band)\n\n");
    }
    double W = 0;
    for (int r = 0; r < m; r++) {
      W += w[r] / sd;
      // The band widens linearly with r: for m = 100 it is 0.948 * 10.2 = 9.67 at the first step
      // and 0.948 * 30 = 28.44 at the last.
      const double bound = a * (std::sqrt(static_cast<double>(m)) + 2.0 * (r + 1) / std::sqrt(m));
      const bool out = std::fabs(W) > bound;
      if (path != nullptr) {
        path->obs.push_back(f.obs[k + r]);
        path->value.push_back(W);
        path->lo.push_back(-bound);
        path->hi.push_back(bound);
      }
      if (out && crossed < 0) {
        crossed = r;
      }
      if (!quiet) {
        pprintf(prn, "%10s %10.3f %s\n", obs_label(f.obs[k + r], dset).c_str(), W, out ? "*" : "");
      }
    }
    // The t-ratio of the mean recursive residual, which is zero in expectation when the parameters
    // are stable. A mean of 0.3 with sd 1 and m = 25 gives 0.3 / 0.2 = 1.5 on 24 degrees of
    // freedom.
    const double hc = mean / (sd / std::sqrt(static_cast<double>(m)));
    t = model_test_new(VTEST_HARVEY, VSTAT_T, m - 1, 0, hc, student_pvalue_2(m - 1, hc));
    model_test_set_text(t, "CUSUM test for parameter stability (Harvey-Collier t)",
                        "no change in parameters");
    if (!quiet) {
      pputc(prn, '\n');
      print_model_test(t, prn);
    }
  } else {
    // S_r = sum_{j<=r} w_j^2 / sum w^2 against its expectation r/m; the
    // band is the asymptotic 5 per cent one of the Kolmogorov distribution
    const double c0 = 1.358 * std::sqrt(2.0 / m);
    double S = 0, dmax = 0;
    if (!quiet) {
      pprintf(prn, "CUSUMSQ test for stability of parameters\n\n");
      pprintf(prn, "Cumulated sum of squared residuals\n('*' indicates a value outside of 95%% "
                   "confidence band)\n\n");
    }
    for (int r = 0; r < m; r++) {
      // Dividing by the total makes S climb from 0 to 1, so the deviation at the last step is zero
      // up to rounding.
      S += w[r] * w[r] / sw2;
      const double dev = S - (r + 1.0) / m;
      if (path != nullptr) {
        path->obs.push_back(f.obs[k + r]);
        path->value.push_back(S);
        // The band has constant half-width c0 around the expected path, 1.358 * 0.2 = 0.272 for m
        // = 50. It is not cut at 0 or 1, so the lower limit starts out negative.
        path->lo.push_back((r + 1.0) / m - c0);
        path->hi.push_back((r + 1.0) / m + c0);
      }
      dmax = std::max(dmax, std::fabs(dev));
      if (!quiet) {
        pprintf(prn, "%10s %10.4f %s\n", obs_label(f.obs[k + r], dset).c_str(), S,
                std::fabs(dev) > c0 ? "*" : "");
      }
    }
    if (!quiet) {
      pprintf(prn, "\nLargest deviation from the expected path = %g (5%% band +/- %g)\n\n", dmax,
              c0);
    }
    // The record holds the largest absolute deviation with no degrees of freedom and a NaN
    // p-value; significance is judged from the band alone.
    t = model_test_new(VTEST_CUSUMSQ, VSTAT_NONE, 0, 0, dmax, NAN);
    model_test_set_text(t, "CUSUMSQ test: largest deviation of the cumulated squares",
                        "no change in parameters");
  }
  set_last_test(t.value, t.pvalue);
  if (opt & vemzo_opt('S')) {
    return maybe_add_test_to_model(pmod, t);
  }
  return 0;
}
