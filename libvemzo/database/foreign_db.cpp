// Observation labels and file sizes for the readers of other programs' databases.
#include "libvemzo/database/foreign_db.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <glib.h>

#include "vemzo/calendar.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

// The last year a label is written for: four digits keep every label within DB_OBSLEN.
constexpr int LAST_YEAR = 9999;

// Needs 11 bytes in buf and leaves them untouched when it returns false.
bool put_day(long ed, char *buf) {
  int y = 0, m = 0, d = 0;
  if (ed <= 0 || ymd_from_epoch_day(ed, &y, &m, &d) != 0 || y > LAST_YEAR) {
    return false;
  }
  // Large enough for any three ints, so the text is never cut before the copy.
  char tmp[48];
  snprintf(tmp, sizeof tmp, "%04d-%02d-%02d", y, m, d);
  memcpy(buf, tmp, 11);
  return true;
}

} // namespace

int foreign_db_labels(const char *file, const char *name, int pd, int year, int period, int day,
                      int nobs, char *stobs, char *endobs) {
  // Widened so that sums such as year + n - 1 are computed in long.
  const long n = nobs;
  bool ok = n >= 1;
  if (ok && pd == 0) {
    snprintf(stobs, DB_OBSLEN, "1");
    snprintf(endobs, DB_OBSLEN, "%ld", n);
  } else if (ok && pd == 1) {
    ok = year >= 1 && year + n - 1 <= LAST_YEAR;
    if (ok) {
      snprintf(stobs, DB_OBSLEN, "%d", year);
      snprintf(endobs, DB_OBSLEN, "%ld", year + n - 1);
    }
  } else if (ok && (pd == 4 || pd == 12)) {
    // Counts periods from year 0: quarterly 1990:3 with 4 values gives 7965, and 7965 / 4 = 1991
    // with remainder 1, hence the label 1991:2.
    const long last = static_cast<long>(year) * pd + (period - 1) + n - 1;
    ok = year >= 1 && period >= 1 && period <= pd && last / pd <= LAST_YEAR;
    if (ok) {
      const char *fmt = pd == 4 ? "%ld:%ld" : "%ld:%02ld";
      snprintf(stobs, DB_OBSLEN, fmt, static_cast<long>(year), static_cast<long>(period));
      snprintf(endobs, DB_OBSLEN, fmt, last / pd, last % pd + 1);
    }
  } else if (ok && (pd == 5 || pd == 6 || pd == 7 || pd == 52)) {
    const long ed0 = epoch_day_from_ymd(year, period, day);
    // a daily series starts on a day of its own calendar
    ok = ed0 > 0 && (pd == 52 || pd == 7 || weekday_from_epoch_day(ed0) <= pd) && n < 4000000;
    if (ok) {
      // Three weekly values from 2001-03-15 end on 2001-03-29; the bound on n checked above keeps
      // the cast to int exact.
      const long ed1 =
          pd == 52 ? ed0 + 7 * (n - 1) : daily_obs_to_epoch_day(ed0, pd, static_cast<int>(n - 1));
      // stobs may already be written when the end date fails, so the labels count only if 0 is
      // returned.
      ok = put_day(ed0, stobs) && put_day(ed1, endobs);
    }
  } else if (ok) {
    vemzo_errmsg_sprintf("%s: series %s has %d periods a year, which cannot be read", file, name,
                         pd);
    return E_DATA;
  }
  // Also reached with nobs below 1, whatever the frequency, since every branch above requires ok.
  if (!ok) {
    vemzo_errmsg_sprintf("%s: series %s has an invalid first observation or count", file, name);
    return E_DATA;
  }
  return 0;
}

// Asks the descriptor, so the read position of fp stays put; pipes and devices give -1.
long foreign_db_file_size(FILE *fp) {
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    return -1;
  }
  return static_cast<long>(st.st_size);
}

// Shifting in from p[7] down to p[0] builds the same number on any host byte order, and memcpy
// reinterprets its bits without an aliasing violation.
double foreign_db_f64le(const unsigned char *p) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; i--) {
    u = u << 8 | p[i];
  }
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

std::string foreign_db_utf8(const std::string &s) {
  if (g_utf8_validate(s.c_str(), static_cast<gssize>(s.size()), nullptr)) {
    return s;
  }
  // every byte is a character of ISO-8859-1, so this conversion cannot fail
  char *u = g_convert(s.c_str(), static_cast<gssize>(s.size()), "UTF-8", "ISO-8859-1", nullptr,
                      nullptr, nullptr);
  // Byte 0xE9 arrives here as the two bytes C3 A9; a null result becomes an empty string.
  std::string out = u != nullptr ? u : "";
  g_free(u);
  return out;
}
