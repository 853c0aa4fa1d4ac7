// The hooks the core library calls after commands and for the models the GUI
// holds: the post-command callback of every ExecState and the model-list hook.
#pragma once

#include <glib.h>

struct ExecState;

// The post-command hook (kinds of ExecCallbackKind): before an "open" it asks
// about unsaved data (returns 1 to cancel the open); after data were opened
// it notes the file and registers the data; after setobs, smpl, dataset and
// join it brings the main window up to date. Returns 0 otherwise.
int gui_exec_callback(ExecState *s, void *ptr, int kind);

// An "open" refused at the question about unsaved data leaves nothing to
// log: the flag is cleared before a line runs and read after it.
void gui_exec_open_cancelled_reset(void);
bool gui_exec_open_was_cancelled(void);

// Registers gui_exec_callback with the core library (set_gui_callback).
void gui_exec_callback_init(void);

// The core library's model-list hook. With NULL: a new list (g_list_free) of
// the models the GUI holds (those in model windows, then those saved in the
// session). With a list: the windows showing those models are closed and the
// models leave the session; the list is freed and NULL returned.
GList *get_or_send_gui_models(GList *list);
