// The plot window: the record of one plot, its toplevel with canvas, status row
// and toolbar, the chain that turns gnuplot's PNG into what the canvas paints,
// collections of quick successive plots paged in one window, and the menu.
#include "plots/plotwin.h"

#include "core/dialogs.h"
#include "core/vemzowin32.h"
#include "plots/gpt_control.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "models/iconview.h"
#include "models/session.h"
#include "plots/plotmenu.h"
#include "plots/plotwin_record.h"
#include "windows/focus.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/plotfile.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

// The allocated path is copied and freed here, so callers have nothing to release. A c_str() taken
// from the unnamed result is valid only until the end of that statement.
std::string plot_dotpath(const char *name) {
  char *p = vemzo_make_dotpath(name);
  std::string s(p);
  g_free(p);
  return s;
}

namespace {

// The first plot of the collection new plots may join.
PlotWindow *plot_collection = nullptr;
// Raised before it is used, so the first collection is number 1. It does not fall when a
// collection closes, which keeps the numbers in the window titles distinct until the count is
// reset.
int collection_count = 0;
GtkWidget *last_shell = nullptr;
std::string last_shown; // the plot file register_graph showed last

// Works out the bits from the spec and assigns the whole value, which also clears
// PLOTFMT_ALL_MARKERS. In a redraw it therefore has to run before render_png, which sets that bit
// again when the labels are part of the image.
void set_plot_format_flags(PlotWindow *plot) {
  const PlotSpec *spec = plot->spec;
  unsigned char f = 0;
  if (spec->titles[0] && *spec->titles[0])
    f |= PLOTFMT_TITLE;
  if (spec->titles[1] && *spec->titles[1])
    f |= PLOTFMT_XLABEL;
  if (spec->titles[2] && *spec->titles[2])
    f |= PLOTFMT_YLABEL;
  if (spec->titles[3] && *spec->titles[3])
    f |= PLOTFMT_Y2LABEL;
  for (int i = 0; i < spec->n_lines; i++)
    if (spec->lines[i].y_axis == 2)
      f |= PLOTFMT_Y2_AXIS;
  if (spec->flags & PLOT_FLAG_POLAR)
    f |= PLOTFMT_POLAR;
  plot->format = f;
}

} // namespace

// Returns a reference that the caller must release, or NULL after an error box. The PNG has one
// fixed name for all plots, so callers delete it once its pixels are in memory.
GdkPixbuf *pixbuf_from_file(void) {
  std::string path = plot_dotpath("vemzotmp.png");
  GError *gerr = nullptr;
  GdkPixbuf *pbuf = gdk_pixbuf_new_from_file(path.c_str(), &gerr);
  if (gerr != nullptr) {
    errbox(gerr->message);
    g_error_free(gerr);
    return nullptr;
  }
  if (pbuf == nullptr) {
    file_read_errbox(path.c_str());
    g_remove(path.c_str());
    return nullptr;
  }
  if (gdk_pixbuf_get_width(pbuf) == 0 || gdk_pixbuf_get_height(pbuf) == 0) {
    errbox(_("Malformed PNG file for graph"));
    g_object_unref(pbuf);
    return nullptr;
  }
  return pbuf;
}

// The surface is what the canvas paints, while the pixbuf stays as the clean image. Making the
// surface anew drops whatever was painted on the old one. If cairo cannot create it, plot->surface
// stays NULL and plot_draw paints nothing.
void copy_pixbuf_to_surface(PlotWindow *plot) {
  if (plot->surface != nullptr) {
    cairo_surface_destroy(plot->surface);
    plot->surface = nullptr;
  }
  int w = gdk_pixbuf_get_width(plot->pixbuf);
  int h = gdk_pixbuf_get_height(plot->pixbuf);
  bool alpha = gdk_pixbuf_get_n_channels(plot->pixbuf) == 4;
  cairo_surface_t *s =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    fputs("copy_pixbuf_to_surface: failed\n", stderr);
    cairo_surface_destroy(s);
    return;
  }
  cairo_t *cr = cairo_create(s);
  gdk_cairo_set_source_pixbuf(cr, plot->pixbuf, 0, 0);
  // SOURCE copies the pixels with their alpha instead of blending them onto the blank surface.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  plot->surface = s;
}

namespace {

void set_scale_item_sensitive(PlotWindow *plot) {
  if (plot->scale_item != nullptr)
    gtk_widget_set_sensitive(plot->scale_item,
                             !(plot->status & (PLOTWIN_ZOOMED | PLOTWIN_NO_SCALING)));
}

// The handler is connected once, with the record that owns the window; plot_current then picks the
// page to paint. The surface can still be missing when the window is shown before render_png has
// loaded the image.
gboolean plot_draw(GtkWidget *, cairo_t *cr, PlotWindow *plot) {
  PlotWindow *shown = plot_current(plot);
  if (shown->surface != nullptr) {
    cairo_set_source_surface(cr, shown->surface, 0, 0);
    cairo_paint(cr);
  }
  return FALSE;
}

// Frees what one record owns (not the widgets it shares with a collection).
void free_plot_record(PlotWindow *plot) {
  // The plot file is deleted with its record only if no session holds the plot and the path
  // contains the dot directory; a plot file elsewhere is kept. This comes before plotspec_destroy
  // because the name is stored inside the spec.
  if (plot->session_graph == nullptr && plot->spec != nullptr &&
      strstr(plot->spec->plot_file, vemzo_dotdir()) != nullptr)
    g_remove(plot->spec->plot_file);
  plotspec_destroy(plot->spec);
  if (plot->surface != nullptr)
    cairo_surface_destroy(plot->surface);
  if (plot->pixbuf != nullptr)
    g_object_unref(plot->pixbuf);
  if (plot_collection == plot)
    plot_collection = nullptr;
  g_free(plot);
}

// Runs when the shell is destroyed, with the record that made the shell. In a collection that is
// the first plot, and it frees the others too, since they share its widgets and have no handler of
// their own.
void destroy_png_plot(GtkWidget *, PlotWindow *plot) {
  if (plot->popup != nullptr)
    gtk_widget_destroy(plot->popup);
  if (plot->shell == last_shell)
    last_shell = nullptr;
  PlotCollection *pc = plot->collection;
  if (pc != nullptr) {
    for (GList *l = pc->plots; l != nullptr; l = l->next) {
      auto *other = static_cast<PlotWindow *>(l->data);
      if (other != plot) {
        other->shell = nullptr;
        other->collection = nullptr;
        free_plot_record(other);
      }
    }
    g_list_free(pc->plots);
    g_free(pc);
  }
  // Gives back the reference taken in plot_add_shell, which kept plot->shell a valid object up to
  // this point although GTK was already destroying the window.
  if (plot->shell != nullptr)
    g_object_unref(plot->shell);
  free_plot_record(plot);
}

void plot_pager_call(GtkWidget *button, PlotWindow *first);
void adjust_plot_pager(PlotWindow *first);
void plot_add_shell(PlotWindow *plot, const char *title);

void popup_callback(GtkToolButton *, PlotWindow *plot) {
  plot_popup_menu(plot, nullptr);
}

void winlist_callback(GtkToolButton *b, PlotWindow *plot) {
  window_list_popup(GTK_WIDGET(b), nullptr, plot->shell);
}

GtkToolItem *tool_button(GtkWidget *toolbar, const char *icon, const char *label, int pos) {
  GtkToolItem *item = gtk_tool_button_new(nullptr, label);
  gtk_tool_button_set_icon_name(GTK_TOOL_BUTTON(item), icon);
  gtk_widget_set_tooltip_text(GTK_WIDGET(item), label);
  gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, pos);
  return item;
}

// The scale chooser: the graph scales from the smallest upwards.
GtkWidget *scale_combo(PlotWindow *plot) {
  // Rows are added from min_graph_scale upwards until next_graph_scale returns NaN. The plot's
  // scale is matched with a small tolerance because the steps are floating point; a scale that
  // matches no row leaves the box without a choice.
  GtkWidget *cb = gtk_combo_box_text_new();
  int active = -1, i = 0;
  for (double x = min_graph_scale; !std::isnan(x); x = next_graph_scale(x, 1), i++) {
    char buf[16];
    snprintf(buf, sizeof buf, "%.1f", x);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(cb), buf);
    if (std::fabs(x - plot->spec->scale) < 1e-9)
      active = i;
  }
  if (active >= 0)
    gtk_combo_box_set_active(GTK_COMBO_BOX(cb), active);
  // Connected after the active row is set, so that filling the chooser does not itself count as a
  // rescale.
  g_signal_connect(cb, "changed", G_CALLBACK(graph_rescale_callback), plot);
  return cb;
}

// Builds the window around a record whose spec, status and pixel size are already set: the size
// fixes the canvas, and the status bits decide whether there is a coordinate label and a motion
// handler. Changing those bits later adds neither.
void plot_add_shell(PlotWindow *plot, const char *title) {
  plot->shell = vemzo_gtk_window();
  g_object_ref(plot->shell);
  g_object_set_data(G_OBJECT(plot->shell), "plot", plot);
  char *t = g_strdup_printf("vemzo: %s", title != nullptr ? title : _("graph"));
  gtk_window_set_title(GTK_WINDOW(plot->shell), t);
  g_free(t);
  gtk_window_set_resizable(GTK_WINDOW(plot->shell), FALSE);
  g_signal_connect(plot->shell, "destroy", G_CALLBACK(destroy_png_plot), plot);

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_add(GTK_CONTAINER(plot->shell), vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 1);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

  plot->canvas = gtk_drawing_area_new();
  gtk_widget_set_size_request(plot->canvas, plot->pixel_width, plot->pixel_height);
  gtk_widget_add_events(plot->canvas, GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK |
                                          GDK_POINTER_MOTION_HINT_MASK | GDK_BUTTON_PRESS_MASK |
                                          GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_widget_set_can_focus(plot->canvas, TRUE);
  g_signal_connect(plot->canvas, "button-press-event", G_CALLBACK(plot_button_press), plot);
  g_signal_connect(plot->canvas, "button-release-event", G_CALLBACK(plot_button_release), plot);
  gtk_box_pack_start(GTK_BOX(hbox), plot->canvas, FALSE, FALSE, 0);

  GtkWidget *ebox = gtk_event_box_new();
  gtk_box_pack_start(GTK_BOX(vbox), ebox, FALSE, FALSE, 0);
  GtkWidget *srow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_container_add(GTK_CONTAINER(ebox), srow);
  if (plot->status & PLOTWIN_CURSOR_LABEL) {
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    plot->cursor_label = gtk_label_new(" ");
    gtk_widget_set_name(plot->cursor_label, "plot-coordinates");
    gtk_container_add(GTK_CONTAINER(frame), plot->cursor_label);
    gtk_widget_set_size_request(frame, 160, -1);
    gtk_box_pack_start(GTK_BOX(srow), frame, FALSE, FALSE, 0);
  }
  plot->statusbar = gtk_statusbar_new();
  gtk_box_pack_start(GTK_BOX(srow), plot->statusbar, TRUE, TRUE, 0);

  plot->toolbar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(plot->toolbar), GTK_TOOLBAR_ICONS);
  GtkToolItem *menu = tool_button(plot->toolbar, "open-menu-symbolic", _("Menu"), -1);
  g_signal_connect(menu, "clicked", G_CALLBACK(popup_callback), plot);
  GtkToolItem *si = gtk_tool_item_new();
  gtk_widget_set_tooltip_text(GTK_WIDGET(si), _("scale"));
  GtkWidget *cb = scale_combo(plot);
  gtk_container_add(GTK_CONTAINER(si), cb);
  gtk_widget_set_size_request(GTK_WIDGET(si), 30, -1);
  gtk_toolbar_insert(GTK_TOOLBAR(plot->toolbar), si, -1);
  plot->scale_item = GTK_WIDGET(si);
  set_scale_item_sensitive(plot);
  GtkToolItem *wl = tool_button(plot->toolbar, "window-new-symbolic", _("Windows"), -1);
  g_signal_connect(wl, "clicked", G_CALLBACK(winlist_callback), plot);
  gtk_box_pack_end(GTK_BOX(srow), plot->toolbar, FALSE, FALSE, 5);

  plot->status_id = gtk_statusbar_get_context_id(GTK_STATUSBAR(plot->statusbar), "plot_message");
  if (plot->status & PLOTWIN_MOUSE_MOTION)
    g_signal_connect(plot->canvas, "motion-notify-event", G_CALLBACK(plot_motion_callback), plot);
  // The canvas has no GdkWindow before it is realized, so this must come before canvas_window is
  // read.
  gtk_widget_realize(plot->canvas);
  plot->canvas_window = gtk_widget_get_window(plot->canvas);
  // The shell stores a pointer into the spec, not a copy of the name. When the window's first
  // record gets another spec, the pointer has to be set again, as plot_collection_remove_plot
  // does.
  g_object_set_data(G_OBJECT(plot->shell), "plot-filename", plot->spec->plot_file);
  window_list_add(plot->shell, ROLE_GNUPLOT);
  g_signal_connect(plot->shell, "key-press-event", G_CALLBACK(plot_key_handler), plot);
  gtk_widget_show_all(plot->shell);
  g_signal_connect(plot->canvas, "draw", G_CALLBACK(plot_draw), plot);
  last_shell = plot->shell;
}

const char *const pager_labels[] = {N_("First"), N_("Previous"), N_("Next"), N_("Last")};
const char *const pager_icons[] = {"go-first-symbolic", "go-previous-symbolic", "go-next-symbolic",
                                   "go-last-symbolic"};

void add_pager(PlotWindow *first) {
  for (int i = 0; i < 4; i++) {
    // The buttons go to positions 0 to 3, ahead of the Menu button, with the separator at 4. Each
    // carries its action from 1 to 4, and the "pager" mark lets remove_pager find them among the
    // other tools.
    GtkToolItem *b = tool_button(first->toolbar, pager_icons[i], _(pager_labels[i]), i);
    g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(i + 1));
    g_object_set_data(G_OBJECT(b), "pager", GINT_TO_POINTER(1));
    g_signal_connect(b, "clicked", G_CALLBACK(plot_pager_call), first);
  }
  GtkToolItem *sep = gtk_separator_tool_item_new();
  g_object_set_data(G_OBJECT(sep), "pager", GINT_TO_POINTER(1));
  gtk_toolbar_insert(GTK_TOOLBAR(first->toolbar), sep, 4);
  gtk_widget_show_all(first->toolbar);
}

void remove_pager(PlotWindow *first) {
  // GTK returns a new list of the children, so they can be destroyed while it is walked. The list
  // itself has to be freed here.
  GList *kids = gtk_container_get_children(GTK_CONTAINER(first->toolbar));
  for (GList *l = kids; l != nullptr; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), "pager") != nullptr)
      gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(kids);
}

GtkWidget *pager_button(PlotWindow *first, int action) {
  GtkWidget *found = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(first->toolbar));
  for (GList *l = kids; l != nullptr; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), "pager") != nullptr &&
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "action")) == action)
      found = GTK_WIDGET(l->data);
  g_list_free(kids);
  return found;
}

// Brings buttons and status text into line with pc->current, and dissolves the collection when one
// plot is left. After a call first->collection may thus be NULL, so a PlotCollection pointer taken
// before it must not be used again.
void adjust_plot_pager(PlotWindow *first) {
  PlotCollection *pc = first->collection;
  if (pc == nullptr)
    return;
  int n = static_cast<int>(g_list_length(pc->plots));
  // The records removed earlier must have let go of the collection by now, because it is freed
  // here. What remains is an ordinary window with the plain title and no pager.
  if (n <= 1) {
    if (plot_collection == first)
      plot_collection = nullptr;
    g_list_free(pc->plots);
    g_free(pc);
    first->collection = nullptr;
    remove_pager(first);
    gtk_statusbar_pop(GTK_STATUSBAR(first->statusbar), first->status_id);
    char *t = g_strdup_printf("vemzo: %s", _("graph"));
    gtk_window_set_title(GTK_WINDOW(first->shell), t);
    g_free(t);
    plot_window_set_label(first->shell);
    return;
  }
  // First and Previous need a page before the current one, Next and Last one after it. On the
  // first of three plots just Next and Last are active and the status row reads "plot 1 of 3".
  for (int a = 1; a <= 4; a++) {
    GtkWidget *b = pager_button(first, a);
    if (b != nullptr)
      gtk_widget_set_sensitive(b, a <= 2 ? pc->current > 0 : pc->current < n - 1);
  }
  char *msg = g_strdup_printf(_("\tplot %d of %d"), pc->current + 1, n);
  // The old message is popped before the new one is pushed, so the status row's stack does not
  // grow with each page turned.
  gtk_statusbar_pop(GTK_STATUSBAR(first->statusbar), first->status_id);
  gtk_statusbar_push(GTK_STATUSBAR(first->statusbar), first->status_id, msg);
  g_free(msg);
}

void plot_pager_call(GtkWidget *button, PlotWindow *first) {
  PlotCollection *pc = first->collection;
  if (pc == nullptr)
    return;
  int n = static_cast<int>(g_list_length(pc->plots));
  int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "action"));
  // The actions 1 to 4 mean first, previous, next and last. A step beyond either end is ignored,
  // so the index stays between 0 and n - 1 even if a button is clicked that should be inactive.
  int i = action == 1 ? 0 : action == 2 ? pc->current - 1 : action == 3 ? pc->current + 1 : n - 1;
  if (i < 0 || i >= n)
    return;
  auto *target = static_cast<PlotWindow *>(g_list_nth_data(pc->plots, i));
  // Set before rendering, because plot_draw finds the page to paint through this index.
  pc->current = i;
  if (render_png(target, RENDER_PAGE) == 0)
    adjust_plot_pager(first);
}

// Writes the plot file with the zoom ranges (or the PNG terminal put back) to
// "altplot.gp"; the name, or "" when it cannot be written.
std::string write_alt_plot(PlotWindow *plot, PlotRenderMode mode) {
  std::string alt = plot_dotpath("altplot.gp");
  FILE *in = vemzo_fopen(plot->spec->plot_file, "r");
  if (in == nullptr)
    return "";
  FILE *out = vemzo_fopen(alt.c_str(), "w");
  if (out == nullptr) {
    fclose(in);
    return "";
  }
  // The ranges are gnuplot commands and need decimal points whatever the user's locale, or 0.5
  // could be written as 0,5.
  vemzo_push_c_numeric_locale();
  bool zoom = mode == RENDER_ZOOM;
  if (zoom) {
    fprintf(out, "set xrange [%g:%g]\n", plot->zoom_xmin, plot->zoom_xmax);
    fprintf(out, "set yrange [%g:%g]\n", plot->zoom_ymin, plot->zoom_ymax);
  }
  vemzo_pop_c_numeric_locale();
  // term_done starts out true when the file has a live terminal, so that nothing is put back. Once
  // in_plot is set the remaining lines are copied unchanged, as they belong to the plot command or
  // its data.
  bool term_done = !(plot->status & PLOTWIN_PNG_TERM_COMMENTED), in_plot = false;
  char line[4096];
  while (fgets(line, sizeof line, in) != nullptr) {
    if (!in_plot && (strncmp(line, "plot", 4) == 0 || strncmp(line, "splot", 5) == 0))
      in_plot = true;
    if (!in_plot && !term_done && strncmp(line, "# set term png", 14) == 0) {
      // Skipping two characters removes the "# ", which turns the stored comment into a live
      // terminal line. The encoding and output lines follow it, because the stored copy has none.
      fputs(line + 2, out);
      fputs("set encoding utf8\n", out);
      write_plot_output_line(nullptr, out);
      term_done = true;
      continue;
    }
    // The zoom ranges stand at the top of the copy. The file's own range lines come later and
    // would override them, so they are left out.
    if (zoom && !in_plot &&
        (strncmp(line, "set xrange", 10) == 0 || strncmp(line, "set yrange", 10) == 0))
      continue;
    fputs(line, out);
  }
  fclose(in);
  // The error state is read before fclose, which ends the stream's life. fclose is checked as
  // well, since buffered text may fail to reach the disk only then.
  bool bad = ferror(out) != 0;
  if (fclose(out) != 0 || bad) {
    g_remove(alt.c_str());
    return "";
  }
  return alt;
}

} // namespace

// The record starts zeroed, which the rest of the code relies on: NULL pointers, no status bits
// and no collection. It has to be released with g_free, as free_plot_record does.
PlotWindow *png_plot_new(void) {
  auto *plot = static_cast<PlotWindow *>(g_try_malloc0(sizeof(PlotWindow)));
  if (plot != nullptr) {
    plot->pixel_width = 640;
    plot->pixel_height = 480;
  }
  return plot;
}

// Maps any record of a collection to the page now shown. A lone plot, or one in a collection of
// one, is returned as it is, and NULL gives NULL. Handlers hold the first record, so they call
// this before touching plot data.
PlotWindow *plot_current(PlotWindow *plot) {
  if (plot != nullptr && plot->collection != nullptr && plot->collection->plots != nullptr &&
      g_list_length(plot->collection->plots) > 1) {
    auto *p = static_cast<PlotWindow *>(
        g_list_nth_data(plot->collection->plots, plot->collection->current));
    if (p != nullptr)
      return p;
  }
  return plot;
}

PlotWindow *plot_from_shell(GtkWidget *shell) {
  return shell != nullptr ? static_cast<PlotWindow *>(g_object_get_data(G_OBJECT(shell), "plot"))
                          : nullptr;
}

PlotWindow *plot_open_collection(void) {
  return plot_collection;
}

GtkWidget *plot_window_last_shell(void) {
  return last_shell;
}

// Loads the new PNG if the mode or a missing pixbuf calls for it, fits the canvas to the image and
// rebuilds the surface. Turning a page uses the pixbuf in memory, so gnuplot need not run again.
// Returns 1 if no image could be loaded, in which case the old pixbuf is already gone for the
// modes that reload.
int render_png(PlotWindow *plot, PlotRenderMode mode) {
  if (mode == RENDER_ZOOM || mode == RENDER_UNZOOM || mode == RENDER_REDISPLAY ||
      plot->pixbuf == nullptr) {
    if (plot->pixbuf != nullptr) {
      g_object_unref(plot->pixbuf);
      plot->pixbuf = nullptr;
    }
    plot->pixbuf = pixbuf_from_file();
    if (plot->pixbuf == nullptr)
      return 1;
  }
  int w = gdk_pixbuf_get_width(plot->pixbuf);
  int h = gdk_pixbuf_get_height(plot->pixbuf);
  if (w != plot->pixel_width || h != plot->pixel_height) {
    resize_png_plot(plot, w, h, 0);
  } else if (plot->canvas != nullptr) {
    // the bounds of a redrawn plot may have given the new size already
    int rw = 0, rh = 0;
    gtk_widget_get_size_request(plot->canvas, &rw, &rh);
    if (rw != w || rh != h)
      gtk_widget_set_size_request(plot->canvas, w, h);
  }
  // The surface is about to be rebuilt from the plain pixbuf, so the record of points labelled on
  // the old one no longer holds. The marker bit goes with it unless the spec has gnuplot draw the
  // labels.
  if (plot->spec->label_shown != nullptr) {
    g_free(plot->spec->label_shown);
    plot->spec->label_shown = nullptr;
  }
  if (!(plot->spec->flags & PLOT_FLAG_ALL_LABELS))
    plot->format &= ~PLOTFMT_ALL_MARKERS;
  copy_pixbuf_to_surface(plot);
  // with all data labels the plot file has gnuplot draw them into the image
  if ((plot->spec->flags & PLOT_FLAG_ALL_LABELS) && plot->spec->markers != nullptr)
    plot->format |= PLOTFMT_ALL_MARKERS;
  if (mode == RENDER_PAGE) {
    if (plot->canvas != nullptr)
      gtk_widget_queue_draw(plot->canvas);
  } else {
    // The image is in memory now. The file goes so that a later plot cannot pick up this one's
    // picture; a page turn normally read no file and leaves it alone.
    g_remove(plot_dotpath("vemzotmp.png").c_str());
    if (mode != RENDER_NEW && plot->canvas != nullptr)
      gtk_widget_queue_draw(plot->canvas);
    // The zoom state changes here, after the image was loaded, so a failed zoom leaves the window
    // marked as unzoomed. While zoomed the scale chooser is insensitive.
    if (mode == RENDER_ZOOM) {
      plot->status |= PLOTWIN_ZOOMED;
      set_scale_item_sensitive(plot);
    } else if (mode == RENDER_UNZOOM && (plot->status & PLOTWIN_ZOOMED)) {
      plot->status &= ~PLOTWIN_ZOOMED;
      set_scale_item_sensitive(plot);
    }
  }
  if (plot->shell != nullptr)
    gtk_window_present(GTK_WINDOW(plot->shell));
  return 0;
}

int repaint_png(PlotWindow *plot, PlotRenderMode mode) {
  int err;
  std::string alt;
  // A full view is drawn straight from the plot file. A zoomed one needs other ranges, and a file
  // with its terminal commented out needs a live one, so both go through the temporary copy and
  // leave the plot file unchanged.
  if (mode == RENDER_ZOOM || (plot->status & PLOTWIN_PNG_TERM_COMMENTED)) {
    alt = write_alt_plot(plot, mode);
    if (alt.empty()) {
      file_write_errbox(plot_dotpath("altplot.gp").c_str());
      return E_FOPEN;
    }
    err = gnuplot_make_image(alt.c_str());
    g_remove(alt.c_str());
  } else {
    err = gnuplot_make_image(plot->spec->plot_file);
  }
  if (err) {
    gui_errmsg(err);
    return err;
  }
  // gnuplot has drawn the new view: its plot area in pixels may have moved
  // (other tic labels), so the pixel bounds are taken again; while zoomed the
  // data range is the zoom rectangle
  PlotBounds bb;
  if ((plot->status & PLOTWIN_HAS_COORDS) && get_png_bounds_info(&bb) == 0) {
    double x0 = plot->xmin, x1 = plot->xmax, y0 = plot->ymin, y1 = plot->ymax;
    record_coordinate_info(plot, &bb);
    if (mode == RENDER_ZOOM) {
      plot->xmin = x0, plot->xmax = x1, plot->ymin = y0, plot->ymax = y1;
    }
  }
  return render_png(plot, mode);
}

// Takes over a PNG that gnuplot has already drawn from plotfile, and shows it as a page of the
// collection offered or in a window of its own. When this fails, the record made here is freed,
// and no page is added.
int gnuplot_show_png(const char *plotfile, const char *title, SessionGraph *sgraph,
                     PlotWindow *collection) {
  vemzo_error_clear();
  PlotWindow *plot = png_plot_new();
  if (plot == nullptr)
    return E_ALLOC;
  plot->spec = plotspec_new();
  if (plot->spec == nullptr) {
    g_free(plot);
    return E_ALLOC;
  }
  // g_strlcpy returns the length of the whole source, so a result that reaches the buffer size
  // means the name was cut off. A shortened name could point to another file, hence the refusal.
  if (g_strlcpy(plot->spec->plot_file, plotfile, sizeof plot->spec->plot_file) >=
      sizeof plot->spec->plot_file) {
    vemzo_errmsg_sprintf(_("%s: name too long"), plotfile);
    plotspec_destroy(plot->spec);
    g_free(plot);
    return E_FOPEN;
  }
  plot->spec->plot_window = plot;
  int corrupt = 0, pd = 0;
  // gnuplot has drawn from this file: a large plot's numbers stay in it
  // until the plot is edited or saved
  plot->err = plotspec_read_file_deferred(plot->spec, dataset, &corrupt, &pd, nullptr, nullptr);
  plot->pd = pd;
  if (corrupt)
    errbox(_("Plot file is corrupted"));
  if (plot->err == E_FOPEN) {
    plotspec_destroy(plot->spec);
    g_free(plot);
    return E_FOPEN;
  }
  PlotSpec *spec = plot->spec;
  // A plot that could not be parsed can still be shown as a picture. It gets no zoom, scaling or
  // coordinates, because these rest on what the spec says.
  if (plot->err != 0 || (plot_type_traits(spec->plot_type) & PLOT_TRAIT_NO_COORDS))
    plot->status |= PLOTWIN_NO_ZOOM | PLOTWIN_NO_SCALING | PLOTWIN_NO_COORDS;
  else
    set_plot_format_flags(plot);
  if (spec->plot_type == PLOT_PERIODOGRAM)
    plot->status |= PLOTWIN_NO_ZOOM;
  if (spec->plot_type == PLOT_ROOTS || spec->plot_type == PLOT_ELLIPSE) {
    plot->pixel_width = plot->pixel_height = 480;
  }
  // The first flag that matches decides and replaces the square size set above. The scale is
  // applied last, rounding to whole pixels: a letterbox plot at scale 1.5 becomes 1020 by 600.
  if (spec->flags & PLOT_FLAG_LETTERBOX) {
    plot->pixel_width = 680, plot->pixel_height = 400;
  } else if (spec->flags & PLOT_FLAG_EXTRA_LARGE) {
    plot->pixel_width = plot->pixel_height = 680;
  } else if (spec->flags & PLOT_FLAG_LARGE) {
    plot->pixel_width = 680, plot->pixel_height = 510;
  } else if (spec->flags & PLOT_FLAG_EXTRA_WIDE) {
    plot->pixel_width = 800, plot->pixel_height = 480;
  }
  if (spec->scale != 1.0) {
    plot->pixel_width = static_cast<int>(std::lround(plot->pixel_width * spec->scale));
    plot->pixel_height = static_cast<int>(std::lround(plot->pixel_height * spec->scale));
  }
  if (plot->err == 0)
    get_plot_ranges(plot, spec->plot_type);

  // A page must have the same size as the window's first plot, since all pages share one canvas.
  // With another size the plot gets its own window, even though a collection was offered.
  if (collection != nullptr && collection->collection != nullptr &&
      collection->pixel_width == plot->pixel_width &&
      collection->pixel_height == plot->pixel_height) {
    plot->pixbuf = pixbuf_from_file();
    if (plot->pixbuf == nullptr) {
      plotspec_destroy(plot->spec);
      g_free(plot);
      return 1;
    }
    copy_pixbuf_to_surface(plot);
    g_remove(plot_dotpath("vemzotmp.png").c_str());
    PlotCollection *pc = collection->collection;
    // The new record borrows the first one's widgets without taking references. destroy_png_plot
    // and plot_collection_remove_plot clear or replace these pointers when the sharing ends.
    plot->shell = collection->shell;
    plot->canvas_window = collection->canvas_window;
    plot->canvas = collection->canvas;
    plot->cursor_label = collection->cursor_label;
    plot->statusbar = collection->statusbar;
    plot->toolbar = collection->toolbar;
    plot->scale_item = collection->scale_item;
    plot->status_id = collection->status_id;
    plot->collection = pc;
    pc->plots = g_list_append(pc->plots, plot);
    pc->time = g_get_monotonic_time();
    // The pager and the collection title appear with the second plot; before that the window looks
    // like that of a single plot.
    if (g_list_length(pc->plots) == 2) {
      char *t = g_strdup_printf(_("vemzo: plot collection %d"), pc->id);
      gtk_window_set_title(GTK_WINDOW(collection->shell), t);
      g_free(t);
      add_pager(collection);
      plot_window_set_label(collection->shell);
    }
    // pc->current is not changed, so the window stays on the page the user is looking at, and just
    // the count and the buttons are updated.
    adjust_plot_pager(collection);
    return 0;
  }

  plot_add_shell(plot, title);
  int err = render_png(plot, RENDER_NEW);
  if (err) {
    // The shell's destroy handler frees the record and the spec, so nothing is freed here and plot
    // must not be used afterwards.
    gtk_widget_destroy(plot->shell);
    return err;
  }
  g_object_set_data(G_OBJECT(plot->shell), "object", plot);
  if (sgraph != nullptr) {
    // A session's graph starts no collection, nor does a plot that was offered one and did not
    // fit, so the open collection can still take later plots. Starting a new one makes it the
    // target; the earlier window keeps its pages but gets no more.
    plot->session_graph = sgraph;
  } else if (collection == nullptr && libset_get_int(LIBSET_PLOT_COLLECTION) != 0) {
    auto *pc = static_cast<PlotCollection *>(g_try_malloc0(sizeof(PlotCollection)));
    if (pc != nullptr) {
      pc->time = g_get_monotonic_time();
      pc->plots = g_list_append(nullptr, plot);
      pc->current = 0;
      pc->id = ++collection_count;
      plot->collection = pc;
      plot_collection = plot;
    }
  }
  return 0;
}

int add_to_session_callback(PlotWindow *plot) {
  if (plot == nullptr || plot->spec == nullptr)
    return E_DATA;
  if (plot->session_graph != nullptr)
    return 0; // saved already
  char fullname[MAXLEN] = "";
  SessionGraph *graph = nullptr;
  int type = plot->spec->plot_type == PLOT_BOXPLOTS ? SOBJ_PLOT : SOBJ_GRAPH;
  int err = gui_add_graph_to_session(plot->spec->plot_file, fullname, type, &graph);
  if (err)
    return err;
  // the window draws from the session's copy now, without its PNG terminal
  if (add_or_remove_png_term(fullname, 0, plot->spec) == 0)
    plot->status |= PLOTWIN_PNG_TERM_COMMENTED;
  else
    vemzo_error_clear();
  // Failing to comment out the terminal does not undo the saving. The status bit then stays unset,
  // and repaint_png draws from the plot file directly instead of through a copy.
  plot->session_graph = graph;
  if (plot->shell != nullptr)
    g_object_set_data(G_OBJECT(plot->shell), "session-ptr", graph);
  if (plot_collection == plot)
    plot_collection = nullptr; // a saved plot takes no more pages
  return 0;
}

// A relative name is looked up in the dot directory. The terminal line is put back first, because
// the stored graph has it commented out and gnuplot would otherwise have no PNG to write. Errors
// are shown here, so the caller need not show them again.
int display_session_graph(const char *fname, const char *title, SessionGraph *sgraph) {
  std::string path = g_path_is_absolute(fname) ? std::string(fname) : plot_dotpath(fname);
  int err = add_or_remove_png_term(path.c_str(), 1, nullptr);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  err = gnuplot_make_image(path.c_str());
  if (err) {
    // the user sees the commands that gnuplot could not draw
    view_file(path.c_str(), 0, 0, 78, 350, ROLE_FILE_VIEW);
    gui_errmsg(err);
    return err;
  }
  err = gnuplot_show_png(path.c_str(), title, sgraph, nullptr);
  if (err)
    gui_errmsg(err);
  return err;
}

void gnuplot_view_session_graph(const char *fname) {
  gchar *text = nullptr;
  if (!g_file_get_contents(fname, &text, nullptr, nullptr))
    return;
  std::string script = plot_dotpath("showtmp.gp");
  if (dump_plot_buffer(text, script.c_str(), 1, fname) == 0) {
    if (*gnuplot_path() == '\0')
      gui_errmsg(E_NOPROG);
    else
      win32_run_async(gnuplot_path(), script.c_str());
  }
  g_free(text);
}

namespace {

// Writes the PlotSpec as a plot file at path, through a new file renamed over it:
// for drawing, after the PNG terminal, encoding and output lines and with the
// bounds request after it; for a session's stored copy, after the terminal
// line commented out, with nothing that writes a file. 0, 1 when no file can
// be made, or the error.
int write_spec_file(PlotSpec *spec, const std::string &term, const char *path, bool for_drawing) {
  // The temporary file lies beside path, so the rename stays within one file system. A reader
  // finds either the old plot file or the complete new one, not a half-written one.
  char *tmp = g_strdup_printf("%s.XXXXXX", path);
  int fd = g_mkstemp(tmp);
  FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (fp == nullptr) {
    if (fd >= 0)
      close(fd);
    g_remove(tmp);
    g_free(tmp);
    return 1;
  }
  vemzo_push_c_numeric_locale();
  if (for_drawing) {
    fprintf(fp, "%s\nset encoding utf8\n", term.c_str());
    write_plot_output_line(nullptr, fp);
  } else {
    fprintf(fp, "# %s\n", term.c_str());
  }
  // The flag is meant for this one print and is cleared straight after it, so that it does not
  // stay in the spec for other writers.
  spec->flags |= PLOT_FLAG_PNG_REDISPLAY;
  int err = plotspec_print(spec, fp);
  spec->flags &= ~PLOT_FLAG_PNG_REDISPLAY;
  if (for_drawing)
    write_plot_bounding_box_request(fp, nullptr);
  vemzo_pop_c_numeric_locale();
  bool bad = ferror(fp) != 0;
  // An earlier error from plotspec_print is kept in preference to the write error. Any error skips
  // the rename, leaving the old file in place and removing the temporary one.
  if (fclose(fp) != 0 || bad)
    err = err ? err : E_FOPEN;
  // the plot file is replaced only by a complete new one
  if (!err && g_rename(tmp, path) != 0)
    err = E_FOPEN;
  if (err)
    g_remove(tmp);
  g_free(tmp);
  return err;
}

} // namespace

// Makes the window follow the spec: the plot file is rewritten from it, gnuplot draws, and
// render_png loads the result. Changes to the spec must be complete before the call. If gnuplot
// fails, the new plot file has already replaced the old one, while the window keeps its image.
int redisplay_edited_plot(PlotWindow *plot) {
  plot = plot_current(plot);
  PlotSpec *spec = plot->spec;
  std::string term =
      vemzo_gnuplot_term_line(GP_TERM_PNG, spec->plot_type, spec->flags, spec->font_spec);
  if (term.empty()) {
    gui_errmsg(E_EXTERNAL);
    return E_EXTERNAL;
  }
  // a session keeps its graph without a live terminal: gnuplot draws from a copy
  const bool stored = plot->session_graph != nullptr;
  int err = write_spec_file(spec, term, spec->plot_file, !stored);
  if (err) {
    if (err != 1)
      gui_errmsg(err);
    return err;
  }
  if (stored) {
    // The spec is written a second time, now with live terminal and output lines, to a work file
    // that is removed after the drawing. The session's file was updated just before and stays free
    // of output commands.
    std::string draw = plot_dotpath("altplot.gp");
    err = write_spec_file(spec, term, draw.c_str(), true);
    if (err == 0)
      err = gnuplot_make_image(draw.c_str());
    else
      err = E_FOPEN;
    g_remove(draw.c_str());
    plot->status |= PLOTWIN_PNG_TERM_COMMENTED;
  } else {
    err = gnuplot_make_image(spec->plot_file);
  }
  if (err) {
    gui_errmsg(err);
    return err;
  }
  // This assigns the format bits as a whole, so it stands before render_png, which adds the marker
  // bit for a plot with all labels.
  set_plot_format_flags(plot);
  get_plot_ranges(plot, spec->plot_type);
  return render_png(plot, RENDER_REDISPLAY);
}

namespace {
bool graph_display_deferred = false;
} // namespace

void set_graph_display_deferred(bool on) {
  graph_display_deferred = on;
}

// The library's callback for a finished graph. While display is deferred it returns at once and
// keeps no list, so graphs drawn in that time are not shown later from here.
void register_graph(void) {
  const char *fname = vemzo_plotfile();
  if (graph_display_deferred || fname == nullptr || *fname == '\0')
    return;
  PlotWindow *offer = nullptr;
  int collect = libset_get_int(LIBSET_PLOT_COLLECTION);
  if (collect != 0 && plot_collection != nullptr && plot_collection->collection != nullptr) {
    // A setting of 2 or more lets each new plot join the open collection. With 1 it must follow
    // the last page within 1.25 seconds, as the clock counts microseconds. Each page added
    // restarts that time, so a long run of quick plots stays together.
    if (collect >= 2) {
      offer = plot_collection;
    } else {
      double dt = static_cast<double>(g_get_monotonic_time() - plot_collection->collection->time);
      if (dt < 1250000.0)
        offer = plot_collection;
    }
  }
  last_shown = fname;
  int err = gnuplot_show_png(fname, nullptr, nullptr, offer);
  if (err)
    gui_errmsg(err);
}

// Just the latest name is kept: once a second graph is registered, the first no longer matches.
int plotfile_was_shown(const char *fname) {
  return fname != nullptr && last_shown == fname;
}

void plot_window_init(void) {
  set_graph_callback(register_graph);
}

PlotSpec *plot_get_spec(PlotWindow *plot) {
  return plot != nullptr ? plot->spec : nullptr;
}

GtkWidget *plot_get_shell(PlotWindow *plot) {
  return plot != nullptr ? plot->shell : nullptr;
}

int plot_is_saved(const PlotWindow *plot) {
  return plot != nullptr && plot->session_graph != nullptr;
}

int plot_is_mouseable(const PlotWindow *plot) {
  return plot != nullptr && !(plot->status & PLOTWIN_NO_COORDS);
}

// The -1 for a missing plot may also be a real bound, so a caller that has to tell them apart must
// test plot itself.
double plot_get_xmin(const PlotWindow *plot) {
  return plot != nullptr ? plot->xmin : -1;
}

double plot_get_ymin(const PlotWindow *plot) {
  return plot != nullptr ? plot->ymin : -1;
}

// Unlike the getters above, this one needs a plot that is not NULL and two valid targets.
void plot_get_pixel_dims(const PlotWindow *plot, double *pw, double *ph) {
  *pw = plot->pixel_width;
  *ph = plot->pixel_height;
}

// Succeeds only for a plot with known coordinates and a range that is not empty in either
// direction. Otherwise the four targets are left as they were and the message is set for the
// caller to show.
int plot_get_coordinates(const PlotWindow *plot, double *xmin, double *xmax, double *ymin,
                         double *ymax) {
  // a plot whose x range starts at or below zero has bounds as good as any
  if (plot != nullptr && (plot->status & PLOTWIN_HAS_COORDS) && plot->xmin < plot->xmax &&
      plot->ymin < plot->ymax) {
    *xmin = plot->xmin;
    *xmax = plot->xmax;
    *ymin = plot->ymin;
    *ymax = plot->ymax;
    return 0;
  }
  vemzo_errmsg_set(_("Couldn't get plot coordinates"));
  return E_DATA;
}

void set_plot_has_y2_axis(PlotWindow *plot, int on) {
  if (on == 1)
    plot->format |= PLOTFMT_Y2_AXIS;
  else
    plot->format &= ~PLOTFMT_Y2_AXIS;
}

int is_shell_for_plotfile(GtkWidget *w, const char *fname) {
  PlotWindow *plot = plot_from_shell(w);
  return plot != nullptr && plot->spec != nullptr && fname != nullptr &&
         strcmp(plot->spec->plot_file, fname) == 0;
}

// Takes one page out of a collection of at least two, and either frees it (del set) or gives it a
// window of its own. The first record owns the shared window and has to stay, so removing the
// first page means trading contents with the second and dropping the second record.
void plot_collection_remove_plot(PlotWindow *plot, int del) {
  PlotCollection *pc = plot->collection;
  if (pc == nullptr || g_list_length(pc->plots) < 2)
    return;
  if (plot->editor != nullptr)
    gtk_widget_destroy(plot->editor);
  auto *first = static_cast<PlotWindow *>(pc->plots->data);
  PlotWindow *gone = plot;
  if (plot == first) {
    // the first record owns the widgets: it takes over the second's plot
    auto *second = static_cast<PlotWindow *>(pc->plots->next->data);
    std::swap(first->spec, second->spec);
    std::swap(first->pixbuf, second->pixbuf);
    std::swap(first->surface, second->surface);
    std::swap(first->err, second->err);
    std::swap(first->status, second->status);
    std::swap(first->format, second->format);
    std::swap(first->xmin, second->xmin);
    std::swap(first->xmax, second->xmax);
    std::swap(first->ymin, second->ymin);
    std::swap(first->ymax, second->ymax);
    std::swap(first->pixel_xmin, second->pixel_xmin);
    std::swap(first->pixel_xmax, second->pixel_xmax);
    std::swap(first->pixel_ymin, second->pixel_ymin);
    std::swap(first->pixel_ymax, second->pixel_ymax);
    std::swap(first->x_int, second->x_int);
    std::swap(first->y_int, second->y_int);
    std::swap(first->pd, second->pd);
    // Each spec points back to its record, so after the exchange both pointers must be set again.
    first->spec->plot_window = first;
    second->spec->plot_window = second;
    gone = second;
  }
  // The record leaves the list and lets go of the shared widgets and the collection before
  // anything else happens. adjust_plot_pager may free the collection below, and a new shell must
  // not mix with the old window's widgets.
  pc->plots = g_list_remove(pc->plots, gone);
  gone->shell = nullptr;
  gone->canvas = nullptr;
  gone->canvas_window = nullptr;
  gone->cursor_label = nullptr;
  gone->statusbar = nullptr;
  gone->toolbar = nullptr;
  gone->scale_item = nullptr;
  gone->collection = nullptr;
  // Removing a page shifts the positions behind it, so the window goes back to the first page,
  // whose index is valid in any case.
  pc->current = 0;
  render_png(first, RENDER_PAGE);
  g_object_set_data(G_OBJECT(first->shell), "plot-filename", first->spec->plot_file);
  adjust_plot_pager(first);
  if (del) {
    free_plot_record(gone);
  } else {
    // plot_add_shell reads these two bits to create the coordinate label and connect the motion
    // handler, so they are set before it is called. The plot's surface exists already, which is
    // why a queued draw is enough and no PNG is read.
    if (gone->status & PLOTWIN_HAS_COORDS)
      gone->status |= PLOTWIN_MOUSE_MOTION | PLOTWIN_CURSOR_LABEL;
    plot_add_shell(gone, nullptr);
    g_object_set_data(G_OBJECT(gone->shell), "object", gone);
    gtk_widget_queue_draw(gone->canvas);
  }
}

// The next collection started will be number 1 again; windows already open keep their titles.
void reset_collection_count(void) {
  collection_count = 0;
}

// Turning collections off just forgets the open one: its window and pages stay as they are, but no
// further plot joins it. Other values change nothing here, as register_graph reads the setting
// afresh for each plot.
void adjust_plot_collection(const char *sval) {
  if (sval != nullptr && strcmp(sval, "off") == 0)
    plot_collection = nullptr;
}
