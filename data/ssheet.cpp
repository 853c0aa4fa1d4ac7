// The data spreadsheet and the lock it, and the dialogs that edit series
// attributes, hold on the dataset while open.
#include "data/ssheet.h"

#include <glib/gi18n.h>

#include "core/dialogs.h"
#include "core/vemzo.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// How many windows and dialogs hold the dataset.
int holders = 0;

} // namespace

int dataset_lock_held(void) {
  return holders > 0;
}

int dataset_locked(void) {
  if (holders > 0) {
    errbox(_("The dataset cannot be modified at present"));
    return 1;
  }
  return 0;
}

void set_dataset_locked(int on) {
  const int before = holders;
  if (on) {
    holders++;
  } else if (holders > 0) {
    holders--;
  }
  // the menus that change the data stay off until the last holder lets go
  if (mdata != nullptr && (before == 0) != (holders == 0)) {
    flip(mdata->ui, "/menubar/Data", holders == 0);
    flip(mdata->ui, "/menubar/Sample", holders == 0);
  }
}

// The sheet window arrives in the next change; until then its routes say so.
void show_spreadsheet(int) {
  warnbox_printf(_("%s is not available yet"), _("The data spreadsheet"));
}

void show_spreadsheet_for_series(int) {
  show_spreadsheet(SHEET_EDIT_SELECTED);
}

GtkWidget *data_sheet_window(void) {
  return nullptr;
}
