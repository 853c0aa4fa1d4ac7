// The Matrix record, bundles, arrays and the store of named user variables.
#include "libvemzo/genr/genr_internal.h"

#include <vemzo/errors.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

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
  default:
    return "none";
  }
}

// ---- Matrix -------------------------------------------------------------

Matrix *vemzo_matrix_alloc(int rows, int cols) {
  if (rows < 0 || cols < 0)
    return nullptr;
  // Element counts stay within int, which the matrix code indexes with.
  if ((size_t)rows * (size_t)cols > (size_t)INT_MAX)
    return nullptr;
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

Matrix *vemzo_matrix_copy(const Matrix *m) {
  if (m == nullptr)
    return nullptr;
  Matrix *c = vemzo_matrix_alloc(m->rows, m->cols);
  if (c != nullptr && m->val != nullptr)
    std::memcpy(c->val, m->val, (size_t)m->rows * m->cols * sizeof(double));
  return c;
}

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
  g_free(m->val);
  g_free(m);
}

namespace genr {

MatrixPtr wrap_matrix(Matrix *m) {
  if (m == nullptr)
    throw std::bad_alloc();
  return MatrixPtr(m, vemzo_matrix_free);
}

MatrixPtr make_matrix(int rows, int cols) {
  return wrap_matrix(vemzo_matrix_alloc(rows, cols));
}

void value_own_series(Value &v, int n) {
  if (v.type != TYPE_SERIES || v.sown)
    return;
  auto vec = std::make_shared<std::vector<double>>(v.sview, v.sview + n);
  v.sview = vec->data();
  v.sown = std::move(vec);
}

Value value_deep_copy(const Value &v, int n) {
  Value r = v;
  switch (v.type) {
  case TYPE_SERIES:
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

int vemzo_bundle_set_matrix(Bundle *b, const char *key, const Matrix *m) {
  if (b == nullptr || key == nullptr || *key == '\0' || m == nullptr)
    return E_INVARG;
  Matrix *c = vemzo_matrix_copy(m);
  if (c == nullptr)
    return E_ALLOC;
  b->items[key] = genr::Value::matrix(genr::wrap_matrix(c));
  return 0;
}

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

int vemzo_bundle_delete_key(Bundle *b, const char *key) {
  if (b == nullptr || key == nullptr || b->items.erase(key) == 0)
    return E_NOTFOUND;
  return 0;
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

void vemzo_array_destroy(VArray *a) {
  delete a;
}

// ---- The store ---------------------------------------------------------

namespace genr {
unsigned long g_store_gen = 1;
} // namespace genr

namespace {

// The store is a stack of frames: frame 0 holds the script's own variables,
// each running user function has the frame on top. Only the top frame is
// visible, so a function sees its own locals and nothing of its callers.
using Frame = std::unordered_map<std::string, genr::Value>;

// Frames stay allocated once made, frames()[0 .. depth] are in use: a call
// reuses the emptied frame of an earlier one and its hash table.
// Each state of a frame has a generation of its own, drawn from one counter
// so that no two states share one: a slot cached in the caller stays valid
// across a call, since the caller's frame is untouched while it is hidden.
struct FrameStack {
  std::deque<Frame> frames = std::deque<Frame>(1); // adding one moves none
  std::vector<unsigned long> saved_gen;            // generation of each hidden frame
  size_t depth = 0;
};

FrameStack &stack() {
  static FrameStack s;
  return s;
}

Frame &store() {
  FrameStack &s = stack();
  return s.frames[s.depth];
}
unsigned long gen_counter = 1;                // the last generation handed out
unsigned long &store_gen = genr::g_store_gen; // generation of the top frame

void new_generation() {
  store_gen = ++gen_counter;
}

const char *const reserved_words[] = {"const", "NA",   "pi",   "inf",   "nan",  "obs",  "time",
                                      "index", "unit", "TRUE", "FALSE", "null", nullptr};

} // namespace

namespace genr {

Value *store_lookup(const std::string &name) {
  auto &s = store();
  auto it = s.find(name);
  return it == s.end() ? nullptr : &it->second;
}

namespace {

// A value holding nothing but its type and number (a scalar or an empty one).
bool is_plain(const Value &v) {
  return !v.sown && !v.m && !v.str && !v.list && !v.bundle && !v.array;
}

} // namespace

Value *store_set(const std::string &name, Value v) {
  auto &s = store();
  auto [it, inserted] = s.try_emplace(name, std::move(v)); // v moved only when inserted
  if (inserted)
    return &it->second;
  Value &slot = it->second;
  if (v.type == TYPE_SCALAR && is_plain(v) && is_plain(slot)) {
    // the common case of a loop: a scalar replacing a scalar
    slot.type = TYPE_SCALAR;
    slot.x = v.x;
    slot.sview = nullptr;
  } else {
    slot = std::move(v);
  }
  return &slot;
}

void store_push_frame() {
  FrameStack &s = stack();
  if (s.depth + 1 == s.frames.size())
    s.frames.emplace_back();
  s.saved_gen.push_back(store_gen);
  s.depth++;
  new_generation();
}

void store_pop_frame() {
  FrameStack &s = stack();
  if (s.depth == 0)
    return; // no frame pushed: the script's own variables stay
  s.frames[s.depth].clear();
  s.depth--;
  store_gen = s.saved_gen.back();
  s.saved_gen.pop_back();
}

size_t store_frame_depth() {
  return stack().depth;
}

} // namespace genr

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

int user_var_delete_by_name(const char *name, PrintBuffer *) {
  if (name == nullptr || store().erase(name) == 0)
    return E_UNKVAR;
  new_generation();
  return 0;
}

void user_vars_clear(void) {
  store().clear();
  new_generation();
}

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
  v->x = x;
  return 0;
}

static int count_type(int type) {
  int n = 0;
  for (const auto &kv : store())
    if (kv.second.type == type)
      n++;
  return n;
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
    if (kv.second.type == type)
      names.push_back(kv.first);
  std::sort(names.begin(), names.end());
  char **out = g_new0(char *, names.size() + 1);
  for (size_t i = 0; i < names.size(); i++)
    out[i] = g_strdup(names[i].c_str());
  if (n)
    *n = (int)names.size();
  return out;
}
