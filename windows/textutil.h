// Reading and writing the text of a window's text view: whole, trimmed,
// wrapped or selected text, setting and appending (plain, coloured command
// output, package reports), loading files, cursor and scrolling, paste, undo.
// Every function runs on the GTK main thread; every string returned is new
// and owned by the caller (g_free).
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// How text reached valid UTF-8 (the `decoding` out-parameters below).
enum TextDecoding {
  TEXT_UTF8 = 0,       // it was valid UTF-8 already (a leading byte-order mark is dropped)
  TEXT_CONVERTED = 1,  // converted from the locale's character set
  TEXT_MADE_VALID = 2, // not convertible: invalid bytes replaced by U+FFFD
};

// Valid UTF-8 for len bytes of text (len -1: up to the NUL): a copy when it
// is valid, else converted from the locale's character set, else made valid.
// *decoding (may be NULL) tells which. NULL text gives "". Caller g_frees.
char *text_to_valid_utf8(const char *text, gssize len, int *decoding);

// --- Reading (NULL and a GTK critical when view is not a text view) ---

// The whole text, hidden characters excluded.
char *textview_get_text(GtkWidget *view);
// The whole text without leading and trailing white space.
char *textview_get_trimmed_text(GtkWidget *view);
// The trimmed text; when it holds a newline or two spaces in a row, every run
// of white space becomes one space.
char *textview_get_normalized_line(GtkWidget *view);
// The text as displayed: with more than one display line, each display line
// with trailing blanks removed and ended by a newline; else unchanged.
char *textview_get_wrapped_text(GtkWidget *view);
// Whether tag marks a folded region's placeholder line (the fold's own tag,
// holding the region's marks as "mark1" and "mark2").
gboolean text_tag_is_fold_placeholder(GtkTextTag *tag);
// The text of a script for saving: with folded regions ("n_hidden" >= 1 on
// the buffer) the placeholder lines (known by their tag) are removed and the folded text kept
// only when with_hidden is non-zero.
char *textview_get_tolmo(GtkWidget *view, int with_hidden);
// The selection (*selected = 1), else the whole text (*selected = 0); folded
// text and placeholder lines are left out. selected
// may be NULL.
char *textview_get_selection_or_all(GtkWidget *view, int *selected);
// The cursor's line without its newline; NULL when it holds only white space
// and allow_blank is 0.
char *textview_get_current_line(GtkWidget *view, int allow_blank);
// Number of characters / lines (last line index + 1) of vwin->text; 0 when
// the viewer has no text view.
int viewer_char_count(ViewerWindow *vwin);
int textbuf_get_n_lines(ViewerWindow *vwin);

// --- Writing (a GTK critical and nothing done when view is not a text view) ---

// Replaces the text (NULL: empty) with text made valid UTF-8 first (see
// text_to_valid_utf8; *decoding, may be NULL, says how), selecting all of it
// when select is set. Returns 1 when view is not a text view, else 0.
int real_textview_set_text(GtkWidget *view, const char *text, gboolean select, int *decoding);
void textview_set_text(GtkWidget *view, const char *text);
void textview_set_text_selected(GtkWidget *view, const char *text);
// Append at the end / insert at the cursor / empty the buffer.
void textview_append_text(GtkWidget *view, const char *text);
void textview_insert_text(GtkWidget *view, const char *text);
void textview_clear_text(GtkWidget *view);

// Command output with echoed commands and comments in `bluetext` (other lines
// in `output` on the console's view); output containing a carriage return is
// first resolved by unctrlr and inserted plain. set inserts at the buffer's
// start, append at its end; skip_head drops the first two lines.
void textview_set_text_colorized(GtkWidget *view, const char *text);
void textview_append_text_colorized(GtkWidget *view, const char *text, int skip_head);
void real_textview_add_colorized(GtkWidget *view, const char *text, gboolean at_end,
                                 gboolean skip_head);

// Report text: "<@ok>" shown as "OK" in `greentext`, "<@fail>" as "failed" in
// `redtext`; any other text (other "<@" included) copied unchanged.
void textview_set_text_report(GtkWidget *view, const char *text);

// DB.NOMICS search results: each <@dbn="A;B"> element shows A as a link to
// the series B (tag named B, "page" 991), <@dbn="_NEXT_"> shows "Next
// results" (tag "_NEXT_", page 990), any other <@dbn="V"> shows V as a link
// to the dataset V (tag V, page 992); existing tags are reused. The link
// tags carry the page as object data "page" for the link handlers.
void textview_set_text_dbsearch(ViewerWindow *vwin, const char *text);

// A red "processing..." line at the end between marks "pstart" and "pstop",
// scrolled into view; deleted again (with its marks) by the second call.
void textview_add_processing_message(GtkWidget *view);
void textview_delete_processing_message(GtkWidget *view);

// Loads the file at fname whole into vwin->text from the start of the
// buffer, decoded once (see text_to_valid_utf8) and tagged by vwin->role
// (comment and query lines coloured). Returns 0 on success, 11 after the
// file-read error box when the file cannot be read (the view is unchanged).
// When the text was not UTF-8 and could not be converted it is shown made
// valid after a warning box and *decoding (may be NULL) is TEXT_MADE_VALID:
// the caller must then not let the viewer save over the file.
int textview_insert_file(ViewerWindow *vwin, const char *fname, int *decoding = nullptr);

// Pastes the clipboard's text, zero-width characters removed, over the
// selection or at the cursor of vwin->text.
void text_paste(GtkWidget *widget, ViewerWindow *vwin);
// Removes every zero-width character from a UTF-8 string in place.
void text_delete_invisibles(char *text);

// A new string in which each carriage return moves the output position back
// to the start of the line, so that what follows overwrites it.
char *unctrlr(const char *text);

// Reflows the paragraph at the cursor to lines of at most 72 characters, as
// one undo step.
void textview_format_paragraph(GtkWidget *view);

// --- Cursor and scrolling ---
void cursor_to_top(ViewerWindow *vwin);
void cursor_to_end(ViewerWindow *vwin);
void scroll_to_foot(ViewerWindow *vwin);
void cursor_to_mark(ViewerWindow *vwin, GtkTextMark *mark);
// Cursor to the start of the 1-based line, scrolled there.
void scroll_to_line(ViewerWindow *vwin, int line);
// Cursor to the start of the 0-based line without scrolling; 1 when view is
// not a text view, else 0.
int textview_set_cursor_at_line(GtkWidget *view, int line);
// Pointer shape over the text: 0 default, 92 the help-query arrow, else that
// GdkCursorType.
void text_set_cursor(GtkWidget *view, int type);

// --- Undo (source buffers) ---
// Undo / redo in vwin->source_buffer, else the warning "No undo information
// available" / "No redo information available".
void text_undo(GtkWidget *widget, ViewerWindow *vwin);
void text_redo(GtkWidget *widget, ViewerWindow *vwin);
gboolean text_can_undo(ViewerWindow *vwin);
