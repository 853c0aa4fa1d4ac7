// The help mark-up: rendering marked-up help texts into tagged text with
// links and figures, following those links, the topic and index pages of the
// reference windows, their Index/Back menu, and formatted-text windows.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// What a link tag opens (object data "page" on the tag; 0 or none is no link;
// 1 to 989 is a help topic: command index, GUI help code or function position).
enum HelpLinkPage {
  HELP_PAGE_DBN_NEXT = 990,
  HELP_PAGE_DBN_SERIES = 991,
  HELP_PAGE_DBN_DATASET = 992,
  HELP_PAGE_ACTION = 993,
  HELP_PAGE_ADDON_PDF = 994,
  HELP_PAGE_URL = 995,
  HELP_PAGE_BIB = 996,
  HELP_PAGE_FUNCREF = 997,
  HELP_PAGE_SCRIPT = 998,
  HELP_PAGE_GUIDE = 999
};

// Renders marked-up text at iter (which is left at the end of what was
// inserted). role decides how topic words resolve: the function reference
// roles (226, 229) look ref words up as functions and xrf words as commands,
// every other role the other way round. The buffer must carry the help tags
// (vemzo_text_buf_new of a help role). Returns 1 when a link was inserted.
int insert_text_with_markup(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *s, int role);

// Inserts one link (insert_link) or cross-reference (insert_xlink) showing
// text, tagged by page (the tag is made on first use and reused by name).
// indent is the name of the indent tag when inside an indented block, else
// NULL. Returns 1.
int insert_link(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *text, int page,
                const char *indent);
int insert_xlink(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *text, int page,
                 const char *indent);

// The picture helpfigs/<name>.png of the installation, at iter; nothing when
// it cannot be loaded.
void insert_help_figure(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *name);

// The link handlers (pointer shape, clicks, Return) on a help window's text,
// connected once per view; and its one tab stop at 50 pixels, set once.
void maybe_connect_help_signals(ViewerWindow *hwin);
void maybe_set_help_tabs(ViewerWindow *hwin);

// Follows the first link tag at iter in view. role is the viewer's role; the
// view's "role" data, when set, takes its place. Nothing for text that is no
// link.
void follow_if_link(GtkWidget *view, GtkTextIter *iter, int role);

// Fills the help window's text with a topic page (pos > 0, the byte offset of
// the topic's line in hwin->data) or the index page (pos 0). Returns 1 for a
// topic, 0 for the index, -1 when the topic cannot be read (text unchanged).
// The caller records the new topic's index in hwin->active_var afterwards.
int set_help_topic_buffer(ViewerWindow *hwin, int pos);

// "button-press-event" handler of the reference windows' text: the right
// button pops up Index/Back. help_popup_click is the items' handler.
gboolean help_popup_handler(GtkWidget *w, GdkEventButton *event, gpointer p);
void help_popup_click(GtkWidget *w, gpointer p);

// Gives the viewer's text a new buffer holding buf rendered (function
// reference rules), cursor at the top; connects the link handlers when a link
// was made.
void vemzo_viewer_set_formatted_buffer(ViewerWindow *vwin, const char *buf);
// Empties the viewer's buffer and renders buf into it (function reference
// rules); returns as insert_text_with_markup.
int vemzo_viewer_insert_formatted_buffer(ViewerWindow *vwin, const char *buf);

// A window showing marked-up text, hsize characters by vsize pixels. Role 198
// makes the small undecorated bibliography window with its close button; the
// caller places and shows that one. NULL when no window can be made.
ViewerWindow *view_formatted_text_buffer(const char *title, const char *buf, int hsize, int vsize,
                                         int role);

// A bibliography entry (mark-up) in a small window transient for w's
// toplevel, destroyed with it and centred on it.
void make_bibitem_window(const char *buf, GtkWidget *w);
