// Message boxes seen while a window test's step runs: each box is read and closed from inside
// its own nested loop, as a user would close it, so that code showing modal boxes runs on.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

// While an instance lives, every message box that shows is read (its text kept in order) and
// closed with the Close response.
struct Boxes {
  std::vector<std::string> texts;
  guint source = 0;
  Boxes() { source = g_timeout_add(20, poll, this); }
  ~Boxes() { g_source_remove(source); }
  Boxes(const Boxes &) = delete;
  Boxes &operator=(const Boxes &) = delete;
  static gboolean poll(gpointer data) {
    auto *self = static_cast<Boxes *>(data);
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      GtkWidget *w = GTK_WIDGET(l->data);
      if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(w)) {
        char *text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        self->texts.push_back(text != nullptr ? text : "");
        g_free(text);
        gtk_widget_hide(w); // seen once; its own loop then ends as Close would end it
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        break;
      }
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }
};
