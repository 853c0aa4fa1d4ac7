// What one window test leaves behind must not reach the next when a whole test
// binary runs in one process: a listener, registered once per binary, closes
// the windows a test left open and gives back the current folder after each.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>

#include "commands/cmdstack.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "windows/viewers.h"
#include "tests/support/test_support.h"

class BetweenTests : public ::testing::EmptyTestEventListener {
public:
  BetweenTests() {
    char *cwd = g_get_current_dir();
    start_dir_ = cwd;
    g_free(cwd);
  }

  void OnTestEnd(const ::testing::TestInfo &) override {
    if (gdk_display_get_default() != nullptr) {
      // data a test opened: the next one starts without (a file handed over or opened
      // would otherwise ask whether to replace it)
      if (data_status != 0) {
        close_session(0);
        pump_events();
      }
      if (dataset != nullptr && dataset->series_count > 0) {
        // series a test put in without marking them loaded
        Dataset *empty = datainfo_new();
        dataset_take_over(dataset, empty);
        destroy_dataset(empty);
        data_status = 0;
      }
      // nor the command log it wrote (whose file may have been moved where it cannot be read)
      free_command_stack();
      // the main window too: a test that counts the listed windows or looks for an editor
      // finds what it opened itself; the next test that needs it builds a new one
      if (mdata != nullptr && mdata->window != nullptr) {
        g_signal_handlers_disconnect_by_func(mdata->window,
                                             reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
        gtk_widget_destroy(mdata->window);
        mdata = nullptr;
      }
      // a window closed here may open a question (save changes?): those go too
      for (int round = 0; round < 5; round++) {
        GList *tops = gtk_window_list_toplevels();
        int closed = 0;
        for (GList *l = tops; l != nullptr; l = l->next) {
          GtkWidget *w = GTK_WIDGET(l->data);
          if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_TOPLEVEL &&
              !gtk_widget_in_destruction(w)) {
            gtk_widget_destroy(w);
            closed++;
          }
        }
        g_list_free(tops);
        pump_events();
        if (closed == 0) {
          break;
        }
      }
    }
    // a message the core library kept from a test's error must not become the next one's
    vemzo_error_clear();
    if (chdir(start_dir_.c_str()) != 0) {
      ADD_FAILURE() << "cannot go back to " << start_dir_;
    }
  }

private:
  std::string start_dir_;
};

// Registers the listener before the tests run (one static object per binary).
struct RegisterBetweenTests {
  RegisterBetweenTests() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new BetweenTests);
  }
};
