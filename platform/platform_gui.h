// The clipboard on GtkClipboard: plain UTF-8 text, RTF ("text/rtf") and plot images (PNG and
// SVG, where a Windows build copies an enhanced metafile). Needs GTK initialised.
#pragma once

#include <string>

// Puts UTF-8 text on the CLIPBOARD selection (every text target GTK knows). Returns 0, or
// E_DATA for NULL/empty text, E_ENCODING for text that is not valid UTF-8.
int platform_clipboard_set_text(const char *text);

// Puts an RTF document on the clipboard under "text/rtf" (with the aliases "application/rtf"
// and "text/richtext"). Returns 0 or E_DATA for an empty text.
int platform_clipboard_set_rtf(const char *rtf);

// Puts a plot on the clipboard as "image/png" and "image/svg+xml" from the files given (either
// may be NULL, not both); the files are read now. Returns 0, E_DATA when neither is given,
// E_FOPEN when a file cannot be read.
int platform_clipboard_set_images(const char *png_path, const char *svg_path);

// The desktop's interface font as "Family Size" (GtkSettings "gtk-font-name"), or "Sans 10"
// when GTK gives none.
std::string platform_default_ui_font(void);
