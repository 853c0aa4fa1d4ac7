// The package editor: opening a package file named at start-up.
#include "packages/fnsave.h"

#include <glib/gi18n.h>

#include <vemzo/libvemzo.h>

#include "core/dialogs.h"

int edit_specified_package(const char *fname) {
  vemzo_error_clear();
  if (vemzo_test_fopen(fname, "rb") != 0) {
    file_read_errbox(fname);
    return 0;
  }
  errbox_printf(_("Couldn't open %s: the package editor is not available yet"), fname);
  return 0;
}
