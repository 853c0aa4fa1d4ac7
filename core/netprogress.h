// The window that shows a download or upload of the core library while it runs, with a
// Cancel button: the GUI program's network progress callback.
#pragma once

#include <cstdint>

#include <gtk/gtk.h>

// Registers net_progress_callback with the core library (at start-up).
void net_progress_init(void);

// The callback: after the transfer has run for a moment, shows (or updates) the progress
// window "vemzo: transfer" with what is moved, a bar (a fraction when the total is known)
// and Cancel; lets pending events through. Returns 1 once the user has cancelled the
// transfer, else 0. The window goes away by itself shortly after the last call.
int net_progress_callback(int64_t done, int64_t total, const char *what, void *data);

// The open progress window, or NULL (tests).
GtkWidget *net_progress_window(void);
