// Calendars: observation labels and positions for every frequency and
// structure, day numbers of the proleptic Gregorian calendar, daily spans.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"

namespace {

// Days from 0001-01-01 (day 1) by the civil-from-days algorithm on the
// proleptic Gregorian calendar.
long days_from_civil(long y, int m, int d) {
  // The year is taken to start in March, which puts the leap day at its very end; January and
  // February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too, as plain division would round towards zero. An era is 400
  // years, or 146097 days, after which the leap year pattern repeats.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // Counts days from 1 March. With March as month 0, (153 * month + 2) / 5 gives the days before
  // each month: 0 for March, 31 for April, 61 for May.
  long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 305; // 0001-01-01 -> 1
}

void civil_from_days(long z, long *y, int *m, int *d) {
  // Undoes the shift of days_from_civil, so that day 0 of era 0 is a 1 March. Day 1 becomes 306,
  // which the steps below turn back into 1 January of year 1.
  z += 306 - 1;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  // Takes the leap days out of the day count before dividing by 365; without these corrections the
  // last day of a leap cycle would spill into the next year.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long yy = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yy + (*m <= 2 ? 1 : 0);
}

bool leap(long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table unchecked.
int month_days(long y, int m) {
  static const int md[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && leap(y)) ? 29 : md[m - 1];
}

// Whole-string integer parse.
bool parse_int(const char *s, long *out) {
  if (s == nullptr || *s == '\0') {
    return false;
  }
  const char *p = s;
  if (*p == '-' || *p == '+') {
    p++;
  }
  // strtol would skip leading blanks, so the first character after an optional sign has to be a
  // digit. " 12" is refused here, and "12a" by the test of *end below.
  if (!g_ascii_isdigit(*p)) {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  long v = strtol(s, &end, 10);
  // Values are held to half the int range, which leaves room for adding offsets to them later.
  // *out is not touched on failure.
  if (errno != 0 || *end != '\0' || v > INT_MAX / 2 || v < INT_MIN / 2) {
    return false;
  }
  *out = v;
  return true;
}

bool all_digits(const char *s, size_t len) {
  if (len == 0) {
    return false;
  }
  for (size_t i = 0; i < len; i++) {
    if (!g_ascii_isdigit(s[i])) {
      return false;
    }
  }
  return true;
}

// "a:b" (or "a.b", and "aQb"/"aMb") into major and minor; a lone "a" gives
// minor 1 and *had_minor false.
bool parse_major_minor(const char *s, long *major, long *minor, bool *had_minor) {
  if (s == nullptr) {
    return false;
  }
  const char *sep = nullptr;
  // The first separator splits the string. In "1990:1.5" that is the colon, and the rest, "1.5",
  // then fails the digit test.
  for (const char *p = s; *p; p++) {
    if (*p == ':' || *p == '.' || *p == 'Q' || *p == 'q' || *p == 'M' || *p == 'm') {
      sep = p;
      break;
    }
  }
  if (sep == nullptr) {
    *had_minor = false;
    *minor = 1;
    return parse_int(s, major) && *major >= 0;
  }
  size_t la = static_cast<size_t>(sep - s);
  const char *b = sep + 1;
  // Both parts need at least one digit and may have no sign, so "1990:" and "1990:-1" fail. Nine
  // digits at most keep the values within a 32-bit long.
  if (!all_digits(s, la) || !all_digits(b, strlen(b)) || la > 9 || strlen(b) > 9) {
    return false;
  }
  *major = strtol(std::string(s, la).c_str(), nullptr, 10);
  *minor = strtol(b, nullptr, 10);
  *had_minor = true;
  return true;
}

enum CalKind { CAL_UNDATED, CAL_YEAR, CAL_DECADE, CAL_MAJMIN, CAL_DAILY, CAL_WEEKLY };

// Decides how labels are written and read; calendar_label and calendar_position both switch on it
// and so stay inverse to each other.
CalKind cal_kind(const CalendarHeader &h) {
  int pd = h.frequency;
  switch (h.structure) {
  case DS_TIME_SERIES:
    if (pd == FREQ_ANNUAL) {
      return CAL_YEAR;
    }
    if (pd == FREQ_DECENNIAL) {
      return CAL_DECADE;
    }
    if (pd >= FREQ_DAILY5 && pd <= FREQ_DAILY7) {
      // For dated data start_number is an epoch day, such as 726468 for 1990-01-01. A small number
      // means the daily or weekly data have no dates, and the rows are just numbered.
      return h.start_number > 100000 ? CAL_DAILY : CAL_UNDATED;
    }
    if (pd == FREQ_WEEKLY) {
      return h.start_number > 100000 ? CAL_WEEKLY : CAL_UNDATED;
    }
    return pd > 1 ? CAL_MAJMIN : CAL_UNDATED;
  case DS_STACKED_TIME_SERIES:
  case DS_STACKED_CROSS_SECTION:
    // Panels use major:minor labels even at frequency 1, unlike plain time series, for which 1
    // means annual.
    return pd >= 1 ? CAL_MAJMIN : CAL_UNDATED;
  case DS_SPECIAL_TIME_SERIES:
    return pd >= 2 ? CAL_MAJMIN : CAL_UNDATED;
  default:
    return CAL_UNDATED;
  }
}

// The start of a major:minor calendar.
void majmin_start(const CalendarHeader &h, long *a0, long *b0) {
  bool had = false;
  // The label is preferred to start_number because it holds both parts exactly. A failed parse may
  // still have written to a0 or b0, so the fallback below sets both again.
  if (h.start_label != nullptr && parse_major_minor(h.start_label, a0, b0, &had) && *b0 >= 1 &&
      *b0 <= h.frequency) {
    return;
  }
  double x = h.start_number;
  *a0 = static_cast<long>(std::floor(x));
  // The fraction holds the minor part in as many decimals as the frequency has digits: 1990.04 at
  // frequency 12 gives 0.04 * 100, rounded to 4. Rounding absorbs the binary error of the
  // fraction.
  double scale = std::pow(10.0, n_digits(h.frequency));
  *b0 = std::lround((x - std::floor(x)) * scale);
  if (*b0 < 1 || *b0 > h.frequency) {
    *b0 = 1;
  }
}

long int_start(const CalendarHeader &h) {
  long k = 0;
  if (h.start_label != nullptr && parse_int(h.start_label, &k)) {
    return k;
  }
  return std::lround(h.start_number);
}

} // namespace

// ---- day numbers -----------------------------------------------------------

long epoch_day_from_ymd(int y, int m, int d) {
  // The order matters: month_days must not be called before m is known to be in range. The result
  // 0 stands for an invalid date, which is unambiguous because valid days start at 1.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > month_days(y, m)) {
    return 0;
  }
  return days_from_civil(y, m, d);
}

int ymd_from_epoch_day(long ed, int *y, int *m, int *d) {
  if (ed < 1 || ed > 3652059) { // 9999-12-31
    return E_INVARG;
  }
  long yy = 0;
  civil_from_days(ed, &yy, m, d);
  *y = static_cast<int>(yy);
  return 0;
}

int weekday_from_epoch_day(long ed) {
  // 0 sorts below Monday, so a test such as weekday > frequency does not catch an invalid day;
  // callers have to check the day number itself.
  if (ed < 1) {
    return 0;
  }
  // Day 1 (0001-01-01) was a Monday.
  return static_cast<int>((ed - 1) % 7) + 1;
}

long epoch_day_from_string(const char *s) {
  if (s == nullptr) {
    return 0;
  }
  size_t len = strlen(s);
  // Accepts YYYY-MM-DD or YYYY/MM/DD with both separators alike; "1990-01/05" gives 0. Impossible
  // dates such as 1990-02-30 give 0 through epoch_day_from_ymd.
  if (len != 10 || !(s[4] == '-' || s[4] == '/') || s[7] != s[4]) {
    return 0;
  }
  if (!all_digits(s, 4) || !all_digits(s + 5, 2) || !all_digits(s + 8, 2)) {
    return 0;
  }
  int y = atoi(std::string(s, 4).c_str());
  int m = atoi(std::string(s + 5, 2).c_str());
  int d = atoi(std::string(s + 8, 2).c_str());
  return epoch_day_from_ymd(y, m, d);
}

char *epoch_day_to_string(char *buf, long ed) {
  int y = 0, m = 0, d = 0;
  // Only four-digit years have an ISO label that fits an observation label.
  if (ymd_from_epoch_day(ed, &y, &m, &d) != 0 || y < 0 || y > 9999 || m < 1 || m > 12 || d < 1 ||
      d > 31) {
    buf[0] = '\0';
  } else {
    g_snprintf(buf, OBSLEN, "%04d-%02d-%02d", y, m, d);
  }
  return buf;
}

// Counts the days from ed1 to ed2, both included, that belong to a week of wkdays days starting on
// Monday. From Friday to the next Tuesday a 5-day week gives 3: Friday, Monday and Tuesday.
int day_span(long ed1, long ed2, int wkdays, int *err) {
  if (err != nullptr) {
    *err = 0;
  }
  if (wkdays < 5 || wkdays > 7) {
    if (err != nullptr) {
      *err = E_INVARG;
    }
    return 0;
  }
  if (ed2 < ed1 || ed1 < 1) {
    // An empty or reversed range counts as no days and is not reported as an error.
    return 0;
  }
  long total = ed2 - ed1 + 1;
  long weeks = total / 7;
  // Any seven days in a row hold each weekday once, whatever day they start on, so whole weeks
  // need no loop. At most six days are left to test one by one.
  long count = weeks * wkdays;
  for (long ed = ed1 + weeks * 7; ed <= ed2; ed++) {
    if (weekday_from_epoch_day(ed) <= wkdays) {
      count++;
    }
  }
  return static_cast<int>(std::min<long>(count, INT_MAX));
}

long daily_obs_to_epoch_day(long ed0, int wkdays, int t) {
  if (wkdays == 7 || wkdays < 5 || wkdays > 7) {
    return ed0 + t;
  }
  int w0 = weekday_from_epoch_day(ed0); // 1..wkdays for a calendar day
  // Counts working days from the Monday of the first week. For a Friday start, 5-day weeks and t =
  // 1, pos is 4 + 1 = 5, which is week 1, day 0: the following Monday.
  long pos = (w0 - 1) + static_cast<long>(t);
  long weeks = pos / wkdays;
  long day = pos % wkdays;
  return ed0 - (w0 - 1) + weeks * 7 + day;
}

int daily_epoch_day_to_obs(long ed0, int wkdays, long ed) {
  if (ed < ed0 || weekday_from_epoch_day(ed) > wkdays) {
    return -1;
  }
  // day_span includes both ends, so ed0 itself gives 1 and becomes observation 0.
  return day_span(ed0, ed, wkdays, nullptr) - 1;
}

// ---- classification ----------------------------------------------------

int dataset_is_daily(const Dataset *dset) {
  // The limit of 100000 is the same as in cal_kind; the two must change together, or data would be
  // called daily yet labelled as undated.
  return dset != nullptr && dset->structure == DS_TIME_SERIES && dset->frequency >= FREQ_DAILY5 &&
         dset->frequency <= FREQ_DAILY7 && dset->start_number > 100000;
}

int dataset_is_weekly(const Dataset *dset) {
  return dset != nullptr && dset->structure == DS_TIME_SERIES && dset->frequency == FREQ_WEEKLY &&
         dset->start_number > 100000;
}

int dataset_is_time_series(const Dataset *dset) {
  return dset != nullptr &&
         (dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES);
}

int dataset_is_panel(const Dataset *dset) {
  // The test for a frequency of at least 1 also protects panel_units from dividing by zero.
  return dset != nullptr && dset->structure == DS_STACKED_TIME_SERIES && dset->frequency >= 1;
}

int dataset_is_calendar(const Dataset *dset) {
  if (dset == nullptr || dset->structure != DS_TIME_SERIES) {
    return 0;
  }
  CalKind k = cal_kind(calendar_header_of(dset));
  // Major:minor labels count as a calendar just for quarterly, monthly and hourly data. A time
  // series of frequency 3, say, has such labels but no calendar meaning.
  return k != CAL_UNDATED && (k != CAL_MAJMIN || dset->frequency == FREQ_QUARTERLY ||
                              dset->frequency == FREQ_MONTHLY || dset->frequency == FREQ_HOURLY);
}

int panel_periods(const Dataset *dset) {
  return dataset_is_panel(dset) ? dset->frequency : 0;
}

int panel_units(const Dataset *dset) {
  return dataset_is_panel(dset) ? dset->obs_count / dset->frequency : 0;
}

const char *frequency_name(int pd, int structure) {
  // The structure is tested before the frequency, so a panel with 4 periods is "panel" and not
  // "quarterly".
  if (structure == DS_CROSS_SECTION) {
    return "undated";
  }
  if (structure == DS_STACKED_TIME_SERIES || structure == DS_STACKED_CROSS_SECTION) {
    return "panel";
  }
  switch (pd) {
  case 1:
    return "annual";
  case 4:
    return "quarterly";
  case 5:
    return "daily (5 days)";
  case 6:
    return "daily (6 days)";
  case 7:
    return "daily (7 days)";
  case 10:
    return "decennial";
  case 12:
    return "monthly";
  case 24:
    return "hourly";
  case 52:
    return "weekly";
  default:
    return "time series";
  }
}

// ---- labels and positions -----------------------------------------------

CalendarHeader calendar_header_of(const Dataset *dset) {
  // The header borrows the label and marker pointers of the dataset, so it must not be used after
  // those are freed or replaced.
  return CalendarHeader{dset->frequency, dset->structure,   dset->start_number, dset->start_label,
                        dset->obs_count, dset->marker_kind, dset->obs_markers};
}

CalendarHeader calendar_header_of_stash(const FullSampleStash *st) {
  return CalendarHeader{st->frequency, st->structure,   st->start_number, st->start_label,
                        st->obs_count, st->marker_kind, st->obs_markers};
}

char *calendar_label(char *buf, int t, const CalendarHeader &h) {
  buf[0] = '\0';
  if (t < 0) {
    return buf;
  }
  // Daily data with gaps cannot be computed from the start, so the stored date is the label. Rows
  // past the last marker fall through to the regular calendar.
  if (h.marker_kind == MARKERS_DAILY_DATES && h.obs_markers != nullptr && t < h.obs_count) {
    copy_cut(buf, h.obs_markers[t], OBSLEN);
    return buf;
  }
  switch (cal_kind(h)) {
  case CAL_YEAR:
    g_snprintf(buf, OBSLEN, "%ld", int_start(h) + t);
    break;
  case CAL_DECADE:
    g_snprintf(buf, OBSLEN, "%ld", int_start(h) + 10L * t);
    break;
  case CAL_MAJMIN: {
    long a0 = 1, b0 = 1;
    majmin_start(h, &a0, &b0);
    // Works in minor periods counted from the start of year a0. From 1990:04 at frequency 12, t =
    // 10 gives k = 13, hence 1991 and minor 2, written "1991:02".
    long k = (b0 - 1) + t;
    long a = a0 + k / h.frequency;
    long b = k % h.frequency + 1;
    g_snprintf(buf, OBSLEN, "%ld:%0*ld", a, n_digits(h.frequency), b);
    break;
  }
  case CAL_DAILY:
    epoch_day_to_string(buf, daily_obs_to_epoch_day(std::lround(h.start_number), h.frequency, t));
    break;
  case CAL_WEEKLY:
    epoch_day_to_string(buf, std::lround(h.start_number) + 7L * t);
    break;
  case CAL_UNDATED:
    g_snprintf(buf, OBSLEN, "%ld", int_start(h) + t);
    break;
  }
  return buf;
}

// Returns the 0-based position of a label, negative when it lies before the start, and without
// regard to obs_count. INT_MIN means the label does not fit the calendar at all. Stored markers
// are not consulted; real_dateton does that.
int calendar_position(const char *s, const CalendarHeader &h) {
  if (s == nullptr || *s == '\0') {
    return INT_MIN;
  }
  switch (cal_kind(h)) {
  case CAL_YEAR: {
    long y = 0;
    return parse_int(s, &y) ? static_cast<int>(y - int_start(h)) : INT_MIN;
  }
  case CAL_DECADE: {
    long y = 0;
    if (!parse_int(s, &y)) {
      return INT_MIN;
    }
    long dy = y - int_start(h);
    // A year between two decades has no position: with a start of 1960, 1980 gives 2 and 1985
    // gives INT_MIN.
    return dy % 10 == 0 ? static_cast<int>(dy / 10) : INT_MIN;
  }
  case CAL_MAJMIN: {
    long a = 0, b = 0, a0 = 1, b0 = 1;
    bool had = false;
    // A lone "1990" is refused although parse_major_minor accepts it with minor 1, since it does
    // not name one period of the year.
    if (!parse_major_minor(s, &a, &b, &had) || !had || b < 1 || b > h.frequency) {
      return INT_MIN;
    }
    // "1990M2" would otherwise pass as the second quarter, because 2 is in range.
    if (h.frequency == FREQ_QUARTERLY && strpbrk(s, "Mm") != nullptr) {
      return INT_MIN;
    }
    if (h.frequency == FREQ_MONTHLY && strpbrk(s, "Qq") != nullptr) {
      return INT_MIN;
    }
    majmin_start(h, &a0, &b0);
    // The inverse of calendar_label: 1991:02 against a start of 1990:04 gives 12 + (2 - 4) = 10.
    long pos = (a - a0) * h.frequency + (b - b0);
    return (pos > INT_MAX / 2 || pos < INT_MIN / 2) ? INT_MIN : static_cast<int>(pos);
  }
  case CAL_DAILY: {
    long ed = epoch_day_from_string(s);
    long ed0 = std::lround(h.start_number);
    if (ed == 0 || weekday_from_epoch_day(ed) > h.frequency) {
      return INT_MIN;
    }
    if (ed >= ed0) {
      return daily_epoch_day_to_obs(ed0, h.frequency, ed);
    }
    // Counts the days of the week in use from ed up to the day before the start. With a Monday
    // start and 5-day weeks, the Friday before gives -1, as the weekend adds nothing.
    return -day_span(ed, ed0 - 1, h.frequency, nullptr);
  }
  case CAL_WEEKLY: {
    long ed = epoch_day_from_string(s);
    if (ed == 0) {
      return INT_MIN;
    }
    long diff = ed - std::lround(h.start_number);
    // Rounds down, so a date inside a week belongs to the observation that starts it: 3 days after
    // the start gives 0, while 1 to 7 days before it give -1 and 8 days before give -2.
    long q = diff >= 0 ? diff / 7 : -((-diff + 6) / 7);
    return static_cast<int>(q);
  }
  case CAL_UNDATED: {
    long k = 0;
    return parse_int(s, &k) ? static_cast<int>(k - int_start(h)) : INT_MIN;
  }
  }
  return INT_MIN;
}

char *ntolabel(char *buf, int t, const Dataset *dset) {
  buf[0] = '\0';
  if (dset == nullptr) {
    return buf;
  }
  return calendar_label(buf, t, calendar_header_of(dset));
}

namespace {

// Looks a label up in three ways, in order: among the markers, by the calendar, then as a plain
// observation number. Returns a 0-based position, or -1 with the error message set. With
// allow_beyond a position past the last observation is accepted too, but not one before the first.
int real_dateton(const char *s0, const Dataset *dset, bool allow_beyond) {
  if (dset == nullptr || s0 == nullptr) {
    return -1;
  }
  char *s = g_strstrip(g_strdup(s0));
  int n = dset->obs_count;
  int ret = -1;
  bool found = false;
  // Markers come first, so a label that also reads as a date or number means the row that carries
  // it. With duplicates the first row wins.
  if (dset->marker_kind != MARKERS_NONE && dset->obs_markers != nullptr) {
    for (int t = 0; t < n; t++) {
      if (strcmp(dset->obs_markers[t], s) == 0) {
        ret = t;
        found = true;
        break;
      }
    }
  }
  CalendarHeader h = calendar_header_of(dset);
  if (!found && dset->marker_kind == MARKERS_DAILY_DATES) {
    // A date between the markers names no observation; after the last one
    // it may name a new position.
    long ed = epoch_day_from_string(s);
    if (allow_beyond && ed > 0 && n > 0) {
      long last = epoch_day_from_string(dset->obs_markers[n - 1]);
      int wk = dset->frequency;
      if (ed > last && weekday_from_epoch_day(ed) <= wk) {
        // Continues from the last marker and not from the start, as the gaps make the row count
        // differ from the calendar. If row 9 is a Friday, the next Tuesday in a 5-day week is 9 +
        // 2 = 11.
        ret = n - 1 + day_span(last + 1, ed, wk, nullptr);
        found = true;
      }
    }
    h.marker_kind = MARKERS_NONE;
    if (!found) {
      g_free(s);
      vemzo_errmsg_sprintf("Observation '%s' is not in the dataset", s0);
      return -1;
    }
  }
  if (!found) {
    int pos = calendar_position(s, h);
    if (pos != INT_MIN && pos >= 0 && (pos < n || allow_beyond)) {
      ret = pos;
      found = true;
    } else if (pos == INT_MIN || cal_kind(h) != CAL_UNDATED) {
      // A plain 1-based observation number is accepted for any calendar
      // whose labels are not themselves plain numbers.
      long k = 0;
      CalKind kind = cal_kind(h);
      // Thus "3" in monthly data means position 2. In annual data it would be the year 3, so the
      // number form is not tried there.
      if (kind != CAL_YEAR && kind != CAL_DECADE && kind != CAL_UNDATED && parse_int(s, &k) &&
          k >= 1 && (k <= n || allow_beyond)) {
        ret = static_cast<int>(k - 1);
        found = true;
      }
    }
  }
  if (!found) {
    vemzo_errmsg_sprintf("Observation '%s' is not in the dataset", s0);
    ret = -1;
  }
  g_free(s);
  return ret;
}

} // namespace

int dateton(const char *s, const Dataset *dset) {
  return real_dateton(s, dset, false);
}

// Like dateton, but may return a position at or past obs_count, so the result must not be used as
// an index before the data have grown.
int merge_dateton(const char *s, const Dataset *dset) {
  return real_dateton(s, dset, true);
}

// Turns a label into the number kept as start_number: an epoch day for a date, the number itself
// for a lone integer, otherwise major.minor. An unreadable label gives -1.
double get_date_x(int pd, const char *obs) {
  if (obs == nullptr) {
    return -1;
  }
  long ed = epoch_day_from_string(obs);
  if (ed > 0) {
    return static_cast<double>(ed);
  }
  long a = 0, b = 0;
  bool had = false;
  if (!parse_major_minor(obs, &a, &b, &had)) {
    return -1;
  }
  if (!had) {
    return static_cast<double>(a);
  }
  const char *sep = strpbrk(obs, ":.QqMm");
  // The minor part is padded to the width of the frequency, so that 1990:1 and 1990:10 stay apart
  // in monthly data as 1990.01 and 1990.10. sep is not null here, because had is true just when a
  // separator was found.
  int width = pd > 1 ? n_digits(pd) : static_cast<int>(strlen(sep + 1));
  // The text form avoids the rounding of a + b / 10^width.
  char buf[64];
  snprintf(buf, sizeof buf, "%ld.%0*ld", a, width, b);
  return g_ascii_strtod(buf, nullptr);
}

void colonize_obs(char *obs) {
  if (obs == nullptr) {
    return;
  }
  char *dot = strchr(obs, '.');
  // Changes just digits.digits, so "1990.1" becomes "1990:1" while ".5" and "1990.1a" stay as they
  // are.
  if (dot != nullptr && dot > obs && all_digits(obs, static_cast<size_t>(dot - obs)) &&
      all_digits(dot + 1, strlen(dot + 1))) {
    *dot = ':';
  }
}

void dataset_update_end_label(Dataset *dset) {
  // Reads the start, the frequency and the markers through ntolabel, so it has to run after all of
  // them and obs_count have been updated.
  if (dset->obs_count > 0) {
    ntolabel(dset->end_label, dset->obs_count - 1, dset);
  } else {
    copy_cut(dset->end_label, dset->start_label, OBSLEN);
  }
}

// Checks everything against a temporary header before it writes to the dataset, so a refused
// setting leaves the old one in place.
int simple_set_obs(Dataset *dset, int pd, const char *stobs, OptionFlags opt) {
  if (dset == nullptr || stobs == nullptr) {
    return E_DATA;
  }
  int structure = DS_TIME_SERIES;
  // The first option that matches wins. Undated data force the frequency to 1, whatever was
  // passed.
  if (opt & vemzo_opt('X')) {
    structure = DS_CROSS_SECTION;
    pd = 1;
  } else if (opt & vemzo_opt('S')) {
    structure = DS_STACKED_TIME_SERIES;
  } else if (opt & vemzo_opt('C')) {
    structure = DS_STACKED_CROSS_SECTION;
  } else if (opt & vemzo_opt('N')) {
    structure = DS_SPECIAL_TIME_SERIES;
  }
  if (pd < 1 || pd > 100000) {
    vemzo_errmsg_sprintf("Invalid frequency %d", pd);
    return E_PDWRONG;
  }
  // Each unit or period block must be complete: 10 observations cannot form a panel with a
  // frequency of 4. An empty dataset is not tested.
  if ((structure == DS_STACKED_TIME_SERIES || structure == DS_STACKED_CROSS_SECTION) &&
      dset->obs_count > 0 && dset->obs_count % pd != 0) {
    vemzo_errmsg_sprintf("A panel of %d observations cannot have %d %s", dset->obs_count, pd,
                         structure == DS_STACKED_TIME_SERIES ? "periods per unit" : "units");
    return E_PDWRONG;
  }
  char label[OBSLEN];
  char *s = g_strstrip(g_strdup(stobs));
  copy_cut(label, s, OBSLEN);
  g_free(s);

  vemzo_push_c_numeric_locale();
  double sd0 = get_date_x(pd, label);
  vemzo_pop_c_numeric_locale();
  bool dated = epoch_day_from_string(label) > 0;
  if (dated && !(structure == DS_TIME_SERIES &&
                 (pd == FREQ_WEEKLY || (pd >= FREQ_DAILY5 && pd <= FREQ_DAILY7)))) {
    vemzo_errmsg_sprintf("'%s': a date needs daily or weekly data", label);
    return E_PDWRONG;
  }
  if (sd0 < 0) {
    vemzo_errmsg_sprintf("'%s': invalid starting observation", label);
    return E_DATA;
  }
  CalendarHeader h{pd, structure, sd0, label, dset->obs_count, MARKERS_NONE, nullptr};
  // A valid starting label must be position 0 of the calendar it starts. This refuses "1990:13"
  // for monthly data, a bare "1990" for quarterly data and a Saturday for 5-day data.
  if (calendar_position(label, h) != 0) {
    vemzo_errmsg_sprintf("'%s': invalid starting observation for frequency %d", label, pd);
    return E_DATA;
  }
  if (structure == DS_TIME_SERIES && pd >= FREQ_DAILY5 && pd <= FREQ_DAILY7 && dated &&
      weekday_from_epoch_day(std::lround(sd0)) > pd) {
    vemzo_errmsg_sprintf("'%s' is not a day of a %d-day week", label, pd);
    return E_DATA;
  }
  dset->frequency = pd;
  dset->structure = structure;
  dset->start_number = sd0;
  copy_cut(dset->start_label, label, OBSLEN);
  // Must come before ntolabel below, which would otherwise return the old stored date of row 0 in
  // place of the label of the new calendar.
  if (dset->marker_kind == MARKERS_DAILY_DATES) {
    dset->marker_kind = MARKERS_PRESENT;
  }
  // Normalised form of the first label ("1990:01" for monthly "1990:1").
  char norm[OBSLEN];
  ntolabel(norm, 0, dset);
  if (*norm) {
    memcpy(dset->start_label, norm, OBSLEN);
  }
  dataset_update_end_label(dset);
  return 0;
}

RangeHeader header_for_range(const Dataset *dset, int t1, int t2) {
  RangeHeader rh{};
  rh.frequency = dset->frequency;
  rh.structure = dset->structure;
  rh.start_number = dset->start_number;
  copy_cut(rh.start_label, dset->start_label, OBSLEN);
  rh.label_markers = false;
  // The range begins where the data begin, so the starting point holds as it is.
  if (t1 == 0) {
    return rh;
  }
  if (dset->structure == DS_STACKED_TIME_SERIES || dset->structure == DS_STACKED_CROSS_SECTION) {
    int pd = std::max(1, dset->frequency);
    // Both edges have to fall between blocks: with 4 periods, rows 4 to 11 remain a panel, while
    // rows 4 to 10 cut a unit short and become undated, with label_markers set.
    if (t1 % pd != 0 || (t2 + 1) % pd != 0) {
      rh.frequency = 1;
      rh.structure = DS_CROSS_SECTION;
      rh.start_number = 1;
      strcpy(rh.start_label, "1");
      rh.label_markers = true;
      return rh;
    }
  }
  if (dset->structure == DS_CROSS_SECTION) {
    // Undated data are numbered from 1 again; the old numbers are lost
    // unless markers carry them.
    return rh;
  }
  char lab[OBSLEN];
  ntolabel(lab, t1, dset);
  // Dates are stored as epoch days, other labels in the major.minor form of get_date_x. Either
  // way, the label of row t1 becomes the new start.
  if (dset->marker_kind == MARKERS_DAILY_DATES || epoch_day_from_string(lab) > 0) {
    long ed = epoch_day_from_string(lab);
    rh.start_number = static_cast<double>(ed);
  } else {
    vemzo_push_c_numeric_locale();
    rh.start_number = get_date_x(dset->frequency, lab);
    vemzo_pop_c_numeric_locale();
  }
  copy_cut(rh.start_label, lab, OBSLEN);
  return rh;
}

// Returns 0 when no row is empty or the data do not qualify, 1 when all weekend rows and no others
// are empty, 2 when other rows are empty as well, and 3 for any other pattern of empty rows. The
// dataset is not changed.
int analyse_daily_import(const Dataset *dset, PrintBuffer *prn) {
  if (!dataset_is_daily(dset) || !dataset_has_data(dset) || dset->obs_markers != nullptr) {
    return 0;
  }
  int pd = dset->frequency;
  int n = dset->obs_count;
  int weekend_rows = 0, weekend_blank = 0, other_blank = 0;
  int idx = current_series_index(dset, "index");
  int tm = current_series_index(dset, "time");
  for (int t = 0; t < n; t++) {
    bool blank = true;
    for (int v = 1; v < dset->series_count && blank; v++) {
      // Series named "index" and "time" do not count as data, since a value in them would keep an
      // otherwise empty row from being seen as blank.
      if (v == idx || v == tm) {
        continue;
      }
      if (!std::isnan(dset->values[v][t])) {
        blank = false;
      }
    }
    long ed = daily_obs_to_epoch_day(std::lround(dset->start_number), pd, t);
    int wd = weekday_from_epoch_day(ed);
    // A 5-day week has no weekend rows, and in a 6-day week Saturday alone counts.
    bool weekend = (pd == FREQ_DAILY7 && wd >= 6) || (pd == FREQ_DAILY6 && wd == 6);
    if (weekend) {
      weekend_rows++;
      if (blank) {
        weekend_blank++;
      }
    } else if (blank) {
      other_blank++;
    }
  }
  int code = 0;
  // Without the first test, data with no weekend rows would match as 0 == 0. With 4 weekend rows,
  // all empty, and one empty weekday, the code is 2.
  if (weekend_rows > 0 && weekend_blank == weekend_rows) {
    code = other_blank > 0 ? 2 : 1;
  } else if (other_blank > 0 || weekend_blank > 0) {
    code = 3;
  }
  if (code != 0 && prn != nullptr) {
    pprintf(prn, "The daily data hold %d observations.\n", n);
    if (code == 1 || code == 2) {
      pprintf(prn, "Every %s row (%d in all) is empty.\n",
              pd == FREQ_DAILY7 ? "weekend" : "Saturday", weekend_rows);
    }
    // Under code 3 the empty weekend rows have not been reported yet, so they are added to the
    // others here.
    if (other_blank + (code == 3 ? weekend_blank : 0) > 0) {
      pprintf(prn, "%d other rows hold no data.\n", other_blank + (code == 3 ? weekend_blank : 0));
    }
  }
  return code;
}
