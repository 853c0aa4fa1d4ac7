#include "windows/script_edit.h"

#include "windows/viewers.h"

gboolean script_key_handler(GtkWidget *, GdkEventKey *, ViewerWindow *) {
  return FALSE;
}

gboolean foreign_script_key_handler(GtkWidget *, GdkEventKey *, ViewerWindow *) {
  return FALSE;
}

gboolean script_popup_handler(GtkWidget *, GdkEventButton *, ViewerWindow *) {
  return FALSE;
}

gboolean script_bracket_handler(GtkWidget *, guint) {
  return FALSE;
}

gboolean maybe_try_completion(GtkWidget *, int) {
  return FALSE;
}

void indent_tolmo(GtkWidget *, ViewerWindow *) {}

void auto_indent_script(GtkWidget *, ViewerWindow *) {}
