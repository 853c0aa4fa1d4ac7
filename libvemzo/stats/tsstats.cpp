// Statistics of single time series: correlogram and cross-correlogram,
// periodogram, fractional integration (GPH and local Whittle), the Hurst
// exponent by rescaled range, range-mean statistics and the BDS test; the
// first five draw their plots for --plot or --output.
#include "libvemzo/stats/tsa_common.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/ols.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

using namespace vtsa;

namespace {

// One letter can mean different things to different commands: R asks for radians in pergm_engine
// but marks model residuals in corrgram_engine, and T trims the extremes in range_mean.
constexpr OptionFlags OPT_A = vemzo_opt('A');
constexpr OptionFlags OPT_B = vemzo_opt('B');
constexpr OptionFlags OPT_D = vemzo_opt('D');
constexpr OptionFlags OPT_L = vemzo_opt('L');
constexpr OptionFlags OPT_O = vemzo_opt('O');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_R = vemzo_opt('R');
constexpr OptionFlags OPT_T = vemzo_opt('T');
constexpr OptionFlags OPT_U = vemzo_opt('U');

// The plot of command ci when --plot or --output was given: written where the
// option says, and a file (not the window) named on prn as the plot commands
// do.
int write_plot(int ci, OptionFlags opt, const PlotFigure &fig, PrintBuffer *prn) {
  // Without U this returns 0 at once, so an engine may call it unconditionally and treat a nonzero
  // result as a real failure.
  if (!(opt & OPT_U))
    return 0;
  int err = plot_figure_write(fig, plot_output_option(ci, opt));
  if (!err && prn && !vemzo_no_plots() && !vemzo_plot_went_to_window())
    pprintf(prn, "wrote %s\n", vemzo_plotfile());
  return err;
}

// The two lines at plus and minus a 95% bound, b.
void add_bounds(PlotPanel &p, double b, const char *title) {
  // Here b is the standard error, not the finished bound: with T = 100 a caller passes 0.1 and the
  // lines fall at 0.196 and -0.196. Only the upper line carries the title, so the pair is labelled
  // once.
  p.hlines.push_back({1.96 * b, title});
  p.hlines.push_back({-1.96 * b, ""});
}

// Points (x, y) with the least-squares line a + b x through them, in one panel.
PlotFigure points_and_line(int ptype, const std::string &title, const char *xlabel,
                           const char *ylabel, const std::vector<double> &x,
                           const std::vector<double> &y, const char *points_title, double a,
                           double b, const char *line_title) {
  PlotFigure fig;
  fig.type = ptype;
  PlotPanel pan;
  pan.title = title;
  pan.xlabel = xlabel;
  pan.ylabel = ylabel;
  pan.x = x;
  pan.curves.push_back({points_title, y, "points"});
  PlotCurve line{line_title, {}, "lines"};
  // The fitted line is evaluated at the same x values as the points because both curves share
  // pan.x, so line.y must end up as long as x.
  for (double u : x)
    line.y.push_back(a + b * u);
  pan.curves.push_back(std::move(line));
  fig.panels.push_back(std::move(pan));
  return fig;
}

// Each string is three characters wide so that the columns after it stay aligned. The limits are
// strict: a p-value of exactly 0.05 gets one star, not two.
const char *stars(double pv) {
  return pv < 0.01 ? "***" : pv < 0.05 ? "** " : pv < 0.10 ? "*  " : "   ";
}

// Partial autocorrelations from the autocorrelations (Durbin-Levinson).
std::vector<double> partial_autocorrelations(const std::vector<double> &r) {
  int p = (int)r.size();
  // prev[1..k-1] holds the coefficients of the autoregression of order k - 1 and phi those of
  // order k; index 0 is unused. With r = {0.5, 0.4}, step 1 gives 0.5, and step 2 gives (0.4 - 0.5
  // * 0.5) / (1 - 0.5 * 0.5) = 0.2.
  std::vector<double> pacf(p), phi(p + 1, 0.0), prev(p + 1, 0.0);
  for (int k = 1; k <= p; k++) {
    double num = r[k - 1], den = 1.0;
    for (int j = 1; j < k; j++) {
      num -= prev[j] * r[k - j - 1];
      den -= prev[j] * r[j - 1];
    }
    phi[k] = num / den;
    // This needs phi[k] from the line above, and it reads from prev rather than phi because the
    // entries j and k - j depend on each other's old values.
    for (int j = 1; j < k; j++)
      phi[j] = prev[j] - phi[k] * prev[k - j];
    pacf[k - 1] = phi[k];
    prev = phi;
  }
  return pacf;
}

// The default lag order is 10 log10(T), held between 1 and T - 1. T = 100 gives 20, while T = 4
// gives 6 and is cut to 3, since no pair of observations lies further apart.
int default_acf_order(int T) {
  int p = (int)std::floor(10 * std::log10((double)T));
  return std::max(1, std::min(p, T - 1));
}

// Spectral densities at the Fourier frequencies 2 pi j / T, j = 1..T/2:
// the periodogram |sum (x_t - mean) e^{-i w t}|^2 / (2 pi T), or with
// window M > 0 the Bartlett-weighted autocovariance sum (weights 1 - k/(M+1)).
std::vector<double> spectral_densities(const std::vector<double> &x, int M) {
  int T = (int)x.size();
  double mean = 0;
  for (double v : x)
    mean += v / T;
  std::vector<double> out;
  std::vector<double> g;
  if (M > 0) {
    // The autocovariances are divided by T at every lag, not by T - k. Together with the Bartlett
    // weights this keeps the estimated spectrum from going negative.
    g.assign(M + 1, 0.0);
    for (int k = 0; k <= M; k++)
      for (int t = k; t < T; t++)
        g[k] += (x[t] - mean) * (x[t - k] - mean) / T;
  }
  // Frequency zero is left out, and T / 2 is an integer division: T = 9 gives j = 1..4. Entry j -
  // 1 of the result belongs to frequency j, which is why the callers use j + 1 when they index
  // from 0.
  for (int j = 1; j <= T / 2; j++) {
    double w = 2 * M_PI * j / T;
    if (M > 0) {
      // The autocovariances are symmetric in the lag, so lag 0 enters once and each later lag
      // twice. With M = 3 the weights of lags 1 to 3 are 3/4, 1/2 and 1/4.
      double s = g[0];
      for (int k = 1; k <= M; k++)
        s += 2 * (1.0 - k / (M + 1.0)) * g[k] * std::cos(w * k);
      out.push_back(s / (2 * M_PI));
    } else {
      std::complex<double> z = 0;
      for (int t = 0; t < T; t++)
        z += (x[t] - mean) * std::polar(1.0, -w * t);
      // std::norm returns the squared modulus, not the modulus, so no further squaring is needed.
      out.push_back(std::norm(z) / (2 * M_PI * T));
    }
  }
  return out;
}

// The spectrum against the scaled frequency j (radians 2 pi j / T with R,
// degrees with D), in logs with L.
PlotFigure pergm_figure(const std::vector<double> &dens, const std::string &name, int T, int M,
                        OptionFlags opt) {
  PlotFigure fig;
  fig.type = PLOT_PERIODOGRAM;
  PlotPanel p;
  p.title = (M > 0 ? "Spectrum of " + name + " (Bartlett window, length " + std::to_string(M) + ")"
                   : "Spectrum of " + name);
  p.xlabel = (opt & OPT_R) ? "radians" : (opt & OPT_D) ? "degrees" : "scaled frequency";
  p.ylabel = (opt & OPT_L) ? "log spectral density" : "spectral density";
  PlotCurve c{"", {}, "lines"};
  for (size_t j = 0; j < dens.size(); j++) {
    // dens[0] belongs to frequency 1, hence j + 1. R is tested before D here, but pergm_engine has
    // already refused the two together.
    double w = 2 * M_PI * (j + 1) / T;
    p.x.push_back((opt & OPT_R) ? w : (opt & OPT_D) ? w * 180 / M_PI : (double)(j + 1));
    c.y.push_back((opt & OPT_L) ? std::log(dens[j]) : dens[j]);
  }
  p.curves.push_back(std::move(c));
  fig.panels.push_back(std::move(p));
  return fig;
}

// Checks the options, computes the densities, writes the plot and only then prints. The plot comes
// before the test of prn, so a caller can silence the text and still get the figure. The caller
// must pass x without missing values.
int pergm_engine(const std::vector<double> &x, const std::string &name, int order, OptionFlags opt,
                 PrintBuffer *prn) {
  int T = (int)x.size();
  if ((opt & OPT_R) && (opt & OPT_D)) {
    vemzo_errmsg_set("pergm: --radians and --degrees cannot go together");
    return E_BADCOMBO;
  }
  int M = 0;
  if (opt & OPT_O) {
    // An order of 0 or less asks for the automatic window, 20 for T = 100. The window must stay
    // below T because no autocovariance exists at lag T or beyond.
    M = order > 0 ? order : auto_spectrum_order(T, opt);
    if (M >= T) {
      vemzo_errmsg_sprintf("pergm: window length %d is too large for %d observations", M, T);
      return E_INVARG;
    }
  } else if (order > 0) {
    // A window length without O is refused rather than ignored, so the user does not take a raw
    // periodogram for a smoothed one.
    vemzo_errmsg_set("pergm: a window length is given only with --bartlett");
    return E_BADOPT;
  }
  std::vector<double> dens = spectral_densities(x, M);
  if (int err = write_plot(CMD_PERGM, opt, pergm_figure(dens, name, T, M, opt), prn))
    return err;
  if (!prn)
    return 0;
  pprintf(prn, "\nPeriodogram for %s\n", name.c_str());
  pprintf(prn, "Number of observations = %d\n", T);
  if (M > 0)
    pprintf(prn, "Using Bartlett lag window, length %d\n", M);
  pprintf(prn, "\n %s  scaled frequency  periods   %s\n\n", (opt & OPT_D) ? "degrees" : "  omega",
          (opt & OPT_L) ? "log spectral density" : "spectral density");
  for (size_t j = 0; j < dens.size(); j++) {
    double w = 2 * M_PI * (j + 1) / T;
    double d = (opt & OPT_L) ? std::log(dens[j]) : dens[j];
    // The periods column is the length of one cycle in observations: with T = 120, frequency 10
    // completes a cycle every 12 observations.
    pprintf(prn, " %7.4f  %8d  %14.2f   %12.6g\n", (opt & OPT_D) ? w * 180 / M_PI : w, (int)j + 1,
            (double)T / (j + 1), d);
  }
  return 0;
}

// Least squares of y on a constant and x: slope, its standard error and
// the residual degrees of freedom.
int simple_regression(const std::vector<double> &y, const std::vector<double> &x, double *b,
                      double *se, double *a = nullptr) {
  int n = (int)y.size();
  // The regressors are stored column by column: the first n entries stay 1 as the constant, and x
  // is copied over the second n.
  std::vector<double> X(2 * n, 1.0);
  std::copy(x.begin(), x.end(), X.begin() + n);
  OlsResult r;
  int err = ols_fit(y.data(), X.data(), n, 2, r);
  if (err)
    return err;
  // With fewer than two coefficients there is no slope to read at index 1, so this must be tested
  // before the outputs are set. The degrees of freedom are not passed back; callers that need them
  // use the number of points less 2.
  if (r.ncoeff < 2) {
    vemzo_errmsg_set("the regression's regressor does not vary");
    return E_SINGULAR;
  }
  *b = r.coeff[1];
  *se = r.std_err[1];
  // The intercept is optional: callers that draw or print the fitted line ask for it, and fractint
  // leaves it out.
  if (a)
    *a = r.coeff[0];
  return 0;
}

// Local Whittle objective of Robinson (1995).
double whittle_objective(double d, const std::vector<double> &I, const std::vector<double> &w) {
  int m = (int)I.size();
  double s = 0, lw = 0;
  for (int j = 0; j < m; j++) {
    s += std::pow(w[j], 2 * d) * I[j];
    lw += std::log(w[j]);
  }
  return std::log(s / m) - 2 * d * lw / m;
}

// Golden-section search for the d in [a, b] that minimises whittle_objective. It finds the minimum
// if the objective has a single dip in the interval, and it cannot return a value outside the
// starting bounds.
double golden_min(double a, double b, const std::vector<double> &I, const std::vector<double> &w) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = whittle_objective(c, I, w), fd = whittle_objective(d, I, w);
  // Each step shrinks the interval by the factor 0.618, so a width of 3 falls below 1e-12 after
  // about 60 steps. The cap of 200 ends the loop even if rounding stalls the shrinking.
  for (int it = 0; it < 200 && b - a > 1e-12; it++) {
    // The minimum lies left of d, so d becomes the new right end. The old c falls exactly where
    // the new d belongs, so its value is reused and one evaluation per step is enough. The
    // assignments must keep this order, or c would be overwritten before it is saved.
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = whittle_objective(c, I, w);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = whittle_objective(d, I, w);
    }
  }
  return (a + b) / 2;
}

// Rescaled range of x[a..a+n-1]: the range of the cumulated deviations
// from the block mean over the block's standard deviation (divisor n).
double rescaled_range(const std::vector<double> &x, int a, int n) {
  double mean = 0;
  for (int i = 0; i < n; i++)
    mean += x[a + i] / n;
  // lo and hi start at 0 because the cumulated sum itself starts there. For 1, 2, 3 the sums are
  // -1, -1, 0, so the range is 1, the deviation is sqrt(2/3) = 0.816 and the result 1.225.
  double cum = 0, lo = 0, hi = 0, ss = 0;
  for (int i = 0; i < n; i++) {
    double d = x[a + i] - mean;
    cum += d;
    lo = std::min(lo, cum);
    hi = std::max(hi, cum);
    ss += d * d;
  }
  double sd = std::sqrt(ss / n);
  // A constant block has no scale to divide by; NAN reports it, and hurst_exponent turns that into
  // E_DATA.
  return sd > 0 ? (hi - lo) / sd : NAN;
}

// Standard errors of the autocorrelations: Bartlett's sqrt((1 + 2 sum of
// the earlier r^2) / T) with B, else 1 / sqrt(T).
std::vector<double> acf_errors(const std::vector<double> &r, int T, bool bartlett) {
  std::vector<double> se;
  double sum2 = 0;
  for (double rk : r) {
    // The error is stored before the current r is added, so lag k uses only lags 1 to k - 1. With
    // T = 100 and r_1 = 0.5 the Bartlett errors begin 0.1 and sqrt(1.5 / 100) = 0.122.
    se.push_back(bartlett ? std::sqrt((1 + 2 * sum2) / T) : 1 / std::sqrt((double)T));
    sum2 += rk * rk;
  }
  return se;
}

// The ACF (and, without A, the PACF below it) as impulses with their 95%
// bands: the Bartlett band widens with the lag, the others are 1.96/T^0.5.
PlotFigure corrgm_figure(const std::vector<double> &r, const std::vector<double> &pacf,
                         const std::string &name, int T, OptionFlags opt) {
  PlotFigure fig;
  fig.type = PLOT_CORRELOGRAM;
  PlotPanel acf;
  acf.title = "ACF for " + name;
  acf.xlabel = "lag";
  acf.ymin = -1;
  acf.ymax = 1;
  // half a lag of room so that the last impulse is not drawn on the border
  acf.xmin = 0;
  acf.xmax = r.size() + 0.5;
  for (size_t k = 1; k <= r.size(); k++)
    acf.x.push_back((double)k);
  // The copy is taken before any curve or band is added, so the PACF panel inherits the axes and
  // lags but none of the ACF's contents.
  PlotPanel pa = acf;
  acf.curves.push_back({"ACF", r, "impulses"});
  if (opt & OPT_B) {
    std::vector<double> se = acf_errors(r, T, true), hi, lo;
    for (double e : se) {
      hi.push_back(1.96 * e);
      lo.push_back(-1.96 * e);
    }
    acf.curves.push_back({"+- 1.96 Bartlett s.e.", hi, "lines"});
    acf.curves.push_back({"", lo, "lines", 2});
  } else {
    add_bounds(acf, 1 / std::sqrt((double)T), "+- 1.96/T^0.5");
  }
  fig.panels.push_back(std::move(acf));
  if (!(opt & OPT_A)) {
    pa.title = "PACF for " + name;
    pa.curves.push_back({"PACF", pacf, "impulses"});
    // The PACF keeps the constant band even with B, since Bartlett's formula is applied to the ACF
    // alone.
    add_bounds(pa, 1 / std::sqrt((double)T), "+- 1.96/T^0.5");
    fig.panels.push_back(std::move(pa));
  }
  return fig;
}

} // namespace

namespace {

// The correlogram of x (no missing values) named name; with R a model's
// residual.
int corrgram_engine(const std::vector<double> &x, const std::string &name, int order, int nparam,
                    OptionFlags opt, PrintBuffer *prn) {
  int T = (int)x.size();
  // An order of 0 or less selects the default, which stays within T - 1 for any T of 2 or more; a
  // larger order from the user is refused, not cut.
  int p = order > 0 ? order : default_acf_order(T);
  if (p > T - 1) {
    vemzo_errmsg_sprintf("corrgm: lag order %d is too large for %d observations", p, T);
    return E_INVARG;
  }
  if (nparam < 0) {
    vemzo_errmsg_set("corrgm: the number of ARMA parameters must not be negative");
    return E_INVARG;
  }
  bool resid = opt & OPT_R;
  std::vector<double> r = autocorrelations(x, p);
  std::vector<double> pacf = partial_autocorrelations(r);
  bool bartlett = opt & OPT_B, acf_only = opt & OPT_A;
  double q = 0, qpv = NAN;
  std::vector<double> qs(p), qp(p, NAN);
  for (int k = 1; k <= p; k++) {
    // q accumulates r_k^2 / (T - k), and T (T + 2) q is the Ljung-Box statistic up to lag k. With
    // T = 100 and r_1 = 0.2 the first is 10200 * 0.04 / 99 = 4.12. The check that p is at most T -
    // 1 keeps the divisor positive.
    q += r[k - 1] * r[k - 1] / (T - k);
    qs[k - 1] = T * (T + 2.0) * q;
    // Estimated ARMA parameters use up degrees of freedom, so up to lag nparam there is no p-value
    // and qp stays NAN. With nparam = 2 the first p-value is at lag 3, with one degree of freedom.
    if (k > nparam)
      qp[k - 1] = chisq_cdf_comp(k - nparam, qs[k - 1]);
  }
  qpv = qp[p - 1];
  // The statistic at the longest lag is the one recorded. This comes before the plot and the quiet
  // options, so the result is available even when nothing is printed; its p-value is NAN if p does
  // not exceed nparam.
  record_test_result(qs[p - 1], qpv);
  if (int e = write_plot(CMD_CORRGM, opt, corrgm_figure(r, pacf, name, T, opt), prn))
    return e;
  if ((opt & (OPT_Q | vemzo_opt('S'))) || !prn)
    return 0;
  pprintf(prn, "\n%s function for %s\n", resid ? "Residual autocorrelation" : "Autocorrelation",
          name.c_str());
  pputs(prn, "***, ** and * indicate significance at the 1%, 5%, 10% levels\n");
  if (bartlett)
    pputs(prn, "using Bartlett standard errors for ACF\n");
  else
    pputs(prn, "using standard error 1/T^0.5\n");
  if (nparam > 0)
    pprintf(prn, "Q-statistic degrees of freedom less %d ARMA parameter%s\n", nparam,
            nparam == 1 ? "" : "s");
  pprintf(prn, "\n  LAG      ACF         %s Q-stat. [p-value]\n\n", acf_only ? "" : "PACF        ");
  std::vector<double> se = acf_errors(r, T, bartlett);
  for (int k = 1; k <= p; k++) {
    // Two-sided normal p-value: r = 0.25 with a standard error of 0.1 gives z = 2.5 and p = 0.012,
    // two stars.
    double pa = 2 * normal_cdf_comp(std::fabs(r[k - 1]) / se[k - 1]);
    pprintf(prn, "%5d  %8.4f %s", k, r[k - 1], stars(pa));
    if (!acf_only) {
      // The PACF is tested against 1 / sqrt(T) whichever errors the ACF uses, in line with its
      // band in corrgm_figure.
      double pp = 2 * normal_cdf_comp(std::fabs(pacf[k - 1]) * std::sqrt((double)T));
      pprintf(prn, "  %8.4f %s", pacf[k - 1], stars(pp));
    }
    if (std::isnan(qp[k - 1]))
      pprintf(prn, "  %10.4f\n", qs[k - 1]);
    else
      pprintf(prn, "  %10.4f  [%5.3f]\n", qs[k - 1], qp[k - 1]);
  }
  return 0;
}

// The residuals of pmod over its sample, with missing values trimmed at both
// ends; missing ones inside are an error of command who.
int model_residuals(const Model *pmod, const char *who, int min_obs, std::vector<double> *u) {
  if (!pmod || !pmod->uhat || pmod->full_obs <= 0) {
    vemzo_errmsg_sprintf("%s: the model has no residuals", who);
    return E_BADSTAT;
  }
  // The sample is cut to the bounds of uhat, so the loops below cannot read outside the array's
  // full_obs entries.
  int a = std::max(0, pmod->sample_first), b = std::min(pmod->full_obs - 1, pmod->sample_last);
  // If no residual is finite, a passes b, the scan for inner gaps does nothing and the count of 0
  // ends in E_TOOFEW.
  while (a <= b && !std::isfinite(pmod->uhat[a]))
    a++;
  while (b >= a && !std::isfinite(pmod->uhat[b]))
    b--;
  for (int t = a; t <= b; t++)
    if (!std::isfinite(pmod->uhat[t])) {
      vemzo_errmsg_sprintf("%s: the model's residuals have missing values inside its sample", who);
      return E_MISSDATA;
    }
  if (b - a + 1 < min_obs) {
    vemzo_errmsg_sprintf("%s: too few residuals (%d; at least %d are needed)", who,
                         std::max(0, b - a + 1), min_obs);
    return E_TOOFEW;
  }
  // u is assigned only on success; b is inclusive, hence the + 1 for the end pointer.
  u->assign(pmod->uhat + a, pmod->uhat + b + 1);
  return 0;
}

} // namespace

// The error of series_span must be returned before dset is used, since a missing dataset and an
// unknown series are among the things it reports.
int corrgram(int v, int order, int nparam, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  int t1, t2;
  int err = series_span("corrgm", v, dset, 4, true, &t1, &t2);
  if (err)
    return err;
  return corrgram_engine(span_values(v, dset, t1, t2), dset->series_names[v], order, nparam, opt,
                         prn);
}

// Counts the parameters that corrgram_engine takes off the Q-statistic's degrees of freedom.
// Entries 1 and 4 of the array are left out of the sum. A null model, or one without these orders,
// gives 0, so the full degrees of freedom apply.
int model_arma_param_count(const Model *pmod) {
  if (!pmod)
    return 0;
  const int *o = static_cast<const int *>(vemzo_model_get_data(pmod, "arma_orders"));
  return o ? o[0] + o[2] + o[3] + o[5] : 0;
}

int model_residual_correlogram(const Model *pmod, int order, OptionFlags opt, PrintBuffer *prn) {
  std::vector<double> u;
  int err = model_residuals(pmod, "corrgm", 4, &u);
  if (err)
    return err;
  // R is forced on so that the heading speaks of residuals whatever options the caller passed.
  return corrgram_engine(u, "uhat", order, model_arma_param_count(pmod), opt | OPT_R, prn);
}

int model_residual_periodogram(const Model *pmod, int order, OptionFlags opt, PrintBuffer *prn) {
  std::vector<double> u;
  int err = model_residuals(pmod, "pergm", 8, &u);
  if (err)
    return err;
  // The trimming in residual_periodogram finds nothing more to remove here, but going through it
  // keeps the name "uhat" and the handling of S in one place.
  return residual_periodogram(u.data(), (int)u.size(), order, opt, prn);
}

int periodogram(int v, int order, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  int t1, t2;
  int err = series_span("pergm", v, dset, 8, true, &t1, &t2);
  if (err)
    return err;
  return pergm_engine(span_values(v, dset, t1, t2), dset->series_names[v], order, opt,
                      (opt & vemzo_opt('S')) ? nullptr : prn);
}

int residual_periodogram(const double *x, int n, int order, OptionFlags opt, PrintBuffer *prn) {
  // missing values at the ends are outside the model's sample; inside it
  // they would join residuals that are not neighbours
  int a = 0, b = n - 1;
  while (a <= b && !std::isfinite(x[a]))
    a++;
  while (b >= a && !std::isfinite(x[b]))
    b--;
  for (int t = a; t <= b; t++)
    if (!std::isfinite(x[t])) {
      vemzo_errmsg_set("pergm: the residuals have missing values inside the sample");
      return E_MISSDATA;
    }
  if (b - a + 1 < 8) {
    vemzo_errmsg_set("pergm: too few residuals");
    return E_TOOFEW;
  }
  std::vector<double> v(x + a, x + b + 1);
  return pergm_engine(v, "uhat", order, opt, (opt & vemzo_opt('S')) ? nullptr : prn);
}

int xcorrgram(const int *list, int order, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!list || list[0] != 2) {
    vemzo_errmsg_set("xcorrgm: two series are needed");
    return E_ARGS;
  }
  int t1 = 0, t2 = 0;
  if (int err = common_span("xcorrgm", {list[1], list[2]}, dset, 4, &t1, &t2); err)
    return err;
  int T = t2 - t1 + 1;
  // The default is also held to a quarter of the sample, so that the outer lags still rest on many
  // pairs: T = 100 gives 20, but T = 20 gives 5 instead of 13.
  int p = order > 0 ? order : std::min(default_acf_order(T), T / 4);
  if (p > T - 2) {
    vemzo_errmsg_sprintf("xcorrgm: lag order %d is too large for %d observations", p, T);
    return E_INVARG;
  }
  std::vector<double> x = span_values(list[1], dset, t1, t2);
  std::vector<double> y = span_values(list[2], dset, t1, t2);
  double mx = 0, my = 0;
  for (int t = 0; t < T; t++) {
    mx += x[t] / T;
    my += y[t] / T;
  }
  double sx = 0, sy = 0;
  for (int t = 0; t < T; t++) {
    sx += (x[t] - mx) * (x[t] - mx);
    sy += (y[t] - my) * (y[t] - my);
  }
  PlotPanel pan;
  PlotCurve xcf{"", {}, "impulses"};
  for (int k = -p; k <= p; k++) {
    // Positive lags pair x with earlier values of y. For k = 2 the sum starts with x[2] and y[0];
    // for k = -2 it starts with x[0] and y[2] and stops while t + 2 is still below T.
    double s = 0;
    // lag k: x at t with y at t - k
    for (int t = std::max(0, k); t < T && t - k < T; t++)
      s += (x[t] - mx) * (y[t - k] - my);
    pan.x.push_back(k);
    // The divisor uses the full sums of squares although longer lags have fewer pairs. This keeps
    // each value between -1 and 1, the limits of the plot's axis. Lag k is stored at index k + p.
    xcf.y.push_back(s / std::sqrt(sx * sy));
  }
  std::string xname = dset->series_names[list[1]], yname = dset->series_names[list[2]];
  if (opt & OPT_U) {
    PlotFigure fig;
    fig.type = PLOT_XCORRELOGRAM;
    pan.title = "Correlations of " + xname + " and lagged " + yname;
    pan.xlabel = "lag";
    pan.ymin = -1;
    pan.ymax = 1;
    pan.xmin = -p - 0.5;
    pan.xmax = p + 0.5;
    pan.curves.push_back(xcf);
    add_bounds(pan, 1 / std::sqrt((double)T), "+- 1.96/T^0.5");
    fig.panels.push_back(std::move(pan));
    if (int err = write_plot(CMD_XCORRGM, opt, fig, prn))
      return err;
  }
  if ((opt & OPT_Q) || !prn)
    return 0;
  pprintf(prn, "\nCross-correlation function for %s and %s\n", xname.c_str(), yname.c_str());
  pputs(prn, "***, ** and * indicate significance at the 1%, 5%, 10% levels\n");
  pputs(prn, "using standard error 1/T^0.5\n");
  pputs(prn, "\n  LAG      XCF\n\n");
  for (int k = -p; k <= p; k++) {
    double rk = xcf.y[k + p];
    double pv = 2 * normal_cdf_comp(std::fabs(rk) * std::sqrt((double)T));
    pprintf(prn, "%5d  %8.4f %s\n", k, rk, stars(pv));
  }
  return 0;
}

int fractint(int v, int order, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  int t1, t2;
  int err = series_span("fractint", v, dset, 16, true, &t1, &t2);
  if (err)
    return err;
  std::vector<double> x = span_values(v, dset, t1, t2);
  int T = (int)x.size();
  // By default the lowest floor(sqrt(T)) frequencies are used, 10 for T = 100. The upper limit T /
  // 2 is the number of ordinates spectral_densities returns, and the lower limit of 3 leaves the
  // regression one degree of freedom.
  int m = order > 0 ? order : (int)std::floor(std::sqrt((double)T));
  if (m < 3 || m > T / 2) {
    vemzo_errmsg_sprintf("fractint: the number of frequencies must be 3 to %d, not %d", T / 2, m);
    return E_INVARG;
  }
  std::vector<double> I = spectral_densities(x, 0);
  // Only the lowest m ordinates are kept, because both estimators describe the shape of the
  // spectrum near frequency zero.
  I.resize(m);
  std::vector<double> w(m), ly(m), lx(m);
  for (int j = 0; j < m; j++) {
    w[j] = 2 * M_PI * (j + 1) / T;
    // The negated comparison also catches NAN, which I[j] <= 0 would let through to the logarithm.
    if (!(I[j] > 0)) {
      vemzo_errmsg_set("fractint: a periodogram ordinate is zero");
      return E_DATA;
    }
    ly[j] = std::log(I[j]);
    lx[j] = -std::log(4 * std::pow(std::sin(w[j] / 2), 2));
  }
  // Geweke and Porter-Hudak (1983): log I_j on -log(4 sin^2(w_j/2)).
  double d, se;
  // Near zero the spectrum behaves like (4 sin^2(w/2))^-d, so with the minus sign in lx the slope
  // is d itself. A flat spectrum gives a slope of about 0, the null that tz tests.
  if ((err = simple_regression(ly, lx, &d, &se)))
    return err;
  double tz = d / se;
  double tp = student_pvalue_2(m - 2, tz);
  double lw = NAN, lwse = 1 / (2 * std::sqrt((double)m)), lwz = NAN, lwp = NAN;
  // The search is confined to -1..2, so an estimate at either end means the objective was still
  // falling there. The standard error depends on m alone: m = 25 gives 0.1.
  if (opt & OPT_A) {
    // Robinson (1995): the local Whittle estimate, standard error 1/(2 sqrt m)
    lw = golden_min(-1.0, 2.0, I, w);
    lwz = lw / lwse;
    lwp = normal_pvalue_2(lwz);
  }
  // The GPH test is what gets recorded, even when A adds the Whittle estimate to the printout.
  record_test_result(tz, tp);
  if ((opt & OPT_Q) || !prn)
    return 0;
  pprintf(prn, "\nFractional integration test for %s\n", dset->series_names[v]);
  pprintf(prn, "Number of observations = %d, frequencies used m = %d\n", T, m);
  if (opt & OPT_A) {
    pputs(prn, "\nLocal Whittle Estimator\n");
    pprintf(prn, "  Estimated degree of integration = %.6g (%.6g)\n", lw, lwse);
    pprintf(prn, "  test statistic: z = %.6g, with p-value %.4f\n", lwz, lwp);
  }
  pputs(prn, "\nGPH test\n");
  pprintf(prn, "  Estimated degree of integration = %.6g (%.6g)\n", d, se);
  pprintf(prn, "  test statistic: t(%d) = %.6g, with p-value %.4f\n", m - 2, tz, tp);
  return 0;
}

int hurst_exponent(int v, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  int t1, t2;
  int err = series_span("hurst", v, dset, 32, true, &t1, &t2);
  if (err)
    return err;
  std::vector<double> x = span_values(v, dset, t1, t2);
  int T = (int)x.size();
  std::vector<double> lsz, lrs;
  // Block sizes are halved by integer division down to 8: T = 100 gives 100, 50, 25 and 12. At
  // size 12 there are 8 blocks, and the last 4 observations go unused at that size. The minimum of
  // 32 observations yields three sizes, enough for a slope with a standard error.
  for (int n = T; n >= 8; n /= 2) {
    int k = T / n;
    double s = 0;
    for (int i = 0; i < k; i++) {
      double rs = rescaled_range(x, i * n, n);
      if (std::isnan(rs)) {
        vemzo_errmsg_set("hurst: a sub-sample of the series is constant");
        return E_DATA;
      }
      s += rs / k;
    }
    lsz.push_back(std::log2((double)n));
    lrs.push_back(std::log2(s));
  }
  double h, se, a;
  // The average rescaled range grows roughly as size^H, so the slope of its log on the log of the
  // size estimates H. Both logs must have the same base.
  if ((err = simple_regression(lrs, lsz, &h, &se, &a)))
    return err;
  // No hypothesis is tested here, so the estimate is recorded with NAN in place of a p-value.
  record_test_result(h, NAN);
  if (opt & OPT_U) {
    PlotFigure fig = points_and_line(
        PLOT_HURST, "Rescaled-range plot for " + std::string(dset->series_names[v]),
        "log2(sample size)", "log2(RS)", lsz, lrs, "observed rescaled range", a, h, "fitted");
    if ((err = write_plot(CMD_HURST, opt, fig, prn)))
      return err;
  }
  if ((opt & vemzo_opt('Q')) || !prn)
    return 0;
  pprintf(prn, "\nRescaled-range figures for %s\n", dset->series_names[v]);
  pputs(prn, "(logs are to base 2)\n\n");
  pputs(prn, "   Size   RS(avg)   log(Size)   log(RS)\n\n");
  for (size_t i = 0; i < lsz.size(); i++)
    pprintf(prn, "%7.0f %9.4f %11.4f %9.4f\n", std::exp2(lsz[i]), std::exp2(lrs[i]), lsz[i],
            lrs[i]);
  pputs(prn, "\nRegression results (n = ");
  pprintf(prn, "%d)\n\n", (int)lsz.size());
  pputs(prn, "              coefficient   std. error\n");
  pprintf(prn, "  Intercept  %12.6g\n", a);
  pprintf(prn, "  Slope      %12.6g %12.6g\n", h, se);
  pprintf(prn, "\nEstimated Hurst exponent = %.6g\n", h);
  return 0;
}

int range_mean(int v, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  int t1, t2;
  int err = series_span("rmplot", v, dset, 16, true, &t1, &t2);
  if (err)
    return err;
  std::vector<double> x = span_values(v, dset, t1, t2);
  int T = (int)x.size();
  int pd = dset->frequency;
  // A block is one seasonal cycle if at least four whole cycles fit, otherwise floor(sqrt(T)).
  // Monthly data with T = 120 gives 10 blocks of 12; with T = 40 only three years fit, so the
  // blocks have 6 observations.
  int k = pd > 1 && T / pd >= 4 ? pd : (int)std::floor(std::sqrt((double)T));
  bool trim = opt & OPT_T;
  // Trimming removes two values from each block, so a block needs at least four to leave a range
  // between two others.
  if (trim && k < 4)
    k = 4;
  // Observations after the last whole block are dropped. Three blocks are the least that leave the
  // regression a degree of freedom.
  int nsub = T / k;
  if (nsub < 3) {
    vemzo_errmsg_set("rmplot: too few sub-samples");
    return E_TOOFEW;
  }
  std::vector<double> ranges, means;
  for (int i = 0; i < nsub; i++) {
    std::vector<double> b(x.begin() + i * k, x.begin() + (i + 1) * k);
    // Sorting a copy of the block puts the extremes at its two ends, so both the trimming and the
    // range read them directly. With T the mean is also taken over the trimmed values.
    std::sort(b.begin(), b.end());
    if (trim)
      b = std::vector<double>(b.begin() + 1, b.end() - 1);
    double mean = 0;
    for (double u : b)
      mean += u / b.size();
    ranges.push_back(b.back() - b.front());
    means.push_back(mean);
  }
  double slope, se, a;
  if ((err = simple_regression(ranges, means, &slope, &se, &a)))
    return err;
  double tstat = slope / se, pv = student_pvalue_2(nsub - 2, tstat);
  record_test_result(tstat, pv);
  if (opt & OPT_U) {
    PlotFigure fig = points_and_line(
        PLOT_RANGE_MEAN, "range-mean plot for " + std::string(dset->series_names[v]), "mean",
        "range", means, ranges, "observed range", a, slope, "least squares fit");
    if ((err = write_plot(CMD_RMPLOT, opt, fig, prn)))
      return err;
  }
  if ((opt & OPT_Q) || !prn)
    return 0;
  pprintf(prn, "\nRange-mean statistics for %s\n", dset->series_names[v]);
  pprintf(prn, "using %d sub-samples of size %d%s\n\n", nsub, k,
          trim ? " (maximum and minimum trimmed)" : "");
  pputs(prn, "                range         mean\n\n");
  for (int i = 0; i < nsub; i++) {
    char a1[OBSLEN], a2[OBSLEN];
    // Blocks are counted from the start of the trimmed range, so t1 must be added to get the
    // observation's place in the dataset.
    get_obs_string(a1, t1 + i * k, dset);
    get_obs_string(a2, t1 + (i + 1) * k - 1, dset);
    pprintf(prn, "%8s - %-8s %10.5g %12.5g\n", a1, a2, ranges[i], means[i]);
  }
  pprintf(prn, "\nslope of range against mean = %.6g\n", slope);
  pprintf(prn, "p-value for H0: slope = 0 is %.4g\n", pv);
  return 0;
}

namespace {

// The BDS z-scores W[2..mmax] of the series whose observation s is x[idx[s]],
// from the closeness table I of x (n x n). Every dimension uses the same
// N = n - mmax + 1 starting points (Brock, Dechert, Scheinkman and LeBaron
// 1996), so the statistics compare. C is the first-order correlation
// integral. 0, or E_DATA when a variance is not positive.
int bds_scores(const std::vector<char> &I, int n, const std::vector<int> &idx, int mmax,
               std::vector<double> &W, double *C1) {
  // Closeness is looked up through idx, so a bootstrap resample needs only a new idx and the table
  // of distances is never rebuilt.
  auto close = [&](int s, int t) { return I[(size_t)idx[s] * n + idx[t]]; };
  int N = n - mmax + 1;
  double C = 0, K = 0;
  for (int t = 0; t < N; t++) {
    double dt = 0;
    for (int s = 0; s < N; s++)
      if (s != t)
        dt += close(t, s);
    C += dt;
    // K: the chance that two points both lie within eps of a third
    K += dt * dt - dt;
  }
  C /= (double)N * (N - 1);
  K /= (double)N * (N - 1) * (N - 2);
  if (C1)
    *C1 = C;
  W.assign(mmax + 1, NAN);
  for (int m = 2; m <= mmax; m++) {
    double cm = 0;
    for (int s = 0; s < N; s++)
      for (int t = s + 1; t < N; t++) {
        bool all = true;
        for (int j = 0; j < m && all; j++)
          all = close(s + j, t + j);
        cm += all;
      }
    cm = 2 * cm / ((double)N * (N - 1));
    // Asymptotic variance of sqrt(N) (C_m - C^m), built up over the next lines. It vanishes when K
    // = C^2: for m = 2 the terms are then C^4 times 1 + 1 - 4 + 2 = 0. This happens, for example,
    // when all points lie within eps of each other.
    double var = std::pow(K, m) + (m - 1) * (m - 1) * std::pow(C, 2 * m) -
                 m * m * K * std::pow(C, 2 * m - 2);
    for (int j = 1; j < m; j++)
      var += 2 * std::pow(K, m - j) * std::pow(C, 2 * j);
    var *= 4;
    // Negated so that a NAN variance fails too. The scores of higher dimensions are then still
    // NAN, so a caller must not use W after an error.
    if (!(var > 0))
      return E_DATA;
    W[m] = std::sqrt((double)N) * (cm - std::pow(C, m)) / std::sqrt(var);
  }
  return 0;
}

} // namespace

int bds_test(int v, int order, double sdcrit, double corr1, int boot, const Dataset *dset,
             OptionFlags opt, PrintBuffer *prn, Matrix **table) {
  // The caller's pointer is cleared first, so it is null after any error return; on success the
  // caller receives the new matrix.
  if (table)
    *table = nullptr;
  int t1, t2;
  int err = series_span("bds", v, dset, 20, true, &t1, &t2);
  if (err)
    return err;
  std::vector<double> x = span_values(v, dset, t1, t2);
  int n = (int)x.size();
  int mmax = order > 0 ? order : 3;
  // The last condition leaves at least 11 starting points for the longest stretches. With n = 20
  // the largest dimension allowed is 10.
  if (mmax < 2 || mmax > 20 || n - mmax < 10) {
    vemzo_errmsg_sprintf("bds: the maximum embedding dimension must be 2 to %d, not %d",
                         std::min(20, n - 10), mmax);
    return E_INVARG;
  }
  // the table of close pairs has n^2 entries
  if (n > 10000) {
    vemzo_errmsg_sprintf("bds: at most 10000 observations are supported, not %d", n);
    return E_LIMIT;
  }
  double mean = 0, ss = 0;
  for (double u : x)
    mean += u / n;
  for (double u : x)
    ss += (u - mean) * (u - mean);
  double sd = std::sqrt(ss / (n - 1));
  auto close = [&](double eps) {
    // Both halves of the symmetric table are filled, so that bds_scores can look up a pair in
    // either order. The comparison is strict, which the choice of eps from corr1 below relies on.
    std::vector<char> I((size_t)n * n);
    for (int s = 0; s < n; s++)
      for (int t = 0; t < n; t++)
        I[(size_t)s * n + t] = std::fabs(x[s] - x[t]) < eps;
    return I;
  };
  double eps = sdcrit > 0 ? sdcrit * sd : 1.5 * sd;
  // A positive corr1 replaces the eps derived from sdcrit, so it takes precedence when both are
  // given.
  if (corr1 > 0) {
    if (!(corr1 < 1)) {
      vemzo_errmsg_set("bds --corr1: the value must lie between 0 and 1");
      return E_INVARG;
    }
    // eps at which the first-order correlation integral reaches corr1
    std::vector<double> diffs;
    for (int s = 0; s < n; s++)
      for (int t = s + 1; t < n; t++)
        diffs.push_back(std::fabs(x[s] - x[t]));
    std::sort(diffs.begin(), diffs.end());
    // Because closeness is strict, the pairs before diffs[idx] are the ones that count. With n =
    // 20 there are 190 distances; corr1 = 0.5 gives idx = 95, and without ties 95 pairs, half of
    // them, are closer. The cap guards the last index when corr1 is near 1.
    size_t idx = std::min(diffs.size() - 1, (size_t)std::ceil(corr1 * diffs.size()));
    eps = diffs[idx];
  }
  std::vector<char> I = close(eps);
  std::vector<int> idx(n);
  // The identity order makes the first call score the data as observed; the bootstrap overwrites
  // idx afterwards.
  for (int t = 0; t < n; t++)
    idx[t] = t;
  std::vector<double> W, P(mmax + 1, NAN);
  double C = 0;
  if (bds_scores(I, n, idx, mmax, W, &C)) {
    vemzo_errmsg_set("bds: the variance of the statistic is not positive (try another eps)");
    return E_DATA;
  }
  int reps = 0;
  if (boot) {
    // resampling with replacement makes the draws independent with the
    // data's distribution: the null, with eps the sample's own
    std::vector<int> hits(mmax + 1, 0);
    std::vector<double> Wb;
    for (int b = 0; b < BDS_BOOT_REPLICATIONS; b++) {
      // The cap keeps the index within the table should the product reach n.
      for (int t = 0; t < n; t++)
        idx[t] = std::min(n - 1, (int)(vemzo_rand_unif() * n));
      if (bds_scores(I, n, idx, mmax, Wb, nullptr))
        continue; // a resample of (nearly) one value has no variance
      // Only resamples that gave scores are counted, so reps, not the number attempted, is the
      // base of the p-values.
      reps++;
      for (int m = 2; m <= mmax; m++)
        hits[m] += std::fabs(Wb[m]) >= std::fabs(W[m]);
    }
    if (reps < BDS_BOOT_REPLICATIONS / 2) {
      vemzo_errmsg_set("bds --boot: too few resamples of the series have a variance");
      return E_DATA;
    }
    // The observed sample counts as one more draw, so a p-value cannot be 0: 49 hits in 999
    // resamples give 50 / 1000 = 0.05.
    for (int m = 2; m <= mmax; m++)
      P[m] = (hits[m] + 1.0) / (reps + 1.0);
  } else {
    for (int m = 2; m <= mmax; m++)
      P[m] = normal_pvalue_2(W[m]);
  }
  if (table) {
    *table = vemzo_matrix_alloc(mmax - 1, 3);
    if (!*table) {
      vemzo_errmsg_set("bds --matrix: out of memory");
      return E_ALLOC;
    }
    // The matrix is filled by columns: dimension, z-score, p-value, with row m - 2 for dimension
    // m. With mmax = 3 there are two rows, and the score for m = 3 lands at index 3.
    for (int m = 2; m <= mmax; m++) {
      (*table)->val[m - 2] = m;
      (*table)->val[(mmax - 1) + m - 2] = W[m];
      (*table)->val[2 * (mmax - 1) + m - 2] = P[m];
    }
  }
  // Of all the dimensions only the largest is recorded; the rest are available from the matrix or
  // the printout.
  record_test_result(W[mmax], P[mmax]);
  if ((opt & OPT_Q) || !prn)
    return 0;
  pprintf(prn, "\nBDS test for %s, maximum embedding dimension %d\n", dset->series_names[v], mmax);
  // eps is also shown relative to the standard deviation, which tells the user what multiple a
  // choice through corr1 amounts to.
  pprintf(prn, "distance eps = %.6g (%.4g standard deviations)\n", eps, eps / sd);
  pprintf(prn, "first-order correlation integral = %.6g\n\n", C);
  if (boot)
    pprintf(prn, "p-values from %d bootstrap resamples\n\n", reps);
  pputs(prn, "  Embedding    z-score   p-value\n\n");
  for (int m = 2; m <= mmax; m++)
    pprintf(prn, "  %5d    %9.4f   %7.4f\n", m, W[m], P[m]);
  return 0;
}

// Gives code outside this source the same default that corrgram_engine applies, so the two cannot
// drift apart.
int auto_acf_order(int T) {
  return default_acf_order(T);
}

// The Bartlett window pergm_engine uses when no length is given: T = 50 gives floor(14.14) = 14.
// The options are accepted but do not affect the result.
int auto_spectrum_order(int T, OptionFlags) {
  return (int)std::floor(2 * std::sqrt((double)T));
}
