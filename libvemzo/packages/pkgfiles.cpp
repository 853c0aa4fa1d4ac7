// Function packages on disk: the folders searched for packages and other
// collections, finding an installed package, the user's install folder,
// installing from a local file and deleting an installed package.
#include "vemzo/pkgfiles.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libvemzo/packages/pkgfiles_internal.h"
#include "libvemzo/zipsafe_internal.h"
#include "vemzo/errors.h"
#include "vemzo/fnpkg.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/session_files.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

namespace {

// Null marks an unknown kind, which get_plausible_search_dirs reports as an error.
const char *kind_folder(int kind) {
  switch (kind) {
  case DATA_SEARCH:
    return "data";
  case DB_SEARCH:
    return "db";
  case FUNCS_SEARCH:
    return "functions";
  case SCRIPT_SEARCH:
    return "scripts";
  default:
    return nullptr;
  }
}

// The user's XDG data folder for vemzo, ending in '/'. Read from the
// environment each time (GLib keeps the first answer for the whole run).
std::string user_data_dir() {
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the default under the home
  // folder is used.
  const char *x = g_getenv("XDG_DATA_HOME");
  std::string base;
  if (x != nullptr && g_path_is_absolute(x))
    base = x;
  else
    base = std::string(g_get_home_dir()) + "/.local/share";
  // Trailing slashes go first, so "/data//" gives "/data/vemzo/" and not a path with doubled
  // slashes.
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  return base + "/vemzo/";
}

std::string with_slash(std::string s) {
  if (s.empty() || s.back() != '/')
    s += '/';
  return s;
}

using vpkg::basename_of;
using vpkg::dirname_of;
using vpkg::is_folder;
using vpkg::is_regular;

// Whether path lies as NAME/NAME.vpk in a folder of its own.
bool in_own_folder(const std::string &path, const std::string &name) {
  // For "/u/functions/abc/abc.vpk" and "abc" the parent folder is "abc", so the answer is true;
  // for "/u/functions/abc.vpk" it is "functions", so false.
  return basename_of(dirname_of(path)) == name;
}

} // namespace

// ---- shared helpers ------------------------------------------------------------

bool vpkg::is_regular(const std::string &path) {
  // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Unlike is_regular, lstat looks at the entry itself, so a symbolic link is refused even when it
// leads to a regular file.
bool vpkg::is_plain_file(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A link to a folder does not count as a folder. Deleting a package therefore never takes a linked
// NAME/ as a whole, only the package file in it.
bool vpkg::is_folder(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder is made inside dir, next to where its contents will end up, and only the user can
// enter it. tmp is set on success only, and the caller then has to see to its removal.
int vpkg::make_hidden_temp(const std::string &dir, std::string &tmp) {
  std::string tmpl = dir;
  if (tmpl.empty() || tmpl.back() != '/')
    tmpl += '/';
  tmpl += ".unpack-XXXXXX";
  // g_mkdtemp_full writes the chosen name over the X's, so it needs a writable buffer with its own
  // closing zero.
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  if (g_mkdtemp_full(t.data(), 0700) == nullptr) {
    vemzo_errmsg_sprintf("Couldn't create folder in %s: %s", dir.c_str(), g_strerror(errno));
    return E_FOPEN;
  }
  tmp = t.data();
  return 0;
}

// A bare file name gives ".", so callers can add "/" and another name to the result in every case.
std::string vpkg::dirname_of(const std::string &path) {
  gchar *d = g_path_get_dirname(path.c_str());
  std::string s = d;
  g_free(d);
  return s;
}

std::string vpkg::basename_of(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string s = b;
  g_free(b);
  return s;
}

// Only ASCII letters, digits and '_' pass, whatever the locale. As '/' and '.' are ruled out, a
// valid name can be joined to a folder path without leading out of that folder.
bool vpkg::valid_package_name(const std::string &name) {
  if (name.empty() || name.size() > 31 || !g_ascii_isalpha(name[0]))
    return false;
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '_')
      return false;
  return true;
}

// "dir/abc.vpk" gives "abc"; a bare ".vpk" or another suffix gives "". The characters of the name
// are not checked here, which is left to valid_package_name.
std::string vpkg::package_name_of(const std::string &path) {
  std::string b = basename_of(path);
  if (b.size() <= 4 || !has_suffix(b.c_str(), ".vpk"))
    return "";
  return b.substr(0, b.size() - 4);
}

// Reads a package's name, needs and file list by loading it, then puts the session back. If this
// very path was loaded, that copy is used and stays; if another copy was, it is unloaded, and
// loaded again at the end; otherwise the file is loaded only for the look. Paths are compared as
// plain strings.
int vpkg::look_at_package(const std::string &path, PackageLook &look, bool check_needs) {
  look = PackageLook();
  look.name = package_name_of(path);
  if (!valid_package_name(look.name)) {
    vemzo_errmsg_sprintf("%s: a package file's name must be a letter, then letters, digits or "
                         "'_' (at most 31), then \".vpk\"",
                         path.c_str());
    return E_INVARG;
  }
  if (int err = vemzo_check_input_file(path.c_str()))
    return err;
  // What was loaded before stays loaded; a copy loaded here only to be
  // looked at goes again.
  const char *before = get_function_package_path_by_name(look.name.c_str());
  // Copied at once, since the package that the pointer came from may be unloaded below.
  std::string loaded_before = before ? before : "";
  int err = 0;
  FunctionPackage *pkg = nullptr;
  if (!loaded_before.empty() && loaded_before != path) {
    // another copy of this package is loaded: compare with the file itself
    function_package_unload_full_by_filename(loaded_before.c_str());
  }
  pkg = get_function_package_by_filename(path.c_str(), &err);
  // A null package with no code still has to end as an error.
  if (pkg == nullptr && !err)
    err = E_DATA;
  if (!err) {
    int minver = 0, pdf = 0;
    err = function_package_get_properties(pkg, "min-version", &minver, "uses-pdf", &pdf, nullptr);
    look.min_version = minver;
    look.uses_pdf = pdf;
    if (!err) {
      int n = 0;
      char **df = function_package_get_data_files(pkg, &n);
      for (int i = 0; i < n; i++)
        look.data_files.emplace_back(df[i]);
      strings_array_free(df, n);
    }
    // The needs are checked last, so look is already filled in when they turn out not to be met.
    if (!err && check_needs)
      err = check_function_needs(nullptr, FN_NODATA_OK, minver, pkg);
  }
  // Runs after a failure as well, so a copy loaded only for the look does not stay behind.
  if (loaded_before != path)
    function_package_unload_full_by_filename(path.c_str());
  if (!loaded_before.empty() && loaded_before != path) {
    // Loading the earlier copy again could overwrite the message of the failure, so the text is
    // saved and set again. The separate e2 keeps the outcome of that reload out of the result.
    std::string msg = err ? vemzo_errmsg_get() : "";
    int e2 = 0;
    get_function_package_by_filename(loaded_before.c_str(), &e2);
    if (err)
      vemzo_errmsg_set(msg.c_str());
  }
  // Makes sure a failure does not leave here without a message.
  if (err && !vemzo_errmsg_is_set())
    vemzo_errmsg_sprintf("Couldn't read the package file %s", path.c_str());
  return err;
}

// ---- folders -------------------------------------------------------------------

char **get_plausible_search_dirs(int kind, int *n_dirs) {
  // The count is cleared first, so it is 0 whenever null is returned. On success the caller owns
  // the list and frees it with strings_array_free.
  if (n_dirs != nullptr)
    *n_dirs = 0;
  const char *sub = kind_folder(kind);
  if (sub == nullptr || n_dirs == nullptr) {
    vemzo_errmsg_sprintf("get_plausible_search_dirs: unknown kind of folder %d", kind);
    return nullptr;
  }
  // The user's own folders come first, so a newer install of a package
  // shadows the copy that came with the program.
  std::vector<std::string> places = {user_data_dir(), vemzo_dotdir(), vemzo_home()};
  char **S = nullptr;
  int n = 0;
  std::vector<std::string> seen;
  for (const std::string &p : places) {
    // Each entry ends in '/', so callers can append a file name directly.
    std::string dir = with_slash(p) + sub + "/";
    // The canonical form serves only as the key for finding repeats: "/a/../b/db/" and "/b/db/"
    // are one place. It does not resolve symbolic links, and the list keeps the path as it was put
    // together.
    gchar *canon = g_canonicalize_filename(dir.c_str(), nullptr);
    std::string key = canon;
    g_free(canon);
    bool dup = false;
    for (const std::string &s : seen)
      dup = dup || s == key;
    if (dup)
      continue;
    seen.push_back(key);
    if (strings_array_add(&S, &n, dir.c_str()) != 0) {
      strings_array_free(S, n);
      return nullptr;
    }
  }
  *n_dirs = n;
  return S;
}

// Returns a new string for the caller to free with g_free. Null stands for a bad name, a bad where
// and a package that was not found alike.
char *vemzo_function_package_get_path(const char *name, int where) {
  if (name == nullptr || !vpkg::valid_package_name(name) || where < PKG_FIND_ANY ||
      where > PKG_FIND_TOPLEVEL)
    return nullptr;
  int n = 0;
  char **dirs = get_plausible_search_dirs(FUNCS_SEARCH, &n);
  char *found = nullptr;
  // The first folder with a match ends the search, so a loose abc.vpk in an earlier folder wins
  // over abc/abc.vpk in a later one. Within one folder NAME/NAME.vpk is tried first.
  for (int i = 0; i < n && found == nullptr; i++) {
    std::string own = std::string(dirs[i]) + name + "/" + name + ".vpk";
    std::string loose = std::string(dirs[i]) + name + ".vpk";
    // PKG_FIND_TOPLEVEL skips the form in its own folder, PKG_FIND_SUBDIR skips the loose form,
    // and PKG_FIND_ANY allows both.
    if (where != PKG_FIND_TOPLEVEL && is_regular(own))
      found = g_strdup(own.c_str());
    else if (where != PKG_FIND_SUBDIR && is_regular(loose))
      found = g_strdup(loose.c_str());
  }
  strings_array_free(dirs, n);
  return found;
}

// Makes the folder if it is not there. The result ends in '/' and points into a static string, so
// it holds only until the next call and should be copied.
const char *vemzo_package_install_path(void) {
  static std::string path;
  std::string p = user_data_dir() + "functions/";
  std::string d = p.substr(0, p.size() - 1);
  struct stat st;
  // a folder the user linked elsewhere is the user's choice and serves
  if ((stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) && vemzo_make_private_dir(d.c_str()) != 0)
    return nullptr;
  path = p;
  return path.c_str();
}

// Tests an existing path itself, but for one that does not exist yet the folder it would be
// created in. Returns 0 when writing is allowed, else E_FOPEN or E_INVARG with a message.
int vemzo_write_access(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("vemzo_write_access: no path given");
    return E_INVARG;
  }
  struct stat st;
  std::string target = path;
  if (stat(path, &st) != 0) {
    // Only a missing entry moves the test to the parent; other failures, such as a folder that may
    // not be searched, are reported as they are.
    if (errno != ENOENT) {
      vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
      return E_FOPEN;
    }
    target = dirname_of(path);
  }
  // the mode bits are read against the caller's uid, so a folder or file
  // made read-only counts as such even for root, whom access() never refuses
  struct stat tst;
  // The second call is skipped when the first fails, so errno belongs to the one that failed.
  if (stat(target.c_str(), &tst) != 0 || access(target.c_str(), W_OK) != 0) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
    return E_FOPEN;
  }
  // Just one class of bits is looked at: owner, else group, else others. For root and its own
  // folder with mode 0555, access() agrees but S_IWUSR is clear, so the answer is EACCES.
  mode_t bit = tst.st_uid == geteuid() ? S_IWUSR : tst.st_gid == getegid() ? S_IWGRP : S_IWOTH;
  if (!(tst.st_mode & bit)) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(EACCES));
    return E_FOPEN;
  }
  return 0;
}

int delete_function_package(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("delete_function_package: no package file given");
    return E_INVARG;
  }
  std::string p = path, name = vpkg::package_name_of(p);
  struct stat st;
  // lstat makes a symbolic link fail here, so only a real package file can be deleted.
  if (name.empty() || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is not a package file", path);
    return E_FOPEN;
  }
  // "/u/functions/abc/abc.vpk" makes whole true and dir "/u/functions/abc"; "/u/functions/abc.vpk"
  // makes it false, and only the file goes.
  std::string dir = dirname_of(p);
  // NAME/NAME.vpk inside a "functions" folder: the folder holds the
  // package's data files and help, and goes with it. A folder made
  // read-only (the installation's) keeps its packages, even for root.
  bool whole =
      in_own_folder(p, name) && basename_of(dirname_of(dir)) == "functions" && is_folder(dir);
  // Removing an entry needs write access to the folder that holds it, so for a whole package
  // folder the parent is tested. This comes before the unload, so a refused deletion leaves the
  // package loaded.
  if (int err = vemzo_write_access((whole ? dirname_of(dir) : dir).c_str()))
    return err;
  function_package_unload_full_by_filename(path);
  if (whole)
    return vemzo_deltree(dir.c_str());
  if (g_remove(path) != 0) {
    vemzo_errmsg_sprintf("Couldn't delete %s: %s", path, g_strerror(errno));
    return E_FOPEN;
  }
  return 0;
}

// A loaded package is used before an installed one is searched for, and one loaded here stays
// loaded. On success the caller frees *text with g_free; on failure it is null.
int grab_package_sample(const char *pkgname, char **text) {
  if (text != nullptr)
    *text = nullptr;
  if (pkgname == nullptr || text == nullptr) {
    vemzo_errmsg_set("grab_package_sample: a package name and a place for the text are needed");
    return E_INVARG;
  }
  FunctionPackage *pkg = get_function_package_by_name(pkgname);
  if (pkg == nullptr) {
    char *path = vemzo_function_package_get_path(pkgname, PKG_FIND_ANY);
    if (path == nullptr) {
      vemzo_errmsg_sprintf("Couldn't find %s.vpk", pkgname);
      return E_FOPEN;
    }
    int err = 0;
    pkg = get_function_package_by_filename(path, &err);
    g_free(path);
    if (pkg == nullptr)
      return err ? err : E_DATA;
  }
  const char *sample = function_package_get_string(pkg, "sample-script");
  // An empty sample counts as none, so a successful call does not hand back an empty text.
  if (sample == nullptr || *sample == '\0') {
    vemzo_errmsg_sprintf("The package %s has no sample script", pkgname);
    return E_DATA;
  }
  *text = g_strdup(sample);
  return 0;
}

// ---- installing -----------------------------------------------------------------

namespace {

void print_installed(PrintBuffer *prn, OptionFlags opt, const std::string &name,
                     const std::string &where) {
  // Quiet is tested first and so wins when both 'Q' and 'V' are given.
  if (prn == nullptr || (opt & vemzo_opt('Q')))
    return;
  if (opt & vemzo_opt('V'))
    pprintf(prn, "Installed %s in %s\n", name.c_str(), where.c_str());
  else
    pprintf(prn, "Installed %s\n", name.c_str());
}

// The caller owns the bundle. Null means it could not be made, which does not turn a finished
// install into a failure.
Bundle *install_report(const std::string &file, const std::string &name, int zipped) {
  Bundle *b = vemzo_bundle_new();
  if (b == nullptr)
    return nullptr;
  vemzo_bundle_set_string(b, "filename", file.c_str());
  vemzo_bundle_set_string(b, "pkgname", name.c_str());
  vemzo_bundle_set_int(b, "zipfile", zipped);
  vemzo_bundle_set_int(b, "binpkg", 0);
  vemzo_bundle_set_int(b, "scripts", 0);
  return b;
}

// A loose .vpk: copied into the install folder, into NAME/ with its
// companions when it has data files or PDF help or NAME/ is there already.
int install_vpk(const std::string &src, const std::string &inst, std::string &installed,
                vpkg::PackageLook &look) {
  // The package is loaded and its needs are checked before anything is written to the install
  // folder.
  if (int err = vpkg::look_at_package(src, look, true))
    return err;
  std::string srcdir = dirname_of(src);
  std::vector<std::string> extras = look.data_files;
  if (look.uses_pdf) {
    std::string pdf = look.name + ".pdf";
    // Help beside the package is preferred to a copy in doc/. If neither exists the plain name
    // stays in the list, and the loop below reports it as missing.
    if (!is_regular(srcdir + "/" + pdf) && is_regular(srcdir + "/doc/" + pdf))
      pdf = "doc/" + pdf;
    extras.push_back(pdf);
  }
  for (const std::string &rel : extras) {
    // The names come from the package and become parts of paths, so each must pass the member name
    // check as well as exist. An empty why means the name is acceptable and the file itself is
    // what is missing.
    std::string why = vzip::bad_member_name(rel, "the package folder");
    if (!why.empty() || !is_regular(srcdir + "/" + rel)) {
      vemzo_errmsg_sprintf("Package %s: its file '%s' %s", look.name.c_str(), rel.c_str(),
                           why.empty() ? "is not beside the package file" : why.c_str());
      return E_FOPEN;
    }
  }
  std::string own = inst + look.name;
  // With inst "/u/functions/", a package abc with data files goes to /u/functions/abc/abc.vpk;
  // without any it goes to /u/functions/abc.vpk, unless the folder abc exists already.
  bool to_own = !extras.empty() || is_folder(own);
  std::string destdir = to_own ? own : inst.substr(0, inst.size() - 1);
  installed = destdir + "/" + look.name + ".vpk";
  // Canonical paths let the same file be recognised when it is spelled with "." or ".." parts;
  // symbolic links are not resolved.
  gchar *a = g_canonicalize_filename(src.c_str(), nullptr);
  gchar *b = g_canonicalize_filename(installed.c_str(), nullptr);
  bool same = strcmp(a, b) == 0;
  g_free(a);
  g_free(b);
  if (same)
    return 0;         // installing the installed file: nothing to copy
  if (extras.empty()) // one file: the atomic copy is the whole install
    return vemzo_copy_file(src.c_str(), installed.c_str());
  // The folder is built under a hidden name beside the installed packages
  // and put in place only when complete.
  std::string tmp;
  if (int err = vpkg::make_hidden_temp(inst, tmp))
    return err;
  // The staged folder already bears the package's name inside the hidden one, so it can be moved
  // as a unit.
  std::string staged = tmp + "/" + look.name;
  int err = vemzo_make_private_dir(staged.c_str());
  for (size_t i = 0; !err && i < extras.size(); i++) {
    const std::string &rel = extras[i];
    // PDF help kept in a "doc" folder is installed beside the package
    std::string dest_rel = rel == "doc/" + look.name + ".pdf" ? look.name + ".pdf" : rel;
    std::string from = srcdir + "/" + rel, to = staged + "/" + dest_rel;
    // A data file "sub/x.csv" needs staged/sub before it can be copied; for a plain name this is
    // the staged folder itself.
    err = vemzo_mkdir(dirname_of(to).c_str());
    if (!err)
      err = vemzo_copy_file(from.c_str(), to.c_str());
  }
  if (!err) {
    std::string to = staged + "/" + look.name + ".vpk";
    err = vemzo_copy_file(src.c_str(), to.c_str());
  }
  if (!err)
    err = vpkg::move_folder_into_place(staged, own, tmp);
  if (err) {
    // The message is saved because deleting the hidden folder could replace it.
    std::string msg = vemzo_errmsg_get();
    vemzo_deltree(tmp.c_str());
    vemzo_errmsg_set(msg.c_str());
  }
  return err;
}

// The zip form: unpacked beside the installed packages under a hidden name,
// checked there, and only then put in place as NAME/.
int install_zip(const std::string &src, const std::string &inst, std::string &installed,
                vpkg::PackageLook &look) {
  std::string tmpdir, top;
  if (int err = vpkg::unzip_to_temp(src.c_str(), inst.c_str(), tmpdir, top))
    return err;
  std::string staged = tmpdir + "/" + top;
  std::string vpk = staged + "/" + top + ".vpk";
  int err = 0;
  // top comes from the archive and becomes part of the install path, so it must be a valid name
  // before inst + top is used.
  if (!vpkg::valid_package_name(top) || !is_regular(vpk)) {
    vemzo_errmsg_sprintf("%s is not a zip package: it must hold one folder NAME with the "
                         "package file NAME.vpk",
                         src.c_str());
    err = E_DATA;
  }
  if (!err)
    err = vpkg::look_at_package(vpk, look, true);
  if (!err) {
    // The listed data files are looked for in the unpacked folder, so an incomplete zip is refused
    // while the installed copy is still untouched.
    for (const std::string &rel : look.data_files)
      if (!is_regular(staged + "/" + rel)) {
        vemzo_errmsg_sprintf("Package %s: its data file '%s' is missing from %s", top.c_str(),
                             rel.c_str(), src.c_str());
        err = E_DATA;
        break;
      }
  }
  if (!err) {
    // A copy loaded from the destination is dropped before its folder is replaced. Copies loaded
    // from other places are left to install_function_package.
    function_package_unload_full_by_filename((inst + top + "/" + top + ".vpk").c_str());
    err = vpkg::move_folder_into_place(staged, inst + top, tmpdir);
  }
  if (err) {
    // As in install_vpk, the cleanup must not hide why the install failed.
    std::string msg = vemzo_errmsg_get();
    vemzo_deltree(tmpdir.c_str());
    vemzo_errmsg_set(msg.c_str());
    return err;
  }
  installed = inst + top + "/" + top + ".vpk";
  return 0;
}

} // namespace

// Checks the arguments, lets install_zip or install_vpk do the work, and only after success drops
// a loaded copy, prints and fills in the report. On failure *report stays null.
int install_function_package(const char *path, OptionFlags opt, PrintBuffer *prn, Bundle **report) {
  if (report != nullptr)
    *report = nullptr;
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("pkg install: no package file given");
    return E_ARGS;
  }
  OptionFlags known = vemzo_opt('Q') | vemzo_opt('V') | vemzo_opt('L');
  if (opt & ~known) {
    vemzo_errmsg_set("install_function_package: an option other than --local, --quiet or "
                     "--verbose was given");
    return E_BADOPT;
  }
  // The suffix alone decides which installer runs; the contents are examined there.
  bool zipped = has_suffix(path, ".zip");
  if (!zipped && !has_suffix(path, ".vpk")) {
    vemzo_errmsg_sprintf("pkg install: %s is neither a package file (.vpk) nor a zip package "
                         "(.zip)",
                         path);
    return E_INVARG;
  }
  if (int err = vemzo_check_input_file(path))
    return err;
  const char *ip = vemzo_package_install_path();
  if (ip == nullptr)
    return E_FOPEN;
  // The path is copied out of the static string that vemzo_package_install_path returns.
  std::string inst = ip, installed;
  vpkg::PackageLook look;
  int err =
      zipped ? install_zip(path, inst, installed, look) : install_vpk(path, inst, installed, look);
  if (err)
    return err;
  // a loaded copy (from an older place, or the file just replaced) would
  // keep serving the old code
  if (const char *loaded = get_function_package_path_by_name(look.name.c_str())) {
    // The path is copied before the unload, as it may belong to the package being dropped. This
    // also runs when the source was the installed file itself, so the next use reads it afresh.
    std::string l = loaded;
    function_package_unload_full_by_filename(l.c_str());
  }
  print_installed(prn, opt, look.name, installed);
  if (report != nullptr)
    *report = install_report(installed, look.name, zipped ? 1 : 0);
  return 0;
}
