// Robust covariance of linear estimators: the sandwich A M A with A = (X'X)^-1
// and M built from the scores x_t u_t (HC0-HC3, HC3a, HAC, cluster-robust).
#include <vemzo/robust.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

namespace {

using MatMap = Eigen::Map<const Eigen::MatrixXd>;

const char *const hc_names[] = {"HC0", "HC1", "HC2", "HC3", "HC3a"};

// Leverages h_t = x_t' A x_t.
std::vector<double> leverages(const MatMap &X, const MatMap &A) {
  // The product X A is formed once and each row is dotted with the same row of X, which gives just
  // the diagonal of X A X' and avoids an n by n matrix.
  Eigen::MatrixXd XA = X * A;
  std::vector<double> h(X.rows());
  for (Eigen::Index t = 0; t < X.rows(); t++)
    h[t] = XA.row(t).dot(X.row(t));
  return h;
}

// X' diag(w) X, block by block of rows: the product with the diagonal is
// never formed whole (on a large sample it would be a second copy of X).
Eigen::MatrixXd weighted_cross_product(const MatMap &X, const std::vector<double> &w) {
  // Rows are taken 2048 at a time, so B stays small however large n is. With n = 5000 the blocks
  // hold 2048, 2048 and 904 rows, which is why the steps below use topRows(nb) and not all of B.
  constexpr Eigen::Index BLOCK = 2048;
  const Eigen::Index n = X.rows(), k = X.cols();
  Eigen::MatrixXd M = Eigen::MatrixXd::Zero(k, k), B(std::min(BLOCK, n), k);
  for (Eigen::Index t0 = 0; t0 < n; t0 += BLOCK) {
    const Eigen::Index nb = std::min(BLOCK, n - t0);
    Eigen::Map<const Eigen::VectorXd> wb(w.data() + t0, nb);
    B.topRows(nb) = wb.asDiagonal() * X.middleRows(t0, nb);
    // noalias() lets Eigen add the product straight into M without a temporary. That is allowed
    // because M does not appear on the right-hand side.
    M.noalias() += X.middleRows(t0, nb).transpose() * B.topRows(nb);
  }
  return M;
}

// A M A, symmetrised against rounding.
std::vector<double> sandwich(const MatMap &A, const Eigen::MatrixXd &M, double scale) {
  Eigen::MatrixXd V = scale * (A * M * A);
  // eval() finishes the sum in a temporary before V is overwritten. Without it, the transpose
  // would read entries that had already been replaced.
  V = 0.5 * (V + V.transpose()).eval();
  return std::vector<double>(V.data(), V.data() + V.size());
}

// Kernel weight at lag j for bandwidth bw.
double kernel_weight(int kernel, int j, double bw) {
  // The Bartlett weight falls linearly and would reach zero at lag bw + 1: with bw = 3, lags 1 to
  // 3 get 0.75, 0.5 and 0.25.
  if (kernel == HAC_BARTLETT) {
    return 1.0 - j / (bw + 1.0);
  }
  if (kernel == HAC_PARZEN) {
    // The two Parzen branches meet at z = 0.5, where both give 0.25 (for example j = 2 with bw =
    // 3).
    double z = j / (bw + 1.0);
    if (z <= 0.5)
      return 1.0 - 6.0 * z * z + 6.0 * z * z * z;
    return 2.0 * std::pow(1.0 - z, 3);
  }
  // quadratic spectral: every lag, weight by z = j / bw
  double z = j / bw;
  // Both z and a are divisors, so this branch needs j >= 1 and bw > 0. hac_meat ensures it by
  // starting at lag 1 and by setting maxlag to 0 when the bandwidth is not positive.
  double a = 6.0 * M_PI * z / 5.0;
  return 25.0 / (12.0 * M_PI * M_PI * z * z) * (std::sin(a) / a - std::cos(a));
}

const char *kernel_name(int kernel) {
  return kernel == HAC_BARTLETT ? "Bartlett" : kernel == HAC_PARZEN ? "Parzen" : "QS";
}

// Each HC variant reduces to a weight per observation, a middle matrix X' diag(w) X and a scalar
// factor. When X holds pseudo-inverse rows and A is the identity, leverages() would return p_t'p_t
// and not h_t, so for HC2, HC3 and HC3a the caller then has to supply lev.
int hc_meat(const MatMap &X, const MatMap &A, const double *u, int kind, const double *lev,
            RobustVcv &out) {
  const int n = static_cast<int>(X.rows());
  const int k = static_cast<int>(X.cols());
  std::vector<double> w(n);
  std::vector<double> h;
  if (kind == ROBUST_HC2 || kind == ROBUST_HC3 || kind == ROBUST_HC3A)
    h = lev != nullptr ? std::vector<double>(lev, lev + n) : leverages(X, A);
  for (int t = 0; t < n; t++) {
    double u2 = u[t] * u[t];
    if (kind == ROBUST_HC0 || kind == ROBUST_HC1) {
      w[t] = u2;
    } else {
      // With u = 2 and h = 0.5, u2 is 4 and m is 0.5, so HC2 gives a weight of 8, while HC3 and
      // HC3a give 16.
      double m = 1.0 - h[t];
      // leverage one: the residual is zero and the observation adds nothing
      if (m < 1e-10)
        w[t] = 0;
      else
        w[t] = kind == ROBUST_HC2 ? u2 / m : u2 / (m * m);
    }
  }
  Eigen::MatrixXd M = weighted_cross_product(X, w);
  double scale = 1.0;
  if (kind == ROBUST_HC1) {
    // The factor n / (n - k) needs n > k. With n = 50 and k = 5 it is 50 / 45, about 1.11.
    if (n <= k) {
      vemzo_errmsg_set("HC1 needs more observations than coefficients");
      return E_DF;
    }
    scale = static_cast<double>(n) / (n - k);
  } else if (kind == ROBUST_HC3A) {
    // jackknife (MacKinnon-White): ((n-1)/n) A [X'diag(u~^2)X - (X'u~)(X'u~)'/n] A
    Eigen::VectorXd s = Eigen::VectorXd::Zero(k);
    // s sums the scores built from u~ = u / (1 - h). It skips the same leverage-one rows that got
    // weight zero above, so both terms of the jackknife cover the same observations.
    for (int t = 0; t < n; t++) {
      double m = 1.0 - h[t];
      if (m >= 1e-10)
        s += X.row(t).transpose() * (u[t] / m);
    }
    M -= s * s.transpose() / n;
    scale = (n - 1.0) / n;
  }
  out.vcv = sandwich(A, M, scale);
  out.name = hc_names[kind];
  return 0;
}

int hac_meat(const MatMap &X, const MatMap &A, const double *u, const ModelData &md,
             RobustVcv &out) {
  const int n = static_cast<int>(X.rows());
  const int k = static_cast<int>(X.cols());
  int kernel = libset_get_int(LIBSET_HAC_KERNEL);
  if (kernel < HAC_BARTLETT || kernel > HAC_QS)
    kernel = HAC_BARTLETT;
  // Time span of the sample: with gaps, lag j pairs observations j periods apart.
  const int T = md.obs.empty() ? n : md.obs.back() - md.obs.front() + 1;
  // The bandwidth follows the number of observations n, while the lags below run over the time
  // span T, which is larger when the sample has gaps.
  double bw = hac_bandwidth(n);
  // Bartlett and Parzen weights vanish beyond the bandwidth, so the sum can stop there. The
  // quadratic spectral kernel has no cut-off and uses every lag up to T - 1.
  int maxlag = kernel == HAC_QS ? T - 1 : static_cast<int>(bw);
  // A zero bandwidth would be a divisor in the QS weight. With maxlag 0 just the lag-zero term
  // remains, which is the HC0 middle matrix.
  if (kernel == HAC_QS && bw <= 0) {
    maxlag = 0;
  }
  Eigen::MatrixXd G(n, k); // scores x_t u_t, one row each
  for (int t = 0; t < n; t++)
    G.row(t) = X.row(t) * u[t];
  Eigen::MatrixXd S = G.transpose() * G;
  // Maps a period, counted from the first observation, to its row in G; -1 marks a period with no
  // observation.
  std::vector<int> row_of(static_cast<size_t>(T), -1);
  // Without gaps, row t - j is exactly j periods before row t and whole blocks can be multiplied.
  // Otherwise the partner row has to be looked up.
  bool gaps = static_cast<int>(md.obs.size()) == n && T != n;
  if (gaps) {
    for (int t = 0; t < n; t++)
      row_of[md.obs[t] - md.obs.front()] = t;
  }
  for (int j = 1; j <= maxlag && j < T; j++) {
    double wj = kernel_weight(kernel, j, bw);
    if (wj == 0)
      continue;
    Eigen::MatrixXd Gj = Eigen::MatrixXd::Zero(k, k);
    if (!gaps) {
      Gj = G.bottomRows(n - j).transpose() * G.topRows(n - j);
    } else {
      // With obs {3, 4, 6}, T is 4. At lag 1 the last row looks for period 5, finds -1 and is
      // skipped; at lag 2 it pairs with the row for period 4.
      for (int t = 0; t < n; t++) {
        int p = md.obs[t] - md.obs.front() - j;
        if (p >= 0 && row_of[p] >= 0)
          Gj += G.row(t).transpose() * G.row(row_of[p]);
      }
    }
    // Adding the transpose covers lag -j as well as lag j and keeps S symmetric.
    S += wj * (Gj + Gj.transpose());
  }
  out.vcv = sandwich(A, S, 1.0);
  out.hac_kernel = kernel;
  out.hac_bandwidth = bw;
  char buf[96];
  if (kernel == HAC_QS)
    g_snprintf(buf, sizeof buf, "HAC, %s kernel, bandwidth %g", kernel_name(kernel), bw);
  else
    g_snprintf(buf, sizeof buf, "HAC, %s kernel, bandwidth %d", kernel_name(kernel),
               static_cast<int>(bw));
  out.name = buf;
  return 0;
}

// Cluster of each row: by the values of a series, or (name NULL) by panel unit.
int cluster_meat(const MatMap &X, const MatMap &A, const double *u, const ModelData &md,
                 const Dataset *dset, const char *cname, RobustVcv &out) {
  const int n = static_cast<int>(X.rows());
  const int k = static_cast<int>(X.cols());
  // Row t of X is tied to the dataset through md.obs[t], so the two must have the same length
  // before any key is read.
  if (static_cast<int>(md.obs.size()) != n) {
    vemzo_errmsg_set("Cluster-robust covariance: the data do not match the estimate");
    return E_INVARG;
  }
  std::vector<double> key(n);
  if (cname != nullptr) {
    int v = current_series_index(dset, cname);
    if (v <= 0) {
      vemzo_errmsg_sprintf("cluster: %s is not a series", cname);
      return E_DATA;
    }
    for (int t = 0; t < n; t++) {
      key[t] = dset->values[v][md.obs[t]];
      // Besides being no valid cluster, a NaN key would break the ordering that the std::map below
      // relies on.
      if (!std::isfinite(key[t])) {
        vemzo_errmsg_sprintf("The cluster variable %s has missing values in the sample", cname);
        return E_DATA;
      }
    }
    out.cluster_var = cname;
  } else {
    int T = panel_periods(dset);
    if (T <= 0) {
      vemzo_errmsg_set("Clustering by unit needs panel data");
      return E_PDWRONG;
    }
    // The division is an integer one, so all periods of a unit share a key: with T = 10,
    // observations 0 to 9 give 0 and 10 to 19 give 1.
    for (int t = 0; t < n; t++)
      key[t] = md.obs[t] / T;
  }
  // emplace does nothing for a key already present, so clusters are numbered from 0 in order of
  // first appearance: keys 7, 3, 7 give codes 0, 1, 0 and G = 2. Rows of one cluster need not be
  // adjacent.
  std::map<double, int> index;
  for (int t = 0; t < n; t++)
    index.emplace(key[t], static_cast<int>(index.size()));
  const int G = static_cast<int>(index.size());
  // A single cluster would make G - 1 zero in the scale factor below.
  if (G < 2) {
    if (cname != nullptr)
      vemzo_errmsg_sprintf("The cluster variable %s takes only one value in the sample", cname);
    else
      vemzo_errmsg_set("Clustering by unit needs more than one unit in the sample");
    return E_DATA;
  }
  if (n <= k) {
    vemzo_errmsg_set("Cluster-robust covariance needs more observations than coefficients");
    return E_DF;
  }
  // Scores are summed within a cluster before the cross product, so M keeps the products between
  // observations of the same cluster and drops those across clusters.
  Eigen::MatrixXd Sg = Eigen::MatrixXd::Zero(G, k);
  for (int t = 0; t < n; t++)
    Sg.row(index[key[t]]) += X.row(t) * u[t];
  Eigen::MatrixXd M = Sg.transpose() * Sg;
  // Small-sample factor: with G = 20, n = 100 and k = 5 it is 20/19 * 99/95, about 1.097.
  double scale = (static_cast<double>(G) / (G - 1)) * ((n - 1.0) / (n - k));
  out.vcv = sandwich(A, M, scale);
  out.n_clusters = G;
  char buf[128];
  if (cname != nullptr)
    g_snprintf(buf, sizeof buf, "Clustered by %s, %d clusters", cname, G);
  else
    g_snprintf(buf, sizeof buf, "Arellano, clustered by unit, %d units", G);
  out.name = buf;
  return 0;
}

} // namespace

// Returns a covariance kind, -1 when no robust option is set, or a negated error code with the
// message already set. 'J' wins over 'C', and either one works without 'R'; the settings and the
// data structure matter for 'R' alone.
int robust_vcv_kind(OptionFlags opt, const Dataset *dset) {
  if (opt & vemzo_opt('J'))
    return ROBUST_HC3A;
  if (opt & vemzo_opt('C'))
    return ROBUST_CLUSTER;
  if (!(opt & vemzo_opt('R')))
    return -1;
  int hc = libset_get_int(LIBSET_HC_VERSION);
  // A setting outside the known range falls back to HC1.
  if (hc < ROBUST_HC0 || hc > ROBUST_HAC)
    hc = ROBUST_HC1;
  if (dset != nullptr && dataset_is_panel(dset)) {
    int pr = libset_get_int(LIBSET_PANEL_ROBUST);
    if (pr != 0) {
      vemzo_errmsg_sprintf("Robust covariance '%s' is not available for this model",
                           pr == 1 ? "PCSE" : "SCC");
      return -E_NOTIMP;
    }
    return ROBUST_CLUSTER;
  }
  if (dset != nullptr && dataset_is_time_series(dset)) {
    if (!libset_get_bool(LIBSET_FORCE_HC))
      return ROBUST_HAC;
    // the time-series choice of the settings, when one was made
    int ts = libset_get_int(LIBSET_HC_TSERIES);
    return (ts >= ROBUST_HC0 && ts < ROBUST_HAC) ? ts : hc;
  }
  if (hc == ROBUST_HAC) {
    vemzo_errmsg_set("HAC covariance needs time-series data (set hc_version to 0..4)");
    return -E_PDWRONG;
  }
  return hc;
}

// Turns the lag setting into a bandwidth between the automatic rules and a fixed number. For T =
// 100, the 0.75 * cbrt(T) rule gives 3 and the NW2 rule gives 4.
int hac_bandwidth(int T) {
  int rule = libset_get_int(LIBSET_HAC_LAG);
  if (T < 1)
    return 0;
  int L;
  // NW2 is tested by its own value before the general test for a negative rule, so it cannot be
  // taken for the cube-root rule.
  if (rule == HAC_LAG_NW2)
    L = static_cast<int>(std::floor(4.0 * std::pow(T / 100.0, 2.0 / 9.0)));
  else if (rule < 0)
    L = static_cast<int>(std::floor(0.75 * std::cbrt(static_cast<double>(T))));
  else
    L = rule;
  // A lag must leave at least one pair of observations, hence the cap at T - 1; a single
  // observation gives 0.
  return L > T - 1 ? T - 1 : L;
}

int robust_vcv(const double *X, int n, int k, const double *uhat, const double *xtx_inv,
               const ModelData &md, const Dataset *dset, OptionFlags opt, int ci, int kind,
               RobustVcv &out, const double *pinv_t, const double *lev) {
  out = RobustVcv();
  if (X == nullptr || uhat == nullptr || xtx_inv == nullptr || n < 1 || k < 1 ||
      kind < ROBUST_HC0 || kind > ROBUST_CLUSTER) {
    vemzo_errmsg_set("Robust covariance: invalid arguments");
    return E_INVARG;
  }
  for (int t = 0; t < n; t++) {
    if (!std::isfinite(uhat[t])) {
      vemzo_errmsg_set("Robust covariance: missing residual");
      return E_MISSDATA;
    }
  }
  // With the pseudo-inverse P = A X' every sandwich A S A is P S' P' with
  // the scores p_t u_t in place of x_t u_t and A the identity.
  std::vector<double> eye;
  if (pinv_t != nullptr) {
    eye.assign(static_cast<size_t>(k) * k, 0.0);
    for (int i = 0; i < k; i++)
      eye[i + static_cast<size_t>(i) * k] = 1.0;
  }
  MatMap Xm(pinv_t != nullptr ? pinv_t : X, n, k);
  MatMap A(pinv_t != nullptr ? eye.data() : xtx_inv, k, k);
  out.kind = kind;
  out.use_normal = libset_get_bool(LIBSET_ROBUST_Z) != 0;
  int err = 0;
  if (kind == ROBUST_HAC) {
    err = hac_meat(Xm, A, uhat, md, out);
  } else if (kind == ROBUST_CLUSTER) {
    const char *cname = nullptr;
    // Without 'C', cname stays NULL, which makes cluster_meat group by panel unit.
    if (opt & vemzo_opt('C')) {
      cname = get_optval_string(ci, vemzo_opt('C'));
      if (cname == nullptr || *cname == '\0') {
        vemzo_errmsg_set("cluster: a series name is needed");
        return E_ARGS;
      }
    }
    err = cluster_meat(Xm, A, uhat, md, dset, cname, out);
  } else {
    err = hc_meat(Xm, A, uhat, kind, lev, out);
  }
  // cluster_meat can fail after it has stored cluster_var, so the result is reset and carries no
  // partial state.
  if (err)
    out = RobustVcv();
  return err;
}

// Writes the covariance, standard errors, name and F statistic into the model. Whatever may fail
// is done first, so on an error return the model keeps its old values.
int model_apply_robust_vcv(Model *pmod, const RobustVcv &rv, int const_pos) {
  const int k = pmod->n_coeffs;
  if (k < 1 || static_cast<int>(rv.vcv.size()) != k * k || pmod->coeffs == nullptr) {
    vemzo_errmsg_set("Robust covariance does not match the model");
    return E_INVARG;
  }
  double *vcv = static_cast<double *>(g_try_malloc(sizeof(double) * k * k));
  char *name = g_strdup(rv.name.c_str());
  // An existing standard error array is reused in place; a new one is allocated only when the
  // model has none, and only that one may be freed on failure.
  double *se = pmod->std_errors != nullptr
                   ? pmod->std_errors
                   : static_cast<double *>(g_try_malloc(sizeof(double) * k));
  if (vcv == nullptr || se == nullptr) {
    g_free(vcv);
    g_free(name);
    if (se != pmod->std_errors)
      g_free(se);
    return E_ALLOC;
  }
  for (int i = 0; i < k * k; i++)
    vcv[i] = rv.vcv[i];
  for (int i = 0; i < k; i++) {
    // i * k + i is the diagonal entry. A negative variance gives NAN as the standard error.
    double v = rv.vcv[i * k + i];
    se[i] = v >= 0 ? std::sqrt(v) : NAN;
  }
  // The old matrix and name are released only now; the model owns the new blocks, which come from
  // GLib's allocator to match g_free.
  g_free(pmod->covariance_data);
  pmod->covariance_data = vcv;
  pmod->std_errors = se;
  g_free(pmod->vcv_name);
  pmod->vcv_name = name;
  pmod->use_normal = rv.use_normal ? 1 : 0;

  // The constant is left out of the joint test. A const_pos outside 0..k-1 means there is none,
  // and then all k coefficients count.
  pmod->df_num = const_pos >= 0 && const_pos < k ? k - 1 : k;
  pmod->fstat = wald_f_stat(pmod->coeffs, rv.vcv.data(), k, const_pos);
  return 0;
}

// Wald statistic b' V^-1 b divided by the q coefficients tested, const_pos left out. One
// coefficient b = 2 with variance 0.25 gives 4 / 0.25 = 16. NAN is returned when nothing is left
// to test.
double wald_f_stat(const double *b, const double *V, int k, int const_pos) {
  std::vector<int> idx;
  for (int i = 0; i < k; i++)
    if (i != const_pos)
      idx.push_back(i);
  const int q = static_cast<int>(idx.size());
  if (q == 0)
    return NAN;
  Eigen::MatrixXd Vq(q, q);
  Eigen::VectorXd bq(q);
  for (int i = 0; i < q; i++) {
    bq(i) = b[idx[i]];
    for (int j = 0; j < q; j++)
      Vq(i, j) = V[static_cast<size_t>(idx[j]) * k + idx[i]];
  }
  Eigen::LDLT<Eigen::MatrixXd> ldlt(Vq);
  // V can be singular: a cluster-robust matrix, for example, has rank at most G. A zero or
  // negative pivot therefore yields NAN.
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive() || ldlt.vectorD().minCoeff() <= 0)
    return NAN;
  double w = bq.dot(ldlt.solve(bq));
  return std::isfinite(w) ? w / q : NAN;
}

// Looks up the number behind a setting's word, ignoring ASCII case. Returns 1 on a match and 0
// otherwise, leaving *value untouched; value may be NULL when only the validity of the word
// matters.
int robust_setting_value(const char *key, const char *word, int *value) {
  struct Named {
    const char *key, *word;
    int value;
  };
  // The panel_robust numbers must agree with robust_vcv_kind, which takes 0 as clustering by unit
  // and 1 as PCSE.
  static const Named names[] = {
      {"hac_lag", "nw1", HAC_LAG_NW1},
      {"hac_lag", "nw2", HAC_LAG_NW2},
      {"hac_kernel", "bartlett", HAC_BARTLETT},
      {"hac_kernel", "parzen", HAC_PARZEN},
      {"hac_kernel", "qs", HAC_QS},
      {"hc_version", "hc0", ROBUST_HC0},
      {"hc_version", "hc1", ROBUST_HC1},
      {"hc_version", "hc2", ROBUST_HC2},
      {"hc_version", "hc3", ROBUST_HC3},
      {"hc_version", "hc3a", ROBUST_HC3A},
      {"hc_version", "hac", ROBUST_HAC},
      {"panel_robust", "arellano", 0},
      {"panel_robust", "pcse", 1},
      {"panel_robust", "scc", 2},
      // not a robust setting, but named the same way by "set"
      {"optimizer", "auto", -1},
      {"optimizer", "bhhh", 0},
      {"optimizer", "bfgs", 1},
      {"optimizer", "lbfgs", 2},
  };
  if (key == nullptr || word == nullptr)
    return 0;
  for (const Named &n : names) {
    if (g_ascii_strcasecmp(key, n.key) == 0 && g_ascii_strcasecmp(word, n.word) == 0) {
      if (value != nullptr)
        *value = n.value;
      return 1;
    }
  }
  return 0;
}
