// Mixed-frequency (MIDAS) regression: a low-frequency dependent variable on
// low-frequency regressors and on weighted lags of high-frequency series held
// in MIDAS lists. U-MIDAS and Almon-polynomial terms are linear (least
// squares); exponential Almon and beta weights are fitted by nonlinear least
// squares with analytic derivatives.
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
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/nls.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Estimates a regression whose right-hand side mixes ordinary regressors with lags of more
// frequently observed series. midas_model has parse_terms turn the parameter string into Term
// records, gathers y, the regressors and one lag matrix per term in a Setup, and lets Mapper lay
// out the coefficient vector. profile_ols then scores candidate weighting parameters by least
// squares: with linear terms alone its answer is final, otherwise it starts nls_solve, which works
// through Mapper::eval. The covariance, fit statistics and lag coefficients are stored in the
// Model last. The order matters: parameter counts must be settled before Mapper is built, and rows
// dropped before the lag matrices are filled.
enum MidasKind { UMIDAS = 0, NEALMON = 1, BETA0 = 2, BETAN = 3, ALMONP = 4 };

const char *kind_name(int k) {
  // Indexed by MidasKind, so the order must follow the enum; the words in kind_arg depend on the
  // same order.
  static const char *names[] = {"U-MIDAS", "normalized exponential Almon",
                                "normalized beta (zero last lag)",
                                "normalized beta (non-zero last lag)", "Almon polynomial"};
  return names[k];
}

// One term: its high-frequency lag columns (n_lags series of the data) and
// how their coefficients are tied together.
struct Term {
  std::string lname; // list name
  // Lags count high-frequency sub-periods back from the end of the low-frequency period. Negative
  // values are leads: -1 is the first sub-period of the next period.
  int minlag = 0, maxlag = 0;
  int kind = UMIDAS;
  // Still counts the fixed first parameter when clamped is set, so a clamped beta term keeps 2
  // here while n_free() gives 1.
  int nparm = 0;             // parameters of the weighting function
  bool clamped = false;      // one-parameter beta: the first beta parameter is 1
  std::vector<double> start; // given starting values of the weighting parameters
  std::vector<int> lagvars;  // mdsl: the lag series given in order
  std::vector<int> group;    // mds: the MIDAS list, anchor (period m) first
  bool lagged_list = false;
  // The number of lag columns. For an mdsl term it is the length of the list; for an mds term both
  // ends count, so lags 0 to 11 give 12.
  int p() const { return lagged_list ? static_cast<int>(lagvars.size()) : maxlag - minlag + 1; }
  bool linear() const { return kind == UMIDAS || kind == ALMONP; }
  // coefficients in the model: free weighting parameters, plus the slope
  int n_free() const { return clamped ? nparm - 1 : nparm; }
  // A linear term has no separate slope, as its parameters are the coefficients. A nonlinear one
  // adds a slope because its weights are normalized: a betan term takes 3 + 1 = 4 coefficients, a
  // clamped beta0 term 1 + 1 = 2.
  int n_coef() const { return linear() ? nparm : n_free() + 1; }
};

// Sets the message and hands the code back, so that a check can report and return in one
// statement. Formats may use neither, one or both of the strings; unused ones are ignored.
int fail(int err, const char *fmt, const char *a = "", const char *b = "") {
  vemzo_errmsg_sprintf(fmt, a, b);
  return err;
}

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  // A string of blanks alone gives an empty string; testing a first keeps npos out of substr.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// An integer argument: a literal or the name of a scalar holding one.
int int_arg(const std::string &s, const char *what, int *out) {
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // The whole string must be consumed, so "12x" is not taken as 12 but goes on to the scalar
  // lookup. The empty string is excluded since strtol would stop at its end at once.
  if (!s.empty() && *end == '\0') {
    *out = static_cast<int>(v);
    return 0;
  }
  if (vemzo_is_scalar(s.c_str())) {
    double x = vemzo_scalar_get_value(s.c_str(), nullptr);
    // A scalar is accepted only when it holds a whole number: 3.0 passes, while 2.5 and NaN end in
    // the error below.
    if (std::isfinite(x) && x == std::floor(x)) {
      *out = static_cast<int>(x);
      return 0;
    }
  }
  return fail(E_INVARG, "midasreg: the %s '%s' is not an integer", what, s.c_str());
}

// Accepts a scheme's word or its number, so "beta0" and "2" both give BETA0. The words are tried
// first; anything else must be an integer or a scalar from 0 to 4.
int kind_arg(const std::string &s, int *out) {
  static const char *words[] = {"umidas", "nealmon", "beta0", "betan", "almonp"};
  for (int i = 0; i < 5; i++) {
    if (s == words[i]) {
      *out = i;
      return 0;
    }
  }
  int err = int_arg(s, "weighting type", out);
  if (!err && (*out < 0 || *out > 4))
    return fail(E_INVARG, "midasreg: the weighting type %s is not one of 0 to 4", s.c_str());
  return err;
}

// The MIDAS group that name stands for: a MIDAS list, or the anchor series
// of a group.
int resolve_group(const std::string &name, const Dataset *dset, Term &t) {
  const int *l = get_list_by_name(name.c_str());
  if (l != nullptr) {
    if (!dataset_is_midas_list(l, dset))
      return fail(E_TYPES, "midasreg: '%s' is not a MIDAS list", name.c_str());
    // A vemzo list keeps its count in element 0, so the members are l[1] to l[l[0]].
    t.group.assign(l + 1, l + 1 + l[0]);
    return 0;
  }
  const int v = current_series_index(dset, name.c_str());
  if (v > 0 && series_is_midas_anchor(dset, v)) {
    const int m = series_get_midas_period(dset, v);
    // The rest of the group is taken from the series numbered directly after the anchor. The bound
    // stops at the end of the dataset, and the check below decides whether what was gathered
    // really forms a MIDAS list.
    for (int j = 0; j < m && v + j < dset->series_count; j++)
      t.group.push_back(v + j);
    std::vector<int> cl{static_cast<int>(t.group.size())};
    cl.insert(cl.end(), t.group.begin(), t.group.end());
    if (dataset_is_midas_list(cl.data(), dset))
      return 0;
  }
  return fail(E_UNKVAR, "midasreg: '%s' is not a MIDAS list", name.c_str());
}

// Reads the fifth argument: a number of parameters, "null", or the name of
// a matrix of starting values.
int nparm_arg(const std::string &s, Term &t) {
  // Leaves nparm at 0, which settle_nparm reads as "not given" and replaces by the scheme's
  // default.
  if (s.empty() || s == "null")
    return 0;
  if (const Matrix *m = get_matrix_by_name(s.c_str())) {
    // The parameter count follows from the size of the matrix, whatever its shape: 1 by 2 and 2 by
    // 1 both give two starting values.
    t.start.assign(m->val, m->val + static_cast<size_t>(m->rows) * m->cols);
    t.nparm = static_cast<int>(t.start.size());
    return 0;
  }
  return int_arg(s, "number of parameters", &t.nparm);
}

// Checks the term's parameter count against its scheme and fills the default.
int settle_nparm(Term &t, bool clamp) {
  const int p = t.p();
  const char *ln = t.lname.c_str();
  if (p < 1)
    return fail(E_INVARG,
                "midasreg: the term '%s' has no lags (the minimum lag is above the "
                "maximum)",
                ln);
  // Zero means that no count was given. Mapper relies on the nparm left by this function, so each
  // successful path must end with the final count.
  const int given = t.nparm;
  switch (t.kind) {
  case UMIDAS:
    if (given != 0 && given != p)
      return fail(E_INVARG, "midasreg: the U-MIDAS term '%s' has one coefficient per lag", ln);
    t.nparm = p;
    break;
  case NEALMON:
  case ALMONP:
    if (given == 0)
      t.nparm = 2;
    if (t.nparm < 1 || t.nparm > 10)
      return fail(E_INVARG, "midasreg: the term '%s' needs 1 to 10 parameters", ln);
    // Exponential Almon needs fewer parameters than lags, whereas the polynomial may have as many
    // as there are lags. With p = 3 the limits are 2 and 3; with p = 2 the default of 2 parameters
    // is therefore refused for exponential Almon.
    if (t.nparm >= p + (t.kind == NEALMON ? 0 : 1))
      return fail(E_INVARG, "midasreg: the term '%s' has more parameters than its lags support",
                  ln);
    break;
  case BETA0:
  case BETAN: {
    const int want = t.kind == BETA0 ? 2 : 3;
    // Under --clamp-beta a count of 1 is also accepted for beta0, since the user may count just
    // the free parameter; nparm is still set to 2.
    if (given != 0 && given != want && !(t.kind == BETA0 && clamp && given == 1))
      return fail(E_INVARG, "midasreg: the beta term '%s' has a fixed number of parameters", ln);
    t.nparm = want;
    if (p < 3)
      return fail(E_INVARG, "midasreg: the beta term '%s' needs at least 3 lags", ln);
    t.clamped = clamp && t.kind == BETA0;
    // A single starting value is the free second parameter. The fixed 1 goes in front, so that the
    // vector has the two values the size check and weights() expect.
    if (t.start.size() == 1 && t.clamped)
      t.start.insert(t.start.begin(), 1.0);
    break;
  }
  }
  if (!t.start.empty() && static_cast<int>(t.start.size()) != t.nparm)
    return fail(E_INVARG, "midasreg: the starting values of '%s' do not match its parameters", ln);
  return 0;
}

// Parses the "mds(...)" and "mdsl(...)" terms of param.
int parse_terms(const char *param, const Dataset *dset, bool clamp, std::vector<Term> &terms) {
  std::string s = param != nullptr ? param : "";
  size_t i = 0;
  while (true) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
      i++;
    if (i >= s.size())
      break;
    bool lagged = s.compare(i, 5, "mdsl(") == 0;
    if (!lagged && s.compare(i, 4, "mds(") != 0)
      return fail(E_PARSE, "midasreg: invalid MIDAS term at '%s'", s.substr(i).c_str());
    // The term ends at the first closing parenthesis, so an argument cannot itself contain
    // parentheses.
    size_t open = s.find('(', i), close = s.find(')', open);
    if (close == std::string::npos)
      return fail(E_PARSE, "midasreg: unbalanced parenthesis in '%s'", s.substr(i).c_str());
    std::vector<std::string> a;
    std::string inner = s.substr(open + 1, close - open - 1);
    size_t from = 0;
    while (true) {
      size_t c = inner.find(',', from);
      // The last piece runs to the end of the string. Empty pieces are kept: "mds(x, 0, 11, 1, )"
      // gives five arguments, the fifth empty, which nparm_arg treats as not given.
      a.push_back(trim(inner.substr(from, c == std::string::npos ? std::string::npos : c - from)));
      if (c == std::string::npos)
        break;
      from = c + 1;
    }
    const std::string whole = s.substr(i, close - i + 1);
    i = close + 1;
    Term t;
    t.lname = a[0];
    int err = 0;
    if (lagged) {
      // mdsl(list of high-frequency lag series, type[, parameters])
      if (a.size() < 2 || a.size() > 3)
        return fail(E_ARGS, "midasreg: %s needs a list, a type and maybe parameters",
                    whole.c_str());
      const int *l = get_list_by_name(a[0].c_str());
      if (l == nullptr || l[0] == 0)
        return fail(E_UNKVAR, "midasreg: '%s' is not a list of lag series", a[0].c_str());
      t.lagged_list = true;
      t.lagvars.assign(l + 1, l + 1 + l[0]);
      // Nominal lag numbers for the printed specification and the info matrix; the values
      // themselves are taken from lagvars by position.
      t.minlag = 1;
      t.maxlag = l[0];
      err = kind_arg(a[1], &t.kind);
      if (!err && a.size() == 3)
        err = nparm_arg(a[2], t);
    } else {
      if (a.size() < 4 || a.size() > 5)
        return fail(E_ARGS,
                    "midasreg: %s needs a MIDAS list, the minimum and maximum lags, a type "
                    "and maybe parameters",
                    whole.c_str());
      err = resolve_group(a[0], dset, t);
      if (!err)
        err = int_arg(a[1], "minimum lag", &t.minlag);
      if (!err)
        err = int_arg(a[2], "maximum lag", &t.maxlag);
      if (!err)
        err = kind_arg(a[3], &t.kind);
      if (!err && a.size() == 5)
        err = nparm_arg(a[4], t);
    }
    if (!err)
      err = settle_nparm(t, clamp);
    if (err)
      return err;
    terms.push_back(std::move(t));
  }
  if (terms.empty())
    return fail(E_PARSE, "midasreg: MIDAS terms are needed after \";\"");
  if (clamp) {
    int nbeta = 0;
    for (const Term &t : terms)
      nbeta += t.clamped;
    if (nbeta == 0)
      return fail(E_BADOPT, "midasreg --clamp-beta: no term has beta weights with a zero last "
                            "lag");
    // Checked after the loop because it depends on the total number of terms: a clamped beta term
    // must be the sole term, and even a linear one beside it is refused.
    if (terms.size() > 1)
      return fail(E_BADOPT, "One-parameter beta term cannot be combined with others");
  }
  return 0;
}

// The value of high-frequency lag L of the group at low-frequency period t:
// lag 0 is the last sub-period of t.
double hf_value(const Term &tm, int lagpos, int t, const Dataset *dset) {
  if (tm.lagged_list) {
    const int v = tm.lagvars[lagpos];
    return dset->values[v][t];
  }
  const int L = tm.minlag + lagpos;
  const int m = static_cast<int>(tm.group.size());
  // Numbers the sub-periods consecutively over the whole dataset. With m = 3, t = 5 and L = 4, h =
  // 15 + 2 - 4 = 13, which the next lines turn into period 4, sub-period 2.
  const long h = static_cast<long>(m) * t + (m - 1) - L;
  // Floor division written out, because C++ division truncates toward zero. For m = 3 and h = -1
  // it gives -1 rather than 0, so the lag is seen to fall before the data and becomes NaN.
  long tt = h >= 0 ? h / m : -((-h + m - 1) / m);
  const int k = static_cast<int>(h - m * tt) + 1; // sub-period 1..m
  if (tt < 0 || tt >= dset->obs_count)
    return NAN;
  // The group is stored with the latest sub-period first, so k = m is element 0 and k = 1 is
  // element m - 1.
  return dset->values[tm.group[m - k]][tt];
}

// ---- weighting functions ---------------------------------------------------

// The normalized weights w (p values) of a nonlinear scheme at theta (the
// full parameter vector of the scheme) and, when D is not null, their
// derivatives (p by nparm).
void weights(const Term &tm, const double *th, VectorXd &w, MatrixXd *D) {
  const int p = tm.p();
  w.resize(p);
  if (tm.kind == NEALMON) {
    VectorXd e(p);
    // The largest exponent is subtracted before exponentiating. This cancels in the normalization
    // but keeps the largest term at exp(0) = 1, so that big parameters do not overflow and the sum
    // cannot be zero.
    double top = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < p; i++) {
      double z = 0, pw = 1;
      for (int j = 0; j < tm.nparm; j++) {
        pw *= (i + 1);
        z += th[j] * pw;
      }
      e[i] = z;
      top = std::max(top, z);
    }
    for (int i = 0; i < p; i++)
      w[i] = std::exp(e[i] - top);
    w /= w.sum();
    if (D) {
      D->resize(p, tm.nparm);
      for (int j = 0; j < tm.nparm; j++) {
        double mean = 0;
        for (int i = 0; i < p; i++)
          mean += w[i] * std::pow(i + 1.0, j + 1);
        // Derivative of a normalized exponential: the weight times the deviation of its power of
        // the lag number from the weighted mean of that power. Each column therefore sums to zero,
        // as it must while the weights sum to one.
        for (int i = 0; i < p; i++)
          (*D)(i, j) = w[i] * (std::pow(i + 1.0, j + 1) - mean);
      }
    }
    return;
  }
  // beta: x in [eps, 1 - eps]
  const double eps = std::numeric_limits<double>::epsilon();
  VectorXd lx(p), l1x(p), nb(p);
  for (int i = 0; i < p; i++) {
    // Spreads the lags evenly over 0 to 1: p = 5 gives 0, 0.25, 0.5, 0.75, 1. The ends are moved
    // inward by eps because log(0) would be infinite. The division needs p above 1, which
    // settle_nparm ensures by asking for 3 lags.
    double x = static_cast<double>(i) / (p - 1);
    if (i == 0)
      x += eps;
    if (i == p - 1)
      x -= eps;
    lx[i] = std::log(x);
    l1x[i] = std::log1p(-x);
    nb[i] = (th[0] - 1) * lx[i] + (th[1] - 1) * l1x[i];
  }
  const double top = nb.maxCoeff();
  for (int i = 0; i < p; i++)
    w[i] = std::exp(nb[i] - top);
  w /= w.sum();
  MatrixXd d0;
  if (D) {
    d0.resize(p, 2);
    const double ma = w.dot(lx), mb = w.dot(l1x);
    for (int i = 0; i < p; i++) {
      d0(i, 0) = w[i] * (lx[i] - ma);
      d0(i, 1) = w[i] * (l1x[i] - mb);
    }
  }
  if (tm.kind == BETA0) {
    if (D)
      *D = d0;
    return;
  }
  // The third parameter adds a constant c to each weight; dividing by 1 + p c brings the sum back
  // to one. With c = 0 the beta weights are unchanged.
  const double c = th[2], s = 1 + p * c;
  VectorXd W = (w.array() + c) / s;
  if (D) {
    D->resize(p, 3);
    D->leftCols(2) = d0 / s;
    for (int i = 0; i < p; i++)
      (*D)(i, 2) = (1 - p * w[i]) / (s * s);
  }
  w = W;
}

// Default starting points of a nonlinear scheme (several, tried in turn).
std::vector<std::vector<double>> start_points(const Term &tm) {
  if (!tm.start.empty())
    return {tm.start};
  if (tm.kind == NEALMON) {
    // All zeros give equal weights, 1/p each; the other two tilt the weights gently toward the
    // early or the late lags.
    std::vector<std::vector<double>> s(3, std::vector<double>(tm.nparm, 0.0));
    s[1][0] = -0.1;
    s[2][0] = 0.1;
    return s;
  }
  // The pair (1, 1) gives equal weights, since both exponents vanish; the pairs with a larger
  // second value put more weight on early lags. A betan term gets c = 0 added, so it starts from
  // the plain beta shape.
  std::vector<std::vector<double>> s = {{1, 1}, {1, 5}, {2, 5}, {1, 2}};
  for (auto &v : s) {
    if (tm.clamped)
      v[0] = 1;
    if (tm.kind == BETAN)
      v.push_back(0);
  }
  return s;
}

// ---- the estimation ----------------------------------------------------------

struct Setup {
  ModelData md; // y and the low-frequency regressors
  std::vector<Term> terms;
  std::vector<MatrixXd> H; // per term: n by p high-frequency lag values
};

// Maps the model's coefficient vector b to the fitted values and, with J, the
// Jacobian. Coefficient order: low-frequency regressors, then per term its
// coefficients (linear: the lag or polynomial coefficients; nonlinear: the
// slope, then the free weighting parameters).
struct Mapper {
  // Held by reference, so the Setup must outlive the Mapper and its terms must not change once the
  // offsets have been computed.
  const Setup &s;
  int n, k0;
  std::vector<int> offset; // first coefficient of each term
  int k = 0;
  explicit Mapper(const Setup &st) : s(st), n(st.md.n), k0(st.md.k) {
    k = k0;
    for (const Term &t : s.terms) {
      offset.push_back(k);
      k += t.n_coef();
    }
  }
  // The full weighting parameters of nonlinear term j from b.
  std::vector<double> theta(int j, const double *b) const {
    const Term &t = s.terms[j];
    std::vector<double> th;
    if (t.clamped)
      th.push_back(1.0);
    for (int q = 0; q < t.n_free(); q++)
      th.push_back(b[offset[j] + 1 + q]);
    return th;
  }
  // The lag coefficients (p values) of term j at b.
  VectorXd lag_coeffs(int j, const double *b) const {
    const Term &t = s.terms[j];
    const int p = t.p();
    VectorXd c(p);
    if (t.kind == UMIDAS) {
      for (int i = 0; i < p; i++)
        c[i] = b[offset[j] + i];
    } else if (t.kind == ALMONP) {
      for (int i = 0; i < p; i++) {
        double z = 0, pw = 1;
        for (int q = 0; q < t.nparm; q++) {
          // The power is used before it is raised, so the polynomial starts with a constant:
          // parameters (2, -0.5) give 1.5, 1 and 0.5 at the first three lags.
          z += b[offset[j] + q] * pw;
          pw *= (i + 1);
        }
        c[i] = z;
      }
    } else {
      std::vector<double> th = theta(j, b);
      weights(t, th.data(), c, nullptr);
      c *= b[offset[j]];
    }
    return c;
  }
  // resid = y - f(b); jac (n by k column-major) when not null.
  int eval(const double *b, double *resid, double *jac) const {
    Eigen::Map<const MatrixXd> X(s.md.X.data(), n, k0);
    Eigen::Map<const VectorXd> bx(b, k0);
    VectorXd f = k0 > 0 ? VectorXd(X * bx) : VectorXd::Zero(n);
    // With no Jacobian wanted this is an empty 0 by 0 map over a null pointer, and the writes to
    // it are all guarded by jac.
    Eigen::Map<MatrixXd> J(jac, jac ? n : 0, jac ? k : 0);
    if (jac)
      J.leftCols(k0) = X;
    for (size_t j = 0; j < s.terms.size(); j++) {
      const Term &t = s.terms[j];
      const MatrixXd &Hj = s.H[j];
      const int o = offset[j];
      if (t.linear()) {
        f += Hj * lag_coeffs(static_cast<int>(j), b);
        if (jac) {
          for (int q = 0; q < t.n_coef(); q++) {
            if (t.kind == UMIDAS) {
              J.col(o + q) = Hj.col(q);
            } else {
              VectorXd pw(t.p());
              for (int i = 0; i < t.p(); i++)
                pw[i] = std::pow(i + 1.0, q);
              J.col(o + q) = Hj * pw;
            }
          }
        }
        continue;
      }
      std::vector<double> th = theta(static_cast<int>(j), b);
      VectorXd w;
      MatrixXd D;
      weights(t, th.data(), w, jac ? &D : nullptr);
      // Extreme parameter values can make the weights infinite or NaN. The error is returned
      // before resid is written, so the caller must not use the residuals then.
      if (!w.allFinite())
        return E_NAN;
      const VectorXd hw = Hj * w;
      f += b[o] * hw;
      if (jac) {
        J.col(o) = hw;
        const int skip = t.clamped ? 1 : 0;
        for (int q = 0; q < t.n_free(); q++)
          J.col(o + 1 + q) = b[o] * (Hj * D.col(q + skip));
      }
    }
    for (int i = 0; i < n; i++)
      resid[i] = s.md.y[i] - f[i];
    return f.allFinite() ? 0 : E_NAN;
  }
};

// Least squares of y on the linear part given the nonlinear terms' weights
// th (one vector per term; unused for linear terms): the full coefficient
// vector and the sum of squared residuals, NaN when the design is singular.
double profile_ols(const Setup &s, const Mapper &mp, const std::vector<std::vector<double>> &th,
                   std::vector<double> &b) {
  const int n = s.md.n;
  std::vector<int> col_of; // design column -> coefficient
  // Allocated for the full coefficient count, then cut to the c columns used: a nonlinear term
  // fills one column, for its slope, since its weights are held fixed here.
  MatrixXd Z(n, mp.k);
  int c = 0;
  for (int j = 0; j < s.md.k; j++) {
    Z.col(c++) = Eigen::Map<const VectorXd>(s.md.X.data() + static_cast<size_t>(j) * n, n);
    col_of.push_back(j);
  }
  b.assign(mp.k, 0.0);
  for (size_t j = 0; j < s.terms.size(); j++) {
    const Term &t = s.terms[j];
    const int o = mp.offset[j];
    if (t.linear()) {
      for (int q = 0; q < t.n_coef(); q++) {
        VectorXd pw(t.p());
        for (int i = 0; i < t.p(); i++)
          pw[i] = t.kind == UMIDAS ? (i == q) : std::pow(i + 1.0, q);
        Z.col(c++) = s.H[j] * pw;
        col_of.push_back(o + q);
      }
    } else {
      VectorXd w;
      weights(t, th[j].data(), w, nullptr);
      Z.col(c++) = s.H[j] * w;
      col_of.push_back(o);
      const int skip = t.clamped ? 1 : 0;
      // The weighting parameters are copied to b as they are, leaving out a fixed first one. The
      // solve below fills the remaining positions through col_of.
      for (int q = 0; q < t.n_free(); q++)
        b[o + 1 + q] = th[j][q + skip];
    }
  }
  Z.conservativeResize(n, c);
  Eigen::ColPivHouseholderQR<MatrixXd> qr(Z);
  // The pivoted QR shows whether the columns are independent. A NaN return makes midas_model pass
  // over this candidate instead of ending the estimation.
  if (qr.rank() < c)
    return NAN;
  Eigen::Map<const VectorXd> y(s.md.y.data(), n);
  VectorXd g = qr.solve(y);
  for (int q = 0; q < c; q++)
    b[col_of[q]] = g[q];
  return (y - Z * g).squaredNorm();
}

Model failed(Model &m, int err) {
  model_free_contents(&m);
  model_init(&m);
  m.error = err;
  return m;
}

std::string lag_name(const Term &t, int i) {
  if (t.lagged_list)
    return t.lname + "_" + std::to_string(i + 1);
  const int L = t.minlag + i;
  // Leads are marked F and lags L: for a list x, lag -1 is named x_F1 and lag 3 is x_L3.
  return t.lname + (L < 0 ? "_F" + std::to_string(-L) : "_L" + std::to_string(L));
}

// The names must come in the order in which Mapper lays out a term's coefficients, as midas_model
// attaches them by position.
std::vector<std::string> term_param_names(const Term &t) {
  std::vector<std::string> v;
  if (t.kind == UMIDAS) {
    for (int i = 0; i < t.p(); i++)
      v.push_back(lag_name(t, i));
  } else if (t.kind == ALMONP) {
    for (int q = 0; q < t.nparm; q++)
      v.push_back(t.lname + "_almon" + std::to_string(q));
  } else {
    v.push_back(t.lname + "_slope");
    const char *stem = t.kind == NEALMON ? "_theta" : "_beta";
    // Numbering keeps the place in the full scheme, so a clamped term has a _beta2 and no _beta1.
    for (int q = t.clamped ? 1 : 0; q < t.nparm; q++)
      v.push_back(t.lname + stem + std::to_string(q + 1));
  }
  return v;
}

void print_spec(const std::vector<Term> &terms, PrintBuffer *prn) {
  pputs(prn, "MIDAS terms:\n");
  for (const Term &t : terms) {
    if (t.lagged_list)
      pprintf(prn, "  %s: %d lag series, %s", t.lname.c_str(), t.p(), kind_name(t.kind));
    else
      pprintf(prn, "  %s: lags %d to %d, %s", t.lname.c_str(), t.minlag, t.maxlag,
              kind_name(t.kind));
    pprintf(prn, ", %d parameter%s%s\n", t.nparm, t.nparm == 1 ? "" : "s",
            t.clamped ? " (the first fixed at 1)" : "");
  }
  pputs(prn, "\n");
}

} // namespace

Model midas_model(const int *list, const char *param, Dataset *dset, OptionFlags opt,
                  PrintBuffer *prn) {
  Model m;
  model_init(&m);
  if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return failed(m, E_NODATA);
  }
  Setup s;
  const bool clamp = (opt & vemzo_opt('C')) != 0;
  int err = parse_terms(param, dset, clamp, s.terms);
  if (!err)
    err = model_data_setup(list, dset, MD_NEED_TS, s.md);
  if (err)
    return failed(m, err);
  // drop the periods where a high-frequency lag is missing (at the start,
  // where lags reach before the data)
  const int nt = static_cast<int>(s.terms.size());
  std::vector<bool> keep(s.md.n, true);
  for (const Term &t : s.terms) {
    for (int i = 0; i < s.md.n; i++) {
      // The test on keep[i] stops the search at the first missing lag and also spares rows already
      // dropped for an earlier term.
      for (int q = 0; q < t.p() && keep[i]; q++)
        keep[i] = std::isfinite(hf_value(t, q, s.md.obs[i], dset));
    }
  }
  ldv::keep_rows(s.md, keep);
  for (const Term &t : s.terms) {
    MatrixXd Hj(s.md.n, t.p());
    for (int i = 0; i < s.md.n; i++)
      for (int q = 0; q < t.p(); q++)
        Hj(i, q) = hf_value(t, q, s.md.obs[i], dset);
    s.H.push_back(std::move(Hj));
  }
  Mapper mp(s);
  const int n = s.md.n, k = mp.k;
  // Equality is refused too, so that n - k is at least 1 in the divisions below. As each term
  // brings at least one coefficient, n - 1 is positive as well.
  if (n <= k) {
    vemzo_errmsg_sprintf("midasreg: %d observations are too few for %d coefficients", n, k);
    return failed(m, E_DF);
  }
  if (opt & vemzo_opt('P'))
    print_spec(s.terms, prn);

  bool all_linear = true, all_umidas = true;
  for (const Term &t : s.terms) {
    all_linear = all_linear && t.linear();
    all_umidas = all_umidas && t.kind == UMIDAS;
  }
  // starting values: the best of the candidate weights, with the linear
  // coefficients by least squares given them
  std::vector<std::vector<std::vector<double>>> cands(nt);
  size_t ncand = 1;
  for (int j = 0; j < nt; j++) {
    if (!s.terms[j].linear()) {
      cands[j] = start_points(s.terms[j]);
      ncand = std::max(ncand, cands[j].size());
    }
  }
  std::vector<double> b0;
  double best = std::numeric_limits<double>::infinity();
  for (size_t c = 0; c < ncand; c++) {
    std::vector<std::vector<double>> th(nt);
    // The candidates of several nonlinear terms are tried side by side, not in all combinations. A
    // shorter list stays at its last entry: with one nealmon term (3 points) and one beta0 term
    // (4), the fourth try pairs the third with the fourth.
    for (int j = 0; j < nt; j++)
      if (!cands[j].empty())
        th[j] = cands[j][std::min(c, cands[j].size() - 1)];
    std::vector<double> b;
    const double ss = profile_ols(s, mp, th, b);
    if (std::isfinite(ss) && ss < best) {
      best = ss;
      b0 = b;
    }
  }
  // Still empty only if no candidate gave a finite sum of squares.
  if (b0.empty()) {
    vemzo_errmsg_set("midasreg: the regressors are collinear (exact collinearity among the "
                     "low-frequency regressors and the high-frequency terms)");
    return failed(m, E_SINGULAR);
  }
  NlsSolution sol;
  if (all_linear) {
    sol.b = b0;
    sol.resid.resize(n);
    sol.jac.resize(static_cast<size_t>(n) * k);
    // Supplies the residuals and Jacobian that nls_solve would otherwise leave in sol, so that the
    // code below serves both kinds of fit.
    mp.eval(b0.data(), sol.resid.data(), sol.jac.data());
    sol.ss = best;
  } else {
    NlsProblem prob;
    prob.n = n;
    prob.k = k;
    prob.resid = [&](const double *b, double *r) { return mp.eval(b, r, nullptr); };
    prob.jac = [&](const double *b, double *J) {
      // eval writes residuals on each successful call, so a scratch vector is needed even when
      // just the derivatives are wanted.
      std::vector<double> r(n);
      int e = mp.eval(b, r.data(), J);
      return e;
    };
    err = nls_solve(prob, b0, &sol, (opt & vemzo_opt('V')) ? prn : nullptr);
    if (err) {
      // The text is copied before the new message is formed from it, so that it is not read while
      // being replaced.
      std::string why = vemzo_errmsg_get();
      vemzo_errmsg_sprintf("midasreg: %s", why.c_str());
      return failed(m, err);
    }
  }
  std::vector<double> vcv;
  err = nls_covariance(sol.jac, sol.resid, n, k, false, &vcv);
  if (err) {
    vemzo_errmsg_set("midasreg: the covariance of the estimates cannot be computed (the "
                     "derivatives are collinear at the estimates)");
    return failed(m, err);
  }

  // the Model
  std::vector<double> se(k);
  for (int j = 0; j < k; j++)
    se[j] = std::sqrt(vcv[static_cast<size_t>(j) * k + j]);
  model_set_sample(&m, CMD_MIDASREG, s.md, dset, k);
  m.var_list = g_new(int, list[0] + 1);
  std::copy(list, list + list[0] + 1, m.var_list);
  m.has_const = s.md.has_const;
  m.resid_df = n - k;
  model_set_coefficients(&m, k, sol.b.data(), se.data(), vcv.data());
  // Regressor names come first, then those of each term, matching the offsets in Mapper.
  std::vector<std::string> names = s.md.xnames;
  for (const Term &t : s.terms) {
    std::vector<std::string> tn = term_param_names(t);
    names.insert(names.end(), tn.begin(), tn.end());
  }
  err = model_set_names(&m, s.md, names, {});
  std::vector<double> yhat(n);
  // Recovered as y minus the residual, so fitted values and residuals add up to y without
  // evaluating the model again.
  for (int i = 0; i < n; i++)
    yhat[i] = s.md.y[i] - sol.resid[i];
  model_set_fitted(&m, s.md, dset, sol.resid.data(), yhat.data());
  m.full_obs = dset->obs_count;
  long double ysum = 0, tss = 0;
  for (double y : s.md.y)
    ysum += y;
  const double ybar = static_cast<double>(ysum / n);
  for (double y : s.md.y)
    tss += (y - ybar) * static_cast<long double>(y - ybar);
  m.ybar = ybar;
  m.sdy = std::sqrt(static_cast<double>(tss) / (n - 1));
  m.error_ss = sol.ss;
  m.total_ss = static_cast<double>(tss);
  m.sigma = std::sqrt(sol.ss / (n - k));
  m.r_squared = tss > 0 ? 1 - sol.ss / m.total_ss : NAN;
  m.adj_r_squared = tss > 0 ? 1 - (sol.ss / (n - k)) / (m.total_ss / (n - 1)) : NAN;
  m.fstat = NAN;
  m.df_num = 0;
  // The Gaussian log-likelihood with the error variance replaced by its estimate SSR / n.
  ldv::set_ml_criteria(&m, -0.5 * n * (1 + std::log(2 * M_PI) + std::log(sol.ss / n)), k, n);
  m.resid_df = n - k;
  double dwn = 0;
  for (int i = 1; i < n; i++)
    dwn += (sol.resid[i] - sol.resid[i - 1]) * (sol.resid[i] - sol.resid[i - 1]);
  // Successive residuals are not neighbours in time when the sample has gaps, so the statistic is
  // left undefined then.
  m.durbin_watson = s.md.has_gaps || sol.ss <= 0 ? NAN : dwn / sol.ss;
  if (!err)
    err = ldv::set_estimator_name(&m, all_linear ? "MIDAS (OLS)" : "MIDAS (NLS)");
  if (!err)
    err = vemzo_model_set_int(&m, "umidas", all_umidas ? 1 : 0);
  // the lag coefficients, one column per term (NaN below a shorter term)
  int pmax = 0;
  for (const Term &t : s.terms)
    pmax = std::max(pmax, t.p());
  Matrix *mc = vemzo_matrix_alloc(pmax, nt);
  Matrix *info = vemzo_matrix_alloc(nt, 4);
  if (mc == nullptr || info == nullptr) {
    vemzo_matrix_free(mc);
    vemzo_matrix_free(info);
    return failed(m, E_ALLOC);
  }
  char **rn = strings_array_new_with_length(nt, 32);
  char **cn = strings_array_new_with_length(4, 8);
  const char *cols[] = {"minlag", "maxlag", "type", "nparm"};
  for (int q = 0; q < 4; q++)
    g_strlcpy(cn[q], cols[q], 8);
  for (int j = 0; j < nt; j++) {
    const Term &t = s.terms[j];
    const VectorXd c = mp.lag_coeffs(j, sol.b.data());
    for (int i = 0; i < pmax; i++)
      mc->val[static_cast<size_t>(j) * pmax + i] = i < t.p() ? c[i] : NAN;
    info->val[0 * nt + j] = t.minlag;
    info->val[1 * nt + j] = t.maxlag;
    // A clamped beta term is reported as type 5, a code beyond the enum, and with one parameter,
    // so that readers of the matrix can tell it from an ordinary beta0 term.
    info->val[2 * nt + j] = t.clamped ? 5 : t.kind;
    info->val[3 * nt + j] = t.clamped ? 1 : t.nparm;
    g_strlcpy(rn[j], t.lname.c_str(), 32);
  }
  vemzo_matrix_set_rownames(info, rn);
  vemzo_matrix_set_colnames(info, cn);
  // After an earlier error the matrices are not handed to the model and must be freed here.
  if (!err)
    err = vemzo_model_set_data(&m, "midas_coeffs", mc, MODEL_DATA_MATRIX, 0);
  else
    vemzo_matrix_free(mc);
  if (!err)
    err = vemzo_model_set_data(&m, "midas_info", info, MODEL_DATA_MATRIX, 0);
  else
    vemzo_matrix_free(info);
  if (!err && !all_linear) {
    char note[128];
    g_snprintf(note, sizeof note, "Convergence achieved after %d iterations\n", sol.iterations);
    err = model_add_note(&m, note);
  }
  if (err)
    return failed(m, err);
  return m;
}
