// Generic option dialogs: radio choices, blurbs and the other small dialogs
// that commands use to ask for their parameters.
#pragma once

#include <gtk/gtk.h>

// A horizontal box holding a label with the text (padding 5), for packing
// into a dialog.
GtkWidget *dialog_blurb_box(const char *text);

// A blocking dialog with one radio button per label (title NULL: "vemzo";
// blurb may be NULL) over parent (NULL: the main window). Returns the chosen
// index, or -1 when cancelled or closed. hcode is the context-help code (0 none).
int radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                 int hcode, GtkWidget *parent);

// Asks whether to try pasting the clipboard's text as data; with data
// loaded, *append receives the choice between clearing the dataset first
// (0) and appending (1). Returns 0 on OK, -1 when cancelled.
int paste_data_dialog(int *append, const char *text);

// How to read the first column of a delimited text file: 0 try it as
// observation labels (dates) when its heading suits, 1 an ordinary series;
// -1 when cancelled or another blocking dialog is open. A "View" button
// shows the file's first lines.
int csv_open_dialog(const char *fname);

// The blocking dialog "vemzo: MIDAS term" for the high-frequency regressor name (m series):
// its parameterization (0 U-MIDAS, 1 normalized exponential Almon, 2 and 3 normalized beta
// with zero or non-zero last lag, 4 Almon polynomial, 5 one-parameter beta, offered only
// when others is 0), number of parameters (1 to 10) and minimum and maximum lag (-100 to
// 100), starting from and written back to the four ints. 0 on OK; -1 when cancelled or when
// another blocking dialog is open (that one is raised, nothing written).
int midas_term_dialog(const char *name, int m, int *minlag, int *maxlag, int *ptype, int *nparm,
                      int others, GtkWidget *parent);
