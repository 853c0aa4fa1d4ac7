// The one command-line buffer and command record of the GUI program, the
// quoting of user text into command lines, and the recorders that hand
// finished commands to the command log.
#include "commands/library.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include "commands/cmdstack.h"
#include "core/dialogs.h"
#include "core/vemzo.h"

namespace {

// Builders write here and the parser and recorders read it back, so one command must be built,
// parsed and recorded before another is begun.
char libline[VEMZO_MAXLINE];
CommandRecord libcmd;
// Turns true only after vemzo_cmd_init succeeds, and guards the free and destroy calls against an
// uninitialised record.
bool libcmd_ready = false;
// Set when the line in hand did not fit: it stays refused until a new line begins.
bool libline_refused = false;

// Only sets the message without showing it. Later calls on a refused line set it again, so that a
// caller's gui_errmsg still has the right text.
void set_toolong_message(void) {
  vemzo_errmsg_sprintf(_("Maximum length of command line (%d bytes) exceeded"), VEMZO_MAXLINE);
}

// Empties the buffer and refuses the line; the user sees why.
void refuse_line(void) {
  memset(libline, 0, sizeof libline);
  libline_refused = true;
  set_toolong_message();
  gui_errmsg(E_TOOLONG);
}

} // namespace

// The buffer is cleared before formatting, so no argument may point into libline, for example one
// obtained from get_lib_cmdline.
int lib_command_sprintf(const char *fmt, ...) {
  memset(libline, 0, sizeof libline);
  libline_refused = false;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(libline, sizeof libline, fmt, ap);
  va_end(ap);
  if (n < 0) {
    // An encoding error: nothing usable was formatted.
    memset(libline, 0, sizeof libline);
    return 0;
  }
  // vsnprintf returns the length the whole text needs, not what it wrote. With a limit of 131072,
  // a result of 131071 still fits beside its terminator, while 131072 means the text was cut.
  if (n >= VEMZO_MAXLINE) {
    refuse_line();
  }
  return n;
}

int lib_command_strcpy(const char *text) {
  memset(libline, 0, sizeof libline);
  libline_refused = false;
  if (text == nullptr) {
    return 0;
  }
  size_t n = strlen(text);
  if (n >= static_cast<size_t>(VEMZO_MAXLINE)) {
    refuse_line();
    return E_TOOLONG;
  }
  memcpy(libline, text, n + 1);
  return 0;
}

// Extends the line begun by lib_command_sprintf or lib_command_strcpy. The text must not point
// into libline, because memcpy does not allow overlapping ranges.
int lib_command_strcat(const char *text) {
  if (libline_refused) {
    set_toolong_message();
    return E_TOOLONG;
  }
  if (text == nullptr) {
    return 0;
  }
  size_t have = strlen(libline);
  size_t add = strlen(text);
  // One byte is kept for the terminator: 131000 characters in hand plus 71 more fit, plus 72 are
  // refused, and the part already built is dropped too.
  if (have + add >= static_cast<size_t>(VEMZO_MAXLINE)) {
    refuse_line();
    return E_TOOLONG;
  }
  memcpy(libline + have, text, add + 1);
  return 0;
}

int lib_command_overflowed(void) {
  return libline_refused ? 1 : 0;
}

const char *get_lib_cmdline(void) {
  return libline;
}

CommandRecord *get_lib_cmd(void) {
  return &libcmd;
}

int parse_lib_command(void) {
  if (libline_refused) {
    set_toolong_message();
    return E_TOOLONG;
  }
  // The record is set up on first use, so a parse also works before start-up has called
  // library_command_init or after library_command_free.
  if (!libcmd_ready) {
    int err = library_command_init();
    if (err) {
      return err;
    }
  }
  return parse_gui_command(libline, &libcmd, dataset);
}

// Repeated calls are harmless. After a failure the flag stays false, so the next parse tries
// again.
int library_command_init(void) {
  if (libcmd_ready) {
    return 0;
  }
  int err = vemzo_cmd_init(&libcmd);
  if (!err) {
    libcmd_ready = true;
  }
  return err;
}

void library_command_free(void) {
  if (libcmd_ready) {
    vemzo_cmd_free(&libcmd);
    libcmd_ready = false;
  }
  memset(libline, 0, sizeof libline);
  libline_refused = false;
}

void lib_cmd_destroy_context(void) {
  if (libcmd_ready) {
    vemzo_cmd_destroy_context(&libcmd);
  }
}

bool quote_command_text(const char *text, std::string *out) {
  out->clear();
  const char *s = text != nullptr ? text : "";
  if (!g_utf8_validate(s, -1, nullptr)) {
    vemzo_errmsg_set(_("The text is not valid UTF-8 and cannot be put into a command line"));
    return false;
  }
  for (const char *p = s; *p != '\0'; p++) {
    // Without the unsigned cast, bytes of accented letters could be negative where char is signed,
    // and would be taken for control characters.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) {
      // A line break would end the command early when the line is replayed.
      char *shown = g_strescape(s, nullptr);
      // The escaped copy shows a line break as a visible \n, which keeps the message itself on one
      // line.
      vemzo_errmsg_sprintf(_("\"%s\" holds a line break or control character and cannot be put "
                             "into a command line"),
                           shown);
      g_free(shown);
      return false;
    }
  }
  // Working byte by byte is sound because in UTF-8 no byte of a multi-byte character equals a
  // quote or backslash. The text a"b\c becomes "a\"b\\c", and NULL or empty text becomes a bare
  // pair of quotes.
  std::string q = "\"";
  for (const char *p = s; *p != '\0'; p++) {
    if (*p == '"' || *p == '\\') {
      q += '\\';
    }
    q += *p;
  }
  q += '"';
  *out = std::move(q);
  return true;
}

char *quoted_command_text(const char *text) {
  std::string q;
  if (!quote_command_text(text, &q)) {
    return nullptr;
  }
  return g_strdup(q.c_str());
}

int record_command_verbatim(void) {
  if (libline_refused) {
    return E_TOOLONG;
  }
  return add_command_to_stack(libline, 0);
}

int record_model_command_verbatim(int model_id) {
  if (libline_refused) {
    return E_TOOLONG;
  }
  return add_model_command_to_stack(libline, model_id, 0);
}

// libcmd and libline must still belong together, so call this after a successful parse_lib_command
// and before any builder starts a new line.
void real_record_lib_command(int model_id) {
  if (libline_refused) {
    return;
  }
  // A plain text buffer: a command line never gets the display's minus sign.
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr) {
    return;
  }
  vemzo_record_command(&libcmd, libline, prn);
  // Stealing detaches the text from prn, so it outlives the destroy call and must be freed here on
  // both exits.
  char *text = vemzo_print_steal_buffer(prn);
  vemzo_print_destroy(prn);
  if (text == nullptr || *text == '\0') {
    g_free(text);
    return;
  }
  // The core lays the canonical line out for the log itself.
  if (model_id <= 0) {
    add_command_to_stack(text, 1);
  } else {
    add_model_command_to_stack(text, model_id, 1);
  }
  g_free(text);
}

bool is_full_genr_command(const char *text) {
  if (text == nullptr) {
    return false;
  }
  const char *sp = strchr(text, ' ');
  if (sp == nullptr) {
    return false;
  }
  size_t n = static_cast<size_t>(sp - text);
  // "genr x = 1" gives n = 4 and goes on to the name test, while "x = 1" gives n = 1 and is
  // rejected, as is text with a leading blank.
  if (n < 2 || n > 8) {
    return false;
  }
  std::string word(text, n);
  return word == "genr" || word_is_genr_alias(word.c_str()) != 0;
}

int user_fopen(const char *fname, char *fullname, size_t size, PrintBuffer **pprn) {
  *pprn = nullptr;
  // If the path cannot be built the open is skipped and *pprn stays NULL; one message below serves
  // both steps.
  int err = vemzo_build_path_n(fullname, size, vemzo_dotdir(), fname, nullptr);
  if (!err) {
    *pprn = vemzo_print_new_with_filename(fullname, &err);
  }
  if (err) {
    gui_errmsg(err);
  }
  return err;
}

int *command_list_from_string(const char *text, int *err) {
  *err = 0;
  int *list = generate_list(text, dataset, err);
  if (*err) {
    gui_errmsg(*err);
    // Whatever came back along with an error is dropped, so the caller has nothing to free after a
    // failure.
    vemzo_list_free(list);
    list = nullptr;
  }
  return list;
}
