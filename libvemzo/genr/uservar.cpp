// The Matrix record, bundles, arrays and the store of named user variables.
#include "libvemzo/genr/genr_internal.h"

#include <vemzo/errors.h>
#include <vemzo/fncall.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

// Two codes can share a name: a plain series and a TYPE_USERIES argument both give "series", so
// the text cannot be mapped back to one code. The strings are literals that the caller must not
// free. A code without a case here gives "none", not a null pointer.
const char *vemzo_type_get_name(int type) {
  switch (type) {
  case TYPE_BOOL:
    return "bool";
  case TYPE_INT:
    return "int";
  case TYPE_UNSIGNED:
    return "unsigned";
  case TYPE_LIST:
    return "list";
  case TYPE_SCALAR:
    return "scalar";
  case TYPE_STRING:
    return "string";
  case TYPE_SERIES:
    return "series";
  case TYPE_MATRIX:
    return "matrix";
  case TYPE_BUNDLE:
    return "bundle";
  case TYPE_ARRAY:
    return "array";
  case TYPE_ANY:
    return "any";
  // the kinds only function parameters and calls have (vemzo/fncall.h)
  case TYPE_OBS:
    return "obs";
  case TYPE_USERIES:
    return "series";
  case TYPE_SCALAR_REF:
    return "scalar *";
  case TYPE_SERIES_REF:
    return "series *";
  case TYPE_MATRIX_REF:
    return "matrix *";
  case TYPE_BUNDLE_REF:
    return "bundle *";
  case TYPE_STRINGS:
    return "strings";
  case TYPE_MATRICES:
    return "matrices";
  case TYPE_BUNDLES:
    return "bundles";
  case TYPE_LISTS:
    return "lists";
  case TYPE_ARRAYS:
    return "arrays";
  case TYPE_STRINGS_REF:
    return "strings *";
  case TYPE_MATRICES_REF:
    return "matrices *";
  case TYPE_BUNDLES_REF:
    return "bundles *";
  case TYPE_LISTS_REF:
    return "lists *";
  case TYPE_ARRAYS_REF:
    return "arrays *";
  default:
    return "none";
  }
}

// ---- Matrix -------------------------------------------------------------

Matrix *vemzo_matrix_alloc(int rows, int cols) {
  // A zero dimension is accepted, so a 0 x 3 matrix keeps its shape while its val stays null. Code
  // that touches val has to check it or loop over the counts. Values are stored by columns, and a
  // fresh matrix is all zeros.
  if (rows < 0 || cols < 0)
    return nullptr;
  // Element counts stay within int, which the matrix code indexes with.
  if ((size_t)rows * (size_t)cols > (size_t)INT_MAX)
    return nullptr;
  // g_new0 ends the program when memory runs out, which is acceptable for this small record. The
  // values use g_try_malloc0 instead, so a matrix too large for memory comes back as a null
  // pointer that the caller can report.
  Matrix *m = g_new0(Matrix, 1);
  m->rows = rows;
  m->cols = cols;
  size_t n = (size_t)rows * (size_t)cols;
  if (n > 0) {
    m->val = static_cast<double *>(g_try_malloc0(n * sizeof(double)));
    if (m->val == nullptr) {
      g_free(m);
      return nullptr;
    }
  }
  return m;
}

Matrix *vemzo_null_matrix_new(void) {
  return vemzo_matrix_alloc(0, 0);
}

// Makes a fresh array of n strings in which a missing name becomes an empty one. Having no names
// at all gives null, which the setters below accept as "no names". The caller owns the result
// until it hands it to a matrix.
char **genr::copy_names(char *const *S, int n) {
  if (S == nullptr || n < 1)
    return nullptr;
  char **c = strings_array_new(n);
  for (int i = 0; c != nullptr && i < n; i++)
    c[i] = g_strdup(S[i] != nullptr ? S[i] : "");
  return c;
}

namespace {

// Takes over S on success and frees the names it replaces; a null S just removes them. S must hold
// as many strings as the matrix has rows or columns, because that count is later used to free it.
// On an error the old names stay in place.
int set_names(Matrix *m, char ***field, int n, char **S) {
  if (m == nullptr || (n < 1 && S != nullptr))
    return E_INVARG; // S stays the caller's: its length is not known here
  strings_array_free(*field, n);
  *field = S;
  return 0;
}

} // namespace

// Copies values, names and dates into a record of its own, so either matrix can then be changed or
// freed alone. Names are duplicated one by one, since each matrix frees its own strings.
Matrix *vemzo_matrix_copy(const Matrix *m) {
  if (m == nullptr)
    return nullptr;
  Matrix *c = vemzo_matrix_alloc(m->rows, m->cols);
  if (c == nullptr)
    return nullptr;
  // The cast on rows makes the whole product a size_t before it is multiplied by the element size;
  // as an int, the byte count could overflow long before the element count does. The check skips
  // matrices without elements, whose val is null.
  if (m->val != nullptr)
    std::memcpy(c->val, m->val, (size_t)m->rows * m->cols * sizeof(double));
  c->rownames = genr::copy_names(m->rownames, m->rows);
  c->colnames = genr::copy_names(m->colnames, m->cols);
  c->t1 = m->t1;
  c->t2 = m->t2;
  c->dated = m->dated;
  return c;
}

// The array still belongs to the matrix: it goes away when names are set again or the matrix is
// freed. Null means either no matrix or no names.
const char **vemzo_matrix_get_colnames(const Matrix *m) {
  return m != nullptr ? const_cast<const char **>(m->colnames) : nullptr;
}

const char **vemzo_matrix_get_rownames(const Matrix *m) {
  return m != nullptr ? const_cast<const char **>(m->rownames) : nullptr;
}

const char *vemzo_matrix_get_colname(const Matrix *m, int j) {
  if (m == nullptr || m->colnames == nullptr || j < 0 || j >= m->cols)
    return nullptr;
  return m->colnames[j];
}

const char *vemzo_matrix_get_rowname(const Matrix *m, int i) {
  if (m == nullptr || m->rownames == nullptr || i < 0 || i >= m->rows)
    return nullptr;
  return m->rownames[i];
}

int vemzo_matrix_set_colnames(Matrix *m, char **S) {
  return set_names(m, m != nullptr ? &m->colnames : nullptr, m != nullptr ? m->cols : 0, S);
}

int vemzo_matrix_set_rownames(Matrix *m, char **S) {
  return set_names(m, m != nullptr ? &m->rownames : nullptr, m != nullptr ? m->rows : 0, S);
}

// Drops names and dates but leaves the values and the shape. The names are freed by the current
// rows and cols, so code that changes the shape must call this first or keep those counts in step
// with the names.
void vemzo_matrix_destroy_info(Matrix *m) {
  if (m == nullptr)
    return;
  strings_array_free(m->rownames, m->rows);
  strings_array_free(m->colnames, m->cols);
  m->rownames = m->colnames = nullptr;
  m->t1 = m->t2 = 0;
  m->dated = 0;
}

// t1 and t2 are both inclusive observation indices from 0, so a matrix of 10 rows fits 5 to 14 but
// not 5 to 15, which would be 11 periods. A range that does not fit leaves any earlier dates as
// they were.
int vemzo_matrix_set_dates(Matrix *m, int t1, int t2) {
  if (m == nullptr || t1 < 0 || t2 < t1 || t2 - t1 + 1 != m->rows)
    return E_INVARG;
  m->t1 = t1;
  m->t2 = t2;
  m->dated = 1;
  return 0;
}

// Example: dates 5 to 14 were set on 10 rows. After a row is cut in place, 14 - 5 + 1 = 10 no
// longer equals 9, so the matrix counts as undated and the two getters below give -1.
int vemzo_matrix_is_dated(const Matrix *m) {
  // an in-place change of shape leaves the flag behind: the rows decide
  return m != nullptr && m->dated && m->t2 - m->t1 + 1 == m->rows;
}

int vemzo_matrix_get_t1(const Matrix *m) {
  return vemzo_matrix_is_dated(m) ? m->t1 : -1;
}

int vemzo_matrix_get_t2(const Matrix *m) {
  return vemzo_matrix_is_dated(m) ? m->t2 : -1;
}

void vemzo_matrix_print_to_prn(const Matrix *m, const char *name, PrintBuffer *prn) {
  if (m == nullptr || prn == nullptr)
    return;
  // A named print puts a blank before each cell (" %12.6g"); the formula's
  // own print does not ("%12g"): the same width of numbers either way.
  const char *cell = name != nullptr ? " %12.6g" : "%12g";
  const int width = name != nullptr ? 13 : 12;
  if (name != nullptr)
    pprintf(prn, "%s (%d x %d)\n", name, m->rows, m->cols);
  int rw = 0; // width of the row-name column
  // The loop condition tests rownames first, so without row names the width stays 0 and no name
  // column is printed. Widths are counted in UTF-8 characters because printf pads by bytes, which
  // would misalign accented names.
  for (int i = 0; m->rownames != nullptr && i < m->rows; i++)
    rw = std::max(rw, (int)g_utf8_strlen(m->rownames[i] ? m->rownames[i] : "", -1));
  if (m->colnames != nullptr) {
    pprintf(prn, "%*s", rw, "");
    for (int j = 0; j < m->cols; j++) {
      const char *cn = m->colnames[j] ? m->colnames[j] : "";
      // Right-aligns each heading over its column. With a width of 13, a name of 3 characters gets
      // 10 blanks; one of 15 would give -2, so at least one blank is forced to keep neighbouring
      // names apart.
      int pad = width - (int)g_utf8_strlen(cn, -1);
      pprintf(prn, "%*s%s", pad > 1 ? pad : 1, "", cn);
    }
    pputc(prn, '\n');
  }
  for (int i = 0; i < m->rows; i++) {
    if (m->rownames != nullptr) {
      const char *rn = m->rownames[i] ? m->rownames[i] : "";
      pprintf(prn, "%s%*s", rn, rw - (int)g_utf8_strlen(rn, -1), "");
    }
    // Values lie column by column: in a 3 x 2 matrix, row 1 of column 1 (both from 0) is element 1
    // * 3 + 1 = 4. The inner loop therefore jumps by the number of rows.
    for (int j = 0; j < m->cols; j++)
      pprintf(prn, cell, m->val[(size_t)j * m->rows + i]);
    pputc(prn, '\n');
  }
}

// Overwrites the numbers in place and leaves the names and dates of dst alone. The shapes must
// match exactly: a 2 x 3 source is refused for a 3 x 2 target although both hold six values.
int vemzo_matrix_copy_values(Matrix *dst, const Matrix *src) {
  if (dst == nullptr || src == nullptr || dst->rows != src->rows || dst->cols != src->cols)
    return E_NONCONF;
  if (src->val != nullptr)
    std::memcpy(dst->val, src->val, (size_t)src->rows * src->cols * sizeof(double));
  return 0;
}

void vemzo_matrix_free(Matrix *m) {
  if (m == nullptr)
    return;
  // The names go first because freeing them needs the row and column counts stored in the record
  // itself.
  vemzo_matrix_destroy_info(m);
  g_free(m->val);
  g_free(m);
}

namespace genr {

// Turns a raw matrix into a shared pointer that releases it through vemzo_matrix_free. A null
// pointer is treated as a failed allocation and thrown, so callers of this and of make_matrix need
// no null check. After the call the raw pointer must not be freed by hand.
MatrixPtr wrap_matrix(Matrix *m) {
  if (m == nullptr)
    throw std::bad_alloc();
  return MatrixPtr(m, vemzo_matrix_free);
}

MatrixPtr make_matrix(int rows, int cols) {
  return wrap_matrix(vemzo_matrix_alloc(rows, cols));
}

// Builds the names for a selection of rows or columns: positions {2, 0} give the third name and
// then the first. The positions count from 0 and are not checked here, so they must lie within
// names; repeats are fine because each entry is a separate copy.
char **pick_names(char *const *names, const std::vector<int> &pos) {
  if (names == nullptr || pos.empty())
    return nullptr;
  char **S = strings_array_new((int)pos.size());
  for (size_t i = 0; S != nullptr && i < pos.size(); i++)
    S[i] = g_strdup(names[pos[i]]);
  return S;
}

// Names for two matrices put side by side or stacked. If only b has names, the na entries for a
// become empty strings, so the names of b still line up with their own columns. With na = 2, entry
// 3 is b[1].
char **join_names(char *const *a, int na, char *const *b, int nb) {
  if ((a == nullptr && b == nullptr) || na + nb < 1)
    return nullptr;
  char **S = strings_array_new(na + nb);
  for (int i = 0; S != nullptr && i < na + nb; i++) {
    const char *nm = i < na ? (a ? a[i] : "") : (b ? b[i - na] : "");
    S[i] = g_strdup(nm);
  }
  return S;
}

// Row names become column names and the reverse, so dst must already have the transposed shape:
// the setters assume that the counts agree. Names missing in src clear those in dst.
void transpose_names(Matrix &dst, const Matrix &src) {
  vemzo_matrix_set_rownames(&dst, copy_names(src.colnames, src.cols));
  vemzo_matrix_set_colnames(&dst, copy_names(src.rownames, src.rows));
}

// A series value may merely point at data held elsewhere. This copies the n values and repoints
// sview at the copy, so that the value outlives its source. A value that already owns its data is
// left as it is, and n must not exceed the length of the viewed data.
void value_own_series(Value &v, int n) {
  if (v.type != TYPE_SERIES || v.sown)
    return;
  // The view is set before the shared pointer is moved into sown; moving the pointer does not move
  // the numbers, so sview stays right.
  auto vec = std::make_shared<std::vector<double>>(v.sview, v.sview + n);
  v.sview = vec->data();
  v.sown = std::move(vec);
}

Value value_deep_copy(const Value &v, int n) {
  // This first copy shares everything with v. The cases below then replace what can be changed in
  // place: series, matrices, bundles and arrays. Strings and lists fall to the default case and
  // remain shared between both values.
  Value r = v;
  switch (v.type) {
  case TYPE_SERIES:
    // Without this reset, value_own_series would see r as an owner already and return early,
    // leaving both values on the same vector. The data stays alive meanwhile because v still holds
    // or views it.
    r.sown.reset();
    r.sview = v.sview;
    value_own_series(r, n);
    break;
  case TYPE_MATRIX:
    r.m = wrap_matrix(vemzo_matrix_copy(v.m.get()));
    break;
  case TYPE_BUNDLE:
    r.bundle = std::shared_ptr<Bundle>(vemzo_bundle_copy(v.bundle.get()), vemzo_bundle_destroy);
    break;
  case TYPE_ARRAY: {
    auto a = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
    a->elem_type = v.array->elem_type;
    // Each element is copied in turn, so an array of bundles gets new bundles with new members,
    // down to any depth.
    for (const Value &e : v.array->items)
      a->items.push_back(value_deep_copy(e, n));
    r.array = a;
    break;
  }
  default:
    break;
  }
  return r;
}

} // namespace genr

// ---- Bundle and array -----------------------------------------------

Bundle *vemzo_bundle_new(void) {
  return new Bundle;
}

Bundle *vemzo_bundle_copy(const Bundle *b) {
  if (b == nullptr)
    return nullptr;
  Bundle *c = new Bundle;
  for (const auto &[k, v] : b->items) {
    // Series members are always owned, so their length is their own.
    int n = v.sown ? (int)v.sown->size() : 0;
    c->items[k] = genr::value_deep_copy(v, n);
  }
  // The creator is part of the bundle but not one of its items, so the loop does not carry it
  // over.
  c->creator = b->creator;
  return c;
}

const char *vemzo_bundle_get_creator(const Bundle *b) {
  return (b != nullptr && !b->creator.empty()) ? b->creator.c_str() : nullptr;
}

void vemzo_bundle_set_creator(Bundle *b, const char *pkgname) {
  if (b != nullptr) {
    b->creator = pkgname != nullptr ? pkgname : "";
  }
}

void vemzo_bundle_destroy(Bundle *b) {
  delete b;
}

int vemzo_bundle_n_keys(const Bundle *b) {
  return b ? (int)b->items.size() : 0;
}

int vemzo_bundle_has_key(const Bundle *b, const char *key) {
  return b != nullptr && key != nullptr && b->items.count(key) > 0;
}

int vemzo_bundle_get_member_type(const Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr)
    return 0;
  auto it = b->items.find(key);
  return it == b->items.end() ? 0 : it->second.type;
}

int vemzo_bundle_set_scalar(Bundle *b, const char *key, double x) {
  if (b == nullptr || key == nullptr || *key == '\0')
    return E_INVARG;
  b->items[key] = genr::Value::scalar(x);
  return 0;
}

int vemzo_bundle_set_string(Bundle *b, const char *key, const char *s) {
  if (b == nullptr || key == nullptr || *key == '\0' || s == nullptr)
    return E_INVARG;
  b->items[key] = genr::Value::string(s);
  return 0;
}

// Stores a copy, so the caller keeps m and later changes to it do not reach the bundle. The copy
// is made before the entry is touched: if memory runs out, an older member under the same key
// survives.
int vemzo_bundle_set_matrix(Bundle *b, const char *key, const Matrix *m) {
  if (b == nullptr || key == nullptr || *key == '\0' || m == nullptr)
    return E_INVARG;
  Matrix *c = vemzo_matrix_copy(m);
  if (c == nullptr)
    return E_ALLOC;
  b->items[key] = genr::Value::matrix(genr::wrap_matrix(c));
  return 0;
}

// NaN is also a legal stored value, so a caller who must tell it from a failure needs err: a
// missing key gives E_NOTFOUND, a member of another type E_TYPES.
double vemzo_bundle_get_scalar(const Bundle *b, const char *key, int *err) {
  int e = 0;
  double x = NAN;
  if (b == nullptr || key == nullptr || b->items.count(key) == 0) {
    e = E_NOTFOUND;
  } else {
    const genr::Value &v = b->items.at(key);
    if (v.type == TYPE_SCALAR)
      x = v.x;
    else
      e = E_TYPES;
  }
  if (err)
    *err = e;
  return x;
}

const char *vemzo_bundle_get_string(const Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr)
    return nullptr;
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_STRING)
    return nullptr;
  return it->second.str->c_str();
}

const Matrix *vemzo_bundle_get_matrix(const Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr)
    return nullptr;
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_MATRIX)
    return nullptr;
  return it->second.m.get();
}

// The count is cleared first, so every failing return leaves 0 in n. The data still belongs to the
// bundle and is valid until the member is replaced or deleted.
const double *vemzo_bundle_get_series(const Bundle *b, const char *key, int *n) {
  if (n != nullptr)
    *n = 0;
  if (b == nullptr || key == nullptr)
    return nullptr;
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_SERIES || !it->second.sown)
    return nullptr;
  if (n != nullptr)
    *n = (int)it->second.sown->size();
  return it->second.sown->data();
}

int vemzo_bundle_delete_key(Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr || b->items.erase(key) == 0)
    return E_NOTFOUND;
  return 0;
}

int vemzo_bundle_set_int(Bundle *b, const char *key, int k) {
  return vemzo_bundle_set_scalar(b, key, k);
}

int vemzo_bundle_get_int(const Bundle *b, const char *key, int *err) {
  int e = 0;
  double x = vemzo_bundle_get_scalar(b, key, &e);
  // Scalars are doubles, so 3.0 reads as 3 while 2.5, NaN and anything beyond INT_MAX in size are
  // E_TYPES. Infinity passes the floor comparison and is caught by the size test. Checking before
  // the cast matters because converting an out-of-range double to int is undefined.
  if (!e && (std::isnan(x) || x != std::floor(x) || std::fabs(x) > INT_MAX))
    e = E_TYPES; // no whole number
  if (err)
    *err = e;
  return e ? 0 : (int)x;
}

int vemzo_bundle_set_list(Bundle *b, const char *key, const int *list) {
  if (b == nullptr || key == nullptr || *key == '\0' || list == nullptr)
    return E_INVARG;
  genr::Value v;
  v.type = TYPE_LIST;
  // A list carries its length in element 0, so list[0] + 1 integers are copied: {2, 5, 7} gives a
  // vector of three. Readers get the same layout back.
  v.list = std::make_shared<std::vector<int>>(list, list + 1 + list[0]);
  b->items[key] = std::move(v);
  return 0;
}

const int *vemzo_bundle_get_list(const Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr)
    return nullptr;
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_LIST)
    return nullptr;
  return it->second.list->data();
}

int vemzo_bundle_set_bundle(Bundle *b, const char *key, const Bundle *member) {
  // A bundle cannot be put into itself under this check, and storing a copy of member keeps two
  // bundles from owning each other, which shared pointers could not release.
  if (b == nullptr || key == nullptr || *key == '\0' || member == nullptr || member == b)
    return E_INVARG;
  genr::Value v;
  v.type = TYPE_BUNDLE;
  v.bundle = std::shared_ptr<Bundle>(vemzo_bundle_copy(member), vemzo_bundle_destroy);
  b->items[key] = std::move(v);
  return 0;
}

const Bundle *vemzo_bundle_get_bundle(const Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr)
    return nullptr;
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_BUNDLE)
    return nullptr;
  return it->second.bundle.get();
}

const VArray *vemzo_bundle_get_array(const Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr)
    return nullptr;
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_ARRAY)
    return nullptr;
  return it->second.array.get();
}

char **vemzo_bundle_get_keys(const Bundle *b, int *n) {
  int k = vemzo_bundle_n_keys(b);
  // One entry more than there are keys, and zeroed, so the array ends in a null pointer even for
  // an empty or null bundle. The caller frees both the strings and the array.
  char **out = g_new0(char *, k + 1);
  int i = 0;
  if (b != nullptr)
    for (const auto &kv : b->items) // a std::map: in key order
      out[i++] = g_strdup(kv.first.c_str());
  if (n)
    *n = k;
  return out;
}

int vemzo_array_n_elements(const VArray *a) {
  return a ? (int)a->items.size() : 0;
}
int vemzo_array_get_type(const VArray *a) {
  return a ? a->elem_type : 0;
}

const char *vemzo_array_get_string(const VArray *a, int i) {
  if (a == nullptr || i < 0 || i >= (int)a->items.size() || a->items[i].type != TYPE_STRING)
    return nullptr;
  return a->items[i].str->c_str();
}

const Matrix *vemzo_array_get_matrix(const VArray *a, int i) {
  if (a == nullptr || i < 0 || i >= (int)a->items.size() || a->items[i].type != TYPE_MATRIX)
    return nullptr;
  return a->items[i].m.get();
}

const Bundle *vemzo_array_get_bundle(const VArray *a, int i) {
  if (a == nullptr || i < 0 || i >= (int)a->items.size() || a->items[i].type != TYPE_BUNDLE)
    return nullptr;
  return a->items[i].bundle.get();
}

const int *vemzo_array_get_list(const VArray *a, int i) {
  if (a == nullptr || i < 0 || i >= (int)a->items.size() || a->items[i].type != TYPE_LIST)
    return nullptr;
  return a->items[i].list->data();
}

void vemzo_array_destroy(VArray *a) {
  delete a;
}

// The element type is set here because vemzo_array_append_bundle refuses an array whose type is
// not bundle, and a caller can ask for the type while the array is still empty.
VArray *vemzo_bundle_array_new(void) {
  VArray *a = new VArray;
  a->elem_type = TYPE_BUNDLE;
  return a;
}

// Takes over member without copying it, but only on success: after E_INVARG the bundle still
// belongs to the caller. vemzo_bundle_donate_array differs, as it takes its array even when it
// fails.
int vemzo_array_append_bundle(VArray *a, Bundle *member) {
  if (a == nullptr || member == nullptr || a->elem_type != TYPE_BUNDLE)
    return E_INVARG;
  genr::Value v;
  v.type = TYPE_BUNDLE;
  v.bundle = std::shared_ptr<Bundle>(member, vemzo_bundle_destroy);
  a->items.push_back(std::move(v));
  return 0;
}

int vemzo_bundle_donate_array(Bundle *b, const char *key, VArray *a) {
  if (b == nullptr || key == nullptr || *key == '\0' || a == nullptr) {
    // The array counts as handed over whatever the outcome, so it is freed here and the caller
    // must not use it after an error. A null a is harmless, since deleting a null pointer does
    // nothing.
    vemzo_array_destroy(a);
    return E_INVARG;
  }
  genr::Value v;
  v.type = TYPE_ARRAY;
  v.array = std::shared_ptr<VArray>(a, vemzo_array_destroy);
  b->items[key] = std::move(v);
  return 0;
}

VArray *vemzo_array_copy(const VArray *a) {
  if (a == nullptr)
    return nullptr;
  VArray *c = new VArray;
  c->elem_type = a->elem_type;
  // the element types hold no series, so no length is needed
  for (const genr::Value &e : a->items)
    c->items.push_back(genr::value_deep_copy(e, 0));
  return c;
}

// ---- The store ---------------------------------------------------------

namespace genr {
// Code that keeps a pointer to a slot can remember this number beside it: while the number is
// unchanged the top frame has had no entry removed or renamed and none replaced by another type.
// Adding a variable does not change it, because the map never moves its existing entries.
unsigned long g_store_gen = 1;
void (*g_scalar_edit_callback)(void) = nullptr;
} // namespace genr

namespace {

// The store is a stack of frames: frame 0 holds the script's own variables,
// each running user function has the frame on top. Only the top frame is
// visible, so a function sees its own locals and nothing of its callers.
using Frame = std::unordered_map<std::string, genr::Value>;

// Frames stay allocated once made, frames()[0 .. depth] are in use: a call
// reuses the frame of an earlier one at the same depth. A finished call's
// variables are emptied but keep their entries (marked free), so the next
// call finds its locals where the last one left them and the slots that its
// compiled formulas cached stay valid: no allocation and no name lookup per
// call. Each state of a frame has a generation of its own, drawn from one
// counter so that no two states share one; emptying entries keeps the
// generation, removing them changes it.
struct FrameStack {
  FrameStack() {
    // Frame 0 exists from the start, so top is valid before any function runs. Its generation 1
    // matches the starting values of g_store_gen and gen_counter, and these three must stay equal.
    frames.push_back(std::make_unique<Frame>());
    top = frames[0].get();
  }
  std::vector<std::unique_ptr<Frame>> frames; // adding one moves none
  std::vector<unsigned long> gens{1};         // generation of each frame
  size_t depth = 0;
  Frame *top = nullptr; // frames[depth], kept at hand for every call
};

// The stack is made on first use (whatever static constructor reaches the
// store first); the pointer to it, constant-initialised, is what every call
// of a user function reads.
FrameStack *the_stack = nullptr;

// Runs the slow first-use path once and publishes the address, after which stack() is a single
// pointer test. Keeping it out of line leaves that test small enough to inline everywhere.
__attribute__((noinline)) FrameStack &make_stack() {
  static FrameStack s;
  the_stack = &s;
  return s;
}

inline FrameStack &stack() {
  return __builtin_expect(the_stack != nullptr, 1) ? *the_stack : make_stack();
}

inline Frame &store() {
  return *stack().top;
}
unsigned long gen_counter = 1;                // the last generation handed out
unsigned long &store_gen = genr::g_store_gen; // generation of the top frame

// A new generation for frame d (entries of it removed or renamed).
void new_generation_of(size_t d) {
  FrameStack &s = stack();
  // The frame keeps its own number even when it is not on top, as when a caller's variable is
  // renamed from a deeper level. store_gen follows only for the top frame; for others the new
  // number takes effect when store_pop_frame returns to them.
  s.gens[d] = ++gen_counter;
  if (d == s.depth)
    store_gen = s.gens[d];
}

void new_generation() {
  new_generation_of(stack().depth);
}

// A frame whose entries outgrow this many is really emptied when its call
// ends: names made afresh by each call do not pile up.
constexpr size_t MAX_KEPT_ENTRIES = 256;

// What the programs asked to hear of: new or deleted variables, and changes
// of top-level scalars.
USER_VAR_FUNC user_var_callback = nullptr;
bool in_user_var_callback = false; // the callback's own deletes go straight through

// Names made private to the program (kept out of listings), top level only.
std::unordered_set<std::string> &private_names() {
  static std::unordered_set<std::string> names;
  return names;
}

// The program's own temporaries (an underscore first, or the executor's
// "vz...tmp..." names) and private variables are not announced.
bool announced(const std::string &name) {
  // Example at the top level: "vz_tmp1" starts with "vz" and contains "tmp", so it is kept quiet,
  // while "vzrate" is announced.
  if (stack().depth != 0)
    return false; // a function's locals
  bool temporary = name.empty() || name[0] == '_' ||
                   (name.compare(0, 2, "vz") == 0 && name.find("tmp") != std::string::npos);
  return stack().depth == 0 && !temporary && !private_names().count(name);
}

inline void notify_added(const std::string &name, int type) {
  // The cheap tests come first, so the name is looked at only when someone is listening. The flag
  // is raised around the call because the callback may itself create or delete variables, which
  // would otherwise call it again without end.
  if (user_var_callback != nullptr && !in_user_var_callback && announced(name)) {
    in_user_var_callback = true;
    user_var_callback(name.c_str(), type, UV_ADDED);
    in_user_var_callback = false;
  }
}

inline void notify_scalar_edit(int type) {
  if (genr::g_scalar_edit_callback != nullptr && type == TYPE_SCALAR && stack().depth == 0)
    genr::g_scalar_edit_callback();
}

const char *const reserved_words[] = {"const", "NA",   "pi",   "inf",   "nan",  "obs",  "time",
                                      "index", "unit", "TRUE", "FALSE", "null", nullptr};

} // namespace

namespace genr {

// An entry marked free is treated as absent. The pointer stays valid while other variables are
// added, since an unordered_map does not move its nodes when it grows, but it ends when this entry
// is erased.
Value *store_lookup(const std::string &name) {
  auto &s = store();
  auto it = s.find(name);
  return it == s.end() || it->second.type == SLOT_FREE ? nullptr : &it->second;
}

namespace {

// A value holding nothing but its type and number (a scalar or an empty one).
__attribute__((always_inline)) inline bool is_plain(const Value &v) {
  return !v.sown && !v.m && !v.str && !v.list && !v.bundle && !v.array;
}

inline void free_slot(Value &v) {
  // Assigning an empty value releases the held data at once, so a large matrix does not linger in
  // a finished call's frame. Plain values skip that assignment, which is costlier than resetting
  // three fields.
  if (!is_plain(v))
    v = Value{};
  v.type = SLOT_FREE;
  v.x = 0.0;
  v.sview = nullptr;
}

} // namespace

// Puts a value into an entry the caller already has, without a name lookup. The name is passed
// along just for the announcement. No new generation is drawn, so other pointers to the frame's
// slots remain usable.
Value *store_fill(Value *slot, const std::string &name, Value v) {
  if (v.type == TYPE_SCALAR && is_plain(v) && is_plain(*slot)) {
    slot->type = TYPE_SCALAR; // a number into a free slot: nothing to hand over
    slot->x = v.x;
    slot->sview = nullptr;
  } else {
    *slot = std::move(v);
  }
  notify_added(name, slot->type);
  notify_scalar_edit(slot->type);
  return slot;
}

Value *store_fill_scalar(Value *slot, const std::string &name, double x) {
  // A slot that holds a matrix or the like must drop it first: the lines below set just the type
  // and the number, and the old data would otherwise stay attached to a scalar.
  if (slot->type != SLOT_FREE && !is_plain(*slot)) // a free slot holds nothing
    *slot = Value{};
  slot->type = TYPE_SCALAR;
  slot->x = x;
  slot->sview = nullptr;
  notify_added(name, TYPE_SCALAR);
  notify_scalar_edit(TYPE_SCALAR);
  return slot;
}

Value *store_set(const std::string &name, Value v) {
  auto &s = store();
  // One lookup serves both cases. If the name is new, v is moved in and nothing is left to do but
  // announce it; if it exists, try_emplace leaves v untouched, so it can still be moved below.
  auto [it, inserted] = s.try_emplace(name, std::move(v)); // v moved only when inserted
  Value &slot = it->second;
  if (!inserted && slot.type == SLOT_FREE)
    return store_fill(&slot, name, std::move(v)); // a free entry taken again
  if (inserted) {
    notify_added(name, slot.type);
    notify_scalar_edit(slot.type);
    return &slot;
  }
  // The old type is read before the slot is overwritten, because both the generation and the
  // scalar notice depend on what was there.
  int old_type = slot.type;
  if (v.type == TYPE_SCALAR && is_plain(v) && is_plain(slot)) {
    // the common case of a loop: a scalar replacing a scalar
    slot.type = TYPE_SCALAR;
    slot.x = v.x;
    slot.sview = nullptr;
  } else {
    slot = std::move(v);
  }
  if (old_type != slot.type) {
    // a new kind of variable under an old name: what was read of the slot
    // as the old kind (a loop's checked lines) must be looked at again
    new_generation();
    // Being private belongs to the variable that was marked, so a different kind of value under
    // the same name shows up in listings again.
    if (stack().depth == 0)
      private_names().erase(name);
  }
  // A scalar that turns into a matrix is reported too, since a scalar has disappeared: the old
  // type is passed whenever the new one is not scalar.
  notify_scalar_edit(slot.type == TYPE_SCALAR ? TYPE_SCALAR : old_type);
  return &slot;
}

// Empties a variable but keeps its entry, so cached pointers to the slot remain good and the
// generation does not change; store_fill can take the slot again. This differs from erase_top,
// which removes the entry. Releasing a free slot does nothing.
void store_release_slot(Value *slot, const std::string &name) {
  if (slot->type == SLOT_FREE)
    return;
  int type = slot->type;
  free_slot(*slot);
  if (stack().depth == 0 && !private_names().empty())
    private_names().erase(name);
  notify_scalar_edit(type);
}

void store_release(const std::string &name) {
  auto &s = store();
  auto it = s.find(name);
  if (it != s.end())
    store_release_slot(&it->second, name);
}

void store_push_frame() {
  FrameStack &s = stack();
  // A new frame is made only when this depth has not been reached before. Otherwise the kept frame
  // comes back with the generation it had, so slots cached during an earlier call at this depth
  // are still recognised.
  if (s.depth + 1 == s.frames.size()) {
    s.frames.push_back(std::make_unique<Frame>());
    s.gens.push_back(++gen_counter);
  }
  s.depth++;
  s.top = s.frames[s.depth].get();
  store_gen = s.gens[s.depth];
}

void store_pop_frame() {
  FrameStack &s = stack();
  if (s.depth == 0)
    return; // no frame pushed: the script's own variables stay
  Frame &f = *s.top;
  // With 256 entries the slots are emptied and kept; with 257 the map is cleared. Clearing
  // destroys the slots, hence the new generation, which must be drawn before depth goes down or it
  // would be given to the caller's frame.
  if (f.size() > MAX_KEPT_ENTRIES) {
    f.clear();
    new_generation();
  } else {
    for (auto &kv : f)
      if (kv.second.type != SLOT_FREE)
        free_slot(kv.second);
  }
  s.depth--;
  s.top = s.frames[s.depth].get();
  // The caller's frame gets back the number it had before the call, so its cached slots stay valid
  // across the call unless an entry was removed or renamed in the meantime.
  store_gen = s.gens[s.depth];
}

size_t store_frame_depth() {
  return stack().depth;
}

} // namespace genr

// A name is an ASCII letter followed by letters, digits or underscores, at most 31 characters in
// all. The reserved words are compared by case, so "pi" is refused but "Pi" is allowed. Names
// starting with an underscore fail here, though store_set itself does not check.
int vemzo_is_valid_varname(const char *name) {
  if (name == nullptr || !g_ascii_isalpha(name[0]))
    return 0;
  size_t n = std::strlen(name);
  if (n > 31)
    return 0;
  for (size_t i = 0; i < n; i++)
    if (!g_ascii_isalnum(name[i]) && name[i] != '_')
      return 0;
  for (int i = 0; reserved_words[i]; i++)
    if (std::strcmp(name, reserved_words[i]) == 0)
      return 0;
  return 1;
}

static int count_type(int type) {
  int n = 0;
  for (const auto &kv : store())
    if (kv.second.type == type && (stack().depth > 0 || !private_names().count(kv.first)))
      n++;
  return n;
}

// Takes over value for the types handled below and wraps it in v straight away, so that the error
// returns after the switch release it. A scalar or string must come from the GLib allocator,
// because it is copied and then freed with g_free.
int user_var_add_or_replace(const char *name, int type, void *value) {
  genr::Value v;
  v.type = type;
  int err = 0;
  switch (type) {
  case TYPE_SCALAR:
    if (value)
      v.x = *static_cast<double *>(value);
    g_free(value);
    break;
  case TYPE_STRING:
    if (value)
      v.str = std::make_shared<std::string>(static_cast<char *>(value));
    g_free(value);
    break;
  case TYPE_MATRIX:
    if (value)
      v.m = genr::wrap_matrix(static_cast<Matrix *>(value));
    break;
  case TYPE_LIST: {
    int *list = static_cast<int *>(value);
    if (list)
      v.list = std::make_shared<std::vector<int>>(list, list + 1 + list[0]);
    // The vector above holds its own copy of the numbers, so the list handed over is no longer
    // needed.
    vemzo_list_free(list);
    break;
  }
  case TYPE_BUNDLE:
    if (value)
      v.bundle = std::shared_ptr<Bundle>(static_cast<Bundle *>(value), vemzo_bundle_destroy);
    break;
  case TYPE_ARRAY:
    if (value)
      v.array = std::shared_ptr<VArray>(static_cast<VArray *>(value), vemzo_array_destroy);
    break;
  default:
    return E_TYPES;
  }
  // Null is tested after the switch, so each type needs one place only for the error. Nothing
  // reaches the store until both the value and the name are accepted; an existing variable of that
  // name survives a failure.
  if (value == nullptr)
    err = E_INVARG;
  if (!err && !vemzo_is_valid_varname(name))
    err = E_BADNAME;
  if (err)
    return err; // v (which owns what was handed over) frees it
  genr::store_set(name, std::move(v));
  return 0;
}

int user_var_get_type_by_name(const char *name) {
  if (name == nullptr)
    return 0;
  genr::Value *v = genr::store_lookup(name);
  return v ? v->type : 0;
}

// Really removes the entry, which ends any pointer or UserVar record to it; the new generation
// tells holders of cached slots. The type is saved first because the slot is gone by the time the
// scalar notice is sent.
static int erase_top(const std::string &name) {
  auto &s = store();
  auto it = s.find(name);
  if (it == s.end() || it->second.type == genr::SLOT_FREE)
    return E_UNKVAR;
  int type = it->second.type;
  s.erase(it);
  if (stack().depth == 0)
    private_names().erase(name);
  new_generation();
  notify_scalar_edit(type);
  return 0;
}

int user_var_delete_by_name(const char *name, PrintBuffer *) {
  if (name == nullptr)
    return E_UNKVAR;
  int type = user_var_get_type_by_name(name);
  if (type == 0)
    return E_UNKVAR;
  // A matrix or bundle may be shown by the program: it closes what shows
  // it and deletes the variable itself.
  if (user_var_callback != nullptr && !in_user_var_callback && announced(name) &&
      (type == TYPE_MATRIX || type == TYPE_BUNDLE)) {
    // While the flag is up, a delete made by the callback skips this block and goes directly to
    // erase_top, which prevents endless recursion.
    in_user_var_callback = true;
    int err = user_var_callback(name, type, UV_DELETE);
    in_user_var_callback = false;
    // The callback may have deleted the variable, may have failed, or may have done nothing. In
    // the first two cases its result is passed on; in the last the variable still exists and is
    // erased below.
    if (err || user_var_get_type_by_name(name) == 0)
      return err;
  }
  return erase_top(name);
}

void user_vars_clear(void) {
  // Counted before the clear, since afterwards nothing shows whether scalars were there. One
  // notice then stands for all of them.
  bool scalars = count_type(TYPE_SCALAR) > 0;
  store().clear();
  if (stack().depth == 0)
    private_names().clear();
  new_generation();
  if (scalars)
    notify_scalar_edit(TYPE_SCALAR);
}

// The getters below build on this, so a name held by another type looks the same to them as an
// unknown name. What they return is borrowed from the store and lasts until the variable is
// replaced or deleted.
static genr::Value *typed_lookup(const char *name, int type) {
  if (name == nullptr)
    return nullptr;
  genr::Value *v = genr::store_lookup(name);
  return (v && v->type == type) ? v : nullptr;
}

Matrix *get_matrix_by_name(const char *name) {
  genr::Value *v = typed_lookup(name, TYPE_MATRIX);
  return v ? v->m.get() : nullptr;
}

const char *get_string_by_name(const char *name) {
  genr::Value *v = typed_lookup(name, TYPE_STRING);
  return v ? v->str->c_str() : nullptr;
}

Bundle *get_bundle_by_name(const char *name) {
  genr::Value *v = typed_lookup(name, TYPE_BUNDLE);
  return v ? v->bundle.get() : nullptr;
}

const int *get_list_by_name(const char *name) {
  genr::Value *v = typed_lookup(name, TYPE_LIST);
  return v ? v->list->data() : nullptr;
}

VArray *get_array_by_name(const char *name) {
  genr::Value *v = typed_lookup(name, TYPE_ARRAY);
  return v ? v->array.get() : nullptr;
}

int vemzo_is_scalar(const char *name) {
  return typed_lookup(name, TYPE_SCALAR) != nullptr;
}

double vemzo_scalar_get_value(const char *name, int *err) {
  genr::Value *v = typed_lookup(name, TYPE_SCALAR);
  if (err)
    *err = v ? 0 : E_UNKVAR;
  return v ? v->x : NAN;
}

int vemzo_scalar_add(const char *name, double x) {
  if (!vemzo_is_valid_varname(name))
    return E_BADNAME;
  if (genr::store_lookup(name))
    return E_EXISTS;
  genr::store_set(name, genr::Value::scalar(x));
  return 0;
}

int vemzo_scalar_set_value(const char *name, double x) {
  genr::Value *v = typed_lookup(name, TYPE_SCALAR);
  if (v == nullptr)
    return E_UNKVAR;
  // Writes into the existing slot: the type does not change, so no new generation is needed and
  // cached slots simply see the new number.
  v->x = x;
  notify_scalar_edit(TYPE_SCALAR);
  return 0;
}

int n_user_scalars(void) {
  return count_type(TYPE_SCALAR);
}
int n_user_matrices(void) {
  return count_type(TYPE_MATRIX);
}
int n_user_bundles(void) {
  return count_type(TYPE_BUNDLE);
}

char **user_var_names_for_type(int type, int *n) {
  std::vector<std::string> names;
  for (const auto &kv : store())
    if (kv.second.type == type && (stack().depth > 0 || !private_names().count(kv.first)))
      names.push_back(kv.first);
  // The store is a hash table with no useful order of its own, so the names are sorted to give
  // listings that do not shift between calls.
  std::sort(names.begin(), names.end());
  char **out = g_new0(char *, names.size() + 1);
  for (size_t i = 0; i < names.size(); i++)
    out[i] = g_strdup(names[i].c_str());
  if (n)
    *n = (int)names.size();
  return out;
}

// ---- User variables as records ----------------------------------------

// A UserVar is a slot of a frame (name and value); the record stays where it
// is until the variable is deleted, also through a rename.
namespace {

using Slot = Frame::value_type;

// The record is the map node itself under another type, with no separate allocation. This works
// because a node keeps its address while the table grows, and it means that a UserVar must not be
// freed by the caller.
UserVar *as_user_var(Slot *slot) {
  return reinterpret_cast<UserVar *>(slot);
}
Slot *as_slot(UserVar *uv) {
  return reinterpret_cast<Slot *>(uv);
}
const Slot *as_slot(const UserVar *uv) {
  return reinterpret_cast<const Slot *>(uv);
}

} // namespace

UserVar *get_user_var_by_name(const char *name) {
  if (name == nullptr)
    return nullptr;
  auto &s = store();
  auto it = s.find(name);
  return it == s.end() || it->second.type == genr::SLOT_FREE ? nullptr : as_user_var(&*it);
}

UserVar *get_user_var_of_type_by_name(const char *name, int type) {
  UserVar *uv = get_user_var_by_name(name);
  return (uv != nullptr && user_var_get_type(uv) == type) ? uv : nullptr;
}

const char *user_var_get_name(const UserVar *uv) {
  return uv ? as_slot(uv)->first.c_str() : nullptr;
}

int user_var_get_type(const UserVar *uv) {
  return uv ? as_slot(uv)->second.type : 0;
}

int user_var_get_level(const UserVar *uv) {
  if (uv == nullptr)
    return -1;
  FrameStack &fs = stack();
  const Slot *slot = as_slot(uv);
  // The same name can exist in several frames, so finding it is not enough: the address of the
  // entry has to match as well. A local x in frame 2 gives 2 even if frame 0 also has an x.
  for (size_t d = 0; d <= fs.depth; d++) {
    auto it = fs.frames[d]->find(slot->first);
    if (it != fs.frames[d]->end() && &*it == slot)
      return (int)d;
  }
  return -1;
}

// The pointer leads into the stored value, so writing through it changes the variable without any
// notice to the program. A type without a case, such as a free entry, gives null.
void *user_var_get_value(UserVar *uv) {
  if (uv == nullptr)
    return nullptr;
  genr::Value &v = as_slot(uv)->second;
  switch (v.type) {
  case TYPE_SCALAR:
    return &v.x;
  case TYPE_STRING:
    return v.str ? v.str->data() : nullptr;
  case TYPE_MATRIX:
    return v.m.get();
  case TYPE_LIST:
    return v.list ? v.list->data() : nullptr;
  case TYPE_BUNDLE:
    return v.bundle.get();
  case TYPE_ARRAY:
    return v.array.get();
  default:
    return nullptr;
  }
}

double user_var_get_scalar_value(const UserVar *uv) {
  if (uv == nullptr || as_slot(uv)->second.type != TYPE_SCALAR)
    return NAN;
  return as_slot(uv)->second.x;
}

UserVar *get_user_var_by_data(const void *data) {
  if (data == nullptr)
    return nullptr;
  // Compares the address of each value in the top frame, so data must be exactly what
  // user_var_get_value returns, not a copy. The search visits the entries one by one; free ones
  // give null and cannot match.
  for (auto &slot : store())
    if (user_var_get_value(as_user_var(&slot)) == data)
      return as_user_var(&slot);
  return nullptr;
}

const char *user_var_get_name_by_data(const void *data) {
  return user_var_get_name(get_user_var_by_data(data));
}

int user_var_set_name(UserVar *uv, const char *name) {
  if (uv == nullptr)
    return E_INVARG;
  if (!vemzo_is_valid_varname(name)) {
    vemzo_errmsg_sprintf("'%s' cannot be used as a name", name ? name : "");
    return E_BADNAME;
  }
  Slot *slot = as_slot(uv);
  if (slot->first == name)
    return 0;
  FrameStack &fs = stack();
  for (size_t d = 0; d <= fs.depth; d++) {
    Frame &f = *fs.frames[d];
    auto it = f.find(slot->first);
    if (it == f.end() || &*it != slot)
      continue;
    auto other = f.find(name);
    if (other != f.end() && other->second.type != genr::SLOT_FREE) {
      vemzo_errmsg_sprintf("'%s': there is already a variable of this name", name);
      return E_EXISTS;
    }
    if (other != f.end())
      f.erase(other); // a free entry gives way
    // A node moved to a new key keeps its address, so the record stays valid.
    auto node = f.extract(it);
    // The old name is copied before the key is overwritten, because the private mark is still
    // filed under it and has to move to the new name.
    std::string old = node.key();
    node.key() = name;
    f.insert(std::move(node));
    if (d == 0 && private_names().erase(old))
      private_names().insert(name);
    // Slots cached under the old name would still point at a live entry, so without a new
    // generation a formula could go on reading the renamed variable.
    new_generation_of(d);
    return 0;
  }
  return E_UNKVAR;
}

int user_var_delete(UserVar *uv) {
  if (uv == nullptr)
    return E_UNKVAR;
  FrameStack &fs = stack();
  Slot *slot = as_slot(uv);
  for (size_t d = 0; d <= fs.depth; d++) {
    Frame &f = *fs.frames[d];
    auto it = f.find(slot->first);
    if (it == f.end() || &*it != slot)
      continue;
    int type = it->second.type;
    // The mark is removed before the entry, because the name used to find it lives inside that
    // entry.
    if (d == 0)
      private_names().erase(it->first);
    f.erase(it);
    new_generation_of(d);
    if (d == fs.depth)
      notify_scalar_edit(type);
    return 0;
  }
  return E_UNKVAR;
}

// Unlike user_var_add_or_replace, an existing variable is left untouched and reported. The empty
// name in the clean-up call is invalid, so that call stores nothing and just releases the value.
int user_var_add(const char *name, int type, void *value) {
  if (name != nullptr && genr::store_lookup(name) != nullptr) {
    user_var_add_or_replace("", type, value); // frees the value, which is ours in every case
    vemzo_errmsg_sprintf("'%s': there is already a variable of this name", name);
    return E_EXISTS;
  }
  return user_var_add_or_replace(name, type, value);
}

GList *user_var_list_for_type(int type) {
  // the top level first, then each function's locals; by name within a level
  GList *out = nullptr;
  FrameStack &fs = stack();
  for (size_t d = 0; d <= fs.depth; d++) {
    std::vector<Slot *> vars;
    for (auto &slot : *fs.frames[d])
      if (slot.second.type == type && (d > 0 || !private_names().count(slot.first)))
        vars.push_back(&slot);
    // Sorting pointers leaves the records where they are, which matters because their addresses
    // are what the list hands out.
    std::sort(vars.begin(), vars.end(), [](Slot *a, Slot *b) { return a->first < b->first; });
    for (Slot *slot : vars)
      out = g_list_prepend(out, as_user_var(slot));
  }
  // Prepending and reversing once avoids walking the list for each new element. The caller frees
  // the list itself but not its records, which belong to the store.
  return g_list_reverse(out);
}

// Works at the top level only, and for a variable that exists. The mark is kept by name, which is
// why deleting, renaming or changing the type of a variable also has to update it.
int user_var_privatize_by_name(const char *name) {
  if (name == nullptr || stack().depth > 0 || genr::store_lookup(name) == nullptr)
    return E_UNKVAR;
  private_names().insert(name);
  return 0;
}

int user_var_is_private(const char *name) {
  return name != nullptr && stack().depth == 0 && private_names().count(name) > 0;
}

void set_user_var_callback(USER_VAR_FUNC func) {
  user_var_callback = func;
}

void set_scalar_edit_callback(void (*func)(void)) {
  genr::g_scalar_edit_callback = func;
}

// For code that writes a scalar's slot directly, as a cached pointer allows, and so bypasses the
// notices sent by the functions above. Inside a running function it does nothing.
void genr::note_scalar_change() {
  notify_scalar_edit(TYPE_SCALAR);
}
