// Heckman's sample-selection model: a probit selection equation and a
// linear outcome equation observed only where the selection variable is 1,
// by the two-step estimator (probit, inverse Mills ratio, least squares
// with Heckman's corrected covariance) or by full maximum likelihood in
// (gamma, beta, log sigma, atanh rho). The coefficients are reported as
// beta, lambda = rho sigma, gamma.
#include <algorithm>
#include <cmath>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/strings.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using namespace ldv;
using discrete::error_model;
using discrete::normal_log_cdf;
using discrete::normal_mills;

namespace {

// The data: md holds the selection variable as y and its regressors W;
// X the outcome regressors and y the outcome at the same observations.
struct HeckData {
  ModelData md;
  // X is n x k stored by column and covers the unselected rows too; y has the same n rows, with
  // NAN where the selection variable is 0.
  std::vector<double> X, y;
  std::vector<int> xlist;
  std::vector<std::string> xnames;
  // k and kz count the outcome and selection regressors left after collinear ones are dropped,
  // without lambda; n1 is the number of selected rows.
  int k = 0, kz = 0, n1 = 0, cvar = 0;
  std::vector<int> dropped;
};

// Splits the list at the separator, settles a common sample for both equations and fills hd. The
// order matters: rows are removed first, then collinear columns, since a column can become
// redundant once rows are gone.
int heck_data(const int *list, Dataset *dset, OptionFlags opt, HeckData &hd) {
  if (list == nullptr || list[0] < 2) {
    vemzo_errmsg_set("heckit: give the outcome equation, ';' and the selection equation");
    return E_ARGS;
  }
  int sep = 0;
  for (int i = 1; i <= list[0]; i++)
    if (list[i] == VEMZO_LISTSEP) {
      sep = i;
      break;
    }
  // The outcome side needs a dependent variable and at least one regressor, the selection side
  // likewise. In "y x ; s z" the list length is 5 and the separator is at 3, which passes; "y ; s
  // z" has it at 2 and is refused.
  if (sep == 0 || sep < 3 || sep >= list[0] - 1) {
    vemzo_errmsg_set("heckit: give the outcome equation, ';' and the selection equation "
                     "(selection variable and regressors)");
    return E_ARGS;
  }
  const int yv = list[1];
  std::vector<int> xl(1, 0), sl(1, 0);
  for (int i = 2; i < sep; i++)
    xl.push_back(list[i]);
  for (int i = sep + 1; i <= list[0]; i++)
    sl.push_back(list[i]);
  xl[0] = static_cast<int>(xl.size()) - 1;
  sl[0] = static_cast<int>(sl.size()) - 1;
  int err = discrete::ml_data_setup(sl.data(), dset, CMD_HECKIT, opt, 0, hd.md, &hd.cvar);
  if (err)
    return err;
  if (hd.md.k == 0) {
    vemzo_errmsg_set("heckit: the selection equation has no regressors");
    return E_NOVARS;
  }
  // observations where an outcome regressor is missing go, and selected
  // ones without an outcome
  ModelData &md = hd.md;
  std::vector<bool> keep(md.n, true);
  for (int i = 0; i < md.n; i++) {
    const int t = md.obs[i];
    for (int j = 1; j <= xl[0]; j++) {
      const double v = xl[j] == 0 ? 1.0 : dset->values[xl[j]][t];
      if (!std::isfinite(v))
        keep[i] = false;
    }
    const double sv = md.y[i];
    // Both likelihood branches and the count n1 rely on exact 0 and 1 codes, so other values stop
    // the command here.
    if (sv != 0 && sv != 1) {
      vemzo_errmsg_sprintf("The variable '%s' is not a 0/1 variable.", md.yname.c_str());
      return E_DATA;
    }
    // A missing outcome is a reason to drop a row just where the row is selected; for the others
    // it is what the model expects.
    if (sv == 1 && !std::isfinite(dset->values[yv][t]))
      keep[i] = false;
  }
  keep_rows(md, keep);
  int n1 = 0;
  for (double v : md.y)
    n1 += v == 1;
  // With a single value of the selection variable the probit has nothing to separate, and with no
  // selected rows the outcome equation has no data.
  if (n1 == 0 || n1 == md.n) {
    vemzo_errmsg_sprintf("heckit: the selection variable %s is %d at every usable observation: "
                         "there is no selection to model",
                         md.yname.c_str(), n1 == 0 ? 0 : 1);
    return E_DATA;
  }
  err = discrete::drop_collinear_columns(md, hd.dropped);
  if (err)
    return err;
  hd.n1 = n1;
  // the outcome columns, screened for collinearity among the selected
  ModelData mx;
  // mx is a temporary data set of the selected rows. A regressor that varies over the full sample
  // may be constant among them, and least squares would then fail although the full columns look
  // fine.
  mx.n = n1;
  mx.k = xl[0];
  mx.depvar = yv;
  for (int i = 0; i < md.n; i++)
    if (md.y[i] == 1)
      mx.obs.push_back(md.obs[i]);
  std::vector<double> cols = model_data_columns(mx, dset, xl.data());
  mx.X = cols;
  mx.y = series_at(mx, dset, yv);
  for (int j = 1; j <= xl[0]; j++) {
    mx.xlist.push_back(xl[j]);
    mx.xnames.push_back(xl[j] == 0 ? "const" : dset->series_names[xl[j]]);
    mx.has_const = mx.has_const || xl[j] == 0;
  }
  std::vector<int> xdrop;
  err = discrete::drop_collinear_columns(mx, xdrop);
  if (err)
    return err;
  for (int v : xdrop)
    hd.dropped.push_back(v);
  hd.k = mx.k;
  hd.kz = md.k;
  hd.xlist = mx.xlist;
  hd.xnames = mx.xnames;
  std::vector<int> kept(1, 0);
  for (int v : mx.xlist)
    kept.push_back(v);
  kept[0] = static_cast<int>(kept.size()) - 1;
  // The columns that survived the screening are read again for the n rows of md, because mx.X
  // covers the selected rows and the fitted values are wanted for the unselected ones as well.
  hd.X = model_data_columns(md, dset, kept.data());
  hd.y.assign(md.n, NAN);
  for (int i = 0; i < md.n; i++)
    if (md.y[i] == 1)
      hd.y[i] = dset->values[yv][md.obs[i]];
  // The second step estimates k + 1 coefficients, lambda included, so more selected rows than that
  // are required.
  if (n1 <= hd.k + 1) {
    vemzo_errmsg_sprintf("heckit: too few selected observations (%d) for the outcome equation", n1);
    return E_DF;
  }
  return 0;
}

// The full log-likelihood in (gamma, beta, log sigma, atanh rho).
double heck_lik(const HeckData &hd, const VectorXd &th, MatrixXd *S) {
  // The parameters are laid out as gamma (kz), beta (k), log sigma, atanh rho. If S is given, row
  // i receives the derivatives of observation i's term in that order; the summing is left to the
  // caller.
  const ModelData &md = hd.md;
  const int n = md.n, kz = hd.kz, k = hd.k;
  const double ls = th[kz + k], ar = th[kz + k + 1];
  // Written so that a NaN parameter fails the test too. The limit on atanh rho keeps q above zero:
  // a little past 19, tanh rounds to exactly 1 and the divisions by q would break down.
  if (!(ls > -50 && ls < 50) || !(std::fabs(ar) < 18))
    return NAN;
  const double sig = std::exp(ls), r = std::tanh(ar), q = std::sqrt(1 - r * r);
  Eigen::Map<const MatrixXd> W(md.X.data(), n, kz), X(hd.X.data(), n, k);
  VectorXd wg = W * th.head(kz), xb = X * th.segment(kz, k);
  double ll = 0;
  if (S)
    S->setZero();
  for (int i = 0; i < n; i++) {
    // An unselected row contributes the probability of not being selected and carries no
    // information on beta, sigma or rho. Those entries of S stay at the zeros set above.
    if (md.y[i] == 0) {
      ll += normal_log_cdf(-wg[i]);
      if (S)
        S->row(i).head(kz) = -normal_mills(-wg[i]) * W.row(i);
      continue;
    }
    const double e = (hd.y[i] - xb[i]) / sig;
    // The selection index given the outcome: its mean shifts by r e and its standard deviation
    // shrinks to q. With r = 0 this is the plain probit index, and the two equations separate.
    const double a = (wg[i] + r * e) / q;
    ll += -0.5 * e * e - 0.91893853320467274178 - ls + normal_log_cdf(a);
    if (S) {
      // Derivatives by the chain rule through e and a, where M is the derivative of the log cdf at
      // a. For atanh rho the factor 1 - r^2 cancels against the powers of q, which leaves a single
      // q in the divisor.
      const double M = normal_mills(a);
      S->row(i).head(kz) = (M / q) * W.row(i);
      S->row(i).segment(kz, k) = ((e - M * r / q) / sig) * X.row(i);
      (*S)(i, kz + k) = e * e - 1 - M * r * e / q;
      (*S)(i, kz + k + 1) = M * (e + r * wg[i]) / q;
    }
  }
  return ll;
}

// The two-step estimates: beta and lambda with Heckman's covariance, and
// gamma with the probit's. theta = (beta, lambda, gamma); V in that order.
struct TwoStep {
  VectorXd theta;
  MatrixXd V;
  double sigma = 0, rho = 0;
  VectorXd g;
};

// Regresses the selected outcomes on X and the inverse Mills ratio taken from the probit fit pf.
// Vg is the covariance of the probit coefficients and enters because the ratio is estimated, not
// observed.
int two_step(const HeckData &hd, const LdvFit &pf, const MatrixXd &Vg, TwoStep &ts) {
  const ModelData &md = hd.md;
  const int n = md.n, k = hd.k, kz = hd.kz, n1 = hd.n1;
  Eigen::Map<const MatrixXd> W(md.X.data(), n, kz), X(hd.X.data(), n, k);
  VectorXd wg = W * pf.theta;
  MatrixXd Xs(n1, k + 1), Ws(n1, kz);
  VectorXd ys(n1), delta(n1);
  // i runs over the whole sample and r over the selected rows, so r advances only past the
  // continue and ends at n1.
  for (int i = 0, r = 0; i < n; i++) {
    if (md.y[i] != 1)
      continue;
    const double lam = normal_mills(wg[i]);
    Xs.row(r).head(k) = X.row(i);
    Xs(r, k) = lam;
    Ws.row(r) = W.row(i);
    ys[r] = hd.y[i];
    // delta measures how much selection narrows the error variance, and lies between 0 and 1. At
    // an index of 0 the ratio is about 0.798 and delta about 0.637.
    delta[r] = lam * (lam + wg[i]);
    r++;
  }
  // Without a regressor particular to the selection equation the ratio can be close to a linear
  // function of X, so the rank is checked before solving.
  Eigen::ColPivHouseholderQR<MatrixXd> qr(Xs);
  if (qr.rank() < k + 1) {
    vemzo_errmsg_set("heckit: the inverse Mills ratio is collinear with the outcome regressors");
    return E_SINGULAR;
  }
  VectorXd b = qr.solve(ys);
  VectorXd e = ys - Xs * b;
  const double blam = b[k];
  // The selected residuals vary less than the full error, by the share rho^2 delta. Adding back
  // blam^2 times the mean delta recovers the unconditional variance.
  const double s2 = e.squaredNorm() / n1 + blam * blam * delta.mean();
  // Nothing bounds this ratio, so it can fall outside [-1, 1]; later code adds a note or clamps it
  // for the likelihood start.
  const double rho = blam / std::sqrt(s2);
  MatrixXd A = (Xs.transpose() * Xs).inverse();
  MatrixXd Q = Xs.transpose() * delta.asDiagonal() * Ws;
  // The relative error variance of each selected row, which makes the second step heteroskedastic.
  // The first term of mid accounts for that, the second for the sampling error of gamma.
  VectorXd w = (1 - rho * rho * delta.array()).matrix();
  MatrixXd mid = Xs.transpose() * w.asDiagonal() * Xs + rho * rho * Q * Vg * Q.transpose();
  ts.V = MatrixXd::Zero(k + 1 + kz, k + 1 + kz);
  ts.V.topLeftCorner(k + 1, k + 1) = s2 * A * mid * A;
  // b depends on gamma through the estimated ratio
  MatrixXd C = blam * A * Q * Vg;
  ts.V.topRightCorner(k + 1, kz) = C;
  ts.V.bottomLeftCorner(kz, k + 1) = C.transpose();
  ts.V.bottomRightCorner(kz, kz) = Vg;
  ts.theta.resize(k + 1 + kz);
  ts.theta.head(k + 1) = b;
  ts.theta.tail(kz) = pf.theta;
  ts.sigma = std::sqrt(s2);
  ts.rho = rho;
  return 0;
}

// The names must follow the order of theta and V: outcome regressors, lambda, selection
// regressors.
std::vector<std::string> param_names(const HeckData &hd) {
  std::vector<std::string> names = hd.xnames;
  names.push_back("lambda");
  for (const std::string &s : hd.md.xnames)
    names.push_back(s);
  return names;
}

} // namespace

Model heckit_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const bool twostep = (opt & vemzo_opt('T')) != 0;
  HeckData hd;
  int err = heck_data(list, dset, opt, hd);
  if (err)
    return error_model(err);
  const ModelData &md = hd.md;
  const int n = md.n, k = hd.k, kz = hd.kz;
  if (twostep && hd.cvar > 0) {
    vemzo_errmsg_set("heckit --two-step: clustered standard errors are not available with the "
                     "two-step estimator");
    return error_model(E_BADOPT);
  }

  // the probit of the selection equation
  LogLik pl = [&md](const VectorXd &g, MatrixXd *S) {
    return probit_loglik(md.X.data(), md.y, md.n, md.k, g, S);
  };
  LdvFit pf;
  // Zeros are a sufficient start, as the probit log-likelihood is concave and has no separate
  // local maxima.
  err = ldv_maximize(pl, n, VectorXd::Zero(kz), "heckit (selection probit)", opt, prn, pf);
  if (err)
    return error_model(err);
  MatrixXd Vg;
  if (discrete::inverse_neg_hessian(pf.H, Vg)) {
    vemzo_errmsg_set("heckit: the selection probit has no proper maximum (perfect prediction?)");
    return error_model(E_NOTPD);
  }
  // The two-step fit is run for both estimators: it is the result itself with option T and the
  // source of starting values otherwise.
  TwoStep ts;
  err = two_step(hd, pf, Vg, ts);
  if (err)
    return error_model(err);

  discrete::MlSummary s;
  VectorXd theta;
  MatrixXd V;
  double sigma = ts.sigma, rho = ts.rho, ll = NAN;
  double se_sigma = NAN, se_rho = NAN;
  if (twostep) {
    theta = ts.theta;
    V = ts.V;
    if (opt & vemzo_opt('R')) {
      vemzo_errmsg_set("heckit --two-step --robust: not available; the two-step covariance is "
                       "Heckman's");
      return error_model(E_BADOPT);
    }
  } else {
    VectorXd th(kz + k + 2);
    th.head(kz) = pf.theta;
    th.segment(kz, k) = ts.theta.head(k);
    th[kz + k] = std::log(ts.sigma);
    // atanh is infinite at 1 and undefined beyond it, so a two-step rho of 1.3 is started at 0.9,
    // which is about 1.472 on the atanh scale.
    th[kz + k + 1] = std::atanh(std::clamp(ts.rho, -0.9, 0.9));
    LogLik f = [&hd](const VectorXd &t, MatrixXd *S) { return heck_lik(hd, t, S); };
    LdvFit fit;
    err = ldv_maximize(f, n, th, "heckit", opt, prn, fit);
    if (err)
      return error_model(err);
    MatrixXd Vr;
    err = ldv_covariance(fit, f, opt, hd.cvar, md, dset, Vr, &s.vcv_name);
    if (err)
      return error_model(err);
    const VectorXd &t = fit.theta;
    sigma = std::exp(t[kz + k]);
    rho = std::tanh(t[kz + k + 1]);
    ll = fit.ll;
    // (beta, lambda, gamma) from (gamma, beta, log sigma, atanh rho)
    const int np = k + 1 + kz;
    // J holds the derivatives of the reported coefficients with respect to the estimated ones, and
    // J Vr J' below is the delta method. beta and gamma are merely moved to new positions.
    MatrixXd J = MatrixXd::Zero(np, kz + k + 2);
    for (int j = 0; j < k; j++)
      J(j, kz + j) = 1;
    // lambda = rho sigma depends on two parameters. With sigma = 2 and rho = 0.5 the derivatives
    // are 1 for log sigma and 2(1 - 0.25) = 1.5 for atanh rho.
    J(k, kz + k) = rho * sigma;
    J(k, kz + k + 1) = sigma * (1 - rho * rho);
    for (int j = 0; j < kz; j++)
      J(k + 1 + j, j) = 1;
    theta.resize(np);
    theta.head(k) = t.segment(kz, k);
    theta[k] = rho * sigma;
    theta.tail(kz) = t.head(kz);
    V = J * Vr * J.transpose();
    // Delta method again: the derivative of exp is sigma itself, and that of tanh is 1 - rho^2.
    se_sigma = sigma * std::sqrt(Vr(kz + k, kz + k));
    se_rho = (1 - rho * rho) * std::sqrt(Vr(kz + k + 1, kz + k + 1));
  }

  discrete::set_estimates(s, CMD_HECKIT, opt, discrete::list_vector(list, false), theta, V);
  s.names = param_names(hd);
  s.has_const = std::find(hd.xlist.begin(), hd.xlist.end(), 0) != hd.xlist.end();
  s.df_num = s.has_const ? k - 1 : k;
  s.dropped = hd.dropped;
  s.ll = ll;
  s.yhat.assign(n, NAN);
  s.uhat.assign(n, NAN);
  Eigen::Map<const MatrixXd> X(hd.X.data(), n, k);
  // Just the first k entries of theta are used, so the fitted values are X beta without the lambda
  // term and exist for unselected rows as well.
  VectorXd xb = X * theta.head(k);
  for (int i = 0; i < n; i++) {
    s.yhat[i] = xb[i];
    if (md.y[i] == 1)
      s.uhat[i] = hd.y[i] - xb[i];
  }
  // the model's dependent variable is the outcome, not the selection series
  ModelData mdy = md;
  mdy.depvar = list[1];
  mdy.yname = dset->series_names[list[1]];
  mdy.has_const = s.has_const;
  Model m;
  model_init(&m);
  err = discrete::fill_ml_model(&m, s, mdy, dset);
  if (!err) {
    // The mean and standard deviation of the outcome are taken over the selected rows, because
    // hd.y is NAN elsewhere and a single NAN would spoil the sums. They are set after
    // fill_ml_model so that they are the values that remain.
    double sy = 0, ss = 0;
    for (int i = 0; i < n; i++)
      sy += md.y[i] == 1 ? hd.y[i] : 0;
    const double ybar = sy / hd.n1;
    for (int i = 0; i < n; i++)
      ss += md.y[i] == 1 ? (hd.y[i] - ybar) * (hd.y[i] - ybar) : 0;
    m.ybar = ybar;
    m.sdy = std::sqrt(ss / (hd.n1 - 1));
    m.sigma = sigma;
    m.fstat = NAN;
    if (twostep) {
      // The two-step estimator maximizes no joint likelihood, so the criteria are set to NAN and
      // not left with figures that could be compared across models.
      for (double &c : m.info_criteria)
        c = NAN;
      m.log_likelihood = NAN;
    } else {
      set_ml_criteria(&m, ll, kz + k + 2, n);
    }
    // lambda is counted with the k outcome coefficients, and the unselected rows do not add
    // degrees of freedom.
    m.resid_df = hd.n1 - (k + 1);
    if (twostep) {
      err = model_add_stat(&m, "sigma", sigma, nullptr);
      if (!err)
        err = model_add_stat(&m, "rho", rho, nullptr);
    } else {
      err = add_stat_with_se(&m, "sigma", sigma, se_sigma);
      if (!err)
        err = add_stat_with_se(&m, "rho", rho, se_rho);
    }
  }
  // Each step from here on runs only while err is 0, so the first failure is the one handed to
  // finished_model.
  if (!err)
    err = model_add_stat(&m, "Total observations", n, nullptr);
  if (!err)
    err = model_add_stat(&m, "Censored observations", n - hd.n1, nullptr);
  if (!err)
    err = vemzo_model_set_int(&m, "selection_var", md.depvar);
  if (!err)
    err = vemzo_model_set_int(&m, "k_outcome", k + 1);
  if (!err)
    err = set_estimator_name(&m, twostep ? "Two-step Heckit" : "ML Heckit");
  if (!err && twostep && std::fabs(rho) > 1)
    err = model_add_note(&m, "The two-step estimate of rho lies outside [-1, 1].\n");
  return discrete::finished_model(m, err);
}
