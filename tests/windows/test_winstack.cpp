// The window list under Xvfb: registration and labels, the lookups by data,
// file and role, the Windows menu and its marker, and removal on destroy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_keys.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// Checks the window list through real GTK windows, from registration and lookup to menu, exit
// question, session close, arranging and key stepping. Viewers made with vemzo_viewer_new join the
// list at creation if they have a title, while plain windows need window_list_add. The list is
// shared by the whole process and the fixture has no teardown, so each test destroys the windows
// it opened; one left behind would upset the counts of later tests. Menu tests open the menu with
// window_list_popup first and then read it back through menu_labels.
class WindowList : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to create
    // widgets without a display.
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
  }
};

// The window is neither shown nor listed. GTK owns toplevel windows, so the caller ends it with
// gtk_widget_destroy rather than an unref. A null title leaves the title unset, which differs from
// an empty one.
GtkWidget *plain_window(const char *title) {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (title != nullptr) {
    gtk_window_set_title(GTK_WINDOW(w), title);
  }
  return w;
}

// The labels of the Windows menu's items, in order.
std::vector<std::string> menu_labels() {
  std::vector<std::string> out;
  GtkWidget *menu = window_list_menu();
  if (menu == nullptr) {
    return out;
  }
  // The returned list belongs to the caller but its items belong to the menu, so only the links
  // are freed below.
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr; l = l->next) {
    if (GTK_IS_MENU_ITEM(l->data)) {
      const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      // A null label is stored as an empty string, because a std::string must not be built from a
      // null pointer.
      out.push_back(label != nullptr ? label : "");
    }
  }
  g_list_free(items);
  return out;
}

int count_with_suffix(const std::vector<std::string> &labels, const std::string &suffix) {
  int n = 0;
  for (const auto &l : labels) {
    // The size test must come first: for a label shorter than the suffix the unsigned subtraction
    // would wrap and compare would throw. An empty suffix matches every label, so callers need a
    // non-empty one.
    if (l.size() >= suffix.size() &&
        l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) {
      n++;
    }
  }
  return n;
}

} // namespace

// This test does not use the fixture, so it starts GTK itself. The cases separate a title that is
// only the prefix, which gives an empty string, from a window with no title, which gives null.
TEST(WindowTitle, PrefixIsDroppedFromTitles) {
  ASSERT_TRUE(test_gtk_init());
  struct Case {
    const char *title;
    const char *expect;
  } cases[] = {{"vemzo: script output", "script output"},
               {"vemzo:   spaced", "spaced"},
               {"vemzo", ""},
               {"vemzo console", "console"},
               {"other program", "other program"},
               {nullptr, nullptr}};
  for (const auto &c : cases) {
    GtkWidget *w = plain_window(c.title);
    const char *got = get_window_title(w);
    if (c.expect == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr) << c.title;
      EXPECT_STREQ(got, c.expect) << c.title;
    }
    gtk_widget_destroy(w);
  }
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // A new widget starts with a floating reference. Sinking it makes the reference the test's own,
  // so the unref below frees the box, which has no parent to do so.
  g_object_ref_sink(box);
  EXPECT_EQ(get_window_title(box), nullptr);
  g_object_unref(box);
}

TEST_F(WindowList, HoldsFindsAndDropsWindows) {
  // Only the addresses of these tags matter; they stand for the data a window shows and their
  // values are not read.
  int model_tag = 0, bundle_tag = 0;
  ViewerWindow *a = vemzo_viewer_new(ROLE_PRINT, "vemzo: my_output", &model_tag);
  EXPECT_EQ(window_list_count(), 1);
  // With one window listed the lookups find nothing.
  EXPECT_EQ(get_viewer_for_data(&model_tag), nullptr);

  preset_viewer_flag(0);
  ViewerWindow *untitled = vemzo_viewer_new(ROLE_PRINT, nullptr, &bundle_tag);
  EXPECT_EQ(window_list_count(), 1) << "a window without a title is not listed";

  ViewerWindow *ed = vemzo_viewer_new(ROLE_SCRIPT_EDITOR, "vemzo: s.inp", nullptr);
  // The lookup by file is expected to find an editor only while its text view is editable, so the
  // record gets a real text view that can be switched below.
  ed->text = gtk_text_view_new();
  gtk_box_pack_start(GTK_BOX(ed->vbox), ed->text, TRUE, TRUE, 0);
  vwin_set_filename(ed, "/tmp/some/folder/s.inp");
  ViewerWindow *out = vemzo_viewer_new(ROLE_SCRIPT_OUTPUT, "vemzo: script output", nullptr);
  ViewerWindow *db = vemzo_browser_new(ROLE_NATIVE_DB, "vemzo: db");
  vwin_set_filename(db, "/data/macro.vmdb");
  // The four are a, ed, out and db; the untitled window stays out.
  EXPECT_EQ(window_list_count(), 4);

  EXPECT_EQ(get_viewer_for_data(&model_tag), a);
  EXPECT_EQ(get_viewer_for_data(&bundle_tag), nullptr) << "unlisted";
  EXPECT_EQ(get_editor_for_file("/tmp/some/folder/s.inp"), ed);
  EXPECT_EQ(get_editor_for_file("/tmp/some/folder/t.inp"), nullptr);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(ed->text), FALSE);
  EXPECT_EQ(get_editor_for_file("/tmp/some/folder/s.inp"), nullptr) << "not an editor now";
  gtk_text_view_set_editable(GTK_TEXT_VIEW(ed->text), TRUE);
  EXPECT_EQ(get_browser_for_role(ROLE_SCRIPT_OUTPUT, nullptr), out);
  EXPECT_EQ(get_browser_for_role(ROLE_MODEL, nullptr), nullptr);
  EXPECT_EQ(get_browser_for_database("/data/macro.vmdb"), db);
  EXPECT_EQ(get_browser_for_vemzo_database("/data/macro.vmdb"), db);
  EXPECT_EQ(get_browser_for_database("/data/other.vmdb"), nullptr);
  EXPECT_EQ(get_script_output_number(), 1);
  EXPECT_EQ(get_unique_output_viewer(), out);

  // "object" data finds plain windows too.
  GtkWidget *plot = plain_window("vemzo: graph");
  window_list_add(plot, ROLE_GNUPLOT);
  // The untitled viewer carries the same pointer but is unlisted, so a match can only come from
  // the plot window.
  g_object_set_data(G_OBJECT(plot), "object", &bundle_tag);
  EXPECT_EQ(get_window_for_data(&bundle_tag), plot);
  EXPECT_EQ(window_list_count(), 5);

  // Listed in creation order; destroying windows drops them.
  GList *wins = window_list_windows();
  ASSERT_EQ(g_list_length(wins), 5u);
  EXPECT_EQ(g_list_nth_data(wins, 0), a->window);
  EXPECT_EQ(g_list_nth_data(wins, 4), plot);
  g_list_free(wins);

  vemzo_viewer_destroy(out);
  EXPECT_EQ(window_list_count(), 4);
  EXPECT_EQ(get_script_output_number(), 0);
  EXPECT_EQ(get_browser_for_role(ROLE_SCRIPT_OUTPUT, nullptr), nullptr);
  // The plot has no viewer record and is destroyed directly, so this shows that the end of the
  // widget itself takes it off the list.
  gtk_widget_destroy(plot);
  EXPECT_EQ(get_window_for_data(&bundle_tag), nullptr);
  vemzo_viewer_destroy(ed);
  vemzo_viewer_destroy(db);
  EXPECT_EQ(window_list_count(), 1);
  // The first window is still open and listed here, but it is alone again, so the lookup finds
  // nothing.
  EXPECT_EQ(get_viewer_for_data(&model_tag), nullptr);
  vemzo_viewer_destroy(a);
  vemzo_viewer_destroy(untitled);
  EXPECT_EQ(window_list_count(), 0);
}

TEST_F(WindowList, MenuMarksTheCurrentWindowOnce) {
  ViewerWindow *a = vemzo_viewer_new(ROLE_PRINT, "vemzo: first_one", nullptr);
  ViewerWindow *b = vemzo_viewer_new(ROLE_PRINT, "vemzo: second", nullptr);
  gtk_widget_show_all(a->window);
  gtk_widget_show_all(b->window);
  pump_events();

  window_list_popup(a->window, nullptr, a->window);
  std::vector<std::string> labels = menu_labels();
  ASSERT_EQ(labels.size(), 3u); // two windows and "Arrange"
  // The underscore shows as one underscore in the menu (doubled in the label).
  EXPECT_TRUE(g_str_has_prefix(labels[0].c_str(), "first__one"));
  EXPECT_EQ(labels[2], "Arrange");
  // Opening the menu again from the same window must neither add a second marker nor lose the
  // first.
  window_list_popup(a->window, nullptr, a->window);
  labels = menu_labels();
  // The marker is whatever follows the 10 characters of "first__one", so the test does not depend
  // on its exact text. It must not be empty, or the suffix count below would match all three
  // labels.
  std::string marker = labels[0].substr(std::string("first__one").size());
  ASSERT_FALSE(marker.empty());
  EXPECT_EQ(count_with_suffix(labels, marker), 1);
  EXPECT_EQ(labels[1], "second");

  // Opened from the other window, the marker moves.
  window_list_popup(b->window, nullptr, b->window);
  labels = menu_labels();
  EXPECT_EQ(labels[0], "first__one");
  EXPECT_EQ(labels[1], "second" + marker);

  // Alt+w from a listed window opens the menu too.
  gtk_menu_popdown(GTK_MENU(window_list_menu()));
  EXPECT_TRUE(send_key(a->window, GDK_KEY_w, GDK_MOD1_MASK));
  labels = menu_labels();
  EXPECT_EQ(labels[0], "first__one" + marker);
  gtk_menu_popdown(GTK_MENU(window_list_menu()));

  // The new label is given without the program prefix, and its underscore is doubled like the
  // others: renamed_b is listed as renamed__b.
  window_list_revise_label(b->window, "renamed_b");
  window_list_popup(a->window, nullptr, nullptr);
  labels = menu_labels();
  EXPECT_TRUE(g_str_has_prefix(labels[1].c_str(), "renamed__b"));
  gtk_menu_popdown(GTK_MENU(window_list_menu()));

  vemzo_viewer_destroy(a);
  vemzo_viewer_destroy(b);
}

TEST_F(WindowList, ExitCheckStopsAtTheFirstCancelledQuestion) {
  ViewerWindow *e1 = vemzo_viewer_new(ROLE_SCRIPT_EDITOR, "vemzo: one", nullptr);
  ViewerWindow *e2 = vemzo_viewer_new(ROLE_SCRIPT_EDITOR, "vemzo: two", nullptr);
  for (ViewerWindow *e : {e1, e2}) {
    e->text = gtk_text_view_new();
    gtk_box_pack_start(GTK_BOX(e->vbox), e->text, TRUE, TRUE, 0);
    // The flag is set by hand, so the exit check has unsaved text to ask about without any typing.
    e->flags |= VWIN_FLAG_CHANGED;
    gtk_widget_show_all(e->window);
  }
  int asked = 0;
  bool timed_out = false;
  // The answer is registered before the check runs, because the check returns only once its
  // question has been answered.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        asked++;
        click_response(dlg, GTK_RESPONSE_REJECT); // Cancel
      },
      &timed_out);
  EXPECT_NE(window_list_exit_check(), 0);
  EXPECT_EQ(asked, 1) << "the second editor must not be asked";
  EXPECT_FALSE(timed_out);

  // Answering No for both lets the exit go on.
  int answered = 0;
  // The handler has to register itself again for the second question, which a lambda held in an
  // auto variable could not do by name. It does so only when answered is 1, so two questions leave
  // the count at 2 and no handler waiting.
  std::function<void(GtkWidget *)> answer_no = [&](GtkWidget *dlg) {
    answered++;
    click_response(dlg, GTK_RESPONSE_NO);
    if (answered == 1) {
      on_next_dialog(answer_no, &timed_out, dlg);
    }
  };
  on_next_dialog(answer_no, &timed_out);
  EXPECT_EQ(window_list_exit_check(), 0);
  EXPECT_EQ(answered, 2);
  EXPECT_FALSE(timed_out);
  // The exit check asks but closes nothing, so both records are still valid and are destroyed
  // here.
  e1->flags &= ~VWIN_FLAG_CHANGED;
  e2->flags &= ~VWIN_FLAG_CHANGED;
  vemzo_viewer_destroy(e1);
  vemzo_viewer_destroy(e2);
}

TEST_F(WindowList, ClosingTheSessionKeepsEditorsAndClosesOutput) {
  ViewerWindow *ed = vemzo_viewer_new(ROLE_SCRIPT_EDITOR, "vemzo: script", nullptr);
  ViewerWindow *con = vemzo_viewer_new(ROLE_CONSOLE, "vemzo: console", nullptr);
  ViewerWindow *mod = vemzo_viewer_new(ROLE_PRINT, "vemzo: output", nullptr);
  GtkWidget *pkg = plain_window("vemzo: package editor");
  gtk_widget_set_name(pkg, "pkg-editor");
  window_list_add(pkg, ROLE_PKG_EDITOR);
  // The widget pointer is kept because the viewer record may be gone after the session closes;
  // afterwards it is only compared, not dereferenced.
  GtkWidget *modwin = mod->window;
  close_session_windows();
  EXPECT_EQ(window_list_count(), 3);
  GList *wins = window_list_windows();
  EXPECT_EQ(g_list_find(wins, modwin), nullptr);
  EXPECT_NE(g_list_find(wins, ed->window), nullptr);
  EXPECT_NE(g_list_find(wins, con->window), nullptr);
  EXPECT_NE(g_list_find(wins, pkg), nullptr);
  g_list_free(wins);
  gtk_widget_destroy(pkg);
  vemzo_viewer_destroy(con);
  vemzo_viewer_destroy(ed);
}

TEST_F(WindowList, ArrangeCascadesTheWindowsInListOrder) {
  ViewerWindow *a = vemzo_viewer_new(ROLE_PRINT, "vemzo: a", nullptr);
  ViewerWindow *b = vemzo_viewer_new(ROLE_PRINT, "vemzo: b", nullptr);
  for (ViewerWindow *v : {a, b}) {
    gtk_window_set_default_size(GTK_WINDOW(v->window), 200, 100);
    gtk_widget_show_all(v->window);
  }
  // The start positions differ from the expected ones and put b above and to the left of a, so the
  // result must follow list order: a at 50,50 and b 30 pixels further each way at 80,80.
  gtk_window_move(GTK_WINDOW(a->window), 400, 300);
  gtk_window_move(GTK_WINDOW(b->window), 10, 10);
  pump_events();
  cascade_session_windows();
  auto at = [](GtkWidget *w, int x, int y) {
    int px = -1, py = -1;
    gtk_window_get_position(GTK_WINDOW(w), &px, &py);
    return px == x && py == y;
  };
  // Window moves take effect through the X server some time after the call, so the positions are
  // polled rather than read once.
  EXPECT_TRUE(pump_until([&] { return at(a->window, 50, 50) && at(b->window, 80, 80); }));
  vemzo_viewer_destroy(a);
  vemzo_viewer_destroy(b);
}

TEST_F(WindowList, AltPageDownRaisesTheNextWindowWrappingRound) {
  ViewerWindow *a = vemzo_viewer_new(ROLE_PRINT, "vemzo: a", nullptr);
  ViewerWindow *b = vemzo_viewer_new(ROLE_PRINT, "vemzo: b", nullptr);
  for (ViewerWindow *v : {a, b}) {
    gtk_widget_show_all(v->window);
  }
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(b->window); }));
  gtk_window_present(GTK_WINDOW(a->window));
  // The first window must be active before the key is sent, so that a later change of the active
  // window can be put down to the key.
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(a->window)); }));
  EXPECT_TRUE(send_key(a->window, GDK_KEY_Page_Down, GDK_MOD1_MASK));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(b->window)); }));
  // From the last window, Page Down wraps round to the first.
  EXPECT_TRUE(send_key(b->window, GDK_KEY_KP_Page_Down, GDK_MOD1_MASK));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(a->window)); }));
  // Page Up from the first window wraps backwards to the last, which is b.
  EXPECT_TRUE(send_key(a->window, GDK_KEY_Page_Up, GDK_MOD1_MASK));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(b->window)); }));
  vemzo_viewer_destroy(a);
  vemzo_viewer_destroy(b);
}
