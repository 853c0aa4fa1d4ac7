// Text buffers and their tags by role, the viewer's text view and its default
// size, the console view, and text sizing, in real GTK windows.
#include <gtest/gtest.h>

#include <string>

#include <gtk/gtk.h>

#include "core/settings.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Shared base of the tests here. It adds one helper that makes a viewer window of a given role and
// enters it in the fixture's viewers list; the tests then build the text view or console inside
// that window themselves.
class TextBuf : public ViewerFixture {
protected:
  // Returns null when no window could be made, and then records nothing. Windows are listed in
  // creation order, so a test can reach an earlier one by index, as
  // CreateTextWrapsByRoleAndFollowsEditable does with viewers[3].
  ViewerWindow *viewer(int role, unsigned presets = 0) {
    // Preset flags take no window argument, so they have to be handed over before vemzo_viewer_new
    // is called. Zero means no presets, and the call is skipped.
    if (presets != 0) {
      preset_viewer_flag(presets);
    }
    ViewerWindow *v = vemzo_viewer_new(role, "vemzo: test", nullptr);
    if (v != nullptr) {
      viewers.push_back(v);
    }
    return v;
  }
};

// Looks only in the buffer's own tag table. It tells whether a tag of that name exists, not
// whether any text carries it.
bool has_tag(GtkTextBuffer *tbuf, const char *name) {
  return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), name) != nullptr;
}

// Reads the default size stored on the window, not the size on screen, so it works on a window
// that was never shown. GTK reports -1 for a dimension that was never set.
int default_height(ViewerWindow *v) {
  int w = 0, h = 0;
  gtk_window_get_default_size(GTK_WINDOW(v->window), &w, &h);
  return h;
}

int default_width(ViewerWindow *v) {
  int w = 0, h = 0;
  gtk_window_get_default_size(GTK_WINDOW(v->window), &w, &h);
  return w;
}

// The tag must exist in the buffer's table, since the lookup result is used unchecked. Pango keeps
// sizes in units of 1/1024 point, so a stored 10240 gives 10; -1 means the tag returned no font
// description.
int tag_font_points(GtkTextBuffer *tbuf, const char *name) {
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), name);
  PangoFontDescription *fd = nullptr;
  // g_object_get hands back a copy of a boxed value, which the caller owns. That is why the
  // description is freed below.
  g_object_get(tag, "font-desc", &fd, nullptr);
  int pts = fd != nullptr ? pango_font_description_get_size(fd) / PANGO_SCALE : -1;
  if (fd != nullptr) {
    pango_font_description_free(fd);
  }
  return pts;
}

} // namespace

// The tags come in three groups, and each row says which groups a role gets. The groups nest in
// this table: set2 appears only together with set1, and set3 only with both. Absence is checked as
// strictly as presence, so a tag added to the wrong role fails too.
TEST_F(TextBuf, TagSetsFollowTheRole) {
  struct Case {
    int role;
    bool set1, set2, set3;
  } cases[] = {
      {ROLE_PRINT, false, false, false},
      {ROLE_CHOW, false, false, false},
      {148, false, false, false},
      {ROLE_SERIES_VIEW, false, false, false},
      {ROLE_MODEL, false, false, false},
      {ROLE_PKG_SAMPLE, false, false, false},
      {ROLE_PKG_INFO, true, true, false},
      {149, true, false, false},
      {ROLE_BUNDLE, true, false, false},
      {ROLE_SCRIPT_OUTPUT, true, false, false},
      {ROLE_PKG_HELP_EDITOR, true, true, false},
      {ROLE_PKG_GUI_HELP_EDITOR, true, true, false},
      {ROLE_CMD_HELP, true, true, true},
      {ROLE_FUNC_HELP_EN, true, true, true},
      {ROLE_IMPORT_REPORT, true, false, false},
  };
  for (const auto &c : cases) {
    GtkTextBuffer *tbuf = vemzo_text_buf_new(c.role);
    for (const char *t :
         {"bluetext", "redtext", "greentext", "bold", "italic", "replaceable", "text", "mono"}) {
      EXPECT_EQ(has_tag(tbuf, t), c.set1) << "role " << c.role << " tag " << t;
    }
    for (const char *t : {"literal", "indented", "code"}) {
      EXPECT_EQ(has_tag(tbuf, t), c.set2) << "role " << c.role << " tag " << t;
    }
    for (const char *t : {"title", "subhead", "grayhead", "superscript", "subscript",
                          "subscript-numeral", "optflag"}) {
      EXPECT_EQ(has_tag(tbuf, t), c.set3) << "role " << c.role << " tag " << t;
    }
    // The buffer came straight from vemzo_text_buf_new with no view holding it, so the test drops
    // the reference itself.
    g_object_unref(tbuf);
  }
}

TEST_F(TextBuf, TagsCarryTheirPropertiesAndTheMonoMark) {
  GtkTextBuffer *tbuf = vemzo_text_buf_new(ROLE_CMD_HELP);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(tbuf);
  // The fixed-font tags bear object data under the key "mono", which is separate from the tag that
  // happens to have that name. Tags outside the fixed-font group must not have it, which the next
  // loop checks on four of them.
  for (const char *t : {"mono", "literal", "code", "optflag"}) {
    EXPECT_NE(g_object_get_data(G_OBJECT(gtk_text_tag_table_lookup(table, t)), "mono"), nullptr)
        << t;
    EXPECT_EQ(tag_font_points(tbuf, t), 10) << t;
  }
  for (const char *t : {"bold", "title", "bluetext", "superscript"}) {
    EXPECT_EQ(g_object_get_data(G_OBJECT(gtk_text_tag_table_lookup(table, t)), "mono"), nullptr)
        << t;
  }
  GdkRGBA *fg = nullptr;
  g_object_get(gtk_text_tag_table_lookup(table, "redtext"), "foreground-rgba", &fg, nullptr);
  ASSERT_NE(fg, nullptr);
  EXPECT_DOUBLE_EQ(fg->red, 1.0);
  EXPECT_DOUBLE_EQ(fg->green, 0.0);
  gdk_rgba_free(fg);
  // Sizes and rises are in Pango units of 1024 per point: 15360 is 15 points, 8192 is 8 points,
  // and a rise of -3072 puts the text 3 points below the baseline. Weight 700 is Pango's bold.
  int weight = 0, size = 0, rise = 0;
  g_object_get(gtk_text_tag_table_lookup(table, "bold"), "weight", &weight, nullptr);
  EXPECT_EQ(weight, 700);
  g_object_get(gtk_text_tag_table_lookup(table, "title"), "size", &size, nullptr);
  EXPECT_EQ(size, 15360);
  g_object_get(gtk_text_tag_table_lookup(table, "subscript"), "rise", &rise, "size", &size,
               nullptr);
  EXPECT_EQ(rise, -3072);
  EXPECT_EQ(size, 8192);
  // A negative indent is a hanging one: the first line of a paragraph starts 12 pixels to the left
  // of the lines that follow it.
  int left = 0, indent = 0;
  g_object_get(gtk_text_tag_table_lookup(table, "indented"), "left-margin", &left, "indent",
               &indent, nullptr);
  EXPECT_EQ(left, 16);
  EXPECT_EQ(indent, -12);
  g_object_unref(tbuf);
}

TEST_F(TextBuf, TagsAreAppliedAndFoundByName) {
  GtkTextBuffer *tbuf = vemzo_text_buf_new(ROLE_BUNDLE); // tag set 1
  GtkTextIter it;
  gtk_text_buffer_get_end_iter(tbuf, &it);
  // The insertion moves the iterator to the end of the new text, so the next call appends after
  // it. The first null is an empty list of tag names.
  gtk_text_buffer_insert_with_tags_by_name(tbuf, &it, "plain ", -1, nullptr, nullptr);
  gtk_text_buffer_insert_with_tags_by_name(tbuf, &it, "red", -1, "redtext", nullptr);
  GtkTextIter at;
  // "plain " fills offsets 0 to 5 and "red" fills 6 to 8, so offset 7 lies inside the tagged word
  // and offset 2 inside the untagged one.
  gtk_text_buffer_get_iter_at_offset(tbuf, &at, 7);
  GtkTextTag *red = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), "redtext");
  EXPECT_TRUE(gtk_text_iter_has_tag(&at, red));
  gtk_text_buffer_get_iter_at_offset(tbuf, &at, 2);
  EXPECT_FALSE(gtk_text_iter_has_tag(&at, red));
  g_object_unref(tbuf);

  // Command output windows get no tags at all: a tag name finds nothing.
  GtkTextBuffer *plain = vemzo_text_buf_new(ROLE_PRINT);
  EXPECT_EQ(gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(plain)), 0);
  g_object_unref(plain);
}

TEST_F(TextBuf, TheTagTableLivesExactlyAsLongAsItsBuffer) {
  GtkTextBuffer *tbuf = vemzo_text_buf_new(ROLE_CMD_HELP);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(tbuf);
  gpointer watch = table;
  // GObject sets watch to null when the table goes away. The table pointer is borrowed from the
  // buffer, so if anything else still held a reference after the unref, watch would stay set and
  // the test would fail.
  g_object_add_weak_pointer(G_OBJECT(table), &watch);
  g_object_unref(tbuf);
  EXPECT_EQ(watch, nullptr);
}

// Wrapping depends on the role, while editing and the visible cursor follow the last argument of
// create_text. Only the help editor row passes true for it.
TEST_F(TextBuf, CreateTextWrapsByRoleAndFollowsEditable) {
  struct Case {
    int role;
    bool wraps;
  } cases[] = {
      {ROLE_INFO, true},          {ROLE_TEXT_VIEW, true},       {ROLE_BIBITEM, true},
      {ROLE_DBN_SEARCH, true},    {ROLE_PKG_HELP_EDITOR, true}, {ROLE_GUI_HELP, true},
      {ROLE_IMPORT_REPORT, true}, {ROLE_PRINT, false},          {ROLE_SCRIPT_OUTPUT, false},
      {ROLE_MODEL, false}};
  for (const auto &c : cases) {
    ViewerWindow *v = viewer(c.role);
    ASSERT_NE(v, nullptr);
    create_text(v, 0, 0, 0, c.role == ROLE_PKG_HELP_EDITOR);
    GtkTextView *tv = GTK_TEXT_VIEW(v->text);
    EXPECT_EQ(gtk_text_view_get_wrap_mode(tv), c.wraps ? GTK_WRAP_WORD : GTK_WRAP_NONE)
        << "role " << c.role;
    EXPECT_EQ(gtk_text_view_get_left_margin(tv), 4);
    EXPECT_EQ(gtk_text_view_get_right_margin(tv), 4);
    bool editable = c.role == ROLE_PKG_HELP_EDITOR;
    EXPECT_EQ(gtk_text_view_get_editable(tv), editable);
    EXPECT_EQ(gtk_text_view_get_cursor_visible(tv), editable);
    // text_table_setup puts the view into a scrolled window and leaves that window on the vbox
    // under "sw". The view must be its direct child.
    text_table_setup(v->vbox, v->text);
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(g_object_get_data(G_OBJECT(v->vbox), "sw")));
    EXPECT_EQ(gtk_widget_get_parent(v->text),
              GTK_WIDGET(g_object_get_data(G_OBJECT(v->vbox), "sw")));
  }
  // Index 3 is the fourth row of the table above, because each pass of the loop adds one viewer.
  // Reordering the rows means changing this index.
  EXPECT_EQ(g_object_get_data(G_OBJECT(viewers[3]->text), "vwin"), viewers[3]); // DB.NOMICS search
}

TEST_F(TextBuf, CreateTextSetsTheDefaultWindowSize) {
  int screen = get_screen_height();
  ASSERT_GT(screen, 0);

  ViewerWindow *v = viewer(ROLE_PRINT);
  create_text(v, 0, 400, 10, FALSE); // no width: nothing sized
  EXPECT_EQ(default_height(v), -1);
  // The character size is measured on a real view first, because the expected sizes in the table
  // below are worked out from it.
  int cw = get_char_width(v->text), ch = get_char_height(v->text);
  ASSERT_GT(cw, 0);
  ASSERT_GT(ch, 0);

  struct Case {
    int role;
    unsigned flags;
    int hsize, vsize, nlines;
    // Heights are in pixels, with fractions cut off. The line rule adds two lines, so 20 lines
    // become 22 * ch, which passes 85% of the 100 asked for once ch is 4 or more. The general rule
    // takes the width: with cw 8, 81 columns are 648 pixels, and 0.62 of that is 401, more than
    // the 100 asked for. ROLE_BIBITEM keeps its 100 and is not raised by that ratio, and
    // ROLE_SCRIPT_OUTPUT takes a share of the screen instead.
    int expect_h;
  } cases[] = {
      // Many lines: capped at 70% of the screen.
      {ROLE_PRINT, 0, 78, 350, 5000, static_cast<int>(0.7 * screen)},
      // A few lines fitting in 85% of the height asked for: that height stays.
      {ROLE_PRINT, 0, 78, 350, 3, 350},
      // Lines more than 85% of the height asked for (and under 70% screen): their height.
      {ROLE_PRINT, 0, 78, 100, 20, 22 * ch},
      // No line count: the general rule, at least 0.62 of the width.
      {ROLE_PRINT, 0, 78, 100, 0, static_cast<int>(0.62 * 81 * cw)},
      {ROLE_SCRIPT_OUTPUT, 0, 78, 100, 0, static_cast<int>(0.65 * screen)},
      {ROLE_BIBITEM, 0, 60, 100, 0, 100},
      // A tab is 15 px taller.
      {ROLE_PRINT, VWIN_FLAG_TABBED, 78, 350, 3, 365},
  };
  for (const auto &c : cases) {
    ViewerWindow *w = viewer(c.role);
    w->flags |= c.flags; // a tab's own flag, on a window we can measure
    create_text(w, c.hsize, c.vsize, c.nlines, FALSE);
    // Three columns are added to the width asked for: 78 becomes 81, or 648 pixels at 8 pixels a
    // character.
    EXPECT_EQ(default_width(w), (c.hsize + 3) * cw) << "role " << c.role;
    EXPECT_EQ(default_height(w), c.expect_h) << "role " << c.role << " nlines " << c.nlines;
  }
}

// Asks for a window far too large and expects it to be held back: to the default width, 40 + 3
// columns, and to three times the default height.
TEST_F(TextBuf, HelpEditorsGetAMaximumSize) {
  ViewerWindow *v = viewer(ROLE_PKG_HELP_EDITOR);
  create_text(v, 40, 200, 0, TRUE);
  int cw = get_char_width(v->text);
  text_table_setup(v->vbox, v->text);
  gtk_window_resize(GTK_WINDOW(v->window), 5000, 5000);
  gtk_widget_show_all(v->window);
  // The size settles only as the window system's events are handled, so the loop runs until the
  // width is within bounds. Its result is not looked at; if the wait gives up, the checks below
  // fail.
  pump_until([&] {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(v->window), &w, &h);
    return w > 0 && w <= 43 * cw;
  });
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(v->window), &w, &h);
  EXPECT_LE(w, 43 * cw);
  EXPECT_LE(h, 3 * default_height(v));
}

TEST_F(TextBuf, TextSizeStepsAreClampedAndFixedFontTagsFollow) {
  ViewerWindow *v = viewer(ROLE_CMD_HELP);
  create_text(v, 0, 0, 0, FALSE);
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text));
  EXPECT_EQ(text_get_size(v->text), 10);

  // Each call moves one point, so the size goes 10, 11, 12 and back to 11. The view keeps the
  // result under "fsize", and the fixed-font tags must be rewritten to match.
  text_larger(nullptr, v);
  text_larger(nullptr, v);
  text_smaller(nullptr, v);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(v->text), "fsize")), 11);
  EXPECT_EQ(tag_font_points(tbuf, "mono"), 11);
  EXPECT_EQ(tag_font_points(tbuf, "optflag"), 11);
  int title_size = 0;
  g_object_get(gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), "title"), "size",
               &title_size, nullptr);
  EXPECT_EQ(title_size, 15360); // sans tags keep their own sizes

  // The rows build on each other, since they all act on the same view: up to the maximum, down to
  // the minimum, no change, then three steps up. The final 9 rests on a minimum of 6, so the order
  // of the rows matters.
  struct Case {
    int steps;
    int expect;
  } cases[] = {{100, TEXT_SIZE_MAX}, {-100, TEXT_SIZE_MIN}, {0, TEXT_SIZE_MIN}, {3, 9}};
  for (const auto &c : cases) {
    for (int i = 0; i < (c.steps > 0 ? c.steps : -c.steps); i++) {
      c.steps > 0 ? text_larger(nullptr, v) : text_smaller(nullptr, v);
    }
    EXPECT_EQ(text_get_size(v->text), c.expect) << c.steps;
    EXPECT_EQ(tag_font_points(tbuf, "mono"), c.expect) << c.steps;
  }
  // The return value is the size really set after clamping, not the one asked for. The last call
  // leaves the view at 14, which the check on the second view relies on.
  EXPECT_EQ(text_set_size(v, 1000), TEXT_SIZE_MAX);
  EXPECT_EQ(text_set_size(v, -5), TEXT_SIZE_MIN);
  EXPECT_EQ(text_set_size(v, 14), 14);

  // Another view keeps its own size.
  ViewerWindow *other = viewer(ROLE_PRINT);
  create_text(other, 0, 0, 0, FALSE);
  EXPECT_EQ(text_get_size(other->text), 10);
  text_larger(nullptr, other);
  EXPECT_EQ(text_get_size(other->text), 11);
  EXPECT_EQ(text_get_size(v->text), 14);
  text_larger(nullptr, nullptr); // nothing happens
}

// Unlike the buffers made by vemzo_text_buf_new, console buffers have a common tag table, the one
// get_console_tags returns. A change to a tag therefore shows in every console that uses it.
TEST_F(TextBuf, ConsolesShareOneTagTable) {
  ViewerWindow *a = viewer(ROLE_CONSOLE);
  ViewerWindow *b = viewer(ROLE_CONSOLE);
  create_console(a, 80, 400);
  create_console(b, 80, 400);
  ASSERT_TRUE(GTK_SOURCE_IS_VIEW(a->text));
  EXPECT_EQ(GTK_TEXT_BUFFER(a->source_buffer), gtk_text_view_get_buffer(GTK_TEXT_VIEW(a->text)));
  GtkTextTagTable *ta = gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(a->source_buffer));
  EXPECT_EQ(ta, gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(b->source_buffer)));
  EXPECT_EQ(ta, get_console_tags());
  for (const char *t : {"prompt", "output", "bluetext", "redtext"}) {
    EXPECT_NE(gtk_text_tag_table_lookup(ta, t), nullptr) << t;
  }
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(a->text), "console")), 1);
  EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(a->text)));
  int cw = get_char_width(a->text);
  // The console's width is 80 columns plus 48 pixels, and its height is 0.62 of that width. With
  // cw 8 this gives 688 by 426, not the 400 passed in.
  EXPECT_EQ(default_width(a), 80 * cw + 48);
  EXPECT_EQ(default_height(a), static_cast<int>(0.62 * (80 * cw + 48)));

  // Changing the shared "output" tag changes it for both consoles.
  g_object_set(gtk_text_tag_table_lookup(ta, "output"), "foreground", "#112233", nullptr);
  GdkRGBA *fg = nullptr;
  g_object_get(gtk_text_tag_table_lookup(
                   gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(b->source_buffer)), "output"),
               "foreground-rgba", &fg, nullptr);
  ASSERT_NE(fg, nullptr);
  EXPECT_NEAR(fg->red, 0x11 / 255.0, 1e-6);
  gdk_rgba_free(fg);
  // The table is shared, so the test colour would otherwise carry over to any console that uses
  // the table afterwards.
  g_object_set(gtk_text_tag_table_lookup(ta, "output"), "foreground", "black", nullptr);
}

TEST_F(TextBuf, CharacterMetricsUseTheFixedFont) {
  GtkWidget *label = gtk_label_new("x");
  // A new widget has a floating reference. Sinking it makes the test the owner, so the unref at
  // the end releases the label.
  g_object_ref_sink(label);
  int w = 0, h = 0;
  get_char_width_and_height(label, &w, &h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, w); // a monospaced letter is taller than wide
  EXPECT_EQ(get_char_width(label), w);
  EXPECT_EQ(get_char_height(label), h);
  get_char_width_and_height(label, nullptr, nullptr); // both may be NULL
  // Fixed_font is changed between two measurements of the same label. The wider result shows that
  // the font is read at each call and not remembered from the first one.
  g_strlcpy(Fixed_font, "Monospace 20", sizeof Fixed_font);
  EXPECT_GT(get_char_width(label), w);
  g_object_unref(label);
}

TEST_F(TextBuf, ScreenshotOfTaggedHelpText) {
  ViewerWindow *v = viewer(ROLE_GUI_HELP);
  create_text(v, 70, 350, 0, FALSE);
  text_table_setup(v->vbox, v->text);
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text));
  GtkTextIter it;
  gtk_text_buffer_get_end_iter(tbuf, &it);
  // The iterator is captured by reference and GTK moves it past each insertion, so successive
  // calls append in order. The tags used come from all three groups, so the role's buffer must
  // have the full set.
  auto put = [&](const char *text, const char *tag) {
    if (tag != nullptr) {
      gtk_text_buffer_insert_with_tags_by_name(tbuf, &it, text, -1, tag, nullptr);
    } else {
      gtk_text_buffer_insert(tbuf, &it, text, -1);
    }
  };
  put("Ordinary least squares\n", "title");
  put("Estimating a linear model\n", "subhead");
  put("Output: ", "text");
  put("coefficient", "bold");
  put(", ", "text");
  put("standard error", "italic");
  put(", t-ratio\n", "text");
  put("Example:\n", "text");
  put("ols y const x1 x2 --robust\n", "code");
  put("? ols y x\n", "bluetext");
  put("Warning: ", "redtext");
  put("collinear regressors dropped\n", nullptr);
  put("Test passed\n", "greentext");
  put("x", "text");
  put("2", "superscript");
  put(" and x", "text");
  put("t-1", "subscript");
  put("\n", nullptr);
  put("An indented paragraph with a hanging indent that wraps over more than one line of the "
      "help window to show the indent.\n",
      "indented");
  put("See also: ", "grayhead");
  put("--vcv", "optflag");
  put("\n", nullptr);
  gtk_widget_show_all(v->window);
  // Being mapped does not mean the text has been drawn yet, so the remaining events are handled
  // before the picture is taken.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(v->text); }));
  pump_events();
  std::string shot = take_screenshot("textbuf-tagged-help");
  // Only a non-empty result is required. The look of the text is not compared with anything, so
  // wrong colours or fonts would not fail here.
  EXPECT_FALSE(shot.empty());
}
