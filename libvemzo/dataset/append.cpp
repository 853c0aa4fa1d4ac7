// Appending a second dataset to the one in use: by matching observations
// (dates) or by position, adding new series and filling existing ones.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"

namespace {

constexpr double NADBL = std::numeric_limits<double>::quiet_NaN();

bool is_panel_like(const Dataset *d) {
  return d->structure == DS_STACKED_TIME_SERIES || d->structure == DS_STACKED_CROSS_SECTION;
}

bool has_markers(const Dataset *d) {
  return d->obs_markers != nullptr && d->marker_kind != MARKERS_NONE;
}

// Whether every series of add (the constant aside) is already in dset.
bool same_series(const Dataset *dset, const Dataset *add) {
  for (int v = 1; v < add->series_count; v++) {
    if (current_series_index(dset, add->series_names[v]) < 0) {
      return false;
    }
  }
  return add->series_count > 1;
}

// Where each row of add goes in the target's numbering (before any
// prepending shift); INT_MIN drops the row. by_date is set when the rows
// are placed by their dates. 0 or E_DATA with the message set.
int append_positions(const Dataset *dset, const Dataset *add, std::vector<int> &pos,
                     bool &by_date) {
  const int n = dset->obs_count;
  const int an = add->obs_count;
  pos.assign(an, INT_MIN);
  by_date = false;
  const bool ts_both = dataset_is_time_series(dset) && dataset_is_time_series(add);
  if (ts_both && (dset->frequency != add->frequency)) {
    vemzo_errmsg_sprintf("Frequency mismatch: the data in use have frequency %d, the new data %d",
                         dset->frequency, add->frequency);
    return E_DATA;
  }
  if (ts_both) {
    by_date = true;
    char lab[OBSLEN];
    if (dset->marker_kind == MARKERS_DAILY_DATES || add->marker_kind == MARKERS_DAILY_DATES) {
      for (int i = 0; i < an; i++) {
        int p = merge_dateton(ntolabel(lab, i, add), dset);
        pos[i] = p < 0 ? INT_MIN : p;
      }
    } else {
      int off = calendar_position(ntolabel(lab, 0, add), calendar_header_of(dset));
      if (off == INT_MIN) {
        vemzo_errmsg_sprintf("The new data start at '%s', which does not fit the calendar of "
                             "the data in use",
                             lab);
        return E_DATA;
      }
      for (int i = 0; i < an; i++) {
        pos[i] = off + i;
      }
    }
    vemzo_error_clear();
  } else if (is_panel_like(dset) || is_panel_like(add)) {
    if (dset->structure != add->structure || dset->frequency != add->frequency) {
      vemzo_errmsg_set("Panel data can only be appended to a panel of the same structure");
      return E_DATA;
    }
    if (an == n) {
      for (int i = 0; i < an; i++) {
        pos[i] = i;
      }
    } else if (same_series(dset, add)) {
      for (int i = 0; i < an; i++) {
        pos[i] = n + i;
      }
    } else {
      vemzo_errmsg_sprintf("Data series length mismatch: %d observations against %d", an, n);
      return E_DATA;
    }
  } else if (an == n) {
    for (int i = 0; i < an; i++) {
      pos[i] = i;
    }
  } else if (same_series(dset, add) && dset->structure == DS_CROSS_SECTION &&
             add->structure == DS_CROSS_SECTION) {
    for (int i = 0; i < an; i++) {
      pos[i] = n + i;
    }
  } else {
    vemzo_errmsg_sprintf("Data series length mismatch: %d observations against %d", an, n);
    return E_DATA;
  }
  return 0;
}

// The range of the data after the append: lo..hi in the old numbering
// (lo < 0 when rows come before the first observation), n2 = hi - lo + 1
// observations, every old one moved up by shift.
struct AppendRange {
  int lo = 0, hi = 0;
  int n2 = 0, shift = 0;
  int left_out = 0; // rows of add that are not placed
};

// Drops the rows outside the old range when fixed; 0 or E_DATA.
int append_range(const Dataset *dset, std::vector<int> &pos, bool fixed, AppendRange &r) {
  const int n = dset->obs_count;
  r.lo = 0;
  r.hi = n - 1;
  for (int &p : pos) {
    if (p == INT_MIN) {
      r.left_out++;
      continue;
    }
    if (fixed && (p < 0 || p >= n)) {
      p = INT_MIN;
      r.left_out++;
      continue;
    }
    r.lo = std::min(r.lo, p);
    r.hi = std::max(r.hi, p);
  }
  long long n2ll = static_cast<long long>(r.hi) - r.lo + 1;
  if (n2ll > INT_MAX / 2) {
    vemzo_errmsg_set("The appended data would make too many observations");
    return E_DATA;
  }
  r.n2 = static_cast<int>(n2ll);
  r.shift = -r.lo;
  if (dset->marker_kind == MARKERS_DAILY_DATES && r.n2 != n) {
    // A new range of dated daily data with gaps: only rows whose dates exist
    // or follow the last one can be placed; merge_dateton gave those.
    if (r.lo < 0) {
      vemzo_errmsg_set("Data with dates before the first observation cannot be appended to "
                       "daily data with gaps");
      return E_DATA;
    }
  }
  return 0;
}

// Which target series each add series feeds (-2: a new one, -1: none, as
// the constant), checked before anything changes; 0 or E_DATA.
int append_targets(const Dataset *dset, const Dataset *add, const std::vector<int> &pos,
                   std::vector<int> &target, int &n_new_series) {
  target.assign(add->series_count, -1);
  n_new_series = 0;
  for (int v = 1; v < add->series_count; v++) {
    int k = current_series_index(dset, add->series_names[v]);
    if (k == 0) {
      continue;
    }
    if (k > 0) {
      bool sv1 = is_string_valued(dset, k), sv2 = is_string_valued(add, v);
      if (sv1 != sv2) {
        vemzo_errmsg_sprintf("Series %s is string-valued in one dataset and numeric in the other",
                             add->series_names[v]);
        return E_DATA;
      }
      target[v] = k;
    } else {
      target[v] = -2; // new
      n_new_series++;
    }
  }
  if (std::none_of(pos.begin(), pos.end(), [](int p) { return p != INT_MIN; })) {
    vemzo_errmsg_set("None of the new observations falls in the range of the data in use");
    return E_DATA;
  }
  return 0;
}

// Fills the n2 observation labels S of the appended data: the old ones, the
// new rows' own, and between them numbers or (daily data with gaps) the
// days the calendar gives.
void append_markers(char **S, const Dataset *dset, const Dataset *add, const std::vector<int> &pos,
                    const AppendRange &r) {
  const int n = dset->obs_count;
  const int an = add->obs_count;
  const bool daily_gaps = dset->marker_kind == MARKERS_DAILY_DATES;
  char lab[OBSLEN];
  for (int t = 0; t < n; t++) {
    memcpy(S[t + r.shift], get_obs_string(lab, t, dset), OBSLEN);
  }
  std::vector<char> done(r.n2, 0);
  for (int t = 0; t < n; t++) {
    done[t + r.shift] = 1;
  }
  for (int i = 0; i < an; i++) {
    if (pos[i] != INT_MIN && !done[pos[i] + r.shift]) {
      if (daily_gaps) {
        ntolabel(lab, i, add);
      } else {
        get_obs_string(lab, i, add);
      }
      memcpy(S[pos[i] + r.shift], lab, OBSLEN);
      done[pos[i] + r.shift] = 1;
    }
  }
  for (int t = 0; t < r.n2; t++) {
    if (!done[t]) {
      if (daily_gaps) {
        // Days between the old end and the new rows follow the calendar.
        long ed = epoch_day_from_string(S[t - 1]);
        do {
          ed++;
        } while (weekday_from_epoch_day(ed) > dset->frequency);
        epoch_day_to_string(S[t], ed);
      } else {
        g_snprintf(S[t], OBSLEN, "%d", t + 1);
      }
    }
  }
}

// Puts the grown series and the labels S in place (both taken over) and
// moves the start to the first new row when rows came before it.
void commit_range(Dataset *dset, const Dataset *add, const std::vector<int> &pos,
                  const AppendRange &r, std::vector<double *> &grown, char **S) {
  const int n = dset->obs_count;
  const int an = add->obs_count;
  for (int v = 0; v < dset->series_count; v++) {
    series_values_free(dset->values[v]);
    dset->values[v] = grown[v];
    grown[v] = nullptr;
  }
  if (S != nullptr || dset->obs_markers != nullptr) {
    free_markers(dset->obs_markers, n);
    dset->obs_markers = S;
    if (S != nullptr && dset->marker_kind == MARKERS_NONE) {
      dset->marker_kind = MARKERS_PRESENT;
    }
    if (S == nullptr) {
      dset->marker_kind = MARKERS_NONE;
    }
  }
  if (r.shift > 0) {
    char lab[OBSLEN];
    int first = 0;
    while (first < an && pos[first] != r.lo) {
      first++;
    }
    ntolabel(lab, first, add);
    copy_cut(dset->start_label, lab, OBSLEN);
    if (dataset_is_daily(add) || dataset_is_weekly(add)) {
      dset->start_number = static_cast<double>(epoch_day_from_string(lab));
    } else {
      dset->start_number = get_date_x(dset->frequency, lab);
    }
  }
  dset->obs_count = r.n2;
}

// Writes the values of add into the series they feed: existing ones keep
// their values where add has none; string values are recoded into the
// target's table. Returns the number of existing series filled.
int fill_series(Dataset *dset, const Dataset *add, const std::vector<int> &pos,
                const std::vector<int> &target, const std::vector<double *> &fresh, int shift) {
  const int an = add->obs_count;
  int n_filled = 0;
  for (int v = 1; v < add->series_count; v++) {
    if (target[v] < 0 && target[v] != -2) {
      continue;
    }
    double *dst = target[v] > 0 ? dset->values[target[v]] : fresh[v];
    bool sv = is_string_valued(add, v);
    for (int i = 0; i < an; i++) {
      if (pos[i] == INT_MIN) {
        continue;
      }
      double x = add->values[v][i];
      if (sv && !std::isnan(x)) {
        const char *s = series_get_string_for_obs(add, v, i);
        if (target[v] > 0) {
          x = s != nullptr ? series_add_string_value(dset, target[v], s) : NADBL;
        }
      }
      if (target[v] > 0) {
        if (!std::isnan(x)) {
          dst[pos[i] + shift] = x;
        }
      } else {
        dst[pos[i] + shift] = x;
      }
    }
    if (target[v] > 0) {
      n_filled++;
    }
  }
  return n_filled;
}

// Adds the new series (fresh, taken over) with the names and information
// of add; parents are found by name in the appended data. 0 or E_ALLOC.
int add_new_series(Dataset *dset, const Dataset *add, const std::vector<int> &target,
                   std::vector<double *> &fresh) {
  int err = 0;
  for (int v = 1; v < add->series_count && !err; v++) {
    if (target[v] != -2) {
      continue;
    }
    err = dataset_add_allocated_series(dset, fresh[v]);
    fresh[v] = nullptr;
    if (!err) {
      int k = dset->series_count - 1;
      copy_cut(dset->series_names[k], add->series_names[v], VNAMELEN);
      dataset_series_name_changed(dset, k);
      SeriesInfo &dst = dset->series_info[k];
      series_info_clear(&dst);
      series_info_copy(&dst, &add->series_info[v]);
      // Parents are known by name in the new data.
      int p = add->series_info[v].parent_id;
      dst.parent_id = (p > 0 && p < add->series_count)
                          ? std::max(0, current_series_index(dset, add->series_names[p]))
                          : 0;
      if (dst.parent_id == 0) {
        dst.lag = 0;
      }
    }
  }
  for (double *x : fresh) {
    g_free(x);
  }
  return err;
}

} // namespace

int dataset_append(Dataset *dset, const Dataset *add, OptionFlags opt, PrintBuffer *prn) {
  if (dset == nullptr || !dataset_has_data(add) || add->obs_count < 1) {
    vemzo_errmsg_set("There are no data to append");
    return E_DATA;
  }
  if (!dataset_has_data(dset)) {
    vemzo::DatasetPtr c(dataset_copy(add));
    if (c == nullptr) {
      return E_ALLOC;
    }
    dataset_take_over(dset, c.get());
    return 0;
  }
  if (dset->full_stash != nullptr) {
    vemzo_errmsg_set("Restore the full sample before appending data");
    return E_DATA;
  }
  const bool fixed = (opt & vemzo_opt('X')) != 0;
  const int n = dset->obs_count;

  std::vector<int> pos;
  bool by_date = false;
  int err = append_positions(dset, add, pos, by_date);
  AppendRange r;
  if (!err) {
    err = append_range(dset, pos, fixed, r);
  }
  std::vector<int> target;
  int n_new_series = 0;
  if (!err) {
    err = append_targets(dset, add, pos, target, n_new_series);
  }
  if (err) {
    return err;
  }
  const int n2 = r.n2;

  // Allocate everything first.
  const int nv = dset->series_count;
  std::vector<double *> grown(nv, nullptr);
  std::vector<double *> fresh(add->series_count, nullptr);
  char **S = nullptr;
  bool need_markers = has_markers(dset) || (n2 != n && !by_date && has_markers(add));
  auto fail = [&]() {
    for (double *x : grown) {
      g_free(x);
    }
    for (double *x : fresh) {
      g_free(x);
    }
    free_markers(S, n2);
    return E_ALLOC;
  };
  if (n2 != n) {
    for (int v = 0; v < nv; v++) {
      grown[v] = alloc_series(n2, v == 0 ? 1.0 : NADBL);
      if (grown[v] == nullptr) {
        return fail();
      }
      memcpy(grown[v] + r.shift, dset->values[v], sizeof(double) * n);
    }
  }
  for (int v = 1; v < add->series_count; v++) {
    if (target[v] == -2) {
      fresh[v] = alloc_series(n2, NADBL);
      if (fresh[v] == nullptr) {
        return fail();
      }
    }
  }
  if (need_markers && (n2 != n || !has_markers(dset))) {
    S = alloc_markers(n2);
    if (S == nullptr) {
      return fail();
    }
    append_markers(S, dset, add, pos, r);
  }

  // Commit: nothing below can fail but adding the new series, done last.
  if (n2 != n) {
    commit_range(dset, add, pos, r, grown, S);
  } else if (S != nullptr) {
    free_markers(dset->obs_markers, n);
    dset->obs_markers = S;
    dset->marker_kind = MARKERS_PRESENT;
  }
  S = nullptr;
  const int n_filled = fill_series(dset, add, pos, target, fresh, r.shift);
  err = add_new_series(dset, add, target, fresh);
  if (err) {
    return err;
  }
  if (!fixed) {
    dset->sample_first = 0;
    dset->sample_last = dset->obs_count - 1;
  } else {
    dset->sample_first += r.shift;
    dset->sample_last += r.shift;
  }
  dataset_update_end_label(dset);
  if (r.left_out > 0) {
    vemzo_warnmsg_sprintf("%d observations of the new data fall outside the range of the data "
                          "in use and were left out",
                          r.left_out);
  }
  if (prn != nullptr) {
    pprintf(prn, "Appended %d new series and %d new observations; %d series filled\n", n_new_series,
            dset->obs_count - n, n_filled);
  }
  return 0;
}
