// The data sheet in a real window: Apply after one edited cell on 1,000 and
// on 1,000,000 rows, and opening a 1,000,000 x 4 sheet beside vemzocli
// printing the same values by observation; prints the times and ratios.
// Usage: bench_sheet SCRATCH_DIR PATH_TO_VEMZOCLI (under an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>

#include "bench/gui_bench.h"
#include "core/dataopen.h"
#include "data/ssheet.h"
#include "tests/data/sheet_driver.h"

namespace {

using vbench::bench_wrote;
using vbench::load_average;
using vbench::median3;
using vbench::write_series_csv;

constexpr int BIG = 1000000;
constexpr int SMALL = 1000;
constexpr int NSERIES = 4;
constexpr int APPLIES = 41;

void pump() {
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

// Makes the dataset in use n observations of NSERIES normal series.
void use_dataset(int n) {
  Dataset *d = create_new_dataset(NSERIES + 1, n, 0);
  std::mt19937_64 gen(20261228);
  std::normal_distribution<double> z(0.0, 1.0);
  for (int v = 1; v <= NSERIES; v++) {
    char name[VNAMELEN];
    std::snprintf(name, sizeof name, "x%d", v);
    dataset_rename_series(d, v, name);
    for (int t = 0; t < n; t++) {
      d->values[v][t] = z(gen);
    }
  }
  dataset_take_over(dataset, d);
  destroy_dataset(d);
  register_data(REG_NEW);
  pump();
}

// Opens the sheet of every series and waits until it is on screen; seconds.
double open_sheet() {
  const auto t0 = std::chrono::steady_clock::now();
  show_spreadsheet(SHEET_EDIT_ALL);
  GtkWidget *w = data_sheet_window();
  if (w == nullptr) {
    return -1;
  }
  while (!gtk_widget_get_mapped(w)) {
    gtk_main_iteration();
  }
  pump();
  return seconds_since(t0);
}

void close_sheet() {
  if (GtkWidget *w = data_sheet_window(); w != nullptr) {
    gtk_widget_destroy(w);
  }
  pump();
}

// The median time of one cell typed and applied, over APPLIES rounds.
double time_apply() {
  GtkWidget *apply = find_descendant(data_sheet_window(), [](GtkWidget *w) {
    if (!GTK_IS_TOOL_BUTTON(w)) {
      return false;
    }
    char *tip = gtk_widget_get_tooltip_text(w);
    const bool hit = tip != nullptr && std::string(tip) == "Apply";
    g_free(tip);
    return hit;
  });
  GtkTreeView *view = sheet_view(data_sheet_window());
  GtkTreeViewColumn *col = view != nullptr ? gtk_tree_view_get_column(view, 2) : nullptr;
  if (apply == nullptr || col == nullptr) {
    return -1;
  }
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
  GObject *renderer = G_OBJECT(cells->data);
  g_list_free(cells);
  std::vector<double> times;
  for (int i = 0; i < APPLIES; i++) {
    char path[16], text[32];
    std::snprintf(path, sizeof path, "%d", (i * 37) % SMALL);
    std::snprintf(text, sizeof text, "%d.5", i + 1);
    const auto t0 = std::chrono::steady_clock::now();
    g_signal_emit_by_name(renderer, "edited", path, text);
    g_signal_emit_by_name(apply, "clicked");
    pump();
    times.push_back(seconds_since(t0));
    if (gtk_widget_get_sensitive(apply)) {
      std::fprintf(stderr, "the edit was not applied\n");
      return -1;
    }
  }
  return median3(times);
}

// vemzocli reading the CSV file and, with print, printing its values by
// observation; wall time of the process.
double time_cli(const std::string &cli, const std::string &scratch, const std::string &csv,
                bool print) {
  const std::string script = scratch + "/bench_sheet.inp";
  std::string text = "open \"" + csv + "\" --quiet\n";
  if (print) {
    text += "print x1 x2 x3 x4 --byobs\n";
  }
  text += "printf \"nobs=%d\\n\", $nobs\n";
  if (!g_file_set_contents(script.c_str(), text.c_str(), -1, nullptr)) {
    return -1;
  }
  return time_cli_batch(cli, script, "nobs=" + std::to_string(BIG));
}

} // namespace

int main(int argc, char **argv) {
  std::string scratch, cli;
  if (int rc = gui_bench_start(&argc, &argv, &scratch, &cli); rc != 0) {
    return rc;
  }
  use_dataset(SMALL);
  if (open_sheet() < 0) {
    std::fprintf(stderr, "the sheet did not open\n");
    return 1;
  }
  const double apply_small = time_apply();
  close_sheet();

  use_dataset(BIG);
  const std::string csv = scratch + "/bench_sheet.csv";
  if (!bench_wrote(write_series_csv(dataset, csv, 10), csv)) {
    return 1;
  }
  const double open_big = open_sheet();
  const double apply_big = time_apply();
  close_sheet();
  const double cli_print = time_cli(cli, scratch, csv, true);
  const double cli_open = time_cli(cli, scratch, csv, false);
  g_remove(csv.c_str());
  if (apply_small < 0 || apply_big < 0 || open_big < 0 || cli_print < 0 || cli_open < 0) {
    return 1;
  }
  std::printf("Apply after one edit, %d rows:       %8.4f s\n", SMALL, apply_small);
  std::printf("Apply after one edit, %d rows:    %8.4f s\n", BIG, apply_big);
  std::printf("  ratio (target 2 or less):          %8.2f\n", apply_big / apply_small);
  std::printf("Opening a %d x %d sheet:          %8.3f s\n", BIG, NSERIES, open_big);
  std::printf("vemzocli open + print --byobs:       %8.3f s\n", cli_print);
  std::printf("vemzocli open alone:                 %8.3f s\n", cli_open);
  std::printf("  sheet / (open + print) (target 3): %8.2f\n", open_big / cli_print);
  std::printf("  sheet / (print alone):             %8.2f\n",
              open_big / std::max(cli_print - cli_open, 1e-6));
  std::printf("load average: %.2f\n", load_average());
  return 0;
}
