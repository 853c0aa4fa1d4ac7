// What the GUI benchmarks share: the program's main window brought up on the
// display, over a fresh dataset, as the program starts it.
#pragma once

#include <cstdio>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/sample.h>

#include "core/vemzo.h"

// Checks the two arguments SCRATCH_DIR and VEMZOCLI, opens the display,
// starts the core library with an empty dataset and shows the main window.
// 0, or the exit status for main after the message.
inline int gui_bench_start(int *argc, char ***argv) {
  if (*argc < 3) {
    fprintf(stderr, "usage: %s SCRATCH_DIR VEMZOCLI\n", (*argv)[0]);
    return 2;
  }
  if (!gtk_init_check(argc, argv)) {
    fprintf(stderr, "no display: run under Xvfb\n");
    return 2;
  }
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
