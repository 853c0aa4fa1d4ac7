// The main window as the window tests of the application core need it: GTK
// on the test's display, the core library, the dataset in use and the main
// window built and shown; and the lookup of open viewers by role.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/sample.h>

#include "core/vemzo.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

// Brings the main window up once per test process (fatal failures when it
// cannot be: call through ASSERT_NO_FATAL_FAILURE).
inline void bring_up_main_window() {
  ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
  libvemzo_init();
  if (dataset == nullptr) {
    dataset = datainfo_new();
    vemzo_set_current_dataset(dataset);
  }
  if (mdata == nullptr) {
    ASSERT_EQ(vemzo_make_main_window(), 0);
  }
  ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(mdata->window) != FALSE; }));
}

// The last open viewer of the role, or NULL.
inline ViewerWindow *last_viewer_with_role(int role) {
  ViewerWindow *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    auto *v = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    if (v != nullptr && v->role == role) {
      found = v;
    }
  }
  g_list_free(tops);
  return found;
}

// The names in the main window's series list, top level, in order.
inline std::vector<std::string> main_window_series() {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
  GtkTreeIter it;
  for (gboolean ok = m != nullptr && gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, 1, &name, -1);
    out.emplace_back(name != nullptr ? name : "");
    g_free(name);
  }
  return out;
}

// Whether the series list shows a series of that name.
inline bool main_window_lists(const std::string &name) {
  for (const std::string &s : main_window_series()) {
    if (s == name) {
      return true;
    }
  }
  return false;
}

// The main window's sample label.
inline std::string main_window_sample_label() {
  return mdata->status != nullptr ? gtk_label_get_text(GTK_LABEL(mdata->status)) : "";
}

// Selects exactly the series of those names in the main window's list.
inline void select_main_window_series(const std::vector<std::string> &names) {
  GtkTreeView *view = GTK_TREE_VIEW(mdata->listbox);
  GtkTreeModel *m = gtk_tree_view_get_model(view);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(view);
  gtk_tree_selection_unselect_all(sel);
  GtkTreeIter it;
  for (gboolean ok = m != nullptr && gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, 1, &name, -1);
    for (const std::string &n : names) {
      if (name != nullptr && n == name) {
        gtk_tree_selection_select_iter(sel, &it);
      }
    }
    g_free(name);
  }
  pump_events();
}
