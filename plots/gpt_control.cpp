// gnuplot scripts for interactive windows, gnuplot scripts run from editors and the 3-D view.
#include "plots/gpt_control.h"

#include <cstring>
#include <string>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>

#include "core/dialogs.h"
#include "core/vemzowin32.h"
#include "platform/platform.h"

namespace {

bool sets_terminal(const char *buf) {
  const char *p = buf;
  while (p != nullptr && *p) {
    while (*p == ' ' || *p == '\t') {
      p++;
    }
    if (strncmp(p, "set term", 8) == 0) {
      return true;
    }
    p = strchr(p, '\n');
    if (p != nullptr) {
      p++;
    }
  }
  return false;
}

// The script with each line beginning "datafile = sp" naming base.dat instead.
std::string revise_datafile(const char *buf, const char *base) {
  std::string dat = std::string(base) + ".dat";
  for (char &c : dat) {
    c = c == '\\' ? '/' : c;
  }
  std::string out;
  const char *p = buf;
  while (*p) {
    const char *nl = strchr(p, '\n');
    size_t len = nl != nullptr ? static_cast<size_t>(nl - p) : strlen(p);
    if (strncmp(p, "datafile = sp", 13) == 0) {
      out += "datafile = \"" + dat + "\"\n";
    } else {
      out.append(p, len);
      if (nl != nullptr) {
        out += '\n';
      }
    }
    p += len + (nl != nullptr ? 1 : 0);
  }
  return out;
}

} // namespace

const char *gnuplot_path(void) {
  static std::string path;
  static bool looked = false;
  if (!looked) {
    path = platform_find_program("gnuplot");
    looked = true;
  }
  return path.c_str();
}

int gnuplot_has_wxt(void) {
  static int has = -1;
  if (has < 0) {
    has = 0;
    PlatformRun run;
    if (*gnuplot_path() != '\0' &&
        platform_spawn_sync({gnuplot_path(), "-e", "print strstrt(GPVAL_TERMINALS, \"wxt\") > 0"},
                            nullptr, run, nullptr) == 0) {
      has = run.status == 0 && g_str_has_prefix(run.out.c_str(), "1") ? 1 : 0;
    }
  }
  return has;
}

int dump_plot_buffer(const char *buf, const char *fname, int interactive, const char *datafile) {
  if (buf == nullptr || fname == nullptr) {
    return E_DATA;
  }
  std::string out;
  if (interactive && !sets_terminal(buf) && gnuplot_has_wxt()) {
    out += "set term wxt size 640,420 noenhanced\n";
  } else {
    interactive = 0;
  }
  if (datafile != nullptr && strstr(buf, "datafile = sp") != nullptr) {
    out += revise_datafile(buf, datafile);
  } else {
    out += buf;
  }
  if (interactive) {
    if (!out.empty() && out.back() != '\n') {
      out += '\n';
    }
    out += "pause mouse close\n";
  }
  if (vemzo_write_file_atomic(fname, out.data(), out.size(), nullptr) != 0) {
    file_write_errbox(fname);
    return E_FOPEN;
  }
  return 0;
}

void run_gnuplot_script(const char *buf, ViewerWindow *vwin) {
  (void)vwin; // an editor of a saved session graph will pass that graph's data file here
  char *fname = vemzo_make_dotpath("showtmp.gp");
  if (dump_plot_buffer(buf, fname, 1, nullptr) == 0) {
    if (*gnuplot_path() == '\0') {
      gui_errmsg(E_NOPROG);
    } else {
      win32_run_async(gnuplot_path(), fname);
    }
  }
  g_free(fname);
}

void gnuplot_view_3d(const char *plotfile) {
  if (*gnuplot_path() == '\0') {
    gui_errmsg(E_NOPROG);
    return;
  }
  win32_run_async(gnuplot_path(), plotfile);
}
