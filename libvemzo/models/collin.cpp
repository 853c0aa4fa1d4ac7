// Collinearity and influence diagnostics of an OLS model: variance
// inflation factors, the Belsley-Kuh-Welsch condition indices with their
// variance-decomposition proportions, and leverage, studentized residuals
// and DFFITS; and the residual bootstrap of one coefficient.
#include "libvemzo/models/modeltest_internal.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

using namespace mtest;

// Runs one auxiliary regression per slope and only prints the results, without saving them. The
// regressions are run in quiet mode too, so a failing one is still reported through the return
// value.
int compute_vifs(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "vif";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f, true);
  if (err) {
    return err;
  }
  std::vector<int> slopes;
  for (int j = 0; j < f.k; j++) {
    if (j != f.const_col) {
      slopes.push_back(j);
    }
  }
  // With a single slope there would be no other regressor to explain it.
  if (slopes.size() < 2) {
    return fail(E_DATA, what, "the model needs at least two regressors besides the constant");
  }
  const bool quiet = prn == nullptr || (opt & vemzo_opt('Q'));
  if (!quiet) {
    pputs(prn, "Variance Inflation Factors\nMinimum possible value = 1.0\n"
               "Values > 10.0 may indicate a collinearity problem\n\n");
  }
  for (int j : slopes) {
    // x_j on the other regressors (and a constant): VIF = 1 / (1 - R^2)
    std::vector<double> Z(f.n, 1.0),
        y(f.X.begin() + static_cast<long>(j) * f.n, f.X.begin() + static_cast<long>(j + 1) * f.n);
    // kz tells aux_fit how many columns Z holds, so it must grow with each add_column. It starts
    // at 1 for the column of ones, which is included even if the model has no constant; four
    // slopes give kz = 4.
    int kz = 1;
    for (int i : slopes) {
      if (i != j) {
        add_column(Z, std::vector<double>(f.X.begin() + static_cast<long>(i) * f.n,
                                          f.X.begin() + static_cast<long>(i + 1) * f.n));
        kz++;
      }
    }
    OlsResult r = aux_fit(y, Z, f.n, kz, &err);
    if (err) {
      return err;
    }
    // An R-squared of 0 gives 1, the minimum, and 0.9 gives 10.
    const double vif = 1.0 / (1.0 - r.rsq);
    if (!quiet) {
      char buf[VNAMELEN];
      pprintf(prn, "%15s %8.3f\n", vemzo_model_get_param_name(pmod, dset, j, buf), vif);
    }
  }
  if (!quiet) {
    pputs(prn, "\nVIF(j) = 1/(1 - R(j)^2), where R(j) is the multiple correlation coefficient\n"
               "between variable j and the other independent variables\n\n");
  }
  return 0;
}

// Even in quiet mode the largest condition index is saved through set_last_test, which is the only
// result a caller gets besides the printed table.
int compute_bkw(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "bkw";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f, true);
  if (err) {
    return err;
  }
  // columns scaled to unit length, then the singular values
  Eigen::MatrixXd X = Eigen::Map<const Eigen::MatrixXd>(f.X.data(), f.n, f.k);
  // X is a copy, so f.X keeps its values. Unit length makes the indices independent of the units
  // of measurement: a column (3, 4) has norm 5 and becomes (0.6, 0.8).
  for (int j = 0; j < f.k; j++) {
    const double nj = X.col(j).norm();
    if (!(nj > 0)) {
      return fail(E_DATA, what, "a regressor is zero throughout the sample");
    }
    X.col(j) /= nj;
  }
  // Only V is needed. Eigen returns the singular values in decreasing order, and the code below
  // relies on this when it takes d[0] as the largest and d[k - 1] as the smallest.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(X, Eigen::ComputeThinV);
  const Eigen::VectorXd d = svd.singularValues();
  const Eigen::MatrixXd V = svd.matrixV();
  const int k = f.k;
  // phi(j, i) = v(j, i)^2 / d_i^2; proportions over i for each coefficient j
  Eigen::MatrixXd P(k, k);
  for (int j = 0; j < k; j++) {
    double s = 0;
    for (int i = 0; i < k; i++) {
      // Rows of P stand for singular values and columns for coefficients. Two regressors whose
      // scaled product is 0.9 have squared singular values 1.9 and 0.1 and squared loadings of
      // 0.5, so phi is 0.263 and 5, and the proportions are 0.05 and 0.95.
      P(i, j) = d[i] > 0 ? V(j, i) * V(j, i) / (d[i] * d[i]) : INFINITY;
      s += P(i, j);
    }
    for (int i = 0; i < k; i++) {
      P(i, j) /= s;
    }
  }
  if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
    pputs(prn, "Belsley-Kuh-Welsch collinearity diagnostics:\n\n");
    pputs(prn, "                 --- variance proportions ---\n");
    pprintf(prn, "    lambda      cond");
    for (int j = 0; j < k; j++) {
      char buf[VNAMELEN];
      pprintf(prn, " %8.8s", vemzo_model_get_param_name(pmod, dset, j, buf));
    }
    pputc(prn, '\n');
    for (int i = 0; i < k; i++) {
      // The squared singular value is the eigenvalue of X'X for the scaled columns, and the first
      // row has condition index 1 by construction.
      pprintf(prn, "%10.3f %9.3f", d[i] * d[i], d[0] / d[i]);
      for (int j = 0; j < k; j++) {
        pprintf(prn, " %8.3f", P(i, j));
      }
      pputc(prn, '\n');
    }
    pputs(prn, "\n  lambda = eigenvalues of X'X, largest to smallest\n"
               "  cond   = condition index\n"
               "  note: variance proportions columns sum to 1.0\n\n");
  }
  // The second value is NaN because a condition index has no p-value.
  set_last_test(d[0] / d[k - 1], NAN);
  return 0;
}

// Returns a new n by 3 matrix with leverage, studentized residual and DFFITS as its columns, which
// passes to the caller. On failure the result is nullptr and *err is set.
Matrix *model_leverage(const Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                       int *err) {
  const char *what = "leverage";
  ModelFrame f;
  *err = model_frame(pmod, dset, what, f);
  if (*err) {
    return nullptr;
  }
  // The model is fitted again because ols_leverage works from an OlsResult; it is called only if
  // this fit succeeds.
  OlsResult r = aux_fit(f.y, f.X, f.n, f.k, err);
  std::vector<double> h;
  if (!*err) {
    *err = ols_leverage(f.X.data(), f.n, f.k, r, h);
  }
  if (*err) {
    return nullptr;
  }
  const int n = f.n, k = r.ncoeff;
  // Leaving out one observation costs one more degree of freedom: n = 10 with k = 8 leaves 1 and
  // passes, while k = 9 leaves 0.
  if (n - k - 1 < 1) {
    *err = fail(E_DF, what, "too few observations for the leave-one-out statistics");
    return nullptr;
  }
  Matrix *m = vemzo_matrix_alloc(n, 3);
  if (m == nullptr) {
    *err = E_ALLOC;
    return nullptr;
  }
  double ess = 0;
  for (double u : f.u) {
    ess += u * u;
  }
  const bool quiet = prn == nullptr || (opt & vemzo_opt('Q'));
  if (!quiet) {
    pprintf(prn, "        %10s %12s %12s %12s\n", "residual", "leverage", "influence", "DFFITS");
    pprintf(prn, "        %10s %12s\n", "u", "0<=h<=1");
  }
  int high = 0;
  for (int i = 0; i < n; i++) {
    const double u = f.u[i], hi = h[i];
    // external studentization: s from the fit without observation i
    const double s2i = (ess - u * u / (1 - hi)) / (n - k - 1);
    // For ess = 100, u = 4, h = 0.2, n = 20 and k = 3, s2i is (100 - 20) / 16 = 5, the studentized
    // residual 4 / sqrt(4) = 2, DFFITS 2 * 0.5 = 1 and the influence 1. At h = 1 the observation
    // is fitted exactly, so all three are set to NaN.
    const double st = hi < 1 ? u / std::sqrt(s2i * (1 - hi)) : NAN;
    const double dffits = hi < 1 ? st * std::sqrt(hi / (1 - hi)) : NAN;
    // influence: the change in the fitted value of i when i is left out
    const double infl = hi < 1 ? u * hi / (1 - hi) : NAN;
    m->val[i] = hi;
    m->val[n + i] = st;
    m->val[2 * n + i] = dffits;
    // Leverages sum to k, so the threshold is twice their average: 0.3 for k = 3 and n = 20.
    const bool flag = hi > 2.0 * k / n;
    high += flag ? 1 : 0;
    if (!quiet) {
      pprintf(prn, "%8s %10.4g %11.3f%s %12.4g %12.3f\n", obs_label(f.obs[i], dset).c_str(), u, hi,
              flag ? "*" : " ", infl, dffits);
    }
  }
  if (!quiet) {
    pprintf(prn, "\n('*' indicates a leverage point, h > 2k/n = %.3f: %d of them)\n\n", 2.0 * k / n,
            high);
  }
  return m;
}

// With option P, tests that coefficient k is zero on data generated under that null; otherwise
// forms a percentile interval from data generated by the full fit. k counts from 0, although the
// error message shows it from 1.
int bootstrap_analysis(Model *pmod, int k, int B, double alpha, Dataset *dset, OptionFlags opt,
                       PrintBuffer *prn) {
  const char *what = "bootstrap";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f);
  if (err) {
    return err;
  }
  if (k < 0 || k >= f.k) {
    return fail(E_INVARG, what, "no coefficient " + std::to_string(k + 1) + " in the model");
  }
  if (B < 99) {
    return fail(E_INVARG, what, "at least 99 replications are needed");
  }
  // Written as a negated condition so that a NaN level is refused too.
  if (!(alpha > 0 && alpha < 1)) {
    return fail(E_INVARG, what, "the significance level must be between 0 and 1");
  }
  const bool pval = (opt & vemzo_opt('P')) != 0;
  const int n = f.n;
  Eigen::Map<const Eigen::MatrixXd> X(f.X.data(), n, f.k);
  // The regressors are the same in every replication, so this one factorization serves them all
  // and only the right-hand side changes.
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(X);
  if (qr.rank() < f.k) {
    return fail(E_SINGULAR, what, "the regressors are collinear");
  }
  Eigen::Map<const Eigen::VectorXd> y(f.y.data(), n);
  const Eigen::VectorXd b = qr.solve(y);
  const Eigen::MatrixXd A = (X.transpose() * X).inverse();
  Eigen::VectorXd base = X * b, u = y - base;
  // se0 and t0 must be taken before the option P branch, which replaces base and u by those of the
  // restricted model.
  const double se0 = std::sqrt(u.squaredNorm() / (n - f.k) * A(k, k));
  const double t0 = b[k] / se0;
  if (pval) {
    // the null imposed: the data are made by the model without x_k
    Eigen::MatrixXd Xr(n, f.k - 1);
    // c advances only when a column is kept: dropping column 1 of three puts columns 0 and 2 into
    // positions 0 and 1.
    for (int j = 0, c = 0; j < f.k; j++) {
      if (j != k) {
        Xr.col(c++) = X.col(j);
      }
    }
    // If x_k is the only regressor, the restricted model is empty: base is zero and the residuals
    // are y itself.
    Eigen::VectorXd br =
        f.k > 1 ? Eigen::VectorXd(Xr.colPivHouseholderQr().solve(y)) : Eigen::VectorXd(0);
    base = f.k > 1 ? Eigen::VectorXd(Xr * br) : Eigen::VectorXd::Zero(n);
    u = y - base;
  }
  // residuals rescaled for the degrees of freedom they lost
  const double scale = std::sqrt(static_cast<double>(n) / (n - f.k));
  // The generator is started from the seed on each call, so the same seed, data and options repeat
  // the same draws.
  std::mt19937 gen(vemzo_rand_get_seed());
  std::uniform_int_distribution<int> pick(0, n - 1);
  // wild: each residual stays with its observation, its sign drawn
  // (Rademacher weights), so that heteroskedasticity is kept
  const bool wild = (opt & vemzo_opt('W')) != 0;
  std::bernoulli_distribution flip(0.5);
  std::vector<double> stat(B);
  int exceed = 0;
  for (int rep = 0; rep < B; rep++) {
    Eigen::VectorXd ys(n);
    for (int i = 0; i < n; i++) {
      const double e = wild ? (flip(gen) ? u[i] : -u[i]) : u[pick(gen)];
      ys[i] = base[i] + scale * e;
    }
    const Eigen::VectorXd bs = qr.solve(ys);
    if (pval) {
      const double s2 = (ys - X * bs).squaredNorm() / (n - f.k);
      // Each replication is studentized with its own error variance. Nothing is subtracted from
      // bs[k], since the generated data have a true coefficient of zero.
      const double ts = bs[k] / std::sqrt(s2 * A(k, k));
      // Absolute values make the test two-sided, and a tie counts as an exceedance. With 20
      // exceedances in 400 replications the p-value is 0.05.
      exceed += std::fabs(ts) >= std::fabs(t0) ? 1 : 0;
    } else {
      stat[rep] = bs[k];
    }
  }
  char name[VNAMELEN];
  vemzo_model_get_param_name(pmod, dset, k, name);
  const bool quiet = prn == nullptr || (opt & vemzo_opt('Q'));
  const char *how = wild ? "the wild bootstrap" : "resampled residuals";
  if (pval) {
    const double p = static_cast<double>(exceed) / B;
    set_last_test(t0, p);
    if (!quiet) {
      pprintf(prn, "For the coefficient on %s (point estimate %g):\n\n", name, b[k]);
      pprintf(prn, "  Studentized bootstrap p-value for the null that it is zero = %g\n", p);
      pprintf(prn, "  (%d replications of %s under the null)\n\n", B, how);
    }
    return 0;
  }
  // quant reads order statistics by index, so the sort has to come first.
  std::sort(stat.begin(), stat.end());
  // For B = 500 and alpha = 0.05 the products are 12.525 and 488.475, which select the 12th and
  // 488th smallest values, at indices 11 and 487.
  auto quant = [&stat, B](double p) {
    // the (B+1)p-th order statistic, as the percentile interval uses
    int i = static_cast<int>(std::floor((B + 1) * p)) - 1;
    // The clamp matters for a small alpha: B = 99 and alpha = 0.01 give index -1 for the lower
    // end, which becomes 0, the smallest draw.
    return stat[std::clamp(i, 0, B - 1)];
  };
  const double lo = quant(alpha / 2), hi = quant(1 - alpha / 2);
  // In this mode the saved pair holds the ends of the interval, not a statistic and its p-value.
  set_last_test(lo, hi);
  if (!quiet) {
    pprintf(prn, "For the coefficient on %s (point estimate %g):\n\n", name, b[k]);
    pprintf(prn, "  %g%% confidence interval = %g to %g\n", 100 * (1 - alpha), lo, hi);
    pprintf(prn, "  (percentile interval of %d replications of %s)\n\n", B, how);
  }
  return 0;
}
