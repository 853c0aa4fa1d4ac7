// Sub-samples from the Sample menu and missing values: restricting by a condition, making the
// current sub-sample permanent, dropping observations with missing values and counting them.
#pragma once

#include <gtk/gtk.h>
#include <vemzo/dataset.h>

// Applies a restriction to the dataset in use: with options T and U together the current
// sub-sample is made permanent, else text (may be NULL) and opt go to the core's restriction
// (M drop rows with any missing value, A drop rows with no valid data, T permanent). When
// saved models stand in the way of a permanent change the user is asked whether to delete
// them (a declined question returns 0, nothing changed). Errors are shown with the core's
// message and printed output. On success dlg (may be NULL) is hidden, the printed output or
// "Dropped %d observations" is shown, and a permanent change marks the data modified while a
// temporary one refreshes the sample label. Nothing is recorded: the caller records its line.
// 0 or the error code.
int bool_subsample(const char *text, OptionFlags opt, GtkWidget *dlg);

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
