// The PDF and EPS export dialog: the user's size, line width, font and colour
// choice become the cairo terminal line of the exported copy of the plot.
#include "plots/graphsaver.h"

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "plots/colors.h"
#include "plots/plotmenu.h"
#include "plots/plotwin.h"

#include "vemzo/numlocale.h"
#include "vemzo/plot.h"

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The defaults of the next export, changed only by a successful save.
double pwidth = 5.0, pheight = 3.5;
// The size matches GraphSaver.font, so a name copied in either direction between the two is not
// cut.
char saved_font[64] = "Sans";
int saved_fontsize = 12;
double saved_lw_factor = 1.0;
int saved_mono = 0;

constexpr double CM_PER_INCH = 2.54;

// Serves all four size spins. The size is kept in inches only, and a centimetre entry is
// converted. Typing 10 in the cm width stores 10 / 2.54 = 3.937... in gs->width, while the inch
// spin merely displays 3.94.
void set_dim_callback(GtkWidget *spin, GraphSaver *gs) {
  double val = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
  // each change sets the other unit's spin, whose own signal is held back
  auto follow = [gs](GtkWidget *other, double v) {
    // Without the block, setting the partner spin would re-enter this callback, which would
    // convert back and overwrite the value just stored. Matching on both function and gs holds
    // back this handler alone.
    g_signal_handlers_block_by_func(other, reinterpret_cast<gpointer>(set_dim_callback), gs);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(other), v);
    g_signal_handlers_unblock_by_func(other, reinterpret_cast<gpointer>(set_dim_callback), gs);
  };
  if (spin == gs->width_in) {
    gs->width = val;
    follow(gs->width_cm, val * CM_PER_INCH);
  } else if (spin == gs->height_in) {
    gs->height = val;
    follow(gs->height_cm, val * CM_PER_INCH);
  } else if (spin == gs->width_cm) {
    gs->width = val / CM_PER_INCH;
    follow(gs->width_in, gs->width);
  } else if (spin == gs->height_cm) {
    gs->height = val / CM_PER_INCH;
    follow(gs->height_in, gs->height);
  }
}

void set_lw_callback(GtkWidget *spin, GraphSaver *gs) {
  gs->lw_factor = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
}

// Connected to the monochrome radio only. Its "toggled" signal comes both when it is chosen and
// when the colour radio takes over, so one connection covers both choices.
void set_color_mode(GtkWidget *mono_radio, GraphSaver *gs) {
  gs->mono = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(mono_radio)) ? 1 : 0;
}

// Uses the choices as they stand now and leaves the remembered defaults alone, since those change
// only in save_graphic_to_file.
void preview_callback(GtkWidget *, GraphSaver *gs) {
  char termstr[GRAPH_SAVER_TERMLEN];
  saver_make_term_string(gs, termstr);
  fprintf(stderr, "termstr: '%s'\n", termstr);
  saver_preview_graph(gs->spec, termstr);
}

// Hands gs to the file chooser as its data. The chosen name comes back through
// save_graphic_to_file, so gs has to outlive the chooser.
void pdf_ps_save_callback(GtkWidget *, GraphSaver *gs) {
  file_selector_with_parent(FC_SAVE_GRAPHIC, FC_SRC_OTHER, gs, gs->dialog);
}

void font_button_callback(GtkWidget *button, GraphSaver *gs) {
  pdf_font_selector(button, gs);
}

GtkWidget *size_spin(double lo, double hi, double val, GraphSaver *gs, const char *name) {
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, 0.01);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), val);
  // the spins are told apart by their accessible names
  gtk_widget_set_name(spin, name);
  atk_object_set_name(gtk_widget_get_accessible(spin), name);
  // Connected after the starting value is set, because the callback compares the spin with the
  // pointers in gs, and those are filled in only after this function returns.
  g_signal_connect(spin, "value-changed", G_CALLBACK(set_dim_callback), gs);
  return spin;
}

// For plots with a size of their own. The font is scaled with truncation, so 12 becomes 9 (from
// 9.6). Clearing remember keeps that out of the defaults; otherwise each such export would start
// from the last one's reduced size, 12, then 9, then 7.
void shrink_font(GraphSaver *gs) {
  gs->remember = 0;
  gs->fontsize = static_cast<int>(gs->fontsize * 0.8);
}

} // namespace

void graph_saver_reset_defaults(void) {
  pwidth = 5.0;
  pheight = 3.5;
  g_strlcpy(saved_font, "Sans", sizeof saved_font);
  saved_fontsize = 12;
  saved_lw_factor = 1.0;
  saved_mono = 0;
}

// The remembered defaults go in first and the rules for special plots then override the size. The
// widget pointers stay null until pdf_ps_dialog fills them.
void graph_saver_init(GraphSaver *gs, PlotSpec *spec) {
  *gs = GraphSaver{};
  gs->spec = spec;
  gs->mono = saved_mono;
  gs->remember = 1;
  g_strlcpy(gs->font, saved_font, sizeof gs->font);
  gs->fontsize = saved_fontsize;
  gs->lw_factor = saved_lw_factor;
  gs->width = pwidth;
  gs->height = pheight;
  auto *plot = static_cast<PlotWindow *>(spec->plot_window);
  if (spec->plot_type == PLOT_GEOPLOT && plot != nullptr) {
    double pw = 0, ph = 0;
    plot_get_pixel_dims(plot, &pw, &ph);
    if (pw > 0 && ph > 0) {
      // r is height over width. A shape taller than 17:11 is fitted to a height of 8.5 inches,
      // other shapes to a width of 5.5. A window of 600 by 1200 pixels gives r = 2 and 4.25 by 8.5
      // inches; 800 by 600 gives 5.5 by 4.125. At exactly 17:11 both rules give 5.5 by 8.5, so
      // there is no jump between them.
      double r = ph / pw;
      if (r > 17.0 / 11.0) {
        gs->width = 8.5 / r, gs->height = 8.5;
      } else {
        gs->width = 5.5, gs->height = 5.5 * r;
      }
      shrink_font(gs);
      return;
    }
  }
  // The first matching test wins, so a letterbox flag outranks the large flags, and the plot type
  // counts only when none of the three flags is set.
  if (spec->flags & PLOT_FLAG_LETTERBOX) {
    gs->width = 5.3125, gs->height = 35.0 / 12.0;
  } else if (spec->flags & PLOT_FLAG_LARGE) {
    gs->width = 5.3125, gs->height = 3.71875;
    shrink_font(gs);
  } else if (spec->flags & PLOT_FLAG_EXTRA_LARGE) {
    gs->width = gs->height = 5.3125;
    shrink_font(gs);
  } else if (spec->plot_type == PLOT_ROOTS || spec->plot_type == PLOT_ELLIPSE) {
    // A square whose side is the remembered height, 3.5 inches until a save changes it.
    gs->width = gs->height = pheight;
  }
}

// Called for each preview and each save, so it always reflects the current state of gs. With an
// EPS plot, monochrome, Sans 12, line width 2 and 5 by 3.5 inches the result is: set term epscairo
// noenhanced dashed font "Sans,12" linewidth 2 size 5in,3.5in.
void saver_make_term_string(GraphSaver *gs, char *buf) {
  const char *term = gs->spec->term_code == GP_TERM_EPS
                         ? (gs->mono ? "epscairo noenhanced dashed" : "epscairo noenhanced")
                         : (gs->mono ? "pdfcairo noenhanced dashed" : "pdfcairo noenhanced");
  // A comma locale would print 3.5 as 3,5, and the comma is what separates width from height in
  // the size option. The pop below must be reached on each path through the function.
  vemzo_push_c_numeric_locale();
  char fontpart[96];
  snprintf(fontpart, sizeof fontpart, "font \"%s,%d\"", gs->font, gs->fontsize);
  char lwpart[32] = "";
  if (gs->lw_factor != 1.0)
    snprintf(lwpart, sizeof lwpart, " linewidth %g", gs->lw_factor);
  // The flag is cleared as well as set, so switching back to colour after a monochrome preview
  // takes effect.
  if (gs->mono)
    gs->spec->flags |= PLOT_FLAG_MONO;
  else
    gs->spec->flags &= ~PLOT_FLAG_MONO;
  snprintf(buf, GRAPH_SAVER_TERMLEN, "set term %s %s%s size %gin,%gin", term, fontpart, lwpart,
           gs->width, gs->height);
  vemzo_pop_c_numeric_locale();
}

// The defaults are touched only after saver_save_graph succeeds, so a failed save leaves the next
// dialog as it was.
int save_graphic_to_file(GraphSaver *gs, const char *fname) {
  char termstr[GRAPH_SAVER_TERMLEN];
  saver_make_term_string(gs, termstr);
  int err = saver_save_graph(gs->spec, termstr, fname);
  if (err == 0) {
    // Only the size and font size depend on remember. The font name, line width and colour choice
    // carry over even from a plot with its own size rules.
    if (gs->remember) {
      pwidth = gs->width;
      pheight = gs->height;
      saved_fontsize = gs->fontsize;
    }
    g_strlcpy(saved_font, gs->font, sizeof saved_font);
    saved_lw_factor = gs->lw_factor;
    saved_mono = gs->mono;
  }
  return err;
}

PlotSpec *graph_saver_get_plotspec(GraphSaver *gs) {
  return gs != nullptr ? gs->spec : nullptr;
}

// Each call overwrites the text of the one before, so a caller that needs it for longer must copy
// it.
const char *pdf_ps_saver_current_font(GraphSaver *gs) {
  static char fontname[80];
  snprintf(fontname, sizeof fontname, "%s %d", gs->font, gs->fontsize);
  return fontname;
}

// Splits at the last space or comma, so names containing spaces survive: "DejaVu Sans 10" gives
// "DejaVu Sans" and 10. For "Sans, 12" the split leaves "Sans,", and the loop below strips the
// comma.
void pdf_ps_saver_set_fontname(GraphSaver *gs, const char *fontname) {
  if (fontname == nullptr)
    return;
  // "Name Size" or "Name,Size": the size is the last word
  std::string s(fontname);
  size_t cut = s.find_last_of(" ,");
  std::string name = cut == std::string::npos ? s : s.substr(0, cut);
  int size = cut == std::string::npos ? 0 : atoi(s.c_str() + cut + 1);
  while (!name.empty() && (name.back() == ' ' || name.back() == ','))
    name.pop_back();
  // Font name and size are replaced together or not at all. Text without a separator, or with a
  // last word that is not a number, yields size 0 and is dropped, as is a name too long for
  // gs->font.
  if (name.empty() || size <= 1 || name.size() >= sizeof gs->font)
    return;
  g_strlcpy(gs->font, name.c_str(), sizeof gs->font);
  gs->fontsize = size;
}

void pdf_ps_dialog(PlotSpec *spec, GtkWidget *parent) {
  // The signal handlers below keep a pointer to this local, so the function must not return while
  // the dialog still exists.
  GraphSaver gs;
  graph_saver_init(&gs, spec);
  char *title = g_strdup_printf("vemzo: %s", _("save graph"));
  gs.dialog = vemzo_dialog_new(title, parent, DLG_BLOCKING);
  g_free(title);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(gs.dialog));

  GtkWidget *w = gtk_label_new(spec->term_code == GP_TERM_EPS ? _("EPS file") : _("PDF file"));
  gtk_box_pack_start(GTK_BOX(vbox), w, FALSE, FALSE, 5);
  w = gtk_label_new(_("Plot dimensions:"));
  gtk_box_pack_start(GTK_BOX(vbox), w, FALSE, FALSE, 5);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("width")), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("height")), 1, 0, 1, 1);
  // The limits of both units agree (1.5 in = 3.81 cm, 10 in = 25.4 cm), so a value accepted by one
  // spin is not clamped by the other.
  gs.width_in = size_spin(1.5, 10, gs.width, &gs, "width-inches");
  gs.height_in = size_spin(1.5, 10, gs.height, &gs, "height-inches");
  gs.width_cm = size_spin(3.81, 25.4, gs.width * CM_PER_INCH, &gs, "width-cm");
  gs.height_cm = size_spin(3.81, 25.4, gs.height * CM_PER_INCH, &gs, "height-cm");
  gtk_grid_attach(GTK_GRID(grid), gs.width_in, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gs.height_in, 1, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("inches")), 2, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gs.width_cm, 0, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gs.height_cm, 1, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("cm")), 2, 2, 1, 1);
  gtk_box_pack_start(GTK_BOX(vbox), grid, FALSE, FALSE, 5);
  vbox_add_hsep(vbox);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("line width factor")), FALSE, FALSE, 5);
  GtkWidget *lw = gtk_spin_button_new_with_range(0.5, 12, 0.1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(lw), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(lw), gs.lw_factor);
  gtk_widget_set_name(lw, "line-width-factor");
  atk_object_set_name(gtk_widget_get_accessible(lw), "line-width-factor");
  g_signal_connect(lw, "value-changed", G_CALLBACK(set_lw_callback), &gs);
  gtk_box_pack_start(GTK_BOX(hbox), lw, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  vbox_add_hsep(vbox);

  char *flabel = g_strdup_printf(_("font: %s"), pdf_ps_saver_current_font(&gs));
  GtkWidget *fb = gtk_button_new_with_label(flabel);
  g_free(flabel);
  g_signal_connect(fb, "clicked", G_CALLBACK(font_button_callback), &gs);
  gtk_box_pack_start(GTK_BOX(vbox), fb, FALSE, FALSE, 5);
  vbox_add_hsep(vbox);

  GtkWidget *color = gtk_radio_button_new_with_label(nullptr, _("color"));
  GtkWidget *mono =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(color), _("monochrome"));
  if (gs.mono)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mono), TRUE);
  // Connected after the initial state is set; gs.mono already holds that state.
  g_signal_connect(mono, "toggled", G_CALLBACK(set_color_mode), &gs);
  gtk_box_pack_start(GTK_BOX(vbox), color, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), mono, FALSE, FALSE, 0);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(gs.dialog));
  GtkWidget *b = gtk_button_new_with_label(_("Preview"));
  g_signal_connect(b, "clicked", G_CALLBACK(preview_callback), &gs);
  gtk_container_add(GTK_CONTAINER(aa), b);
  b = gtk_button_new_with_mnemonic(_("_Save"));
  g_signal_connect(b, "clicked", G_CALLBACK(pdf_ps_save_callback), &gs);
  gtk_container_add(GTK_CONTAINER(aa), b);
  b = gtk_button_new_with_mnemonic(_("_Close"));
  // The swapped form passes the dialog as the first argument, so the dialog is destroyed and not
  // the button.
  g_signal_connect_swapped(b, "clicked", G_CALLBACK(gtk_widget_destroy), gs.dialog);
  gtk_container_add(GTK_CONTAINER(aa), b);

  // blocking: returns once the dialog has been destroyed
  gtk_widget_show_all(gs.dialog);
  // saver_make_term_string may have left the flag set on spec, which outlives this dialog.
  spec->flags &= ~PLOT_FLAG_MONO;
}
