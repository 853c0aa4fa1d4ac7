// The stack of named objects: models, systems, VARs and texts that a script or
// a program keeps under a name, with one reference held on each object.
#include "vemzo/objstack.h"

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/genr.h"
#include "vemzo/system.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

#include "libvemzo/models/system_internal.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One saved object. type tells what ptr really points to and must always match it, since the casts
// and release() go by it alone. Within the stack a name occurs once, and so does a pointer.
struct StackEntry {
  std::string name;
  void *ptr;
  int type;
};

// The list is made at first use and shared by the whole process. It has no lock of its own. Adding
// or erasing entries may move the others, so pointers to entries must not be kept across such a
// change.
std::vector<StackEntry> &stack() {
  static std::vector<StackEntry> entries;
  return entries;
}

// Texts are left out: they have no reference count and enter only through vemzo_stack_text, which
// builds the record that release() frees.
bool is_estimate_type(int type) {
  return type == VEMZO_OBJ_MODEL || type == VEMZO_OBJ_SYSTEM || type == VEMZO_OBJ_VAR;
}

const char *kind_word(int type) {
  switch (type) {
  case VEMZO_OBJ_MODEL:
    return "model";
  case VEMZO_OBJ_SYSTEM:
    return "equation system";
  case VEMZO_OBJ_VAR:
    return "VAR";
  case VEMZO_OBJ_TEXT:
    return "text";
  default:
    return "object";
  }
}

// Releases what the stack held on an entry's object: a reference on an
// estimate, the whole record of a text.
void release(const StackEntry &e) {
  if (e.type == VEMZO_OBJ_TEXT) {
    auto *t = static_cast<SavedText *>(e.ptr);
    g_free(t->text);
    g_free(t);
  } else {
    vemzo_object_unref(e.ptr, e.type);
  }
}

// The common test for names, used before anything is stacked or renamed. It returns 0 or
// E_BADNAME.
int check_name(const char *name) {
  if (name == nullptr || *name == '\0') {
    vemzo_errmsg_set("An object needs a name");
    return E_BADNAME;
  }
  // The limit counts bytes and leaves one for the terminating zero, so a name with accented
  // letters reaches it with fewer characters.
  if (std::strlen(name) >= static_cast<size_t>(VNAMELEN)) {
    vemzo_errmsg_sprintf("'%s': the name of an object may have at most %d bytes", name,
                         VNAMELEN - 1);
    return E_BADNAME;
  }
  if (!g_utf8_validate(name, -1, nullptr)) {
    vemzo_errmsg_set("The name of an object must be valid UTF-8 text");
    return E_BADNAME;
  }
  for (const char *p = name; *p; p++) {
    // The cast keeps bytes of multi-byte UTF-8 characters, negative where char is signed, from
    // being taken for control characters.
    if (static_cast<unsigned char>(*p) < 0x20 || *p == '"') {
      vemzo_errmsg_sprintf("'%s': the name of an object may not hold control characters or "
                           "double quotes",
                           name);
      return E_BADNAME;
    }
  }
  return 0;
}

// Returns a pointer into the vector itself, so callers can change the entry in place. It holds
// only until the stack next grows or shrinks.
template <typename Pred> StackEntry *find_entry(Pred pred) {
  auto &v = stack();
  auto it = std::find_if(v.begin(), v.end(), pred);
  return it != v.end() ? &*it : nullptr;
}

StackEntry *find_by_name(const char *name) {
  return name != nullptr ? find_entry([name](const StackEntry &e) { return e.name == name; })
                         : nullptr;
}

StackEntry *find_by_ptr(const void *ptr) {
  return ptr != nullptr ? find_entry([ptr](const StackEntry &e) { return e.ptr == ptr; }) : nullptr;
}

// The object's own name field follows the name it is stacked under.
void set_own_name(void *ptr, int type, const std::string &name) {
  if (type == VEMZO_OBJ_MODEL) {
    auto *pmod = static_cast<Model *>(ptr);
    g_free(pmod->name);
    pmod->name = g_strdup(name.c_str());
  } else if (type == VEMZO_OBJ_SYSTEM) {
    auto *sys = static_cast<EquationSystem *>(ptr);
    g_free(sys->name);
    sys->name = g_strdup(name.c_str());
  }
}

// An object of another kind under the same name gives null, which is what allows the typed getters
// to cast the result without a test. No reference is added for the caller.
void *lookup_typed(const char *name, int type) {
  StackEntry *e = find_by_name(name);
  return e != nullptr && e->type == type ? e->ptr : nullptr;
}

// Type 0 stands for every kind, as it does in the counting and listing functions.
void remove_entries_of_type(int type) {
  auto &v = stack();
  // taken off first: releasing may run code that looks at the stack
  std::vector<StackEntry> doomed;
  for (auto it = v.begin(); it != v.end();) {
    if (type == 0 || it->type == type) {
      doomed.push_back(*it);
      // erase returns the entry after the removed one, so the iterator is only advanced in the
      // other branch.
      it = v.erase(it);
    } else {
      ++it;
    }
  }
  for (const StackEntry &e : doomed)
    release(e);
}

} // namespace

// ---- Stacking and removing ----------------------------------------------------

int vemzo_stack_object(void *ptr, int type) {
  if (ptr == nullptr || !is_estimate_type(type)) {
    vemzo_errmsg_set("vemzo_stack_object: no object, or an unknown kind of object");
    return E_INVARG;
  }
  const char *own = nullptr;
  if (type == VEMZO_OBJ_MODEL)
    own = static_cast<Model *>(ptr)->name;
  else if (type == VEMZO_OBJ_SYSTEM)
    own = static_cast<EquationSystem *>(ptr)->name;
  if (own == nullptr || *own == '\0') {
    vemzo_errmsg_sprintf("This %s has no name to be saved under", kind_word(type));
    return E_BADNAME;
  }
  std::string name = own; // the field is replaced while stacking
  return vemzo_stack_object_as(ptr, type, name.c_str());
}

// Saves an estimate under name and takes a reference of the stack's own; the caller keeps its
// reference. An entry already using the name is replaced, whatever its kind, text included.
int vemzo_stack_object_as(void *ptr, int type, const char *name) {
  if (ptr == nullptr || !is_estimate_type(type)) {
    vemzo_errmsg_set("vemzo_stack_object_as: no object, or an unknown kind of object");
    return E_INVARG;
  }
  if (int err = check_name(name); err)
    return err;
  // Copied because name may point into the object's own name field, which set_own_name frees.
  std::string nm = name;
  if (StackEntry *self = find_by_ptr(ptr); self != nullptr) {
    // Saving again under the same name succeeds without a second reference, because removal will
    // give back only one. Under a different name it is refused; vemzo_object_rename is the way to
    // change it.
    if (self->name == nm)
      return 0;
    vemzo_errmsg_sprintf("This %s is already saved as '%s'", kind_word(type), self->name.c_str());
    return E_EXISTS;
  }
  vemzo_object_ref(ptr, type);
  set_own_name(ptr, type, nm);
  if (StackEntry *old = find_by_name(nm.c_str()); old != nullptr) {
    // The entry is switched to the new object before the old one is released, so code run by the
    // release finds the stack complete. The entry keeps its position in the list.
    StackEntry gone = *old;
    old->ptr = ptr;
    old->type = type;
    release(gone);
  } else {
    stack().push_back(StackEntry{nm, ptr, type});
  }
  return 0;
}

// Takes over text in every case: it is stored on success and freed on failure, so the caller must
// not use or free it afterwards. It has to come from GLib's allocator. Returns 0 for a new entry
// and 1 when an existing text was replaced.
int vemzo_stack_text(const char *name, char *text) {
  if (int err = check_name(name); err) {
    g_free(text);
    return err;
  }
  StackEntry *old = find_by_name(name);
  // Unlike vemzo_stack_object_as, a text doesn't displace an estimate of the same name.
  if (old != nullptr && old->type != VEMZO_OBJ_TEXT) {
    vemzo_errmsg_sprintf("'%s': there is already an object of this name", name);
    g_free(text);
    return E_EXISTS;
  }
  if (old != nullptr) {
    auto *t = static_cast<SavedText *>(old->ptr);
    g_free(t->text);
    t->text = text;
    return 1;
  }
  auto *t = g_new0(SavedText, 1);
  t->text = text;
  stack().push_back(StackEntry{name, t, VEMZO_OBJ_TEXT});
  return 0;
}

// Both pointer and kind must match. The stack's reference is given up, so ptr may no longer be
// valid afterwards unless the caller holds a reference too.
int vemzo_object_remove_from_stack(void *ptr, int type) {
  auto &v = stack();
  auto it = std::find_if(v.begin(), v.end(),
                         [&](const StackEntry &e) { return e.ptr == ptr && e.type == type; });
  if (ptr == nullptr || it == v.end()) {
    vemzo_errmsg_sprintf("This %s is not on the stack of saved objects", kind_word(type));
    return E_NOTFOUND;
  }
  // The entry is copied and taken off first, so that the object can't be found on the stack while
  // it is being released.
  StackEntry gone = *it;
  v.erase(it);
  release(gone);
  return 0;
}

int vemzo_stack_free_by_name(const char *name) {
  StackEntry *e = find_by_name(name);
  if (e == nullptr) {
    vemzo_errmsg_sprintf("%s: no such object", name != nullptr ? name : "");
    return E_NOTFOUND;
  }
  // Pointer and type are passed by value, so they stay good when the entry behind e is erased.
  return vemzo_object_remove_from_stack(e->ptr, e->type);
}

// Changes the name of an object already on the stack. Here a name in use is an error and replaces
// nothing, whereas stacking under it would.
int vemzo_object_rename(void *ptr, int type, const char *newname) {
  StackEntry *e = find_by_ptr(ptr);
  if (e == nullptr || e->type != type) {
    vemzo_errmsg_sprintf("This %s is not on the stack of saved objects", kind_word(type));
    return E_NOTFOUND;
  }
  if (int err = check_name(newname); err)
    return err;
  if (e->name == newname)
    return 0;
  if (find_by_name(newname) != nullptr) {
    vemzo_errmsg_sprintf("'%s': there is already an object of this name", newname);
    return E_EXISTS;
  }
  // The new name is copied into the entry before set_own_name runs, so newname may even point to
  // the object's old name field.
  e->name = newname;
  set_own_name(ptr, type, e->name);
  return 0;
}

// The model table and the genr model are dealt with before the stack gives up its references. User
// variables are cleared last, and only when keep_user_vars is 0.
void libvemzo_session_cleanup(int keep_user_vars) {
  vemzo_modeltab_clear(nullptr);
  unset_genr_model();
  remove_entries_of_type(0);
  if (!keep_user_vars)
    user_vars_clear();
}

// ---- Lookups --------------------------------------------------------------

void *vemzo_get_object_and_type(const char *name, int *type) {
  StackEntry *e = find_by_name(name);
  if (type != nullptr)
    *type = e != nullptr ? e->type : 0;
  return e != nullptr ? e->ptr : nullptr;
}

Model *get_model_by_name(const char *name) {
  return static_cast<Model *>(lookup_typed(name, VEMZO_OBJ_MODEL));
}

EquationSystem *get_equation_system_by_name(const char *name) {
  return static_cast<EquationSystem *>(lookup_typed(name, VEMZO_OBJ_SYSTEM));
}

VarSystem *get_VAR_by_name(const char *name) {
  return static_cast<VarSystem *>(lookup_typed(name, VEMZO_OBJ_VAR));
}

// Saved models are searched first, then the last model, which needn't be on the stack.
Model *get_model_by_ID(int id) {
  for (const StackEntry &e : stack())
    if (e.type == VEMZO_OBJ_MODEL && static_cast<Model *>(e.ptr)->id == id)
      return static_cast<Model *>(e.ptr);
  Model *last = get_last_model();
  return (last != nullptr && last->id == id) ? last : nullptr;
}

int object_is_on_stack(const void *ptr) {
  return find_by_ptr(ptr) != nullptr ? 1 : 0;
}

// The string belongs to the entry. It must be copied if it is needed after a rename or any change
// to the stack.
const char *vemzo_stack_object_name(const void *ptr) {
  StackEntry *e = find_by_ptr(ptr);
  return e != nullptr ? e->name.c_str() : nullptr;
}

int vemzo_stack_n_objects(int type) {
  const auto &v = stack();
  if (type == 0)
    return static_cast<int>(v.size());
  return static_cast<int>(
      std::count_if(v.begin(), v.end(), [type](const StackEntry &e) { return e.type == type; }));
}

// Returns the i-th object of a kind, counted from 0, or of all kinds for type 0. With a model, a
// text and a model stacked, type model and i = 1 give the third entry. An index out of range gives
// null, with type 0 and a null name.
void *vemzo_stack_get_object(int type, int i, int *ptype, const char **name) {
  int k = 0;
  for (const StackEntry &e : stack()) {
    if (type != 0 && e.type != type)
      continue;
    if (k++ == i) {
      if (ptype != nullptr)
        *ptype = e.type;
      if (name != nullptr)
        *name = e.name.c_str();
      return e.ptr;
    }
  }
  if (ptype != nullptr)
    *ptype = 0;
  if (name != nullptr)
    *name = nullptr;
  return nullptr;
}

// Proposes a free name without stacking anything; the caller frees it with g_free. An unknown type
// gives null.
char *vemzo_object_compose_unique_name(const void *ptr, int type) {
  char base[VNAMELEN];
  // Used where the object has no positive ID. It is a count, not a free number: if "Text 1" was
  // removed and "Text 2" remains, it is 2 again, and the result becomes "Text 2 (2)".
  const int next = vemzo_stack_n_objects(type) + 1;
  switch (type) {
  case VEMZO_OBJ_MODEL: {
    const int id = ptr != nullptr ? static_cast<const Model *>(ptr)->id : 0;
    g_snprintf(base, sizeof base, "Model %d", id > 0 ? id : next);
    break;
  }
  case VEMZO_OBJ_VAR: {
    const auto *var = static_cast<const VarSystem *>(ptr);
    const bool vecm = var != nullptr && var->command == CMD_VECM;
    // A VECM takes its ID from the Johansen record when it has one; otherwise, as for a plain VAR,
    // the object's own ID is used.
    const int id = var == nullptr               ? 0
                   : vecm && var->johansen_info ? var->johansen_info->id
                                                : var->id;
    g_snprintf(base, sizeof base, vecm ? "VECM %d" : "VAR %d", id > 0 ? id : next);
    break;
  }
  case VEMZO_OBJ_SYSTEM:
    g_snprintf(base, sizeof base, "System %d", next);
    break;
  case VEMZO_OBJ_TEXT:
    g_snprintf(base, sizeof base, "Text %d", next);
    break;
  default:
    return nullptr;
  }
  // A name held by ptr itself counts as free, so an object already saved can be offered its
  // present name.
  auto taken = [ptr](const char *nm) {
    const StackEntry *e = find_by_name(nm);
    return e != nullptr && e->ptr != ptr;
  };
  if (!taken(base))
    return g_strdup(base);
  // Numbering starts at 2, so a second "Model 3" becomes "Model 3 (2)". The loop ends because the
  // stack holds only finitely many names.
  for (int k = 2;; k++) {
    char *nm = g_strdup_printf("%s (%d)", base, k);
    if (!taken(nm))
      return nm;
    g_free(nm);
  }
}

namespace {

// The highest entry of a count-first list that names a series of dset.
int highest_series_in_list(const int *list, const Dataset *dset) {
  int vmax = 0;
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    // Zero, negative entries such as separators, and numbers beyond the dataset are passed over.
    // With series_count 10, the list {3, 5, 0, 12} gives 5.
    if (list[i] > 0 && list[i] < dset->series_count) {
      vmax = std::max(vmax, list[i]);
    }
  }
  return vmax;
}

} // namespace

// Series of dset numbered above the result occur in none of the lists looked at here: those of
// saved models, VARs and systems, and the user's named lists. The result is 0 if nothing is found
// or dset is null.
int highest_numbered_var_in_saved_object(const Dataset *dset) {
  if (dset == nullptr) {
    return 0;
  }
  int vmax = 0;
  auto take = [&](const int *list) { vmax = std::max(vmax, highest_series_in_list(list, dset)); };
  for (const StackEntry &e : stack()) {
    if (e.ptr == nullptr) {
      continue;
    }
    if (e.type == VEMZO_OBJ_MODEL) {
      const auto *pmod = static_cast<const Model *>(e.ptr);
      take(pmod->var_list);
      // The weight variable is wrapped as a list of one, so that take() applies the same range
      // test to it; 0 is then ignored.
      const int w[] = {1, pmod->weight_var};
      take(w);
    } else if (e.type == VEMZO_OBJ_VAR) {
      const auto *var = static_cast<const VarSystem *>(e.ptr);
      take(var->endog_list);
      take(var->exog_list);
      take(var->restricted_list);
    } else if (e.type == VEMZO_OBJ_SYSTEM) {
      const auto *sys = static_cast<const EquationSystem *>(e.ptr);
      take(sys->endog_list);
      for (int i = 0; sys->equation_lists != nullptr && i < sys->n_equations; i++) {
        take(sys->equation_lists[i]);
      }
      // before its estimation a system knows its series only through its block
      if (sys->detail != nullptr) {
        const SystemDetail &d = *sys->detail;
        std::vector<int> all(d.endog.begin(), d.endog.end());
        all.insert(all.end(), d.instr.begin(), d.instr.end());
        for (const SysEquation &eq : d.eqs) {
          all.push_back(eq.dep);
          all.insert(all.end(), eq.x.begin(), eq.x.end());
          all.insert(all.end(), eq.instr.begin(), eq.instr.end());
        }
        for (const SysIdentity &id : d.ids) {
          all.push_back(id.lhs);
          for (const auto &term : id.terms) {
            all.push_back(term.second);
          }
        }
        // The count goes in front to make a list that take() can read: {4, 7} becomes {2, 4, 7}.
        // The size is read before the insertion, so it doesn't count itself.
        all.insert(all.begin(), static_cast<int>(all.size()));
        take(all.data());
      }
    }
  }
  // Named lists are user variables and not on the stack, so they are gone through separately. The
  // array of names ends with null and is freed here.
  char **names = user_var_names_for_type(TYPE_LIST, nullptr);
  for (int i = 0; names != nullptr && names[i] != nullptr; i++) {
    take(get_list_by_name(names[i]));
  }
  g_strfreev(names);
  return vmax;
}
