// Dynamic panel models by GMM: the difference GMM of Arellano and Bond
// (1991), one- and two-step, with Windmeijer's (2005) correction of the
// two-step standard errors, the AR(1) and AR(2) tests of the differenced
// residuals and the Sargan / Hansen test of the over-identifying
// restrictions. Instruments: every available level of y from two periods
// back (one column per equation period and lag, or per lag when collapsed)
// and the differenced exogenous regressors.
#include "libvemzo/models/panel_internal.h"

#include <cmath>
#include <map>
#include <string>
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

// The stacked differenced equations of every unit.
struct Unit {
  std::vector<int> obs;    // observation of each equation (its period t)
  std::vector<int> period; // t within the unit
  Mat X, Z;                // regressors and instruments, one row per equation
  Vec y;
  Mat H; // covariance pattern of the differenced errors (2, -1 between neighbours)
};

struct Gmm {
  Mat ZX, ZHZ, S;
  Vec Zy;
  Vec b;
  Mat A; // (X'Z W Z'X)^-1
  Mat W;
};

// b = (X'Z W Z'X)^-1 X'Z W Z'y over the units.
int gmm_step(const Mat &ZX, const Vec &Zy, const Mat &W, Gmm &g) {
  Mat M = ZX.transpose() * W * ZX;
  Eigen::LDLT<Mat> ld(M);
  if (ld.info() != Eigen::Success || ld.vectorD().minCoeff() <= 0) {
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

} // namespace

Model dpd_model(const int *list, const int *aux_list, const char *param, Dataset *dset,
                OptionFlags opt, PrintBuffer *prn) {
  (void)param, (void)prn;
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
  if (opt & O('L')) {
    vemzo_errmsg_set("dpanel --system: system GMM is not available yet");
    return fail(E_NOTIMP);
  }
  if (opt & O('D')) {
    vemzo_errmsg_set("dpanel --time-dummies: not available yet");
    return fail(E_NOTIMP);
  }
  int p = 1;
  if (aux_list != nullptr && aux_list[0] >= 1) {
    if (aux_list[0] > 1) {
      vemzo_errmsg_set("dpanel: give one lag order (a set of lags is not available yet)");
      return fail(E_NOTIMP);
    }
    p = aux_list[1];
  }
  if (p < 1) {
    vemzo_errmsg_set("dpanel: the lag order must be 1 or more");
    return fail(E_INVARG);
  }
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_set("dpanel: a dependent variable is needed");
    return fail(E_NOVARS);
  }
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP) {
      vemzo_errmsg_set("dpanel: a separate list of instruments is not available yet");
      return fail(E_NOTIMP);
    }
  }
  const int yv = list[1];
  std::vector<int> xs;
  bool had_const = false;
  for (int i = 2; i <= list[0]; i++) {
    if (list[i] == 0)
      had_const = true; // it differences out
    else
      xs.push_back(list[i]);
  }
  const int kx = static_cast<int>(xs.size());
  const int k = p + kx;
  const int T = dset->frequency;
  const double *Y = dset->values[yv];
  auto ok = [](double v) { return std::isfinite(v); };

  // the equation periods and the level instruments each may use
  std::vector<Unit> units;
  std::map<std::pair<int, int>, int> gcol; // (period, lag) or (0, lag) when collapsed
  const bool collapse = (opt & O('C')) != 0;
  for (int u0 = dset->sample_first / T * T; u0 + T - 1 <= dset->sample_last; u0 += T) {
    if (u0 < dset->sample_first)
      continue;
    Unit u;
    for (int t = p + 1; t < T; t++) {
      const int s = u0 + t;
      bool good = true;
      for (int j = 0; j <= p + 1 && good; j++)
        good = ok(Y[s - j]);
      for (int v : xs)
        good = good && ok(dset->values[v][s]) && ok(dset->values[v][s - 1]);
      if (!good)
        continue;
      u.obs.push_back(s);
      u.period.push_back(t);
      for (int l = t - 2; l >= 0; l--)
        if (ok(Y[u0 + l]))
          gcol.emplace(std::make_pair(collapse ? 0 : t, t - l), 0);
    }
    if (!u.obs.empty())
      units.push_back(std::move(u));
  }
  if (units.empty()) {
    vemzo_errmsg_set("dpanel: no unit has the observations a differenced equation needs");
    return fail(E_TOOFEW);
  }
  int ng = 0;
  for (auto &c : gcol)
    c.second = ng++;
  const int nz = ng + kx;
  int n = 0;
  for (Unit &u : units) {
    const int nu = static_cast<int>(u.obs.size());
    const int u0 = u.obs[0] - u.period[0];
    n += nu;
    u.X = Mat::Zero(nu, k);
    u.Z = Mat::Zero(nu, nz);
    u.y.resize(nu);
    u.H = Mat::Zero(nu, nu);
    for (int r = 0; r < nu; r++) {
      const int s = u.obs[r], t = u.period[r];
      u.y(r) = Y[s] - Y[s - 1];
      for (int j = 1; j <= p; j++)
        u.X(r, j - 1) = Y[s - j] - Y[s - j - 1];
      for (int a = 0; a < kx; a++) {
        const double d = dset->values[xs[a]][s] - dset->values[xs[a]][s - 1];
        u.X(r, p + a) = d;
        u.Z(r, ng + a) = d;
      }
      for (int l = t - 2; l >= 0; l--)
        if (ok(Y[u0 + l]))
          u.Z(r, gcol.at(std::make_pair(collapse ? 0 : t, t - l))) = Y[u0 + l];
      u.H(r, r) = 2;
      if (r > 0 && u.period[r - 1] == t - 1)
        u.H(r, r - 1) = u.H(r - 1, r) = -1;
    }
  }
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
  int err = gmm_step(ZX, Zy, ps_inverse(ZHZ), g1);
  if (err)
    return fail(err);
  // one-step residuals and the robust covariance
  std::vector<Vec> e1(units.size());
  Mat S = Mat::Zero(nz, nz);
  double ssr1 = 0;
  for (size_t i = 0; i < units.size(); i++) {
    e1[i] = units[i].y - units[i].X * g1.b;
    Vec ze = units[i].Z.transpose() * e1[i];
    S += ze * ze.transpose();
    ssr1 += e1[i].squaredNorm();
  }
  Mat B = g1.A * ZX.transpose() * g1.W;
  Mat V1r = B * S * B.transpose();
  const double s2 = ssr1 / (2.0 * (n - k));
  Mat V1 = s2 * g1.A;

  const bool two_step = (opt & O('T')) != 0;
  Vec b = g1.b;
  Mat V = (opt & O('A')) ? V1 : V1r;
  std::vector<Vec> e = e1;
  Mat Wf = g1.W, Af = g1.A;
  double J = NAN;
  if (two_step) {
    Gmm g2;
    Mat W2 = ps_inverse(S);
    err = gmm_step(ZX, Zy, W2, g2);
    if (err)
      return fail(err);
    Mat V2 = g2.A;
    std::vector<Vec> e2(units.size());
    Vec ze2 = Vec::Zero(nz);
    for (size_t i = 0; i < units.size(); i++) {
      e2[i] = units[i].y - units[i].X * g2.b;
      ze2 += units[i].Z.transpose() * e2[i];
    }
    J = ze2.dot(W2 * ze2);
    if (opt & O('A')) {
      V = V2;
    } else {
      // Windmeijer: the dependence of the weight on the one-step estimates
      Mat D(k, k);
      Mat C = V2 * ZX.transpose() * W2;
      Vec w2ze = W2 * ze2;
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
    Wf = W2;
    Af = g2.A;
  } else {
    // Hansen's J with the weight of the one-step residuals
    Vec ze = Vec::Zero(nz);
    for (size_t i = 0; i < units.size(); i++)
      ze += units[i].Z.transpose() * e1[i];
    J = ze.dot(ps_inverse(S) * ze);
  }

  // the model record
  ModelData md;
  md.n = n;
  md.k = k;
  md.depvar = yv;
  md.yname = dset->series_names[yv];
  for (const Unit &u : units)
    for (int s : u.obs)
      md.obs.push_back(s);
  md.t1 = md.obs.front();
  md.t2 = md.obs.back();
  md.has_gaps = true;
  std::vector<std::string> names;
  for (int j = 1; j <= p; j++)
    names.push_back(std::string("D") + dset->series_names[yv] + "(-" + std::to_string(j) + ")");
  for (int v : xs)
    names.push_back(std::string("D") + dset->series_names[v]);
  model_set_sample(&m, CMD_DPANEL, md, dset, k);
  m.full_obs = dset->obs_count;
  m.var_list = vemzo_list_copy(list);
  std::vector<double> se(k);
  for (int i = 0; i < k; i++)
    se[i] = std::sqrt(V(i, i));
  model_set_coefficients(&m, k, b.data(), se.data(), V.data());
  // coefficient names are those of the levels equation the differences estimate
  names.clear();
  for (int j = 1; j <= p; j++)
    names.push_back(std::string(dset->series_names[yv]) + "(-" + std::to_string(j) + ")");
  for (int v : xs)
    names.push_back(dset->series_names[v]);
  model_set_names(&m, md, names, {});
  std::vector<double> ud, yd;
  double ssr = 0;
  for (size_t i = 0; i < units.size(); i++)
    for (int r = 0; r < e[i].size(); r++) {
      ud.push_back(e[i](r));
      yd.push_back(units[i].y(r) - e[i](r));
      ssr += e[i](r) * e[i](r);
    }
  model_set_fitted(&m, md, dset, ud.data(), yd.data());
  m.error_ss = ssr;
  m.sigma = std::sqrt(ssr / (n - k));
  m.resid_df = n - k;
  m.use_normal = 1;
  m.has_const = 0;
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
  const char *est = two_step ? "2-step dynamic panel" : "1-step dynamic panel";
  vemzo_model_set_data(&m, "estimator", g_strdup(est), MODEL_DATA_STRING, strlen(est) + 1);
  model_add_stat(&m, "Number of units", static_cast<double>(units.size()), nullptr);
  model_add_stat(&m, "Number of instruments", nz, nullptr);
  if (had_const)
    model_add_note(&m, "The constant differences out of the equations and was left out\n");
  // the AR tests of the differenced residuals
  for (int order = 1; order <= 2; order++) {
    const Mat &Vt = V;
    double num = 0, d0 = 0;
    Vec wX = Vec::Zero(k), Zwe = Vec::Zero(nz);
    for (size_t i = 0; i < units.size(); i++) {
      const Unit &u = units[i];
      const int nu = static_cast<int>(u.period.size());
      Vec w = Vec::Zero(nu), mask = Vec::Zero(nu);
      for (int r = 0; r < nu; r++)
        for (int q = 0; q < nu; q++)
          if (u.period[q] == u.period[r] - order) {
            w(r) = e[i](q);
            mask(r) = 1;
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
  if (nz > k && std::isfinite(J)) {
    char st[64];
    g_snprintf(st, sizeof st, "Chi-square(%d)", nz - k);
    model_add_test(&m,
                   two_step ? "Hansen test of over-identifying restrictions"
                            : "Sargan test of over-identifying restrictions",
                   "the instruments are valid", st, J, chisq_cdf_comp(nz - k, J));
  }
  m.command = CMD_DPANEL;
  m.options = opt;
  return m;
}
