// Runs handed to outside programs through plug-ins: seasonal adjustment of
// a series (X-13ARIMA, TRAMO), R editors' scripts and lpsolve editors'
// linear programs, with their results and warnings shown.
#include "commands/plugin_runs.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <vemzo/errors.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/uservar.h>

#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "windows/viewers.h"

// Runs external programs through plug-in functions fetched by name, then turns their output files
// or print buffers into windows and message boxes. For seasonal adjustment, real_do_tramo_x12a
// narrows the dataset's sample, calls the plug-in, restores the sample and passes the output file
// to display_tx_output; run_x12a_script joins the same path without plot or dataset updates.
// tx_opt is shared state that outlives a run: the plug-in receives its address, and one-shot flags
// are cleared once acted on. A plug-in that cannot be found ends the request at once.
OptionFlags tx_opt;

namespace {

constexpr int HELP_X12A = 280;

// Strings allocated by GLib must go back through g_free, not delete; GStr does so on every early
// return.
struct GFreeDeleter {
  void operator()(void *p) const { g_free(p); }
};
using GStr = std::unique_ptr<char, GFreeDeleter>;

// path with its extension (after the last dot of the file name) replaced.
std::string with_extension(const char *path, const char *ext) {
  std::string s(path);
  size_t slash = s.find_last_of(G_DIR_SEPARATOR);
  size_t dot = s.find_last_of('.');
  // A dot counts only if it follows the last separator. "/tmp/a.b/out" has its dot in a directory
  // name and becomes "/tmp/a.b/out.err", while "/tmp/out.txt" becomes "/tmp/out.err".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    s.erase(dot);
  }
  return s + "." + ext;
}

// The plug-in's signature (dialogs/txdlg.h).
using TxFn = int (*)(char *, int, Dataset *, OptionFlags *, int, int *, GtkWidget *,
                     void (*)(void));
using ExecTxFn = int (*)(char *, const char *);
using LpsolveFn = Bundle *(*)(const Bundle *, PrintBuffer *, int *);

// The plot of a run: the series the output file is named after against
// time, with the components the run saved beside it. The core hands the plot
// to register_graph.
void show_tx_plot(const char *fname) {
  if (dataset == nullptr) {
    return;
  }
  GStr base(g_path_get_basename(fname));
  if (char *dot = strrchr(base.get(), '.'); dot != nullptr) {
    *dot = '\0';
  }
  // Element 0 is reserved for the number of series that follow. If the series itself is number 3
  // and its "_d11" companion is number 7, the finished list is {2, 3, 7}.
  std::vector<int> list{0};
  for (const char *suffix : {"", "_d11", "_d12"}) {
    int v = series_index(dataset, (std::string(base.get()) + suffix).c_str());
    // Names that match no series in the dataset are left out, so a run that saved only some
    // components still gives a plot.
    if (v > 0 && v < dataset->series_count) {
      list.push_back(v);
    }
  }
  list[0] = static_cast<int>(list.size()) - 1;
  if (list[0] == 0) {
    return;
  }
  int err = gnuplot(list.data(), nullptr, dataset, vemzo_opt('T') | vemzo_opt('O'), "");
  if (err) {
    gui_errmsg(err);
  }
}

} // namespace

char *x12a_warning_text(const char *path) {
  FILE *fp = path != nullptr ? g_fopen(path, "r") : nullptr;
  if (fp == nullptr) {
    return nullptr;
  }
  std::string joined;
  std::string line;
  int lineno = 0;
  char piece[128];
  // Lines come in pieces of at most 128 bytes; a piece without a newline
  // continues the line.
  while (fgets(piece, sizeof piece, fp) != nullptr) {
    line += piece;
    // A 300-character line with its newline arrives as pieces of 127, 127 and 47 bytes. Joining
    // them first keeps the line count right; otherwise one long heading could use up several of
    // the four skipped lines.
    if (!line.empty() && line.back() != '\n' && !feof(fp)) {
      continue;
    }
    // The counter advances for blank lines too, so the fifth physical line is the first whose text
    // can be kept.
    if (++lineno > 4) {
      GStr t(g_strdup(line.c_str()));
      g_strstrip(t.get());
      if (*t.get() != '\0') {
        if (!joined.empty()) {
          joined += ' ';
        }
        joined += t.get();
      }
    }
    line.clear();
  }
  fclose(fp);
  return joined.empty() ? nullptr : g_strdup(joined.c_str());
}

void display_x12a_warning(const char *fname, int error) {
  std::string path = error ? std::string(fname) : with_extension(fname, "err");
  GStr text(x12a_warning_text(path.c_str()));
  if (text == nullptr) {
    return;
  }
  if (error) {
    errbox(text.get());
  } else {
    warnbox(text.get());
  }
}

void display_tx_output(const char *fname, int plot_ok, int tramo, int earlier_count,
                       OptionFlags opt) {
  if (opt & vemzo_opt('Q')) {
    g_remove(fname);
  } else {
    char *buf = nullptr;
    gsize len = 0;
    std::string shown = fname;
    if (vemzo_file_get_contents(fname, &buf, &len) != 0) {
      g_remove(fname);
      return;
    }
    // The size test applies to X-13 only; TRAMO output is shown whatever its length.
    if (!tramo && (buf == nullptr || len < 1024)) {
      // X-13 writes a short output file when it stopped early; its messages
      // are in the error file.
      g_free(buf);
      buf = nullptr;
      shown = with_extension(fname, "err");
      if (vemzo_file_get_contents(shown.c_str(), &buf, &len) != 0) {
        g_remove(fname);
        return;
      }
    }
    // From here text owns the buffer, so the returns below need no explicit free.
    GStr text(buf);
    if (!g_utf8_validate(text.get(), static_cast<gssize>(len), nullptr)) {
      GError *gerr = nullptr;
      // Text that is not valid UTF-8 is read as Latin-1: a single byte 0xE9 (é) becomes the two
      // bytes 0xC3 0xA9.
      char *conv = g_convert(text.get(), static_cast<gssize>(len), "UTF-8", "ISO-8859-1", nullptr,
                             nullptr, &gerr);
      if (conv == nullptr) {
        errbox(gerr->message);
        g_error_free(gerr);
        return;
      }
      text.reset(conv);
    }
    PrintBuffer *prn = nullptr;
    if (bufopen(&prn) != 0) {
      return;
    }
    pputs(prn, text.get());
    if (tramo) {
      view_buffer(prn, 106, 500, _("vemzo: TRAMO analysis"), ROLE_TRAMO_OUTPUT, nullptr);
    } else {
      view_buffer(prn, 84, 500, _("vemzo: X-13ARIMA analysis"), ROLE_X13_OUTPUT, nullptr);
    }
  }
  // The plot needs only the file's base name to find the series, so it also works after the quiet
  // option has removed the file.
  if (plot_ok && (opt & vemzo_opt('G'))) {
    show_tx_plot(fname);
  }
  // With 5 series before the run and 7 now, the list is rebuilt. A caller passing 0 for
  // earlier_count switches this step off.
  if (earlier_count > 0 && dataset != nullptr && dataset->series_count > earlier_count) {
    populate_varlist();
    mark_dataset_as_modified();
  }
}

void x12a_help(void) {
  context_help(nullptr, GINT_TO_POINTER(HELP_X12A));
}

void real_do_tramo_x12a(int v, int tramo) {
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    errbox(_("Please select a series first"));
    return;
  }
  // Taken before the plug-in runs, because it may add series; display_tx_output compares this
  // count with the new one.
  int oldv = dataset->series_count;
  int save_t1 = dataset->sample_first;
  int save_t2 = dataset->sample_last;
  if (!tramo && (dataset->frequency == 1 || (dataset->structure != DS_TIME_SERIES &&
                                             dataset->structure != DS_SPECIAL_TIME_SERIES))) {
    errbox(_("Input must be a monthly or quarterly time series"));
    return;
  }
  auto fn = reinterpret_cast<TxFn>(gui_get_plugin_function("write_tx_data"));
  if (fn == nullptr) {
    return;
  }
  // Work on copies, so that a failure in series_adjust_sample returns with the dataset's own
  // sample untouched.
  int t1 = save_t1;
  int t2 = save_t2;
  if (int err = series_adjust_sample(dataset->values[v], &t1, &t2); err) {
    gui_errmsg(err);
    return;
  }
  // The plug-in sees the dataset with the adjusted range. Both bounds must be put back straight
  // after the call, before any of the returns that follow.
  dataset->sample_first = t1;
  dataset->sample_last = t2;

  // Starts out empty, so a plug-in that names no file leaves nothing to display at the end.
  char outfile[512] = {0};
  int warned = 0;
  set_plugin_dialog_open(TRUE);
  int err = fn(outfile, v, dataset, &tx_opt, tramo, &warned,
               mdata != nullptr ? mdata->window : nullptr, x12a_help);
  set_plugin_dialog_open(FALSE);
  dataset->sample_first = save_t1;
  dataset->sample_last = save_t2;

  int plot_ok = 0;
  if (err) {
    if (err == E_CANCEL) {
      return;
    }
    // An output name ending in ".err" means the program left its own messages; these replace the
    // core's error text, which is cleared first.
    if (g_str_has_suffix(outfile, ".err")) {
      vemzo_error_clear();
      display_x12a_warning(outfile, 1);
      return;
    }
    // No return here: if the plug-in named an output file, its text is still shown, with plot_ok
    // left at 0.
    gui_errmsg(err);
  } else if (warned) {
    display_x12a_warning(outfile, 0);
    plot_ok = 1;
  } else if (tx_opt & vemzo_opt('S')) {
    view_file(outfile, 1, 0, 78, 370, ROLE_X13_SPEC_EDITOR);
    // Cleared after use, or the next run would open the editor again instead of showing results.
    tx_opt &= ~vemzo_opt('S');
    return;
  } else if (tx_opt & vemzo_opt('T')) {
    tx_opt &= ~vemzo_opt('T');
  } else {
    plot_ok = 1;
  }
  if (*outfile != '\0') {
    display_tx_output(outfile, plot_ok, tramo, oldv, tx_opt);
  }
}

void do_tramo_x12a(GtkAction *action, gpointer) {
  const char *name = action != nullptr ? gtk_action_get_name(action) : "";
  // Without a main window record the series number is 0, which real_do_tramo_x12a rejects with its
  // "select a series" message.
  real_do_tramo_x12a(mdata != nullptr ? mdata->active_var : 0, strcmp(name, "Tramo") == 0);
}

void run_x12a_script(const char *spec_path) {
  auto fn = reinterpret_cast<ExecTxFn>(gui_get_plugin_function("exec_tx_script"));
  if (fn == nullptr) {
    return;
  }
  char outfile[512] = {0};
  int err = fn(outfile, spec_path);
  if (err) {
    if (g_str_has_suffix(outfile, ".err")) {
      vemzo_error_clear();
      display_x12a_warning(outfile, 1);
      return;
    }
    gui_errmsg(err);
  } else if (*outfile != '\0') {
    // The zeros mean no plot, X-13 rather than TRAMO, no check for added series and no options, so
    // only the text window appears.
    display_tx_output(outfile, 0, 0, 0, 0);
  }
}

void run_R_script(const char *text, ViewerWindow *editor) {
  // The order matters: the chosen position is passed on to start_R, 0 for non-interactive and 1
  // for interactive.
  const char *opts[] = {_("Non-interactive (just get output)"), _("Interactive R session")};
  // an editor in a tab has a box, not a window, as its widget
  GtkWidget *parent = editor != nullptr ? gtk_widget_get_toplevel(editor->window) : nullptr;
  if (parent != nullptr && !GTK_IS_WINDOW(parent)) {
    parent = nullptr;
  }
  // Stays 0 when no data are loaded, since the dialog without the check box cannot change it.
  int preload = 0;
  int resp;
  if (data_status != 0 && dataset != nullptr && dataset->series_count > 0) {
    preload = 1;
    resp = radio_dialog_with_check(_("vemzo: R"), _("R mode"), opts, 2, 0, 0, &preload,
                                   _("pre-load data"), parent);
  } else {
    resp = radio_dialog(_("vemzo: R"), _("R mode"), opts, 2, 0, 0, parent);
  }
  if (resp < 0) {
    return;
  }
  start_R(text, preload, resp);
}

char *lpsolve_model_name(const char *fname) {
  if (fname == nullptr || *fname == '\0' || strstr(fname, "script_tmp") != nullptr) {
    return g_strdup("untitled");
  }
  char *base = g_path_get_basename(fname);
  if (g_str_has_suffix(base, ".lp")) {
    // Cuts the string at the dot: "mix.lp" has 6 characters, so index 3 becomes the terminator and
    // "mix" remains.
    base[strlen(base) - 3] = '\0';
  }
  return base;
}

void call_lpsolve_function(const char *text, const char *fname) {
  auto fn = reinterpret_cast<LpsolveFn>(gui_get_plugin_function("vemzo_lpsolve"));
  if (fn == nullptr) {
    return;
  }
  Bundle *b = vemzo_bundle_new();
  if (b == nullptr) {
    gui_errmsg(E_ALLOC);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    // Each failure after this point must release the input bundle; the plug-in only reads it
    // through a const pointer.
    vemzo_bundle_destroy(b);
    return;
  }
  GStr name(lpsolve_model_name(fname));
  vemzo_bundle_set_string(b, "lp_buffer", text);
  vemzo_bundle_set_scalar(b, "verbose", 1);
  vemzo_bundle_set_string(b, "model_name", name.get());
  int err = 0;
  Bundle *res = fn(b, prn, &err);
  if (err) {
    vemzo_bundle_destroy(res);
    vemzo_print_destroy(prn);
    gui_errmsg(err);
  } else {
    // On success the window takes over the result bundle, so only the input bundle is destroyed
    // below.
    view_buffer(prn, 84, 480, _("lpsolve output"), ROLE_BUNDLE, res);
  }
  vemzo_bundle_destroy(b);
}
