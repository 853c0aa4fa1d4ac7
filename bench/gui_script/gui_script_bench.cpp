// Time of a long script with streamed output: a loop of 100,000 iterations
// printing a line every 1,000 with flush, run by vemzocli in batch mode and
// from a script editor of the GUI program (output streaming into the script
// output window), in one run; prints both times, their ratio and how often
// the output window repainted during the run.
// Usage: bench_gui_script SCRATCH_DIR PATH_TO_VEMZOCLI (under an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/hooks.h>
#include <vemzo/libvemzo.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include "bench/gui_bench.h"
#include "commands/exec_callback.h"
#include "commands/library.h"
#include "commands/scripts.h"
#include "core/base_utils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

constexpr int ITERATIONS = 100000;
constexpr int EVERY = 1000;
constexpr int ROUNDS = 5; // the best of five runs on each side

const char *script_text() {
  static std::string text = "scalar s = 0\n"
                            "loop i=1.." +
                            std::to_string(ITERATIONS) +
                            " --quiet\n"
                            "  s = s + i\n"
                            "  if i % " +
                            std::to_string(EVERY) +
                            " == 0\n"
                            "    printf \"iteration %d, sum %.0f\\n\", i, s\n"
                            "    flush\n"
                            "  endif\n"
                            "endloop\n"
                            "printf \"final %.0f\\n\", s\n";
  return text.c_str();
}

std::string final_line() {
  char buf[64];
  snprintf(buf, sizeof buf, "final %.0f", ITERATIONS * (ITERATIONS + 1.0) / 2);
  return buf;
}

// vemzocli running the script in batch mode; wall time of the process.
double time_cli(const std::string &cli, const std::string &script) {
  return time_cli_batch(cli, script, final_line());
}

int draws = 0;

gboolean count_draw(GtkWidget *, cairo_t *, gpointer) {
  if (gui_script_running()) {
    draws++;
  }
  return FALSE;
}

// Hooks the repaint counter onto the output window as soon as it exists.
gboolean watch_output(gpointer) {
  ViewerWindow *w = script_output_window();
  if (w != nullptr && w->text != nullptr &&
      g_object_get_data(G_OBJECT(w->text), "bench-draws") == nullptr) {
    g_object_set_data(G_OBJECT(w->text), "bench-draws", GINT_TO_POINTER(1));
    g_signal_connect(w->text, "draw", G_CALLBACK(count_draw), nullptr);
  }
  return G_SOURCE_CONTINUE;
}

// The script run from its editor, as Ctrl+R does; until the output window
// holds the final line.
double time_gui(ViewerWindow *editor) {
  auto t0 = std::chrono::steady_clock::now();
  do_run_script(nullptr, editor);
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  double s = seconds_since(t0);
  ViewerWindow *out = script_out_viewer;
  char *text = out != nullptr ? textview_get_text(out->text) : nullptr;
  bool done = text != nullptr && strstr(text, final_line().c_str()) != nullptr;
  g_free(text);
  if (!done) {
    fprintf(stderr, "the GUI run did not finish\n");
    return -1;
  }
  return s;
}

} // namespace

int main(int argc, char **argv) {
  std::string scratch, cli;
  if (int status = gui_bench_start(&argc, &argv, &scratch, &cli); status != 0) {
    return status;
  }
  std::string script = scratch + "/bench_gui_script.inp";
  if (!vbench::bench_wrote(g_file_set_contents(script.c_str(), script_text(), -1, nullptr),
                           script)) {
    return 1;
  }
  vemzo_set_gui_mode(1);
  library_command_init();
  // the program's start-up hooks: events run during long work, commands call back
  set_show_activity_func(gui_show_activity);
  gui_exec_callback_init();
  set_script_output_policy(1, nullptr);
  ViewerWindow *editor = view_script(script.c_str(), 1, ROLE_SCRIPT_EDITOR);
  if (editor == nullptr) {
    fprintf(stderr, "no editor\n");
    return 1;
  }
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  g_timeout_add(5, watch_output, nullptr);

  double t_cli = 1e9;
  double t_gui = 1e9;
  int gui_draws = 0;
  for (int r = 0; r < ROUNDS; r++) {
    double c = time_cli(cli, script);
    draws = 0;
    double g = time_gui(editor);
    if (c <= 0 || g <= 0) {
      return 1;
    }
    t_cli = std::min(t_cli, c);
    if (g < t_gui) {
      t_gui = g;
      gui_draws = draws;
    }
  }
  // the same script through the GUI's executor with no window at all: what
  // the window itself costs is the difference
  double t_bare = 1e9;
  for (int r = 0; r < ROUNDS; r++) {
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    execute_script(script.c_str(), nullptr, prn, EXEC_SCRIPT, nullptr);
    t_bare = std::min(t_bare, seconds_since(t0));
    vemzo_print_destroy(prn);
  }
  g_remove(script.c_str());
  printf("script: loop of %d iterations, a line printed and flushed every %d\n", ITERATIONS, EVERY);
  printf("  vemzocli -b         %8.3f s\n", t_cli);
  printf("  GUI editor run      %8.3f s\n", t_gui);
  printf("  GUI executor alone  %8.3f s\n", t_bare);
  printf("  ratio GUI / cli     %8.2f (target at most 1.50)\n", t_gui / t_cli);
  printf("  output window repaints during the run: %d\n", gui_draws);
  return 0;
}
