// The test the font choosers use to offer only suitable font families, and
// the conversion of text in the locale's encoding to UTF-8.
#pragma once

// Kinds of validate_single_font.
enum FontFilterKind { FONT_FILTER_LATIN = 1, FONT_FILTER_LATIN_MONO = 2, FONT_FILTER_ALL = 3 };

// Prepares the font test (a hidden label's Pango context and the language
// "eng"). 0, or 1 when it cannot (the chooser then shows "Failed to
// initialize font filter").
int vemzo_font_filter_init(void);

// Releases what vemzo_font_filter_init made.
void vemzo_font_filter_cleanup(void);

// Whether the family is offered for kind: symbol fonts (names containing
// "arioso", "dings" or "ancery") never are; FONT_FILTER_LATIN offers families
// that cover 'i' and 'W' exactly for English, FONT_FILTER_LATIN_MONO those
// that are monospace too, any other kind every family but symbol fonts.
// Needs vemzo_font_filter_init for kinds 1 and 2 (false otherwise).
bool validate_single_font(const char *family, int kind);

// The text converted to UTF-8 (ISO-8859-15 when the locale is UTF-8, else
// the locale's character set): a new string (g_free), or NULL after an
// error box. my_locale_to_utf8 always reports a failure and resets the
// count; my_locale_to_utf8_next reports only the first failure since then.
char *my_locale_to_utf8(const char *src);
char *my_locale_to_utf8_next(const char *src);
