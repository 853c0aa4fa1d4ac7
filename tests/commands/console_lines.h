// A console-mode executor state for window tests: lines run through the GUI's
// executor as the console runs them, with what they printed kept.
#pragma once

#include <string>
#include <vector>

#include <vemzo/exec.h>
#include <vemzo/print.h>

#include "commands/gui_exec.h"
#include "commands/library.h"
#include "core/vemzo.h"
#include "tests/support/test_support.h"

class ConsoleLines {
protected:
  // Sets up the state on libcmd and a text buffer: 0, or the set-up's error.
  int open_console_lines() {
    line_.assign(VEMZO_MAXLINE, '\0');
    prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    return vemzo_exec_state_init(&s_, EXEC_CONSOLE, line_.data(), get_lib_cmd(), nullptr, prn_);
  }
  void close_console_lines() {
    vemzo_exec_state_destroy(&s_);
    vemzo_print_destroy(prn_);
    prn_ = nullptr;
  }

  // Runs one line as the console does; out() has what it printed.
  int run(const std::string &line) {
    vemzo_print_reset_buffer(prn_);
    g_strlcpy(line_.data(), line.c_str(), line_.size());
    int err = gui_exec_line(&s_, dataset, nullptr);
    pump_events();
    return err;
  }
  std::string out() {
    const char *t = vemzo_print_get_buffer(prn_);
    return t != nullptr ? t : "";
  }

  std::vector<char> line_;
  PrintBuffer *prn_ = nullptr;
  ExecState s_{};
};
