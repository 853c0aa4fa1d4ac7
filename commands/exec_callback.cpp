// What the GUI does when the core library calls back during command
// execution, and the models it lets the library know about.
#include "commands/exec_callback.h"

#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>

#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "platform/platform.h"
#include "windows/menustate.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// Data opened by a command: the file it came from, the status bits, and the
// registration that refreshes the series list, menus and command log.
void data_opened(const ExecOpenReport *rep, int ci) {
  if (rep == nullptr) {
    return;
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

} // namespace

int gui_exec_callback(ExecState *s, void *ptr, int kind) {
  int ci = (s != nullptr && s->cmd != nullptr) ? s->cmd->ci : 0;

  if (ci == CMD_OPEN || ci == CMD_APPEND) {
    if (kind == EXEC_CB_PRE_OPEN && ci == CMD_OPEN && (data_status & DATA_MODIFIED)) {
      int resp = yes_no_dialog(_("vemzo: open data"),
                               _("Opening a new data file will automatically\n"
                                 "close the current one.  Any unsaved work\n"
                                 "will be lost.  Proceed to open data file?"),
                               nullptr);
      if (resp != ANSWER_YES) {
        return 1;
      }
    } else if (kind == EXEC_CB_OPENED) {
      data_opened(static_cast<const ExecOpenReport *>(ptr), ci);
    }
    return 0;
  }

  switch (ci) {
  case CMD_SETOBS:
    set_sample_label(dataset);
    mark_dataset_as_modified();
    break;
  case CMD_SMPL:
    set_sample_label(dataset);
    break;
  case CMD_DATASET:
  case CMD_JOIN:
    mark_dataset_as_modified();
    populate_varlist();
    break;
  default:
    break;
  }
  return 0;
}

void gui_exec_callback_init(void) {
  set_gui_callback(gui_exec_callback);
}

GList *get_or_send_gui_models(GList *list) {
  if (list == nullptr) {
    return windowed_model_list();
  }
  for (GList *l = list; l != nullptr; l = l->next) {
    platform_debug("*** deleting gui model %p", l->data);
    ViewerWindow *vwin = get_viewer_for_data(l->data);
    if (vwin != nullptr) {
      platform_debug(" destroy viewer");
      vemzo_viewer_destroy(vwin);
    }
  }
  g_list_free(list);
  return nullptr;
}
