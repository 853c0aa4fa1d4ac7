// Running tolmo scripts inside the GUI program: the line reader and runner,
// includes, the editor entry points and the handler that streams a running
// script's output into its window.
#include "commands/scripts.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/hooks.h>
#include <vemzo/libvemzo.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>

#include "commands/cmdstack.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/filelists.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/estdlg.h"
#include "models/iconview.h"
#include "models/session.h"
#include "windows/menustate.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// The one run whose output streams into a window; all zero when none.
struct ScriptOutputHandler {
  PrintBuffer *prn;
  ViewerWindow *vwin;
  gulong close_handler; // keeps the window from being closed during the run
  gulong key_handler;   // swallows the window's keys during the run
  gulong destroy_handler;
  int flushed;
  int destroy_requested;
};

ScriptOutputHandler oh{};
int gui_main_exec = 0;   // a script runs from the GUI
int suppress_logo = 0;   // a fragment appends to an output window: no banner
int script_wait = 0;     // an output window shows its spinner
gint64 last_repaint = 0; // when the output window was last painted by a flush

// Canonical paths of the script files now open, outermost first.
std::vector<std::string> open_scripts;

// Pushes a script file on the open-file stack for the duration of its run.
class OpenScript {
public:
  explicit OpenScript(const std::string &path) : pushed_(!path.empty()) {
    if (pushed_) {
      open_scripts.push_back(path);
    }
  }
  ~OpenScript() {
    if (pushed_) {
      open_scripts.pop_back();
    }
  }
  OpenScript(const OpenScript &) = delete;
  OpenScript &operator=(const OpenScript &) = delete;

private:
  bool pushed_;
};

// The path that identifies a script file: symbolic links and ".." resolved,
// so that one file reached by two names is recognised.
std::string canonical_script_path(const char *fname) {
  if (fname == nullptr || *fname == '\0') {
    return "";
  }
  char real[PATH_MAX];
  if (realpath(fname, real) != nullptr) {
    return real;
  }
  gchar *c = g_canonicalize_filename(fname, nullptr);
  std::string out = c;
  g_free(c);
  return out;
}

std::string base_name(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string out = b;
  g_free(b);
  return out;
}

bool text_is_blank(const char *s) {
  for (; s != nullptr && *s != '\0'; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

// Whether the file holds anything but white space; read a little at a time
// so that a large script is not read twice in full.
bool file_has_commands(FILE *fp) {
  char chunk[32];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) {
    for (size_t i = 0; i < n; i++) {
      if (!g_ascii_isspace(chunk[i])) {
        return true;
      }
    }
  }
  return false;
}

// Where script lines come from: a file or a text in memory.
struct ScriptInput {
  FILE *fp = nullptr;
  const char *text = nullptr;
  size_t pos = 0;
  std::string pushed_back; // a line read ahead and given back
  bool has_pushed_back = false;
};

// Reads the next line (with its newline) into line, which holds
// VEMZO_MAXLINE bytes. False at the end of the input. A line that fills the
// buffer without ending sets *err to E_TOOLONG.
bool gui_get_input_line(char *line, ScriptInput &in, int *err) {
  line[0] = '\0';
  if (in.has_pushed_back) {
    g_strlcpy(line, in.pushed_back.c_str(), VEMZO_MAXLINE);
    in.has_pushed_back = false;
    return true;
  }
  size_t n = 0;
  if (in.fp != nullptr) {
    if (fgets(line, VEMZO_MAXLINE, in.fp) == nullptr) {
      return false;
    }
    n = strlen(line);
  } else {
    if (in.text == nullptr || in.text[in.pos] == '\0') {
      return false;
    }
    const char *start = in.text + in.pos;
    const char *nl = strchr(start, '\n');
    size_t len = nl != nullptr ? static_cast<size_t>(nl - start) + 1 : strlen(start);
    n = len < static_cast<size_t>(VEMZO_MAXLINE - 1) ? len : static_cast<size_t>(VEMZO_MAXLINE - 1);
    memcpy(line, start, n);
    line[n] = '\0';
    in.pos += n;
  }
  if (n == static_cast<size_t>(VEMZO_MAXLINE - 1) && line[n - 1] != '\n') {
    vemzo_errmsg_sprintf(_("Maximum length of command line (%d bytes) exceeded"), VEMZO_MAXLINE);
    *err = E_TOOLONG;
  }
  return true;
}

bool starts_comment_block(const char *s) {
  while (*s == ' ' || *s == '\t') {
    s++;
  }
  return s[0] == '/' && s[1] == '*';
}

// Joins the lines that continue line (trimmed already, cont set) onto it.
// 0, or E_TOOLONG when the joined line would not fit.
int join_continuation_lines(char *line, ScriptInput &in, std::vector<char> &next) {
  int err = 0;
  int cont = 1;
  while (cont && err == 0) {
    if (!gui_get_input_line(next.data(), in, &err) || err != 0) {
      break;
    }
    if (starts_comment_block(next.data())) {
      // a comment block ends the statement: it is read as a line of its own
      in.pushed_back = next.data();
      in.has_pushed_back = true;
      break;
    }
    int more = top_n_tail(next.data(), VEMZO_MAXLINE, &err);
    if (next[0] == '\0') {
      // a blank line inside a statement is passed over
      continue;
    }
    cont = more;
    if (strlen(line) + strlen(next.data()) + 1 >= static_cast<size_t>(VEMZO_MAXLINE)) {
      vemzo_errmsg_sprintf(_("Maximum length of command line (%d bytes) exceeded"), VEMZO_MAXLINE);
      return E_TOOLONG;
    }
    strcat(line, " ");
    strcat(line, next.data());
  }
  if (err == 0) {
    compress_spaces(line);
    top_n_tail(line, VEMZO_MAXLINE, &err);
  }
  return err;
}

bool is_quiet_line(const char *line) {
  return strcmp(line, "set echo off") == 0 || strcmp(line, "set verbose off") == 0 ||
         strcmp(line, "flush") == 0 || strncmp(line, "printf", 6) == 0 ||
         (strncmp(line, "print ", 6) == 0 && strchr(line, '"') != nullptr);
}

// Echoes one script line into prn as the console would show it.
void gui_output_line(const char *line, ExecState *s, PrintBuffer *prn) {
  if (prn == nullptr || is_quiet_line(line)) {
    return;
  }
  bool collecting = vemzo_compiling_function() || vemzo_compiling_loop();
  if (collecting) {
    pputs(prn, "> ");
  }
  size_t n = strlen(line);
  bool comment = s->in_comment || line[0] == '#' ||
                 (n >= 2 && (strncmp(line, "/*", 2) == 0 || strcmp(line + n - 2, "*/") == 0));
  if (comment) {
    pprintf(prn, "%s\n", line);
    return;
  }
  if (text_is_blank(line)) {
    return;
  }
  if (!collecting) {
    pputs(prn, "? ");
  }
  pprintf(prn, "%s\n", line);
}

void gui_script_logo(PrintBuffer *prn) {
  char when[64];
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tmv);
  pprintf(prn, "vemzo version %s\n", VEMZO_VERSION);
  pprintf(prn, _("Current session: %s\n"), when);
}

void print_halt(PrintBuffer *prn, int err, const std::string &kept) {
  pputs(prn, _("\nError executing script: halting\n"));
  if (err == E_TOOLONG) {
    errmsg(E_TOOLONG, prn);
    return;
  }
  const char *perr = get_parser_errline();
  if (perr != nullptr && *perr != '\0' && kept != perr) {
    pprintf(prn, "> %s\n", perr);
  }
  pprintf(prn, "> %s\n", kept.c_str());
}

// The first open line of the stream: the top of the run's if-state and the
// command record's comment state are compared with these at the end.
struct RunBalance {
  int if_depth;
  int loop_compiling;
};

// What the end of a run leaves open, reported and closed. err is the run's
// result so far; returns the new one.
int check_balance(ExecState *s, const RunBalance &b, int err, PrintBuffer *prn) {
  if (vemzo_compiling_loop() != b.loop_compiling) {
    errbox(_("Unbalanced \"loop\"/\"endloop\" in script"));
    vemzo_abort_compiling_loop();
    if (err == 0) {
      err = E_SYNTAX;
    }
    vemzo_if_state_clear();
  } else if (err != 0) {
    vemzo_if_state_clear();
  } else if (vemzo_if_state_check(b.if_depth) != 0) {
    vemzo_error_clear();
    warnbox(_("Unmatched \"if\" in script (fixed)"));
    err = E_PARSE;
  }
  // A block or function definition left open would take every later line of
  // the console or the next run as one of its own.
  if (vemzo_compiling_function() || s->cmd->context != 0) {
    int e = vemzo_script_end_check(s->cmd, b.if_depth);
    if (e != 0) {
      errmsg(e, prn);
      if (err == 0) {
        err = e;
      }
    }
  }
  if (s->in_comment || vemzo_cmd_in_comment(s->cmd)) {
    warnbox(_("Unterminated comment in script"));
    vemzo_exec_state_uncomment(s);
  }
  return err;
}

// The window a dialog of the run is put over.
GtkWidget *run_parent(ViewerWindow *vwin) {
  GtkWidget *top = vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
  if (top == nullptr && mdata != nullptr) {
    top = mdata->window;
  }
  return top;
}

// Closes an editor as its window's close button would: the unsaved-text
// question runs, and the window goes only when it lets it.
void close_editor_normally(ViewerWindow *vwin) {
  GtkWidget *top = vwin_toplevel(vwin);
  if (top == nullptr || !GTK_IS_WINDOW(top)) {
    return;
  }
  GdkEvent *ev = gdk_event_new(GDK_DELETE);
  GdkWindow *gw = gtk_widget_get_window(top);
  ev->any.window = gw != nullptr ? GDK_WINDOW(g_object_ref(gw)) : nullptr;
  ev->any.send_event = TRUE;
  gboolean keep = FALSE;
  g_signal_emit_by_name(top, "delete-event", ev, &keep);
  gdk_event_free(ev);
  if (!keep) {
    gtk_widget_destroy(top);
  }
}

gboolean swallow_key(GtkWidget *, GdkEventKey *, gpointer) {
  return TRUE;
}

// The output window went during the run (closed by code, not by the user):
// the run goes on without it.
void output_window_destroyed(GtkWidget *, gpointer) {
  oh.vwin = nullptr;
  oh.close_handler = 0;
  oh.key_handler = 0;
  oh.destroy_handler = 0;
}

// Starts the handler: output of prn streams into *reuse (given the Stop bar
// unless it is the console) or into a new output window. 0 or E_ALLOC.
int start_script_output_handler(PrintBuffer *prn, int role, const char *title,
                                ViewerWindow **reuse) {
  ViewerWindow *vwin = reuse != nullptr ? *reuse : nullptr;
  if (vwin != nullptr) {
    if (role != ROLE_CONSOLE) {
      vwin_add_tmpbar(vwin);
    }
  } else {
    vwin = tolmo_output_viewer_new(prn, role, title);
    if (vwin == nullptr) {
      return E_ALLOC;
    }
    if (reuse != nullptr) {
      *reuse = vwin;
    }
  }
  oh = ScriptOutputHandler{};
  last_repaint = 0; // the first flush of a run is painted at once
  oh.prn = prn;
  oh.vwin = vwin;
  vemzo_print_set_save_position(prn);
  if (vwin->window != nullptr) {
    oh.close_handler =
        g_signal_connect(vwin->window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    // the window's own key handler would close it on Ctrl+W: it waits until the run ends
    g_signal_handlers_block_matched(vwin->window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(catch_viewer_key), nullptr);
    oh.key_handler =
        g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(swallow_key), nullptr);
    oh.destroy_handler =
        g_signal_connect(vwin->window, "destroy", G_CALLBACK(output_window_destroyed), nullptr);
  }
  return 0;
}

void clear_output_handler(void) {
  if (oh.vwin != nullptr && oh.vwin->role != ROLE_CONSOLE) {
    // an icon view held back while the script waited for output opens now
    maybe_view_session();
  }
  if (oh.vwin != nullptr && oh.vwin->window != nullptr) {
    GObject *w = G_OBJECT(oh.vwin->window);
    if (oh.close_handler != 0) {
      g_signal_handler_disconnect(w, oh.close_handler);
    }
    if (oh.key_handler != 0) {
      g_signal_handler_disconnect(w, oh.key_handler);
    }
    if (oh.destroy_handler != 0) {
      g_signal_handler_disconnect(w, oh.destroy_handler);
    }
    g_signal_handlers_unblock_matched(w, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(catch_viewer_key), nullptr);
  }
  oh = ScriptOutputHandler{};
}

void finalize_reusable_output_window(ViewerWindow *vwin) {
  if (oh.vwin != nullptr) {
    handle_flush_callback(vemzo_opt('F'));
    if (vwin != nullptr && vwin->role != ROLE_CONSOLE) {
      vwin_reinstate_toolbar(vwin);
    }
  }
  clear_output_handler();
}

// Replaces the last line of the view's text (a progress line) with text.
void replace_last_line(GtkWidget *view, const char *text) {
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  start = end;
  gtk_text_iter_set_line_offset(&start, 0);
  gtk_text_buffer_delete(tbuf, &start, &end);
  char *plain = unctrlr(text);
  gtk_text_buffer_get_end_iter(tbuf, &end);
  gtk_text_buffer_insert(tbuf, &end, plain, -1);
  g_free(plain);
}

void scroll_view_to_end(GtkWidget *view) {
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(tbuf, &end);
  GtkTextMark *mark = gtk_text_buffer_create_mark(tbuf, nullptr, &end, FALSE);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), mark);
  gtk_text_buffer_delete_mark(tbuf, mark);
}

// A fast run flushes faster than the screen refreshes, and pending events
// alone would not give the window a frame: the window is painted at once at
// the first flush and then at most every REPAINT_INTERVAL_US (the frame clock
// paints it in between when the run leaves it time).
constexpr gint64 REPAINT_INTERVAL_US = 250000;

void repaint_now_and_then(GtkWidget *view) {
  if (view == nullptr || !gtk_widget_get_realized(view)) {
    return;
  }
  gint64 now = g_get_monotonic_time();
  if (now - last_repaint < REPAINT_INTERVAL_US) {
    return;
  }
  last_repaint = now;
  GdkWindow *gw = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  if (gw != nullptr) {
    gdk_window_process_updates(gw, TRUE);
  }
}

void stop_wait_for_output(GtkWidget *, gpointer) {
  gdk_flush();
  script_wait = 0;
  maybe_sensitize_iconview();
}

int activity_depth = 0; // nested runs go on at the outermost run's pace

// The program's activity hook lets events through at most every few
// milliseconds (a flush still lets them through at once); a run, the
// outermost one, starts with them let through.
class RunActivity {
public:
  RunActivity() {
    if (activity_depth++ == 0) {
      gui_show_activity_restart();
    }
  }
  ~RunActivity() { --activity_depth; }
  RunActivity(const RunActivity &) = delete;
  RunActivity &operator=(const RunActivity &) = delete;
};

// Runs execute_script as the editor entry points do: one run at a time, in
// batch mode, the data refreshed afterwards.
int guarded_execute(const char *runfile, const char *buf, PrintBuffer *prn, int mode,
                    GtkWidget *parent) {
  int batch = vemzo_in_batch_mode();
  gui_main_exec = 1;
  int err = execute_script(runfile, buf, prn, mode, parent);
  gui_main_exec = 0;
  vemzo_set_batch_mode(batch);
  refresh_data();
  return err;
}

// The editor's own file when it is one the user saved (not a temporary
// script), else NULL.
const char *saved_script_file(const ViewerWindow *vwin) {
  const char *f = vwin != nullptr ? vwin->filename : nullptr;
  if (f == nullptr || *f == '\0' || strstr(f, "script_tmp") != nullptr) {
    return nullptr;
  }
  return f;
}

void log_run_of_file(const char *fname) {
  char path[FILE_LIST_PATHLEN];
  if (strlen(fname) < sizeof path) {
    g_strlcpy(path, fname, sizeof path);
    mkfilelist(FILE_LIST_SCRIPT, path, 0);
  }
  // a name with blanks or quotes is logged quoted, so that the log replays
  bool plain = strpbrk(fname, " \t\"#;") == nullptr;
  char *quoted = plain ? nullptr : quoted_command_text(fname);
  if (!plain && quoted == nullptr) {
    vemzo_error_clear();
    return;
  }
  lib_command_sprintf("run %s", plain ? fname : quoted);
  g_free(quoted);
  add_command_to_stack(get_lib_cmdline(), 0);
}

// Makes a script's folder the one its relative names are looked up in for
// the duration of its run, then puts the previous one back.
class ScriptDir {
public:
  explicit ScriptDir(const char *script) : prev_(vemzo_script_dir()), set_(script != nullptr) {
    if (set_) {
      vemzo_set_script_dir(script);
    }
  }
  ~ScriptDir() {
    if (set_) {
      // the folder of "prev_/-" is prev_ itself
      vemzo_set_script_dir(prev_.empty() ? nullptr : (prev_ + "-").c_str());
    }
  }
  ScriptDir(const ScriptDir &) = delete;
  ScriptDir &operator=(const ScriptDir &) = delete;

private:
  std::string prev_;
  bool set_;
};

ViewerWindow *console_viewer_of(GtkWidget *parent) {
  if (parent == nullptr) {
    return nullptr;
  }
  auto *v = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(parent), "vwin"));
  return v != nullptr && v->role == ROLE_CONSOLE ? v : nullptr;
}

} // namespace

int execute_script(const char *runfile, const char *buf, PrintBuffer *prn, int exec_code,
                   GtkWidget *parent) {
  vemzo_set_batch_mode(1);
  ScriptInput in;
  if (buf == nullptr) {
    if (runfile == nullptr || *runfile == '\0') {
      errbox(_("No commands to execute"));
      return -1;
    }
    in.fp = g_fopen(runfile, "r");
    if (in.fp == nullptr) {
      file_read_errbox(runfile);
      return -1;
    }
    if (!file_has_commands(in.fp)) {
      fclose(in.fp);
      warnbox(_("No commands to execute"));
      return -1;
    }
    rewind(in.fp);
  } else if (*buf == '\0') {
    errbox(_("No commands to execute"));
    return -1;
  } else {
    in.text = buf;
  }

  if (!(exec_code & EXEC_INCLUDE) && !suppress_logo && exec_code != EXEC_CONSOLE) {
    gui_script_logo(prn);
  }

  RunActivity activity;
  std::vector<char> line(VEMZO_MAXLINE);
  std::vector<char> next(VEMZO_MAXLINE);
  ExecState state{};
  CommandRecord *cmd = get_lib_cmd();
  vemzo_exec_state_init(&state, 0, line.data(), cmd, model, prn);
  RunBalance balance{vemzo_if_state_record(), vemzo_compiling_loop()};
  std::string name = canonical_script_path(runfile);
  OpenScript on_stack(name);
  ScriptDir folder(name.empty() ? nullptr : name.c_str());
  int err = 0;
  bool quit = false;
  std::string kept; // the line last handed on, for the halting report

  while (!quit) {
    if (vemzo_execute_loop()) {
      err = vemzo_loop_exec(&state, dataset);
      if (err == 0) {
        continue;
      }
      if (vemzo_errmsg_is_set()) {
        errmsg(err, prn);
      }
    } else {
      if (!gui_get_input_line(line.data(), in, &err)) {
        break;
      }
      if (err == 0) {
        bool raw = state.in_comment || cmd->context == CMD_FOREIGN || cmd->context == CMD_MPI ||
                   vemzo_compiling_python(line.data());
        if (raw) {
          tailstrip(line.data());
        } else if (top_n_tail(line.data(), VEMZO_MAXLINE, &err) && err == 0 &&
                   !starts_comment_block(line.data())) {
          err = join_continuation_lines(line.data(), in, next);
        }
      }
      if (err == 0) {
        if (!(exec_code & EXEC_INCLUDE) &&
            (vemzo_echo_on() || (line[0] == '#' && vemzo_comments_on()))) {
          gui_output_line(line.data(), &state, prn);
        }
        kept = line.data();
        if (!name.empty()) {
          g_strlcpy(state.script_name, name.c_str(), sizeof state.script_name);
        }
        // into the console a script runs unlogged: the console logged the
        // "run" line that started it, and a replayed log must not run it twice
        state.mode_flags = exec_code == EXEC_CONSOLE ? EXEC_SCRIPT : exec_code;
        // a "quit" of an earlier run must not be taken for this line's
        cmd->ci = 0;
        err = gui_exec_line(&state, dataset, parent);
        if (err != 0) {
          err = process_command_error(&state, err);
          if (err != 0 && vemzo_errmsg_is_set()) {
            errmsg(err, prn);
          } else if (err == 0) {
            vemzo_error_clear();
          }
        }
        quit = cmd->ci == CMD_QUIT && vemzo_if_state_true();
      }
    }
    if (err == E_STOP) {
      vemzo_error_clear();
      break;
    }
    if (err != 0) {
      if (vemzo_error_is_fatal()) {
        print_halt(prn, err, kept);
        break;
      }
      // not fatal: forgotten, the run goes on
      err = 0;
    }
  }

  if (in.fp != nullptr) {
    fclose(in.fp);
  }
  // a message no buffer took (a quiet run) must not reach the next command
  vemzo_error_clear();
  refresh_data();
  err = check_balance(&state, balance, err, prn);
  vemzo_exec_state_destroy(&state);
  return err;
}

int try_run_include(ExecState *s, const char *runfile, const char *buf, PrintBuffer *prn,
                    GtkWidget *parent) {
  ViewerWindow *console = gui_main_exec ? nullptr : console_viewer_of(parent);
  if (console != nullptr) {
    textview_append_text(console->text, "\n");
    if (runfile == nullptr) {
      run_native_script(console, buf, nullptr, 0);
    } else {
      const char *sofar = vemzo_print_get_buffer(prn);
      if (sofar != nullptr && *sofar != '\0') {
        textview_append_text_colorized(console->text, sofar, 0);
      }
      vemzo_print_reset_buffer(prn);
      run_native_script(console, nullptr, const_cast<char *>(runfile), 0);
    }
    return 0;
  }

  if (runfile != nullptr) {
    FILE *fp = g_fopen(runfile, "r");
    if (fp == nullptr) {
      pprintf(prn, _("Error reading %s\n"), runfile);
      return process_command_error(s, E_FOPEN);
    }
    fclose(fp);
    std::string path = canonical_script_path(runfile);
    for (const std::string &open : open_scripts) {
      if (open != path) {
        continue;
      }
      if (open == open_scripts.back()) {
        pputs(prn, _("Infinite loop detected in script\n"));
      } else {
        pprintf(prn, _("Infinite loop detected in script: %s is run again from %s\n"),
                base_name(path).c_str(), base_name(open_scripts.back()).c_str());
      }
      return E_UNSPEC;
    }
    if (static_cast<int>(open_scripts.size()) >= SCRIPT_NESTING_MAX) {
      pprintf(prn, _("Scripts nested too deeply (at most %d files open): %s was not run\n"),
              SCRIPT_NESTING_MAX, base_name(path).c_str());
      return E_LIMIT;
    }
  }

  int batch = vemzo_in_batch_mode();
  int flags = s->mode_flags;
  int mode =
      s->cmd != nullptr && s->cmd->ci == CMD_INCLUDE ? EXEC_SCRIPT | EXEC_INCLUDE : EXEC_SCRIPT;
  int err = execute_script(runfile, buf, prn, mode, parent);
  vemzo_set_batch_mode(batch);
  s->mode_flags = flags;
  return err;
}

void run_native_script(ViewerWindow *vwin, const char *buf, char *fname, int silent) {
  int policy = get_script_output_policy();
  if (gui_main_exec) {
    warnbox(_("There's a script already running"));
    return;
  }
  GtkWidget *parent = run_parent(vwin);
  const char *runfile = fname != nullptr ? fname : saved_script_file(vwin);

  if (silent) {
    guarded_execute(runfile, buf, nullptr, EXEC_SCRIPT, parent);
    clear_stop_script(nullptr);
    set_vemzo_echo(1);
    if (vwin != nullptr) {
      close_editor_normally(vwin);
    }
    return;
  }

  bool console = vwin != nullptr && vwin->role == ROLE_CONSOLE;
  int mode = console ? EXEC_CONSOLE : EXEC_SCRIPT;
  ViewerWindow *target = console ? vwin : nullptr;
  if (!console && policy != 3) {
    target = get_unique_output_viewer();
    if (target != nullptr && policy == 0) {
      policy = output_policy_dialog(vwin, target, 0);
    }
    if (policy == 3) {
      target = nullptr;
    }
  }

  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  bool streaming = false;
  if (target != nullptr) {
    if (!console) {
      set_reuseable_output_window(policy, target);
    }
    if (oh.vwin != nullptr) {
      errbox(_("Script already running?!"));
    } else {
      streaming = start_script_output_handler(prn, console ? ROLE_CONSOLE : ROLE_SCRIPT_OUTPUT,
                                              nullptr, &target) == 0;
    }
  } else {
    if (oh.vwin != nullptr) {
      errbox(_("Script already running?!"));
      vemzo_print_destroy(prn);
      return;
    }
    ViewerWindow *made = nullptr;
    if (start_script_output_handler(prn, ROLE_SCRIPT_OUTPUT, nullptr, &made) != 0) {
      vemzo_print_destroy(prn);
      return;
    }
    streaming = true;
  }

  int err = guarded_execute(runfile, buf, prn, mode, parent);
  clear_stop_script(prn);

  if (streaming && oh.vwin != nullptr) {
    // the final flush destroys the run's buffer
    if (target != nullptr) {
      finalize_reusable_output_window(target);
    } else {
      finalize_script_output_window(0, nullptr);
    }
  } else if (streaming) {
    vemzo_print_destroy(prn);
    clear_output_handler();
  } else {
    view_buffer(prn, 78, 450, nullptr, ROLE_SCRIPT_OUTPUT, nullptr);
  }

  const char *logged = saved_script_file(vwin);
  if (err == 0 && vwin != nullptr && !console && vwin->role != ROLE_PKG_SAMPLE &&
      vwin->role != ROLE_PKG_SAMPLE_EDITOR && logged != nullptr) {
    log_run_of_file(logged);
  }
  set_vemzo_echo(1);
}

void run_script_fragment(ViewerWindow *vwin, const char *buf) {
  if (gui_main_exec) {
    warnbox(_("There's a script already running"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  ViewerWindow *child = vwin != nullptr ? vwin_first_child(vwin) : nullptr;
  suppress_logo = child != nullptr;
  guarded_execute(nullptr, buf, prn, EXEC_SCRIPT, run_parent(vwin));
  suppress_logo = 0;
  if (child != nullptr && child->text != nullptr) {
    const char *text = vemzo_print_get_buffer(prn);
    textview_append_text_colorized(child->text, text != nullptr ? text : "", 0);
    vemzo_print_destroy(prn);
  } else {
    view_buffer(prn, 78, 450, nullptr, ROLE_SCRIPT_OUTPUT, vwin);
  }
  set_vemzo_echo(1);
}

void handle_flush_callback(OptionFlags opt) {
  if (oh.vwin == nullptr || oh.prn == nullptr) {
    return;
  }
  GtkWidget *view = oh.vwin->text;
  bool progress = false;
  char *chunk = vemzo_print_get_chunk(oh.prn);
  if (chunk != nullptr && view != nullptr && GTK_IS_TEXT_VIEW(view)) {
    size_t n = strlen(chunk);
    textview_delete_processing_message(view);
    if (n > 0 && chunk[n - 1] == '\r') {
      chunk[n - 1] = '\0';
      progress = true;
      if (oh.flushed) {
        replace_last_line(view, chunk);
      } else {
        textview_append_text_colorized(view, chunk, 0);
      }
    } else {
      textview_append_text_colorized(view, chunk, 0);
    }
  }
  g_free(chunk);
  if (opt & vemzo_opt('F')) {
    if (view != nullptr && GTK_IS_TEXT_VIEW(view)) {
      textview_delete_processing_message(view);
      if (oh.flushed) {
        scroll_view_to_end(view);
      }
    }
    vemzo_print_destroy(oh.prn);
    oh.prn = nullptr;
  } else {
    vemzo_print_set_save_position(oh.prn);
    oh.flushed = 1;
    if (!progress && !(opt & vemzo_opt('Q')) && view != nullptr && GTK_IS_TEXT_VIEW(view)) {
      textview_add_processing_message(view);
    }
  }
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  repaint_now_and_then(view);
}

void finalize_script_output_window(int role, void *data) {
  if (oh.vwin != nullptr) {
    ViewerWindow *vwin = oh.vwin;
    handle_flush_callback(vemzo_opt('F'));
    if (oh.destroy_requested) {
      clear_output_handler();
      vemzo_viewer_destroy(vwin);
      return;
    }
    if (role > 0) {
      vwin->role = role;
    }
    if (data != nullptr) {
      vwin->data = data;
    }
    // the Stop bar gives way to the toolbar of the window's final role
    vwin_add_viewbar(vwin, VIEWBAR_HAS_TEXT);
  } else if (oh.prn != nullptr) {
    vemzo_print_destroy(oh.prn);
  }
  clear_output_handler();
}

int exec_line_with_output_handler(ExecState *s, Dataset *dset, const char *title,
                                  ViewerWindow **reuse) {
  if (oh.vwin != nullptr) {
    errbox(_("Script already running?!"));
    return 1;
  }
  int err = start_script_output_handler(s->out, ROLE_LINE_OUTPUT, title, reuse);
  if (err != 0) {
    return err;
  }
  GtkWidget *parent = reuse != nullptr && *reuse != nullptr ? vwin_toplevel(*reuse) : nullptr;
  if (parent == nullptr && mdata != nullptr) {
    parent = mdata->window;
  }
  return gui_exec_line(s, dset, parent);
}

ViewerWindow *script_output_window(void) {
  return oh.vwin;
}

void request_script_output_destroy(void) {
  if (oh.vwin != nullptr) {
    oh.destroy_requested = 1;
  }
}

bool vwin_is_busy(const ViewerWindow *vwin) {
  return vwin != nullptr && vwin == oh.vwin;
}

bool gui_script_running(void) {
  return gui_main_exec != 0;
}

GtkWidget *vwin_start_wait(ViewerWindow *vwin) {
  GtkWidget *spinner = gtk_spinner_new();
  gtk_widget_set_size_request(spinner, 24, 24);
  if (vwin != nullptr) {
    if (vwin->text != nullptr && GTK_IS_TEXT_VIEW(vwin->text) && get_script_output_policy() == 1) {
      textview_clear_text(vwin->text);
    }
    // a window being built is shown by its maker, at its full size
    GtkWidget *top = vwin_toplevel(vwin);
    if (top != nullptr && gtk_widget_get_visible(top)) {
      vemzo_viewer_present(vwin);
    }
  }
  script_wait = 1;
  g_signal_connect(spinner, "destroy", G_CALLBACK(stop_wait_for_output), nullptr);
  return spinner;
}

bool waiting_for_output(void) {
  return script_wait != 0;
}

int output_policy_dialog(ViewerWindow *editor, ViewerWindow *output, int in_window) {
  int current = get_script_output_policy();
  GtkWidget *parent = run_parent(editor != nullptr ? editor : output);
  int choice = real_output_policy_dlg(current, in_window, parent);
  int policy = output_policy_from_choice(current, choice);
  set_script_output_policy(policy, output);
  return policy;
}
