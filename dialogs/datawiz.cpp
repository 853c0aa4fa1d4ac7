// The data-structure wizard dialog: a notebook of twelve pages, each rebuilt from the state
// machine (dwizstate.h) when shown, and the OK step that runs the structure's command lines.
#include "dialogs/datawiz.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/dataattrs.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/varlist.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/dwizstate.h"
#include "dialogs/rangedlg.h"
#include "models/session.h"
#include "windows/menustate.h"

namespace {

// The edit dialog that asks for the first series' name.
constexpr int CMD_NAME_FIRST_SERIES = 231;

// State of one open wizard window, allocated in data_structure_wizard and handed to the signal
// handlers as user data. The window owns it: wizard_destroyed frees both this struct and w when
// the dialog is destroyed. The spins, custom_spin and name_entry pointers refer to widgets of the
// page last built, and rebuild_page resets them to null, so code that uses custom_spin, name_entry
// or spins[0] outside its builder tests for null first.
struct WizDialog {
  DataWizard *w = nullptr;
  GtkWidget *dialog = nullptr;
  GtkWidget *notebook = nullptr;
  GtkWidget *pages[DW_PAGE_COUNT] = {};
  GtkWidget *cancel = nullptr, *back = nullptr, *forward = nullptr, *ok = nullptr;
  GtkWidget *help = nullptr, *help2 = nullptr;
  GtkWidget *spins[4] = {}; // creation-mode sizes
  GtkWidget *dim_spins[2] = {};
  GtkWidget *custom_spin = nullptr;
  GtkWidget *name_entry = nullptr;
  // Covers radios and combo boxes too. GTK emits "toggled", "changed" and "value-changed"
  // synchronously when the program sets a value, so a handler that writes back to widgets raises
  // this flag first and the nested call returns at once.
  bool updating = false; // spins being set by the program
};

void rebuild_page(WizDialog *wd, int page);

// Shows the message left in w by the last step; a kind other than warning or error shows nothing.
void show_message(const DataWizard *w) {
  if (w->message_kind == DW_MSG_WARNING) {
    warnbox(w->message.c_str());
  } else if (w->message_kind == DW_MSG_ERROR) {
    errbox(w->message.c_str());
  }
}

// Builds the coloured title bar of a page. The title is left-aligned and padded to width; width 0
// adds no padding, which data_structure_wizard uses to measure the titles. The result is a
// floating widget, so the caller must pack it or sink and release it.
GtkWidget *page_header(int page, int width) {
  // Indexed by page number, so the order must follow the DW_PAGE constants. N_ only marks the
  // strings for translation; the lookup happens at use, through _().
  static const char *titles[DW_PAGE_COUNT] = {N_("Structure of dataset"),
                                              N_("Time series frequency"),
                                              N_("Daily date to represent week"),
                                              N_("Starting observation"),
                                              N_("Panel data organization"),
                                              N_("Panel structure"),
                                              N_("Side-by-side structure"),
                                              N_("Panel index variables"),
                                              N_("Panel series name"),
                                              N_("Panel time dimension"),
                                              N_("Panel first period"),
                                              N_("Confirm dataset structure")};
  // The title goes into Pango markup, where a translated "&" or "<" would otherwise break parsing.
  char *esc = g_markup_escape_text(_(titles[page]), -1);
  char *markup = g_strdup_printf("<span face=\"sans\" weight=\"bold\" color=\"white\" "
                                 "background=\"#6C7B8A\" size=\"x-large\"> %-*s </span>",
                                 width, esc);
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  g_free(markup);
  g_free(esc);
  return label;
}

// Fits the button row to the page held by the state machine, so w->page must already be the new
// page. Enter triggers the default button, which is OK on the summary and Forward elsewhere; both
// were made default-capable when the dialog was built, as grabbing the default requires.
void set_buttons(WizDialog *wd) {
  int p = wd->w->page;
  gtk_widget_show(wd->cancel);
  gtk_widget_set_visible(wd->back, p != DW_PAGE_STRUCTURE);
  gtk_widget_set_visible(wd->forward, p != DW_PAGE_CONFIRM);
  gtk_widget_set_visible(wd->ok, p == DW_PAGE_CONFIRM);
  gtk_widget_set_visible(wd->help, p == DW_PAGE_PANEL_MODE);
  gtk_widget_set_visible(wd->help2, p == DW_PAGE_SIDE_BY_SIDE);
  GtkWidget *def = p == DW_PAGE_CONFIRM ? wd->ok : wd->forward;
  gtk_widget_grab_default(def);
}

// Picking a radio emits "toggled" twice, once for the button going off and once for the one going
// on; only the latter passes the first test. The choice is stored at once, so Forward need not
// read the radios.
void radio_clicked(GtkToggleButton *b, WizDialog *wd) {
  if (!gtk_toggle_button_get_active(b) || wd->updating) {
    return;
  }
  int v = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "setval"));
  int custom = wd->custom_spin != nullptr
                   ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(wd->custom_spin))
                   : 0;
  dwiz_choose(wd->w, v, custom);
  // The value -1 belongs to the radio for a frequency typed by the user, and the spin button is
  // usable only while that radio is on.
  if (wd->custom_spin != nullptr) {
    gtk_widget_set_sensitive(wd->custom_spin, v == -1);
  }
  // Only the structure page in creation mode has size spins; the state machine says which of the
  // four apply to the chosen structure.
  if (wd->w->page == DW_PAGE_STRUCTURE && wd->spins[0] != nullptr) {
    for (int i = 0; i < 4; i++) {
      gtk_widget_set_sensitive(wd->spins[i], dwiz_size_sensitive(v, i));
    }
  }
}

// Passes the typed frequency on as a fresh choice of radio -1, but only while that choice is
// active, so that a change to the spin cannot override a standard frequency.
void custom_freq_changed(GtkSpinButton *b, WizDialog *wd) {
  if (dwiz_custom_frequency_active(wd->w)) {
    dwiz_choose(wd->w, -1, gtk_spin_button_get_value_as_int(b));
  }
}

void size_changed(GtkSpinButton *b, WizDialog *wd) {
  int i = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "idx"));
  dwiz_set_size(wd->w, i, gtk_spin_button_get_value_as_int(b));
}

// Changing one dimension can change the other, so the state machine takes the new value and
// returns a matching pair. Both spins are then set from that pair with updating raised; without
// the flag each write would re-enter this handler.
void dim_changed(GtkSpinButton *b, WizDialog *wd) {
  if (wd->updating) {
    return;
  }
  int i = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "idx"));
  DataWizardDims d = dwiz_set_panel_dim(wd->w, i, gtk_spin_button_get_value_as_int(b));
  wd->updating = true;
  for (int k = 0; k < 2; k++) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(wd->dim_spins[k]), d.value[k]);
  }
  wd->updating = false;
}

void start_changed(GtkWidget *b, WizDialog *wd) {
  dwiz_set_start(wd->w, obs_button_get_value(b));
}

void toggle_purge(GtkToggleButton *b, WizDialog *wd) {
  dwiz_set_purge(wd->w, gtk_toggle_button_get_active(b));
}

void toggle_enter_data(GtkToggleButton *b, WizDialog *wd) {
  dwiz_set_enter_data(wd->w, gtk_toggle_button_get_active(b));
}

void toggle_unames(GtkToggleButton *b, WizDialog *wd) {
  dwiz_set_unit_names(wd->w, gtk_toggle_button_get_active(b));
}

// Stores the new choice for unit (which 0) or time (which 1), then sets the other combo box from
// the state, in case the setter moved that index as well. The flag keeps this second change from
// being taken for a user's choice.
void panel_var_changed(GtkComboBox *c, WizDialog *wd) {
  if (wd->updating) {
    return;
  }
  int which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), "which"));
  dwiz_set_panel_var(wd->w, which, gtk_combo_box_get_active(c));
  GtkWidget *other = GTK_WIDGET(g_object_get_data(G_OBJECT(c), "other"));
  wd->updating = true;
  gtk_combo_box_set_active(GTK_COMBO_BOX(other),
                           which == 0 ? wd->w->opts.time_var : wd->w->opts.unit_var);
  wd->updating = false;
}

// Enter in an entry or spin button goes through a real click on Forward, so the checks in
// forward_clicked run the same way.
void activate_forward(GtkWidget *, WizDialog *wd) {
  gtk_button_clicked(GTK_BUTTON(wd->forward));
}

// GTK clamps val into lo..hi. The callers connect their handlers afterwards, so the initial value
// is not reported as a change.
GtkWidget *make_spin(int lo, int hi, int val) {
  GtkWidget *s = gtk_spin_button_new_with_range(lo, hi, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(s), val);
  return s;
}

// Adds one radio per choice offered by the state machine for the current page, in a single group.
// With a grid the radios fill column 0 from row 0 down, leaving the columns to the right for other
// widgets; otherwise they are stacked in box.
void add_radios(WizDialog *wd, GtkWidget *box, GtkWidget *grid) {
  std::vector<DataWizardRadio> radios = dwiz_page_radios(wd->w);
  GSList *group = nullptr;
  int active = wd->w->opts.setting;
  // The structure page has one radio for the whole range of panel settings, so any setting in that
  // range is shown as DS_STACKED_TIME_SERIES.
  if (wd->w->page == DW_PAGE_STRUCTURE && active >= DS_STACKED_TIME_SERIES &&
      active <= DS_SIDE_BY_SIDE) {
    active = DS_STACKED_TIME_SERIES;
  }
  int row = 0;
  for (const DataWizardRadio &r : radios) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, r.label.c_str());
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "setval", GINT_TO_POINTER(r.value));
    gtk_widget_set_sensitive(b, r.sensitive);
    if (!r.tooltip.empty()) {
      gtk_widget_set_tooltip_text(b, r.tooltip.c_str());
    }
    if (grid != nullptr) {
      gtk_grid_attach(GTK_GRID(grid), b, 0, row++, 1, 1);
    } else {
      gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
    }
    // Earlier radios of the group already have their handler connected, and activating this one
    // switches the previous one off. The flag, and connecting this radio's own handler only
    // afterwards, keep the preset from being recorded as a choice.
    wd->updating = true;
    if (r.value == active && r.sensitive) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
    }
    wd->updating = false;
    g_signal_connect(b, "toggled", G_CALLBACK(radio_clicked), wd);
    // The frequency spin sits under its radio and starts at the current frequency, or at 1 when
    // none is set: 0 shows 1, 52 shows 52.
    if (r.value == -1 && wd->w->page == DW_PAGE_TS_FREQ) {
      int f = wd->w->dwinfo->frequency;
      wd->custom_spin = gtk_spin_button_new_with_range(1, 1000, 1);
      gtk_spin_button_set_increments(GTK_SPIN_BUTTON(wd->custom_spin), 1, 10);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(wd->custom_spin), f > 0 ? f : 1);
      gtk_widget_set_sensitive(wd->custom_spin, active == -1);
      g_signal_connect(wd->custom_spin, "value-changed", G_CALLBACK(custom_freq_changed), wd);
      GtkWidget *hb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
      gtk_box_pack_start(GTK_BOX(box), hb, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(hb), wd->custom_spin, FALSE, FALSE, 20);
    }
  }
}

// For existing data the page is just the radios. When creating a dataset, the radios share a grid
// with the size spins, so each size stands beside the structure it belongs to.
void build_structure_page(WizDialog *wd, GtkWidget *box) {
  DataWizard *w = wd->w;
  if (!(w->opts.flags & DW_CREATE)) {
    add_radios(wd, box, nullptr);
    return;
  }
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  add_radios(wd, box, grid);
  static const char *labels[4] = {"n =", "T =", "n =", "T ="};
  // Column and row of each size: n sits beside radio 0, T beside radio 1, and both n and T beside
  // radio 2, in columns 1 and 2. The indices must agree with opts.sizes and dwiz_size_sensitive.
  static const int pos[4][2] = {{1, 0}, {1, 1}, {1, 2}, {2, 2}};
  for (int i = 0; i < 4; i++) {
    // The single sizes 0 and 1 may reach 1000000, while sizes 2 and 3, which are used together,
    // stop at 10000 each.
    int hi = i < 2 ? 1000000 : 10000;
    GtkWidget *lab = gtk_label_new(labels[i]);
    wd->spins[i] = make_spin(2, hi, w->opts.sizes[i]);
    g_object_set_data(G_OBJECT(wd->spins[i]), "idx", GINT_TO_POINTER(i));
    g_signal_connect(wd->spins[i], "value-changed", G_CALLBACK(size_changed), wd);
    GtkWidget *hb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(hb), lab, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hb), wd->spins[i], FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), hb, pos[i][0], pos[i][1], 1, 1);
    gtk_widget_set_sensitive(wd->spins[i], dwiz_size_sensitive(w->dwinfo->structure, i));
    gtk_widget_set_name(wd->spins[i], (std::string("size") + std::to_string(i)).c_str());
  }
}

// Serves both the starting observation of a time series and the first period of a panel; the state
// machine supplies the calendar that fits the page.
void build_start_page(WizDialog *wd, GtkWidget *box) {
  DataWizard *w = wd->w;
  const Dataset *cal = dwiz_calendar(w);
  std::string name = dwiz_frequency_name(w);
  GtkWidget *lab = gtk_label_new(name.c_str());
  gtk_box_pack_start(GTK_BOX(box), lab, FALSE, FALSE, 5);
  // The adjustment holds a zero-based observation index into the calendar, not a date: with 40
  // observations it runs from 0 to 39. The button displays it by means of cal.
  GtkAdjustment *adj = gtk_adjustment_new(dwiz_start_index(w), 0, cal->obs_count - 1, 1, 10, 0);
  GtkWidget *b = data_start_button(adj, cal);
  gtk_widget_set_name(b, "start-obs");
  g_signal_connect(b, "value-changed", G_CALLBACK(start_changed), wd);
  GtkWidget *hb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hb), b, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), hb, FALSE, FALSE, 5);
  if (dwiz_offers_purge(w)) {
    GtkWidget *chk = gtk_check_button_new_with_label(_("purge missing observations"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chk), (w->opts.flags & DW_PURGE_MISSING) != 0);
    g_signal_connect(chk, "toggled", G_CALLBACK(toggle_purge), wd);
    gtk_box_pack_start(GTK_BOX(box), chk, FALSE, FALSE, 5);
  }
}

// Serves two pages whose pair of numbers means different things: units and periods for a panel,
// blocks and units for side-by-side data. Limits and starting values come from dwiz_panel_dims,
// and later edits go through dim_changed.
void build_dims_page(WizDialog *wd, GtkWidget *box) {
  DataWizard *w = wd->w;
  DataWizardDims d = dwiz_panel_dims(w);
  bool sbs = w->page == DW_PAGE_SIDE_BY_SIDE;
  if (sbs) {
    char *s = g_strdup_printf(_("Found %d time series."), d.total);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(s), FALSE, FALSE, 5);
    g_free(s);
  }
  const char *labels[2] = {
      sbs ? _("Number of side-by-side blocks") : _("Number of cross-sectional units"),
      sbs ? _("Number of cross-sectional units") : _("Number of time periods")};
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 5);
  for (int i = 0; i < 2; i++) {
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(labels[i]), 0, i, 1, 1);
    // GTK refuses a range whose upper end is below its lower end, so hi is raised to lo if needed:
    // lo 2 and hi 1 give the fixed range 2..2.
    wd->dim_spins[i] = make_spin(d.lo[i], std::max(d.hi[i], d.lo[i]), d.value[i]);
    g_object_set_data(G_OBJECT(wd->dim_spins[i]), "idx", GINT_TO_POINTER(i));
    g_object_set_data(G_OBJECT(wd->dim_spins[i]), "plf", GINT_TO_POINTER(d.factor));
    g_object_set_data(G_OBJECT(wd->dim_spins[i]), "step", GINT_TO_POINTER(w->page));
    gtk_widget_set_name(wd->dim_spins[i], i == 0 ? "dim1" : "dim2");
    g_signal_connect(wd->dim_spins[i], "value-changed", G_CALLBACK(dim_changed), wd);
    g_signal_connect(wd->dim_spins[i], "activate", G_CALLBACK(activate_forward), wd);
    gtk_grid_attach(GTK_GRID(grid), wd->dim_spins[i], 1, i, 1, 1);
  }
  g_object_set_data(G_OBJECT(wd->dim_spins[0]), "spin2", wd->dim_spins[1]);
  g_object_set_data(G_OBJECT(wd->dim_spins[1]), "spin1", wd->dim_spins[0]);
  if (sbs) {
    GtkWidget *lab = gtk_label_new(nullptr);
    char *m = g_markup_printf_escaped("<b>%s</b>", _("Click on Help for guidance."));
    gtk_label_set_markup(GTK_LABEL(lab), m);
    g_free(m);
    gtk_box_pack_start(GTK_BOX(box), lab, FALSE, FALSE, 5);
  }
}

// Both combo boxes list the same candidates in the same order, so a row number is directly the
// index kept in opts.unit_var and opts.time_var. Reordering or filtering one list would break that
// match.
void build_vars_page(WizDialog *wd, GtkWidget *box) {
  DataWizard *w = wd->w;
  const char *labels[2] = {_("Unit or group index variable"), _("Time index variable")};
  GtkWidget *combos[2];
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 5);
  for (int i = 0; i < 2; i++) {
    combos[i] = gtk_combo_box_text_new();
    for (const std::string &c : w->opts.candidates) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combos[i]), c.c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(combos[i]),
                             i == 0 ? w->opts.unit_var : w->opts.time_var);
    g_object_set_data(G_OBJECT(combos[i]), "which", GINT_TO_POINTER(i));
    gtk_widget_set_name(combos[i], i == 0 ? "unit-var" : "time-var");
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(labels[i]), 0, i, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), combos[i], 1, i, 1, 1);
  }
  // A second pass is needed because each combo box must know the other, and both exist only now.
  // Connecting last also keeps the initial selections from reaching panel_var_changed, which
  // relies on "other" being set.
  for (int i = 0; i < 2; i++) {
    g_object_set_data(G_OBJECT(combos[i]), "other", combos[1 - i]);
    g_signal_connect(combos[i], "changed", G_CALLBACK(panel_var_changed), wd);
  }
}

void build_name_page(WizDialog *wd, GtkWidget *box) {
  DataWizard *w = wd->w;
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(_("Give a name for the panel series")), FALSE,
                     FALSE, 5);
  wd->name_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(wd->name_entry), 28);
  gtk_entry_set_width_chars(GTK_ENTRY(wd->name_entry), 24);
  gtk_entry_set_text(GTK_ENTRY(wd->name_entry), w->opts.panel_name);
  gtk_widget_set_name(wd->name_entry, "panel-name");
  g_signal_connect(wd->name_entry, "activate", G_CALLBACK(activate_forward), wd);
  GtkWidget *hb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hb), wd->name_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), hb, FALSE, FALSE, 5);
  // The note on numbered names depends on dwinfo->sample_first: 1 leaves it out, 2 or more shows
  // it.
  if (w->dwinfo->sample_first > 1) {
    gtk_box_pack_start(
        GTK_BOX(box),
        gtk_label_new(_("The individual series will be named by appending \"1\", \"2\", ...\n"
                        "You can modify these names once this operation is completed.")),
        FALSE, FALSE, 5);
  }
}

void build_confirm_page(WizDialog *wd, GtkWidget *box) {
  DataWizard *w = wd->w;
  GtkWidget *lab = gtk_label_new(dwiz_summary(w).c_str());
  gtk_widget_set_name(lab, "summary");
  gtk_widget_set_halign(lab, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), lab, FALSE, FALSE, 10);
  // At most one check box is offered, with data entry taking precedence. For unit names the offer
  // is a series index, and 0 or less means there is none.
  if (dwiz_offers_enter_data(w)) {
    GtkWidget *chk = gtk_check_button_new_with_label(_("start entering data values"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chk), (w->opts.flags & DW_ENTER_DATA) != 0);
    g_signal_connect(chk, "toggled", G_CALLBACK(toggle_enter_data), wd);
    gtk_box_pack_start(GTK_BOX(box), chk, FALSE, FALSE, 5);
  } else if (int v = dwiz_unit_names_offer(w); v > 0) {
    char *s = g_strdup_printf(_("Take unit names from %s?"), w->dset->series_names[v]);
    GtkWidget *chk = gtk_check_button_new_with_label(s);
    g_free(s);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chk), w->opts.unit_names_id > 0);
    g_signal_connect(chk, "toggled", G_CALLBACK(toggle_unames), wd);
    gtk_box_pack_start(GTK_BOX(box), chk, FALSE, FALSE, 5);
  }
}

// Throws away everything on the page but its title and builds it again from the state machine, so
// nothing may be kept in the widgets alone. The builders and set_buttons read w->page, so the
// state must have moved to page before this is called.
void rebuild_page(WizDialog *wd, int page) {
  GtkWidget *pg = wd->pages[page];
  GtkWidget *header = GTK_WIDGET(g_object_get_data(G_OBJECT(pg), "title"));
  // GTK returns a fresh list here, so destroying children while walking it is fine; the list
  // itself has to be freed.
  GList *kids = gtk_container_get_children(GTK_CONTAINER(pg));
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (l->data != header) {
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
  }
  g_list_free(kids);
  g_object_set_data(G_OBJECT(pg), "step", GINT_TO_POINTER(page));
  // These pointed at widgets just destroyed. Clearing them before the builder runs lets handlers
  // tell by null that the page has no such widget.
  wd->custom_spin = nullptr;
  wd->name_entry = nullptr;
  for (auto &s : wd->spins) {
    s = nullptr;
  }
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  gtk_box_pack_start(GTK_BOX(pg), box, TRUE, TRUE, 0);
  switch (page) {
  case DW_PAGE_STRUCTURE:
    build_structure_page(wd, box);
    break;
  case DW_PAGE_STARTOBS:
  case DW_PAGE_PANEL_START:
    build_start_page(wd, box);
    break;
  case DW_PAGE_PANEL_STRUCTURE:
  case DW_PAGE_SIDE_BY_SIDE:
    build_dims_page(wd, box);
    break;
  case DW_PAGE_PANEL_VARS:
    build_vars_page(wd, box);
    break;
  case DW_PAGE_PANEL_NAME:
    build_name_page(wd, box);
    break;
  case DW_PAGE_CONFIRM:
    build_confirm_page(wd, box);
    break;
  // The remaining pages consist of radios alone.
  default:
    add_radios(wd, box, nullptr);
    break;
  }
  // This must precede the page switch, because a GtkNotebook refuses to switch to a page whose
  // child is not visible.
  gtk_widget_show_all(pg);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(wd->notebook), page);
  set_buttons(wd);
}

void forward_clicked(GtkButton *, WizDialog *wd) {
  DataWizard *w = wd->w;
  if (w->page == DW_PAGE_CONFIRM) {
    return;
  }
  // The name is stored before it is checked, so the state follows the entry even when the step is
  // refused. An empty name just returns the focus to the entry, and an invalid one also stays on
  // the page.
  if (w->page == DW_PAGE_PANEL_NAME && wd->name_entry != nullptr) {
    const char *s = gtk_entry_get_text(GTK_ENTRY(wd->name_entry));
    dwiz_set_panel_name(w, s);
    if (*s == '\0') {
      gtk_widget_grab_focus(wd->name_entry);
      return;
    }
    if (gui_validate_varname_strict(s, TYPE_SERIES, wd->dialog) != 0) {
      return;
    }
  }
  int from = w->page;
  int to = dwiz_forward(w);
  show_message(w);
  // If the state machine stays where it was, the page is left alone with the user's input. The
  // structure page is the exception and is rebuilt even then, so that it shows the current state.
  if (to != from || to == DW_PAGE_STRUCTURE) {
    rebuild_page(wd, to);
  }
}

void back_clicked(GtkButton *, WizDialog *wd) {
  rebuild_page(wd, dwiz_back(wd->w));
}

// In creation mode the dataset being made is discarded as well. Destroying the dialog frees wd, so
// that call has to come last.
void cancel_clicked(GtkButton *, WizDialog *wd) {
  if (wd->w->opts.flags & DW_CREATE) {
    gui_clear_dataset();
  }
  gtk_widget_destroy(wd->dialog);
}

// OK of the first-series name dialog.
void prep_spreadsheet(GtkWidget *, EditDialog *ed) {
  // A missing or refused name resets the edit dialog for another try. Otherwise the dialog is
  // closed before the sheet opens on the renamed first series.
  const char *name = edit_dialog_get_text(ed);
  if (name == nullptr || dwiz_start_entering_data(name, edit_dialog_get_window(ed)) != 0) {
    edit_dialog_reset(ed);
    return;
  }
  edit_dialog_close(ed);
  show_spreadsheet(SHEET_NEW_DATASET);
}

void ok_clicked(GtkButton *, WizDialog *wd) {
  DataWizard *w = wd->w;
  if (w->page != DW_PAGE_CONFIRM) {
    return; // OK is shown on the summary only: nothing is applied unseen
  }
  // Both flags are needed: asking for data entry has an effect only when a dataset is being
  // created.
  const bool enter = (w->opts.flags & (DW_CREATE | DW_ENTER_DATA)) == (DW_CREATE | DW_ENTER_DATA);
  int err = dwiz_apply(w);
  if (!err && enter) {
    // Hidden rather than destroyed, since destroying it now would free wd while this handler still
    // uses it.
    gtk_widget_hide(wd->dialog);
    char *info =
        g_strdup_printf(_("Enter name for first variable\n(max. %d characters)"), VNAMELEN - 1);
    // Starts as cancelled, so only a dialog that clears it counts as completed. On cancel the data
    // are registered here, because dwiz_apply_lines leaves registration out when data entry was
    // requested.
    int cancel = 1;
    blocking_edit_dialog(CMD_NAME_FIRST_SERIES, _("vemzo: name variable"), info, nullptr,
                         prep_spreadsheet, nullptr, 0, nullptr, &cancel);
    g_free(info);
    if (cancel) {
      register_data(REG_NEW);
    }
  }
  gtk_widget_destroy(wd->dialog);
}

// Runs however the window goes away, and is the one place where the state machine and wd are
// freed.
void wizard_destroyed(GtkWidget *, WizDialog *wd) {
  dwiz_free(wd->w);
  delete wd;
}

// Drops a dataset that the wizard began to make but could not finish.
void drop_new_dataset(void) {
  gui_clear_dataset();
}

} // namespace

// Turns the wizard's choices into command lines and runs them. A refusal by the state machine is
// shown and returned before anything has run. When no lines are needed, choosing unit names still
// marks the dataset as modified; otherwise the user is told that nothing changed.
int dwiz_apply(DataWizard *w) {
  std::vector<DataWizardLine> lines;
  bool nothing = false;
  int err = dwiz_command_lines(w, &lines, &nothing);
  if (err) {
    errbox(w->message.c_str());
    return err;
  }
  if (nothing) {
    if (w->opts.unit_names_id == 0) {
      infobox(_("No changes were made"));
    } else {
      mark_dataset_as_modified();
    }
    return 0;
  }
  return dwiz_apply_lines(w, std::move(lines));
}

// Runs the lines in order up to the first failure, then logs them and refreshes the main window. A
// line with run unset is not executed, only logged. A failure while creating discards the dataset
// and logs nothing; on existing data the completed part is kept and the error is still returned.
int dwiz_apply_lines(DataWizard *w, std::vector<DataWizardLine> lines) {
  int err = 0;
  const bool create = (w->opts.flags & DW_CREATE) != 0;
  size_t ran = 0;
  for (const DataWizardLine &l : lines) {
    if (l.run) {
      err = run_command_line(l.text, nullptr);
      if (err) {
        break;
      }
    }
    // Counts the lines passed before the failing one. If the first line runs, the second is
    // log-only and the third fails, ran is 2 and the filter below keeps just the first.
    ran++;
  }
  if (err) {
    gui_errmsg(err);
    if (create) {
      drop_new_dataset();
      return err;
    }
    // the lines that did run changed the data: the log keeps those, and only those
    std::vector<DataWizardLine> done;
    for (size_t i = 0; i < ran; i++) {
      if (lines[i].run) {
        done.push_back(lines[i]);
      }
    }
    lines = std::move(done);
  }
  if (create) {
    if (w->opts.flags & DW_ENTER_DATA) {
      return 0; // the sheet (or the name dialog's Cancel) registers the data
    }
    // A new dataset is registered before its lines are added to the log.
    register_data(REG_NEW);
  }
  for (const DataWizardLine &l : lines) {
    add_command_to_stack(l.text.c_str(), 0);
  }
  if (!create) {
    if (!dataset_is_panel(dataset) && w->dwinfo->structure != DS_SIDE_BY_SIDE) {
      set_panel_groups_name(dataset, nullptr);
    }
    if (lines.empty()) {
      return err; // refused at the first line: the data are as they were
    }
    mark_dataset_as_modified();
    populate_varlist();
    set_sample_label(dataset);
  }
  return err;
}

// Prepares series 1 of a new dataset for typing: renames it, fills it with NaN and clears its
// label. Index 0 is not touched, hence the need for at least two series. The name is checked
// before anything changes; any nonzero result means the series was not prepared.
int dwiz_start_entering_data(const char *name, GtkWidget *parent) {
  if (dataset == nullptr || dataset->series_count < 2) {
    return E_DATA;
  }
  if (gui_validate_varname(name, TYPE_SERIES, parent) != 0) {
    return 1;
  }
  int err = dataset_rename_series(dataset, 1, name);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  for (int t = 0; t < dataset->obs_count; t++) {
    dataset->values[1][t] = NAN;
  }
  series_set_label(dataset, 1, "");
  return 0;
}

GtkWidget *data_structure_wizard(int create) {
  // one wizard at a time: an open one is presented
  GList *tops = gtk_window_list_toplevels();
  GtkWidget *open = nullptr;
  for (GList *l = tops; l != nullptr; l = l->next) {
    // The "dwiz" key set on the dialog below is what identifies a wizard among the toplevel
    // windows. When one is found it is returned as it is, whatever create says.
    if (g_object_get_data(G_OBJECT(l->data), "dwiz") != nullptr) {
      open = GTK_WIDGET(l->data);
    }
  }
  g_list_free(tops);
  if (open != nullptr) {
    gtk_window_present(GTK_WINDOW(open));
    return open;
  }
  DataWizard *w = dwiz_new(dataset, create);
  if (w == nullptr) {
    errbox(_("Out of memory!"));
    return nullptr;
  }
  auto *wd = new WizDialog;
  wd->w = w;
  wd->dialog = vemzo_dialog_new(_("Data structure wizard"), nullptr, DLG_QUASI_MODAL);
  g_object_set_data(G_OBJECT(wd->dialog), "dwiz", w);
  g_signal_connect(wd->dialog, "destroy", G_CALLBACK(wizard_destroyed), wd);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(wd->dialog));
  wd->notebook = gtk_notebook_new();
  gtk_notebook_set_show_tabs(GTK_NOTEBOOK(wd->notebook), FALSE);
  gtk_notebook_set_show_border(GTK_NOTEBOOK(wd->notebook), FALSE);
  gtk_box_pack_start(GTK_BOX(ca), wd->notebook, TRUE, TRUE, 0);
  int width = 0;
  for (int i = 0; i < DW_PAGE_COUNT; i++) {
    // the width of the longest translated title
    GtkWidget *probe = page_header(i, 0);
    // The label text has one space on each side of the title, hence the 2: "Time series frequency"
    // gives 23 characters, so 21. Reading the label's text leaves out markup and escapes.
    int len = static_cast<int>(g_utf8_strlen(gtk_label_get_text(GTK_LABEL(probe)), -1)) - 2;
    width = std::max(width, len);
    // The probe is never packed, so its floating reference is sunk and then dropped to free it.
    g_object_ref_sink(probe);
    g_object_unref(probe);
  }
  for (int i = 0; i < DW_PAGE_COUNT; i++) {
    wd->pages[i] = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget *header = page_header(i, width);
    gtk_box_pack_start(GTK_BOX(wd->pages[i]), header, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(wd->pages[i]), "title", header);
    gtk_notebook_append_page(GTK_NOTEBOOK(wd->notebook), wd->pages[i], nullptr);
  }
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(wd->dialog));
  wd->cancel = cancel_button(aa);
  wd->back = back_button(aa);
  wd->forward = next_button(aa);
  gtk_widget_set_can_default(wd->forward, TRUE);
  wd->ok = ok_button(aa);
  gtk_widget_set_can_default(wd->ok, TRUE);
  wd->help = context_help_button(aa, CMD_PANEL_MODE);
  wd->help2 = context_help_button(aa, CMD_TS_TO_PANEL);
  g_object_set_data(G_OBJECT(wd->dialog), "help", wd->help);
  g_object_set_data(G_OBJECT(wd->dialog), "help2", wd->help2);
  g_signal_connect(wd->cancel, "clicked", G_CALLBACK(cancel_clicked), wd);
  g_signal_connect(wd->back, "clicked", G_CALLBACK(back_clicked), wd);
  g_signal_connect(wd->forward, "clicked", G_CALLBACK(forward_clicked), wd);
  g_signal_connect(wd->ok, "clicked", G_CALLBACK(ok_clicked), wd);
  // Showing everything also shows every button, so rebuild_page must follow: its set_buttons call
  // hides those that do not apply to the first page.
  gtk_widget_show_all(wd->dialog);
  rebuild_page(wd, DW_PAGE_STRUCTURE);
  return wd->dialog;
}

void data_structure_dialog(void) {
  if (dataset == nullptr || !dataset_has_data(dataset)) {
    return;
  }
  if (dataset_locked()) {
    return;
  }
  // Daily data carrying date markers get an offer of padding instead of the wizard, and either
  // answer ends here.
  if (dataset_is_daily(dataset) && dataset->marker_kind == MARKERS_DAILY_DATES) {
    int resp = no_yes_dialog(
        _("vemzo: daily data"),
        _("The current dataset holds daily data on an incomplete calendar\n(missing values "
          "are skipped rather than recorded as such).\n\nIf you wish, vemzo can pad the data "
          "(insert NAs) to create a\ncomplete calendar. But note that this may make it "
          "difficult to\napply time-series methods, many of which cannot handle missing\n"
          "values within the sample range. If you decide to do padding, you\ncan choose the "
          "number of days per week (5, 6 or 7) for the\ncompleted calendar.\n\nDo you want to "
          "continue?"));
    if (resp == ANSWER_YES) {
      do_pad_daily();
    }
    return;
  }
  data_structure_wizard(0);
}

void new_data_structure_dialog(void) {
  if (dataset_locked()) {
    return;
  }
  if (data_status != 0) {
    if (yes_no_dialog(_("vemzo: new dataset"),
                      _("Creating a new dataset will automatically\n"
                        "close the current one.  Any unsaved work\n"
                        "will be lost.  Proceed?"),
                      nullptr) != ANSWER_YES) {
      return;
    }
    // The old session is closed before the wizard opens, so cancelling the wizard does not bring
    // it back.
    close_session(0);
  }
  data_structure_wizard(1);
}
