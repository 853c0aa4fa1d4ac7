// Dynamic panel models by GMM: the difference GMM of Arellano and Bond
// (1991) and, with --system, the system GMM of Blundell and Bond (1998),
// which adds the equations in levels instrumented by lagged differences.
// One- and two-step, with Windmeijer's (2005) correction of the two-step
// standard errors, the AR(1) and AR(2) tests of the differenced residuals
// and the Sargan / Hansen test of the over-identifying restrictions.
// Instruments by default: every available level of y from two periods back
// for the differenced equations (one column per equation period and lag, or
// per lag when collapsed), the first difference of y one period back for the
// level equations, and the exogenous regressors (differenced, or in levels
// in the level equations); or the blocks and series the command lists.
#include "libvemzo/models/panel_internal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/panelmodels.h>
#include <vemzo/strings.h>

using vpanel::Mat;
using vpanel::Vec;

namespace {

OptionFlags O(char c) {
  return vemzo_opt(c);
}

// One equation of a unit: observation s at period t of the unit, in first
// differences or (system GMM) in levels.
struct Row {
  int s, t;
  bool level;
};

// The stacked equations of every unit: the differenced ones first, then
// those in levels.
struct Unit {
  std::vector<Row> rows;
  Mat X, Z; // regressors and instruments, one row per equation
  Vec y;
  Mat H; // covariance pattern of the errors under the one-step assumption
};

struct Gmm {
  Vec b;
  Mat A; // (X'Z W Z'X)^-1
  Mat W;
};

// b = (X'Z W Z'X)^-1 X'Z W Z'y over the units.
int gmm_step(const Mat &ZX, const Vec &Zy, const Mat &W, Gmm &g) {
  Mat M = ZX.transpose() * W * ZX;
  Eigen::LDLT<Mat> ld(M);
  if (ld.info() != Eigen::Success || ld.vectorD().minCoeff() <= 1e-12 * ld.vectorD().maxCoeff()) {
    vemzo_errmsg_set("dpanel: the regressors are not identified by the instruments");
    return E_SINGULAR;
  }
  g.A = ld.solve(Mat::Identity(M.rows(), M.cols()));
  g.b = g.A * (ZX.transpose() * W * Zy);
  g.W = W;
  return 0;
}

// A symmetric positive semi-definite inverse by eigenvalues: directions with
// no weight (instruments that never vary) are left out.
Mat ps_inverse(const Mat &S) {
  Eigen::SelfAdjointEigenSolver<Mat> es(S);
  const Vec &ev = es.eigenvalues();
  const double tol = ev.cwiseAbs().maxCoeff() * 1e-12 * S.rows();
  Vec inv(ev.size());
  for (int i = 0; i < ev.size(); i++)
    inv(i) = ev(i) > tol ? 1.0 / ev(i) : 0.0;
  return es.eigenvectors() * inv.asDiagonal() * es.eigenvectors().transpose();
}

// The lags of y: the one order p (lags 1 to p) or the set "{a b ...}" the
// command gave.
int dpd_lags(const int *aux_list, const char *param, std::vector<int> &lags) {
  lags.clear();
  if (param != nullptr && param[0] == '{') {
    const char *p = param + 1;
    while (*p != '\0' && *p != '}') {
      char *end = nullptr;
      long v = std::strtol(p, &end, 10);
      if (end == p)
        break;
      if (v < 1 || v > 100) {
        vemzo_errmsg_sprintf("dpanel: invalid lag %ld in %s", v, param);
        return E_INVARG;
      }
      lags.push_back(static_cast<int>(v));
      p = end;
      while (*p == ' ' || *p == ',')
        p++;
    }
    std::sort(lags.begin(), lags.end());
    lags.erase(std::unique(lags.begin(), lags.end()), lags.end());
    if (lags.empty()) {
      vemzo_errmsg_sprintf("dpanel: no lag in %s", param);
      return E_INVARG;
    }
    return 0;
  }
  int p = 1;
  if (aux_list != nullptr && aux_list[0] >= 1) {
    if (aux_list[0] > 1) {
      vemzo_errmsg_set("dpanel: give one lag order or a set of lags in braces");
      return E_INVARG;
    }
    p = aux_list[1];
  }
  if (p < 1) {
    vemzo_errmsg_set("dpanel: the lag order must be 1 or more");
    return E_INVARG;
  }
  for (int j = 1; j <= p; j++)
    lags.push_back(j);
  return 0;
}

// A block of GMM-style instruments: lags lo..hi of series v, in levels for
// the differenced equations, or (level) differenced for the equations in
// levels; one column per equation period and lag, per lag when collapsed.
struct Block {
  int v, lo, hi;
  bool level;
};

// The blocks of spec, "GMM(v, lo, hi)" or "GMMlevel(v, lo, hi)" separated by
// blanks; v a series name or number.
int parse_blocks(const char *spec, const Dataset *dset, std::vector<Block> &out) {
  std::string s = spec != nullptr ? spec : "";
  size_t i = 0;
  while (true) {
    while (i < s.size() && s[i] == ' ')
      i++;
    if (i >= s.size())
      return 0;
    const size_t open = s.find('(', i), close = s.find(')', i);
    if (open == std::string::npos || close == std::string::npos || close < open) {
      vemzo_errmsg_sprintf("dpanel: invalid instrument block '%s'", s.c_str() + i);
      return E_PARSE;
    }
    const std::string word = s.substr(i, open - i), inner = s.substr(open + 1, close - open - 1);
    const std::string whole = s.substr(i, close + 1 - i);
    i = close + 1;
    Block b{0, 0, 0, false};
    if (word == "GMMlevel")
      b.level = true;
    else if (word != "GMM") {
      vemzo_errmsg_sprintf("dpanel: invalid instrument block '%s'", whole.c_str());
      return E_PARSE;
    }
    gchar **f = g_strsplit(inner.c_str(), ",", -1);
    const int nf = static_cast<int>(g_strv_length(f));
    bool good = nf == 3;
    if (good) {
      g_strstrip(f[0]);
      char *end = nullptr;
      const long num = std::strtol(f[0], &end, 10);
      b.v = (end != f[0] && *end == '\0') ? static_cast<int>(num) : series_index(dset, f[0]);
      good = b.v > 0 && b.v < dset->series_count;
      long lim[2];
      for (int k = 1; good && k <= 2; k++) {
        g_strstrip(f[k]);
        lim[k - 1] = std::strtol(f[k], &end, 10);
        good = end != f[k] && *end == '\0' && lim[k - 1] >= 0 && lim[k - 1] <= 1000;
      }
      if (good) {
        b.lo = static_cast<int>(lim[0]);
        b.hi = static_cast<int>(lim[1]);
        good = b.hi >= b.lo;
      }
    }
    g_strfreev(f);
    if (!good) {
      vemzo_errmsg_sprintf("dpanel: %s: give a series and its first and last lag, "
                           "first <= last",
                           whole.c_str());
      return E_PARSE;
    }
    out.push_back(b);
  }
}

} // namespace

Model dpd_model(const int *list, const int *aux_list, const char *param, Dataset *dset,
                OptionFlags opt, PrintBuffer *prn) {
  return dpd_model_blocks(list, aux_list, param, nullptr, dset, opt, prn);
}

Model dpd_model_blocks(const int *list, const int *aux_list, const char *param, const char *blocks,
                       Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  (void)prn;
  Model m;
  model_init(&m);
  auto fail = [&](int err) {
    model_free_contents(&m);
    model_init(&m);
    m.error = err;
    return m;
  };
  if (!dataset_is_panel(dset)) {
    vemzo_errmsg_set("dpanel: the data are not a panel (setobs ... --stacked-time-series)");
    return fail(E_PDWRONG);
  }
  const bool sys = (opt & O('L')) != 0;
  const bool tdum = (opt & O('D')) != 0;
  const bool collapse = (opt & O('C')) != 0;
  if ((opt & O('X')) && !sys) {
    // the difference equations have one covariance pattern only
    vemzo_errmsg_set("dpanel --dpdstyle: it sets the initial weights of the system "
                     "estimator; add --system");
    return fail(E_BADOPT);
  }
  std::vector<int> ylags;
  int err = dpd_lags(aux_list, param, ylags);
  if (err)
    return fail(err);
  const int L = ylags.back();
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("dpanel: a dependent variable is needed");
    return fail(E_NOVARS);
  }
  const int yv = list[1];
  // regressors, then (after the separator) the IV-style instruments
  std::vector<int> xs, ivs;
  bool had_const = false, sep = false;
  for (int i = 2; i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP) {
      if (sep) {
        vemzo_errmsg_set("dpanel: one list of instruments after the regressors");
        return fail(E_PARSE);
      }
      sep = true;
    } else if (list[i] == yv) {
      vemzo_errmsg_sprintf("dpanel: %s is the dependent variable; %s", dset->series_names[yv],
                           sep ? "give its instruments as GMM(...)"
                               : "its lags come from the order");
      return fail(E_INVARG);
    } else if (list[i] == 0) {
      had_const = had_const || !sep; // as an instrument the constant goes with it anyway
    } else
      (sep ? ivs : xs).push_back(list[i]);
  }
  if (!sep)
    ivs = xs;
  std::vector<Block> gmm;
  if ((err = parse_blocks(blocks, dset, gmm)))
    return fail(err);
  bool y_block = false, level_blocks = false;
  for (const Block &g : gmm) {
    y_block = y_block || (g.v == yv && !g.level);
    level_blocks = level_blocks || g.level;
  }
  if (level_blocks && !sys) {
    vemzo_errmsg_set("dpanel: GMMlevel instruments the equations in levels; add --system");
    return fail(E_BADOPT);
  }
  // by default every level of y from two periods back
  if (!y_block)
    gmm.insert(gmm.begin(), Block{yv, 2, 1000, false});
  // the equations in levels take the difference one period closer than
  // the first lag of each block, unless GMMlevel blocks say otherwise
  if (sys && !level_blocks) {
    const size_t nb = gmm.size();
    for (size_t i = 0; i < nb; i++)
      if (gmm[i].lo >= 1)
        gmm.push_back(Block{gmm[i].v, gmm[i].lo - 1, gmm[i].lo - 1, true});
  }
  // the constant differences out of the differenced equations; the level
  // equations of the system estimate it
  const bool cons = sys && had_const;
  const int T = dset->frequency;
  const double *Y = dset->values[yv];
  auto ok = [](double v) { return std::isfinite(v); };
  auto val = [&](int v, int s) { return dset->values[v][s]; };
  std::vector<int> exo = xs;
  for (int v : ivs)
    if (std::find(exo.begin(), exo.end(), v) == exo.end())
      exo.push_back(v);

  // the equations of each unit and the GMM instruments each may use (key:
  // block, period or 0 when collapsed, lag)
  std::vector<Unit> units;
  using Key = std::tuple<int, int, int>;
  std::map<Key, int> gcol;
  std::set<int> periods;
  const int nb = static_cast<int>(gmm.size());
  // the instruments of block bi for an equation at period t of the unit
  // starting at u0, as (key, value)
  auto block_values = [&](int bi, int u0, int t, std::vector<std::pair<Key, double>> &out) {
    const Block &g = gmm[bi];
    for (int l = g.lo; l <= g.hi; l++) {
      const int s = u0 + t - l;
      if (t - l - (g.level ? 1 : 0) < 0)
        break;
      if (!g.level && ok(val(g.v, s)))
        out.push_back({Key(bi, collapse ? 0 : t, l), val(g.v, s)});
      else if (g.level && ok(val(g.v, s)) && ok(val(g.v, s - 1)))
        out.push_back({Key(bi, collapse ? 0 : t, l), val(g.v, s) - val(g.v, s - 1)});
    }
  };
  const bool has_iv = !ivs.empty() || tdum || cons;
  std::vector<std::pair<Key, double>> zv;
  for (int u0 = dset->sample_first / T * T; u0 + T - 1 <= dset->sample_last; u0 += T) {
    if (u0 < dset->sample_first)
      continue;
    Unit u;
    std::vector<Row> lev;
    for (int t = L; t < T; t++) {
      const int s = u0 + t;
      bool good = ok(Y[s]);
      for (int j : ylags)
        good = good && ok(Y[s - j]);
      for (int v : exo)
        good = good && ok(val(v, s));
      if (!good)
        continue;
      bool dgood = t >= L + 1 && ok(Y[s - 1]);
      for (int j : ylags)
        dgood = dgood && ok(Y[s - j - 1]);
      for (int v : exo)
        dgood = dgood && ok(val(v, s - 1));
      for (int want = 0; want <= (sys ? 1 : 0); want++) {
        if (want == 0 && !dgood)
          continue;
        zv.clear();
        for (int bi = 0; bi < nb; bi++)
          if (gmm[bi].level == (want == 1))
            block_values(bi, u0, t, zv);
        // an equation without any instrument adds nothing
        if (zv.empty() && !has_iv)
          continue;
        for (const auto &kv : zv)
          gcol.emplace(kv.first, 0);
        (want == 0 ? u.rows : lev).push_back({s, t, want == 1});
        periods.insert(t);
      }
    }
    u.rows.insert(u.rows.end(), lev.begin(), lev.end());
    if (!u.rows.empty())
      units.push_back(std::move(u));
  }
  if (units.empty()) {
    vemzo_errmsg_set("dpanel: no unit has the observations a differenced equation needs");
    return fail(E_TOOFEW);
  }
  // time dummies: one per period with an equation, against the period before
  // the first of them, or (with the constant of the levels) against the first
  std::vector<int> dper(periods.begin(), periods.end());
  if (cons && !dper.empty())
    dper.erase(dper.begin());
  const int nd = tdum ? static_cast<int>(dper.size()) : 0;

  const int ky = static_cast<int>(ylags.size());
  const int kx = static_cast<int>(xs.size());
  const int c0 = ky + (cons ? 1 : 0); // first exogenous column
  const int k = c0 + kx + nd;
  int ng = 0;
  for (auto &c : gcol)
    c.second = ng++;
  // IV-style instruments: differenced for the differences, and (system) in
  // levels for the levels; the time dummies with them, in the system for the
  // levels only (their differences would add nothing of use)
  const int kiv = static_cast<int>(ivs.size());
  const int niv_d = kiv + (sys ? 0 : nd), niv_l = kiv + nd;
  const int ziv_d = ng, ziv_l = ng + niv_d;
  const int nz = ng + niv_d + (sys ? niv_l + (cons ? 1 : 0) : 0);
  int n = 0, nd_rows = 0;
  for (Unit &u : units) {
    const int nu = static_cast<int>(u.rows.size());
    const int u0 = u.rows[0].s - u.rows[0].t;
    u.X = Mat::Zero(nu, k);
    u.Z = Mat::Zero(nu, nz);
    u.y.resize(nu);
    u.H = Mat::Zero(nu, nu);
    for (int r = 0; r < nu; r++) {
      const Row &w = u.rows[r];
      const int s = w.s, t = w.t;
      zv.clear();
      for (int bi = 0; bi < nb; bi++)
        if (gmm[bi].level == w.level)
          block_values(bi, u0, t, zv);
      for (const auto &kv : zv)
        u.Z(r, gcol.at(kv.first)) = kv.second;
      if (!w.level) {
        nd_rows++;
        u.y(r) = Y[s] - Y[s - 1];
        for (int j = 0; j < ky; j++)
          u.X(r, j) = Y[s - ylags[j]] - Y[s - ylags[j] - 1];
        for (int a = 0; a < kx; a++)
          u.X(r, c0 + a) = val(xs[a], s) - val(xs[a], s - 1);
        for (int a = 0; a < kiv; a++)
          u.Z(r, ziv_d + a) = val(ivs[a], s) - val(ivs[a], s - 1);
        for (int d = 0; d < nd; d++) {
          const double v = (dper[d] == t ? 1.0 : 0.0) - (dper[d] == t - 1 ? 1.0 : 0.0);
          u.X(r, c0 + kx + d) = v;
          if (!sys)
            u.Z(r, ziv_d + kiv + d) = v;
        }
      } else {
        n++;
        u.y(r) = Y[s];
        for (int j = 0; j < ky; j++)
          u.X(r, j) = Y[s - ylags[j]];
        if (cons) {
          u.X(r, ky) = 1;
          u.Z(r, ziv_l + niv_l) = 1;
        }
        for (int a = 0; a < kx; a++)
          u.X(r, c0 + a) = val(xs[a], s);
        for (int a = 0; a < kiv; a++)
          u.Z(r, ziv_l + a) = val(ivs[a], s);
        for (int d = 0; d < nd; d++) {
          const double v = dper[d] == t ? 1.0 : 0.0;
          u.X(r, c0 + kx + d) = v;
          u.Z(r, ziv_l + kiv + d) = v;
        }
      }
    }
    // the errors' covariance when they are independent with equal
    // variances: differenced, 2 on the diagonal and -1 between neighbouring
    // periods; levels, identity; between the two, 1 for the difference and
    // the level of the same period and -1 for the level one period before.
    // --dpdstyle leaves out that last block
    for (int r = 0; r < nu; r++) {
      const Row &a = u.rows[r];
      for (int q = 0; q < nu; q++) {
        const Row &b = u.rows[q];
        if (!a.level && !b.level)
          u.H(r, q) = a.t == b.t ? 2 : (std::abs(a.t - b.t) == 1 ? -1 : 0);
        else if (a.level && b.level)
          u.H(r, q) = a.t == b.t ? 1 : 0;
        else if (!(opt & O('X'))) {
          const Row &d = a.level ? b : a, &l = a.level ? a : b;
          u.H(r, q) = l.t == d.t ? 1 : (l.t == d.t - 1 ? -1 : 0);
        }
      }
    }
  }
  if (!sys)
    n = nd_rows;
  if (nz < k) {
    vemzo_errmsg_sprintf("dpanel: %d instruments for %d coefficients", nz, k);
    return fail(E_NOIDENT);
  }
  Mat ZX = Mat::Zero(nz, k), ZHZ = Mat::Zero(nz, nz);
  Vec Zy = Vec::Zero(nz);
  for (const Unit &u : units) {
    ZX += u.Z.transpose() * u.X;
    Zy += u.Z.transpose() * u.y;
    ZHZ += u.Z.transpose() * u.H * u.Z;
  }
  Gmm g1;
  err = gmm_step(ZX, Zy, ps_inverse(ZHZ), g1);
  if (err)
    return fail(err);
  // one-step residuals and the robust covariance
  std::vector<Vec> e1(units.size());
  Mat S = Mat::Zero(nz, nz);
  double ssr_d = 0;
  for (size_t i = 0; i < units.size(); i++) {
    e1[i] = units[i].y - units[i].X * g1.b;
    Vec ze = units[i].Z.transpose() * e1[i];
    S += ze * ze.transpose();
    for (size_t r = 0; r < units[i].rows.size(); r++)
      if (!units[i].rows[r].level)
        ssr_d += e1[i](r) * e1[i](r);
  }
  Mat B = g1.A * ZX.transpose() * g1.W;
  Mat V1r = B * S * B.transpose();
  // sigma^2 of the errors from the differenced residuals (their variance is
  // twice it)
  const double s2 = ssr_d / (2.0 * (nd_rows - k));
  Mat V1 = s2 * g1.A;

  const bool two_step = (opt & O('T')) != 0;
  Vec b = g1.b;
  Mat V = (opt & O('A')) ? V1 : V1r;
  std::vector<Vec> e = e1;
  Mat Wf = g1.W, Af = g1.A;
  double J = NAN;
  const Mat Sinv = ps_inverse(S);
  if (two_step) {
    Gmm g2;
    err = gmm_step(ZX, Zy, Sinv, g2);
    if (err)
      return fail(err);
    Mat V2 = g2.A;
    std::vector<Vec> e2(units.size());
    Vec ze2 = Vec::Zero(nz);
    for (size_t i = 0; i < units.size(); i++) {
      e2[i] = units[i].y - units[i].X * g2.b;
      ze2 += units[i].Z.transpose() * e2[i];
    }
    J = ze2.dot(Sinv * ze2);
    if (opt & O('A')) {
      V = V2;
    } else {
      // Windmeijer: the dependence of the weight on the one-step estimates
      Mat D(k, k);
      Mat C = V2 * ZX.transpose() * Sinv;
      Vec w2ze = Sinv * ze2;
      for (int c = 0; c < k; c++) {
        Mat dS = Mat::Zero(nz, nz);
        for (size_t i = 0; i < units.size(); i++) {
          Vec zx = units[i].Z.transpose() * units[i].X.col(c);
          Vec ze = units[i].Z.transpose() * e1[i];
          dS += zx * ze.transpose() + ze * zx.transpose();
        }
        D.col(c) = C * dS * w2ze;
      }
      V = V2 + D * V2 + V2 * D.transpose() + D * V1r * D.transpose();
    }
    b = g2.b;
    e = e2;
    Wf = Sinv;
    Af = g2.A;
  } else {
    // Hansen's J with the weight of the one-step residuals
    Vec ze = Vec::Zero(nz);
    for (size_t i = 0; i < units.size(); i++)
      ze += units[i].Z.transpose() * e1[i];
    J = ze.dot(Sinv * ze);
  }

  // the model record: the sample is that of the level equations under
  // --system, of the differenced ones otherwise
  ModelData md;
  md.n = n;
  md.k = k;
  md.depvar = yv;
  md.yname = dset->series_names[yv];
  std::vector<double> ud, yd;
  double ssr = 0;
  for (size_t i = 0; i < units.size(); i++)
    for (size_t r = 0; r < units[i].rows.size(); r++) {
      if (units[i].rows[r].level != sys)
        continue;
      md.obs.push_back(units[i].rows[r].s);
      ud.push_back(e[i](r));
      yd.push_back(units[i].y(r) - e[i](r));
      ssr += e[i](r) * e[i](r);
    }
  md.t1 = md.obs.front();
  md.t2 = md.obs.back();
  md.has_gaps = true;
  model_set_sample(&m, CMD_DPANEL, md, dset, k);
  m.full_obs = dset->obs_count;
  m.var_list = vemzo_list_copy(list);
  std::vector<double> se(k);
  for (int i = 0; i < k; i++)
    se[i] = std::sqrt(V(i, i));
  model_set_coefficients(&m, k, b.data(), se.data(), V.data());
  // coefficient names are those of the levels equation the differences estimate
  std::vector<std::string> names;
  for (int j : ylags)
    names.push_back(std::string(dset->series_names[yv]) + "(-" + std::to_string(j) + ")");
  if (cons)
    names.push_back("const");
  for (int v : xs)
    names.push_back(dset->series_names[v]);
  for (int d = 0; d < nd; d++)
    names.push_back("dt_" + std::to_string(dper[d] + 1));
  model_set_names(&m, md, names, {});
  model_set_fitted(&m, md, dset, ud.data(), yd.data());
  m.error_ss = ssr;
  m.sigma = std::sqrt(ssr / (n - k));
  m.resid_df = n - k;
  m.use_normal = 1;
  m.has_const = cons ? 1 : 0;
  m.r_squared = m.adj_r_squared = NAN;
  m.fstat = NAN;
  m.log_likelihood = NAN;
  for (double &c : m.info_criteria)
    c = NAN;
  m.ybar = m.sdy = NAN;
  g_free(m.vcv_name);
  m.vcv_name = g_strdup(
      two_step ? ((opt & O('A')) ? "asymptotic two-step" : "two-step, Windmeijer-corrected")
               : ((opt & O('A')) ? "asymptotic one-step" : "one-step robust"));
  const char *est = sys ? (two_step ? "2-step system GMM" : "1-step system GMM")
                        : (two_step ? "2-step dynamic panel" : "1-step dynamic panel");
  vemzo_model_set_data(&m, "estimator", g_strdup(est), MODEL_DATA_STRING, strlen(est) + 1);
  model_add_stat(&m, "Number of units", static_cast<double>(units.size()), nullptr);
  model_add_stat(&m, "Number of instruments", nz, nullptr);
  if (sys)
    model_add_stat(&m, "Differenced equations", nd_rows, nullptr);
  if (had_const && !sys)
    model_add_note(&m, "The constant differences out of the equations and was left out\n");
  // the AR tests of the differenced residuals
  for (int order = 1; order <= 2; order++) {
    const Mat &Vt = V;
    double num = 0, d0 = 0;
    Vec wX = Vec::Zero(k), Zwe = Vec::Zero(nz);
    for (size_t i = 0; i < units.size(); i++) {
      const Unit &u = units[i];
      const int nu = static_cast<int>(u.rows.size());
      Vec w = Vec::Zero(nu), mask = Vec::Zero(nu);
      for (int r = 0; r < nu; r++) {
        if (u.rows[r].level)
          continue;
        for (int q = 0; q < nu; q++)
          if (!u.rows[q].level && u.rows[q].t == u.rows[r].t - order) {
            w(r) = e[i](q);
            mask(r) = 1;
          }
      }
      const Vec ew = e[i].cwiseProduct(mask);
      const double a = w.dot(ew);
      num += a;
      d0 += a * a;
      wX += u.X.transpose() * w;
      Zwe += u.Z.transpose() * e[i] * a;
    }
    const double var = d0 - 2 * wX.dot(Af * ZX.transpose() * Wf * Zwe) + wX.dot(Vt * wX);
    if (var > 0) {
      const double z = num / std::sqrt(var);
      char name[64];
      g_snprintf(name, sizeof name, "Test for AR(%d) errors", order);
      model_add_test(&m, name, "no autocorrelation of that order in the differenced errors", "z", z,
                     normal_pvalue_2(z));
    }
  }
  // the rank of the weight, not the column count: instruments that carry no
  // information give no restriction
  Mat ZZ = Mat::Zero(nz, nz);
  for (const Unit &u : units)
    ZZ += u.Z.transpose() * u.Z;
  Eigen::SelfAdjointEigenSolver<Mat> es(ZZ);
  const double tol = es.eigenvalues().cwiseAbs().maxCoeff() * 1e-12 * nz;
  int rz = 0;
  for (int i = 0; i < nz; i++)
    rz += es.eigenvalues()(i) > tol ? 1 : 0;
  if (rz > k && std::isfinite(J)) {
    char st[64];
    g_snprintf(st, sizeof st, "Chi-square(%d)", rz - k);
    model_add_test(&m,
                   two_step ? "Hansen test of over-identifying restrictions"
                            : "Sargan test of over-identifying restrictions",
                   "the instruments are valid", st, J, chisq_cdf_comp(rz - k, J));
  }
  m.command = CMD_DPANEL;
  m.options = opt;
  return m;
}
