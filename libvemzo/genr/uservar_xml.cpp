// The script's user variables (scalars, strings, matrices, lists, bundles
// and arrays, bundles and arrays nested to any depth) written to a session
// folder as "uservars.xml" and read back.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <libxml/tree.h>

#include "libvemzo/genr/genr_internal.h"
#include "libvemzo/xmlutil_internal.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/serialize.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/xmlutil.h"

using namespace vxml;

namespace {

// The writer puts this name on the outermost element and the reader passes the same constant to
// vemzo_xml_open_doc_root, so changing it makes the reader look for a root that earlier saved
// files do not have.
const char *ROOT = "vemzo-user-vars";
const char *FILE_NAME = "uservars.xml";

// The types a saved variable may have, at the top or inside bundles and arrays.
const int SAVED_TYPES[] = {TYPE_SCALAR, TYPE_STRING, TYPE_MATRIX,
                           TYPE_LIST,   TYPE_BUNDLE, TYPE_ARRAY};

void indent_to(FILE *fp, int n) {
  for (int i = 0; i < n; i++) {
    fputc(' ', fp);
  }
}

// Opens the element tag (with its attributes already written by the caller
// after "<tag"), writes the value and closes it.
int put_value(FILE *fp, int indent, const char *tag, const std::string &attrs,
              const genr::Value &v) {
  indent_to(fp, indent);
  // The start tag is left open here because some kinds add further attributes; each case has to
  // write the closing ">" itself before any child.
  fprintf(fp, "<%s%s type=\"%s\"", tag, attrs.c_str(), vemzo_type_get_name(v.type));
  int err = 0;
  switch (v.type) {
  case TYPE_SCALAR:
    attr_double(fp, "value", v.x);
    fputs("/>\n", fp);
    // A scalar lives wholly in its attribute and the element closes itself, so this returns before
    // the shared end tag below.
    return 0;
  case TYPE_STRING:
    fputs(">\n", fp);
    put_text(fp, indent + 1, "text", v.str ? v.str->c_str() : "");
    break;
  case TYPE_MATRIX:
    fputs(">\n", fp);
    if (v.m) {
      put_matrix(fp, indent + 1, v.m.get(), nullptr);
    }
    break;
  case TYPE_LIST:
    fputs(">\n", fp);
    put_list(fp, indent + 1, "ints", v.list ? v.list->data() : nullptr);
    break;
  case TYPE_SERIES: {
    // a bundle's series member: its own values
    fputs(">\n", fp);
    size_t n = v.sown ? v.sown->size() : 0;
    put_doubles(fp, indent + 1, "doubles", v.sown ? v.sown->data() : nullptr, n);
    break;
  }
  case TYPE_BUNDLE: {
    // The creator has to go out before the ">" since it is an attribute of the bundle's own
    // element.
    const char *creator = vemzo_bundle_get_creator(v.bundle.get());
    if (creator != nullptr) {
      fputs(" creator=\"", fp);
      vemzo_xml_put_string(creator, fp);
      fputc('"', fp);
    }
    fputs(">\n", fp);
    if (v.bundle) {
      for (const auto &[key, member] : v.bundle->items) {
        // Keys are encoded before they are placed in the attribute text, and a null result stops
        // the save with E_DATA. The encoded copy is freed as soon as it has been joined into the
        // string.
        char *k = vemzo_xml_encode(key.c_str());
        if (k == nullptr) {
          vemzo_errmsg_set("A bundle key that is not valid UTF-8 cannot be saved");
          return E_DATA;
        }
        std::string a = std::string(" key=\"") + k + "\"";
        g_free(k);
        err = put_value(fp, indent + 1, "member", a, member);
        if (err) {
          return err;
        }
      }
    }
    break;
  }
  case TYPE_ARRAY:
    // The element type is stored on the array itself, so an empty array keeps its type when read
    // back. A missing array is written as an empty one of strings.
    fprintf(fp, " elemtype=\"%s\">\n",
            vemzo_type_get_name(v.array ? v.array->elem_type : TYPE_STRING));
    if (v.array) {
      for (const genr::Value &e : v.array->items) {
        err = put_value(fp, indent + 1, "elem", "", e);
        if (err) {
          return err;
        }
      }
    }
    break;
  default:
    vemzo_errmsg_sprintf("A value of type %s cannot be saved", vemzo_type_get_name(v.type));
    return E_TYPES;
  }
  indent_to(fp, indent);
  fprintf(fp, "</%s>\n", tag);
  return 0;
}

// Compares against the same vemzo_type_get_name strings that put_value writes, so any type to be
// read back must be in this table. No match gives 0, the same result node_type gives for a missing
// attribute.
int type_from_name(const char *s) {
  const int all[] = {TYPE_SCALAR, TYPE_STRING, TYPE_MATRIX, TYPE_LIST,
                     TYPE_BUNDLE, TYPE_ARRAY,  TYPE_SERIES};
  for (int t : all) {
    if (strcmp(s, vemzo_type_get_name(t)) == 0) {
      return t;
    }
  }
  return 0;
}

int node_type(xmlNode *node, const char *attr) {
  char *s = nullptr;
  if (!vemzo_xml_get_prop_as_string(node, attr, &s)) {
    return 0;
  }
  int t = type_from_name(s);
  g_free(s);
  return t;
}

// Rebuilds a value from its element, recursing for members and elements. Cases that return report
// their own result; those that break reach the common "damaged kind" error at the end. On error v
// may be partly filled and callers must not use it.
int get_value(xmlNode *node, xmlDoc *doc, genr::Value &v, bool in_container) {
  v = genr::Value();
  v.type = node_type(node, "type");
  int err = 0;
  switch (v.type) {
  case TYPE_SCALAR:
    return need_double(node, "value", &v.x);
  case TYPE_STRING: {
    char *s = nullptr;
    err = get_string(node, doc, "text", &s);
    // The string is created even when no text was found, so store_value can dereference v.str
    // without a check.
    v.str = std::make_shared<std::string>(s != nullptr ? s : "");
    g_free(s);
    return err;
  }
  case TYPE_MATRIX: {
    xmlNode *mn = vemzo_xml_child(node, "matrix");
    if (mn == nullptr) {
      break;
    }
    Matrix *m = get_matrix(mn, doc, &err);
    if (m != nullptr) {
      v.m = genr::wrap_matrix(m);
    }
    return err;
  }
  case TYPE_LIST: {
    std::vector<int> l;
    xmlNode *ln = vemzo_xml_child(node, "ints");
    if (ln != nullptr) {
      err = get_ints(ln, doc, l);
    }
    // A list in memory carries its length in front, while the vector filled from the file is
    // treated as holding just the members: 3, 5 becomes 2, 3, 5. This also makes an empty list the
    // single entry 0.
    l.insert(l.begin(), static_cast<int>(l.size()));
    v.list = std::make_shared<std::vector<int>>(std::move(l));
    return err;
  }
  case TYPE_SERIES: {
    // Series are accepted only inside a container; a top-level one is rejected, matching their
    // absence from SAVED_TYPES.
    if (!in_container) {
      break;
    }
    auto x = std::make_shared<std::vector<double>>();
    xmlNode *dn = vemzo_xml_child(node, "doubles");
    if (dn != nullptr) {
      err = get_doubles(dn, doc, *x);
    }
    // The view must be taken before the move, which leaves x null. Moving the shared pointer does
    // not move the doubles, so the address stays valid as long as sown holds them.
    v.sview = x->data();
    v.sown = std::move(x);
    return err;
  }
  case TYPE_BUNDLE: {
    v.bundle = std::shared_ptr<Bundle>(vemzo_bundle_new(), vemzo_bundle_destroy);
    char *creator = nullptr;
    if (vemzo_xml_get_prop_as_string(node, "creator", &creator)) {
      vemzo_bundle_set_creator(v.bundle.get(), creator);
      g_free(creator);
    }
    for (xmlNode *c = node->children; c != nullptr && !err; c = c->next) {
      // Line breaks and indents between elements can appear as text nodes, so anything that is not
      // a "member" is passed over.
      if (!is(c, "member")) {
        continue;
      }
      char *key = nullptr;
      if (!vemzo_xml_get_prop_as_string(c, "key", &key) || *key == '\0') {
        g_free(key);
        vemzo_errmsg_set("Saved user variables: a bundle member without a key");
        return E_DATA;
      }
      genr::Value mv;
      err = get_value(c, doc, mv, true);
      if (!err) {
        // A member is stored only once it has been read in full; a repeated key replaces the
        // earlier value.
        v.bundle->items[key] = std::move(mv);
      }
      g_free(key);
    }
    return err;
  }
  case TYPE_ARRAY: {
    auto a = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
    a->elem_type = node_type(node, "elemtype");
    // Just these four kinds may be array elements, so an unknown, missing or scalar element type
    // is refused before any element is read.
    if (a->elem_type != TYPE_STRING && a->elem_type != TYPE_MATRIX && a->elem_type != TYPE_BUNDLE &&
        a->elem_type != TYPE_LIST) {
      break;
    }
    for (xmlNode *c = node->children; c != nullptr && !err; c = c->next) {
      if (!is(c, "elem")) {
        continue;
      }
      genr::Value ev;
      err = get_value(c, doc, ev, true);
      // Each element names its own type too, and it must agree with the array's: a string inside
      // an array of matrices ends in E_DATA.
      if (!err && ev.type != a->elem_type) {
        vemzo_errmsg_set("Saved user variables: an array element of another type");
        return E_DATA;
      }
      a->items.push_back(std::move(ev));
    }
    v.array = a;
    return err;
  }
  default:
    break;
  }
  vemzo_errmsg_set("Saved user variables: a value of an unknown or damaged kind");
  return E_DATA;
}

// Hands the value of v to the store under name (user_var_add_or_replace
// takes over a plain pointer for each kind).
int store_value(const char *name, genr::Value &v) {
  void *p = nullptr;
  switch (v.type) {
  case TYPE_SCALAR:
    p = g_memdup2(&v.x, sizeof(double));
    break;
  case TYPE_STRING:
    p = g_strdup(v.str->c_str());
    break;
  case TYPE_MATRIX:
    p = vemzo_matrix_copy(v.m.get());
    break;
  case TYPE_LIST: {
    // The vector includes the leading length, so 2, 3, 5 asks for a list of 2 members and then
    // copies all three ints, the length among them.
    int *l = vemzo_list_new(static_cast<int>(v.list->size()) - 1);
    std::copy(v.list->begin(), v.list->end(), l);
    p = l;
    break;
  }
  case TYPE_BUNDLE:
    p = vemzo_bundle_copy(v.bundle.get());
    break;
  case TYPE_ARRAY: {
    auto *a = new VArray;
    a->elem_type = v.array->elem_type;
    a->items = v.array->items;
    p = a;
    break;
  }
  default:
    return E_TYPES;
  }
  int err = user_var_add_or_replace(name, v.type, p);
  if (err == E_BADNAME) {
    vemzo_errmsg_sprintf("Saved user variables: '%s' is not a valid name", name);
  }
  return err;
}

// The file of the user variables in dirname; "" (message set) without a folder.
std::string uservars_path(const char *dirname) {
  if (dirname == nullptr || *dirname == '\0') {
    vemzo_errmsg_set("No folder given for the user variables");
    return "";
  }
  char *p = g_build_filename(dirname, FILE_NAME, nullptr);
  std::string s(p);
  g_free(p);
  return s;
}

} // namespace

int serialize_user_vars(const char *dirname) {
  std::string path = uservars_path(dirname);
  if (path.empty()) {
    return E_INVARG;
  }
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open_private(path.c_str(), &err);
  if (af == nullptr) {
    return err;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  vemzo_xml_header(fp);
  fprintf(fp, "<%s>\n", ROOT);
  // Variables are written grouped by type in the order of SAVED_TYPES. After an error the inner
  // loop writes nothing more, but each list of names is still fetched and freed.
  for (int type : SAVED_TYPES) {
    int n = 0;
    char **names = user_var_names_for_type(type, &n);
    for (int i = 0; i < n && !err; i++) {
      genr::Value *v = genr::store_lookup(names[i]);
      // The program's own temporaries ("_vzerrno"...) are no user's.
      if (v == nullptr || v->type != type || !vemzo_is_valid_varname(names[i])) {
        continue;
      }
      err = put_value(fp, 1, "var", std::string(" name=\"") + names[i] + "\"", *v);
    }
    g_strfreev(names);
  }
  fprintf(fp, "</%s>\n", ROOT);
  // The error is checked only after all writing is done, so a failed save is aborted and never
  // committed.
  if (err) {
    vemzo_atomic_file_abort(af);
    return err;
  }
  return vemzo_atomic_file_commit(af);
}

int deserialize_user_vars(const char *dirname) {
  std::string path = uservars_path(dirname);
  if (path.empty()) {
    return E_INVARG;
  }
  // A missing file counts as success and leaves the store untouched.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    return 0; // a session without user variables
  }
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  int err = vemzo_xml_open_doc_root(path.c_str(), ROOT, &doc, &root);
  // When opening failed, root must not be dereferenced, so the loop starts from null and falls
  // through to the cleanup.
  for (xmlNode *c = err ? nullptr : root->children; c != nullptr && !err; c = c->next) {
    if (!is(c, "var")) {
      continue;
    }
    char *name = nullptr;
    if (!vemzo_xml_get_prop_as_string(c, "name", &name)) {
      vemzo_errmsg_set("Saved user variables: a variable without a name");
      err = E_DATA;
      break;
    }
    genr::Value v;
    err = get_value(c, doc, v, false);
    if (!err) {
      // Each variable goes into the store as soon as it is read, so those ahead of a damaged entry
      // are already there when the error is returned.
      err = store_value(name, v);
    }
    g_free(name);
  }
  vemzo_xml_free_doc(doc);
  return err;
}
