// The add-on packages installed with the program: each lives in a folder of
// its own, NAME/NAME.vpk, in the installation's "functions" folder.
#include "vemzo/pkgmake.h"

#include "vemzo/errors.h"

int is_vemzo_addon(const char *) { return 0; }

char *vemzo_addon_get_path(const char *addon) {
  vemzo_errmsg_sprintf("Looking up the add-on '%s' is not available yet",
                       addon ? addon : "");
  return nullptr;
}

char *get_addon_pdf_path(const char *docname) {
  vemzo_errmsg_sprintf(
      "Looking up the add-on document '%s' is not available yet",
      docname ? docname : "");
  return nullptr;
}

char *get_addon_examples_dir(const char *) { return nullptr; }

char **get_addon_names(int *n) {
  *n = 0;
  return nullptr;
}

int get_addon_basic_info(const char *addon, char **, char **, char **) {
  vemzo_errmsg_sprintf("Looking up the add-on '%s' is not available yet",
                       addon ? addon : "");
  return E_NOTIMP;
}
