// Object commands and named output, run as console lines inside the GUI
// under Xvfb: a text saved under a name and replaced, a model saved under a
// name then shown and freed, comments, unknown objects and commands, and
// graphs kept in the session folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/model.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>

#include "commands/cmdstack.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "commands/objects.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "plots/plotwin.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/commands/console_lines.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

namespace {

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

class ObjectCommands : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    ASSERT_EQ(open_console_lines(), 0);
    // y = 1 + 2 t exactly, t = 1 .. 8
    for (const char *l : {"nulldata 8", "series t = index", "series y = 1 + 2*t"}) {
      ASSERT_EQ(run(l), 0) << l << ": " << out();
    }
  }
  void TearDown() override {
    close_console_lines();
    close_all_windows();
    close_session(0);
    free_command_stack();
    library_command_free();
    pump_events();
  }
};

std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(" \n");
  size_t b = s.find_last_not_of(" \n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST_F(ObjectCommands, ATextSavedUnderANameIsReplacedOnASecondRunAndShown) {
  ASSERT_EQ(run("s1 <- summary y"), 0) << out();
  std::string first = out();
  EXPECT_TRUE(contains(first, "s1 saved\n")) << first;
  int kind = 0;
  EXPECT_NE(get_session_object_by_name("s1", &kind), nullptr);
  EXPECT_EQ(kind, SOBJ_TEXT);
  EXPECT_TRUE(session_is_modified());

  ASSERT_EQ(run("s1 <- summary t"), 0) << out();
  EXPECT_TRUE(contains(out(), "s1 replaced\n")) << out();
  std::string second = out();

  ASSERT_EQ(run("s1.show"), 0) << out();
  ViewerWindow *v = window_of_role(ROLE_INFO);
  ASSERT_NE(v, nullptr);
  std::string shown = window_text(v);
  // the window holds the second run's output, without the "replaced" note
  std::string printed = second.substr(0, second.find("s1 replaced"));
  EXPECT_EQ(trimmed(shown), trimmed(printed));
  EXPECT_FALSE(contains(shown, "saved"));

  // a text is not freed by "free": an error, nothing printed, still saved
  EXPECT_EQ(run("s1.free"), 1);
  EXPECT_EQ(out(), "");
  EXPECT_NE(get_session_object_by_name("s1", nullptr), nullptr);
  take_screenshot("saved-text-shown");
}

TEST_F(ObjectCommands, AModelSavedUnderANameIsShownAndFreed) {
  ASSERT_EQ(run("m1 <- ols y 0 t"), 0) << out();
  int kind = 0;
  auto *pmod = static_cast<Model *>(get_session_object_by_name("m1", &kind));
  ASSERT_NE(pmod, nullptr);
  EXPECT_EQ(kind, SOBJ_MODEL);
  EXPECT_NEAR(pmod->coeffs[0], 1.0, 1e-10);
  EXPECT_NEAR(pmod->coeffs[1], 2.0, 1e-10);
  EXPECT_EQ(highest_numbered_variable_in_session(), dataset->series_count - 1);
  GList *models = session_model_list();
  EXPECT_EQ(g_list_length(models), 1u);
  g_list_free(models);

  ASSERT_EQ(run("m1.show"), 0) << out();
  ViewerWindow *w = window_of_role(ROLE_MODEL);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->data, pmod);
  // showing again raises the same window
  ASSERT_EQ(run("m1.show"), 0);
  EXPECT_EQ(window_of_role(ROLE_MODEL), w);

  ASSERT_EQ(run("m1.free"), 0) << out();
  EXPECT_EQ(out(), "Freed m1\n");
  EXPECT_EQ(get_session_object_by_name("m1", nullptr), nullptr);
  EXPECT_EQ(highest_numbered_variable_in_session(), 0);
  // the open window keeps its own reference: it still shows the model
  EXPECT_EQ(window_of_role(ROLE_MODEL), w);

  // a second model of the same name replaces the first
  ASSERT_EQ(run("m2 <- ols y 0 t"), 0);
  void *a = get_session_object_by_name("m2", nullptr);
  ASSERT_EQ(run("m2 <- ols t 0 y"), 0);
  void *b = get_session_object_by_name("m2", nullptr);
  EXPECT_NE(a, b);
  models = session_model_list();
  EXPECT_EQ(g_list_length(models), 1u);
  g_list_free(models);
}

TEST_F(ObjectCommands, CommentsUnknownObjectsAndUnknownCommands) {
  ASSERT_EQ(run("m1 <- ols y 0 t"), 0) << out();
  const struct {
    const char *line;
    int ret;
    const char *printed;
  } cases[] = {
      {"# m1.show", 0, ""},
      {"  # m1.free", 0, ""},
      {"nosuch.show", 1, "nosuch: no such object\n"},
      {"m1.frobnicate", 1, "command 'frobnicate' not recognized\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(c.line), c.ret) << c.line;
    EXPECT_EQ(out(), c.printed) << c.line;
  }
  // the comment neither showed nor freed the model
  EXPECT_EQ(window_of_role(ROLE_MODEL), nullptr);
  EXPECT_NE(get_session_object_by_name("m1", nullptr), nullptr);
  // not an object command at all: parsed as usual
  EXPECT_EQ(gui_saved_object_action("series z = t", prn_), OBJECT_NOT_COMMAND);
}

TEST_F(ObjectCommands, GraphsAreCopiedIntoTheSessionAndReplacedByName) {
  std::string dir = make_test_dir("graphs");
  const std::vector<std::string> plots = {dir + "/a.plt", dir + "/b.plt"};
  for (const auto &p : plots) {
    ASSERT_TRUE(write_text_file(p, "plot x\n# " + p + "\n"));
  }
  EXPECT_EQ(cli_add_graph_to_session(plots[0].c_str(), "g1", SOBJ_GRAPH, 0), 0);
  EXPECT_EQ(cli_add_graph_to_session(plots[1].c_str(), "g1", SOBJ_PLOT, 0), 1);
  // the given plot files are taken over
  for (const auto &p : plots) {
    EXPECT_FALSE(g_file_test(p.c_str(), G_FILE_TEST_EXISTS)) << p;
  }
  int kind = 0;
  EXPECT_NE(get_session_object_by_name("g1", &kind), nullptr);
  EXPECT_EQ(kind, SOBJ_PLOT);
  // a graph is not freed by "free"
  EXPECT_EQ(run("g1.free"), 1);
  EXPECT_EQ(out(), "");

  // a missing plot file is refused
  SeenBox box;
  answer_next_box(box);
  EXPECT_EQ(cli_add_graph_to_session((dir + "/none.plt").c_str(), "g2", SOBJ_GRAPH, 0), 2);
  EXPECT_TRUE(pump_until([&] { return box.seen; }));
  EXPECT_EQ(box.text, "Failed to copy graph file");
  EXPECT_EQ(get_session_object_by_name("g2", nullptr), nullptr);

  // the copies live in the session's private folder in the dot directory,
  // which goes with everything in it when the session is freed at exit
  // (a folder of its own: ".vemzo-" with the process id and random letters)
  ASSERT_TRUE(g_str_has_prefix(get_session_dirname(),
                               (".vemzo-" + std::to_string(getpid()) + "-").c_str()));
  char *sdir = vemzo_make_dotpath(get_session_dirname());
  struct stat st;
  ASSERT_EQ(stat(sdir, &st), 0) << sdir;
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(g_mkdir((std::string(sdir) + "/page").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(std::string(sdir) + "/page/graph.tex", "x"));
  free_session(1);
  EXPECT_FALSE(g_file_test(sdir, G_FILE_TEST_EXISTS)) << sdir;
  g_free(sdir);
}

TEST_F(ObjectCommands, BlankTextIsRefusedAndTheSessionClosesEverything) {
  PrintBuffer *p = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(p, "kept\n   \n");
  SeenBox box;
  answer_next_box(box);
  EXPECT_EQ(save_text_buffer("blank", p, 5), 1);
  EXPECT_TRUE(pump_until([&] { return box.seen; }));
  EXPECT_EQ(box.text, "blank: no text to save");
  EXPECT_EQ(save_text_buffer("kept", p, 0), 0);
  vemzo_print_destroy(p);

  ASSERT_EQ(run("m1 <- ols y 0 t"), 0);
  ASSERT_EQ(run("kept.show"), 0);
  ASSERT_NE(window_of_role(ROLE_INFO), nullptr);
  close_session(0);
  pump_events();
  EXPECT_EQ(get_session_object_by_name("kept", nullptr), nullptr);
  EXPECT_EQ(get_session_object_by_name("m1", nullptr), nullptr);
  EXPECT_EQ(window_of_role(ROLE_INFO), nullptr);
  EXPECT_FALSE(session_is_modified());
  EXPECT_EQ(data_status, 0);
  EXPECT_EQ(dataset->series_count, 0);
}

// A plot made by a "name <-" line goes to the session without a window of its
// own; --output=display shows it as well.
TEST_F(ObjectCommands, ANamedPlotIsShownOnlyOnRequest) {
  ASSERT_EQ(plot_window_last_shell(), nullptr);
  ASSERT_EQ(run("g1 <- gnuplot y t"), 0) << out();
  EXPECT_TRUE(contains(out(), "g1 saved")) << out();
  EXPECT_EQ(plot_window_last_shell(), nullptr);
  int kind = 0;
  EXPECT_NE(get_session_object_by_name("g1", &kind), nullptr);
  EXPECT_EQ(kind, SOBJ_GRAPH);
  ASSERT_EQ(run("g2 <- gnuplot y t --output=display"), 0) << out();
  EXPECT_TRUE(contains(out(), "g2 saved")) << out();
  EXPECT_NE(plot_window_last_shell(), nullptr);
}

} // namespace
