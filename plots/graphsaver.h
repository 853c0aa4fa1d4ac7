// The PDF and EPS export dialog: size (inches or centimetres), line-width
// factor, font and colour or monochrome become one cairo terminal line for the
// exported copy; a successful save makes them the defaults of the next export.
#pragma once

#include <cstddef>

struct PlotSpec;
typedef struct _GtkWidget GtkWidget;

// Lives while the dialog is open (in the opening call's frame).
struct GraphSaver {
  GtkWidget *dialog;
  PlotSpec *spec;       // term_code GP_TERM_PDF or GP_TERM_EPS
  int mono;             // 1 monochrome
  int remember;         // 1 when size and font size may become the next defaults
  double width, height; // inches
  char font[64];
  int fontsize;
  double lw_factor;
  GtkWidget *width_in, *height_in, *width_cm, *height_cm;
};

// Room for a terminal line from saver_make_term_string.
constexpr size_t GRAPH_SAVER_TERMLEN = 264;

// Fills gs from the remembered defaults and the size rules for spec (a map
// shown in a window sizes by the window's pixel ratio; letterbox, large and
// extra large plots have sizes of their own). No widgets are made.
void graph_saver_init(GraphSaver *gs, PlotSpec *spec);

// Builds, shows and runs the dialog over parent until it is closed; on return
// spec's PLOT_FLAG_MONO is cleared.
void pdf_ps_dialog(PlotSpec *spec, GtkWidget *parent);

// Writes gs's terminal line into buf (GRAPH_SAVER_TERMLEN bytes), in the C
// numeric locale, e.g. "set term pdfcairo noenhanced font \"Sans,12\" size
// 5in,3.5in"; sets or clears PLOT_FLAG_MONO in the PlotSpec by gs->mono.
void saver_make_term_string(GraphSaver *gs, char *buf);

// The file chooser's FC_SAVE_GRAPHIC: the plot written to fname with gs's
// terminal line; on success the choices become the next defaults (size and
// font size only when gs->remember). 0 or the error (shown).
int save_graphic_to_file(GraphSaver *gs, const char *fname);

PlotSpec *graph_saver_get_plotspec(GraphSaver *gs);

// The font as "Name Size", in a static buffer.
const char *pdf_ps_saver_current_font(GraphSaver *gs);
// Takes the font chooser's "Name Size": an empty name is ignored; name and
// size are taken only when the size is above 1.
void pdf_ps_saver_set_fontname(GraphSaver *gs, const char *fontname);

// Back to the defaults of a new run (5 by 3.5 inches, "Sans" 12, line width 1,
// colour): for tests.
void graph_saver_reset_defaults(void);
