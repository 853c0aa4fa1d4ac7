// The scalars sheet: one row per user scalar (name, value, a delete icon),
// each finished edit applied to the scalars at once, following changes made
// by commands, scripts and the console while it is open.
#pragma once

typedef struct _GtkWidget GtkWidget;

// Opens the scalars sheet, or refreshes and presents the open one.
void edit_scalars(void);

// When the scalars sheet is open, brings it up to date with the scalars (the
// command layer calls it after each command line and each script run).
void sync_scalars_window(void);

// What the library calls when a scalar was added, changed or deleted while
// the sheet is open: the sheet lists the scalars of the top level again.
void scalars_changed_callback(void);

// The window of the open scalars sheet, or NULL.
GtkWidget *scalars_sheet_window(void);

// The text a scalar's value shows: "nan" for a missing value, "inf" and
// "-inf" for infinities, else 15 significant digits. A new string (g_free).
char *scalar_value_text(double x);

// The value a typed text gives: empty text, "NA" or text holding "nan",
// "NAN" or "NaN" a missing value; text holding "inf" or "INF" an infinity
// (negative when it begins with '-'); else the number the text starts with.
double scalar_value_from_text(const char *text);
