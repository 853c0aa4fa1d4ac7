// Shared by the importers (delimited text, spreadsheets, other packages' files):
// a column-wise table of what was read, and its conversion into a Dataset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vemzo/errors.h"

#include "vemzo/dataset.h"

struct PrintBuffer;

// A column of texts kept in one arena: entry i is data[off[i] .. off[i+1]).
// An empty entry stands for a missing value.
// (off stays empty until the first entry: a wide file has many columns.)
struct TextColumn {
  std::string data;
  std::vector<uint32_t> off;

  size_t size() const { return off.empty() ? 0 : off.size() - 1; }
  std::string_view at(size_t i) const {
    return std::string_view(data.data() + off[i], off[i + 1] - off[i]);
  }
  void push(std::string_view s) {
    if (off.empty()) {
      off.push_back(0);
    }
    if (s.size() > UINT32_MAX - data.size()) {
      // Offsets are 32 bits: refuse rather than wrap (run_reader reports it).
      throw std::length_error("a text column holds more than 4 GiB");
    }
    data.append(s.data(), s.size());
    off.push_back(static_cast<uint32_t>(data.size()));
  }
  void push_missing(size_t n) {
    if (off.empty()) {
      off.push_back(0);
    }
    off.insert(off.end(), n, static_cast<uint32_t>(data.size()));
  }
  void clear() {
    data.clear();
    off.clear();
  }
};

// One column of an import: numeric (values, g_malloc'd, at least nrows long)
// or string-valued (texts, one per row).
struct ImportColumn {
  std::string name;       // the heading as read ("" when none)
  std::string label;      // a description for the series ("" when none)
  bool is_string = false; // true: texts holds the values
  double *values = nullptr;
  TextColumn texts;

  ImportColumn() = default;
  ImportColumn(const ImportColumn &) = delete;
  ImportColumn &operator=(const ImportColumn &) = delete;
  ImportColumn(ImportColumn &&o) noexcept;
  ImportColumn &operator=(ImportColumn &&o) noexcept;
  ~ImportColumn();
};

// What an importer read, before it becomes a dataset.
struct ImportTable {
  std::string source; // the file's base name, for messages
  size_t nrows = 0;
  bool has_labels = false; // labels holds the first column's texts
  std::string label_heading;
  TextColumn labels;
  std::vector<ImportColumn> cols;
};

// Text columns of tab that hold only TRUE and FALSE (in any case; empty
// entries are missing) become numeric columns of 1 and 0, as a delimited
// file written by a spreadsheet or R holds its logical columns. Returns the
// number of columns changed; 0 with E_ALLOC in *err when memory ran out.
int logical_columns_to_numbers(ImportTable &tab, int *err);

// Observation labels recognised as a calendar.
struct CalendarGuess {
  int pd = 0;                // frequency: 1 annual, 4, 12, 5/6/7 daily, 52 weekly, 10 decennial
  std::string stobs;         // first observation in the form simple_set_obs takes
  bool date_markers = false; // daily data with gaps: keep the dates as markers
  std::string description;   // e.g. "quarterly dates 1990:1 - 2000:4"
};

// Tries to read labels (n entries) as consecutive dates of one frequency.
// Returns true and fills guess when they are.
bool guess_calendar(const TextColumn &labels, CalendarGuess &guess);

// Non-zero when a first-column heading invites reading the column as
// observation labels ("", "obs", "date", "year", "period", ...).
bool obs_like_heading(std::string_view s);

// The names given so far by make_series_name, and the next suffix to try
// for each name that was taken, so that naming k columns costs O(k).
struct UsedNames {
  std::unordered_set<std::string> names;
  std::unordered_map<std::string, int> next_suffix;
};

// Makes a valid, unused series name from a heading: characters that may not
// stand in a name become '_', a name must start with a letter, at most
// VNAMELEN - 1 bytes; empty headings become "v<col>". used collects the names
// given so far (and "const", "index", "time" are never given).
std::string make_series_name(std::string_view heading, int col, UsedNames &used);

// Most columns an importer takes from one file; a wider file is refused
// with an error naming it.
constexpr size_t MAX_IMPORT_COLUMNS = 1u << 20;

std::string import_display_name(const char *fname);

// Runs a reader step, turning a std::bad_alloc thrown inside into E_ALLOC;
// an out-of-memory failure always leaves a message naming the file (and a
// std::length_error, a size past a reader's limit, is E_DATA).
void note_out_of_memory(const char *fname);
template <class R, class F> R run_reader(const char *fname, int *err, F &&f) {
  try {
    R r = f();
    if (*err == E_ALLOC) {
      note_out_of_memory(fname);
    }
    return r;
  } catch (const std::bad_alloc &) {
    *err = E_ALLOC;
    note_out_of_memory(fname);
    return R{};
  } catch (const std::length_error &e) {
    *err = E_DATA;
    vemzo_errmsg_sprintf("%s: %s", import_display_name(fname != nullptr ? fname : "").c_str(),
                         e.what());
    return R{};
  }
}

// Turns the table into a new dataset (the table's arrays are taken over or
// freed). opt: A the first column is data (no labels). Notes on names and
// labels go to prn (may be NULL). NULL on failure with *err set and the
// pending message naming tab.source. prepared, when not NULL, is a dataset
// made beforehand (create_new_dataset(1, tab.nrows, 0)) to build on, so that
// a reader can have its constant filled while it reads; the call takes it
// over whatever happens, and makes its own when the sizes differ.
Dataset *import_table_to_dataset(ImportTable &tab, OptionFlags opt, PrintBuffer *prn, int *err,
                                 Dataset *prepared = nullptr);

// Puts a newly read dataset into the caller's: an empty dset takes it over,
// one holding data gets it appended (dataset_append with opt). newset is
// destroyed in any case. Returns 0 or the append error.
int merge_imported_dataset(Dataset *dset, Dataset *newset, OptionFlags opt, PrintBuffer *prn);

// The base name of a path (for messages).
std::string import_display_name(const char *fname);

// Missing-value codes of imported text: "", "NA", "N/A", "#N/A", "NaN",
// ".", ".." and a few more (case-insensitive where sensible), plus the
// user's code when given (na_user, exact match).
bool is_import_na(std::string_view s, std::string_view na_user);

// Parses a whole field as a number: surrounding blanks allowed, a leading
// '+', and with dec_comma a ',' as decimal mark (only when the text has no
// '.'). Returns false for anything else. *used_comma is set when the comma
// form was needed.
bool parse_import_number(const char *s, size_t n, bool dec_comma, double *x, bool *used_comma);

// The plain decimal ("-12.5", at most 19 digits, no exponent) that starts at
// p, when it is exactly what parse_import_number gives for it: sets *x and
// returns where the number ends (at e or the first byte that cannot be
// part of it). NULL when the text is not such a number; a caller then
// falls back to parse_import_number on the whole field. The bytes from e
// up to readable (>= e) may be loaded, as they speed up the last digits,
// but are never part of the number.
const char *plain_decimal_prefix(const char *p, const char *e, const char *readable, double *x);

// The series a writer puts out, into series (appended in order): the ids in list (list[0]
// is the count) or, with list == nullptr, every series from 1 on. An id below first_id or
// past the dataset is an error, and so is an empty choice or a dataset without data.
// Returns 0, or E_DATA with the error message set.
int series_list_to_write(const int *list, const Dataset *dset, int first_id,
                         std::vector<int> &series);
