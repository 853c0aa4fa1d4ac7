// Samples: plain ranges, sub-samples by condition with the full data kept
// aside, resampling, permanent sub-samples and restoring the full range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/errors.h"
#include "vemzo/hooks.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"

namespace {

// Missing values are stored as NaN, which compares unequal even to itself, so the tests in this
// file use std::isnan and not ==.
constexpr double NADBL = std::numeric_limits<double>::quiet_NaN();

// Borrowed pointer, not owned here: vemzo_set_current_dataset stores it, sample_forget_dataset
// clears it, and complex_subsampled and get_full_length_n read it.
Dataset *current_dataset = nullptr;
// Stays null until set_sample_condition_evaluator is called; restrict_sample refuses a condition
// with E_NOTIMP while it is null.
SampleConditionFunc condition_evaluator = nullptr;

// Models the program holds (in windows, its session) were estimated on the
// observations a permanent restriction deletes: without F the restriction
// is refused with E_CANCEL naming how many; with F the program is asked to
// let go of them first.
int check_models_held(OptionFlags opt) {
  GList *models = vemzo_get_gui_models();
  // An empty GLib list is a null pointer, so null means no models are held and the restriction may
  // go ahead.
  if (models == nullptr) {
    return 0;
  }
  if (!(opt & vemzo_opt('F'))) {
    int n = static_cast<int>(g_list_length(models));
    g_list_free(models);
    vemzo_errmsg_sprintf("A permanent sub-sample would delete %d model(s) held in this session", n);
    return E_CANCEL;
  }
  vemzo_send_gui_models(models);
  return 0;
}

// RESAMPLED_MASK is a marker value and not an allocated block, so it must never reach g_free. The
// field is cleared in both cases, which makes a second call harmless.
void free_mask(Dataset *dset) {
  if (dset->subsample_mask != RESAMPLED_MASK) {
    g_free(dset->subsample_mask);
  }
  dset->subsample_mask = nullptr;
}

// True for an empty or one-row list as well, since there is no neighbouring pair to compare.
bool contiguous(const std::vector<int> &rows) {
  for (size_t i = 1; i < rows.size(); i++) {
    if (rows[i] != rows[i - 1] + 1) {
      return false;
    }
  }
  return true;
}

// Header of the selected rows of a stacked panel: a balanced panel when
// every kept unit keeps the same run of periods.
bool panel_header(const Dataset *dset, const std::vector<int> &rows, int *T2, int *p0) {
  int T = dset->frequency;
  if (T < 1 || rows.empty()) {
    return false;
  }
  // With T = 4, rows 1,2,5,6 are periods 1 and 2 of units 0 and 1, giving T2 = 2 and p0 = 1. Rows
  // 1,2,5 fail because the second unit has one row, and rows 0,2 fail because period 2 comes where
  // 1 is expected. Whole units may be missing without breaking the balance.
  int first_p = rows[0] % T;
  int i = 0;
  int len = -1;
  int nrows = static_cast<int>(rows.size());
  while (i < nrows) {
    int u = rows[i] / T;
    int k = 0;
    while (i + k < nrows && rows[i + k] / T == u) {
      if (rows[i + k] % T != first_p + k) {
        return false;
      }
      k++;
    }
    if (len < 0) {
      len = k;
    } else if (k != len) {
      return false;
    }
    i += k;
  }
  *T2 = len;
  *p0 = first_p;
  return true;
}

// Whether the day numbers of the rows are a run of a k-day calendar.
bool daily_run(const std::vector<long> &days, int k) {
  // Weekday numbers above k do not exist in a k-day week, so a run starting on weekday 6 cannot
  // belong to a 5-day calendar. days must not be empty, because its first element is read at once.
  if (weekday_from_epoch_day(days[0]) > k) {
    return false;
  }
  for (size_t i = 0; i < days.size(); i++) {
    // Each day is compared with the one the calendar puts i steps after the first, so in a 5-day
    // week a Friday followed by the next Monday is still a run.
    if (daily_obs_to_epoch_day(days[0], k, static_cast<int>(i)) != days[i]) {
      return false;
    }
  }
  return true;
}

// Makes the rows of the current data the dataset; the full data go to a new
// stash. The caller has restored any earlier sub-sample. mask (taken over)
// becomes subsample_mask.
int apply_rows(Dataset *dset, const std::vector<int> &rows, char *mask, bool resampled) {
  // The work is ordered so that the returned errors come before the dataset is touched: values,
  // header and markers are built aside first, then swapped in. Because the mask is taken over,
  // each of those error exits frees it unless it is the marker value.
  int n = static_cast<int>(rows.size());
  if (n == 0) {
    if (mask != RESAMPLED_MASK) {
      g_free(mask);
    }
    vemzo_errmsg_set("No observations would be left!");
    return E_DATA;
  }
  int nv = dset->series_count;
  std::vector<double *> cur(nv, nullptr);
  for (int v = 0; v < nv; v++) {
    cur[v] = static_cast<double *>(g_try_malloc(sizeof(double) * n));
    if (cur[v] == nullptr) {
      for (double *x : cur) {
        g_free(x);
      }
      if (mask != RESAMPLED_MASK) {
        g_free(mask);
      }
      return E_ALLOC;
    }
    const double *src = dset->values[v];
    for (int i = 0; i < n; i++) {
      cur[v][i] = src[rows[i]];
    }
  }

  // The header of the sub-sample.
  int freq = dset->frequency;
  int structure = dset->structure;
  double sd0 = dset->start_number;
  char stobs[OBSLEN];
  memcpy(stobs, dset->start_label, OBSLEN);
  enum { MK_KEEP, MK_LABELS, MK_DATES, MK_NONE } mk = MK_KEEP;
  // Markers count only when both the array and the kind say so; the kind alone or the array alone
  // is treated as no markers.
  bool has_markers = dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE;
  int T2 = 0, p0 = 0;
  // Drawn rows may repeat and come in random order, so no time or panel structure fits them. The
  // result is a cross section, and the old labels are kept as markers to show where each case came
  // from.
  if (resampled) {
    freq = 1;
    structure = DS_CROSS_SECTION;
    mk = has_markers || dset->structure != DS_CROSS_SECTION ? MK_LABELS : MK_NONE;
  } else if (dataset_is_panel(dset) && panel_header(dset, rows, &T2, &p0)) {
    // The selection is still a balanced panel, so it stays one with T2 periods per unit, and its
    // numbering starts again at unit 1, period 1.
    freq = T2;
    structure = DS_STACKED_TIME_SERIES;
    strcpy(stobs, "1:1");
    sd0 = 1.1;
  } else if (dset->marker_kind != MARKERS_DAILY_DATES && contiguous(rows) &&
             dset->structure != DS_STACKED_TIME_SERIES &&
             dset->structure != DS_STACKED_CROSS_SECTION) {
    // An unbroken run keeps its calendar and just starts later, so the header comes from the
    // range. Panels are excluded by the condition, as a run of rows may cut through a unit, and so
    // are datasets whose dates are held in markers.
    RangeHeader rh = header_for_range(dset, rows.front(), rows.back());
    freq = rh.frequency;
    structure = rh.structure;
    sd0 = rh.start_number;
    memcpy(stobs, rh.start_label, OBSLEN);
  } else if (dataset_is_daily(dset)) {
    // Reached for daily data with gaps or with dates held in markers. The actual days are
    // collected to see whether they still form a regular calendar.
    std::vector<long> days(n);
    char lab[OBSLEN];
    for (int i = 0; i < n; i++) {
      days[i] = epoch_day_from_string(ntolabel(lab, rows[i], dset));
    }
    int k = 0;
    // The shortest week is tried first, so 7-day data from which only Mondays to Fridays remain
    // become a regular 5-day calendar. The search never goes beyond the frequency the data already
    // have.
    for (int cand = 5; cand <= dset->frequency; cand++) {
      if (daily_run(days, cand)) {
        k = cand;
        break;
      }
    }
    sd0 = static_cast<double>(days[0]);
    epoch_day_to_string(stobs, days[0]);
    // When a calendar fits, the date follows from the row position and stored dates are redundant.
    // Otherwise the frequency is left alone and each row must carry its own date as a marker.
    if (k > 0) {
      freq = k;
      if (dset->marker_kind == MARKERS_DAILY_DATES) {
        mk = MK_NONE;
      }
    } else {
      mk = MK_DATES;
    }
  } else if (dset->structure == DS_CROSS_SECTION && !has_markers) {
    // Unlabelled cross-section rows are simply numbered again from 1; their old numbers are not
    // kept as markers.
    freq = 1;
    sd0 = 1;
    strcpy(stobs, "1");
    mk = MK_NONE;
  } else {
    // Any other selection with gaps has no regular calendar left. For example, rows 0 and 2 of a
    // quarterly series become two undated cases, with their old quarter labels as markers.
    freq = 1;
    structure = DS_CROSS_SECTION;
    sd0 = 1;
    strcpy(stobs, "1");
    mk = MK_LABELS;
  }

  // The labels must be produced now, while dset still has its old header and markers, because the
  // label functions work from dset and the old row numbers.
  char **S = nullptr;
  if (mk == MK_LABELS || mk == MK_DATES || (mk == MK_KEEP && has_markers)) {
    S = alloc_markers(n);
    if (S == nullptr) {
      for (double *x : cur) {
        g_free(x);
      }
      if (mask != RESAMPLED_MASK) {
        g_free(mask);
      }
      return E_ALLOC;
    }
    char lab[OBSLEN];
    for (int i = 0; i < n; i++) {
      if (mk == MK_DATES) {
        ntolabel(lab, rows[i], dset);
      } else {
        get_obs_string(lab, rows[i], dset);
      }
      memcpy(S[i], lab, OBSLEN);
    }
  }

  // From here on the full arrays and markers belong to the stash. The pointers are moved, not
  // copied, so dset has to get its new arrays below before anything frees its own.
  auto *st = new FullSampleStash;
  copy_calendar_fields(*st, *dset);
  st->sample_first = dset->sample_first;
  st->sample_last = dset->sample_last;
  st->marker_kind = dset->marker_kind;
  st->obs_markers = dset->obs_markers;
  st->values.assign(dset->values, dset->values + nv);
  // Maps each sub-sample row to its full row; restore_full_sample uses it to write values back,
  // and reapply to combine selections.
  st->rows = rows;
  st->resampled = resampled;

  for (int v = 0; v < nv; v++) {
    dset->values[v] = cur[v];
  }
  dset->obs_markers = S;
  // The kind has to match the array: no array means no markers, and an array where none existed
  // before becomes plain markers. Otherwise kept markers retain their old kind.
  if (S == nullptr) {
    dset->marker_kind = MARKERS_NONE;
  } else if (mk == MK_DATES) {
    dset->marker_kind = MARKERS_DAILY_DATES;
  } else if (mk == MK_LABELS || dset->marker_kind == MARKERS_NONE) {
    dset->marker_kind = MARKERS_PRESENT;
  }
  dset->obs_count = n;
  dset->frequency = freq;
  dset->structure = structure;
  dset->start_number = sd0;
  memcpy(dset->start_label, stobs, OBSLEN);
  // The separate time axis of a panel makes sense only while the data are a stacked time series,
  // so it is cleared for other structures.
  if (structure != DS_STACKED_TIME_SERIES) {
    dset->panel_time_frequency = 0;
    dset->panel_time_start = 0;
  } else if (p0 != 0) {
    // The panel's time axis now starts p0 periods later.
    if (dset->panel_time_frequency == 1) {
      dset->panel_time_start += p0;
    } else {
      // The shift is worked out only for a time frequency of 1, where p0 periods are p0 units of
      // the start value. For other frequencies the axis is dropped rather than left wrong.
      dset->panel_time_frequency = 0;
      dset->panel_time_start = 0;
    }
  }
  dset->sample_first = 0;
  dset->sample_last = n - 1;
  // The old mask must go before the new one is stored, or free_mask would release the mask just
  // taken over.
  free_mask(dset);
  dset->subsample_mask = mask;
  dset->full_stash = st;
  dataset_update_end_label(dset);
  return 0;
}

// Full-length mask of the rows.
char *mask_from_rows(const std::vector<int> &rows, int N) {
  // One byte more than N is allocated and stays zero; copy_dataset_submask relies on it when it
  // copies N + 1 bytes.
  auto *mask = static_cast<char *>(g_try_malloc0(static_cast<size_t>(N) + 1));
  if (mask != nullptr) {
    for (int r : rows) {
      mask[r] = 1;
    }
  }
  return mask;
}

// The A option of restrict_sample ignores series with exactly these names, so a filled counter
// does not by itself make a row count as having data.
bool is_skipped_series(const Dataset *dset, int v) {
  const char *name = dset->series_names[v];
  return strcmp(name, "index") == 0 || strcmp(name, "time") == 0;
}

// Empty text leaves the present description alone. Otherwise the new text replaces it or is joined
// to it: "x > 0" followed by "y < 5" gives "x > 0 && (y < 5)".
void set_restriction_text(Dataset *dset, const char *text, bool replace) {
  if (text == nullptr || *text == '\0') {
    return;
  }
  char *s = nullptr;
  if (!replace && dset->sample_restriction != nullptr && *dset->sample_restriction) {
    s = g_strdup_printf("%s && (%s)", dset->sample_restriction, text);
  } else {
    s = g_strdup(text);
  }
  // The old string is freed only after s is built, because the joined form reads it.
  g_free(dset->sample_restriction);
  dset->sample_restriction = s;
}

// Current rows -> full rows, composing with an existing sub-sample; then
// puts the full data back and applies the composed selection.
int reapply(Dataset *dset, const std::vector<char> &keep, const std::string &text, bool replace,
            bool permanent, int *n_dropped) {
  int n = dset->obs_count;
  std::vector<int> rows;
  FullSampleStash *st = dset->full_stash;
  // N is the full length and is read now because restoring the full sample below frees the stash.
  int N = st != nullptr ? st->obs_count : n;
  for (int i = 0; i < n; i++) {
    if (keep[i]) {
      // keep is indexed by current rows and the result by full rows. With stash rows 2,5,9 and
      // keep 1,0,1, the selection becomes 2,9.
      rows.push_back(st != nullptr ? st->rows[i] : i);
    }
  }
  if (rows.empty()) {
    vemzo_errmsg_set("No observations would be left!");
    return E_DATA;
  }
  if (n_dropped != nullptr) {
    *n_dropped = n - static_cast<int>(rows.size());
  }
  // Keeping every row counts as a full sample only if no sub-sample is in force; with a stash, the
  // rows kept may still be fewer than the full data.
  bool all = static_cast<int>(rows.size()) == N && st == nullptr;
  if (all) {
    // Nothing to take away and nothing in force: a full sample.
    dset->sample_first = 0;
    dset->sample_last = n - 1;
    return 0;
  }
  // Restoring the full sample frees the restriction text, so it is copied first and put back once
  // the new selection is applied.
  std::string old = dset->sample_restriction != nullptr ? dset->sample_restriction : "";
  if (st != nullptr) {
    // A resample may hold the same full row several times, which a mask of zeros and ones cannot
    // express, so it is refused before anything changes.
    if (st->resampled) {
      vemzo_errmsg_set("Restore the full sample before restricting a resampled dataset");
      return E_DATA;
    }
    std::sort(rows.begin(), rows.end());
    // The row numbers now refer to the full data, and apply_rows copies from dset->values, so the
    // full arrays must be back in place first. It also keeps the stash one level deep: there is
    // never a stash of a sub-sample.
    int err = restore_full_sample(dset, nullptr);
    if (err) {
      return err;
    }
  }
  char *mask = mask_from_rows(rows, N);
  if (mask == nullptr) {
    return E_ALLOC;
  }
  // apply_rows owns the mask from here, even when it fails, so it is not freed on the error path.
  int err = apply_rows(dset, rows, mask, false);
  if (err) {
    return err;
  }
  g_free(dset->sample_restriction);
  dset->sample_restriction = old.empty() ? nullptr : g_strdup(old.c_str());
  set_restriction_text(dset, text.c_str(), replace);
  // Dropping the stash makes the selection final; the mask and the restriction text just set are
  // cleared with it.
  if (permanent) {
    maybe_free_full_dataset(dset);
  }
  return 0;
}

} // namespace

// Clears the remembered pointer if it is this dataset, so the functions that use the current
// dataset do not read it after it is gone. Other datasets leave it unchanged.
void sample_forget_dataset(Dataset *dset) {
  if (current_dataset == dset) {
    current_dataset = nullptr;
  }
}

void set_sample_condition_evaluator(SampleConditionFunc func) {
  condition_evaluator = func;
}

// Both ends are included and count from 0 in the current rows, not in the full data when a
// sub-sample is in force. On a bad range the old one stays.
int set_sample_range(Dataset *dset, int t1, int t2) {
  if (dset == nullptr || t1 < 0 || t2 >= dset->obs_count || t1 > t2) {
    vemzo_errmsg_set("Invalid sample range");
    return E_DATA;
  }
  dset->sample_first = t1;
  dset->sample_last = t2;
  return 0;
}

int set_sample(const char *start, const char *stop, Dataset *dset, OptionFlags /*opt*/) {
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  // Turns one end of the range into a row number: null, blank or ";" keeps the present end, a
  // signed number moves it, and anything else is looked up as an observation label.
  auto resolve = [&](const char *s, int cur, int *out) -> int {
    if (s == nullptr) {
      *out = cur;
      return 0;
    }
    char *tmp = g_strstrip(g_strdup(s));
    std::string txt = tmp;
    g_free(tmp);
    if (txt.empty() || txt == ";") {
      *out = cur;
      return 0;
    }
    // With the sample starting at row 10, "+2" gives 12 and "-3" gives 7. The length limit allows
    // at most eight digits, so atoi cannot overflow an int; longer text is tried as a label.
    if ((txt[0] == '+' || txt[0] == '-') && txt.size() > 1 &&
        txt.find_first_not_of("0123456789", 1) == std::string::npos && txt.size() < 10) {
      int k = atoi(txt.c_str() + 1);
      *out = txt[0] == '+' ? cur + k : cur - k;
      return 0;
    }
    int t = dateton(txt.c_str(), dset);
    if (t < 0) {
      return E_DATA;
    }
    *out = t;
    return 0;
  };
  int t1 = 0, t2 = 0;
  if (resolve(start, dset->sample_first, &t1) || resolve(stop, dset->sample_last, &t2)) {
    return E_DATA;
  }
  // An offset can lead outside the data, so the range is checked after both ends are known. The
  // dataset is changed only then, and both offsets count from the old ends.
  if (t1 < 0 || t2 >= dset->obs_count || t1 > t2) {
    vemzo_errmsg_set("Invalid sample range: the start must come before the end, inside the data");
    return E_DATA;
  }
  dset->sample_first = t1;
  dset->sample_last = t2;
  return 0;
}

// Builds one keep flag per current row, lets the condition and the options M, A and W each switch
// rows off, and passes the flags to reapply. The tests therefore combine as "and". P replaces an
// existing sub-sample, T makes the result permanent and Q silences the report.
int restrict_sample(const char *cond, const int *list, Dataset *dset, void * /*state*/,
                    OptionFlags opt, PrintBuffer *prn, int *n_dropped) {
  if (n_dropped != nullptr) {
    *n_dropped = 0;
  }
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  // The question about held models comes before any change, so a refusal leaves the data as they
  // were.
  if (opt & vemzo_opt('T')) {
    int err = check_models_held(opt);
    if (err) {
      return err;
    }
  }
  bool replace = (opt & vemzo_opt('P')) != 0;
  bool has_cond = cond != nullptr && *cond != '\0';
  bool optM = (opt & vemzo_opt('M')) != 0;
  bool optA = (opt & vemzo_opt('A')) != 0;
  bool optW = (opt & vemzo_opt('W')) != 0;
  if (!has_cond && !optM && !optA && !optW) {
    vemzo_errmsg_set("No sample restriction was given");
    return E_ARGS;
  }
  if (has_cond && condition_evaluator == nullptr) {
    vemzo_errmsg_set("Restricting the sample by a condition needs the expression evaluator");
    return E_NOTIMP;
  }
  if (optW && !dataset_is_daily(dset)) {
    vemzo_errmsg_set("Dropping weekends needs dated daily data");
    return E_PDWRONG;
  }
  // Restoring first gives the condition the full data to work on and resets the range to all rows,
  // so the keep flags below start from everything.
  if (replace && dset->full_stash != nullptr) {
    int err = restore_full_sample(dset, nullptr);
    if (err) {
      return err;
    }
  }
  int n = dset->obs_count;
  std::vector<char> keep(n, 0);
  // Only rows of the present range start as kept, so a range set earlier also narrows the result,
  // and the rows outside it count as dropped.
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    keep[t] = 1;
  }
  std::string text;
  if (has_cond) {
    // The evaluator fills one flag per row, including rows outside the range; those are still
    // excluded because the two flags are combined.
    std::vector<char> m(n, 0);
    int err = condition_evaluator(cond, dset, m.data());
    if (err) {
      return err;
    }
    for (int t = 0; t < n; t++) {
      keep[t] = keep[t] && m[t];
    }
    text = cond;
  }
  std::vector<int> vars;
  if (list != nullptr) {
    // The list holds its length in element 0 and series numbers after it. Series 0 and numbers
    // outside the dataset are passed over silently.
    for (int i = 1; i <= list[0]; i++) {
      if (list[i] > 0 && list[i] < dset->series_count) {
        vars.push_back(list[i]);
      }
    }
  } else {
    for (int v = 1; v < dset->series_count; v++) {
      if (!series_is_hidden(dset, v)) {
        vars.push_back(v);
      }
    }
  }
  // One missing value among the chosen series is enough to drop a row; with no series chosen,
  // nothing is dropped.
  if (optM) {
    for (int t = 0; t < n; t++) {
      for (int v : vars) {
        if (std::isnan(dset->values[v][t])) {
          keep[t] = 0;
          break;
        }
      }
    }
    text += text.empty() ? "no missing values" : " && no missing values";
  }
  // The opposite test to M: a row stays if at least one chosen series has a value. If only skipped
  // series or none are chosen, no row qualifies and reapply reports that nothing is left.
  if (optA) {
    for (int t = 0; t < n; t++) {
      bool any = false;
      for (int v : vars) {
        if (!is_skipped_series(dset, v) && !std::isnan(dset->values[v][t])) {
          any = true;
          break;
        }
      }
      if (!any) {
        keep[t] = 0;
      }
    }
    text += text.empty() ? "some valid data" : " && some valid data";
  }
  if (optW) {
    char lab[OBSLEN];
    for (int t = 0; t < n; t++) {
      long ed = epoch_day_from_string(ntolabel(lab, t, dset));
      // Weekday numbers 6 and 7 are the weekend, so 1 to 5 stay.
      if (weekday_from_epoch_day(ed) >= 6) {
        keep[t] = 0;
      }
    }
    text += text.empty() ? "weekdays" : " && weekdays";
  }
  int err = reapply(dset, keep, text, replace, (opt & vemzo_opt('T')) != 0, n_dropped);
  if (!err && prn != nullptr && n_dropped != nullptr && *n_dropped > 0 && !(opt & vemzo_opt('Q'))) {
    pprintf(prn, "Dropped %d observations\n", *n_dropped);
  }
  return err;
}

// The mask has one entry per row of the full data, even while a sub-sample is in force. The
// present sample range plays no part: rows outside it are kept if the mask says so.
int restrict_sample_from_mask(const char *mask, Dataset *dset, OptionFlags opt) {
  if (!dataset_has_data(dset) || mask == nullptr) {
    return E_DATA;
  }
  bool replace = (opt & vemzo_opt('P')) != 0;
  FullSampleStash *st = dset->full_stash;
  if (st != nullptr && st->resampled) {
    // A resample cannot be combined with a mask, so it is undone first. The stash is freed by
    // this, hence the reset of st, and the current rows are then the full rows.
    int err = restore_full_sample(dset, nullptr);
    if (err) {
      return err;
    }
    st = nullptr;
  }
  int n = dset->obs_count;
  std::vector<char> keep(n, 0);
  for (int i = 0; i < n; i++) {
    // With stash rows 2,5,9 the entries read are mask[2], mask[5] and mask[9], so rows already
    // left out cannot come back this way.
    int full_row = st != nullptr ? st->rows[i] : i;
    keep[i] = mask[full_row] != 0;
  }
  if (st != nullptr && replace) {
    // Replacing: the mask decides alone, over the full data.
    std::vector<int> rows;
    for (int r = 0; r < st->obs_count; r++) {
      if (mask[r]) {
        rows.push_back(r);
      }
    }
    // The chosen rows were collected before this call because it frees the stash that st points
    // to.
    int err = restore_full_sample(dset, nullptr);
    if (err) {
      return err;
    }
    std::vector<char> k2(dset->obs_count, 0);
    for (int r : rows) {
      k2[r] = 1;
    }
    return reapply(dset, k2, "", true, (opt & vemzo_opt('T')) != 0, nullptr);
  }
  return reapply(dset, keep, "", replace, (opt & vemzo_opt('T')) != 0, nullptr);
}

// Makes both kinds of sub-sample final: the stash goes first, then the rows outside the range.
// With 100 full rows, a sub-sample of 60 and a range of 10 to 49, the count is 40 + 20 = 60.
int perma_sample(Dataset *dset, OptionFlags opt, PrintBuffer *prn, int *n_dropped) {
  if (n_dropped != nullptr) {
    *n_dropped = 0;
  }
  if (!dataset_has_data(dset)) {
    return E_NODATA;
  }
  if (dset->full_stash != nullptr || dset->sample_first > 0 ||
      dset->sample_last < dset->obs_count - 1) {
    int err = check_models_held(opt);
    if (err) {
      return err;
    }
  }
  int dropped = 0;
  if (dset->full_stash != nullptr) {
    // The full length is known only to the stash, so the difference is taken before the stash is
    // freed.
    dropped = dset->full_stash->obs_count - dset->obs_count;
    maybe_free_full_dataset(dset);
  }
  if (dset->sample_first > 0 || dset->sample_last < dset->obs_count - 1) {
    int n0 = dset->obs_count;
    int err = dataset_shrink_obs_range(dset);
    if (err) {
      return err;
    }
    dropped += n0 - dset->obs_count;
  } else if (dropped == 0) {
    vemzo_errmsg_set("The dataset is not sub-sampled");
    return E_DATA;
  }
  if (n_dropped != nullptr) {
    *n_dropped = dropped;
  }
  if (prn != nullptr) {
    pprintf(prn, "Dropped %d observations permanently\n", dropped);
  }
  return 0;
}

// Puts the full arrays, markers and header back, after writing the sub-sample's values into their
// full rows so that edits made meanwhile are kept. Without a stash it just resets the range and
// clears the restriction text and mask. Null is accepted and does nothing.
int restore_full_sample(Dataset *dset, void * /*state*/) {
  if (dset == nullptr) {
    return 0;
  }
  FullSampleStash *st = dset->full_stash;
  if (st == nullptr) {
    dset->sample_first = 0;
    dset->sample_last = dset->obs_count - 1;
    g_free(dset->sample_restriction);
    dset->sample_restriction = nullptr;
    free_mask(dset);
    return 0;
  }
  int nv = dset->series_count;
  int N = st->obs_count;
  // Series made while sub-sampled need full-length arrays first.
  std::vector<double *> fresh(nv, nullptr);
  for (int v = 0; v < nv; v++) {
    if (v >= static_cast<int>(st->values.size()) || st->values[v] == nullptr) {
      // The constant, series 0, is 1 in all rows; other new series are missing outside the
      // sub-sample. All allocations happen before the stash is changed, so E_ALLOC leaves the
      // sub-sample in force.
      fresh[v] = alloc_series(N, v == 0 ? 1.0 : NADBL);
      if (fresh[v] == nullptr) {
        for (double *x : fresh) {
          g_free(x);
        }
        return E_ALLOC;
      }
    }
  }
  st->values.resize(nv, nullptr);
  int n = dset->obs_count;
  for (int v = 0; v < nv; v++) {
    double *full = st->values[v] != nullptr ? st->values[v] : fresh[v];
    // A resample's rows are drawn with replacement: nothing of it goes back,
    // and series made from it stay missing in the full data.
    if (!st->resampled) {
      for (int i = 0; i < n; i++) {
        // With stash rows 2 and 5, the second value of the sub-sample goes to full row 5.
        full[st->rows[i]] = dset->values[v][i];
      }
    }
    series_values_free(dset->values[v]);
    dset->values[v] = full;
    // The array now belongs to the dataset; the entry is cleared so that freeing the stash does
    // not release it.
    st->values[v] = nullptr;
  }
  // The markers must be freed while obs_count is still that of the sub-sample, since the header
  // copy below changes it.
  free_markers(dset->obs_markers, dset->obs_count);
  dset->obs_markers = st->obs_markers;
  st->obs_markers = nullptr;
  dset->marker_kind = st->marker_kind;
  copy_calendar_fields(*dset, *st); // the observation count becomes N
  dset->sample_first = 0;
  dset->sample_last = N - 1;
  st->obs_count = 0;
  stash_free(st);
  dset->full_stash = nullptr;
  free_mask(dset);
  g_free(dset->sample_restriction);
  dset->sample_restriction = nullptr;
  return 0;
}

// Makes the current rows the whole dataset by giving up the full data, after which they cannot be
// restored. The current values, header and range are untouched, while the mask and restriction
// text go because they describe rows that no longer exist.
void maybe_free_full_dataset(Dataset *dset) {
  if (dset == nullptr || dset->full_stash == nullptr) {
    return;
  }
  stash_free(dset->full_stash);
  dset->full_stash = nullptr;
  free_mask(dset);
  g_free(dset->sample_restriction);
  dset->sample_restriction = nullptr;
}

// Copies the dataset with its stash and restores the copy, so the result has full length and
// includes edits made in the sub-sample, while dset itself stays sub-sampled. Returns null on
// failure.
Dataset *dataset_full_copy(const Dataset *dset) {
  Dataset *c = dataset_copy(dset);
  if (c == nullptr || dset->full_stash == nullptr) {
    return c;
  }
  const FullSampleStash *st = dset->full_stash;
  auto *s2 = new FullSampleStash(*st);
  // Copying the stash also copied its pointers. They are cleared so that the two stashes never
  // share arrays, which would otherwise be freed twice.
  s2->values.assign(st->values.size(), nullptr);
  s2->obs_markers = nullptr;
  bool ok = true;
  for (size_t v = 0; v < st->values.size() && ok; v++) {
    if (st->values[v] != nullptr) {
      s2->values[v] = static_cast<double *>(g_try_malloc(sizeof(double) * st->obs_count));
      ok = s2->values[v] != nullptr;
      if (ok) {
        memcpy(s2->values[v], st->values[v], sizeof(double) * st->obs_count);
      }
    }
  }
  if (ok && st->obs_markers != nullptr) {
    s2->obs_markers = alloc_markers(st->obs_count);
    ok = s2->obs_markers != nullptr;
    for (int t = 0; ok && t < st->obs_count; t++) {
      memcpy(s2->obs_markers[t], st->obs_markers[t], OBSLEN);
    }
  }
  // The stash is attached before ok is tested, so a half-filled one goes with c to
  // destroy_dataset.
  c->full_stash = s2;
  if (!ok || restore_full_sample(c, nullptr) != 0) {
    destroy_dataset(c);
    return nullptr;
  }
  return c;
}

// True only when rows were selected and full data set aside; a plain range does not count here,
// unlike in dataset_is_subsampled.
int dataset_is_complex_subsampled(const Dataset *dset) {
  return dset != nullptr && dset->full_stash != nullptr;
}

// Keeps the pointer without taking ownership; null means there is no current dataset.
void vemzo_set_current_dataset(Dataset *dset) {
  current_dataset = dset;
}

int complex_subsampled(void) {
  return dataset_is_complex_subsampled(current_dataset);
}

// Length of the full data even while a sub-sample is in force, and 0 without a current dataset.
int get_full_length_n(void) {
  if (current_dataset == nullptr) {
    return 0;
  }
  if (current_dataset->full_stash != nullptr) {
    return current_dataset->full_stash->obs_count;
  }
  return current_dataset->obs_count;
}

int dataset_is_subsampled(const Dataset *dset) {
  if (dset == nullptr || dset->obs_count < 1) {
    return 0;
  }
  return dset->full_stash != nullptr || dset->sample_first > 0 ||
         dset->sample_last < dset->obs_count - 1;
}

int dataset_is_resampled(const Dataset *dset) {
  return dset != nullptr && dset->full_stash != nullptr && dset->full_stash->resampled;
}

// Draws n rows with replacement from the present sample range, so n may exceed the number of rows
// there. The same seed on the same sample repeats the draw.
int dataset_resample(Dataset *dset, int n, unsigned int seed) {
  if (!dataset_has_data(dset) || n < 1 || n > 100000000) {
    vemzo_errmsg_set("Invalid number of cases for resampling");
    return E_DATA;
  }
  std::vector<int> base;
  FullSampleStash *st = dset->full_stash;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    // Rows are noted by their full number because the full data are restored before the copy. If
    // the current data are a resample, rows it holds twice are twice as likely to be drawn.
    base.push_back(st != nullptr ? st->rows[t] : t);
  }
  if (base.empty()) {
    return E_DATA;
  }
  std::mt19937 gen(seed);
  // Both limits of the distribution are included, hence size minus 1; base must not be empty at
  // this point.
  std::uniform_int_distribution<size_t> pick(0, base.size() - 1);
  std::vector<int> rows(n);
  for (int i = 0; i < n; i++) {
    rows[i] = base[pick(gen)];
  }
  if (st != nullptr) {
    int err = restore_full_sample(dset, nullptr);
    if (err) {
      return err;
    }
  }
  int err = apply_rows(dset, rows, RESAMPLED_MASK, true);
  if (!err && dset->full_stash != nullptr) {
    dset->full_stash->resample_seed = seed; // saved with a session to draw the same cases
  }
  return err;
}

// The caller owns the returned copy and frees it. Null with *err at 0 means there is no mask to
// copy, as with a resample; null with E_ALLOC means memory ran out.
char *copy_dataset_submask(const Dataset *dset, int *err) {
  if (err != nullptr) {
    *err = 0;
  }
  if (dset == nullptr || dset->full_stash == nullptr || dset->subsample_mask == nullptr ||
      dset->subsample_mask == RESAMPLED_MASK) {
    return nullptr;
  }
  int N = dset->full_stash->obs_count;
  auto *m = static_cast<char *>(g_try_malloc(static_cast<size_t>(N) + 1));
  if (m == nullptr) {
    if (err != nullptr) {
      *err = E_ALLOC;
    }
    return nullptr;
  }
  memcpy(m, dset->subsample_mask, static_cast<size_t>(N) + 1);
  return m;
}

// Deletes for good the rows where every series but the constant is missing; hidden series count
// too. It refuses while a stash exists, and a dataset with nothing to drop keeps its range.
int dataset_purge_missing_rows(Dataset *dset) {
  if (!dataset_has_data(dset)) {
    return E_NODATA;
  }
  if (dset->full_stash != nullptr) {
    vemzo_errmsg_set("Restore the full sample before purging missing rows");
    return E_DATA;
  }
  int n = dset->obs_count;
  std::vector<char> keep(n, 0);
  bool any_dropped = false;
  for (int t = 0; t < n; t++) {
    for (int v = 1; v < dset->series_count; v++) {
      if (!std::isnan(dset->values[v][t])) {
        keep[t] = 1;
        break;
      }
    }
    any_dropped = any_dropped || !keep[t];
  }
  if (!any_dropped) {
    return 0;
  }
  // The range is widened to all rows for the purge and put back only on failure; after success it
  // covers all remaining rows.
  int t1 = dset->sample_first, t2 = dset->sample_last;
  dset->sample_first = 0;
  dset->sample_last = n - 1;
  int err = reapply(dset, keep, "", true, true, nullptr);
  if (err) {
    dset->sample_first = t1;
    dset->sample_last = t2;
  }
  return err;
}

// Cuts the arrays down to the sample range for good. A range of 10 to 49 leaves 40 rows, numbered
// from 0. The replacements are all built before the old data are freed, so E_ALLOC leaves the
// dataset as it was.
int dataset_shrink_obs_range(Dataset *dset) {
  if (!dataset_has_data(dset)) {
    return E_NODATA;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  int n = dset->obs_count;
  if (t1 == 0 && t2 == n - 1) {
    return 0;
  }
  if (t1 < 0 || t2 >= n || t1 > t2) {
    return E_DATA;
  }
  int n2 = t2 - t1 + 1;
  RangeHeader rh = header_for_range(dset, t1, t2);
  int nv = dset->series_count;
  std::vector<double *> fresh(nv, nullptr);
  for (int v = 0; v < nv; v++) {
    fresh[v] = static_cast<double *>(g_try_malloc(sizeof(double) * n2));
    if (fresh[v] == nullptr) {
      for (double *x : fresh) {
        g_free(x);
      }
      return E_ALLOC;
    }
    memcpy(fresh[v], dset->values[v] + t1, sizeof(double) * n2);
  }
  char **S = nullptr;
  bool has_markers = dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE;
  // Besides existing markers, the new header itself can call for them, in which case the old
  // labels are stored. They are made here, while the old header is still in place.
  if (has_markers || rh.label_markers) {
    S = alloc_markers(n2);
    if (S == nullptr) {
      for (double *x : fresh) {
        g_free(x);
      }
      return E_ALLOC;
    }
    char lab[OBSLEN];
    for (int i = 0; i < n2; i++) {
      memcpy(S[i], get_obs_string(lab, t1 + i, dset), OBSLEN);
    }
  }
  for (int v = 0; v < nv; v++) {
    series_values_free(dset->values[v]);
    dset->values[v] = fresh[v];
  }
  char kind = dset->marker_kind;
  free_markers(dset->obs_markers, n);
  dset->obs_markers = S;
  dset->marker_kind = S == nullptr
                          ? static_cast<char>(MARKERS_NONE)
                          : (kind == MARKERS_NONE ? static_cast<char>(MARKERS_PRESENT) : kind);
  if (FullSampleStash *st = dset->full_stash) {
    // The row map must keep matching the current rows, or a later restore would write values into
    // the wrong places. With rows 2,5,9,12 and a range of 1 to 2, it becomes 5,9.
    st->rows.assign(st->rows.begin() + t1, st->rows.begin() + t2 + 1);
    // The full data keep their own header; only the selection changed.
    char *mask = dset->subsample_mask;
    if (mask != nullptr && mask != RESAMPLED_MASK) {
      memset(mask, 0, static_cast<size_t>(st->obs_count));
      for (int r : st->rows) {
        mask[r] = 1;
      }
    }
  }
  dset->obs_count = n2;
  dset->frequency = rh.frequency;
  dset->structure = rh.structure;
  dset->start_number = rh.start_number;
  memcpy(dset->start_label, rh.start_label, OBSLEN);
  dset->sample_first = 0;
  dset->sample_last = n2 - 1;
  dataset_update_end_label(dset);
  return 0;
}

// Moves both ends inwards past missing values; gaps inside remain. For NaN,3,NaN,4,NaN and a range
// of 0 to 4 the result is 1 to 3. If all values are missing, it returns E_MISSDATA and leaves *t1
// and *t2 unchanged.
int series_adjust_sample(const double *x, int *t1, int *t2) {
  int a = *t1, b = *t2;
  while (a <= b && std::isnan(x[a])) {
    a++;
  }
  while (b >= a && std::isnan(x[b])) {
    b--;
  }
  if (a > b) {
    return E_MISSDATA;
  }
  *t1 = a;
  *t2 = b;
  return 0;
}

// Looks only at the sample range and skips the constant and hidden series, stopping at the first
// missing value found.
int any_missing_user_values(const Dataset *dset) {
  if (!dataset_has_data(dset)) {
    return 0;
  }
  for (int v = 1; v < dset->series_count; v++) {
    if (series_is_hidden(dset, v)) {
      continue;
    }
    for (int t = dset->sample_first; t <= dset->sample_last; t++) {
      if (std::isnan(dset->values[v][t])) {
        return 1;
      }
    }
  }
  return 0;
}

// Returns the number of rows with a missing value, not the number of missing values. It covers the
// sample range and leaves out hidden series; a return of 0 can also mean no data, which *err tells
// apart.
int count_missing_values(const Dataset *dset, OptionFlags opt, PrintBuffer *prn, int *err) {
  if (err != nullptr) {
    *err = 0;
  }
  if (!dataset_has_data(dset)) {
    if (err != nullptr) {
      *err = E_NODATA;
    }
    return 0;
  }
  int rows_missing = 0;
  long cells = 0;
  std::vector<long> per_series(dset->series_count, 0);
  char lab[OBSLEN];
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    int k = 0;
    for (int v = 1; v < dset->series_count; v++) {
      if (!series_is_hidden(dset, v) && std::isnan(dset->values[v][t])) {
        k++;
        per_series[v]++;
      }
    }
    if (k > 0) {
      rows_missing++;
      cells += k;
      if (opt & vemzo_opt('V')) {
        pprintf(prn, "%8s  %d missing values\n", get_obs_string(lab, t, dset), k);
      }
    }
  }
  if (rows_missing > 0 && prn != nullptr) {
    // The percentage refers to the rows of the sample range: 5 affected rows out of 40 print as
    // 12.50%.
    int n = dset->sample_last - dset->sample_first + 1;
    pprintf(prn, "\nNumber of observations (rows) with missing data values = %d (%.2f%%)\n",
            rows_missing, 100.0 * rows_missing / n);
    pprintf(prn, "Total number of missing data values = %ld\n", cells);
    for (int v = 1; v < dset->series_count; v++) {
      if (per_series[v] > 0) {
        pprintf(prn, "%15s %8ld\n", dset->series_names[v], per_series[v]);
      }
    }
  }
  return rows_missing;
}

// Unlike count_missing_values, this covers all current rows, whatever the range, and includes
// hidden series. With the constant and two series over 50 rows there are 100 cells, so 5 missing
// ones give 0.05.
double missing_obs_fraction(const Dataset *dset) {
  if (!dataset_has_data(dset) || dset->series_count < 2 || dset->obs_count < 1) {
    return 0;
  }
  long miss = 0;
  for (int v = 1; v < dset->series_count; v++) {
    for (int t = 0; t < dset->obs_count; t++) {
      if (std::isnan(dset->values[v][t])) {
        miss++;
      }
    }
  }
  return static_cast<double>(miss) /
         (static_cast<double>(dset->series_count - 1) * dset->obs_count);
}

void print_sample_status(const Dataset *dset, PrintBuffer *prn) {
  if (dset == nullptr || prn == nullptr) {
    return;
  }
  char a[OBSLEN], b[OBSLEN];
  if (dset->full_stash != nullptr) {
    const FullSampleStash *st = dset->full_stash;
    // The dataset's own header now describes the sub-sample, so the first and last labels of the
    // full data are worked out from the header kept in the stash.
    CalendarHeader h = calendar_header_of_stash(st);
    calendar_label(a, 0, h);
    calendar_label(b, st->obs_count - 1, h);
    pprintf(prn, "Full dataset: %s - %s (n = %d)\n", a, b, st->obs_count);
    pprintf(prn, "Current sample: n = %d%s\n", dset->obs_count,
            st->resampled ? " (resampled)" : "");
    if (dset->sample_restriction != nullptr) {
      pprintf(prn, "Restriction: %s\n", dset->sample_restriction);
    }
    return;
  }
  pprintf(prn, "Full dataset: %s - %s (n = %d)\n", dset->start_label, dset->end_label,
          dset->obs_count);
  if (dset->obs_count > 0) {
    pprintf(prn, "Current sample: %s - %s (n = %d)\n", get_obs_string(a, dset->sample_first, dset),
            get_obs_string(b, dset->sample_last, dset), dset->sample_last - dset->sample_first + 1);
  }
}
