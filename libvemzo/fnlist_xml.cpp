// The list of function packages a session had loaded ("functions.xml").
// Packages cannot be loaded yet, so the list written is empty and a list
// naming packages is refused by name rather than skipped.
#include <cstdio>
#include <string>

#include <glib.h>
#include <libxml/tree.h>

#include "libvemzo/xmlutil_internal.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/serialize.h"
#include "vemzo/xmlutil.h"

namespace {
const char *ROOT = "vemzo-functions";
}

int write_loaded_functions_file(const char *fname, int opt) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name given for the list of function packages");
    return E_INVARG;
  }
  if (opt != 0) {
    vemzo_errmsg_sprintf("write_loaded_functions_file: option %d is not known", opt);
    return E_BADOPT;
  }
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open_private(fname, &err);
  if (af == nullptr) {
    return err;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  vemzo_xml_header(fp);
  fprintf(fp, "<%s count=\"0\">\n</%s>\n", ROOT, ROOT);
  return vemzo_atomic_file_commit(af);
}

int read_session_functions_file(const char *fname) {
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  int err = vemzo_xml_open_doc_root(fname, ROOT, &doc, &root);
  if (err) {
    return err;
  }
  std::string names;
  int n = 0;
  for (xmlNode *c = root->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    char *name = nullptr;
    if (!vxml::is(c, "package") || !vemzo_xml_get_prop_as_string(c, "name", &name)) {
      vemzo_errmsg_sprintf("%s: an entry that is not a package with a name", fname);
      vemzo_xml_free_doc(doc);
      return E_DATA;
    }
    names += (n++ > 0 ? ", " : "") + std::string(name);
    g_free(name);
  }
  vemzo_xml_free_doc(doc);
  if (n > 0) {
    vemzo_errmsg_sprintf("The session uses function packages (%s): loading function packages "
                         "is not available yet",
                         names.c_str());
    return E_NOTIMP;
  }
  return 0;
}
