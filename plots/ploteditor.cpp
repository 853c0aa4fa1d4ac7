// The plot editor dialog with its main and axis tabs, and the apply that reads the controls
// back into the plot's PlotSpec and has the window draw it again.
#include "plots/ploteditor.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/corepaths.h>
#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/textutil.h>
#include <vemzo/uservar.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "dialogs/calculator.h"
#include "models/session.h"
#include "plots/colors.h"
#include "plots/plotedit_tabs.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "windows/viewers.h"

namespace {

// These go into the key combo untranslated, because gp_keyspec_from_string matches them against
// the spec when the tab is built and real_apply hands the chosen text back to it. A text that
// function does not know would not survive the round trip.
const char *basic_key_strings[] = {"left top",     "right top", "left bottom",
                                   "right bottom", "outside",   "none"};

// The index is the fit code: build_fit_combo compares it with PLOT_FIT_SEMILOG and
// PLOT_FIT_LINLOG, so the order is fixed, with semilog at 6 and linear-log at 7. The colon matters
// too, since it marks the names whose x becomes t for time series.
const char *fit_names[] = {N_("none"),
                           N_("linear: y = a + b*x"),
                           N_("quadratic: y = a + b*x + c*x^2"),
                           N_("cubic: y = a + b*x + c*x^2 + d*x^3"),
                           N_("inverse: y = a + b*(1/x)"),
                           N_("loess (locally weighted fit)"),
                           N_("semilog: log y = a + b*x"),
                           N_("linear-log: y = a + b*log(x)")};

// the last user bars file, offered again by the next editor of this run (kept whole: a
// path cut to fit would name another file)
std::string user_barsfile;

// What the bars combo shows for a file: its name after the last path separator.
const char *bars_file_label(const char *path) {
  // The result points into path itself, so it lasts no longer than path does. A path without a
  // separator is returned whole.
  const char *s = path_last_slash_const(path);
  return s != nullptr ? s + 1 : path;
}

bool is_combo(GtkWidget *w) {
  return w != nullptr && GTK_IS_COMBO_BOX(w);
}

// The apply reads most controls through this test: a control that was not built, or is greyed out
// directly or through a parent, leaves its field in the spec as it was.
bool usable(GtkWidget *w) {
  return w != nullptr && gtk_widget_is_sensitive(w);
}

// A check box that was not built counts as off, so callers need no null test of their own.
bool toggle_on(GtkWidget *w) {
  return w != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

// ---- undo point copies -----------------------------------------------------------

PlotLine *copy_lines(const PlotLine *src, int n) {
  // Null means either nothing to copy or no memory. plot_editor_save_lines tells the two apart by
  // looking at n_lines.
  if (n <= 0)
    return nullptr;
  auto *dst = static_cast<PlotLine *>(g_try_malloc0(sizeof(PlotLine) * n));
  if (dst == nullptr)
    return nullptr;
  for (int i = 0; i < n; i++) {
    // The assignment copies the pointers as well, so for a moment both arrays share the strings.
    // The four lines below replace them with copies; an owning pointer added to PlotLine needs the
    // same here and in free_lines, or it would be freed twice.
    dst[i] = src[i];
    dst[i].title = g_strdup(src[i].title);
    dst[i].formula = g_strdup(src[i].formula);
    dst[i].using_spec = g_strdup(src[i].using_spec);
    // Element 0 holds the number of entries that follow, so the block is one int longer than that:
    // a list starting with 2 takes 3 ints.
    dst[i].columns =
        src[i].columns != nullptr
            ? static_cast<int *>(g_memdup2(src[i].columns, sizeof(int) * (src[i].columns[0] + 1)))
            : nullptr;
  }
  return dst;
}

void free_lines(PlotLine *lines, int n) {
  // Null lines and a count of -1, the state when nothing is saved, both skip the loop, and g_free
  // accepts null.
  for (int i = 0; i < n && lines != nullptr; i++) {
    g_free(lines[i].title);
    g_free(lines[i].formula);
    g_free(lines[i].using_spec);
    g_free(lines[i].columns);
  }
  g_free(lines);
}

// Ends the undo point without touching the spec. The counts go to -1 rather than 0, because 0 is a
// real undo point: one taken while the spec had no such items.
void drop_saved_copies(PlotEditor *ed) {
  free_lines(ed->saved_lines, ed->saved_n_lines);
  g_free(ed->saved_labels);
  g_free(ed->saved_arrows);
  ed->saved_lines = nullptr;
  ed->saved_labels = nullptr;
  ed->saved_arrows = nullptr;
  ed->saved_n_lines = ed->saved_n_labels = ed->saved_n_arrows = -1;
}

// Puts the copies taken at the undo point back into the PlotSpec.
void restore_saved_copies(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  // The count decides, not the pointer: a saved count of 0 goes with a null copy and must still
  // empty the spec. The copy changes owner here, so the editor's pointer is cleared and not freed;
  // the items added since the undo point are released with the spec's current array.
  if (ed->saved_n_lines >= 0) {
    free_lines(spec->lines, spec->n_lines);
    spec->lines = ed->saved_lines;
    spec->n_lines = ed->saved_n_lines;
    ed->saved_lines = nullptr;
  }
  if (ed->saved_n_labels >= 0) {
    g_free(spec->labels);
    spec->labels = ed->saved_labels;
    spec->n_labels = ed->saved_n_labels;
    ed->saved_labels = nullptr;
  }
  if (ed->saved_n_arrows >= 0) {
    g_free(spec->arrows);
    spec->arrows = ed->saved_arrows;
    spec->n_arrows = ed->saved_n_arrows;
    ed->saved_arrows = nullptr;
  }
  ed->saved_n_lines = ed->saved_n_labels = ed->saved_n_arrows = -1;
}

// Runs when the dialog is destroyed, however that came about. Additions and removals not yet
// applied are undone here; after an apply the counts are -1 and the spec stays as it is. The spec
// must still exist at this point, and ed is gone afterwards.
void plot_editor_destroy(GtkWidget *, PlotEditor *ed) {
  restore_saved_copies(ed);
  if (ed->user_bars_file != nullptr) {
    // The std::string takes its own copy, so the path outlives this editor and build_bars_controls
    // can offer it in the next one.
    user_barsfile = ed->user_bars_file;
    g_free(ed->user_bars_file);
  }
  // The link is cleared only if it still names this dialog, so a plot that already points at
  // another editor keeps it.
  if (ed->plot != nullptr && ed->plot->editor == ed->dialog)
    ed->plot->editor = nullptr;
  delete ed;
}

// ---- callbacks of the main and axis tabs --------------------------------------------

void enter_applies(GtkWidget *w, PlotEditor *ed) {
  apply_gpt_changes(w, ed);
}

// With one axis chosen the per-line axis combos are greyed out. They keep their selection, so
// unticking the box brings back the earlier choice; real_apply tests the box itself and skips the
// combos while it is ticked.
void toggle_axis_selection(GtkWidget *check, PlotEditor *ed) {
  bool one = toggle_on(check);
  for (int i = 0; i < ed->n_lines; i++)
    if (i < static_cast<int>(ed->y_axis_combos.size()) && ed->y_axis_combos[i] != nullptr)
      gtk_widget_set_sensitive(ed->y_axis_combos[i], !one);
}

void flip_manual_range(GtkWidget *radio, PlotEditor *ed) {
  // Both radios of an axis carry its number, and both emit "toggled" when the choice moves from
  // one to the other, so this runs twice per change. It looks at the auto radio whichever one
  // called, so both runs give the same result.
  int axis = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(radio), "axis"));
  AxisControls &ac = ed->axis_controls[axis];
  bool manual = ac.auto_radio != nullptr && !toggle_on(ac.auto_radio);
  if (ac.min_entry != nullptr)
    gtk_widget_set_sensitive(ac.min_entry, manual);
  if (ac.max_entry != nullptr)
    gtk_widget_set_sensitive(ac.max_entry, manual);
}

GtkWidget *attach_entry(GtkWidget *grid, int row, int col, int span, PlotEditor *ed) {
  GtkWidget *e = gtk_entry_new();
  gtk_widget_set_hexpand(e, TRUE);
  gtk_grid_attach(GTK_GRID(grid), e, col, row, span, 1);
  plot_editor_apply_on_enter(e, ed);
  return e;
}

GtkWidget *caption(GtkWidget *grid, int row, const char *text) {
  GtkWidget *l = gtk_label_new(text);
  gtk_widget_set_halign(l, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
  return l;
}

void set_entry_text(GtkWidget *e, const char *s) {
  gtk_entry_set_text(GTK_ENTRY(e), s != nullptr ? s : "");
}

// Tells whether a log of column col can be taken. Missing values (NaN) are passed over, while a
// zero or negative value gives false, as do absent data or a missing column. A column holding
// nothing but NaN counts as positive.
bool data_positive(const PlotSpec *spec, int col) {
  if (spec->data == nullptr || spec->data->cols <= col || spec->n_obs <= 0)
    return false;
  // The matrix is stored column after column: with 100 rows, column 1 starts at val[100]. The
  // product is done in size_t so that it cannot overflow an int.
  const double *v = spec->data->val + static_cast<size_t>(col) * spec->data->rows;
  int n = std::min(spec->n_obs, spec->data->rows);
  for (int t = 0; t < n; t++)
    if (!std::isnan(v[t]) && !(v[t] > 0))
      return false;
  return true;
}

void font_button_label(GtkWidget *b, const PlotSpec *spec) {
  // An unset or empty font in the spec falls back to the program's PNG font, so the button names a
  // font even when the plot has none of its own.
  const char *f =
      spec->font_spec != nullptr && *spec->font_spec ? spec->font_spec : vemzo_png_font();
  char *s = g_strdup_printf(_("font: %s"), f != nullptr ? f : "");
  gtk_button_set_label(GTK_BUTTON(b), s);
  g_free(s);
}

void build_fit_combo(PlotEditor *ed, GtkWidget *grid, int row) {
  PlotSpec *spec = ed->spec;
  bool ts = (spec->flags & PLOT_FLAG_TIME_SERIES) != 0;
  bool y_ok = data_positive(spec, 1), x_ok = data_positive(spec, 0);
  // Semilog takes the log of y and linear-log the log of x, so each is left out when its column is
  // not positive. For time series linear-log stays on offer whatever column 0 holds.
  bool no_semilog = !y_ok;
  bool no_linlog = !ts && !x_ok;
  caption(grid, row, _("fitted line"));
  GtkWidget *combo = gtk_combo_box_text_new();
  for (int f = 0; f < 8; f++) {
    if ((f == PLOT_FIT_SEMILOG && no_semilog) || (f == PLOT_FIT_LINLOG && no_linlog))
      continue;
    std::string name = _(fit_names[f]);
    // For a time series "linear: y = a + b*x" becomes "linear: y = a + b*t". The loess entry has
    // no formula, hence no colon, and is left alone.
    if (ts && name.find(':') != std::string::npos)
      for (char &c : name)
        if (c == 'x')
          c = 't';
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), name.c_str());
  }
  // Leaving out semilog moves linear-log from position 7 to 6. The mark lets ftype_from_selected
  // turn the position back into the right code later, when the data are no longer at hand.
  if (no_semilog)
    g_object_set_data(G_OBJECT(combo), "no-semilog", GINT_TO_POINTER(1));
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo),
                           fit_position_for_type(spec->fit_type, no_semilog, no_linlog));
  // "oldfit" records the fit the spec already has, so that set_fit_type_from_combo can skip an
  // unchanged choice. The handler is connected after the active entry is set; otherwise building
  // the tab would itself run fit_type_changed and overwrite the title.
  g_object_set_data(G_OBJECT(combo), "oldfit", GINT_TO_POINTER(spec->fit_type));
  g_signal_connect(combo, "changed", G_CALLBACK(fit_type_changed), ed);
  gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 2, 1);
  ed->fit_combo = combo;
}

void build_bars_controls(PlotEditor *ed, GtkWidget *grid, int row) {
  PlotSpec *spec = ed->spec;
  ed->bars_check = gtk_check_button_new_with_label(_("Show bars"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->bars_check), spec->n_bars > 0);
  gtk_grid_attach(GTK_GRID(grid), ed->bars_check, 0, row, 1, 1);
  GtkWidget *combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("NBER recessions"));
  // A file used in an earlier editor of this run is taken over as this editor's own copy, which
  // plot_editor_destroy frees.
  if (ed->user_bars_file == nullptr && !user_barsfile.empty())
    ed->user_bars_file = g_strdup(user_barsfile.c_str());
  if (ed->user_bars_file != nullptr)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), bars_file_label(ed->user_bars_file));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("other..."));
  // bars_choice is a combo position: 0 for the NBER file, 1 for the user's file. "other..." is
  // last, so it sits at 1 without a user file and at 2 with one; plot_bars_changed and
  // set_plotbars_filename count on this layout.
  ed->bars_choice = ed->user_bars_file != nullptr ? 1 : 0;
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), ed->bars_choice);
  gtk_widget_set_sensitive(combo, spec->n_bars > 0);
  sensitize_conditional_on(combo, ed->bars_check);
  g_signal_connect(combo, "changed", G_CALLBACK(plot_bars_changed), ed);
  gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 1, 1);
  ed->bars_combo = combo;
}

// Builds the first page row by row. Controls that do not suit the plot are not created and their
// pointers in ed stay null, which the apply takes as "leave that setting alone".
void gpt_tab_main(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  GtkWidget *box = gp_page_vbox(ed->notebook, _("Main"));
  GtkWidget *grid = gp_dialog_table(12, 3, box);
  int row = 0;

  caption(grid, row, _("Title of plot"));
  ed->title_controls[0].entry = attach_entry(grid, row, 1, 2, ed);
  set_entry_text(ed->title_controls[0].entry, spec->titles[0]);
  row++;

  caption(grid, row, _("key position"));
  ed->key_combo = gtk_combo_box_text_new();
  // -1 stands for a key position that is not among the six strings. Without the fallback below the
  // combo would have no selection, and an apply could not read the plot's position back.
  int active = -1;
  for (int i = 0; i < 6; i++) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(ed->key_combo), basic_key_strings[i]);
    if (gp_keyspec_from_string(basic_key_strings[i]) == spec->key_pos)
      active = i;
  }
  if (active < 0) {
    // a position the list does not offer is kept, first and chosen
    gtk_combo_box_text_prepend_text(GTK_COMBO_BOX_TEXT(ed->key_combo),
                                    gp_keyspec_to_string(spec->key_pos));
    active = 0;
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->key_combo), active);
  gtk_grid_attach(GTK_GRID(grid), ed->key_combo, 1, row++, 2, 1);

  if (spec->fit_type != PLOT_FIT_NA)
    build_fit_combo(ed, grid, row++);

  // The two checks exclude each other: a plot with a second y axis gets no border choice. Border
  // values other than -1 (full) and 3 get no check at all, so the apply leaves them untouched.
  if (spec->flags & PLOT_FLAG_Y2_AXIS) {
    ed->one_axis_check = gtk_check_button_new_with_label(_("Use only one y axis"));
    g_signal_connect(ed->one_axis_check, "toggled", G_CALLBACK(toggle_axis_selection), ed);
    gtk_grid_attach(GTK_GRID(grid), ed->one_axis_check, 0, row++, 3, 1);
  } else if (spec->border == -1 || spec->border == 3) {
    ed->full_border_check = gtk_check_button_new_with_label(_("Show full border"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->full_border_check), spec->border == -1);
    gtk_grid_attach(GTK_GRID(grid), ed->full_border_check, 0, row++, 3, 1);
  }

  // The grid is not offered when both axes have their tics set to "none"; one axis with tics is
  // enough to offer it.
  bool no_tics = std::strcmp(spec->x_tics, "none") == 0 && std::strcmp(spec->y_tics, "none") == 0;
  if (!no_tics && spec->plot_type != PLOT_BARS && spec->plot_type != PLOT_STACKED_BARS) {
    unsigned g = spec->flags & (PLOT_FLAG_GRID_X | PLOT_FLAG_GRID_Y);
    ed->grid_check = gtk_check_button_new_with_label(_("Show grid"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->grid_check), g != 0);
    gtk_grid_attach(GTK_GRID(grid), ed->grid_check, 0, row, 1, 1);
    ed->grid_combo = gtk_combo_box_text_new();
    for (const char *s : {N_("horizontal"), N_("vertical"), N_("both")})
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(ed->grid_combo), _(s));
    // Position 2 is both, 1 is vertical lines (the x grid) and 0 is horizontal lines (the y grid).
    // With no grid it is also 0, so ticking the check starts from "horizontal". real_apply does
    // the reverse mapping.
    int gpos = g == (PLOT_FLAG_GRID_X | PLOT_FLAG_GRID_Y) ? 2 : g == PLOT_FLAG_GRID_X ? 1 : 0;
    gtk_combo_box_set_active(GTK_COMBO_BOX(ed->grid_combo), gpos);
    gtk_widget_set_valign(ed->grid_combo, GTK_ALIGN_CENTER);
    gtk_widget_set_sensitive(ed->grid_combo, g != 0);
    sensitize_conditional_on(ed->grid_combo, ed->grid_check);
    gtk_grid_attach(GTK_GRID(grid), ed->grid_combo, 1, row++, 1, 1);
  }

  if ((spec->flags & PLOT_FLAG_TIME_SERIES) &&
      (spec->ts_pd == 1 || spec->ts_pd == 4 || spec->ts_pd == 12))
    build_bars_controls(ed, grid, row++);

  gtk_grid_attach(GTK_GRID(grid), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, row++, 3, 1);
  GtkWidget *fb = gtk_button_new_with_label("");
  font_button_label(fb, spec);
  g_signal_connect(fb, "clicked", G_CALLBACK(graph_font_selector), ed);
  gtk_grid_attach(GTK_GRID(grid), fb, 0, row++, 3, 1);
  ed->font_default_check = gtk_check_button_new_with_label(_("Set as default"));
  gtk_grid_attach(GTK_GRID(grid), ed->font_default_check, 0, row++, 3, 1);

  // the kinds of plot drawn with the box fill colour
  if (spec->plot_type >= PLOT_FREQ_NORMAL && spec->plot_type <= PLOT_GARCH) {
    gtk_grid_attach(GTK_GRID(grid), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, row++, 3, 1);
    GtkWidget *hb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hb), gtk_label_new(_("Fill color")), FALSE, FALSE, 0);
    // When no colour button can be made, a plain labelled button takes its place, so the reset
    // handler connected below still gets a widget as its data.
    GtkWidget *cb = box_color_button();
    if (cb == nullptr)
      cb = gtk_button_new_with_label(_("Select color"));
    gtk_box_pack_start(GTK_BOX(hb), cb, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), hb, 0, row++, 1, 1);
    GtkWidget *reset = gtk_button_new_with_label(_("Reset to default"));
    gtk_widget_set_margin_top(reset, 5);
    gtk_widget_set_margin_bottom(reset, 5);
    g_signal_connect(reset, "clicked", G_CALLBACK(boxcolor_default_callback), cb);
    gtk_grid_attach(GTK_GRID(grid), reset, 0, row++, 2, 1);
  }
}

} // namespace

// ---- layout helpers -------------------------------------------------------------------

GtkWidget *gp_page_vbox(GtkWidget *notebook, const char *title) {
  // Pages are appended, so the order in which plot_add_editor calls the tab builders is the order
  // of the tabs.
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), box, gtk_label_new(title));
  return box;
}

// The two size arguments are ignored: a GtkGrid grows as children are attached, so callers may go
// past the rows they name.
GtkWidget *gp_dialog_table(int, int, GtkWidget *box) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  return grid;
}

GtkWidget *scroller_page(GtkWidget *box) {
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  // There is no horizontal scrolling, so the page must be as wide as its contents; a long list of
  // items scrolls vertically.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(sw), box);
  return sw;
}

void print_field_label(GtkWidget *table, int row, const char *text) {
  GtkWidget *l = gtk_label_new(text);
  gtk_widget_set_halign(l, GTK_ALIGN_END);
  gtk_widget_set_valign(l, GTK_ALIGN_CENTER);
  // Rows are 1-based for callers and 0-based in the grid, so row 1 lands in grid row 0. The text
  // goes into column 1, since column 0 is left for a line caption or a "Remove" button.
  gtk_grid_attach(GTK_GRID(table), l, 1, row - 1, 1, 1);
}

void plot_editor_apply_on_enter(GtkWidget *entry, PlotEditor *ed) {
  g_signal_connect(entry, "activate", G_CALLBACK(enter_applies), ed);
}

// ---- conversions --------------------------------------------------------------------

void entry_to_gp_string(GtkWidget *w, char **slot) {
  g_return_if_fail(GTK_IS_ENTRY(w));
  // The old string is freed first, so *slot must be null or a string that g_free can release. An
  // empty entry leaves null, not "", which is how a title or formula is cleared.
  g_free(*slot);
  *slot = nullptr;
  const char *s = gtk_entry_get_text(GTK_ENTRY(w));
  if (s != nullptr && *s != '\0')
    *slot = g_strdup(s);
}

int gp_double_from_text(const char *s, double *slot) {
  // An empty text is no error and leaves *slot alone, so a caller that preloads the old value
  // keeps it. "NA" is different: it stores NaN on purpose.
  if (s == nullptr || *s == '\0')
    return 0;
  if (std::strcmp(s, "NA") == 0) {
    *slot = NAN;
    return 0;
  }
  // A comma is taken as the decimal separator whatever the locale, so "1,5" gives 1.5. It does not
  // group thousands: "1,000" becomes "1.000", which is 1.
  std::string t = s;
  for (char &c : t)
    if (c == ',')
      c = '.';
  // The check runs in the C numeric locale, where the point just written is the decimal separator.
  // The pop comes before the returns below, so that no path leaves the locale pushed.
  vemzo_push_c_numeric_locale();
  int bad = check_atof(t.c_str());
  double x = bad ? NAN : g_ascii_strtod(t.c_str(), nullptr);
  vemzo_pop_c_numeric_locale();
  if (bad)
    return 1;
  // A text that parses to something not finite returns 0 like a good one, but the slot keeps its
  // old value.
  if (std::isfinite(x))
    *slot = x;
  return 0;
}

int entry_to_gp_double(GtkWidget *w, double *slot) {
  if (w == nullptr || !GTK_IS_ENTRY(w))
    return 0;
  // gp_double_from_text itself shows nothing; the message box belongs here, so that function can
  // also be used without a display.
  if (gp_double_from_text(gtk_entry_get_text(GTK_ENTRY(w)), slot) == 0)
    return 0;
  errbox(vemzo_errmsg_get());
  return 1;
}

// Writes a number so that gp_double_from_text can read it back, with a decimal point in every
// locale: 3 gives "3.0", 0.25 gives "0.25" and a value that is not finite gives "NA". Other values
// are cut to ten significant digits, so 1/3 comes back as 0.3333333333. The caller frees the
// result.
char *gp_entry_text_for_double(double x) {
  if (!std::isfinite(x))
    return g_strdup("NA");
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  // Whole numbers from 1e15 up go to the %.10g branch, so they appear in exponent form instead of
  // as a long row of digits.
  if (x == std::floor(x) && std::fabs(x) < 1e15)
    g_ascii_formatd(buf, sizeof buf, "%.1f", x);
  else
    g_ascii_formatd(buf, sizeof buf, "%.10g", x);
  return g_strdup(buf);
}

void double_to_gp_entry(double x, GtkWidget *w) {
  if (w == nullptr || !GTK_IS_ENTRY(w))
    return;
  char *s = gp_entry_text_for_double(x);
  gtk_entry_set_text(GTK_ENTRY(w), s);
  g_free(s);
}

void strip_lr(char *s) {
  if (s == nullptr)
    return;
  // Cuts s in place at the translated "(left)" or, failing that, "(right)". The blank before the
  // mark stays: "GDP (left)" becomes "GDP ". A text with neither mark is unchanged.
  for (const char *side : {_("left"), _("right")}) {
    char *mark = g_strdup_printf("(%s)", side);
    char *p = std::strstr(s, mark);
    g_free(mark);
    if (p != nullptr) {
      *p = '\0';
      return;
    }
  }
}

// ---- fitted line ----------------------------------------------------------------------

int fit_type_from_position(int pos, bool no_semilog) {
  // Without semilog the list runs 0 to 5 and then linear-log, so position 6 means code 7. Other
  // positions equal their code, and -1, no selection, counts as no fit.
  if (pos == 6 && no_semilog)
    return PLOT_FIT_LINLOG;
  return pos < 0 ? 0 : pos;
}

// The inverse of fit_type_from_position. With semilog left out, linear-log (7) gives position 6. A
// code out of range, or a fit that is not on offer for these data, gives 0, "none".
int fit_position_for_type(int type, bool no_semilog, bool no_linlog) {
  if (type < 0 || type > PLOT_FIT_LINLOG)
    return 0;
  if ((type == PLOT_FIT_SEMILOG && no_semilog) || (type == PLOT_FIT_LINLOG && no_linlog))
    return 0;
  return type == PLOT_FIT_LINLOG && no_semilog ? 6 : type;
}

int ftype_from_selected(GtkWidget *combo) {
  if (!is_combo(combo))
    return 0;
  return fit_type_from_position(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)),
                                g_object_get_data(G_OBJECT(combo), "no-semilog") != nullptr);
}

// Brings the spec's fit in line with the combo. It runs both when the combo changes and from the
// apply, and "oldfit" makes the second call for the same choice return at once instead of
// estimating again. Returns 0, or the error from the estimation after showing it.
int set_fit_type_from_combo(GtkWidget *combo, PlotSpec *spec) {
  int f = ftype_from_selected(combo);
  int old = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(combo), "oldfit"));
  if (f == old)
    return 0;
  int err = 0;
  if (f >= PLOT_FIT_OLS && f <= PLOT_FIT_LINLOG) {
    err = plotspec_add_fit(spec, f);
    if (err == 0) {
      spec->flags &= ~PLOT_FLAG_FIT_OMITTED;
      g_object_set_data(G_OBJECT(combo), "oldfit", GINT_TO_POINTER(f));
      return 0;
    }
    // A failed fit carries on into the code for "none" below, so the spec ends up without a fit
    // instead of with a half-made one.
    gui_errmsg(err);
  }
  // The fitted line is lines[1]. It is not removed but flagged as omitted, which makes sense only
  // when there is a line beyond the first; a later successful fit clears the flag.
  if (spec->n_lines > 1)
    spec->flags |= PLOT_FLAG_FIT_OMITTED;
  spec->fit_type = PLOT_FIT_NONE;
  // After a failure the combo still shows the fit that failed while "oldfit" is 0, so the next
  // apply sees a difference and tries again.
  g_object_set_data(G_OBJECT(combo), "oldfit", GINT_TO_POINTER(0));
  return err;
}

void fit_type_changed(GtkWidget *combo, PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  int f = ftype_from_selected(combo);
  // A time series without legends has its key greyed out. Choosing a fit enables it and selects
  // the first entry, which is "left top" unless the plot's own position was put in front when the
  // tab was built.
  if ((spec->flags & PLOT_FLAG_TIME_SERIES) && f != 0 && ed->key_combo != nullptr &&
      !gtk_widget_is_sensitive(ed->key_combo)) {
    gtk_widget_set_sensitive(ed->key_combo, TRUE);
    gtk_combo_box_set_active(GTK_COMBO_BOX(ed->key_combo), 0);
  }
  // With both variable names known, the title entry is overwritten, including what the user typed
  // there, or emptied for no fit. This changes the entry alone; the spec's title follows at the
  // next apply.
  if (spec->y_var_name[0] != '\0' && spec->x_var_name[0] != '\0' &&
      ed->title_controls[0].entry != nullptr) {
    // Indexed by fit code like fit_names, so the two tables must stay in step. Entry 0 is null and
    // must not reach the format call, which is why f == 0 has its own branch.
    static const char *titles[] = {nullptr,
                                   N_("%s versus %s (with least squares fit)"),
                                   N_("%s versus %s (with quadratic fit)"),
                                   N_("%s versus %s (with cubic fit)"),
                                   N_("%s versus %s (with inverse fit)"),
                                   N_("%s versus %s (with loess fit)"),
                                   N_("%s versus %s (with semilog fit)"),
                                   N_("%s versus %s (with linear-log fit)")};
    if (f == 0) {
      set_entry_text(ed->title_controls[0].entry, "");
    } else {
      char *t = g_strdup_printf(_(titles[f]), spec->y_var_name, spec->x_var_name);
      set_entry_text(ed->title_controls[0].entry, t);
      g_free(t);
    }
  }
  // These two entries exist only if a line tab has set them. Without them the spec is not changed
  // here, and the new fit is made by step 11 of the apply.
  if (ed->fit_formula_entry != nullptr && ed->fit_legend_entry != nullptr) {
    set_fit_type_from_combo(combo, spec);
    // The pointer is taken after the fit has been set, because that call may add the fitted line
    // to the spec's array.
    const PlotLine *l = spec->n_lines > 1 ? &spec->lines[1] : nullptr;
    // Parametric fits show the formula and legend just stored in the spec. Loess has a legend but
    // no formula, and "none" has neither: its legend entry is greyed out, so apply_lines will not
    // read it.
    if (f != 0 && f != PLOT_FIT_LOESS) {
      set_entry_text(ed->fit_formula_entry, l != nullptr ? l->formula : nullptr);
      set_entry_text(ed->fit_legend_entry, l != nullptr ? l->title : nullptr);
      gtk_widget_set_sensitive(ed->fit_legend_entry, TRUE);
    } else if (f == PLOT_FIT_LOESS) {
      set_entry_text(ed->fit_formula_entry, "");
      set_entry_text(ed->fit_legend_entry, l != nullptr ? l->title : nullptr);
      gtk_widget_set_sensitive(ed->fit_legend_entry, TRUE);
    } else {
      set_entry_text(ed->fit_formula_entry, "");
      set_entry_text(ed->fit_legend_entry, "");
      gtk_widget_set_sensitive(ed->fit_legend_entry, FALSE);
    }
  }
}

// ---- shaded bars ------------------------------------------------------------------------

const char *plot_bars_nber_file(void) {
  // The path is built on the first call and kept for the rest of the run, so the returned pointer
  // stays valid and callers must not free it.
  static std::string barsname;
  if (barsname.empty()) {
    char *p = g_build_filename(vemzo_home(), "data", "plotbars", "nber.txt", nullptr);
    barsname = p;
    g_free(p);
  }
  return barsname.c_str();
}

void plot_bars_changed(GtkWidget *combo, PlotEditor *ed) {
  // Set while code, not the user, changes the combo. Without it, putting the selection back or
  // rebuilding the entries would run this handler again and could open the dialog below.
  if (g_object_get_data(G_OBJECT(combo), "ignore-changed") != nullptr)
    return;
  int pos = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  if (pos == 0) {
    ed->bars_choice = 0;
    return;
  }
  // Position 1 is the user's file only when there is one; otherwise it is "other..." and goes on
  // to the dialog.
  if (pos == 1 && ed->user_bars_file != nullptr) {
    ed->bars_choice = 1;
    return;
  }
  GtkWidget *dlg = gtk_dialog_new_with_buttons(
      "vemzo", GTK_WINDOW(ed->dialog),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "gtk-open", 1,
      _("See example"), 2, "gtk-cancel", 3, nullptr);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  vemzo_dialog_add_message(dlg, _("To add your own \"bars\" to a plot, you must supply the\n"
                                  "name of a plain text file containing pairs of dates."));
  // The responses are the numbers given to the buttons above: 1 open, 2 example, 3 cancel. Closing
  // the window gives a negative GTK response and so acts like cancel.
  int resp = gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_destroy(dlg);
  if (resp == 1) {
    file_selector_with_parent(FC_OPEN_PLOT_BARS, FC_SRC_OTHER, ed, ed->dialog);
    return;
  }
  // When no file is to be opened, the combo moves off "other..." to the position in bars_choice.
  // This happens before the example is shown, so the viewer opens with the combo already settled.
  if (ed->bars_choice >= 0) {
    g_object_set_data(G_OBJECT(combo), "ignore-changed", GINT_TO_POINTER(1));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), ed->bars_choice);
    g_object_set_data(G_OBJECT(combo), "ignore-changed", nullptr);
  }
  if (resp == 2)
    view_file(plot_bars_nber_file(), 0, 0, 60, 420, ROLE_FILE_VIEW);
}

void set_plotbars_filename(const char *path, PlotEditor *ed) {
  GtkWidget *combo = ed->bars_combo;
  if (combo == nullptr)
    return;
  // Removing the active entry and selecting another both emit "changed", so the handler is held
  // off until the list is complete again.
  g_object_set_data(G_OBJECT(combo), "ignore-changed", GINT_TO_POINTER(1));
  if (path != nullptr) {
    // Entries are removed from the end, since a removal shifts those after it. With a user file
    // the list is NBER, file, "other...": position 2 goes first, then 1. Without one only
    // "other..." at 1 goes. The file and "other..." are then appended afresh. path must not be
    // ed->user_bars_file itself, which is freed before path is copied.
    if (ed->user_bars_file != nullptr) {
      g_free(ed->user_bars_file);
      gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(combo), 2);
    }
    gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(combo), 1);
    ed->user_bars_file = g_strdup(path);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), bars_file_label(path));
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("other..."));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
  } else if (ed->user_bars_file == nullptr) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  }
  g_object_set_data(G_OBJECT(combo), "ignore-changed", nullptr);
}

// ---- sensitivity ------------------------------------------------------------------------

void set_keyspec_sensitivity(PlotEditor *ed) {
  // The key position is open to choice only when some line has a legend text, and not for
  // boxplots. While the combo is greyed out real_apply leaves key_pos unchanged. Legend entries
  // must be in place before this is called.
  if (ed->key_combo == nullptr)
    return;
  bool any = false;
  if (ed->spec->plot_type != PLOT_BOXPLOTS)
    for (int i = 0; i < ed->n_lines && !any; i++) {
      GtkWidget *e =
          i < static_cast<int>(ed->legend_entries.size()) ? ed->legend_entries[i] : nullptr;
      if (e != nullptr && GTK_IS_ENTRY(e) && *gtk_entry_get_text(GTK_ENTRY(e)) != '\0')
        any = true;
    }
  gtk_widget_set_sensitive(ed->key_combo, any);
}

// ---- undo point -----------------------------------------------------------------------

int plot_editor_save_lines(PlotEditor *ed) {
  // The first copy since the last apply is the one kept, so several additions and removals are
  // undone together. Call this before changing spec->lines, or the copy would already hold the
  // change.
  if (ed->saved_n_lines >= 0)
    return 0;
  ed->saved_lines = copy_lines(ed->spec->lines, ed->spec->n_lines);
  if (ed->spec->n_lines > 0 && ed->saved_lines == nullptr)
    return E_ALLOC;
  // The count is set after the copy has succeeded. Set earlier, a failed copy would look like a
  // valid undo point, and closing the dialog would put a null array into the spec.
  ed->saved_n_lines = ed->spec->n_lines;
  return 0;
}

namespace {

// A copy of a spec array of plain records, kept once until the next apply.
template <class T> void save_plain_copy(int *saved_n, T **saved, const T *src, int n) {
  // As with the lines, a later call must not replace the first copy. A flat copy is enough because
  // labels and arrows are released with a single g_free and own no strings.
  if (*saved_n >= 0)
    return;
  *saved = n > 0 ? static_cast<T *>(g_memdup2(src, sizeof(T) * n)) : nullptr;
  *saved_n = n;
}

} // namespace

// There is no failure to report: g_memdup2 ends the program when memory runs out, so the return
// value is 0 in any case.
int plot_editor_save_labels(PlotEditor *ed) {
  save_plain_copy(&ed->saved_n_labels, &ed->saved_labels, ed->spec->labels, ed->spec->n_labels);
  return 0;
}

int plot_editor_save_arrows(PlotEditor *ed) {
  save_plain_copy(&ed->saved_n_arrows, &ed->saved_arrows, ed->spec->arrows, ed->spec->n_arrows);
  return 0;
}

// ---- axis tabs --------------------------------------------------------------------------

namespace {

void gpt_tab_XY(PlotEditor *ed, PlotSpec *spec, int axis) {
  static const char *pages[] = {N_("X-axis"), N_("Y-axis"), N_("Y2-axis")};
  GtkWidget *box = gp_page_vbox(ed->notebook, _(pages[axis]));
  GtkWidget *grid = gp_dialog_table(10, 2, box);
  AxisControls &ac = ed->axis_controls[axis];
  ac.axis = axis;
  int row = 0;
  // A title control belongs to the page whose number is in tab: 0 is the main page, and axis 0
  // uses tab 1 and spec->titles[1].
  for (TitleControl &tc : ed->title_controls) {
    if (tc.tab != axis + 1)
      continue;
    caption(grid, row, _(tc.caption));
    tc.entry = attach_entry(grid, row++, 1, 1, ed);
    set_entry_text(tc.entry, spec->titles[axis + 1]);
  }
  int pt = spec->plot_type;
  bool ranges = pt == PLOT_REGULAR || pt == PLOT_QLRTEST || pt == PLOT_USER;
  // A time axis gets no range controls. Their pointers stay null, and apply_axes then leaves the
  // range alone.
  if (ranges && !(axis == 0 && (spec->flags & PLOT_FLAG_TIME_X))) {
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(""), 0, row++, 2, 1);
    ac.auto_radio = gtk_radio_button_new_with_label(nullptr, _("auto axis range"));
    GtkWidget *manual = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(ac.auto_radio),
                                                                    _("manual range:"));
    // The handlers are connected before the two entries exist; flip_manual_range tests for null,
    // so an early signal does no harm.
    for (GtkWidget *r : {ac.auto_radio, manual}) {
      g_object_set_data(G_OBJECT(r), "axis", GINT_TO_POINTER(axis));
      g_signal_connect(r, "toggled", G_CALLBACK(flip_manual_range), ed);
    }
    gtk_grid_attach(GTK_GRID(grid), ac.auto_radio, 1, row++, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), manual, 1, row++, 1, 1);
    caption(grid, row, _("minimum"));
    ac.min_entry = attach_entry(grid, row++, 1, 1, ed);
    caption(grid, row, _("maximum"));
    ac.max_entry = attach_entry(grid, row++, 1, 1, ed);
    const double *r = spec->ranges[axis];
    // An unset minimum means an automatic range. The first radio of a group starts out active, so
    // no "toggled" comes in this case and the entries have to be greyed out by hand.
    if (!std::isfinite(r[0])) {
      gtk_widget_set_sensitive(ac.min_entry, FALSE);
      gtk_widget_set_sensitive(ac.max_entry, FALSE);
    } else {
      double_to_gp_entry(r[0], ac.min_entry);
      double_to_gp_entry(r[1], ac.max_entry);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(manual), TRUE);
    }
  }
  // A log scale is offered for x and y, not for the second y axis, and only when the range shown
  // does not start below zero.
  bool log_ok = pt == PLOT_REGULAR && ((axis == 0 && plot_get_xmin(ed->plot) >= 0) ||
                                       (axis == 1 && plot_get_ymin(ed->plot) >= 0));
  if (log_ok) {
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(""), 0, row++, 2, 1);
    GtkWidget *lin = gtk_radio_button_new_with_label(nullptr, _("linear scale"));
    GtkWidget *logr = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(lin),
                                                                  _("logarithmic scale, base:"));
    gtk_grid_attach(GTK_GRID(grid), lin, 1, row++, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), logr, 0, row, 1, 1);
    GtkWidget *combo = gtk_combo_box_text_new_with_entry();
    for (const char *b : {"e", "2", "10"})
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), b);
    ac.log_base_entry = gtk_bin_get_child(GTK_BIN(combo));
    plot_editor_apply_on_enter(ac.log_base_entry, ed);
    gtk_grid_attach(GTK_GRID(grid), combo, 1, row++, 1, 1);
    // A base of 0 in the spec stands for a linear scale. The entry is then greyed out, and that
    // state, not the radio, is what apply_axes later reads as "linear".
    if (spec->log_base[axis] > 1.1) {
      char buf[G_ASCII_DTOSTR_BUF_SIZE];
      g_ascii_formatd(buf, sizeof buf, "%g", spec->log_base[axis]);
      gtk_entry_set_text(GTK_ENTRY(ac.log_base_entry), buf);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(logr), TRUE);
    } else {
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
      gtk_widget_set_sensitive(ac.log_base_entry, FALSE);
    }
    sensitize_conditional_on(ac.log_base_entry, logr);
  }
}

// Step 4 of the apply: ranges and log bases of the axes. Returns 1 when a range or base
// could not be read (its message shown): the apply then stops, so that OK keeps the dialog
// open for the correction instead of drawing the plot without it.
int apply_axes(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  // real_apply has just rebuilt the Y2 flag from the lines' axis choices, so a third axis is
  // looked at only if some line still uses it.
  int n_axes = (spec->flags & PLOT_FLAG_Y2_AXIS) ? 3 : 2;
  int failed = 0;
  for (int i = 0; i < n_axes; i++) {
    AxisControls &ac = ed->axis_controls[i];
    double *r = spec->ranges[i];
    if (ac.auto_radio != nullptr) {
      if (toggle_on(ac.auto_radio)) {
        r[0] = r[1] = NAN;
      } else {
        // read into copies: a text that is not a number leaves the range as it was
        double lo = r[0], hi = r[1];
        int bad = entry_to_gp_double(ac.min_entry, &lo);
        // Both entries are read even if the first is bad. The loop also goes on to the other axes,
        // so their good values are stored although the apply stops afterwards.
        bad |= entry_to_gp_double(ac.max_entry, &hi);
        if (bad) {
          // NA in either entry, or equal bounds such as 5 and 5, gives the automatic range. An
          // emptied entry keeps its old bound, because the copy was preloaded with it.
          failed = 1;
        } else if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi) {
          r[0] = r[1] = NAN; // back to the automatic range
        } else {
          r[0] = lo;
          r[1] = hi;
        }
      }
    }
    if (spec->plot_type == PLOT_REGULAR && ac.log_base_entry != nullptr) {
      if (gtk_widget_is_sensitive(ac.log_base_entry)) {
        double b = entry_get_numeric_value(ac.log_base_entry, NUM_POS_REAL);
        if (!std::isfinite(b)) {
          failed = 1;
        } else if (b < 1.1) {
          errbox(_("bad base"));
          failed = 1;
        } else {
          spec->log_base[i] = b;
          // The number format and tics of the x axis were set for the scale it had before, so they
          // are emptied when a log base is stored. The y axes are left as they are.
          if (i == 0) {
            spec->x_format[0] = '\0';
            spec->x_tics[0] = '\0';
          }
        }
      } else {
        spec->log_base[i] = 0;
      }
    }
  }
  return failed;
}

// The widget vectors can be shorter than the spec's arrays, as for stacked bars where they stay
// empty; an index past the end then reads as "no control".
GtkWidget *slot(const std::vector<GtkWidget *> &v, int i) {
  return i < static_cast<int>(v.size()) ? v[i] : nullptr;
}

void apply_lines(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  // Bounded by both counts, so that neither the editor's controls nor the spec's array is read
  // past its end.
  for (int i = 0; i < ed->n_lines && i < spec->n_lines; i++) {
    PlotLine &line = spec->lines[i];
    GtkWidget *w = slot(ed->style_combos, i);
    if (usable(w)) {
      g_return_if_fail(GTK_IS_COMBO_BOX(w));
      char *s = combo_box_get_active_text(w);
      if (s != nullptr && *s != '\0')
        line.style = gp_style_index_from_display_name(s);
      g_free(s);
      auto *psel = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(w), "pointsel"));
      if (usable(psel)) {
        int h = gtk_combo_box_get_active(GTK_COMBO_BOX(psel));
        int d = default_point_position(spec, i);
        // A point type of 0 means the default. With a default position of 2: choosing 4 stores 5,
        // leaving it at 2 keeps 0, and going from 5 back to 2 stores 0 again. A stored type that
        // already matches the combo is kept even if it equals the default, so an explicit choice
        // is not lost.
        if (!(line.point_type > 0 && h == line.point_type - 1)) {
          if (h != d)
            line.point_type = h + 1;
          else if (line.point_type > 0)
            line.point_type = 0;
        }
      }
    }
    // A greyed-out entry is skipped, so its line keeps the title or formula it has; an enabled but
    // empty one clears it.
    if (usable(w = slot(ed->legend_entries, i)))
      entry_to_gp_string(w, &line.title);
    if (usable(w = slot(ed->formula_entries, i)))
      entry_to_gp_string(w, &line.formula);
    if (usable(w = slot(ed->width_spins, i)))
      line.width = static_cast<float>(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)));
    unsigned rgb = 0;
    if (usable(w = slot(ed->color_buttons, i)) && color_button_get_rgb(w, &rgb))
      print_rgb_hash(line.color, rgb);
    // Dash types count from 1 and combo positions from 0, so the first entry is stored as 1.
    if (usable(w = slot(ed->dash_combos, i)))
      line.dash_type = gtk_combo_box_get_active(GTK_COMBO_BOX(w)) + 1;
    if (usable(w = slot(ed->point_size_spins, i)))
      line.point_size = static_cast<float>(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)));
  }
}

void invalid_position(GtkWidget *entry) {
  errbox(_("Invalid position, must be X Y"));
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  gtk_widget_grab_focus(entry);
}

// Two numbers "X Y" (a comma between them also accepted), read in the C numeric locale.
bool parse_position(GtkWidget *entry, double *x, double *y) {
  const char *s = gtk_entry_get_text(GTK_ENTRY(entry));
  vemzo_push_c_numeric_locale();
  // extra catches anything left after the two numbers: "1 2" converts two items and passes, "1 2
  // 3" converts three and is refused. The finite test is needed because %lf also reads "inf" and
  // "nan". On failure *x and *y may be partly written, so callers copy them to the spec only on
  // success.
  char extra = 0;
  int n = sscanf(s, "%lf %lf %c", x, y, &extra);
  vemzo_pop_c_numeric_locale();
  return n == 2 && std::isfinite(*x) && std::isfinite(*y);
}

// Step 6: returns 1 (after the message) when a label's position does not parse. The
// label's old position is kept, so no unset point reaches the plot file.
int apply_labels(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  for (int i = 0; i < ed->n_labels && i < spec->n_labels; i++) {
    PlotLabel &lab = spec->labels[i];
    GtkWidget *te = slot(ed->label_text_entries, i);
    if (te == nullptr || !GTK_IS_ENTRY(te)) {
      g_critical("%s: assertion '%s' failed", "entry_to_gp_label", "GTK_IS_ENTRY(w)");
    } else {
      const char *t = gtk_entry_get_text(GTK_ENTRY(te));
      // The size is in bytes and includes the closing zero, so a text of exactly that many bytes
      // is already too long. The old text stays in place when it is refused.
      if (std::strlen(t) >= sizeof lab.text) {
        // 31 characters of other scripts can take more bytes than a label holds: the text
        // is refused rather than cut inside a character
        errbox(_("The label text is too long"));
        gtk_editable_select_region(GTK_EDITABLE(te), 0, -1);
        gtk_widget_grab_focus(te);
        return 1;
      }
      g_strlcpy(lab.text, t, sizeof lab.text);
    }
    bool blank = true;
    for (const char *p = lab.text; *p; p++)
      if (!g_ascii_isspace(*p))
        blank = false;
    // A label with no text needs no position, so unused rows do not stop the apply.
    if (blank)
      continue;
    GtkWidget *pe = slot(ed->label_pos_entries, i);
    double x, y;
    if (pe == nullptr || !parse_position(pe, &x, &y)) {
      if (pe != nullptr)
        invalid_position(pe);
      return 1;
    }
    lab.x = x;
    lab.y = y;
    GtkWidget *jc = slot(ed->label_justify_combos, i);
    if (is_combo(jc))
      lab.justify = static_cast<char>(gtk_combo_box_get_active(GTK_COMBO_BOX(jc)));
  }
  return 0;
}

// Step 7, as step 6 for the arrows' two points.
int apply_arrows(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  for (int i = 0; i < ed->n_arrows && i < spec->n_arrows; i++) {
    PlotArrow &a = spec->arrows[i];
    GtkWidget *from = slot(ed->arrow_from_entries, i);
    if (from == nullptr)
      continue;
    double x, y;
    bool ok = parse_position(from, &x, &y);
    if (ok) {
      a.x0 = x;
      a.y0 = y;
    }
    auto *head = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(from), "arrow_check"));
    auto *dots = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(from), "dots_check"));
    // Bit 1 is the head and bit 2 the dots, changed separately: flags of 3 with dots switched off
    // become 1. Both are stored before the stop for a bad start point, so the ticks are not lost.
    if (head != nullptr)
      a.flags = toggle_on(head) ? (a.flags | 1) : (a.flags & ~1);
    if (dots != nullptr)
      a.flags = toggle_on(dots) ? (a.flags | 2) : (a.flags & ~2);
    if (!ok) {
      invalid_position(from);
      return 1;
    }
    auto *to = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(from), "pos_2"));
    if (to != nullptr) {
      if (!parse_position(to, &x, &y)) {
        invalid_position(to);
        return 1;
      }
      a.x1 = x;
      a.y1 = y;
    }
  }
  return 0;
}

void apply_bars(PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  if (!toggle_on(ed->bars_check)) {
    plotspec_remove_bars(spec);
    return;
  }
  double xmin = -1, xmax = -1, ymin = -1, ymax = -1;
  // The coordinates come from the plot window, so bars cover what is on show. On failure the check
  // is unticked, so it does not claim bars the plot does not have.
  int err = plot_get_coordinates(ed->plot, &xmin, &xmax, &ymin, &ymax);
  if (err) {
    gui_errmsg(err);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->bars_check), FALSE);
    return;
  }
  int pos = is_combo(ed->bars_combo) ? gtk_combo_box_get_active(GTK_COMBO_BOX(ed->bars_combo)) : 0;
  const char *fname = pos == 0                                    ? plot_bars_nber_file()
                      : pos == 1 && ed->user_bars_file != nullptr ? ed->user_bars_file
                                                                  : nullptr;
  // "other..." without a file chosen names no file, and the bars already in the spec are left as
  // they are.
  if (fname == nullptr)
    return;
  // bars span the y range: an automatic one is fixed at what the window shows (the core
  // sets it only once the file has been read, so a bad file leaves the range alone)
  GtkWidget *yauto = ed->axis_controls[1].auto_radio;
  // A manual y range is taken from the spec, where apply_axes has stored it earlier in the same
  // apply. That is why the bars come after the axes.
  if (yauto != nullptr && !toggle_on(yauto)) {
    ymin = spec->ranges[1][0];
    ymax = spec->ranges[1][1];
  }
  err = plotspec_add_bars_info(spec, xmin, xmax, ymin, ymax, fname);
  if (err) {
    gui_errmsg(err);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->bars_check), FALSE);
  }
}

// Steps 1 to 13; 0 when the plot was drawn again, else the step that stopped it.
int real_apply(PlotEditor *ed) {
  // Values go straight into the spec step by step. A stop does not take back what earlier steps
  // stored, so the spec may hold part of the changes while the window still shows the old plot.
  PlotSpec *spec = ed->spec;
  for (int i = 0; i < 4; i++)
    if (ed->title_controls[i].entry != nullptr)
      entry_to_gp_string(ed->title_controls[i].entry, &spec->titles[i]);

  if (usable(ed->key_combo)) {
    char *s = combo_box_get_active_text(ed->key_combo);
    spec->key_pos = gp_keyspec_from_string(s);
    g_free(s);
  }

  // The Y2 flag is derived, not edited: it is cleared, the lines go to axis 1, and the flag comes
  // back as soon as one combo says "right". A ticked "one axis" box skips the combos, so the flag
  // stays off.
  spec->flags &= ~PLOT_FLAG_Y2_AXIS;
  for (int i = 0; i < ed->n_lines && i < spec->n_lines; i++)
    spec->lines[i].y_axis = 1;
  if (!toggle_on(ed->one_axis_check)) {
    for (int i = 0; i < ed->n_lines && i < spec->n_lines; i++) {
      GtkWidget *c = slot(ed->y_axis_combos, i);
      if (!is_combo(c))
        continue;
      char *s = combo_box_get_active_text(c);
      // The combo shows translated text, so the comparison must use the same translation of
      // "right".
      if (s != nullptr && std::strcmp(s, _("right")) == 0) {
        spec->lines[i].y_axis = 2;
        spec->flags |= PLOT_FLAG_Y2_AXIS;
      }
      g_free(s);
    }
  }

  int pt = spec->plot_type;
  if ((pt == PLOT_REGULAR || pt == PLOT_QLRTEST || pt == PLOT_USER) && apply_axes(ed))
    return 4;

  apply_lines(ed);

  // The page number is on the notebook only if the tab was built. Without this test, plots with no
  // label or arrow page would go through these steps without controls to read.
  if (g_object_get_data(G_OBJECT(ed->notebook), "labels_page") != nullptr && apply_labels(ed))
    return 6;
  if (g_object_get_data(G_OBJECT(ed->notebook), "arrows_page") != nullptr && apply_arrows(ed))
    return 7;

  if (ed->full_border_check != nullptr)
    spec->border = toggle_on(ed->full_border_check) ? -1 : 3;

  if (ed->grid_check != nullptr) {
    // Both flags are cleared first so that a change from "both" to "horizontal" drops the x grid.
    // Position 0 sets the y grid, 1 the x grid and 2 both, matching gpos in gpt_tab_main.
    spec->flags &= ~(PLOT_FLAG_GRID_X | PLOT_FLAG_GRID_Y);
    if (toggle_on(ed->grid_check)) {
      int g = gtk_combo_box_get_active(GTK_COMBO_BOX(ed->grid_combo));
      if (g == 0 || g == 2)
        spec->flags |= PLOT_FLAG_GRID_Y;
      if (g == 1 || g == 2)
        spec->flags |= PLOT_FLAG_GRID_X;
    }
  }

  if (toggle_on(ed->font_default_check) && spec->font_spec != nullptr && *spec->font_spec) {
    // the next plots take it, and the settings keep it
    if (set_vemzo_png_font(spec->font_spec) == 0)
      update_persistent_graph_font();
    else
      gui_errmsg(E_INVARG);
  }

  if (usable(ed->fit_combo)) {
    int err = set_fit_type_from_combo(ed->fit_combo, spec);
    // With no fit or a loess fit, lines[1] must have no formula, but apply_lines may have put text
    // there from the entry. It is therefore cleared after that step and before the redraw.
    if ((spec->fit_type == PLOT_FIT_NONE || spec->fit_type == PLOT_FIT_LOESS) &&
        ed->fit_formula_entry != nullptr && spec->n_lines > 1) {
      g_free(spec->lines[1].formula);
      spec->lines[1].formula = nullptr;
    }
    if (err)
      return 11;
  }

  if (usable(ed->bars_check))
    apply_bars(ed);

  set_plot_has_y2_axis(ed->plot, (spec->flags & PLOT_FLAG_Y2_AXIS) != 0);
  int err = redisplay_edited_plot(ed->plot);
  // The session is marked changed even if the redraw failed, because the spec has been altered by
  // then.
  if (plot_is_saved(ed->plot))
    mark_session_changed();
  return err ? 13 : 0;
}

void ok_clicked(GtkWidget *w, PlotEditor *ed) {
  // the dialog stays open on an entry that needs correcting
  if (apply_gpt_changes(w, ed) == 0)
    gtk_widget_destroy(ed->dialog);
}

void apply_clicked(GtkWidget *w, PlotEditor *ed) {
  apply_gpt_changes(w, ed);
}

void close_clicked(GtkWidget *, PlotEditor *ed) {
  // Close does no applying: destroying the dialog runs plot_editor_destroy, which takes back
  // additions and removals made since the last apply.
  gtk_widget_destroy(ed->dialog);
}

} // namespace

PlotEditor *plot_editor_from_dialog(GtkWidget *dlg) {
  return dlg != nullptr ? static_cast<PlotEditor *>(g_object_get_data(G_OBJECT(dlg), "editor"))
                        : nullptr;
}

// Returns 0 when the plot was redrawn, else the number of the step that stopped. The copies must
// outlast real_apply and go before control returns: left in place, closing the dialog would put
// the old lines, labels and arrows over the applied ones.
int apply_gpt_changes(GtkWidget *, PlotEditor *ed) {
  int stop = real_apply(ed);
  // the undo point ends with every apply, also one that stopped
  drop_saved_copies(ed);
  return stop;
}

GtkWidget *plot_add_editor(PlotWindow *plot) {
  PlotSpec *spec = plot_get_spec(plot);
  if (spec == nullptr)
    return nullptr;
  // From the moment the "destroy" handler is connected, the dialog owns this object and
  // plot_editor_destroy deletes it. Null is returned, with no dialog made, when the plot has no
  // spec or memory runs out.
  auto *ed = new (std::nothrow) PlotEditor;
  if (ed == nullptr) {
    nomem();
    return nullptr;
  }
  ed->spec = spec;
  ed->plot = plot;
  static const char *caps[] = {N_("Title of plot"), N_("Title for axis"), N_("Title for axis"),
                               N_("Title for axis")};
  for (int i = 0; i < 4; i++) {
    ed->title_controls[i].caption = caps[i];
    ed->title_controls[i].tab = static_cast<short>(i);
  }
  // Stacked bars keep n_lines at 0 and the vectors empty, so the loops over lines do nothing.
  // Otherwise the vectors get one null per line, which the tab builders can fill by index and the
  // apply reads as "no control" where they do not.
  if (spec->plot_type != PLOT_STACKED_BARS && spec->n_lines > 0) {
    ed->n_lines = spec->n_lines;
    for (auto *v :
         {&ed->formula_entries, &ed->legend_entries, &ed->style_combos, &ed->dash_combos,
          &ed->width_spins, &ed->color_buttons, &ed->point_size_spins, &ed->y_axis_combos})
      v->assign(spec->n_lines, nullptr);
  }
  ed->n_labels = spec->n_labels;
  ed->label_text_entries.assign(spec->n_labels, nullptr);
  ed->label_justify_combos.assign(spec->n_labels, nullptr);
  ed->label_pos_entries.assign(spec->n_labels, nullptr);
  ed->n_arrows = spec->n_arrows;
  ed->arrow_from_entries.assign(spec->n_arrows, nullptr);

  GtkWidget *shell = plot_get_shell(plot);
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo plot controls"), shell, DLG_RESIZABLE);
  ed->dialog = dlg;
  if (shell != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(shell));
    // a plot window hides first when it is destroyed: the editor goes then, while the
    // spec it puts its undo copies back into still exists
    g_signal_connect_object(shell, "hide", G_CALLBACK(gtk_widget_destroy), dlg, G_CONNECT_SWAPPED);
  }
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_set_spacing(GTK_BOX(ca), 2);
  g_object_set_data(G_OBJECT(dlg), "editor", ed);
  // Connected before the tabs are built, so a dialog destroyed at whatever point still frees its
  // editor.
  g_signal_connect(dlg, "destroy", G_CALLBACK(plot_editor_destroy), ed);
  ed->notebook = gtk_notebook_new();
  gtk_box_pack_start(GTK_BOX(ca), ed->notebook, TRUE, TRUE, 0);

  // The builders rely on what is set above: the notebook must exist, and the axis tabs find their
  // title entry through the tab numbers and captions. Position 0 for the later tabs means
  // "append".
  gpt_tab_main(ed);
  gpt_tab_XY(ed, spec, 0);
  gpt_tab_XY(ed, spec, 1);
  if (spec->flags & PLOT_FLAG_Y2_AXIS)
    gpt_tab_XY(ed, spec, 2);
  if (spec->lines != nullptr && spec->plot_type != PLOT_BARS &&
      spec->plot_type != PLOT_STACKED_BARS)
    gpt_tab_lines(ed, spec, 0);
  if (plot_is_mouseable(plot)) {
    gpt_tab_labels(ed, spec, 0);
    gpt_tab_arrows(ed, spec, 0);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  GtkWidget *b = apply_button(aa);
  g_signal_connect(b, "clicked", G_CALLBACK(apply_clicked), ed);
  gtk_widget_grab_default(b);
  b = close_button(aa);
  g_signal_connect(b, "clicked", G_CALLBACK(close_clicked), ed);
  b = ok_button(aa);
  g_signal_connect(b, "clicked", G_CALLBACK(ok_clicked), ed);
  context_help_button(aa, 166);

  // Comes after the line tab, whose legend entries it reads; earlier it would find none and grey
  // out the key.
  set_keyspec_sensitivity(ed);
  gtk_widget_show_all(dlg);
  return dlg;
}
