// The main window's series list with a dataset loaded: rows, nesting of lags
// and dummies, reselection, keys, clicks, dropped file URIs, pasted data and
// opening files by suffix; the tree-view helpers behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>
#include <vemzo/vmdfile.h>

#include "commands/cmdstack.h"
#include "core/dataopen.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_keys.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// Puts a dataset of the named series (after the constant) and nobs
// observations in place of the one in use; values are t + v.
void load_series(const std::vector<std::string> &names, int nobs = 5) {
  // The count has one more than the names because series 0 is the constant. names[i] becomes
  // series i + 1, so {"y", "x1"} makes three series with y as 1 and x1 as 2, and the tests below
  // rely on that numbering.
  Dataset *nd = create_new_dataset(static_cast<int>(names.size()) + 1, nobs, 0);
  ASSERT_NE(nd, nullptr);
  for (size_t i = 0; i < names.size(); i++) {
    int v = static_cast<int>(i) + 1;
    // The ASSERT macros return from the enclosing function, which is why this helper returns void.
    ASSERT_EQ(dataset_rename_series(nd, v, names[i].c_str()), 0) << names[i];
    for (int t = 0; t < nobs; t++) {
      nd->values[v][t] = t + v;
    }
  }
  // The new contents end up in the global dataset, and nd is destroyed straight after, so callers
  // go on through dataset and keep no pointer to nd. Neither data_status nor the list on screen is
  // touched here: a test calls populate_varlist() itself to see the rows.
  dataset_take_over(dataset, nd);
  destroy_dataset(nd);
}

// Looks the number up by name in the dataset now in use, so a result is good only until the next
// load_series() or deletion.
int sid(const char *name) {
  return current_series_index(dataset, name);
}

// Fixture for tests that need the real main window. The accessors ask the widget afresh at each
// call and hold no model or selection pointer, so they stay usable after the list is rebuilt.
// rows() covers parents and children, while cells(), select_ids() and click_row() count or visit
// top-level rows only.
class SeriesList : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure inside the helper only leaves the helper. This wrapper carries it on to
    // SetUp, and googletest then skips the test body, which would otherwise run without a window.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    find_and_set_rc_var("tabedit", "false"); // editors in windows of their own
  }

  GtkTreeView *view() { return GTK_TREE_VIEW(mdata->listbox); }
  GtkTreeModel *model() { return gtk_tree_view_get_model(view()); }
  GtkTreeSelection *selection() { return gtk_tree_view_get_selection(view()); }

  // "name" for a top-level row, "parent/name" for a child, in list order.
  std::vector<std::string> rows() {
    // Walks two levels, the top-level rows and their direct children; anything nested deeper would
    // not show up in the result. Column 1 is the name and must not be null, because it goes
    // straight into a std::string.
    std::vector<std::string> out;
    GtkTreeIter it;
    gboolean ok = gtk_tree_model_get_iter_first(model(), &it);
    while (ok) {
      char *name = nullptr;
      // gtk_tree_model_get hands out a copy of a string cell, so each name is freed once it is
      // stored.
      gtk_tree_model_get(model(), &it, 1, &name, -1);
      out.push_back(name);
      GtkTreeIter child;
      gboolean c = gtk_tree_model_iter_children(model(), &child, &it);
      while (c) {
        char *cname = nullptr;
        gtk_tree_model_get(model(), &child, 1, &cname, -1);
        // The parent's name is needed here for its children, so it is freed only after the inner
        // loop.
        out.push_back(std::string(name) + "/" + cname);
        g_free(cname);
        c = gtk_tree_model_iter_next(model(), &child);
      }
      g_free(name);
      ok = gtk_tree_model_iter_next(model(), &it);
    }
    return out;
  }

  // The three cells of top-level row n.
  std::vector<std::string> cells(int n) {
    std::vector<std::string> out;
    for (int col = 0; col < 3; col++) {
      // Starts as null because tree_view_get_string leaves the value alone when the row does not
      // exist. Such a cell then reads "(none)", which keeps it apart from an empty label.
      char *s = nullptr;
      tree_view_get_string(view(), n, col, &s);
      out.push_back(s != nullptr ? s : "(none)");
      g_free(s);
    }
    return out;
  }

  void select_ids(const std::vector<int> &ids) {
    // Clearing first makes the result exactly the rows asked for, and an empty ids leaves nothing
    // selected.
    gtk_tree_selection_unselect_all(selection());
    GtkTreeIter it;
    gboolean ok = gtk_tree_model_get_iter_first(model(), &it);
    while (ok) {
      char *s = nullptr;
      gtk_tree_model_get(model(), &it, 0, &s, -1);
      for (int id : ids) {
        // Column 0 holds the series number as text. Only top-level rows are visited, so the number
        // of a series nested under a parent matches no row here and is passed over silently.
        if (atoi(s) == id) {
          gtk_tree_selection_select_iter(selection(), &it);
        }
      }
      g_free(s);
      ok = gtk_tree_model_iter_next(model(), &it);
    }
  }

  // A key press delivered to the list as the toolkit delivers it.
  gboolean press_key(guint keyval, guint state = 0) {
    // The return value is taken before the event loop runs, and the pending events are worked off
    // afterwards so that the caller sees the settled selection.
    gboolean handled = send_key(mdata->listbox, keyval, state);
    pump_events();
    return handled;
  }

  // A press of the button on top-level row n (type GDK_BUTTON_PRESS or
  // GDK_2BUTTON_PRESS), as the list receives it; returns whether some handler
  // (ours or the list's own) used it.
  gboolean click_row(int n, guint button = 1, GdkEventType type = GDK_BUTTON_PRESS,
                     guint state = 0) {
    pump_events(); // rows are measured lazily
    // The row index counts top-level rows, and -1 ends the argument list. It equals the series
    // number only while no earlier series is nested or hidden.
    GtkTreePath *path = gtk_tree_path_new_from_indices(n, -1);
    GdkRectangle rect;
    // The rectangle is in bin window coordinates, the same ones a button event on that window
    // carries, so no conversion is needed below. Column 1 gives the cell to hit.
    gtk_tree_view_get_background_area(view(), path, gtk_tree_view_get_column(view(), 1), &rect);
    gtk_tree_path_free(path);
    GdkDisplay *display = gtk_widget_get_display(mdata->listbox);
    GdkEvent *ev = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so the event must own one; without
    // g_object_ref the view's own window would lose a reference at each click.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view())));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    // Aims at the middle of the cell: x 40 and width 100 give 90.
    ev->button.x = rect.x + rect.width / 2.0;
    ev->button.y = rect.y + rect.height / 2.0;
    ev->button.button = button;
    ev->button.state = state;
    // An event made by hand has no device until one is set, so the pointer of the default seat
    // takes the place of the mouse.
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    // Runs the handlers at once and returns TRUE when one of them used the event, so the result is
    // known before the event is freed.
    gboolean used = gtk_widget_event(mdata->listbox, ev);
    gdk_event_free(ev);
    pump_events();
    return used;
  }
};

// The selected rows' series numbers, in list order.
std::vector<int> selected_ids() {
  std::vector<int> out;
  // The list carries its length in element 0 and the series numbers after it: {2, 3, 5} means
  // series 3 and 5. With nothing selected the pointer is null and the result is an empty vector.
  int *list = main_window_selection_as_list();
  if (list != nullptr) {
    for (int i = 1; i <= list[0]; i++) {
      out.push_back(list[i]);
    }
    vemzo_list_free(list);
  }
  return out;
}

// Offers text under the target of the clipboard and takes it back as the
// selection data a drop would carry.
GtkSelectionData *selection_data_for(const char *target, const std::string &text) {
  // The callback below must be a plain C function pointer and so cannot capture anything. The text
  // is kept in a static so that it is still there when the callback runs, after this assignment;
  // each call overwrites the text of the one before.
  static std::string held;
  held = text;
  // A clipboard name of its own leaves the user's CLIPBOARD and PRIMARY selections untouched.
  GtkClipboard *clip = gtk_clipboard_get(gdk_atom_intern_static_string("VEMZO_TEST_DROP"));
  GtkTargetEntry entry = {const_cast<char *>(target), 0, 0};
  auto get = [](GtkClipboard *, GtkSelectionData *sd, guint, gpointer) {
    // Format 8 means the data are plain bytes, and the length is passed explicitly, so the text
    // may hold a zero byte.
    gtk_selection_data_set(sd, gtk_selection_data_get_target(sd), 8,
                           reinterpret_cast<const guchar *>(held.data()),
                           static_cast<gint>(held.size()));
  };
  gtk_clipboard_set_with_data(clip, &entry, 1, get, nullptr, nullptr);
  // Runs the main loop until the contents arrive. The caller owns the result and frees it with
  // gtk_selection_data_free; it is null when the contents could not be had.
  return gtk_clipboard_wait_for_contents(clip, gdk_atom_intern(target, FALSE));
}

void drop_uri_list(const std::string &text) {
  GtkSelectionData *sd = selection_data_for("text/uri-list", text);
  ASSERT_NE(sd, nullptr);
  // Emits the signal directly, without a real drag: no drag context, a position of 10, 10 and time
  // 0. The info argument tells the handler that the data are a URI list.
  g_signal_emit_by_name(mdata->listbox, "drag-data-received", nullptr, 10, 10, sd,
                        static_cast<guint>(DRAG_INFO_URI_LIST), static_cast<guint>(0));
  gtk_selection_data_free(sd);
  pump_events();
}

// Writes a native data file holding the named series (values t + v), the
// second a lag of the first.
std::string write_vmd_with_lag(const std::string &dir, const char *fname) {
  // Four series counting the constant, with six observations each.
  Dataset *d = create_new_dataset(4, 6, 0);
  dataset_rename_series(d, 1, "income");
  dataset_rename_series(d, 2, "income_1");
  dataset_rename_series(d, 3, "consumption");
  series_set_label(d, 1, "household income, euros");
  series_set_label(d, 3, "household consumption, euros");
  // Parent and lag are recorded as series information, and that is what nests income_1 under
  // income. The numbers themselves are not lagged copies.
  series_set_parent_id(d, 2, 1);
  series_set_lag(d, 2, 1);
  for (int v = 1; v < 4; v++) {
    for (int t = 0; t < 6; t++) {
      // Gives 10 to 15 for income, 20 to 25 for income_1 and 30 to 35 for consumption, taken in
      // turn as v = 1, 2, 3 off the loop values: series 2 at t = 4 is 10 * 2 + 4... that is, 11 to
      // 15 follow 10 for v = 1.
      d->values[v][t] = 10 * v + t;
    }
  }
  std::string path = dir + "/" + fname;
  // EXPECT and not ASSERT, since a function that returns a value cannot use the ASSERT macros.
  EXPECT_EQ(vemzo_write_vmd(path.c_str(), nullptr, d, 0, 0), 0);
  destroy_dataset(d);
  return path;
}

// A browser window of the role with a list box of the given columns.
ViewerWindow *browser_with_list(int role, const char *title, int columns, int hidden,
                                const char **titles, GType *types) {
  // The vertical box is the window's single child, and the list goes inside it. A test that needs
  // the window on screen shows it itself, and each test is left to close what it opened.
  ViewerWindow *b = vemzo_browser_new(role, title);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(b->window), box);
  vwin_add_list_box(b, GTK_BOX(box), columns, hidden, types, titles, 0);
  return b;
}

// A script editor is open on path; it is closed.
void expect_and_close_editor_on(const std::string &path) {
  // Takes the last viewer with the role, then destroys its window, so a later lookup by role does
  // not find this editor again.
  ViewerWindow *ed = last_viewer_with_role(ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_STREQ(vwin_filename(ed), path.c_str());
  gtk_widget_destroy(vwin_toplevel(ed));
}

// True when no dialog appears while act runs (and shortly after).
bool no_dialog_during(const std::function<void()> &act) {
  bool seen = false;
  bool timed_out = false;
  // The watch is set before act runs, because a dialog may come up and wait for its answer inside
  // act. The handler destroys the dialog so that such a wait can end.
  on_next_dialog(
      [&](GtkWidget *d) {
        seen = true;
        gtk_widget_destroy(d);
      },
      &timed_out, nullptr, 300);
  act();
  // Waits for either flag. The limit of 1000 ms is longer than the 300 ms of the watch, so the
  // watch is normally over before seen and timed_out, which it refers to, go out of scope.
  pump_until([&] { return seen || timed_out; }, 1000);
  return !seen;
}

} // namespace

// Covers the ways a series gets its place: by a recorded lag (x_1 under x), by a numbered dummy
// name (dt_2, dt_3 and dt_10 under dt_1), or by itself on top. The names dt_1a and dt_ do not end
// in a plain number and stay on top, and the hidden series has no row at all.
TEST_F(SeriesList, RowsShowNumbersNamesLabelsAndNestDerivedSeries) {
  load_series({"x", "x_1", "dt_1", "dt_2", "dt_3", "dt_10", "dt_1a", "dt_", "du_2", "hid", "xd"});
  series_set_label(dataset, sid("x"), "the level");
  series_set_parent_id(dataset, sid("x_1"), sid("x"));
  series_set_lag(dataset, sid("x_1"), 1);
  series_set_flag(dataset, sid("hid"), SERIES_HIDDEN);
  // A dummified series names its parent through the transformation code.
  series_set_parent_id(dataset, sid("xd"), sid("dt_3"));
  series_set_transform(dataset, sid("xd"), 30);
  populate_varlist();

  // dt_3 is a child, so xd (whose parent is not a top-level row) stays on top;
  // du_2 has no du_1 to go under.
  std::vector<std::string> expect = {"const",     "x",         "x/x_1",      "dt_1",
                                     "dt_1/dt_2", "dt_1/dt_3", "dt_1/dt_10", "dt_1a",
                                     "dt_",       "du_2",      "xd"};
  EXPECT_EQ(rows(), expect);
  // cells() counts top-level rows only. Row 3 is therefore dt_1a, after const, x and dt_1,
  // although its series number is 7.
  EXPECT_EQ(cells(0), (std::vector<std::string>{"0", "const", ""}));
  EXPECT_EQ(cells(1), (std::vector<std::string>{"1", "x", "the level"}));
  EXPECT_EQ(cells(3), (std::vector<std::string>{"7", "dt_1a", ""}));
}

// No series is nested here, so position and series number are the same. After active_var = 5 the
// seven-series list comes back at row 5; with only p and q the rows are 0 to 2, so the same
// request ends at row 2.
TEST_F(SeriesList, RebuildReturnsToThePositionOfTheActiveSeries) {
  load_series({"a", "b", "c", "d", "e", "f", "g"});
  populate_varlist();
  // Nothing was active: the first series is chosen.
  EXPECT_EQ(selected_ids(), std::vector<int>{1});
  EXPECT_EQ(mdata->active_var, 1);

  mdata->active_var = 5; // position 5
  populate_varlist();
  EXPECT_EQ(selected_ids(), std::vector<int>{5});

  // A shorter list stops at its last row.
  load_series({"p", "q"});
  populate_varlist();
  EXPECT_EQ(selected_ids(), std::vector<int>{2});
  EXPECT_EQ(mdata->active_var, 2);
}

// The constant is guarded on two paths, a mouse click and a cursor set from code, and both are
// tried here.
TEST_F(SeriesList, TheConstantCanNeitherBeClickedNorKeepTheCursor) {
  load_series({"y", "x1", "x2"});
  populate_varlist();
  select_ids({2});
  // TRUE means the click was used up, so the list's own handling does not get to select row 0 and
  // series 2 stays selected.
  EXPECT_TRUE(click_row(0));
  EXPECT_EQ(selected_ids(), std::vector<int>{2});

  GtkTreePath *zero = gtk_tree_path_new_from_string("0");
  // Places the cursor without any mouse event, so the click handler plays no part; the cursor is
  // expected to be moved on to row 1.
  gtk_tree_view_set_cursor(view(), zero, nullptr, FALSE);
  gtk_tree_path_free(zero);
  // gtk_tree_view_get_cursor returns a new path that has to be freed, or null when there is no
  // cursor.
  GtkTreePath *cur = nullptr;
  gtk_tree_view_get_cursor(view(), &cur, nullptr);
  ASSERT_NE(cur, nullptr);
  EXPECT_EQ(tree_path_get_row_number(cur), 1);
  gtk_tree_path_free(cur);

  // A click on another row selects it as usual and makes it the active
  // series and the anchor of drags.
  click_row(3);
  EXPECT_EQ(selected_ids(), std::vector<int>{3});
  EXPECT_EQ(mdata->active_var, 3);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(mdata->listbox), "active_row")), 3);
}

// Builds one group of five high-frequency series between two ordinary ones: y is 1, m5 to m1 are 2
// to 6 and z is 7.
TEST_F(SeriesList, ClickingAMemberOfAMidasGroupSelectsTheWholeGroup) {
  load_series({"y", "m5", "m4", "m3", "m2", "m1", "z"});
  // The period counts down while the series number counts up, so m5 (2) gets period 5 and m1 (6)
  // gets period 1.
  for (int p = 5, v = sid("m5"); p >= 1; p--, v++) {
    series_set_midas_period(dataset, v, p);
  }
  // The anchor is the first series of the group, the one with the highest period. A click on m3,
  // number 4, has to reach back to it and forward to m1.
  series_set_midas_anchor(dataset, sid("m5"), 1);
  populate_varlist();
  EXPECT_TRUE(click_row(sid("m3")));
  EXPECT_EQ(selected_ids(), (std::vector<int>{2, 3, 4, 5, 6}));
  // A series outside the group is an ordinary click.
  click_row(sid("z"));
  EXPECT_EQ(selected_ids(), std::vector<int>{sid("z")});
}

// Follows one selection through the keys in turn. Each block starts from the state the one before
// it left, so their order matters.
TEST_F(SeriesList, KeysOnTheListWithData) {
  load_series({"a", "b", "c", "d"});
  populate_varlist();
  // The list needs the keyboard focus, and its window has to be up, for the toolkit's own Up and
  // Down handling.
  gtk_widget_grab_focus(mdata->listbox);
  gtk_window_present(GTK_WINDOW(mdata->window));
  pump_events();
  select_ids({2});
  GtkTreePath *p = gtk_tree_path_new_from_string("2");
  // Up and Down start from the cursor and not from the selection, so the cursor is put on the
  // selected row as well.
  gtk_tree_view_set_cursor(view(), p, nullptr, FALSE);
  gtk_tree_path_free(p);

  // Letters without an action, and Left/Right, are used up and change nothing.
  for (guint k : {GDK_KEY_z, GDK_KEY_k, GDK_KEY_Left, GDK_KEY_Right, GDK_KEY_space}) {
    EXPECT_TRUE(press_key(k)) << gdk_keyval_name(k);
    EXPECT_EQ(selected_ids(), std::vector<int>{2}) << gdk_keyval_name(k);
  }
  // Control keys and Escape go on to the toolkit.
  for (guint k : {GDK_KEY_Control_L, GDK_KEY_Alt_R, GDK_KEY_Escape}) {
    // Asks the classifying function directly; no key is sent, so Escape and the modifiers have no
    // effect on the window here.
    EXPECT_TRUE(is_control_key(k));
  }
  EXPECT_FALSE(is_control_key(GDK_KEY_a));
  // Up and Down move through the list.
  press_key(GDK_KEY_Down);
  EXPECT_EQ(selected_ids(), std::vector<int>{3});
  // From row 3, two presses lead over row 2 to row 1.
  press_key(GDK_KEY_Up);
  press_key(GDK_KEY_Up);
  EXPECT_EQ(selected_ids(), std::vector<int>{1});

  // r rebuilds the list from the loaded dataset.
  data_status = DATA_LOADED;
  // Changes the name in the dataset only. The row shows the new name after r has rebuilt the list,
  // which is what the cell check proves.
  dataset_rename_series(dataset, 4, "renamed");
  EXPECT_TRUE(press_key(GDK_KEY_r));
  EXPECT_EQ(cells(4)[1], "renamed");

  // t with several series selected does nothing (no box); q keeps the main window.
  select_ids({1, 2, 3});
  EXPECT_TRUE(no_dialog_during([&] {
    EXPECT_TRUE(press_key(GDK_KEY_t));
    EXPECT_TRUE(press_key(GDK_KEY_q));
  }));
  // q closes other list windows, as the browser test below shows, so it matters that the main
  // window is still mapped.
  EXPECT_TRUE(gtk_widget_get_mapped(mdata->window));
  EXPECT_EQ(selected_ids(), (std::vector<int>{1, 2, 3}));

  // Delete asks before it deletes the selection; No keeps every series.
  std::string asked;
  // Set before the key is pressed, because the question comes up and is answered while press_key
  // runs. That is why asked can be checked straight afterwards without waiting.
  on_next_dialog([&asked](GtkWidget *dlg) {
    collect_label_text(dlg, &asked);
    click_response(dlg, GTK_RESPONSE_NO);
  });
  const int nv = dataset->series_count;
  EXPECT_TRUE(press_key(GDK_KEY_Delete));
  EXPECT_NE(asked.find("Really delete the selected variables?"), std::string::npos) << asked;
  EXPECT_EQ(dataset->series_count, nv);
  EXPECT_EQ(selected_ids(), (std::vector<int>{1, 2, 3}));
}

// Enter shows the values of the selection, t plots the one selected series and
// a double click shows the active series: each opens its window, never a
// "not available" box.
TEST_F(SeriesList, EnterTAndDoubleClickShowAndPlotTheSelection) {
  // Numbers are a = 1, b = 2 and c = 3, and the names searched for in the opened windows follow
  // from them.
  load_series({"a", "b", "c"});
  populate_varlist();
  gtk_widget_grab_focus(mdata->listbox);
  pump_events();
  struct Case {
    std::vector<int> ids;
    guint key; // 0: a double click
    std::vector<std::string> shown;
  } cases[] = {
      {{2}, GDK_KEY_Return, {"b"}},
      {{1, 3}, GDK_KEY_Return, {"a", "c"}},
      {{3}, 0, {"c"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown[0] + (c.key == 0 ? " (double click)" : ""));
    // Compares with the count before the action, so windows that were already open do not disturb
    // the check.
    const int before = window_list_count();
    select_ids(c.ids);
    EXPECT_TRUE(no_dialog_during([&] {
      if (c.key != 0) {
        EXPECT_TRUE(press_key(c.key));
      } else {
        // Goes straight to the handler with an event that carries only the button. There is no
        // position in it, so what is shown cannot depend on the row under the pointer.
        GdkEvent *ev = gdk_event_new(GDK_2BUTTON_PRESS);
        ev->button.button = 1;
        listbox_double_click(mdata->listbox, &ev->button, mdata);
        gdk_event_free(ev);
      }
    }));
    // The window may open some time after the key was handled, hence the wait of up to 3000 ms.
    ASSERT_TRUE(pump_until([&] { return window_list_count() > before; }, 3000));
    GList *wins = window_list_windows();
    ViewerWindow *shown = nullptr;
    for (GList *l = wins; l != nullptr; l = l->next) {
      // Overwritten on each pass, so the loop ends with the last entry of the list, taken to be
      // the newest window.
      shown = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    }
    // Frees the list cells only; the windows live on.
    g_list_free(wins);
    ASSERT_NE(shown, nullptr);
    const std::string text = window_text(shown);
    for (const std::string &name : c.shown) {
      EXPECT_NE(text.find(name), std::string::npos) << text;
    }
    // Leaves no viewer behind, so the next case cannot find an old window in place of its own.
    close_other_windows();
  }
  // t on one series of undated data opens its frequency distribution dialog.
  select_ids({2});
  std::string asked;
  bool timed_out = false;
  // The timeout flag lets the wait below end when no dialog comes, and the check on the text then
  // fails with an empty string instead of hanging.
  on_next_dialog(
      [&](GtkWidget *d) {
        collect_label_text(d, &asked);
        gtk_widget_destroy(d);
      },
      &timed_out, nullptr, 2000);
  EXPECT_TRUE(press_key(GDK_KEY_t));
  pump_until([&] { return !asked.empty() || timed_out; }, 3000);
  EXPECT_NE(asked.find("Distribution of b"), std::string::npos) << asked;
  close_other_windows();
}

// FALSE means that nothing used the key, so it was let through to the list; TRUE means it was
// swallowed. Without data, navigation passes, while r, Enter and Ctrl+F are used up. The first
// assertion makes sure that the fixture really starts with an empty dataset.
TEST_F(SeriesList, WithoutDataOnlyNavigationKeysReachTheList) {
  ASSERT_EQ(dataset->series_count, 0);
  EXPECT_FALSE(press_key(GDK_KEY_Down));
  EXPECT_FALSE(press_key(GDK_KEY_Page_Up));
  EXPECT_TRUE(press_key(GDK_KEY_r));
  EXPECT_TRUE(press_key(GDK_KEY_Return));
  EXPECT_TRUE(press_key(GDK_KEY_f, GDK_CONTROL_MASK)); // no search without data
}

// Checks the forms in which the selection is handed out, then the iterator helpers on a small
// store, and last the helpers that address a cell by row number.
TEST_F(SeriesList, SelectionHelpersAndRowNavigation) {
  load_series({"a", "b", "c", "d", "e"});
  populate_varlist();
  select_ids({3, 5});
  int *list = main_window_selection_as_list();
  ASSERT_NE(list, nullptr);
  // Copies three elements, the count and the two numbers, so the count is checked too.
  EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{2, 3, 5}));
  vemzo_list_free(list);
  char *names = main_window_selection_as_string();
  // Each name is preceded by a blank, so the string starts with one.
  EXPECT_STREQ(names, " c e");
  g_free(names);
  EXPECT_EQ(mdata_selection_count(), 2);
  // 0 stands for "no single series". It is also the number of the constant, but that one cannot be
  // selected in this list.
  EXPECT_EQ(mdata_active_var(), 0); // not a single series
  EXPECT_EQ(mdata->active_var, 0);

  mdata_select_all();
  // The constant is left out of select-all as well.
  EXPECT_EQ(selected_ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  mdata_select_last_var();
  EXPECT_EQ(selected_ids(), std::vector<int>{5});
  EXPECT_EQ(mdata_active_var(), 5);

  gtk_tree_selection_unselect_all(selection());
  // An empty selection gives null and not an empty list or string, so callers must test for it.
  EXPECT_EQ(main_window_selection_as_list(), nullptr);
  EXPECT_EQ(main_window_selection_as_string(), nullptr);

  GtkListStore *empty = gtk_list_store_new(1, G_TYPE_STRING);
  GtkTreeIter it;
  EXPECT_EQ(tree_model_count_rows(GTK_TREE_MODEL(empty)), 0);
  EXPECT_FALSE(tree_model_get_iter_last(GTK_TREE_MODEL(empty), &it));
  gtk_list_store_append(empty, &it);
  gtk_list_store_set(empty, &it, 0, "first", -1);
  gtk_list_store_append(empty, &it);
  gtk_list_store_set(empty, &it, 0, "second", -1);
  GtkTreeIter first;
  gtk_tree_model_get_iter_first(GTK_TREE_MODEL(empty), &first);
  // A list store iterator identifies its row through user_data, so comparing that field tells
  // whether two iterators stand on the same row.
  GtkTreeIter keep = first;
  // Stepping back from the first row fails and must leave the iterator where it was, still usable
  // by the caller.
  EXPECT_FALSE(tree_model_iter_prev(GTK_TREE_MODEL(empty), &first));
  EXPECT_EQ(first.user_data, keep.user_data);
  GtkTreeIter last;
  ASSERT_TRUE(tree_model_get_iter_last(GTK_TREE_MODEL(empty), &last));
  // With two rows, one step back from the last one arrives at the first.
  EXPECT_TRUE(tree_model_iter_prev(GTK_TREE_MODEL(empty), &last));
  EXPECT_EQ(last.user_data, keep.user_data);
  g_object_unref(empty);

  // Cells by row number; a row that does not exist leaves the out value.
  char *s = g_strdup("untouched");
  tree_view_get_string(view(), 99, 1, &s);
  EXPECT_STREQ(s, "untouched");
  g_free(s);
  tree_store_set_string(view(), 2, 2, "new label");
  EXPECT_EQ(cells(2)[2], "new label");
}

// Goes through four openings in turn: a native file into an empty program, a second file declined,
// the same file accepted, and an unreadable file. Each later step checks what the earlier one left
// loaded.
TEST_F(SeriesList, OpeningANativeFileShowsItsSeriesAndRecordsTheFile) {
  std::string dir = make_test_dir("open");
  std::string path = write_vmd_with_lag(dir, "households.vmd");
  ASSERT_EQ(set_tryfile(("file://" + path).c_str()), 0);
  EXPECT_STREQ(get_tryfile(), path.c_str());
  // open_tryfile returns 1 when the file was opened and 0 when it was declined or could not be
  // read.
  EXPECT_EQ(open_tryfile(FALSE, FALSE), 1);

  EXPECT_EQ(dataset->series_count, 4);
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"const", "income", "income/income_1", "consumption"}));
  // Top-level row 2 holds series 3, because series 2, income_1, sits under income and does not
  // count as a row here.
  EXPECT_EQ(cells(2),
            (std::vector<std::string>{"3", "consumption", "household consumption, euros"}));
  EXPECT_STREQ(datafile, path.c_str());
  // Comparing with the full mask requires both flags; a plain nonzero test would pass with one of
  // them.
  EXPECT_EQ(data_status & (DATA_LOADED | DATA_USER_FILE), DATA_LOADED | DATA_USER_FILE);
  EXPECT_EQ(data_status & (DATA_IMPORTED | DATA_MODIFIED | DATA_GZIPPED), 0);
  EXPECT_EQ(orig_vars, 4);
  auto *dlabel = GTK_LABEL(g_object_get_data(G_OBJECT(mdata->window), "dlabel"));
  EXPECT_STREQ(gtk_label_get_text(dlabel), " households.vmd");
  int err = 0;
  char *log = get_logfile_content(&err);
  ASSERT_NE(log, nullptr) << err;
  // The line breaks on both sides make this match a whole log line and not part of a longer
  // command.
  EXPECT_NE(std::string(log).find("\nopen " + path + "\n"), std::string::npos) << log;
  g_free(log);
  // The focus can be relied on only in an active window, and whether this one becomes active is up
  // to the window manager, so an inactive window passes.
  EXPECT_TRUE(gtk_widget_has_focus(mdata->listbox) ||
              !gtk_window_is_active(GTK_WINDOW(mdata->window)));

  // A second file replaces the data only after the user agreed.
  std::string other = dir + "/other.csv";
  ASSERT_TRUE(write_text_file(other, "z\n7\n8\n"));
  set_tryfile(other.c_str());
  {
    DialogAnswerer no(false, false);
    EXPECT_EQ(open_tryfile(FALSE, FALSE), 0);
    // Guards the access to the first element below; the test stops here if no dialog was shown.
    ASSERT_FALSE(no.texts.empty());
    EXPECT_EQ(no.texts[0], "vemzo: open data");
  }
  EXPECT_STREQ(datafile, path.c_str());
  EXPECT_EQ(dataset->series_count, 4);

  // Agreed: the new file's series alone, not appended to the old ones.
  data_status |= DATA_MODIFIED;
  {
    DialogAnswerer yes(true, true);
    EXPECT_EQ(open_tryfile(FALSE, FALSE), 1);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"const", "z"}));
  EXPECT_EQ(dataset->obs_count, 2);
  EXPECT_STREQ(datafile, other.c_str());
  EXPECT_EQ(data_status & DATA_MODIFIED, 0);
  ViewerWindow *report = last_viewer_with_role(ROLE_IMPORT_REPORT);
  // Closes the import report if there is one, so that a later lookup by role does not find it.
  if (report != nullptr) {
    gtk_widget_destroy(vwin_toplevel(report));
  }

  // A file that cannot be read leaves the loaded data as they were.
  std::string bad = dir + "/bad.vmd";
  // The root tag is cut off in the middle, so the XML cannot be parsed.
  ASSERT_TRUE(write_text_file(bad, "<?xml version=\"1.0\"?>\n<vemzodata"));
  set_tryfile(bad.c_str());
  {
    DialogAnswerer yes(true, true);
    EXPECT_EQ(open_tryfile(FALSE, FALSE), 0);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"const", "z"}));
  EXPECT_EQ(dataset->obs_count, 2);
}

// A file in the program's own data directory is logged by its bare name, others by their full
// path, in quotes when it contains a blank.
TEST_F(SeriesList, OpeningCommandNamesTheFileAsTheLogWantsIt) {
  // The format has no separator after the first %s, so vemzo_home() has to end in one.
  char *home_data = g_strdup_printf("%sdata/sample.vmd", vemzo_home());
  char *line = data_opening_command(home_data, nullptr);
  EXPECT_STREQ(line, "open sample.vmd");
  g_free(line);
  g_free(home_data);
  line = data_opening_command("/home/u/my data/x.vmd", nullptr);
  EXPECT_STREQ(line, "open \"/home/u/my data/x.vmd\"");
  g_free(line);
  // A list with its length first: three values, sheet 2, column offset 1 and row offset 0. The
  // offset of 0 adds no option to the command.
  int info[] = {3, 2, 1, 0};
  line = data_opening_command("/tmp/book.xlsx", info);
  EXPECT_STREQ(line, "open /tmp/book.xlsx --sheet=2 --coloffset=1");
  g_free(line);
}

TEST_F(SeriesList, FilesThatAreNotDataOrNotReadableAreRefusedWithAReason) {
  std::string dir = make_test_dir("bad");
  // An empty content means that the file is not written at all, which is the case of the name that
  // does not exist. Contents with control bytes are built with an explicit length, 12 or 8, so
  // that a zero byte inside does not cut them short.
  struct Case {
    const char *name;
    std::string content;
    const char *expect; // part of the message shown
  } cases[] = {
      {"garbage.xyz", std::string("\x01\x02\x03\x00 no data", 12), "garbage.xyz"},
      {"missing.vmd", "", "missing.vmd"},
      {"broken.vmd", "<?xml version=\"1.0\"?>\n<vemzodata", "broken.vmd"},
      {"session.vemzo", std::string("PK\003\004rest", 8), "is not a session file"},
  };
  for (const auto &c : cases) {
    std::string path = dir + "/" + c.name;
    if (!c.content.empty()) {
      ASSERT_TRUE(write_text_file(path, c.content));
    }
    set_tryfile(path.c_str());
    // One box per case, set before the file is opened, so the message of one case cannot count for
    // another.
    SeenBox box;
    answer_next_box(box);
    EXPECT_EQ(open_tryfile(FALSE, FALSE), 0) << c.name;
    pump_until([&] { return box.seen; }, 3000);
    EXPECT_TRUE(box.seen) << c.name;
    EXPECT_NE(box.text.find(c.expect), std::string::npos) << c.name << ": " << box.text;
    // No case may leave data behind, which also keeps the cases independent of each other.
    EXPECT_EQ(data_status, 0) << c.name;
    EXPECT_EQ(dataset->series_count, 0) << c.name;
  }
}

// Looks at mdata->popup after each right click: a menu for one series, a new menu for several, and
// null when nothing is selected.
TEST_F(SeriesList, RightClickPopsUpTheMenuOfTheSelection) {
  load_series({"a", "b", "c"});
  populate_varlist();
  auto item_count = [] {
    GList *items = gtk_container_get_children(GTK_CONTAINER(mdata->popup));
    int n = static_cast<int>(g_list_length(items));
    g_list_free(items);
    return n;
  };
  select_ids({2});
  EXPECT_TRUE(click_row(2, 3));
  ASSERT_TRUE(GTK_IS_MENU(mdata->popup));
  int single = item_count();
  EXPECT_GT(single, 0);
  GtkWidget *first = mdata->popup;
  // GObject sets first to null when the menu is finalized. The check after the second click
  // therefore proves that the old menu was really released and not only replaced.
  g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer *>(&first));

  // A new right click replaces the popup; several series get the selection's menu.
  select_ids({1, 2, 3});
  EXPECT_TRUE(click_row(3, 3));
  EXPECT_EQ(first, nullptr);
  ASSERT_TRUE(GTK_IS_MENU(mdata->popup));
  EXPECT_EQ(selected_ids(), (std::vector<int>{1, 2, 3})); // the right click kept the selection
  // Takes the menu down, so that its grab does not get in the way of the next click.
  gtk_menu_popdown(GTK_MENU(mdata->popup));

  // Nothing selected: the click is used up and no menu appears.
  gtk_tree_selection_unselect_all(selection());
  EXPECT_TRUE(click_row(1, 3));
  EXPECT_EQ(mdata->popup, nullptr);
}

// The script is named but not written to disk. Choosing OK in the dialog counts as success, hence
// the 1, and opens an editor on that path.
TEST_F(SeriesList, AStartupScriptThatCannotBeReadOffersANewScript) {
  std::string dir = make_test_dir("newscript");
  std::string path = dir + "/todo.inp";
  set_tryfile(path.c_str());
  std::string msg;
  on_next_dialog([&](GtkWidget *d) {
    // Stores the window title, not the message text; it is compared after the call returns.
    msg = gtk_window_get_title(GTK_WINDOW(d));
    click_response(d, GTK_RESPONSE_OK);
  });
  EXPECT_EQ(open_tryfile(TRUE, FALSE), 1);
  EXPECT_EQ(msg, "vemzo");
  expect_and_close_editor_on(path);
}

// The type is decided from the name alone, as none of the files in the table exist. 0 means that
// the suffix is no script, as for csv.
TEST_F(SeriesList, ScriptsOpenInTheirEditor) {
  std::string dir = make_test_dir("scripts");
  struct Case {
    const char *name;
    int role;
  } cases[] = {{"a.inp", ROLE_SCRIPT_EDITOR}, {"b.R", ROLE_R_EDITOR},
               {"c.gp", ROLE_GNUPLOT_EDITOR}, {"d.ado", ROLE_STATA_EDITOR},
               {"e.lp", ROLE_LPSOLVE_EDITOR}, {"f.csv", 0},
               {"g.mod", ROLE_DYNARE_EDITOR}};
  for (const auto &c : cases) {
    EXPECT_EQ(script_type(c.name), c.role) << c.name;
  }
  std::string path = dir + "/model.inp";
  ASSERT_TRUE(write_text_file(path, "ols y const x\n"));
  set_tryfile(path.c_str());
  EXPECT_EQ(open_tryfile(FALSE, FALSE), 1);
  // Opening a script also makes it the current script file.
  EXPECT_STREQ(scriptfile, path.c_str());
  expect_and_close_editor_on(path);
}

// Both the directory and the file name contain a blank, so the URI must be decoded on the way in
// and the path quoted in the log on the way out.
TEST_F(SeriesList, DroppedFileUrisOpenAsDataOrAreRefused) {
  std::string dir = make_test_dir("drop dir");
  std::string csv = dir + "/prices 2024.csv";
  ASSERT_TRUE(write_text_file(csv, "price,qty\n1.5,10\n2.5,12\n3.0,9\n"));
  char *uri = g_filename_to_uri(csv.c_str(), nullptr, nullptr);
  ASSERT_NE(uri, nullptr);
  // Makes sure that the URI really contains an escape; otherwise the decoding check further down
  // would prove nothing.
  ASSERT_NE(std::string(uri).find("%20"), std::string::npos);

  // One CSV file, CR LF line end: opened as data. The first-column choice
  // is confirmed, the import report opens and the undated-data question is
  // answered No.
  {
    DialogAnswerer no(false, true);
    drop_uri_list(std::string(uri) + "\r\n");
    // Three series means the constant, price and qty. The wait stays inside the block so that the
    // answerer is still there for dialogs that come after the drop returned.
    pump_until([] { return dataset->series_count == 3; }, 3000);
  }
  g_free(uri);
  EXPECT_EQ(dataset->series_count, 3);
  EXPECT_STREQ(get_tryfile(), csv.c_str()); // the leading "/" kept, escapes decoded
  EXPECT_EQ(rows(), (std::vector<std::string>{"const", "price", "qty"}));
  EXPECT_EQ(data_status & DATA_IMPORTED, DATA_IMPORTED);
  int err = 0;
  char *log = get_logfile_content(&err);
  ASSERT_NE(log, nullptr) << err;
  EXPECT_NE(std::string(log).find("\nopen \"" + csv + "\"\n"), std::string::npos) << log;
  g_free(log);
  ViewerWindow *report = last_viewer_with_role(ROLE_IMPORT_REPORT);
  ASSERT_NE(report, nullptr);
  // The title tells that the file went through the CSV import.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(report))), "vemzo: import CSV data");
  gtk_widget_destroy(vwin_toplevel(report));

  // With data loaded a drop offers replace or append.
  std::string more = dir + "/more.csv";
  ASSERT_TRUE(write_text_file(more, "price,qty\n4.0,7\n"));
  char *uri2 = g_filename_to_uri(more.c_str(), nullptr, nullptr);
  {
    DialogAnswerer cancel(false, false);
    drop_uri_list(std::string(uri2) + "\n");
    pump_until([&] { return !cancel.texts.empty(); }, 3000);
    ASSERT_FALSE(cancel.texts.empty());
    EXPECT_EQ(cancel.texts[0], "vemzo: open data");
  }
  g_free(uri2);
  EXPECT_EQ(dataset->obs_count, 3); // nothing changed

  // A zip archive that is no workbook, session or binary data file is refused
  // without a message; text that is no file URI is ignored.
  std::string zip = dir + "/bundle.zip";
  ASSERT_TRUE(write_text_file(zip, std::string("PK\003\004rest", 8)));
  char *zuri = g_filename_to_uri(zip.c_str(), nullptr, nullptr);
  // Three refused texts: a real file of the wrong kind, a web address and a scheme without a path.
  for (std::string text : {std::string(zuri) + "\r\n", std::string("http://example.org/x.csv\n"),
                           std::string("file:")}) {
    EXPECT_TRUE(no_dialog_during([&] { drop_uri_list(text); })) << text;
    // The declined drop had already stored more.csv as the file to try. That it is still there
    // shows that none of these three texts got that far.
    EXPECT_STREQ(get_tryfile(), more.c_str()) << text;
  }
  g_free(zuri);
}

// The text has a header line and three rows separated by tabs, so the result is the constant plus
// a and b, with three observations.
TEST_F(SeriesList, PastedTextBecomesTheDataset) {
  {
    DialogAnswerer answers(false, true); // OK to the paste question, No to the undated one
    paste_text_as_data("a\tb\n1\t2\n3\t4\n5\t7\n");
  }
  EXPECT_EQ(dataset->series_count, 3);
  EXPECT_EQ(dataset->obs_count, 3);
  EXPECT_EQ(rows(), (std::vector<std::string>{"const", "a", "b"}));
  // Series 2 is b and t = 2 is the third row, "5\t7".
  EXPECT_DOUBLE_EQ(dataset->values[2][2], 7.0);
  // Pasted data are not from a file: no data file, marked modified.
  EXPECT_STREQ(datafile, "");
  EXPECT_EQ(data_status & (DATA_NOT_FROM_FILE | DATA_MODIFIED), DATA_NOT_FROM_FILE | DATA_MODIFIED);
  // The name of the temporary file in the user's dot directory; it must be gone once the import is
  // done.
  char *tmp = vemzo_make_dotpath("cliptmp.txt");
  EXPECT_FALSE(g_file_test(tmp, G_FILE_TEST_EXISTS));
  g_free(tmp);
  ViewerWindow *report = last_viewer_with_role(ROLE_IMPORT_REPORT);
  if (report != nullptr) {
    gtk_widget_destroy(vwin_toplevel(report));
  }
}

// Uses no main window, so it starts GTK and the library itself. The last column numbers the rows
// in the order in which they were added, which gives the sorted list a way back.
TEST(ListBoxes, QClosesABrowserAndDatabaseListsKeepOneFrequency) {
  ASSERT_TRUE(test_gtk_init());
  libvemzo_init();
  const char *titles[] = {"Name", "Description", "Frequency", "place"};
  GType types[] = {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT};
  ViewerWindow *b = browser_with_list(ROLE_NATIVE_DB, "vemzo: database", 4, 1, titles, types);
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(b->listbox)));
  const char *rows[][3] = {
      {"gdp", "output", "Q"}, {"cpi", "prices", "M"}, {"inv", "investment", "Q"}};
  GtkTreeIter it;
  for (int i = 0; i < 3; i++) {
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, rows[i][0], 1, rows[i][1], 2, rows[i][2], 3, i, -1);
  }
  gtk_widget_show_all(b->window);
  pump_events();

  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(b->listbox));
  gtk_tree_selection_select_path(sel, gtk_tree_path_new_from_string("0"));
  GtkTreePath *p1 = gtk_tree_path_new_from_string("1");
  GtkTreePath *p2 = gtk_tree_path_new_from_string("2");
  gtk_tree_selection_select_path(sel, p1); // monthly, below the quarterly one
  gtk_tree_selection_select_path(sel, p2);
  // The first selected row is quarterly and sets the frequency. The monthly row is refused and the
  // second quarterly one is accepted.
  EXPECT_FALSE(gtk_tree_selection_path_is_selected(sel, p1));
  EXPECT_TRUE(gtk_tree_selection_path_is_selected(sel, p2));
  gtk_tree_path_free(p1);
  gtk_tree_path_free(p2);

  // Name order, then back to the database's own order.
  GtkTreeSortable *s = GTK_TREE_SORTABLE(store);
  // By name the rows run cpi, gdp, inv.
  gtk_tree_sortable_set_sort_column_id(s, 0, GTK_SORT_ASCENDING);
  char *first = nullptr;
  tree_view_get_string(GTK_TREE_VIEW(b->listbox), 0, 0, &first);
  EXPECT_STREQ(first, "cpi");
  g_free(first);
  // The descending request gives the original order gdp, cpi, inv. A reversed name order would
  // start with inv.
  gtk_tree_sortable_set_sort_column_id(s, 0, GTK_SORT_DESCENDING);
  tree_view_get_string(GTK_TREE_VIEW(b->listbox), 0, 0, &first);
  EXPECT_STREQ(first, "gdp");
  g_free(first);
  int place = -1;
  // Reads the place number of the last row; 2 confirms that the whole list is back in its first
  // order.
  tree_view_get_int(GTK_TREE_VIEW(b->listbox), 2, 3, &place);
  EXPECT_EQ(place, 2);

  bool destroyed = false;
  // The unary plus turns the lambda into a plain function pointer, and the swapped connection
  // passes &destroyed as its first argument. The window is closed by q, so nothing is destroyed by
  // hand afterwards.
  g_signal_connect_swapped(b->window, "destroy", G_CALLBACK(+[](bool *d) { *d = true; }),
                           &destroyed);
  send_key(b->listbox, GDK_KEY_q);
  pump_events();
  EXPECT_TRUE(destroyed);
}

// The count is written through the pointer at each call. It starts at -1, so the 0 proves that it
// was set.
TEST(ListBoxes, PresortIgnoresCaseAndReportsDuplicates) {
  ASSERT_TRUE(test_gtk_init());
  const char *titles[] = {"Package", "Version", "Date", "Author"};
  GType types[] = {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING};
  ViewerWindow *b = browser_with_list(ROLE_LOCAL_PACKAGES, "vemzo: packages", 4, 0, titles, types);
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(b->listbox)));
  GtkTreeIter it;
  for (const char *name : {"beta", "Alpha", "gamma"}) {
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, name, -1);
  }
  int dups = -1;
  presort_treelist(b, &dups);
  EXPECT_EQ(dups, 0);
  char *first = nullptr;
  tree_view_get_string(GTK_TREE_VIEW(b->listbox), 0, 0, &first);
  EXPECT_STREQ(first, "Alpha");
  g_free(first);

  // ALPHA differs from Alpha only in case, so it counts as one duplicate.
  gtk_list_store_append(store, &it);
  gtk_list_store_set(store, &it, 0, "ALPHA", -1);
  presort_treelist(b, &dups);
  EXPECT_EQ(dups, 1);
  gtk_widget_destroy(b->window);
}

TEST_F(SeriesList, ScreenshotWithADatasetLoaded) {
  std::string dir = make_test_dir("shot");
  std::string path = write_vmd_with_lag(dir, "households.vmd");
  set_tryfile(path.c_str());
  ASSERT_EQ(open_tryfile(FALSE, FALSE), 1);
  // Opens the parent rows so that income_1 is visible in the picture.
  gtk_tree_view_expand_all(view());
  gtk_window_move(GTK_WINDOW(mdata->window), 20, 20);
  pump_events();
  // Waits 0.2 seconds for the display to catch up, then handles the events that came in meanwhile.
  g_usleep(200000);
  pump_events();
  std::string shot = take_screenshot("main-window-with-data");
  EXPECT_FALSE(shot.empty());
}

// Runs the real program as a separate process with the file as its argument. The environment
// variable makes it quit by itself after 1500 ms, so the test does not need to end it.
TEST(StartupFile, ADataFileNamedOnTheCommandLineIsOpened) {
  std::string dir = make_test_dir("startup");
  std::string path = write_vmd_with_lag(dir, "start.vmd");
  ProgramRun run;
  ASSERT_TRUE(run_program({"env", "VEMZO_TEST_QUIT_AFTER_MS=1500",
                           std::string(VEMZO_TEST_BINDIR) + "/core/vemzo", path},
                          run));
  // The note says 3 series although the file was made with 4, because the constant is not counted.
  EXPECT_EQ(run.status, 0) << run.err;
  // The native reader's note reaches standard error once the data are in.
  EXPECT_NE(run.err.find("Read 3 series and 6 observations from " + path), std::string::npos)
      << run.err;
}

// do_stop_script() leaves a request behind; clear_stop_script() returns 1 if there was one, writes
// the message and clears the request. Both halves are checked, and then a second request on the
// same output.
TEST(StopButton, AStopIsReportedOnceInTheRunsOutput) {
  libvemzo_init();
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(3, &err);
  ASSERT_NE(prn, nullptr);
  EXPECT_EQ(clear_stop_script(prn), 0); // nothing asked
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "");

  do_stop_script();
  EXPECT_EQ(clear_stop_script(prn), 1);
  // Copies the buffer, so that the later state can be compared with it.
  std::string once = vemzo_print_get_buffer(prn);
  const std::string msg = errmsg_get_with_default(E_STOP);
  // An empty message would be found in any text and make the next check meaningless.
  ASSERT_FALSE(msg.empty());
  EXPECT_NE(once.find(msg), std::string::npos) << once;
  EXPECT_EQ(clear_stop_script(prn), 0); // the request was cleared

  // Output that reports the stop already does not get it twice.
  do_stop_script();
  EXPECT_EQ(clear_stop_script(prn), 1);
  EXPECT_EQ(vemzo_print_get_buffer(prn), once);
  vemzo_print_destroy(prn);
}

// The prefixes MAINWIN, /menubar and a bare slash must lead to the same label path. modelwin
// chooses the menus of a model window in place of the main window's.
TEST(MenuPaths, PackageMenuPathsReadAsTheMenusLabels) {
  struct Case {
    const char *path;
    gboolean modelwin;
    const char *expect; // nullptr: refused
  } cases[] = {
      {"MAINWIN/Model/TSModels", FALSE, "Model/Univariate time series"},
      {"/menubar/Model/TSModels", FALSE, "Model/Univariate time series"},
      {"/Model/TSModels", FALSE, "Model/Univariate time series"},
      {"MAINWIN/Model/LimdepModels/logit", FALSE, "Model/Limited dependent variable/Logit"},
      {"MAINWIN/Tools", FALSE, "Tools"},
      {"MAINWIN/Model/NoSuchMenu", FALSE, nullptr},
      {"MAINWIN/Model/LimdepModels/logit/probit", FALSE, nullptr}, // four components
      {"MAINWIN/Model/ols", FALSE, nullptr},                       // an item, not a submenu
      {"MODELWIN/Tests", FALSE, nullptr},
      {nullptr, FALSE, nullptr},
      {"Analysis", TRUE, "Analysis"},
      {"Tests", TRUE, "Tests"},
  };
  for (const auto &c : cases) {
    // Catches standard error for this one call; finish() is called before any check, so the text
    // holds nothing but what the call printed.
    StderrCapture err;
    char *got = user_friendly_menu_path(c.path, c.modelwin);
    std::string said = err.finish();
    if (c.expect == nullptr) {
      EXPECT_EQ(got, nullptr) << (c.path ? c.path : "(null)") << " gave " << got;
    } else {
      EXPECT_STREQ(got, c.expect) << c.path;
    }
    g_free(got);
    // Only this case has its message compared. "matched = 1" fits a path whose first part, Model,
    // was found while the second was not.
    if (c.path != nullptr && std::string(c.path) == "MAINWIN/Model/NoSuchMenu") {
      EXPECT_EQ(said, "Invalid menu path 'Model/NoSuchMenu' (matched = 1)\n");
    }
  }
}

// With 10 observations the full range is 0 to 9, both ends included. The sample is cut to 2 to 5
// by hand, then restored through the menu callback, which must also log the command.
TEST_F(SeriesList, FullRangeAndSampleStatus) {
  load_series({"a", "b"}, 10);
  register_data(REG_NEW);
  dataset->sample_first = 2;
  dataset->sample_last = 5;
  restore_sample_callback();
  EXPECT_EQ(dataset->sample_first, 0);
  EXPECT_EQ(dataset->sample_last, 9);
  int err = 0;
  char *log = get_logfile_content(&err);
  ASSERT_NE(log, nullptr);
  EXPECT_NE(std::string(log).find("\nsmpl --full\n"), std::string::npos) << log;
  g_free(log);

  SeenBox box;
  // Set before the callback, since the box is shown and answered during that call and is checked
  // without waiting.
  answer_next_box(box);
  show_sample_callback();
  ASSERT_TRUE(box.seen);
  // rfind with position 0 can match only at the start, so this is a test for the prefix; the next
  // line requires some text after it.
  EXPECT_EQ(box.text.rfind("sample status\n\n", 0), 0u) << box.text;
  EXPECT_GT(box.text.size(), std::string("sample status\n\n").size());
}

// Opens the same file twice, once with each radio button. The dataset, its status flags and the
// report windows are reset in every round, so the second does not build on the first.
TEST_F(SeriesList, TheFirstColumnOfACsvFileIsReadAsTheUserChose) {
  std::string dir = make_test_dir("firstcol");
  std::string path = dir + "/obs.csv";
  ASSERT_TRUE(write_text_file(path, "obs,x\n1,5\n2,6\n3,8\n"));
  for (int choice : {0, 1}) {
    set_tryfile(path.c_str());
    // The data set cleared: no question about replacing the first run's data.
    Dataset *empty = datainfo_new();
    dataset_take_over(dataset, empty);
    destroy_dataset(empty);
    data_status = 0;
    std::vector<std::string> blurbs;
    on_next_dialog([&](GtkWidget *d) {
      std::vector<GtkWidget *> radios;
      // A std::function because the lambda calls itself for the children. Radio buttons are
      // collected in the order of the widget tree, so radios[0] and radios[1] correspond to the
      // two values of choice.
      std::function<void(GtkWidget *)> walk = [&](GtkWidget *w) {
        if (GTK_IS_RADIO_BUTTON(w)) {
          radios.push_back(w);
        } else if (GTK_IS_LABEL(w)) {
          blurbs.push_back(gtk_label_get_text(GTK_LABEL(w)));
        }
        if (GTK_IS_CONTAINER(w)) {
          GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
          for (GList *l = kids; l != nullptr; l = l->next) {
            walk(GTK_WIDGET(l->data));
          }
          g_list_free(kids);
        }
      };
      walk(d);
      ASSERT_EQ(radios.size(), 2u);
      EXPECT_NE(find_button(d, "View"), nullptr);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[choice]), TRUE);
      gtk_button_clicked(GTK_BUTTON(find_button(d, "gtk-ok")));
    });
    {
      DialogAnswerer later(false, true); // replace the data, No to the undated question
      EXPECT_EQ(open_tryfile(FALSE, FALSE), 1);
    }
    EXPECT_NE(std::find(blurbs.begin(), blurbs.end(), "Data file options:"), blurbs.end());
    if (choice == 0) {
      // "obs" holds the observations' labels.
      EXPECT_EQ(rows(), (std::vector<std::string>{"const", "x"}));
    } else {
      // With the second option obs is data like x and gets a row of its own.
      EXPECT_EQ(rows(), (std::vector<std::string>{"const", "obs", "x"}));
    }
    ViewerWindow *report = last_viewer_with_role(ROLE_IMPORT_REPORT);
    // Closes every report, asking again after each one until none is left.
    while (report != nullptr) {
      gtk_widget_destroy(vwin_toplevel(report));
      report = last_viewer_with_role(ROLE_IMPORT_REPORT);
    }
  }
}
