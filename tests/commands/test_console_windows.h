// What the console and statistics window tests share: closing what a test
// opened while the main window stays, and the names the series list shows.
#pragma once

#include <string>
#include <vector>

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

// The names of the series list's top-level rows, in order.
inline std::vector<std::string> listed_series() {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, 1, &name, -1);
    out.emplace_back(name != nullptr ? name : "");
    g_free(name);
  }
  return out;
}

inline bool listed(const std::string &name) {
  for (const std::string &s : listed_series()) {
    if (s == name) {
      return true;
    }
  }
  return false;
}
