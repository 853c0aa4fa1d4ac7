// The Model record's life cycle (allocation, clearing, copies, references),
// its named items and attached results, the simple accessors, and the
// VarSystem / EquationSystem records.
#include <vemzo/model.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>
#include <vemzo/system.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include "libvemzo/dataset/dataset_internal.h"

// One named item of a model: a singly linked list in order of creation.
struct ModelDataItem {
  // The item's own copy of the name, freed with the item. vemzo_model_set_data overwrites the
  // value under an existing key, so keys stay unique within a model.
  char *key;
  // Owned by the item; type decides how it is released, so a value must come from the matching
  // allocator.
  void *ptr;
  int type;
  // Size in bytes. Where item_copy_value falls back on a plain byte copy, 0 means the length is
  // unknown and the item is left out of model copies.
  size_t size;
  ModelDataItem *next;
};

namespace {

// Zeroes the record and then sets the fit statistics to NAN, so that a statistic nobody computed
// cannot be read as a genuine 0. Nothing is freed here: pointers still held by the record are
// lost, so callers release the arrays first or pass a fresh record. The count is a parameter
// because clear_model has to carry the old one across the wipe.
void model_init_refs(Model *pmod, int refcount) {
  memset(pmod, 0, sizeof *pmod);
  pmod->error_ss = pmod->total_ss = NAN;
  pmod->r_squared = pmod->adj_r_squared = NAN;
  pmod->log_likelihood = NAN;
  for (double &c : pmod->info_criteria) {
    c = NAN;
  }
  pmod->durbin_watson = NAN;
  pmod->sigma = pmod->ybar = pmod->sdy = pmod->fstat = pmod->rho = NAN;
  pmod->refcount = refcount;
}

// Matrices have their own destructor; the other types are single g_malloc blocks. A new item type
// with inner allocations needs a branch here and one in item_copy_value.
void item_free_value(ModelDataItem *item) {
  if (item->type == MODEL_DATA_MATRIX) {
    vemzo_matrix_free(static_cast<Matrix *>(item->ptr));
  } else {
    g_free(item->ptr);
  }
  item->ptr = nullptr;
}

// Frees from item to the end of the chain, reading next before the node goes away. To free a
// single item, detach it first, as vemzo_model_destroy_data_item does.
void items_free(ModelDataItem *item) {
  while (item != nullptr) {
    ModelDataItem *next = item->next;
    item_free_value(item);
    g_free(item->key);
    g_free(item);
    item = next;
  }
}

void ar_info_free(ArInfo *ai) {
  if (ai != nullptr) {
    g_free(ai->arlist);
    g_free(ai->rho);
    g_free(ai->sderr);
    g_free(ai);
  }
}

// Releases what the record points to but leaves the stale pointers and counts in place. The caller
// must then reinitialize, overwrite or free the record at once, or a second pass would free the
// same blocks again.
void model_free_arrays(Model *pmod) {
  g_free(pmod->var_list);
  g_free(pmod->coeffs);
  g_free(pmod->std_errors);
  g_free(pmod->covariance_data);
  g_free(pmod->sample_mask);
  ar_info_free(pmod->ar_info);
  g_free(pmod->name);
  destroy_dataset(pmod->estimation_dataset);
  g_free(pmod->uhat);
  g_free(pmod->yhat);
  g_free(pmod->vcv_name);
  if (pmod->param_names != nullptr) {
    // The length of param_names is not stored separately: it is n_coeffs. Changing n_coeffs while
    // names are attached would leak names or read past the array.
    for (int i = 0; i < pmod->n_coeffs; i++) {
      g_free(pmod->param_names[i]);
    }
    g_free(pmod->param_names);
  }
  g_free(pmod->depvar_name);
  g_free(pmod->dropped_list);
  for (int i = 0; i < pmod->n_tests; i++) {
    g_free(pmod->tests[i].name);
    g_free(pmod->tests[i].h0);
    g_free(pmod->tests[i].stat_text);
  }
  g_free(pmod->tests);
  for (int i = 0; i < pmod->n_stats; i++) {
    g_free(pmod->stats[i].label);
    g_free(pmod->stats[i].text);
  }
  g_free(pmod->stats);
  g_free(pmod->notes);
  items_free(pmod->data);
}

// Bytewise copy of n elements, so T must be a plain type without owned pointers. A missing source
// or a zero length gives nullptr, which callers store as "not present".
template <typename T> T *dup_array(const T *src, size_t n) {
  if (src == nullptr || n == 0) {
    return nullptr;
  }
  return static_cast<T *>(g_memdup2(src, n * sizeof(T)));
}

int *dup_list(const int *list) {
  return list != nullptr ? vemzo_list_copy(list) : nullptr;
}

// A copy of one item's value; nullptr when it cannot be copied.
void *item_copy_value(const ModelDataItem *item) {
  // Null is returned both for an item that holds null and for one that cannot be copied;
  // vemzo_model_copy tells the two apart by looking at item->ptr again.
  if (item->ptr == nullptr) {
    return nullptr;
  }
  switch (item->type) {
  case MODEL_DATA_MATRIX:
    return vemzo_matrix_copy(static_cast<const Matrix *>(item->ptr));
  case MODEL_DATA_STRING:
    return g_strdup(static_cast<const char *>(item->ptr));
  case MODEL_DATA_INT:
    return g_memdup2(item->ptr, sizeof(int));
  default:
    return item->size > 0 ? g_memdup2(item->ptr, item->size) : nullptr;
  }
}

// Linear search with an exact, case-sensitive match. A null model or key counts as not found,
// which lets the getters below pass their arguments on unchecked.
ModelDataItem *find_item(const Model *pmod, const char *key) {
  if (pmod == nullptr || key == nullptr) {
    return nullptr;
  }
  for (ModelDataItem *item = pmod->data; item != nullptr; item = item->next) {
    if (strcmp(item->key, key) == 0) {
      return item;
    }
  }
  return nullptr;
}

// The last model of the program and the model counter.
Model *g_last_model = nullptr;
int g_model_count = 0;

} // namespace

// ---- Life cycle -----------------------------------------------------------

void model_init(Model *pmod) {
  if (pmod != nullptr) {
    model_init_refs(pmod, 0);
  }
}

Model *vemzo_model_new(void) {
  // g_try_malloc returns null when memory runs out instead of aborting, so callers must check. The
  // block is uninitialized until model_init_refs has run. The new model has a count of 0: whoever
  // keeps it takes the first reference through vemzo_object_ref or set_last_model.
  auto *pmod = static_cast<Model *>(g_try_malloc(sizeof(Model)));
  if (pmod != nullptr) {
    model_init_refs(pmod, 0);
  }
  return pmod;
}

Model *allocate_working_model(void) {
  return vemzo_model_new();
}

void clear_model(Model *pmod) {
  if (pmod != nullptr) {
    // Saved before the wipe because holders of this pointer still count on their references; with
    // a count of 0 the next unref would free the record under the others.
    int refs = pmod->refcount;
    model_free_arrays(pmod);
    model_init_refs(pmod, refs);
  }
}

void vemzo_model_free(Model *pmod) {
  if (pmod != nullptr) {
    if (pmod == g_last_model) {
      // freed under the store's feet (whatever its references): forget it
      g_last_model = nullptr;
    }
    model_free_arrays(pmod);
    g_free(pmod);
  }
}

// Differs from clear_model in resetting the count to 0 as well. The record itself is not freed, so
// this suits a Model that was not allocated on its own, such as a local variable.
void model_free_contents(Model *pmod) {
  if (pmod != nullptr) {
    model_free_arrays(pmod);
    model_init_refs(pmod, 0);
  }
}

// Moves src into dst without copying arrays. With dst equal to src the arrays would be freed
// before being taken over, hence the early return.
void model_take_over(Model *dst, Model *src) {
  if (dst == nullptr || src == nullptr || dst == src) {
    return;
  }
  // References are held to the address of dst, not to its contents, so dst keeps its own count and
  // the count of src is dropped.
  int refs = dst->refcount;
  model_free_arrays(dst);
  memcpy(dst, src, sizeof *dst);
  dst->refcount = refs;
  // Both records now point to the same arrays; emptying src makes dst the sole owner, so freeing
  // src later does no harm to dst.
  model_init_refs(src, 0);
}

// Deep copy: the scalars come over with memcpy, then the pointers are cleared and rebuilt one by
// one. A new pointer member in Model must be added to both steps, otherwise the copy and the
// original would share it and both would free it.
Model *vemzo_model_copy(const Model *pmod) {
  if (pmod == nullptr) {
    return nullptr;
  }
  Model *m = vemzo_model_new();
  if (m == nullptr) {
    return nullptr;
  }
  memcpy(m, pmod, sizeof *m);
  m->refcount = 0;
  // every pointer is replaced by a copy below; clear them first so that a
  // failure half-way frees only what the copy owns
  m->var_list = nullptr;
  m->coeffs = m->std_errors = m->covariance_data = nullptr;
  m->sample_mask = nullptr;
  m->ar_info = nullptr;
  m->name = nullptr;
  m->estimation_dataset = nullptr;
  m->uhat = m->yhat = nullptr;
  m->vcv_name = nullptr;
  m->param_names = nullptr;
  m->depvar_name = nullptr;
  m->dropped_list = nullptr;
  m->tests = nullptr;
  m->n_tests = 0;
  m->stats = nullptr;
  m->n_stats = 0;
  m->notes = nullptr;
  m->data = nullptr;

  // A negative count would turn into a huge size_t, so it is clamped to 0. The covariance is a
  // full k x k block: 3 coefficients mean 9 values.
  const size_t k = pmod->n_coeffs > 0 ? static_cast<size_t>(pmod->n_coeffs) : 0;
  m->var_list = dup_list(pmod->var_list);
  m->coeffs = dup_array(pmod->coeffs, k);
  m->std_errors = dup_array(pmod->std_errors, k);
  m->covariance_data = dup_array(pmod->covariance_data, k * k);
  if (pmod->sample_mask != nullptr && pmod->sample_mask_len > 0) {
    m->sample_mask = dup_array(pmod->sample_mask, static_cast<size_t>(pmod->sample_mask_len));
  } else {
    // The memcpy brought the length over; without a mask it must go back to 0 so that length and
    // pointer agree.
    m->sample_mask_len = 0;
  }
  if (pmod->ar_info != nullptr) {
    m->ar_info = g_new0(ArInfo, 1);
    m->ar_info->arlist = dup_list(pmod->ar_info->arlist);
    // Element 0 of a list is its number of entries, here the number of rho values and of their
    // standard errors.
    int na = pmod->ar_info->arlist != nullptr ? pmod->ar_info->arlist[0] : 0;
    m->ar_info->rho = dup_array(pmod->ar_info->rho, static_cast<size_t>(na));
    m->ar_info->sderr = dup_array(pmod->ar_info->sderr, static_cast<size_t>(na));
  }
  m->name = g_strdup(pmod->name);
  if (pmod->estimation_dataset != nullptr) {
    m->estimation_dataset = dataset_copy(pmod->estimation_dataset);
  }
  // The residuals and fitted values are stored with full_obs elements, so full_obs sets the
  // length, not the size of the estimation sample.
  const size_t T = pmod->full_obs > 0 ? static_cast<size_t>(pmod->full_obs) : 0;
  m->uhat = dup_array(pmod->uhat, T);
  m->yhat = dup_array(pmod->yhat, T);
  m->vcv_name = g_strdup(pmod->vcv_name);
  if (pmod->param_names != nullptr && k > 0) {
    m->param_names = g_new0(char *, k);
    for (size_t i = 0; i < k; i++) {
      m->param_names[i] = g_strdup(pmod->param_names[i]);
    }
  }
  m->depvar_name = g_strdup(pmod->depvar_name);
  m->dropped_list = dup_list(pmod->dropped_list);
  if (pmod->n_tests > 0) {
    m->tests = g_new0(ModelTest, pmod->n_tests);
    m->n_tests = pmod->n_tests;
    for (int i = 0; i < pmod->n_tests; i++) {
      const ModelTest &t = pmod->tests[i];
      m->tests[i] = {g_strdup(t.name), g_strdup(t.h0), g_strdup(t.stat_text), t.value, t.pvalue,
                     t.kind,           t.order};
    }
  }
  if (pmod->n_stats > 0) {
    m->stats = g_new0(ModelStat, pmod->n_stats);
    m->n_stats = pmod->n_stats;
    for (int i = 0; i < pmod->n_stats; i++) {
      const ModelStat &s = pmod->stats[i];
      m->stats[i] = {g_strdup(s.label), s.value, g_strdup(s.text)};
    }
  }
  m->notes = g_strdup(pmod->notes);
  // tail points at the link to fill next, so items are appended without walking the list again and
  // the copy keeps the order of creation.
  ModelDataItem **tail = &m->data;
  for (const ModelDataItem *it = pmod->data; it != nullptr; it = it->next) {
    void *v = item_copy_value(it);
    // An item whose value is null to begin with is still copied, with its key, so that the set of
    // keys is preserved.
    if (v == nullptr && it->ptr != nullptr) {
      continue; // an opaque item of unknown size stays with the original
    }
    auto *c = g_new0(ModelDataItem, 1);
    c->key = g_strdup(it->key);
    c->ptr = v;
    c->type = it->type;
    c->size = it->size;
    *tail = c;
    tail = &c->next;
  }
  return m;
}

void destroy_working_model(Model *pmod) {
  vemzo_model_free(pmod);
}

// The cast trusts the type code: it must name what ptr really points to, since the records carry
// no tag that is checked here.
int vemzo_object_ref(void *ptr, int type) {
  if (ptr == nullptr) {
    return E_INVARG;
  }
  switch (type) {
  case VEMZO_OBJ_MODEL:
    static_cast<Model *>(ptr)->refcount += 1;
    return 0;
  case VEMZO_OBJ_SYSTEM:
    static_cast<EquationSystem *>(ptr)->refcount += 1;
    return 0;
  case VEMZO_OBJ_VAR:
    static_cast<VarSystem *>(ptr)->refcount += 1;
    return 0;
  default:
    return E_INVARG;
  }
}

int vemzo_object_unref(void *ptr, int type) {
  if (ptr == nullptr) {
    return E_INVARG;
  }
  switch (type) {
  case VEMZO_OBJ_MODEL: {
    auto *pmod = static_cast<Model *>(ptr);
    // The test is <= 0 rather than == 0 because a new model starts at 0: an unref without a prior
    // ref takes it to -1 and must free it too. With a count of 2, the first unref leaves 1 and the
    // model lives on. The caller should treat its pointer as gone after this call.
    if (--pmod->refcount <= 0) {
      vemzo_model_free(pmod);
    }
    return 0;
  }
  case VEMZO_OBJ_SYSTEM: {
    auto *sys = static_cast<EquationSystem *>(ptr);
    if (--sys->refcount <= 0) {
      vemzo_system_free(sys);
    }
    return 0;
  }
  case VEMZO_OBJ_VAR: {
    auto *var = static_cast<VarSystem *>(ptr);
    if (--var->refcount <= 0) {
      vemzo_var_free(var);
    }
    return 0;
  }
  default:
    return E_INVARG;
  }
}

VarSystem *vemzo_var_new(void) {
  auto *var = g_new0(VarSystem, 1);
  var->command = CMD_VAR;
  // The record is zeroed, and 0 is a valid observation number, so -1 marks a sample that has not
  // been set.
  var->sample_last = -1;
  return var;
}

void vemzo_var_free(VarSystem *var) {
  if (var == nullptr) {
    return;
  }
  g_free(var->lag_list);
  g_free(var->endog_list);
  g_free(var->exog_list);
  g_free(var->restricted_list);
  vemzo_matrix_free(var->cholesky_order);
  // The matrices hang off johansen_info and must be released before the struct that holds their
  // pointers.
  if (var->johansen_info != nullptr) {
    vemzo_matrix_free(var->johansen_info->eigenvalues);
    vemzo_matrix_free(var->johansen_info->beta);
    vemzo_matrix_free(var->johansen_info->alpha);
  }
  g_free(var->johansen_info);
  var_detail_free(var->detail);
  g_free(var);
}

EquationSystem *vemzo_system_new(void) {
  auto *sys = g_new0(EquationSystem, 1);
  sys->sample_last = -1;
  return sys;
}

void vemzo_system_free(EquationSystem *sys) {
  if (sys == nullptr) {
    return;
  }
  if (sys->equation_lists != nullptr) {
    // n_equations gives the length of equation_lists, so it must match the allocated array when
    // the system is freed.
    for (int i = 0; i < sys->n_equations; i++) {
      g_free(sys->equation_lists[i]);
    }
    g_free(sys->equation_lists);
  }
  g_free(sys->endog_list);
  vemzo_matrix_free(sys->residuals);
  vemzo_matrix_free(sys->fitted);
  g_free(sys->name);
  system_detail_free(sys->detail);
  g_free(sys);
}

// ---- Named items ----------------------------------------------------------

int vemzo_model_set_data(Model *pmod, const char *key, void *ptr, int type, size_t size) {
  // The model takes ownership of ptr on entry, whatever the outcome. tmp wraps the value so that
  // item_free_value can release it by type on the error paths. The caller must therefore not free
  // ptr after a failure, and must not hand over memory it still needs.
  ModelDataItem tmp{nullptr, ptr, type, size, nullptr};
  if (pmod == nullptr || key == nullptr || *key == '\0' || type < MODEL_DATA_INT ||
      type > MODEL_DATA_OTHER) {
    item_free_value(&tmp);
    return E_INVARG;
  }
  ModelDataItem *item = find_item(pmod, key);
  if (item != nullptr) {
    // Replacing the value keeps the node, its key and its place in the order. Pointers obtained
    // earlier from the getters for this key become invalid here.
    item_free_value(item);
    item->ptr = ptr;
    item->type = type;
    item->size = size;
    return 0;
  }
  item = static_cast<ModelDataItem *>(g_try_malloc0(sizeof(ModelDataItem)));
  if (item == nullptr) {
    item_free_value(&tmp);
    return E_ALLOC;
  }
  item->key = g_strdup(key);
  item->ptr = ptr;
  item->type = type;
  item->size = size;
  // Walks to the final link so that the new item goes to the end, the order in which
  // vemzo_model_get_data_keys reports the keys.
  ModelDataItem **tail = &pmod->data;
  while (*tail != nullptr) {
    tail = &(*tail)->next;
  }
  *tail = item;
  return 0;
}

int vemzo_model_set_int(Model *pmod, const char *key, int value) {
  // The value needs a heap block of its own, since the item will release it with g_free. No
  // cleanup is needed on failure because vemzo_model_set_data has taken the block over by then.
  int *p = g_new(int, 1);
  *p = value;
  return vemzo_model_set_data(pmod, key, p, MODEL_DATA_INT, sizeof(int));
}

// Returns the stored pointer itself, not a copy: it belongs to the model and is valid until the
// item is replaced or removed. A missing item and an item holding null both give null.
void *vemzo_model_get_data_full(const Model *pmod, const char *key, int *type, size_t *size) {
  ModelDataItem *item = find_item(pmod, key);
  if (type != nullptr) {
    *type = item != nullptr ? item->type : 0;
  }
  if (size != nullptr) {
    *size = item != nullptr ? item->size : 0;
  }
  return item != nullptr ? item->ptr : nullptr;
}

char **vemzo_model_get_data_keys(const Model *pmod, int *n) {
  int k = 0;
  for (const ModelDataItem *it = pmod != nullptr ? pmod->data : nullptr; it != nullptr;
       it = it->next) {
    k++;
  }
  // One extra zeroed slot ends the array with a null pointer, so the result can be released with
  // g_strfreev. A null model gives an empty array rather than null.
  char **S = g_new0(char *, k + 1);
  int i = 0;
  for (const ModelDataItem *it = pmod != nullptr ? pmod->data : nullptr; it != nullptr;
       it = it->next) {
    S[i++] = g_strdup(it->key);
  }
  if (n != nullptr) {
    *n = k;
  }
  return S;
}

void *vemzo_model_get_data(const Model *pmod, const char *key) {
  return vemzo_model_get_data_full(pmod, key, nullptr, nullptr);
}

// A missing item, one of another type and a stored 0 all read as 0. This suits flags such as
// "multinom", which are simply absent on other models.
int vemzo_model_get_int(const Model *pmod, const char *key) {
  ModelDataItem *item = find_item(pmod, key);
  if (item == nullptr || item->type != MODEL_DATA_INT || item->ptr == nullptr) {
    return 0;
  }
  return *static_cast<int *>(item->ptr);
}

// Reads the first element of a double array; the size test makes sure there is at least one. NAN
// stands for not available.
double vemzo_model_get_double(const Model *pmod, const char *key) {
  ModelDataItem *item = find_item(pmod, key);
  if (item == nullptr || item->type != MODEL_DATA_DOUBLE_ARRAY || item->ptr == nullptr ||
      item->size < sizeof(double)) {
    return NAN;
  }
  return *static_cast<double *>(item->ptr);
}

int vemzo_model_destroy_data_item(Model *pmod, const char *key) {
  if (pmod == nullptr || key == nullptr) {
    return E_DATA;
  }
  // pp points at the link that leads to the item, so removing the head of the list works like
  // removing an item in the middle.
  for (ModelDataItem **pp = &pmod->data; *pp != nullptr; pp = &(*pp)->next) {
    if (strcmp((*pp)->key, key) == 0) {
      ModelDataItem *item = *pp;
      *pp = item->next;
      // items_free follows next to the end of the chain; without this cut it would free the items
      // after this one, which are still linked into the model.
      item->next = nullptr;
      items_free(item);
      return 0;
    }
  }
  return E_DATA;
}

// ---- Building a model -------------------------------------------------------

int model_add_test(Model *pmod, const char *name, const char *h0, const char *stat_text,
                   double value, double pvalue) {
  if (pmod == nullptr) {
    return E_INVARG;
  }
  // The array grows by one element per call. The result goes to a temporary because a failed
  // realloc leaves the old block valid, and pmod->tests must go on pointing at it.
  auto *t = static_cast<ModelTest *>(
      g_try_realloc(pmod->tests, sizeof(ModelTest) * static_cast<size_t>(pmod->n_tests + 1)));
  if (t == nullptr) {
    return E_ALLOC;
  }
  pmod->tests = t;
  // The new slot is uninitialized memory, so the whole struct is assigned; kind and order start at
  // 0. The count goes up only after the slot is filled, which keeps model_free_arrays away from
  // garbage pointers.
  t[pmod->n_tests] = {g_strdup(name), g_strdup(h0), g_strdup(stat_text), value, pvalue, 0, 0};
  pmod->n_tests += 1;
  return 0;
}

int model_add_stat(Model *pmod, const char *label, double value, const char *text) {
  if (pmod == nullptr || label == nullptr) {
    return E_INVARG;
  }
  auto *s = static_cast<ModelStat *>(
      g_try_realloc(pmod->stats, sizeof(ModelStat) * static_cast<size_t>(pmod->n_stats + 1)));
  if (s == nullptr) {
    return E_ALLOC;
  }
  pmod->stats = s;
  s[pmod->n_stats] = {g_strdup(label), value, g_strdup(text)};
  pmod->n_stats += 1;
  return 0;
}

int model_add_note(Model *pmod, const char *text) {
  if (pmod == nullptr) {
    return E_INVARG;
  }
  if (text == nullptr || *text == '\0') {
    return 0;
  }
  // The text is appended with no separator, so callers supply their own line ends. The joined
  // string is built before the old one is freed, because it is read from there.
  char *n = pmod->notes != nullptr ? g_strconcat(pmod->notes, text, nullptr) : g_strdup(text);
  g_free(pmod->notes);
  pmod->notes = n;
  return 0;
}

int model_set_param_names(Model *pmod, const char *const *names, int n) {
  if (pmod == nullptr || n < 0 || (n > 0 && names == nullptr)) {
    return E_INVARG;
  }
  // n_coeffs must be set before the names, and must equal n, because copying and freeing the names
  // rely on it as their length.
  if (n != pmod->n_coeffs) {
    vemzo_errmsg_sprintf("%d parameter names for %d coefficients", n, pmod->n_coeffs);
    return E_INVARG;
  }
  if (pmod->param_names != nullptr) {
    for (int i = 0; i < pmod->n_coeffs; i++) {
      g_free(pmod->param_names[i]);
    }
    g_free(pmod->param_names);
    pmod->param_names = nullptr;
  }
  // With no coefficients the call simply drops the old names and leaves param_names null.
  if (n == 0) {
    return 0;
  }
  pmod->param_names = g_new0(char *, n);
  for (int i = 0; i < n; i++) {
    pmod->param_names[i] = g_strdup(names[i] != nullptr ? names[i] : "");
  }
  return 0;
}

// ---- Accessors ------------------------------------------------------------

int vemzo_model_get_depvar(const Model *pmod) {
  // In var_list element 0 is the count, element 1 the dependent variable and the regressors
  // follow. The result 0 can stand for "none" because series 0 is the constant.
  if (pmod == nullptr || pmod->var_list == nullptr || pmod->var_list[0] < 1) {
    return 0;
  }
  return pmod->var_list[1];
}

const char *vemzo_model_get_depvar_name(const Model *pmod, const Dataset *dset) {
  if (pmod == nullptr) {
    return "";
  }
  if (pmod->depvar_name != nullptr) {
    return pmod->depvar_name;
  }
  int v = vemzo_model_get_depvar(pmod);
  // The dataset stored with the model comes first: the series numbers in var_list refer to the
  // data used at estimation, and dset may have changed since.
  const Dataset *d = pmod->estimation_dataset != nullptr ? pmod->estimation_dataset : dset;
  if (v > 0 && d != nullptr && v < d->series_count && d->series_names != nullptr) {
    return d->series_names[v];
  }
  return "";
}

int *vemzo_model_get_x_list(const Model *pmod) {
  if (pmod == nullptr || pmod->var_list == nullptr || pmod->var_list[0] < 2) {
    return nullptr;
  }
  int n = 0;
  // Stops at the first separator, so later sections of the list are left out. For the list 5, 3,
  // 0, 7, VEMZO_LISTSEP, 9 the dependent variable is 3, n becomes 2 and the result is 2, 0, 7. The
  // caller frees it.
  for (int i = 2; i <= pmod->var_list[0] && pmod->var_list[i] != VEMZO_LISTSEP; i++) {
    n++;
  }
  if (n == 0) {
    return nullptr;
  }
  int *list = vemzo_list_new(n);
  for (int i = 0; i < n; i++) {
    list[i + 1] = pmod->var_list[i + 2];
  }
  return list;
}

char *vemzo_model_get_param_name(const Model *pmod, const Dataset *dset, int i, char *targ) {
  // targ must have room for VNAMELEN bytes. It is emptied first so that an index out of range
  // yields "" and not old contents.
  targ[0] = '\0';
  if (pmod == nullptr || i < 0 || i >= pmod->n_coeffs) {
    return targ;
  }
  if (pmod->param_names != nullptr && pmod->param_names[i] != nullptr) {
    g_strlcpy(targ, pmod->param_names[i], VNAMELEN);
    return targ;
  }
  // no names of its own: the i-th regressor of the list
  const int *vl = pmod->var_list;
  // Coefficient i sits at position i + 2, after the count and the dependent variable. Where the
  // list has no such entry, as for extra parameters beyond the regressors, the name falls back to
  // b1, b2 and so on, counted from 1.
  if (vl != nullptr && i + 2 <= vl[0] && vl[i + 2] != VEMZO_LISTSEP) {
    int v = vl[i + 2];
    const Dataset *d = pmod->estimation_dataset != nullptr ? pmod->estimation_dataset : dset;
    if (v == 0) {
      g_strlcpy(targ, "const", VNAMELEN);
    } else if (d != nullptr && v > 0 && v < d->series_count && d->series_names != nullptr) {
      g_strlcpy(targ, d->series_names[v], VNAMELEN);
    } else {
      g_snprintf(targ, VNAMELEN, "b%d", i + 1);
    }
  } else {
    g_snprintf(targ, VNAMELEN, "b%d", i + 1);
  }
  return targ;
}

Matrix *vemzo_model_get_vcv(const Model *pmod, const Dataset *) {
  if (pmod == nullptr || pmod->covariance_data == nullptr || pmod->n_coeffs < 1) {
    return nullptr;
  }
  const int k = pmod->n_coeffs;
  Matrix *m = vemzo_matrix_alloc(k, k);
  if (m != nullptr) {
    // A straight block copy, so covariance_data has the element order of Matrix. The caller owns
    // the result.
    memcpy(m->val, pmod->covariance_data, sizeof(double) * static_cast<size_t>(k) * k);
  }
  return m;
}

// Non-zero means that the dataset as it now stands does not match the sample setup of the model,
// so the two should not be combined. A missing argument counts as no problem.
int model_sample_problem(const Model *pmod, const Dataset *dset) {
  if (pmod == nullptr || dset == nullptr) {
    return 0;
  }
  // The model does not keep which rows a resampled dataset held, so a match can never be
  // confirmed.
  if (pmod->resampled) {
    return 1;
  }
  if (pmod->sample_mask == nullptr) {
    if (dset->subsample_mask != nullptr) {
      return 1;
    }
    // Estimated on the full data: only the length can be compared, and a full_obs of 0 means it is
    // unknown and passes.
    return pmod->full_obs > 0 && pmod->full_obs != dset->obs_count;
  }
  // sub-sampled by a mask at estimation: the dataset must show that mask
  if (dset->subsample_mask == nullptr || dset->subsample_mask == RESAMPLED_MASK ||
      dset->full_stash == nullptr || dset->full_stash->obs_count != pmod->sample_mask_len) {
    return 1;
  }
  // The checks above have ruled out the RESAMPLED_MASK marker and a different length, so both
  // masks can be read over sample_mask_len bytes.
  return memcmp(dset->subsample_mask, pmod->sample_mask,
                static_cast<size_t>(pmod->sample_mask_len)) != 0;
}

int vemzo_is_between_model(const Model *pmod) {
  return pmod != nullptr && pmod->command == CMD_PANEL && (pmod->options & vemzo_opt('B')) != 0;
}

int attach_subsample_to_model(Model *pmod, const Dataset *dset) {
  if (pmod == nullptr || dset == nullptr) {
    return E_INVARG;
  }
  // An earlier mask goes first, so the function can be called again on the same model, and a
  // failed copy leaves it with no mask and length 0.
  g_free(pmod->sample_mask);
  pmod->sample_mask = nullptr;
  pmod->sample_mask_len = 0;
  pmod->resampled = 0;
  pmod->dataset_sample_first = dset->sample_first;
  pmod->dataset_sample_last = dset->sample_last;
  // RESAMPLED_MASK is a marker value rather than a mask to copy, so this case is settled before
  // copy_dataset_submask is reached.
  if (dset->subsample_mask == RESAMPLED_MASK || dataset_is_resampled(dset)) {
    pmod->resampled = 1;
    return 0;
  }
  if (dset->subsample_mask != nullptr && dset->full_stash != nullptr) {
    int err = 0;
    char *mask = copy_dataset_submask(dset, &err);
    if (err) {
      return err;
    }
    pmod->sample_mask = mask;
    // The mask covers the full dataset, not the sub-sample, so its length is that of full_stash;
    // model_sample_problem compares against the same number.
    pmod->sample_mask_len = mask != nullptr ? dset->full_stash->obs_count : 0;
  }
  return 0;
}

namespace {

bool is_ls_family(int ci) {
  return ci == CMD_OLS || ci == CMD_WLS || ci == CMD_HSK || ci == CMD_AR1 || ci == CMD_MPOLS;
}

} // namespace

int command_ok_for_model(int ci, OptionFlags opt, const Model *pmod) {
  // A model that failed or has no coefficients is refused for every command, including printing.
  if (pmod == nullptr || pmod->error != 0 || pmod->n_coeffs < 1) {
    return 0;
  }
  if (vemzo_model_get_data(pmod, "rq_tauvec") != nullptr) {
    // several quantiles at once: only the plots of the tau sequence
    return 0;
  }
  const int mci = pmod->command;
  switch (ci) {
  case CMD_ADD:
  case CMD_OMIT:
    // re-estimation with a changed list: estimators with a plain list
    if (mci == CMD_LOGIT && (opt & vemzo_opt('M'))) {
      return 0;
    }
    return mci == CMD_OLS || mci == CMD_WLS || mci == CMD_HSK || mci == CMD_AR1 ||
           mci == CMD_TSLS || mci == CMD_LOGIT || mci == CMD_PROBIT || mci == CMD_POISSON ||
           mci == CMD_NEGBIN || mci == CMD_LAD || mci == CMD_QUANTREG || mci == CMD_PANEL;
  case CMD_COEFFSUM:
  case CMD_RESTRICT:
    return pmod->covariance_data != nullptr;
  case CMD_VIF:
  case CMD_BKW:
    // These work on the regressors of a least-squares fit, so a known dependent variable is
    // required besides the covariance matrix.
    return pmod->covariance_data != nullptr && is_ls_family(mci) &&
           vemzo_model_get_depvar(pmod) > 0;
  case CMD_FCAST:
    return !vemzo_model_get_int(pmod, "multinom");
  case CMD_LEVERAGE:
  case CMD_RESET:
  case CMD_CHOW:
  case CMD_CUSUM:
  case CMD_QLRTEST:
    return mci == CMD_OLS;
  case CMD_EQNPRINT:
  case CMD_MODPRINT:
    return 1;
  default:
    // Commands without a case are accepted. A new command that depends on the kind of model needs
    // its own case above.
    return 1;
  }
}

int bootstrap_ok(int ci) {
  // the residual bootstrap re-estimates by OLS
  return ci == CMD_OLS;
}

int panel_DW_pval_ok(const Model *) {
  // the exact p-value is computed from one regression's design, not per panel unit
  return 0;
}

int model_test_ok(int ci, OptionFlags opt, const Model *pmod, const Dataset *dset) {
  // The general check comes first; it also rejects a null pmod, which the code below dereferences.
  if (!command_ok_for_model(ci, opt, pmod)) {
    return 0;
  }
  if (pmod->resampled) {
    return 0;
  }
  const int mci = pmod->command;
  const bool ts = dset != nullptr && dataset_is_time_series(dset);
  switch (ci) {
  case CMD_MODTEST:
    // autocorrelation (A) and ARCH (H) need time series; heteroskedasticity
    // (W White, B Breusch-Pagan) least squares; normality (N) residuals
    if (opt & (vemzo_opt('A') | vemzo_opt('H'))) {
      return ts && (is_ls_family(mci) || mci == CMD_TSLS);
    }
    // cross-sectional dependence (D) and groupwise heteroskedasticity (P)
    // need panel data; the common-factor test (C) an AR(1) model
    if (opt & (vemzo_opt('D') | vemzo_opt('P'))) {
      return dset != nullptr && dataset_is_panel(dset);
    }
    if (opt & vemzo_opt('C')) {
      return ts && mci == CMD_AR1;
    }
    if (opt & (vemzo_opt('W') | vemzo_opt('B') | vemzo_opt('X'))) {
      return mci == CMD_OLS || mci == CMD_MPOLS;
    }
    if (opt & vemzo_opt('N')) {
      return pmod->uhat != nullptr;
    }
    // No option given: the least-squares family and TSLS qualify. The options above are tried in
    // order and the first match decides, so A together with W on cross-sectional data gives 0 even
    // for OLS.
    return is_ls_family(mci) || mci == CMD_TSLS;
  case CMD_CHOW:
  case CMD_QLRTEST:
  case CMD_CUSUM:
    // The Chow test can split a sample of another kind too, while the other two need observations
    // ordered in time. That the model is OLS was settled by command_ok_for_model.
    return ts || ci == CMD_CHOW;
  case CMD_RESET:
  case CMD_LEVERAGE:
  case CMD_VIF:
  case CMD_BKW:
  case CMD_BDS:
    return pmod->uhat != nullptr;
  case CMD_PANSPEC:
    return dset != nullptr && dataset_is_panel(dset) && (mci == CMD_PANEL || mci == CMD_OLS);
  default:
    return 1;
  }
}

Matrix *mn_logit_probabilities(const Model *pmod, int t1, int t2, const Dataset *dset, int *err) {
  *err = 0;
  const Matrix *yv =
      pmod != nullptr ? static_cast<const Matrix *>(vemzo_model_get_data(pmod, "yvals")) : nullptr;
  if (pmod == nullptr || dset == nullptr || dset->values == nullptr ||
      !vemzo_model_get_int(pmod, "multinom") || yv == nullptr || pmod->coeffs == nullptr) {
    *err = E_DATA;
    return nullptr;
  }
  // yvals may be a row or a column vector; the product gives the number of outcomes, base
  // included, either way.
  const int J = yv->rows * yv->cols;
  int *xl = vemzo_model_get_x_list(pmod);
  const int k = xl != nullptr ? xl[0] : 0;
  // the coefficients come in blocks of k, one block per outcome after the base
  if (J < 2 || k < 1 || pmod->n_coeffs != k * (J - 1) ||
      (pmod->dropped_list != nullptr && pmod->dropped_list[0] > 0) || t1 < 0 ||
      t2 >= dset->obs_count || t1 > t2) {
    g_free(xl);
    vemzo_errmsg_set("The outcome probabilities cannot be computed for this model");
    *err = E_DATA;
    return nullptr;
  }
  // The series numbers are checked before the main loop, which then indexes dset->values without
  // further tests.
  for (int i = 1; i <= k; i++) {
    if (xl[i] < 0 || xl[i] >= dset->series_count) {
      g_free(xl);
      *err = E_DATA;
      return nullptr;
    }
  }
  const int n = t2 - t1 + 1;
  Matrix *P = vemzo_matrix_alloc(n, J);
  if (P == nullptr) {
    g_free(xl);
    *err = E_ALLOC;
    return nullptr;
  }
  std::vector<double> eta(static_cast<size_t>(J));
  for (int r = 0; r < n; r++) {
    const int t = t1 + r;
    bool ok = true;
    double top = 0; // the largest index, subtracted for a stable exponential
    // The base outcome has no coefficients and its index is fixed at 0. top starts at 0 as well,
    // so the base takes part in the maximum.
    eta[0] = 0;
    for (int j = 1; j < J && ok; j++) {
      double s = 0;
      for (int i = 0; i < k; i++) {
        const double x = dset->values[xl[i + 1]][t];
        ok = ok && std::isfinite(x);
        // Block j - 1 belongs to outcome j: with k = 3, the coefficient of regressor i = 1 for
        // outcome j = 2 is element (2 - 1) * 3 + 1 = 4.
        s += pmod->coeffs[(j - 1) * k + i] * x;
      }
      eta[static_cast<size_t>(j)] = s;
      top = std::max(top, s);
    }
    double sum = 0;
    for (int j = 0; j < J; j++) {
      // Subtracting top leaves the ratios unchanged but keeps the exponents at or below 0. With
      // indices 0 and 800, exp(800) would overflow; shifted, the terms are exp(-800), which is 0
      // in double precision, and 1, giving probabilities 0 and 1.
      sum += std::exp(eta[static_cast<size_t>(j)] - top);
    }
    for (int j = 0; j < J; j++) {
      // P is column-major: observation r in the row, outcome j in the column. A regressor that is
      // not finite makes the whole row NAN; the loop over outcomes then stopped early and eta may
      // hold values from an earlier row.
      P->val[r + j * n] = ok ? std::exp(eta[static_cast<size_t>(j)] - top) / sum : NAN;
    }
  }
  g_free(xl);
  return P;
}

int cluster_option_ok(int ci) {
  switch (ci) {
  case CMD_OLS:
  case CMD_WLS:
  case CMD_TSLS:
  case CMD_LOGIT:
  case CMD_PROBIT:
  case CMD_POISSON:
  case CMD_NEGBIN:
  case CMD_PANEL:
    return 1;
  default:
    return 0;
  }
}

double model_coeff_pvalue(const Model *pmod, int i) {
  if (pmod == nullptr || i < 0 || i >= pmod->n_coeffs || pmod->coeffs == nullptr ||
      pmod->std_errors == nullptr) {
    return NAN;
  }
  double b = pmod->coeffs[i], se = pmod->std_errors[i];
  // A standard error of 0 or less would make the ratio meaningless or infinite, so such a
  // coefficient has no p-value.
  if (!std::isfinite(b) || !std::isfinite(se) || se <= 0) {
    return NAN;
  }
  double t = b / se;
  // The normal distribution also stands in when there are no residual degrees of freedom, where
  // Student's t is undefined. For b = 1.5 and se = 0.75 either branch gets t = 2.
  if (pmod->use_normal || pmod->resid_df < 1) {
    return normal_pvalue_2(t);
  }
  return student_pvalue_2(pmod->resid_df, t);
}

// ---- The last model ---------------------------------------------------------

void set_last_model(Model *pmod) {
  // Setting the same model again must not add a second reference, since the store releases just
  // one when it is replaced.
  if (pmod == g_last_model) {
    return;
  }
  Model *old = g_last_model;
  // The store is switched before the old model is released: the unref may free it, and
  // vemzo_model_free would reset g_last_model if it still pointed there. Passing null empties the
  // store.
  g_last_model = pmod;
  if (pmod != nullptr) {
    pmod->refcount += 1;
  }
  if (old != nullptr) {
    vemzo_object_unref(old, VEMZO_OBJ_MODEL);
  }
}

Model *get_last_model(void) {
  // A borrowed pointer: a caller that keeps it beyond the next set_last_model needs its own
  // reference.
  return g_last_model;
}

int model_count_plus(void) {
  return ++g_model_count;
}

void model_count_reset(void) {
  g_model_count = 0;
}

void set_model_count(int n) {
  // A negative n counts as 0. The next model_count_plus returns one more than the value set here:
  // after 4 it gives 5.
  g_model_count = n > 0 ? n : 0;
}

int get_model_count(void) {
  return g_model_count;
}

const char *model_estimator_name(const Model *pmod) {
  int type = 0;
  // A name stored with the model under "estimator" takes precedence over the one derived from the
  // command. The lookup accepts a null model, so the null check can follow it. The returned string
  // belongs to the model, so it must not be freed and goes away with the item.
  void *p = vemzo_model_get_data_full(pmod, "estimator", &type, nullptr);
  if (p != nullptr && type == MODEL_DATA_STRING) {
    return static_cast<const char *>(p);
  }
  if (pmod == nullptr) {
    return "";
  }
  const OptionFlags o = pmod->options;
  switch (pmod->command) {
  case CMD_OLS:
    return "OLS";
  case CMD_WLS:
    return "WLS";
  case CMD_HSK:
    return "Heteroskedasticity-corrected";
  case CMD_TSLS:
    return "TSLS";
  case CMD_AR1:
    // H is tested before P, so with both set the name is that of H; with neither it is
    // Cochrane-Orcutt.
    return (o & vemzo_opt('H'))   ? "Hildreth-Lu"
           : (o & vemzo_opt('P')) ? "Prais-Winsten"
                                  : "Cochrane-Orcutt";
  case CMD_LOGIT:
    if (vemzo_model_get_int(pmod, "multinom")) {
      return "Multinomial Logit";
    }
    return vemzo_model_get_int(pmod, "ordered") ? "Ordered Logit" : "Logit";
  case CMD_PROBIT:
    return vemzo_model_get_int(pmod, "ordered") ? "Ordered Probit" : "Probit";
  case CMD_POISSON:
    return "Poisson";
  case CMD_NEGBIN:
    return (o & vemzo_opt('M')) ? "Negative Binomial 1" : "Negative Binomial";
  case CMD_LAD:
    return "LAD";
  case CMD_QUANTREG:
    return "Quantile estimates";
  case CMD_MPOLS:
    return "Multiple-precision OLS";
  case CMD_PANEL:
    return "Panel";
  default: {
    // Commands without a name above show their command word, and "Model" if there is none, so the
    // result is not null.
    const char *w = vemzo_command_word(pmod->command);
    return w != nullptr ? w : "Model";
  }
  }
}
