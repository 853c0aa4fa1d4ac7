// Panel structure (time dimension, unit names) and the sample forms that
// select units, periods, a random draw or complete cases.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/panel.h"
#include "vemzo/sample.h"

namespace {

// Gate for the panel functions: 0 means there are rows and the frequency, which in a stacked panel
// is the number of periods per unit, is at least 1. unit_of and period_of divide by it, so they
// rely on this check. On failure the message is already set.
int need_panel(const Dataset *dset, const char *what) {
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_sprintf("%s: no dataset is in place", what);
    return E_NODATA;
  }
  if (dset->structure != DS_STACKED_TIME_SERIES || dset->frequency < 1) {
    vemzo_errmsg_sprintf("%s: the data are not a panel", what);
    return E_PDWRONG;
  }
  return 0;
}

// Unit and period (from 0) of observation t of a stacked panel.
int unit_of(const Dataset *dset, int t) {
  // With 4 periods per unit, observation 9 is unit 9 / 4 = 2 and period 9 % 4 = 1, both from 0.
  return t / dset->frequency;
}
int period_of(const Dataset *dset, int t) {
  return t % dset->frequency;
}

// Applies keep (one entry per current observation) as a sub-sample of the
// current sample.
int apply_keep(Dataset *dset, const std::vector<char> &keep, OptionFlags opt) {
  // The mask must be laid out over the full data when a stash exists, so rows[t] translates a
  // current row to its full row. Without a stash, or with a resampled one, the current row numbers
  // serve directly.
  const FullSampleStash *st = dset->full_stash;
  bool use_full = st != nullptr && !st->resampled;
  size_t len = use_full ? static_cast<size_t>(st->obs_count) : keep.size();
  std::vector<char> mask(len + 1, 0);
  // Rows outside the current range stay 0 whatever keep says, which is why callers may fill keep
  // for the whole dataset.
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    if (keep[t])
      mask[use_full ? st->rows[t] : t] = 1;
  }
  // The callers have acted on 'P' by restoring the full sample, so it is taken out before the
  // options are passed on.
  return restrict_sample_from_mask(mask.data(), dset, opt & ~vemzo_opt('P'));
}

// list holds its length in list[0]. The constant and numbers out of range are skipped silently; a
// null list means every series that is not hidden, while an empty one gives an empty result.
std::vector<int> series_of(const Dataset *dset, const int *list) {
  std::vector<int> vars;
  if (list != nullptr) {
    for (int i = 1; i <= list[0]; i++)
      if (list[i] > 0 && list[i] < dset->series_count)
        vars.push_back(list[i]);
  } else {
    for (int v = 1; v < dset->series_count; v++)
      if (!series_is_hidden(dset, v))
        vars.push_back(v);
  }
  return vars;
}

} // namespace

// Gives the time dimension of a panel its own calendar, kept apart from the dataset's frequency,
// which stays the number of periods per unit. panel_time_header reads the two fields back. They
// are set together after the last check, so a refused call changes nothing.
int dataset_set_panel_time(Dataset *dset, int pd, const char *stobs) {
  const char *what = "setobs --panel-time";
  if (int err = need_panel(dset, what); err)
    return err;
  if (pd < 1 || pd > 100000) {
    vemzo_errmsg_sprintf("%s: invalid frequency %d", what, pd);
    return E_PDWRONG;
  }
  if (stobs == nullptr || *stobs == '\0') {
    vemzo_errmsg_sprintf("%s: a first period is needed", what);
    return E_ARGS;
  }
  // Push and pop enclose just this call, so no early return can leave the C numeric locale in
  // force.
  vemzo_push_c_numeric_locale();
  double x = get_date_x(pd, stobs);
  vemzo_pop_c_numeric_locale();
  // Written as a negation so that NaN is refused along with negative values.
  if (!(x >= 0)) {
    vemzo_errmsg_sprintf("%s: '%s' is not a period of frequency %d", what, stobs, pd);
    return E_DATA;
  }
  if (pd > 1) {
    // "1990:5" is no quarter
    const char *colon = std::strchr(stobs, ':');
    // A text without a colon leaves sub at 0 and is refused: at frequency 4, "1990:4" passes,
    // while "1990" and "1990:5" do not.
    int sub = colon ? std::atoi(colon + 1) : 0;
    if (!colon || sub < 1 || sub > pd) {
      vemzo_errmsg_sprintf("%s: '%s' is not a period of frequency %d", what, stobs, pd);
      return E_DATA;
    }
  }
  dset->panel_time_frequency = pd;
  dset->panel_time_start = x;
  return 0;
}

// Records a string-valued series as the source of the unit names, by its name rather than its
// number. Its value must be constant within a unit.
int dataset_set_panel_groups(Dataset *dset, int v) {
  const char *what = "setobs --panel-groups";
  if (int err = need_panel(dset, what); err)
    return err;
  if (v < 1 || v >= dset->series_count) {
    vemzo_errmsg_sprintf("%s: not a series of the dataset", what);
    return E_UNKVAR;
  }
  if (!is_string_valued(dset, v)) {
    vemzo_errmsg_sprintf("%s: %s does not hold names (it is not string-valued)", what,
                         dset->series_names[v]);
    return E_TYPES;
  }
  // Comparing neighbours within a unit is enough to prove it constant. With 3 periods, rows 2 and
  // 3 belong to different units and are not compared. NaN differs even from itself, so missing
  // names in a unit of two or more rows are refused.
  for (int t = 1; t < dset->obs_count; t++) {
    if (unit_of(dset, t) == unit_of(dset, t - 1) && dset->values[v][t] != dset->values[v][t - 1]) {
      vemzo_errmsg_sprintf("%s: %s changes within unit %d", what, dset->series_names[v],
                           unit_of(dset, t) + 1);
      return E_DATA;
    }
  }
  set_panel_groups_name(dset, dset->series_names[v]);
  return 0;
}

// Builds a header without data that describes the periods of one unit as a plain time series. hdr
// is initialised before the checks, so it is in a defined state even when E_DATA comes back.
int panel_time_header(const Dataset *dset, Dataset *hdr) {
  datainfo_init(hdr);
  if (dset == nullptr || dset->structure != DS_STACKED_TIME_SERIES || dset->frequency < 1 ||
      dset->panel_time_frequency < 1) {
    return E_DATA;
  }
  hdr->frequency = dset->panel_time_frequency;
  hdr->structure = DS_TIME_SERIES;
  hdr->start_number = dset->panel_time_start;
  // The panel's frequency becomes the length here, since a unit has that many periods.
  hdr->obs_count = dset->frequency;
  hdr->sample_first = 0;
  hdr->sample_last = hdr->obs_count - 1;
  // The labels are worked out from the frequency, structure and start set above, so they come
  // last.
  ntolabel(hdr->start_label, 0, hdr);
  dataset_update_end_label(hdr);
  return 0;
}

// Keeps units or periods first to last, counted from 1 with both ends included, within the current
// sample.
int sample_panel_range(Dataset *dset, int first, int last, int by_unit, OptionFlags opt) {
  const char *what = by_unit ? "smpl --unit" : "smpl --time";
  if (int err = need_panel(dset, what); err)
    return err;
  // Restoring comes before T and top are read, because the limits must be those of the data being
  // cut.
  if (opt & vemzo_opt('P')) {
    if (int err = restore_full_sample(dset, nullptr); err)
      return err;
  }
  int T = dset->frequency;
  int top = by_unit ? dset->obs_count / T : T;
  if (first < 1 || last < first || last > top) {
    vemzo_errmsg_sprintf("%s: %d to %d is outside 1 to %d", what, first, last, top);
    return E_DATA;
  }
  std::vector<char> keep(dset->obs_count, 0);
  for (int t = 0; t < dset->obs_count; t++) {
    // With T = 4, observation 9 counts as unit 3 or period 2, so periods 1 to 2 keep it.
    int k = (by_unit ? unit_of(dset, t) : period_of(dset, t)) + 1;
    keep[t] = k >= first && k <= last;
  }
  return apply_keep(dset, keep, opt);
}

// Draws n different rows of the current sample without replacement. The kept rows stay in data
// order, as the draw ends up as marks in keep.
int sample_random_draw(Dataset *dset, int n, OptionFlags opt) {
  if (!dataset_has_data(dset)) {
    vemzo_errmsg_set("smpl --random: no dataset is in place");
    return E_NODATA;
  }
  if (opt & vemzo_opt('P')) {
    if (int err = restore_full_sample(dset, nullptr); err)
      return err;
  }
  int avail = dset->sample_last - dset->sample_first + 1;
  // Drawing as many rows as there are would change nothing, so n must be below avail.
  if (n < 1 || n >= avail) {
    vemzo_errmsg_sprintf("smpl --random: the number of observations must be from 1 to %d",
                         avail - 1);
    return E_DATA;
  }
  // partial Fisher-Yates over the rows of the sample
  std::vector<int> rows(avail);
  std::iota(rows.begin(), rows.end(), dset->sample_first);
  // After step i the first i + 1 entries are the draw so far, and the next one comes from the
  // rest. With 5 rows, i = 1 and a draw of 0.5, j is 1 + 2 = 3.
  for (int i = 0; i < n; i++) {
    int j = i + static_cast<int>(vemzo_rand_unif() * (avail - i));
    // A draw of exactly 1 would give j = avail, one past the end.
    j = std::min(j, avail - 1);
    std::swap(rows[i], rows[j]);
  }
  std::vector<char> keep(dset->obs_count, 0);
  for (int i = 0; i < n; i++)
    keep[rows[i]] = 1;
  return apply_keep(dset, keep, opt);
}

// Two forms share the test for complete rows: contiguous narrows the range to the longest run of
// them, balanced drops units with a gap. When both are set, contiguous decides the result.
int sample_complete_cases(Dataset *dset, const int *list, int contiguous, int balanced,
                          OptionFlags opt) {
  const char *what = contiguous ? "smpl --contiguous" : "smpl --balanced";
  if (!dataset_has_data(dset)) {
    vemzo_errmsg_sprintf("%s: no dataset is in place", what);
    return E_NODATA;
  }
  if (balanced) {
    if (int err = need_panel(dset, what); err)
      return err;
  }
  if (opt & vemzo_opt('P')) {
    if (int err = restore_full_sample(dset, nullptr); err)
      return err;
  }
  std::vector<int> vars = series_of(dset, list);
  int n = dset->obs_count;
  std::vector<char> ok(n, 0);
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    ok[t] = 1;
    for (int v : vars)
      if (std::isnan(dset->values[v][t]))
        ok[t] = 0;
  }
  if (contiguous) {
    int best0 = -1, best_len = 0;
    // The loop header has no step: the body moves t past one incomplete row or past a whole run.
    for (int t = dset->sample_first; t <= dset->sample_last;) {
      if (!ok[t]) {
        t++;
        continue;
      }
      int t0 = t;
      while (t <= dset->sample_last && ok[t])
        t++;
      // The strict comparison lets the earliest of equally long runs win: with ok 1 1 0 1 1 the
      // run at 0 stays.
      if (t - t0 > best_len) {
        best_len = t - t0;
        best0 = t0;
      }
    }
    if (best0 < 0) {
      vemzo_errmsg_set("No observations would be left!");
      return E_DATA;
    }
    return set_sample_range(dset, best0, best0 + best_len - 1);
  }
  // balanced: a unit stays only when every period of it in the sample is complete
  std::vector<char> keep(n, 0);
  int T = dset->frequency;
  for (int u0 = 0; u0 < n; u0 += T) {
    bool whole = true, any = false;
    for (int t = u0; t < u0 + T && t < n; t++) {
      // Periods outside the sample range do not count against a unit; a unit with no row in range
      // ends with any false and is dropped.
      if (t < dset->sample_first || t > dset->sample_last)
        continue;
      any = true;
      whole = whole && ok[t];
    }
    for (int t = u0; t < u0 + T && t < n; t++)
      keep[t] = any && whole;
  }
  return apply_keep(dset, keep, opt);
}

// Stacks side-by-side series into a panel: each block of series, one series per unit, becomes a
// single long series. The panel is built in tmp, so dset is unchanged when a step fails.
int panelize_side_by_side_series(Dataset *dset, int nblocks, const char *vname) {
  const char *what = "dataset panelize";
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_sprintf("%s: no dataset is in place", what);
    return E_NODATA;
  }
  if (dset->full_stash != nullptr || dset->subsample_mask != nullptr) {
    vemzo_errmsg_sprintf("%s: the full sample must be restored first", what);
    return E_DATA;
  }
  if (dset->structure != DS_TIME_SERIES && dset->structure != DS_SPECIAL_TIME_SERIES) {
    vemzo_errmsg_sprintf("%s: the data must be time series", what);
    return E_PDWRONG;
  }
  const int nser = dset->series_count - 1;
  // Six series in 2 blocks make 3 units: series 1 to 3 form the first panel series and 4 to 6 the
  // second.
  if (nblocks < 1 || nser < 1 || nser % nblocks != 0 || nser / nblocks < 2) {
    vemzo_errmsg_sprintf("%s: %d series cannot form %d blocks of at least two units", what, nser,
                         nblocks);
    return E_DATA;
  }
  // With several blocks the name must leave room for the largest block number, two digits for 12
  // blocks.
  if (vname == nullptr || !vemzo_is_valid_series_name(vname) ||
      (nblocks > 1 &&
       std::strlen(vname) + std::to_string(nblocks).size() > static_cast<size_t>(VNAMELEN - 1))) {
    vemzo_errmsg_sprintf("%s: '%s' cannot name the panel series", what, vname ? vname : "");
    return E_BADNAME;
  }
  for (int v = 1; v <= nser; v++) {
    if (is_string_valued(dset, v)) {
      vemzo_errmsg_sprintf("%s: %s is string-valued", what, dset->series_names[v]);
      return E_DATA;
    }
  }
  const int T = dset->obs_count;
  const int units = nser / nblocks;
  if (static_cast<long long>(units) * T > INT_MAX / 2) {
    vemzo_errmsg_sprintf("%s: the panel would be too large", what);
    return E_DATA;
  }
  Dataset *tmp = create_new_dataset(nblocks + 1, units * T, 0);
  if (tmp == nullptr)
    return E_ALLOC;
  for (int j = 0; j < nblocks; j++) {
    double *dst = tmp->values[j + 1];
    // With T = 10 and 3 units, block 1 and unit 2 copy series 1 * 3 + 2 + 1 = 6 to row 20.
    for (int i = 0; i < units; i++)
      std::memcpy(dst + static_cast<size_t>(i) * T, dset->values[j * units + i + 1],
                  sizeof(double) * T);
    std::string nm = nblocks > 1 ? std::string(vname) + std::to_string(j + 1) : vname;
    g_strlcpy(tmp->series_names[j + 1], nm.c_str(), VNAMELEN);
  }
  dataset_series_name_changed(tmp, -1);
  int err = simple_set_obs(tmp, T, "1:1", vemzo_opt('S'));
  if (err) {
    destroy_dataset(tmp);
    return err;
  }
  dataset_take_over(dset, tmp);
  destroy_dataset(tmp);
  return 0;
}

// Finds the first string-valued series that names the units: one name throughout a unit, a
// different one for each, none longer than maxlen bytes. 0 means none was found; it is the
// constant's number, so it cannot be mistaken for a match.
int usable_group_names_series_id(const Dataset *dset, int maxlen) {
  if (!dataset_has_data(dset) || dset->structure != DS_STACKED_TIME_SERIES || dset->frequency < 1 ||
      dset->obs_count % dset->frequency != 0) {
    return 0;
  }
  const int pd = dset->frequency;
  const int units = dset->obs_count / pd;
  for (int v = 1; v < dset->series_count; v++) {
    int nstr = 0;
    const char **strs = series_get_string_vals(dset, v, &nstr, 0);
    if (strs == nullptr) {
      continue;
    }
    std::set<double> seen;
    bool ok = true;
    for (int u = 0; u < units && ok; u++) {
      double code = dset->values[v][u * pd];
      for (int t = u * pd; t < (u + 1) * pd && ok; t++) {
        ok = dset->values[v][t] == code; // NaN never matches: a missing name refuses
      }
      // The range test must come first, since the code less 1 indexes strs. With 2 periods, codes
      // 1 1 2 2 pass, while 1 1 1 1 fail when the second insert finds the code present.
      ok = ok && code >= 1 && code <= nstr && seen.insert(code).second &&
           std::strlen(strs[static_cast<int>(code) - 1]) <= static_cast<size_t>(maxlen);
    }
    if (ok) {
      return v;
    }
  }
  return 0;
}
