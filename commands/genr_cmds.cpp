// Running a typed formula through the core's generator: the errors with the generator's own
// diagnosis, the record in the command log and the refresh of what shows the new variable.
#include "commands/genr_cmds.h"

#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/session.h"

#include "vemzo/errors.h"
#include "vemzo/genr.h"
#include "vemzo/model.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

namespace {

std::string trimmed(const char *s) {
  std::string t = s != nullptr ? s : "";
  const size_t a = t.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) {
    return "";
  }
  const size_t b = t.find_last_not_of(" \t\r\n");
  return t.substr(a, b - a + 1);
}

void show_two(const std::string &first, const std::string &second) {
  errbox_printf("%s\n\n%s", first.c_str(), second.c_str());
}

} // namespace

int gui_run_genr(const char *line, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *p = line;
  while (*p == ' ' || *p == '\t') {
    p++;
  }
  char word[32];
  size_t n = strcspn(p, " \t");
  int type = 0;
  if (n > 0 && n < sizeof word) {
    memcpy(word, p, n);
    word[n] = '\0';
    type = vemzo_get_gen_type(word);
  }
  if (type != 0) {
    p += n;
    while (*p == ' ' || *p == '\t') {
      p++;
    }
  } else {
    type = TYPE_ANY;
  }
  return generate(p, dset, type, opt, prn);
}

void errmsg_plus(int err, const char *plus) {
  const std::string out = trimmed(plus);
  if (out.empty()) {
    gui_errmsg(err);
    return;
  }
  const std::string lib = trimmed(errmsg_get_with_default(err));
  if (err == E_SYNTAX && get_local_decpoint() == ',') {
    const char *note = _("Please note: the decimal character must be '.'\nin this context");
    if (lib.empty()) {
      show_two(out, note);
    } else if (lib != out) {
      show_two(lib, note);
    } else {
      gui_errmsg(err);
    }
    return;
  }
  if (lib.empty()) {
    errbox(out.c_str());
  } else if (lib != out) {
    show_two(lib, out);
  } else {
    gui_errmsg(err);
  }
}

int finish_genr(Model *pmod, EditDialog *ed, int full_range) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return 1;
  }
  if (pmod != nullptr) {
    set_genr_model(pmod, 1);
  }
  // the command-line buffer is rewritten by what the formula may run: run a copy
  const std::string line = get_lib_cmdline();
  int err;
  if (full_range && dataset != nullptr) {
    const int t1 = dataset->sample_first, t2 = dataset->sample_last;
    dataset->sample_first = 0;
    dataset->sample_last = dataset->obs_count - 1;
    err = gui_run_genr(line.c_str(), dataset, 0, prn);
    dataset->sample_first = t1;
    dataset->sample_last = t2;
  } else {
    err = gui_run_genr(line.c_str(), dataset, 0, prn);
  }
  unset_genr_model();
  if (err) {
    errmsg_plus(err, vemzo_print_get_buffer(prn));
    vemzo_print_destroy(prn);
    return err;
  }
  if (ed != nullptr) {
    edit_dialog_close(ed);
  }
  if (pmod != nullptr) {
    add_model_command_to_stack(line.c_str(), pmod->id, 0);
  } else {
    add_command_to_stack(line.c_str(), 0);
  }
  const int type = genr_get_last_output_type();
  const std::string out = trimmed(vemzo_print_get_buffer(prn));
  if (type == TYPE_SERIES || type == TYPE_LIST) {
    populate_varlist();
    mark_dataset_as_modified();
  } else if (type == TYPE_MATRIX && autoicon_on()) {
    view_session();
  } else if ((type == TYPE_SCALAR || type == TYPE_MATRIX) && !out.empty()) {
    // there is no scalars sheet to open: the generator's line says what was made
    infobox(out.c_str());
  }
  maybe_warn();
  vemzo_print_destroy(prn);
  return 0;
}
