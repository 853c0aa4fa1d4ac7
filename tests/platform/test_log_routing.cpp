// Without --debug the toolkit's critical, warning and debug messages are not
// shown to the user; the program's own messages keep their default handling;
// a later call with debug on routes everything to standard error again.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>

#include "platform/platform.h"
#include "tests/support/test_support.h"

TEST(LogRouting, ToolkitMessagesAreDroppedWithoutDebug) {
  platform_debug_init(false);
  StderrCapture cap;
  struct Case {
    const char *domain;
    GLogLevelFlags level;
  } dropped[] = {{"Gtk", G_LOG_LEVEL_WARNING},
                 {"Gdk", G_LOG_LEVEL_CRITICAL},
                 {"GLib", G_LOG_LEVEL_WARNING},
                 {"Pango", G_LOG_LEVEL_WARNING},
                 {"GtkSourceView", G_LOG_LEVEL_CRITICAL},
                 {"GLib", G_LOG_LEVEL_DEBUG}};
  for (const Case &c : dropped) {
    g_log(c.domain, c.level, "toolkit says %s", c.domain);
  }
  g_message("the program's own message");
  std::string text = cap.finish();
  EXPECT_EQ(text.find("toolkit says"), std::string::npos) << text;
  EXPECT_NE(text.find("the program's own message"), std::string::npos) << text;

  // switching debug on replaces the handlers rather than stacking on them
  platform_debug_init(true);
  StderrCapture cap2;
  g_log("Pango", G_LOG_LEVEL_WARNING, "now shown");
  std::string t2 = cap2.finish();
  EXPECT_NE(t2.find("Pango : now shown\n"), std::string::npos) << t2;
  platform_debug_init(false);
}
