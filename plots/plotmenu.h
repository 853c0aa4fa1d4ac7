// The plot window's menu (right click and the toolbar's Menu button) and the
// savers that write a plot in another format: through the file chooser, as
// the export dialog's preview and save, to the clipboard, the printer and
// the PDF viewer.
#pragma once

#include <vector>

struct PlotWindow;
struct PlotSpec;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

// The (untranslated) labels of the items the menu of plot offers now, in menu
// order: the zoomed list or the full one, each item kept or left out by the
// plot's type, flags and the window's state. The menu's own rows are made
// from this list.
std::vector<const char *> plot_menu_items(const PlotWindow *plot);

// Makes the plot window's menu anew into plot->popup (set back to NULL when
// the menu goes). "Save as Windows metafile (EMF)...", "Copy to clipboard"
// and "Print" carry the submenu "color" / "monochrome".
void build_plot_menu(PlotWindow *plot);

// Runs the menu item's action on the window's shown plot (the collection's
// current one). The item is told by its label. Always TRUE.
int plot_popup_activated(GtkWidget *item, PlotWindow *plot);

// The text of a menu item's label.
const char *menu_item_get_text(GtkWidget *item);

// Opens the plot editor, or raises the open one; "Couldn't access graph info"
// for a plot without lines (plot->err becomes 1). 0 or 1.
int start_editing_png_plot(PlotWindow *plot);

// The font chooser's choice ("Name Size") applied to the plot's terminal line:
// the plot file is rewritten (a new file renamed over it, lines of any length
// copied whole) and drawn again. A terminal line without a font clause cannot
// take one: error 2 shown, the file unchanged. 0 or the error (shown).
int activate_plot_font_choice(PlotWindow *plot, const char *fontname);

// Writes the plot in the format of plot->spec->term_code (GP_TERM_PNG, _EMF,
// _PDF, _EPS, _SVG) to fname (the file chooser's FC_SAVE_GRAPH). 0 or the
// error (shown).
int save_graph_to_file(PlotWindow *plot, const char *fname);

// Copies the plot to the clipboard as PNG and SVG (print 0), or prints it
// (print 1; with pdfname set, printed to that PDF file without a dialog).
// 0 or the error (shown).
int win32_process_graph(PlotWindow *plot, int print, const char *pdfname = nullptr);

// Writes the plot as "vemzotmp.pdf" in the dot directory and opens it in the
// desktop's PDF viewer. 0 or the error (shown).
int graph_display_pdf(PlotWindow *plot);

// The export dialog's preview: the plot drawn with termstr into "vemzotmp.pdf"
// or, for GP_TERM_EPS, "vemzotmp.eps" in the dot directory and opened in the
// viewer. 0 or the error (shown).
int saver_preview_graph(PlotSpec *spec, const char *termstr);
// The export dialog's save: the plot drawn with termstr into fname. 0 or the
// error (gnuplot's shown).
int saver_save_graph(PlotSpec *spec, const char *termstr, const char *fname);

// The file suffix (".png", ".pdf", ".eps", ".emf", ".svg") of a terminal code,
// or NULL; what the file chooser adds to a graph's name.
const char *plot_term_extension(int term_code);
