// Helpers shared by the statistics sources, the series checks the dialogs use
// (dummy, discrete) and the record of the last test result.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/errors.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace vstat {

// Offers the small shared steps of the statistics sources: dropping missing values, wording a
// sample range, formatting numbers, handling lists, and telling dummy or discrete series. Lists
// hold their length in entry 0 and members from entry 1; those returned here come from g_malloc
// and belong to the caller. Observation ranges include both ends. The last test result is kept per
// thread and reads NaN until record_test_result has been called.
std::vector<double> valid_values(const double *x, int t1, int t2) {
  std::vector<double> v;
  if (!x)
    return v;
  for (int t = t1; t <= t2; t++)
    if (std::isfinite(x[t]))
      v.push_back(x[t]);
  return v;
}

std::string sample_phrase(const Dataset *dset, int t1, int t2) {
  char a[OBSLEN], b[OBSLEN];
  get_obs_string(a, t1, dset);
  if (t1 == t2)
    return std::string("using the observation ") + a;
  get_obs_string(b, t2, dset);
  return std::string("using the observations ") + a + " - " + b;
}

std::string fmt_num(double x, int w, int digits) {
  char buf[64];
  if (!std::isfinite(x))
    std::snprintf(buf, sizeof buf, "%*s", w, "NA");
  else
    std::snprintf(buf, sizeof buf, "%*.*g", w, digits, x);
  return buf;
}

int check_list(const int *list, const Dataset *dset, bool seps) {
  if (!list)
    return 0;
  for (int i = 1; i <= list[0]; i++) {
    if (seps && list[i] == VEMZO_LISTSEP)
      continue;
    // Series 0 passes; only negative numbers and those past the last series are refused.
    if (list[i] < 0 || list[i] >= dset->series_count) {
      vemzo_errmsg_sprintf("Invalid series number %d in the list", list[i]);
      return E_DATA;
    }
  }
  return 0;
}

// A null list gives a list of length 0, so the result can be read without a null test.
int *copy_list(const int *list) {
  int n = list ? list[0] : 0;
  int *out = static_cast<int *>(g_malloc((n + 1) * sizeof(int)));
  out[0] = n;
  for (int i = 1; i <= n; i++)
    out[i] = list[i];
  return out;
}

} // namespace vstat

// Collects the series that are not hidden, leaving out series 0. Finding none gives nullptr and
// E_NOVARS; both nvars and err may be null.
int *full_var_list(const Dataset *dset, int *nvars, int *err) {
  int dummy = 0;
  int *perr = err ? err : &dummy;
  *perr = 0;
  if (nvars)
    *nvars = 0;
  std::vector<int> vars;
  if (dset && dset->values) {
    for (int v = 1; v < dset->series_count; v++)
      if (!series_is_hidden(dset, v))
        vars.push_back(v);
  }
  if (vars.empty()) {
    vemzo_errmsg_set("No series are available");
    *perr = E_NOVARS;
    return nullptr;
  }
  int *list = static_cast<int *>(g_malloc((vars.size() + 1) * sizeof(int)));
  list[0] = static_cast<int>(vars.size());
  for (size_t i = 0; i < vars.size(); i++)
    list[i + 1] = vars[i];
  if (nvars)
    *nvars = list[0];
  return list;
}

// Missing values are passed over, but at least one valid value is needed. A series that is
// constantly 0 or constantly 1 also counts as a dummy.
int vemzo_isdummy(int v, int t1, int t2, const Dataset *dset) {
  if (!dset || !dset->values || v < 0 || v >= dset->series_count)
    return 0;
  int n = 0;
  for (int t = t1; t <= t2; t++) {
    double x = dset->values[v][t];
    if (!std::isfinite(x))
      continue;
    if (x != 0.0 && x != 1.0)
      return 0;
    n++;
  }
  return n > 0;
}

int accept_as_discrete(const Dataset *dset, int v, int strict) {
  if (!dset || !dset->values || v < 1 || v >= dset->series_count)
    return 0;
  // A series marked discrete or holding strings is accepted without looking at its values.
  if (series_is_discrete(dset, v) || is_string_valued(dset, v))
    return 1;
  const int limit = strict ? 32 : 100;
  std::set<double> seen;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    double x = dset->values[v][t];
    if (!std::isfinite(x))
      continue;
    if (x != std::floor(x))
      return 0;
    seen.insert(x);
    // Stops at the first value past the limit, the 33rd distinct one when strict, so the set stays
    // small on long series.
    if (static_cast<int>(seen.size()) > limit)
      return 0;
  }
  return !seen.empty();
}

namespace {
// Each thread sees only the results it recorded itself, so parallel tests do not overwrite one
// another.
thread_local double last_stat = NAN;
thread_local double last_pval = NAN;
} // namespace

void record_test_result(double stat, double pvalue) {
  last_stat = stat;
  last_pval = pvalue;
}

double get_last_test_statistic(void) {
  return last_stat;
}

double get_last_pvalue(void) {
  return last_pval;
}
