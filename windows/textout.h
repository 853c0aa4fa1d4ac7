// Copying, saving and printing the text of a text window: which windows may give formats
// beyond their own text, the conversions for the clipboard and for files (DOS line ends, RTF
// wrapping, byte-order mark, Unix line ends) and printing the text on paper.
#pragma once

#include <cstdio>
#include <string>

#include <gtk/gtk.h>

struct ViewerWindow;

// Whether the window's content may also be had as TeX or RTF printed afresh from its data:
// result windows (matrices, forecasts, summaries, intervals, the model table, VAR output,
// fitted/residual tables) and model windows, except a model of several quantiles at once.
bool multiple_formats_ok(ViewerWindow *vwin);

// Whether a copy or save of the window can be produced in format fmt (an OutputFormat) now:
// plain text, the selection and plain text as RTF always; TeX and RTF tables for windows with
// a printer for their role (special_text_handler); CSV and tab-separated text for series
// views and model windows.
bool window_format_available(ViewerWindow *vwin, int fmt);

// What is done with a window's output.
enum OutputAction { OUTPUT_VIEW = 0, OUTPUT_COPY = 1, OUTPUT_SAVE = 2 };

// Copies (OUTPUT_COPY) or saves through the file chooser (OUTPUT_SAVE) the window's content in
// format fmt: TeX, RTF and a model's CSV from the printer of the window's role, CSV, TAB and
// RTF of series views from copy_vars_formatted, else the window's text (the selection for
// VEMZO_FORMAT_SELECTION, copied as plain text; nothing without a selection). Returns 0 or an
// error code (already shown).
int window_copy_or_save(ViewerWindow *vwin, int fmt, int action);

// Prints the window's data afresh in format fmt with the printer of its role (matrices,
// forecasts, summaries, systems, VARs, intervals, models, the model table, impulse responses,
// decompositions, fitted/residual tables) and views the TeX as a PDF (OUTPUT_VIEW), copies it
// or saves it. A printer's error, a model in error and a missing parent VAR (code 2) are shown
// with gui_errmsg and returned; nothing is copied or saved then.
int special_text_handler(ViewerWindow *vwin, int fmt, int action);

// The LaTeX toolbar item of result windows: asks View, Copy or Save and runs
// special_text_handler in TeX (the model table's TeX for its window). An impulse-response or
// decomposition window whose VAR window is gone says "Not available" and greys the item.
void window_tex_callback(GtkWidget *w, ViewerWindow *vwin);

// Converts text for the clipboard (action OUTPUT_COPY) or a file (OUTPUT_SAVE): RTF formats
// get RTF escapes and DOS line ends (dosify_buffer); plain text saved with non-ASCII
// characters gets a leading UTF-8 byte-order mark; plain, CSV and TAB copies get DOS line
// ends. *out is a new text (g_free) or NULL when the text is used unchanged. Returns 0 or
// E_ALLOC.
int maybe_post_process_buffer(const char *text, int fmt, int action, char **out);

// A new copy (g_free) of text with DOS line ends, for VEMZO_FORMAT_RTF_TXT wrapped as an RTF
// document (dosify_text); NULL for NULL or empty text or when memory runs out.
char *dosify_buffer(const char *text, int fmt);

// Writes text to an open stream with Unix line ends (CR LF and lone CR as LF, one LF added
// when the text does not end with one). Every write is checked: returns 0, or E_FOPEN at the
// first failed write (the caller then must not count the text as saved).
int system_print_buf(const char *text, FILE *fp);

// Whether s holds a U+2212 MINUS SIGN; strip_unicode_minus replaces each, in place, by an
// ASCII hyphen-minus (the text gets shorter).
bool has_unicode_minus(const char *s);
void strip_unicode_minus(char *s);

// Copies the window's content to the clipboard, or saves it through the file chooser, in
// format fmt. A format that cannot be produced (window_format_available) is refused with a
// message naming it; the selection without a selected text does nothing.
void window_copy(ViewerWindow *vwin, int fmt);
void window_save(ViewerWindow *vwin, int fmt);

// The text with DOS line ends (every LF and CR LF becomes CR LF, a lone CR is kept); for the
// RTF-text format wrapped as an RTF document in a fixed-width font, each line end written as
// "\par" CR LF.
std::string dosify_text(const std::string &text, int fmt);

// The text as saved to a file: CR LF and lone CR become LF, one LF added when the text does
// not end with one; plain text holding non-ASCII characters begins with a UTF-8 byte-order
// mark.
std::string text_for_file(const std::string &text, int fmt);

// Non-ASCII characters written as RTF escapes (\uN?).
std::string utf8_to_rtf_text(const std::string &text);

// Number of pages of 54 lines the text prints on (at least 1).
int print_page_count(const std::string &text);

// The Print action of text windows: the selection, or else the whole text, printed with the
// print dialog over the window, 54 lines a page under a header line; a line wider than the
// page wraps onto the next line rather than being cut at the edge.
void window_print(GtkWidget *widget, ViewerWindow *vwin);

// window_print without the dialog: the text written as a PDF file at pdfname (for tests and
// exports). Returns 0, or 1 with the error shown.
int window_print_to_pdf(ViewerWindow *vwin, const char *pdfname);
