// What the console and statistics window tests share: closing what a test
// opened while the main window stays.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include "core/vemzo.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// Every window but the main one, which stays for the process.
inline void close_other_windows() {
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    if (GTK_WIDGET(l->data) != mdata->window) {
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
  }
  g_list_free(wins);
  pump_events();
}
