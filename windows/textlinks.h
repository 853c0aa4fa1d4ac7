// Clicks on the text of viewers that act on what they fall on: the
// placeholder line of a folded script region shows the region again.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Connects the click handling of vwin->text ("event-after").
void connect_link_signals(ViewerWindow *vwin);

// "event-after" handler of a viewer's text: a release of the first button
// (with nothing selected) on a folded region's placeholder reveals the
// region. Always FALSE: other handlers see the event too.
gboolean textview_event_after(GtkWidget *w, GdkEvent *ev, gpointer vwin);
