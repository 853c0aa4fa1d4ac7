// The generator's panel functions: statistics of each unit over its periods
// (pmean, psd, ...), of each period across units (pxmean, pxsum, pxnobs),
// and the move between a series and one value per unit (pshrink, pexpand).
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>

#include <algorithm>
#include <cmath>

namespace genr {

namespace {

// The periods per unit of a panel, or a clear error naming the function.
int need_panel(const Ctx &c, const char *fname) {
  need_data(c);
  int pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
  if (pd <= 0)
    fail(E_PDWRONG, "%s: the dataset is not a panel", fname);
  return pd;
}

const double *panel_series(const Value &v, const char *fname) {
  if (v.type != TYPE_SERIES)
    fail(E_TYPES, "%s: a series is needed, not a %s", fname, vemzo_type_get_name(v.type));
  return v.sview;
}

enum class Stat { Mean, Sd, Min, Max, Sum, Nobs };

double stat_of(const std::vector<double> &x, Stat s) {
  if (s == Stat::Nobs)
    return (double)x.size();
  if (x.empty())
    return s == Stat::Sum ? 0.0 : NAN;
  switch (s) {
  case Stat::Min:
    return *std::min_element(x.begin(), x.end());
  case Stat::Max:
    return *std::max_element(x.begin(), x.end());
  default:
    break;
  }
  double sum = 0;
  for (double v : x)
    sum += v;
  if (s == Stat::Sum)
    return sum;
  double m = sum / x.size();
  if (s == Stat::Mean)
    return m;
  if (x.size() < 2)
    return NAN;
  double ss = 0;
  for (double v : x)
    ss += (v - m) * (v - m);
  return std::sqrt(ss / (x.size() - 1));
}

// A statistic of each unit over its periods in the sample, given at every
// observation of the unit in the sample. A complex sub-sample leaves the
// panel's rows in place, so the unit is the row's block of pd periods.
Value unit_stat(Ctx &c, const Value &v, Stat s, const char *fname) {
  int pd = need_panel(c, fname);
  const double *x = panel_series(v, fname);
  auto out = new_series(c);
  for (int u0 = (c.t1 / pd) * pd; u0 <= c.t2; u0 += pd) {
    int a = std::max(u0, c.t1), b = std::min(u0 + pd - 1, c.t2);
    std::vector<double> vals;
    for (int t = a; t <= b; t++)
      if (!std::isnan(x[t]))
        vals.push_back(x[t]);
    double r = stat_of(vals, s);
    for (int t = a; t <= b; t++)
      (*out)[t] = r;
  }
  return Value::series(out);
}

// A statistic of each period across the units, given at every observation
// of that period in the sample.
Value period_stat(Ctx &c, const Value &v, Stat s, const char *fname) {
  int pd = need_panel(c, fname);
  const double *x = panel_series(v, fname);
  auto out = new_series(c);
  for (int p = 0; p < pd; p++) {
    std::vector<double> vals;
    for (int t = p; t < c.n; t += pd)
      if (t >= c.t1 && t <= c.t2 && !std::isnan(x[t]))
        vals.push_back(x[t]);
    double r = stat_of(vals, s);
    for (int t = p; t < c.n; t += pd)
      if (t >= c.t1 && t <= c.t2)
        (*out)[t] = r;
  }
  return Value::series(out);
}

} // namespace

Value f_pmean(Ctx &c, std::vector<Value> &a, const Node &) {
  return unit_stat(c, a[0], Stat::Mean, "pmean");
}
Value f_psd(Ctx &c, std::vector<Value> &a, const Node &) {
  return unit_stat(c, a[0], Stat::Sd, "psd");
}
Value f_pmin(Ctx &c, std::vector<Value> &a, const Node &) {
  return unit_stat(c, a[0], Stat::Min, "pmin");
}
Value f_pmax(Ctx &c, std::vector<Value> &a, const Node &) {
  return unit_stat(c, a[0], Stat::Max, "pmax");
}
Value f_psum(Ctx &c, std::vector<Value> &a, const Node &) {
  return unit_stat(c, a[0], Stat::Sum, "psum");
}
Value f_pnobs(Ctx &c, std::vector<Value> &a, const Node &) {
  return unit_stat(c, a[0], Stat::Nobs, "pnobs");
}
Value f_pxmean(Ctx &c, std::vector<Value> &a, const Node &) {
  return period_stat(c, a[0], Stat::Mean, "pxmean");
}
Value f_pxsum(Ctx &c, std::vector<Value> &a, const Node &) {
  return period_stat(c, a[0], Stat::Sum, "pxsum");
}
Value f_pxnobs(Ctx &c, std::vector<Value> &a, const Node &) {
  return period_stat(c, a[0], Stat::Nobs, "pxnobs");
}

// One value per unit of the sample: the unit's first valid observation
// (NA when it has none), as a column vector.
Value f_pshrink(Ctx &c, std::vector<Value> &a, const Node &) {
  int pd = need_panel(c, "pshrink");
  const double *x = panel_series(a[0], "pshrink");
  std::vector<double> vals;
  for (int u0 = (c.t1 / pd) * pd; u0 <= c.t2; u0 += pd) {
    double r = NAN;
    for (int t = std::max(u0, c.t1); t <= std::min(u0 + pd - 1, c.t2); t++)
      if (!std::isnan(x[t])) {
        r = x[t];
        break;
      }
    vals.push_back(r);
  }
  MatrixPtr m = make_matrix((int)vals.size(), 1);
  std::copy(vals.begin(), vals.end(), m->val);
  return Value::matrix(m);
}

// A vector of one value per unit of the sample spread over each unit's
// periods.
Value f_pexpand(Ctx &c, std::vector<Value> &a, const Node &) {
  int pd = need_panel(c, "pexpand");
  MatrixPtr m = to_matrix(c, a[0], "pexpand");
  int units = c.t2 / pd - c.t1 / pd + 1;
  int len = m->rows * m->cols;
  if ((m->rows != 1 && m->cols != 1) || len != units)
    fail(E_NONCONF, "pexpand: a vector of %d values (one per unit) is needed, not %d x %d", units,
         m->rows, m->cols);
  auto out = new_series(c);
  int k = 0;
  for (int u0 = (c.t1 / pd) * pd; u0 <= c.t2; u0 += pd, k++)
    for (int t = std::max(u0, c.t1); t <= std::min(u0 + pd - 1, c.t2); t++)
      (*out)[t] = na_fix(m->val[k]);
  return Value::series(out);
}

} // namespace genr
