// Count-data models by maximum likelihood: Poisson (log link, optional
// exposure) and negative binomial NB2 (var = mu + alpha mu^2, the default)
// and NB1 (var = mu (1 + alpha), option M), alpha estimated with the slopes.
#include <algorithm>
#include <cmath>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

#include "libvemzo/models/logit_common.h"

using namespace discrete;

namespace {

class PoissonProblem : public NewtonProblem {
public:
  PoissonProblem(const double *X, int n, int k, const std::vector<double> &y,
                 const std::vector<double> &off)
      : X_(X, n, k), y_(y.data(), n), off_(off.data(), n), eta_(n), score_(n), sqw_(n), Xw_(n, k) {
    lgy_ = 0;
    for (double v : y)
      lgy_ += std::lgamma(v + 1);
  }

  double derivs(const VectorXd &b, VectorXd &g, MatrixXd &H) override {
    eta_.noalias() = X_ * b;
    eta_ += off_;
    double ll = -lgy_;
    for (Eigen::Index i = 0; i < eta_.size(); i++) {
      const double mu = std::exp(eta_[i]);
      ll += y_[i] * eta_[i] - mu;
      score_[i] = y_[i] - mu;
      sqw_[i] = std::sqrt(mu);
    }
    if (!std::isfinite(ll))
      return -INFINITY;
    index_gradient_hessian(X_, score_, sqw_, Xw_, g, H);
    return ll;
  }

  double index_step(const VectorXd &d) override {
    return X_.cols() ? (X_ * d).cwiseAbs().maxCoeff() : 0.0;
  }

  const VectorXd &eta() const { return eta_; }
  const VectorXd &score() const { return score_; }

private:
  Eigen::Map<const MatrixXd> X_;
  Eigen::Map<const VectorXd> y_, off_;
  VectorXd eta_, score_, sqw_;
  MatrixXd Xw_;
  double lgy_;
};

// lgamma(y + r) - lgamma(r), digamma(y + r) - digamma(r) and
// trigamma(r) - trigamma(y + r) for a count y: by their finite sums for
// moderate y (exact, and free of cancellation when r is large).
void gamma_diffs(double y, double r, double &S, double &D1, double &D2) {
  if (y <= 300) {
    S = D1 = D2 = 0;
    const int m = static_cast<int>(y);
    for (int j = 0; j < m; j++) {
      const double u = r + j;
      S += std::log(u);
      D1 += 1 / u;
      D2 += 1 / (u * u);
    }
    return;
  }
  S = std::lgamma(y + r) - std::lgamma(r);
  D1 = boost::math::digamma(y + r) - boost::math::digamma(r);
  D2 = boost::math::trigamma(r) - boost::math::trigamma(y + r);
}

// Negative binomial in (b, log alpha).
class NegbinProblem : public NewtonProblem {
public:
  NegbinProblem(const double *X, int n, int k, const std::vector<double> &y,
                const std::vector<double> &off, bool nb1)
      : X_(X, n, k), y_(y.data(), n), off_(off.data(), n), nb1_(nb1), eta_(n), geta_(n), glam_(n),
        heta_(n), hel_(n), Xw_(n, k) {
    lgy_ = 0;
    for (double v : y)
      lgy_ += std::lgamma(v + 1);
  }

  double derivs(const VectorXd &th, VectorXd &g, MatrixXd &H) override {
    const Eigen::Index k = X_.cols(), n = X_.rows();
    const double lam = th[k];
    if (!(lam > -40 && lam < 40))
      return -INFINITY;
    const double a = std::exp(lam);
    eta_.noalias() = X_ * th.head(k);
    eta_ += off_;
    double ll = -lgy_, gl = 0, hll = 0;
    for (Eigen::Index i = 0; i < n; i++) {
      const double y = y_[i], mu = std::exp(eta_[i]);
      double S, D1, D2;
      if (!nb1_) {
        const double r = 1 / a, am = a * mu, l1 = std::log1p(am), den = 1 + am;
        gamma_diffs(y, r, S, D1, D2);
        ll += S + y * std::log(am) - (y + r) * l1;
        const double T1 = (l1 - D1) / a;
        geta_[i] = (y - mu) / den;
        glam_[i] = T1 + (y - mu) / den;
        heta_[i] = -mu * (1 + a * y) / (den * den);
        hel_[i] = -am * (y - mu) / (den * den);
        hll += mu / den - D2 / (a * a) - T1 - am * (y - mu) / (den * den);
      } else {
        const double r = mu / a, L = std::log1p(a), q = a / (1 + a);
        gamma_diffs(y, r, S, D1, D2);
        ll += S + y * lam - (y + r) * L;
        const double u = r * (D1 - L), v = r * r * D2;
        geta_[i] = u;
        glam_[i] = -u + y - (y + r) * q;
        heta_[i] = u - v;
        hel_[i] = -u + v - r * q;
        hll += u - v + 2 * r * q - (y + r) * q * (1 - q);
      }
      gl += glam_[i];
    }
    if (!std::isfinite(ll))
      return -INFINITY;
    g.resize(k + 1);
    g.head(k).noalias() = X_.transpose() * geta_;
    g[k] = gl;
    H.resize(k + 1, k + 1);
    Xw_.noalias() = heta_.asDiagonal() * X_;
    H.topLeftCorner(k, k).noalias() = X_.transpose() * Xw_;
    H.col(k).head(k).noalias() = X_.transpose() * hel_;
    H.row(k).head(k) = H.col(k).head(k).transpose();
    H(k, k) = hll;
    return ll;
  }

  double index_step(const VectorXd &d) override {
    const Eigen::Index k = X_.cols();
    double s = k ? (X_ * d.head(k)).cwiseAbs().maxCoeff() : 0.0;
    return s + std::fabs(d[k]);
  }

  MatrixXd scores() const {
    const Eigen::Index k = X_.cols();
    MatrixXd S(X_.rows(), k + 1);
    S.leftCols(k) = geta_.asDiagonal() * X_;
    S.col(k) = glam_;
    return S;
  }

  const VectorXd &eta() const { return eta_; }

private:
  Eigen::Map<const MatrixXd> X_;
  Eigen::Map<const VectorXd> y_, off_;
  bool nb1_;
  VectorXd eta_, geta_, glam_, heta_, hel_;
  MatrixXd Xw_;
  double lgy_;
};

const char *count_name(int ci, bool nb1) {
  return ci == CMD_POISSON ? "Poisson" : nb1 ? "NB1" : "NB2";
}

// Observations with y = 0 whose fitted mean is numerically zero: the mark of
// a regressor combination that predicts zero counts perfectly.
int certain_zeros(const std::vector<double> &y, const VectorXd &eta) {
  int c = 0;
  for (size_t i = 0; i < y.size(); i++)
    c += y[i] == 0 && std::exp(eta[i]) < certain_tol;
  return c;
}

Model count_failure(const char *what, const NewtonResult &nr, int zeros) {
  return newton_failure(nr, what, zeros,
                        std::string(what) + ": the regressors predict a zero count perfectly", "");
}

// The data of a count model: the checked counts, the log exposure (0
// without one), the cluster series and the collinear columns dropped.
struct CountData {
  ModelData md;
  std::vector<double> off;
  int offvar = 0;
  int cvar = 0;
  std::vector<int> dropped;
};

int count_data(const int *list, int ci, Dataset *dset, OptionFlags opt, const char *what, bool nb,
               CountData &cd) {
  if (list == nullptr) {
    vemzo_errmsg_set("No dependent variable was given");
    return E_NOVARS;
  }
  std::vector<int> offl = list_sublist(list, 1);
  if (offl[0] > 1) {
    vemzo_errmsg_set("Only one exposure series can follow the separator");
    return E_ARGS;
  }
  const int offvar = offl[0] == 1 ? offl[1] : 0;
  if (offl[0] == 1 && (offvar <= 0 || offvar >= dset->series_count)) {
    vemzo_errmsg_set("The exposure must be a series");
    return E_DATA;
  }
  cd.offvar = offvar;
  ModelData &md = cd.md;
  int err = ml_data_setup(list, dset, ci, opt, offvar, md, &cd.cvar);
  if (err)
    return err;
  if (md.k == 0) {
    vemzo_errmsg_set("No regressors were given");
    return E_NOVARS;
  }
  bool all_zero = true;
  for (int i = 0; i < md.n; i++) {
    const double v = md.y[i];
    if (v < 0 || v != std::floor(v)) {
      char lab[OBSLEN];
      ntolabel(lab, md.obs[i], dset);
      vemzo_errmsg_sprintf("%s: the dependent variable %s must hold non-negative integer "
                           "counts (%g at observation %s)",
                           what, md.yname.c_str(), v, lab);
      return E_DATA;
    }
    all_zero = all_zero && v == 0;
  }
  if (all_zero) {
    vemzo_errmsg_sprintf("%s: the dependent variable %s is zero at every observation", what,
                         md.yname.c_str());
    return E_DATA;
  }
  cd.off.assign(md.n, 0.0);
  if (offvar > 0) {
    for (int i = 0; i < md.n; i++) {
      const double e = dset->values[offvar][md.obs[i]];
      if (!(e > 0)) {
        vemzo_errmsg_sprintf("%s: the exposure %s must be positive", what,
                             dset->series_names[offvar]);
        return E_DATA;
      }
      cd.off[i] = std::log(e);
    }
  }
  // the message counts the model as specified, before collinear columns go
  const int np_asked = nb ? md.k + 1 : md.k;
  err = drop_collinear_columns(md, cd.dropped);
  if (err)
    return err;
  const int np = nb ? md.k + 1 : md.k;
  if (md.n <= np) {
    vemzo_errmsg_sprintf("Too few observations (%d) for %d parameters", md.n, np_asked);
    return E_DF;
  }
  return 0;
}

// The Poisson fit every count model starts from: b holds the estimates,
// b0 the constant at log of the mean rate they started from.
struct PoissonFit {
  VectorXd b;
  double b0 = 0;
  NewtonResult pr;
};

// The Poisson model from its fit, with the Cameron-Trivedi overdispersion
// test. A model with its error set when the covariance fails; otherwise *err
// is what filling the model gave.
Model poisson_estimates(const CountData &cd, PoissonProblem &pois, const PoissonFit &pf,
                        MlSummary &s, Dataset *dset, OptionFlags opt, int *err) {
  const ModelData &md = cd.md;
  const int n = md.n, k = md.k;
  MatrixXd V;
  auto scores = [&] { return index_scores(pois.score(), md); };
  if (ml_covariance(pf.pr.H, opt, cd.cvar, md, dset, scores, V, &s.vcv_name))
    return not_pd_model();
  // the null model: the constant alone (at log of the mean rate), or b = 0
  double ll0 = 0;
  for (int i = 0; i < n; i++) {
    const double eta0 = (md.has_const ? pf.b0 : 0.0) + cd.off[i];
    ll0 += md.y[i] * eta0 - std::exp(eta0) - std::lgamma(md.y[i] + 1);
  }
  s.coef.assign(pf.b.data(), pf.b.data() + k);
  s.se = std_errors_of(V);
  s.vcv = V;
  s.ll = pf.pr.ll;
  s.lr_chisq = s.df_num > 0 ? 2 * (pf.pr.ll - ll0) : NAN;
  // Cameron-Trivedi: ((y - mu)^2 - y) / mu on mu without a constant; the
  // t-ratio of the slope is N(0,1) under equidispersion, one-sided
  double szm = 0, smm = 0;
  for (int i = 0; i < n; i++) {
    const double mu = std::exp(pois.eta()[i]);
    const double z = ((md.y[i] - mu) * (md.y[i] - mu) - md.y[i]) / mu;
    szm += z * mu;
    smm += mu * mu;
    s.yhat[i] = mu;
    s.uhat[i] = md.y[i] - mu;
  }
  const double slope = szm / smm;
  double sse = 0;
  for (int i = 0; i < n; i++) {
    const double mu = std::exp(pois.eta()[i]);
    const double z = ((md.y[i] - mu) * (md.y[i] - mu) - md.y[i]) / mu;
    sse += (z - slope * mu) * (z - slope * mu);
  }
  const double tstat = slope / std::sqrt(sse / (n - 1) / smm);
  Model m;
  model_init(&m);
  *err = fill_ml_model(&m, s, md, dset);
  if (!*err)
    *err =
        model_add_test(&m, "Overdispersion test (Cameron-Trivedi regression)",
                       "no overdispersion (variance = mean)", "z", tstat, normal_cdf_comp(tstat));
  return m;
}

// The negative binomial model (NB1 or NB2) started from the Poisson fit,
// with the LR tests of its slopes and of overdispersion. A model with its
// error set when the estimation fails; otherwise *err is what filling the
// model gave.
Model negbin_estimates(const CountData &cd, PoissonProblem &pois, const PoissonFit &pf,
                       MlSummary &s, Dataset *dset, OptionFlags opt, bool nb1, const char *what,
                       bool verbose, PrintBuffer *prn, int *err) {
  const ModelData &md = cd.md;
  const int n = md.n, k = md.k;
  // start from the Poisson fit, alpha from the moment regression
  double num = 0, den = 0;
  for (int i = 0; i < n; i++) {
    const double mu = std::exp(pois.eta()[i]);
    const double e2 = (md.y[i] - mu) * (md.y[i] - mu) - md.y[i];
    num += e2;
    den += nb1 ? mu : mu * mu;
  }
  double a0 = num / den;
  if (!(a0 > 0.01))
    a0 = 0.1;
  a0 = std::min(a0, 100.0);
  VectorXd th(k + 1);
  th.head(k) = pf.b;
  th[k] = std::log(a0);
  NegbinProblem negb(md.X.data(), n, k, md.y, cd.off, nb1);
  NewtonResult nr = newton_maximize(negb, th, max_newton_iters, verbose, prn);
  negb.derivs(th, nr.g, nr.H);
  if (nr.err && th[k] < std::log(1e-6)) {
    vemzo_errmsg_sprintf("%s: alpha tends to zero (no overdispersion): use the Poisson "
                         "model",
                         what);
    return error_model(E_NOCONV);
  }
  if (nr.err || !nr.hessian_ok)
    return count_failure(what, nr, certain_zeros(md.y, negb.eta()));
  MatrixXd V;
  auto scores = [&] { return negb.scores(); };
  if (ml_covariance(nr.H, opt, cd.cvar, md, dset, scores, V, &s.vcv_name))
    return not_pd_model();
  // report alpha itself: the covariance of (b, log alpha) times the
  // Jacobian diag(1, ..., 1, alpha) on both sides
  const double alpha = std::exp(th[k]);
  V.row(k) *= alpha;
  V.col(k) *= alpha;
  s.coef.assign(th.data(), th.data() + k);
  s.coef.push_back(alpha);
  s.se = std_errors_of(V);
  s.vcv = V;
  s.names.push_back("alpha");
  s.ll = nr.ll;
  for (int i = 0; i < n; i++) {
    const double mu = std::exp(negb.eta()[i]);
    s.yhat[i] = mu;
    s.uhat[i] = md.y[i] - mu;
  }
  // the LR test of the slopes against the negative binomial with the
  // constant alone (or with b = 0)
  if (s.df_num > 0) {
    std::vector<double> X0(md.has_const ? n : 0, 1.0);
    const int k0 = md.has_const ? 1 : 0;
    NegbinProblem null_nb(X0.data(), n, k0, md.y, cd.off, nb1);
    VectorXd th0(k0 + 1);
    if (k0)
      th0[0] = pf.b0;
    th0[k0] = th[k];
    NewtonResult nr0 = newton_maximize(null_nb, th0, max_newton_iters, false, nullptr);
    s.lr_chisq = nr0.err ? NAN : 2 * (nr.ll - nr0.ll);
  }
  Model m;
  model_init(&m);
  *err = fill_ml_model(&m, s, md, dset);
  // alpha = 0 lies on the boundary: the LR statistic is a 50:50 mixture of
  // 0 and chi-square(1), so the p-value is half the chi-square one
  const double lr = std::max(0.0, 2 * (nr.ll - pf.pr.ll));
  if (!*err)
    *err = model_add_test(&m, "Likelihood ratio test of overdispersion",
                          "alpha = 0 (the Poisson model)", "Chi-square(1)", lr,
                          0.5 * chisq_cdf_comp(1, lr));
  if (!*err)
    *err = model_add_note(&m, nb1 ? "NB1 model: Var(y) = mu (1 + alpha).\n"
                                  : "NB2 model: Var(y) = mu (1 + alpha mu).\n");
  return m;
}

// The note and the saved series number of an exposure.
int add_exposure(Model &m, const Dataset *dset, int offvar) {
  int err = vemzo_model_set_int(&m, "offset_var", offvar);
  if (!err) {
    char note[96];
    g_snprintf(note, sizeof note, "Offset: log of the exposure %s.\n", dset->series_names[offvar]);
    err = model_add_note(&m, note);
  }
  return err;
}

} // namespace

Model count_model(const int *list, int ci, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (ci != CMD_POISSON && ci != CMD_NEGBIN) {
    vemzo_errmsg_set("count_model: not a Poisson or negbin command");
    return error_model(E_INVARG);
  }
  const bool nb = ci == CMD_NEGBIN, nb1 = nb && (opt & vemzo_opt('M'));
  const char *what = count_name(ci, nb1);
  const bool verbose = (opt & vemzo_opt('V')) != 0;
  CountData cd;
  int err = count_data(list, ci, dset, opt, what, nb, cd);
  if (err)
    return error_model(err);
  const ModelData &md = cd.md;
  const int n = md.n, k = md.k;

  // Poisson: start from the constant at log of the mean rate
  double ysum = 0, esum = 0;
  for (int i = 0; i < n; i++) {
    ysum += md.y[i];
    esum += std::exp(cd.off[i]);
  }
  PoissonFit pf;
  pf.b0 = std::log(ysum / esum);
  pf.b = VectorXd::Zero(k);
  for (int j = 0; j < k; j++)
    if (md.xlist[j] == 0)
      pf.b[j] = pf.b0;
  PoissonProblem pois(md.X.data(), n, k, md.y, cd.off);
  pf.pr = newton_maximize(pois, pf.b, max_newton_iters, verbose && !nb, prn);
  pois.derivs(pf.b, pf.pr.g, pf.pr.H);
  if (pf.pr.err || !pf.pr.hessian_ok)
    return count_failure("Poisson", pf.pr, certain_zeros(md.y, pois.eta()));

  MlSummary s;
  s.ci = ci;
  s.opt = opt;
  s.var_list = list_vector(list, false);
  s.names = md.xnames;
  s.has_const = md.has_const;
  s.df_num = md.has_const ? k - 1 : k;
  s.dropped = cd.dropped;
  s.yhat.resize(n);
  s.uhat.resize(n);
  Model m = nb ? negbin_estimates(cd, pois, pf, s, dset, opt, nb1, what, verbose, prn, &err)
               : poisson_estimates(cd, pois, pf, s, dset, opt, &err);
  if (!err && m.error)
    return m; // failed before the model was filled
  if (!err && cd.offvar > 0)
    err = add_exposure(m, dset, cd.offvar);
  return finished_model(m, err);
}
