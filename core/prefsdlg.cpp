// The preferences dialog over the settings table (rc_vars): a notebook of
// the program's pages, each row of a page shown by its kind.
#include "core/prefsdlg.h"

#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "selector/selector.h"
#include "windows/sourceview.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

GtkWidget *open_dialog = nullptr;

const int gui_pages[] = {TAB_GENERAL, TAB_PLOTS, TAB_PROGRAMS, TAB_EDITOR,
                         TAB_NETWORK, TAB_HCCME, TAB_MPI,      0};
// the script editor has no data, plots, robust estimators or GUI look
const int editor_pages[] = {TAB_PROGRAMS, TAB_EDITOR, TAB_NETWORK, TAB_MPI, 0};

const char *page_label(int tab) {
  switch (tab) {
  case TAB_GENERAL:
    return _("General");
  case TAB_PLOTS:
    return _("Plots");
  case TAB_PROGRAMS:
    return _("Programs");
  case TAB_EDITOR:
    return _("Editor");
  case TAB_NETWORK:
    return _("Network");
  case TAB_HCCME:
    return _("HCCME");
  case TAB_MPI:
    return _("MPI");
  default:
    return "";
  }
}

// The choices of an integer list row: the index is the value.
struct IntList {
  const char *key;
  std::vector<const char *> labels;
};

const IntList int_lists[] = {
    {"tolmo_completion", {N_("Off"), N_("As you type"), N_("On the Tab key")}},
    {"console_completion", {N_("Off"), N_("As you type"), N_("On the Tab key")}},
    {"icon_sizing", {N_("Automatic"), N_("Small"), N_("Large")}},
    {"manpref", {N_("English (US letter paper)"), N_("English (A4 paper)"), N_("Translated")}},
};

const IntList *int_list_for(const char *key) {
  for (const auto &l : int_lists) {
    if (strcmp(l.key, key) == 0) {
      return &l;
    }
  }
  return nullptr;
}

// The choices of a text list row, or none (the row is then an entry).
std::vector<std::string> string_choices(const ConfigVar &row) {
  std::vector<std::string> out;
  if (strcmp(row.key, "sview_style") == 0) {
    int n = 0;
    const char *const *ids = get_sourceview_style_ids(&n);
    for (int i = 0; i < n; i++) {
      out.emplace_back(ids[i]);
    }
  } else if (strcmp(row.key, "mpi_pref") == 0) {
    out = {"OpenMPI", "MPICH"};
  } else if (strcmp(row.key, "graph_theme") == 0) {
    int n = 0;
    char **ids = get_graph_theme_ids(&n);
    for (int i = 0; i < n; i++) {
      out.emplace_back(ids[i]);
    }
  }
  return out;
}

// Rows the program does not show: the editor always uses tabs, and has no
// language selector or graph font.
bool row_shown(const ConfigVar &row, int tab) {
  if (row.tab != tab || (row.flags & CFG_HIDDEN)) {
    return false;
  }
  if (vemzo_is_editor() && (strcmp(row.key, "tabedit") == 0 || strcmp(row.key, "langpref") == 0 ||
                            (row.flags & CFG_FONT))) {
    return false;
  }
  return true;
}

int chooser_action_for(const ConfigVar &row) {
  if (strcmp(row.key, "mpi_hosts") == 0) {
    return FC_SET_HOSTS_FILE;
  }
  if (strcmp(row.key, "Rlib") == 0 || strcmp(row.key, "vemzodir") == 0) {
    return FC_SET_DIR_PATH;
  }
  return FC_SET_PROGRAM_PATH;
}

void browse_clicked(GtkButton *b, gpointer entry) {
  int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  gtk_file_selector(action, FC_SRC_OTHER, entry, gtk_widget_get_toplevel(GTK_WIDGET(b)), nullptr);
}

void governed_toggled(GtkToggleButton *b, gpointer other) {
  gtk_widget_set_sensitive(GTK_WIDGET(other), gtk_toggle_button_get_active(b));
}

// The widget of one row, attached to the grid at line *y; its setting's row
// is kept as the widget's "rc-row".
GtkWidget *row_widget(ConfigVar &row, GtkWidget *grid, int *y, GtkWidget *previous) {
  const char *label = _(row.description);
  GtkWidget *w = nullptr;
  GtkWidget *attach = nullptr;
  if (row.flags & CFG_BOOL) {
    w = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), *static_cast<int *>(row.value) != 0);
    gtk_grid_attach(GTK_GRID(grid), w, 0, *y, 3, 1);
    if (row.length == 1 && previous != nullptr) {
      // this check box governs the row above it (the proxy address)
      gtk_widget_set_sensitive(previous, *static_cast<int *>(row.value) != 0);
      g_signal_connect(w, "toggled", G_CALLBACK(governed_toggled), previous);
    }
  } else {
    GtkWidget *lbl = gtk_label_new(label);
    gtk_widget_set_halign(lbl, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), lbl, 0, *y, 1, 1);
    const IntList *ilist = (row.flags & CFG_INT) ? int_list_for(row.key) : nullptr;
    std::vector<std::string> choices =
        (row.flags & CFG_STRING) || !(row.flags & (CFG_INT | CFG_DOUBLE | CFG_BOOL))
            ? string_choices(row)
            : std::vector<std::string>{};
    if (ilist != nullptr) {
      w = gtk_combo_box_text_new();
      for (const char *s : ilist->labels) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), _(s));
      }
      int v = *static_cast<int *>(row.value);
      gtk_combo_box_set_active(GTK_COMBO_BOX(w),
                               v >= 0 && v < static_cast<int>(ilist->labels.size()) ? v : 0);
    } else if (row.flags & CFG_INT) {
      w = gtk_spin_button_new_with_range((row.flags & CFG_SPIN) ? 1 : -100000,
                                         (row.flags & CFG_SPIN) ? 16 : 100000, 1);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), *static_cast<int *>(row.value));
    } else if (!choices.empty()) {
      w = gtk_combo_box_text_new();
      const char *cur = static_cast<const char *>(row.value);
      int active = -1;
      for (size_t i = 0; i < choices.size(); i++) {
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), choices[i].c_str(), choices[i].c_str());
        if (choices[i] == cur) {
          active = static_cast<int>(i);
        }
      }
      if (active < 0 && *cur != '\0') {
        // a value of the file that is not offered stays chosen
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), cur, cur);
        active = static_cast<int>(choices.size());
      }
      gtk_combo_box_set_active(GTK_COMBO_BOX(w), active);
    } else {
      w = gtk_entry_new();
      if (row.flags & CFG_DOUBLE) {
        gtk_entry_set_text(GTK_ENTRY(w), rc_var_value_string(row).c_str());
      } else {
        gtk_entry_set_max_length(GTK_ENTRY(w), row.length - 1);
        gtk_entry_set_text(GTK_ENTRY(w), static_cast<const char *>(row.value));
      }
      gtk_entry_set_width_chars(GTK_ENTRY(w), 32);
      gtk_widget_set_hexpand(w, TRUE);
    }
    gtk_grid_attach(GTK_GRID(grid), w, 1, *y, 1, 1);
    if ((row.flags & CFG_BROWSE) && GTK_IS_ENTRY(w)) {
      attach = gtk_button_new_with_label(_("Browse..."));
      std::string bname = std::string(row.key) + "-browse";
      gtk_widget_set_name(attach, bname.c_str());
      g_object_set_data(G_OBJECT(attach), "action", GINT_TO_POINTER(chooser_action_for(row)));
      g_signal_connect(attach, "clicked", G_CALLBACK(browse_clicked), w);
      gtk_grid_attach(GTK_GRID(grid), attach, 2, *y, 1, 1);
    }
  }
  gtk_widget_set_name(w, row.key);
  g_object_set_data(G_OBJECT(w), "rc-row", &row);
  if (row.flags & CFG_FIXED) {
    // the system-wide file gave the value: nothing may change it
    gtk_widget_set_sensitive(w, FALSE);
    if (attach != nullptr) {
      gtk_widget_set_sensitive(attach, FALSE);
    }
  }
  (*y)++;
  return w;
}

GtkWidget *make_page(int tab, std::vector<GtkWidget *> &widgets) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
  int y = 0;
  GtkWidget *previous = nullptr;
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    if (!row_shown(*row, tab)) {
      continue;
    }
    previous = row_widget(*row, grid, &y, previous);
    widgets.push_back(previous);
  }
  return grid;
}

// The value of a row's widget in the form the configuration file holds it.
std::string widget_value(GtkWidget *w, const ConfigVar &row) {
  if (GTK_IS_CHECK_BUTTON(w)) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "true" : "false";
  }
  if (GTK_IS_SPIN_BUTTON(w)) {
    return std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)));
  }
  if (GTK_IS_COMBO_BOX(w)) {
    if (row.flags & CFG_INT) {
      return std::to_string(gtk_combo_box_get_active(GTK_COMBO_BOX(w)));
    }
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(w));
    return id != nullptr ? id : static_cast<const char *>(row.value);
  }
  return gtk_entry_get_text(GTK_ENTRY(w));
}

void refresh_open_editors(void) {
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    auto *w = static_cast<GtkWidget *>(l->data);
    auto *v = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(w), "vwin"));
    GList *tabs = v == nullptr ? tabwin_tab_viewers(w) : nullptr;
    if (v != nullptr) {
      tabs = g_list_append(tabs, v);
    }
    for (GList *t = tabs; t != nullptr; t = t->next) {
      auto *tv = static_cast<ViewerWindow *>(t->data);
      update_script_editor_options(tv); // views that are not source views are passed over
    }
    g_list_free(tabs);
  }
  g_list_free(wins);
}

void response_callback(GtkDialog *dlg, gint response, gpointer) {
  if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY) {
    if (apply_prefs_changes(GTK_WIDGET(dlg)) != 0) {
      return; // the box said what was refused; the dialog stays
    }
  }
  if (response != GTK_RESPONSE_APPLY) {
    gtk_widget_destroy(GTK_WIDGET(dlg));
  }
}

void dialog_destroyed(GtkWidget *, gpointer data) {
  delete static_cast<std::vector<GtkWidget *> *>(data);
  open_dialog = nullptr;
}

} // namespace

const int *preferences_pages(void) {
  return vemzo_is_editor() ? editor_pages : gui_pages;
}

int apply_prefs_changes(GtkWidget *dialog) {
  auto *widgets =
      static_cast<std::vector<GtkWidget *> *>(g_object_get_data(G_OBJECT(dialog), "rc-widgets"));
  if (widgets == nullptr) {
    return 0;
  }
  // an open model dialog names the default HC variant on its robust control
  const int hc_code = open_selector != nullptr ? open_selector->ci : 0;
  const std::string hc_before = hc_code != 0 ? get_default_hc_string(hc_code) : "";
  // every value is checked before any is kept, so a refusal changes nothing
  std::vector<std::pair<ConfigVar *, std::string>> values;
  for (GtkWidget *w : *widgets) {
    auto *row = static_cast<ConfigVar *>(g_object_get_data(G_OBJECT(w), "rc-row"));
    if (row == nullptr || (row->flags & CFG_FIXED)) {
      continue;
    }
    std::string v = widget_value(w, *row);
    if ((row->flags & CFG_STRING) && static_cast<long>(v.size()) >= row->length) {
      errbox_printf(_("%s: the text is longer than %d bytes"), _(row->description),
                    row->length - 1);
      return E_TOOLONG;
    }
    values.emplace_back(row, v);
  }
  for (auto &[row, v] : values) {
    if (find_and_set_rc_var(row->key, v.c_str()) == 2) {
      errbox_printf(_("%s: the value \"%s\" is not accepted"), _(row->description), v.c_str());
      return E_DATA;
    }
  }
  push_hccme_config_to_lib();
  if (hc_code != 0 && open_selector != nullptr && hc_before != get_default_hc_string(hc_code)) {
    selector_register_hc_choice();
  }
  int err = write_rc(0);
  if (!vemzo_is_editor()) {
    set_x12a_status();
    set_tramo_status();
  }
  refresh_open_editors();
  return err;
}

GtkWidget *preferences_dialog(int page, GtkWidget *parent) {
  if (open_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(open_dialog));
    return open_dialog;
  }
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: preferences"), parent, DLG_RESIZABLE);
  gtk_widget_set_name(dlg, "prefs-dialog");
  GtkWidget *nb = gtk_notebook_new();
  gtk_widget_set_name(nb, "prefs-notebook");
  auto *widgets = new std::vector<GtkWidget *>;
  int start = 0;
  int i = 0;
  for (const int *p = preferences_pages(); *p != 0; p++, i++) {
    GtkWidget *grid = make_page(*p, *widgets);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(sw), TRUE);
    gtk_container_add(GTK_CONTAINER(sw), grid);
    gtk_notebook_append_page(GTK_NOTEBOOK(nb), sw, gtk_label_new(page_label(*p)));
    if (*p == page) {
      start = i;
    }
  }
  g_object_set_data(G_OBJECT(dlg), "rc-widgets", widgets);
  g_signal_connect(dlg, "destroy", G_CALLBACK(dialog_destroyed), widgets);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), nb, TRUE, TRUE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Apply"), GTK_RESPONSE_APPLY);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  g_signal_connect(dlg, "response", G_CALLBACK(response_callback), nullptr);
  gtk_widget_show_all(dlg);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), start);
  open_dialog = dlg;
  return dlg;
}
