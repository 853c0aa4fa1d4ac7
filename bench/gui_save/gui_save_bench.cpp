// Time to save a dataset of 10 series by 1,000,000 observations as native data: vemzocli in
// batch mode running the store line (its time to open the same data taken off), and the GUI
// program's "Save data as" (do_store with the chooser's code, the series list and the sample
// label updated, the line logged), in one run; prints the times and their ratio.
// Usage: bench_gui_save SCRATCH_DIR PATH_TO_VEMZOCLI (under an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/print.h>

#include "bench/gui_bench.h"
#include "commands/datasave.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/fileselect.h"
#include "core/vemzo.h"

namespace {

constexpr int ROWS = 1000000;
constexpr int COLS = 10;
constexpr int RUNS = 3;

// The input both sides start from, as binary native data (quick to read).
bool write_input(const std::string &path) {
  Dataset *d = create_new_dataset(COLS + 1, ROWS, 0);
  if (d == nullptr) {
    return false;
  }
  std::mt19937_64 gen(20261228);
  std::normal_distribution<double> z(0.0, 1.0);
  for (int v = 1; v <= COLS; v++) {
    for (int t = 0; t < ROWS; t++) {
      d->values[v][t] = z(gen);
    }
  }
  int err = write_data(path.c_str(), nullptr, d, 0, 0);
  destroy_dataset(d);
  return err == 0;
}

// The fastest of RUNS batch runs of the script text.
double best_cli(const std::string &cli, const std::string &script, const std::string &text,
                const std::string &want) {
  if (!g_file_set_contents(script.c_str(), text.c_str(), -1, nullptr)) {
    return -1;
  }
  double best = -1;
  for (int i = 0; i < RUNS; i++) {
    double s = time_cli_batch(cli, script, want);
    if (s < 0) {
      return -1;
    }
    best = best < 0 ? s : std::min(best, s);
  }
  return best;
}

// The GUI's Save data as of the loaded data, fastest of RUNS (each over a fresh name).
double best_gui(const std::string &scratch) {
  double best = -1;
  for (int i = 0; i < RUNS; i++) {
    std::string out = scratch + "/bench_gui_save_gui" + std::to_string(i) + ".vmd";
    g_remove(out.c_str());
    auto t0 = std::chrono::steady_clock::now();
    int err = do_store(out.c_str(), FC_SAVE_DATA_AS, nullptr);
    while (gtk_events_pending()) {
      gtk_main_iteration();
    }
    double s = seconds_since(t0);
    GStatBuf st;
    if (err != 0 || g_stat(out.c_str(), &st) != 0 || st.st_size == 0) {
      fprintf(stderr, "the GUI save failed (%d)\n", err);
      return -1;
    }
    g_remove(out.c_str());
    best = best < 0 ? s : std::min(best, s);
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  std::string scratch, cli;
  if (int status = gui_bench_start(&argc, &argv, &scratch, &cli); status != 0) {
    return status;
  }
  library_command_init();
  std::string in = scratch + "/bench_gui_save_1e6x10.vmdb";
  if (!vbench::bench_wrote(write_input(in), in)) {
    return 1;
  }
  std::string cli_out = scratch + "/bench_gui_save_cli.vmd";
  std::string script = scratch + "/bench_gui_save.inp";
  std::string open_line = "open \"" + in + "\" --quiet\n";
  std::string check = "printf \"nobs=%d\\n\", $nobs\n";
  std::string want = "nobs=" + std::to_string(ROWS);
  double t_open = best_cli(cli, script, open_line + check, want);
  double t_store = best_cli(cli, script, open_line + "store \"" + cli_out + "\"\n" + check, want);
  g_remove(cli_out.c_str());

  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  int err = vemzo_seek_data(in.c_str(), dataset, 0, prn);
  vemzo_print_destroy(prn);
  g_remove(in.c_str());
  if (err != 0 || dataset->obs_count != ROWS) {
    fprintf(stderr, "cannot read the input back (%d)\n", err);
    return 1;
  }
  g_strlcpy(datafile, in.c_str(), MAXLEN);
  register_data(REG_OPENED | REG_BY_COMMAND);
  double t_gui = best_gui(scratch);
  g_remove(script.c_str());
  if (t_open <= 0 || t_store <= 0 || t_gui <= 0) {
    return 1;
  }
  double t_cli = t_store - t_open;
  printf("native save of %d series by %d observations (best of %d)\n", COLS, ROWS, RUNS);
  printf("  vemzocli -b open + store  %8.3f s\n", t_store);
  printf("  vemzocli -b open only     %8.3f s\n", t_open);
  printf("  vemzocli store line       %8.3f s\n", t_cli);
  printf("  GUI Save data as          %8.3f s\n", t_gui);
  if (t_cli > 0) {
    printf("  ratio GUI / cli store     %8.2f (target at most 1.20)\n", t_gui / t_cli);
  }
  printf("  ratio GUI / cli whole run %8.2f\n", t_gui / t_store);
  return 0;
}
