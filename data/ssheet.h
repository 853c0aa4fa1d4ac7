// The data spreadsheet and the lock on the dataset that it, the series
// attributes and name-new-series dialogs and the filter dialog hold while open.
#pragma once

typedef struct _GtkWidget GtkWidget;

// What a sheet window edits. The data sheets (the first three) hold the
// dataset lock; matrix and scalars sheets are their own modules.
enum SheetMode {
  SHEET_EDIT_SELECTED = 0, // the series selected in the main window, or one given series
  SHEET_EDIT_ALL = 1,      // every series of the dataset
  SHEET_NEW_DATASET = 2,   // series 1 of a dataset just made by the data-structure wizard
  SHEET_MATRIX = 3,
  SHEET_SCALARS = 4
};

// Where the cursor goes after a committed cell edit.
enum SheetMove {
  SHEET_MOVE_DOWN = 0,
  SHEET_MOVE_RIGHT = 1,
  SHEET_MOVE_UP = 2,
  SHEET_MOVE_NONE = 4
};

// Opens the data sheet in mode 0 (the main window's selection), 1 (every
// series) or 2 (the new dataset's series, for the data-structure wizard).
// With only the constant in the dataset: the warning "Please add a variable
// to the dataset first" and nothing opens. When a data sheet (of either
// route) is open already it is presented instead, whatever the mode: one
// sheet edits the dataset at a time.
void show_spreadsheet(int mode);

// Opens a sheet of the one series v (or presents the open data sheet).
void show_spreadsheet_for_series(int v);

// The window of the open data sheet, or NULL (for menus and tests).
GtkWidget *data_sheet_window(void);

// Non-zero, after the error box "The dataset cannot be modified at present",
// while any holder has the dataset locked; 0 otherwise, silently.
int dataset_locked(void);

// The same question without the box (for menus and tests).
int dataset_lock_held(void);

// Takes (on non-zero) or gives back (0) one hold on the dataset: the lock
// counts its holders, so one holder letting go (a dialog closed) leaves the
// dataset locked while another (a spreadsheet) still holds it. A release with
// no hold outstanding does nothing. The Data and Sample menus of the main
// window are insensitive from the first hold until the last release.
void set_dataset_locked(int on);
