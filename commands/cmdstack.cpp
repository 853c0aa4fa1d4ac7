// The command log: a private temporary file (or a saved session's
// "session.inp") that receives every command the user ran, laid out so that
// it can be run again as a script, and the window that shows it.
#include "commands/cmdstack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "models/session.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

PrintBuffer *logprn = nullptr;
std::string logname;
int session_open = 0;
int prev_ID = 0;
int n_cmds = 0;    // plain entries since the log began
int n_entries = 0; // every entry (plain and model) since the log began
GtkWidget *logview = nullptr;
ViewerWindow *logvwin = nullptr;

// Lines at least this long are wrapped; the first piece ends before column
// 74, the continuation pieces before column 72 (they carry two blanks more).
constexpr size_t WRAP_MIN = 75;
constexpr int FIRST_LIMIT = 74;
constexpr int NEXT_LIMIT = 72;

// Set while the log writes its temporary file (not yet moved into a session).
bool log_on_tempfile = false;

bool log_is_tempfile(void) {
  return logprn != nullptr && log_on_tempfile;
}

std::string now_text(void) {
  GDateTime *t = g_date_time_new_now_local();
  char *s = g_date_time_format(t, "%Y-%m-%d %H:%M:%S");
  std::string ret = s != nullptr ? s : "";
  g_free(s);
  g_date_time_unref(t);
  return ret;
}

// Opens path for appending and reading, creating it private (0600), and only
// when it is a regular file: a planted symbolic link, a device or a FIFO is
// refused. NULL with the error message set.
FILE *open_log_for_append(const char *path) {
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    vemzo_errmsg_sprintf(_("Couldn't open %s: %s"), path, g_strerror(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    vemzo_errmsg_sprintf(_("Couldn't open %s: not a regular file"), path);
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) {
    fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  if ((st.st_mode & 077) != 0) {
    fchmod(fd, 0600);
  }
  FILE *fp = fdopen(fd, "a+");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf(_("Couldn't open %s: %s"), path, g_strerror(errno));
    close(fd);
  }
  return fp;
}

void close_log(void) {
  if (logprn != nullptr) {
    vemzo_print_destroy(logprn);
    logprn = nullptr;
  }
  log_on_tempfile = false;
}

void reset_log(void) {
  close_log();
  prev_ID = 0;
  n_cmds = 0;
  n_entries = 0;
  logname.clear();
}

bool is_name_char(char c) {
  return g_ascii_isalnum(c) || c == '_';
}

// The first word when it has exactly four name characters followed by white
// space or the end of the line; "" otherwise.
std::string first_word4(const char *line) {
  for (int i = 0; i < 4; i++) {
    if (!is_name_char(line[i])) {
      return "";
    }
  }
  char c = line[4];
  if (c == '\0' || g_ascii_isspace(c)) {
    return std::string(line, 4);
  }
  return "";
}

// Writes one physical line of an entry, wrapped when asked and needed.
void write_wrapped(const std::string &line, bool wrap) {
  // A comment never continues on the next line when read back, so it is
  // never wrapped.
  size_t first = line.find_first_not_of(" \t");
  if (!wrap || line.size() < WRAP_MIN || first == std::string::npos || line[first] == '#') {
    pputs(logprn, line.c_str());
    return;
  }
  std::string rest = line;
  int piece_no = 0;
  while (!rest.empty()) {
    std::vector<char> piece(rest.begin(), rest.end());
    piece.push_back('\0');
    log_trim_to_length(piece.data(), piece_no == 0 ? FIRST_LIMIT : NEXT_LIMIT);
    size_t len = strlen(piece.data());
    rest.erase(0, len);
    // The blanks at the cut go: the reader puts one back between the pieces.
    size_t skip = rest.find_first_not_of(' ');
    rest.erase(0, skip == std::string::npos ? rest.size() : skip);
    std::string text(piece.data(), len);
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    if (text.empty()) {
      continue;
    }
    if (piece_no > 0) {
      pputs(logprn, "  ");
    }
    pputs(logprn, text.c_str());
    if (!rest.empty()) {
      pputs(logprn, " \\\n");
    }
    piece_no++;
  }
}

void append_to_viewer(const char *line) {
  if (logvwin == nullptr || logvwin->text == nullptr) {
    return;
  }
  std::string s = line;
  if (s.empty() || s.back() != '\n') {
    s += '\n';
  }
  textview_append_text(logvwin->text, s.c_str());
  scroll_to_foot(logvwin);
}

void logview_destroyed(GtkWidget *, gpointer) {
  logview = nullptr;
  logvwin = nullptr;
}

// Reads what the log holds so far. A new string or NULL with *err set.
char *read_log(int *err) {
  *err = 0;
  if (logprn != nullptr && vemzo_print_get_tempfile_name(logprn) != nullptr) {
    // Also after a move: the buffer follows its file.
    return vemzo_print_read_tempfile(logprn, err);
  }
  if (logprn != nullptr) {
    vemzo_print_flush(logprn);
  }
  if (logname.empty()) {
    return g_strdup("");
  }
  char *text = nullptr;
  GError *gerr = nullptr;
  if (!g_file_get_contents(logname.c_str(), &text, nullptr, &gerr)) {
    if (g_error_matches(gerr, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_error_free(gerr);
      return g_strdup("");
    }
    vemzo_errmsg_sprintf(_("Couldn't read %s: %s"), logname.c_str(), gerr->message);
    g_error_free(gerr);
    *err = E_FOPEN;
    return nullptr;
  }
  return text;
}

// Moves the temporary log to path and keeps writing there. On failure the
// log goes on in its temporary file and the user is told where it is.
int move_log_to(const std::string &path) {
  std::string oldname = logname;
  int err = vemzo_print_rename_file(logprn, path.c_str());
  if (err) {
    std::string why = vemzo_errmsg_get();
    warnbox_printf(_("The command log could not be moved into the session folder (%s).\n"
                     "It is kept in %s."),
                   why.c_str(), oldname.c_str());
    vemzo_error_clear();
    return err;
  }
  g_chmod(path.c_str(), 0600);
  log_on_tempfile = false;
  logname = path;
  session_open = 1;
  return 0;
}

int tie_log_to(const std::string &path) {
  if (logname == path) {
    session_open = 1;
    return 0;
  }
  if (log_is_tempfile()) {
    return move_log_to(path);
  }
  // A log on another session's file stops writing there: the next entry
  // opens the new one.
  close_log();
  logname = path;
  session_open = 1;
  return 0;
}

} // namespace

void log_trim_to_length(char *text, int limit) {
  if (text == nullptr || limit < 1) {
    return;
  }
  int n = static_cast<int>(strlen(text));
  if (n <= limit) {
    return;
  }
  bool quoted = false;
  int last_blank = -1;
  // The first character only opens a quoted part: a cut needs text before it.
  for (int i = 0; i < n - 1; i++) {
    char c = text[i];
    if (quoted) {
      if (c == '\\') {
        i++; // an escaped character never ends the quoted part
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ' ' && i > 0) {
      if (i >= limit) {
        text[last_blank > 0 ? last_blank : i] = '\0';
        return;
      }
      last_blank = i;
    }
  }
  if (last_blank > 0) {
    text[last_blank] = '\0';
  }
}

int logfile_init(void) {
  if (session_open && !logname.empty()) {
    FILE *fp = open_log_for_append(logname.c_str());
    if (fp == nullptr) {
      return E_FOPEN;
    }
    logprn = vemzo_print_new_with_stream(fp);
    if (logprn == nullptr) {
      fclose(fp);
      return E_FOPEN;
    }
    prev_ID = 0;
    pprintf(logprn, _("# Log re-started %s\n"), now_text().c_str());
    vemzo_print_flush(logprn);
    return 0;
  }

  prev_ID = 0;
  n_cmds = 0;
  n_entries = 0;
  logname.clear();
  int err = 0;
  logprn = vemzo_print_new_with_tempfile(&err);
  if (logprn == nullptr) {
    return err ? err : E_FOPEN;
  }
  const char *tmp = vemzo_print_get_tempfile_name(logprn);
  if (tmp == nullptr || *tmp == '\0') {
    close_log();
    return E_FOPEN;
  }
  logname = tmp;
  log_on_tempfile = true;
  pprintf(logprn, _("# Log started %s\n"), now_text().c_str());
  pputs(logprn, _("# Record of session commands.  Please note that this will\n"));
  pputs(logprn, _("# likely require editing if it is to be run as a script.\n"));
  vemzo_print_flush(logprn);
  return 0;
}

int real_write_log_entry(const char *line, int no_wrap) {
  int err = 0;
  if (logprn == nullptr) {
    err = logfile_init();
  }
  if (!err) {
    // Each physical line of the entry is laid out on its own.
    const char *p = line;
    while (*p != '\0') {
      const char *nl = strchr(p, '\n');
      std::string one = nl != nullptr ? std::string(p, nl - p) : std::string(p);
      while (!one.empty() && (one.back() == '\r' || one.back() == ' ' || one.back() == '\t')) {
        one.pop_back();
      }
      write_wrapped(one, !no_wrap);
      pputc(logprn, '\n');
      if (nl == nullptr) {
        break;
      }
      p = nl + 1;
    }
    vemzo_print_flush(logprn);
    err = vemzo_print_error(logprn);
    n_entries++;
  }
  append_to_viewer(line);
  return err;
}

int add_command_to_stack(const char *line, int no_wrap) {
  if (line == nullptr || *line == '\0') {
    return 1;
  }
  std::string word = first_word4(line);
  if (word == "quit" || word == "exit") {
    return 0;
  }
  prev_ID = 0;
  int err = real_write_log_entry(line, no_wrap);
  if (err) {
    return err;
  }
  n_cmds++;
  if (strlen(line) > 2 && line[0] != '#' && word != "help" && word != "info" && word != "open") {
    set_commands_recorded();
  }
  return 0;
}

int add_model_command_to_stack(const char *line, int id, int no_wrap) {
  if (line == nullptr || *line == '\0') {
    return 1;
  }
  if (logprn == nullptr) {
    int err = logfile_init();
    if (err) {
      return err;
    }
  }
  if (id != prev_ID) {
    pprintf(logprn, "# %s %d\n", _("model"), id);
    prev_ID = id;
  }
  int err = real_write_log_entry(line, no_wrap);
  if (!err) {
    set_commands_recorded();
  }
  return err;
}

char *get_logfile_content(int *err) {
  *err = 0;
  if (n_entries < 1 && !session_open) {
    return nullptr;
  }
  char *text = read_log(err);
  if (text != nullptr && *text == '\0') {
    g_free(text);
    text = nullptr;
  }
  return text;
}

void view_command_log(GtkAction *, gpointer) {
  if (logview != nullptr) {
    gtk_window_present(GTK_WINDOW(logview));
    return;
  }
  int err = 0;
  if (logprn == nullptr) {
    err = logfile_init();
    if (err) {
      gui_errmsg(err);
      return;
    }
  }
  char *text = read_log(&err);
  if (text == nullptr) {
    gui_errmsg(err ? err : E_FOPEN);
    return;
  }
  PrintBuffer *prn = vemzo_print_new_with_buffer(text);
  if (prn == nullptr) {
    gui_errmsg(E_ALLOC);
    return;
  }
  ViewerWindow *vwin = view_buffer(prn, 78, 370, nullptr, ROLE_COMMAND_LOG, nullptr);
  if (vwin == nullptr) {
    return;
  }
  logvwin = vwin;
  logview = vwin_toplevel(vwin);
  g_signal_connect(logview, "destroy", G_CALLBACK(logview_destroyed), nullptr);
}

bool is_command_log_viewer(GtkWidget *w) {
  return w != nullptr && w == logview;
}

void free_command_stack(void) {
  reset_log();
}

int set_session_log(const char *dirname, int code) {
  char path[FILENAME_MAX];
  if (code <= 2) {
    int err = vemzo_build_path(path, dirname, "session.inp", nullptr);
    if (err) {
      return err;
    }
  }
  switch (code) {
  case 0:
    return tie_log_to(path);
  case 1:
    if (logprn == nullptr) {
      logname = path;
      session_open = 1;
      return 0;
    }
    return tie_log_to(path);
  case 2:
    reset_log();
    logname = path;
    session_open = 1;
    return 0;
  case 3:
    reset_log();
    session_open = 0;
    return 0;
  case 4:
    session_open = 0;
    return 0;
  default:
    return E_INVARG;
  }
}

void maybe_suspend_session_log(void) {
  if (logprn != nullptr && !log_is_tempfile()) {
    close_log();
  }
}

int record_command_block_from_buf(const char *buf, const char *startline, const char *endline,
                                  int model_id) {
  auto log_one = [model_id](const char *s) {
    return model_id <= 0 ? add_command_to_stack(s, 0) : add_model_command_to_stack(s, model_id, 0);
  };
  int err = 0;
  if (startline != nullptr && *startline != '\0') {
    err = log_one(startline);
  }
  const char *p = buf != nullptr ? buf : "";
  while (!err && *p != '\0') {
    const char *nl = strchr(p, '\n');
    std::string one = nl != nullptr ? std::string(p, nl - p) : std::string(p);
    size_t a = one.find_first_not_of(" \t\r");
    if (a != std::string::npos) {
      size_t b = one.find_last_not_of(" \t\r");
      one = one.substr(a, b - a + 1);
      int e = log_one(one.c_str());
      if (e > 1) {
        err = e;
      }
    }
    if (nl == nullptr) {
      break;
    }
    p = nl + 1;
  }
  if (!err && endline != nullptr && *endline != '\0') {
    err = log_one(endline);
  }
  return err > 1 ? err : 0;
}

const char *command_log_filename(void) {
  return logname.c_str();
}
