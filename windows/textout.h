// Copying, saving and printing the text of a text window: which windows may give formats
// beyond their own text, the conversions for the clipboard and for files (DOS line ends, RTF
// wrapping, byte-order mark, Unix line ends) and printing the text on paper.
#pragma once

#include <string>

#include <gtk/gtk.h>

struct ViewerWindow;

// Whether the window's content may also be had as TeX or RTF printed afresh from its data:
// result windows (matrices, forecasts, summaries, intervals, the model table, VAR output,
// fitted/residual tables) and model windows, except a model of several quantiles at once.
bool multiple_formats_ok(ViewerWindow *vwin);

// Whether a copy or save of the window can be produced in format fmt (an OutputFormat) now.
// Plain text, the selection and plain text as RTF always can; the result printers for TeX,
// RTF tables and CSV are not part of the program yet.
bool window_format_available(ViewerWindow *vwin, int fmt);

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
// print dialog over the window, 54 lines a page under a header line.
void window_print(GtkWidget *widget, ViewerWindow *vwin);
