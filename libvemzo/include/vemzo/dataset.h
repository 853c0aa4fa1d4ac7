// The dataset record of the core library: series values and names, observation
// markers, the calendar header, the sample range, and per-series attributes.
#pragma once

#include <cstddef>

struct PrintBuffer;
struct SeriesTable;
struct FullSampleStash;
struct SeriesNameIndex;

// Bit set of command options: option letter A..Z is bit 0..25.
typedef unsigned int OptionFlags;

// The OptionFlags bit of an option letter ('A' to 'Z').
constexpr OptionFlags vemzo_opt(char letter) {
  return 1u << (letter - 'A');
}

// Sizes of fixed text buffers. Observation labels and markers hold at most
// OBSLEN - 1 bytes, room for a whole name of a country, firm or person
// (readers note any that are longer, cut at a UTF-8 boundary); series names
// at most VNAMELEN - 1 bytes.
constexpr int OBSLEN = 128;
constexpr int VNAMELEN = 32;

// DataFrequency values (Dataset.frequency) with a calendar of their own; any
// other positive number is a plain periodicity.
enum DataFrequency {
  FREQ_UNDATED = 1, // annual, or undated / cross-section
  FREQ_ANNUAL = 1,
  FREQ_QUARTERLY = 4,
  FREQ_DAILY5 = 5,
  FREQ_DAILY6 = 6,
  FREQ_DAILY7 = 7,
  FREQ_DECENNIAL = 10,
  FREQ_MONTHLY = 12,
  FREQ_HOURLY = 24,
  FREQ_WEEKLY = 52
};

// Dataset.structure.
enum DatasetStructure {
  DS_CROSS_SECTION = 0,
  DS_TIME_SERIES = 1,
  DS_STACKED_TIME_SERIES = 2, // panel: units stacked, each a run of periods
  DS_STACKED_CROSS_SECTION = 3,
  DS_PANEL_BY_INDEX = 4,     // a wizard choice only; never stored
  DS_SIDE_BY_SIDE = 5,       // a wizard choice only; never stored
  DS_SPECIAL_TIME_SERIES = 6 // time series with a non-standard frequency
};

// Dataset.marker_kind.
enum MarkerKind {
  MARKERS_NONE = 0,
  MARKERS_PRESENT = 1,
  MARKERS_DAILY_DATES = 2 // markers are ISO dates of daily data with gaps
};

// Series flags (series_set_flag, series_unset_flag, series_get_flags).
enum SeriesFlag {
  SERIES_DISCRETE = 1,
  SERIES_HIDDEN = 2,
  SERIES_GENERATED = 4,
  SERIES_MIDAS_ANCHOR = 8,
  SERIES_CODED = 64
};

// Compaction methods (series_get_compact_method).
enum CompactMethod {
  COMPACT_NONE = 0,
  COMPACT_SUM = 1,
  COMPACT_AVG = 2,
  COMPACT_SOP = 3,  // start of period
  COMPACT_EOP = 4,  // end of period
  COMPACT_WDAY = 5, // representative day
  COMPACT_SPREAD = 6
};

// Attributes of one series. Read and written through the series_* calls;
// strings are owned by the record (g_malloc'd).
struct SeriesInfo {
  char *label;               // description, NULL or "" when none
  char *display_name;        // name for graphs, NULL when none
  int parent_id;             // series this one was derived from (lags, dummies); 0 none
  int lag;                   // lag order when a lag of parent_id; 0 otherwise
  int transform;             // command code of the transformation that made it; 0 none
  int flags;                 // SeriesFlag bits
  int compact_method;        // CompactMethod; 0 none
  int orig_pd;               // frequency before expansion; 0 none
  int midas_period;          // MIDAS high-frequency period (m .. 1); 0 none
  int midas_freq;            // MIDAS high frequency of the group (anchor only); 0 none
  SeriesTable *string_table; // values of a string-valued series, or NULL
};

// The dataset. Fields up to panel_time_start are read by the programs
// directly. The cells of values, the names in series_names (buffers of
// VNAMELEN bytes) and the markers in obs_markers (buffers of OBSLEN bytes)
// may be written in place (a name written so is announced with
// dataset_series_name_changed); everything that changes a size, the
// calendar or the sample goes through the functions below.
//   values[v][t]: series v at observation t, NaN for missing; series 0 is
//     the constant (all 1) and is named "const".
//   obs_markers[t]: buffers of OBSLEN bytes, present when marker_kind != 0.
// While a sub-sample by condition is in force (complex_subsampled) the
// record holds only the selected observations; the full data wait in
// full_stash and come back with restore_full_sample.
struct Dataset {
  int series_count;    // series including the constant; 0 when no data
  int obs_count;       // observations
  int frequency;       // DataFrequency (or any positive periodicity)
  int structure;       // DatasetStructure
  double start_number; // first observation as a number (day number for dated daily/weekly)
  int sample_first;    // current sample range, 0-based, inclusive
  int sample_last;
  char start_label[OBSLEN]; // texts of the first and last observation
  char end_label[OBSLEN];
  double **values;      // NULL while the dataset holds no data
  char **series_names;  // series_count names of at most VNAMELEN - 1 bytes
  char marker_kind;     // MarkerKind
  char **obs_markers;   // obs_count markers, or NULL
  char *description;    // free text, or NULL
  char *subsample_mask; // full-length mask (1 = in sample) of a complex sub-sample, RESAMPLED_MASK,
                        // or NULL
  char *sample_restriction; // condition text that made the sub-sample, or NULL
  char *map_file;           // attached map file, or NULL
  int panel_time_frequency; // frequency of a panel's time dimension (0 none)
  double panel_time_start;  // start of a panel's time dimension
  // Beyond the fields the programs read:
  SeriesInfo *series_info;     // series_count attribute records
  char *panel_groups_name;     // series holding panel unit names, or NULL
  FullSampleStash *full_stash; // full data while complex-subsampled, else NULL
  SeriesNameIndex *name_index; // lookup of series by name, kept by the functions below
};

// Marks Dataset.subsample_mask of a resampled dataset (never dereferenced).
extern char vemzo_resampled_mask_marker;
#define RESAMPLED_MASK (&vemzo_resampled_mask_marker)

// ---- Life cycle -------------------------------------------------------

// A new empty dataset (no series, no observations, cross-section, frequency 1,
// start "1"). The caller owns it and frees it with destroy_dataset. NULL only
// when memory is exhausted.
Dataset *datainfo_new(void);

// Resets a header that holds no allocated data to the empty defaults of
// datainfo_new (a private header on the stack, for example).
void datainfo_init(Dataset *dset);

// Gives the header plain observation numbers 1..obs_count (cross-section,
// frequency 1, no markers), keeping obs_count; the sample becomes the full range.
void dataset_obs_info_default(Dataset *dset);

// A new dataset with nvar series (the constant included, nvar >= 1) and nobs
// observations: the constant is 1, the others NaN and named "v1", "v2"...;
// with markers non-zero, empty observation markers are allocated. Undated
// (cross-section, start "1"). Caller owns it (destroy_dataset). NULL on
// bad sizes or lack of memory.
Dataset *create_new_dataset(int nvar, int nobs, int markers);

// Allocates values for nvar series and nobs observations in a dataset that
// holds none (constant 1, others NaN, names "v1"...), plus empty markers when
// markers is non-zero, and sets the sample to the full range. The calendar
// header is kept (end label recomputed). Returns 0, E_DATA for bad sizes or
// a dataset that already holds data, E_ALLOC.
int dataset_allocate(Dataset *dset, int nvar, int nobs, int markers);

// An empty dataset of n observations holding the constant and the series
// "index" (1..n), undated, in dset (whatever dset held is freed first).
// data_status and opt are unused; prn (may be NULL) gets a short note.
// Returns 0, E_DATA (n < 1) or E_ALLOC.
int open_nulldata(Dataset *dset, int data_status, int n, OptionFlags opt, PrintBuffer *prn);

// Frees the series values (and with them the series) of dset, leaving the
// header: values NULL, series_count 0, names and attributes gone.
void free_Z(Dataset *dset);

// Clears everything but the values (mode 0: the whole header back to the
// defaults; mode 1: only markers, description, sub-sample mask, restriction
// and map file). Call free_Z first to clear values too.
void clear_datainfo(Dataset *dset, int mode);

// Frees the dataset and all it holds. NULL is allowed.
void destroy_dataset(Dataset *dset);

// A deep copy of dset (all series, all observations of the current record,
// attributes, markers, header; not a stashed full sample: a complex
// sub-sample copies as the data it shows). Caller owns it. NULL on lack of memory.
Dataset *dataset_copy(const Dataset *dset);

// Moves everything src holds into dst (whose previous contents are freed)
// and leaves src empty as from datainfo_new. The way a dataset read into a
// new record replaces the one in use without changing its address.
void dataset_take_over(Dataset *dst, Dataset *src);

// Non-zero when dset holds series values.
int dataset_has_data(const Dataset *dset);

// ---- Series ----------------------------------------------------------

// Appends n series of NaN named "" (callers name them). Returns 0, E_DATA, E_ALLOC.
int dataset_add_series(Dataset *dset, int n);

// Appends one series that takes over x (g_malloc'd, obs_count values; the
// dataset owns it afterwards, also on failure). Named "". Returns 0 or E_ALLOC.
int dataset_add_allocated_series(Dataset *dset, double *x);

// Appends one series named name (copied; must be a valid new name) with a
// copy of x (obs_count values) or NaN when x is NULL. Returns 0, E_BADNAME,
// E_EXISTS or E_ALLOC. The new series is series_count - 1.
int dataset_add_named_series(Dataset *dset, const char *name, const double *x);

// Replaces the values and label of series v (1 <= v < series_count): with
// mode 1 the dataset takes over x (g_malloc'd), with mode 0 x is copied.
// descrip NULL keeps the label. Returns 0, E_DATA or E_ALLOC.
int dataset_replace_series(Dataset *dset, int v, double *x, const char *descrip, int mode);

// Copies x[t1..t2] into series v at t1..t2, NaN elsewhere; sets the label
// when descrip is not NULL. Returns 0 or E_DATA.
int dataset_replace_series_data(Dataset *dset, int v, const double *x, int t1, int t2,
                                const char *descrip);

// Drops series v (1 <= v < series_count); later series move down by one,
// parent numbers are adjusted. Returns 0 or E_DATA.
int dataset_drop_variable(Dataset *dset, int v);

// Drops the series of the count-first list (series 0 is never dropped;
// duplicates ignored). *renumbered (may be NULL) becomes 1 when a series
// that stays changed its number. prn may be NULL. Returns 0 or E_DATA.
int dataset_drop_listed_variables(int *list, Dataset *dset, int *renumbered, PrintBuffer *prn);

// Drops the last n series. Returns 0 or E_DATA.
int dataset_drop_last_variables(Dataset *dset, int n);

// Drops every hidden series numbered vmin or above (vmin 0 means all).
int dataset_destroy_hidden_variables(Dataset *dset, int vmin);

// Renames series v. The name must be valid (letter first, letters, digits,
// '_', at most VNAMELEN - 1 bytes) and not name another series. Returns 0,
// E_DATA (bad v), E_BADNAME or E_EXISTS.
int dataset_rename_series(Dataset *dset, int v, const char *name);

// Moves series v to number newv (both >= 1), shifting those between.
// Returns 0 or E_DATA.
int dataset_renumber_variable(int v, int newv, Dataset *dset);

// Non-zero when name is a valid series name (letter first, then ASCII
// letters, digits or '_', at most VNAMELEN - 1 bytes).
int vemzo_is_valid_series_name(const char *name);

// The number of the series named name, or -1 when there is none. Takes
// constant time: names are found through an index that the functions of this
// header keep up to date.
int current_series_index(const Dataset *dset, const char *name);

// Tells the name index that series_names[v] was written in place (v = -1:
// any number of names). Names written right after dataset_allocate, before
// any lookup, need no call.
void dataset_series_name_changed(Dataset *dset, int v);

// The number of the series named name, or series_count when there is none.
int series_index(const Dataset *dset, const char *name);

// ---- Series attributes ----------------------------------------------
// v must lie in 0..series_count-1; getters return 0 / "" / NULL for a bad v,
// setters do nothing then.

// The label (description); "" when none. Borrowed.
const char *series_get_label(const Dataset *dset, int v);
// Sets the label to a copy of label ("" or NULL clears it).
void series_set_label(Dataset *dset, int v, const char *label);
// Same as series_set_label (the name the description editors use).
void series_record_label(Dataset *dset, int v, const char *label);
// The display (graph) name; "" when none. Borrowed.
const char *series_get_display_name(const Dataset *dset, int v);
void series_set_display_name(Dataset *dset, int v, const char *name);
void series_record_display_name(Dataset *dset, int v, const char *name);
// The series' name. Borrowed.
const char *series_get_name(const Dataset *dset, int v);

int series_get_parent_id(const Dataset *dset, int v);
void series_set_parent_id(Dataset *dset, int v, int parent);
int series_get_lag(const Dataset *dset, int v);
void series_set_lag(Dataset *dset, int v, int lag);
int series_get_transform(const Dataset *dset, int v);
void series_set_transform(Dataset *dset, int v, int transform);
int series_get_flags(const Dataset *dset, int v);
void series_set_flag(Dataset *dset, int v, int flag);
void series_unset_flag(Dataset *dset, int v, int flag);
int series_is_hidden(const Dataset *dset, int v);
int series_is_discrete(const Dataset *dset, int v);
void series_set_discrete(Dataset *dset, int v, int discrete);
int series_is_coded(const Dataset *dset, int v);
int series_is_generated(const Dataset *dset, int v);
// Non-zero when another series names v as its parent.
int series_is_parent(const Dataset *dset, int v);
int series_get_compact_method(const Dataset *dset, int v);
void series_set_compact_method(Dataset *dset, int v, int method);
int series_get_orig_pd(const Dataset *dset, int v);
void series_set_orig_pd(Dataset *dset, int v, int pd);
int series_get_midas_period(const Dataset *dset, int v);
void series_set_midas_period(Dataset *dset, int v, int period);
int series_get_midas_freq(const Dataset *dset, int v);
void series_set_midas_freq(Dataset *dset, int v, int freq);
// Non-zero when v is the first series of a MIDAS group.
int series_is_midas_anchor(const Dataset *dset, int v);
void series_set_midas_anchor(Dataset *dset, int v, int anchor);
// Non-zero when the count-first list is a MIDAS group in order: its first
// series the group's anchor, then the high-frequency periods m-1 down to 1
// (m the list's length, at least 2).
int dataset_is_midas_list(const int *list, const Dataset *dset);
// Non-zero when every non-missing value of v over the sample is an integer.
int series_is_integer_valued(const Dataset *dset, int v);
// Non-zero when some series 1.. has a non-empty label.
int dataset_has_var_labels(const Dataset *dset);

// ---- String-valued series -------------------------------------------
// A string-valued series holds codes 1..n (NaN missing) and a table of the
// n strings.

// Non-zero when series v has a string table.
int is_string_valued(const Dataset *dset, int v);

// Makes v string-valued from one string per observation (NULL or "" are
// missing): distinct strings get codes 1, 2, ... in order of first
// appearance, and the values are overwritten with the codes. Returns 0,
// E_DATA or E_ALLOC.
int series_set_string_vals_from_obs(Dataset *dset, int v, const char *const *obs_strings);

// Attaches a table of n strings (copied) to v, whose values must be codes
// 1..n or NaN. Returns 0, E_DATA (a value is not a valid code) or E_ALLOC.
int series_set_string_table(Dataset *dset, int v, const char *const *strs, int n);

// Removes v's string table (the codes stay as numbers).
void series_destroy_string_table(Dataset *dset, int v);

// The table's strings (code i at index i-1) and their count in *n; borrowed,
// NULL when v is not string-valued. subsample is unused (the table covers
// the whole series).
const char **series_get_string_vals(const Dataset *dset, int v, int *n, int subsample);

// The string of series v at observation t, or NULL when missing or v is
// not string-valued. Borrowed.
const char *series_get_string_for_obs(const Dataset *dset, int v, int t);

// The code of str in v's table, or 0 when absent (or v not string-valued).
int series_get_string_code(const Dataset *dset, int v, const char *str);

// Adds str to v's table when absent; returns its code, or -1 when v is not
// string-valued.
int series_add_string_value(Dataset *dset, int v, const char *str);

// Prints v's string table ("Code  Value" lines) into prn. Returns 0 or E_DATA.
int series_table_print(const Dataset *dset, int v, PrintBuffer *prn);

// ---- Observations ----------------------------------------------------

// Appends n observations to every series (constant 1, others NaN; string
// series NaN; markers continue the calendar or are empty). opt: A plain
// append; T on a panel adds n time periods to each unit (n periods per unit)
// instead of n rows. Not allowed while complex-subsampled. The sample end
// moves to the new last observation when it was at the old one. Returns 0,
// E_DATA or E_ALLOC.
int dataset_add_observations(Dataset *dset, int n, OptionFlags opt);

// Drops the last n observations (0 < n < obs_count). Not allowed while
// complex-subsampled. Returns 0 or E_DATA.
int dataset_drop_observations(Dataset *dset, int n);

// Keeps only observations sample_first..sample_last (the data outside are
// gone; the calendar start moves). Returns 0 or E_ALLOC.
int dataset_shrink_obs_range(Dataset *dset);

// Allocates empty observation markers (marker_kind MARKERS_PRESENT).
// Returns 0 or E_ALLOC; existing markers are kept.
int dataset_allocate_obs_markers(Dataset *dset);

// Frees the observation markers (marker_kind MARKERS_NONE).
void dataset_destroy_obs_markers(Dataset *dset);

// Sets marker t to a copy of s cut to OBSLEN - 1 bytes at a UTF-8
// character boundary; allocates markers when needed. Returns 0 or E_DATA/E_ALLOC.
int dataset_set_obs_marker(Dataset *dset, int t, const char *s);

// Reads one marker per line (line ends LF or CR LF; a UTF-8 BOM is skipped;
// surrounding blanks and trailing empty lines dropped) into dset. The file
// must hold exactly obs_count markers. Returns 0, E_FOPEN (with a message
// naming the file) or E_DATA (count mismatch, empty marker, with the line).
int add_obs_markers_from_file(Dataset *dset, const char *fname);

// Writes each observation's marker and a line end to fname, atomically.
// Returns 0, E_DATA (no markers) or E_FOPEN.
int save_obs_markers_to_file(const Dataset *dset, const char *fname);

// Reads one series label per line for series 1, 2, ... (empty lines clear
// a label). The file must hold exactly series_count - 1 lines (trailing
// empty lines aside). Returns 0, E_FOPEN or E_DATA.
int add_var_labels_from_file(Dataset *dset, const char *fname);

// Writes the label of each series 1.. on its own line (empty line for none),
// atomically. Returns 0, E_DATA (no labels) or E_FOPEN.
int save_var_labels_to_file(const Dataset *dset, const char *fname);

// The longest observation label or marker over the sample, in characters.
int max_obs_marker_length(const Dataset *dset);

// Writes the observation's display text into obs (OBSLEN bytes): its marker
// when the dataset has markers, else its calendar label (ntolabel).
// Returns obs.
char *get_obs_string(char *obs, int t, const Dataset *dset);

// Sets the dataset's description to a copy of text (NULL clears it).
void dataset_set_description(Dataset *dset, const char *text);

// Sets the map file (copied; NULL clears it). Returns the stored path.
const char *dataset_set_mapfile(Dataset *dset, const char *fname);
const char *dataset_get_mapfile(const Dataset *dset);

// Sets the series whose strings name the panel units (NULL clears it).
void set_panel_groups_name(Dataset *dset, const char *vname);

// ---- Appending --------------------------------------------------------

// Merges addset into dset (addset is left untouched; the caller still owns it).
// Time series of the same frequency are matched by date: the target's
// observations are extended at either end to cover addset unless opt holds X
// (fixed sample range: observations outside the target's range are
// dropped). Undated data are matched by position: with the same number of
// observations the series are added side by side; when every series of
// addset already exists in dset and the counts differ, addset's rows are
// appended as new observations. Panels of the same structure and
// periodicity: side by side with the same count, else appended units.
// Series of the same name get addset's non-missing values at the matched
// observations; new series are added, NaN elsewhere; string-valued series
// are recoded into the target's table. Markers of appended rows come from
// addset. A summary goes to prn (may be NULL). On error dset is untouched.
// Returns 0, E_DATA (frequency or structure mismatch, nothing to match;
// the message says why) or E_ALLOC.
int dataset_append(Dataset *dset, const Dataset *addset, OptionFlags opt, PrintBuffer *prn);

// ---- Reordering and reshaping -----------------------------------------
// Each works on the whole dataset, is refused while a sub-sample by condition
// or a resample is in force, and leaves dset unchanged when it fails (with
// the pending error message set).

// Reorders all observations by the values of the series of the count-first
// list (the first key decides, later keys break ties); equal keys keep their
// order and missing values come last. opt D sorts in descending order.
// String-valued keys sort by their strings. Markers move with their rows;
// the sample range stays as positions. Only for undated data. Returns 0,
// E_ARGS (no key), E_DATA (a key is not a series), E_PDWRONG (time series or
// panel), E_NODATA or E_ALLOC.
int dataset_sort_by(Dataset *dset, const int *list, OptionFlags opt);

// Gives the one series of list (count-first) the ID number written in s,
// shifting the series between its old and new numbers by one. Series
// numbered fixmax or lower are in use elsewhere and must keep their numbers
// (fixmax 0: no limit). prn (may be NULL) gets a note. Returns 0, E_ARGS,
// E_DATA (not a series, the constant, a series in use), E_INVARG (s not a
// number in 1..series_count-1) or E_NODATA.
int renumber_series_with_checks(const int *list, const char *s, int fixmax, Dataset *dset,
                                PrintBuffer *prn);

// Completes the calendar of dated daily data at wkdays days a week
// (frequency..7): the dates come from the date markers of data read with
// gaps (marker_kind MARKERS_DAILY_DATES) or from the calendar, and a row of
// NA is inserted for each missing day from the first date to the last. The
// result is a plain daily time series of frequency wkdays starting at the
// first date, without date markers; the sample keeps its first and last
// dates. Returns 0 (also when nothing is missing), E_PDWRONG (not daily),
// E_INVARG (bad wkdays), E_DATA (a date missing, out of order or off a
// wkdays-day week), E_NODATA or E_ALLOC.
int dataset_pad_daily(Dataset *dset, int wkdays);

// Swaps observations and series: each series becomes an observation whose
// marker is the series name (cut to OBSLEN - 1 bytes), and each observation
// a series, named by its marker when all markers are valid distinct series
// names, else v1, v2... The result is undated with the full sample; labels
// and other series attributes are dropped, the description kept. Refused
// for string-valued series and for more than 100000 observations. Returns
// 0, E_DATA, E_NODATA or E_ALLOC.
int transpose_data(Dataset *dset);
