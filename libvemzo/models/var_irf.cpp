// What a VAR or VECM gives beyond its coefficients: orthogonalised impulse
// responses (with residual-bootstrap bands), forecast-error variance
// decompositions, the roots of the companion matrix and forecasts.
#include "libvemzo/models/system_internal.h"
#include "libvemzo/models/var_internal.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/modeltests.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include <glib.h>

using Eigen::MatrixXd;
using Eigen::VectorXd;
using namespace varx;

namespace {

// Returns *err, not a result of its own, so checks can be chained with || and the first failure
// stops the chain. A passing check leaves *err untouched, which is why callers set it to zero
// before the first check.
int check_system(const VarSystem *var, int *err) {
  if (!var || !var->detail || var->n_equations < 1) {
    vemzo_errmsg_set("no VAR or VECM is given");
    *err = E_DATA;
  }
  return *err;
}

// The ceiling bounds memory and time as well as catching typing errors: orth_responses holds one n
// by n matrix per period, and the bootstrap builds such a set again for each replication.
int check_horizon(int horizon, int *err) {
  if (horizon < 1 || horizon > 10000) {
    vemzo_errmsg_sprintf("the horizon must be between 1 and 10000, not %d", horizon);
    *err = E_INVARG;
  }
  return *err;
}

// i counts from 0 while the message counts from 1, so i = 3 in a three-equation system is reported
// as variable 4.
int check_var_index(const VarSystem *var, int i, const char *what, int *err) {
  if (i < 0 || i >= var->n_equations) {
    vemzo_errmsg_sprintf("the %s variable must be between 1 and %d, not %d", what, var->n_equations,
                         i + 1);
    *err = E_INVARG;
  }
  return *err;
}

// Theta_s = Phi_s P for s < h.
std::vector<MatrixXd> orth_responses(const VarSystem *var, const VarDetail &d,
                                     const MatrixXd &Sigma, int h, int *err) {
  MatrixXd P = cholesky_factor(var, Sigma);
  // An empty factor is taken as the sign that the decomposition failed. The bootstrap relies on
  // this being an error return, since it drops such draws and goes on.
  if (P.size() == 0) {
    vemzo_errmsg_set("the residual covariance matrix is not positive definite");
    *err = E_SINGULAR;
    return {};
  }
  std::vector<MatrixXd> phi = ma_matrices(d, h);
  // Eigen evaluates a matrix product into a temporary before assigning it, so m can stand on both
  // sides here. Adding noalias() would overwrite m while it is still being read.
  for (auto &m : phi)
    m = m * P;
  return phi;
}

// Quantile of sorted x at probability q (linear interpolation between order
// statistics, as R's default type 7).
double quantile(const std::vector<double> &x, double q) {
  // x must not be empty, because size() - 1 is unsigned and would wrap round. With 100 sorted
  // values and q = 0.05, h is 4.95, lo is 4 and the result is x[4] + 0.95 * (x[5] - x[4]).
  double h = (x.size() - 1) * q;
  size_t lo = (size_t)std::floor(h);
  // The clamp matters when h lands on the last element, as with q = 1: hi then equals lo and the
  // interpolation term is zero.
  size_t hi = std::min(lo + 1, x.size() - 1);
  return x[lo] + (h - lo) * (x[hi] - x[lo]);
}

} // namespace

// Five years of quarterly data or two years of monthly data; other frequencies, and a null
// dataset, get 10 periods.
int default_VAR_horizon(const Dataset *dset) {
  if (dset && dset->frequency == 4)
    return 20;
  if (dset && dset->frequency == 12)
    return 24;
  return 10;
}

// Gives a horizon by n matrix: row s holds the responses s periods after the shock, one column per
// variable. The caller owns it and releases it with vemzo_matrix_free; on failure the result is
// null and the code is in *err.
Matrix *vemzo_VAR_get_impulse_responses(const VarSystem *var, int shock, int horizon, int *err) {
  int e = 0;
  // The checks and helpers below write through the pointer without testing it, so a local variable
  // serves when the caller passes a null err.
  int *perr = err ? err : &e;
  *perr = 0;
  if (check_system(var, perr) || check_horizon(horizon, perr) ||
      check_var_index(var, shock, "shock", perr))
    return nullptr;
  const VarDetail &d = *var->detail;
  std::vector<MatrixXd> th = orth_responses(var, d, d.Sigma, horizon, perr);
  if (*perr)
    return nullptr;
  MatrixXd r(horizon, d.n);
  // Theta_s has responding variables in rows and shocks in columns, so the column of this shock is
  // turned into row s. Row 0 is the impact period.
  for (int s = 0; s < horizon; s++)
    r.row(s) = th[s].col(shock).transpose();
  return from_eigen(r);
}

// Gives a horizon by 3 matrix: the point estimate, then the lower and upper quantiles of the
// bootstrap responses. A plain VAR and a VECM take separate simulation loops, but both hand their
// re-estimated models to keep, which gathers the draws in resp.
Matrix *vemzo_VAR_get_irf_band(const VarSystem *var, int targ, int shock, int horizon, double alpha,
                               int iters, const Dataset *dset, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (check_system(var, perr) || check_horizon(horizon, perr) ||
      check_var_index(var, shock, "shock", perr) || check_var_index(var, targ, "target", perr))
    return nullptr;
  const bool vecm = var->command == CMD_VECM;
  if (vecm && var->detail->restricted) {
    vemzo_errmsg_set("bootstrap bands of a restricted VECM's impulse responses are not available "
                     "yet");
    *perr = E_NOTIMP;
    return nullptr;
  }
  // A plain VAR can be simulated from the stored regressors alone, but the VECM branch rebuilds
  // levels from the data and estimates on them again. The dataset must therefore reach at least
  // observation t2.
  if (vecm && (dset == nullptr || dset->values == nullptr || dset->obs_count <= var->detail->t2)) {
    vemzo_errmsg_set("bootstrap bands of a VECM need the dataset it was estimated on");
    *perr = E_DATA;
    return nullptr;
  }
  // Written as a negated test so that a NaN alpha, for which each comparison is false, is rejected
  // too.
  if (!(alpha > 0 && alpha < 1)) {
    vemzo_errmsg_sprintf("the band's alpha must lie between 0 and 1, not %g", alpha);
    *perr = E_INVARG;
    return nullptr;
  }
  // Zero asks for the library's own setting, which then has to pass the same range check as a
  // number given by the caller.
  if (iters == 0)
    iters = libset_get_int(LIBSET_BOOTREP);
  if (iters < 50 || iters > 1000000) {
    vemzo_errmsg_sprintf("bootstrap replications must be between 50 and 1000000, not %d", iters);
    *perr = E_INVARG;
    return nullptr;
  }
  const VarDetail &d = *var->detail;
  // The point estimates come first, so a covariance matrix that cannot be factored ends the call
  // before any simulation is done.
  std::vector<MatrixXd> th = orth_responses(var, d, d.Sigma, horizon, perr);
  if (*perr)
    return nullptr;
  const int T = d.T, n = d.n, off = d.has_const ? 1 : 0, nlag = (int)d.lags.size();
  const int p = d.p;
  // row 0's lag columns hold y_{t1 - lag}: the p observations before the
  // sample start every artificial series (lags not in the list are never
  // read by the recursion)
  std::vector<std::vector<double>> resp(horizon);
  // A working copy for the plain VAR. Its deterministic and exogenous columns in X stay as in the
  // sample; just the lag columns are rewritten in each replication.
  VarDetail b = d;
  MatrixXd Ys(T + p, n);
  // Row p + r of Ys is sample observation r, so lag l of the first observation belongs in row p -
  // l. With lags 1 and 3, p is 3: rows 2 and 0 get values and row 1, for the absent lag 2, stays
  // zero.
  for (int l = 1; l <= p && !vecm; l++)
    for (int i = 0; i < n; i++) {
      double v = 0;
      for (int q = 0; q < nlag; q++)
        if (d.lags[q] == l)
          v = d.X(0, off + i * nlag + q);
      Ys(p - l, i) = v;
    }
  // Records one replication. A rejected draw is left out for the whole horizon, so the vectors in
  // resp keep equal lengths, which can be below iters.
  auto keep = [&](const VarDetail &bd) {
    int e3 = 0;
    std::vector<MatrixXd> tb = orth_responses(var, bd, bd.Sigma, horizon, &e3);
    if (e3)
      return; // a draw whose covariance is singular adds nothing
    for (int s = 0; s < horizon; s++)
      resp[s].push_back(tb[s](targ, shock));
  };
  if (vecm) {
    // the artificial levels follow the estimated VECM from the observed
    // pre-sample values, with resampled residuals; each is estimated again
    // with the same rank and deterministic terms
    MatrixXd Yf(dset->obs_count, n);
    for (int t = 0; t < dset->obs_count; t++)
      for (int i = 0; i < n; i++)
        Yf(t, i) = dset->values[d.endog[i]][t];
    // Starts as the observed levels and is not reset between replications. Each pass rewrites the
    // rows from t1 upwards in time order, so a prediction reads either observed pre-sample rows or
    // rows already renewed in this pass.
    MatrixXd Ysim = Yf;
    VectorXd next;
    for (int rep = 0; rep < iters; rep++) {
      for (int r = 0; r < T; r++) {
        // The minimum guards against a draw of exactly 1, which would index one past the last
        // residual. With T = 100, a uniform draw of 0.237 picks row 23. One row serves all
        // equations, which keeps the correlation of residuals across them.
        const int draw = std::min(T - 1, (int)(vemzo_rand_unif() * T));
        const int t = d.t1 + r;
        // varx_predict fails when an exogenous value is missing. Those series are not resampled,
        // so later replications would fail in the same way and the whole call ends.
        if (int e2 = varx_predict(d, dset, Ysim, t, next); e2) {
          *perr = e2;
          return nullptr;
        }
        Ysim.row(t) = next.transpose() + d.E.row(draw);
      }
      // Estimation overwrites beta, B, Sigma and the rest, while d must keep the original
      // estimates that generate the next artificial sample. Each replication therefore works on a
      // fresh copy.
      VarDetail bd = d;
      // A sample that cannot be estimated is skipped, and the count after the loops decides
      // whether enough are left. In the plain VAR loop a failed regression ends the call instead.
      if (vecm_estimate_on(bd, dset, &Ysim) == 0)
        keep(bd);
    }
  }
  for (int rep = 0; rep < iters && !vecm; rep++) {
    for (int r = 0; r < T; r++) {
      int draw = std::min(T - 1, (int)(vemzo_rand_unif() * T));
      // The lag cells of row r must be filled before the product below uses that row. They read
      // rows of Ys before p + r, which are already simulated or pre-sample.
      for (int q = 0; q < nlag; q++)
        for (int i = 0; i < n; i++)
          b.X(r, off + i * nlag + q) = Ys(p + r - d.lags[q], i);
      // The coefficients come from d.B, not b.B: after the first replication b.B holds estimates
      // from artificial data.
      Ys.row(p + r) = b.X.row(r) * d.B + d.E.row(draw);
    }
    b.Y = Ys.bottomRows(T);
    int e2 = ols_system("irf", b, 0);
    if (e2) {
      *perr = e2;
      return nullptr;
    }
    // A[l - 1](i, j) is the effect of variable j at lag l in equation i, and lags outside the list
    // stay zero. B keeps the lags of one variable together: with a constant and two lags, lag 1 of
    // the second variable is row 1 + 1 * 2 + 0 = 3.
    b.A.assign(std::max(1, p), MatrixXd::Zero(n, n));
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        for (int q = 0; q < nlag; q++)
          b.A[d.lags[q] - 1](i, j) = b.B(off + j * nlag + q, i);
    keep(b);
  }
  // At least half the replications, rounded down, must survive: 499 of 999. As iters is 50 or
  // more, this also leaves at least 25 draws per period for the quantiles.
  if (resp[0].size() < (size_t)iters / 2) {
    vemzo_errmsg_sprintf("the bootstrap failed: only %d of %d replications could be estimated",
                         (int)resp[0].size(), iters);
    *perr = E_DATA;
    return nullptr;
  }
  MatrixXd out(horizon, 3);
  // Each period is sorted by itself, so the band is pointwise and not a joint statement about the
  // whole path. An alpha of 0.10 takes the 0.05 and 0.95 quantiles.
  for (int s = 0; s < horizon; s++) {
    std::sort(resp[s].begin(), resp[s].end());
    out(s, 0) = th[s](targ, shock);
    out(s, 1) = resp[s].empty() ? NAN : quantile(resp[s], alpha / 2);
    out(s, 2) = resp[s].empty() ? NAN : quantile(resp[s], 1 - alpha / 2);
  }
  return from_eigen(out);
}

// Row s gives the share of each shock in the forecast error variance of targ, s + 1 periods ahead.
// The shares are fractions that sum to one across a row; the printing routine turns them into
// percentages.
Matrix *vemzo_VAR_get_fcast_decomp(const VarSystem *var, int targ, int horizon, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (check_system(var, perr) || check_horizon(horizon, perr) ||
      check_var_index(var, targ, "target", perr))
    return nullptr;
  const VarDetail &d = *var->detail;
  std::vector<MatrixXd> th = orth_responses(var, d, d.Sigma, horizon, perr);
  if (*perr)
    return nullptr;
  MatrixXd out(horizon, d.n);
  VectorXd acc = VectorXd::Zero(d.n);
  for (int s = 0; s < horizon; s++) {
    // The squared responses are summed over the periods so far and then scaled by their total.
    // Contributions of 3 and 1 give shares 0.75 and 0.25; if the next period adds 1 and 3, both
    // totals are 4 and the shares become 0.5.
    acc += th[s].row(targ).transpose().array().square().matrix();
    out.row(s) = acc.transpose() / acc.sum();
  }
  return from_eigen(out);
}

Matrix *vemzo_VAR_get_roots(const VarSystem *var, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (check_system(var, perr))
    return nullptr;
  MatrixXd C = companion(*var->detail);
  // The second argument switches off the eigenvectors, which are not needed here and would cost
  // extra work.
  Eigen::EigenSolver<MatrixXd> es(C, false);
  if (es.info() != Eigen::Success) {
    vemzo_errmsg_set("the eigenvalues of the companion matrix did not converge");
    *perr = E_NOCONV;
    return nullptr;
  }
  std::vector<std::complex<double>> ev(es.eigenvalues().data(),
                                       es.eigenvalues().data() + es.eigenvalues().size());
  // Largest modulus first, so the first row decides stability. The two members of a conjugate pair
  // have equal moduli, and the one with the positive imaginary part is put first, which keeps the
  // pair adjacent and its order fixed.
  std::stable_sort(ev.begin(), ev.end(), [](auto a, auto b) {
    if (std::abs(a) != std::abs(b))
      return std::abs(a) > std::abs(b);
    return a.imag() > b.imag();
  });
  MatrixXd out((Eigen::Index)ev.size(), 3);
  for (size_t i = 0; i < ev.size(); i++) {
    out((Eigen::Index)i, 0) = ev[i].real();
    out((Eigen::Index)i, 1) = ev[i].imag();
    out((Eigen::Index)i, 2) = std::abs(ev[i]);
  }
  return from_eigen(out);
}

int vemzo_VAR_print_impulse_response(const VarSystem *var, int shock, int horizon, const Dataset *,
                                     PrintBuffer *prn) {
  int err = 0;
  Matrix *m = vemzo_VAR_get_impulse_responses(var, shock, horizon, &err);
  // A null matrix means the arguments were refused, so var->detail and the name at index shock are
  // used after this test and not before it.
  if (!m)
    return err;
  const VarDetail &d = *var->detail;
  pprintf(prn, "\nResponses to a one-standard error shock in %s\n\n", d.ynames[shock].c_str());
  pprintf(prn, "%6s", "period");
  for (int i = 0; i < d.n; i++)
    pprintf(prn, " %13s", d.ynames[i].c_str());
  pputs(prn, "\n");
  for (int s = 0; s < horizon; s++) {
    pprintf(prn, "%6d", s + 1);
    // Matrices are stored by column, with horizon rows here: for horizon 10, the second variable
    // in period 3 is val[1 * 10 + 2].
    for (int i = 0; i < d.n; i++)
      pprintf(prn, " %13.6g", m->val[i * horizon + s]);
    pputs(prn, "\n");
  }
  vemzo_matrix_free(m);
  return 0;
}

int vemzo_VAR_print_all_impulse_responses(const VarSystem *var, const Dataset *dset, int horizon,
                                          PrintBuffer *prn) {
  int err = 0;
  // The loop bound is read from var, so a null system has to be refused before the loop and not
  // left to the routine it calls.
  if (check_system(var, &err))
    return err;
  for (int j = 0; j < var->n_equations && !err; j++)
    err = vemzo_VAR_print_impulse_response(var, j, horizon, dset, prn);
  pputs(prn, "\n");
  return err;
}

int vemzo_VAR_print_fcast_decomp(const VarSystem *var, int targ, int horizon, const Dataset *,
                                 PrintBuffer *prn) {
  int err = 0;
  Matrix *m = vemzo_VAR_get_fcast_decomp(var, targ, horizon, &err);
  if (!m)
    return err;
  const VarDetail &d = *var->detail;
  // the forecast standard error h steps ahead, from the same responses
  std::vector<MatrixXd> phi = ma_matrices(d, horizon);
  pprintf(prn, "\nDecomposition of variance for %s\n\n", d.ynames[targ].c_str());
  pprintf(prn, "%6s %13s", "period", "std. error");
  for (int j = 0; j < d.n; j++)
    pprintf(prn, " %10s", d.ynames[j].c_str());
  pputs(prn, "\n");
  double v = 0;
  for (int s = 0; s < horizon; s++) {
    // Since Sigma = P P', this equals Theta_s Theta_s', so the variance can be had without the
    // factor P. Adding it up over s gives the error variance s + 1 periods ahead, and the root is
    // printed.
    v += (phi[s] * d.Sigma * phi[s].transpose())(targ, targ);
    pprintf(prn, "%6d %13.6g", s + 1, std::sqrt(v));
    for (int j = 0; j < d.n; j++)
      pprintf(prn, " %10.4f", 100 * m->val[j * horizon + s]);
    pputs(prn, "\n");
  }
  vemzo_matrix_free(m);
  return 0;
}

int vemzo_VAR_print_all_fcast_decomps(const VarSystem *var, const Dataset *dset, int horizon,
                                      PrintBuffer *prn) {
  int err = 0;
  if (check_system(var, &err))
    return err;
  for (int j = 0; j < var->n_equations && !err; j++)
    err = vemzo_VAR_print_fcast_decomp(var, j, horizon, dset, prn);
  pputs(prn, "\n");
  return err;
}

int vemzo_VAR_print_roots(const VarSystem *var, PrintBuffer *prn) {
  int err = 0;
  Matrix *m = vemzo_VAR_get_roots(var, &err);
  if (!m)
    return err;
  pputs(prn, "\nInverse roots of the VAR polynomial (eigenvalues of the companion matrix)\n\n");
  pprintf(prn, "%4s %12s %12s %12s\n", "", "real", "imaginary", "modulus");
  // The offsets step through the three columns of a matrix stored by column: real part, imaginary
  // part, modulus.
  for (int i = 0; i < m->rows; i++)
    pprintf(prn, "%4d %12.6f %12.6f %12.6f\n", i + 1, m->val[i], m->val[m->rows + i],
            m->val[2 * m->rows + i]);
  vemzo_matrix_free(m);
  return 0;
}

// ---- Forecasts ------------------------------------------------------------

FitResid *get_VAR_forecast(const VarSystem *var, int i, int t1, int t2, int pre_n,
                           const Dataset *dset, OptionFlags opt, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (check_system(var, perr) || check_var_index(var, i, "forecast", perr))
    return nullptr;
  const VarDetail &d = *var->detail;
  // Observation t needs levels back to t - p, so with p = 2 the earliest t1, counted from 0, is 2.
  if (!dset || !dset->values || t1 < d.p || t2 < t1 || t2 >= dset->obs_count) {
    vemzo_errmsg_sprintf("fcast: the range must lie within the data and start after the first "
                         "%d observations",
                         d.p);
    *perr = E_INVARG;
    return nullptr;
  }
  // dynamic from s on: forecasts replace the values of the endogenous series
  const int s = (opt & vemzo_opt('D')) ? t1 : std::max(t1, var->sample_last + 1);
  const int n = d.n;
  // A private copy of the levels, because the loop below writes forecasts into it and the dataset
  // must stay as it is.
  MatrixXd Yf(dset->obs_count, n);
  for (int t = 0; t < dset->obs_count; t++)
    for (int j = 0; j < n; j++)
      Yf(t, j) = dset->values[d.endog[j]][t];
  auto fr = std::make_unique<FitResid>();
  // The vectors are indexed by dataset observation, not by position in the forecast range, and
  // entries outside t1 to t2 remain NAN.
  fr->actual.assign(dset->obs_count, NAN);
  fr->fitted.assign(dset->obs_count, NAN);
  fr->std_errors.assign(dset->obs_count, NAN);
  std::vector<MatrixXd> phi = ma_matrices(d, t2 - s + 2);
  double acc = 0;
  int h = 0;
  // Time must run upwards: from s on, each forecast becomes a lag for the periods after it.
  for (int t = t1; t <= t2; t++) {
    // the lags needed must be known: actual values before s, forecasts after
    for (int l = 1; l <= d.p; l++)
      for (int j = 0; j < n; j++)
        if (!std::isfinite(Yf(t - l, j))) {
          vemzo_errmsg_sprintf("fcast: %s is missing at observation %d", d.ynames[j].c_str(),
                               t - l + 1);
          *perr = E_MISSDATA;
          return nullptr;
        }
    VectorXd yhat;
    // All n variables are predicted although one is reported, since the lags of the others enter
    // its later forecasts.
    int e2 = varx_predict(d, dset, Yf, t, yhat);
    if (e2) {
      *perr = e2;
      return nullptr;
    }
    fr->actual[t] = dset->values[d.endog[i]][t];
    fr->fitted[t] = yhat(i);
    // The h-step error variance is the sum of Phi_k Sigma Phi_k' for k = 0 to h - 1, so acc grows
    // by one term per dynamic period. Periods before s are one-step predictions and use the
    // variable's own residual variance.
    if (t >= s) {
      acc += (phi[h] * d.Sigma * phi[h].transpose())(i, i);
      h++;
      fr->std_errors[t] = std::sqrt(acc);
      Yf.row(t) = yhat.transpose();
    } else {
      fr->std_errors[t] = std::sqrt(d.Sigma(i, i));
    }
  }
  fr->asymptotic = 1;
  fr->sigma = std::sqrt(d.Sigma(i, i));
  fr->df = d.T - (int)d.X.cols();
  fr->t1 = t1;
  fr->t2 = t2;
  // Limits the lead-in to the observations that exist before t1: a request for 12 with t1 = 8
  // gives 8.
  fr->pre_n = std::max(0, std::min(pre_n, t1));
  // This is also set without the dynamic option when the range starts after the estimation sample,
  // because s then falls on t1 as well.
  fr->dynamic = s == t1;
  g_strlcpy(fr->depvar, d.ynames[i].c_str(), VNAMELEN);
  // Ownership passes to the caller here; the error returns above free the record through the smart
  // pointer.
  return fr.release();
}

// ci tells what p really points to, so the two must agree: the casts below are not checked.
FitResid *get_system_forecast(void *p, int ci, int i, int t1, int t2, int pre_n, Dataset *dset,
                              OptionFlags opt, int *err) {
  if (ci == CMD_VAR || ci == CMD_VECM)
    return get_VAR_forecast(static_cast<const VarSystem *>(p), i, t1, t2, pre_n, dset, opt, err);
  int e = 0;
  int *perr = err ? err : &e;
  if (opt & vemzo_opt('D')) {
    vemzo_errmsg_set("dynamic forecasts of an equation system are not available (the system does "
                     "not know which series are lags of its endogenous variables)");
    *perr = E_BADOPT;
    return nullptr;
  }
  return sysint::system_forecast(static_cast<const EquationSystem *>(p), i, t1, t2, dset, perr);
}
