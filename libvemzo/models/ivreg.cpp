// Two-stage least squares (tsls): instruments and identification checks,
// the estimates through QR, and the Hausman, Sargan and weak-instrument tests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <Eigen/Dense>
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

using Eigen::MatrixXd;
using Eigen::VectorXd;
using MatMap = Eigen::Map<const MatrixXd>;

const char *var_name(const Dataset *dset, int v) {
  return v == 0 ? "const" : dset->series_names[v];
}

bool in_list(const std::vector<int> &l, int v) {
  for (size_t i = 1; i < l.size(); i++)
    if (l[i] == v)
      return true;
  return false;
}

// The columns cols (0-based) of the n-row column-major array A.
std::vector<double> pick_columns(const std::vector<double> &A, int n,
                                 const std::vector<int> &cols) {
  std::vector<double> out(static_cast<size_t>(n) * cols.size());
  for (size_t j = 0; j < cols.size(); j++)
    memcpy(out.data() + j * n, A.data() + static_cast<size_t>(cols[j]) * n, sizeof(double) * n);
  return out;
}

// Columns of the n by k array A that are exact linear combinations of
// earlier columns (the collinearity rule of ols_fit), in increasing order;
// y is any response ols_fit accepts. 0 or ols_fit's error.
int collinear_columns(const std::vector<double> &y, const std::vector<double> &A, int n, int k,
                      std::vector<int> &dropped) {
  OlsResult r;
  int err = ols_fit(y.data(), A.data(), n, k, r);
  if (!err)
    dropped = r.dropped;
  return err;
}

// Quadratic form g' V^-1 g by Cholesky of the symmetric block V; NaN when
// V is not positive definite.
double quad_form_inv(const VectorXd &g, const MatrixXd &V) {
  Eigen::LLT<MatrixXd> llt(V);
  if (llt.info() != Eigen::Success)
    return NAN;
  return g.dot(llt.solve(g));
}

struct IvWork {
  int n = 0, k = 0, nz = 0; // observations, regressors kept, instruments kept
  std::vector<int> endog;   // positions (in the kept regressors) of the endogenous ones
  std::vector<int> exog;    // positions of the exogenous ones
  MatrixXd Q;               // orthonormal basis of the instrument space (n x nz)
};

// Hausman (Durbin-Wu-Hausman) test in regression form: the first-stage
// residuals of the endogenous regressors are added to the OLS regression of
// y on X and their coefficients tested jointly by a Wald chi-square; with a
// robust covariance asked for, the Wald test uses the same robust form.
int add_hausman_test(Model *pmod, const IvWork &w, const ModelData &mdk, const MatrixXd &Vhat,
                     const Dataset *dset, OptionFlags opt, int kind) {
  const int n = w.n, k = w.k, m = static_cast<int>(w.endog.size());
  // A regressor that the instruments reproduce exactly leaves first-stage
  // residuals of rounding noise only: IV and OLS coincide and a test on that
  // noise would be meaningless.
  for (int j = 0; j < m; j++) {
    const double *x = mdk.X.data() + static_cast<size_t>(w.endog[j]) * n;
    double xx = 0;
    for (int t = 0; t < n; t++)
      xx += x[t] * x[t];
    if (Vhat.col(j).squaredNorm() <= 1e-24 * xx)
      return model_add_note(pmod, "Hausman test not computed: the instrumented regressors are "
                                  "exact linear combinations of the instruments\n");
  }
  std::vector<double> A(static_cast<size_t>(n) * (k + m));
  memcpy(A.data(), mdk.X.data(), sizeof(double) * n * k);
  for (int j = 0; j < m; j++)
    for (int t = 0; t < n; t++)
      A[static_cast<size_t>(k + j) * n + t] = Vhat(t, j);
  OlsResult r;
  if (ols_fit(mdk.y.data(), A.data(), n, k + m, r) != 0 || !r.dropped.empty())
    return 0; // the augmented regression cannot be fitted: no test
  std::vector<double> V = r.vcv;
  if (kind >= 0) {
    // the sandwich from the pseudo-inverse, as for least squares
    std::vector<double> pinv_t, lev;
    int err = ols_pinv(A.data(), n, k + m, r, pinv_t, lev);
    if (err)
      return err;
    RobustVcv rv;
    err = robust_vcv(pinv_t.data(), n, r.ncoeff, r.uhat.data(), r.xtx_inv.data(), mdk, dset, opt,
                     CMD_TSLS, kind, rv, pinv_t.data(), lev.data());
    if (err)
      return err;
    V = rv.vcv;
  }
  const int kk = r.ncoeff;
  std::vector<int> pos; // positions in the estimates of the residual terms
  for (int i = 0; i < kk; i++)
    if (r.kept[i] >= k)
      pos.push_back(i);
  if (static_cast<int>(pos.size()) != m)
    return 0;
  VectorXd g(m);
  MatrixXd Vg(m, m);
  for (int i = 0; i < m; i++) {
    g(i) = r.coeff[pos[i]];
    for (int j = 0; j < m; j++)
      Vg(i, j) = V[static_cast<size_t>(pos[j]) * kk + pos[i]];
  }
  double W = quad_form_inv(g, Vg);
  if (!std::isfinite(W))
    return 0;
  char df[32];
  g_snprintf(df, sizeof df, "Chi-square(%d)", m);
  return model_add_test(pmod, "Hausman test", "OLS estimates are consistent", df, W,
                        chisq_cdf_comp(m, W));
}

// Sargan over-identification test: n times the (uncentred) R-squared of the
// structural residuals on all instruments, chi-square(nz - k).
int add_sargan_test(Model *pmod, const IvWork &w, const VectorXd &u) {
  const int df = w.nz - w.k;
  double uu = u.squaredNorm();
  if (df < 1 || !(uu > 0))
    return 0;
  VectorXd qu = w.Q.transpose() * u;
  double s = w.n * qu.squaredNorm() / uu;
  char buf[32];
  g_snprintf(buf, sizeof buf, "Chi-square(%d)", df);
  return model_add_test(pmod, "Sargan over-identification test", "all instruments are valid", buf,
                        s, chisq_cdf_comp(df, s));
}

// Weak-instrument test. With X1 the exogenous regressors and Z2 the excluded
// instruments, the Cragg-Donald statistic is the smallest eigenvalue of
// S^-1/2 Xen' P[M1 Z2] Xen S^-1/2 / L2, S = Vhat'Vhat / (n - nz), L2 the
// number of excluded instruments; with one endogenous regressor it is the
// first-stage F of the excluded instruments, reported with its F p-value.
int add_weak_test(Model *pmod, const IvWork &w, const ModelData &mdk, const MatrixXd &Xen,
                  const MatrixXd &Vhat) {
  const int n = w.n, m = static_cast<int>(w.endog.size());
  const int L2 = w.nz - static_cast<int>(w.exog.size());
  const int dfd = n - w.nz;
  if (m < 1 || L2 < 1 || dfd < 1)
    return 0;
  // residuals of Xen on the exogenous regressors
  MatrixXd R1 = Xen;
  if (!w.exog.empty()) {
    MatrixXd X1(n, w.exog.size());
    for (size_t j = 0; j < w.exog.size(); j++)
      X1.col(j) = MatMap(mdk.X.data() + static_cast<size_t>(w.exog[j]) * n, n, 1);
    Eigen::HouseholderQR<MatrixXd> qr(X1);
    MatrixXd Q1 = qr.householderQ() * MatrixXd::Identity(n, X1.cols());
    R1 -= Q1 * (Q1.transpose() * Xen);
  }
  // (P_Z - P_X1) Xen = M1 Xen - M_Z Xen, so the numerator is D'D
  MatrixXd D = R1 - Vhat;
  MatrixXd N = D.transpose() * D;
  MatrixXd S = Vhat.transpose() * Vhat / dfd;
  Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> es(N, S);
  if (es.info() != Eigen::Success)
    return 0;
  double cd = es.eigenvalues().minCoeff() / L2;
  if (!std::isfinite(cd))
    return 0;
  if (m == 1) {
    char buf[48];
    g_snprintf(buf, sizeof buf, "First-stage F(%d, %d)", L2, dfd);
    return model_add_test(pmod, "Weak instrument test", "the excluded instruments are irrelevant",
                          buf, cd, snedecor_cdf_comp(L2, dfd, cd));
  }
  return model_add_test(pmod, "Weak instrument test", nullptr, "Cragg-Donald minimum eigenvalue",
                        cd, NAN);
}

int not_available(Model &m, const char *what) {
  vemzo_errmsg_sprintf("%s is not available yet", what);
  m.error = E_NOTIMP;
  return E_NOTIMP;
}

// The instrument list of a tsls list (the sub-list after the separator),
// checked, with the constant added when the regressors have one; full is
// the list the model data are set up from (regressors, then instruments).
struct IvLists {
  int seppos = 0;
  std::vector<int> zl; // count-first instruments
  std::vector<int> full;
  bool const_added = false;
};

int check_iv_lists(const int *list, const Dataset *dset, IvLists &L) {
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("No dependent variable was given");
    return E_NOVARS;
  }
  int nsep = 0, seppos = 0;
  for (int i = 1; i <= list[0]; i++)
    if (list[i] == VEMZO_LISTSEP) {
      nsep++;
      if (!seppos)
        seppos = i;
    }
  if (nsep != 1 || seppos < 2) {
    vemzo_errmsg_set("tsls: give the dependent variable and regressors, then ';' and the "
                     "instruments");
    return E_ARGS;
  }
  if (dset == nullptr || dset->values == nullptr) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  std::vector<int> zl = list_sublist(list, 1);
  if (zl[0] < 1) {
    vemzo_errmsg_set("tsls: no instruments were given");
    return E_ARGS;
  }
  for (int i = 1; i <= zl[0]; i++) {
    if (zl[i] < 0 || zl[i] >= dset->series_count) {
      vemzo_errmsg_sprintf("Invalid series number %d in the list", zl[i]);
      return E_INVARG;
    }
    for (int j = 1; j < i; j++)
      if (zl[j] == zl[i]) {
        vemzo_errmsg_sprintf("%s appears more than once in the list of instruments",
                             var_name(dset, zl[i]));
        return E_DATA;
      }
    if (zl[i] == list[1]) {
      vemzo_errmsg_sprintf("%s is the dependent variable and cannot be an instrument",
                           var_name(dset, zl[i]));
      return E_DATA;
    }
  }
  // The constant is exogenous: with an intercept it is always an instrument.
  for (int i = 2; i < seppos; i++)
    if (list[i] == 0 && !in_list(zl, 0)) {
      zl.insert(zl.begin() + 1, 0);
      zl[0]++;
      L.const_added = true;
    }
  L.full.assign(list, list + seppos + 1);
  L.full.insert(L.full.end(), zl.begin() + 1, zl.end());
  L.full[0] = static_cast<int>(L.full.size()) - 1;
  L.seppos = seppos;
  L.zl = std::move(zl);
  return 0;
}

// The model data without the collinear regressors (dropped as by ols, their
// positions in xdrop) and the positions of the instruments that are not
// redundant (the redundant ones in zdrop); Zall holds every instrument.
struct IvColumns {
  ModelData mdk;
  std::vector<int> xdrop, zdrop, zkeep;
  std::vector<double> Zall;
};

int drop_collinear(const ModelData &md, const Dataset *dset, const std::vector<int> &zl,
                   IvColumns &cols) {
  const int n = md.n;
  int err = collinear_columns(md.y, md.X, n, md.k, cols.xdrop);
  if (err)
    return err;
  cols.Zall = model_data_columns(md, dset, zl.data());
  err = collinear_columns(md.y, cols.Zall, n, zl[0], cols.zdrop);
  if (err)
    return err;

  ModelData &mdk = cols.mdk;
  mdk = md;
  std::vector<int> keep;
  for (int j = 0; j < md.k; j++)
    if (std::find(cols.xdrop.begin(), cols.xdrop.end(), j) == cols.xdrop.end())
      keep.push_back(j);
  mdk.X = pick_columns(md.X, n, keep);
  mdk.xlist.clear();
  mdk.xnames.clear();
  for (int j : keep) {
    mdk.xlist.push_back(md.xlist[j]);
    mdk.xnames.push_back(md.xnames[j]);
  }
  mdk.k = static_cast<int>(keep.size());
  mdk.has_const = std::find(mdk.xlist.begin(), mdk.xlist.end(), 0) != mdk.xlist.end();
  for (int j = 0; j < zl[0]; j++)
    if (std::find(cols.zdrop.begin(), cols.zdrop.end(), j) == cols.zdrop.end())
      cols.zkeep.push_back(j);
  return 0;
}

// The first stage: Xhat = P_Z X through the thin Q of the kept instruments
// (w.Q); the exogenous columns are their own projection and are kept
// exactly. Xen holds the endogenous regressors and Vhat their first-stage
// residuals.
void first_stage(IvWork &w, const ModelData &mdk, const std::vector<double> &Zk,
                 std::vector<double> &Xhat, MatrixXd &Xen, MatrixXd &Vhat) {
  const int n = w.n;
  {
    Eigen::HouseholderQR<MatrixXd> qr(MatMap(Zk.data(), n, w.nz));
    w.Q = qr.householderQ() * MatrixXd::Identity(n, w.nz);
  }
  Xhat = mdk.X;
  const int m = static_cast<int>(w.endog.size());
  Xen.resize(n, m);
  Vhat.resize(n, m);
  for (int j = 0; j < m; j++) {
    const int c = w.endog[j];
    Xen.col(j) = MatMap(mdk.X.data() + static_cast<size_t>(c) * n, n, 1);
    VectorXd fit = w.Q * (w.Q.transpose() * Xen.col(j));
    Vhat.col(j) = Xen.col(j) - fit;
    memcpy(Xhat.data() + static_cast<size_t>(c) * n, fit.data(), sizeof(double) * n);
  }
}

// The rank condition: each column of Xhat, scaled by the length of its
// regressor, must have a part outside the span of the others.
int check_rank(const IvWork &w, const ModelData &mdk, const std::vector<double> &Xhat) {
  const int n = w.n;
  MatrixXd S(n, w.k);
  for (int j = 0; j < w.k; j++) {
    double len = MatMap(mdk.X.data() + static_cast<size_t>(j) * n, n, 1).norm();
    S.col(j) = MatMap(Xhat.data() + static_cast<size_t>(j) * n, n, 1) / len;
  }
  Eigen::ColPivHouseholderQR<MatrixXd> qr(S);
  qr.setThreshold(1e-11);
  if (qr.rank() < w.k) {
    int j = qr.colsPermutation().indices()(qr.rank());
    vemzo_errmsg_sprintf("The model is not identified: the instruments do not explain %s "
                         "apart from the other regressors",
                         mdk.xnames[j].c_str());
    return E_NOIDENT;
  }
  return 0;
}

// The second stage: y on Xhat, with sigma^2, the fit and its statistics
// from the structural residuals u = y - X b. const_pos is the constant's
// position among the regressors, -1 without one.
int second_stage(const IvWork &w, const ModelData &mdk, const std::vector<double> &Xhat,
                 OlsResult &res, VectorXd &u, int &const_pos) {
  const int n = w.n;
  int err = ols_fit(mdk.y.data(), Xhat.data(), n, w.k, res);
  if (err)
    return err;
  if (!res.dropped.empty()) {
    vemzo_errmsg_sprintf("The model is not identified: the instruments do not explain %s apart "
                         "from the other regressors",
                         mdk.xnames[res.dropped[0]].c_str());
    return E_NOIDENT;
  }
  VectorXd b = Eigen::Map<const VectorXd>(res.coeff.data(), w.k);
  VectorXd fitted = MatMap(mdk.X.data(), n, w.k) * b; // res.kept is 0..k-1 here
  u = Eigen::Map<const VectorXd>(mdk.y.data(), n) - fitted;
  const double ess = u.squaredNorm();
  const int df = n - w.k;
  const double s2 = ess / df;
  for (int i = 0; i < w.k * w.k; i++)
    res.vcv[i] = s2 * res.xtx_inv[i];
  for (int i = 0; i < w.k; i++)
    res.std_err[i] = std::sqrt(res.vcv[static_cast<size_t>(i) * w.k + i]);
  res.ess = ess;
  res.sigma = std::sqrt(s2);
  for (int t = 0; t < n; t++) {
    res.uhat[t] = u(t);
    res.yhat[t] = fitted(t);
  }
  // R-squared: the squared correlation of y and the fitted values X b
  {
    VectorXd y = Eigen::Map<const VectorXd>(mdk.y.data(), n);
    double my = y.mean(), mf = fitted.mean();
    double syf = (y.array() - my).matrix().dot((fitted.array() - mf).matrix());
    double syy = (y.array() - my).matrix().squaredNorm();
    double sff = (fitted.array() - mf).matrix().squaredNorm();
    res.rsq = syy > 0 && sff > 0 ? syf * syf / (syy * sff) : NAN;
    res.tss = syy;
  }
  const_pos = -1;
  for (int i = 0; i < w.k; i++)
    if (mdk.xlist[i] == 0)
      const_pos = i;
  res.has_const = const_pos >= 0;
  const int c = res.has_const ? 1 : 0;
  res.adj_rsq = 1.0 - (1.0 - res.rsq) * (n - c) / df;
  res.df_num = w.k - c;
  res.fstat = wald_f_stat(res.coeff.data(), res.vcv.data(), w.k, const_pos);
  res.lnl = res.aic = res.bic = res.hqc = NAN;
  {
    double num = 0, den = 0, dw = 0;
    for (int t = 1; t < n; t++) {
      num += u(t) * u(t - 1);
      den += u(t - 1) * u(t - 1);
      dw += (u(t) - u(t - 1)) * (u(t) - u(t - 1));
    }
    res.rho = den > 0 ? num / den : NAN;
    res.dw = ess > 0 ? dw / ess : NAN;
  }
  return 0;
}

// The model's note naming the instrumented regressors and the instruments.
int add_instrument_note(Model *pmod, const IvWork &w, const ModelData &mdk, const IvLists &L,
                        const IvColumns &cols, const Dataset *dset) {
  const std::vector<int> &zl = L.zl;
  std::string note = "Instrumented:";
  if (w.endog.empty())
    note += " none";
  for (int j : w.endog)
    note += " " + mdk.xnames[j];
  note += "\nInstruments:";
  for (int i = 1; i <= zl[0]; i++)
    note += std::string(" ") + var_name(dset, zl[i]);
  note += "\n";
  if (L.const_added)
    note += "The constant was added to the instruments\n";
  if (!cols.zdrop.empty()) {
    note += "Redundant instruments dropped:";
    for (int j : cols.zdrop)
      note += std::string(" ") + var_name(dset, zl[j + 1]);
    note += "\n";
  }
  return model_add_note(pmod, note.c_str());
}

int real_ivreg(Model *pmod, const int *list, Dataset *dset, OptionFlags opt) {
  IvLists L;
  int err = check_iv_lists(list, dset, L);
  if (err)
    return err;
  const std::vector<int> &zl = L.zl;

  ModelData md;
  err = model_data_setup(L.full.data(), dset, 0, md, zl.data());
  if (err)
    return err;
  const int n = md.n;
  if (zl[0] < md.k) {
    vemzo_errmsg_sprintf("The order condition for identification is not satisfied: %d "
                         "instruments for %d regressors",
                         zl[0], md.k);
    return E_DATA;
  }

  IvColumns cols;
  err = drop_collinear(md, dset, zl, cols);
  if (err)
    return err;
  const ModelData &mdk = cols.mdk;

  IvWork w;
  w.n = n;
  w.k = mdk.k;
  w.nz = static_cast<int>(cols.zkeep.size());
  if (w.nz < w.k) {
    vemzo_errmsg_sprintf("The order condition for identification is not satisfied: %d "
                         "independent instruments for %d regressors",
                         w.nz, w.k);
    return E_DATA;
  }
  if (n <= w.nz) {
    vemzo_errmsg_sprintf("tsls: %d observations are too few for %d instruments", n, w.nz);
    return E_DF;
  }
  // a regressor listed among the instruments is exogenous (even when it was
  // dropped there as redundant: it lies in the space of the others)
  for (int j = 0; j < w.k; j++)
    (in_list(zl, mdk.xlist[j]) ? w.exog : w.endog).push_back(j);

  std::vector<double> Xhat;
  MatrixXd Xen, Vhat;
  first_stage(w, mdk, pick_columns(cols.Zall, n, cols.zkeep), Xhat, Xen, Vhat);
  err = check_rank(w, mdk, Xhat);
  if (err)
    return err;

  OlsResult res;
  VectorXd u;
  int const_pos = -1;
  err = second_stage(w, mdk, Xhat, res, u, const_pos);
  if (err)
    return err;
  err = model_fill_from_ols(pmod, CMD_TSLS, L.full.data(), mdk, res, dset);
  if (err)
    return err;
  pmod->options = opt;
  pmod->log_likelihood = NAN;
  for (double &ic : pmod->info_criteria)
    ic = NAN;
  if (!cols.xdrop.empty()) {
    pmod->dropped_list = vemzo_list_new(static_cast<int>(cols.xdrop.size()));
    for (size_t i = 0; i < cols.xdrop.size(); i++)
      pmod->dropped_list[i + 1] = md.xlist[cols.xdrop[i]];
  }

  // robust covariance: the second-stage regressors with the structural residuals
  int kind = robust_vcv_kind(opt, dset);
  if (kind < -1)
    return -kind;
  if (kind >= 0) {
    // formed from the pseudo-inverse of the second-stage regressors (centred
    // and scaled, as for least squares), which keeps its digits where
    // A Xhat' diag(u^2) Xhat A cancels, as at a large level
    std::vector<double> pinv_t, lev;
    err = ols_pinv(Xhat.data(), n, w.k, res, pinv_t, lev);
    if (err)
      return err;
    RobustVcv rv;
    err = robust_vcv(pinv_t.data(), n, w.k, u.data(), res.xtx_inv.data(), mdk, dset, opt, CMD_TSLS,
                     kind, rv, pinv_t.data(), lev.data());
    if (!err)
      err = model_apply_robust_vcv(pmod, rv, const_pos);
    if (err)
      return err;
  }

  err = add_instrument_note(pmod, w, mdk, L, cols, dset);
  const bool has_endog = !w.endog.empty();
  if (!err && !(opt & vemzo_opt('S'))) {
    if (has_endog)
      err = add_hausman_test(pmod, w, mdk, Vhat, dset, opt, kind);
    if (!err)
      err = add_sargan_test(pmod, w, u);
    if (!err && has_endog)
      err = add_weak_test(pmod, w, mdk, Xen, Vhat);
  }
  return err;
}

} // namespace

Model ivreg(const int *list, Dataset *dset, OptionFlags opt) {
  Model m;
  model_init(&m);
  if (opt & vemzo_opt('L')) {
    not_available(m, "LIML estimation");
    return m;
  }
  if (opt & vemzo_opt('G')) {
    not_available(m, "GMM estimation");
    return m;
  }
  if (opt & (vemzo_opt('T') | vemzo_opt('I') | vemzo_opt('H'))) {
    vemzo_errmsg_set("tsls: the options --two-step, --iterate and --weights apply to GMM "
                     "estimation only");
    m.error = E_BADOPT;
    return m;
  }
  int err = real_ivreg(&m, list, dset, opt);
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}
