// Split panes of a viewer's text area: a second view of the same buffer in a
// GtkPaned, and joining the panes again.
#include "windows/panes.h"

#include <cstring>

#include <gtksourceview/gtksource.h>

#include "windows/sourceview.h"
#include "windows/textbuf.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

namespace {

// Splits a viewer's text area into two views of one text buffer and joins it again by moving the
// original scrolled window between vwin->vbox and a GtkPaned. The state lives in two data keys on
// the vbox: "sw" is set while the area is whole, "paned" while it is split, and each operation
// swaps them. The button handler reads these keys to choose between splitting and joining, and
// touches the buttons only after the operation returned 0. Edits show in both panes because the
// buffer is shared, while each pane scrolls on its own.
GtkWidget *new_scrolled_window(void) {
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  return sw;
}

// Editability and cursor visibility belong to the view, not the buffer, so sharing the buffer does
// not carry them over. This copies them once; a later change to one view does not reach the other.
void copy_edit_state(GtkWidget *from, GtkWidget *to) {
  GtkTextView *a = GTK_TEXT_VIEW(from);
  GtkTextView *b = GTK_TEXT_VIEW(to);
  gtk_text_view_set_editable(b, gtk_text_view_get_editable(a));
  gtk_text_view_set_cursor_visible(b, gtk_text_view_get_cursor_visible(a));
}

// The second view of a script or other source view: the same settings and
// handlers the first one got when it was made, so keys, completion and the
// script popup behave alike in both panes.
GtkWidget *second_source_view(ViewerWindow *vwin) {
  GtkWidget *view = gtk_source_view_new_with_buffer(vwin->source_buffer);
  sourceview_setup_view(vwin, view, gtk_text_view_get_editable(GTK_TEXT_VIEW(vwin->text)));
  copy_edit_state(vwin->text, view);
  return view;
}

GtkWidget *second_text_view(ViewerWindow *vwin) {
  GtkWidget *view =
      gtk_text_view_new_with_buffer(gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text)));
  GtkTextView *tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(tv, 4);
  gtk_text_view_set_right_margin(tv, 4);
  text_apply_fixed_font(view);
  copy_edit_state(vwin->text, view);
  return view;
}

// The box position of child, so that what replaces it keeps its place between
// the toolbar above and a finder below.
int box_position(GtkWidget *box, GtkWidget *child) {
  // Must be read while child is still packed in box, since the position is a property of that
  // packing.
  int pos = 0;
  gtk_container_child_get(GTK_CONTAINER(box), child, "position", &pos, nullptr);
  return pos;
}

// Packing appends at the end, so the reorder is what restores the place. With toolbar 0, text 1
// and finder 2, removing the text moves the finder to 1; the new child lands at 2 and goes back to
// 1, the finder to 2.
void put_in_box(GtkWidget *box, GtkWidget *child, int pos) {
  gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(box), child, pos);
}

void set_tool_picture(GtkWidget *button, const char *stock_id) {
  if (!GTK_IS_TOOL_BUTTON(button)) {
    return;
  }
  GtkWidget *img = vemzo_stock_image(stock_id, toolbar_icon_size);
  // A new image starts hidden, and the tool button does not show it by itself.
  gtk_widget_show(img);
  gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(button), img);
}

bool is_side_by_side_button(GtkWidget *button) {
  if (g_object_get_data(G_OBJECT(button), "hpane") != nullptr) {
    return true;
  }
  // a side-by-side button alone on its toolbar has no partner to point at
  auto *row = static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(button), "toolbar-item"));
  // The toolbar row is compared, not the picture now on the button, so the answer stays the same
  // after set_tool_picture has changed it.
  return row != nullptr && row->stock_id != nullptr && strcmp(row->stock_id, "vemzo-split-v") == 0;
}

} // namespace

int viewer_split_pane(ViewerWindow *vwin, gboolean side_by_side) {
  if (vwin == nullptr || vwin->vbox == nullptr || !GTK_IS_TEXT_VIEW(vwin->text)) {
    return 1;
  }
  GtkWidget *vbox = vwin->vbox;
  auto *sw = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vbox), "sw"));
  if (sw == nullptr || g_object_get_data(G_OBJECT(vbox), "paned") != nullptr ||
      gtk_widget_get_parent(sw) != vbox || !GTK_IS_BOX(vbox)) {
    return 1;
  }

  // Both stay 0 when the toplevel is not a window, which leaves the divider unset further down.
  int width = 0, height = 0;
  GtkWidget *top = gtk_widget_get_toplevel(vbox);
  if (GTK_IS_WINDOW(top)) {
    gtk_window_get_size(GTK_WINDOW(top), &width, &height);
  }

  const int pos = box_position(vbox, sw);
  // The vbox's reference goes away with the removal; without this one the scrolled window, and
  // vwin->text in it, could be destroyed before the paned takes them.
  g_object_ref(sw);
  gtk_container_remove(GTK_CONTAINER(vbox), sw);
  GtkWidget *paned =
      gtk_paned_new(side_by_side ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
  gtk_container_set_border_width(GTK_CONTAINER(paned), 0);
  put_in_box(vbox, paned, pos);
  g_object_set_data(G_OBJECT(vbox), "paned", paned);
  g_object_set_data(G_OBJECT(vbox), "sw", nullptr);

  GtkWidget *view = (GTK_SOURCE_IS_VIEW(vwin->text) && vwin->source_buffer != nullptr)
                        ? second_source_view(vwin)
                        : second_text_view(vwin);
  g_signal_connect(view, "button-press-event", G_CALLBACK(text_popup_handler), vwin);

  gtk_paned_pack1(GTK_PANED(paned), sw, TRUE, TRUE);
  g_object_unref(sw);
  GtkWidget *sw2 = new_scrolled_window();
  gtk_container_add(GTK_CONTAINER(sw2), view);
  gtk_paned_pack2(GTK_PANED(paned), sw2, TRUE, TRUE);

  // A window 800 wide gives 395, one 600 high gives 276. A size of 0 gives -5 or -24, and GtkPaned
  // then places the divider itself.
  const int divider = side_by_side ? width / 2 - 5 : height / 2 - 24;
  if (divider > 0) {
    gtk_paned_set_position(GTK_PANED(paned), divider);
  }
  gtk_widget_show_all(paned);
  return 0;
}

int viewer_close_pane(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->vbox == nullptr) {
    return 1;
  }
  GtkWidget *vbox = vwin->vbox;
  auto *paned = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vbox), "paned"));
  if (paned == nullptr || !GTK_IS_PANED(paned) || gtk_widget_get_parent(paned) != vbox) {
    return 1;
  }
  // The split packs the original scrolled window as the first child, so this is the pane holding
  // vwin->text, whichever pane the user was working in.
  GtkWidget *sw = gtk_paned_get_child1(GTK_PANED(paned));
  if (sw == nullptr) {
    return 1;
  }
  const int pos = box_position(vbox, paned);
  // Keeps the scrolled window alive between the two containers. It has to leave the paned before
  // the destroy below, which takes all remaining children with it.
  g_object_ref(sw);
  gtk_container_remove(GTK_CONTAINER(paned), sw);
  g_object_set_data(G_OBJECT(vbox), "paned", nullptr);
  gtk_widget_destroy(paned);
  put_in_box(vbox, sw, pos);
  g_object_set_data(G_OBJECT(vbox), "sw", sw);
  g_object_unref(sw);
  gtk_widget_show(sw);
  return 0;
}

void split_pane_callback(GtkWidget *button, ViewerWindow *vwin) {
  if (button == nullptr || vwin == nullptr || vwin->vbox == nullptr) {
    return;
  }
  const bool side_by_side = is_side_by_side_button(button);
  // May be NULL when the button has no partner, hence the checks before each use of the two
  // buttons.
  GtkWidget *partner = static_cast<GtkWidget *>(
      g_object_get_data(G_OBJECT(button), side_by_side ? "hpane" : "vpane"));
  GtkWidget *sbs_button = side_by_side ? button : partner;
  GtkWidget *h_button = side_by_side ? partner : button;
  GObject *vbox = G_OBJECT(vwin->vbox);

  if (g_object_get_data(vbox, "sw") != nullptr) {
    if (viewer_split_pane(vwin, side_by_side) != 0) {
      return;
    }
    // Only the button matching the split's direction stays sensitive, so that same button is the
    // one that joins the panes.
    if (sbs_button != nullptr) {
      gtk_widget_set_sensitive(sbs_button, side_by_side);
    }
    if (h_button != nullptr) {
      gtk_widget_set_sensitive(h_button, !side_by_side);
    }
    set_tool_picture(button, side_by_side ? "vemzo-join-v" : "vemzo-join-h");
  } else if (auto *paned = static_cast<GtkWidget *>(g_object_get_data(vbox, "paned"))) {
    // Read before the join, which destroys the paned and its orientation with it.
    const bool was_side_by_side =
        gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)) == GTK_ORIENTATION_HORIZONTAL;
    if (viewer_close_pane(vwin) != 0) {
      return;
    }
    if (sbs_button != nullptr) {
      gtk_widget_set_sensitive(sbs_button, TRUE);
    }
    if (h_button != nullptr) {
      gtk_widget_set_sensitive(h_button, TRUE);
    }
    // Chosen by the orientation the panes had, not by which button was clicked, so the join
    // picture is replaced on the button that received it.
    GtkWidget *splitter = was_side_by_side ? sbs_button : h_button;
    if (splitter != nullptr) {
      set_tool_picture(splitter, was_side_by_side ? "vemzo-split-v" : "vemzo-split-h");
    }
  }
}
