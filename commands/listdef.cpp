// Defining a named list from the series chosen in a one-list dialog: the list is parsed from
// the chosen names, kept by the core under the typed name and logged as a "list" line.
#include "commands/listdef.h"

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/varname.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

// Opens a one-list dialog with do_make_list as its callback, which checks the name, builds the
// list, stores it and logs it. The dialog is hidden only once the list is stored, so after a
// refusal the user can correct the entry and try again.
void gui_define_list(GtkAction *, gpointer) {
  simple_selection(CMD_DEFINE_LIST, _("Define list"), do_make_list, nullptr);
}

// Returns 0 only when the list was stored; a refused name or a declined question gives 1, other
// failures an error code.
int do_make_list(Selector *sr) {
  const char *text = selector_list(sr);
  GtkWidget *entry = sr->extra[0];
  std::string name = entry != nullptr ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
  if (name.empty()) {
    errbox(_("No name was given for the list"));
    return 1;
  }
  if (gui_validate_varname(name.c_str(), TYPE_LIST, sr->dlg) != 0) {
    return 1;
  }
  int *list = nullptr;
  bool empty = text == nullptr || *text == '\0';
  if (!empty) {
    int err = 0;
    list = command_list_from_string(text, &err);
    if (list == nullptr) {
      // E_DATA keeps a NULL list without an error code from being returned as 0, which would mean
      // success.
      return err != 0 ? err : E_DATA; // shown already
    }
  } else {
    if (yes_no_dialog(_("vemzo"), _("Really create an empty list?"), sr->dlg) != ANSWER_YES) {
      return 1;
    }
    list = vemzo_null_list();
    if (list == nullptr) {
      gui_errmsg(E_ALLOC);
      return E_ALLOC;
    }
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    vemzo_list_free(list);
    return E_ALLOC;
  }
  int err = remember_list(list, name.c_str(), prn);
  // The list belongs to this function and is freed whether or not storing it succeeded.
  vemzo_list_free(list);
  // The text comes from prn, so both paths below show it before they destroy prn.
  const char *msg = vemzo_print_get_buffer(prn);
  if (err) {
    errbox(msg != nullptr && *msg != '\0' ? msg : _("Error"));
    vemzo_print_destroy(prn);
    return err;
  }
  // No blank is added after the equals sign, so " null" brings its own: an empty list named L is
  // logged as "list L = null".
  std::string line = "list " + name + " =" + (empty ? std::string(" null") : std::string(text));
  add_command_to_stack(line.c_str(), 0);
  gtk_widget_hide(sr->dlg);
  if (msg != nullptr && *msg != '\0') {
    infobox(msg);
  }
  vemzo_print_destroy(prn);
  return 0;
}
