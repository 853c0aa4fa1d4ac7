// The fixture of the Data and Sample menu tests: the main window up, the command layer ready,
// console lines for set-up and replays, a fixture file opened with a fresh log, and everything
// closed again after each test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include <vemzo/objstack.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/forecasts.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "tests/commands/console_lines.h"
#include "tests/commands/dialog_queue.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

class DataMenuTest : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    ASSERT_EQ(open_console_lines(), 0);
  }
  void TearDown() override {
    set_original_n(0);
    close_console_lines();
    close_windows_but_main();
    close_session(0);
    libvemzo_session_cleanup(0);
    free_command_stack();
    library_command_free();
    data_status = 0;
    pump_events();
  }
  // Closes every listed window but the main window, which the next test uses again.
  static void close_windows_but_main() { close_other_windows(); }
  // Opens tests/fixtures/commands/name as the data, with an empty log and the data unmodified.
  void open_fixture(const std::string &name) {
    if (dataset_is_subsampled(dataset)) {
      ASSERT_EQ(run("smpl --full"), 0) << out();
    }
    data_status &= ~DATA_MODIFIED; // no question about the data replaced
    ASSERT_EQ(run("open \"" + fixture_path("commands/" + name) + "\""), 0) << out();
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
  }
  // Runs act with the dialogs answered, pumping until they are all gone.
  static void run_with(DialogQueue &d, void (*act)()) {
    act();
    pump_events();
    EXPECT_TRUE(d.steps.empty()) << "unused steps; dialogs seen: " << d.all();
  }
};

inline bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// The log's last entry that starts with head, its wrapped lines ("... \" and an indented
// rest) joined again; "" when none.
inline std::string last_log_line(const std::string &head) {
  std::string log;
  const std::string raw = log_text();
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw.compare(i, 2, "\\\n") == 0) {
      i += 2;
      while (i < raw.size() && raw[i] == ' ') {
        i++;
      }
      i--;
      continue;
    }
    log += raw[i];
  }
  log = "\n" + log;
  size_t p = log.rfind("\n" + head);
  if (p == std::string::npos) {
    return "";
  }
  size_t e = log.find('\n', p + 1);
  return log.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
}
