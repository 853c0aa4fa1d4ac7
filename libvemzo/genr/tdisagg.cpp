// Temporal disaggregation (tdisagg): a low-frequency series spread over s
// high-frequency periods each, by the regression methods of Chow-Lin,
// Fernandez and Litterman or by Denton-Cholette's movement preservation.
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/calendar.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace genr {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

enum class Method { ChowLin, Fernandez, Litterman, DentonAfd, DentonPfd };

struct Options {
  Method method = Method::ChowLin;
  int aggr = 0; // 0 sum, 1 average, 2 first, 3 last
  int det = 1;  // 0 none, 1 constant, 2 constant and trend
  double rho = NAN;
  bool plot = false;
  int verbose = 0; // 0 quiet, 1 and 2 print the estimates
};

Options read_options(const Value *b) {
  Options o;
  if (b == nullptr)
    return o;
  if (b->type != TYPE_BUNDLE)
    fail(E_TYPES, "tdisagg: the fourth argument must be a bundle of options");
  for (const auto &[key, v] : b->bundle->items) {
    if (key == "method") {
      std::string m = to_string(v, "tdisagg method");
      static const struct {
        const char *word;
        Method m;
      } methods[] = {{"chow-lin", Method::ChowLin},
                     {"fernandez", Method::Fernandez},
                     {"litterman", Method::Litterman},
                     {"denton-afd", Method::DentonAfd},
                     {"denton-pfd", Method::DentonPfd}};
      bool found = false;
      for (const auto &e : methods)
        if (m == e.word) {
          o.method = e.m;
          found = true;
        }
      if (!found)
        fail(E_INVARG,
             "tdisagg: unknown method '%s' (chow-lin, fernandez, litterman, denton-afd or "
             "denton-pfd)",
             m.c_str());
    } else if (key == "aggtype" || key == "aggr") {
      std::string a = to_string(v, "tdisagg aggtype");
      const char *words[] = {"sum", "avg", "first", "last"};
      o.aggr = -1;
      for (int i = 0; i < 4; i++)
        if (a == words[i])
          o.aggr = i;
      if (o.aggr < 0)
        fail(E_INVARG, "tdisagg: unknown aggregation '%s' (sum, avg, first or last)", a.c_str());
    } else if (key == "det") {
      double d = to_scalar(v, "tdisagg det");
      if (d != 0 && d != 1 && d != 2)
        fail(E_INVARG, "tdisagg: det must be 0 (none), 1 (constant) or 2 (and trend)");
      o.det = (int)d;
    } else if (key == "rho") {
      o.rho = to_scalar(v, "tdisagg rho");
      if (!(std::fabs(o.rho) < 1))
        fail(E_INVARG, "tdisagg: rho must lie strictly between -1 and 1");
    } else if (key == "plot") {
      double p = to_scalar(v, "tdisagg plot");
      if (p != 0 && p != 1)
        fail(E_INVARG, "tdisagg: plot must be 0 or 1");
      o.plot = p == 1;
    } else if (key == "verbose") {
      double d = to_scalar(v, "tdisagg verbose");
      if (d != 0 && d != 1 && d != 2)
        fail(E_INVARG, "tdisagg: verbose must be 0, 1 or 2");
      o.verbose = (int)d;
    } else {
      fail(E_INVARG, "tdisagg: unknown option '%s' (method, aggtype, det, rho, plot or verbose)",
           key.c_str());
    }
  }
  return o;
}

// The n x N aggregation matrix: block i of s high-frequency periods adds up,
// averages, or takes its first or last value.
MatrixXd aggregation(int n, int N, int s, int aggr) {
  MatrixXd C = MatrixXd::Zero(n, N);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < s; j++) {
      double w = aggr == 0 ? 1.0 : aggr == 1 ? 1.0 / s : 0.0;
      if ((aggr == 2 && j == 0) || (aggr == 3 && j == s - 1))
        w = 1.0;
      C(i, i * s + j) = w;
    }
  return C;
}

// Covariance (up to scale) of the high-frequency errors.
MatrixXd error_cov(Method m, int N, double rho) {
  if (m == Method::ChowLin) {
    MatrixXd V(N, N);
    for (int i = 0; i < N; i++)
      for (int j = 0; j < N; j++)
        V(i, j) = std::pow(rho, std::abs(i - j)) / (1 - rho * rho);
    return V;
  }
  // Fernandez: random-walk errors, (D'D)^-1; Litterman: their differences
  // are AR(1), (D'H'HD)^-1. D and H start from a zero before the sample.
  MatrixXd D = MatrixXd::Identity(N, N), H = MatrixXd::Identity(N, N);
  for (int i = 1; i < N; i++) {
    D(i, i - 1) = -1;
    H(i, i - 1) = m == Method::Litterman ? -rho : 0.0;
  }
  MatrixXd Q = (H * D).transpose() * (H * D);
  return Q.ldlt().solve(MatrixXd::Identity(N, N));
}

struct GlsFit {
  VectorXd y;    // high-frequency result
  VectorXd b;    // GLS coefficients of the regressors
  double loglik; // of the low-frequency model, concentrated in sigma^2
};

GlsFit gls_fit(const MatrixXd &C, const MatrixXd &Z, const VectorXd &yl, const MatrixXd &V) {
  const int n = (int)yl.size();
  MatrixXd Vl = C * V * C.transpose();
  Eigen::LLT<MatrixXd> llt(Vl);
  if (llt.info() != Eigen::Success)
    fail(E_NOTPD, "tdisagg: the aggregated covariance is not positive definite");
  MatrixXd CZ = C * Z;
  VectorXd b = VectorXd::Zero(Z.cols());
  if (Z.cols() > 0) {
    MatrixXd A = CZ.transpose() * llt.solve(CZ);
    Eigen::FullPivLU<MatrixXd> lu(A);
    if (lu.rank() < A.cols())
      fail(E_SINGULAR, "tdisagg: the aggregated regressors are collinear");
    b = lu.solve(CZ.transpose() * llt.solve(yl));
  }
  VectorXd ul = yl - CZ * b;
  VectorXd w = llt.solve(ul);
  GlsFit f;
  f.y = Z * b + V * C.transpose() * w;
  f.b = b;
  double s2 = ul.dot(w) / n;
  double logdet = 2 * llt.matrixL().toDenseMatrix().diagonal().array().log().sum();
  f.loglik = -0.5 * n * (std::log(2 * M_PI * s2) + 1) - 0.5 * logdet;
  return f;
}

// Denton-Cholette: y closest to the indicator x in first differences of
// y - x (additive) or of (y - x) / x (proportional), with C y = yl.
VectorXd denton(const MatrixXd &C, const VectorXd &x, const VectorXd &yl, bool proportional) {
  const int N = (int)x.size(), n = (int)yl.size();
  MatrixXd W = MatrixXd::Identity(N, N);
  if (proportional) {
    for (int t = 0; t < N; t++) {
      if (x(t) == 0)
        fail(E_DATA, "tdisagg: denton-pfd needs an indicator without zeros");
      W(t, t) = x(t);
    }
  }
  MatrixXd D1 = MatrixXd::Zero(N - 1, N);
  for (int i = 0; i < N - 1; i++) {
    D1(i, i) = -1;
    D1(i, i + 1) = 1;
  }
  MatrixXd CW = C * W;
  MatrixXd K = MatrixXd::Zero(N + n, N + n);
  K.topLeftCorner(N, N) = D1.transpose() * D1;
  K.topRightCorner(N, n) = CW.transpose();
  K.bottomLeftCorner(n, N) = CW;
  VectorXd rhs = VectorXd::Zero(N + n);
  rhs.tail(n) = yl - C * x;
  Eigen::FullPivLU<MatrixXd> lu(K);
  if (!lu.isInvertible())
    fail(E_SINGULAR, "tdisagg: the Denton system is singular");
  VectorXd z = lu.solve(rhs).head(N);
  return x + W * z;
}

// What one disaggregation found, beyond the values, for the report.
struct Fit {
  VectorXd y;
  VectorXd b;       // regression coefficients (empty for Denton)
  double rho = NAN; // Chow-Lin and Litterman
  double loglik = NAN;
};

// The disaggregation proper: yl the n low-frequency values, X the N x k
// indicators (k may be 0), s periods each.
Fit disaggregate(const VectorXd &yl, const MatrixXd &X, int s, const Options &o) {
  const int n = (int)yl.size();
  const int N = X.rows() > 0 ? (int)X.rows() : n * s;
  MatrixXd C = aggregation(n, N, s, o.aggr);
  Fit fit;
  if (o.method == Method::DentonAfd || o.method == Method::DentonPfd) {
    if (X.cols() > 1)
      fail(E_NONCONF, "tdisagg: Denton takes one indicator, not %d", (int)X.cols());
    VectorXd x = X.cols() == 1 ? VectorXd(X.col(0)) : VectorXd(VectorXd::Ones(N));
    if (N > n * s)
      fail(E_NONCONF, "tdisagg: Denton does not extrapolate: X needs s * rows(Y) rows");
    fit.y = denton(C, x, yl, o.method == Method::DentonPfd);
    return fit;
  }
  MatrixXd Z(N, o.det + X.cols());
  for (int t = 0; t < N; t++) {
    if (o.det >= 1)
      Z(t, 0) = 1;
    if (o.det == 2)
      Z(t, 1) = t + 1;
  }
  if (X.cols() > 0)
    Z.rightCols(X.cols()) = X;
  if (Z.cols() >= n)
    fail(E_DF, "tdisagg: %d regressors need more than %d low-frequency values", (int)Z.cols(), n);
  double rho = o.method == Method::Fernandez ? 0.0 : o.rho;
  if (std::isnan(rho)) {
    // rho by maximum likelihood: a grid, then golden-section refinement
    auto ll = [&](double r) { return gls_fit(C, Z, yl, error_cov(o.method, N, r)).loglik; };
    double best = 0, bestll = -INFINITY;
    for (int k = -99; k <= 99; k++) {
      double r = k / 100.0, v = ll(r);
      if (v > bestll) {
        bestll = v;
        best = r;
      }
    }
    double lo = std::max(-0.999, best - 0.01), hi = std::min(0.999, best + 0.01);
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = ll(x1), f2 = ll(x2);
    for (int it = 0; it < 60 && hi - lo > 1e-9; it++) {
      if (f1 < f2) {
        lo = x1;
        x1 = x2;
        f1 = f2;
        x2 = lo + g * (hi - lo);
        f2 = ll(x2);
      } else {
        hi = x2;
        x2 = x1;
        f2 = f1;
        x1 = hi - g * (hi - lo);
        f1 = ll(x1);
      }
    }
    rho = (lo + hi) / 2;
  }
  GlsFit g = gls_fit(C, Z, yl, error_cov(o.method, N, rho));
  fit.y = g.y;
  fit.b = g.b;
  fit.loglik = g.loglik;
  if (o.method != Method::Fernandez)
    fit.rho = rho;
  return fit;
}

const char *method_name(Method m) {
  switch (m) {
  case Method::ChowLin:
    return "Chow-Lin";
  case Method::Fernandez:
    return "Fernandez";
  case Method::Litterman:
    return "Litterman";
  case Method::DentonAfd:
    return "Denton, additive first differences";
  case Method::DentonPfd:
    return "Denton, proportional first differences";
  }
  return "";
}

// The estimates, printed for verbose: the method, the sizes and, for the
// regression methods, rho, the coefficients and the log-likelihood.
void print_report(PrintBuffer *prn, const Options &o, const Fit &f, int n, int s,
                  const std::vector<std::string> &xnames) {
  if (prn == nullptr)
    return;
  static const char *aggr_words[] = {"sum", "avg", "first", "last"};
  pprintf(prn, "Temporal disaggregation (%s)\n", method_name(o.method));
  pprintf(prn, "  %d low-frequency values, %d periods each, %d high-frequency values\n", n, s,
          (int)f.y.size());
  pprintf(prn, "  aggregation: %s\n", aggr_words[o.aggr]);
  if (f.b.size() == 0 && std::isnan(f.loglik)) {
    pputc(prn, '\n');
    return;
  }
  if (!std::isnan(f.rho))
    pprintf(prn, "  rho = %.6g%s\n", f.rho, std::isnan(o.rho) ? " (maximum likelihood)" : "");
  if (f.b.size() > 0) {
    pputs(prn, "  coefficients:\n");
    for (int i = 0; i < (int)f.b.size(); i++) {
      std::string name = i < (int)xnames.size() ? xnames[i] : "x" + std::to_string(i + 1);
      pprintf(prn, "    %-16s %.8g\n", name.c_str(), f.b(i));
    }
  }
  pprintf(prn, "  log-likelihood = %.6f\n\n", f.loglik);
}

// Names of the regressors for the report.
std::vector<std::string> regressor_names(const Options &o, int k, const std::string &xname) {
  std::vector<std::string> names;
  if (o.det >= 1)
    names.push_back("const");
  if (o.det == 2)
    names.push_back("trend");
  for (int i = 0; i < k; i++)
    names.push_back(k == 1 && !xname.empty() ? xname : "x" + std::to_string(i + 1));
  return names;
}

// The plot of the result against the low-frequency values spread over their
// periods (divided by s when they are sums, so that both are per period).
void plot_result(const Ctx &c, const VectorXd &yl, const VectorXd &y, int s, const Options &o,
                 int t0, bool dated) {
  PlotFigure fig;
  PlotPanel panel;
  PlotCurve low, high;
  low.title = "low-frequency values";
  low.style = "steps";
  high.title = "disaggregated";
  for (int i = 0; i < (int)y.size(); i++) {
    panel.x.push_back(dated ? plot_time_x(c.d, t0 + i) : i + 1);
    int blk = i / s;
    double v = blk < (int)yl.size() ? yl(blk) : NAN;
    low.y.push_back(o.aggr == 0 ? v / s : v);
    high.y.push_back(y(i));
  }
  panel.curves.push_back(low);
  panel.curves.push_back(high);
  fig.pd = dated ? c.d->frequency : 0;
  fig.panels.push_back(panel);
  int err = plot_figure_write(fig, "");
  if (err)
    fail(err, "%s", vemzo_errmsg_get());
}

// The sub-period (1-based) of observation t of dated data with frequency
// pd, read from its label ("1990:2" gives 2); 0 when the label has none.
int sub_period(const Dataset *d, int t) {
  char buf[OBSLEN];
  ntolabel(buf, t, d);
  const char *colon = std::strrchr(buf, ':');
  return colon != nullptr ? std::atoi(colon + 1) : 0;
}

} // namespace

// tdisagg(Y, X, s [, opts]): Y the low-frequency values (a vector), X the
// high-frequency indicators (a matrix of at least s * rows(Y) rows, or null
// or an empty matrix), s the number of high-frequency periods in a
// low-frequency one. Returns the high-frequency values as a column vector of
// the rows of X (s * rows(Y) when X is empty).
//
// Y may instead be a series of the dataset holding each low-frequency value
// repeated over its s periods (a quarterly series in monthly data): the
// sample, narrowed past missing values at its ends and moved forward to the
// start of a block of s periods, is read block by block (each block one
// value, repeated or missing after its first). X is then a series (or null)
// read from the same start, and the result is a series: the disaggregated
// values from that start, missing elsewhere.
Value f_tdisagg(Ctx &c, std::vector<Value> &a, const Node &call) {
  const bool series_in = a[0].type == TYPE_SERIES;
  double sd = to_scalar(a[2], "tdisagg");
  if (!(sd >= 2) || sd != std::floor(sd) || sd > 1000)
    fail(E_INVARG, "tdisagg: s must be a whole number from 2 (periods per low-frequency one)");
  const int s = (int)sd;
  Options o = read_options(a.size() > 3 ? &a[3] : nullptr);
  VectorXd yl;
  MatrixXd X;
  int t0 = 0;
  std::string xname;
  if (series_in) {
    need_data(c);
    const double *y = a[0].sview;
    int t1 = c.t1, t2 = c.t2;
    if (series_adjust_sample(y, &t1, &t2) != 0)
      fail(E_MISSDATA, "tdisagg: Y has no valid values in the sample");
    const int pd = c.d->frequency;
    if (dataset_is_time_series(c.d) && pd > 1 && pd % s == 0) {
      int m = sub_period(c.d, t1);
      if (m > 0 && (m - 1) % s != 0)
        t1 += s - (m - 1) % s;
    }
    std::vector<double> vals;
    for (int b = t1; b + s - 1 <= t2; b += s) {
      if (!std::isfinite(y[b])) {
        char lab[OBSLEN];
        fail(E_MISSDATA, "tdisagg: Y has a missing value at %s", ntolabel(lab, b, c.d));
      }
      for (int t = b + 1; t < b + s; t++) {
        if (std::isfinite(y[t]) && y[t] != y[b]) {
          char lab[OBSLEN];
          fail(E_DATA, "tdisagg: Y changes within a period of %d observations at %s", s,
               ntolabel(lab, t, c.d));
        }
      }
      vals.push_back(y[b]);
    }
    yl = Eigen::Map<const VectorXd>(vals.data(), (long)vals.size());
    t0 = t1;
    if (a[1].type == TYPE_SERIES) {
      // The indicator from the first period on, as far as it has values
      // within the sample (beyond the last block: extrapolation).
      const double *x = a[1].sview;
      int end = t0 - 1;
      while (end + 1 <= c.t2 && std::isfinite(x[end + 1]))
        end++;
      int N = end - t0 + 1;
      if (o.method == Method::DentonAfd || o.method == Method::DentonPfd)
        N = std::min(N, (int)vals.size() * s); // Denton fits Y's periods only
      if (N < (int)vals.size() * s)
        fail(E_MISSDATA, "tdisagg: X has a missing value at or before the end of Y's periods");
      X.resize(N, 1);
      for (int t = 0; t < N; t++)
        X(t, 0) = x[t0 + t];
    } else if (a[1].type != TYPE_NONE) {
      fail(E_TYPES, "tdisagg: with a series Y, X must be a series or null");
    }
    if (call.kids.size() > 1 && call.kids[1]->kind == NK::Name)
      xname = call.kids[1]->text;
  } else {
    MatrixPtr ym = to_matrix(c, a[0], "tdisagg");
    MatrixPtr xm = a[1].type == TYPE_NONE ? make_matrix(0, 0) : to_matrix(c, a[1], "tdisagg");
    if (ym->cols != 1 && ym->rows != 1)
      fail(E_NONCONF, "tdisagg: Y must be a vector");
    yl = Eigen::Map<const VectorXd>(ym->val, (long)ym->rows * ym->cols);
    for (int i = 0; i < (int)yl.size(); i++)
      if (!std::isfinite(yl(i)))
        fail(E_MISSDATA, "tdisagg: Y has a missing value at %d", i + 1);
    for (int i = 0; i < xm->rows * xm->cols; i++)
      if (!std::isfinite(xm->val[i]))
        fail(E_MISSDATA, "tdisagg: X has a missing value");
    X = Eigen::Map<const MatrixXd>(xm->val, xm->rows, xm->cols);
  }
  const int n = (int)yl.size();
  if (n < 2)
    fail(E_TOOFEW, "tdisagg: Y needs at least two values");
  const int N = X.rows() > 0 ? (int)X.rows() : n * s;
  if (N < n * s)
    fail(E_NONCONF, "tdisagg: X has %d rows, fewer than s * rows(Y) = %d", (int)X.rows(), n * s);
  if (N > 2000)
    fail(E_TOOMANY, "tdisagg: %d high-frequency periods are too many", N);
  Fit f = disaggregate(yl, X, s, o);
  if (o.verbose > 0)
    print_report(c.prn, o, f, n, s, regressor_names(o, (int)X.cols(), xname));
  if (o.plot)
    plot_result(c, yl, f.y, s, o, t0, series_in && dataset_is_time_series(c.d));
  if (!series_in)
    return matrix_value(f.y);
  auto out = new_series(c);
  for (int i = 0; i < N && t0 + i < c.n; i++)
    (*out)[t0 + i] = f.y(i);
  return Value::series(out);
}

} // namespace genr
