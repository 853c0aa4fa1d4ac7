// The makepkg command: a package file written from a spec file and the
// functions a script has defined, and its zip form on request.
#include "vemzo/pkgmake.h"

#include "libvemzo/packages/vpk_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/fncall.h"
#include "vemzo/fnpkg.h"
#include "vemzo/paths.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace {

// Cuts exactly four characters, so path must already end in an extension such as ".vpk" or ".zip",
// which make_function_package checks first. "out/abc.zip" with ".spec" gives "out/abc.spec", and
// with "-i18n.c" it would give "out/abc-i18n.c".
std::string with_suffix(const std::string &path, const char *suffix) {
  return path.substr(0, path.size() - 4) + suffix;
}

// A property the package lacks becomes "", since a std::string must not be built from a null
// pointer.
std::string prop(FunctionPackage *pkg, const char *key) {
  const char *s = function_package_get_string(pkg, key);
  return s ? s : "";
}

// The leading space lets calls be chained straight after an element name. Escaping covers quotes
// as well as '&' and '<', so a value cannot end the attribute early.
std::string xml_attr(const char *name, const std::string &value) {
  gchar *e = g_markup_escape_text(value.c_str(), -1);
  std::string r = std::string(" ") + name + "=\"" + e + "\"";
  g_free(e);
  return r;
}

int write_text(const std::string &path, const std::string &text) {
  return vemzo_write_file_atomic(path.c_str(), text.data(), text.size(), nullptr);
}

// The package's entry for a package index: NAME.xml beside the package.
int write_index_entry(FunctionPackage *pkg, const std::string &path) {
  char ver[32] = "";
  int minver = 0;
  function_package_get_properties(pkg, "min-version", &minver, static_cast<const char *>(nullptr));
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemzo-package-index>\n <package";
  x += xml_attr("name", function_package_get_name(pkg));
  // A missing property is still written, as an empty attribute; min-version alone is left out when
  // it is not above zero.
  for (const char *k : {"version", "date", "author"})
    x += xml_attr(k, prop(pkg, k));
  if (minver > 0)
    x += xml_attr("min-version", vemzo_version_string(ver, minver));
  // Both escaped strings are GLib allocations and must live until the text is put together below.
  gchar *d = g_markup_escape_text(prop(pkg, "description").c_str(), -1);
  gchar *t = g_markup_escape_text(prop(pkg, "tags").c_str(), -1);
  x += std::string(">\n  <description>") + d + "</description>\n  <tags>" + t +
       "</tags>\n </package>\n</vemzo-package-index>\n";
  g_free(d);
  g_free(t);
  return write_text(path, x);
}

// g_strescape turns quotes, backslashes and line breaks into C escapes and bytes above 126 into
// octal, so a UTF-8 "é" is written as \303\251 and the literal stays on one line of plain ASCII.
std::string c_string(const std::string &s) {
  gchar *e = g_strescape(s.c_str(), nullptr);
  std::string r = std::string("\"") + e + "\"";
  g_free(e);
  return r;
}

// The texts the GUI shows of the package (its menu label, description,
// parameter descriptions and value labels of the public functions) as C
// strings that xgettext finds: NAME-i18n.c beside the package.
int write_translations(FunctionPackage *pkg, const std::string &path) {
  std::vector<std::string> texts;
  // Keeps the order in which texts are first met and drops repeats. Empty texts are dropped too,
  // because gettext reserves the empty message for the catalogue header.
  auto add = [&](const std::string &s) {
    if (!s.empty() && std::find(texts.begin(), texts.end(), s) == texts.end())
      texts.push_back(s);
  };
  add(prop(pkg, "label"));
  add(prop(pkg, "description"));
  int *pub = nullptr;
  function_package_get_properties(pkg, "publist", &pub, static_cast<const char *>(nullptr));
  // Element 0 holds the count and the members follow from 1: {2, 5, 9} visits functions 5 and 9.
  // Without a list pub stays null and the loop does not run.
  for (int i = 1; pub && i <= pub[0]; i++) {
    const UserFunction *fn = get_user_function_by_index(pub[i]);
    for (int j = 0; fn && j < fn_n_params(fn); j++) {
      if (const char *d = fn_param_descrip(fn, j))
        add(d);
      int n = 0;
      const char **labels = fn_param_value_labels(fn, j, &n);
      for (int k = 0; labels && k < n; k++)
        add(labels[k]);
    }
  }
  g_free(pub);
  const std::string name = function_package_get_name(pkg);
  std::string c = "/* The translatable texts of the function package " + name +
                  ", for xgettext */\n#define N_(s) s\nconst char *" + name +
                  "_translations[] = {\n";
  for (const std::string &s : texts)
    c += "    N_(" + c_string(s) + "),\n";
  // The closing null pointer marks the end of the array and keeps the initializer from being empty
  // when the package has no texts.
  c += "    0};\n";
  return write_text(path, c);
}

} // namespace

// All checks on options, name and spec file come before a loaded package is touched. Returns 0 or
// an error code, with each later output written only if the ones before it succeeded.
int make_function_package(const char *fname, int opt, PrintBuffer *prn) {
  const OptionFlags known = vemzo_opt('Q') | vemzo_opt('G') | vemzo_opt('I') | vemzo_opt('T');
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
  // A bare ".vpk" leaves an empty name here, which the name check below refuses.
  std::string pkgname(base, std::strlen(base) >= 4 ? std::strlen(base) - 4 : 0);
  g_free(base);
  if (!vpk::valid_package_name(pkgname)) {
    vemzo_errmsg_sprintf("makepkg: invalid package name '%s': the name must start with a letter, "
                         "must be less than 32 characters in length and must include only ASCII "
                         "letters, numbers and '_'",
                         pkgname.c_str());
    return E_INVARG;
  }
  // A zip target still goes through a package file: "out/abc.zip" reads out/abc.spec, writes
  // out/abc.vpk and then packs that into the zip.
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
  // A null package without a code must still count as a failure, so 0 is replaced by E_DATA.
  if (pkg == nullptr)
    return err ? err : E_DATA;
  err = function_package_write_file(pkg);
  if (!err && report)
    pprintf(prn, "Wrote %s\n", vpk.c_str());
  const std::string index = with_suffix(vpk, ".xml");
  const std::string i18n = with_suffix(vpk, "-i18n.c");
  // The order of the tests matters: the file is written only if nothing failed and the option is
  // set, and report comes last so that a silent run still writes it.
  if (!err && (opt & vemzo_opt('I')) && (err = write_index_entry(pkg, index)) == 0 && report)
    pprintf(prn, "Wrote %s\n", index.c_str());
  if (!err && (opt & vemzo_opt('T')) && (err = write_translations(pkg, i18n)) == 0 && report)
    pprintf(prn, "Wrote %s\n", i18n.c_str());
  // The PDF flag and the file list are fetched while pkg is loaded, because the zip step runs
  // after the unload below.
  int uses_pdf = function_package_has_PDF_doc(pkg, nullptr);
  int n_files = 0;
  char **files = function_package_get_data_files(pkg, &n_files);
  // The functions stay free after the package is written: the session goes
  // on as the script left it.
  {
    // The message is kept aside so that unloading cannot replace the reason for the failure.
    std::string why = err ? vemzo_errmsg_get() : "";
    function_package_unload_by_filename(vpk.c_str());
    if (err)
      vemzo_errmsg_set(why.c_str());
  }
  if (!err && zip) {
    err = package_make_zipfile(vpk.c_str(), uses_pdf, files, n_files, nullptr, target.c_str(),
                               opt & vemzo_opt('G'), quiet ? nullptr : prn);
    if (!err && report)
      pprintf(prn, "Wrote %s\n", target.c_str());
  }
  // Reached on failure too; the earlier returns all come before the list is fetched.
  strings_array_free(files, n_files);
  return err;
}
