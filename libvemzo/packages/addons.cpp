// The add-on packages installed with the program: each lives in a folder of
// its own, NAME/NAME.vpk, in the installation's "functions" folder.
#include "vemzo/pkgmake.h"

#include "libvemzo/packages/vpk_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/errors.h"
#include "vemzo/fnpkg.h"
#include "vemzo/paths.h"
#include "vemzo/strings.h"

namespace {

// The add-ons the program's own windows call by name.
const char *const official_addons[] = {"dbnomics", "geoplot", "pelka"};

// The home path is joined with no separator, so vemzo_home() has to end in a slash. The result
// ends in one too, and callers append a name directly.
std::string addons_dir() {
  return std::string(vemzo_home()) + "functions/";
}

// The installed add-on's file, "" when there is none.
std::string installed_path(const char *name) {
  // Checked before a path is built, so a null or invalid name gives "" without a look at the disk.
  // get_addon_names relies on this to drop stray folder entries.
  if (name == nullptr || !vpk::valid_package_name(name))
    return "";
  std::string p = addons_dir() + name + "/" + name + ".vpk";
  return g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR) ? p : "";
}

bool is_official(const char *name) {
  for (const char *a : official_addons)
    if (std::strcmp(a, name) == 0)
      return true;
  return false;
}

void not_installed(const char *addon) {
  vemzo_errmsg_sprintf("The add-on package '%s' is not installed (looked in %s)",
                       addon ? addon : "", addons_dir().c_str());
}

} // namespace

// An official name counts even when its file is absent, so a non-zero result doesn't promise that
// a path exists.
int is_vemzo_addon(const char *pkgname) {
  if (pkgname == nullptr)
    return 0;
  return is_official(pkgname) || !installed_path(pkgname).empty();
}

char *vemzo_addon_get_path(const char *addon) {
  std::string p = is_vemzo_addon(addon) ? installed_path(addon) : "";
  if (p.empty()) {
    // Reached with no file found: an official name is reported as not installed, another name as
    // no add-on at all.
    if (addon != nullptr && is_vemzo_addon(addon))
      not_installed(addon);
    else
      vemzo_errmsg_sprintf("'%s' is not an add-on package", addon ? addon : "");
    return nullptr;
  }
  return g_strdup(p.c_str());
}

char *get_addon_pdf_path(const char *docname) {
  std::string name = docname ? docname : "";
  // The name may come with or without its suffix: "geoplot.pdf" is cut from 11 characters to the 7
  // of "geoplot".
  if (g_str_has_suffix(name.c_str(), ".pdf"))
    name.resize(name.size() - 4);
  std::string vpk = installed_path(name.c_str());
  if (!vpk.empty()) {
    std::string dir = addons_dir() + name + "/";
    // A PDF beside the package wins over one in its doc folder.
    for (const std::string &p : {dir + name + ".pdf", dir + "doc/" + name + ".pdf"})
      if (g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR))
        return g_strdup(p.c_str());
  }
  vemzo_errmsg_sprintf("The documentation of the add-on '%s' is not installed", name.c_str());
  return nullptr;
}

// A null result sets no error message here. A path returned is a new string for the caller to
// g_free.
char *get_addon_examples_dir(const char *addon) {
  if (installed_path(addon).empty())
    return nullptr;
  std::string p = addons_dir() + addon + "/examples";
  return g_file_test(p.c_str(), G_FILE_TEST_IS_DIR) ? g_strdup(p.c_str()) : nullptr;
}

char **get_addon_names(int *n) {
  *n = 0;
  std::vector<std::string> names;
  if (GDir *d = g_dir_open(addons_dir().c_str(), 0, nullptr)) {
    while (const char *e = g_dir_read_name(d))
      if (!installed_path(e).empty())
        names.emplace_back(e);
    g_dir_close(d);
  }
  if (names.empty())
    return nullptr;
  // Directory order is arbitrary, so the names are sorted to give a stable list.
  std::sort(names.begin(), names.end());
  char **out = nullptr;
  for (const std::string &s : names)
    strings_array_add(&out, n, s.c_str());
  return out;
}

int get_addon_basic_info(const char *addon, char **date, char **summary, char **path) {
  // Cleared first, so that the caller finds null in each output it passed when the call fails.
  for (char **p : {date, summary, path})
    if (p != nullptr)
      *p = nullptr;
  std::string vpk = installed_path(addon);
  if (vpk.empty()) {
    not_installed(addon);
    return E_FOPEN;
  }
  char *d = nullptr, *s = nullptr;
  int err = get_function_file_header(vpk.c_str(), &s, nullptr, &d, nullptr, nullptr);
  if (err) {
    // The reader may have set one string before it failed; g_free accepts null for the other.
    g_free(d);
    g_free(s);
    return err;
  }
  // A string the caller asked for becomes the caller's to free; one not asked for is freed here.
  if (date)
    *date = d;
  else
    g_free(d);
  if (summary)
    *summary = s;
  else
    g_free(s);
  if (path)
    *path = g_strdup(vpk.c_str());
  return 0;
}
