// The data-structure wizard's pages, choices and transitions, and the command lines that
// apply the chosen structure; no GTK here, so the wizard's logic runs headless.
#include "dialogs/dwizstate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <glib.h>
#include <glib/gi18n.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/panel.h>
#include <vemzo/sample.h>

namespace {

// One radio button of a page: the value it stores and its label. dwiz_page_radios walks a table
// from top to bottom, so the order of the entries is the order of the radios. Labels are wrapped
// in N_(), which just marks them for translation; the lookup with _() happens when a label is
// used, so it follows the locale set by then.
struct Choice {
  int value;
  const char *label;
};

// The values are the frequencies themselves, except -1, which stands for a frequency typed by the
// user. dwiz_choose turns that one into DS_SPECIAL_TIME_SERIES plus the typed number, so -1 is not
// stored as a frequency.
const Choice ts_info[] = {
    {1, N_("Annual")},         {4, N_("Quarterly")},      {12, N_("Monthly")},
    {52, N_("Weekly")},        {5, N_("Daily (5 days)")}, {6, N_("Daily (6 days)")},
    {7, N_("Daily (7 days)")}, {24, N_("Hourly")},        {10, N_("Decennial")},
    {-1, N_("Other")},
};

// Frequencies for the time dimension of a panel. Here 0 is a real choice, an undated panel, and it
// makes dwiz_forward skip the page that picks the first period.
const Choice panel_ts_info[] = {
    {0, N_("Undated")},        {1, N_("Annual")},         {4, N_("Quarterly")},
    {12, N_("Monthly")},       {52, N_("Weekly")},        {5, N_("Daily (5 days)")},
    {6, N_("Daily (6 days)")}, {7, N_("Daily (7 days)")},
};

const Choice pan_info[] = {
    {DS_STACKED_TIME_SERIES, N_("Stacked time series")},
    {DS_STACKED_CROSS_SECTION, N_("Stacked cross sections")},
    {DS_PANEL_BY_INDEX, N_("Use index variables")},
    {DS_SIDE_BY_SIDE, N_("Convert from side-by-side time series")},
};

// The numbers index the days[] table in preset_calendar, so they must stay 0 to 6 from Monday on.
// 7 fails the range test there and gives plain numbered weeks.
const Choice weekdays[] = {
    {0, N_("Monday")}, {1, N_("Tuesday")},  {2, N_("Wednesday")}, {3, N_("Thursday")},
    {4, N_("Friday")}, {5, N_("Saturday")}, {6, N_("Sunday")},    {7, N_("None (don't use dates)")},
};

// Returns the translated label, or null when the value is not in the table; callers supply their
// own fallback text, since a dataset may have a frequency such as 13 that no table lists.
template <size_t N> const char *choice_label(const Choice (&tab)[N], int value) {
  for (const Choice &c : tab) {
    if (c.value == value) {
      return _(c.label);
    }
  }
  return nullptr;
}

bool is_ts(int s) {
  return s == DS_TIME_SERIES || s == DS_SPECIAL_TIME_SERIES;
}

// A range test, so it depends on the panel structures being contiguous in the enum, with
// DS_STACKED_TIME_SERIES first and DS_SIDE_BY_SIDE last. A new structure placed between them would
// count as a panel.
bool is_panel_choice(int s) {
  return s >= DS_STACKED_TIME_SERIES && s <= DS_SIDE_BY_SIDE;
}

bool have_data(const Dataset *d) {
  return d != nullptr && dataset_has_data(d) && d->obs_count > 0;
}

// Series 0 is the constant and is not counted, hence the minus 1; loops over data series in this
// file start at 1 for the same reason.
int data_series_count(const Dataset *d) {
  return have_data(d) ? d->series_count - 1 : 0;
}

// The format attribute lets the compiler check arguments against literal formats. Arguments must
// be plain C types, so callers pass c_str() for strings.
std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string strprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // GLib allocates a buffer of the needed size, so long labels are not truncated; it is copied
  // into the result and released with g_free.
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

void set_message(DataWizard *w, int kind, std::string text) {
  w->message_kind = kind;
  w->message = std::move(text);
}

// The name a page shows for a time-series frequency.
std::string ts_frequency_name(int structure, int f) {
  if (f == -1) {
    return _("Other");
  }
  // A custom frequency gets the generic name even if its number is in ts_info: a special series of
  // frequency 12 is shown as "Time series", not "Monthly".
  if (structure == DS_SPECIAL_TIME_SERIES) {
    return _("Time series");
  }
  const char *s = choice_label(ts_info, f);
  return s != nullptr ? s : _("Non-standard frequency");
}

std::string panel_ts_frequency_string(int f) {
  const char *s = choice_label(panel_ts_info, f);
  return s != nullptr ? s : _("Non-standard frequency");
}

// Whether series v runs first, first+1, ... and starts again at first every p observations,
// first being a whole year number of at least 1400 (into *first).
bool runs_as_years(const Dataset *d, int v, int p, double *first) {
  if (p < 1 || d->obs_count < 1) {
    return false;
  }
  const double *x = d->values[v];
  double y0 = x[0];
  // The finite test comes first so that a missing value or infinity is turned away before the
  // whole-number test.
  if (!std::isfinite(y0) || y0 != std::floor(y0) || y0 < 1400) {
    return false;
  }
  for (int t = 0; t < d->obs_count; t++) {
    // With p = 3 the series must read 2000, 2001, 2002, 2000, 2001, 2002 and so on: at t = 4 the
    // expected value is 2000 + 4 % 3 = 2001. A gap, or a unit that starts in another year, makes
    // the answer false. *first is written only on success.
    if (x[t] != y0 + t % p) {
      return false;
    }
  }
  *first = y0;
  return true;
}

int year_series(const Dataset *d) {
  for (int v = 1; v < d->series_count; v++) {
    // The name is matched without regard to case, and 0 can mean "not found" because index 0
    // belongs to the constant.
    if (g_ascii_strcasecmp(d->series_names[v], "year") == 0) {
      return v;
    }
  }
  return 0;
}

// Presets a calendar header from its frequency (and, for weekly data, the weekday wd: 0
// Monday .. 6 Sunday, 7 none): first label, length and the proposed first observation in
// hdr->sample_first. decennial_start: the first marker of the data when it is a number.
void preset_calendar(Dataset *hdr, int wd, const char *decennial_start) {
  int f = hdr->frequency;
  std::string label = "1";
  // The annual preset, kept if no branch below applies: labels start at "1", so offset 1959 is the
  // year 1960.
  int len = 2100, first = 1959;
  if (hdr->structure == DS_SPECIAL_TIME_SERIES) {
    if (f >= 2) {
      // Pads the sub-period to the width of the frequency: 7 gives "1:1", 13 gives "1:01" and 168
      // gives "1:001". Below 2 there is no sub-period and the label stays "1".
      int digits = static_cast<int>(std::to_string(f).size());
      label = "1:" + std::string(digits - 1, '0') + "1";
    }
    len = std::max(f, 1) * 9999;
    first = 0;
  } else if (f == 4) {
    // 2640 quarters are 660 years, so the proposed start is 1960:1; the monthly branch reaches
    // 1960:01 with 7920 / 12 = 660.
    label = "1300:1", len = 3000, first = 2640;
  } else if (f == 12) {
    label = "1300:01", len = 9000, first = 7920;
  } else if (f >= 5 && f <= 7) {
    // One offset for each of the 5, 6 and 7 day weeks, all meaning 1960-01-01. For 5 days, 15654
    // is 3130 full weeks plus 4 days, and 3130 * 7 + 4 = 21914, the offset for 7 days.
    static const int firsts[] = {15654, 18784, 21914};
    label = "1900-01-01", len = 50000, first = firsts[f - 5];
  } else if (f == 52 && wd >= 0 && wd < 7) {
    // The day in January 1800 on which the chosen weekday first falls: that year began on a
    // Wednesday, so Wednesday (2) maps to 1 and Monday (0) to 6. From 1800-01-06, 7826 weeks lead
    // to 1950-01-02, also a Monday.
    static const int days[] = {6, 7, 1, 2, 3, 4, 5};
    label = strprintf("1800-01-0%d", days[wd]), len = 13000, first = 7826;
  } else if (f == 52) {
    label = "1", len = 500, first = 0;
  } else if (f == 10) {
    int y = decennial_start != nullptr ? atoi(decennial_start) : 0;
    // The marker must be the number and nothing else: "1900" passes, while "1900s" yields 1900
    // from atoi but does not match when written back. A null marker gives y = 0, and the test
    // stops before the string comparison.
    bool num = y > 0 && std::to_string(y) == decennial_start;
    label = num ? decennial_start : "1700";
    len = (num && y > 1700) ? 30 : 40;
    // Without a usable marker the calendar starts in 1700 and proposes offset 25, the decade 1950.
    // A first marker of "1900" gives 30 decades from 1900 and offset 0.
    first = len == 40 ? 25 : 0;
  } else if (f == 24) {
    label = "1:01", len = 1500, first = 0;
  } else {
    // A frequency with no branch above is replaced by annual in the header itself, so callers must
    // read hdr->frequency again after this call.
    hdr->frequency = 1;
  }
  g_strlcpy(hdr->start_label, label.c_str(), OBSLEN);
  // The order matters: the start number is derived from the final frequency and label, and the end
  // label further down needs the start and the length already in place.
  hdr->start_number = get_date_x(hdr->frequency, hdr->start_label);
  hdr->obs_count = len;
  hdr->sample_first = first;
  hdr->sample_last = len - 1;
  dataset_update_end_label(hdr);
}

// The observation count the wizard works with: the chosen size in creation mode, else the
// dataset's.
int working_nobs(const DataWizard *w) {
  if (w->opts.flags & DW_CREATE) {
    return dwiz_created_nobs(w);
  }
  return w->dset != nullptr ? w->dset->obs_count : 0;
}

// The answer and the least factor are kept in the options and computed once; DW_PRIME_TESTED is
// cleared by dwiz_reset, which makes the next call test again.
void eval_nobs_is_prime(DataWizard *w) {
  if (w->opts.flags & DW_PRIME_TESTED) {
    return;
  }
  int factor = 1;
  if (dwiz_nobs_is_prime(working_nobs(w), &factor)) {
    w->opts.flags |= DW_NOBS_PRIME;
  }
  w->opts.nobs_factor = factor;
  w->opts.flags |= DW_PRIME_TESTED;
}

// Data series whose values over the sample are all finite, non-negative whole numbers and
// not constant; kept only when there are two or more.
void panelvars_list_ok(DataWizard *w) {
  if (w->opts.flags & DW_VARS_SEARCHED) {
    return;
  }
  // Set before the data check, so an empty result is remembered too and the scan is not repeated
  // until dwiz_reset.
  w->opts.flags |= DW_VARS_SEARCHED;
  w->opts.candidates.clear();
  const Dataset *d = w->dset;
  if (!have_data(d)) {
    return;
  }
  for (int v = 1; v < d->series_count; v++) {
    const double *x = d->values[v];
    bool ok = true, constant = true;
    for (int t = d->sample_first; t <= d->sample_last && ok; t++) {
      ok = std::isfinite(x[t]) && x[t] >= 0 && x[t] == std::floor(x[t]);
      // Compares with the first value in the sample, so one differing value is enough to clear the
      // flag. A constant series could not tell units or periods apart.
      constant = constant && x[t] == x[d->sample_first];
    }
    if (ok && !constant) {
      w->opts.candidates.emplace_back(d->series_names[v]);
    }
  }
  // An index panel needs two different series, one for units and one for time. Clearing a lone
  // candidate lets other code use empty() as the test for "cannot be organised by index".
  if (w->opts.candidates.size() < 2) {
    w->opts.candidates.clear();
  }
}

// Guesses the two index series by name, taking the first match for each role. A role left open
// gets the first position the other does not hold: with candidates "firm" and "year", time is 1
// and unit becomes 0. With no match the guess is unit 0, time 1. The results are positions in
// candidates, not series numbers.
void preselect_panel_vars(DataWizard *w) {
  int unit = -1, time = -1;
  for (size_t i = 0; i < w->opts.candidates.size(); i++) {
    char *low = g_ascii_strdown(w->opts.candidates[i].c_str(), -1);
    std::string s = low;
    g_free(low);
    if (time < 0 && (s == "time" || s == "year" || s == "period")) {
      time = static_cast<int>(i);
    } else if (unit < 0 && (s == "unit" || s == "group" || s == "country" || s == "id")) {
      unit = static_cast<int>(i);
    }
  }
  if (unit < 0 && time < 0) {
    unit = 0, time = 1;
  } else if (unit < 0) {
    unit = time == 0 ? 1 : 0;
  } else if (time < 0) {
    time = unit == 0 ? 1 : 0;
  }
  w->opts.unit_var = unit;
  w->opts.time_var = time;
}

// Creates the header for the panel's time calendar on first use. The options own it: dwiz_reset
// and dwiz_free destroy it, so callers must not keep the pointer across a reset.
Dataset *time_header(DataWizard *w) {
  if (w->opts.panel_time_header == nullptr) {
    w->opts.panel_time_header = datainfo_new();
  }
  return w->opts.panel_time_header;
}

// The distance, in periods of the header's frequency, from its preset start to x (a
// start_number of that frequency), or -1 when it cannot be told.
int periods_from_preset(const Dataset *hdr, double x) {
  int f = hdr->frequency;
  double s = hdr->start_number;
  // Quarterly and monthly start numbers hold the year before the point and the sub-period after
  // it, as 1960.3 or 1960.03. The small addition keeps a value a hair under a whole number from
  // losing a year, and lround does the same for the sub-period.
  auto major = [](double v) { return static_cast<long>(std::floor(v + 1e-9)); };
  auto minor = [&](double v, int scale) {
    return static_cast<long>(std::lround((v - major(v)) * scale));
  };
  long d = -1;
  if (f >= 5 && f <= 7) {
    d = day_span(static_cast<long>(s), static_cast<long>(x), f, nullptr) - 1;
  } else if (f == 52 && s > 100000) {
    // A large start number means weeks dated by calendar day, where both numbers count days and
    // the difference is divided by 7. Undated weeks start at a small number and stay at -1.
    d = (static_cast<long>(x) - static_cast<long>(s)) / 7;
  } else if (f == 1) {
    d = major(x) - major(s);
  } else if (f == 4) {
    // Counts quarters on both sides: from 1300.1 to 1960.3 is (7840 + 3) - (5200 + 1) = 2642.
    d = (major(x) * 4 + minor(x, 10)) - (major(s) * 4 + minor(s, 10));
  } else if (f == 12) {
    d = (major(x) * 12 + minor(x, 100)) - (major(s) * 12 + minor(s, 100));
  }
  // A position before the preset start or past its end is refused too, so the caller can use any
  // non-negative result as an index into the calendar.
  return d >= 0 && d < hdr->obs_count ? static_cast<int>(d) : -1;
}

// Going forward rebuilds the calendar for the frequency just chosen. Coming back leaves it alone,
// since presetting it again would throw away the start the user had picked.
void prepare_start_page(DataWizard *w, int coming_back) {
  Dataset *h = w->dwinfo;
  if (!coming_back) {
    if (h->frequency < 0) {
      h->frequency = 1;
    }
    const Dataset *d = w->dset;
    const char *m0 =
        (have_data(d) && d->marker_kind && d->obs_markers) ? d->obs_markers[0] : nullptr;
    // The header's series_count carries the weekday chosen on the weekday page; it is not a number
    // of series here.
    preset_calendar(h, h->series_count, m0);
    // The data's own start is proposed in place of the preset only if structure and frequency are
    // unchanged, because its label has a meaning only in a calendar of the same kind. The
    // comparison follows preset_calendar, which may have changed the frequency.
    if (have_data(d) && is_ts(d->structure) && d->frequency == h->frequency &&
        d->structure == h->structure) {
      int t = dateton(d->start_label, h);
      if (t >= 0) {
        h->sample_first = t;
      }
      // A label that cannot be placed in the calendar just leaves the preset start; no error from
      // the lookup should outlast it.
      vemzo_error_clear();
    }
  }
}

// The counterpart of prepare_start_page for the panel's time dimension. It works on a separate
// header because the frequency of dwinfo already holds the number of periods.
void prepare_panel_start(DataWizard *w, int coming_back) {
  Dataset *h = time_header(w);
  if (coming_back) {
    return;
  }
  h->structure = DS_TIME_SERIES;
  h->frequency = w->dwinfo->panel_time_frequency;
  preset_calendar(h, w->dwinfo->series_count, nullptr);
  // A panel that already has a dated time dimension starts from that date: an annual start of 1990
  // lies 1989 periods after the preset "1", so the first observation becomes 1989. Zero means no
  // date.
  double x = w->dwinfo->panel_time_start;
  if (x > 0) {
    int t = periods_from_preset(h, x);
    if (t >= 0) {
      h->sample_first = t;
    }
  }
}

// Both dimension pages keep their pair in sample_first and sample_last of the scratch header. On
// the panel structure page these are units and periods; on the side-by-side page they are the
// series to build and the units stacked in each.
void prepare_dims(DataWizard *w, int page) {
  Dataset *h = w->dwinfo;
  if (page == DW_PAGE_PANEL_STRUCTURE) {
    int n = working_nobs(w), f = h->frequency, k = w->opts.nobs_factor;
    int first = k;
    // Reuses the data's frequency where it divides the count. With 200 rows and frequency 10,
    // stacked time series take 10 as periods and give 20 units, while stacked cross sections take
    // 10 as the units.
    if (f > 1 && n % f == 0 && h->structure == DS_STACKED_TIME_SERIES) {
      first = n / f;
    } else if (f > 1 && n % f == 0 && h->structure == DS_STACKED_CROSS_SECTION) {
      first = f;
    }
    // Falls back to the least factor: 90 rows give 2 units by 45 periods. This also keeps a zero
    // or a non-divisor from reaching the division below.
    if (first < 1 || n % first != 0) {
      first = std::max(k, 1);
    }
    h->sample_first = first;
    h->sample_last = first > 0 ? n / first : 0;
  } else {
    if (!(w->opts.flags & DW_SERIES_FACTOR_DONE)) {
      w->opts.series_factor = dwiz_series_factor(data_series_count(w->dset));
      w->opts.flags |= DW_SERIES_FACTOR_DONE;
    }
    // 0 is the value left by dwinfo_init and means no pair has been chosen; the default is one
    // long series built from all the data series.
    if (h->sample_first == 0) {
      h->sample_first = 1;
      h->sample_last = data_series_count(w->dset);
    }
  }
  // Remembers the last accepted pair; dwiz_set_panel_dim compares a new value with it to tell
  // which way the user moved.
  w->prev_dims[0] = h->sample_first;
  w->prev_dims[1] = h->sample_last;
}

// The panel-time frequency preset on page 9 for a panel that has a "year" series.
void maybe_detect_panel_years(DataWizard *w) {
  const Dataset *d = w->dset;
  // Steps in only where the panel is still undated, so an existing time frequency is not
  // overridden. In a stacked time series the frequency is the number of periods per unit, which is
  // the cycle length runs_as_years needs.
  if (w->opts.setting != 0 || !have_data(d) || d->structure != DS_STACKED_TIME_SERIES ||
      d->series_count < 2 || d->frequency < 1) {
    return;
  }
  int v = year_series(d);
  double first = 0;
  if (v > 0 && runs_as_years(d, v, d->frequency, &first)) {
    w->opts.setting = 1;
    w->dwinfo->panel_time_frequency = 1;
    w->dwinfo->panel_time_start = first;
  }
}

// The radio whose value is the setting, or for page 0 the panel radio for any panel choice.
int active_value(const DataWizard *w, const std::vector<DataWizardRadio> &radios) {
  int s = w->opts.setting;
  if (w->page == DW_PAGE_STRUCTURE && is_panel_choice(s)) {
    s = DS_STACKED_TIME_SERIES;
  }
  for (const DataWizardRadio &r : radios) {
    if (r.value == s && r.sensitive) {
      return s;
    }
  }
  return INT32_MIN;
}

// Maps a page to the header field its radios write. Some fields are borrowed: the weekday lives in
// series_count of the scratch header. Pages without radios give null, which makes dwiz_choose do
// nothing there.
int *radio_target(DataWizard *w) {
  switch (w->page) {
  case DW_PAGE_STRUCTURE:
  case DW_PAGE_PANEL_MODE:
    return &w->dwinfo->structure;
  case DW_PAGE_TS_FREQ:
    return &w->dwinfo->frequency;
  case DW_PAGE_WEEKDAY:
    return &w->dwinfo->series_count;
  case DW_PAGE_PANEL_TIME:
    return &w->dwinfo->panel_time_frequency;
  default:
    return nullptr;
  }
}

// Accepting the index variables of page 7: the scratch header gets units and periods.
bool accept_panel_vars(DataWizard *w) {
  int uid = 0, tid = 0;
  if (translate_panel_vars(w, &uid, &tid) != 0) {
    return false;
  }
  if (uid == tid) {
    set_message(w, DW_MSG_ERROR, _("The unit and time index variables must be distinct"));
    return false;
  }
  const Dataset *d = w->dset;
  const int n = d->obs_count;
  std::vector<double> u(d->values[uid], d->values[uid] + n);
  std::vector<double> p(d->values[tid], d->values[tid] + n);
  // Takes its argument by value, so sorting does not disturb u and p, which are still needed in
  // row order below.
  auto count_distinct = [](std::vector<double> x) {
    std::sort(x.begin(), x.end());
    return static_cast<int>(std::unique(x.begin(), x.end()) - x.begin());
  };
  int nu = count_distinct(u), np = count_distinct(p);
  // A single distinct value means there is one unit or one period, and as many values as rows
  // means that no unit, or no period, comes twice; neither makes a panel.
  if (nu == 1 || np == 1 || nu == n || np == n) {
    fprintf(stderr, "nunits=%d, nperiods=%d, n=%d\n", nu, np, n);
    set_message(w, DW_MSG_ERROR,
                _("The selected index variables do not represent a panel "
                  "structure"));
    return false;
  }
  // Units times periods is the number of cells. 4 units by 5 periods can hold 18 rows, with two
  // cells empty, but 3 by 4 cannot hold 13 rows without repeating a pair. The wider type keeps the
  // product from overflowing.
  if (static_cast<long long>(nu) * np >= n) {
    w->dwinfo->obs_count = nu;
    w->dwinfo->frequency = np;
    double first = 0;
    // If the time index is itself a clean run of years, it also dates the panel, and the panel
    // time page then opens on Annual with that start.
    if (d->structure != DS_STACKED_TIME_SERIES &&
        g_ascii_strcasecmp(d->series_names[tid], "year") == 0 &&
        runs_as_years(d, tid, np, &first)) {
      w->dwinfo->panel_time_frequency = 1;
      w->dwinfo->panel_time_start = first;
    }
    return true;
  }
  // fewer cells than rows: some (unit, time) pair comes twice; name the first
  std::vector<int> rows(n);
  for (int t = 0; t < n; t++) {
    rows[t] = t;
  }
  // Sorts row numbers by unit and then time, which puts equal pairs next to each other while u and
  // p stay untouched. A single pass over neighbours then finds a repeat, and the row numbers are
  // shown counted from 1.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](int a, int b) { return u[a] != u[b] ? u[a] < u[b] : p[a] < p[b]; });
  for (int i = 1; i < n; i++) {
    int a = rows[i - 1], b = rows[i];
    if (u[a] == u[b] && p[a] == p[b]) {
      set_message(w, DW_MSG_ERROR,
                  strprintf(_("%s = %g and %s = %g duplicated on rows %d and %d"),
                            d->series_names[uid], u[a], d->series_names[tid], p[a],
                            std::min(a, b) + 1, std::max(a, b) + 1));
      return false;
    }
  }
  set_message(w, DW_MSG_ERROR,
              _("The selected index variables do not represent a panel structure"));
  return false;
}

// Finds the dimensions where each route stored them: typed sizes for a new dataset, the counts
// from accept_panel_vars for index variables, and otherwise the frequency as periods with units
// from the row count. Side-by-side panels are not covered; dwiz_summary works those out itself.
int panel_units_periods(const DataWizard *w, int *units, int *periods) {
  const Dataset *h = w->dwinfo;
  if (w->opts.flags & DW_CREATE) {
    *units = w->opts.sizes[2];
    *periods = w->opts.sizes[3];
  } else if (h->structure == DS_PANEL_BY_INDEX) {
    *units = h->obs_count;
    *periods = h->frequency;
  } else {
    int n = working_nobs(w);
    *periods = h->frequency > 0 ? h->frequency : 1;
    *units = n / *periods;
  }
  return 0;
}

// The first-period label of the panel time header, rebased so that its first observation is
// the chosen one.
void rebase_time_header(DataWizard *w, int periods) {
  Dataset *h = w->opts.panel_time_header;
  if (h == nullptr || h->frequency < 1) {
    return;
  }
  // The label must be read before the start is overwritten, since it is computed from the old
  // calendar. With the annual preset, first observation 1959 and 10 periods, the header becomes
  // 1960 to 1969.
  std::string lab = dwiz_obs_label(h, h->sample_first);
  g_strlcpy(h->start_label, lab.c_str(), OBSLEN);
  h->start_number = get_date_x(h->frequency, h->start_label);
  // Zeroing the offset makes a second call harmless: it labels observation 0 and finds the same
  // start. dwiz_command_lines also uses a non-zero offset as the sign that rebasing is still due.
  h->sample_first = 0;
  h->obs_count = std::max(periods, 1);
  h->sample_last = h->obs_count - 1;
  dataset_update_end_label(h);
}

} // namespace

// Returns 1 for a prime and 0 otherwise, with the least factor above 1 in *factor, or 1 if there
// is none. 1 counts as prime here, since one row cannot be split into units and periods.
int dwiz_nobs_is_prime(int n, int *factor) {
  if (n % 2 == 0) {
    *factor = 2;
    return 0;
  }
  if (n < 4) {
    *factor = 1;
    return 1;
  }
  // Even numbers are gone by now, so odd divisors up to the square root suffice: 91 stops at 7,
  // while 97 ends after 9 because 11 * 11 is above it. The cast keeps d * d from overflowing for
  // large n.
  for (int d = 3; static_cast<long long>(d) * d <= n; d += 2) {
    if (n % d == 0) {
      *factor = d;
      return 0;
    }
  }
  *factor = 1;
  return 1;
}

// The least factor of the number of data series, with 1 for primes, for 3 or fewer odd counts and
// for none: 12 gives 2, 9 gives 3, 7 gives 1.
int dwiz_series_factor(int n) {
  if (n % 2 == 0 && n > 0) {
    return 2;
  }
  int f = 1;
  if (n > 3 && !dwiz_nobs_is_prime(n, &f)) {
    return f;
  }
  return 1;
}

// Copies just the fields that describe structure and dates; no data values are taken over, so the
// wizard can change its header freely without touching the dataset.
void dwinfo_init(Dataset *dwinfo, const Dataset *dset) {
  datainfo_init(dwinfo);
  if (dset != nullptr) {
    dwinfo->obs_count = dset->obs_count;
    dwinfo->frequency = dset->frequency;
    dwinfo->structure = dset->structure;
    dwinfo->start_number = dset->start_number;
    g_strlcpy(dwinfo->start_label, dset->start_label, OBSLEN);
    g_strlcpy(dwinfo->end_label, dset->end_label, OBSLEN);
    dwinfo->panel_time_frequency = dset->panel_time_frequency;
    dwinfo->panel_time_start = dset->panel_time_start;
  }
  // Not a sample range: the pages use these two fields for the start offset or the panel
  // dimensions, and 0 means "not chosen yet".
  dwinfo->sample_first = 0;
  dwinfo->sample_last = 0;
}

void dwiz_reset(DataWizard *w) {
  dwinfo_init(w->dwinfo, w->dset);
  int create = w->opts.flags & DW_CREATE;
  // Must come before the options are replaced, since they hold the only pointer to this header.
  if (w->opts.panel_time_header != nullptr) {
    destroy_dataset(w->opts.panel_time_header);
  }
  w->opts = DataWizardOptions();
  // Creation mode is fixed for the wizard's life, so its flag survives. The others, including
  // those marking cached tests, are dropped, so the tests run again.
  w->opts.flags = create;
}

// Returns null if the header cannot be allocated. The dataset is borrowed: it must outlive the
// wizard and is not freed by dwiz_free.
DataWizard *dwiz_new(const Dataset *dset, int create) {
  auto *w = new DataWizard;
  w->dset = dset;
  w->dwinfo = datainfo_new();
  if (w->dwinfo == nullptr) {
    delete w;
    return nullptr;
  }
  w->opts.flags = create ? DW_CREATE : 0;
  dwinfo_init(w->dwinfo, dset);
  if (create) {
    w->opts.sizes[0] = w->opts.sizes[1] = 100;
    w->opts.sizes[2] = w->opts.sizes[3] = 10;
  }
  // Comes last because it reads the header and options set up above and then writes the first
  // page's default choice into the header.
  dwiz_prepare_page(w, DW_PAGE_STRUCTURE, 0);
  return w;
}

void dwiz_free(DataWizard *w) {
  if (w == nullptr) {
    return;
  }
  destroy_dataset(w->dwinfo);
  destroy_dataset(w->opts.panel_time_header);
  delete w;
}

// Makes a page current and derives its starting state from the header. coming_back tells a return
// from a first visit, so that the start pages and the index variable page keep what the user chose
// there.
void dwiz_prepare_page(DataWizard *w, int page, int coming_back) {
  // Must be set first: dwiz_page_radios, radio_target and active_value look at w->page to know
  // which page they serve.
  w->page = page;
  Dataset *h = w->dwinfo;
  switch (page) {
  case DW_PAGE_STRUCTURE:
    w->opts.setting = h->structure;
    break;
  case DW_PAGE_TS_FREQ:
    if (h->structure == DS_SPECIAL_TIME_SERIES) {
      w->opts.setting = -1;
    } else {
      int f = h->frequency;
      bool listed = f == 4 || (f >= 5 && f <= 7) || f == 10 || f == 12 || f == 52;
      w->opts.setting = listed ? f : 1;
    }
    break;
  case DW_PAGE_WEEKDAY:
    // The field may still hold something other than a weekday, as it is borrowed; anything outside
    // 0 to 7 becomes Monday.
    if (h->series_count < 0 || h->series_count > 7) {
      h->series_count = 0;
    }
    w->opts.setting = h->series_count;
    break;
  case DW_PAGE_STARTOBS:
    prepare_start_page(w, coming_back);
    break;
  case DW_PAGE_PANEL_MODE:
    eval_nobs_is_prime(w);
    panelvars_list_ok(w);
    w->opts.setting = h->structure;
    break;
  case DW_PAGE_PANEL_STRUCTURE:
  case DW_PAGE_SIDE_BY_SIDE:
    prepare_dims(w, page);
    break;
  case DW_PAGE_PANEL_VARS:
    if (!coming_back) {
      preselect_panel_vars(w);
    }
    break;
  case DW_PAGE_PANEL_TIME:
    w->opts.setting = h->panel_time_frequency;
    maybe_detect_panel_years(w);
    break;
  case DW_PAGE_PANEL_START:
    prepare_panel_start(w, coming_back);
    break;
  default:
    break;
  }
  // the radio that starts active writes its value, as a click on it would
  std::vector<DataWizardRadio> radios = dwiz_page_radios(w);
  int *target = radio_target(w);
  if (!radios.empty() && target != nullptr) {
    if (page == DW_PAGE_PANEL_MODE && (w->opts.flags & DW_NOBS_PRIME) &&
        !(w->opts.flags & DW_SIDE_BY_SIDE_ONLY)) {
      w->opts.setting = DS_PANEL_BY_INDEX; // the one organisation a prime count allows
    }
    int v = active_value(w, radios);
    if (v == INT32_MIN) {
      // the setting's radio is greyed out: the first one that is not starts active
      for (const DataWizardRadio &r : radios) {
        if (r.sensitive) {
          v = w->opts.setting = r.value;
          break;
        }
      }
    }
    // Two cases leave the header alone. A negative value is "Other", whose frequency was typed and
    // is already stored. On page 0 a single Panel radio stands for several structures, so writing
    // its value would turn, say, stacked cross sections into stacked time series.
    if (v != INT32_MIN && v >= 0 && !(page == DW_PAGE_STRUCTURE && is_panel_choice(h->structure))) {
      *target = v;
    }
  }
}

// Builds the radios from the state without changing it, so the dialog and dwiz_prepare_page see
// the same list and the same greyed-out entries.
std::vector<DataWizardRadio> dwiz_page_radios(const DataWizard *w) {
  std::vector<DataWizardRadio> out;
  const Dataset *h = w->dwinfo;
  switch (w->page) {
  case DW_PAGE_STRUCTURE:
    out.push_back({DS_CROSS_SECTION, _("Cross-sectional"), true, ""});
    // One radio serves both kinds of time series and takes on the special value when that is the
    // current structure, so it still matches the setting and a custom frequency is not lost.
    out.push_back({h->structure == DS_SPECIAL_TIME_SERIES ? DS_SPECIAL_TIME_SERIES : DS_TIME_SERIES,
                   _("Time series"), true, ""});
    if (!(w->opts.flags & DW_NOT_PANEL)) {
      out.push_back({DS_STACKED_TIME_SERIES, _("Panel"), true, ""});
    }
    break;
  case DW_PAGE_TS_FREQ:
    for (const Choice &c : ts_info) {
      out.push_back({c.value, _(c.label), true, ""});
    }
    break;
  case DW_PAGE_WEEKDAY:
    for (const Choice &c : weekdays) {
      out.push_back({c.value, _(c.label), true, ""});
    }
    break;
  case DW_PAGE_PANEL_MODE: {
    const Dataset *d = w->dset;
    const int flags = w->opts.flags;
    for (const Choice &c : pan_info) {
      DataWizardRadio r{c.value, _(c.label), true, ""};
      // Set by dwiz_forward when the row count is prime and there are no index variables but there
      // are time series to stack.
      if (flags & DW_SIDE_BY_SIDE_ONLY) {
        r.sensitive = c.value == DS_SIDE_BY_SIDE;
      } else {
        // Stacked layouts need units times periods to equal the row count, and a prime such as 97
        // leaves only 1 by 97.
        if ((flags & DW_NOBS_PRIME) &&
            (c.value == DS_STACKED_TIME_SERIES || c.value == DS_STACKED_CROSS_SECTION)) {
          r.sensitive = false;
        }
        if (c.value == DS_PANEL_BY_INDEX && w->opts.candidates.empty()) {
          r.sensitive = false;
          r.tooltip = _("The data set contains no suitable index variables");
        }
        // More than 2 series means at least two besides the constant, the fewest that can be
        // stacked as separate units.
        if (c.value == DS_SIDE_BY_SIDE &&
            !(have_data(d) && d->series_count > 2 && dataset_is_time_series(d))) {
          r.sensitive = false;
          r.tooltip = _("The data set contains no suitable time series");
        }
        if ((flags & DW_NOBS_PRIME) && r.sensitive) {
          r.sensitive = c.value == DS_PANEL_BY_INDEX;
        }
      }
      out.push_back(r);
    }
    break;
  }
  case DW_PAGE_PANEL_TIME:
    for (const Choice &c : panel_ts_info) {
      out.push_back({c.value, _(c.label), true, ""});
    }
    break;
  default:
    break;
  }
  return out;
}

// Stores a click on a radio. The frequency page sets two fields: choosing -1 with a custom
// frequency of 13 makes the structure special and the frequency 13, while a listed frequency
// returns the structure to an ordinary time series.
void dwiz_choose(DataWizard *w, int value, int custom_freq) {
  int *target = radio_target(w);
  if (target == nullptr) {
    return;
  }
  if (w->page == DW_PAGE_TS_FREQ) {
    if (value == -1) {
      w->dwinfo->structure = DS_SPECIAL_TIME_SERIES;
      value = custom_freq;
    } else {
      w->dwinfo->structure = DS_TIME_SERIES;
    }
  }
  // A negative value is ignored, so the header keeps its earlier frequency.
  if (value >= 0) {
    *target = value;
  }
}

bool dwiz_custom_frequency_active(const DataWizard *w) {
  return w->dwinfo->structure == DS_SPECIAL_TIME_SERIES;
}

void dwiz_set_size(DataWizard *w, int i, int value) {
  if (i >= 0 && i < 4) {
    w->opts.sizes[i] = value;
  }
}

// Uses the structure's value as the index of its size field, which ties the enum to the layout of
// sizes: 0 cross-section, 1 time series, 2 units. A panel has a second field, the periods at 3.
bool dwiz_size_sensitive(int s, int i) {
  if (s == DS_SPECIAL_TIME_SERIES) {
    s = DS_TIME_SERIES;
  }
  return s == i || (s == DS_STACKED_TIME_SERIES && i == 3);
}

// Selects the header whose sample_first is the chosen start: the panel's time calendar on the
// panel start page, the scratch header elsewhere. The functions on the start observation go
// through here, so they work for both pages.
const Dataset *dwiz_calendar(const DataWizard *w) {
  if (w->page == DW_PAGE_PANEL_START && w->opts.panel_time_header != nullptr) {
    return w->opts.panel_time_header;
  }
  return w->dwinfo;
}

int dwiz_start_index(const DataWizard *w) {
  return dwiz_calendar(w)->sample_first;
}

std::string dwiz_frequency_name(const DataWizard *w) {
  if (w->page == DW_PAGE_PANEL_START) {
    return panel_ts_frequency_string(dwiz_calendar(w)->frequency);
  }
  // Passing 0 for a special series avoids a match with -1, which would be named "Other".
  int f = w->dwinfo->structure == DS_SPECIAL_TIME_SERIES ? 0 : w->dwinfo->frequency;
  return ts_frequency_name(w->dwinfo->structure, f);
}

void dwiz_set_start(DataWizard *w, int t) {
  // Removing const is allowed because the wizard owns both headers and they were created as
  // modifiable objects. An index outside the calendar is ignored.
  auto *h = const_cast<Dataset *>(dwiz_calendar(w));
  if (t >= 0 && t < h->obs_count) {
    h->sample_first = t;
  }
}

bool dwiz_offers_purge(const DataWizard *w) {
  const Dataset *h = w->dwinfo;
  if (w->page != DW_PAGE_STARTOBS || h->structure != DS_TIME_SERIES || h->frequency < 5 ||
      h->frequency > 7 || !have_data(w->dset)) {
    return false;
  }
  // Once switched on the option stays on offer, so the user can switch it off again whatever the
  // share of missing rows.
  if (w->opts.flags & DW_PURGE_MISSING) {
    return true;
  }
  double m = missing_obs_fraction(w->dset);
  return m > 0 && m < 0.12;
}

void dwiz_set_purge(DataWizard *w, bool on) {
  if (on) {
    w->opts.flags |= DW_PURGE_MISSING;
  } else {
    w->opts.flags &= ~DW_PURGE_MISSING;
  }
}

// Gives the current pair and the limits within which dwiz_set_panel_dim searches.
DataWizardDims dwiz_panel_dims(const DataWizard *w) {
  DataWizardDims d;
  d.value[0] = w->dwinfo->sample_first;
  d.value[1] = w->dwinfo->sample_last;
  if (w->page == DW_PAGE_SIDE_BY_SIDE) {
    d.total = data_series_count(w->dset);
    d.factor = w->opts.series_factor;
    d.lo[0] = 1, d.hi[0] = d.total;
    // At least two series must be stacked for each result, so 12 data series allow at most 6
    // results of 2 units.
    d.lo[1] = 2, d.hi[1] = d.total;
  } else {
    d.total = working_nobs(w);
    d.factor = std::max(w->opts.nobs_factor, 1);
    // The least factor bounds both sides: 90 rows have factor 2, so each dimension runs from 2 to
    // 45. A prime count gives factor 1 and the range 1 to n.
    d.lo[0] = d.lo[1] = d.factor;
    d.hi[0] = d.hi[1] = d.total / d.factor;
  }
  return d;
}

// Keeps the product of the two dimensions equal to the total. A value that does not divide it is
// moved on in the direction of the change. With 90 rows and 10 units, asking for 11 tries 12, 13
// and 14 and settles on 15 units by 6 periods; asking for 8 goes down to 6 by 15.
DataWizardDims dwiz_set_panel_dim(DataWizard *w, int idx, int value) {
  DataWizardDims d = dwiz_panel_dims(w);
  if (idx < 0 || idx > 1 || d.total < 1) {
    return d;
  }
  const int other = 1 - idx;
  const int prev = w->prev_dims[idx];
  // A candidate must divide the total and leave a partner within its own limits. The lower limit
  // is at least 1, so neither division is by zero.
  auto fits = [&](int c) {
    return c >= d.lo[idx] && c <= d.hi[idx] && d.total % c == 0 && d.total / c >= d.lo[other] &&
           d.total / c <= d.hi[other];
  };
  // If the search leaves the range without a fit, the previous value stands and the pair is
  // unchanged.
  int got = prev;
  if (value != prev) {
    const int step = value > prev ? 1 : -1;
    for (int c = value; c >= d.lo[idx] && c <= d.hi[idx]; c += step) {
      if (fits(c)) {
        got = c;
        break;
      }
    }
  }
  if (got < 1) {
    return d;
  }
  d.value[idx] = got;
  d.value[other] = d.total / got;
  w->dwinfo->sample_first = d.value[0];
  w->dwinfo->sample_last = d.value[1];
  w->prev_dims[0] = d.value[0];
  w->prev_dims[1] = d.value[1];
  return d;
}

// Keeps the two roles on different candidates: if the other role holds the position just picked,
// it moves to 0, or to 1 when 0 was picked. Position 1 exists because a non-empty candidate list
// has at least two entries.
void dwiz_set_panel_var(DataWizard *w, int which, int pos) {
  int *mine = which == 0 ? &w->opts.unit_var : &w->opts.time_var;
  int *theirs = which == 0 ? &w->opts.time_var : &w->opts.unit_var;
  *mine = pos;
  if (*theirs == pos) {
    *theirs = pos == 0 ? 1 : 0;
  }
}

void dwiz_set_panel_name(DataWizard *w, const char *name) {
  // The limit counts the terminating zero, so a name is cut after 28 bytes. A null name becomes
  // empty, which keeps dwiz_forward on the name page.
  g_strlcpy(w->opts.panel_name, name != nullptr ? name : "", 29);
}

// Turns the two chosen positions into series numbers by looking the names up in the dataset.
// Returns 0 on success, E_DATA for a position outside the list and E_UNKVAR for a name not found;
// the outputs are meaningful only on 0.
int translate_panel_vars(const DataWizard *w, int *unit_id, int *time_id) {
  const auto &c = w->opts.candidates;
  int u = w->opts.unit_var, t = w->opts.time_var;
  if (w->dset == nullptr || u < 0 || t < 0 || u >= static_cast<int>(c.size()) ||
      t >= static_cast<int>(c.size())) {
    return E_DATA;
  }
  *unit_id = current_series_index(w->dset, c[u].c_str());
  *time_id = current_series_index(w->dset, c[t].c_str());
  return (*unit_id > 0 && *time_id > 0) ? 0 : E_UNKVAR;
}

int dwiz_created_nobs(const DataWizard *w) {
  switch (w->dwinfo->structure) {
  case DS_CROSS_SECTION:
    return w->opts.sizes[0];
  case DS_TIME_SERIES:
  case DS_SPECIAL_TIME_SERIES:
    return w->opts.sizes[1];
  default:
    return w->opts.sizes[2] * w->opts.sizes[3];
  }
}

std::string dwiz_obs_label(const Dataset *hdr, int t) {
  char buf[OBSLEN] = {0};
  ntolabel(buf, t, hdr);
  // Falls back to the plain observation number, counted from 1, when the calendar gives no label.
  return buf[0] != '\0' ? std::string(buf) : std::to_string(t + 1);
}

// Besides building the text this changes the wizard: it may lengthen the calendar, sets the period
// count of a new panel, proposes a series with unit names and rebases the panel's time header.
// dwiz_command_lines later reads those fields.
std::string dwiz_summary(DataWizard *w) {
  Dataset *h = w->dwinfo;
  const bool create = (w->opts.flags & DW_CREATE) != 0;
  const int n = working_nobs(w);
  std::string s;
  int st = h->structure;
  if (st == DS_CROSS_SECTION) {
    s = strprintf(_("%s, observations 1 to %d"), _("Cross-sectional data"), n);
  } else if (is_ts(st)) {
    if (h->obs_count < h->sample_first + n) {
      // The presets have a fixed length: the quarterly one has 3000 observations and starts at
      // 2640, so 400 rows need 3040. The end label has to follow the new length.
      h->obs_count = h->sample_first + n; // lengthen the calendar to reach the end
      dataset_update_end_label(h);
    }
    s = strprintf(_("%s, %s to %s"), ts_frequency_name(st, h->frequency).c_str(),
                  dwiz_obs_label(h, h->sample_first).c_str(),
                  dwiz_obs_label(h, h->sample_first + n - 1).c_str());
    if (create) {
      s += strprintf(_(", T = %d"), n);
    }
  } else {
    const char *kind =
        st == DS_STACKED_CROSS_SECTION ? _("stacked cross sections") : _("stacked time series");
    int units = 0, periods = 0;
    if (st == DS_SIDE_BY_SIDE) {
      units = h->sample_last;
      periods = w->dset != nullptr ? w->dset->obs_count : 0;
    } else {
      panel_units_periods(w, &units, &periods);
      if (create) {
        h->frequency = w->opts.sizes[3];
      }
    }
    s = strprintf(_("Panel data (%s)\n%d cross-sectional units observed over %d periods"), kind,
                  units, periods);
    if (st == DS_SIDE_BY_SIDE) {
      s += "\n\n";
      if (h->sample_first <= 1) {
        s += strprintf(_("Comprises a single series '%s', constructed\nby stacking %d individual "
                         "time series."),
                       w->opts.panel_name, units);
      } else {
        s += strprintf(_("Comprises %d series, each constructed by stacking\n%d individual time "
                         "series."),
                       h->sample_first, units);
      }
    }
    if (!create && (st == DS_STACKED_TIME_SERIES || st == DS_STACKED_CROSS_SECTION) &&
        w->dset != nullptr && w->dset->panel_groups_name == nullptr) {
      // Accepts the proposed unit names by default; dwiz_set_unit_names can withdraw them. The
      // stored value may be negative, a case dwiz_command_lines allows for.
      w->opts.unit_names_id = usable_group_names_series_id(w->dset, 12);
    }
    s += "\n\n";
    s += _("Time dimension: ");
    if (st == DS_SIDE_BY_SIDE) {
      const char *f = choice_label(ts_info, w->dset != nullptr ? w->dset->frequency : 0);
      s += f != nullptr ? f : _("Non-standard frequency");
      if (w->dset != nullptr) {
        s += strprintf(", %s to %s", w->dset->start_label, w->dset->end_label);
      }
    } else {
      s += panel_ts_frequency_string(h->panel_time_frequency);
      Dataset *th = w->opts.panel_time_header;
      if (th != nullptr && h->panel_time_frequency > 0) {
        // Rebasing comes first, so the last period's label is simply at index periods - 1.
        rebase_time_header(w, periods);
        s += strprintf(", %s to %s", th->start_label, dwiz_obs_label(th, periods - 1).c_str());
      } else {
        s += strprintf(", 1 to %d", periods);
      }
    }
  }
  if (w->opts.flags & DW_PURGE_MISSING) {
    s += strprintf("\n%s", _("(dropping missing observations)"));
  }
  return s;
}

bool dwiz_offers_enter_data(const DataWizard *w) {
  return (w->opts.flags & DW_CREATE) && dwiz_created_nobs(w) <= 100;
}

int dwiz_unit_names_offer(const DataWizard *w) {
  const Dataset *d = w->dset;
  int st = w->dwinfo->structure;
  if ((w->opts.flags & DW_CREATE) || d == nullptr || d->panel_groups_name != nullptr ||
      (st != DS_STACKED_TIME_SERIES && st != DS_STACKED_CROSS_SECTION)) {
    return 0;
  }
  // A negative result from the search becomes 0, so callers can treat any positive value as a
  // series to offer.
  return std::max(usable_group_names_series_id(d, 12), 0);
}

void dwiz_set_enter_data(DataWizard *w, bool on) {
  if (on) {
    w->opts.flags |= DW_ENTER_DATA;
  } else {
    w->opts.flags &= ~DW_ENTER_DATA;
  }
}

void dwiz_set_unit_names(DataWizard *w, bool on) {
  w->opts.unit_names_id = on ? dwiz_unit_names_offer(w) : 0;
}

// Moves on from the current page and returns the page now shown. If the input is refused the page
// stays the same, with the reason in the message where one was set. It reads the choice from the
// header, so dwiz_choose and the other setters must have run first.
int dwiz_forward(DataWizard *w) {
  set_message(w, DW_MSG_NONE, "");
  Dataset *h = w->dwinfo;
  int next = w->page;
  switch (w->page) {
  case DW_PAGE_STRUCTURE:
    if (is_ts(h->structure)) {
      next = DW_PAGE_TS_FREQ;
    } else if (h->structure == DS_CROSS_SECTION) {
      h->frequency = 1;
      next = DW_PAGE_CONFIRM;
    } else if (w->opts.flags & DW_NOT_PANEL) {
      next = DW_PAGE_STRUCTURE;
    } else if (w->opts.flags & DW_CREATE) {
      // A new panel has no rows to reinterpret, so the organisation and dimension pages are
      // skipped; the sizes typed on page 0 give the dimensions.
      h->structure = DS_STACKED_TIME_SERIES;
      next = DW_PAGE_PANEL_TIME;
    } else {
      eval_nobs_is_prime(w);
      panelvars_list_ok(w);
      const Dataset *d = w->dset;
      bool ts = have_data(d) && dataset_is_time_series(d) && d->series_count > 2;
      // A prime row count rules out stacked layouts, and no candidates rules out index variables.
      // That leaves stacking side-by-side series, if there are any; otherwise the Panel radio is
      // withdrawn and the data's own structure restored.
      if ((w->opts.flags & DW_NOBS_PRIME) && w->opts.candidates.empty()) {
        if (ts) {
          w->opts.flags |= DW_SIDE_BY_SIDE_ONLY;
          h->structure = DS_SIDE_BY_SIDE;
          next = DW_PAGE_PANEL_MODE;
        } else {
          set_message(w, DW_MSG_WARNING, _("This dataset cannot be interpreted as a panel"));
          w->opts.flags |= DW_NOT_PANEL;
          h->structure = d != nullptr ? d->structure : DS_CROSS_SECTION;
          next = DW_PAGE_STRUCTURE;
        }
      } else {
        next = DW_PAGE_PANEL_MODE;
      }
    }
    break;
  case DW_PAGE_TS_FREQ:
    next = (h->structure != DS_SPECIAL_TIME_SERIES && h->frequency == 52) ? DW_PAGE_WEEKDAY
                                                                          : DW_PAGE_STARTOBS;
    break;
  case DW_PAGE_WEEKDAY:
    next = DW_PAGE_STARTOBS;
    break;
  case DW_PAGE_STARTOBS:
    next = DW_PAGE_CONFIRM;
    break;
  case DW_PAGE_PANEL_MODE:
    if (h->structure == DS_PANEL_BY_INDEX) {
      next = DW_PAGE_PANEL_VARS;
    } else if (h->structure == DS_SIDE_BY_SIDE) {
      next = DW_PAGE_SIDE_BY_SIDE;
    } else {
      next = DW_PAGE_PANEL_STRUCTURE;
    }
    break;
  case DW_PAGE_PANEL_STRUCTURE:
    // the second dimension is the number of periods
    h->frequency = h->sample_last;
    next = DW_PAGE_PANEL_TIME;
    break;
  case DW_PAGE_SIDE_BY_SIDE:
    next = DW_PAGE_PANEL_NAME;
    break;
  case DW_PAGE_PANEL_VARS:
    if (accept_panel_vars(w)) {
      next = DW_PAGE_PANEL_TIME;
    }
    break;
  case DW_PAGE_PANEL_NAME:
    // An empty name keeps the page without a message; a name that is present but not valid is
    // reported.
    if (w->opts.panel_name[0] == '\0') {
      break;
    }
    if (!vemzo_is_valid_series_name(w->opts.panel_name)) {
      set_message(w, DW_MSG_ERROR, strprintf(_("Invalid name '%s'"), w->opts.panel_name));
      break;
    }
    h->structure = DS_SIDE_BY_SIDE;
    next = DW_PAGE_CONFIRM;
    break;
  case DW_PAGE_PANEL_TIME:
    next = h->panel_time_frequency >= 1 ? DW_PAGE_PANEL_START : DW_PAGE_CONFIRM;
    break;
  case DW_PAGE_PANEL_START:
    next = DW_PAGE_CONFIRM;
    break;
  default:
    break;
  }
  // A page that refused its input is not prepared again, which would reset its choices. Page 0 is
  // the exception: after DW_NOT_PANEL is set its setting has to be derived again from the restored
  // structure.
  if (next != w->page || next == DW_PAGE_STRUCTURE) {
    dwiz_prepare_page(w, next, 0);
  }
  return w->page;
}

// Works out the previous page from the current one and the structure, as no history of visited
// pages is kept.
int dwiz_back(DataWizard *w) {
  set_message(w, DW_MSG_NONE, "");
  const bool create = (w->opts.flags & DW_CREATE) != 0;
  const int st = w->dwinfo->structure;
  int next = -1; // -1: reset, then page 0
  switch (w->page) {
  case DW_PAGE_PANEL_START:
    next = DW_PAGE_PANEL_TIME;
    break;
  case DW_PAGE_PANEL_TIME:
    // a new panel reaches the time page from page 0
    next = create ? DW_PAGE_STRUCTURE : DW_PAGE_PANEL_MODE;
    break;
  case DW_PAGE_WEEKDAY:
    next = DW_PAGE_TS_FREQ;
    break;
  case DW_PAGE_STARTOBS:
    next = (st == DS_TIME_SERIES && w->dwinfo->frequency == 52) ? DW_PAGE_WEEKDAY : DW_PAGE_TS_FREQ;
    break;
  case DW_PAGE_PANEL_STRUCTURE:
    next = create ? -1 : DW_PAGE_PANEL_MODE;
    break;
  case DW_PAGE_SIDE_BY_SIDE:
  case DW_PAGE_PANEL_VARS:
    next = DW_PAGE_PANEL_MODE;
    break;
  case DW_PAGE_PANEL_NAME:
    next = DW_PAGE_SIDE_BY_SIDE;
    break;
  case DW_PAGE_CONFIRM:
    if (create && (st == DS_CROSS_SECTION || st == DS_STACKED_TIME_SERIES)) {
      next = DW_PAGE_STRUCTURE;
    } else if (is_ts(st)) {
      next = DW_PAGE_STARTOBS;
    } else if (st == DS_STACKED_TIME_SERIES || st == DS_STACKED_CROSS_SECTION) {
      next = DW_PAGE_PANEL_STRUCTURE;
    } else if (st == DS_SIDE_BY_SIDE) {
      next = DW_PAGE_PANEL_NAME;
    }
    break;
  // Pages with no case of their own, and the confirm page for index panels or an existing
  // cross-section, keep -1: the wizard starts over with the dataset's own structure.
  default:
    break;
  }
  if (next < 0) {
    dwiz_reset(w);
    next = DW_PAGE_STRUCTURE;
  }
  if (next == DW_PAGE_STRUCTURE && create) {
    // the sizes typed stay
  }
  dwiz_prepare_page(w, next, 1);
  return w->page;
}

// Writes the commands in the order they must run. Returns 0 or an error code with a message;
// *nothing becomes true when the dataset already has the chosen structure and no other step is
// wanted.
int dwiz_command_lines(DataWizard *w, std::vector<DataWizardLine> *lines, bool *nothing) {
  lines->clear();
  *nothing = false;
  Dataset *h = w->dwinfo;
  const Dataset *d = w->dset;
  const int st = h->structure;
  auto add = [&](std::string s, bool run = true) { lines->push_back({std::move(s), run}); };
  auto setobs = [&](int pd, const std::string &lab, char letter) {
    add(strprintf("setobs %d %s%s", pd, lab.c_str(), print_flags(vemzo_opt(letter), CMD_SETOBS)));
  };
  const Dataset *th = w->opts.panel_time_header;
  // Reads th without a check, so both calls stand behind a test that the header exists.
  auto panel_time_line = [&]() {
    add(strprintf("setobs %d %s --panel-time", th->frequency, th->start_label));
  };

  if (w->opts.flags & DW_CREATE) {
    int n = dwiz_created_nobs(w);
    if (n < 1) {
      set_message(w, DW_MSG_ERROR, _("Failed to create empty data set"));
      return E_DATA;
    }
    add(strprintf("nulldata %d", n));
    if (st == DS_TIME_SERIES || st == DS_SPECIAL_TIME_SERIES) {
      setobs(h->frequency, dwiz_obs_label(h, h->sample_first), st == DS_TIME_SERIES ? 'T' : 'N');
    } else if (st == DS_STACKED_TIME_SERIES) {
      h->frequency = w->opts.sizes[3];
      setobs(h->frequency, "1:1", 'S');
    } else {
      setobs(1, "1", 'X');
    }
    if (st == DS_STACKED_TIME_SERIES && th != nullptr && th->frequency > 0) {
      // Skipped when dwiz_summary has already rebased the header, which leaves the offset at 0.
      if (th->sample_first != 0) {
        rebase_time_header(w, h->frequency);
      }
      panel_time_line();
    }
    return 0;
  }

  if (d == nullptr || !dataset_has_data(d)) {
    set_message(w, DW_MSG_ERROR, _("No data are loaded"));
    return E_NODATA;
  }
  const bool purge = (w->opts.flags & DW_PURGE_MISSING) != 0;
  if (th != nullptr && th->frequency > 0 && th->sample_first != 0) {
    int units = 0, periods = 0;
    panel_units_periods(w, &units, &periods);
    rebase_time_header(w, periods);
  }
  // Compares after rebasing, when the start label names the chosen first period; before that it
  // would be the preset start.
  const bool time_changed = th != nullptr && th->frequency > 0 &&
                            (th->frequency != d->panel_time_frequency ||
                             get_date_x(th->frequency, th->start_label) != d->panel_time_start);
  bool tail = false; // the panel time and unit names steps follow
  if (is_panel_choice(st) && !dataset_is_panel(d) && dataset_is_complex_subsampled(d)) {
    // the panel is made of the observations in the sample: they become the whole dataset
    add("smpl --permanent");
  }

  if (st == DS_SIDE_BY_SIDE) {
    int blocks = std::max(h->sample_first, 1);
    std::string names = w->opts.panel_name;
    if (blocks > 1) {
      names.clear();
      for (int j = 1; j <= blocks; j++) {
        names += strprintf("%s%s%d", j > 1 ? " " : "", w->opts.panel_name, j);
      }
    }
    // Spells out the stacking as a script, but only the panelize line keeps run = true; the others
    // are passed false. With 2 blocks named "x" the stored series are x1 and x2.
    add("list L = dataset", false);
    add("scalar T = $nobs", false);
    add(strprintf("dataset panelize %d %s", blocks, w->opts.panel_name));
    add("setobs T 1:01 --stacked-time-series", false);
    add("store mypanel.vmd " + names, false);
    add("open mypanel.vmd", false);
    return 0;
  }
  if (st == DS_PANEL_BY_INDEX) {
    int uid = 0, tid = 0;
    if (translate_panel_vars(w, &uid, &tid) != 0) {
      set_message(w, DW_MSG_ERROR,
                  _("The selected index variables do not represent a panel "
                    "structure"));
      return E_DATA;
    }
    add(strprintf("setobs %s %s --panel-vars", d->series_names[uid], d->series_names[tid]));
    tail = true;
  } else {
    int pd = h->frequency;
    std::string lab;
    char letter = 'T';
    switch (st) {
    case DS_TIME_SERIES:
    case DS_SPECIAL_TIME_SERIES:
      lab = dwiz_obs_label(h, h->sample_first);
      letter = st == DS_TIME_SERIES ? 'T' : 'N';
      break;
    case DS_CROSS_SECTION:
      pd = 1, lab = "1", letter = 'X';
      break;
    case DS_STACKED_TIME_SERIES:
      lab = "1:1", letter = 'S';
      break;
    default: // stacked cross sections: the periodicity is the number of units
      // The header holds the number of periods, so 200 rows over 10 periods give a periodicity of
      // 20.
      pd = h->frequency > 0 ? d->obs_count / h->frequency : 1;
      lab = "1:1", letter = 'C';
      break;
    }
    int want = st == DS_STACKED_CROSS_SECTION ? DS_STACKED_CROSS_SECTION : st;
    // A setobs line is written only if something differs from the dataset, so confirming an
    // unchanged structure adds none.
    if (d->frequency != pd || d->structure != want || lab != d->start_label) {
      setobs(pd, lab, letter);
      if (st == DS_TIME_SERIES && !purge && d->marker_kind != MARKERS_NONE) {
        add("markers --delete");
      }
      tail = true;
    }
  }
  // Follows setobs, so the calendar is laid over the full set of rows before the blank ones are
  // dropped.
  if (purge) {
    add("smpl --no-all-missing --permanent");
    tail = true;
  }
  if (!tail && !time_changed && w->opts.unit_names_id == 0) {
    *nothing = true;
    return 0;
  }
  if (time_changed) {
    panel_time_line();
  }
  // The upper bound protects the index into series_names; 0 and negative values mean no unit
  // names.
  if (w->opts.unit_names_id > 0 && w->opts.unit_names_id < d->series_count) {
    add(strprintf("setobs %s --panel-groups", d->series_names[w->opts.unit_names_id]));
  }
  if (lines->empty()) {
    *nothing = true; // only a negative unit-names choice: nothing to run
  }
  return 0;
}
