// The pointer, clicks and keys over viewer texts holding links or folded regions.
#include "windows/textlinks.h"

#include "windows/markup.h"
#include "windows/script_edit.h"
#include "windows/viewers.h"

namespace {

// These two change together in set_cursor_if_appropriate: active_tag is non-null exactly while
// hovering is true. They are single values for all views, so they describe the view that last
// handled a pointer event.
GtkTextTag *active_tag = nullptr;
bool hovering = false;
// Both stay null until make_cursors runs, then serve every view for the rest of the run.
GdkCursor *hand_cursor = nullptr;
GdkCursor *regular_cursor = nullptr;

// Testing hand_cursor alone is enough, because the two cursors are always made as a pair.
void make_cursors(GtkWidget *view) {
  if (hand_cursor == nullptr) {
    GdkDisplay *d = gtk_widget_get_display(view);
    hand_cursor = gdk_cursor_new_for_display(d, GDK_HAND2);
    regular_cursor = gdk_cursor_new_for_display(d, GDK_XTERM);
  }
}

// A tag counts as active when any of the three keys holds a non-null value, so a stored integer 0
// reads as absent.
bool is_active(GObject *t) {
  return g_object_get_data(t, "page") != nullptr || g_object_get_data(t, "xref") != nullptr ||
         g_object_get_data(t, "show") != nullptr;
}

// Sets the pointer for the text at buffer coordinates (x, y).
void set_cursor_if_appropriate(GtkTextView *view, int x, int y) {
  GtkTextIter iter;
  GtkTextTag *over = nullptr;
  // FALSE means the point is not over text, for example past the end of a line; over then stays
  // null and the text pointer comes back.
  if (gtk_text_view_get_iter_at_location(view, &iter, x, y)) {
    GSList *tags = gtk_text_iter_get_tags(&iter);
    for (GSList *l = tags; l != nullptr; l = l->next) {
      if (is_active(G_OBJECT(l->data))) {
        over = GTK_TEXT_TAG(l->data);
        break;
      }
    }
    // Frees the list only; the tags still belong to the buffer's tag table.
    g_slist_free(tags);
  }
  GdkWindow *win = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT);
  make_cursors(GTK_WIDGET(view));
  // The cursor is set only on a change. Motion inside one link does nothing, while moving straight
  // from one link to an adjacent one passes the second test and updates active_tag.
  if (over != nullptr && (!hovering || over != active_tag)) {
    hovering = true;
    active_tag = over;
    if (win != nullptr) {
      gdk_window_set_cursor(win, hand_cursor);
    }
  } else if (over == nullptr && hovering) {
    hovering = false;
    active_tag = nullptr;
    if (win != nullptr) {
      gdk_window_set_cursor(win, regular_cursor);
    }
  }
}

// The "role" stored on the view wins; 0 means unset and falls back to the viewer's role, or stays
// 0 without a viewer.
int viewer_role(GtkWidget *view, gpointer data) {
  int role = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "role"));
  if (role == 0 && data != nullptr) {
    role = static_cast<ViewerWindow *>(data)->role;
  }
  return role;
}

bool iter_has_show_tag(GtkTextIter *it) {
  GSList *tags = gtk_text_iter_get_tags(it);
  bool found = false;
  for (GSList *l = tags; l != nullptr && !found; l = l->next) {
    found = g_object_get_data(G_OBJECT(l->data), "show") != nullptr;
  }
  g_slist_free(tags);
  return found;
}

} // namespace

GtkTextTag *link_tag_under_pointer(void) {
  return hovering ? active_tag : nullptr;
}

// "event-after" comes once the view's own handling of the release is done, so the selection tested
// here is already settled.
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
  // The event position ignores scrolling while iterators need buffer positions: in a text scrolled
  // down 300 pixels, y 20 becomes 320.
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(view, wt, static_cast<int>(ev->button.x),
                                        static_cast<int>(ev->button.y), &bx, &by);
  GtkTextIter it;
  if (!gtk_text_view_get_iter_at_location(view, &it, bx, by))
    return FALSE;
  auto *vwin = static_cast<ViewerWindow *>(data);
  // A placeholder takes precedence: a tag with "show" reveals its region even if a link tag covers
  // the same spot.
  if (iter_has_show_tag(&it)) {
    // either pane of a split script shows the viewer's buffer
    if (vwin != nullptr && GTK_IS_TEXT_VIEW(vwin->text) &&
        gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text)) == buf)
      reveal_folded_region(vwin, &it);
  } else {
    follow_if_link(w, &it, viewer_role(w, data));
  }
  return FALSE;
}

gboolean textview_motion_notify(GtkWidget *w, GdkEventMotion *ev, gpointer) {
  if (ev == nullptr || !GTK_IS_TEXT_VIEW(w)) {
    return FALSE;
  }
  GtkTextView *view = GTK_TEXT_VIEW(w);
  GtkTextWindowType wt = gtk_text_view_get_window_type(view, ev->window);
  if (wt != GTK_TEXT_WINDOW_TEXT)
    wt = GTK_TEXT_WINDOW_WIDGET;
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(view, wt, static_cast<int>(ev->x), static_cast<int>(ev->y),
                                        &bx, &by);
  set_cursor_if_appropriate(view, bx, by);
  return FALSE;
}

// Scrolling or uncovering the view can put other text under a pointer that has not moved, and no
// motion event reports it, so the position is read from the device.
gboolean textview_visibility_notify(GtkWidget *w, GdkEventVisibility *, gpointer) {
  if (!GTK_IS_TEXT_VIEW(w)) {
    return FALSE;
  }
  GtkTextView *view = GTK_TEXT_VIEW(w);
  GdkWindow *win = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT);
  GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  GdkDevice *pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (win == nullptr || pointer == nullptr) {
    return FALSE;
  }
  int wx = 0, wy = 0;
  gdk_window_get_device_position(win, pointer, &wx, &wy, nullptr);
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT, wx, wy, &bx, &by);
  set_cursor_if_appropriate(view, bx, by);
  return FALSE;
}

gboolean cmdref_key_press(GtkWidget *w, GdkEventKey *ev, gpointer data) {
  if (ev == nullptr || !GTK_IS_TEXT_VIEW(w)) {
    return FALSE;
  }
  if (ev->keyval == GDK_KEY_Return || ev->keyval == GDK_KEY_KP_Enter) {
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter it;
    // The insert mark is the text cursor, so the key acts there, wherever the pointer is.
    gtk_text_buffer_get_iter_at_mark(buf, &it, gtk_text_buffer_get_insert(buf));
    follow_if_link(w, &it, viewer_role(w, data));
  }
  return FALSE;
}

void link_signals_connect_all(GtkWidget *view, ViewerWindow *vwin, bool keys) {
  if (view == nullptr || !GTK_IS_TEXT_VIEW(view)) {
    return;
  }
  // A second connection would make each click act twice. The first call also settles whether keys
  // are handled; a later call with another keys value changes nothing.
  if (g_object_get_data(G_OBJECT(view), "link-signals") != nullptr) {
    return;
  }
  make_cursors(view);
  if (keys) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(cmdref_key_press), vwin);
  }
  // GDK delivers motion and visibility events only to widgets whose event mask asks for them.
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(view, "event-after", G_CALLBACK(textview_event_after), vwin);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(textview_motion_notify), vwin);
  g_signal_connect(view, "visibility-notify-event", G_CALLBACK(textview_visibility_notify), vwin);
  g_object_set_data(G_OBJECT(view), "link-signals", GINT_TO_POINTER(1));
}

void connect_link_signals(GtkWidget *view, ViewerWindow *vwin) {
  // While editing, Return must only break the line, so the key handler is left out; a null vwin
  // counts as not editing.
  bool editing = vwin != nullptr && vwin_is_editing(vwin);
  link_signals_connect_all(view, vwin, !editing);
}
