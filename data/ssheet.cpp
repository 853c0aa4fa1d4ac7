// The data spreadsheet and the lock it holds on the dataset while open.
#include "data/ssheet.h"

#include <glib/gi18n.h>

#include "core/dialogs.h"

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
  if (on) {
    lockers++;
  } else if (lockers > 0) {
    lockers--;
  }
}
