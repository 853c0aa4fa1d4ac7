// The frame of a window test of a model window's commands: the GUI's commands started on a
// dataset read from a CSV fixture that is the GUI's dataset for the test, models estimated as
// the model dialog's OK estimates them, menu handlers called as their items call them, and
// what vemzocli prints for the same script, to compare the windows with.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/model_cmds.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include "vemzo/calendar.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"

using ActionHandler = void (*)(GtkAction *, gpointer);

// Calls h as the window's menu item would (an action of that name, the window as data) and
// lets the events it queued run.
inline void activate_action(ActionHandler h, const char *name, ViewerWindow *vwin) {
  GtkAction *a = gtk_action_new(name, name, nullptr, nullptr);
  h(a, vwin);
  g_object_unref(a);
  pump_events();
}

// The first button below top whose label is label (a stock name such as "gtk-ok" or a
// check button's text), or NULL.
inline GtkWidget *button_labelled(GtkWidget *top, const std::string &label) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    const char *l = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    if (l != nullptr && label == l) {
      return w;
    }
  }
  return nullptr;
}

// Puts text into a multi-line edit dialog and clicks its OK button, as the user does.
inline void type_and_ok(EditDialog *ed, const char *text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit)), text, -1);
  GtkWidget *ok = button_labelled(ed->bbox, "gtk-ok");
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
}

// Destroys every listed window but the main window.
inline void close_windows_but_main() {
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    if (vwin != nullptr && vwin->role != ROLE_MAIN_WINDOW) {
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
  }
  g_list_free(wins);
  pump_events();
}

// What vemzocli prints (standard output) for script after opening file.
inline std::string cli_output(const std::string &file, const std::string &script) {
  ProgramRun run;
  EXPECT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, "open \"" + file + "\"\n" + script, run));
  return run.out;
}

class ModelWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_ = dataset;
  }
  void TearDown() override {
    end_gui_commands();
    dataset = saved_;
    destroy_dataset(dset_);
  }

  // Reads the CSV file as the GUI's dataset, with no models counted yet.
  void load(const std::string &file) {
    int err = 0;
    dset_ = csv_read_dataset(file.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    dataset = dset_;
    model_count_reset();
  }

  // Estimates line with command ci as the model dialog's OK does, over the observations
  // first..last (labels; NULL: the sample as it is), and gives the last model window.
  ViewerWindow *estimate(const char *line, int ci, const char *first = nullptr,
                         const char *last = nullptr) {
    const int s1 = dataset->sample_first, s2 = dataset->sample_last;
    if (first != nullptr) {
      dataset->sample_first = dateton(first, dataset);
      dataset->sample_last = dateton(last, dataset);
    }
    EXPECT_EQ(lib_command_strcpy(line), 0) << line;
    EXPECT_EQ(real_do_model(ci), 0) << line;
    dataset->sample_first = s1;
    dataset->sample_last = s2;
    pump_events();
    ViewerWindow *vwin = window_of_role(ROLE_MODEL);
    EXPECT_NE(vwin, nullptr) << line;
    return vwin;
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};
