// Stata, SPSS and SAS files through ReadStat: reading them into a dataset, and
// writing a dataset as a Stata file.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <glib.h>
#include <readstat.h>

#include "libvemzo/datafiles/import_common.h"
#include "vemzo/calendar.h"
#include "vemzo/datafiles.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"

namespace {

// Gathers what ReadStat's callbacks report into an RsContext, one RsColumn per variable, and after
// the parse builds an ImportTable and from it a dataset. Variables must be declared before their
// values, since on_value finds its column through index_of; value labels may come before or after,
// because they are matched by set name at the end. Callbacks report trouble through flags and an
// abort code, which readstat_read sorts into error codes. A DateKind gives the origin and unit of
// a numeric date, for date_label. Writing declares the series first, then streams rows into an
// atomic file that is committed or aborted.
enum DateKind { DK_NONE, DK_DAYS1960, DK_QUARTERS1960, DK_MONTHS1960, DK_YEARS, DK_SPSS_SECONDS };

// Values go into num or text, as is_string says. The vectors grow as rows arrive and may end
// shorter than the table; readstat_read treats the rows past their end as missing.
struct RsColumn {
  std::string name;
  std::string label;
  bool is_string = false;
  DateKind date = DK_NONE;
  std::vector<double> num;
  TextColumn text;
  bool has_value_labels = false;
  std::string label_set; // name of its value-label set ("" none)
};

// Lives on readstat_read's stack for one parse and is reached by the handlers through VarCtx::rs.
struct RsContext {
  std::vector<RsColumn> cols;
  // A gap in the indexes ReadStat reports leaves -1 here, and on_value aborts when a value points
  // at such a slot.
  std::vector<int> index_of; // readstat index -> our column (-1 skipped)
  // Highest observation index seen plus one. The table's length comes from this and not from the
  // row count in the metadata, which serves only the size check.
  long rows = 0;
  std::string error;
  // Kept apart from error so that an abort caused by lack of memory is not reported as an
  // unreadable file.
  bool oom = false;
  // value-label sets by name: numeric code -> label
  std::map<std::string, std::map<double, std::string>> label_sets;
};

// Works by prefix on the lower-cased format, so width and display details do not matter:
// "%tdCY-N-D" counts as "%td" and "DATE11" as "date". The same text can mean different units in
// different programs, hence the split by file type. An absent format gives DK_NONE.
DateKind date_kind(int ftype, const char *fmt) {
  if (fmt == nullptr || *fmt == '\0') {
    return DK_NONE;
  }
  std::string f = fmt;
  for (char &c : f) {
    c = static_cast<char>(g_ascii_tolower(c));
  }
  if (ftype == VEMZO_FILE_DTA) {
    if (f.rfind("%td", 0) == 0 || f == "%d") {
      return DK_DAYS1960;
    }
    if (f.rfind("%tq", 0) == 0) {
      return DK_QUARTERS1960;
    }
    if (f.rfind("%tm", 0) == 0) {
      return DK_MONTHS1960;
    }
    if (f.rfind("%ty", 0) == 0) {
      return DK_YEARS;
    }
    return DK_NONE;
  }
  // SPSS keeps dates as seconds. "adate", "edate" and "sdate" need their own entries because the
  // match is on the start of the name. A format that also shows the time matches "date" too, and
  // date_label then drops the time of day.
  if (ftype == VEMZO_FILE_SAV || ftype == VEMZO_FILE_SPSS_POR) {
    for (const char *p : {"date", "adate", "edate", "sdate"}) {
      if (f.rfind(p, 0) == 0) {
        return DK_SPSS_SECONDS;
      }
    }
    return DK_NONE;
  }
  for (const char *p : {"date", "yymmdd", "mmddyy", "ddmmyy", "e8601da"}) {
    if (f.rfind(p, 0) == 0) {
      return DK_DAYS1960;
    }
  }
  return DK_NONE;
}

// Runs before storage is reserved. A count that is zero or negative skips the size test, so a file
// that does not state its row count is let through.
int on_metadata(readstat_metadata_t *md, void *ctx) {
  auto *c = static_cast<RsContext *>(ctx);
  long n = readstat_get_row_count(md);
  int nv = readstat_get_var_count(md);
  // The product is formed in double, so it cannot overflow. For example, 1,000,000 rows by 5,000
  // variables makes 5e9 cells and is refused.
  if (n > 0 && nv > 0 && n * static_cast<double>(nv) > 4e9) {
    // Set before the abort, so that readstat_read shows this reason and not the library's general
    // message for an abort.
    c->error = "the file is too large";
    return READSTAT_HANDLER_ABORT;
  }
  try {
    if (nv > 0) {
      c->cols.reserve(static_cast<size_t>(nv));
    }
  } catch (const std::bad_alloc &) {
    c->oom = true; // nothing may be thrown through the library's C code
    return READSTAT_HANDLER_ABORT;
  }
  return READSTAT_HANDLER_OK;
}

// The one pointer handed to the parser as user context. It adds the file type to the shared state,
// because date_kind cannot read a format without it.
struct VarCtx {
  RsContext *rs;
  int ftype;
};

int real_on_variable(int index, readstat_variable_t *var, const char *val_labels, VarCtx *vc,
                     RsContext *c);

// Outer layer of real_on_variable: it bounds the index and stops bad_alloc from passing through
// the library's C frames.
int on_variable(int index, readstat_variable_t *var, const char *val_labels, void *ctx) {
  auto *vc = static_cast<VarCtx *>(ctx);
  RsContext *c = vc->rs;
  // The index sets the size of index_of, so it is bounded before the resize.
  if (index < 0 || index > 100000) {
    return READSTAT_HANDLER_ABORT;
  }
  try {
    return real_on_variable(index, var, val_labels, vc, c);
  } catch (const std::bad_alloc &) {
    c->oom = true;
    return READSTAT_HANDLER_ABORT;
  }
}

int real_on_variable(int index, readstat_variable_t *var, const char *val_labels, VarCtx *vc,
                     RsContext *c) {
  // New slots start at -1. If index 5 came first, the vector would grow to 6 slots, with 0 to 4
  // marked as having no column.
  if (c->index_of.size() <= static_cast<size_t>(index)) {
    c->index_of.resize(static_cast<size_t>(index) + 1, -1);
  }
  RsColumn col;
  const char *nm = readstat_variable_get_name(var);
  const char *lb = readstat_variable_get_label(var);
  col.name = nm ? nm : "";
  col.label = lb ? lb : "";
  col.is_string = readstat_variable_get_type_class(var) == READSTAT_TYPE_CLASS_STRING;
  // Only numeric variables get a date kind, so later code may take a set date kind to mean that
  // num holds the values.
  if (!col.is_string) {
    col.date = date_kind(vc->ftype, readstat_variable_get_format(var));
  }
  // Only the set's name is stored. The labels are looked up after the parse, when on_value_label
  // has received them whatever their place in the file.
  col.has_value_labels = val_labels != nullptr && *val_labels != '\0';
  if (col.has_value_labels)
    col.label_set = val_labels;
  // Taken before the push, when the size is still the position the new column will get.
  c->index_of[static_cast<size_t>(index)] = static_cast<int>(c->cols.size());
  c->cols.push_back(std::move(col));
  return READSTAT_HANDLER_OK;
}

// Codes are stored as doubles, the type of RsColumn::num, so labels_cover can look them up
// directly. A code given twice in one set keeps its later label.
int on_value_label(const char *set, readstat_value_t value, const char *label, void *ctx) {
  RsContext *c = static_cast<VarCtx *>(ctx)->rs;
  if (set == nullptr || label == nullptr || readstat_value_is_system_missing(value))
    return READSTAT_HANDLER_OK;
  readstat_type_t t = readstat_value_type(value);
  if (t == READSTAT_TYPE_STRING)
    return READSTAT_HANDLER_OK; // labels of text values: the texts stay
  try {
    c->label_sets[set][readstat_double_value(value)] = label;
  } catch (const std::bad_alloc &) {
    c->oom = true;
    return READSTAT_HANDLER_ABORT;
  }
  return READSTAT_HANDLER_OK;
}

// A numeric column whose every value has a label in its set becomes the
// texts of those labels (a string-valued series): the coded variable as its
// categories. False when some value has no label (the codes stay).
bool labels_cover(const RsColumn &rc, const RsContext &rs, size_t n, TextColumn *out) {
  // A set that is named by the column but was not delivered, or is empty, counts as no cover.
  auto it = rs.label_sets.find(rc.label_set);
  if (it == rs.label_sets.end() || it->second.empty())
    return false;
  const auto &labels = it->second;
  // The whole column is checked before anything is pushed, so out stays untouched on false. With
  // labels for 1 and 2, the values 1, 2, 1 pass and 1, 2, 3 fail. Missing values need no label.
  for (size_t i = 0; i < n; i++) {
    double x = i < rc.num.size() ? rc.num[i] : NAN;
    if (std::isfinite(x) && labels.find(x) == labels.end())
      return false;
  }
  for (size_t i = 0; i < n; i++) {
    double x = i < rc.num.size() ? rc.num[i] : NAN;
    if (std::isfinite(x))
      out->push(labels.at(x));
    else
      out->push(std::string_view());
  }
  return true;
}

// Called per cell. It stores the value at row obs of its column, first padding rows that were not
// delivered, so that position in the vector equals row number.
int on_value(int obs, readstat_variable_t *var, readstat_value_t value, void *ctx) {
  auto *vc = static_cast<VarCtx *>(ctx);
  RsContext *c = vc->rs;
  int idx = readstat_variable_get_index(var);
  // A value for a variable that was not declared has no column to go to and ends the parse.
  if (obs < 0 || idx < 0 || static_cast<size_t>(idx) >= c->index_of.size() ||
      c->index_of[static_cast<size_t>(idx)] < 0) {
    return READSTAT_HANDLER_ABORT;
  }
  RsColumn &col = c->cols[static_cast<size_t>(c->index_of[static_cast<size_t>(idx)])];
  size_t row = static_cast<size_t>(obs);
  if (row + 1 > static_cast<size_t>(c->rows)) {
    c->rows = static_cast<long>(row + 1);
  }
  try {
    if (col.is_string) {
      // Rows arrive in order; pad any that a file skipped.
      if (col.text.size() < row) {
        col.text.push_missing(row - col.text.size());
      }
      const char *s =
          readstat_value_is_missing(value, var) ? nullptr : readstat_string_value(value);
      col.text.push(s ? std::string_view(s) : std::string_view());
    } else {
      // With 3 values held and row 5 arriving, two NaN are added and the value then lands at
      // position 5.
      if (col.num.size() < row) {
        col.num.resize(row, NAN);
      }
      double x = NAN;
      if (!readstat_value_is_missing(value, var)) {
        // Each numeric width is read by its own accessor. A value of another type leaves x at NaN.
        switch (readstat_value_type(value)) {
        case READSTAT_TYPE_INT8:
          x = readstat_int8_value(value);
          break;
        case READSTAT_TYPE_INT16:
          x = readstat_int16_value(value);
          break;
        case READSTAT_TYPE_INT32:
          x = readstat_int32_value(value);
          break;
        case READSTAT_TYPE_FLOAT:
          x = readstat_float_value(value);
          break;
        case READSTAT_TYPE_DOUBLE:
          x = readstat_double_value(value);
          break;
        default:
          break;
        }
      }
      col.num.push_back(x);
    }
  } catch (const std::bad_alloc &) {
    c->oom = true;
    // The exception's own text becomes the reason shown in readstat_read's message.
    return READSTAT_HANDLER_ABORT;
  } catch (const std::length_error &e) {
    c->error = e.what();
    return READSTAT_HANDLER_ABORT;
  }
  return READSTAT_HANDLER_OK;
}

// Keeps the first message only, so a reason already set by a handler is not overwritten. Trailing
// blanks and newlines go because the text is later put inside parentheses.
void on_error(const char *msg, void *ctx) {
  auto *vc = static_cast<VarCtx *>(ctx);
  if (vc->rs->error.empty() && msg != nullptr) {
    vc->rs->error = msg;
    while (!vc->rs->error.empty() &&
           (vc->rs->error.back() == '\n' || vc->rs->error.back() == ' ')) {
      vc->rs->error.pop_back();
    }
  }
}

// Writes the period label that guess_calendar is then tried on. NaN gives an empty label.
std::string date_label(DateKind k, double v) {
  if (std::isnan(v)) {
    return "";
  }
  char buf[32];
  long iv = static_cast<long>(std::floor(v));
  switch (k) {
  case DK_DAYS1960:
    epoch_day_to_string(buf, epoch_day_from_ymd(1960, 1, 1) + iv);
    return buf;
  // Seconds since 14 October 1582, with 86400 to a day: 172800 is two days after that date. The
  // floor drops the time of day.
  case DK_SPSS_SECONDS:
    epoch_day_to_string(buf, epoch_day_from_ymd(1582, 10, 14) +
                                 static_cast<long>(std::floor(v / 86400.0)));
    return buf;
  case DK_QUARTERS1960: {
    // Rounds the year down for dates before 1960, where plain integer division would round towards
    // zero. For -1 the year is 1960 - (1 + 3) / 4 = 1959 and the quarter -1 + 4 + 1 = 4, "1959Q4";
    // 5 gives "1961Q2".
    long y = 1960 + (iv >= 0 ? iv / 4 : -((-iv + 3) / 4));
    long q = iv - (y - 1960) * 4 + 1;
    g_snprintf(buf, sizeof buf, "%ldQ%ld", y, q);
    return buf;
  }
  case DK_MONTHS1960: {
    // The same rounding with twelve periods: -1 gives "1959M12" and 14 gives "1961M03".
    long y = 1960 + (iv >= 0 ? iv / 12 : -((-iv + 11) / 12));
    long m = iv - (y - 1960) * 12 + 1;
    g_snprintf(buf, sizeof buf, "%ldM%02ld", y, m);
    return buf;
  }
  case DK_YEARS:
    g_snprintf(buf, sizeof buf, "%ld", iv);
    return buf;
  default:
    return "";
  }
}

// The default must stay in step with readstat_read, where types not listed go to the sas7bdat
// parser.
const char *format_name(int ftype) {
  switch (ftype) {
  case VEMZO_FILE_DTA:
    return "Stata";
  case VEMZO_FILE_SAV:
    return "SPSS";
  case VEMZO_FILE_SPSS_POR:
    return "SPSS portable";
  case VEMZO_FILE_XPORT:
    return "SAS transport";
  default:
    return "SAS";
  }
}

// Parses the file into rs, sorts out failures, then moves the columns into an ImportTable. Returns
// NULL with *err set on failure.
Dataset *readstat_read(const char *fname, int ftype, OptionFlags opt, PrintBuffer *prn, int *err) {
  std::string src = import_display_name(fname);
  if (vemzo_test_fopen(fname, "rb") != 0) {
    vemzo_errmsg_sprintf("Couldn't open %s", fname);
    *err = E_FOPEN;
    return nullptr;
  }
  RsContext rs;
  VarCtx vc{&rs, ftype};
  readstat_parser_t *p = readstat_parser_init();
  if (p == nullptr) {
    *err = E_ALLOC;
    return nullptr;
  }
  // on_metadata takes an RsContext, but the library passes the same VarCtx to each handler, so
  // this wrapper unpacks it.
  readstat_set_metadata_handler(p, [](readstat_metadata_t *md, void *ctx) {
    return on_metadata(md, static_cast<VarCtx *>(ctx)->rs);
  });
  readstat_set_variable_handler(p, on_variable);
  readstat_set_value_handler(p, on_value);
  readstat_set_value_label_handler(p, on_value_label);
  readstat_set_error_handler(p, on_error);
  readstat_error_t rerr;
  switch (ftype) {
  case VEMZO_FILE_DTA:
    rerr = readstat_parse_dta(p, fname, &vc);
    break;
  case VEMZO_FILE_SAV:
    rerr = readstat_parse_sav(p, fname, &vc);
    break;
  case VEMZO_FILE_SPSS_POR:
    rerr = readstat_parse_por(p, fname, &vc);
    break;
  case VEMZO_FILE_XPORT:
    rerr = readstat_parse_xport(p, fname, &vc);
    break;
  default:
    rerr = readstat_parse_sas7bdat(p, fname, &vc);
    break;
  }
  // Freed before the result is examined, so that the early returns below need not do it.
  readstat_parser_free(p);
  // Must come before the rerr test: the abort that follows a memory failure also makes the parse
  // return an error.
  if (rs.oom) {
    vemzo_errmsg_sprintf("%s: out of memory", src.c_str());
    *err = E_ALLOC;
    return nullptr;
  }
  if (rerr != READSTAT_OK) {
    std::string why = rs.error.empty() ? readstat_error_message(rerr) : rs.error;
    vemzo_errmsg_sprintf("%s: not a readable %s file (%s)", src.c_str(), format_name(ftype),
                         why.c_str());
    *err = (rerr == READSTAT_ERROR_OPEN) ? E_FOPEN : E_DATA;
    return nullptr;
  }
  if (rs.cols.empty()) {
    vemzo_errmsg_sprintf("%s: the file holds no variables", src.c_str());
    *err = E_DATA;
    return nullptr;
  }
  size_t n = static_cast<size_t>(rs.rows);
  ImportTable tab;
  tab.source = src;
  tab.nrows = n;
  int value_labelled = 0;
  int coded = 0;
  for (size_t j = 0; j < rs.cols.size(); j++) {
    RsColumn &rc = rs.cols[j];
    // Tried only when other variables remain to be data and the 'A' option is off. A set date kind
    // implies a numeric column.
    if (j == 0 && rc.date != DK_NONE && rs.cols.size() > 1 && !(opt & vemzo_opt('A'))) {
      // A date variable first: try it as the calendar.
      TextColumn lab;
      rc.num.resize(n, NAN);
      for (size_t i = 0; i < n; i++) {
        lab.push(date_label(rc.date, rc.num[i]));
      }
      CalendarGuess g;
      if (guess_calendar(lab, g)) {
        tab.has_labels = true;
        tab.label_heading = rc.name;
        tab.labels = std::move(lab);
        // Used as labels, the variable is not added as a series too. If no calendar is found, it
        // falls through and is kept as plain numbers.
        continue;
      }
    }
    ImportColumn c;
    c.name = rc.name;
    c.label = rc.label;
    TextColumn labelled;
    if (!rc.is_string && rc.has_value_labels && labels_cover(rc, rs, n, &labelled)) {
      c.is_string = true;
      c.texts = std::move(labelled);
      coded++;
    } else if (rc.is_string) {
      c.is_string = true;
      if (rc.text.size() < n) {
        rc.text.push_missing(n - rc.text.size());
      }
      c.texts = std::move(rc.text);
    } else {
      // At least one element is requested, because g_try_malloc returns NULL for size 0 and that
      // would look like a failure.
      c.values = static_cast<double *>(g_try_malloc(std::max<size_t>(n, 1) * sizeof(double)));
      if (c.values == nullptr) {
        *err = E_ALLOC;
        return nullptr;
      }
      for (size_t i = 0; i < n; i++) {
        c.values[i] = i < rc.num.size() ? rc.num[i] : NAN;
      }
      // Swapping with an empty vector gives the memory back at once; clear() would keep the
      // capacity while later columns are copied.
      std::vector<double>().swap(rc.num);
      value_labelled += rc.has_value_labels;
    }
    tab.cols.push_back(std::move(c));
  }
  pprintf(prn, "Reading %s (%s)\n", src.c_str(), format_name(ftype));
  if (coded > 0) {
    pprintf(prn, "%d variable%s with value labels read as %s labels\n", coded, coded > 1 ? "s" : "",
            coded > 1 ? "their" : "its");
  }
  if (value_labelled > 0) {
    pprintf(prn,
            "%d variables carry value labels that leave some values unlabelled; their numeric "
            "codes are kept\n",
            value_labelled);
  }
  // Passes 'A' whenever no label column was found, whatever opt held, since the first variable has
  // already been judged above.
  return import_table_to_dataset(tab, tab.has_labels ? 0 : vemzo_opt('A'), prn, err);
}

// ---- Writing Stata files ------------------------------------------------------------

ssize_t write_bytes(const void *data, size_t len, void *ctx) {
  // A short write gives -1, which ReadStat takes as a failed write, so a full disk ends the export
  // with an error.
  FILE *fp = static_cast<FILE *>(ctx);
  return fwrite(data, 1, len, fp) == len ? static_cast<ssize_t>(len) : -1;
}

} // namespace

int import_readstat_file(const char *fname, int ftype, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn) {
  int err = 0;
  Dataset *nd = run_reader<Dataset *>(
      fname, &err, [&]() { return readstat_read(fname, ftype, opt, prn, &err); });
  if (nd == nullptr) {
    // Guards against a NULL dataset with no code set, which would otherwise look like success.
    return err ? err : E_DATA;
  }
  return merge_imported_dataset(dset, nd, opt, prn);
}

int dta_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return import_readstat_file(fname, VEMZO_FILE_DTA, dset, opt, prn);
}

int sav_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return import_readstat_file(fname, VEMZO_FILE_SAV, dset, opt, prn);
}

int xport_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return import_readstat_file(fname, VEMZO_FILE_XPORT, dset, opt, prn);
}

// Writes the current sample only, from sample_first to sample_last. No more work is done once rerr
// is set, and the result decides between commit and abort.
int write_dta_file(const char *fname, const int *list, const Dataset *dset) {
  std::vector<int> series;
  if (int rc = series_list_to_write(list, dset, 1, series); rc != 0) {
    return rc;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open(fname, &err);
  if (af == nullptr) {
    return err ? err : E_FOPEN;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  readstat_writer_t *w = readstat_writer_init();
  readstat_set_data_writer(w, write_bytes);
  readstat_writer_set_file_format_version(w, 118);
  std::vector<readstat_variable_t *> vars;
  for (int v : series) {
    readstat_variable_t *rv;
    if (is_string_valued(dset, v)) {
      // The column width is fixed before any row is written, so the sample is scanned for its
      // longest string. Starting at 1 keeps a column with only empty or missing strings from
      // having width 0.
      size_t width = 1;
      for (int t = t1; t <= t2; t++) {
        const char *s = series_get_string_for_obs(dset, v, t);
        if (s != nullptr) {
          width = std::max(width, strlen(s));
        }
      }
      rv = readstat_add_variable(w, series_get_name(dset, v), READSTAT_TYPE_STRING,
                                 std::min<size_t>(width, 2045));
    } else {
      rv = readstat_add_variable(w, series_get_name(dset, v), READSTAT_TYPE_DOUBLE, 0);
    }
    const char *lb = series_get_label(dset, v);
    if (lb != nullptr && *lb != '\0') {
      std::string cut(lb);
      if (cut.size() > 80) {
        cut.resize(80);
      }
      readstat_variable_set_label(rv, cut.c_str());
    }
    // Kept parallel to series: vars[k] is the ReadStat variable for series[k], which the row loop
    // relies on.
    vars.push_back(rv);
  }
  // The row count is declared up front, so the loop below must write exactly t2 - t1 + 1 rows.
  readstat_error_t rerr = readstat_begin_writing_dta(w, fp, t2 - t1 + 1);
  for (int t = t1; rerr == READSTAT_OK && t <= t2; t++) {
    rerr = readstat_begin_row(w);
    for (size_t k = 0; rerr == READSTAT_OK && k < series.size(); k++) {
      int v = series[k];
      if (is_string_valued(dset, v)) {
        const char *s = series_get_string_for_obs(dset, v, t);
        std::string cut = s ? s : "";
        // The same limit as the declared width, so a long string cannot exceed its column.
        if (cut.size() > 2045) {
          cut.resize(2045);
        }
        rerr = readstat_insert_string_value(w, vars[k], cut.c_str());
      } else {
        double x = dset->values[v][t];
        rerr = std::isnan(x) ? readstat_insert_missing_value(w, vars[k])
                             : readstat_insert_double_value(w, vars[k], x);
      }
    }
    if (rerr == READSTAT_OK) {
      rerr = readstat_end_row(w);
    }
  }
  if (rerr == READSTAT_OK) {
    rerr = readstat_end_writing(w);
  }
  // Freed on success and failure alike, before the file itself is committed or dropped.
  readstat_writer_free(w);
  if (rerr != READSTAT_OK) {
    vemzo_atomic_file_abort(af);
    vemzo_errmsg_sprintf("Couldn't write %s: %s", fname, readstat_error_message(rerr));
    return E_FOPEN;
  }
  return vemzo_atomic_file_commit(af);
}
