// Focus tracking for the program's toplevels and dialogs: the window that holds
// the focus becomes the parent of message boxes and dialogs opened from it.
#include "windows/focus.h"

namespace {

GtkWidget *focus_window;

gboolean focus_in_callback(GtkWidget *w, GdkEvent *, gpointer) {
  focus_window = w;
  return FALSE;
}

gboolean focus_out_callback(GtkWidget *, GdkEvent *, gpointer) {
  focus_window = nullptr;
  return FALSE;
}

void focus_destroy_callback(GtkWidget *w, gpointer) {
  if (focus_window == w) {
    focus_window = nullptr;
  }
}

void track_focus(GtkWidget *w) {
  gtk_widget_add_events(w, GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(focus_in_callback), nullptr);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(focus_out_callback), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(focus_destroy_callback), nullptr);
}

} // namespace

GtkWidget *vemzo_gtk_window(void) {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  track_focus(w);
  return w;
}

GtkWidget *vemzo_gtk_dialog(void) {
  GtkWidget *w = gtk_dialog_new();
  track_focus(w);
  return w;
}

GtkWidget *get_focus_window(void) {
  return focus_window;
}
