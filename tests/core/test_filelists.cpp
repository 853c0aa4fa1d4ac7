// The recent-file lists as the running program keeps them: written into the
// configuration file when the program quits and read back at the next start,
// and an entry whose file has gone dropped when it is chosen from the menu.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "core/dialogs.h"
#include "core/filelists.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"

namespace {

// Drives the recent-file lists through the functions and menu items the program itself uses, with
// real files in test folders. Entries go in by add(), and the tests read them back through the
// menu labels, the list slots and the configuration file. The lists, the settings and the main
// window are shared by the whole process, so the fixture empties the lists before and after each
// test. Order matters throughout: the entry added last takes slot 0, and a menu label shows the
// slot number plus one.
class RecentMenus : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    find_and_set_rc_var("tabedit", "false"); // editors in windows of their own
    close_session(0);
    clear_file_lists();
  }
  void TearDown() override {
    clear_file_lists();
    rc_vars_reset();
  }
  // The path is copied into a writable buffer of the list's own entry size; g_strlcpy cuts a
  // longer path short but still ends it with a null.
  static void add(int type, const std::string &p) {
    char buf[FILE_LIST_PATHLEN];
    g_strlcpy(buf, p.c_str(), sizeof buf);
    mkfilelist(type, buf, 0);
  }
  // GTK merges menu changes in an idle callback, so the update is forced first; without it a
  // lookup could find the old menu. The result is null when no item has that path.
  static GtkWidget *item(const char *path) {
    gtk_ui_manager_ensure_update(mdata->ui);
    return gtk_ui_manager_get_widget(mdata->ui, path);
  }
  // A missing item gives an empty string, so a test can compare labels without a null check.
  static std::string label(const char *path) {
    GtkWidget *w = item(path);
    return w != nullptr ? gtk_menu_item_get_label(GTK_MENU_ITEM(w)) : "";
  }
};

TEST_F(RecentMenus, ListsWrittenAtQuitAreReadBackAtTheNextStart) {
  std::string dir = make_test_dir("recent_quit");
  for (const char *f : {"a.inp", "b.inp"}) {
    add(FILE_LIST_SCRIPT, dir + "/" + f);
  }
  add(FILE_LIST_DATA, dir + "/d.vmd");
  // With the old file gone, the text read below can only come from this quit.
  g_remove(get_rcfile());
  ASSERT_FALSE(exit_check());
  std::string text;
  ASSERT_TRUE(read_text_file(get_rcfile(), text));
  EXPECT_NE(text.find("recent_script_files0 " + dir +
                      "/b.inp\n"
                      "recent_script_files1 " +
                      dir + "/a.inp\n"),
            std::string::npos)
      << text;

  // the next start: the lists and their menus come from the file
  clear_file_lists();
  // Shows that the menu is really empty, so the labels checked next must come from the file.
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 0"), "");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 0"), "1. b.inp");
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 1"), "2. a.inp");
  EXPECT_EQ(label("/menubar/File/OpenDataMenu/RecentData/Data 0"), "1. d.vmd");
}

TEST_F(RecentMenus, AChosenEntryWhoseFileHasGoneLeavesTheList) {
  std::string dir = make_test_dir("recent_gone");
  std::string kept = dir + "/kept.inp", gone = dir + "/gone.inp";
  ASSERT_TRUE(write_text_file(kept, "series a = 1\n"));
  // Added first, so adding the other file pushes it from slot 0 to slot 1, shown as "2.".
  add(FILE_LIST_SCRIPT, gone); // never written: it has gone
  add(FILE_LIST_SCRIPT, kept);
  ASSERT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 1"), "2. gone.inp");

  SeenBox box;
  // Set up before the item is activated, so that the message box is met even if it appears during
  // the activation.
  answer_next_box(box);
  gtk_menu_item_activate(GTK_MENU_ITEM(item("/menubar/File/ScriptFiles/RecentScripts/Script 1")));
  ASSERT_TRUE(pump_until([&] { return box.seen; }));
  EXPECT_NE(box.text.find(gone), std::string::npos) << box.text;
  EXPECT_STREQ(filelist_entry(FILE_LIST_SCRIPT, 0), kept.c_str());
  EXPECT_STREQ(filelist_entry(FILE_LIST_SCRIPT, 1), "");
  EXPECT_EQ(item("/menubar/File/ScriptFiles/RecentScripts/Script 1"), nullptr);
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 0"), "1. kept.inp");
  // what the configuration file gets no longer names it
  for (const std::string &line : rc_save_file_lists()) {
    EXPECT_EQ(line.find("gone.inp"), std::string::npos) << line;
  }
}

TEST_F(RecentMenus, AScriptReopenedFromTheMenuMovesToTheTop) {
  std::string dir = make_test_dir("recent_top");
  std::vector<std::string> files;
  for (const char *f : {"one.inp", "two.inp", "three.inp"}) {
    files.push_back(dir + "/" + f);
    ASSERT_TRUE(write_text_file(files.back(), "series a = 1\n"));
    add(FILE_LIST_SCRIPT, files.back());
  }
  // The adds leave three, two, one in slots 0 to 2, so Script 2 is one.inp. Opening it gives one,
  // three, two.
  gtk_menu_item_activate(GTK_MENU_ITEM(item("/menubar/File/ScriptFiles/RecentScripts/Script 2")));
  pump_events();
  ViewerWindow *ed = last_viewer_with_role(ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 0"), "1. one.inp");
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 1"), "2. three.inp");
  EXPECT_EQ(label("/menubar/File/ScriptFiles/RecentScripts/Script 2"), "3. two.inp");
  take_screenshot("recent-scripts-menu");
  gtk_widget_destroy(vwin_toplevel(ed));
  pump_events();
}

} // namespace
