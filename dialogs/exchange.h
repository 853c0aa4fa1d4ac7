// The data-exchange option dialogs: how data and text leave the program (CSV options, the
// copy/save format of a text window) and the questions asked before data come in (a delimited
// text file, pasted text, a package file, a DB.NOMICS code), the description of a native
// database and the options of a map plot.
#pragma once

#include <glib.h>

struct Bundle;
struct Dataset;
struct ViewerWindow;
typedef struct _GtkWidget GtkWidget;

// What csv_options_dialog's data kind 4 stands for: the dataset's series (other kinds, such
// as a matrix or the scalars, get neither the observations column nor the missing values).
constexpr int CSV_KIND_SERIES = 4;

// Blocking dialog of the CSV options: for FC_COPY_CSV "Copy to clipboard" starting from a
// tab delimiter, else "vemzo: data delimiter" starting from a comma. The column delimiter
// (comma, space, tab, semicolon); in a locale whose decimal point is a comma also the decimal
// point character, a decimal comma choosing the semicolon delimiter and a period the comma
// back; for the series of a time series or a dataset with observation markers "include
// observations column"; with missing values in the sample, the text written for them (set in
// the core library at each change, also when the dialog is then cancelled). OK sets the
// core's delimiter and decimal point and the exclude-observations flag and gives 0; Cancel,
// closing or another blocking dialog open give -1.
int csv_options_dialog(int code, int kind, GtkWidget *parent);

// Blocking dialog "vemzo: select format" over the window: "Copy as:" (action 1) or "Save as"
// (any other action) with one radio per format the window can give now (plain text always;
// "RTF (MS Word)" as plain text wrapped in RTF for windows without a result printer), the
// remembered format of the window's class preselected; OK copies or saves in the chosen
// format (window_copy / window_save). A model window copied as CSV in a decimal-comma locale
// first asks for the decimal point (Cancel copies nothing). Nothing happens while another
// blocking dialog is open.
void copy_format_dialog(ViewerWindow *vwin, int action);

// The formats a window of the role offers, as OutputFormat codes in order: RTF (a table for
// windows of several formats and for tabular ones: a print window with data, a series view;
// else plain text wrapped as RTF), tab- and comma-separated for tabular windows (comma also
// for models), plain text, and TeX for windows of several formats. Returns the count.
int copy_format_candidates(int role, int has_data, int multi, int *codes, int max);

// The radios copy_format_dialog offers for the window: its candidates whose printer the
// program has (window_format_available), in order.
int copy_format_choices(ViewerWindow *vwin, int *codes, int max);

// How to read the first column of a delimited text file: 0 try it as observation labels
// (dates) when its heading suits, 1 an ordinary series; -1 when cancelled or another blocking
// dialog is open. A "View" button shows the file's first lines as the reader sees them.
int csv_open_dialog(const char *fname);

// Asks whether to try pasting the clipboard's text as data; with series loaded, *append
// receives the choice between clearing the dataset first (0) and appending (1). Returns 0 on
// OK, -1 when cancelled or while another blocking dialog is open (*append then 0).
int paste_data_dialog(int *append, const char *text);

// Edits the description line of the native database whose index (or data file) is fname and
// writes it back at OK (write_db_description); an error is shown. Nothing while another
// blocking dialog is open or when the database has no description line.
void database_description_dialog(const char *fname);

// Asks what to do with the package file fname (view its code, install it, edit it) and does
// it; returns 0. Choices whose windows the program lacks say so in a message box.
int vpk_open_dialog(const char *fname);

// Blocking dialog "vemzo: dbnomics access" for a DB.NOMICS series code; a paste drops
// zero-width characters, an empty code at OK keeps the dialog. 0 with *code a new copy of the
// typed text (caller g_frees); -1 when cancelled or another blocking dialog is open (*code
// untouched).
int dbnomics_dialog(char **code, GtkWidget *parent);

// What the map options dialog settles: the series to plot (NULL or "none": none), the palette
// index (0 default, 1 blues, 2 oranges, 3 green-to-red), the log scale, the border, the
// feature border width and the height in pixels.
struct MapChoices {
  const char *series;
  int palette;
  int logscale;
  int border;
  double linewidth;
  int height;
};

// Writes the choices into opts as the map plot reads them: *series_id the series' ID and
// "palette" its name (index above 0) when a series is chosen; then "border", "logscale" and
// "height", and "linewidth" (rounded to one decimal) only when that differs from 1. A series
// name the dataset lacks leaves *series_id untouched. 0 or the bundle's error code.
int map_choices_to_bundle(const MapChoices *mc, const Dataset *dset, Bundle *opts, int *series_id);

// Blocking dialog "vemzo: display map": the series to plot from names (NULL: "none" only,
// greyed), the palette, the log scale, the border and its width, the height. The palette and
// the series are remembered for the run. OK fills opts (map_choices_to_bundle) and gives 0;
// -1 when cancelled or another blocking dialog is open.
int map_options_dialog(GList *names, int deflt, Bundle *opts, int *series_id);
