// Viewer windows under Xvfb: print buffers shown by view_buffer, files shown
// and edited, keys, change tracking, saving (and failing to save), the
// question before changed text is lost, and what a window frees when it goes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "tests/core/dialog_driver.h"
#include "core/settings.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_keys.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

class Viewer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    // editors in windows of their own (their tabs are tested beside the tabbed windows)
    find_and_set_rc_var("tabedit", "false");
  }
};

PrintBuffer *buffer_with(const std::string &text) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  EXPECT_EQ(err, 0);
  pputs(prn, text.c_str());
  return prn;
}

std::string view_text(ViewerWindow *vwin) {
  char *t = textview_get_text(vwin->text);
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

int default_width(ViewerWindow *vwin) {
  int w = 0, h = 0;
  gtk_window_get_default_size(GTK_WINDOW(vwin_toplevel(vwin)), &w, &h);
  return w;
}

// Whether a window is still open (the record may be gone: compare pointers only).
bool window_alive(GtkWidget *w) {
  GList *tops = gtk_window_list_toplevels();
  bool found = g_list_find(tops, w) != nullptr;
  g_list_free(tops);
  return found;
}

void type_text(ViewerWindow *vwin, const char *text) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
  gtk_text_buffer_insert_interactive_at_cursor(buf, text, -1, TRUE);
}

// Closes w by its frame (a delete event, delivered from the main loop) and
// runs the loop until the question it raises has been answered with response
// (GTK_RESPONSE_DELETE_EVENT: the question closed by its frame).
bool close_and_answer(GtkWidget *w, int response) {
  bool answered = false;
  bool timed_out = false;
  on_next_dialog(
      [&answered, response](GtkWidget *dlg) {
        answered = true;
        if (response == GTK_RESPONSE_DELETE_EVENT) {
          close_by_frame(dlg);
        } else {
          click_response(dlg, response);
        }
      },
      &timed_out);
  close_by_frame(w);
  return pump_until([&] { return answered || timed_out; }) && answered;
}

// A table of 40-character lines as a command's output would print it.
std::string forty_wide_table() {
  std::string s = "Summary statistics, observations 1 - 20\n\n";
  for (int i = 0; i < 6; i++) {
    char line[64];
    g_snprintf(line, sizeof line, "  x%-6d %10.4f %10.4f %8.3f\n", i + 1, 1.5 * i, 0.25 * i,
               -3.0 + i);
    s += line;
  }
  return s + "\n\n\n";
}

} // namespace

TEST_F(Viewer, PrintBufferAppearsInATitledReadOnlyWindowOfItsRole) {
  std::string table = forty_wide_table();
  PrintBuffer *prn = buffer_with(table);
  char data_tag = 0;
  ViewerWindow *vwin =
      view_buffer(prn, 78, 350, "vemzo: summary statistics", ROLE_PRINT, &data_tag);
  ASSERT_NE(vwin, nullptr);
  EXPECT_EQ(vwin->role, ROLE_PRINT);
  EXPECT_EQ(vwin->data, &data_tag);
  GtkWidget *top = vwin_toplevel(vwin);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "vemzo: summary statistics");
  EXPECT_EQ(g_object_get_data(G_OBJECT(top), "vwin"), vwin);
  ASSERT_TRUE(GTK_IS_TEXT_VIEW(vwin->text));
  EXPECT_FALSE(vwin_is_editing(vwin));
  // The text is the buffer's, trailing blank lines dropped.
  EXPECT_EQ(view_text(vwin), table.substr(0, table.find_last_not_of('\n') + 1) + "\n");
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));

  // Widest line 40 characters: the window is sized for 42, not the 78 asked
  // for; a command log keeps the width asked for.
  ViewerWindow *log = view_buffer(buffer_with(table), 78, 350, nullptr, ROLE_COMMAND_LOG, nullptr);
  ASSERT_NE(log, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(log))), "vemzo: command log");
  int cw = get_char_width(vwin->text);
  ASSERT_GT(cw, 0);
  // The text window: 42 characters and its margins; the command log, a source
  // view, is 78 characters and the room of its line numbers wide.
  EXPECT_NEAR(default_width(vwin), (42 + 3) * cw, 2);
  EXPECT_NEAR(default_width(log), 78 * cw + 48, 2) << " char " << cw;

  // Both windows are in the window list under their titles' rest.
  EXPECT_EQ(window_list_count(), 2);
  EXPECT_EQ(get_viewer_for_data(&data_tag), vwin);
  EXPECT_STREQ(get_window_title(top), "summary statistics");

  gtk_window_move(GTK_WINDOW(vwin_toplevel(log)), 520, 40);
  gtk_window_move(GTK_WINDOW(top), 20, 40);
  pump_events();
  g_usleep(300 * 1000);
  pump_events();
  std::string shot = take_screenshot("viewer_print_buffer");
  EXPECT_FALSE(shot.empty());
  vemzo_viewer_destroy(log);
  vemzo_viewer_destroy(vwin);
  EXPECT_EQ(window_list_count(), 0);
}

TEST_F(Viewer, ViewBufferTakesTheBufferAlsoWithoutText) {
  // A NULL buffer is an empty text; the buffer is destroyed in every path
  // (checked by the leak checker of the sanitizer build).
  ViewerWindow *v = view_buffer(nullptr, 60, 300, "vemzo: empty", ROLE_PRINT, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(view_text(v), "");
  vemzo_viewer_destroy(v);
}

TEST_F(Viewer, ImportReportHasACloseButtonThatClosesIt) {
  ViewerWindow *v =
      view_buffer(buffer_with("parsing data.csv\nOK\n"), 60, 300, "vemzo: import", 257, nullptr);
  ASSERT_NE(v, nullptr);
  GtkWidget *top = vwin_toplevel(v);
  GtkWidget *close = find_button(top, "Close");
  ASSERT_NE(close, nullptr);
  gtk_button_clicked(GTK_BUTTON(close));
  EXPECT_FALSE(window_alive(top));
}

TEST_F(Viewer, ScriptOutputIsAppendedOrReplacedByPolicy) {
  struct Case {
    int policy;
    std::string expect;
  } cases[] = {{2, "first run\nsecond run\n"}, {1, "second run\n"}};
  for (const auto &c : cases) {
    set_script_output_policy(c.policy, nullptr);
    ViewerWindow *a =
        view_buffer(buffer_with("first run\n"), 78, 400, nullptr, ROLE_SCRIPT_OUTPUT, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(script_out_viewer, a);
    ViewerWindow *b =
        view_buffer(buffer_with("second run\n"), 78, 400, nullptr, ROLE_SCRIPT_OUTPUT, nullptr);
    EXPECT_EQ(b, a) << "policy " << c.policy;
    EXPECT_EQ(view_text(a), c.expect) << "policy " << c.policy;
    vemzo_viewer_destroy(a);
    EXPECT_EQ(script_out_viewer, nullptr);
  }
}

TEST(ViewerKeys, GreekLettersForAltKeys) {
  struct Case {
    guint keyval;
    bool shift;
    const char *expect;
  } cases[] = {
      {GDK_KEY_a, false, "\u03b1"}, {GDK_KEY_D, true, "\u0394"},  {GDK_KEY_A, true, "A"},
      {GDK_KEY_n, false, "\u03bd"}, {GDK_KEY_v, false, "\u03bd"}, {GDK_KEY_minus, false, "~"},
      {GDK_KEY_w, false, "\u03c9"}, {GDK_KEY_W, true, "\u03a9"},  {GDK_KEY_c, false, "\u03c7"},
      {GDK_KEY_u, false, "\u03c5"}, {GDK_KEY_Y, true, "\u03a5"},  {GDK_KEY_p, false, "\u03c0"},
      {GDK_KEY_1, false, nullptr},
  };
  for (const auto &c : cases) {
    const char *got = greek_for_key(c.keyval, c.shift);
    if (c.expect == nullptr) {
      EXPECT_EQ(got, nullptr) << gdk_keyval_name(c.keyval);
    } else {
      ASSERT_NE(got, nullptr) << gdk_keyval_name(c.keyval);
      EXPECT_STREQ(got, c.expect) << gdk_keyval_name(c.keyval);
    }
  }
}

TEST_F(Viewer, KeysInAnEditorInsertGreekAndMarkTheTextChanged) {
  std::string dir = make_test_dir("keys");
  std::string path = dir + "/s.inp";
  ASSERT_TRUE(write_text_file(path, ""));
  ViewerWindow *ed = view_file(path.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  GtkWidget *top = vwin_toplevel(ed);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);
  EXPECT_TRUE(send_key(top, GDK_KEY_a, GDK_MOD1_MASK));
  EXPECT_TRUE(send_key(top, GDK_KEY_D, GDK_MOD1_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(send_key(top, GDK_KEY_A, GDK_MOD1_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(send_key(top, GDK_KEY_minus, GDK_MOD1_MASK));
  EXPECT_EQ(view_text(ed), "\u03b1\u0394A~");
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  // Ctrl+S saves the text to its file and marks it saved.
  EXPECT_TRUE(send_key(top, GDK_KEY_s, GDK_CONTROL_MASK));
  std::string saved;
  ASSERT_TRUE(read_text_file(path, saved));
  EXPECT_EQ(saved, "\u03b1\u0394A~");
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);

  // While active_var is set, edits are not marked.
  ed->active_var = 1;
  type_text(ed, "x");
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);
  ed->active_var = 0;
  vemzo_viewer_destroy(ed);
}

TEST_F(Viewer, KeysInAReadOnlyViewer) {
  ViewerWindow *v =
      view_buffer(buffer_with("line one\nline two\n"), 60, 300, "vemzo: out", ROLE_PRINT, nullptr);
  ASSERT_NE(v, nullptr);
  GtkWidget *top = vwin_toplevel(v);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
  send_key(top, GDK_KEY_a, GDK_MOD1_MASK);
  EXPECT_EQ(view_text(v), "line one\nline two\n") << "Alt+a must insert nothing";
  // Ctrl+A selects everything.
  EXPECT_TRUE(send_key(top, GDK_KEY_a, GDK_CONTROL_MASK));
  GtkTextIter s, e;
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text));
  ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(buf, &s, &e));
  EXPECT_TRUE(gtk_text_iter_is_start(&s));
  EXPECT_TRUE(gtk_text_iter_is_end(&e));
  EXPECT_FALSE(vwin_subselection_present(v));
  // Ctrl+plus makes the text one point larger.
  int before = text_get_size(v->text);
  EXPECT_TRUE(send_key(top, GDK_KEY_plus, GDK_CONTROL_MASK));
  EXPECT_EQ(text_get_size(v->text), before + 1);
  // q closes a read-only viewer.
  send_key(top, GDK_KEY_q);
  EXPECT_FALSE(window_alive(top));
}

TEST_F(Viewer, ClosingChangedTextAsksAndHonoursTheAnswer) {
  std::string dir = make_test_dir("query");
  std::string path = dir + "/notes.inp";
  ASSERT_TRUE(write_text_file(path, "old\n"));
  ViewerWindow *ed = view_file(path.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  GtkWidget *top = vwin_toplevel(ed);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
  cursor_to_end(ed);
  type_text(ed, "line\r\nmore\r");
  ASSERT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  // Cancel keeps the window and the text.
  std::string question;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        question = find_button(dlg, "gtk-cancel") != nullptr ? "with cancel" : "no cancel";
        click_response(dlg, GTK_RESPONSE_REJECT);
      },
      &timed_out);
  send_key(top, GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(question, "with cancel");
  EXPECT_TRUE(window_alive(top));
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  // Closing the question by its frame counts as Cancel too.
  ASSERT_TRUE(close_and_answer(top, GTK_RESPONSE_DELETE_EVENT));
  pump_events();
  EXPECT_TRUE(window_alive(top));

  // Yes (closing by the frame) saves, with LF line ends, and closes.
  ASSERT_TRUE(close_and_answer(top, GTK_RESPONSE_ACCEPT));
  EXPECT_TRUE(pump_until([&] { return !window_alive(top); }));
  std::string saved;
  ASSERT_TRUE(read_text_file(path, saved));
  EXPECT_EQ(saved, "old\nline\nmore\n");
}

TEST_F(Viewer, NoClosesWithoutSaving) {
  std::string dir = make_test_dir("query_no");
  std::string path = dir + "/a.inp";
  ASSERT_TRUE(write_text_file(path, "kept\n"));
  ViewerWindow *ed = view_file(path.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  GtkWidget *top = vwin_toplevel(ed);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
  type_text(ed, "changed ");
  bool timed_out = false;
  on_next_dialog([](GtkWidget *dlg) { click_response(dlg, GTK_RESPONSE_NO); }, &timed_out);
  send_key(top, GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_FALSE(timed_out);
  EXPECT_FALSE(window_alive(top));
  std::string saved;
  ASSERT_TRUE(read_text_file(path, saved));
  EXPECT_EQ(saved, "kept\n");
}

// Saves that cannot complete: the old file stays as it was, the text stays
// marked changed, the file-write error is shown, and closing with Yes keeps
// the window. Root ignores permissions, so the failures are a parent that is
// a regular file and a file-size limit (which binds root too).
TEST_F(Viewer, FailedSaveKeepsTheOldFileAndTheChangedFlag) {
  std::string dir = make_test_dir("failsave");
  std::string path = dir + "/data.inp";
  const std::string old_text = "old contents\n";
  ASSERT_TRUE(write_text_file(path, old_text));
  ViewerWindow *ed = view_file(path.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  GtkWidget *top = vwin_toplevel(ed);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top); }));
  type_text(ed, std::string(64 * 1024, 'z').c_str());
  ASSERT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  struct rlimit saved_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct rlimit small = saved_limit;
  small.rlim_cur = 1024;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  int err = vwin_save_text(ed);
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_NE(err, 0);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);
  std::string now;
  ASSERT_TRUE(read_text_file(path, now));
  EXPECT_EQ(now, old_text);
  // No temporary file is left beside it.
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  int n = 0;
  while (g_dir_read_name(d) != nullptr) {
    n++;
  }
  g_dir_close(d);
  EXPECT_EQ(n, 1);

  // Bound to a path whose parent is a regular file: the save fails and Yes
  // at the close question keeps the window with its text.
  std::string bad = path + "/inside.inp";
  vwin_set_filename(ed, bad.c_str());
  EXPECT_STREQ(ed->filename, bad.c_str());
  SeenBox box2;
  bool answered = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        answered = true;
        answer_next_box(box2, &timed_out);
        click_response(dlg, GTK_RESPONSE_ACCEPT);
      },
      &timed_out);
  close_by_frame(top);
  ASSERT_TRUE(pump_until([&] { return box2.seen || timed_out; }));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(box2.seen);
  EXPECT_TRUE(window_alive(top));
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);
  ASSERT_TRUE(read_text_file(path, now));
  EXPECT_EQ(now, old_text);
  ed->flags &= ~VWIN_FLAG_CHANGED;
  vemzo_viewer_destroy(ed);
}

TEST_F(Viewer, FilesThatCannotBeShownAsTheyAreAreNotBound) {
  std::string dir = make_test_dir("bind");
  // A file that does not exist opens nothing.
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  std::string missing = dir + "/missing.inp";
  EXPECT_EQ(view_file(missing.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR), nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(box.text, "Can't open " + missing + " for reading");

  // Bytes that are not UTF-8 in any encoding we can convert from: shown made
  // valid after a warning, and the viewer is not bound to the file.
  std::string raw = dir + "/raw.inp";
  const std::string bytes = "abc \xff\xfe\x80 def\n";
  ASSERT_TRUE(write_text_file(raw, bytes));
  SeenBox warn;
  answer_next_box(warn, &timed_out);
  ViewerWindow *v = view_file(raw.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(v, nullptr);
  std::string shown = view_text(v);
  EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));
  EXPECT_TRUE(g_str_has_prefix(shown.c_str(), "abc "));
  int decoding = -1;
  g_free(text_to_valid_utf8(bytes.c_str(), -1, &decoding));
  EXPECT_EQ(warn.seen, decoding == TEXT_MADE_VALID);
  if (decoding == TEXT_MADE_VALID) {
    EXPECT_EQ(v->filename, nullptr) << "made-valid text must not save over the original";
    type_text(v, "edit ");
    // Saving asks for a new name; the user cancels.
    bool asked = false;
    on_next_dialog([&asked](GtkWidget *d) {
      asked = GTK_IS_FILE_CHOOSER(d);
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    });
    EXPECT_NE(vwin_save_text(v), 0);
    EXPECT_TRUE(asked);
    std::string after;
    ASSERT_TRUE(read_text_file(raw, after));
    EXPECT_EQ(after, bytes);
  } else {
    // The locale's character set converted it: the text is whole and bound.
    EXPECT_STREQ(v->filename, raw.c_str());
  }
  v->flags &= ~VWIN_FLAG_CHANGED;
  vemzo_viewer_destroy(v);
}

TEST_F(Viewer, LongFileNamesAreHeldWhole) {
  std::string dir = make_test_dir("long");
  std::string path = dir;
  while (path.size() < 700) {
    path += "/a_rather_long_folder_name_for_testing";
    ASSERT_EQ(g_mkdir(path.c_str(), 0755), 0);
  }
  path += "/script.inp";
  ASSERT_TRUE(write_text_file(path, "x\n"));
  ViewerWindow *ed = view_file(path.c_str(), 1, 0, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(std::string(vwin_filename(ed)), path);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(ed))), "vemzo: script.inp");
  EXPECT_EQ(get_editor_for_file(path.c_str()), nullptr) << "only one window listed";
  type_text(ed, "y");
  EXPECT_EQ(vwin_save_text(ed), 0);
  std::string saved;
  ASSERT_TRUE(read_text_file(path, saved));
  EXPECT_EQ(saved, "yx\n");
  vemzo_viewer_destroy(ed);
}

TEST_F(Viewer, DeleteFlagRemovesOnlyTheTemporaryFile) {
  std::string dir = make_test_dir("tmpdel");
  // A file shown with VIEW_FILE_DELETE goes with its window.
  std::string tmp1 = dir + "/view.tmp";
  ASSERT_TRUE(write_text_file(tmp1, "temporary\n"));
  ViewerWindow *v = view_file(tmp1.c_str(), 0, VIEW_FILE_DELETE, 60, 300, ROLE_FILE_VIEW);
  ASSERT_NE(v, nullptr);
  vemzo_viewer_destroy(v);
  EXPECT_FALSE(g_file_test(tmp1.c_str(), G_FILE_TEST_EXISTS));

  // An editor on a temporary file whose text the user saved elsewhere: the
  // temporary file goes, the saved file stays.
  std::string tmp2 = dir + "/script_tmp.ABCDEF";
  std::string mine = dir + "/mine.inp";
  ASSERT_TRUE(write_text_file(tmp2, "print 1\n"));
  ViewerWindow *ed = view_file(tmp2.c_str(), 1, VIEW_FILE_DELETE, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(ed))), "vemzo: untitled");
  type_text(ed, "# ");
  bool asked = false;
  on_next_dialog([&asked](GtkWidget *d) {
    asked = GTK_IS_FILE_CHOOSER(d);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  });
  EXPECT_NE(vwin_save_text(ed), 0) << "a temporary script has no file of its own";
  EXPECT_TRUE(asked) << "its save asks for a name";
  vwin_set_filename(ed, mine.c_str());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(ed))), "vemzo: mine.inp");
  EXPECT_EQ(vwin_save_text(ed), 0);
  vemzo_viewer_destroy(ed);
  EXPECT_FALSE(g_file_test(tmp2.c_str(), G_FILE_TEST_EXISTS));
  std::string saved;
  ASSERT_TRUE(read_text_file(mine, saved));
  EXPECT_EQ(saved, "# print 1\n");

  // A preset flag with the text saved as the temporary file itself: kept.
  std::string tmp3 = dir + "/kept.inp";
  ASSERT_TRUE(write_text_file(tmp3, "z\n"));
  ViewerWindow *e2 = view_file(tmp3.c_str(), 1, VIEW_FILE_DELETE, 78, 300, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(e2, nullptr);
  vwin_set_filename(e2, tmp3.c_str());
  vemzo_viewer_destroy(e2);
  EXPECT_TRUE(g_file_test(tmp3.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(Viewer, EditBufferWritesTheStringBack) {
  char *notes = g_strdup("first notes");
  ViewerWindow *ed = edit_buffer(&notes, 60, 300, "vemzo: session notes", ROLE_NOTES_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(view_text(ed), "first notes");
  cursor_to_end(ed);
  type_text(ed, " and more");
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);
  EXPECT_EQ(vwin_save_text(ed), 0);
  EXPECT_STREQ(notes, "first notes and more");
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);
  // Empty text is refused and the string kept.
  textview_clear_text(ed->text);
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  EXPECT_NE(vwin_save_text(ed), 0);
  EXPECT_EQ(box.text, "Buffer is empty");
  EXPECT_STREQ(notes, "first notes and more");
  ed->flags &= ~VWIN_FLAG_CHANGED;
  vemzo_viewer_destroy(ed);
  g_free(notes);
}

TEST_F(Viewer, RoleDataIsReleasedWithTheWindow) {
  // A model window holds one reference: closing it drops exactly that one.
  Model *m = vemzo_model_new();
  ASSERT_NE(m, nullptr);
  vemzo_object_ref(m, VEMZO_OBJ_MODEL); // the test's own
  vemzo_object_ref(m, VEMZO_OBJ_MODEL); // the window's
  ViewerWindow *mv =
      view_buffer(buffer_with("Model 1\n"), 78, 400, "vemzo: model 1", ROLE_MODEL, m);
  ASSERT_NE(mv, nullptr);
  vemzo_viewer_destroy(mv);
  EXPECT_EQ(m->refcount, 1);
  vemzo_object_unref(m, VEMZO_OBJ_MODEL);

  // A lag-selection matrix and a help text are freed with their windows
  // (a leak would show in the sanitizer build).
  ViewerWindow *lv = view_buffer(buffer_with("lags\n"), 60, 300, "vemzo: lag selection",
                                 ROLE_VLAGSEL, vemzo_matrix_alloc(3, 4));
  ASSERT_NE(lv, nullptr);
  vemzo_viewer_destroy(lv);
  ViewerWindow *hv =
      view_buffer(buffer_with("help\n"), 60, 300, nullptr, ROLE_GUI_HELP, g_strdup("help text"));
  ASSERT_NE(hv, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(hv))), "vemzo: help");
  vemzo_viewer_destroy(hv);

  // A bundle that a user variable holds outlives its window; one that no
  // variable holds goes with it.
  Bundle *kept = vemzo_bundle_new();
  vemzo_bundle_set_scalar(kept, "x", 1.0);
  ASSERT_EQ(user_var_add_or_replace("b", TYPE_BUNDLE, kept), 0);
  ViewerWindow *bv = view_buffer(buffer_with("bundle b\n"), 60, 300, "vemzo: b", ROLE_BUNDLE,
                                 get_bundle_by_name("b"));
  ASSERT_NE(bv, nullptr);
  vemzo_viewer_destroy(bv);
  ASSERT_NE(get_bundle_by_name("b"), nullptr);
  EXPECT_EQ(vemzo_bundle_n_keys(get_bundle_by_name("b")), 1);
  ViewerWindow *fv =
      view_buffer(buffer_with("loess\n"), 60, 300, "vemzo: loess", ROLE_LOESS, vemzo_bundle_new());
  ASSERT_NE(fv, nullptr);
  vemzo_viewer_destroy(fv);
  user_vars_clear();
}
