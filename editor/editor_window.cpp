// The standalone script editor's start-up and its one tabbed window.
#include "editor/editor_window.h"

#include <cstdio>

#include <glib/gi18n.h>

#include <vemzo/libvemzo.h>

namespace {

GtkWidget *editor_toplevel = nullptr;

} // namespace

int editor_parse_args(int *, char ***, EditorOptions *, char **errmsg) {
  if (errmsg != nullptr) {
    *errmsg = g_strdup("the editor's command line is not available yet");
  }
  return 1;
}

void editor_options_clear(EditorOptions *opts) {
  g_strfreev(opts->files);
  opts->files = nullptr;
  opts->version = false;
}

int editor_role_for_file(const char *) {
  return 0;
}

int editor_set_tryfile(const char *) {
  return 1;
}

int editor_open_tryfile(int) {
  return 0;
}

int editor_open_files(char **) {
  return 0;
}

GtkWidget *editor_window(void) {
  return editor_toplevel;
}

void set_editor(GtkWidget *window) {
  editor_toplevel = window;
}

int editor_main(int, char **) {
  fputs("vemzo_edit: the editor window is not available yet\n", stderr);
  return 1;
}
