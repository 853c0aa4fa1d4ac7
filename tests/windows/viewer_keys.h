// Key presses sent to a window through GTK's own event path, as the keyboard
// would send them, for the viewer and window-list tests.
#pragma once

#include <gtk/gtk.h>

// Sends a key press (keyval with modifier state) to the shown toplevel w and
// returns whether a handler took it.
inline gboolean send_key(GtkWidget *w, guint keyval, guint state = 0) {
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  GdkWindow *gw = gtk_widget_get_window(w);
  ev->key.window = gw != nullptr ? GDK_WINDOW(g_object_ref(gw)) : nullptr;
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = keyval;
  ev->key.state = state;
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) &&
      n > 0) {
    ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    ev->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_keyboard(seat));
  gboolean handled = gtk_widget_event(w, ev);
  gdk_event_free(ev);
  return handled;
}
