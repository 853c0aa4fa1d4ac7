// Text view operations driven through real text views: set and get, trimmed,
// wrapped and selected text, folded regions, coloured output, reports, file
// loading, paste, paragraph reflow, cursor moves and undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "tests/core/dialog_driver.h"
#include "core/settings.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Every test here drives one text function on a live view and judges it by what the GTK buffer
// then holds: its text, its tags, its marks or the cursor. The two builders make the viewer:
// text_viewer waits until a plain view is on screen, for tests that need real geometry, while
// source_viewer attaches a source buffer so that there is an undo history. Strings that the
// functions return belong to the caller, so they pass through take(), which copies and frees them.
// Tests that expect a message box arm its answer before the call that raises it.
class TextUtil : public ViewerFixture {
protected:
  // A shown viewer with a plain text view of the role.
  ViewerWindow *text_viewer(int role, gboolean editable = TRUE) {
    ViewerWindow *v = vemzo_viewer_new(role, "vemzo: test", nullptr);
    viewers.push_back(v);
    create_text(v, 0, 0, 0, editable);
    text_table_setup(v->vbox, v->text);
    gtk_window_set_default_size(GTK_WINDOW(v->window), 500, 300);
    gtk_widget_show_all(v->window);
    // Wrapping, scrolling and pointer shapes need a realized window with an allocated size, so the
    // view is handed out after it has been mapped.
    pump_until([&] { return gtk_widget_get_mapped(v->text); });
    return v;
  }
  // A viewer with an editable source view (undo history).
  ViewerWindow *source_viewer(int role) {
    ViewerWindow *v = vemzo_viewer_new(role, "vemzo: test", nullptr);
    viewers.push_back(v);
    GtkSourceBuffer *sbuf = gtk_source_buffer_new(nullptr);
    v->text = gtk_source_view_new_with_buffer(sbuf);
    v->source_buffer = sbuf;
    // The view holds its own reference to the buffer, so this drops the creation reference. From
    // here v->source_buffer is a borrowed pointer that lives as long as the view keeps that
    // buffer.
    g_object_unref(sbuf);
    text_table_setup(v->vbox, v->text);
    gtk_widget_show_all(v->window);
    return v;
  }
};

// Takes ownership of a g_malloc'ed string. Null turns into "<null>", so a function that wrongly
// returns null fails the comparison with a readable value, where building a std::string from null
// would be undefined; it also stays distinct from "".
std::string take(char *s) {
  std::string r = s != nullptr ? s : "<null>";
  g_free(s);
  return r;
}

GtkTextBuffer *buf_of(GtkWidget *view) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

// The text of each line of the view that carries the tag (without newline).
std::vector<std::string> lines_with_tag(GtkWidget *view, const char *tagname) {
  GtkTextBuffer *tbuf = buf_of(view);
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), tagname);
  std::vector<std::string> out;
  // A view whose table lacks the tag gives an empty list, so "no such tag" and "tag used nowhere"
  // look the same to the tests.
  if (tag == nullptr) {
    return out;
  }
  for (int i = 0; i < gtk_text_buffer_get_line_count(tbuf); i++) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_line(tbuf, &a, i);
    // Only the first character decides whether a line counts. Empty lines must be skipped before
    // the forward_to_line_end call below: from an iterator already at a line end, GTK moves on to
    // the end of the next line.
    if (gtk_text_iter_ends_line(&a) || !gtk_text_iter_has_tag(&a, tag)) {
      continue;
    }
    b = a;
    gtk_text_iter_forward_to_line_end(&b);
    out.push_back(take(gtk_text_buffer_get_text(tbuf, &a, &b, FALSE)));
  }
  return out;
}

// The text carrying the tag, in order.
std::string tagged_text(GtkWidget *view, const char *tagname) {
  // Walks the buffer one character at a time and joins all tagged ranges without a separator, so
  // two links showing "Unemployment" under one tag read as "UnemploymentUnemployment".
  GtkTextBuffer *tbuf = buf_of(view);
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), tagname);
  std::string out;
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  // The body runs before the first move, so the character at offset 0 is examined too. The loop
  // stops when the iterator reaches the end position, which holds no character.
  do {
    if (tag != nullptr && gtk_text_iter_has_tag(&it, tag)) {
      gunichar c = gtk_text_iter_get_char(&it);
      // g_unichar_to_utf8 writes no terminator. The zeroed array supplies it, with room for the
      // longest sequence of six bytes.
      char u[8] = {};
      g_unichar_to_utf8(c, u);
      out += u;
    }
  } while (gtk_text_iter_forward_char(&it));
  return out;
}

// Catches GTK criticals from our functions' type checks.
struct CriticalCatcher {
  std::string last;
  GLogFunc old_func = nullptr;
  gpointer old_data = nullptr;
  // Setting the default handler returns the previous one, which the destructor puts back, so
  // messages are captured just for the lifetime of the object.
  CriticalCatcher() { old_func = g_log_set_default_handler(handler, this); }
  ~CriticalCatcher() { g_log_set_default_handler(old_func, old_data); }
  static void handler(const gchar *, GLogLevelFlags, const gchar *msg, gpointer data) {
    // Each message replaces the one before, whatever its domain or level, so a test must look at
    // it right after the call it checks.
    static_cast<CriticalCatcher *>(data)->last = msg;
  }
};

} // namespace

// The getter must return exactly what was set: no newline added or dropped, CRLF pairs left alone,
// and multi-byte characters intact.
TEST_F(TextUtil, SetAndGetRoundTripsIncludingNonAscii) {
  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW);
  const char *cases[] = {"", "abc", "na\xC3\xAFve \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\n",
                         "line 1\nline 2\n\n", "tab\there\r\nCRLF kept"};
  for (const char *c : cases) {
    // Reset for each case, so that a call which fails to report its decoding result cannot pass on
    // the value left by the case before.
    int dec = -1;
    EXPECT_EQ(real_textview_set_text(v->text, c, FALSE, &dec), 0);
    EXPECT_EQ(dec, TEXT_UTF8);
    EXPECT_EQ(take(textview_get_text(v->text)), c);
  }
  // Null text counts as empty text, and an empty buffer still has one line.
  textview_set_text(v->text, nullptr);
  EXPECT_EQ(take(textview_get_text(v->text)), "");
  EXPECT_EQ(viewer_char_count(v), 0);
  EXPECT_EQ(textbuf_get_n_lines(v), 1);

  textview_set_text(v->text, "\xC3\xA9t\xC3\xA9\nb\n");
  // The count is in characters, not bytes: three for the first word, a newline, "b" and another
  // newline make 6, though the string has 8 bytes. The empty line after the last newline counts as
  // the third line.
  EXPECT_EQ(viewer_char_count(v), 6);
  EXPECT_EQ(textbuf_get_n_lines(v), 3);

  // A leading byte-order mark is not part of the text.
  textview_set_text(v->text, "\xEF\xBB\xBFhello");
  EXPECT_EQ(take(textview_get_text(v->text)), "hello");
}

// Bytes that are not UTF-8 may be handled in two ways depending on the locale: converted from its
// character set, or replaced. Both must leave valid UTF-8 in the buffer and report something other
// than TEXT_UTF8.
TEST_F(TextUtil, InvalidUtf8IsMadeValidAndFlagged) {
  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW);
  const char *bad = "caf\xE9 \xFF\xFE ok";
  int dec = -1;
  EXPECT_EQ(real_textview_set_text(v->text, bad, FALSE, &dec), 0);
  std::string got = take(textview_get_text(v->text));
  EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr));
  if (dec == TEXT_MADE_VALID) {
    // Each bad byte becomes one U+FFFD of its own: one for E9, then two for the adjacent FF and
    // FE.
    EXPECT_EQ(got, "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD ok");
  } else {
    EXPECT_EQ(dec, TEXT_CONVERTED) << "a locale with a single-byte character set";
  }
  // The decoder itself, with an explicit length and an embedded valid part.
  char *s = text_to_valid_utf8("\xC3\xA9\xC3", 3, &dec); // a character cut short
  EXPECT_TRUE(g_utf8_validate(s, -1, nullptr));
  EXPECT_NE(dec, TEXT_UTF8);
  g_free(s);
  // Null input yields an allocated empty string, not null, so the caller frees the result in this
  // case as well.
  s = text_to_valid_utf8(nullptr, -1, &dec);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(dec, TEXT_UTF8);
  g_free(s);
}

TEST_F(TextUtil, SelectedSetAppendInsertAndClear) {
  ViewerWindow *v = text_viewer(ROLE_SCRIPT_EDITOR);
  textview_set_text_selected(v->text, "all of it");
  int sel = -1;
  // The second argument reports where the text came from: 1 for a selection, 0 when nothing was
  // selected and the whole text was returned. Here both give the same string, so the flag is what
  // shows that the new text was selected.
  EXPECT_EQ(take(textview_get_selection_or_all(v->text, &sel)), "all of it");
  EXPECT_EQ(sel, 1);

  textview_set_text(v->text, "ab");
  textview_append_text(v->text, "cd");
  textview_set_cursor_at_line(v->text, 0); // cursor at the start
  textview_insert_text(v->text, ">");
  EXPECT_EQ(take(textview_get_text(v->text)), ">abcd");
  EXPECT_EQ(take(textview_get_selection_or_all(v->text, &sel)), ">abcd");
  EXPECT_EQ(sel, 0);
  textview_clear_text(v->text);
  EXPECT_EQ(viewer_char_count(v), 0);
}

TEST_F(TextUtil, TrimmedAndNormalizedText) {
  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW);
  struct Case {
    const char *in, *trimmed, *normalized;
  } cases[] = {
      {"a  b\n\tc ", "a  b\n\tc", "a b c"},
      {"a b", "a b", "a b"},
      {"  x\ty  ", "x\ty", "x\ty"}, // no newline, no double space: unchanged inside
      {"\n\n", "", ""},
      {" one\n two ", "one\n two", "one two"},
  };
  for (const auto &c : cases) {
    textview_set_text(v->text, c.in);
    EXPECT_EQ(take(textview_get_trimmed_text(v->text)), c.trimmed) << c.in;
    // Normalizing collapses every run of blanks to one space, but just when the trimmed text has a
    // newline or a double space in it. "  x\ty  " has double spaces at its ends alone; they go in
    // the trimming, and the inner tab stays.
    EXPECT_EQ(take(textview_get_normalized_line(v->text)), c.normalized) << c.in;
  }
}

TEST_F(TextUtil, WrappedTextMakesSoftBreaksHard) {
  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW); // wraps by words
  // Narrower than the 500 pixels the window opened with, so that thirty words need several display
  // lines.
  gtk_window_resize(GTK_WINDOW(v->window), 300, 300);
  std::string para;
  for (int i = 0; i < 30; i++) {
    para += "word" + std::to_string(i) + " ";
  }
  textview_set_text(v->text, (para + "\nshort").c_str());
  // The resize takes effect through the main loop. Reading the wrapped text earlier would use line
  // breaks computed for the old width.
  pump_until([&] {
    return gtk_widget_get_allocated_width(v->text) > 0 &&
           gtk_widget_get_allocated_width(v->text) < 320;
  });
  pump_events();
  std::string got = take(textview_get_wrapped_text(v->text));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), '\n');
  gchar **lines = g_strsplit(got.c_str(), "\n", -1);
  // The result ends in a newline, so the split leaves an empty last piece: lines[n - 1] is "",
  // lines[n - 2] is "short", and the pieces before them come from the long paragraph.
  int n = g_strv_length(lines);
  // More than four pieces, less "short" and the empty tail, means that the paragraph took at least
  // three display lines.
  EXPECT_GT(n, 4); // the long line was broken into several
  std::string joined;
  for (int i = 0; i < n - 1; i++) {
    std::string l = lines[i];
    EXPECT_TRUE(l.empty() || l.back() != ' ') << "trailing blank kept: '" << l << "'";
    if (i < n - 2) {
      // A soft break swallows the blank it falls on, so one space is put back after each piece.
      // The last piece gets one too, which matches the space that ends the paragraph.
      joined += l + " ";
    }
  }
  EXPECT_STREQ(lines[n - 2], "short");
  g_strfreev(lines);
  // Every word survives, in order.
  std::string expect_words = para;
  EXPECT_EQ(joined, expect_words);

  // One display line comes back unchanged.
  textview_set_text(v->text, "one line  ");
  pump_events();
  // With a single display line the text takes another path: trailing blanks are kept and no
  // newline is added.
  EXPECT_EQ(take(textview_get_wrapped_text(v->text)), "one line  ");
}

// Three readings of one buffer are compared: the run form without placeholders or folded text, the
// save form with folded text restored, and the plain form that shows what is on screen. Buffer
// lines are 0 "a = 1", 1 placeholder, 2 secret1, 3 placeholder, 4 secret2, 5 the user's own line,
// 6 "print a".
TEST_F(TextUtil, FoldedRegionsAreLeftOutOfRunsAndKeptInSaves) {
  ViewerWindow *v = text_viewer(ROLE_SCRIPT_EDITOR);
  GtkTextBuffer *tbuf = buf_of(v->text);
  GtkTextTag *hidden = gtk_text_buffer_create_tag(tbuf, "hidden", "invisible", TRUE, nullptr);
  GtkTextIter it;
  gtk_text_buffer_get_end_iter(tbuf, &it);
  // A placeholder carries its fold's tag, which holds the fold's marks, as
  // the editor's folding makes it.
  auto placeholder = [&](GtkTextIter *at) {
    GtkTextTag *tag = gtk_text_buffer_create_tag(tbuf, nullptr, "editable", FALSE, nullptr);
    GtkTextMark *m = gtk_text_buffer_create_mark(tbuf, nullptr, at, FALSE);
    // This datum on the tag is what sets a real placeholder apart from text that merely has the
    // same words.
    g_object_set_data(G_OBJECT(tag), "mark1", m);
    // The insert call moves the iterator behind the new text, so the calls that follow can go on
    // using the same one.
    gtk_text_buffer_insert_with_tags(tbuf, at, "hidden region\n", -1, tag, nullptr);
  };
  gtk_text_buffer_insert(tbuf, &it, "a = 1\n", -1);
  // Two folded regions next to each other, then a user's own line that
  // reads like a placeholder (it is script text, not a fold).
  placeholder(&it);
  gtk_text_buffer_insert_with_tags(tbuf, &it, "secret1\n", -1, hidden, nullptr);
  placeholder(&it);
  gtk_text_buffer_insert_with_tags(tbuf, &it, "secret2\n", -1, hidden, nullptr);
  gtk_text_buffer_insert(tbuf, &it, "hidden region\nprint a\n", -1);
  // The number of folds is kept on the buffer, and the readers depend on it: it has to agree with
  // the folds built above for them to be taken into account.
  g_object_set_data(G_OBJECT(tbuf), "n_hidden", GINT_TO_POINTER(2));

  int sel = -1;
  EXPECT_EQ(take(textview_get_selection_or_all(v->text, &sel)), "a = 1\nhidden region\nprint a\n");
  EXPECT_EQ(sel, 0);
  // With 1 the folded lines return to their places and both placeholders go; with 0 the result is
  // the run form. The user's "hidden region" line survives in both.
  EXPECT_EQ(take(textview_get_tolmo(v->text, 1)),
            "a = 1\nsecret1\nsecret2\nhidden region\nprint a\n");
  EXPECT_EQ(take(textview_get_tolmo(v->text, 0)), "a = 1\nhidden region\nprint a\n");
  EXPECT_EQ(take(textview_get_text(v->text)),
            "a = 1\nhidden region\nhidden region\nhidden region\nprint a\n");

  // A selection across a fold runs as shown without the placeholder line;
  // the folded text stays out.
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_line(tbuf, &a, 0);
  gtk_text_buffer_get_iter_at_line(tbuf, &b, 2);
  gtk_text_buffer_select_range(tbuf, &a, &b);
  EXPECT_EQ(take(textview_get_selection_or_all(v->text, &sel)), "a = 1\n");
  EXPECT_EQ(sel, 1);
  // ...and a selection from inside the text keeps the user's own line.
  gtk_text_buffer_get_iter_at_offset(tbuf, &a, 2);
  gtk_text_buffer_get_end_iter(tbuf, &b);
  gtk_text_buffer_select_range(tbuf, &a, &b);
  EXPECT_EQ(take(textview_get_selection_or_all(v->text, &sel)), "= 1\nhidden region\nprint a\n");

  // Without folded regions the text is the plain text.
  g_object_set_data(G_OBJECT(tbuf), "n_hidden", nullptr);
  EXPECT_EQ(take(textview_get_tolmo(v->text, 1)),
            "a = 1\nhidden region\nhidden region\nhidden region\nprint a\n");
}

// The two ways to address a line differ: scroll_to_line counts from 1 and moves the cursor as
// well, textview_set_cursor_at_line counts from 0. Mixing them up puts the cursor one line off.
TEST_F(TextUtil, CurrentLineAndCursorMoves) {
  ViewerWindow *v = text_viewer(ROLE_SCRIPT_EDITOR);
  textview_set_text(v->text, "first\n   \nthird line\nlast");
  GtkTextBuffer *tbuf = buf_of(v->text);
  auto cursor_line = [&] {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(tbuf, &it, gtk_text_buffer_get_insert(tbuf));
    return std::make_pair(gtk_text_iter_get_line(&it), gtk_text_iter_get_line_offset(&it));
  };
  scroll_to_line(v, 3);
  EXPECT_EQ(cursor_line(), std::make_pair(2, 0));
  EXPECT_EQ(take(textview_get_current_line(v->text, 0)), "third line");
  scroll_to_line(v, 1);
  EXPECT_EQ(cursor_line(), std::make_pair(0, 0));
  EXPECT_EQ(textview_set_cursor_at_line(v->text, 1), 0);
  EXPECT_EQ(cursor_line(), std::make_pair(1, 0));
  // With 0 a line of blanks gives null, so callers have to be ready for it; with 1 the line comes
  // back as it is, here three spaces.
  EXPECT_EQ(textview_get_current_line(v->text, 0), nullptr); // blank line
  EXPECT_EQ(take(textview_get_current_line(v->text, 1)), "   ");
  cursor_to_end(v);
  EXPECT_EQ(cursor_line(), std::make_pair(3, 4));
  EXPECT_EQ(take(textview_get_current_line(v->text, 0)), "last");
  cursor_to_top(v);
  EXPECT_EQ(cursor_line(), std::make_pair(0, 0));
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(tbuf, &it, 2);
  GtkTextMark *m = gtk_text_buffer_create_mark(tbuf, nullptr, &it, TRUE);
  cursor_to_mark(v, m);
  EXPECT_EQ(cursor_line(), std::make_pair(2, 0));
  scroll_to_foot(v);
  EXPECT_EQ(cursor_line(), std::make_pair(2, 0)); // scrolling does not move the cursor
}

TEST_F(TextUtil, ScrollingBringsTheFootIntoView) {
  ViewerWindow *v = text_viewer(ROLE_PRINT, FALSE);
  std::string text;
  for (int i = 0; i < 500; i++) {
    text += "line " + std::to_string(i) + "\n";
  }
  textview_set_text(v->text, text.c_str());
  pump_events();
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(v->text));
  scroll_to_foot(v);
  // GTK works out line heights and scrolls from the main loop, so the position is polled, not read
  // once. The foot counts as reached within one pixel of the adjustment's upper end.
  ASSERT_TRUE(pump_until([&] {
    return gtk_adjustment_get_value(adj) + gtk_adjustment_get_page_size(adj) >=
           gtk_adjustment_get_upper(adj) - 1;
  }));
  cursor_to_top(v);
  ASSERT_TRUE(pump_until([&] { return gtk_adjustment_get_value(adj) == 0; }));
  scroll_to_line(v, 400);
  ASSERT_TRUE(pump_until([&] { return gtk_adjustment_get_value(adj) > 0; }));
}

TEST_F(TextUtil, WrongWidgetTypeGivesNullAndACritical) {
  GtkWidget *label = gtk_label_new("not a text view");
  // The label starts with a floating reference and goes into no container, so the test sinks it
  // and owns it until the unref at the end.
  g_object_ref_sink(label);
  {
    CriticalCatcher catcher;
    EXPECT_EQ(textview_get_text(label), nullptr);
    // The critical quotes the failed check literally, so renaming the function's parameter changes
    // the message and breaks this expectation.
    EXPECT_NE(catcher.last.find("GTK_IS_TEXT_VIEW(view)"), std::string::npos) << catcher.last;
    EXPECT_NE(catcher.last.find("textview_get_text"), std::string::npos) << catcher.last;
    // Setters report failure as 1 and success as 0, while getters that return text give null.
    EXPECT_EQ(real_textview_set_text(label, "x", FALSE, nullptr), 1);
    EXPECT_EQ(textview_set_cursor_at_line(label, 0), 1);
    // A zeroed struct with just the text field set is enough, since the type check on that field
    // comes before anything else is used.
    ViewerWindow fake = {};
    fake.text = label;
    catcher.last.clear();
    EXPECT_EQ(viewer_char_count(&fake), 0);
    EXPECT_NE(catcher.last.find("GTK_IS_TEXT_VIEW(vwin->text)"), std::string::npos);
  }
  g_object_unref(label);
}

TEST_F(TextUtil, ColorizedOutputMarksCommandsAndComments) {
  ViewerWindow *v = text_viewer(ROLE_SCRIPT_OUTPUT, FALSE);
  // Covers each colouring rule in one text. The run of three blank lines shrinks to one, a comment
  // stays open until the line with its end mark, which is coloured whole, and a command ending in
  // a backslash passes its colour to the next line. "  x + y" has no backslash, so "after" is
  // plain again.
  textview_set_text_colorized(v->text, "? ols y x\n"
                                       "coefficient  0.5\n"
                                       "\n"
                                       "\n"
                                       "\n"
                                       "/* a comment\n"
                                       "still comment\n"
                                       "end */ here\n"
                                       "result line\n"
                                       "# note\n"
                                       "> series z = \\\n"
                                       "  x + y\n"
                                       "after\n");
  EXPECT_EQ(take(textview_get_text(v->text)), "? ols y x\ncoefficient  0.5\n\n/* a comment\nstill "
                                              "comment\nend */ here\nresult line\n# note\n"
                                              "> series z = \\\n  x + y\nafter\n");
  std::vector<std::string> blue = {"? ols y x", "/* a comment",    "still comment", "end */ here",
                                   "# note",    "> series z = \\", "  x + y"};
  EXPECT_EQ(lines_with_tag(v->text, "bluetext"), blue);

  // A one-line comment closes itself; appending keeps what is there, skipping the head.
  textview_append_text_colorized(v->text, "head 1\nhead 2\n/* one */\nplain\n", 1);
  std::string all = take(textview_get_text(v->text));
  EXPECT_EQ(all.substr(all.size() - 16), "/* one */\nplain\n");
  EXPECT_EQ(lines_with_tag(v->text, "bluetext").back(), "/* one */");

  // Progress lines with carriage returns show their final state, untagged.
  textview_clear_text(v->text);
  textview_set_text_colorized(v->text, "? run\n50%\r100%\nend\n");
  EXPECT_EQ(take(textview_get_text(v->text)), "? run\n100%\nend\n");
  // Even "? run", blue in text without carriage returns, is left untagged here.
  EXPECT_TRUE(lines_with_tag(v->text, "bluetext").empty());
}

TEST_F(TextUtil, ColorizedConsoleOutputUsesTheOutputTag) {
  ViewerWindow *v = vemzo_viewer_new(ROLE_CONSOLE, "vemzo: console", nullptr);
  viewers.push_back(v);
  // A console view brings its own tags: lines that are not commands carry "output" there, where
  // the script output view leaves them without blue.
  create_console(v, 80, 300);
  textview_set_text_colorized(v->text, "? genr x = 1\nGenerated scalar x = 1\n");
  EXPECT_EQ(lines_with_tag(v->text, "output"), std::vector<std::string>{"Generated scalar x = 1"});
  EXPECT_EQ(lines_with_tag(v->text, "bluetext"), std::vector<std::string>{"? genr x = 1"});
}

// A carriage return sends writing back to the start of the line without erasing it: "abcdef"
// followed by "XY" leaves "XYcdef". Directly before a newline it is part of a line ending and is
// dropped, and at the very end of the text it has nothing to overwrite.
TEST_F(TextUtil, CarriageReturnsOverwriteTheLine) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"50%\r100%\nend\n", "100%\nend\n"},
      {"abcdef\rXY\n", "XYcdef\n"},
      {"win\r\nline\r\n", "win\nline\n"},
      {"\xC3\xA9t\xC3\xA9\rE\n", "Et\xC3\xA9\n"}, // overwriting is by character
      {"no return", "no return"},
      {"a\r", "a"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(take(unctrlr(c.in)), c.out) << c.in;
  }
}

// Known marks are replaced by a word in a colour of its own, and the tag covers that word alone,
// not the text around it. An unknown mark such as <@x> stays as written.
TEST_F(TextUtil, ReportMarksBecomeColouredWords) {
  ViewerWindow *v = text_viewer(ROLE_PKG_REPORT, FALSE);
  textview_set_text_report(v->text, "build <@ok>\nupload <@fail>\nodd <@x> kept\n");
  EXPECT_EQ(take(textview_get_text(v->text)), "build OK\nupload failed\nodd <@x> kept\n");
  EXPECT_EQ(tagged_text(v->text, "greentext"), "OK");
  EXPECT_EQ(tagged_text(v->text, "redtext"), "failed");
}

TEST_F(TextUtil, ProcessingMessageComesAndGoes) {
  ViewerWindow *v = text_viewer(ROLE_SCRIPT_OUTPUT, FALSE);
  textview_set_text(v->text, "before\n");
  textview_add_processing_message(v->text);
  EXPECT_EQ(take(textview_get_text(v->text)), "before\nprocessing...\n");
  EXPECT_EQ(tagged_text(v->text, "redtext"), "processing...\n");
  textview_add_processing_message(v->text); // a second call replaces the first
  EXPECT_EQ(take(textview_get_text(v->text)), "before\nprocessing...\n");
  // Text added behind the message must survive its deletion. The range to delete lies between two
  // marks, so its end must not move along when text is appended there.
  textview_append_text(v->text, "after\n");
  textview_delete_processing_message(v->text);
  EXPECT_EQ(take(textview_get_text(v->text)), "before\nafter\n");
  GtkTextBuffer *tbuf = buf_of(v->text);
  // Both marks go together with the message, which makes a further delete call do nothing.
  EXPECT_EQ(gtk_text_buffer_get_mark(tbuf, "pstart"), nullptr);
  EXPECT_EQ(gtk_text_buffer_get_mark(tbuf, "pstop"), nullptr);
  textview_delete_processing_message(v->text); // nothing to delete
  EXPECT_EQ(take(textview_get_text(v->text)), "before\nafter\n");
}

TEST_F(TextUtil, LargeFileIsLoadedWholeAndExactly) {
  // Over 1 MB of lines longer than any fixed line buffer, with two- and
  // three-byte characters at every offset, so that no read can cut one.
  std::string text;
  // Numbers the lines and later gives the expected line count. As the number gains digits, the
  // prefix grows and the characters after it shift to other offsets.
  int line = 0;
  while (text.size() < 1200000) {
    std::string l = "# " + std::to_string(line++) + " ";
    for (int i = 0; i < 100; i++) {
      // The hundred characters take 200 bytes: 34 of two bytes, 33 of three and 33 of one. Lines
      // are therefore 205 to 208 bytes long, and just under 5,800 of them are needed.
      l += (i % 3 == 0) ? "\xC3\xA9" : (i % 3 == 1) ? "\xE2\x82\xAC" : "x";
    }
    text += l + "\n";
  }
  std::string dir = make_test_dir("textutil");
  std::string path = dir + "/big.txt";
  ASSERT_TRUE(write_text_file(path, text));

  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW, FALSE);
  int dec = -1;
  EXPECT_EQ(textview_insert_file(v, path.c_str(), &dec), 0);
  EXPECT_EQ(dec, TEXT_UTF8);
  EXPECT_EQ(take(textview_get_text(v->text)), text);
  // Each line written ends in a newline, so the buffer has one more, empty, line after the last.
  EXPECT_EQ(textbuf_get_n_lines(v), line + 1);
  EXPECT_FALSE(find_visible_dialog());
}

TEST_F(TextUtil, UndecodableFileWarnsOnceAndIsFlagged) {
  std::string text;
  for (int i = 0; i < 20000; i++) {
    text += "line \xFF\xFE with bad bytes " + std::to_string(i) + "\n";
  }
  std::string path = make_test_dir("textutil") + "/bad.txt";
  ASSERT_TRUE(write_text_file(path, text));

  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW, FALSE);
  int boxes = 0;
  SeenBox first;
  // Set up before the load, so that a box raised while the file is being read finds its answer
  // waiting.
  answer_next_box(first);
  // Any further box would be answered too, and counted.
  std::function<void(GtkWidget *)> count = [&](GtkWidget *dlg) {
    boxes++;
    click_response(dlg, GTK_RESPONSE_CLOSE);
  };
  int dec = -1;
  EXPECT_EQ(textview_insert_file(v, path.c_str(), &dec), 0);
  pump_events();
  on_next_dialog(count, nullptr, nullptr, 300);
  // The condition cannot become true, so events are pumped for the whole period and a second
  // warning has time to show up and be counted.
  pump_until([] { return false; }, 400);
  EXPECT_TRUE(first.seen);
  EXPECT_EQ(first.type, GTK_MESSAGE_WARNING);
  EXPECT_NE(first.text.find("not valid UTF-8"), std::string::npos) << first.text;
  EXPECT_EQ(boxes, 0) << "the file was decoded more than once";
  std::string got = take(textview_get_text(v->text));
  EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr));
  if (dec == TEXT_MADE_VALID) {
    // The 16 bytes are "line " (5), two replacement characters of three bytes each (6) and " with"
    // (5).
    EXPECT_EQ(got.substr(0, 16), "line \xEF\xBF\xBD\xEF\xBF\xBD with");
  }
  EXPECT_EQ(textbuf_get_n_lines(v), 20001);
}

TEST_F(TextUtil, UnreadableFileShowsTheErrorAndLeavesTheView) {
  ViewerWindow *v = text_viewer(ROLE_TEXT_VIEW, FALSE);
  textview_set_text(v->text, "kept");
  SeenBox seen;
  answer_next_box(seen);
  std::string missing = make_test_dir("textutil") + "/no-such-file.txt";
  EXPECT_EQ(textview_insert_file(v, missing.c_str()), 11);
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_NE(seen.text.find("no-such-file.txt"), std::string::npos) << seen.text;
  // A file that cannot be opened must not cost the user the text already shown, so the view may be
  // changed only after the open has succeeded.
  EXPECT_EQ(take(textview_get_text(v->text)), "kept");
}

// One file is loaded into several kinds of viewer, and the text must come out the same in each;
// only the tags differ. The line after a trailing backslash is blue in script output alone, and
// the console shows the query line in red where the other coloured views use blue.
TEST_F(TextUtil, LoadedFilesAreColouredByRole) {
  std::string path = make_test_dir("textutil") + "/script.txt";
  ASSERT_TRUE(write_text_file(path, "# comment\n? query\nplain \\\ncontinued\nend\n"));
  struct Case {
    int role;
    std::vector<std::string> blue, red;
  } cases[] = {
      {ROLE_FILE_VIEW, {"# comment", "? query"}, {}},
      {ROLE_SCRIPT_OUTPUT, {"# comment", "? query", "continued"}, {}},
      {ROLE_DOC_VIEW, {"# comment", "? query"}, {}},
      {ROLE_TEXT_VIEW, {}, {}}, // a plain buffer has no colours
  };
  for (const auto &c : cases) {
    ViewerWindow *v = text_viewer(c.role, FALSE);
    EXPECT_EQ(textview_insert_file(v, path.c_str()), 0);
    EXPECT_EQ(take(textview_get_text(v->text)), "# comment\n? query\nplain \\\ncontinued\nend\n");
    EXPECT_EQ(lines_with_tag(v->text, "bluetext"), c.blue) << "role " << c.role;
    EXPECT_EQ(lines_with_tag(v->text, "redtext"), c.red) << "role " << c.role;
  }
  ViewerWindow *con = vemzo_viewer_new(ROLE_CONSOLE, "vemzo: console", nullptr);
  viewers.push_back(con);
  create_console(con, 80, 300);
  EXPECT_EQ(textview_insert_file(con, path.c_str()), 0);
  EXPECT_EQ(lines_with_tag(con->text, "redtext"), std::vector<std::string>{"? query"});
  EXPECT_EQ(lines_with_tag(con->text, "bluetext"), std::vector<std::string>{"# comment"});
}

TEST_F(TextUtil, ZeroWidthCharactersAreRemoved) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"a\xE2\x80\x8B"
       "b",
       "ab"},                               // zero-width space
      {"\xEF\xBB\xBFx\xE2\x81\xA0y", "xy"}, // byte-order mark, word joiner
      {"e\xCC\x81", "e\xCC\x81"},           // a combining accent is part of the text
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"}, // joined emoji keep their joiner
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto &c : cases) {
    // The function edits the string in place, which is possible because removal can only shorten
    // it. The literals in the table are read-only, so each case works on a copy.
    char *s = g_strdup(c.in);
    text_delete_invisibles(s);
    EXPECT_STREQ(s, c.out) << c.in;
    g_free(s);
  }
  text_delete_invisibles(nullptr);
}

TEST_F(TextUtil, PasteDropsZeroWidthCharactersAndReplacesTheSelection) {
  ViewerWindow *v = text_viewer(ROLE_SCRIPT_EDITOR);
  GtkClipboard *cb = gtk_widget_get_clipboard(v->text, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, "x\xE2\x80\x8B = 2", -1);
  pump_events();

  textview_set_text(v->text, "y = 1\n");
  GtkTextBuffer *tbuf = buf_of(v->text);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  // With the cursor at the end and nothing selected, the first paste simply adds the text, already
  // without its zero-width space.
  gtk_text_buffer_place_cursor(tbuf, &end);
  text_paste(nullptr, v);
  EXPECT_EQ(take(textview_get_text(v->text)), "y = 1\nx = 2");

  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(tbuf, &a, 0);
  // Offsets 0 to 5 span "y = 1" without its newline, so the second paste replaces the statement
  // and the line break stays.
  gtk_text_buffer_get_iter_at_offset(tbuf, &b, 5);
  gtk_text_buffer_select_range(tbuf, &a, &b);
  text_paste(nullptr, v);
  EXPECT_EQ(take(textview_get_text(v->text)), "x = 2\nx = 2");

  // A read-only view takes no paste.
  ViewerWindow *ro = text_viewer(ROLE_PRINT, FALSE);
  textview_set_text(ro->text, "fixed");
  text_paste(nullptr, ro);
  EXPECT_EQ(take(textview_get_text(ro->text)), "fixed");
}

TEST_F(TextUtil, ParagraphReflowIsOneUndoStep) {
  ViewerWindow *v = source_viewer(ROLE_NOTES_EDITOR);
  std::string words;
  for (int i = 0; i < 40; i++) {
    // Tabs and double spaces are mixed in so that the reflow has irregular gaps to reduce to
    // single spaces.
    words += (i % 7 == 0) ? "wordy\t\t" : "word  ";
  }
  std::string original = "Title\n\n" + words + "\n" + words + "\n\nNext paragraph\n";
  // Keeps the initial text out of the undo history. Otherwise the single undo below could not show
  // that the reflow is one step, since loading the text would be a step as well.
  gtk_source_buffer_begin_not_undoable_action(v->source_buffer);
  textview_set_text(v->text, original.c_str());
  gtk_source_buffer_end_not_undoable_action(v->source_buffer);
  GtkTextBuffer *tbuf = buf_of(v->text);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line_offset(tbuf, &it, 3, 2);
  gtk_text_buffer_place_cursor(tbuf, &it);

  textview_format_paragraph(v->text);
  std::string got = take(textview_get_text(v->text));
  ASSERT_EQ(got.substr(0, 7), "Title\n\n");
  size_t para_end = got.find("\n\nNext paragraph\n");
  ASSERT_NE(para_end, std::string::npos);
  std::string para = got.substr(7, para_end - 7);
  gchar **lines = g_strsplit(para.c_str(), "\n", -1);
  std::string rejoined;
  for (gchar **l = lines; *l != nullptr; l++) {
    EXPECT_LE(strlen(*l), 72u) << *l;
    if (l[1] != nullptr) {
      // The longest word has 5 letters. A line of 66 or fewer would have had room for a space and
      // one more word within 72, so every line but the last must be longer than 66.
      EXPECT_GT(strlen(*l), 66u) << *l; // filled, not broken early
    }
    rejoined += std::string(rejoined.empty() ? "" : " ") + *l;
  }
  g_strfreev(lines);
  char *norm = g_strdup((words + words).c_str());
  std::string expect;
  // strtok writes into its input, hence the copy. It skips runs of blanks, which gives the words
  // with exactly one space between them, as the reflow should.
  for (char *p = strtok(norm, " \t"); p != nullptr; p = strtok(nullptr, " \t")) {
    expect += (expect.empty() ? "" : " ") + std::string(p);
  }
  g_free(norm);
  EXPECT_EQ(rejoined, expect);

  ASSERT_TRUE(text_can_undo(v));
  text_undo(nullptr, v);
  // One undo brings back everything, the original tabs, double spaces and line breaks included.
  EXPECT_EQ(take(textview_get_text(v->text)), original);

  // On a blank line there is no paragraph to reflow.
  gtk_text_buffer_get_iter_at_line(tbuf, &it, 1);
  gtk_text_buffer_place_cursor(tbuf, &it);
  textview_format_paragraph(v->text);
  EXPECT_EQ(take(textview_get_text(v->text)), original);
}

// A word of 90 letters is over the 72-column limit, but it is kept whole on a line of its own and
// the break comes after it. The view has no source buffer, so the reflow must also work on a plain
// one.
TEST_F(TextUtil, OverlongWordsAreNotBroken) {
  ViewerWindow *v = text_viewer(ROLE_NOTES_EDITOR);
  std::string longword(90, 'z');
  textview_set_text(v->text, (longword + " short words follow here").c_str());
  textview_set_cursor_at_line(v->text, 0);
  textview_format_paragraph(v->text);
  EXPECT_EQ(take(textview_get_text(v->text)), longword + "\nshort words follow here");
}

TEST_F(TextUtil, UndoAndRedoWithoutHistoryWarn) {
  ViewerWindow *v = source_viewer(ROLE_SCRIPT_EDITOR);
  EXPECT_FALSE(text_can_undo(v));
  SeenBox seen;
  answer_next_box(seen);
  text_undo(nullptr, v);
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(seen.text, "No undo information available");

  // An insertion into the source buffer enters its history, so one undo empties the text and one
  // redo restores it. After that redo nothing is left to repeat, and the next one warns.
  gtk_text_buffer_insert_at_cursor(GTK_TEXT_BUFFER(v->source_buffer), "typed", -1);
  ASSERT_TRUE(text_can_undo(v));
  text_undo(nullptr, v);
  EXPECT_EQ(take(textview_get_text(v->text)), "");
  text_redo(nullptr, v);
  EXPECT_EQ(take(textview_get_text(v->text)), "typed");
  SeenBox seen2;
  answer_next_box(seen2);
  text_redo(nullptr, v);
  EXPECT_EQ(seen2.text, "No redo information available");

  ViewerWindow *plain = text_viewer(ROLE_PRINT, FALSE); // no source buffer at all
  EXPECT_FALSE(text_can_undo(plain));
}

TEST_F(TextUtil, PointerShapes) {
  ViewerWindow *v = text_viewer(ROLE_CMD_HELP, FALSE);
  // The pointer shape belongs to the GDK window of the text area, which exists once the view is
  // realized.
  GdkWindow *win = gtk_text_view_get_window(GTK_TEXT_VIEW(v->text), GTK_TEXT_WINDOW_TEXT);
  ASSERT_NE(win, nullptr);
  text_set_cursor(v->text, GDK_QUESTION_ARROW);
  GdkCursor *c = gdk_window_get_cursor(win);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(gdk_cursor_get_cursor_type(c), GDK_QUESTION_ARROW);
  text_set_cursor(v->text, GDK_XTERM);
  EXPECT_EQ(gdk_cursor_get_cursor_type(gdk_window_get_cursor(win)), GDK_XTERM);
  // Zero removes the shape, and the area then takes the pointer of its parent window. GDK_X_CURSOR
  // also has the value 0, so that shape cannot be asked for through this function.
  text_set_cursor(v->text, 0);
  EXPECT_EQ(gdk_window_get_cursor(win), nullptr);
}

// In a mark the part before the semicolon is shown and the part after it names the link's tag;
// without a semicolon one string serves as both. "_NEXT_" is shown as "Next results", and a mark
// that is not closed stays in the text unchanged.
TEST_F(TextUtil, DbnomicsResultsBecomeLinks) {
  ViewerWindow *v = text_viewer(ROLE_DBN_SEARCH, FALSE);
  textview_set_text_dbsearch(v, "1. <@dbn=\"Unemployment;UNEMP\">\n"
                                "2. <@dbn=\"Unemployment;UNEMP\"> again\n"
                                "dataset <@dbn=\"ECB/EXR\">\n"
                                "<@dbn=\"_NEXT_\">\n"
                                "broken <@dbn=\"no close");
  EXPECT_EQ(take(textview_get_text(v->text)), "1. Unemployment\n2. Unemployment again\n"
                                              "dataset ECB/EXR\nNext results\n"
                                              "broken <@dbn=\"no close");
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buf_of(v->text));
  struct Case {
    const char *tag;
    int page;
    const char *shown;
  } cases[] = {{"UNEMP", 991, "UnemploymentUnemployment"},
               {"ECB/EXR", 992, "ECB/EXR"},
               {"_NEXT_", 990, "Next results"}};
  for (const auto &c : cases) {
    GtkTextTag *tag = gtk_text_tag_table_lookup(table, c.tag);
    // Looking the tag up by the code proves that its name can lead back from a link to its target.
    // A code that occurs twice shares one tag, which is why the first case expects its text
    // doubled.
    ASSERT_NE(tag, nullptr) << c.tag;
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "page")), c.page);
    EXPECT_EQ(tagged_text(v->text, c.tag), c.shown);
  }
}
