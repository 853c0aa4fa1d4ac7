// The tolmo executor: the state of one console, script run or program
// (ExecState), running parsed command lines, loops, conditional blocks, user
// functions, printf/sprintf, and reading whole script files.
#pragma once

#include <cstdio>

#include <vemzo/command.h>
#include <vemzo/dataset.h>

struct PrintBuffer;
struct Model;
struct ExecPrivate;
struct ExecState;

// ExecState.mode_flags bits.
enum ExecMode {
  EXEC_CONSOLE = 1,          // lines typed at a console (logged by the program)
  EXEC_SCRIPT = 2,           // a script run
  EXEC_INCLUDE = 4,          // with EXEC_SCRIPT: an included file
  EXEC_DOLLAR_PROMPT = 0x10, // the command-line program shows the "$ " prompt
  EXEC_NO_ECHO_START = 0x40  // the start line of an exec-mode run: no echo, no file message
};

// Marker command codes the command-line program writes into CommandRecord.ci.
constexpr int CMD_RESUME_SCRIPT = 150; // a suspended script stream resumes
constexpr int CMD_RUN_LOOP = 151;      // the collected loop is to run

// Object kinds passed to the program's callback.
enum ExecCallbackKind {
  EXEC_CB_NONE = 0, // a command the program may want to reflect (flush, smpl, setobs...)
  EXEC_CB_MODEL = 1,
  EXEC_CB_SYSTEM = 2,
  EXEC_CB_VAR = 3,
  EXEC_CB_PRE_OPEN = 4,    // before data are replaced; object: the dataset. Return 1 to cancel.
  EXEC_CB_SESSION = 18,    // a session file named in "open"
  EXEC_CB_OPENED = 19,     // data were opened; object: an ExecOpenReport
  EXEC_CB_PKG_INSTALL = 20 // "pkg install" put a package in place; object: the install report
                           // Bundle ("filename", "pkgname", "zipfile", "binpkg", "scripts"),
                           // which the hook takes over and destroys (vemzo_bundle_destroy)
};

// What the executor reports after opening a data file (callback kind 19).
struct ExecOpenReport {
  char filename[FILENAME_MAX]; // first member: the file opened (whole: never cut)
  int changed;                 // 1 when the data were changed rather than replaced (append)
  int noreg;                   // 1 when the program should not register the data
  int ftype;                   // file-type code of datafiles.h
};

// The program's hook: called with the state, an object and its kind (above).
// The executed command is state->cmd->ci. Returns 1 only to cancel an open.
typedef int (*ExecCallback)(ExecState *s, void *ptr, int kind);

// State of one console, script run or command-line program.
struct ExecState {
  int mode_flags;                 // ExecMode bits
  CommandRecord *cmd;             // the record lines are parsed into (not owned)
  PrintBuffer *out;               // output (not owned; may be NULL)
  char *line;                     // the line to execute (the caller's buffer, VEMZO_MAXLINE bytes)
  char script_name[FILENAME_MAX]; // file of the running script, "" when none (never cut)
  union {
    Model *working_model;
    Model *model;
  };                     // not owned
  void *pending_system;  // an equation system being defined (none yet: always NULL)
  int in_comment;        // nonzero inside a /* */ comment spanning lines
  int lineno;            // number of the current script line (0 outside scripts)
  ExecCallback callback; // the program's hook, or NULL
  OptionFlags callback_opt;
  ExecPrivate *priv; // reserved for the executor (NULL)
};

// Sets up state: mode (ExecMode bits), the caller's line buffer (at least
// VEMZO_MAXLINE bytes; may be NULL when lines are given another way), the
// command record (initialised by the caller with vemzo_cmd_init), the working
// model and the output buffer, none of which the state owns. Call
// vemzo_exec_state_destroy when done. 0 or E_ALLOC.
int vemzo_exec_state_init(ExecState *s, int mode, char *line, CommandRecord *cmd, Model *model,
                          PrintBuffer *prn);

// Frees what the executor keeps in state (not the line, record, model or buffer).
void vemzo_exec_state_destroy(ExecState *s);

// Installs the program's hook (NULL removes it); opt is kept in callback_opt.
void vemzo_exec_state_set_callback(ExecState *s, ExecCallback func, OptionFlags opt);

// Ends an open block comment of the state and its command record.
void vemzo_exec_state_uncomment(ExecState *s);

// Copies the comment state of the record into the state.
void vemzo_exec_state_transcribe_flags(ExecState *s, CommandRecord *cmd);

// Parses s->line into s->cmd against dset (series resolved). Inside a false
// branch of an if-block only the command word is identified, so the text of
// skipped lines is never checked. ptr unused. 0 or the parser's error code.
int parse_command_line(ExecState *s, Dataset *dset, void *ptr);

// Identifies the command word of s->line into s->cmd without parsing the rest
// (for lines collected into a loop). ci and opt are unused. 0 or an error.
int get_command_index(ExecState *s, int ci, int opt);

// Executes the command parsed into s->cmd (from s->line) against dset, writing
// to s->out. Handles control flow (if/elif/else/endif, loop starts, function
// definitions), formulas, print/printf/sprintf, set, flush, quit, include/run
// and the data commands. Returns 0 or an error code; the message is left
// pending (print it with errmsg). Commands the library cannot run yet give
// E_NOTIMP with "command 'xxx' is not available yet".
int vemzo_cmd_exec(ExecState *s, Dataset *dset);

// The error a line reports: 0 when err is 0 or the command is under "catch"
// (the code is then kept for $error and the message dropped), else err.
int process_command_error(ExecState *s, int err);

// Non-zero when the last error should halt a script (the "halt_on_error"
// setting, on by default).
int vemzo_error_is_fatal(void);

// The code recorded for $error by "catch" (0 when none), and setting it.
int get_vemzo_errno(void);
void set_vemzo_errno(int err);

// ---- Loops, functions and conditions, line by line ---------------------
// The command-line program hands lines one at a time; these tell it what
// the executor is collecting. All state is per thread.

// Non-zero while a loop is being collected (a "loop" line was seen and its
// "endloop" not yet).
int vemzo_compiling_loop(void);
// Non-zero when a collected loop is complete and waits for vemzo_loop_exec.
int vemzo_execute_loop(void);
// Appends s->line to the loop being collected (starting one for a "loop"
// line). 0 or an error (the collection is then abandoned).
int vemzo_loop_append_line(ExecState *s, Dataset *dset);
// Runs the complete collected loop and forgets it. 0 or an error code.
int vemzo_loop_exec(ExecState *s, Dataset *dset);
// Abandons a loop being collected.
void vemzo_abort_compiling_loop(void);
// Non-zero while a loop runs.
int vemzo_looping(void);
// Asks a running loop to stop (the user's Stop button): the loop ends with
// E_STOP at its next iteration. A script run clears the request when it starts.
void set_vemzo_stop(int on);
// Non-zero while a stop is requested (long runs of outside programs poll it).
int get_vemzo_stop(void);

// Non-zero while a user function is being defined.
int vemzo_compiling_function(void);
// Appends s->line to the function being defined; "end function" completes
// it. 0 or an error (the definition is then dropped).
int vemzo_function_append_line(ExecState *s);
// Forgets every user function.
void vemzo_functions_cleanup(void);
// Non-zero when a user function of that name is defined.
int vemzo_function_exists(const char *name);

// Python blocks are not collected by this executor: always 0.
int vemzo_compiling_python(const char *line);

// The if-state: nonzero when lines are executed (not inside a false branch).
int vemzo_if_state_true(void);
// The current depth of open if-blocks.
int vemzo_if_state_record(void);
// Checks that the depth is back at indent0; closes deeper blocks. 0, or
// E_PARSE with "Unmatched \"if\"" when blocks had to be closed.
int vemzo_if_state_check(int indent0);
// Drops blocks deeper than indent0 / drops them all.
void vemzo_if_state_reset(int indent0);
void vemzo_if_state_clear(void);

// Warns (into prn) about options that only make sense inside loops; there
// are none of those now, so this only checks its arguments. Returns 0.
int check_for_loop_only_options(int ci, OptionFlags opt, PrintBuffer *prn);

// ---- Settings the programs read ------------------------------------------

int vemzo_echo_on(void);
void set_vemzo_echo(int on);
int vemzo_comments_on(void);
int vemzo_messages_on(void);
// Batch mode: vemzo_set_batch_mode / vemzo_in_batch_mode in <vemzo/libvemzo.h>.

// Writes "? line" style echo of the executed command into prn (only when
// echo is on): the line as given. Nothing for NULL prn.
void vemzo_echo_command(const CommandRecord *cmd, const char *line, PrintBuffer *prn);

// ---- Scripts ----------------------------------------------------------------

// Reads the script file at path and runs it line by line into s->out, joining
// continuation lines, echoing as the echo setting says, honouring "catch",
// include/run (nested), loops, if-blocks, functions and "quit". A run-time
// error stops the run: the message, then "Error on line %d of %s" and the
// offending line are printed. At the end the loop/if/comment balance is
// checked (error 18 for an unbalanced loop). Returns 0 or the error code; the
// executor's error state is clean afterwards.
int execute_script_file(const char *path, ExecState *s, Dataset *dset);

// Checks what a script leaves open when its text ends: a block (mle, nls,
// foreign...) of cmd (may be NULL) without its "end" line, a function whose
// "end function" is missing, or if-blocks deeper than indent0 (the depth when
// the script started). What is open is dropped. 0, or E_PARSE with the
// message set.
int vemzo_script_end_check(CommandRecord *cmd, int indent0);

// Prints where a script failed into prn (NULL: nothing is printed):
// "Error on line N of NAME", NAME the base name of script ("script" when
// empty), then "> " and the line. When the error arose inside a loop or a
// function body the executor's record of that line replaces lineno and line;
// the record is forgotten either way.
void vemzo_print_error_line(PrintBuffer *prn, const char *script, int lineno, const char *line);

// As execute_script_file, for a script held in text (name is used in
// messages; may be NULL).
int execute_script_text(const char *text, const char *name, ExecState *s, Dataset *dset);

// ---- printf ------------------------------------------------------------------

// Formats with a tolmo printf format: a C-like format whose conversions
// (%d %i %u %x %X %o %c %e %E %f %F %g %G %s, with flags, width and precision,
// "*" included, and %%) are checked one by one and matched against args (the
// argument expressions, evaluated by the generator against dset). "\n", "\t"
// and "\\" in the format are escapes. %n, unknown conversions and a count of
// arguments that does not match give E_INVARG / E_ARGS with a message.
// Returns a new string (g_malloc'd, the caller frees it) or NULL with *err set.
char *vemzo_sprintf_eval(const char *format, const char *const *args, int nargs, Dataset *dset,
                         int *err);

// Splits the argument text of a printf line ("\"fmt\", a, b") into the
// format and the argument expressions (commas inside brackets and quotes do
// not split). 0, or E_PARSE when the format is not a quoted string.
int vemzo_split_printf_args(const char *text, char **format, char ***args, int *nargs);

// ---- Data displays --------------------------------------------------------------

// The values of the series of list (count first) over the sample into prn, as
// "print" shows them: O one row per observation with a column per series,
// M a MIDAS list as its one high-frequency series (the list's first member
// names it), none each series in turn. obs_order (may be NULL) gives the
// observations to show, count first, instead of the sample. 0 or an error code.
int printdata(const int *list, const int *obs_order, const Dataset *dset, OptionFlags opt,
              PrintBuffer *prn);
