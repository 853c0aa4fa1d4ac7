// Binary logit and probit by Newton-Raphson: separation checks, Hessian or
// QML covariance, McFadden R-squared, LR test, slopes at the means.
#include <algorithm>
#include <cmath>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>

#include "libvemzo/models/logit_common.h"

namespace discrete {

namespace {

constexpr double inv_sqrt_2pi = 0.39894228040143267794;

// The likelihood that newton_maximize climbs. X_ and y_ only map md's storage, so md must outlive
// the object and its columns must be final before it is built. eta_ and score_ belong to the last
// point passed to derivs, which need not be the best one.
class BinaryProblem : public NewtonProblem {
public:
  BinaryProblem(const ModelData &md, bool probit)
      : X_(md.X.data(), md.n, md.k), y_(md.y.data(), md.n), probit_(probit), eta_(md.n),
        score_(md.n), sqw_(md.n), Xw_(md.n, md.k) {}

  double derivs(const VectorXd &b, VectorXd &g, MatrixXd &H) override {
    eta_.noalias() = X_ * b;
    const Eigen::Index n = eta_.size();
    double ll = 0;
    for (Eigen::Index i = 0; i < n; i++) {
      // Both distributions are symmetric, so F(q * eta) is the probability of the observed
      // outcome. With eta = 0.5 and y = 0, z = -0.5 and F(-0.5) = 1 - F(0.5).
      const double q = y_[i] > 0.5 ? 1.0 : -1.0;
      const double z = q * eta_[i];
      double w;
      if (probit_) {
        const double lam = normal_mills(z);
        ll += normal_log_cdf(z);
        score_[i] = q * lam;
        // Minus the second derivative of the log-likelihood in the index. At z = 0, lam is about
        // 0.798 and w about 0.637; far in the lower tail lam + z nearly cancels, hence the floor
        // at 0 before the square root.
        w = lam * (lam + z);
      } else {
        const double F = logistic_cdf(z);
        ll -= log1pexp(-z);
        score_[i] = q * (1 - F);
        w = F * (1 - F);
      }
      sqw_[i] = std::sqrt(std::max(w, 0.0));
    }
    // g and H are left unset here; newton_maximize does not read them when the value is not
    // finite.
    if (!std::isfinite(ll))
      return ll;
    index_gradient_hessian(X_, score_, sqw_, Xw_, g, H);
    return ll;
  }

  // The largest change that step d makes in any observation's index, a measure that does not
  // depend on the units of the regressors.
  double index_step(const VectorXd &d) override { return (X_ * d).cwiseAbs().maxCoeff(); }

  const VectorXd &eta() const { return eta_; }
  const VectorXd &score() const { return score_; }

private:
  Eigen::Map<const MatrixXd> X_;
  Eigen::Map<const VectorXd> y_;
  bool probit_;
  VectorXd eta_, score_, sqw_;
  MatrixXd Xw_;
};

// The first non-constant regressor whose values split the outcomes: every
// value at y = 0 at or below every value at y = 1, or the reverse.
int separating_column(const ModelData &md) {
  for (int j = 0; j < md.k; j++) {
    const double *x = md.X.data() + static_cast<size_t>(j) * md.n;
    // The infinite starts need both outcomes in the sample: with no ones, lo1 would stay infinite
    // and the first varying column would count as separating. logit_probit ensures this by
    // requiring both 0 and 1.
    double lo0 = INFINITY, hi0 = -INFINITY, lo1 = INFINITY, hi1 = -INFINITY;
    for (int i = 0; i < md.n; i++) {
      if (md.y[i] > 0.5) {
        lo1 = std::min(lo1, x[i]);
        hi1 = std::max(hi1, x[i]);
      } else {
        lo0 = std::min(lo0, x[i]);
        hi0 = std::max(hi0, x[i]);
      }
    }
    if (std::min(lo0, lo1) == std::max(hi0, hi1))
      continue; // constant in the sample
    // A shared boundary value counts too: x of 1, 2 at y = 0 and 2, 3 at y = 1 gives hi0 = lo1 =
    // 2. Separation by a combination of columns is not seen here and shows up only in the fit.
    if (hi0 <= lo1 || hi1 <= lo0)
      return j;
  }
  return -1;
}

bool is_dummy(const double *x, int n) {
  bool zero = false, one = false;
  for (int i = 0; i < n; i++) {
    if (x[i] == 0)
      zero = true;
    else if (x[i] == 1)
      one = true;
    else
      return false;
  }
  return zero && one;
}

double cdf_of(double z, bool probit) {
  return probit ? 0.5 * std::erfc(-z / M_SQRT2) : logistic_cdf(z);
}

double pdf_of(double z, bool probit) {
  if (probit)
    return inv_sqrt_2pi * std::exp(-0.5 * z * z);
  double F = logistic_cdf(z);
  return F * (1 - F);
}

} // namespace

Model binary_model(ModelData &md, const int *list, const Dataset *dset, int ci, OptionFlags opt,
                   int cvar, PrintBuffer *prn) {
  const bool probit = ci == CMD_PROBIT;
  // the message counts the model as specified, before collinear columns go
  const int k_asked = md.k;
  std::vector<int> dropped;
  int err = drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  const int n = md.n, k = md.k;
  if (n <= k) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, k_asked);
    return error_model(E_DF);
  }
  int sep = separating_column(md);
  if (sep >= 0) {
    vemzo_errmsg_sprintf("%s perfectly predicts the outcome", md.xnames[sep].c_str());
    return error_model(E_DATA);
  }

  BinaryProblem prob(md, probit);
  VectorXd b = VectorXd::Zero(k);
  NewtonResult nr = newton_maximize(prob, b, max_newton_iters, (opt & vemzo_opt('V')) != 0, prn);
  // The last trial inside newton_maximize may have been rejected, leaving eta and score at another
  // point. This evaluation brings them back to b for the count, the scores and the fitted values
  // below.
  prob.derivs(b, nr.g, nr.H);
  int certain = 0;
  for (int i = 0; i < n; i++) {
    double q = md.y[i] > 0.5 ? 1.0 : -1.0;
    if (1 - cdf_of(q * prob.eta()[i], probit) < certain_tol)
      certain++;
  }
  if (nr.err || !nr.hessian_ok)
    return newton_failure(nr, probit ? "probit" : "logit", certain,
                          "The regressors predict the outcome perfectly", " (separation)");

  MlSummary s;
  MatrixXd V;
  auto scores = [&] { return index_scores(prob.score(), md); };
  if (ml_covariance(nr.H, opt, cvar, md, dset, scores, V, &s.vcv_name))
    return not_pd_model();

  // the null model: the share of ones with a constant, else p = 1/2
  int n1 = 0;
  for (double v : md.y)
    n1 += v > 0.5;
  // Both outcomes occur, so neither logarithm is of zero. With 4 ones in 10, ll0 is 4 log 0.4 + 6
  // log 0.6 = -6.73; without a constant it is 10 log 0.5 = -6.93.
  const double pbar = static_cast<double>(n1) / n;
  const double ll0 =
      md.has_const ? n1 * std::log(pbar) + (n - n1) * std::log(1 - pbar) : n * std::log(0.5);

  set_estimates(s, ci, opt, list_vector(list, false), b, V);
  s.names = md.xnames;
  s.ll = nr.ll;
  s.has_const = md.has_const;
  // With the constant as the only regressor this is 0, which makes the LR statistic NAN and leaves
  // the slopes out of the model.
  s.df_num = md.has_const ? k - 1 : k;
  s.lr_chisq = s.df_num > 0 ? 2 * (nr.ll - ll0) : NAN;
  s.dropped = dropped;
  s.yhat.resize(n);
  s.uhat.resize(n);
  int correct = 0;
  for (int i = 0; i < n; i++) {
    double p = cdf_of(prob.eta()[i], probit);
    s.yhat[i] = p;
    s.uhat[i] = md.y[i] - p;
    correct += (p > 0.5) == (md.y[i] > 0.5);
  }

  Model m;
  err = fill_discrete_model(&m, s, md, dset, ll0, k);

  // slopes at the means; 0/1 regressors by the discrete change
  Eigen::Map<const MatrixXd> X(md.X.data(), n, k);
  VectorXd xbar = X.colwise().mean().transpose();
  const double zbar = xbar.dot(b);
  const double fbar = pdf_of(zbar, probit);
  bool any_dummy = false;
  double *slopes = g_new(double, k);
  for (int j = 0; j < k; j++) {
    const double *x = md.X.data() + static_cast<size_t>(j) * n;
    if (md.xlist[j] == 0) {
      slopes[j] = NAN;
    } else if (is_dummy(x, n)) {
      any_dummy = true;
      // The index with this regressor at 1 and at 0, the others at their means. For zbar = 0.2, b
      // = 1 and a mean of 0.4 these are 0.8 and -0.2, a logit change of 0.690 - 0.450 = 0.240.
      slopes[j] =
          cdf_of(zbar + b[j] * (1 - xbar[j]), probit) - cdf_of(zbar - b[j] * xbar[j], probit);
    } else {
      slopes[j] = fbar * b[j];
    }
  }
  if (!err)
    err = vemzo_model_set_int(&m, "binary", 1);
  if (!err && !(opt & vemzo_opt('P')) && s.df_num > 0) {
    err = vemzo_model_set_data(&m, "slopes", slopes, MODEL_DATA_DOUBLE_ARRAY, k * sizeof(double));
    // The array is given up whether or not the call succeeded; the null pointer turns the g_free
    // below into a no-op.
    slopes = nullptr;
    if (!err)
      err =
          model_add_note(&m, any_dummy ? "Slopes are evaluated at the means of the regressors; "
                                         "for 0/1 regressors they are the change in probability "
                                         "from 0 to 1.\n"
                                       : "Slopes are evaluated at the means of the regressors.\n");
  }
  g_free(slopes);
  if (!err)
    err = add_correct_stat(&m, correct, n);
  if (!err)
    err = model_add_stat(&m, "f(beta'x) at mean of independent vars", fbar, nullptr);
  return finished_model(m, err);
}

} // namespace discrete
