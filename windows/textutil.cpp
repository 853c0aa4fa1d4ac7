// Text view operations: getting and setting a window's text, coloured command
// output and reports, loading files, cursor movement, paste, undo and redo.
#include "windows/textutil.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <glib/gi18n.h>
#include <gtksourceview/gtksource.h>

#include "core/dialogs.h"
#include "core/settings.h"
#include "windows/viewers.h"

namespace {

constexpr int HELP_QUERY_CURSOR = 92; // GDK_QUESTION_ARROW
// Link pages of DB.NOMICS search results, as the link handlers read them.
constexpr int HELP_PAGE_DBN_NEXT = 990;
// A DB.NOMICS link is filed under this page when its value holds a semicolon; without one it is a
// dataset link, unless it is the "_NEXT_" marker.
constexpr int HELP_PAGE_DBN_SERIES = 991;
constexpr int HELP_PAGE_DBN_DATASET = 992;

// Created on first use by text_set_cursor and then kept and shared by the views, so it must not be
// unreferenced after it is set on a window.
GdkCursor *query_cursor = nullptr;

// The buffer stays owned by the view, so callers must not unreference it.
GtkTextBuffer *view_buffer_of(GtkWidget *view) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

// The result is a new string that the caller releases with g_free. With with_hidden FALSE, text
// made invisible by a tag is left out.
char *whole_text(GtkTextBuffer *tbuf, gboolean with_hidden) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(tbuf, &start, &end);
  return gtk_text_buffer_get_text(tbuf, &start, &end, with_hidden);
}

// The count is kept as data on the buffer itself. A buffer on which it was never set gives NULL,
// which reads as 0, so such a buffer counts as having no folds.
int n_hidden_of(GtkTextBuffer *tbuf) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tbuf), "n_hidden"));
}

// Whether the text at iter is a folded region's placeholder line. It is
// known by its tag (the fold's own, which carries the fold's marks), not by
// its words: a user's line reading the same stays part of the script.
bool on_placeholder(const GtkTextIter *iter) {
  // GTK hands over the list but not the tags in it, so the list is freed and the tags are left
  // alone.
  GSList *tags = gtk_text_iter_get_tags(iter);
  bool found = false;
  for (GSList *l = tags; l != nullptr && !found; l = l->next) {
    found = text_tag_is_fold_placeholder(GTK_TEXT_TAG(l->data));
  }
  g_slist_free(tags);
  return found;
}

// The text of [a, b] without the placeholder lines of folded regions,
// folded text included when with_hidden is TRUE.
char *text_without_placeholders(GtkTextBuffer *tbuf, const GtkTextIter *a, const GtkTextIter *b,
                                gboolean with_hidden) {
  // The range is walked from one tag toggle to the next. Within such a run the set of tags does
  // not change, so testing the first position of a run decides for all of it, and a placeholder
  // run is dropped whole.
  std::string out;
  GtkTextIter it = *a;
  while (gtk_text_iter_compare(&it, b) < 0) {
    GtkTextIter next = it;
    // The next toggle may lie beyond b, or there may be none left; in both cases the run is cut at
    // b, so nothing outside the range is copied and the loop ends.
    if (!gtk_text_iter_forward_to_tag_toggle(&next, nullptr) ||
        gtk_text_iter_compare(&next, b) > 0) {
      next = *b;
    }
    if (!on_placeholder(&it)) {
      char *s = gtk_text_buffer_get_text(tbuf, &it, &next, with_hidden);
      out += s;
      g_free(s);
    }
    it = next;
  }
  // Copied with g_strdup so that the result is released with g_free, like the text that whole_text
  // returns.
  return g_strdup(out.c_str());
}

char *whole_text_without_placeholders(GtkTextBuffer *tbuf, gboolean with_hidden) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(tbuf, &start, &end);
  return text_without_placeholders(tbuf, &start, &end, with_hidden);
}

// An empty string counts as blank. Only ASCII white space is recognised, so a line holding just a
// no-break space is not blank.
bool all_blank(const char *s) {
  for (; *s != '\0'; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

// Gives NULL when the buffer's tag table has no such tag, which insert_tagged takes to mean
// untagged text.
GtkTextTag *find_tag(GtkTextBuffer *tbuf, const char *name) {
  return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), name);
}

// Inserts text at iter (moved past it) with the named tag when the buffer
// has one, else untagged.
void insert_tagged(GtkTextBuffer *tbuf, GtkTextIter *iter, std::string_view text, GtkTextTag *tag) {
  if (text.empty()) {
    return;
  }
  if (tag != nullptr) {
    // A string_view need not end with a NUL, so the length is passed explicitly. GTK moves iter
    // past the inserted text, which lets successive calls append in order.
    gtk_text_buffer_insert_with_tags(tbuf, iter, text.data(), static_cast<int>(text.size()), tag,
                                     nullptr);
  } else {
    gtk_text_buffer_insert(tbuf, iter, text.data(), static_cast<int>(text.size()));
  }
}

// Collects consecutive lines that share a tag so that a long text goes into
// the buffer in few insertions.
struct RunInserter {
  // Neither pointer is owned. The iterator belongs to the caller, must outlive this object and is
  // moved forward by each insertion; changing the buffer by other means between calls would
  // invalidate it.
  GtkTextBuffer *tbuf;
  GtkTextIter *iter;
  GtkTextTag *tag = nullptr;
  std::string run;

  RunInserter(GtkTextBuffer *b, GtkTextIter *it) : tbuf(b), iter(it) {}

  // A change of tag writes out the run collected so far before the new one starts. Lines tagged
  // blue, blue, none, blue therefore make three insertions, not four.
  void add(std::string_view line, GtkTextTag *t) {
    if (t != tag) {
      flush();
      tag = t;
    }
    run.append(line);
  }
  // Nothing flushes on destruction, so the caller must call this after the last add or the final
  // run is lost. With an empty run it does nothing, as insert_tagged ignores empty text.
  void flush() {
    insert_tagged(tbuf, iter, run, tag);
    run.clear();
  }
};

// Calls f(line) for each line of text, the newline included.
template <typename F> void for_each_line(std::string_view text, F f) {
  // "a\nb" gives the calls "a\n" and "b": a last line without a newline is passed as it is, and
  // empty text makes no call at all.
  size_t i = 0;
  while (i < text.size()) {
    size_t eol = text.find('\n', i);
    size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    f(text.substr(i, next - i));
    i = next;
  }
}

// Strips both characters in any number, so a line ending in CR LF is treated like one ending in
// LF.
std::string_view chomp(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

bool ends_with_backslash(std::string_view line) {
  // The line end has to go first, since lines from for_each_line still carry their newline and the
  // backslash would otherwise not be the last character.
  line = chomp(line);
  return !line.empty() && line.back() == '\\';
}

bool is_zero_width_format(gunichar c) {
  // Invisible format characters (zero-width space, word joiner, byte-order
  // mark...). Combining marks, and the joiners that shape Arabic, Indic and
  // emoji text, carry meaning and are kept.
  return g_unichar_iszerowidth(c) && g_unichar_type(c) == G_UNICODE_FORMAT && c != 0x200C &&
         c != 0x200D;
}

// Each run of ASCII white space, newlines included, becomes one space, and none is kept at either
// end: "  a \n\t b " gives "a b". The space is written when the next word begins, which is why
// trailing white space vanishes.
std::string collapse_spaces(const char *text) {
  std::string out;
  bool in_space = false;
  for (const char *p = text; *p != '\0'; p++) {
    if (g_ascii_isspace(*p)) {
      in_space = true;
    } else {
      if (in_space && !out.empty()) {
        out += ' ';
      }
      in_space = false;
      out += *p;
    }
  }
  return out;
}

// Breaks a single-line text into lines of at most 72 characters where it
// has spaces; a word longer than a line is left whole.
std::string break_lines(const std::string &text) {
  constexpr long MAXCOL = 72;
  std::string out = text;
  long col = 0;         // characters on the current line
  long last_space = -1; // byte offset of the last space at or before MAXCOL
  long space_col = 0;   // its column
  // Steps by whole UTF-8 characters, so the limit counts characters and not bytes, while i remains
  // a byte offset into the text.
  for (size_t i = 0; i < out.size(); i = g_utf8_next_char(out.c_str() + i) - out.c_str()) {
    col++;
    if (col > MAXCOL) {
      // Breaks at the remembered space and carries over what follows it. If the 73rd character is
      // reached with the last space in column 70, that space becomes the newline and col becomes
      // 3, the characters already on the new line. Replacing one byte by another keeps the offsets
      // valid.
      if (last_space >= 0) {
        out[last_space] = '\n';
        col -= space_col;
        last_space = -1;
      } else if (out[i] == ' ') {
        out[i] = '\n';
        col = 0;
        continue;
      }
    }
    // Runs after a possible break, so a space that itself caused the break is measured by its
    // column on the new line.
    if (out[i] == ' ' && col <= MAXCOL) {
      last_space = static_cast<long>(i);
      space_col = col;
    }
  }
  return out;
}

// The end of the buffer yields character 0 and counts as blank, so callers need no separate test
// for it.
bool iter_on_blank(const GtkTextIter *it) {
  gunichar c = gtk_text_iter_get_char(it);
  return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool line_is_blank(GtkTextBuffer *tbuf, int line) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_line(tbuf, &a, line);
  b = a;
  // On an iterator already at a line end, gtk_text_iter_forward_to_line_end goes on to the end of
  // the next line. Without this test an empty line would be read together with its successor.
  if (!gtk_text_iter_ends_line(&b)) {
    gtk_text_iter_forward_to_line_end(&b);
  }
  char *s = gtk_text_buffer_get_text(tbuf, &a, &b, FALSE);
  bool blank = all_blank(s);
  g_free(s);
  return blank;
}

} // namespace

// Tries the cheapest reading first: text that is valid as it stands, then a conversion from the
// locale's character set, and last a repair that replaces invalid bytes. The result is a new
// string to be released with g_free, also for NULL text, and decoding, when given, tells which way
// was taken. A negative len means the text ends with a NUL.
char *text_to_valid_utf8(const char *text, gssize len, int *decoding) {
  if (decoding != nullptr) {
    *decoding = TEXT_UTF8;
  }
  if (text == nullptr) {
    return g_strdup("");
  }
  size_t n = len < 0 ? strlen(text) : static_cast<size_t>(len);
  // A leading UTF-8 byte-order mark is dropped here, before any of the readings, so it does not
  // end up as an invisible character in a buffer.
  if (n >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    n -= 3;
  }
  const char *end = nullptr;
  if (g_utf8_validate(text, static_cast<gssize>(n), &end)) {
    return g_strndup(text, n);
  }
  const char *charset = nullptr;
  // g_get_charset returns TRUE when the locale already uses UTF-8. Converting from UTF-8 could not
  // help text that has just failed validation, so this step is skipped then.
  if (!g_get_charset(&charset)) {
    gsize written = 0;
    char *conv =
        g_convert(text, static_cast<gssize>(n), "UTF-8", charset, nullptr, &written, nullptr);
    if (conv != nullptr && g_utf8_validate(conv, static_cast<gssize>(written), nullptr)) {
      if (decoding != nullptr) {
        *decoding = TEXT_CONVERTED;
      }
      return conv;
    }
    // Reached with NULL when the conversion failed, which g_free accepts.
    g_free(conv);
  }
  if (decoding != nullptr) {
    *decoding = TEXT_MADE_VALID;
  }
  return g_utf8_make_valid(text, static_cast<gssize>(n));
}

// Reading

char *textview_get_text(GtkWidget *view) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  return whole_text(view_buffer_of(view), FALSE);
}

char *textview_get_trimmed_text(GtkWidget *view) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  char *s = whole_text(view_buffer_of(view), FALSE);
  // g_strstrip works in place and returns the pointer it was given, so the caller can release the
  // result with g_free.
  return g_strstrip(s);
}

char *textview_get_normalized_line(GtkWidget *view) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  char *s = g_strstrip(whole_text(view_buffer_of(view), FALSE));
  // Collapsing is done only when there is a newline or a double space. A lone tab between two
  // words does not trigger it and stays as it is.
  if (strchr(s, '\n') != nullptr || strstr(s, "  ") != nullptr) {
    std::string out = collapse_spaces(s);
    g_free(s);
    return g_strdup(out.c_str());
  }
  return s;
}

// Reproduces the line breaks seen on screen: it steps through display lines, which depend on the
// view's present width, strips trailing white space from each and ends each with a newline.
char *textview_get_wrapped_text(GtkWidget *view) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  GtkTextView *tv = GTK_TEXT_VIEW(view);
  GtkTextBuffer *tbuf = view_buffer_of(view);
  std::string out;
  int n_lines = 0;
  GtkTextIter a;
  gtk_text_buffer_get_start_iter(tbuf, &a);
  while (true) {
    GtkTextIter b = a;
    // An empty line is already at its end; moving on from there could take in text of a following
    // line.
    if (!gtk_text_iter_ends_line(&b)) {
      gtk_text_view_forward_display_line_end(tv, &b);
    }
    char *s = gtk_text_buffer_get_text(tbuf, &a, &b, FALSE);
    std::string line(s);
    g_free(s);
    while (!line.empty() && g_ascii_isspace(line.back())) {
      line.pop_back();
    }
    out += line;
    out += '\n';
    n_lines++;
    if (!gtk_text_view_forward_display_line(tv, &a)) {
      break;
    }
  }
  // With a single display line there was no wrapping to reproduce, so the buffer's text is
  // returned untouched, without the trimming and the added newline.
  if (n_lines <= 1) {
    return whole_text(tbuf, FALSE);
  }
  return g_strdup(out.c_str());
}

// A tag is a placeholder's when it carries "mark1" data, so code that creates folds must set that
// data or the placeholder line is taken for real text.
gboolean text_tag_is_fold_placeholder(GtkTextTag *tag) {
  return tag != nullptr && g_object_get_data(G_OBJECT(tag), "mark1") != nullptr;
}

// Placeholder lines are left out when the buffer has folds, and with_hidden decides whether the
// folded text itself is included. Without folds with_hidden has no effect. The caller releases the
// result with g_free.
char *textview_get_tolmo(GtkWidget *view, int with_hidden) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  GtkTextBuffer *tbuf = view_buffer_of(view);
  if (n_hidden_of(tbuf) >= 1) {
    return whole_text_without_placeholders(tbuf, with_hidden ? TRUE : FALSE);
  }
  return whole_text(tbuf, FALSE);
}

// Folded text is left out in both cases, and so are the placeholder lines. *selected, when wanted,
// is set to 1 for a selection and 0 for the whole text, so the caller can tell them apart.
char *textview_get_selection_or_all(GtkWidget *view, int *selected) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextIter start, end;
  if (gtk_text_buffer_get_selection_bounds(tbuf, &start, &end)) {
    if (selected != nullptr) {
      *selected = 1;
    }
    if (n_hidden_of(tbuf) >= 1) {
      return text_without_placeholders(tbuf, &start, &end, FALSE);
    }
    return gtk_text_buffer_get_text(tbuf, &start, &end, FALSE);
  }
  if (selected != nullptr) {
    *selected = 0;
  }
  if (n_hidden_of(tbuf) >= 1) {
    return whole_text_without_placeholders(tbuf, FALSE);
  }
  return whole_text(tbuf, FALSE);
}

// Works on the line holding the cursor and returns it without its line end. A blank line gives
// NULL unless allow_blank is set, so callers must be ready for NULL; otherwise the result is
// released with g_free.
char *textview_get_current_line(GtkWidget *view, int allow_blank) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), nullptr);
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_mark(tbuf, &start, gtk_text_buffer_get_insert(tbuf));
  gtk_text_iter_set_line_offset(&start, 0);
  end = start;
  if (!gtk_text_iter_ends_line(&end)) {
    gtk_text_iter_forward_to_line_end(&end);
  }
  char *s = gtk_text_buffer_get_text(tbuf, &start, &end, FALSE);
  if (!allow_blank && all_blank(s)) {
    g_free(s);
    return nullptr;
  }
  return s;
}

int viewer_char_count(ViewerWindow *vwin) {
  g_return_val_if_fail(vwin != nullptr, 0);
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(vwin->text), 0);
  // Counts characters, not bytes, so the figure can be smaller than the length of the UTF-8 text.
  return gtk_text_buffer_get_char_count(view_buffer_of(vwin->text));
}

int textbuf_get_n_lines(ViewerWindow *vwin) {
  g_return_val_if_fail(vwin != nullptr, 0);
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(vwin->text), 0);
  // GTK counts an empty buffer as one line, and text ending in a newline has an empty last line
  // that counts too: "a\n" gives 2.
  return gtk_text_buffer_get_line_count(view_buffer_of(vwin->text));
}

// Writing

int real_textview_set_text(GtkWidget *view, const char *text, gboolean select, int *decoding) {
  // Returns 1 when view is not a text view and 0 otherwise. Unreadable input is no error here: the
  // repaired text is shown and decoding reports it.
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), 1);
  GtkTextBuffer *tbuf = view_buffer_of(view);
  char *utf = text_to_valid_utf8(text, -1, decoding);
  gtk_text_buffer_set_text(tbuf, utf, -1);
  g_free(utf);
  if (select) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(tbuf, &start, &end);
    gtk_text_buffer_select_range(tbuf, &start, &end);
  }
  return 0;
}

void textview_set_text(GtkWidget *view, const char *text) {
  real_textview_set_text(view, text, FALSE, nullptr);
}

void textview_set_text_selected(GtkWidget *view, const char *text) {
  real_textview_set_text(view, text, TRUE, nullptr);
}

void textview_append_text(GtkWidget *view, const char *text) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkTextBuffer *tbuf = view_buffer_of(view);
  char *utf = text_to_valid_utf8(text, -1, nullptr);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  gtk_text_buffer_insert(tbuf, &end, utf, -1);
  g_free(utf);
}

// Inserts at the cursor and leaves a selection in place, unlike text_paste, which deletes it
// first.
void textview_insert_text(GtkWidget *view, const char *text) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  char *utf = text_to_valid_utf8(text, -1, nullptr);
  gtk_text_buffer_insert_at_cursor(view_buffer_of(view), utf, -1);
  g_free(utf);
}

void textview_clear_text(GtkWidget *view) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  gtk_text_buffer_set_text(view_buffer_of(view), "", 0);
}

void real_textview_add_colorized(GtkWidget *view, const char *text, gboolean at_end,
                                 gboolean skip_head) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextIter iter;
  if (at_end) {
    gtk_text_buffer_get_end_iter(tbuf, &iter);
  } else {
    gtk_text_buffer_get_start_iter(tbuf, &iter);
  }
  char *utf = text_to_valid_utf8(text, -1, nullptr);

  // Text with any carriage return takes this path as a whole and goes in without colours.
  if (strchr(utf, '\r') != nullptr) {
    // Progress output overwriting its own line: show the final state.
    char *plain = unctrlr(utf);
    gtk_text_buffer_insert(tbuf, &iter, plain, -1);
    g_free(plain);
    g_free(utf);
    return;
  }

  GtkTextTag *blue = find_tag(tbuf, "bluetext");
  // The output tag is used for views marked with "console" data; in others plain output stays
  // untagged.
  GtkTextTag *other =
      g_object_get_data(G_OBJECT(view), "console") != nullptr ? find_tag(tbuf, "output") : nullptr;
  RunInserter ins(tbuf, &iter);
  int n_skip = skip_head ? 2 : 0;
  bool prev_empty = false;
  bool in_comment = false;
  bool continued = false; // the previous echoed command line ended with a backslash

  for_each_line(utf, [&](std::string_view line) {
    if (n_skip > 0) {
      n_skip--;
      return;
    }
    // Of several empty lines in a row one is kept. A line with spaces in it is not empty in this
    // sense, and a dropped line leaves the comment and continuation state as it was.
    bool empty = line == "\n";
    if (empty && prev_empty) {
      return;
    }
    prev_empty = empty;

    bool is_blue = false;
    bool has_close = line.find("*/") != std::string_view::npos;
    bool echoed = !line.empty() && (line[0] == '>' || line[0] == '?' || line[0] == '#');
    // An open comment is tested first, so a line inside it that starts with ? or > is not taken
    // for a command. The line holding the closing mark is still blue.
    if (in_comment) {
      is_blue = true;
      // A comment opened and closed on one line leaves in_comment false, so the next line is
      // judged afresh.
      in_comment = !has_close;
    } else if (line.substr(0, 2) == "/*") {
      is_blue = true;
      in_comment = !has_close;
    } else if (echoed || continued) {
      is_blue = true;
    }
    // A command echoed across several lines stays blue to its last line.
    continued = is_blue && !in_comment && (echoed || continued) && ends_with_backslash(line);
    ins.add(line, is_blue ? blue : other);
  });
  // Writes the last run. The run holds its own copy of the lines, but utf must live until
  // for_each_line is done, as the lines are views into it.
  ins.flush();
  g_free(utf);
}

void textview_set_text_colorized(GtkWidget *view, const char *text) {
  real_textview_add_colorized(view, text, FALSE, FALSE);
}

void textview_append_text_colorized(GtkWidget *view, const char *text, int skip_head) {
  real_textview_add_colorized(view, text, TRUE, skip_head ? TRUE : FALSE);
}

// Replaces the marks <@ok> and <@fail> by translated words in green and red. "Test: <@ok>\n"
// becomes "Test: ", a green word and the newline. The text goes in at the start of the buffer and
// nothing is cleared first.
void textview_set_text_report(GtkWidget *view, const char *text) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  char *utf = text_to_valid_utf8(text, -1, nullptr);
  std::string_view s(utf);
  GtkTextTag *green = find_tag(tbuf, "greentext");
  GtkTextTag *red = find_tag(tbuf, "redtext");
  size_t i = 0;
  while (i < s.size()) {
    // i is the first byte not yet inserted and at the next possible mark. Each branch inserts what
    // lies between them and moves i past what it consumed, so the loop always advances.
    size_t at = s.find("<@", i);
    if (at == std::string_view::npos) {
      insert_tagged(tbuf, &iter, s.substr(i), nullptr);
      break;
    }
    std::string_view rest = s.substr(at);
    if (rest.substr(0, 5) == "<@ok>") {
      insert_tagged(tbuf, &iter, s.substr(i, at - i), nullptr);
      insert_tagged(tbuf, &iter, _("OK"), green);
      i = at + 5;
    } else if (rest.substr(0, 7) == "<@fail>") {
      insert_tagged(tbuf, &iter, s.substr(i, at - i), nullptr);
      insert_tagged(tbuf, &iter, _("failed"), red);
      i = at + 7;
    } else {
      // Not one of our marks: copied as it stands.
      insert_tagged(tbuf, &iter, s.substr(i, at + 2 - i), nullptr);
      i = at + 2;
    }
  }
  g_free(utf);
}

// Turns each marked value into a coloured link. The tag does the linking: its name is the target
// and its "page" data the kind of link, so handlers can work from the tag under the pointer. A
// value "A;B/C" shows A and makes a tag named B/C for the series page.
void textview_set_text_dbsearch(ViewerWindow *vwin, const char *text) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  constexpr std::string_view OPEN = "<@dbn=\"";
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(tbuf);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  char *utf = text_to_valid_utf8(text, -1, nullptr);
  std::string_view s(utf);
  size_t i = 0;
  while (i < s.size()) {
    size_t at = s.find(OPEN, i);
    // A failed search is passed along as npos, so a missing opening mark and a missing closing
    // quote both end in the one test below, which inserts the rest as plain text.
    size_t vstart = at == std::string_view::npos ? at : at + OPEN.size();
    size_t close = vstart == std::string_view::npos ? vstart : s.find('"', vstart);
    if (close == std::string_view::npos) {
      insert_tagged(tbuf, &iter, s.substr(i), nullptr);
      break;
    }
    insert_tagged(tbuf, &iter, s.substr(i, at - i), nullptr);
    std::string value(s.substr(vstart, close - vstart));
    std::string shown, name;
    int page;
    size_t semi = value.find(';');
    if (semi != std::string::npos) {
      shown = value.substr(0, semi);
      name = value.substr(semi + 1);
      page = HELP_PAGE_DBN_SERIES;
    } else if (value == "_NEXT_") {
      shown = _("Next results");
      name = value;
      page = HELP_PAGE_DBN_NEXT;
    } else {
      shown = name = value;
      page = HELP_PAGE_DBN_DATASET;
    }
    // Tag names must be unique within a table, so a target that occurs again reuses its first tag,
    // along with the page stored then.
    GtkTextTag *tag = gtk_text_tag_table_lookup(table, name.c_str());
    if (tag == nullptr) {
      tag = gtk_text_buffer_create_tag(tbuf, name.c_str(), "foreground", blue_for_text(), nullptr);
      g_object_set_data(G_OBJECT(tag), "page", GINT_TO_POINTER(page));
    }
    insert_tagged(tbuf, &iter, shown, tag);
    // Resume after the closing quote and the ">" that follows it.
    i = std::min(close + 2, s.size());
  }
  g_free(utf);
}

void textview_add_processing_message(GtkWidget *view) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkTextBuffer *tbuf = view_buffer_of(view);
  // A second call replaces the first message instead of stacking marks.
  textview_delete_processing_message(view);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  // The mark has left gravity, so it stays before the message inserted at that spot. The stop mark
  // is made after the insertion, also with left gravity, so output appended later falls outside
  // the range that is deleted.
  gtk_text_buffer_create_mark(tbuf, "pstart", &end, TRUE);
  insert_tagged(tbuf, &end, _("processing...\n"), find_tag(tbuf, "redtext"));
  GtkTextMark *stop = gtk_text_buffer_create_mark(tbuf, "pstop", &end, TRUE);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), stop);
}

// Deletes the text between the two marks and then the marks, so a second call, or one with no
// message shown, finds none and does nothing.
void textview_delete_processing_message(GtkWidget *view) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextMark *m0 = gtk_text_buffer_get_mark(tbuf, "pstart");
  GtkTextMark *m1 = gtk_text_buffer_get_mark(tbuf, "pstop");
  if (m0 == nullptr || m1 == nullptr) {
    return;
  }
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(tbuf, &a, m0);
  gtk_text_buffer_get_iter_at_mark(tbuf, &b, m1);
  gtk_text_buffer_delete(tbuf, &a, &b);
  gtk_text_buffer_delete_mark(tbuf, m0);
  gtk_text_buffer_delete_mark(tbuf, m1);
}

// Inserts the file at the start of the buffer, coloured by the window's role. Returns 0, 11 when
// the file cannot be read (already shown to the user) or 2 for bad arguments.
int textview_insert_file(ViewerWindow *vwin, const char *fname, int *decoding) {
  if (decoding != nullptr) {
    *decoding = TEXT_UTF8;
  }
  g_return_val_if_fail(vwin != nullptr && fname != nullptr, 2);
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(vwin->text), 2);

  char *contents = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(fname, &contents, &len, nullptr)) {
    file_read_errbox(fname);
    return 11;
  }
  int dec = TEXT_UTF8;
  char *utf = text_to_valid_utf8(contents, static_cast<gssize>(len), &dec);
  g_free(contents);
  if (decoding != nullptr) {
    *decoding = dec;
  }
  // The text is still inserted after this warning. A successful conversion from the locale's
  // character set gives no message and is reported through decoding alone.
  if (dec == TEXT_MADE_VALID) {
    char *disp = g_filename_display_name(fname);
    warnbox_printf(_("%s is not valid UTF-8 and could not be converted: characters that could "
                     "not be read are shown as \xEF\xBF\xBD."),
                   disp);
    g_free(disp);
  }

  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  GtkTextTag *blue = find_tag(tbuf, "bluetext");
  GtkTextTag *red = find_tag(tbuf, "redtext");
  int role = vwin->role;

  if (blue == nullptr && red == nullptr) {
    // A plain buffer: nothing to colour, the text goes in at once.
    gtk_text_buffer_insert(tbuf, &iter, utf, -1);
    g_free(utf);
    return 0;
  }

  RunInserter ins(tbuf, &iter);
  bool prev_backslash = false;
  for_each_line(utf, [&](std::string_view line) {
    GtkTextTag *tag = nullptr;
    char c = line.empty() ? '\0' : line[0];
    if (role == ROLE_DOC_VIEW) {
      if (c == '?' || c == '#') {
        tag = blue;
      }
    } else if (c == '?') {
      tag = role == ROLE_CONSOLE ? red : blue;
    } else if (c == '#' || (role == ROLE_SCRIPT_OUTPUT && prev_backslash)) {
      tag = blue;
    }
    prev_backslash = ends_with_backslash(line);
    ins.add(line, tag);
  });
  ins.flush();
  g_free(utf);
  return 0;
}

// Compacts the text in place. dst never gets ahead of src, so no unread character is overwritten,
// and the text can only get shorter. Invalid UTF-8 is left untouched, since stepping through it by
// character could run past its end.
void text_delete_invisibles(char *text) {
  if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) {
    return;
  }
  char *dst = text;
  const char *src = text;
  while (*src != '\0') {
    const char *next = g_utf8_next_char(src);
    if (!is_zero_width_format(g_utf8_get_char(src))) {
      memmove(dst, src, static_cast<size_t>(next - src));
      dst += next - src;
    }
    src = next;
  }
  *dst = '\0';
}

void text_paste(GtkWidget *, ViewerWindow *vwin) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  GtkClipboard *cb = gtk_widget_get_clipboard(vwin->text, GDK_SELECTION_CLIPBOARD);
  char *text = gtk_clipboard_wait_for_text(cb);
  if (text == nullptr) {
    return;
  }
  text_delete_invisibles(text);
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  gboolean editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(vwin->text));
  // Grouping the deletion and the insertion as one user action lets a single undo restore the
  // replaced selection.
  gtk_text_buffer_begin_user_action(tbuf);
  // The interactive calls respect tags that make text read-only; editable is the default where no
  // tag decides.
  gtk_text_buffer_delete_selection(tbuf, TRUE, editable);
  gtk_text_buffer_insert_interactive_at_cursor(tbuf, text, -1, editable);
  gtk_text_buffer_end_user_action(tbuf);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(vwin->text), gtk_text_buffer_get_insert(tbuf));
  g_free(text);
}

// Mimics a terminal: a carriage return moves back to the start of the line without erasing it, and
// later characters overwrite one by one. "10%\r50%\n" gives "50%\n", while "100%\r5%" gives
// "5%0%", the old tail remaining. The result is released with g_free.
char *unctrlr(const char *text) {
  if (text == nullptr) {
    return g_strdup("");
  }
  char *utf = text_to_valid_utf8(text, -1, nullptr);
  std::string out;
  std::u32string line; // the current line, so that overwriting works by character
  size_t pos = 0;
  auto flush_line = [&]() {
    char *s = g_ucs4_to_utf8(reinterpret_cast<const gunichar *>(line.data()),
                             static_cast<glong>(line.size()), nullptr, nullptr, nullptr);
    if (s != nullptr) {
      out += s;
      g_free(s);
    }
    line.clear();
    pos = 0;
  };
  for (const char *p = utf; *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == '\r') {
      // Just the position is reset. In CR LF line ends the newline follows at once, so the line is
      // kept complete.
      pos = 0;
    } else if (c == '\n') {
      flush_line();
      out += '\n';
    } else {
      if (pos < line.size()) {
        line[pos] = c;
      } else {
        line.push_back(c);
      }
      pos++;
    }
  }
  // The last line may lack a newline and would otherwise be lost; no newline is added to it.
  flush_line();
  g_free(utf);
  return g_strdup(out.c_str());
}

// Joins the paragraph around the cursor into one line and breaks it anew at up to 72 characters. A
// paragraph is a run of lines bounded by blank lines or the ends of the buffer, and its
// indentation and inner line breaks are not kept.
void textview_format_paragraph(GtkWidget *view) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextIter pos;
  gtk_text_buffer_get_iter_at_mark(tbuf, &pos, gtk_text_buffer_get_insert(tbuf));

  // This search just establishes that the cursor's line holds some text; pos is not moved, as the
  // paragraph is found by line number.
  if (iter_on_blank(&pos)) {
    // Find text on the cursor's line, forward first, then backward.
    GtkTextIter f = pos;
    bool found = false;
    while (!gtk_text_iter_ends_line(&f) && iter_on_blank(&f)) {
      gtk_text_iter_forward_char(&f);
    }
    if (!gtk_text_iter_ends_line(&f) && !iter_on_blank(&f)) {
      found = true;
    } else {
      GtkTextIter b = pos;
      while (!gtk_text_iter_starts_line(&b)) {
        gtk_text_iter_backward_char(&b);
        if (!iter_on_blank(&b)) {
          found = true;
          break;
        }
      }
    }
    if (!found) {
      return; // a blank line: no paragraph here
    }
  }

  int line = gtk_text_iter_get_line(&pos);
  int first = line, last = line;
  int n_lines = gtk_text_buffer_get_line_count(tbuf);
  while (first > 0 && !line_is_blank(tbuf, first - 1)) {
    first--;
  }
  while (last + 1 < n_lines && !line_is_blank(tbuf, last + 1)) {
    last++;
  }
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_line(tbuf, &start, first);
  gtk_text_buffer_get_iter_at_line(tbuf, &end, last);
  if (!gtk_text_iter_ends_line(&end)) {
    gtk_text_iter_forward_to_line_end(&end);
  }
  char *para = gtk_text_buffer_get_text(tbuf, &start, &end, FALSE);
  if (all_blank(para)) {
    g_free(para);
    return;
  }
  std::string reflowed = break_lines(collapse_spaces(para));
  g_free(para);

  gtk_text_buffer_begin_user_action(tbuf);
  // GTK sets both iterators to the place of the deletion, so start remains valid for the
  // insertion. The user action makes the two changes one undo step.
  gtk_text_buffer_delete(tbuf, &start, &end);
  gtk_text_buffer_insert(tbuf, &start, reflowed.c_str(), -1);
  gtk_text_buffer_end_user_action(tbuf);
}

// Cursor and scrolling

namespace {

// Puts the cursor of view's buffer tbuf at it and scrolls the view to show it.
void place_cursor_in_view(GtkWidget *view, GtkTextBuffer *tbuf, const GtkTextIter *it) {
  gtk_text_buffer_place_cursor(tbuf, it);
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(view), gtk_text_buffer_get_insert(tbuf), 0.0, FALSE, 0,
                               0);
}

} // namespace

void cursor_to_top(ViewerWindow *vwin) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(tbuf, &start);
  place_cursor_in_view(vwin->text, tbuf, &start);
}

// Moves the cursor without scrolling; scroll_to_foot does the reverse.
void cursor_to_end(ViewerWindow *vwin) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  gtk_text_buffer_place_cursor(tbuf, &end);
}

void scroll_to_foot(ViewerWindow *vwin) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  // An unnamed temporary mark serves as the scroll target, so the cursor and any selection stay
  // where they are.
  GtkTextMark *m = gtk_text_buffer_create_mark(tbuf, nullptr, &end, FALSE);
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(vwin->text), m, 0.0, FALSE, 0, 0);
  gtk_text_buffer_delete_mark(tbuf, m);
}

void cursor_to_mark(ViewerWindow *vwin, GtkTextMark *mark) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  g_return_if_fail(GTK_IS_TEXT_MARK(mark));
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(tbuf, &it, mark);
  gtk_text_buffer_place_cursor(tbuf, &it);
  // Alignment is on, with 0.1 as the vertical place, so the mark's line lands about a tenth of the
  // way down the view and some text above it stays visible.
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(vwin->text), mark, 0.0, TRUE, 0, 0.1);
}

void scroll_to_line(ViewerWindow *vwin, int line) {
  g_return_if_fail(vwin != nullptr);
  g_return_if_fail(GTK_IS_TEXT_VIEW(vwin->text));
  GtkTextBuffer *tbuf = view_buffer_of(vwin->text);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(tbuf, &it, line > 0 ? line - 1 : 0);
  place_cursor_in_view(vwin->text, tbuf, &it);
}

// Takes a line counted from 0, treats a negative one as the first, and does not scroll. Returns 1
// if view is not a text view.
int textview_set_cursor_at_line(GtkWidget *view, int line) {
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(view), 1);
  GtkTextBuffer *tbuf = view_buffer_of(view);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(tbuf, &it, line > 0 ? line : 0);
  gtk_text_buffer_place_cursor(tbuf, &it);
  return 0;
}

void text_set_cursor(GtkWidget *view, int type) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GdkWindow *win = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
  if (win == nullptr) {
    return; // not realized yet
  }
  // 0 restores the default cursor, which means the GDK cursor type numbered 0 cannot be asked for
  // through this function.
  if (type == 0) {
    gdk_window_set_cursor(win, nullptr);
    return;
  }
  GdkDisplay *display = gtk_widget_get_display(view);
  if (type == HELP_QUERY_CURSOR) {
    if (query_cursor == nullptr) {
      query_cursor = gdk_cursor_new_for_display(display, GDK_QUESTION_ARROW);
    }
    gdk_window_set_cursor(win, query_cursor);
    return;
  }
  GdkCursor *c = gdk_cursor_new_for_display(display, static_cast<GdkCursorType>(type));
  gdk_window_set_cursor(win, c);
  // The window keeps its own reference to the cursor, so the one obtained here is given up.
  if (c != nullptr) {
    g_object_unref(c);
  }
}

// Undo

void text_undo(GtkWidget *, ViewerWindow *vwin) {
  // A window without a source buffer is treated like one with an empty undo history: the user gets
  // the message and nothing changes.
  if (vwin != nullptr && vwin->source_buffer != nullptr &&
      gtk_source_buffer_can_undo(vwin->source_buffer)) {
    gtk_source_buffer_undo(vwin->source_buffer);
  } else {
    warnbox(_("No undo information available"));
  }
}

void text_redo(GtkWidget *, ViewerWindow *vwin) {
  if (vwin != nullptr && vwin->source_buffer != nullptr &&
      gtk_source_buffer_can_redo(vwin->source_buffer)) {
    gtk_source_buffer_redo(vwin->source_buffer);
  } else {
    warnbox(_("No redo information available"));
  }
}

// Shows no message, so it suits deciding whether an undo item should be active.
gboolean text_can_undo(ViewerWindow *vwin) {
  return vwin != nullptr && vwin->source_buffer != nullptr &&
         gtk_source_buffer_can_undo(vwin->source_buffer);
}
