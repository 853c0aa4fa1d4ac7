// The data spreadsheet and the lock it holds on the dataset while open.
#include "data/ssheet.h"

#include <glib/gi18n.h>

#include "core/dialogs.h"
#include "core/vemzo.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Set while a spreadsheet edits the dataset.
bool locked = false;
// Dialogs holding the dataset besides the spreadsheet.
int lockers = 0;

} // namespace

int dataset_locked(void) {
  if (locked || lockers > 0) {
    errbox(_("The dataset cannot be modified at present"));
    return 1;
  }
  return 0;
}

void set_dataset_locked(int on) {
  const int before = lockers;
  if (on) {
    lockers++;
  } else if (lockers > 0) {
    lockers--;
  }
  // the menus that change the data stay off until the last holder lets go
  if (mdata != nullptr && (before == 0) != (lockers == 0)) {
    flip(mdata->ui, "/menubar/Data", lockers == 0);
    flip(mdata->ui, "/menubar/Sample", lockers == 0);
  }
}
