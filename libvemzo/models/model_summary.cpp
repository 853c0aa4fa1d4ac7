// Summaries of an estimated model: coefficient intervals and odds ratios, the
// covariance table, and the analysis of variance of a least-squares fit.
#include <vemzo/modelsummary.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/uservar.h>

namespace {

// Returns k names in an array with one extra zeroed slot, the null that g_strfreev needs to find
// the end. Each name is duplicated because buf lives for a single pass of the loop.
char **param_names(const Model *pmod, const Dataset *dset, int k) {
  char **names = g_new0(char *, k + 1);
  for (int i = 0; i < k; i++) {
    char buf[VNAMELEN];
    names[i] = g_strdup(vemzo_model_get_param_name(pmod, dset, i, buf));
  }
  return names;
}

bool is_binary_logit(const Model *pmod) {
  return pmod->command == CMD_LOGIT && vemzo_model_get_int(pmod, "binary");
}

} // namespace

CoeffIntervals *vemzo_model_get_coeff_intervals(const Model *pmod, const Dataset *dset,
                                                OptionFlags opt, int *err) {
  *err = 0;
  // A null model counts as having no coefficients, so it takes the error path below before any
  // other field of it is read.
  const int k = pmod != nullptr ? pmod->n_coeffs : 0;
  if (k < 1 || pmod->coeffs == nullptr || pmod->std_errors == nullptr) {
    vemzo_errmsg_set("The model has no coefficients with standard errors");
    *err = E_BADSTAT;
    return nullptr;
  }
  // Both options must be set for odds ratios; either one alone gives plain coefficient intervals.
  const bool odds = (opt & vemzo_opt('E')) && (opt & vemzo_opt('O'));
  if (odds && !is_binary_logit(pmod)) {
    vemzo_errmsg_set("Odds ratios are given for binary logit models only");
    *err = E_BADSTAT;
    return nullptr;
  }
  // Odds ratios use normal critical values whatever use_normal says, which also exempts them from
  // the degrees-of-freedom test below.
  const bool asy = pmod->use_normal || odds;
  if (!asy && pmod->resid_df < 1) {
    vemzo_errmsg_set("The model leaves no degrees of freedom for t intervals");
    *err = E_DF;
    return nullptr;
  }
  auto *cf = g_new0(CoeffIntervals, 1);
  cf->alpha = 0.05;
  cf->asymptotic = asy;
  cf->df = asy ? 0 : pmod->resid_df;
  cf->critval = asy ? normal_critval(cf->alpha / 2) : student_critval(cf->df, cf->alpha / 2);
  cf->odds_ratios = odds;
  cf->model_id = pmod->id;
  char **names = param_names(pmod, dset, k);
  // Maps table rows to coefficient indices. With odds ratios and a constant first among three
  // coefficients, rows becomes {1, 2} and ncoeff is 2 while k is 3.
  std::vector<int> rows;
  for (int i = 0; i < k; i++) {
    // the odds of the constant are no ratio of anything
    if (!(odds && pmod->has_const && i == 0 && pmod->var_list != nullptr &&
          pmod->var_list[0] >= 2 && pmod->var_list[2] == 0)) {
      rows.push_back(i);
    }
  }
  cf->ncoeff = static_cast<int>(rows.size());
  cf->names = g_new0(char *, cf->ncoeff + 1);
  // A logit with only a constant leaves no rows, and g_new returns null for a zero count. Asking
  // for at least one element keeps se non-null, which reset_coeff_intervals requires.
  cf->coeff = g_new(double, cf->ncoeff > 0 ? cf->ncoeff : 1);
  cf->lower = g_new(double, cf->ncoeff > 0 ? cf->ncoeff : 1);
  cf->upper = g_new(double, cf->ncoeff > 0 ? cf->ncoeff : 1);
  cf->se = g_new(double, cf->ncoeff > 0 ? cf->ncoeff : 1);
  for (int r = 0; r < cf->ncoeff; r++) {
    const int i = rows[r];
    cf->names[r] = g_strdup(names[i]);
    // Stays on the scale of the untransformed coefficient even for odds ratios, since
    // reset_coeff_intervals rebuilds the limits on that scale.
    cf->se[r] = pmod->std_errors[i];
    const double b = pmod->coeffs[i], e = cf->critval * pmod->std_errors[i];
    const bool ok = std::isfinite(b) && std::isfinite(e);
    cf->coeff[r] = odds ? std::exp(b) : b;
    // The limits are formed on b and then exponentiated, so they are not symmetric about the odds
    // ratio: b = 0.7 and e = 0.196 give 1.655 to 2.450 around 2.014. A non-finite b or e makes
    // both limits NaN, printed as NA.
    cf->lower[r] = !ok ? NAN : odds ? std::exp(b - e) : b - e;
    cf->upper[r] = !ok ? NAN : odds ? std::exp(b + e) : b + e;
  }
  g_strfreev(names);
  return cf;
}

void print_coeff_intervals(const CoeffIntervals *cf, PrintBuffer *prn) {
  if (cf->asymptotic) {
    pprintf(prn, "z(%g) = %.4f\n\n", cf->alpha / 2, cf->critval);
  } else {
    pprintf(prn, "t(%d, %g) = %.3f\n\n", cf->df, cf->alpha / 2, cf->critval);
  }
  const double level = 100 * (1 - cf->alpha);
  int w = 8;
  for (int i = 0; i < cf->ncoeff; i++) {
    w = std::max(w, static_cast<int>(g_utf8_strlen(cf->names[i], -1)));
  }
  pprintf(prn, "%*s  %14s  %*g%% interval\n", w, "", cf->odds_ratios ? "odds ratio" : "coefficient",
          20, level);
  pputc(prn, '\n');
  for (int i = 0; i < cf->ncoeff; i++) {
    pprintf(prn, "%*s  %14.6g  ", w, cf->names[i], cf->coeff[i]);
    if (std::isfinite(cf->lower[i]) && std::isfinite(cf->upper[i])) {
      pprintf(prn, "%14.6g  %14.6g\n", cf->lower[i], cf->upper[i]);
    } else {
      pprintf(prn, "%14s  %14s\n", "NA", "NA");
    }
  }
  pputc(prn, '\n');
}

void free_coeff_intervals(CoeffIntervals *cf) {
  if (cf == nullptr) {
    return;
  }
  g_strfreev(cf->names);
  g_free(cf->coeff);
  g_free(cf->lower);
  g_free(cf->upper);
  g_free(cf->se);
  g_free(cf);
}

// Recomputes critval and both limits in place from the stored coeff, se and df, so the model is
// not needed again. The negated range test also turns away a NaN alpha.
int reset_coeff_intervals(CoeffIntervals *cf, double alpha) {
  if (cf == nullptr || !(alpha > 0 && alpha < 1) || cf->se == nullptr) {
    return E_INVARG;
  }
  cf->alpha = alpha;
  cf->critval = cf->asymptotic ? normal_critval(alpha / 2) : student_critval(cf->df, alpha / 2);
  for (int i = 0; i < cf->ncoeff; i++) {
    // For odds ratios coeff holds exp(b), so the log brings b back before the limits are formed.
    const double b = cf->odds_ratios ? std::log(cf->coeff[i]) : cf->coeff[i];
    const double e = cf->critval * cf->se[i];
    const bool ok = std::isfinite(b) && std::isfinite(e);
    cf->lower[i] = !ok ? NAN : cf->odds_ratios ? std::exp(b - e) : b - e;
    cf->upper[i] = !ok ? NAN : cf->odds_ratios ? std::exp(b + e) : b + e;
  }
  return 0;
}

Matrix *conf_intervals_matrix(const CoeffIntervals *cf) {
  if (cf == nullptr || cf->ncoeff < 1) {
    return nullptr;
  }
  Matrix *m = vemzo_matrix_alloc(cf->ncoeff, 3);
  if (m == nullptr) {
    return nullptr;
  }
  const int n = cf->ncoeff;
  for (int i = 0; i < n; i++) {
    // Values go in column by column: with n = 3 the coefficients fill 0 to 2, the lower limits 3
    // to 5 and the upper limits 6 to 8.
    m->val[i] = cf->coeff[i];
    m->val[n + i] = cf->lower[i];
    m->val[2 * n + i] = cf->upper[i];
  }
  char **cn = g_new0(char *, 4);
  cn[0] = g_strdup("coeff");
  cn[1] = g_strdup("lower");
  cn[2] = g_strdup("upper");
  vemzo_matrix_set_colnames(m, cn);
  char **rn = g_new0(char *, n + 1);
  for (int i = 0; i < n; i++) {
    rn[i] = g_strdup(cf->names[i]);
  }
  vemzo_matrix_set_rownames(m, rn);
  return m;
}

VMatrix *model_vcv_table(const Model *pmod, const Dataset *dset, int *err) {
  *err = 0;
  const int k = pmod != nullptr ? pmod->n_coeffs : 0;
  if (k < 1 || pmod->covariance_data == nullptr) {
    vemzo_errmsg_set("The covariance matrix is not available for this model");
    *err = E_BADSTAT;
    return nullptr;
  }
  auto *m = g_new0(VMatrix, 1);
  m->dim = k;
  m->t1 = pmod->sample_first;
  m->t2 = pmod->sample_last;
  m->n = pmod->n_used_obs;
  m->names = param_names(pmod, dset, k);
  m->vec = g_new(double, k *k);
  // The whole k by k square is copied, so the table does not lean on the model's covariance_data
  // afterwards.
  std::copy(pmod->covariance_data, pmod->covariance_data + k * k, m->vec);
  return m;
}

void text_print_vmatrix(const VMatrix *m, PrintBuffer *prn) {
  const int k = m->dim;
  pputs(prn, "Covariance matrix of regression coefficients:\n\n");
  // at most five columns per block, as the lines stay readable
  for (int j0 = 0; j0 < k; j0 += 5) {
    int j1 = std::min(k, j0 + 5);
    for (int j = j0; j < j1; j++) {
      pprintf(prn, "%14s", m->names[j]);
    }
    pputc(prn, '\n');
    // Only the upper triangle is printed, so rows stop at the block's last column. With k = 7 the
    // first block has columns and rows 0 to 4, the second has columns 5 and 6 and rows 0 to 6.
    for (int i = 0; i < j1; i++) {
      for (int j = j0; j < j1; j++) {
        if (j < i) {
          pprintf(prn, "%14s", "");
        } else {
          pprintf(prn, "%14.6g", m->vec[j * k + i]);
        }
      }
      pprintf(prn, "  %s\n", m->names[i]);
    }
    pputc(prn, '\n');
  }
}

void print_model_vcv(const Model *pmod, const Dataset *dset, PrintBuffer *prn) {
  int err = 0;
  VMatrix *m = model_vcv_table(pmod, dset, &err);
  if (m == nullptr) {
    // The failure is told in the printout, so the message left by model_vcv_table is cleared
    // rather than reported again.
    vemzo_error_clear();
    pputs(prn, "The covariance matrix is not available for this model\n\n");
    return;
  }
  text_print_vmatrix(m, prn);
  free_vmatrix(m);
}

int ols_print_anova(const Model *pmod, PrintBuffer *prn) {
  if (!pmod->has_const) {
    vemzo_errmsg_set("ols --anova: the analysis of variance needs a model with a constant");
    return E_DATA;
  }
  // This is the regression sum of squares, not the residual one. With total_ss 100, error_ss 40, 3
  // coefficients and 20 residual degrees of freedom it is 60 on 2, so msr = 30, mse = 2, F = 15
  // and R^2 = 0.6.
  const double rss = pmod->total_ss - pmod->error_ss;
  const int dfr = pmod->n_coeffs - 1;
  const int dfe = pmod->resid_df;
  const int dft = dfr + dfe;
  if (dfr < 1 || dfe < 1 || !std::isfinite(rss)) {
    vemzo_errmsg_set("ols --anova: the model leaves no degrees of freedom to compare");
    return E_DF;
  }
  const double msr = rss / dfr, mse = pmod->error_ss / dfe;
  const double F = msr / mse;
  pputs(prn, "Analysis of Variance:\n\n");
  pprintf(prn, "%-12s %18s %8s %18s\n\n", "", "Sum of squares", "df", "Mean square");
  pprintf(prn, "%-12s %18.6g %8d %18.6g\n", "  Regression", rss, dfr, msr);
  pprintf(prn, "%-12s %18.6g %8d %18.6g\n", "  Residual", pmod->error_ss, dfe, mse);
  pprintf(prn, "%-12s %18.6g %8d %18.6g\n\n", "  Total", pmod->total_ss, dft, pmod->total_ss / dft);
  pprintf(prn, "  R^2 = %g / %g = %.6f\n", rss, pmod->total_ss, rss / pmod->total_ss);
  pprintf(prn, "  F(%d, %d) = %g / %g = %g [p-value %.4g]\n\n", dfr, dfe, msr, mse, F,
          snedecor_cdf_comp(dfr, dfe, F));
  return 0;
}
