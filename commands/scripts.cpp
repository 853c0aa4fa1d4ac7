// Running tolmo scripts inside the GUI program.
#include "commands/scripts.h"

#include "vemzo/errors.h"
#include "vemzo/print.h"

namespace {
int not_yet(PrintBuffer *prn) {
  vemzo_errmsg_set("running scripts in the GUI is not available yet");
  if (prn != nullptr) {
    errmsg(E_NOTIMP, prn);
  }
  return E_NOTIMP;
}
} // namespace

int execute_script(const char *, const char *, PrintBuffer *prn, int, GtkWidget *) {
  return not_yet(prn);
}

int try_run_include(ExecState *, const char *, const char *, PrintBuffer *prn, GtkWidget *) {
  return not_yet(prn);
}

void run_native_script(ViewerWindow *, const char *, char *, int) {
  not_yet(nullptr);
}

void handle_flush_callback(OptionFlags) {}

int exec_line_with_output_handler(ExecState *s, Dataset *, const char *, ViewerWindow **) {
  return not_yet(s != nullptr ? s->out : nullptr);
}
