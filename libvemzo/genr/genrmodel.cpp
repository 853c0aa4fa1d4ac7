// Models saved by name for the formula language (M.$coeff), and the model a
// program makes current for the accessors of one formula or function call.
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/model.h>
#include <vemzo/objstack.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Holds the one model that formula accessors are to use, files named models on the object stack,
// and lets ModelInUse make a chosen model the last model for as long as it lives. The current
// model is kept with a reference of its own, so both setting and unsetting release the old one
// through drop(). ModelInUse goes by its name if it has one, else by the current model, else by
// the last model, and its destructor undoes a swap.
Model *current_model = nullptr; // set by set_genr_model, a reference held

void drop(Model *pmod) {
  if (pmod != nullptr)
    vemzo_object_unref(pmod, VEMZO_OBJ_MODEL);
}

} // namespace

int remember_model(Model *pmod) {
  if (pmod == nullptr || pmod->name == nullptr || *pmod->name == '\0')
    return E_INVARG;
  return vemzo_stack_object(pmod, VEMZO_OBJ_MODEL);
}

void saved_models_clear(void) {
  // The count is read once and slot 0 is removed that many times, so no index has to follow the
  // shrinking stack.
  for (int n = vemzo_stack_n_objects(VEMZO_OBJ_MODEL); n > 0; n--)
    vemzo_object_remove_from_stack(vemzo_stack_get_object(VEMZO_OBJ_MODEL, 0, nullptr, nullptr),
                                   VEMZO_OBJ_MODEL);
  unset_genr_model();
}

int set_genr_model(Model *pmod, int kind) {
  if (kind != 1) {
    vemzo_errmsg_set(kind == 2 || kind == 3
                         ? "equation systems and VARs cannot be made current for formulas yet"
                         : "set_genr_model: unknown kind of model");
    return kind == 2 || kind == 3 ? E_NOTIMP : E_INVARG;
  }
  if (pmod == nullptr)
    return E_INVARG;
  // Taken before the old reference is dropped: when pmod is already current, dropping first could
  // free it.
  pmod->refcount += 1;
  drop(current_model);
  current_model = pmod;
  return 0;
}

void unset_genr_model(void) {
  drop(current_model);
  current_model = nullptr;
}

int get_genr_model_ID(void) {
  const Model *m = current_model != nullptr ? current_model : get_last_model();
  return m != nullptr ? m->id : 0;
}

namespace genr {

ModelInUse::ModelInUse(const std::string &name) {
  Model *target = current_model;
  if (!name.empty()) {
    target = get_model_by_name(name.c_str());
    if (target == nullptr)
      fail(E_UNKVAR, "'%s' is no saved model", name.c_str());
  }
  model = target != nullptr ? target : get_last_model();
  if (target == nullptr || target == get_last_model())
    return;
  // The extra reference keeps the earlier last model alive until the destructor puts it back.
  saved = get_last_model();
  if (saved != nullptr)
    saved->refcount += 1;
  set_last_model(target);
  swapped = true;
}

ModelInUse::~ModelInUse() {
  if (!swapped)
    return;
  set_last_model(saved);
  drop(saved);
}

std::string ModelInUse::describe() const {
  if (model == nullptr)
    return "no model";
  const char *est = model_estimator_name(model);
  return "model " + std::to_string(model->id) + (est && *est ? std::string(" (") + est + ")" : "");
}

} // namespace genr
