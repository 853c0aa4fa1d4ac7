// The about box of the GUI program and of the script editor.
#pragma once

typedef struct _GtkWidget GtkWidget;

// Shows the about box over parent (NULL: no parent) and returns it; it
// closes itself. It shows the logo (going on without it when it cannot be
// loaded), the program and its version, the platform, the build date, the
// motto and the project's address as a link; its buttons are "News" (the
// script editor: "Rationale", the help on the script editor), "License" and
// Close. News and License show the installation's NEWS and COPYING
// read-only.
GtkWidget *about_dialog(GtkWidget *parent);
