// The preferences dialog over the settings table (rc_vars): a notebook of
// the program's pages, each row of a page shown by its kind.
#include "core/prefsdlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>
#include <vemzo/lang.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "plots/colors.h"
#include "core/fileselect.h"
#include "core/fonts.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "commands/library.h"
#include "selector/selector.h"
#include "windows/sourceview.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// Null while the dialog is closed. Opening one of the two dialogs destroys the other, because a
// settings row has a single widget field and both dialogs may show the same row.
GtkWidget *open_dialog = nullptr; // all_prefs
GtkWidget *console_dialog = nullptr;

// The order is that of the notebook's pages. The 0 ends the list for the loops that walk it, so it
// cannot stand for a page.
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

// The position of a label is the value stored in the setting, so reordering labels changes what
// saved settings mean. N_ only marks the text; row_widget translates it when it fills the list.
const IntList int_lists[] = {
    {"tolmo_completion", {N_("Off"), N_("As you type"), N_("On the Tab key")}},
    {"console_completion", {N_("Off"), N_("As you type"), N_("On the Tab key")}},
    {"icon_sizing", {N_("Automatic"), N_("Small"), N_("Large")}},
    {"manpref", {N_("English (US letter paper)"), N_("English (A4 paper)"), N_("Translated")}},
};

// Null sends an integer row on to a spin button instead of a list.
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
  } else if (strcmp(row.key, "themepref") == 0) {
    out = installed_gtk_themes();
  } else if (strcmp(row.key, "langpref") == 0) {
    for (int id = 0; id <= VEMZO_LANG_MAX; id++) {
      // Ids for which the library gives no name are left out of the list.
      if (const char *name = vemzo_lang_string_from_id(id)) {
        out.emplace_back(name);
      }
    }
  } else if (strcmp(row.key, "graph_scale") == 0) {
    // The scales are walked upwards from the smallest until NaN marks the end. g_ascii_formatd
    // writes a decimal point in any locale, so 1.5 does not become "1,5", which g_ascii_strtod
    // could not read back whole in store_pref_inputs.
    for (double x = min_graph_scale; !std::isnan(x); x = next_graph_scale(x, 1)) {
      char buf[16];
      g_ascii_formatd(buf, sizeof buf, "%g", x);
      out.emplace_back(buf);
    }
  } else if (strcmp(row.key, "HC_xsect") == 0) {
    out = {"HC0", "HC1", "HC2", "HC3", "HC3a"};
  } else if (strcmp(row.key, "HC_tseri") == 0) {
    out = {"HAC", "HC0", "HC1", "HC2", "HC3", "HC3a"};
  } else if (strcmp(row.key, "HC_garch") == 0) {
    out = {"QML", "BW"};
  } else if (strcmp(row.key, "HC_panel") == 0) {
    out = {"Arellano", "PCSE", "SCC"};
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
bool console_row(const ConfigVar &row) {
  // These keys make up the console's own dialog.
  return strcmp(row.key, "console_completion") == 0 ||
         strcmp(row.key, "script_auto_bracket") == 0 || strcmp(row.key, "sview_style") == 0;
}

// Console mode chooses by key alone and ignores the page and the hidden flag; otherwise a row must
// belong to the page and not be hidden.
bool row_shown(const ConfigVar &row, int tab, bool console_mode) {
  if (console_mode) {
    return console_row(row);
  }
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
  // The fallback for browsable rows: a new row that names a folder or a data file needs its own
  // test above, or its button opens the program chooser.
  return FC_SET_PROGRAM_PATH;
}

// The graph font row's button: the plots' font chooser writes its choice on the label (and
// into the library at once, so that open plots can show it).
void graph_font_clicked(GtkButton *b, gpointer) {
  png_font_selector(GTK_WIDGET(b), gtk_widget_get_toplevel(GTK_WIDGET(b)));
}

// The "library-font" data doubles as the mark of this button, so no other row widget may carry it.
bool is_graph_font_button(GtkWidget *w) {
  return g_object_get_data(G_OBJECT(w), "library-font") != nullptr;
}

void browse_clicked(GtkButton *b, gpointer entry) {
  // row_widget stored the action on the button, which lets one handler serve the Browse buttons of
  // different rows.
  int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  gtk_file_selector(action, FC_SRC_OTHER, entry, gtk_widget_get_toplevel(GTK_WIDGET(b)), nullptr);
}

// Follows later clicks; row_widget sets the state the governed widget starts with.
void governed_toggled(GtkToggleButton *b, gpointer other) {
  gtk_widget_set_sensitive(GTK_WIDGET(other), gtk_toggle_button_get_active(b));
}

// Where the next row goes: check boxes stand two per grid line (one per line on
// the HCCME page, whose labels are long); any other row starts a new line.
struct PageLayout {
  // The grid line the next widget goes to.
  int y = 0;
  int check_col = 0; // 1: a check box stands alone on line y
  bool one_check_per_line = false;
  // Widget of the last row shown on this page, which a governing check box acts upon.
  GtkWidget *previous = nullptr;
};

// Moves down a line if a lone check box occupies the current one, else does nothing; without it
// the next row would be laid over that check box.
void close_check_line(PageLayout &lay) {
  if (lay.check_col != 0) {
    lay.check_col = 0;
    lay.y++;
  }
}

// No language setting means the automatic choice, the first of the list.
bool is_automatic_language(const ConfigVar &row, const std::string &choice) {
  const char *automatic = vemzo_lang_string_from_id(VEMZO_LANG_AUTO);
  return strcmp(row.key, "langpref") == 0 && automatic != nullptr && choice == automatic;
}

// Needs at least one choice, since choices[0] is read; row_widget calls it only with a filled
// list.
GtkWidget *list_widget(const ConfigVar &row, const std::vector<std::string> &choices) {
  GtkWidget *w = gtk_combo_box_text_new();
  std::string cur = rc_var_value_string(row);
  if (cur.empty() && is_automatic_language(row, choices[0])) {
    cur = choices[0];
  }
  int active = -1;
  for (size_t i = 0; i < choices.size(); i++) {
    // The id equals the text, so widget_input can read the choice back by its id.
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), choices[i].c_str(), choices[i].c_str());
    if (choices[i] == cur) {
      active = static_cast<int>(i);
    }
  }
  if (active < 0 && !cur.empty()) {
    // a value of the file that is not offered stays chosen
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), cur.c_str(), cur.c_str());
    // With three choices at 0 to 2, the extra one just added is number 3.
    active = static_cast<int>(choices.size());
  }
  // An empty setting leaves active at -1, so nothing is chosen. widget_input then gives an empty
  // text, which store_pref_inputs passes over.
  gtk_combo_box_set_active(GTK_COMBO_BOX(w), active);
  return w;
}

// The widget of one row, attached to the page's grid; its setting's row is kept as the
// widget's "rc-row" and in the row's widget field.
GtkWidget *row_widget(ConfigVar &row, GtkWidget *grid, PageLayout &lay) {
  const char *label = _(row.description);
  GtkWidget *w = nullptr;
  GtkWidget *attach = nullptr;
  // The order of these tests decides the widget: check box first, then integer list, narrow spin
  // button, wide spin button, text list, font button, and an entry for whatever remains.
  if (row.flags & CFG_BOOL) {
    w = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), *static_cast<int *>(row.value) != 0);
    // On a check box row, a length of 1 means that it governs the widget before it. That is the
    // last row shown, not the last in the table, so moving or hiding rows of rc_vars can bind the
    // check box to a different widget.
    if (row.length == 1 && lay.previous != nullptr) {
      // this check box governs the row above it (the proxy address)
      close_check_line(lay);
      gtk_widget_set_sensitive(lay.previous, *static_cast<int *>(row.value) != 0);
      g_signal_connect(w, "toggled", G_CALLBACK(governed_toggled), lay.previous);
    }
    if (lay.one_check_per_line) {
      gtk_grid_attach(GTK_GRID(grid), w, 0, lay.y++, 3, 1);
    } else if (lay.check_col == 0) {
      gtk_grid_attach(GTK_GRID(grid), w, 0, lay.y, 1, 1);
      lay.check_col = 1;
    } else {
      gtk_grid_attach(GTK_GRID(grid), w, 1, lay.y, 2, 1);
      close_check_line(lay);
    }
  } else {
    close_check_line(lay);
    GtkWidget *lbl = gtk_label_new(label);
    gtk_widget_set_halign(lbl, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), lbl, 0, lay.y, 1, 1);
    const IntList *ilist = (row.flags & CFG_INT) ? int_list_for(row.key) : nullptr;
    // Choices are looked up just for list rows without integer labels. An empty result is no
    // error: the row falls through to the branches below.
    std::vector<std::string> choices = (row.flags & CFG_LIST) && ilist == nullptr
                                           ? string_choices(row)
                                           : std::vector<std::string>{};
    if (ilist != nullptr) {
      w = gtk_combo_box_text_new();
      for (const char *s : ilist->labels) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), _(s));
      }
      int v = *static_cast<int *>(row.value);
      // A stored number outside the labels shows the first one: with three labels, 5 selects index
      // 0.
      gtk_combo_box_set_active(GTK_COMBO_BOX(w),
                               v >= 0 && v < static_cast<int>(ilist->labels.size()) ? v : 0);
    } else if (row.flags & CFG_SPIN) {
      // Tested before CFG_INT, so a row with both flags gets the narrow range. The spin button
      // moves a stored value outside 2 to 8 to the nearer limit.
      w = gtk_spin_button_new_with_range(2, 8, 1);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), *static_cast<int *>(row.value));
    } else if (row.flags & CFG_INT) {
      w = gtk_spin_button_new_with_range(-100000, 100000, 1);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), *static_cast<int *>(row.value));
    } else if (!choices.empty()) {
      w = list_widget(row, choices);
    } else if (row.flags & CFG_FONT) {
      // the graph font: the plots' own font chooser, which names the font on the button
      const char *cur = static_cast<const char *>(row.value);
      const char *shown = *cur != '\0' ? cur : vemzo_png_font();
      w = gtk_button_new_with_label(shown);
      // "shown-font" keeps the label the button started with, so widget_input can tell an
      // untouched default from a choice. "library-font" is the font to restore when the dialog
      // closes, and apply_prefs_changes renews it.
      g_object_set_data_full(G_OBJECT(w), "shown-font", g_strdup(shown), g_free);
      g_object_set_data_full(G_OBJECT(w), "library-font", g_strdup(vemzo_png_font()), g_free);
      g_signal_connect(w, "clicked", G_CALLBACK(graph_font_clicked), nullptr);
      gtk_widget_set_halign(w, GTK_ALIGN_START);
    } else {
      w = gtk_entry_new();
      if (row.flags & CFG_DOUBLE) {
        // The value of such a row is a number, not text, so it cannot be passed to the entry
        // directly as below.
        gtk_entry_set_text(GTK_ENTRY(w), rc_var_value_string(row).c_str());
      } else {
        // no typing limit: a longer text is refused by name on Apply, never cut
        gtk_entry_set_text(GTK_ENTRY(w), static_cast<const char *>(row.value));
      }
      gtk_entry_set_width_chars(GTK_ENTRY(w), 32);
      gtk_widget_set_hexpand(w, TRUE);
    }
    gtk_grid_attach(GTK_GRID(grid), w, 1, lay.y, 1, 1);
    // A list row with no choices has become an entry and can still have the button; a combo box
    // cannot, as the chooser needs an entry to fill.
    if ((row.flags & CFG_BROWSE) && GTK_IS_ENTRY(w)) {
      attach = gtk_button_new_with_label(_("Browse..."));
      std::string bname = std::string(row.key) + "-browse";
      gtk_widget_set_name(attach, bname.c_str());
      g_object_set_data(G_OBJECT(attach), "action", GINT_TO_POINTER(chooser_action_for(row)));
      g_signal_connect(attach, "clicked", G_CALLBACK(browse_clicked), w);
      gtk_grid_attach(GTK_GRID(grid), attach, 2, lay.y, 1, 1);
    }
    lay.y++;
  }
  gtk_widget_set_name(w, row.key);
  atk_object_set_name(gtk_widget_get_accessible(w), label);
  // widget_input and dialog_destroyed find the setting through this pointer, so it must refer to
  // the table's own element, not to a copy. The reverse link below is what set_path_callback uses,
  // and it is cleared when the dialog is destroyed.
  g_object_set_data(G_OBJECT(w), "rc-row", &row);
  row.widget = w;
  if ((row.flags & CFG_FIXED) && !(row.flags & CFG_LIST)) {
    // the system-wide file gave the value: nothing may change it (a list choice may still be
    // changed for this run)
    gtk_widget_set_sensitive(w, FALSE);
    if (attach != nullptr) {
      gtk_widget_set_sensitive(attach, FALSE);
    }
  }
  // Set for check boxes too, so a governing check box may also follow another check box.
  lay.previous = w;
  return w;
}

// Builds one page and appends its row widgets to the list that Apply and the destroy handler walk.
// Rows follow the order of rc_vars, which therefore fixes both the layout and the order in which
// values are stored.
GtkWidget *make_prefs_tab(int tab, bool console_mode, std::vector<GtkWidget *> &widgets) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
  PageLayout lay;
  lay.one_check_per_line = tab == TAB_HCCME || console_mode;
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    if (row_shown(*row, tab, console_mode)) {
      widgets.push_back(row_widget(*row, grid, lay));
    }
  }
  return grid;
}

// What a row's widget holds, as a PrefInput.
PrefInput widget_input(GtkWidget *w, ConfigVar *row) {
  // The widget's type tells how to read it, so a new kind of widget in row_widget needs a branch
  // here. A GtkSpinButton is also a GtkEntry and must be recognised before the entry at the end.
  if (GTK_IS_CHECK_BUTTON(w)) {
    return {row, PREF_CHECK, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "1" : "0"};
  }
  if (GTK_IS_SPIN_BUTTON(w)) {
    // Takes in a number that was typed but not yet confirmed; without it the previous value could
    // be read.
    gtk_spin_button_update(GTK_SPIN_BUTTON(w));
    return {row, PREF_NUMBER, std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)))};
  }
  if (GTK_IS_COMBO_BOX(w)) {
    if (row->flags & CFG_INT) {
      // With nothing chosen the index is -1, and store_pref_inputs skips the text "-1".
      return {row, PREF_CHOICE_INDEX, std::to_string(gtk_combo_box_get_active(GTK_COMBO_BOX(w)))};
    }
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(w));
    return {row, PREF_CHOICE_TEXT, id != nullptr ? id : ""};
  }
  if (is_graph_font_button(w)) {
    const char *label = gtk_button_get_label(GTK_BUTTON(w));
    std::string text = label != nullptr ? label : "";
    const char *shown = static_cast<const char *>(g_object_get_data(G_OBJECT(w), "shown-font"));
    // Without this test, an Apply that changed something else would also store the default font's
    // name as the user's setting.
    if (*static_cast<const char *>(row->value) == '\0' && text == shown) {
      text.clear(); // the library's own default shown, not a choice
    }
    return {row, PREF_TEXT, text};
  }
  return {row, PREF_TEXT, gtk_entry_get_text(GTK_ENTRY(w))};
}

// Brings open editors in line with the new settings. A window either carries its viewer as "vwin"
// or is asked for the viewers of its tabs; a single viewer is put in a list of one so that the
// same loop serves both. The lists are freed, the viewers are not.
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
  // OK and Apply store alike and differ in that Apply leaves the dialog open.
  if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY) {
    if (apply_prefs_changes(GTK_WIDGET(dlg)) != 0) {
      return; // the box said what was refused; the dialog stays
    }
  }
  if (response == GTK_RESPONSE_HELP) {
    return; // the Help button's own handler shows the topic
  }
  if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT) {
    // wait_for_prefs reads this mark. A dialog destroyed from code gets no response and so does
    // not count as cancelled.
    g_object_set_data(G_OBJECT(dlg), "cancelled", GINT_TO_POINTER(1));
  }
  if (response != GTK_RESPONSE_APPLY) {
    gtk_widget_destroy(GTK_WIDGET(dlg));
  }
}

// GTK runs this handler before it destroys the child widgets, so the data on them can still be
// read. It breaks the link from the settings rows to the widgets; otherwise set_path_callback
// would follow pointers to widgets that are gone.
void dialog_destroyed(GtkWidget *dlg, gpointer data) {
  auto *widgets = static_cast<std::vector<GtkWidget *> *>(data);
  for (GtkWidget *w : *widgets) {
    if (is_graph_font_button(w)) {
      // a font chosen but never applied leaves the plots as they were
      const char *kept = static_cast<const char *>(g_object_get_data(G_OBJECT(w), "library-font"));
      // After an Apply, "library-font" is the applied font, so closing the dialog then changes
      // nothing.
      if (strcmp(kept, vemzo_png_font()) != 0) {
        set_vemzo_png_font(kept);
      }
    }
    auto *row = static_cast<ConfigVar *>(g_object_get_data(G_OBJECT(w), "rc-row"));
    if (row != nullptr) {
      row->widget = nullptr;
    }
  }
  // The vector belongs to the dialog and ends here, so "rc-widgets" must not be read after this
  // point.
  delete widgets;
  if (dlg == open_dialog) {
    open_dialog = nullptr;
  } else if (dlg == console_dialog) {
    console_dialog = nullptr;
  }
}

void page_switched(GtkNotebook *, GtkWidget *page, guint, gpointer help) {
  // The number was stored on the scrolled window, which is the notebook's page, not on the grid
  // inside it.
  int tab = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(page), "tab"));
  gtk_widget_set_sensitive(GTK_WIDGET(help), tab == TAB_HCCME);
}

void console_prefs_destroyed(GtkWidget *, gpointer console) {
  // With swallow set, the keyboard focus goes back to the console when its dialog closes.
  if (swallow && console != nullptr && GTK_IS_WIDGET(console)) {
    gtk_widget_grab_focus(GTK_WIDGET(console));
  }
}

// The dialog both preferences dialogs share: its rows' widgets under "rc-widgets".
GtkWidget *new_prefs_dialog(GtkWidget *parent, std::vector<GtkWidget *> *widgets) {
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: preferences"), parent, DLG_RESIZABLE);
  gtk_box_set_spacing(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), 2);
  g_object_set_data(G_OBJECT(dlg), "rc-widgets", widgets);
  // The dialog owns the vector from here on. It is still empty: the callers fill it while they
  // build the pages, and the handlers see the later contents through the same pointer.
  g_signal_connect(dlg, "destroy", G_CALLBACK(dialog_destroyed), widgets);
  g_signal_connect(dlg, "response", G_CALLBACK(response_callback), nullptr);
  return dlg;
}

} // namespace

// Level 0 means nothing changed, 1 that something did, and 2 that at least one changed setting has
// CFG_RESTART.
bool pref_inputs_need_restart(int level) {
  return level >= 2;
}

// Works in two passes. The first turns the inputs into setting texts, refuses a text that is too
// long and collects the values that differ; the second hands those to the setters. Returns 0, or
// E_TOOLONG or E_DATA with the reason in msg; level tells how far the stored changes reach.
int store_pref_inputs(const std::vector<PrefInput> &inputs, int *level, std::string *msg) {
  struct Change {
    ConfigVar *row;
    std::string value;
  };
  std::vector<Change> changes;
  *level = 0;
  // every value is checked before any is kept, so a refusal changes nothing
  for (const PrefInput &in : inputs) {
    ConfigVar *row = in.row;
    // The same condition made the widget insensitive in row_widget. A fixed list row passes and is
    // set for this run below.
    if (row == nullptr || ((row->flags & CFG_FIXED) && !(row->flags & CFG_LIST))) {
      continue;
    }
    std::string v;
    switch (in.kind) {
    case PREF_CHECK:
      // The widget's 1 or 0 becomes the word that is compared with the stored text; left as it
      // was, an untouched check box would count as changed.
      v = in.text == "1" ? "true" : "false";
      break;
    case PREF_NUMBER:
      v = in.text;
      break;
    case PREF_CHOICE_INDEX:
      if (in.text.empty() || in.text[0] == '-') {
        continue; // nothing chosen
      }
      v = in.text;
      break;
    case PREF_TEXT:
    case PREF_CHOICE_TEXT: {
      const char *ws = " \t\r\n\v\f";
      size_t a = in.text.find_first_not_of(ws);
      // Trims both ends: in "  a b " the first kept position is 2 and the last 4, so 3 characters,
      // "a b", remain.
      v = a == std::string::npos ? "" : in.text.substr(a, in.text.find_last_not_of(ws) - a + 1);
      // The hosts file and the proxy address are the two settings that may be emptied.
      if (v.empty() && strcmp(row->key, "mpi_hosts") != 0 && strcmp(row->key, "dbproxy") != 0) {
        continue; // no text keeps the setting (a cleared R path stays as it was)
      }
      break;
    }
    }
    // The length counts the closing NUL, and the size is in bytes, not characters: with a length
    // of 32, a text of 31 bytes passes and one of 32 is refused with a message naming 31.
    if (!(row->flags & (CFG_BOOL | CFG_INT | CFG_DOUBLE)) &&
        static_cast<long>(v.size()) >= row->length) {
      char *t = g_strdup_printf(_("%s: the text is longer than %d bytes"), _(row->description),
                                row->length - 1);
      *msg = t;
      g_free(t);
      return E_TOOLONG;
    }
    std::string stored = rc_var_value_string(*row);
    bool same = v == stored;
    // An unset language is displayed as the automatic choice; an untouched list must not turn that
    // into a stored setting.
    if (!same && stored.empty() && is_automatic_language(*row, v)) {
      same = true;
    }
    if ((row->flags & CFG_DOUBLE) && !same) {
      // Compared as numbers, so "1.0" typed over a stored "1" is no change.
      same = g_ascii_strtod(v.c_str(), nullptr) == g_ascii_strtod(stored.c_str(), nullptr);
    }
    if (!same) {
      changes.push_back({row, v});
    }
  }
  bool lcnumeric_changed = false;
  for (const Change &c : changes) {
    // A value fixed by the system-wide file can be replaced for this run; other rows take the
    // ordinary way by key.
    int ret = (c.row->flags & CFG_FIXED) ? rc_var_set_for_run(c.row, c.value.c_str())
                                         : find_and_set_rc_var(c.row->key, c.value.c_str());
    if (ret == 2) {
      char *t = g_strdup_printf(_("%s: the value \"%s\" is not accepted"), _(c.row->description),
                                c.value.c_str());
      *msg = t;
      g_free(t);
      return E_DATA;
    }
    *level = std::max(*level, (c.row->flags & CFG_RESTART) ? 2 : 1);
    // Only noted here, so that the number format is applied once, after the loop has stored the
    // values.
    lcnumeric_changed = lcnumeric_changed || strcmp(c.row->key, "lcnumeric") == 0;
  }
  if (lcnumeric_changed) {
    apply_lcnumeric();
  }
  // a proxy without an address cannot be used
  ConfigVar *proxy = rc_var_lookup("dbproxy");
  // Tested after the loop because one Apply can change both the address and the check box.
  // Clearing the address while the box is ticked ends with useproxy set to false.
  if (proxy != nullptr && static_cast<const char *>(proxy->value)[0] == '\0' &&
      rc_var_value_string(*rc_var_lookup("useproxy")) == "true") {
    find_and_set_rc_var("useproxy", "false");
  }
  return 0;
}

const int *preferences_pages(void) {
  return vemzo_is_editor() ? editor_pages : gui_pages;
}

// Reads the widgets, stores what changed and then brings the library, the settings file and the
// open windows up to date. A dialog without "rc-widgets" counts as nothing to do. A nonzero result
// keeps the dialog open in response_callback.
int apply_prefs_changes(GtkWidget *dialog) {
  auto *widgets =
      static_cast<std::vector<GtkWidget *> *>(g_object_get_data(G_OBJECT(dialog), "rc-widgets"));
  if (widgets == nullptr) {
    return 0;
  }
  // an open model dialog names the default HC variant on its robust control
  const int hc_code = open_selector != nullptr ? open_selector->ci : 0;
  // Copied before anything is stored, so that the name can be compared with the one in force
  // afterwards; the open dialog is told only if they differ.
  const std::string hc_before = hc_code != 0 ? get_default_hc_string(hc_code) : "";
  std::vector<PrefInput> inputs;
  for (GtkWidget *w : *widgets) {
    auto *row = static_cast<ConfigVar *>(g_object_get_data(G_OBJECT(w), "rc-row"));
    if (row != nullptr) {
      inputs.push_back(widget_input(w, row));
    }
  }
  int level = 0;
  std::string msg;
  int err = store_pref_inputs(inputs, &level, &msg);
  if (err) {
    errbox(msg.c_str());
    return err;
  }
  if (pref_inputs_need_restart(level)) {
    infobox(_("This change will take effect when you restart vemzo"));
  }
  // Comes before the fonts are read back below, so that "library-font" records what the library
  // holds after the Apply.
  push_prefs_to_lib();
  for (GtkWidget *w : *widgets) {
    if (is_graph_font_button(w)) {
      g_object_set_data_full(G_OBJECT(w), "library-font", g_strdup(vemzo_png_font()), g_free);
    }
  }
  if (hc_code != 0 && open_selector != nullptr && hc_before != get_default_hc_string(hc_code)) {
    selector_register_hc_choice();
  }
  // The result is kept while the refresh work below still runs, and is returned at the end: the
  // settings are already in force even if writing them gave an error.
  err = write_rc(0);
  if (!vemzo_is_editor()) {
    set_x12a_status();
    set_tramo_status();
  }
  refresh_open_editors();
  return err;
}

// If the dialog is already open it is brought to the front as it is, and page and parent are
// ignored.
GtkWidget *preferences_dialog(int page, GtkWidget *parent) {
  if (open_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(open_dialog));
    return open_dialog;
  }
  if (console_dialog != nullptr) {
    // Must come before the new rows are built: its destroy handler clears the widget fields of the
    // rows it showed, which would wipe links just made for this dialog.
    gtk_widget_destroy(console_dialog);
  }
  auto *widgets = new std::vector<GtkWidget *>;
  GtkWidget *dlg = new_prefs_dialog(parent, widgets);
  gtk_widget_set_name(dlg, "prefs-dialog");
  GtkWidget *nb = gtk_notebook_new();
  gtk_widget_set_name(nb, "prefs-notebook");
  int start = 0;
  int i = 0;
  for (const int *p = preferences_pages(); *p != 0; p++, i++) {
    GtkWidget *grid = make_prefs_tab(*p, false, *widgets);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    // Pages scroll vertically but not sideways; passing on the natural size below lets the dialog
    // grow to fit a page before scrollbars are needed.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(sw), TRUE);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(sw), TRUE);
    gtk_container_add(GTK_CONTAINER(sw), grid);
    g_object_set_data(G_OBJECT(sw), "tab", GINT_TO_POINTER(*p));
    gtk_notebook_append_page(GTK_NOTEBOOK(nb), sw, gtk_label_new(page_label(*p)));
    if (*p == page) {
      // The page's place in the notebook, not its id: TAB_NETWORK is 4 in the full program and 2
      // in the editor. A page that is not in the list leaves the first one selected.
      start = i;
    }
  }
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), nb, TRUE, TRUE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Apply"), GTK_RESPONSE_APPLY);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_APPLY);
  GtkWidget *help = context_help_button(gtk_dialog_get_action_area(GTK_DIALOG(dlg)), CMD_HCCME);
  gtk_widget_set_name(help, "prefs-help");
  gtk_widget_show_all(dlg);
  // Has to follow gtk_widget_show_all, because a GtkNotebook does not switch to a page whose child
  // is hidden.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), start);
  // Set by hand, since page_switched is connected just below and has not seen the choice of the
  // first page.
  gtk_widget_set_sensitive(help, preferences_pages()[start] == TAB_HCCME);
  g_signal_connect(nb, "switch-page", G_CALLBACK(page_switched), help);
  open_dialog = dlg;
  return dlg;
}

namespace {

// Waits for a preferences dialog opened just now; 1 when it was cancelled.
int wait_for_prefs(GtkWidget *dlg) {
  g_object_ref(dlg); // the flag is read after the dialog has gone
  vemzo_dialog_wait(dlg);
  const int ret = g_object_get_data(G_OBJECT(dlg), "cancelled") != nullptr ? 1 : 0;
  g_object_unref(dlg);
  return ret;
}

} // namespace

// Returns 1 after a cancel, else 0. With the dialog already open it returns 0 at once and does not
// wait, as the earlier opening has its own end.
int run_preferences_dialog(int page, GtkWidget *parent) {
  if (open_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(open_dialog));
    return 0;
  }
  return wait_for_prefs(preferences_dialog(page, parent));
}

int run_console_prefs_dialog(GtkWidget *console) {
  if (console_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(console_dialog));
    return 0;
  }
  return wait_for_prefs(console_prefs_dialog(console));
}

GtkWidget *console_prefs_dialog(GtkWidget *console) {
  if (console_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(console_dialog));
    return console_dialog;
  }
  if (open_dialog != nullptr) {
    // Done before the new page is built, for the same reason as in preferences_dialog: the old
    // dialog's handler resets widget fields that both may use.
    gtk_widget_destroy(open_dialog);
  }
  // With swallow set and a main window present, that window is the parent; otherwise it is the
  // window that holds the console, or none without a console.
  GtkWidget *parent = swallow && mdata != nullptr ? mdata->window
                      : console != nullptr        ? gtk_widget_get_toplevel(console)
                                                  : nullptr;
  auto *widgets = new std::vector<GtkWidget *>;
  GtkWidget *dlg = new_prefs_dialog(parent, widgets);
  gtk_widget_set_name(dlg, "console-prefs-dialog");
  // In console mode row_shown does not look at the page id, so TAB_EDITOR does not limit the rows
  // here.
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))),
                     make_prefs_tab(TAB_EDITOR, true, *widgets), TRUE, TRUE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  // Runs after dialog_destroyed, which was connected first, so the rows are already unlinked when
  // the focus moves.
  g_signal_connect(dlg, "destroy", G_CALLBACK(console_prefs_destroyed), console);
  gtk_widget_show_all(dlg);
  console_dialog = dlg;
  return dlg;
}

// Puts a chosen path into the entry of the setting whose value is kept at storage. The row is
// found by comparing addresses, not texts, so storage must be the setting's own buffer. The
// setting itself changes later, on Apply or OK; if no row matches or its entry is not on display,
// nothing happens.
void set_path_callback(char *storage, const char *path) {
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    if (row->value == storage) {
      if (row->widget != nullptr && GTK_IS_ENTRY(row->widget)) {
        gtk_entry_set_text(GTK_ENTRY(row->widget), path);
      }
      return;
    }
  }
}
