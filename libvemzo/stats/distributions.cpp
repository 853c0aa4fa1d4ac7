// Probability distributions over Boost.Math, random draws over <random>, and
// the exact Durbin-Watson bounds by Imhof's method.

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/plugins.h>
#include <vemzo/print.h>

#include "libvemzo/stats/mt19937.h"
#include "libvemzo/stats/row_blocks.h"
#include "libvemzo/stats/work_pool.h"

// Boost's F quantile trips a false maybe-uninitialized warning once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/distributions/weibull.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdio>
#include <libintl.h>
#include <string>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

namespace bm = boost::math;
using namespace boost::math::policies;

// Errors become NaN or infinity instead of exceptions; discrete quantiles
// are whole numbers rounded upwards.
using quiet_policy =
    policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
           underflow_error<ignore_error>, evaluation_error<ignore_error>,
           rounding_error<ignore_error>, discrete_quantile<integer_round_up>>;

using normal_d = bm::normal_distribution<double, quiet_policy>;
using student_d = bm::students_t_distribution<double, quiet_policy>;
using chisq_d = bm::chi_squared_distribution<double, quiet_policy>;
using fisher_d = bm::fisher_f_distribution<double, quiet_policy>;
using gamma_d = bm::gamma_distribution<double, quiet_policy>;
using weibull_d = bm::weibull_distribution<double, quiet_policy>;
using binomial_d = bm::binomial_distribution<double, quiet_policy>;
using poisson_d = bm::poisson_distribution<double, quiet_policy>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool pos(double v) {
  return std::isfinite(v) && v > 0;
}

// Runs f, turning the maths library's errors (an argument outside the
// domain, a pole, a result that overflows or that no series reaches) into
// NaN. Anything else, out of memory above all, is no missing value and goes
// on to the caller.
template <typename F> double guarded(F f) {
  try {
    double r = f();
    return std::isnan(r) ? NaN : r;
  } catch (const std::domain_error &) {
    return NaN;
  } catch (const std::overflow_error &) {
    return NaN;
  } catch (const std::underflow_error &) {
    return NaN;
  } catch (const boost::math::evaluation_error &) {
    return NaN;
  } catch (const boost::math::rounding_error &) {
    return NaN;
  }
}

bool params_ok(int code, const double *p) {
  if (p == nullptr && dist_n_params(code) > 0) {
    return false;
  }
  switch (code) {
  case D_UNIFORM:
    return std::isfinite(p[0]) && std::isfinite(p[1]) && p[0] < p[1];
  case D_NORMAL:
    return std::isfinite(p[0]) && pos(p[1]);
  case D_STUDENT:
  case D_CHISQ:
  case D_POISSON:
    return pos(p[0]);
  case D_SNEDECOR:
  case D_WEIBULL:
  case D_GAMMA:
    return pos(p[0]) && pos(p[1]);
  case D_BINOMIAL:
    return std::isfinite(p[0]) && p[0] >= 0 && p[0] <= 1 && std::isfinite(p[1]) && p[1] >= 0 &&
           p[1] == std::floor(p[1]) && p[1] <= 2147483647.0;
  default:
    return false;
  }
}

// P(X <= x) (lower) or P(X > x) (upper) for a continuous code, or for the
// discrete codes P(X <= floor(x)) and its complement.
double cdf_either(int code, const double *p, double x, bool upper) {
  if (!params_ok(code, p) || std::isnan(x)) {
    return NaN;
  }
  return guarded([&]() -> double {
    switch (code) {
    case D_UNIFORM: {
      double c = (x <= p[0]) ? 0.0 : (x >= p[1]) ? 1.0 : (x - p[0]) / (p[1] - p[0]);
      return upper ? 1.0 - c : c;
    }
    case D_NORMAL: {
      normal_d d(p[0], p[1]);
      if (std::isinf(x)) {
        return ((x > 0) != upper) ? 1.0 : 0.0;
      }
      return upper ? bm::cdf(bm::complement(d, x)) : bm::cdf(d, x);
    }
    case D_STUDENT: {
      student_d d(p[0]);
      if (std::isinf(x)) {
        return ((x > 0) != upper) ? 1.0 : 0.0;
      }
      return upper ? bm::cdf(bm::complement(d, x)) : bm::cdf(d, x);
    }
    default:
      break;
    }
    // The remaining distributions live on [0, inf).
    if (x <= 0 && code != D_BINOMIAL && code != D_POISSON) {
      return upper ? 1.0 : 0.0;
    }
    if (std::isinf(x)) {
      return upper ? 0.0 : 1.0;
    }
    switch (code) {
    case D_CHISQ: {
      chisq_d d(p[0]);
      return upper ? bm::cdf(bm::complement(d, x)) : bm::cdf(d, x);
    }
    case D_SNEDECOR: {
      fisher_d d(p[0], p[1]);
      return upper ? bm::cdf(bm::complement(d, x)) : bm::cdf(d, x);
    }
    case D_GAMMA: {
      gamma_d d(p[0], p[1]);
      return upper ? bm::cdf(bm::complement(d, x)) : bm::cdf(d, x);
    }
    case D_WEIBULL: {
      weibull_d d(p[0], p[1]);
      return upper ? bm::cdf(bm::complement(d, x)) : bm::cdf(d, x);
    }
    case D_BINOMIAL: {
      double k = std::floor(x);
      if (k < 0) {
        return upper ? 1.0 : 0.0;
      }
      if (k >= p[1]) {
        return upper ? 0.0 : 1.0;
      }
      binomial_d d(p[1], p[0]);
      return upper ? bm::cdf(bm::complement(d, k)) : bm::cdf(d, k);
    }
    case D_POISSON: {
      double k = std::floor(x);
      if (k < 0) {
        return upper ? 1.0 : 0.0;
      }
      poisson_d d(p[0]);
      return upper ? bm::cdf(bm::complement(d, k)) : bm::cdf(d, k);
    }
    default:
      return NaN;
    }
  });
}

// Quantile for lower-tail probability q, or for upper-tail probability q
// when upper is set (computed from the complement, accurate for small q).
double quantile_either(int code, const double *p, double q, bool upper) {
  if (!params_ok(code, p) || !(q >= 0 && q <= 1)) {
    return NaN;
  }
  return guarded([&]() -> double {
    switch (code) {
    case D_UNIFORM:
      return upper ? p[1] - q * (p[1] - p[0]) : p[0] + q * (p[1] - p[0]);
    case D_NORMAL: {
      normal_d d(p[0], p[1]);
      return upper ? bm::quantile(bm::complement(d, q)) : bm::quantile(d, q);
    }
    case D_STUDENT: {
      student_d d(p[0]);
      return upper ? bm::quantile(bm::complement(d, q)) : bm::quantile(d, q);
    }
    case D_CHISQ: {
      chisq_d d(p[0]);
      return upper ? bm::quantile(bm::complement(d, q)) : bm::quantile(d, q);
    }
    case D_SNEDECOR: {
      fisher_d d(p[0], p[1]);
      return upper ? bm::quantile(bm::complement(d, q)) : bm::quantile(d, q);
    }
    case D_GAMMA: {
      gamma_d d(p[0], p[1]);
      return upper ? bm::quantile(bm::complement(d, q)) : bm::quantile(d, q);
    }
    case D_WEIBULL: {
      weibull_d d(p[0], p[1]);
      return upper ? bm::quantile(bm::complement(d, q)) : bm::quantile(d, q);
    }
    default:
      return NaN;
    }
  });
}

// Smallest integer k in [0, hi] with cdf(k) >= q, by bisection on the exact
// cdf (the maths library's discrete quantiles round in ways that are hard to
// state exactly at the boundaries).
double discrete_inverse(int code, const double *p, double q) {
  double lo = 0, hi;
  if (code == D_BINOMIAL) {
    hi = p[1];
  } else {
    hi = std::max(10.0, p[0]);
    while (cdf_either(code, p, hi, false) < q) {
      hi *= 2;
      if (hi > 1e15) {
        return NaN;
      }
    }
  }
  if (cdf_either(code, p, lo, false) >= q) {
    return lo;
  }
  // Invariant: cdf(lo) < q <= cdf(hi).
  while (hi - lo > 1) {
    double mid = std::floor((lo + hi) / 2);
    if (cdf_either(code, p, mid, false) >= q) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

} // namespace

int dist_n_params(int code) {
  switch (code) {
  case D_STUDENT:
  case D_CHISQ:
  case D_POISSON:
    return 1;
  case D_UNIFORM:
  case D_NORMAL:
  case D_SNEDECOR:
  case D_BINOMIAL:
  case D_WEIBULL:
  case D_GAMMA:
  case D_DW:
    return 2;
  default:
    return 0;
  }
}

double vemzo_get_cdf(int code, const double *params, double x) {
  return cdf_either(code, params, x, false);
}

double vemzo_get_cdf_inverse(int code, const double *params, double p) {
  if (!params_ok(code, params) || !(p >= 0 && p <= 1)) {
    return NaN;
  }
  if (code == D_BINOMIAL || code == D_POISSON) {
    return discrete_inverse(code, params, p);
  }
  return quantile_either(code, params, p, false);
}

double vemzo_get_pvalue(int code, const double *params, double x) {
  if (code == D_NORMAL) {
    return std::isnan(x) ? NaN : normal_cdf_comp(x);
  }
  if (code == D_BINOMIAL || code == D_POISSON) {
    if (std::isnan(x)) {
      return NaN;
    }
    // P(X >= x) = P(X > ceil(x) - 1).
    return cdf_either(code, params, std::ceil(x) - 1, true);
  }
  return cdf_either(code, params, x, true);
}

double vemzo_get_critval(int code, const double *params, double a) {
  if (!(a > 0 && a < 1)) {
    return NaN;
  }
  if (code == D_NORMAL) {
    return normal_critval(a);
  }
  if (code == D_DW) {
    if (params == nullptr || a != 0.05) {
      return NaN;
    }
    double dl = NaN, du = NaN;
    if (!(params[0] >= 0 && params[0] <= 1e6 && params[1] >= 0 && params[1] <= 1e6)) {
      return NaN;
    }
    int n = static_cast<int>(params[0]), k = static_cast<int>(params[1]);
    if (n != params[0] || k != params[1] || durbin_watson_bounds(n, k, a, &dl, &du) != 0) {
      return NaN;
    }
    return dl;
  }
  if (code == D_BINOMIAL || code == D_POISSON) {
    if (!params_ok(code, params)) {
      return NaN;
    }
    // Smallest c with P(X >= c) <= a, that is P(X <= c - 1) >= 1 - a.
    double c = discrete_inverse(code, params, 1.0 - a);
    return std::isnan(c) ? NaN : c + 1;
  }
  return quantile_either(code, params, a, true);
}

double normal_cdf(double x) {
  const double p[2] = {0, 1};
  return cdf_either(D_NORMAL, p, x, false);
}

double normal_cdf_comp(double x) {
  const double p[2] = {0, 1};
  return cdf_either(D_NORMAL, p, x, true);
}

double normal_pdf(double x) {
  return std::isnan(x) ? NaN : std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI);
}

double normal_cdf_inverse(double p) {
  const double pp[2] = {0, 1};
  return quantile_either(D_NORMAL, pp, p, false);
}

double normal_pvalue_1(double z) {
  return std::isnan(z) ? NaN : normal_cdf_comp(std::fabs(z));
}

double normal_pvalue_2(double z) {
  double p = normal_pvalue_1(z);
  return std::isnan(p) ? NaN : std::min(1.0, 2 * p);
}

double normal_critval(double a) {
  const double p[2] = {0, 1};
  return (a > 0 && a < 1) ? quantile_either(D_NORMAL, p, a, true) : NaN;
}

double student_cdf(double df, double x) {
  return cdf_either(D_STUDENT, &df, x, false);
}

double student_cdf_comp(double df, double x) {
  return cdf_either(D_STUDENT, &df, x, true);
}

double student_pvalue_2(double df, double t) {
  if (std::isnan(t)) {
    return NaN;
  }
  double p = cdf_either(D_STUDENT, &df, std::fabs(t), true);
  return std::isnan(p) ? NaN : std::min(1.0, 2 * p);
}

double student_critval(double df, double a) {
  return (a > 0 && a < 1) ? quantile_either(D_STUDENT, &df, a, true) : NaN;
}

double tcrit95(int df) {
  return student_critval(df, 0.025);
}

double chisq_cdf(double df, double x) {
  return cdf_either(D_CHISQ, &df, x, false);
}

double chisq_cdf_comp(double df, double x) {
  return cdf_either(D_CHISQ, &df, x, true);
}

double chisq_critval(double df, double a) {
  return (a > 0 && a < 1) ? quantile_either(D_CHISQ, &df, a, true) : NaN;
}

double snedecor_cdf(double dfn, double dfd, double x) {
  const double p[2] = {dfn, dfd};
  return cdf_either(D_SNEDECOR, p, x, false);
}

double snedecor_cdf_comp(double dfn, double dfd, double x) {
  const double p[2] = {dfn, dfd};
  return cdf_either(D_SNEDECOR, p, x, true);
}

double snedecor_critval(double dfn, double dfd, double a) {
  const double p[2] = {dfn, dfd};
  return (a > 0 && a < 1) ? quantile_either(D_SNEDECOR, p, a, true) : NaN;
}

double gamma_cdf(double shape, double scale, double x) {
  const double p[2] = {shape, scale};
  return cdf_either(D_GAMMA, p, x, false);
}

double gamma_cdf_comp(double shape, double scale, double x) {
  const double p[2] = {shape, scale};
  return cdf_either(D_GAMMA, p, x, true);
}

double weibull_cdf(double shape, double scale, double x) {
  const double p[2] = {shape, scale};
  return cdf_either(D_WEIBULL, p, x, false);
}

double binomial_cdf(double p, int n, int k) {
  const double pp[2] = {p, static_cast<double>(n)};
  return cdf_either(D_BINOMIAL, pp, k, false);
}

double poisson_cdf(double lambda, int k) {
  return cdf_either(D_POISSON, &lambda, k, false);
}

int satterthwaite_df(double v1, int n1, double v2, int n2) {
  if (!(v1 >= 0 && v2 >= 0) || n1 < 2 || n2 < 2 || v1 + v2 == 0) {
    return 0;
  }
  double a = v1 / n1, b = v2 / n2;
  double df = (a + b) * (a + b) / (a * a / (n1 - 1) + b * b / (n2 - 1));
  // It lies between min(n1, n2) - 1 and n1 + n2 - 2, so the cast is safe.
  return static_cast<int>(std::floor(std::min(df, static_cast<double>(n1) + n2 - 2)));
}

// ---------------------------------------------------------------------------
// Durbin-Watson bounds.
//
// Under normal errors the DW statistic of a regression with an intercept is
// sum(nu_i z_i^2) / sum(z_i^2) over n - k - 1 values nu_i that lie between
// eigenvalues of the DW matrix A, whose eigenvalues are
// lambda_j = 2 (1 - cos(pi j / n)), j = 0 .. n-1 (Durbin and Watson 1950).
// The bounding statistics take nu_i = lambda_i (lower) and lambda_{i+k}
// (upper), i = 1 .. n-k-1. P(d < c) = P(sum (nu_i - c) z_i^2 < 0) comes from
// Imhof's (1961) formula
//   P(Q < 0) = 1/2 - (1/pi) int_0^inf sin(theta(u)) / (u rho(u)) du,
//   theta(u) = 1/2 sum atan(a_i u),  rho(u) = prod (1 + a_i^2 u^2)^(1/4),
// and dL, dU are the roots of P(d < c) = alpha (Savin and White 1977 tabulate
// the same quantities).

double imhof_below_zero(const std::vector<double> &a, int max_depth, double tol) {
  double amax = 0;
  for (double v : a) {
    amax = std::max(amax, std::fabs(v));
  }
  if (!(amax > 0)) {
    return NAN;
  }
  std::vector<double> l(a);
  for (double &v : l) {
    v /= amax;
  }
  auto f = [&l](double u) -> double {
    if (u <= 0) {
      double s = 0;
      for (double v : l) {
        s += v;
      }
      return 0.5 * s;
    }
    double theta = 0, logrho = 0;
    for (double v : l) {
      double au = v * u;
      theta += std::atan(au);
      logrho += std::log1p(au * au);
    }
    theta *= 0.5;
    logrho *= 0.25;
    return std::sin(theta) / (u * std::exp(logrho));
  };
  double err = 0;
  double integral = bm::quadrature::gauss_kronrod<double, 61>::integrate(
      f, 0.0, std::numeric_limits<double>::infinity(), max_depth, tol, &err);
  const double p = 0.5 - integral / M_PI;
  return std::isfinite(p) ? p : NAN;
}

namespace {

// The c in (lo, hi) with P(sum (nu_i - c) z_i^2 < 0) = alpha.
double dw_quantile(const std::vector<double> &nu, double alpha) {
  double lo = nu.front(), hi = nu.back();
  std::vector<double> a(nu.size());
  auto prob = [&](double c) {
    for (size_t i = 0; i < nu.size(); i++) {
      a[i] = nu[i] - c;
    }
    return imhof_below_zero(a, 12, 1e-11);
  };
  // The probability rises from 0 at the smallest nu to 1 at the largest.
  for (int it = 0; it < 100 && hi - lo > 1e-9; it++) {
    double mid = 0.5 * (lo + hi);
    if (prob(mid) < alpha) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

} // namespace

int durbin_watson_bounds(int n, int k, double alpha, double *dl, double *du) {
  if (k < 1 || n < k + 3 || n > 2000 || !(alpha > 0 && alpha < 1) || dl == nullptr ||
      du == nullptr) {
    vemzo_errmsg_sprintf("Durbin-Watson bounds need k >= 1 and k + 3 <= n <= 2000 "
                         "(got n = %d, k = %d)",
                         n, k);
    return E_INVARG;
  }
  // Each pair costs two root searches over numerical integrals; a regression
  // window asks for the same n and k again and again.
  static std::mutex cache_lock;
  static std::map<std::tuple<int, int, double>, std::pair<double, double>> cache;
  const auto key = std::make_tuple(n, k, alpha);
  {
    std::lock_guard<std::mutex> g(cache_lock);
    auto it = cache.find(key);
    if (it != cache.end()) {
      *dl = it->second.first;
      *du = it->second.second;
      return 0;
    }
  }
  int m = n - k - 1;
  std::vector<double> lower(m), upper(m);
  for (int i = 1; i <= m; i++) {
    lower[i - 1] = 2 * (1 - std::cos(M_PI * i / n));
    upper[i - 1] = 2 * (1 - std::cos(M_PI * (i + k) / n));
  }
  *dl = dw_quantile(lower, alpha);
  *du = dw_quantile(upper, alpha);
  if (!std::isfinite(*dl) || !std::isfinite(*du)) {
    vemzo_errmsg_set("Failed to compute the Durbin-Watson bounds");
    return E_NAN;
  }
  std::lock_guard<std::mutex> g(cache_lock);
  cache.emplace(key, std::make_pair(*dl, *du));
  return 0;
}

int dw_lookup(int n, int k, double *vals) {
  if (vals == nullptr) {
    return E_INVARG;
  }
  double dl = NaN, du = NaN;
  int err = durbin_watson_bounds(n, k, 0.05, &dl, &du);
  if (err == 0) {
    vals[0] = dl;
    vals[1] = du;
    vals[2] = n;
    vals[3] = k;
  }
  return err;
}

int vemzo_stats_register_plugins(void) {
  return vemzo_register_plugin_function("dw_lookup", reinterpret_cast<void *>(&dw_lookup));
}

// ---------------------------------------------------------------------------
// Random numbers.

namespace {

struct RandState {
  std::mutex lock;
  Mt19937 gen; // std::mt19937's stream, a buffer at a time
  uint32_t seed = 0;
  bool seeded = false;
};

RandState &rand_state() {
  static RandState s;
  return s;
}

// Caller holds the lock.
void ensure_seeded(RandState &s) {
  if (!s.seeded) {
    auto t = std::chrono::system_clock::now().time_since_epoch().count();
    s.seed = static_cast<uint32_t>(t ^ (t >> 32));
    s.gen.seed(s.seed);
    s.seeded = true;
  }
}

template <typename Dist> void fill_with(RandState &s, Dist d, double *x, int n) {
  for (int i = 0; i < n; i++) {
    x[i] = static_cast<double>(d(s.gen));
  }
}

// Standard normal draws by the ziggurat method (Marsaglia and Tsang 2000, "The
// ziggurat method for generating random variables", J. Stat. Software 5(8)),
// 256 layers of equal area v under exp(-x^2/2). Every draw takes 64 fresh bits:
// 8 choose the layer, 1 the sign and 53 the position, so no bit serves twice
// (the 32-bit form reuses the layer bits in the position, which biases it).
// The base layer's rectangle [0, r] with the tail beyond r is exact, and so is
// the rejection test in the wedges: the draws follow the normal exactly, up to
// the 2^-53 grid of the uniforms.
class Ziggurat {
public:
  Ziggurat() {
    // r is the root of the recursion's mismatch at the top: too small an r
    // gives layers that reach the peak early, too large one that fall short.
    double lo = 3.0, hi = 4.5;
    for (int it = 0; it < 200 && hi - lo > 0; it++) {
      double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi)
        break;
      if (top_mismatch(mid) > 0)
        lo = mid;
      else
        hi = mid;
    }
    build(hi);
  }

  // x[i] = mean + sd * z_i for n standard normal draws z_i from gen; the
  // generator's steps are inlined into the loop.
  __attribute__((flatten)) void fill(Mt19937 &gen, double mean, double sd, double *x, int n) const {
    for (int i = 0; i < n; i++)
      x[i] = draw(gen) * sd + mean;
  }

private:
  // One standard normal draw from gen.
  double draw(Mt19937 &gen) const {
    for (;;) {
      uint64_t w = gen.next64();
      int i = static_cast<int>(w & 0xff);
      bool neg = (w >> 8) & 1;
      // xs_[i] = x_[i] 2^-53 exactly, so the product is the one of u = w 2^-53 and x_[i]
      double z = static_cast<double>(w >> 11) * xs_[i];
      if (z < x_[i + 1])
        return neg ? -z : z;
      if (i == 0) {
        z = tail(gen);
        return neg ? -z : z;
      }
      double y = f_[i] + (f_[i + 1] - f_[i]) * unit53(gen);
      if (y < std::exp(-0.5 * z * z))
        return neg ? -z : z;
    }
  }

  static double density(double x) { return std::exp(-0.5 * x * x); }

  // The area of each layer for a base edge r: the rectangle [0, r] x [0, f(r)]
  // with the tail beyond r.
  static double layer_area(double r) {
    return r * density(r) + std::sqrt(M_PI / 2) * std::erfc(r / std::sqrt(2.0));
  }

  // V / x_255 + f(x_255) - 1: positive when the layers built from r overshoot
  // the peak (r too small), negative when they fall short.
  static double top_mismatch(double r) {
    double v = layer_area(r), x = r;
    for (int i = 1; i < 255; i++) {
      double fy = v / x + density(x);
      if (fy >= 1)
        return 1;
      x = std::sqrt(-2 * std::log(fy));
    }
    return v / x + density(x) - 1;
  }

  void build(double r) {
    r_ = r;
    double v = layer_area(r);
    x_[0] = v / density(r);
    x_[1] = r;
    for (int i = 1; i < 255; i++)
      x_[i + 1] = std::sqrt(-2 * std::log(v / x_[i] + density(x_[i])));
    x_[256] = 0;
    for (int i = 0; i < 257; i++)
      f_[i] = density(x_[i]);
    for (int i = 0; i < 256; i++)
      xs_[i] = x_[i] * 0x1.0p-53;
  }

  // A uniform draw in [0, 1) on the 2^-53 grid, from 64 bits.
  static double unit53(Mt19937 &gen) { return static_cast<double>(gen.next64() >> 11) * 0x1.0p-53; }

  // A draw from the normal's tail beyond r (Marsaglia 1964): exponential
  // proposals accepted with the right probability.
  double tail(Mt19937 &gen) const {
    for (;;) {
      double a = -std::log(1 - unit53(gen)) / r_; // 1 - u lies in (0, 1]
      double b = -std::log(1 - unit53(gen));
      if (b + b >= a * a)
        return r_ + a;
    }
  }

  double r_ = 0;
  double x_[257];  // layer edges: x_[0] the base's width v / f(r), x_[1] = r, x_[256] = 0
  double f_[257];  // the density at the edges
  double xs_[256]; // the edges times 2^-53
};

const Ziggurat &ziggurat() {
  static const Ziggurat z;
  return z;
}

// Draws beyond one segment come from one generator per segment of this many,
// each seeded in turn from the library's generator: the segments can then be
// filled on several threads, and the draws depend on the seed and n alone.
constexpr int NORMAL_SEGMENT = 1 << 16;

// Caller holds the lock. Throws std::bad_alloc before any draw is written.
void fill_normal(RandState &s, double mean, double sd, double *x, int n) {
  const Ziggurat &z = ziggurat();
  if (n <= NORMAL_SEGMENT) {
    z.fill(s.gen, mean, sd, x, n);
    return;
  }
  const int nseg = (n - 1) / NORMAL_SEGMENT + 1;
  std::deque<std::seed_seq> seqs; // built here, so the threads allocate nothing
  for (int b = 0; b < nseg; b++) {
    uint32_t w[4];
    for (uint32_t &v : w)
      v = s.gen();
    seqs.emplace_back(w, w + 4);
  }
  pool_for_blocks(nseg, row_threads(), [&](int b, int) {
    Mt19937 gen(seqs[b]);
    const int from = b * NORMAL_SEGMENT, to = std::min(n, from + NORMAL_SEGMENT);
    z.fill(gen, mean, sd, x + from, to - from);
  });
}

} // namespace

void vemzo_rand_set_seed(uint32_t seed) {
  RandState &s = rand_state();
  std::lock_guard<std::mutex> g(s.lock);
  s.seed = seed;
  s.gen.seed(seed);
  s.seeded = true;
}

uint32_t vemzo_rand_get_seed(void) {
  RandState &s = rand_state();
  std::lock_guard<std::mutex> g(s.lock);
  ensure_seeded(s);
  return s.seed;
}

double vemzo_rand_unif(void) {
  RandState &s = rand_state();
  std::lock_guard<std::mutex> g(s.lock);
  ensure_seeded(s);
  return std::uniform_real_distribution<double>(0.0, 1.0)(s.gen);
}

int vemzo_rand_fill(int code, const double *p, double *x, int n) {
  if (n < 0 || (n > 0 && x == nullptr) || !params_ok(code, p)) {
    vemzo_errmsg_set("Invalid arguments for random number generation");
    return E_INVARG;
  }
  RandState &s = rand_state();
  std::lock_guard<std::mutex> g(s.lock);
  ensure_seeded(s);
  switch (code) {
  case D_UNIFORM:
    fill_with(s, std::uniform_real_distribution<double>(p[0], p[1]), x, n);
    break;
  case D_NORMAL:
    try {
      fill_normal(s, p[0], p[1], x, n);
    } catch (const std::bad_alloc &) {
      vemzo_errmsg_set("Out of memory for random number generation");
      return E_ALLOC;
    }
    break;
  case D_STUDENT:
    fill_with(s, std::student_t_distribution<double>(p[0]), x, n);
    break;
  case D_CHISQ:
    fill_with(s, std::chi_squared_distribution<double>(p[0]), x, n);
    break;
  case D_SNEDECOR:
    fill_with(s, std::fisher_f_distribution<double>(p[0], p[1]), x, n);
    break;
  case D_GAMMA:
    fill_with(s, std::gamma_distribution<double>(p[0], p[1]), x, n);
    break;
  case D_WEIBULL:
    fill_with(s, std::weibull_distribution<double>(p[0], p[1]), x, n);
    break;
  case D_BINOMIAL:
    fill_with(s, std::binomial_distribution<int>(static_cast<int>(p[1]), p[0]), x, n);
    break;
  case D_POISSON:
    if (p[0] > 1e9) {
      vemzo_errmsg_set("Poisson mean too large for random number generation");
      return E_INVARG;
    }
    fill_with(s, std::poisson_distribution<long>(p[0]), x, n);
    break;
  default:
    vemzo_errmsg_set("Invalid arguments for random number generation");
    return E_INVARG;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Calculator reports.

namespace {

// "t(10)", "F(2, 10)" and so on; empty for an unknown code.
std::string dist_heading(int code, const double *p) {
  char buf[160] = "";
  switch (code) {
  case D_UNIFORM:
    snprintf(buf, sizeof buf, "%s(%g, %g)", dgettext("vemzo", "Uniform"), p[0], p[1]);
    break;
  case D_NORMAL:
    snprintf(buf, sizeof buf, "%s", dgettext("vemzo", "Standard normal distribution"));
    break;
  case D_STUDENT:
    snprintf(buf, sizeof buf, "t(%g)", p[0]);
    break;
  case D_CHISQ:
    snprintf(buf, sizeof buf, "%s(%g)", dgettext("vemzo", "Chi-square"), p[0]);
    break;
  case D_SNEDECOR:
    snprintf(buf, sizeof buf, "F(%g, %g)", p[0], p[1]);
    break;
  case D_BINOMIAL:
    snprintf(buf, sizeof buf, "%s (p = %g, n = %g)", dgettext("vemzo", "Binomial"), p[0], p[1]);
    break;
  case D_POISSON:
    snprintf(buf, sizeof buf, "%s (%s = %g)", dgettext("vemzo", "Poisson"),
             dgettext("vemzo", "mean"), p[0]);
    break;
  case D_WEIBULL:
    snprintf(buf, sizeof buf, "%s (%s = %g, %s = %g)", dgettext("vemzo", "Weibull"),
             dgettext("vemzo", "shape"), p[0], dgettext("vemzo", "scale"), p[1]);
    break;
  case D_GAMMA:
    snprintf(buf, sizeof buf, "%s (%s = %g, %s = %g)", dgettext("vemzo", "Gamma"),
             dgettext("vemzo", "shape"), p[0], dgettext("vemzo", "scale"), p[1]);
    break;
  default:
    break;
  }
  return buf;
}

// P(X = k) for the binomial or Poisson code, from the mass function itself:
// a difference of two cdfs near 1 keeps only the last few digits in the
// right tail.
double discrete_pmf(int code, const double *p, double k) {
  if (!params_ok(code, p) || !(k >= 0) || k != std::floor(k)) {
    return (k < 0) ? 0.0 : NaN;
  }
  return guarded([&]() -> double {
    if (code == D_BINOMIAL) {
      return k > p[1] ? 0.0 : bm::pdf(binomial_d(p[1], p[0]), k);
    }
    return bm::pdf(poisson_d(p[0]), k);
  });
}

bool printable(int code, const double *params, PrintBuffer *prn) {
  return prn != nullptr && dist_n_params(code) > 0 && code != D_DW &&
         (params != nullptr || code == D_NORMAL);
}

} // namespace

void print_pvalue(int code, const double *params, double x, double pv, PrintBuffer *prn) {
  static const double std_normal[2] = {0, 1};
  const double *p = (code == D_NORMAL) ? std_normal : params;
  if (!printable(code, p, prn)) {
    return;
  }
  pprintf(prn, "\n%s:\n", dist_heading(code, p).c_str());
  if (code == D_BINOMIAL || code == D_POISSON) {
    double k = std::ceil(x);
    pprintf(prn, " %s P(X >= %g) = %g\n", dgettext("vemzo", "right-tail probability:"), k, pv);
    pprintf(prn, " %s P(X < %g) = %g\n", dgettext("vemzo", "complementary probability:"), k,
            1 - pv);
    pprintf(prn, " P(X = %g) = %g\n", k, discrete_pmf(code, p, k));
    return;
  }
  pprintf(prn, " %s %g = %g\n", dgettext("vemzo", "area to the right of"), x, pv);
  if (code == D_NORMAL || code == D_STUDENT) {
    double two = (code == D_NORMAL) ? normal_pvalue_2(x) : student_pvalue_2(p[0], x);
    pprintf(prn, " (%s = %g; %s = %g)\n", dgettext("vemzo", "two-tailed value"), two,
            dgettext("vemzo", "complement"), 1 - two);
  } else {
    pprintf(prn, " (%s = %g)\n", dgettext("vemzo", "to the left"), 1 - pv);
  }
}

void print_critval(int code, const double *params, double a, double c, PrintBuffer *prn) {
  static const double std_normal[2] = {0, 1};
  const double *p = (code == D_NORMAL) ? std_normal : params;
  if (!printable(code, p, prn)) {
    return;
  }
  pprintf(prn, "%s\n", dist_heading(code, p).c_str());
  pprintf(prn, " %s = %g\n", dgettext("vemzo", "right-tail probability"), a);
  if (code == D_BINOMIAL || code == D_POISSON) {
    pprintf(prn, "\n %s = %g (P(X >= %g) = %g)\n", dgettext("vemzo", "Critical value"), c, c,
            vemzo_get_pvalue(code, p, c));
  } else {
    pprintf(prn, "\n %s = %g\n", dgettext("vemzo", "Critical value"), c);
  }
}
