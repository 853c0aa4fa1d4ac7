// Tests of normality of one series: Doornik-Hansen, Shapiro-Wilk (Royston's
// approximations), Lilliefors and Jarque-Bera, and the normtest printer.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Each test copies the finite values of an array, refuses samples that are too small or constant,
// and writes a statistic and p-value through its pointers only on success. The four share one
// signature, so vemzo_normality_test can run the chosen ones from a table on the current sample of
// one series. It records each result as it goes, and the first failing test ends the run with its
// error code, after earlier results have been recorded and, unless quiet, printed.
constexpr OptionFlags OPT_A = vemzo_opt('A');
constexpr OptionFlags OPT_D = vemzo_opt('D');
constexpr OptionFlags OPT_J = vemzo_opt('J');
constexpr OptionFlags OPT_L = vemzo_opt('L');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_W = vemzo_opt('W');

// The bounds passed on are inclusive, hence n - 1.
std::vector<double> finite_values(const double *x, int n) {
  return vstat::valid_values(x, 0, n - 1);
}

// Mean and central moments m2, m3, m4 (divisor n).
void moments(const std::vector<double> &v, double *mean, double *m2, double *m3, double *m4) {
  // The sums are held in long double to limit rounding, and the deviations are taken in a second
  // pass once the mean is known. v must not be empty, since the sums are divided by its size.
  long double s = 0;
  for (double x : v)
    s += x;
  double m = static_cast<double>(s / v.size());
  long double s2 = 0, s3 = 0, s4 = 0;
  for (double x : v) {
    long double d = x - m;
    s2 += d * d;
    s3 += d * d * d;
    s4 += d * d * d * d;
  }
  double n = static_cast<double>(v.size());
  *mean = m;
  *m2 = static_cast<double>(s2 / n);
  *m3 = static_cast<double>(s3 / n);
  *m4 = static_cast<double>(s4 / n);
}

// The tests divide by the sample variance, so constant data must stop here. The size check comes
// first and, with nmin at least 1, also keeps the iterators below from pointing past an empty
// vector.
int check_values(const std::vector<double> &v, int nmin, const char *test) {
  if (static_cast<int>(v.size()) < nmin) {
    vemzo_errmsg_sprintf("%s: at least %d valid observations are needed", test, nmin);
    return E_TOOFEW;
  }
  auto mm = std::minmax_element(v.begin(), v.end());
  if (*mm.first == *mm.second) {
    vemzo_errmsg_sprintf("%s: the data are constant", test);
    return E_DATA;
  }
  return 0;
}

// Horner's rule with the constant term in c[0]: coefficients 1, 2, 3 at x = 2 run through 3, 8 and
// 17.
double poly(const double *c, int nc, double x) {
  double r = 0;
  for (int i = nc - 1; i >= 0; i--)
    r = r * x + c[i];
  return r;
}

} // namespace

int doornik_hansen_test(const double *x, int n, double *stat, double *pvalue) {
  std::vector<double> v = finite_values(x, n);
  // From eight values on, the factor N - 7 in the kurtosis step below is positive.
  int err = check_values(v, 8, "Doornik-Hansen test");
  if (err)
    return err;
  double mean, m2, m3, m4;
  moments(v, &mean, &m2, &m3, &m4);
  const double N = static_cast<double>(v.size());
  double rb1 = m3 / std::pow(m2, 1.5); // sqrt(b1), signed
  double b1 = rb1 * rb1;
  double b2 = m4 / (m2 * m2);

  // skewness: D'Agostino's transformation
  double beta =
      3 * (N * N + 27 * N - 70) * (N + 1) * (N + 3) / ((N - 2) * (N + 5) * (N + 7) * (N + 9));
  double w2 = -1 + std::sqrt(2 * (beta - 1));
  double delta = 1 / std::sqrt(std::log(std::sqrt(w2)));
  double y = rb1 * std::sqrt((w2 - 1) * (N + 1) * (N + 3) / (12 * (N - 2)));
  // This is the inverse hyperbolic sine of y, so z1 keeps the sign of the skewness and is 0 for a
  // symmetric sample.
  double z1 = delta * std::log(y + std::sqrt(y * y + 1));

  // kurtosis: gamma approximation (Shenton and Bowman) with the
  // Wilson-Hilferty cube root
  double dk = (N - 3) * (N + 1) * (N * N + 15 * N - 4);
  double a = (N - 2) * (N + 5) * (N + 7) * (N * N + 27 * N - 70) / (6 * dk);
  double c = (N - 7) * (N + 5) * (N + 7) * (N * N + 2 * N - 5) / (6 * dk);
  double k = (N + 5) * (N + 7) * (N * N * N + 37 * N * N + 11 * N - 313) / (12 * dk);
  double alpha = a + b1 * c;
  // Kurtosis is at least 1 + b1 in every sample, so chi cannot be negative except by rounding,
  // which cbrt still accepts.
  double chi = (b2 - 1 - b1) * 2 * k;
  // Both alpha and chi contain b1, so the kurtosis is judged given the skewness. Under normality
  // z1 and z2 are each about standard normal, and their squares add up to a chi-square with 2
  // degrees of freedom.
  double z2 = (std::cbrt(chi / (2 * alpha)) - 1 + 1 / (9 * alpha)) * std::sqrt(9 * alpha);

  *stat = z1 * z1 + z2 * z2;
  *pvalue = chisq_cdf_comp(2, *stat);
  return 0;
}

int shapiro_wilk_test(const double *x, int n, double *wout, double *pvalue) {
  std::vector<double> v = finite_values(x, n);
  int err = check_values(v, 3, "Shapiro-Wilk test");
  if (err)
    return err;
  if (v.size() > 5000) {
    vemzo_errmsg_set("Shapiro-Wilk test: at most 5000 observations are allowed");
    return E_TOOMANY;
  }
  std::sort(v.begin(), v.end());
  const int N = static_cast<int>(v.size());
  // With an odd N the middle value has no partner and gets no weight.
  const int half = N / 2;
  // a[i], i = 0..half-1, the coefficient of x(N-1-i) - x(i)
  std::vector<double> a(half);
  if (N == 3) {
    a[0] = std::sqrt(0.5);
  } else {
    std::vector<double> m(half);
    double summ2 = 0;
    for (int i = 0; i < half; i++) {
      // m_i for the i-th largest order statistic (positive)
      m[i] = -normal_cdf_inverse((i + 1 - 0.375) / (N + 0.25));
      summ2 += m[i] * m[i];
    }
    // The lower half mirrors the upper one, so the sum over all N scores is twice this.
    summ2 *= 2;
    double ssumm2 = std::sqrt(summ2);
    double u = 1 / std::sqrt(static_cast<double>(N));
    static const double c1[6] = {0, 0.221157, -0.147981, -2.07119, 4.434685, -2.706056};
    static const double c2[6] = {0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
    double a1 = poly(c1, 6, u) + m[0] / ssumm2;
    int i1;
    double fac;
    // Only the outermost weights get a polynomial correction: two on each side above five values,
    // one for four or five.
    if (N > 5) {
      double a2 = poly(c2, 6, u) + m[1] / ssumm2;
      // Scales the remaining weights so that the squares of all weights, over both halves, sum to
      // 1. The shorter formula below does the same with one corrected weight.
      fac =
          std::sqrt((summ2 - 2 * m[0] * m[0] - 2 * m[1] * m[1]) / (1 - 2 * a1 * a1 - 2 * a2 * a2));
      a[1] = a2;
      i1 = 2;
    } else {
      fac = std::sqrt((summ2 - 2 * m[0] * m[0]) / (1 - 2 * a1 * a1));
      i1 = 1;
    }
    a[0] = a1;
    for (int i = i1; i < half; i++)
      a[i] = m[i] / fac;
  }
  long double s = 0;
  for (double xv : v)
    s += xv;
  double mean = static_cast<double>(s / N);
  long double ssq = 0;
  for (double xv : v)
    ssq += (xv - mean) * (xv - mean);
  long double num = 0;
  // The weights of the lower half are the negatives of the upper ones, so pairing the values from
  // the outside in covers the whole sum.
  for (int i = 0; i < half; i++)
    num += a[i] * (v[N - 1 - i] - v[i]);
  double w = static_cast<double>(num * num / ssq);
  // Rounding can lift w just above 1, where the logarithm of 1 - w would be NaN.
  if (w > 1)
    w = 1;
  *wout = w;

  double p;
  if (N == 3) {
    const double pi6 = 6 / M_PI, stqr = M_PI / 3; // asin(sqrt(3/4))
    // With three values W lies between 3/4 and 1, and this formula runs from 0 to 1 over that
    // range. The clamp on the next line absorbs rounding at the ends.
    p = pi6 * (std::asin(std::sqrt(w)) - stqr);
    p = std::max(0.0, std::min(1.0, p));
  } else if (N <= 11) {
    static const double g[2] = {-2.273, 0.459};
    static const double c3[4] = {0.544, -0.39978, 0.025054, -6.714e-4};
    static const double c4[4] = {1.3822, -0.77857, 0.062767, -0.0020322};
    double gamma = poly(g, 2, N);
    double w1 = std::log1p(-w);
    // The transformation below takes the log of gamma - w1, so w1 must stay under gamma. For N = 4
    // gamma is -0.437, which w1 reaches once W falls to about 0.354; the p-value is then set to
    // practically zero.
    if (w1 >= gamma) {
      p = 1e-99;
    } else {
      double y = -std::log(gamma - w1);
      double mu = poly(c3, 4, N);
      double sigma = std::exp(poly(c4, 4, N));
      p = normal_cdf_comp((y - mu) / sigma);
    }
  } else {
    static const double c5[4] = {-1.5861, -0.31082, -0.083751, 0.0038915};
    static const double c6[3] = {-0.4803, -0.082676, 0.0030302};
    double ln = std::log(static_cast<double>(N));
    double mu = poly(c5, 4, ln);
    double sigma = std::exp(poly(c6, 3, ln));
    double y = std::log1p(-w);
    // A small W means a large 1 - W and a large y, so the evidence against normality is in the
    // upper tail.
    p = normal_cdf_comp((y - mu) / sigma);
  }
  *pvalue = p;
  return 0;
}

int lilliefors_test(const double *x, int n, double *dout, double *pvalue) {
  std::vector<double> v = finite_values(x, n);
  int err = check_values(v, 5, "Lilliefors test");
  if (err)
    return err;
  std::sort(v.begin(), v.end());
  const int N = static_cast<int>(v.size());
  long double s = 0;
  for (double xv : v)
    s += xv;
  double mean = static_cast<double>(s / N);
  long double ss = 0;
  for (double xv : v)
    ss += (xv - mean) * (xv - mean);
  // Mean and deviation come from the same data as the statistic, which is why the p-value needs
  // its own approximations and not the ordinary Kolmogorov-Smirnov distribution.
  double sd = std::sqrt(static_cast<double>(ss / (N - 1)));
  double dplus = 0, dminus = 0;
  for (int i = 0; i < N; i++) {
    double F = normal_cdf((v[i] - mean) / sd);
    // The empirical distribution jumps from i / N to (i + 1) / N at v[i], so the gap to F is
    // measured on both sides of the step. With N = 5, i = 0 and F = 0.3 the gaps are -0.1 and 0.3.
    dplus = std::max(dplus, (i + 1.0) / N - F);
    dminus = std::max(dminus, F - static_cast<double>(i) / N);
  }
  double K = std::max(dplus, dminus);
  *dout = K;

  // Dallal and Wilkinson's approximation, for n > 100 with the statistic
  // rescaled to n = 100
  double Kd = K, nd = N;
  // For N = 400 the statistic is multiplied by 4^0.49, about 1.97, and then treated as one from
  // 100 values.
  if (N > 100) {
    Kd = K * std::pow(N / 100.0, 0.49);
    nd = 100;
  }
  double p = std::exp(-7.01256 * Kd * Kd * (nd + 2.78019) + 2.99587 * Kd * std::sqrt(nd + 2.78019) -
                      0.122119 + 0.974598 / std::sqrt(nd) + 1.67997 / nd);
  // The first formula is kept only for p-values up to 0.1. Larger ones are replaced outright,
  // starting again from the unscaled K and the real N.
  if (p > 0.1) {
    // Stephens' modified statistic and its polynomial fits
    double rn = std::sqrt(static_cast<double>(N));
    // With N = 25 and K = 0.1, KK = (5 - 0.01 + 0.17) * 0.1 = 0.516, which falls in the branch up
    // to 0.9.
    double KK = (rn - 0.01 + 0.85 / rn) * K;
    if (KK <= 0.302)
      p = 1;
    else if (KK <= 0.5)
      p = 2.76773 - 19.828315 * KK + 80.709644 * KK * KK - 138.55152 * std::pow(KK, 3) +
          81.218052 * std::pow(KK, 4);
    else if (KK <= 0.9)
      p = -4.901232 + 40.662806 * KK - 97.490286 * KK * KK + 94.029866 * std::pow(KK, 3) -
          32.355711 * std::pow(KK, 4);
    else if (KK <= 1.31)
      p = 6.198765 - 19.558097 * KK + 23.186922 * KK * KK - 12.234627 * std::pow(KK, 3) +
          2.423045 * std::pow(KK, 4);
    else
      p = 0;
  }
  *pvalue = std::max(0.0, std::min(1.0, p));
  return 0;
}

int jarque_bera_test(const double *x, int n, double *stat, double *pvalue) {
  std::vector<double> v = finite_values(x, n);
  int err = check_values(v, 3, "Jarque-Bera test");
  if (err)
    return err;
  double mean, m2, m3, m4;
  moments(v, &mean, &m2, &m3, &m4);
  // S is the skewness and K the kurtosis in excess of the normal value 3, so both are near 0 for
  // normal data. With 60 values, S = 0.5 and K = 1 the statistic is 10 * (0.25 + 0.25) = 5.
  double S = m3 / std::pow(m2, 1.5);
  double K = m4 / (m2 * m2) - 3;
  *stat = v.size() / 6.0 * (S * S + K * K / 4);
  *pvalue = chisq_cdf_comp(2, *stat);
  return 0;
}

int vemzo_normality_test(int v, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!dset || !dset->values) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  if (v < 1 || v >= dset->series_count) {
    vemzo_errmsg_set("normtest: a series is needed");
    return E_DATA;
  }
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  std::vector<double> x = vstat::valid_values(dset->values[v], t1, t2);
  const char *name = dset->series_names[v];
  // Checking here lets the message name the series and come before the heading is printed. Samples
  // of fewer than two values pass through to the size checks of the tests themselves.
  if (x.size() >= 2 &&
      *std::min_element(x.begin(), x.end()) == *std::max_element(x.begin(), x.end())) {
    vemzo_errmsg_sprintf("normtest: %s is a constant", name);
    return E_DATA;
  }
  // The all-tests option overrides single choices; with no test chosen the Doornik-Hansen test
  // runs.
  OptionFlags which = opt & (OPT_D | OPT_W | OPT_L | OPT_J);
  if (opt & OPT_A)
    which = OPT_D | OPT_W | OPT_L | OPT_J;
  if (!which)
    which = OPT_D;
  bool quiet = (opt & OPT_Q) != 0;
  const int n = static_cast<int>(x.size());

  // The label doubles as the print format, so it must take exactly two doubles, the statistic and
  // then the p-value. The order of the table is the order of running and printing.
  struct Test {
    OptionFlags flag;
    int (*fn)(const double *, int, double *, double *);
    const char *label;
  } tests[] = {
      {OPT_D, doornik_hansen_test, " Doornik-Hansen test = %g, with p-value %g\n"},
      {OPT_W, shapiro_wilk_test, " Shapiro-Wilk W = %g, with p-value %g\n"},
      {OPT_L, lilliefors_test, " Lilliefors test = %g, with p-value ~= %g\n"},
      {OPT_J, jarque_bera_test, " Jarque-Bera test = %g, with p-value %g\n"},
  };
  if (!quiet)
    pprintf(prn, "Test for normality of %s:\n\n", name);
  for (const Test &t : tests) {
    if (!(which & t.flag))
      continue;
    double stat = NAN, pv = NAN;
    int err = t.fn(x.data(), n, &stat, &pv);
    // With all four tests asked for and six values, Doornik-Hansen fails first and the others do
    // not run, although their own minimums are met.
    if (err)
      return err;
    // Results are recorded in quiet mode too; only the printing is skipped.
    record_test_result(stat, pv);
    if (!quiet) {
      pprintf(prn, t.label, stat, pv);
      pputc(prn, '\n');
    }
  }
  return 0;
}
