// Running an outside program on the user's behalf (R, Octave, Python, an MPI
// job...) so that the user's Stop reaches it: its output collected, the
// program ended when a stop is asked.
#pragma once

#include <cstddef>

// What a run gave.
struct ChildRun {
  char *output; // what it printed, standard error in order with standard
                // output, NUL-terminated (g_free; vemzo_child_run_clear)
  size_t len;
  int cut;    // 1 when more came than is kept: only the last 8 MB are
  int status; // its wait status once it ended
};

// Runs argv (argv[0] a program path; NULL-terminated) in the folder wd (NULL:
// the current one), without a shell, standard input from /dev/null, in our
// process group (signals to the group reach it). Until it ends the activity
// hook is called and the user's stop request (get_vemzo_stop) read about ten
// times a second; a stop ends it (SIGTERM, then SIGKILL after 2 s) and gives
// E_STOP.
// 0 once it ended (run->status tells how; a non-zero exit is not an error
// here); E_EXTERNAL when it could not start (message set). run is filled in
// every case and must be cleared.
int vemzo_run_child(const char *const *argv, const char *wd, ChildRun *run);

// Frees the output and zeroes run.
void vemzo_child_run_clear(ChildRun *run);
