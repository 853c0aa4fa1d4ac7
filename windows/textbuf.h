// Text buffers with the named tags each kind of window needs, the plain text
// view of a viewer window, the console's source view, fixed-font metrics and
// the stepwise enlarging and shrinking of a viewer's text.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Bounds (in points) of the text size reached by text_larger/text_smaller.
constexpr int TEXT_SIZE_MIN = 6;
constexpr int TEXT_SIZE_MAX = 48;

// A new text buffer carrying the tag set the viewer role needs: none for
// command output (roles below 149, 184-193 except 191), the help tags for the
// help windows (224-229), the help-editor tags for 191, 210 and 211, the basic
// colour and font tags for every other role. The buffer holds the only
// reference to its own new tag table. The caller owns the one reference to
// the buffer.
GtkTextBuffer *vemzo_text_buf_new(int role);

// The tag table shared by every console buffer (prompt, output, bluetext,
// redtext), built on first use; it lives for the whole run (not a new ref).
GtkTextTagTable *get_console_tags(void);

// Creates vwin->text: a text view on vemzo_text_buf_new(vwin->role), with
// the role's wrapping, 4 px side margins and the fixed font, editable and
// cursor visibility following `editable`. When hsize (characters) > 0 the
// toplevel's default size is set from hsize, vsize (pixels) and nlines (the
// expected number of lines, 0 when unknown). The view is not packed: the
// caller packs it (text_table_setup). The view belongs to its container once
// packed.
void create_text(ViewerWindow *vwin, int hsize, int vsize, int nlines, gboolean editable);

// Creates vwin->text as the console's editable source view (role 204) on a
// source buffer using the shared console tags, stored also in
// vwin->source_buffer (the view holds the buffer's reference). Sets the
// toplevel's default size unless the console is embedded.
void create_console(ViewerWindow *vwin, int hsize, int vsize);

// Packs a scrolled window (automatic scroll bars, inset shadow) holding view
// into box so that it expands, records it as "sw" on box and shows both.
void text_table_setup(GtkWidget *box, GtkWidget *view);

// Gives the view the fixed font (the fixed_font setting).
void text_apply_fixed_font(GtkWidget *view);

// Pixel width and height of the letter "X" in the fixed font, measured with
// widget's Pango context (which is set to the fixed font). Either pointer may
// be NULL.
void get_char_width_and_height(GtkWidget *widget, int *width, int *height);
int get_char_width(GtkWidget *widget);
int get_char_height(GtkWidget *widget);

// Height in pixels of the default screen, cached after the first successful
// read; 0 while no screen is available.
int get_screen_height(void);

// One point larger / smaller text in vwin->text and in its fixed-font tags,
// kept within TEXT_SIZE_MIN..TEXT_SIZE_MAX; the view's "fsize" holds the
// result. `widget` is the widget the request came from (unused but for the
// signal form). Nothing happens for a NULL viewer or one without text.
void text_larger(GtkWidget *widget, gpointer vwin);
void text_smaller(GtkWidget *widget, gpointer vwin);

// Sets the view's text to `points` (clamped to the bounds above) as the
// sizing steps do; returns the size applied, or 0 when vwin has no text.
int text_set_size(ViewerWindow *vwin, int points);

// The point size the view currently shows ("fsize", else the fixed font's).
int text_get_size(GtkWidget *view);

// Word wrapping on (by words) or off.
void text_set_word_wrap(GtkWidget *view, gboolean on);

// Whether the role's plain text view wraps by words.
gboolean role_wraps_text(int role);
