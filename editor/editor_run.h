// Running the script of an editor of vemzo_edit in a worker thread: tolmo
// scripts through "vemzocli -x" on a private temporary copy, R through the
// core library's R interface, Octave, Python, Julia, Ox and Stata through
// their interpreters; the Run/Stop button, Stop, and the output window of
// the editor that shows what a run printed.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;
struct PrintBuffer;

// The language of a run (ExecInfo.lang).
enum ExecLang {
  EXEC_LANG_NONE = 0, // tolmo, or an editor without a language
  EXEC_LANG_R = 1,
  EXEC_LANG_OX = 2,
  EXEC_LANG_OCTAVE = 3, // also Dynare
  EXEC_LANG_STATA = 4,
  EXEC_LANG_PYTHON = 5,
  EXEC_LANG_JULIA = 6
};

// The record of one run. Made zeroed by the runner; owned by the worker
// while the run lasts, then by the output window that shows its output
// (object data "exec-info" on that window: the window frees it when it goes
// or when a later run replaces it), else freed when the run ends. The window
// record's own data field is not used for it, so free_windata has nothing
// to release.
struct ExecInfo {
  char *cmdline;             // the child's command line as shown ("\"prog\" -x \"file\""), or NULL
  char **argv;               // the child's argument vector (NULL for R)
  char *program;             // the vemzocli of a tolmo run, NULL for other runs
  char *tmpfile;             // the temporary script of the run, removed when the run ends
  char *auxfile;             // a second temporary file (the driver of a Dynare run), or NULL
  char *script;              // the commands of an R run
  char *workdir;             // the folder the child runs in, taken on the main thread
  ViewerWindow *editor;      // the editor that started the run; NULL once it has gone
  PrintBuffer *prn;          // what the run printed, made valid UTF-8 (its last part when cut)
  char *stderr_text;         // error output kept apart (the runs here merge it into prn: NULL)
  char *errmsg;              // the core library's message for err, taken in the worker
  GCancellable *cancellable; // Stop's handle on the run (runs with a child process)
  GSubprocess *proc;         // the child process, started on the main thread
  long pid;                  // its process id, 0 when none was started
  int lang;                  // ExecLang
  int err;                   // error code of the run (set by the worker)
  int cancelled;             // 1 when the run was stopped
  int cut;                   // 1 when the output was longer than the window keeps
  guint kill_timer;          // the hard stop that follows Stop when the child lingers
  gulong editor_destroy_id;  // the handler that notes the editor's end
};

// The language code of an editor role: R 1, Ox 2, Octave and Dynare 3,
// Stata 4, Python 5, Julia 6; 0 for every other role.
int exec_lang_for_role(int role);

// Starts a run of the editor's text and returns at once; the output
// appears in the editor's output window when the run is over. An empty
// text gives "No commands to execute". While a run of the editor goes on
// its Run button stands for Stop.
void editor_run_script(ViewerWindow *editor);

// The Run action (Ctrl+R, the Run item): editor_run_script on editor (a
// ViewerWindow).
void editor_do_run_script(GtkWidget *w, gpointer editor);

// The toolbar's Run/Stop item: Stop while the editor's run goes on
// ("exec_is_kill" set on its toolbar), else Run.
void exec_callback(GtkWidget *w, ViewerWindow *editor);

// Stop (the Stop item, Ctrl+Alt+K): terminates the process this run
// started and what it started in turn (its process group), never another
// process: the child is held unreaped until the run ends, so its id cannot
// have passed to another. exec.pid, which vemzocli writes, is removed only
// while it names that child. The run then ends with "Execution was
// cancelled". An R run (inside the core library's R interface) cannot be
// stopped: a message says so. Nothing without a run in progress.
void cancel_run_script(ViewerWindow *editor);

// Whether a run started by the editor is in progress.
bool editor_run_in_progress(const ViewerWindow *editor);

// The record of the editor's run in progress (borrowed, to be read only),
// or NULL.
const ExecInfo *editor_run_info(const ViewerWindow *editor);

// Run/Stop state of the editor's "exec_item" (on its toolbar): running
// shows "gtk-stop" with the tip "Stop script (Ctrl+Alt+K)", else
// "gtk-execute" with "Run (Ctrl+R)"; "exec_is_kill" follows.
void modify_exec_button(ViewerWindow *editor, int running);

// Frees a run record and what it holds (NULL is fine). Does not touch the
// editor or remove files.
void exec_info_destroy(ExecInfo *rec);

// The run record shown by an output window, or NULL.
ExecInfo *output_window_exec_info(ViewerWindow *output);

// Shows the stderr text of the output window's run in a window of its own
// (role 200, "vemzo: stderr", no parent); the record's text goes to that
// window. Nothing when the run kept no stderr text.
void viewer_show_stderr(ViewerWindow *output);
