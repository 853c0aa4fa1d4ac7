// Reading a package spec file (key = value lines) and the ancillary files it
// names into a new package made of the functions a script has defined.
#include "vemzo/pkgmake.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/fncall.h"
#include "vemzo/fnpkg.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace {

// Spec files and the texts they name are small; anything larger is no spec.
constexpr gsize SPEC_MAX_BYTES = 1 << 20;
constexpr gsize AUX_MAX_BYTES = 4 << 20;

// parse_spec refuses a key that is not listed here, so a new key must be entered here as well as
// where its value is used. This holds for the role keys too, which set_function_attributes gets
// from package_role_get_key and looks up among the parsed values.
const char *const spec_keys[] = {"author",
                                 "email",
                                 "version",
                                 "date",
                                 "description",
                                 "tags",
                                 "min-version",
                                 "data-requirement",
                                 "label",
                                 "menu-attachment",
                                 "gui-main",
                                 "bundle-print",
                                 "bundle-plot",
                                 "bundle-test",
                                 "bundle-fcast",
                                 "bundle-extra",
                                 "gui-precheck",
                                 "plot-precheck",
                                 "list-maker",
                                 "R-setup",
                                 "ui-maker",
                                 "model-requirement",
                                 "public",
                                 "private",
                                 "no-print",
                                 "menu-only",
                                 "must-assign",
                                 "help",
                                 "gui-help",
                                 "sample-script",
                                 "data-files",
                                 "depends",
                                 "wants-data-access",
                                 "R-depends",
                                 "provider"};

// The trimmed text after the first '=' and the physical line where the entry starts. Lines count
// from 1, which leaves 0 to mean that there is no line to report.
struct SpecValue {
  std::string text;
  int lineno = 0;
};

// A key with nothing after its '=' is kept in values with an empty text: has() then says false
// while values.count() still finds it. function_package_from_spec relies on that difference for
// "private".
struct Spec {
  std::string path; // the .spec file, for messages
  std::string dir;  // its folder, where the ancillary files lie
  std::map<std::string, SpecValue> values;

  bool has(const char *key) const {
    auto it = values.find(key);
    return it != values.end() && !it->second.text.empty();
  }
  // The empty string is static because the result is a reference; a local one would be gone on
  // return.
  const std::string &get(const char *key) const {
    static const std::string none;
    auto it = values.find(key);
    return it == values.end() ? none : it->second.text;
  }
  int line_of(const char *key) const {
    auto it = values.find(key);
    return it == values.end() ? 0 : it->second.lineno;
  }
  // Sets the message "<spec>, line N: text" (or "<spec>: text" for a key
  // that is missing) and gives err.
  int fail(const char *key, int err, const char *fmt, ...) const G_GNUC_PRINTF(4, 5);
};

// Formats the caller's text first, then puts the file name, and the line if there is one, in
// front. err comes back unchanged, so a check can end in "return spec.fail(...)". A null key gives
// the form without a line.
int Spec::fail(const char *key, int err, const char *fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  gchar *msg = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  const int line = key ? line_of(key) : 0;
  if (line > 0)
    vemzo_errmsg_sprintf("%s, line %d: %s", path.c_str(), line, msg);
  else
    vemzo_errmsg_sprintf("%s: %s", path.c_str(), msg);
  g_free(msg);
  return err;
}

bool known_key(const std::string &k) {
  for (const char *s : spec_keys)
    if (k == s)
      return true;
  return false;
}

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Runs of blanks give empty pieces, which are skipped: "f", two spaces, "g" yields two words. An
// empty string yields none, so callers need no test for a missing list.
std::vector<std::string> words_of(const std::string &s) {
  std::vector<std::string> out;
  gchar **w = g_strsplit_set(s.c_str(), " \t", -1);
  for (gchar **p = w; *p; p++)
    if (**p)
      out.emplace_back(*p);
  g_strfreev(w);
  return out;
}

// Reads a regular file of at most max bytes that holds UTF-8 text.
int read_text(const std::string &path, gsize max, std::string &out) {
  // The type is tested before reading, so a folder or a pipe is turned away here. A link to a
  // regular file passes, since this GLib test follows links.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    vemzo_errmsg_sprintf("Couldn't open %s", path.c_str());
    return E_FOPEN;
  }
  gchar *buf = nullptr;
  gsize len = 0;
  GError *gerr = nullptr;
  if (!g_file_get_contents(path.c_str(), &buf, &len, &gerr)) {
    vemzo_errmsg_sprintf("Couldn't read %s: %s", path.c_str(), gerr->message);
    g_error_free(gerr);
    return E_FOPEN;
  }
  int err = 0;
  // The text later goes through C strings (parse_spec hands c_str() to g_strsplit), where a zero
  // byte would cut it short; hence the memchr beside the UTF-8 test. The branches set err instead
  // of returning so that buf is freed on all of them.
  if (len > max) {
    vemzo_errmsg_sprintf("%s: the file is too large (%lu bytes, at most %lu)", path.c_str(),
                         static_cast<unsigned long>(len), static_cast<unsigned long>(max));
    err = E_DATA;
  } else if (!g_utf8_validate(buf, static_cast<gssize>(len), nullptr) ||
             std::memchr(buf, '\0', len) != nullptr) {
    vemzo_errmsg_sprintf("%s: the file is not UTF-8 text", path.c_str());
    err = E_DATA;
  } else {
    out.assign(buf, len);
  }
  g_free(buf);
  return err;
}

// Stops at the first bad line. Only the form of the lines and the keys are judged here; the values
// are checked later, by check_required, take_functions, set_properties and
// set_function_attributes.
int parse_spec(const char *specname, Spec &spec) {
  spec.path = specname;
  gchar *dir = g_path_get_dirname(specname);
  spec.dir = dir;
  g_free(dir);
  std::string text;
  if (int err = read_text(specname, SPEC_MAX_BYTES, text))
    return err;
  std::vector<std::string> lines;
  {
    gchar **l = g_strsplit(text.c_str(), "\n", -1);
    for (gchar **p = l; *p; p++)
      lines.emplace_back(*p);
    g_strfreev(l);
  }
  for (size_t i = 0; i < lines.size(); i++) {
    // Kept from the first physical line, since i moves on when lines are joined below; an error in
    // a joined entry is reported where the entry starts.
    const int lineno = static_cast<int>(i) + 1;
    std::string logical = trim(lines[i]);
    // a trailing backslash carries the line on to the next one
    while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
      // "public = f \" followed by an indented "g h" becomes "public = f g h": both sides are
      // trimmed, so one blank is left at the joint.
      logical.pop_back();
      logical = trim(logical) + " " + trim(lines[++i]);
    }
    // Only the last line of the file can still end in a backslash here; with nothing left to join,
    // the backslash is dropped.
    if (!logical.empty() && logical.back() == '\\')
      logical = trim(logical.substr(0, logical.size() - 1));
    // Joining comes before this test, so a '#' line ending in a backslash takes the next line into
    // the comment. A '#' further along a line belongs to the value.
    if (logical.empty() || logical[0] == '#')
      continue;
    // Splitting at the first '=' leaves later ones in the value: "label = a = b" gives "a = b".
    size_t eq = logical.find('=');
    if (eq == std::string::npos) {
      vemzo_errmsg_sprintf("%s, line %d: expected \"key = value\", got '%s'", specname, lineno,
                           logical.c_str());
      return E_PARSE;
    }
    std::string key = trim(logical.substr(0, eq));
    std::string value = trim(logical.substr(eq + 1));
    if (!known_key(key)) {
      vemzo_errmsg_sprintf("%s, line %d: unknown key '%s'", specname, lineno, key.c_str());
      return E_PARSE;
    }
    if (spec.values.count(key)) {
      vemzo_errmsg_sprintf("%s, line %d: '%s' is given twice (first on line %d)", specname, lineno,
                           key.c_str(), spec.values[key].lineno);
      return E_PARSE;
    }
    spec.values[key] = SpecValue{value, lineno};
  }
  return 0;
}

// An ancillary file's name: relative to the .spec file's folder, without ".."
// parts, so a spec file names only what lies beside it.
int aux_path(const Spec &spec, const char *key, std::string &path) {
  // Each part between slashes is compared whole, so "a..b.txt" passes and "x/../y" does not.
  // Backslashes are refused outright, because the split at '/' would not see a ".." standing
  // between them. Only the name is judged here, not whether the file exists.
  const std::string &name = spec.get(key);
  bool bad = g_path_is_absolute(name.c_str()) || name.find('\\') != std::string::npos;
  gchar **parts = g_strsplit(name.c_str(), "/", -1);
  for (gchar **p = parts; *p && !bad; p++)
    bad = std::strcmp(*p, "..") == 0;
  g_strfreev(parts);
  if (bad)
    return spec.fail(key, E_INVARG,
                     "%s: '%s' must name a file beside the spec file (no folder above it)", key,
                     name.c_str());
  gchar *p = g_build_filename(spec.dir.c_str(), name.c_str(), nullptr);
  path = p;
  g_free(p);
  return 0;
}

int read_aux(const Spec &spec, const char *key, std::string &text) {
  std::string path;
  if (int err = aux_path(spec, key, path))
    return err;
  if (int err = read_text(path, AUX_MAX_BYTES, text)) {
    // Copied because fail() replaces the message while this text is one of its arguments.
    std::string why = vemzo_errmsg_get();
    return spec.fail(key, err, "%s: %s", key, why.c_str());
  }
  // the .spec writer puts a newline after the text
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return 0;
}

// A digit at both ends rules out ".5", "1." and the empty string, and the loop allows one dot at
// most: "1" and "1.05" pass, "1.2.3" does not.
bool valid_version(const std::string &v) {
  if (v.empty() || !g_ascii_isdigit(v.front()) || !g_ascii_isdigit(v.back()))
    return false;
  int dots = 0;
  for (char c : v) {
    if (c == '.')
      dots++;
    else if (!g_ascii_isdigit(c))
      return false;
  }
  return dots <= 1;
}

// "2026a" (year and letter) or "1.9.12" (old style) as a version code; -1
// when the text is neither.
int version_code(const std::string &v) {
  // Exactly two conversions mean that nothing follows the letter. "2026c" gives 2026 * 10 + 2 =
  // 20262. Stopping at 'j' keeps the letter within one digit, so the codes of two years cannot
  // overlap.
  int year = 0;
  char letter = 0, tail = 0;
  if (std::sscanf(v.c_str(), "%4d%c%c", &year, &letter, &tail) == 2 && v.size() == 5 &&
      year >= 2000 && letter >= 'a' && letter <= 'j')
    return year * 10 + (letter - 'a');
  // "1.9.12" gives n == 3 and 1 * 10000 + 9 * 100 + 12 = 10912; "1.9" gives n == 2 and 10900.
  // Parts below 100 stay within their two digits. A fourth conversion means trailing text, and the
  // result is then -1.
  int major = 0, minor = 0, patch = 0;
  int n = std::sscanf(v.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &tail);
  if ((n == 2 || n == 3) && major >= 0 && major < 100 && minor >= 0 && minor < 100 && patch >= 0 &&
      patch < 100) {
    // sscanf also takes blanks and signs before a number, so " 1.+9" would get this far without a
    // look at the characters themselves.
    for (char c : v)
      if (!g_ascii_isdigit(c) && c != '.')
        return -1;
    return translate_program_version(major * 10000 + minor * 100 + (n == 3 ? patch : 0), 0);
  }
  return -1;
}

int data_requirement(const std::string &w) {
  static const std::pair<const char *, int> table[] = {{"needs-time-series-data", FN_NEEDS_TS},
                                                       {"needs-qm-data", FN_NEEDS_QM},
                                                       {"needs-panel-data", FN_NEEDS_PANEL},
                                                       {"no-data-ok", FN_NODATA_OK}};
  for (const auto &e : table)
    if (w == e.first)
      return e.second;
  return -1;
}

bool is_name_char(char c) {
  return g_ascii_isalnum(c) || c == '_';
}

// The free functions whose names the code of fn calls ("name(" outside
// strings and comments).
std::vector<std::string> called_free_functions(const UserFunction *fn) {
  // Works on the function's printed code. A name called twice comes back twice; the caller's set
  // drops the repeats. Without a print buffer the list is empty.
  std::vector<std::string> out;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr)
    return out;
  vemzo_function_print_code(fn, 2, prn);
  const std::string code = vemzo_print_get_buffer(prn) ? vemzo_print_get_buffer(prn) : "";
  vemzo_print_destroy(prn);
  // At most one of the two is set: a '#' inside a string starts no comment, and a quote inside a
  // comment starts no string.
  bool quote = false, comment = false;
  for (size_t i = 0; i < code.size(); i++) {
    char c = code[i];
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (quote) {
      if (c == '\\')
        i++;
      else if (c == '"')
        quote = false;
      continue;
    }
    if (c == '"') {
      quote = true;
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    // A name starts at a letter with no name character before it, so in "_f(" the f is not taken
    // for a name of its own.
    if (!g_ascii_isalpha(c) || (i > 0 && is_name_char(code[i - 1])))
      continue;
    size_t j = i;
    while (j < code.size() && is_name_char(code[j]))
      j++;
    size_t k = j;
    while (k < code.size() && (code[k] == ' ' || code[k] == '\t'))
      k++;
    if (k < code.size() && code[k] == '(') {
      std::string name = code.substr(i, j - i);
      // fn itself is left out, so recursion adds nothing, and so are functions that a package
      // already owns. A name the lookup does not know gives null.
      const UserFunction *g = get_user_function_by_name(name.c_str());
      if (g != nullptr && g != fn && vemzo_function_get_package(g) == nullptr)
        out.push_back(name);
    }
    // The loop's i++ then lands on the character just after the name.
    i = j - 1;
  }
  return out;
}

// Collects the names of key into names, each a defined free function not yet
// in seen; messages name the key.
int take_functions(const Spec &spec, const char *key, std::set<std::string> &seen,
                   std::vector<std::string> &names) {
  // seen is shared by the public and the private list, so a function named in both is refused as
  // listed twice. Names are kept in the order written.
  for (const std::string &n : words_of(spec.get(key))) {
    const UserFunction *fn = get_user_function_by_name(n.c_str());
    if (fn == nullptr) {
      // a private function of a loaded package is no free function either
      return spec.fail(key, E_UNKVAR,
                       "%s: no function '%s' is defined (run the script defining the package's "
                       "functions first)",
                       key, n.c_str());
    }
    if (FunctionPackage *owner = vemzo_function_get_package(fn))
      return spec.fail(key, E_INVARG, "%s: '%s' belongs to the package %s", key, n.c_str(),
                       function_package_get_name(owner));
    if (!seen.insert(n).second)
      return spec.fail(key, E_INVARG, "%s: '%s' is listed twice", key, n.c_str());
    names.push_back(n);
  }
  return 0;
}

// Owns a list of names and lends it out as the char ** that the package functions take.
struct Names {
  std::vector<std::string> v;
  std::vector<char *> ptrs;
  char **c() {
    // Built anew at each call, because the pointers aim into the strings of v and are no longer
    // good once v changes. The list ends in a null pointer that n() does not count; an empty list
    // gives nullptr.
    ptrs.clear();
    for (std::string &s : v)
      ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return v.empty() ? nullptr : ptrs.data();
  }
  int n() const { return static_cast<int>(v.size()); }
};

// Runs before any function is looked up or package made, so there is nothing to undo when it
// fails. has() is false for an empty value, so "author =" counts as missing.
int check_required(const Spec &spec) {
  for (const char *k : {"author", "version", "date", "description", "public"})
    if (!spec.has(k))
      return spec.fail(nullptr, E_DATA, "the package needs %s %s (\"%s = ...\")",
                       std::strcmp(k, "public") == 0 ? "at least one" : "its",
                       std::strcmp(k, "public") == 0 ? "public function" : k, k);
  if (!spec.has("help"))
    return spec.fail(nullptr, E_DATA, "the package needs help (\"help = file\")");
  if (!spec.has("sample-script"))
    return spec.fail(nullptr, E_DATA,
                     "the package needs a sample script (\"sample-script = file\")");
  if (!valid_version(spec.get("version")))
    return spec.fail("version", E_INVARG, "Invalid version string: use numbers and '.' only");
  const std::string &email = spec.get("email");
  if (!email.empty() &&
      (email.find(' ') != std::string::npos || email.find('@') == std::string::npos))
    return spec.fail("email", E_INVARG, "Please supply a valid email address");
  return 0;
}

// The properties of the package taken from the .spec file's texts and codes.
int set_properties(const Spec &spec, FunctionPackage *pkg, bool *uses_pdf) {
  std::string help, gui_help, sample;
  const std::string &helpname = spec.get("help");
  *uses_pdf = g_str_has_suffix(helpname.c_str(), ".pdf");
  // A PDF is not read as text: "help = guide.pdf" makes the help property "pdfdoc:guide.pdf".
  // aux_path is called just to judge the name, and the path it builds is dropped.
  if (*uses_pdf) {
    std::string dummy;
    if (int err = aux_path(spec, "help", dummy))
      return err;
    help = "pdfdoc:" + helpname;
  } else if (int err = read_aux(spec, "help", help)) {
    return err;
  }
  if (spec.has("gui-help"))
    if (int err = read_aux(spec, "gui-help", gui_help))
      return err;
  if (int err = read_aux(spec, "sample-script", sample))
    return err;

  // The codes are all worked out and checked before the package is touched below. A key left out
  // keeps its starting value, 0 or, for the data requirement, FN_NEEDS_DATA.
  int minver = 0;
  if (spec.has("min-version")) {
    minver = version_code(spec.get("min-version"));
    if (minver < 0)
      return spec.fail("min-version", E_INVARG,
                       "min-version: '%s' is no program version (such as 2026a or 1.9.12)",
                       spec.get("min-version").c_str());
  }
  int dreq = FN_NEEDS_DATA;
  if (spec.has("data-requirement")) {
    dreq = data_requirement(spec.get("data-requirement"));
    if (dreq < 0)
      return spec.fail("data-requirement", E_INVARG,
                       "data-requirement: '%s' is none of needs-time-series-data, needs-qm-data, "
                       "needs-panel-data and no-data-ok",
                       spec.get("data-requirement").c_str());
  }
  int mreq = 0;
  if (spec.has("model-requirement")) {
    mreq = vemzo_command_number(spec.get("model-requirement").c_str());
    if (mreq <= 0)
      return spec.fail("model-requirement", E_INVARG, "model-requirement: '%s' is not a command",
                       spec.get("model-requirement").c_str());
  }
  int access = 0;
  if (spec.has("wants-data-access")) {
    const std::string &w = spec.get("wants-data-access");
    if (w != "true" && w != "false")
      return spec.fail("wants-data-access", E_INVARG,
                       "wants-data-access: '%s' is neither true nor false", w.c_str());
    access = w == "true";
  }
  std::vector<std::string> deps = words_of(spec.get("depends"));
  // Without a depends line deps is empty, so any provider is refused.
  if (spec.has("provider")) {
    bool found = false;
    for (const std::string &d : deps)
      found = found || d == spec.get("provider");
    if (!found)
      return spec.fail("provider", E_INVARG, "provider: '%s' is not among the dependencies",
                       spec.get("provider").c_str());
  }
  std::vector<std::string> files = words_of(spec.get("data-files"));
  // Points into spec's own text, not into a copy; get() returns a reference, so the pointer holds
  // through the call below. A missing or empty key gives null.
  auto text_or_null = [&](const char *key) -> const char * {
    return spec.has(key) ? spec.get(key).c_str() : nullptr;
  };
  auto or_null = [](const std::string &s) -> const char * {
    return s.empty() ? nullptr : s.c_str();
  };
  // Names and values alternate, the strings first and then the int codes, so each value must have
  // the type its name calls for. The end mark is a typed null pointer because a plain 0 would pass
  // through the variadic arguments as an int. "lives-in-subdir" becomes 1 as soon as a PDF or a
  // data file belongs to the package.
  int err = function_package_set_properties(
      pkg, "author", text_or_null("author"), "email", text_or_null("email"), "version",
      text_or_null("version"), "date", text_or_null("date"), "description",
      text_or_null("description"), "tags", text_or_null("tags"), "help", or_null(help),
      "sample-script", or_null(sample), "gui-help", or_null(gui_help), "help-fname",
      *uses_pdf ? nullptr : text_or_null("help"), "gui-help-fname", text_or_null("gui-help"),
      "sample-fname", text_or_null("sample-script"), "label", text_or_null("label"),
      "menu-attachment", text_or_null("menu-attachment"), "R-depends", text_or_null("R-depends"),
      "provider", text_or_null("provider"), "data-requirement", dreq, "min-version", minver,
      "model-requirement", mreq, "wants-data-access", access, "lives-in-subdir",
      (*uses_pdf || !files.empty()) ? 1 : 0, static_cast<const char *>(nullptr));
  if (err)
    return err;
  Names d{deps, {}}, f{files, {}};
  if (!deps.empty() && (err = function_package_set_depends(pkg, d.c(), d.n())) != 0)
    return err;
  if (!files.empty() && (err = function_package_set_data_files(pkg, f.c(), f.n())) != 0)
    return err;
  return 0;
}

// The flags of the public functions, the must-assign list and the roles.
int set_function_attributes(const Spec &spec, FunctionPackage *pkg, const Names &pub) {
  std::map<std::string, int> flags; // bit 1 no-print, 2 menu-only, 4 must-assign
  const char *flag_keys[] = {"no-print", "menu-only", "must-assign"};
  Names assign;
  for (int b = 0; b < 3; b++) {
    for (const std::string &n : words_of(spec.get(flag_keys[b]))) {
      bool is_pub = false;
      for (const std::string &p : pub.v)
        is_pub = is_pub || p == n;
      if (!is_pub)
        return spec.fail(flag_keys[b], E_INVARG, "%s: '%s' is not a public function of the package",
                         flag_keys[b], n.c_str());
      // Each list adds its own bit: a function under both no-print and must-assign ends with 1 | 4
      // = 5, which the loop below takes apart as 1, 0, 1.
      flags[n] |= 1 << b;
      if (b == 2)
        assign.v.push_back(n);
    }
  }
  for (const auto &[name, bits] : flags)
    if (UserFunction *fn = get_function_from_package(name.c_str(), pkg))
      user_func_set_flags(fn, bits & 1, (bits >> 1) & 1, (bits >> 2) & 1);
  if (!assign.v.empty())
    if (int err = function_package_set_must_assign(pkg, assign.c(), assign.n()))
      return err;
  // Roles count from 1 up to and including N_PACKAGE_ROLES. A role's key is also its key in the
  // spec file, and the value names the function that fills it.
  for (int r = 1; r <= N_PACKAGE_ROLES; r++) {
    const char *key = package_role_get_key(r);
    if (!spec.has(key))
      continue;
    if (int err = function_set_package_role(spec.get(key).c_str(), pkg, key, nullptr)) {
      std::string why = vemzo_errmsg_get();
      return spec.fail(key, err, "%s", why.c_str());
    }
  }
  return 0;
}

} // namespace

// Goes in four steps: parse and check the text, settle which functions belong, create the package,
// fill in its properties and attributes. Before function_package_new a failure just returns
// nullptr with *err set; after it, the package has to be unloaded again. err must not be null,
// while prn may be.
FunctionPackage *function_package_from_spec(const char *specname, const char *vpkname,
                                            PrintBuffer *prn, int *err) {
  Spec spec;
  *err = parse_spec(specname, spec);
  if (!*err)
    *err = check_required(spec);
  if (*err)
    return nullptr;
  std::set<std::string> seen;
  Names pub, priv;
  *err = take_functions(spec, "public", seen, pub.v);
  // Uses count() and not has(): a line "private =" without names is a list too, an empty one, and
  // so switches the search below off.
  if (!*err && spec.values.count("private")) {
    *err = take_functions(spec, "private", seen, priv.v);
  } else if (!*err) {
    // without a private list: the free functions the public ones need
    std::vector<std::string> todo = pub.v;
    // Follows calls of calls: if public f calls g and g calls h, f adds g and then g adds h. seen
    // holds the public names already and lets each name in once, which keeps public functions out
    // of priv and ends the loop even when functions call each other.
    while (!todo.empty()) {
      std::string n = todo.back();
      todo.pop_back();
      for (const std::string &c : called_free_functions(get_user_function_by_name(n.c_str())))
        if (seen.insert(c).second) {
          priv.v.push_back(c);
          todo.push_back(c);
        }
    }
  }
  if (*err)
    return nullptr;
  FunctionPackage *pkg = function_package_new(vpkname, pub.c(), pub.n(), priv.c(), priv.n(), err);
  if (pkg == nullptr)
    return nullptr;
  bool uses_pdf = false;
  *err = set_properties(spec, pkg, &uses_pdf);
  if (!*err)
    *err = set_function_attributes(spec, pkg, pub);
  if (*err) {
    // give the functions back as they were: free
    std::string why = vemzo_errmsg_get();
    // The message is saved around this call, since unloading may set one of its own.
    function_package_unload_by_filename(vpkname);
    vemzo_errmsg_set(why.c_str());
    return nullptr;
  }
  if (prn != nullptr && !priv.v.empty() && !spec.values.count("private")) {
    pputs(prn, "Private functions (called by the public ones):");
    for (const std::string &n : priv.v)
      pprintf(prn, " %s", n.c_str());
    pputc(prn, '\n');
  }
  return pkg;
}
