// Executing one tolmo line inside the GUI program.
#include "commands/gui_exec.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>

#include "commands/cmdstack.h"
#include "commands/exec_callback.h"

namespace {

bool line_is_blank(const char *s) {
  for (; s != nullptr && *s != '\0'; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

// A console line is logged as the core writes it back.
void log_console_line(ExecState *s) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr) {
    return;
  }
  if (vemzo_record_command(s->cmd, s->line, prn) == 0) {
    const char *text = vemzo_print_get_buffer(prn);
    if (text != nullptr && *text != '\0') {
      add_command_to_stack(text, 0);
    }
  }
  vemzo_print_destroy(prn);
}

} // namespace

int gui_exec_line(ExecState *s, Dataset *dset, GtkWidget *) {
  bool console = (s->mode_flags & EXEC_CONSOLE) != 0;
  int err;

  if (vemzo_compiling_function()) {
    err = vemzo_function_append_line(s);
    if (err != 0) {
      errmsg(err, s->out);
      return err;
    }
    if (console) {
      add_command_to_stack(s->line, 0);
    }
    return 0;
  }
  if (line_is_blank(s->line)) {
    return 0;
  }

  vemzo_exec_state_set_callback(s, gui_exec_callback, vemzo_opt('G'));
  err = vemzo_compiling_loop() ? get_command_index(s, CMD_LOOP, 0)
                               : parse_command_line(s, dset, nullptr);
  if (err != 0) {
    vemzo_exec_state_uncomment(s);
    errmsg(err, s->out);
    return err;
  }
  vemzo_exec_state_transcribe_flags(s, s->cmd);
  if (s->cmd->ci < 0) {
    return 0;
  }
  if (s->cmd->ci == CMD_LOOP || vemzo_compiling_loop()) {
    err = vemzo_loop_append_line(s, dset);
    if (err != 0) {
      errmsg(err, s->out);
      return err;
    }
    if (console) {
      add_command_to_stack(s->line, 0);
    }
    return 0;
  }

  err = vemzo_cmd_exec(s, dset);
  if (err != 0) {
    return err;
  }
  if (console) {
    log_console_line(s);
  }
  return 0;
}
