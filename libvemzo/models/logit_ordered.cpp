// Ordered logit and probit by Newton-Raphson: slope coefficients and cut
// points, P(y = j) = F(cut_j - x'b) - F(cut_{j-1} - x'b).
#include <algorithm>
#include <cmath>
#include <string>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>

#include "libvemzo/models/logit_common.h"

namespace discrete {

namespace {

constexpr double inv_sqrt_2pi = 0.39894228040143267794;

// The link: cdf, complementary cdf, density and its derivative.
struct Link {
  bool probit;
  // erfc keeps its relative precision far in the lower tail, where one minus the upper tail would
  // round to 0.
  double cdf(double x) const { return probit ? 0.5 * std::erfc(-x / M_SQRT2) : logistic_cdf(x); }
  // Both densities are symmetric about 0, so 1 - F(x) = F(-x), which avoids a subtraction from 1.
  double ccdf(double x) const { return cdf(-x); }
  double pdf(double x) const {
    if (probit)
      return inv_sqrt_2pi * std::exp(-0.5 * x * x);
    double F = logistic_cdf(x);
    return F * (1 - F);
  }
  double dpdf(double x) const {
    if (probit)
      return -x * pdf(x);
    double F = logistic_cdf(x);
    return F * (1 - F) * (1 - 2 * F);
  }
  // Needs 0 < p < 1. The logit of 0.75 is log(3) = 1.099.
  double quantile(double p) const { return probit ? normal_cdf_inverse(p) : std::log(p / (1 - p)); }
};

// Newton problem with theta = slopes, then J - 1 increasing cut points. derivs stores the index
// eta_ and the index score seta_, which scores, eta and gen_resid hand out later, so these are
// valid only for the theta of the latest derivs call that ran to its end. X_ and cat_ refer to the
// caller's storage, which must stay in place while the object is used.
class OrderedProblem : public NewtonProblem {
public:
  OrderedProblem(const ModelData &md, const std::vector<int> &cat, int ncat, bool probit)
      : X_(md.X.data(), md.n, md.k), cat_(cat), J_(ncat), link_{probit}, eta_(md.n), seta_(md.n),
        w_(md.n), M_(md.n, ncat - 1), Xw_(md.n, md.k) {}

  // Probability of the observed category and the pieces of the derivatives
  // for observation i at index eta and cut points c.
  double prob(int i, double eta, const double *c, double &ga, double &gb, double &ha,
              double &hb) const {
    const int j = cat_[i];
    const bool top = j == J_ - 1, bottom = j == 0;
    const double a = top ? INFINITY : c[j] - eta;
    const double b = bottom ? -INFINITY : c[j - 1] - eta;
    double P;
    // When both limits lie in the upper tail the cdfs are near 1 and their difference loses its
    // digits, so upper-tail probabilities are subtracted instead. For logit with b = 40 and a = 41
    // both cdfs round to 1, while the complements still give about 2.7e-18.
    if (!bottom && b > 0)
      P = link_.ccdf(b) - (top ? 0.0 : link_.ccdf(a));
    else
      P = (top ? 1.0 : link_.cdf(a)) - (bottom ? 0.0 : link_.cdf(b));
    // Infinite limits get 0 explicitly: the probit dpdf would compute infinity times 0, which is
    // NaN.
    const double fa = top ? 0 : link_.pdf(a), fb = bottom ? 0 : link_.pdf(b);
    const double dfa = top ? 0 : link_.dpdf(a), dfb = bottom ? 0 : link_.dpdf(b);
    // These ratios are meaningless when P is 0, so derivs tests P before using them.
    ga = fa / P;
    gb = fb / P;
    ha = dfa / P;
    hb = dfb / P;
    return P;
  }

  double derivs(const VectorXd &th, VectorXd &g, MatrixXd &H) override {
    const Eigen::Index k = X_.cols(), nc = J_ - 1, n = X_.rows();
    const double *c = th.data() + k;
    // Cut points out of order would give a category a negative probability. The negated test also
    // rejects NaN, and -INFINITY tells the maximiser that this theta is not admissible.
    for (Eigen::Index j = 1; j < nc; j++)
      if (!(c[j] > c[j - 1]))
        return -INFINITY;
    eta_.noalias() = X_ * th.head(k);
    VectorXd gc = VectorXd::Zero(nc);
    MatrixXd Hcc = MatrixXd::Zero(nc, nc);
    M_.setZero();
    double ll = 0;
    for (Eigen::Index i = 0; i < n; i++) {
      double ga, gb, ha, hb;
      const double P = prob(static_cast<int>(i), eta_[i], c, ga, gb, ha, hb);
      if (!(P > 0))
        return -INFINITY;
      ll += std::log(P);
      // The index enters both limits with a minus sign, hence the score -d. In the top category ga
      // is 0 and the score is +gb: a larger index makes that category more likely.
      const double d = ga - gb;
      seta_[i] = -d;
      w_[i] = (ha - hb) - d * d;
      const int j = cat_[i];
      // Category j has cut j as its upper and cut j - 1 as its lower limit, so an observation
      // touches at most two cut points. M_ collects the cross derivatives of index and cut points,
      // to be multiplied by X' below.
      if (j < J_ - 1) {
        gc[j] += ga;
        Hcc(j, j) += ha - ga * ga;
        M_(i, j) = -ha + d * ga;
      }
      if (j > 0) {
        gc[j - 1] -= gb;
        Hcc(j - 1, j - 1) += -hb - gb * gb;
        M_(i, j - 1) = hb - d * gb;
      }
      // Only a middle category has two finite limits and so links neighbouring cut points; both
      // triangles are filled because Hcc is copied whole into H.
      if (j > 0 && j < J_ - 1) {
        Hcc(j, j - 1) += ga * gb;
        Hcc(j - 1, j) += ga * gb;
      }
    }
    if (!std::isfinite(ll))
      return ll;
    g.resize(k + nc);
    g.head(k).noalias() = X_.transpose() * seta_;
    g.tail(nc) = gc;
    H.resize(k + nc, k + nc);
    Xw_.noalias() = w_.asDiagonal() * X_;
    H.topLeftCorner(k, k).noalias() = X_.transpose() * Xw_;
    H.topRightCorner(k, nc).noalias() = X_.transpose() * M_;
    H.bottomLeftCorner(nc, k) = H.topRightCorner(k, nc).transpose();
    H.bottomRightCorner(nc, nc) = Hcc;
    return ll;
  }

  double index_step(const VectorXd &d) override {
    const Eigen::Index k = X_.cols();
    // A limit is a cut point minus an index, so the sum of the two largest changes bounds the move
    // of any limit: 0.2 and 0.3 give at most 0.5.
    return (X_ * d.head(k)).cwiseAbs().maxCoeff() + d.tail(J_ - 1).cwiseAbs().maxCoeff();
  }

  // Per-observation scores at the last evaluation (n by k + J - 1).
  MatrixXd scores(const VectorXd &th) const {
    const Eigen::Index k = X_.cols(), n = X_.rows();
    MatrixXd S = MatrixXd::Zero(n, k + J_ - 1);
    S.leftCols(k) = seta_.asDiagonal() * X_;
    for (Eigen::Index i = 0; i < n; i++) {
      double ga, gb, ha, hb;
      // derivs keeps ga and gb only as sums over observations, so they are worked out again here;
      // th must be the theta that eta_ was computed from.
      prob(static_cast<int>(i), eta_[i], th.data() + k, ga, gb, ha, hb);
      const int j = cat_[i];
      if (j < J_ - 1)
        S(i, k + j) += ga;
      if (j > 0)
        S(i, k + j - 1) -= gb;
    }
    return S;
  }

  const VectorXd &eta() const { return eta_; }
  const VectorXd &gen_resid() const { return seta_; }
  const Link &link() const { return link_; }

private:
  Eigen::Map<const MatrixXd> X_;
  const std::vector<int> &cat_;
  int J_;
  Link link_;
  VectorXd eta_, seta_, w_;
  MatrixXd M_, Xw_;
};

} // namespace

Model ordered_model(ModelData &md, const int *list, const Dataset *dset, int ci, OptionFlags opt,
                    int cvar, const std::vector<double> &yvals, PrintBuffer *prn) {
  const bool probit = ci == CMD_PROBIT;
  const char *what = probit ? "ordered probit" : "ordered logit";
  // Remembered for the note at the end, since has_const is overwritten below.
  const bool const_dropped = md.has_const;
  // the message counts the model as specified, before collinear columns go
  const int k_asked = md.k - (md.has_const ? 1 : 0);
  if (md.has_const) {
    // X is stored column by column, so column j fills the values from j * n up to (j + 1) * n:
    // with n = 100 and j = 2, 200 to 299. X, xlist, xnames and k must change together.
    auto it = std::find(md.xlist.begin(), md.xlist.end(), 0);
    const size_t j = static_cast<size_t>(it - md.xlist.begin());
    md.X.erase(md.X.begin() + j * md.n, md.X.begin() + (j + 1) * md.n);
    md.xlist.erase(it);
    md.xnames.erase(md.xnames.begin() + j);
    md.k--;
  }
  if (md.k == 0) {
    vemzo_errmsg_sprintf("%s: no regressors besides the constant", what);
    return error_model(E_NOVARS);
  }
  // screen for collinearity with a constant first in place: the cut points
  // act as one, so a regressor constant in the sample (or a set of dummies
  // that sum to one) cannot be estimated
  md.X.insert(md.X.begin(), md.n, 1.0);
  md.xlist.insert(md.xlist.begin(), 0);
  md.xnames.insert(md.xnames.begin(), "const");
  md.k++;
  md.has_const = true;
  std::vector<int> dropped;
  int err = drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  // then the constant goes: the cut points take its place
  md.X.erase(md.X.begin(), md.X.begin() + md.n);
  md.xlist.erase(md.xlist.begin());
  md.xnames.erase(md.xnames.begin());
  md.k--;
  md.has_const = false;
  // Reached when, for example, the sole regressor does not vary in the sample.
  if (md.k == 0) {
    vemzo_errmsg_sprintf("%s: no regressor is left besides the constant", what);
    return error_model(E_NOVARS);
  }
  const int n = md.n, k = md.k, J = static_cast<int>(yvals.size());
  const int np = k + J - 1;
  if (n <= np) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, k_asked + J - 1);
    return error_model(E_DF);
  }
  std::vector<int> cat, count;
  categorize(md, yvals, cat, count);

  // Built only after the last change to md.X, whose storage it maps.
  OrderedProblem prob(md, cat, J, probit);
  VectorXd th = VectorXd::Zero(np);
  const double ll0 = shares_loglik(count, n);
  double cum = 0;
  // With zero slopes, cuts at the quantiles of the cumulative shares reproduce the sample shares,
  // so the search starts at ll0. Counts 20, 30, 50 under logit give log(0.2 / 0.8) = -1.386 and
  // log(0.5 / 0.5) = 0. An empty middle category would give two equal cuts, which derivs rejects.
  for (int j = 0; j < J - 1; j++) {
    cum += count[j];
    th[k + j] = prob.link().quantile(cum / n);
  }
  NewtonResult nr = newton_maximize(prob, th, max_newton_iters, (opt & vemzo_opt('V')) != 0, prn);
  // Brings eta_ and seta_ to the final th, since the failure count, the scores, the fitted values
  // and the residuals are all read from them.
  double llf = prob.derivs(th, nr.g, nr.H);
  if (nr.err || !nr.hessian_ok || !std::isfinite(llf)) {
    // certainty of the observed category marks separation
    int certain = 0;
    if (std::isfinite(llf))
      for (int i = 0; i < n; i++) {
        double ga, gb, ha, hb;
        if (1 - prob.prob(i, prob.eta()[i], th.data() + k, ga, gb, ha, hb) < certain_tol)
          certain++;
      }
    return newton_failure(nr, what, certain,
                          std::string(what) + ": the regressors predict the outcome perfectly",
                          " (separation)");
  }
  MlSummary s;
  MatrixXd V;
  auto scores = [&] { return prob.scores(th); };
  if (ml_covariance(nr.H, opt, cvar, md, dset, scores, V, &s.vcv_name))
    return not_pd_model();

  set_estimates(s, ci, opt, list_vector(list, true), th, V);
  // Slopes first, then cut points, as in th.
  s.names = md.xnames;
  for (int j = 1; j < J; j++)
    s.names.push_back("cut" + std::to_string(j));
  s.ll = nr.ll;
  s.has_const = false;
  s.df_num = k;
  s.lr_chisq = 2 * (nr.ll - ll0);
  s.dropped = dropped;
  // The fitted values are the index x'b, not probabilities, and the residuals are the derivatives
  // of lnL with respect to that index.
  s.yhat.assign(prob.eta().data(), prob.eta().data() + n);
  s.uhat.assign(prob.gen_resid().data(), prob.gen_resid().data() + n);

  // the most probable category against the observed one
  int correct = 0;
  const Link &L = prob.link();
  for (int i = 0; i < n; i++) {
    // Category probabilities are differences of successive cdf values: 0.2 and 0.7 at two cuts
    // give 0.2, 0.5 and 0.3, so category 1 is chosen. Starting best at -1 lets the first category
    // in, and a tie keeps the lower one.
    double best = -1, lower = 0;
    int jbest = 0;
    for (int j = 0; j < J; j++) {
      double upper = j < J - 1 ? L.cdf(th[k + j] - prob.eta()[i]) : 1.0;
      if (upper - lower > best) {
        best = upper - lower;
        jbest = j;
      }
      lower = upper;
    }
    correct += jbest == cat[i];
  }

  Model m;
  err = fill_discrete_model(&m, s, md, dset, ll0, np);
  if (!err)
    err = vemzo_model_set_int(&m, "ordered", 1);
  if (!err && const_dropped)
    err = model_add_note(&m, "The constant was dropped: the cut points take its place.\n");
  if (!err)
    err = add_correct_stat(&m, correct, n);
  return finished_model(m, err);
}

} // namespace discrete
