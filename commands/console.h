// The console: an interactive tolmo prompt in a text view, in a window of its
// own (with a nested main loop while open) or embedded in the main window.
// Lines run through gui_exec_line in console mode, so they are logged.
#pragma once

#include <vemzo/dataset.h>

struct ViewerWindow;
typedef struct _GtkAction GtkAction;
typedef struct _GtkWidget GtkWidget;

// Opens the console, or raises it (own window) / focuses it (embedded) when
// one is open already; then returns NULL. With its own window this returns
// only after the console is closed (it runs a nested main loop); the result
// is then NULL too. Embedded, the new console's record is returned.
ViewerWindow *vemzo_console(void);

// True (after raising it) when the console is open in a window of its own:
// the program may not quit then.
bool console_is_busy(void);

// Takes a snapshot of the dataset's sample (frequency, start number, first
// and last observation, structure).
void console_record_sample(const Dataset *dset);

// Whether the dataset has at least one series and its sample differs from
// the last snapshot.
bool console_sample_changed(const Dataset *dset);

// Empties the console and puts a fresh prompt at its start.
void clear_console(ViewerWindow *vwin);

// The console's window record, or NULL when no console is open.
ViewerWindow *console_viewer(void);

// How many warning beeps the console has given so far (history browsing
// past either end, a word nothing completes).
int console_beeps(void);

// The completion list popped up by Tab (a GtkMenu of the candidate words),
// or NULL when none is open.
GtkWidget *console_completion_list(void);

// The ShowConsole action: the console in its own window, or embedded in the
// main window's split when the console is part of the main window.
void vemzo_show_console(GtkAction *action = nullptr, void *data = nullptr);
