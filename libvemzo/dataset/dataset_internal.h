// Helpers shared by the dataset sources (not part of the public interface).
#pragma once

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "libvemzo/dataset/series_store.h"
#include "vemzo/dataset.h"

// The strings of a string-valued series; code i is strs[i - 1].
struct SeriesTable {
  std::vector<std::string> strs;
  std::unordered_map<std::string, int> codes;
  std::vector<const char *> ptrs; // strs as C strings, kept in step

  int add(const std::string &s); // code of s, added when absent
  int code_of(const std::string &s) const;
};

// Series names to numbers, so that a lookup does not scan every name.
// Empty names are not indexed. The index notices a names array that was
// replaced or resized behind its back and is rebuilt then; names written in
// place are announced with dataset_series_name_changed.
struct SeriesNameIndex {
  std::unordered_map<std::string, int> ids; // name -> lowest series number holding it
  std::vector<std::string> key_of;          // the name each series is indexed under
  char **names_seen = nullptr;              // the arrays the index describes
  int count_seen = -1;
  bool stale = true;
  bool has_dups = false; // two series held one name at some point
  // Allocated length of the series arrays when this record knows it, so that
  // adding series one by one grows them geometrically.
  double **values_seen = nullptr;
  int slots = 0;
};

void series_name_index_free(Dataset *dset);

// Name comparisons made by lookups so far (for tests of the index's cost).
long long series_name_compare_count();

SeriesTable *series_table_copy(const SeriesTable *st);
void series_table_free(SeriesTable *st);

// The full data behind a complex sub-sample or a resample.
struct FullSampleStash {
  int obs_count = 0;
  int frequency = 1;
  int structure = DS_CROSS_SECTION;
  double start_number = 1;
  char start_label[OBSLEN] = "1";
  char end_label[OBSLEN] = "";
  int sample_first = 0;
  int sample_last = -1;
  char marker_kind = MARKERS_NONE;
  char **obs_markers = nullptr;
  int panel_time_frequency = 0;
  double panel_time_start = 0;
  // Full-length values per series, in step with the dataset's series
  // numbers; NULL for a series made while sub-sampled.
  std::vector<double *> values;
  // Full-data row of each current observation.
  std::vector<int> rows;
  bool resampled = false;
  unsigned int resample_seed = 0; // the seed a resample was drawn with
};

void stash_free(FullSampleStash *st);

// Copies the calendar fields (observation count, frequency, structure,
// start, end label, panel time) from src to dst: a dataset and its
// full-sample stash name them alike.
template <class Dst, class Src> void copy_calendar_fields(Dst &dst, const Src &src) {
  dst.obs_count = src.obs_count;
  dst.frequency = src.frequency;
  dst.structure = src.structure;
  dst.start_number = src.start_number;
  memcpy(dst.start_label, src.start_label, OBSLEN);
  memcpy(dst.end_label, src.end_label, OBSLEN);
  dst.panel_time_frequency = src.panel_time_frequency;
  dst.panel_time_start = src.panel_time_start;
}

// Allocation helpers: arrays are g_malloc'd; NULL on failure.
double *alloc_series(int n, double fill);
char **alloc_markers(int n);
void free_markers(char **S, int n);
char *alloc_name(const char *s); // VNAMELEN bytes, s cut to fit

// Frees one attribute record's contents and resets it.
void series_info_clear(SeriesInfo *info);
void series_info_copy(SeriesInfo *dst, const SeriesInfo *src);

// Copies s into dst (size bytes) cut at a UTF-8 character boundary.
void copy_cut(char *dst, const char *s, size_t size);

// Number of decimal digits of a positive integer.
int n_digits(int k);

// Label of observation t of a calendar described by the header fields
// (used for the full data of a stash too).
struct CalendarHeader {
  int frequency;
  int structure;
  double start_number;
  const char *start_label;
  int obs_count;
  char marker_kind;
  char **obs_markers;
};
CalendarHeader calendar_header_of(const Dataset *dset);
CalendarHeader calendar_header_of_stash(const FullSampleStash *st);
char *calendar_label(char *buf, int t, const CalendarHeader &h);

// Parses a label against a calendar: the 0-based position it names (which
// may lie outside 0..obs_count-1), or INT_MIN when it does not parse.
int calendar_position(const char *s, const CalendarHeader &h);

// Forgets dset as the dataset in use when it is (called on destruction).
void sample_forget_dataset(Dataset *dset);

// Header fields a block of observations t1..t2 of dset has when it stands
// alone: the calendar start moves to t1; a panel block that is not made of
// whole units, or a calendar that cannot follow, becomes undated with
// label_markers set (the old labels should become markers).
struct RangeHeader {
  int frequency;
  int structure;
  double start_number;
  char start_label[OBSLEN];
  bool label_markers;
};
RangeHeader header_for_range(const Dataset *dset, int t1, int t2);

// Asks for huge pages for the whole 2 MB pages inside [p, p + bytes) of a
// large block about to be filled (by threads, in any order, or by one long
// loop): far fewer page faults. Only a hint; nothing changes where the
// system does not give them.
void advise_huge_pages(void *p, size_t bytes);

// Writes a short text into the pending error message, naming a file.
void set_file_error(const char *fname, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
