// Running a typed formula through the core's generator: the errors with the generator's own
// diagnosis, the record in the command log and the refresh of what shows the new variable.
#include "commands/genr_cmds.h"

#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "data/scalars.h"
#include "data/ssheet.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "packages/fncall.h"

#include "vemzo/errors.h"
#include "vemzo/genr.h"
#include "vemzo/model.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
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

// The box is the report of the error: the library's state is cleared as gui_errmsg clears it,
// so that the message does not come back with a later, unrelated error.
void show_two(const std::string &first, const std::string &second) {
  vemzo_error_clear();
  errbox_printf("%s\n\n%s", first.c_str(), second.c_str());
}

void show_one(const std::string &text) {
  vemzo_error_clear();
  errbox(text.c_str());
}

// Runs line over every observation of the dataset in use: the plain range is widened, and a
// sub-sample by condition is lifted for the run and put back after (a resampled dataset has
// no other observations to reach). The sample the user had is restored in every case.
int run_genr_over_all_observations(const char *line, PrintBuffer *prn) {
  Dataset *d = dataset;
  const int t1 = d->sample_first, t2 = d->sample_last;
  std::string mask, condition;
  if (dataset_is_complex_subsampled(d) && d->subsample_mask != RESAMPLED_MASK) {
    mask.assign(d->subsample_mask, get_full_length_n());
    condition = d->sample_restriction != nullptr ? d->sample_restriction : "";
    int err = restore_full_sample(d, nullptr);
    if (err) {
      return err;
    }
  }
  d->sample_first = 0;
  d->sample_last = d->obs_count - 1;
  int err = gui_run_genr(line, d, 0, prn);
  if (!mask.empty()) {
    const int rerr = restrict_sample_from_mask(mask.data(), d, vemzo_opt('P'));
    err = err ? err : rerr;
    // the sample label and "smpl" status go on naming the user's condition
    g_free(d->sample_restriction);
    d->sample_restriction = condition.empty() ? nullptr : g_strdup(condition.c_str());
  }
  d->sample_first = t1;
  d->sample_last = t2;
  return err;
}

} // namespace

char *genr_decimal_comma_rewrite(const char *s) {
  char *out = g_strdup(s != nullptr ? s : "");
  int paren = 0, bracket = 0, brace = 0;
  bool quoted = false;
  for (char *p = out; *p != '\0'; p++) {
    switch (*p) {
    case '"':
      quoted = !quoted;
      break;
    case '(':
      paren += quoted ? 0 : 1;
      break;
    case ')':
      paren -= quoted ? 0 : 1;
      break;
    case '[':
      bracket += quoted ? 0 : 1;
      break;
    case ']':
      bracket -= quoted ? 0 : 1;
      break;
    case '{':
      brace += quoted ? 0 : 1;
      break;
    case '}':
      brace -= quoted ? 0 : 1;
      break;
    case ',':
      // a comma between the arguments of a call or in a matrix or a string separates
      if (!quoted && paren == 0 && bracket == 0 && brace == 0 && g_ascii_isdigit(p[1])) {
        *p = '.';
      }
      break;
    default:
      break;
    }
  }
  return out;
}

char *get_genr_string(GtkWidget *entry, EditDialog *ed) {
  const char *text = nullptr;
  if (ed != nullptr) {
    text = edit_dialog_get_text(ed);
  } else if (entry != nullptr && GTK_IS_ENTRY(entry)) {
    text = gtk_entry_get_text(GTK_ENTRY(entry));
  }
  if (text == nullptr) {
    return nullptr;
  }
  while (g_ascii_isspace(*text)) {
    text++;
  }
  if (*text == '\0') {
    return nullptr;
  }
  if (get_local_decpoint() == ',' && strchr(text, ',') != nullptr) {
    return genr_decimal_comma_rewrite(text);
  }
  return g_strdup(text);
}

std::string genr_dialog_line(const char *text, bool *bare_name) {
  if (bare_name != nullptr) {
    *bare_name = false;
  }
  const std::string t = text != nullptr ? text : "";
  if (is_full_genr_command(t.c_str()) || t.find('=') != std::string::npos) {
    return t;
  }
  if (genr_special_word(trimmed(t.c_str()).c_str())) {
    return "genr " + t;
  }
  if (bare_name != nullptr) {
    *bare_name = true;
  }
  return "series " + t + " = NA";
}

std::string genr_selector_line(const char *text) {
  const std::string t = text != nullptr ? text : "";
  if (is_full_genr_command(t.c_str())) {
    return t;
  }
  if (t.find('=') == std::string::npos && genr_special_word(trimmed(t.c_str()).c_str())) {
    return "genr " + t;
  }
  return "series " + t;
}

std::string genr_fncall_line(const char *text, int ptype) {
  const char *word = ptype == TYPE_SERIES ? "series" : ptype == TYPE_SCALAR ? "scalar" : nullptr;
  if (word == nullptr || text == nullptr) {
    return "";
  }
  while (g_ascii_isspace(*text)) {
    text++;
  }
  const size_t n = strlen(word);
  if (strncmp(text, word, n) == 0 && (text[n] == '\0' || g_ascii_isspace(text[n]))) {
    return text;
  }
  return std::string(word) + " " + text;
}

int genr_dialog_run(const std::string &line, Model *pmod, EditDialog *ed) {
  int err = lib_command_strcpy(line.c_str());
  if (!err) {
    err = finish_genr(pmod, ed, 0);
  }
  if (err && ed != nullptr) {
    edit_dialog_reset(ed);
  }
  return err;
}

void do_genr(GtkWidget *, EditDialog *ed) {
  char *text = get_genr_string(nullptr, ed);
  if (text == nullptr) {
    return;
  }
  bool bare = false;
  const std::string line = genr_dialog_line(text, &bare);
  g_free(text);
  if (genr_dialog_run(line, nullptr, ed) != 0) {
    return;
  }
  if (bare) {
    mdata_select_last_var();
    show_spreadsheet(SHEET_EDIT_SELECTED);
  }
}

void do_fncall_genr(GtkWidget *, EditDialog *ed) {
  auto *arg = static_cast<GtkWidget *>(edit_dialog_get_data(ed));
  const int ptype = arg != nullptr ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(arg), "ptype")) : 0;
  char *text = get_genr_string(nullptr, ed);
  if (text == nullptr) {
    return;
  }
  const std::string line = genr_fncall_line(text, ptype);
  g_free(text);
  if (line.empty()) {
    return; // the "+" button is offered for series and scalar arguments only
  }
  auto count = [ptype] {
    if (ptype == TYPE_SERIES) {
      return dataset != nullptr ? dataset->series_count : 0;
    }
    return n_user_scalars();
  };
  const int before = count();
  if (genr_dialog_run(line, nullptr, ed) != 0) {
    return;
  }
  const int added = count() - before;
  if (added > 0) {
    fncall_register_genr(added, arg);
  }
}

int do_range_dummy_genr(const char *line) {
  int err = lib_command_strcpy(line);
  if (err) {
    return err;
  }
  return finish_genr(nullptr, nullptr, 1);
}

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
    show_one(out);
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
    err = run_genr_over_all_observations(line.c_str(), prn);
  } else {
    err = gui_run_genr(line.c_str(), dataset, 0, prn);
  }
  unset_genr_model();
  if (err) {
    errmsg_plus(err, vemzo_print_get_buffer(prn));
    vemzo_print_destroy(prn);
    return err;
  }
  // a dialog of another window (a package call's argument) stays where the user is
  const bool own_dialog = ed == nullptr || edit_dialog_get_data(ed) == nullptr;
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
  } else if (type == TYPE_SCALAR && own_dialog && autoicon_on()) {
    edit_scalars(); // the new scalar among the others
  } else if ((type == TYPE_SCALAR || type == TYPE_MATRIX) && !out.empty()) {
    // the generator's line says what was made
    infobox(out.c_str());
  }
  maybe_warn();
  vemzo_print_destroy(prn);
  return 0;
}
