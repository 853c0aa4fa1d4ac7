// The script editor's editing commands under Xvfb, in a real editor opened
// on a saved script: smart Enter and Tab, automatic brackets, the run keys
// (their output read back from the output window), whole-script indentation
// and the popup's region commands with folding, undo, save, copy and run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <vemzo/libset.h>

#include "commands/library.h"
#include "commands/scripts.h"
#include "core/settings.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_keys.h"
#include "windows/script_edit.h"
#include "windows/textlinks.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Drives a real script editor with synthetic keys, popup items and clicks, then compares the
// buffer, the cursor or the output window with what the edit or run should give. A test writes and
// opens a script through editor(), places the cursor or a selection, acts through key,
// popup_choose or click_line, and reads the result with all_text, shown_text or output_text. Lines
// and columns count from 0. The editing settings are globals shared with the program, so SetUp
// fixes them before an editor opens and TearDown puts the old values back.
class ScriptEdit : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves the helper; this wrapper makes SetUp return as
    // well, so nothing below runs without a main window.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    set_script_output_policy(1, nullptr);
    libset_set_bool(LIBSET_HALT_ON_ERR, 1);
    // The order here is the order of the indices in TearDown: a setting added to one list must be
    // added at the same place in the other.
    saved_ = {tabwidth, smarttab, script_auto_bracket, tolmo_completion};
    // The expected texts are written for these values: one level is 4 columns, and with completion
    // off a Tab after text is left to the view.
    tabwidth = 4;
    smarttab = 1;
    script_auto_bracket = 1;
    tolmo_completion = 0;
    dir_ = make_test_dir("script_edit");
  }
  void TearDown() override {
    // The windows go while the library is still initialised and the test's own settings still
    // hold; both are undone only afterwards.
    close_all_windows();
    library_command_free();
    tabwidth = saved_[0];
    smarttab = saved_[1];
    script_auto_bracket = saved_[2];
    tolmo_completion = saved_[3];
    pump_events();
  }

  // The text goes through a file, so the editor starts unmodified, as with a saved script. A test
  // that opens a second editor passes another name, which keeps the two scripts in separate files;
  // path_ then names the later one.
  ViewerWindow *editor(const std::string &text, const std::string &name = "edit.inp") {
    path_ = dir_ + "/" + name;
    EXPECT_TRUE(write_text_file(path_, text));
    ViewerWindow *ed = view_script(path_.c_str(), 1, ROLE_SCRIPT_EDITOR);
    pump_events();
    return ed;
  }

  static GtkTextBuffer *buf(ViewerWindow *ed) {
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  }
  // The whole text, folded text included.
  static std::string all_text(ViewerWindow *ed) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf(ed), &a, &b);
    // The last argument asks for invisible characters too. While a region is folded its
    // placeholder is also in the buffer, so this is the user's script alone only when nothing is
    // folded.
    char *s = gtk_text_buffer_get_text(buf(ed), &a, &b, TRUE);
    std::string out = s;
    g_free(s);
    return out;
  }
  // The text as shown (folded text left out).
  static std::string shown_text(ViewerWindow *ed) { return window_text(ed); }

  static void cursor_at(ViewerWindow *ed, int line, int col) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line_offset(buf(ed), &it, line, col);
    gtk_text_buffer_place_cursor(buf(ed), &it);
  }
  static void cursor_to_end_of_line(ViewerWindow *ed, int line) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line(buf(ed), &it, line);
    // On an iterator already at a line's end, the forward call would go on to the end of the next
    // line, so an empty line has to be left as it is.
    if (!gtk_text_iter_ends_line(&it))
      gtk_text_iter_forward_to_line_end(&it);
    gtk_text_buffer_place_cursor(buf(ed), &it);
  }
  static std::pair<int, int> cursor(ViewerWindow *ed) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(buf(ed), &it, gtk_text_buffer_get_insert(buf(ed)));
    // The column is a count of characters, in which a tab is one, not a width on the screen.
    return {gtk_text_iter_get_line(&it), gtk_text_iter_get_line_offset(&it)};
  }
  // Selects from the start of line a to (line b, column col).
  static void select_lines(ViewerWindow *ed, int a, int b, int col = 0) {
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_line(buf(ed), &s, a);
    gtk_text_buffer_get_iter_at_line_offset(buf(ed), &e, b, col);
    gtk_text_buffer_select_range(buf(ed), &s, &e);
  }
  // A key as the keyboard sends it: to the editor's toplevel, whose own
  // handler sees it first, then to the focused text.
  static gboolean key(ViewerWindow *ed, guint keyval, guint state = 0) {
    // The toplevel passes keys on to its focus widget, so the text must have the focus first. The
    // result tells whether the key was taken, and pending events are run before the caller looks
    // at the buffer.
    gtk_widget_grab_focus(ed->text);
    gboolean r = send_key(gtk_widget_get_toplevel(ed->text), keyval, state);
    pump_events();
    return r;
  }

  // The labels of the script popup as it would pop up now.
  static std::vector<std::string> popup_labels(ViewerWindow *ed) {
    // A reference of our own keeps the menu valid until the unref that follows gtk_widget_destroy.
    // The popup is built anew at each call because its items depend on the selection and settings
    // of the moment.
    GtkWidget *menu = g_object_ref_sink(build_script_popup(ed));
    std::vector<std::string> out;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    // An item may have no label text to give; the null test keeps it away from std::string, which
    // cannot be built from a null pointer.
    for (GList *l = items; l != nullptr; l = l->next)
      if (GTK_IS_MENU_ITEM(l->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)))
        out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    // The list belongs to the caller but the items in it belong to the menu, so only the list is
    // freed.
    g_list_free(items);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return out;
  }
  // Activates the popup item labelled so; false when it is not offered.
  static bool popup_choose(ViewerWindow *ed, const std::string &label) {
    GtkWidget *menu = g_object_ref_sink(build_script_popup(ed));
    bool found = false;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
      if (GTK_IS_MENU_ITEM(l->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) &&
          label == gtk_menu_item_get_label(GTK_MENU_ITEM(l->data))) {
        // Activating the item runs its command without the menu being shown. The label must match
        // in full, including any shortcut written in it, and the first match ends the search.
        gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
        found = true;
        break;
      }
    }
    g_list_free(items);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    pump_events();
    return found;
  }
  // A click of the first button on the start of line `line`, as the view
  // gets it after its own handlers.
  static void click_line(ViewerWindow *ed, int line) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line(buf(ed), &it, line);
    GdkRectangle r;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(ed->text), &it, &r);
    int wx = 0, wy = 0;
    // The iterator's location is in buffer coordinates, while the event needs those of the
    // widget's window, which also depend on scrolling. Two pixels in and half the height down put
    // the point inside the line and not on its edge.
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(ed->text), GTK_TEXT_WINDOW_WIDGET, r.x + 2,
                                          r.y + r.height / 2, &wx, &wy);
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_RELEASE);
    // gdk_event_free drops a reference to the event's window, so the event is given one of its
    // own; without it the view's window would lose a reference at each click.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(ed->text)));
    ev->button.button = 1;
    ev->button.x = wx;
    ev->button.y = wy;
    gboolean ret = FALSE;
    // Only this signal is emitted, not a whole press and release, so the view's usual click
    // handling does not run and the cursor stays where the test put it unless a handler moves it.
    g_signal_emit_by_name(ed->text, "event-after", ev, &ret);
    gdk_event_free(ev);
    pump_events();
  }
  static bool undo(ViewerWindow *ed) {
    GtkSourceBuffer *sb = GTK_SOURCE_BUFFER(buf(ed));
    // False means that no step is left, which is what ends a loop that undoes everything.
    if (!gtk_source_buffer_can_undo(sb))
      return false;
    gtk_source_buffer_undo(sb);
    pump_events();
    return true;
  }
  // The window is looked up at each call, so a test that closes the old output reads the new
  // window and not a stale pointer.
  static std::string output_text() { return window_text(window_of_role(ROLE_SCRIPT_OUTPUT)); }
  // What saving the editor writes (read back from a file); "" on failure.
  std::string saved_text(ViewerWindow *ed) {
    // The copy has its own name in the test's folder, so the script file the editor was opened on
    // is not overwritten.
    std::string copy = dir_ + "/saved.inp", saved;
    EXPECT_EQ(vwin_write_text_to(ed, copy.c_str()), 0);
    EXPECT_TRUE(read_text_file(copy, saved));
    return saved;
  }

  std::string dir_, path_;
  std::vector<int> saved_;
};

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

TEST_F(ScriptEdit, SmartEnterIndentsByTheStatementsAbove) {
  // The columns can be checked by hand. "function void f (" has 17 characters, so a continued
  // parameter list starts in column 17. After a comma in a line indented by 4, the continuation
  // goes to 4 + 2 = 6. Alt+Enter on "print i" ends at 4 + 7 = 11, on the same line.
  struct Case {
    const char *what;
    const char *text;
    int line; // the cursor at the end of this line
    guint state;
    const char *want;
    int want_line, want_col;
  } cases[] = {
      {"a block opener: the new line goes one level deeper", "loop i=1..3", 0, 0,
       "loop i=1..3\n    ", 1, 4},
      {"a closer pulls its own line back", "loop i=1..3\n    print i\n    endloop", 2, 0,
       "loop i=1..3\n    print i\nendloop\n", 3, 0},
      {"else goes back to its if, the line after it in again", "if x\n    a = 1\n    else", 2, 0,
       "if x\n    a = 1\nelse\n    ", 3, 4},
      {"a line ending in a comma: its continuation 2 spaces in", "loop 2\n    printf \"%d\", i,", 1,
       0, "loop 2\n    printf \"%d\", i,\n      ", 2, 6},
      {"a function's parameter list lines up after its bracket", "function void f (int a,", 0, 0,
       "function void f (int a,\n                 ", 1, 17},
      {"after the list closes, the body goes one level in", "function void f (int a,\n  int b)", 1,
       0, "function void f (int a,\n                 int b)\n    ", 2, 4},
      {"the body's end goes back to the function's margin",
       "function void f (int a)\n    print a\n    end function", 2, 0,
       "function void f (int a)\n    print a\nend function\n", 3, 0},
      {"Alt+Enter re-indents the line and adds none", "loop\nprint i", 1, GDK_MOD1_MASK,
       "loop\n    print i", 1, 11},
      {"a blank line gets an ordinary newline", "loop\n   ", 1, 0, "loop\n   \n", 2, 0},
      {"inside a foreign block: an ordinary newline", "foreign language=R\n  x <- 1", 1, 0,
       "foreign language=R\n  x <- 1\n", 2, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A number in the file name gives each case a script of its own, so no case can meet the file
    // or window of the one before.
    ViewerWindow *ed = editor(c.text, "enter" + std::to_string(n++) + ".inp");
    ASSERT_NE(ed, nullptr);
    cursor_to_end_of_line(ed, c.line);
    key(ed, GDK_KEY_Return, c.state);
    EXPECT_EQ(all_text(ed), c.want) << c.what;
    EXPECT_EQ(cursor(ed), std::make_pair(c.want_line, c.want_col)) << c.what;
    // An editor with unsaved changes would ask before closing, and nobody is there to answer;
    // clearing the flag lets the window go at once.
    gtk_text_buffer_set_modified(buf(ed), FALSE);
    close_windows_of_role(ROLE_SCRIPT_EDITOR);
  }
}

TEST_F(ScriptEdit, SmartEnterIsOneUndoStep) {
  // The line starts with 8 blanks where 4 are right, so a single Enter both re-indents it and
  // opens a new indented line. One undo must take back both changes.
  ViewerWindow *ed = editor("loop 3\n        print 1");
  cursor_to_end_of_line(ed, 1);
  key(ed, GDK_KEY_Return);
  ASSERT_EQ(all_text(ed), "loop 3\n    print 1\n    ");
  ASSERT_TRUE(undo(ed));
  EXPECT_EQ(all_text(ed), "loop 3\n        print 1");
  gtk_text_buffer_set_modified(buf(ed), FALSE);
}

TEST_F(ScriptEdit, TabReindentsInTheLeadingBlanksOnly) {
  ViewerWindow *ed = editor("loop\nprint i\n        print j\nendloop\n");
  cursor_at(ed, 1, 0);
  EXPECT_TRUE(key(ed, GDK_KEY_Tab));
  // The cursor starts inside the blanks, at column 3 of 8. The line is cut back to 4 blanks and
  // the cursor ends on its first character, column 4.
  cursor_at(ed, 2, 3);
  EXPECT_TRUE(key(ed, GDK_KEY_Tab));
  EXPECT_EQ(all_text(ed), "loop\n    print i\n    print j\nendloop\n");
  EXPECT_EQ(cursor(ed), std::make_pair(2, 4));

  // after text on the line, with completion off: Tab is the view's
  cursor_to_end_of_line(ed, 1);
  key(ed, GDK_KEY_Tab);
  EXPECT_EQ(all_text(ed), "loop\n    print i\t\n    print j\nendloop\n");

  // Shift+Tab is never taken
  GdkEventKey ev{};
  ev.type = GDK_KEY_PRESS;
  ev.keyval = GDK_KEY_ISO_Left_Tab;
  ev.state = GDK_SHIFT_MASK;
  cursor_at(ed, 2, 0);
  // The handler is called directly because its own answer matters: through key() a later handler,
  // such as the view's, could take the key and hide it.
  EXPECT_FALSE(script_key_handler(ed->text, &ev, ed));
  gtk_text_buffer_set_modified(buf(ed), FALSE);
}

TEST_F(ScriptEdit, AutomaticBracketsOnlyBeforeBlanks) {
  ViewerWindow *ed = editor("x = \ny = z\n");
  // The end of "x = " has only a newline after it, so the closing bracket is added and the cursor
  // stays between the two, at column 5. Before the z of the next line only the typed bracket goes
  // in.
  cursor_to_end_of_line(ed, 0);
  key(ed, GDK_KEY_parenleft);
  EXPECT_EQ(all_text(ed), "x = ()\ny = z\n");
  EXPECT_EQ(cursor(ed), std::make_pair(0, 5));
  cursor_at(ed, 1, 4);
  key(ed, GDK_KEY_bracketleft);
  EXPECT_EQ(all_text(ed), "x = ()\ny = [z\n");
  // off: only the key's own character
  script_auto_bracket = 0;
  // This is again the end of a line, where a pair would be added with the setting on, so the
  // single brace shows that the setting is read at each key.
  cursor_to_end_of_line(ed, 1);
  key(ed, GDK_KEY_braceleft);
  EXPECT_EQ(all_text(ed), "x = ()\ny = [z{\n");
  gtk_text_buffer_set_modified(buf(ed), FALSE);
}

TEST_F(ScriptEdit, CtrlRRunsTheScriptAndCtrlReturnTheLine) {
  ViewerWindow *ed = editor("scalar r = 6 * 7\nprintf \"answer %g\\n\", r\n");
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(key(ed, GDK_KEY_r, GDK_CONTROL_MASK));
  // The script's own text holds "answer %g", so finding the computed 42 proves that the line was
  // run and not merely echoed.
  ASSERT_TRUE(pump_until([] { return contains(output_text(), "answer 42"); })) << output_text();

  ViewerWindow *ed2 = editor("printf \"first %d\\n\", 1\nprintf \"second %d\\n\", 2\n", "two.inp");
  // The first run's output must be gone, or the checks below could read its text instead of the
  // new run's.
  close_windows_of_role(ROLE_SCRIPT_OUTPUT);
  cursor_at(ed2, 1, 3);
  EXPECT_TRUE(key(ed2, GDK_KEY_Return, GDK_CONTROL_MASK));
  ASSERT_TRUE(pump_until([] { return contains(output_text(), "second 2"); })) << output_text();
  EXPECT_FALSE(contains(output_text(), "first 1")) << output_text();
  // a blank line runs nothing, and the key is still taken
  EXPECT_EQ(all_text(ed2), "printf \"first %d\\n\", 1\nprintf \"second %d\\n\", 2\n");
  cursor_at(ed2, 2, 0);
  EXPECT_TRUE(key(ed2, GDK_KEY_Return, GDK_CONTROL_MASK));
  EXPECT_EQ(all_text(ed2), "printf \"first %d\\n\", 1\nprintf \"second %d\\n\", 2\n");
}

TEST_F(ScriptEdit, CtrlIReindentsTheWholeScriptKeepingTheCursorLine) {
  ViewerWindow *ed = editor("loop 2\nif 1\nprint 1\n     endif\nendloop\n");
  cursor_to_end_of_line(ed, 2);
  EXPECT_TRUE(key(ed, GDK_KEY_i, GDK_CONTROL_MASK));
  EXPECT_EQ(all_text(ed), "loop 2\n    if 1\n        print 1\n    endif\nendloop\n");
  EXPECT_EQ(cursor(ed), std::make_pair(2, 15));
  ASSERT_TRUE(undo(ed));
  EXPECT_EQ(all_text(ed), "loop 2\nif 1\nprint 1\n     endif\nendloop\n");
  gtk_text_buffer_set_modified(buf(ed), FALSE);
}

TEST_F(ScriptEdit, PopupItemsFollowTheCommentLines) {
  ViewerWindow *ed = editor("# one\nx = 1\n# two\ny = 2\n# a\n# b\n");
  auto has = [](const std::vector<std::string> &v, const char *s) {
    for (const std::string &x : v)
      if (x == s)
        return true;
    return false;
  };
  // Comments and code together give no single direction, so neither commenting nor uncommenting is
  // offered.
  select_lines(ed, 0, 4); // four lines, two of them comments
  std::vector<std::string> mixed = popup_labels(ed);
  EXPECT_TRUE(has(mixed, "Execute region"));
  EXPECT_FALSE(has(mixed, "Comment region"));
  EXPECT_FALSE(has(mixed, "Uncomment region"));
  EXPECT_TRUE(has(mixed, "Hide region"));
  EXPECT_TRUE(has(mixed, "Auto-indent region"));
  EXPECT_TRUE(has(mixed, "Auto-indent script (Ctrl+I)"));

  select_lines(ed, 4, 6); // comment lines only
  std::vector<std::string> comments = popup_labels(ed);
  EXPECT_TRUE(has(comments, "Uncomment region"));
  EXPECT_FALSE(has(comments, "Execute region"));

  cursor_at(ed, 1, 2); // no selection: the cursor's line
  std::vector<std::string> line = popup_labels(ed);
  EXPECT_TRUE(has(line, "Execute line"));
  EXPECT_TRUE(has(line, "Comment line"));
  EXPECT_FALSE(has(line, "Hide region"));

  smarttab = 0;
  select_lines(ed, 0, 2);
  std::vector<std::string> plain = popup_labels(ed);
  EXPECT_TRUE(has(plain, "Indent region"));
  EXPECT_FALSE(has(plain, "Unindent region")) << "no line of the region is indented";
}

TEST_F(ScriptEdit, RegionCommandsStopAtASelectionEndingAtALineStartAndUndoInOneStep) {
  const std::string text = "x = 1\n  y = 2\nz = 3\n";
  ViewerWindow *ed = editor(text);
  select_lines(ed, 0, 2); // ends at the start of "z = 3"
  ASSERT_TRUE(popup_choose(ed, "Comment region"));
  EXPECT_EQ(all_text(ed), "# x = 1\n#   y = 2\nz = 3\n");
  // The region is selected again so that the second command starts from known bounds. Each command
  // is one undo step, so two undos lead back through the commented text to the original.
  select_lines(ed, 0, 2);
  ASSERT_TRUE(popup_choose(ed, "Uncomment region"));
  EXPECT_EQ(all_text(ed), text);
  ASSERT_TRUE(undo(ed));
  EXPECT_EQ(all_text(ed), "# x = 1\n#   y = 2\nz = 3\n");
  ASSERT_TRUE(undo(ed));
  EXPECT_EQ(all_text(ed), text);

  // indenting and unindenting by tabwidth, without smart Tab
  smarttab = 0;
  // Indenting goes to the next multiple of 4 rather than adding 4: 2 becomes 4, 4 becomes 8, 6
  // becomes 8, and the empty line gets 4. Unindenting goes to the multiple below: 2 and 4 become
  // 0, 6 becomes 4.
  ViewerWindow *ed2 = editor("  a\n    b\n      c\n\nd\n", "indent.inp");
  select_lines(ed2, 0, 4);
  ASSERT_TRUE(popup_choose(ed2, "Indent region"));
  EXPECT_EQ(all_text(ed2), "    a\n        b\n        c\n    \nd\n");
  ASSERT_TRUE(undo(ed2));
  ASSERT_EQ(all_text(ed2), "  a\n    b\n      c\n\nd\n");
  select_lines(ed2, 0, 3);
  ASSERT_TRUE(popup_choose(ed2, "Unindent region"));
  EXPECT_EQ(all_text(ed2), "a\nb\n    c\n\nd\n");
  ASSERT_TRUE(undo(ed2));
  EXPECT_EQ(all_text(ed2), "  a\n    b\n      c\n\nd\n");
  gtk_text_buffer_set_modified(buf(ed), FALSE);
  gtk_text_buffer_set_modified(buf(ed2), FALSE);
}

TEST_F(ScriptEdit, AutoIndentRegionKeepsTheLevelOfTheScriptAroundIt) {
  ViewerWindow *ed = editor("loop 3\nif 1\nprint 1\nendif\nendloop\n");
  // The region starts after the loop line, yet its "if" must get 4 blanks and its "print" 8, so
  // the level has to come from the unselected line above.
  select_lines(ed, 1, 4);
  ASSERT_TRUE(popup_choose(ed, "Auto-indent region"));
  EXPECT_EQ(all_text(ed), "loop 3\n    if 1\n        print 1\n    endif\nendloop\n");
  gtk_text_buffer_set_modified(buf(ed), FALSE);
}

TEST_F(ScriptEdit, FoldingHidesAndAClickShowsAgainWithoutChangingTheScript) {
  const std::string text = "scalar a = 1\nscalar b = 2\nscalar c = 3\nprint a\n";
  ViewerWindow *ed = editor(text);
  select_lines(ed, 1, 3);
  ASSERT_TRUE(popup_choose(ed, "Hide region"));
  EXPECT_EQ(shown_text(ed), "scalar a = 1\nhidden region\nprint a\n");
  // The count is of folded regions, not lines: two lines are hidden here and it is 1.
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(buf(ed)), "n_hidden")), 1);
  EXPECT_FALSE(gtk_text_buffer_get_modified(buf(ed))) << "folding is no change to the script";
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED) << "nothing to save after a fold";
  // let the view repaint before the picture is taken
  gint64 until = g_get_monotonic_time() + 300000;
  // The clock counts microseconds, so the condition comes true after 300 ms; events are handled in
  // the meantime.
  pump_until([until] { return g_get_monotonic_time() > until; }, 1000);
  take_screenshot("script_editor_folded");

  click_line(ed, 1);
  EXPECT_EQ(shown_text(ed), text);
  EXPECT_EQ(all_text(ed), text);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(buf(ed)), "n_hidden")), 0);
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);

  // an edit, a fold and its reveal: no undo brings a placeholder back as
  // a line of the script
  cursor_to_end_of_line(ed, 3);
  gtk_text_buffer_insert_at_cursor(buf(ed), " b", -1);
  select_lines(ed, 0, 2);
  ASSERT_TRUE(popup_choose(ed, "Hide region"));
  ASSERT_EQ(shown_text(ed), "hidden region\nscalar c = 3\nprint a b\n");
  click_line(ed, 0);
  // Undoing to the very beginning passes through every state the fold and reveal could have left
  // behind. Equal shown and whole texts afterwards mean that nothing is still hidden.
  while (undo(ed)) {
  }
  EXPECT_FALSE(contains(all_text(ed), "hidden region")) << all_text(ed);
  EXPECT_EQ(shown_text(ed), all_text(ed));
  gtk_text_buffer_set_modified(buf(ed), FALSE);
}

TEST_F(ScriptEdit, FoldedRegionsAreLeftOutOfRunsButSavedAndCopiedWhole) {
  const std::string text = "printf \"one\\n\"\n"
                           "printf \"two\\n\"\n"
                           "printf \"three\\n\"\n"
                           "printf \"four\\n\"\n"
                           "printf \"five\\n\"\n";
  ViewerWindow *ed = editor(text);
  select_lines(ed, 1, 2);
  ASSERT_TRUE(popup_choose(ed, "Hide region"));
  select_lines(ed, 4, 5); // "four": the folded lines still count as lines
  ASSERT_TRUE(popup_choose(ed, "Hide region"));
  ASSERT_EQ(shown_text(ed), "printf \"one\\n\"\nhidden region\nprintf \"three\\n\"\nhidden region\n"
                            "printf \"five\\n\"\n");

  // a run takes what the user sees
  key(ed, GDK_KEY_r, GDK_CONTROL_MASK);
  // The last line's output is awaited, so the earlier lines have had their turn and the absence of
  // "two" and "four" means something.
  ASSERT_TRUE(pump_until([] { return contains(output_text(), "five"); })) << output_text();
  std::string out = output_text();
  EXPECT_TRUE(contains(out, "one") && contains(out, "three")) << out;
  EXPECT_FALSE(contains(out, "two") || contains(out, "four")) << out;
  EXPECT_FALSE(contains(out, "hidden")) << out;

  // saving writes every line and no placeholder
  EXPECT_EQ(saved_text(ed), text);

  // copying a selection across a fold takes the folded lines along
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf(ed), &a, &b);
  gtk_text_buffer_select_range(buf(ed), &a, &b);
  key(ed, GDK_KEY_c, GDK_CONTROL_MASK);
  char *clip = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(clip, nullptr);
  std::string c = clip;
  g_free(clip);
  std::string want = text;
  // The clipboard may give either kind of line ending, so a second form is built. The first
  // newline is at index 14; after the replacement it is at 15, and the search resumes at 16.
  // Resuming at 15 would find the same newline again without end.
  for (size_t p = want.find('\n'); p != std::string::npos; p = want.find('\n', p + 2))
    want.replace(p, 1, "\r\n");
  EXPECT_TRUE(c == text || c == want) << c;
  // nothing changed: the editor closes without asking
  EXPECT_FALSE(gtk_text_buffer_get_modified(buf(ed)));
}

TEST_F(ScriptEdit, APlaceholderIsKnownByItsTagNotByItsWords) {
  // the user's own comment line reads like a placeholder
  const std::string text = "printf \"one\\n\"\n"
                           "printf \"two\\n\"\n"
                           "printf \"three\\n\"\n"
                           "# hidden region\n"
                           "hidden region\n";
  ViewerWindow *ed = editor(text);
  select_lines(ed, 1, 2);
  ASSERT_TRUE(popup_choose(ed, "Hide region"));
  ASSERT_EQ(shown_text(ed), "printf \"one\\n\"\nhidden region\nprintf \"three\\n\"\n"
                            "# hidden region\nhidden region\n");

  // saving keeps the user's line and drops only the placeholder
  EXPECT_EQ(saved_text(ed), text);

  // a selection across the fold runs without the placeholder line
  GtkTextIter a, b;
  gtk_text_buffer_get_start_iter(buf(ed), &a);
  gtk_text_buffer_get_iter_at_line(buf(ed), &b, 4); // the folded line counts
  gtk_text_buffer_select_range(buf(ed), &a, &b);
  key(ed, GDK_KEY_r, GDK_CONTROL_MASK);
  ASSERT_TRUE(pump_until([] { return contains(output_text(), "three"); })) << output_text();
  std::string out = output_text();
  EXPECT_TRUE(contains(out, "one")) << out;
  EXPECT_FALSE(contains(out, "two")) << out;
  EXPECT_FALSE(contains(out, "hidden")) << out;
  EXPECT_FALSE(gtk_text_buffer_get_modified(buf(ed)));
}

} // namespace
