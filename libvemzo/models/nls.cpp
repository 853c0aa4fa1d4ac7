// Nonlinear least squares: a scaled trust-region Levenberg-Marquardt solver
// with an extended-precision Gauss-Newton polish, and the "nls" block whose
// regression function and derivatives the formula generator evaluates.
#include "libvemzo/models/nls.h"

#include "libvemzo/models/mle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>
#include <vemzo/strings.h>

namespace {

using Vec = Eigen::VectorXd;
using Mat = Eigen::MatrixXd;
using LMat = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
using LVec = Eigen::Matrix<long double, Eigen::Dynamic, 1>;

constexpr double kEps = std::numeric_limits<double>::epsilon();

double sum_sq(const Vec &r) {
  long double s = 0;
  for (Eigen::Index i = 0; i < r.size(); i++) {
    s += static_cast<long double>(r[i]) * r[i];
  }
  return static_cast<double>(s);
}

// Evaluates the residuals; false when f cannot be evaluated at b.
bool eval_resid(const NlsProblem &p, const Vec &b, Vec &r) {
  r.resize(p.n);
  return p.resid(b.data(), r.data()) == 0 && r.allFinite();
}

// Numerical Jacobian of f = y - r by central differences refined by one
// Richardson extrapolation (error of order h^4), falling back to one-sided
// differences where f cannot be evaluated on one side.
bool numeric_jacobian(const NlsProblem &p, const Vec &b, const Vec &r0, Mat &J) {
  J.resize(p.n, p.k);
  Vec bp = b, rp(p.n), rm(p.n), rp2(p.n), rm2(p.n);
  const double base = std::pow(kEps, 0.2);
  for (int j = 0; j < p.k; j++) {
    // relative steps: a floor would swamp a parameter of tiny magnitude
    const double h = b[j] != 0 ? base * std::fabs(b[j]) : base;
    auto at = [&](double step, Vec &out) {
      bp = b;
      bp[j] = b[j] + step;
      return eval_resid(p, bp, out);
    };
    const bool ok = at(h, rp) && at(-h, rm) && at(h / 2, rp2) && at(-h / 2, rm2);
    if (ok) {
      // f = y - r, so df = -(dr)
      Vec d1 = (rm - rp) / (2 * h);
      Vec d2 = (rm2 - rp2) / h;
      J.col(j) = (4 * d2 - d1) / 3;
      continue;
    }
    const double hs = std::sqrt(kEps) * (b[j] != 0 ? std::fabs(b[j]) : 1.0);
    if (at(hs, rp)) {
      J.col(j) = (r0 - rp) / hs;
    } else if (at(-hs, rm)) {
      J.col(j) = (rm - r0) / hs;
    } else {
      return false;
    }
  }
  return J.allFinite();
}

bool jacobian(const NlsProblem &p, const Vec &b, const Vec &r, Mat &J) {
  if (!p.jac) {
    return numeric_jacobian(p, b, r, J);
  }
  J.resize(p.n, p.k);
  return p.jac(b.data(), J.data()) == 0 && J.allFinite();
}

// The step of the trust-region subproblem: with A = J D^-1 = U S V', the
// scaled step q(lambda) = V diag(s / (s^2 + lambda)) U'r solves
// min |r - A q|^2 + lambda |q|^2; lambda is 0 when the Gauss-Newton step
// lies inside the region, else found so that |q| is within 10% of delta
// (Hebden-More iteration, safeguarded by bisection).
struct TrustStep {
  Vec p;         // step in the parameters
  double dnorm;  // |D p|
  double lambda; // the Levenberg-Marquardt parameter used
};

TrustStep trust_step(const Mat &J, const Vec &r, const Vec &D, double delta) {
  const Eigen::Index k = J.cols();
  Mat A = J * D.cwiseInverse().asDiagonal();
  Eigen::JacobiSVD<Mat> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Vec &s = svd.singularValues();
  Vec g = svd.matrixU().transpose() * r;
  const double smax = s.size() > 0 ? s[0] : 0;
  const double tol = smax * kEps * static_cast<double>(std::max<Eigen::Index>(J.rows(), k));
  auto q_of = [&](double lambda) {
    Vec c(k);
    for (Eigen::Index i = 0; i < k; i++) {
      c[i] = (lambda == 0 && s[i] <= tol) ? 0.0 : s[i] * g[i] / (s[i] * s[i] + lambda);
    }
    return c;
  };
  // d|q|/d lambda at lambda, where |q| = qn
  auto dphi_at = [&](double lambda, double qn) {
    double d = 0;
    for (Eigen::Index i = 0; i < k; i++) {
      d -= std::pow(s[i] * g[i], 2) / std::pow(s[i] * s[i] + lambda, 3);
    }
    return d / qn;
  };
  double lambda = 0;
  Vec c = q_of(0);
  double qn = c.norm();
  if (qn > 1.1 * delta) {
    // lower bound from the Newton step at 0 when S has full rank, upper from |A'r|
    double lo = 0;
    bool full = s.size() == k && s[k - 1] > tol;
    if (full) {
      lo = std::max(0.0, -(qn - delta) / dphi_at(0, qn));
    }
    double hi = (A.transpose() * r).norm() / delta;
    if (!(hi > lo)) {
      hi = std::max(lo * 2, 1.0);
    }
    lambda = std::max(lo, 1e-3 * hi);
    for (int it = 0; it < 60; it++) {
      if (!(lambda > lo && lambda < hi)) {
        lambda = std::max(std::sqrt(std::max(lo, 1e-300) * hi), lo + 1e-3 * (hi - lo));
      }
      c = q_of(lambda);
      qn = c.norm();
      double f = qn - delta;
      if (std::fabs(f) <= 0.1 * delta) {
        break;
      }
      if (f > 0) {
        lo = lambda;
      } else {
        hi = lambda;
      }
      const double dphi = dphi_at(lambda, qn);
      if (dphi == 0) {
        break;
      }
      lambda = lambda - (f / dphi) * (qn / delta);
    }
  }
  TrustStep st;
  Vec q = svd.matrixV() * c;
  st.p = D.cwiseInverse().asDiagonal() * q;
  st.dnorm = q.norm();
  st.lambda = lambda;
  return st;
}

// The norm of the gradient of the sum of squares, 2 J'r.
double gradient_norm(const Mat &J, const Vec &r) {
  return 2 * (J.transpose() * r).norm();
}

// The largest cosine between the residuals and a column of J: zero at a
// stationary point whatever the scale of the problem.
double gradient_cosine(const Mat &J, const Vec &r) {
  const double rn = r.norm();
  double worst = 0;
  for (Eigen::Index j = 0; j < J.cols(); j++) {
    const double cn = J.col(j).norm();
    if (cn > 0 && rn > 0) {
      worst = std::max(worst, std::fabs(J.col(j).dot(r)) / (cn * rn));
    }
  }
  return worst;
}

// The Gauss-Newton step solving J p = r by a pivoted QR in long double;
// false when J is rank-deficient.
bool gauss_newton_step(const Mat &J, const Vec &r, Vec &step) {
  LMat LJ = J.cast<long double>();
  LVec Lr = r.cast<long double>();
  Eigen::ColPivHouseholderQR<LMat> qr(LJ);
  if (qr.rank() < J.cols()) {
    return false;
  }
  step = qr.solve(Lr).cast<double>();
  return step.allFinite();
}

// The largest step relative to its parameter.
double relative_size(const Vec &step, const Vec &b) {
  double worst = 0;
  for (Eigen::Index j = 0; j < b.size(); j++) {
    double scale = b[j] != 0 ? std::fabs(b[j]) : 1.0;
    worst = std::max(worst, std::fabs(step[j]) / scale);
  }
  return worst;
}

// Gauss-Newton steps from the Levenberg-Marquardt solution. Near the
// minimum the sum of squares changes by less than its rounding while the
// parameters still move in their eighth digit, so a step is taken while it
// does not raise the sum beyond its rounding (which, with residuals near
// zero, is far above machine precision) and keeps shrinking; with large
// residuals Gauss-Newton converges only linearly, hence the many steps. The
// polish stops when the steps stop shrinking.
void polish(const NlsProblem &p, Vec &b, Vec &r, Mat &J, double &ss) {
  double last = std::numeric_limits<double>::infinity();
  for (int it = 0; it < 200; it++) {
    Vec step;
    if (!gauss_newton_step(J, r, step)) {
      return;
    }
    const double size = relative_size(step, b);
    if (size >= last || size <= kEps) {
      return;
    }
    Vec bn = b + step;
    Vec rn;
    Mat Jn;
    if (!eval_resid(p, bn, rn)) {
      return;
    }
    const double sn = sum_sq(rn);
    if (!(sn <= ss * (1 + 1e-10)) || !jacobian(p, bn, rn, Jn)) {
      return;
    }
    b = bn;
    r = rn;
    J = Jn;
    ss = sn;
    last = size;
  }
}

} // namespace

namespace {

// One Levenberg-Marquardt run whose first trust region is factor times the
// scaled length of the start.
int lm_attempt(const NlsProblem &prob, const std::vector<double> &b0, double factor,
               NlsSolution *out, PrintBuffer *verbose) {
  const int k = prob.k;
  const int n = prob.n;
  if (k < 1 || n < k || static_cast<int>(b0.size()) != k) {
    vemzo_errmsg_set("nls: there are fewer observations than parameters");
    return E_DF;
  }
  Vec b = Eigen::Map<const Vec>(b0.data(), k);
  Vec r;
  if (!eval_resid(prob, b, r)) {
    if (!vemzo_errmsg_is_set()) {
      vemzo_errmsg_set("nls: the regression function cannot be evaluated at the starting values");
    }
    return E_NAN;
  }
  Mat J;
  if (!jacobian(prob, b, r, J)) {
    vemzo_errmsg_set("nls: the derivatives cannot be evaluated at the starting values");
    return E_NAN;
  }
  double ss = sum_sq(r);
  Vec D = J.colwise().norm().transpose();
  for (int j = 0; j < k; j++) {
    if (D[j] == 0) {
      D[j] = 1;
    }
  }
  double delta = factor * (D.asDiagonal() * b).norm();
  if (delta == 0) {
    delta = factor;
  }
  const double ftol = 1e-15;
  const double xtol = 1e-15;
  const int max_iter = 200 * (k + 1);
  int iter = 0;
  bool converged = ss == 0;
  int stalls = 0;
  while (!converged && iter < max_iter) {
    iter++;
    for (int j = 0; j < k; j++) {
      D[j] = std::max(D[j], J.col(j).norm());
    }
    TrustStep st = trust_step(J, r, D, delta);
    Vec bn = b + st.p;
    Vec rn;
    const bool ok = eval_resid(prob, bn, rn);
    const double ssn = ok ? sum_sq(rn) : std::numeric_limits<double>::infinity();
    const double pred = ss - sum_sq(r - J * st.p);
    const double rho = ok && pred > 0 ? (ss - ssn) / pred : -1;
    if (rho < 0.25) {
      delta = (rho < 0 ? 0.25 : 0.5) * std::min(delta, st.dnorm);
    } else if (rho > 0.75 || st.lambda == 0) {
      delta = std::max(delta, 2 * st.dnorm);
    }
    if (verbose != nullptr) {
      pprintf(verbose, "Iteration %d: SSR = %.12g, step %s\n", iter, ok ? ssn : ss,
              rho > 1e-4 ? "taken" : "refused");
    }
    if (rho > 1e-4) {
      const double rel_actual = (ss - ssn) / ss;
      const double rel_pred = pred / ss;
      b = bn;
      r = rn;
      ss = ssn;
      if (!jacobian(prob, b, r, J)) {
        vemzo_errmsg_set("nls: the derivatives cannot be evaluated at the current estimates");
        return E_NAN;
      }
      stalls = 0;
      if (ss == 0 || (std::fabs(rel_actual) <= ftol && rel_pred <= ftol && rho <= 2)) {
        converged = true;
      }
    } else {
      stalls++;
    }
    if (delta <= xtol * (D.asDiagonal() * b).norm() || stalls > 60) {
      converged = true;
    }
    if (gradient_cosine(J, r) <= 1e-15) {
      converged = true;
    }
  }
  polish(prob, b, r, J, ss);
  // a stop at a point that is not stationary is no estimate: the residuals
  // are orthogonal to the columns of J, or (a fit with residuals at rounding
  // level) the Gauss-Newton step left is negligible
  // and where J has lost rank (a parameter driven to where f no longer
  // depends on it) the point is no estimate either
  Vec gn;
  const bool full_rank = gauss_newton_step(J, r, gn);
  const bool stationary =
      full_rank && (gradient_cosine(J, r) <= 1e-5 || relative_size(gn, b) <= 1e-9);
  out->b.assign(b.data(), b.data() + k);
  out->ss = ss;
  out->iterations = iter;
  out->grad_norm = gradient_norm(J, r);
  if (!converged || !stationary) {
    vemzo_errmsg_sprintf("nls: did not converge after %d iterations (gradient norm %g)", iter,
                         out->grad_norm);
    out->resid.clear();
    out->jac.clear();
    return E_NOCONV;
  }
  out->b.assign(b.data(), b.data() + k);
  out->resid.assign(r.data(), r.data() + n);
  out->jac.assign(J.data(), J.data() + static_cast<size_t>(n) * k);
  out->ss = ss;
  out->iterations = iter;
  out->grad_norm = gradient_norm(J, r);
  return 0;
}

} // namespace

int nls_solve(const NlsProblem &prob, const std::vector<double> &b0, NlsSolution *out,
              PrintBuffer *verbose) {
  // A first region too large can throw the parameters where f is flat in
  // one of them; smaller first regions are tried before giving up.
  int err = 0;
  std::string first_msg;
  NlsSolution best;
  for (double factor : {100.0, 1.0, 0.01}) {
    vemzo_error_clear();
    NlsSolution sol;
    err = lm_attempt(prob, b0, factor, &sol, verbose);
    if (err != E_NOCONV) {
      if (err == 0) {
        *out = std::move(sol);
      }
      return err;
    }
    if (first_msg.empty()) {
      first_msg = vemzo_errmsg_get();
    }
    if (best.b.empty() || sol.ss < best.ss) {
      best = std::move(sol);
    }
  }
  *out = std::move(best);
  vemzo_errmsg_set(first_msg.c_str());
  return err;
}

int nls_covariance(const std::vector<double> &jac, const std::vector<double> &resid, int n, int k,
                   bool robust, std::vector<double> *vcv) {
  LMat J = Eigen::Map<const Mat>(jac.data(), n, k).cast<long double>();
  // scale the columns so that the rank decision does not depend on units
  LVec scale(k);
  for (int j = 0; j < k; j++) {
    long double cn = J.col(j).norm();
    scale[j] = cn > 0 ? cn : 1;
    J.col(j) /= scale[j];
  }
  Eigen::ColPivHouseholderQR<LMat> qr(J);
  if (qr.rank() < k) {
    vemzo_errmsg_set("nls: the Jacobian is singular at the estimates (the parameters are not "
                     "identified)");
    return E_SINGULAR;
  }
  LMat R = qr.matrixR().topLeftCorner(k, k).template triangularView<Eigen::Upper>();
  LMat Rinv = R.template triangularView<Eigen::Upper>().solve(LMat::Identity(k, k));
  LMat P = qr.colsPermutation();
  LMat XtXi = P * Rinv * Rinv.transpose() * P.transpose(); // (J'J)^-1 of the scaled J
  LMat V;
  if (robust) {
    LMat meat = LMat::Zero(k, k);
    for (int t = 0; t < n; t++) {
      LVec row = J.row(t).transpose();
      long double e = resid[t];
      meat += (e * e) * row * row.transpose();
    }
    V = XtXi * meat * XtXi * (static_cast<long double>(n) / (n - k));
  } else {
    long double ss = 0;
    for (int t = 0; t < n; t++) {
      ss += static_cast<long double>(resid[t]) * resid[t];
    }
    V = XtXi * (ss / (n - k));
  }
  vcv->assign(static_cast<size_t>(k) * k, 0.0);
  for (int j = 0; j < k; j++) {
    for (int i = 0; i < k; i++) {
      (*vcv)[static_cast<size_t>(j) * k + i] = static_cast<double>(V(i, j) / (scale[i] * scale[j]));
    }
  }
  return 0;
}

// ---- The nls block ------------------------------------------------------

namespace {

struct NlBlock {
  bool open = false;
  int ci = 0;
  OptionFlags opt = 0;
  std::string depvar;   // the dependent series
  std::string function; // the regression function (right of "=")
  std::vector<std::string> params;
  std::vector<std::string> derivs; // per parameter, "" when not given
  bool params_line = false;
  std::vector<std::string> lines; // the statements as given (the block's text)
};

NlBlock block;

bool is_name(const std::string &s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) {
    return false;
  }
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      return false;
    }
  }
  return s.size() < VNAMELEN;
}

// Names in expr that are scalars of the language, in order of appearance
// (names followed by "(" are functions; quoted text is skipped).
std::vector<std::string> scalars_in(const std::string &expr) {
  std::vector<std::string> found;
  size_t i = 0;
  while (i < expr.size()) {
    char c = expr[i];
    if (c == '"') {
      size_t e = expr.find('"', i + 1);
      i = e == std::string::npos ? expr.size() : e + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      size_t j = i + 1;
      while (j < expr.size() &&
             (std::isalnum(static_cast<unsigned char>(expr[j])) || expr[j] == '_')) {
        j++;
      }
      std::string w = expr.substr(i, j - i);
      size_t after = expr.find_first_not_of(" \t", j);
      bool call = after != std::string::npos && expr[after] == '(';
      bool member = i > 0 && expr[i - 1] == '.';
      if (c != '$' && !call && !member && vemzo_is_scalar(w.c_str()) &&
          std::find(found.begin(), found.end(), w) == found.end()) {
        found.push_back(w);
      }
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      // a number, exponent included ("1e-5" is no name "e")
      size_t j = i + 1;
      while (j < expr.size() &&
             (std::isalnum(static_cast<unsigned char>(expr[j])) || expr[j] == '.' ||
              ((expr[j] == '-' || expr[j] == '+') && (expr[j - 1] == 'e' || expr[j - 1] == 'E')))) {
        j++;
      }
      i = j;
      continue;
    }
    i++;
  }
  return found;
}

int fail(const char *msg, int err) {
  vemzo_errmsg_set(msg);
  block = NlBlock();
  return err;
}

int need_scalar(const std::string &name) {
  if (!is_name(name)) {
    vemzo_errmsg_sprintf("nls: '%s' is not a valid parameter name", name.c_str());
    block = NlBlock();
    return E_PARSE;
  }
  if (!vemzo_is_scalar(name.c_str())) {
    int t = user_var_get_type_by_name(name.c_str());
    if (t == TYPE_MATRIX) {
      vemzo_errmsg_sprintf("nls: the parameter '%s' is a matrix; matrix parameters are not "
                           "available yet (use scalars)",
                           name.c_str());
      block = NlBlock();
      return E_NOTIMP;
    }
    vemzo_errmsg_sprintf("nls: the parameter '%s' is not defined (give it a starting value "
                         "first, e.g. scalar %s = 1)",
                         name.c_str(), name.c_str());
    block = NlBlock();
    return E_UNKVAR;
  }
  return 0;
}

int add_param(const std::string &name) {
  if (int err = need_scalar(name)) {
    return err;
  }
  if (std::find(block.params.begin(), block.params.end(), name) != block.params.end()) {
    return 0;
  }
  block.params.push_back(name);
  block.derivs.emplace_back();
  return 0;
}

int start_block(int ci, const std::string &spec, OptionFlags opt) {
  block = NlBlock();
  size_t eq = spec.find('=');
  if (eq == std::string::npos || spec.compare(eq, 2, "==") == 0) {
    return fail("nls: the first line must be \"nls y = regression function\"", E_PARSE);
  }
  std::string lhs = vemzo_trimmed(spec.substr(0, eq));
  std::string rhs = vemzo_trimmed(spec.substr(eq + 1));
  if (lhs.empty() || rhs.empty()) {
    return fail("nls: the first line must be \"nls y = regression function\"", E_PARSE);
  }
  block.open = true;
  block.ci = ci;
  block.opt = opt;
  block.depvar = lhs;
  block.function = rhs;
  return 0;
}

int deriv_line(const std::string &rest) {
  size_t eq = rest.find('=');
  if (eq == std::string::npos) {
    return fail("nls: a derivative line reads \"deriv b = expression\"", E_PARSE);
  }
  std::string name = vemzo_trimmed(rest.substr(0, eq));
  std::string expr = vemzo_trimmed(rest.substr(eq + 1));
  if (expr.empty()) {
    return fail("nls: a derivative line reads \"deriv b = expression\"", E_PARSE);
  }
  if (block.params_line &&
      std::find(block.params.begin(), block.params.end(), name) == block.params.end()) {
    vemzo_errmsg_sprintf("nls: '%s' has a derivative but is not in the params line", name.c_str());
    block = NlBlock();
    return E_DATA;
  }
  if (int err = add_param(name)) {
    return err;
  }
  auto it = std::find(block.params.begin(), block.params.end(), name);
  std::string &d = block.derivs[static_cast<size_t>(it - block.params.begin())];
  if (!d.empty()) {
    vemzo_errmsg_sprintf("nls: the derivative of '%s' is given twice", name.c_str());
    block = NlBlock();
    return E_DATA;
  }
  d = expr;
  return 0;
}

int params_line(const std::string &rest) {
  if (block.params_line) {
    return fail("nls: the params line is given twice", E_DATA);
  }
  gchar **names = g_strsplit_set(rest.c_str(), " \t", -1);
  std::vector<std::string> given;
  for (gchar **p = names; *p != nullptr; p++) {
    if (**p != '\0') {
      given.emplace_back(*p);
    }
  }
  g_strfreev(names);
  if (given.empty()) {
    return fail("nls: the params line names no parameter", E_ARGS);
  }
  for (const std::string &g : given) {
    if (int err = add_param(g)) {
      return err;
    }
  }
  if (block.params.size() != given.size()) {
    // derivatives came first and named a parameter the list leaves out
    return fail("nls: a parameter with a derivative is not in the params line", E_DATA);
  }
  block.params_line = true;
  return 0;
}

// Where the model's data lie: the observations of the sample at which the
// dependent variable and the regression function at the start are valid.
struct NlData {
  int v = -1;         // the dependent series
  std::vector<int> t; // used observations
  std::vector<double> y;
};

int series_index(const Dataset *dset, const std::string &name) {
  for (int i = 1; i < dset->series_count; i++) {
    if (name == dset->series_names[i]) {
      return i;
    }
  }
  return -1;
}

// Sets the parameter scalars to b.
void set_params(const double *b) {
  for (size_t j = 0; j < block.params.size(); j++) {
    vemzo_scalar_set_value(block.params[j].c_str(), b[j]);
  }
}

// The series expression evaluated at the used observations.
int eval_at(const std::string &expr, Dataset *dset, const NlData &d, double *out) {
  int err = 0;
  double *x = generate_series(expr.c_str(), dset, &err);
  if (x == nullptr) {
    return err ? err : E_DATA;
  }
  for (size_t i = 0; i < d.t.size(); i++) {
    out[i] = x[d.t[i]];
  }
  g_free(x);
  return 0;
}

// Compares the analytic derivatives with numerical ones at b0 (where: "starting
// values" or "estimates"): a typing error in a deriv line would otherwise give
// a wrong model silently.
int check_derivs(const NlsProblem &analytic, const std::vector<double> &b0, const char *where) {
  NlsProblem numeric = analytic;
  numeric.jac = nullptr;
  Vec b = Eigen::Map<const Vec>(b0.data(), analytic.k);
  Vec r;
  Mat Ja, Jn;
  if (!eval_resid(analytic, b, r) || !jacobian(analytic, b, r, Ja) ||
      !numeric_jacobian(numeric, b, r, Jn)) {
    return 0; // the solver reports what cannot be evaluated
  }
  for (int j = 0; j < analytic.k; j++) {
    double scale = std::max(Jn.col(j).norm(), Ja.col(j).norm());
    if (scale == 0) {
      continue;
    }
    if ((Ja.col(j) - Jn.col(j)).norm() > 1e-4 * scale) {
      vemzo_errmsg_sprintf("nls: the derivative given for '%s' disagrees with the numerical one at "
                           "the %s (use --no-gradient-check to go on)",
                           block.params[static_cast<size_t>(j)].c_str(), where);
      return E_DATA;
    }
  }
  return 0;
}

void fill_model(Model *m, const NlData &d, const NlsSolution &sol, const std::vector<double> &vcv,
                const Dataset *dset, OptionFlags opt) {
  const int n = static_cast<int>(d.t.size());
  const int k = static_cast<int>(block.params.size());
  m->command = CMD_NLS;
  m->options = opt;
  m->n_coeffs = k;
  m->n_used_obs = n;
  m->sample_first = d.t.front();
  m->sample_last = d.t.back();
  m->resid_df = n - k;
  m->df_num = 0;
  m->var_list = g_new(int, 2);
  m->var_list[0] = 1;
  m->var_list[1] = d.v;
  m->coeffs = g_new(double, k);
  m->std_errors = g_new(double, k);
  m->covariance_data = g_new(double, static_cast<size_t>(k) * k);
  for (int j = 0; j < k; j++) {
    m->coeffs[j] = sol.b[j];
    m->std_errors[j] = std::sqrt(vcv[static_cast<size_t>(j) * k + j]);
  }
  std::copy(vcv.begin(), vcv.end(), m->covariance_data);
  std::vector<const char *> names;
  for (const std::string &p : block.params) {
    names.push_back(p.c_str());
  }
  model_set_param_names(m, names.data(), k);
  m->full_obs = dset->obs_count;
  m->uhat = g_new(double, dset->obs_count);
  m->yhat = g_new(double, dset->obs_count);
  for (int t = 0; t < dset->obs_count; t++) {
    m->uhat[t] = m->yhat[t] = NAN;
  }
  long double ysum = 0;
  for (int i = 0; i < n; i++) {
    m->uhat[d.t[i]] = sol.resid[i];
    m->yhat[d.t[i]] = d.y[i] - sol.resid[i];
    ysum += d.y[i];
  }
  const double ybar = static_cast<double>(ysum / n);
  long double tss = 0;
  for (int i = 0; i < n; i++) {
    tss += (d.y[i] - ybar) * static_cast<long double>(d.y[i] - ybar);
  }
  m->ybar = ybar;
  m->sdy = n > 1 ? static_cast<double>(std::sqrt(tss / (n - 1))) : NAN;
  m->error_ss = sol.ss;
  m->total_ss = static_cast<double>(tss);
  m->sigma = n > k ? std::sqrt(sol.ss / (n - k)) : NAN;
  if (tss > 0) {
    m->r_squared = 1 - sol.ss / m->total_ss;
    m->adj_r_squared = n > k ? 1 - (sol.ss / (n - k)) / (m->total_ss / (n - 1)) : NAN;
  }
  if (sol.ss > 0) {
    const double ll = -0.5 * n * (1 + std::log(2 * M_PI) + std::log(sol.ss / n));
    m->log_likelihood = ll;
    m->info_criteria[0] = -2 * ll + 2.0 * k;
    m->info_criteria[1] = -2 * ll + k * std::log(static_cast<double>(n));
    m->info_criteria[2] = -2 * ll + 2.0 * k * std::log(std::log(static_cast<double>(n)));
  }
  if (opt & vemzo_opt('R')) {
    m->vcv_name = g_strdup("HC1");
  }
  vemzo_model_set_data(m, "estimator", g_strdup("NLS"), MODEL_DATA_STRING, 4);
  std::string text;
  for (const std::string &l : block.lines) {
    text += l + "\n";
  }
  text += "end nls";
  vemzo_model_set_data(m, "nlinfo", g_strdup(text.c_str()), MODEL_DATA_STRING, text.size() + 1);
  char note[128];
  g_snprintf(note, sizeof note, "Convergence achieved after %d iterations\n", sol.iterations);
  model_add_note(m, note);
}

Model failed(Model m, int err) {
  model_free_contents(&m);
  model_init(&m);
  m.error = err;
  return m;
}

} // namespace

int nl_parse_line(int ci, const char *line, const Dataset *dset, OptionFlags opt) {
  if (ci == CMD_MLE || ci == CMD_GMM) {
    block = NlBlock();
    return mle_parse_line(ci, line, dset, opt);
  }
  if (ci != CMD_NLS) {
    vemzo_errmsg_sprintf("%s: this estimator is not available yet", vemzo_command_word(ci));
    block = NlBlock();
    return E_NOTIMP;
  }
  std::string s = vemzo_trimmed(line != nullptr ? line : "");
  auto word_is = [&](const char *w) {
    size_t n = std::strlen(w);
    return s.compare(0, n, w) == 0 && (s.size() == n || s[n] == ' ' || s[n] == '\t');
  };
  int err = 0;
  if (word_is("nls")) {
    err = start_block(ci, vemzo_trimmed(s.substr(3)), opt);
  } else if (!block.open) {
    return fail("nls: a block starts with \"nls y = regression function\"", E_PARSE);
  } else if (word_is("deriv")) {
    err = deriv_line(vemzo_trimmed(s.substr(5)));
  } else if (word_is("params")) {
    err = params_line(vemzo_trimmed(s.substr(6)));
  } else {
    vemzo_errmsg_sprintf("nls: this line is not understood in the block: %s", s.c_str());
    block = NlBlock();
    return E_PARSE;
  }
  if (!err) {
    block.lines.push_back(s);
  }
  return err;
}

int nl_block_open(void) {
  return block.open || mle_block_open() ? 1 : 0;
}

void nl_block_clear(void) {
  block = NlBlock();
  mle_block_clear();
}

Model nl_model(Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!block.open && mle_block_open()) {
    return mle_model(dset, opt, prn);
  }
  Model m;
  model_init(&m);
  if (!block.open) {
    vemzo_errmsg_set("nls: no regression function was given");
    return failed(m, E_PARSE);
  }
  opt |= block.opt;
  if (opt & vemzo_opt('C')) {
    block = NlBlock();
    vemzo_errmsg_set("nls --cluster: clustered standard errors are not available yet");
    return failed(m, E_NOTIMP);
  }
  if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
    block = NlBlock();
    vemzo_errmsg_set("No dataset is in place");
    return failed(m, E_NODATA);
  }
  NlData d;
  d.v = series_index(dset, block.depvar);
  if (d.v < 0) {
    vemzo_errmsg_sprintf("nls: '%s' is not a series (the left side of the regression function "
                         "names the dependent variable)",
                         block.depvar.c_str());
    block = NlBlock();
    return failed(m, E_UNKVAR);
  }
  if (block.params.empty()) {
    // without params or deriv lines the parameters are the scalars the
    // function uses
    for (const std::string &p : scalars_in(block.function)) {
      block.params.push_back(p);
      block.derivs.emplace_back();
    }
    if (block.params.empty()) {
      vemzo_errmsg_set("nls: the regression function uses no scalar parameter");
      block = NlBlock();
      return failed(m, E_DATA);
    }
  }
  for (const std::string &p : block.params) {
    if (need_scalar(p)) {
      return failed(m, E_UNKVAR);
    }
  }
  const size_t k = block.params.size();
  const size_t n_deriv =
      std::count_if(block.derivs.begin(), block.derivs.end(), [](auto &e) { return !e.empty(); });
  if (n_deriv > 0 && n_deriv < k) {
    for (size_t j = 0; j < k; j++) {
      if (block.derivs[j].empty()) {
        vemzo_errmsg_sprintf("nls: no derivative is given for '%s' (give one for every parameter, "
                             "or none)",
                             block.params[j].c_str());
        break;
      }
    }
    block = NlBlock();
    return failed(m, E_DATA);
  }
  std::vector<double> b0(k);
  for (size_t j = 0; j < k; j++) {
    int e = 0;
    b0[j] = vemzo_scalar_get_value(block.params[j].c_str(), &e);
  }
  // the sample: valid dependent values and function values at the start
  {
    int err = 0;
    double *f = generate_series(block.function.c_str(), dset, &err);
    if (f == nullptr) {
      block = NlBlock();
      return failed(m, err ? err : E_DATA);
    }
    const double *y = dset->values[d.v];
    for (int t = dset->sample_first; t <= dset->sample_last; t++) {
      if (dset->subsample_mask != nullptr && dset->subsample_mask != RESAMPLED_MASK &&
          !dset->subsample_mask[t]) {
        continue;
      }
      if (std::isfinite(y[t]) && std::isfinite(f[t])) {
        d.t.push_back(t);
        d.y.push_back(y[t]);
      }
    }
    g_free(f);
  }
  const int n = static_cast<int>(d.t.size());
  if (n <= static_cast<int>(k)) {
    vemzo_errmsg_sprintf("nls: %d usable observations for %d parameters", n, static_cast<int>(k));
    block = NlBlock();
    return failed(m, E_DF);
  }
  std::vector<double> fbuf(n);
  NlsProblem prob;
  prob.n = n;
  prob.k = static_cast<int>(k);
  prob.resid = [&](const double *b, double *r) {
    set_params(b);
    int err = eval_at(block.function, dset, d, fbuf.data());
    if (err) {
      return err;
    }
    for (int i = 0; i < n; i++) {
      r[i] = d.y[i] - fbuf[i];
    }
    return 0;
  };
  const bool analytic = n_deriv == k && !(opt & vemzo_opt('N'));
  if (analytic) {
    prob.jac = [&](const double *b, double *J) {
      set_params(b);
      for (size_t j = 0; j < k; j++) {
        if (int err = eval_at(block.derivs[j], dset, d, J + j * static_cast<size_t>(n))) {
          return err;
        }
      }
      return 0;
    };
  }
  int err = 0;
  vemzo_error_clear();
  if (analytic && !(opt & vemzo_opt('G'))) {
    err = check_derivs(prob, b0, "starting values");
  }
  NlsSolution sol;
  if (!err) {
    err = nls_solve(prob, b0, &sol, (opt & vemzo_opt('V')) ? prn : nullptr);
  }
  if (!err && analytic && !(opt & vemzo_opt('G'))) {
    // derivatives that agree only at the start (a missing factor that is 1
    // there) would still give wrong standard errors
    err = check_derivs(prob, sol.b, "estimates");
  }
  std::vector<double> vcv;
  if (!err) {
    err = nls_covariance(sol.jac, sol.resid, n, static_cast<int>(k), (opt & vemzo_opt('R')) != 0,
                         &vcv);
  }
  if (err) {
    set_params(b0.data());
    block = NlBlock();
    return failed(m, err);
  }
  set_params(sol.b.data());
  fill_model(&m, d, sol, vcv, dset, opt);
  block = NlBlock();
  return m;
}
