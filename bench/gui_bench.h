// What the GUI benchmarks share: the program's main window brought up on the
// display, over a fresh dataset, as the program starts it, and the time of
// the same work done by vemzocli in batch mode.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/sample.h>

#include "bench/bench_util.h"
#include "core/vemzo.h"

// Checks the two arguments SCRATCH_DIR and VEMZOCLI (in *scratch and
// *cli), opens the display, starts the core library with an empty dataset
// and shows the main window. 0, or the exit status for main after the
// message.
inline int gui_bench_start(int *argc, char ***argv, std::string *scratch, std::string *cli) {
  if (*argc < 3) {
    fprintf(stderr, "usage: %s SCRATCH_DIR VEMZOCLI\n", (*argv)[0]);
    return 2;
  }
  if (!gtk_init_check(argc, argv)) {
    fprintf(stderr, "no display: run under Xvfb\n");
    return 2;
  }
  *scratch = (*argv)[1];
  *cli = (*argv)[2];
  libvemzo_init();
  dataset = datainfo_new();
  vemzo_set_current_dataset(dataset);
  if (vemzo_make_main_window() != 0) {
    fprintf(stderr, "no main window\n");
    return 1;
  }
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  return 0;
}

// Seconds since t0 on the steady clock.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The wall time of `cli -b script`, or -1 after a message when it fails or
// its output lacks want (the work must really have been done, not refused
// quickly).
inline double time_cli_batch(const std::string &cli, const std::string &script,
                             const std::string &want) {
  const char *argv[] = {cli.c_str(), "-b", script.c_str(), nullptr};
  int status = 0;
  GError *err = nullptr;
  char *out = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  gboolean ok = g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                             nullptr, &out, nullptr, &status, &err);
  double s = seconds_since(t0);
  bool done = out != nullptr && strstr(out, want.c_str()) != nullptr;
  if (!ok || !g_spawn_check_wait_status(status, nullptr) || !done) {
    fprintf(stderr, "vemzocli failed: %s\n%s\n", err != nullptr ? err->message : "exit status",
            out != nullptr ? out : "");
    g_clear_error(&err);
    g_free(out);
    return -1;
  }
  g_free(out);
  return s;
}
