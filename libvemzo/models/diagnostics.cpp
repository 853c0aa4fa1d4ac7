// Diagnostic tests on the residual of a least-squares model:
// heteroskedasticity (White, Breusch-Pagan, Koenker), non-linearity,
// RESET, ARCH, autocorrelation (Breusch-Godfrey, Ljung-Box), normality,
// common factor, and the exact p-value of the Durbin-Watson statistic.
#include "libvemzo/models/modeltest_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/modeldata.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/strings.h>
#include <vemzo/statistics.h>

using namespace mtest;

namespace {

// The non-constant columns of the model's design.
std::vector<int> slope_columns(const ModelFrame &f) {
  std::vector<int> c;
  for (int j = 0; j < f.k; j++) {
    if (j != f.const_col) {
      c.push_back(j);
    }
  }
  return c;
}

// f.X is stored column by column, so column j occupies elements j*n to (j+1)*n - 1; the casts make
// the products long before they can overflow int.
std::vector<double> column(const ModelFrame &f, int j) {
  return std::vector<double>(f.X.begin() + static_cast<long>(j) * f.n,
                             f.X.begin() + static_cast<long>(j + 1) * f.n);
}

// A constant followed by the model's slopes.
std::vector<double> const_and_slopes(const ModelFrame &f, int *k) {
  // The constant is put in even when the model itself has none, so the auxiliary regression has an
  // intercept and its R-squared is taken around the mean.
  std::vector<double> Z(f.n, 1.0);
  *k = 1;
  for (int j : slope_columns(f)) {
    add_column(Z, column(f, j));
    *k += 1;
  }
  return Z;
}

// The LM form n times R-squared, with n of the auxiliary fit and not of the model: arch_test loses
// observations to lags and must count only those left.
double nr2(const OlsResult &r) {
  return r.n * r.rsq;
}

} // namespace

// Regresses the squared residuals on a constant and the slopes, to which White's form adds squares
// and cross products. Option B selects Breusch-Pagan, R with B its Koenker variant, and X drops
// the cross products. With two slopes, White's full form has 1, x1, x2, x1^2, x1*x2 and x2^2,
// hence 5 degrees of freedom, or 4 with X.
int whites_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const bool bp = (opt & vemzo_opt('B')) != 0;
  const char *what = bp ? "Breusch-Pagan test" : "White's test";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  int k = 0;
  std::vector<double> Z = const_and_slopes(f, &k);
  if (k < 2) {
    return fail(E_DATA, what, "the model has no regressors besides the constant");
  }
  std::vector<double> u2(f.n);
  double ess = 0;
  for (int i = 0; i < f.n; i++) {
    u2[i] = f.u[i] * f.u[i];
    ess += u2[i];
  }
  if (!bp) {
    // squares, and unless X the cross products, of the slopes
    std::vector<int> s = slope_columns(f);
    for (size_t a = 0; a < s.size(); a++) {
      // Starting b at a gives each product once; b == a is the square.
      for (size_t b = a; b < s.size(); b++) {
        if (b != a && (opt & vemzo_opt('X'))) {
          continue;
        }
        std::vector<double> c(f.n);
        for (int i = 0; i < f.n; i++) {
          c[i] =
              f.X[static_cast<size_t>(s[a]) * f.n + i] * f.X[static_cast<size_t>(s[b]) * f.n + i];
        }
        add_column(Z, c);
        k++;
      }
    }
  }
  ModelTestRecord t;
  const bool koenker = bp && (opt & vemzo_opt('R'));
  if (bp && !koenker) {
    // the explained sum of squares of u^2 / (ESS/n), halved
    const double s2 = ess / f.n;
    // Dividing by the mean gives the scaled series a mean of 1, which the halved sum of squares
    // below depends on. The Koenker and White forms skip this because n times R-squared does not
    // change with the scale.
    for (double &x : u2) {
      x /= s2;
    }
  }
  OlsResult r = aux_fit(u2, Z, f.n, k, &err);
  if (err) {
    return err;
  }
  // Degrees of freedom come from the columns the fit kept, not from k: the square of a 0/1 dummy
  // repeats the dummy itself and must not be counted.
  const int df = r.ncoeff - 1;
  if (df < 1 || r.df < 1) {
    return fail(E_DF, what, "too few observations for the auxiliary regression");
  }
  // ess is the residual sum of squares, so tss - ess is the explained part.
  double stat = bp && !koenker ? 0.5 * (r.tss - r.ess) : nr2(r);
  t = model_test_new(bp ? VTEST_BP : VTEST_HET, VSTAT_LM, df, 0, stat, chisq_cdf_comp(df, stat));
  // The order tells variants of one test type apart: for Breusch-Pagan 1 is the classical and 2
  // the Koenker form, for White 0 is the full and 1 the squares-only form.
  t.order = koenker ? 2 : (bp ? 1 : ((opt & vemzo_opt('X')) ? 1 : 0));
  model_test_set_text(t,
                      koenker ? "Breusch-Pagan test for heteroskedasticity (robust variant)"
                      : bp    ? "Breusch-Pagan test for heteroskedasticity"
                      : (opt & vemzo_opt('X'))
                          ? "White's test for heteroskedasticity (squares only)"
                          : "White's test for heteroskedasticity",
                      "heteroskedasticity not present");
  return finish_test(pmod, t, opt, prn);
}

// Regresses the residuals on the original regressors plus their squares (kind 1) or logs (kind 2)
// and takes n times R-squared. The original regressors stay in, so the added columns are tested
// given the linear part.
int nonlinearity_test(Model *pmod, Dataset *dset, int kind, OptionFlags opt, PrintBuffer *prn) {
  const char *what = kind == 2 ? "Non-linearity test (logs)" : "Non-linearity test (squares)";
  if (kind != 1 && kind != 2) {
    return fail(E_INVARG, "nonlinearity_test", "kind 1 (squares) or 2 (logs) is needed");
  }
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  std::vector<double> Z = f.X;
  int k = f.k, added = 0;
  for (int j : slope_columns(f)) {
    std::vector<double> c = column(f, j);
    bool ok = true;
    bool binary = true;
    for (double &x : c) {
      // This must look at x before the lines below overwrite it. A column 1, 2, 3 becomes 1, 4, 9
      // and is added for kind 1, while 0, 1, 1 stays binary and is skipped. For logs, a single
      // value of zero or less rules out the whole column.
      binary = binary && (x == 0 || x == 1);
      if (kind == 1) {
        x = x * x;
      } else if (x > 0) {
        x = std::log(x);
      } else {
        ok = false;
      }
    }
    // a dummy's square is itself and it has no log
    if (ok && !binary) {
      add_column(Z, c);
      k++;
      added++;
    }
  }
  if (added == 0) {
    return fail(E_DATA, what,
                kind == 2 ? "no regressor is positive throughout the sample, so none has a log"
                          : "the model has no regressor whose square can be added");
  }
  OlsResult r = aux_fit(f.u, Z, f.n, k, &err);
  if (err) {
    return err;
  }
  // Counts the added columns that survived. With 3 original columns and 2 added, one of them
  // collinear, ncoeff is 4 and df is 1.
  const int df = r.ncoeff - f.k;
  if (df < 1) {
    return fail(E_DATA, what, "the added terms are collinear with the regressors");
  }
  const double stat = nr2(r);
  ModelTestRecord t = model_test_new(kind == 2 ? VTEST_LOGS : VTEST_SQUARES, VSTAT_LM, df, 0, stat,
                                     chisq_cdf_comp(df, stat));
  model_test_set_text(t, kind == 2 ? "Non-linearity test (logs)" : "Non-linearity test (squares)",
                      "relationship is linear");
  return finish_test(pmod, t, opt, prn);
}

namespace {

// F = W / q for the coefficients of the columns added after the frame's k
// in the fit r of f.y on Z, W = b' V^-1 b with V their block of the robust
// covariance (robust_vcv_kind of option R on dset).
int robust_added_f(const ModelFrame &f, const std::vector<double> &Z, const OlsResult &r,
                   const Dataset *dset, const char *what, double *F) {
  const OptionFlags R = vemzo_opt('R');
  int kind = robust_vcv_kind(R, dset);
  if (kind < 0) {
    // A kind of -1 stands for a data error; other negative values are error codes with the sign
    // reversed.
    return kind == -1 ? E_DATA : -kind;
  }
  int n = f.n, kc = r.ncoeff;
  // The covariance is computed on the kept columns alone, packed in the order of r.coeff, so that
  // design, coefficients and X'X inverse agree in size and position.
  std::vector<double> Xk((size_t)n * kc);
  for (int j = 0; j < kc; j++) {
    std::copy(Z.begin() + (size_t)r.kept[j] * n, Z.begin() + (size_t)(r.kept[j] + 1) * n,
              Xk.begin() + (size_t)j * n);
  }
  ModelData md;
  md.n = n;
  md.k = kc;
  md.obs = f.obs;
  // Without observation numbers the range 0 to -1 is empty.
  md.t1 = f.obs.empty() ? 0 : f.obs.front();
  md.t2 = f.obs.empty() ? -1 : f.obs.back();
  md.has_gaps = !f.contiguous;
  md.y = f.y;
  md.X = Xk;
  RobustVcv rv;
  int err = robust_vcv(Xk.data(), n, kc, r.uhat.data(), r.xtx_inv.data(), md, dset, R, CMD_RESET,
                       kind, rv);
  if (err) {
    return err;
  }
  std::vector<int> added;
  // kept[j] is a column of Z, while j is the position in the coefficients and the covariance. With
  // f.k = 3 and kept 0, 1, 2, 4, column 3 was dropped and added holds just position 3.
  for (int j = 0; j < kc; j++) {
    if (r.kept[j] >= f.k) {
      added.push_back(j);
    }
  }
  // The caller has to make sure that q is at least 1, as reset_test does before it calls, since q
  // divides the result.
  int q = (int)added.size();
  Eigen::MatrixXd V(q, q);
  Eigen::VectorXd b(q);
  for (int i = 0; i < q; i++) {
    b(i) = r.coeff[added[i]];
    for (int j = 0; j < q; j++) {
      V(i, j) = rv.vcv[(size_t)added[j] * kc + added[i]];
    }
  }
  Eigen::LDLT<Eigen::MatrixXd> ldlt(V);
  // A pivot that is not positive means that V is not positive definite, and the quadratic form
  // would then not be a usable Wald statistic.
  if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().minCoeff() > 0)) {
    return fail(E_SINGULAR, what, "the robust covariance of the added terms is singular");
  }
  *F = b.dot(ldlt.solve(b)) / q;
  return 0;
}

} // namespace

// Refits y on the regressors plus the square and cube of the fitted values, and tests the added
// powers jointly with an F statistic. Options U and C keep only the square or only the cube.
int reset_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "RESET test";
  if ((opt & vemzo_opt('U')) && (opt & vemzo_opt('C'))) {
    return fail(E_BADOPT, what, "squares only and cubes only exclude each other");
  }
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  std::vector<double> Z = f.X;
  int k = f.k, q = 0;
  std::vector<double> yh(f.n);
  for (int i = 0; i < f.n; i++) {
    // The fitted values are recovered as y minus the residual.
    yh[i] = f.y[i] - f.u[i];
  }
  for (int p = 2; p <= 3; p++) {
    if ((p == 2 && (opt & vemzo_opt('C'))) || (p == 3 && (opt & vemzo_opt('U')))) {
      continue;
    }
    std::vector<double> c(f.n);
    for (int i = 0; i < f.n; i++) {
      c[i] = std::pow(yh[i], p);
    }
    add_column(Z, c);
    k++;
    q++;
  }
  OlsResult r = aux_fit(f.y, Z, f.n, k, &err);
  if (err) {
    return err;
  }
  // The count made in the loop is replaced by the number of powers the fit kept. With a constant
  // and one dummy the fitted values take two values only, so both powers are linear in the dummy
  // and q is 0.
  q = r.ncoeff - f.k;
  if (q < 1 || r.df < 1) {
    return fail(E_DATA, what, "the powers of the fitted values are collinear with the regressors");
  }
  double ess0 = 0;
  for (double x : f.u) {
    // The model itself is the restricted regression, so its own residuals give the restricted sum
    // of squares.
    ess0 += x * x;
  }
  double F = added_f(ess0, r.ess, q, r.df);
  if (opt & vemzo_opt('R')) {
    // the Wald form with the robust covariance of the extended regression
    // that the estimators would use on these data
    if ((err = robust_added_f(f, Z, r, dset, what, &F))) {
      return err;
    }
  }
  ModelTestRecord t =
      model_test_new(VTEST_RESET, VSTAT_F, q, r.df, F, snedecor_cdf_comp(q, r.df, F));
  // The variants get orders 0, 1 and 2, and their robust forms 3, 4 and 5.
  t.order = (opt & vemzo_opt('U')) ? 1 : ((opt & vemzo_opt('C')) ? 2 : 0);
  if (opt & vemzo_opt('R')) {
    t.order += 3; // not to replace the classical form of the same test
  }
  std::string text = (opt & vemzo_opt('U'))   ? "RESET test for specification (squares only)"
                     : (opt & vemzo_opt('C')) ? "RESET test for specification (cubes only)"
                                              : "RESET test for specification (squares and cubes)";
  if (opt & vemzo_opt('R')) {
    text += ", robust Wald form";
  }
  model_test_set_text(t, text.c_str(), "specification is adequate");
  return finish_test(pmod, t, opt, prn);
}

namespace {

// The frame of a test on lags of a time-series model's residuals, once the
// lag order is known to be usable.
int lag_test_frame(const Model *pmod, const Dataset *dset, int order, const char *what,
                   ModelFrame &f) {
  int err = ts_model_frame(pmod, dset, what, f);
  return err ? err : need_lag_order(order, what);
}

} // namespace

// Regresses the squared residual on a constant and its own lags 1 to order; n times R-squared is
// referred to chi-square with order degrees of freedom.
int arch_test(Model *pmod, int order, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "ARCH test";
  ModelFrame f;
  int err = lag_test_frame(pmod, dset, order, what, f);
  if (err) {
    return err;
  }
  const int m = f.n - order;
  // The fit has order + 1 coefficients, so m must be at least order + 2 to leave one degree of
  // freedom. For order 4 that takes 10 observations: m = 6 against 5 coefficients.
  if (m < order + 2) {
    return fail(E_TOOFEW, what,
                "the lag order " + std::to_string(order) + " is too large for " +
                    std::to_string(f.n) + " observations");
  }
  std::vector<double> y(m), Z(m, 1.0);
  for (int i = 0; i < m; i++) {
    y[i] = f.u[i + order] * f.u[i + order];
  }
  for (int j = 1; j <= order; j++) {
    std::vector<double> c(m);
    for (int i = 0; i < m; i++) {
      // Row i stands for observation i + order; the smallest index, at i = 0 and j = order, is 0.
      c[i] = f.u[i + order - j] * f.u[i + order - j];
    }
    add_column(Z, c);
  }
  OlsResult r = aux_fit(y, Z, m, order + 1, &err);
  if (err) {
    return err;
  }
  const double stat = nr2(r);
  ModelTestRecord t =
      model_test_new(VTEST_ARCH, VSTAT_LM, order, 0, stat, chisq_cdf_comp(order, stat));
  t.order = order;
  std::string name = "Test for ARCH of order " + std::to_string(order);
  model_test_set_text(t, name.c_str(), "no ARCH effect is present");
  return finish_test(pmod, t, opt, prn);
}

// Regresses the residuals on the regressors plus lagged residuals. The F form of the result goes
// into the test record; TR^2 and Ljung-Box Q' are only printed.
int autocorr_test(Model *pmod, int order, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "Breusch-Godfrey test";
  ModelFrame f;
  int err = lag_test_frame(pmod, dset, order, what, f);
  if (err) {
    return err;
  }
  if (f.n - f.k - order < 1) {
    return fail(E_TOOFEW, what,
                "the lag order " + std::to_string(order) + " is too large for " +
                    std::to_string(f.n) + " observations and " + std::to_string(f.k) +
                    " regressors");
  }
  // lagged residuals with zeros before the sample
  std::vector<double> Z = f.X;
  for (int j = 1; j <= order; j++) {
    std::vector<double> c(f.n, 0.0);
    // Starting at j leaves the first j rows at zero, so the lag columns keep the full n rows and
    // line up with f.X.
    for (int i = j; i < f.n; i++) {
      c[i] = f.u[i - j];
    }
    add_column(Z, c);
  }
  OlsResult r = aux_fit(f.u, Z, f.n, f.k + order, &err);
  if (err) {
    return err;
  }
  const int dfd = f.n - f.k - order;
  const double rsq = r.rsq;
  // With R-squared 0.2, order 2 and dfd 40 this is 0.1 / 0.02 = 5.
  const double lmf = (rsq / order) / ((1 - rsq) / dfd);
  const double trsq = f.n * rsq;
  // Ljung-Box Q' of the residuals
  double mean = 0, c0 = 0;
  for (double x : f.u) {
    mean += x;
  }
  // Residuals of a model without a constant need not average to zero, so the autocorrelations are
  // taken around the mean.
  mean /= f.n;
  for (double x : f.u) {
    c0 += (x - mean) * (x - mean);
  }
  double q = 0;
  for (int j = 1; j <= order; j++) {
    double cj = 0;
    for (int i = j; i < f.n; i++) {
      cj += (f.u[i] - mean) * (f.u[i - j] - mean);
    }
    const double rj = cj / c0;
    // Each squared autocorrelation is weighted by 1 / (n - j), and n(n + 2) is applied once after
    // the loop. For n = 100, order 1 and r1 = 0.2, Q' is 0.04 / 99 * 10200, about 4.12.
    q += rj * rj / (f.n - j);
  }
  // The literal 2.0 makes the product a double, so a large n cannot overflow int.
  q *= f.n * (f.n + 2.0);
  ModelTestRecord t =
      model_test_new(VTEST_AUTOCORR, VSTAT_F, order, dfd, lmf, snedecor_cdf_comp(order, dfd, lmf));
  t.order = order;
  std::string name =
      "Breusch-Godfrey test for autocorrelation up to order " + std::to_string(order);
  model_test_set_text(t, name.c_str(), "no autocorrelation");
  err = finish_test(pmod, t, opt, prn);
  if (!err && prn != nullptr && !(opt & (vemzo_opt('Q') | vemzo_opt('I')))) {
    pprintf(prn, "  Alternative statistic: TR^2 = %g,\n", trsq);
    pprintf(prn, "  with p-value = P(Chi-square(%d) > %g) = %g\n\n", order, trsq,
            chisq_cdf_comp(order, trsq));
    pprintf(prn, "  Ljung-Box Q' = %g,\n", q);
    pprintf(prn, "  with p-value = P(Chi-square(%d) > %g) = %g\n\n", order, q,
            chisq_cdf_comp(order, q));
  }
  return err;
}

int residual_normality_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "Test for normality of residual";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f, true);
  if (err) {
    return err;
  }
  double stat = NAN, pv = NAN;
  err = doornik_hansen_test(f.u.data(), f.n, &stat, &pv);
  if (err) {
    return err;
  }
  // The Doornik-Hansen statistic combines a skewness and a kurtosis component, hence 2 degrees of
  // freedom.
  ModelTestRecord t = model_test_new(VTEST_NORMAL, VSTAT_CHISQ, 2, 0, stat, pv);
  model_test_set_text(t, "Test for normality of residual", "error is normally distributed");
  return finish_test(pmod, t, opt, prn);
}

int comfac_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "Common factor test";
  if (pmod == nullptr || pmod->command != CMD_AR1 ||
      (pmod->options & (vemzo_opt('H') | vemzo_opt('P')))) {
    return fail(E_NOTIMP, what, "this test is available for AR(1) models by Cochrane-Orcutt only");
  }
  // the unrestricted regression: y on x, y(-1) and x(-1) over the model's
  // observations; the restricted one is the AR(1) model itself
  const int *vl = pmod->var_list;
  // vl[0] is the number of entries and vl[1] the dependent variable, so at least 2 are needed for
  // a regressor to exist. The length comparison matters because uhat and the dataset are indexed
  // by the same t below.
  if (vl == nullptr || vl[0] < 2 || pmod->uhat == nullptr || dset == nullptr ||
      pmod->full_obs != dset->obs_count) {
    return fail(E_DATA, what, "the dataset has changed since the model was estimated");
  }
  std::vector<int> obs;
  for (int t = pmod->sample_first; t <= pmod->sample_last; t++) {
    // A residual that is not finite marks an observation outside the fit, and t > 0 is needed
    // because the lag reads t - 1.
    if (std::isfinite(pmod->uhat[t]) && t > 0) {
      obs.push_back(t);
    }
  }
  const int n = static_cast<int>(obs.size());
  const int dep = vl[1];
  std::vector<double> y(n), Z;
  for (int i = 0; i < n; i++) {
    y[i] = dset->values[dep][obs[i]];
  }
  int k = 0, nx = 0;
  for (int lag = 0; lag <= 1; lag++) {
    for (int i = 2; i <= vl[0] && vl[i] != VEMZO_LISTSEP; i++) {
      // Variable 0 is the constant; its lag would be the same column again.
      if (lag == 1 && vl[i] == 0) {
        continue;
      }
      std::vector<double> c(n);
      for (int r = 0; r < n; r++) {
        c[r] = vl[i] == 0 ? 1.0 : dset->values[vl[i]][obs[r] - lag];
      }
      add_column(Z, c);
      k++;
      nx += vl[i] != 0 ? 1 : 0;
    }
  }
  std::vector<double> ylag(n);
  for (int i = 0; i < n; i++) {
    ylag[i] = dset->values[dep][obs[i] - 1];
  }
  add_column(Z, ylag);
  k++;
  // The check runs once over the complete matrix, current and lagged columns alike, before it
  // reaches the fit.
  for (double x : Z) {
    if (!std::isfinite(x)) {
      return fail(E_MISSDATA, what, "a lagged value is missing at the start of the sample");
    }
  }
  int err = 0;
  OlsResult r = aux_fit(y, Z, n, k, &err);
  if (err) {
    return err;
  }
  double ess_r = 0;
  for (int t : obs) {
    ess_r += pmod->uhat[t] * pmod->uhat[t];
  }
  // nx counts each slope twice, once per lag. The AR(1) model forces the coefficient on each x(-1)
  // to be minus rho times that on x, one restriction per slope. With a constant and two slopes nx
  // is 4, q is 2 and Z has 6 columns.
  const int q = nx / 2;
  if (q < 1) {
    return fail(E_DATA, what, "the model has no regressors besides the constant");
  }
  const double F = added_f(ess_r, r.ess, q, r.df);
  ModelTestRecord t =
      model_test_new(VTEST_COMFAC, VSTAT_F, q, r.df, F, snedecor_cdf_comp(q, r.df, F));
  model_test_set_text(t, "Test of common factor restriction",
                      "the common factor restriction holds");
  return finish_test(pmod, t, opt, prn);
}

// Returns the probability, under independent normal errors, of a statistic below the observed d,
// so small values point to positive autocorrelation. On failure the result is NAN and *err is set.
double get_DW_pvalue_for_model(const Model *pmod, const Dataset *dset, int *err) {
  const char *what = "Durbin-Watson p-value";
  ModelFrame f;
  *err = ts_model_frame(pmod, dset, what, f);
  if (*err) {
    return NAN;
  }
  const double d = pmod->durbin_watson;
  if (!std::isfinite(d)) {
    *err = fail(E_DATA, what, "the model has no Durbin-Watson statistic");
    return NAN;
  }
  // the eigenvalue problem is of order n: beyond a few thousand it would
  // take minutes
  if (f.n > 4000) {
    *err = fail(E_TOOFEW, what, "more than 4000 observations: the exact p-value is not computed");
    return NAN;
  }
  const int n = f.n, k = f.k;
  // The map reads f.X in place without copying, so f must stay alive and unchanged while X is
  // used.
  Eigen::Map<const Eigen::MatrixXd> X(f.X.data(), n, k);
  Eigen::HouseholderQR<Eigen::MatrixXd> qr(X);
  Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(n, n);
  // For a design of full column rank, the last n - k columns of Q are an orthonormal basis of the
  // space orthogonal to the regressors, where the residuals lie.
  Eigen::MatrixXd Q2 = Q.rightCols(n - k);
  // A Q2 for the first-difference form A = D'D, without forming A
  Eigen::MatrixXd AQ(n, n - k);
  for (int i = 0; i < n; i++) {
    // A has 1 at both ends of the diagonal, 2 between them and -1 beside it. For n = 3 its rows
    // are (1, -1, 0), (-1, 2, -1) and (0, -1, 1).
    const double diag = (i == 0 || i == n - 1) ? 1.0 : 2.0;
    AQ.row(i) = diag * Q2.row(i);
    if (i > 0) {
      AQ.row(i) -= Q2.row(i - 1);
    }
    if (i < n - 1) {
      AQ.row(i) -= Q2.row(i + 1);
    }
  }
  // B is symmetric because A is, as the self-adjoint solver requires.
  Eigen::MatrixXd B = Q2.transpose() * AQ;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(B, Eigen::EigenvaluesOnly);
  if (es.info() != Eigen::Success) {
    *err = fail(E_DATA, what, "the eigenvalues could not be computed");
    return NAN;
  }
  std::vector<double> lambda(n - k);
  for (int i = 0; i < n - k; i++) {
    // The statistic is a ratio of quadratic forms, sum of lambda z^2 over sum of z^2, so it is
    // below d exactly when the sum of (lambda - d) z^2 is below zero. With d = 1.5, an eigenvalue
    // 0.3 enters as -1.2.
    lambda[i] = es.eigenvalues()[i] - d;
  }
  double p = imhof_below_zero(lambda, 20, 1e-12);
  // This has to come before the clamp: fmax and fmin return the other argument for a NaN, which
  // would turn a failed integral into a p-value of 0.
  if (!std::isfinite(p)) {
    *err = E_DATA;
    vemzo_errmsg_sprintf("%s: the Imhof integral could not be evaluated", what);
    return NAN;
  }
  // Numerical integration can land slightly outside the range 0 to 1.
  return std::fmin(1.0, std::fmax(0.0, p));
}
