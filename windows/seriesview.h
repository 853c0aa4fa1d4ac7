// The record behind a window that shows the values of one series (role
// ROLE_SERIES_VIEW) or of several (role ROLE_PRINT with VWIN_FLAG_SERIES_VIEW),
// which sorting and reformatting work on.
#pragma once

struct ViewerWindow;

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
};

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
