// The preferences dialog: one page per group of the settings table, a
// widget per setting, applied to the settings and written to the user's
// configuration file.
#pragma once

typedef struct _GtkWidget GtkWidget;

// Opens the preferences dialog at page (a PrefsTab; a page the program does
// not show opens the first one) over parent, or presents the open one, and
// returns it. The script editor shows the pages Programs, Editor, Network
// and MPI; the GUI program every page. OK applies and closes, Apply applies,
// Cancel closes without a change.
GtkWidget *preferences_dialog(int page, GtkWidget *parent);

// The pages the program shows, in order (PrefsTab values), ended by 0.
const int *preferences_pages(void);

// Applies the dialog's widgets to the settings and writes the user's
// configuration file. A value the settings refuse is named in an error box
// and nothing is written. Returns 0 or an error code.
int apply_prefs_changes(GtkWidget *dialog);
