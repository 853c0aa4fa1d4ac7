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
#include "tests/core/main_window_env.h"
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

namespace {

// The callback with the real main window: what each command code makes the
// window show after the core changed the data behind its back.
class CallbackByCode : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    vemzo_cmd_init(&cmd_);
    vemzo_exec_state_init(&s_, EXEC_SCRIPT, nullptr, &cmd_, nullptr, nullptr);
  }
  void TearDown() override {
    vemzo_exec_state_destroy(&s_);
    vemzo_cmd_free(&cmd_);
    data_status = 0;
    pump_events();
  }
  ExecState s_{};
  CommandRecord cmd_{};
};

int listed_rows() {
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
  return m != nullptr ? gtk_tree_model_iter_n_children(m, nullptr) : 0;
}

std::string status_text() {
  return gtk_label_get_text(GTK_LABEL(mdata->status));
}

TEST_F(CallbackByCode, SeriesListSampleLabelAndModifiedFlagFollowTheCommand) {
  struct Case {
    int ci;
    bool list_rebuilt, label_updated, modified;
  } cases[] = {
      {CMD_SETOBS, false, true, true},  {CMD_SMPL, false, true, false},
      {CMD_DATASET, true, false, true}, {CMD_LABELS, true, false, true},
      {CMD_JOIN, true, false, true},    {CMD_MARKERS, false, false, true},
      {CMD_PRINT, false, false, false},
  };
  Dataset *d = create_new_dataset(2, 8, 0);
  Dataset *saved = dataset;
  dataset = d;
  vemzo_set_current_dataset(d);
  data_status = DATA_LOADED;
  register_data(REG_NEW);
  pump_events();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ci);
    data_status = DATA_LOADED;
    int rows = listed_rows();
    gtk_label_set_text(GTK_LABEL(mdata->status), "stale");
    char name[16];
    g_snprintf(name, sizeof name, "s%d", c.ci);
    ASSERT_EQ(dataset_add_named_series(d, name, nullptr), 0);
    cmd_.ci = c.ci;
    EXPECT_EQ(gui_exec_callback(&s_, nullptr, EXEC_CB_NONE), 0);
    pump_events();
    EXPECT_EQ(listed_rows() > rows, c.list_rebuilt);
    if (c.label_updated) {
      EXPECT_NE(status_text(), "stale");
    }
    EXPECT_EQ((data_status & DATA_MODIFIED) != 0, c.modified);
  }
  dataset = saved;
  vemzo_set_current_dataset(saved);
  destroy_dataset(d);
}

} // namespace
