// Executing one tolmo line inside the GUI program: the commands that must
// touch windows, the session or the data registration are handled here, the
// rest go to the core library's executor.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/exec.h>

struct CommandRecord;
struct EditDialog;
struct PrintBuffer;

// Executes state->line against dset. parent is the window used as parent for
// dialogs the command opens (NULL: the main window). 0 on success, else the
// error code (its message is in state->out). Console lines (EXEC_CONSOLE)
// that succeed are written to the command log.
int gui_exec_line(ExecState *s, Dataset *dset, GtkWidget *parent);

// The OK handler of the command-entry dialog: the typed line is run as a
// console line would be (an estimator opens its model window); commands that
// have their own dialogs are refused with "Sorry, this item not yet
// implemented!". Closes the dialog.
void do_minibuf(GtkWidget *button, EditDialog *ed);

// Runs line as if typed at the console (logged, output dropped), against the
// dataset in use. 0 or the error code.
int emulate_console_command(const char *line);

// Removes from list (count first, changed in place) every series numbered up
// to the highest one that a window, the session or a saved object uses, as
// deleting those would renumber what they refer to. Returns how many were
// removed.
int maybe_prune_delete_list(int *list);

// The highest series number an open window (model, system, VAR) or a saved
// session object uses; 0 when none.
int highest_numbered_var_in_use(void);

// "open" / "append" of a session file named in cmd->param: the file is found,
// checked and opened as the session (with --bundle=NAME read into a bundle).
// 0 or the error code (shown).
int script_open_session_file(CommandRecord *cmd);

// Prints the failure to read an included or run file name and the core's
// message into prn; returns the error as the state reports it (0 under
// "catch").
int run_include_error(ExecState *s, const char *fname, int err, PrintBuffer *prn);

// The question before a permanent sub-sample that would delete count saved
// models. On Yes the restriction is made (forced), with param / list / opt as
// the "smpl" line gave them; any other answer sets *cancelled and returns 0.
// 0 or the restriction's error code.
int perma_sample_options(const char *param, const int *list, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn, int *count, int *cancelled);
