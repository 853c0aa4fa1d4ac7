// A time-series plot of 1,000,000 observations from the plot command to
// gnuplot's PNG shown in its plot window, against gnuplot alone drawing the
// same plot file, in one run: each side three times, the ratio of the best
// times and the median of the runs' ratios printed beside the machine's
// load. With --profile, the core's part alone and the window's own steps
// after gnuplot (reading the plot file, with and without its numbers, and
// loading the PNG) are timed.
// Usage: bench_plotwin SCRATCH_DIR [--profile] (under an X display)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/libset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include "bench/bench_util.h"
#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"

namespace {

constexpr int N = 1000000;

Dataset *make_dataset() {
  Dataset *d = create_new_dataset(1, N, 0);
  if (d == nullptr)
    return nullptr;
  std::mt19937_64 gen(20261227);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> y(N);
  double level = 0;
  for (double &v : y) {
    level += z(gen);
    v = level;
  }
  if (dataset_add_named_series(d, "y", y.data()) != 0) {
    destroy_dataset(d);
    return nullptr;
  }
  return d;
}

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration();
}

// Runs one command line through the core's executor: its error code.
int run_line(Dataset *d, const std::string &text) {
  CommandRecord cmd{};
  vemzo_cmd_init(&cmd);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  std::string line(VEMZO_MAXLINE, '\0');
  ExecState s{};
  vemzo_exec_state_init(&s, EXEC_SCRIPT, line.data(), &cmd, nullptr, prn);
  int err = execute_script_text(text.c_str(), "bench.inp", &s, d);
  vemzo_exec_state_destroy(&s);
  vemzo_print_destroy(prn);
  vemzo_cmd_free(&cmd);
  return err;
}

// The command through the core's executor; the graph hook opens the window.
// Returns the seconds until the window has its image, or -1; the window's
// plot file is copied to keep.
double time_command(Dataset *d, const std::string &keep) {
  double t0 = vbench::now();
  int err = run_line(d, "gnuplot y --time-series --with-lines\n");
  pump();
  double t = vbench::now() - t0;
  GtkWidget *shell = plot_window_last_shell();
  PlotWindow *p = shell != nullptr ? plot_from_shell(shell) : nullptr;
  bool shown =
      err == 0 && p != nullptr && p->pixbuf != nullptr && gdk_pixbuf_get_width(p->pixbuf) == 640;
  if (shown) {
    gchar *text = nullptr;
    gsize len = 0;
    shown = g_file_get_contents(p->spec->plot_file, &text, &len, nullptr) &&
            g_file_set_contents(keep.c_str(), text, static_cast<gssize>(len), nullptr);
    g_free(text);
  } else {
    fprintf(stderr, "no plot window (error %d: %s)\n", err, vemzo_errmsg_get());
  }
  if (shell != nullptr)
    gtk_widget_destroy(shell);
  pump();
  return shown ? t : -1;
}

// gnuplot alone on the plot file, as a user would run it.
double time_gnuplot(const std::string &file) {
  const char *argv[] = {vemzo_gnuplot_path(), file.c_str(), nullptr};
  int status = 0;
  double t0 = vbench::now();
  gboolean ok = g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                             nullptr, nullptr, nullptr, &status, nullptr);
  double t = vbench::now() - t0;
  return ok && g_spawn_check_wait_status(status, nullptr) ? t : -1;
}

// The window's steps after gnuplot, each timed on the kept file: reading
// the plot file into its spec, and loading the PNG.
void profile_window_steps(const std::string &file, Dataset *d, const std::string &scratch) {
  // the core's part alone: the data block written to a command file, and
  // the same command drawn by gnuplot to a PNG file without a window
  for (const char *ext : {".gp", ".png"}) {
    std::string out = scratch + "/bench_plotwin_alone" + ext;
    double t0 = vbench::now();
    int err = run_line(d, "gnuplot y --time-series --with-lines --output=\"" + out + "\"\n");
    printf("  command to a %s file, no window %8.3f s (err %d)\n", ext, vbench::now() - t0, err);
    g_remove(out.c_str());
  }
  for (int deferred = 0; deferred < 2; deferred++) {
    PlotSpec *spec = plotspec_new();
    g_strlcpy(spec->plot_file, file.c_str(), sizeof spec->plot_file);
    double t0 = vbench::now();
    int err = deferred ? plotspec_read_file_deferred(spec, d, nullptr, nullptr, nullptr, nullptr)
                       : plotspec_read_file(spec, d, nullptr, nullptr, nullptr, nullptr);
    printf("  reading the plot file, %s %8.3f s (err %d, %d rows, data %s)\n",
           deferred ? "as the window does" : "numbers and all  ", vbench::now() - t0, err,
           spec->n_obs, spec->data != nullptr ? "read" : "left in the file");
    plotspec_destroy(spec);
  }
  char *png = vemzo_make_dotpath("vemzotmp.png");
  if (time_gnuplot(file) > 0) {
    double t0 = vbench::now();
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(png, nullptr);
    printf("  loading the PNG                          %8.3f s\n", vbench::now() - t0);
    if (pb != nullptr)
      g_object_unref(pb);
  }
  g_remove(png);
  g_free(png);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s SCRATCH_DIR [--profile]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no display: run under Xvfb\n");
    return 2;
  }
  bool profile = argc > 2 && std::strcmp(argv[2], "--profile") == 0;
  libvemzo_init();
  if (*vemzo_gnuplot_path() == '\0') {
    fprintf(stderr, "gnuplot is missing (Debian gnuplot-nox)\n");
    return 1;
  }
  Dataset *d = make_dataset();
  if (d == nullptr) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  dataset = d; // the plot window reads the plot against the program's dataset
  plot_window_init();
  libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  std::string keep = std::string(argv[1]) + "/bench_plotwin.gp";
  std::vector<double> tc, tg;
  for (int i = 0; i < 3; i++) {
    double c = time_command(d, keep);
    double g = c > 0 ? time_gnuplot(keep) : -1;
    if (c <= 0 || g <= 0) {
      fprintf(stderr, "run %d failed\n", i + 1);
      return 1;
    }
    tc.push_back(c);
    tg.push_back(g);
    printf("run %d: command to window %.3f s, gnuplot alone %.3f s, ratio %.3f, load %.2f\n", i + 1,
           c, g, c / g, vbench::load_average());
    fflush(stdout);
  }
  double bc = *std::min_element(tc.begin(), tc.end());
  double bg = *std::min_element(tg.begin(), tg.end());
  printf("time-series plot of %d observations (best of 3)\n", N);
  printf("  command to PNG in window    %8.3f s\n", bc);
  printf("  gnuplot alone, same file    %8.3f s\n", bg);
  printf("  ratio window / gnuplot      %8.3f   (limit 1.3), load %.2f\n", bc / bg,
         vbench::load_average());
  // on a loaded machine the two sides of one run meet the same load
  std::vector<double> ratios;
  for (size_t i = 0; i < tc.size(); i++)
    ratios.push_back(tc[i] / tg[i]);
  printf("  median ratio of the runs    %8.3f\n", vbench::median3(ratios));
  if (profile)
    profile_window_steps(keep, d, argv[1]);
  char *png = vemzo_make_dotpath("vemzotmp.png");
  g_remove(png);
  g_free(png);
  g_remove(keep.c_str());
  dataset = nullptr;
  destroy_dataset(d);
  return 0;
}
