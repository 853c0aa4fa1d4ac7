// Viewer menu bars on a UI manager: the base table, items merged in at run
// time and the groups that hold their actions.
#include <gtest/gtest.h>

#include <string>

#include <gtk/gtk.h>

#include "tests/support/test_support.h"
#include "windows/viewer_menus.h"
#include "windows/viewers.h"

namespace {

// Builds viewer windows through vemzo_viewer_new and vwin_add_ui, then inspects the resulting GTK
// UI manager: which paths resolve, how many action groups carry a name, and where merged items
// land. The fixture gives its tests a new window with one File item and an empty Edit menu, and
// the tests merge further entries into it. Callbacks report through two file-level integers that
// outlive a test, so a count means something only after a reset.
int activated = 0;
void count_activation(GtkAction *, gpointer) {
  activated++;
}
// Starts outside the values 0 to 2 used by the radio entries, so a callback that never ran can't
// pass for a choice.
int radio_value = -1;
void radio_changed(GtkRadioAction *, GtkRadioAction *current, gpointer) {
  radio_value = gtk_radio_action_get_current_value(current);
}

// The names must match the action attributes in base_ui. File and Edit only label menus, so Close
// alone has a callback.
const GtkActionEntry base_entries[] = {
    {"File", nullptr, "_File", nullptr, nullptr, nullptr},
    {"Edit", nullptr, "_Edit", nullptr, nullptr, nullptr},
    {"Close", nullptr, "_Close", "<control>W", nullptr, G_CALLBACK(count_activation)},
};
const char *base_ui = "<ui><menubar name='menubar'>"
                      "<menu action='File'><menuitem action='Close'/></menu>"
                      "<menu action='Edit'/>"
                      "</menubar></ui>";

// Counts matches instead of stopping at the first, so a duplicate group shows up as 2. The list
// belongs to the UI manager and must not be freed here.
int count_groups_named(GtkUIManager *ui, const char *name) {
  int n = 0;
  for (GList *l = gtk_ui_manager_get_action_groups(ui); l != nullptr; l = l->next) {
    if (g_strcmp0(gtk_action_group_get_name(GTK_ACTION_GROUP(l->data)), name) == 0) {
      n++;
    }
  }
  return n;
}

class ViewerMenus : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    vwin = vemzo_viewer_new(ROLE_MODEL, "vemzo: model 1", nullptr);
    ASSERT_NE(vwin, nullptr);
    ASSERT_EQ(vwin_add_ui(vwin, base_entries, G_N_ELEMENTS(base_entries), base_ui), 0);
  }
  // Runs even when an assertion in SetUp stopped the test, so vwin can still be null.
  void TearDown() override {
    if (vwin != nullptr) {
      vemzo_viewer_destroy(vwin);
    }
  }
  ViewerWindow *vwin = nullptr;
};

} // namespace

TEST_F(ViewerMenus, BaseTableGivesTheMenuBarAndItsActions) {
  ASSERT_NE(vwin->ui, nullptr);
  ASSERT_TRUE(GTK_IS_MENU_BAR(vwin->mbar));
  EXPECT_EQ(count_groups_named(vwin->ui, "MyActions"), 1);
  // Menu elements without a name attribute take their action's name, which gives the path
  // /menubar/File/Close.
  GtkAction *close = gtk_ui_manager_get_action(vwin->ui, "/menubar/File/Close");
  ASSERT_NE(close, nullptr);
  activated = 0;
  gtk_action_activate(close);
  EXPECT_EQ(activated, 1);
}

TEST_F(ViewerMenus, ItemsShareTheAdHocGroupAndGetTheirOwnMergeIds) {
  GtkActionEntry e1 = {"Extra1", nullptr, "Extra one", nullptr, nullptr, nullptr};
  GtkActionEntry e2 = {"Extra2", nullptr, "Extra two", nullptr, nullptr, nullptr};
  guint id1 = vwin_menu_add_item(vwin, "/menubar/Edit", &e1);
  guint id2 = vwin_menu_add_item(vwin, "/menubar/Edit", &e2);
  EXPECT_NE(id1, 0u);
  EXPECT_NE(id1, id2);
  EXPECT_EQ(count_groups_named(vwin->ui, "AdHoc"), 1);
  EXPECT_NE(gtk_ui_manager_get_widget(vwin->ui, "/menubar/Edit/Extra1"), nullptr);
  EXPECT_NE(gtk_ui_manager_get_widget(vwin->ui, "/menubar/Edit/Extra2"), nullptr);
  // The merge id removes exactly what it added.
  gtk_ui_manager_remove_ui(vwin->ui, id1);
  // The manager applies UI changes from an idle handler; this forces the pending rebuild before
  // the lookups.
  gtk_ui_manager_ensure_update(vwin->ui);
  EXPECT_EQ(gtk_ui_manager_get_widget(vwin->ui, "/menubar/Edit/Extra1"), nullptr);
  EXPECT_NE(gtk_ui_manager_get_widget(vwin->ui, "/menubar/Edit/Extra2"), nullptr);

  GtkActionEntry many[] = {{"M1", nullptr, "m1", nullptr, nullptr, nullptr},
                           {"M2", nullptr, "m2", nullptr, nullptr, nullptr}};
  // Both entries go in under one merge id, and still into the existing AdHoc group.
  guint id3 = vwin_menu_add_items(vwin, "/menubar/File", many, 2);
  EXPECT_NE(id3, 0u);
  EXPECT_EQ(count_groups_named(vwin->ui, "AdHoc"), 1);
  EXPECT_NE(gtk_ui_manager_get_widget(vwin->ui, "/menubar/File/M2"), nullptr);
  // Items go at the end of the path's menu.
  GtkWidget *file_menu = gtk_menu_item_get_submenu(
      GTK_MENU_ITEM(gtk_ui_manager_get_widget(vwin->ui, "/menubar/File")));
  GList *kids = gtk_container_get_children(GTK_CONTAINER(file_menu));
  int close_at = g_list_index(kids, gtk_ui_manager_get_widget(vwin->ui, "/menubar/File/Close"));
  int m1_at = g_list_index(kids, gtk_ui_manager_get_widget(vwin->ui, "/menubar/File/M1"));
  int m2_at = g_list_index(kids, gtk_ui_manager_get_widget(vwin->ui, "/menubar/File/M2"));
  // g_list_index gives -1 for a missing widget. Without this check, a missing Close at -1 would
  // let M1 at 0 pass as coming after it.
  EXPECT_GE(close_at, 0);
  EXPECT_GT(m1_at, close_at);
  EXPECT_GT(m2_at, m1_at);
  g_list_free(kids);
}

TEST_F(ViewerMenus, UniqueGroupsReplaceTheirNamesakeAndSubmenusAreNumbered) {
  GtkActionEntry a = {"Dummies", nullptr, "Dummies", nullptr, nullptr, nullptr};
  vwin_menu_add_item_unique(vwin, "DummyGroup", "/menubar/Edit", &a);
  // Same group name again: a count of 1 shows the second call did not leave two groups side by
  // side.
  vwin_menu_add_item_unique(vwin, "DummyGroup", "/menubar/Edit", &a);
  EXPECT_EQ(count_groups_named(vwin->ui, "DummyGroup"), 1);

  GtkActionEntry m = {"SubA", nullptr, "Sub A", nullptr, nullptr, nullptr};
  GtkActionEntry n = {"SubB", nullptr, "Sub B", nullptr, nullptr, nullptr};
  vwin_menu_add_menu(vwin, "/menubar", &m);
  // TearDown destroys only vwin, so this window is released in the test. Its submenu gets
  // NewMenu1, not NewMenu0: numbering does not restart for each window.
  ViewerWindow *other = vemzo_viewer_new(ROLE_MODEL, "vemzo: model 2", nullptr);
  vwin_add_ui(other, base_entries, G_N_ELEMENTS(base_entries), base_ui);
  vwin_menu_add_menu(other, "/menubar", &n);
  EXPECT_EQ(count_groups_named(vwin->ui, "NewMenu0"), 1);
  EXPECT_EQ(count_groups_named(other->ui, "NewMenu1"), 1);
  EXPECT_TRUE(GTK_IS_MENU_ITEM(gtk_ui_manager_get_widget(vwin->ui, "/menubar/SubA")));
  vemzo_viewer_destroy(other);

  vwin_menu_add_separator(vwin, "/menubar/File");
  gtk_ui_manager_ensure_update(vwin->ui);
}

TEST_F(ViewerMenus, RadioItemsStartAtTheGivenValue) {
  GtkRadioActionEntry radios[] = {{"r0", nullptr, "none", nullptr, nullptr, 0},
                                  {"r1", nullptr, "first", nullptr, nullptr, 1},
                                  {"r2", nullptr, "second", nullptr, nullptr, 2}};
  // The 3 is the number of entries and the 1 the starting value, so r1 begins active.
  guint id = vwin_menu_add_radios(vwin, "/menubar/Edit", radios, 3, 1, G_CALLBACK(radio_changed));
  EXPECT_NE(id, 0u);
  GtkAction *r2 = gtk_ui_manager_get_action(vwin->ui, "/menubar/Edit/r2");
  ASSERT_NE(r2, nullptr);
  // The current value belongs to the whole radio group, so asking r2 still yields 1. Activating r2
  // then moves it to 2 and runs radio_changed.
  EXPECT_EQ(gtk_radio_action_get_current_value(GTK_RADIO_ACTION(r2)), 1);
  gtk_action_activate(r2);
  EXPECT_EQ(radio_value, 2);
}

// Avoids the fixture, whose SetUp would already have installed a valid menu bar, and so has to
// initialise GTK itself.
TEST(ViewerMenusBad, MalformedDescriptionLeavesNoMenuBar) {
  ASSERT_TRUE(test_gtk_init());
  ViewerWindow *v = vemzo_viewer_new(ROLE_MODEL, "vemzo: broken", nullptr);
  // The menubar tag is never closed, so parsing fails. The result is 0 as for a good description;
  // the null mbar tells them apart.
  EXPECT_EQ(vwin_add_ui(v, base_entries, G_N_ELEMENTS(base_entries), "<ui><menubar name='menubar'"),
            0);
  EXPECT_EQ(v->mbar, nullptr);
  // Every field starts non-null, so the null checks below prove that action_entry_init cleared
  // them while keeping name and label.
  GtkActionEntry e = {"Name", "gtk-ok", "Label", "<control>K", "tip", G_CALLBACK(count_activation)};
  action_entry_init(&e);
  EXPECT_STREQ(e.name, "Name");
  EXPECT_STREQ(e.label, "Label");
  EXPECT_EQ(e.stock_id, nullptr);
  EXPECT_EQ(e.accelerator, nullptr);
  EXPECT_EQ(e.tooltip, nullptr);
  EXPECT_EQ(e.callback, nullptr);
  vemzo_viewer_destroy(v);
}
