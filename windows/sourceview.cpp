// Source views for viewer windows: buffers and languages by role, style
// schemes, loading text, handlers and printing.
#include "windows/sourceview.h"

#include "core/dialogs.h"
#include "windows/viewers.h"

void create_source(ViewerWindow *vwin, int, int, gboolean editable) {
  g_return_if_fail(vwin != nullptr);
  GtkSourceBuffer *sbuf = gtk_source_buffer_new(nullptr);
  GtkWidget *view = gtk_source_view_new_with_buffer(sbuf);
  g_object_unref(sbuf); // the view holds it
  vwin->text = view;
  vwin->source_buffer = sbuf;
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), editable);
}

void sourceview_insert_buffer(ViewerWindow *vwin, const char *text) {
  g_return_if_fail(vwin != nullptr && vwin->source_buffer != nullptr);
  GtkTextBuffer *tbuf = GTK_TEXT_BUFFER(vwin->source_buffer);
  gtk_source_buffer_begin_not_undoable_action(vwin->source_buffer);
  gtk_text_buffer_set_text(tbuf, text != nullptr ? text : "", -1);
  gtk_source_buffer_end_not_undoable_action(vwin->source_buffer);
  gtk_text_buffer_set_modified(tbuf, FALSE);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(tbuf, &start);
  gtk_text_buffer_place_cursor(tbuf, &start);
}

void sourceview_insert_file(ViewerWindow *, const char *) {
  errbox("Loading a file into a source view is not available yet");
}

void sourceview_apply_language(ViewerWindow *) {}

const char *sourceview_language_id(int) {
  return "vemzo";
}

gboolean role_has_language_manager(int) {
  return FALSE;
}

void ensure_sourceview_path(GtkSourceLanguageManager *) {}

void set_source_tabs(GtkWidget *, int) {}

void set_style_for_buffer(GtkSourceBuffer *, const char *, int) {}

void set_style_for_textview(GtkWidget *, const char *) {}

GtkWidget *create_sample_source(const char *) {
  return nullptr;
}

void update_script_editor_options(ViewerWindow *) {}

const char *const *get_sourceview_style_ids(int *n) {
  if (n != nullptr) {
    *n = 0;
  }
  return nullptr;
}

char **get_graph_theme_ids(int *n) {
  if (n != nullptr) {
    *n = 0;
  }
  return nullptr;
}

void sourceview_attach_handlers(GtkWidget *, ViewerWindow *) {}

void sourceview_print(ViewerWindow *) {
  errbox("Printing a source view is not available yet");
}
