// The main window for the dialog tests: brought up again when an earlier test
// of the binary closed it with the other windows.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/core/main_window_env.h"

// Whether a toplevel still carries the main window's record (found without
// reading the record, which may be gone).
inline bool main_window_still_open() {
  bool alive = false;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    alive = alive || g_object_get_data(G_OBJECT(l->data), "vwin") == mdata;
  }
  g_list_free(tops);
  return alive;
}

// bring_up_main_window, after forgetting a main window that is gone (call
// through ASSERT_NO_FATAL_FAILURE).
inline void bring_up_live_main_window() {
  if (mdata != nullptr && !main_window_still_open()) {
    mdata = nullptr;
  }
  bring_up_main_window();
}
