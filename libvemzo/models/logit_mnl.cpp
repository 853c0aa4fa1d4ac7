// Multinomial logit by Newton-Raphson: one coefficient vector per outcome
// against the lowest outcome (the base), stacked by outcome.
#include <algorithm>
#include <cmath>
#include <string>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/logit_common.h"

namespace discrete {

namespace {

// A Newton problem for newton_maximize that mnl_model also queries afterwards: derivs leaves the
// probabilities P_ and the residuals S_ of its latest theta behind, and prob and scores only read
// these, so they answer for whatever theta derivs saw last. X_ and cat_ refer to the caller's
// storage, which must outlive the object and not be resized.
class MnlProblem : public NewtonProblem {
public:
  MnlProblem(const ModelData &md, const std::vector<int> &cat, int J)
      : X_(md.X.data(), md.n, md.k), cat_(cat), J_(J), E_(md.n, J - 1), P_(md.n, J - 1),
        S_(md.n, J - 1), w_(md.n), Xw_(md.n, md.k) {}

  double derivs(const VectorXd &th, VectorXd &g, MatrixXd &H) override {
    const Eigen::Index k = X_.cols(), n = X_.rows(), m1 = J_ - 1;
    Eigen::Map<const MatrixXd> B(th.data(), k, m1);
    E_.noalias() = X_ * B;
    double ll = 0;
    for (Eigen::Index i = 0; i < n; i++) {
      // The base has index 0, so the maximum starts there. Subtracting it keeps every exponent at
      // or below 0 and exp cannot overflow: an index of 800 becomes exp(0) = 1, and the base's
      // share exp(-800) harmlessly goes to 0.
      double mx = 0;
      for (Eigen::Index j = 0; j < m1; j++)
        mx = std::max(mx, E_(i, j));
      double denom = std::exp(-mx);
      for (Eigen::Index j = 0; j < m1; j++) {
        P_(i, j) = std::exp(E_(i, j) - mx);
        denom += P_(i, j);
      }
      for (Eigen::Index j = 0; j < m1; j++) {
        P_(i, j) /= denom;
        S_(i, j) = (cat_[i] == j + 1 ? 1.0 : 0.0) - P_(i, j);
      }
      // The log of the sum over outcomes is mx + log(denom). With J = 2, index 2 and outcome 1
      // observed: 2 - 2 - log(exp(-2) + 1) = -0.127.
      ll += (cat_[i] > 0 ? E_(i, cat_[i] - 1) : 0.0) - mx - std::log(denom);
    }
    if (!std::isfinite(ll))
      return ll;
    g.resize(k * m1);
    Eigen::Map<MatrixXd> G(g.data(), k, m1);
    G.noalias() = X_.transpose() * S_;
    H.resize(k * m1, k * m1);
    // Block (j, l) is X' diag(w) X with w = -p_j (1[j = l] - p_l): for p_j = 0.2 and p_l = 0.3 the
    // weight is -0.16 on the diagonal and +0.06 off it. Only l >= j is computed; the lower blocks
    // are the transposes.
    for (Eigen::Index j = 0; j < m1; j++) {
      for (Eigen::Index l = j; l < m1; l++) {
        for (Eigen::Index i = 0; i < n; i++)
          w_[i] = -P_(i, j) * ((j == l ? 1.0 : 0.0) - P_(i, l));
        Xw_.noalias() = w_.asDiagonal() * X_;
        H.block(j * k, l * k, k, k).noalias() = X_.transpose() * Xw_;
        if (l != j)
          H.block(l * k, j * k, k, k) = H.block(j * k, l * k, k, k).transpose();
      }
    }
    return ll;
  }

  double index_step(const VectorXd &d) override {
    Eigen::Map<const MatrixXd> D(d.data(), X_.cols(), J_ - 1);
    return (X_ * D).cwiseAbs().maxCoeff();
  }

  // Scores at the last evaluation: n by k (J - 1), blocks by outcome.
  MatrixXd scores() const {
    const Eigen::Index k = X_.cols();
    MatrixXd S(X_.rows(), k * (J_ - 1));
    // Blocks follow the stacking of theta, so column j * k + c belongs to regressor c of outcome j
    // + 1.
    for (int j = 0; j < J_ - 1; j++)
      S.middleCols(j * k, k) = S_.col(j).asDiagonal() * X_;
    return S;
  }

  // Probability of outcome j (0 the base) at observation i, last evaluation.
  double prob(Eigen::Index i, int j) const {
    if (j > 0)
      return P_(i, j - 1);
    return 1 - P_.row(i).sum();
  }

private:
  Eigen::Map<const MatrixXd> X_;
  const std::vector<int> &cat_;
  int J_;
  MatrixXd E_, P_, S_;
  VectorXd w_;
  MatrixXd Xw_;
};

} // namespace

Model mnl_model(ModelData &md, const int *list, const Dataset *dset, OptionFlags opt, int cvar,
                const std::vector<double> &yvals, PrintBuffer *prn) {
  // the message counts the model as specified, before collinear columns go
  const int k_asked = md.k;
  std::vector<int> dropped;
  int err = drop_collinear_columns(md, dropped);
  if (err)
    return error_model(err);
  const int n = md.n, k = md.k, J = static_cast<int>(yvals.size());
  const int np = k * (J - 1);
  if (n <= np) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", n, k_asked * (J - 1));
    return error_model(E_DF);
  }
  std::vector<int> cat, count;
  categorize(md, yvals, cat, count);

  MnlProblem prob(md, cat, J);
  // Zero coefficients give every outcome probability 1 / J, an admissible start for any data.
  VectorXd th = VectorXd::Zero(np);
  NewtonResult nr = newton_maximize(prob, th, max_newton_iters, (opt & vemzo_opt('V')) != 0, prn);
  // Evaluates once more at the final th, so that P_ and S_ belong to it whatever point the search
  // tried last; the certainty count, the scores and the predictions below depend on this.
  double llf = prob.derivs(th, nr.g, nr.H);
  if (nr.err || !nr.hessian_ok || !std::isfinite(llf)) {
    int certain = 0;
    // The count is skipped when lnL is not finite, since the probabilities then mean nothing.
    for (int i = 0; i < n && std::isfinite(llf); i++)
      if (1 - prob.prob(i, cat[i]) < certain_tol)
        certain++;
    return newton_failure(nr, "Multinomial logit", certain,
                          "Multinomial logit: the regressors predict the outcome perfectly",
                          " (separation)");
  }
  MlSummary s;
  MatrixXd V;
  auto scores = [&] { return prob.scores(); };
  if (ml_covariance(nr.H, opt, cvar, md, dset, scores, V, &s.vcv_name))
    return not_pd_model();

  // With a constant the null model reproduces the sample shares; without one, zero slopes leave 1
  // / J for each outcome, so 90 observations on 3 outcomes give 90 log(1/3) = -98.9.
  const double ll0 = md.has_const ? shares_loglik(count, n) : n * std::log(1.0 / J);
  set_estimates(s, CMD_LOGIT, opt, list_vector(list, false), th, V);
  // Outcome outside, regressor inside: the order of th. Names longer than 63 bytes are cut by
  // g_snprintf.
  for (int j = 1; j < J; j++)
    for (int c = 0; c < k; c++) {
      char buf[64];
      g_snprintf(buf, sizeof buf, "%g:%s", yvals[j], md.xnames[c].c_str());
      s.names.push_back(buf);
    }
  s.ll = nr.ll;
  s.has_const = md.has_const;
  s.df_num = (J - 1) * (md.has_const ? k - 1 : k);
  s.lr_chisq = s.df_num > 0 ? 2 * (nr.ll - ll0) : NAN;
  s.dropped = dropped;
  s.yhat.resize(n);
  int correct = 0;
  for (int i = 0; i < n; i++) {
    // The strict comparison resolves ties in favour of the lower outcome, the base first.
    int jbest = 0;
    for (int j = 1; j < J; j++)
      if (prob.prob(i, j) > prob.prob(i, jbest))
        jbest = j;
    s.yhat[i] = yvals[jbest];
    correct += jbest == cat[i];
  }

  Model m;
  err = fill_discrete_model(&m, s, md, dset, ll0, np);
  if (!err)
    err = vemzo_model_set_int(&m, "multinom", 1);
  if (!err) {
    Matrix *yv = vemzo_matrix_alloc(J, 1);
    if (yv == nullptr) {
      err = E_ALLOC;
    } else {
      for (int j = 0; j < J; j++)
        yv->val[j] = yvals[j];
      err = vemzo_model_set_data(&m, "yvals", yv, MODEL_DATA_MATRIX, 0);
    }
  }
  if (!err) {
    char note[128];
    g_snprintf(note, sizeof note,
               "Outcome %g is the base: the coefficients of each other "
               "outcome are named \"outcome:regressor\".\n",
               yvals[0]);
    err = model_add_note(&m, note);
  }
  if (!err)
    err = add_correct_stat(&m, correct, n);
  // Each step above runs only while err is 0, so the first failure is the one passed on here.
  return finished_model(m, err);
}

} // namespace discrete
