// Vector autoregressions: estimation by least squares equation by equation,
// the printed system with its F-tests and information criteria, lag
// selection, the accessors of the system windows and the omission tests.
#include "libvemzo/models/var_internal.h"
#include "libvemzo/stats/tsa_common.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Pairs with the make_unique calls in estimate_var and vemzo_VAR_omit_test, whose objects reach
// the record through fill_record.
void var_detail_free(VarDetail *d) {
  delete d;
}

namespace varx {

// The values of the deterministic and exogenous terms at observation t. Their order must stay the
// same as in det_names, since var_fill matches names to values by position alone.
std::vector<double> det_row(const VarDetail &d, const Dataset *dset, int t) {
  std::vector<double> r;
  if (d.has_const)
    r.push_back(1.0);
  for (int v : d.exog)
    r.push_back(dset->values[v][t]);
  // The dummies are centred: with quarterly data S1 is 0.75 in its own quarter and -0.25 in the
  // others, so they sum to zero over a year and leave the level to the constant. All four together
  // would sum to zero in each row, which is why one is left out.
  if (d.seasonals)
    for (int j = 1; j < d.pd; j++)
      r.push_back((t % d.pd == j ? 1.0 : 0.0) - 1.0 / d.pd);
  // The trend counts from the first observation of the dataset, not of the sample, so it does not
  // shift when the range changes.
  if (d.has_trend)
    r.push_back(t + 1.0);
  return r;
}

// These labels are also keys: the omission tests find columns by the texts "const", "time" and "S"
// with a number, so a change here must be made there too.
std::vector<std::string> det_names(const VarDetail &d, const Dataset *dset) {
  std::vector<std::string> r;
  if (d.has_const)
    r.emplace_back("const");
  for (int v : d.exog)
    r.emplace_back(dset->series_names[v]);
  if (d.seasonals)
    for (int j = 1; j < d.pd; j++)
      r.push_back("S" + std::to_string(j));
  if (d.has_trend)
    r.emplace_back("time");
  return r;
}

// Writes the VAR as a first-order system: the lag matrices fill the top block row and the identity
// below moves each lag down by one. Two variables with three lags give a 6 x 6 matrix whose 4 x 4
// identity starts at row 2, column 0. Without lags the size is still n x n.
MatrixXd companion(const VarDetail &d) {
  const int n = d.n, p = std::max(1, d.p);
  MatrixXd C = MatrixXd::Zero(n * p, n * p);
  for (int l = 0; l < (int)d.A.size() && l < p; l++)
    C.block(0, l * n, n, n) = d.A[l];
  if (p > 1)
    C.block(n, 0, n * (p - 1), n * (p - 1)).setIdentity();
  return C;
}

// Builds the moving-average matrices by recursion, each one the sum of A_l times the matrix l
// steps earlier. With one variable and A_1 = 0.5 the result runs 1, 0.5, 0.25. The identity for
// step 0 is returned even when h is below 1.
std::vector<MatrixXd> ma_matrices(const VarDetail &d, int h) {
  const int n = d.n;
  std::vector<MatrixXd> phi;
  phi.push_back(MatrixXd::Identity(n, n));
  for (int s = 1; s < h; s++) {
    MatrixXd m = MatrixXd::Zero(n, n);
    for (int l = 1; l <= (int)d.A.size() && l <= s; l++)
      m += d.A[l - 1] * phi[s - l];
    phi.push_back(m);
  }
  return phi;
}

// Finds P with P P' = Sigma under the ordering stored in the record: Sigma is permuted, factored
// and permuted back. An empty matrix is returned when Sigma is not positive definite, so callers
// must look at the size before using it.
MatrixXd cholesky_factor(const VarSystem *var, const MatrixXd &Sigma) {
  const int n = (int)Sigma.rows();
  std::vector<int> ord(n);
  std::iota(ord.begin(), ord.end(), 0);
  const Matrix *o = var->cholesky_order;
  // An ordering of the wrong length is ignored in favour of the natural order. The entries are
  // used as indices unchecked here; vemzo_VAR_set_ordering is where they are tested.
  if (o && o->rows * o->cols == n)
    for (int i = 0; i < n; i++)
      ord[i] = (int)o->val[i];
  MatrixXd S(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      S(i, j) = Sigma(ord[i], ord[j]);
  Eigen::LLT<MatrixXd> llt(S);
  if (llt.info() != Eigen::Success)
    return MatrixXd();
  MatrixXd L = llt.matrixL();
  // rows back to the variables' own places; column j is the shock to ord[j]
  MatrixXd P = MatrixXd::Zero(n, n);
  // With the order (1, 0) the shock to variable 1 moves both variables at once, while the shock to
  // variable 0 moves only itself.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      P(ord[i], ord[j]) = L(i, j);
  return P;
}

// The log-likelihood with the covariance concentrated out. The trace term has collapsed to T n,
// which holds only when S is the residual cross-product divided by T, as ols_system computes it.
// When S is not positive definite both the result and *ldet are NaN.
double gaussian_ll(int T, int n, const MatrixXd &S, double *ldet) {
  Eigen::LLT<MatrixXd> llt(S);
  double ld = NAN;
  if (llt.info() == Eigen::Success) {
    ld = 0;
    // The determinant is the squared product of the factor's diagonal, hence twice the sum of
    // logs; summing logs also avoids overflow or underflow in the product.
    for (int i = 0; i < n; i++)
      ld += 2 * std::log(llt.matrixL()(i, i));
  }
  if (ldet)
    *ldet = ld;
  return -0.5 * T * n * (1 + std::log(2 * M_PI)) - 0.5 * T * ld;
}

// Estimates every equation from one QR factorization, since they all share X. The caller must have
// filled d.X and d.Y; B, E, Sigma, SE, Vb and vcv_name are overwritten. Failure comes back as a
// code with the message set, and before any of those is touched.
int ols_system(const char *who, VarDetail &d, OptionFlags opt) {
  const int T = (int)d.X.rows(), k = (int)d.X.cols(), n = (int)d.Y.cols();
  if (T <= k) {
    vemzo_errmsg_sprintf("%s: %d observations are too few for %d coefficients per equation", who, T,
                         k);
    return E_TOOFEW;
  }
  Eigen::ColPivHouseholderQR<MatrixXd> qr(d.X);
  if (qr.rank() < k) {
    vemzo_errmsg_sprintf("%s: the regressors are collinear (the system is singular)", who);
    return E_SINGULAR;
  }
  d.B = qr.solve(d.Y);
  d.E = d.Y - d.X * d.B;
  // The divisor is T because gaussian_ll depends on it; the standard errors below correct for
  // degrees of freedom on their own.
  d.Sigma = d.E.transpose() * d.E / T;
  // With X P = Q R, the inverse of X'X is P R^-1 R^-T P'. Going through R avoids forming X'X,
  // which would square the condition number, and the permutation puts rows and columns back in the
  // order of X.
  MatrixXd R = qr.matrixR().topLeftCorner(k, k).triangularView<Eigen::Upper>();
  MatrixXd Rinv = R.triangularView<Eigen::Upper>().solve(MatrixXd::Identity(k, k));
  MatrixXd XtXi =
      qr.colsPermutation() * (Rinv * Rinv.transpose()) * qr.colsPermutation().transpose();
  d.SE.resize(k, n);
  d.Vb.assign(n, MatrixXd());
  const bool hc = opt & vemzo_opt('R'), hac = opt & vemzo_opt('H');
  // When both options are set the HAC form wins. The bandwidth is zero for HC1, so the lag loop
  // below does not run and only the White sum remains.
  int bw = hac ? hac_bandwidth(T) : 0;
  d.vcv_name = hac ? "HAC, Bartlett kernel, bandwidth " + std::to_string(bw) : hc ? "HC1" : "";
  for (int i = 0; i < n; i++) {
    MatrixXd V;
    if (hac || hc) {
      // Row t of G is the regressor row times the residual at t, so G'G is the sum of x x' e^2.
      MatrixXd G = d.X.array().colwise() * d.E.col(i).array();
      MatrixXd S = G.transpose() * G;
      for (int j = 1; j <= bw; j++) {
        // Bartlett weights fall linearly: a bandwidth of 3 gives 0.75, 0.5 and 0.25. They keep S
        // positive semidefinite, which equal weights would not ensure.
        double w = 1.0 - j / (bw + 1.0);
        MatrixXd Gj = G.bottomRows(T - j).transpose() * G.topRows(T - j);
        S += w * (Gj + Gj.transpose());
      }
      V = XtXi * S * XtXi;
      // The small-sample factor belongs to HC1 only; the HAC covariance is left unscaled.
      if (!hac)
        V *= (double)T / (T - k);
    } else {
      // The classical form divides the squared residuals by T - k. The whole matrix is kept in Vb,
      // not just its diagonal, because the Wald tests need the covariances.
      V = XtXi * (d.E.col(i).squaredNorm() / (T - k));
    }
    d.Vb[i] = V;
    d.SE.col(i) = V.diagonal().array().sqrt();
  }
  return 0;
}

// Copies into the library's column-major storage. The caller frees the result, which is null when
// the allocation fails.
Matrix *from_eigen(const MatrixXd &a) {
  Matrix *m = vemzo_matrix_alloc((int)a.rows(), (int)a.cols());
  if (m)
    for (int j = 0; j < a.cols(); j++)
      for (int i = 0; i < a.rows(); i++)
        m->val[j * a.rows() + i] = a(i, j);
  return m;
}

// The values start at index 1, since the first element of such a list holds the count. The result
// is null when no list can be allocated.
int *to_list(const std::vector<int> &v) {
  int *l = vemzo_list_new((int)v.size());
  for (size_t i = 0; l && i < v.size(); i++)
    l[i + 1] = v[i];
  return l;
}

// Cuts a list at its separators, so 1 2 ; 3 becomes {1, 2} and {3}. There is at least one part,
// possibly empty, even for a null list, and callers rely on that when they read parts[0].
std::vector<std::vector<int>> split_list(const int *list) {
  std::vector<std::vector<int>> parts(1);
  for (int i = 1; list && i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP)
      parts.emplace_back();
    else
      parts.back().push_back(list[i]);
  }
  return parts;
}

// The first output is a list even when it has no terms, while later ones are null if absent or
// empty. When there are too many parts the outputs are not written, so the caller must not free
// them; otherwise it frees each one.
int split_to_lists(const int *list, size_t n, const char *msg, int **out) {
  std::vector<std::vector<int>> parts = split_list(list);
  if (parts.size() > n) {
    vemzo_errmsg_set(msg);
    return E_ARGS;
  }
  for (size_t i = 0; i < n; i++)
    out[i] = i == 0 || (i < parts.size() && !parts[i].empty()) ? to_list(parts[i]) : nullptr;
  return 0;
}

void print_coeff_row(PrintBuffer *prn, const std::string &name, double b, double se, int df) {
  double t = b / se;
  double pv = std::isfinite(t) ? 2 * student_cdf_comp(df, std::fabs(t)) : NAN;
  // The negated test also catches NaN, so a coefficient without a usable t-ratio gets no stars.
  const char *stars = !(pv < 0.1) ? "" : pv < 0.01 ? " ***" : pv < 0.05 ? " **" : " *";
  pprintf(prn, "  %-13s %12.6g %12.6g %9.3f %10.4g%s\n", name.c_str(), b, se, t, pv, stars);
}

int var_span_setup(const char *who, VarDetail &d, const std::vector<int> &all, const Dataset *dset,
                   int *first_valid) {
  if (d.seasonals) {
    if (int err = vtsa::check_seasonals(who, dset); err)
      return err;
    d.pd = dset->frequency;
  }
  for (int v : d.endog)
    d.ynames.emplace_back(dset->series_names[v]);
  int t1 = 0, t2 = 0;
  if (int err = vtsa::common_span(who, all, dset, 3, &t1, &t2); err)
    return err;
  // The first p observations serve only as lags: a common span of 0..99 with p = 4 leaves 4..99,
  // so T is 96. The start before this shift is what first_valid receives.
  d.t1 = t1 + d.p;
  d.t2 = t2;
  d.T = d.t2 - d.t1 + 1;
  if (first_valid)
    *first_valid = t1;
  return 0;
}

int var_lists_setup(VarDetail &d, const int *list, const int *exolist, const Dataset *dset) {
  if (!dset || !dset->values) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  d.endog = vemzo_list_terms(list);
  d.exog = vemzo_list_terms(exolist);
  return 0;
}

// Compares entry i with the earlier ones only, so a caller that goes through all entries finds any
// repetition at its second place.
bool endog_repeated(const char *who, const VarDetail &d, size_t i, const Dataset *dset) {
  for (size_t j = 0; j < i; j++) {
    if (d.endog[i] == d.endog[j]) {
      vemzo_errmsg_sprintf("%s: %s is given twice", who, dset->series_names[d.endog[i]]);
      return true;
    }
  }
  return false;
}

// The case number indexes the table directly, so d.jcase must lie within 0 to 5; the blank entry 0
// keeps the numbering from one.
void print_vecm_heading(const VarDetail &d, int order, const Dataset *dset, PrintBuffer *prn) {
  static const char *cases[] = {"",
                                "Case 1: No constant",
                                "Case 2: Restricted constant",
                                "Case 3: Unrestricted constant",
                                "Case 4: Restricted trend, unrestricted constant",
                                "Case 5: Unrestricted trend and constant"};
  char a[OBSLEN], b[OBSLEN];
  get_obs_string(a, d.t1, dset);
  get_obs_string(b, d.t2, dset);
  pprintf(prn, "\nVECM system, lag order %d\n", order);
  pprintf(prn, "Maximum likelihood estimates, observations %s-%s (T = %d)\n", a, b, d.T);
  pprintf(prn, "Cointegration rank = %d\n%s\n", d.rank, cases[d.jcase]);
}

} // namespace varx

using namespace varx;

namespace {

// The order check of both entries: the largest order the sample holds,
// refused with a message when below order.
int check_order(int order, const int *exolist, const int *list, const Dataset *dset) {
  // Joins both lists into one with a separator, the form var_max_order reads: the part before the
  // separator is endogenous, and the rest counts as further regressors.
  std::vector<int> full = vemzo_list_terms(list);
  if (exolist) {
    full.push_back(VEMZO_LISTSEP);
    std::vector<int> ex = vemzo_list_terms(exolist);
    full.insert(full.end(), ex.begin(), ex.end());
  }
  int *fl = to_list(full);
  int maxp = var_max_order(fl, dset);
  g_free(fl);
  if (order > maxp) {
    vemzo_errmsg_sprintf("var: lag order %d is too large for the sample (at most %d)", order, maxp);
    return E_TOOFEW;
  }
  return 0;
}

// The lists, the deterministic terms and the common range of the series.
int var_setup(const char *who, VarDetail &d, const std::vector<int> &lags, const int *exolist,
              const int *list, const Dataset *dset, OptionFlags opt) {
  if (int err = var_lists_setup(d, list, exolist, dset); err)
    return err;
  if (d.endog.empty()) {
    vemzo_errmsg_sprintf("%s: no endogenous series were given", who);
    return E_ARGS;
  }
  for (size_t i = 0; i < d.endog.size(); i++) {
    if (endog_repeated(who, d, i, dset))
      return E_DATA;
    for (int x : d.exog)
      if (x == d.endog[i]) {
        vemzo_errmsg_sprintf("%s: %s cannot be both endogenous and exogenous", who,
                             dset->series_names[x]);
        return E_DATA;
      }
  }
  // The constant is taken out of the exogenous terms because has_const already gives it a column;
  // a second one would make X singular. The shorter length then shows that it was named: 0 5
  // leaves one term out of two.
  d.exog.erase(std::remove(d.exog.begin(), d.exog.end(), 0), d.exog.end());
  if (vemzo_list_terms(exolist).size() != d.exog.size() && (opt & vemzo_opt('N'))) {
    // the constant named among the exogenous terms contradicts --nc
    vemzo_errmsg_sprintf("%s: --nc with the constant among the exogenous terms", who);
    return E_BADCOMBO;
  }
  d.n = (int)d.endog.size();
  d.lags = lags;
  // The last lag is taken as the largest, so the lags must arrive in ascending order;
  // vemzo_VAR_lags sorts them and order_lags produces them that way.
  d.p = lags.empty() ? 0 : lags.back();
  d.has_const = !(opt & vemzo_opt('N'));
  d.has_trend = opt & vemzo_opt('T');
  d.seasonals = opt & vemzo_opt('D');
  d.opt = opt;
  // The exogenous series take part in the common range as well, so their missing values at the
  // ends shorten the sample.
  std::vector<int> all = d.endog;
  all.insert(all.end(), d.exog.begin(), d.exog.end());
  return var_span_setup(who, d, all, dset, nullptr);
}

// Fills X and Y over d.t1..d.t2: constant, lags by variable, the other
// deterministic and exogenous terms.
void var_fill(VarDetail &d, const Dataset *dset) {
  // The column layout set here is relied on by var_levels, print_ftests and omit_columns. Two
  // series with lags 1 and 2 and a constant give const, y1_1, y1_2, y2_1, y2_2, then the other
  // terms.
  const int T = d.T, n = d.n;
  std::vector<std::string> dn = det_names(d, dset);
  const int nd = (int)dn.size();
  const int nl = n * (int)d.lags.size();
  d.nlagcols = nl;
  d.X.resize(T, nd + nl);
  d.Y.resize(T, n);
  d.xnames.clear();
  // The constant comes first in det_names but is placed before the lags here, so the later loops
  // over the other terms start past it.
  int off = d.has_const ? 1 : 0;
  if (d.has_const)
    d.xnames.emplace_back("const");
  for (int i = 0; i < n; i++)
    for (int l : d.lags)
      d.xnames.push_back(d.ynames[i] + "_" + std::to_string(l));
  for (int j = off; j < nd; j++)
    d.xnames.push_back(dn[j]);
  for (int r = 0; r < T; r++) {
    int t = d.t1 + r;
    std::vector<double> dr = det_row(d, dset, t);
    int c = 0;
    if (d.has_const)
      d.X(r, c++) = 1.0;
    // Reading t - l stays within the common span, as d.t1 was moved forward by d.p and no lag
    // exceeds d.p.
    for (int i = 0; i < n; i++)
      for (int l : d.lags)
        d.X(r, c++) = dset->values[d.endog[i]][t - l];
    for (int j = off; j < nd; j++)
      d.X(r, c++) = dr[j];
    for (int i = 0; i < n; i++)
      d.Y(r, i) = dset->values[d.endog[i]][t];
  }
}

// A[l-1](i, j): the coefficient of variable j at lag l in equation i.
void var_levels(VarDetail &d) {
  const int n = d.n, off = d.has_const ? 1 : 0, nlag = (int)d.lags.size();
  // One matrix per lag up to the highest, all zero at first, so lags that were left out count as
  // zero coefficients. Lags 1 and 4 give four matrices, of which the second and third stay zero.
  d.A.assign(std::max(1, d.p), MatrixXd::Zero(n, n));
  // The row of B follows the layout of var_fill: with a constant and two lags, variable 1 at its
  // second lag is row 1 + 1 * 2 + 1 = 4.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int q = 0; q < nlag; q++)
        d.A[d.lags[q] - 1](i, j) = d.B(off + j * nlag + q, i);
}

} // namespace

// Copies what the record shows from the finished estimates and takes ownership of d. B, Sigma and
// X must be in place, since the likelihood and the parameter count come from them. The lag list is
// not set here; callers add it when the lags have gaps.
void varx::fill_record(VarSystem *var, VarDetail *d, int ci) {
  var->command = ci;
  var->n_equations = d->n;
  var->order = d->p;
  var->endog_list = to_list(d->endog);
  var->exog_list = d->exog.empty() ? nullptr : to_list(d->exog);
  var->restricted_list = d->rexog.empty() ? nullptr : to_list(d->rexog);
  var->var_flags = (d->has_const ? 1 : 0) | (d->has_trend ? 2 : 0) | (d->seasonals ? 4 : 0);
  var->robust = (d->opt & (vemzo_opt('R') | vemzo_opt('H'))) ? 1 : 0;
  var->sample_first = d->t1;
  var->sample_last = d->t2;
  var->T = d->T;
  var->ncoeff = (int)d->X.cols();
  // This call also stores the log determinant in the record.
  var->log_likelihood = gaussian_ll(d->T, d->n, d->Sigma, &var->ldet);
  // Counts the coefficients of all equations but not the elements of the covariance matrix. That
  // changes the level of the criteria, not their ranking across models with the same number of
  // equations.
  double k = (double)d->n * d->X.cols();
  // A rank r space in m rows has r (m - r) free elements after normalization, less the
  // restrictions imposed: four rows at rank 1 add 3 - lr_df.
  if (ci == CMD_VECM) // the cointegrating vectors' free elements
    k += (double)d->rank * ((double)d->beta.rows() - d->rank) - d->lr_df;
  const double T = d->T, m2ll = -2 * var->log_likelihood;
  var->info_criteria[0] = (m2ll + 2 * k) / T;
  var->info_criteria[1] = (m2ll + k * std::log(T)) / T;
  var->info_criteria[2] = (m2ll + 2 * k * std::log(std::log(T))) / T;
  var->detail = d;
}

namespace {

// Runs setup, fill and least squares in that order, each depending on the one before. The detail
// belongs to the unique_ptr until fill_record takes it, so a failure on the way frees it.
VarSystem *estimate_var(const std::vector<int> &lags, const int *exolist, const int *list,
                        const Dataset *dset, OptionFlags opt, int *err) {
  auto d = std::make_unique<VarDetail>();
  *err = var_setup("var", *d, lags, exolist, list, dset, opt);
  if (!*err) {
    var_fill(*d, dset);
    *err = ols_system("var", *d, opt);
  }
  if (*err)
    return nullptr;
  var_levels(*d);
  VarSystem *var = vemzo_var_new();
  fill_record(var, d.release(), CMD_VAR);
  // The list is stored only when lags are skipped, and its presence tells the printer to show
  // them. Lags 1 2 3 have a length equal to the last one and need no list; lags 1 4 do not.
  if (!(lags.size() == (size_t)var->order && lags.back() == (int)lags.size()))
    var->lag_list = to_list(lags);
  return var;
}

// Wald F of the coefficients idx of equation i.
double wald_f(const VarDetail &d, int i, const std::vector<int> &idx, double *pv, int *df2) {
  // The covariance comes from Vb, so the test follows whatever standard errors were estimated,
  // robust or not. With a single coefficient F is the square of its t-ratio.
  const int q = (int)idx.size();
  VectorXd b(q);
  MatrixXd V(q, q);
  for (int a = 0; a < q; a++) {
    b(a) = d.B(idx[a], i);
    for (int c = 0; c < q; c++)
      V(a, c) = d.Vb[i](idx[a], idx[c]);
  }
  double F = b.dot(V.ldlt().solve(b)) / q;
  *df2 = d.T - (int)d.X.cols();
  *pv = snedecor_cdf_comp(q, *df2, F);
  return F;
}

void obs_range(const Dataset *dset, int t1, int t2, char *a, char *b) {
  get_obs_string(a, t1, dset);
  get_obs_string(b, t2, dset);
}

void print_equation_stats(const VarDetail &d, int i, PrintBuffer *prn) {
  const int T = d.T, k = (int)d.X.cols();
  VectorXd y = d.Y.col(i), e = d.E.col(i);
  double ybar = y.mean();
  double sdy = std::sqrt((y.array() - ybar).square().sum() / (T - 1));
  double ssr = e.squaredNorm();
  // Without a constant the total is taken about zero, and the degrees of freedom below change to
  // match.
  double tss = d.has_const ? (y.array() - ybar).square().sum() : y.squaredNorm();
  double r2 = 1 - ssr / tss;
  int dfn = k - (d.has_const ? 1 : 0);
  double adj = 1 - (1 - r2) * (T - (d.has_const ? 1 : 0)) / (double)(T - k);
  double F = dfn > 0 ? (r2 / dfn) / ((1 - r2) / (T - k)) : NAN;
  // The sums start at the second observation, and both are divided by the full sum of squares when
  // printed, giving the first-order autocorrelation and the Durbin-Watson statistic.
  double num = 0, dw = 0;
  for (int t = 1; t < T; t++) {
    num += e(t) * e(t - 1);
    dw += (e(t) - e(t - 1)) * (e(t) - e(t - 1));
  }
  pprintf(prn, "\nMean dependent var  %14.6g   S.D. dependent var %14.6g\n", ybar, sdy);
  pprintf(prn, "Sum squared resid   %14.6g   S.E. of regression %14.6g\n", ssr,
          std::sqrt(ssr / (T - k)));
  pprintf(prn, "R-squared           %14.6f   Adjusted R-squared %14.6f\n", r2, adj);
  if (dfn > 0 && !d.vcv_name.empty()) {
    // with robust errors the overall test is the Wald form
    std::vector<int> idx;
    for (int c = d.has_const ? 1 : 0; c < k; c++)
      idx.push_back(c);
    double pv = 0;
    int df2 = 0;
    F = wald_f(d, i, idx, &pv, &df2);
  }
  // The padding shrinks as the degrees of freedom get longer so that the numbers line up: 4 and 91
  // take three digits and leave 8 blanks.
  if (dfn > 0)
    pprintf(prn, "F(%d, %d)%*s %14.6g   P-value(F)         %14.6g\n", dfn, T - k,
            std::max(0, 11 - (int)std::to_string(dfn).size() - (int)std::to_string(T - k).size()),
            "", F, snedecor_cdf_comp(dfn, T - k, F));
  pprintf(prn, "rho                 %14.6f   Durbin-Watson      %14.6f\n", num / ssr, dw / ssr);
}

// Tests blocks of coefficients in equation i, first the lags of each variable and then the highest
// lag of all variables. The indices assume the column layout of var_fill.
void print_ftests(const VarDetail &d, int i, const Dataset *, PrintBuffer *prn) {
  const int n = d.n, nlag = (int)d.lags.size(), off = d.has_const ? 1 : 0;
  if (nlag == 0)
    return;
  pputs(prn, "\nF-tests of zero restrictions:\n\n");
  for (int j = 0; j < n; j++) {
    std::vector<int> idx;
    for (int q = 0; q < nlag; q++)
      idx.push_back(off + j * nlag + q);
    double pv = 0;
    int df2 = 0;
    double F = wald_f(d, i, idx, &pv, &df2);
    std::string lab = "All lags of " + d.ynames[j];
    pprintf(prn, "  %-24s F(%d, %d) = %10.5g [%.4f]\n", lab.c_str(), nlag, df2, F, pv);
  }
  // With lag 1 as the only lag this test would cover every lag coefficient at once rather than a
  // last lag, so it is left out.
  if (d.p > 1 || nlag > 1) {
    std::vector<int> idx;
    // The last lag of each variable lies nlag columns apart: with a constant, two variables and
    // two lags, these are columns 2 and 4.
    for (int j = 0; j < n; j++)
      idx.push_back(off + j * nlag + nlag - 1);
    double pv = 0;
    int df2 = 0;
    double F = wald_f(d, i, idx, &pv, &df2);
    std::string lab = "All vars, lag " + std::to_string(d.lags.back());
    pprintf(prn, "  %-24s F(%d, %d) = %10.5g [%.4f]\n", lab.c_str(), n, df2, F, pv);
  }
}

void print_system_header(const VarSystem *var, const Dataset *dset, PrintBuffer *prn) {
  const VarDetail &d = *var->detail;
  char a[OBSLEN], b[OBSLEN];
  obs_range(dset, d.t1, d.t2, a, b);
  if (var->command == CMD_VECM) {
    print_vecm_heading(d, var->order, dset, prn);
  } else {
    pprintf(prn, "\nVAR system, lag order %d\n", var->order);
    if (var->lag_list) {
      pputs(prn, "Lags used:");
      for (int l : d.lags)
        pprintf(prn, " %d", l);
      pputs(prn, "\n");
    }
    pprintf(prn, "OLS estimates, observations %s-%s (T = %d)\n", a, b, d.T);
  }
  pprintf(prn, "Log-likelihood = %.6g\n", var->log_likelihood);
  pprintf(prn, "Determinant of covariance matrix = %.6g\n", std::exp(var->ldet));
  pprintf(prn, "AIC = %.4f\nBIC = %.4f\nHQC = %.4f\n", var->info_criteria[0], var->info_criteria[1],
          var->info_criteria[2]);
  if (!d.vcv_name.empty())
    pprintf(prn, "Robust standard errors (%s)\n", d.vcv_name.c_str());
}

int print_var(const VarSystem *var, const Dataset *dset, PrintBuffer *prn) {
  const VarDetail &d = *var->detail;
  print_system_header(var, dset, prn);
  // All equations share the same regressors, so one count of degrees of freedom serves every
  // t-ratio.
  const int df = d.T - (int)d.X.cols();
  for (int i = 0; i < d.n; i++) {
    pprintf(prn, "\nEquation %d: %s\n\n", i + 1, d.ynames[i].c_str());
    pprintf(prn, "  %-13s %12s %12s %9s %10s\n", "", "coefficient", "std. error", "t-ratio",
            "p-value");
    for (int c = 0; c < (int)d.X.cols(); c++)
      print_coeff_row(prn, d.xnames[c], d.B(c, i), d.SE(c, i), df);
    print_equation_stats(d, i, prn);
    print_ftests(d, i, dset, prn);
  }
  pputs(prn, "\n");
  return 0;
}

const char *const var_lists_msg =
    "var: one list of endogenous series and one of exogenous terms at most";

// Turns an order into the full list of lags, 3 into 1 2 3. The order sizes the vector and must not
// be negative; both callers refuse values below 1 first.
std::vector<int> order_lags(int order) {
  std::vector<int> l(order);
  std::iota(l.begin(), l.end(), 1);
  return l;
}

} // namespace

// Finds the largest order that still leaves a residual degree of freedom in each equation. It
// answers 0 when the data, the endogenous terms or a series number do not allow any estimate.
int var_max_order(const int *list, const Dataset *dset) {
  if (!dset || !dset->values || !list)
    return 0;
  std::vector<std::vector<int>> parts = split_list(list);
  const std::vector<int> &en = parts[0];
  std::vector<int> all, ex;
  for (auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  ex.assign(all.begin() + (long)en.size(), all.end());
  if (en.empty())
    return 0;
  int t1 = dset->sample_first, t2 = dset->sample_last;
  for (int v : all) {
    if (v < 0 || v >= dset->series_count)
      return 0;
    int a = dset->sample_first, b = dset->sample_last;
    // Only missing values at the ends are trimmed; gaps inside the range are not looked for. A
    // series with no values at all leaves an empty range, and the order stays 0.
    while (a <= b && !std::isfinite(dset->values[v][a]))
      a++;
    while (b >= a && !std::isfinite(dset->values[v][b]))
      b--;
    t1 = std::max(t1, a);
    t2 = std::min(t2, b);
  }
  const int nobs = t2 - t1 + 1, n = (int)en.size(), m = 1 + (int)ex.size();
  int p = 0;
  // Each further lag costs one observation and n coefficients. With 100 observations, two series
  // and only the constant, order 32 leaves 68 rows for 65 coefficients, while order 33 would leave
  // 67 for 67.
  while (nobs - (p + 1) - (n * (p + 1) + m) >= 1)
    p++;
  return p;
}

VarSystem *vemzo_VAR(int order, const int *exolist, const int *list, const Dataset *dset,
                     OptionFlags opt, PrintBuffer *prn, int *err) {
  int e = 0;
  // A caller may pass a null err; the local stands in so that the code below can write through
  // perr without testing it.
  int *perr = err ? err : &e;
  if (order < 1) {
    vemzo_errmsg_sprintf("var: the lag order must be at least 1, not %d", order);
    *perr = E_INVARG;
    return nullptr;
  }
  std::vector<int> lags = order_lags(order);
  int *tmp = to_list(lags);
  VarSystem *v = vemzo_VAR_lags(tmp, exolist, list, dset, opt, prn, perr);
  g_free(tmp);
  return v;
}

VarSystem *vemzo_VAR_lags(const int *laglist, const int *exolist, const int *list,
                          const Dataset *dset, OptionFlags opt, PrintBuffer *prn, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  std::vector<int> lags = vemzo_list_terms(laglist);
  // Sorting comes before unique, which removes only adjacent repeats. It also makes the front the
  // smallest lag, so one test covers them all, and the back the largest, as var_setup expects.
  std::sort(lags.begin(), lags.end());
  lags.erase(std::unique(lags.begin(), lags.end()), lags.end());
  if (lags.empty() || lags.front() < 1) {
    vemzo_errmsg_set("var: the lags must be positive");
    *perr = E_INVARG;
    return nullptr;
  }
  // The order check needs both a list and data. When either is absent it is passed over, and
  // var_setup refuses the call with a message that names the cause.
  if (list && dset && dset->values && (*perr = check_order(lags.back(), exolist, list, dset)))
    return nullptr;
  VarSystem *var = estimate_var(lags, exolist, list, dset, opt, perr);
  if (!var)
    return nullptr;
  if (prn && !(opt & (vemzo_opt('Q') | vemzo_opt('S'))))
    vemzo_VAR_print(var, dset, opt, prn);
  return var;
}

VarSystem *vemzo_VAR_from_list(const int *lags, const int *list, const Dataset *dset,
                               OptionFlags opt, PrintBuffer *prn, int *err) {
  int *l[2];
  if (int e = split_to_lists(list, 2, var_lists_msg, l)) {
    if (err)
      *err = e;
    return nullptr;
  }
  // The parts change places: the list holds the endogenous series first, whereas vemzo_VAR_lags
  // takes the exogenous list before them. The pieces are only inputs and are freed whether or not
  // estimation succeeds.
  VarSystem *v = vemzo_VAR_lags(lags, l[1], l[0], dset, opt, prn, err);
  g_free(l[0]);
  g_free(l[1]);
  return v;
}

// Prints either kind of system, then the impulse responses and decompositions if asked for; the
// first error ends the output.
int vemzo_VAR_print(const VarSystem *var, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!var || !var->detail || !prn)
    return E_DATA;
  int err = var->command == CMD_VECM ? vecm_print(var, dset, opt, prn) : print_var(var, dset, prn);
  if (err)
    return err;
  int h = default_VAR_horizon(dset);
  if (opt & vemzo_opt('I'))
    err = vemzo_VAR_print_all_impulse_responses(var, dset, h, prn);
  if (!err && (opt & vemzo_opt('F')))
    err = vemzo_VAR_print_all_fcast_decomps(var, dset, h, prn);
  return err;
}

// Estimates every order from 1 up to the maximum on one common sample and tabulates the
// likelihood, the test against the order before and three criteria. The caller owns the matrix in
// *mout, which stays null on failure.
int var_lag_selection(int order, const int *exolist, const int *list, const Dataset *dset,
                      OptionFlags opt, PrintBuffer *prn, Matrix **mout) {
  if (mout)
    *mout = nullptr;
  if (order < 1) {
    vemzo_errmsg_sprintf("var --lagselect: the maximum lag must be at least 1, not %d", order);
    return E_INVARG;
  }
  VarDetail base;
  // Setting up with the maximum order fixes the sample start for all the shorter ones. Letting
  // each order use its own longer sample would make the likelihoods incomparable.
  int err = var_setup("var", base, order_lags(order), exolist, list, dset, opt);
  if (err)
    return err;
  if ((err = check_order(order, exolist, list, dset)))
    return err;
  // One row per order, stored by columns: the log-likelihood, the p-value, then AIC, BIC and HQC.
  // For a maximum of 4, the AIC of order 2 is at 2 * 4 + 1 = 9.
  Matrix *m = vemzo_matrix_alloc(order, 5);
  if (!m)
    return E_ALLOC;
  const int n = base.n;
  double prev_ll = NAN;
  for (int p = 1; p <= order; p++) {
    VarDetail d = base;
    d.lags = order_lags(p);
    var_fill(d, dset); // same sample: d.t1 stays at the one of the maximum order
    // No robust option is passed on, as it would change only the standard errors, and this table
    // uses none.
    err = ols_system("var", d, 0);
    if (err) {
      vemzo_matrix_free(m);
      return err;
    }
    double ll = gaussian_ll(d.T, n, d.Sigma, nullptr);
    double k = (double)n * d.X.cols(), T = d.T;
    // One more lag adds an n x n matrix of coefficients, hence n * n degrees of freedom: 9 for
    // three variables. Order 1 has no predecessor here, so its p-value is NaN and prints as
    // blanks.
    double lr = p > 1 ? chisq_cdf_comp(n * n, 2 * (ll - prev_ll)) : NAN;
    double ic[3] = {(-2 * ll + 2 * k) / T, (-2 * ll + k * std::log(T)) / T,
                    (-2 * ll + 2 * k * std::log(std::log(T))) / T};
    m->val[p - 1] = ll;
    m->val[order + p - 1] = lr;
    for (int c = 0; c < 3; c++)
      m->val[(2 + c) * order + p - 1] = ic[c];
    prev_ll = ll;
  }
  if (prn && !(opt & vemzo_opt('Q'))) {
    int best[3];
    for (int c = 0; c < 3; c++) {
      best[c] = 0;
      // The comparison is strict, so on a tie the asterisk goes to the shorter lag.
      for (int p = 1; p < order; p++)
        if (m->val[(2 + c) * order + p] < m->val[(2 + c) * order + best[c]])
          best[c] = p;
    }
    pprintf(prn, "\nVAR system, maximum lag order %d\n\n", order);
    pputs(prn, "The asterisks below indicate the best (that is, minimized) values\n"
               "of the respective information criteria, AIC = Akaike criterion,\n"
               "BIC = Schwarz Bayesian criterion and HQC = Hannan-Quinn criterion.\n\n");
    pputs(prn, "lags        loglik    p(LR)       AIC          BIC          HQC\n\n");
    for (int p = 0; p < order; p++) {
      pprintf(prn, "%4d %14.5f", p + 1, m->val[p]);
      if (p == 0)
        pprintf(prn, "%9s", "");
      else
        pprintf(prn, " %8.5f", m->val[order + p]);
      for (int c = 0; c < 3; c++)
        pprintf(prn, " %11.6f%c", m->val[(2 + c) * order + p], best[c] == p ? '*' : ' ');
      pputs(prn, "\n");
    }
  }
  if (mout)
    *mout = m;
  else
    vemzo_matrix_free(m);
  return 0;
}

int gui_VAR_lagsel(int order, const int *list, const Dataset *dset, OptionFlags opt,
                   PrintBuffer *prn, Matrix **mout) {
  // the selector hands one list: the endogenous terms, then the exogenous
  int *l[2];
  if (int e = split_to_lists(list, 2, var_lists_msg, l))
    return e;
  int err = var_lag_selection(order, l[1], l[0], dset, opt, prn, mout);
  g_free(l[0]);
  g_free(l[1]);
  return err;
}

// ---- Accessors ----------------------------------------------------------

int vemzo_VAR_get_n_equations(const VarSystem *var) {
  return var ? var->n_equations : 0;
}

// Index i counts from zero while the list holds its length in front, hence the shift by one; -1
// means there is no such equation.
int vemzo_VAR_get_variable_number(const VarSystem *var, int i) {
  if (!var || !var->endog_list || i < 0 || i >= var->endog_list[0])
    return -1;
  return var->endog_list[i + 1];
}

int vemzo_VAR_get_t2(const VarSystem *var) {
  return var ? var->sample_last : -1;
}

const int *vemzo_VAR_get_exo_list(const VarSystem *var) {
  return var ? var->exog_list : nullptr;
}

// Zero stands for a record without Johansen information as well as for a null one.
int vemzo_VECM_rank(const VarSystem *var) {
  return var && var->johansen_info ? var->johansen_info->rank : 0;
}

int vemzo_VECM_id(const VarSystem *var) {
  return var && var->johansen_info ? var->johansen_info->id : 0;
}

int vemzo_var_get_sample(const VarSystem *var, int *t1, int *t2) {
  if (!var || !var->detail)
    return E_DATA;
  if (t1)
    *t1 = var->sample_first;
  if (t2)
    *t2 = var->sample_last;
  return 0;
}

// Returns a fresh copy with one row per observation of the estimation sample and one column per
// equation; the caller frees it.
Matrix *vemzo_VAR_get_residual_matrix(const VarSystem *var) {
  return var && var->detail ? from_eigen(var->detail->E) : nullptr;
}

// Hands out a copy of one estimate, which the caller frees. The codes for cointegration results
// are refused unless the record is a VECM.
Matrix *vemzo_VAR_get_matrix(const VarSystem *var, int code, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (!var || !var->detail) {
    *perr = E_DATA;
    return nullptr;
  }
  const VarDetail &d = *var->detail;
  const bool vecm = var->command == CMD_VECM;
  const MatrixXd *src = nullptr;
  // Holds matrices that are built on request rather than stored. It has to outlive the switch,
  // because src may point to it until the copy is made.
  MatrixXd tmp;
  switch (code) {
  case VAR_MATRIX_ALPHA:
    src = vecm ? &d.alpha : nullptr;
    break;
  case VAR_MATRIX_BETA:
    src = vecm ? &d.beta : nullptr;
    break;
  case VAR_MATRIX_VBETA:
    src = vecm ? &d.vbeta : nullptr;
    break;
  case VAR_MATRIX_ALPHA_SE:
    src = vecm ? &d.alpha_se : nullptr;
    break;
  case VAR_MATRIX_EIGEN:
    if (vecm) {
      tmp = Eigen::Map<const VectorXd>(d.evals.data(), (Eigen::Index)d.evals.size());
      src = &tmp;
    }
    break;
  case VAR_MATRIX_COEFF:
    src = &d.B;
    break;
  case VAR_MATRIX_STDERR:
    src = &d.SE;
    break;
  case VAR_MATRIX_SIGMA:
    src = &d.Sigma;
    break;
  case VAR_MATRIX_COMPANION:
    tmp = companion(d);
    src = &tmp;
    break;
  default:
    vemzo_errmsg_sprintf("no matrix of code %d belongs to a VAR", code);
    *perr = E_INVARG;
    return nullptr;
  }
  // Only the codes tied to a VECM can leave src null here; an unknown code has already returned.
  if (!src) {
    vemzo_errmsg_set("alpha and beta belong to a VECM, not to a VAR");
    *perr = E_BADSTAT;
    return nullptr;
  }
  Matrix *m = from_eigen(*src);
  if (!m)
    *perr = E_ALLOC;
  return m;
}

// Takes ownership of ord whatever the outcome, so the caller must not free it even after an error.
// A null matrix removes the stored ordering and brings back the natural one; a rejected matrix
// leaves the old one in force.
int vemzo_VAR_set_ordering(VarSystem *var, Matrix *ord) {
  if (!var) {
    vemzo_matrix_free(ord);
    return E_INVARG;
  }
  if (ord) {
    const int n = var->n_equations;
    bool ok = ord->rows * ord->cols == n && (ord->rows == 1 || ord->cols == 1);
    std::vector<int> seen(n, 0);
    for (int i = 0; ok && i < n; i++) {
      double x = ord->val[i];
      int k = (int)x;
      // Requires whole numbers in range with no repeats. For three equations 0 2 1 passes, while 0
      // 0 1 fails at its second entry because 0 has been seen.
      ok = x == k && k >= 0 && k < n && !seen[k];
      if (ok)
        seen[k] = 1;
    }
    if (!ok) {
      vemzo_matrix_free(ord);
      vemzo_errmsg_sprintf("the Cholesky ordering must be a permutation of 0 to %d", n - 1);
      return E_INVARG;
    }
  }
  vemzo_matrix_free(var->cholesky_order);
  var->cholesky_order = ord;
  return 0;
}

int vemzo_VAR_print_sigma(const VarSystem *var, PrintBuffer *prn) {
  if (!var || !var->detail)
    return E_DATA;
  const VarDetail &d = *var->detail;
  pputs(prn, "\nCross-equation covariance matrix of the residuals (divisor T):\n\n");
  pprintf(prn, "%12s", "");
  for (int j = 0; j < d.n; j++)
    pprintf(prn, " %13s", d.ynames[j].c_str());
  pputs(prn, "\n");
  for (int i = 0; i < d.n; i++) {
    pprintf(prn, "%12s", d.ynames[i].c_str());
    for (int j = 0; j < d.n; j++)
      pprintf(prn, " %13.6g", d.Sigma(i, j));
    pputs(prn, "\n");
  }
  pputs(prn, "\nCorrelations:\n\n");
  for (int i = 0; i < d.n; i++) {
    pprintf(prn, "%12s", d.ynames[i].c_str());
    // The divisor of Sigma cancels in the ratio, so the correlations do not depend on it.
    for (int j = 0; j < d.n; j++)
      pprintf(prn, " %13.4f", d.Sigma(i, j) / std::sqrt(d.Sigma(i, i) * d.Sigma(j, j)));
    pputs(prn, "\n");
  }
  pprintf(prn, "\nlog determinant = %.6g\n", var->ldet);
  return 0;
}

// ---- Omission tests -----------------------------------------------------

namespace {

// Column indices in X of the exogenous series of list (or the trend /
// seasonal dummies by option); E_DATA naming what is not in the VAR.
int omit_columns(const VarSystem *var, const int *list, const Dataset *dset, OptionFlags opt,
                 std::vector<int> &cols) {
  const VarDetail &d = *var->detail;
  cols.clear();
  // The search starts past the constant and the lags, so an exogenous series whose name equals
  // that of a lag column cannot pick out the lag.
  auto find = [&](const std::string &nm) {
    for (int c = 0; c < (int)d.xnames.size(); c++)
      if (d.xnames[c] == nm && c >= (d.has_const ? 1 : 0) + d.nlagcols)
        return c;
    return -1;
  };
  if (opt & vemzo_opt('T')) {
    int c = find("time");
    if (c < 0) {
      vemzo_errmsg_set("omit --trend: the VAR has no trend");
      return E_DATA;
    }
    cols.push_back(c);
  }
  if (opt & vemzo_opt('E')) {
    if (!d.seasonals) {
      vemzo_errmsg_set("omit --seasonals: the VAR has no seasonal dummies");
      return E_DATA;
    }
    for (int j = 1; j < d.pd; j++)
      cols.push_back(find("S" + std::to_string(j)));
  }
  for (int v : vemzo_list_terms(list)) {
    // The constant, when present, is column 0 by the layout of var_fill. Any other term starts as
    // not found and is looked up by name only if it belongs to the exogenous list.
    int c = v == 0 ? (d.has_const ? 0 : -1) : -1;
    if (v > 0 && std::find(d.exog.begin(), d.exog.end(), v) != d.exog.end())
      c = find(dset->series_names[v]);
    if (c < 0) {
      vemzo_errmsg_sprintf("omit: %s is not an exogenous term of the VAR",
                           v >= 0 && v < dset->series_count ? dset->series_names[v] : "?");
      return E_DATA;
    }
    cols.push_back(c);
  }
  if (cols.empty()) {
    vemzo_errmsg_set("omit: no terms to omit were given");
    return E_ARGS;
  }
  return 0;
}

} // namespace

// Tests the terms from the estimates at hand, without estimating the smaller system, and leaves
// the VAR as it is.
int vemzo_VAR_wald_omit_test(VarSystem *var, const int *list, const Dataset *dset, OptionFlags opt,
                             PrintBuffer *prn) {
  if (!var || !var->detail || var->command != CMD_VAR) {
    vemzo_errmsg_set("omit: a VAR is needed");
    return E_DATA;
  }
  std::vector<int> cols;
  if (int err = omit_columns(var, list, dset, opt, cols); err)
    return err;
  const VarDetail &d = *var->detail;
  // Wald chi-square over the system: the equations share X, so the joint
  // covariance of the omitted block is Sigma (x) (X'X)^-1 block, or, with
  // robust errors, each equation's own block (cross terms taken as zero)
  const int q = (int)cols.size(), n = d.n;
  double W = 0;
  if (d.vcv_name.empty()) {
    MatrixXd XtXi = (d.X.transpose() * d.X).inverse();
    MatrixXd V(q, q);
    for (int a = 0; a < q; a++)
      for (int b = 0; b < q; b++)
        V(a, b) = XtXi(cols[a], cols[b]);
    MatrixXd Bq(q, n);
    for (int a = 0; a < q; a++)
      Bq.row(a) = d.B.row(cols[a]);
    // Rescales the covariance from divisor T to T - k, in line with the classical standard errors:
    // with T = 100 and k = 5 it grows by 100/95.
    MatrixXd S = d.Sigma * d.T / (d.T - (double)d.X.cols());
    // vec(Bq)' (S^-1 (x) V^-1) vec(Bq) = trace(S^-1 Bq' V^-1 Bq)
    W = (S.ldlt().solve(Bq.transpose() * V.ldlt().solve(Bq))).trace();
  } else {
    // Adding up the statistics of the single equations is what a block-diagonal covariance
    // implies.
    for (int i = 0; i < n; i++) {
      VectorXd b(q);
      MatrixXd V(q, q);
      for (int a = 0; a < q; a++) {
        b(a) = d.B(cols[a], i);
        for (int c = 0; c < q; c++)
          V(a, c) = d.Vb[i](cols[a], cols[c]);
      }
      W += b.dot(V.ldlt().solve(b));
    }
  }
  // Each term is dropped from every equation, so two terms in three equations give 6 degrees of
  // freedom.
  const int df = q * n;
  double pv = chisq_cdf_comp(df, W);
  record_test_result(W, pv);
  if (prn && !(opt & vemzo_opt('Q'))) {
    pputs(prn, "\nWald test for the omission of exogenous terms:\n");
    for (int c : cols)
      pprintf(prn, "  %s\n", d.xnames[c].c_str());
    // The F form is the same statistic divided by its degrees of freedom and referred to the F
    // distribution with T - k in the denominator.
    pprintf(prn, "  Chi-square(%d) = %g [%.4f]\n  F(%d, %d) = %g [%.4f]\n\n", df, W, pv, df,
            d.T - (int)d.X.cols(), W / df, snedecor_cdf_comp(df, d.T - (double)d.X.cols(), W / df));
  }
  return 0;
}

// Estimates the VAR again without the given terms and compares the two likelihoods. The original
// is left alone; the caller receives the new system, or null with the error set.
VarSystem *vemzo_VAR_omit_test(VarSystem *var, const int *list, const Dataset *dset,
                               OptionFlags opt, PrintBuffer *prn, int *err) {
  int e = 0;
  int *perr = err ? err : &e;
  *perr = 0;
  if (!var || !var->detail || var->command != CMD_VAR) {
    vemzo_errmsg_set("omit: a VAR is needed");
    *perr = E_DATA;
    return nullptr;
  }
  std::vector<int> cols;
  if ((*perr = omit_columns(var, list, dset, opt, cols)))
    return nullptr;
  const VarDetail &d = *var->detail;
  // the same sample: keep the VAR's rows, drop the columns
  auto nd = std::make_unique<VarDetail>(d);
  std::vector<int> keep;
  for (int c = 0; c < (int)d.X.cols(); c++)
    if (std::find(cols.begin(), cols.end(), c) == cols.end())
      keep.push_back(c);
  // Resizing discards the copied values, so the columns are taken from the original detail, which
  // is unchanged. Y, the sample and the lags stay as copied.
  nd->X.resize(d.T, (Eigen::Index)keep.size());
  nd->xnames.clear();
  for (size_t j = 0; j < keep.size(); j++) {
    nd->X.col((Eigen::Index)j) = d.X.col(keep[j]);
    nd->xnames.push_back(d.xnames[keep[j]]);
  }
  // The flags and the exogenous list must follow the columns: var_levels uses has_const to find
  // where the lags begin, and fill_record reports the terms from these fields.
  for (int c : cols) {
    const std::string &nm = d.xnames[c];
    if (nm == "const")
      nd->has_const = false;
    else if (nm == "time")
      nd->has_trend = false;
    else if (nm.size() > 1 && nm[0] == 'S' && d.seasonals && c >= 1 + d.nlagcols)
      nd->seasonals = false;
    else
      for (size_t k = 0; k < nd->exog.size(); k++)
        if (nm == dset->series_names[nd->exog[k]]) {
          nd->exog.erase(nd->exog.begin() + (long)k);
          break;
        }
  }
  // Uses the options of the original VAR rather than those of the test, so the new system keeps
  // the same kind of standard errors.
  if ((*perr = ols_system("omit", *nd, d.opt)))
    return nullptr;
  var_levels(*nd);
  VarSystem *nv = vemzo_var_new();
  fill_record(nv, nd.release(), CMD_VAR);
  // The terms omitted are never lags, so the lag list carries over; fill_record does not set it.
  if (var->lag_list)
    nv->lag_list = vemzo_list_copy(var->lag_list);
  // The restricted likelihood cannot exceed the full one on the same rows, so the statistic is not
  // negative apart from rounding.
  double lr = 2 * (var->log_likelihood - nv->log_likelihood);
  int df = (int)cols.size() * var->n_equations;
  double pv = chisq_cdf_comp(df, lr);
  record_test_result(lr, pv);
  if (prn && !(opt & vemzo_opt('Q'))) {
    print_var(nv, dset, prn);
    pprintf(prn,
            "Comparison with the VAR with the omitted terms:\n"
            "  Likelihood ratio test: Chi-square(%d) = %g [%.4f]\n\n",
            df, lr, pv);
  }
  return nv;
}

namespace {
// Holds a reference of its own, which set_last_var takes and releases.
VarSystem *last_var = nullptr;
} // namespace

// The new reference is taken before the old one is dropped, so setting the VAR that is already
// stored cannot free it in between. Null clears the slot.
void set_last_var(VarSystem *var) {
  if (var)
    vemzo_object_ref(var, VEMZO_OBJ_VAR);
  if (last_var)
    vemzo_object_unref(last_var, VEMZO_OBJ_VAR);
  last_var = var;
}

// No reference is added for the caller: the pointer is covered only by the one held here, which
// the next set_last_var gives up.
VarSystem *get_last_var(void) {
  return last_var;
}
