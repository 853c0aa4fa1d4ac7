// Switching the calling thread to the C numeric locale while numbers are
// written to or read from files and command lines.
#pragma once

// Makes the calling thread format and parse numbers with a decimal point,
// leaving the thread's other locale categories as they are. Calls nest: only
// the outermost push switches and only the matching outermost pop restores.
// Thread-safe (uses the per-thread locale); every push needs one pop.
void vemzo_push_c_numeric_locale(void);

// Ends the innermost push; the outermost one gives the thread back the locale
// it had before. A pop without a push does nothing.
void vemzo_pop_c_numeric_locale(void);

// How deeply the calling thread has pushed (0 when not at all).
int vemzo_c_numeric_depth(void);

// The decimal character of the calling thread's current locale: '.' or ','.
char get_local_decpoint(void);
