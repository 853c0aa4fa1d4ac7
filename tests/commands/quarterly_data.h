// Window tests on a small quarterly dataset: the main window up, eight observations from
// 2000:1 holding the series the test names, an empty command log and unmodified data.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include <vemzo/dataset.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "windows/winstack.h"
#include "tests/commands/console_lines.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

class QuarterlyData : public ::testing::Test, protected ConsoleLines {
protected:
  static constexpr int kObs = 8;
  // Fails the test (call through ASSERT_NO_FATAL_FAILURE) when the data cannot be made.
  void start_quarterly(const std::vector<std::pair<const char *, const double *>> &series) {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    ASSERT_EQ(open_console_lines(), 0);
    ASSERT_EQ(run("nulldata " + std::to_string(kObs)), 0) << out();
    ASSERT_EQ(run("setobs 4 2000:1 --time-series"), 0) << out();
    for (const auto &s : series) {
      ASSERT_EQ(dataset_add_named_series(dataset, s.first, s.second), 0); // copies the values
    }
    populate_varlist();
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
  }
  void TearDown() override {
    close_edit_dialogs();
    close_console_lines();
    // every window but the main one, which the next test uses again
    GList *wins = window_list_windows();
    for (GList *l = wins; l != nullptr; l = l->next) {
      if (GTK_WIDGET(l->data) != mdata->window) {
        gtk_widget_destroy(GTK_WIDGET(l->data));
      }
    }
    g_list_free(wins);
    free_command_stack();
    library_command_free();
    data_status = 0;
    pump_events();
  }
  int id(const char *name) { return current_series_index(dataset, name); }
  double at(const char *name, int t) { return dataset->values[id(name)][t]; }
};
