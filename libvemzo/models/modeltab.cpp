// The core's model table: up to twelve single-equation models with one
// dependent variable side by side (coefficients over their standard errors,
// significance stars, n, R-squared, log-likelihood), in plain text, TeX or
// RTF, for programs that keep no table of their own (vemzocli).
#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/numlocale.h"
#include "vemzo/objstack.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/richtext.h"
#include "vemzo/strings.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Limits only what the add function lets into the shared table; the printing functions accept any
// number of models from their caller.
constexpr int MAX_TABLE_MODELS = 12;
constexpr int FIGS = 4; // significant digits of the numbers

// The one table shared by the whole process, built on first use. Each pointer stored here carries
// a reference taken when the model was added, so whoever takes an entry out must also release it.
std::vector<Model *> &table() {
  static std::vector<Model *> models;
  return models;
}

// Two different pointers count as the same model when they share a positive id. An id of 0 or
// below identifies nothing, so two such models are equal only if they are the same object.
bool same_model(const Model *a, const Model *b) {
  return a == b || (a->id > 0 && a->id == b->id);
}

// Infinities count as missing too, not just NaN, so a statistic that overflowed is shown as NA or
// as a blank cell.
bool missing(double x) {
  return !std::isfinite(x);
}

// A snapshot without null entries; positions in it, not in the table itself, are what callers use
// as model indexes. No references are added, so the pointers are good only while the models stay
// in the table.
std::vector<Model *> present() {
  std::vector<Model *> v;
  for (Model *m : table())
    if (m != nullptr)
      v.push_back(m);
  return v;
}

// ---- What is printed ------------------------------------------------------------

enum class Fmt { Plain, TeX, RTF };

// Filled once per print and then passed to every printing step. Only mcfadden changes along the
// way: the statistics rows set it and the footers read it, so the footers must come last.
struct Layout {
  Fmt fmt = Fmt::Plain;
  ModelTableFormat f;
  const Dataset *dset = nullptr;
  std::vector<std::string> pnames; // coefficient names, in order of first appearance
  int w = 8;                       // plain: name width
  int w2 = 13;                     // plain: column width
  bool mcfadden = false;           // a logit or probit R-squared was printed
};

std::string param_name(const Model *pmod, const Dataset *dset, int i) {
  char buf[VNAMELEN * 2];
  vemzo_model_get_param_name(pmod, dset, i, buf);
  return buf;
}

// Coefficients are matched across models by printed name, because the same regressor can sit at a
// different position in each model. Returns the first match, or -1 when the model lacks the
// coefficient, which the caller turns into an empty cell.
int param_index(const Model *pmod, const Dataset *dset, const std::string &name) {
  for (int i = 0; i < pmod->n_coeffs; i++)
    if (param_name(pmod, dset, i) == name)
      return i;
  return -1;
}

// A name as the format writes it: escaped for TeX and RTF, as it is in
// plain text.
void put_name(const Layout &L, PrintBuffer *prn, const std::string &s) {
  if (L.fmt == Fmt::TeX)
    pputs(prn, tex_escape(s.c_str()).c_str());
  else if (L.fmt == Fmt::RTF)
    pputs(prn, rtf_escape(s.c_str()).c_str());
  else
    pputs(prn, s.c_str());
}

// A coefficient, standard error or t-ratio: 'f' with figs decimal places, or
// 'g' with figs significant digits and the decimal point kept; |x| at most
// 1e-13 prints as 0, a missing value as NA.
std::string num(const Layout &L, double x) {
  if (missing(x))
    return "NA";
  // Clears rounding noise, and also a negative zero, which would otherwise print with a minus
  // sign.
  if (std::fabs(x) <= 1e-13)
    x = 0;
  char buf[64];
  if (L.f.fmt == 'f')
    g_snprintf(buf, sizeof buf, "%.*f", L.f.figs, x);
  else
    g_snprintf(buf, sizeof buf, "%#.*g", L.f.figs, x);
  return buf;
}

const char *stars_of(double pval) {
  if (missing(pval))
    return "";
  // The bounds are strict: a p-value of exactly 0.05 fails the second test and gets one star, and
  // exactly 0.1 gets none.
  return pval < 0.01 ? "***" : pval < 0.05 ? "**" : pval < 0.1 ? "*" : "";
}

// TeX's invisible pad before a number, as wide as the stars after it, and
// the stars themselves, by the number of stars.
struct TexStars {
  const char *pad;
  const char *stars;
};

// Indexed by the length of the string from stars_of, so "**" picks the third entry. The pad on the
// left balances the stars on the right, which keeps the number itself centred in its column.
TexStars tex_stars_of(const char *stars) {
  static const TexStars by_count[] = {
      {"", ""}, {"$\\,$", "$^{*}$"}, {"$\\,\\,$", "$^{**}$"}, {"$\\,\\,\\,$", "$^{***}$"}};
  return by_count[std::min<size_t>(std::strlen(stars), 3)];
}

// Width is counted in characters rather than bytes, so accented names line up. An odd blank goes
// to the right: "II" in a width of 13 gets 5 blanks before and 6 after. Text wider than the column
// is printed whole.
void print_centered(PrintBuffer *prn, const std::string &s, int width) {
  const int len = static_cast<int>(g_utf8_strlen(s.c_str(), -1));
  const int left = std::max(0, (width - len) / 2);
  const int right = std::max(0, width - len - left);
  pprintf(prn, "%*s%s%*s", left, "", s.c_str(), right, "");
}

// Decides between one title line such as "... estimates" and a separate row of estimator names.
// Only the command is compared, not the options.
bool common_estimator(const std::vector<const Model *> &ms) {
  for (const Model *m : ms)
    if (m->command != ms[0]->command)
      return false;
  return true;
}

// The short name of a model's estimator in the row that tells differing
// estimators apart.
std::string short_estimator(const Model *m) {
  const OptionFlags o = m->options;
  // Where one command covers several methods, the options are tested in order and the last name is
  // the fallback: a panel model with neither F nor U is "Between", and an AR1 model with neither H
  // nor P is "CORC".
  switch (m->command) {
  case CMD_HSK:
    return "HSK";
  case CMD_ARCH:
    return "ARCH";
  case CMD_WLS:
    return vemzo_model_get_int(m, "iters") ? "MLE" : "WLS";
  case CMD_PANEL:
    return (o & vemzo_opt('F')) ? "Within" : (o & vemzo_opt('U')) ? "GLS" : "Between";
  case CMD_AR1:
    return (o & vemzo_opt('H')) ? "HILU" : (o & vemzo_opt('P')) ? "PWE" : "CORC";
  default:
    return model_estimator_name(m);
  }
}

// RTF text is escaped in here, but TeX text is written as given, so a TeX caller must escape first
// and an RTF caller must not, or the text would be escaped twice.
void print_head_cell(const Layout &L, PrintBuffer *prn, const std::string &s) {
  if (L.fmt == Fmt::TeX) {
    pprintf(prn, " & %s ", s.c_str());
  } else if (L.fmt == Fmt::RTF) {
    pputs(prn, "\\qc ");
    put_name(L, prn, s);
    pputs(prn, "\\cell ");
  } else {
    print_centered(prn, s, L.w2);
  }
}

// The head of the j-th model present (0-based), unescaped; a model name is
// cut to 31 bytes outside TeX.
std::string model_head(const Layout &L, const Model *m, int j) {
  static const char *const roman[] = {"I",   "II",   "III", "IV", "V",  "VI",
                                      "VII", "VIII", "IX",  "X",  "XI", "XII"};
  char buf[64];
  switch (L.f.colheads) {
  case 1:
    // Printing can be asked for more models than the table holds, so from the thirteenth on the
    // head falls back to Arabic digits instead of reading past the array.
    return j < 12 ? roman[j] : std::to_string(j + 1);
  case 2:
    g_snprintf(buf, sizeof buf, "%c", 'A' + j);
    return buf;
  case 3: {
    std::string name;
    if (m->name != nullptr && *m->name) {
      name = m->name;
    } else {
      g_snprintf(buf, sizeof buf, "Model %d", m->id);
      name = buf;
    }
    if (L.fmt != Fmt::TeX && name.size() > 31) {
      // The truncation works in place on a C string, so the name is copied to a writable,
      // terminated buffer. It cuts on UTF-8 terms, so a multibyte character is not split.
      std::vector<char> cut(name.begin(), name.end());
      cut.push_back('\0');
      vemzo_utf8_truncate(cut.data(), 31);
      name = cut.data();
    }
    return name;
  }
  default:
    g_snprintf(buf, sizeof buf, "(%d)", j + 1);
    return buf;
  }
}

void print_heads(const Layout &L, const std::vector<const Model *> &ms, PrintBuffer *prn) {
  for (size_t j = 0; j < ms.size(); j++) {
    std::string h = model_head(L, ms[j], static_cast<int>(j));
    if (L.fmt == Fmt::TeX)
      h = tex_escape(h.c_str());
    print_head_cell(L, prn, h);
  }
}

void print_estimator_names(const Layout &L, const std::vector<const Model *> &ms,
                           PrintBuffer *prn) {
  for (const Model *m : ms)
    print_head_cell(L, prn, short_estimator(m));
}

// Declares ncols + 1 cells, the extra one being the name column. Right edges start at 1000 and
// step by 1400, so two models give 1000, 2400 and 3800. The number of \cell marks written in a row
// has to match this count.
void rtf_row_spec(PrintBuffer *prn, int ncols, bool tall) {
  pprintf(prn, "\\trowd \\trqc \\trgaph30\\trleft-30\\trrh%d", tall ? 362 : 262);
  for (int i = 0; i <= ncols; i++)
    pprintf(prn, "\\cellx%d", 1000 + 1400 * i);
  pputc(prn, '\n');
}

// The cell of a model without the row's coefficient.
void print_empty_cell(const Layout &L, PrintBuffer *prn) {
  if (L.fmt == Fmt::Plain)
    pprintf(prn, "%*s", L.w2, "");
  else
    pputs(prn, L.fmt == Fmt::TeX ? "& " : "\\qc \\cell ");
}

// A bracketed number under a coefficient: "(se)", "(t)" or "[p]".
void print_sub_cell(const Layout &L, PrintBuffer *prn, double x, bool pval, bool first) {
  const char open = pval ? '[' : '(';
  const char close = pval ? ']' : ')';
  std::string s;
  bool neg = false;
  if (missing(x)) {
    s = "NA";
  } else if (pval) {
    char buf[64];
    g_snprintf(buf, sizeof buf, "%.*f", L.f.figs, x);
    s = buf;
  } else {
    // In TeX the sign is written separately as a math minus, since a plain hyphen would print too
    // short. The threshold is the one num uses, so a value that prints as 0 never gets a sign.
    neg = L.fmt == Fmt::TeX && x < 0 && std::fabs(x) > 1e-13;
    s = num(L, neg ? -x : x);
  }
  if (L.fmt == Fmt::TeX) {
    pprintf(prn, "& \\subsize{%c%s%s%c} ", open, neg ? "$-$" : "", s.c_str(), close);
  } else if (L.fmt == Fmt::RTF) {
    // The first cell of an RTF row is the name column, which is empty on the rows under a
    // coefficient; without it all the numbers would move one column left.
    if (first)
      pputs(prn, "\\qc \\cell ");
    pprintf(prn, "\\qc %c%s%c\\cell ", open, s.c_str(), close);
  } else {
    pprintf(prn, "%*s", L.w2, (open + s + close).c_str());
  }
}

// Ends the current line of a coefficient and starts the next one beneath it. The plain indent is w
// + 2, one more than the name takes, so the closing bracket sticks out by one and the digits end
// under the coefficient's digits.
void end_coeff_row(const Layout &L, PrintBuffer *prn, int n) {
  if (L.fmt == Fmt::TeX) {
    pputs(prn, "\\\\\n");
  } else if (L.fmt == Fmt::RTF) {
    pputs(prn, "\\intbl \\row\n");
    rtf_row_spec(prn, n, true);
    pputs(prn, "\\intbl ");
  } else {
    pprintf(prn, "\n%*s", L.w + 2, "");
  }
}

void print_coeff_rows(const Layout &L, const std::vector<const Model *> &ms, PrintBuffer *prn) {
  const int n = static_cast<int>(ms.size());
  for (const std::string &name : L.pnames) {
    if (L.fmt == Fmt::TeX) {
      pprintf(prn, "%s ", tex_escape(name.c_str()).c_str());
    } else if (L.fmt == Fmt::RTF) {
      rtf_row_spec(prn, n, false);
      pputs(prn, "\\intbl \\qc ");
      put_name(L, prn, name);
      pputs(prn, "\\cell ");
    } else if (static_cast<int>(name.size()) > L.w) {
      // w - 3 bytes of the name, three dots and a blank fill the same w + 1 columns as the padded
      // name in the other branch.
      pprintf(prn, "%.*s... ", L.w - 3, name.c_str());
    } else {
      pprintf(prn, "%-*s ", L.w, name.c_str());
    }
    // Stays true until a model with this coefficient has been printed; empty cells before it do
    // not clear it, which the plain star layout relies on.
    bool first = true;
    for (const Model *m : ms) {
      const int i = param_index(m, L.dset, name);
      if (i < 0) {
        print_empty_cell(L, prn);
        continue;
      }
      const double b = std::fabs(m->coeffs[i]) <= 1e-13 ? 0 : m->coeffs[i];
      const char *st = L.f.do_asts ? stars_of(model_coeff_pvalue(m, i)) : "";
      if (L.fmt == Fmt::TeX) {
        const TexStars ts = tex_stars_of(st);
        pprintf(prn, "& %s%s%s%s ", ts.pad, b < 0 && !missing(b) ? "$-$" : "",
                num(L, std::fabs(b)).c_str(), ts.stars);
      } else if (L.fmt == Fmt::RTF) {
        // a number without stars gets three blanks in their place
        pprintf(prn, "\\qc %s%s\\cell ", num(L, b).c_str(), L.f.do_asts && !*st ? "   " : st);
      } else if (L.f.do_asts) {
        // The three star columns hang into the next column's space, so every later number is given
        // 3 fewer. With w = 8 and w2 = 13 the digits end at columns 22, 35 and 48, and a blank
        // cell in between keeps that step.
        pprintf(prn, "%*s%-3s", first ? L.w2 : L.w2 - 3, num(L, b).c_str(), st);
      } else {
        pprintf(prn, "%*s", L.w2, num(L, b).c_str());
      }
      first = false;
    }
    // Row 0 holds the standard errors or t-ratios and row 1, printed only on request, the
    // p-values.
    for (int row = 0; row < (L.f.do_pvals ? 2 : 1); row++) {
      end_coeff_row(L, prn, n);
      first = true;
      for (const Model *m : ms) {
        const int i = param_index(m, L.dset, name);
        if (i < 0) {
          // An absent first model still needs the empty name cell that print_sub_cell would
          // otherwise have written.
          if (L.fmt == Fmt::RTF && first)
            pputs(prn, "\\qc \\cell ");
          first = false;
          print_empty_cell(L, prn);
          continue;
        }
        double x;
        if (row == 1)
          x = model_coeff_pvalue(m, i);
        else if (L.f.use_tstats)
          x = m->std_errors[i] > 0 ? m->coeffs[i] / m->std_errors[i] : NAN;
        else
          x = m->std_errors[i];
        print_sub_cell(L, prn, x, row == 1, first);
        first = false;
      }
    }
    pputs(prn, L.fmt == Fmt::TeX   ? "\\\\ [4pt] \n"
               : L.fmt == Fmt::RTF ? "\\intbl \\row\n"
                                   : "\n\n");
  }
}

// A log-likelihood: figs significant digits without a trailing point.
std::string lnl_text(const Layout &L, double x) {
  char buf[64];
  g_snprintf(buf, sizeof buf, "%#.*g", L.f.figs, x);
  size_t n = std::strlen(buf);
  if (n > 0 && (buf[n - 1] == '.' || buf[n - 1] == ','))
    buf[n - 1] = '\0';
  return buf;
}

// Must run before the footers, because it records in L whether a logit or probit R-squared was
// shown. The plain label width w + 1 makes these numbers end in the same columns as the
// coefficients.
void print_stats_rows(Layout &L, const std::vector<const Model *> &ms, PrintBuffer *prn) {
  const int n = static_cast<int>(ms.size());
  const int lw = L.w + 1;
  const int figs = L.f.figs;
  // One row definition serves all the statistics rows; the later ones only open with \intbl.
  if (L.fmt == Fmt::RTF)
    rtf_row_spec(prn, n, false);
  if (L.fmt == Fmt::TeX)
    pputs(prn, "$n$ ");
  else if (L.fmt == Fmt::RTF)
    pputs(prn, "\\intbl \\qc n\\cell ");
  else
    pprintf(prn, "%*s", lw, "n");
  for (const Model *m : ms) {
    if (L.fmt == Fmt::TeX)
      pprintf(prn, "& %d ", m->n_used_obs);
    else if (L.fmt == Fmt::RTF)
      pprintf(prn, "\\qc %d\\cell ", m->n_used_obs);
    else
      pprintf(prn, "%*d", L.w2, m->n_used_obs);
  }
  pputs(prn, L.fmt == Fmt::TeX ? "\\\\\n" : L.fmt == Fmt::RTF ? "\\intbl \\row\n\\intbl " : "\n");

  bool any_r2 = false, any_lnl = false, same_df = true;
  for (const Model *m : ms) {
    any_r2 = any_r2 || !missing(m->r_squared);
    any_lnl = any_lnl || !missing(m->log_likelihood);
    // R-squared is comparable as it stands only when all models have the same degrees of freedom;
    // if any differs from the first, the row switches to the adjusted figure. A table of one model
    // therefore shows the plain R-squared.
    same_df = same_df && m->df_num == ms[0]->df_num && m->resid_df == ms[0]->resid_df;
  }
  if (!any_r2 && !any_lnl)
    return;
  const char *blank = L.fmt == Fmt::TeX ? "& " : L.fmt == Fmt::RTF ? "\\qc \\cell " : nullptr;
  if (any_r2) {
    if (L.fmt == Fmt::TeX)
      pputs(prn, same_df ? "$R^2$ " : "$\\bar R^2$ ");
    else if (L.fmt == Fmt::RTF)
      pprintf(prn, "\\qc %s\\cell ", same_df ? "R{\\super 2}" : "Adj. R{\\super 2}");
    else
      pprintf(prn, "%*s", lw, same_df ? "R-squared" : "Adj. R^2");
    for (const Model *m : ms) {
      const bool pseudo = m->command == CMD_LOGIT || m->command == CMD_PROBIT;
      // Logit and probit keep r_squared even in an adjusted row, and the footer explains that it
      // is a pseudo measure.
      const double r2 = same_df || pseudo ? m->r_squared : m->adj_r_squared;
      if (missing(r2)) {
        if (blank != nullptr)
          pputs(prn, blank);
        else
          pprintf(prn, "%*s", L.w2, "");
        continue;
      }
      L.mcfadden = L.mcfadden || pseudo;
      if (L.fmt == Fmt::TeX)
        pprintf(prn, "& %.*f ", figs, r2);
      else if (L.fmt == Fmt::RTF)
        pprintf(prn, "\\qc %.*f\\cell ", figs, r2);
      else
        pprintf(prn, "%*.*f", L.w2, figs, r2);
    }
    pputs(prn, L.fmt == Fmt::TeX ? "\\\\\n" : L.fmt == Fmt::RTF ? "\\intbl \\row\n" : "\n");
  }
  if (!any_lnl) {
    if (L.fmt == Fmt::Plain)
      pputc(prn, '\n');
    return;
  }
  if (L.fmt == Fmt::TeX)
    pputs(prn, "$\\ell$ ");
  else if (L.fmt == Fmt::RTF)
    pputs(prn, any_r2 ? "\\intbl \\qc lnL\\cell " : "\\qc lnL\\cell ");
  else
    pprintf(prn, "%*s", lw, "lnL");
  for (const Model *m : ms) {
    const double ll = m->log_likelihood;
    if (missing(ll)) {
      if (blank != nullptr)
        pputs(prn, blank);
      else
        pprintf(prn, "%*s", L.w2, "");
    } else if (L.fmt == Fmt::TeX) {
      if (ll < 0)
        pprintf(prn, "& $-$%s ", lnl_text(L, -ll).c_str());
      else
        pprintf(prn, "& %s ", lnl_text(L, ll).c_str());
    } else if (L.fmt == Fmt::RTF) {
      pprintf(prn, "\\qc %s\\cell ", lnl_text(L, ll).c_str());
    } else {
      // the point of "%#g" dropped, the number still right-aligned in w2
      pprintf(prn, "%*s", L.w2, lnl_text(L, ll).c_str());
    }
  }
  pputs(prn, L.fmt == Fmt::TeX ? "\\\\\n" : L.fmt == Fmt::RTF ? "\\intbl \\row\n" : "\n\n");
}

// Ordered by number of stars less one, so entry 0 goes with "*" and entry 2 with "***"; this must
// agree with the thresholds in stars_of.
const char *const STAR_NOTES[] = {"significant at the 10 percent level",
                                  "significant at the 5 percent level",
                                  "significant at the 1 percent level"};

// The column heads, the estimators' row when they differ, the coefficient
// rows and the statistics rows, with the strings that open and end the two
// head rows and that come before the coefficients in each format.
struct BodyMarks {
  std::string lead;       // before the heads and before the estimators
  const char *heads_end;  // after the heads
  const char *names_lead; // before the estimators' row (after lead)
  const char *names_end;  // after it
  const char *after;      // before the coefficient rows
};

// Shared skeleton of the three formats. The lead is written a second time when an estimators' row
// follows, so that both head rows start over the first model column.
void print_body(Layout &L, const std::vector<const Model *> &ms, const BodyMarks &m,
                PrintBuffer *prn) {
  pputs(prn, m.lead.c_str());
  print_heads(L, ms, prn);
  pputs(prn, m.heads_end);
  if (!common_estimator(ms)) {
    pputs(prn, m.names_lead);
    pputs(prn, m.lead.c_str());
    print_estimator_names(L, ms, prn);
    pputs(prn, m.names_end);
  }
  pputs(prn, m.after);
  print_coeff_rows(L, ms, prn);
  print_stats_rows(L, ms, prn);
}

// The footer lines: what the brackets hold, the stars, the McFadden note,
// each between the format's lead and end.
void print_footers(const Layout &L, PrintBuffer *prn, const char *lead, const char *end) {
  const bool tex = L.fmt == Fmt::TeX;
  if (L.f.use_tstats)
    pprintf(prn, "%s%s%s", lead,
            tex ? "$t$-statistics in parentheses" : "t-statistics in parentheses", end);
  else
    pprintf(prn, "%sStandard errors in parentheses%s", lead, end);
  if (L.f.do_pvals)
    pprintf(prn, "%s%s%s", lead, tex ? "$p$-values in brackets" : "p-values in brackets", end);
  if (L.f.do_asts) {
    if (L.fmt == Fmt::Plain)
      pprintf(prn, "*   %s\n**  %s\n*** %s\n", STAR_NOTES[0], STAR_NOTES[1], STAR_NOTES[2]);
    else
      for (int k = 0; k < 3; k++)
        pprintf(prn, "%s%s%.*s %s%s", lead, tex ? "{}" : "", k + 1, "***", STAR_NOTES[k], end);
  }
  if (L.mcfadden)
    pprintf(prn, "%s%s%s", lead,
            tex ? "For logit and probit, $R^2$ is McFadden's pseudo-$R^2$"
            : L.fmt == Fmt::RTF
                ? "For logit and probit, R{\\super 2} is McFadden's pseudo-R{\\super 2}"
                : "For logit and probit, R-squared is McFadden's pseudo-R-squared",
            end);
}

void plain_table(Layout &L, const std::vector<const Model *> &ms, const std::string &dep,
                 PrintBuffer *prn) {
  const bool common = common_estimator(ms);
  if (common)
    pprintf(prn, "%s estimates\n", model_estimator_name(ms[0]));
  pprintf(prn, "Dependent variable: %s\n\n", dep.c_str());
  // The lead is w + 4 blanks, and the heads are then centred in columns of w2.
  print_body(L, ms, BodyMarks{std::string(L.w + 4, ' '), "\n", "", "\n", "\n"}, prn);
  print_footers(L, prn, "", "\n");
}

void tex_table(Layout &L, const std::vector<const Model *> &ms, const std::string &dep,
               PrintBuffer *prn) {
  const bool doc = vemzo_print_has_doc_flag(prn) != 0;
  const bool common = common_estimator(ms);
  if (doc)
    pputs(prn, "\\documentclass[11pt]{article}\n\\usepackage{longtable}\n\n\\begin{document}\n");
  // The \subsize macro is used for every bracketed number, so it has to be defined ahead of the
  // table even when no complete document is written.
  pputs(prn, "\n\\newcommand{\\subsize}[1]{\\footnotesize{#1}}\n\n\\begin{center}\n");
  if (common)
    pprintf(prn, "%s estimates\\\\\n", tex_escape(model_estimator_name(ms[0])).c_str());
  pprintf(prn, "Dependent variable: %s \\\\\n\\vspace{1em}\n\n", tex_escape(dep.c_str()).c_str());
  // One left-aligned column for the names and one centred column per model, matching the cells
  // written in each row.
  pprintf(prn, "\\begin{longtable}{l%s}\n", std::string(ms.size(), 'c').c_str());
  // The row end and the " [6pt]" that follows combine into one LaTeX row break with extra space,
  // whether it closes the heads or the estimators' row.
  print_body(L, ms, BodyMarks{"", "\\\\ ", "\n", "\\\\ ", " [6pt] \n"}, prn);
  pputs(prn, "\\end{longtable}\n\n\\vspace{1em}\n");
  print_footers(L, prn, "", "\\\\\n");
  pputs(prn, "\\end{center}\n");
  if (doc)
    pputs(prn, "\n\\end{document}\n");
}

void rtf_table(Layout &L, const std::vector<const Model *> &ms, const std::string &dep,
               PrintBuffer *prn) {
  const bool common = common_estimator(ms);
  const int n = static_cast<int>(ms.size());
  pputs(prn, "{\\rtf1\n");
  if (common)
    pprintf(prn, "\\par \\qc %s estimates\n", model_estimator_name(ms[0]));
  pputs(prn, "\\par \\qc Dependent variable: ");
  put_name(L, prn, dep);
  // Opens an inner group around the table rows; it is closed after the body, and the last brace of
  // the function closes the document itself.
  pputs(prn, "\n\\par\n\\par\n{");
  rtf_row_spec(prn, n, true);
  print_body(L, ms, BodyMarks{"\\intbl \\qc \\cell ", "\\intbl \\row\n", "", "\\intbl \\row\n", ""},
             prn);
  pputs(prn, "}\n\n");
  print_footers(L, prn, "\\par \\qc ", "\n");
  pputs(prn, "\\par\n}\n");
}

// The plain column width: wide enough for the numbers and for model names
// as heads (at most 31 characters counted).
int column_width(const Layout &L, const std::vector<const Model *> &ms) {
  // The width follows the figures: 2 give 11 columns and 3 give 12, anything more 13. This relies
  // on figs having been brought into range already.
  int w2 = L.f.figs >= 1 && L.f.figs <= 3 ? L.f.figs + 9 : 13;
  if (L.f.colheads == 3) {
    int longest = 0;
    for (size_t j = 0; j < ms.size(); j++) {
      const std::string h = model_head(L, ms[j], static_cast<int>(j));
      longest = std::max(longest, static_cast<int>(g_utf8_strlen(h.c_str(), -1)));
    }
    longest = std::min(longest, 31);
    if (longest > 10)
      w2 = 13;
    // Keeps at least two blanks beside the longest name: 12 characters in a width of 13 widen it
    // to 14, and the limit of 31 gives 33.
    if (longest + 1 >= w2)
      w2 = longest + 2;
  }
  return w2;
}

} // namespace

int vemzo_modeltab_refuses_estimator(int ci) {
  switch (ci) {
  case CMD_ARIMA:
  case CMD_BIPROBIT:
  case CMD_DPANEL:
  case CMD_GARCH:
  case CMD_GMM:
  case CMD_INTREG:
  case CMD_MLE:
  case CMD_NLS:
    return 1;
  default:
    return 0;
  }
}

// Returns 0, or an error code with the message set and the table unchanged. On success the table
// holds its own reference to the model.
int vemzo_modeltab_add(Model *pmod, PrintBuffer *prn) {
  if (pmod == nullptr) {
    vemzo_errmsg_set("No model is available");
    return E_UNSPEC;
  }
  const char *refusal = nullptr;
  std::vector<Model *> ms = present();
  if (vemzo_modeltab_refuses_estimator(pmod->command)) {
    refusal = "Sorry, this model can't be put in the model table";
  } else if (!ms.empty() && vemzo_model_get_depvar(pmod) != vemzo_model_get_depvar(ms[0])) {
    refusal = "Can't add model to table -- this model has a different dependent variable";
  } else if (vemzo_modeltab_contains(pmod)) {
    refusal = "Model is already included in the table";
  } else if (static_cast<int>(ms.size()) >= MAX_TABLE_MODELS) {
    refusal = "Model table is full";
  }
  if (refusal != nullptr) {
    vemzo_errmsg_set(refusal);
    return E_DATA;
  }
  vemzo_object_ref(pmod, VEMZO_OBJ_MODEL);
  table().push_back(pmod);
  pputs(prn, "Model added to table\n");
  return 0;
}

void vemzo_modeltab_clear(PrintBuffer *prn) {
  std::vector<Model *> doomed;
  // The table is emptied before any reference is released, so code that runs when a model is
  // destroyed finds an empty table rather than a vector being walked.
  doomed.swap(table());
  bool had = false;
  for (Model *m : doomed) {
    if (m != nullptr) {
      had = true;
      vemzo_object_unref(m, VEMZO_OBJ_MODEL);
    }
  }
  if (had)
    pputs(prn, "Model table cleared\n");
}

// Matches by pointer, not by id as the containment test does. Null or a model not in the table is
// silently ignored.
void vemzo_modeltab_remove(const Model *pmod) {
  auto &v = table();
  auto it = std::find(v.begin(), v.end(), pmod);
  if (pmod == nullptr || it == v.end())
    return;
  // Copied out first because erase invalidates the iterator; the entry is gone before the release,
  // so the table never points at a destroyed model.
  Model *m = *it;
  v.erase(it);
  vemzo_object_unref(m, VEMZO_OBJ_MODEL);
}

int vemzo_modeltab_n_models(void) {
  return static_cast<int>(present().size());
}

// Returns null outside the range. The pointer is borrowed: no reference is added for the caller.
Model *vemzo_modeltab_get_model(int i) {
  std::vector<Model *> ms = present();
  return i >= 0 && i < static_cast<int>(ms.size()) ? ms[i] : nullptr;
}

int vemzo_modeltab_contains(const Model *pmod) {
  if (pmod == nullptr)
    return 0;
  for (const Model *m : present())
    if (same_model(m, pmod))
      return 1;
  return 0;
}

int vemzo_modeltab_print(const Dataset *dset, PrintBuffer *prn) {
  std::vector<Model *> ms = present();
  return vemzo_modeltab_print_models(ms.data(), static_cast<int>(ms.size()), nullptr, dset, prn);
}

// Works on the caller's list, not the table, and leaves it untouched. Null entries are skipped, a
// null format means the defaults, and the dependent variable shown is that of the first model.
int vemzo_modeltab_print_models(Model *const *models, int n, const ModelTableFormat *f,
                                const Dataset *dset, PrintBuffer *prn) {
  std::vector<const Model *> ms;
  for (int j = 0; j < n; j++)
    if (models[j] != nullptr)
      ms.push_back(models[j]);
  if (ms.empty()) {
    vemzo_errmsg_set("The model table is empty");
    return E_DATA;
  }
  Layout L;
  if (f != nullptr)
    L.f = *f;
  // Done before the column width is worked out, since that depends on figs.
  L.f.figs = std::clamp(L.f.figs, 2, 6);
  L.dset = dset;
  L.fmt = tex_format(prn) ? Fmt::TeX : rtf_format(prn) ? Fmt::RTF : Fmt::Plain;
  for (const Model *m : ms)
    for (int i = 0; i < m->n_coeffs; i++) {
      // A name is added once, when first met, so a coefficient that only the second model has
      // comes after all those of the first.
      std::string nm = param_name(m, dset, i);
      if (std::find(L.pnames.begin(), L.pnames.end(), nm) == L.pnames.end())
        L.pnames.push_back(nm);
    }
  size_t longest = 0;
  for (const std::string &nm : L.pnames)
    longest = std::max(longest, nm.size());
  L.w = std::clamp(static_cast<int>(longest), 8, 15);
  L.w2 = column_width(L, ms);
  const std::string dep = vemzo_model_get_depvar_name(ms[0], dset);
  // Numbers must have a decimal point whatever the user's locale. There is no return before the
  // matching pop, and none may be added, or the locale would stay switched.
  vemzo_push_c_numeric_locale();
  if (L.fmt == Fmt::TeX)
    tex_table(L, ms, dep, prn);
  else if (L.fmt == Fmt::RTF)
    rtf_table(L, ms, dep, prn);
  else
    plain_table(L, ms, dep, prn);
  vemzo_pop_c_numeric_locale();
  return 0;
}

int vemzo_modeltab_write_file(const char *fname, OptionFlags opt, Model *const *models, int n,
                              const ModelTableFormat *f, const Dataset *dset, PrintBuffer *out) {
  // Checked before the file is opened, so an empty list cannot disturb an existing file.
  if (std::none_of(models, models + n, [](const Model *m) { return m != nullptr; })) {
    vemzo_errmsg_set("The model table is empty");
    return E_DATA;
  }
  char path[FILENAME_MAX];
  // Copying would cut a long name silently and the table would go to a different file, hence the
  // refusal.
  if (std::strlen(fname) >= sizeof path) {
    vemzo_errmsg_sprintf("modeltab --output: the file name is too long");
    return E_INVARG;
  }
  g_strlcpy(path, fname, sizeof path);
  if (int err = vemzo_maybe_prepend_dir(path); err)
    return err;
  // The suffix alone picks the format, and its case matters: ".tex" gives TeX, ".rtf" gives RTF
  // and anything else, ".TEX" included, plain text.
  const bool tex = g_str_has_suffix(path, ".tex");
  if ((opt & vemzo_opt('C')) && !tex) {
    vemzo_errmsg_set("modeltab --complete: a complete document is written only to a .tex file");
    return E_BADCOMBO;
  }
  int err = 0;
  PrintBuffer *prn = vemzo_print_new_with_filename(path, &err);
  if (prn == nullptr)
    return err;
  if (tex) {
    vemzo_print_set_format(prn, VEMZO_FORMAT_TEX);
    if (opt & vemzo_opt('C'))
      vemzo_print_toggle_doc_flag(prn);
  } else if (g_str_has_suffix(path, ".rtf")) {
    vemzo_print_set_format(prn, VEMZO_FORMAT_RTF);
  }
  err = vemzo_modeltab_print_models(models, n, f, dset, prn);
  int cerr = vemzo_print_close(prn); // frees prn; the file is replaced only now
  // The buffer is closed even when printing failed, and the printing error, being the earlier one,
  // takes precedence over a closing error.
  if (!err && cerr)
    err = cerr;
  if (!err)
    pprintf(out, "wrote %s\n", path);
  return err;
}
