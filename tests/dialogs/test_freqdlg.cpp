// The frequency, kernel-density and seed dialogs: the bin arithmetic as a
// table, then the dialogs driven through their widgets under Xvfb, and the
// seed checked against the draws vemzocli makes with it.
#include "commands/cmdstack.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "commands/summaries.h"
#include "core/vemzo.h"
#include "dialogs/freqdlg.h"
#include "dialogs/pergmdlg.h"
#include "models/session.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/plot.h"

namespace {

// ---- the arithmetic, without a display ---------------------------------------

TEST(FreqArithmetic, StartWidthAndBins) {
  struct {
    double xmin, xmax, width;
    double start;
  } starts[] = {
      {2, 12, 1, 1.5},  // half a bin below the minimum
      {0.2, 10, 1, 0},  // data at or above 0 never start below 0
      {0, 5, 0.5, 0},   // a minimum of 0 itself
      {-3, 4, 1, -3.5}, // negative data may start below 0
  };
  for (const auto &c : starts) {
    EXPECT_DOUBLE_EQ(freq_start_for_width(c.xmin, c.width), c.start) << c.xmin;
  }
  // 11 bins over 2..12 are 1 wide, and from 1.5 in steps of 1 it takes 11 to reach 12
  EXPECT_DOUBLE_EQ(freq_width_for_bins(2, 12, 11), 1.0);
  EXPECT_EQ(freq_bins_for_layout(1.5, 1, 12), 11);
  EXPECT_EQ(freq_bins_for_layout(1.5, 2, 12), 6);
  // a width that cannot lay out bins gives one bin, never a division by zero
  for (double w : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    EXPECT_EQ(freq_bins_for_layout(0, w, 10), 1) << w;
  }
}

// Bounds stay ordered and widths positive for a constant series and for
// fewer values than the three bins the dialog allows at least.
TEST(FreqArithmetic, BoundsNeverInvert) {
  struct {
    int n;
    double xmin, xmax, width;
  } cases[] = {
      {21, 2, 12, 1}, {2, 1, 3, 1}, {1, 5, 5, NAN}, {16, 4, 4, 0}, {0, -1, 1, 0.5},
  };
  for (const auto &c : cases) {
    FreqBounds b = freq_spin_bounds(c.n, c.xmin, c.xmax, c.width);
    EXPECT_EQ(b.bins_min, 3) << c.n;
    EXPECT_GE(b.bins_max, b.bins_min) << c.n;
    EXPECT_GT(b.width_min, 0) << c.n;
    EXPECT_LE(b.width_min, b.width_max) << c.n;
    EXPECT_LE(b.start_min, b.start_max) << c.n;
    EXPECT_TRUE(std::isfinite(b.start_min) && std::isfinite(b.start_max)) << c.n;
    EXPECT_GT(freq_width_for_bins(c.xmin, c.xmax, b.bins_max), 0) << c.n;
  }
  // the ordinary case keeps the spans of the data
  FreqBounds b = freq_spin_bounds(21, 2, 12, 1);
  EXPECT_EQ(b.bins_max, 21);
  EXPECT_DOUBLE_EQ(b.width_min, 10.0 / 21);
  EXPECT_DOUBLE_EQ(b.width_max, 10.0 / 3);
  EXPECT_DOUBLE_EQ(b.start_min, 0);
  EXPECT_DOUBLE_EQ(b.start_max, 1.99);
}

TEST(FreqArithmetic, CommandLines) {
  ASSERT_EQ(library_command_init(), 0);
  struct {
    int bins;
    double start, width;
    int dist, plot;
    const char *line;
  } cases[] = {
      {11, NAN, NAN, 0, 0, "freq x --nbins=11"},
      {0, 1.5, 0.25, D_NORMAL, 0, "freq x --min=1.5 --binwidth=0.25 --normal"},
      {0, -0.125, 2, D_GAMMA, 1, "freq x --min=-0.125 --binwidth=2 --gamma --show-plot"},
      {0, NAN, NAN, 0, 1, "freq x --show-plot"}, // discrete data: by value
  };
  for (const auto &c : cases) {
    ASSERT_EQ(freq_command_line("x", c.bins, c.start, c.width, c.dist, c.plot), 0);
    EXPECT_STREQ(get_lib_cmdline(), c.line);
  }
  library_command_free();
}

// run_dialog_as for an opener that returns nothing.
void run_void_dialog(Leave how, const std::function<void()> &open,
                     const std::function<void(GtkWidget *)> &act, bool *timed_out) {
  run_dialog_as(
      how,
      [&] {
        open();
        return 0;
      },
      act, timed_out);
}

// ---- the dialogs under Xvfb ------------------------------------------------------

class FreqDialogs : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(test_gtk_init()); }
  void TearDown() override {
    if (GtkWidget *d = find_visible_dialog(); d != nullptr) {
      gtk_widget_destroy(d);
    }
    pump_events();
  }
};

struct FreqSpins {
  GtkSpinButton *bins = nullptr, *start = nullptr, *width = nullptr;
};

// The three spins by the names they carry for the accessibility tree (a grid
// lists its children in no set order).
FreqSpins freq_spins(GtkWidget *dlg) {
  FreqSpins s;
  for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)) {
    const std::string name = atk_object_get_name(gtk_widget_get_accessible(w));
    GtkSpinButton *b = GTK_SPIN_BUTTON(w);
    (name == "Number of bins:" ? s.bins : name == "Bin width:" ? s.width : s.start) = b;
  }
  return s;
}

// The bins form over 2..12: the start shown is 1.5; 11 bins give width 1 and
// start 1.5; OK leaves start and width unset. The start/width form: a width
// of 2 gives 6 bins; OK leaves the bins unset. Cancel, close and a refusal
// give -1 with the caller's values as the spins last wrote them.
TEST_F(FreqDialogs, BinsOrStartAndWidth) {
  struct {
    Leave how;
    bool by_width;
    int ret, bins;
    double start, width;
  } cases[] = {
      {Leave::Ok, false, 0, 11, NAN, NAN},  {Leave::Ok, true, 0, 0, 1.5, 2},
      {Leave::Cancel, true, -1, 6, 1.5, 2}, {Leave::Close, false, -1, 11, 1.5, 1},
      {Leave::Refused, false, -1, 9, 7, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(leave_name(c.how));
    int bins = 9, dist = 0, plot = 1;
    double start = 7, width = 1;
    double shown_start = NAN, lo = 0, hi = 0;
    bool timed_out = false;
    int ret = run_dialog_as(
        c.how,
        [&] {
          return freq_dialog("vemzo: frequency distribution", "Distribution of x", &bins, 21,
                             &start, &width, 2, 12, &dist, &plot);
        },
        [&](GtkWidget *dlg) {
          FreqSpins s = freq_spins(dlg);
          ASSERT_NE(s.bins, nullptr);
          shown_start = gtk_spin_button_get_value(s.start);
          EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(s.bins)));
          EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(s.width)));
          gtk_spin_button_get_range(s.bins, &lo, &hi);
          gtk_spin_button_set_value(s.bins, 11);
          EXPECT_DOUBLE_EQ(width, 1);
          EXPECT_DOUBLE_EQ(start, 1.5);
          if (c.by_width) {
            gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "Minimum value, left bin:")));
            EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(s.bins)));
            gtk_spin_button_set_value(s.width, 2);
            EXPECT_EQ(bins, 6);
          }
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(bins, c.bins);
    if (std::isnan(c.start)) {
      EXPECT_TRUE(std::isnan(start) && std::isnan(width)) << start << " " << width;
    } else {
      EXPECT_DOUBLE_EQ(start, c.start);
      EXPECT_DOUBLE_EQ(width, c.width);
    }
    if (c.how != Leave::Refused) {
      EXPECT_DOUBLE_EQ(shown_start, 1.5);
      EXPECT_EQ(lo, 3);
      EXPECT_EQ(hi, 21);
    }
  }
}

// Data at or above 0 start at 0, not half a bin below; the test radios come
// only above 15 values, and the gamma test only for data at or above 0.
TEST_F(FreqDialogs, StartAtZeroAndTheTestRadios) {
  struct {
    int n;
    double xmin;
    std::vector<std::string> radios;
    double start;
  } cases[] = {
      {15, 0.2, {"Number of bins:", "Minimum value, left bin:"}, 0},
      {16,
       -4,
       {"Number of bins:", "Minimum value, left bin:", "Show data only",
        "Test against normal distribution"},
       -4.5},
      {17,
       0.2,
       {"Number of bins:", "Minimum value, left bin:", "Show data only",
        "Test against normal distribution", "Test against gamma distribution"},
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    int bins = 5, dist = 0, plot = 0;
    double start = NAN, width = 1;
    std::vector<std::string> radios;
    bool timed_out = false;
    int ret = run_dialog_as(
        Leave::Ok,
        [&] {
          return freq_dialog("vemzo: frequency distribution", nullptr, &bins, c.n, &start, &width,
                             c.xmin, 10, &dist, &plot);
        },
        [&](GtkWidget *dlg) {
          radios = radio_button_labels(dlg);
          EXPECT_DOUBLE_EQ(start, c.start) << "the start the spin shows reaches the caller";
          if (GtkWidget *g = radio_button_labelled(dlg, "Test against gamma distribution")) {
            gtk_button_clicked(GTK_BUTTON(g));
          } else if (GtkWidget *z =
                         radio_button_labelled(dlg, "Test against normal distribution")) {
            gtk_button_clicked(GTK_BUTTON(z));
          }
          auto checks = plain_checks_of(dlg);
          ASSERT_EQ(checks.size(), 1u);
          EXPECT_EQ(button_label(checks[0]), "show plot");
          gtk_button_clicked(GTK_BUTTON(checks[0]));
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, 0);
    // the grid of the bins form lists its radios in no set order
    auto want = c.radios;
    std::sort(radios.begin(), radios.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(radios, want);
    EXPECT_EQ(dist, c.n <= 15 ? 0 : c.xmin >= 0 ? D_GAMMA : D_NORMAL);
    EXPECT_EQ(plot, 1);
  }
}

// A constant series and room for fewer than 3 bins: the spins' ranges are in
// order and every value the dialog hands back is a number.
TEST_F(FreqDialogs, ConstantSeriesAndTooFewValues) {
  struct {
    int n;
    double xmin, xmax, width;
  } cases[] = {{21, 4, 4, 0}, {2, 1, 3, 1}, {1, 5, 5, NAN}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    int bins = 3, dist = 0, plot = 0;
    double start = NAN, width = c.width;
    bool ordered = true, timed_out = false;
    int ret = run_dialog_as(
        Leave::Ok,
        [&] {
          return freq_dialog("vemzo: frequency distribution", nullptr, &bins, c.n, &start, &width,
                             c.xmin, c.xmax, &dist, &plot);
        },
        [&](GtkWidget *dlg) {
          for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)) {
            double lo = 0, hi = 0;
            gtk_spin_button_get_range(GTK_SPIN_BUTTON(w), &lo, &hi);
            ordered = ordered && lo <= hi && std::isfinite(lo) && std::isfinite(hi);
          }
          gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "Minimum value, left bin:")));
          FreqSpins s = freq_spins(dlg);
          ASSERT_NE(s.width, nullptr);
          gtk_spin_button_spin(s.width, GTK_SPIN_STEP_FORWARD, 0);
          EXPECT_GE(bins, 3);
          EXPECT_GT(width, 0);
          EXPECT_TRUE(std::isfinite(start));
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(bins, 0);
    EXPECT_TRUE(std::isfinite(start) && width > 0) << start << " " << width;
  }
}

// Discrete data: no bins at all, and no Help button.
TEST_F(FreqDialogs, DiscreteDataAskOnlyTheTestAndPlot) {
  int dist = 0, plot = 1;
  bool timed_out = false, help = true;
  int ret = run_dialog_as(
      Leave::Ok,
      [&] {
        return freq_dialog("vemzo: frequency distribution", nullptr, nullptr, 40, nullptr, nullptr,
                           1, 6, &dist, &plot);
      },
      [&](GtkWidget *dlg) {
        EXPECT_TRUE(widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON).empty());
        help = find_button(dlg, "gtk-help") != nullptr;
        gtk_button_clicked(
            GTK_BUTTON(radio_button_labelled(dlg, "Test against normal distribution")));
      },
      &timed_out);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(dist, D_NORMAL);
  EXPECT_FALSE(help);
}

// The kernel and the bandwidth factor; the density dialog keeps the
// one-blocking-dialog rule like every other.
TEST_F(FreqDialogs, DensityKernelAndFactor) {
  struct {
    Leave how;
    int ret;
    double factor;
  } cases[] = {{Leave::Ok, 1, 2.5},
               {Leave::Cancel, -1, 2.5},
               {Leave::Close, -1, 2.5},
               {Leave::Refused, -1, -7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(leave_name(c.how));
    double factor = -7;
    double lo = 0, hi = 0, step = 0;
    std::string title;
    bool timed_out = false;
    int ret = run_dialog_as(
        c.how, [&] { return density_dialog(1, &factor); },
        [&](GtkWidget *dlg) {
          title = gtk_window_get_title(GTK_WINDOW(dlg));
          EXPECT_EQ(radio_button_labels(dlg),
                    (std::vector<std::string>{"Gaussian kernel", "Epanechnikov kernel"}));
          EXPECT_DOUBLE_EQ(factor, 1.0);
          gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "Epanechnikov kernel")));
          auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
          ASSERT_EQ(spins.size(), 1u);
          gtk_spin_button_get_range(GTK_SPIN_BUTTON(spins[0]), &lo, &hi);
          gtk_spin_button_get_increments(GTK_SPIN_BUTTON(spins[0]), &step, nullptr);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 2.5);
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, c.ret);
    EXPECT_DOUBLE_EQ(factor, c.factor);
    if (c.how != Leave::Refused) {
      EXPECT_EQ(title, "density estimation options");
      EXPECT_DOUBLE_EQ(lo, 0.25);
      EXPECT_DOUBLE_EQ(hi, 4);
      EXPECT_DOUBLE_EQ(step, 0.05);
    }
  }
}

// ---- the seed ----------------------------------------------------------------------

// The GUI's command library started on a dataset of its own, which becomes
// the one in use; the fixture's data() makes it.
class WithDataset : public FreqDialogs {
protected:
  virtual Dataset *data() = 0;
  void SetUp() override {
    FreqDialogs::SetUp();
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    saved_ = dataset;
    dset_ = data();
    ASSERT_NE(dset_, nullptr);
    dataset = dset_;
  }
  void TearDown() override {
    FreqDialogs::TearDown();
    close_all_windows();
    free_command_stack();
    session_init();
    library_command_free();
    dataset = saved_;
    destroy_dataset(dset_);
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

class SeedDialog : public WithDataset {
protected:
  Dataset *data() override { return create_new_dataset(1, 5, 0); }
};

void type_seed(GtkWidget *dlg, const char *text) {
  auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
  ASSERT_EQ(spins.size(), 1u);
  // typed, not set: OK must take the text still in the entry
  gtk_entry_set_text(GTK_ENTRY(spins[0]), text);
}

// The seed typed and confirmed is the generator's and is recorded; the draws
// of randgen that follow are those vemzocli makes after "set seed" with it.
TEST_F(SeedDialog, SeedRepeatsTheCommandLineDraws) {
  vemzo_rand_set_seed(777);
  double shown = 0;
  bool timed_out = false;
  run_void_dialog(
      Leave::Ok, [&] { rand_seed_dialog(); },
      [&](GtkWidget *dlg) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: seed for random numbers");
        auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
        ASSERT_EQ(spins.size(), 1u);
        shown = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[0]));
        double lo = 0, hi = 0;
        gtk_spin_button_get_range(GTK_SPIN_BUTTON(spins[0]), &lo, &hi);
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, 4294967295.0);
        type_seed(dlg, "3000000001");
      },
      &timed_out);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(shown, 777) << "the seed in force is shown";
  EXPECT_EQ(vemzo_rand_get_seed(), 3000000001u);
  EXPECT_NE(log_text().find("set seed 3000000001\n"), std::string::npos) << log_text();

  ASSERT_EQ(emulate_console_command("series r = randgen(u, 0, 1)"), 0);
  const int v = series_index(dataset, "r");
  ASSERT_GT(v, 0);
  std::vector<double> gui(dataset->values[v], dataset->values[v] + 5);

  ProgramRun run;
  std::vector<double> cli = run_script_numbers(
      VEMZO_CLI_PROGRAM,
      "nulldata 5\nset seed 3000000001\nseries r = randgen(u, 0, 1)\n"
      "printf \"R %.17g %.17g %.17g %.17g %.17g\\n\", r[1], r[2], r[3], r[4], r[5]\n",
      "R", &run);
  ASSERT_EQ(cli.size(), 5u) << run.out << run.err;
  for (int t = 0; t < 5; t++) {
    EXPECT_EQ(gui[t], cli[t]) << t;
  }
}

// Cancel, the window closed and a refusal leave the seed and the log alone.
TEST_F(SeedDialog, NothingChangesUnlessConfirmed) {
  for (Leave how : {Leave::Cancel, Leave::Close, Leave::Refused}) {
    SCOPED_TRACE(leave_name(how));
    vemzo_rand_set_seed(4242);
    bool timed_out = false;
    run_void_dialog(
        how, [&] { rand_seed_dialog(); }, [&](GtkWidget *dlg) { type_seed(dlg, "99"); },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(vemzo_rand_get_seed(), 4242u);
    EXPECT_EQ(log_text().find("set seed"), std::string::npos);
  }
}

// ---- the menu callers ----------------------------------------------------------------

class FreqCaller : public WithDataset {
protected:
  Dataset *data() override {
    int err = 0;
    return csv_read_dataset(csv_.c_str(), nullptr, 0, nullptr, &err);
  }
  const std::string csv_ = fixture_path("commands/diagnostics_ts.csv");
};

// The series' table in its window is what vemzocli prints for the line the
// caller records, in the bins form and in the start/width form.
TEST_F(FreqCaller, TableAndLogAgreeWithTheCommandLine) {
  struct {
    bool by_width;
    const char *line;
  } cases[] = {{false, "freq x1 --nbins=7"}, {true, "freq x1 --min=7 --binwidth=1.5 --normal"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    free_command_stack();
    bool timed_out = false;
    run_void_dialog(
        Leave::Ok, [&] { do_freq_dist(series_index(dataset, "x1")); },
        [&](GtkWidget *dlg) {
          FreqSpins s = freq_spins(dlg);
          ASSERT_NE(s.bins, nullptr);
          if (c.by_width) {
            gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "Minimum value, left bin:")));
            gtk_spin_button_set_value(s.start, 7);
            gtk_spin_button_set_value(s.width, 1.5);
            gtk_button_clicked(
                GTK_BUTTON(radio_button_labelled(dlg, "Test against normal distribution")));
          } else {
            gtk_spin_button_set_value(s.bins, 7);
          }
          gtk_button_clicked(GTK_BUTTON(plain_checks_of(dlg).at(0))); // no plot here
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_NE(log_text().find(std::string(c.line) + "\n"), std::string::npos) << log_text();
    std::string shown;
    if (ViewerWindow *vw = window_titled("vemzo: frequency distribution"); vw != nullptr) {
      shown = window_text(vw);
      gtk_widget_destroy(vw->window);
    }
    ASSERT_FALSE(shown.empty());
    ProgramRun run;
    const std::string dir = make_test_dir("freq");
    ASSERT_TRUE(write_text_file(dir + "/freq.inp", "open \"" + csv_ + "\"\n" + c.line + "\n"));
    ASSERT_TRUE(run_program({VEMZO_CLI_PROGRAM, "-b", dir + "/freq.inp"}, run));
    std::string want = shown.substr(0, shown.find_last_not_of("\n") + 1);
    EXPECT_NE(run.out.find(want), std::string::npos) << "window:\n"
                                                     << shown << "\ncli:\n"
                                                     << run.out;
  }
}

// A constant series is refused with the core's message before any dialog.
TEST_F(FreqCaller, ConstantSeriesIsRefusedBeforeTheDialog) {
  ASSERT_EQ(emulate_console_command("series k = 3"), 0);
  free_command_stack();
  MessageCatcher boxes;
  do_freq_dist(series_index(dataset, "k"));
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("constant"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(window_titled("vemzo: frequency distribution"), nullptr);
  EXPECT_EQ(log_text().find("freq"), std::string::npos);
}

std::string last_plot_text;

void keep_plot() {
  read_text_file(vemzo_plotfile(), last_plot_text);
}

// The density plot drawn after the dialog: its curve names the kernel, and
// the estimate it plots is a density (the trapezoid rule over its points
// gives 1 within half a per cent) for either kernel.
TEST_F(FreqCaller, DensityPlotIsADensity) {
  set_graph_callback(keep_plot);
  for (const char *kernel : {"Gaussian kernel", "Epanechnikov kernel"}) {
    SCOPED_TRACE(kernel);
    last_plot_text.clear();
    bool timed_out = false;
    run_void_dialog(
        Leave::Ok, [&] { do_kernel_density(series_index(dataset, "x1")); },
        [&](GtkWidget *dlg) {
          gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, kernel)));
          auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
          ASSERT_EQ(spins.size(), 1u);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 1.5);
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    ASSERT_NE(last_plot_text.find(kernel), std::string::npos) << last_plot_text;
    // the data rows: two numbers a line
    std::vector<double> x, f;
    std::istringstream in(last_plot_text);
    std::string line;
    while (std::getline(in, line)) {
      double a = 0, b = 0;
      char rest = 0;
      if (std::sscanf(line.c_str(), "%lf %lf %c", &a, &b, &rest) == 2) {
        x.push_back(a);
        f.push_back(b);
      }
    }
    ASSERT_EQ(x.size(), 200u) << last_plot_text;
    double area = 0;
    for (size_t i = 1; i < x.size(); i++) {
      area += 0.5 * (f[i] + f[i - 1]) * (x[i] - x[i - 1]);
    }
    EXPECT_NEAR(area, 1.0, 0.005);
  }
  set_graph_callback(nullptr);
}

// The periodogram's options: the Bartlett window and its width, the log scale,
// and the axis unit, where going back to "data-based" clears both unit bits.
TEST_F(FreqDialogs, PeriodogramBitsFollowTheControls) {
  for (Leave how : {Leave::Ok, Leave::Cancel}) {
    SCOPED_TRACE(leave_name(how));
    OptionFlags opt = 0;
    int bw = 4;
    bool timed_out = false;
    int ret = run_dialog_as(
        how, [&] { return pergm_dialog(&opt, &bw, 2, 20, nullptr); },
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: periodogram");
          auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
          ASSERT_EQ(spins.size(), 1u);
          EXPECT_FALSE(gtk_widget_get_sensitive(spins[0]));
          gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "Bartlett window, bandwidth:")));
          EXPECT_TRUE(gtk_widget_get_sensitive(spins[0]));
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 9);
          gtk_button_clicked(GTK_BUTTON(plain_checks_of(dlg).at(0)));
          auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
          ASSERT_EQ(combos.size(), 1u);
          gtk_combo_box_set_active(GTK_COMBO_BOX(combos[0]), 2);
          EXPECT_EQ(opt, vemzo_opt('O') | vemzo_opt('L') | vemzo_opt('D'));
          gtk_combo_box_set_active(GTK_COMBO_BOX(combos[0]), 0);
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, how == Leave::Ok ? 0 : -1);
    EXPECT_EQ(opt, vemzo_opt('O') | vemzo_opt('L')) << "neither radians nor degrees";
    EXPECT_EQ(bw, 9);
  }
}

} // namespace
