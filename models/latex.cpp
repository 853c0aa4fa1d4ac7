// LaTeX documents from TeX output: written whole through a temporary file, compiled with the
// TeX program in the dot directory and opened as PDF, or saved where the user chose.
#include "models/latex.h"

#include "core/dialogs.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzowin32.h"
#include "plots/graphpage.h"
#include "windows/viewers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"

namespace {

std::string latex_path;    // full path of the TeX program last found
std::string latex_path_of; // the setting it was found for

// The program a setting names: a path holding a separator is taken as it is (when it can be
// run); a bare name is looked up in the absolute entries of PATH only, so that a relative
// entry (".") never makes a file of the dot directory the TeX program.
std::string find_latex_program(const char *prog) {
  if (prog == nullptr || *prog == '\0') {
    return "";
  }
  if (strchr(prog, G_DIR_SEPARATOR) != nullptr) {
    return g_path_is_absolute(prog) && g_file_test(prog, G_FILE_TEST_IS_EXECUTABLE) &&
                   !g_file_test(prog, G_FILE_TEST_IS_DIR)
               ? prog
               : "";
  }
  const char *path = g_getenv("PATH");
  if (path == nullptr) {
    return "";
  }
  char **dirs = g_strsplit(path, G_SEARCHPATH_SEPARATOR_S, -1);
  std::string found;
  for (char **d = dirs; *d != nullptr && found.empty(); d++) {
    if (!g_path_is_absolute(*d)) {
      continue;
    }
    char *full = g_build_filename(*d, prog, nullptr);
    if (g_file_test(full, G_FILE_TEST_IS_EXECUTABLE) && !g_file_test(full, G_FILE_TEST_IS_DIR)) {
      found = full;
    }
    g_free(full);
  }
  g_strfreev(dirs);
  return found;
}

// Whether the log asks for another run.
bool log_wants_rerun(const std::string &logname) {
  FILE *fp = fopen(logname.c_str(), "r");
  if (fp == nullptr) {
    return false;
  }
  char line[512];
  bool rerun = false;
  while (!rerun && fgets(line, sizeof line, fp) != nullptr) {
    rerun = strstr(line, "Rerun LaTeX") != nullptr;
  }
  fclose(fp);
  return rerun;
}

} // namespace

const char *tex_preamble_for_format(int fmt) {
  if ((fmt & VEMZO_FORMAT_MODELTAB) && (fmt & VEMZO_FORMAT_LANDSCAPE)) {
    return "\\documentclass[11pt]{article}\n"
           "\\usepackage[utf8]{inputenc}\n\\usepackage[T1]{fontenc}\n"
           "\\usepackage[landscape,margin=2cm]{geometry}\n"
           "\\usepackage{amsmath}\n\\usepackage{longtable}\n\n\\begin{document}\n\n";
  }
  if (fmt & VEMZO_FORMAT_EQN) {
    return "\\documentclass[11pt]{article}\n"
           "\\usepackage[utf8]{inputenc}\n\\usepackage[T1]{fontenc}\n"
           "\\usepackage{amsmath}\n\n\\begin{document}\n\n";
  }
  return "\\documentclass[11pt]{article}\n"
         "\\usepackage[utf8]{inputenc}\n\\usepackage[T1]{fontenc}\n"
         "\\usepackage{amsmath}\n\\usepackage{longtable}\n\n\\begin{document}\n\n";
}

std::string find_tex_program(const char *prog) {
  return find_latex_program(prog);
}

int latex_compile(const char *base) {
  if (base == nullptr || *base == '\0' || strchr(base, G_DIR_SEPARATOR) != nullptr ||
      *base == '-') {
    return 2;
  }
  if (latex_path.empty() || latex_path_of != latex) {
    latex_path = find_latex_program(latex);
    latex_path_of = latex;
  }
  if (latex_path.empty()) {
    errbox_printf(_("Couldn't find the TeX program '%s'"), latex);
    return 1;
  }
  const std::string texname = std::string(base) + ".tex";
  // no shell escape: a document must not run programs
  const char *argv[] = {latex_path.c_str(), "-no-shell-escape", "-interaction=batchmode",
                        texname.c_str(), nullptr};
  GError *gerr = nullptr;
  int status = 0;
  const gboolean ran = g_spawn_sync(
      vemzo_dotdir(), const_cast<char **>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, &gerr);
  if (!ran) {
    fprintf(stderr, "latex_compile: %s\n", gerr != nullptr ? gerr->message : "");
    g_clear_error(&gerr);
    return 2;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    return 2;
  }
  return 0;
}

int view_or_save_latex(PrintBuffer *bprn, const char *fname, int save_only) {
  if (bprn == nullptr) {
    return E_DATA;
  }
  const std::string target =
      fname != nullptr
          ? std::string(fname)
          : std::string(vemzo_dotdir()) +
                (g_str_has_suffix(vemzo_dotdir(), G_DIR_SEPARATOR_S) ? "" : G_DIR_SEPARATOR_S) +
                "window.tex";
  int err = 0;
  // written beside the target and renamed over it only when whole
  PrintBuffer *fprn = vemzo_print_new_with_filename(target.c_str(), &err);
  if (fprn == nullptr) {
    gui_errmsg(err != 0 ? err : E_FOPEN);
    return err != 0 ? err : E_FOPEN;
  }
  const char *body = vemzo_print_get_buffer(bprn);
  pputs(fprn, tex_preamble_for_format(vemzo_print_get_format(bprn)));
  pputs(fprn, body != nullptr ? body : "");
  pputs(fprn, "\n\\end{document}\n");
  err = vemzo_print_close(fprn);
  if (err) {
    file_write_errbox(target.c_str());
    return err;
  }
  if (save_only) {
    return 0;
  }
  const size_t dot = target.rfind('.');
  const std::string stem = target.substr(0, dot);
  const size_t slash = stem.rfind(G_DIR_SEPARATOR);
  if (slash == std::string::npos) {
    errbox(_("Failed to process TeX file"));
    return 1;
  }
  const std::string base = stem.substr(slash + 1);
  const std::string logname = stem + ".log";
  err = latex_compile(base.c_str());
  if (err == 0 && log_wants_rerun(logname)) {
    err = latex_compile(base.c_str()); // never a third run
  }
  if (err == 0) {
    win32_open_file((stem + ".pdf").c_str());
  }
  if (err == 2) {
    view_file(logname.c_str(), 0, VIEW_FILE_DELETE, 78, 350, ROLE_FILE_VIEW);
  } else {
    fprintf(stderr, "wrote '%s'\n", target.c_str());
    vemzo_remove(logname.c_str());
  }
  vemzo_remove((stem + ".aux").c_str());
  return err;
}

int view_latex(PrintBuffer *prn) {
  return view_or_save_latex(prn, nullptr, 0);
}

int save_latex(PrintBuffer *prn, const char *fname) {
  if (prn == nullptr) {
    return save_graph_page(fname);
  }
  return view_or_save_latex(prn, fname, 1);
}
