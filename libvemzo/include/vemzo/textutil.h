// Checked number readers, completion of command and function words, and the
// indentation of scripts that the editors use.
#pragma once

struct PrintBuffer;

// 0 when s is a whole valid number (blanks around it allowed; "NA", "nan",
// "inf" and "-inf" are accepted as the numbers they name), else E_DATA with
// the message "'s' -- not a valid number" (or "... out of range"). Read the
// value with atof (or dot_atof).
int check_atof(const char *s);

// 0 when s is a whole valid integer within int, else E_DATA with the
// message naming s.
int check_atoi(const char *s);

// s read as a number with "." as the decimal point whatever the locale;
// NaN for text that does not start with a number.
double dot_atof(const char *s);

// The completion of prefix among the command words (the built-in function
// names): the one word that begins with it, else the longest text that all
// the words beginning with it share, when that is longer than prefix; NULL
// when nothing completes it. The result is static, valid until the next call
// in the thread.
const char *vemzo_command_complete(const char *prefix);
const char *vemzo_function_complete(const char *prefix);

// The number of built-in functions of the formula language and the name of
// function i (0-based; NULL out of range). Static.
int gen_func_count(void);
const char *gen_func_name(int i);

// Indentation of a statement line by its first word: *this_level becomes
// the level of this line and *next_level that of the line after it, from the
// next level of the line before (pass 0 and 0 for the first line). A word
// that opens a block (loop, if, function, foreign, nls...) raises the next
// level; one that ends it (endloop, endif, end) lowers this line's level;
// else and elif lower this line only.
void adjust_indent(const char *word, int *this_level, int *next_level);

// Writes text re-indented by block level, tabwidth spaces a level, to prn:
// leading blanks are replaced, blank lines are kept empty, continuation
// lines (after a line ending in "\" or ",") go one level deeper, and the
// lines of a foreign block or a /* */ comment are left as they are. 0 or
// E_INVARG (a NULL argument).
int normalize_tolmo(const char *text, int tabwidth, PrintBuffer *prn);
