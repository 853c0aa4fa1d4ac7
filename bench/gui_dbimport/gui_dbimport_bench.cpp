// Time of adding 500 quarterly series of 160 observations from a native database window:
// "Add to dataset" with every row selected, into an empty workspace and into a quarterly
// dataset, beside vemzocli in batch mode running the lines the command log got for it.
// Prints the times and their ratios (the best of five runs on each side).
// Usage: bench_gui_dbimport SCRATCH_DIR PATH_TO_VEMZOCLI (under an X display)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/dbread.h>
#include <vemzo/libvemzo.h>
#include <vemzo/sample.h>

#include "bench/gui_bench.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/vemzo.h"
#include "data/dbread.h"
#include "data/dbwin.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

constexpr int NSERIES = 500;
constexpr int NOBS = 160;
constexpr int ROUNDS = 5;

// A native database of NSERIES quarterly series from 1980:1; its path without extension.
std::string write_db(const std::string &dir) {
  std::string idx = "# Benchmark series\n";
  std::string bin;
  for (int i = 0; i < NSERIES; i++) {
    idx += "s" + std::to_string(i) + "  series " + std::to_string(i) +
           "\nQ  1980:1 - 2019:4  n = " + std::to_string(NOBS) + "\n";
    for (int t = 0; t < NOBS; t++) {
      float x = static_cast<float>(i + 0.25 * t);
      char b[4];
      std::memcpy(b, &x, 4);
      bin.append(b, 4);
    }
  }
  std::string base = dir + "/bench_db";
  g_file_set_contents((base + ".idx").c_str(), idx.c_str(), -1, nullptr);
  g_file_set_contents((base + ".bin").c_str(), bin.data(), static_cast<gssize>(bin.size()),
                      nullptr);
  return base;
}

// The workspace for a round: empty, or 160 quarters from 1980:1 with one series.
void reset_workspace(bool quarterly) {
  free_Z(dataset);
  clear_datainfo(dataset, 0);
  data_status = 0;
  set_db_name(nullptr, 0, nullptr);
  free_command_stack();
  if (quarterly) {
    dataset_allocate(dataset, 2, NOBS, 0);
    simple_set_obs(dataset, 4, "1980:1", vemzo_opt('T'));
    dataset_rename_series(dataset, 1, "x");
    register_data(REG_NEW);
  }
}

// The logged lines without the log's comments.
std::string logged_lines() {
  int err = 0;
  char *log = get_logfile_content(&err);
  std::string out;
  for (const char *p = log; p != nullptr && *p != '\0';) {
    const char *nl = strchr(p, '\n');
    std::string line(p, nl != nullptr ? nl - p : strlen(p));
    if (!line.empty() && line[0] != '#') {
      out += line + "\n";
    }
    p = nl != nullptr ? nl + 1 : p + strlen(p);
  }
  g_free(log);
  return out;
}

// "Add to dataset" with every row selected; the wall time until the series are in and the
// main window has laid out its list of them (*returned: until the action returned, the
// series list filled but not yet laid out).
double time_gui(ViewerWindow *vwin, double *returned) {
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox)));
  auto t0 = std::chrono::steady_clock::now();
  db_import_series(nullptr, vwin);
  *returned = seconds_since(t0);
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  double s = seconds_since(t0);
  if (current_series_index(dataset, "s499") < 0) {
    fprintf(stderr, "the GUI import did not finish\n");
    return -1;
  }
  return s;
}

struct Result {
  double gui = 1e9;
  double returned = 1e9;
  double cli = 1e9;
};

Result run_case(ViewerWindow *vwin, bool quarterly, const std::string &scratch,
                const std::string &cli) {
  Result r;
  const std::string prefix =
      quarterly ? "nulldata 160 --preserve\nsetobs 4 1980:1 --time-series\n" : "";
  const std::string script = scratch + "/bench_gui_dbimport.inp";
  for (int k = 0; k < ROUNDS; k++) {
    reset_workspace(quarterly);
    double back = 0;
    double g = time_gui(vwin, &back);
    std::string lines = logged_lines();
    std::string text = prefix + lines + "printf \"done %.6g\\n\", s499[160]\n";
    g_file_set_contents(script.c_str(), text.c_str(), -1, nullptr);
    char want[64];
    snprintf(want, sizeof want, "done %.6g", 499 + 0.25 * (NOBS - 1));
    double c = time_cli_batch(cli, script, want);
    if (g <= 0 || c <= 0) {
      r.gui = -1;
      return r;
    }
    r.gui = std::min(r.gui, g);
    r.returned = std::min(r.returned, back);
    r.cli = std::min(r.cli, c);
  }
  g_remove(script.c_str());
  return r;
}

} // namespace

int main(int argc, char **argv) {
  std::string scratch, cli;
  if (int status = gui_bench_start(&argc, &argv, &scratch, &cli); status != 0) {
    return status;
  }
  vemzo_set_gui_mode(1);
  library_command_init();
  const std::string db = write_db(scratch);
  if (make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0) != 0) {
    fprintf(stderr, "no database window\n");
    return 1;
  }
  ViewerWindow *vwin = get_browser_for_vemzo_database(db.c_str());
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  if (vwin == nullptr) {
    fprintf(stderr, "the database window is not listed\n");
    return 1;
  }
  Result empty = run_case(vwin, false, scratch, cli);
  Result quarterly = run_case(vwin, true, scratch, cli);
  g_remove((db + ".idx").c_str());
  g_remove((db + ".bin").c_str());
  if (empty.gui < 0 || quarterly.gui < 0) {
    return 1;
  }
  printf("adding %d quarterly series of %d observations from a database window\n", NSERIES, NOBS);
  printf("  into an empty workspace (one \"data\" line)\n");
  printf("    GUI Add returned    %8.3f s\n", empty.returned);
  printf("    GUI Add to dataset  %8.3f s (the series list laid out)\n", empty.gui);
  printf("    vemzocli -b log     %8.3f s\n", empty.cli);
  printf("    ratio GUI / cli     %8.2f (target at most 1.50)\n", empty.gui / empty.cli);
  printf("  into a quarterly dataset (a \"data\" line a series)\n");
  printf("    GUI Add returned    %8.3f s\n", quarterly.returned);
  printf("    GUI Add to dataset  %8.3f s (the series list laid out)\n", quarterly.gui);
  printf("    vemzocli -b log     %8.3f s\n", quarterly.cli);
  printf("    ratio GUI / cli     %8.2f (target at most 1.50)\n", quarterly.gui / quarterly.cli);
  return 0;
}
