// Split panes of a viewer's text area: two views of one buffer, side by side
// or one above the other, and joining them back into one.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Splits the text area that text_table_setup packed into vwin->vbox: the
// scrolled window "sw" becomes the first pane of a new GtkPaned (panes side by
// side when side_by_side, else one above the other) and a second view of the
// same buffer, set up like the first, fills the second pane. The divider sits
// at half the toplevel's width minus 5 pixels, or half its height minus 24.
// Afterwards "paned" is set on vwin->vbox and "sw" cleared. Returns 0; returns
// 1 and changes nothing when the area is not in its unsplit state (already
// split, or never set up). The second view belongs to the paned.
int viewer_split_pane(ViewerWindow *vwin, gboolean side_by_side);

// Joins a split text area: the first pane (the scrolled window the viewer had
// before the split, with vwin->text in it) goes back into vwin->vbox where the
// paned was, the paned is destroyed with the second view, "sw" is set again
// and "paned" cleared. Returns 0; returns 1 and changes nothing when the area
// is not split.
int viewer_close_pane(ViewerWindow *vwin);

// "clicked" handler of a viewer's two split buttons (vemzo's and
// vemzo_edit's toolbars). The side-by-side button carries "hpane" (the other
// button), the one-above-the-other button "vpane". Unsplit: splits in the
// button's direction, shows its join picture and makes the other button
// insensitive. Split: joins, gives the button that split its split picture
// back and both buttons their sensitivity.
void split_pane_callback(GtkWidget *button, ViewerWindow *vwin);
