// The data-structure wizard as a state machine that knows nothing of GTK: what each of its
// twelve pages offers, where Forward and Back lead, the calendars it proposes, the panel
// dimensions and index variables it checks, and the command lines that apply the structure.
// The dialog (datawiz.cpp) shows one page at a time over it; tests drive it directly.
#pragma once

#include <string>
#include <vector>

#include <vemzo/dataset.h>

// DataWizardOptions.flags.
enum DataWizardFlags {
  DW_CREATE = 0x1,              // creation mode (File > New data set)
  DW_PURGE_MISSING = 0x2,       // "purge missing observations" chosen
  DW_NOBS_PRIME = 0x4,          // the observation count is 1 or an odd prime
  DW_VARS_SEARCHED = 0x8,       // the candidate index variables have been searched
  DW_PRIME_TESTED = 0x10,       // nobs_factor is computed
  DW_SERIES_FACTOR_DONE = 0x20, // series_factor is computed
  DW_NOT_PANEL = 0x40,          // the data cannot be a panel: page 0 offers two choices
  DW_ENTER_DATA = 0x80,         // "start entering data values" chosen (creation mode)
  DW_SIDE_BY_SIDE_ONLY = 0x100  // only the side-by-side organisation is possible
};

// The pages, in notebook order.
enum DataWizardPage {
  DW_PAGE_STRUCTURE = 0,
  DW_PAGE_TS_FREQ = 1,
  DW_PAGE_WEEKDAY = 2,
  DW_PAGE_STARTOBS = 3,
  DW_PAGE_PANEL_MODE = 4,
  DW_PAGE_PANEL_STRUCTURE = 5,
  DW_PAGE_SIDE_BY_SIDE = 6,
  DW_PAGE_PANEL_VARS = 7,
  DW_PAGE_PANEL_NAME = 8,
  DW_PAGE_PANEL_TIME = 9,
  DW_PAGE_PANEL_START = 10,
  DW_PAGE_CONFIRM = 11,
  DW_PAGE_COUNT = 12
};

// What the wizard collects besides the scratch header.
struct DataWizardOptions {
  int flags = 0;                        // DataWizardFlags
  int setting = 0;                      // value of the radio that starts active on the page
  int nobs_factor = 0;                  // smallest prime factor of obs_count (1: 1 or prime)
  int series_factor = 0;                // smallest factor above 1 of the data series count
  int unit_var = 0;                     // position in candidates of the unit index
  int time_var = 0;                     // position in candidates of the time index
  std::vector<std::string> candidates;  // series usable as panel index variables
  int sizes[4] = {0, 0, 0, 0};          // creation mode: cross-section n, T, panel n, panel T
  char panel_name[VNAMELEN] = {0};      // stacked series of a side-by-side conversion
  Dataset *panel_time_header = nullptr; // time dimension of a panel (owned), or NULL
  int unit_names_id = 0;                // series naming the panel units; 0 or less: none
};

// One radio button of a page.
struct DataWizardRadio {
  int value;             // what choosing it writes
  std::string label;     // untranslated label (the dialog translates it)
  bool sensitive = true; // false: shown greyed out
  std::string tooltip;   // why it is greyed out, or ""
};

// Kinds of DataWizard.message.
enum DataWizardMessage { DW_MSG_NONE = 0, DW_MSG_WARNING = 1, DW_MSG_ERROR = 2 };

// The whole state of one run of the wizard. dset is the dataset in use (read, never
// written); dwinfo the scratch header whose fields hold the choices (structure, frequency,
// calendar; sample_first the chosen first observation or the first panel dimension,
// sample_last the second; series_count the weekday of weekly data, 0 Monday .. 6 Sunday,
// 7 none).
struct DataWizard {
  const Dataset *dset = nullptr;
  Dataset *dwinfo = nullptr; // owned
  DataWizardOptions opts;
  int page = DW_PAGE_STRUCTURE;
  int message_kind = DW_MSG_NONE; // set by dwiz_forward and the checks below
  std::string message;            // untranslated text to show, "" when none
  int prev_dims[2] = {0, 0};      // last accepted values of the panel-dimension spins
};

// A new wizard over dset (may be empty: creation mode on no data), create non-zero for
// creation mode; page 0 prepared. The caller owns it and frees it with dwiz_free. NULL when
// memory is exhausted.
DataWizard *dwiz_new(const Dataset *dset, int create);
void dwiz_free(DataWizard *w);

// Copies the calendar fields of dset into the scratch header (obs_count, frequency,
// structure, start_number, labels, panel time); sample range 0, 0.
void dwinfo_init(Dataset *dwinfo, const Dataset *dset);

// Back to the state of a fresh run: the header from the dataset again, the options cleared
// (flags keep DW_CREATE only; candidates, panel time header, variable positions, unit names,
// sizes and panel name dropped).
void dwiz_reset(DataWizard *w);

// Smallest prime factor of n in *factor and whether n is 1 or an odd prime (return 1; then
// *factor is 1); 0 with the factor otherwise. Odd trial divisors d go while d * d <= n.
int dwiz_nobs_is_prime(int n, int *factor);

// Smallest factor above 1 of n series: 2 when n is even, 1 when n is 1, 3 or an odd prime.
int dwiz_series_factor(int n);

// Prepares page for showing: the radio setting, calendar presets of the starting-observation
// and first-period pages (kept when coming_back), the factors and candidates the page needs,
// the panel dimension spins. Sets w->page.
void dwiz_prepare_page(DataWizard *w, int page, int coming_back);

// The radios of the current page (empty on pages without radios) and the value of the one
// that starts active (w->opts.setting).
std::vector<DataWizardRadio> dwiz_page_radios(const DataWizard *w);

// A radio of the current page chosen: writes value where the page keeps it (structure,
// frequency, weekday, panel time frequency). On the frequency page -1 ("Other") makes the
// structure special time series with the custom frequency custom_freq; any other value plain
// time series.
void dwiz_choose(DataWizard *w, int value, int custom_freq);

// Whether the "Other" frequency spin is in use (special time series chosen).
bool dwiz_custom_frequency_active(const DataWizard *w);

// The creation-mode size spins: sizes[i] = value (i 0..3).
void dwiz_set_size(DataWizard *w, int i, int value);

// Which size spins are sensitive for structure choice s: spin i for s == i, spin 3 too for a
// panel (s == 2).
bool dwiz_size_sensitive(int s, int i);

// The observation index the starting-observation or first-period button starts at, and the
// calendar it runs over (the scratch header, or the panel time header on page 10).
int dwiz_start_index(const DataWizard *w);
const Dataset *dwiz_calendar(const DataWizard *w);

// The name the starting-observation or first-period page shows for its frequency.
std::string dwiz_frequency_name(const DataWizard *w);

// The start button moved to index t of the calendar.
void dwiz_set_start(DataWizard *w, int t);

// Whether the page shows the "purge missing observations" check (daily data with a few gaps),
// and its state.
bool dwiz_offers_purge(const DataWizard *w);
void dwiz_set_purge(DataWizard *w, bool on);

// Panel dimensions (pages 5 and 6): N the number to factor (observations, or data series) and
// the spin ranges.
struct DataWizardDims {
  int total = 0;         // N
  int factor = 1;        // smallest factor allowed
  int value[2] = {0, 0}; // current values of the two spins
  int lo[2] = {0, 0}, hi[2] = {0, 0};
};
DataWizardDims dwiz_panel_dims(const DataWizard *w);

// Spin idx (0 or 1) of a dimension page changed to value: it moves on in the direction of the
// change to the nearest divisor of N within the spin's range (or back to its previous value
// when there is none); the other becomes N divided by it. The pair is stored (sample_first,
// sample_last) and returned.
DataWizardDims dwiz_set_panel_dim(DataWizard *w, int idx, int value);

// Page 7: the combo of the unit (which 0) or time (which 1) index variable chose position pos;
// when the other shows the same position it moves to 1 (pos 0) or 0.
void dwiz_set_panel_var(DataWizard *w, int which, int pos);

// Page 8: the panel-series name typed.
void dwiz_set_panel_name(DataWizard *w, const char *name);

// Page 11: the summary text (untranslated pieces, already formatted), whether the
// "start entering data values" check is offered, and the series whose values could name the
// panel units (0 when the "Take unit names from %s?" check is not offered).
std::string dwiz_summary(DataWizard *w);
bool dwiz_offers_enter_data(const DataWizard *w);
int dwiz_unit_names_offer(const DataWizard *w);
void dwiz_set_enter_data(DataWizard *w, bool on);
void dwiz_set_unit_names(DataWizard *w, bool on);

// Forward and Back from the current page (the tables of the wizard). Forward may stay on the
// page with w->message set (a warning or an error to show). Both prepare the page they land
// on and return it.
int dwiz_forward(DataWizard *w);
int dwiz_back(DataWizard *w);

// The unit and time series IDs that the chosen candidate positions name: 0, or non-zero when
// either does not name a series of the dataset.
int translate_panel_vars(const DataWizard *w, int *unit_id, int *time_id);

// One line that applies the structure: run through the command layer when run is set, and
// written to the command log (after every line ran) in any case. The side-by-side script's
// lines around its conversion are logged for replay only.
struct DataWizardLine {
  std::string text;
  bool run = true;
};

// The lines that apply the chosen structure, in order. Creation mode: "nulldata N",
// "setobs ..." and a "--panel-time" line. Restructuring: the setobs line (or the side-by-side
// script), then the panel time and panel groups lines. *nothing becomes true (and lines stays
// empty) when the choices change nothing. 0, or an error code with w->message set.
int dwiz_command_lines(DataWizard *w, std::vector<DataWizardLine> *lines, bool *nothing);

// Creation mode: the observation count chosen on page 0.
int dwiz_created_nobs(const DataWizard *w);

// The label of observation t of the header (a plain number when out of reach).
std::string dwiz_obs_label(const Dataset *hdr, int t);
