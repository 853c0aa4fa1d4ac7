// Start and end of the library's use, and the modes the programs put it in.
#include "vemzo/libvemzo.h"
#include "libvemzo/models/arima.h"
#include "vemzo/datafiles.h"
#include "vemzo/distributions.h"
#include "vemzo/genr.h"
#include "vemzo/hooks.h"
#include "vemzo/model.h"
#include "vemzo/objstack.h"
#include "vemzo/sample.h"
#include "vemzo/system.h"
#include "vemzo/var.h"

#include <atomic>
#include <cerrno>

#include <glib.h>
#include <glib/gstdio.h>
#include <libxml/parser.h>

namespace {

std::atomic<bool> g_initialised{false};
std::atomic<int> g_gui_mode{0};
std::atomic<int> g_batch_mode{0};
std::atomic<int> g_tool_mode{0};
std::atomic<int> g_no_plots{0};

} // namespace

int libvemzo_init(void) {
  if (g_initialised.exchange(true)) {
    return 0;
  }
  libset_restore_defaults();
  // Data files may be read on worker threads: the XML parser's global state
  // is set up once, here, before any thread parses.
  xmlInitParser();
  // Plug-ins are registered here, not by static constructors: a static
  // library drops objects nothing refers to.
  vemzo_stats_register_plugins();
  vemzo_register_import_plugins();
  vemzo_arima_register_plugins();
  // "smpl <condition> --restrict" evaluates its condition with the generator.
  set_sample_condition_evaluator(genr_sample_condition);
  // $coeff, $uhat... read the last model through its accessor provider.
  genr_set_model_accessor(system_or_model_genr_accessor, nullptr);
  const char *dotdir = vemzo_dotdir();
  if (!g_file_test(dotdir, G_FILE_TEST_IS_DIR)) {
    vemzo_errmsg_sprintf("Couldn't create the folder %s", dotdir);
    return E_FOPEN;
  }
  return 0;
}

void libvemzo_cleanup(void) {
  set_last_model(nullptr);
  set_last_var(nullptr);
  saved_models_clear(); // the models kept by name drop their references
  saved_systems_clear();
  libvemzo_session_cleanup(1); // VARs, texts and the model table
  vemzo_plugins_clear();
  libset_restore_defaults();
  vemzo_error_clear();
  vemzo_warning_clear();
  vemzo_set_script_dir(nullptr);
  vemzo_hooks_clear();
  g_gui_mode = 0;
  g_batch_mode = 0;
  g_tool_mode = 0;
  g_no_plots = 0;
  g_initialised = false;
}

void vemzo_set_gui_mode(int on) {
  g_gui_mode = on ? 1 : 0;
}
int vemzo_in_gui_mode(void) {
  return g_gui_mode;
}

void vemzo_set_batch_mode(int on) {
  g_batch_mode = on ? 1 : 0;
}
int vemzo_in_batch_mode(void) {
  return g_batch_mode;
}

void vemzo_set_tool_mode(int on) {
  g_tool_mode = on ? 1 : 0;
}
int vemzo_in_tool_mode(void) {
  return g_tool_mode;
}

void vemzo_set_no_plots(int on) {
  g_no_plots = on ? 1 : 0;
}
int vemzo_no_plots(void) {
  return g_no_plots;
}
