// A window-test fixture that opens GTK under the test display with a fixed text font and
// destroys every viewer a test registered in `viewers` when the test ends.
#pragma once

#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/settings.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

class ViewerFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    g_strlcpy(Fixed_font, "Monospace 10", sizeof Fixed_font);
  }
  void TearDown() override {
    for (ViewerWindow *v : viewers) {
      vemzo_viewer_destroy(v);
    }
    pump_events();
  }
  // Viewers the test opened; the fixture owns them and destroys them at tear-down.
  std::vector<ViewerWindow *> viewers;
};
