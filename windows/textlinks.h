// The pointer, clicks and keys over viewer texts that hold links: the hand
// pointer over a link, a click or Return following it, and a click on the
// placeholder line of a folded script region showing the region again.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Connects the link handlers of view (the text of vwin): the pointer shape,
// clicks ("event-after") and, unless vwin is editing, Return on a link. Once
// per view; the two pointers are made on first use.
void connect_link_signals(GtkWidget *view, ViewerWindow *vwin);

// The same connections, with the key handler connected even on an editable
// text when keys is set (help windows).
void link_signals_connect_all(GtkWidget *view, ViewerWindow *vwin, bool keys);

// "event-after" handler: a release of the first button (with nothing
// selected) on a folded region's placeholder reveals the region, on a link
// follows it. Always FALSE: other handlers see the event too.
gboolean textview_event_after(GtkWidget *w, GdkEvent *ev, gpointer vwin);

// Pointer handlers: the hand pointer over a link or placeholder, the text
// pointer elsewhere. Always FALSE.
gboolean textview_motion_notify(GtkWidget *w, GdkEventMotion *ev, gpointer vwin);
gboolean textview_visibility_notify(GtkWidget *w, GdkEventVisibility *ev, gpointer vwin);

// "key-press-event" handler: Return or keypad Enter follows the link at the
// cursor. Always FALSE (the key goes on).
gboolean cmdref_key_press(GtkWidget *w, GdkEventKey *ev, gpointer vwin);

// The link or placeholder tag under the pointer, NULL when none (shared by
// every view).
GtkTextTag *link_tag_under_pointer(void);
