// Error codes of the core library, their default messages, and the pending
// error and warning messages of the calling thread.
#pragma once

struct PrintBuffer;

// Error codes returned by core operations; 0 is success. The numbers are part
// of the library's interface: the programs test several of them directly.
enum VemzoError {
  E_UNSPEC = 1,      // an error with no more specific code
  E_DATA = 2,        // error in the data or in what was asked of them
  E_DF = 3,          // insufficient degrees of freedom
  E_ZERO = 4,        // dependent variable is all zeros
  E_TSS = 5,         // total sum of squares is not positive
  E_NOTIMP = 6,      // not implemented
  E_UNKVAR = 7,      // unknown variable name
  E_ARGS = 8,        // wrong number of arguments
  E_PDWRONG = 9,     // wrong kind of data structure or frequency
  E_NOVARS = 10,     // no variables were given
  E_FOPEN = 11,      // file error
  E_ALLOC = 12,      // out of memory
  E_NOCONST = 13,    // the model has no constant
  E_UNBAL = 14,      // unbalanced brackets or quotes
  E_PARSE = 15,      // parse error
  E_NOCONV = 16,     // an iterative procedure did not converge
  E_INVARG = 17,     // invalid argument (bad or out-of-range value)
  E_SYNTAX = 18,     // syntax error, including malformed numbers
  E_BADSTAT = 19,    // statistic not available
  E_EXTERNAL = 20,   // an external program failed
  E_NONCONF = 21,    // matrices not conformable
  E_TYPES = 22,      // wrong data type
  E_BADCMD = 23,     // unknown command
  E_NAN = 24,        // result is not a finite number
  E_NONPOS = 25,     // non-positive values where positive ones are needed
  E_NOTPD = 26,      // matrix not positive definite
  E_JACOBIAN = 27,   // Jacobian or derivatives could not be computed
  E_LIMIT = 28,      // a limit of the program was exceeded
  E_DB = 29,         // database error
  E_NOIDENT = 30,    // model is not identified
  E_BADNAME = 31,    // invalid name
  E_RANGE = 32,      // value or observation out of range
  E_CANCEL = 33,     // cancelled by the user
  E_NOVALID = 34,    // no valid data
  E_NOTSQUARE = 35,  // matrix is not square
  E_EXISTS = 36,     // name or object already exists
  E_BADOPT = 37,     // invalid option
  E_BADCOMBO = 38,   // incompatible options or arguments
  E_RESERVED = 39,   // reserved word used as a name
  E_NOPROG = 40,     // a required program is missing
  E_TOOLONG = 41,    // line too long
  E_NODATA = 42,     // no dataset
  E_SINGULAR = 43,   // matrix is singular
  E_NOTFOUND = 44,   // object or item not found
  E_TOOFEW = 45,     // too few observations
  E_NOMODEL = 46,    // no model is available
  E_READONLY = 47,   // object is read-only
  E_NET = 48,        // network or download error
  E_STOP = 49,       // stopped by the user
  E_LOCKED = 50,     // dataset is locked
  E_PKGINVAL = 51,   // invalid function package
  E_FNEST = 52,      // function call nesting too deep
  E_PKGVERSION = 53, // function package needs a newer program
  E_TOOMANY = 54,    // too many items
  E_BADFORMAT = 55,  // unrecognised or unsupported file format
  E_ENCODING = 56,   // invalid text encoding
  E_PERMISSION = 57, // permission denied
  E_MISSDATA = 58,   // missing observations encountered
  E_MAX              // one past the last code
};

// Longest pending error or warning message in bytes (without the final NUL);
// longer texts are cut at a UTF-8 character boundary.
constexpr int VEMZO_ERRMSG_MAX = 2047;

// The pending message of this thread when one is set, else the default text
// of err; "" for 0 or a code without text. Borrowed: valid until this thread
// next sets or clears its error state.
const char *errmsg_get_with_default(int err);

// The default (translated) text of err, or NULL when err has none. Static.
const char *vemzo_error_default_text(int err);

// The pending error message of this thread, "" when none. Borrowed: valid
// until this thread next sets or clears its error state.
const char *vemzo_errmsg_get(void);

// Non-zero when this thread has a pending error message.
int vemzo_errmsg_is_set(void);

// Replaces this thread's pending message with a copy of msg (NULL clears it).
void vemzo_errmsg_set(const char *msg);

// Replaces this thread's pending message with a printf-style formatted text.
void vemzo_errmsg_sprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends msg to the pending message, on a new line when one is already set.
void vemzo_errmsg_append(const char *msg);

// Clears this thread's pending error message (the pending warning stays).
void vemzo_error_clear(void);

// Prints the message for err (the pending one or the code's text) and a line
// end into prn, then clears the pending message. Nothing for err 0 or a NULL
// prn (the pending message is left alone then).
void errmsg(int err, PrintBuffer *prn);

// Pending warning of this thread: set from a copy, formatted, read ("" when
// none; borrowed until the next set or clear), and printed-then-cleared.
void vemzo_warnmsg_set(const char *msg);
void vemzo_warnmsg_sprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const char *vemzo_warnmsg_get(void);
void vemzo_warning_clear(void);
// Prints "Warning: " and the pending warning with a line end into prn and
// clears it; nothing when none is pending.
void warnmsg(PrintBuffer *prn);
