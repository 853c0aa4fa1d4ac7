// The about box of the GUI program and of the script editor.
#pragma once

typedef struct _GtkWidget GtkWidget;

// Shows the about box over parent (NULL: no parent) and returns it; it
// closes itself. Its heading names the program and its version ("vemzo" or,
// in the script editor, "vemzo_edit"); its buttons are "News" (the script
// editor: "Rationale", the help on the script editor), "License" and Close.
GtkWidget *about_dialog(GtkWidget *parent);
