// What the window tests look up after an action: windows by role or title, their text,
// the command log, and the widgets inside a window.
#pragma once

#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include "commands/cmdstack.h"
#include "tests/support/test_support.h"
#include "windows/tabwin.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// The listed windows of the role, in the list's order.
inline std::vector<ViewerWindow *> windows_with_role(int role) {
  std::vector<ViewerWindow *> out;
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    if (vwin != nullptr && vwin->role == role) {
      out.push_back(vwin);
    }
    // the tabs of a tabbed window, in tab order
    GList *tabs = vwin == nullptr ? tabwin_tab_viewers(GTK_WIDGET(l->data)) : nullptr;
    for (GList *t = tabs; t != nullptr; t = t->next) {
      if (static_cast<ViewerWindow *>(t->data)->role == role) {
        out.push_back(static_cast<ViewerWindow *>(t->data));
      }
    }
    g_list_free(tabs);
  }
  g_list_free(wins);
  return out;
}

// The last listed window of the role, or NULL.
inline ViewerWindow *window_of_role(int role) {
  std::vector<ViewerWindow *> all = windows_with_role(role);
  return all.empty() ? nullptr : all.back();
}

inline void close_windows_of_role(int role) {
  for (ViewerWindow *vwin : windows_with_role(role)) {
    vemzo_viewer_destroy(vwin); // a tab closes as a tab
  }
  pump_events();
}

// The last listed window with the title, or NULL.
inline ViewerWindow *window_titled(const std::string &title) {
  ViewerWindow *found = nullptr;
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (vwin != nullptr && t != nullptr && title == t) {
      found = vwin;
    }
  }
  g_list_free(wins);
  return found;
}

inline void close_all_windows() {
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  g_list_free(wins);
  pump_events();
}

inline std::string window_text(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return "";
  }
  char *t = textview_get_text(vwin->text);
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

inline std::string log_text() {
  int err = 0;
  char *log = get_logfile_content(&err);
  std::string s = log != nullptr ? log : "";
  g_free(log);
  return s;
}

// The lines of the command log that are not comments (its header is), in order.
inline std::vector<std::string> logged_command_lines() {
  std::vector<std::string> out;
  const std::string text = log_text();
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    std::string line = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
    if (!line.empty() && line[0] != '#') {
      out.push_back(line);
    }
    p = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// The texts of one column of a list (a tree view of strings), row by row.
inline std::vector<std::string> list_column_texts(GtkWidget *list, int col) {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter it;
  for (gboolean ok = m != nullptr && gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *s = nullptr;
    gtk_tree_model_get(m, &it, col, &s, -1);
    out.emplace_back(s != nullptr ? s : "");
    g_free(s);
  }
  return out;
}

// w and every widget inside it, depth first.
inline void collect_widgets(GtkWidget *w, std::vector<GtkWidget *> *out) {
  out->push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr; l = l->next) {
      collect_widgets(GTK_WIDGET(l->data), out);
    }
    g_list_free(kids);
  }
}

// The texts of the labels inside a dialog, each followed by a newline.
inline std::string dialog_labels(GtkWidget *dlg) {
  std::vector<GtkWidget *> all;
  collect_widgets(dlg, &all);
  std::string text;
  for (GtkWidget *w : all) {
    if (GTK_IS_LABEL(w)) {
      text += gtk_label_get_text(GTK_LABEL(w));
      text += "\n";
    }
  }
  return text;
}

// The first widget inside top whose widget name is name, or NULL.
inline GtkWidget *widget_named(GtkWidget *top, const char *name) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (g_strcmp0(gtk_widget_get_name(w), name) == 0) {
      return w;
    }
  }
  return nullptr;
}
