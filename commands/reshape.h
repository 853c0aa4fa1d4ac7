// Reshaping the dataset from the Data and Sample menus (transposing, sorting, resampling),
// the string-value tables of string-valued series, and installing a package from a local file.
#pragma once

#include <gtk/gtk.h>

// After the core carried out the "dataset" line parsed from the command-line buffer: err shown
// in its message box (false), or the line logged in its canonical form and the data marked
// changed (true).
bool record_dataset_change(int err);

// Data > Transpose data: after "vemzo: transpose data" is answered Yes, each series becomes
// an observation and each observation a series. On success the data are marked changed, the
// series list rebuilt, "dataset transpose" logged and "Data transposed" shown; a core error
// goes to its message box.
void gui_transpose_data(GtkAction *action, gpointer data);

// Data > Sort data: the user picks a key among all series ("Select sort key", Ascending or
// Descending); the observations are reordered by it, "dataset sortby NAME" (with --descending)
// is logged and the data are marked changed. "No suitable variables" when there are no series.
void gui_sort_data(GtkAction *action, gpointer data);

// Sample > Resample with replacement: asks the number of cases (1 to 1000000, starting at the
// number of observations) and draws them with replacement from the current sample (the full
// data are kept and come back with the full range); "dataset resample N" is logged and the
// data are marked changed.
void gui_resample_data(GtkAction *action, gpointer data);

// Data > String tables: the value table of every string-valued series in one "string tables"
// window; "No string-valued series were found" when there are none.
void string_tables(GtkAction *action, gpointer data);

// The value table of string-valued series v in a "string table" window (nothing when v is not
// string-valued).
void display_string_table(int v);

// Installs the package file fname (".vpk" or ".zip") as a console line would run
// "pkg install FILE --local", the file name quoted so that any name round-trips; the line is
// logged on success. Returns 0 or the error code (its message shown).
int do_local_pkg_install(const char *fname);
