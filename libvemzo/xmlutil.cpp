// Helpers for the library's own XML files: escaping, numbers that read back
// bit for bit in any locale, guarded parsing and the dataset's sample
// restriction.
#include "vemzo/xmlutil.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "libvemzo/datafiles/xml_guard.h"
#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/sample.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "libvemzo/xmlutil_internal.h"

namespace {

// A saved model with its residuals for a long dataset stays far below this.
constexpr size_t MAX_XML_FILE = 512u << 20;
// Upper bound on the declared length that vemzo_xml_get_submask accepts before it allocates
// anything.
constexpr int MAX_MASK_LEN = 100000000;
// Our files keep numbers in text runs, so they hold few elements; a file of
// millions of tiny elements would cost far more memory as a tree than on disk.
constexpr size_t MAX_ELEMENTS = 1000000;

const xmlChar *X(const char *s) {
  return reinterpret_cast<const xmlChar *>(s);
}

XmlGuardLimits own_xml_limits() {
  XmlGuardLimits lim;
  lim.max_tag = 1u << 20;
  lim.max_attrs = 64;
  lim.max_depth = 64; // bundles hold bundles
  lim.max_text = 256u << 20;
  // The same bound as the size checks in parse_text and in the file reader, so the guard does not
  // refuse a length that they allow.
  lim.max_total = MAX_XML_FILE;
  return lim;
}

// Runs the cheap checks first and builds the tree last. The outputs are cleared at the start, so a
// failure leaves them null. On success the caller owns *pdoc, and *pnode points into it and dies
// with it.
int parse_text(const char *text, size_t len, const char *what, const char *rootname, xmlDoc **pdoc,
               xmlNode **pnode) {
  *pdoc = nullptr;
  if (pnode != nullptr) {
    *pnode = nullptr;
  }
  XmlGuard guard(own_xml_limits());
  // xmlReadMemory takes its length as an int, so the bound must hold for that type too, whatever
  // MAX_XML_FILE is set to.
  if (len > MAX_XML_FILE || len > static_cast<size_t>(INT_MAX)) {
    vemzo_errmsg_sprintf("%s: the file is too large", what);
    return E_DATA;
  }
  if (!guard.feed(text, len)) {
    vemzo_errmsg_sprintf("%s: refused: %s", what, guard.why().c_str());
    return E_DATA;
  }
  size_t tags = 0;
  // Counting '<' gives an upper bound on the elements without parsing: "<a><b/></a>" counts 3 for
  // two elements. The scan stops as soon as the limit is passed.
  for (const char *p = text; p < text + len && tags <= MAX_ELEMENTS; p++) {
    tags += *p == '<';
  }
  if (tags > MAX_ELEMENTS) {
    vemzo_errmsg_sprintf("%s: refused: more than %zu elements", what, MAX_ELEMENTS);
    return E_DATA;
  }
  // No network, no entity substitution, no DTD loading: the guard already
  // refused every document type, these flags keep libxml2 from doing more.
  xmlDoc *doc = xmlReadMemory(text, static_cast<int>(len), "file.xml", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                  XML_PARSE_NOCDATA | XML_PARSE_HUGE);
  if (doc == nullptr) {
    vemzo_errmsg_sprintf("%s: not a well-formed XML document", what);
    return E_DATA;
  }
  xmlNode *root = xmlDocGetRootElement(doc);
  if (root == nullptr) {
    xmlFreeDoc(doc);
    vemzo_errmsg_sprintf("%s: the document is empty", what);
    return E_DATA;
  }
  if (rootname != nullptr && xmlStrcmp(root->name, X(rootname)) != 0) {
    // The message must be made before xmlFreeDoc, because root->name belongs to the document.
    vemzo_errmsg_sprintf("%s: expected a document of type '%s', found '%s'", what, rootname,
                         reinterpret_cast<const char *>(root->name));
    xmlFreeDoc(doc);
    return E_DATA;
  }
  *pdoc = doc;
  if (pnode != nullptr) {
    *pnode = root;
  }
  return 0;
}

bool needs_escape(char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// In an attribute (attr set) tabs and line ends go as character references
// too: a reader turns raw ones into blanks.
void append_escaped(std::string &out, const char *s, bool attr = false) {
  for (const char *p = s; *p != '\0'; p++) {
    switch (*p) {
    case '\t':
      out += attr ? "&#9;" : "\t";
      break;
    case '\n':
      out += attr ? "&#10;" : "\n";
      break;
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '\r':
      out += "&#13;"; // a raw one would be read back as a line end
      break;
    default:
      // Bytes of multibyte UTF-8 characters pass through unchanged, since the characters escaped
      // above are all ASCII.
      out += *p;
    }
  }
}

} // namespace

void vemzo_xml_header(FILE *fp) {
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", fp);
}

// Does not check the encoding or look for control characters; put_text does that with
// xml_safe_text before it calls this.
void vemzo_xml_put_string(const char *s, FILE *fp) {
  if (s == nullptr) {
    return;
  }
  std::string out;
  append_escaped(out, s);
  fputs(out.c_str(), fp);
}

// Returns 1 only when s is valid UTF-8 and holds none of the five characters that needs_escape
// names, so that it can stand in markup as it is.
int vemzo_xml_validate(const char *s) {
  if (s == nullptr || !g_utf8_validate(s, -1, nullptr)) {
    return 0;
  }
  for (const char *p = s; *p != '\0'; p++) {
    if (needs_escape(*p)) {
      return 0;
    }
  }
  return 1;
}

// The result is a new string for the caller to release with g_free. Null means that s was null or
// not valid UTF-8; an empty s gives an empty string.
char *vemzo_xml_encode(const char *s) {
  if (s == nullptr || !g_utf8_validate(s, -1, nullptr)) {
    return nullptr;
  }
  std::string out;
  append_escaped(out, s);
  return g_strdup(out.c_str());
}

char *vemzo_xml_encode_attr(const char *s) {
  if (s == nullptr || !g_utf8_validate(s, -1, nullptr)) {
    return nullptr;
  }
  for (const char *p = s; *p != '\0'; p++) {
    // XML 1.0 has no way to write the other control characters, not even as references, so the
    // text is refused. The cast keeps bytes from 0x80 up from comparing as negative where char is
    // signed.
    if ((unsigned char)*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') {
      return nullptr;
    }
  }
  std::string out;
  append_escaped(out, s, true);
  return g_strdup(out.c_str());
}

// The words written for NaN and the infinities are among those vemzo_xml_parse_double recognizes,
// so these values survive a round trip as well.
void vemzo_xml_put_double(double x, FILE *fp) {
  if (std::isnan(x)) {
    fputs("nan", fp);
  } else if (std::isinf(x)) {
    fputs(x > 0 ? "inf" : "-inf", fp);
  } else {
    // to_chars gives the shortest form that reads back to the same bits
    // and never looks at the locale.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    // to_chars adds no terminator, so the length comes from the end pointer it returns.
    fwrite(buf, 1, static_cast<size_t>(res.ptr - buf), fp);
  }
}

// Trims surrounding whitespace and then requires the whole token to be one number. On E_DATA *x
// keeps its old value, so a caller may set a default first.
int vemzo_xml_parse_double(const char *s, double *x) {
  if (s == nullptr) {
    return E_DATA;
  }
  while (g_ascii_isspace(*s)) {
    s++;
  }
  const char *end = s + strlen(s);
  while (end > s && g_ascii_isspace(end[-1])) {
    end--;
  }
  std::string tok(s, static_cast<size_t>(end - s));
  if (tok == "nan" || tok == "NaN" || tok == "NA") {
    *x = NAN;
    return 0;
  }
  if (tok == "inf") {
    *x = INFINITY;
    return 0;
  }
  if (tok == "-inf") {
    *x = -INFINITY;
    return 0;
  }
  if (tok.empty()) {
    return E_DATA;
  }
  double v = 0;
  auto res = std::from_chars(tok.data(), tok.data() + tok.size(), v);
  // Both tests are needed: from_chars succeeds on "1.5x" but stops before the "x". It also takes
  // no leading plus sign, so "+1.5" is refused.
  if (res.ec != std::errc() || res.ptr != tok.data() + tok.size()) {
    return E_DATA;
  }
  *x = v;
  return 0;
}

// Reads the whole file into memory and hands it to parse_text, using the file name as the label in
// its messages. The document returned is the caller's to free with vemzo_xml_free_doc.
int vemzo_xml_open_doc_root(const char *fname, const char *rootname, xmlDoc **pdoc,
                            xmlNode **pnode) {
  *pdoc = nullptr;
  if (pnode != nullptr) {
    *pnode = nullptr;
  }
  if (fname == nullptr) {
    vemzo_errmsg_set("No file name given");
    return E_FOPEN;
  }
  int err = vemzo_check_input_file(fname);
  if (err) {
    return err;
  }
  FILE *fp = vemzo_fopen(fname, "rb");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s: %s", fname, g_strerror(errno));
    return E_FOPEN;
  }
  std::string text;
  char chunk[1 << 16];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, fp)) > 0) {
    // Tested before the chunk is added, so the text held never exceeds the limit, even if the file
    // grows while it is being read.
    if (text.size() + got > MAX_XML_FILE) {
      fclose(fp);
      vemzo_errmsg_sprintf("%s: the file is too large (more than %zu MB)", fname,
                           MAX_XML_FILE >> 20);
      return E_DATA;
    }
    text.append(chunk, got);
  }
  // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart, and
  // it must be asked before the stream is closed.
  bool bad = ferror(fp) != 0;
  fclose(fp);
  if (bad) {
    vemzo_errmsg_sprintf("Couldn't read %s", fname);
    return E_FOPEN;
  }
  return parse_text(text.data(), text.size(), fname, rootname, pdoc, pnode);
}

int vemzo_xml_read_buffer(const char *buf, const char *rootname, xmlDoc **pdoc, xmlNode **pnode) {
  if (buf == nullptr) {
    *pdoc = nullptr;
    vemzo_errmsg_set("No XML text given");
    return E_DATA;
  }
  // The length comes from strlen, so buf must be null-terminated.
  return parse_text(buf, strlen(buf), "XML text", rootname, pdoc, pnode);
}

void vemzo_xml_free_doc(xmlDoc *doc) {
  if (doc != nullptr) {
    xmlFreeDoc(doc);
  }
}

// Returns 1 when the attribute exists and 0 otherwise, leaving *pstr untouched in that case. The
// value is copied so that the caller can release it with g_free, while libxml2's own string goes
// back through xmlFree.
int vemzo_xml_get_prop_as_string(xmlNode *node, const char *tag, char **pstr) {
  if (node == nullptr || tag == nullptr) {
    return 0;
  }
  xmlChar *v = xmlGetProp(node, X(tag));
  if (v == nullptr) {
    return 0;
  }
  *pstr = g_strdup(reinterpret_cast<const char *>(v));
  xmlFree(v);
  return 1;
}

// The whole value must be a decimal integer within int range: "12" passes, but " 12", "+12" and
// "12.0" do not. An absent and a malformed attribute both return 0 and leave *i as it was.
int vemzo_xml_get_prop_as_int(xmlNode *node, const char *tag, int *i) {
  char *s = nullptr;
  if (!vemzo_xml_get_prop_as_string(node, tag, &s)) {
    return 0;
  }
  const char *b = s;
  const char *e = s + strlen(s);
  int v = 0;
  auto res = std::from_chars(b, e, v);
  bool ok = res.ec == std::errc() && res.ptr == e && b != e;
  g_free(s);
  if (ok) {
    *i = v;
  }
  return ok ? 1 : 0;
}

// Reads through vemzo_xml_parse_double, so unlike the integer form it accepts surrounding blanks
// and the words for NaN and the infinities.
int vemzo_xml_get_prop_as_double(xmlNode *node, const char *tag, double *x) {
  char *s = nullptr;
  if (!vemzo_xml_get_prop_as_string(node, tag, &s)) {
    return 0;
  }
  double v = 0;
  bool ok = vemzo_xml_parse_double(s, &v) == 0;
  g_free(s);
  if (ok) {
    *x = v;
  }
  return ok ? 1 : 0;
}

// Returns 0 when the element has no text at all. Text made up only of whitespace returns 1 with an
// empty string, which the caller still has to free.
int vemzo_xml_node_get_trimmed_string(xmlNode *node, xmlDoc *doc, char **pstr) {
  if (node == nullptr) {
    return 0;
  }
  xmlChar *v = xmlNodeListGetString(doc, node->children, 1);
  if (v == nullptr) {
    return 0;
  }
  // g_strstrip works in place and returns the start of the same block, so the result can be passed
  // to g_free.
  char *s = g_strstrip(g_strdup(reinterpret_cast<const char *>(v)));
  xmlFree(v);
  *pstr = s;
  return 1;
}

// Looks at direct children only and returns the first match; text and comment nodes between the
// elements are skipped.
xmlNode *vemzo_xml_child(xmlNode *node, const char *name) {
  if (node == nullptr) {
    return nullptr;
  }
  for (xmlNode *c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, X(name)) == 0) {
      return c;
    }
  }
  return nullptr;
}

// Writes either the resampling element alone, or the mask and the restriction, each if present. A
// dataset with none of these writes nothing and still returns 0.
int write_dataset_submask(const Dataset *dset, FILE *fp) {
  if (dset == nullptr || fp == nullptr) {
    return E_INVARG;
  }
  const FullSampleStash *st = dset->full_stash;
  if (st != nullptr && st->resampled) {
    // A resampled dataset is recorded by its seed and size only, and the early return keeps a mask
    // or restriction from being written beside them.
    fprintf(fp, " <resample seed=\"%u\" n=\"%d\"/>\n", st->resample_seed, dset->obs_count);
    return 0;
  }
  // RESAMPLED_MASK is compared as a pointer value, and the mask is not indexed when it matches.
  if (st != nullptr && dset->subsample_mask != nullptr && dset->subsample_mask != RESAMPLED_MASK) {
    // The mask has one entry for each observation of the full dataset, so its length comes from
    // the stash and not from the current sample. Five observations with entries 1 and 3 selected
    // give "01010".
    int N = st->obs_count;
    std::string bits(static_cast<size_t>(N), '0');
    for (int t = 0; t < N; t++) {
      if (dset->subsample_mask[t]) {
        bits[static_cast<size_t>(t)] = '1';
      }
    }
    fprintf(fp, " <submask length=\"%d\">%s</submask>\n", N, bits.c_str());
  }
  if (dset->sample_restriction != nullptr && *dset->sample_restriction != '\0') {
    fputs(" <restriction>", fp);
    vemzo_xml_put_string(dset->sample_restriction, fp);
    fputs("</restriction>\n", fp);
  }
  return 0;
}

// Turns the digits written by write_dataset_submask back into bytes of 0 and 1. On failure *pmask
// is null and *plen is 0; on success the caller owns the mask.
int vemzo_xml_get_submask(xmlNode *node, xmlDoc *doc, char **pmask, int *plen) {
  *pmask = nullptr;
  *plen = 0;
  int len = 0;
  if (!vemzo_xml_get_prop_as_int(node, "length", &len) || len <= 0 || len > MAX_MASK_LEN) {
    vemzo_errmsg_set("A sample mask without a valid length");
    return E_DATA;
  }
  char *s = nullptr;
  // The text length must equal the declared length before the copy loop may index s up to len. If
  // there was no text, s is still null, which g_free accepts.
  if (!vemzo_xml_node_get_trimmed_string(node, doc, &s) || strlen(s) != static_cast<size_t>(len)) {
    g_free(s);
    vemzo_errmsg_sprintf("A sample mask that does not hold %d observations", len);
    return E_DATA;
  }
  // No terminator is added, and unselected entries are zero bytes, so the mask must be used with
  // *plen and not as a string.
  char *mask = static_cast<char *>(g_malloc(static_cast<size_t>(len)));
  for (int i = 0; i < len; i++) {
    if (s[i] != '0' && s[i] != '1') {
      g_free(s);
      g_free(mask);
      vemzo_errmsg_set("A sample mask holds something other than 0 and 1");
      return E_DATA;
    }
    mask[i] = static_cast<char>(s[i] - '0');
  }
  g_free(s);
  *pmask = mask;
  *plen = len;
  return 0;
}

// ---- the library's own element forms ----------------------------------------

namespace vxml {

namespace {

void indent_to(FILE *fp, int indent) {
  for (int i = 0; i < indent; i++) {
    fputc(' ', fp);
  }
}

// Decides for put_text whether a string can go into the file as text and come back unchanged; if
// not, it is stored as hex.
bool xml_safe_text(const char *s) {
  if (!g_utf8_validate(s, -1, nullptr)) {
    return false;
  }
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; p++) {
    if (*p < 0x20 && *p != '\t' && *p != '\n') {
      return false; // '\r' would be read back as '\n', the rest is not XML
    }
  }
  return true;
}

// The whitespace-separated tokens of a node's text, each handed to f.
template <typename F> int for_tokens(xmlNode *node, xmlDoc *doc, F f) {
  // A node without text gives no tokens and no error, so the readers built on this return an empty
  // vector for it. A nonzero result from f ends the walk and is passed on once the text is freed.
  xmlChar *v = xmlNodeListGetString(doc, node->children, 1);
  if (v == nullptr) {
    return 0;
  }
  const char *p = reinterpret_cast<const char *>(v);
  int err = 0;
  while (*p != '\0' && !err) {
    while (g_ascii_isspace(*p)) {
      p++;
    }
    const char *b = p;
    while (*p != '\0' && !g_ascii_isspace(*p)) {
      p++;
    }
    // Trailing whitespace leaves an empty token at the end of the text, which must not reach f.
    if (p > b) {
      err = f(std::string(b, static_cast<size_t>(p - b)));
    }
  }
  xmlFree(v);
  return err;
}

// Sets the message and returns E_DATA, so that a reader can report and leave in one statement.
int bad(xmlNode *node, const char *why) {
  vemzo_errmsg_sprintf("Saved object: element '%s' %s",
                       node != nullptr ? (const char *)node->name : "?", why);
  return E_DATA;
}

// The declared count must match the values read.
int check_count(xmlNode *node, size_t got) {
  int n = 0;
  // An element that carries no count is accepted as it is. The test for a negative n comes before
  // the cast, which would turn it into a huge size.
  if (vemzo_xml_get_prop_as_int(node, "count", &n) && (n < 0 || static_cast<size_t>(n) != got)) {
    return bad(node, "holds another number of values than it says");
  }
  return 0;
}

} // namespace

// The type test comes first, so that the text nodes holding the indentation between elements are
// passed over.
bool is(const xmlNode *node, const char *name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

void put_doubles(FILE *fp, int indent, const char *name, const double *x, size_t n) {
  indent_to(fp, indent);
  fprintf(fp, "<%s count=\"%zu\">", name, n);
  for (size_t i = 0; i < n; i++) {
    if (i > 0) {
      // Puts eight values on a line: the separator before value 8 is a newline, the one before
      // value 9 a blank. for_tokens treats both alike.
      fputc(i % 8 == 0 ? '\n' : ' ', fp);
    }
    vemzo_xml_put_double(x[i], fp);
  }
  fprintf(fp, "</%s>\n", name);
}

void put_ints(FILE *fp, int indent, const char *name, const int *x, size_t n) {
  indent_to(fp, indent);
  fprintf(fp, "<%s count=\"%zu\">", name, n);
  for (size_t i = 0; i < n; i++) {
    fprintf(fp, i > 0 ? " %d" : "%d", x[i]);
  }
  fprintf(fp, "</%s>\n", name);
}

// The leading count goes into the count attribute and only the terms into the text, so {3, 5, 7,
// 9} is written as count 3 with "5 7 9". A null list writes no element, which get_list reads back
// as null.
void put_list(FILE *fp, int indent, const char *name, const int *list) {
  if (list != nullptr && list[0] >= 0) {
    put_ints(fp, indent, name, list + 1, static_cast<size_t>(list[0]));
  }
}

// A null s writes no element while an empty one writes an empty element, and get_string keeps that
// difference. The name goes out unescaped, so it must be a valid element name.
void put_text(FILE *fp, int indent, const char *name, const char *s) {
  if (s == nullptr) {
    return;
  }
  indent_to(fp, indent);
  if (xml_safe_text(s)) {
    fprintf(fp, "<%s>", name);
    vemzo_xml_put_string(s, fp);
  } else {
    // Two hex digits stand for each byte, so "a" followed by a carriage return becomes "610d". The
    // enc attribute tells get_text to decode it.
    fprintf(fp, "<%s enc=\"hex\">", name);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; p++) {
      fprintf(fp, "%02x", *p);
    }
  }
  fprintf(fp, "</%s>\n", name);
}

// Must be called while the start tag is still open, after the element name and before its closing
// bracket.
void attr_double(FILE *fp, const char *name, double x) {
  fprintf(fp, " %s=\"", name);
  vemzo_xml_put_double(x, fp);
  fputc('"', fp);
}

void put_matrix(FILE *fp, int indent, const Matrix *m, const char *key) {
  indent_to(fp, indent);
  fprintf(fp, "<matrix rows=\"%d\" cols=\"%d\"", m->rows, m->cols);
  if (key != nullptr) {
    fputs(" key=\"", fp);
    vemzo_xml_put_string(key, fp);
    fputc('"', fp);
  }
  fputs(">\n", fp);
  // Casting rows first makes the product a size_t computation, so it is not limited to int range.
  // Values go out in storage order, and get_matrix copies them back in that same order.
  put_doubles(fp, indent + 1, "values", m->val, static_cast<size_t>(m->rows) * m->cols);
  // These three arrays run in parallel: index 0 is for columns, index 1 for rows.
  const char *what[2] = {"colnames", "rownames"};
  char **names[2] = {m->colnames, m->rownames};
  int counts[2] = {m->cols, m->rows};
  for (int w = 0; w < 2; w++) {
    if (names[w] != nullptr) {
      indent_to(fp, indent + 1);
      fprintf(fp, "<%s>\n", what[w]);
      for (int i = 0; i < counts[w]; i++) {
        // A null name is written as an empty one, because get_matrix requires exactly one entry
        // for each row or column.
        put_text(fp, indent + 2, "s", names[w][i] != nullptr ? names[w][i] : "");
      }
      indent_to(fp, indent + 1);
      fprintf(fp, "</%s>\n", what[w]);
    }
  }
  indent_to(fp, indent);
  fputs("</matrix>\n", fp);
}

// Replaces whatever out held. After an error out may contain the values read before the bad one,
// so it should not be used.
int get_doubles(xmlNode *node, xmlDoc *doc, std::vector<double> &out) {
  out.clear();
  int err = for_tokens(node, doc, [&](const std::string &tok) {
    double x = 0;
    if (vemzo_xml_parse_double(tok.c_str(), &x)) {
      return bad(node, "holds something that is not a number");
    }
    out.push_back(x);
    return 0;
  });
  return err ? err : check_count(node, out.size());
}

int get_ints(xmlNode *node, xmlDoc *doc, std::vector<int> &out) {
  out.clear();
  int err = for_tokens(node, doc, [&](const std::string &tok) {
    int v = 0;
    auto res = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (res.ec != std::errc() || res.ptr != tok.data() + tok.size()) {
      return bad(node, "holds something that is not an integer");
    }
    out.push_back(v);
    return 0;
  });
  return err ? err : check_count(node, out.size());
}

// Keeps the text exactly as stored, with no trimming, since leading and trailing blanks may belong
// to the string. Without an enc attribute the text is returned as it stands.
int get_text(xmlNode *node, xmlDoc *doc, std::string &out) {
  out.clear();
  xmlChar *v = xmlNodeListGetString(doc, node->children, 1);
  if (v != nullptr) {
    out = reinterpret_cast<const char *>(v);
    xmlFree(v);
  }
  char *enc = nullptr;
  if (vemzo_xml_get_prop_as_string(node, "enc", &enc)) {
    bool hex = strcmp(enc, "hex") == 0;
    g_free(enc);
    if (!hex || out.size() % 2 != 0) {
      return bad(node, "has an unknown encoding");
    }
    std::string raw;
    for (size_t i = 0; i < out.size(); i += 2) {
      int hi = g_ascii_xdigit_value(out[i]);
      int lo = g_ascii_xdigit_value(out[i + 1]);
      // g_ascii_xdigit_value gives -1 for anything but a hex digit. The pair "00" is refused too,
      // because a zero byte would end the string early for callers that use c_str().
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
        return bad(node, "holds a malformed hex text");
      }
      // For example, "0d" gives 0 * 16 + 13 = 13, a carriage return.
      raw += static_cast<char>(hi * 16 + lo);
    }
    out = raw;
  }
  return 0;
}

// Makes an attribute mandatory: the 0 that vemzo_xml_get_prop_as_int returns becomes an error with
// a message. The return values are thus reversed, with 0 meaning success here.
int need_int(xmlNode *node, const char *tag, int *i) {
  if (!vemzo_xml_get_prop_as_int(node, tag, i)) {
    vemzo_errmsg_sprintf("Saved object: element '%s' lacks a valid attribute '%s'",
                         (const char *)node->name, tag);
    return E_DATA;
  }
  return 0;
}

int need_double(xmlNode *node, const char *tag, double *x) {
  if (!vemzo_xml_get_prop_as_double(node, tag, x)) {
    vemzo_errmsg_sprintf("Saved object: element '%s' lacks a valid attribute '%s'",
                         (const char *)node->name, tag);
    return E_DATA;
  }
  return 0;
}

// Returns a matrix that the caller must free, or null with the reason in *err. The size is checked
// against the values actually read before the matrix is allocated.
Matrix *get_matrix(xmlNode *node, xmlDoc *doc, int *err) {
  int r = 0, c = 0;
  *err = need_int(node, "rows", &r);
  if (!*err) {
    *err = need_int(node, "cols", &c);
  }
  if (*err) {
    return nullptr;
  }
  std::vector<double> v;
  xmlNode *vals = vemzo_xml_child(node, "values");
  // A matrix without a values element goes on with an empty vector and then passes the size test
  // only if rows or cols is 0.
  if (vals != nullptr) {
    *err = get_doubles(vals, doc, v);
    if (*err) {
      return nullptr;
    }
  }
  // Negative dimensions are ruled out first, since the casts would turn them into huge sizes. With
  // rows 2 and cols 3 there must be exactly six values.
  if (r < 0 || c < 0 || static_cast<size_t>(r) * static_cast<size_t>(c) != v.size()) {
    *err = bad(node, "does not hold rows times cols values");
    return nullptr;
  }
  Matrix *m = vemzo_matrix_alloc(r, c);
  if (m == nullptr) {
    *err = E_ALLOC;
    return nullptr;
  }
  std::copy(v.begin(), v.end(), m->val);
  const char *what[2] = {"colnames", "rownames"};
  int counts[2] = {c, r};
  for (int w = 0; w < 2 && !*err; w++) {
    xmlNode *nn = vemzo_xml_child(node, what[w]);
    if (nn == nullptr) {
      continue;
    }
    std::vector<std::string> names;
    for (xmlNode *s = nn->children; s != nullptr && !*err; s = s->next) {
      if (is(s, "s")) {
        // The empty entry is added first so that get_text can fill it in place.
        names.emplace_back();
        *err = get_text(s, doc, names.back());
      }
    }
    if (*err) {
      break;
    }
    if (names.size() != static_cast<size_t>(counts[w]) || counts[w] == 0) {
      *err = bad(nn, "does not hold one name per row or column");
      break;
    }
    // The extra zeroed slot ends the array with a null, which g_strfreev needs in order to know
    // where to stop.
    char **S = g_new0(char *, names.size() + 1);
    for (size_t i = 0; i < names.size(); i++) {
      S[i] = g_strdup(names[i].c_str());
    }
    *err = w == 0 ? vemzo_matrix_set_colnames(m, S) : vemzo_matrix_set_rownames(m, S);
    // The names are freed here only if the setter fails; after a success they are left with the
    // matrix.
    if (*err) {
      g_strfreev(S);
    }
  }
  if (*err) {
    vemzo_matrix_free(m);
    return nullptr;
  }
  return m;
}

// An absent element is not an error: the result is 0 with *out null, so the caller must test the
// pointer. The same happens when n is 0 and the element is empty.
int get_double_array(xmlNode *parent, xmlDoc *doc, const char *name, size_t n, double **out) {
  *out = nullptr;
  xmlNode *node = vemzo_xml_child(parent, name);
  if (node == nullptr) {
    return 0;
  }
  std::vector<double> v;
  int err = get_doubles(node, doc, v);
  if (!err && v.size() != n) {
    err = bad(node, "does not hold the number of values the object needs");
  }
  if (!err && n > 0) {
    *out = static_cast<double *>(g_memdup2(v.data(), n * sizeof(double)));
  }
  return err;
}

int get_list(xmlNode *parent, xmlDoc *doc, const char *name, int **out) {
  *out = nullptr;
  xmlNode *node = vemzo_xml_child(parent, name);
  if (node == nullptr) {
    return 0;
  }
  std::vector<int> v;
  int err = get_ints(node, doc, v);
  if (!err) {
    // vemzo_list_new stores the count in slot 0, so the terms are copied from slot 1. An empty
    // element gives a list with count 0, while an absent one leaves *out null.
    int *list = vemzo_list_new(static_cast<int>(v.size()));
    if (list == nullptr) {
      return E_ALLOC;
    }
    std::copy(v.begin(), v.end(), list + 1);
    *out = list;
  }
  return err;
}

// The result is null with no error when the element is absent, and an empty string when it is
// there but holds no text. The caller releases it with g_free.
int get_string(xmlNode *parent, xmlDoc *doc, const char *name, char **out) {
  *out = nullptr;
  xmlNode *node = vemzo_xml_child(parent, name);
  if (node == nullptr) {
    return 0;
  }
  std::string s;
  int err = get_text(node, doc, s);
  if (!err) {
    *out = g_strdup(s.c_str());
  }
  return err;
}

} // namespace vxml
