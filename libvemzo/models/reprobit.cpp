// Random-effects probit on a stacked panel: P(y_it = 1) = Phi(x_it'b +
// sigma_u u_i) with u_i standard normal, the unit likelihoods integrated
// over u_i by Gauss-Hermite quadrature (quadpoints, default 8), maximised
// in (b, log sigma_u). Reports sigma_u and rho = sigma_u^2 / (1 + sigma_u^2)
// with the LR test of sigma_u = 0 against the pooled probit.
#include <algorithm>
#include <cmath>
#include <map>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using namespace ldv;
using discrete::error_model;

namespace {

// Gauss-Hermite nodes and weights (weight function exp(-x^2)) of n
// points, by the eigenvalues of the Jacobi matrix (Golub-Welsch).
void gauss_hermite(int n, std::vector<double> &x, std::vector<double> &w) {
  // Only the off-diagonals of J are nonzero, since the Hermite recurrence for exp(-x^2) has a zero
  // diagonal term and off-diagonal terms sqrt(k/2).
  MatrixXd J = MatrixXd::Zero(n, n);
  for (int k = 1; k < n; k++)
    J(k, k - 1) = J(k - 1, k) = std::sqrt(k / 2.0);
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(J);
  x.resize(n);
  w.resize(n);
  for (int i = 0; i < n; i++) {
    x[i] = es.eigenvalues()[i];
    const double v = es.eigenvectors()(0, i);
    // The weight is the total mass sqrt(pi) times the squared first component of the unit
    // eigenvector, so the weights sum to sqrt(pi). For n = 2 the nodes are -0.7071 and 0.7071,
    // each with weight 0.8862.
    w[i] = std::sqrt(M_PI) * v * v;
  }
}

// The panel log-likelihood at th = (b, log sigma_u), with one score row per unit when S is given.
// It holds ModelData by reference, so md must outlive it, and a unit's rows must be adjacent
// because a unit is stored as a first row and a count.
struct ReLik {
  const ModelData &md;
  std::vector<int> first, count; // per unit: first row and number of rows
  std::vector<double> gx, gw;

  double operator()(const VectorXd &th, MatrixXd *S) const {
    const int k = md.k, n = md.n;
    const double ls = th[k];
    // The negated form also turns away a NaN. The bounds keep sigma_u between about 2e-9 and
    // 22026.
    if (!(ls > -20 && ls < 10))
      return NAN;
    const double s = std::exp(ls);
    Eigen::Map<const MatrixXd> X(md.X.data(), n, k);
    VectorXd xb = X * th.head(k);
    const int H = static_cast<int>(gx.size());
    double ll = 0;
    std::vector<double> lh(H);
    MatrixXd dh(H, k + 1);
    for (size_t u = 0; u < first.size(); u++) {
      double lmax = -INFINITY;
      for (int h = 0; h < H; h++) {
        // Substituting u = sqrt(2) x turns the exp(-x^2) rule into one for a standard normal u,
        // and dividing the weights by sqrt(pi) makes them sum to one.
        const double a = M_SQRT2 * gx[h];
        double l = std::log(gw[h] / std::sqrt(M_PI));
        dh.row(h).setZero();
        for (int r = first[u]; r < first[u] + count[u]; r++) {
          // Since 1 - Phi(z) = Phi(-z), flipping the sign of the index serves both outcomes with
          // one formula.
          const double q = md.y[r] == 1 ? 1.0 : -1.0;
          const double z = q * (xb[r] + s * a);
          l += discrete::normal_log_cdf(z);
          if (S) {
            const double lam = q * discrete::normal_mills(z);
            dh.row(h).head(k) += lam * X.row(r);
            // The parameter is log sigma_u, so the chain rule multiplies the derivative in
            // sigma_u, lam * a, by s.
            dh(h, k) += lam * s * a;
          }
        }
        lh[h] = l;
        lmax = std::max(lmax, l);
      }
      double sum = 0;
      VectorXd g = VectorXd::Zero(k + 1);
      for (int h = 0; h < H; h++) {
        // Scaling by the largest node likelihood keeps long units from underflowing: 2000 rows at
        // -0.69 each would give exp(-1380), which is zero. The scale comes back as lmax in the
        // log.
        const double p = std::exp(lh[h] - lmax);
        sum += p;
        if (S)
          g += p * dh.row(h).transpose();
      }
      ll += lmax + std::log(sum);
      // The unit's score is the average of the node gradients weighted by p; the common factor
      // exp(-lmax) cancels in the ratio.
      if (S)
        S->row(u) = g.transpose() / sum;
    }
    return ll;
  }
};

} // namespace

namespace discrete {

Model reprobit_model(ModelData &md, const int *list, const Dataset *dset, OptionFlags opt,
                     PrintBuffer *prn) {
  if (!dataset_is_panel(dset)) {
    vemzo_errmsg_set("probit --random-effects: the data are not a panel");
    return error_model(E_PDWRONG);
  }
  if (opt & (vemzo_opt('R') | vemzo_opt('C'))) {
    vemzo_errmsg_set("probit --random-effects: robust standard errors are not available");
    return error_model(E_BADOPT);
  }
  int H = 8;
  if (opt & vemzo_opt('G')) {
    int err = 0;
    H = get_optval_int(CMD_PROBIT, vemzo_opt('G'), &err);
    if (err || H < 3 || H > 64) {
      vemzo_errmsg_set("probit --quadpoints: give a number from 3 to 64");
      return error_model(E_INVARG);
    }
  }
  for (double v : md.y) {
    if (v != 0 && v != 1) {
      vemzo_errmsg_sprintf("The variable '%s' is not a 0/1 variable.", md.yname.c_str());
      return error_model(E_DATA);
    }
  }
  std::vector<int> dropped;
  // This may remove columns from md, so n and k are read only afterwards.
  int err = drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  const int n = md.n, k = md.k;
  ReLik lik{md, {}, {}, {}, {}};
  gauss_hermite(H, lik.gx, lik.gw);
  for (int i = 0; i < n; i++) {
    // Integer division gives the unit: with frequency 5, observations 0 to 4 are unit 0 and 5 to 9
    // unit 1. Gaps within a unit do not split it, as only a changed quotient starts a new one.
    const int u = md.obs[i] / dset->frequency;
    if (i == 0 || u != md.obs[i - 1] / dset->frequency) {
      lik.first.push_back(i);
      lik.count.push_back(0);
    }
    lik.count.back()++;
  }
  const int G = static_cast<int>(lik.first.size());
  if (G < 2 || n <= k + 1) {
    vemzo_errmsg_set("probit --random-effects: too few units or observations");
    return error_model(E_DF);
  }
  // the pooled probit: start values and the LR test
  LogLik pooled = [&md, n, k](const VectorXd &b, MatrixXd *S) {
    return probit_loglik(md.X.data(), md.y, n, k, b, S);
  };
  LdvFit p0;
  err = ldv_maximize(pooled, n, VectorXd::Zero(k), "probit", 0, nullptr, p0);
  if (err)
    return error_model(err);
  VectorXd th(k + 1);
  th.head(k) = p0.theta;
  th[k] = std::log(0.5);
  LogLik f = [&lik](const VectorXd &t, MatrixXd *S) { return lik(t, S); };
  LdvFit fit;
  // The scores here have one row per unit, hence G, where the pooled fit passes n.
  err = ldv_maximize(f, G, th, "probit --random-effects", opt, prn, fit);
  if (err)
    return error_model(err);
  MatrixXd V;
  if (inverse_neg_hessian(fit.H, V))
    return not_pd_model();
  const double su = std::exp(fit.theta[k]);
  // Delta method: the derivative of exp(log sigma_u) is sigma_u itself.
  const double se_su = su * std::sqrt(V(k, k));
  MlSummary s;
  set_estimates(s, CMD_PROBIT, opt, list_vector(list, false), fit.theta.head(k),
                V.topLeftCorner(k, k));
  s.names = md.xnames;
  s.has_const = md.has_const;
  s.df_num = md.has_const ? k - 1 : k;
  s.dropped = dropped;
  s.ll = fit.ll;
  Eigen::Map<const MatrixXd> X(md.X.data(), n, k);
  VectorXd xb = X * fit.theta.head(k);
  s.yhat.resize(n);
  s.uhat.resize(n);
  for (int i = 0; i < n; i++) {
    // the probability averaged over the effect: Phi(xb / sqrt(1 + su^2))
    s.yhat[i] = 0.5 * std::erfc(-xb[i] / std::sqrt(1 + su * su) / M_SQRT2);
    s.uhat[i] = md.y[i] - s.yhat[i];
  }
  Model m;
  model_init(&m);
  err = fill_ml_model(&m, s, md, dset);
  if (!err) {
    set_ml_criteria(&m, fit.ll, k + 1, n);
    m.fstat = NAN;
    err = add_stat_with_se(&m, "sigma_u", su, se_su);
  }
  if (!err)
    err = model_add_stat(&m, "rho", su * su / (1 + su * su), nullptr);
  // The quadrature or the optimiser can leave the fit a hair below the pooled one, and a negative
  // statistic is set to zero.
  const double lr = std::max(0.0, 2 * (fit.ll - p0.ll));
  // sigma_u = 0 lies on the edge of the parameter space, so the chi-square(1) tail is halved: a
  // statistic of 2.71 gives 0.05 rather than 0.10.
  if (!err)
    err = model_add_test(&m, "Likelihood ratio test of no unit effect", "sigma_u = 0",
                         "Chi-square(1)", lr, 0.5 * chisq_cdf_comp(1, lr));
  if (!err)
    err = set_model_double(&m, "sigma_u", su);
  if (!err)
    err = set_model_double(&m, "se_sigma_u", se_su);
  if (!err)
    err = vemzo_model_set_int(&m, "quadpoints", H);
  if (!err)
    err = set_estimator_name(&m, "Random-effects probit");
  return finished_model(m, err);
}

} // namespace discrete
