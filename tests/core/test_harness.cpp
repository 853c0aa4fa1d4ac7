// The window-test harness itself: a real toplevel under the test display,
// driven by emitting a user's signal and letting the main loop run.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "tests/support/test_support.h"

namespace {

void count_click(GtkButton *, gpointer data) {
  ++*static_cast<int *>(data);
}

} // namespace

TEST(WindowHarness, ButtonClickReachesHandlerThroughMainLoop) {
  ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vemzo: harness");
  GtkWidget *button = gtk_button_new_with_label("Press");
  gtk_container_add(GTK_CONTAINER(window), button);
  int clicks = 0;
  g_signal_connect(button, "clicked", G_CALLBACK(count_click), &clicks);
  gtk_widget_show_all(window);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window) != FALSE; }));

  // A click queued from an idle handler only happens once the loop runs.
  g_idle_add_once([](gpointer b) { gtk_button_clicked(GTK_BUTTON(b)); }, button);
  EXPECT_EQ(clicks, 0);
  ASSERT_TRUE(pump_until([&] { return clicks == 1; }));

  gtk_widget_destroy(window);
  pump_events();
}
