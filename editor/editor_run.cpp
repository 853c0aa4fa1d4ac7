// Running an editor's script in a worker thread (see editor_run.h).
#include "editor/editor_run.h"

#include <glib.h>

#include "core/dialogs.h"
#include "windows/viewers.h"

#include <vemzo/print.h>

int exec_lang_for_role(int role) {
  switch (role) {
  case ROLE_R_EDITOR:
    return EXEC_LANG_R;
  case ROLE_OX_EDITOR:
    return EXEC_LANG_OX;
  case ROLE_OCTAVE_EDITOR:
  case ROLE_DYNARE_EDITOR:
    return EXEC_LANG_OCTAVE;
  case ROLE_PYTHON_EDITOR:
    return EXEC_LANG_PYTHON;
  case ROLE_STATA_EDITOR:
    return EXEC_LANG_STATA;
  case ROLE_JULIA_EDITOR:
    return EXEC_LANG_JULIA;
  default:
    return EXEC_LANG_NONE;
  }
}

void editor_run_script(ViewerWindow *editor) {
  (void)editor;
  errbox("Running scripts from the editor is not available yet");
}

void editor_do_run_script(GtkWidget *, gpointer editor) {
  editor_run_script(static_cast<ViewerWindow *>(editor));
}

void exec_callback(GtkWidget *, ViewerWindow *editor) {
  editor_run_script(editor);
}

void cancel_run_script(ViewerWindow *) {}

bool editor_run_in_progress(const ViewerWindow *) {
  return false;
}

void modify_exec_button(ViewerWindow *, int) {}

void exec_info_destroy(ExecInfo *rec) {
  if (rec == nullptr) {
    return;
  }
  g_free(rec->cmdline);
  g_free(rec->program);
  g_free(rec->tmpfile);
  g_free(rec->script);
  g_free(rec->workdir);
  g_free(rec->stderr_text);
  g_free(rec->errmsg);
  if (rec->prn != nullptr) {
    vemzo_print_destroy(rec->prn);
  }
  g_free(rec);
}

ExecInfo *output_window_exec_info(ViewerWindow *output) {
  if (output == nullptr || output->window == nullptr) {
    return nullptr;
  }
  return static_cast<ExecInfo *>(g_object_get_data(G_OBJECT(output->window), "exec-info"));
}

void viewer_show_stderr(ViewerWindow *) {
  errbox("Showing a run's error output is not available yet");
}
