// TeX of an estimated model: the coefficient table with the main statistics, or the estimated
// equation with standard errors or t-ratios under the coefficients; and the model window's
// LaTeX actions that show, copy or save it.
#include "models/texmodel.h"

#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "core/vemzo.h"
#include "models/modelwin.h"
#include "models/texrtf.h"
#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"
#include "vemzo/richtext.h"
#include "vemzo/texformat.h"
#include "windows/textout.h"
#include "windows/viewers.h"

namespace {

// Infinities count as missing as well as NaN, so an overflowed statistic is shown as NA or dropped
// instead of being printed.
bool missing(double x) {
  return !std::isfinite(x);
}

// A number as the two halves of an r@{d}l pair, written with the printf format fmt ("%.4f",
// "%.6g"...) in the C locale: "int&frac", "$-$" before a negative value.
std::string tex_pair(double x, const char *fmt) {
  // The two-column span takes the place of the int&frac pair, so the row keeps its cell count.
  // Both tables in this file test for missing values before calling.
  if (missing(x)) {
    return "\\multicolumn{2}{c}{}";
  }
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  // The absolute value is formatted because the sign is added separately in math mode. The C
  // locale guarantees a '.' to split on below, whatever the user's decimal character is.
  g_ascii_formatd(num, sizeof num, fmt, std::fabs(x));
  std::string s = num;
  std::string out = x < 0 ? "$-$" : "";
  // The exponent is cut off before the split at the point, so it can be set as a power of ten
  // after the fraction. With "%.4g", -0.000015 prints as 1.5e-05 and ends as "$-$1&5$\times
  // 10^{-5}$".
  const size_t e = s.find_first_of("eE");
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string pow10 = e == std::string::npos ? "" : s.substr(e + 1);
  const size_t dot = mant.find('.');
  // The '&' replaces the point, which the column specification prints instead. A number without a
  // point, such as 12, still gets its '&' ("12&"), since each pair must fill two cells.
  out += dot == std::string::npos ? mant + "&" : mant.substr(0, dot) + "&" + mant.substr(dot + 1);
  if (!pow10.empty()) {
    // Going through atoi drops the plus sign and leading zeros of the exponent: "+06" becomes 6
    // and "-05" becomes -5.
    out += "$\\times 10^{" + std::to_string(std::atoi(pow10.c_str())) + "}$";
  }
  return out;
}

// The format of column col: the custom one of the "Tabular options" dialog when in force (""
// hides the column), else the digits setting as significant digits (p-values with 4 decimal
// places).
std::string column_format(int col) {
  if (tex_using_custom_tabular()) {
    return tex_column_format(col);
  }
  if (col == TEX_COL_PVALUE) {
    return "%.4f";
  }
  return "%." + std::to_string(get_vemzo_digits()) + "g";
}

std::string param_name(const Model *pmod, const Dataset *dset, int i) {
  char name[VNAMELEN * 2] = "";
  vemzo_model_get_param_name(pmod, dset, i, name);
  return name;
}

std::string obs_label(int t, const Dataset *dset) {
  char obs[OBSLEN] = {0};
  // Without a dataset there are no date labels, so the zero-based index is shown as a one-based
  // observation number: t = 0 gives "1".
  if (dset == nullptr) {
    return std::to_string(t + 1);
  }
  ntolabel(obs, t, dset);
  return obs;
}

bool is_time_series(const Dataset *dset) {
  return dset != nullptr &&
         (dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES);
}

void tex_heading(const Model *pmod, const Dataset *dset, PrintBuffer *prn) {
  const std::string t1 = obs_label(pmod->sample_first, dset);
  const std::string t2 = obs_label(pmod->sample_last, dset);
  pputs(prn, "\\begin{center}\n");
  // Only a positive id is printed as a model number; otherwise the heading starts with the
  // estimator name.
  if (pmod->id > 0) {
    pprintf(prn, _("Model %d: %s, using observations %s--%s"), pmod->id,
            tex_escape(model_estimator_name(pmod)).c_str(), t1.c_str(), t2.c_str());
  } else {
    pprintf(prn, _("%s, using observations %s--%s"), tex_escape(model_estimator_name(pmod)).c_str(),
            t1.c_str(), t2.c_str());
  }
  pprintf(prn, " ($%s = %d$)\\\\\n", is_time_series(dset) ? "T" : "n", pmod->n_used_obs);
  pprintf(prn, "%s: %s\\\\\n", _("Dependent variable"),
          tex_escape(vemzo_model_get_depvar_name(pmod, dset)).c_str());
  if (pmod->vcv_name != nullptr) {
    pprintf(prn, "%s: %s\\\\\n", _("Standard errors"), tex_escape(pmod->vcv_name).c_str());
  }
  pputs(prn, "\\end{center}\n\n");
}

void tex_coeff_table(const Model *pmod, const Dataset *dset, PrintBuffer *prn) {
  // The local decimal character is used only in the r@{}l column specification. The cells hold
  // just the digits on either side of it, so this one place sets the separator for the whole
  // table.
  const char d = get_local_decpoint();
  // The index c has to mean the same column in heads, fmts and vals, and it is also the number
  // passed to column_format. Reordering one of them means reordering all.
  const char *heads[4] = {_("Coefficient"), _("Std.\\ Error"),
                          pmod->use_normal ? _("$z$") : _("$t$-ratio"), _("p-value")};
  std::string fmts[4];
  int shown = 0;
  for (int c = 0; c < 4; c++) {
    fmts[c] = column_format(c);
    // An empty format hides its column. The count sets how many r@{}l pairs are declared, and the
    // heading and row loops skip the same columns, so the cells match the declaration.
    shown += !fmts[c].empty();
  }
  pputs(prn, "\\begin{center}\n\\begin{tabular}{l");
  for (int c = 0; c < shown; c++) {
    pprintf(prn, "r@{%c}l", d);
  }
  pputs(prn, "}\n");
  for (int c = 0; c < 4; c++) {
    if (!fmts[c].empty()) {
      pprintf(prn, " & \\multicolumn{2}{c}{%s}", heads[c]);
    }
  }
  pputs(prn, " \\\\[1ex]\n");
  for (int i = 0; i < pmod->n_coeffs; i++) {
    const double b = pmod->coeffs[i];
    const double se = pmod->std_errors != nullptr ? pmod->std_errors[i] : NAN;
    // The test se > 0 is also false for NaN, so a zero or missing standard error gives an NA ratio
    // and no division by zero.
    const double vals[4] = {b, se, se > 0 ? b / se : NAN, model_coeff_pvalue(pmod, i)};
    pputs(prn, tex_escape(param_name(pmod, dset, i).c_str()).c_str());
    for (int c = 0; c < 4; c++) {
      if (fmts[c].empty()) {
        continue;
      }
      if (missing(vals[c])) {
        // NA has no decimal point to align on, so it spans both halves of the pair.
        pprintf(prn, " & \\multicolumn{2}{c}{%s}", _("NA"));
      } else {
        pprintf(prn, " & %s", tex_pair(vals[c], fmts[c].c_str()).c_str());
      }
    }
    pputs(prn, " \\\\\n");
  }
  pputs(prn, "\\end{tabular}\n\\end{center}\n\n");
}

void tex_stats_table(const Model *pmod, PrintBuffer *prn) {
  const char d = get_local_decpoint();
  // N_ only marks the labels for translation; the lookup happens through _ in the loop below. The
  // labels already contain TeX markup and so are not passed through tex_escape.
  const struct {
    const char *label;
    double value;
  } rows[] = {
      {N_("Mean dependent var"), pmod->ybar},
      {N_("S.D. dependent var"), pmod->sdy},
      {N_("Sum squared resid"), pmod->error_ss},
      {N_("S.E. of regression"), pmod->sigma},
      {N_("$R^2$"), pmod->r_squared},
      {N_("Adjusted $R^2$"), pmod->adj_r_squared},
      {N_("Log-likelihood"), pmod->log_likelihood},
      {N_("Akaike criterion"), pmod->info_criteria[0]},
      {N_("Schwarz criterion"), pmod->info_criteria[1]},
      {N_("Hannan--Quinn"), pmod->info_criteria[2]},
  };
  // The digits setting applies here even when custom tabular options are in force, as those cover
  // only the coefficient columns.
  const std::string fmt = "%." + std::to_string(get_vemzo_digits()) + "g";
  // The rows are collected first so that a model with no usable statistic gets no table at all,
  // rather than an empty tabular.
  std::string body;
  for (const auto &r : rows) {
    if (!missing(r.value)) {
      body += std::string(_(r.label)) + " & " + tex_pair(r.value, fmt.c_str()) + " \\\\\n";
    }
  }
  if (body.empty()) {
    return;
  }
  pprintf(prn, "\\begin{center}\n\\begin{tabular}{lr@{%c}l}\n", d);
  pputs(prn, body.c_str());
  pputs(prn, "\\end{tabular}\n\\end{center}\n");
}

// A coefficient or its standard error in the equation: "%#.3g" without a trailing point.
std::string eqn_number(double x) {
  // The '#' flag keeps trailing zeros, so 0.5 gives "0.500", but it also leaves a bare point on
  // 123 ("123."), which is removed below. 1234567 prints as 1.23e+06 and becomes "1.23\times
  // 10^{6}". g_snprintf follows the current numeric locale, so the caller must have switched to
  // the C one.
  char buf[64];
  g_snprintf(buf, sizeof buf, "%#.3g", x);
  std::string s = buf;
  if (!s.empty() && s.back() == '.') {
    s.pop_back();
  }
  const size_t e = s.find_first_of("eE");
  if (e != std::string::npos) {
    s = s.substr(0, e) + "\\times 10^{" + std::to_string(std::atoi(s.c_str() + e + 1)) + "}";
  }
  return s;
}

void tex_equation(const Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const bool tratio = (opt & vemzo_opt('T')) != 0;
  // eqn_number and the %.3f below need a '.' as decimal point. The push must be matched by the pop
  // near the end, so an early return between them would leave the locale switched.
  vemzo_push_c_numeric_locale();
  pputs(prn, "\\begin{eqnarray*}\n");
  pprintf(prn, "\\widehat{\\mbox{%s}} & = & ",
          tex_escape(vemzo_model_get_depvar_name(pmod, dset)).c_str());
  for (int i = 0; i < pmod->n_coeffs; i++) {
    // A new row starts after every four terms, so ten coefficients break before the fifth and
    // ninth. The two '&' skip the left-hand side and the equals sign, keeping the terms aligned.
    if (i > 0 && i % 4 == 0) {
      pputs(prn, "\\\\\n & & ");
    }
    const double b = pmod->coeffs[i];
    const double se = pmod->std_errors != nullptr ? pmod->std_errors[i] : NAN;
    const double under = tratio ? (se > 0 ? b / se : NAN) : se;
    const std::string below = missing(under) ? "\\mbox{NA}" : eqn_number(under);
    // With has_const set, the first coefficient is written as the constant: no variable name, and
    // its own sign kept. The other terms carry their sign in the " + " or " - " before them, hence
    // the absolute value: -0.5 gives " - 0.500".
    const bool bare = i == 0 && pmod->has_const;
    const std::string num = missing(b) ? "\\mbox{NA}" : eqn_number(bare ? b : std::fabs(b));
    if (!bare) {
      pputs(prn, b < 0 ? " - " : " + ");
    }
    pprintf(prn, "\\mathop{%s}\\limits_{(%s)}", num.c_str(), below.c_str());
    if (!bare) {
      pprintf(prn, "\\,\\mbox{%s}", tex_escape(param_name(pmod, dset, i).c_str()).c_str());
    }
  }
  pputs(prn, "\n\\end{eqnarray*}\n\n");
  pprintf(prn, "\\[ %s = %d", is_time_series(dset) ? "T" : "n", pmod->n_used_obs);
  // The log-likelihood stands in only when the adjusted R-squared is missing; with neither, just
  // the sample size is shown.
  if (!missing(pmod->adj_r_squared)) {
    pprintf(prn, " \\quad \\bar{R}^2 = %.3f", pmod->adj_r_squared);
  } else if (!missing(pmod->log_likelihood)) {
    pprintf(prn, " \\quad \\ln L = %s", eqn_number(pmod->log_likelihood).c_str());
  }
  pputs(prn, " \\]\n");
  vemzo_pop_c_numeric_locale();
  pprintf(prn, "\\begin{center}\n(%s)\n\\end{center}\n",
          tratio ? _("$t$-ratios in parentheses") : _("standard errors in parentheses"));
}

// The model window's LaTeX action: the table, or the equation for an "Eqn" action.
void model_tex_action(GtkAction *action, gpointer data, int what) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  const char *name = action != nullptr ? gtk_action_get_name(action) : "";
  // The choice rests on the action's name containing "Eqn", so renaming a menu action can change
  // its output. A null action or name gives the table.
  const bool eqn = name != nullptr && std::strstr(name, "Eqn") != nullptr;
  // VEMZO_FORMAT_EQN is the bit that tex_print_model tests to choose the equation over the tables.
  special_text_handler(vwin, VEMZO_FORMAT_TEX | (eqn ? VEMZO_FORMAT_EQN : 0), what);
}

} // namespace

int tex_print_model(const Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  // The helpers use pmod and its coeffs without further checks, so a model that fails here is
  // turned away before anything is written. Null std_errors are allowed and show up as NA.
  if (pmod == nullptr || pmod->error != 0 || pmod->n_coeffs < 1 || pmod->coeffs == nullptr) {
    return E_DATA;
  }
  if (vemzo_print_get_format(prn) & VEMZO_FORMAT_EQN) {
    // Only the equation reads opt, where 'T' puts t-ratios instead of standard errors under the
    // coefficients.
    tex_equation(pmod, dset, opt, prn);
  } else {
    tex_heading(pmod, dset, prn);
    tex_coeff_table(pmod, dset, prn);
    tex_stats_table(pmod, prn);
  }
  return 0;
}

void model_tex_view(GtkAction *action, gpointer vwin) {
  model_tex_action(action, vwin, OUTPUT_VIEW);
}

void model_tex_copy(GtkAction *action, gpointer vwin) {
  model_tex_action(action, vwin, OUTPUT_COPY);
}

void model_tex_save(GtkAction *action, gpointer vwin) {
  model_tex_action(action, vwin, OUTPUT_SAVE);
}
