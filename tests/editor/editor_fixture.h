// The script editor as its window tests start it: the program-kind switch
// and the editor's hooks on, a display, the core library and a folder of the
// test's own; torn down with every tab closed unasked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

#include "core/progkind.h"
#include "editor/editor_menus.h"
#include "editor/editor_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"

class EditorFixture : public ::testing::Test {
protected:
  explicit EditorFixture(std::string dir_name) : dir_name_(std::move(dir_name)) {}

  void SetUp() override {
    vemzo_set_editor_program();
    editor_menus_install_hooks();
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    dir_ = make_test_dir(dir_name_.c_str());
  }
  void TearDown() override {
    GtkWidget *top = editor_window();
    if (top != nullptr) {
      GList *list = tabwin_tab_viewers(top);
      for (GList *l = list; l != nullptr; l = l->next) {
        static_cast<ViewerWindow *>(l->data)->flags &= ~VWIN_FLAG_CHANGED;
      }
      g_list_free(list);
      gtk_widget_destroy(top);
    }
    for (int role : {ROLE_SCRIPT_OUTPUT, ROLE_CMD_HELP, ROLE_FUNC_HELP}) {
      close_windows_of_role(role);
    }
    for (GtkWidget *w : own_) {
      if (GTK_IS_WIDGET(w)) {
        gtk_widget_destroy(w);
      }
    }
    pump_events();
    libvemzo_cleanup();
  }

  // An editor tab opened, by its suffix, on a file holding text.
  ViewerWindow *open_editor(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(write_text_file(path, text));
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    EXPECT_EQ(editor_open_files(argv), 1);
    pump_events();
    GList *list = tabwin_tab_viewers(editor_window());
    ViewerWindow *last =
        list != nullptr ? static_cast<ViewerWindow *>(g_list_last(list)->data) : nullptr;
    g_list_free(list);
    return last;
  }

  std::string dir_name_;
  std::string dir_;
  std::vector<GtkWidget *> own_; // windows the test made, destroyed at the end
};
