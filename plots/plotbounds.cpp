// What the mouse and keys do over a plot: the bounds file gnuplot writes beside
// each image, the mapping of pixels to data, coordinates under the pointer,
// observation labels, zoom by a dragged rectangle, and rescaling.
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "plots/plotmenu.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"

#include "vemzo/errors.h"
#include "vemzo/uservar.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/printf_format.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// With on false the type is ignored and a null cursor is set, which makes the window use its
// parent's cursor again.
void set_cursor(PlotWindow *plot, GdkCursorType type, bool on) {
  if (plot->canvas_window == nullptr)
    return;
  if (on) {
    GdkCursor *c = gdk_cursor_new_for_display(gdk_window_get_display(plot->canvas_window), type);
    gdk_window_set_cursor(plot->canvas_window, c);
    // The window holds its own reference to the cursor, so ours is released at once.
    g_object_unref(c);
  } else {
    gdk_window_set_cursor(plot->canvas_window, nullptr);
  }
}

// Each push has to be matched by one status_pop. prepare_for_zoom is answered by
// plot_button_release, plot_position_click by terminate_plot_positioning.
void status_push(PlotWindow *plot, const char *msg) {
  if (plot->statusbar != nullptr)
    gtk_statusbar_push(GTK_STATUSBAR(plot->statusbar), plot->status_id, msg);
}

void status_pop(PlotWindow *plot) {
  if (plot->statusbar != nullptr)
    gtk_statusbar_pop(GTK_STATUSBAR(plot->statusbar), plot->status_id);
}

// The plot's row nearest to (x, y), its label drawn when the pointer is close.
void maybe_draw_marker(PlotWindow *plot, double x, double y, int px, int py) {
  PlotSpec *spec = plot->spec;
  const Matrix *m = spec->data;
  if (m == nullptr || spec->markers == nullptr || spec->n_obs <= 0 || m->cols < 2)
    return;
  int ycol = 1;
  // Column 0 of the data is x, and each line adds n_cols - 1 columns after it. The walk stops at
  // the first line on the second axis: if the line before it has n_cols 3, its y values are in
  // column 1 + 2 = 3.
  if (plot->format & PLOTFMT_Y2_AXIS) {
    ycol = -1;
    int col = 1;
    for (int i = 0; i < spec->n_lines; i++) {
      if (spec->lines[i].y_axis == 1) {
        ycol = col;
        break;
      }
      col += spec->lines[i].n_cols - 1;
    }
    if (ycol < 0 || ycol >= m->cols)
      return;
  }
  // Rows are limited to what both n_obs and the matrix cover, and label_shown gets one zeroed byte
  // per row, allocated on first use.
  int n = std::min(spec->n_obs, m->rows);
  if (spec->label_shown == nullptr)
    spec->label_shown = static_cast<char *>(g_malloc0(n));
  int best = -1;
  double bestd = INFINITY;
  for (int t = 0; t < n; t++) {
    // The matrix is stored by columns, so row t of column ycol is at t + ycol * rows. Rows with a
    // missing x or y are skipped, as they have no position.
    double xt = m->val[t], yt = m->val[t + ycol * m->rows];
    if (!std::isfinite(xt) || !std::isfinite(yt))
      continue;
    // This distance, in data units, only picks the candidate row. Whether it is close enough is
    // decided below, separately for each axis.
    double d = std::hypot(xt - x, yt - y);
    if (d < bestd) {
      bestd = d;
      best = t;
    }
  }
  // A label already on the image is not drawn twice, and no second-nearest row is tried in its
  // place.
  if (best < 0 || spec->label_shown[best] || best >= spec->n_markers)
    return;
  bool zoomed = plot->status & PLOTWIN_ZOOMED;
  double xr = zoomed ? plot->zoom_xmax - plot->zoom_xmin : plot->xmax - plot->xmin;
  double yr = zoomed ? plot->zoom_ymax - plot->zoom_ymin : plot->ymax - plot->ymin;
  double xt = m->val[best], yt = m->val[best + ycol * m->rows];
  // The point must lie within 1 percent of the visible range on both axes. With x running from 0
  // to 200 that is 2 units; when zoomed, the zoomed range counts, so the tolerance shrinks with
  // it.
  if (std::fabs(xt - x) > 0.01 * std::fabs(xr) || std::fabs(yt - y) > 0.01 * std::fabs(yr))
    return;
  if (plot->surface == nullptr)
    return;
  // The label goes into the backing surface and so stays after later redraws. The queued redraw
  // then brings just that area to the screen.
  cairo_t *cr = cairo_create(plot->surface);
  plot->cr = cr;
  PangoLayout *pl = gtk_widget_create_pango_layout(plot->canvas, spec->markers[best]);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, px, py);
  pango_cairo_show_layout(cr, pl);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(pl, &w, &h);
  g_object_unref(pl);
  cairo_destroy(cr);
  plot->cr = nullptr;
  gtk_widget_queue_draw_area(plot->canvas, px, py, w + 1, h + 1);
  plot->format |= PLOTFMT_ALL_MARKERS;
  spec->label_shown[best] = 1;
}

void draw_zoom_rect(PlotWindow *plot, int x, int y) {
  if (plot->canvas_window == nullptr)
    return;
  // Taking the smaller corner and absolute differences lets the drag go in any direction. A press
  // at (100, 80) with the pointer at (40, 120) gives origin (40, 80) and size 60 by 40.
  GdkRectangle r = {std::min(plot->zoom_x0, x), std::min(plot->zoom_y0, y),
                    std::abs(x - plot->zoom_x0), std::abs(y - plot->zoom_y0)};
  // the image is painted first, then the rectangle over it
  gtk_widget_queue_draw(plot->canvas);
  cairo_region_t *region = cairo_region_create_rectangle(&r);
  GdkDrawingContext *dc = gdk_window_begin_draw_frame(plot->canvas_window, region);
  cairo_t *cr = gdk_drawing_context_get_cairo_context(dc);
  // The image is laid down again before the translucent grey; otherwise successive motion events
  // would darken the rectangle.
  if (plot->surface != nullptr) {
    cairo_set_source_surface(cr, plot->surface, 0, 0);
    cairo_paint(cr);
  }
  cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 0.3);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
  // The cairo context belongs to the drawing context and ends with the frame, so it is not
  // destroyed here.
  gdk_window_end_draw_frame(plot->canvas_window, dc);
  cairo_region_destroy(region);
}

// x in the tic format a plot file gave ("set format x ..."), through the
// checked formatter: the file is not ours to trust. False when the format
// cannot be used (a gnuplot-only conversion, two conversions...).
bool format_with(const char *fmt, double x, char *buf, size_t n) {
  int err = 0;
  std::string out = vemzo_format_checked(
      fmt, 1,
      [x](size_t, bool, FormatArg &a) {
        a.is_string = false;
        a.x = x;
        return 0;
      },
      "plot", &err);
  if (err) {
    // A format that cannot be used is not an error for the user: the message is dropped, buf is
    // left alone and the caller goes on to its own number format.
    vemzo_error_clear();
    return false;
  }
  g_strlcpy(buf, out.c_str(), n);
  return true;
}

// The graph scale the rescaling keys step to: up (1), down (-1) or 1 (0).
double key_scale(double cur, int dir) {
  if (dir == 0)
    return 1.0;
  // NaN means there is no further step in that direction. Returning the current scale makes
  // plot_do_rescale do nothing.
  double x = next_graph_scale(cur, dir);
  return std::isnan(x) ? cur : x;
}

} // namespace

// Reads three lines in fixed order: pixel bounds, data bounds, terminal size. The file is removed
// once it has been opened, whether or not it was usable, so one image's bounds can be read only
// once. Returns 0, 3 when the file cannot be opened, 5 when it holds no coordinates, or 4 for
// other bad data. A null path means the usual file in the dot directory.
int get_png_bounds_info(PlotBounds *bb, const char *path) {
  std::string fname = path != nullptr ? std::string(path) : plot_dotpath("vemzotmp.png.bounds");
  FILE *fp = fopen(fname.c_str(), "r");
  if (fp == nullptr) {
    fprintf(stderr, "couldn't open %s\n", fname.c_str());
    return 3;
  }
  vemzo_push_c_numeric_locale();
  char line[128];
  int plot_ret = 0, data_ret = 0;
  bool empty = false;
  bb->xleft = bb->xright = bb->ybottom = bb->ytop = 0;
  if (fgets(line, sizeof line, fp) != nullptr) {
    double x0, x1, y0, y1;
    if (sscanf(line, "pixel_bounds: %lf %lf %lf %lf", &x0, &x1, &y0, &y1) == 4) {
      bb->xleft = static_cast<int>(std::lround(x0));
      bb->xright = static_cast<int>(std::lround(x1));
      bb->ybottom = static_cast<int>(std::lround(y0));
      bb->ytop = static_cast<int>(std::lround(y1));
      // Four zeros mark an image without coordinates. Non-zero data bounds on the next line
      // withdraw the mark, and the result is then 4 instead of 5.
      if (bb->xleft == 0 && bb->xright == 0 && bb->ybottom == 0 && bb->ytop == 0) {
        plot_ret = 5;
        empty = true;
      }
    } else {
      fprintf(stderr, "bad bounds string = '%s'\n", line);
      plot_ret = 4;
    }
  } else {
    fputs("bounds file: couldn't get plot dims\n", stderr);
    plot_ret = 3;
  }
  bb->xmin = bb->xmax = bb->ymin = bb->ymax = 0;
  if (fgets(line, sizeof line, fp) != nullptr) {
    // Accepts numbers written with a decimal comma: "0,5" becomes "0.5", which the C locale can
    // scan. The fields themselves are separated by spaces, so no separator is lost.
    for (char *p = line; *p; p++)
      if (*p == ',')
        *p = '.';
    if (sscanf(line, "data_bounds: %lf %lf %lf %lf", &bb->xmin, &bb->xmax, &bb->ymin, &bb->ymax) ==
        4) {
      if (bb->xmin == 0 && bb->xmax == 0 && bb->ymin == 0 && bb->ymax == 0)
        data_ret = 5;
      else
        empty = false;
    } else {
      data_ret = 4;
    }
  } else {
    fputs("bounds file: couldn't get data dims\n", stderr);
    data_ret = 3;
  }
  bb->width = bb->height = 0;
  if (fgets(line, sizeof line, fp) != nullptr) {
    int w, h, d;
    // The first two numbers are divided by the third and odd results are raised to even: "12820
    // 9600 20" gives 641, then 642, by 480. A line that does not scan leaves the size at 0, which
    // callers take as unknown, and does not affect the return value.
    if (sscanf(line, "term_size: %d %d %d", &w, &h, &d) == 3 && w > 0 && h > 0 && d > 0) {
      bb->width = w / d;
      bb->height = h / d;
      if (bb->width % 2)
        bb->width++;
      if (bb->height % 2)
        bb->height++;
    }
  } else {
    fputs("bounds file: couldn't get size info\n", stderr);
  }
  vemzo_pop_c_numeric_locale();
  fclose(fp);
  g_remove(fname.c_str());
  if (empty) {
    fputs("bounds file: no actual coordinates\n", stderr);
    return 5;
  }
  if (plot_ret || data_ret) {
    fprintf(stderr, "bounds file: bad data: plot_ret %d, data_ret %d\n", plot_ret, data_ret);
    return 4;
  }
  return 0;
}

// Turns the bounds, whose y counts from the bottom edge, into window pixels counted from the top.
// With height 480, ytop 450 and ybottom 50, pixel_ymin becomes 30 and pixel_ymax 430. The height
// therefore has to be settled before the flip.
void record_coordinate_info(PlotWindow *plot, const PlotBounds *bb) {
  int height = plot->pixel_height;
  if (bb->height > 0) {
    height = bb->height;
    plot->pixel_height = height;
  }
  if (bb->width > 0)
    plot->pixel_width = bb->width;
  plot->status |= PLOTWIN_HAS_COORDS;
  plot->pixel_xmin = bb->xleft;
  plot->pixel_xmax = bb->xright;
  plot->pixel_ymin = height - bb->ytop;
  plot->pixel_ymax = height - bb->ybottom;
  plot->xmin = bb->xmin;
  plot->xmax = bb->xmax;
  plot->ymin = bb->ymin;
  plot->ymax = bb->ymax;
}

// Expects the image to have been drawn already, since it takes the bounds file written with it.
// Returns 1 when no x range could be found, else 0; whether the mouse can be used is told by the
// status flags, not by the return value.
int get_plot_ranges(PlotWindow *plot, int ptype) {
  plot->xmin = plot->xmax = plot->ymin = plot->ymax = 0;
  plot->x_int = plot->y_int = 0;
  FILE *fp = nullptr;
  // The type is tested first, so no file is opened for a plot that has no coordinates.
  if ((plot_type_traits(ptype) & PLOT_TRAIT_NO_COORDS) ||
      (fp = vemzo_fopen(plot->spec->plot_file, "r")) == nullptr) {
    plot->status |= PLOTWIN_NO_ZOOM | PLOTWIN_NO_COORDS;
    return 1;
  }
  vemzo_push_c_numeric_locale();
  bool got_x = false, ts = false;
  char line[1024];
  // Only the commands before the first plot command are scanned.
  while (fgets(line, sizeof line, fp) != nullptr && strncmp(line, "plot ", 5) != 0) {
    double a, b;
    if (sscanf(line, "set xrange [%lf:%lf]", &a, &b) == 2) {
      plot->xmin = a;
      plot->xmax = b;
      got_x = true;
    } else if (strncmp(line, "# timeseries ", 13) == 0) {
      ts = true;
    }
  }
  vemzo_pop_c_numeric_locale();
  fclose(fp);
  PlotBounds bb;
  if (get_png_bounds_info(&bb) == 0) {
    // Bounds from the image replace the x range read above, being the ones gnuplot really used.
    record_coordinate_info(plot, &bb);
  } else if (!got_x) {
    plot->status |= PLOTWIN_NO_ZOOM | PLOTWIN_NO_COORDS;
    return 1;
  }
  if (plot->status & PLOTWIN_HAS_COORDS) {
    plot->status |= PLOTWIN_MOUSE_MOTION;
    if (ptype != PLOT_ROOTS && ptype != PLOT_ELLIPSE)
      plot->status |= PLOTWIN_CURSOR_LABEL;
    int dx = plot->pixel_xmax - plot->pixel_xmin, dy = plot->pixel_ymax - plot->pixel_ymin;
    // When one pixel covers a whole unit or more, decimals would carry no information: 0 to 1000
    // over 500 pixels is 2 units per pixel, so whole numbers are shown. Time series get whole x
    // values regardless of the ratio.
    if (ts || (dx > 0 && (plot->xmax - plot->xmin) / dx >= 1))
      plot->x_int = 1;
    if (dy > 0 && (plot->ymax - plot->ymin) / dy >= 1)
      plot->y_int = 1;
  } else {
    plot->status |= PLOTWIN_NO_ZOOM | PLOTWIN_NO_COORDS;
  }
  return 0;
}

// Records the size of a new image. With keep_widget set the canvas keeps its requested size, as
// needed for pages that share one canvas.
void resize_png_plot(PlotWindow *plot, int width, int height, int keep_widget) {
  plot->pixel_width = width;
  plot->pixel_height = height;
  if (!keep_widget && plot->canvas != nullptr)
    gtk_widget_set_size_request(plot->canvas, width, height);
  if (plot->status & (PLOTWIN_NO_ZOOM | PLOTWIN_NO_COORDS))
    return;
  if (plot->status & PLOTWIN_HAS_COORDS) {
    // a bounds file not yet taken belongs to this drawing
    std::string bpath = plot_dotpath("vemzotmp.png.bounds");
    PlotBounds bb;
    // Testing for the file first avoids a complaint on standard error when the bounds were already
    // taken by an earlier call.
    if (g_file_test(bpath.c_str(), G_FILE_TEST_EXISTS) && get_png_bounds_info(&bb) == 0) {
      // A size missing from the bounds file is filled in from the new image, so the y flip in
      // record_coordinate_info uses the right height.
      if (bb.width <= 0)
        bb.width = width;
      if (bb.height <= 0)
        bb.height = height;
      record_coordinate_info(plot, &bb);
    }
  } else {
    plot->status |= PLOTWIN_NO_ZOOM | PLOTWIN_NO_COORDS;
  }
}

// Maps a window pixel to data values by its fraction of the plot area, using the zoomed range when
// zoomed. False when either coordinate cannot be found, but x may then still be valid:
// plot_motion_callback relies on that and tests x itself.
bool get_data_xy(PlotWindow *plot, int px, int py, double *x, double *y) {
  bool zoomed = plot->status & PLOTWIN_ZOOMED;
  double xmin = zoomed ? plot->zoom_xmin : plot->xmin;
  double xmax = zoomed ? plot->zoom_xmax : plot->xmax;
  double ymin = zoomed ? plot->zoom_ymin : plot->ymin;
  double ymax = zoomed ? plot->zoom_ymax : plot->ymax;
  *x = *y = NAN;
  // Both ends at 0 is how get_plot_ranges leaves a range it could not find.
  if (xmin == 0 && xmax == 0) {
    fputs("get_data_xy: unknown x range\n", stderr);
    return false;
  }
  // With the area from pixel 50 to 650, pixel 200 gives 0.25, which on a linear axis from 0 to 40
  // is 10. An area of zero width gives an infinity or NaN here, caught by the finite test below.
  double fx = static_cast<double>(px - plot->pixel_xmin) / (plot->pixel_xmax - plot->pixel_xmin);
  const PlotSpec *spec = plot->spec;
  bool xlog = spec != nullptr && spec->log_base[0] != 0;
  bool ylog = spec != nullptr && spec->log_base[1] != 0;
  // A log axis is interpolated by ratio: halfway between 1 and 100 is 10. That needs a lower end
  // above 0.
  if (xlog) {
    if (xmin <= 0)
      return false;
    *x = xmin * std::pow(xmax / xmin, fx);
  } else {
    *x = xmin + fx * (xmax - xmin);
  }
  if (!std::isfinite(*x)) {
    *y = NAN;
    return false;
  }
  if (ymin == 0 && ymax == 0) {
    fputs("get_data_xy: unknown y range\n", stderr);
    return false;
  }
  // Pixels grow downwards while data grow upwards, so the fraction is taken off the top: a quarter
  // of the way down an axis from 0 to 80 is 60.
  double fy = static_cast<double>(py - plot->pixel_ymin) / (plot->pixel_ymax - plot->pixel_ymin);
  if (ylog) {
    if (ymin <= 0)
      return false;
    *y = ymin * std::pow(ymax / ymin, 1 - fy);
  } else {
    *y = ymax - fy * (ymax - ymin);
  }
  if (!std::isfinite(*y))
    return false;
  // For polar plots the pair returned is the angle in radians and the radius, in place of x and y.
  if ((plot->format & PLOTFMT_POLAR) && !xlog && !ylog) {
    double a = std::atan2(*y, *x), r = std::hypot(*x, *y);
    *x = a;
    *y = r;
  }
  return true;
}

void plot_coord_text(PlotWindow *plot, double x, double y, char *buf, size_t n) {
  const PlotSpec *spec = plot->spec;
  char xs[64], ys[64] = "";
  // Quarterly and monthly dates have the year as the whole part and the period in the fraction.
  // For quarterly x = 1990.5 the period is (0.25 + 0.5) * 4 = 3, printed as 1990.3 and then shown
  // as 1990:3.
  if (plot->pd == 4 || plot->pd == 12) {
    double pd = plot->pd;
    double ip;
    double frac = std::modf(x, &ip);
    int period = static_cast<int>((1.0 / pd + frac) * pd);
    double v = plot->pd == 4 ? ip + period / 10.0 : ip + period / 100.0;
    snprintf(xs, sizeof xs, "%.*f", plot->pd == 4 ? 1 : 2, v);
    // snprintf uses the current locale, so the character to replace is its decimal separator,
    // which may be a comma.
    char dp = get_local_decpoint();
    for (char *p = xs; *p; p++)
      if (*p == dp)
        *p = ':';
  } else if (spec != nullptr && (spec->flags & PLOT_FLAG_TIME_X)) {
    // Here x counts seconds since the start of 1970 in UTC: 86400 shows as 1970-01-02.
    time_t t = static_cast<time_t>(x);
    struct tm tm;
    gmtime_r(&t, &tm);
    // The condition does the work: format_with fills xs when it succeeds, hence the empty branch.
    // When it fails, the tests below choose a number format.
    strftime(xs, sizeof xs, "%Y-%m-%d", &tm);
  } else if (spec != nullptr && spec->x_format[0] != '\0' &&
             format_with(spec->x_format, x, xs, sizeof xs)) {
    // the plot's own tic format
  } else if (plot->x_int && std::fabs(x) < 1.0e7) {
    snprintf(xs, sizeof xs, "%7d", static_cast<int>(x));
  } else {
    snprintf(xs, sizeof xs, "%#7.4g", x);
  }
  if (std::isfinite(y)) {
    if (plot->status & PLOTWIN_HAS_COORDS) {
      // The text is written one byte in, leaving room for the space that separates it from x.
      if (spec != nullptr && spec->y_format[0] != '\0' &&
          format_with(spec->y_format, y, ys + 1, sizeof ys - 1)) {
        ys[0] = ' ';
      } else if (plot->y_int && std::fabs(y) < 1.0e7) {
        snprintf(ys, sizeof ys, " %-7d", static_cast<int>(y));
      } else {
        snprintf(ys, sizeof ys, " %#-7.4g", y);
      }
    } else if (plot->y_int && std::fabs(y) < 1.0e7) {
      snprintf(ys, sizeof ys, " %-7d", static_cast<int>(y));
    } else {
      snprintf(ys, sizeof ys, " %#-6.3g", y);
    }
  }
  // When both texts together are too long for the label, x is dropped and y alone is shown.
  if (strlen(xs) + strlen(ys) > 47) {
    fprintf(stderr, "label='%s', label_y='%s'\n", xs, ys);
    g_strlcpy(buf, ys, n);
  } else {
    snprintf(buf, n, "%s%s", xs, ys);
  }
}

// Runs on each pointer move: finds the data position, then, as the plot's state asks, labels a
// point, stretches the zoom rectangle and updates the coordinate label.
gboolean plot_motion_callback(GtkWidget *, GdkEventMotion *event, PlotWindow *plot) {
  plot = plot_current(plot);
  if (plot->err != 0)
    return TRUE;
  int px = static_cast<int>(event->x), py = static_cast<int>(event->y);
  GdkModifierType state = static_cast<GdkModifierType>(event->state);
  // A hint event only says that the pointer moved. Asking for the position gets the current one
  // and also lets GDK send the next hint.
  if (event->is_hint && plot->canvas_window != nullptr) {
    GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(plot->canvas_window));
    gdk_window_get_device_position(plot->canvas_window, gdk_seat_get_pointer(seat), &px, &py,
                                   &state);
  }
  // The test is strict, so pixels on the frame itself count as outside. The label is emptied so
  // that no stale coordinates remain.
  if (!(px > plot->pixel_xmin && px < plot->pixel_xmax && py > plot->pixel_ymin &&
        py < plot->pixel_ymax)) {
    if (plot->cursor_label != nullptr)
      gtk_label_set_text(GTK_LABEL(plot->cursor_label), "");
    return TRUE;
  }
  double x, y;
  // The result is ignored on purpose: with x known and y not, the x coordinate can still be shown.
  get_data_xy(plot, px, py, &x, &y);
  if (!std::isfinite(x))
    return TRUE;
  const PlotSpec *spec = plot->spec;
  if (spec->plot_type == PLOT_HEATMAP) {
    const Matrix *m = spec->aux_data;
    if (m != nullptr && plot->cursor_label != nullptr) {
      // Cells are centred on whole numbers counted from 0, so x = 2.4 and y = 0.6 mean column 2
      // and row 1. A missing cell clears the label.
      int c = static_cast<int>(std::lround(x)), r = static_cast<int>(std::lround(y));
      if (r >= 0 && r < m->rows && c >= 0 && c < m->cols) {
        double v = m->val[r + c * m->rows];
        char buf[32] = "";
        if (!std::isnan(v))
          snprintf(buf, sizeof buf, "r = %.3f", v);
        gtk_label_set_text(GTK_LABEL(plot->cursor_label), buf);
      }
    }
    return TRUE;
  }
  if (plot->err == 0 && spec->markers != nullptr && !(spec->flags & PLOT_FLAG_ALL_LABELS) &&
      !(plot->status & PLOTWIN_ZOOMING) && std::isfinite(y))
    maybe_draw_marker(plot, x, y, px, py);
  // Zoom mode begins before the press that sets the starting corner, so the rectangle is drawn
  // only while button 1 is down.
  if ((plot->status & PLOTWIN_ZOOMING) && (state & GDK_BUTTON1_MASK))
    draw_zoom_rect(plot, px, py);
  if (plot->status & PLOTWIN_CURSOR_LABEL) {
    char buf[128];
    plot_coord_text(plot, x, y, buf, sizeof buf);
    if (plot->cursor_label != nullptr)
      gtk_label_set_text(GTK_LABEL(plot->cursor_label), buf);
  }
  return TRUE;
}

// One press has one meaning, tested in this order: start of a zoom drag, choice of a position,
// then the popup menu. The modes belong to the current page, the menu to the window's first plot.
gboolean plot_button_press(GtkWidget *, GdkEventButton *event, PlotWindow *first) {
  PlotWindow *plot = plot_current(first);
  int px = static_cast<int>(event->x), py = static_cast<int>(event->y);
  if (plot->status & PLOTWIN_ZOOMING) {
    double x, y;
    // The corner is kept twice, in data units for the zoom itself and in pixels for drawing the
    // rectangle.
    if (get_data_xy(plot, px, py, &x, &y)) {
      plot->zoom_xmin = x;
      plot->zoom_ymin = y;
      plot->zoom_x0 = px;
      plot->zoom_y0 = py;
    }
    return TRUE;
  }
  if (plot->status & PLOTWIN_POSITIONING) {
    double x, y;
    if (get_data_xy(plot, px, py, &x, &y) && plot->pos_entry != nullptr) {
      char buf[64];
      // The entry gets its numbers with a decimal point whatever the user's locale, such as "0.5
      // 2".
      vemzo_push_c_numeric_locale();
      snprintf(buf, sizeof buf, "%g %g", x, y);
      vemzo_pop_c_numeric_locale();
      gtk_entry_set_text(GTK_ENTRY(plot->pos_entry), buf);
    }
    // Positioning ends with this click even if it gave no usable position.
    terminate_plot_positioning(plot);
    return TRUE;
  }
  if (first->popup != nullptr) {
    gtk_widget_destroy(first->popup);
    first->popup = nullptr;
  }
  if (event->button == 3)
    plot_popup_menu(first, reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

// Ends the zoom drag begun in plot_button_press. Releases outside zoom mode are ignored.
gboolean plot_button_release(GtkWidget *, GdkEventButton *event, PlotWindow *plot) {
  plot = plot_current(plot);
  if (!(plot->status & PLOTWIN_ZOOMING))
    return TRUE;
  double x, y;
  if (!get_data_xy(plot, static_cast<int>(event->x), static_cast<int>(event->y), &x, &y))
    return TRUE; // the drag goes on
  plot->zoom_xmax = x;
  plot->zoom_ymax = y;
  // A drag to the left or downwards gives the corners in reverse order. Both pairs are sorted so
  // that the minimum comes first.
  if (plot->zoom_xmin > plot->zoom_xmax)
    std::swap(plot->zoom_xmin, plot->zoom_xmax);
  if (plot->zoom_ymin > plot->zoom_ymax)
    std::swap(plot->zoom_ymin, plot->zoom_ymax);
  plot->status &= ~PLOTWIN_ZOOMING;
  set_cursor(plot, GDK_CROSSHAIR, false);
  status_pop(plot);
  // A click without a drag has no extent. It leaves zoom mode but draws nothing new.
  if (plot->zoom_xmax != plot->zoom_xmin && plot->zoom_ymax != plot->zoom_ymin)
    repaint_png(plot, RENDER_ZOOM);
  return TRUE;
}

// Only arms the mode. The next press sets the corner, and the release restores the cursor and
// status bar.
void prepare_for_zoom(PlotWindow *plot) {
  set_cursor(plot, GDK_CROSSHAIR, true);
  plot->status |= PLOTWIN_ZOOMING;
  status_push(plot, _(" Drag to define zoom rectangle"));
}

// Makes the zoomed view the plot's own: the ranges in its file are rewritten, and the window then
// treats them as the full ranges.
void zoom_replaces_plot(PlotWindow *plot) {
  gchar *text = nullptr;
  gsize len = 0;
  if (vemzo_check_input_file(plot->spec->plot_file) != 0 ||
      !g_file_get_contents(plot->spec->plot_file, &text, &len, nullptr)) {
    file_read_errbox(plot->spec->plot_file);
    return;
  }
  // the file is read whole and replaced by a complete new one, so lines of
  // any length are kept as they were
  std::string in(text, len), out;
  g_free(text);
  // gnuplot scripts need a decimal point, which a comma locale would not give.
  vemzo_push_c_numeric_locale();
  char *xr = g_strdup_printf("set xrange [%g:%g]\n", plot->zoom_xmin, plot->zoom_xmax);
  char *yr = g_strdup_printf("set yrange [%g:%g]\n", plot->zoom_ymin, plot->zoom_ymax);
  vemzo_pop_c_numeric_locale();
  // Copies line by line, each with its line end. A last line without one is copied as it stands.
  for (size_t pos = 0; pos < in.size();) {
    size_t nl = in.find('\n', pos);
    size_t end = nl == std::string::npos ? in.size() : nl + 1;
    if (in.compare(pos, 10, "set xrange") == 0)
      out += xr;
    else if (in.compare(pos, 10, "set yrange") == 0)
      out += yr;
    else
      out.append(in, pos, end - pos);
    pos = end;
  }
  g_free(xr);
  g_free(yr);
  int err = vemzo_write_file_atomic(plot->spec->plot_file, out.data(), out.size(), nullptr);
  if (err) {
    gui_errmsg(err);
  } else {
    // Done only after the file has been replaced, so on failure the zoomed view and its state
    // remain. Moving the ranges across and clearing PLOTWIN_ZOOMED together keeps get_data_xy
    // giving the same values for the same pixels.
    plot->xmin = plot->zoom_xmin;
    plot->xmax = plot->zoom_xmax;
    plot->ymin = plot->zoom_ymin;
    plot->ymax = plot->zoom_ymax;
    plot->spec->ranges[0][0] = plot->zoom_xmin;
    plot->spec->ranges[0][1] = plot->zoom_xmax;
    plot->spec->ranges[1][0] = plot->zoom_ymin;
    plot->spec->ranges[1][1] = plot->zoom_ymax;
    plot->status &= ~PLOTWIN_ZOOMED;
    plot->zoom_xmin = plot->zoom_xmax = plot->zoom_ymin = plot->zoom_ymax = 0;
  }
  // Rescaling is offered only while the plot is not zoomed, so the menu item follows the new
  // status.
  if (plot->scale_item != nullptr)
    gtk_widget_set_sensitive(plot->scale_item,
                             !(plot->status & (PLOTWIN_ZOOMED | PLOTWIN_NO_SCALING)));
}

void plot_position_click(GtkWidget *button, PlotWindow *plot) {
  if (plot == nullptr)
    return;
  set_cursor(plot, GDK_CROSSHAIR, true);
  plot->status |= PLOTWIN_POSITIONING;
  // The button carries the entry to fill as attached data. plot_button_press writes the clicked
  // position there.
  plot->pos_entry = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(button), "pos_entry"));
  status_push(plot, _(" Click to set position"));
}

// Does nothing unless a position is being chosen, so it can be called at any time without popping
// a status message that belongs to something else.
void terminate_plot_positioning(PlotWindow *plot) {
  if (!(plot->status & PLOTWIN_POSITIONING))
    return;
  plot->pos_entry = nullptr;
  plot->status &= ~PLOTWIN_POSITIONING;
  set_cursor(plot, GDK_CROSSHAIR, false);
  status_pop(plot);
  if (plot->editor != nullptr)
    gtk_window_present(GTK_WINDOW(plot->editor));
}

// Rewrites the plot file for another size: the PNG terminal's size and the
// scale comment that the reader takes back.
static int real_plot_rescale(PlotWindow *plot, double scale) {
  const PlotSpec *spec = plot->spec;
  gchar *text = nullptr;
  if (!g_file_get_contents(spec->plot_file, &text, nullptr, nullptr)) {
    vemzo_errmsg_sprintf(_("Couldn't open %s"), spec->plot_file);
    gui_errmsg(E_FOPEN);
    return E_FOPEN;
  }
  // The base size at scale 1 is chosen by the first matching test. A letterbox plot at scale 1.2
  // becomes 816 by 480.
  int w = 640, h = 480;
  if (spec->plot_type == PLOT_ROOTS || spec->plot_type == PLOT_ELLIPSE)
    w = h = 480;
  else if (spec->flags & PLOT_FLAG_LETTERBOX)
    w = 680, h = 400;
  else if (spec->flags & PLOT_FLAG_EXTRA_LARGE)
    w = h = 680;
  else if (spec->flags & PLOT_FLAG_LARGE)
    w = 680, h = 510;
  else if (spec->flags & PLOT_FLAG_EXTRA_WIDE)
    w = 800, h = 480;
  w = static_cast<int>(std::lround(w * scale));
  h = static_cast<int>(std::lround(h * scale));
  std::string out;
  bool term_done = false, scale_done = false, in_plot = false;
  gchar **lines = g_strsplit(text, "\n", -1);
  g_free(text);
  char sline[64];
  vemzo_push_c_numeric_locale();
  snprintf(sline, sizeof sline, "# scale = %.1f", scale);
  vemzo_pop_c_numeric_locale();
  for (int i = 0; lines[i] != nullptr; i++) {
    std::string line = lines[i];
    // A text ending in a line end splits into a last empty string. Stopping there keeps the file
    // from growing by a blank line with each rescale.
    if (lines[i + 1] == nullptr && line.empty())
      break;
    // Without a scale comment so far, one is put in just before the plot command. From there on
    // lines are copied unchanged, because the data that follow could look like a setting.
    if (!in_plot && (line.rfind("plot", 0) == 0 || line.rfind("splot", 0) == 0)) {
      in_plot = true;
      if (!scale_done) {
        out += sline;
        out += '\n';
        scale_done = true;
      }
    }
    if (!in_plot && !term_done && line.rfind("set term png", 0) == 0) {
      // Any old size is cut off before the new one is added, so repeated rescaling does not pile
      // up size options.
      size_t p = line.find(" size ");
      if (p != std::string::npos)
        line = line.substr(0, p);
      line += " size " + std::to_string(w) + "," + std::to_string(h);
      term_done = true;
    } else if (!in_plot && line.rfind("# scale = ", 0) == 0) {
      line = sline;
      scale_done = true;
    }
    out += line;
    out += '\n';
  }
  g_strfreev(lines);
  // The temporary file lies beside the plot file, so the rename stays within one file system and
  // replaces the old file in one step.
  char *tmp = g_strdup_printf("%s.XXXXXX", spec->plot_file);
  int fd = g_mkstemp(tmp);
  bool ok = fd >= 0 && write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  if (fd >= 0)
    ok = (close(fd) == 0) && ok;
  if (ok)
    ok = g_rename(tmp, spec->plot_file) == 0;
  if (!ok) {
    g_remove(tmp);
    g_free(tmp);
    vemzo_errmsg_sprintf(_("Couldn't write to %s"), spec->plot_file);
    gui_errmsg(E_FOPEN);
    return E_FOPEN;
  }
  g_free(tmp);
  // Recorded only once the file carries the new scale, so the two do not disagree after a failure.
  plot->spec->scale = scale;
  return 0;
}

// Rescales the plot and, in a collection of two or more, the other pages too. A scale equal to the
// present one returns 0 without redrawing, which is how a key press at either end of the scale
// steps ends.
int plot_do_rescale(PlotWindow *plot, double scale) {
  if (std::fabs(scale - plot->spec->scale) < 1e-9)
    return 0;
  int err = real_plot_rescale(plot, scale);
  if (!err)
    err = repaint_png(plot, RENDER_REDISPLAY);
  PlotCollection *pc = plot->collection;
  if (err || pc == nullptr || g_list_length(pc->plots) < 2)
    return err;
  // the pages of a collection share the canvas: they take the same scale
  for (GList *l = pc->plots; l != nullptr && !err; l = l->next) {
    auto *other = static_cast<PlotWindow *>(l->data);
    if (other == plot)
      continue;
    // Each page writes its image and bounds under the same two file names, so both must be taken
    // in before the next page is drawn. The first error ends the loop.
    err = real_plot_rescale(other, scale);
    if (!err && (err = gnuplot_make_image(other->spec->plot_file)) != 0)
      gui_errmsg(err);
    if (err)
      break;
    PlotBounds bb;
    // Taking the bounds here removes their file, so resize_png_plot below finds none and only
    // records the size.
    if ((other->status & PLOTWIN_HAS_COORDS) && get_png_bounds_info(&bb) == 0)
      record_coordinate_info(other, &bb);
    GdkPixbuf *pb = pixbuf_from_file();
    if (pb == nullptr) {
      err = 1;
      break;
    }
    // The page owns one reference to its pixbuf: the old one is released before the new one takes
    // its place.
    if (other->pixbuf != nullptr)
      g_object_unref(other->pixbuf);
    other->pixbuf = pb;
    copy_pixbuf_to_surface(other);
    g_remove(plot_dotpath("vemzotmp.png").c_str());
    resize_png_plot(other, gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb), 1);
  }
  return err;
}

void graph_rescale_callback(GtkComboBox *cb, PlotWindow *plot) {
  char *s = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(cb));
  if (s == nullptr)
    return;
  vemzo_push_c_numeric_locale();
  // Reads the number with a decimal point in any locale, as in "1.2".
  double x = g_ascii_strtod(s, nullptr);
  vemzo_pop_c_numeric_locale();
  g_free(s);
  plot_do_rescale(plot_current(plot), x);
}

// Handles the scaling keys first, then copying, then the single letters. Returns TRUE only for a
// key it used, so that others go on to the default handling.
gboolean plot_key_handler(GtkWidget *, GdkEventKey *event, PlotWindow *first) {
  PlotWindow *plot = plot_current(first);
  guint k = event->keyval;
  if (!(plot->status & PLOTWIN_NO_SCALING)) {
    // The value 2 stands for "not a scaling key", since -1, 0 and 1 are all real directions for
    // key_scale.
    int dir = 2;
    if (k == GDK_KEY_plus || k == GDK_KEY_greater || k == GDK_KEY_equal || k == GDK_KEY_KP_Add)
      dir = 1;
    else if (k == GDK_KEY_minus || k == GDK_KEY_less || k == GDK_KEY_KP_Subtract)
      dir = -1;
    else if (k == GDK_KEY_0)
      dir = 0;
    if (dir != 2) {
      plot_do_rescale(plot, key_scale(plot->spec->scale, dir));
      return TRUE;
    }
  }
  if ((event->state & GDK_CONTROL_MASK) && (k == GDK_KEY_c || k == GDK_KEY_C)) {
    win32_process_graph(plot, 0);
    return TRUE;
  }
  // In a collection of several pages the letters q, s and z are not handled here, while scaling
  // and copying above still work.
  if (first->collection != nullptr && g_list_length(first->collection->plots) > 1)
    return FALSE;
  if (k == GDK_KEY_q || k == GDK_KEY_Q) {
    gtk_widget_destroy(first->shell);
  } else if (k == GDK_KEY_s || k == GDK_KEY_S) {
    add_to_session_callback(plot);
  } else if (k == GDK_KEY_z || k == GDK_KEY_Z) {
    if (!(plot->status & PLOTWIN_NO_ZOOM) && plot->spec->plot_type != PLOT_ROOTS)
      prepare_for_zoom(plot);
  } else {
    return FALSE;
  }
  return TRUE;
}
