// Database windows: opening a database named at start-up.
#include "data/database.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/libvemzo.h>

#include "core/dialogs.h"

namespace {

// The database was found but its series-list window is not part of this
// build yet: say so instead of pretending it opened.
int no_database_window(const char *dbname) {
  errbox_printf(_("Couldn't open %s: database windows are not available yet"), dbname);
  return 0;
}

} // namespace

int open_named_db_index(char *dbname, size_t size) {
  vemzo_error_clear();
  if (has_suffix(dbname, ".rat") || has_suffix(dbname, ".bn7")) {
    if (vemzo_test_fopen(dbname, "rb") != 0) {
      file_read_errbox(dbname);
      return 0;
    }
    return no_database_window(dbname);
  }
  if (strncmp(dbname, "dbnomics", 8) == 0) {
    errbox(_("Sorry, this access to dbnomics not ready yet"));
    return 0;
  }
  if (vemzo_test_fopen(dbname, "rb") == 0) {
    return no_database_window(dbname);
  }
  if (has_suffix(dbname, ".bin")) {
    file_read_errbox(dbname);
    return 0;
  }
  if (strlen(dbname) + 4 >= size) {
    errbox_printf(_("Couldn't open %s: the name is too long"), dbname);
    return 0;
  }
  strcat(dbname, ".bin");
  if (vemzo_test_fopen(dbname, "rb") != 0) {
    file_read_errbox(dbname);
    return 0;
  }
  return no_database_window(dbname);
}

int open_named_remote_db_index(const char *dbname) {
  errbox_printf(_("Couldn't open %s: remote databases are not available yet"), dbname);
  return 0;
}
