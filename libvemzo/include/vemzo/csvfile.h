// Delimited text files: reading CSV (and tab, semicolon or space separated
// text) into a dataset, and writing series as delimited text.
#pragma once

#include <cstddef>

#include "vemzo/dataset.h"

struct PrintBuffer;

// ---- Reading -------------------------------------------------------------

// How a delimited file is read. csv_read_settings_default gives "find out
// from the file" for every field.
struct CsvReadSettings {
  char delimiter;        // ',', '\t', ';' or ' ' (runs of blanks); 0: detect
  int decimal_comma;     // 1: a ',' may be the decimal mark (never with the ',' delimiter);
                         // 0: allowed when the delimiter is not ','; -1: never
  int header;            // 1: the first line holds names; -1: it holds data; 0: detect
  int first_col_data;    // non-zero: the first column is data even when its heading
                         // looks like observation labels (option A)
  const char *na_string; // a further text that marks a missing value, or NULL
};

// Fills s with the automatic choices and the missing-value text set with
// set_csv_na_read_string (borrowed: valid until that is set again).
void csv_read_settings_default(CsvReadSettings *s);

// Reads a delimited text file (plain or gzip-compressed, UTF-8 with or without
// a byte-order mark, LF or CR LF line ends) into a new dataset.
//   Missing values: empty fields, "NA", ".", "N/A", "#N/A", "NaN" and the
//   settings' na_string. Quoted fields ("...", with "" for a quote) may hold
//   delimiters and line ends. A column whose first non-missing entry is not a
//   number becomes a string-valued series; in a numeric column a text that is
//   neither a number nor a missing code is an error.
//   The first column is read as observation labels when its heading looks
//   like one ("", "obs", "date", "year", "period", ...) or there is no header
//   and it is not numeric: consecutive dates give the dataset its frequency
//   and start (years "1990", quarters "1990Q1"/"1990:1", months
//   "1990M01"/"1990:01"/"1990-01", ISO days "2020-03-17" with 5, 6 or 7 days a
//   week, weeks); other labels become observation markers.
// opt: A the first column is data (as settings->first_col_data). settings
// NULL means csv_read_settings_default. prn (may be NULL) gets a report of
// what was found. The caller owns the result (destroy_dataset). NULL on
// failure with *err set (E_FOPEN cannot open; E_DATA malformed; E_ENCODING
// UTF-16 text; E_ALLOC) and the pending message naming the file and the line
// or column, e.g. "data.csv, line 7: expected 4 fields, found 3".
Dataset *csv_read_dataset(const char *fname, const CsvReadSettings *settings, OptionFlags opt,
                          PrintBuffer *prn, int *err);

// The same on text in memory (clipboard text, tests); name stands for the
// file in messages. buf need not be NUL-terminated.
Dataset *csv_read_buffer(const char *buf, size_t len, const char *name,
                         const CsvReadSettings *settings, OptionFlags opt, PrintBuffer *prn,
                         int *err);

// Reads fname with the default settings into a new dataset and then puts it
// into dset: an empty dset takes the data over, one that holds data gets them
// appended (option X: keep dset's sample range). On any failure dset is
// untouched. Returns 0 or an error code (message set).
int import_csv(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// import_csv with explicit settings.
int import_csv_with_settings(const char *fname, const CsvReadSettings *settings, Dataset *dset,
                             OptionFlags opt, PrintBuffer *prn);

// The extra missing-value text for reading (copied; NULL or "" clears it),
// and the current one ("" when none; borrowed until the next set).
void set_csv_na_read_string(const char *s);
const char *get_csv_na_read_string(void);

// Writes the first n lines of fname into prn (gzip read through). 0 or E_FOPEN.
int peek_at_csv(const char *fname, int n, PrintBuffer *prn);

// The series names a delimited file would give (the first column left out
// when it holds observation labels): *names gets a new array of *count
// strings (strings_array_free). With no header line the names are "v1"...
// and option H is added to *opt. Returns 0 or an error as csv_read_dataset.
int probe_csv(const char *fname, char ***names, int *count, OptionFlags *opt);

// ---- Writing -------------------------------------------------------------

// How series are written as delimited text.
struct CsvWriteSettings {
  char delimiter;        // ',', '\t', ';' or ' '
  char decpoint;         // '.' or ','
  const char *na_string; // text for a missing value (NULL: "NA")
  int obs_column;        // 1 write observation labels first, 0 leave them out,
                         // -1 write them for time series, panels and data with markers
  int digits;            // significant digits (1-17); 0: the csv_digits setting
  int header;            // non-zero: a first line of series names
};

// The settings the store command and the clipboard copies use: the export
// delimiter, decimal mark and missing-value text set below, labels as with
// obs_column -1, digits 0, header on.
void csv_write_settings_default(CsvWriteSettings *s);

// The process-wide export choices that the CSV options dialog sets.
void set_data_export_delimiter(char c);
char get_data_export_delimiter(void);
void set_data_export_decimal_comma(int on);
char get_data_export_decpoint(void);
// Missing-value text written to CSV (default "NA"); the getter's text is
// borrowed until the next set.
const char *get_csv_na_write_string(void);
void set_csv_na_write_string(const char *s);

// Writes the series of list (count-first; NULL = every series but the
// constant) over the current sample of dset to fname, atomically. String-
// valued series are written as their strings, quoted where needed. Returns 0,
// E_DATA (bad list, or the decimal mark equal to the delimiter, message set)
// or E_FOPEN (message naming the file; an existing file stays as it was).
int write_csv_file(const char *fname, const int *list, const Dataset *dset,
                   const CsvWriteSettings *settings);

// The store command's CSV writer: the default settings, with option X
// leaving the observation labels out and option R writing a space-separated
// file without quotes around names.
int write_data_csv(const char *fname, const int *list, const Dataset *dset, OptionFlags opt);

// Prints the series of list in columns into prn (the clipboard copies and
// series windows): delimited text with the export settings, or an RTF table
// when prn's format is RTF. A header line, then one line per observation of
// the sample, or of the observations in obsvec (count-first, 0-based) when
// given. Option X leaves the observation labels out. Returns 0 or
// E_DATA/E_ALLOC.
int print_data_in_columns(const int *list, const int *obsvec, const Dataset *dset, OptionFlags opt,
                          PrintBuffer *prn);
