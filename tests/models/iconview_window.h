// The icon view as window tests reach it.
#pragma once

#include <gtk/gtk.h>

#include "models/iconview.h"
#include "windows/winstack.h"

// The open icon view window, or NULL.
inline GtkWidget *view_window() {
  GtkWidget *found = nullptr;
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    if (widget_is_iconview(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(wins);
  return found;
}
