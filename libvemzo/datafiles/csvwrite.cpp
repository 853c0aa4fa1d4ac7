// Writing series as delimited text: CSV export files (written atomically) and
// the column printout the clipboard copies use, with the export settings.
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include <glib.h>

#include "libvemzo/datafiles/import_common.h"
#include "vemzo/calendar.h"
#include "vemzo/csvfile.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/richtext.h"

namespace {

// Process-wide export settings, guarded by one mutex, are copied into a settings struct that
// make_plan checks and resolves into a WritePlan of series, observations, separators, NA text and
// digits. Output starts only once that plan succeeds. emit then turns the plan into delimited rows
// and hands them to a CsvEmitter, whose sink is either a temporary file or a print buffer. Print
// buffers in RTF format use the same plan but go through print_rtf_table, which builds the table
// as one string.
std::mutex g_export_mutex;
char g_export_delim = ',';
char g_export_decpoint = '.';
std::string g_na_write = "NA";

} // namespace

void set_data_export_delimiter(char c) {
  std::lock_guard<std::mutex> lock(g_export_mutex);
  // Other characters are ignored without an error and the earlier delimiter stays. A clash with
  // the decimal character isn't looked for here; it surfaces in make_plan.
  if (c == ',' || c == '\t' || c == ';' || c == ' ') {
    g_export_delim = c;
  }
}

char get_data_export_delimiter(void) {
  std::lock_guard<std::mutex> lock(g_export_mutex);
  return g_export_delim;
}

void set_data_export_decimal_comma(int on) {
  std::lock_guard<std::mutex> lock(g_export_mutex);
  g_export_decpoint = on ? ',' : '.';
}

char get_data_export_decpoint(void) {
  std::lock_guard<std::mutex> lock(g_export_mutex);
  return g_export_decpoint;
}

const char *get_csv_na_write_string(void) {
  std::lock_guard<std::mutex> lock(g_export_mutex);
  return g_na_write.c_str();
}

void set_csv_na_write_string(const char *s) {
  std::lock_guard<std::mutex> lock(g_export_mutex);
  // Null and empty both restore "NA". A caller who wants empty cells passes an empty na_string in
  // its own settings instead.
  g_na_write = (s != nullptr && *s != '\0') ? s : "NA";
}

void csv_write_settings_default(CsvWriteSettings *s) {
  // One lock yields a delimiter and decimal character from the same moment. The variables are read
  // directly because the getters take the same non-recursive mutex and would deadlock here.
  std::lock_guard<std::mutex> lock(g_export_mutex);
  s->delimiter = g_export_delim;
  s->decpoint = g_export_decpoint;
  s->na_string = nullptr; // the current NA text, read when writing
  // Negative lets make_plan decide from the dataset, zero leaves the labels out and a positive
  // value forces them.
  s->obs_column = -1;
  s->digits = 0;
  s->header = 1;
}

namespace {

// Text goes out in large pieces through sink.
class CsvEmitter {
public:
  using Sink = std::function<bool(const char *, size_t)>;
  explicit CsvEmitter(Sink sink) : sink_(std::move(sink)) { buf_.reserve(1 << 20); }

  void put(char c) { buf_.push_back(c); }
  void put(const char *s, size_t n) { buf_.append(s, n); }
  void put(const std::string &s) { buf_.append(s); }
  bool maybe_flush() {
    // The limit is 1048576 - 4096 = 1044480 bytes. emit asks once per row, so the last 4096 bytes
    // are room for the row that crosses it; a longer row merely makes the string grow.
    if (buf_.size() >= (1u << 20) - 4096) {
      return flush();
    }
    return ok_;
  }
  bool flush() {
    // After one failed sink call ok_ stays false: later text is dropped and the sink isn't called
    // again, so a later success can't hide the failure.
    if (ok_ && !buf_.empty()) {
      ok_ = sink_(buf_.data(), buf_.size());
    }
    buf_.clear();
    return ok_;
  }

private:
  Sink sink_;
  std::string buf_;
  bool ok_ = true;
};

bool needs_quotes(const char *s, char delim) {
  // Returning early also keeps strlen(s) - 1 below from wrapping around. An empty string becomes
  // an empty field without quotes.
  if (*s == '\0') {
    return false;
  }
  for (const char *p = s; *p; p++) {
    char c = *p;
    if (c == delim || c == '"' || c == '\n' || c == '\r' || (delim == ' ' && c == '\t')) {
      return true;
    }
  }
  return s[0] == ' ' || s[strlen(s) - 1] == ' ';
}

void put_text(CsvEmitter &out, const char *s, char delim) {
  if (!needs_quotes(s, delim)) {
    out.put(s, strlen(s));
    return;
  }
  out.put('"');
  for (const char *p = s; *p; p++) {
    // An embedded quote is doubled, so a"b is written as "a""b".
    if (*p == '"') {
      out.put('"');
    }
    out.put(*p);
  }
  out.put('"');
}

struct WritePlan {
  std::vector<int> series;
  std::vector<int> obs;
  bool labels = false;
  char delim = ',';
  char decpoint = '.';
  std::string na;
  int digits = 15;
  bool header = true;
  bool r_style = false; // a header without the labels' heading
};

int make_plan(const int *list, const int *obsvec, const Dataset *dset, const CsvWriteSettings &s,
              WritePlan &plan) {
  if (dset == nullptr || dset->values == nullptr || dset->series_count < 1) {
    vemzo_errmsg_set("There are no data to write");
    return E_DATA;
  }
  if (int rc = series_list_to_write(list, dset, 0, plan.series); rc != 0) {
    return rc;
  }
  if (obsvec != nullptr) {
    // obsvec[0] is the count; the entries after it are zero-based rows, kept in the given order
    // with duplicates. The message adds 1, so a bad index 120 is reported as 121.
    for (int i = 1; i <= obsvec[0]; i++) {
      int t = obsvec[i];
      if (t < 0 || t >= dset->obs_count) {
        vemzo_errmsg_sprintf("Observation %d is out of range", t + 1);
        return E_DATA;
      }
      plan.obs.push_back(t);
    }
  } else {
    // Bounds are clamped to the data: with 100 observations, sample_first -1 and sample_last 100
    // give rows 0 to 99. If the first lies past the last, no rows are planned and that isn't an
    // error.
    int t1 = dset->sample_first < 0 ? 0 : dset->sample_first;
    int t2 = dset->sample_last < 0 || dset->sample_last >= dset->obs_count ? dset->obs_count - 1
                                                                           : dset->sample_last;
    for (int t = t1; t <= t2; t++) {
      plan.obs.push_back(t);
    }
  }
  plan.delim = s.delimiter;
  if (plan.delim != ',' && plan.delim != '\t' && plan.delim != ';' && plan.delim != ' ') {
    vemzo_errmsg_sprintf("Invalid delimiter for delimited text: '%c'", plan.delim);
    return E_DATA;
  }
  plan.decpoint = (s.decpoint == ',') ? ',' : '.';
  // With a comma for both, 1.5 and 2 would come out as 1,5,2 and read as three fields. The check
  // applies to RTF output too, though that uses no delimiter.
  if (plan.decpoint == plan.delim) {
    vemzo_errmsg_set(
        "You can't use the same character for the column delimiter and the decimal point");
    return E_DATA;
  }
  plan.na = (s.na_string != nullptr) ? s.na_string : get_csv_na_write_string();
  if (s.obs_column > 0) {
    plan.labels = true;
  } else if (s.obs_column < 0) {
    // In this automatic mode only a cross section without markers goes unlabelled.
    plan.labels = dset->structure != DS_CROSS_SECTION || dset->marker_kind != MARKERS_NONE;
  }
  plan.digits = s.digits;
  // The caller's digits win if they lie in 1 to 17, then the library setting, then 15.
  if (plan.digits <= 0 || plan.digits > 17) {
    plan.digits = libset_get_int(LIBSET_CSV_DIGITS);
    if (plan.digits <= 0 || plan.digits > 17) {
      plan.digits = 15;
    }
  }
  plan.header = s.header != 0;
  return 0;
}

bool emit(const WritePlan &plan, const Dataset *dset, CsvEmitter &out) {
  const char d = plan.delim;
  if (plan.header) {
    bool first = true;
    if (plan.labels && !plan.r_style) {
      out.put("obs", 3);
      first = false;
    }
    for (int v : plan.series) {
      if (!first) {
        out.put(d);
      }
      first = false;
      put_text(out, series_get_name(dset, v), d);
    }
    out.put('\n');
  }
  char num[64];
  char obs[OBSLEN + 8];
  for (int t : plan.obs) {
    bool first = true;
    if (plan.labels) {
      get_obs_string(obs, t, dset);
      put_text(out, obs, d);
      first = false;
    }
    for (int v : plan.series) {
      // The delimiter goes out before the cell is examined, so the branches below that skip ahead
      // with continue keep the columns aligned.
      if (!first) {
        out.put(d);
      }
      first = false;
      if (is_string_valued(dset, v)) {
        const char *s = series_get_string_for_obs(dset, v, t);
        if (s == nullptr) {
          out.put(plan.na);
        } else {
          put_text(out, s, d);
        }
        continue;
      }
      double x = dset->values[v][t];
      if (std::isnan(x)) {
        out.put(plan.na);
        continue;
      }
      // The precision counts significant digits, as in %g: with 3, 1234.5 gives 1.23e+03. to_chars
      // ignores the locale and writes a point, so a decimal comma needs the swap below.
      auto r = std::to_chars(num, num + sizeof num, x, std::chars_format::general, plan.digits);
      size_t n = static_cast<size_t>(r.ptr - num);
      if (plan.decpoint == ',') {
        for (size_t i = 0; i < n; i++) {
          if (num[i] == '.') {
            num[i] = ',';
          }
        }
      }
      out.put(num, n);
    }
    out.put('\n');
    if (!out.maybe_flush()) {
      return false;
    }
  }
  // Sends what stayed below the threshold, which is just the header when no rows were planned.
  return out.flush();
}

// Text as RTF: backslash and braces escaped, non-ASCII as \uN? escapes.
void rtf_text(std::string &out, const char *s) {
  out += rtf_escape(s);
}

// The series as an RTF table (the rich-text copy of a series window).
int print_rtf_table(const WritePlan &plan, const Dataset *dset, PrintBuffer *prn) {
  const size_t ncells = plan.series.size() + (plan.labels ? 1 : 0);
  std::string row_def = "\\trowd\\trqc";
  // Each \cellx sets a cell's right edge, so three cells get 1600, 3200 and 4800. The count must
  // match the \cell marks written per row.
  for (size_t k = 1; k <= ncells; k++) {
    row_def += "\\cellx" + std::to_string(1600 * k);
  }
  row_def += "\n";
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\n\\f0\\fs20\n";
  // RTF defines cells row by row, so row_def is repeated before each one. This heading row appears
  // whatever plan.header says.
  out += row_def + "\\intbl";
  if (plan.labels) {
    out += "\\qc obs\\cell";
  }
  for (int v : plan.series) {
    out += "\\qc ";
    rtf_text(out, series_get_name(dset, v));
    out += "\\cell";
  }
  out += "\\row\n";
  char num[64];
  char obs[OBSLEN + 8];
  for (int t : plan.obs) {
    out += row_def + "\\intbl";
    if (plan.labels) {
      out += "\\ql ";
      rtf_text(out, get_obs_string(obs, t, dset));
      out += "\\cell";
    }
    for (int v : plan.series) {
      out += "\\qr ";
      if (is_string_valued(dset, v)) {
        const char *s = series_get_string_for_obs(dset, v, t);
        rtf_text(out, s != nullptr ? s : plan.na.c_str());
      } else if (std::isnan(dset->values[v][t])) {
        rtf_text(out, plan.na.c_str());
      } else {
        auto r = std::to_chars(num, num + sizeof num, dset->values[v][t],
                               std::chars_format::general, plan.digits);
        for (char *c = num; c < r.ptr; c++) {
          out += (*c == '.') ? plan.decpoint : *c;
        }
      }
      out += "\\cell";
    }
    out += "\\row\n";
  }
  out += "}\n";
  return pputs(prn, out.c_str()) < 0 ? E_ALLOC : 0;
}

// Writes the planned table to fname through a temporary file that replaces it only
// when everything was written.
int write_plan_to_file(const char *fname, const WritePlan &plan, const Dataset *dset) {
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open(fname, &err);
  if (af == nullptr) {
    return err ? err : E_FOPEN;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  CsvEmitter out([fp](const char *p, size_t n) { return fwrite(p, 1, n, fp) == n; });
  if (!emit(plan, dset, out)) {
    vemzo_atomic_file_abort(af);
    vemzo_errmsg_sprintf("Couldn't write %s: %s", fname, g_strerror(errno));
    return E_FOPEN;
  }
  // fwrite may leave bytes in the stream's buffer, so emit succeeding doesn't settle the matter
  // and the commit result is passed on.
  return vemzo_atomic_file_commit(af);
}

} // namespace

int write_csv_file(const char *fname, const int *list, const Dataset *dset,
                   const CsvWriteSettings *settings) {
  CsvWriteSettings s;
  if (settings != nullptr) {
    s = *settings;
  } else {
    csv_write_settings_default(&s);
  }
  WritePlan plan;
  // Planning precedes the name check, so unusable data is reported ahead of a missing file name.
  int err = make_plan(list, nullptr, dset, s, plan);
  if (err) {
    return err;
  }
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  return write_plan_to_file(fname, plan, dset);
}

int write_data_csv(const char *fname, const int *list, const Dataset *dset, OptionFlags opt) {
  CsvWriteSettings s;
  csv_write_settings_default(&s);
  if (opt & vemzo_opt('X')) {
    s.obs_column = 0;
  }
  if (opt & vemzo_opt('R')) {
    // Overriding both keeps a stored decimal comma or other delimiter out of this format.
    s.delimiter = ' ';
    s.decpoint = '.';
  }
  if (!(opt & vemzo_opt('R'))) {
    return write_csv_file(fname, list, dset, &s);
  }
  // R-friendly: blank separated, the labels' column without a heading (R
  // takes it as row names).
  WritePlan plan;
  int err = make_plan(list, nullptr, dset, s, plan);
  if (err) {
    return err;
  }
  // With labels and two series, the header has two fields and each row three. Under 'X' there are
  // no labels and the flag changes nothing.
  plan.r_style = true;
  return write_plan_to_file(fname, plan, dset);
}

int print_data_in_columns(const int *list, const int *obsvec, const Dataset *dset, OptionFlags opt,
                          PrintBuffer *prn) {
  if (prn == nullptr) {
    return E_DATA;
  }
  CsvWriteSettings s;
  csv_write_settings_default(&s);
  if (opt & vemzo_opt('X')) {
    s.obs_column = 0;
  }
  WritePlan plan;
  int err = make_plan(list, obsvec, dset, s, plan);
  if (err) {
    return err;
  }
  if (rtf_format(prn)) {
    return print_rtf_table(plan, dset, prn);
  }
  CsvEmitter out([prn](const char *p, size_t n) {
    // The piece arrives as pointer and length, while pputs gets no length, so a terminated copy is
    // made.
    std::string chunk(p, n);
    return pputs(prn, chunk.c_str()) >= 0;
  });
  if (!emit(plan, dset, out)) {
    return E_ALLOC;
  }
  return 0;
}
