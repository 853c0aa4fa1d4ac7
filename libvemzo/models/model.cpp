// The Model record's life cycle: allocation, clearing, references and freeing.
#include <vemzo/model.h>

#include <cmath>
#include <cstring>

#include <glib.h>

#include <vemzo/errors.h>

namespace {

void model_init(Model *pmod, int refcount) {
  memset(pmod, 0, sizeof *pmod);
  pmod->r_squared = NAN;
  pmod->log_likelihood = NAN;
  for (double &c : pmod->info_criteria) {
    c = NAN;
  }
  pmod->refcount = refcount;
}

void model_free_arrays(Model *pmod) {
  g_free(pmod->coeffs);
  g_free(pmod->sample_mask);
}

} // namespace

Model *vemzo_model_new(void) {
  auto *pmod = static_cast<Model *>(g_try_malloc(sizeof(Model)));
  if (pmod != nullptr) {
    model_init(pmod, 0);
  }
  return pmod;
}

Model *allocate_working_model(void) {
  return vemzo_model_new();
}

void clear_model(Model *pmod) {
  if (pmod != nullptr) {
    int refs = pmod->refcount;
    model_free_arrays(pmod);
    model_init(pmod, refs);
  }
}

void vemzo_model_free(Model *pmod) {
  if (pmod != nullptr) {
    model_free_arrays(pmod);
    g_free(pmod);
  }
}

void destroy_working_model(Model *pmod) {
  vemzo_model_free(pmod);
}

int vemzo_object_ref(void *ptr, int type) {
  if (ptr == nullptr || type != VEMZO_OBJ_MODEL) {
    return E_INVARG;
  }
  static_cast<Model *>(ptr)->refcount += 1;
  return 0;
}

int vemzo_object_unref(void *ptr, int type) {
  if (ptr == nullptr || type != VEMZO_OBJ_MODEL) {
    return E_INVARG;
  }
  auto *pmod = static_cast<Model *>(ptr);
  pmod->refcount -= 1;
  if (pmod->refcount <= 0) {
    vemzo_model_free(pmod);
  }
  return 0;
}
