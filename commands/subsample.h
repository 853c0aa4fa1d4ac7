// Sub-samples from the Sample menu and missing values: restricting by a condition, making the
// current sub-sample permanent, dropping observations with missing values and counting them.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <vemzo/dataset.h>

// Applies a restriction to the dataset in use: with option N text is the number of
// observations to draw at random (the core's seeded draw); with options T and U together the
// current sub-sample is made permanent, else text (may be NULL) and opt go to the core's
// restriction (M drop rows with any missing value, A drop rows with no valid data, T permanent).
// When saved models stand in the way of a permanent change the user is asked whether to delete them
// (a declined question returns 0, nothing changed). Errors are shown with the core's message and
// printed output. On success dlg (may be NULL) is hidden, the printed output or "Dropped %d
// observations" is shown, and a permanent change marks the data modified while a temporary one
// refreshes the sample label. Nothing is recorded: the caller records its line. 0 or the error
// code.
int bool_subsample(const char *text, OptionFlags opt, GtkWidget *dlg);

// bool_subsample telling the caller (*declined, may be NULL) when the user chose to keep saved
// models standing in the way of a permanent change: 0 is then returned with nothing changed,
// and no line must be logged.
int real_bool_subsample(const char *text, OptionFlags opt, GtkWidget *dlg, bool *declined);

// "Make current subsample permanent...": bool_subsample with options T and U.
void perma_sample_callback(void);

// "Drop observations with missing values...": asks whether rows with any missing value or
// rows with no valid data go (the second choice only when such a row exists) and whether the
// change is permanent, drops them and records the "smpl" line.
void drop_missing_data(void);

// "Count missing values": shows the count of missing values in a window, with one line per
// observation when the user asks for it (offered ticked below 1000 observations).
void count_missing(void);

// The options drop_missing_data applies for a choice: choice 0 rows with any missing value
// (M), 1 rows with no valid data (A); permanent adds T.
OptionFlags drop_missing_options(int choice, bool permanent);

// Non-zero when some observation of the dataset has every candidate series missing (the
// series 1.. that are not hidden and are not named "time" or "index"), given at least two
// candidates: the case in which drop_missing_data offers the choice between M and A.
int dataset_has_all_missing_row(const Dataset *dset);

// ---- Lines of the sample and range dialogs ---------------------------------------------------
// Each is the command line a dialog runs and logs; vemzocli reads it back to the same sample or
// series. Option texts are the core's (print_flags for CMD_SMPL).

// How observation t of dset is named on a "smpl" line: its label when that reads back as one
// token to the same observation, else its 1-based number when that does (a marker with blanks
// or quotes), else "" (nothing names it on a line).
std::string smpl_obs_text(const Dataset *dset, int t);

// "smpl START END": the plain range between two observations named by smpl_obs_text.
std::string smpl_range_line(const char *start, const char *end);

// "smpl K --random" with the option texts of opt (which holds N): k observations drawn at
// random from the current sample.
std::string smpl_random_line(int k, OptionFlags opt);

// "smpl COND" and the option texts of opt (R with a condition, O with a dummy's name; P
// replace, T permanent).
std::string smpl_restrict_line(const char *cond, OptionFlags opt);

// The choice of the panel sample dialog: 1-based periods and units, the texts the period ends
// are written as, and the units of the sample in force.
struct PanelSampleChoice {
  int n_periods = 0; // periods per unit (T)
  int first_period = 1, last_period = 1;
  std::string period_start, period_end;
  int first_unit = 1, last_unit = 1;
  int cur_first_unit = 1, cur_last_unit = 1;
};

// The lines that set that sample, in the order they must run: "smpl A B --time" when fewer
// than all periods are chosen, then "smpl A B --unit" when the units differ from those in
// force. Empty when nothing changes.
std::vector<std::string> panel_sample_lines(const PanelSampleChoice &c);

// The chosen ends of an observation-range dummy: the labels shown (full length: markers are
// never cut), whether both ends are one observation, and whether the data are annual time
// series (labels then go through obsnum()).
struct RangeDummyEnds {
  std::string start, end;
  bool single = false;
  bool annual = false;
};

// "series NAME = obs==X" for one observation, "series NAME = obs>=A && obs<=B" for a range: a
// label that is a plain whole number stands as it is, an annual label as obsnum(LABEL), any
// other (dates, quarters, markers) as text quoted by quote_command_text. False when a label
// cannot be written on a command line (a control character): the core's error message is
// then set, ready for gui_errmsg(E_DATA), and *line is left empty.
bool range_dummy_line(const char *name, const RangeDummyEnds &ends, std::string *line);
