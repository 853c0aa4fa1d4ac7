// Small shared services of the GUI program: reporting allocators, print
// buffers, window titles, cursors, modality, file helpers, labels and fonts.
#include "core/base_utils.h"

#include <cstring>
#include <ctime>
#include <string>

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>

#include <vemzo/dataset.h>
#include <vemzo/foreign.h>
#include <vemzo/libvemzo.h>
#include <vemzo/paths.h>

#include "commands/plugin_runs.h"
#include "commands/scripts.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "dialogs/dialogs.h"
#include "plots/gpt_control.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Windows that currently hold the main window insensitive. count_modal raises it and each window's
// destroy handler lowers it; with two open, closing one takes it from 2 to 1 and the main window
// stays blocked until it reaches 0.
int n_modal = 0;
// Cached answer of fixed_font_has_minus: -1 not yet asked, 0 no, 1 yes.
int minus_ok = -1;

// Runs on the destroy signal, so a counted window gives up its hold however it is closed. The main
// window may be gone by then, hence the null checks.
void modal_window_destroyed(GtkWidget *, gpointer) {
  if (n_modal > 0) {
    n_modal--;
  }
  if (n_modal == 0 && mdata != nullptr && mdata->window != nullptr) {
    gtk_widget_set_sensitive(mdata->window, TRUE);
  }
}

// Only the step from 0 to 1 touches the main window; later windows just add to the count. The
// handler is connected here so that every increment has a matching decrement.
void count_modal(GtkWidget *w) {
  if (n_modal == 0 && mdata != nullptr && mdata->window != nullptr) {
    gtk_widget_set_sensitive(mdata->window, FALSE);
  }
  n_modal++;
  g_signal_connect(w, "destroy", G_CALLBACK(modal_window_destroyed), nullptr);
}

// The font is looked up on the first call only and the answer is kept for the rest of the run, so
// a later change of Fixed_font does not alter it. An empty Fixed_font counts as no.
bool fixed_font_has_minus(void) {
  if (minus_ok < 0) {
    minus_ok = 0;
    if (Fixed_font[0] != '\0') {
      PangoFontDescription *pfd = pango_font_description_from_string(Fixed_font);
      minus_ok = font_has_symbol(pfd, 0x2212) ? 1 : 0;
      pango_font_description_free(pfd);
    }
  }
  return minus_ok == 1;
}

} // namespace

void *mymalloc(size_t size) {
  void *p = g_try_malloc(size);
  if (p == nullptr) {
    nomem();
  }
  return p;
}

void *myrealloc(void *ptr, size_t size) {
  void *p = g_try_realloc(ptr, size);
  if (p == nullptr) {
    nomem();
  }
  return p;
}

void nomem(void) {
  errbox(_("Out of memory!"));
}

void dummy_call(void) {
  errbox(_("Sorry, this item not yet implemented!"));
}

// Unlike gui_prn_new, this also tells the buffer whether it may print the typographic minus, so
// output meant for the monospace viewers should be opened here.
int bufopen(PrintBuffer **pprn) {
  int err = 0;
  *pprn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  if (fixed_font_has_minus()) {
    vemzo_print_set_has_minus(*pprn);
  }
  return 0;
}

PrintBuffer *gui_prn_new(void) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (err) {
    gui_errmsg(err);
  }
  return prn;
}

char *vemzo_window_title(const char *title) {
  return g_strdup_printf("vemzo: %s", title != nullptr ? title : _("untitled"));
}

void set_wait_cursor(GdkWindow **pcwin) {
  GdkDisplay *disp = gdk_display_get_default();
  if (disp == nullptr) {
    return;
  }
  // A window already stored by the caller is reused, so the cursor is later cleared on the same
  // window even if the pointer has moved meanwhile.
  if (*pcwin == nullptr) {
    GdkDevice *dev = gdk_seat_get_pointer(gdk_display_get_default_seat(disp));
    *pcwin = gdk_device_get_window_at_position(dev, nullptr, nullptr);
  }
  if (*pcwin != nullptr) {
    GdkCursor *cursor = gdk_cursor_new_for_display(disp, GDK_WATCH);
    gdk_window_set_cursor(*pcwin, cursor);
    // The request is pushed through to the display now, because the caller may be about to work
    // for some time without returning to the main loop.
    gdk_display_sync(disp);
    // The window keeps its own reference to the cursor, so ours can go.
    g_object_unref(cursor);
  }
}

void unset_wait_cursor(GdkWindow *cwin) {
  if (cwin != nullptr) {
    gdk_window_set_cursor(cwin, nullptr);
  }
}

void vemzo_set_window_modal(GtkWidget *w) {
  gtk_window_set_modal(GTK_WINDOW(w), TRUE);
  count_modal(w);
}

// GTK's modal flag is not set, so the main window is blocked through the count alone and the
// program's other windows still take input.
void vemzo_set_window_quasi_modal(GtkWidget *w) {
  count_modal(w);
}

int vemzo_modal_count(void) {
  return n_modal;
}

int copyfile(const char *src, const char *dest) {
  // This compares the names as text only; two different spellings of one path are not recognised
  // as the same file.
  if (strcmp(src, dest) == 0) {
    return 0;
  }
  // Reading is tested first so that the error box can name the file at fault: src when it cannot
  // be opened, dest when the copy itself fails.
  if (vemzo_test_fopen(src, "rb") != 0) {
    file_read_errbox(src);
    return E_FOPEN;
  }
  // Written atomically over regular files only: a failed copy leaves an
  // existing dest as it was.
  if (vemzo_copy_file(src, dest) != 0) {
    file_write_errbox(dest);
    return E_FOPEN;
  }
  return 0;
}

FILE *vemzo_tempfile_open(char *fname, size_t bufsize) {
  // The template is built in a separate string so that fname is left untouched when the longer
  // name does not fit.
  std::string tmpl = fname;
  if (!g_str_has_suffix(fname, ".XXXXXX")) {
    tmpl += ".XXXXXX";
  }
  FILE *fp = nullptr;
  // Strictly less leaves room for the terminating zero: "/tmp/ab" grows from 7 to 14 characters
  // and needs a bufsize of at least 15.
  if (tmpl.size() < bufsize) {
    strcpy(fname, tmpl.c_str());
    fp = vemzo_mktemp(fname, "w+");
  }
  if (fp == nullptr) {
    errbox(_("Couldn't open temp file"));
  }
  return fp;
}

int vemzo_file_get_contents(const char *fname, char **contents, gsize *size) {
  GError *gerr = nullptr;
  // The length goes into a local first, as size may be NULL; on failure the caller's size is not
  // written.
  gsize len = 0;
  if (!g_file_get_contents(fname, contents, &len, &gerr)) {
    errbox(gerr != nullptr ? gerr->message : _("Couldn't read file"));
    g_clear_error(&gerr);
    return E_FOPEN;
  }
  if (size != nullptr) {
    *size = len;
  }
  return 0;
}

void *gui_get_plugin_function(const char *name) {
  void *fn = get_plugin_function(name);
  if (fn == nullptr) {
    // The message is copied before the box opens, so it does not depend on the library's own
    // message while the box is up.
    std::string msg = vemzo_errmsg_get();
    errbox(msg.c_str());
  }
  return fn;
}

const char *path_last_slash_const(const char *path) {
  return path != nullptr ? strrchr(path, '/') : nullptr;
}

// src must not be NULL. With addscore, "/a/b_c.vmd" becomes "b__c.vmd", 8 characters, so destlen
// must be at least 9. A path ending in a slash gives an empty name.
char *vemzo_basename(char *dest, size_t destlen, const char *src, int addscore) {
  const char *s = path_last_slash_const(src);
  s = (s != nullptr) ? s + 1 : src;

  if (dest == nullptr) {
    return g_strdup(s);
  }
  std::string out;
  for (const char *p = s; *p != '\0'; p++) {
    out += *p;
    if (addscore && *p == '_') {
      out += '_';
    }
  }
  if (out.size() >= destlen) {
    if (destlen > 0) {
      *dest = '\0';
    }
    return nullptr;
  }
  strcpy(dest, out.c_str());
  return dest;
}

// GTK labels with mnemonics take a single '_' as the mark of the shortcut key and show a doubled
// one as a plain underscore. The size test is made on the doubled text: "a_b" becomes "a__b" and
// needs 5 bytes.
char *double_underscores(char *targ, size_t targlen, const char *src) {
  std::string out;
  for (const char *p = src; *p != '\0'; p++) {
    out += *p;
    if (*p == '_') {
      out += '_';
    }
  }
  if (out.size() >= targlen) {
    if (targlen > 0) {
      *targ = '\0';
    }
    return nullptr;
  }
  strcpy(targ, out.c_str());
  return targ;
}

char *double_underscores_new(const char *src) {
  std::string out;
  for (const char *p = src; *p != '\0'; p++) {
    out += *p;
    if (*p == '_') {
      out += '_';
    }
  }
  return g_strdup(out.c_str());
}

// Only the last separator is looked at, and only when a digit follows it: with mod 0 "Sans Bold
// 10" becomes "Sans Bold,10", while "Sans Bold" stays as it is.
char *adjust_fontspec_string(char *targ, const char *src, int mod) {
  char from = (mod == 1) ? ',' : ' ';
  char to = (mod == 1) ? ' ' : ',';
  // targ may be src itself for a change in place; strcpy must not be given overlapping strings.
  if (targ != src) {
    strcpy(targ, src);
  }
  char *p = strrchr(targ, from);
  if (p != nullptr && g_ascii_isdigit(p[1])) {
    *p = to;
  }
  return targ;
}

int get_string_width(const char *str) {
  GtkWidget *w = gtk_label_new(nullptr);
  // A new widget has a floating reference. Since this label never goes into a container, the
  // reference is taken over here so that the unref below frees it.
  g_object_ref_sink(w);
  PangoLayout *pl = gtk_widget_create_pango_layout(w, str);
  int width = 0;
  pango_layout_get_pixel_size(pl, &width, nullptr);
  g_object_unref(pl);
  g_object_unref(w);
  return width;
}

int font_has_symbol(PangoFontDescription *desc, int symbol) {
  if (desc == nullptr) {
    return 0;
  }
  PangoFontMap *map = pango_cairo_font_map_get_default();
  PangoContext *ctx = pango_font_map_create_context(map);
  // Pango owns language tags, so this one is not freed.
  PangoLanguage *lang = pango_language_from_string("eng");
  int ret = 0;
  // Loading can fail and give NULL; the function then answers 0, the same as for a font without
  // the symbol.
  PangoFont *font = pango_font_map_load_font(map, ctx, desc);
  if (font != nullptr) {
    PangoCoverage *cov = pango_font_get_coverage(font, lang);
    if (cov != nullptr) {
      ret = pango_coverage_get(cov, symbol) == PANGO_COVERAGE_EXACT;
      pango_coverage_unref(cov);
    }
    g_object_unref(font);
  }
  g_object_unref(ctx);
  return ret;
}

const char *print_today(void) {
  // Room for the 10 characters of a date such as 2024-01-31 and the terminating zero. Each call
  // overwrites the text of the one before, so callers that keep it must copy it.
  static char timebuf[15];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(timebuf, sizeof timebuf, "%Y-%m-%d", &local);
  return timebuf;
}

// ---- Script starters -------------------------------------------------------

namespace {

// NULL counts as blank, as does an empty string; callers rely on this when a text could not be
// fetched.
bool text_is_blank(const char *s) {
  for (; s != nullptr && *s != '\0'; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

const char *initial_script_text(int role, const char *buf) {
  if (buf != nullptr) {
    return buf;
  }
  if (role == NEW_FUNCTION_ROLE) {
    return "function \n\nend function\n";
  }
  if (role == ROLE_OX_EDITOR) {
    return "#include <oxstd.h>\n\nmain()\n{\n\n}\n";
  }
  return "";
}

} // namespace

// Works in two steps: settle on a file name, writing the starting text only for a temporary file,
// then open the viewer on it. The flags carry the difference: a named file is not read, a
// temporary one is deleted with its window.
ViewerWindow *do_new_script(int role, const char *buf, const char *scriptname) {
  char fname[MAXLEN];
  int flags = 0;
  if (scriptname != nullptr && *scriptname != '\0') {
    if (strlen(scriptname) >= sizeof fname) {
      name_too_long_errbox(scriptname, MAXLEN);
      return nullptr;
    }
    strcpy(fname, scriptname);
    flags = VIEW_FILE_NO_READ;
  } else {
    char *tmpl = vemzo_make_dotpath("script_tmp.XXXXXX");
    // The length is tested before tmpl is freed, and the result kept, so that both outcomes free
    // it at one place.
    bool fits = strlen(tmpl) < sizeof fname;
    if (fits) {
      strcpy(fname, tmpl);
    }
    g_free(tmpl);
    if (!fits) {
      errbox(_("Couldn't open temp file"));
      return nullptr;
    }
    FILE *fp = vemzo_tempfile_open(fname, sizeof fname);
    if (fp == nullptr) {
      return nullptr;
    }
    const char *text = initial_script_text(role, buf);
    size_t len = strlen(text);
    bool ok = fwrite(text, 1, len, fp) == len;
    // Buffered data may reach the disk only at the close, so a full disk can show up here although
    // fwrite succeeded.
    if (fclose(fp) != 0) {
      ok = false;
    }
    if (!ok) {
      g_remove(fname);
      file_write_errbox(fname);
      return nullptr;
    }
    flags = VIEW_FILE_DELETE;
  }

  // Only the program's own scripts are recorded as the current script file; foreign-language
  // editors leave scriptfile alone.
  if (role == NEW_FUNCTION_ROLE || role == ROLE_SCRIPT_EDITOR) {
    strcpy(scriptfile, fname);
  }
  // A new function differs from a script only in its starting text; its editor has the ordinary
  // script role, so real_run_script treats it as such.
  int vrole = role == NEW_FUNCTION_ROLE ? ROLE_SCRIPT_EDITOR : role;
  ViewerWindow *vwin = view_file(fname, 1, flags, 78, 420, vrole);
  // The file normally goes with its window. With no window nothing else would delete it, so it is
  // removed here; a file named by the caller is never removed.
  if (vwin == nullptr && (flags & VIEW_FILE_DELETE)) {
    g_remove(fname);
  }
  if (vwin != nullptr && buf != nullptr && *buf != '\0') {
    mark_vwin_content_changed(vwin);
  }
  return vwin;
}

int new_script_role_for_action(const char *s) {
  struct Row {
    const char *name;
    int role;
  };
  // Names are matched exactly, including case. A new foreign editor needs a row here, or its
  // action opens a native script editor.
  static const Row rows[] = {
      {"GnuplotScript", ROLE_GNUPLOT_EDITOR}, {"RScript", ROLE_R_EDITOR},
      {"OxScript", ROLE_OX_EDITOR},           {"OctaveScript", ROLE_OCTAVE_EDITOR},
      {"PyScript", ROLE_PYTHON_EDITOR},       {"StataScript", ROLE_STATA_EDITOR},
      {"JuliaScript", ROLE_JULIA_EDITOR},     {"DynareScript", ROLE_DYNARE_EDITOR},
      {"lpsolveScript", ROLE_LPSOLVE_EDITOR},
  };
  for (const Row &r : rows) {
    if (s != nullptr && strcmp(s, r.name) == 0) {
      return r.role;
    }
  }
  return ROLE_SCRIPT_EDITOR;
}

void new_script_callback(GtkAction *action, gpointer) {
  const char *name = action != nullptr ? gtk_action_get_name(action) : nullptr;
  do_new_script(new_script_role_for_action(name), nullptr, nullptr);
}

void start_R(const char *buf, int send_data, int interactive) {
  // The dataset is examined only when it is to be sent, so R can be started without data. Later
  // lines read dataset's fields and rely on this test.
  if (send_data && (data_status == 0 || dataset == nullptr || dataset->series_count == 0)) {
    warnbox(_("Please open a data file first"));
    return;
  }
  OptionFlags opt = vemzo_opt('G');
  if (interactive) {
    opt |= vemzo_opt('I');
  }
  if (send_data) {
    opt |= vemzo_opt('D');
    if (dataset->structure == DS_TIME_SERIES &&
        (dataset->frequency == 1 || dataset->frequency == 4 || dataset->frequency == 12)) {
      const char *opts[] = {N_("multiple time series object"), N_("data frame")};
      int resp = radio_dialog(nullptr, _("Send data as"), opts, 2, 0, 0, nullptr);
      // Cancelling the question ends the call before any file is written or R is started.
      if (resp < 0) {
        return;
      }
      if (resp == 1) {
        opt |= vemzo_opt('F');
      }
    }
  }

  if (interactive) {
    int err = write_vemzo_R_files(buf, dataset, opt);
    if (err) {
      gui_errmsg(err);
      // Whatever was written before the failure is removed. After a success the files stay in
      // place for the R process just started, which is not waited for.
      delete_vemzo_R_files();
    } else {
      win32_start_R_async();
    }
    return;
  }

  // From here R runs to its end before the call returns. The print buffer is either handed to
  // view_buffer or destroyed, so each way out must do exactly one of the two.
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  int err = execute_R_buffer(buf, dataset, opt, prn);
  if (err) {
    gui_errmsg(err);
  }
  const char *text = vemzo_print_get_buffer(prn);
  if (!err || !text_is_blank(text)) {
    // R's own messages say what went wrong, so they are shown after an error too.
    view_buffer(prn, 78, 350, _("vemzo: script output"), ROLE_PRINT, nullptr);
  } else {
    vemzo_print_destroy(prn);
  }
}

void start_R_callback(GtkAction *, gpointer) {
  start_R(nullptr, TRUE, TRUE);
}

// ---- Running an editor's script ----------------------------------------------

namespace {

// The core library's code for the language of a foreign-script editor that
// runs through the language's own program; 0 for other roles.
int foreign_code_of(int role) {
  switch (role) {
  case ROLE_OX_EDITOR:
    return FOREIGN_OX;
  case ROLE_OCTAVE_EDITOR:
    return FOREIGN_OCTAVE;
  case ROLE_PYTHON_EDITOR:
    return FOREIGN_PYTHON;
  case ROLE_STATA_EDITOR:
    return FOREIGN_STATA;
  case ROLE_JULIA_EDITOR:
    return FOREIGN_JULIA;
  case ROLE_DYNARE_EDITOR:
    return FOREIGN_DYNARE;
  default:
    return 0;
  }
}

// Runs a foreign editor's text by its program and shows what it printed; a
// failure is reported after the output that explains it.
void run_foreign_script(const char *buf, int lang) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  gchar **lines = g_strsplit(buf, "\n", -1);
  int n = static_cast<int>(g_strv_length(lines));
  // Splitting a text that ends in a newline leaves an empty last piece: "a\nb\n" gives three
  // pieces, of which n counts two. The array itself is not shortened, so g_strfreev still frees
  // all of it.
  if (n > 0 && lines[n - 1][0] == '\0') {
    n--; // the text's last newline
  }
  int err =
      vemzo_run_foreign_block(lang, const_cast<const char **>(lines), n, 0, nullptr, dataset, prn);
  g_strfreev(lines);
  if (!text_is_blank(vemzo_print_get_buffer(prn))) {
    view_buffer(prn, 78, 350, _("vemzo: script output"), ROLE_PRINT, nullptr);
  } else {
    vemzo_print_destroy(prn);
    if (!err) {
      warnbox(_("No output was produced"));
    }
  }
  if (err) {
    gui_errmsg(err);
  }
}

// While a foreign script saved in a folder runs, that folder is the working
// folder and the current one; both are put back afterwards.
struct ScriptFolderAsWorkdir {
  // The folders to go back to, copied before either is changed.
  std::string saved_cwd, saved_workdir;
  // Set only once the working folder has really been switched; the destructor undoes nothing that
  // the constructor did not do.
  bool active = false;
  bool cwd_changed = false;
  explicit ScriptFolderAsWorkdir(const char *fname) {
    // Unsaved scripts live in temporary files named script_tmp, whose folder means nothing to the
    // user, so they run with the folders unchanged.
    if (fname == nullptr || !g_path_is_absolute(fname) || strstr(fname, "script_tmp") != nullptr) {
      return;
    }
    char *cwd = g_get_current_dir();
    saved_cwd = cwd;
    g_free(cwd);
    saved_workdir = vemzo_workdir();
    char *dir = g_path_get_dirname(fname);
    active = vemzo_set_path_by_name("workdir", dir) == 0;
    // a folder we cannot change into still is the program's working folder
    cwd_changed = active && g_chdir(dir) == 0;
    g_free(dir);
  }
  ~ScriptFolderAsWorkdir() {
    if (active) {
      vemzo_set_path_by_name("workdir", saved_workdir.c_str());
    }
    if (cwd_changed && g_chdir(saved_cwd.c_str()) != 0) {
      g_warning("could not change back into %s", saved_cwd.c_str());
    }
  }
};

// R (asked how to run it), lpsolve and X-13ARIMA .spc file editors: their text
// goes to the runs of commands/plugin_runs.
void run_plugin_editor(ViewerWindow *vwin, const char *text) {
  std::string buf = text;
  // The text must not be empty, since back() needs a character; real_run_script has already turned
  // blank texts away.
  if (buf.back() != '\n') {
    buf += '\n';
  }
  if (vwin->role == ROLE_X13_SPEC_EDITOR) {
    // the program reads the .spc file from disk: what the editor shows is what runs
    const char *fname = vwin->filename;
    if (fname == nullptr || !g_str_has_suffix(fname, ".spc")) {
      errbox(_("Please save the file first (its name must end in .spc)"));
      return;
    }
    GError *gerr = nullptr;
    if (!g_file_set_contents(fname, buf.c_str(), -1, &gerr)) {
      errbox(gerr->message);
      g_error_free(gerr);
      return;
    }
    mark_vwin_content_saved(vwin);
    run_x12a_script(fname);
    return;
  }
  // This lives until the function returns, so the run below takes place wholly inside the script's
  // folder. The .spc branch above returns earlier and leaves the folders alone.
  ScriptFolderAsWorkdir folder(vwin->filename);
  if (vwin->role == ROLE_R_EDITOR) {
    run_R_script(buf.c_str(), vwin);
  } else {
    call_lpsolve_function(buf.c_str(), vwin->filename);
  }
}

} // namespace

// Fetches the text, turns away blank ones, then picks a runner by role: foreign programs first,
// then the plug-in runs, then gnuplot and native scripts. buf is owned here throughout, so each
// early return after the fetch must free it.
void real_run_script(ViewerWindow *vwin, int silent) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return;
  }
  int role = vwin->role;
  if (role == ROLE_PKG_SAMPLE_EDITOR) {
    errbox(_("Running a package's sample script is not available yet"));
    return;
  }
  // This range test relies on the order of the role codes: a role placed between these two runs
  // its whole text and ignores any selection.
  bool whole = role >= ROLE_GNUPLOT_EDITOR && role <= ROLE_X13_SPEC_EDITOR;
  // Stays 0 when the whole text is taken by role; only the selection lookup can set it.
  int selected = 0;
  char *buf =
      whole ? textview_get_text(vwin->text) : textview_get_selection_or_all(vwin->text, &selected);
  if (buf == nullptr || text_is_blank(buf)) {
    g_free(buf);
    warnbox(_("No commands to execute"));
    return;
  }
  const int code = foreign_code_of(role);
  if (code != 0) {
    ScriptFolderAsWorkdir folder(vwin->filename);
    // buf holds at least one non-blank character by now, so the index cannot fall before its
    // start.
    if (buf[strlen(buf) - 1] != '\n') {
      char *full = g_strconcat(buf, "\n", nullptr);
      g_free(buf);
      buf = full;
    }
    run_foreign_script(buf, code);
    g_free(buf);
    return;
  }
  if (role == ROLE_R_EDITOR || role == ROLE_LPSOLVE_EDITOR || role == ROLE_X13_SPEC_EDITOR) {
    run_plugin_editor(vwin, buf);
    g_free(buf);
    return;
  }
  const char *fname = vwin->filename;
  if (fname != nullptr && g_path_is_absolute(fname) && strstr(fname, "script_tmp") == nullptr &&
      role != ROLE_GNUPLOT_EDITOR) {
    // includes and data files named relative to the script are found beside it
    vemzo_set_script_dir(fname);
  }
  size_t len = strlen(buf);
  if (buf[len - 1] != '\n') {
    char *full = g_strconcat(buf, "\n", nullptr);
    g_free(buf);
    buf = full;
  }
  if (role == ROLE_GNUPLOT_EDITOR) {
    run_gnuplot_script(buf, vwin);
  } else if (role == ROLE_SCRIPT_EDITOR || role == ROLE_FUNC_CODE_EDITOR || !selected) {
    // The two editors of native code come here even with a selection, which is then run as a
    // script of its own; other views do so only when nothing is selected.
    run_native_script(vwin, buf, nullptr, silent);
  } else {
    // Reached only for a selection made in a view that is not one of the editors named above.
    run_script_fragment(vwin, buf);
  }
  g_free(buf);
}

void do_run_script(GtkWidget *, gpointer vwin) {
  real_run_script(static_cast<ViewerWindow *>(vwin), 0);
}

void run_script_silent(GtkWidget *, gpointer vwin) {
  real_run_script(static_cast<ViewerWindow *>(vwin), 1);
}
