// Databases named on the command line, dropped on the main window or chosen on the
// server: the series window of each.
#include "data/database.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/libvemzo.h>
#include <vemzo/remote.h>

#include "core/dialogs.h"
#include "data/dbwin.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// Opens the series window of a database given by name and returns 0 after a message when that
// fails. Local names are routed by suffix; one without a special suffix is tried as a native file,
// first as given and then with ".bin" added in the caller's buffer. Remote names raise a matching
// open window or fetch an index text, which is freed here after use.
int open_named_db_index(char *dbname, size_t size) {
  vemzo_error_clear();
  if (has_suffix(dbname, ".rat") || has_suffix(dbname, ".bn7")) {
    if (vemzo_test_fopen(dbname, "rb") != 0) {
      file_read_errbox(dbname);
      return 0;
    }
    int role = has_suffix(dbname, ".rat") ? ROLE_RATS_DB : ROLE_PCGIVE_DB;
    return make_db_index_window(role, dbname, nullptr, 0) == 0;
  }
  if (strcmp(dbname, "dbnomics") == 0) {
    warnbox(_("Sorry, this access to dbnomics not ready yet"));
    return 0;
  }
  if (vemzo_test_fopen(dbname, "rb") != 0) {
    if (has_suffix(dbname, ".bin")) {
      file_read_errbox(dbname);
      return 0;
    }
    // The 4 counts ".bin", and >= keeps a byte for the terminating zero: 10 bytes take a name of
    // 5, not of 6.
    if (strlen(dbname) + 4 >= size) {
      errbox_printf(_("Couldn't open %s: the name is too long"), dbname);
      return 0;
    }
    strcat(dbname, ".bin");
    if (vemzo_test_fopen(dbname, "rb") != 0) {
      file_read_errbox(dbname);
      return 0;
    }
  }
  return make_db_index_window(ROLE_NATIVE_DB, dbname, nullptr, 0) == 0;
}

int open_named_remote_db_index(const char *dbname) {
  if (ViewerWindow *open = get_browser_for_database(dbname);
      open != nullptr && open->role == ROLE_REMOTE_DB && strcmp(vwin_filename(open), dbname) == 0) {
    vemzo_viewer_present(open);
    return 1;
  }
  char *text = nullptr;
  vemzo_error_clear();
  int err = retrieve_remote_db_index(dbname, &text);
  if (err) {
    gui_errmsg(err);
    return 0;
  }
  // The server's refusal can arrive as ordinary text without an error code, so its first 13
  // characters are compared.
  if (text == nullptr || strncmp(text, "Couldn't open", 13) == 0) {
    errbox(text != nullptr ? text : _("The server sent no index"));
    g_free(text);
    return 0;
  }
  int ret = make_db_index_window(ROLE_REMOTE_DB, dbname, text, 0) == 0;
  g_free(text);
  return ret;
}
