// Running scripts from the script editor under Xvfb: a tolmo script runs
// through the built vemzocli and shows what "vemzocli -b" prints, R and
// Python scripts run through their interpreters, a missing program names its
// setting, Stop ends the run's own process (and only it), the temporary
// script is private and gone after every end, and invalid or huge output is
// shown made valid, its last part kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vemzo/corepaths.h>
#include <vemzo/libvemzo.h>
#include <vemzo/paths.h>

#include "core/progkind.h"
#include "editor/editor_menus.h"
#include "editor/editor_run.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

std::string cli_program() {
  return std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli";
}

std::string rstrip(std::string s) {
  while (!s.empty() && g_ascii_isspace(s.back())) {
    s.pop_back();
  }
  return s;
}

// The dot directory's files whose names start with prefix.
std::vector<std::string> dot_files(const std::string &prefix) {
  std::vector<std::string> out;
  GDir *dir = g_dir_open(vemzo_dotdir(), 0, nullptr);
  if (dir == nullptr) {
    return out;
  }
  for (const char *name = g_dir_read_name(dir); name != nullptr; name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, prefix.c_str())) {
      out.push_back(std::string(vemzo_dotdir()) + name);
    }
  }
  g_dir_close(dir);
  return out;
}

std::string exec_pid_path() {
  return std::string(vemzo_dotdir()) + "exec.pid";
}

long read_pid_file() {
  std::string text;
  return read_text_file(exec_pid_path(), text) ? atol(text.c_str()) : 0;
}

// Gone, or a zombie waiting for a parent that is not ours to reap it.
bool process_gone(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    return true;
  }
  std::string stat;
  if (!read_text_file("/proc/" + std::to_string(pid) + "/stat", stat)) {
    return true;
  }
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

std::string program_on_path(const char *name) {
  char *p = g_find_program_in_path(name);
  std::string s = p != nullptr ? p : "";
  g_free(p);
  return s;
}

// The real python3 (not a wrapper script that may run something else).
std::string python_program() {
  for (const char *p : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (g_file_test(p, G_FILE_TEST_IS_EXECUTABLE)) {
      return p;
    }
  }
  return program_on_path("python3");
}

class EditorRun : public ::testing::Test {
protected:
  void SetUp() override {
    vemzo_set_editor_program();
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    editor_menus_install_hooks();
    dir_ = make_test_dir("editor-run");
  }
  void TearDown() override {
    for (ViewerWindow *ed : editors_) {
      if (editor_run_in_progress(ed)) {
        cancel_run_script(ed);
      }
    }
    DialogAnswerer closer(false, false);
    pump_until([this] {
      for (ViewerWindow *ed : editors_) {
        if (editor_run_in_progress(ed)) {
          return false;
        }
      }
      return true;
    });
    close_outputs();
    for (ViewerWindow *ed : editors_) {
      ed->flags &= ~VWIN_FLAG_CHANGED; // no questions while tearing down
    }
    // the editors are tabs of the one tabbed window
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      if (gtk_widget_get_toplevel(GTK_WIDGET(l->data)) == GTK_WIDGET(l->data) &&
          gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL) {
        gtk_widget_destroy(GTK_WIDGET(l->data));
      }
    }
    g_list_free(tops);
    pump_events();
    libvemzo_cleanup();
  }

  // An editor of the role on a file holding text.
  ViewerWindow *open_editor(const std::string &name, const std::string &text, int role) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(write_text_file(path, text));
    ViewerWindow *ed = view_script(path.c_str(), 1, role);
    EXPECT_NE(ed, nullptr);
    if (ed != nullptr) {
      editors_.push_back(ed);
      pump_events();
    }
    return ed;
  }

  // The editor's output windows.
  static std::vector<ViewerWindow *> outputs_of(ViewerWindow *ed) {
    std::vector<ViewerWindow *> out;
    for (int i = 0; i < ed->n_children; i++) {
      ViewerWindow *c = ed->children[i];
      if (c != nullptr && c->role == ROLE_SCRIPT_OUTPUT &&
          std::find(out.begin(), out.end(), c) == out.end()) {
        out.push_back(c);
      }
    }
    return out;
  }

  // Every output window still open.
  static void close_outputs() {
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      auto *v = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
      if (v != nullptr && v->role == ROLE_SCRIPT_OUTPUT) {
        vemzo_viewer_destroy(v);
      }
    }
    g_list_free(tops);
    pump_events();
  }

  // Runs the editor's script to its end; the text of its output window
  // ("" when none came), the message boxes shown meanwhile in *boxes.
  std::string run_to_end(ViewerWindow *ed, std::vector<std::string> *boxes = nullptr,
                         int timeout_ms = 60000) {
    DialogAnswerer answerer(false, false);
    editor_run_script(ed);
    bool ended = pump_until([ed] { return !editor_run_in_progress(ed); }, timeout_ms);
    EXPECT_TRUE(ended) << "the run did not end";
    pump_events();
    if (boxes != nullptr) {
      *boxes = answerer.texts;
    }
    std::vector<ViewerWindow *> outs = outputs_of(ed);
    if (outs.empty()) {
      return "";
    }
    char *text = textview_get_text(outs.back()->text);
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
  }

  // What a real "vemzocli -b" prints for the script after its banner.
  static std::string batch_body(const std::string &script) {
    ProgramRun run;
    EXPECT_TRUE(run_cli_script(cli_program(), script, run));
    return run.out;
  }

  std::string dir_;
  std::vector<ViewerWindow *> editors_;
};

// The part of a vemzocli run's output after its heading: the exec mode's
// date line and the blank line after it, or batch mode's banner and its
// echo of the script's name.
std::string after_heading(const std::string &out, const std::string &script_name = "") {
  if (!script_name.empty()) {
    size_t p = out.rfind(script_name + "\n");
    return p == std::string::npos ? out : out.substr(p + script_name.size() + 1);
  }
  size_t p = out.find("\n\n");
  return p == std::string::npos ? out : out.substr(p + 2);
}

const char *tolmo_script = "set echo off\n"
                           "matrix A = {4, 1; 2, 3}\n"
                           "print A\n"
                           "eval inv(A)\n"
                           "scalar s = sum(seq(1, 100))\n"
                           "printf \"sum = %g\\n\", s\n"
                           "printf \"caf\xc3\xa9 %d\\n\", 7\n";

TEST_F(EditorRun, TolmoScriptShowsWhatBatchModePrints) {
  ViewerWindow *ed = open_editor("calc.inp", tolmo_script, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  std::string shown = run_to_end(ed);
  std::string using_line = std::string("using ") + cli_program() + "\n";
  ASSERT_EQ(shown.compare(0, using_line.size(), using_line), 0) << shown;
  // the exec mode's date line stands where batch mode prints its banner
  std::string body = after_heading(shown.substr(using_line.size()));
  std::string batch = after_heading(batch_body(tolmo_script), "/run.inp");
  EXPECT_NE(body.find("sum = 5050"), std::string::npos) << body;
  EXPECT_EQ(rstrip(body), rstrip(batch));
  EXPECT_TRUE(dot_files("cli_").empty()) << "the temporary script was left behind";
  EXPECT_FALSE(g_file_test(exec_pid_path().c_str(), G_FILE_TEST_EXISTS));

  // a second run replaces the text of the same window; once that window is
  // closed the next run makes a new one
  ViewerWindow *first = outputs_of(ed).at(0);
  g_object_set_data(G_OBJECT(first->window), "marked", GINT_TO_POINTER(1));
  textview_set_text(ed->text, "printf \"second run\\n\"\n");
  shown = run_to_end(ed);
  ASSERT_EQ(outputs_of(ed).size(), 1u);
  EXPECT_EQ(outputs_of(ed)[0], first);
  EXPECT_NE(shown.find("second run"), std::string::npos);
  EXPECT_EQ(shown.find("sum = 5050"), std::string::npos) << "the old text was kept";
  // a few frames, so that the screen shows the new text
  pump_until([] { return false; }, 300);
  take_screenshot("editor-run-output");
  vemzo_viewer_destroy(first);
  pump_events();
  textview_set_text(ed->text, "printf \"third run\\n\"\n");
  shown = run_to_end(ed);
  ASSERT_EQ(outputs_of(ed).size(), 1u);
  EXPECT_EQ(g_object_get_data(G_OBJECT(outputs_of(ed)[0]->window), "marked"), nullptr);
  EXPECT_NE(shown.find("third run"), std::string::npos);
  ExecInfo *rec = output_window_exec_info(outputs_of(ed)[0]);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->tmpfile, nullptr);
  GtkWidget *stderr_item =
      GTK_WIDGET(g_object_get_data(G_OBJECT(outputs_of(ed)[0]->mbar), "stderr_item"));
  if (stderr_item != nullptr) {
    EXPECT_FALSE(gtk_widget_get_sensitive(stderr_item));
  }
}

TEST_F(EditorRun, EmptyEditorStartsNothing) {
  ViewerWindow *ed = open_editor("empty.inp", "  \n\n", ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  DialogAnswerer answerer(false, false);
  editor_run_script(ed);
  EXPECT_FALSE(editor_run_in_progress(ed));
  pump_until([&] { return !answerer.texts.empty(); });
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_EQ(answerer.texts[0], "No commands to execute");
  EXPECT_TRUE(dot_files("cli_").empty());
}

// A loop long enough to be stopped; the Run button stands for Stop meanwhile.
const char *long_loop = "set echo off\n"
                        "scalar x = 0\n"
                        "loop i = 1..2000000000 --quiet\n"
                        "  x = x + 1\n"
                        "endloop\n";

TEST_F(EditorRun, StopEndsTheRunsOwnProcess) {
  ViewerWindow *ed = open_editor("loop.inp", long_loop, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  DialogAnswerer answerer(false, false); // nothing but the end of the run is told
  editor_run_script(ed);
  ASSERT_TRUE(editor_run_in_progress(ed));
  ASSERT_TRUE(pump_until([] { return read_pid_file() > 0; }, 20000)) << "exec.pid never came";
  long pid = read_pid_file();

  // the temporary script is private, in the dot directory
  std::vector<std::string> tmp = dot_files("cli_");
  ASSERT_EQ(tmp.size(), 1u);
  EXPECT_TRUE(g_str_has_suffix(tmp[0].c_str(), ".inp"));
  struct stat st;
  ASSERT_EQ(g_stat(tmp[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  GtkWidget *bar = ed->mbar;
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(g_object_get_data(G_OBJECT(bar), "exec_is_kill"), nullptr);
  auto *item = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(bar), "exec_item"));
  ASSERT_NE(item, nullptr);
  char *tip = gtk_widget_get_tooltip_text(item);
  EXPECT_STREQ(tip, "Stop script (Ctrl+Alt+K)");
  g_free(tip);

  // the toolbar's Run/Stop item stops the run
  exec_callback(item, ed);
  ASSERT_TRUE(pump_until([ed] { return !editor_run_in_progress(ed); }, 20000));
  pump_until([&] { return !answerer.texts.empty(); });
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_EQ(answerer.texts[0], "Execution was cancelled");
  EXPECT_TRUE(process_gone(pid)) << "vemzocli " << pid << " still runs";
  EXPECT_FALSE(g_file_test(exec_pid_path().c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(dot_files("cli_").empty()) << "the temporary script was left behind";
  EXPECT_TRUE(outputs_of(ed).empty());
  EXPECT_EQ(g_object_get_data(G_OBJECT(bar), "exec_is_kill"), nullptr);
  tip = gtk_widget_get_tooltip_text(item);
  EXPECT_STREQ(tip, "Run (Ctrl+R)");
  g_free(tip);
}

// exec.pid naming another process (another run's, or an id used again) must
// not make Stop signal that process or take its file.
TEST_F(EditorRun, StopLeavesAProcessThatTookExecPidAlone) {
  ViewerWindow *ed = open_editor("loop.inp", long_loop, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  DialogAnswerer answerer(false, false);
  editor_run_script(ed);
  ASSERT_TRUE(pump_until([] { return read_pid_file() > 0; }, 20000));
  long ours = read_pid_file();

  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string other_text = std::to_string(other) + "\n";
  ASSERT_TRUE(write_text_file(exec_pid_path(), other_text));

  cancel_run_script(ed);
  ASSERT_TRUE(pump_until([ed] { return !editor_run_in_progress(ed); }, 20000));
  EXPECT_TRUE(process_gone(ours));
  EXPECT_EQ(kill(other, 0), 0) << "Stop signalled a process it did not start";
  std::string left;
  EXPECT_TRUE(read_text_file(exec_pid_path(), left));
  EXPECT_EQ(left, other_text);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(EditorRun, ForeignScriptsRunThroughTheirInterpreters) {
  struct Case {
    const char *lang;
    int role;
    const char *file;
    const char *text;
    std::string program;
    const char *want;
  };
  std::string py = python_program();
  std::string rscript = program_on_path("Rscript");
  std::string octave = program_on_path("octave-cli");
  std::vector<Case> cases = {
      {"Python", ROLE_PYTHON_EDITOR, "p.py",
       "import os\nprint('py sum', 2 + 3)\nprint(os.path.basename(os.getcwd()))\n", py,
       "py sum 5\n"},
      {"R", ROLE_R_EDITOR, "r.R", "cat('r sum', 2 + 3, '\\n')\n", rscript, "r sum 5"},
      {"Octave", ROLE_OCTAVE_EDITOR, "o.m", "printf('oct sum %d\\n', 2 + 3);\n", octave,
       "oct sum 5\n"},
  };
  vemzo_set_program_path("python", py.c_str());
  vemzo_set_program_path("octave", octave.c_str());
  char *cwd_before = g_get_current_dir();
  std::string workdir_before = vemzo_workdir();
  std::string missing;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    if (c.program.empty()) {
      missing += std::string(" ") + c.lang;
      continue;
    }
    ViewerWindow *ed = open_editor(c.file, c.text, c.role);
    ASSERT_NE(ed, nullptr);
    std::vector<std::string> boxes;
    std::string shown = run_to_end(ed, &boxes);
    EXPECT_NE(shown.find(c.want), std::string::npos) << shown;
    EXPECT_TRUE(boxes.empty()) << boxes.at(0);
  }
  // the children ran elsewhere: the editor's own folders are as they were
  char *cwd_after = g_get_current_dir();
  EXPECT_STREQ(cwd_after, cwd_before);
  EXPECT_EQ(vemzo_workdir(), workdir_before);
  g_free(cwd_before);
  g_free(cwd_after);
  // the Python script ran in its own folder
  if (!py.empty()) {
    char *folder = g_path_get_basename(dir_.c_str());
    ViewerWindow *py_ed = editors_.at(0);
    char *text = textview_get_text(outputs_of(py_ed).at(0)->text);
    EXPECT_NE(std::string(text).find(folder), std::string::npos);
    g_free(text);
    g_free(folder);
  }
  EXPECT_TRUE(dot_files("editor_").empty()) << "the script file was left behind";
  EXPECT_TRUE(dot_files("Rsrc").empty()) << "the R commands were left behind";
  if (!missing.empty()) {
    GTEST_SKIP() << "not installed on this machine:" << missing;
  }
}

TEST_F(EditorRun, MissingOrBrokenProgramIsReportedWithItsSetting) {
  ViewerWindow *ed = open_editor("p.py", "print(1)\n", ROLE_PYTHON_EDITOR);
  ASSERT_NE(ed, nullptr);
  vemzo_set_program_path("python", (dir_ + "/no-such-python").c_str());
  std::vector<std::string> boxes;
  run_to_end(ed, &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Python: program missing"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("Path to Python executable"), std::string::npos) << boxes[0];
  EXPECT_TRUE(outputs_of(ed).empty());

  // a program that cannot start: the script written for it goes too
  std::string broken = dir_ + "/broken-python";
  ASSERT_TRUE(write_text_file(broken, "#!/no/such/interpreter\n"));
  ASSERT_EQ(g_chmod(broken.c_str(), 0755), 0);
  vemzo_set_program_path("python", broken.c_str());
  run_to_end(ed, &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Couldn't start"), std::string::npos) << boxes[0];
  EXPECT_FALSE(editor_run_in_progress(ed));
  EXPECT_TRUE(dot_files("editor_").empty()) << "the script file was left behind";
}

TEST_F(EditorRun, InvalidAndHugeOutputIsShownValidWithItsEnd) {
  std::string py = python_program();
  if (py.empty()) {
    GTEST_SKIP() << "Python 3 is not installed on this machine";
  }
  vemzo_set_program_path("python", py.c_str());
  ViewerWindow *ed = open_editor(
      "bytes.py", "import sys\nsys.stdout.buffer.write(b'start \\xff\\xfe\\xc3 end\\n')\n",
      ROLE_PYTHON_EDITOR);
  ASSERT_NE(ed, nullptr);
  std::string shown = run_to_end(ed);
  EXPECT_NE(shown.find("start \xEF\xBF\xBD"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" end"), std::string::npos);
  EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));

  // 100 MB of output: the editor goes on answering while it comes, and
  // the window keeps its last part
  ViewerWindow *big = open_editor("big.py",
                                  "import sys\n"
                                  "line = 'x' * 99 + '\\n'\n"
                                  "for i in range(1000000):\n"
                                  "    sys.stdout.write(line)\n"
                                  "sys.stdout.write('\\xff-free last line\\n')\n"
                                  "sys.stdout.flush()\n"
                                  "sys.stdout.buffer.write(b'\\xfe closing bytes\\n')\n",
                                  ROLE_PYTHON_EDITOR);
  ASSERT_NE(big, nullptr);
  int ticks = 0;
  guint tick = g_timeout_add(
      50,
      [](gpointer p) -> gboolean {
        ++*static_cast<int *>(p);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  shown = run_to_end(big, nullptr, 120000);
  g_source_remove(tick);
  EXPECT_GT(ticks, 0) << "the main loop stood still during the run";
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 8u << 20) << "the whole output went into the window";
  EXPECT_GT(shown.size(), 1u << 20);
  EXPECT_EQ(shown.rfind("[The output was longer than", 0), 0u) << shown.substr(0, 200);
  EXPECT_NE(shown.find("\xc3\xbf-free last line\n\xEF\xBF\xBD closing bytes"), std::string::npos)
      << shown.substr(shown.size() - 200);
  EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));
  // the kept part starts at a line start
  size_t first_nl = shown.find('\n');
  EXPECT_EQ(shown.compare(first_nl + 1, 100, std::string(99, 'x') + "\n"), 0);
}

TEST_F(EditorRun, BlankOutputSaysNoneWasProduced) {
  std::string py = python_program();
  if (py.empty()) {
    GTEST_SKIP() << "Python 3 is not installed on this machine";
  }
  vemzo_set_program_path("python", py.c_str());
  ViewerWindow *ed = open_editor("quiet.py", "x = 1\nprint('   ')\n", ROLE_PYTHON_EDITOR);
  ASSERT_NE(ed, nullptr);
  std::vector<std::string> boxes;
  run_to_end(ed, &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "No output was produced");
  EXPECT_TRUE(outputs_of(ed).empty());
}

// Stop reaches what the run's program started in turn, and foreign runs too.
TEST_F(EditorRun, StopEndsAForeignRunAndWhatItStarted) {
  std::string py = python_program();
  if (py.empty()) {
    GTEST_SKIP() << "Python 3 is not installed on this machine";
  }
  vemzo_set_program_path("python", py.c_str());
  std::string gpid_file = dir_ + "/grandchild.pid";
  ViewerWindow *ed = open_editor("wait.py",
                                 "import subprocess, time\n"
                                 "p = subprocess.Popen(['sleep', '600'])\n"
                                 "open('" +
                                     gpid_file +
                                     ".tmp', 'w').write(str(p.pid))\n"
                                     "import os\nos.rename('" +
                                     gpid_file + ".tmp', '" + gpid_file +
                                     "')\n"
                                     "time.sleep(600)\n",
                                 ROLE_PYTHON_EDITOR);
  ASSERT_NE(ed, nullptr);
  DialogAnswerer answerer(false, false);
  editor_run_script(ed);
  const ExecInfo *rec = editor_run_info(ed);
  ASSERT_NE(rec, nullptr);
  long child = rec->pid;
  ASSERT_GT(child, 0);
  ASSERT_TRUE(
      pump_until([&] { return g_file_test(gpid_file.c_str(), G_FILE_TEST_EXISTS); }, 20000));
  std::string text;
  ASSERT_TRUE(read_text_file(gpid_file, text));
  long grandchild = atol(text.c_str());
  ASSERT_GT(grandchild, 0);

  cancel_run_script(ed);
  ASSERT_TRUE(pump_until([ed] { return !editor_run_in_progress(ed); }, 20000))
      << "the run never ended: the pipe stayed open";
  pump_until([&] { return !answerer.texts.empty(); });
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_EQ(answerer.texts[0], "Execution was cancelled");
  EXPECT_TRUE(process_gone(child));
  EXPECT_TRUE(pump_until([&] { return process_gone(grandchild); }, 5000));
  EXPECT_TRUE(dot_files("editor_").empty()) << "the script file was left behind";
}

// The R interface offers no stop: Stop says so, and the run's output comes.
TEST_F(EditorRun, StopOfAnRRunSaysItCannot) {
  if (program_on_path("Rscript").empty()) {
    GTEST_SKIP() << "R (Rscript) is not installed on this machine";
  }
  ViewerWindow *ed = open_editor("slow.R", "Sys.sleep(2)\ncat('slept\\n')\n", ROLE_R_EDITOR);
  ASSERT_NE(ed, nullptr);
  DialogAnswerer answerer(false, false);
  editor_run_script(ed);
  ASSERT_TRUE(editor_run_in_progress(ed));
  cancel_run_script(ed);
  ASSERT_TRUE(pump_until([ed] { return !editor_run_in_progress(ed); }, 60000));
  pump_events();
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_NE(answerer.texts[0].find("cannot be stopped"), std::string::npos) << answerer.texts[0];
  ASSERT_EQ(outputs_of(ed).size(), 1u);
  char *shown = textview_get_text(outputs_of(ed)[0]->text);
  EXPECT_NE(std::string(shown).find("slept"), std::string::npos);
  g_free(shown);
}

} // namespace
