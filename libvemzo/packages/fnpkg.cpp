// Function packages: the record and its properties, the registry of loaded
// packages, loading (which never runs code), the needs a package states,
// validation against the installation's schema, and printing a package's
// information, code and sample. The XML form is read and written in
// vpk_xml.cpp.
#include "vemzo/fnpkg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glib.h>
#include <libxml/relaxng.h>
#include <libxml/tree.h>

#include "libvemzo/packages/vpk_internal.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/fncall.h"
#include "vemzo/paths.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/pkgmake.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/version.h"
#include "vemzo/xmlutil.h"

namespace {

// The packages loaded, in the order they came. The executor's table of
// functions is per thread, so the registry of their packages is too.
std::vector<std::unique_ptr<FunctionPackage>> &registry() {
  // Holding the records by pointer keeps a FunctionPackage at one address while the vector grows,
  // so the raw pointers handed out stay usable until drop() erases the record.
  thread_local std::vector<std::unique_ptr<FunctionPackage>> pkgs;
  return pkgs;
}

// Dependencies load one another; a ring of packages needing each other
// stops here rather than recursing for ever.
const int MAX_DEPEND_DEPTH = 16;

// The width of a level of indentation in the code the writer stores.
const int CODE_TABWIDTH = 4;

// A relative name is resolved against the current directory at the time of the call, and "." and
// ".." are folded textually. In /home/x, "a/../foo.vpk" becomes "/home/x/foo.vpk". GLib allocates
// the result, so it is copied and freed here.
std::string canonical(const char *fname) {
  char *c = g_canonicalize_filename(fname, nullptr);
  std::string s = c;
  g_free(c);
  return s;
}

std::string base_name(const std::string &path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// A bare file name gives ".", so that "/" plus a name can be appended to the result. "/foo.vpk"
// gives an empty string, which still joins correctly as "/" plus the name.
std::string dir_name(const std::string &path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string(".") : path.substr(0, p);
}

// "/p/foo.vpk" gives "foo". The length test keeps a file called just ".vpk" from turning into an
// empty name. Another extension is left on, so "foo.txt" stays whole and is left for the name
// check in the callers to judge.
std::string name_from_fname(const std::string &fname) {
  std::string b = base_name(fname);
  if (b.size() > 4 && b.compare(b.size() - 4, 4, ".vpk") == 0) {
    b.resize(b.size() - 4);
  }
  return b;
}

// Both sides are made canonical at the moment of comparison, so "./foo.vpk" finds a package loaded
// by its full path. Null gives null, which drop() accepts, so the unload functions can chain the
// two without a test.
FunctionPackage *find_by_fname(const char *fname) {
  if (fname == nullptr) {
    return nullptr;
  }
  std::string c = canonical(fname);
  for (auto &p : registry()) {
    if (canonical(p->fname.c_str()) == c) {
      return p.get();
    }
  }
  return nullptr;
}

// Takes a package out of the registry. With full false, its functions are first offered the chance
// to live on as free functions; whatever still belongs to the package is then deleted with it. The
// pointer is dead once this returns.
void drop(FunctionPackage *pkg, bool full) {
  if (pkg == nullptr) {
    return;
  }
  if (!full) {
    // the functions stay, as free functions; those that cannot (a free
    // function of the same name exists) go with the package
    std::vector<std::string> names = pkg->pub;
    // The names are copied, so the loop does not walk the record's own lists while functions are
    // being detached from it.
    names.insert(names.end(), pkg->priv.begin(), pkg->priv.end());
    for (const std::string &n : names) {
      UserFunction *fn = get_function_from_package(n.c_str(), pkg);
      if (fn != nullptr) {
        user_function_set_package(fn, nullptr, 0);
      }
    }
    // A function that could not be set free is an expected outcome here, so the message left by
    // the attempt is discarded.
    vemzo_error_clear();
  }
  // The functions go before the record they belong to, because erasing the unique_ptr below
  // destroys the record.
  flow_delete_package_functions(pkg);
  auto &r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [pkg](const auto &p) { return p.get() == pkg; }),
          r.end());
}

// Indexed by the data requirement in check_function_needs(), so the order must follow the
// FN_NEEDS_ constants. The "no data needed" case has no entry because it returns before the
// lookup.
const char *DREQ_TEXT[] = {
    "This package needs a dataset in place.", "This package needs time series data.",
    "This package needs quarterly or monthly data.", "This package needs panel data."};

// Compares a stated minimum with the running program. Values from 1 to 19999 use the old dotted
// numbering and are translated first: 10912 (1.9.12) becomes 20130 (2013a). Zero is left as it is
// and passes, which makes it "no requirement". With who null the message speaks of "This package".
int check_version(int minver, const char *who) {
  int v = minver <= 19999 && minver > 0 ? translate_program_version(minver, 0) : minver;
  if (v > vemzo_program_version_code()) {
    char need[16], have[16];
    vemzo_version_string(need, v);
    vemzo_version_string(have, vemzo_program_version_code());
    if (who != nullptr) {
      vemzo_errmsg_sprintf("%s needs vemzo %s or later (this is %s)", who, need, have);
    } else {
      vemzo_errmsg_sprintf("This package needs vemzo %s or later (this is %s)", need, have);
    }
    return E_PKGVERSION;
  }
  return 0;
}

// The file of an installed dependency: beside the package that needs it,
// else in the package folders.
std::string find_dependency(const std::string &dep, const std::string &from) {
  std::string dir = dir_name(from);
  // Two layouts are tried, packages side by side and packages with a folder apiece. For
  // /p/foo/foo.vpk needing bar, these are /p/foo/bar.vpk and then /p/foo/../bar/bar.vpk.
  for (const std::string &p : {dir + "/" + dep + ".vpk", dir + "/../" + dep + "/" + dep + ".vpk"}) {
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR)) {
      return p;
    }
  }
  // The search through the package folders is the last resort, so a copy beside the needing
  // package wins. An empty result means not found; g_free() accepts the null of that case.
  char *p = vemzo_function_package_get_path(dep.c_str(), PKG_FIND_ANY);
  std::string s = p != nullptr ? p : "";
  g_free(p);
  return s;
}

// Declared ahead because load_dependencies() and load_package() call each other.
int load_package(const char *fname, int depth, FunctionPackage **out);

// Loads what pkg (read, not yet defined) depends on; refuses it, before
// anything of it is defined, when something is missing.
int load_dependencies(const FunctionPackage &pkg, int depth) {
  for (const std::string &dep : pkg.depends) {
    // A loaded package of that name satisfies the dependency, wherever its file lies.
    if (get_function_package_by_name(dep.c_str()) != nullptr) {
      continue;
    }
    std::string path = find_dependency(dep, pkg.fname);
    if (path.empty()) {
      vemzo_errmsg_sprintf("%s: package %s needs package %s, which is not installed",
                           pkg.fname.c_str(), pkg.name.c_str(), dep.c_str());
      return E_PKGINVAL;
    }
    // The test by name above cannot break a ring, because a package enters the registry after its
    // dependencies have loaded. With A needing B and B needing A, neither is registered yet and
    // depth climbs by one per file until it reaches the limit.
    if (depth >= MAX_DEPEND_DEPTH) {
      vemzo_errmsg_sprintf("%s: the packages %s depends on need one another in a ring",
                           pkg.fname.c_str(), pkg.name.c_str());
      return E_PKGINVAL;
    }
    FunctionPackage *dp = nullptr;
    int err = load_package(path.c_str(), depth + 1, &dp);
    if (err) {
      // The inner message is copied out before vemzo_errmsg_sprintf() replaces it, so that the
      // reason can be quoted at the end of the new one.
      std::string why = vemzo_errmsg_get();
      vemzo_errmsg_sprintf("%s: package %s needs package %s, which could not be loaded: %s",
                           pkg.fname.c_str(), pkg.name.c_str(), dep.c_str(), why.c_str());
      return err;
    }
  }
  return 0;
}

// Reads the file, checks the version, loads the dependencies, defines the functions and then swaps
// the new record for the old. Until the push into the registry the record belongs to the local
// unique_ptr, so an early return destroys it. *out is written on success alone. Dependencies
// loaded on the way stay loaded even if this package then fails.
int load_package(const char *fname, int depth, FunctionPackage **out) {
  auto pkg = std::make_unique<FunctionPackage>();
  pkg->fname = fname;
  int err = vpk::read_file(fname, *pkg);
  if (!err) {
    std::string who = std::string(fname) + ": package " + pkg->name;
    // The version is tested before the dependencies, so a package that is too new for the program
    // does not cause others to be loaded.
    err = check_version(pkg->minver, who.c_str());
  }
  if (!err) {
    err = load_dependencies(*pkg, depth);
  }
  if (err) {
    return err;
  }
  // Parse every function (defining, never running it) before the older copy
  // of the package goes, so that a broken file leaves the loaded one alone.
  FunctionPackage *p = pkg.get();
  for (const PkgFunction &f : p->file_funcs) {
    UserFunction *fn = nullptr;
    err = flow_define_function(f.code.c_str(), p, f.is_private ? 1 : 0, &fn);
    // The name stated in the file must match the one its code defines, since the package's lists
    // look functions up by name later on.
    if (!err && std::strcmp(user_function_get_name(fn), f.name.c_str()) != 0) {
      vemzo_errmsg_sprintf("function %s: its code defines %s", f.name.c_str(),
                           user_function_get_name(fn));
      err = E_PKGINVAL;
    }
    if (err) {
      std::string why = vemzo_errmsg_get();
      // Functions defined by earlier rounds of the loop already point at this record, which is
      // about to be destroyed, so they are removed first. The message is saved before that and put
      // back with the file and function named.
      flow_delete_package_functions(p);
      vemzo_errmsg_sprintf("%s: function %s: %s", fname, f.name.c_str(), why.c_str());
      // Whatever code the parser gave, the caller sees E_PKGINVAL; the detail is in the message.
      return err == E_PKGINVAL ? err : E_PKGINVAL;
    }
    user_func_set_flags(fn, f.noprint, f.menu_only, f.must_assign);
    user_function_set_help(fn, f.help.empty() ? nullptr : f.help.c_str());
  }
  // The source text is needed for defining alone. From here the defined functions are the source,
  // and collect_functions() prints the code back out of them.
  p->file_funcs.clear();
  // The older copy must be looked up before the new record is pushed: afterwards, a first load
  // would find itself and drop() would delete it. The path is tried first, then the name, so a
  // package of the same name from another folder is replaced as well.
  FunctionPackage *old = find_by_fname(fname);
  if (old == nullptr) {
    old = get_function_package_by_name(p->name.c_str());
  }
  auto &r = registry();
  // Moving the unique_ptr does not move the record, so p stays valid for the caller.
  r.push_back(std::move(pkg));
  drop(old, true);
  *out = p;
  return 0;
}

// Reads the package file as it is on disk, defining nothing.
int peek_package(const char *fname, FunctionPackage &tmp, const FunctionPackage **pp) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No package file given");
    return E_INVARG;
  }
  tmp.fname = fname;
  int err = vpk::read_file(fname, tmp);
  *pp = &tmp;
  return err;
}

// The copy is the caller's to free with g_free(); a property that is not set gives null rather
// than an empty string.
char *dup_or_null(const std::string *s) {
  return s != nullptr ? g_strdup(s->c_str()) : nullptr;
}

// Null means the key is absent, which differs from a text that is present but empty. The pointer
// leads into the map and goes stale when that text is erased or the package dropped.
const std::string *text_of(const FunctionPackage *pkg, const std::string &key) {
  auto it = pkg->texts.find(key);
  return it == pkg->texts.end() ? nullptr : &it->second;
}

// Builds a list whose first element is the count: three names give {3, i, j, k}. No names give
// null, not a list holding 0. The caller frees the result.
int *index_list(FunctionPackage *pkg, const std::vector<std::string> &names) {
  if (names.empty()) {
    return nullptr;
  }
  int *list = static_cast<int *>(g_malloc((names.size() + 1) * sizeof(int)));
  list[0] = 0;
  for (const std::string &n : names) {
    // The count is raised first and then serves as the slot to fill, so the first index lands in
    // list[1].
    list[++list[0]] = user_function_index_by_name(n.c_str(), pkg);
  }
  return list;
}

bool has_function(const FunctionPackage *pkg, const std::string &name) {
  return std::find(pkg->pub.begin(), pkg->pub.end(), name) != pkg->pub.end() ||
         std::find(pkg->priv.begin(), pkg->priv.end(), name) != pkg->priv.end();
}

int no_package() {
  vemzo_errmsg_set("No function package given");
  return E_INVARG;
}

// Null tells the property getters and setters that the key is no integer property, so they go on
// to test the remaining names.
const vpk::IntProp *int_prop(const std::string &key) {
  for (const vpk::IntProp &ip : vpk::int_props()) {
    if (key == ip.key) {
      return &ip;
    }
  }
  return nullptr;
}

int bad_key(const char *key, const char *what) {
  vemzo_errmsg_sprintf("function package: %s \"%s\"", what, key);
  return E_INVARG;
}

// Replaces the package's public and private functions with the ones named. The first loop resolves
// and checks the names without changing a thing, so a bad name leaves the package as it was;
// ownership changes after that.
int set_function_lists(FunctionPackage *pkg, char **pub, int npub, char **priv, int npriv) {
  if (npub < 1 || pub == nullptr || npriv < 0 || (npriv > 0 && priv == nullptr)) {
    vemzo_errmsg_set("A function package needs at least one public function");
    return E_INVARG;
  }
  std::vector<std::pair<UserFunction *, bool>> fns;
  std::set<std::string> seen;
  for (int i = 0; i < npub + npriv; i++) {
    // One index runs over both lists. With npub 2 and npriv 1, i = 2 picks priv[0], and i >= npub
    // below marks it private.
    const char *name = i < npub ? pub[i] : priv[i - npub];
    // The package's own functions are tried first, so a function it already holds can be named
    // again, or moved between public and private. Otherwise the function has to be a free one.
    UserFunction *fn = get_function_from_package(name, pkg);
    if (fn == nullptr) {
      fn = get_user_function_by_name(name);
      if (fn != nullptr && vemzo_function_get_package(fn) != nullptr) {
        vemzo_errmsg_sprintf("%s belongs to package %s", name,
                             function_package_get_name(vemzo_function_get_package(fn)));
        return E_INVARG;
      }
    }
    if (fn == nullptr) {
      vemzo_errmsg_sprintf("%s: no such function", name);
      return E_UNKVAR;
    }
    // One set serves both lists, so naming a function as public and as private is refused like a
    // plain repeat.
    if (!seen.insert(name).second) {
      vemzo_errmsg_sprintf("%s is named twice among the package's functions", name);
      return E_INVARG;
    }
    fns.emplace_back(fn, i >= npub);
  }
  // functions leaving the package become free functions again
  for (const auto *list : {&pkg->pub, &pkg->priv}) {
    for (const std::string &n : *list) {
      if (seen.count(n) == 0) {
        UserFunction *fn = get_function_from_package(n.c_str(), pkg);
        if (fn != nullptr) {
          user_function_set_package(fn, nullptr, 0);
        }
      }
    }
  }
  // The lists are refilled one function at a time, after that function's transfer has succeeded.
  // If a transfer fails they name just the functions handed over so far in this call, and
  // function_package_new() uses them to set those free again.
  pkg->pub.clear();
  pkg->priv.clear();
  for (auto &[fn, is_priv] : fns) {
    int err = user_function_set_package(fn, pkg, is_priv ? 1 : 0);
    if (err) {
      return err;
    }
    (is_priv ? pkg->priv : pkg->pub).push_back(user_function_get_name(fn));
  }
  // A function that was dropped or made private loses its place among those whose result must be
  // assigned, so that list stays within the public ones.
  std::vector<std::string> assign;
  for (const std::string &a : pkg->assign) {
    if (std::find(pkg->pub.begin(), pkg->pub.end(), a) != pkg->pub.end()) {
      assign.push_back(a);
    }
  }
  pkg->assign = assign;
  return 0;
}

// Rebuilds the file form of the functions from their current definitions, public ones first. On
// failure *err is set and the functions gathered so far are returned, so the caller must test *err
// before using the result. It is not reset here on entry.
std::vector<PkgFunction> collect_functions(FunctionPackage *pkg, int *err) {
  std::vector<PkgFunction> out;
  for (const auto *list : {&pkg->pub, &pkg->priv}) {
    for (const std::string &n : *list) {
      UserFunction *fn = get_function_from_package(n.c_str(), pkg);
      if (fn == nullptr) {
        vemzo_errmsg_sprintf("%s: function %s is not defined", pkg->name.c_str(), n.c_str());
        *err = E_UNKVAR;
        return out;
      }
      PkgFunction f;
      f.name = n;
      f.is_private = list == &pkg->priv;
      f.noprint = user_func_is_noprint(fn) != 0;
      f.menu_only = user_func_is_menu_only(fn) != 0;
      // Either source is enough: the package's list or the flag on the function itself.
      f.must_assign = std::find(pkg->assign.begin(), pkg->assign.end(), n) != pkg->assign.end() ||
                      user_func_must_assign(fn) != 0;
      const char *h = user_function_get_help(fn);
      f.help = h != nullptr ? h : "";
      PrintBuffer *prn = vemzo_print_new(3, err);
      if (prn == nullptr) {
        return out;
      }
      // The code is printed from the function as defined now, so edits made since loading reach
      // the file, indented with CODE_TABWIDTH spaces a level.
      vemzo_function_print_code(fn, CODE_TABWIDTH, prn);
      f.code = vemzo_print_get_buffer(prn);
      vemzo_print_destroy(prn);
      // Trailing newlines are cut so that the stored text ends with the last line of code;
      // put_code() adds the newline back when printing.
      while (!f.code.empty() && f.code.back() == '\n') {
        f.code.pop_back();
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

// Prints code re-indented for tabwidth: the writer stores CODE_TABWIDTH
// spaces a level, a hand-written file may use tabs.
void put_code(const std::string &text, int tabwidth, PrintBuffer *prn) {
  // A width outside 0 to 16 falls back to the default. Zero is allowed and removes whole levels of
  // indentation.
  if (tabwidth < 0 || tabwidth > 16) {
    tabwidth = CODE_TABWIDTH;
  }
  size_t a = 0;
  while (a < text.size()) {
    size_t b = text.find('\n', a);
    std::string ln = text.substr(a, b == std::string::npos ? std::string::npos : b - a);
    // After a final newline this lands on text.size() and ends the loop, so no extra blank line is
    // printed; a last line without a newline is still printed with one.
    a = b == std::string::npos ? text.size() : b + 1;
    // Leading blanks are split into whole levels and odd spaces. Six spaces make one level and 2
    // spaces, so a tabwidth of 2 prints 1 * 2 + 2 = 4. A tab swallows the odd spaces before it, so
    // two spaces and a tab count as one level.
    size_t i = 0, spaces = 0, levels = 0;
    for (; i < ln.size() && (ln[i] == ' ' || ln[i] == '\t'); i++) {
      if (ln[i] == '\t') {
        levels++;
        spaces = 0;
      } else if (++spaces == CODE_TABWIDTH) {
        levels++;
        spaces = 0;
      }
    }
    // "%*s" with an empty string pads to the given width, which yields that many spaces, and none
    // for zero.
    pprintf(prn, "%*s%s\n", static_cast<int>(levels * tabwidth + spaces), "", ln.c_str() + i);
  }
}

// Without a newline, find() gives npos and substr() returns the whole text.
std::string first_line(const std::string &s) {
  return s.substr(0, s.find('\n'));
}

// The overloads choose the matching libxml2 free function by pointer type, so one deleter serves
// the parser context, the schema and the validation context.
struct RngDeleter {
  void operator()(xmlRelaxNGParserCtxt *p) const { xmlRelaxNGFreeParserCtxt(p); }
  void operator()(xmlRelaxNG *p) const { xmlRelaxNGFree(p); }
  void operator()(xmlRelaxNGValidCtxt *p) const { xmlRelaxNGFreeValidCtxt(p); }
};

struct FirstError {
  std::string text;
};

// Keeps the first error and ignores the rest, since later ones often follow from it. libxml2 ends
// its messages with a newline, which is trimmed, and passes the column in int2.
void first_error(void *data, const xmlError *e) {
  auto *fe = static_cast<FirstError *>(data);
  if (fe->text.empty() && e != nullptr) {
    std::string msg = e->message != nullptr ? e->message : "invalid";
    while (!msg.empty() && msg.back() == '\n') {
      msg.pop_back();
    }
    char *t = g_strdup_printf("%s:\nparse error at line %d, col %d: %s",
                              e->file != nullptr ? e->file : "", e->line, e->int2, msg.c_str());
    fe->text = t;
    g_free(t);
  }
}

// Has the non-const signature under which it is registered as a libxml2 callback; the work is done
// in first_error().
void first_error_cb(void *data, xmlError *e) {
  first_error(data, e);
}

// Pairs an old number, major * 10000 + minor * 100 + patch, with a release code, year * 10 +
// letter: 10912 is 1.9.12 and 20130 is 2013a. Rows must stay in ascending order, because the
// reverse lookup keeps the last row below its value.
const int VERSION_TABLE[17][2] = {
    {10904, 20110}, {10905, 20111}, {10906, 20112}, {10907, 20113}, {10908, 20120}, {10909, 20121},
    {10910, 20122}, {10911, 20123}, {10912, 20130}, {10913, 20131}, {10914, 20132}, {10990, 20140},
    {10991, 20141}, {10992, 20142}, {11000, 20150}, {11001, 20151}, {11002, 20152}};

} // namespace

// ---- Versions ---------------------------------------------------------------

int vemzo_program_version_code(void) {
  // Worked out once, on the first call.
  static const int code = [] {
    // VEMZO_VERSION is the release year and a letter ("2026a")
    const char *v = VEMZO_VERSION;
    // atoi() stops at the letter, so "2026a" gives 2026 and v[4] gives 'a', which makes 20260;
    // "2026b" would make 20261. Anything but a small letter in fifth place counts as 0.
    int year = std::atoi(v);
    char letter = v[4];
    return year * 10 + (letter >= 'a' && letter <= 'z' ? letter - 'a' : 0);
  }();
  return code;
}

// Kind 0 goes from old number to release code; other kinds go the opposite way.
int translate_program_version(int value, int kind) {
  if (kind == 0) {
    for (const auto &row : VERSION_TABLE) {
      if (row[0] == value) {
        return row[1];
      }
    }
    return value < 10904 ? 20110 : 20151;
  }
  // Kind 2 asks for 0 when the release is later than the last one in the table; other kinds get
  // the nearest earlier old number instead.
  if (kind == 2 && value > 20152) {
    return 0;
  }
  // A code missing from the table gives the old number of the last release before it: 20133 passes
  // the row for 20132 and returns 10914. A code below the first row gives 10904.
  int old = 10904;
  for (const auto &row : VERSION_TABLE) {
    if (row[1] == value) {
      return row[0];
    }
    if (row[1] < value) {
      old = row[0];
    }
  }
  return old;
}

// The buffer must hold at least 16 bytes. 20131 splits into 2013 and 1 and prints "2013b"; 10912
// splits into 1, 9 and 12 and prints "1.9.12". The buffer is returned so that the call can sit
// inside a print argument.
char *vemzo_version_string(char *buf, int code) {
  if (code >= 20000) {
    snprintf(buf, 16, "%d%c", code / 10, 'a' + code % 10);
  } else {
    snprintf(buf, 16, "%d.%d.%d", code / 10000, (code / 100) % 100, code % 100);
  }
  return buf;
}

// ---- The record -------------------------------------------------------------

FunctionPackage *function_package_new(const char *fname, char **pubnames, int npub,
                                      char **privnames, int npriv, int *err) {
  // The package is named after its file, so a bad file name is refused before any function is
  // touched. The record joins the registry at the very end; until then a failure destroys it.
  int e = 0;
  std::string name = fname != nullptr ? name_from_fname(fname) : "";
  if (fname == nullptr || !vpk::valid_package_name(name)) {
    vemzo_errmsg_sprintf("Invalid package name '%s': the name must start with a letter, be less "
                         "than 32 characters long and hold only ASCII letters, digits and '_'",
                         name.c_str());
    e = E_INVARG;
  }
  auto pkg = std::make_unique<FunctionPackage>();
  pkg->fname = fname != nullptr ? fname : "";
  pkg->name = name;
  if (!e) {
    e = set_function_lists(pkg.get(), pubnames, npub, privnames, npriv);
    if (e) {
      // functions already given to the record go back to being free
      std::string why = vemzo_errmsg_get();
      for (const auto *list : {&pkg->pub, &pkg->priv}) {
        for (const std::string &n : *list) {
          UserFunction *fn = get_function_from_package(n.c_str(), pkg.get());
          if (fn != nullptr) {
            user_function_set_package(fn, nullptr, 0);
          }
        }
      }
      vemzo_errmsg_set(why.c_str());
    }
  }
  if (err != nullptr) {
    *err = e;
  }
  if (e) {
    return nullptr;
  }
  FunctionPackage *p = pkg.get();
  registry().push_back(std::move(pkg));
  return p;
}

int function_package_connect_funcs(FunctionPackage *pkg, char **pubnames, int npub,
                                   char **privnames, int npriv) {
  // The lists given are the complete new set, not additions: functions left out of them become
  // free functions.
  if (pkg == nullptr) {
    return no_package();
  }
  return set_function_lists(pkg, pubnames, npub, privnames, npriv);
}

// Takes pairs of a key and a pointer to write through, closed by a null pointer. The pointer's
// type must suit the key, as the compiler cannot check it: char ** for texts and names, int * for
// numbers, int ** for lists, and a buffer of FN_GUI_ATTRS_LEN bytes for "gui-attrs". Strings and
// lists are new copies for the caller to free.
int function_package_get_properties(FunctionPackage *pkg, ...) {
  if (pkg == nullptr) {
    return no_package();
  }
  va_list ap;
  va_start(ap, pkg);
  int err = 0;
  const char *key;
  // An unknown key ends the walk, because the type of its argument is not known and the next key
  // cannot be reached. Results for earlier keys have been written by then.
  while (!err && (key = va_arg(ap, const char *)) != nullptr) {
    std::string k = key;
    if (vpk::is_text_key(k)) {
      *va_arg(ap, char **) = dup_or_null(text_of(pkg, k));
    } else if (k == "name") {
      *va_arg(ap, char **) = g_strdup(pkg->name.c_str());
    } else if (k == "fname") {
      *va_arg(ap, char **) = g_strdup(pkg->fname.c_str());
    } else if (k == "pdf-fname") {
      // Stays null when the help text does not name a PDF, and that null is what the caller
      // receives.
      char *pdf = nullptr;
      function_package_has_PDF_doc(pkg, &pdf);
      *va_arg(ap, char **) = pdf;
    } else if (const vpk::IntProp *ip = int_prop(k)) {
      *va_arg(ap, int *) = pkg->*ip->field;
    } else if (k == "uses-pdf") {
      *va_arg(ap, int *) = function_package_has_PDF_doc(pkg, nullptr);
    } else if (k == "gui-main-id") {
      const std::string *g = text_of(pkg, "gui-main");
      *va_arg(ap, int *) = g != nullptr ? user_function_index_by_name(g->c_str(), pkg) : -1;
    } else if (k == "gui-attrs") {
      std::memcpy(va_arg(ap, unsigned char *), pkg->gui_attrs, FN_GUI_ATTRS_LEN);
    } else if (k == "publist") {
      *va_arg(ap, int **) = index_list(pkg, pkg->pub);
    } else if (k == "privlist") {
      *va_arg(ap, int **) = index_list(pkg, pkg->priv);
    } else if (k == "assnlist") {
      *va_arg(ap, int **) = index_list(pkg, pkg->assign);
    } else if (k == "gui-publist") {
      // The public functions less those flagged noprint.
      std::vector<std::string> gui;
      for (const std::string &n : pkg->pub) {
        UserFunction *fn = get_function_from_package(n.c_str(), pkg);
        if (fn != nullptr && !user_func_is_noprint(fn)) {
          gui.push_back(n);
        }
      }
      *va_arg(ap, int **) = index_list(pkg, gui);
    } else {
      err = bad_key(key, "unknown property");
    }
  }
  va_end(ap);
  return err;
}

// Takes pairs of a key and a value, closed by a null pointer. Pairs are applied as they are read,
// so when one is refused those before it remain in force and those after it are not looked at.
int function_package_set_properties(FunctionPackage *pkg, ...) {
  if (pkg == nullptr) {
    return no_package();
  }
  va_list ap;
  va_start(ap, pkg);
  int err = 0;
  const char *key;
  while (!err && (key = va_arg(ap, const char *)) != nullptr) {
    std::string k = key;
    if (vpk::is_text_key(k)) {
      const char *v = va_arg(ap, const char *);
      if (v != nullptr && !g_utf8_validate(v, -1, nullptr)) {
        vemzo_errmsg_sprintf("function package: \"%s\" is not valid UTF-8", key);
        err = E_ENCODING;
      } else if (v != nullptr && !vpk::xml_text_ok(v)) {
        // XML cannot hold them: the package could not be read back
        vemzo_errmsg_sprintf("function package: \"%s\" holds a control character", key);
        err = E_INVARG;
      } else if (v != nullptr && *v != '\0' && vpk::is_role_key(k) && !has_function(pkg, v)) {
        vemzo_errmsg_sprintf("function package: %s names %s, which is not a function of %s", key, v,
                             pkg->name.c_str());
        err = E_INVARG;
      } else if (v == nullptr || (*v == '\0' && vpk::is_role_key(k))) {
        // Null removes a text. An empty string removes a role too, but for other keys it is stored
        // as an empty text.
        pkg->texts.erase(k);
      } else {
        pkg->texts[k] = v;
      }
    } else if (k == "fname") {
      const char *v = va_arg(ap, const char *);
      std::string name = v != nullptr ? name_from_fname(v) : "";
      if (!vpk::valid_package_name(name)) {
        vemzo_errmsg_sprintf("function package: invalid package file name '%s'", v ? v : "");
        err = E_INVARG;
      } else {
        // The name follows the file, so changing "fname" also changes the name by which the
        // registry finds the package.
        pkg->fname = v;
        pkg->name = name;
      }
    } else if (const vpk::IntProp *ip = int_prop(k)) {
      int v = va_arg(ap, int);
      // An upper bound of 1 marks a yes/no property, so 5 is stored as 1. Other integers outside
      // their range are refused, not clipped.
      if (ip->hi == 1) {
        v = v != 0; // a flag: any true value
      }
      if (v < ip->lo || v > ip->hi) {
        vemzo_errmsg_sprintf("function package: \"%s\" must be from %d to %d, not %d", key, ip->lo,
                             ip->hi, v);
        err = E_INVARG;
      } else {
        pkg->*ip->field = v;
      }
    } else if (k == "gui-attrs") {
      const unsigned char *a = va_arg(ap, const unsigned char *);
      // Null resets the attributes; otherwise the caller's array must hold FN_GUI_ATTRS_LEN bytes.
      if (a == nullptr) {
        std::memset(pkg->gui_attrs, 0, FN_GUI_ATTRS_LEN);
      } else {
        std::memcpy(pkg->gui_attrs, a, FN_GUI_ATTRS_LEN);
      }
    } else if (k == "name" || k == "gui-main-id" || k == "uses-pdf" || k == "pdf-fname" ||
               k == "publist" || k == "privlist" || k == "assnlist" || k == "gui-publist") {
      err = bad_key(key, "read-only property");
    } else {
      err = bad_key(key, "unknown property");
    }
  }
  va_end(ap);
  return err;
}

// The string is borrowed from the record and must not be freed; it lasts until that property is
// changed or the package dropped. The name and file name are fields of their own, so they are
// tested before the map of texts.
const char *function_package_get_string(FunctionPackage *pkg, const char *key) {
  if (pkg == nullptr || key == nullptr) {
    return nullptr;
  }
  if (std::strcmp(key, "name") == 0) {
    return pkg->name.c_str();
  }
  if (std::strcmp(key, "fname") == 0) {
    return pkg->fname.c_str();
  }
  const std::string *s = text_of(pkg, key);
  return s != nullptr ? s->c_str() : nullptr;
}

const char *function_package_get_name(FunctionPackage *pkg) {
  return pkg != nullptr ? pkg->name.c_str() : nullptr;
}

const char *function_package_get_fname(FunctionPackage *pkg) {
  return pkg != nullptr ? pkg->fname.c_str() : nullptr;
}

// The pointer is opaque to this code, which stores it and hands it back without looking at what it
// leads to.
void function_package_set_editor(FunctionPackage *pkg, void *editor) {
  if (pkg != nullptr) {
    pkg->editor = editor;
  }
}

void *function_package_get_editor(FunctionPackage *pkg) {
  return pkg != nullptr ? pkg->editor : nullptr;
}

namespace {

int set_names(FunctionPackage *pkg, char **names, int n, std::vector<std::string> &dest,
              const char *what, bool (*ok)(const std::string &)) {
  if (pkg == nullptr || n < 0 || (n > 0 && names == nullptr)) {
    vemzo_errmsg_sprintf("function package: bad list of %s", what);
    return E_INVARG;
  }
  // Names are gathered and checked in a local list, and dest is assigned at the end, so a refused
  // name leaves the former list whole. A count of 0 empties the list, and a null ok skips the
  // extra test.
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) {
    if (names[i] == nullptr || (ok != nullptr && !ok(names[i]))) {
      vemzo_errmsg_sprintf("function package: invalid name '%s' among the %s",
                           names[i] ? names[i] : "", what);
      return E_INVARG;
    }
    v.push_back(names[i]);
  }
  dest = v;
  return 0;
}

// Accepts a relative path such as "data/x.csv". An absolute path, a backslash or ".." in any
// position is refused, so "a..b" fails too.
bool safe_data_file(const std::string &s) {
  return !s.empty() && s[0] != '/' && s.find("..") == std::string::npos &&
         s.find('\\') == std::string::npos;
}

// An empty list gives null with *n set to 0. Otherwise the array and its strings are copies that
// belong to the caller.
char **get_names(const std::vector<std::string> &v, int *n) {
  *n = 0;
  if (v.empty()) {
    return nullptr;
  }
  char **S = strings_array_new(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); i++) {
    S[i] = g_strdup(v[i].c_str());
  }
  *n = static_cast<int>(v.size());
  return S;
}

} // namespace

int function_package_set_data_files(FunctionPackage *pkg, char **names, int n) {
  return set_names(pkg, names, n, pkg->data_files, "data files", safe_data_file);
}

int function_package_set_depends(FunctionPackage *pkg, char **names, int n) {
  return set_names(pkg, names, n, pkg->depends, "dependencies", vpk::valid_package_name);
}

int function_package_set_must_assign(FunctionPackage *pkg, char **names, int n) {
  // The names are matched against the public list, so the functions must be connected first. A
  // null array skips the loop and is left to set_names() to judge.
  if (pkg != nullptr) {
    for (int i = 0; i < n && names != nullptr; i++) {
      if (names[i] == nullptr ||
          std::find(pkg->pub.begin(), pkg->pub.end(), names[i]) == pkg->pub.end()) {
        vemzo_errmsg_sprintf("function package: %s is not a public function of %s",
                             names[i] ? names[i] : "", pkg->name.c_str());
        return E_INVARG;
      }
    }
  }
  return set_names(pkg, names, n, pkg->assign, "functions to assign", nullptr);
}

char **function_package_get_data_files(FunctionPackage *pkg, int *n) {
  return pkg != nullptr ? get_names(pkg->data_files, n) : (*n = 0, nullptr);
}

char **function_package_get_depends(FunctionPackage *pkg, int *n) {
  return pkg != nullptr ? get_names(pkg->depends, n) : (*n = 0, nullptr);
}

// Help of the form "pdfdoc:foo.pdf" names a PDF beside the package: for /p/foo.vpk the result is
// "/p/foo.pdf", the 7 being the length of the prefix. Whether the file exists is not checked. When
// 0 is returned *pdfname is left untouched, so callers should set it to null beforehand.
int function_package_has_PDF_doc(FunctionPackage *pkg, char **pdfname) {
  const std::string *h = pkg != nullptr ? text_of(pkg, "help") : nullptr;
  if (h == nullptr || h->rfind("pdfdoc:", 0) != 0) {
    return 0;
  }
  if (pdfname != nullptr) {
    *pdfname = g_strdup_printf("%s/%s", dir_name(pkg->fname).c_str(), h->c_str() + 7);
  }
  return 1;
}

int function_package_has_gui_help(FunctionPackage *pkg) {
  const std::string *h = pkg != nullptr ? text_of(pkg, "gui-help") : nullptr;
  return h != nullptr && !h->empty();
}

// ---- The registry -----------------------------------------------------------

FunctionPackage *get_function_package_by_name(const char *name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (auto &p : registry()) {
    if (p->name == name) {
      return p.get();
    }
  }
  return nullptr;
}

// A package already loaded from this path is returned as it stands, without reading the file
// again; load_XML_functions_file() is the call that rereads it. err may be null.
FunctionPackage *get_function_package_by_filename(const char *fname, int *err) {
  int e = 0;
  FunctionPackage *pkg = find_by_fname(fname);
  if (pkg == nullptr) {
    if (fname == nullptr || *fname == '\0') {
      vemzo_errmsg_set("No package file given");
      e = E_INVARG;
    } else {
      // Depth 0 marks a package asked for directly; its dependencies count up from there.
      e = load_package(fname, 0, &pkg);
    }
  }
  if (err != nullptr) {
    *err = e;
  }
  return e ? nullptr : pkg;
}

const char *get_function_package_path_by_name(const char *name) {
  FunctionPackage *pkg = get_function_package_by_name(name);
  return pkg != nullptr ? pkg->fname.c_str() : nullptr;
}

char **loaded_function_package_names(int *n) {
  std::vector<std::string> names;
  for (auto &p : registry()) {
    names.push_back(p->name);
  }
  return get_names(names, n);
}

// A name without a slash matches a package loaded from whichever folder, as "foo.vpk" or as "foo".
// With a slash the full path has to agree.
int vpk_is_loaded(const char *fname) {
  if (fname == nullptr || *fname == '\0') {
    return 0;
  }
  if (std::strchr(fname, '/') == nullptr) {
    // a file name, or a package name without ".vpk"
    for (auto &p : registry()) {
      if (base_name(p->fname) == fname || p->name == fname) {
        return 1;
      }
    }
    return 0;
  }
  return find_by_fname(fname) != nullptr;
}

// The version is a copy for the caller to free, and null when the package is not loaded or states
// none.
int function_package_is_loaded(const char *fname, char **version) {
  FunctionPackage *pkg = find_by_fname(fname);
  if (version != nullptr) {
    *version = pkg != nullptr ? dup_or_null(text_of(pkg, "version")) : nullptr;
  }
  return pkg != nullptr;
}

void function_package_unload_by_filename(const char *fname) {
  // The functions that can stay do so as free functions; the full variant below deletes them along
  // with the package.
  drop(find_by_fname(fname), false);
}

void function_package_unload_full_by_filename(const char *fname) {
  drop(find_by_fname(fname), true);
}

void function_packages_clear(void) {
  auto &r = registry();
  // drop() erases the record from this same vector, so the loop fetches the last one afresh each
  // time instead of holding an iterator.
  while (!r.empty()) {
    drop(r.back().get(), true);
  }
}

int load_XML_functions_file(const char *fname, int opt, PrintBuffer *prn) {
  if (opt != 0) {
    vemzo_errmsg_sprintf("load_XML_functions_file: option %d is not known", opt);
    return E_BADOPT;
  }
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No package file given");
    return E_INVARG;
  }
  FunctionPackage *pkg = nullptr;
  // Loads from disk even if the package is already in the registry; a loaded copy is replaced once
  // the new one has parsed, and survives when the load fails.
  int err = load_package(fname, 0, &pkg);
  if (!err && prn != nullptr) {
    const std::string *v = text_of(pkg, "version");
    pprintf(prn, "Loaded package %s %s\n", pkg->name.c_str(), v != nullptr ? v->c_str() : "");
  }
  return err;
}

int get_function_file_header(const char *fname, char **summary, char **version, char **date,
                             char **author, int *has_pdf) {
  // Works from the file alone, loaded or not. Each result pointer may be null if that value is not
  // wanted, and none is written when the file cannot be read. The strings are copies for the
  // caller to free.
  FunctionPackage tmp;
  const FunctionPackage *p = nullptr;
  int err = peek_package(fname, tmp, &p);
  if (err) {
    return err;
  }
  if (summary != nullptr)
    *summary = dup_or_null(text_of(p, "description"));
  if (version != nullptr)
    *version = dup_or_null(text_of(p, "version"));
  if (date != nullptr)
    *date = dup_or_null(text_of(p, "date"));
  if (author != nullptr)
    *author = dup_or_null(text_of(p, "author"));
  if (has_pdf != nullptr)
    *has_pdf = function_package_has_PDF_doc(&tmp, nullptr);
  return 0;
}

int package_has_menu_attachment(const char *fname, char **pkgname, char **attach, char **label) {
  FunctionPackage tmp;
  const FunctionPackage *p = nullptr;
  // An unreadable file and a package without a menu attachment both give 0, and the results are
  // then left unset. The label may come back null even when 1 is returned.
  if (peek_package(fname, tmp, &p) != 0) {
    return 0;
  }
  const std::string *m = text_of(p, "menu-attachment");
  if (m == nullptr || m->empty()) {
    return 0;
  }
  if (pkgname != nullptr)
    *pkgname = g_strdup(p->name.c_str());
  if (attach != nullptr)
    *attach = g_strdup(m->c_str());
  if (label != nullptr)
    *label = dup_or_null(text_of(p, "label"));
  return 1;
}

int check_function_needs(const Dataset *dset, int dreq, int minver, FunctionPackage *pkg) {
  // The bounds also guard the use of dreq as an index into DREQ_TEXT further down.
  if (dreq < FN_NEEDS_DATA || dreq > FN_NODATA_OK) {
    vemzo_errmsg_sprintf("Unknown data requirement %d", dreq);
    return E_INVARG;
  }
  int err = check_version(minver, pkg != nullptr ? pkg->name.c_str() : nullptr);
  if (err) {
    return err;
  }
  if (pkg != nullptr) {
    // A dependency has to be loaded or merely findable on disk; nothing is loaded here.
    for (const std::string &dep : pkg->depends) {
      if (get_function_package_by_name(dep.c_str()) == nullptr &&
          find_dependency(dep, pkg->fname).empty()) {
        vemzo_errmsg_sprintf("Package %s needs package %s, which is not installed",
                             pkg->name.c_str(), dep.c_str());
        return E_PKGINVAL;
      }
    }
  }
  if (dreq == FN_NODATA_OK) {
    return 0;
  }
  // A dataset without series or observations counts as no data, whatever its structure.
  bool have = dset != nullptr && dset->series_count > 0 && dset->obs_count > 0;
  bool ts =
      have && (dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES);
  // The last branch is the panel case, the one value left after the range check and the early
  // return for FN_NODATA_OK. Under FN_NEEDS_QM, time series of frequency 4 or 12 pass and yearly
  // data fails.
  bool ok = dreq == FN_NEEDS_DATA ? have
            : dreq == FN_NEEDS_TS ? ts
            : dreq == FN_NEEDS_QM ? ts && (dset->frequency == 4 || dset->frequency == 12)
                                  : have && dset->structure == DS_STACKED_TIME_SERIES;
  if (!ok) {
    vemzo_errmsg_set(DREQ_TEXT[dreq]);
    return E_DATA;
  }
  return 0;
}

// Returns 0 or 1, not one of the E_ codes; the reason is in the error message.
int validate_package_file(const char *fname, int verbose) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No package file given");
    return 1;
  }
  // The format puts no slash after the first part, so vemzo_home() has to end in one.
  char *schema = g_strdup_printf("%svemzo/functions.rng", vemzo_home());
  // The three libxml2 objects are freed in reverse order of declaration, so the validation context
  // goes before the schema it works from.
  std::unique_ptr<xmlRelaxNGParserCtxt, RngDeleter> pctx(xmlRelaxNGNewParserCtxt(schema));
  g_free(schema);
  if (pctx == nullptr) {
    vemzo_errmsg_set("Couldn't open XML schema to check package");
    return 1;
  }
  // Installing a handler keeps libxml2 from writing schema errors to stderr; the text collected
  // here is not used in the message below.
  FirstError schema_err;
  xmlRelaxNGSetParserStructuredErrors(pctx.get(), first_error_cb, &schema_err);
  std::unique_ptr<xmlRelaxNG, RngDeleter> rng(xmlRelaxNGParse(pctx.get()));
  if (rng == nullptr) {
    vemzo_errmsg_set("Failed to parse XML schema");
    return 1;
  }
  std::unique_ptr<xmlRelaxNGValidCtxt, RngDeleter> vctx(xmlRelaxNGNewValidCtxt(rng.get()));
  if (vctx == nullptr) {
    vemzo_errmsg_set("Failed to obtain XML schema validator");
    return 1;
  }
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  // the guarded reader: no document types, entities or network
  if (vemzo_xml_open_doc_root(fname, nullptr, &doc, &root) != 0) {
    return 1;
  }
  // libxml2 reports the document's URL as the file of an error, so it is set to the caller's name
  // for first_error() to print. The document owns and frees the string, hence xmlStrdup() and the
  // release of the former one.
  if (doc->URL == nullptr) {
    doc->URL = xmlStrdup(reinterpret_cast<const xmlChar *>(fname));
  } else {
    xmlFree(const_cast<xmlChar *>(doc->URL));
    doc->URL = xmlStrdup(reinterpret_cast<const xmlChar *>(fname));
  }
  FirstError fe;
  xmlRelaxNGSetValidStructuredErrors(vctx.get(), first_error_cb, &fe);
  // libxml2 gives 0 for a valid document, a positive number for an invalid one and a negative one
  // for an internal error; the last two are treated alike.
  int ret = xmlRelaxNGValidateDoc(vctx.get(), doc);
  // Freed before the result is tested, so both outcomes release it. The error text is a copy held
  // in fe and does not depend on the document.
  vemzo_xml_free_doc(doc);
  if (ret != 0) {
    // The temporary string behind c_str() lives until the end of the whole statement, which covers
    // the call.
    vemzo_errmsg_set(fe.text.empty() ? (std::string(fname) + ": not a valid package").c_str()
                                     : fe.text.c_str());
    return 1;
  }
  if (verbose) {
    fprintf(stderr, "%s: validated against DTD OK\n", base_name(fname).c_str());
  }
  return 0;
}

// ---- Writing ----------------------------------------------------------------

int function_package_write_file(FunctionPackage *pkg) {
  if (pkg == nullptr || pkg->fname.empty()) {
    vemzo_errmsg_set("function package: no file name to write to");
    return E_INVARG;
  }
  int err = 0;
  // The functions are gathered in full first, so one that is no longer defined stops the write
  // before the file is opened.
  std::vector<PkgFunction> funcs = collect_functions(pkg, &err);
  if (!err) {
    err = vpk::write_file(*pkg, funcs, pkg->fname.c_str());
  }
  return err;
}

int create_and_write_function_package(const char *fname, int opt, PrintBuffer *prn) {
  return make_function_package(fname, opt, prn);
}

// ---- Printing ---------------------------------------------------------------

int print_function_package_info(const char *fname, int gui, PrintBuffer *prn) {
  // Describes the file on disk, so the package need not be loaded and is not loaded by this.
  FunctionPackage tmp;
  const FunctionPackage *p = nullptr;
  int err = peek_package(fname, tmp, &p);
  if (err) {
    return err;
  }
  // A text that is missing or empty gets no line at all, so no label is printed without a value.
  auto line = [&](const char *label, const char *key) {
    const std::string *s = text_of(p, key);
    if (s != nullptr && !s->empty()) {
      pprintf(prn, "%s: %s\n", label, s->c_str());
    }
  };
  pprintf(prn, "Package: %s", p->name.c_str());
  const std::string *v = text_of(p, "version");
  const std::string *d = text_of(p, "date");
  if (v != nullptr)
    pprintf(prn, " %s", v->c_str());
  if (d != nullptr)
    pprintf(prn, " (%s)", d->c_str());
  pputc(prn, '\n');
  line("Author", "author");
  line("Email", "email");
  if (p->minver > 0) {
    char buf[16];
    pprintf(prn, "Required vemzo version: %s\n", vemzo_version_string(buf, p->minver));
  }
  // Indexed by the package's data requirement, so the order must match the constants. There is one
  // entry more than in DREQ_TEXT, as "no dataset needed" is worth printing though it cannot fail.
  static const char *dreq_words[] = {"a dataset of any kind", "time series",
                                     "quarterly or monthly data", "panel data",
                                     "no dataset needed"};
  pprintf(prn, "Data requirement: %s\n", dreq_words[p->dreq]);
  line("Description", "description");
  line("Tags", "tags");
  auto list = [&](const char *label, const std::vector<std::string> &v) {
    if (!v.empty()) {
      pprintf(prn, "%s:", label);
      for (const std::string &s : v) {
        pprintf(prn, " %s", s.c_str());
      }
      pputc(prn, '\n');
    }
  };
  list("Dependencies", p->depends);
  list("Data files", p->data_files);
  if (function_package_has_PDF_doc(&tmp, nullptr)) {
    // The PDF test has just confirmed that the help text exists and starts with "pdfdoc:", so
    // skipping 7 characters leaves the file name.
    pprintf(prn, "\nDocumentation is in the PDF file %s\n", text_of(p, "help")->c_str() + 7);
  } else {
    // the GUI's information window shows the dialog's help when there is one
    const std::string *h =
        gui && function_package_has_gui_help(&tmp) ? text_of(p, "gui-help") : text_of(p, "help");
    if (h != nullptr && !h->empty()) {
      // A newline is added when the text lacks one, so the next heading starts on a line of its
      // own.
      pprintf(prn, "\nHelp text:\n%s%s", h->c_str(), h->back() == '\n' ? "" : "\n");
    }
  }
  pputs(prn, "\nPublic interface:\n");
  for (const PkgFunction &f : p->file_funcs) {
    if (!f.is_private) {
      // The first line of a function's code serves as its signature. It comes from file_funcs,
      // which is still filled here because nothing has been defined from the record.
      pprintf(prn, "  %s\n", first_line(f.code).c_str());
    }
  }
  return 0;
}

int print_function_package_sample(const char *fname, int tabwidth, PrintBuffer *prn) {
  FunctionPackage tmp;
  const FunctionPackage *p = nullptr;
  int err = peek_package(fname, tmp, &p);
  if (err) {
    return err;
  }
  const std::string *s = text_of(p, "sample-script");
  // A package without a sample, or with an empty one, gives E_DATA, which tells it apart from a
  // file that could not be read.
  if (s == nullptr || s->empty()) {
    vemzo_errmsg_sprintf("%s: the package has no sample script", fname);
    return E_DATA;
  }
  put_code(*s, tabwidth, prn);
  return 0;
}

int print_function_package_code(const char *fname, int tabwidth, PrintBuffer *prn) {
  FunctionPackage tmp;
  const FunctionPackage *p = nullptr;
  int err = peek_package(fname, tmp, &p);
  if (err) {
    return err;
  }
  bool first = true;
  // Two passes over the functions print the private ones first and the public ones after them,
  // keeping the order of the file within each group. The flag first puts a blank line between
  // functions but none at the top.
  for (bool priv : {true, false}) {
    for (const PkgFunction &f : p->file_funcs) {
      if (f.is_private == priv) {
        if (!first) {
          pputc(prn, '\n');
        }
        first = false;
        put_code(f.code, tabwidth, prn);
      }
    }
  }
  return 0;
}
