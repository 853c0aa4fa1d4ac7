// Dialogs about what the dataset knows of a series besides its values: the
// series attributes dialog (name, ID, description or formula, display name,
// compaction method, discrete and coded marks) and the name and description
// under which a computed series is saved.
#pragma once

#include <string>

struct Dataset;
struct ViewerWindow;

// Longest name and description the dialog accepts.
constexpr int NEW_SERIES_NAME_MAX = 31;
constexpr int NEW_SERIES_DESC_MAX = 127;

// The proposal name made unique among dset's series: unchanged when no series
// has it, else with "_1", "_2", ... appended (the stem shortened so that the
// result keeps within NEW_SERIES_NAME_MAX characters).
std::string unique_series_name(const Dataset *dset, const char *name);

// Asks, in the blocking dialog "vemzo: save series" over vwin's top-level (the
// main window when vwin is NULL), for the name and description of a new
// series. vname (at least NEW_SERIES_NAME_MAX + 1 bytes) holds the proposal,
// which is first made unique; *descrip (g_malloc'd or NULL) the proposed
// description. On OK *cancel becomes 0, vname holds the accepted name and
// *descrip the description (replaced by a new string when it was edited).
// Cancel or closing the window leaves *cancel at 1 (Cancel also empties
// vname). When another blocking dialog is open nothing happens and *cancel is
// left alone. The dataset is locked while the dialog is open.
void name_new_series_dialog(char *vname, char **descrip, ViewerWindow *vwin, int *cancel);

// Opens the blocking dialog "vemzo: variable attributes" for series v of the
// dataset in use (nothing for v < 1 or beyond the last series, and nothing but
// presenting the open one when another blocking dialog is open). Each change
// is applied through the command layer and logged ("rename", "setinfo",
// "dataset renumber", a formula's assignment); OK applies and closes, Apply
// applies and stays. The dataset is locked while the dialog is open.
void varinfo_dialog(int v);

// When the attributes dialog is open: shows in it the main window's active
// series and presents it. Called when the main window's selection changes.
void maybe_reset_varinfo_dialog(void);
