// Bringing database series into a dataset: the frequency conversions on import (compaction
// from higher frequencies, expansion from lower ones), spreading, and the "data" command.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/dbnomics.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/sample.h"

namespace {

bool is_periodic(int pd) {
  return pd == FREQ_ANNUAL || pd == FREQ_QUARTERLY || pd == FREQ_MONTHLY;
}

// Weekly belongs here because its labels, like daily ones, name days. These series are matched by
// day number, not on the period scale.
bool is_dated_daily(int pd) {
  return pd == FREQ_DAILY5 || pd == FREQ_DAILY6 || pd == FREQ_DAILY7 || pd == FREQ_WEEKLY;
}

// The position of an annual, quarterly or monthly observation label on an absolute scale of
// periods (year * pd + sub-period from 0): "1990", "1990:2", "1990.2", "1990Q2", "1990:07",
// "1990M07". False for text that is not a label of that frequency.
bool period_of_label(int pd, const char *s, long *p) {
  if (s == nullptr)
    return false;
  char *end = nullptr;
  long y = std::strtol(s, &end, 10);
  // No digits at the start, a negative year or one above 100000 is refused, which also keeps the
  // later multiplication by pd small.
  if (end == s || y < 0 || y > 100000)
    return false;
  // An annual label must end right after the year, so "1990:1" is refused at this frequency.
  if (pd == FREQ_ANNUAL) {
    *p = y;
    return *end == '\0';
  }
  if (*end != ':' && *end != '.' && *end != 'Q' && *end != 'q' && *end != 'M' && *end != 'm')
    return false;
  const char *q = end + 1;
  long sub = std::strtol(q, &end, 10);
  // The sub-period must be the last thing in the text and lie within 1 to pd. "1990:07" at monthly
  // frequency then gives 1990 * 12 + 6 = 23886.
  if (end == q || *end != '\0' || sub < 1 || sub > pd)
    return false;
  *p = y * pd + sub - 1;
  return true;
}

// The inverse of period_of_label, in one fixed spelling: monthly 23886 gives "1990:07", and
// quarterly 7961 gives "1990:2".
std::string label_of_period(long p, int pd) {
  if (pd == FREQ_ANNUAL)
    return std::to_string(p);
  char buf[64];
  g_snprintf(buf, sizeof buf, pd == FREQ_MONTHLY ? "%ld:%02ld" : "%ld:%ld", p / pd, p % pd + 1);
  return buf;
}

// The day of observation s of a dated daily or weekly series starting at day ed0.
long day_of_obs(long ed0, int pd, int s) {
  // A week is a fixed step of seven days, while the daily calendars may leave out weekend days and
  // need the calendar routine.
  return pd == FREQ_WEEKLY ? ed0 + 7L * s : daily_obs_to_epoch_day(ed0, pd, s);
}

// The dataset observation of day ed, or -1 when the dataset's calendar has no such day.
int obs_of_day(const Dataset *dset, long ed) {
  long ed0 = static_cast<long>(dset->start_number);
  if (dset->frequency == FREQ_WEEKLY) {
    // Only days a whole number of weeks after the start match, so a weekly series dated on another
    // weekday finds no observation here.
    if (ed < ed0 || (ed - ed0) % 7 != 0)
      return -1;
    long t = (ed - ed0) / 7;
    return t < dset->obs_count ? static_cast<int>(t) : -1;
  }
  int t = daily_epoch_day_to_obs(ed0, dset->frequency, ed);
  // A negative result of the calendar routine passes through unchanged, so callers test for t >= 0
  // and not just for -1.
  return t < dset->obs_count ? t : -1;
}

const char *what = "data";

// Where the dataset starts on the absolute period scale of its frequency.
int dataset_start_period(const Dataset *dset, long *p) {
  if (!period_of_label(dset->frequency, dset->start_label, p)) {
    vemzo_errmsg_sprintf("%s: the dataset's first observation '%s' is not a date of its "
                         "frequency",
                         what, dset->start_label);
    return E_PDWRONG;
  }
  return 0;
}

int bad_label(const char *s, int pd) {
  vemzo_errmsg_sprintf("%s: '%s' is not an observation of frequency %d", what, s ? s : "", pd);
  return E_DATA;
}

// The day number of a dated daily or weekly label, 0 when it is not one.
long day_of_label(const char *s) {
  // Callers take 0 as failure, so day number 0 itself cannot be used as a date.
  return s ? epoch_day_from_string(s) : 0;
}

// Daily and weekly series are not converted between calendars: a five-day series fits only a
// five-day dataset.
bool same_kind_daily(int pd, const Dataset *dset) {
  return pd == dset->frequency && (dataset_is_daily(dset) || dataset_is_weekly(dset));
}

} // namespace

// The gate for the conversions below. The range check, the transcription and the spreading all
// call it first, and their divisions such as pd / dpd rely on the pairs it lets through: monthly
// to quarterly is exactly 12 / 4 = 3.
int check_db_import_conversion(int pd, const Dataset *dset) {
  if (dset == nullptr || !dataset_has_data(dset)) {
    vemzo_errmsg_sprintf("%s: no dataset to import into", what);
    return E_NODATA;
  }
  const int dpd = dset->frequency;
  if (dset->structure == DS_TIME_SERIES) {
    if (same_kind_daily(pd, dset))
      return 0;
    if (dataset_is_calendar(dset) && is_periodic(dpd) && is_periodic(pd))
      return 0; // annual, quarterly and monthly all convert into one another
  } else if (dset->structure == DS_CROSS_SECTION && pd == 1 && dpd == 1) {
    return 0; // undated series by observation number
  }
  vemzo_errmsg_sprintf("%s: series of frequency %d cannot be converted to the dataset's "
                       "(%s)",
                       what, pd, frequency_name(dpd, dset->structure));
  return E_PDWRONG;
}

// Puts both ends of the series on the dataset's own scale, as day numbers or periods, and asks
// only that the two ranges overlap. Parts of the dataset that the series does not cover become
// missing values in the conversion.
int db_range_check(int pd, const char *stobs, const char *endobs, const char *varname,
                   const Dataset *dset) {
  if (int err = check_db_import_conversion(pd, dset); err)
    return err;
  const char *name = varname ? varname : "";
  long first = 0, last = 0, dfirst = 0, dlast = 0;
  if (is_dated_daily(pd)) {
    first = day_of_label(stobs);
    last = day_of_label(endobs);
    if (first == 0)
      return bad_label(stobs, pd);
    if (last == 0)
      return bad_label(endobs, pd);
    dfirst = static_cast<long>(dset->start_number);
    dlast = day_of_obs(dfirst, pd, dset->obs_count - 1);
  } else {
    const int dpd = dset->frequency;
    if (!period_of_label(pd, stobs, &first))
      return bad_label(stobs, pd);
    if (!period_of_label(pd, endobs, &last))
      return bad_label(endobs, pd);
    // the series' periods on the dataset's scale
    if (pd > dpd) {
      // Integer division finds the dataset period that holds each end: quarter 7961 (1990:2) falls
      // in year 7961 / 4 = 1990.
      first /= pd / dpd;
      last /= pd / dpd;
    } else if (pd < dpd) {
      first *= dpd / pd;
      // The last low-frequency period reaches to its final sub-period. For year 1990 in a
      // quarterly dataset, first becomes 7960 and last 1990 * 4 + 3 = 7963, which is 1990:4.
      last = last * (dpd / pd) + dpd / pd - 1;
    }
    if (int err = dataset_start_period(dset, &dfirst); err)
      return err;
    dlast = dfirst + dset->obs_count - 1;
  }
  if (last < first) {
    vemzo_errmsg_sprintf("%s: %s ends (%s) before it starts (%s)", what, name, endobs, stobs);
    return E_DATA;
  }
  // Both ranges include their end points, so a single shared observation is enough to pass.
  if (last < dfirst || first > dlast) {
    vemzo_errmsg_sprintf("%s: %s (%s to %s) lies outside the dataset's range (%s to %s)", what,
                         name, stobs, endobs, dset->start_label, dset->end_label);
    return E_DATA;
  }
  return 0;
}

namespace {

// Infinite values count as missing too, not just NaN.
bool present(double x) {
  return std::isfinite(x);
}

// Compacts the k sub-periods of the series from its observation s0 on (some may lie outside
// it) by method; NaN when a value the method needs is missing.
double compact_values(const double *src, long s0, int k, int nobs, int method) {
  // Positions outside the series read as NaN, so a period cut off at either end is handled just
  // like one with a gap inside.
  auto at = [&](long s) { return s >= 0 && s < nobs ? src[s] : NAN; };
  // The first and last methods look at a single sub-period, so gaps elsewhere in the period do not
  // make the result missing.
  if (method == COMPACT_SOP)
    return present(at(s0)) ? at(s0) : NAN;
  if (method == COMPACT_EOP)
    return present(at(s0 + k - 1)) ? at(s0 + k - 1) : NAN;
  double r = 0;
  for (int j = 0; j < k; j++) {
    double x = at(s0 + j);
    if (!present(x))
      return NAN; // a sum or mean over part of a period would be a wrong number
    r += x;
  }
  // Any method other than the ones handled above ends as a mean, including COMPACT_NONE. Values 2,
  // 4 and 9 give 15 as a sum and 5 as a mean.
  return method == COMPACT_SUM ? r : r / k;
}

// The values of the series on the dataset's calendar (dset->obs_count of them).
int convert_to_dataset(const Dataset *dset, const double *src, int pd, int nobs, const char *stobs,
                       int method, std::vector<double> &out) {
  // Everything starts as missing, so dataset days that the series never reaches need no further
  // handling.
  out.assign(dset->obs_count, NAN);
  const int dpd = dset->frequency;
  if (is_dated_daily(pd)) {
    long ed0 = day_of_label(stobs);
    if (ed0 == 0)
      return bad_label(stobs, pd);
    for (int s = 0; s < nobs; s++) {
      // Each series day is looked up in the dataset's calendar, and days before its start, after
      // its end or absent from it are dropped.
      int t = obs_of_day(dset, day_of_obs(ed0, pd, s));
      if (t >= 0)
        out[t] = present(src[s]) ? src[s] : NAN;
    }
    return 0;
  }
  long p0 = 0, d0 = 0;
  if (!period_of_label(pd, stobs, &p0))
    return bad_label(stobs, pd);
  if (int err = dataset_start_period(dset, &d0); err)
    return err;
  // The loop runs over the dataset's periods, not the series' observations, so each output value
  // is set once whichever frequency is higher.
  for (int t = 0; t < dset->obs_count; t++) {
    const long p = d0 + t; // the dataset's period, on its own scale
    double x = NAN;
    if (pd == dpd) {
      long s = p - p0;
      if (s >= 0 && s < nobs && present(src[s]))
        x = src[s];
    } else if (pd > dpd) {
      const int k = pd / dpd;
      // The start may be negative. With months from 1990:02 (p0 = 23881) and quarter 7960, it is
      // 7960 * 3 - 23881 = -1: sum, mean and first give NaN, while last reads index 1, which is
      // 1990:03.
      x = compact_values(src, p * k - p0, k, nobs, method);
    } else {
      const int k = dpd / pd;
      const long low = p / k - p0; // the series' observation holding this period
      // The sub-period within the low-frequency period, from 0. Quarter 7962 in an annual series
      // has j = 2 and belongs to year 1990.
      const int j = static_cast<int>(p % k);
      if (low >= 0 && low < nobs && present(src[low])) {
        // With 100 for 1990 and 104 for 1991, the quarters of 1990 become 100, 101, 102 and 103.
        // The series' final observation has no successor, so only its first sub-period gets a
        // value.
        if (method == DB_EXPAND_INTERPOLATE) {
          // straight line from this period's value, at its first sub-period, to the next one's
          if (j == 0)
            x = src[low];
          else if (low + 1 < nobs && present(src[low + 1]))
            x = src[low] + (src[low + 1] - src[low]) * j / k;
        } else {
          // Without interpolation, the one value is repeated over all k sub-periods.
          x = src[low];
        }
      }
    }
    out[t] = x;
  }
  return 0;
}

int check_method(int pd, const Dataset *dset, int method) {
  if (pd >= dset->frequency && method == DB_EXPAND_INTERPOLATE) {
    vemzo_errmsg_sprintf("%s: interpolation applies to series of a lower frequency than the "
                         "dataset's",
                         what);
    return E_BADOPT;
  }
  // COMPACT_SPREAD is not in the list because it yields several series and goes through
  // spread_series instead. COMPACT_NONE passes and is worked out as an average.
  if (pd > dset->frequency && method != COMPACT_NONE && method != COMPACT_SUM &&
      method != COMPACT_AVG && method != COMPACT_SOP && method != COMPACT_EOP) {
    vemzo_errmsg_sprintf("%s: compaction method %d cannot be used here (sum, average, first "
                         "or last)",
                         what, method);
    return E_INVARG;
  }
  return 0;
}

} // namespace

// Fills the existing series v. The whole column is computed in a separate vector first, so an
// error at any check leaves the dataset's values unchanged.
int transcribe_db_data(Dataset *dset, int v, const double *src, int pd, int nobs, const char *stobs,
                       int method) {
  if (int err = check_db_import_conversion(pd, dset); err)
    return err;
  // Index 0 is refused as a target, and v must already exist: callers add the series before they
  // come here.
  if (v < 1 || v >= dset->series_count || src == nullptr || nobs < 1) {
    vemzo_errmsg_sprintf("%s: invalid series to transcribe", what);
    return E_DATA;
  }
  if (dataset_is_complex_subsampled(dset)) {
    vemzo_errmsg_sprintf("%s: series cannot be imported while a sub-sample is in force; "
                         "restore the full range first",
                         what);
    return E_DATA;
  }
  if (int err = check_method(pd, dset, method); err)
    return err;
  std::vector<double> out;
  if (int err = convert_to_dataset(dset, src, pd, nobs, stobs, method, out); err)
    return err;
  std::copy(out.begin(), out.end(), dset->values[v]);
  // The method is kept with the series, where import_selected looks it up on a later import.
  // COMPACT_NONE is recorded as the average that was really computed.
  if (pd > dset->frequency)
    series_set_compact_method(dset, v, method == COMPACT_NONE ? COMPACT_AVG : method);
  return 0;
}

namespace {

// The suffix letter of a spread series by the frequency of its sub-periods.
const char *spread_tag(int pd) {
  return pd == FREQ_MONTHLY ? "m" : pd == FREQ_QUARTERLY ? "q" : "p";
}

// Spreads src (nobs values of frequency pd from stobs) into k = pd / dataset frequency series
// named name_m1 ... (name_q1 ... for quarters), overwriting series of those names.
int spread_series(Dataset *dset, const char *name, const char *descrip, const double *src, int pd,
                  int nobs, const char *stobs, PrintBuffer *prn) {
  if (int err = check_db_import_conversion(pd, dset); err)
    return err;
  const int dpd = dset->frequency;
  // The gate also lets through equal and lower frequencies, and daily pairs, none of which have
  // sub-periods to spread.
  if (!is_periodic(pd) || pd <= dpd) {
    vemzo_errmsg_sprintf("%s: only a series of a higher frequency than the dataset's can be "
                         "spread",
                         what);
    return E_PDWRONG;
  }
  if (dataset_is_complex_subsampled(dset)) {
    vemzo_errmsg_sprintf("%s: series cannot be imported while a sub-sample is in force; "
                         "restore the full range first",
                         what);
    return E_DATA;
  }
  long p0 = 0, d0 = 0;
  if (!period_of_label(pd, stobs, &p0))
    return bad_label(stobs, pd);
  if (int err = dataset_start_period(dset, &d0); err)
    return err;
  const int k = pd / dpd;
  std::vector<std::string> names;
  // All names are built and checked before the first series is touched, so a name that is too long
  // leaves the dataset unchanged.
  for (int j = 1; j <= k; j++) {
    std::string suffix = std::string("_") + spread_tag(pd) + std::to_string(j);
    std::string nm(name);
    // VNAMELEN counts the terminator, so the name and suffix together may take at most VNAMELEN -
    // 1 characters.
    if (nm.size() + suffix.size() > static_cast<size_t>(VNAMELEN - 1)) {
      vemzo_errmsg_sprintf("%s: %s is too long a name to be spread (%s%s would pass %d "
                           "characters)",
                           what, name, name, suffix.c_str(), VNAMELEN - 1);
      return E_BADNAME;
    }
    names.push_back(nm + suffix);
  }
  for (int j = 0; j < k; j++) {
    int v = current_series_index(dset, names[j].c_str());
    if (v < 0) {
      if (int err = dataset_add_named_series(dset, names[j].c_str(), nullptr); err)
        return err;
      // A new series is appended at the end, so it has the highest index.
      v = dset->series_count - 1;
    }
    for (int t = 0; t < dset->obs_count; t++) {
      // Picks sub-period j of each dataset period. For quarters from 1990:1 (p0 = 7960) in an
      // annual dataset starting in 1990, j = 1 gives s = 1, 5, 9 and so on: the second quarter of
      // each year.
      long s = (d0 + t) * k + j - p0;
      dset->values[v][t] = s >= 0 && s < nobs && present(src[s]) ? src[s] : NAN;
    }
    if (descrip && *descrip)
      series_set_label(dset, v, descrip);
    if (prn)
      pprintf(prn, "%s\n", names[j].c_str());
  }
  return 0;
}

} // namespace

// The column sinfo->v is read from row t1 on, so that row must hold the observation dated stobs.
int lib_spread_db_data(double **dbZ, DbSeriesInfo *sinfo, Dataset *dset, PrintBuffer *prn) {
  if (dbZ == nullptr || sinfo == nullptr || dbZ[sinfo->v] == nullptr || sinfo->nobs < 1 ||
      sinfo->t1 < 0) {
    vemzo_errmsg_sprintf("%s: no series to spread", what);
    return E_DATA;
  }
  // the record's placement bounds what may be read of the column
  int n = sinfo->nobs;
  // t1 and t2 are both inclusive. With t1 = 2, t2 = 9 and nobs = 12, only 8 values are read.
  if (sinfo->t2 >= sinfo->t1 && sinfo->t2 - sinfo->t1 + 1 < n)
    n = sinfo->t2 - sinfo->t1 + 1;
  return spread_series(dset, sinfo->varname, sinfo->descrip, dbZ[sinfo->v] + sinfo->t1, sinfo->pd,
                       n, sinfo->stobs, prn);
}

namespace {

// Lets a unique_ptr release the directory on every return path. The selected records point into
// it, so it must outlive them.
struct WrapperFree {
  void operator()(DbWrapper *dw) const { dbwrapper_destroy(dw); }
};
using WrapperPtr = std::unique_ptr<DbWrapper, WrapperFree>;

// The PcGive index beside a database named with or without ".bn7".
std::string pcgive_index_path(const char *db) {
  // Both "foo" and "foo.bn7" lead to "foo.in7". The suffix is cut first, so a name already ending
  // in ".in7" does not get it twice.
  std::string s(db);
  if (has_suffix(db, ".bn7") || has_suffix(db, ".in7"))
    s.resize(s.size() - 4);
  return s + ".in7";
}

// The directory of the current database. NULL with *err and the message set.
DbWrapper *read_current_db(int *err) {
  const char *db = get_db_name();
  if (db == nullptr || *db == '\0') {
    vemzo_errmsg_sprintf("%s: no database is open (\"open\" a .bin, .rat, .in7 or .bn7 file "
                         "first)",
                         what);
    *err = E_DB;
    return nullptr;
  }
  const int kind = get_db_kind();
  DbWrapper *dw = nullptr;
  if (kind == DB_NATIVE) {
    dw = read_native_db(db, err);
  } else if (kind == DB_RATS || kind == DB_PCGIVE) {
    std::string path = kind == DB_RATS ? std::string(db) : pcgive_index_path(db);
    FILE *fp = vemzo_fopen(path.c_str(), "rb");
    if (fp == nullptr) {
      vemzo_errmsg_sprintf("%s: could not open the database %s", what, path.c_str());
      *err = E_FOPEN;
      return nullptr;
    }
    dw = kind == DB_RATS ? read_rats_db(path.c_str(), fp) : read_pcgive_db(path.c_str(), fp);
    // The stream is closed here whether or not the reader succeeded, so the readers must leave it
    // open.
    std::fclose(fp);
    // These two readers return only a pointer, so the error code has to be supplied here.
    if (dw == nullptr)
      *err = E_DB;
  } else {
    vemzo_errmsg_sprintf("%s: series of this kind of database (%d) cannot be fetched by name", what,
                         kind);
    *err = E_NOTIMP;
  }
  return dw;
}

// The values of one series of the current database into buf (sinfo->nobs values).
int fetch_series(const DbSeriesInfo &sinfo, std::vector<double> &buf) {
  if (sinfo.nobs < 1) {
    vemzo_errmsg_sprintf("%s: %s holds no observations", what, sinfo.varname);
    return E_DATA;
  }
  buf.assign(sinfo.nobs, NAN);
  // The readers store values where the record says. This copy is redirected to column 0, rows 0 to
  // nobs - 1, to fit the one-column buffer, and the caller's record stays as it was.
  DbSeriesInfo si = sinfo;
  si.v = 0;
  si.t1 = 0;
  si.t2 = sinfo.nobs - 1;
  // The readers expect an array of columns, so the address of this single pointer serves as an
  // array of length one.
  double *col = buf.data();
  double **Z = &col;
  const char *db = get_db_name();
  switch (get_db_kind()) {
  case DB_NATIVE:
    return get_native_db_data(db, &si, Z);
  case DB_RATS:
    return get_rats_db_data(db, &si, Z);
  case DB_PCGIVE:
    return get_pcgive_db_data(db, &si, Z);
  default:
    vemzo_errmsg_sprintf("%s: series of this kind of database cannot be fetched", what);
    return E_NOTIMP;
  }
}

// The compaction method named by --compact; -1 with the message set for an unknown one.
int compact_method_from_name(const char *s) {
  static const struct {
    const char *name;
    int method;
  } methods[] = {{"average", COMPACT_AVG},
                 {"sum", COMPACT_SUM},
                 {"first", COMPACT_SOP},
                 {"last", COMPACT_EOP},
                 {"spread", COMPACT_SPREAD}};
  for (const auto &m : methods)
    if (s && std::strcmp(s, m.name) == 0)
      return m.method;
  vemzo_errmsg_sprintf("%s --compact: unknown method '%s' (average, sum, first, last or "
                       "spread)",
                       what, s ? s : "");
  return -1;
}

// The records of the directory that the words of line name (exact names, or patterns with
// '*' and '?'), in the order named, each once.
int select_series(const DbWrapper &dw, const char *line, std::vector<const DbSeriesInfo *> &out) {
  // Splitting gives empty strings between adjacent blanks, which the loop skips. The records put
  // in out point into dw.sinfo and are valid only as long as that directory is.
  gchar **words = g_strsplit_set(line ? line : "", " \t", -1);
  int err = 0;
  for (gchar **w = words; *w && !err; w++) {
    if (**w == '\0')
      continue;
    const bool pattern = std::strpbrk(*w, "*?") != nullptr;
    bool matched = false;
    for (int i = 0; i < dw.nv; i++) {
      const DbSeriesInfo *si = &dw.sinfo[i];
      if (pattern ? !g_pattern_match_simple(*w, si->varname) : std::strcmp(*w, si->varname) != 0)
        continue;
      matched = true;
      // A series reached by both its name and a pattern stays at its first place. For "b *",
      // series b comes first and the others follow in directory order.
      if (std::find(out.begin(), out.end(), si) == out.end())
        out.push_back(si);
      // An exact name stops at the first record that bears it, while a pattern must go through the
      // whole directory.
      if (!pattern)
        break;
    }
    if (!matched) {
      vemzo_errmsg_sprintf("%s: %s was not found in the database %s", what, *w, get_db_name());
      err = E_UNKVAR;
    }
  }
  g_strfreev(words);
  // Reached without an error only when the line held nothing but blanks, since a word with no
  // match has already set err.
  if (!err && out.empty()) {
    vemzo_errmsg_sprintf("%s: no series were named", what);
    err = E_ARGS;
  }
  return err;
}

// Gives an empty dataset the calendar that holds every selected series (all of one frequency).
int make_dataset_for(Dataset *dset, const std::vector<const DbSeriesInfo *> &sel) {
  // The selection must not be empty: the first record sets the frequency that the others are
  // compared with.
  const int pd = sel[0]->pd;
  const bool undated = sel[0]->undated != 0;
  for (const DbSeriesInfo *si : sel) {
    if (si->pd != pd || (si->undated != 0) != undated) {
      vemzo_errmsg_sprintf("%s: with no dataset in place the series must share one frequency "
                           "(%s and %s differ)",
                           what, sel[0]->varname, si->varname);
      return E_PDWRONG;
    }
  }
  long first = 0, last = 0;
  std::string start;
  long n = 0;
  if (undated) {
    // Undated series all begin at observation 1, so the longest one decides the size.
    for (const DbSeriesInfo *si : sel)
      n = std::max<long>(n, si->nobs);
    start = "1";
  } else {
    for (size_t i = 0; i < sel.size(); i++) {
      long a = 0, b = 0;
      if (is_dated_daily(pd)) {
        a = day_of_label(sel[i]->stobs);
        b = day_of_label(sel[i]->endobs);
        if (a == 0)
          return bad_label(sel[i]->stobs, pd);
        if (b == 0)
          return bad_label(sel[i]->endobs, pd);
      } else if (!period_of_label(pd, sel[i]->stobs, &a)) {
        return bad_label(sel[i]->stobs, pd);
      } else if (!period_of_label(pd, sel[i]->endobs, &b)) {
        return bad_label(sel[i]->endobs, pd);
      }
      // The earliest start and latest end are tracked separately, so the range covers all series
      // even when they do not overlap. For daily and weekly data, the label of the earliest start
      // is kept to set the calendar.
      if (i == 0 || a < first) {
        first = a;
        start = sel[i]->stobs;
      }
      if (i == 0 || b > last)
        last = b;
    }
    // Both ends count, hence the + 1: weeks starting on days 700 and 721 span (721 - 700) / 7 + 1
    // = 4 observations.
    if (pd == FREQ_WEEKLY)
      n = (last - first) / 7 + 1;
    else if (is_dated_daily(pd))
      n = daily_epoch_day_to_obs(first, pd, last) + 1;
    else
      n = last - first + 1;
  }
  // Must come before the cast to int in the allocation below, since n is computed as a long.
  if (n < 1 || n > INT32_MAX / 2) {
    vemzo_errmsg_sprintf("%s: the series' range (%s to ...) gives no usable dataset", what,
                         start.c_str());
    return E_DATA;
  }
  if (int err = dataset_allocate(dset, 1, static_cast<int>(n), 0); err)
    return err;
  // Period labels are written out afresh, so a database's "1990Q2" reaches simple_set_obs as
  // "1990:2".
  if (!is_dated_daily(pd) && !undated)
    start = label_of_period(first, pd);
  int err = undated ? simple_set_obs(dset, 1, "1", vemzo_opt('X'))
                    : simple_set_obs(dset, pd, start.c_str(), vemzo_opt('T'));
  // The storage was allocated above, so it is released when the calendar cannot be set.
  if (err)
    free_Z(dset);
  return err;
}

} // namespace

namespace {

// Fetches and places each selected series (range and frequency already checked).
using SeriesFetcher = std::function<int(const DbSeriesInfo &, std::vector<double> &)>;

// Works through the selection one series at a time and stops at the first error. Series finished
// before it stay in the dataset, so undoing a whole import is left to the caller.
int import_selected(Dataset *dset, const std::vector<const DbSeriesInfo *> &sel,
                    const char *newname, int method, bool interpolate, OptionFlags opt,
                    PrintBuffer *prn, const SeriesFetcher &fetch = fetch_series) {
  const int dpd = dset->frequency;
  std::vector<double> buf;
  int err = 0;
  for (const DbSeriesInfo *si : sel) {
    err = fetch(*si, buf);
    // Missing observations are not a failure: the values are still used, and a warning is printed
    // unless the quiet option is set.
    if (err == E_MISSDATA) {
      if (!(opt & vemzo_opt('Q')) && prn)
        pprintf(prn, "Warning: series %s has missing observations\n", si->varname);
      err = 0;
    }
    if (err)
      return err;
    const char *name = newname ? newname : si->varname;
    // In a mixed selection only the higher-frequency series are spread. The others go on to the
    // ordinary conversion below.
    if (si->pd > dpd && method == COMPACT_SPREAD) {
      if ((err = spread_series(dset, name, si->descrip, buf.data(), si->pd, si->nobs, si->stobs,
                               nullptr)))
        return err;
      continue;
    }
    int v = current_series_index(dset, name);
    // Remembered so that a failed transcription removes a series added for it, but never one that
    // was there before.
    const bool added = v < 0;
    if (added) {
      if ((err = dataset_add_named_series(dset, name, nullptr)))
        return err;
      v = dset->series_count - 1;
    }
    int m = COMPACT_NONE;
    // The method named by the user comes first, then the one stored with the series, then the
    // average. Series of the dataset's own frequency keep COMPACT_NONE.
    if (si->pd > dpd)
      m = method != COMPACT_NONE                               ? method
          : series_get_compact_method(dset, v) != COMPACT_NONE ? series_get_compact_method(dset, v)
                                                               : COMPACT_AVG;
    else if (si->pd < dpd && interpolate)
      m = DB_EXPAND_INTERPOLATE;
    err = transcribe_db_data(dset, v, buf.data(), si->pd, si->nobs, si->stobs, m);
    if (err) {
      if (added)
        dataset_drop_last_variables(dset, 1);
      return err;
    }
    series_set_label(dset, v, si->descrip ? si->descrip : "");
    // Only an expanded series has its original frequency recorded.
    if (si->pd < dpd)
      series_set_orig_pd(dset, v, si->pd);
  }
  return 0;
}

} // namespace

namespace {

// "data" after "open dbnomics": the words are series paths, fetched from the
// service into the dataset.
int dbnomics_get_series_data(const char *line, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  // Masks out the two accepted options, so any other bit left over is refused before anything is
  // fetched.
  if (opt & ~(vemzo_opt('N') | vemzo_opt('Q'))) {
    vemzo_errmsg_sprintf("%s: DB.NOMICS series take no options but --name and --quiet yet", what);
    return E_BADOPT;
  }
  const char *newname = nullptr;
  if (opt & vemzo_opt('N')) {
    newname = get_optval_string(CMD_DATA, vemzo_opt('N'));
    // The words are split only to be counted. The line itself is passed on unchanged.
    gchar **w = g_strsplit_set(line ? line : "", " \t", -1);
    int n = 0;
    for (gchar **p = w; *p; p++)
      n += **p != '\0';
    g_strfreev(w);
    if (n != 1 || newname == nullptr || *newname == '\0') {
      vemzo_errmsg_sprintf("%s --name: gives a new name to exactly one series", what);
      return E_BADOPT;
    }
  }
  // Quiet mode is put into effect by passing no printer.
  return dbnomics_fetch_to_dataset(dset, line, newname, nullptr,
                                   (opt & vemzo_opt('Q')) ? nullptr : prn);
}

} // namespace

// Reads the directory, selects the records, checks the options, sets up a calendar if there is
// none, checks every range and only then imports. Errors in the command itself are thus found
// before the dataset is touched.
int db_get_series(const char *line, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (dset == nullptr)
    return E_NODATA;
  // Must come before the directory is read, because read_current_db handles only file databases
  // and would report this kind as an error.
  if (get_db_kind() == DB_DBNOMICS)
    return dbnomics_get_series_data(line, dset, opt, prn);
  int err = 0;
  // Has to stay in scope to the end of the function, because sel holds pointers to its records.
  WrapperPtr dw(read_current_db(&err));
  if (!dw)
    return err ? err : E_DB;
  std::vector<const DbSeriesInfo *> sel;
  if ((err = select_series(*dw, line, sel)))
    return err;
  const char *newname = nullptr;
  if (opt & vemzo_opt('N')) {
    newname = get_optval_string(CMD_DATA, vemzo_opt('N'));
    if (sel.size() != 1 || newname == nullptr || *newname == '\0') {
      vemzo_errmsg_sprintf("%s --name: gives a new name to exactly one series", what);
      return E_BADOPT;
    }
  }
  int method = COMPACT_NONE;
  if (opt & vemzo_opt('C')) {
    method = compact_method_from_name(get_optval_string(CMD_DATA, vemzo_opt('C')));
    if (method < 0)
      return E_BADOPT;
  }
  const bool interpolate = (opt & vemzo_opt('I')) != 0;
  // Decides who cleans up: a dataset created here is discarded on failure, while one that already
  // held data is kept.
  const bool made = !dataset_has_data(dset);
  // an option that no series needs would be accepted and ignored
  const int dpd = made ? sel[0]->pd : dset->frequency;
  auto any = [&](auto pred) { return std::any_of(sel.begin(), sel.end(), pred); };
  // When the dataset is still to be made, dpd is the first series' frequency, so for series that
  // share one frequency both --compact and --interpolate are refused.
  if (method != COMPACT_NONE && !any([&](const DbSeriesInfo *s) { return s->pd > dpd; })) {
    vemzo_errmsg_sprintf("%s --compact: none of the series has a higher frequency than the "
                         "dataset's",
                         what);
    return E_BADOPT;
  }
  if (interpolate && !any([&](const DbSeriesInfo *s) { return s->pd < dpd; })) {
    vemzo_errmsg_sprintf("%s --interpolate: none of the series has a lower frequency than the "
                         "dataset's",
                         what);
    return E_BADOPT;
  }
  if (made && (err = make_dataset_for(dset, sel)))
    return err;
  // All series are checked before any is imported, so a bad range in the third does not leave the
  // first two behind.
  for (const DbSeriesInfo *si : sel) {
    if (!err)
      err = db_range_check(si->pd, si->stobs, si->endobs, si->varname, dset);
  }
  if (!err)
    err = import_selected(dset, sel, newname, method, interpolate, opt, prn);
  if (err && made) {
    // a dataset made for this import goes again when the import fails
    free_Z(dset);
    clear_datainfo(dset, 0);
  }
  return err;
}

// Does the same placing for values already in memory. Column i of values must belong to sinfo[i]
// and hold at least its nobs values.
int db_import_series_values(Dataset *dset, const DbSeriesInfo *sinfo, const double *const *values,
                            int n, PrintBuffer *prn) {
  if (dset == nullptr)
    return E_NODATA;
  if (n < 1) {
    vemzo_errmsg_sprintf("%s: no series were named", what);
    return E_ARGS;
  }
  std::vector<const DbSeriesInfo *> sel;
  for (int i = 0; i < n; i++)
    sel.push_back(&sinfo[i]);
  const bool made = !dataset_has_data(dset);
  // A new dataset requires all series to share one frequency, which make_dataset_for checks. An
  // existing one only needs each series to be convertible to its own.
  int err = made ? make_dataset_for(dset, sel) : check_db_import_conversion(sinfo[0].pd, dset);
  for (int i = 0; i < n && !err; i++) {
    if (!made && i > 0)
      err = check_db_import_conversion(sinfo[i].pd, dset);
    if (!err)
      err = db_range_check(sinfo[i].pd, sinfo[i].stobs, sinfo[i].endobs, sinfo[i].varname, dset);
  }
  // the values are in memory already: each record finds its own by position
  auto fetch = [&](const DbSeriesInfo &si, std::vector<double> &buf) {
    // The record's distance from the start of the array gives its column. This works because sel
    // holds pointers into sinfo itself, so the records must not be copied on the way.
    const double *x = values[&si - sinfo];
    buf.assign(x, x + si.nobs);
    return 0;
  };
  // Taken after a new dataset may have been made, so the difference later counts only the series
  // added by the import.
  const int nseries0 = dset->series_count;
  if (!err)
    err = import_selected(dset, sel, nullptr, COMPACT_NONE, false, vemzo_opt('Q'), prn, fetch);
  if (err && made) {
    free_Z(dset);
    clear_datainfo(dset, 0);
  } else if (err && dset->series_count > nseries0) {
    // New series are appended at the end, so dropping the last ones removes just those. Values
    // already written into existing series are not restored.
    dataset_drop_last_variables(dset, dset->series_count - nseries0);
  }
  return err;
}
