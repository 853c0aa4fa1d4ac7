// Executing one tolmo line inside the GUI program: the commands that must
// touch windows, the session or the data registration are handled here, the
// rest go to the core library's executor.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/exec.h>

// Executes state->line against dset. parent is the window used as parent for
// dialogs the command opens (NULL: the main window). 0 on success, else the
// error code (its message is in state->out).
int gui_exec_line(ExecState *s, Dataset *dset, GtkWidget *parent);
