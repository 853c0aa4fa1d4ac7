// The progress window of downloads: shown for a slow transfer, not for a quick one, and its
// Cancel stops the transfer with the old file left in place.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>
#include <vemzo/netio.h>

#include "core/netprogress.h"
#include "tests/support/loopback_http.h"
#include "tests/support/test_support.h"

namespace {

class NetProgress : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    net_progress_init();
  }
  void TearDown() override { vemzo_set_net_progress_func(nullptr, nullptr); }
};

// Clicks the Cancel button of the progress window once it is up.
GtkWidget *find_button(GtkWidget *w) {
  if (GTK_IS_BUTTON(w)) {
    return w;
  }
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = kids; l != nullptr && found == nullptr; l = l->next) {
      found = find_button(GTK_WIDGET(l->data));
    }
    g_list_free(kids);
    return found;
  }
  return nullptr;
}

gboolean cancel_when_shown(gpointer flag) {
  GtkWidget *w = net_progress_window();
  if (w == nullptr) {
    return G_SOURCE_CONTINUE;
  }
  GtkWidget *b = find_button(w);
  if (b != nullptr) {
    gtk_button_clicked(GTK_BUTTON(b));
    *static_cast<bool *>(flag) = true;
  }
  return G_SOURCE_REMOVE;
}

void run_loop_for(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) {
      gtk_main_iteration();
    }
    g_usleep(10000);
  }
}

TEST_F(NetProgress, SlowDownloadShowsTheWindowAndCancelStopsIt) {
  loopback::Server srv;
  loopback::Route r;
  r.path = "/slow.bin";
  r.body = std::string(4000, 'a');
  r.chunk = 100;
  r.delay_ms = 50; // two seconds in all
  srv.add(r);

  gchar *dir = g_dir_make_tmp("netprog-XXXXXX", nullptr);
  std::string path = std::string(dir) + "/data.bin";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "old", -1, nullptr));

  bool clicked = false;
  guint id = g_timeout_add(50, cancel_when_shown, &clicked);
  int err = vemzo_http_get_file(srv.url("/slow.bin").c_str(), path.c_str());
  if (!clicked) {
    g_source_remove(id);
  }
  EXPECT_TRUE(clicked) << "the progress window never came up";
  EXPECT_EQ(err, E_CANCEL);
  gchar *kept = nullptr;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &kept, nullptr, nullptr));
  EXPECT_STREQ(kept, "old");
  g_free(kept);

  // the window goes once the reports stop
  run_loop_for(700);
  EXPECT_EQ(net_progress_window(), nullptr);

  g_remove(path.c_str());
  g_rmdir(dir);
  g_free(dir);
}

TEST_F(NetProgress, QuickTransferShowsNoWindowAndIsNotCancelled) {
  loopback::Server srv;
  srv.add("/quick.txt", "hello");
  std::string body;
  EXPECT_EQ(vemzo_http_get(srv.url("/quick.txt").c_str(), body), 0);
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(net_progress_window(), nullptr);
  // a cancelled transfer before does not cancel the next one
  EXPECT_EQ(vemzo_http_get(srv.url("/quick.txt").c_str(), body), 0);
}

} // namespace
