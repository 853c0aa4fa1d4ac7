// Running an editor's script in a worker thread (see editor_run.h).
#include "editor/editor_run.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

#include <vemzo/corepaths.h>
#include <vemzo/errors.h>
#include <vemzo/foreign.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>

namespace {

// How much of a run's output the window keeps: a text view holding much
// more would stall the editor. What goes beyond is dropped from the front,
// so the end of the run (where its result and errors are) stays.
constexpr size_t output_keep_bytes = 4u << 20;

// Seconds between Stop and the hard stop of a child that is still there.
constexpr guint hard_stop_seconds = 3;

// R runs in progress. The core library's R interface hands R its commands
// through one file in the dot directory, so one R run goes at a time and
// the files go when the last one ends.
int r_runs_going = 0;

// Object data on an editor's "window": the run it has in progress.
constexpr const char *run_key = "exec-run";
// Object data on an output window's "window": the record it shows (owned).
constexpr const char *info_key = "exec-info";

struct ForeignLang {
  int lang;
  const char *name;    // for messages
  const char *suffix;  // of the script file written for the interpreter
  const char *setting; // the settings key of the program's path
  const char *label;   // that setting's label in the preferences
  const char *(*path)(void);
};

const ForeignLang foreign_langs[] = {
    {EXEC_LANG_OX, "Ox", ".ox", "ox", N_("Path to oxl executable"), vemzo_oxl_path},
    {EXEC_LANG_OCTAVE, "Octave", ".m", "octave", N_("Path to octave executable"),
     vemzo_octave_path},
    {EXEC_LANG_STATA, "Stata", ".do", "stata", N_("Path to Stata executable"), vemzo_stata_path},
    {EXEC_LANG_PYTHON, "Python", ".py", "python", N_("Path to Python executable"),
     vemzo_python_path},
    {EXEC_LANG_JULIA, "Julia", ".jl", "julia", N_("Path to Julia executable"), vemzo_julia_path},
};

const ForeignLang *foreign_lang(int lang) {
  for (const ForeignLang &f : foreign_langs) {
    if (f.lang == lang) {
      return &f;
    }
  }
  return nullptr;
}

bool is_blank(const char *s) {
  if (s == nullptr) {
    return true;
  }
  for (; *s != '\0'; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

std::string dot_path(const char *name) {
  char *p = vemzo_make_dotpath(name);
  std::string s = p != nullptr ? p : "";
  g_free(p);
  return s;
}

// The full path of a configured program that can be run, or "" when it is
// missing (empty setting, not found, not executable).
std::string runnable_program(const char *configured) {
  if (configured == nullptr || *configured == '\0') {
    return "";
  }
  if (strchr(configured, '/') == nullptr) {
    char *found = g_find_program_in_path(configured);
    std::string s = found != nullptr ? found : "";
    g_free(found);
    return s;
  }
  return g_file_test(configured, G_FILE_TEST_IS_EXECUTABLE) &&
                 !g_file_test(configured, G_FILE_TEST_IS_DIR)
             ? configured
             : "";
}

// The vemzocli that runs tolmo scripts: the one beside this program (an
// installation), else the one this build made (a program run from its
// build folder, and the tests).
std::string find_vemzocli(void) {
  std::string beside = std::string(vemzo_bindir()) + "vemzocli";
  if (!runnable_program(beside.c_str()).empty()) {
    return beside;
  }
#ifdef VEMZO_BUILD_CLI
  if (!runnable_program(VEMZO_BUILD_CLI).empty()) {
    return VEMZO_BUILD_CLI;
  }
#endif
  return "";
}

// A private temporary file in the dot directory from the template (its
// XXXXXX replaced), holding text. The path, or "" after an error box.
std::string write_temp_script(const char *templ, const char *text) {
  std::string path = dot_path(templ);
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  FILE *fp = path.empty() ? nullptr : vemzo_mktemp(buf.data(), "wb");
  if (fp == nullptr) {
    file_read_errbox(path.c_str());
    return "";
  }
  size_t len = strlen(text);
  bool ok = fwrite(text, 1, len, fp) == len;
  ok = (fclose(fp) == 0) && ok;
  if (!ok) {
    g_remove(buf.data());
    file_write_errbox(buf.data());
    return "";
  }
  return buf.data();
}

void remove_file(char **path) {
  if (*path != nullptr) {
    g_remove(*path);
    g_free(*path);
    *path = nullptr;
  }
}

// The output a run shows: the head (the "using" line), then what the child
// printed, made valid UTF-8; when that was longer than the window keeps,
// its last part from a line start, after a line that says so.
std::string shown_output(const std::string &head, std::string_view body, bool cut) {
  std::string out = head;
  if (cut) {
    size_t nl = body.find('\n');
    if (nl != std::string_view::npos && nl < 65536) {
      body.remove_prefix(nl + 1);
    }
    char *note =
        g_strdup_printf(_("[The output was longer than %d MB: only its last part is shown.]\n"),
                        static_cast<int>(output_keep_bytes >> 20));
    out += note;
    g_free(note);
  }
  char *valid = g_utf8_make_valid(body.data(), static_cast<gssize>(body.size()));
  out += valid;
  g_free(valid);
  return out;
}

// Keeps the last output_keep_bytes of a stream read in pieces; memory stays
// within twice that and time linear in the stream.
struct OutputTail {
  std::string text;
  bool cut = false;

  void add(const char *data, size_t n) {
    text.append(data, n);
    if (text.size() > 2 * output_keep_bytes) {
      text.erase(0, text.size() - output_keep_bytes);
      cut = true;
    }
  }
  std::string_view kept(void) {
    if (text.size() > output_keep_bytes) {
      cut = true;
      return std::string_view(text).substr(text.size() - output_keep_bytes);
    }
    return text;
  }
};

// Replaces the record's buffer with one holding text.
void set_output(ExecInfo *rec, const std::string &text) {
  if (rec->prn != nullptr) {
    vemzo_print_destroy(rec->prn);
  }
  rec->prn = vemzo_print_new_with_gchar_buffer(g_strdup(text.c_str()));
}

void note_worker_error(ExecInfo *rec, int err) {
  rec->err = err;
  const char *msg = vemzo_errmsg_get();
  if (err != 0 && msg != nullptr && *msg != '\0') {
    rec->errmsg = g_strdup(msg);
  }
  vemzo_error_clear();
}

// ---- The worker ---------------------------------------------------------------

// Reads the child's merged output to its end and waits for it. Runs in the
// worker: it touches only the record's process, buffer and error fields.
void exec_script_thread(GTask *, gpointer, gpointer task_data, GCancellable *) {
  auto *rec = static_cast<ExecInfo *>(task_data);
  if (rec->lang == EXEC_LANG_R) {
    int err = execute_R_buffer(rec->script, nullptr, 0x80040, rec->prn);
    const char *raw = vemzo_print_get_buffer(rec->prn);
    std::string_view body = raw != nullptr ? raw : "";
    bool cut = body.size() > output_keep_bytes;
    if (cut) {
      body = body.substr(body.size() - output_keep_bytes);
    }
    set_output(rec, shown_output("", body, cut));
    rec->cut = cut;
    note_worker_error(rec, err);
    return;
  }
  std::string head;
  if (rec->program != nullptr) {
    head = std::string("using ") + rec->program + "\n";
  }
  OutputTail tail;
  GInputStream *in = g_subprocess_get_stdout_pipe(rec->proc);
  std::vector<char> chunk(65536);
  for (;;) {
    GError *gerr = nullptr;
    gssize n = g_input_stream_read(in, chunk.data(), chunk.size(), nullptr, &gerr);
    if (n <= 0) {
      g_clear_error(&gerr);
      break;
    }
    tail.add(chunk.data(), static_cast<size_t>(n));
  }
  g_subprocess_wait(rec->proc, nullptr, nullptr);
  std::string_view body = tail.kept();
  std::string shown = shown_output(head, body, tail.cut);
  rec->cut = tail.cut ? 1 : 0;
  int err = 0;
  if (g_subprocess_get_if_signaled(rec->proc)) {
    int sig = g_subprocess_get_term_sig(rec->proc);
    // a signal this run did not send is news: the output would look complete
    char *line = g_strdup_printf(_("*** the program was ended by signal %d\n"), sig);
    shown += line;
    g_free(line);
    err = E_EXTERNAL;
  } else if (g_subprocess_get_exit_status(rec->proc) != 0) {
    err = E_EXTERNAL;
    vemzo_errmsg_sprintf(_("%s ended with exit status %d"),
                         rec->argv != nullptr ? rec->argv[0] : "the program",
                         g_subprocess_get_exit_status(rec->proc));
  }
  set_output(rec, shown);
  note_worker_error(rec, err);
}

// ---- Main-thread side ---------------------------------------------------------

ExecInfo *editor_run(const ViewerWindow *editor) {
  if (editor == nullptr || editor->window == nullptr) {
    return nullptr;
  }
  return static_cast<ExecInfo *>(g_object_get_data(G_OBJECT(editor->window), run_key));
}

// The process id exec.pid names, or 0 when it cannot be read.
long read_exec_pid(const std::string &path) {
  long pid = 0;
  FILE *fp = g_fopen(path.c_str(), "r");
  if (fp != nullptr) {
    if (fscanf(fp, "%ld", &pid) != 1) {
      pid = 0;
    }
    fclose(fp);
  }
  return pid;
}

// Sends sig to the run's child and the processes it started (its process
// group). The child is not reaped before the worker's wait returns, so its
// id cannot have passed to another process meanwhile.
void signal_run(ExecInfo *rec, int sig) {
  if (rec->proc == nullptr || g_subprocess_get_identifier(rec->proc) == nullptr) {
    return;
  }
  kill(-static_cast<pid_t>(rec->pid), sig);
  g_subprocess_send_signal(rec->proc, sig);
}

gboolean hard_stop(gpointer data) {
  auto *rec = static_cast<ExecInfo *>(data);
  rec->kill_timer = 0;
  signal_run(rec, SIGKILL);
  return G_SOURCE_REMOVE;
}

// The handler of the run's cancellable (main thread): terminates the child
// this run started. exec.pid, which a tolmo run's vemzocli writes, is
// removed only when it names that child (another run may own it by now).
void task_cancel_callback(GCancellable *, gpointer data) {
  auto *rec = static_cast<ExecInfo *>(data);
  if (rec->proc == nullptr || rec->pid <= 0) {
    return;
  }
  std::string pidfile = dot_path("exec.pid");
  bool ours = rec->program != nullptr && read_exec_pid(pidfile) == rec->pid;
  signal_run(rec, SIGTERM);
  rec->cancelled = 1;
  if (ours && read_exec_pid(pidfile) == rec->pid) {
    g_remove(pidfile.c_str());
  }
  if (rec->kill_timer == 0) {
    rec->kill_timer = g_timeout_add_seconds(hard_stop_seconds, hard_stop, rec);
  }
}

// The editor went while its run goes on: the run is stopped, its files go at
// once (the program may be ending), and its output has nowhere to go.
void editor_gone(GtkWidget *, gpointer data) {
  auto *rec = static_cast<ExecInfo *>(data);
  rec->editor = nullptr;
  rec->editor_destroy_id = 0;
  if (rec->cancellable != nullptr && !g_cancellable_is_cancelled(rec->cancellable)) {
    g_cancellable_cancel(rec->cancellable);
  }
  remove_file(&rec->tmpfile);
  remove_file(&rec->auxfile);
}

// The editor's output window for runs of program (NULL: runs without one),
// or NULL.
ViewerWindow *find_output_window(ViewerWindow *editor, const char *program) {
  for (int i = 0; i < editor->n_children; i++) {
    ViewerWindow *child = editor->children[i];
    if (child == nullptr || child->role != ROLE_SCRIPT_OUTPUT) {
      continue;
    }
    ExecInfo *old = output_window_exec_info(child);
    if (old == nullptr) {
      continue;
    }
    if ((old->program == nullptr && program == nullptr) ||
        (old->program != nullptr && program != nullptr && strcmp(old->program, program) == 0)) {
      return child;
    }
  }
  return nullptr;
}

void end_run(ExecInfo *rec) {
  remove_file(&rec->tmpfile);
  remove_file(&rec->auxfile);
  exec_info_destroy(rec);
}

// What every run does at its end, window or not: the R files go once no R
// run needs them.
void note_run_ended(ExecInfo *rec) {
  if (rec->lang == EXEC_LANG_R && --r_runs_going == 0) {
    delete_vemzo_R_files();
  }
}

void show_run_error(ExecInfo *rec) {
  if (rec->err == 0) {
    return;
  }
  if (rec->errmsg != nullptr) {
    vemzo_errmsg_set(rec->errmsg);
  }
  gui_errmsg(rec->err);
}

void exec_script_done(GObject *, GAsyncResult *, gpointer data) {
  auto *rec = static_cast<ExecInfo *>(data);
  if (rec->kill_timer != 0) {
    g_source_remove(rec->kill_timer);
    rec->kill_timer = 0;
  }
  ViewerWindow *editor = rec->editor;
  if (editor != nullptr) {
    if (rec->editor_destroy_id != 0) {
      g_signal_handler_disconnect(editor->window, rec->editor_destroy_id);
      rec->editor_destroy_id = 0;
    }
    g_object_set_data(G_OBJECT(editor->window), run_key, nullptr);
    modify_exec_button(editor, 0);
  }
  if (rec->cancellable != nullptr) {
    g_signal_handlers_disconnect_by_data(rec->cancellable, rec);
  }
  note_run_ended(rec);
  if (editor == nullptr) {
    end_run(rec);
    return;
  }
  if (rec->lang == EXEC_LANG_STATA && !rec->cancelled) {
    std::string log = std::string(rec->workdir != nullptr ? rec->workdir : ".") + "/vemzotmp.log";
    char *text = nullptr;
    if (!g_file_get_contents(log.c_str(), &text, nullptr, nullptr)) {
      file_read_errbox("vemzotmp.log");
      end_run(rec);
      return;
    }
    pputs(rec->prn, text);
    pputc(rec->prn, '\n');
    g_free(text);
  }
  if (rec->cancelled) {
    infobox(_("Execution was cancelled"));
    end_run(rec);
    return;
  }
  const char *text = rec->prn != nullptr ? vemzo_print_get_buffer(rec->prn) : nullptr;
  if (is_blank(text)) {
    warnbox(_("No output was produced"));
    show_run_error(rec);
    end_run(rec);
    return;
  }
  remove_file(&rec->tmpfile);
  remove_file(&rec->auxfile);
  ViewerWindow *out = find_output_window(editor, rec->program);
  if (out != nullptr) {
    textview_clear_text(out->text);
    textview_set_text_colorized(out->text, text);
    cursor_to_top(out);
    vemzo_print_destroy(rec->prn);
    rec->prn = nullptr;
    vemzo_viewer_present(out);
  } else {
    // The editor reuses its own output windows (above); the GUI's single
    // reusable script-output window plays no part here.
    script_out_viewer = nullptr;
    PrintBuffer *prn = rec->prn;
    rec->prn = nullptr;
    out = view_buffer_with_parent(editor, prn, 78, 450, nullptr, ROLE_SCRIPT_OUTPUT, editor);
    script_out_viewer = nullptr;
    if (out == nullptr) {
      end_run(rec);
      return;
    }
  }
  // the window owns the record from here; a record it showed before goes
  g_object_set_data_full(G_OBJECT(out->window), info_key, rec,
                         [](gpointer p) { exec_info_destroy(static_cast<ExecInfo *>(p)); });
  GtkWidget *stderr_item = out->mbar != nullptr
                               ? GTK_WIDGET(g_object_get_data(G_OBJECT(out->mbar), "stderr_item"))
                               : nullptr;
  if (stderr_item != nullptr) {
    gtk_widget_set_sensitive(stderr_item, rec->stderr_text != nullptr);
  }
}

// Starts the child of a run on the main thread (so that Stop knows it at
// once): its own process group, standard input from /dev/null, standard
// error merged into the output. 0, or an error code after its message box.
int start_child(ExecInfo *rec) {
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
  g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");
  if (rec->workdir != nullptr) {
    g_subprocess_launcher_set_cwd(launcher, rec->workdir);
  }
  // the child leads a process group of its own, so that Stop reaches what
  // it starts in turn
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer) { setpgid(0, 0); }, nullptr, nullptr);
  GError *gerr = nullptr;
  rec->proc = g_subprocess_launcher_spawnv(launcher, rec->argv, &gerr);
  g_object_unref(launcher);
  if (rec->proc == nullptr) {
    errbox_printf(_("Couldn't start %s: %s"), rec->argv[0], gerr != nullptr ? gerr->message : "");
    g_clear_error(&gerr);
    return E_EXTERNAL;
  }
  const char *id = g_subprocess_get_identifier(rec->proc);
  rec->pid = id != nullptr ? atol(id) : 0;
  return 0;
}

// Hands the run to a worker thread; the editor's button becomes Stop.
void launch(ExecInfo *rec) {
  ViewerWindow *editor = rec->editor;
  if (rec->proc != nullptr) {
    rec->cancellable = g_cancellable_new();
    g_cancellable_connect(rec->cancellable, G_CALLBACK(task_cancel_callback), rec, nullptr);
  }
  g_object_set_data(G_OBJECT(editor->window), run_key, rec);
  rec->editor_destroy_id =
      g_signal_connect(editor->window, "destroy", G_CALLBACK(editor_gone), rec);
  GTask *task = g_task_new(nullptr, rec->cancellable, exec_script_done, rec);
  g_task_set_task_data(task, rec, nullptr);
  modify_exec_button(editor, 1);
  g_task_run_in_thread(task, exec_script_thread);
  g_object_unref(task);
}

ExecInfo *new_record(ViewerWindow *editor, int lang) {
  auto *rec = g_new0(ExecInfo, 1);
  rec->editor = editor;
  rec->lang = lang;
  if (bufopen(&rec->prn) != 0) {
    g_free(rec);
    return nullptr;
  }
  return rec;
}

// The folder the child runs in: the script's own for a script saved under
// an absolute name, else the working directory (when it exists).
char *run_folder(const char *fname) {
  if (fname != nullptr) {
    return g_path_get_dirname(fname);
  }
  const char *wd = vemzo_workdir();
  if (wd != nullptr && g_file_test(wd, G_FILE_TEST_IS_DIR)) {
    return g_strdup(wd);
  }
  return g_strdup(vemzo_dotdir());
}

char *quoted_cmdline(char **argv) {
  GString *s = g_string_new(nullptr);
  for (char **a = argv; *a != nullptr; a++) {
    if (a != argv) {
      g_string_append_c(s, ' ');
    }
    bool is_opt = (*a)[0] == '-';
    if (is_opt) {
      g_string_append(s, *a);
    } else {
      g_string_append_printf(s, "\"%s\"", *a);
    }
  }
  return g_string_free(s, FALSE);
}

void missing_program_message(const char *what, const char *setting, const char *label) {
  errbox_printf(_("%s: program missing. Set the path to the program in the preferences "
                  "(Programs: \"%s\", the setting \"%s\")."),
                what, _(label), setting);
}

void run_tolmo(ViewerWindow *editor, const char *text, char *folder) {
  std::string cli = find_vemzocli();
  if (cli.empty()) {
    errbox_printf(_("vemzocli: program missing (it is looked for in %s)"), vemzo_bindir());
    g_free(folder);
    return;
  }
  std::string tmp = write_temp_script("cli_XXXXXX.inp", text);
  if (tmp.empty()) {
    g_free(folder);
    return;
  }
  ExecInfo *rec = new_record(editor, EXEC_LANG_NONE);
  if (rec == nullptr) {
    g_remove(tmp.c_str());
    g_free(folder);
    return;
  }
  rec->program = g_strdup(cli.c_str());
  rec->tmpfile = g_strdup(tmp.c_str());
  rec->workdir = folder;
  const char *argv[] = {cli.c_str(), "-x", tmp.c_str(), nullptr};
  rec->argv = g_strdupv(const_cast<char **>(argv));
  rec->cmdline = g_strdup_printf("\"%s\" -x \"%s\"", cli.c_str(), tmp.c_str());
  if (start_child(rec) != 0) {
    end_run(rec);
    return;
  }
  launch(rec);
}

void run_r(ViewerWindow *editor, char *text, char *folder) {
  char *rscript = vemzo_rscript_path();
  if (rscript == nullptr) {
    g_free(text);
    g_free(folder);
    missing_program_message("R", "Rbin", N_("Path to R.exe"));
    return;
  }
  g_free(rscript);
  if (r_runs_going > 0) {
    warnbox(_("An R script is running already: the next one can start when it ends"));
    g_free(text);
    g_free(folder);
    return;
  }
  ExecInfo *rec = new_record(editor, EXEC_LANG_R);
  if (rec == nullptr) {
    g_free(text);
    g_free(folder);
    return;
  }
  rec->script = text;
  rec->workdir = folder;
  r_runs_going++;
  launch(rec);
}

void run_foreign(ViewerWindow *editor, const char *text, int lang, char *folder) {
  const ForeignLang *fl = foreign_lang(lang);
  if (fl == nullptr) {
    // gnuplot and lpsolve scripts have no interpreter here
    const char *what = editor->role == ROLE_GNUPLOT_EDITOR ? "gnuplot" : "lpsolve";
    errbox_printf(_("Running %s scripts from the editor is not available"), what);
    g_free(folder);
    return;
  }
  bool dynare = editor->role == ROLE_DYNARE_EDITOR;
  const char *name = dynare ? "Dynare" : fl->name;
  std::string prog = runnable_program(fl->path());
  if (prog.empty()) {
    missing_program_message(name, fl->setting, fl->label);
    g_free(folder);
    return;
  }
  std::string script;
  std::string aux;
  if (dynare) {
    // Octave runs the model file through Dynare from a small driver script.
    script = write_temp_script("dynare_XXXXXX.mod", text);
    if (!script.empty()) {
      char *dir = g_path_get_dirname(script.c_str());
      char *base = g_path_get_basename(script.c_str());
      base[strlen(base) - 4] = '\0';
      std::string driver = std::string("cd('") + dir + "');\ndynare " + base + " noclearall\n";
      g_free(dir);
      g_free(base);
      aux = write_temp_script("dynare_XXXXXX.m", driver.c_str());
      if (aux.empty()) {
        g_remove(script.c_str());
        script.clear();
      }
    }
  } else if (lang == EXEC_LANG_STATA) {
    // Stata names its log after the do-file and writes it where it runs.
    std::string log = std::string(folder) + "/vemzotmp.log";
    g_remove(log.c_str());
    std::string dofile = dot_path("vemzotmp.do");
    if (vemzo_write_file_private(dofile.c_str(), text, strlen(text), nullptr) != 0) {
      gui_errmsg(E_FOPEN);
    } else {
      script = dofile;
    }
  } else {
    std::string templ = std::string("editor_XXXXXX") + fl->suffix;
    script = write_temp_script(templ.c_str(), text);
  }
  if (script.empty()) {
    g_free(folder);
    return;
  }
  ExecInfo *rec = new_record(editor, lang);
  if (rec == nullptr) {
    g_remove(script.c_str());
    if (!aux.empty()) {
      g_remove(aux.c_str());
    }
    g_free(folder);
    return;
  }
  rec->workdir = folder;
  if (dynare) {
    rec->tmpfile = g_strdup(aux.c_str());
    rec->auxfile = g_strdup(script.c_str());
  } else {
    rec->tmpfile = g_strdup(script.c_str());
  }
  const char *runs = dynare ? aux.c_str() : script.c_str();
  if (lang == EXEC_LANG_OCTAVE) {
    const char *argv[] = {prog.c_str(), "-q", runs, nullptr};
    rec->argv = g_strdupv(const_cast<char **>(argv));
  } else if (lang == EXEC_LANG_STATA) {
    const char *argv[] = {prog.c_str(), "/e", "do", runs, nullptr};
    rec->argv = g_strdupv(const_cast<char **>(argv));
  } else {
    const char *argv[] = {prog.c_str(), runs, nullptr};
    rec->argv = g_strdupv(const_cast<char **>(argv));
  }
  rec->cmdline = quoted_cmdline(rec->argv);
  if (start_child(rec) != 0) {
    end_run(rec);
    return;
  }
  launch(rec);
}

} // namespace

int exec_lang_for_role(int role) {
  switch (role) {
  case ROLE_R_EDITOR:
    return EXEC_LANG_R;
  case ROLE_OX_EDITOR:
    return EXEC_LANG_OX;
  case ROLE_OCTAVE_EDITOR:
  case ROLE_DYNARE_EDITOR:
    return EXEC_LANG_OCTAVE;
  case ROLE_PYTHON_EDITOR:
    return EXEC_LANG_PYTHON;
  case ROLE_STATA_EDITOR:
    return EXEC_LANG_STATA;
  case ROLE_JULIA_EDITOR:
    return EXEC_LANG_JULIA;
  default:
    return EXEC_LANG_NONE;
  }
}

void editor_run_script(ViewerWindow *editor) {
  if (editor == nullptr || editor->text == nullptr) {
    return;
  }
  if (editor_run(editor) != nullptr) {
    warnbox(_("A script of this editor is running already: stop it first"));
    return;
  }
  int role = editor->role;
  char *text = role == ROLE_SCRIPT_EDITOR ? textview_get_tolmo(editor->text, 0)
                                          : textview_get_text(editor->text);
  if (text == nullptr || is_blank(text)) {
    g_free(text);
    warnbox("No commands to execute");
    return;
  }
  const char *fname = editor->filename;
  bool saved =
      fname != nullptr && g_path_is_absolute(fname) && strstr(fname, "script_tmp") == nullptr;
  bool foreign = role >= ROLE_R_EDITOR && role <= ROLE_LPSOLVE_EDITOR;
  if (saved && role == ROLE_SCRIPT_EDITOR) {
    vemzo_set_script_dir(fname);
  }
  // The child runs in the folder of a saved script, where the files it
  // names beside itself are; the folder is taken here, on the main thread.
  char *folder = run_folder(saved && role != ROLE_GNUPLOT_EDITOR ? fname : nullptr);
  size_t len = strlen(text);
  if (text[len - 1] != '\n') {
    char *full = g_strconcat(text, "\n", nullptr);
    g_free(text);
    text = full;
  }
  if (role == ROLE_SCRIPT_EDITOR) {
    run_tolmo(editor, text, folder);
  } else if (role == ROLE_R_EDITOR) {
    run_r(editor, text, folder);
    return; // the record took the text
  } else if (foreign || role == ROLE_GNUPLOT_EDITOR) {
    run_foreign(editor, text, exec_lang_for_role(role), folder);
  } else {
    errbox(_("This window's text cannot be run"));
    g_free(folder);
  }
  g_free(text);
}

void editor_do_run_script(GtkWidget *, gpointer editor) {
  editor_run_script(static_cast<ViewerWindow *>(editor));
}

void exec_callback(GtkWidget *, ViewerWindow *editor) {
  if (editor == nullptr) {
    return;
  }
  GtkWidget *bar = editor->mbar;
  if (bar != nullptr && g_object_get_data(G_OBJECT(bar), "exec_is_kill") != nullptr) {
    cancel_run_script(editor);
  } else {
    editor_run_script(editor);
  }
}

void cancel_run_script(ViewerWindow *editor) {
  ExecInfo *rec = editor_run(editor);
  if (rec == nullptr) {
    return;
  }
  if (rec->cancellable == nullptr) {
    // R runs inside the core library's interface, which offers no stop
    infobox(_("An R script cannot be stopped once started: it runs until R ends"));
    return;
  }
  if (!g_cancellable_is_cancelled(rec->cancellable)) {
    g_cancellable_cancel(rec->cancellable);
  }
}

bool editor_run_in_progress(const ViewerWindow *editor) {
  return editor_run(editor) != nullptr;
}

const ExecInfo *editor_run_info(const ViewerWindow *editor) {
  return editor_run(editor);
}

void modify_exec_button(ViewerWindow *editor, int running) {
  if (editor == nullptr || editor->mbar == nullptr) {
    return;
  }
  GObject *bar = G_OBJECT(editor->mbar);
  g_object_set_data(bar, "exec_is_kill", running ? GINT_TO_POINTER(1) : nullptr);
  auto *item = static_cast<GtkWidget *>(g_object_get_data(bar, "exec_item"));
  if (item == nullptr || !GTK_IS_TOOL_BUTTON(item)) {
    return;
  }
  const char *stock = running ? "gtk-stop" : "gtk-execute";
  const char *label = running ? _("Stop script") : _("Run");
  GtkWidget *img = vemzo_stock_image(stock, toolbar_icon_size);
  gtk_widget_show(img);
  gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), img);
  gtk_tool_button_set_label(GTK_TOOL_BUTTON(item), label);
  char *tip = g_strdup_printf("%s (%s)", label, running ? "Ctrl+Alt+K" : "Ctrl+R");
  gtk_widget_set_tooltip_text(item, tip);
  g_free(tip);
  atk_object_set_name(gtk_widget_get_accessible(item), label);
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
  if (child != nullptr) {
    atk_object_set_name(gtk_widget_get_accessible(child), label);
  }
}

void exec_info_destroy(ExecInfo *rec) {
  if (rec == nullptr) {
    return;
  }
  g_free(rec->cmdline);
  g_strfreev(rec->argv);
  g_free(rec->program);
  g_free(rec->tmpfile);
  g_free(rec->auxfile);
  g_free(rec->script);
  g_free(rec->workdir);
  g_free(rec->stderr_text);
  g_free(rec->errmsg);
  if (rec->prn != nullptr) {
    vemzo_print_destroy(rec->prn);
  }
  if (rec->cancellable != nullptr) {
    g_object_unref(rec->cancellable);
  }
  if (rec->proc != nullptr) {
    g_object_unref(rec->proc);
  }
  g_free(rec);
}

ExecInfo *output_window_exec_info(ViewerWindow *output) {
  if (output == nullptr || output->window == nullptr) {
    return nullptr;
  }
  return static_cast<ExecInfo *>(g_object_get_data(G_OBJECT(output->window), info_key));
}

void viewer_show_stderr(ViewerWindow *output) {
  ExecInfo *rec = output_window_exec_info(output);
  if (rec == nullptr || rec->stderr_text == nullptr) {
    return;
  }
  PrintBuffer *prn = vemzo_print_new_with_gchar_buffer(rec->stderr_text);
  rec->stderr_text = nullptr;
  view_buffer(prn, 84, 480, _("vemzo: stderr"), ROLE_STDERR_VIEW, nullptr);
  GtkWidget *item = output->mbar != nullptr
                        ? GTK_WIDGET(g_object_get_data(G_OBJECT(output->mbar), "stderr_item"))
                        : nullptr;
  if (item != nullptr) {
    gtk_widget_set_sensitive(item, FALSE);
  }
}
