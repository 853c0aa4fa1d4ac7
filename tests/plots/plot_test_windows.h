// What plot tests share: closing what a test opened (plot windows and viewers,
// never the main window) and the fixture of tests that draw a line plot.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/plot.h"

// True when some pixel of the image within r of (px, py) is one that want
// (called with its red, green and blue) accepts.
inline bool pixel_near(GdkPixbuf *pb, int px, int py, int r, bool (*want)(const guchar *rgb)) {
  int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar *pix = gdk_pixbuf_read_pixels(pb);
  for (int y = py - r; y <= py + r; y++)
    for (int x = px - r; x <= px + r; x++) {
      if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pb) || y >= gdk_pixbuf_get_height(pb))
        continue;
      if (want(pix + y * stride + x * n))
        return true;
    }
  return false;
}

// The item of a menu (a plot window's popup) with the label, or NULL.
inline GtkWidget *menu_item_labelled(GtkWidget *menu, const char *label) {
  GtkWidget *found = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next)
    if (GTK_IS_MENU_ITEM(l->data) &&
        g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), label) == 0)
      found = GTK_WIDGET(l->data);
  g_list_free(kids);
  return found;
}

inline void close_plot_and_viewer_windows() {
  // held while others go: destroying one window may take its children with it
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next)
    g_object_ref(l->data);
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (gtk_widget_in_destruction(w))
      continue;
    auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(w), "vwin"));
    if (plot_from_shell(w) != nullptr || (vwin != nullptr && vwin != mdata))
      gtk_widget_destroy(w);
  }
  g_list_free_full(tops, g_object_unref);
  pump_events();
}

// A plot test on tests/fixtures/plots/line.csv (x 1..10, y = 2x + 1) as the
// current data, with the plot window's graph hook installed and plot
// collections off; what a test opened is closed after it.
class LinePlotTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    if (*vemzo_gnuplot_path() == '\0')
      GTEST_SKIP() << "no gnuplot";
    saved_ = dataset;
    int err = 0;
    dset_ = csv_read_dataset(fixture_path("plots/line.csv").c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    dataset = dset_;
    plot_window_init();
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  }
  void TearDown() override {
    close_plot_and_viewer_windows();
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
    set_graph_callback(nullptr);
    if (dset_ != nullptr) {
      dataset = saved_;
      destroy_dataset(dset_);
    }
  }

  // y against x with fixed ranges (and extra settings), drawn by the core and
  // shown by the hook: the new plot's window record.
  PlotWindow *plot_line(const char *extra = "") {
    int list[] = {2, series_index(dataset, "y"), series_index(dataset, "x")};
    std::string lit = std::string("{set xrange [0:10]; set yrange [0:25]; ") + extra + "}";
    int err = gnuplot(list, lit.c_str(), dataset, vemzo_opt('S'), "");
    EXPECT_EQ(err, 0) << vemzo_errmsg_get();
    pump_events();
    return plot_from_shell(plot_window_last_shell());
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};
