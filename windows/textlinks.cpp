// Clicks on viewer texts that act on the text under the pointer.
#include "windows/textlinks.h"

#include "windows/script_edit.h"
#include "windows/viewers.h"

gboolean textview_event_after(GtkWidget *w, GdkEvent *ev, gpointer data) {
  if (ev == nullptr || ev->type != GDK_BUTTON_RELEASE || ev->button.button != 1 ||
      !GTK_IS_TEXT_VIEW(w))
    return FALSE;
  GtkTextView *view = GTK_TEXT_VIEW(w);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(view);
  GtkTextIter a, b;
  // the end of a drag selection is not a click
  if (gtk_text_buffer_get_selection_bounds(buf, &a, &b))
    return FALSE;
  // the coordinates are those of the window the event came in
  GtkTextWindowType wt = gtk_text_view_get_window_type(view, ev->button.window);
  if (wt != GTK_TEXT_WINDOW_TEXT)
    wt = GTK_TEXT_WINDOW_WIDGET;
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(view, wt, static_cast<int>(ev->button.x),
                                        static_cast<int>(ev->button.y), &bx, &by);
  GtkTextIter it;
  if (!gtk_text_view_get_iter_at_location(view, &it, bx, by))
    return FALSE;
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin != nullptr && vwin->text == w)
    reveal_folded_region(vwin, &it);
  return FALSE;
}

void connect_link_signals(ViewerWindow *vwin) {
  if (vwin == nullptr || !GTK_IS_TEXT_VIEW(vwin->text))
    return;
  if (g_object_get_data(G_OBJECT(vwin->text), "link-signals") != nullptr)
    return;
  g_signal_connect(vwin->text, "event-after", G_CALLBACK(textview_event_after), vwin);
  g_object_set_data(G_OBJECT(vwin->text), "link-signals", GINT_TO_POINTER(1));
}
