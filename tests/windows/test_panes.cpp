// Split panes of text windows under Xvfb: a script split side by side and one
// above the other with the divider where it belongs, both panes editing one
// buffer with the script keys and popup in the second, joining back into the
// old scrolled window, the toolbar buttons of an output window, and requests
// that find the area in the wrong state doing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "core/settings.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_keys.h"
#include "vemzo/print.h"
#include "windows/panes.h"
#include "windows/script_edit.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

namespace {

// The vbox records its text area under one of two keys: "sw" for the scrolled window while the
// area is whole, "paned" for the divided one while it is split. The tests below expect just one to
// be set after each change.
GtkWidget *vbox_data(ViewerWindow *v, const char *key) {
  return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(v->vbox), key));
}

// The second view is the child of the scrolled window in the second pane. Returns null when the
// area isn't split.
GtkWidget *second_view(ViewerWindow *v) {
  GtkWidget *paned = vbox_data(v, "paned");
  if (paned == nullptr) {
    return nullptr;
  }
  GtkWidget *sw2 = gtk_paned_get_child2(GTK_PANED(paned));
  return sw2 != nullptr ? gtk_bin_get_child(GTK_BIN(sw2)) : nullptr;
}

std::string buffer_text(GtkWidget *view) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  // TRUE includes text that is hidden by a tag, so the result is the full content of the buffer
  // and not just what is visible.
  char *s = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
  std::string out = s;
  g_free(s);
  return out;
}

void cursor_to_end(GtkWidget *view) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buf, &end);
  gtk_text_buffer_place_cursor(buf, &end);
}

// A key as the keyboard sends it, with view holding the focus.
void type_into(GtkWidget *view, guint keyval) {
  // The key is sent to the toplevel, which passes it to the widget with the focus, so the view
  // must have the focus first.
  gtk_widget_grab_focus(view);
  send_key(gtk_widget_get_toplevel(view), keyval);
  pump_events();
}

// A right-button press on view, as the pointer sends it.
void right_click(GtkWidget *view) {
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.button = 3;
  // gdk_event_free() drops a reference to the event's window, so the event is given one of its own
  // here.
  ev->button.window =
      GDK_WINDOW(g_object_ref(gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT)));
  ev->button.x = 5;
  ev->button.y = 5;
  // An event made by hand has no device, so the seat's pointer is filled in as for a real click.
  gdk_event_set_device(
      ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
  gtk_widget_event(view, ev);
  gdk_event_free(ev);
  pump_events();
}

std::vector<std::string> menu_labels(GtkWidget *menu) {
  std::vector<std::string> out;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr; l = l->next) {
    // Separators have no label and are left out, so the result holds only items that can be
    // chosen.
    if (GTK_IS_MENU_ITEM(l->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) != nullptr) {
      out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
  }
  g_list_free(items);
  return out;
}

bool has(const std::vector<std::string> &v, const std::string &s) {
  for (const std::string &x : v) {
    if (x == s) {
      return true;
    }
  }
  return false;
}

// The toolbar button made from the row with this stock id, or NULL.
GtkWidget *tool_button(ViewerWindow *v, const char *stock_id) {
  GtkWidget *found = nullptr;
  GList *items = gtk_container_get_children(GTK_CONTAINER(v->mbar));
  for (GList *l = items; l != nullptr; l = l->next) {
    auto *row =
        static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(l->data), "toolbar-item"));
    // The search goes by the stock id in the button's row data and not by the icon it shows at the
    // moment. Toolbar children without row data are passed over.
    if (row != nullptr && row->stock_id != nullptr && strcmp(row->stock_id, stock_id) == 0) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(items);
  return found;
}

std::string icon_of(GtkWidget *tool_button) {
  GtkWidget *img = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(tool_button));
  // An empty string is returned when the button shows something other than a stock image, so a
  // comparison with a stock id fails instead of reading the wrong kind of image. The id belongs to
  // the image and isn't freed.
  if (!GTK_IS_IMAGE(img) || gtk_image_get_storage_type(GTK_IMAGE(img)) != GTK_IMAGE_STOCK) {
    return "";
  }
  gchar *id = nullptr;
  gtk_image_get_stock(GTK_IMAGE(img), &id, nullptr);
  return id != nullptr ? id : "";
}

// The fixture fixes the editor settings that affect typing, since they are globals shared with
// other tests, and gives them back afterwards.
class Panes : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    // TearDown reads these values back by position, so the order here and there must stay the
    // same.
    saved_ = {tabwidth, smarttab, script_auto_bracket, tolmo_completion};
    tabwidth = 4;
    // With a tab width of 4 and smart tabs on, Enter after "loop 3" indents by four spaces, as the
    // split test expects. Bracket and word completion are off so that a typed key adds only
    // itself.
    smarttab = 1;
    script_auto_bracket = 0;
    tolmo_completion = 0;
    dir_ = make_test_dir("panes");
  }
  void TearDown() override {
    // The windows are closed before the settings return to their old values, so no open editor of
    // these tests sees the change.
    close_windows_of_role(ROLE_SCRIPT_EDITOR);
    close_windows_of_role(ROLE_SCRIPT_OUTPUT);
    tabwidth = saved_[0];
    smarttab = saved_[1];
    script_auto_bracket = saved_[2];
    tolmo_completion = saved_[3];
    pump_events();
  }

  ViewerWindow *script(const std::string &text) {
    std::string path = dir_ + "/split.inp";
    EXPECT_TRUE(write_text_file(path, text));
    ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
    pump_events();
    return ed;
  }

  // Resizes the viewer's toplevel and waits until the window has that size.
  static bool sized(ViewerWindow *v, int w, int h) {
    GtkWindow *top = GTK_WINDOW(gtk_widget_get_toplevel(v->vbox));
    gtk_window_resize(top, w, h);
    // The window manager handles a resize request in its own time, so events are pumped until the
    // new size is reported. The divider positions are computed from the size and would be wrong
    // before that.
    return pump_until([&] {
      int cw = 0, ch = 0;
      gtk_window_get_size(top, &cw, &ch);
      return cw == w && ch == h;
    });
  }

  std::vector<int> saved_;
  std::string dir_;
};

// Goes through split, edit, refused second split and join for each direction in turn on the same
// window. The second round therefore also shows that an area can be split again after it was
// joined.
TEST_F(Panes, ScriptSplitsBothWaysWithOneBufferAndJoinsIntoItsOldScroller) {
  ViewerWindow *ed = script("loop 3\n    print i\nendloop\n");
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(sized(ed, 800, 600));
  // The scroller is remembered so that later checks can tell the same widget from a new one that
  // merely looks alike.
  GtkWidget *sw = vbox_data(ed, "sw");
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(gtk_widget_get_parent(ed->text), sw);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));

  struct Case {
    gboolean side_by_side;
    GtkOrientation orientation;
    int divider; // 800 x 600: 800 / 2 - 5 side by side, 600 / 2 - 24 one above the other
  };
  const Case cases[] = {{TRUE, GTK_ORIENTATION_HORIZONTAL, 395},
                        {FALSE, GTK_ORIENTATION_VERTICAL, 276}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.side_by_side ? "side by side" : "one above the other");
    // The text is set back to one line for each direction, because the typing below leaves a
    // second line behind.
    gtk_text_buffer_set_text(buf, "loop 3", -1);
    // The result is 0 when the area was split and 1 when nothing was done; viewer_close_pane()
    // answers in the same way.
    ASSERT_EQ(viewer_split_pane(ed, c.side_by_side), 0);
    pump_events();
    GtkWidget *paned = vbox_data(ed, "paned");
    ASSERT_TRUE(GTK_IS_PANED(paned));
    EXPECT_EQ(vbox_data(ed, "sw"), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(paned), ed->vbox);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), c.orientation);
    EXPECT_EQ(gtk_paned_get_position(GTK_PANED(paned)), c.divider);
    EXPECT_EQ(gtk_paned_get_child1(GTK_PANED(paned)), sw) << "the old scroller is the first pane";

    GtkWidget *view2 = second_view(ed);
    ASSERT_TRUE(GTK_SOURCE_IS_VIEW(view2));
    EXPECT_EQ(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view2)), buf);
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view2)));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view2)), GTK_WRAP_NONE);
    EXPECT_EQ(gtk_text_view_get_bottom_margin(GTK_TEXT_VIEW(view2)), 10);
    EXPECT_EQ(gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(view2)),
              gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(ed->text)));

    // smart Enter in the second pane indents the loop's body
    cursor_to_end(view2);
    type_into(view2, GDK_KEY_Return);
    EXPECT_EQ(buffer_text(ed->text), "loop 3\n    ");
    // typing in either pane changes the text both show
    type_into(view2, GDK_KEY_a);
    // The cursor belongs to the buffer and not to a view, so the b typed in the first pane lands
    // right after the a typed in the second.
    type_into(ed->text, GDK_KEY_b);
    EXPECT_EQ(buffer_text(ed->text), "loop 3\n    ab");
    EXPECT_EQ(buffer_text(view2), buffer_text(ed->text));

    // the script popup, with its region commands, from the second pane
    right_click(view2);
    ASSERT_NE(ed->popup, nullptr);
    EXPECT_TRUE(has(menu_labels(ed->popup), "Auto-indent script (Ctrl+I)"));
    gtk_menu_popdown(GTK_MENU(ed->popup));

    // splitting a split area changes nothing
    EXPECT_EQ(viewer_split_pane(ed, !c.side_by_side), 1);
    EXPECT_EQ(vbox_data(ed, "paned"), paned);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), c.orientation);

    // The weak pointer sets view2 to null when the widget is finalized. The check after the join
    // then shows that the view is really gone and that nothing still holds a reference to it.
    g_object_add_weak_pointer(G_OBJECT(view2), reinterpret_cast<gpointer *>(&view2));
    ASSERT_EQ(viewer_close_pane(ed), 0);
    pump_events();
    EXPECT_EQ(view2, nullptr) << "the second view goes with its pane";
    EXPECT_EQ(vbox_data(ed, "sw"), sw);
    EXPECT_EQ(vbox_data(ed, "paned"), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(sw), ed->vbox);
    EXPECT_EQ(gtk_widget_get_parent(ed->text), sw);
    EXPECT_TRUE(gtk_widget_get_visible(sw));
    // joining a joined area changes nothing
    EXPECT_EQ(viewer_close_pane(ed), 1);
    EXPECT_EQ(vbox_data(ed, "sw"), sw);
  }
  // Both change marks are cleared, the buffer's and the viewer's, so the window no longer counts
  // as modified when TearDown closes it.
  gtk_text_buffer_set_modified(buf, FALSE);
  ed->flags &= ~VWIN_FLAG_CHANGED;
}

// Folds two lines while the area is split, then sends the unfolding click to the second view,
// whose handlers have to be connected just like those of the first.
TEST_F(Panes, FoldedRegionShowsAgainFromAClickInTheSecondPane) {
  const std::string text = "scalar a = 1\nscalar b = 2\nscalar c = 3\nprint a\n";
  ViewerWindow *ed = script(text);
  ASSERT_NE(ed, nullptr);
  ASSERT_EQ(viewer_split_pane(ed, FALSE), 0);
  pump_events();
  GtkWidget *view2 = second_view(ed);
  ASSERT_NE(view2, nullptr);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  GtkTextIter s, e;
  gtk_text_buffer_get_iter_at_line(buf, &s, 1);
  gtk_text_buffer_get_iter_at_line(buf, &e, 3);
  gtk_text_buffer_select_range(buf, &s, &e);
  // A new menu has a floating reference. Sinking it gives the test a reference of its own, which
  // keeps the object valid until the unref that follows the destroy.
  GtkWidget *menu = g_object_ref_sink(build_script_popup(ed));
  bool hidden = false;
  for (const std::string &l : menu_labels(menu)) {
    hidden = hidden || l == "Hide region";
  }
  ASSERT_TRUE(hidden);
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr; l = l->next) {
    // g_strcmp0() accepts a null label, which a separator may return.
    if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), "Hide region") == 0) {
      gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
    }
  }
  g_list_free(items);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  pump_events();
  ASSERT_EQ(window_text(ed), "scalar a = 1\nhidden region\nprint a\n");

  // a click of the first button on the placeholder line, in the second pane
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(buf, &it, 1);
  GdkRectangle r;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view2), &it, &r);
  int wx = 0, wy = 0;
  // The iterator's rectangle is in buffer coordinates, while an event carries window coordinates.
  // The point lies 2 pixels into the line and halfway down, so it falls on the placeholder text
  // and not on its edge.
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view2), GTK_TEXT_WINDOW_WIDGET, r.x + 2,
                                        r.y + r.height / 2, &wx, &wy);
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_RELEASE);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view2)));
  ev->button.button = 1;
  ev->button.x = wx;
  ev->button.y = wy;
  gboolean ret = FALSE;
  // The signal is emitted directly on the second view, so its click handler runs without a real
  // pointer over the window.
  g_signal_emit_by_name(view2, "event-after", ev, &ret);
  gdk_event_free(ev);
  pump_events();
  EXPECT_EQ(window_text(ed), text) << "the fold belongs to the buffer both panes show";
  gtk_text_buffer_set_modified(buf, FALSE);
  ed->flags &= ~VWIN_FLAG_CHANGED;
}

// The split buttons work as toggles: the first click splits and changes the icon to a joining one,
// the second joins and changes it back. While the area is split the other button is off.
TEST_F(Panes, OutputWindowSplitAndJoinedByItsButtonsKeepsItsText) {
  const std::string text = "Model 1: OLS, using observations 1-10\n\n  coefficient  std. error\n"
                           "const  1.5  0.25\n";
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup(text.c_str()));
  ViewerWindow *out = view_buffer(prn, 78, 450, "vemzo: output", ROLE_SCRIPT_OUTPUT, nullptr);
  ASSERT_NE(out, nullptr);
  pump_events();
  ASSERT_TRUE(sized(out, 800, 600));
  GtkWidget *h = tool_button(out, "vemzo-split-h");
  GtkWidget *v = tool_button(out, "vemzo-split-v");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  GtkWidget *sw = vbox_data(out, "sw");
  ASSERT_NE(sw, nullptr);
  // the finder or other rows below keep their place: the text area's slot
  int slot = -1;
  // The text area's position in the vbox is noted before the first split. The paned widget must
  // take the same position, and the scroller must return to it.
  gtk_container_child_get(GTK_CONTAINER(out->vbox), sw, "position", &slot, nullptr);

  struct Case {
    GtkWidget *button;
    GtkWidget *other;
    GtkOrientation orientation;
    const char *join_icon;
    const char *split_icon;
    int divider;
  };
  // The h and v in the icon names are the direction of the dividing line, while GTK's orientation
  // is the direction in which the panes are laid out. That is why the h button gives a vertical
  // paned widget, with the divider at 600 / 2 - 24 = 276.
  const Case cases[] = {
      {h, v, GTK_ORIENTATION_VERTICAL, "vemzo-join-h", "vemzo-split-h", 276},
      {v, h, GTK_ORIENTATION_HORIZONTAL, "vemzo-join-v", "vemzo-split-v", 395},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.split_icon);
    // A tool button is a container around the actual button, so the click goes to its child.
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(c.button))));
    pump_events();
    GtkWidget *paned = vbox_data(out, "paned");
    ASSERT_TRUE(GTK_IS_PANED(paned));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), c.orientation);
    EXPECT_EQ(gtk_paned_get_position(GTK_PANED(paned)), c.divider);
    int at = -1;
    gtk_container_child_get(GTK_CONTAINER(out->vbox), paned, "position", &at, nullptr);
    EXPECT_EQ(at, slot);
    GtkWidget *view2 = second_view(out);
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(view2));
    EXPECT_EQ(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view2)),
              gtk_text_view_get_buffer(GTK_TEXT_VIEW(out->text)));
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view2))) << "read-only like the first";
    EXPECT_EQ(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view2)),
              gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(out->text)));
    EXPECT_EQ(icon_of(c.button), c.join_icon);
    EXPECT_TRUE(gtk_widget_get_sensitive(c.button));
    EXPECT_FALSE(gtk_widget_get_sensitive(c.other));
    if (c.button == v) {
      // The picture is taken only of the side-by-side split, and only once the second view is
      // mapped and can be drawn; otherwise its pane could still be blank.
      pump_until([&] { return gtk_widget_get_mapped(view2) && gtk_widget_is_drawable(view2); });
      g_usleep(200000);
      pump_events();
      EXPECT_FALSE(take_screenshot("output-split-side-by-side").empty());
    }

    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(c.button))));
    pump_events();
    EXPECT_EQ(vbox_data(out, "paned"), nullptr);
    EXPECT_EQ(vbox_data(out, "sw"), sw);
    EXPECT_EQ(gtk_widget_get_parent(out->text), sw);
    gtk_container_child_get(GTK_CONTAINER(out->vbox), sw, "position", &at, nullptr);
    EXPECT_EQ(at, slot);
    EXPECT_EQ(icon_of(c.button), c.split_icon);
    EXPECT_TRUE(gtk_widget_get_sensitive(c.button));
    EXPECT_TRUE(gtk_widget_get_sensitive(c.other));
    // Splitting and joining move the first view between containers, and its text must come through
    // unchanged.
    EXPECT_EQ(window_text(out), text);
  }
}

TEST_F(Panes, ButtonFindingTheAreaInAnotherStateDoesNothing) {
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("x\n"));
  ViewerWindow *out = view_buffer(prn, 78, 450, "vemzo: output", ROLE_SCRIPT_OUTPUT, nullptr);
  ASSERT_NE(out, nullptr);
  pump_events();
  GtkWidget *h = tool_button(out, "vemzo-split-h");
  ASSERT_NE(h, nullptr);
  // The pointer is kept because the next step removes the record of the scroller from the vbox.
  // The widget itself stays where it is, as the parent check below shows.
  GtkWidget *sw = vbox_data(out, "sw");
  // the scroller taken away by something else: neither split nor joined
  g_object_set_data(G_OBJECT(out->vbox), "sw", nullptr);
  gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(h))));
  pump_events();
  EXPECT_EQ(vbox_data(out, "paned"), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(sw), out->vbox);
  // The icon must change only when a split has really taken place, otherwise the button would
  // offer to join an area that is still whole.
  EXPECT_EQ(icon_of(h), "vemzo-split-h");
  EXPECT_EQ(viewer_close_pane(out), 1);
  EXPECT_EQ(viewer_split_pane(out, TRUE), 1);
  // The record is put back so that the window is in its usual state when TearDown closes it.
  g_object_set_data(G_OBJECT(out->vbox), "sw", sw);
  // a viewer without a text area at all
  ViewerWindow bare{};
  // The empty braces leave vbox null, so there is nothing on which to look up the keys. Both
  // functions must answer 1, the same as for an area in the wrong state.
  EXPECT_EQ(viewer_split_pane(&bare, FALSE), 1);
  EXPECT_EQ(viewer_close_pane(&bare), 1);
}

} // namespace
