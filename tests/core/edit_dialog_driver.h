// The open edit dialog as window tests reach it: its record, its text, and
// closing every dialog a test left open.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "core/editdlg.h"
#include "tests/support/test_support.h"

// The record of the open edit dialog, or NULL.
inline EditDialog *open_record() {
  return open_edit_dialog != nullptr
             ? static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"))
             : nullptr;
}

// The dialog's text: the entry's, or the whole multi-line text.
inline std::string text_of(EditDialog *ed) {
  if (GTK_IS_ENTRY(ed->edit)) {
    return gtk_entry_get_text(GTK_ENTRY(ed->edit));
  }
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  char *t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
  std::string s = t;
  g_free(t);
  return s;
}

// Destroys the open edit dialog (and a command entry beside it) and every
// other dialog still up.
inline void close_edit_dialogs() {
  while (open_edit_dialog != nullptr) {
    gtk_widget_destroy(open_edit_dialog);
  }
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    if (GTK_IS_DIALOG(l->data)) {
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
  }
  g_list_free(tops);
  pump_events();
}
