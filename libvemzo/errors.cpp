// Error codes' default texts and the per-thread pending error and warning
// messages (scripts may run in a worker thread, so each thread has its own).
#include "vemzo/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>
#include <libintl.h>

#include "vemzo/print.h"
#include "vemzo/strings.h"

// Keeps one pending error message and one pending warning for the current thread and prints them
// on request. Setters store text through a common length-limiting helper, replacing what was
// there, while the append call adds a line to the error. When an error is reported, the pending
// message is preferred and the code's translated default text is the fallback. Printing to a
// buffer also clears the message, so it is shown once; the plain getters leave it in place.
#define N_(s) (s)

namespace {

struct ErrorText {
  int code;
  // Untranslated literal: N_ leaves it unchanged, and translation happens at lookup, so the
  // language in force at that moment applies.
  const char *text;
};

// Indexed by code: its size is checked against the enum when compiling and
// each entry's code when it is looked up, so a gap cannot shift the texts.
const ErrorText error_texts[] = {
    {0, nullptr},
    {E_UNSPEC, N_("Unspecified error")},
    {E_DATA, N_("Data error")},
    {E_DF, N_("Insufficient degrees of freedom for regression")},
    {E_ZERO, N_("The dependent variable is all zeros")},
    {E_TSS, N_("The total sum of squares was not positive")},
    {E_NOTIMP, N_("Feature not implemented")},
    {E_UNKVAR, N_("Unknown variable name")},
    {E_ARGS, N_("Wrong number of arguments")},
    {E_PDWRONG, N_("This command is not available for this kind of data")},
    {E_NOVARS, N_("No variables were specified")},
    {E_FOPEN, N_("Couldn't open or write a file")},
    {E_ALLOC, N_("Out of memory")},
    {E_NOCONST, N_("The model has no constant term")},
    {E_UNBAL, N_("Unbalanced brackets or quotation marks")},
    {E_PARSE, N_("Parse error")},
    {E_NOCONV, N_("The iterative procedure did not converge")},
    {E_INVARG, N_("Invalid argument")},
    {E_SYNTAX, N_("Syntax error")},
    {E_BADSTAT, N_("The requested statistic is not available")},
    {E_EXTERNAL, N_("An external program failed")},
    {E_NONCONF, N_("Matrices are not conformable for this operation")},
    {E_TYPES, N_("Wrong data type")},
    {E_BADCMD, N_("Unknown command")},
    {E_NAN, N_("The result is not a finite number")},
    {E_NONPOS, N_("Positive values are required")},
    {E_NOTPD, N_("The matrix is not positive definite")},
    {E_JACOBIAN, N_("The derivatives could not be computed")},
    {E_LIMIT, N_("A limit of the program was exceeded")},
    {E_DB, N_("Database error")},
    {E_NOIDENT, N_("The model is not identified")},
    {E_BADNAME, N_("Invalid name")},
    {E_RANGE, N_("Value out of range")},
    {E_CANCEL, N_("Cancelled")},
    {E_NOVALID, N_("No valid data")},
    {E_NOTSQUARE, N_("The matrix is not square")},
    {E_EXISTS, N_("The name is already in use")},
    {E_BADOPT, N_("Invalid option")},
    {E_BADCOMBO, N_("Incompatible options or arguments")},
    {E_RESERVED, N_("A reserved word cannot be used as a name")},
    {E_NOPROG, N_("A required program was not found")},
    {E_TOOLONG, N_("Line too long")},
    {E_NODATA, N_("No dataset is in place")},
    {E_SINGULAR, N_("The matrix is singular")},
    {E_NOTFOUND, N_("Not found")},
    {E_TOOFEW, N_("Too few observations")},
    {E_NOMODEL, N_("No model is available")},
    {E_READONLY, N_("The object is read-only")},
    {E_NET, N_("Network error")},
    {E_STOP, N_("Stopped by the user")},
    {E_LOCKED, N_("The dataset is locked")},
    {E_PKGINVAL, N_("Invalid function package")},
    {E_FNEST, N_("Function calls are nested too deeply")},
    {E_PKGVERSION, N_("This function package needs a newer version of the program")},
    {E_TOOMANY, N_("Too many items")},
    {E_BADFORMAT, N_("Unrecognised or unsupported file format")},
    {E_ENCODING, N_("Invalid text encoding")},
    {E_PERMISSION, N_("Permission denied")},
    {E_MISSDATA, N_("Missing observations were encountered")},
};

// Row 0 counts too, so E_MAX has to be one more than the highest code. A new code added without a
// row here stops the build.
static_assert(sizeof error_texts / sizeof error_texts[0] == E_MAX,
              "one default text per error code");

thread_local std::string t_errmsg;
thread_local std::string t_warnmsg;

// A null message empties the destination, so setting null has the same effect as clearing.
void set_limited(std::string &dest, const char *msg) {
  if (msg == nullptr) {
    dest.clear();
    return;
  }
  // The cut length is worked out before the copy, so a long message is shortened rather than
  // refused.
  size_t len = vemzo_utf8_cut_length(msg, strlen(msg), VEMZO_ERRMSG_MAX);
  dest.assign(msg, len);
}

// The text is formatted into its own buffer before dest changes, so an argument may point into the
// message being replaced. That buffer comes from GLib and must go back through g_free.
void vset_limited(std::string &dest, const char *fmt, va_list ap) {
  char *text = g_strdup_vprintf(fmt, ap);
  set_limited(dest, text);
  g_free(text);
}

} // namespace

// The range test has to come first, since it guards the array index. Code 0 also returns null
// here, so the null text in row 0 never reaches dgettext.
const char *vemzo_error_default_text(int err) {
  if (err <= 0 || err >= E_MAX || error_texts[err].code != err) {
    return nullptr;
  }
  return dgettext("vemzo", error_texts[err].text);
}

// A pending message wins whatever err is, even 0 or an unknown code. The result is never null, but
// it may point into the thread's string, so it holds only until that message is next changed.
const char *errmsg_get_with_default(int err) {
  if (!t_errmsg.empty()) {
    return t_errmsg.c_str();
  }
  const char *text = vemzo_error_default_text(err);
  return text != nullptr ? text : "";
}

const char *vemzo_errmsg_get(void) {
  return t_errmsg.c_str();
}

// Setting an empty string counts as having no message.
int vemzo_errmsg_is_set(void) {
  return t_errmsg.empty() ? 0 : 1;
}

void vemzo_errmsg_set(const char *msg) {
  set_limited(t_errmsg, msg);
}

void vemzo_errmsg_sprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vset_limited(t_errmsg, fmt, ap);
  va_end(ap);
}

// Puts msg on a new line after the pending text: "a" then "b" gives "a\nb", and "a\n" then "b"
// gives the same. The limit applies to the joined text, so the earlier part is kept in preference
// to the new one.
void vemzo_errmsg_append(const char *msg) {
  if (msg == nullptr || *msg == '\0') {
    return;
  }
  if (t_errmsg.empty()) {
    set_limited(t_errmsg, msg);
    return;
  }
  std::string joined = t_errmsg;
  if (joined.back() != '\n') {
    joined += '\n';
  }
  joined += msg;
  set_limited(t_errmsg, joined.c_str());
}

void vemzo_error_clear(void) {
  t_errmsg.clear();
}

// With err 0 or no print buffer it returns early and the pending message stays set.
void errmsg(int err, PrintBuffer *prn) {
  if (err == 0 || prn == nullptr) {
    return;
  }
  const char *text = errmsg_get_with_default(err);
  if (*text == '\0') {
    pprintf(prn, "%s\n", dgettext("vemzo", "Unspecified error"));
  } else {
    pputs(prn, text);
    // Reading the last character is valid because the empty text was handled above.
    if (text[strlen(text) - 1] != '\n') {
      pputc(prn, '\n');
    }
  }
  // Clearing must follow the printing, as text may point into the string being cleared.
  vemzo_error_clear();
}

void vemzo_warnmsg_set(const char *msg) {
  set_limited(t_warnmsg, msg);
}

void vemzo_warnmsg_sprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vset_limited(t_warnmsg, fmt, ap);
  va_end(ap);
}

const char *vemzo_warnmsg_get(void) {
  return t_warnmsg.c_str();
}

void vemzo_warning_clear(void) {
  t_warnmsg.clear();
}

// Without a print buffer the warning stays pending for a later call.
void warnmsg(PrintBuffer *prn) {
  if (t_warnmsg.empty() || prn == nullptr) {
    return;
  }
  const char *prefix = dgettext("vemzo", "Warning");
  // Avoids a doubled prefix: "low memory" gains "Warning: ", while "WARNING: low memory" prints as
  // it is. The English word matches in any case, the translated one only exactly.
  if (g_ascii_strncasecmp(t_warnmsg.c_str(), "warning", 7) != 0 &&
      strncmp(t_warnmsg.c_str(), prefix, strlen(prefix)) != 0) {
    pprintf(prn, "%s: ", prefix);
  }
  pputs(prn, t_warnmsg.c_str());
  if (t_warnmsg.back() != '\n') {
    pputc(prn, '\n');
  }
  t_warnmsg.clear();
}
