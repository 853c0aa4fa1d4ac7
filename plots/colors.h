// The plot dialogs' colour and font choosers: line and box colour buttons with their
// colour dialog, the main window's colour tool, and the one graph font chooser the plot
// editor, the export dialog, the plot menu and the preferences share.
#pragma once

#include <gtk/gtk.h>

struct PlotSpec;
struct PlotEditor;
struct PlotWindow;
struct GraphSaver;

// A 16 x 16 image filled with the colour (alpha 255 - transparency); NULL without memory.
GtkWidget *get_image_for_color(unsigned int color);

// The colour button of line i, or NULL when the line gets none (line type 0, a negative
// line type other than -2, or a palette index not below spec->n_lines). It carries "image"
// and "plotspec"; clicking it opens graph_color_selector for the line. A chosen colour
// hangs on it as "rgb" (unsigned int*, freed with the button) until the apply reads it.
GtkWidget *line_color_button(PlotSpec *spec, int i);

// A colour button for the box fill colour (index 99): shows get_boxcolor().
GtkWidget *box_color_button(void);

// Opens the colour dialog for a colour button: index 99 is the box fill colour, any other
// the line of that index. The dialog is modal; OK stores the colour (see above) or sets
// the box colour at once.
void graph_color_selector(GtkWidget *button, int index);
// "Reset to default" beside the box colour button: the palette back to its defaults, the
// button's image redrawn and the palette kept in the settings.
void boxcolor_default_callback(GtkWidget *reset_button, GtkWidget *color_button);
// The colour a button carries as "rgb", if any: 1 and *color, else 0.
int color_button_get_rgb(GtkWidget *button, unsigned int *color);

// The main window's "Color tool": a colour dialog whose "Copy color string" puts the
// colour's text on the clipboard and stays open.
void show_color_tool(void);
// The text the colour tool copies for a colour (print_rgb_hash), into buf (12 bytes).
char *color_tool_text(char *buf, unsigned int color);

// The graph font chooser (at most one; a second request presents it). Each call returns
// after the chooser is gone.
// Plot editor: the button reads "font: NAME" and spec->font_spec gets the name.
void graph_font_selector(GtkWidget *button, PlotEditor *ed);
// Export dialog: the button reads "font: NAME" and the saver gets the name.
void pdf_font_selector(GtkWidget *button, GraphSaver *gs);
// Plot window menu: the window gets the name (activate_plot_font_choice).
void plot_show_font_selector(PlotWindow *plot, const char *font);
// Preferences: the button's label becomes the name and it is the library's plot font.
void png_font_selector(GtkWidget *button, GtkWidget *w);
// The open chooser, or NULL (tests use it to answer the dialog).
GtkWidget *graph_font_chooser(void);

// Keeps the library's current graph font in the Png_font setting, and its changed colours
// in Gp_extra_colors.
void update_persistent_graph_font(void);
void update_persistent_graph_colors(void);
