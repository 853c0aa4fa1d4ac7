// The Johansen cointegration test: the reduced-rank regression of a VAR
// in error-correction form, trace and lambda-max statistics for the five
// deterministic cases, with asymptotic p-values from a gamma approximation.
#include "libvemzo/stats/johansen.h"
#include "libvemzo/models/var_internal.h"
#include "libvemzo/stats/tsa_common.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include <glib.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace vtsa;

namespace {

// Mean and variance of the asymptotic trace and lambda-max distributions
// by case (1 no constant .. 5 unrestricted trend) and number of common
// trends d, simulated by johansen_moments.R beside this file (random walks
// of 800 steps, 10000 replications). As Doornik (1998, "Approximations to
// the asymptotic distributions of cointegration tests", Journal of Economic
// Surveys 12) proposes, the p-value is that of the gamma distribution with
// these two moments.
struct JohansenMoments {
  int jcase, d;
  double trace_mean, trace_var, lmax_mean, lmax_var;
};

const JohansenMoments johansen_moments[] = {
#include "libvemzo/stats/johansen_moments.inc"
};

// c must be 1 to 5; the empty first entry lets the case number serve as the index.
const char *case_text(int c) {
  static const char *texts[] = {"",
                                "No constant",
                                "Restricted constant",
                                "Unrestricted constant",
                                "Restricted trend, unrestricted constant",
                                "Unrestricted trend and constant"};
  return texts[c];
}

// Least-squares residuals of each column of A on U, by a pivoted QR that also copes with collinear
// regressors. U has no columns at lag order 1 in cases 1 and 2 without seasonals, and A is then
// returned as it is.
Eigen::MatrixXd residuals_on(const Eigen::MatrixXd &A, const Eigen::MatrixXd &U) {
  if (U.cols() == 0)
    return A;
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(U);
  return A - U * qr.solve(A);
}

} // namespace

int johansen_eigen(const Eigen::MatrixXd &dY, const Eigen::MatrixXd &Y1, const Eigen::MatrixXd &U,
                   JohansenEigen &out) {
  const int T = (int)dY.rows(), nres = (int)Y1.cols();
  out.R0 = residuals_on(dY, U);
  out.R1 = residuals_on(Y1, U);
  out.S00 = out.R0.transpose() * out.R0 / T;
  out.S01 = out.R0.transpose() * out.R1 / T;
  out.S11 = out.R1.transpose() * out.R1 / T;
  // The Cholesky factorisations also serve as the check that both matrices are positive definite.
  // l11 supplies L for the reduction below, and l00 solves with S00 without forming its inverse.
  Eigen::LLT<Eigen::MatrixXd> l11(out.S11), l00(out.S00);
  if (l11.info() != Eigen::Success || l00.info() != Eigen::Success)
    return E_SINGULAR;
  // |lambda S11 - S10 S00^-1 S01| = 0 as a symmetric problem in L^-1 S11 L^-T
  Eigen::MatrixXd Linv = l11.matrixL().solve(Eigen::MatrixXd::Identity(nres, nres));
  // With S11 = L L' and w = L' v the problem becomes M w = lambda w, M being symmetric. Averaging
  // M with its transpose removes the asymmetry left by rounding.
  Eigen::MatrixXd M = Linv * out.S01.transpose() * l00.solve(out.S01) * Linv.transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es((M + M.transpose()) / 2);
  std::vector<int> idx(nres);
  std::vector<double> lam(nres);
  for (int i = 0; i < nres; i++) {
    // The eigenvalues are squared canonical correlations, so values outside 0 to 1 come from
    // rounding. Staying below 1 keeps log(1 - lambda) finite in johansen_run.
    lam[i] = std::clamp(es.eigenvalues()[i], 0.0, 1.0 - 1e-15);
    idx[i] = i;
  }
  // Eigen returns the eigenvalues in ascending order. Sorting indices lets values and vectors be
  // rearranged together.
  std::sort(idx.begin(), idx.end(), [&](int a, int b) { return lam[a] > lam[b]; });
  Eigen::MatrixXd W = Linv.transpose() * es.eigenvectors();
  out.ev.resize(nres);
  out.V.resize(nres, nres);
  for (int i = 0; i < nres; i++) {
    out.ev[i] = lam[idx[i]];
    out.V.col(i) = W.col(idx[i]);
  }
  return 0;
}

// Shape mean^2 / var and scale var / mean reproduce the two tabulated moments: mean 6 and variance
// 12 give shape 3 and scale 2. The result is NAN for a NAN statistic or when the table has no row
// for this case and d.
double johansen_pvalue(double stat, int d, int jcase, bool lmax) {
  if (std::isnan(stat))
    return NAN;
  for (const JohansenMoments &m : johansen_moments) {
    if (m.jcase != jcase || m.d != d)
      continue;
    double mean = lmax ? m.lmax_mean : m.trace_mean;
    double var = lmax ? m.lmax_var : m.trace_var;
    if (stat <= 0)
      return 1.0;
    return gamma_cdf_comp(mean * mean / var, var / mean, stat);
  }
  return NAN;
}

namespace {

// The unrestricted solution into the record: every eigenvalue's beta is
// normalised on the first series (as the printout shows it) and its alpha
// scaled the other way, so that alpha beta' stays the unrestricted Pi. A
// column whose first element is zero keeps the scale of V' S11 V = I.
int fill_test_record(VarSystem *var, const JohansenEigen &je, const std::vector<int> &vars,
                     int jcase, int order, int first, int last, int T, bool seas) {
  const int nv = (int)vars.size();
  // In cases 2 and 4 V has one column more than there are series; the one with the smallest
  // eigenvalue is left out. The row of the restricted term stays in beta.
  Eigen::MatrixXd beta = je.V.leftCols(nv);
  Eigen::MatrixXd alpha = je.S01 * beta;
  for (int r = 0; r < nv; r++) {
    double b0 = beta(0, r);
    if (b0 != 0) {
      beta.col(r) /= b0;
      alpha.col(r) *= b0;
    }
  }
  auto *ji = g_new0(JohansenInfo, 1);
  // Attached before it is filled, so that it stays reachable through var if a copy below fails.
  var->johansen_info = ji;
  ji->det_case = jcase;
  ji->eigenvalues =
      varx::from_eigen(Eigen::Map<const Eigen::VectorXd>(je.ev.data(), (Eigen::Index)nv).eval());
  ji->beta = varx::from_eigen(beta);
  ji->alpha = varx::from_eigen(alpha);
  var->endog_list = varx::to_list(vars);
  if (!ji->eigenvalues || !ji->beta || !ji->alpha || !var->endog_list)
    return E_ALLOC;
  var->command = CMD_COINT2;
  var->n_equations = nv;
  var->order = order;
  var->var_flags = (jcase >= 3 ? 1 : 0) | (jcase >= 4 ? 2 : 0) | (seas ? 4 : 0);
  var->sample_first = first;
  var->sample_last = last;
  var->T = T;
  return 0;
}

// Checks the arguments, builds the regression matrices, solves them, fills var and prints if
// asked. On an error var may be partly filled, which is why johansen_test replaces it.
int johansen_run(int order, const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                 VarSystem *var) {
  std::vector<int> vars = vemzo_list_terms(list);
  int nv = (int)vars.size();
  if (nv < 2) {
    vemzo_errmsg_set("johansen: at least two series are needed");
    return E_ARGS;
  }
  if (nv > 10) {
    vemzo_errmsg_set("johansen: at most ten series are supported");
    return E_LIMIT;
  }
  // The position here plus one is the case number, so the order matters. Without any of these
  // options case 3 applies.
  const OptionFlags cases[] = {vemzo_opt('N'), vemzo_opt('R'), vemzo_opt('U'), vemzo_opt('C'),
                               vemzo_opt('T')};
  int jcase = 3, nset = 0;
  for (int i = 0; i < 5; i++)
    if (opt & cases[i]) {
      jcase = i + 1;
      nset++;
    }
  if (nset > 1) {
    vemzo_errmsg_set("johansen: choose one of --nc, --rc, --uc, --crt and --ct");
    return E_BADCOMBO;
  }
  if (order < 1) {
    vemzo_errmsg_set("johansen: the lag order must be at least 1");
    return E_INVARG;
  }
  int t1 = 0, t2 = 0;
  if (int err = common_span("johansen", vars, dset, 8, &t1, &t2); err)
    return err;
  int n = t2 - t1 + 1;
  int T = n - order;
  bool seas = opt & vemzo_opt('D');
  if (seas) {
    if (int err = check_seasonals("johansen", dset); err)
      return err;
  }
  // Has to equal the number of columns the loop below writes into U. Two series at order 2 in case
  // 3 give 2 * 1 + 1 = 3; T must then be at least 8, which takes a span of 10 observations.
  int nunres = nv * (order - 1) + (jcase >= 3) + (jcase == 5) + (seas ? dset->frequency - 1 : 0);
  if (T <= nunres + nv + 2) {
    vemzo_errmsg_sprintf("johansen: lag order %d is too large for %d observations", order, n);
    return E_TOOFEW;
  }
  Eigen::MatrixXd Y(n, nv);
  for (int i = 0; i < nv; i++)
    for (int t = 0; t < n; t++)
      Y(t, i) = dset->values[vars[i]][t1 + t];
  // rows: observations order .. n-1 of the span
  int nres = nv + (jcase == 2 || jcase == 4);
  // A restricted constant or trend is an extra column of Y1, not of U, so that it becomes part of
  // the cointegrating vectors.
  Eigen::MatrixXd dY(T, nv), Y1(T, nres), U(T, nunres);
  std::vector<std::vector<double>> s;
  if (seas)
    s = seasonal_columns(dset, t1 + order, T);
  for (int r = 0; r < T; r++) {
    // At order 2, row 0 has t = 2: the difference Y(2) - Y(1), the level Y(1) and the lagged
    // difference Y(1) - Y(0). The earliest row read is t - order = r, so the index cannot go below
    // zero.
    int t = r + order;
    dY.row(r) = Y.row(t) - Y.row(t - 1);
    Y1.block(r, 0, 1, nv) = Y.row(t - 1);
    if (jcase == 2)
      Y1(r, nv) = 1.0;
    if (jcase == 4)
      Y1(r, nv) = t + 1;
    int c = 0;
    for (int j = 1; j < order; j++)
      for (int i = 0; i < nv; i++)
        U(r, c++) = Y(t - j, i) - Y(t - j - 1, i);
    if (jcase >= 3)
      U(r, c++) = 1.0;
    if (jcase == 5)
      U(r, c++) = t + 1;
    for (auto &col : s)
      U(r, c++) = col[r];
  }
  JohansenEigen je;
  if (johansen_eigen(dY, Y1, U, je)) {
    vemzo_errmsg_set("johansen: the moment matrices are singular (collinear series?)");
    return E_SINGULAR;
  }
  std::vector<double> ev(nv), trace(nv), lmax(nv), ptr(nv), plm(nv);
  // Stops at nv: the extra eigenvalue of cases 2 and 4 is zero apart from rounding, since S01 has
  // rank nv at most.
  for (int i = 0; i < nv; i++)
    ev[i] = je.ev[i];
  // Row r tests for rank r, which leaves nv - r common trends as the d of the p-value. With T =
  // 100 and eigenvalues 0.3 and 0.1, lmax is 35.67 and 10.54 and trace is 46.20 and 10.54; the two
  // agree in the last row.
  for (int r = 0; r < nv; r++) {
    double s2 = 0;
    for (int i = r; i < nv; i++)
      s2 += -T * std::log(1 - ev[i]);
    trace[r] = s2;
    lmax[r] = -T * std::log(1 - ev[r]);
    ptr[r] = johansen_pvalue(trace[r], nv - r, jcase, false);
    plm[r] = johansen_pvalue(lmax[r], nv - r, jcase, true);
  }
  if (int err = fill_test_record(var, je, vars, jcase, order, t1 + order, t2, T, seas); err)
    return err;
  // The trace test of rank 0 is the one recorded, ahead of the return below so that a quiet run
  // records it too.
  record_test_result(trace[0], ptr[0]);
  if ((opt & (vemzo_opt('Q') | vemzo_opt('I'))) || !prn)
    return 0;
  char a1[OBSLEN], a2[OBSLEN];
  get_obs_string(a1, t1 + order, dset);
  get_obs_string(a2, t2, dset);
  pputs(prn, "\nJohansen test:\n");
  pprintf(prn, "Number of equations = %d\n", nv);
  pprintf(prn, "Lag order = %d\n", order);
  pprintf(prn, "Estimation period: %s - %s (T = %d)\n", a1, a2, T);
  pprintf(prn, "Case %d: %s\n\n", jcase, case_text(jcase));
  pputs(prn, "Rank Eigenvalue Trace test  p-value   Lmax test  p-value\n");
  for (int r = 0; r < nv; r++)
    pprintf(prn, "%4d %10.5f %10.3f [%6.4f] %10.3f [%6.4f]\n", r, ev[r], trace[r], ptr[r], lmax[r],
            plm[r]);
  pputs(prn, "(p-values: asymptotic, gamma approximation)\n");
  if (opt & vemzo_opt('V')) {
    const Eigen::MatrixXd &B = je.V;
    pputs(prn, "\nbeta (cointegrating vectors, normalized on the first series)\n");
    for (int i = 0; i < nres; i++) {
      const char *nm = i < nv ? dset->series_names[vars[i]] : (jcase == 2 ? "const" : "trend");
      pprintf(prn, "%-10s", nm);
      for (int r = 0; r < nv; r++) {
        // Normalised here from the raw vectors. A zero first element prints as NAN, whereas
        // fill_test_record leaves such a column unscaled.
        double b0 = B(0, r);
        pprintf(prn, " %11.5g", b0 != 0 ? B(i, r) / b0 : NAN);
      }
      pputs(prn, "\n");
    }
  }
  return 0;
}

} // namespace

// A failed run comes back as a record with error set, so callers must check that field as well as
// a null return.
VarSystem *johansen_test(int order, const int *list, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn) {
  VarSystem *var = vemzo_var_new();
  if (!var)
    return nullptr;
  if (int err = johansen_run(order, list, dset, opt, prn, var); err) {
    // an error leaves nothing but its code in the record
    VarSystem *failed = vemzo_var_new();
    vemzo_var_free(var);
    if (failed)
      failed->error = err;
    return failed;
  }
  return var;
}
