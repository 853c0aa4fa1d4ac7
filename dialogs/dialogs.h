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
