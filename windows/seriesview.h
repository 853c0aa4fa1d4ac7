// The record behind a window that shows the values of one series (role
// ROLE_SERIES_VIEW) or of several (role ROLE_PRINT with VWIN_FLAG_SERIES_VIEW),
// and the toolbar operations that sort, reformat, refresh and plot them.
#pragma once

struct ViewerWindow;
struct PrintBuffer;
struct Dataset;
typedef struct _GtkWidget GtkWidget;

struct SeriesPoint {
  int obs;      // observation index in the dataset
  double value; // NaN when missing
};

struct SeriesView {
  int varnum;          // the series of a single-series view; 0 for several
  int *list;           // owned copy of the series shown by a multi-series view; NULL otherwise
  int sortvar;         // multi-series view: the series the rows are sorted by
  int npoints;         // entries in points
  char view;           // printed in the view's own format rather than the standard display
  int digits;          // digits of the own format, 1 to 15 (initially 6)
  char format;         // 'g' significant figures, 'f' decimal places
  char sorted;         // points are in value order
  SeriesPoint *points; // owned; one per observation of the sample, made on first need
  // What the points were made from, so that a changed dataset is noticed:
  // the sample range and series count then, and the names of the series
  // shown (a NULL-terminated owned array; element i names list[i + 1], or
  // varnum for a single-series view).
  int t1, t2;
  int nvars;
  char **names;
  char order; // the SeriesOrder of the last sort
};

// The orders the points can be sorted in.
enum SeriesOrder { SERIES_ASCENDING = 0, SERIES_DESCENDING = 1, SERIES_ORIGINAL = 2 };

// Makes a single-series record for series varnum (digits 6, format 'g') and
// sets it as vwin's data, which owns it from then on; varnum 0 sets the data
// to NULL.
void series_view_connect(ViewerWindow *vwin, int varnum);
// A multi-series record holding a copy of list (count first); NULL when list
// is NULL or memory runs out. The caller owns it (free_series_view) until a
// window takes it as its data.
SeriesView *multi_series_view_new(const int *list);
// Frees the record with its points and list; NULL is fine.
void free_series_view(SeriesView *sview);

// Sorts n points in order: ascending puts missing values (NaN) after every
// number, descending is its exact reverse (missing first), original sorts by
// observation index. Ties keep observation order.
void series_points_sort(SeriesPoint *points, int n, SeriesOrder order);

// Brings the record up to date with dset before it is sorted, reformatted or
// copied: the series shown are found again by name (a deleted series before
// them renumbers them), and the points are made, or made again keeping their
// order, when the sample, the values or the series count changed. 0; E_DATA
// when a series shown is no longer in the dataset (*gone, when given, gets a
// copy of its name, g_free); E_ALLOC; E_NODATA without a dataset.
int series_view_update(SeriesView *sview, const Dataset *dset, char **gone);

// Prints a single-series view in its own format (view set): a heading with
// the series name right-aligned in 13 characters after the observation-label
// width, then per point the label and the value in "%#13.<digits>g" or
// "%13.<digits>f"; a missing or infinite value leaves the line after the
// label empty. 0 or an error code.
int series_view_print_own(const SeriesView *sview, const Dataset *dset, PrintBuffer *prn);
// The same for the series of a multi-series view in observation order over
// the sample: one column per series, each 13 characters wide.
int multi_series_view_print_own(const SeriesView *sview, const Dataset *dset, PrintBuffer *prn);

// The record's sorted flag; 0 when vwin has no record.
int series_view_is_sorted(ViewerWindow *vwin);
// A new list (vemzo_list_free) of the series shown: varnum alone for a
// single-series view, else a copy of the list; NULL without a record.
int *series_view_get_list(ViewerWindow *vwin);
// A new print buffer in output format fmt holding the view's series in
// columns in the order of its points (brought up to date first); NULL on
// failure, when the error has been shown. The caller owns it.
PrintBuffer *vwin_print_sorted_with_format(ViewerWindow *vwin, int fmt);

// Whether the window offers "Sort by..." (a display of at most 4 series) and
// "Reformat..." (a series view, or a display of several series).
bool has_sortable_data(ViewerWindow *vwin);
bool can_format_data(ViewerWindow *vwin);

// Toolbar operations on a series view (w is the toolbar item): "Sort" asks
// the order of a single series, "Sort by..." the series and order of a
// display of several, the format dialog "vemzo: data format" sets the number
// format, "Edit values..." opens the series in the spreadsheet, "Refresh"
// prints the series again from the dataset, "Graph" plots it (time-series
// plot for time series, else a boxplot).
void series_view_toggle_sort(GtkWidget *w, ViewerWindow *vwin);
void multi_series_view_sort_by(GtkWidget *w, ViewerWindow *vwin);
void series_view_format_dialog(ViewerWindow *vwin);
void series_view_edit(GtkWidget *w, ViewerWindow *vwin);
void series_view_refresh(GtkWidget *w, ViewerWindow *vwin);
void series_view_graph(GtkWidget *w, ViewerWindow *vwin);
