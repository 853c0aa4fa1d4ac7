// Deleting series from the main window under Xvfb: the question and its answer, series that a
// model window or a saved object uses, the selection, the renumbering note, the log line and
// the locked dataset; reached through the series popup and the Delete key as a user would.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/objstack.h>

#include "commands/cmdstack.h"
#include "commands/datasave.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/dataopen.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "models/session.h"
#include "selector/remembered.h"
#include "tests/commands/console_lines.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Every dialog that shows while it lives is read and closed: a question is answered with the
// next of the given answers (No when they have run out), a message box with Close.
struct Dialogs {
  std::deque<bool> answers;
  std::vector<std::string> seen; // the labels of each dialog, in order
  guint source = 0;
  explicit Dialogs(std::deque<bool> a = {}) : answers(std::move(a)) {
    source = g_timeout_add(20, poll, this);
  }
  ~Dialogs() { g_source_remove(source); }
  Dialogs(const Dialogs &) = delete;
  Dialogs &operator=(const Dialogs &) = delete;
  static gboolean poll(gpointer data) {
    auto *self = static_cast<Dialogs *>(data);
    GtkWidget *dlg = find_visible_dialog();
    if (dlg == nullptr) {
      return G_SOURCE_CONTINUE;
    }
    self->seen.push_back(dialog_labels(dlg));
    gtk_widget_hide(dlg);
    if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), GTK_RESPONSE_NO) != nullptr) {
      bool yes = !self->answers.empty() && self->answers.front();
      if (!self->answers.empty()) {
        self->answers.pop_front();
      }
      gtk_dialog_response(GTK_DIALOG(dlg), yes ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_NO);
    } else {
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CLOSE);
    }
    return G_SOURCE_CONTINUE;
  }
  bool saw(const std::string &text) const {
    for (const std::string &s : seen) {
      if (s.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  std::string all() const {
    std::string t;
    for (const std::string &s : seen) {
      t += "[" + s + "]";
    }
    return t;
  }
};

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

class DeleteVars : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    ASSERT_EQ(open_console_lines(), 0);
    // y, x, z (series 1, 2, 3)
    ASSERT_EQ(run("open \"" + fixture_path("commands/gui_exec_a.csv") + "\""), 0) << out();
    ASSERT_EQ(dataset->series_count, 4);
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
  }
  void TearDown() override {
    clear_selector();
    close_console_lines();
    close_other_windows(); // the main window serves the next test
    close_session(0);
    libvemzo_session_cleanup(0);
    free_command_stack();
    library_command_free();
    data_status = 0;
    pump_events();
  }
  int id(const char *name) { return current_series_index(dataset, name); }
  static ViewerWindow *model_window_for_y_on_x() {
    lib_command_strcpy("ols y 0 x");
    EXPECT_EQ(real_do_model(CMD_OLS), 0);
    pump_events();
    return window_of_role(ROLE_MODEL);
  }
  // Runs the deletion with the dialogs answered, pumping until they are done.
  void run_with(Dialogs &d, const std::function<void()> &act) {
    act();
    pump_events();
    EXPECT_TRUE(d.answers.empty()) << "unused answers; dialogs seen: " << d.all();
  }
};

// One series: No keeps it; Yes on the last series deletes it without renumbering; Yes on a
// series in the middle moves the later ones down and says so.
TEST_F(DeleteVars, OneSeriesAfterTheQuestion) {
  {
    Dialogs d({false});
    run_with(d, [&] { delete_single_var(id("z")); });
    EXPECT_TRUE(d.saw("Really delete z?")) << d.all();
    EXPECT_EQ(dataset->series_count, 4);
    EXPECT_TRUE(main_window_lists("z"));
    EXPECT_FALSE(contains(log_text(), "delete")) << log_text();
    EXPECT_EQ(data_status & DATA_MODIFIED, 0);
  }
  {
    Dialogs d({true});
    run_with(d, [&] { delete_single_var(id("z")); });
    EXPECT_EQ(dataset->series_count, 3);
    EXPECT_FALSE(main_window_lists("z"));
    EXPECT_TRUE(contains(log_text(), "delete z\n")) << log_text();
    EXPECT_FALSE(d.saw("renumbered")) << d.all();
    EXPECT_NE(data_status & DATA_MODIFIED, 0);
  }
  {
    Dialogs d({true});
    run_with(d, [&] { delete_single_var(id("y")); });
    EXPECT_EQ(dataset->series_count, 2);
    EXPECT_EQ(id("x"), 1);
    EXPECT_TRUE(d.saw("Take note: variables have been renumbered")) << d.all();
    EXPECT_TRUE(contains(log_text(), "delete y\n")) << log_text();
  }
}

// A series an open model uses, or one below it, is refused before any question; in a selection
// the free series still go, after a warning, and only they are logged.
TEST_F(DeleteVars, SeriesInUseAreKept) {
  ASSERT_NE(model_window_for_y_on_x(), nullptr);
  free_command_stack();
  {
    Dialogs d;
    run_with(d, [&] { delete_single_var(id("x")); });
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_TRUE(d.saw("Cannot delete x; variable is in use")) << d.all();
    EXPECT_EQ(dataset->series_count, 4);
  }
  {
    select_main_window_series({"x", "z"});
    Dialogs d({true});
    run_with(d, [&] { delete_selected_vars(); });
    EXPECT_TRUE(d.saw("Really delete the selected variables?")) << d.all();
    EXPECT_TRUE(d.saw("Cannot delete all of the specified variables")) << d.all();
    EXPECT_EQ(dataset->series_count, 3);
    EXPECT_TRUE(main_window_lists("x"));
    EXPECT_FALSE(main_window_lists("z"));
    EXPECT_TRUE(contains(log_text(), "delete z\n")) << log_text();
    EXPECT_FALSE(contains(log_text(), "delete x")) << log_text();
  }
  {
    // nothing left to delete: the question is the last thing asked
    select_main_window_series({"y", "x"});
    Dialogs d({true});
    run_with(d, [&] { delete_selected_vars(); });
    EXPECT_TRUE(d.saw("Cannot delete all of the specified variables")) << d.all();
    EXPECT_EQ(dataset->series_count, 3);
  }
}

// A model a script saved under a name holds its series as a window does, though no window
// shows it.
TEST_F(DeleteVars, ASavedModelHoldsItsSeries) {
  ASSERT_EQ(run("m1 <- ols y 0 x --quiet"), 0) << out();
  close_other_windows(); // the main window serves the next test
  pump_events();
  ASSERT_NE(get_model_by_name("m1"), nullptr);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dataset), id("x"));
  EXPECT_EQ(max_untouchable_series_ID(), id("x"));
  Dialogs d;
  run_with(d, [&] { delete_single_var(id("y")); });
  EXPECT_TRUE(d.saw("Cannot delete y; variable is in use")) << d.all();
  EXPECT_EQ(dataset->series_count, 4);
}

// The selection of two free series goes as one logged line.
TEST_F(DeleteVars, TheSelectionIsOneLine) {
  select_main_window_series({"x", "z"});
  Dialogs d({true});
  run_with(d, [&] { delete_selected_vars(); });
  EXPECT_EQ(dataset->series_count, 2);
  EXPECT_TRUE(main_window_lists("y"));
  EXPECT_TRUE(contains(log_text(), "delete x z\n")) << log_text();
}

// While the dataset is held for editing nothing is asked and nothing deleted.
TEST_F(DeleteVars, NothingWhileTheDatasetIsLocked) {
  set_dataset_locked(1);
  Dialogs d({true});
  delete_single_var(id("z"));
  select_main_window_series({"z"});
  delete_selected_vars();
  pump_events();
  set_dataset_locked(0);
  EXPECT_EQ(dataset->series_count, 4);
  EXPECT_FALSE(d.saw("Really delete")) << d.all();
  EXPECT_FALSE(contains(log_text(), "delete")) << log_text();
  d.answers.clear();
}

// The series popup's Delete item and the list's Delete key reach the deletion.
TEST_F(DeleteVars, PopupItemAndDeleteKey) {
  select_main_window_series({"z"});
  GtkWidget *menu = build_var_popup(id("z"));
  ASSERT_NE(menu, nullptr);
  GtkWidget *item = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    if (label != nullptr && std::string(label) == "Delete") {
      item = GTK_WIDGET(l->data);
    }
  }
  g_list_free(kids);
  ASSERT_NE(item, nullptr);
  mdata->popup = menu;
  {
    Dialogs d({true});
    run_with(d, [&] { gtk_menu_item_activate(GTK_MENU_ITEM(item)); });
    EXPECT_TRUE(d.saw("Really delete z?")) << d.all();
  }
  EXPECT_FALSE(main_window_lists("z"));
  EXPECT_EQ(mdata->popup, nullptr);

  select_main_window_series({"x"});
  Dialogs d({true});
  run_with(d, [&] {
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(mdata->listbox)));
    ev->key.keyval = GDK_KEY_Delete;
    gboolean handled = FALSE;
    g_signal_emit_by_name(mdata->listbox, "key-press-event", ev, &handled);
    gdk_event_free(ev);
  });
  EXPECT_TRUE(d.saw("Really delete x?")) << d.all();
  EXPECT_FALSE(main_window_lists("x"));
  EXPECT_TRUE(contains(log_text(), "delete z\ndelete x\n")) << log_text();
}

// The selector's remembered regressors survive a deletion above them and are forgotten when
// a deletion below would make their numbers name other series.
TEST_F(DeleteVars, TheSelectorForgetsRenumberedSeries) {
  ASSERT_NE(remembered_resize_list(&xlist, 1), nullptr);
  xlist[1] = id("x");
  {
    Dialogs d({true});
    run_with(d, [&] { delete_single_var(id("z")); });
  }
  ASSERT_NE(xlist, nullptr);
  ASSERT_EQ(xlist[0], 1);
  EXPECT_EQ(xlist[1], id("x"));
  {
    Dialogs d({true});
    run_with(d, [&] { delete_single_var(id("y")); });
  }
  EXPECT_TRUE(xlist == nullptr || xlist[0] == 0);
}

} // namespace
