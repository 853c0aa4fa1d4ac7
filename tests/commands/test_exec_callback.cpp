// The GUI's side of the core library's call-backs: the models it holds in
// windows (listed for the core, and let go of when the core asks, as a
// permanent sub-sample does), and the question before an "open" replaces
// data with unsaved changes.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include "commands/exec_callback.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

namespace {

class GuiCallbacks : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    // the window list counts a main window first: a plain viewer stands in
    other = vemzo_viewer_new(ROLE_PRINT, "vemzo: other", nullptr);
  }
  void TearDown() override {
    vemzo_hooks_clear();
    if (other != nullptr) {
      vemzo_viewer_destroy(other);
    }
    data_status = 0;
    pump_events();
  }
  ViewerWindow *model_window(Model *m) {
    vemzo_object_ref(m, VEMZO_OBJ_MODEL);
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    pputs(prn, "Model 1: OLS\n");
    return view_buffer(prn, 60, 300, "vemzo: model 1", ROLE_MODEL, m);
  }
  ViewerWindow *other = nullptr;
};

} // namespace

TEST_F(GuiCallbacks, ModelsInWindowsAreListedAndLetGoOfOnRequest) {
  EXPECT_EQ(get_or_send_gui_models(nullptr), nullptr);
  Model *m = vemzo_model_new();
  vemzo_object_ref(m, VEMZO_OBJ_MODEL); // the test's own reference
  ViewerWindow *w = model_window(m);
  ASSERT_NE(w, nullptr);
  GList *held = get_or_send_gui_models(nullptr);
  ASSERT_EQ(g_list_length(held), 1u);
  EXPECT_EQ(held->data, m);

  // the core asks the GUI to let go: the window closes, dropping its reference
  EXPECT_EQ(get_or_send_gui_models(held), nullptr);
  pump_events();
  EXPECT_EQ(get_or_send_gui_models(nullptr), nullptr);
  EXPECT_EQ(m->refcount, 1);
  vemzo_object_unref(m, VEMZO_OBJ_MODEL);
}

TEST_F(GuiCallbacks, PermanentSubsampleWithAModelWindowOpen) {
  set_gui_model_list_callback(get_or_send_gui_models);
  Dataset *d = create_new_dataset(2, 10, 0);
  d->sample_first = 2;
  d->sample_last = 7;
  Model *m = vemzo_model_new();
  ViewerWindow *w = model_window(m);
  ASSERT_NE(w, nullptr);
  // refused while the window shows a model estimated on the full data
  EXPECT_EQ(perma_sample(d, 0, nullptr, nullptr), E_CANCEL);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("1 model(s)"), std::string::npos);
  vemzo_error_clear();
  EXPECT_EQ(d->obs_count, 10);
  EXPECT_NE(get_or_send_gui_models(nullptr), nullptr);
  // forced: the window goes first, then the data shrink
  EXPECT_EQ(perma_sample(d, vemzo_opt('F'), nullptr, nullptr), 0);
  pump_events();
  EXPECT_EQ(d->obs_count, 6);
  EXPECT_EQ(get_or_send_gui_models(nullptr), nullptr);
  destroy_dataset(d);
}

TEST_F(GuiCallbacks, OpenOverUnsavedDataAsksFirst) {
  ExecState s{};
  CommandRecord cmd{};
  vemzo_cmd_init(&cmd);
  vemzo_exec_state_init(&s, EXEC_SCRIPT, nullptr, &cmd, nullptr, nullptr);
  cmd.ci = CMD_OPEN;
  struct Case {
    int status;
    int answer; // response to give, 0 when no question is expected
    int want;
  } cases[] = {{DATA_LOADED, 0, 0},
               {DATA_LOADED | DATA_MODIFIED, GTK_RESPONSE_NO, 1},
               {DATA_LOADED | DATA_MODIFIED, GTK_RESPONSE_ACCEPT, 0}};
  for (const Case &c : cases) {
    data_status = c.status;
    bool timed_out = false, asked = false;
    if (c.answer != 0) {
      on_next_dialog(
          [&](GtkWidget *d) {
            asked = true;
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "vemzo: open data");
            click_response(d, c.answer);
          },
          &timed_out);
    }
    EXPECT_EQ(gui_exec_callback(&s, nullptr, EXEC_CB_PRE_OPEN), c.want);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(asked, c.answer != 0);
  }
  vemzo_exec_state_destroy(&s);
  vemzo_cmd_free(&cmd);
}
