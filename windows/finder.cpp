// Searching in viewers: finder entries (toolbar or footer bar), the shared
// find dialog, list, text and help-text searches, and find-and-replace.
#include "windows/finder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "vemzo/command.h"
#include "vemzo/textutil.h"
#include "windows/focus.h"
#include "windows/helpsys.h"
#include "windows/markup.h"
#include "windows/toolbar.h"

// Finds strings in a viewer's text or list, and replaces them in text. A search starts from an
// entry beside the menu bar, an entry in a footer bar, or the shared find dialog. take_needle
// copies the entry's text into needle, then real_find_in_text or real_find_in_listbox looks from
// the current position onwards, and a miss ends in notify_string_not_found. The viewer's finder
// field picks the route: when it is set the commands use that entry, otherwise they may use the
// dialog, whose "windat" and "find-op" data say which viewer to search and how. Replacing is
// separate: a Replacer on the stack of text_replace serves its dialog while a nested main loop
// runs.
std::string needle;
// Null whenever no find dialog is open. find_dialog_destroyed resets both pointers together, so
// testing find_dialog is enough to know that find_entry can be used.
GtkWidget *find_dialog = nullptr;
GtkWidget *find_entry = nullptr;

namespace {

// GLib allocates these strings, so they must go back through g_free and not delete. unique_ptr
// does not call the deleter for a null pointer.
struct GFreeDeleter {
  void operator()(char *p) const { g_free(p); }
};
using GString_ptr = std::unique_ptr<char, GFreeDeleter>;

bool is_help_role(int role) {
  return role == ROLE_CMD_HELP || role == ROLE_FUNC_HELP || role == ROLE_CMD_HELP_EN ||
         role == ROLE_FUNC_HELP_EN;
}

bool is_function_help(int role) {
  return role == ROLE_FUNC_HELP || role == ROLE_FUNC_HELP_EN;
}

bool is_dbn_browser(int role) {
  return role == ROLE_DBN_PROVIDERS || role == ROLE_DBN_CATEGORIES || role == ROLE_DBN_DATASETS ||
         role == ROLE_DBN_SERIES;
}

// Runs the main loop until no event is waiting. Handlers run inside this call, so text iterators
// taken before it become invalid if one of them edits the buffer.
void let_events_through() {
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

// ASCII lower case in place: the search ignores only ASCII case, and byte
// offsets must not move.
void ascii_lower(char *s, size_t n) {
  // Bytes above 127 are left alone, so UTF-8 sequences stay intact. As a result "É" and "é" remain
  // different even in a search that ignores case.
  for (size_t i = 0; i < n; i++) {
    s[i] = g_ascii_tolower(s[i]);
  }
}

// Byte offset of the first occurrence of s in hay[0, n), or -1.
long find_bytes(const char *hay, size_t n, const char *s, size_t slen) {
  // An empty pattern counts as not found, although memmem itself would report a match at offset 0.
  if (slen == 0 || slen > n) {
    return -1;
  }
  const void *p = memmem(hay, n, s, slen);
  return p == nullptr ? -1 : static_cast<const char *>(p) - hay;
}

// Searches [from, end of text) for s; on a match sets ms and me.
bool search_from(GtkTextBuffer *buf, const GtkTextIter *from, const char *s, bool case_sensitive,
                 GtkTextIter *ms, GtkTextIter *me) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buf, &end);
  // the slice keeps one character per buffer position (hidden text and
  // pictures included), so character offsets map straight onto the buffer
  GString_ptr hay(gtk_text_buffer_get_slice(buf, from, &end, TRUE));
  const size_t n = strlen(hay.get());
  // The pattern is lowered in a copy, because the caller's s has to stay as it was typed.
  std::string pat(s);
  if (!case_sensitive) {
    ascii_lower(hay.get(), n);
    ascii_lower(pat.data(), pat.size());
  }
  const long at = find_bytes(hay.get(), n, pat.c_str(), pat.size());
  if (at < 0) {
    return false;
  }
  // The match is found in bytes but iterators move in characters. In "éa b" the "b" lies at byte
  // 4, since "é" takes two bytes, and this turns it into character offset 3.
  const long start_chars = g_utf8_pointer_to_offset(hay.get(), hay.get() + at);
  // Lowering ASCII letters never changes the number of characters, so the length can be taken from
  // the untouched s.
  const long len_chars = g_utf8_strlen(s, -1);
  *ms = *from;
  gtk_text_iter_forward_chars(ms, static_cast<int>(start_chars));
  *me = *ms;
  gtk_text_iter_forward_chars(me, static_cast<int>(len_chars));
  return true;
}

bool string_cell_matches(GtkTreeModel *model, GtkTreeIter *iter, int col, const char *s,
                         bool case_sensitive) {
  // A column that is absent or does not hold strings is simply no match. That lets row_matches try
  // fixed column numbers without knowing the model's layout.
  if (col < 0 || col >= gtk_tree_model_get_n_columns(model) ||
      gtk_tree_model_get_column_type(model, col) != G_TYPE_STRING) {
    return false;
  }
  char *cell = nullptr;
  // The model hands out a newly allocated copy of the string, which owned frees on each way out of
  // the function.
  gtk_tree_model_get(model, iter, col, &cell, -1);
  GString_ptr owned(cell);
  if (cell == nullptr || *cell == '\0') {
    return false;
  }
  if (case_sensitive) {
    return strstr(cell, s) != nullptr;
  }
  std::string a(cell);
  std::string b(s);
  ascii_lower(a.data(), a.size());
  ascii_lower(b.data(), b.size());
  return a.find(b) != std::string::npos;
}

bool row_matches(ViewerWindow *vwin, GtkTreeModel *model, GtkTreeIter *iter, const char *s,
                 bool case_sensitive, bool vnames_only) {
  static const int name_only[] = {1};
  static const int main_cols[] = {1, 2};
  static const int pkg_cols[] = {0, 4, 3};
  static const int other_cols[] = {1, 0};
  const int *cols = other_cols;
  size_t ncols = 2;
  // The names-only choice comes before the role, so it limits the search to column 1 whatever the
  // window is.
  if (vnames_only) {
    cols = name_only;
    ncols = 1;
  } else if (vwin->role == ROLE_MAIN_WINDOW) {
    cols = main_cols;
  } else if (vwin->role == ROLE_LOCAL_PACKAGES || vwin->role == ROLE_SERVER_PACKAGES) {
    cols = pkg_cols;
    ncols = 3;
  }
  // The columns are alternatives: the first cell that holds s makes the whole row a match. For the
  // package lists that means columns 0, 4 and 3 in turn.
  for (size_t i = 0; i < ncols; i++) {
    if (string_cell_matches(model, iter, cols[i], s, case_sensitive)) {
      return true;
    }
  }
  return false;
}

void select_list_row(ViewerWindow *vwin, int row, bool centre) {
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  GtkTreeView *view = GTK_TREE_VIEW(vwin->listbox);
  gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
  // With centre set the row is placed halfway down the view. Without it the alignment numbers are
  // ignored and the view scrolls only as far as it must to show the row.
  gtk_tree_view_scroll_to_cell(view, path, nullptr, centre, 0.5, 0.0);
  gtk_tree_path_free(path);
  // The next list search starts after active_var. It is set last, so it holds this row even if a
  // handler of the cursor change stored something else.
  vwin->active_var = row;
}

void clear_error_style(GtkWidget *entry) {
  gtk_style_context_remove_class(gtk_widget_get_style_context(entry), "error");
}

void error_entry_changed(GtkEditable *entry, gpointer) {
  clear_error_style(GTK_WIDGET(entry));
  // The handler removes itself after the first edit, so it runs once for each miss that
  // notify_string_not_found reports.
  g_signal_handlers_disconnect_by_func(entry, reinterpret_cast<gpointer>(error_entry_changed),
                                       nullptr);
}

// ---- Help windows --------------------------------------------------------------

// The index of the topic at position pos in the role's tree; 0 when none.
int help_index_at_pos(int role, long pos) {
  GtkTreeStore *store = get_help_topics_tree(role);
  // Position 0 is the index page, which has index 0, so it needs no lookup.
  if (store == nullptr || pos <= 0) {
    return 0;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter sec;
  // The tree has two levels that matter here: sections at the top and topics below them. Column 1
  // of a topic row holds its position and column 2 its index; the first row with the right
  // position wins.
  for (bool s = gtk_tree_model_get_iter_first(model, &sec); s;
       s = gtk_tree_model_iter_next(model, &sec)) {
    GtkTreeIter top;
    for (bool t = gtk_tree_model_iter_children(model, &top, &sec); t;
         t = gtk_tree_model_iter_next(model, &top)) {
      int p = 0;
      int idx = 0;
      gtk_tree_model_get(model, &top, 1, &p, 2, &idx, -1);
      if (p == pos) {
        return idx;
      }
    }
  }
  return 0;
}

// Shows the topic at pos (0: the index page) in the help window itself.
bool show_help_topic(ViewerWindow *vwin, int pos, int idx) {
  // The topic index changes only after the page itself did, so a failed load leaves the window's
  // record of its topic as it was.
  if (set_help_topic_buffer(vwin, pos) < 0) {
    return false;
  }
  helpwin_set_topic_index(vwin, idx);
  return true;
}

void put_cursor_at_top(GtkWidget *text) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
  GtkTextIter top;
  gtk_text_buffer_get_start_iter(buf, &top);
  // Placing the cursor moves the insertion point and the selection bound together, so no old
  // selection is left to shift the start of the next search.
  gtk_text_buffer_place_cursor(buf, &top);
}

// A typed command or function name that is no text on the page opens its topic.
bool jump_to_named_topic(ViewerWindow *vwin, const char *s) {
  // Function help looks the word up among the functions of that role, while command help asks for
  // a command number. In both cases zero or less means there is no such name.
  const int idx = is_function_help(vwin->role) ? function_help_index_from_word(s, vwin->role)
                                               : vemzo_command_number(s);
  if (idx <= 0) {
    return false;
  }
  // The index must also have a position in this role's help text. When it has none, the page on
  // display stays.
  const int pos = help_pos_from_index(idx, vwin->role);
  return pos > 0 && show_help_topic(vwin, pos, idx);
}

// "All pages": the next topic whose raw text holds s is shown and s sought on it.
bool search_all_help_pages(ViewerWindow *vwin, const char *s, bool case_sensitive) {
  // For a help window, data is read here as the raw text of the whole help file, in which topics
  // are found by byte position.
  const auto *text = static_cast<const char *>(vwin->data);
  if (text == nullptr || vwin->text == nullptr) {
    return false;
  }
  // On the index page active_var is 0, so the search counts from position 0. Otherwise it counts
  // from the topic on display, and the topics after that one come first.
  const long cur = vwin->active_var > 0 ? help_pos_from_index(vwin->active_var, vwin->role) : 0;
  const long pos = help_text_find_topic(text, cur, s);
  if (pos < 0) {
    return false;
  }
  if (!show_help_topic(vwin, static_cast<int>(pos), help_index_at_pos(vwin->role, pos))) {
    return false;
  }
  // real_find_in_text starts at the cursor and is told not to wrap, so the cursor has to be at the
  // top for the whole new page to be searched.
  put_cursor_at_top(vwin->text);
  return real_find_in_text(GTK_TEXT_VIEW(vwin->text), s, case_sensitive, true) != 0;
}

// The entry's text becomes the needle; false (nothing to do) when it is empty.
// what gets a copy that a later search cannot change under the caller.
bool take_needle(GtkWidget *entry, std::string &what) {
  const char *s = entry != nullptr ? gtk_entry_get_text(GTK_ENTRY(entry)) : nullptr;
  // An empty entry leaves needle alone, so the last string sought is still there to fill the next
  // find dialog.
  if (s == nullptr || *s == '\0') {
    return false;
  }
  needle = s;
  what = needle;
  return true;
}

// ---- Finder entries ------------------------------------------------------------

void finder_icon_pressed(GtkEntry *entry, GtkEntryIconPosition, GdkEvent *, gpointer vwin) {
  vwin_finder_callback(GTK_WIDGET(entry), static_cast<ViewerWindow *>(vwin));
}

// Stores the chosen scope on the entry, where vwin_finder_callback reads it. In a help window any
// choice above 0 becomes a plain yes under "search-all"; elsewhere the index itself is kept, so
// the third choice of the providers window is stored as 2.
void scope_changed(GtkComboBox *combo, gpointer entry) {
  const int choice = gtk_combo_box_get_active(combo);
  auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(combo), "vwin"));
  if (vwin != nullptr && is_help_role(vwin->role)) {
    // A zero is stored as a null pointer, which reads the same as data that was never set. The
    // first scope is therefore also the default.
    g_object_set_data(G_OBJECT(entry), "search-all", GINT_TO_POINTER(choice > 0));
  } else {
    g_object_set_data(G_OBJECT(entry), "dbn_search_opt", GINT_TO_POINTER(choice));
  }
}

// The entry of a finder: width in characters, the find icon, its signals.
GtkWidget *make_finder_entry(ViewerWindow *vwin, int width) {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), width);
  gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                    vemzo_icon_name("gtk-find"));
  gtk_entry_set_icon_activatable(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY, TRUE);
  atk_object_set_name(gtk_widget_get_accessible(entry), _("Find"));
  g_signal_connect(entry, "icon-press", G_CALLBACK(finder_icon_pressed), vwin);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(finder_key_handler), vwin);
  // Enter, the icon and Ctrl+G all lead to vwin_finder_callback. The "find again" commands emit
  // "activate" to run the same search, so they depend on this connection.
  g_signal_connect(entry, "activate", G_CALLBACK(vwin_finder_callback), vwin);
  return entry;
}

// Gives null both when the viewer has no finder and when its finder sits beside the menu bar,
// since make_footer_bar is what attaches the "footer-bar" data.
GtkWidget *footer_bar_of(ViewerWindow *vwin) {
  return vwin->finder != nullptr
             ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->finder), "footer-bar"))
             : nullptr;
}

// Runs however the bar is hidden, by Escape or by the close button. It takes the error look off
// the entry, so the bar does not come back marked from an earlier miss.
void footer_bar_hidden(GtkWidget *, gpointer p) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  if (vwin->finder != nullptr) {
    clear_error_style(vwin->finder);
  }
  // In an editable viewer the keyboard returns to the text with its cursor showing, so typing can
  // go on at once.
  if (vwin_is_editing(vwin)) {
    gtk_widget_grab_focus(vwin->text);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(vwin->text), TRUE);
  }
}

gboolean footer_escape(GtkWidget *, GdkEventKey *event, gpointer bar) {
  if (event->keyval == GDK_KEY_Escape) {
    gtk_widget_hide(GTK_WIDGET(bar));
    return TRUE;
  }
  return FALSE;
}

void make_footer_bar(ViewerWindow *vwin) {
  GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_widget_set_name(bar, "footer-finder");
  GtkWidget *entry = make_finder_entry(vwin, 20);
  // This is the second key handler on the entry. It gets Escape because finder_key_handler,
  // connected first, returns FALSE for that key; a TRUE there would stop the signal before it
  // arrived here.
  g_signal_connect(entry, "key-press-event", G_CALLBACK(footer_escape), bar);
  gtk_box_pack_start(GTK_BOX(bar), entry, FALSE, FALSE, 10);
  GtkWidget *close = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_container_add(GTK_CONTAINER(close), vemzo_stock_image("vemzo-close", GTK_ICON_SIZE_MENU));
  atk_object_set_name(gtk_widget_get_accessible(close), _("Close"));
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_hide), bar);
  gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
  g_signal_connect(bar, "hide", G_CALLBACK(footer_bar_hidden), vwin);
  gtk_box_pack_end(GTK_BOX(vwin->vbox), bar, FALSE, FALSE, 2);
  // This link from entry to bar is what lets text_find show the bar again after it was hidden.
  g_object_set_data(G_OBJECT(entry), "footer-bar", bar);
  vwin->finder = entry;
  gtk_widget_show_all(bar);
}

// ---- Find dialog ---------------------------------------------------------------

ViewerWindow *dialog_viewer(gpointer dialog) {
  return dialog != nullptr
             ? static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(dialog), "windat"))
             : nullptr;
}

void run_dialog_search(GtkWidget *w, gpointer dialog) {
  // The operation is looked up at each call and not fixed when the buttons are connected, so
  // bind_find_dialog can switch the dialog from text to list searches without touching its
  // signals.
  auto op = reinterpret_cast<FindOperation>(g_object_get_data(G_OBJECT(dialog), "find-op"));
  if (op != nullptr) {
    op(w, dialog);
  }
}

gboolean dialog_entry_keys(GtkWidget *, GdkEventKey *event, gpointer find_button) {
  // Both key values are tested because Shift or Caps Lock turns g into G.
  if ((event->state & GDK_CONTROL_MASK) &&
      (event->keyval == GDK_KEY_g || event->keyval == GDK_KEY_G)) {
    gtk_button_clicked(GTK_BUTTON(find_button));
    return TRUE;
  }
  return FALSE;
}

void find_dialog_destroyed(GtkWidget *, gpointer) {
  // Without this reset, the next find command would present a destroyed dialog instead of building
  // a new one.
  find_dialog = nullptr;
  find_entry = nullptr;
}

// The dialog follows the viewer's own window too: a tab can go while its
// tabbed window stays.
void bind_find_dialog(ViewerWindow *vwin, FindOperation op) {
  // The former viewer must be read before "windat" is overwritten below, as it decides which
  // handler to drop.
  ViewerWindow *old = dialog_viewer(find_dialog);
  // Left connected, the former viewer's window would take the dialog with it on closing, although
  // the dialog now serves another viewer.
  if (old != nullptr && old != vwin && old->window != nullptr) {
    g_signal_handlers_disconnect_by_func(
        old->window, reinterpret_cast<gpointer>(gtk_widget_destroy), find_dialog);
  }
  // Nothing is connected when the viewer is unchanged, so asking for the dialog repeatedly does
  // not pile up handlers. Connecting through the dialog object also drops the handler when the
  // dialog goes first.
  if (old != vwin && vwin->window != nullptr) {
    g_signal_connect_object(vwin->window, "destroy", G_CALLBACK(gtk_widget_destroy), find_dialog,
                            G_CONNECT_SWAPPED);
  }
  g_object_set_data(G_OBJECT(find_dialog), "windat", vwin);
  g_object_set_data(G_OBJECT(find_dialog), "find-op", reinterpret_cast<gpointer>(op));
}

void vnames_toggled(GtkToggleButton *b, gpointer dialog) {
  // Unticking stores 0, which is a null pointer, so find_in_listbox needs only to test for null.
  g_object_set_data(G_OBJECT(dialog), "vnames_only",
                    GINT_TO_POINTER(gtk_toggle_button_get_active(b) ? 1 : 0));
}

// ---- Replace dialog ------------------------------------------------------------

struct Replacer {
  GtkWidget *dialog = nullptr;
  GtkWidget *find_entry = nullptr;
  GtkWidget *replace_entry = nullptr;
  GtkWidget *replace_button = nullptr;
  // Both strings are read afresh from the entries by take_find_string at each button press, so
  // edits made between two presses count.
  std::string find;
  std::string replace;
  // An int and not a bool because toggle_int writes through an int pointer. The starting value 1
  // must agree with the tick that text_replace gives the "Match case" box.
  int match_case = 1;
  int backward = 0;
  GtkTextBuffer *buf = nullptr;
  GtkTextView *view = nullptr;
  GtkTextMark *mark = nullptr; // "srmark": where the next search starts
  // Null until text_replace is ready to wait, and null again once it has finished waiting.
  GMainLoop *loop = nullptr;
};

GtkTextSearchFlags replace_search_flags(const Replacer *r) {
  // Unlike search_from, these searches skip hidden text and let a match run across embedded
  // pictures.
  unsigned f = GTK_TEXT_SEARCH_VISIBLE_ONLY | GTK_TEXT_SEARCH_TEXT_ONLY;
  if (!r->match_case) {
    f |= GTK_TEXT_SEARCH_CASE_INSENSITIVE;
  }
  return static_cast<GtkTextSearchFlags>(f);
}

bool take_find_string(Replacer *r) {
  r->find = gtk_entry_get_text(GTK_ENTRY(r->find_entry));
  r->replace = gtk_entry_get_text(GTK_ENTRY(r->replace_entry));
  // Only the string to find must be non-empty. An empty replacement is allowed and deletes each
  // match.
  return !r->find.empty();
}

void replacer_find(GtkWidget *, gpointer p) {
  auto *r = static_cast<Replacer *>(p);
  if (!take_find_string(r)) {
    return;
  }
  GtkTextIter from;
  // The search starts at the mark and not at the cursor. It runs to the end of the buffer, or to
  // its start when going backward, and does not wrap; on a miss the mark stays where it was.
  gtk_text_buffer_get_iter_at_mark(r->buf, &from, r->mark);
  GtkTextIter ms;
  GtkTextIter me;
  const bool found = r->backward
                         ? gtk_text_iter_backward_search(&from, r->find.c_str(),
                                                         replace_search_flags(r), &ms, &me, nullptr)
                         : gtk_text_iter_forward_search(&from, r->find.c_str(),
                                                        replace_search_flags(r), &ms, &me, nullptr);
  // In "abab", a forward search for "ab" from 0 selects 0 to 2 and puts the mark at 2, so the next
  // press selects 2 to 4. Going backward from 4, it selects 2 to 4 and the mark again lands on 2,
  // ready for 0 to 2.
  if (found) {
    gtk_text_buffer_select_range(r->buf, &ms, &me);
    // the next search starts just past this match, so a match that follows
    // straight after it is not skipped
    gtk_text_buffer_move_mark(r->buf, r->mark, r->backward ? &ms : &me);
    gtk_text_view_scroll_mark_onscreen(r->view, r->mark);
  } else {
    notify_string_not_found(r->find_entry);
  }
  // Replace can be pressed only while the last search found something, as it works on the selected
  // match.
  gtk_widget_set_sensitive(r->replace_button, found);
}

bool same_text(const char *a, const char *b, bool match_case) {
  if (match_case) {
    return strcmp(a, b) == 0;
  }
  // Case folding covers all of Unicode, so "É" equals "é" here. Both folded strings are new
  // allocations and are freed by their owners.
  GString_ptr fa(g_utf8_casefold(a, -1));
  GString_ptr fb(g_utf8_casefold(b, -1));
  return strcmp(fa.get(), fb.get()) == 0;
}

void replacer_replace(GtkWidget *w, gpointer p) {
  auto *r = static_cast<Replacer *>(p);
  if (!take_find_string(r)) {
    return;
  }
  GtkTextIter s;
  GtkTextIter e;
  if (!gtk_text_buffer_get_selection_bounds(r->buf, &s, &e)) {
    return;
  }
  GString_ptr sel(gtk_text_buffer_get_text(r->buf, &s, &e, FALSE));
  // The selection or the entries may have changed since the match was found, so they are compared
  // again. If they differ nothing is replaced, and the press only moves on to the next match.
  if (same_text(sel.get(), r->find.c_str(), r->match_case != 0)) {
    // Grouping the deletion and the insertion lets a buffer with undo take both back in one step.
    gtk_text_buffer_begin_user_action(r->buf);
    gtk_text_buffer_delete(r->buf, &s, &e);
    // The deletion leaves s valid at the gap, and the insertion moves it to the end of the new
    // text. That is where the mark goes next, so a forward search does not look inside the
    // replacement.
    gtk_text_buffer_insert(r->buf, &s, r->replace.c_str(), -1);
    gtk_text_buffer_move_mark(r->buf, r->mark, &s);
    gtk_text_buffer_end_user_action(r->buf);
  }
  // The button is turned off first; replacer_find turns it on again only if there is another
  // match.
  gtk_widget_set_sensitive(r->replace_button, FALSE);
  replacer_find(w, p);
}

void replacer_replace_all(GtkWidget *w, gpointer p) {
  auto *r = static_cast<Replacer *>(p);
  if (!take_find_string(r)) {
    return;
  }
  // Both "Replace all" buttons share this handler, and this data on the button tells them apart.
  const bool selected_only = g_object_get_data(G_OBJECT(w), "selected-only") != nullptr;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(r->buf, &it, gtk_text_buffer_get_insert(r->buf));
  // The cursor is remembered as a line and a byte index because the replacements below invalidate
  // text iterators.
  const int line = gtk_text_iter_get_line(&it);
  const int index = gtk_text_iter_get_line_index(&it);

  GtkTextIter start;
  GtkTextIter end;
  if (!(selected_only && gtk_text_buffer_get_selection_bounds(r->buf, &start, &end))) {
    gtk_text_buffer_get_bounds(r->buf, &start, &end);
  }
  // marks keep the range's end right while the text between changes
  GtkTextMark *stop = gtk_text_buffer_create_mark(r->buf, nullptr, &end, FALSE);
  // The stop mark has right gravity and so stays behind text inserted at the range's end. If the
  // range is just "ab" and becomes "xyz", stop moves from 2 to 3, at is moved to 3 as well, and
  // the loop ends.
  GtkTextMark *at = gtk_text_buffer_create_mark(r->buf, nullptr, &start, TRUE);

  gboolean brackets = FALSE;
  if (GTK_SOURCE_IS_BUFFER(r->buf)) {
    // The buffer's own bracket setting is saved here and put back after the loop, so the loop must
    // be left by its break and not by a return.
    brackets = gtk_source_buffer_get_highlight_matching_brackets(GTK_SOURCE_BUFFER(r->buf));
    gtk_source_buffer_set_highlight_matching_brackets(GTK_SOURCE_BUFFER(r->buf), FALSE);
  }
  // The whole run forms one user action, so in a source buffer a single undo takes back all the
  // replacements.
  gtk_text_buffer_begin_user_action(r->buf);
  for (;;) {
    GtkTextIter from;
    GtkTextIter limit;
    // Each edit invalidates the iterators, so both ends are fetched from the marks again on each
    // round.
    gtk_text_buffer_get_iter_at_mark(r->buf, &from, at);
    gtk_text_buffer_get_iter_at_mark(r->buf, &limit, stop);
    GtkTextIter ms;
    GtkTextIter me;
    // Searching resumes after each insertion, so replaced text is not replaced again. With "aaa"
    // and "a" to "aa", at goes 0, 2, 4, 6 while stop goes 3, 4, 5, 6, and the loop ends with six
    // letters.
    if (gtk_text_iter_compare(&from, &limit) >= 0 ||
        !gtk_text_iter_forward_search(&from, r->find.c_str(), replace_search_flags(r), &ms, &me,
                                      &limit)) {
      break;
    }
    gtk_text_buffer_delete(r->buf, &ms, &me);
    gtk_text_buffer_insert(r->buf, &ms, r->replace.c_str(), -1);
    gtk_text_buffer_move_mark(r->buf, at, &ms); // after the insertion
  }
  gtk_text_buffer_end_user_action(r->buf);
  if (GTK_SOURCE_IS_BUFFER(r->buf)) {
    gtk_source_buffer_set_highlight_matching_brackets(GTK_SOURCE_BUFFER(r->buf), brackets);
  }
  // Unnamed marks stay in the buffer until they are deleted, so each run has to remove its own
  // two.
  gtk_text_buffer_delete_mark(r->buf, stop);
  gtk_text_buffer_delete_mark(r->buf, at);

  GtkTextIter back;
  gtk_text_buffer_get_iter_at_line(r->buf, &back, line);
  const int len = gtk_text_iter_get_bytes_in_line(&back);
  // The old index is used only if the line is still long enough, since GTK does not accept a byte
  // index beyond the line. With the cursor at byte 8 and the line now "abcd" plus its newline, 5
  // bytes, column 0 is taken first and the cursor then goes to the line's end.
  gtk_text_buffer_get_iter_at_line_index(r->buf, &back, line, index < len ? index : 0);
  if (index >= len) {
    gtk_text_iter_forward_to_line_end(&back);
  }
  gtk_text_buffer_place_cursor(r->buf, &back);
  // The next single search starts from the restored cursor and not from where the mark was carried
  // by the edits.
  gtk_text_buffer_move_mark(r->buf, r->mark, &back);
}

void replacer_destroyed(GtkWidget *, gpointer p) {
  auto *r = static_cast<Replacer *>(p);
  // The mark is deleted at most once: this test and the null below keep text_replace from deleting
  // it again after its loop.
  if (r->mark != nullptr && !gtk_text_mark_get_deleted(r->mark)) {
    gtk_text_buffer_delete_mark(r->buf, r->mark);
  }
  r->mark = nullptr;
  // Quitting the loop is what lets text_replace return. The dialog can also be destroyed before
  // the loop exists, hence the null test.
  if (r->loop != nullptr && g_main_loop_is_running(r->loop)) {
    g_main_loop_quit(r->loop);
  }
}

void toggle_int(GtkToggleButton *b, gpointer p) {
  *static_cast<int *>(p) = gtk_toggle_button_get_active(b) ? 1 : 0;
}

GtkWidget *grid_entry(GtkWidget *grid, int row, const char *label, const char *name) {
  GtkWidget *l = gtk_label_new(label);
  gtk_widget_set_halign(l, GTK_ALIGN_END);
  GtkWidget *e = gtk_entry_new();
  gtk_widget_set_name(e, name);
  gtk_widget_set_hexpand(e, TRUE);
  // The label is not tied to the entry as a mnemonic, so its text is also given to assistive tools
  // as the entry's name.
  atk_object_set_name(gtk_widget_get_accessible(e), label);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), e, 1, row, 1, 1);
  return e;
}

} // namespace

// ---- Searches ------------------------------------------------------------------

bool needle_is_case_sensitive(const char *s) {
  // An upper-case letter in the string asks for an exact match. Thus "ols" also finds "OLS", while
  // "Ols" finds only "Ols".
  if (s == nullptr) {
    return false;
  }
  for (const char *p = s; *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    // The two values mark an invalid and an incomplete UTF-8 sequence. The scan stops there and
    // case is ignored, unless an upper-case letter came earlier and already settled it.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      return false;
    }
    if (g_unichar_tolower(c) != c) {
      return true;
    }
  }
  return false;
}

int real_find_in_text(GtkTextView *view, const char *s, bool case_sensitive, bool nowrap) {
  if (view == nullptr || s == nullptr || *s == '\0') {
    return 0;
  }
  // Pending events are handled before any iterator is taken, because their handlers may change the
  // text.
  let_events_through();
  GtkTextBuffer *buf = gtk_text_view_get_buffer(view);
  GtkTextIter from;
  GtkTextIter bound;
  gtk_text_buffer_get_iter_at_mark(buf, &from, gtk_text_buffer_get_insert(buf));
  gtk_text_buffer_get_iter_at_mark(buf, &bound, gtk_text_buffer_get_selection_bound(buf));
  // The search starts at the later end of the selection, whichever way it was made. With a match
  // selected from 3 to 6 it starts at 6 and so does not find the same match again.
  if (gtk_text_iter_compare(&bound, &from) > 0) {
    from = bound;
  }
  GtkTextIter ms;
  GtkTextIter me;
  bool found = search_from(buf, &from, s, case_sensitive, &ms, &me);
  // Wrapping is of use only if the search began past the start; otherwise the whole text has been
  // covered already.
  if (!found && !nowrap && !gtk_text_iter_is_start(&from)) {
    for (int i = 0; i < 3 && gtk_events_pending(); i++) {
      let_events_through();
    }
    GtkTextIter top;
    gtk_text_buffer_get_start_iter(buf, &top);
    // The second search covers the whole text again and not just the part before the old start. If
    // the selected match is the only one, it is found once more and counts as a success.
    found = search_from(buf, &top, s, case_sensitive, &ms, &me);
  }
  if (!found) {
    return 0;
  }
  gtk_text_buffer_select_range(buf, &ms, &me);
  // The mark is kept in the buffer under its name and moved on later searches, so they do not add
  // further marks.
  GtkTextMark *vis = gtk_text_buffer_get_mark(buf, "vis");
  if (vis == nullptr) {
    vis = gtk_text_buffer_create_mark(buf, "vis", &me, FALSE);
  } else {
    gtk_text_buffer_move_mark(buf, vis, &me);
  }
  // Scrolling to a mark also works when line heights are not yet worked out, as GTK finishes the
  // scroll once they are. With alignment off, the view moves only as far as the 5 per cent margin
  // needs.
  gtk_text_view_scroll_to_mark(view, vis, 0.05, FALSE, 0.0, 0.0);
  return 1;
}

int real_find_in_listbox(ViewerWindow *vwin, const char *s, bool case_sensitive, bool vnames_only) {
  if (vwin == nullptr || vwin->listbox == nullptr || !GTK_IS_TREE_VIEW(vwin->listbox) ||
      s == nullptr || *s == '\0') {
    return 0;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  if (model == nullptr) {
    return 0;
  }
  // Only top-level rows are counted and searched; child rows of a tree are left out.
  const int n = gtk_tree_model_iter_n_children(model, nullptr);
  const bool main_win = vwin->role == ROLE_MAIN_WINDOW;
  const int cur = vwin->active_var;
  // after the current row; from the top when it is the last row (or none)
  const int start = (cur >= 0 && cur + 1 < n) ? cur + 1 : 0;
  // a wrap goes back to the first row, in the main window to the first
  // series: the constant in row 0 is never searched after one
  const int wrap_to = main_win ? 1 : 0;
  // A second pass is needed only if the first one skipped rows before the current one. With 10
  // rows and row 4 current, the first pass takes rows 5 to 9 and the second starts at row 0. With
  // row 9 current, start is already 0 and one pass sees everything.
  const bool may_wrap = cur > wrap_to && start > wrap_to;

  for (int pass = 0; pass < (may_wrap ? 2 : 1); pass++) {
    GtkTreeIter iter;
    const int first = pass == 0 ? start : wrap_to;
    // Fails on an empty list, which then ends as not found.
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, first)) {
      continue;
    }
    int row = first;
    do {
      if (row_matches(vwin, model, &iter, s, case_sensitive, vnames_only)) {
        select_list_row(vwin, row, true);
        return 1;
      }
      row++;
    } while (gtk_tree_model_iter_next(model, &iter));
  }
  return 0;
}

long help_text_find_topic(const char *text, long cur_pos, const char *s) {
  if (text == nullptr || s == nullptr || *s == '\0') {
    return -1;
  }
  const size_t n = strlen(text);
  const size_t slen = strlen(s);
  // topic starts: the '#' of every "\n# "; 0 stands for the text before them
  std::vector<size_t> starts{0};
  // Stepping p by one moves past the newline just matched, so the same heading is not found twice.
  // A newline at offset 9 gives a topic start of 10, the place of its '#'.
  for (const char *p = text; (p = strstr(p, "\n# ")) != nullptr; p++) {
    starts.push_back(static_cast<size_t>(p - text) + 1);
  }
  const size_t ntopics = starts.size();
  size_t cur = 0;
  for (size_t i = 0; i < ntopics; i++) {
    // The starts ascend, so the last one not beyond cur_pos is the topic that holds it. A negative
    // position leaves cur at 0, the text before the first heading.
    if (cur_pos >= 0 && starts[i] <= static_cast<size_t>(cur_pos)) {
      cur = i;
    }
  }
  // the topics after the current one, then from the top up to it
  for (size_t k = 1; k < ntopics; k++) {
    // With 5 entries and cur at 3, k from 1 to 4 gives 4, 0, 1, 2. The current topic is left out,
    // and with a single entry the loop does not run at all.
    const size_t i = (cur + k) % ntopics;
    const size_t b = starts[i];
    const size_t e = i + 1 < ntopics ? starts[i + 1] : n;
    // a match may run past its topic's end; it counts where it begins
    const size_t span = std::min(n - b, e - b + slen - 1);
    if (find_bytes(text + b, span, s, slen) >= 0) {
      // The result can be 0, meaning the text before the first heading, so callers must test for a
      // negative value and not for zero.
      return static_cast<long>(b);
    }
  }
  return -1;
}

// ---- Finder --------------------------------------------------------------------

void vwin_add_finder(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->mbar == nullptr) {
    return;
  }
  // The finder shares the box that holds the menu bar. If the bar has no such parent, no finder is
  // made and the find commands fall back on their other routes.
  GtkWidget *hbox = gtk_widget_get_parent(vwin->mbar);
  if (hbox == nullptr || !GTK_IS_BOX(hbox)) {
    return;
  }
  GtkWidget *combo = nullptr;
  int width = 16;
  if (is_help_role(vwin->role)) {
    combo = gtk_combo_box_text_new();
    // The order of the choices matters, because scope_changed stores the index: 0 must stay the
    // narrowest scope.
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("this page"));
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("all pages"));
  } else if (is_dbn_browser(vwin->role)) {
    combo = gtk_combo_box_text_new();
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("this window"));
    if (vwin->role == ROLE_DBN_PROVIDERS) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("selected provider"));
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("all DB.NOMICS"));
    } else {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo),
                                     vwin->role == ROLE_DBN_CATEGORIES ? _("this provider")
                                     : vwin->role == ROLE_DBN_DATASETS ? _("selected dataset")
                                                                       : _("this dataset"));
    }
    width = 28;
  }
  if (combo != nullptr) {
    atk_object_set_name(gtk_widget_get_accessible(combo), _("Search scope"));
    // Children packed from the end line up inwards, so the combo, packed first, ends up outside
    // the entry.
    gtk_box_pack_end(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
    // Set before "changed" is connected, so scope_changed does not run for it. None is needed,
    // since data that is not set reads as the first scope.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  }
  vwin->finder = make_finder_entry(vwin, width);
  if (combo != nullptr) {
    // scope_changed reads this to tell a help window from the others and so to choose the name
    // under which the scope is stored.
    g_object_set_data(G_OBJECT(combo), "vwin", vwin);
    g_object_set_data(G_OBJECT(vwin->finder), "scope-combo", combo);
    g_signal_connect(combo, "changed", G_CALLBACK(scope_changed), vwin->finder);
  }
  gtk_box_pack_end(GTK_BOX(hbox), vwin->finder, FALSE, FALSE, 5);
  gtk_widget_show(vwin->finder);
  if (combo != nullptr) {
    gtk_widget_show(combo);
  }
}

void vwin_finder_callback(GtkWidget *entry, ViewerWindow *vwin) {
  std::string what;
  if (vwin == nullptr || !take_needle(entry, what)) {
    return;
  }
  const bool cs = needle_is_case_sensitive(what.c_str());
  if (is_dbn_browser(vwin->role) &&
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), "dbn_search_opt")) > 0) {
    // the DB.NOMICS search service is not part of the program yet: say so
    // rather than search the window instead of the scope chosen
    not_available_yet(_("Searching DB.NOMICS"));
    return;
  }
  // Passed on as nowrap below: with all pages in scope, a search that reaches the end of this page
  // goes on to other topics instead of returning to the top.
  const bool all_pages = g_object_get_data(G_OBJECT(entry), "search-all") != nullptr;
  int found = 0;
  if (vwin->text != nullptr && GTK_IS_TEXT_VIEW(vwin->text)) {
    found = real_find_in_text(GTK_TEXT_VIEW(vwin->text), what.c_str(), cs, all_pages);
  } else if (vwin->listbox != nullptr) {
    found = real_find_in_listbox(vwin, what.c_str(), cs, false);
  }
  if (found) {
    return;
  }
  // After a miss on the page, a help window first tries the string as the name of a topic, in
  // either scope. Only then, and only for all pages, is the rest of the help text searched.
  if (is_help_role(vwin->role)) {
    if (jump_to_named_topic(vwin, what.c_str())) {
      return;
    }
    if (all_pages && search_all_help_pages(vwin, what.c_str(), cs)) {
      return;
    }
  }
  notify_string_not_found(entry);
}

gboolean finder_key_handler(GtkWidget *entry, GdkEventKey *event, ViewerWindow *vwin) {
  if (vwin == nullptr || event == nullptr) {
    return FALSE;
  }
  // Tab completes a name only on the index page, where active_var is 0. With an empty entry it
  // falls through and moves the focus as usual.
  if (event->keyval == GDK_KEY_Tab && is_help_role(vwin->role) && vwin->active_var == 0) {
    const char *s = gtk_entry_get_text(GTK_ENTRY(entry));
    if (s != nullptr && *s != '\0') {
      const char *done =
          is_function_help(vwin->role) ? vemzo_function_complete(s) : vemzo_command_complete(s);
      if (done != nullptr) {
        std::string copy(done); // the completion is only borrowed
        gtk_entry_set_text(GTK_ENTRY(entry), copy.c_str());
        // Position -1 puts the cursor at the end, so typing continues after the completed name.
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
      }
      // The key is consumed even when there is no completion, which keeps the focus in the entry.
      return TRUE;
    }
  }
  if ((event->state & GDK_CONTROL_MASK) && event->keyval == GDK_KEY_g) {
    vwin_finder_callback(entry, vwin);
    return TRUE;
  }
  return FALSE;
}

void text_find(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  // An existing finder is always reused, and its bar shown again if it was hidden. The rest of the
  // function is reached only by viewers that have none so far.
  if (vwin->finder != nullptr) {
    GtkWidget *bar = footer_bar_of(vwin);
    if (bar != nullptr && !gtk_widget_get_visible(bar)) {
      gtk_widget_show(bar);
    }
    gtk_widget_grab_focus(vwin->finder);
    // Selecting the old string lets new typing replace it, while Enter repeats it.
    gtk_editable_select_region(GTK_EDITABLE(vwin->finder), 0, -1);
    return;
  }
  // Without the footer flag, or without a box to hold the bar, the viewer shares the find dialog.
  if (!(vwin->flags & VWIN_FLAG_FOOTER_FINDER) || vwin->vbox == nullptr) {
    find_string_dialog(find_in_text, vwin);
    return;
  }
  make_footer_bar(vwin);
  gtk_widget_grab_focus(vwin->finder);
}

void text_find_again(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  if (vwin->finder != nullptr) {
    // A finder in a hidden footer bar is not visible either, so the command then does nothing.
    if (gtk_widget_is_visible(vwin->finder)) {
      g_signal_emit_by_name(vwin->finder, "activate");
    }
  } else if (find_dialog != nullptr && dialog_viewer(find_dialog) == vwin) {
    // There is no button behind this call, hence the null widget. A find operation must therefore
    // not rely on its first argument. The search runs only if the dialog is bound to this very
    // viewer.
    run_dialog_search(nullptr, find_dialog);
  }
}

void listbox_find(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  if (vwin->finder != nullptr) {
    gtk_widget_grab_focus(vwin->finder);
    gtk_editable_select_region(GTK_EDITABLE(vwin->finder), 0, -1);
  } else {
    find_string_dialog(find_in_listbox, vwin);
  }
}

void listbox_find_again(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  if (vwin->finder != nullptr) {
    // Emitting "activate" runs vwin_finder_callback with the text now in the entry, which need not
    // be the string searched for last.
    g_signal_emit_by_name(vwin->finder, "activate");
  } else if (find_dialog != nullptr && dialog_viewer(find_dialog) == vwin) {
    run_dialog_search(nullptr, find_dialog);
  }
}

void find_in_text(GtkWidget *, gpointer dialog) {
  ViewerWindow *vwin = dialog_viewer(dialog);
  std::string what;
  if (vwin == nullptr || vwin->text == nullptr || !GTK_IS_TEXT_VIEW(vwin->text) ||
      !take_needle(find_entry, what)) {
    return;
  }
  // The dialog has no choice of pages, so its text searches wrap round to the top.
  if (!real_find_in_text(GTK_TEXT_VIEW(vwin->text), what.c_str(),
                         needle_is_case_sensitive(what.c_str()), false)) {
    notify_string_not_found(find_entry);
  }
}

void find_in_listbox(GtkWidget *, gpointer dialog) {
  ViewerWindow *vwin = dialog_viewer(dialog);
  std::string what;
  if (vwin == nullptr || !take_needle(find_entry, what)) {
    return;
  }
  const bool vnames = g_object_get_data(G_OBJECT(dialog), "vnames_only") != nullptr;
  // Searching variable names is always exact, as the label of the check box says; otherwise the
  // letters typed decide.
  const bool cs = vnames || needle_is_case_sensitive(what.c_str());
  if (!real_find_in_listbox(vwin, what.c_str(), cs, vnames)) {
    notify_string_not_found(find_entry);
  }
}

void find_string_dialog(FindOperation op, ViewerWindow *vwin) {
  if (vwin == nullptr || op == nullptr) {
    return;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  // One dialog serves all viewers. If it is open it is bound to the new viewer and operation and
  // brought forward, with its widgets as they are.
  if (find_dialog != nullptr) {
    bind_find_dialog(vwin, op);
    if (top != nullptr) {
      vemzo_dialog_set_destruction(find_dialog, top);
    }
    gtk_window_present(GTK_WINDOW(find_dialog));
    return;
  }
  find_dialog = vemzo_dialog_new(_("vemzo: find"), top, 0);
  g_signal_connect(find_dialog, "destroy", G_CALLBACK(find_dialog_destroyed), nullptr);
  bind_find_dialog(vwin, op);
  if (top != nullptr) {
    vemzo_dialog_set_destruction(find_dialog, top);
  }
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(find_dialog));
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(_(" Find what:"));
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 5);
  find_entry = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(find_entry), _("Find what:"));
  // The last string searched for is offered again, selected so that typing replaces it.
  gtk_entry_set_text(GTK_ENTRY(find_entry), needle.c_str());
  gtk_editable_select_region(GTK_EDITABLE(find_entry), 0, -1);
  gtk_box_pack_start(GTK_BOX(row), find_entry, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 5);
  if (vwin->role == ROLE_MAIN_WINDOW) {
    GtkWidget *check = gtk_check_button_new_with_label(_("Variable names only (case sensitive)"));
    g_signal_connect(check, "toggled", G_CALLBACK(vnames_toggled), find_dialog);
    gtk_box_pack_start(GTK_BOX(ca), check, FALSE, FALSE, 5);
  }
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(find_dialog));
  GtkWidget *close = close_button(aa);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), find_dialog);
  GtkWidget *find = gtk_button_new_from_stock("gtk-find");
  gtk_widget_set_can_default(find, TRUE);
  gtk_container_add(GTK_CONTAINER(aa), find);
  // The button, Enter and, through a click on the button, Ctrl+G all end in run_dialog_search.
  g_signal_connect(find, "clicked", G_CALLBACK(run_dialog_search), find_dialog);
  g_signal_connect(find_entry, "activate", G_CALLBACK(run_dialog_search), find_dialog);
  g_signal_connect(find_entry, "key-press-event", G_CALLBACK(dialog_entry_keys), find);
  gtk_widget_grab_default(find);
  gtk_widget_show_all(find_dialog);
  gtk_widget_grab_focus(find_entry);
}

void notify_string_not_found(GtkWidget *entry) {
  if (entry == nullptr) {
    return;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(entry), "error");
  gtk_widget_grab_focus(entry);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  // Any handler left from an earlier miss is removed first, so repeated misses without an edit
  // leave just one connected.
  g_signal_handlers_disconnect_by_func(entry, reinterpret_cast<gpointer>(error_entry_changed),
                                       nullptr);
  g_signal_connect(entry, "changed", G_CALLBACK(error_entry_changed), nullptr);
}

int find_package_in_viewer(ViewerWindow *vwin, const char *name) {
  if (vwin == nullptr || vwin->listbox == nullptr || name == nullptr) {
    return 0;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeIter iter;
  // The loop below reads column 0 as a string, so that type is checked before any row is read.
  if (model == nullptr || gtk_tree_model_get_n_columns(model) < 1 ||
      gtk_tree_model_get_column_type(model, 0) != G_TYPE_STRING ||
      !gtk_tree_model_get_iter_first(model, &iter)) {
    return 0;
  }
  int row = 0;
  do {
    char *cell = nullptr;
    gtk_tree_model_get(model, &iter, 0, &cell, -1);
    GString_ptr owned(cell);
    // This is a case-sensitive substring test and the first hit wins, so a name that is part of a
    // longer one may stop at the longer one if it comes first.
    if (cell != nullptr && strstr(cell, name) != nullptr) {
      select_list_row(vwin, row, false);
      return 1;
    }
    row++;
  } while (gtk_tree_model_iter_next(model, &iter));
  return 0;
}

void text_replace(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_IS_TEXT_VIEW(vwin->text)) {
    return;
  }
  // one replace dialog at a time: asked again, the open one comes forward
  static GtkWidget *running = nullptr;
  if (running != nullptr) {
    gtk_window_present(GTK_WINDOW(running));
    return;
  }
  // The signal handlers hold the address of this local variable, so the function must not return
  // while the dialog lives. The nested loop below sees to that.
  Replacer r;
  r.view = GTK_TEXT_VIEW(vwin->text);
  r.buf = gtk_text_view_get_buffer(r.view);
  g_object_ref(r.buf); // the dialog may outlive a closing editor's text
  GtkTextIter ins;
  gtk_text_buffer_get_iter_at_mark(r.buf, &ins, gtk_text_buffer_get_insert(r.buf));
  // Right gravity keeps the mark behind text inserted at its place.
  r.mark = gtk_text_buffer_create_mark(r.buf, "srmark", &ins, FALSE);
  // Looked up once, as the dialog opens; it decides whether the "Selection" button can be used.
  const bool has_selection = gtk_text_buffer_get_selection_bounds(r.buf, nullptr, nullptr);

  r.dialog = vemzo_gtk_dialog();
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr) {
    vemzo_dialog_set_destruction(r.dialog, top);
  }
  gtk_window_set_title(GTK_WINDOW(r.dialog), _("vemzo: replace"));
  gtk_container_set_border_width(GTK_CONTAINER(r.dialog), 5);
  gtk_window_set_position(GTK_WINDOW(r.dialog), GTK_WIN_POS_MOUSE);
  g_signal_connect(r.dialog, "destroy", G_CALLBACK(replacer_destroyed), &r);
  // a tab can close while its tabbed window (the dialog's parent) stays
  g_signal_connect_object(vwin->text, "destroy", G_CALLBACK(gtk_widget_destroy), r.dialog,
                          G_CONNECT_SWAPPED);

  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(r.dialog));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
  r.find_entry = grid_entry(grid, 0, _("Find:"), "find-entry");
  r.replace_entry = grid_entry(grid, 1, _("Replace with:"), "replace-entry");
  gtk_box_pack_start(GTK_BOX(ca), grid, FALSE, FALSE, 5);

  GtkWidget *checks = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *mc = gtk_check_button_new_with_label(_("Match case"));
  // Ticked before the signal is connected, so toggle_int is not called; match_case already starts
  // at 1.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mc), TRUE);
  g_signal_connect(mc, "toggled", G_CALLBACK(toggle_int), &r.match_case);
  GtkWidget *bw = gtk_check_button_new_with_label(_("Backward search"));
  g_signal_connect(bw, "toggled", G_CALLBACK(toggle_int), &r.backward);
  gtk_box_pack_start(GTK_BOX(checks), mc, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(checks), bw, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), checks, FALSE, FALSE, 5);

  GtkWidget *all = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(all), gtk_label_new(_("Replace all in:")), FALSE, FALSE, 5);
  GtkWidget *in_window = gtk_button_new_with_label(_("Window"));
  GtkWidget *in_selection = gtk_button_new_with_label(_("Selection"));
  g_object_set_data(G_OBJECT(in_selection), "selected-only", GINT_TO_POINTER(1));
  gtk_widget_set_sensitive(in_selection, has_selection);
  g_signal_connect(in_window, "clicked", G_CALLBACK(replacer_replace_all), &r);
  g_signal_connect(in_selection, "clicked", G_CALLBACK(replacer_replace_all), &r);
  gtk_box_pack_start(GTK_BOX(all), in_window, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(all), in_selection, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), all, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(r.dialog));
  gtk_box_set_spacing(GTK_BOX(aa), 15);
  gtk_box_set_homogeneous(GTK_BOX(aa), TRUE);
  GtkWidget *find = gtk_button_new_from_stock("gtk-find");
  gtk_widget_set_can_default(find, TRUE);
  gtk_container_add(GTK_CONTAINER(aa), find);
  g_signal_connect(find, "clicked", G_CALLBACK(replacer_find), &r);
  r.replace_button = gtk_button_new_with_mnemonic(_("_Replace"));
  // There is no match to replace until replacer_find has found one.
  gtk_widget_set_sensitive(r.replace_button, FALSE);
  gtk_container_add(GTK_CONTAINER(aa), r.replace_button);
  g_signal_connect(r.replace_button, "clicked", G_CALLBACK(replacer_replace), &r);
  GtkWidget *close = close_button(aa);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), r.dialog);
  gtk_widget_grab_default(find);
  g_signal_connect_swapped(r.find_entry, "activate", G_CALLBACK(gtk_button_clicked), find);

  gtk_widget_show_all(r.dialog);
  gtk_widget_grab_focus(r.find_entry);
  // The nested loop keeps the whole program responsive, so this function can be entered again
  // while it waits. The static pointer then leads to the open dialog instead of a second one.
  running = r.dialog;
  r.loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(r.loop);
  g_main_loop_unref(r.loop);
  r.loop = nullptr;
  // Cleared as soon as the loop ends, because the dialog is gone by then and the next call must
  // build a new one.
  running = nullptr;
  if (r.mark != nullptr && !gtk_text_mark_get_deleted(r.mark)) {
    gtk_text_buffer_delete_mark(r.buf, r.mark);
  }
  // Gives back the reference taken at the start, after the last use of the buffer and its mark.
  g_object_unref(r.buf);
}

void maybe_find_series(GtkWidget *w, ViewerWindow *vwin) {
  if (data_status == 0) {
    warnbox(_("Please open a data file first"));
    return;
  }
  // Called without a viewer, the search goes to mdata instead.
  listbox_find(w, vwin != nullptr ? vwin : mdata);
}
