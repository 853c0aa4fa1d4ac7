// Bivariate probit: two binary outcomes whose latent errors are standard
// bivariate normal with correlation rho, by maximum likelihood in (b1, b2,
// atanh rho), with the likelihood-ratio test of rho = 0. The bivariate
// normal probabilities follow Genz (2004, Statistics and Computing 14),
// the Drezner-Wesolowsky approach refined with Gauss-Legendre sums.
#include <algorithm>
#include <array>
#include <cmath>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/strings.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using namespace ldv;
using discrete::error_model;

namespace {

constexpr double two_pi = 6.283185307179586476925;

// Standard normal distribution function; erfc keeps its relative precision far in the lower tail,
// where 1 minus the upper part would round to 0.
double Phi(double x) {
  return 0.5 * std::erfc(-x / M_SQRT2);
}

// Gauss-Legendre nodes and weights of n points on [-1, 1], by Newton's
// method on the Legendre polynomial.
struct Legendre {
  std::vector<double> x, w;
  explicit Legendre(int n) {
    for (int i = 0; i < n; i++) {
      // Starting guess close enough for Newton to reach the i-th root: for n = 6 and i = 0 it is
      // about 0.935, against a node at about 0.932.
      double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0;
      for (int it = 0; it < 100; it++) {
        double p1 = 1, p2 = 0;
        // Three-term recurrence; after the loop p1 holds the polynomial of degree n at z and p2
        // the one of degree n - 1, which the derivative below needs.
        for (int j = 1; j <= n; j++) {
          const double p3 = p2;
          p2 = p1;
          p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
        }
        dp = n * (z * p1 - p2) / (z * z - 1);
        const double dz = p1 / dp;
        z -= dz;
        if (std::fabs(dz) < 1e-16)
          break;
      }
      x.push_back(z);
      w.push_back(2 / ((1 - z * z) * dp * dp));
    }
  }
};

// P(X > h, Y > k) for standard normals with correlation r.
double bvnu(double h, double k, double r) {
  // Built once on the first call and then shared by later ones.
  static const Legendre g6(6), g12(12), g20(20);
  // Infinite limits are settled before h * k is formed, because 0 times infinity would be NaN. A
  // limit of minus infinity leaves the other margin alone.
  if (std::isinf(h) && h > 0)
    return 0;
  if (std::isinf(k) && k > 0)
    return 0;
  if (std::isinf(h))
    return std::isinf(k) ? 1 : Phi(-k);
  if (std::isinf(k))
    return Phi(-h);
  // The integrand gets harder as |r| grows, so the rule goes from 6 to 12 to 20 nodes.
  const Legendre &g = std::fabs(r) < 0.3 ? g6 : std::fabs(r) < 0.75 ? g12 : g20;
  const size_t m = g.x.size();
  double hk = h * k, bvn = 0;
  if (std::fabs(r) < 0.925) {
    // The correction to independence is an integral over the angle from 0 to asin(r); asr is half
    // that range, so asr * (1 + x) maps the nodes onto it. With r = 0 it vanishes and the product
    // of the margins remains.
    const double hs = (h * h + k * k) / 2, asr = std::asin(r) / 2;
    for (size_t i = 0; i < m; i++) {
      const double sn = std::sin(asr * (1 + g.x[i]));
      bvn += g.w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
    }
    return bvn * asr / two_pi + Phi(-h) * Phi(-k);
  }
  // Strong negative correlation is treated as positive by replacing Y with -Y, which flips k and
  // hk; the end of the function undoes this.
  if (r < 0) {
    k = -k;
    hk = -hk;
  }
  // At |r| = 1 exactly the correction is skipped, since it would divide by 1 - r * r = 0; bvn
  // stays 0 and the limiting term below is the whole answer.
  if (std::fabs(r) < 1) {
    // The factored form of 1 - r * r loses less precision when r is near 1.
    const double as = (1 - r) * (1 + r);
    double a = std::sqrt(as);
    const double bs = (h - k) * (h - k);
    const double c = (4 - hk) / 8, d = (12 - hk) / 16;
    // Terms with an exponent of -100 or less are too small to matter and are skipped here and in
    // the sum.
    double asr = -(bs / as + hk) / 2;
    if (asr > -100)
      bvn = a * std::exp(asr) * (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
    if (hk > -100) {
      const double b = std::sqrt(bs);
      const double sp = std::sqrt(two_pi) * Phi(-b / a);
      bvn -= std::exp(-hk / 2) * sp * b * (1 - c * bs * (1 - d * bs / 5) / 3);
    }
    // Halved so that a * (1 + x) covers the range from 0 to sqrt(1 - r * r).
    a /= 2;
    double sum = 0;
    for (size_t i = 0; i < m; i++) {
      const double xs = std::pow(a * (1 + g.x[i]), 2), rs = std::sqrt(1 - xs);
      asr = -(bs / xs + hk) / 2;
      if (asr > -100) {
        // sp is the series already integrated in closed form above and ep the exact factor, so the
        // quadrature handles just their small difference.
        const double sp = 1 + c * xs * (1 + d * xs);
        const double ep = std::exp(-hk * (1 - rs) / (2 * (1 + rs))) / rs;
        sum += g.w[i] * std::exp(asr) * (sp - ep);
      }
    }
    bvn = (a * sum - bvn) / two_pi;
  }
  // With r = 1 both variables are the same, and both exceed their limits when one exceeds the
  // larger limit.
  if (r > 0)
    return bvn + Phi(-std::max(h, k));
  bvn = -bvn;
  // For r = -1 the event is h < X < k with the flipped k, empty unless k > h. For h >= 0 upper
  // tails are subtracted instead of two values near 1: h = 1, k = 2 gives 0.1587 - 0.0228 =
  // 0.1359.
  if (k > h)
    bvn += h < 0 ? Phi(k) - Phi(h) : Phi(-h) - Phi(-k);
  return bvn;
}

// The bivariate normal distribution function P(X <= a, Y <= b).
double bvn_cdf(double a, double b, double r) {
  // By symmetry the lower tails at a, b are the upper tails at -a, -b. The floor keeps the
  // logarithm finite and the divisions in bi_lik away from zero.
  return std::max(bvnu(-a, -b, r), 1e-300);
}

// Both equations on one sample: y2 and the rows of Z (n by k2, column by column) line up with the
// observations of md.
struct BiData {
  ModelData md; // y1 and the regressors of the first equation
  std::vector<double> y2, Z;
  std::vector<int> zlist;
  std::vector<std::string> znames;
  int k2 = 0, cvar = 0, y2var = 0;
  std::vector<int> dropped;
};

// Log-likelihood at th = (b1, b2, atanh rho). If S is given, row i receives the derivatives of
// observation i in the same order.
double bi_lik(const BiData &bd, const VectorXd &th, MatrixXd *S) {
  const ModelData &md = bd.md;
  const int n = md.n, k1 = md.k, k2 = bd.k2;
  const double ar = th[k1 + k2];
  // Beyond about 19 tanh rounds to 1 and sq would become 0. The negated test also catches NaN.
  if (!(std::fabs(ar) < 18))
    return NAN;
  const double rho = std::tanh(ar);
  Eigen::Map<const MatrixXd> X(md.X.data(), n, k1), Z(bd.Z.data(), n, k2);
  VectorXd xb = X * th.head(k1), zg = Z * th.segment(k1, k2);
  double ll = 0;
  for (int i = 0; i < n; i++) {
    // Signs turn the four outcomes into one formula: y1 = 1, y2 = 0 gives q1 = 1, q2 = -1, so P is
    // taken at (xb, -zg) with correlation -rho.
    const double q1 = md.y[i] == 1 ? 1 : -1, q2 = bd.y2[i] == 1 ? 1 : -1;
    const double w1 = q1 * xb[i], w2 = q2 * zg[i], rs = q1 * q2 * rho;
    const double P = bvn_cdf(w1, w2, rs);
    ll += std::log(P);
    if (S) {
      const double sq = std::sqrt(1 - rs * rs);
      // Derivative of P in w1: the density at w1 times the probability of the other outcome given
      // w1. g2 mirrors it.
      const double g1 = std::exp(-0.5 * w1 * w1) / std::sqrt(two_pi) * Phi((w2 - rs * w1) / sq);
      const double g2 = std::exp(-0.5 * w2 * w2) / std::sqrt(two_pi) * Phi((w1 - rs * w2) / sq);
      // The joint density is the derivative of P in the correlation. The last score column
      // multiplies it by 1 - rho * rho because the parameter is atanh rho.
      const double phi2 =
          std::exp(-(w1 * w1 - 2 * rs * w1 * w2 + w2 * w2) / (2 * sq * sq)) / (two_pi * sq);
      S->row(i).head(k1) = (q1 * g1 / P) * X.row(i);
      S->row(i).segment(k1, k2) = (q2 * g2 / P) * Z.row(i);
      (*S)(i, k1 + k2) = q1 * q2 * phi2 / P * (1 - rho * rho);
    }
  }
  return ll;
}

int check_binary(const std::vector<double> &y, const char *name) {
  int ones = 0;
  for (double v : y) {
    if (v != 0 && v != 1) {
      vemzo_errmsg_sprintf("The variable '%s' is not a 0/1 variable.", name);
      return E_DATA;
    }
    ones += v == 1;
  }
  // Without both outcomes a probit has no finite maximum for its constant. An empty sample also
  // ends here.
  if (ones == 0 || ones == static_cast<int>(y.size())) {
    vemzo_errmsg_sprintf("biprobit: the dependent variable %s is constant", name);
    return E_DATA;
  }
  return 0;
}

// Splits the list into the two equations, sets up their common sample and fills bd. The steps
// build on each other: md must be final before y2 and Z are drawn from it.
int bi_data(const int *list, Dataset *dset, OptionFlags opt, BiData &bd) {
  if (list == nullptr || list[0] < 3 || list[1] == VEMZO_LISTSEP || list[2] == VEMZO_LISTSEP) {
    vemzo_errmsg_set("biprobit: give two dependent variables and the regressors");
    return E_ARGS;
  }
  bd.y2var = list[2];
  std::vector<int> l1(1, 0), zl(1, 0);
  l1.push_back(list[1]);
  int i = 3;
  for (; i <= list[0] && list[i] != VEMZO_LISTSEP; i++)
    l1.push_back(list[i]);
  const bool own = i <= list[0];
  // Without a separator the second equation reuses the regressors of the first. "1 2 0 3 ; 0 4"
  // gives series 1 on 0 and 3, and series 2 on 0 and 4.
  for (i = own ? i + 1 : 3; i <= list[0] && list[i] != VEMZO_LISTSEP; i++)
    zl.push_back(list[i]);
  l1[0] = static_cast<int>(l1.size()) - 1;
  zl[0] = static_cast<int>(zl.size()) - 1;
  // l1 also counts its dependent variable, hence 2 for one regressor.
  if (l1[0] < 2 || zl[0] < 1) {
    vemzo_errmsg_set("biprobit: each equation needs regressors");
    return E_ARGS;
  }
  // The series beyond the first equation are handed to the setup too, so that one sample serves
  // both equations and the clusters.
  std::vector<int> also = zl;
  also.push_back(bd.y2var);
  int err = discrete::cluster_series(CMD_BIPROBIT, opt, dset, &bd.cvar);
  if (err)
    return err;
  if (bd.cvar > 0)
    also.push_back(bd.cvar);
  also[0] = static_cast<int>(also.size()) - 1;
  err = model_data_setup(l1.data(), dset, 0, bd.md, also.data());
  if (err)
    return err;
  err = discrete::drop_collinear_columns(bd.md, bd.dropped);
  if (err)
    return err;
  bd.y2 = series_at(bd.md, dset, bd.y2var);
  // Checked on the sample in use, so a 0/1 series that is constant there is refused.
  err = check_binary(bd.md.y, bd.md.yname.c_str());
  if (!err)
    err = check_binary(bd.y2, dset->series_names[bd.y2var]);
  if (err)
    return err;
  // A copy of md with the regressors swapped lets the same collinearity check run on the second
  // equation; its y is still y1 and goes unused.
  ModelData mz = bd.md;
  mz.k = zl[0];
  mz.X = model_data_columns(bd.md, dset, zl.data());
  mz.xlist.assign(zl.begin() + 1, zl.end());
  mz.xnames.clear();
  for (int v : mz.xlist)
    mz.xnames.push_back(v == 0 ? "const" : dset->series_names[v]);
  std::vector<int> zdrop;
  err = discrete::drop_collinear_columns(mz, zdrop);
  if (err)
    return err;
  bd.dropped.insert(bd.dropped.end(), zdrop.begin(), zdrop.end());
  bd.Z = mz.X;
  bd.k2 = mz.k;
  bd.zlist = mz.xlist;
  bd.znames = mz.xnames;
  return 0;
}

} // namespace

// Fits each probit alone, then both jointly from those estimates. The separate fits give the
// starting values and also the restricted log-likelihood of the independence test.
Model biprobit_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  BiData bd;
  int err = bi_data(list, dset, opt, bd);
  if (err)
    return error_model(err);
  const ModelData &md = bd.md;
  const int n = md.n, k1 = md.k, k2 = bd.k2;
  // The extra parameter is atanh rho: with k1 = k2 = 3 at least 8 observations are needed.
  if (n <= k1 + k2 + 1) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, k1 + k2 + 1);
    return error_model(E_DF);
  }
  // the two probits alone
  LdvFit f1, f2;
  LogLik p1 = [&](const VectorXd &b, MatrixXd *S) {
    return probit_loglik(md.X.data(), md.y, n, k1, b, S);
  };
  LogLik p2 = [&](const VectorXd &b, MatrixXd *S) {
    return probit_loglik(bd.Z.data(), bd.y2, n, k2, b, S);
  };
  err = ldv_maximize(p1, n, VectorXd::Zero(k1), "biprobit (first probit)", 0, nullptr, f1);
  if (!err)
    err = ldv_maximize(p2, n, VectorXd::Zero(k2), "biprobit (second probit)", 0, nullptr, f2);
  if (err)
    return error_model(err);
  VectorXd th(k1 + k2 + 1);
  th.head(k1) = f1.theta;
  th.segment(k1, k2) = f2.theta;
  // At zero the joint likelihood is the product of the two probits, so the search starts from the
  // restricted maximum.
  th[k1 + k2] = 0;
  LogLik f = [&bd](const VectorXd &t, MatrixXd *S) { return bi_lik(bd, t, S); };
  LdvFit fit;
  err = ldv_maximize(f, n, th, "biprobit", opt, prn, fit);
  if (err)
    return error_model(err);
  discrete::MlSummary s;
  MatrixXd V;
  err = ldv_covariance(fit, f, opt, bd.cvar, md, dset, V, &s.vcv_name);
  if (err)
    return error_model(err);
  const int np = k1 + k2;
  const double rho = std::tanh(fit.theta[np]);
  // Delta method, as the derivative of tanh is 1 - rho * rho: rho = 0.5 with a standard error of
  // 0.2 for atanh rho gives 0.15.
  const double se_rho = (1 - rho * rho) * std::sqrt(V(np, np));
  // Only the regression coefficients go into the table; rho is attached separately below.
  discrete::set_estimates(s, CMD_BIPROBIT, opt, discrete::list_vector(list, false),
                          fit.theta.head(np), V.topLeftCorner(np, np));
  s.names = md.xnames;
  s.names.insert(s.names.end(), bd.znames.begin(), bd.znames.end());
  s.has_const = md.has_const;
  s.df_num = 0;
  s.dropped = bd.dropped;
  s.ll = fit.ll;
  Eigen::Map<const MatrixXd> X(md.X.data(), n, k1);
  VectorXd xb = X * fit.theta.head(k1);
  // Fitted values and residuals concern the first equation alone: the marginal probability that y1
  // is 1.
  s.yhat.resize(n);
  s.uhat.resize(n);
  for (int i = 0; i < n; i++) {
    s.yhat[i] = Phi(xb[i]);
    s.uhat[i] = md.y[i] - s.yhat[i];
  }
  Model m;
  model_init(&m);
  err = discrete::fill_ml_model(&m, s, md, dset);
  if (!err) {
    // Replaces the criteria with ones that count rho as a parameter, hence np + 1.
    set_ml_criteria(&m, fit.ll, np + 1, n);
    m.fstat = NAN;
    err = add_stat_with_se(&m, "rho", rho, se_rho);
  }
  // Convergence tolerance can leave the joint maximum a hair below the sum of the separate ones,
  // so a negative statistic is cut to 0.
  const double lr = std::max(0.0, 2 * (fit.ll - f1.ll - f2.ll));
  // From here on the first error skips the remaining additions and reaches finished_model.
  if (!err)
    err = model_add_test(&m, "Likelihood ratio test of independence", "rho = 0", "Chi-square(1)",
                         lr, chisq_cdf_comp(1, lr));
  if (!err)
    err = set_model_double(&m, "rho", rho);
  if (!err)
    err = set_model_double(&m, "se_rho", se_rho);
  if (!err)
    err = vemzo_model_set_int(&m, "k1", k1);
  if (!err)
    err = vemzo_model_set_int(&m, "y2var", bd.y2var);
  if (!err)
    err = set_estimator_name(&m, "Bivariate probit");
  return discrete::finished_model(m, err);
}
