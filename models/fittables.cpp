// TeX and RTF tables of fitted values and forecasts, their forecast-evaluation statistics, and
// the plain-text table of a nonparametric fit.
#include "models/fittables.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "models/texrtf.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/modeltests.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"

namespace {

// Missing values are any non-finite number, so an infinite value counts as missing just as NaN
// does.
bool na(double x) {
  return !std::isfinite(x);
}

// Options are bits numbered from 'A': 'A' gives 1, 'D' gives 8 (1 << 3) and 'T' gives 1 << 19.
// Only capital letters make sense here, since a smaller character would give a negative shift.
OptionFlags opt_bit(char c) {
  return OptionFlags(1) << (c - 'A');
}

std::string obs_label(int t, const Dataset *dset) {
  char obs[OBSLEN] = {0};
  ntolabel(obs, t, dset);
  return obs;
}

// Reading outside the vector gives NaN instead of failing, so a record whose vectors are shorter
// than t1..t2, or empty, is treated as having missing values there. The table writers rely on this
// and do no bounds checks of their own.
double value_at(const std::vector<double> &v, int t) {
  return t >= 0 && t < static_cast<int>(v.size()) ? v[t] : NAN;
}

bool time_series(const Dataset *dset) {
  return dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES;
}

// One finite standard error in the range is enough to choose the layout with intervals. Rows
// without one then have to cope with NaN themselves.
bool has_std_errors(const FitResid *fr) {
  for (int t = fr->t1; t <= fr->t2; t++) {
    if (!na(value_at(fr->std_errors, t))) {
      return true;
    }
  }
  return false;
}

// The longest run of the record's range with both actual and forecast values, from its first
// such observation to the last one before a gap.
void fcast_get_continuous_range(const FitResid *fr, int *t1, int *t2) {
  *t1 = fr->t1;
  *t2 = fr->t1 - 1;
  // The scan skips the leading unusable observations, then extends t2 until the first gap; what
  // follows that gap is not looked at. With observations 1 to 6 and values missing at 1 and 4, the
  // result is t1 = 2 and t2 = 3. If nothing is usable, t2 keeps its starting value fr->t1 - 1 and
  // so stays below t1, which is how the caller recognises an empty range.
  int t = fr->t1;
  while (t <= fr->t2 && (na(value_at(fr->actual, t)) || na(value_at(fr->fitted, t)))) {
    t++;
  }
  *t1 = t;
  while (t <= fr->t2 && !na(value_at(fr->actual, t)) && !na(value_at(fr->fitted, t))) {
    *t2 = t++;
  }
}

// Half of alpha goes into each tail because the intervals are two-sided: alpha 0.05 asks for the
// 0.025 value, about 1.96 for the normal. The degrees of freedom matter only when the record is
// not asymptotic.
double critical_value(const FitResid *fr) {
  return fr->asymptotic ? normal_critval(fr->alpha / 2) : student_critval(fr->df, fr->alpha / 2);
}

// Display columns of a name in a field of 13: the printf width that pads it to 13 columns.
int utf_width(const char *s, int w) {
  // printf pads by bytes, so the width grows by the bytes that a UTF-8 text has beyond its
  // characters. A name with one two-byte letter and w = 13 gives 14, which still shows as 13
  // columns.
  return w + static_cast<int>(strlen(s)) - static_cast<int>(g_utf8_strlen(s, -1));
}

// Writes one longtable row per observation into five columns, the last holding only the star.
// tex_print_x ends each number with " & ", so after the residual the row already stands in that
// fifth column. Rows with missing values simply end early, which LaTeX accepts.
void fit_resid_tex(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  pputs(prn, "\\begin{raggedright}\n");
  pputs(prn, _("Model estimation range:"));
  pprintf(prn, " %s--%s \\\\ \n", obs_label(fr->t1, dset).c_str(), obs_label(fr->t2, dset).c_str());
  pprintf(prn, _("Standard error of residuals = %g"), fr->sigma);
  pputs(prn, "\n\\end{raggedright}\n");
  pprintf(prn,
          "\n\\begin{center}\n\\begin{longtable}{rrrrl}\n & \n \\multicolumn{1}{c}{%s} & \n  "
          "\\multicolumn{1}{c}{%s} & \n   \\multicolumn{1}{c}{%s}\\\\\n",
          tex_escape(fr->depvar).c_str(), _("fitted"), _("residual"));
  bool starred = false;
  for (int t = fr->t1; t <= fr->t2; t++) {
    const double y = value_at(fr->actual, t), f = value_at(fr->fitted, t);
    tex_print_obs_marker(t, dset, prn);
    pputs(prn, " & ");
    if (!na(y)) {
      tex_print_x(y, fr->precision, prn);
      if (!na(f)) {
        const double r = y - f;
        tex_print_x(f, fr->precision, prn);
        tex_print_x(r, fr->precision, prn);
        // The comparison is strict: with sigma 2 a residual of 5.0 gets no star and one of 5.1
        // does. A NaN sigma makes the comparison false, so nothing is starred and the note is left
        // out.
        if (std::fabs(r) > 2.5 * fr->sigma) {
          pputs(prn, " *");
          starred = true;
        }
      }
    }
    pputs(prn, " \\\\\n");
  }
  pputs(prn, "\\end{longtable}\n\n");
  if (starred) {
    pputs(prn, _("\\textit{Note}: * denotes a residual in excess of 2.5 standard errors\n\n"));
  }
  // The T option is passed only for time series; it changes what forecast_stats is asked for and
  // the label of the Theil line.
  texprint_fcast_stats(fr, time_series(dset) ? opt_bit('T') : 0, prn);
  pputs(prn, "\\end{center}\n\n");
}

// Two RTF groups are open while the rows are written: the document and, inside it, the table. The
// first closing brace ends the table, so that the note on starred residuals comes out as a
// paragraph below it, and the last one ends the document.
void fit_resid_rtf(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  pputs(prn, "{\\rtf1\\par\n\\qc ");
  pputs(prn, _("Model estimation range:"));
  pprintf(prn, " %s - %s\\par\n", obs_label(fr->t1, dset).c_str(), obs_label(fr->t2, dset).c_str());
  pputs(prn, "\\qc ");
  pprintf(prn, _("Standard error of residuals = %g"), fr->sigma);
  pputs(prn, "\\par\n\\par\n");
  pputs(prn, "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx800\\cellx2400\\cellx4000"
             "\\cellx5600\\cellx6100\n\\intbl ");
  pprintf(prn, " \\qc \\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\ql \\cell \\intbl \\row\n",
          rtf_escape(fr->depvar).c_str(), _("fitted"), _("residual"));
  bool starred = false;
  for (int t = fr->t1; t <= fr->t2; t++) {
    const double y = value_at(fr->actual, t), f = value_at(fr->fitted, t);
    rtf_print_obs_marker(t, dset, prn);
    // Each row has to supply the same five cells that the \cellx positions in the table head
    // define. The branches for missing values therefore write empty cells in place of the numbers
    // that they leave out.
    if (na(y)) {
      pputs(prn, "\\qc \\cell \\qc \\cell \\qc \\cell \\ql \\cell \\intbl \\row\n");
    } else if (na(f)) {
      printf_rtf(y, prn, 0);
      pputs(prn, "\\qc \\cell \\qc \\cell \\ql \\cell \\intbl \\row\n");
    } else {
      const double r = y - f;
      const bool star = std::fabs(r) > 2.5 * fr->sigma;
      starred = starred || star;
      printf_rtf(y, prn, 0);
      printf_rtf(f, prn, 0);
      printf_rtf(r, prn, 0);
      pprintf(prn, "\\ql %s\\cell \\intbl \\row\n", star ? "*" : "");
    }
  }
  pputs(prn, "}\n");
  if (starred) {
    pprintf(prn, "\\par\n\\qc %s \\par\n",
            _("Note: * denotes a residual in excess of 2.5 standard errors"));
  }
  pputs(prn, "}\n");
}

void forecast_tex(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  const char d = get_local_decpoint();
  const bool se = has_std_errors(fr);
  if (se) {
    // The confidence level in percent is the complement of alpha, so alpha 0.05 gives 95.
    const double L = 100 * (1 - fr->alpha);
    const double c = critical_value(fr);
    pputs(prn, "\\begin{center}\n");
    if (fr->asymptotic) {
      pprintf(prn, _("For %g\\%% confidence intervals, $z(%g) = %.2f$\n\n"), L, fr->alpha / 2, c);
    } else {
      pprintf(prn, _("For %g\\%% confidence intervals, $t(%d, %g) = %.3f$\n\n"), L, fr->df,
              fr->alpha / 2, c);
    }
    pputs(prn, "\\end{center}\n");
    pputs(prn, "%% The table below needs the \"longtable\" package\n\n");
    // Each number takes two TeX columns, right-aligned before the decimal character and
    // left-aligned after it, which lines the numbers up on that character. That is why the
    // headings span two columns and the interval, with its two limits, spans four.
    pprintf(prn,
            "\\begin{center}\n\\begin{longtable}{%%\nr%% col 1: obs\n  r@{%c}l%% col 2: actual\n"
            "    r@{%c}l%% col 3: fitted\n      r@{%c}l%% col 4: std error\n        r@{%c}l%% "
            "col 5: conf int lo\n         r@{%c}l}%% col 5: conf int hi\n",
            d, d, d, d, d);
    char *interval = g_strdup_printf(_("%g\\%% interval"), L);
    pprintf(prn,
            "%s & \\multicolumn{2}{c}{%s}  & \\multicolumn{2}{c}{%s}\n  & "
            "\\multicolumn{2}{c}{%s}\n   & \\multicolumn{4}{c}{%s} \\\\[1ex]\n",
            _("Obs"), tex_escape(fr->depvar).c_str(), _("prediction"), _("std. error"), interval);
    g_free(interval);
    // Standard errors get one more decimal than the data while the precision is below 4: 2 becomes
    // 3, but 4 stays 4. PRECISION_UNKNOWN is a large value and passes through unchanged, so
    // texprint_fcast_x still recognises it.
    const int sep = fr->precision < 4 ? fr->precision + 1 : fr->precision;
    for (int t = fr->t1; t <= fr->t2; t++) {
      const double f = value_at(fr->fitted, t), s = value_at(fr->std_errors, t);
      char b1[32], b2[32], b3[32], b4[32], b5[32];
      texprint_fcast_x(value_at(fr->actual, t), fr->precision, b1);
      texprint_fcast_x(f, fr->precision, b2);
      texprint_fcast_x(s, sep, b3);
      // When the standard error is NaN both limits become NaN too, and texprint_fcast_x then takes
      // its branch for missing values. No separate test is needed here.
      texprint_fcast_x(f - c * s, fr->precision, b4);
      texprint_fcast_x(f + c * s, fr->precision, b5);
      tex_print_obs_marker(t, dset, prn);
      pprintf(prn, " & %s & %s & %s & %s & %s \\\\\n", b1, b2, b3, b4, b5);
    }
  } else {
    pputs(prn, "%% The table below needs the \"longtable\" package\n\n");
    pprintf(prn,
            "\\begin{center}\n\\begin{longtable}{%%\nr%% col 1: obs\n  l%% col 2: varname\n"
            "    r@{%c}l}%% col 3: fitted\n",
            d);
    pprintf(prn, "%s & %s & \\multicolumn{1}{c}{%s} \\\\ [4pt] \n", _("Obs"),
            tex_escape(fr->depvar).c_str(), _("prediction"));
    for (int t = fr->t1; t <= fr->t2; t++) {
      char b1[32], b2[32];
      texprint_fcast_x(value_at(fr->actual, t), fr->precision, b1);
      texprint_fcast_x(value_at(fr->fitted, t), fr->precision, b2);
      tex_print_obs_marker(t, dset, prn);
      pprintf(prn, " & %s & %s \\\\\n", b1, b2);
    }
  }
  pputs(prn, "\\end{longtable}\n\n");
  texprint_fcast_stats(fr, opt_bit('D'), prn);
  pputs(prn, "\\end{center}\n\n");
}

// Both branches open a document group and a table group, and the single "}}" at the end closes the
// two. A change to one branch has to keep that balance.
void forecast_rtf(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  if (has_std_errors(fr)) {
    const double L = 100 * (1 - fr->alpha);
    const double c = critical_value(fr);
    pputs(prn, "{\\rtf1\\par\n\\qc ");
    if (fr->asymptotic) {
      pprintf(prn, _("For %g%% confidence intervals, z(%g) = %.2f"), L, fr->alpha / 2, c);
    } else {
      pprintf(prn, _("For %g%% confidence intervals, t(%d, %g) = %.3f"), L, fr->df, fr->alpha / 2,
              c);
    }
    pputs(prn, "\\par\n\\par\n");
    pputs(prn, "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx800\\cellx2200\\cellx3600"
               "\\cellx5000\\cellx7800\n\\intbl ");
    char *interval = g_strdup_printf(_("%g%% interval"), L);
    pprintf(prn,
            " \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\intbl "
            "\\row\n",
            _("Obs"), rtf_escape(fr->depvar).c_str(), _("prediction"), _("std. error"), interval);
    g_free(interval);
    const int digits = get_vemzo_digits();
    for (int t = fr->t1; t <= fr->t2; t++) {
      const double f = value_at(fr->fitted, t), s = value_at(fr->std_errors, t);
      rtf_print_obs_marker(t, dset, prn);
      printf_rtf(value_at(fr->actual, t), prn, 0);
      printf_rtf(f, prn, 0);
      printf_rtf(s, prn, 0);
      // The interval is a single cell holding both limits. Without a standard error it is written
      // empty, so that the row keeps its five cells.
      if (na(s)) {
        pputs(prn, "\\qc \\cell \\intbl \\row\n");
      } else {
        // The # flag keeps trailing zeros, so both limits show the full number of significant
        // digits.
        pprintf(prn, "\\qc (%#.*g, %#.*g)\\cell \\intbl \\row\n", digits, f - c * s, digits,
                f + c * s);
      }
    }
  } else {
    pputs(prn, "{\\rtf1\\par\n\n");
    pputs(prn, "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx800\\cellx2200\\cellx3600"
               "\n\\intbl ");
    pprintf(prn, " \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\intbl \\row\n", _("Obs"),
            rtf_escape(fr->depvar).c_str(), _("prediction"));
    for (int t = fr->t1; t <= fr->t2; t++) {
      rtf_print_obs_marker(t, dset, prn);
      printf_rtf(value_at(fr->actual, t), prn, 0);
      // The final argument 1, unlike the 0 used for the other cells, is for the last number of a
      // row.
      printf_rtf(value_at(fr->fitted, t), prn, 1);
    }
  }
  pputs(prn, "}}\n");
}

} // namespace

void tex_print_x(double x, int prec, PrintBuffer *prn) {
  if (x < 0) {
    pputs(prn, "$-$");
  }
  if (prec == PRECISION_UNKNOWN) {
    pprintf(prn, "%g", std::fabs(x));
  } else {
    pprintf(prn, "%.*f", prec, std::fabs(x));
  }
  pputs(prn, " & ");
}

char *texprint_fcast_x(double x, int prec, char *buf) {
  // A missing value goes to tex_rl_double whatever the precision, so tex_rl_float is given finite
  // numbers only.
  if (na(x) || prec == PRECISION_UNKNOWN) {
    return tex_rl_double(x, buf);
  }
  return tex_rl_float(x, buf, prec);
}

void texprint_fcast_stats(const FitResid *fr, OptionFlags opt, PrintBuffer *prn) {
  int t1 = 0, t2 = 0;
  fcast_get_continuous_range(fr, &t1, &t2);
  if (t2 < t1) {
    return;
  }
  int n = 0, err = 0;
  // The raw pointers are read over t1..t2 only. Each of those observations has passed value_at as
  // finite, so the range lies inside both vectors.
  const std::vector<double> v =
      forecast_stats(fr->actual.data(), fr->fitted.data(), t1, t2, &n, opt & opt_bit('T'), &err);
  // A failure here only drops the statistics: the error is cleared and the table around them is
  // still completed by the caller.
  if (err) {
    vemzo_error_clear();
    return;
  }
  static const char *labels[] = {N_("Mean Error"),
                                 N_("Mean Squared Error"),
                                 N_("Root Mean Squared Error"),
                                 N_("Mean Absolute Error"),
                                 N_("Mean Percentage Error"),
                                 N_("Mean Absolute Percentage Error"),
                                 N_("Theil's $U_1$"),
                                 N_("Bias proportion, $U^M$"),
                                 N_("Regression proportion, $U^R$"),
                                 N_("Disturbance proportion, $U^D$")};
  constexpr int nlabels = sizeof labels / sizeof labels[0];
  pputs(prn, _("Forecast evaluation statistics"));
  pprintf(prn, " (T = %d)", n);
  pputs(prn, "\\\\[1ex]\n\n");
  pputs(prn, "\\begin{tabular}{ll}\n");
  // i runs over the statistics and j over the labels. They part at i = 1, where the mean squared
  // error also yields its root: a value of 4 prints a second line with 2, and j moves on by two.
  // From then on j is i + 1, so v[2] goes with "Mean Absolute Error".
  int j = 0;
  for (size_t i = 0; i < v.size() && j < nlabels; i++) {
    const double x = v[i];
    const char *label = labels[j];
    if ((opt & opt_bit('T')) && strncmp(label, "Theil", 5) == 0) {
      label = N_("Theil's $U_2$");
    }
    // A NaN statistic prints no line, but j still advances below, so the later labels stay with
    // their own values.
    if (!std::isnan(x)) {
      pprintf(prn, "%s & %s%.5g \\\\\n", _(label), x < 0 ? "$-$" : "", std::fabs(x));
      if (i == 1 && j + 1 < nlabels) {
        pprintf(prn, "%s & %.5g \\\\\n", _(labels[j + 1]), std::sqrt(x));
      }
    }
    j += i == 1 ? 2 : 1;
  }
  pputs(prn, "\\end{tabular}\n");
}

void special_print_fit_resid(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  if (tex_format(prn)) {
    fit_resid_tex(fr, dset, prn);
  } else if (rtf_format(prn)) {
    fit_resid_rtf(fr, dset, prn);
  }
}

void special_print_forecast(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  if (tex_format(prn)) {
    forecast_tex(fr, dset, prn);
  } else if (rtf_format(prn)) {
    forecast_rtf(fr, dset, prn);
  }
}

int text_print_x_y_fitted(int vy, int vx, const double *fitted, const Dataset *dset,
                          PrintBuffer *prn) {
  const double *y = dset->values[vy];
  const double *x = dset->values[vx];
  int t1 = dset->sample_first, t2 = dset->sample_last;
  // Both trimming loops stop at the ends of the sample, so a y that is missing throughout never
  // leads to reading outside it.
  while (t1 < t2 && na(y[t1])) {
    t1++;
  }
  while (t2 > dset->sample_first && na(y[t2])) {
    t2--;
  }
  pprintf(prn, _("Model estimation range: %s - %s"), obs_label(t1, dset).c_str(),
          obs_label(t2, dset).c_str());
  pputs(prn, "\n\n");
  const int maxlen = max_obs_marker_length(dset);
  pprintf(prn, "%*s", maxlen, "");
  const char *heads[] = {dset->series_names[vy], dset->series_names[vx], _("fitted")};
  for (const char *h : heads) {
    pprintf(prn, "%*s", utf_width(h, 13), h);
  }
  pputs(prn, "\n\n");
  // The precision is taken from the whole series, not just from the sample, and fixed decimals are
  // used only when both series have a known one. Otherwise all three columns fall back to %13g.
  const int py = get_precision(y, dset->obs_count, 6);
  const int px = get_precision(x, dset->obs_count, 6);
  const bool fixed = py != PRECISION_UNKNOWN && px != PRECISION_UNKNOWN;
  for (int t = t1; t <= t2; t++) {
    char obs[OBSLEN] = {0};
    get_obs_string(obs, t, dset);
    pprintf(prn, "%-*s", utf_width(obs, maxlen), obs);
    // A gap inside the range keeps its observation label but shows no numbers, not even the fitted
    // value.
    if (na(y[t])) {
      pputs(prn, "\n");
    } else if (fixed) {
      // the fitted values are values of y, so they take y's precision
      if (na(x[t])) {
        pprintf(prn, "%13.*f%13s%13.*f\n", py, y[t], "NA", py, fitted[t]);
      } else {
        pprintf(prn, "%13.*f%13.*f%13.*f\n", py, y[t], px, x[t], py, fitted[t]);
      }
    } else if (na(x[t])) {
      pprintf(prn, "%13g%13s%13g\n", y[t], "NA", fitted[t]);
    } else {
      pprintf(prn, "%13g%13g%13g\n", y[t], x[t], fitted[t]);
    }
  }
  pputs(prn, "\n");
  return 0;
}
