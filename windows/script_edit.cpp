// Editing commands of the script editors: keys, smart Enter and Tab by the
// statement structure of tolmo, automatic brackets, foreign blocks, the script
// popup with its region commands, and folded regions.
#include "windows/script_edit.h"

#include <cstring>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n.h>
#include <gtksourceview/gtksource.h>
#include <vemzo/print.h>
#include <vemzo/textutil.h>

#include "commands/scripts.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/prefsdlg.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "windows/completions.h"
#include "windows/helpsys.h"
#include "windows/tabwin.h"
#include "windows/textlinks.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

namespace {

constexpr const char *PLACEHOLDER = "hidden region\n";
// Words of statements are compared by their first eight characters, which
// is enough for every block word ("function", "restrict").
constexpr size_t WORD_MAX = 8;

bool is_editor_role(int role) {
  return role == ROLE_SCRIPT_EDITOR || role == ROLE_FUNC_CODE_EDITOR ||
         role == ROLE_PKG_SAMPLE_EDITOR;
}

bool is_script_role(int role) {
  return is_editor_role(role) || role == ROLE_SCRIPT_VIEW || role == ROLE_PKG_CODE ||
         role == ROLE_PKG_SAMPLE;
}

bool is_foreign_role(int role) {
  return role >= ROLE_GNUPLOT_EDITOR && role <= ROLE_LPSOLVE_EDITOR;
}

int tab_width() {
  return tabwidth > 0 ? tabwidth : 4;
}

GtkTextBuffer *buffer_of(GtkWidget *view) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

// ---- Lines and words ----------------------------------------------------------

std::string line_text(GtkTextBuffer *buf, int line) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_line(buf, &a, line);
  if (gtk_text_iter_get_line(&a) != line)
    return "";
  b = a;
  if (!gtk_text_iter_ends_line(&b))
    gtk_text_iter_forward_to_line_end(&b);
  char *s = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
  std::string out = s;
  g_free(s);
  return out;
}

bool is_blank_text(const std::string &s) {
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

int leading_width(const std::string &s) {
  int w = 0;
  for (char c : s) {
    if (c == ' ')
      w++;
    else if (c == '\t')
      w += tab_width();
    else
      break;
  }
  return w;
}

size_t leading_chars(const std::string &s) {
  size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t'))
    n++;
  return n;
}

char last_nonblank(const std::string &s) {
  size_t k = s.find_last_not_of(" \t\r\n");
  return k == std::string::npos ? '\0' : s[k];
}

bool ends_continued(const std::string &s) {
  char c = last_nonblank(s);
  return c == '\\' || c == ',';
}

// A statement line that goes on in the next line (a comment never does).
bool continues(const std::string &s) {
  return s[leading_chars(s)] != '#' && ends_continued(s);
}

// The word a statement line starts with: for "name <- word ..." the word
// after the arrow; a comment's word keeps its "#". A word is cut where a
// character other than a letter, digit or underscore follows ("if(x)" is
// "if"), and at eight characters.
std::string statement_word(const std::string &line) {
  std::vector<std::string> toks;
  size_t i = 0;
  while (toks.size() < 3 && i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      i++;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t')
      j++;
    if (j > i)
      toks.emplace_back(line.substr(i, j - i));
    i = j;
  }
  if (toks.empty())
    return "";
  std::string w = toks.size() == 3 && toks[1] == "<-" ? toks[2] : toks[0];
  if (w[0] != '#') {
    size_t k = 0;
    while (k < w.size() && (g_ascii_isalnum(w[k]) || w[k] == '_'))
      k++;
    w.resize(k);
  }
  if (w.size() > WORD_MAX)
    w.resize(WORD_MAX);
  return w;
}

bool is_fold_tag(GtkTextTag *tag) {
  return text_tag_is_fold_placeholder(tag) != FALSE;
}

// The fold's tag of the placeholder text at it, or null.
GtkTextTag *fold_tag_at(const GtkTextIter *it) {
  GSList *tags = gtk_text_iter_get_tags(it);
  GtkTextTag *fold = nullptr;
  for (GSList *l = tags; l != nullptr; l = l->next)
    if (is_fold_tag(GTK_TEXT_TAG(l->data)))
      fold = GTK_TEXT_TAG(l->data);
  g_slist_free(tags);
  return fold;
}

// A folded region's placeholder line: the line starts inside its tag.
bool line_is_placeholder(GtkTextBuffer *buf, int line) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(buf, &it, line);
  return fold_tag_at(&it) != nullptr;
}

struct PrevStatement {
  std::string word;
  int indent = 0;
  bool continued = false;
};

// The statement before line `line`, walking up past blank lines and the
// continuation lines of longer statements.
PrevStatement previous_statement(GtkTextBuffer *buf, int line) {
  PrevStatement ps;
  bool decided = false;
  for (int k = line - 1; k >= 0; k--) {
    if (line_is_placeholder(buf, k))
      continue;
    std::string s = line_text(buf, k);
    if (is_blank_text(s))
      continue;
    std::string word = statement_word(s);
    if (!decided) {
      ps.continued = continues(s);
      decided = true;
    }
    if (k > 0 && continues(line_text(buf, k - 1)))
      continue; // a continuation line: its statement starts higher up
    ps.word = word;
    ps.indent = leading_width(s);
    if (word == "function") {
      size_t open = s.find('(');
      if (open != std::string::npos && s.find(')', open) == std::string::npos)
        ps.indent = static_cast<int>(open) - 1;
    }
    if (word == "function" && line > 0 && last_nonblank(line_text(buf, line - 1)) == ')')
      ps.indent = 0;
    return ps;
  }
  return ps;
}

// How many spaces deeper (or less deep) than prev_word's line the line of
// this_word goes; with this_word empty, the line after prev_word's. The
// levels start well above zero so that a closing word is not cut off at
// the library's floor of zero.
int incremental_leading_spaces(const std::string &prev_word, const std::string &this_word) {
  if (prev_word.empty())
    return 0;
  constexpr int BASE = 64;
  int this_level = BASE, next_level = BASE;
  adjust_indent(prev_word.c_str(), &this_level, &next_level);
  if (this_word.empty())
    return (next_level - this_level) * tab_width();
  int prev_level = this_level;
  adjust_indent(this_word.c_str(), &this_level, &next_level);
  return (this_level - prev_level) * tab_width();
}

// The indentation line `line` should have by the statements above it.
int target_indent(GtkTextBuffer *buf, int line) {
  PrevStatement ps = previous_statement(buf, line);
  std::string this_word = statement_word(line_text(buf, line));
  int target = ps.indent + (ps.continued ? 2 : incremental_leading_spaces(ps.word, this_word));
  return target < 0 ? 0 : target;
}

// Replaces the leading blanks of line `line` by n spaces.
void set_line_indent(GtkTextBuffer *buf, int line, int n) {
  std::string s = line_text(buf, line);
  size_t lead = leading_chars(s);
  if (static_cast<int>(lead) == n && s.compare(0, lead, std::string(n, ' ')) == 0)
    return;
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_line(buf, &a, line);
  b = a;
  gtk_text_iter_forward_chars(&b, static_cast<int>(lead));
  if (lead > 0)
    gtk_text_buffer_delete(buf, &a, &b);
  if (n > 0)
    gtk_text_buffer_insert(buf, &a, std::string(n, ' ').c_str(), n);
}

int cursor_line(GtkTextBuffer *buf, GtkTextIter *it) {
  gtk_text_buffer_get_iter_at_mark(buf, it, gtk_text_buffer_get_insert(buf));
  return gtk_text_iter_get_line(it);
}

// ---- Smart Enter and Tab --------------------------------------------------------

// Re-indents the cursor's line; unless only_this_line, breaks the line at
// the cursor and indents the new line by the same rule. One undo step.
void smart_enter(GtkWidget *view, bool only_this_line) {
  GtkTextBuffer *buf = buffer_of(view);
  GtkTextIter it;
  int line = cursor_line(buf, &it);
  gtk_text_buffer_begin_user_action(buf);
  set_line_indent(buf, line, target_indent(buf, line));
  if (!only_this_line) {
    gtk_text_buffer_get_iter_at_mark(buf, &it, gtk_text_buffer_get_insert(buf));
    gtk_text_buffer_insert(buf, &it, "\n", 1);
    set_line_indent(buf, line + 1, target_indent(buf, line + 1));
    gtk_text_buffer_get_iter_at_line(buf, &it, line + 1);
    std::string s = line_text(buf, line + 1);
    gtk_text_iter_forward_chars(&it, static_cast<int>(leading_chars(s)));
    gtk_text_buffer_place_cursor(buf, &it);
  }
  gtk_text_buffer_end_user_action(buf);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), gtk_text_buffer_get_insert(buf));
}

bool two_chars_before_are_word(const std::string &before) {
  size_t n = before.size();
  return n >= 2 && !g_ascii_isspace(before[n - 1]) && !g_ascii_isspace(before[n - 2]);
}

std::string text_before_cursor(GtkTextBuffer *buf) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(buf, &b, gtk_text_buffer_get_insert(buf));
  a = b;
  gtk_text_iter_set_line_offset(&a, 0);
  char *s = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
  std::string out = s;
  g_free(s);
  return out;
}

// 1 when Tab re-indented the line (cursor in its leading blanks); 0 when it
// is left to the view, *want_completion telling whether completion on
// demand would have something to complete.
int maybe_insert_smart_tab(GtkWidget *view, bool *want_completion) {
  *want_completion = false;
  GtkTextBuffer *buf = buffer_of(view);
  if (gtk_text_buffer_get_has_selection(buf))
    return 0;
  std::string before = text_before_cursor(buf);
  if (!is_blank_text(before)) {
    *want_completion = tolmo_completion == 2 && two_chars_before_are_word(before);
    return 0;
  }
  GtkTextIter it;
  int line = cursor_line(buf, &it);
  gtk_text_buffer_begin_user_action(buf);
  set_line_indent(buf, line, target_indent(buf, line));
  gtk_text_buffer_end_user_action(buf);
  gtk_text_buffer_get_iter_at_line(buf, &it, line);
  gtk_text_iter_forward_chars(&it, static_cast<int>(leading_chars(line_text(buf, line))));
  gtk_text_buffer_place_cursor(buf, &it);
  return 1;
}

// ---- Folded regions --------------------------------------------------------------

void set_n_hidden(GtkTextBuffer *buf, int n) {
  g_object_set_data(G_OBJECT(buf), "n_hidden", GINT_TO_POINTER(n < 0 ? 0 : n));
}

int get_n_hidden(GtkTextBuffer *buf) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(buf), "n_hidden"));
}

// A placeholder's text goes in and out outside the undo history: an undo
// must never bring one back as a line of the script (the history is cleared).
void begin_fold_change(GtkTextBuffer *buf) {
  if (GTK_SOURCE_IS_BUFFER(buf))
    gtk_source_buffer_begin_not_undoable_action(GTK_SOURCE_BUFFER(buf));
}

void end_fold_change(GtkTextBuffer *buf) {
  if (GTK_SOURCE_IS_BUFFER(buf))
    gtk_source_buffer_end_not_undoable_action(GTK_SOURCE_BUFFER(buf));
}

// Undoes one fold: the placeholder (where still present) goes, the folded
// text is shown again. The buffer's modified state is kept: folding is a
// way of looking at the text, not a change of it.
void reveal_fold(GtkTextBuffer *buf, GtkTextTag *tag) {
  auto *m1 = static_cast<GtkTextMark *>(g_object_get_data(G_OBJECT(tag), "mark1"));
  auto *m2 = static_cast<GtkTextMark *>(g_object_get_data(G_OBJECT(tag), "mark2"));
  g_return_if_fail(m1 != nullptr && m2 != nullptr);
  // no longer a fold from here on, so the deletion below does not come back
  // here through the guard
  g_object_set_data(G_OBJECT(tag), "mark1", nullptr);
  g_object_set_data(G_OBJECT(tag), "mark2", nullptr);
  gboolean modified = gtk_text_buffer_get_modified(buf);
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(buf, &a, m1);
  // the placeholder stands just before the folded text
  GtkTextIter p = a;
  if (gtk_text_iter_backward_char(&p) && gtk_text_iter_has_tag(&p, tag)) {
    if (!gtk_text_iter_starts_tag(&p, tag))
      gtk_text_iter_backward_to_tag_toggle(&p, tag);
    begin_fold_change(buf);
    gtk_text_buffer_delete(buf, &p, &a);
    end_fold_change(buf);
  }
  gtk_text_buffer_get_iter_at_mark(buf, &a, m1);
  gtk_text_buffer_get_iter_at_mark(buf, &b, m2);
  gtk_text_buffer_remove_tag_by_name(buf, "hidden", &a, &b);
  gtk_text_buffer_delete_mark(buf, m1);
  gtk_text_buffer_delete_mark(buf, m2);
  gtk_text_tag_table_remove(gtk_text_buffer_get_tag_table(buf), tag);
  set_n_hidden(buf, get_n_hidden(buf) - 1);
  gtk_text_buffer_set_modified(buf, modified);
}

// A viewer that had no unsaved change has none after a fold or a reveal.
void keep_unchanged(ViewerWindow *vwin, bool was_changed) {
  if (vwin != nullptr && !was_changed && (vwin->flags & VWIN_FLAG_CHANGED))
    mark_vwin_content_saved(vwin);
}

std::vector<GtkTextTag *> fold_tags(GtkTextBuffer *buf) {
  std::vector<GtkTextTag *> out;
  gtk_text_tag_table_foreach(
      gtk_text_buffer_get_tag_table(buf),
      [](GtkTextTag *tag, gpointer data) {
        if (is_fold_tag(tag))
          static_cast<std::vector<GtkTextTag *> *>(data)->push_back(tag);
      },
      &out);
  return out;
}

// Shows again every fold whose text or placeholder meets [start, end]
// (every fold for NULL iterators).
void reveal_folds_in(GtkTextBuffer *buf, GtkTextMark *start, GtkTextMark *end) {
  for (GtkTextTag *tag : fold_tags(buf)) {
    if (start != nullptr && end != nullptr) {
      GtkTextIter a, b, f1, f2;
      gtk_text_buffer_get_iter_at_mark(buf, &a, start);
      gtk_text_buffer_get_iter_at_mark(buf, &b, end);
      gtk_text_buffer_get_iter_at_mark(
          buf, &f1, static_cast<GtkTextMark *>(g_object_get_data(G_OBJECT(tag), "mark1")));
      gtk_text_buffer_get_iter_at_mark(
          buf, &f2, static_cast<GtkTextMark *>(g_object_get_data(G_OBJECT(tag), "mark2")));
      // the placeholder line is part of the fold
      gtk_text_iter_backward_chars(&f1, static_cast<int>(std::strlen(PLACEHOLDER)));
      if (gtk_text_iter_compare(&f2, &a) < 0 || gtk_text_iter_compare(&f1, &b) > 0)
        continue;
    }
    reveal_fold(buf, tag);
  }
}

// A fold whose placeholder has gone (undo, a deletion) shows its text again,
// so nothing stays invisible without a way to show it.
void fold_guard(GtkTextBuffer *buf, GtkTextIter *, GtkTextIter *, gpointer) {
  for (GtkTextTag *tag : fold_tags(buf)) {
    auto *m1 = static_cast<GtkTextMark *>(g_object_get_data(G_OBJECT(tag), "mark1"));
    GtkTextIter p;
    gtk_text_buffer_get_iter_at_mark(buf, &p, m1);
    if (!gtk_text_iter_backward_char(&p) || !gtk_text_iter_has_tag(&p, tag))
      reveal_fold(buf, tag);
  }
}

// The text of [a, b] with folded text included and placeholders left out.
std::string unfolded_text(GtkTextBuffer *buf, const GtkTextIter *a, const GtkTextIter *b) {
  std::string out;
  GtkTextIter it = *a;
  while (gtk_text_iter_compare(&it, b) < 0) {
    GtkTextIter next = it;
    GtkTextTag *fold = fold_tag_at(&it);
    if (fold != nullptr) {
      gtk_text_iter_forward_to_tag_toggle(&next, fold);
    } else {
      gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
      if (gtk_text_iter_compare(&next, b) > 0)
        next = *b;
      char *s = gtk_text_buffer_get_slice(buf, &it, &next, TRUE);
      // child anchors aside, a slice is the text
      out += s;
      g_free(s);
    }
    if (gtk_text_iter_equal(&next, &it))
      break;
    it = next;
  }
  return out;
}

bool selection_meets_fold(GtkTextBuffer *buf, GtkTextIter *a, GtkTextIter *b) {
  if (get_n_hidden(buf) < 1 || !gtk_text_buffer_get_selection_bounds(buf, a, b))
    return false;
  char *vis = gtk_text_buffer_get_text(buf, a, b, FALSE);
  char *all = gtk_text_buffer_get_text(buf, a, b, TRUE);
  bool meets = std::strcmp(vis, all) != 0;
  // a placeholder is known by its tag: a user's line may read the same
  for (GtkTextIter it = *a; !meets && gtk_text_iter_compare(&it, b) < 0;) {
    meets = fold_tag_at(&it) != nullptr;
    if (!gtk_text_iter_forward_to_tag_toggle(&it, nullptr))
      break;
  }
  g_free(vis);
  g_free(all);
  return meets;
}

// Copying takes the folded text along (and not the placeholders).
void fold_copy(GtkTextView *view, gpointer) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(view);
  GtkTextIter a, b;
  if (!selection_meets_fold(buf, &a, &b))
    return;
  std::string s = unfolded_text(buf, &a, &b);
  gtk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD),
                         s.c_str(), -1);
  g_signal_stop_emission_by_name(view, "copy-clipboard");
}

// Cutting across a fold first shows the folded text, so what is cut is
// what goes to the clipboard.
void fold_cut(GtkTextView *view, gpointer) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(view);
  GtkTextIter a, b;
  if (!selection_meets_fold(buf, &a, &b))
    return;
  GtkTextMark *ma = gtk_text_buffer_create_mark(buf, nullptr, &a, TRUE);
  GtkTextMark *mb = gtk_text_buffer_create_mark(buf, nullptr, &b, FALSE);
  reveal_folds_in(buf, ma, mb);
  gtk_text_buffer_get_iter_at_mark(buf, &a, ma);
  gtk_text_buffer_get_iter_at_mark(buf, &b, mb);
  gtk_text_buffer_select_range(buf, &a, &b);
  gtk_text_buffer_delete_mark(buf, ma);
  gtk_text_buffer_delete_mark(buf, mb);
}

void ensure_fold_handlers(GtkWidget *view) {
  GtkTextBuffer *buf = buffer_of(view);
  if (g_object_get_data(G_OBJECT(buf), "fold-guard") == nullptr) {
    g_signal_connect_after(buf, "delete-range", G_CALLBACK(fold_guard), nullptr);
    g_object_set_data(G_OBJECT(buf), "fold-guard", GINT_TO_POINTER(1));
  }
  if (g_object_get_data(G_OBJECT(view), "fold-clipboard") == nullptr) {
    g_signal_connect(view, "copy-clipboard", G_CALLBACK(fold_copy), nullptr);
    g_signal_connect(view, "cut-clipboard", G_CALLBACK(fold_cut), nullptr);
    g_object_set_data(G_OBJECT(view), "fold-clipboard", GINT_TO_POINTER(1));
  }
}

// ---- The script popup and its region commands -------------------------------------

// What the script popup's items work on. The iterators are those of the
// moment the popup was built; the marks follow later changes.
struct TextBit {
  ViewerWindow *vwin;
  GtkTextBuffer *buffer;
  GtkTextIter start;
  GtkTextIter end;
  char *chunk;
  int commented;
  gboolean selected;
  int lines; // lines that hold something
  GtkTextMark *mstart;
  GtkTextMark *mend;
};

void textbit_free(gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  if (tb == nullptr)
    return;
  if (!gtk_text_mark_get_deleted(tb->mstart))
    gtk_text_buffer_delete_mark(tb->buffer, tb->mstart);
  if (!gtk_text_mark_get_deleted(tb->mend))
    gtk_text_buffer_delete_mark(tb->buffer, tb->mend);
  g_object_unref(tb->mstart);
  g_object_unref(tb->mend);
  g_object_unref(tb->buffer);
  g_free(tb->chunk);
  g_free(tb);
}

// The lines of a region: a final newline ends the last line (no empty line
// after it).
std::vector<std::string> split_lines(const std::string &s, bool *final_newline) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t e = s.find('\n', i);
    if (e == std::string::npos) {
      out.emplace_back(s.substr(i));
      i = s.size();
    } else {
      out.emplace_back(s.substr(i, e - i));
      i = e + 1;
    }
  }
  *final_newline = !s.empty() && s.back() == '\n';
  if (s.empty())
    out.emplace_back("");
  return out;
}

std::string join_lines(const std::vector<std::string> &lines, bool final_newline) {
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) {
    out += lines[i];
    if (i + 1 < lines.size() || final_newline)
      out += '\n';
  }
  return out;
}

// Replaces the bit's range by text, as one undo step, and selects the new
// text again when the bit was a selection.
void replace_range(TextBit *tb, const std::string &text) {
  GtkTextBuffer *buf = tb->buffer;
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(buf, &a, tb->mstart);
  gtk_text_buffer_get_iter_at_mark(buf, &b, tb->mend);
  char *old = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
  bool same = text == old;
  g_free(old);
  if (same)
    return;
  gtk_text_buffer_begin_user_action(buf);
  gtk_text_buffer_delete(buf, &a, &b);
  gtk_text_buffer_insert(buf, &a, text.c_str(), -1);
  gtk_text_buffer_end_user_action(buf);
  if (tb->selected) {
    gtk_text_buffer_get_iter_at_mark(buf, &a, tb->mstart);
    gtk_text_buffer_get_iter_at_mark(buf, &b, tb->mend);
    gtk_text_buffer_select_range(buf, &a, &b);
  }
}

// The bit's text now, folds in it shown again first.
std::string current_text(TextBit *tb) {
  reveal_folds_in(tb->buffer, tb->mstart, tb->mend);
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(tb->buffer, &a, tb->mstart);
  gtk_text_buffer_get_iter_at_mark(tb->buffer, &b, tb->mend);
  char *s = gtk_text_buffer_get_text(tb->buffer, &a, &b, TRUE);
  std::string out = s;
  g_free(s);
  return out;
}

std::string normalized(const std::string &text) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr)
    return text;
  std::string out = text;
  if (normalize_tolmo(text.c_str(), tab_width(), prn) == 0) {
    char *s = vemzo_print_steal_buffer(prn);
    out = s != nullptr ? s : "";
    g_free(s);
  }
  vemzo_print_destroy(prn);
  return out;
}

size_t count_newlines(const std::string &s) {
  size_t n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

// The region re-indented as it stands in the script: the text before it
// sets the level its first line starts at.
std::string normalize_region(TextBit *tb, const std::string &region) {
  GtkTextIter a, z;
  gtk_text_buffer_get_start_iter(tb->buffer, &z);
  gtk_text_buffer_get_iter_at_mark(tb->buffer, &a, tb->mstart);
  char *p = gtk_text_buffer_get_text(tb->buffer, &z, &a, TRUE);
  std::string prefix = p;
  g_free(p);
  std::string norm = normalized(prefix + region);
  size_t skip = count_newlines(prefix);
  size_t pos = 0;
  for (size_t i = 0; i < skip && pos != std::string::npos; i++) {
    pos = norm.find('\n', pos);
    if (pos != std::string::npos)
      pos++;
  }
  std::string out = pos == std::string::npos ? region : norm.substr(pos);
  if (!region.empty() && region.back() != '\n' && !out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

void comment_or_uncomment_text(GtkWidget *, gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  bool final_nl = false;
  std::vector<std::string> lines = split_lines(current_text(tb), &final_nl);
  for (std::string &l : lines) {
    if (tb->commented == 0) {
      l = "# " + l;
    } else {
      // blank lines of a commented region stay as they are
      size_t h = l.find('#');
      if (h == std::string::npos)
        continue;
      h++;
      if (h < l.size() && l[h] == ' ')
        h++;
      l = l.substr(h);
    }
  }
  replace_range(tb, join_lines(lines, final_nl));
}

void indent_region(GtkWidget *, gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  std::string text = current_text(tb);
  if (smarttab) {
    replace_range(tb, normalize_region(tb, text));
    return;
  }
  int tw = tab_width();
  bool final_nl = false;
  std::vector<std::string> lines = split_lines(text, &final_nl);
  for (std::string &l : lines) {
    int w = leading_width(l);
    int add = tw - w % tw;
    l.insert(0, std::string(add, ' '));
  }
  replace_range(tb, join_lines(lines, final_nl));
}

void unindent_region(GtkWidget *, gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  int tw = tab_width();
  bool final_nl = false;
  std::vector<std::string> lines = split_lines(current_text(tb), &final_nl);
  for (std::string &l : lines) {
    int w = leading_width(l);
    int to = w % tw != 0 ? w - w % tw : w - tw;
    if (to < 0)
      to = 0;
    l = std::string(to, ' ') + l.substr(leading_chars(l));
  }
  replace_range(tb, join_lines(lines, final_nl));
}

void exec_script_text(GtkWidget *, gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  // what runs is what the user sees: folded lines stay out
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(tb->buffer, &a, tb->mstart);
  gtk_text_buffer_get_iter_at_mark(tb->buffer, &b, tb->mend);
  std::string text;
  GtkTextIter it = a;
  while (gtk_text_iter_compare(&it, &b) < 0) {
    int line = gtk_text_iter_get_line(&it);
    GtkTextIter e = it;
    if (!gtk_text_iter_ends_line(&e))
      gtk_text_iter_forward_to_line_end(&e);
    gtk_text_iter_forward_char(&e);
    if (gtk_text_iter_compare(&e, &b) > 0)
      e = b;
    if (!line_is_placeholder(tb->buffer, line)) {
      char *s = gtk_text_buffer_get_text(tb->buffer, &it, &e, FALSE);
      text += s;
      g_free(s);
    }
    if (gtk_text_iter_equal(&e, &it))
      break;
    it = e;
  }
  if (text.empty() || text.back() != '\n')
    text += '\n';
  if (is_editor_role(tb->vwin->role))
    run_native_script(tb->vwin, text.c_str(), nullptr, 0);
  else
    run_script_fragment(tb->vwin, text.c_str());
}

void hide_region(GtkWidget *, gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  GtkTextBuffer *buf = tb->buffer;
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buf);
  if (gtk_text_tag_table_lookup(table, "hidden") == nullptr)
    gtk_text_buffer_create_tag(buf, "hidden", "invisible", TRUE, nullptr);
  reveal_folds_in(buf, tb->mstart, tb->mend);
  gboolean modified = gtk_text_buffer_get_modified(buf);
  bool was_changed = (tb->vwin->flags & VWIN_FLAG_CHANGED) != 0;
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(buf, &a, tb->mstart);
  gtk_text_buffer_get_iter_at_mark(buf, &b, tb->mend);
  // the last line's newline goes with it, so no empty line is left showing
  if (gtk_text_iter_ends_line(&b) && !gtk_text_iter_starts_line(&b) && !gtk_text_iter_is_end(&b))
    gtk_text_iter_forward_char(&b);
  if (gtk_text_iter_equal(&a, &b))
    return;
  gtk_text_buffer_apply_tag_by_name(buf, "hidden", &a, &b);
  GtkTextTag *tag =
      gtk_text_buffer_create_tag(buf, nullptr, "foreground", "gray", "editable", FALSE, nullptr);
  GtkTextMark *m1 = gtk_text_buffer_create_mark(buf, nullptr, &a, FALSE);
  GtkTextMark *m2 = gtk_text_buffer_create_mark(buf, nullptr, &b, FALSE);
  g_object_set_data(G_OBJECT(tag), "mark1", m1);
  g_object_set_data(G_OBJECT(tag), "mark2", m2);
  g_object_set_data(G_OBJECT(tag), "show", GINT_TO_POINTER(1));
  gtk_text_buffer_get_iter_at_mark(buf, &a, m1);
  begin_fold_change(buf);
  // the placeholder goes in before the right-gravity mark, which stays
  // at the folded text
  gtk_text_buffer_insert_with_tags(buf, &a, PLACEHOLDER, -1, tag, nullptr);
  end_fold_change(buf);
  set_n_hidden(buf, get_n_hidden(buf) + 1);
  gtk_text_buffer_get_iter_at_mark(buf, &a, m1);
  gtk_text_buffer_place_cursor(buf, &a);
  gtk_text_buffer_set_modified(buf, modified);
  keep_unchanged(tb->vwin, was_changed);
  ensure_fold_handlers(tb->vwin->text);
  // a click on the placeholder shows the region again
  connect_link_signals(tb->vwin->text, tb->vwin);
}

void indent_script_item(GtkWidget *, gpointer p) {
  auto *tb = static_cast<TextBit *>(p);
  auto_indent_script(tb->vwin->text, tb->vwin);
}

void prefs_item(GtkWidget *, gpointer vwin) {
  if (vemzo_is_editor()) {
    ViewerWindow *v = static_cast<ViewerWindow *>(vwin);
    preferences_dialog(TAB_EDITOR, v != nullptr ? vwin_toplevel(v) : nullptr);
    return;
  }
  warnbox(_("The preferences dialog is not available yet"));
}

void add_item(GtkWidget *menu, const char *label, GCallback cb, gpointer data) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", cb, data);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

TextBit *make_textbit(ViewerWindow *vwin) {
  GtkTextBuffer *buf = buffer_of(vwin->text);
  auto *tb = static_cast<TextBit *>(g_try_malloc0(sizeof(TextBit)));
  if (tb == nullptr)
    return nullptr;
  tb->vwin = vwin;
  tb->buffer = GTK_TEXT_BUFFER(g_object_ref(buf));
  GtkTextIter a, b;
  if (gtk_text_buffer_get_selection_bounds(buf, &a, &b)) {
    tb->selected = TRUE;
    gtk_text_iter_set_line_offset(&a, 0);
    // a selection that ends at a line start stops there
    if (!gtk_text_iter_starts_line(&b) && !gtk_text_iter_ends_line(&b))
      gtk_text_iter_forward_to_line_end(&b);
  } else {
    gtk_text_buffer_get_iter_at_mark(buf, &a, gtk_text_buffer_get_insert(buf));
    gtk_text_iter_set_line_offset(&a, 0);
    b = a;
    if (!gtk_text_iter_ends_line(&b))
      gtk_text_iter_forward_to_line_end(&b);
  }
  tb->start = a;
  tb->end = b;
  tb->mstart = GTK_TEXT_MARK(g_object_ref(gtk_text_buffer_create_mark(buf, nullptr, &a, TRUE)));
  tb->mend = GTK_TEXT_MARK(g_object_ref(gtk_text_buffer_create_mark(buf, nullptr, &b, FALSE)));
  tb->chunk = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
  int lines = 0, comments = 0;
  bool final_nl = false;
  for (const std::string &l : split_lines(tb->chunk, &final_nl)) {
    if (is_blank_text(l))
      continue;
    lines++;
    if (l[leading_chars(l)] == '#')
      comments++;
  }
  tb->commented = comments > 0 && comments < lines ? -1 : comments;
  tb->lines = lines;
  return tb;
}

bool region_has_indented_line(const char *chunk) {
  bool final_nl = false;
  for (const std::string &l : split_lines(chunk, &final_nl))
    if (!l.empty() && (l[0] == ' ' || l[0] == '\t'))
      return true;
  return false;
}

// Who a popup belongs to; the text is watched so that a viewer closed
// before its popup goes is not touched.
struct PopupOwner {
  ViewerWindow *vwin;
  GtkWidget *text;
};

void popup_destroyed(GtkWidget *menu, gpointer p) {
  auto *owner = static_cast<PopupOwner *>(p);
  if (owner->text != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(owner->text), reinterpret_cast<gpointer *>(&owner->text));
    if (owner->vwin->popup == menu)
      owner->vwin->popup = nullptr;
  }
  g_free(owner);
}

} // namespace

// ---- Exported commands and handlers ---------------------------------------------

int in_foreign_land(GtkWidget *view) {
  GtkTextBuffer *buf = buffer_of(view);
  GtkTextIter it;
  int line = cursor_line(buf, &it);
  bool foreign = false;
  for (int k = 0; k <= line; k++) {
    std::string s = line_text(buf, k);
    const char *p = s.c_str() + leading_chars(s);
    if (std::strncmp(p, "foreign ", 8) == 0)
      foreign = true;
    else if (std::strncmp(p, "end foreign", 11) == 0)
      foreign = false;
  }
  return foreign ? 1 : 0;
}

int maybe_insert_auto_bracket(GtkWidget *view, guint keyval) {
  GtkTextBuffer *buf = buffer_of(view);
  if (gtk_text_buffer_get_has_selection(buf))
    return 0;
  const char *pair = keyval == GDK_KEY_parenleft     ? "()"
                     : keyval == GDK_KEY_bracketleft ? "[]"
                     : keyval == GDK_KEY_braceleft   ? "{}"
                                                     : nullptr;
  if (pair == nullptr)
    return 0;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(buf, &it, gtk_text_buffer_get_insert(buf));
  GtkTextIter rest = it;
  while (!gtk_text_iter_ends_line(&rest)) {
    gunichar c = gtk_text_iter_get_char(&rest);
    if (c != ' ' && c != '\t')
      return 0;
    gtk_text_iter_forward_char(&rest);
  }
  gtk_text_buffer_begin_user_action(buf);
  gtk_text_buffer_insert(buf, &it, pair, 2);
  gtk_text_buffer_end_user_action(buf);
  gtk_text_buffer_get_iter_at_mark(buf, &it, gtk_text_buffer_get_insert(buf));
  gtk_text_iter_backward_char(&it);
  gtk_text_buffer_place_cursor(buf, &it);
  return 1;
}

gboolean script_bracket_handler(GtkWidget *w, guint keyval) {
  return maybe_insert_auto_bracket(w, keyval) ? TRUE : FALSE;
}

gboolean maybe_try_completion(GtkWidget *w, int role) {
  GtkTextBuffer *buf = buffer_of(w);
  if (gtk_text_buffer_get_has_selection(buf))
    return FALSE;
  std::string before = text_before_cursor(buf);
  if (role == ROLE_CONSOLE && before.rfind("? ", 0) == 0)
    before.erase(0, 2);
  // a column above 1: two characters to look at
  return two_chars_before_are_word(before) ? TRUE : FALSE;
}

void auto_indent_script(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || !GTK_IS_TEXT_VIEW(vwin->text))
    return;
  GtkTextView *view = GTK_TEXT_VIEW(vwin->text);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(view);
  // folds would not survive the new text: show them first
  reveal_folds_in(buf, nullptr, nullptr);
  GtkTextIter it, a, b;
  int line = cursor_line(buf, &it);
  bool at_end = gtk_text_iter_ends_line(&it) && !gtk_text_iter_starts_line(&it);
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  double pos = adj != nullptr ? gtk_adjustment_get_value(adj) : 0.0;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  char *old = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
  std::string text = old;
  g_free(old);
  std::string norm = normalized(text);
  if (norm == text)
    return;
  gtk_text_buffer_begin_user_action(buf);
  gtk_text_buffer_delete(buf, &a, &b);
  gtk_text_buffer_insert(buf, &a, norm.c_str(), -1);
  gtk_text_buffer_end_user_action(buf);
  gtk_text_buffer_get_iter_at_line(buf, &it, line);
  if (at_end && !gtk_text_iter_ends_line(&it))
    gtk_text_iter_forward_to_line_end(&it);
  gtk_text_buffer_place_cursor(buf, &it);
  if (adj != nullptr)
    gtk_adjustment_set_value(adj, pos);
}

void indent_tolmo(GtkWidget *w, ViewerWindow *vwin) {
  auto_indent_script(w, vwin);
}

namespace {

// Run in the script editor: its runner, installed by the editor program.
void editor_run_hook(ViewerWindow *vwin) {
  if (vemzo_editor_hooks()->run_script != nullptr)
    vemzo_editor_hooks()->run_script(vwin);
}

} // namespace

gboolean script_key_handler(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin) {
  if (vwin == nullptr || event == nullptr || !is_script_role(vwin->role))
    return FALSE;
  guint k = event->keyval;
  bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  bool alt = (event->state & GDK_MOD1_MASK) != 0;
  bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  int role = vwin->role;

  if (ctrl && vemzo_is_editor()) {
    // the script editor: Ctrl+R runs the whole script (no variant with Alt)
    // and Ctrl+Return does not run the line
    if (k == GDK_KEY_r || k == GDK_KEY_R) {
      editor_run_hook(vwin);
      return TRUE;
    }
    if (k == GDK_KEY_Return || k == GDK_KEY_KP_Enter) {
      return FALSE;
    }
  }
  if (ctrl) {
    if (k == GDK_KEY_r || k == GDK_KEY_R) {
      if (alt)
        run_script_silent(w, vwin);
      else
        do_run_script(w, vwin);
      return TRUE;
    }
    if (k == GDK_KEY_v) {
      text_paste(w, vwin);
      return TRUE;
    }
    if (k == GDK_KEY_Return || k == GDK_KEY_KP_Enter) {
      char *line = textview_get_current_line(w, 0);
      if (line != nullptr) {
        std::string s = std::string(line) + "\n";
        g_free(line);
        run_script_fragment(vwin, s.c_str());
      }
      return TRUE;
    }
    if (k == GDK_KEY_i) {
      auto_indent_script(w, vwin);
      return TRUE;
    }
    return FALSE;
  }
  if (k == GDK_KEY_F1) {
    vwin->flags |= VWIN_FLAG_HELP_QUERY;
    interactive_script_help(w, nullptr, vwin);
    return TRUE;
  }
  if (!is_editor_role(role))
    return FALSE;
  g_return_val_if_fail(GTK_IS_TEXT_VIEW(w), FALSE);
  if (k == GDK_KEY_Return || k == GDK_KEY_KP_Enter || k == GDK_KEY_ISO_Enter) {
    if (!smarttab || in_foreign_land(w))
      return FALSE;
    char *line = textview_get_current_line(w, 0);
    if (line == nullptr)
      return FALSE;
    g_free(line);
    smart_enter(w, alt);
    return TRUE;
  }
  if (k == GDK_KEY_Tab || k == GDK_KEY_KP_Tab || k == GDK_KEY_ISO_Left_Tab) {
    if (shift || k == GDK_KEY_ISO_Left_Tab || in_foreign_land(w))
      return FALSE;
    if (smarttab) {
      bool want = false;
      if (maybe_insert_smart_tab(w, &want))
        return TRUE;
      if (want) {
        call_user_completion(w);
        return TRUE;
      }
      return FALSE;
    }
    if (tolmo_completion == 2 && maybe_try_completion(w, role)) {
      call_user_completion(w);
      return TRUE;
    }
    return FALSE;
  }
  // the handler pairs only the opening brackets
  return script_auto_bracket ? script_bracket_handler(w, k) : FALSE;
}

gboolean foreign_script_key_handler(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin) {
  if (vwin == nullptr || event == nullptr)
    return FALSE;
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_r)) {
    if (vemzo_is_editor()) {
      editor_run_hook(vwin);
    } else {
      do_run_script(w, vwin);
    }
    return TRUE;
  }
  return FALSE;
}

GtkWidget *build_script_popup(ViewerWindow *vwin) {
  GtkWidget *menu = build_text_popup(vwin);
  int role = vwin->role;
  bool editor = is_editor_role(role);
  if (!is_foreign_role(role)) {
    TextBit *tb = make_textbit(vwin);
    if (tb != nullptr) {
      bool all_comments = tb->commented > 0 && tb->commented == tb->lines;
      bool sel = tb->selected;
      if (!editor && all_comments) {
        textbit_free(tb);
        tb = nullptr;
      } else {
        g_object_set_data_full(G_OBJECT(menu), "textbit", tb, textbit_free);
        // the script editor runs whole scripts only
        if (role != ROLE_FUNC_CODE_EDITOR && !all_comments && !vemzo_is_editor())
          add_item(menu, sel ? _("Execute region") : _("Execute line"),
                   G_CALLBACK(exec_script_text), tb);
        if (editor && tb->commented != -1) {
          const char *label = tb->commented == 0
                                  ? (sel ? _("Comment region") : _("Comment line"))
                                  : (sel ? _("Uncomment region") : _("Uncomment line"));
          add_item(menu, label, G_CALLBACK(comment_or_uncomment_text), tb);
        }
        if (editor && sel) {
          add_item(menu, smarttab ? _("Auto-indent region") : _("Indent region"),
                   G_CALLBACK(indent_region), tb);
          add_item(menu, _("Hide region"), G_CALLBACK(hide_region), tb);
          if (!smarttab && region_has_indented_line(tb->chunk))
            add_item(menu, _("Unindent region"), G_CALLBACK(unindent_region), tb);
        }
        if (editor)
          add_item(menu, _("Auto-indent script (Ctrl+I)"), G_CALLBACK(indent_script_item), tb);
      }
    }
  }
  if (GTK_SOURCE_IS_VIEW(vwin->text))
    add_item(menu, _("Preferences..."), G_CALLBACK(prefs_item), vwin);
  if (window_is_undockable(vwin))
    add_undock_popup_item(menu, vwin);
  else if (window_is_dockable(vwin))
    add_dock_popup_item(menu, vwin);
  return menu;
}

gboolean script_popup_handler(GtkWidget *, GdkEventButton *event, ViewerWindow *vwin) {
  if (event == nullptr || vwin == nullptr || event->type != GDK_BUTTON_PRESS || event->button != 3)
    return FALSE;
  if (!GTK_IS_TEXT_VIEW(vwin->text)) {
    g_critical("%s: assertion '%s' failed", G_STRFUNC, "GTK_IS_TEXT_VIEW(vwin->text)");
    return TRUE;
  }
  if (vwin->popup != nullptr) {
    gtk_widget_destroy(vwin->popup);
    vwin->popup = nullptr;
  }
  GtkWidget *menu = build_script_popup(vwin);
  vwin->popup = menu;
  auto *owner = g_new0(PopupOwner, 1);
  owner->vwin = vwin;
  owner->text = vwin->text;
  g_object_add_weak_pointer(G_OBJECT(vwin->text), reinterpret_cast<gpointer *>(&owner->text));
  g_signal_connect(menu, "destroy", G_CALLBACK(popup_destroyed), owner);
  destroy_popup_when_closed(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

int reveal_folded_region(ViewerWindow *vwin, GtkTextIter *where) {
  g_return_val_if_fail(vwin != nullptr && GTK_IS_TEXT_VIEW(vwin->text), 0);
  GtkTextBuffer *buf = buffer_of(vwin->text);
  bool was_changed = (vwin->flags & VWIN_FLAG_CHANGED) != 0;
  GSList *tags = gtk_text_iter_get_tags(where);
  GtkTextTag *fold = nullptr;
  for (GSList *l = tags; l != nullptr; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), "show") != nullptr)
      fold = GTK_TEXT_TAG(l->data);
  g_slist_free(tags);
  if (fold == nullptr)
    return 0;
  if (!is_fold_tag(fold)) {
    g_critical("%s: assertion '%s' failed", G_STRFUNC, "mark1 != NULL && mark2 != NULL");
    return 0;
  }
  reveal_fold(buf, fold);
  keep_unchanged(vwin, was_changed);
  return 1;
}

char *script_text_for_copy(GtkTextBuffer *buf, const GtkTextIter *start, const GtkTextIter *end) {
  if (get_n_hidden(buf) < 1)
    return gtk_text_buffer_get_text(buf, start, end, FALSE);
  return g_strdup(unfolded_text(buf, start, end).c_str());
}
