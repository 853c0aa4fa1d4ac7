// The registry of packages attached to the program's menus.
#include "packages/fncall.h"

#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/uservar.h>

#include "core/vemzo.h"

namespace {

// One package attached to a menu.
struct PackageMenuEntry {
  std::string name;
  std::string label;
  std::string menupath;
  std::string filepath;
};

std::vector<PackageMenuEntry> registry;
bool registry_changed = false;

} // namespace

void maybe_add_packages_to_menus(ViewerWindow *) {
  // Package menu items come with the package registry and the package call
  // dialog; until then no package is attached to a menu.
}

void destroy_gui_package_info(void) {
  // Nothing can change the registry before it is read, so there is nothing to
  // write back yet.
  registry_changed = false;
  registry.clear();
}

void fncall_register_genr(int count, GtkWidget *arg) {
  if (count < 1 || arg == nullptr || !GTK_IS_COMBO_BOX_TEXT(arg)) {
    return;
  }
  const int ptype = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(arg), "ptype"));
  std::vector<std::string> names;
  if (ptype == TYPE_SERIES && dataset != nullptr) {
    for (int i = 1; i < dataset->series_count; i++) {
      if (!series_is_hidden(dataset, i)) {
        names.emplace_back(dataset->series_names[i]);
      }
    }
  } else if (ptype == TYPE_SCALAR) {
    char **s = user_var_names_for_type(TYPE_SCALAR, nullptr);
    for (char **p = s; p != nullptr && *p != nullptr; p++) {
      names.emplace_back(*p);
    }
    g_strfreev(s);
  } else {
    return;
  }
  // what the combo offered before tells the new name from the old ones
  std::set<std::string> offered;
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(arg));
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    if (text != nullptr) {
      offered.insert(text);
    }
    g_free(text);
  }
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(arg));
  int active = static_cast<int>(names.size()) - 1;
  for (size_t i = 0; i < names.size(); i++) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(arg), names[i].c_str());
    if (offered.count(names[i]) == 0) {
      active = static_cast<int>(i);
    }
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(arg), active);
  GtkWidget *top = gtk_widget_get_toplevel(arg);
  if (GTK_IS_WINDOW(top)) {
    gtk_window_present(GTK_WINDOW(top));
  }
}

void get_fncall_param_info(GtkWidget *dlg, int *series_ok, char **name) {
  if (dlg == nullptr) {
    return;
  }
  if (series_ok != nullptr) {
    *series_ok = g_object_get_data(G_OBJECT(dlg), "matrix-no-series") == nullptr;
  }
  if (name == nullptr) {
    return;
  }
  auto *button = static_cast<GObject *>(g_object_get_data(G_OBJECT(dlg), "button"));
  const char *parname =
      button != nullptr ? static_cast<const char *>(g_object_get_data(button, "parname")) : nullptr;
  if (parname != nullptr && *parname != '\0' && user_var_get_type_by_name(parname) == 0 &&
      (dataset == nullptr || current_series_index(dataset, parname) < 0)) {
    *name = g_strdup(parname);
  }
}
