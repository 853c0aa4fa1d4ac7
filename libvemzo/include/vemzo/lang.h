// Interface languages the program can be told to use, by numeric code, and
// the locale used for numbers shown to the user.
#pragma once

// Codes: 0 automatic (the user's locale), 1 English, 2 to 22 the translated
// languages.
constexpr int VEMZO_LANG_AUTO = 0;
constexpr int VEMZO_LANG_ENGLISH = 1;
constexpr int VEMZO_LANG_BASQUE = 3;
constexpr int VEMZO_LANG_MAX = 22;

// The language's name as the settings store it ("English", "Basque"...),
// static; NULL for a code without a language.
const char *vemzo_lang_string_from_id(int id);

// The locale code of a language ("en", "eu", "pt_BR"...), static; NULL for
// code 0 and codes without a language.
const char *vemzo_lang_code_from_id(int id);

// The code of a language given by its name (any case) or its locale code
// ("de", "pt_BR", "de_DE.UTF-8"); 0 when nothing matches. With NULL: the
// language in use (the forced one, else that of the environment's locale).
int vemzo_lang_id_from_name(const char *name);

// Makes the program's messages use the language (through LANGUAGE for
// gettext); 0 leaves the choice to the environment again. Codes outside 0 to
// 22 are ignored.
void force_language(int id);

// The forced language code (0 when none).
int vemzo_forced_language(void);

// Numbers shown to the user: with lcnumeric set (and a language other than
// English) they follow the user's locale (its decimal comma, say), otherwise
// the C locale. Files always use the C locale (vemzo_push_c_numeric_locale).
void set_lcnumeric(int langid, int lcnumeric);
