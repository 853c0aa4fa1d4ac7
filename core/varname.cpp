// Validation of names typed for new series and user variables.
#include "core/varname.h"

#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/uservar.h>

#include "core/dialogs.h"
#include "core/vemzo.h"

namespace {

// Screens a proposed name in two stages: its spelling first, then a clash with an existing series
// or user variable. The three public functions differ only in the mode they pass to one shared
// routine, which stops at the first failure. Each refusal is shown where it is found, so callers
// need only test for a nonzero result.
constexpr int NAME_MAX_BYTES = 31;

// The mode matters only when the existing object has the requested type: strict refuses, normal
// asks, easy accepts.
enum ValidateMode { VALIDATE_STRICT, VALIDATE_NORMAL, VALIDATE_EASY };

// The type of the object that already carries name (a series of the dataset
// or a user variable), 0 when none does.
int existing_type(const char *name) {
  // Series are looked up first, so a series hides a user variable of the same name.
  if (dataset != nullptr && current_series_index(dataset, name) >= 0) {
    return TYPE_SERIES;
  }
  return user_var_get_type_by_name(name);
}

// The caller frees the returned string.
char *name_conflict_message(const char *name, int oldtype) {
  return g_strdup_printf(_("The name '%s' is already taken by a %s"), name,
                         vemzo_type_get_name(oldtype));
}

// Rules on the spelling alone; 0 when they pass, else the refusal was shown.
int check_spelling(const char *name) {
  size_t n = std::strlen(name);
  if (n > static_cast<size_t>(NAME_MAX_BYTES)) {
    char head[NAME_MAX_BYTES + 1];
    memcpy(head, name, NAME_MAX_BYTES);
    head[NAME_MAX_BYTES] = '\0';
    errbox_printf(_("Variable name %s... is too long\n(the max is %d characters)"), head,
                  NAME_MAX_BYTES);
    return 1;
  }
  if (!g_ascii_isalpha(name[0])) {
    errbox_printf(_("First char of name ('%c') is bad\n(first must be alphabetical)"), name[0]);
    return 1;
  }
  // Index 0 has passed the letter test above. The place shown counts from 1: "ab-c" fails at i = 2
  // and is reported as place 3.
  for (size_t i = 1; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 128 || (!g_ascii_isalnum(c) && c != '_')) {
      errbox_printf(_("Name contains an illegal char (in place %d)\n"
                      "Use only unaccented letters, digits and underscore"),
                    static_cast<int>(i + 1));
      return 1;
    }
  }
  if (!vemzo_is_valid_varname(name)) {
    // spelled correctly but kept for the language itself
    errbox_printf(_("'%s' is a reserved word"), name);
    return 1;
  }
  return 0;
}

int real_gui_validate_varname(const char *name, int type, int mode, GtkWidget *parent) {
  if (name == nullptr || *name == '\0') {
    errbox(_("You must give a name"));
    return 1;
  }
  if (check_spelling(name)) {
    return 1;
  }
  if (type == 0) {
    return 0;
  }
  int oldtype = existing_type(name);
  if (oldtype == 0 || (oldtype == type && mode == VALIDATE_EASY)) {
    return 0;
  }
  char *msg = name_conflict_message(name, oldtype);
  int ret = 1;
  // A same-type clash in easy mode has already returned, so the else branch runs only in normal
  // mode.
  if (oldtype != type || mode == VALIDATE_STRICT) {
    errbox(msg);
  } else {
    char *q = g_strdup_printf("%s\n%s", msg, _("OK to overwrite it?"));
    // Any answer other than yes counts as a refusal.
    ret = yes_no_dialog("vemzo", q, parent) == ANSWER_YES ? 0 : 1;
    g_free(q);
  }
  g_free(msg);
  return ret;
}

} // namespace

int gui_validate_varname(const char *name, int type, GtkWidget *parent) {
  return real_gui_validate_varname(name, type, VALIDATE_NORMAL, parent);
}

int gui_validate_varname_strict(const char *name, int type, GtkWidget *parent) {
  return real_gui_validate_varname(name, type, VALIDATE_STRICT, parent);
}

// No parent is needed, since easy mode never reaches the overwrite question, the one place that
// uses it.
int gui_validate_varname_easy(const char *name, int type) {
  return real_gui_validate_varname(name, type, VALIDATE_EASY, nullptr);
}
