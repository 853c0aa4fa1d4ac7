// How a test result is made, printed and attached to a model, and the parts
// the model tests share: the model's data taken back from the dataset and
// auxiliary regressions.
#include "libvemzo/models/modeltest_internal.h"

#include <cmath>
#include <cstring>

#include <boost/math/special_functions/gamma.hpp>
#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

namespace {

// Null and empty strings both become an empty vector, so empty() is the one test for "no text".
// Otherwise the terminating NUL is stored too, which lets data() be used directly as a C string.
std::vector<char> text_of(const char *s) {
  std::vector<char> v;
  if (s != nullptr && *s != '\0') {
    v.assign(s, s + std::strlen(s) + 1);
  }
  return v;
}

// The pointer belongs to the vector and is valid only while the vector lives unchanged; anything
// that keeps the text must copy it.
const char *c_text(const std::vector<char> &v) {
  return v.empty() ? nullptr : v.data();
}

// "LM", "F(2, 40)", "t(40)" ...: how the statistic reads in the output.
std::string stat_label(const ModelTestRecord &t) {
  switch (t.stat) {
  case VSTAT_LM:
    return "LM";
  case VSTAT_F:
    return "F(" + std::to_string(t.dfn) + ", " + std::to_string(t.dfd) + ")";
  case VSTAT_CHISQ:
    return "Chi-square(" + std::to_string(t.dfn) + ")";
  case VSTAT_T:
    // A t statistic carries its degrees of freedom in dfn; dfd is not used.
    return "t(" + std::to_string(t.dfn) + ")";
  case VSTAT_WALD:
    return "Wald chi-square(" + std::to_string(t.dfn) + ")";
  case VSTAT_SUPF:
    return "max F(" + std::to_string(t.dfn) + ", " + std::to_string(t.dfd) + ")";
  default:
    return "";
  }
}

// "P(Chi-square(2) > 3.1)" ...: the probability the p-value is.
std::string pvalue_label(const ModelTestRecord &t) {
  char buf[64];
  switch (t.stat) {
  // An LM statistic is referred to the chi-square distribution with dfn degrees of freedom,
  // although its own label is plain "LM".
  case VSTAT_LM:
  case VSTAT_CHISQ:
  case VSTAT_WALD:
    std::snprintf(buf, sizeof buf, "P(Chi-square(%d) > %g)", t.dfn, t.value);
    return buf;
  case VSTAT_F:
    std::snprintf(buf, sizeof buf, "P(F(%d, %d) > %g)", t.dfn, t.dfd, t.value);
    return buf;
  case VSTAT_T:
    // The p-value is two-sided, so the absolute value is shown: t = -2.1 reads "P(|t(40)| > 2.1)".
    std::snprintf(buf, sizeof buf, "P(|t(%d)| > %g)", t.dfn, std::fabs(t.value));
    return buf;
  default:
    // VSTAT_SUPF also ends here, having no simple closed label; print_model_test then prints the
    // bare p-value.
    return "";
  }
}

} // namespace

// The order and the texts are not set here. The caller fills them in before attaching the record,
// since order is part of the key in maybe_add_test_to_model.
ModelTestRecord model_test_new(int kind, int stat, int dfn, int dfd, double value, double pvalue) {
  ModelTestRecord t;
  t.kind = kind;
  t.stat = stat;
  t.dfn = dfn;
  t.dfd = dfd;
  t.value = value;
  t.pvalue = pvalue;
  return t;
}

void model_test_set_text(ModelTestRecord &t, const char *name, const char *h0) {
  t.name = text_of(name);
  t.h0 = text_of(h0);
}

int maybe_add_test_to_model(Model *pmod, const ModelTestRecord &t) {
  if (pmod == nullptr) {
    return E_INVARG;
  }
  std::string label = stat_label(t);
  for (int i = 0; i < pmod->n_tests; i++) {
    ModelTest &old = pmod->tests[i];
    // Kind and order together identify a test, so the same test at lag orders 1 and 4 keeps two
    // entries, while a second run at order 4 overwrites the first.
    if (old.kind == t.kind && old.order == t.order) {
      // a test run again (with new data or options) replaces its result
      g_free(old.name);
      g_free(old.h0);
      g_free(old.stat_text);
      // The model owns its strings, so each is duplicated; g_strdup gives null for null, which
      // keeps a missing text missing.
      old.name = g_strdup(c_text(t.name));
      old.h0 = g_strdup(c_text(t.h0));
      old.stat_text = g_strdup(label.empty() ? nullptr : label.c_str());
      old.value = t.value;
      old.pvalue = t.pvalue;
      return 0;
    }
  }
  int err = model_add_test(pmod, c_text(t.name), c_text(t.h0),
                           label.empty() ? nullptr : label.c_str(), t.value, t.pvalue);
  if (!err) {
    // model_add_test is not given the kind and order. They are written into the last entry
    // afterwards, or the search above would not recognise this test on its next run.
    pmod->tests[pmod->n_tests - 1].kind = t.kind;
    pmod->tests[pmod->n_tests - 1].order = t.order;
  }
  return err;
}

void print_model_test(const ModelTestRecord &t, PrintBuffer *prn) {
  if (prn == nullptr) {
    return;
  }
  if (!t.name.empty()) {
    pprintf(prn, "%s -\n", t.name.data());
  }
  if (!t.h0.empty()) {
    pprintf(prn, "  Null hypothesis: %s\n", t.h0.data());
  }
  std::string label = stat_label(t);
  if (label.empty()) {
    pprintf(prn, "  Test statistic: %g\n", t.value);
  } else {
    pprintf(prn, "  Test statistic: %s = %g\n", label.c_str(), t.value);
  }
  // A p-value that could not be computed, such as the NaN from supf_pvalue, leaves this line out.
  if (std::isfinite(t.pvalue)) {
    std::string pl = pvalue_label(t);
    if (pl.empty()) {
      pprintf(prn, "  with p-value = %g\n", t.pvalue);
    } else {
      pprintf(prn, "  with p-value = %s = %g\n", pl.c_str(), t.pvalue);
    }
  }
  pputc(prn, '\n');
}

// One record of the last test serves every command: the formulas' $test
// and $pvalue read it too.
double test_last_statistic(void) {
  return get_last_test_statistic();
}

double test_last_pvalue(void) {
  return get_last_pvalue();
}

namespace mtest {

void set_last_test(double stat, double pv) {
  record_test_result(stat, pv);
}

// Hands back err so that a caller can report and return in one statement. The text goes in as a %s
// argument, so percent signs in it are harmless.
int fail(int err, const char *what, const std::string &text) {
  vemzo_errmsg_sprintf("%s: %s", what, text.c_str());
  return err;
}

std::string obs_label(int t, const Dataset *dset) {
  char buf[OBSLEN];
  ntolabel(buf, t, dset);
  return buf;
}

// Rebuilds y, X and the residuals over the observations the fit used. The frame may be partly
// filled when an error is returned, so use it only after a zero result.
int model_frame(const Model *pmod, const Dataset *dset, const char *what, ModelFrame &f,
                bool any_ls) {
  if (pmod == nullptr || pmod->error != 0 || pmod->n_coeffs < 1) {
    vemzo_errmsg_sprintf("%s: no model is available", what);
    return E_NOMODEL;
  }
  const bool ok_cmd = pmod->command == CMD_OLS || (any_ls && pmod->command == CMD_WLS);
  if (!ok_cmd) {
    return fail(E_NOTIMP, what,
                any_ls ? "this test is available for least-squares models only"
                       : "this test is available for OLS models only");
  }
  // Residuals and series are indexed by the same t below, which makes sense only if both lengths
  // agree.
  if (dset == nullptr || dset->values == nullptr || pmod->uhat == nullptr ||
      pmod->full_obs != dset->obs_count) {
    return fail(E_DATA, what, "the dataset has changed since the model was estimated");
  }
  if (pmod->resampled || model_sample_problem(pmod, dset)) {
    return fail(E_DATA, what, "the dataset's sample is not the one the model was estimated on");
  }
  const int *vl = pmod->var_list;
  if (vl == nullptr || vl[0] < 1) {
    return fail(E_DATA, what, "the model has no variable list");
  }
  // the regressors kept by the fit: the listed ones without those dropped
  f.xlist.clear();
  // Element 0 holds the list's length. For OLS the dependent variable is element 1: {4, 7, 0, 3,
  // 5} gives y = 7 and regressors 0, 3, 5. A WLS list has one more entry in front, moving
  // everything up by one.
  int first = pmod->command == CMD_WLS ? 3 : 2;
  for (int i = first; i <= vl[0] && vl[i] != VEMZO_LISTSEP; i++) {
    bool dropped = false;
    const int *dl = pmod->dropped_list;
    for (int j = 1; dl != nullptr && j <= dl[0]; j++) {
      dropped = dropped || dl[j] == vl[i];
    }
    if (!dropped) {
      f.xlist.push_back(vl[i]);
    }
  }
  const int depvar = vl[first - 1];
  // The loops below run to n_coeffs while indexing xlist, so the two sizes must be equal.
  if (static_cast<int>(f.xlist.size()) != pmod->n_coeffs) {
    return fail(E_DATA, what, "the model's regressors cannot be matched with its coefficients");
  }
  for (int v : f.xlist) {
    if (v < 0 || v >= dset->series_count) {
      return fail(E_DATA, what, "a regressor of the model is no longer in the dataset");
    }
  }
  if (depvar <= 0 || depvar >= dset->series_count) {
    return fail(E_DATA, what, "the dependent variable is no longer in the dataset");
  }
  f.obs.clear();
  for (int t = pmod->sample_first; t <= pmod->sample_last; t++) {
    // A non-finite residual marks an observation left out of the fit. obs maps each row of the
    // frame to its dataset index.
    if (std::isfinite(pmod->uhat[t])) {
      f.obs.push_back(t);
    }
  }
  f.n = static_cast<int>(f.obs.size());
  f.k = pmod->n_coeffs;
  // Observations 3, 4, 6 span 4 places but number 3, so they have a gap. Testing n == 0 first
  // keeps back() and front() off an empty vector.
  f.contiguous = f.n == 0 || f.obs.back() - f.obs.front() + 1 == f.n;
  f.y.resize(f.n);
  f.u.resize(f.n);
  f.X.assign(static_cast<size_t>(f.n) * f.k, 0.0);
  f.const_col = -1;
  for (int j = 0; j < f.k; j++) {
    if (f.xlist[j] == 0) {
      f.const_col = j;
    }
  }
  for (int i = 0; i < f.n; i++) {
    const int t = f.obs[i];
    f.y[i] = dset->values[depvar][t];
    f.u[i] = pmod->uhat[t];
    for (int j = 0; j < f.k; j++) {
      const int v = f.xlist[j];
      // X is stored column by column: with n = 40, row 2 of column 1 is element 42. Variable 0 is
      // the constant and is written as ones. No weights are applied, even for WLS.
      f.X[static_cast<size_t>(j) * f.n + i] = v == 0 ? 1.0 : dset->values[v][t];
    }
  }
  return 0;
}

int need_time_series(const ModelFrame &f, const Dataset *dset, const char *what) {
  if (!dataset_is_time_series(dset)) {
    return fail(E_PDWRONG, what, "this test needs time-series data");
  }
  if (!f.contiguous) {
    return fail(E_DATA, what, "the model's sample has missing observations inside it");
  }
  return 0;
}

int ts_model_frame(const Model *pmod, const Dataset *dset, const char *what, ModelFrame &f) {
  int err = model_frame(pmod, dset, what, f);
  return err ? err : need_time_series(f, dset, what);
}

int need_lag_order(int order, const char *what) {
  return order < 1 ? fail(E_INVARG, what, "the lag order must be at least 1") : 0;
}

OlsResult aux_fit(const std::vector<double> &y, const std::vector<double> &Z, int n, int k,
                  int *err) {
  OlsResult r;
  *err = ols_fit(y.data(), Z.data(), n, k, r);
  return r;
}

// Appending works as adding a column because the matrix is stored by columns; c must have n
// values, and the caller must raise its own k.
void add_column(std::vector<double> &Z, const std::vector<double> &c) {
  Z.insert(Z.end(), c.begin(), c.end());
}

// F for q added regressors, from the restricted (ess0) and full (ess1) sums of squares: 120 and
// 100 with q = 2, df1 = 40 give (20/2)/(100/40) = 4.
double added_f(double ess0, double ess1, int q, int df1) {
  if (q < 1 || df1 < 1 || !(ess1 > 0)) {
    return NAN;
  }
  return ((ess0 - ess1) / q) / (ess1 / df1);
}

double supf_pvalue(double x, int q, double p1, double p2, double *bound) {
  if (bound != nullptr) {
    *bound = NAN;
  }
  // The negated comparisons also reject NaN arguments.
  if (!(x > 0) || q < 1 || !(p1 > 0) || !(p2 < 1) || p2 <= p1) {
    return NAN;
  }
  // P(sup Q_q > x) ~ (x/2)^(q/2) e^(-x/2) / Gamma(q/2) [(1 - q/x) log(lambda) + 2/x]
  // with lambda = p2 (1 - p1) / (p1 (1 - p2)): the tail of the supremum of
  // a squared Bessel process of dimension q (Andrews 1993, after DeLong 1981).
  const double lambda = p2 * (1 - p1) / (p1 * (1 - p2));
  const double h = q / 2.0;
  auto tail = [&](double v) {
    // Working in logs keeps the power and the gamma function from overflowing separately.
    const double lead = std::exp(h * std::log(v / 2) - v / 2 - boost::math::lgamma(h));
    return lead * ((1 - q / v) * std::log(lambda) + 2 / v);
  };
  // The expansion falls with x only in the tail: below its maximum it
  // would understate the p-value (even give 0 for a small statistic), so
  // there the p-value is only known to exceed that maximum.
  double xm = 0.01, fm = tail(xm);
  // A grid search finds the maximum to within a step of 0.01; for q = 2 it runs up to 80.
  for (double v = 0.02; v < 20.0 * q + 40.0; v += 0.01) {
    const double f = tail(v);
    if (f > fm) {
      fm = f;
      xm = v;
    }
  }
  // NaN here does not mean failure if bound is finite: the caller can then report the p-value as
  // above that bound.
  if (x <= xm) {
    if (bound != nullptr) {
      *bound = std::fmin(1.0, fm);
    }
    return NAN;
  }
  return std::fmin(1.0, std::fmax(0.0, tail(x)));
}

int finish_test(Model *pmod, const ModelTestRecord &t, OptionFlags opt, PrintBuffer *prn) {
  set_last_test(t.value, t.pvalue);
  if (!(opt & vemzo_opt('Q')) && !(opt & vemzo_opt('I'))) {
    print_model_test(t, prn);
  }
  if (opt & vemzo_opt('S')) {
    return maybe_add_test_to_model(pmod, t);
  }
  return 0;
}

} // namespace mtest
