// The start and end of a window test that runs the GUI's commands: GTK and the command
// library started with an empty command stack, and both put away again.
#pragma once

#include <gtest/gtest.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "tests/support/test_support.h"

// Starts GTK and the command library and empties the command stack; a failure fails the
// test (call it through ASSERT_NO_FATAL_FAILURE).
inline void start_gui_commands() {
  ASSERT_TRUE(test_gtk_init());
  ASSERT_EQ(library_command_init(), 0);
  free_command_stack();
}

// Empties the command stack and frees the command library.
inline void end_gui_commands() {
  free_command_stack();
  library_command_free();
}
