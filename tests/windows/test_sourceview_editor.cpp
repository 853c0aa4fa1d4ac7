// Source views in real windows: a script opened in its editor (highlighting,
// line numbers, the light and the dark scheme, screenshots), which viewer
// roles show source views, and the editor options applied after the
// preferences change.
#include <gtest/gtest.h>

#include <string>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "core/settings.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_fixture.h"
#include "vemzo/print.h"
#include "windows/script_edit.h"
#include "windows/sourceview.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

const char *const SCRIPT = "# simulated wages and a regression on them\n"
                           "nulldata 50\n"
                           "series school = 8 + 8*uniform()\n"
                           "series l_wage = 1.2 + 0.08*school + normal()/4\n"
                           "/* the estimate should be near 0.08 */\n"
                           "ols l_wage 0 school --robust\n"
                           "scalar b = $coeff[2]\n"
                           "loop i=1..3 --quiet\n"
                           "    printf \"draw %d: b = %g\\n\", i, b\n"
                           "endloop\n"
                           "function scalar twice (scalar x)\n"
                           "    return 2*x\n"
                           "end function\n";

// Gives each test the same starting preferences, a script on disk, and one place to record the
// viewers it opens.
class SourceEditor : public ViewerFixture {
protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    // Both settings are global and tests change them: the first test ends with the dark scheme
    // still set. Without this reset the colours seen would depend on test order.
    script_line_numbers = 1;
    ASSERT_EQ(find_and_set_rc_var("sview_style", "vemzo-classic"), 0);
  }
  std::string script_file() {
    std::string dir = make_test_dir("editor");
    std::string path = dir + "/wages.inp";
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE(write_text_file(path, SCRIPT));
    return path;
  }
  // Hands its argument back so that it can wrap the opening call. A null is not recorded, which
  // leaves the caller's ASSERT_NE to report it. A test that destroys a viewer itself must also
  // take it off the list.
  ViewerWindow *track(ViewerWindow *v) {
    if (v != nullptr) {
      viewers.push_back(v);
    }
    return v;
  }
};

// Tests only the first character of the first match. The search is case-sensitive and also matches
// inside longer words. A word that is absent gives false, just like one with another class.
bool class_at_word(GtkSourceBuffer *sbuf, const char *word, const char *cls) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(sbuf), &start, &end);
  // GtkSourceView normally highlights in idle time, so the work is forced here; otherwise the
  // context classes might not be set yet.
  gtk_source_buffer_ensure_highlight(sbuf, &start, &end);
  GtkTextIter ms, me;
  if (!gtk_text_iter_forward_search(&start, word, GTK_TEXT_SEARCH_TEXT_ONLY, &ms, &me, nullptr)) {
    return false;
  }
  return gtk_source_buffer_iter_has_context_class(sbuf, &ms, cls);
}

// The colour the buffer's highlighting gives the first character of word
// (the foreground of the topmost tag there that sets one), "" for none.
std::string colour_at_word(GtkSourceBuffer *sbuf, const char *word) {
  GtkTextIter start, end, ms, me;
  gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(sbuf), &start, &end);
  gtk_source_buffer_ensure_highlight(sbuf, &start, &end);
  if (!gtk_text_iter_forward_search(&start, word, GTK_TEXT_SEARCH_TEXT_ONLY, &ms, &me, nullptr)) {
    return "";
  }
  std::string out;
  GSList *tags = gtk_text_iter_get_tags(&ms);
  // GTK returns the tags in ascending priority, so letting each later colour overwrite out leaves
  // the one that is actually drawn.
  for (GSList *l = tags; l != nullptr; l = l->next) {
    gboolean set = FALSE;
    GdkRGBA *c = nullptr;
    g_object_get(l->data, "foreground-set", &set, "foreground-rgba", &c, nullptr);
    if (set && c != nullptr) {
      char *s = gdk_rgba_to_string(c);
      out = s;
      g_free(s);
    }
    // g_object_get returns a copy of the colour, which must be freed even when foreground-set is
    // false and the colour was not used.
    if (c != nullptr) {
      gdk_rgba_free(c);
    }
  }
  g_slist_free(tags);
  return out;
}

// Puts a colour into the same text form as colour_at_word returns, so the two compare as strings:
// "#1C3FA8" becomes "rgb(28,63,168)".
std::string rgb(const char *spec) {
  GdkRGBA c;
  gdk_rgba_parse(&c, spec);
  char *s = gdk_rgba_to_string(&c);
  std::string out = s;
  g_free(s);
  return out;
}

} // namespace

TEST_F(SourceEditor, ScriptOpensHighlightedWithLineNumbersInBothSchemes) {
  ViewerWindow *v = track(view_script(script_file().c_str(), 1, ROLE_SCRIPT_EDITOR));
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(GTK_SOURCE_IS_VIEW(v->text));
  EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(v->text)));
  EXPECT_TRUE(gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(v->text)));
  GtkSourceBuffer *sbuf = v->source_buffer;
  ASSERT_NE(gtk_source_buffer_get_language(sbuf), nullptr);
  EXPECT_STREQ(gtk_source_language_get_id(gtk_source_buffer_get_language(sbuf)), "vemzo");
  EXPECT_FALSE(gtk_text_buffer_get_modified(GTK_TEXT_BUFFER(sbuf)));
  EXPECT_FALSE(v->flags & VWIN_FLAG_CHANGED) << "loading is no change";
  EXPECT_TRUE(class_at_word(sbuf, "ols", "command"));
  EXPECT_TRUE(class_at_word(sbuf, "endloop", "block"));
  EXPECT_TRUE(class_at_word(sbuf, "coeff", "accessor"));
  EXPECT_TRUE(class_at_word(sbuf, "simulated", "comment"));

  // The light scheme's colours reach the text: commands navy, comments green.
  EXPECT_EQ(colour_at_word(sbuf, "ols"), rgb("#1C3FA8"));
  EXPECT_EQ(colour_at_word(sbuf, "simulated"), rgb("#2F7A2F"));
  pump_events();
  gtk_window_move(GTK_WINDOW(v->window), 0, 0);
  pump_events();
  take_screenshot("sourceview_editor_light");

  // The preferences switch to the dark scheme and drop the line numbers.
  ASSERT_EQ(find_and_set_rc_var("sview_style", "vemzo-dark"), 0);
  script_line_numbers = 0;
  // Applies both changed settings to the viewer already open. sbuf is still the same buffer, so
  // the checks below see the existing text recoloured, not a script loaded again.
  update_script_editor_options(v);
  EXPECT_STREQ(gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(sbuf)),
               "vemzo-dark");
  EXPECT_FALSE(gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(v->text)));
  EXPECT_EQ(colour_at_word(sbuf, "ols"), rgb("#8CB4FF"));
  // Only the line numbers come back; the scheme stays dark for the screenshot.
  script_line_numbers = 1;
  update_script_editor_options(v);
  pump_events();
  take_screenshot("sourceview_editor_dark");
}

TEST_F(SourceEditor, RolesShowSourceOrPlainViews) {
  std::string path = script_file();
  struct Case {
    int role;
    // What is passed to view_file; the two fields after it are what the view should then be.
    // ROLE_X13_SPEC_EDITOR appears twice because the outcome depends on this: a source view when
    // opened for editing, a plain one when not.
    bool editable;
    bool source;
    bool editable_view;
  } files[] = {
      {ROLE_SCRIPT_VIEW, false, true, false},      {ROLE_COMMAND_LOG, false, true, false},
      {ROLE_PKG_CODE, false, true, false},         {ROLE_GNUPLOT_EDITOR, true, true, true},
      {ROLE_R_EDITOR, true, true, true},           {ROLE_X13_SPEC_EDITOR, true, true, true},
      {ROLE_X13_SPEC_EDITOR, false, false, false}, {ROLE_FILE_VIEW, false, false, false},
      {ROLE_TEXT_VIEW, false, false, false},
  };
  for (const Case &c : files) {
    ViewerWindow *v = track(view_file(path.c_str(), c.editable ? 1 : 0, 0, 78, 300, c.role));
    ASSERT_NE(v, nullptr) << c.role;
    EXPECT_EQ(GTK_SOURCE_IS_VIEW(v->text) == TRUE, c.source) << "view_file role " << c.role;
    EXPECT_EQ(gtk_text_view_get_editable(GTK_TEXT_VIEW(v->text)) == TRUE, c.editable_view)
        << c.role;
    char *t = textview_get_text(v->text);
    EXPECT_STREQ(t, SCRIPT) << c.role;
    g_free(t);
  }

  // Printed output: the command log and package views are highlighted; a
  // command's output stays plain.
  struct BufCase {
    int role;
    bool source;
    // An expected result here, not an input: view_buffer is passed no such argument, so the role
    // alone has to decide it.
    bool editable;
  } bufs[] = {
      {ROLE_COMMAND_LOG, true, false},     {ROLE_PKG_SAMPLE, true, false},
      {ROLE_FUNC_CODE_EDITOR, true, true}, {ROLE_PRINT, false, false},
      {ROLE_SUMMARY, false, false},
  };
  for (const BufCase &c : bufs) {
    PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
    ASSERT_NE(prn, nullptr);
    pputs(prn, "ols y 0 x\n");
    ViewerWindow *v = track(view_buffer(prn, 78, 300, "vemzo: test", c.role, nullptr));
    ASSERT_NE(v, nullptr) << c.role;
    EXPECT_EQ(GTK_SOURCE_IS_VIEW(v->text) == TRUE, c.source) << "view_buffer role " << c.role;
    EXPECT_EQ(gtk_text_view_get_editable(GTK_TEXT_VIEW(v->text)) == TRUE, c.editable) << c.role;
    char *t = textview_get_text(v->text);
    EXPECT_STREQ(t, "ols y 0 x\n") << c.role;
    g_free(t);
    if (c.source) {
      EXPECT_TRUE(class_at_word(v->source_buffer, "ols", "command")) << c.role;
    }
  }

  // The session notes editor: a source view without highlighting.
  char *notes = g_strdup("ols is a word here\n");
  ViewerWindow *n = track(edit_buffer(&notes, 60, 300, "vemzo: session notes", ROLE_NOTES_EDITOR));
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(GTK_SOURCE_IS_VIEW(n->text));
  EXPECT_EQ(gtk_source_buffer_get_language(n->source_buffer), nullptr);
  EXPECT_FALSE(n->flags & VWIN_FLAG_CHANGED);
  // The editor was given the address of notes, so it is destroyed, and pending events are run,
  // before the string is freed and the variable goes out of scope.
  vemzo_viewer_destroy(n);
  // The notes viewer was the last one tracked, so this removes exactly its entry and leaves no
  // dangling pointer in the list.
  viewers.pop_back();
  pump_events();
  g_free(notes);
}

TEST_F(SourceEditor, NewEmptyEditorHighlightsWhatIsTyped) {
  std::string dir = make_test_dir("fresh");
  std::string path = dir + "/new.R";
  // Nothing has been written at this path; VIEW_FILE_NO_READ opens the editor without a file to
  // load.
  ViewerWindow *v = track(view_file(path.c_str(), 1, VIEW_FILE_NO_READ, 78, 300, ROLE_R_EDITOR));
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(GTK_SOURCE_IS_VIEW(v->text));
  EXPECT_STREQ(gtk_source_language_get_id(gtk_source_buffer_get_language(v->source_buffer)), "r");
  EXPECT_TRUE(gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(v->text)));
  // An editor with this flag set asks about saving when its window is closed, so the test ends
  // with it cleared.
  v->flags &= ~VWIN_FLAG_CHANGED;
}

namespace {

// Looks at direct children only, not submenus, and returns the last match, or null if there is
// none. The item still belongs to the menu, so it must be used before the menu is destroyed.
GtkWidget *menu_item_labelled(GtkWidget *menu, const char *label) {
  GtkWidget *found = nullptr;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr; l = l->next) {
    if (GTK_IS_MENU_ITEM(l->data)) {
      const char *t = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      if (t != nullptr && g_strcmp0(t, label) == 0) {
        found = GTK_WIDGET(l->data);
      }
    }
  }
  g_list_free(items);
  return found;
}

} // namespace

TEST_F(SourceEditor, ClickOnAFoldedRegionShowsItAgain) {
  ViewerWindow *v = track(view_script(script_file().c_str(), 1, ROLE_SCRIPT_EDITOR));
  ASSERT_NE(v, nullptr);
  gtk_widget_show_all(v->window);
  // The window has to be realized and laid out before the text window and character positions used
  // below exist.
  pump_events();
  GtkTextBuffer *tbuf = GTK_TEXT_BUFFER(v->source_buffer);
  // Fold the loop (lines 8 to 10, from 0).
  GtkTextIter s, e;
  gtk_text_buffer_get_iter_at_line(tbuf, &s, 7);
  gtk_text_buffer_get_iter_at_line(tbuf, &e, 10);
  gtk_text_buffer_select_range(tbuf, &s, &e);
  GtkWidget *menu = build_script_popup(v);
  ASSERT_NE(menu, nullptr);
  // A new menu has a floating reference. Taking it over keeps the object valid through the destroy
  // call until the unref.
  g_object_ref_sink(menu);
  GtkWidget *hide = menu_item_labelled(menu, "Hide region");
  ASSERT_NE(hide, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(hide));
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  pump_events();
  char *shown = textview_get_text(v->text);
  ASSERT_EQ(std::string(shown).find("endloop"), std::string::npos) << shown;
  g_free(shown);

  // A click on the placeholder's words, as the pointer would give it.
  GtkTextIter ph;
  gtk_text_buffer_get_iter_at_line_offset(tbuf, &ph, 7, 7);
  GdkRectangle r;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(v->text), &ph, &r);
  int wx = 0, wy = 0;
  // Iter locations are in buffer coordinates but events carry window coordinates, which differ
  // once the view is scrolled. Two pixels in and half the height down keeps the point inside the
  // character.
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(v->text), GTK_TEXT_WINDOW_TEXT, r.x + 2,
                                        r.y + r.height / 2, &wx, &wy);
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_RELEASE);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
  ev->button.window = GDK_WINDOW(
      g_object_ref(gtk_text_view_get_window(GTK_TEXT_VIEW(v->text), GTK_TEXT_WINDOW_TEXT)));
  ev->button.button = 1;
  ev->button.x = wx;
  ev->button.y = wy;
  // Emitting "event-after" directly skips the view's normal button handling, so the cursor is
  // placed by hand where a real click would have put it.
  gtk_text_buffer_place_cursor(tbuf, &ph);
  g_signal_emit_by_name(v->text, "event-after", ev);
  gdk_event_free(ev);
  pump_events();
  char *back = textview_get_text(v->text);
  EXPECT_STREQ(back, SCRIPT) << "the folded text came back whole";
  g_free(back);
  v->flags &= ~VWIN_FLAG_CHANGED;
}
