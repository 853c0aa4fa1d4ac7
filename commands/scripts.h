// Running tolmo scripts inside the GUI program: whole scripts from editors or
// files, included files, script fragments, and the output window that a
// running script streams into.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/exec.h>

struct PrintBuffer;
struct ViewerWindow;

// Runs a tolmo script line by line through gui_exec_line, writing to prn:
// the text buf, or the file runfile when buf is NULL. exec_code is the
// ExecMode bits of the run (EXEC_SCRIPT at least). parent is the window for
// dialogs. Returns 0, or the error that stopped the run (its message is in
// prn).
int execute_script(const char *runfile, const char *buf, PrintBuffer *prn, int exec_code,
                   GtkWidget *parent);

// Runs the file named by an "include" or "run" line of s inside the script
// that s is running (the included text, or runfile). Refuses a file that is
// already open on the include stack or an include deeper than the limit.
// 0 or the error code (message in prn).
int try_run_include(ExecState *s, const char *runfile, const char *buf, PrintBuffer *prn,
                    GtkWidget *parent);

// Runs buf (the text of the editor vwin, or of a file when vwin is NULL;
// fname is the file it came from, or NULL) as a native script and shows its
// output in the script output window under the user's output policy. silent
// non-zero: no output window unless the script printed something. Refuses a
// second run while one is running.
void run_native_script(ViewerWindow *vwin, const char *buf, char *fname, int silent);

// The "flush" hook of a running script: the output gathered so far goes to
// the output window and the main loop runs pending events. opt carries the
// flush options of the core.
void handle_flush_callback(OptionFlags opt);

// Executes s->line against dset like a one-line script: its output goes to an
// output window titled title (reusing *reuse when it is still open; the
// window used is stored back in *reuse when reuse is not NULL). 0 or the
// error code.
int exec_line_with_output_handler(ExecState *s, Dataset *dset, const char *title,
                                  ViewerWindow **reuse);
