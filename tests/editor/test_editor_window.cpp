// The script editor program under Xvfb: files named on its command line open
// by suffix as tabs of its one window with the highlighting of their
// language, an unknown suffix and a name too long for the file buffers are
// told to the user, closing the window asks before changed work is lost and
// ends the program, and the built program answers its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>
#include <unistd.h>

#include <vemzo/libvemzo.h>

#include "core/base_utils.h"
#include "core/progkind.h"
#include "core/varlist.h"
#include "editor/editor_window.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/tabwin.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

class EditorWindow : public ::testing::Test {
protected:
  void SetUp() override {
    vemzo_set_editor_program();
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    editor_init_windows();
    dir_ = make_test_dir("editor-window");
  }
  void TearDown() override {
    GtkWidget *top = editor_window();
    if (top != nullptr) {
      for (ViewerWindow *v : tabs()) {
        v->flags &= ~VWIN_FLAG_CHANGED; // no questions while tearing down
      }
      gtk_widget_destroy(top);
    }
    pump_events();
    libvemzo_cleanup();
  }

  std::string write_script(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(write_text_file(path, text));
    return path;
  }

  // The tab viewers of the editor's window, in tab order.
  static std::vector<ViewerWindow *> tabs() {
    std::vector<ViewerWindow *> out;
    GList *list = tabwin_tab_viewers(editor_window());
    for (GList *l = list; l != nullptr; l = l->next) {
      out.push_back(static_cast<ViewerWindow *>(l->data));
    }
    g_list_free(list);
    return out;
  }

  static std::string language_of(ViewerWindow *vwin) {
    if (vwin->text == nullptr || !GTK_SOURCE_IS_VIEW(vwin->text)) {
      return "(not a source view)";
    }
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
    GtkSourceLanguage *lang = gtk_source_buffer_get_language(GTK_SOURCE_BUFFER(buf));
    return lang != nullptr ? gtk_source_language_get_id(lang) : "(none)";
  }

  // Opens the names as the command line does and lets the windows settle.
  static int open_names(const std::vector<std::string> &names) {
    std::vector<char *> argv;
    for (const std::string &n : names) {
      argv.push_back(const_cast<char *>(n.c_str()));
    }
    argv.push_back(nullptr);
    int n = editor_open_files(argv.data());
    pump_events();
    return n;
  }

  // Closes the window by its frame and waits for the question asked (its
  // text read into asked by a driver) to be answered.
  static void close_until_asked(GtkWidget *top, const std::string &asked) {
    close_by_frame(top);
    pump_until([&] { return !asked.empty(); });
    pump_events();
  }

  // Runs the main loop, as the program does, with act(data) done at its
  // start; true when the loop ended by itself (within 8 seconds).
  static bool main_loop_ends_after(GSourceFunc act, gpointer data) {
    bool timed_out = false;
    guint guard = g_timeout_add(
        8000,
        [](gpointer p) -> gboolean {
          *static_cast<bool *>(p) = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    g_idle_add(act, data);
    gtk_main();
    if (!timed_out) {
      g_source_remove(guard);
    }
    return !timed_out;
  }

  // Closes the editor's window by its frame inside the running main loop;
  // true when the main loop ended with the window.
  static bool close_in_main_loop() {
    return main_loop_ends_after(
        [](gpointer) -> gboolean {
          close_by_frame(editor_window());
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  // Closing the window (its questions answered by drivers already set)
  // ends the program, leaving the script's file holding text.
  static void expect_closing_ends_leaving(const std::string &path, const std::string &text) {
    EXPECT_TRUE(close_in_main_loop());
    EXPECT_EQ(editor_window(), nullptr);
    std::string kept;
    ASSERT_TRUE(read_text_file(path, kept));
    EXPECT_EQ(kept, text);
  }

  // A real, readable script whose full name is 520 bytes or more: cut to
  // 511 bytes it would name another file (here: one of its folders).
  std::string write_deep_script() {
    std::string deep = dir_;
    while (deep.size() < 520) {
      deep += "/" + std::string(120, 'd');
      EXPECT_EQ(g_mkdir(deep.c_str(), 0755), 0);
    }
    std::string path = deep + "/long.inp";
    EXPECT_TRUE(write_text_file(path, "print \"deep\"\n"));
    return path;
  }

  std::string dir_;
};

TEST_F(EditorWindow, ScriptsOfThreeKindsOpenAsTabsOfOneWindowWithTheirLanguages) {
  std::string a = write_script("a.inp", "# an OLS\nopen data4-1\nols 1 0 2 3\n");
  std::string b = write_script("b.R", "x <- c(1, 2, 3)\nprint(mean(x))\n");
  std::string c = write_script("c.plt", "set title \"sine\"\nplot sin(x) with lines\n");
  EXPECT_EQ(open_names({a, b, c}), 3);

  GtkWidget *top = editor_window();
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "vemzo_edit");
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 3u);
  struct Want {
    std::string file;
    int role;
    const char *language;
    const char *label;
  };
  const Want want[] = {{a, ROLE_SCRIPT_EDITOR, "vemzo", "a.inp"},
                       {b, ROLE_R_EDITOR, "r", "b.R"},
                       {c, ROLE_GNUPLOT_EDITOR, "gnuplot", "c.plt"}};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(want[i].file);
    EXPECT_EQ(t[i]->role, want[i].role);
    EXPECT_EQ(t[i]->tab_toplevel, top);
    ASSERT_NE(vwin_filename(t[i]), nullptr);
    EXPECT_EQ(std::string(vwin_filename(t[i])), want[i].file);
    EXPECT_EQ(language_of(t[i]), want[i].language);
    EXPECT_STREQ(tabwin_tab_get_title(t[i]), want[i].label);
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(t[i]->text)));
  }
  // the text is the file's
  char *text = textview_get_text(t[1]->text);
  EXPECT_STREQ(text, "x <- c(1, 2, 3)\nprint(mean(x))\n");
  g_free(text);
  // files may be dropped anywhere on the window, not only on a script's text
  EXPECT_NE(gtk_drag_dest_get_target_list(top), nullptr);
  // the program's one window: tabs are never moved out of it
  EXPECT_EQ(window_is_undockable(t[0]), 0);
  EXPECT_FALSE(gtk_notebook_get_tab_detachable(GTK_NOTEBOOK(gtk_widget_get_parent(t[0]->window)),
                                               t[0]->window));

  gtk_window_resize(GTK_WINDOW(top), 760, 420);
  show_tabbed_viewer(t[0]);
  pump_events();
  EXPECT_FALSE(take_screenshot("editor-three-tabs").empty());
}

TEST_F(EditorWindow, WithoutAFileTheProgramStartsOnANewTolmoScript) {
  EXPECT_EQ(open_names({}), 0);
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]->role, ROLE_SCRIPT_EDITOR);
  EXPECT_EQ(language_of(t[0]), "vemzo");
  EXPECT_FALSE(t[0]->flags & VWIN_FLAG_CHANGED);
  EXPECT_STREQ(tabwin_tab_get_title(t[0]), "untitled");
}

TEST_F(EditorWindow, AnUnknownSuffixGivesANewTolmoScriptAndSaysSo) {
  std::string notes = write_script("notes.txt", "not a script\n");
  SeenBox seen;
  answer_next_box(seen);
  EXPECT_EQ(open_names({notes}), 1);
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.text, notes + ": not a recognized script file");
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]->role, ROLE_SCRIPT_EDITOR);
  // a new script, not the text file under another role
  char *text = textview_get_text(t[0]->text);
  EXPECT_EQ(std::string(text).find("not a script"), std::string::npos);
  g_free(text);
}

TEST_F(EditorWindow, NamesLongerThanTheFileBuffersAreRefusedNeverCut) {
  std::string longname = write_deep_script();
  std::string shortname = write_script("short.inp", "print \"short\"\n");

  // a relative name beginning with "." is made absolute first, so its
  // length is that of the full name
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string relative_long = "." + longname.substr(dir_.size());
  ASSERT_LT(relative_long.size(), 512u);

  struct Case {
    std::string name;
    bool opens;
    std::string opened_as;
  };
  const std::vector<Case> cases = {
      {longname, false, ""},
      {relative_long, false, ""},
      {"./short.inp", true, shortname},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 60));
    size_t before = editor_window() != nullptr ? tabs().size() : 0;
    SeenBox seen;
    if (!c.opens) {
      answer_next_box(seen);
    }
    EXPECT_EQ(open_names({c.name}), c.opens ? 1 : 0);
    EXPECT_FALSE(tryfile_is_set());
    if (c.opens) {
      std::vector<ViewerWindow *> t = tabs();
      ASSERT_EQ(t.size(), before + 1);
      EXPECT_EQ(std::string(vwin_filename(t.back())), c.opened_as);
      continue;
    }
    ASSERT_TRUE(seen.seen);
    // the reason and the file's own name are both in the box
    EXPECT_NE(seen.text.find("name too long (at most 511 bytes)"), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find("/long.inp: "), std::string::npos) << seen.text;
    // nothing opened under a cut name: the refused start leaves one new script
    for (ViewerWindow *v : tabs()) {
      const char *f = vwin_filename(v);
      EXPECT_TRUE(f == nullptr || strstr(f, "script_tmp") != nullptr || std::string(f) == shortname)
          << f;
    }
  }
}

TEST_F(EditorWindow, ANameBeginningWithADotOpensUnderItsAbsoluteName) {
  std::string path = write_script("rel.py", "print(1 + 1)\n");
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(open_names({"./rel.py"}), 1);
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]->role, ROLE_PYTHON_EDITOR);
  EXPECT_EQ(language_of(t[0]), "python");
  EXPECT_EQ(std::string(vwin_filename(t[0])), path);
}

TEST_F(EditorWindow, AMissingFileOffersANewScriptSavedUnderItsName) {
  std::string missing = dir_ + "/new_work.inp";
  std::string asked;
  on_next_dialog([&](GtkWidget *dlg) {
    collect_label_text(dlg, &asked);
    click_response(dlg, GTK_RESPONSE_OK); // "New script"
  });
  EXPECT_EQ(open_names({missing}), 1);
  EXPECT_EQ(asked.rfind("Couldn't open " + missing, 0), 0u) << asked;
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 1u);
  ASSERT_NE(vwin_filename(t[0]), nullptr);
  EXPECT_EQ(std::string(vwin_filename(t[0])), missing);
  textview_append_text(t[0]->text, "scalar x = 2\n");
  EXPECT_EQ(vwin_save_text(t[0]), 0);
  std::string saved;
  ASSERT_TRUE(read_text_file(missing, saved));
  EXPECT_EQ(saved, "scalar x = 2\n");
}

TEST_F(EditorWindow, QuitOnTheStartUpQuestionEndsWithStatusOne) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  std::string missing = dir_ + "/nowhere.inp";
  EXPECT_EXIT(
      {
        on_next_dialog([](GtkWidget *dlg) { click_response(dlg, GTK_RESPONSE_CLOSE); }); // "Quit"
        open_names({missing});
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(EditorWindow, ClosingWithSeveralTabsAsksReallyQuitAndStillOffersToSave) {
  std::string a = write_script("a.inp", "print \"a\"\n");
  std::string b = write_script("b.R", "cat('b')\n");
  std::string c = write_script("c.plt", "plot x\n");
  ASSERT_EQ(open_names({a, b, c}), 3);
  GtkWidget *top = editor_window();
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 3u);
  textview_append_text(t[1]->text, "cat('changed')\n");
  ASSERT_TRUE(t[1]->flags & VWIN_FLAG_CHANGED);

  // No: the window and its three tabs stay, the program runs on
  std::string asked, title;
  on_next_dialog([&](GtkWidget *dlg) {
    title = gtk_window_get_title(GTK_WINDOW(dlg));
    collect_label_text(dlg, &asked);
    click_response(dlg, GTK_RESPONSE_NO);
  });
  close_until_asked(top, asked);
  EXPECT_NE(asked.find("Editing 3 scripts: really quit?"), std::string::npos) << asked;
  EXPECT_EQ(title, "vemzo_edit");
  ASSERT_EQ(editor_window(), top);
  EXPECT_EQ(tabs().size(), 3u);

  // Yes, then Cancel on the changed script's own question: nothing is lost
  std::string first, second;
  answer_next_question(GTK_RESPONSE_ACCEPT, &first,
                       [&] { answer_next_question(GTK_RESPONSE_REJECT, &second); });
  close_until_asked(top, second);
  EXPECT_NE(first.find("really quit?"), std::string::npos) << first;
  EXPECT_NE(second.find("Save changes?"), std::string::npos) << second;
  ASSERT_EQ(editor_window(), top);

  // Yes, and Yes to saving: the change is written and the program ends
  answer_next_question(GTK_RESPONSE_ACCEPT, nullptr,
                       [] { answer_next_question(GTK_RESPONSE_ACCEPT, nullptr); });
  expect_closing_ends_leaving(b, "cat('b')\ncat('changed')\n");
}

TEST_F(EditorWindow, OneUnchangedTabClosesAtOnceAndTheProgramEnds) {
  ASSERT_EQ(open_names({write_script("plain.inp", "print \"plain\"\n")}), 1);
  DialogAnswerer any(false, false);
  EXPECT_TRUE(close_in_main_loop());
  EXPECT_EQ(editor_window(), nullptr);
  EXPECT_TRUE(any.texts.empty()) << any.texts[0];
}

TEST_F(EditorWindow, OneTabClosesAtOnceUnlessItsChangesNeedSaving) {
  std::string a = write_script("only.inp", "print \"only\"\n");
  ASSERT_EQ(open_names({a}), 1);
  GtkWidget *top = editor_window();
  ViewerWindow *v = tabs().at(0);

  // changed: asked to save; Cancel keeps the window
  textview_append_text(v->text, "print \"more\"\n");
  std::string asked;
  answer_next_question(GTK_RESPONSE_REJECT, &asked);
  close_until_asked(top, asked);
  EXPECT_NE(asked.find("Save changes?"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("really quit?"), std::string::npos) << asked;
  ASSERT_EQ(editor_window(), top);

  // No (do not save): the window closes, the program ends, the file is as it was
  answer_next_question(GTK_RESPONSE_NO, nullptr);
  expect_closing_ends_leaving(a, "print \"only\"\n");
}

TEST_F(EditorWindow, DroppedScriptsOpenByTheirSuffix) {
  EXPECT_EQ(open_names({}), 0);
  std::string py = write_script("dropped.py", "print('dropped')\n");
  std::string txt = write_script("dropped.txt", "text\n");
  EXPECT_EQ(tabwin_open_dropped_uri(("file://" + py + "\r\n").c_str()), 1);
  EXPECT_EQ(tabwin_open_dropped_uri(("file://" + txt + "\r\n").c_str()), 0);
  // too long to open: said, not passed over in silence
  SeenBox seen;
  answer_next_box(seen);
  EXPECT_EQ(tabwin_open_dropped_uri(("file://" + write_deep_script()).c_str()), 0);
  EXPECT_TRUE(seen.seen);
  EXPECT_NE(seen.text.find("name too long"), std::string::npos) << seen.text;
  pump_events();
  std::vector<ViewerWindow *> t = tabs();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1]->role, ROLE_PYTHON_EDITOR);
  EXPECT_EQ(std::string(vwin_filename(t[1])), py);
}

// The installation's folder seen through a copy of links to its parts, with
// a scripts folder of its own.
class EditorWithInstalledScripts : public EditorWindow {
protected:
  void SetUp() override {
    share_ = make_test_dir("share");
    std::string real = std::string(VEMZO_TEST_FIXTURES) + "/../../share";
    GDir *dir = g_dir_open(real.c_str(), 0, nullptr);
    ASSERT_NE(dir, nullptr) << real;
    for (const char *n; (n = g_dir_read_name(dir)) != nullptr;) {
      if (std::string(n) == "scripts") {
        continue; // the installation's own scripts give way to the test's
      }
      ASSERT_EQ(symlink((real + "/" + n).c_str(), (share_ + "/" + n).c_str()), 0) << n;
    }
    g_dir_close(dir);
    ASSERT_EQ(g_mkdir((share_ + "/scripts").c_str(), 0755), 0);
    setenv("VEMZO_SHAREDIR", share_.c_str(), 1);
    EditorWindow::SetUp();
  }
  std::string share_;
};

TEST_F(EditorWithInstalledScripts, AnInstalledScriptOpensReadOnlyAndClosingItEndsTheProgram) {
  ASSERT_EQ(std::string(vemzo_home()), share_ + "/");
  std::string path = share_ + "/scripts/sample.inp";
  ASSERT_TRUE(write_text_file(path, "# a sample\nprint \"sample\"\n"));
  EXPECT_EQ(open_names({path}), 1);
  ViewerWindow *view = last_viewer_with_role(ROLE_SCRIPT_VIEW);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view->text)));
  EXPECT_EQ(editor_window(), nullptr); // no empty editor beside it

  // its window was the program's only one: closing it ends the program
  editor_quit_with_last_window();
  EXPECT_TRUE(main_loop_ends_after(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        return G_SOURCE_REMOVE;
      },
      vwin_toplevel(view)));
}

TEST(EditorProgram, AnswersItsCommandLine) {
  std::string prog = std::string(VEMZO_TEST_BINDIR) + "/editor/vemzo_edit";
  ProgramRun run;
  ASSERT_TRUE(run_program({prog, "--no-such-option"}, run)) << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("--no-such-option"), std::string::npos) << run.out;
  ASSERT_TRUE(run_program({prog, "-v"}, run)) << run.err;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(std::string("vemzo_edit ") + VEMZO_VERSION + "\n", 0), 0u) << run.out;
}

} // namespace
