// The data spreadsheet and the lock it holds on the dataset while open.
#include "data/ssheet.h"

#include <glib/gi18n.h>

#include "core/dialogs.h"

namespace {

// Set while a spreadsheet edits the dataset.
bool locked = false;

} // namespace

int dataset_locked(void) {
  if (locked) {
    errbox(_("The dataset cannot be modified at present"));
    return 1;
  }
  return 0;
}
