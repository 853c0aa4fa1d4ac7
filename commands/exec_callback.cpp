// What the GUI does when the core library calls back during command
// execution, and the models it lets the library know about.
#include "commands/exec_callback.h"

#include <cstdio>
#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/uservar.h>

#include "commands/gui_exec.h"
#include "commands/scripts.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/datafiles.h"
#include "models/modeltab.h"
#include "plots/graphpage.h"
#include "models/session.h"
#include "platform/platform.h"
#include "windows/menustate.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

bool open_cancelled = false;

// The session (with the working model, the saved objects and, unless the
// line says --preserve, the user variables) belongs to the data being
// replaced. It is closed only once the new data have been read, so that an
// open that fails leaves data and session as they were: the new data are
// held aside while the session closes.
void close_session_for_new_data(OptionFlags opt) {
  Dataset *fresh = datainfo_new();
  if (fresh == nullptr) {
    close_session(opt);
    return;
  }
  dataset_take_over(fresh, dataset);
  close_session(opt);
  dataset_take_over(dataset, fresh);
  destroy_dataset(fresh);
}

// Data opened by a command: the file it came from, the status bits, and the
// registration that refreshes the series list, menus and command log.
void data_opened(const ExecState *s, const ExecOpenReport *rep, int ci) {
  if (rep == nullptr) {
    return;
  }
  if (ci == CMD_OPEN && dataset != nullptr) {
    OptionFlags opt = s->cmd->opt & vemzo_opt('P');
    if (vemzo_looping()) {
      opt |= vemzo_opt('P'); // a loop's own variables must survive its open
    }
    close_session_for_new_data(opt);
  }
  if (rep->changed) {
    data_status |= DATA_MODIFIED;
  } else {
    g_strlcpy(datafile, rep->filename, sizeof datafile);
  }
  if ((rep->ftype >= VEMZO_FILE_CSV && rep->ftype <= VEMZO_FILE_JMULTI) ||
      rep->ftype == VEMZO_FILE_MAP) {
    data_status |= DATA_IMPORTED;
  }
  if (dataset != nullptr && dataset->series_count > 0 && !rep->noreg) {
    register_data(ci == CMD_APPEND ? REG_MODIFIED : REG_BY_COMMAND);
  }
}

// What "pkg install" put in place: an external program's path goes into
// the settings; a collection of sample files makes the collections be read
// again. The report is the program's to free.
void package_installed(Bundle *report) {
  if (report == nullptr) {
    fputs("handle_gui_pkg_install: got a NULL bundle\n", stderr);
    return;
  }
  int err = 0;
  if (vemzo_bundle_get_int(report, "binpkg", &err) >= 1 && err == 0) {
    if (const char *id = vemzo_bundle_get_string(report, "path_id")) {
      sync_path_from_lib(id);
    }
  } else if (const char *fname = vemzo_bundle_get_string(report, "filename");
             fname != nullptr && vemzo_bundle_has_key(report, "pkgname") &&
             vemzo_bundle_has_key(report, "zipfile")) {
    int e2 = 0;
    if (strstr(fname, ".tar.gz") != nullptr || vemzo_bundle_get_int(report, "scripts", &e2) > 0) {
      destroy_file_collections();
    }
  }
  vemzo_bundle_destroy(report);
}

} // namespace

void gui_exec_open_cancelled_reset(void) {
  open_cancelled = false;
}

bool gui_exec_open_was_cancelled(void) {
  return open_cancelled;
}

int gui_exec_callback(ExecState *s, void *ptr, int kind) {
  CommandRecord *cmd = s != nullptr ? s->cmd : nullptr;
  int ci = cmd != nullptr ? cmd->ci : 0;

  if (ci == CMD_OPEN || ci == CMD_APPEND) {
    if (kind == EXEC_CB_PRE_OPEN && ci == CMD_OPEN && (data_status & DATA_MODIFIED)) {
      // the running script's output window would cover the question
      ViewerWindow *out = script_output_window();
      GtkWidget *top = out != nullptr ? vwin_toplevel(out) : nullptr;
      if (top != nullptr) {
        gtk_widget_hide(top);
      }
      int resp = yes_no_dialog(_("vemzo: open data"),
                               _("Opening a new data file will automatically\n"
                                 "close the current one.  Any unsaved work\n"
                                 "will be lost.  Proceed to open data file?"),
                               nullptr);
      if (resp != ANSWER_YES) {
        open_cancelled = true;
        if (top != nullptr) {
          request_script_output_destroy();
        }
        return 1;
      }
      if (top != nullptr) {
        gtk_widget_show(top);
      }
    } else if (kind == EXEC_CB_SESSION && cmd != nullptr) {
      return script_open_session_file(cmd);
    } else if (kind == EXEC_CB_OPENED) {
      data_opened(s, static_cast<const ExecOpenReport *>(ptr), ci);
    }
    return 0;
  }

  if ((kind == EXEC_CB_MODEL || kind == EXEC_CB_SYSTEM || kind == EXEC_CB_VAR) && ptr != nullptr) {
    // only what a line saves under a name joins the session
    if (cmd != nullptr && cmd->save_name[0] != '\0') {
      add_model_to_session_callback(ptr, kind, cmd->opt);
    }
    return 0;
  }

  if (kind == EXEC_CB_PKG_INSTALL) {
    package_installed(static_cast<Bundle *>(ptr));
    return 0;
  }

  switch (ci) {
  case CMD_MODELTAB:
    return modeltab_exec(cmd->param, cmd->opt, s->out);
  case CMD_GRAPHPG:
    return graph_page_exec(cmd->param, cmd->param2, cmd->opt, s->out);
  case CMD_FLUSH:
    handle_flush_callback(cmd->opt);
    break;
  case CMD_SETOBS:
    set_sample_label(dataset);
    mark_dataset_as_modified();
    break;
  case CMD_SMPL:
    set_sample_label(dataset);
    break;
  case CMD_DATASET:
  case CMD_JOIN:
  case CMD_LABELS:
    mark_dataset_as_modified();
    populate_varlist();
    break;
  case CMD_MARKERS:
    mark_dataset_as_modified();
    break;
  default:
    break;
  }
  return 0;
}

void gui_exec_callback_init(void) {
  set_gui_callback(gui_exec_callback);
  vemzo_program_takes_command(CMD_MODELTAB, 1);
  vemzo_program_takes_command(CMD_GRAPHPG, 1);
}

GList *get_or_send_gui_models(GList *list) {
  if (list == nullptr) {
    GList *held = windowed_model_list();
    GList *saved = session_model_list();
    for (GList *l = saved; l != nullptr; l = l->next) {
      if (g_list_find(held, l->data) == nullptr) {
        held = g_list_append(held, l->data);
      }
    }
    g_list_free(saved);
    return held;
  }
  for (GList *l = list; l != nullptr; l = l->next) {
    platform_debug("*** deleting gui model %p", l->data);
    ViewerWindow *vwin = get_viewer_for_data(l->data);
    if (vwin != nullptr) {
      platform_debug(" destroy viewer");
      vemzo_viewer_destroy(vwin);
    }
    platform_debug(" removing from session");
    session_model_callback(l->data, SESSION_MODEL_DELETE);
  }
  g_list_free(list);
  return nullptr;
}
