// The main window for the dialog tests (brought up again when an earlier test
// of the binary closed it with the other windows), and a test fixture that
// loads a CSV file as the dataset in use around it.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/varlist.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "vemzo/csvfile.h"

// Whether a toplevel still carries the main window's record (found without
// reading the record, which may be gone).
inline bool main_window_still_open() {
  bool alive = false;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    alive = alive || g_object_get_data(G_OBJECT(l->data), "vwin") == mdata;
  }
  g_list_free(tops);
  return alive;
}

// bring_up_main_window, after forgetting a main window that is gone (call
// through ASSERT_NO_FATAL_FAILURE).
inline void bring_up_live_main_window() {
  if (mdata != nullptr && !main_window_still_open()) {
    mdata = nullptr;
  }
  bring_up_main_window();
}

// The main window up, the command library started with an empty log; at the
// end any dialog and the windows but the main one closed.
class DataDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_live_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
  }
  void TearDown() override {
    if (GtkWidget *d = find_visible_dialog(); d != nullptr) {
      gtk_widget_destroy(d);
    }
    pump_events();
    close_other_windows();
    free_command_stack();
    library_command_free();
  }

  // Writes text to path and makes the file's data the dataset in use, the
  // series list filled (call through ASSERT_NO_FATAL_FAILURE).
  static void use_csv(const std::string &path, const std::string &text) {
    ASSERT_TRUE(write_text_file(path, text));
    int err = 0;
    Dataset *d = csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    populate_varlist();
    pump_events();
  }

  // A widget the dialog names for tests (object data under key).
  static GtkWidget *part(GtkWidget *dlg, const char *key) {
    return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), key));
  }
};
