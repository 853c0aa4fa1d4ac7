// The plot window under Xvfb: a plot made by the core reaches register_graph
// and shows gnuplot's image; the bounds file maps pixels onto the data drawn;
// the pointer reads data coordinates; a dragged rectangle zooms and "Restore
// full view" goes back; quick successive plots share a collection window.
#include "plots/plotmenu.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/core/dialog_driver.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include "core/vemzo.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/uservar.h"

namespace {

int toplevel_plot_count() {
  int n = 0;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next)
    if (plot_from_shell(GTK_WIDGET(l->data)) != nullptr &&
        gtk_widget_get_visible(GTK_WIDGET(l->data)))
      n++;
  g_list_free(tops);
  return n;
}

void close_plot_windows() {
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next)
    if (plot_from_shell(GTK_WIDGET(l->data)) != nullptr)
      gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(tops);
  pump_events();
}

// The pixel (canvas coordinates) of a data point, from the window's bounds.
void data_to_pixel(const PlotWindow *p, double x, double y, int *px, int *py) {
  *px = static_cast<int>(std::lround(p->pixel_xmin + (x - p->xmin) / (p->xmax - p->xmin) *
                                                         (p->pixel_xmax - p->pixel_xmin)));
  *py = static_cast<int>(std::lround(p->pixel_ymax - (y - p->ymin) / (p->ymax - p->ymin) *
                                                         (p->pixel_ymax - p->pixel_ymin)));
}

// True when some pixel within r of (px, py) is dark (not the white background).
bool dark_near(GdkPixbuf *pb, int px, int py, int r) {
  return pixel_near(pb, px, py, r, [](const guchar *c) { return c[0] + c[1] + c[2] < 600; });
}

void send_pointer(GtkWidget *canvas, GdkEventType type, int x, int y, unsigned state = 0) {
  GdkEvent *ev = gdk_event_new(type);
  GdkWindow *win = gtk_widget_get_window(canvas);
  GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(win));
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  if (type == GDK_MOTION_NOTIFY) {
    ev->motion.window = GDK_WINDOW(g_object_ref(win));
    ev->motion.x = x;
    ev->motion.y = y;
    ev->motion.state = state;
    ev->motion.is_hint = FALSE;
  } else {
    ev->button.window = GDK_WINDOW(g_object_ref(win));
    ev->button.x = x;
    ev->button.y = y;
    ev->button.button = 1;
    ev->button.state = state;
  }
  gtk_widget_event(canvas, ev);
  gdk_event_free(ev);
}

class PlotWindowTest : public LinePlotTest {};

TEST_F(PlotWindowTest, ShowsGnuplotsImageOfTheCoresPlot) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(toplevel_plot_count(), 1);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(p->shell)), "vemzo: graph");
  ASSERT_NE(p->pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(p->pixbuf), 640);
  EXPECT_EQ(gdk_pixbuf_get_height(p->pixbuf), 480);
  EXPECT_NE(p->surface, nullptr);
  // not blank: the frame, tics and the points are drawn in dark pixels
  int dark = 0;
  for (int y = 0; y < 480; y += 2)
    for (int x = 0; x < 640; x += 2)
      dark += dark_near(p->pixbuf, x, y, 0) ? 1 : 0;
  EXPECT_GT(dark, 200);
  // the image and its bounds were taken; the plot file stays with the window
  char *dp = vemzo_make_dotpath("vemzotmp.png");
  std::string png = dp;
  g_free(dp);
  EXPECT_FALSE(g_file_test(png.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((png + ".bounds").c_str(), G_FILE_TEST_EXISTS));
  std::string file = p->spec->plot_file;
  EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(is_shell_for_plotfile(p->shell, file.c_str()));
  EXPECT_EQ(g_object_get_data(G_OBJECT(p->shell), "object"), p);
  take_screenshot("plot_window");
  // closing frees the record and deletes the window's plot file
  gtk_widget_destroy(p->shell);
  pump_events();
  EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(toplevel_plot_count(), 0);
}

TEST_F(PlotWindowTest, BoundsMapPixelsOntoTheDataDrawn) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->status & PLOTWIN_HAS_COORDS);
  EXPECT_TRUE(p->status & PLOTWIN_CURSOR_LABEL);
  EXPECT_DOUBLE_EQ(p->xmin, 0);
  EXPECT_DOUBLE_EQ(p->xmax, 10);
  EXPECT_DOUBLE_EQ(p->ymin, 0);
  EXPECT_DOUBLE_EQ(p->ymax, 25);
  // the plot area's border is drawn where the bounds say (y counted from the top)
  int mid_y = (p->pixel_ymin + p->pixel_ymax) / 2, mid_x = (p->pixel_xmin + p->pixel_xmax) / 2;
  EXPECT_TRUE(dark_near(p->pixbuf, p->pixel_xmin, mid_y, 1));
  EXPECT_TRUE(dark_near(p->pixbuf, p->pixel_xmax, mid_y, 1));
  EXPECT_TRUE(dark_near(p->pixbuf, mid_x, p->pixel_ymin, 1));
  EXPECT_TRUE(dark_near(p->pixbuf, mid_x, p->pixel_ymax, 1));
  // the points of y = 2x + 1 are drawn at their pixels; off the line is background
  for (int x : {2, 5, 8}) {
    int px, py;
    data_to_pixel(p, x, 2 * x + 1, &px, &py);
    EXPECT_TRUE(dark_near(p->pixbuf, px, py, 3)) << x;
    data_to_pixel(p, x, 2 * x + 8, &px, &py);
    EXPECT_FALSE(dark_near(p->pixbuf, px, py, 3)) << x;
  }
  // the pointer over the point (5, 11) reads it in the coordinates label
  int px, py;
  data_to_pixel(p, 5, 11, &px, &py);
  double x, y;
  ASSERT_TRUE(get_data_xy(p, px, py, &x, &y));
  EXPECT_NEAR(x, 5, 0.05);
  EXPECT_NEAR(y, 11, 0.1);
  send_pointer(p->canvas, GDK_MOTION_NOTIFY, px, py);
  ASSERT_NE(p->cursor_label, nullptr);
  std::string text = gtk_label_get_text(GTK_LABEL(p->cursor_label));
  double lx = NAN, ly = NAN;
  ASSERT_EQ(sscanf(text.c_str(), "%lf %lf", &lx, &ly), 2) << text;
  EXPECT_NEAR(lx, 5, 0.05) << text;
  EXPECT_NEAR(ly, 11, 0.1) << text;
  // outside the plot area the label is emptied
  send_pointer(p->canvas, GDK_MOTION_NOTIFY, 2, 2);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p->cursor_label)), "");
}

TEST_F(PlotWindowTest, DraggedRectangleZoomsAndRestoreGoesBack) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  GdkPixbuf *before = GDK_PIXBUF(g_object_ref(p->pixbuf));
  int x0, y0, x1, y1;
  data_to_pixel(p, 2, 5, &x0, &y0);
  data_to_pixel(p, 6, 13, &x1, &y1);

  // a drag of zero height ends the drag without zooming
  prepare_for_zoom(p);
  send_pointer(p->canvas, GDK_BUTTON_PRESS, x0, y0);
  send_pointer(p->canvas, GDK_BUTTON_RELEASE, x1, y0, GDK_BUTTON1_MASK);
  EXPECT_FALSE(p->status & (PLOTWIN_ZOOMING | PLOTWIN_ZOOMED));

  // the "z" key starts a zoom; the drag from (2, 5) to (6, 13) zooms there
  GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(p->shell)));
  key->key.keyval = GDK_KEY_z;
  gtk_widget_event(p->shell, key);
  gdk_event_free(key);
  ASSERT_TRUE(p->status & PLOTWIN_ZOOMING);
  send_pointer(p->canvas, GDK_BUTTON_PRESS, x1, y1);
  send_pointer(p->canvas, GDK_MOTION_NOTIFY, (x0 + x1) / 2, (y0 + y1) / 2, GDK_BUTTON1_MASK);
  send_pointer(p->canvas, GDK_BUTTON_RELEASE, x0, y0, GDK_BUTTON1_MASK);
  pump_events();
  ASSERT_TRUE(p->status & PLOTWIN_ZOOMED);
  EXPECT_FALSE(p->status & PLOTWIN_ZOOMING);
  EXPECT_NEAR(p->zoom_xmin, 2, 0.05);
  EXPECT_NEAR(p->zoom_xmax, 6, 0.05);
  EXPECT_NEAR(p->zoom_ymin, 5, 0.1);
  EXPECT_NEAR(p->zoom_ymax, 13, 0.1);
  EXPECT_FALSE(gtk_widget_get_sensitive(p->scale_item));
  // the zoomed image is a new drawing: (4, 9) is now at the middle of the plot area
  ASSERT_NE(p->pixbuf, before);
  int mx = (p->pixel_xmin + p->pixel_xmax) / 2, my = (p->pixel_ymin + p->pixel_ymax) / 2;
  EXPECT_TRUE(dark_near(p->pixbuf, mx, my, 3));
  double x, y;
  ASSERT_TRUE(get_data_xy(p, mx, my, &x, &y));
  EXPECT_NEAR(x, 4, 0.05);
  EXPECT_NEAR(y, 9, 0.1);
  take_screenshot("plot_window_zoomed");

  // the zoomed view's menu offers the way back
  plot_popup_menu(p, nullptr);
  ASSERT_NE(p->popup, nullptr);
  GtkWidget *restore = menu_item_labelled(p->popup, "Restore full view");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(menu_item_labelled(p->popup, "Zoom..."), nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(restore));
  pump_events();
  EXPECT_FALSE(p->status & PLOTWIN_ZOOMED);
  EXPECT_TRUE(gtk_widget_get_sensitive(p->scale_item));
  ASSERT_TRUE(get_data_xy(p, mx, my, &x, &y));
  EXPECT_NEAR(x, 5, 0.05);
  EXPECT_NEAR(y, 12.5, 0.1);
  g_object_unref(before);
}

// A plot of many observations is shown from gnuplot's image without the
// window reading its numbers; editing it reads them then and draws it again.
TEST_F(PlotWindowTest, LargePlotIsShownWithoutReadingItsNumbersUntilEdited) {
  const int n = PLOT_DEFER_ROWS;
  Dataset *big = create_new_dataset(1, n, 0);
  ASSERT_NE(big, nullptr);
  std::vector<double> v(n);
  for (int t = 0; t < n; t++)
    v[t] = (t % 500) / 50.0; // a saw tooth between 0 and 9.98
  ASSERT_EQ(dataset_add_named_series(big, "saw", v.data()), 0);
  dataset = big;
  int list[] = {1, 1};
  int err = gnuplot(list, nullptr, big, vemzo_opt('T') | vemzo_opt('O'), "");
  pump_events();
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->pixbuf, nullptr);
  EXPECT_EQ(p->spec->n_obs, n);
  EXPECT_EQ(p->spec->data, nullptr);
  EXPECT_EQ(p->spec->data_deferred, 1);
  // the coordinates come from gnuplot's bounds, not from the numbers
  EXPECT_TRUE(p->status & PLOTWIN_HAS_COORDS);
  EXPECT_LE(p->ymin, 0);
  EXPECT_GE(p->ymax, 9.98);
  take_screenshot("plot_window_large");
  EXPECT_EQ(redisplay_edited_plot(p), 0) << vemzo_errmsg_get();
  EXPECT_EQ(p->spec->data_deferred, 0);
  ASSERT_NE(p->spec->data, nullptr);
  ASSERT_EQ(p->spec->data->rows, n);
  for (int t = 0; t < n; t += 4999)
    EXPECT_EQ(p->spec->data->val[n + t], v[t]) << t;
  EXPECT_NE(p->pixbuf, nullptr);
  gtk_widget_destroy(p->shell);
  pump_events();
  dataset = dset_;
  destroy_dataset(big);
}

TEST_F(PlotWindowTest, QuickSuccessivePlotsShareACollectionWindow) {
  libset_set_int(LIBSET_PLOT_COLLECTION, 1);
  PlotWindow *a = plot_line();
  PlotWindow *b = plot_line("set title 'second';");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a, b) << "the second plot joined the first window";
  EXPECT_EQ(toplevel_plot_count(), 1);
  ASSERT_NE(a->collection, nullptr);
  ASSERT_EQ(g_list_length(a->collection->plots), 2u);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(a->shell)), "vemzo: plot collection 1");
  // paging shows the second plot
  auto *second = static_cast<PlotWindow *>(g_list_nth_data(a->collection->plots, 1));
  EXPECT_EQ(plot_current(a), a);
  GtkWidget *status = a->statusbar;
  ASSERT_NE(status, nullptr);
  GList *kids = gtk_container_get_children(GTK_CONTAINER(a->toolbar));
  GtkWidget *next = nullptr;
  for (GList *l = kids; l != nullptr; l = l->next)
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "action")) == 3)
      next = GTK_WIDGET(l->data);
  g_list_free(kids);
  ASSERT_NE(next, nullptr);
  g_signal_emit_by_name(next, "clicked");
  pump_events();
  EXPECT_EQ(plot_current(a), second);
  EXPECT_FALSE(gtk_widget_get_sensitive(next));
  // the keys that act on one plot do nothing in a collection
  GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(a->shell)));
  key->key.keyval = GDK_KEY_q;
  gtk_widget_event(a->shell, key);
  gdk_event_free(key);
  pump_events();
  EXPECT_EQ(toplevel_plot_count(), 1);

  // a plot that comes later than 1.25 s after the last one opens its own window
  a->collection->time -= 1300000;
  PlotWindow *c = plot_line();
  EXPECT_NE(c, a);
  EXPECT_EQ(toplevel_plot_count(), 2);

  // deleting one plot of a two-plot collection dissolves it
  plot_collection_remove_plot(plot_current(a), 1);
  pump_events();
  EXPECT_EQ(a->collection, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(a->shell)), "vemzo: graph");
}

TEST_F(PlotWindowTest, WithoutTheCollectionSettingEveryPlotHasItsWindow) {
  for (int setting : {0, 2}) {
    libset_set_int(LIBSET_PLOT_COLLECTION, setting);
    PlotWindow *a = plot_line();
    ASSERT_NE(a, nullptr);
    if (setting == 2)
      a->collection->time -= 5000000; // "on" joins however late
    PlotWindow *b = plot_line();
    EXPECT_EQ(a == b, setting == 2) << setting;
    EXPECT_EQ(toplevel_plot_count(), setting == 2 ? 1 : 2) << setting;
    // closing the window destroys every plot of it
    close_plot_windows();
    EXPECT_EQ(toplevel_plot_count(), 0);
  }
}

void send_key(GtkWidget *shell, guint keyval) {
  GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(shell)));
  key->key.keyval = keyval;
  gtk_widget_event(shell, key);
  gdk_event_free(key);
  pump_events();
}

TEST_F(PlotWindowTest, KeysRescaleThePlotAndItsFile) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  std::string file = p->spec->plot_file;
  send_key(p->shell, GDK_KEY_plus);
  EXPECT_DOUBLE_EQ(p->spec->scale, 1.1);
  ASSERT_NE(p->pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(p->pixbuf), 704);
  EXPECT_EQ(gdk_pixbuf_get_height(p->pixbuf), 528);
  int rw = 0, rh = 0;
  gtk_widget_get_size_request(p->canvas, &rw, &rh);
  EXPECT_EQ(rw, 704);
  EXPECT_EQ(rh, 528);
  // the larger plot still maps its pixels onto the same data
  EXPECT_DOUBLE_EQ(p->xmax, 10);
  int px = p->pixel_xmin + (p->pixel_xmax - p->pixel_xmin) / 2;
  double x, y;
  ASSERT_TRUE(get_data_xy(p, px, p->pixel_ymin, &x, &y));
  EXPECT_NEAR(x, 5, 0.05);
  EXPECT_NEAR(y, 25, 0.1);
  // the file keeps the scale: reading it back gives 1.1
  PlotSpec *spec = plotspec_new();
  g_strlcpy(spec->plot_file, file.c_str(), sizeof spec->plot_file);
  EXPECT_EQ(plotspec_read_file(spec, dataset, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(spec->scale, 1.1);
  EXPECT_EQ(spec->n_obs, 10);
  plotspec_destroy(spec);
  // "0" goes back to the normal size
  send_key(p->shell, GDK_KEY_0);
  EXPECT_DOUBLE_EQ(p->spec->scale, 1.0);
  EXPECT_EQ(gdk_pixbuf_get_width(p->pixbuf), 640);
}

TEST_F(PlotWindowTest, APlotOfItsOwnOffersCloseNotTheCollectionsItems) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  // a plot of its own offers Close, not the collection's items
  plot_popup_menu(p, nullptr);
  EXPECT_NE(menu_item_labelled(p->popup, "Close"), nullptr);
  EXPECT_EQ(menu_item_labelled(p->popup, "Delete plot"), nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item_labelled(p->popup, "Close")));
  pump_events();
  EXPECT_EQ(toplevel_plot_count(), 0);
}

// Pointing at a point of a plot with observation labels draws its label once,
// onto the image; "Clear data labels" takes them away.
TEST_F(PlotWindowTest, PointerOverAPointShowsItsLabel) {
  int err = 0;
  Dataset *named =
      csv_read_dataset(fixture_path("plots/line_markers.csv").c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(named, nullptr) << err;
  ASSERT_NE(named->obs_markers, nullptr);
  dataset = named;
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->spec->markers, nullptr);
  ASSERT_EQ(p->spec->n_markers, 10);
  EXPECT_STREQ(p->spec->markers[4], "ee");
  int px, py;
  data_to_pixel(p, 5, 11, &px, &py);
  // beside the label's place the image is blank before, dark after
  GdkPixbuf *shot = gdk_pixbuf_get_from_surface(p->surface, px + 6, py + 1, 12, 12);
  auto dark_in = [](GdkPixbuf *pb) { return dark_near(pb, 6, 6, 6); };
  EXPECT_FALSE(dark_in(shot));
  g_object_unref(shot);
  send_pointer(p->canvas, GDK_MOTION_NOTIFY, px, py);
  ASSERT_NE(p->spec->label_shown, nullptr);
  EXPECT_EQ(p->spec->label_shown[4], 1);
  EXPECT_EQ(p->spec->label_shown[3], 0);
  EXPECT_TRUE(p->format & PLOTFMT_ALL_MARKERS);
  shot = gdk_pixbuf_get_from_surface(p->surface, px + 6, py + 1, 12, 12);
  EXPECT_TRUE(dark_in(shot));
  g_object_unref(shot);
  // far from every point nothing more is drawn
  int qx, qy;
  data_to_pixel(p, 2, 20, &qx, &qy);
  send_pointer(p->canvas, GDK_MOTION_NOTIFY, qx, qy);
  for (int t = 0; t < 10; t++)
    EXPECT_EQ(p->spec->label_shown[t], t == 4 ? 1 : 0) << t;
  plot_popup_menu(p, nullptr);
  GtkWidget *clear = menu_item_labelled(p->popup, "Clear data labels");
  ASSERT_NE(clear, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(clear));
  EXPECT_EQ(p->spec->label_shown, nullptr);
  EXPECT_FALSE(p->format & PLOTFMT_ALL_MARKERS);
  shot = gdk_pixbuf_get_from_surface(p->surface, px + 6, py + 1, 12, 12);
  EXPECT_FALSE(dark_in(shot));
  g_object_unref(shot);
  close_plot_windows();
  dataset = dset_;
  destroy_dataset(named);
}

// A graph saved in the session is a command file without a terminal: it gets
// its PNG terminal back and is shown; one that runs a program is refused, and
// that one and one gnuplot cannot draw are shown as text beside the error.
TEST_F(PlotWindowTest, SessionGraphsAreDrawnFromTheirCommandFiles) {
  char *gp = vemzo_make_dotpath("sgraph.gp");
  std::string path = gp;
  g_free(gp);
  int list[] = {2, series_index(dataset, "y"), series_index(dataset, "x")};
  ASSERT_EQ(gnuplot(list, nullptr, dataset, vemzo_opt('S'), path), 0) << vemzo_errmsg_get();
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  ASSERT_EQ(text.find("set term"), std::string::npos) << "a command file has no terminal";
  static char session_graph_stand_in;
  auto *sg = reinterpret_cast<SessionGraph *>(&session_graph_stand_in);
  ASSERT_EQ(display_session_graph("sgraph.gp", "my graph", sg), 0);
  pump_events();
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(p->shell)), "vemzo: my graph");
  EXPECT_TRUE(plot_is_saved(p));
  EXPECT_EQ(gdk_pixbuf_get_width(p->pixbuf), 640);
  EXPECT_EQ(p->spec->n_obs, 10);
  gtk_widget_destroy(p->shell);
  pump_events();
  EXPECT_TRUE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) << "the session keeps its file";

  struct Case {
    const char *body;
    const char *message; // part of the error box's text
  } cases[] = {
      {"plot '-' using 1:2 w lines\n1 2\n2 3\ne\nsystem('touch pwned')\n",
       "is not allowed in a plot file"},
      {"set xrange [0:1]\nplot no_such_function(x)\n", "gnuplot"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(write_text_file(path, c.body));
    SeenBox seen;
    bool timed_out = false;
    answer_next_box(seen, &timed_out);
    EXPECT_NE(display_session_graph(path.c_str(), "bad", sg), 0) << c.body;
    pump_until([&] { return seen.seen || timed_out; });
    EXPECT_NE(seen.text.find(c.message), std::string::npos) << seen.text;
    EXPECT_EQ(toplevel_plot_count(), 0);
    ViewerWindow *view = window_of_role(ROLE_FILE_VIEW);
    EXPECT_NE(view, nullptr) << c.body;
    if (view != nullptr)
      gtk_widget_destroy(view->window);
    pump_events();
  }
  EXPECT_FALSE(g_file_test("pwned", G_FILE_TEST_EXISTS));
}

// A session graph edited in its window is stored again without a live
// terminal, output or bounds request (gnuplot draws from a copy); the new
// title reaches the stored file and the image, and later repaints still draw.
TEST_F(PlotWindowTest, AnEditedSessionGraphIsStoredWithoutATerminal) {
  char *gp = vemzo_make_dotpath("sgraph_edit.gp");
  std::string path = gp;
  g_free(gp);
  int list[] = {2, series_index(dataset, "y"), series_index(dataset, "x")};
  ASSERT_EQ(gnuplot(list, nullptr, dataset, vemzo_opt('S'), path), 0) << vemzo_errmsg_get();
  static char session_graph_stand_in;
  auto *sg = reinterpret_cast<SessionGraph *>(&session_graph_stand_in);
  ASSERT_EQ(display_session_graph(path.c_str(), "stored", sg), 0);
  pump_events();
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  ASSERT_STREQ(p->spec->plot_file, path.c_str());
  GdkPixbuf *before = gdk_pixbuf_copy(p->pixbuf);
  g_free(p->spec->titles[0]);
  p->spec->titles[0] = g_strdup("edited title");
  ASSERT_EQ(redisplay_edited_plot(p), 0) << vemzo_errmsg_get();
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_TRUE(g_str_has_prefix(text.c_str(), "# set term png")) << text.substr(0, 80);
  for (const char *live : {"\nset term", "set output", "set print", "GPVAL_"})
    EXPECT_EQ(text.find(live), std::string::npos) << live;
  EXPECT_NE(text.find("set title \"edited title\""), std::string::npos);
  EXPECT_TRUE(p->status & PLOTWIN_PNG_TERM_COMMENTED);
  EXPECT_FALSE(g_file_test(plot_dotpath("altplot.gp").c_str(), G_FILE_TEST_EXISTS));
  ASSERT_NE(p->pixbuf, nullptr);
  const size_t n = gdk_pixbuf_get_byte_length(before);
  ASSERT_EQ(gdk_pixbuf_get_byte_length(p->pixbuf), n);
  EXPECT_NE(memcmp(gdk_pixbuf_read_pixels(before), gdk_pixbuf_read_pixels(p->pixbuf), n), 0)
      << "the title is drawn";
  g_object_unref(before);
  EXPECT_TRUE(p->status & PLOTWIN_HAS_COORDS) << "the bounds came from the drawn copy";
  // a second edit and a repaint draw from the stored file as well
  p->spec->flags |= PLOT_FLAG_GRID_Y;
  EXPECT_EQ(redisplay_edited_plot(p), 0);
  EXPECT_EQ(repaint_png(p, RENDER_REDISPLAY), 0);
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text.find("\nset term"), std::string::npos);
  EXPECT_NE(text.find("set grid ytics"), std::string::npos);
  // the plot menu's font change keeps the stored terminal line commented out
  GdkPixbuf *unfonted = GDK_PIXBUF(g_object_ref(p->pixbuf));
  ASSERT_EQ(activate_plot_font_choice(p, "Serif 14"), 0);
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_TRUE(g_str_has_prefix(text.c_str(), "# set term png")) << text.substr(0, 80);
  EXPECT_NE(text.substr(0, text.find('\n')).find("font \"Serif,14\""), std::string::npos)
      << text.substr(0, 80);
  EXPECT_EQ(text.find("\nset term"), std::string::npos);
  EXPECT_NE(p->pixbuf, unfonted) << "drawn again";
  g_object_unref(unfonted);
  gtk_widget_destroy(p->shell);
  pump_events();
}

// The bounds file as gnuplot writes it, and what each kind of bad file gives.
TEST(PlotBoundsFile, ReadsSizesAndRefusesWhatHasNoCoordinates) {
  std::string dir = make_test_dir("bounds");
  struct Case {
    const char *text;
    int ret, width, height;
  } cases[] = {
      {"pixel_bounds: 50.4 600.6 40 440\ndata_bounds: 0 10 -1,5 2\nterm_size: 1282 962 2\n", 0, 642,
       482},
      {"pixel_bounds: 50 600 40 440\ndata_bounds: 0 10 0 2\nterm_size: 1280 960 2\n", 0, 640, 480},
      {"pixel_bounds: 50 600 40 440\ndata_bounds: 0 10 0 2\n", 0, 0, 0},
      {"pixel_bounds: 0 0 0 0\ndata_bounds: 0 0 0 0\n", 5, 0, 0},
      {"pixel_bounds: 50 x\ndata_bounds: 0 10 0 2\n", 4, 0, 0},
      {"pixel_bounds: 50 600 40 440\n", 4, 0, 0},
  };
  for (const auto &c : cases) {
    std::string path = dir + "/b.bounds";
    ASSERT_TRUE(write_text_file(path, c.text));
    PlotBounds bb;
    StderrCapture cap;
    int ret = get_png_bounds_info(&bb, path.c_str());
    std::string err = cap.finish();
    EXPECT_EQ(ret, c.ret) << c.text;
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) << "deleted once read";
    if (c.ret == 0) {
      EXPECT_EQ(bb.width, c.width) << c.text;
      EXPECT_EQ(bb.height, c.height) << c.text;
    }
    if (c.ret == 5) {
      EXPECT_NE(err.find("bounds file: no actual coordinates"), std::string::npos);
    }
  }
  PlotBounds bb;
  EXPECT_EQ(get_png_bounds_info(&bb, (dir + "/none.bounds").c_str()), 3);
  // the first case: pixel bounds rounded, the comma taken as a decimal point
  ASSERT_TRUE(write_text_file(dir + "/c", cases[0].text));
  ASSERT_EQ(get_png_bounds_info(&bb, (dir + "/c").c_str()), 0);
  EXPECT_EQ(bb.xleft, 50);
  EXPECT_EQ(bb.xright, 601);
  EXPECT_DOUBLE_EQ(bb.ymin, -1.5);
}

// Pixel to data on logarithmic axes, and the status text of monthly and
// quarterly time axes and of a plot's own tic formats.
TEST(PlotCoordinates, LogAxesAndTimeSeriesPeriods) {
  PlotWindow *p = png_plot_new();
  ASSERT_NE(p, nullptr);
  p->spec = plotspec_new();
  p->status = PLOTWIN_HAS_COORDS;
  p->pixel_xmin = 100, p->pixel_xmax = 500, p->pixel_ymin = 50, p->pixel_ymax = 450;
  p->xmin = 10, p->xmax = 1000, p->ymin = 1, p->ymax = 100;
  p->spec->log_base[0] = 10;
  double x, y;
  ASSERT_TRUE(get_data_xy(p, 300, 250, &x, &y));
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 50.5, 1e-9);
  p->spec->log_base[1] = 10;
  ASSERT_TRUE(get_data_xy(p, 300, 250, &x, &y));
  EXPECT_NEAR(y, 10, 1e-9);
  p->xmin = -1; // a logarithmic axis needs a positive minimum
  EXPECT_FALSE(get_data_xy(p, 300, 250, &x, &y));

  struct Case {
    int pd;
    double x;
    const char *text;
  } cases[] = {
      {12, 1990 + 2.0 / 12 + 0.01, "1990:03"},
      {12, 1990 + 11.0 / 12 + 0.01, "1990:12"},
      {4, 2001 + 0.25 + 0.01, "2001:2"},
  };
  for (const auto &c : cases) {
    p->pd = c.pd;
    char buf[128];
    plot_coord_text(p, c.x, NAN, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.pd;
  }
  // a tic format from the plot file is used only through the checked formatter:
  // one that would read more arguments than there are falls back to the default
  p->pd = 0;
  p->status = PLOTWIN_HAS_COORDS;
  struct FormatCase {
    const char *fmt;
    const char *text;
  } formats[] = {{"%.2f", "5.00 2.50"}, {"%s%s%s%n", "  5.000 2.50"}, {"%h", "  5.000 2.50"}};
  for (const auto &c : formats) {
    g_strlcpy(p->spec->x_format, c.fmt, sizeof p->spec->x_format);
    g_strlcpy(p->spec->y_format, "%.2f", sizeof p->spec->y_format);
    char buf[128];
    plot_coord_text(p, 5, 2.5, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.fmt;
  }
  plotspec_destroy(p->spec);
  g_free(p);
}

} // namespace
