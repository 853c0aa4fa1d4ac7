// The makepkg command: a package file written from a spec file and the
// functions a script has defined, and its zip form on request.
#include "vemzo/pkgmake.h"

#include <cstring>
#include <string>

#include <glib.h>

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/fnpkg.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace {

// The package's name is the file's base name: a letter, then ASCII letters,
// digits and '_', at most 31 characters.
bool valid_package_name(const std::string &name) {
  if (name.empty() || name.size() > 31 || !g_ascii_isalpha(name[0]))
    return false;
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '_')
      return false;
  return true;
}

std::string with_suffix(const std::string &path, const char *suffix) {
  return path.substr(0, path.size() - 4) + suffix;
}

} // namespace

int make_function_package(const char *fname, int opt, PrintBuffer *prn) {
  const OptionFlags known = vemzo_opt('Q') | vemzo_opt('G');
  if (opt & vemzo_opt('I')) {
    vemzo_errmsg_set("makepkg --index: writing a package index entry is not available yet");
    return E_NOTIMP;
  }
  if (opt & vemzo_opt('T')) {
    vemzo_errmsg_set("makepkg --translations: writing the translatable texts is not available yet");
    return E_NOTIMP;
  }
  if (opt & ~known) {
    vemzo_errmsg_set("makepkg: unknown option");
    return E_BADOPT;
  }
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("makepkg: a package file name is needed");
    return E_ARGS;
  }
  const std::string target = fname;
  const bool zip = g_str_has_suffix(fname, ".zip");
  if (!zip && !g_str_has_suffix(fname, ".vpk")) {
    vemzo_errmsg_sprintf("makepkg: '%s' must end in \".vpk\" or \".zip\"", fname);
    return E_INVARG;
  }
  gchar *base = g_path_get_basename(fname);
  std::string pkgname(base, std::strlen(base) >= 4 ? std::strlen(base) - 4 : 0);
  g_free(base);
  if (!valid_package_name(pkgname)) {
    vemzo_errmsg_sprintf("makepkg: invalid package name '%s': the name must start with a letter, "
                         "must be less than 32 characters in length and must include only ASCII "
                         "letters, numbers and '_'",
                         pkgname.c_str());
    return E_INVARG;
  }
  const std::string vpk = zip ? with_suffix(target, ".vpk") : target;
  const std::string spec = with_suffix(target, ".spec");
  if (!g_file_test(spec.c_str(), G_FILE_TEST_IS_REGULAR)) {
    vemzo_errmsg_sprintf("makepkg: couldn't find the spec file %s", spec.c_str());
    return E_FOPEN;
  }
  const bool quiet = (opt & vemzo_opt('Q')) != 0;
  const bool report = !quiet && !(opt & vemzo_opt('G'));
  // A loaded package of this file gives its functions back as free ones, so
  // that its own code can be packaged again.
  function_package_unload_by_filename(vpk.c_str());
  int err = 0;
  FunctionPackage *pkg =
      function_package_from_spec(spec.c_str(), vpk.c_str(), quiet ? nullptr : prn, &err);
  if (pkg == nullptr)
    return err ? err : E_DATA;
  err = function_package_write_file(pkg);
  int uses_pdf = function_package_has_PDF_doc(pkg, nullptr);
  int n_files = 0;
  char **files = function_package_get_data_files(pkg, &n_files);
  // The functions stay free after the package is written: the session goes
  // on as the script left it.
  {
    std::string why = err ? vemzo_errmsg_get() : "";
    function_package_unload_by_filename(vpk.c_str());
    if (err)
      vemzo_errmsg_set(why.c_str());
  }
  if (!err && report)
    pprintf(prn, "Wrote %s\n", vpk.c_str());
  if (!err && zip) {
    err = package_make_zipfile(vpk.c_str(), uses_pdf, files, n_files, nullptr, target.c_str(),
                               opt & vemzo_opt('G'), quiet ? nullptr : prn);
    if (!err && report)
      pprintf(prn, "Wrote %s\n", target.c_str());
  }
  strings_array_free(files, n_files);
  return err;
}
