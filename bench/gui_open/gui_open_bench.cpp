// Time to open a 1,000,000 x 10 CSV file: vemzocli in batch mode, and the
// GUI program's open flow in a real main window (read, registered, series
// list shown), in one run; prints both times and their ratio.
// Usage: bench_gui_open SCRATCH_DIR PATH_TO_VEMZOCLI (under an X display)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/sample.h>

#include "core/dataopen.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "bench/gui_bench.h"
#include "tests/core/dialog_driver.h"

namespace {

constexpr int ROWS = 1000000;
constexpr int COLS = 10;

bool write_csv(const std::string &path) {
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr) {
    return false;
  }
  std::mt19937_64 gen(20261226);
  std::normal_distribution<double> z(0.0, 1.0);
  for (int j = 0; j < COLS; j++) {
    fprintf(fp, j == 0 ? "x%d" : ",x%d", j + 1);
  }
  fputc('\n', fp);
  for (int i = 0; i < ROWS; i++) {
    for (int j = 0; j < COLS; j++) {
      fprintf(fp, j == 0 ? "%.10g" : ",%.10g", z(gen));
    }
    fputc('\n', fp);
  }
  return fclose(fp) == 0;
}

// vemzocli reading the file from a batch script; wall time of the process.
double time_cli(const std::string &cli, const std::string &scratch, const std::string &csv) {
  std::string script = scratch + "/bench_gui_open.inp";
  std::string text = "open \"" + csv + "\" --quiet\nprintf \"nobs=%d\\n\", $nobs\n";
  if (!g_file_set_contents(script.c_str(), text.c_str(), -1, nullptr)) {
    return -1;
  }
  return time_cli_batch(cli, script, "nobs=" + std::to_string(ROWS));
}

// The main window's flow, the CSV question confirmed and the undated-data
// question answered No as soon as each appears (20 ms polling).
double time_gui(const std::string &csv) {
  set_tryfile(csv.c_str());
  DialogAnswerer answers(false, true);
  auto t0 = std::chrono::steady_clock::now();
  int ok = do_open_data(nullptr, 0);
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  double s = seconds_since(t0);
  if (ok != 1 || dataset->obs_count != ROWS || dataset->series_count != COLS + 1) {
    fprintf(stderr, "the GUI open failed (%d series, %d observations)\n", dataset->series_count,
            dataset->obs_count);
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
  std::string csv = scratch + "/bench_gui_open_1e6x10.csv";
  if (!vbench::bench_wrote(write_csv(csv), csv)) {
    return 1;
  }
  // Warm the page cache so that neither side pays for the first read.
  time_cli(cli, scratch, csv);
  double t_cli = time_cli(cli, scratch, csv);
  double t_gui = time_gui(csv);
  g_remove(csv.c_str());
  if (t_cli <= 0 || t_gui <= 0) {
    return 1;
  }
  printf("open of a %d x %d CSV file\n", ROWS, COLS);
  printf("  vemzocli -b       %8.3f s\n", t_cli);
  printf("  GUI open flow     %8.3f s\n", t_gui);
  printf("  ratio GUI / cli   %8.2f (target at most 1.50)\n", t_gui / t_cli);
  return 0;
}
