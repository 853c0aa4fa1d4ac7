// Source views: the tolmo language file and how it classifies script text,
// languages and buffers by role, tab stops, style schemes and the console's
// output colours, the plot theme list, loading text, and printing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "core/settings.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_fixture.h"
#include "vemzo/command.h"
#include "vemzo/genr.h"
#include "vemzo/paths.h"
#include "vemzo/textutil.h"
#include "windows/sourceview.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

class SourceView : public ViewerFixture {
protected:
  // Makes a viewer without data and adds it to the fixture's list; a null result is handed back
  // without being listed.
  ViewerWindow *viewer(int role) {
    ViewerWindow *v = vemzo_viewer_new(role, "vemzo: test", nullptr);
    if (v != nullptr) {
      viewers.push_back(v);
    }
    return v;
  }
  // A viewer of the role with a source view holding text.
  ViewerWindow *source_with(int role, const char *text) {
    // The source view must exist before it can be packed into the window, and the text goes in
    // last, when the buffer is there to take it.
    ViewerWindow *v = viewer(role);
    if (v != nullptr) {
      create_source(v, 60, 300, TRUE);
      text_table_setup(v->vbox, v->text);
      sourceview_insert_buffer(v, text);
    }
    return v;
  }
};

// A buffer in the "vemzo" language holding text, highlighted throughout.
GtkSourceBuffer *highlighted_tolmo(const std::string &text) {
  // The search path is set before the lookup, since the default manager has to be able to find our
  // language file. Returns null when the language does not load; otherwise the caller owns the
  // buffer and must unref it.
  GtkSourceLanguageManager *lm = gtk_source_language_manager_get_default();
  ensure_sourceview_path(lm);
  GtkSourceLanguage *lang = gtk_source_language_manager_get_language(lm, "vemzo");
  if (lang == nullptr) {
    return nullptr;
  }
  GtkSourceBuffer *sbuf = gtk_source_buffer_new_with_language(lang);
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(sbuf), text.c_str(), -1);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(sbuf), &start, &end);
  // GtkSourceView normally highlights in idle time. Without this call the context classes could
  // still be absent when a test asks for them straight away.
  gtk_source_buffer_ensure_highlight(sbuf, &start, &end);
  return sbuf;
}

// The context classes at character offset off.
std::vector<std::string> classes_at(GtkSourceBuffer *sbuf, int off) {
  // Text iterators count characters, not bytes, so callers with a byte position have to convert it
  // first.
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(GTK_TEXT_BUFFER(sbuf), &it, off);
  std::vector<std::string> out;
  char **cls = gtk_source_buffer_get_context_classes_at_iter(sbuf, &it);
  // The array ends with a null pointer, and a null array simply gives an empty result.
  for (int i = 0; cls != nullptr && cls[i] != nullptr; i++) {
    out.emplace_back(cls[i]);
  }
  g_strfreev(cls);
  return out;
}

bool has_class(const std::vector<std::string> &cls, const std::string &c) {
  for (const std::string &x : cls) {
    if (x == c) {
      return true;
    }
  }
  return false;
}

// Used in failure messages; an empty list reads "(none)" so that the absence of classes is
// visible.
std::string join(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v) {
    s += (s.empty() ? "" : ",") + x;
  }
  return s.empty() ? "(none)" : s;
}

std::string text_of(ViewerWindow *v) {
  // The text comes back as an allocated string that has to be freed; null is turned into the empty
  // string, so callers can compare without a check.
  char *t = textview_get_text(v->text);
  std::string out = t != nullptr ? t : "";
  g_free(t);
  return out;
}

std::string canonical(const char *path) {
  // Brings two spellings of a path to one form: the result is absolute, with dots and doubled
  // slashes removed. It works on the text alone and does not follow symbolic links.
  char *c = g_canonicalize_filename(path, nullptr);
  std::string out = c;
  g_free(c);
  return out;
}

const char *language_id(ViewerWindow *v) {
  // A buffer without a language gives "", which matches the empty entries in the table of roles
  // below.
  GtkSourceLanguage *lang = gtk_source_buffer_get_language(v->source_buffer);
  return lang != nullptr ? gtk_source_language_get_id(lang) : "";
}

bool has_tag(GtkTextBuffer *tbuf, const char *name) {
  return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), name) != nullptr;
}

// Reads a colour property of a tag as text, "" when it is unset. GObject hands out a copy of the
// colour, so it is freed here.
std::string rgba_of_tag(GtkTextTag *tag, const char *prop) {
  GdkRGBA *c = nullptr;
  g_object_get(tag, prop, &c, nullptr);
  if (c == nullptr) {
    return "";
  }
  char *s = gdk_rgba_to_string(c);
  std::string out = s;
  g_free(s);
  gdk_rgba_free(c);
  return out;
}

// Brings a written colour to the same form as rgba_of_tag, so "#112233" and a tag's colour both
// read "rgb(17,34,51)". Upper and lower case in the hex digits no longer matter.
std::string rgba(const char *spec) {
  GdkRGBA c;
  if (!gdk_rgba_parse(&c, spec)) {
    return "";
  }
  char *s = gdk_rgba_to_string(&c);
  std::string out = s;
  g_free(s);
  return out;
}

} // namespace

// Each line gets a buffer of its own, so an open comment or foreign block in one row cannot spill
// into the next. An empty want or not_want skips that half of the check.
TEST_F(SourceView, TolmoLanguageClassifiesTokens) {
  // Each row: a script line, a token in it (its first occurrence after
  // `after`), the class GtkSourceView must give it and one it must not.
  struct Case {
    const char *line;
    const char *token;
    const char *after;
    const char *want;
    const char *not_want;
  } cases[] = {
      {"ols y 0 x1 --robust", "ols", "", "command", "comment"},
      {"ols y 0 x1 --robust", "--robust", "", "option", "command"},
      {"series ly = log(y)", "series", "", "command", "function"},
      {"series ly = log(y)", "log", "", "function", "command"},
      // a function name without its bracket is a plain word (here a series)
      {"series mean = 1", "mean", "", "", "function"},
      {"scalar n = $nobs", "$nobs", "", "accessor", "command"},
      {"scalar r = $rsq + 1", "rsq", "", "accessor", ""},
      {"# ols in a comment", "ols", "", "comment", "command"},
      {"ols y 0 x # trailing note", "note", "", "comment", ""},
      {"/* opened\nols y 0 x\n*/ print x", "ols", "", "comment", "command"},
      {"/* opened\nols y 0 x\n*/ print x", "print", "", "command", "comment"},
      {"printf \"ols %g\\n\", x", "ols", "", "string", "command"},
      {"printf \"ols %g\\n\", x", "printf", "", "command", "string"},
      {"loop i=1..3 --quiet", "loop", "", "block", "command"},
      {"endloop", "endloop", "", "block", ""},
      {"if x > 0", "if", "", "block", ""},
      {"elif x < 0", "elif", "", "block", ""},
      {"else", "else", "", "block", ""},
      {"endif", "endif", "", "block", ""},
      {"function scalar f(scalar a)", "function", "", "block", ""},
      {"end function", "end", "", "block", ""},
      {"end function", "function", "end", "block", ""},
      {"mpi\nend mpi", "mpi", "end", "block", ""},
      {"nls y = b0 + b1*x", "nls", "", "block", ""},
      // a word that holds a command word is none
      {"series olsen = 1", "olsen", "", "", "command"},
      {"series x_ols = 1", "x_ols", "", "", "command"},
      // in a foreign block only its opening and closing words are tolmo
      {"foreign language=R\n  ols <- lm(y ~ x)\nend foreign", "foreign", "", "block", ""},
      {"foreign language=R\n  ols <- lm(y ~ x)\nend foreign", "ols", "", "", "command"},
      {"foreign language=R\n  ols <- lm(y ~ x)\nend foreign", "foreign", "end", "block", ""},
      {"foreign language=R\nend foreign\nols y 0 x", "ols", "", "command", ""},
  };
  for (const Case &c : cases) {
    GtkSourceBuffer *sbuf = highlighted_tolmo(c.line);
    ASSERT_NE(sbuf, nullptr) << "the vemzo language does not load";
    std::string text = c.line;
    // Without after the search starts at 0. In "end function" with after "end" it starts at 3, so
    // the token found is the "function" at 4.
    size_t from = *c.after != '\0' ? text.find(c.after) + strlen(c.after) : 0;
    size_t pos = text.find(c.token, from);
    ASSERT_NE(pos, std::string::npos) << c.line;
    // The position found is in bytes and the text iterator wants characters, hence the conversion.
    int off = static_cast<int>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + pos));
    // The classes are checked at every character of the token, so a word coloured in part fails as
    // well; the message gives the offset k within it.
    for (int k = 0; k < static_cast<int>(strlen(c.token)); k++) {
      std::vector<std::string> cls = classes_at(sbuf, off + k);
      if (*c.want != '\0') {
        EXPECT_TRUE(has_class(cls, c.want))
            << "'" << c.token << "' in \"" << c.line << "\" at +" << k << ": " << join(cls);
      }
      if (*c.not_want != '\0') {
        EXPECT_FALSE(has_class(cls, c.not_want))
            << "'" << c.token << "' in \"" << c.line << "\" at +" << k << ": " << join(cls);
      }
    }
    g_object_unref(sbuf);
  }
}

// Puts the words into one long script, notes where each begins, highlights it once and then looks
// up the class at each noted position. A word known to the library but absent from the language
// file shows up by name.
TEST_F(SourceView, EveryCommandFunctionAndAccessorIsHighlighted) {
  // The word lists of the language file against the library's own tables,
  // each word alone on its line as a script would have it.
  std::vector<std::pair<std::string, std::string>> words; // text, what it is
  // The index counts up until the library returns null, so a newly added command is covered
  // without a change here.
  for (int i = 0; const char *w = vemzo_command_complete_next("", i); i++) {
    words.emplace_back(w, "command");
  }
  for (int i = 0; i < gen_func_count(); i++) {
    // The bracket is needed because a function name without one is not classified as a function.
    // "x = " in front puts the name where an expression would have it.
    words.emplace_back(std::string("x = ") + gen_func_name(i) + "(1)", "function");
  }
  for (int i = 0; const char *a = genr_accessor_name(i); i++) {
    words.emplace_back(std::string("x = ") + a, "accessor");
  }
  // Guards against the tables coming back empty, in which case the loop below would pass without
  // checking much.
  ASSERT_GT(words.size(), 100u);
  std::string text;
  std::vector<int> offsets;
  for (auto &w : words) {
    // Functions and accessors follow "x = ", which is four characters long; commands start their
    // line.
    size_t at = w.second == "command" ? 0 : 4;
    // Taken before the line is appended, so the length of the text so far is where the new line
    // begins. It is counted in characters, as classes_at expects.
    offsets.push_back(static_cast<int>(g_utf8_strlen(text.c_str(), -1) + at));
    // a foreign block is closed, or the rest would be foreign text
    text += w.first + (w.first == "foreign" ? "\nend foreign\n" : "\n");
  }
  GtkSourceBuffer *sbuf = highlighted_tolmo(text);
  ASSERT_NE(sbuf, nullptr);
  for (size_t i = 0; i < words.size(); i++) {
    std::vector<std::string> cls = classes_at(sbuf, offsets[i]);
    // Commands that open, divide or close a block, such as loop or endif, have the class block
    // instead of command, so either will do for a command.
    bool ok = words[i].second == "command" ? (has_class(cls, "command") || has_class(cls, "block"))
                                           : has_class(cls, words[i].second);
    EXPECT_TRUE(ok) << words[i].first << ": " << join(cls);
  }
  g_object_unref(sbuf);
}

// Opens a source view for each role in the table and checks its language, its "hidden" tag and its
// style scheme. All of them run under one capture of stderr, so a failed lookup in any role shows
// up at the end.
TEST_F(SourceView, RolesGetTheirLanguagesAndBuffers) {
  struct Case {
    int role;
    const char *lang; // "" for none
    bool hidden_tag;
  } cases[] = {
      {ROLE_SCRIPT_EDITOR, "vemzo", true},     {ROLE_FUNC_CODE_EDITOR, "vemzo", true},
      {ROLE_PKG_SAMPLE_EDITOR, "vemzo", true}, {ROLE_COMMAND_LOG, "vemzo", false},
      {ROLE_SCRIPT_VIEW, "vemzo", false},      {ROLE_PKG_CODE, "vemzo", false},
      {ROLE_GNUPLOT_EDITOR, "gnuplot", false}, {ROLE_R_EDITOR, "r", false},
      {ROLE_OX_EDITOR, "cpp", false},          {ROLE_OCTAVE_EDITOR, "octave", false},
      {ROLE_PYTHON_EDITOR, "python", false},   {ROLE_STATA_EDITOR, "stata", false},
      {ROLE_JULIA_EDITOR, "julia", false},     {ROLE_DYNARE_EDITOR, "cpp", false},
      {ROLE_LPSOLVE_EDITOR, "lpsolve", false}, {ROLE_PKG_SPEC_EDITOR, "vpkspec", false},
      {ROLE_X13_SPEC_EDITOR, "", false},       {ROLE_NOTES_EDITOR, "", false},
      {ROLE_DATA_INFO_EDITOR, "", false},
  };
  StderrCapture err;
  for (const Case &c : cases) {
    ViewerWindow *v = source_with(c.role, "x\n");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(GTK_SOURCE_IS_VIEW(v->text)) << c.role;
    // The viewer keeps its own pointer to the buffer; it has to be the one the view displays, or
    // text and highlighting would go to different places.
    EXPECT_EQ(GTK_TEXT_BUFFER(v->source_buffer), gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text)));
    EXPECT_STREQ(language_id(v), c.lang) << "role " << c.role;
    EXPECT_EQ(has_tag(GTK_TEXT_BUFFER(v->source_buffer), "hidden"), c.hidden_tag) << c.role;
    // A role with a language has a language manager attached to its buffer under this key, and a
    // role without one has none. The next test relies on the key to put in a manager of its own.
    bool managed = *c.lang != '\0';
    EXPECT_EQ(g_object_get_data(G_OBJECT(v->source_buffer), "languages-manager") != nullptr,
              managed)
        << c.role;
    // a managed buffer has the configured scheme, the others none of ours
    GtkSourceStyleScheme *scheme = gtk_source_buffer_get_style_scheme(v->source_buffer);
    if (managed) {
      ASSERT_NE(scheme, nullptr);
      // The scheme of a managed buffer is the one in the settings, whatever its language.
      EXPECT_STREQ(gtk_source_style_scheme_get_id(scheme), get_sourceview_style());
    }
  }
  std::string said = err.finish();
  // This message is what a failed language lookup prints, as the next test shows, so its absence
  // means that each language was found.
  EXPECT_EQ(said.find("lang is NULL"), std::string::npos) << said;
  // the id of every role not in the table is the native language's
  EXPECT_STREQ(sourceview_language_id(ROLE_CONSOLE), "vemzo");
  EXPECT_STREQ(sourceview_language_id(ROLE_MODEL), "vemzo");
}

TEST_F(SourceView, MissingLanguageIsReportedWithTheSearchPath) {
  ViewerWindow *v = viewer(ROLE_R_EDITOR);
  // The view is made with its usual manager, which is replaced below before any text goes in. That
  // works because the lookup happens when the text is inserted.
  create_source(v, 60, 300, TRUE);
  // a manager that looks only in an empty folder knows no language
  std::string empty = make_test_dir("nolangs");
  // A new manager, not the default one, so that the empty search path does not reach the other
  // tests. It gets its path before it is asked for a language, as GtkSourceView requires.
  GtkSourceLanguageManager *lm = gtk_source_language_manager_new();
  const gchar *dirs[] = {empty.c_str(), nullptr};
  gtk_source_language_manager_set_search_path(lm, const_cast<gchar **>(dirs));
  // The buffer takes over the reference and drops it with g_object_unref, so the test does not
  // free lm itself.
  g_object_set_data_full(G_OBJECT(v->source_buffer), "languages-manager", lm, g_object_unref);
  // The capture starts after the setup and covers the insertion alone.
  StderrCapture err;
  sourceview_insert_buffer(v, "x <- 1\n");
  std::string said = err.finish();
  EXPECT_NE(said.find("*** gtksourceview: lang is NULL for 'r'\n"), std::string::npos) << said;
  EXPECT_NE(said.find("the gtksourceview search path:\n " + empty + "\n"), std::string::npos)
      << said;
  EXPECT_EQ(gtk_source_buffer_get_language(v->source_buffer), nullptr);
  // The missing language costs the highlighting, not the text, which still goes in complete.
  EXPECT_EQ(text_of(v), "x <- 1\n");
}

TEST_F(SourceView, SearchPathPutsOursFirstAndKeepsTheSystems) {
  GtkSourceLanguageManager *lm = gtk_source_language_manager_get_default();
  ensure_sourceview_path(lm);
  const gchar *const *dirs = gtk_source_language_manager_get_search_path(lm);
  ASSERT_NE(dirs, nullptr);
  ASSERT_NE(dirs[0], nullptr);
  // The folder name is appended directly, so vemzo_home() has to end with a separator.
  std::string own = std::string(vemzo_home()) + "gtksourceview";
  // Our folder comes first, so that our definition is taken when both folders have one of the same
  // name. Both sides are canonicalized because the spelling of the path may differ.
  EXPECT_EQ(canonical(dirs[0]), canonical(own.c_str()));
  // The system's languages (R, Python ...) come from Debian's folder, ours from ours.
  GtkSourceLanguage *r = gtk_source_language_manager_get_language(lm, "r");
  ASSERT_NE(r, nullptr);
  GtkSourceLanguage *v = gtk_source_language_manager_get_language(lm, "vemzo");
  ASSERT_NE(v, nullptr);
  int n = 0;
  const char *const *ids = get_sourceview_style_ids(&n);
  ASSERT_NE(ids, nullptr);
  // The list is read by its count n, and the names are looked up without regard to their order.
  std::vector<std::string> all(ids, ids + n);
  for (const char *want : {"vemzo-classic", "vemzo-dark", "classic"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), want), all.end()) << want;
  }
  // a second call changes nothing
  ensure_sourceview_path(lm);
  // Compared as text, not as pointers.
  EXPECT_EQ(gtk_source_language_manager_get_search_path(lm)[0], std::string(dirs[0]));
}

// The first tab stop of the view, in pixels (-1 when it has none). The source
// view lays its stops out from its tab width, every stop that far apart.
int first_tab_stop(GtkWidget *view) {
  // GTK returns a copy of the tab array, or null when the view has none, so it is freed below
  // after the last read.
  PangoTabArray *tabs = gtk_text_view_get_tabs(GTK_TEXT_VIEW(view));
  if (tabs == nullptr || pango_tab_array_get_size(tabs) < 1) {
    return -1;
  }
  PangoTabAlign align;
  int loc = 0;
  pango_tab_array_get_tab(tabs, 0, &align, &loc);
  bool pixels = pango_tab_array_get_positions_in_pixels(tabs);
  pango_tab_array_free(tabs);
  // Positions may be in pixels or in Pango units, which are PANGO_SCALE to the pixel. A stop that
  // is not left-aligned counts as none.
  return align == PANGO_TAB_LEFT ? (pixels ? loc : loc / PANGO_SCALE) : -1;
}

TEST_F(SourceView, TabStopsAreBuiltOnceForTheRun) {
  tabwidth = 4;
  ViewerWindow *a = source_with(ROLE_SCRIPT_EDITOR, "\tx\n");
  // The view is shown and events are pumped before measuring, so that it has its final font.
  gtk_widget_show_all(a->window);
  pump_events();
  int cw = get_char_width(a->text);
  ASSERT_GT(cw, 0);
  EXPECT_EQ(gtk_source_view_get_tab_width(GTK_SOURCE_VIEW(a->text)), 4u);
  // A tab of four characters has its first stop at four character widths, for example 32 pixels
  // when a character is 8 wide.
  EXPECT_EQ(first_tab_stop(a->text), 4 * cw);

  // A later change of the setting leaves new views as the first ones.
  tabwidth = 8;
  // A different role from the first view, so the check is not limited to script editors. The
  // setting says 8 by now, but the stops still come out at 4.
  ViewerWindow *b = source_with(ROLE_R_EDITOR, "\tx\n");
  gtk_widget_show_all(b->window);
  pump_events();
  EXPECT_EQ(gtk_source_view_get_tab_width(GTK_SOURCE_VIEW(b->text)), 4u);
  EXPECT_EQ(first_tab_stop(b->text), 4 * cw);
  // The setting is global, so it is put back to 4 for the tests that follow.
  tabwidth = 4;
}

TEST_F(SourceView, ConsoleOutputTakesTheSchemesTextColours) {
  // Three schemes of our own making: text with both colours, text with a
  // foreground only, and no text style at all.
  std::string dir = make_test_dir("schemes");
  // Writes a minimal scheme file whose id, name and file name are all the same, so the tests can
  // refer to it by that one word.
  auto scheme = [&](const char *id, const char *text_style) {
    std::string xml = std::string("<?xml version=\"1.0\"?>\n<style-scheme id=\"") + id +
                      "\" name=\"" + id + "\" version=\"1.0\">\n" + text_style +
                      "</style-scheme>\n";
    ASSERT_TRUE(write_text_file(dir + "/" + id + ".xml", xml));
  };
  scheme("t-both", "<style name=\"text\" foreground=\"#112233\" background=\"#ddeeff\"/>\n");
  scheme("t-fg-only", "<style name=\"text\" foreground=\"#112233\"/>\n");
  scheme("t-none", "<style name=\"def:comment\" foreground=\"#00ff00\"/>\n");
  ensure_sourceview_path(nullptr);
  GtkSourceStyleSchemeManager *sm = gtk_source_style_scheme_manager_get_default();
  gtk_source_style_scheme_manager_prepend_search_path(sm, dir.c_str());
  // The rescan comes after the files are written and the folder is added, so the three ids are
  // known before the first style is set.
  gtk_source_style_scheme_manager_force_rescan(sm);

  // The light theme fixes the fallback colours at black on white for the cases below.
  g_strlcpy(themepref, "Adwaita", sizeof themepref);
  ViewerWindow *a = viewer(ROLE_CONSOLE);
  // A second console is made for the check that the two share one tag table.
  ViewerWindow *b = viewer(ROLE_CONSOLE);
  create_console(a, 80, 300);
  create_console(b, 80, 300);
  // The tag is looked up once and reused: setting a style recolours this same tag, so out shows
  // the current colours after each case.
  GtkTextTag *out = gtk_text_tag_table_lookup(
      gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(a->source_buffer)), "output");
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(language_id(a), "vemzo");

  // A scheme counts if its text style has both colours. With a foreground alone the fallback
  // replaces both, so "t-fg-only" gives black and not #112233, which avoids mixing a scheme's
  // colour with a foreign background.
  struct Case {
    const char *id;
    const char *fg, *bg;
  } cases[] = {
      {"t-both", "#112233", "#ddeeff"},
      {"t-fg-only", "black", "white"},
      {"t-none", "black", "white"},
      {"vemzo-dark", "#D3D7CF", "#242424"},
      {"vemzo-classic", "#1A1A1A", "#FFFFFF"},
  };
  for (const Case &c : cases) {
    // The cases run on the same console, so each one also shows that the colours of the one before
    // are replaced. The last, vemzo-classic, is what the unknown ids further down must leave in
    // place.
    set_style_for_buffer(a->source_buffer, c.id, ROLE_CONSOLE);
    EXPECT_STREQ(
        gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(a->source_buffer)), c.id);
    EXPECT_EQ(rgba_of_tag(out, "foreground-rgba"), rgba(c.fg)) << c.id;
    EXPECT_EQ(rgba_of_tag(out, "background-rgba"), rgba(c.bg)) << c.id;
  }
  // The tag table is the consoles' shared one: b's text shows the same colours.
  EXPECT_EQ(gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(a->source_buffer)),
            gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(b->source_buffer)));

  // An unknown or empty id changes nothing.
  set_style_for_buffer(a->source_buffer, "no-such-scheme", ROLE_CONSOLE);
  set_style_for_buffer(a->source_buffer, "", ROLE_CONSOLE);
  EXPECT_STREQ(gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(a->source_buffer)),
               "vemzo-classic");
  EXPECT_EQ(rgba_of_tag(out, "background-rgba"), rgba("#FFFFFF"));

  // A dark desktop theme gives the dark fallback.
  g_strlcpy(themepref, "Adwaita-dark", sizeof themepref);
  // The same scheme gave black on white above. The theme name is all that has changed, so the
  // fallback is chosen from it at the time the style is set.
  set_style_for_buffer(a->source_buffer, "t-fg-only", ROLE_CONSOLE);
  EXPECT_EQ(rgba_of_tag(out, "foreground-rgba"), rgba("#d3d7cf"));
  EXPECT_EQ(rgba_of_tag(out, "background-rgba"), rgba("#242424"));
  // themepref is global and goes back to the light theme.
  g_strlcpy(themepref, "Adwaita", sizeof themepref);
}

TEST_F(SourceView, PlotThemesStartWithClassic) {
  std::string dir = make_test_dir("gnuplot");
  // Of these six names three are left: "default" is not offered as a choice, and notes.txt and
  // mytheme.gpsty.bak do not end in the theme suffix.
  for (const char *f : {"default.gpsty", "classic.gpsty", "mytheme.gpsty", "dark.gpsty",
                        "notes.txt", "mytheme.gpsty.bak"}) {
    ASSERT_TRUE(write_text_file(dir + "/" + f, "# theme\n"));
  }
  int n = 0;
  char **ids = graph_theme_ids_in(dir.c_str(), &n);
  ASSERT_NE(ids, nullptr);
  // The count leaves out the closing null pointer, which is checked separately below because
  // g_strfreev depends on it.
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(ids[0], "classic");
  // After "classic" no order is promised, so the rest is sorted before it is compared.
  std::vector<std::string> rest(ids + 1, ids + n);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"dark", "mytheme"}));
  EXPECT_EQ(ids[n], nullptr);
  g_strfreev(ids);

  // A folder that cannot be read still gives a usable list of one, so a caller can count on
  // finding an entry.
  ids = graph_theme_ids_in((dir + "/missing").c_str(), &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(ids[0], "classic");
  g_strfreev(ids);

  // The installation's list is made once and starts the same way.
  int m = 0;
  char **inst = get_graph_theme_ids(&m);
  ASSERT_GE(m, 1);
  EXPECT_STREQ(inst[0], "classic");
  // A second call returns the same array, so it belongs to the program and is not freed here,
  // unlike the lists above. The count may be null.
  EXPECT_EQ(get_graph_theme_ids(nullptr), inst);
}

// Loads the same file into three kinds of editor, then text in another encoding, then a file that
// does not exist. The last two use one viewer in turn.
TEST_F(SourceView, LoadingMarksOnlyAPackageSampleModified) {
  std::string dir = make_test_dir("load");
  std::string path = dir + "/s.inp";
  ASSERT_TRUE(write_text_file(path, "ols y 0 x\nprint x\n"));
  for (int role : {ROLE_SCRIPT_EDITOR, ROLE_PKG_SAMPLE_EDITOR, ROLE_R_EDITOR}) {
    ViewerWindow *v = viewer(role);
    create_source(v, 60, 300, TRUE);
    // text there before is replaced, and undo cannot bring it back
    sourceview_insert_buffer(v, "old text\n");
    // Text put in this way leaves an undo step, so the can_undo check below has something that
    // loading must clear.
    gtk_text_buffer_insert_at_cursor(GTK_TEXT_BUFFER(v->source_buffer), "typed ", -1);
    sourceview_insert_file(v, path.c_str());
    GtkTextBuffer *tbuf = GTK_TEXT_BUFFER(v->source_buffer);
    EXPECT_EQ(text_of(v), "ols y 0 x\nprint x\n") << role;
    // For a package sample the loaded text counts as a change still to be saved; in the other two
    // roles it is the starting state.
    EXPECT_EQ(gtk_text_buffer_get_modified(tbuf) == TRUE, role == ROLE_PKG_SAMPLE_EDITOR) << role;
    EXPECT_FALSE(gtk_source_buffer_can_undo(v->source_buffer)) << role;
    GtkTextIter cur;
    // The cursor is at the start after loading, not behind the inserted text.
    gtk_text_buffer_get_iter_at_mark(tbuf, &cur, gtk_text_buffer_get_insert(tbuf));
    EXPECT_EQ(gtk_text_iter_get_offset(&cur), 0);
  }
  // Latin-1 text is converted (from the locale, else made valid after a warning).
  std::string latin = dir + "/latin.inp";
  // The byte e9 is an accented e in Latin-1. Followed by a newline it is not valid UTF-8, so the
  // reader has to convert it.
  ASSERT_TRUE(write_text_file(latin, "# caf\xe9\n"));
  ViewerWindow *v = viewer(ROLE_SCRIPT_EDITOR);
  create_source(v, 60, 300, TRUE);
  SeenBox warn;
  bool timed_out = false;
  // Has to be in place before the read, since a warning box may open during it.
  answer_next_box(warn, &timed_out);
  int decoding = -1;
  EXPECT_EQ(sourceview_read_file(v, latin.c_str(), &decoding), 0);
  pump_events();
  // What the last character becomes depends on the locale, so the checks are limited to valid
  // UTF-8 and the plain letters before it.
  EXPECT_TRUE(g_utf8_validate(text_of(v).c_str(), -1, nullptr));
  EXPECT_TRUE(g_str_has_prefix(text_of(v).c_str(), "# caf"));
  // A conversion from the locale goes through quietly; the box appears exactly when the text had
  // to be made valid.
  EXPECT_EQ(warn.seen, decoding == TEXT_MADE_VALID);

  // An unreadable file: the reader's error box, and the buffer is empty.
  SeenBox box;
  answer_next_box(box, &timed_out);
  // The viewer still holds the text of the Latin-1 file, so the empty text below shows that a
  // failed read clears it. The last argument is null because the decoding is not wanted.
  EXPECT_EQ(sourceview_read_file(v, (dir + "/missing.inp").c_str(), nullptr), 11);
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(text_of(v), "");
  EXPECT_FALSE(timed_out);
}

TEST_F(SourceView, PrintErrorsAreShownAndAPdfIsWritten) {
  std::string script;
  // A long script in which each line has a command, a function and a comment, so that printing has
  // highlighted text to lay out.
  for (int i = 0; i < 150; i++) {
    script += "series x" + std::to_string(i) + " = normal()  # line " + std::to_string(i) + "\n";
  }
  ViewerWindow *v = source_with(ROLE_SCRIPT_EDITOR, script.c_str());
  gtk_widget_show_all(v->window);
  pump_events();

  std::string dir = make_test_dir("print");
  std::string pdf = dir + "/script.pdf";
  // Returns 0 once the file is written. The PDF signature at its start shows that it has real
  // content, and no dialog may be left open.
  EXPECT_EQ(sourceview_print_to(v, pdf.c_str()), 0);
  std::string bytes;
  ASSERT_TRUE(read_text_file(pdf, bytes));
  EXPECT_TRUE(g_str_has_prefix(bytes.c_str(), "%PDF"));
  EXPECT_EQ(find_visible_dialog(), nullptr);

  // A folder that does not exist: the error is shown over the viewer, not swallowed.
  EXPECT_EQ(sourceview_print_to(v, (dir + "/no/such/folder/x.pdf").c_str()), 1);
  pump_events();
  GtkWidget *dlg = find_visible_dialog();
  ASSERT_NE(dlg, nullptr) << "the print error went unseen";
  char *text = nullptr;
  // g_object_get returns a copy of the text, which is freed below.
  g_object_get(dlg, "text", &text, nullptr);
  EXPECT_TRUE(g_str_has_prefix(text, "Error printing file:\n")) << text;
  // Longer than the heading alone, so a reason follows it. The reason itself is not compared, as
  // its wording comes from elsewhere.
  EXPECT_GT(strlen(text), strlen("Error printing file:\n")) << "no reason given";
  g_free(text);
  // The dialog belongs to the viewer's window but does not block it, so the user can go on working
  // with the message open.
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dlg))), v->window);
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dlg)));
  take_screenshot("sourceview_print_error");
  // Closed through its own button, after which no dialog may remain.
  ASSERT_TRUE(click_response(dlg, GTK_RESPONSE_CLOSE));
  pump_events();
  EXPECT_EQ(find_visible_dialog(), nullptr);
}

TEST_F(SourceView, SampleViewShowsTheSchemeReadOnly) {
  GtkWidget *view = create_sample_source("vemzo-dark");
  ASSERT_NE(view, nullptr);
  // A new widget has a floating reference. This one is not packed into a container that would take
  // it, so the test claims it and lets go at the end.
  g_object_ref_sink(view);
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  ASSERT_TRUE(GTK_SOURCE_IS_BUFFER(tbuf));
  EXPECT_STREQ(gtk_source_language_get_id(gtk_source_buffer_get_language(GTK_SOURCE_BUFFER(tbuf))),
               "vemzo");
  EXPECT_STREQ(
      gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(GTK_SOURCE_BUFFER(tbuf))),
      "vemzo-dark");
  // The sample is there to be looked at: it can be neither edited nor given a visible cursor.
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
  EXPECT_FALSE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)));
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(tbuf, &s, &e);
  char *t = gtk_text_buffer_get_text(tbuf, &s, &e, FALSE);
  // The sample begins with a comment and a command, two things a scheme colours differently.
  EXPECT_TRUE(g_str_has_prefix(t, "# sample of highlighting style\nopen wages.vmd\n"));
  g_free(t);
  // A scheme for the preview: an unknown id leaves it as it is.
  set_style_for_textview(view, "vemzo-classic");
  // The unknown id follows a known one, so the check below tells "left alone" apart from a return
  // to the vemzo-dark the view was made with.
  set_style_for_textview(view, "no-such");
  EXPECT_STREQ(
      gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(GTK_SOURCE_BUFFER(tbuf))),
      "vemzo-classic");
  g_object_unref(view);
}
