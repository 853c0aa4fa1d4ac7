// Plain-text printing of a model: heading, coefficient table, statistics
// block, extra lines, notes, dropped regressors and attached tests.
#include <vemzo/model.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>

namespace {

bool finite(double x) {
  return std::isfinite(x);
}

// Six significant digits, trailing zeros kept so that columns line up.
std::string fmt_num(double x) {
  if (!finite(x)) {
    return "NA";
  }
  // The # flag keeps trailing zeros: 2 prints as 2.00000 and 1234567 as 1.23457e+06.
  char buf[64];
  g_snprintf(buf, sizeof buf, "%#.6g", x);
  return buf;
}

std::string fmt_pvalue(double p) {
  if (!finite(p)) {
    return "NA";
  }
  char buf[64];
  // Four decimals would show a small p-value as zero: 0.00002 would read 0.0000, so it is printed
  // as 2.00e-05.
  if (p < 1e-4) {
    g_snprintf(buf, sizeof buf, "%.2e", p);
  } else {
    g_snprintf(buf, sizeof buf, "%.4f", p);
  }
  return buf;
}

// The bounds are strict, so a p-value of exactly 0.05 gets one star, not two.
const char *stars(double p) {
  if (!finite(p)) {
    return "";
  }
  return p < 0.01 ? "***" : p < 0.05 ? "**" : p < 0.10 ? "*" : "";
}

// The observation label of t, from the dataset when it covers t.
std::string obs_label(int t, const Dataset *dset) {
  char buf[OBSLEN + 8];
  if (dset != nullptr && t >= 0 && t < dset->obs_count) {
    ntolabel(buf, t, dset);
  } else {
    // Without a label from the dataset the observation is numbered from 1, so t = 0 prints as 1.
    g_snprintf(buf, sizeof buf, "%d", t + 1);
  }
  return buf;
}

// Returns NULL when the series cannot be named. The heading then omits its weight line, while
// print_dropped falls back to the number.
const char *series_name_of(int v, const Dataset *dset) {
  if (v == 0) {
    return "const";
  }
  if (dset != nullptr && v > 0 && v < dset->series_count && dset->series_names != nullptr) {
    return dset->series_names[v];
  }
  return nullptr;
}

void print_heading(const Model *pmod, const Dataset *dset, PrintBuffer *prn) {
  if (pmod->id > 0) {
    pprintf(prn, "Model %d: ", pmod->id);
  }
  const int t1 = pmod->sample_first, t2 = pmod->sample_last;
  // Both ends are included. A sample from 2 to 9 spans 8 observations; with 7 used, the heading
  // adds (n = 7) and reports 1 dropped.
  const int span = t2 - t1 + 1;
  pprintf(prn, "%s, using observations %s-%s", model_estimator_name(pmod),
          obs_label(t1, dset).c_str(), obs_label(t2, dset).c_str());
  // A model with a sample mask shows n even when it equals the span.
  const bool masked = pmod->sample_mask != nullptr;
  if (masked || pmod->n_used_obs != span) {
    pprintf(prn, " (n = %d)", pmod->n_used_obs);
  }
  pputc(prn, '\n');
  if (span > pmod->n_used_obs && pmod->n_used_obs > 0) {
    pprintf(prn, "Missing or incomplete observations dropped: %d\n", span - pmod->n_used_obs);
  }
  const char *dv = vemzo_model_get_depvar_name(pmod, dset);
  if (dv != nullptr && *dv != '\0') {
    pprintf(prn, "Dependent variable: %s\n", dv);
  }
  if (pmod->weight_var > 0) {
    const char *wn = series_name_of(pmod->weight_var,
                                    pmod->estimation_dataset ? pmod->estimation_dataset : dset);
    if (wn != nullptr) {
      pprintf(prn, "Variable used as weight: %s\n", wn);
    }
  }
  // The stored name starts with a keyword that picks the wording. The numbers given to strncmp and
  // added to v are the lengths of the prefixes and must change along with them: "Clustered by "
  // has 13 characters, so "Clustered by firm" prints "firm".
  if (pmod->vcv_name != nullptr && *pmod->vcv_name != '\0') {
    const char *v = pmod->vcv_name;
    if (strncmp(v, "HC", 2) == 0 && strncmp(v, "HAC", 3) != 0) {
      pprintf(prn, "Heteroskedasticity-robust standard errors, variant %s\n", v);
    } else if (strncmp(v, "HAC, ", 5) == 0) {
      pprintf(prn, "HAC standard errors, %s\n", v + 5);
    } else if (strncmp(v, "Clustered by ", 13) == 0) {
      pprintf(prn, "Standard errors clustered by %s\n", v + 13);
    } else if (strncmp(v, "Arellano, ", 10) == 0) {
      pprintf(prn, "Robust (Arellano) standard errors, %s\n", v + 10);
    } else {
      pprintf(prn, "Standard errors: %s\n", v);
    }
  }
}

// Prints one row for each coefficient under a heading. The heading and the rows use the same
// column widths, so a change to one format string needs the same change in the other and in the
// length of the rule.
void print_coeff_table(const Model *pmod, const Dataset *dset, PrintBuffer *prn) {
  const int k = pmod->n_coeffs;
  std::vector<std::string> names(k);
  size_t w = 8;
  for (int i = 0; i < k; i++) {
    char buf[VNAMELEN];
    // The name is copied into a string at once, because buf lasts for one pass of the loop only.
    names[i] = vemzo_model_get_param_name(pmod, dset, i, buf);
    w = std::max(w, names[i].size());
  }
  const int nw = static_cast<int>(w) + 2;
  const bool have_se = pmod->std_errors != nullptr;
  // binary models show the slopes at the means in place of the p-values
  size_t slopes_size = 0;
  const auto *slopes =
      static_cast<const double *>(vemzo_model_get_data_full(pmod, "slopes", nullptr, &slopes_size));
  // slopes_size is in bytes: three coefficients need 24 with 8-byte doubles. A shorter block is
  // ignored, since the loop below would read past its end.
  if (slopes != nullptr && slopes_size < static_cast<size_t>(k) * sizeof(double)) {
    slopes = nullptr;
  }
  pputc(prn, '\n');
  if (have_se) {
    pprintf(prn, "  %-*s%14s%14s%10s%12s\n", nw, "", "coefficient", "std. error",
            pmod->use_normal ? "z" : "t-ratio", slopes != nullptr ? "slope" : "p-value");
    // 50 is the sum of the four number columns, 14 + 14 + 10 + 12. With names of up to 8
    // characters nw is 10 and the rule is 60 long.
    pprintf(prn, "  %s\n", std::string(static_cast<size_t>(nw) + 50, '-').c_str());
  } else {
    pprintf(prn, "  %-*s%14s\n", nw, "", "coefficient");
    pprintf(prn, "  %s\n", std::string(static_cast<size_t>(nw) + 14, '-').c_str());
  }
  for (int i = 0; i < k; i++) {
    double b = pmod->coeffs != nullptr ? pmod->coeffs[i] : NAN;
    if (!have_se) {
      pprintf(prn, "  %-*s%14s\n", nw, names[i].c_str(), fmt_num(b).c_str());
      continue;
    }
    double se = pmod->std_errors[i];
    // A zero or missing standard error gives NA instead of a division by zero.
    double t = finite(se) && se > 0 ? b / se : NAN;
    double p = model_coeff_pvalue(pmod, i);
    char tbuf[64] = "NA";
    if (finite(t)) {
      g_snprintf(tbuf, sizeof tbuf, "%.3f", t);
    }
    // The stars come from the p-value even when the last column shows the slope in its place.
    const char *st = stars(p);
    std::string last = fmt_pvalue(p);
    if (slopes != nullptr) {
      last = finite(slopes[i]) ? fmt_num(slopes[i]) : "";
    }
    // The stars follow the last column without padding, so they stand outside the ruled width and
    // do not disturb the alignment.
    pprintf(prn, "  %-*s%14s%14s%10s%12s%s%s\n", nw, names[i].c_str(), fmt_num(b).c_str(),
            fmt_num(se).c_str(), tbuf, last.c_str(), *st ? " " : "", st);
  }
}

// Gathers the statistics first and prints them afterwards, two on a line. Entries that are not
// finite are left out and later ones move up, so a statistic has no fixed place in the block.
void print_stats_block(const Model *pmod, PrintBuffer *prn) {
  std::vector<std::pair<std::string, std::string>> items;
  auto add = [&](const std::string &label, double x) {
    if (finite(x)) {
      items.emplace_back(label, fmt_num(x));
    }
  };
  add("Mean dependent var", pmod->ybar);
  add("S.D. dependent var", pmod->sdy);
  add("Sum squared resid", pmod->error_ss);
  add("S.E. of regression", pmod->sigma);
  const bool pseudo = pmod->command == CMD_LOGIT || pmod->command == CMD_PROBIT;
  add(pseudo ? "McFadden R-squared" : "R-squared", pmod->r_squared);
  add("Adjusted R-squared", pmod->adj_r_squared);
  // The same field holds a chi-square or an F statistic, as chisq_test says. The F form also needs
  // positive residual degrees of freedom; without them neither the statistic nor its p-value
  // appears.
  if (finite(pmod->fstat) && pmod->df_num > 0) {
    char label[64];
    if (pmod->chisq_test) {
      g_snprintf(label, sizeof label, "Chi-square(%d)", pmod->df_num);
      add(label, pmod->fstat);
      add("p-value", chisq_cdf_comp(pmod->df_num, pmod->fstat));
    } else if (pmod->resid_df > 0) {
      g_snprintf(label, sizeof label, "F(%d, %d)", pmod->df_num, pmod->resid_df);
      add(label, pmod->fstat);
      add("P-value(F)", snedecor_cdf_comp(pmod->df_num, pmod->resid_df, pmod->fstat));
    }
  }
  add("Log-likelihood", pmod->log_likelihood);
  add("Akaike criterion", pmod->info_criteria[0]);
  add("Schwarz criterion", pmod->info_criteria[1]);
  add("Hannan-Quinn", pmod->info_criteria[2]);
  add("rho", pmod->rho);
  add("Durbin-Watson", pmod->durbin_watson);
  // Returning before the newline avoids a stray blank line for a model without statistics.
  if (items.empty() && pmod->n_stats == 0) {
    return;
  }
  pputc(prn, '\n');
  // Seven entries make four lines, the last with a single entry.
  for (size_t i = 0; i < items.size(); i += 2) {
    pprintf(prn, "%-20s%14s", items[i].first.c_str(), items[i].second.c_str());
    if (i + 1 < items.size()) {
      pprintf(prn, "   %-20s%14s", items[i + 1].first.c_str(), items[i + 1].second.c_str());
    }
    pputc(prn, '\n');
  }
  // The model's own extra statistics come after the pairs, one on each line. A text, when present,
  // takes precedence over the numeric value.
  for (int i = 0; i < pmod->n_stats; i++) {
    const ModelStat &s = pmod->stats[i];
    std::string v = s.text != nullptr ? std::string(s.text) : fmt_num(s.value);
    pprintf(prn, "%s = %s\n", s.label, v.c_str());
  }
}

void print_dropped(const Model *pmod, const Dataset *dset, PrintBuffer *prn) {
  const int *dl = pmod->dropped_list;
  if (dl == nullptr || dl[0] < 1) {
    return;
  }
  pputs(prn, "Omitted due to exact collinearity:");
  for (int i = 1; i <= dl[0]; i++) {
    const char *nm = series_name_of(dl[i], dset);
    if (nm != nullptr) {
      pprintf(prn, " %s", nm);
    } else {
      pprintf(prn, " %d", dl[i]);
    }
  }
  pputc(prn, '\n');
}

// Prints one attached test; both printmodel and vemzo_model_print_last_test go through it. The
// name, hypothesis, statistic label and p-value are optional, but the value itself is printed in
// any case.
void print_test(const ModelTest &t, PrintBuffer *prn) {
  pprintf(prn, "%s -\n", t.name != nullptr ? t.name : "Test");
  if (t.h0 != nullptr && *t.h0 != '\0') {
    pprintf(prn, "  Null hypothesis: %s\n", t.h0);
  }
  if (t.stat_text != nullptr && *t.stat_text != '\0') {
    pprintf(prn, "  Test statistic: %s = %g\n", t.stat_text, t.value);
  } else {
    pprintf(prn, "  Test statistic: %g\n", t.value);
  }
  if (finite(t.pvalue)) {
    pprintf(prn, "  with p-value = %g\n", t.pvalue);
  }
}

} // namespace

// Prints the heading, the coefficient table and then the optional parts, each set off by a blank
// line. Arguments are checked first, and a model that carries an error prints nothing and returns
// its own code.
int printmodel(Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (pmod == nullptr || prn == nullptr) {
    return E_INVARG;
  }
  if (pmod->error != 0) {
    return pmod->error;
  }
  // Series numbers and observation labels belong to the data the model was estimated on, so a
  // dataset attached to the model takes precedence over the caller's.
  const Dataset *d = pmod->estimation_dataset != nullptr ? pmod->estimation_dataset : dset;
  print_heading(pmod, d, prn);
  print_coeff_table(pmod, d, prn);
  // With this option the output ends after the coefficient table, so notes, dropped regressors and
  // tests are left out along with the statistics.
  if (opt & vemzo_opt('S')) {
    pputc(prn, '\n');
    return 0;
  }
  print_stats_block(pmod, prn);
  if (pmod->notes != nullptr && *pmod->notes != '\0') {
    pputc(prn, '\n');
    pputs(prn, pmod->notes);
    // The notes are known to be non-empty here, so the index is at least 0. The newline is added
    // only when missing, to keep the spacing the same either way.
    if (pmod->notes[strlen(pmod->notes) - 1] != '\n') {
      pputc(prn, '\n');
    }
  }
  // print_dropped makes the same test itself; it is repeated here so that the blank line appears
  // only when a list follows.
  if (pmod->dropped_list != nullptr && pmod->dropped_list[0] > 0) {
    pputc(prn, '\n');
    print_dropped(pmod, d, prn);
  }
  for (int i = 0; i < pmod->n_tests; i++) {
    pputc(prn, '\n');
    print_test(pmod->tests[i], prn);
  }
  pputc(prn, '\n');
  return 0;
}

// Prints the last entry of the model's tests, without heading or surrounding blank lines. A model
// without tests gives E_DATA and no output.
int vemzo_model_print_last_test(const Model *pmod, PrintBuffer *prn) {
  if (pmod == nullptr || prn == nullptr) {
    return E_INVARG;
  }
  if (pmod->n_tests < 1) {
    return E_DATA;
  }
  print_test(pmod->tests[pmod->n_tests - 1], prn);
  return 0;
}
