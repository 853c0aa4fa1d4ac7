// Vector error-correction models by Johansen's maximum likelihood: the
// cointegrating vectors from the reduced-rank regression (the eigen-solution
// the cointegration test uses), normalised on the first rank variables, the
// adjustments and short-run terms by least squares given them, the levels
// representation, and the one-step predictions forecasts are built from.
#include "libvemzo/models/var_internal.h"
#include "libvemzo/stats/johansen.h"
#include "libvemzo/stats/tsa_common.h"

#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using Eigen::MatrixXd;
using Eigen::VectorXd;
using namespace varx;

namespace {

// Shared by the whole process and atomic, so models estimated in different threads still get
// different numbers.
std::atomic<int> vecm_count{0};

// The number of rows of beta. Three series with a restricted trend (case 4) and one restricted
// exogenous series make 3 + 1 + 1 = 5. This must agree with what vecm_parts writes into y1 and
// with the names in d.bnames.
int n_restricted(const VarDetail &d) {
  return d.n + (d.jcase == 2 || d.jcase == 4 ? 1 : 0) + (int)d.rexog.size();
}

// The VECM's parts at observation t, levels from Yf: y1 the restricted
// terms (levels at t - 1, restricted constant or trend, restricted
// exogenous at t - 1), u the unrestricted ones (constant, lagged
// differences by variable, exogenous, seasonals, trend).
void vecm_parts(const VarDetail &d, const Dataset *dset, const MatrixXd &Yf, int t, VectorXd &y1,
                VectorXd &u) {
  // t must be at least p: the last lagged difference reads level t - p. For p = 3 the differences
  // at t - 1 and t - 2 are used, which reach back to t - 3.
  const int n = d.n;
  y1.resize(n_restricted(d));
  int c = 0;
  for (int i = 0; i < n; i++)
    y1(c++) = Yf(t - 1, i);
  if (d.jcase == 2)
    y1(c++) = 1.0;
  // The trend counts observations from 1 while t counts from 0. It follows the dataset position,
  // not the start of the sample, so forecasts continue the same trend.
  if (d.jcase == 4)
    y1(c++) = t + 1.0;
  for (int v : d.rexog)
    y1(c++) = dset->values[v][t - 1];
  // det_row puts the constant first when there is one. It is written ahead of the lagged
  // differences here, so off skips it when the remaining terms are appended.
  std::vector<double> dr = det_row(d, dset, t);
  const int off = d.has_const ? 1 : 0;
  u.resize((Eigen::Index)dr.size() + n * (d.p - 1));
  c = 0;
  if (d.has_const)
    u(c++) = 1.0;
  // Grouped by variable, then by lag. vecm_levels picks coefficients out of B by this layout and
  // the regressor names follow it, so a change here must be made there too.
  for (int i = 0; i < n; i++)
    for (int l = 1; l < d.p; l++)
      u(c++) = Yf(t - l, i) - Yf(t - l - 1, i);
  for (size_t j = off; j < dr.size(); j++)
    u(c++) = dr[j];
}

int vecm_setup(VarDetail &d, int order, int rank, const int *list, const int *exolist,
               const int *rexolist, const Dataset *dset, OptionFlags opt) {
  if (int err = var_lists_setup(d, list, exolist, dset); err)
    return err;
  d.rexog = vemzo_list_terms(rexolist);
  d.n = (int)d.endog.size();
  if (d.n < 2) {
    vemzo_errmsg_set("vecm: at least two endogenous series are needed");
    return E_ARGS;
  }
  if (order < 1) {
    vemzo_errmsg_sprintf("vecm: the lag order must be at least 1, not %d", order);
    return E_INVARG;
  }
  // Rank 0 would leave no error-correction term, and full rank would make the levels stationary,
  // where an ordinary VAR in levels applies.
  if (rank < 1 || rank >= d.n) {
    vemzo_errmsg_sprintf("vecm: the cointegration rank must be between 1 and %d, not %d", d.n - 1,
                         rank);
    return E_INVARG;
  }
  // Collects endogenous, exogenous and restricted series in turn. It serves the search for
  // duplicates here and is handed to var_span_setup, so that the sample takes account of each
  // series used.
  std::vector<int> all = d.endog;
  for (const auto *l : {&d.exog, &d.rexog})
    for (int v : *l) {
      if (v == 0) {
        vemzo_errmsg_set("vecm: the constant is set by the deterministic case (--nc, --rc, --uc, "
                         "--crt, --ct), not in a list");
        return E_DATA;
      }
      if (std::find(all.begin(), all.end(), v) != all.end()) {
        vemzo_errmsg_sprintf("vecm: %s is given twice", dset->series_names[v]);
        return E_DATA;
      }
      all.push_back(v);
    }
  for (int i = 0; i < d.n; i++)
    if (endog_repeated("vecm", d, i, dset))
      return E_DATA;
  const OptionFlags cases[] = {vemzo_opt('N'), vemzo_opt('R'), vemzo_opt('U'), vemzo_opt('C'),
                               vemzo_opt('T')};
  int nset = 0;
  // Without an option the case is 3, the unrestricted constant. The options stand in the order of
  // cases 1 to 5, so the index plus one is the case number; more than one option is refused below.
  d.jcase = 3;
  for (int i = 0; i < 5; i++)
    if (opt & cases[i]) {
      d.jcase = i + 1;
      nset++;
    }
  if (nset > 1) {
    vemzo_errmsg_set("vecm: choose one of --nc, --rc, --uc, --crt and --ct");
    return E_BADCOMBO;
  }
  d.rank = rank;
  d.p = order;
  // A VAR of order p in levels has p - 1 lagged differences in this form, so order 1 leaves the
  // list empty.
  d.lags.clear();
  for (int l = 1; l < order; l++)
    d.lags.push_back(l);
  // In case 2 the constant sits inside the cointegrating relation, and in case 4 the trend does.
  // Neither is flagged here, since the flags concern the unrestricted terms.
  d.has_const = d.jcase >= 3;
  d.has_trend = d.jcase == 5;
  d.seasonals = opt & vemzo_opt('D');
  d.opt = opt;
  int t1 = 0;
  // The fields above have to be set first: the span depends on the lag order, and det_row and
  // n_restricted below read the deterministic settings.
  if (int err = var_span_setup("vecm", d, all, dset, &t1); err)
    return err;
  const int t2 = d.t2;
  const int nu = (int)det_row(d, dset, d.t1).size() + d.n * (order - 1);
  // nu counts the unrestricted regressors. The first test leaves at least one degree of freedom
  // once the rank error-correction terms are added; the second asks for more observations than
  // restricted and unrestricted terms together. With n = 2, order 2, rank 1 and just a constant,
  // nu is 3 and T must exceed 5.
  if (d.T - nu - rank < 1 || d.T <= n_restricted(d) + nu) {
    vemzo_errmsg_sprintf("vecm: lag order %d is too large for %d observations", order, t2 - t1 + 1);
    return E_TOOFEW;
  }
  return 0;
}

// The VECM's regressions over the estimation range: differences dY, the
// restricted terms Y1 and the unrestricted ones U, one row per observation.
} // namespace

int varx::next_vecm_id() {
  // The increment and the value returned are one atomic step, so two callers cannot receive the
  // same number. Numbering starts at 1.
  return ++vecm_count;
}

void varx::vecm_data(const VarDetail &d, const Dataset *dset, MatrixXd &dY, MatrixXd &Y1,
                     MatrixXd &U, const MatrixXd *levels) {
  const int T = d.T, n = d.n, m = n_restricted(d);
  MatrixXd Yf;
  // Given levels replace the endogenous series alone; exogenous terms still come from the dataset.
  // The matrix needs one row per dataset observation, since it is indexed by t and not by sample
  // row.
  if (levels != nullptr) {
    Yf = *levels;
  } else {
    Yf.resize(dset->obs_count, n);
    for (int t = 0; t < dset->obs_count; t++)
      for (int i = 0; i < n; i++)
        Yf(t, i) = dset->values[d.endog[i]][t];
  }
  VectorXd y1, u;
  // A first call at t1 just to learn how many unrestricted terms there are, so that U can be sized
  // before it is filled.
  vecm_parts(d, dset, Yf, d.t1, y1, u);
  const int k = (int)u.size();
  dY.resize(T, n);
  Y1.resize(T, m);
  U.resize(T, k);
  for (int r = 0; r < T; r++) {
    int t = d.t1 + r;
    vecm_parts(d, dset, Yf, t, y1, u);
    dY.row(r) = Yf.row(t) - Yf.row(t - 1);
    Y1.row(r) = y1.transpose();
    U.row(r) = u.transpose();
  }
}

// Pi and the levels representation from alpha, beta and the short-run
// coefficients in B: A1 = I + Pi_y + G1, Al = Gl - G(l-1), Ap = -G(p-1).
void varx::vecm_levels(VarDetail &d) {
  const int n = d.n;
  // Pi has a column for each restricted term, deterministic and exogenous ones included. Just the
  // first n columns concern the levels and enter A.
  d.Pi = d.alpha * d.beta.transpose();
  const int off = d.has_const ? 1 : 0;
  // G(l)(i, j) is the effect of lagged difference l of variable j in equation i. With a constant
  // and p = 3, lag 2 of the second variable is row 1 + 1 * 2 + 1 = 4 of B.
  auto G = [&](int l) {
    MatrixXd g(n, n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        g(i, j) = d.B(off + j * (d.p - 1) + (l - 1), i);
    return g;
  };
  d.A.assign(d.p, MatrixXd::Zero(n, n));
  d.A[0] = MatrixXd::Identity(n, n) + d.Pi.leftCols(n);
  // Each difference is a level minus the level before it, so its coefficient is added at one lag
  // and subtracted at the next. For p = 2 this gives A1 = I + Pi_y + G1 and A2 = -G1.
  for (int l = 1; l < d.p; l++) {
    MatrixXd g = G(l);
    d.A[l - 1] += g;
    d.A[l] -= g;
  }
}

// Overwrites the estimates in d but relies on its settings, such as range, case, rank and lags,
// being in place. That allows the bootstrap to call it on copies with artificial levels. On
// failure d can be partly updated.
int varx::vecm_estimate_on(VarDetail &d, const Dataset *dset, const MatrixXd *levels) {
  const int T = d.T, n = d.n, m = n_restricted(d);
  MatrixXd dY, Y1, U;
  vecm_data(d, dset, dY, Y1, U, levels);
  const int k = (int)U.cols();
  JohansenEigen je;
  if (johansen_eigen(dY, Y1, U, je)) {
    vemzo_errmsg_set("vecm: the system is singular (collinear series or terms)");
    return E_SINGULAR;
  }
  d.evals = je.ev;
  const int r = d.rank;
  // Taking the first r columns rests on johansen_eigen ordering the vectors by falling eigenvalue.
  MatrixXd b0 = je.V.leftCols(r);
  Eigen::FullPivLU<MatrixXd> lu(b0.topRows(r));
  if (!lu.isInvertible()) {
    vemzo_errmsg_set("vecm: beta cannot be normalised on the first variables (their block is "
                     "singular); reorder the series");
    return E_SINGULAR;
  }
  // Makes the top r rows an identity matrix without changing the space the vectors span. For rank
  // 1, the vector (2, -4) becomes (1, -2).
  d.beta = b0 * lu.inverse();
  // adjustments and short-run terms by least squares given beta
  d.X.resize(T, k + r);
  // The error-correction terms go last, which is why alpha is read from the bottom r rows of B. B
  // has one row per regressor and one column per equation, so it is transposed.
  d.X << U, Y1 * d.beta;
  d.Y = dY;
  if (int err = ols_system("vecm", d, 0); err)
    return err;
  d.alpha = d.B.bottomRows(r).transpose();
  d.alpha_se = d.SE.bottomRows(r).transpose();
  // the covariance of beta's free elements: ((alpha' Omega^-1 alpha)^-1 (x)
  // (H' S11 H)^-1) / T, H picking the rows below the normalised block
  if (m > r) {
    MatrixXd O = d.alpha.transpose() * d.Sigma.ldlt().solve(d.alpha);
    MatrixXd H = je.S11.bottomRightCorner(m - r, m - r);
    MatrixXd Oi = O.inverse(), Hi = H.inverse();
    d.vbeta.resize((m - r) * r, (m - r) * r);
    // Blocks follow the vectors, and within a block the free rows of beta. beta_se finds its
    // element through the same ordering.
    for (int a = 0; a < r; a++)
      for (int b = 0; b < r; b++)
        d.vbeta.block(a * (m - r), b * (m - r), m - r, m - r) = Oi(a, b) * Hi / T;
  } else {
    d.vbeta.resize(0, 0);
  }
  // names: unrestricted terms, then the error-correction terms
  std::vector<std::string> dn = det_names(d, dset);
  // The names must follow the column order of X, since the coefficient table pairs them by index.
  // The list is cleared first because d may have been estimated before.
  d.xnames.clear();
  if (d.has_const)
    d.xnames.emplace_back("const");
  for (int i = 0; i < n; i++)
    for (int l = 1; l < d.p; l++)
      d.xnames.push_back("d_" + d.ynames[i] + "_" + std::to_string(l));
  for (size_t j = d.has_const ? 1 : 0; j < dn.size(); j++)
    d.xnames.push_back(dn[j]);
  for (int j = 0; j < r; j++)
    d.xnames.push_back("EC" + std::to_string(j + 1));
  d.nlagcols = n * (d.p - 1);
  d.bnames = d.ynames;
  if (d.jcase == 2)
    d.bnames.emplace_back("const");
  if (d.jcase == 4)
    d.bnames.emplace_back("trend");
  for (int v : d.rexog)
    d.bnames.emplace_back(dset->series_names[v]);
  // Comes last because it needs alpha, beta and B from this estimation.
  vecm_levels(d);
  return 0;
}

// Predicts the levels of all the endogenous variables at t from earlier rows of Yf. A jcase of 0
// marks a plain VAR. Exogenous values are checked here, but missing values in Yf are not, so
// callers must see to those.
int varx::varx_predict(const VarDetail &d, const Dataset *dset, const MatrixXd &Yf, int t,
                       VectorXd &out) {
  auto missing = [&](const std::vector<int> &vs, int tt) {
    for (int v : vs)
      if (!std::isfinite(dset->values[v][tt])) {
        vemzo_errmsg_sprintf("fcast: %s is missing at observation %d", dset->series_names[v],
                             tt + 1);
        return true;
      }
    return false;
  };
  // The two lists are checked at different dates because restricted series enter the cointegrating
  // relation one period late.
  if (missing(d.exog, t) || (d.jcase && missing(d.rexog, t - 1)))
    return E_MISSDATA;
  if (d.jcase) {
    VectorXd y1, u;
    vecm_parts(d, dset, Yf, t, y1, u);
    VectorXd x(u.size() + d.rank);
    x << u, d.beta.transpose() * y1;
    // The regression explains the change, so the previous level is added to obtain a level, as in
    // the VAR branch. The order in x, unrestricted terms before error-correction terms, repeats
    // that of d.X.
    out = Yf.row(t - 1).transpose() + d.B.transpose() * x;
    return 0;
  }
  std::vector<double> dr = det_row(d, dset, t);
  VectorXd x(d.X.cols());
  int c = 0;
  if (d.has_const)
    x(c++) = 1.0;
  // The same column order as in estimation: constant, lags grouped by variable, then the remaining
  // deterministic and exogenous terms.
  for (int i = 0; i < d.n; i++)
    for (int l : d.lags)
      x(c++) = Yf(t - l, i);
  for (size_t j = d.has_const ? 1 : 0; j < dr.size(); j++)
    x(c++) = dr[j];
  out = d.B.transpose() * x;
  return 0;
}

namespace {

// The standard error of beta(i, j), or NAN for an element the
// normalisation (or a restriction) fixes.
double beta_se(const VarDetail &d, int i, int j) {
  const int m = (int)d.beta.rows(), r = d.rank;
  // A restricted model stores a covariance for all m * r elements, so fixed ones are recognised by
  // a variance of about zero. The threshold grows with the square of the coefficient to allow for
  // rounding.
  if (d.restricted) {
    const double v = d.vbeta(j * m + i, j * m + i);
    return v > 1e-24 * (1 + d.beta(i, j) * d.beta(i, j)) ? std::sqrt(v) : NAN;
  }
  if (i < r)
    return NAN;
  // Counts free elements only. With m = 4 and r = 2, element (3, 1) is at 1 * 2 + 1 = 3.
  const int q = j * (m - r) + (i - r);
  return std::sqrt(d.vbeta(q, q));
}

void print_alpha_beta(const VarDetail &d, PrintBuffer *prn) {
  const int m = (int)d.beta.rows(), r = d.rank;
  pputs(prn, "\nbeta (cointegrating vectors, standard errors in parentheses)\n\n");
  for (int i = 0; i < m; i++) {
    pprintf(prn, "%-12s", d.bnames[i].c_str());
    for (int j = 0; j < r; j++)
      pprintf(prn, " %12.6g", d.beta(i, j));
    pputs(prn, "\n");
    // A row whose elements are all fixed, such as one in the normalised block, gets no line of
    // standard errors.
    bool any = false;
    for (int j = 0; j < r; j++)
      any = any || !std::isnan(beta_se(d, i, j));
    if (!any)
      continue;
    pprintf(prn, "%-12s", "");
    for (int j = 0; j < r; j++) {
      const double se = beta_se(d, i, j);
      if (std::isnan(se))
        pprintf(prn, " %12s", "");
      else
        pprintf(prn, " (%10.6g)", se);
    }
    pputs(prn, "\n");
  }
  pputs(prn, "\nalpha (adjustment vectors, standard errors in parentheses)\n\n");
  for (int i = 0; i < d.n; i++) {
    pprintf(prn, "%-12s", d.ynames[i].c_str());
    for (int j = 0; j < r; j++)
      pprintf(prn, " %12.6g", d.alpha(i, j));
    pputs(prn, "\n");
    pprintf(prn, "%-12s", "");
    for (int j = 0; j < r; j++) {
      // The comparison is false for NaN as well as for zero, so an adjustment without a usable
      // standard error leaves a blank of the same width.
      if (d.alpha_se(i, j) > 0)
        pprintf(prn, " (%10.6g)", d.alpha_se(i, j));
      else
        pprintf(prn, " %12s", "");
    }
    pputs(prn, "\n");
  }
}

void print_restriction_test(const VarDetail &d, PrintBuffer *prn) {
  pputs(prn, "\nRestrictions on alpha and beta:\n");
  for (size_t i = 0; i < d.rlines.size(); i++)
    pprintf(prn, "  %s\n", d.rlines[i].c_str());
  pprintf(prn, "\nUnrestricted log-likelihood = %.8g\n", d.ll_unrestricted);
  // The degrees of freedom are the number of over-identifying restrictions; at zero the likelihood
  // is unchanged and no statistic is printed.
  if (d.lr_df > 0)
    pprintf(prn, "LR test of the restrictions: Chi-square(%d) = %.6g [%.4f]\n", d.lr_df, d.lr,
            d.lr_pvalue);
  else
    pputs(prn, "The restrictions identify alpha and beta without over-identifying them: "
               "there is nothing to test\n");
}

} // namespace

void varx::vecm_print_restricted(const VarSystem *var, PrintBuffer *prn) {
  const VarDetail &d = *var->detail;
  print_restriction_test(d, prn);
  pprintf(prn, "Restricted log-likelihood = %.8g\n", var->log_likelihood);
  print_alpha_beta(d, prn);
  pputs(prn, "\n");
}

int varx::vecm_print(const VarSystem *var, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const VarDetail &d = *var->detail;
  print_vecm_heading(d, d.p, dset, prn);
  if (opt & vemzo_opt('V')) {
    pputs(prn, "\nEigenvalues of the reduced-rank regression:");
    for (double e : d.evals)
      pprintf(prn, " %.6g", e);
    pputs(prn, "\n");
  }
  if (d.restricted)
    print_restriction_test(d, prn);
  print_alpha_beta(d, prn);
  pprintf(prn, "\nLog-likelihood = %.6g\n", var->log_likelihood);
  // The record keeps the logarithm of the determinant, so it is converted back for display.
  pprintf(prn, "Determinant of covariance matrix = %.6g\n", std::exp(var->ldet));
  pprintf(prn, "AIC = %.4f\nBIC = %.4f\nHQC = %.4f\n", var->info_criteria[0], var->info_criteria[1],
          var->info_criteria[2]);
  // One figure serves all equations because they share the same regressors. The error-correction
  // terms are counted among them.
  const int df = d.T - (int)d.X.cols();
  for (int i = 0; i < d.n; i++) {
    pprintf(prn, "\nEquation %d: d_%s\n\n", i + 1, d.ynames[i].c_str());
    pprintf(prn, "  %-13s %12s %12s %9s %10s\n", "", "coefficient", "std. error", "t-ratio",
            "p-value");
    for (int c = 0; c < (int)d.X.cols(); c++)
      print_coeff_row(prn, d.xnames[c], d.B(c, i), d.SE(c, i), df);
    double ssr = d.E.col(i).squaredNorm();
    pprintf(prn, "\nSum squared resid   %14.6g   S.E. of regression %14.6g\n", ssr,
            std::sqrt(ssr / df));
  }
  pputs(prn, "\n");
  return 0;
}

// Returns a new record owned by the caller, or null with the code in *err. Nothing but the smart
// pointer is allocated until estimation has succeeded, so a failure leaves nothing to undo.
VarSystem *vemzo_VECM_full(int order, int rank, const int *list, const int *exolist,
                           const int *rexolist, const Dataset *dset, OptionFlags opt,
                           PrintBuffer *prn, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  auto d = std::make_unique<VarDetail>();
  *perr = vecm_setup(*d, order, rank, list, exolist, rexolist, dset, opt);
  if (!*perr)
    *perr = vecm_estimate_on(*d, dset, nullptr);
  if (*perr)
    return nullptr;
  VarSystem *var = vemzo_var_new();
  auto *ji = g_new0(JohansenInfo, 1);
  // Copied before d is released to the record below, after which the local pointer is empty.
  ji->det_case = d->jcase;
  ji->rank = d->rank;
  ji->id = next_vecm_id();
  fill_record(var, d.release(), CMD_VECM);
  var->johansen_info = ji;
  // the constant of the record's flags: unrestricted or restricted
  if (ji->det_case == 2)
    var->var_flags |= 1;
  if (ji->det_case == 4)
    var->var_flags |= 2;
  // Printing needs a buffer and neither of the two options that silence it; the model is returned
  // in both cases.
  if (prn && !(opt & (vemzo_opt('Q') | vemzo_opt('S'))))
    vemzo_VAR_print(var, dset, opt, prn);
  return var;
}

VarSystem *vemzo_VECM(int order, int rank, const int *list, const Dataset *dset, OptionFlags opt,
                      PrintBuffer *prn, int *err) {
  // the selector's list may carry exogenous series after a separator, and
  // restricted ones after a second
  int *l[3];
  if (int e = split_to_lists(
          list, 3, "vecm: at most three lists (endogenous ; exogenous ; restricted)", l)) {
    if (err)
      *err = e;
    return nullptr;
  }
  VarSystem *v = vemzo_VECM_full(order, rank, l[0], l[1], l[2], dset, opt, prn, err);
  // The lists can go once the model exists, because VarDetail keeps its own vectors of series.
  // They are freed whether or not estimation succeeded, and g_free accepts null.
  for (int *p : l)
    g_free(p);
  return v;
}

// Returns one value per dataset observation, NAN outside the sample, in an array the caller frees
// with g_free. The index i counts from 0, while the message counts from 1.
double *vemzo_VECM_get_EC(const VarSystem *var, int i, const Dataset *dset, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (!var || !var->detail || var->command != CMD_VECM || !dset || !dset->values) {
    vemzo_errmsg_set("an error-correction term needs a VECM");
    *perr = E_DATA;
    return nullptr;
  }
  const VarDetail &d = *var->detail;
  if (i < 0 || i >= d.rank) {
    vemzo_errmsg_sprintf("the VECM has %d error-correction terms, not %d", d.rank, i + 1);
    *perr = E_INVARG;
    return nullptr;
  }
  MatrixXd Yf(dset->obs_count, d.n);
  for (int t = 0; t < dset->obs_count; t++)
    for (int j = 0; j < d.n; j++)
      Yf(t, j) = dset->values[d.endog[j]][t];
  auto *x = static_cast<double *>(g_malloc(sizeof(double) * dset->obs_count));
  for (int t = 0; t < dset->obs_count; t++)
    x[t] = NAN;
  VectorXd y1, u;
  for (int t = d.t1; t <= d.t2 && t < dset->obs_count; t++) {
    vecm_parts(d, dset, Yf, t, y1, u);
    // The term dated t uses levels from t - 1, as it enters the equations for t, and includes any
    // restricted constant, trend or exogenous part. With beta (1, -2) and previous levels 5 and 2
    // it is 1.
    x[t] = d.beta.col(i).dot(y1);
  }
  return x;
}
