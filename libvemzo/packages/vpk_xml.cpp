// The .vpk file: an XML document of our own (see docs/formats.md). The
// reader is strict: an element, attribute or value it does not know is an
// error naming the file, never skipped, and nothing in the file is run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <glib.h>
#include <libxml/tree.h>

#include "libvemzo/packages/vpk_internal.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/xmlutil.h"

namespace {

// Reads a package file into a FunctionPackage and writes one back. read_file checks the root's
// attributes, then walks its children once, handing function elements to read_function and name
// lists to read_name_list, and last checks what needs the whole file, such as roles naming real
// functions. The first error stops the work and its message is kept. write_file tests the texts
// before it opens an atomic file, then writes the elements in a fixed order. Both directions take
// their keys from text_keys and int_props.
const char *ROOT = "vemzo-package";
// The reader accepts this number alone, so raising it makes files written with the earlier number
// unreadable.
const int FORMAT = 1;

// What one file may hold: far above any real package, low enough that a
// hostile file cannot make the program build millions of records.
const size_t MAX_FUNCTIONS = 2000;
// The caps are tested before an entry is added: with 1000 data files the list is full but valid,
// and the 1001st is refused.
const size_t MAX_FILES = 1000;
const size_t MAX_DEPENDS = 100;

// These are the same keys as role_keys in roles.cpp, in another order. Here the order sets only
// where the writer puts them. A role added there must be added here too, or the reader refuses its
// element as unknown.
const char *ROLE_KEYS[] = {"gui-main",     "bundle-print", "bundle-plot",  "bundle-test",
                           "bundle-fcast", "bundle-extra", "gui-precheck", "plot-precheck",
                           "list-maker",   "R-setup",      "ui-maker"};

// The type is tested first because libxml2 gives other nodes names as well, such as "text" for a
// text node.
bool is(const xmlNode *n, const char *name) {
  return n->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

std::string node_name(const xmlNode *n) {
  return reinterpret_cast<const char *>(n->name);
}

// fmt must hold exactly one %s, for what; the file name is put in front, so "unknown element %s"
// becomes "%s: unknown element %s". Text from the file goes in as an argument and not as part of
// fmt, so a percent sign in it is printed as it stands.
int fail(const char *fname, const char *fmt, const std::string &what) {
  std::string m = std::string("%s: ") + fmt;
  vemzo_errmsg_sprintf(m.c_str(), fname, what.c_str());
  return E_PKGINVAL;
}

// libxml2 returns a new string that must be released with xmlFree, so it is copied first. A null
// result becomes an empty string.
std::string content(xmlNode *n) {
  xmlChar *c = xmlNodeGetContent(n);
  std::string s = c != nullptr ? reinterpret_cast<const char *>(c) : "";
  xmlFree(c);
  return s;
}

// Every attribute of n must be one of allowed.
int check_attrs(const char *fname, xmlNode *n, std::initializer_list<const char *> allowed) {
  // An empty allowed list refuses every attribute, which is how the plain text elements and the
  // lists are checked.
  for (xmlAttr *a = n->properties; a != nullptr; a = a->next) {
    bool ok = false;
    for (const char *k : allowed) {
      ok = ok || std::strcmp(reinterpret_cast<const char *>(a->name), k) == 0;
    }
    if (!ok) {
      return fail(fname, "unknown attribute %s",
                  node_name(n) + "/@" + reinterpret_cast<const char *>(a->name));
    }
  }
  return 0;
}

// Elements that hold only text must not hold elements.
int check_text_only(const char *fname, xmlNode *n) {
  // Looking at direct children is enough, since one element there is already an error. Without
  // this check content() would join the text of nested elements and drop their tags unnoticed.
  for (xmlNode *c = n->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      return fail(fname, "element %s inside a text element", node_name(n) + "/" + node_name(c));
    }
  }
  return 0;
}

// A missing attribute is no error and leaves *out as it was, so the defaults in FunctionPackage
// stand. A value that is present must lie within lo and hi: lives-in-subdir="2" fails because hi
// is 1.
int get_int(const char *fname, xmlNode *n, const char *key, int lo, int hi, int *out) {
  if (xmlHasProp(n, reinterpret_cast<const xmlChar *>(key)) == nullptr) {
    return 0;
  }
  int v = 0;
  if (!vemzo_xml_get_prop_as_int(n, key, &v) || v < lo || v > hi) {
    // The attribute is read again as a string so that the message can show what the file really
    // holds.
    char *s = nullptr;
    vemzo_xml_get_prop_as_string(n, key, &s);
    std::string what = std::string(key) + "=\"" + (s != nullptr ? s : "") + "\"";
    g_free(s);
    vemzo_errmsg_sprintf("%s: bad value %s (a whole number from %d to %d is needed)", fname,
                         what.c_str(), lo, hi);
    return E_PKGINVAL;
  }
  *out = v;
  return 0;
}

int get_flag(const char *fname, xmlNode *n, const char *key, bool *out) {
  // Starting from the current value keeps the flag unchanged when get_int finds no attribute.
  int v = *out ? 1 : 0;
  int err = get_int(fname, n, key, 0, 1, &v);
  *out = v != 0;
  return err;
}

int get_name(const char *fname, xmlNode *n, std::string *out) {
  char *s = nullptr;
  // A missing name and an empty one give the same error. The order matters, as *s may be read only
  // once the call has succeeded.
  if (!vemzo_xml_get_prop_as_string(n, "name", &s) || *s == '\0') {
    g_free(s);
    return fail(fname, "element %s without a name", node_name(n));
  }
  *out = s;
  g_free(s);
  return 0;
}

// A data file's name must stay inside the package's folder.
bool safe_relative_name(const std::string &s) {
  // Backslash and colon are refused as well as a leading slash, because on Windows they can form a
  // path separator or a drive prefix.
  if (s.empty() || s[0] == '/' || s.find('\\') != std::string::npos ||
      s.find(':') != std::string::npos) {
    return false;
  }
  size_t a = 0;
  // The bound includes s.size() so that a trailing slash is caught: for "a/" the second round
  // starts at 2, finds no slash and takes an empty part. "data/x.csv" gives "data" and "x.csv" and
  // passes.
  while (a <= s.size()) {
    size_t b = s.find('/', a);
    if (b == std::string::npos) {
      b = s.size();
    }
    std::string part = s.substr(a, b - a);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    a = b + 1;
  }
  // The bytes are taken as unsigned; as signed values, the bytes of non-ASCII UTF-8 letters would
  // be negative and fail the test.
  for (unsigned char c : s) {
    if (c < 0x20) {
      return false;
    }
  }
  return true;
}

// One to 31 characters are allowed. The GLib ASCII tests ignore the locale, so a name is judged
// alike on every system. valid_package_name uses the same rule.
bool valid_function_name(const std::string &s) {
  if (s.empty() || s.size() >= 32 || !g_ascii_isalpha(s[0])) {
    return false;
  }
  for (char c : s) {
    if (!g_ascii_isalnum(c) && c != '_') {
      return false;
    }
  }
  return true;
}

// f may be partly filled when an error is returned, so the caller adds it to the package only on
// success.
int read_function(const char *fname, xmlNode *n, PkgFunction &f) {
  int err = check_attrs(fname, n, {"name", "private", "no-print", "menu-only", "must-assign"});
  if (!err)
    err = get_name(fname, n, &f.name);
  if (!err && !valid_function_name(f.name)) {
    err = fail(fname, "invalid function name '%s'", f.name);
  }
  if (!err)
    err = get_flag(fname, n, "private", &f.is_private);
  if (!err)
    err = get_flag(fname, n, "no-print", &f.noprint);
  if (!err)
    err = get_flag(fname, n, "menu-only", &f.menu_only);
  if (!err)
    err = get_flag(fname, n, "must-assign", &f.must_assign);
  bool have_code = false, have_help = false;
  for (xmlNode *c = n->children; c != nullptr && !err; c = c->next) {
    if (c->type == XML_TEXT_NODE) {
      const char *t = reinterpret_cast<const char *>(c->content);
      // strspn gives the index of the first character that is not white space. If that is the
      // closing zero, the text is only the indentation between elements.
      if (t != nullptr && t[std::strspn(t, " \t\r\n")] != '\0') {
        err = fail(fname, "stray text in function %s", f.name);
      }
      continue;
    }
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    // The pointer picks the flag for this kind of element, so one branch can catch duplicates of
    // both; null means the element is neither code nor help.
    bool *seen = is(c, "code") ? &have_code : is(c, "help") ? &have_help : nullptr;
    if (seen == nullptr) {
      err = fail(fname, "unknown element %s", "function/" + node_name(c));
    } else if (*seen) {
      err = fail(fname, "element %s given twice", "function/" + node_name(c));
    } else {
      *seen = true;
      err = check_attrs(fname, c, {});
      if (!err)
        err = check_text_only(fname, c);
      // The conditional picks which member receives the text. White space inside the element is
      // kept as part of it.
      if (!err)
        (is(c, "code") ? f.code : f.help) = content(c);
    }
  }
  // Help may be missing, but a function without a code element would have no definition to use.
  if (!err && !have_code) {
    err = fail(fname, "function %s has no code", f.name);
  }
  return err;
}

// Collects the name attribute of each item element, in file order and with duplicates kept. Only
// an empty name is refused here; read_file applies the stricter rules for packages and files.
int read_name_list(const char *fname, xmlNode *n, const char *item, size_t cap,
                   std::vector<std::string> &out) {
  int err = check_attrs(fname, n, {});
  for (xmlNode *c = n->children; c != nullptr && !err; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    if (!is(c, item)) {
      err = fail(fname, "unknown element %s", node_name(n) + "/" + node_name(c));
      break;
    }
    std::string name;
    err = check_attrs(fname, c, {"name"});
    if (!err)
      err = get_name(fname, c, &name);
    if (!err && out.size() >= cap) {
      vemzo_errmsg_sprintf("%s: more than %zu %s entries", fname, cap, node_name(n).c_str());
      err = E_PKGINVAL;
    }
    if (!err)
      out.push_back(name);
  }
  return err;
}

} // namespace

namespace vpk {

bool xml_text_ok(const std::string &s) {
  // The length is passed so that a zero byte inside the string is found invalid, where c_str()
  // alone would hide everything after it.
  if (!g_utf8_validate(s.c_str(), static_cast<gssize>(s.size()), nullptr)) {
    return false;
  }
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
      return false;
    }
  }
  return true;
}

const std::vector<std::string> &text_keys() {
  // The list is built once, on first use. The role keys go in after the general ones, so a role's
  // name is read and written like any other text.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {
        "author",   "email",           "version",       "date",        "description", "tags",
        "label",    "menu-attachment", "provider",      "R-depends",   "help",        "help-fname",
        "gui-help", "gui-help-fname",  "sample-script", "sample-fname"};
    for (const char *r : ROLE_KEYS) {
      k.push_back(r);
    }
    return k;
  }();
  return keys;
}

const std::vector<IntProp> &int_props() {
  // Member pointers let the reader and the writer loop over one table. A new property also needs
  // its key in the attribute list that read_file checks on the root, or files that carry it are
  // refused.
  static const std::vector<IntProp> props = {
      {"min-version", &FunctionPackage::minver, 0, 99999},
      {"data-requirement", &FunctionPackage::dreq, 0, 4},
      {"model-requirement", &FunctionPackage::mreq, 0, 9999},
      {"lives-in-subdir", &FunctionPackage::in_subdir, 0, 1},
      {"wants-data-access", &FunctionPackage::data_access, 0, 1}};
  return props;
}

bool is_text_key(const std::string &key) {
  const auto &keys = text_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool is_role_key(const std::string &key) {
  for (const char *r : ROLE_KEYS) {
    if (key == r) {
      return true;
    }
  }
  return false;
}

bool valid_package_name(const std::string &name) {
  return valid_function_name(name);
}

// pkg should be fresh, since the lists are appended to and missing attributes keep the values
// already there. On an error it may hold part of the file and should not be used.
int read_file(const char *fname, FunctionPackage &pkg) {
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  int err = vemzo_xml_open_doc_root(fname, ROOT, &doc, &root);
  if (err) {
    if (err == E_DATA && doc == nullptr) {
      // keep the reader's message (it names the file), as a package error
      err = E_PKGINVAL;
    }
    return err;
  }
  int format = 0;
  err = check_attrs(fname, root,
                    {"format", "name", "min-version", "data-requirement", "model-requirement",
                     "lives-in-subdir", "wants-data-access", "gui-attrs"});
  // The format is tested before the name and the other values, so a file of another format is
  // reported as such and not as one with a bad value.
  if (!err && (!vemzo_xml_get_prop_as_int(root, "format", &format) || format != FORMAT)) {
    vemzo_errmsg_sprintf("%s: not a package of format %d", fname, FORMAT);
    err = E_PKGINVAL;
  }
  if (!err)
    err = get_name(fname, root, &pkg.name);
  if (!err && !valid_package_name(pkg.name)) {
    err = fail(fname, "invalid package name '%s'", pkg.name);
  }
  for (const IntProp &ip : int_props()) {
    // The member pointer in ip selects the field that get_int fills.
    if (!err)
      err = get_int(fname, root, ip.key, ip.lo, ip.hi, &(pkg.*ip.field));
  }
  char *attrs = nullptr;
  if (!err && vemzo_xml_get_prop_as_string(root, "gui-attrs", &attrs)) {
    // Both tests are needed: the first fixes the length, the second requires each character to be
    // a digit or a lowercase a to f, the form write_file produces.
    if (std::strlen(attrs) != 2 * FN_GUI_ATTRS_LEN ||
        std::strspn(attrs, "0123456789abcdef") != 2 * FN_GUI_ATTRS_LEN) {
      err = fail(fname, "bad value gui-attrs=\"%s\" (22 hexadecimal digits are needed)", attrs);
    } else {
      for (int i = 0; i < FN_GUI_ATTRS_LEN; i++) {
        // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
        pkg.gui_attrs[i] = static_cast<unsigned char>(g_ascii_xdigit_value(attrs[2 * i]) * 16 +
                                                      g_ascii_xdigit_value(attrs[2 * i + 1]));
      }
    }
  }
  g_free(attrs);
  // Elements other than functions may appear once and are tracked in seen. Functions may repeat,
  // but their names may not, and fnames also serves the role check at the end.
  std::set<std::string> seen;
  std::set<std::string> fnames;
  for (xmlNode *c = root->children; c != nullptr && !err; c = c->next) {
    if (c->type == XML_TEXT_NODE) {
      const char *t = reinterpret_cast<const char *>(c->content);
      if (t != nullptr && t[std::strspn(t, " \t\r\n")] != '\0') {
        err = fail(fname, "stray text in %s", ROOT);
      }
      continue;
    }
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    std::string name = node_name(c);
    if (name == "function") {
      // The count is tested before the element is read, so no work is spent on a function past the
      // limit.
      if (pkg.file_funcs.size() >= MAX_FUNCTIONS) {
        vemzo_errmsg_sprintf("%s: more than %zu functions", fname, MAX_FUNCTIONS);
        err = E_PKGINVAL;
        break;
      }
      PkgFunction f;
      err = read_function(fname, c, f);
      // insert reports false in second when the name is already there, whether the earlier
      // function was public or private.
      if (!err && !fnames.insert(f.name).second) {
        err = fail(fname, "function %s given twice", f.name);
      }
      if (!err) {
        (f.is_private ? pkg.priv : pkg.pub).push_back(f.name);
        if (f.must_assign) {
          pkg.assign.push_back(f.name);
        }
        // The move comes last because the lines above still read f.name. file_funcs keeps the
        // file's order, with public and private functions mixed.
        pkg.file_funcs.push_back(std::move(f));
      }
      continue;
    }
    if (!seen.insert(name).second) {
      err = fail(fname, "element %s given twice", name);
    } else if (name == "depends") {
      err = read_name_list(fname, c, "package", MAX_DEPENDS, pkg.depends);
      for (const std::string &d : pkg.depends) {
        // Testing err first keeps the message of the first bad name when several follow.
        if (!err && !valid_package_name(d)) {
          err = fail(fname, "invalid package name '%s' among the dependencies", d);
        }
      }
    } else if (name == "data-files") {
      err = read_name_list(fname, c, "file", MAX_FILES, pkg.data_files);
      for (const std::string &d : pkg.data_files) {
        if (!err && !safe_relative_name(d)) {
          err = fail(fname, "data file name '%s' leaves the package's folder", d);
        }
      }
    } else if (is_text_key(name)) {
      err = check_attrs(fname, c, {});
      if (!err)
        err = check_text_only(fname, c);
      if (!err)
        pkg.texts[name] = content(c);
    } else {
      err = fail(fname, "unknown element %s", name);
    }
  }
  // Roles can be checked only after the walk, because role elements may stand before the functions
  // they name, as they do in files from write_file. An empty role element fails too, since no
  // function has an empty name.
  for (const auto &kv : pkg.texts) {
    if (!err && is_role_key(kv.first) && fnames.count(kv.second) == 0) {
      vemzo_errmsg_sprintf("%s: %s names %s, which is not a function of the package", fname,
                           kv.first.c_str(), kv.second.c_str());
      err = E_PKGINVAL;
    }
  }
  if (!err && pkg.pub.empty()) {
    err = fail(fname, "%s", "the package has no public function");
  }
  // Once the document is open, errors set err and fall through to this point instead of returning,
  // so the tree is freed on each path.
  vemzo_xml_free_doc(doc);
  return err;
}

int write_file(const FunctionPackage &pkg, const std::vector<PkgFunction> &funcs,
               const char *path) {
  // a text XML cannot hold would make a file that does not read back:
  // refuse it before anything is written
  std::vector<std::pair<std::string, const std::string *>> texts;
  // Only pointers to the texts are collected, which avoids copying the code of every function; pkg
  // and funcs outlive the list.
  for (const auto &kv : pkg.texts) {
    texts.emplace_back(kv.first, &kv.second);
  }
  for (const PkgFunction &f : funcs) {
    texts.emplace_back("the help of " + f.name, &f.help);
    texts.emplace_back("the code of " + f.name, &f.code);
  }
  for (const auto &[what, text] : texts) {
    if (!xml_text_ok(*text)) {
      vemzo_errmsg_sprintf("%s: %s is not valid UTF-8 or holds a control character", path,
                           what.c_str());
      return E_INVARG;
    }
  }
  int err = 0;
  // The output goes through an atomic file, so from here on each path must end in either abort or
  // commit.
  AtomicFile *af = vemzo_atomic_file_open(path, &err);
  if (af == nullptr) {
    return err;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  vemzo_xml_header(fp);
  fprintf(fp, "<%s format=\"%d\" name=\"", ROOT, FORMAT);
  vemzo_xml_put_string(pkg.name.c_str(), fp);
  fputc('"', fp);
  for (const IntProp &ip : int_props()) {
    fprintf(fp, " %s=\"%d\"", ip.key, pkg.*ip.field);
  }
  fputs(" gui-attrs=\"", fp);
  // Two lowercase digits per byte, with a leading zero where needed, give the exact length the
  // reader asks for: 10 is written as 0a.
  for (unsigned char b : pkg.gui_attrs) {
    fprintf(fp, "%02x", b);
  }
  fputs("\">\n", fp);
  // The text follows its tag without a line break, because the reader would take added white space
  // as part of the value. Tags are written as they are, so they must be fixed key names.
  auto text_el = [fp](const std::string &tag, const std::string &val, const char *indent) {
    fprintf(fp, "%s<%s>", indent, tag.c_str());
    vemzo_xml_put_string(val.c_str(), fp);
    fprintf(fp, "</%s>\n", tag.c_str());
  };
  // Going through text_keys and not through the map gives a fixed order. It also means that a text
  // under a key outside that list is not written. The sample script is held back for the end.
  for (const std::string &k : text_keys()) {
    auto it = pkg.texts.find(k);
    if (it != pkg.texts.end() && k != "sample-script") {
      text_el(k, it->second, " ");
    }
  }
  auto list_el = [fp](const char *tag, const char *item, const std::vector<std::string> &v) {
    // An empty list gets no element, and the reader leaves its list empty when the element is
    // absent.
    if (v.empty()) {
      return;
    }
    fprintf(fp, " <%s>\n", tag);
    for (const std::string &s : v) {
      fprintf(fp, "  <%s name=\"", item);
      vemzo_xml_put_string(s.c_str(), fp);
      fputs("\"/>\n", fp);
    }
    fprintf(fp, " </%s>\n", tag);
  };
  list_el("depends", "package", pkg.depends);
  list_el("data-files", "file", pkg.data_files);
  for (const PkgFunction &f : funcs) {
    fputs(" <function name=\"", fp);
    vemzo_xml_put_string(f.name.c_str(), fp);
    fputc('"', fp);
    // Flags are written only when set; the reader leaves a missing one false.
    if (f.is_private)
      fputs(" private=\"1\"", fp);
    if (f.noprint)
      fputs(" no-print=\"1\"", fp);
    if (f.menu_only)
      fputs(" menu-only=\"1\"", fp);
    if (f.must_assign)
      fputs(" must-assign=\"1\"", fp);
    fputs(">\n", fp);
    if (!f.help.empty()) {
      text_el("help", f.help, "  ");
    }
    // The code element is written even if it is empty, since the reader refuses a function without
    // one.
    text_el("code", f.code, "  ");
    fputs(" </function>\n", fp);
  }
  auto it = pkg.texts.find("sample-script");
  if (it != pkg.texts.end()) {
    text_el("sample-script", it->second, " ");
  }
  fprintf(fp, "</%s>\n", ROOT);
  // A stream's error flag stays set once a write has failed, so one test here covers the writes
  // above. Abort is called in place of commit, so the incomplete output is not put at path.
  if (ferror(fp)) {
    vemzo_atomic_file_abort(af);
    vemzo_errmsg_sprintf("Couldn't write %s", path);
    return E_FOPEN;
  }
  return vemzo_atomic_file_commit(af);
}

} // namespace vpk
