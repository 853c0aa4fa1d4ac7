// The shared window code as the script editor builds it, under Xvfb: its
// about box and preferences, plain-text copies, the window list's names, the
// titles of output windows, the script menu without line runs, its keys and
// the file chooser's outcomes; and, in a process of its own, that the GUI
// program keeps its own behaviour for the same functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <vemzo/libvemzo.h>
#include <vemzo/print.h>

#include "core/about.h"
#include "core/base_utils.h"
#include "core/fileselect.h"
#include "core/prefsdlg.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "platform/platform_gui.h"
#include "editor/editor_menus.h"
#include "editor/editor_window.h"
#include "tests/core/dialog_driver.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_keys.h"
#include "windows/script_edit.h"
#include "windows/tabwin.h"
#include "windows/completions.h"
#include "windows/textout.h"
#include "windows/textutil.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

class SharedInEditor : public EditorFixture {
protected:
  SharedInEditor() : EditorFixture("editor-shared") {}

  // An output window of the editor holding text, as a run shows it.
  ViewerWindow *output_of(ViewerWindow *editor, const char *text) {
    int err = 0;
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
    pputs(prn, text);
    ViewerWindow *out =
        view_buffer_with_parent(editor, prn, 78, 350, nullptr, ROLE_SCRIPT_OUTPUT, nullptr);
    pump_events();
    return out;
  }
};

// The labels of a menu's items or of a box's buttons, in order.
std::vector<std::string> child_labels(GtkWidget *container) {
  std::vector<std::string> out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList *l = kids; l != nullptr; l = l->next) {
    const char *s = GTK_IS_MENU_ITEM(l->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(l->data))
                    : GTK_IS_BUTTON(l->data)  ? gtk_button_get_label(GTK_BUTTON(l->data))
                                              : nullptr;
    if (GTK_IS_MENU_ITEM(l->data) || GTK_IS_BUTTON(l->data)) {
      out.emplace_back(s != nullptr ? s : "");
    }
  }
  g_list_free(kids);
  return out;
}

bool has(const std::vector<std::string> &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::vector<std::string> notebook_pages(GtkWidget *dlg) {
  std::vector<std::string> out;
  GtkWidget *nb = widget_named(dlg, "prefs-notebook");
  if (nb == nullptr) {
    return out;
  }
  for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)); i++) {
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), i);
    out.emplace_back(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb), page));
  }
  return out;
}

// The right-click menu of a script's text, as a button-3 press builds it.
std::vector<std::string> script_popup_labels(ViewerWindow *vwin) {
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.button = 3;
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(vwin->text)));
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  script_popup_handler(vwin->text, &ev->button, vwin);
  gdk_event_free(ev);
  std::vector<std::string> out =
      vwin->popup != nullptr ? child_labels(vwin->popup) : std::vector<std::string>{"(no menu)"};
  if (vwin->popup != nullptr) {
    gtk_menu_popdown(GTK_MENU(vwin->popup));
  }
  pump_events();
  return out;
}

// Chooses path in the next file chooser, even with another dialog open.
void choose_in_next_chooser(const std::string &path, bool *seen) {
  struct C {
    std::string path;
    bool *seen;
  };
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *c = static_cast<C *>(p);
        GtkWidget *fc =
            last_mapped_dialog([](GtkWidget *w) { return GTK_IS_FILE_CHOOSER(w) != 0; });
        if (fc == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        *c->seen = true;
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(fc), c->path.c_str());
        settle_chooser(GTK_FILE_CHOOSER(fc), c->path);
        gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
        delete c;
        return G_SOURCE_REMOVE;
      },
      new C{path, seen});
}

// Notes (and closes) any dialog that appears within 300 ms; outlast_watch
// waits until that watch is over.
void watch_for_dialog(bool *dialog) {
  on_next_dialog(
      [dialog](GtkWidget *d) {
        *dialog = true;
        gtk_widget_destroy(d);
      },
      nullptr, nullptr, 300);
}

void outlast_watch() {
  pump_until([] { return false; }, 400);
}

std::string clipboard_text() {
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  char *t = gtk_clipboard_wait_for_text(cb);
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

std::string without_cr(std::string s) {
  std::string out;
  for (char c : s) {
    if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// The names the window list gives titles in the editor.
TEST(EditorWindowList, TitlesLoseTheProgramPrefixAndTheEditorIsTheScriptEditor) {
  vemzo_set_editor_program();
  struct Case {
    const char *title;
    const char *listed;
  } cases[] = {
      {"vemzo_edit", "Script editor"},    {"vemzo_edit: foo.inp output", "foo.inp output"},
      {"vemzo_edit  :  bar.R", "bar.R"},  {"vemzo_edit output", "output"},
      {"vemzo: stderr", "vemzo: stderr"}, // not the editor's prefix: whole
      {"my script", "my script"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(editor_window_list_title(c.title), c.listed) << c.title;
  }
}

TEST_F(SharedInEditor, TheAboutBoxNamesTheEditorAndOffersItsRationale) {
  GtkWidget *dlg = about_dialog(nullptr);
  own_.push_back(dlg);
  pump_events();
  GtkWidget *heading = widget_named(dlg, "about-heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(heading))).rfind("vemzo_edit ", 0), 0u);
  std::vector<std::string> buttons = child_labels(gtk_dialog_get_action_area(GTK_DIALOG(dlg)));
  ASSERT_GE(buttons.size(), 3u);
  EXPECT_EQ(buttons[0], "Rationale");
  EXPECT_EQ(buttons[1], "License");
  EXPECT_FALSE(has(buttons, "News"));
  take_screenshot("editor_about_box");
  // Rationale opens the GUI help on the script editor (topic 293)
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "Rationale")));
  pump_events();
  ViewerWindow *help = help_window_for_role(ROLE_GUI_HELP);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->active_var, 293);
  vemzo_viewer_destroy(help);
}

TEST_F(SharedInEditor, PreferencesShowTheFourPagesAndOkWritesTheConfiguration) {
  ViewerWindow *ed = open_editor("prefs.inp", "print 1\n");
  ASSERT_NE(ed, nullptr);
  GtkWidget *dlg = preferences_dialog(TAB_EDITOR, vwin_toplevel(ed));
  pump_events();
  EXPECT_EQ(notebook_pages(dlg),
            (std::vector<std::string>{"Programs", "Editor", "Network", "MPI"}));
  GtkWidget *nb = widget_named(dlg, "prefs-notebook");
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(nb)), 1); // opened at Editor
  // the editor always works in tabs: that setting would change nothing
  EXPECT_EQ(widget_named(dlg, "tabedit"), nullptr);
  // a second request presents the open dialog
  EXPECT_EQ(preferences_dialog(TAB_MPI, nullptr), dlg);
  take_screenshot("editor_preferences");

  // a program's Browse button stores the chosen path in its entry
  GtkWidget *python = widget_named(dlg, "python");
  ASSERT_NE(python, nullptr);
  std::string prog = dir_ + "/mypython";
  ASSERT_TRUE(write_text_file(prog, "#!/bin/sh\n"));
  GtkWidget *browse = widget_named(dlg, "python-browse");
  ASSERT_NE(browse, nullptr);
  bool seen = false;
  choose_in_next_chooser(prog, &seen); // over the preferences, which stay open
  gtk_button_clicked(GTK_BUTTON(browse));
  EXPECT_TRUE(seen);
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(python))), prog);
  gtk_entry_set_text(GTK_ENTRY(python), static_cast<const char *>(rc_var_lookup("python")->value));

  GtkWidget *spin = widget_named(dlg, "tabwidth");
  GtkWidget *numbers = widget_named(dlg, "script_line_numbers");
  ASSERT_NE(spin, nullptr);
  ASSERT_NE(numbers, nullptr);
  int old_width = tabwidth;
  int want = old_width == 6 ? 3 : 6;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), want);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(numbers), TRUE);
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  pump_events();
  EXPECT_EQ(tabwidth, want);
  EXPECT_EQ(script_line_numbers, 1);
  // the open editor follows at once
  EXPECT_TRUE(gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(ed->text)));
  std::string rc;
  ASSERT_TRUE(read_text_file(get_rcfile(), rc)) << get_rcfile();
  EXPECT_NE(rc.find("tabwidth = " + std::to_string(want) + "\n"), std::string::npos) << rc;
  EXPECT_NE(rc.find("script_line_numbers = true\n"), std::string::npos);
  tabwidth = old_width;
  script_line_numbers = 0;
}

TEST_F(SharedInEditor, ACancelledOrRefusedPreferenceChangesNothing) {
  char old_proxy[128];
  g_strlcpy(old_proxy,
            rc_var_lookup("dbproxy") != nullptr
                ? static_cast<const char *>(rc_var_lookup("dbproxy")->value)
                : "",
            sizeof old_proxy);
  GtkWidget *dlg = preferences_dialog(TAB_NETWORK, nullptr);
  pump_events();
  GtkWidget *proxy = widget_named(dlg, "dbproxy");
  GtkWidget *use = widget_named(dlg, "useproxy");
  ASSERT_NE(proxy, nullptr);
  ASSERT_NE(use, nullptr);
  // the check box governs the address
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(use), FALSE);
  EXPECT_FALSE(gtk_widget_get_sensitive(proxy));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(use), TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(proxy));
  gtk_entry_set_text(GTK_ENTRY(proxy), "cancelled.example:8080");
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  pump_events();
  EXPECT_STREQ(static_cast<const char *>(rc_var_lookup("dbproxy")->value), old_proxy);

  // a path that is not valid text is refused by name and the dialog stays
  dlg = preferences_dialog(TAB_PROGRAMS, nullptr);
  pump_events();
  GtkWidget *python = widget_named(dlg, "python");
  ASSERT_NE(python, nullptr);
  ASSERT_TRUE(GTK_IS_ENTRY(python));
  std::string before = static_cast<const char *>(rc_var_lookup("python")->value);
  GtkWidget *tw = widget_named(dlg, "tabwidth");
  ASSERT_NE(tw, nullptr);
  int old_width = tabwidth;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(tw), old_width == 7 ? 5 : 7);
  // a value the settings refuse: the GTK entry keeps only valid text, so
  // the refusal is forced with a name longer than the setting holds
  gtk_entry_set_max_length(GTK_ENTRY(python), 0);
  gtk_entry_set_text(GTK_ENTRY(python), std::string(600, 'p').c_str());
  SeenBox box;
  answer_next_box(box);
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  ASSERT_TRUE(pump_until([&box] { return box.seen; }));
  EXPECT_NE(box.text.find("Path to Python executable"), std::string::npos) << box.text;
  EXPECT_EQ(before, static_cast<const char *>(rc_var_lookup("python")->value));
  EXPECT_EQ(tabwidth, old_width); // nothing of the dialog was kept
  EXPECT_TRUE(gtk_widget_get_visible(dlg));
  gtk_widget_destroy(dlg);
  pump_events();
}

TEST_F(SharedInEditor, CopyingFromAnOutputWindowPutsPlainTextOnTheClipboard) {
  ViewerWindow *ed = open_editor("copy.inp", "print 1\n");
  ASSERT_NE(ed, nullptr);
  ViewerWindow *out = output_of(ed, "line one\nline two\n");
  ASSERT_NE(out, nullptr);
  bool dialog = false;
  watch_for_dialog(&dialog);
  vwin_copy_callback(nullptr, out);
  EXPECT_EQ(without_cr(clipboard_text()), "line one\nline two\n");
  // a selection is copied alone
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(out->text));
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(buf, &a, 5);
  gtk_text_buffer_get_iter_at_offset(buf, &b, 8);
  gtk_text_buffer_select_range(buf, &a, &b);
  vwin_copy_callback(nullptr, out);
  EXPECT_EQ(clipboard_text(), "one");
  // a copy asked for in a formatted kind is plain text too
  gtk_text_buffer_get_bounds(buf, &a, &b);
  gtk_text_buffer_place_cursor(buf, &a);
  for (int fmt : {VEMZO_FORMAT_RTF_TXT, VEMZO_FORMAT_TEX, VEMZO_FORMAT_CSV}) {
    platform_clipboard_set_text("stale");
    window_copy(out, fmt);
    EXPECT_EQ(without_cr(clipboard_text()), "line one\nline two\n") << fmt;
  }
  outlast_watch();
  EXPECT_FALSE(dialog);
}

TEST_F(SharedInEditor, AnOutputWindowIsNamedAfterItsTabAndListedAsItsChild) {
  ViewerWindow *ed = open_editor("named.inp", "print 1\n");
  ASSERT_NE(ed, nullptr);
  const char *tab = tabwin_tab_get_title(ed);
  ASSERT_NE(tab, nullptr);
  ViewerWindow *out = output_of(ed, "result\n");
  ASSERT_NE(out, nullptr);
  std::string title = gtk_window_get_title(GTK_WINDOW(out->window));
  EXPECT_EQ(title, std::string("vemzo_edit: ") + tab + " output");
  EXPECT_EQ(out->parent, ed);
  bool child = false;
  for (int i = 0; i < ed->n_children; i++) {
    child = child || ed->children[i] == out;
  }
  EXPECT_TRUE(child);
  // a second window is made beside it (the runner reuses windows itself)
  ViewerWindow *again = output_of(ed, "again\n");
  EXPECT_NE(again, out);
  // the window list shows the tabbed window as the script editor and the
  // output window without the program's prefix
  GtkWidget *menu = nullptr;
  window_list_popup(nullptr, nullptr, editor_window());
  menu = window_list_menu();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> labels = child_labels(menu);
  gtk_menu_popdown(GTK_MENU(menu));
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0].rfind("Script editor", 0), 0u) << labels[0];
  EXPECT_TRUE(has(labels, std::string(tab) + " output")) << labels.size();
  EXPECT_EQ(labels.back(), "Arrange");
  take_screenshot("editor_output_window");
}

// The editor's one window is the only one listed (it has no main window):
// the lookups and the exit check still see it.
TEST_F(SharedInEditor, TheWindowListWorksWithoutAMainWindow) {
  ViewerWindow *ed = open_editor("twice.inp", "print 1\n");
  ASSERT_NE(ed, nullptr);
  ASSERT_EQ(window_list_count(), 1);
  std::string path = dir_ + "/twice.inp";
  EXPECT_EQ(get_editor_for_file(path.c_str()), ed);
  // opening it again presents its tab instead of a second copy
  char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
  editor_open_files(argv);
  pump_events();
  GList *list = tabwin_tab_viewers(editor_window());
  EXPECT_EQ(g_list_length(list), 1u);
  g_list_free(list);
  // a changed script is asked about before the program may end
  gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), "#\n", -1);
  pump_events();
  std::string asked;
  answer_next_question(GTK_RESPONSE_REJECT, &asked);
  EXPECT_EQ(window_list_exit_check(), 1);
  EXPECT_NE(asked.find("Save changes?"), std::string::npos) << asked;
}

TEST_F(SharedInEditor, TheScriptMenuHasNoLineRuns) {
  ViewerWindow *ed = open_editor("menu.inp", "print 1\nprint 2\n");
  ASSERT_NE(ed, nullptr);
  gtk_widget_grab_focus(ed->text);
  pump_events();
  std::vector<std::string> labels = script_popup_labels(ed);
  EXPECT_FALSE(has(labels, "Execute line"));
  EXPECT_FALSE(has(labels, "Execute region"));
  EXPECT_TRUE(has(labels, "Copy")) << labels.size();
}

TEST_F(SharedInEditor, CtrlQInAChangedTabAsksAndEndsOnlyWhenAllowed) {
  ViewerWindow *ed = open_editor("quit.inp", "print 1\n");
  ASSERT_NE(ed, nullptr);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  gtk_text_buffer_insert_at_cursor(buf, "# changed\n", -1);
  pump_events();
  ASSERT_TRUE(ed->flags & VWIN_FLAG_CHANGED);
  GtkWidget *top = editor_window();

  // Cancel keeps the program
  std::string asked;
  answer_next_question(GTK_RESPONSE_REJECT, &asked); // Cancel
  EXPECT_TRUE(send_key(ed->window, GDK_KEY_q, GDK_CONTROL_MASK));
  pump_events();
  EXPECT_NE(asked.find("Save changes?"), std::string::npos) << asked;
  EXPECT_EQ(editor_window(), top);

  // No lets the program end without saving
  asked.clear();
  answer_next_question(GTK_RESPONSE_NO, &asked);
  EXPECT_TRUE(send_key(ed->window, GDK_KEY_q, GDK_CONTROL_MASK));
  pump_events();
  EXPECT_NE(asked.find("Save changes?"), std::string::npos);
  EXPECT_EQ(editor_window(), nullptr);
  std::string text;
  ASSERT_TRUE(read_text_file(dir_ + "/quit.inp", text));
  EXPECT_EQ(text, "print 1\n");
}

TEST_F(SharedInEditor, StopWithoutARunAndRunOfAnEmptyScriptStartNothing) {
  ViewerWindow *ed = open_editor("keys.inp", "");
  ASSERT_NE(ed, nullptr);
  bool dialog = false;
  watch_for_dialog(&dialog);
  EXPECT_TRUE(send_key(ed->window, GDK_KEY_k, GDK_CONTROL_MASK | GDK_MOD1_MASK));
  outlast_watch();
  EXPECT_FALSE(dialog);
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_OUTPUT), nullptr);

  // Ctrl+R goes to the editor's runner, which says there is nothing to run
  SeenBox box;
  answer_next_box(box);
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.keyval = GDK_KEY_r;
  ev->key.state = GDK_CONTROL_MASK | GDK_MOD1_MASK; // no variant with Alt here
  EXPECT_TRUE(script_key_handler(ed->text, &ev->key, ed));
  gdk_event_free(ev);
  ASSERT_TRUE(pump_until([&box] { return box.seen; }));
  EXPECT_EQ(box.text, "No commands to execute");
}

TEST_F(SharedInEditor, ScriptsHaveNoSeriesNameCompletion) {
  ViewerWindow *ed = open_editor("complete.inp", "print 1\n");
  ASSERT_NE(ed, nullptr);
  int old = tolmo_completion;
  tolmo_completion = 1;
  set_sv_completion(ed->text, ROLE_SCRIPT_EDITOR);
  GtkSourceCompletion *comp = gtk_source_view_get_completion(GTK_SOURCE_VIEW(ed->text));
  std::vector<std::string> names;
  for (GList *l = gtk_source_completion_get_providers(comp); l != nullptr; l = l->next) {
    char *n = gtk_source_completion_provider_get_name(GTK_SOURCE_COMPLETION_PROVIDER(l->data));
    names.emplace_back(n != nullptr ? n : "");
    g_free(n);
  }
  tolmo_completion = old;
  EXPECT_FALSE(has(names, "series"));
  EXPECT_TRUE(has(names, "functions"));
  EXPECT_TRUE(has(names, "snippets"));
}

// What the file chooser does with a chosen file in the editor.
TEST_F(SharedInEditor, TheChooserSavesScriptsAndBuffersAndRefusesDataActions) {
  ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, "print 42\n", nullptr);
  ASSERT_NE(ed, nullptr);
  pump_events();
  // an unsaved script: the chooser names it, the editor then works on it
  bool seen = false;
  std::string want = dir_ + "/named.inp";
  name_file(dir_, "named", want, &seen);
  int result = 99;
  EXPECT_EQ(gtk_file_selector(FC_SAVE_SCRIPT, FC_SRC_VIEWER, ed, nullptr, nullptr), 0);
  ASSERT_TRUE(seen);
  std::string text;
  ASSERT_TRUE(read_text_file(want, text));
  EXPECT_EQ(text, "print 42\n");
  EXPECT_STREQ(vwin_filename(ed), want.c_str());
  EXPECT_STREQ(scriptfile, want.c_str());
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);

  // a print buffer's text, with an int told the outcome
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  pputs(prn, "output text\n");
  seen = false;
  std::string out_path = dir_ + "/out.txt";
  name_file(dir_, "out.txt", out_path, &seen);
  EXPECT_EQ(gtk_file_selector(FC_SAVE_OUTPUT_TEXT, FC_SRC_PRN, prn, nullptr, nullptr), 0);
  ASSERT_TRUE(read_text_file(out_path, text));
  EXPECT_EQ(text, "output text\n");
  vemzo_print_destroy(prn);

  // opening: the chosen script opens in an editor of its kind and an int
  // told the outcome receives 0; cancelled, it receives -1
  std::string rfile = dir_ + "/pick.R";
  ASSERT_TRUE(write_text_file(rfile, "x <- 1\n"));
  seen = false;
  drive_next_chooser(
      [rfile](GtkFileChooser *fc) { gtk_file_chooser_set_filename(fc, rfile.c_str()); }, rfile,
      GTK_RESPONSE_ACCEPT, &seen);
  gtk_file_selector(FC_OPEN_SCRIPT, FC_SRC_RESULT, &result, nullptr, nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(result, 0);
  pump_events();
  ViewerWindow *r = tabwin_get_editor_for_file(rfile.c_str(), editor_window());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->role, ROLE_R_EDITOR);
  seen = false;
  drive_next_chooser([](GtkFileChooser *) {}, "", GTK_RESPONSE_CANCEL, &seen);
  gtk_file_selector(FC_OPEN_SCRIPT, FC_SRC_RESULT, &result, nullptr, nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(result, -1);

  // the editor has no data, session, package or graph files: refused by
  // name before any chooser opens
  for (int action : {FC_OPEN_DATA, FC_SAVE_DATA, FC_SAVE_DATA_AS, FC_OPEN_SESSION, FC_SAVE_SESSION,
                     FC_SAVE_PACKAGE, FC_SAVE_GRAPH, FC_SAVE_TEX}) {
    SeenBox box;
    answer_next_box(box);
    result = 99;
    EXPECT_EQ(gtk_file_selector(action, FC_SRC_RESULT, &result, nullptr, nullptr), 1) << action;
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(pump_until([&box] { return box.seen; })) << action;
    EXPECT_NE(box.text.find("not available in the script editor"), std::string::npos) << box.text;
    EXPECT_EQ(visible_chooser(), nullptr);
  }
}

// The same shared functions in the GUI program (a fresh process, where the
// editor switch was never set): the GUI keeps its own behaviour.
TEST(SharedInGui, TheGuiKeepsItsOwnBehaviour) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        int bad = 0;
        auto check = [&bad](bool ok, const char *what) {
          if (!ok) {
            fprintf(stderr, "GUI check failed: %s\n", what);
            bad++;
          }
        };
        check(!vemzo_is_editor(), "program kind");
        check(test_gtk_init(), "display");
        libvemzo_init();
        GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w), "vemzo: command log");
        check(strcmp(get_window_title(w), "command log") == 0, "window-list title");
        gtk_window_set_title(GTK_WINDOW(w), "vemzo_edit");
        check(strcmp(get_window_title(w), "_edit") == 0, "no editor names");
        gtk_widget_destroy(w);
        int n = 0;
        for (const int *p = preferences_pages(); *p != 0; p++) {
          n++;
        }
        check(n == 7, "all seven preference pages");
        ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, "print 1\n", nullptr);
        check(ed != nullptr, "a script editor");
        pump_events();
        if (ed != nullptr) {
          GtkWidget *menu = build_script_popup(ed);
          check(has(child_labels(menu), "Execute line"), "the script menu runs lines");
          gtk_widget_destroy(menu);
          ed->flags &= ~VWIN_FLAG_CHANGED;
        }
        exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
