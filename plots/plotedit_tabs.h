// The plot editor's Lines, Labels and Arrows tabs: one block of controls per plot line,
// label and arrow, rebuilt in place when one is added or removed.
#pragma once

#include <string>

struct PlotEditor;
struct PlotSpec;
typedef struct _GtkWidget GtkWidget;

// Tab builders: the page is appended for pos below 1, else inserted at pos; its page number
// is kept on the notebook as "lines_page", "labels_page" or "arrows_page".
void gpt_tab_lines(PlotEditor *ed, PlotSpec *spec, int pos);
void gpt_tab_labels(PlotEditor *ed, PlotSpec *spec, int pos);
void gpt_tab_arrows(PlotEditor *ed, PlotSpec *spec, int pos);

// The caption of line i in column 0 of the 1-based row.
void print_line_label(GtkWidget *table, int row, PlotSpec *spec, int i);
// A "Remove" button in column 0 of the row for item index of kind 0 line, 1 label,
// 2 arrow.
void item_remove_button(GtkWidget *table, int row, PlotEditor *ed, int index, int kind);

// The formula an added line gets from what the user typed: '^' written "**", surrounding
// blanks removed and, when the locale's decimal separator (decpoint) is a comma, a comma
// between two digits read as a decimal point (other commas separate arguments).
std::string gp_formula_from_user(const char *text, char decpoint);

// Adds a formula line to the editor's spec as the add-line dialog's OK does; 0, or 1 for an
// empty formula ("No formula was given" shown), E_ALLOC ("Out of memory!" shown).
int editor_add_formula_line(PlotEditor *ed, const char *text);

// Handlers of the tabs' buttons.
void add_line_callback(GtkWidget *w, PlotEditor *ed);
void add_label_callback(GtkWidget *w, PlotEditor *ed);
void add_arrow_callback(GtkWidget *w, PlotEditor *ed);
void remove_line(GtkWidget *button, PlotEditor *ed);
void remove_label(GtkWidget *button, PlotEditor *ed);
void remove_arrow(GtkWidget *button, PlotEditor *ed);
// On a style combo: the line and point controls follow the style chosen.
void adjust_line_controls(GtkWidget *combo, void *unused);

// The display name of a style code (translated; "lines", "points"...), and its inverse
// (0 for a name that is none of them).
const char *gp_style_display_name(int code);
int gp_style_index_from_display_name(const char *name);
// The translated justification text of 0 left, 1 centre, 2 right.
const char *gp_justification_string(int j);
// The point-type combo position a line shows by default: its line type - 1, or i when the
// line type is -2.
int default_point_position(const PlotSpec *spec, int i);
