// gnuplot scripts for interactive windows, gnuplot scripts run from editors and the 3-D view.
#include "plots/gpt_control.h"

#include <cstring>
#include <string>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/plotfile.h>

#include "core/dialogs.h"
#include "core/vemzowin32.h"
#include "platform/platform.h"

const char *gnuplot_path(void) {
  return vemzo_gnuplot_path();
}

int gnuplot_has_wxt(void) {
  return gnuplot_has_terminal("wxt");
}

int dump_plot_buffer(const char *buf, const char *fname, int interactive, const char *datafile) {
  if (buf == nullptr || fname == nullptr) {
    return E_DATA;
  }
  // without a window terminal the script is written for gnuplot's own choice, unpaused
  std::string out = plot_buffer_for_gnuplot(buf, interactive && gnuplot_has_wxt(), datafile, 1);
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
