// Frequency distributions of one series (binned, or by value for discrete
// series) with the normal (Doornik-Hansen) and gamma goodness-of-fit tests.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Selects the gamma test in get_freq; OPT_Z selects the normal one, and the two together are
// refused.
constexpr OptionFlags OPT_O = vemzo_opt('O');
constexpr OptionFlags OPT_Z = vemzo_opt('Z');
constexpr int MAX_BINS = 10000;

// Takes ceil(log2(n)) + 1 bins, raises that to at least 3 and then caps it at n. For n = 100 this
// gives 7 + 1 = 8; for n = 2 the 3 is cut back to 2. The cap comes last so that a tiny sample does
// not get more bins than values. n must be positive because of the logarithm; freq_setup passes at
// least 2.
int sturges_bins(int n) {
  int k = static_cast<int>(std::ceil(std::log2(static_cast<double>(n)))) + 1;
  k = std::max(k, 3);
  return std::min(k, n);
}

// Bin limits for the test's expected counts: the first and last cells are
// open to the end of the distribution's support.
std::vector<double> cell_limits(const FreqDist *fd) {
  std::vector<double> lim(fd->numbins + 1);
  if (fd->discrete) {
    // A discrete table has no endpt array, so each inner limit lies halfway between neighbouring
    // values: 1, 2 and 4 give 1.5 and 3.
    for (int i = 1; i < fd->numbins; i++)
      lim[i] = (fd->midpt[i - 1] + fd->midpt[i]) / 2;
  } else {
    for (int i = 1; i < fd->numbins; i++)
      lim[i] = fd->endpt[i];
  }
  // With infinite outer limits the cell probabilities sum to one and the expected counts to n. The
  // callers test isfinite and use 0 or 1 there instead of passing an infinity to the cdf.
  lim[0] = -INFINITY;
  lim[fd->numbins] = INFINITY;
  return lim;
}

// Needs n, xbar, sdx and the table layout to be filled in already. These counts are printed beside
// the observed ones; the normal test statistic comes from the raw values, not from these cells.
void normal_expected(FreqDist *fd) {
  std::vector<double> lim = cell_limits(fd);
  fd->expected = g_new0(double, fd->numbins);
  for (int i = 0; i < fd->numbins; i++) {
    double lo = std::isfinite(lim[i]) ? normal_cdf((lim[i] - fd->xbar) / fd->sdx) : 0.0;
    double hi = std::isfinite(lim[i + 1]) ? normal_cdf((lim[i + 1] - fd->xbar) / fd->sdx) : 1.0;
    fd->expected[i] = fd->n * (hi - lo);
  }
}

// Chi-square goodness of fit against the gamma with moment estimates.
void gamma_fit(FreqDist *fd) {
  // Mean = shape * scale and variance = shape * scale^2, solved for the two parameters: mean 4 and
  // variance 8 give shape 2 and scale 2.
  double var = fd->sdx * fd->sdx;
  fd->shape = fd->xbar * fd->xbar / var;
  fd->scale = var / fd->xbar;
  std::vector<double> lim = cell_limits(fd);
  fd->expected = g_new0(double, fd->numbins);
  for (int i = 0; i < fd->numbins; i++) {
    // The gamma has no mass below zero, so a limit at or below it counts as probability 0. Such
    // limits arise when fmin starts the bins below zero.
    double lo = std::isfinite(lim[i]) && lim[i] > 0 ? gamma_cdf(fd->shape, fd->scale, lim[i]) : 0.0;
    double hi = std::isfinite(lim[i + 1]) ? gamma_cdf(fd->shape, fd->scale, lim[i + 1]) : 1.0;
    fd->expected[i] = fd->n * (hi - lo);
  }
  // merge neighbouring cells until each expects at least 5
  std::vector<double> obs, ex;
  // o and e are summed and reset together, so a merged cell compares counts over the same
  // interval. Expected counts of 2, 4, 7 and 1 close one cell at 6 and one at 7, and leave 1 over.
  double o = 0, e = 0;
  for (int i = 0; i < fd->numbins; i++) {
    o += fd->f[i];
    e += fd->expected[i];
    if (e >= 5) {
      obs.push_back(o);
      ex.push_back(e);
      o = e = 0;
    }
  }
  // The remainder joins the last closed cell so that no observation is dropped; in the example
  // that cell grows from 7 to 8.
  if (e > 0 || o > 0) {
    if (ex.empty()) {
      obs.push_back(o);
      ex.push_back(e);
    } else {
      obs.back() += o;
      ex.back() += e;
    }
  }
  int cells = static_cast<int>(ex.size());
  // One degree of freedom goes to the fixed total and two to the estimated shape and scale, so
  // four merged cells are the minimum. With fewer, test is NAN, which get_freq and print_freq
  // check, while shape, scale and expected stay usable.
  fd->test_df = cells - 3;
  if (fd->test_df < 1) {
    fd->test = fd->pvalue = NAN;
    return;
  }
  double x2 = 0;
  for (int i = 0; i < cells; i++)
    x2 += (obs[i] - ex[i]) * (obs[i] - ex[i]) / ex[i];
  fd->test = x2;
  fd->pvalue = chisq_cdf_comp(fd->test_df, x2);
}

// A null msg keeps the message set by an earlier call. Nothing is freed here, so get_freq releases
// its FreqDist before calling this.
FreqDist *fail(int *err, int code, const char *msg) {
  if (msg)
    vemzo_errmsg_set(msg);
  *err = code;
  return nullptr;
}

} // namespace

// The output pointers may be null. n is written even when there are no valid values, xmax and xmin
// also for a single value or a constant, bins and width just on success. get_freq relies on this
// for a constant discrete series.
int freq_setup(int v, const Dataset *dset, int *n, double *xmax, double *xmin, int *bins,
               double *width) {
  if (!dset || !dset->values || v < 0 || v >= dset->series_count) {
    vemzo_errmsg_set("freq: invalid series");
    return E_DATA;
  }
  double lo, hi;
  int nv = vemzo_minmax(dset->sample_first, dset->sample_last, dset->values[v], &lo, &hi);
  if (n)
    *n = nv;
  if (nv == 0) {
    vemzo_errmsg_sprintf("%s: no valid values in the sample", dset->series_names[v]);
    return E_NOVALID;
  }
  if (xmax)
    *xmax = hi;
  if (xmin)
    *xmin = lo;
  if (nv < 2) {
    vemzo_errmsg_sprintf("%s: too few valid values for a frequency distribution",
                         dset->series_names[v]);
    return E_TOOFEW;
  }
  if (lo == hi) {
    vemzo_errmsg_sprintf("%s is a constant", dset->series_names[v]);
    return E_DATA;
  }
  int k = sturges_bins(nv);
  if (bins)
    *bins = k;
  if (width)
    *width = (hi - lo) / k;
  return 0;
}

FreqDist *get_freq(int v, const Dataset *dset, double fmin, double fwidth, int bins, int,
                   OptionFlags opt, int *err) {
  int dummy = 0;
  int *perr = err ? err : &dummy;
  *perr = 0;
  if ((opt & OPT_Z) && (opt & OPT_O))
    return fail(perr, E_BADCOMBO, "freq: the options --normal and --gamma cannot go together");
  int n = 0, k = 0;
  double xmin = 0, xmax = 0, w = 0;
  int e = freq_setup(v, dset, &n, &xmax, &xmin, &k, &w);
  // A minimum, a width or a bin count from the caller forces bins, even for a series that would
  // pass as discrete.
  bool layout_given = bins > 0 || std::isfinite(fmin) || std::isfinite(fwidth);
  bool discrete = !layout_given && accept_as_discrete(dset, v, 0);
  // Bins for a constant would have no width, hence E_DATA, but a discrete table can show it as one
  // row. k and w are still 0 then, and the discrete branch does not use them.
  if (e && !(discrete && e == E_DATA))
    return fail(perr, e, nullptr);
  vemzo_error_clear();
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  const double *x = dset->values[v];
  std::vector<double> vals = vstat::valid_values(x, t1, t2);

  // Zeroed memory leaves the arrays null, so free_freq can be called at any stage of the filling
  // below.
  FreqDist *fd = g_new0(FreqDist, 1);
  g_strlcpy(fd->varname, dset->series_names[v], VNAMELEN);
  fd->n = n;
  fd->t1 = t1;
  fd->t2 = t2;
  fd->xmin = xmin;
  fd->xmax = xmax;
  fd->xbar = vemzo_mean(t1, t2, x);
  fd->sdx = vemzo_stddev(t1, t2, x);
  fd->test = fd->pvalue = NAN;
  fd->shape = fd->scale = NAN;

  if (discrete) {
    // The map keeps its keys in ascending order, which cell_limits and the cumulative column
    // depend on.
    std::map<double, int> counts;
    for (double y : vals)
      counts[y]++;
    fd->discrete = 1;
    fd->numbins = static_cast<int>(counts.size());
    fd->midpt = g_new0(double, fd->numbins);
    fd->f = g_new0(int, fd->numbins);
    int i = 0;
    for (auto &c : counts) {
      fd->midpt[i] = c.first;
      fd->f[i] = c.second;
      i++;
    }
  } else {
    double start = xmin;
    if (std::isfinite(fmin)) {
      // A later start would leave values below the first bin.
      if (fmin > xmin) {
        free_freq(fd);
        return fail(perr, E_INVARG, "freq: the --min value is above the smallest value");
      }
      start = fmin;
    }
    int nb;
    // A given width takes precedence over a given bin count.
    if (std::isfinite(fwidth)) {
      if (!(fwidth > 0)) {
        free_freq(fd);
        return fail(perr, E_INVARG, "freq: the bin width must be positive");
      }
      double span = (xmax - start) / fwidth;
      // Checked before the cast, because a tiny width can give a quotient too large for an int.
      if (span >= MAX_BINS) {
        free_freq(fd);
        return fail(perr, E_INVARG, "freq: that bin width gives too many bins");
      }
      // The extra bin keeps the maximum inside: from 0 to 10 by 5 the span is 2, and a third bin
      // from 10 to 15 takes the value 10.
      nb = static_cast<int>(std::floor(span)) + 1;
      w = fwidth;
    } else {
      nb = bins > 0 ? bins : k;
      if (nb > MAX_BINS) {
        free_freq(fd);
        return fail(perr, E_INVARG, "freq: too many bins");
      }
      w = (xmax - start) / nb;
    }
    fd->numbins = nb;
    fd->endpt = g_new0(double, nb + 1);
    fd->midpt = g_new0(double, nb);
    fd->f = g_new0(int, nb);
    for (int i = 0; i <= nb; i++)
      fd->endpt[i] = start + i * w;
    if (!std::isfinite(fwidth))
      fd->endpt[nb] = xmax; // the last bin is closed at the maximum
    for (int i = 0; i < nb; i++)
      fd->midpt[i] = (fd->endpt[i] + fd->endpt[i + 1]) / 2;
    for (double y : vals) {
      // a value on a bin limit belongs to the bin above it (the last bin
      // also holds the maximum); the limits decide, not the rounded quotient
      int b = static_cast<int>(std::floor((y - start) / w));
      // The maximum can give a quotient of nb, and rounding can miss by one near a limit. So the
      // guess is clamped and then moved until endpt[b] <= y < endpt[b + 1], with no upper check in
      // the last bin.
      b = std::max(0, std::min(b, nb - 1));
      while (b < nb - 1 && y >= fd->endpt[b + 1])
        b++;
      while (b > 0 && y < fd->endpt[b])
        b--;
      fd->f[b]++;
    }
  }

  if (opt & OPT_Z) {
    fd->dist = D_NORMAL;
    double stat, pv;
    int te = doornik_hansen_test(vals.data(), n, &stat, &pv);
    if (te) {
      free_freq(fd);
      *perr = te;
      return nullptr;
    }
    fd->test = stat;
    fd->pvalue = pv;
    fd->test_df = 2;
    normal_expected(fd);
    record_test_result(stat, pv);
  } else if (opt & OPT_O) {
    // Checked before gamma_fit, which divides by the mean and so needs it to be positive.
    if (!(xmin > 0)) {
      free_freq(fd);
      return fail(perr, E_NONPOS, "freq: the gamma test needs positive values");
    }
    fd->dist = D_GAMMA;
    gamma_fit(fd);
    if (std::isfinite(fd->test))
      record_test_result(fd->test, fd->pvalue);
  }
  return fd;
}

void print_freq(const FreqDist *fd, int, const Dataset *dset, PrintBuffer *prn) {
  if (!fd || !prn)
    return;
  char a[OBSLEN] = "", b[OBSLEN] = "";
  if (dset) {
    get_obs_string(a, fd->t1, dset);
    get_obs_string(b, fd->t2, dset);
  }
  pprintf(prn, "Frequency distribution for %s, obs %s-%s\n", fd->varname, a, b);
  if (!fd->discrete)
    pprintf(prn, "number of bins = %d, mean = %g, sd = %g\n", fd->numbins, fd->xbar, fd->sdx);
  pputc(prn, '\n');
  // Starts at 1 so that the division for the stars is defined.
  int fmax = 1;
  for (int i = 0; i < fd->numbins; i++)
    fmax = std::max(fmax, fd->f[i]);
  const char *ehead = fd->dist == D_NORMAL ? "normal" : fd->dist == D_GAMMA ? "gamma" : nullptr;
  if (fd->discrete)
    pprintf(prn, "%12s  %10s %9s %9s", "value", "frequency", "rel.", "cum.");
  else
    pprintf(prn, "%25s  %12s  %10s %9s %9s", "interval", "midpt", "frequency", "rel.", "cum.");
  if (ehead)
    pprintf(prn, " %10s", ehead);
  pputs(prn, "\n\n");
  int cum = 0;
  for (int i = 0; i < fd->numbins; i++) {
    cum += fd->f[i];
    double rel = 100.0 * fd->f[i] / fd->n;
    double crel = 100.0 * cum / fd->n;
    if (fd->discrete) {
      pprintf(prn, "%12g  %10d %8.2f%% %8.2f%%", fd->midpt[i], fd->f[i], rel, crel);
    } else {
      pprintf(prn, "%11.5g - %11.5g  %12.5g  %10d %8.2f%% %8.2f%%", fd->endpt[i], fd->endpt[i + 1],
              fd->midpt[i], fd->f[i], rel, crel);
    }
    if (ehead)
      pprintf(prn, " %10.3f", fd->expected[i]);
    // The tallest row gets 20 stars and the others a proportional number: 3 against a maximum of 8
    // gives 7.5, rounded to 8.
    int stars = static_cast<int>(std::lround(20.0 * fd->f[i] / fmax));
    if (stars > 0) {
      pputc(prn, ' ');
      pputs(prn, std::string(stars, '*').c_str());
    }
    pputc(prn, '\n');
  }
  pputc(prn, '\n');
  if (fd->dist == D_NORMAL) {
    pprintf(prn, "Test for null hypothesis of normal distribution:\n");
    pprintf(prn, "Chi-square(2) = %.3f with p-value %.5f\n\n", fd->test, fd->pvalue);
  } else if (fd->dist == D_GAMMA) {
    pprintf(prn, "Test for null hypothesis of gamma distribution (shape %g, scale %g):\n",
            fd->shape, fd->scale);
    if (std::isfinite(fd->test))
      pprintf(prn, "Chi-square(%d) = %.3f with p-value %.5f\n", fd->test_df, fd->test, fd->pvalue);
    else
      pprintf(prn, "too few cells with an expected count of 5 or more for the test\n");
    pputc(prn, '\n');
  }
}

void free_freq(FreqDist *fd) {
  if (!fd)
    return;
  // g_free accepts null, so a discrete table without endpt or one without expected needs no
  // special case.
  g_free(fd->endpt);
  g_free(fd->midpt);
  g_free(fd->f);
  g_free(fd->expected);
  g_free(fd);
}
