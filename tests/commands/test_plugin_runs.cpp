// Runs handed to plug-ins, under Xvfb: seasonal adjustment of the active
// series through the plug-in's dialog and a stand-in X-13ARIMA program (the
// output window, the saved series in the list, warnings, errors, the quiet
// and spec-editing choices), the lpsolve editor's solution window, and the R
// editor's question.
#include <cmath>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/corepaths.h>
#include <vemzo/dataset.h>
#include <vemzo/plot.h>
#include <vemzo/seasonal.h>
#include <vemzo/uservar.h>

#include "commands/plugin_runs.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/txdlg.h"
#include "libvemzo/plugins/lpsolve/vemzo_lpsolve.h"
#include "plots/plotwin.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// A stand-in for x13as (X-13ARIMA-SEATS is not packaged): an output file of
// more than 1024 bytes, a warning in the error file, the data halved as the
// seasonally adjusted table.
const char *const fake_x13 = R"(#!/bin/sh
name="$1"
{ echo "STAND-IN X-13 OUTPUT for $name"; cat "$name.spc"; i=0; while [ $i -lt 40 ]; do
  echo "padding line $i of the stand-in program's output file"; i=$((i+1)); done; } > "$name.out"
printf 'l1\nl2\nl3\nl4\n\n WARNING: the series is short;\n   a model was still fitted.  \n' > "$name.err"
printf 'date\t%s.d11\n------\t-----\n' "$name" > "$name.d11"
awk '{ printf "%04d%02d\t%+.15E\n", $1, $2, $3 / 2 }' "$name.dat" >> "$name.d11"
)";

// One that stops early: a short output file, its messages in the error file.
const char *const short_x13 = R"(#!/bin/sh
echo "stopped" > "$1.out"
printf 'l1\nl2\nl3\nl4\n NOTE: nothing to adjust in this short run\n' > "$1.err"
printf 'date\t%s.d11\n------\t-----\n' "$1" > "$1.d11"
awk '{ printf "%04d%02d\t%+.15E\n", $1, $2, $3 }' "$1.dat" >> "$1.d11"
)";

const char *const failing_x13 = R"(#!/bin/sh
printf 'h1\nh2\nh3\nh4\n ERROR: the model could not\n   be estimated\n' > "$1.err"
exit 1
)";

// What the seasonal dialog should do when it comes up.
struct TxChoice {
  bool graph = false;
  bool show_output = true;
  bool edit_spec = false;
  bool cancel = false;
};

GtkWidget *find_named(GtkWidget *w, const char *name) {
  if (g_strcmp0(gtk_widget_get_name(w), name) == 0) {
    return w;
  }
  GtkWidget *found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr && found == nullptr; l = l->next) {
      found = find_named(GTK_WIDGET(l->data), name);
    }
    g_list_free(kids);
  }
  return found;
}

// Answers every dialog while it lives: the seasonal dialog by the choice,
// message boxes closed with their texts recorded.
struct Answerer {
  TxChoice choice;
  std::vector<std::string> boxes;
  int tx_dialogs = 0;
  guint source = 0;
  explicit Answerer(TxChoice c) : choice(c) { source = g_timeout_add(20, tick, this); }
  ~Answerer() { g_source_remove(source); }
  static gboolean tick(gpointer p) {
    auto *a = static_cast<Answerer *>(p);
    GtkWidget *dlg = next_unmet_dialog("plugin-answered");
    if (dlg == nullptr) {
      return G_SOURCE_CONTINUE;
    }
    if (GTK_IS_MESSAGE_DIALOG(dlg)) {
      a->boxes.push_back(message_dialog_text(dlg));
      click_response(dlg, GTK_RESPONSE_CLOSE);
    } else if (find_named(dlg, "tx-save-sa") != nullptr) {
      a->tx_dialogs++;
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_named(dlg, "tx-graph")), a->choice.graph);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_named(dlg, "tx-show-output")),
                                   a->choice.show_output);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_named(dlg, "tx-edit-spec")),
                                   a->choice.edit_spec);
      click_response(dlg, a->choice.cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    } else {
      a->boxes.push_back(std::string("unexpected dialog: ") +
                         gtk_window_get_title(GTK_WINDOW(dlg)));
      gtk_widget_destroy(dlg);
    }
    return G_SOURCE_CONTINUE;
  }
  bool saw(const std::string &needle) const {
    for (const std::string &b : boxes) {
      if (b.find(needle) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

std::string viewer_text(ViewerWindow *vwin) {
  char *t = textview_get_text(vwin->text);
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

class PluginRuns : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(gui_register_tx_plugins(), 0);
    ASSERT_EQ(vemzo_lpsolve_register(), 0);
    plot_window_init();
    tx_opt = 0;
    dir = make_test_dir("plugins");
  }
  void TearDown() override {
    close_other_windows();
    vemzo_set_program_path("x12a", "");
  }
  // A monthly dataset from 2000:01 with the series y (and nothing else).
  void monthly_data(int n, int pd = 12, const char *start = "2000:01") {
    Dataset *d = create_new_dataset(2, n, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(simple_set_obs(d, pd, start, vemzo_opt('T')), 0) << vemzo_errmsg_get();
    dataset_rename_series(d, 1, "y");
    for (int t = 0; t < n; t++) {
      d->values[1][t] = 200 + t + 7 * (t % 12);
    }
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    data_status = DATA_LOADED;
    populate_varlist();
    mdata->active_var = 1;
    pump_events();
  }
  void use_program(const char *text) {
    std::string path = dir + "/x13as";
    ASSERT_TRUE(write_text_file(path, text));
    g_chmod(path.c_str(), 0700);
    ASSERT_EQ(vemzo_set_program_path("x12a", path.c_str()), 0);
  }
  // The Variable menu's X-13ARIMA analysis of the active series.
  void run_x13() {
    real_do_tramo_x12a(mdata->active_var, 0);
    pump_events();
  }
  std::string out_file() {
    char *w = tx_work_dir();
    std::string s = std::string(w) + "/y.out";
    g_free(w);
    return s;
  }
  std::string dir;
};

TEST_F(PluginRuns, X13RunShowsItsOutputWarningsAndSavedSeries) {
  ASSERT_NO_FATAL_FAILURE(monthly_data(48));
  ASSERT_NO_FATAL_FAILURE(use_program(fake_x13));
  TxChoice graph;
  graph.graph = true;
  GtkWidget *plot_before = plot_window_last_shell();
  Answerer a(graph);
  run_x13();
  EXPECT_EQ(a.tx_dialogs, 1);
  // The graph: the series and its adjusted form against time.
  EXPECT_NE(plot_window_last_shell(), plot_before);
  std::string plot;
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), plot));
  EXPECT_NE(plot.find("y_d11"), std::string::npos) << plot;
  // The warning is the error file after its first four lines, joined.
  EXPECT_TRUE(a.saw("WARNING: the series is short; a model was still fitted.")) << a.boxes.size();
  ViewerWindow *w = last_viewer_with_role(ROLE_X13_OUTPUT);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "vemzo: X-13ARIMA analysis");
  EXPECT_NE(viewer_text(w).find("STAND-IN X-13 OUTPUT for y"), std::string::npos);
  EXPECT_NE(viewer_text(w).find("format = \"datevalue\""), std::string::npos);

  // The adjusted series is in the dataset and the series list.
  EXPECT_TRUE(main_window_lists("y_d11"));
  int sa = series_index(dataset, "y_d11");
  ASSERT_LT(sa, dataset->series_count);
  EXPECT_NEAR(dataset->values[sa][5], dataset->values[1][5] / 2, 1e-9);
  EXPECT_TRUE(data_status & DATA_MODIFIED) << "the data are marked changed";
  take_screenshot("x13_output");
}

TEST_F(PluginRuns, QuietRunOpensNoWindowAndDeletesTheOutput) {
  ASSERT_NO_FATAL_FAILURE(monthly_data(48));
  ASSERT_NO_FATAL_FAILURE(use_program(fake_x13));
  TxChoice quiet;
  quiet.show_output = false;
  Answerer a(quiet);
  run_x13();
  EXPECT_EQ(last_viewer_with_role(ROLE_X13_OUTPUT), nullptr);
  EXPECT_FALSE(g_file_test(out_file().c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(tx_opt & vemzo_opt('Q')) << "the choice is kept for the next run";
  EXPECT_TRUE(main_window_lists("y_d11"));
}

TEST_F(PluginRuns, ShortOutputShowsTheErrorFileInstead) {
  ASSERT_NO_FATAL_FAILURE(monthly_data(48));
  ASSERT_NO_FATAL_FAILURE(use_program(short_x13));
  Answerer a({});
  run_x13();
  ViewerWindow *w = last_viewer_with_role(ROLE_X13_OUTPUT);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(viewer_text(w).find("NOTE: nothing to adjust in this short run"), std::string::npos)
      << viewer_text(w);
}

TEST_F(PluginRuns, RefusalsAndErrorsAreShown) {
  struct Case {
    const char *what;
    int pd;
    const char *program; // NULL: no program set
    int tramo;
    const char *message;
    bool dialog;
  };
  const Case cases[] = {
      {"annual data", 1, fake_x13, 0, "Input must be a monthly or quarterly time series", false},
      {"no program", 12, nullptr, 0, "\"Path to x12arima (or x13)\", setting x12a", true},
      {"program error", 12, failing_x13, 0, "ERROR: the model could not be estimated", true},
      {"TRAMO", 12, fake_x13, 1, "TRAMO/SEATS runs are not available yet", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(monthly_data(48, c.pd, c.pd == 1 ? "1950" : "2000:01"));
    if (c.program != nullptr) {
      ASSERT_NO_FATAL_FAILURE(use_program(c.program));
    } else {
      vemzo_set_program_path("x12a", "");
    }
    int before = dataset->series_count;
    Answerer a({});
    real_do_tramo_x12a(1, c.tramo);
    pump_events();
    EXPECT_TRUE(a.saw(c.message)) << (a.boxes.empty() ? "no box" : a.boxes.back());
    EXPECT_EQ(a.tx_dialogs, c.dialog ? 1 : 0);
    EXPECT_EQ(last_viewer_with_role(ROLE_X13_OUTPUT), nullptr);
    EXPECT_EQ(dataset->series_count, before);
  }
}

TEST_F(PluginRuns, SpecEditingOpensTheSpecAndItsRunShowsOutput) {
  ASSERT_NO_FATAL_FAILURE(monthly_data(48));
  ASSERT_NO_FATAL_FAILURE(use_program(fake_x13));
  TxChoice edit;
  edit.edit_spec = true;
  Answerer a(edit);
  run_x13();
  ViewerWindow *spec = last_viewer_with_role(ROLE_X13_SPEC_EDITOR);
  ASSERT_NE(spec, nullptr);
  EXPECT_NE(viewer_text(spec).find("series{"), std::string::npos);
  EXPECT_FALSE(tx_opt & vemzo_opt('S')) << "S is one-shot";
  EXPECT_EQ(last_viewer_with_role(ROLE_X13_OUTPUT), nullptr) << "nothing ran";

  // An edit in the editor is what runs: the Run button saves the .spc file first
  // (the stand-in copies the .spc file into its output).
  GtkTextBuffer *tb = gtk_text_view_get_buffer(GTK_TEXT_VIEW(spec->text));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tb, &end);
  gtk_text_buffer_insert(tb, &end, "# edited by hand\n", -1);
  do_run_script(nullptr, spec);
  pump_events();
  ViewerWindow *w = last_viewer_with_role(ROLE_X13_OUTPUT);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(viewer_text(w).find("STAND-IN X-13 OUTPUT for y"), std::string::npos);
  EXPECT_NE(viewer_text(w).find("# edited by hand"), std::string::npos) << viewer_text(w);
}

TEST_F(PluginRuns, WarningTextSkipsTheHeadingAndJoinsTheLines) {
  struct Case {
    const char *file;
    const char *text; // NULL: nothing to show
  };
  std::string long_line(300, 'x');
  std::string with_long = "1\n2\n3\n4\n  start " + long_line + " end\n\tnext\n";
  const Case cases[] = {
      {"1\n2\n3\n4\n WARNING: a\n\n\t  b  \n", "WARNING: a b"},
      {"1\n2\n3\n4\n\n   \n", nullptr},
      {"only\nthree\nlines\n", nullptr},
      {with_long.c_str(), nullptr},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/w.err";
    ASSERT_TRUE(write_text_file(path, c.file));
    char *got = x12a_warning_text(path.c_str());
    if (c.file == with_long.c_str()) {
      // a line longer than one 128-byte piece stays one line
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(got), "start " + long_line + " end next");
    } else if (c.text == nullptr) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.text);
    }
    g_free(got);
  }
  EXPECT_EQ(x12a_warning_text((dir + "/none.err").c_str()), nullptr);
}

// max 3x + 2y s.t. x + y <= 4, x + 3y <= 9, 2x + y <= 7: the optimum is at
// x = 3, y = 1 (c1 and c3 binding), objective 11; c2 = 6 there (worked in
// tests/libvemzo/plugins/test_lpsolve.cpp).
TEST_F(PluginRuns, LpsolveEditorShowsTheSolutionInABundleWindow) {
  const char *lp = "max: 3x + 2y;\nc1: x + y <= 4;\nc2: x + 3y <= 9;\nc3: 2x + y <= 7;\n";
  std::string path = dir + "/plan.lp";
  ASSERT_TRUE(write_text_file(path, lp));
  Answerer a({});
  call_lpsolve_function(lp, path.c_str());
  pump_events();
  ViewerWindow *w = last_viewer_with_role(ROLE_BUNDLE);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "lpsolve output");
  std::string text = viewer_text(w);
  EXPECT_NE(text.find("Model name: plan"), std::string::npos) << text;
  EXPECT_NE(text.find("Value of objective function: 11"), std::string::npos) << text;
  auto *b = static_cast<Bundle *>(w->data);
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(vemzo_bundle_get_scalar(b, "objective", nullptr), 11.0, 1e-9);
  const Matrix *c = vemzo_bundle_get_matrix(b, "constraints");
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->val[1], 6.0, 1e-9);
  take_screenshot("lpsolve_output");

  // An infeasible program gives the error and no window.
  close_other_windows();
  call_lpsolve_function("max: x;\nc1: x + y <= 2;\nc2: x + y >= 5;\n", path.c_str());
  pump_events();
  EXPECT_TRUE(a.saw("lpsolve: the problem is infeasible"));
  EXPECT_EQ(last_viewer_with_role(ROLE_BUNDLE), nullptr);
}

// The roads a user takes: the Variable menu's item (sensitive once the
// program is found) and the Run button of an lpsolve editor on a new,
// unsaved script, whose model is then "untitled".
TEST_F(PluginRuns, MenuItemAndEditorReachTheRuns) {
  ASSERT_NO_FATAL_FAILURE(monthly_data(48));
  ASSERT_NO_FATAL_FAILURE(use_program(fake_x13));
  set_x12a_status();
  GtkAction *act = gtk_ui_manager_get_action(mdata->ui, "/menubar/Variable/X12A");
  ASSERT_NE(act, nullptr);
  EXPECT_TRUE(gtk_action_is_sensitive(act));
  {
    Answerer a({});
    gtk_action_activate(act);
    pump_events();
    EXPECT_EQ(a.tx_dialogs, 1);
  }
  EXPECT_NE(last_viewer_with_role(ROLE_X13_OUTPUT), nullptr);

  ViewerWindow *ed = do_new_script(ROLE_LPSOLVE_EDITOR, "max: 2a + b;\nc1: a + b <= 3;\n", nullptr);
  ASSERT_NE(ed, nullptr);
  real_run_script(ed, 0);
  pump_events();
  ViewerWindow *w = last_viewer_with_role(ROLE_BUNDLE);
  ASSERT_NE(w, nullptr);
  // max 2a + b with a + b <= 3, a, b >= 0: all of it on a, objective 6
  EXPECT_NE(viewer_text(w).find("Model name: untitled"), std::string::npos) << viewer_text(w);
  EXPECT_NE(viewer_text(w).find("Value of objective function: 6"), std::string::npos);
}

TEST(LpsolveModelName, FromTheEditorsFile) {
  struct Case {
    const char *fname;
    const char *name;
  };
  const Case cases[] = {{nullptr, "untitled"},
                        {"", "untitled"},
                        {"/home/u/.config/vemzo/script_tmp.Ab12Cd", "untitled"},
                        {"/data/plans/diet.lp", "diet"},
                        {"/data/plans/diet.txt", "diet.txt"}};
  for (const Case &c : cases) {
    char *got = lpsolve_model_name(c.fname);
    EXPECT_STREQ(got, c.name) << (c.fname != nullptr ? c.fname : "(null)");
    g_free(got);
  }
}

// The R editor asks how to run R; with data loaded the question has the
// pre-load check box. Cancelling runs nothing.
TEST_F(PluginRuns, REditorAsksHowToRun) {
  for (bool with_data : {false, true}) {
    SCOPED_TRACE(with_data ? "with data" : "without data");
    if (with_data) {
      ASSERT_NO_FATAL_FAILURE(monthly_data(48));
    } else {
      Dataset *d = datainfo_new();
      dataset_take_over(dataset, d);
      destroy_dataset(d);
      data_status = 0;
    }
    bool has_check = false;
    std::string title;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          title = gtk_window_get_title(GTK_WINDOW(dlg));
          std::vector<GtkWidget *> buttons;
          dialog_driver_detail::collect_buttons(dlg, &buttons);
          for (GtkWidget *b : buttons) {
            if (GTK_IS_CHECK_BUTTON(b) && !GTK_IS_RADIO_BUTTON(b) &&
                g_strcmp0(gtk_button_get_label(GTK_BUTTON(b)), "pre-load data") == 0) {
              has_check = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b));
            }
          }
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
        },
        &timed_out);
    run_R_script("cat(1 + 1)\n", nullptr);
    pump_events();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(title, "vemzo: R");
    EXPECT_EQ(has_check, with_data);
    EXPECT_EQ(last_viewer_with_role(ROLE_PRINT), nullptr);
  }
}

} // namespace
