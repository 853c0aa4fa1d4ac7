// Shared machinery of the discrete-choice and count estimators: Newton-Raphson,
// Hessian-based and robust covariance, collinearity screening, Model filling.
#include "libvemzo/models/logit_common.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

namespace discrete {

namespace {

// Solves (-H + tau I) d = g, raising tau until the matrix factors as
// positive definite; tau 0 first (the plain Newton step). Returns false
// when no regularisation works (non-finite H).
bool newton_direction(const MatrixXd &H, const VectorXd &g, VectorXd &d, bool &plain) {
  const Eigen::Index p = H.rows();
  MatrixXd A = -H;
  double scale = 0;
  for (Eigen::Index i = 0; i < p; i++)
    scale = std::max(scale, std::fabs(A(i, i)));
  if (!std::isfinite(scale))
    return false;
  // A zero diagonal would keep tau at zero through all attempts, so a unit scale stands in.
  if (scale == 0)
    scale = 1;
  double tau = 0;
  plain = true;
  for (int attempt = 0; attempt < 30; attempt++) {
    MatrixXd B = A;
    if (tau > 0)
      B.diagonal().array() += tau;
    Eigen::LDLT<MatrixXd> ldlt(B);
    if (ldlt.info() == Eigen::Success && ldlt.isPositive()) {
      VectorXd D = ldlt.vectorD();
      double dmax = D.cwiseAbs().maxCoeff();
      // A positive LDLT can still be singular in practice. Pivots below 1e-13 of the largest are
      // refused, since the solution would be mostly rounding error.
      if (D.minCoeff() > 1e-13 * std::max(dmax, 1e-300)) {
        d = ldlt.solve(g);
        if (d.allFinite())
          return true;
      }
    }
    plain = false;
    // tau runs through 0, then 1e-8, 1e-7 and so on times scale. The larger it is, the more d
    // turns into a short step along the gradient; plain is then false, which bars the caller from
    // declaring convergence.
    tau = tau == 0 ? 1e-8 * scale : tau * 10;
  }
  return false;
}

} // namespace

// Climbs from the theta passed in and updates it in place. r.ll, r.g and r.H change together with
// theta on each accepted step, so they describe the same point. err starts as E_NOCONV and only
// the two convergence tests clear it, so every other exit reports failure.
NewtonResult newton_maximize(NewtonProblem &prob, VectorXd &theta, int maxit, bool verbose,
                             PrintBuffer *prn) {
  NewtonResult r;
  const Eigen::Index p = theta.size();
  r.g = VectorXd::Zero(p);
  r.H = MatrixXd::Zero(p, p);
  r.err = E_NOCONV;
  r.ll = prob.derivs(theta, r.g, r.H);
  if (!std::isfinite(r.ll))
    return r;
  VectorXd g_try(p), d(p), theta_try(p);
  MatrixXd H_try(p, p);
  // Infinite at first, so at least one step has to be accepted before the main test can pass, even
  // from a start at the maximum.
  double last_rel = INFINITY; // relative change of lnL at the last step
  // The extra pass takes no step: it only tests whether step number maxit has converged.
  for (int it = 1; it <= maxit + 1; it++) {
    bool plain = true;
    if (!newton_direction(r.H, r.g, d, plain))
      return r;
    // converged: the last step changed lnL by almost nothing, the scaled
    // gradient is tiny and the next step would move no index noticeably
    if (plain && last_rel < 1e-10 && r.g.dot(d) < 1e-10 && prob.index_step(d) < 1e-6) {
      r.err = 0;
      break;
    }
    if (it > maxit)
      break;
    r.iters = it;
    double step = 1.0;
    double ll_try = NAN;
    bool accepted = false;
    // Halves the step from 1 down to 2^-39 until lnL is finite and does not fall.
    for (int h = 0; h < 40; h++) {
      theta_try = theta + step * d;
      ll_try = prob.derivs(theta_try, g_try, H_try);
      // The slack absorbs rounding near the maximum: at lnL = -500 a fall of up to 5e-10 is
      // accepted.
      if (std::isfinite(ll_try) && ll_try >= r.ll - 1e-12 * std::fabs(r.ll)) {
        accepted = true;
        break;
      }
      step *= 0.5;
    }
    if (!accepted) {
      // no step raises lnL: at the optimum within rounding when the
      // scaled gradient is negligible, else stuck
      if (plain && r.g.dot(d) < 1e-8 && prob.index_step(d) < 1e-6)
        r.err = 0;
      break;
    }
    last_rel = std::fabs(ll_try - r.ll) / std::max(std::fabs(r.ll), 1e-300);
    theta = theta_try;
    r.ll = ll_try;
    r.g = g_try;
    r.H = H_try;
    if (verbose && prn)
      pprintf(prn, "Iteration %d: log-likelihood = %.12g\n", it, r.ll);
  }
  MatrixXd V;
  // V is discarded; the inversion only tells the caller whether a covariance can be computed at
  // the final theta.
  r.hessian_ok = inverse_neg_hessian(r.H, V) == 0;
  return r;
}

// Sets no message on failure, which is left to the caller. With no parameters the empty matrix is
// a valid result.
int inverse_neg_hessian(const MatrixXd &H, MatrixXd &V) {
  const Eigen::Index p = H.rows();
  if (p == 0) {
    V.resize(0, 0);
    return 0;
  }
  if (!H.allFinite())
    return E_NOTPD;
  // scale to unit diagonal so the pivot test does not depend on units
  MatrixXd A = -H;
  VectorXd s(p);
  for (Eigen::Index i = 0; i < p; i++) {
    if (!(A(i, i) > 0))
      return E_NOTPD;
    s(i) = 1.0 / std::sqrt(A(i, i));
  }
  // With diagonal entries 4 and 1e-16 and zeros elsewhere, the raw pivot ratio of 2.5e-17 would
  // fail the test below, but C is the identity and passes. What still fails is near collinearity.
  MatrixXd C = s.asDiagonal() * A * s.asDiagonal();
  Eigen::LDLT<MatrixXd> ldlt(C);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive())
    return E_NOTPD;
  VectorXd D = ldlt.vectorD();
  if (D.minCoeff() <= 1e-13 * D.maxCoeff())
    return E_NOTPD;
  MatrixXd Ci = ldlt.solve(MatrixXd::Identity(p, p));
  // Undoes the scaling: as C = sAs, the inverse of A is s times the inverse of C times s. The
  // averaging that follows removes asymmetry left by rounding.
  V = s.asDiagonal() * Ci * s.asDiagonal();
  V = 0.5 * (V + V.transpose());
  return V.allFinite() ? 0 : E_NOTPD;
}

// V is the inverse of minus the Hessian and S has one row of scores per observation, in the same
// order as clusters. The result is V * meat * V, with the small-sample factor applied only when
// clusters are given.
MatrixXd sandwich_vcv(const MatrixXd &V, const MatrixXd &S, const std::vector<double> *clusters,
                      int *nclusters) {
  const Eigen::Index p = V.rows();
  MatrixXd meat = MatrixXd::Zero(p, p);
  if (nclusters)
    *nclusters = 0;
  if (clusters == nullptr) {
    // rankUpdate writes the lower triangle only; the next line mirrors it before the full product
    // is taken.
    meat.selfadjointView<Eigen::Lower>().rankUpdate(S.transpose());
    meat = meat.selfadjointView<Eigen::Lower>();
    MatrixXd out = V * meat * V;
    return 0.5 * (out + out.transpose());
  }
  std::map<double, int> ids;
  // Clusters are numbered by first appearance, since emplace ignores a key already there: 7, 3, 7
  // gives 7 the row 0 and 3 the row 1.
  for (double c : *clusters)
    ids.emplace(c, static_cast<int>(ids.size()));
  const int G = static_cast<int>(ids.size());
  MatrixXd sums = MatrixXd::Zero(G, p);
  // Scores are added within a cluster before they are squared, so that correlation inside it
  // counts: 1 and -1 in one cluster contribute 0, in two clusters 2.
  for (Eigen::Index i = 0; i < S.rows(); i++)
    sums.row(ids[(*clusters)[i]]) += S.row(i);
  meat.noalias() = sums.transpose() * sums;
  if (nclusters)
    *nclusters = G;
  // Five clusters give a factor of 1.25; a single one keeps 1 to avoid dividing by zero.
  double adj = G > 1 ? static_cast<double>(G) / (G - 1) : 1.0;
  MatrixXd out = adj * (V * meat * V);
  return 0.5 * (out + out.transpose());
}

// Of a collinear set the earlier columns stay, so the order of the list decides which one goes.
// The variable numbers are appended to dropped, and md is rewritten only when something was
// dropped and something is left.
int drop_collinear_columns(ModelData &md, std::vector<int> &dropped) {
  const int n = md.n;
  std::vector<int> keep;
  // Gram-Schmidt with re-orthogonalisation on unit-length columns: column j
  // goes when what is left of it after projecting out the kept ones is
  // shorter than 1e-11.
  std::vector<VectorXd> basis;
  for (int j = 0; j < md.k; j++) {
    Eigen::Map<const VectorXd> col(md.X.data() + static_cast<size_t>(j) * n, n);
    double len = col.norm();
    if (len == 0) {
      dropped.push_back(md.xlist[j]);
      continue;
    }
    VectorXd v = col / len;
    // The second pass removes the components along the basis that rounding left after the first,
    // which matters for nearly collinear columns.
    for (int pass = 0; pass < 2; pass++)
      for (const VectorXd &q : basis)
        v -= q.dot(v) * q;
    double rest = v.norm();
    if (rest < 1e-11) {
      dropped.push_back(md.xlist[j]);
      continue;
    }
    basis.push_back(v / rest);
    keep.push_back(j);
  }
  if (keep.empty()) {
    vemzo_errmsg_set("No regressor is left after dropping collinear ones");
    return E_SINGULAR;
  }
  if (static_cast<int>(keep.size()) == md.k)
    return 0;
  std::vector<double> X(static_cast<size_t>(n) * keep.size());
  std::vector<int> xl;
  std::vector<std::string> xn;
  for (size_t c = 0; c < keep.size(); c++) {
    std::copy_n(md.X.data() + static_cast<size_t>(keep[c]) * n, n,
                X.data() + c * static_cast<size_t>(n));
    xl.push_back(md.xlist[keep[c]]);
    xn.push_back(md.xnames[keep[c]]);
  }
  md.X = std::move(X);
  md.xlist = std::move(xl);
  md.xnames = std::move(xn);
  md.k = static_cast<int>(keep.size());
  // The constant is variable 0 and can itself be dropped, for instance after a full set of
  // dummies, so the flag is taken again from the remaining list.
  md.has_const = std::find(md.xlist.begin(), md.xlist.end(), 0) != md.xlist.end();
  return 0;
}

int cluster_series(int ci, OptionFlags opt, const Dataset *dset, int *cluster_var) {
  *cluster_var = 0;
  const OptionFlags C = vemzo_opt('C');
  if (!(opt & C))
    return 0;
  const char *name = get_optval_string(ci, C);
  int v = name ? current_series_index(dset, name) : -1;
  // Number 0 is refused along with unknown names, because a cluster_var of 0 means no clustering
  // to the callers.
  if (v <= 0) {
    vemzo_errmsg_sprintf("Cluster variable '%s': no such series", name ? name : "");
    return E_DATA;
  }
  *cluster_var = v;
  return 0;
}

// Element 0 holds the count, as in the lists themselves. With drop_const, zeros after the first
// position and before a separator go: 4, 5, 0, 2, 3 becomes 3, 5, 2, 3. Zeros past the separator
// stay.
std::vector<int> list_vector(const int *list, bool drop_const) {
  std::vector<int> v(1, 0);
  bool after_sep = false;
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP)
      after_sep = true;
    if (drop_const && !after_sep && i > 1 && list[i] == 0)
      continue;
    v.push_back(list[i]);
  }
  v[0] = static_cast<int>(v.size()) - 1;
  return v;
}

int fill_ml_model(Model *pmod, const MlSummary &s, const ModelData &md, const Dataset *dset) {
  const int nc = static_cast<int>(s.coef.size());
  const int n = md.n;
  model_set_sample(pmod, s.ci, md, dset, nc);
  pmod->options = s.opt;
  pmod->resid_df = n - nc;
  pmod->df_num = s.df_num;
  pmod->has_const = s.has_const ? 1 : 0;
  pmod->full_obs = dset->obs_count;
  pmod->use_normal = 1;

  g_free(pmod->var_list);
  pmod->var_list = vemzo_list_new(static_cast<int>(s.var_list.size()) - 1);
  for (size_t i = 1; i < s.var_list.size(); i++)
    pmod->var_list[i] = s.var_list[i];

  // s.vcv is column-major, as the model keeps it
  model_set_coefficients(pmod, nc, s.coef.data(), s.se.data(), s.vcv.data());

  pmod->log_likelihood = s.ll;
  // For lnL = -100, 3 parameters and 50 observations the three criteria are 206, 211.74 and
  // 208.18. The last needs n > 2, because log(log(n)) is negative at n = 2 and not finite at n =
  // 1.
  pmod->info_criteria[0] = -2 * s.ll + 2.0 * nc;
  pmod->info_criteria[1] = -2 * s.ll + nc * std::log(static_cast<double>(n));
  pmod->info_criteria[2] =
      n > 2 ? -2 * s.ll + 2.0 * nc * std::log(std::log(static_cast<double>(n))) : NAN;
  pmod->fstat = s.lr_chisq;
  pmod->chisq_test = 1;

  double ybar = 0;
  for (double v : md.y)
    ybar += v;
  ybar /= n;
  double ss = 0;
  for (double v : md.y)
    ss += (v - ybar) * (v - ybar);
  pmod->ybar = ybar;
  pmod->sdy = n > 1 ? std::sqrt(ss / (n - 1)) : NAN;

  g_free(pmod->uhat);
  g_free(pmod->yhat);
  // These arrays run over the whole dataset, not the sample: md.obs[i] gives the place of sample
  // row i, and observations outside the sample stay NAN. An empty s.yhat or s.uhat leaves its
  // whole array NAN.
  pmod->uhat = g_new(double, dset->obs_count > 0 ? dset->obs_count : 1);
  pmod->yhat = g_new(double, dset->obs_count > 0 ? dset->obs_count : 1);
  for (int t = 0; t < dset->obs_count; t++)
    pmod->uhat[t] = pmod->yhat[t] = NAN;
  for (int i = 0; i < n; i++) {
    if (!s.yhat.empty())
      pmod->yhat[md.obs[i]] = s.yhat[i];
    if (!s.uhat.empty())
      pmod->uhat[md.obs[i]] = s.uhat[i];
  }

  g_free(pmod->vcv_name);
  pmod->vcv_name = s.vcv_name.empty() ? nullptr : g_strdup(s.vcv_name.c_str());

  int err = model_set_names(pmod, md, s.names, s.dropped);
  return err;
}

// V must hold the inverse of minus the Hessian on entry and is replaced. A cluster series takes
// precedence over option R; with neither, V and name stay as they are.
void robust_covariance(MatrixXd &V, const MatrixXd &S, OptionFlags opt, int cvar,
                       const ModelData &md, const Dataset *dset, std::string *name) {
  if (cvar > 0) {
    std::vector<double> ids(md.n);
    for (int i = 0; i < md.n; i++)
      ids[i] = dset->values[cvar][md.obs[i]];
    int G = 0;
    V = sandwich_vcv(V, S, &ids, &G);
    char buf[128];
    g_snprintf(buf, sizeof buf, "Clustered by %s (%d clusters)", dset->series_names[cvar], G);
    *name = buf;
  } else if (opt & vemzo_opt('R')) {
    V = sandwich_vcv(V, S, nullptr, nullptr);
    *name = "QML";
  }
}

std::vector<double> std_errors_of(const MatrixXd &V) {
  std::vector<double> se(V.rows());
  for (Eigen::Index i = 0; i < V.rows(); i++)
    se[i] = V(i, i) >= 0 ? std::sqrt(V(i, i)) : NAN;
  return se;
}

Model error_model(int err) {
  Model m;
  model_init(&m);
  m.error = err;
  return m;
}

double log1pexp(double x) {
  // Factoring out x keeps the exponent from overflowing: at x = 800 exp(x) is infinite, but 800 +
  // log1p(exp(-800)) is 800.
  return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

double logistic_cdf(double x) {
  if (x >= 0)
    return 1.0 / (1.0 + std::exp(-x));
  double e = std::exp(x);
  return e / (1.0 + e);
}

namespace {

// 1 - 1/x^2 + 3/x^4 - 15/x^6 + 105/x^8 - 945/x^10: Phi(x) = phi(x) / (-x)
// times this series for large negative x.
double mills_series(double x) {
  // Nested form of the series above. At x = -35 the last term is only about 3e-13, so cutting the
  // series there costs little.
  double r = 1.0 / (x * x);
  return 1 - r * (1 - r * (3 - r * (15 - r * (105 - r * 945))));
}

} // namespace

// Above 0 the small upper tail goes through log1p, as 1 minus it would round to 1 for large x.
// Below -35 erfc approaches underflow and its logarithm would become -inf, so the asymptotic
// series takes over.
double normal_log_cdf(double x) {
  if (x > 0)
    return std::log1p(-0.5 * std::erfc(x / M_SQRT2));
  if (x > -35)
    return std::log(0.5 * std::erfc(-x / M_SQRT2));
  return -0.5 * x * x - 0.5 * std::log(2 * M_PI) - std::log(-x) + std::log(mills_series(x));
}

// The density over the distribution function at x. In the far lower tail both underflow, so the
// ratio comes from the series: at x = -40 it is about 40.025.
double normal_mills(double x) {
  if (x > -35) {
    double pdf = std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI);
    return pdf / (0.5 * std::erfc(-x / M_SQRT2));
  }
  return -x / mills_series(x);
}

int ml_data_setup(const int *list, const Dataset *dset, int ci, OptionFlags opt, int extra_var,
                  ModelData &md, int *cvar) {
  *cvar = 0;
  int err = cluster_series(ci, opt, dset, cvar);
  if (err)
    return err;
  std::vector<int> also(1, 0);
  if (extra_var > 0)
    also.push_back(extra_var);
  if (*cvar > 0)
    also.push_back(*cvar);
  // also has the layout of a list, count first: cluster series 7 alone gives 1, 7. With nothing to
  // add, a null pointer is passed in its place.
  also[0] = static_cast<int>(also.size()) - 1;
  return model_data_setup(list, dset, 0, md, also[0] > 0 ? also.data() : nullptr);
}

// sqw holds the square roots of the weights, so H = -Xw'Xw is symmetric and has no positive
// curvature by construction. Xw is the caller's workspace, reused between evaluations.
void index_gradient_hessian(const Eigen::Map<const MatrixXd> &X, const VectorXd &score,
                            const VectorXd &sqw, MatrixXd &Xw, VectorXd &g, MatrixXd &H) {
  g.noalias() = X.transpose() * score;
  Xw.noalias() = sqw.asDiagonal() * X;
  H.setZero();
  H.selfadjointView<Eigen::Lower>().rankUpdate(Xw.transpose(), -1.0);
  H = H.selfadjointView<Eigen::Lower>();
}

// To be called only after a failed fit. Perfectly predicted observations are reported first, since
// they explain both a lack of convergence and a singular Hessian.
Model newton_failure(const NewtonResult &nr, const char *what, int certain,
                     const std::string &certain_lead, const char *certain_tail) {
  if (certain > 0) {
    vemzo_errmsg_sprintf("%s for %d observation%s%s: the maximum likelihood estimates do not exist",
                         certain_lead.c_str(), certain, certain == 1 ? "" : "s", certain_tail);
    return error_model(E_DATA);
  }
  if (nr.err) {
    vemzo_errmsg_sprintf("%s: no convergence after %d iterations", what, nr.iters);
    return error_model(E_NOCONV);
  }
  return not_pd_model();
}

Model not_pd_model() {
  vemzo_errmsg_set("The Hessian is not negative definite at the estimates");
  return error_model(E_NOTPD);
}

// yvals must be sorted and contain every value of y, as the binary search takes the position as
// the category. With yvals 0, 2, 5 a y of 5 gets category 2.
void categorize(const ModelData &md, const std::vector<double> &yvals, std::vector<int> &cat,
                std::vector<int> &count) {
  cat.assign(md.n, 0);
  count.assign(yvals.size(), 0);
  for (int i = 0; i < md.n; i++) {
    cat[i] =
        static_cast<int>(std::lower_bound(yvals.begin(), yvals.end(), md.y[i]) - yvals.begin());
    count[cat[i]]++;
  }
}

// The maximised lnL when each category's probability is its sample share: counts 2, 3, 5 give
// -10.30. Each count must be positive, since 0 times log(0) is NaN.
double shares_loglik(const std::vector<int> &count, int n) {
  double ll = 0;
  for (int c : count)
    ll += c * std::log(static_cast<double>(c) / n);
  return ll;
}

int ml_covariance(const MatrixXd &H, OptionFlags opt, int cvar, const ModelData &md,
                  const Dataset *dset, const std::function<MatrixXd()> &scores, MatrixXd &V,
                  std::string *name) {
  if (inverse_neg_hessian(H, V))
    return E_NOTPD;
  // scores is a function so that the n by k matrix is built only when a robust or clustered
  // covariance needs it.
  if ((opt & vemzo_opt('R')) || cvar > 0)
    robust_covariance(V, scores(), opt, cvar, md, dset, name);
  return 0;
}

MatrixXd index_scores(const VectorXd &score, const ModelData &md) {
  return score.asDiagonal() * Eigen::Map<const MatrixXd>(md.X.data(), md.n, md.k);
}

void set_estimates(MlSummary &s, int ci, OptionFlags opt, std::vector<int> var_list,
                   const VectorXd &theta, const MatrixXd &V) {
  s.ci = ci;
  s.opt = opt;
  s.var_list = std::move(var_list);
  s.coef.assign(theta.data(), theta.data() + theta.size());
  s.se = std_errors_of(V);
  s.vcv = V;
}

// R-squared compares lnL with that of the null model, and the adjusted one charges np parameters:
// s.ll = -60, ll0 = -100 and np = 4 give 0.40 and 0.36. model_init runs first, so m must not hold
// anything yet.
int fill_discrete_model(Model *m, const MlSummary &s, const ModelData &md, const Dataset *dset,
                        double ll0, int np) {
  model_init(m);
  int err = fill_ml_model(m, s, md, dset);
  if (!err) {
    m->r_squared = 1 - s.ll / ll0;
    m->adj_r_squared = 1 - (s.ll - np) / ll0;
  }
  return err;
}

int add_correct_stat(Model *m, int correct, int n) {
  char txt[64];
  g_snprintf(txt, sizeof txt, "%d (%.1f%%)", correct, 100.0 * correct / n);
  return model_add_stat(m, "Number of cases 'correctly predicted'", correct, txt);
}

// On an error the contents of m are freed, so the caller must not use it again. Any nonzero err is
// reported as E_ALLOC, which suits only errors met while filling the model.
Model finished_model(Model &m, int err) {
  if (err) {
    model_free_contents(&m);
    vemzo_errmsg_set("Out of memory");
    return error_model(E_ALLOC);
  }
  return m;
}

} // namespace discrete
