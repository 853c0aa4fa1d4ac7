// Source views for viewer windows: their buffers and highlighting languages by
// role, the language and style-scheme search path, style schemes (the
// console's output colours included), loading text, the script editor's
// handlers, the lists the preferences dialog offers, and printing.
#pragma once

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

struct ViewerWindow;

// Creates the viewer's source buffer (vwin->source_buffer) and source view
// (vwin->text) for its role, sized from hsize characters by vsize pixels
// (the toplevel's default size; nothing for hsize <= 0 or an embedded
// viewer), editable and with a cursor when editable. The view belongs to the
// caller's container once packed.
void create_source(ViewerWindow *vwin, int hsize, int vsize, gboolean editable);

// Gives view, a source view of vwin's buffer, the settings and handlers of
// the viewer's role: completion, no wrapping, margins, the fixed font and its
// tab stops, editable and a cursor when editable, line numbers as set, the
// viewer's keys, the script handlers and the fold clicks. Used for the
// viewer's own text and for the second view of a split.
void sourceview_setup_view(ViewerWindow *vwin, GtkWidget *view, gboolean editable);

// Applies the role's language, then replaces the text by the file at path
// (nothing loaded for a NULL path) as one action that cannot be undone. Text
// that is not UTF-8 is converted from the locale; an unreadable file shows the
// reader's error box and leaves the buffer empty. The buffer is marked not
// modified (modified for the package sample editor), cursor at the start.
void sourceview_insert_file(ViewerWindow *vwin, const char *path);

// sourceview_insert_file that tells how it went: 0, 11 after the reader's
// error box (buffer empty), 2 for a viewer without a source buffer.
// *decoding (may be NULL) is a TextDecoding: with TEXT_MADE_VALID the text
// shown is not the file's and must not be saved over it.
int sourceview_read_file(ViewerWindow *vwin, const char *path, int *decoding);

// Applies the role's language and sets text (NULL: empty) as an action that
// cannot be undone; the buffer is marked not modified, cursor at the start.
void sourceview_insert_buffer(ViewerWindow *vwin, const char *text);

// Sets the role's language on vwin->source_buffer through the language
// manager stored on it; nothing for a buffer without one. A language not
// found is reported on standard error with the search path.
void sourceview_apply_language(ViewerWindow *vwin);

// The language id a role's source view highlights with ("vemzo" for most).
// Static string.
const char *sourceview_language_id(int role);

// Whether a role's source buffer gets a language manager (highlighting and a
// style scheme).
gboolean role_has_language_manager(int role);

// Once per run: makes the installation's gtksourceview folder the first place
// the language manager (the default one for NULL) and the default style-scheme
// manager look, followed by the system's folders.
void ensure_sourceview_path(GtkSourceLanguageManager *manager);

// Gives the view the shared tab array: ten stops, tabwidth characters of
// char_width pixels apart, built on the first call and reused afterwards.
void set_source_tabs(GtkWidget *view, int char_width);

// Sets the style scheme scheme_id on the buffer (nothing for NULL, "" or an
// unknown id); for the console (role 204) also colours its "output" tag from
// the scheme's "text" style, or black on white (light grey on dark grey with a
// dark theme) when the scheme gives no such colours.
void set_style_for_buffer(GtkSourceBuffer *buffer, const char *scheme_id, int role);

// Sets a known scheme on the view's buffer (the preferences dialog's preview).
void set_style_for_textview(GtkWidget *view, const char *scheme_id);

// A read-only source view of a short tolmo sample in scheme_id (none for ""),
// or NULL when the "vemzo" language cannot be found. Floating reference.
GtkWidget *create_sample_source(const char *scheme_id);

// After the preferences change: line numbers (not for the console), style
// scheme and completion as the settings now say.
void update_script_editor_options(ViewerWindow *vwin);

// The style-scheme ids the default manager knows (its own array: do not free)
// and their count in *n; NULL with *n = 0 when there are none.
const char *const *get_sourceview_style_ids(int *n);

// The plot theme names: "classic" first, then each data/gnuplot/*.gpsty of
// the installation other than default.* and classic.*, without the suffix.
// Built once per run; the array and its strings are owned here.
char **get_graph_theme_ids(int *n);

// The theme list get_graph_theme_ids builds, from the folder dir (NULL or a
// folder that cannot be read: "classic" alone), with its count in *n. A new
// NULL-terminated array; caller g_strfreev's.
char **graph_theme_ids_in(const char *dir, int *n);

// Connects the key and mouse handlers of the viewer's role to view.
void sourceview_attach_handlers(GtkWidget *view, ViewerWindow *vwin);

// Prints the viewer's source view through the print dialog; an error is shown
// in a message dialog over the viewer.
void sourceview_print(ViewerWindow *vwin);

// Prints the viewer's source view to a PDF file at pdf_path without a
// dialog, laid out as sourceview_print does; 0 on success, else 1 after the
// same error dialog.
int sourceview_print_to(ViewerWindow *vwin, const char *pdf_path);
