// The command loop shared by vemzocli and vemzompi: the stack of script streams,
// reading and joining lines, and the dispatch of each line to the core executor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <vemzo/exec.h>

struct PrintBuffer;
struct Dataset;
struct Model;

// Script streams that may be suspended beneath the one being read.
constexpr int CLI_MAX_STACK = 8;

// One suspended script stream, with what must come back when it resumes.
struct CliStream {
  FILE *fp;
  std::string script_name;
  int indent0;
  int lineno;
};

// Program-wide state of a console program (one of each per process).
struct CliState {
  int batch = 0;                    // 1 in every non-interactive mode
  int runit = 0;                    // script streams opened by run/include and not yet ended
  int batch_stdin = 0;              // the batch script is standard input
  int gui_exec = 0;                 // exec mode (-x)
  int data_status = 0;              // 1 once a dataset is loaded
  FILE *fb = nullptr;               // the script stream being read, NULL when none
  std::vector<CliStream> fstack;    // suspended streams (at most CLI_MAX_STACK)
  int indent0 = 0;                  // if-block depth when the current stream was opened
  int lineno = 0;                   // lines read so far from the current stream
  char cmdfile[512] = "";           // path of the session log
  char datafile[FILENAME_MAX] = ""; // data file now open
  std::string linebak;              // raw text of the last script line, trailing blanks removed
  PrintBuffer *cmdprn = nullptr;    // the session log, NULL in batch modes

  // What differs between the two programs.
  int mpi = 0;   // 1 in vemzompi: every error halts the job
  int rank = 0;  // MPI rank (0 in vemzocli)
  int quiet = 0; // no "Done" from vemzompi
  const char *progname = "vemzocli";
  // Reads one interactive line (readline); NULL at end of input. NULL in vemzompi.
  char *(*read_interactive)(const char *prompt) = nullptr;
  // Called when the interactive session ends (unless quit --X): offers to save its output.
  void (*session_end)(void) = nullptr;
  // Called with the name of each user function whose definition starts.
  void (*function_started)(const char *name) = nullptr;
};

extern CliState cli;

// Executes the line in s->line (see the command dispatch of the console
// programs): handles function and loop collection, object commands, the
// commands that touch the program's own state (clear, dataset clear, help,
// include, run, nulldata, quit) and hands the rest to vemzo_cmd_exec.
// cmdprn is the session log (may be NULL). Errors are printed to s->out;
// returns 0 or the line's error code.
int cli_exec_line(ExecState *s, Dataset *dset, PrintBuffer *cmdprn);

// Ends the current script stream (the quit command, the end of a script,
// a failed line in batch or run mode), resuming the stream beneath it; at
// the interactive prompt it ends the session. Returns 0.
int cli_quit(ExecState *s, PrintBuffer *cmdprn, int err);

// The hook installed on the ExecState before each dispatch (open questions,
// data-file bookkeeping). Returns 1 only to cancel an open.
int cli_exec_callback(ExecState *s, void *ptr, int kind);

// Drops the data and what depends on them; returns the error of restoring
// the full sample (0 normally).
int cli_clear_data(ExecState *s, Dataset *dset);

// Runs the main loop over cli.fb (script streams and, in interactive mode,
// standard input) until the streams are exhausted or the session quits.
// *halted is set to 1 when an error stopped the run (the halting text has
// been printed on standard error). Returns the error of the last line.
int cli_main_loop(ExecState *s, Dataset *dset, int *halted);

// Makes the line that runs a script file: run "name" when it holds a blank,
// else run name.
std::string cli_run_line(const char *fname);

// Reads one line of at most max bytes from standard input, byte by byte (so
// nothing beyond the line is taken from a shared input). Returns false at end
// of input with nothing read.
bool cli_read_answer_line(std::string &out, size_t max);

// The current local time in strftime's form fmt (at most 63 bytes).
std::string cli_time_text(const char *fmt);

// Prints the "Current session: ..." line with the date and time on standard output.
void cli_session_time(void);

// What one run of a console program works with: its output, its command line buffer,
// the working model, the command record and the executor's state. Filled in steps by
// cli_session_open_output and cli_session_start_exec; released by cli_session_cleanup.
struct CliSession {
  PrintBuffer *prn = nullptr; // standard output
  char *line = nullptr;       // VEMZO_MAXLINE bytes, the line being executed
  Model *model = nullptr;
  CommandRecord cmd{};
  ExecState state{};
};

// Opens the standard-output print buffer and the line buffer. Returns false when either
// could not be allocated (what was made stays in cs for cli_session_cleanup or the caller).
bool cli_session_open_output(CliSession &cs);

// Registers the plug-ins the programs carry (lpsolve), allocates the working model, sets up
// the command record and the executor's state over cs.line, cs.model and cs.prn. Returns
// false when the model could not be allocated.
bool cli_session_start_exec(CliSession &cs);

// Runs the script file fname as the program's first line (run "fname"); with no_echo the
// executor does not echo that start line. cmdprn is the session log (may be NULL). Returns
// the line's error code.
int cli_run_first_script(CliSession &cs, Dataset *dset, const char *fname, bool no_echo,
                         PrintBuffer *cmdprn);

// The common end of a run: destroys the executor's state, the working model and dset,
// closes the script streams still open (not standard input) and the session log, frees
// the line and the output buffer and the command record, then cleans up libvemzo. Flush
// cs.prn first where the output matters.
void cli_session_cleanup(CliSession &cs, Dataset *dset);
