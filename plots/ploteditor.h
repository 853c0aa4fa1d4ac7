// The plot editor: the dialog in which a plot window's PlotSpec is changed (main and axis
// tabs here; the Lines, Labels and Arrows tabs and the colour buttons in their own module),
// and the apply that reads the controls back and has the plot drawn again.
#pragma once

#include <vector>

#include <vemzo/plot.h>

struct PlotWindow;
typedef struct _GtkWidget GtkWidget;

// One axis tab's range and log-scale controls; NULL where not built.
struct AxisControls {
  int axis; // 0 x, 1 y, 2 y2
  GtkWidget *auto_radio;
  GtkWidget *min_entry;
  GtkWidget *max_entry;
  GtkWidget *log_base_entry; // the entry inside the base combo
};

// A title entry: record i edits PlotSpec.titles[i] (plot title, x, y, y2 label).
struct TitleControl {
  const char *caption; // untranslated
  short tab;           // 0 main, 1 X-axis, 2 Y-axis, 3 Y2-axis
  GtkWidget *entry;
};

// One open editor, made by plot_add_editor and freed when its dialog is destroyed. Widget
// pointers are borrowed (the dialog owns the widgets); the vectors, the saved copies and
// the bars path belong to the record. The per-line vectors hold one slot per line the
// editor knows (n_lines counts the live ones: a removal only lowers the count); a
// control that is not shown stays NULL.
struct PlotEditor {
  GtkWidget *dialog = nullptr;
  GtkWidget *notebook = nullptr;
  PlotSpec *spec = nullptr;       // owned by the plot window
  char *user_bars_file = nullptr; // g_malloc'd; a bars file chosen in this editor
  int bars_choice = -1;           // -1 until built; 0 NBER file, 1 the user's file
  std::vector<GtkWidget *> formula_entries, legend_entries, style_combos, dash_combos, width_spins,
      color_buttons, point_size_spins, y_axis_combos;
  GtkWidget *fit_formula_entry = nullptr; // fitted line's entries when the Lines tab shows one
  GtkWidget *fit_legend_entry = nullptr;
  std::vector<GtkWidget *> label_text_entries, label_justify_combos, label_pos_entries;
  // each arrow's start entry; "pos_2" (end entry), "arrow_check" and "dots_check" hang on it
  std::vector<GtkWidget *> arrow_from_entries;
  GtkWidget *key_combo = nullptr, *fit_combo = nullptr, *full_border_check = nullptr,
            *grid_check = nullptr, *grid_combo = nullptr, *one_axis_check = nullptr,
            *bars_check = nullptr, *font_default_check = nullptr, *bars_combo = nullptr;
  int n_lines = 0, n_labels = 0, n_arrows = 0;
  AxisControls axis_controls[3] = {};
  TitleControl title_controls[4] = {};
  // undo point: -1 when nothing is saved, else the count saved with the copy
  int saved_n_lines = -1, saved_n_labels = -1, saved_n_arrows = -1;
  PlotLine *saved_lines = nullptr; // deep copies (own their strings)
  PlotLabel *saved_labels = nullptr;
  PlotArrow *saved_arrows = nullptr;
  PlotWindow *plot = nullptr; // the window whose spec is edited
};

// Builds and shows the editor of the window's plot; NULL (after "Out of memory!") when it
// cannot be made. The caller keeps the dialog in PlotWindow.editor.
GtkWidget *plot_add_editor(PlotWindow *plot);

// The editor record of an editor's dialog (object data "editor"), or NULL.
PlotEditor *plot_editor_from_dialog(GtkWidget *dlg);

// Reads the controls into the PlotSpec in a fixed order and has the plot drawn again. Returns 0
// when the apply ran to the redraw; non-zero when it stopped at an entry that does not parse
// (the entry selected, the error shown) or a fit that cannot be computed. The Apply, OK and
// Enter handlers call it; OK closes the dialog only on 0.
int apply_gpt_changes(GtkWidget *w, PlotEditor *ed);

// Undo point: before the first addition or removal of lines (labels, arrows) since the last
// apply, the tabs call these to keep a deep copy of the PlotSpec's array and count; closing the
// dialog puts the copy back, an apply drops it.
int plot_editor_save_lines(PlotEditor *ed);
int plot_editor_save_labels(PlotEditor *ed);
int plot_editor_save_arrows(PlotEditor *ed);

// Entry <-> spec conversions.
// Frees *slot and sets it to a copy of the entry's text, or NULL for an empty entry.
void entry_to_gp_string(GtkWidget *w, char **slot);
// Empty text: nothing; "NA": NaN; else ',' read as '.', checked in the C numeric locale.
// Returns 0 when *slot was set or left alone on purpose, 1 for text that is not a number
// (the library's message shown, *slot unchanged). A non-finite value is not stored.
int entry_to_gp_double(GtkWidget *w, double *slot);
// The text entry_to_gp_double reads back: "NA" for NaN/inf, "%.1f" for a whole number
// ("5.0"), else "%.10g". The caller frees it with g_free.
char *gp_entry_text_for_double(double x);
// The reading of entry_to_gp_double on a text: 0 with *slot set (NaN for "NA") or left
// alone (empty text, or a number that is not finite); 1 for text that is not a number, the
// library's message set and *slot unchanged.
int gp_double_from_text(const char *text, double *slot);
// Writes gp_entry_text_for_double(x) into the entry (nothing for a non-entry).
void double_to_gp_entry(double x, GtkWidget *w);
// Cuts a title at a "(left)" / "(right)" side marker (translated), in place.
void strip_lr(char *s);

// Fitted line.
// The fit type the fit combo shows: position 6 is PLOT_FIT_LINLOG when the combo carries
// "no-semilog"; 0 for NULL or a non-combo.
int ftype_from_selected(GtkWidget *combo);
// The same on a position: position 6 stands for PLOT_FIT_LINLOG when semilog is left out.
int fit_type_from_position(int pos, bool no_semilog);
// The combo position of a fit type with semilog (no_semilog) or linear-log (no_linlog)
// left out of the list; 0 ("none") for a type that is not listed.
int fit_position_for_type(int type, bool no_semilog, bool no_linlog);
// Applies the combo's fit type to spec ("oldfit" on the combo is the one applied last):
// 0, or the library's error after its message was shown (the fit then switched off).
int set_fit_type_from_combo(GtkWidget *combo, PlotSpec *spec);
void fit_type_changed(GtkWidget *combo, PlotEditor *ed);

// Shaded bars.
void plot_bars_changed(GtkWidget *combo, PlotEditor *ed);
// The file chooser's answer for a bars file: a readable path, or NULL when cancelled.
void set_plotbars_filename(const char *path, PlotEditor *ed);
// The installation's NBER recession file ("data/plotbars/nber.txt" under the data folder).
const char *plot_bars_nber_file(void);

// The key combo is sensitive when the plot is no boxplot and some legend holds text. The
// Lines tab's legend entries call it on every change.
void set_keyspec_sensitivity(PlotEditor *ed);

// Layout helpers the tabs share.
// Appends a page titled title whose content is a box with a 10-pixel border; returns the box.
GtkWidget *gp_page_vbox(GtkWidget *notebook, const char *title);
// A grid with row and column spacing 5, packed into box without expanding.
GtkWidget *gp_dialog_table(int rows, int cols, GtkWidget *box);
// Wraps a page box in a vertically scrolling window; returns the scroller.
GtkWidget *scroller_page(GtkWidget *box);
// A right-aligned caption in column 1 of the 1-based row.
void print_field_label(GtkWidget *table, int row, const char *text);
// Connects Enter in an entry (or spin button) to apply_gpt_changes.
void plot_editor_apply_on_enter(GtkWidget *entry, PlotEditor *ed);
