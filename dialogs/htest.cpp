// The test-statistic calculator: z, t, chi-square and F tests computed from
// summary statistics typed in or taken from a series, their working printed
// in a text window and the sampling distribution drawn with the statistic.
#include "dialogs/htest.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glib/gi18n.h>

#include "commands/gui_plots.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/calculator.h"
#include "windows/viewers.h"

#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "vemzo/restricted.h"
#include "vemzo/statistics.h"

namespace {

void print_pvalues(PrintBuffer *prn, double two, double one) {
  pprintf(prn, _("Two-tailed p-value = %.4g\n(one-tailed = %.4g)\n"), two, one);
}

// A test whose two tails are lower and upper: the two-tailed figure is twice
// the smaller tail (at most 1), the one-tailed one the tail the alternative
// points to.
void print_tail_pvalues(PrintBuffer *prn, double lower, double upper, bool alt_below) {
  // With tails of 0.98 and 0.02 the two-tailed figure is 0.04. The cap matters near the median of
  // a discrete or rounded result, where twice the smaller tail could pass 1.
  double two = std::min(1.0, 2 * std::min(lower, upper));
  print_pvalues(prn, two, alt_below ? lower : upper);
}

// Entries in order: sample mean, standard deviation, size, hypothesised mean. A mean of 105 with
// deviation 10 and n = 25 against 100 has standard error 2 and statistic 2.5, referred to t(24),
// or to the normal when the flag says the deviation is the population's.
void mean_test(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  const double xbar = in.x[0], s = in.x[1], mu0 = in.x[3];
  const int n = static_cast<int>(in.x[2]);
  const double se = s / std::sqrt(static_cast<double>(n));
  const double stat = (xbar - mu0) / se;
  pprintf(prn, _("Null hypothesis: population mean = %g\n"), mu0);
  pprintf(prn, _("Sample size: n = %d\n"), n);
  pprintf(prn, _("Sample mean = %g, std. deviation = %g\n"), xbar, s);
  res->stat = stat;
  if (in.flag) {
    pprintf(prn, _("Test statistic: z = (%g - %g)/%g = %g\n"), xbar, mu0, se, stat);
    const double p = normal_pvalue_2(stat);
    // The normal and t distributions are symmetric, so one tail is half of the two-tailed figure;
    // the chi-square and F tests have to go through print_tail_pvalues instead.
    print_pvalues(prn, p, p / 2);
    res->graph = HT_GRAPH_NORMAL;
  } else {
    const int df = n - 1;
    pprintf(prn, _("Test statistic: t(%d) = (%g - %g)/%g = %g\n"), df, xbar, mu0, se, stat);
    const double p = student_pvalue_2(df, stat);
    print_pvalues(prn, p, p / 2);
    res->graph = HT_GRAPH_T;
    // The graph needs the degrees of freedom as its one parameter; the normal curve above has none
    // to pass on.
    res->params[0] = df;
  }
}

void variance_test(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  const double v = in.x[0], v0 = in.x[2];
  const int n = static_cast<int>(in.x[1]);
  const int df = n - 1;
  // With n = 21, a sample variance of 6 and a hypothesised 5, this is 20 * 6 / 5 = 24 on 20
  // degrees of freedom.
  const double stat = df * v / v0;
  pprintf(prn, _("Null hypothesis: population variance = %g\n"), v0);
  pprintf(prn, _("Sample size: n = %d\n"), n);
  pprintf(prn, _("Sample variance = %g\n"), v);
  pprintf(prn, _("Test statistic: chi-square(%d) = %d * %g/%g = %g\n"), df, df, v, v0, stat);
  // The alternative follows the data: a sample variance below the hypothesised one takes the lower
  // tail, otherwise the upper tail.
  print_tail_pvalues(prn, chisq_cdf(df, stat), chisq_cdf_comp(df, stat), v < v0);
  res->graph = HT_GRAPH_CHISQ;
  res->stat = stat;
  res->params[0] = df;
}

// Returns 1 without printing when the expected number of successes or failures is under 5: n = 20
// with p0 = 0.2 expects 4 and is refused. A p0 of 0 or 1 is refused by the same rule, which keeps
// the standard error above zero.
int proportion_test(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  const double phat = in.x[0], p0 = in.x[2];
  const int n = static_cast<int>(in.x[1]);
  // the normal approximation rests on the hypothesised proportion
  if (n * p0 < 5 || n * (1 - p0) < 5)
    return 1;
  // The standard error uses p0 and not the sample proportion, since the statistic is judged as if
  // the null hypothesis held. For n = 100, p0 = 0.5 and a sample proportion of 0.6 it is 0.05,
  // giving z = 2.
  const double se = std::sqrt(p0 * (1 - p0) / n);
  const double stat = (phat - p0) / se;
  pprintf(prn, _("Null hypothesis: population proportion = %g\n"), p0);
  pprintf(prn, _("Sample size: n = %d\n"), n);
  pprintf(prn, _("Sample proportion = %g\n"), phat);
  pprintf(prn, _("Test statistic: z = (%g - %g)/%g = %g\n"), phat, p0, se, stat);
  const double p = normal_pvalue_2(stat);
  print_pvalues(prn, p, p / 2);
  res->graph = HT_GRAPH_NORMAL;
  res->stat = stat;
  return 0;
}

void two_means_test(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  const double m1 = in.x[0], s1 = in.x[1], m2 = in.x[3], s2 = in.x[4], d0 = in.x[6];
  const int n1 = static_cast<int>(in.x[2]), n2 = static_cast<int>(in.x[5]);
  pprintf(prn, _("Null hypothesis: Difference of means = %g\n"), d0);
  pputc(prn, '\n');
  const struct {
    const char *fmt;
    double mean, sd;
    int n;
  } samples[] = {{N_("Sample 1:\n n = %d, mean = %g, s.d. = %g\n"), m1, s1, n1},
                 {N_("Sample 2:\n n = %d, mean = %g, s.d. = %g\n"), m2, s2, n2}};
  // The per-sample intervals use that sample's own deviation and n - 1 degrees of freedom,
  // whichever standard error the test itself uses further down.
  for (const auto &s : samples) {
    const double se = s.sd / std::sqrt(static_cast<double>(s.n));
    const double c = se * tcrit95(s.n - 1);
    pprintf(prn, _(s.fmt), s.n, s.mean, s.sd);
    pprintf(prn, _(" standard error of mean = %g\n"), se);
    pprintf(prn, _(" 95%% confidence interval for mean: %g to %g\n"), s.mean - c, s.mean + c);
    pputc(prn, '\n');
  }
  double se = 0;
  int df = 0;
  if (in.flag) {
    df = n1 + n2 - 2;
    // A mean of the two variances weighted by their degrees of freedom: deviations 2 and 4 with
    // sizes 11 and 31 give (10 * 4 + 30 * 16) / 40 = 13.
    const double pooled = ((n1 - 1) * s1 * s1 + (n2 - 1) * s2 * s2) / df;
    se = std::sqrt(pooled / n1 + pooled / n2);
  } else {
    se = std::sqrt(s1 * s1 / n1 + s2 * s2 / n2);
    // With unequal variances the degrees of freedom are approximated from both variances and
    // sizes; the function is given squared deviations, not the deviations themselves.
    df = satterthwaite_df(s1 * s1, n1, s2 * s2, n2);
  }
  const double stat = (m1 - m2 - d0) / se;
  // Three wordings of the same formula, so that a negative difference is printed in brackets and a
  // zero one is left out of the working.
  if (d0 > 0)
    pprintf(prn, _("Test statistic: t(%d) = (%g - %g - %g)/%g = %g\n"), df, m1, m2, d0, se, stat);
  else if (d0 < 0)
    pprintf(prn, _("Test statistic: t(%d) = [(%g - %g) - (%g)]/%g = %g\n"), df, m1, m2, d0, se,
            stat);
  else
    pprintf(prn, _("Test statistic: t(%d) = (%g - %g)/%g = %g\n"), df, m1, m2, se, stat);
  const double p = student_pvalue_2(df, std::fabs(stat));
  print_pvalues(prn, p, p / 2);
  res->stat = stat;
  if (in.flag) {
    res->graph = HT_GRAPH_T;
    res->params[0] = n1 + n2 - 2;
  } else {
    res->graph = HT_GRAPH_NORMAL;
  }
}

void two_variances_test(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  const double v1 = in.x[0], v2 = in.x[2];
  const int n1 = static_cast<int>(in.x[1]), n2 = static_cast<int>(in.x[3]);
  pprintf(prn, "%s", _("Null hypothesis: The population variances are equal\n"));
  pprintf(prn, _("Sample 1:\n n = %d, variance = %g\n"), n1, v1);
  pprintf(prn, _("Sample 2:\n n = %d, variance = %g\n"), n2, v2);
  // the larger variance on top
  const bool first = v1 > v2;
  // Dividing the larger by the smaller makes F at least 1, and the degrees of freedom swap along
  // with the variances. Variances 4 (n = 11) and 8 (n = 21) give F(20, 10) = 2. Equal variances
  // put sample 2 on top.
  const double stat = first ? v1 / v2 : v2 / v1;
  const int dfn = first ? n1 - 1 : n2 - 1, dfd = first ? n2 - 1 : n1 - 1;
  pprintf(prn, _("Test statistic: F(%d, %d) = %g\n"), dfn, dfd, stat);
  // the alternative: the variance on top is the larger
  print_tail_pvalues(prn, snedecor_cdf(dfn, dfd, stat), snedecor_cdf_comp(dfn, dfd, stat), false);
  res->graph = HT_GRAPH_F;
  res->stat = stat;
  res->params[0] = dfn;
  res->params[1] = dfd;
}

void two_proportions_test(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  const double p1 = in.x[0], p2 = in.x[2];
  const int n1 = static_cast<int>(in.x[1]), n2 = static_cast<int>(in.x[3]);
  pprintf(prn, "%s", _("Null hypothesis: the population proportions are equal\n"));
  pputc(prn, '\n');
  pprintf(prn, _("Sample 1:\n n = %d, proportion = %g\n"), n1, p1);
  pputc(prn, '\n');
  pprintf(prn, _("Sample 2:\n n = %d, proportion = %g\n"), n2, p2);
  pputc(prn, '\n');
  // The null hypothesis says both samples share one proportion, so it is estimated from them
  // together: 0.6 and 0.4 with 50 observations each pool to 0.5, the standard error is 0.1 and z
  // is 2.
  const double p = (p1 * n1 + p2 * n2) / (n1 + n2);
  const double se = std::sqrt(p * (1 - p) * (1.0 / n1 + 1.0 / n2));
  const double stat = (p1 - p2) / se;
  pprintf(prn, _("Test statistic: z = (%g - %g) / %g = %g\n"), p1, p2, se, stat);
  const double pv = normal_pvalue_2(stat);
  print_pvalues(prn, pv, pv / 2);
  res->graph = HT_GRAPH_NORMAL;
  res->stat = stat;
}

} // namespace

// A test on a sample variance needs at least two observations in each
// sample: with one there are no degrees of freedom and every figure would be
// NaN. The z test of a mean with a known standard deviation works with one.
bool too_few_observations(const HTestInput &in) {
  // The sample sizes sit at different indexes from page to page, following the order of the
  // entries: x[2] and x[5] when a deviation comes with the mean, x[1] and x[3] otherwise.
  switch (in.page) {
  case HT_MEAN:
    return !in.flag && in.x[2] < 2;
  case HT_VARIANCE:
    return in.x[1] < 2;
  case HT_TWO_MEANS:
    return in.x[2] < 2 || in.x[5] < 2;
  case HT_TWO_VARIANCES:
    return in.x[1] < 2 || in.x[3] < 2;
  default:
    return false;
  }
}

// Runs one page's test, printing the working to prn and collecting what the graph needs. An
// unknown page or too small a sample returns before *res is touched; the refusal of
// proportion_test comes back as 1.
int htest_compute(const HTestInput &in, PrintBuffer *prn, HTestResult *res) {
  HTestResult r;
  int err = 0;
  if (too_few_observations(in))
    return E_TOOFEW;
  switch (in.page) {
  case HT_MEAN:
    mean_test(in, prn, &r);
    break;
  case HT_VARIANCE:
    variance_test(in, prn, &r);
    break;
  case HT_PROPORTION:
    err = proportion_test(in, prn, &r);
    break;
  case HT_TWO_MEANS:
    two_means_test(in, prn, &r);
    break;
  case HT_TWO_VARIANCES:
    two_variances_test(in, prn, &r);
    break;
  case HT_TWO_PROPORTIONS:
    two_proportions_test(in, prn, &r);
    break;
  default:
    return E_INVARG;
  }
  // Copied at the end from a local, so a caller that wants the printed text alone may pass null.
  if (res != nullptr)
    *res = r;
  return err;
}

// ---- the sampling-distribution plot ----------------------------------------------

namespace {

// The gnuplot definitions of the density curves. Binv is the reciprocal of the beta function,
// taken through lgamma because the gamma values themselves grow too fast; stud and f both call it,
// so it has to be written ahead of them.
const char BINV_DEF[] = "Binv(p,q)=exp(lgamma(p+q)-lgamma(p)-lgamma(q))";
const char STUD_DEF[] = "stud(x,m)=Binv(0.5*m,0.5)/sqrt(m)*(1.0+(x*x)/m)**(-0.5*(m+1.0))";
// A negative x yields 0.0/0.0, which gnuplot treats as undefined and leaves undrawn. The zeros are
// written as reals because gnuplot divides integers as integers.
const char CHI_DEF[] = "chi(x,m)=x<0?0.0/0.0:x**(0.5*m-1.0)*exp(-0.5*x)/gamma(0.5*m)/2**(0.5*m)";
// The same density as chi, computed as the exponential of a sum of logarithms, so that large
// powers and gamma values cancel before they can overflow.
const char BIGCHI_DEF[] =
    "bigchi(x,m)=x<0?0.0/0.0:exp((0.5*m-1.0)*log(x)-0.5*x-lgamma(0.5*m)-m*0.5*log(2.0))";
const char F_DEF[] = "f(x,m,n)=x<0?0.0/0.0:Binv(0.5*m,0.5*n)*(m/n)**(0.5*m)*x**(0.5*m-1.0)/"
                     "(1.0+m/n*x)**(0.5*(m+n))";

// Rounds a degrees-of-freedom figure to the integer the titles show.
int idf(double df) {
  // Rounds to nearest where a plain cast would cut off the fraction: 23.6 is shown as 24, not 23.
  return static_cast<int>(std::lround(df));
}

} // namespace

// Writes the gnuplot commands for the density curve and a vertical line at the statistic. Returns
// 1 for an unknown kind, a statistic that is not finite or an axis bound that cannot be found, and
// 0 otherwise; closing the stream is left to the caller.
int write_htest_graph(FILE *fp, int test_kind, double stat, const double *params) {
  if (test_kind < HT_GRAPH_NORMAL || test_kind > HT_GRAPH_F || !std::isfinite(stat))
    return 1;
  // normal and chi-square plots read one parameter, only F reads two
  const double df = params[0], dfd = test_kind == HT_GRAPH_F ? params[1] : 0;
  double h = 0.25;
  char range[80];
  if (test_kind == HT_GRAPH_NORMAL || test_kind == HT_GRAPH_T) {
    const double a = std::fabs(stat);
    // The axis is symmetric about zero and reaches half a unit past a statistic beyond 3.5 in
    // size: -4.2 gives -4.7 to 4.7, while 2 keeps the usual -3.5 to 3.5.
    const double x = a > 3.5 ? a + 0.5 : 3.5;
    // The C numeric locale is not pushed until later, so the range is formatted with
    // g_ascii_formatd; a decimal comma would break the set command.
    g_ascii_formatd(range, sizeof range, "%.3f", -x);
    std::string r = std::string("set xrange [") + range + ":";
    g_ascii_formatd(range, sizeof range, "%.3f", x);
    fprintf(fp, "%s%s]\n", r.c_str(), range);
    // Tall enough for the normal curve, whose peak is about 0.4, and for the marker of height
    // 0.25.
    fputs("set yrange [0:.50]\n", fp);
    fprintf(fp, "set xlabel \"%s\"\n", _("Standard errors"));
  } else {
    double c = NAN;
    if (test_kind == HT_GRAPH_CHISQ) {
      c = vemzo_get_critval(D_CHISQ, params, 0.005);
    } else {
      const double parm[2] = {df, dfd};
      c = vemzo_get_critval(D_SNEDECOR, parm, df + dfd < 16 ? 0.009 : 0.005);
    }
    // Leaving here is harmless to the locale, since the push comes later; no command has been
    // written yet for these two kinds.
    if (!std::isfinite(c) || c <= 0)
      return 1;
    // The axis ends at the critical value unless the statistic lies beyond it: with c = 20, a
    // statistic of 30 stretches the axis to 33. The marker's height then becomes 1/33, falling as
    // the axis widens, much as the density flattens.
    const double xmax = stat > c ? 1.1 * stat : c;
    h = 1 / xmax;
    g_ascii_formatd(range, sizeof range, "%.3f", xmax);
    fprintf(fp, "set xrange [0:%s]\n", range);
  }

  // From here to the matching pop, fprintf writes decimal points whatever the user's language. The
  // code between must not return early, or the locale would stay pushed.
  vemzo_push_c_numeric_locale();
  std::string curve, title;
  switch (test_kind) {
  case HT_GRAPH_NORMAL:
    // The number in the first comment is the count of lines that follow it before the plot
    // command, here this heading and the definition. It has to change with them, as it does in the
    // other cases: 4 for t, 3 for chi-square and 5 for F.
    fputs("# literal lines = 2\n# N(0,1)\n", fp);
    fputs("normal(x)=1/(sqrt(2*pi))*exp(-(x)**2/2)\n", fp);
    curve = "normal(x)";
    title = _("Gaussian sampling distribution");
    break;
  case HT_GRAPH_T: {
    // The "%.1f" writes 20 as 20.0, so gnuplot takes df as a real; otherwise a quotient of two
    // whole numbers, such as m/n in the F density, would be truncated.
    fprintf(fp, "# literal lines = 4\n# t(%d)\ndf=%.1f\n%s\n%s\n", idf(df), df, BINV_DEF, STUD_DEF);
    curve = "stud(x,df)";
    g_autofree char *t = g_strdup_printf(_("t(%d) sampling distribution"), idf(df));
    title = t;
    break;
  }
  case HT_GRAPH_CHISQ: {
    // Above 69 degrees of freedom the logarithmic form is written in place of the direct one.
    const bool big = df > 69;
    fprintf(fp, "# literal lines = 3\n# chi-square(%d)\ndf=%.1f\n%s\n", idf(df), df,
            big ? BIGCHI_DEF : CHI_DEF);
    curve = big ? "bigchi(x,df)" : "chi(x,df)";
    g_autofree char *t = g_strdup_printf(_("Chi-square(%d) sampling distribution"), idf(df));
    title = t;
    break;
  }
  default: {
    fprintf(fp, "# literal lines = 5\n# F(%d,%d)\ndfn=%.1f\ndfd=%.1f\n%s\n%s\n", idf(df), idf(dfd),
            df, dfd, BINV_DEF, F_DEF);
    curve = "f(x,dfn,dfd)";
    g_autofree char *t = g_strdup_printf(_("F(%d, %d) sampling distribution"), idf(df), idf(dfd));
    title = t;
    break;
  }
  }
  fputs("plot \\\n", fp);
  fprintf(fp, "%s title \"%s\" w lines , \\\n", curve.c_str(), title.c_str());
  // the marker's block without a "using" clause: gnuplot takes its two
  // columns as x and y all the same, and the plot window can read the file
  // back for editing (it takes a "using" after a curve for a shared x column)
  fprintf(fp, "'-' title \"%s\" w impulses\n", _("test statistic"));
  // The inline data for '-': a single point, drawn by "impulses" as a vertical line from the axis
  // up to h. The "e" written next ends the block, and gnuplot would read on past the data without
  // it.
  fprintf(fp, "%g %g\n", stat, h);
  fputs("e\n", fp);
  vemzo_pop_c_numeric_locale();
  return 0;
}

// Failure here does not stop the test: h_test goes on to show its text. If the commands could not
// be written, the file is still closed, with err passed along to tell plot_file_close about it.
void htest_graph(int test_kind, double stat, const double *params) {
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_H_TEST, "", &err);
  if (pf == nullptr) {
    // the text of the test still appears
    vemzo_error_clear();
    return;
  }
  if (write_htest_graph(plot_file_stream(pf), test_kind, stat, params) != 0) {
    vemzo_errmsg_set(_("The sampling distribution cannot be drawn"));
    err = E_DATA;
  }
  gui_graph_handler(plot_file_close(pf, err));
}

// ---- running a page ----------------------------------------------------------------

namespace {

// The numeric kinds of each page's entries, in order (0 ends a list).
const int page_entry_kinds[HT_PAGES][8] = {
    {NUM_REAL, NUM_POS_REAL, NUM_POS_INT, NUM_REAL},
    {NUM_POS_REAL, NUM_POS_INT, NUM_POS_REAL},
    {NUM_PROB, NUM_POS_INT, NUM_PROB},
    {NUM_REAL, NUM_POS_REAL, NUM_POS_INT, NUM_REAL, NUM_POS_REAL, NUM_POS_INT, NUM_REAL},
    {NUM_POS_REAL, NUM_POS_INT, NUM_POS_REAL, NUM_POS_INT},
    {NUM_PROB, NUM_POS_INT, NUM_PROB, NUM_POS_INT},
};

bool toggle_on(GtkWidget *w) {
  // A page without the check box in question holds null in that slot, which reads as off.
  return w != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

} // namespace

// Reads a page's entries, runs the test, then shows the graph, if wanted, and the text. It stops
// at the first entry that cannot be read, before a print buffer exists.
void h_test(GtkWidget *, CalculatorPage *page) {
  if (page == nullptr || page->page >= HT_PAGES)
    return;
  HTestInput in;
  in.page = static_cast<int>(page->page);
  // The number of entries per page, in page order. It must agree with page_entry_kinds and with
  // the order in which fill_htest_page stores its entries, because in.x[i] gets its meaning from
  // position alone.
  static const int counts[HT_PAGES] = {4, 3, 3, 7, 4, 4};
  for (int i = 0; i < counts[in.page]; i++) {
    const int kind = page_entry_kinds[in.page][i];
    const double x = entry_get_numeric_value(page->widgets[i], kind);
    // A failed entry shows itself in two ways: a negative value for the integer kinds, a value
    // that is not finite for the others. The split is needed because a negative real can be valid,
    // such as a hypothesised mean of -3.
    if (kind == NUM_NONNEG_INT || kind == NUM_POS_INT ? x < 0 : !std::isfinite(x))
      return; // the entry has warned
    in.x[i] = x;
  }
  // Slot 9 is the option that picks the formula: a known population deviation on the one-mean
  // page, a common deviation on the two-means page. Slot 13 is the graph option.
  in.flag = toggle_on(page->widgets[9]);
  const bool graph = toggle_on(page->widgets[13]);
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0)
    return;
  HTestResult res;
  const int err = htest_compute(in, prn, &res);
  // This code has its own message; other errors get the one about the normal approximation. On
  // both paths the buffer is destroyed here, while on success it goes to view_buffer.
  if (err == E_TOOFEW) {
    vemzo_print_destroy(prn);
    errbox(_("A sample size of at least 2 is needed for this test"));
    return;
  } else if (err != 0) {
    vemzo_print_destroy(prn);
    infobox(_("The assumption of a normal sampling distribution\n"
              "is not justified here.  Abandoning the test."));
    return;
  }
  if (graph && res.graph != HT_GRAPH_NONE)
    htest_graph(res.graph, res.stat, res.params);
  view_buffer(prn, 78, 340, _("vemzo: hypothesis test"), ROLE_HTEST, nullptr);
}

void h_test_global(GtkWidget *button, CalculatorWindow *cw) {
  const int p = gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook));
  // GTK returns -1 for a notebook without a current page, so the lower bound needs testing as well
  // as the upper.
  if (p >= 0 && p < cw->page_count)
    h_test(button, cw->pages[p]);
}

// ---- series from the dataset -------------------------------------------------------

bool var_is_ok(const Dataset *dset, int v, const CalculatorPage *page) {
  // The range is tested first, so that series_is_hidden is not asked about an index outside the
  // dataset. Index 0 is not offered.
  if (dset == nullptr || v < 1 || v >= dset->series_count || series_is_hidden(dset, v))
    return false;
  // A proportion needs a 0/1 series within the current sample. The kind is tested as well as the
  // page, because page numbers start from 0 again in the nonparametric calculator.
  if (page->kind == CALC_TEST && (page->page == HT_PROPORTION || page->page == HT_TWO_PROPORTIONS))
    return vemzo_isdummy(v, dset->sample_first, dset->sample_last, dset) != 0;
  return true;
}

int n_ok_dummies(void) {
  // A stand-alone page with just the fields var_is_ok reads, so that this count and the combo
  // lists apply the same rule.
  CalculatorPage probe{};
  probe.kind = CALC_TEST;
  probe.page = HT_PROPORTION;
  int n = 0;
  for (int v = 1; dataset != nullptr && v < dataset->series_count; v++)
    n += var_is_ok(dataset, v, &probe);
  return n;
}

// For usable series a, b and c the first list reads a, b, c and the second b, c, a. With the first
// item active in both, a two-sample page starts with two different series, yet the same one can
// still be picked twice.
void add_vars_to_combo(GtkWidget *combo, const CalculatorPage *page, int second) {
  if (dataset == nullptr)
    return;
  GtkComboBoxText *cb = GTK_COMBO_BOX_TEXT(combo);
  int first_ok = 0;
  for (int v = 1; v < dataset->series_count; v++) {
    if (!var_is_ok(dataset, v, page))
      continue;
    if (first_ok == 0) {
      first_ok = v;
      if (second)
        continue;
    }
    gtk_combo_box_text_append_text(cb, dataset->series_names[v]);
  }
  // the second list starts on another series and ends with the first one
  if (second && first_ok > 0)
    gtk_combo_box_text_append_text(cb, dataset->series_names[first_ok]);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
}

namespace {

GtkWidget *combo_entry(GtkWidget *combo) {
  return gtk_bin_get_child(GTK_BIN(combo));
}

void clear_stats_entries(GtkWidget *combo, CalculatorPage *page, int pos) {
  // The number of entries one sample occupies: mean, deviation and size on the means pages, a
  // statistic and the size elsewhere. The limit of 7 in the loop keeps it away from the combos
  // stored from slot 7 on.
  const int n = (page->page == HT_MEAN || page->page == HT_TWO_MEANS) ? 3 : 2;
  for (int i = pos; i < pos + n && i < 7; i++)
    if (page->widgets[i] != nullptr)
      gtk_entry_set_text(GTK_ENTRY(page->widgets[i]), "");
  // Selecting the whole text lets the user type a replacement straight away.
  gtk_editable_select_region(GTK_EDITABLE(combo_entry(combo)), 0, -1);
}

// The value is passed on as a double, so the format must be a floating one; sample sizes therefore
// use "%.0f" and not "%d".
void set_entry_number(GtkWidget *entry, const char *fmt, double x) {
  if (entry == nullptr)
    return;
  g_autofree char *s = g_strdup_printf(fmt, x);
  gtk_entry_set_text(GTK_ENTRY(entry), s);
}

// The named series, 0 when there is none.
int dataset_series(const char *name) {
  const int v = series_index(dataset, name);
  // An index outside the dataset and the excluded series 0 both come back as 0, so callers have
  // one value to test.
  return (v >= 1 && v < dataset->series_count) ? v : 0;
}

} // namespace

// Fills one sample's entries from the series named in the combo, with an optional condition on a
// second series. The combo's object data says which page and which first entry to write, so the
// same code serves both samples.
void populate_stats(GtkWidget *combo) {
  if (dataset == nullptr || !gtk_widget_is_sensitive(combo))
    return;
  const char *text = gtk_entry_get_text(GTK_ENTRY(combo_entry(combo)));
  if (text == nullptr || *text == '\0')
    return;
  // The last text handled is kept with the combo. Pressing Enter on a selection that has already
  // been processed therefore does no work and repeats no message.
  auto *last = static_cast<std::string *>(g_object_get_data(G_OBJECT(combo), "pbuf"));
  if (last != nullptr) {
    if (*last == text)
      return;
    *last = text;
  }
  auto *page = static_cast<CalculatorPage *>(g_object_get_data(G_OBJECT(combo), "test"));
  const int pos = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(combo), "pos"));
  if (page == nullptr)
    return;

  RestrictedSelection sel;
  if (parse_restricted_selection(text, &sel) != 0) {
    clear_stats_entries(combo, page, pos);
    return;
  }
  const int v = dataset_series(sel.name);
  const bool restricted = sel.condvar[0] != '\0';
  const int cv = restricted ? dataset_series(sel.condvar) : 0;
  // With a condition typed, the message names the series that was not found, the main one first. A
  // plain unknown name clears the entries without a message.
  if (v == 0 || (restricted && cv == 0)) {
    if (restricted) {
      vemzo_errmsg_sprintf(_("Unknown variable '%s'"), v == 0 ? sel.name : sel.condvar);
      gui_errmsg(E_UNKVAR);
    }
    clear_stats_entries(combo, page, pos);
    return;
  }

  const int t1 = dataset->sample_first, t2 = dataset->sample_last;
  const double *x = dataset->values[v];
  const double *c = restricted ? dataset->values[cv] : nullptr;
  // Counts the observations of the current sample that are finite and, if there is a condition,
  // meet it. This becomes the sample size in the entries.
  int n = 0;
  for (int t = t1; t <= t2; t++)
    n += std::isfinite(x[t]) && (!restricted || eval_ytest(c[t], sel.op, sel.value));
  if (n == 0) {
    errbox_printf(_("Data missing for variable '%s'"), sel.name);
    return;
  }

  // Picks the plain or the conditional version of a statistic, so the cases below name the pair
  // once and need no branch of their own.
  auto stat = [&](double (*plain)(int, int, const double *),
                  double (*cond)(int, int, const double *, const double *, int, double)) {
    return restricted ? cond(t1, t2, x, c, sel.op, sel.value) : plain(t1, t2, x);
  };
  GtkWidget **w = page->widgets;
  // The writing order has to match the order in which fill_htest_page creates the entries: from
  // pos on, the statistic, the deviation on the means pages, then the size.
  switch (page->page) {
  case HT_MEAN:
  case HT_TWO_MEANS:
    set_entry_number(w[pos], "%.10g", stat(vemzo_mean, vemzo_restricted_mean));
    set_entry_number(w[pos + 1], "%.10g", stat(vemzo_stddev, vemzo_restricted_stddev));
    set_entry_number(w[pos + 2], "%.0f", n);
    break;
  case HT_VARIANCE:
  case HT_TWO_VARIANCES:
    set_entry_number(w[pos], "%.10g", stat(vemzo_variance, vemzo_restricted_variance));
    set_entry_number(w[pos + 1], "%.0f", n);
    break;
  // The mean of a 0/1 series is its share of ones: 3 ones in 12 observations give 0.25.
  default: // the proportion of ones
    set_entry_number(w[pos], "%.10g", stat(vemzo_mean, vemzo_restricted_mean));
    set_entry_number(w[pos + 1], "%.0f", n);
    break;
  }
}

namespace {

void select_child_callback(GtkComboBox *combo, gpointer) {
  // While the user types, the combo has no active item and GTK reports -1, so half-typed names are
  // ignored until Enter reaches catch_combo_key.
  if (gtk_combo_box_get_active(combo) >= 0)
    populate_stats(GTK_WIDGET(combo));
}

gboolean catch_combo_key(GtkWidget *, GdkEventKey *event, GtkWidget *combo) {
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    populate_stats(combo);
    // TRUE stops the key here, so that Enter in the combo fills the entries and sets off nothing
    // else.
    return TRUE;
  }
  return FALSE;
}

void toggle_combo_ok(GtkToggleButton *check, GtkWidget *combo) {
  const bool on = gtk_toggle_button_get_active(check);
  // This must come before the call below, because populate_stats returns at once for an
  // insensitive combo.
  gtk_widget_set_sensitive(combo, on);
  if (on)
    populate_stats(combo);
}

// Destroy notify for the stored text: GObject passes an untyped pointer, and the cast lets the
// string's destructor run.
void free_pbuf(gpointer p) {
  delete static_cast<std::string *>(p);
}

void entry_activated(GtkEntry *entry, CalculatorPage *page) {
  // Enter in a number entry runs the test of its page; the wrapper adapts the signal's argument
  // types to h_test.
  h_test(GTK_WIDGET(entry), page);
}

// A text combo with an entry, carrying its page, first entry and last text.
GtkWidget *series_combo(CalculatorPage *page, int pos) {
  GtkWidget *combo = gtk_combo_box_text_new_with_entry();
  g_object_set_data(G_OBJECT(combo), "test", page);
  g_object_set_data(G_OBJECT(combo), "pos", GINT_TO_POINTER(pos));
  // The combo owns this string, which is freed along with it. It starts empty, and populate_stats
  // ignores empty text, so the first name chosen counts as new.
  g_object_set_data_full(G_OBJECT(combo), "pbuf", new std::string, free_pbuf);
  gtk_widget_set_hexpand(combo, TRUE);
  return combo;
}

GtkWidget *left_label(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

} // namespace

// Adds a labelled entry at *row and moves *row on, as the other builders here do, so that
// consecutive calls stack downwards. The caller stores the returned entry in the slot h_test will
// read.
GtkWidget *test_entry(GtkWidget *grid, int *row, CalculatorPage *page, const char *label) {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 16);
  gtk_grid_attach(GTK_GRID(grid), left_label(label), 0, *row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, *row, 1, 1);
  g_signal_connect(entry, "activate", G_CALLBACK(entry_activated), page);
  // The label is a separate widget, so its text is also given to the entry for screen readers.
  atk_object_set_name(gtk_widget_get_accessible(entry), label);
  ++*row;
  return entry;
}

GtkWidget *add_test_check(GtkWidget *grid, int *row, CalculatorPage *, const char *label,
                          gboolean on) {
  GtkWidget *check = gtk_check_button_new_with_label(label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), on);
  gtk_grid_attach(GTK_GRID(grid), check, 0, *row, 2, 1);
  ++*row;
  return check;
}

void add_test_label(GtkWidget *grid, int *row, const char *label) {
  gtk_grid_attach(GTK_GRID(grid), left_label(label), 0, *row, 2, 1);
  ++*row;
}

// Adds the check box and series list for one sample. pos is the first entry to be filled, and a
// pos above 0 marks the second sample, which gets the rotated list and slot 8 in place of 7.
void add_test_combo(GtkWidget *grid, int *row, CalculatorPage *page, int pos) {
  GtkWidget *check = gtk_check_button_new_with_label(_("Use variable from dataset"));
  GtkWidget *combo = series_combo(page, pos);
  add_vars_to_combo(combo, page, pos > 0);
  // Starts disabled to match the unticked box. Since the list was filled before the handlers are
  // connected, its initial selection does not overwrite the entries.
  gtk_widget_set_sensitive(combo, FALSE);
  atk_object_set_name(gtk_widget_get_accessible(combo_entry(combo)),
                      pos > 0 ? _("series, sample 2") : _("series"));
  gtk_grid_attach(GTK_GRID(grid), check, 0, *row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), combo, 1, *row, 1, 1);
  g_signal_connect(combo, "changed", G_CALLBACK(select_child_callback), nullptr);
  g_signal_connect(combo_entry(combo), "key-press-event", G_CALLBACK(catch_combo_key), combo);
  g_signal_connect(check, "clicked", G_CALLBACK(toggle_combo_ok), combo);
  page->widgets[pos == 0 ? 7 : 8] = combo;
  ++*row;
}

void add_test_var_selector(GtkWidget *grid, int *row, CalculatorPage *page, int index,
                           int numbered) {
  g_autofree char *label =
      numbered ? g_strdup_printf(_("Variable %d"), index + 1) : g_strdup(_("Variable"));
  GtkWidget *combo = series_combo(page, index);
  add_vars_to_combo(combo, page, index);
  atk_object_set_name(gtk_widget_get_accessible(combo_entry(combo)), label);
  gtk_grid_attach(GTK_GRID(grid), left_label(label), 0, *row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), combo, 1, *row, 1, 1);
  // The slot holds the entry inside the combo, so code that reads slots as text entries can use it
  // directly; the combo itself is kept from slot 7 on, as add_test_combo does.
  page->widgets[index] = combo_entry(combo);
  page->widgets[7 + index] = combo;
  ++*row;
}

// ---- the pages ---------------------------------------------------------------------

namespace {

// Decides whether the series lists are worth showing: one visible series is enough for a
// one-sample page, while a two-sample page asks for two.
int n_shown_series(void) {
  int n = 0;
  for (int v = 1; dataset != nullptr && v < dataset->series_count; v++)
    n += !series_is_hidden(dataset, v);
  return n;
}

// Builds the widgets of one test page. The slot numbers are a contract with h_test: 0 to 6 for the
// entries in the order of page_entry_kinds, 9 for the formula option and 13 for the graph option.
void fill_htest_page(GtkWidget *grid, CalculatorPage *page) {
  int row = 0;
  GtkWidget **w = page->widgets;
  const int shown = n_shown_series();
  switch (page->page) {
  case HT_MEAN:
    if (shown >= 1)
      add_test_combo(grid, &row, page, 0);
    w[0] = test_entry(grid, &row, page, _("sample mean"));
    w[1] = test_entry(grid, &row, page, _("std. deviation"));
    w[2] = test_entry(grid, &row, page, _("sample size"));
    w[3] = test_entry(grid, &row, page, _("H0: mean ="));
    w[9] =
        add_test_check(grid, &row, page, _("Assume standard deviation is population value"), FALSE);
    break;
  case HT_VARIANCE:
    if (shown >= 1)
      add_test_combo(grid, &row, page, 0);
    w[0] = test_entry(grid, &row, page, _("sample variance"));
    w[1] = test_entry(grid, &row, page, _("sample size"));
    w[2] = test_entry(grid, &row, page, _("H0: variance ="));
    break;
  case HT_PROPORTION:
    // Counts 0/1 series instead of visible ones, since the list for a proportion offers no others
    // and might come out empty.
    if (n_ok_dummies() >= 1)
      add_test_combo(grid, &row, page, 0);
    w[0] = test_entry(grid, &row, page, _("sample proportion"));
    w[1] = test_entry(grid, &row, page, _("sample size"));
    w[2] = test_entry(grid, &row, page, _("H0: proportion ="));
    break;
  case HT_TWO_MEANS: {
    const bool combos = shown >= 2;
    if (combos)
      add_test_combo(grid, &row, page, 0);
    w[0] = test_entry(grid, &row, page, _("mean of sample 1"));
    w[1] = test_entry(grid, &row, page, _("std. deviation, sample 1"));
    w[2] = test_entry(grid, &row, page, _("size of sample 1"));
    // Sample 2 begins at entry 3 here, after the three of sample 1. Entry 6, the hypothesised
    // difference, lies outside both groups, so choosing a series does not change it.
    if (combos)
      add_test_combo(grid, &row, page, 3);
    w[3] = test_entry(grid, &row, page, _("mean of sample 2"));
    w[4] = test_entry(grid, &row, page, _("std. deviation, sample 2"));
    w[5] = test_entry(grid, &row, page, _("size of sample 2"));
    w[6] = test_entry(grid, &row, page, _("H0: Difference of means ="));
    // Zero, meaning equal means, is the usual hypothesis, so the page can be run without filling
    // in this entry.
    gtk_entry_set_text(GTK_ENTRY(w[6]), "0");
    w[9] = add_test_check(grid, &row, page, _("Assume common population standard deviation"), TRUE);
    break;
  }
  case HT_TWO_VARIANCES:
  case HT_TWO_PROPORTIONS: {
    const bool var = page->page == HT_TWO_VARIANCES;
    const bool combos = var ? shown >= 2 : n_ok_dummies() >= 2;
    if (combos)
      add_test_combo(grid, &row, page, 0);
    w[0] =
        test_entry(grid, &row, page, var ? _("variance of sample 1") : _("proportion, sample 1"));
    w[1] = test_entry(grid, &row, page, _("size of sample 1"));
    // These pages have two entries per sample, so the second group starts at 2.
    if (combos)
      add_test_combo(grid, &row, page, 2);
    w[2] =
        test_entry(grid, &row, page, var ? _("variance of sample 2") : _("proportion, sample 2"));
    w[3] = test_entry(grid, &row, page, _("size of sample 2"));
    // The hypothesis is fixed on these two pages, so it is shown as a label and takes no slot;
    // h_test reads four entries.
    add_test_label(grid, &row,
                   var ? _("H0: Ratio of variances = 1") : _("H0: Difference of proportions = 0"));
    break;
  }
  default:
    return;
  }
  // Reached by the six known pages; the default case above returns without an option, which
  // toggle_on reads as no graph.
  w[13] = add_test_check(grid, &row, page, _("Show graph of sampling distribution"), TRUE);
}

const char *const htest_tabs[HT_PAGES] = {N_("mean"),    N_("variance"),    N_("proportion"),
                                          N_("2 means"), N_("2 variances"), N_("2 proportions")};
const char *const nptest_tabs[3] = {N_("Difference test"), N_("Runs test"), N_("Correlation")};

} // namespace

// Fills the notebook of a test calculator, with one tab per page. Pages that are null or lie
// beyond the tab names of their kind, 3 for the nonparametric tests and HT_PAGES for the others,
// are skipped.
void calc_fill_test_pages(CalculatorWindow *cw) {
  for (int i = 0; i < cw->page_count; i++) {
    CalculatorPage *page = cw->pages[i];
    const bool np = cw->kind == CALC_NONPARAM;
    if (page == nullptr || i >= (np ? 3 : HT_PAGES))
      continue;
    // Both fields must be set before the page is filled, because building the series lists calls
    // var_is_ok, which reads them to decide what to offer.
    page->kind = cw->kind;
    page->page = static_cast<unsigned>(i);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_set_border_width(GTK_CONTAINER(box), 10);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
    gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
    if (np)
      fill_nptest_page(grid, page);
    else
      fill_htest_page(grid, page);
    // The tables hold strings marked with N_, which are translated here at run time, when the
    // user's language is known.
    GtkWidget *tab = gtk_label_new(_(np ? nptest_tabs[i] : htest_tabs[i]));
    gtk_notebook_append_page(GTK_NOTEBOOK(cw->notebook), box, tab);
  }
}
