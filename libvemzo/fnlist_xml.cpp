// The list of function packages a session had loaded ("functions.xml"):
// each package by name and file, so that reopening the session loads them
// again. A package that cannot be loaded any more is an error naming it,
// never skipped.
#include <cstdio>
#include <string>

#include <glib.h>
#include <libxml/tree.h>

#include "libvemzo/xmlutil_internal.h"
#include "vemzo/errors.h"
#include "vemzo/fnpkg.h"
#include "vemzo/paths.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/serialize.h"
#include "vemzo/strings.h"
#include "vemzo/xmlutil.h"

namespace {
// Goes into the opening and closing tags on writing and is the root name handed to
// vemzo_xml_open_doc_root on reading, so the two functions must keep sharing it.
const char *ROOT = "vemzo-functions";
}

// Both argument checks come before the name list is fetched, so their returns have nothing to
// free. With no package loaded the file is still written, as a root element with count="0" and no
// children.
int write_loaded_functions_file(const char *fname, int opt) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name given for the list of function packages");
    return E_INVARG;
  }
  if (opt != 0) {
    vemzo_errmsg_sprintf("write_loaded_functions_file: option %d is not known", opt);
    return E_BADOPT;
  }
  int n = 0;
  char **names = loaded_function_package_names(&n);
  int err = 0;
  // The name array is already held here, so the failure path has to free it as well as the normal
  // one.
  AtomicFile *af = vemzo_atomic_file_open_private(fname, &err);
  if (af == nullptr) {
    strings_array_free(names, n);
    return err;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  vemzo_xml_header(fp);
  fprintf(fp, "<%s count=\"%d\">\n", ROOT, n);
  for (int i = 0; i < n; i++) {
    fputs(" <package name=\"", fp);
    vemzo_xml_put_string(names[i], fp);
    fputs("\" filename=\"", fp);
    vemzo_xml_put_string(get_function_package_path_by_name(names[i]), fp);
    fputs("\"/>\n", fp);
  }
  fprintf(fp, "</%s>\n", ROOT);
  strings_array_free(names, n);
  // The caller learns whether the list was stored from the commit's return value alone.
  return vemzo_atomic_file_commit(af);
}

// Stops at the first entry that fails and returns its error; packages loaded by earlier entries
// stay loaded. The count attribute is not consulted.
int read_session_functions_file(const char *fname) {
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  int err = vemzo_xml_open_doc_root(fname, ROOT, &doc, &root);
  if (err) {
    return err;
  }
  for (xmlNode *c = root->children; c != nullptr && !err; c = c->next) {
    // The line breaks the writer puts between entries come back as text nodes, which must not be
    // taken for bad entries.
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    char *name = nullptr;
    char *path = nullptr;
    if (!vxml::is(c, "package") || !vemzo_xml_get_prop_as_string(c, "name", &name)) {
      vemzo_errmsg_sprintf("%s: an entry that is not a package with a name", fname);
      err = E_DATA;
    } else if (get_function_package_by_name(name) == nullptr) {
      // the file the session used, else the package as installed now
      vemzo_xml_get_prop_as_string(c, "filename", &path);
      // A missing attribute and a file that has since been moved or deleted are treated alike: the
      // stored path is dropped and the package is looked up by name.
      if (path == nullptr || !g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
        g_free(path);
        path = vemzo_function_package_get_path(name, PKG_FIND_ANY);
      }
      if (path == nullptr) {
        vemzo_errmsg_sprintf("The session uses the function package %s, which is not installed",
                             name);
        err = E_FOPEN;
      } else {
        err = load_XML_functions_file(path, 0, nullptr);
      }
    }
    // Name and path belong to this one entry, and either may still be NULL, which g_free accepts.
    g_free(name);
    g_free(path);
  }
  vemzo_xml_free_doc(doc);
  return err;
}
