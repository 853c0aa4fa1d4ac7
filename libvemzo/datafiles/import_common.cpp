// The common end of every importer: missing-value codes, numbers, series names,
// observation labels read as calendars, and the ImportTable -> Dataset step.
#include "libvemzo/datafiles/import_common.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include <glib.h>

#include "vemzo/calendar.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/print.h"

// Turns what a format reader collected into a Dataset. A reader fills an ImportTable with numeric
// or text columns and perhaps observation labels; import_table_to_dataset then decides what the
// labels are, makes the series names valid and unique, and hands the columns over one by one.
// guess_calendar supports the first step by parsing each label and keeping running checks over
// their order. parse_import_number and is_import_na settle single cells. The finished dataset
// belongs to the caller, who can pass it to merge_imported_dataset to be taken over or appended.
ImportColumn::ImportColumn(ImportColumn &&o) noexcept
    : name(std::move(o.name)), label(std::move(o.label)), is_string(o.is_string), values(o.values),
      texts(std::move(o.texts)) {
  // values is a raw pointer, so the source has to let go of it or both destructors would free the
  // same block.
  o.values = nullptr;
}

ImportColumn &ImportColumn::operator=(ImportColumn &&o) noexcept {
  if (this != &o) {
    g_free(values);
    name = std::move(o.name);
    label = std::move(o.label);
    is_string = o.is_string;
    values = o.values;
    texts = std::move(o.texts);
    o.values = nullptr;
  }
  return *this;
}

ImportColumn::~ImportColumn() {
  g_free(values);
}

std::string import_display_name(const char *fname) {
  if (fname == nullptr || *fname == '\0') {
    return "data";
  }
  char *b = g_path_get_basename(fname);
  std::string s = b;
  g_free(b);
  return s;
}

namespace {

bool ieq(std::string_view a, const char *b) {
  size_t n = strlen(b);
  if (a.size() != n) {
    return false;
  }
  for (size_t i = 0; i < n; i++) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) {
      return false;
    }
  }
  return true;
}

// Narrows the view and copies nothing, so the result is valid only as long as the caller's text.
// Blanks and tabs are removed; other white space stays.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

} // namespace

// The user's own text is compared as given and again with both sides trimmed, and its case
// matters, unlike that of the NA and NaN words. A blank cell is missing. Cells that start with a
// digit leave the switch at once.
bool is_import_na(std::string_view s, std::string_view na_user) {
  if (!na_user.empty() && s == na_user) {
    return true;
  }
  s = trim(s);
  if (s.empty()) {
    return true;
  }
  if (!na_user.empty() && s == trim(na_user)) {
    return true;
  }
  switch (s[0]) {
  case '.':
    return s == "." || s == ".." || s == "...";
  case '-':
    return s == "-" || s == "--";
  case '#':
    return s == "#N/A" || s == "#NA" || s == "#NUM!" || s == "#VALUE!" || s == "#DIV/0!";
  case 'N':
  case 'n':
    return ieq(s, "NA") || ieq(s, "N/A") || ieq(s, "NaN") || ieq(s, "N.A.");
  default:
    return false;
  }
}

namespace {

// Adds the digits at p to m (counting them in *count, and stopping soon
// after 19: the caller refuses more) and gives where they end. Little-endian
// machines take up to eight at a time without a branch per digit: the first
// byte that is not a digit is found in the word, and the digits before it,
// moved to its top, are summed as an eight-digit number with leading zeros.
// Bytes from e up to r may be loaded (they are not part of the number).
[[gnu::always_inline]] inline const char *add_digits(const char *p, const char *e, const char *r,
                                                     uint64_t *m, int *count) {
  static const uint64_t p10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  uint64_t v = *m;
  int k = *count;
  if constexpr (std::endian::native == std::endian::little) {
    // A pass begins with at most 19 digits counted and may add 8, so the count can reach 27 while
    // v wraps around. Up to 19 digits always fit in 64 bits, so v is exact whenever the caller
    // accepts the count.
    while (k <= 19 && p < e) {
      // Bytes past e count as NUL, which ends the digits.
      const size_t avail = static_cast<size_t>(e - p);
      uint64_t w = 0;
      if (r - p >= 8) {
        memcpy(&w, p, 8);
        // With 3 bytes left, the mask keeps the low 24 bits; bytes of the next field that were
        // loaded along are blanked, or they could pass as digits.
        if (avail < 8) {
          w &= ~0ull >> (64 - 8 * avail);
        }
      } else {
        memcpy(&w, p, avail); // the very end of the text
      }
      // A byte is a digit when its high nibble is 3 and stays 3 after adding
      // 6. A carry out of a byte only spoils the bytes after it, which come
      // after the first non-digit anyway.
      const uint64_t hi = 0xf0f0f0f0f0f0f0f0ull, threes = 0x3030303030303030ull;
      uint64_t bad = ((w & hi) ^ threes) | (((w + 0x0606060606060606ull) & hi) ^ threes);
      int n = bad == 0 ? 8 : std::countr_zero(bad) / 8;
      // Leaving here matters for the shift below too: with n = 0 it would be by 64 bits, which is
      // undefined.
      if (n == 0) {
        break;
      }
      // For "12," n is 2 and the shift by 48 bits leaves six zero bytes before 1 and 2, that is
      // 00000012. The three multiplications join neighbours: digits to pairs, pairs to fours,
      // fours to eight, each as left times 10, 100 or 10000 plus right. The result 12 is added to
      // v times 100.
      uint64_t d = (w - threes) << (8 * (8 - n));
      d = ((d & 0x0f0f0f0f0f0f0f0full) * 2561) >> 8;
      d = ((d & 0x00ff00ff00ff00ffull) * 6553601) >> 16;
      d = ((d & 0x0000ffff0000ffffull) * 42949672960001ull) >> 32;
      v = v * p10[n] + (d & 0xffffffffull);
      p += n;
      k += n;
      if (n < 8) {
        break;
      }
    }
  } else {
    while (p < e && static_cast<unsigned>(*p - '0') < 10u && k <= 19) {
      v = v * 10 + static_cast<unsigned>(*p - '0');
      p++;
      k++;
    }
  }
  *m = v;
  *count = k;
  return p;
}

} // namespace

// Plain decimals ("-123.456") of at most 19 digits whose digits fit in 53
// bits: the digits as an integer divided by an exact power of ten is the
// correctly rounded value, so from_chars is needed only for the rest.
const char *plain_decimal_prefix(const char *p, const char *e, const char *readable, double *x) {
  // "-123.456" gives m = 123456 and frac = 3, so the value is 123456 / 1000 with the sign applied
  // last; that order also lets "-0" keep its negative zero.
  static const double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool neg = false;
  if (p < e && *p == '-') {
    neg = true;
    p++;
  }
  uint64_t m = 0;
  int digits = 0;
  p = add_digits(p, e, readable, &m, &digits);
  int whole = digits;
  if (p < e && *p == '.') {
    p = add_digits(p + 1, e, readable, &m, &digits);
  }
  int frac = digits - whole;
  // A null return leaves *x unset. It also covers text with no digits at all, such as "-" or ".",
  // and digits left unread because the count had run out.
  if (digits == 0 || digits > 19 || m > (1ull << 53) ||
      (p < e && static_cast<unsigned>(*p - '0') < 10u)) {
    return nullptr;
  }
  double d = static_cast<double>(m);
  if (frac > 0) {
    d /= p10[frac];
  }
  *x = neg ? -d : d;
  return p;
}

namespace {

bool fast_decimal(const char *p, const char *e, double *x) {
  double v;
  // Only a number that fills the whole range counts, so "1e5", where the prefix ends at the e, is
  // left to from_chars.
  if (plain_decimal_prefix(p, e, e, &v) != e) {
    return false;
  }
  *x = v;
  return true;
}

} // namespace

// Tries the quick path, then from_chars, then a decimal comma. On false, *x may hold the value of
// a leading part, such as 12 from "12abc", so callers must not rely on it. used_comma is only ever
// set to true; the caller clears it first.
bool parse_import_number(const char *s, size_t n, bool dec_comma, double *x, bool *used_comma) {
  while (n > 0 && (*s == ' ' || *s == '\t')) {
    s++;
    n--;
  }
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) {
    n--;
  }
  if (n == 0) {
    return false;
  }
  // from_chars takes no plus sign, so it is removed; a second sign after it is refused, or "+-5"
  // would be read as -5.
  if (*s == '+') {
    s++;
    n--;
    if (n == 0 || *s == '-' || *s == '+') {
      return false;
    }
  }
  if (fast_decimal(s, s + n, x)) {
    return true;
  }
  auto r = std::from_chars(s, s + n, *x);
  if (r.ec == std::errc() && r.ptr == s + n) {
    return true;
  }
  if (r.ec == std::errc::result_out_of_range && r.ptr == s + n) {
    // Too small: underflow to a signed zero; too large: an infinity.
    double probe = 0;
    bool neg = (*s == '-');
    // from_chars leaves x alone on range errors; tell the two apart by the exponent.
    const char *e = static_cast<const char *>(memchr(s, 'e', n));
    if (e == nullptr) {
      e = static_cast<const char *>(memchr(s, 'E', n));
    }
    bool tiny = (e != nullptr && e + 1 < s + n && e[1] == '-');
    // "1e-400" becomes 0 and "-1e400" minus infinity; both count as numbers.
    probe = tiny ? 0.0 : HUGE_VAL;
    *x = neg ? -probe : probe;
    return true;
  }
  // Only a single comma with no point qualifies: "3,14" is read as 3.14, while "1,234,567" and
  // "1.234,5" are refused. The length limit keeps the copy inside tmp.
  if (dec_comma && n < 64) {
    const char *c = static_cast<const char *>(memchr(s, ',', n));
    if (c != nullptr && memchr(s, '.', n) == nullptr &&
        memchr(c + 1, ',', n - (c + 1 - s)) == nullptr) {
      char tmp[64];
      memcpy(tmp, s, n);
      tmp[c - s] = '.';
      r = std::from_chars(tmp, tmp + n, *x);
      if (r.ec == std::errc() && r.ptr == tmp + n) {
        if (used_comma != nullptr) {
          *used_comma = true;
        }
        return true;
      }
    }
  }
  return false;
}

bool obs_like_heading(std::string_view s) {
  s = trim(s);
  static const char *words[] = {"obs",    "date", "dates",       "year",    "years",
                                "period", "time", "quarter",     "month",   "day",
                                "week",   "qtr",  "observation", "obs_date"};
  if (s.empty()) {
    return true;
  }
  for (const char *w : words) {
    if (ieq(s, w)) {
      return true;
    }
  }
  return false;
}

// Runs of other characters become one underscore, and only between kept ones: "GDP (real, %)"
// gives "GDP_real". A name that does not start with a letter gets a v, so "2019" becomes "v2019",
// and an empty heading in column 3 becomes "v3". The result is recorded in used, which must be
// shared by all columns of one dataset.
std::string make_series_name(std::string_view heading, int col, UsedNames &used) {
  std::string h(trim(heading));
  std::string name;
  bool pending_sep = false;
  for (unsigned char c : h) {
    if (g_ascii_isalnum(c) || c == '_') {
      if (pending_sep && !name.empty()) {
        name += '_';
      }
      pending_sep = false;
      name += static_cast<char>(c);
    } else {
      pending_sep = true;
    }
  }
  // (Built by appending: GCC 12 at -O3 misreads `"v" + s` as overlapping copies.)
  if (name.empty() || !g_ascii_isalpha(name[0])) {
    std::string t(1, 'v');
    t.append(name.empty() ? std::to_string(col) : name);
    name.swap(t);
  }
  if (name.size() > static_cast<size_t>(VNAMELEN - 1)) {
    name.resize(VNAMELEN - 1);
  }
  auto taken = [&](const std::string &s) {
    if (s == "const" || s == "index" || s == "time") {
      return true;
    }
    return used.names.count(s) > 0;
  };
  if (taken(name)) {
    // Suffixes already tried for this name are not tried again.
    int &k = used.next_suffix.try_emplace(name, 2).first->second;
    for (;; k++) {
      std::string suffix(1, '_');
      suffix.append(std::to_string(k));
      std::string base = name;
      // The base gives up characters, not the suffix, so the name stays within VNAMELEN - 1 bytes
      // and still differs from the others.
      if (base.size() + suffix.size() > static_cast<size_t>(VNAMELEN - 1)) {
        base.resize(VNAMELEN - 1 - suffix.size());
      }
      if (!taken(base + suffix)) {
        name = base + suffix;
        // Moves the stored counter past the number just used: the third "x" starts at x_3 and not
        // again at x_2.
        k++;
        break;
      }
    }
  }
  used.names.insert(name);
  return name;
}

void note_out_of_memory(const char *fname) {
  std::string base = import_display_name(fname != nullptr ? fname : "");
  const char *pm = vemzo_errmsg_get();
  std::string pending = pm != nullptr ? pm : "";
  // A pending message that already names the file is kept, so this general one does not replace
  // it.
  if (base.empty() || pending.find(base) == std::string::npos) {
    vemzo_errmsg_sprintf("%s: out of memory", base.c_str());
  }
}

// ---- Calendars from labels ---------------------------------------------

namespace {

enum LabelKind { LK_NONE, LK_YEAR, LK_QUARTER, LK_MONTH, LK_COLON, LK_DATE };

struct LabelParse {
  LabelKind kind = LK_NONE;
  int year = 0;
  int sub = 0;      // quarter or month (or the ambiguous colon number)
  int subwidth = 0; // digits of sub
  long day = 0;     // day number of a date
};

bool all_digits(std::string_view s) {
  if (s.empty()) {
    return false;
  }
  for (char c : s) {
    if (!g_ascii_isdigit(c)) {
      return false;
    }
  }
  return true;
}

int to_int(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Reads a year and then what follows it: "1990" is a year, "1990Q3" or "1990:Q3" a quarter,
// "1990M07" or "1990-07" a month, "1990:3" the ambiguous colon form and "1990-07-15" a date. A
// label that is out of range, such as "1990Q5", returns with LK_NONE, though year and sub may be
// filled.
LabelParse parse_label(std::string_view s) {
  LabelParse p;
  s = trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    s = s.substr(1, s.size() - 2);
  }
  if (s.size() < 4 || !all_digits(s.substr(0, 4))) {
    return p;
  }
  p.year = to_int(s.substr(0, 4));
  if (s.size() == 4) {
    p.kind = LK_YEAR;
    return p;
  }
  std::string_view rest = s.substr(4);
  // An ISO date: YYYY-MM-DD or YYYY/MM/DD.
  if (rest.size() == 6 && (rest[0] == '-' || rest[0] == '/') && rest[3] == rest[0]) {
    char buf[16];
    memcpy(buf, s.data(), 10);
    buf[10] = '\0';
    long ed = epoch_day_from_string(buf);
    if (ed > 0) {
      p.kind = LK_DATE;
      p.day = ed;
    }
    return p;
  }
  bool had_sep = false;
  char sep = 0;
  if (rest[0] == ':' || rest[0] == '-' || rest[0] == '.' || rest[0] == '/' || rest[0] == ' ') {
    sep = rest[0];
    rest.remove_prefix(1);
    had_sep = true;
  }
  if (rest.empty()) {
    return p;
  }
  char tag = static_cast<char>(g_ascii_toupper(rest[0]));
  if (tag == 'Q' || tag == 'M') {
    std::string_view num = rest.substr(1);
    if (!all_digits(num) || num.size() > 2) {
      return p;
    }
    p.sub = to_int(num);
    p.subwidth = static_cast<int>(num.size());
    if (tag == 'Q' && p.sub >= 1 && p.sub <= 4) {
      p.kind = LK_QUARTER;
    } else if (tag == 'M' && p.sub >= 1 && p.sub <= 12) {
      p.kind = LK_MONTH;
    }
    return p;
  }
  if (!had_sep || !all_digits(rest) || rest.size() > 2) {
    return p;
  }
  p.sub = to_int(rest);
  p.subwidth = static_cast<int>(rest.size());
  if (p.sub < 1 || p.sub > 12) {
    return p;
  }
  if (sep == ':' || sep == '.') {
    // "1990:1" may be a quarter or a month; two digits mean a month.
    p.kind = (p.subwidth == 2) ? LK_MONTH : LK_COLON;
  } else if (sep == '-' || sep == '/') {
    p.kind = LK_MONTH;
  }
  return p;
}

std::string quarter_stobs(int y, int q) {
  return std::to_string(y) + ":" + std::to_string(q);
}

// Two digits with a leading zero mark a month: "1990:03", against "1990:3" for the third quarter.
std::string month_stobs(int y, int m) {
  char buf[16];
  g_snprintf(buf, sizeof buf, "%d:%02d", y, m);
  return buf;
}

// Running checks over the labels, one at a time (no per-label storage: a
// million dates should not cost more than the data themselves).
struct CalendarScan {
  LabelKind kind = LK_NONE;
  bool mixed = false;
  size_t n = 0;
  LabelParse first, prev;
  // years
  bool y1 = true, y10 = true;
  // quarters, months, and the ambiguous "1990:1" form read either way
  bool q1 = true, m1 = true, subs_le4 = true;
  // dates
  bool increasing = true, d7 = true, mon1 = true, mon3 = true, mon12 = true;
  bool sat = false, sun = false;

  // Counts months on one scale, so year ends need no special case: December 1989 is 23879 and
  // January 1990 is 23880.
  static long month_index(long day) {
    int y, m, d;
    ymd_from_epoch_day(day, &y, &m, &d);
    return y * 12L + (m - 1);
  }

  // Takes the labels in order and compares each with the one before. False means that they cannot
  // be a calendar. The step flags start true and can only fall, so with a single label they prove
  // nothing.
  bool add(const LabelParse &p) {
    LabelKind k = p.kind;
    if (k == LK_NONE) {
      return false;
    }
    if (n == 0) {
      kind = k;
      first = p;
    } else if (k != kind) {
      // "1990:1" next to "1990:10": both monthly.
      bool colon_month = (k == LK_COLON && kind == LK_MONTH) || (k == LK_MONTH && kind == LK_COLON);
      if (!colon_month) {
        return false;
      }
      kind = LK_MONTH;
      mixed = true;
    }
    if (p.kind == LK_COLON || p.kind == LK_QUARTER) {
      // The quarter arithmetic alone cannot see this: 1990:4 and 1990:5 give 7964 and 7965, a step
      // of one, though there is no fifth quarter.
      subs_le4 = subs_le4 && p.sub <= 4;
    }
    if (n > 0) {
      switch (p.kind) {
      case LK_YEAR:
        y1 = y1 && p.year == prev.year + 1;
        y10 = y10 && p.year == prev.year + 10;
        break;
      case LK_DATE: {
        long diff = p.day - prev.day;
        increasing = increasing && diff > 0;
        d7 = d7 && diff == 7;
        long dm = month_index(p.day) - month_index(prev.day);
        mon1 = mon1 && dm == 1;
        mon3 = mon3 && dm == 3;
        mon12 = mon12 && dm == 12;
        break;
      }
      default:
        // Both readings are tested for every such label, since the kind can still turn from colon
        // to month at "1990:10". 1990:4 to 1991:1 passes as quarters (7964, 7965) and fails as
        // months (23884, 23893).
        q1 = q1 && (p.year * 4L + p.sub) == (prev.year * 4L + prev.sub) + 1;
        m1 = m1 && (p.year * 12L + p.sub) == (prev.year * 12L + prev.sub) + 1;
        break;
      }
    }
    if (p.kind == LK_DATE) {
      int wd = weekday_from_epoch_day(p.day);
      sat = sat || wd == 6;
      sun = sun || wd == 7;
    }
    prev = p;
    n++;
    return true;
  }
};

std::string year_stobs(int y) {
  return std::to_string(y);
}

} // namespace

// Returns true only if the labels form one calendar it knows. On false g is untouched and
// import_table_to_dataset looks for another use of the labels.
bool guess_calendar(const TextColumn &labels, CalendarGuess &g) {
  size_t n = labels.size();
  if (n == 0) {
    return false;
  }
  CalendarScan cs;
  for (size_t i = 0; i < n; i++) {
    if (!cs.add(parse_label(labels.at(i)))) {
      return false;
    }
  }
  const LabelParse &f = cs.first;
  switch (cs.kind) {
  case LK_YEAR:
    if (cs.y1) {
      g.pd = 1;
      g.stobs = year_stobs(f.year);
      return true;
    }
    if (n > 1 && f.year % 10 == 0 && cs.y10) {
      g.pd = 10;
      g.stobs = year_stobs(f.year);
      return true;
    }
    return false;
  case LK_QUARTER:
    if (cs.q1) {
      g.pd = 4;
      g.stobs = quarter_stobs(f.year, f.sub);
      return true;
    }
    return false;
  case LK_COLON:
    // Quarters are preferred where both readings fit, so 1990:1 to 1990:4 is quarterly. Only when
    // that fails does the month test get its turn: 1990:1 to 1990:5 is monthly.
    if (cs.subs_le4 && cs.q1) {
      g.pd = 4;
      g.stobs = quarter_stobs(f.year, f.sub);
      return true;
    }
    [[fallthrough]];
  case LK_MONTH:
    if (cs.m1) {
      g.pd = 12;
      g.stobs = month_stobs(f.year, f.sub);
      return true;
    }
    return false;
  case LK_DATE: {
    if (!cs.increasing) {
      return false;
    }
    char buf[OBSLEN];
    epoch_day_to_string(buf, f.day);
    int y0, m0, d0;
    ymd_from_epoch_day(f.day, &y0, &m0, &d0);
    // Weeks are tested before months, because two dates such as 28 January and 4 February are 7
    // days apart and also in neighbouring months.
    if (n > 1 && cs.d7) {
      g.pd = 52;
      g.stobs = buf;
      return true;
    }
    // Dates one month, quarter or year apart (any day of the month) are
    // monthly, quarterly or annual data.
    if (n > 1 && cs.mon1) {
      g.pd = 12;
      g.stobs = month_stobs(y0, m0);
      return true;
    }
    if (n > 1 && cs.mon3) {
      g.pd = 4;
      g.stobs = quarter_stobs(y0, (m0 - 1) / 3 + 1);
      return true;
    }
    if (n > 1 && cs.mon12) {
      g.pd = 1;
      g.stobs = year_stobs(y0);
      return true;
    }
    // The week is as short as the dates allow: 5 days without weekend dates, 6 with Saturdays but
    // no Sunday, otherwise 7.
    int wk = (!cs.sat && !cs.sun) ? 5 : (!cs.sun ? 6 : 7);
    int err = 0;
    long span = day_span(f.day, cs.prev.day, wk, &err);
    if (err != 0 || span < static_cast<long>(n)) {
      return false;
    }
    g.pd = wk;
    g.stobs = buf;
    // If the span counts more days than there are labels, some days are missing and the dates
    // themselves must be kept: 3 labels over a span of 4 set the flag.
    g.date_markers = (span != static_cast<long>(n));
    return true;
  }
  default:
    return false;
  }
}

// ---- Table -> Dataset ----------------------------------------------------

namespace {

enum LabelUse { LABELS_NONE, LABELS_CALENDAR, LABELS_MARKERS, LABELS_INDEX, LABELS_SERIES };

// True when every label is a number; fills vals.
bool labels_numeric(const TextColumn &lab, std::vector<double> &vals) {
  size_t n = lab.size();
  vals.resize(n);
  for (size_t i = 0; i < n; i++) {
    std::string_view s = lab.at(i);
    if (!parse_import_number(s.data(), s.size(), false, &vals[i], nullptr)) {
      return false;
    }
  }
  return true;
}

int fail(int *err, int code) {
  *err = code;
  return code;
}

// NUL-separated copies of a text column and pointers into them (NULL for a
// missing entry), for the dataset's string-series call.
struct CStrings {
  std::string buf;
  std::vector<const char *> ptrs;
  // Offsets are collected first and turned into pointers once buf is complete, since growing it
  // could move the text. The pointers refer to this object's own buf, so it must not be copied and
  // must outlive their use.
  explicit CStrings(const TextColumn &tc) {
    size_t n = tc.size();
    buf.reserve(tc.data.size() + n);
    std::vector<size_t> pos(n);
    for (size_t i = 0; i < n; i++) {
      pos[i] = buf.size();
      buf.append(tc.at(i));
      buf.push_back('\0');
    }
    ptrs.resize(n);
    for (size_t i = 0; i < n; i++) {
      ptrs[i] = (tc.at(i).empty()) ? nullptr : buf.data() + pos[i];
    }
  }
};

} // namespace

// A text column whose filled cells are all TRUE or FALSE, in any case, becomes 1 and 0 with NaN
// for blanks; a column of blanks stays text. Returns how many were changed. *err is written on
// failure only, and columns converted before it stay converted.
int logical_columns_to_numbers(ImportTable &tab, int *err) {
  int changed = 0;
  for (ImportColumn &c : tab.cols) {
    if (!c.is_string)
      continue;
    size_t n = c.texts.size();
    bool logical = n > 0;
    bool any = false;
    for (size_t i = 0; i < n && logical; i++) {
      std::string_view s = trim(c.texts.at(i));
      if (s.empty())
        continue;
      any = true;
      logical = ieq(s, "TRUE") || ieq(s, "FALSE");
    }
    if (!logical || !any)
      continue;
    auto *x = static_cast<double *>(g_try_malloc(std::max<size_t>(n, tab.nrows) * sizeof(double)));
    if (x == nullptr) {
      if (err)
        *err = E_ALLOC;
      return 0;
    }
    std::fill(x, x + std::max<size_t>(n, tab.nrows), NAN);
    for (size_t i = 0; i < n; i++) {
      std::string_view s = trim(c.texts.at(i));
      if (!s.empty())
        x[i] = ieq(s, "TRUE") ? 1.0 : 0.0;
    }
    c.texts.clear();
    c.is_string = false;
    g_free(c.values);
    c.values = x;
    changed++;
  }
  return changed;
}

// Consumes the table: columns are given to the dataset and texts cleared on the way. Each column
// and the labels are expected to have nrows entries. Returns a dataset that the caller owns, or
// null with *err set; prepared is owned from the start, so it is freed on the error paths too.
Dataset *import_table_to_dataset(ImportTable &tab, OptionFlags opt, PrintBuffer *prn, int *err,
                                 Dataset *prepared) {
  vemzo::DatasetPtr made(prepared);
  int dummy = 0;
  if (err == nullptr) {
    err = &dummy;
  }
  *err = 0;
  const char *src = tab.source.c_str();
  size_t n = tab.nrows;
  if (n == 0) {
    vemzo_errmsg_sprintf("%s: no data rows were found", src);
    fail(err, E_DATA);
    return nullptr;
  }
  if (n > static_cast<size_t>(INT_MAX - 1)) {
    vemzo_errmsg_sprintf("%s: too many rows (%zu)", src, n);
    fail(err, E_DATA);
    return nullptr;
  }
  LabelUse use = LABELS_NONE;
  CalendarGuess cal;
  std::vector<double> labvals;
  if (tab.has_labels && (opt & vemzo_opt('A'))) {
    // The caller wants the first column as data.
    use = LABELS_SERIES;
  } else if (tab.has_labels) {
    if (guess_calendar(tab.labels, cal)) {
      use = LABELS_CALENDAR;
    } else if (labels_numeric(tab.labels, labvals)) {
      bool is_index = true;
      for (size_t i = 0; i < n && is_index; i++) {
        is_index = (labvals[i] == static_cast<double>(i + 1));
      }
      std::string_view h = trim(tab.label_heading);
      if (is_index) {
        // Labels that only count 1, 2, 3 and so on add nothing, so this use neither keeps them nor
        // makes them a series.
        use = LABELS_INDEX;
      } else if (!h.empty() && !ieq(h, "obs") && !ieq(h, "observation")) {
        // Numbers under a heading of their own are data: 10, 20, 30 below "dose" become a series,
        // but below "obs" they become markers.
        use = LABELS_SERIES;
      } else {
        use = LABELS_MARKERS;
      }
    } else {
      use = LABELS_MARKERS;
    }
  }
  if (use == LABELS_SERIES) {
    // The label column goes in front as an ordinary column.
    ImportColumn c;
    c.name = tab.label_heading;
    // labvals has n entries only if the numeric branch above filled it; option 'A' skips that
    // branch and leaves the parse to be done here.
    if (labvals.size() == n || labels_numeric(tab.labels, labvals)) {
      c.values = static_cast<double *>(g_try_malloc(n * sizeof(double)));
      if (c.values == nullptr) {
        fail(err, E_ALLOC);
        return nullptr;
      }
      std::copy(labvals.begin(), labvals.end(), c.values);
    } else {
      c.is_string = true;
      c.texts = std::move(tab.labels);
    }
    tab.cols.insert(tab.cols.begin(), std::move(c));
    tab.labels.clear();
    tab.has_labels = false;
  }
  if (tab.cols.empty()) {
    vemzo_errmsg_sprintf("%s: no data columns were found (only observation labels)", src);
    fail(err, E_DATA);
    return nullptr;
  }
  int nobs = static_cast<int>(n);
  if (made != nullptr && (made->obs_count != nobs || made->series_count != 1)) {
    made.reset();
  }
  vemzo::DatasetPtr d(made != nullptr ? made.release() : datainfo_new());
  if (d == nullptr || (d->values == nullptr && dataset_allocate(d.get(), 1, nobs, 0) != 0)) {
    vemzo_errmsg_sprintf("%s: out of memory for %d observations", src, nobs);
    fail(err, E_ALLOC);
    return nullptr;
  }
  UsedNames used;
  int renamed = 0;
  for (size_t j = 0; j < tab.cols.size(); j++) {
    ImportColumn &c = tab.cols[j];
    std::string name = make_series_name(c.name, static_cast<int>(j + 1), used);
    int e = 0;
    if (!c.is_string) {
      // Fits the block to n values. If that fails, c still owns the old block; if not, c.values is
      // cleared before the hand-over so that the column's destructor cannot free it again.
      double *x = static_cast<double *>(g_try_realloc(c.values, n * sizeof(double)));
      if (x == nullptr) {
        e = E_ALLOC;
      } else {
        c.values = nullptr;
        e = dataset_add_allocated_series(d.get(), x);
      }
    } else {
      e = dataset_add_series(d.get(), 1);
      if (e == 0) {
        CStrings cs(c.texts);
        c.texts.clear();
        e = series_set_string_vals_from_obs(d.get(), d->series_count - 1, cs.ptrs.data());
      }
    }
    if (e == 0) {
      e = dataset_rename_series(d.get(), d->series_count - 1, name.c_str());
    }
    if (e == 0 && !c.label.empty()) {
      series_set_label(d.get(), d->series_count - 1, c.label.c_str());
    }
    if (e != 0) {
      if (e == E_ALLOC) {
        vemzo_errmsg_sprintf("%s: out of memory", src);
      } else {
        vemzo_errmsg_sprintf("%s: column %zu (%s) could not be stored", src, j + 1, name.c_str());
      }
      fail(err, e);
      return nullptr;
    }
    std::string_view heading = trim(c.name);
    if (!heading.empty() && heading != name) {
      if (renamed++ == 0) {
        pputs(prn, "Some column headings were changed to make valid series names:\n");
      }
      pprintf(prn, "  \"%.*s\" -> %s\n", static_cast<int>(heading.size()), heading.data(),
              name.c_str());
    }
    if (c.is_string) {
      pprintf(prn, "Series %s holds text: it is stored as a string-valued series\n", name.c_str());
    }
  }

  auto set_markers = [&](bool dates) -> int {
    if (dataset_allocate_obs_markers(d.get()) != 0) {
      return E_ALLOC;
    }
    std::string tmp;
    int cut = 0;
    for (int t = 0; t < nobs; t++) {
      std::string_view s = trim(tab.labels.at(t));
      tmp.assign(s);
      if (tmp.size() > static_cast<size_t>(OBSLEN - 1)) {
        cut++;
      }
      if (dataset_set_obs_marker(d.get(), t, tmp.c_str()) != 0) {
        return E_ALLOC;
      }
    }
    if (cut > 0) {
      pprintf(prn, "%d observation labels were cut to %d bytes\n", cut, OBSLEN - 1);
    }
    if (dates) {
      d->marker_kind = MARKERS_DAILY_DATES;
    }
    return 0;
  };

  int e = 0;
  if (use == LABELS_CALENDAR) {
    e = simple_set_obs(d.get(), cal.pd, cal.stobs.c_str(), vemzo_opt('T'));
    if (e != 0) {
      // A calendar that is refused is no failure of the import: the error is cleared and the
      // change of use makes the marker step below run.
      vemzo_error_clear();
      pputs(prn, "The observation labels look like dates but could not be used as a calendar;\n"
                 "they are kept as observation markers\n");
      e = 0;
      use = LABELS_MARKERS;
    } else if (cal.date_markers) {
      e = set_markers(true);
      if (e == 0) {
        pprintf(prn, "Daily data with gaps: the dates are kept as observation markers\n");
      }
    }
  }
  if (e == 0 && use == LABELS_MARKERS) {
    e = set_markers(false);
  }
  if (e != 0) {
    vemzo_errmsg_sprintf("%s: out of memory", src);
    fail(err, e);
    return nullptr;
  }
  if (use == LABELS_CALENDAR) {
    pprintf(prn, "The first column holds dates: %s data, %s - %s\n",
            frequency_name(d->frequency, d->structure), d->start_label, d->end_label);
  } else if (use == LABELS_MARKERS) {
    pputs(prn, "The first column is read as observation markers\n");
  }
  pprintf(prn, "Read %d series and %d observations from %s\n", d->series_count - 1, nobs, src);
  return d.release();
}

// Takes ownership of newset on every path. A dset without data takes over its contents; otherwise
// the data are appended, with option 'X' the only one passed on.
int merge_imported_dataset(Dataset *dset, Dataset *newset, OptionFlags opt, PrintBuffer *prn) {
  int err = 0;
  if (dset == nullptr) {
    destroy_dataset(newset);
    return E_DATA;
  }
  if (!dataset_has_data(dset)) {
    dataset_take_over(dset, newset);
  } else {
    err = dataset_append(dset, newset, opt & vemzo_opt('X'), prn);
  }
  destroy_dataset(newset);
  return err;
}

// list[0] is the count, so {2, 3, 5} selects series 3 and 5; a null list selects all but series 0.
// Entries are added to series without clearing it, and some may already be there when an error is
// returned. Duplicates are kept.
int series_list_to_write(const int *list, const Dataset *dset, int first_id,
                         std::vector<int> &series) {
  if (dset == nullptr || dset->values == nullptr) {
    vemzo_errmsg_set("There are no data to write");
    return E_DATA;
  }
  if (list == nullptr) {
    for (int v = 1; v < dset->series_count; v++) {
      series.push_back(v);
    }
  } else {
    for (int i = 1; i <= list[0]; i++) {
      if (list[i] < first_id || list[i] >= dset->series_count) {
        vemzo_errmsg_sprintf("Series number %d is out of range", list[i]);
        return E_DATA;
      }
      series.push_back(list[i]);
    }
  }
  if (series.empty()) {
    vemzo_errmsg_set("No series were given to write");
    return E_DATA;
  }
  return 0;
}
