// The generator's built-in functions: mathematics, series, statistics,
// matrices, strings and bundles.
#include "libvemzo/genr/blockeval.h"
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/plugins.h>
#include <vemzo/printf_format.h>
#include <vemzo/strings.h>
#include <vemzo/textutil.h>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

namespace genr {

namespace {

using Args = std::vector<Value>;

// ---- Mathematics ---------------------------------------------------------

#define MATH1(fname, expr)                                                                         \
  Value fname(Ctx &c, Args &a, const Node &n) {                                                    \
    if (a[0].type != TYPE_SCALAR && a[0].type != TYPE_SERIES && a[0].type != TYPE_MATRIX)          \
      fail(E_TYPES, "%s: a number, series or matrix is needed, not a %s", n.fn->name,              \
           vemzo_type_get_name(a[0].type));                                                        \
    return apply_map(c, a[0], [](double x) -> double { return expr; });                            \
  }

// Each instance gives apply_map a plain function of one number, and out-of-domain arguments such
// as sqrt(-1) yield NaN from the C library, not an error. sgn tests for NaN first because both
// comparisons are false for it, which would give 0; for -3 it computes 0 - 1 = -1. misszero and
// zeromiss are opposites: one turns NaN into 0, the other 0 into NaN.
MATH1(f_abs, std::fabs(x))
MATH1(f_sqrt, std::sqrt(x))
MATH1(f_exp, std::exp(x))
MATH1(f_log, std::log(x))
MATH1(f_log10, std::log10(x))
MATH1(f_log2, std::log2(x))
MATH1(f_sin, std::sin(x))
MATH1(f_cos, std::cos(x))
MATH1(f_tan, std::tan(x))
MATH1(f_asin, std::asin(x))
MATH1(f_acos, std::acos(x))
MATH1(f_atan, std::atan(x))
MATH1(f_sinh, std::sinh(x))
MATH1(f_cosh, std::cosh(x))
MATH1(f_tanh, std::tanh(x))
MATH1(f_floor, std::floor(x))
MATH1(f_ceil, std::ceil(x))
MATH1(f_round, std::round(x))
MATH1(f_int, std::trunc(x))
MATH1(f_sgn, std::isnan(x) ? NAN : (double)((x > 0) - (x < 0)))
MATH1(f_gammafun, std::tgamma(x))
MATH1(f_lngamma, std::lgamma(x))
MATH1(f_missing, (double)std::isnan(x))
MATH1(f_ok, (double)!std::isnan(x))
MATH1(f_misszero, std::isnan(x) ? 0.0 : x)
MATH1(f_zeromiss, x == 0 ? NAN : x)
MATH1(f_erf, std::erf(x))

Value f_xmin(Ctx &c, Args &a, const Node &) {
  // The comparison goes through binary_op, and the type test is made on its result, not on the two
  // arguments. A NaN result makes the minimum NaN; it must be tested first, since NaN counts as
  // true in a condition. On a tie the second argument is returned.
  Value lt = binary_op(c, OP_LT, a[0], a[1]);
  if (lt.type == TYPE_SCALAR)
    return std::isnan(lt.x) ? Value::scalar(NAN) : lt.x ? a[0] : a[1];
  fail(E_TYPES, "xmin: two scalars are needed");
}

// Mirrors f_xmin with the greater-than operator, so a NaN comparison gives NaN and a tie again
// returns the second argument.
Value f_xmax(Ctx &c, Args &a, const Node &) {
  Value gt = binary_op(c, OP_GT, a[0], a[1]);
  if (gt.type == TYPE_SCALAR)
    return std::isnan(gt.x) ? Value::scalar(NAN) : gt.x ? a[0] : a[1];
  fail(E_TYPES, "xmax: two scalars are needed");
}

// ---- Series ----------------------------------------------------------------

const Value &need_series(const Value &v, const char *fname) {
  // Returning the argument itself lets callers check and read in one expression, as in
  // need_series(v, fname).sview.
  if (v.type != TYPE_SERIES)
    fail(E_TYPES, "%s: a series is needed, not a %s", fname, vemzo_type_get_name(v.type));
  return v;
}

// Tells whether observations t and s belong to the same panel unit, which integer division of the
// index by the periods per unit decides. With pd = 4, observations 3 and 4 give 0 and 1 and so
// differ, while 4 and 7 both give 1. Data that are not a panel count as one unit, and a
// non-positive pd returns before the division.
bool same_unit(const Ctx &c, int t, int s) {
  if (!dataset_is_panel(c.d))
    return true;
  int pd = panel_periods(c.d);
  return pd <= 0 || t / pd == s / pd;
}

// Shared worker of diff, ldiff and sdiff: x[t] - x[t - lag], or the difference of the logs, for
// each observation of the current sample.
Value diff_kind(Ctx &c, const Value &v, int lag, bool logs, const char *fname) {
  const double *x = need_series(v, fname).sview;
  auto s = new_series(c);
  for (int t = c.t1; t <= c.t2; t++) {
    // The lagged value may lie before c.t1, so a sample that starts at 5 still uses observation 4
    // with lag 1. Only the start of the data or of a panel unit stops it; there the element keeps
    // the value new_series gave it.
    if (t - lag < 0 || !same_unit(c, t, t - lag))
      continue;
    // A missing operand makes the difference NaN by ordinary arithmetic, so neither needs a test
    // of its own. The log of zero or of a negative number is not finite, and na_fix is applied to
    // whatever results.
    double a = x[t], b = x[t - lag];
    (*s)[t] = na_fix(logs ? std::log(a) - std::log(b) : a - b);
  }
  return Value::series(s);
}

Value f_diff(Ctx &c, Args &a, const Node &) {
  return diff_kind(c, a[0], 1, false, "diff");
}
Value f_ldiff(Ctx &c, Args &a, const Node &) {
  return diff_kind(c, a[0], 1, true, "ldiff");
}
// Subtracts the value one full cycle earlier, so with frequency 12 observation 12 is compared with
// observation 0. need_data has to come first because c.d is read directly here. Panel data are
// given period 1 and are therefore refused like any data with a frequency below 2.
Value f_sdiff(Ctx &c, Args &a, const Node &) {
  need_data(c);
  int pd = dataset_is_panel(c.d) ? 1 : c.d->frequency;
  if (pd < 2)
    fail(E_PDWRONG, "sdiff: the data are not seasonal");
  return diff_kind(c, a[0], pd, false, "sdiff");
}

// Running total over the current sample, starting from zero at c.t1: the values 1, NA, 3 give 1,
// NA, 4.
Value f_cum(Ctx &c, Args &a, const Node &) {
  const double *x = need_series(a[0], "cum").sview;
  auto s = new_series(c);
  double sum = 0;
  for (int t = c.t1; t <= c.t2; t++) {
    if (std::isnan(x[t]))
      continue; // a missing value stays missing; the sum goes on
    sum += x[t];
    (*s)[t] = sum;
  }
  return Value::series(s);
}

// The non-missing values a statistic is taken over.
std::vector<double> stat_values(const Ctx &c, const Value &v, const char *fname) {
  // A series contributes only its observations in the current sample, a matrix all its cells and a
  // scalar itself. The result can be empty, and each statistic decides what that means: nobs gives
  // 0, while sum, mean, min, max and median give NaN.
  std::vector<double> out;
  if (v.type == TYPE_SERIES) {
    for (int t = c.t1; t <= c.t2; t++)
      if (!std::isnan(v.sview[t]))
        out.push_back(v.sview[t]);
  } else if (v.type == TYPE_MATRIX) {
    // The cast comes before the product so that the multiplication is done in size_t and not in
    // int.
    size_t n = (size_t)v.m->rows * v.m->cols;
    for (size_t i = 0; i < n; i++)
      if (!std::isnan(v.m->val[i]))
        out.push_back(v.m->val[i]);
  } else if (v.type == TYPE_SCALAR) {
    if (!std::isnan(v.x))
      out.push_back(v.x);
  } else {
    fail(E_TYPES, "%s: a series or matrix is needed, not a %s", fname, vemzo_type_get_name(v.type));
  }
  return out;
}

Value f_sum(Ctx &c, Args &a, const Node &) {
  std::vector<double> x = stat_values(c, a[0], "sum");
  // With nothing to add the result is missing, not 0, so a sum of all-missing data can be told
  // from a true zero.
  if (x.empty())
    return Value::scalar(NAN);
  double s = 0;
  for (double v : x)
    s += v;
  return Value::scalar(na_fix(s));
}

Value f_mean(Ctx &c, Args &a, const Node &) {
  std::vector<double> x = stat_values(c, a[0], "mean");
  if (x.empty())
    return Value::scalar(NAN);
  double s = 0;
  for (double v : x)
    s += v;
  return Value::scalar(na_fix(s / x.size()));
}

// Sample variance in two passes, the mean first and then the squared deviations, divided by n - 1.
// For 1, 2, 3 the mean is 2, the squares add up to 2 and the result is 2 / 2 = 1. Fewer than two
// values give NaN, which also avoids dividing by zero; sd passes that NaN on through the square
// root.
double variance_of(const std::vector<double> &x) {
  if (x.size() < 2)
    return NAN;
  double m = 0;
  for (double v : x)
    m += v;
  m /= x.size();
  double ss = 0;
  for (double v : x)
    ss += (v - m) * (v - m);
  return ss / (x.size() - 1);
}

Value f_sd(Ctx &c, Args &a, const Node &) {
  return Value::scalar(na_fix(std::sqrt(variance_of(stat_values(c, a[0], "sd")))));
}
Value f_var(Ctx &c, Args &a, const Node &) {
  return Value::scalar(na_fix(variance_of(stat_values(c, a[0], "var"))));
}
Value f_min(Ctx &c, Args &a, const Node &) {
  std::vector<double> x = stat_values(c, a[0], "min");
  // The empty case must be caught before the dereference, because min_element on an empty range
  // returns the end iterator, which points at no value.
  return Value::scalar(x.empty() ? NAN : *std::min_element(x.begin(), x.end()));
}
Value f_max(Ctx &c, Args &a, const Node &) {
  std::vector<double> x = stat_values(c, a[0], "max");
  return Value::scalar(x.empty() ? NAN : *std::max_element(x.begin(), x.end()));
}
Value f_nobs(Ctx &c, Args &a, const Node &) {
  return Value::scalar((double)stat_values(c, a[0], "nobs").size());
}
Value f_median(Ctx &c, Args &a, const Node &) {
  std::vector<double> x = stat_values(c, a[0], "median");
  if (x.empty())
    return Value::scalar(NAN);
  std::sort(x.begin(), x.end());
  size_t n = x.size();
  // After sorting, an odd count has one middle value and an even count averages the two around the
  // middle. For 1, 2, 3, 10 these are x[1] = 2 and x[2] = 3, giving 2.5.
  return Value::scalar(n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2);
}

// The series a list-making function works on: one series by name or a list.
std::vector<int> series_args(Ctx &c, const Value &v, const Node &arg, const char *fname) {
  need_data(c);
  // Element 0 of a list holds the number of members, so the series numbers start at element 1. An
  // empty list gives an empty vector here, not an error.
  if (v.type == TYPE_LIST)
    return std::vector<int>(v.list->begin() + 1, v.list->end());
  // A series value does not tell which column of the dataset it came from, so the number is looked
  // up from the name in the call's syntax node. An expression such as x + 1 is not a Name node and
  // ends in the error below.
  if (v.type == TYPE_SERIES && arg.kind == NK::Name) {
    int num = current_series_index(c.d, arg.text.c_str());
    if (num >= 0)
      return {num};
  }
  fail(E_TYPES, "%s: a named series or a list is needed", fname);
}

Value f_lags(Ctx &c, Args &a, const Node &n) {
  double kx = to_scalar(a[0], "lags");
  // The order must be a whole number from 1 to c.n - 1; with fewer than two observations the bound
  // is still 2, so order 1 passes. NaN is refused by the first test because it never equals its
  // own floor.
  if (kx != std::floor(kx) || kx < 1 || kx >= std::max(c.n, 2))
    fail(E_INVARG, "lags: the order %g is not valid", kx);
  int k = (int)kx;
  std::vector<int> src = series_args(c, a[1], *n.kids[1], "lags");
  // The library expects a list whose first element is the count, so {3, 7} becomes {2, 3, 7}. The
  // count is worked out before the insertion lengthens the vector.
  src.insert(src.begin(), static_cast<int>(src.size()));
  int err = 0;
  int *l = list_laggenr(src.data(), 1, k, c.d, 0, &err);
  if (l == nullptr) {
    std::string why = vemzo_errmsg_get(); // the buffer is reused for the new message
    fail(err, "lags: %s", why.c_str());
  }
  // The returned list also carries its count in front: {2, 8, 9} yields the members 8 and 9. They
  // are copied out before the C array is released with g_free, and make_list then builds the value
  // from the bare numbers.
  std::vector<int> made(l + 1, l + 1 + l[0]);
  g_free(l);
  return make_list(made);
}

// Adds one 0/1 series to the dataset for each distinct value in the current sample, less the
// omitted one, and returns the list of new series. For the values 1, 2, 3 the default leaves out 1
// and makes dummies for 2 and 3.
Value f_dummify(Ctx &c, Args &a, const Node &n) {
  std::vector<int> src = series_args(c, a[0], *n.kids[0], "dummify");
  if (src.size() != 1)
    fail(E_TYPES, "dummify: one series is needed");
  int v = src[0];
  const std::vector<double> x(c.d->values[v], c.d->values[v] + c.n); // the table may move
  // The set removes duplicates and keeps the values in ascending order. Both the default omitted
  // value, the first one, and the numbering of the name suffixes depend on that order.
  std::set<double> vals;
  for (int t = c.t1; t <= c.t2; t++)
    if (!std::isnan(x[t]))
      vals.insert(x[t]);
  if (vals.empty())
    fail(E_MISSDATA, "dummify: the series has no valid values");
  // Each distinct value can become a new column of the dataset, so this limit bounds how much one
  // call may add.
  if (vals.size() > 1000)
    fail(E_DATA, "dummify: the series has too many distinct values");
  // By default the smallest value is the omitted category; dummify(x, NA)
  // keeps every value, dummify(x, v) omits v.
  bool omit = true;
  double omitval = *vals.begin();
  // A second argument that matches none of the values omits nothing, since the equality test in
  // the loop is then false for every value.
  if (a.size() > 1) {
    omitval = to_scalar(a[1], "dummify");
    omit = !std::isnan(omitval);
  }
  std::string base = series_get_name(c.d, v);
  std::vector<int> made;
  int idx = 0;
  // Integer values can serve as name suffixes themselves. The bound of 1e9 keeps those suffixes
  // short and the conversion to long long within range; otherwise the position in the sorted set
  // is used.
  bool all_int = std::all_of(vals.begin(), vals.end(),
                             [](double d) { return d == std::floor(d) && std::fabs(d) < 1e9; });
  for (double val : vals) {
    // Counting before the omission test ties the number to the value's place among all distinct
    // values: with 0.5, 1.5 and 2.5 and the first omitted, the suffixes are 2 and 3.
    idx++;
    if (omit && val == omitval)
      continue;
    // Observations outside the current sample stay NaN, as do those where the source series is
    // missing, so a dummy is 0 only where the value is known and different.
    std::vector<double> d(c.n, NAN);
    for (int t = c.t1; t <= c.t2; t++)
      d[t] = std::isnan(x[t]) ? NAN : (double)(x[t] == val);
    std::string suffix = all_int ? std::to_string((long long)val) : std::to_string(idx);
    // A negative value would put a minus sign into the series name, so -2 becomes the suffix m2.
    std::replace(suffix.begin(), suffix.end(), '-', 'm');
    // The front part is cut, never the suffix, because the suffix tells the dummies of one series
    // apart. Front, underscore and suffix together take at most VNAMELEN - 1 bytes, which leaves
    // one for the terminating zero. For a series educ and the value 3 the name is Deduc_3.
    std::string name = ("D" + base).substr(0, VNAMELEN - 2 - suffix.size()) + "_" + suffix;
    char label[128];
    g_snprintf(label, sizeof label, "dummy for %s = %g", base.c_str(), val);
    made.push_back(put_series(c, name, d, label));
    series_set_parent_id(c.d, made.back(), v);
  }
  return make_list(made);
}

Value f_obsnum(Ctx &c, Args &a, const Node &) {
  need_data(c);
  std::string s;
  if (is_scalarish(a[0])) {
    // a number is the label it prints as: obsnum(1995) on annual data
    char buf[64];
    // The %.10g format drops trailing zeros and the decimal point, so 1995.0 becomes the label
    // 1995.
    std::snprintf(buf, sizeof buf, "%.10g", scalar_of(a[0]));
    s = buf;
  } else {
    s = to_string(a[0], "obsnum");
  }
  int t = dateton(s.c_str(), c.d);
  if (t < 0) {
    // The error state is cleared first so that the message raised next is the one that stands.
    vemzo_error_clear();
    fail(E_DATA, "obsnum: '%s' is not an observation of the dataset", s.c_str());
  }
  // dateton counts from 0 while users count from 1; f_obslabel makes the opposite shift, so the
  // two functions undo each other.
  return Value::scalar(t + 1);
}

Value f_obslabel(Ctx &c, Args &a, const Node &) {
  need_data(c);
  double x = to_scalar(a[0], "obslabel");
  // Valid numbers run from 1 to c.n, the whole dataset and not just the current sample. NaN fails
  // the first comparison, so the cast to int below sees only a whole number in range.
  if (x != std::floor(x) || x < 1 || x > c.n)
    fail(E_RANGE, "obslabel: %g is out of range", x);
  char buf[OBSLEN];
  return Value::string(get_obs_string(buf, (int)x - 1, c.d));
}

// ---- Statistics ---------------------------------------------------------------

int dist_code(const Value &v, const char *fname) {
  // Looks up the distribution by exact, case-sensitive comparison. Several spellings share one
  // code, but a letter is accepted in both cases only where both are listed: "F" and "f" are
  // known, "t" is known and "T" is not.
  std::string s = to_string(v, fname);
  static const struct {
    const char *s;
    int code;
  } tab[] = {{"z", D_NORMAL},   {"n", D_NORMAL},   {"N", D_NORMAL},   {"normal", D_NORMAL},
             {"t", D_STUDENT},  {"X", D_CHISQ},    {"x", D_CHISQ},    {"c", D_CHISQ},
             {"chi2", D_CHISQ}, {"F", D_SNEDECOR}, {"f", D_SNEDECOR}, {"G", D_GAMMA},
             {"g", D_GAMMA},    {"B", D_BINOMIAL}, {"b", D_BINOMIAL}, {"P", D_POISSON},
             {"p", D_POISSON},  {"W", D_WEIBULL},  {"w", D_WEIBULL},  {"u", D_UNIFORM},
             {"U", D_UNIFORM},  {nullptr, 0}};
  // The scan ends at the entry with the null string, so new spellings must go in before it.
  for (int i = 0; tab[i].s; i++)
    if (s == tab[i].s)
      return tab[i].code;
  fail(E_INVARG, "%s: unknown distribution '%s'", fname, s.c_str());
}

enum { DF_PVALUE, DF_CRITICAL, DF_CDF, DF_INVCDF };

// Common body of pvalue, critical, cdf and invcdf. The arguments are the distribution, its
// parameters and last the point or points to evaluate, which may be a scalar, a series or a
// matrix; the result has the same shape.
Value dist_fn(Ctx &c, Args &a, int which, const char *fname) {
  int code = dist_code(a[0], fname);
  // The first and last arguments are not parameters: three arguments leave one, read from a[1].
  // The function table requires 2 to 5 arguments, so np lies between 0 and 3 and the parameters
  // fit in par.
  int np = (int)a.size() - 2;
  int want = dist_n_params(code);
  // The normal takes no parameters here: the standard normal.
  if (code == D_NORMAL)
    want = 0;
  if (np != want)
    fail(E_ARGS, "%s: this distribution takes %d parameter(s)", fname, want);
  double par[4] = {0, 1, 0, 0};
  for (int i = 0; i < np; i++)
    par[i] = to_scalar(a[1 + i], fname);
  if (code == D_NORMAL) {
    par[0] = 0;
    par[1] = 1;
  }
  const Value &x = a.back();
  if (x.type != TYPE_SCALAR && x.type != TYPE_SERIES && x.type != TYPE_MATRIX)
    fail(E_TYPES, "%s: the last argument must be numeric", fname);
  // One function serves all three shapes of input. A missing value is returned as NaN before the
  // distribution code sees it, so a single gap in a series does not disturb the other results.
  auto f = [&](double v) -> double {
    if (std::isnan(v))
      return NAN;
    switch (which) {
    case DF_PVALUE:
      return vemzo_get_pvalue(code, par, v);
    case DF_CRITICAL:
      return vemzo_get_critval(code, par, v);
    case DF_CDF:
      return vemzo_get_cdf(code, par, v);
    default:
      return vemzo_get_cdf_inverse(code, par, v);
    }
  };
  if (x.type == TYPE_SCALAR)
    return Value::scalar(na_fix(f(x.x)));
  if (x.type == TYPE_SERIES) {
    auto s = new_series(c);
    for (int t = c.t1; t <= c.t2; t++)
      (*s)[t] = na_fix(f(x.sview[t]));
    return Value::series(s);
  }
  // Cells are stored exactly as the function returns them, whereas scalar and series results go
  // through na_fix.
  MatrixPtr m = make_matrix(x.m->rows, x.m->cols);
  for (int i = 0; i < m->rows * m->cols; i++)
    m->val[i] = f(x.m->val[i]);
  return Value::matrix(m);
}

Value f_pvalue(Ctx &c, Args &a, const Node &) {
  return dist_fn(c, a, DF_PVALUE, "pvalue");
}
Value f_critical(Ctx &c, Args &a, const Node &) {
  return dist_fn(c, a, DF_CRITICAL, "critical");
}
Value f_cdf(Ctx &c, Args &a, const Node &) {
  return dist_fn(c, a, DF_CDF, "cdf");
}
Value f_invcdf(Ctx &c, Args &a, const Node &) {
  return dist_fn(c, a, DF_INVCDF, "invcdf");
}

// n = 0 checks the parameters alone.
void fill_draws(int code, const double *par, double *x, int n, const char *fname) {
  // A negative count returns at once, without drawing and without checking the parameters. With
  // the count c.t2 - c.t1 + 1 this can happen only when the sample ends more than one observation
  // before its start.
  if (n < 0)
    return;
  int err = vemzo_rand_fill(code, par, x, n);
  if (err)
    fail(err, "%s: %s", fname, vemzo_errmsg_get());
}

Value draws_series(Ctx &c, int code, const double *par, const char *fname) {
  need_data(c);
  auto s = new_series(c);
  // The pointer is moved to the first observation of the sample, so the draws land on c.t1 to c.t2
  // and the rest of the series keeps what new_series put there.
  fill_draws(code, par, s->data() + c.t1, c.t2 - c.t1 + 1, fname);
  return Value::series(s);
}

// Reads the parameters that start at index from and insists on exactly the number the distribution
// has. The normal gets no exception here as it does in dist_fn, so randgen must be given its
// parameters in full.
void rand_params(Args &a, size_t from, int code, double *par, const char *fname) {
  int want = dist_n_params(code);
  if ((int)(a.size() - from) != want)
    fail(E_ARGS, "%s: this distribution takes %d parameter(s)", fname, want);
  for (int i = 0; i < want; i++)
    par[i] = to_scalar(a[from + i], fname);
}

Value f_randgen(Ctx &c, Args &a, const Node &) {
  int code = dist_code(a[0], "randgen");
  double par[4] = {0, 1, 0, 0};
  rand_params(a, 1, code, par, "randgen");
  return draws_series(c, code, par, "randgen");
}

// Draws a single number into a local variable. Neither the context nor a dataset is used, so it
// works with no data open, unlike f_randgen.
Value f_randgen1(Ctx &, Args &a, const Node &) {
  int code = dist_code(a[0], "randgen1");
  double par[4] = {0, 1, 0, 0};
  rand_params(a, 1, code, par, "randgen1");
  double x = NAN;
  fill_draws(code, par, &x, 1, "randgen1");
  return Value::scalar(x);
}

// Gives the name used in error messages. Only the normal and the uniform are told apart, so it
// must not be called with other codes.
const char *draw_name(int code) {
  return code == D_NORMAL ? "normal" : "uniform";
}

// The parameters of uniform() (bounds) or normal() (mean and standard
// deviation) from the call's arguments: both or neither.
void draw_params(int code, Args &a, double par[2]) {
  // The defaults 0 and 1 suit both meanings: a uniform between 0 and 1, or a normal with mean 0
  // and standard deviation 1.
  par[0] = 0;
  par[1] = 1;
  if (a.size() == 1)
    fail(E_ARGS, code == D_NORMAL ? "normal: give the mean and standard deviation or none"
                                  : "uniform: give both bounds or none");
  // Every argument is written to par, which has room for two, so callers must have limited the
  // count beforehand; the function table does so for uniform and normal.
  for (size_t i = 0; i < a.size(); i++)
    par[i] = to_scalar(a[i], draw_name(code));
}

Value f_uniform(Ctx &c, Args &a, const Node &) {
  double par[2];
  draw_params(D_UNIFORM, a, par);
  return draws_series(c, D_UNIFORM, par, "uniform");
}

Value f_normal(Ctx &c, Args &a, const Node &) {
  double par[2];
  draw_params(D_NORMAL, a, par);
  return draws_series(c, D_NORMAL, par, "normal");
}

int dim_arg(const Value &v, const char *fname) {
  double x = to_scalar(v, fname);
  // Zero is a valid dimension and gives an empty matrix. The upper limit holds for each dimension
  // by itself and keeps the cast to int in range.
  if (std::isnan(x) || x != std::floor(x) || x < 0 || x > 1e8)
    fail(E_INVARG, "%s: invalid dimension %g", fname, x);
  return (int)x;
}

Value random_matrix(Args &a, int code, const char *fname) {
  int r = dim_arg(a[0], fname);
  // One dimension alone makes a column vector.
  int cc = a.size() > 1 ? dim_arg(a[1], fname) : 1;
  MatrixPtr m = make_matrix(r, cc);
  double par[2] = {0, 1};
  fill_draws(code, par, m->val, r * cc, fname);
  return Value::matrix(m);
}

Value f_mnormal(Ctx &, Args &a, const Node &) {
  return random_matrix(a, D_NORMAL, "mnormal");
}
Value f_muniform(Ctx &, Args &a, const Node &) {
  return random_matrix(a, D_UNIFORM, "muniform");
}

// ---- Matrices --------------------------------------------------------------------

const Matrix &need_matrix(Ctx &c, const Value &v, const char *fname, MatrixPtr &hold) {
  // Accepts a matrix or a scalar, which to_matrix turns into a matrix. The caller supplies hold,
  // which must live as long as the returned reference is used: it may be the only owner of a
  // matrix made just for this call.
  if (v.type != TYPE_MATRIX && v.type != TYPE_SCALAR)
    fail(E_TYPES, "%s: a matrix is needed, not a %s", fname, vemzo_type_get_name(v.type));
  hold = to_matrix(c, v, fname);
  return *hold;
}

Value filled(Args &a, double x, const char *fname) {
  int r = dim_arg(a[0], fname);
  int cc = a.size() > 1 ? dim_arg(a[1], fname) : 1;
  MatrixPtr m = make_matrix(r, cc);
  for (int i = 0; i < r * cc; i++)
    m->val[i] = x;
  return Value::matrix(m);
}

Value f_zeros(Ctx &, Args &a, const Node &) {
  return filled(a, 0.0, "zeros");
}
Value f_ones(Ctx &, Args &a, const Node &) {
  return filled(a, 1.0, "ones");
}

// With one argument the matrix is square. Storage is by columns, so the diagonal element i sits at
// i * r + i: for 2 rows and 3 columns these are positions 0 and 3. Only the diagonal is written,
// so the other cells stay as make_matrix left them.
Value f_I(Ctx &, Args &a, const Node &) {
  int r = dim_arg(a[0], "I");
  int cc = a.size() > 1 ? dim_arg(a[1], "I") : r;
  MatrixPtr m = make_matrix(r, cc);
  for (int i = 0; i < std::min(r, cc); i++)
    m->val[i * r + i] = 1;
  return Value::matrix(m);
}

Value f_transp(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "transp", h);
  Value r = matrix_value(emap(m).transpose());
  // The numeric transpose carries no names, so they are transferred separately from the source
  // matrix, which h keeps alive until then.
  transpose_names(*r.m, m);
  return r;
}

// Declared ahead because matrix_names below uses both before their definitions.
Value string_array(const std::vector<std::string> &items);
Value f_strsplit(Ctx &, Args &a, const Node &);

// colnames(M) and rownames(M): the names as an array of strings (empty when
// the matrix has none). colnames(M, S) and rownames(M, S): names the columns
// or rows of the matrix variable M by the strings of array S or the words
// of string S, one per column or row; an empty string drops them. They
// give no value.
Value matrix_names(Ctx &c, const Node &n, bool cols) {
  const char *fname = cols ? "colnames" : "rownames";
  // Works from the call's syntax nodes and evaluates them itself, since the two-argument form
  // needs to know which variable was named and not just its value. That is why f_colnames and
  // f_rownames ignore their evaluated arguments.
  if (n.kids.size() == 1) {
    MatrixPtr h;
    const Matrix &m = need_matrix(c, eval(c, *n.kids[0]), fname, h);
    // The pointer is null when the matrix has no names; the loop condition tests that first, so
    // the result is then an empty array of strings.
    char **S = cols ? m.colnames : m.rownames;
    std::vector<std::string> names;
    for (int i = 0; S != nullptr && i < (cols ? m.cols : m.rows); i++)
      names.push_back(S[i]);
    return string_array(names);
  }
  const Node &target = *n.kids[0];
  // The slot is the stored variable itself, so the names set below stay with it. A first argument
  // that is an expression has no slot and is refused.
  Value *slot = target.kind == NK::Name ? store_lookup(target.text) : nullptr;
  if (slot == nullptr || slot->type != TYPE_MATRIX)
    fail(E_TYPES, "%s: the first argument must name a matrix variable", fname);
  Value sv = eval(c, *n.kids[1]);
  std::vector<std::string> names;
  // A plain string is split at blanks by strsplit with a single argument, so "a b c" names three
  // columns. An empty string gives no pieces, which leaves names empty and S null below, and that
  // removes the existing names.
  if (sv.type == TYPE_STRING) {
    Args parts{sv};
    sv = f_strsplit(c, parts, n);
  }
  if (sv.type != TYPE_ARRAY || sv.array->elem_type != TYPE_STRING)
    fail(E_TYPES, "%s: the names must be a string or an array of strings, not a %s", fname,
         vemzo_type_get_name(sv.type));
  for (const Value &e : sv.array->items)
    names.push_back(*e.str);
  // The matrix data can be shared with other values. Copying when there is more than one owner
  // gives this variable its own matrix, so the new names do not show up on the others.
  if (slot->m.use_count() > 1)
    *slot = value_deep_copy(*slot, c.n);
  Matrix &m = *slot->m;
  const int want = cols ? m.cols : m.rows;
  char **S = nullptr;
  if (!names.empty()) {
    if ((int)names.size() != want)
      fail(E_NONCONF, "%s: %d names are needed for the %d %s of %s, not %d", fname, want, want,
           cols ? "columns" : "rows", target.text.c_str(), (int)names.size());
    // The count has been checked by now, so the array holds exactly one string per column or row.
    // The strings are separate copies, and after the setter has been called this function keeps no
    // use of the array.
    S = strings_array_new(want);
    if (S == nullptr)
      fail(E_ALLOC, "%s: out of memory", fname);
    for (int i = 0; i < want; i++)
      S[i] = g_strdup(names[i].c_str());
  }
  if (cols)
    vemzo_matrix_set_colnames(&m, S);
  else
    vemzo_matrix_set_rownames(&m, S);
  return Value{}; // run for its effect: nothing to print or assign
}

Value f_colnames(Ctx &c, Args &, const Node &n) {
  return matrix_names(c, n, true);
}
Value f_rownames(Ctx &c, Args &, const Node &n) {
  return matrix_names(c, n, false);
}

// Decompositions are refused for matrices holding NA, inf or nan.
void need_finite(const Matrix &m, const char *fname) {
  for (int i = 0; i < m.rows * m.cols; i++)
    if (!std::isfinite(m.val[i]))
      fail(E_MISSDATA, "%s: the matrix holds missing or non-finite values", fname);
}

// Emptiness is tested first because a 0 x 0 matrix has equal dimensions and would otherwise pass
// as square.
void need_square(const Matrix &m, const char *fname) {
  if (m.rows * m.cols == 0)
    fail(E_INVARG, "%s: the matrix is empty", fname);
  if (m.rows != m.cols)
    fail(E_NOTSQUARE, "%s: the matrix is not square (%d x %d)", fname, m.rows, m.cols);
}

// The matrix argument of a decomposition of a square matrix, checked.
const Matrix &need_square_finite(Ctx &c, const Value &v, const char *fname, MatrixPtr &hold) {
  const Matrix &m = need_matrix(c, v, fname, hold);
  need_square(m, fname);
  need_finite(m, fname);
  return m;
}

// The same full-pivoting LU factorisation answers both questions, whether the matrix is invertible
// and what the inverse is. Invertibility is judged by pivots against a tolerance, so a nearly
// singular matrix may be refused too.
Value f_inv(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_square_finite(c, a[0], "inv", h);
  Eigen::FullPivLU<Eigen::MatrixXd> lu(emap(m));
  if (!lu.isInvertible())
    fail(E_SINGULAR, "inv: the matrix is singular");
  return matrix_value(lu.inverse());
}

// The factorisation reads the lower triangle only. matrixL() is a triangular view, and
// toDenseMatrix() writes out the zeros above the diagonal so that an ordinary matrix is returned.
Value f_cholesky(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_square_finite(c, a[0], "cholesky", h);
  Eigen::LLT<Eigen::MatrixXd> llt(emap(m));
  if (llt.info() != Eigen::Success)
    fail(E_NOTPD, "cholesky: the matrix is not positive definite");
  return matrix_value(llt.matrixL().toDenseMatrix());
}

Value f_eigensym(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_square_finite(c, a[0], "eigensym", h);
  auto e = emap(m);
  // The solver looks at one triangle only, so symmetry has to be tested here. The tolerance is
  // relative to the size of the matrix, which lets rounding differences between the two halves
  // pass. The eigenvalues come back as a column in ascending order.
  if (!e.isApprox(e.transpose(), 1e-10) && m.rows > 0)
    fail(E_INVARG, "eigensym: the matrix is not symmetric");
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(e);
  return matrix_value(es.eigenvalues());
}

Value f_det(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_square_finite(c, a[0], "det", h);
  return Value::scalar(emap(m).fullPivLu().determinant());
}

// Counts the singular values that stand out from zero relative to the largest, so the matrix need
// not be square. An empty matrix has rank 0 and is answered before the decomposition.
Value f_rank(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "rank", h);
  if (m.rows * m.cols == 0)
    return Value::scalar(0);
  need_finite(m, "rank");
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(emap(m));
  return Value::scalar((double)svd.rank());
}

// A series counts as one column whose length is the current sample, not the whole dataset; f_cols
// accordingly gives 1. A scalar is converted to a matrix first.
Value f_rows(Ctx &c, Args &a, const Node &) {
  if (a[0].type == TYPE_SERIES)
    return Value::scalar(c.t2 - c.t1 + 1);
  MatrixPtr h;
  return Value::scalar(need_matrix(c, a[0], "rows", h).rows);
}

Value f_cols(Ctx &c, Args &a, const Node &) {
  if (a[0].type == TYPE_SERIES)
    return Value::scalar(1);
  MatrixPtr h;
  return Value::scalar(need_matrix(c, a[0], "cols", h).cols);
}

Value f_mshape(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "mshape", h);
  int r = dim_arg(a[1], "mshape"), cc = dim_arg(a[2], "mshape");
  int n = m.rows * m.cols;
  // An empty source has nothing to repeat, and i % n below would divide by zero. An empty result
  // is still allowed, because the loop then does not run.
  if (n == 0 && r * cc > 0)
    fail(E_INVARG, "mshape: the matrix is empty");
  MatrixPtr out = make_matrix(r, cc);
  // Elements are taken in column order and repeated when there are too few.
  for (int i = 0; i < r * cc; i++)
    out->val[i] = m.val[i % n];
  return Value::matrix(out);
}

// Takes the main diagonal as a column vector, as long as the smaller dimension. In a 3 x 2 matrix
// stored by columns the elements are at positions 0 and 4.
Value f_diag(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "diag", h);
  int k = std::min(m.rows, m.cols);
  MatrixPtr out = make_matrix(k, 1);
  for (int i = 0; i < k; i++)
    out->val[i] = m.val[i * m.rows + i];
  return Value::matrix(out);
}

Value f_tr(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "tr", h);
  need_square(m, "tr");
  return Value::scalar(emap(m).trace());
}

Value f_vec(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "vec", h);
  MatrixPtr out = make_matrix(m.rows * m.cols, 1);
  // Storage already runs down the columns, which is the order wanted, so one block copy does it.
  // An empty matrix skips the call, since its data pointer need not be valid.
  if (m.rows * m.cols > 0)
    std::memcpy(out->val, m.val, sizeof(double) * m.rows * m.cols);
  return Value::matrix(out);
}

// Adds down each column and gives a row vector, while sumr adds across and gives a column vector.
// The sum is a lazy Eigen expression over the matrix that h holds, so h is declared outside the
// return expression and outlives its evaluation.
Value f_sumc(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  return matrix_value(emap(need_matrix(c, a[0], "sumc", h)).colwise().sum());
}
Value f_sumr(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  return matrix_value(emap(need_matrix(c, a[0], "sumr", h)).rowwise().sum());
}
Value f_meanc(Ctx &c, Args &a, const Node &) {
  MatrixPtr h;
  const Matrix &m = need_matrix(c, a[0], "meanc", h);
  // Without rows each mean would divide by zero, so that case is an error here, whereas a sum over
  // no rows needs no such test.
  if (m.rows == 0)
    fail(E_INVARG, "meanc: the matrix is empty");
  return matrix_value(emap(m).colwise().mean());
}

// Makes a row vector from the first value towards the second. The step is given as a positive size
// and the direction follows from the end points: seq(5, 1, 2) gives 5, 3, 1.
Value f_seq(Ctx &, Args &a, const Node &) {
  double x0 = to_scalar(a[0], "seq"), x1 = to_scalar(a[1], "seq");
  double step = a.size() > 2 ? to_scalar(a[2], "seq") : 1;
  // Writing the test as !(step > 0) also refuses a NaN step. The ratio limits the number of
  // elements before anything is allocated.
  if (!(step > 0) || std::isnan(x0) || std::isnan(x1) || std::fabs(x1 - x0) / step > 1e8)
    fail(E_INVARG, "seq: invalid arguments");
  // Two equal infinities get past the test above, because their difference is NaN and compares
  // false with the limit.
  if (!std::isfinite(x0) || !std::isfinite(x1))
    fail(E_INVARG, "seq: invalid arguments");
  // Counted steps, so a step too small to change a large start still ends.
  double dir = x1 >= x0 ? 1 : -1;
  // The tiny factor makes up for rounding in the division: from 0 to 0.3 by 0.1 the ratio comes
  // out just below 3, and without the factor the last element would be lost. With it the count is
  // 3 + 1 = 4.
  long count = (long)std::floor(std::fabs(x1 - x0) / step * (1 + 1e-12)) + 1;
  std::vector<double> v;
  for (long i = 0; i < count; i++)
    v.push_back(x0 + dir * (double)i * step);
  MatrixPtr m = make_matrix(1, (int)v.size());
  for (size_t i = 0; i < v.size(); i++)
    m->val[i] = v[i];
  return Value::matrix(m);
}

// ---- Strings --------------------------------------------------------------------

// Formats args (from first) by fmt through the checked formatter that
// printf uses, with its limits.
std::string format_values(const std::string &fmt, Args &a, size_t first, const char *fname) {
  // Called by the formatter for the i-th value, which is a[first + i]. A string conversion takes a
  // string as it is and a scalar as a number; every other conversion needs something to_scalar
  // accepts.
  auto fetch = [&](size_t i, bool want_string, FormatArg &out) -> int {
    const Value &v = a[first + i];
    if (want_string && v.type == TYPE_STRING) {
      out.is_string = true;
      out.s = *v.str;
      return 0;
    }
    if (want_string && v.type != TYPE_SCALAR) {
      vemzo_errmsg_sprintf("%s: %%s needs a string or a number, not a %s", fname,
                           vemzo_type_get_name(v.type));
      return E_TYPES;
    }
    // The formatter reports trouble by error codes, so an exception from to_scalar is turned into
    // a message and a code here. Once the formatter has returned, the code is thrown as a
    // GenrError again.
    try {
      out.x = to_scalar(v, fname);
    } catch (const GenrError &e) {
      vemzo_errmsg_set(e.msg.c_str());
      return e.code;
    }
    return 0;
  };
  int err = 0;
  std::string out = vemzo_format_checked(fmt, a.size() - first, fetch, fname, &err);
  if (err)
    throw GenrError{err, vemzo_errmsg_get()};
  return out;
}

Value f_sprintf(Ctx &, Args &a, const Node &) {
  return Value::string(format_values(to_string(a[0], "sprintf"), a, 1, "sprintf"));
}

// Counts characters, not bytes, so a two-byte accented letter counts once. Text that is not valid
// UTF-8 falls back to the byte count.
Value f_strlen(Ctx &, Args &a, const Node &) {
  std::string s = to_string(a[0], "strlen");
  if (!g_utf8_validate(s.c_str(), (gssize)s.size(), nullptr))
    return Value::scalar((double)s.size());
  return Value::scalar((double)g_utf8_strlen(s.c_str(), (gssize)s.size()));
}

// substr(s, first, last): characters first to last, counting from 1.
Value f_substr(Ctx &, Args &a, const Node &) {
  std::string s = to_string(a[0], "substr");
  double x0 = to_scalar(a[1], "substr"), x1 = to_scalar(a[2], "substr");
  // Positions are counted in characters for valid UTF-8 and in bytes otherwise, and the length
  // must use the same unit as the cuts below.
  bool utf8 = g_utf8_validate(s.c_str(), (gssize)s.size(), nullptr);
  long len = utf8 ? g_utf8_strlen(s.c_str(), (gssize)s.size()) : (long)s.size();
  if (std::isnan(x0) || std::isnan(x1) || x0 < 1 || x0 != std::floor(x0) || x1 != std::floor(x1))
    fail(E_INVARG, "substr: invalid positions");
  // A last position beyond the end is pulled back to it, so a large number means up to the end.
  // This has to come before the next test: for "abc" with positions 5 and 9 the last becomes 3,
  // which is below 5, and the result is empty.
  if (x1 > len)
    x1 = (double)len;
  if (x1 < x0)
    return Value::string("");
  if (!utf8)
    return Value::string(s.substr((size_t)x0 - 1, (size_t)(x1 - x0 + 1)));
  // p points at the first character wanted and q just past the last one: positions 2 and 4 give
  // offsets 1 and 4, which spans three characters.
  const char *p = g_utf8_offset_to_pointer(s.c_str(), (long)x0 - 1);
  const char *q = g_utf8_offset_to_pointer(s.c_str(), (long)x1);
  return Value::string(std::string(p, q));
}

// Returns the rest of s from the first match on, not the match alone, and an empty string when
// there is none. An empty search string matches at the start and gives all of s.
Value f_strstr(Ctx &, Args &a, const Node &) {
  std::string s = to_string(a[0], "strstr"), t = to_string(a[1], "strstr");
  size_t p = s.find(t);
  return Value::string(p == std::string::npos ? "" : s.substr(p));
}

// The element type is set even when there are no items, so an empty result is still an array of
// strings. The shared pointer releases the array through vemzo_array_destroy.
Value string_array(const std::vector<std::string> &items) {
  Value r;
  r.type = TYPE_ARRAY;
  r.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
  r.array->elem_type = TYPE_STRING;
  for (const auto &s : items)
    r.array->items.push_back(Value::string(s));
  return r;
}

// strsplit(s [, sep [, i]]): the pieces of s between separators (blank runs
// by default) as strings, or piece i.
Value f_strsplit(Ctx &, Args &a, const Node &) {
  std::string s = to_string(a[0], "strsplit");
  std::vector<std::string> parts;
  // An empty separator is treated like a missing one. It could not be used in the search below,
  // which would find it at every position without moving on.
  if (a.size() > 1 && to_string(a[1], "strsplit") != "") {
    std::string sep = *a[1].str;
    size_t start = 0, p;
    // Neighbouring separators leave empty pieces between them, so "a,,b" split at the comma gives
    // "a", "" and "b". The blank-run branch, by contrast, never yields an empty piece.
    while ((p = s.find(sep, start)) != std::string::npos) {
      parts.push_back(s.substr(start, p - start));
      start = p + sep.size();
    }
    parts.push_back(s.substr(start));
  } else {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && g_ascii_isspace(s[i]))
        i++;
      size_t j = i;
      while (j < s.size() && !g_ascii_isspace(s[j]))
        j++;
      if (j > i)
        parts.push_back(s.substr(i, j - i));
      i = j;
    }
  }
  if (a.size() > 2) {
    double k = to_scalar(a[2], "strsplit");
    if (k != std::floor(k) || k < 1)
      fail(E_INVARG, "strsplit: invalid index %g", k);
    // An index past the last piece gives an empty string, not an error, so a script can ask for
    // pieces until none is left.
    return Value::string(k <= parts.size() ? parts[(size_t)k - 1] : "");
  }
  return string_array(parts);
}

Value f_toupper(Ctx &, Args &a, const Node &) {
  // GLib returns a new string that must be released with g_free. It can differ in byte length from
  // the input, so the case change is not made in place.
  char *s = g_utf8_strup(to_string(a[0], "toupper").c_str(), -1);
  Value r = Value::string(s);
  g_free(s);
  return r;
}

Value f_tolower(Ctx &, Args &a, const Node &) {
  char *s = g_utf8_strdown(to_string(a[0], "tolower").c_str(), -1);
  Value r = Value::string(s);
  g_free(s);
  return r;
}

// ---- Bundles and arrays ------------------------------------------------------------

Value f_keys(Ctx &, Args &a, const Node &) {
  if (a[0].type != TYPE_BUNDLE)
    fail(E_TYPES, "keys: a bundle is needed");
  std::vector<std::string> k;
  for (const auto &kv : a[0].bundle->items)
    k.push_back(kv.first);
  return string_array(k);
}

Value f_inbundle(Ctx &, Args &a, const Node &) {
  if (a[0].type != TYPE_BUNDLE)
    fail(E_TYPES, "inbundle: a bundle is needed");
  std::string key = to_string(a[1], "inbundle");
  auto it = a[0].bundle->items.find(key);
  // Returns the type code of the stored value, as f_typeof does for any value, and 0 when the key
  // is absent.
  return Value::scalar(it == a[0].bundle->items.end() ? 0 : it->second.type);
}

// lpsolve(b): the linear program the bundle describes, solved by the lpsolve
// plug-in, which the programs register when they link it.
Value f_lpsolve(Ctx &c, Args &a, const Node &) {
  if (a[0].type != TYPE_BUNDLE)
    fail(E_TYPES, "lpsolve: a bundle is needed");
  using LpFn = Bundle *(*)(const Bundle *, PrintBuffer *, int *);
  // The plug-in is found by name and cast to the expected signature. The compiler cannot check
  // that cast, so LpFn and the registered function must be changed together.
  auto fn = reinterpret_cast<LpFn>(get_plugin_function("vemzo_lpsolve"));
  if (fn == nullptr)
    fail(E_NOTIMP, "lpsolve: the lpsolve plug-in is not available in this program");
  int err = 0;
  Bundle *res = fn(a[0].bundle.get(), c.prn, &err);
  // A failure without an error code is reported as E_UNSPEC, so the error thrown never carries the
  // code 0.
  if (res == nullptr)
    throw GenrError{err != 0 ? err : E_UNSPEC, vemzo_errmsg_get()};
  Value r;
  r.type = TYPE_BUNDLE;
  // The plug-in's result is now owned by the value, which releases it through
  // vemzo_bundle_destroy.
  r.bundle = std::shared_ptr<Bundle>(res, vemzo_bundle_destroy);
  return r;
}

Value f_defbundle(Ctx &c, Args &a, const Node &) {
  if (a.size() % 2)
    fail(E_ARGS, "defbundle: keys and values must come in pairs");
  Value r;
  r.type = TYPE_BUNDLE;
  r.bundle = std::shared_ptr<Bundle>(new Bundle, vemzo_bundle_destroy);
  for (size_t i = 0; i < a.size(); i += 2) {
    std::string key = to_string(a[i], "defbundle");
    if (key.empty())
      fail(E_INVARG, "defbundle: empty key");
    // The value is copied in depth, so later changes to the source do not reach the bundle. When a
    // key is given twice the later value replaces the earlier one. No arguments at all give an
    // empty bundle.
    r.bundle->items[key] = value_deep_copy(a[i + 1], c.n);
  }
  return r;
}

Value f_defarray(Ctx &c, Args &a, const Node &) {
  Value r;
  r.type = TYPE_ARRAY;
  r.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
  // The first element fixes the type and every other one must match it; an empty call makes an
  // array of strings. Scalars and series are not accepted as elements.
  int t = a.empty() ? TYPE_STRING : a[0].type;
  if (t != TYPE_STRING && t != TYPE_MATRIX && t != TYPE_BUNDLE && t != TYPE_LIST)
    fail(E_TYPES, "defarray: cannot make an array of %s", vemzo_type_get_name(t));
  r.array->elem_type = t;
  for (const Value &v : a) {
    if (v.type != t)
      fail(E_TYPES, "defarray: the elements differ in type");
    r.array->items.push_back(value_deep_copy(v, c.n));
  }
  return r;
}

// n empty elements whose type the declaration gives ("strings S = array(3)"):
// the elements stay untyped until the value is assigned.
Value f_array(Ctx &, Args &a, const Node &) {
  if (!is_scalarish(a[0]))
    fail(E_TYPES, "array: the number of elements must be a scalar");
  double n = scalar_of(a[0]);
  // Written as !(n >= 0) so that NaN is refused along with negative numbers. Zero is valid and
  // gives an empty array.
  if (!(n >= 0) || n != std::floor(n) || n > 1e7)
    fail(E_INVARG, "array: %g is not a valid number of elements", n);
  Value r;
  r.type = TYPE_ARRAY;
  r.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
  r.array->elem_type = TYPE_NONE;
  r.array->items.resize((size_t)n);
  return r;
}

Value f_nelem(Ctx &, Args &a, const Node &) {
  const Value &v = a[0];
  switch (v.type) {
  case TYPE_LIST:
    // A list keeps its number of members in element 0, so that is read and not the length of the
    // vector, which is one larger.
    return Value::scalar((*v.list)[0]);
  case TYPE_ARRAY:
    return Value::scalar((double)v.array->items.size());
  case TYPE_BUNDLE:
    return Value::scalar((double)v.bundle->items.size());
  case TYPE_MATRIX:
    return Value::scalar((double)v.m->rows * v.m->cols);
  default:
    fail(E_TYPES, "nelem: a list, array, bundle or matrix is needed");
  }
}

Value f_typeof(Ctx &, Args &a, const Node &) {
  return Value::scalar(a[0].type);
}

// Each entry gives the name, the least and greatest number of arguments (-1 for no upper limit)
// and the function. The functions index their arguments without checking the count, so these
// limits must agree with what they read. The last flag is set on the entries whose first argument
// goes to dist_code. The null name at the end stops the loops in find_builtin and table_size.
const Builtin builtins[] = {{"abs", 1, 1, f_abs, false},
                            {"sqrt", 1, 1, f_sqrt, false},
                            {"exp", 1, 1, f_exp, false},
                            {"log", 1, 1, f_log, false},
                            {"ln", 1, 1, f_log, false},
                            {"log10", 1, 1, f_log10, false},
                            {"log2", 1, 1, f_log2, false},
                            {"sin", 1, 1, f_sin, false},
                            {"cos", 1, 1, f_cos, false},
                            {"tan", 1, 1, f_tan, false},
                            {"asin", 1, 1, f_asin, false},
                            {"acos", 1, 1, f_acos, false},
                            {"atan", 1, 1, f_atan, false},
                            {"sinh", 1, 1, f_sinh, false},
                            {"cosh", 1, 1, f_cosh, false},
                            {"tanh", 1, 1, f_tanh, false},
                            {"floor", 1, 1, f_floor, false},
                            {"ceil", 1, 1, f_ceil, false},
                            {"round", 1, 1, f_round, false},
                            {"int", 1, 1, f_int, false},
                            {"sgn", 1, 1, f_sgn, false},
                            {"gammafun", 1, 1, f_gammafun, false},
                            {"lngamma", 1, 1, f_lngamma, false},
                            {"missing", 1, 1, f_missing, false},
                            {"ok", 1, 1, f_ok, false},
                            {"misszero", 1, 1, f_misszero, false},
                            {"zeromiss", 1, 1, f_zeromiss, false},
                            {"erf", 1, 1, f_erf, false},
                            {"xmin", 2, 2, f_xmin, false},
                            {"xmax", 2, 2, f_xmax, false},
                            {"diff", 1, 1, f_diff, false},
                            {"ldiff", 1, 1, f_ldiff, false},
                            {"sdiff", 1, 1, f_sdiff, false},
                            {"cum", 1, 1, f_cum, false},
                            {"sum", 1, 1, f_sum, false},
                            {"mean", 1, 1, f_mean, false},
                            {"sd", 1, 1, f_sd, false},
                            {"var", 1, 1, f_var, false},
                            {"min", 1, 1, f_min, false},
                            {"max", 1, 1, f_max, false},
                            {"nobs", 1, 1, f_nobs, false},
                            {"median", 1, 1, f_median, false},
                            {"lags", 2, 2, f_lags, false},
                            {"dummify", 1, 2, f_dummify, false},
                            {"obsnum", 1, 1, f_obsnum, false},
                            {"obslabel", 1, 1, f_obslabel, false},
                            {"movavg", 2, 4, fn_movavg, false},
                            {"hpfilt", 1, 3, fn_hpfilt, false},
                            {"bkfilt", 1, 4, fn_bkfilt, false},
                            {"polyfit", 2, 5, fn_polyfit, false},
                            {"kdensity", 1, 3, fn_kdensity, false},
                            {"fracdiff", 2, 2, fn_fracdiff, false},
                            {"bwfilt", 1, 3, fn_bwfilt, false},
                            {"loess", 2, 5, fn_loess, false},
                            {"nadarwat", 2, 5, fn_nadarwat, false},
                            {"regls", 3, 3, fn_regls, false},
                            {"pmean", 1, 1, f_pmean, false},
                            {"psd", 1, 1, f_psd, false},
                            {"pmin", 1, 1, f_pmin, false},
                            {"pmax", 1, 1, f_pmax, false},
                            {"psum", 1, 1, f_psum, false},
                            {"pnobs", 1, 1, f_pnobs, false},
                            {"pxmean", 1, 1, f_pxmean, false},
                            {"pxsum", 1, 1, f_pxsum, false},
                            {"pxnobs", 1, 1, f_pxnobs, false},
                            {"pshrink", 1, 1, f_pshrink, false},
                            {"pexpand", 1, 1, f_pexpand, false},
                            {"tdisagg", 3, 4, f_tdisagg, false},
                            {"mpisend", 2, 2, f_mpisend, false},
                            {"mpirecv", 1, 1, f_mpirecv, false},
                            {"mpibcast", 1, 2, f_mpibcast, true},
                            {"mpireduce", 2, 3, f_mpireduce, true},
                            {"mpiallred", 2, 2, f_mpiallred, true},
                            {"mpiscatter", 2, 3, f_mpiscatter, true},
                            {"mpibarrier", 0, 0, f_mpibarrier, false},
                            {"pvalue", 2, 5, f_pvalue, false, true},
                            {"critical", 2, 5, f_critical, false, true},
                            {"cdf", 2, 5, f_cdf, false, true},
                            {"invcdf", 2, 5, f_invcdf, false, true},
                            {"randgen", 1, 3, f_randgen, false, true},
                            {"randgen1", 1, 3, f_randgen1, false, true},
                            {"uniform", 0, 2, f_uniform, false},
                            {"normal", 0, 2, f_normal, false},
                            {"mnormal", 1, 2, f_mnormal, false},
                            {"muniform", 1, 2, f_muniform, false},
                            {"zeros", 1, 2, f_zeros, false},
                            {"ones", 1, 2, f_ones, false},
                            {"I", 1, 2, f_I, false},
                            {"transp", 1, 1, f_transp, false},
                            {"colnames", 1, 2, f_colnames, true},
                            {"rownames", 1, 2, f_rownames, true},
                            {"inv", 1, 1, f_inv, false},
                            {"cholesky", 1, 1, f_cholesky, false},
                            {"eigensym", 1, 1, f_eigensym, false},
                            {"det", 1, 1, f_det, false},
                            {"rank", 1, 1, f_rank, false},
                            {"rows", 1, 1, f_rows, false},
                            {"cols", 1, 1, f_cols, false},
                            {"mshape", 3, 3, f_mshape, false},
                            {"mwrite", 2, 3, fn_mwrite, false},
                            {"mread", 1, 2, fn_mread, false},
                            {"diag", 1, 1, f_diag, false},
                            {"tr", 1, 1, f_tr, false},
                            {"vec", 1, 1, f_vec, false},
                            {"sumc", 1, 1, f_sumc, false},
                            {"sumr", 1, 1, f_sumr, false},
                            {"meanc", 1, 1, f_meanc, false},
                            {"seq", 2, 3, f_seq, false},
                            {"sprintf", 1, -1, f_sprintf, false},
                            {"strlen", 1, 1, f_strlen, false},
                            {"substr", 3, 3, f_substr, false},
                            {"strstr", 2, 2, f_strstr, false},
                            {"strsplit", 1, 3, f_strsplit, false},
                            {"toupper", 1, 1, f_toupper, false},
                            {"tolower", 1, 1, f_tolower, false},
                            {"keys", 1, 1, f_keys, false},
                            {"inbundle", 2, 2, f_inbundle, false},
                            {"lpsolve", 1, 1, f_lpsolve, false},
                            {"defbundle", 0, -1, f_defbundle, false},
                            {"defarray", 0, -1, f_defarray, false},
                            {"array", 1, 1, f_array, false},
                            {"nelem", 1, 1, f_nelem, false},
                            {"typeof", 1, 1, f_typeof, false},
                            {nullptr, 0, 0, nullptr, false}};

} // namespace

// Searches this table and then dbn_builtins by exact name, so an entry here wins if a name is in
// both. The pointer returned refers to the static table and must not be freed; an unknown name
// gives null.
const Builtin *find_builtin(const std::string &name) {
  for (const Builtin *table : {builtins, dbn_builtins})
    for (int i = 0; table[i].name; i++)
      if (name == table[i].name)
        return &table[i];
  return nullptr;
}

// Runs a uniform() or normal() call straight into storage the caller provides, without making a
// series value in between. The arguments are evaluated and checked before dest() is called, so a
// faulty call fails with the target untouched. dest() must return the address of observation 0,
// because c.t1 is added to it here.
void draw_call_into(Ctx &c, const Node &call, int code, const std::function<double *()> &dest) {
  need_data(c);
  Args a;
  a.reserve(call.kids.size());
  for (const auto &k : call.kids)
    a.push_back(eval(c, *k));
  double par[2];
  draw_params(code, a, par);
  fill_draws(code, par, nullptr, 0, draw_name(code)); // the parameters' error, before dest()
  fill_draws(code, par, dest() + c.t1, c.t2 - c.t1 + 1, draw_name(code));
}

namespace {

// Counts entries up to the null name, which is itself not counted, so the last valid index is the
// result less one.
int table_size(const Builtin *table) {
  int n = 0;
  while (table[n].name)
    n++;
  return n;
}

} // namespace

} // namespace genr

int gen_func_count(void) {
  return genr::table_size(genr::builtins) + genr::table_size(genr::dbn_builtins);
}

// Numbers the two tables as one sequence: if the first had 100 entries, 99 would be its last and
// 100 the first of dbn_builtins. An index outside the range gives null, so a caller can count
// upwards until that happens.
const char *gen_func_name(int i) {
  const int n0 = genr::table_size(genr::builtins);
  if (i < 0 || i >= gen_func_count())
    return nullptr;
  return i < n0 ? genr::builtins[i].name : genr::dbn_builtins[i - n0].name;
}
