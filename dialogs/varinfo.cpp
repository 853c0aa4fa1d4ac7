// The name-new-series dialog: the name and description under which a series
// computed elsewhere (fitted values, residuals, forecasts, ...) is saved.
#include "dialogs/varinfo.h"

#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/uservar.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "windows/viewers.h"

namespace {

// The dialog's record, freed on "destroy".
struct NameSetter {
  int *cancel;
  char *vname;
  char **descrip;
  GtkWidget *dlg;
  GtkWidget *name_entry;
  GtkWidget *descrip_entry;
};

std::string trimmed_text(GtkWidget *entry) {
  char *s = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))));
  std::string out = s;
  g_free(s);
  return out;
}

// A name the user typed for the new series: a valid series name that no
// other kind of variable holds; an existing series may be replaced after
// confirmation unless it has dependants (lags and the like), which must keep
// their parent.
bool accept_series_name(const char *name, GtkWidget *parent) {
  if (!vemzo_is_valid_series_name(name)) {
    errbox_printf(_("'%s': not a valid name for a series"), name);
    return false;
  }
  int utype = user_var_get_type_by_name(name);
  if (utype != 0) {
    errbox_printf(_("The name %s is already in use by another kind of variable"), name);
    return false;
  }
  int v = dataset != nullptr ? series_index(dataset, name) : -1;
  if (v > 0 && v < dataset->series_count) {
    if (series_is_parent(dataset, v)) {
      errbox_printf(_("A series named %s already exists"), name);
      return false;
    }
    char *q =
        g_strdup_printf(_("A series named %s already exists.\nDo you want to replace it?"), name);
    int resp = yes_no_dialog(_("vemzo: save series"), q, parent);
    g_free(q);
    return resp == ANSWER_YES;
  }
  return true;
}

void set_series_name_and_desc(GtkWidget *, NameSetter *ns) {
  std::string name = trimmed_text(ns->name_entry);
  if (name != ns->vname) {
    if (name.empty() || !accept_series_name(name.c_str(), ns->dlg)) {
      gtk_editable_select_region(GTK_EDITABLE(ns->name_entry), 0, -1);
      gtk_widget_grab_focus(ns->name_entry);
      return;
    }
    g_strlcpy(ns->vname, name.c_str(), NEW_SERIES_NAME_MAX + 1);
  }
  std::string desc = trimmed_text(ns->descrip_entry);
  const char *old = *ns->descrip != nullptr ? *ns->descrip : "";
  if (desc != old) {
    g_free(*ns->descrip);
    *ns->descrip = g_strdup(desc.c_str());
  }
  *ns->cancel = 0;
  gtk_widget_destroy(ns->dlg);
}

void name_setter_cancel(GtkWidget *, NameSetter *ns) {
  *ns->cancel = 1;
  ns->vname[0] = '\0';
  gtk_widget_destroy(ns->dlg);
}

void free_name_setter(GtkWidget *, NameSetter *ns) {
  set_dataset_locked(0);
  g_free(ns);
}

} // namespace

std::string unique_series_name(const Dataset *dset, const char *name) {
  std::string base = name != nullptr ? name : "";
  if (dset == nullptr || series_index(dset, base.c_str()) < 0 ||
      series_index(dset, base.c_str()) >= dset->series_count) {
    return base;
  }
  for (int k = 1;; k++) {
    std::string suffix = "_" + std::to_string(k);
    std::string stem = base.substr(0, NEW_SERIES_NAME_MAX - suffix.size());
    std::string cand = stem + suffix;
    int v = series_index(dset, cand.c_str());
    if (v < 0 || v >= dset->series_count) {
      return cand;
    }
  }
}

void name_new_series_dialog(char *vname, char **descrip, ViewerWindow *vwin, int *cancel) {
  if (maybe_raise_dialog()) {
    return;
  }
  g_strlcpy(vname, unique_series_name(dataset, vname).c_str(), NEW_SERIES_NAME_MAX + 1);
  *cancel = 1; // stays so unless OK is pressed

  auto *ns = g_new0(NameSetter, 1);
  ns->cancel = cancel;
  ns->vname = vname;
  ns->descrip = descrip;
  GtkWidget *parent = vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
  ns->dlg = vemzo_dialog_new(_("vemzo: save series"), parent, DLG_BLOCKING | DLG_RESIZABLE);
  g_signal_connect(ns->dlg, "destroy", G_CALLBACK(free_name_setter), ns);

  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(ns->dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Name:")), FALSE, FALSE, 5);
  ns->name_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(ns->name_entry), NEW_SERIES_NAME_MAX);
  gtk_entry_set_width_chars(GTK_ENTRY(ns->name_entry), 35);
  gtk_entry_set_text(GTK_ENTRY(ns->name_entry), vname);
  gtk_entry_set_activates_default(GTK_ENTRY(ns->name_entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(ns->name_entry), _("Name"));
  gtk_box_pack_start(GTK_BOX(hbox), ns->name_entry, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Description:")), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  ns->descrip_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(ns->descrip_entry), NEW_SERIES_DESC_MAX);
  gtk_entry_set_width_chars(GTK_ENTRY(ns->descrip_entry), 48);
  if (*descrip != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(ns->descrip_entry), *descrip);
  }
  gtk_entry_set_activates_default(GTK_ENTRY(ns->descrip_entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(ns->descrip_entry), _("Description"));
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), ns->descrip_entry, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  g_object_set_data(G_OBJECT(ns->dlg), "name-entry", ns->name_entry);
  g_object_set_data(G_OBJECT(ns->dlg), "descrip-entry", ns->descrip_entry);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(ns->dlg));
  GtkWidget *b = cancel_button(aa);
  g_signal_connect(b, "clicked", G_CALLBACK(name_setter_cancel), ns);
  b = ok_button(aa);
  g_signal_connect(b, "clicked", G_CALLBACK(set_series_name_and_desc), ns);
  gtk_widget_set_can_default(b, TRUE);
  gtk_widget_grab_default(b);
  gtk_widget_grab_focus(ns->name_entry);

  set_dataset_locked(1);
  gtk_widget_show_all(ns->dlg); // blocks until the dialog is gone
}
