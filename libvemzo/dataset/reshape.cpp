// Whole-dataset reshaping: sorting observations by key series, moving a
// series to another ID number, padding daily data to a complete calendar and
// transposing. Each builds its result aside and swaps it in, so a failure
// leaves the dataset as it was.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <glib.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/panel.h"
#include "vemzo/print.h"

namespace {

constexpr double NADBL = std::numeric_limits<double>::quiet_NaN();

// Largest number of series a transposition may produce.
constexpr int TRANSPOSE_MAX_SERIES = 100000;

// Largest number of observations padding may produce.
constexpr long long PAD_MAX_CELLS = 1LL << 31;

// Shared entry check. A dataset with a full_stash is a sub-sample tied to stored full data, and
// changing its rows or their order would break that tie, so the caller is told to restore first.
int need_data(const Dataset *dset, const char *what) {
  if (dset == nullptr || dset->values == nullptr || dset->series_count < 1 || dset->obs_count < 1) {
    vemzo_errmsg_sprintf("%s: no dataset is in place", what);
    return E_NODATA;
  }
  if (dset->full_stash != nullptr) {
    vemzo_errmsg_sprintf("%s: please restore the full sample first", what);
    return E_DATA;
  }
  return 0;
}

// The method that compacts series v: the command's, else the series' own,
// else the average.
int compact_method_of(const Dataset *dset, int v, int method) {
  int m = method != COMPACT_NONE ? method : series_get_compact_method(dset, v);
  return m == COMPACT_NONE ? COMPACT_AVG : m;
}

// Fresh arrays of n values for every series (the constant 1, the rest NaN).
// Empty on lack of memory.
std::vector<double *> fresh_arrays(int nvar, int n) {
  std::vector<double *> out(nvar, nullptr);
  for (int v = 0; v < nvar; v++) {
    // g_try_malloc returns null on lack of memory instead of ending the program, which lets
    // callers report E_ALLOC with the old data still in place.
    out[v] = static_cast<double *>(g_try_malloc(sizeof(double) * static_cast<size_t>(n)));
    if (out[v] == nullptr) {
      // Entries not yet allocated are null, and g_free accepts null.
      for (double *x : out)
        g_free(x);
      return {};
    }
    std::fill(out[v], out[v] + n, v == 0 ? 1.0 : NADBL);
  }
  return out;
}

// Hands the new arrays to dset and frees the old ones. arrays needs one entry for each series, and
// the caller must not free them afterwards. obs_count is not touched, so a caller that changes the
// length sets it next.
void swap_in_arrays(Dataset *dset, std::vector<double *> &arrays) {
  for (int v = 0; v < dset->series_count; v++) {
    series_values_free(dset->values[v]);
    dset->values[v] = arrays[v];
  }
}

// Compares observations a and b on key series v: negative, 0 or positive,
// with missing values after all others whatever the direction.
int compare_key(const Dataset *dset, int v, int a, int b, bool descending) {
  const double xa = dset->values[v][a];
  const double xb = dset->values[v][b];
  const bool na = std::isnan(xa);
  const bool nb = std::isnan(xb);
  // Returning before the direction is applied is what keeps missing values last in a descending
  // sort too.
  if (na || nb)
    return na == nb ? 0 : (na ? 1 : -1);
  int c = 0;
  if (is_string_valued(dset, v)) {
    const char *sa = series_get_string_for_obs(dset, v, a);
    const char *sb = series_get_string_for_obs(dset, v, b);
    // Strings are ordered by their bytes, not by their numeric codes.
    c = std::strcmp(sa ? sa : "", sb ? sb : "");
  } else {
    c = xa < xb ? -1 : (xa > xb ? 1 : 0);
  }
  // Turning the sign, rather than reversing a finished sort, leaves ties at 0 and so in their old
  // order.
  return descending ? -c : c;
}

// Parses a whole decimal integer; false when s holds anything else.
bool parse_int(const char *s, int *out) {
  if (s == nullptr || *s == '\0')
    return false;
  errno = 0;
  char *end = nullptr;
  long k = std::strtol(s, &end, 10);
  // errno catches numbers too large for a long, and the INT limits those too large for an int.
  // "3.5" fails because reading stops at the point.
  if (errno != 0 || end == s || *end != '\0' || k < INT_MIN || k > INT_MAX)
    return false;
  *out = static_cast<int>(k);
  return true;
}

// Moves row t of the data to row pos[t] of n fresh rows (the others
// missing), the markers with them unless drop_markers; obs_count becomes n.
// E_ALLOC leaves the data as they were.
int place_rows(Dataset *dset, const std::vector<int> &pos, int n, bool drop_markers) {
  // The entries of pos must be distinct and lie from 0 to n - 1; the callers check this before
  // coming here. Both allocations are made before dset is touched.
  const int n0 = dset->obs_count;
  std::vector<double *> arrays = fresh_arrays(dset->series_count, n);
  if (arrays.empty())
    return E_ALLOC;
  char **markers = nullptr;
  if (!drop_markers && dset->obs_markers != nullptr) {
    markers = alloc_markers(n);
    if (markers == nullptr) {
      for (double *x : arrays)
        g_free(x);
      return E_ALLOC;
    }
  }
  for (int t = 0; t < n0; t++) {
    // Series 0 is skipped because fresh_arrays has already filled it with ones, added rows
    // included.
    for (int v = 1; v < dset->series_count; v++)
      arrays[v][pos[t]] = dset->values[v][t];
    if (markers != nullptr)
      std::memcpy(markers[pos[t]], dset->obs_markers[t], OBSLEN);
  }
  swap_in_arrays(dset, arrays);
  // The old markers are freed with the old row count, so this comes before obs_count changes.
  if (dset->obs_markers != nullptr)
    free_markers(dset->obs_markers, n0);
  dset->obs_markers = markers;
  dset->marker_kind = markers != nullptr ? MARKERS_PRESENT : MARKERS_NONE;
  dset->obs_count = n;
  return 0;
}

} // namespace

// Reorders the rows by the series in list, the first key weighing most, with 'D' for descending
// order. A sorted list of row numbers is made first, then values and markers follow it.
int dataset_sort_by(Dataset *dset, const int *list, OptionFlags opt) {
  const char *what = (opt & vemzo_opt('D')) ? "dataset dsortby" : "dataset sortby";
  int err = need_data(dset, what);
  if (err)
    return err;
  if (list == nullptr || list[0] < 1) {
    vemzo_errmsg_sprintf("%s: a sort key is needed", what);
    return E_ARGS;
  }
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] < 1 || list[i] >= dset->series_count) {
      vemzo_errmsg_sprintf("%s: the sort key must be a series of the dataset", what);
      return E_DATA;
    }
  }
  // In dated or panel data a row's position says which date or unit it is, so moving rows would
  // give values the wrong date.
  if (dataset_is_time_series(dset) || dataset_is_panel(dset)) {
    vemzo_errmsg_sprintf("%s: only undated (cross-section) data can be sorted; "
                         "these data are a time series or a panel",
                         what);
    return E_PDWRONG;
  }
  const int n = dset->obs_count;
  const bool desc = (opt & vemzo_opt('D')) != 0;
  std::vector<int> order(n);
  for (int t = 0; t < n; t++)
    order[t] = t;
  // Row numbers are sorted, not values: keys 3, 1, 2 give order 1, 2, 0. The sort is stable, so
  // rows equal on every key keep their present order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    for (int i = 1; i <= list[0]; i++) {
      int c = compare_key(dset, list[i], a, b, desc);
      if (c != 0)
        return c < 0;
    }
    // Equal rows must compare as not less, or the ordering would be invalid for the sort.
    return false;
  });
  std::vector<double *> arrays = fresh_arrays(dset->series_count, n);
  if (arrays.empty())
    return E_ALLOC;
  for (int v = 0; v < dset->series_count; v++)
    for (int t = 0; t < n; t++)
      arrays[v][t] = dset->values[v][order[t]];
  swap_in_arrays(dset, arrays);
  if (dset->obs_markers != nullptr) {
    // The marker pointers are permuted, not their text. The separate vector is needed because
    // writing in place would overwrite pointers still to be moved.
    std::vector<char *> moved(n);
    for (int t = 0; t < n; t++)
      moved[t] = dset->obs_markers[order[t]];
    std::copy(moved.begin(), moved.end(), dset->obs_markers);
  }
  return 0;
}

// Checks a request to move one series to the number written in s, then leaves the move to
// dataset_renumber_variable. Series up to fixmax must keep their numbers.
int renumber_series_with_checks(const int *list, const char *s, int fixmax, Dataset *dset,
                                PrintBuffer *prn) {
  if (dset == nullptr || dset->values == nullptr || dset->series_count < 2) {
    vemzo_errmsg_set("dataset renumber: no dataset is in place");
    return E_NODATA;
  }
  if (list == nullptr || list[0] != 1) {
    vemzo_errmsg_set("dataset renumber: one series and its new number are needed");
    return E_ARGS;
  }
  const int v = list[1];
  const int top = dset->series_count - 1;
  if (v == 0) {
    vemzo_errmsg_set("dataset renumber: the constant cannot be renumbered");
    return E_DATA;
  }
  if (v < 0 || v > top) {
    vemzo_errmsg_set("dataset renumber: not a series of the dataset");
    return E_DATA;
  }
  int newv = 0;
  if (!parse_int(s, &newv)) {
    vemzo_errmsg_sprintf("dataset renumber: '%s' is not a series number", s ? s : "");
    return E_INVARG;
  }
  if (newv == 0) {
    vemzo_errmsg_set("dataset renumber: ID number 0 belongs to the constant");
    return E_INVARG;
  }
  if (newv < 1 || newv > top) {
    vemzo_errmsg_sprintf("dataset renumber: the new ID number must lie between 1 and %d", top);
    return E_INVARG;
  }
  // Asking for the present number succeeds quietly, even for a series up to fixmax.
  if (newv == v)
    return 0;
  // Every series between the two numbers changes its number.
  if (std::min(v, newv) <= fixmax) {
    vemzo_errmsg_sprintf("dataset renumber: series up to number %d are in use and cannot be "
                         "renumbered",
                         fixmax);
    return E_DATA;
  }
  int err = dataset_renumber_variable(v, newv, dset);
  // After the move the series is found under newv, not v.
  if (!err && prn != nullptr)
    pprintf(prn, "Series %s is now number %d\n", dset->series_names[newv], newv);
  return err;
}

// Spreads daily data over a calendar without gaps, wkdays days a week, with missing values on the
// days added. The new row of each observation is worked out from its date, and every check is made
// before place_rows changes the data.
int dataset_pad_daily(Dataset *dset, int wkdays) {
  const char *what = "dataset pad-daily";
  int err = need_data(dset, what);
  if (err)
    return err;
  if (!dataset_is_daily(dset)) {
    vemzo_errmsg_sprintf("%s: the data are not dated daily data", what);
    return E_PDWRONG;
  }
  // The week may grow, say from 5 to 7 days, but not shrink, as that could leave observations
  // without a place.
  if (wkdays < dset->frequency || wkdays > 7) {
    vemzo_errmsg_sprintf("%s: the days per week must lie between %d and 7", what, dset->frequency);
    return E_INVARG;
  }
  const int n0 = dset->obs_count;
  const bool dated_markers =
      dset->marker_kind == MARKERS_DAILY_DATES && dset->obs_markers != nullptr;
  std::vector<long> days(n0);
  for (int t = 0; t < n0; t++) {
    // Date markers take precedence, since data with gaps cannot be dated by counting from the
    // start.
    if (dated_markers) {
      days[t] = epoch_day_from_string(dset->obs_markers[t]);
      if (days[t] <= 0) {
        vemzo_errmsg_sprintf("%s: observation %d has no valid date ('%s')", what, t + 1,
                             dset->obs_markers[t]);
        return E_DATA;
      }
    } else {
      days[t] = daily_obs_to_epoch_day(static_cast<long>(dset->start_number), dset->frequency, t);
    }
    // Strict order also rules out a repeated date, which would send two observations to one row,
    // and it makes the last entry of pos the largest.
    if (t > 0 && days[t] <= days[t - 1]) {
      char buf[OBSLEN];
      vemzo_errmsg_sprintf("%s: the dates are not in increasing order (at %s)", what,
                           epoch_day_to_string(buf, days[t]));
      return E_DATA;
    }
  }
  const long ed0 = days[0];
  std::vector<int> pos(n0);
  for (int t = 0; t < n0; t++) {
    // In a 5-day week, a Monday, Tuesday and Thursday go to rows 0, 1 and 3, leaving row 2 for the
    // Wednesday.
    pos[t] = daily_epoch_day_to_obs(ed0, wkdays, days[t]);
    // Weekdays count from 1 for Monday, so a Saturday, 6, is refused for a 5-day week.
    if (pos[t] < 0 || weekday_from_epoch_day(days[t]) > wkdays) {
      char buf[OBSLEN];
      vemzo_errmsg_sprintf("%s: %s is not a day of a %d-day week", what,
                           epoch_day_to_string(buf, days[t]), wkdays);
      return E_DATA;
    }
  }
  // The 64-bit type keeps the sum and the product with the number of series from overflowing
  // before they are compared.
  const long long n_ll = static_cast<long long>(pos[n0 - 1]) + 1;
  if (n_ll > INT_MAX || n_ll * dset->series_count > PAD_MAX_CELLS) {
    vemzo_errmsg_sprintf("%s: the padded dataset would be too large", what);
    return E_DATA;
  }
  const int n = static_cast<int>(n_ll);
  // With date markers the work goes on even when no day is lacking, so that the dates come from
  // the start day and the markers can go.
  if (n == n0 && wkdays == dset->frequency && !dated_markers)
    return 0; // the calendar is complete already
  // The sample follows its end observations to their new rows; an end outside the data falls back
  // to the end of the padded range.
  const int first =
      dset->sample_first >= 0 && dset->sample_first < n0 ? pos[dset->sample_first] : 0;
  const int last =
      dset->sample_last >= 0 && dset->sample_last < n0 ? pos[dset->sample_last] : n - 1;
  // markers other than the dates themselves travel with their rows
  if (int e = place_rows(dset, pos, n, dated_markers); e)
    return e;
  dset->frequency = wkdays;
  dset->structure = DS_TIME_SERIES;
  // From here a row's date follows from the first day and the days per week, which is why the date
  // markers could be dropped.
  dset->start_number = static_cast<double>(ed0);
  epoch_day_to_string(dset->start_label, ed0);
  dset->sample_first = first;
  dset->sample_last = last;
  dataset_update_end_label(dset);
  return 0;
}

// Turns observations into series and series into observations: 3 series of 4 observations become 4
// series of 3. The old series names become the observation markers. The work is done in tmp, so an
// error leaves dset as it was.
int transpose_data(Dataset *dset) {
  const char *what = "transpose";
  int err = need_data(dset, what);
  if (err)
    return err;
  const int nv = dset->series_count - 1; // series other than the constant
  const int nt = dset->obs_count;
  if (nv < 1) {
    vemzo_errmsg_sprintf("%s: the dataset holds no series to transpose", what);
    return E_DATA;
  }
  for (int v = 1; v <= nv; v++) {
    // The values of a string-valued series are codes into its own table and would mean nothing
    // once spread across different series.
    if (is_string_valued(dset, v)) {
      vemzo_errmsg_sprintf("%s: series %s holds strings; only numeric data can be transposed", what,
                           dset->series_names[v]);
      return E_DATA;
    }
  }
  if (nt > TRANSPOSE_MAX_SERIES) {
    vemzo_errmsg_sprintf("%s: %d observations would become %d series; at most %d are allowed", what,
                         nt, nt, TRANSPOSE_MAX_SERIES);
    return E_DATA;
  }
  // The observation markers name the new series when every one of them is a
  // valid, distinct series name; otherwise the series are v1, v2...
  bool marker_names = dset->obs_markers != nullptr && dset->marker_kind == MARKERS_PRESENT;
  if (marker_names) {
    std::unordered_set<std::string> seen;
    for (int t = 0; t < nt && marker_names; t++) {
      const char *m = dset->obs_markers[t];
      // "const" is refused because series 0 has that name. One bad or repeated marker is enough to
      // fall back to v1, v2 for the whole set.
      marker_names =
          vemzo_is_valid_series_name(m) && std::strcmp(m, "const") != 0 && seen.insert(m).second;
    }
  }
  Dataset *tmp = create_new_dataset(nt + 1, nv, 1);
  if (tmp == nullptr)
    return E_ALLOC;
  for (int t = 0; t < nt; t++) {
    double *x = tmp->values[t + 1];
    // Series v becomes row v - 1, since the constant is not carried over as a row.
    for (int v = 1; v <= nv; v++)
      x[v - 1] = dset->values[v][t];
    if (marker_names)
      g_strlcpy(tmp->series_names[t + 1], dset->obs_markers[t], VNAMELEN);
    else
      g_snprintf(tmp->series_names[t + 1], VNAMELEN, "v%d", t + 1);
  }
  for (int v = 1; v <= nv; v++) {
    err = dataset_set_obs_marker(tmp, v - 1, dset->series_names[v]);
    if (err) {
      destroy_dataset(tmp);
      return err;
    }
  }
  tmp->marker_kind = MARKERS_PRESENT;
  // The description is copied to tmp before tmp replaces the contents of dset.
  if (dset->description != nullptr)
    dataset_set_description(tmp, dset->description);
  dataset_take_over(dset, tmp);
  destroy_dataset(tmp);
  return 0;
}

// Makes a stacked panel from two integer series, uv for the unit and tv for the period. Rows are
// sorted into place and missing combinations are added, so every unit has the same periods.
int dataset_set_panel_from_index_series(Dataset *dset, int uv, int tv) {
  const char *what = "setobs --panel-vars";
  int err = need_data(dset, what);
  if (err)
    return err;
  if (uv < 1 || uv >= dset->series_count || tv < 1 || tv >= dset->series_count || uv == tv) {
    vemzo_errmsg_sprintf("%s: two different series are needed, the unit index and the time "
                         "index",
                         what);
    return E_DATA;
  }
  const int n0 = dset->obs_count;
  // distinct units and periods, each in increasing order
  std::vector<double> units, periods;
  for (int t = 0; t < n0; t++) {
    for (int v : {uv, tv}) {
      double x = dset->values[v][t];
      // Units and periods are matched by exact equality further down, which whole numbers allow
      // without rounding trouble.
      if (std::isnan(x) || x != std::floor(x)) {
        vemzo_errmsg_sprintf("%s: %s has a missing or non-integer value at observation %d", what,
                             dset->series_names[v], t + 1);
        return E_DATA;
      }
    }
    units.push_back(dset->values[uv][t]);
    periods.push_back(dset->values[tv][t]);
  }
  auto distinct = [](std::vector<double> &x) {
    std::sort(x.begin(), x.end());
    // unique removes only neighbouring repeats, so the sort has to come first.
    x.erase(std::unique(x.begin(), x.end()), x.end());
  };
  distinct(units);
  distinct(periods);
  const long long N = static_cast<long long>(units.size());
  // T counts the periods that occur: with 1990 and 1992 alone it is 2, and no row is made for
  // 1991.
  const long long T = static_cast<long long>(periods.size());
  if (N < 2 || T < 2) {
    vemzo_errmsg_sprintf("%s: a panel needs at least two units and two periods (found %lld and "
                         "%lld)",
                         what, N, T);
    return E_DATA;
  }
  if (N * T > INT_MAX || N * T * dset->series_count > PAD_MAX_CELLS) {
    vemzo_errmsg_sprintf("%s: the padded panel would be too large", what);
    return E_DATA;
  }
  const int n = static_cast<int>(N * T);
  // row of each observation in the stacked panel: unit by unit, period by period
  std::vector<int> pos(n0);
  std::vector<int> taken(n, -1);
  for (int t = 0; t < n0; t++) {
    long long u = std::lower_bound(units.begin(), units.end(), dset->values[uv][t]) - units.begin();
    long long p =
        std::lower_bound(periods.begin(), periods.end(), dset->values[tv][t]) - periods.begin();
    // With units 1, 2 and periods 1990 to 1992, unit 2 in 1991 has u = 1 and p = 1 and goes to row
    // 1 * 3 + 1 = 4.
    pos[t] = static_cast<int>(u * T + p);
    // taken holds the observation already placed in a row, or -1. A second one for the same unit
    // and period is refused, since it would overwrite the first.
    if (taken[pos[t]] >= 0) {
      vemzo_errmsg_sprintf("%s: observations %d and %d are both unit %g in period %g", what,
                           taken[pos[t]] + 1, t + 1, dset->values[uv][t], dset->values[tv][t]);
      return E_DATA;
    }
    taken[pos[t]] = t;
  }
  if (int e = place_rows(dset, pos, n, false); e)
    return e;
  // rows added to balance the panel still say which unit and period they are
  for (int r = 0; r < n; r++) {
    // Row 4 with T = 3 gets units[1] and periods[1]. Rows that held data are given the values they
    // had.
    dset->values[uv][r] = units[r / T];
    dset->values[tv][r] = periods[r % T];
  }
  dset->sample_first = 0;
  dset->sample_last = n - 1;
  // The panel is dated by period number from 1:1; the real periods stay readable in series tv.
  return simple_set_obs(dset, static_cast<int>(T), "1:1", vemzo_opt('S'));
}

namespace {

// Year and sub-period (from 0) of the first observation of a dataset of
// frequency pd ("1990:2" gives 1990 and 1; an annual "1990" gives 1990, 0).
bool start_period(const Dataset *dset, long *year, int *sub) {
  const char *lab = dset->start_label;
  char *end = nullptr;
  long y = std::strtol(lab, &end, 10);
  // No digits were read, so the label does not start with a number.
  if (end == lab)
    return false;
  int s = 0;
  if (dset->frequency > 1) {
    if (*end != ':' && *end != '.')
      return false;
    // The label counts sub-periods from 1. At frequency 4, "1990:5" gives s = 4 and is refused.
    s = std::atoi(end + 1) - 1;
    if (s < 0 || s >= dset->frequency)
      return false;
  }
  *year = y;
  *sub = s;
  return true;
}

// "1990", "1990:3" or "1990:07": the first observation at frequency pd.
std::string period_label(long p, int pd) {
  // p counts periods from year 0, year * pd + sub. At frequency 4, 7962 is 1990 * 4 + 2 and gives
  // "1990:3"; at frequency 12, 23886 gives "1990:07".
  char buf[64];
  if (pd == 1)
    g_snprintf(buf, sizeof buf, "%ld", p);
  else
    g_snprintf(buf, sizeof buf, pd >= 10 ? "%ld:%02ld" : "%ld:%ld", p / pd, p % pd + 1);
  return buf;
}

// Adds to need_data the demand for a plain time series whose start label can be read. year and sub
// are set just when it returns 0, and callers use them to number periods.
int need_calendar_series(const Dataset *dset, const char *what, long *year, int *sub) {
  int err = need_data(dset, what);
  if (err)
    return err;
  if (dset->structure != DS_TIME_SERIES || !start_period(dset, year, sub)) {
    vemzo_errmsg_sprintf("%s: the data are not a dated time series", what);
    return E_PDWRONG;
  }
  return 0;
}

} // namespace

namespace {

// Puts the n-observation arrays in place of the data (the markers go, the
// sample becomes the whole range).
void replace_observations(Dataset *dset, std::vector<double *> &arrays, int n) {
  // The old count is kept because the markers must be freed with it. Frequency and start still
  // describe the old data on return, so callers go on to simple_set_obs.
  const int n0 = dset->obs_count;
  swap_in_arrays(dset, arrays);
  if (dset->obs_markers != nullptr)
    free_markers(dset->obs_markers, n0);
  dset->obs_markers = nullptr;
  dset->marker_kind = MARKERS_NONE;
  dset->obs_count = n;
  dset->sample_first = 0;
  dset->sample_last = n - 1;
}

// A series without a compaction method of its own keeps the one used.
void keep_compact_methods(Dataset *dset, int method) {
  for (int v = 1; v < dset->series_count; v++) {
    // A method the series already had is kept even when the command used a different one this
    // time.
    if (series_get_compact_method(dset, v) == COMPACT_NONE)
      series_set_compact_method(dset, v, method != COMPACT_NONE ? method : COMPACT_AVG);
  }
}

// Compaction by spreading: each series becomes k series of the lower
// frequency, one per sub-period (x_m1, x_m2, x_m3 for the months of a
// quarter; x_q1 ... for quarters; x_d1 ... for the days of a week or month,
// x_w1 ... for weeks, x_h1 ... for hours), over n periods. obs[i * k + j] is
// the observation of sub-period j of period i, -1 where the data hold none
// (a holiday, or a month shorter than the longest): those values are
// missing.
int spread_dataset(Dataset *dset, int target, int k, const std::vector<long> &obs, int n,
                   const char *tag, const std::string &start) {
  const char *what = "dataset compact";
  const int nv = dset->series_count;
  // The size is checked in 64 bits before anything is allocated: nv - 1 series become k times as
  // many, with n values each.
  if ((long long)(nv - 1) * k * n > PAD_MAX_CELLS || (long long)(nv - 1) * k > INT_MAX / 2) {
    vemzo_errmsg_sprintf("%s: the spread dataset would be too large", what);
    return E_DATA;
  }
  std::vector<std::string> names;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> values;
  std::set<std::string> seen;
  for (int v = 1; v < nv; v++) {
    for (int j = 0; j < k; j++) {
      std::string suffix = std::string("_") + tag + std::to_string(j + 1);
      std::string base = dset->series_names[v];
      // The base name is cut so that the suffix fits whole: "_m12" takes 4 of the VNAMELEN - 1
      // characters.
      size_t room = VNAMELEN - 1 - suffix.size();
      if (base.size() > room)
        base.resize(room);
      std::string name = base + suffix;
      // Two long names that differ only near the end can become equal once cut, and a repeated
      // name is refused.
      if (!seen.insert(name).second) {
        vemzo_errmsg_sprintf("%s: spreading gives the name %s twice (shorten the series' names)",
                             what, name.c_str());
        return E_DATA;
      }
      // The values are copied out now because replace_observations frees the arrays they come
      // from.
      std::vector<double> x(n);
      for (int i = 0; i < n; i++) {
        long t = obs[(size_t)i * k + j];
        x[i] = t >= 0 ? dset->values[v][t] : NAN;
      }
      names.push_back(name);
      labels.push_back(std::string(dset->series_names[v]) + ", sub-period " +
                       std::to_string(j + 1));
      values.push_back(std::move(x));
    }
  }
  // the new observations, then the spread series in place of the old ones
  std::vector<double *> arrays = fresh_arrays(nv, n);
  if (arrays.empty())
    return E_ALLOC;
  // This step sets the new row count, so the series added below are taken with n values. The
  // arrays put in are mere placeholders, dropped on the next line apart from the constant.
  replace_observations(dset, arrays, n);
  if (int err = dataset_drop_last_variables(dset, nv - 1); err)
    return err;
  for (size_t i = 0; i < names.size(); i++) {
    if (int err = dataset_add_named_series(dset, names[i].c_str(), values[i].data()); err)
      return err;
    series_set_label(dset, dset->series_count - 1, labels[i].c_str());
  }
  return simple_set_obs(dset, target, start.c_str(), vemzo_opt('T'));
}

// The period of frequency target (52, 12, 4 or 1) that day ed falls in, as
// its first and last day; weeks start on weekday week_start (1 Monday .. 7
// Sunday).
void period_of_day(long ed, int target, int week_start, long *p0, long *p1) {
  // Counts the days back to the start of the week. From a Wednesday (3) to a Monday start that is
  // (3 - 1 + 7) % 7 = 2, and from a Monday to a Sunday start (1 - 7 + 7) % 7 = 1.
  if (target == 52) {
    *p0 = ed - (weekday_from_epoch_day(ed) - week_start + 7) % 7;
    *p1 = *p0 + 6;
    return;
  }
  int y = 0, m = 0, d = 0;
  ymd_from_epoch_day(ed, &y, &m, &d);
  int months = target == 12 ? 1 : target == 4 ? 3 : 12;
  // Integer division finds the first month of the period: for August and quarters, 7 / 3 * 3 + 1 =
  // 7, July.
  int m0 = (m - 1) / months * months + 1;
  *p0 = epoch_day_from_ymd(y, m0, 1);
  // The last day is the day before the next period starts. For the fourth quarter m1 is 13, which
  // means January of the following year.
  int m1 = m0 + months;
  *p1 = (m1 > 12 ? epoch_day_from_ymd(y + 1, m1 - 12, 1) : epoch_day_from_ymd(y, m1, 1)) - 1;
}

// Whether day ed is a day the data's calendar holds: weekdays of 5- and
// 6-day data, every day of 7-day data, the weekday of the first week of
// weekly data (wd0).
bool calendar_day(long ed, int pd, int wd0) {
  // Weekdays run from 1 for Monday to 7 for Sunday, so wd <= pd admits Monday to Friday for 5-day
  // data.
  int wd = weekday_from_epoch_day(ed);
  if (pd == 52)
    return wd == wd0;
  return pd == 7 || wd <= pd;
}

// Compacts dated daily (5, 6 or 7 days) or weekly data to weekly (from daily
// only), monthly, quarterly or annual data; periods the data cover only in
// part at either end are left out.
int compact_calendar(Dataset *dset, int target, int method, int week_start, int rep_wd,
                     const char *what) {
  // Dates every observation, groups them by the period they fall in, drops an incomplete group at
  // either end, then reduces or spreads each group. The caller has already refused string-valued
  // series and turned Sunday into 7.
  const int pd = dset->frequency;
  if (!(target == 12 || target == 4 || target == 1 || (target == 52 && pd != 52))) {
    vemzo_errmsg_sprintf("%s: %s data cannot be compacted to frequency %d", what,
                         pd == 52 ? "weekly" : "daily", target);
    return E_PDWRONG;
  }
  const int n0 = dset->obs_count;
  std::vector<long> day(n0);
  char buf[OBSLEN];
  for (int t = 0; t < n0; t++) {
    day[t] = epoch_day_from_string(ntolabel(buf, t, dset));
    // Increasing dates are needed because the grouping below looks only at the last group.
    if (day[t] <= 0 || (t > 0 && day[t] <= day[t - 1])) {
      vemzo_errmsg_sprintf("%s: observation %d has no date in order", what, t + 1);
      return E_DATA;
    }
  }
  // groups of observations in one period: [start, end) and the period's days
  struct Group {
    int t0, t1;
    long p0, p1;
  };
  std::vector<Group> groups;
  for (int t = 0; t < n0; t++) {
    long p0 = 0, p1 = 0;
    period_of_day(day[t], target, week_start, &p0, &p1);
    // A period is known by its first day, so an observation joins the last group when that day
    // agrees and opens a new group otherwise.
    if (groups.empty() || groups.back().p0 != p0)
      groups.push_back({t, t + 1, p0, p1});
    else
      groups.back().t1 = t + 1;
  }
  const int wd0 = weekday_from_epoch_day(day[0]);
  long first_day = groups.front().p0, last_day = groups.back().p1;
  // The ends move inward to days the calendar holds. If a month starts on Saturday the 1st, 5-day
  // data beginning on Monday the 3rd still cover it whole.
  while (!calendar_day(first_day, pd, wd0))
    first_day++;
  while (!calendar_day(last_day, pd, wd0))
    last_day--;
  // g0 and g1 bound the groups that are kept. A single group incomplete at both ends gives g0 = 1
  // and g1 = 0, which the next test reports.
  size_t g0 = day[0] > first_day ? 1 : 0;
  size_t g1 = groups.size() - (day[n0 - 1] < last_day ? 1 : 0);
  if (g1 <= g0) {
    vemzo_errmsg_sprintf("%s: the data cover no whole period of frequency %d", what, target);
    return E_DATA;
  }
  const int n = static_cast<int>(g1 - g0);
  std::string start;
  if (target == 52) {
    start = epoch_day_to_string(buf, groups[g0].p0);
  } else {
    int y = 0, mo = 0, d = 0;
    ymd_from_epoch_day(groups[g0].p0, &y, &mo, &d);
    // Turns the first month into a period number for period_label: July at frequency 4 adds 6 * 4
    // / 12 = 2, the third quarter.
    start = period_label(target == 1 ? y : (long)y * target + (mo - 1) * target / 12, target);
  }
  if (method == COMPACT_SPREAD) {
    // sub-period j of a period is its j-th day of the data's calendar (its
    // j-th week for weekly data), whether the data hold it or not
    int k = 0;
    std::vector<std::vector<long>> slots(n);
    for (int i = 0; i < n; i++) {
      const Group &g = groups[g0 + i];
      int cal = 0;
      for (long ed = g.p0; ed <= g.p1; ed++)
        cal += calendar_day(ed, pd, wd0);
      // k is the largest number of calendar days in a period. For 7-day data by month that is 31
      // when a long month is present, and a shorter month leaves its last places at -1.
      k = std::max(k, cal);
      slots[i].assign(cal, -1);
      for (int t = g.t0; t < g.t1; t++) {
        int j = 0;
        for (long ed = g.p0; ed < day[t]; ed++)
          j += calendar_day(ed, pd, wd0);
        // A day off the calendar has the same j as the next calendar day: in 5-day data a Saturday
        // would take the following Monday's place. Such an observation is refused.
        if (!calendar_day(day[t], pd, wd0) || j >= cal) {
          vemzo_errmsg_sprintf("%s: observation %d is not a day of the data's calendar", what,
                               t + 1);
          return E_DATA;
        }
        slots[i][j] = t;
      }
    }
    // The slots are laid out in rows of equal length k, the form spread_dataset reads.
    std::vector<long> obs((size_t)n * k, -1);
    for (int i = 0; i < n; i++)
      std::copy(slots[i].begin(), slots[i].end(), obs.begin() + (size_t)i * k);
    return spread_dataset(dset, target, k, obs, n, pd == 52 ? "w" : "d", start);
  }
  std::vector<double *> arrays = fresh_arrays(dset->series_count, n);
  if (arrays.empty())
    return E_ALLOC;
  for (int v = 1; v < dset->series_count; v++) {
    const int m = compact_method_of(dset, v, method);
    const double *x = dset->values[v];
    for (int i = 0; i < n; i++) {
      const Group &g = groups[g0 + i];
      double r = 0;
      if (m == COMPACT_WDAY) {
        // the value of the representative weekday, missing when the week lacks it
        r = NAN;
        for (int t = g.t0; t < g.t1; t++)
          if (weekday_from_epoch_day(day[t]) == rep_wd)
            r = x[t];
      } else if (m == COMPACT_SOP) {
        r = x[g.t0];
      } else if (m == COMPACT_EOP) {
        r = x[g.t1 - 1];
      } else {
        // Sum and average run over the observations held, so a month with 20 of them is divided by
        // 20 whatever its calendar length. One missing value makes the result missing.
        for (int t = g.t0; t < g.t1; t++)
          r += x[t];
        if (m == COMPACT_AVG)
          r /= g.t1 - g.t0;
      }
      arrays[v][i] = r;
    }
  }
  replace_observations(dset, arrays, n);
  keep_compact_methods(dset, method);
  return simple_set_obs(dset, target, start.c_str(), vemzo_opt('T'));
}

} // namespace

// Brings data to a lower frequency by one of two routes: dated daily or weekly data go through
// compact_calendar, while hourly data and those with a fixed number of sub-periods are handled
// here by arithmetic on period numbers. A negative rep_day means none was given.
int compact_dataset(Dataset *dset, int target, int method, int week_start, int rep_day) {
  const char *what = "dataset compact";
  int err = need_data(dset, what);
  if (err)
    return err;
  const int pd = dset->frequency;
  // Giving a representative day selects the weekday method, whatever method was passed in.
  if (rep_day >= 0 || method == COMPACT_WDAY) {
    if (rep_day < 0 || rep_day > 6) {
      vemzo_errmsg_sprintf("%s: --repday must be a weekday from 0 (Sunday) to 6 (Saturday)", what);
      return E_INVARG;
    }
    if (!dataset_is_daily(dset) || !dataset_is_calendar(dset) || target != 52) {
      vemzo_errmsg_sprintf("%s: --repday takes the value of one weekday when dated daily data "
                           "become weekly",
                           what);
      return E_PDWRONG;
    }
    method = COMPACT_WDAY;
  }
  if (week_start < 0 || week_start > 1) {
    vemzo_errmsg_sprintf("%s: --weekstart must be 0 (Sunday) or 1 (Monday), not %d", what,
                         week_start);
    return E_INVARG;
  }
  bool calendar = (dataset_is_daily(dset) || dataset_is_weekly(dset)) && dataset_is_calendar(dset);
  if (calendar) {
    for (int v = 1; v < dset->series_count; v++) {
      if (is_string_valued(dset, v)) {
        vemzo_errmsg_sprintf("%s: %s holds text, which cannot be compacted", what,
                             dset->series_names[v]);
        return E_TYPES;
      }
    }
    // Options count weekdays from 0 for Sunday, the calendar functions from 1 for Monday to 7 for
    // Sunday, so 0 becomes 7.
    return compact_calendar(dset, target, method, week_start == 0 ? 7 : week_start,
                            rep_day == 0 ? 7 : rep_day, what);
  }
  if (dataset_is_daily(dset) || dataset_is_weekly(dset)) {
    vemzo_errmsg_sprintf("%s: undated daily or weekly data cannot be compacted", what);
    return E_PDWRONG;
  }
  // hourly data (day:hour) become undated daily data, one day per 24 hours
  const bool hourly = pd == FREQ_HOURLY;
  // Hourly data need their own test: the target is days per week, which does not divide the hours
  // of a day in the way quarters divide months.
  if (hourly && (target < FREQ_DAILY5 || target > FREQ_DAILY7)) {
    vemzo_errmsg_sprintf("%s: hourly data are compacted to daily data (5, 6 or 7 days a week), "
                         "not to frequency %d",
                         what, target);
    return E_PDWRONG;
  }
  long year = 0;
  int sub = 0;
  err = need_calendar_series(dset, what, &year, &sub);
  if (err)
    return err;
  // The target must divide pd, so that k is a whole number: 12 to 4 gives 3.
  if (!hourly && (target < 1 || target >= pd || pd % target != 0)) {
    vemzo_errmsg_sprintf("%s: data of frequency %d cannot be compacted to frequency %d", what, pd,
                         target);
    return E_PDWRONG;
  }
  for (int v = 1; v < dset->series_count; v++) {
    if (is_string_valued(dset, v)) {
      vemzo_errmsg_sprintf("%s: %s holds text, which cannot be compacted", what,
                           dset->series_names[v]);
      return E_TYPES;
    }
  }
  const int k = hourly ? FREQ_HOURLY : pd / target;
  // absolute period numbers: observation t is sub-period a0 + t of the calendar
  const long a0 = year * pd + sub;
  // Rounds up to skip a partial first period. Monthly data from 1990:2 have a0 = 23881, and (23881
  // + 2) / 3 = 7961 is the second quarter of 1990.
  long first = (a0 + k - 1) / k; // first complete target period
  // Rounds down and steps back to the last whole period. With 10 months from 1990:2, 23891 / 3 - 1
  // = 7962, the third quarter, as the fourth lacks December.
  long last = (a0 + dset->obs_count) / k - 1;
  if (last < first) {
    vemzo_errmsg_sprintf("%s: the data cover no whole period of frequency %d", what, target);
    return E_DATA;
  }
  const int n = static_cast<int>(last - first + 1);
  if (method == COMPACT_SPREAD) {
    std::vector<long> obs((size_t)n * k);
    // No entry is -1 here, because the periods kept are complete. In the example the first index
    // is 7961 * 3 - 23881 = 2, April.
    for (size_t i = 0; i < obs.size(); i++)
      obs[i] = first * k - a0 + (long)i;
    return spread_dataset(dset, target, k, obs, n,
                          hourly     ? "h"
                          : pd == 12 ? "m"
                          : pd == 4  ? "q"
                                     : "p",
                          hourly ? std::to_string(first) : period_label(first, target));
  }
  std::vector<double *> arrays = fresh_arrays(dset->series_count, n);
  if (arrays.empty())
    return E_ALLOC;
  for (int v = 1; v < dset->series_count; v++) {
    const int m = compact_method_of(dset, v, method);
    for (int i = 0; i < n; i++) {
      // t0 is the row where target period first + i begins; the bounds on first and last keep t0
      // to t0 + k - 1 inside the data.
      int t0 = static_cast<int>((first + i) * k - a0);
      const double *x = dset->values[v] + t0;
      double r = 0;
      switch (m) {
      case COMPACT_SOP:
        r = x[0];
        break;
      case COMPACT_EOP:
        r = x[k - 1];
        break;
      // Methods other than the first and last value are summed, and the average is then divided by
      // k. A missing sub-period makes the result missing.
      default:
        for (int j = 0; j < k; j++)
          r += x[j];
        if (m == COMPACT_AVG)
          r /= k;
      }
      arrays[v][i] = r;
    }
  }
  replace_observations(dset, arrays, n);
  keep_compact_methods(dset, method);
  // Hourly data start at a bare day number, the other kinds at a label of the target frequency.
  const std::string start = hourly ? std::to_string(first) : period_label(first, target);
  return simple_set_obs(dset, target, start.c_str(), vemzo_opt('T'));
}

// Raises the frequency by repeating each value over the sub-periods of its period; nothing is
// interpolated.
int expand_dataset(Dataset *dset, int target) {
  const char *what = "dataset expand";
  long year = 0;
  int sub = 0;
  int err = need_calendar_series(dset, what, &year, &sub);
  if (err)
    return err;
  const int pd = dset->frequency;
  if (!((pd == 1 && (target == 4 || target == 12)) || (pd == 4 && target == 12))) {
    vemzo_errmsg_sprintf("%s: only annual data to quarterly or monthly and quarterly data to "
                         "monthly can be expanded (frequency %d to %d asked)",
                         what, pd, target);
    return E_PDWRONG;
  }
  const int k = target / pd;
  const long long n_ll = static_cast<long long>(dset->obs_count) * k;
  if (n_ll > INT_MAX || n_ll * dset->series_count > PAD_MAX_CELLS) {
    vemzo_errmsg_sprintf("%s: the expanded dataset would be too large", what);
    return E_DATA;
  }
  const int n = static_cast<int>(n_ll);
  std::vector<double *> arrays = fresh_arrays(dset->series_count, n);
  if (arrays.empty())
    return E_ALLOC;
  // From quarterly to monthly k is 3, so rows 0 to 2 take observation 0 and rows 3 to 5
  // observation 1.
  for (int v = 1; v < dset->series_count; v++)
    for (int t = 0; t < n; t++)
      arrays[v][t] = dset->values[v][t / k];
  replace_observations(dset, arrays, n);
  // Each series keeps a note of the frequency its values really came from.
  for (int v = 1; v < dset->series_count; v++)
    series_set_orig_pd(dset, v, pd);
  // The start becomes the first sub-period of the old first period: quarterly 1990:2 gives (7960 +
  // 1) * 3 = 23883, which is "1990:04".
  long p0 = (year * pd + sub) * k;
  return simple_set_obs(dset, target, period_label(p0, target).c_str(), vemzo_opt('T'));
}
