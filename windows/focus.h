// Focus tracking: every toplevel window and dialog of the program is made here,
// so that message boxes and dialogs can find the window the user is working in.
#pragma once

#include <gtk/gtk.h>

// A new toplevel GtkWindow that records itself as the focus window whenever it
// receives the focus. The caller owns the window as with gtk_window_new.
GtkWidget *vemzo_gtk_window(void);

// A new GtkDialog with the same focus tracking. Owned as with gtk_dialog_new.
GtkWidget *vemzo_gtk_dialog(void);

// The toplevel that last received the focus and has not lost it since, or
// NULL. Borrowed: the window is not referenced.
GtkWidget *get_focus_window(void);
