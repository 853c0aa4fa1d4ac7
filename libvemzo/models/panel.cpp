// Static linear panel models: pooled OLS, fixed effects (within), random
// effects (GLS by quasi-demeaning, with the Swamy-Arora, Baltagi-Chang,
// Nerlove and Wallace-Hussain variance components), between groups and
// groupwise weighted least squares, with panel-robust covariances (Arellano,
// Beck-Katz PCSE, Driscoll-Kraay) and the tests that go with them.
// Formulas: Baltagi, Econometric Analysis of Panel Data (5th ed.), ch. 2-4, 9.
#include "libvemzo/models/panel_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/strings.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>
#include <vemzo/panelmodels.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>

namespace vpanel {

PanelIndex panel_index(const std::vector<int> &obs, const Dataset *dset) {
  PanelIndex p;
  p.T = dset->frequency;
  const int n = static_cast<int>(obs.size());
  p.unit.resize(n);
  p.period.resize(n);
  int last = -1;
  for (int i = 0; i < n; i++) {
    const int u = obs[i] / p.T;
    if (u != last) {
      p.rows.emplace_back();
      p.first_obs.push_back(u * p.T);
      last = u;
    }
    p.unit[i] = static_cast<int>(p.rows.size()) - 1;
    p.period[i] = obs[i] % p.T;
    p.rows.back().push_back(i);
  }
  p.N = static_cast<int>(p.rows.size());
  return p;
}

int panel_sandwich(const Mat &X, const Vec &u, const Mat &A, const PanelIndex &p, int kind, int kdf,
                   Mat &V, std::string &name) {
  const int n = static_cast<int>(X.rows()), k = static_cast<int>(X.cols());
  Mat meat = Mat::Zero(k, k);
  char buf[128];
  if (kind == PANEL_ROBUST_ARELLANO) {
    for (int i = 0; i < p.N; i++) {
      Vec g = Vec::Zero(k);
      for (int r : p.rows[i])
        g += X.row(r).transpose() * u(r);
      meat += g * g.transpose();
    }
    const double G = p.N;
    const double c = G > 1 && n > kdf ? G / (G - 1) * (n - 1.0) / (n - kdf) : 1.0;
    V = c * A * meat * A;
    g_snprintf(buf, sizeof buf, "Arellano, clustered by unit, %d units", p.N);
    name = buf;
    return 0;
  }
  // by period: the scores of each period, the errors of each unit
  std::vector<std::vector<int>> by_t(p.T);
  for (int r = 0; r < n; r++)
    by_t[p.period[r]].push_back(r);
  if (kind == PANEL_ROBUST_SCC) {
    std::vector<Vec> h(p.T, Vec::Zero(k));
    std::vector<int> present(p.T, 0);
    int Tn = 0;
    for (int t = 0; t < p.T; t++) {
      for (int r : by_t[t])
        h[t] += X.row(r).transpose() * u(r);
      present[t] = by_t[t].empty() ? 0 : 1;
      Tn += present[t];
    }
    const int L = hac_bandwidth(Tn);
    for (int t = 0; t < p.T; t++)
      meat += h[t] * h[t].transpose();
    for (int j = 1; j <= L; j++) {
      const double w = 1.0 - j / (L + 1.0);
      Mat S = Mat::Zero(k, k);
      for (int t = j; t < p.T; t++)
        S += h[t] * h[t - j].transpose();
      meat += w * (S + S.transpose());
    }
    V = A * meat * A;
    g_snprintf(buf, sizeof buf, "Driscoll-Kraay, bandwidth %d", L);
    name = buf;
    return 0;
  }
  // PCSE: the contemporaneous covariance of the units' errors, each pair
  // averaged over the periods both are observed in
  bool balanced = true;
  for (int i = 0; i < p.N; i++)
    balanced = balanced && static_cast<int>(p.rows[i].size()) == p.T;
  if (balanced) {
    // sum_t sum_s g_ts g_ts' / T with g_ts = sum_i x_it e_is
    Mat E(p.T, p.N), Xt;
    for (int r = 0; r < n; r++)
      E(p.period[r], p.unit[r]) = u(r);
    for (int t = 0; t < p.T; t++) {
      Mat Xb(p.N, k);
      for (int r : by_t[t])
        Xb.row(p.unit[r]) = X.row(r);
      Mat G = Xb.transpose() * E.transpose(); // k x T: column s is g_ts
      meat += G * G.transpose();
    }
    meat /= p.T;
  } else {
    if (p.N > 3000) {
      vemzo_errmsg_sprintf("PCSE: an unbalanced panel of %d units is too large", p.N);
      return E_LIMIT;
    }
    Mat num = Mat::Zero(p.N, p.N), cnt = Mat::Zero(p.N, p.N);
    for (int t = 0; t < p.T; t++)
      for (int a : by_t[t])
        for (int b : by_t[t]) {
          num(p.unit[a], p.unit[b]) += u(a) * u(b);
          cnt(p.unit[a], p.unit[b]) += 1;
        }
    for (int t = 0; t < p.T; t++)
      for (int a : by_t[t])
        for (int b : by_t[t]) {
          const int i = p.unit[a], j = p.unit[b];
          meat += X.row(a).transpose() * X.row(b) * (num(i, j) / cnt(i, j));
        }
  }
  V = A * meat * A;
  name = "PCSE (Beck-Katz)";
  return 0;
}

} // namespace vpanel

using vpanel::Mat;
using vpanel::PanelIndex;
using vpanel::Vec;

namespace {

OptionFlags O(char c) {
  return vemzo_opt(c);
}

// One least-squares fit of (transformed) data: y on X with names.
struct Fit {
  Vec b, u; // coefficients of the kept columns, residuals
  Mat A;    // (X'X)^-1 of the kept columns
  Mat Xk;   // the kept columns
  std::vector<int> kept, dropped;
  double ssr = 0;
  int df = 0;
  OlsResult res;
};

int ls_fit(const Vec &y, const Mat &X, Fit &f) {
  const int n = static_cast<int>(X.rows()), k = static_cast<int>(X.cols());
  int err = ols_fit(y.data(), X.data(), n, k, f.res);
  if (err)
    return err;
  f.kept = f.res.kept;
  f.dropped = f.res.dropped;
  const int kk = f.res.ncoeff;
  f.b = Eigen::Map<const Vec>(f.res.coeff.data(), kk);
  f.A = Eigen::Map<const Mat>(f.res.xtx_inv.data(), kk, kk);
  f.u = Eigen::Map<const Vec>(f.res.uhat.data(), n);
  f.Xk.resize(n, kk);
  for (int j = 0; j < kk; j++)
    f.Xk.col(j) = X.col(f.kept[j]);
  f.ssr = f.res.ess;
  f.df = f.res.df;
  return 0;
}

// The data of one panel estimation: y, the regressor columns (time dummies
// added), the panel structure of the rows.
struct PanelData {
  ModelData md;
  Vec y;
  Mat X;
  std::vector<std::string> names;
  std::vector<int> xlist; // series of each column, -1 for a time dummy
  int const_col = -1;
  PanelIndex p;
  std::vector<double> ybar_i;              // unit means of y
  std::vector<std::vector<double>> xbar_i; // unit means of each column
};

int panel_data_setup(const int *list, const Dataset *dset, OptionFlags opt, PanelData &pd) {
  if (!dataset_is_panel(dset)) {
    vemzo_errmsg_set("panel: the data are not a panel (setobs ... --stacked-time-series)");
    return E_PDWRONG;
  }
  int err = model_data_setup(list, dset, 0, pd.md);
  if (err)
    return err;
  ModelData &md = pd.md;
  pd.p = vpanel::panel_index(md.obs, dset);
  const int n = md.n;
  pd.y = Eigen::Map<const Vec>(md.y.data(), n);
  int k = md.k;
  std::vector<int> dummies;
  if (opt & O('D')) {
    std::vector<int> seen(pd.p.T, 0);
    for (int r = 0; r < n; r++)
      seen[pd.p.period[r]] = 1;
    bool first = true;
    for (int t = 0; t < pd.p.T; t++) {
      if (!seen[t])
        continue;
      if (first) {
        first = false; // the first period observed is the base
        continue;
      }
      dummies.push_back(t);
    }
  }
  pd.X.resize(n, k + static_cast<int>(dummies.size()));
  pd.X.leftCols(k) = Eigen::Map<const Mat>(md.X.data(), n, k);
  pd.names = md.xnames;
  pd.xlist = md.xlist;
  for (size_t d = 0; d < dummies.size(); d++) {
    for (int r = 0; r < n; r++)
      pd.X(r, k + static_cast<int>(d)) = pd.p.period[r] == dummies[d] ? 1.0 : 0.0;
    pd.names.push_back("dt_" + std::to_string(dummies[d] + 1));
    pd.xlist.push_back(-1);
  }
  for (int j = 0; j < k; j++)
    if (md.xlist[j] == 0)
      pd.const_col = j;
  const int K = static_cast<int>(pd.X.cols());
  pd.ybar_i.assign(pd.p.N, 0.0);
  pd.xbar_i.assign(K, std::vector<double>(pd.p.N, 0.0));
  for (int i = 0; i < pd.p.N; i++) {
    const double Ti = static_cast<double>(pd.p.rows[i].size());
    for (int r : pd.p.rows[i]) {
      pd.ybar_i[i] += pd.y(r) / Ti;
      for (int j = 0; j < K; j++)
        pd.xbar_i[j][i] += pd.X(r, j) / Ti;
    }
  }
  return 0;
}

// The within transformation with the grand means added back: the slopes are
// those of the within estimator and the constant is ybar - xbar'b.
// Columns without variation within the units (other than the constant) are
// left out, their positions named in dropped.
void within_transform(const PanelData &pd, Vec &yw, Mat &Xw, std::vector<int> &cols,
                      std::vector<int> &dropped) {
  const int n = static_cast<int>(pd.X.rows()), K = static_cast<int>(pd.X.cols());
  const double ym = pd.y.mean();
  yw.resize(n);
  for (int r = 0; r < n; r++)
    yw(r) = pd.y(r) - pd.ybar_i[pd.p.unit[r]] + ym;
  cols.clear();
  dropped.clear();
  std::vector<Vec> kept;
  for (int j = 0; j < K; j++) {
    Vec c(n);
    if (j == pd.const_col) {
      cols.push_back(j);
      kept.push_back(Vec::Ones(n));
      continue;
    }
    const double xm = pd.X.col(j).mean();
    double ss_within = 0, ss = 0;
    for (int r = 0; r < n; r++) {
      const double d = pd.X(r, j) - pd.xbar_i[j][pd.p.unit[r]];
      c(r) = d + xm;
      ss_within += d * d;
      ss += (pd.X(r, j) - xm) * (pd.X(r, j) - xm) + pd.X(r, j) * pd.X(r, j);
    }
    // variation within the units at the level of rounding is none at all
    if (ss_within <= 1e-20 * ss) {
      dropped.push_back(j);
      continue;
    }
    cols.push_back(j);
    kept.push_back(c);
  }
  Xw.resize(n, static_cast<Eigen::Index>(kept.size()));
  for (size_t j = 0; j < kept.size(); j++)
    Xw.col(static_cast<Eigen::Index>(j)) = kept[j];
}

// Fills the model from a fit of transformed data; cols maps the fit's
// columns to pd's columns.
int fill_model(Model *pmod, const int *list, const PanelData &pd, const Fit &f,
               const std::vector<int> &cols, const Dataset *dset) {
  ModelData mt = pd.md;
  mt.k = static_cast<int>(cols.size());
  mt.xnames.clear();
  mt.xlist.clear();
  for (int c : cols) {
    mt.xnames.push_back(pd.names[c]);
    mt.xlist.push_back(pd.xlist[c]);
  }
  return model_fill_from_ols(pmod, CMD_PANEL, list, mt, f.res, dset);
}

void set_vcv(Model *pmod, const Mat &V) {
  const int k = static_cast<int>(V.rows());
  std::vector<double> se(k);
  for (int i = 0; i < k; i++)
    se[i] = V(i, i) >= 0 ? std::sqrt(V(i, i)) : NAN;
  std::vector<double> b(pmod->coeffs, pmod->coeffs + k); // the setter frees the old array
  model_set_coefficients(pmod, k, b.data(), se.data(), V.data());
}

int robust_kind(OptionFlags opt) {
  if (!(opt & O('R')))
    return -1;
  const int pr = libset_get_int(LIBSET_PANEL_ROBUST);
  return pr == 1 ? vpanel::PANEL_ROBUST_PCSE
                 : (pr == 2 ? vpanel::PANEL_ROBUST_SCC : vpanel::PANEL_ROBUST_ARELLANO);
}

// Robust covariance by the settings (or clustering by a series with C).
int apply_robust(Model *pmod, const PanelData &pd, const Fit &f, OptionFlags opt, int kdf,
                 const Dataset *dset) {
  if (opt & O('C')) {
    RobustVcv rv;
    const int k = static_cast<int>(f.Xk.cols());
    Mat Xc = f.Xk;
    int err = robust_vcv(Xc.data(), pd.md.n, k, f.u.data(), f.A.data(), pd.md, dset, opt, CMD_PANEL,
                         ROBUST_CLUSTER, rv);
    if (!err)
      err = model_apply_robust_vcv(pmod, rv, -1);
    return err;
  }
  const int kind = robust_kind(opt);
  if (kind < 0)
    return 0;
  Mat V;
  std::string name;
  int err = vpanel::panel_sandwich(f.Xk, f.u, f.A, pd.p, kind, kdf, V, name);
  if (err)
    return err;
  set_vcv(pmod, V);
  g_free(pmod->vcv_name);
  pmod->vcv_name = g_strdup(name.c_str());
  return 0;
}

// The estimator's name for the heading.
void set_estimator(Model *pmod, const char *text) {
  vemzo_model_set_data(pmod, "estimator", g_strdup(text), MODEL_DATA_STRING, strlen(text) + 1);
}

// Breusch-Pagan LM statistic for random effects from pooled residuals
// (Baltagi-Li form for unbalanced panels).
double bp_lm(const Vec &u, const PanelIndex &p) {
  double s2 = 0, sq = 0, sT2 = 0;
  const double n = static_cast<double>(u.size());
  for (int i = 0; i < p.N; i++) {
    double s = 0;
    for (int r : p.rows[i]) {
      s += u(r);
      s2 += u(r) * u(r);
    }
    sq += s * s;
    sT2 += static_cast<double>(p.rows[i].size()) * p.rows[i].size();
  }
  if (sT2 <= n)
    return NAN;
  const double a = sq / s2 - 1;
  return n * n / (2 * (sT2 - n)) * a * a;
}

struct FeResult {
  Fit f;
  std::vector<int> cols, dropped;
  Vec ahat; // per unit
};

int fe_fit(const PanelData &pd, FeResult &fe) {
  Vec yw;
  Mat Xw;
  within_transform(pd, yw, Xw, fe.cols, fe.dropped);
  if (Xw.cols() == 0 || (Xw.cols() == 1 && pd.const_col >= 0)) {
    vemzo_errmsg_set("fixed effects: no regressor varies within the units");
    return E_DATA;
  }
  int err = ls_fit(yw, Xw, fe.f);
  if (err)
    return err;
  // the kept columns of the fit, as columns of pd
  std::vector<int> cols;
  for (int j : fe.f.kept)
    cols.push_back(fe.cols[j]);
  for (int j : fe.f.dropped)
    fe.dropped.push_back(fe.cols[j]);
  fe.cols = cols;
  const int n = pd.md.n, N = pd.p.N;
  const int nslopes = static_cast<int>(fe.cols.size()) - (pd.const_col >= 0 ? 1 : 0);
  fe.f.df = n - N - nslopes;
  if (fe.f.df <= 0) {
    vemzo_errmsg_sprintf("fixed effects: %d observations leave no degrees of freedom for %d "
                         "units and %d regressors",
                         n, N, nslopes);
    return E_DF;
  }
  // classical covariance with the degrees of freedom of the within model
  const double s2 = fe.f.ssr / fe.f.df;
  fe.ahat.resize(N);
  for (int i = 0; i < N; i++) {
    double a = pd.ybar_i[i];
    for (size_t j = 0; j < fe.cols.size(); j++) {
      if (fe.cols[j] != pd.const_col)
        a -= fe.f.b(static_cast<Eigen::Index>(j)) * pd.xbar_i[fe.cols[j]][i];
    }
    fe.ahat(i) = a;
  }
  fe.f.res.df = fe.f.df;
  fe.f.res.sigma = std::sqrt(s2);
  for (int i = 0; i < fe.f.res.ncoeff; i++)
    fe.f.res.std_err[i] = std::sqrt(s2 * fe.f.A(i, i));
  for (size_t i = 0; i < fe.f.res.vcv.size(); i++)
    fe.f.res.vcv[i] = s2 * fe.f.res.xtx_inv[i];
  return 0;
}

// Between-groups regression: unit means on unit means.
int between_fit(const PanelData &pd, Fit &f) {
  const int N = pd.p.N, K = static_cast<int>(pd.X.cols());
  Vec yb(N);
  Mat Xb(N, K);
  for (int i = 0; i < N; i++) {
    yb(i) = pd.ybar_i[i];
    for (int j = 0; j < K; j++)
      Xb(i, j) = pd.xbar_i[j][i];
  }
  return ls_fit(yb, Xb, f);
}

struct ReComponents {
  double s2e = NAN, s2u = NAN;
  const char *method = "Swamy-Arora";
  std::string note;
};

// Variance components of the random-effects model.
int re_components(const PanelData &pd, const FeResult &fe, const Fit &pooled, OptionFlags opt,
                  ReComponents &vc) {
  const PanelIndex &p = pd.p;
  const int n = pd.md.n, N = p.N;
  const int K = static_cast<int>(pd.X.cols());
  const int nslopes = K - (pd.const_col >= 0 ? 1 : 0);
  if (opt & O('W')) {
    // Wallace-Hussain: both from the pooled OLS residuals
    vc.method = "Wallace-Hussain";
    double sw = 0, sb = 0;
    for (int i = 0; i < N; i++) {
      double m = 0;
      for (int r : p.rows[i])
        m += pooled.u(r);
      m /= static_cast<double>(p.rows[i].size());
      for (int r : p.rows[i])
        sw += (pooled.u(r) - m) * (pooled.u(r) - m);
      sb += static_cast<double>(p.rows[i].size()) * m * m;
    }
    if (n <= N) {
      vemzo_errmsg_set("random effects: no unit has more than one observation");
      return E_DF;
    }
    vc.s2e = sw / (n - N);
    vc.s2u = (sb - N * vc.s2e) / n;
    return 0;
  }
  if (opt & O('E')) {
    // Nerlove: the within error variance and the variance of the effects
    vc.method = "Nerlove";
    vc.s2e = fe.f.ssr / n;
    if (N < 2) {
      vemzo_errmsg_set("random effects: one unit gives no variance of the effects");
      return E_DF;
    }
    const double am = fe.ahat.mean();
    vc.s2u = (fe.ahat.array() - am).square().sum() / (N - 1);
    return 0;
  }
  vc.s2e = fe.f.ssr / fe.f.df;
  Fit bf;
  if (N <= nslopes + 1) {
    vemzo_errmsg_sprintf("random effects: %d units are too few to estimate the variance of the "
                         "effects from the between regression on %d regressors",
                         N, nslopes);
    return E_DF;
  }
  int err = between_fit(pd, bf);
  if (err)
    return err;
  bool balanced = true;
  double hsum = 0;
  for (int i = 0; i < N; i++) {
    balanced = balanced && p.rows[i].size() == p.rows[0].size();
    hsum += 1.0 / static_cast<double>(p.rows[i].size());
  }
  if ((opt & O('X')) && !balanced) {
    // Baltagi-Chang: the between residuals weighted by the units' lengths,
    // against their expectation under the random-effects model
    vc.method = "Swamy-Arora / Baltagi-Chang";
    Vec w(N);
    for (int i = 0; i < N; i++)
      w(i) = static_cast<double>(p.rows[i].size());
    double q = 0;
    for (int i = 0; i < N; i++)
      q += w(i) * bf.u(i) * bf.u(i);
    // E[q] = (N - tr) s2e + (n - tr2) s2u for the unweighted between fit
    const Mat &Xb = bf.Xk;
    const Mat &A = bf.A;
    Mat XWX = Xb.transpose() * w.asDiagonal() * Xb;
    Mat XWinvX = Xb.transpose() * (w.array().inverse()).matrix().asDiagonal() * Xb;
    // q = e'We with e = M eps_bar, Var(eps_bar_i) = s2u + s2e / T_i
    // E[e'We] = tr(W M D M) with D = diag(s2u + s2e/T_i)
    const double trW = w.sum();
    const double tr_s2u =
        trW - 2 * (A * XWX).trace() + (A * XWX * A * (Xb.transpose() * Xb)).trace();
    const double tr_s2e =
        N - 2 * (A * (Xb.transpose() * Xb)).trace() + (A * XWX * A * XWinvX).trace();
    vc.s2u = (q - tr_s2e * vc.s2e) / tr_s2u;
    return 0;
  }
  const double Tbar = balanced ? static_cast<double>(p.rows[0].size()) : N / hsum;
  const double s2b = bf.ssr / bf.df;
  vc.s2u = s2b - vc.s2e / Tbar;
  return 0;
}

void add_note(Model *pmod, const std::string &s) {
  if (!s.empty())
    model_add_note(pmod, s.c_str());
}

std::string dropped_note(const PanelData &pd, const std::vector<int> &cols) {
  std::string s;
  for (int j : cols) {
    s += s.empty() ? "" : ", ";
    s += pd.names[j];
  }
  if (s.empty())
    return s;
  return "Dropped for lack of variation within the units: " + s + "\n";
}

// Generalised least squares by OLS on transformed data (ys, Xs): the model
// filled from that fit, with residuals and fitted values on the scale of
// the data; f gets the fit.
int fit_transformed(Model &m, const int *list, const PanelData &pd, const Vec &ys, const Mat &Xs,
                    const Dataset *dset, Fit &f) {
  int err = ls_fit(ys, Xs, f);
  if (err)
    return err;
  std::vector<int> cols(f.kept.begin(), f.kept.end());
  err = fill_model(&m, list, pd, f, cols, dset);
  if (err)
    return err;
  const int n = pd.md.n;
  Mat Xk(n, static_cast<Eigen::Index>(cols.size()));
  for (size_t j = 0; j < cols.size(); j++)
    Xk.col(static_cast<Eigen::Index>(j)) = pd.X.col(cols[j]);
  Vec yh = Xk * f.b, u = pd.y - yh;
  model_set_fitted(&m, pd.md, dset, u.data(), yh.data());
  m.error_ss = u.squaredNorm();
  m.r_squared = m.adj_r_squared = NAN;
  m.ybar = pd.y.mean();
  m.sdy = n > 1 ? std::sqrt((pd.y.array() - m.ybar).square().sum() / (n - 1)) : NAN;
  return 0;
}

int estimate_pooled(Model &m, const int *list, PanelData &pd, OptionFlags opt, Dataset *dset,
                    bool weights) {
  Fit f;
  int err = ls_fit(pd.y, pd.X, f);
  if (err)
    return err;
  if (!weights) {
    std::vector<int> cols;
    for (int j : f.kept)
      cols.push_back(j);
    err = fill_model(&m, list, pd, f, cols, dset);
    if (!err)
      err = apply_robust(&m, pd, f, opt, f.res.ncoeff, dset);
    set_estimator(&m, "Pooled OLS");
    return err;
  }
  // groupwise weighted least squares: weight 1/s2_i from the pooled residuals
  const int n = pd.md.n;
  Vec w(n);
  for (int i = 0; i < pd.p.N; i++) {
    double s = 0;
    for (int r : pd.p.rows[i])
      s += f.u(r) * f.u(r);
    s /= static_cast<double>(pd.p.rows[i].size());
    if (!(s > 0)) {
      vemzo_errmsg_sprintf("panel --unit-weights: the residuals of unit %d are all zero",
                           pd.p.first_obs[i] / pd.p.T + 1);
      return E_DATA;
    }
    for (int r : pd.p.rows[i])
      w(r) = 1.0 / s;
  }
  Vec ys = pd.y.array() * w.array().sqrt();
  Mat Xs = pd.X;
  for (int j = 0; j < Xs.cols(); j++)
    Xs.col(j) = Xs.col(j).array() * w.array().sqrt();
  Fit g;
  err = fit_transformed(m, list, pd, ys, Xs, dset, g);
  if (err)
    return err;
  err = apply_robust(&m, pd, g, opt, g.res.ncoeff, dset);
  set_estimator(&m, "WLS (groupwise)");
  return err;
}

int estimate_fe(Model &m, const int *list, PanelData &pd, OptionFlags opt, Dataset *dset) {
  FeResult fe;
  int err = fe_fit(pd, fe);
  if (err)
    return err;
  err = fill_model(&m, list, pd, fe.f, fe.cols, dset);
  if (err)
    return err;
  const int n = pd.md.n, N = pd.p.N;
  const int nslopes = static_cast<int>(fe.cols.size()) - (pd.const_col >= 0 ? 1 : 0);
  m.resid_df = fe.f.df;
  m.sigma = std::sqrt(fe.f.ssr / fe.f.df);
  // LSDV statistics: the unit effects count as parameters
  const double tss = (pd.y.array() - pd.y.mean()).square().sum();
  m.total_ss = tss;
  m.r_squared = 1 - fe.f.ssr / tss;
  m.adj_r_squared = 1 - (1 - m.r_squared) * (n - 1.0) / fe.f.df;
  const int kall = nslopes + N;
  m.info_criteria[0] = -2 * m.log_likelihood + 2 * kall;
  m.info_criteria[1] = -2 * m.log_likelihood + kall * std::log(static_cast<double>(n));
  m.info_criteria[2] =
      -2 * m.log_likelihood + 2 * kall * std::log(std::log(static_cast<double>(n)));
  // within R-squared
  Vec yw(n);
  for (int r = 0; r < n; r++)
    yw(r) = pd.y(r) - pd.ybar_i[pd.p.unit[r]];
  const double tssw = yw.squaredNorm();
  model_add_stat(&m, "Within R-squared", tssw > 0 ? 1 - fe.f.ssr / tssw : NAN, nullptr);
  // the overall F of the slopes on the within degrees of freedom
  if (nslopes > 0 && tssw > 0) {
    m.df_num = nslopes;
    m.fstat = ((tssw - fe.f.ssr) / nslopes) / (fe.f.ssr / fe.f.df);
  }
  // F test of the unit effects against pooled OLS
  Fit pooled;
  err = ls_fit(pd.y, pd.X, pooled);
  if (!err && N > 1) {
    const double F = ((pooled.ssr - fe.f.ssr) / (N - 1)) / (fe.f.ssr / fe.f.df);
    char h0[64];
    g_snprintf(h0, sizeof h0, "F(%d, %d)", N - 1, fe.f.df);
    model_add_test(&m, "Test for differing group intercepts", "the groups have a common intercept",
                   h0, F, snedecor_cdf_comp(N - 1, fe.f.df, F));
  }
  err = 0;
  std::vector<double> ahat(dset->obs_count, NAN);
  for (int r = 0; r < n; r++)
    ahat[pd.md.obs[r]] = fe.ahat(pd.p.unit[r]);
  vemzo_model_set_data(&m, "ahat", g_memdup2(ahat.data(), ahat.size() * sizeof(double)),
                       MODEL_DATA_DOUBLE_ARRAY, ahat.size() * sizeof(double));
  add_note(&m, dropped_note(pd, fe.dropped));
  if (!fe.dropped.empty()) {
    m.dropped_list = vemzo_list_new(static_cast<int>(fe.dropped.size()));
    for (size_t i = 0; i < fe.dropped.size(); i++)
      m.dropped_list[i + 1] = pd.xlist[fe.dropped[i]];
  }
  err = apply_robust(&m, pd, fe.f, opt, nslopes, dset);
  set_estimator(&m, "Fixed-effects");
  return err;
}

int estimate_between(Model &m, const int *list, PanelData &pd, OptionFlags opt, Dataset *dset) {
  if (opt & O('C')) {
    // each unit is one observation of the regression: there is nothing
    // within a cluster to pool
    vemzo_errmsg_set("panel --between: clustered standard errors do not apply to the between "
                     "model (--robust gives errors robust across the units)");
    return E_BADCOMBO;
  }
  Fit f;
  int err = between_fit(pd, f);
  if (err)
    return err;
  // the model's rows are the units, placed at each unit's first observation
  PanelData pb = pd;
  pb.md.n = pd.p.N;
  pb.md.obs.clear();
  pb.md.y.clear();
  for (int i = 0; i < pd.p.N; i++) {
    pb.md.obs.push_back(pd.md.obs[pd.p.rows[i][0]]);
    pb.md.y.push_back(pd.ybar_i[i]);
  }
  pb.md.has_gaps = true;
  std::vector<int> cols(f.kept.begin(), f.kept.end());
  err = fill_model(&m, list, pb, f, cols, dset);
  if (!err && (opt & O('R'))) {
    // heteroskedasticity across the units: HC1 over the rows of unit means,
    // whatever the panel_robust setting (its kinds need several rows a unit)
    const int N = pd.p.N, k = static_cast<int>(f.Xk.cols());
    Mat meat = Mat::Zero(k, k);
    for (int i = 0; i < N; i++)
      meat += f.Xk.row(i).transpose() * f.Xk.row(i) * (f.u(i) * f.u(i));
    if (N <= k) {
      vemzo_errmsg_sprintf("panel --between --robust: %d units for %d coefficients", N, k);
      return E_DF;
    }
    set_vcv(&m, static_cast<double>(N) / (N - k) * f.A * meat * f.A);
    g_free(m.vcv_name);
    m.vcv_name = g_strdup("HC1, robust across the units");
  }
  // every observation enters through its unit's means
  m.n_used_obs = pd.md.n;
  if (!err)
    err = model_add_stat(&m, "Units (observations of the regression)", pd.p.N, nullptr);
  set_estimator(&m, "Between-groups");
  return err;
}

// Quasi-demeaned data of the random-effects model.
void re_transform(const PanelData &pd, double s2e, double s2u, Vec &ys, Mat &Xs, Vec &theta) {
  const int n = pd.md.n, K = static_cast<int>(pd.X.cols());
  theta.resize(pd.p.N);
  for (int i = 0; i < pd.p.N; i++) {
    const double Ti = static_cast<double>(pd.p.rows[i].size());
    theta(i) = s2u > 0 ? 1 - std::sqrt(s2e / (s2e + Ti * s2u)) : 0.0;
  }
  ys.resize(n);
  Xs.resize(n, K);
  for (int r = 0; r < n; r++) {
    const int i = pd.p.unit[r];
    ys(r) = pd.y(r) - theta(i) * pd.ybar_i[i];
    for (int j = 0; j < K; j++)
      Xs(r, j) = pd.X(r, j) - theta(i) * pd.xbar_i[j][i];
  }
}

// Hausman test of random against fixed effects; 0 and stat, df set, or an
// error when it cannot be formed.
int hausman(const PanelData &pd, const FeResult &fe, const Fit &re, const Vec &ys, const Mat &Xs,
            OptionFlags opt, double &H, int &df) {
  // the slopes both models estimate
  std::vector<int> slopes;
  for (int c : fe.cols)
    if (c != pd.const_col)
      slopes.push_back(c);
  df = static_cast<int>(slopes.size());
  if (df == 0)
    return E_DF;
  if (opt & O('M')) {
    Vec d(df);
    Mat V(df, df);
    std::vector<int> fi(df), ri(df);
    for (int a = 0; a < df; a++) {
      fi[a] =
          static_cast<int>(std::find(fe.cols.begin(), fe.cols.end(), slopes[a]) - fe.cols.begin());
      ri[a] =
          static_cast<int>(std::find(re.kept.begin(), re.kept.end(), slopes[a]) - re.kept.begin());
      if (ri[a] >= static_cast<int>(re.kept.size()))
        return E_DF;
    }
    const double s2fe = fe.f.ssr / fe.f.df, s2re = re.ssr / re.df;
    for (int a = 0; a < df; a++) {
      d(a) = fe.f.b(fi[a]) - re.b(ri[a]);
      for (int b = 0; b < df; b++)
        V(a, b) = s2fe * fe.f.A(fi[a], fi[b]) - s2re * re.A(ri[a], ri[b]);
    }
    Eigen::LDLT<Mat> ld(V);
    if (ld.info() != Eigen::Success || !ld.isPositive() || ld.vectorD().minCoeff() <= 0) {
      vemzo_errmsg_set("Hausman test: the difference of the covariance matrices is not "
                       "positive definite");
      return E_NOTPD;
    }
    H = d.dot(ld.solve(d));
    return 0;
  }
  // regression form: the quasi-demeaned model augmented by the deviations
  // of the regressors from their unit means; Wald test on the latter
  const int n = pd.md.n;
  Mat Z(n, Xs.cols() + df);
  Z.leftCols(Xs.cols()) = Xs;
  for (int a = 0; a < df; a++)
    for (int r = 0; r < n; r++)
      Z(r, Xs.cols() + a) = pd.X(r, slopes[a]) - pd.xbar_i[slopes[a]][pd.p.unit[r]];
  Fit f;
  int err = ls_fit(ys, Z, f);
  if (err)
    return err;
  std::vector<int> pos;
  for (size_t j = 0; j < f.kept.size(); j++)
    if (f.kept[j] >= Xs.cols())
      pos.push_back(static_cast<int>(j));
  df = static_cast<int>(pos.size());
  if (df == 0)
    return E_DF;
  const double s2 = f.ssr / f.df;
  Vec b(df);
  Mat V(df, df);
  for (int a = 0; a < df; a++) {
    b(a) = f.b(pos[a]);
    for (int c = 0; c < df; c++)
      V(a, c) = s2 * f.A(pos[a], pos[c]);
  }
  H = b.dot(V.ldlt().solve(b));
  return 0;
}

int estimate_re(Model &m, const int *list, PanelData &pd, OptionFlags opt, Dataset *dset) {
  if (pd.const_col < 0) {
    vemzo_errmsg_set("panel --random-effects: the model needs a constant");
    return E_NOCONST;
  }
  FeResult fe;
  int err = fe_fit(pd, fe);
  if (err)
    return err;
  Fit pooled;
  err = ls_fit(pd.y, pd.X, pooled);
  if (err)
    return err;
  ReComponents vc;
  err = re_components(pd, fe, pooled, opt, vc);
  if (err)
    return err;
  if (!std::isfinite(vc.s2e) || !(vc.s2e > 0)) {
    vemzo_errmsg_set("random effects: the error variance is zero (an exact fit)");
    return E_DATA;
  }
  std::string note;
  if (!(vc.s2u > 1e-12 * vc.s2e)) {
    // a negative estimate of a variance: the effects are set to none
    note = "The estimated variance of the unit effects is not positive: theta = 0, the "
           "estimates are those of pooled OLS\n";
    vc.s2u = 0;
  }
  Vec ys, theta;
  Mat Xs;
  re_transform(pd, vc.s2e, vc.s2u, ys, Xs, theta);
  Fit f;
  err = fit_transformed(m, list, pd, ys, Xs, dset, f);
  if (err)
    return err;
  model_add_stat(&m, "sigma_e (within)", std::sqrt(vc.s2e), nullptr);
  model_add_stat(&m, "sigma_u (between)", std::sqrt(vc.s2u), nullptr);
  bool same = true;
  for (int i = 1; i < pd.p.N; i++)
    same = same && pd.p.rows[i].size() == pd.p.rows[0].size();
  if (same)
    model_add_stat(&m, "theta", theta(0), nullptr);
  else
    model_add_stat(&m, "theta (mean over units)", theta.mean(), nullptr);
  std::string method = std::string("Variance components: ") + vc.method + "\n";
  add_note(&m, method + note);
  double lm = bp_lm(pooled.u, pd.p);
  if (std::isfinite(lm))
    model_add_test(&m, "Breusch-Pagan test", "variance of the unit-specific error = 0", "LM", lm,
                   chisq_cdf_comp(1, lm));
  double H = NAN;
  int hdf = 0;
  if (hausman(pd, fe, f, ys, Xs, opt, H, hdf) == 0) {
    char st[64];
    g_snprintf(st, sizeof st, "Chi-square(%d)", hdf);
    model_add_test(
        &m, (opt & O('M')) ? "Hausman test (matrix difference)" : "Hausman test (regression)",
        "GLS estimates are consistent", st, H, chisq_cdf_comp(hdf, H));
  } else {
    vemzo_error_clear();
    add_note(&m, "The Hausman test could not be computed\n");
  }
  vemzo_model_set_data(&m, "theta", g_memdup2(theta.data(), theta.size() * sizeof(double)),
                       MODEL_DATA_DOUBLE_ARRAY, theta.size() * sizeof(double));
  err = apply_robust(&m, pd, f, opt, f.res.ncoeff, dset);
  set_estimator(&m, "Random-effects (GLS)");
  return err;
}

int check_options(OptionFlags opt) {
  int kinds = ((opt & O('F')) ? 1 : 0) + ((opt & O('U')) ? 1 : 0) + ((opt & O('P')) ? 1 : 0) +
              ((opt & O('B')) ? 1 : 0) + ((opt & O('H')) ? 1 : 0);
  if (kinds > 1) {
    vemzo_errmsg_set("panel: choose one of --fixed-effects, --random-effects, --pooled, "
                     "--between and --unit-weights");
    return E_BADCOMBO;
  }
  int methods = ((opt & O('E')) ? 1 : 0) + ((opt & O('X')) ? 1 : 0) + ((opt & O('W')) ? 1 : 0);
  if (methods > 1) {
    vemzo_errmsg_set("panel: choose one of --nerlove, --baltagi-chang and --wallace-hussain");
    return E_BADCOMBO;
  }
  if ((methods || (opt & O('M'))) && !(opt & O('U'))) {
    vemzo_errmsg_sprintf("panel --%s: applies to --random-effects only",
                         (opt & O('E'))   ? "nerlove"
                         : (opt & O('X')) ? "baltagi-chang"
                         : (opt & O('W')) ? "wallace-hussain"
                                          : "matrix-diff");
    return E_BADOPT;
  }
  return 0;
}

} // namespace

Model panel_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  (void)prn;
  Model m;
  model_init(&m);
  int err = check_options(opt);
  PanelData pd;
  if (!err)
    err = panel_data_setup(list, dset, opt, pd);
  if (!err) {
    if (opt & O('P'))
      err = estimate_pooled(m, list, pd, opt, dset, false);
    else if (opt & O('H'))
      err = estimate_pooled(m, list, pd, opt, dset, true);
    else if (opt & O('B'))
      err = estimate_between(m, list, pd, opt, dset);
    else if (opt & O('U'))
      err = estimate_re(m, list, pd, opt, dset);
    else
      err = estimate_fe(m, list, pd, opt, dset);
  }
  if (!err) {
    m.command = CMD_PANEL;
    m.options = opt;
    vemzo_model_set_int(&m, "n_included_units", pd.p.N);
    m.durbin_watson = NAN;
    m.rho = NAN;
  }
  if (err) {
    model_free_contents(&m);
    model_init(&m);
    m.error = err;
  }
  return m;
}
