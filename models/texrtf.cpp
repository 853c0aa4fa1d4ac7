// TeX and RTF tables of summary statistics, correlation and coefficient covariance matrices and
// coefficient confidence intervals, printed afresh from the records the result windows hold, and
// the cell writers they share with the tables of fitted values and forecasts.
#include "models/texrtf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/descriptive.h"
#include "vemzo/libset.h"
#include "vemzo/modelsummary.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"
#include "vemzo/richtext.h"
#include "vemzo/statistics.h"

namespace {

// Infinities count as missing along with NaN, so an overflowed statistic is treated like an
// undefined one by the cell writers. The interval tables test with std::isnan instead and handle
// infinities differently.
bool missing(double x) {
  return !std::isfinite(x);
}

// "int&frac" from a number written with a '.', "$-$" for a minus sign.
char *split_for_pair(const char *num, char *buf) {
  // The "&" replaces the decimal point, because the r@{d}l column pair prints the point itself.
  // "-1.2500" becomes "$-$1&2500". A number without a point, such as "12", becomes "12&", so the
  // pair still has both halves.
  std::string s = num;
  std::string out;
  if (!s.empty() && s[0] == '-') {
    out = "$-$";
    s.erase(0, 1);
  }
  const size_t dot = s.find('.');
  if (dot == std::string::npos) {
    out += s + "&";
  } else {
    out += s.substr(0, dot) + "&" + s.substr(dot + 1);
  }
  // The copy is cut at 32 bytes whatever the caller's buffer holds, so a buffer passed down here
  // must have at least that size.
  g_strlcpy(buf, out.c_str(), 32);
  return buf;
}

} // namespace

// For each finite value, tries 0, 1, 2... decimals until the scaled value is close to an integer,
// and keeps the largest count found. 1.25 scales to 1.25, 12.5 and 125, so it needs 2. An empty
// array, or one with nothing but missing values, gives 0.
int get_precision(const double *x, int n, int maxprec) {
  int pmax = 0;
  for (int i = 0; i < n; i++) {
    if (missing(x[i])) {
      continue;
    }
    const double a = std::fabs(x[i]);
    if (a >= 1.0e10) {
      return PRECISION_UNKNOWN;
    }
    int p = 0;
    for (; p <= maxprec; p++) {
      const double s = a * std::pow(10.0, p);
      // The tolerance absorbs binary rounding: 0.07 * 100 comes out slightly above 7 and must
      // still count as 2 decimals. It grows with the scaled value, since the rounding error does
      // too.
      if (std::fabs(s - std::round(s)) < 1.0e-8 * std::max(1.0, s)) {
        break;
      }
    }
    // A loop that ran out without a match leaves p at maxprec + 1. One such value decides the
    // result for the whole array, so the function returns at once.
    if (p > maxprec) {
      return PRECISION_UNKNOWN;
    }
    pmax = std::max(pmax, p);
  }
  return pmax;
}

char *tex_rl_double(double x, char *buf) {
  // The empty cell spans both halves of the pair, which keeps the row's column count right without
  // a number to split.
  if (missing(x)) {
    g_strlcpy(buf, "\\multicolumn{2}{c}{}", 32);
    return buf;
  }
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  char fmt[16];
  // The precision is written into the format first, giving for example "%#.5g", as g_ascii_formatd
  // takes just one double. The # flag keeps the point and trailing zeros: 2 is written "2.0000"
  // and split into "2&0000". g_ascii_formatd writes '.' in every locale, which split_for_pair
  // relies on.
  snprintf(fmt, sizeof fmt, "%%#.%dg", get_vemzo_digits());
  g_ascii_formatd(num, sizeof num, fmt, x);
  return split_for_pair(num, buf);
}

char *tex_rl_float(double x, char *buf, int prec) {
  if (missing(x)) {
    return tex_rl_double(x, buf);
  }
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  char fmt[16];
  // There is no # flag here, so with prec 0 the number has no point and the right half of the pair
  // stays empty: 12 gives "12&".
  snprintf(fmt, sizeof fmt, "%%.%df", prec);
  g_ascii_formatd(num, sizeof num, fmt, x);
  return split_for_pair(num, buf);
}

void tex_outxx(double x, PrintBuffer *prn) {
  // Unlike the pair writers, this fills a single column and ends with a separator in both
  // branches. The row must therefore have another cell after it; in the matrix tables that is the
  // row's name.
  if (missing(x)) {
    pprintf(prn, "%s & ", _("undefined"));
  } else {
    pprintf(prn, "$%.4f$ & ", x);
  }
}

void rtf_outxx(double x, PrintBuffer *prn) {
  if (missing(x)) {
    pprintf(prn, "\\qc %s\\cell ", _("undefined"));
  } else {
    pprintf(prn, "\\qc %.4f\\cell ", x);
  }
}

void printf_tex(double x, PrintBuffer *prn, int endrow) {
  // Missing values are caught before tex_rl_double, which would leave the cell blank instead of
  // printing the translated word. The word spans both halves of the pair, so later cells stay in
  // their columns.
  if (missing(x)) {
    pprintf(prn, endrow ? "\\multicolumn{2}{c}{%s}\\\\" : "\\multicolumn{2}{c}{%s} & ",
            _("undefined"));
    return;
  }
  char buf[32];
  tex_rl_double(x, buf);
  pprintf(prn, endrow ? "%s\\\\" : "%s & ", buf);
}

void printf_rtf(double x, PrintBuffer *prn, int endrow) {
  if (missing(x)) {
    pprintf(prn, endrow ? "\\qc %s\\cell\\intbl \\row\n" : "\\qc %s\\cell", _("undefined"));
    return;
  }
  const int d = get_vemzo_digits();
  // Both formats take the digits first, for the '*', and then the value. A change to one format
  // must keep the same arguments as the other.
  pprintf(prn, endrow ? "\\qc %#.*g\\cell \\intbl \\row\n" : "\\qc %#.*g\\cell", d, x);
}

void rtf_print_obs_marker(int t, const Dataset *dset, PrintBuffer *prn) {
  // Markers stored in the dataset take precedence over a label computed from the observation's
  // date or number. Both are escaped, since a brace or backslash in the text would otherwise be
  // read as RTF. The dataset must not be null here, unlike in obs_label.
  if (dset->marker_kind != 0 && dset->obs_markers != nullptr) {
    pprintf(prn, "\\intbl \\ql %s\\cell", rtf_escape(dset->obs_markers[t]).c_str());
  } else {
    char obs[OBSLEN] = {0};
    ntolabel(obs, t, dset);
    pprintf(prn, "\\intbl \\ql %s\\cell", rtf_escape(obs).c_str());
  }
}

void tex_print_obs_marker(int t, const Dataset *dset, PrintBuffer *prn) {
  // Writes the label alone, without a column separator, so the caller has to add the "&" that
  // follows it.
  char obs[OBSLEN] = {0};
  get_obs_string(obs, t, dset);
  pputs(prn, tex_escape(obs).c_str());
}

namespace {

constexpr OptionFlags OPT_S = vemzo_opt('S');

// Puts the digits setting back whatever path the printer leaves by.
struct DigitsGuard {
  // The setting is read when the guard is created, so the guard must come before the first
  // set_vemzo_digits call in a printer. With 6 digits set, the full summary lowers it to 5 and the
  // destructor restores 6, also on the early return of the short table.
  int saved = get_vemzo_digits();
  ~DigitsGuard() { set_vemzo_digits(saved); }
};

std::string obs_label(int t, const Dataset *dset) {
  // Observation indexes count from 0 and labels from 1, so without a dataset index 0 is shown as
  // "1".
  if (dset == nullptr) {
    return std::to_string(t + 1);
  }
  char obs[OBSLEN] = {0};
  ntolabel(obs, t, dset);
  return obs;
}

std::string tex_name(const char *s) {
  return tex_escape(s);
}

std::string rtf_text(const char *s) {
  return rtf_escape(s);
}

// ---- Summary statistics -------------------------------------------------------------

struct SummaryView {
  // The view borrows the record and doesn't own it, so the record has to outlive the view.
  const Summary *summ;
  int nv;
  bool several;
  bool has_missing;
  const char *name(int i, const Dataset *dset) const {
    // list[0] holds the number of series, so series i of the table is list[i + 1]. An ID that the
    // dataset no longer covers, or a null dataset, gives an empty name rather than an
    // out-of-bounds read.
    const int v = summ->list[i + 1];
    if (dset == nullptr || v < 0 || v >= dset->series_count) {
      return "";
    }
    return dset->series_names[v];
  }
};

SummaryView summary_view(const Summary *summ) {
  SummaryView sv{summ, summ->list != nullptr ? summ->list[0] : 0, false, false};
  sv.several = sv.nv > 1;
  // One series with skipped values is enough to set the note for the whole table. The stats array
  // must have at least list[0] entries, in the order of the list.
  for (int i = 0; i < sv.nv; i++) {
    sv.has_missing = sv.has_missing || summ->stats[i].missing > 0;
  }
  return sv;
}

using Stat = double SeriesSummary::*;

// The cells are pointers to members of SeriesSummary, so one loop can print every block by
// applying them to a row's record.
struct Block {
  const char *tex_heads[4];
  const char *rtf_heads[4];
  Stat cells[4]; // the fourth is null for the block that ends with the missing count
};

// N_ marks the headings for translation without translating them; the printers call _() on them
// when the table is written. The TeX headings already contain their escapes and are printed as
// they are, while the RTF ones still go through rtf_text. Headings and cells must be kept in the
// same order.
const Block full_blocks[3] = {
    {{N_("Mean"), N_("Median"), N_("Minimum"), N_("Maximum")},
     {N_("Mean"), N_("Median"), N_("Minimum"), N_("Maximum")},
     {&SeriesSummary::mean, &SeriesSummary::median, &SeriesSummary::min, &SeriesSummary::max}},
    {{N_("Std.\\ Dev."), N_("C.V."), N_("Skewness"), N_("Ex.\\ kurtosis")},
     {N_("Std. Dev."), N_("C.V."), N_("Skewness"), N_("Ex. kurtosis")},
     {&SeriesSummary::sd, &SeriesSummary::cv, &SeriesSummary::skewness,
      &SeriesSummary::excess_kurtosis}},
    {{N_("5\\% perc."), N_("95\\% perc."), N_("IQ Range"), N_("Missing obs.")},
     {N_("5% Perc."), N_("95% Perc."), N_("IQ range"), N_("Missing obs.")},
     {&SeriesSummary::p05, &SeriesSummary::p95, &SeriesSummary::iqr, nullptr}},
};

// The five statistics of a short summary row through a TeX or RTF cell writer; the last ends
// the row.
void short_summary_cells(const SeriesSummary &s, void (*cell)(double, PrintBuffer *, int),
                         PrintBuffer *prn) {
  // The order must match the Mean, Median, S.D., Min, Max headings of both short tables. The
  // comparison k == 4 becomes the endrow argument, so the writer closes the row after the maximum.
  const double v[5] = {s.mean, s.median, s.sd, s.min, s.max};
  for (int k = 0; k < 5; k++) {
    cell(v[k], prn, k == 4);
  }
}

void tex_summary(const SummaryView &sv, const Dataset *dset, PrintBuffer *prn) {
  const Summary *summ = sv.summ;
  // Numbers are split at '.', and the locale's own decimal character goes into the column
  // definition instead. A value split into "1&25" is thus typeset as 1,25 where the comma is in
  // use.
  const char d = get_local_decpoint();
  const std::string t1 = obs_label(summ->t1, dset), t2 = obs_label(summ->t2, dset);
  const char *skipped = _("(missing values were skipped)");
  pputs(prn, "\\begin{center}\n");
  pprintf(prn, _("Summary Statistics, using the observations %s--%s"), t1.c_str(), t2.c_str());
  pputs(prn, "\\\\\n");
  DigitsGuard guard;

  if (summ->opt & OPT_S) {
    if (sv.has_missing) {
      pprintf(prn, "%s\\\\[8pt]\n\n", skipped);
    } else {
      pputs(prn, "\n\\vspace{8pt}\n\n");
    }
    // One l column for the name, then five r@{}l pairs. Each heading spans two columns to sit over
    // its pair.
    pprintf(prn, "\\begin{tabular}{lr@{%c}lr@{%c}lr@{%c}lr@{%c}lr@{%c}l}\n", d, d, d, d, d);
    pprintf(prn, "%s &", _("Variable"));
    pprintf(prn,
            " \\multicolumn{2}{c}{%s}\n & \\multicolumn{2}{c}{%s}\n  & \\multicolumn{2}{c}{%s}\n"
            "   & \\multicolumn{2}{c}{%s}\n    & \\multicolumn{2}{c}{%s} \\\\[1ex]\n",
            _("Mean"), _("Median"), _("S.D."), _("Min"), _("Max"));
    set_vemzo_digits(3);
    for (int i = 0; i < sv.nv; i++) {
      const SeriesSummary &s = summ->stats[i];
      pprintf(prn, "%s & ", tex_name(sv.name(i, dset)).c_str());
      short_summary_cells(s, printf_tex, prn);
      pputs(prn, "\n");
    }
    pputs(prn, "\\end{tabular}\n\\end{center}\n");
    return;
  }

  if (!sv.several) {
    pprintf(prn, _("for the variable %s (%d valid observations)"),
            tex_name(sv.name(0, dset)).c_str(), summ->stats[0].n);
    pputs(prn, "\\\\[8pt]\n\n");
    pprintf(prn, "\\begin{tabular}{r@{%c}lr@{%c}lr@{%c}lr@{%c}l}\n", d, d, d, d);
  } else {
    if (sv.has_missing) {
      pprintf(prn, "%s\\\\[8pt]\n\n", skipped);
    } else {
      pputs(prn, "\n\\vspace{8pt}\n\n");
    }
    pprintf(prn, "\\begin{tabular}{lr@{%c}lr@{%c}lr@{%c}lr@{%c}l}\n", d, d, d, d);
    pprintf(prn, "%s &", _("Variable"));
  }
  // This is a cap: a smaller setting of the user's is kept, and a larger one is lowered until the
  // guard restores it.
  if (get_vemzo_digits() > 5) {
    set_vemzo_digits(5);
  }
  for (int b = 0; b < 3; b++) {
    const Block &blk = full_blocks[b];
    pprintf(prn,
            " \\multicolumn{2}{c}{%s}\n & \\multicolumn{2}{c}{%s}\n  & \\multicolumn{2}{c}{%s}\n"
            "   & \\multicolumn{2}{c}{%s} \\\\[1ex]\n",
            _(blk.tex_heads[0]), _(blk.tex_heads[1]), _(blk.tex_heads[2]), _(blk.tex_heads[3]));
    for (int i = 0; i < sv.nv; i++) {
      const SeriesSummary &s = summ->stats[i];
      if (sv.several) {
        pprintf(prn, "%s & ", tex_name(sv.name(i, dset)).c_str());
      }
      printf_tex(s.*blk.cells[0], prn, 0);
      printf_tex(s.*blk.cells[1], prn, 0);
      if (blk.cells[3] != nullptr) {
        printf_tex(s.*blk.cells[2], prn, 0);
        printf_tex(s.*blk.cells[3], prn, 1);
        // printf_tex has just ended the row with a double backslash, so "[10pt]" completes it as a
        // row break with extra space. That separates this block from the headings of the next one,
        // and nothing may be printed between the two.
        pputs(prn, i == sv.nv - 1 ? "[10pt]\n\n" : "\n");
      } else {
        printf_tex(s.*blk.cells[2], prn, 0);
        // The missing count is an integer with no decimal part to align, so it is centred over
        // both halves of the last pair.
        pprintf(prn, "\\multicolumn{2}{c}{%d}\\\\", s.missing);
        pputs(prn, "\n");
      }
    }
    // With several series the next block's heading row needs its name column filled before the
    // loop prints the four headings. The last block has no successor, so nothing is written after
    // it.
    if (b < 2 && sv.several) {
      pprintf(prn, "%s & ", _("Variable"));
    }
  }
  pputs(prn, "\\end{tabular}\n\\end{center}\n");
}

void rtf_summary(const SummaryView &sv, const Dataset *dset, PrintBuffer *prn) {
  const Summary *summ = sv.summ;
  const std::string t1 = obs_label(summ->t1, dset), t2 = obs_label(summ->t2, dset);
  // Escapes a complete line, so text put into it, such as labels and series names, must be passed
  // in unescaped or it would be escaped twice.
  auto put = [prn](const char *s) { pputs(prn, rtf_text(s).c_str()); };
  pputs(prn, "{\\rtf1\\par\n\\qc ");
  char *title = g_strdup_printf(_("Summary Statistics, using the observations %s - %s"), t1.c_str(),
                                t2.c_str());
  put(title);
  g_free(title);
  pputs(prn, "\\par\n");
  DigitsGuard guard;
  const std::string variable = rtf_text(_("Variable"));

  if (summ->opt & OPT_S) {
    if (sv.has_missing) {
      pprintf(prn, "%s\\par\n\n", rtf_text(_("(missing values were skipped)")).c_str());
    }
    // The \cellx values are the right edges of the cells: one for the name and five for the
    // statistics. The definition is given once and the following rows reuse it, so each row has to
    // write six cells.
    pprintf(prn,
            "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx1600\\cellx2800\\cellx4000"
            "\\cellx5200\\cellx6400\\cellx7200\n\\intbl \\qc %s\\cell",
            variable.c_str());
    pprintf(prn,
            " \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\intbl "
            "\\row\n",
            rtf_text(_("Mean")).c_str(), rtf_text(_("Median")).c_str(), rtf_text(_("S.D.")).c_str(),
            rtf_text(_("Min")).c_str(), rtf_text(_("Max")).c_str());
    set_vemzo_digits(3);
    for (int i = 0; i < sv.nv; i++) {
      const SeriesSummary &s = summ->stats[i];
      pprintf(prn, "\\intbl \\qc %s\\cell ", rtf_text(sv.name(i, dset)).c_str());
      short_summary_cells(s, printf_rtf, prn);
    }
    // Closes two groups, the table opened with \trowd and the document opened with \rtf1.
    pputs(prn, "}}\n");
    return;
  }

  if (!sv.several) {
    // The name goes in raw because put escapes the finished line. The TeX version escapes the name
    // itself, as its line is printed directly.
    char *line = g_strdup_printf(_("for the variable %s (%d valid observations)"), sv.name(0, dset),
                                 summ->stats[0].n);
    put(line);
    g_free(line);
    pputs(prn, "\\par\n\n");
    pputs(prn, "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx2000\\cellx4000\\cellx6000"
               "\\cellx8000\n\\intbl ");
  } else {
    if (sv.has_missing) {
      put(_("(missing values were skipped)"));
      pputs(prn, "\\par\n\n");
    }
    pprintf(prn,
            "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx1600\\cellx3200\\cellx4800"
            "\\cellx6400\\cellx8000\n\\intbl \\qc %s\\cell",
            variable.c_str());
  }
  if (get_vemzo_digits() > 5) {
    set_vemzo_digits(5);
  }
  for (int b = 0; b < 3; b++) {
    const Block &blk = full_blocks[b];
    pprintf(prn, " \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\intbl \\row\n",
            rtf_text(_(blk.rtf_heads[0])).c_str(), rtf_text(_(blk.rtf_heads[1])).c_str(),
            rtf_text(_(blk.rtf_heads[2])).c_str(), rtf_text(_(blk.rtf_heads[3])).c_str());
    for (int i = 0; i < sv.nv; i++) {
      const SeriesSummary &s = summ->stats[i];
      // every row is marked as a table row, with or without its name cell
      if (sv.several) {
        pprintf(prn, "\\intbl \\qc %s\\cell ", rtf_text(sv.name(i, dset)).c_str());
      } else {
        pputs(prn, "\\intbl ");
      }
      printf_rtf(s.*blk.cells[0], prn, 0);
      printf_rtf(s.*blk.cells[1], prn, 0);
      if (blk.cells[3] != nullptr) {
        printf_rtf(s.*blk.cells[2], prn, 0);
        printf_rtf(s.*blk.cells[3], prn, 1);
      } else {
        printf_rtf(s.*blk.cells[2], prn, 0);
        pprintf(prn, "\\qc %d\\cell\\intbl \\row\n", s.missing);
      }
    }
    // Opens the heading row of the next block; the loop then adds the four headings and ends the
    // row. The opening for the first block was written together with the row definition.
    if (b < 2) {
      if (sv.several) {
        pprintf(prn, "\\intbl \\qc %s\\cell", variable.c_str());
      } else {
        pputs(prn, "\\intbl ");
      }
    }
  }
  pputs(prn, "}}\n");
}

// ---- Matrices -------------------------------------------------------------------

struct MatrixView {
  const VMatrix *m;
  bool corr;
  // The matrix is stored by columns with dim entries in each. With dim 3, element (1, 2) is at 2 *
  // 3 + 1 = 7.
  double at(int i, int j) const { return m->vec[j * m->dim + i]; }
  const char *name(int i) const { return m->names != nullptr ? m->names[i] : ""; }
};

// A covariance as a number in TeX math: the mantissa with 5 significant digits and, when
// the value needs one, a power of ten.
std::string tex_covariance(double x) {
  if (missing(x)) {
    return _("undefined");
  }
  char num[64];
  // The sign is taken off and put back inside the math delimiters, so the rest of the function
  // deals with the magnitude alone. -0.000012345 is formatted as "1.2345e-05" and ends up as
  // $-1.2345\times 10^{-5}$.
  g_snprintf(num, sizeof num, "%.5g", std::fabs(x));
  std::string s = num;
  const std::string sign = x < 0 ? "-" : "";
  const size_t e = s.find('e');
  if (e == std::string::npos) {
    return "$" + sign + s + "$";
  }
  // Going through an integer drops the plus sign and leading zeros of the printed exponent: "+08"
  // becomes 8 and "-05" becomes -5.
  const int exp10 = std::atoi(s.c_str() + e + 1);
  return "$" + sign + s.substr(0, e) + "\\times 10^{" + std::to_string(exp10) + "}$";
}

void tex_matrix_cell(const MatrixView &mv, int i, int j, PrintBuffer *prn) {
  // Correlations lie between -1 and 1 and fit four fixed decimals. Covariances can differ by many
  // orders of magnitude, so they are printed with significant digits and a power of ten where
  // needed.
  if (mv.corr) {
    tex_outxx(mv.at(i, j), prn);
  } else {
    pprintf(prn, "%s & ", tex_covariance(mv.at(i, j)).c_str());
  }
}

void rtf_matrix_cell(const MatrixView &mv, int i, int j, PrintBuffer *prn) {
  if (mv.corr) {
    rtf_outxx(mv.at(i, j), prn);
  } else {
    // Covariances follow the current digits setting here, while the TeX cells use a fixed five
    // digits.
    printf_rtf(mv.at(i, j), prn, 0);
  }
}

// The 5% critical value line, only when every coefficient rests on the same observations:
// with pairwise counts no single n describes the table.
bool corr_critical(const VMatrix *m, double *c) {
  // Besides a positive n, this asks for Pearson coefficients, so no critical value is printed
  // under the titles for rank correlations.
  if (m->n <= 0 || m->kind != CORR_PEARSON) {
    return false;
  }
  *c = corr_critical_value(m->n, 0.05);
  return std::isfinite(*c);
}

// What the coefficients are: Pearson's, or Spearman's or Kendall's rank correlations.
const char *corr_title(int kind) {
  return kind == CORR_SPEARMAN  ? _("Spearman's rank correlation coefficients (rho)")
         : kind == CORR_KENDALL ? _("Kendall's rank correlation coefficients (tau-b)")
                                : _("Correlation coefficients");
}

void tex_vmatrix(const MatrixView &mv, const Dataset *dset, PrintBuffer *prn) {
  const VMatrix *m = mv.m;
  const int dim = m->dim;
  if (mv.corr) {
    const std::string t1 = obs_label(m->t1, dset), t2 = obs_label(m->t2, dset);
    pputs(prn, "\\begin{center}\n");
    pprintf(prn, "%s, ", corr_title(m->kind));
    pprintf(prn, _("using the observations %s--%s"), t1.c_str(), t2.c_str());
    pputs(prn, "\\\\\n");
    if (m->missing) {
      pputs(prn, _("(missing values were skipped)"));
      pputs(prn, "\\\\\n");
    }
    double c = 0;
    if (corr_critical(m, &c)) {
      pprintf(prn, _("5\\%% critical value (two-tailed) = %.4f for n = %d"), c, m->n);
      pputs(prn, "\\\\\n");
    }
  } else {
    pprintf(prn, "\\begin{center}\n%s\\\\\n", _("Coefficient covariance matrix"));
  }
  pputs(prn, "\\vspace{8pt}\n");
  // The columns are taken five at a time. With dim 7 the first block has c0 = 0 and n = 5, the
  // second c0 = 5 and n = 2. The extra l column of each block holds the row names.
  for (int b = 0; 5 * b < dim; b++) {
    const int c0 = 5 * b, n = std::min(dim - c0, 5);
    pputs(prn, "\\begin{tabular}{");
    for (int j = 0; j < n; j++) {
      pputc(prn, 'r');
    }
    pputs(prn, "l}\n");
    for (int j = 0; j < n; j++) {
      const std::string nm = tex_name(mv.name(c0 + j));
      // The last heading is followed by one more "&" for the name column, which has no heading of
      // its own.
      const char *sep = j == n - 1 ? " &\\\\\n" : (mv.corr ? " & " : " &\n");
      if (mv.corr) {
        pprintf(prn, "%s%s", nm.c_str(), sep);
      } else {
        pprintf(prn, "\\multicolumn{1}{c}{%s}%s", nm.c_str(), sep);
      }
    }
    // Variables of earlier blocks lie wholly above the diagonal in these columns, so their rows
    // are full. In the second block of a 7 by 7 matrix these are rows 0 to 4 with two values each;
    // the loop is empty in the first block.
    for (int i = 0; i < c0; i++) {
      for (int j = 0; j < n; j++) {
        tex_matrix_cell(mv, i, c0 + j, prn);
      }
      pprintf(prn, "%s\\\\\n", tex_name(mv.name(i)).c_str());
    }
    for (int j = 0; j < n; j++) {
      for (int k = j; k < n; k++) {
        tex_matrix_cell(mv, c0 + j, c0 + k, prn);
      }
      pprintf(prn, "%s\\\\\n", tex_name(mv.name(c0 + j)).c_str());
      // Prepares the start of the next row: after row j, j + 1 empty cells move row j + 1 to its
      // diagonal position. The block's last row is followed by \end{tabular}, so it gets none.
      if (j < n - 1) {
        for (int k = 0; k <= j; k++) {
          pputs(prn, " & ");
        }
      }
    }
    pputs(prn, "\\end{tabular}\n\n");
  }
  pputs(prn, "\\end{center}\n");
}

// Defines a row of m value cells plus one for the name, each 1400 twips wide. With m = 5 the edges
// run from 1400 to 8400.
void rtf_row_def(int m, PrintBuffer *prn) {
  pputs(prn, "\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262");
  for (int k = 1; k <= m + 1; k++) {
    pprintf(prn, "\\cellx%d", 1400 * k);
  }
  pputs(prn, "\n\\intbl ");
}

void rtf_empty_cells(int count, PrintBuffer *prn) {
  for (int k = 0; k < count; k++) {
    pputs(prn, "\\cell ");
  }
}

void rtf_vmatrix(const MatrixView &mv, const Dataset *dset, PrintBuffer *prn) {
  const VMatrix *m = mv.m;
  const int dim = m->dim;
  if (mv.corr) {
    const std::string t1 = obs_label(m->t1, dset), t2 = obs_label(m->t2, dset);
    char *using_obs = g_strdup_printf(_("using the observations %s - %s"), t1.c_str(), t2.c_str());
    const std::string range = using_obs;
    g_free(using_obs);
    pputs(prn, "{\\rtf1\\par\n\\qc ");
    char *title = g_strdup_printf("%s, %s", corr_title(m->kind), range.c_str());
    pputs(prn, rtf_text(title).c_str());
    g_free(title);
    pputs(prn, "\\par\n");
    if (m->missing) {
      pprintf(prn, "%s\\par\n", rtf_text(_("(missing values were skipped)")).c_str());
    }
    double c = 0;
    if (corr_critical(m, &c)) {
      char *line = g_strdup_printf(_("5%% critical value (two-tailed) = %.4f for n = %d"), c, m->n);
      pputs(prn, rtf_text(line).c_str());
      g_free(line);
    }
    pputs(prn, "\\par\n\\par\n{");
  } else {
    pprintf(prn, "{\\rtf1\\par\n\\qc %s\\par\n\\par\n{",
            rtf_text(_("Coefficient covariance matrix")).c_str());
  }
  // Every block uses the width of the widest one, so that the tables line up. Narrower blocks are
  // filled on the left with pad empty cells: with dim 7 the second block has n = 2 and pad = 3.
  const int mm = std::min(dim, 5);
  for (int b = 0; 5 * b < dim; b++) {
    const int c0 = 5 * b, n = std::min(dim - c0, 5), pad = mm - n;
    rtf_row_def(mm, prn);
    rtf_empty_cells(pad, prn);
    // The heading row must come to mm + 1 cells: pad empty ones, n names, and the extra \cell
    // after the last name for the column of row names.
    for (int j = 0; j < n; j++) {
      pprintf(prn, "%s\\cell %s", rtf_text(mv.name(c0 + j)).c_str(),
              j == n - 1 ? "\\cell \\intbl \\row\n" : "");
    }
    for (int i = 0; i < c0; i++) {
      pputs(prn, "\\intbl ");
      rtf_empty_cells(pad, prn);
      for (int j = 0; j < n; j++) {
        rtf_matrix_cell(mv, i, c0 + j, prn);
      }
      pprintf(prn, "\\ql %s\\cell \\intbl \\row\n", rtf_text(mv.name(i)).c_str());
    }
    for (int j = 0; j < n; j++) {
      pputs(prn, "\\intbl ");
      // The pad and the j positions below the diagonal are both left empty. Together with the n -
      // j values and the name this again makes mm + 1 cells.
      rtf_empty_cells(pad + j, prn);
      for (int k = j; k < n; k++) {
        rtf_matrix_cell(mv, c0 + j, c0 + k, prn);
      }
      pprintf(prn, "\\ql %s\\cell \\intbl \\row\n", rtf_text(mv.name(c0 + j)).c_str());
    }
    // An empty row of mm + 1 cells separates two blocks. The test is false for the last block, so
    // with dim 5 there is no such row.
    if (5 * (b + 1) < dim) {
      rtf_row_def(mm, prn);
      rtf_empty_cells(n + pad + 1, prn);
      pputs(prn, "\\intbl \\row\n");
    }
  }
  pputs(prn, "}}\n");
}

// ---- Confidence intervals -----------------------------------------------------------

// One row of the interval table: the estimate (odds ratio), its standard error and the
// interval's ends; h is NaN when the interval is undefined.
struct IntervalRow {
  double value, se, lo, hi, h;
};

IntervalRow interval_row(const CoeffIntervals *cf, int i) {
  IntervalRow r{cf->coeff[i], NAN, cf->lower[i], cf->upper[i], NAN};
  // The record has no standard errors, so they are worked back from the interval and the critical
  // value. With critval 2 and the ends 1 and 3, h is 1 and se is 0.5. NaN ends pass through the
  // arithmetic and leave h as NaN, which the printers test.
  if (cf->odds_ratios) {
    // the record holds exp(b) and exp(b -+ h): the half-width is read back on the log scale
    const double b = std::log(r.value);
    r.h = std::log(r.hi) - b;
    // h / critval is the standard error of b; multiplying by exp(b) gives that of the odds ratio
    // by the delta method. With an odds ratio of 2, critval 1.96 and h = 0.196, it is 0.1 * 2 =
    // 0.2.
    r.se = r.h / cf->critval * r.value;
  } else {
    r.h = (r.hi - r.lo) / 2;
    r.se = r.h / cf->critval;
  }
  return r;
}

void tex_confints(const CoeffIntervals *cf, PrintBuffer *prn) {
  const char d = get_local_decpoint();
  const bool se_col = cf->odds_ratios != 0;
  const char *label = cf->odds_ratios ? _("odds ratio") : _("coefficient");
  char *heading = g_strdup_printf(_("%g\\%% confidence interval"), 100 * (1 - cf->alpha));
  // The critical value is labelled with alpha / 2 because the interval is two-sided: alpha 0.05
  // gives a 95% heading and a tail of 0.025. The t version also names its degrees of freedom.
  if (cf->asymptotic) {
    pprintf(prn, "$z(%g) = %.3f$\n\n", cf->alpha / 2, cf->critval);
  } else {
    pprintf(prn, "$t(%d, %g) = %.3f$\n\n", cf->df, cf->alpha / 2, cf->critval);
  }
  if (se_col) {
    pprintf(prn, "\\begin{center}\n\\begin{tabular}{rr@{%c}lr@{%c}lr@{%c}lr@{%c}l}\n", d, d, d, d);
    pprintf(prn,
            " & \\multicolumn{2}{c}{%s}%%\n & \\multicolumn{2}{c}{%s}%%\n"
            "  & \\multicolumn{4}{c}{%s}\\\\[1ex]\n",
            label, _("std. error"), heading);
  } else {
    pprintf(prn, "\\begin{center}\n\\begin{tabular}{rr@{%c}lr@{%c}lr@{%c}l}\n", d, d, d);
    pprintf(prn, " & \\multicolumn{2}{c}{%s}%%\n  & \\multicolumn{4}{c}{%s}\\\\[1ex]\n", label,
            heading);
  }
  g_free(heading);
  // The two ends of an interval go into one pprintf call and so need separate buffers. value_cell
  // can share b1, since it has printed the text before the ends are formatted.
  char b1[32], b2[32];
  auto value_cell = [&](double x) {
    // An infinite value isn't caught here; it goes on to tex_rl_double, which gives an empty pair
    // instead of the word.
    if (std::isnan(x)) {
      pprintf(prn, "\\multicolumn{2}{c}{%s} & ", _("undefined"));
    } else {
      pprintf(prn, "%s & ", tex_rl_double(x, b1));
    }
  };
  for (int i = 0; i < cf->ncoeff; i++) {
    const IntervalRow r = interval_row(cf, i);
    pprintf(prn, " %s & ", tex_name(cf->names[i]).c_str());
    value_cell(r.value);
    if (se_col) {
      value_cell(r.se);
    }
    if (std::isnan(r.h)) {
      // An undefined interval spans the four columns of both ends, like the heading above it.
      pprintf(prn, "\\multicolumn{4}{c}{%s}", _("undefined"));
    } else {
      tex_rl_double(r.lo, b1);
      tex_rl_double(r.hi, b2);
      pprintf(prn, "%s & %s", b1, b2);
    }
    pputs(prn, "\\\\\n");
  }
  pputs(prn, "\\end{tabular}\n\\end{center}\n");
}

void rtf_confints(const CoeffIntervals *cf, PrintBuffer *prn) {
  const bool se_col = cf->odds_ratios != 0;
  const std::string label = rtf_text(cf->odds_ratios ? _("odds ratio") : _("coefficient"));
  char *heading = g_strdup_printf(_("%g%% confidence interval"), 100 * (1 - cf->alpha));
  const std::string head = rtf_text(heading);
  g_free(heading);
  if (cf->asymptotic) {
    pprintf(prn, "{\\rtf1\\par\n\\qc z(%g) = %.3f\\par\n\\par\n", cf->alpha / 2, cf->critval);
  } else {
    pprintf(prn, "{\\rtf1\\par\n\\qc t(%d, %g) = %.3f\\par\n\\par\n", cf->df, cf->alpha / 2,
            cf->critval);
  }
  if (se_col) {
    pputs(prn, "{\\trowd \\trgaph60\\trleft-30\\trrh262\\cellx2400\\cellx4000\\cellx5600"
               "\\cellx8800\n\\intbl ");
    pprintf(prn, " \\qc \\cell \\qc %s\\cell \\qc %s\\cell \\qc %s\\cell \\intbl \\row\n",
            label.c_str(), rtf_text(_("std. error")).c_str(), head.c_str());
  } else {
    pputs(prn, "{\\trowd \\trgaph60\\trleft-30\\trrh262\\cellx2400\\cellx4000\\cellx7200\n"
               "\\intbl ");
    pprintf(prn, " \\qc \\cell \\qc %s\\cell \\qc %s\\cell \\intbl \\row\n", label.c_str(),
            head.c_str());
  }
  // Read once for the interval ends, which are written here directly. The estimate and standard
  // error go through printf_rtf, which reads the same setting itself.
  const int dig = get_vemzo_digits();
  for (int i = 0; i < cf->ncoeff; i++) {
    const IntervalRow r = interval_row(cf, i);
    pprintf(prn, "\\intbl \\qc %s\\cell", rtf_text(cf->names[i]).c_str());
    printf_rtf(r.value, prn, 0);
    if (se_col) {
      printf_rtf(r.se, prn, 0);
    }
    if (std::isnan(r.h)) {
      pprintf(prn, "\\qc %s\\cell ", rtf_text(_("undefined")).c_str());
    } else {
      // Both ends share one wide cell as "[lo, hi]", so a row has three cells, or four with the
      // standard error, matching the edges defined above.
      pprintf(prn, "\\qc [%#.*g, %#.*g]\\cell ", dig, r.lo, dig, r.hi);
    }
    pputs(prn, " \\intbl \\row\n");
  }
  pputs(prn, "}}\n");
}

} // namespace

void special_print_summary(const Summary *summ, const Dataset *dset, PrintBuffer *prn) {
  // A list with at least one series is required before the printers run, because the single-series
  // layout reads stats[0] directly.
  if (summ == nullptr || summ->list == nullptr || summ->list[0] < 1 || prn == nullptr) {
    return;
  }
  const SummaryView sv = summary_view(summ);
  if (tex_format(prn)) {
    tex_summary(sv, dset, prn);
  } else if (rtf_format(prn)) {
    rtf_summary(sv, dset, prn);
  }
}

void special_print_vmatrix(const VMatrix *vmat, const Dataset *dset, PrintBuffer *prn) {
  if (vmat == nullptr || vmat->dim < 1 || vmat->vec == nullptr || prn == nullptr) {
    return;
  }
  // Just this test decides the layout: any command other than CMD_CORR prints the matrix as
  // covariances. Null names are tolerated by the view, but a null vec is rejected above.
  const MatrixView mv{vmat, vmat->ci == CMD_CORR};
  if (tex_format(prn)) {
    tex_vmatrix(mv, dset, prn);
  } else if (rtf_format(prn)) {
    rtf_vmatrix(mv, dset, prn);
  }
}

void special_print_confints(const CoeffIntervals *cf, PrintBuffer *prn) {
  if (cf == nullptr || prn == nullptr) {
    return;
  }
  if (tex_format(prn)) {
    tex_confints(cf, prn);
  } else if (rtf_format(prn)) {
    rtf_confints(cf, prn);
  }
}
