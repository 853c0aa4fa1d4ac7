// The program's model table: the slots of up to twelve models (each holding a
// reference), the checks before a model goes in, the window that shows the
// table, its format settings and the modeltab command.
#include "models/modeltab.h"

#include "core/dialogs.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "dialogs/estdlg.h"
#include "models/session.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/objstack.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

namespace {

// The slots; an empty slot is NULL (a session file may leave gaps).
std::vector<Model *> table_models;

// The format values, loaded from the settings before each print and stored
// back when changed.
ModelTableFormat format_values;

// Refreshes format_values from the stored preferences. The print paths call it first, because
// print_table and print_model_table_direct use format_values just as it stands.
void load_format(void) {
  ModelTableFormat &f = format_values;
  get_model_table_prefs(&f.colheads, &f.use_tstats, &f.do_pvals, &f.do_asts, &f.figs, &f.fmt);
}

// Changes the working copy and the stored preferences together, so that a later load_format does
// not bring back the old values.
void store_format(const ModelTableFormat &f) {
  format_values = f;
  set_model_table_prefs(f.colheads, f.use_tstats, f.do_pvals, f.do_asts, f.figs, f.fmt);
}

bool same_format(const ModelTableFormat &a, const ModelTableFormat &b) {
  return a.colheads == b.colheads && a.use_tstats == b.use_tstats && a.do_pvals == b.do_pvals &&
         a.do_asts == b.do_asts && a.figs == b.figs && a.fmt == b.fmt;
}

// Counts filled slots, not slots: a table of {A, NULL, B} gives 2 while table_models.size() is 3.
// The empty test and the limit of MODELTAB_MAX_MODELS both go by this count.
int n_present(void) {
  int n = 0;
  for (const Model *m : table_models)
    n += m != nullptr;
  return n;
}

// Finds the model whose dependent variable a newcomer has to share. Gaps and models without a
// variable list are passed over; when nothing is left, the NULL makes model_table_precheck leave
// out that comparison.
const Model *first_present(void) {
  for (const Model *m : table_models)
    if (m != nullptr && m->var_list != nullptr && m->var_list[0] > 0)
      return m;
  return nullptr;
}

// A refusal: an error box in the interactive modes (nothing left pending in
// the core), the core's message in command mode; always on standard error.
void refuse(const char *msg, int mode) {
  if (mode == MODELTAB_COMMAND)
    vemzo_errmsg_set(msg);
  else
    errbox(msg);
  std::fprintf(stderr, "%s\n", msg);
}

// Prints the table into prn in its format with the current format values.
int print_table(PrintBuffer *prn) {
  return vemzo_modeltab_print_models(table_models.data(), static_cast<int>(table_models.size()),
                                     &format_values, dataset, prn);
}

// The caller owns the returned buffer. When printing fails the buffer is destroyed here, so NULL
// leaves nothing to free.
PrintBuffer *plain_table_buffer(void) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (prn == nullptr)
    return nullptr;
  if (print_table(prn) != 0) {
    vemzo_print_destroy(prn);
    return nullptr;
  }
  return prn;
}

bool valid_format_value(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

// Reads the format values of bundle b into the statics' copies; nothing is
// stored on an error.
int read_format_bundle(const Bundle *b) {
  // The values are collected in a copy that starts from the current ones: keys missing from the
  // bundle keep their setting, and an error at a late key discards what the earlier keys changed.
  // The caller must have run load_format before.
  ModelTableFormat f = format_values;
  bool saw_digits = false, saw_dec = false;
  int n = 0;
  char **keys = vemzo_bundle_get_keys(b, &n);
  int err = 0;
  for (int i = 0; i < n && !err; i++) {
    const char *key = keys[i];
    const int v = vemzo_bundle_get_int(b, key, &err);
    if (err)
      break;
    if (std::strcmp(key, "colheads") == 0) {
      // The bundle counts the heading styles from 1 while the field counts from 0, so 1 is stored
      // as 0 and 4 as 3.
      err = valid_format_value(v, 1, 4) ? 0 : E_INVARG;
      f.colheads = v - 1;
    } else if (std::strcmp(key, "tstats") == 0 || std::strcmp(key, "pvalues") == 0 ||
               std::strcmp(key, "asterisks") == 0) {
      err = valid_format_value(v, 0, 1) ? 0 : E_INVARG;
      (key[0] == 't' ? f.use_tstats : key[0] == 'p' ? f.do_pvals : f.do_asts) = v;
    } else if (std::strcmp(key, "digits") == 0 || std::strcmp(key, "decplaces") == 0) {
      // Both keys fill the same figs field and differ in fmt, told apart by their second letter:
      // digits = 4 gives figs 4 with 'g', decplaces = 4 gives figs 4 with 'f'.
      err = valid_format_value(v, 2, 6) ? 0 : E_INVARG;
      f.figs = v;
      f.fmt = key[1] == 'i' ? 'g' : 'f';
      (key[1] == 'i' ? saw_digits : saw_dec) = true;
      // One figs field cannot serve both meanings, so a bundle with both keys is refused in
      // whichever order they come.
      if (saw_digits && saw_dec)
        err = E_INVARG;
    } else {
      vemzo_errmsg_sprintf("modeltab: invalid option-key '%s'", key);
      err = E_INVARG;
    }
  }
  g_strfreev(keys);
  if (!err)
    store_format(f);
  return err;
}

// The word "defaults" is tested before the bundle lookup, so a bundle of that name cannot be
// reached from here. Any other name must be an existing bundle.
int set_format_from_option(const char *name) {
  if (name == nullptr || *name == '\0')
    return E_SYNTAX;
  load_format();
  if (std::strcmp(name, "defaults") == 0) {
    store_format(ModelTableFormat{});
    return 0;
  }
  const Bundle *b = get_bundle_by_name(name);
  if (b == nullptr) {
    vemzo_errmsg_sprintf("%s: no such bundle", name);
    return E_DATA;
  }
  return read_format_bundle(b);
}

// Does the checks itself and then calls real_add_to_model_table, so that a refusal comes back as
// E_DATA and a failed add as E_ALLOC.
int modeltab_add_last_model(PrintBuffer *prn) {
  Model *last = get_last_model();
  if (last == nullptr || last->var_list == nullptr) {
    vemzo_errmsg_set(_("No model is available"));
    return E_UNSPEC;
  }
  if (model_table_precheck(last, MODELTAB_COMMAND) != 0) {
    std::fputs("cli_modeltab_add: precheck error\n", stderr);
    return E_DATA;
  }
  // When a model can be found under the same positive id, the table takes its reference on that
  // object; a copy is made just for a model that cannot be found this way.
  if (Model *stacked = last->id > 0 ? get_model_by_ID(last->id) : nullptr; stacked != nullptr)
    return real_add_to_model_table(stacked, MODELTAB_COMMAND, 0, prn) ? E_ALLOC : 0;
  Model *copy = vemzo_model_copy(last);
  if (copy == nullptr)
    return E_ALLOC;
  // the table's reference keeps the copy; without it the copy goes
  vemzo_object_ref(copy, VEMZO_OBJ_MODEL);
  const int err = real_add_to_model_table(copy, MODELTAB_COMMAND, 0, prn) ? E_ALLOC : 0;
  vemzo_object_unref(copy, VEMZO_OBJ_MODEL);
  return err;
}

} // namespace

// The tests run in a fixed order and the first that fails gives the message: estimator, dependent
// variable, duplicate, count. A model that is already in a full table is therefore reported as a
// duplicate.
int model_table_precheck(Model *pmod, int mode) {
  if (pmod == nullptr)
    return 1;
  if (vemzo_modeltab_refuses_estimator(pmod->command)) {
    refuse(_("Sorry, this model can't be put in the model table"), mode);
    return 1;
  }
  // With no model present there is nothing to compare with. The estimator test stands before this
  // return because it holds for the first model too.
  if (n_present() == 0)
    return 0;
  const Model *first = first_present();
  if (first != nullptr && vemzo_model_get_depvar(pmod) != vemzo_model_get_depvar(first)) {
    refuse(_("Can't add model to table -- this model has a different dependent variable"), mode);
    return 1;
  }
  if (in_model_table(pmod)) {
    refuse(_("Model is already included in the table"), mode);
    return 1;
  }
  if (n_present() >= MODELTAB_MAX_MODELS) {
    refuse(_("Model table is full"), mode);
    return 1;
  }
  return 0;
}

int add_to_model_table(Model *pmod, int mode, int pos, PrintBuffer *prn) {
  if (model_table_precheck(pmod, mode) != 0) {
    std::fputs("add_to_model_table: precheck failed\n", stderr);
    return 1;
  }
  return real_add_to_model_table(pmod, mode, pos, prn);
}

int real_add_to_model_table(Model *pmod, int mode, int pos, PrintBuffer *prn) {
  if (pmod == nullptr || pos < 0 || pos > MODELTAB_MAX_MODELS)
    return 1;
  // the new slots are made in a copy, so running out of memory leaves the
  // table as it was
  std::vector<Model *> slots;
  try {
    slots = table_models;
    // Position 0 adds a slot at the end. A position past the end widens the table and leaves gaps:
    // with 2 slots and pos 4 the size becomes 4, slot 3 stays NULL and the model goes to index 3.
    if (pos == 0)
      slots.push_back(nullptr);
    else if (static_cast<int>(slots.size()) < pos)
      slots.resize(pos, nullptr);
  } catch (const std::bad_alloc &) {
    vemzo_errmsg_set(_("Out of memory!"));
    return 1;
  }
  const size_t i = pos == 0 ? slots.size() - 1 : static_cast<size_t>(pos - 1);
  Model *old = slots[i];
  // The new reference is taken before the old one is dropped, so putting a model over itself
  // cannot free it in between.
  vemzo_object_ref(pmod, VEMZO_OBJ_MODEL);
  slots[i] = pmod;
  table_models.swap(slots);
  // a model put over another releases the one it displaced
  if (old != nullptr)
    vemzo_object_unref(old, VEMZO_OBJ_MODEL);
  if (mode == MODELTAB_INTERACTIVE)
    infobox(_("Model added to table"));
  else if (mode == MODELTAB_COMMAND)
    pprintf(prn, "%s\n", _("Model added to table"));
  mark_session_changed();
  return 0;
}

void remove_from_model_table(const Model *pmod) {
  if (pmod == nullptr)
    return;
  for (size_t i = 0; i < table_models.size(); i++) {
    if (table_models[i] != pmod)
      continue;
    // Taking out the sole slot is left to clear_model_table, which drops the reference and marks
    // the session changed.
    if (table_models.size() == 1) {
      clear_model_table(0, nullptr);
      return;
    }
    Model *m = table_models[i];
    table_models.erase(table_models.begin() + static_cast<long>(i));
    vemzo_object_unref(m, VEMZO_OBJ_MODEL);
    return;
  }
}

// The slots are swapped out before any reference is dropped, so code that runs while a model is
// released finds the table empty already. The quiet flag holds back the session mark but not the
// message to prn.
void clear_model_table(int quiet, PrintBuffer *prn) {
  if (!quiet && !table_models.empty())
    mark_session_changed();
  std::vector<Model *> doomed;
  doomed.swap(table_models);
  for (Model *m : doomed)
    if (m != nullptr)
      vemzo_object_unref(m, VEMZO_OBJ_MODEL);
  if (prn != nullptr)
    pprintf(prn, "%s\n", _("Model table cleared"));
}

// Identity is the same pointer or the same positive id. Models with id 0 are compared by pointer
// alone, so two unnumbered ones do not count as duplicates.
int in_model_table(const Model *pmod) {
  if (pmod == nullptr)
    return 0;
  for (const Model *m : table_models)
    if (m != nullptr && (m == pmod || (pmod->id > 0 && m->id == pmod->id)))
      return 1;
  return 0;
}

int display_model_table(int interactive) {
  if (n_present() == 0) {
    const char *msg = _("The model table is empty");
    if (interactive)
      errbox(msg);
    else
      vemzo_errmsg_set(msg);
    std::fprintf(stderr, "%s\n", msg);
    return 1;
  }
  load_format();
  PrintBuffer *prn = plain_table_buffer();
  if (prn == nullptr)
    return 1; // the table is kept as it is
  view_buffer(prn, n_present() > 5 ? 90 : 78, 450, _("vemzo: model table"), ROLE_MODEL_TABLE,
              nullptr);
  return 0;
}

int special_print_model_table(PrintBuffer *prn) {
  if (!tex_format(prn) && !rtf_format(prn))
    return 1;
  load_format();
  return print_table(prn) != 0 ? 1 : 0;
}

int print_model_table_direct(const char *fname, OptionFlags opt, PrintBuffer *prn) {
  return vemzo_modeltab_write_file(fname, opt, table_models.data(),
                                   static_cast<int>(table_models.size()), &format_values, dataset,
                                   prn);
}

void format_model_table(ViewerWindow *vwin) {
  load_format();
  ModelTableFormat f = format_values;
  if (model_table_dialog(&f.colheads, &f.use_tstats, &f.do_pvals, &f.do_asts, &f.figs, &f.fmt,
                         vwin_toplevel(vwin)) == -1 ||
      same_format(f, format_values))
    return;
  // Stored before printing, because plain_table_buffer prints with format_values and not with the
  // local copy.
  store_format(f);
  PrintBuffer *prn = plain_table_buffer();
  if (prn == nullptr)
    return;
  textview_set_text(vwin->text, vemzo_print_get_buffer(prn));
  vemzo_print_destroy(prn);
}

// Option B is handled before the word, so "show" with B already prints in the new format. B alone
// is a complete command and ends with 0, while a word together with O is refused before anything
// is changed.
int modeltab_exec(const char *param, OptionFlags opt, PrintBuffer *prn) {
  const bool have_param = param != nullptr && *param != '\0';
  int err = 0;
  if (have_param && (opt & vemzo_opt('O'))) {
    err = E_BADCOMBO;
  } else if (opt & vemzo_opt('B')) {
    err = set_format_from_option(get_optval_string(CMD_MODELTAB, vemzo_opt('B')));
  }
  if (err) {
    gui_errmsg(err);
    return err;
  }
  if (opt & vemzo_opt('O')) {
    const char *fname = get_optval_string(CMD_MODELTAB, vemzo_opt('O'));
    if (fname == nullptr || *fname == '\0') {
      gui_errmsg(E_SYNTAX);
      return E_SYNTAX;
    }
    load_format();
    return print_model_table_direct(fname, opt, prn);
  }
  if (!have_param)
    return 0;
  if (std::strcmp(param, "add") == 0) {
    err = modeltab_add_last_model(prn);
  } else if (std::strcmp(param, "show") == 0) {
    err = display_model_table(0) ? E_DATA : 0;
  } else if (std::strcmp(param, "free") == 0) {
    // Freeing a table without models succeeds silently, with no message and no session mark.
    if (n_present() > 0)
      clear_model_table(0, prn);
    return 0;
  } else {
    err = E_SYNTAX;
  }
  if (err)
    gui_errmsg(err);
  return err;
}

GList *table_model_list(void) {
  GList *list = nullptr;
  for (Model *m : table_models)
    if (m != nullptr)
      list = g_list_append(list, m);
  return list;
}

int model_table_n_models(void) {
  return static_cast<int>(table_models.size());
}

Model *model_table_model_by_index(int i) {
  return i >= 0 && i < static_cast<int>(table_models.size()) ? table_models[i] : nullptr;
}

int model_table_position(const Model *pmod) {
  // The test of pmod keeps a NULL argument from matching an empty slot.
  for (size_t i = 0; i < table_models.size(); i++)
    if (pmod != nullptr && table_models[i] == pmod)
      return static_cast<int>(i) + 1;
  return 0;
}

// Goes by slots, gaps included: 7 slots holding 2 models are still set landscape.
gboolean model_table_landscape(void) {
  return table_models.size() > 6 ? TRUE : FALSE;
}
