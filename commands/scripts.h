// Running tolmo scripts inside the GUI program: whole scripts from editors or
// files, included files, script fragments, and the output window that a
// running script streams into.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/exec.h>

struct PrintBuffer;
struct ViewerWindow;

// Most script files open at once through include and run (the running script
// counts): a deeper nesting is refused.
constexpr int SCRIPT_NESTING_MAX = 16;

// Runs a tolmo script line by line through gui_exec_line, writing to prn
// (may be NULL: output dropped). With buf the text buf runs and runfile (may
// be NULL) names the file it came from; with buf NULL the file runfile is
// read. exec_code is the ExecMode bits of the run: EXEC_SCRIPT, plus
// EXEC_INCLUDE for an included file (no echo, no banner), or EXEC_CONSOLE
// for output into the console (no banner). parent is the window for dialogs.
// Returns 0, -1 when there is nothing to run or the file cannot be read
// (after a message box), or the error that stopped the run (the halting
// report is in prn). Loops, "if" blocks, comments and function definitions
// left open at the end are reported and closed.
int execute_script(const char *runfile, const char *buf, PrintBuffer *prn, int exec_code,
                   GtkWidget *parent);

// Runs the file named by an "include" or "run" line of s (runfile; or the
// text buf, a package sample, with runfile NULL) inside the run that s
// belongs to, into prn. A file already open on the include stack (a script
// including itself, directly or through others) or a nesting deeper than
// SCRIPT_NESTING_MAX is refused with a message in prn. From the console (parent
// the console's window, no script running) the file runs as a script of its
// own streaming into the console. 0 or the error code.
int try_run_include(ExecState *s, const char *runfile, const char *buf, PrintBuffer *prn,
                    GtkWidget *parent);

// Runs buf (the text of the editor vwin; or, with buf NULL, the file fname)
// as a native script, its output streaming into the script output window
// chosen by the user's output policy (into the console itself when vwin is
// the console). silent non-zero: the output is dropped and the editor is
// then closed through its normal close path (asking about unsaved text). A
// second run while one runs is refused with "There's a script already
// running". A successful run of an editor's saved file is logged as "run".
void run_native_script(ViewerWindow *vwin, const char *buf, char *fname, int silent);

// Runs a piece of an editor's text (a selection or a line): its output is
// appended to the editor's output window when it has one, else shown in a new
// script output window that becomes the editor's child.
void run_script_fragment(ViewerWindow *vwin, const char *buf);

// The "flush" hook of a running script: the output written since the last
// flush goes to the output window (a chunk ending in a carriage return
// replaces the last line: a progress line), and pending events run. Option F
// is the final flush of a run (the run's buffer is destroyed), Q leaves out
// the "processing..." line. Nothing when no output window is active.
void handle_flush_callback(OptionFlags opt);

// Executes s->line against dset with its output (s->out) streaming into an
// output window of role ROLE_LINE_OUTPUT titled title: *reuse when reuse
// holds a window, else a new one (stored in *reuse when reuse is given).
// "Script already running?!" and 1 while another run streams. The caller
// finishes with finalize_script_output_window, which destroys s->out.
// 0 or the error code.
int exec_line_with_output_handler(ExecState *s, Dataset *dset, const char *title,
                                  ViewerWindow **reuse);

// Ends a streamed run: the last output is flushed into the window (the run's
// buffer destroyed), and the window keeps the text with role role (when
// above 0) and data (when not NULL), or is destroyed when that was asked for
// (request_script_output_destroy). The temporary Stop bar goes.
void finalize_script_output_window(int role, void *data);

// The window now receiving a running script's output, or NULL.
ViewerWindow *script_output_window(void);

// Asks that the window receiving the running script's output be destroyed,
// not kept, when the run ends (the user refused to let the script replace
// the data).
void request_script_output_destroy(void);

// True for the window now receiving a running script's output.
bool vwin_is_busy(const ViewerWindow *vwin);

// True while a script runs from the GUI.
bool gui_script_running(void);

// A 24x24 spinner for the temporary Stop bar of vwin: with policy 1
// (replace) the window's text is cleared first; the window is raised. Until
// the spinner is destroyed waiting_for_output() is true.
GtkWidget *vwin_start_wait(ViewerWindow *vwin);

// True while an output window waits for a running script's output.
bool waiting_for_output(void);

// Asks where a script's output goes from now on: 1 replace the output in the
// window, 2 add to it, 3 always a new window (in_window: the choices speak of
// "this window"). The current policy is preselected (0 as 1); the answer is
// stored as the policy and returned; a dialog closed or refused (another
// blocking dialog open) keeps the current one (0 as 1).
int output_policy_dialog(ViewerWindow *editor, ViewerWindow *output, int in_window);
