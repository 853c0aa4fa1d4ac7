// The plot window's record, shared by the window (plotwin.cpp), its bounds,
// mouse and zoom handling (plotbounds.cpp) and the tests that drive them.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

struct PlotSpec;
struct SessionGraph;
struct PlotCollection;

enum PlotWindowStatus : unsigned {
  PLOTWIN_ZOOMED = 0x1,
  PLOTWIN_ZOOMING = 0x2,
  PLOTWIN_HAS_COORDS = 0x4,
  PLOTWIN_MOUSE_MOTION = 0x8,
  PLOTWIN_NO_ZOOM = 0x20,
  PLOTWIN_NO_SCALING = 0x40,
  PLOTWIN_NO_COORDS = 0x80,
  PLOTWIN_POSITIONING = 0x100,
  PLOTWIN_CURSOR_LABEL = 0x200,
  PLOTWIN_PNG_TERM_COMMENTED = 0x400
};

enum PlotFormat : unsigned char {
  PLOTFMT_TITLE = 0x1,
  PLOTFMT_XLABEL = 0x2,
  PLOTFMT_YLABEL = 0x4,
  PLOTFMT_Y2_AXIS = 0x8,
  PLOTFMT_Y2LABEL = 0x10,
  PLOTFMT_ALL_MARKERS = 0x20,
  PLOTFMT_POLAR = 0x40
};

enum PlotRenderMode { RENDER_NEW = 0, RENDER_ZOOM, RENDER_UNZOOM, RENDER_REDISPLAY, RENDER_PAGE };

struct PlotWindow {
  GtkWidget *shell;
  PlotCollection *collection;
  GtkWidget *canvas;
  GtkWidget *popup;
  GtkWidget *statusbar;
  GtkWidget *cursor_label;
  GtkWidget *editor;
  GtkWidget *pos_entry;
  GtkWidget *toolbar;
  GtkWidget *scale_item;
  GdkWindow *canvas_window;
  GdkPixbuf *pixbuf;
  cairo_t *cr;
  cairo_surface_t *surface;
  SessionGraph *session_graph;
  PlotSpec *spec;
  double xmin, xmax, ymin, ymax;
  int pixel_width, pixel_height;
  int pixel_xmin, pixel_xmax, pixel_ymin, pixel_ymax;
  int x_int, y_int;
  int pd;
  int err;
  unsigned status_id;
  double zoom_xmin, zoom_xmax, zoom_ymin, zoom_ymax;
  int zoom_x0, zoom_y0;
  unsigned status;
  unsigned char format;
};

struct PlotCollection {
  int64_t time; // monotonic microseconds of the last plot added
  GList *plots; // PlotWindow records in order of arrival; the first owns the widgets
  int current;
  int id;
};

// What one reading of a bounds file yields.
struct PlotBounds {
  int xleft, xright, ybottom, ytop;
  double xmin, xmax, ymin, ymax;
  int width, height;
};

// ---- plotbounds.cpp ---------------------------------------------------------

// Reads "vemzotmp.png.bounds" of the dot directory (path NULL) or the named
// file: 0; 3 no file; 4 bad or missing lines; 5 no actual coordinates. The
// file is deleted once opened.
int get_png_bounds_info(PlotBounds *bb, const char *path = nullptr);
void record_coordinate_info(PlotWindow *plot, const PlotBounds *bb);
// The data bounds and mouse status of a newly read or rewritten plot: 0 or 1.
int get_plot_ranges(PlotWindow *plot, int ptype);
void resize_png_plot(PlotWindow *plot, int width, int height, int keep_widget);
// Maps a canvas pixel to data: false when the position has no data value.
bool get_data_xy(PlotWindow *plot, int px, int py, double *x, double *y);
// The cursor label's text for a data position (what the status row shows).
void plot_coord_text(PlotWindow *plot, double x, double y, char *buf, size_t n);

gboolean plot_motion_callback(GtkWidget *w, GdkEventMotion *event, PlotWindow *plot);
gboolean plot_button_press(GtkWidget *w, GdkEventButton *event, PlotWindow *plot);
gboolean plot_button_release(GtkWidget *w, GdkEventButton *event, PlotWindow *plot);
gboolean plot_key_handler(GtkWidget *w, GdkEventKey *event, PlotWindow *plot);
void graph_rescale_callback(GtkComboBox *cb, PlotWindow *plot);

void prepare_for_zoom(PlotWindow *plot);
void zoom_replaces_plot(PlotWindow *plot);
void plot_position_click(GtkWidget *button, PlotWindow *plot);
void terminate_plot_positioning(PlotWindow *plot);
int plot_do_rescale(PlotWindow *plot, double scale);

// ---- plotwin.cpp --------------------------------------------------------------

// The path of a work file in the user's dot directory.
std::string plot_dotpath(const char *name);
PlotWindow *png_plot_new(void);
// gnuplot's image of the last drawn plot ("vemzotmp.png" in the dot
// directory); NULL after the error has been shown.
GdkPixbuf *pixbuf_from_file(void);
// The image as the surface the canvas paints (and marker labels are drawn on).
void copy_pixbuf_to_surface(PlotWindow *plot);
int render_png(PlotWindow *plot, PlotRenderMode mode);
int repaint_png(PlotWindow *plot, PlotRenderMode mode);
// The collection's shown plot when plot heads a collection of several.
PlotWindow *plot_current(PlotWindow *plot);
// The record behind a plot window's toplevel (object data "plot"), or NULL.
PlotWindow *plot_from_shell(GtkWidget *shell);
// The plot window's menu (right click and the toolbar's Menu button), built
// by build_plot_menu (plotmenu.cpp) and popped up at the pointer.
void plot_popup_menu(PlotWindow *plot, const GdkEvent *event);
// The open collection new plots may join, or NULL.
PlotWindow *plot_open_collection(void);
