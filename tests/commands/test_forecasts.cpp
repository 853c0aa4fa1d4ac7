// Forecasts and the bootstrap from a model window under Xvfb, driven through the dialogs' own
// widgets: the forecast table and its evaluation statistics against what vemzocli's "fcast"
// prints for the same range, the line in the command log, the dialog's defaults, cancel, the
// offer to add observations, recursive forecasts, a cross-section forecast with its bands, a
// logit model, and the bootstrap of a coefficient.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/forecasts.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/vemzo.h"
#include "tests/commands/model_window_test.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/window_lookup.h"
#include "tests/support/test_support.h"

#include "vemzo/calendar.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/genr.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/plot.h"

namespace {

// The same path goes to load() and to cli_output(), so the window and the command line work from
// the same data.
std::string quarterly_file() {
  return fixture_path("forecasts/quarterly.csv");
}

// The graph callback takes a plain function without user data, so the count is kept at file level.
// SetUp sets it back to zero, which lets a test expect exactly one plot per forecast.
int plots_shown = 0;
void count_plot(void) {
  plots_shown++;
}

// The block of evaluation statistics of a forecast text: from its heading to the blank line
// (or the end), without the line end of its last line.
std::string stats_block(const std::string &text) {
  size_t a = text.find("Forecast evaluation statistics");
  if (a == std::string::npos) {
    return "";
  }
  // The blank line found by the inner search only parts the heading from the figures. The outer
  // search starts past it, and the next blank line ends the block.
  size_t b = text.find("\n\n", text.find("\n\n", a) + 2);
  std::string s = text.substr(a, b == std::string::npos ? std::string::npos : b - a);
  // A block that ends the text may carry a line end that one followed by a blank line does not.
  // Dropping it lets the window's block and the command line's block compare equal.
  while (!s.empty() && s.back() == '\n') {
    s.pop_back();
  }
  return s;
}

// The lines of text that begin, after blanks, with the observation label obs.
std::string row_of(const std::string &text, const std::string &obs) {
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    size_t p = l.find_first_not_of(' ');
    // The blank after the label is part of the match, so label "1" does not pick the row of "10".
    // Only the first matching line is returned, with its leading blanks, so comparing two rows
    // also compares their columns. An empty string means that the table has no such row.
    if (p != std::string::npos && l.compare(p, obs.size() + 1, obs + " ") == 0) {
      return l;
    }
  }
  return "";
}

// The value -999 means that the dialog has no spin button of that name. The cross-section test
// relies on it to show that the pre-forecast count is not offered.
int spin_value(GtkWidget *dlg, const char *name) {
  GtkWidget *w = widget_named(dlg, name);
  return w != nullptr ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)) : -999;
}

void click(GtkWidget *dlg, const char *stock) {
  GtkWidget *b = find_button(dlg, stock);
  if (b != nullptr) {
    gtk_button_clicked(GTK_BUTTON(b));
  } else {
    // Without the wanted button the dialog is closed rather than left waiting for an answer. No
    // failure is recorded here, so the caller's own checks have to notice it.
    gtk_widget_destroy(dlg);
  }
}

// What the forecast dialog showed when it opened.
struct SeenForecast {
  // Tells a dialog that opened without some widgets from one that never opened, since pre is -999
  // in both cases.
  bool seen = false;
  std::string title;
  int start = -1, end = -1, pre = -999;
  bool methods = false, intervals = false;
};

// Adds to the model window fixture a count of the plots drawn and the steps shared by the tests:
// estimating a model with a lag, and running the forecast action with its dialog answered.
class Forecasts : public ModelWindowTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelWindowTest::SetUp());
    plots_shown = 0;
    set_graph_callback(count_plot);
  }
  void TearDown() override {
    // The windows go before the base fixture takes down what it set up, and the graph callback is
    // removed so that later tests do not reach count_plot.
    close_all_windows();
    set_graph_callback(nullptr);
    ModelWindowTest::TearDown();
  }

  // Estimates on 1990:2 to 2010:4, observations 1 to 83. The first quarter is left out because it
  // has no lagged value, and 2011:1 to 2012:4 stay free as eight quarters to forecast.
  ViewerWindow *ar_model() {
    load(quarterly_file());
    // The lag has to exist before the estimation names y_1. This is an EXPECT because ASSERT
    // macros can only be used in functions that return void.
    EXPECT_GT(laggenr(series_index(dataset, "y"), 1, dataset), 0);
    return estimate("ols y 0 x y_1", CMD_OLS, "1990:2", "2010:4");
  }

  // Runs the forecast action; act answers the forecast dialog after what it showed is noted.
  void forecast(ViewerWindow *vwin, SeenForecast *seen,
                std::function<void(GtkWidget *)> act = nullptr) {
    // The handler is registered before the action starts, so that it is in place when the dialog
    // opens. It reads the widgets before act runs, because act may change them or close the
    // dialog.
    bool timed_out = false;
    on_next_dialog(
        [seen, act](GtkWidget *dlg) {
          seen->seen = true;
          seen->title = gtk_window_get_title(GTK_WINDOW(dlg));
          seen->start = spin_value(dlg, "obs-start");
          seen->end = spin_value(dlg, "obs-end");
          seen->pre = spin_value(dlg, "fcast-pre");
          seen->methods = widget_named(dlg, "fcast-method-0") != nullptr;
          seen->intervals = widget_named(dlg, "fcast-ci-style") != nullptr;
          if (act) {
            act(dlg);
          } else {
            click(dlg, "gtk-ok");
          }
        },
        &timed_out);
    gui_do_forecast(nullptr, vwin);
    pump_events();
    EXPECT_FALSE(timed_out);
  }
};

// Repeats the steps of ar_model() for the command line. The full sample is restored at the end
// because the forecast range lies after the estimation sample.
const char *const kCliAr = "lags 1 ; y\n"
                           "smpl 1990:2 2010:4\n"
                           "ols y 0 x y_1 --quiet\n"
                           "smpl --full\n";

// The option must begin with two dashes: the test skips two characters to name its screenshots, so
// "--dynamic" gives "forecast_dialog_dynamic".
struct KindCase {
  const char *radio;
  const char *option; // of vemzocli's fcast and of the logged line
};

class ForecastKinds : public Forecasts, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ForecastKinds, TableStatisticsAndLogAgreeWithTheCommandLine) {
  const KindCase &c = GetParam();
  ViewerWindow *vwin = ar_model();
  ASSERT_NE(vwin, nullptr);
  SeenForecast seen;
  std::string shot;
  // Created in the handler just before OK is clicked, so that it gathers the message boxes raised
  // by the forecast itself. If it is still null afterwards, the handler stopped early.
  DialogAnswerer *boxes = nullptr;
  forecast(vwin, &seen, [&](GtkWidget *dlg) {
    GtkWidget *r = widget_named(dlg, c.radio);
    ASSERT_NE(r, nullptr);
    gtk_button_clicked(GTK_BUTTON(r));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r)));
    // Of the methods tested here, only the recursive one makes this widget usable.
    EXPECT_FALSE(gtk_widget_get_sensitive(widget_named(dlg, "fcast-k")));
    if (shot.empty()) {
      // The condition is never true, so the main loop runs for the whole time limit.
      pump_until([] { return false; }, 400); // let the radio's transition end
      shot = take_screenshot(std::string("forecast_dialog_") + (c.option + 2));
    }
    boxes = new DialogAnswerer(false, false);
    click(dlg, "gtk-ok");
  });
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.title, "vemzo: forecast");
  EXPECT_EQ(seen.start, dateton("2011:1", dataset));
  EXPECT_EQ(seen.end, dateton("2012:4", dataset));
  // the model's sample ends at observation 83: half of it before the forecast
  EXPECT_EQ(seen.pre, 41);
  EXPECT_TRUE(seen.methods);
  pump_events();
  ASSERT_NE(boxes, nullptr);
  for (const std::string &t : boxes->texts) {
    ADD_FAILURE() << "a box said " << t;
  }
  delete boxes;

  ViewerWindow *fw = window_of_role(ROLE_FCAST);
  ASSERT_NE(fw, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(fw))), "vemzo: forecasts");
  auto *fr = static_cast<FitResid *>(fw->data);
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(fr->t1, dateton("2011:1", dataset));
  EXPECT_EQ(fr->t2, dateton("2012:4", dataset));
  EXPECT_EQ(fr->pre_n, 41);
  EXPECT_NEAR(fr->alpha, 0.05, 1e-12); // one minus the dialog's level
  EXPECT_STREQ(fr->depvar, "y");

  const std::string cli =
      cli_output(quarterly_file(), std::string(kCliAr) + "fcast 2011:1 2012:4 " + c.option + "\n");
  const std::string text = window_text(fw);
  // Two missing blocks would both be empty and compare equal, so the command line's block is
  // checked first. The rows below get the same guard.
  ASSERT_FALSE(stats_block(cli).empty()) << cli;
  EXPECT_EQ(stats_block(text), stats_block(cli)) << text;
  for (const char *obs : {"2011:1", "2011:2", "2011:4", "2012:4"}) {
    EXPECT_EQ(row_of(text, obs), row_of(cli, obs)) << obs;
    EXPECT_FALSE(row_of(text, obs).empty()) << obs;
  }
  // the 41 pre-forecast observations come first
  EXPECT_FALSE(row_of(text, "2000:4").empty()) << text;
  // The forecast starts at observation 84, and 84 - 41 = 43 is 2000:4. The quarter before it,
  // observation 42, must therefore be absent.
  EXPECT_TRUE(row_of(text, "2000:3").empty()) << text;
  EXPECT_NE(log_text().find(std::string("fcast 2011:1 2012:4 ") + c.option), std::string::npos)
      << log_text();
  EXPECT_EQ(plots_shown, 1);
  EXPECT_FALSE(take_screenshot(std::string("forecast_window_") + (c.option + 2)).empty());
}

INSTANTIATE_TEST_SUITE_P(DynamicAndStatic, ForecastKinds,
                         ::testing::Values(KindCase{"fcast-method-1", "--dynamic"},
                                           KindCase{"fcast-method-2", "--static"}));

TEST_F(Forecasts, DynamicAndStaticDifferOnALaggedDependentVariable) {
  ViewerWindow *vwin = ar_model();
  ASSERT_NE(vwin, nullptr);
  std::vector<double> got[2];
  const char *radios[] = {"fcast-method-1", "fcast-method-2"};
  for (int i = 0; i < 2; i++) {
    SeenForecast seen;
    forecast(vwin, &seen, [&](GtkWidget *dlg) {
      gtk_button_clicked(GTK_BUTTON(widget_named(dlg, radios[i])));
      click(dlg, "gtk-ok");
    });
    ViewerWindow *fw = window_of_role(ROLE_FCAST);
    ASSERT_NE(fw, nullptr);
    // The values are copied while the window is open. Destroying it afterwards makes sure that the
    // next pass finds its own forecast window and not this one.
    got[i] = static_cast<FitResid *>(fw->data)->fitted;
    gtk_widget_destroy(vwin_toplevel(fw));
    pump_events();
  }
  // The fitted values are indexed by observation number in the dataset, not from the start of the
  // forecast, so 2011:1 is element 84.
  const int t1 = dateton("2011:1", dataset);
  // one step ahead both use the actual lag; after that the dynamic one uses its forecast
  EXPECT_DOUBLE_EQ(got[0][t1], got[1][t1]);
  EXPECT_NE(got[0][t1 + 1], got[1][t1 + 1]);
}

// The widget fcast-k keeps its default and the command is given no such number, so the rows agree
// only if both sides use the same default.
TEST_F(Forecasts, RecursiveForecastsMatchTheCommandLineAndAreNotLogged) {
  ViewerWindow *vwin = ar_model();
  ASSERT_NE(vwin, nullptr);
  const std::string before = log_text();
  SeenForecast seen;
  forecast(vwin, &seen, [](GtkWidget *dlg) {
    gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-method-3")));
    EXPECT_TRUE(gtk_widget_get_sensitive(widget_named(dlg, "fcast-k")));
    click(dlg, "gtk-ok");
  });
  ViewerWindow *fw = window_of_role(ROLE_FCAST);
  ASSERT_NE(fw, nullptr);
  const std::string cli =
      cli_output(quarterly_file(), std::string(kCliAr) + "fcast 2011:1 2012:4 --recursive\n");
  const std::string text = window_text(fw);
  for (const char *obs : {"2011:1", "2011:3", "2012:4"}) {
    EXPECT_EQ(row_of(text, obs), row_of(cli, obs)) << obs;
  }
  EXPECT_EQ(stats_block(text), stats_block(cli));
  EXPECT_EQ(log_text(), before);
  EXPECT_EQ(plots_shown, 1);
}

struct PreCase {
  int last; // the model's last observation (its sample starts at 1)
  int pre;
};

class PreForecast : public Forecasts, public ::testing::WithParamInterface<PreCase> {};

TEST_P(PreForecast, DefaultCountOfPreForecastObservations) {
  const PreCase &c = GetParam();
  dset_ = create_new_dataset(2, 300, 0);
  ASSERT_NE(dset_, nullptr);
  dataset_rename_series(dset_, 1, "y");
  // The quarterly calendar has to be set before the date labels below are made or read.
  ASSERT_EQ(simple_set_obs(dset_, 4, "1950:1", vemzo_opt('T')), 0);
  for (int t = 0; t < 300; t++) {
    // A wave on a slow trend gives the regression varying data that is the same on each run.
    dset_->values[1][t] = std::sin(0.3 * t) + 0.01 * t;
  }
  dataset = dset_;
  model_count_reset();
  ASSERT_GT(laggenr(1, 1, dataset), 0);
  char last[OBSLEN];
  // The estimation takes date labels, so the observation number is converted: 150 quarters after
  // 1950:1 is 1987:3, and 250 quarters after it is 2012:3.
  ntolabel(last, c.last, dataset);
  ViewerWindow *vwin = estimate("ols y 0 y_1", CMD_OLS, "1950:2", last);
  ASSERT_NE(vwin, nullptr);
  SeenForecast seen;
  forecast(vwin, &seen, [](GtkWidget *dlg) { click(dlg, "gtk-cancel"); });
  EXPECT_EQ(seen.pre, c.pre);
  EXPECT_EQ(seen.start, c.last + 1);
  EXPECT_EQ(window_of_role(ROLE_FCAST), nullptr);
}

// The default is half the model's sample, but at most 100. A sample of 150 gives 75, while 250
// would give 125 and is held at 100.
INSTANTIATE_TEST_SUITE_P(SampleSizes, PreForecast,
                         ::testing::Values(PreCase{250, 100}, PreCase{150, 75}));

TEST_F(Forecasts, CancelPutsThePlotOptionsBack) {
  ViewerWindow *vwin = ar_model();
  ASSERT_NE(vwin, nullptr);
  const std::string before = log_text();
  ASSERT_EQ(forecast_plot_options(), 0x8080u);
  SeenForecast seen;
  unsigned live = 0;
  // The widgets change the stored options at once, before OK. Item 2 sets 0x20 and the fitted
  // values button clears 0x80, so 0x8080 becomes 0x8020 until cancel restores it.
  forecast(vwin, &seen, [&live](GtkWidget *dlg) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget_named(dlg, "fcast-ci-style")), 2);
    gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-fitvals")));
    live = forecast_plot_options();
    click(dlg, "gtk-cancel");
  });
  // shaded area (F) on and fitted values (H) off while the dialog was open
  EXPECT_EQ(live, 0x8000u | 0x20u);
  EXPECT_EQ(forecast_plot_options(), 0x8080u);
  EXPECT_EQ(window_of_role(ROLE_FCAST), nullptr);
  EXPECT_EQ(log_text(), before);
}

TEST_F(Forecasts, NoObservationsAfterTheSampleOffersToAddSome) {
  load(quarterly_file());
  ASSERT_GT(laggenr(series_index(dataset, "y"), 1, dataset), 0);
  ViewerWindow *vwin = estimate("ols y 0 x y_1", CMD_OLS, "1990:2", "2012:4");
  ASSERT_NE(vwin, nullptr);
  const int n = dataset->obs_count;

  // cancelled: nothing more happens
  bool timed_out = false;
  std::string blurb;
  on_next_dialog(
      [&blurb](GtkWidget *dlg) {
        blurb = gtk_window_get_title(GTK_WINDOW(dlg));
        click(dlg, "gtk-cancel");
      },
      &timed_out);
  gui_do_forecast(nullptr, vwin);
  pump_events();
  EXPECT_EQ(blurb, "Add observations");
  EXPECT_EQ(dataset->obs_count, n);
  EXPECT_EQ(log_text().find("addobs"), std::string::npos);

  // four added: the forecast dialog then starts after the sample and ends at the new end
  SeenForecast seen;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "add-obs-spin")), 4);
        // The forecast dialog follows from accepting this one, so its handler must be registered
        // before OK is clicked.
        on_next_dialog(
            [&](GtkWidget *fdlg) {
              seen.seen = true;
              seen.start = spin_value(fdlg, "obs-start");
              seen.end = spin_value(fdlg, "obs-end");
              click(fdlg, "gtk-cancel");
            },
            &timed_out, dlg);
        click(dlg, "gtk-ok");
      },
      &timed_out);
  gui_do_forecast(nullptr, vwin);
  pump_events();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(dataset->obs_count, n + 4);
  // The original length stays at n while obs_count grows to n + 4.
  EXPECT_EQ(get_original_n(), n);
  EXPECT_NE(log_text().find("dataset addobs 4"), std::string::npos) << log_text();
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(seen.start, n);
  EXPECT_EQ(seen.end, n + 3);

  // the model was estimated before the data grew: once the regressor has values there it is
  // forecast over the new observations, from its own sample on
  const int xv = series_index(dataset, "x");
  for (int t = n; t < n + 4; t++) {
    dataset->values[xv][t] = 12.5;
  }
  // Four observations now lie beyond the model's sample, so the action must go straight to the
  // forecast dialog without offering to add any.
  SeenForecast again;
  forecast(vwin, &again, [](GtkWidget *dlg) { click(dlg, "gtk-cancel"); });
  EXPECT_EQ(again.title, "vemzo: forecast");
  EXPECT_EQ(again.start, n);
  EXPECT_EQ(again.end, n + 3);

  // where observations cannot be added the user is told how to get some
  SeenBox box;
  answer_next_box(box, &timed_out);
  // A first argument of zero is the case in which observations cannot be added. The call then
  // shows the message, returns 0 and leaves t2 as it was.
  int t2 = n - 1;
  EXPECT_EQ(out_of_sample_info(0, &t2), 0);
  EXPECT_EQ(t2, n - 1);
  EXPECT_EQ(box.text, "There are no observations available for forecasting\n"
                      "out of sample.  If you wish, you can add observations\n"
                      "(Data menu, Add observations), or you can shorten the sample\n"
                      "range over which the model is estimated (Sample menu).");
}

TEST_F(Forecasts, CrossSectionForecastOfASimpleRegressionDrawsItsBands) {
  load(fixture_path("selector/model_main.csv"));
  ViewerWindow *vwin = estimate("ols y 0 x1", CMD_OLS, nullptr, nullptr);
  ASSERT_NE(vwin, nullptr);
  SeenForecast seen;
  forecast(vwin, &seen);
  EXPECT_FALSE(seen.methods);
  EXPECT_TRUE(seen.intervals);
  EXPECT_EQ(seen.pre, -999); // no pre-forecast spin
  EXPECT_EQ(seen.start, 0);
  ViewerWindow *fw = window_of_role(ROLE_FCAST);
  ASSERT_NE(fw, nullptr);
  // The dialog counts observations from 0 and the command from 1, so the whole range is "fcast 1
  // N", with N the number of observations.
  const std::string cli =
      cli_output(fixture_path("selector/model_main.csv"),
                 "ols y 0 x1 --quiet\nfcast 1 " + std::to_string(dataset->obs_count) + "\n");
  EXPECT_EQ(stats_block(window_text(fw)), stats_block(cli));
  EXPECT_NE(log_text().find("fcast 1 " + std::to_string(dataset->obs_count)), std::string::npos);
  EXPECT_EQ(plots_shown, 1);
}

TEST_F(Forecasts, LogitModelOffersNoIntervalsAndIsRefusedByTheCore) {
  load(quarterly_file());
  ViewerWindow *vwin = estimate("logit d 0 x", CMD_LOGIT, "1990:1", "2010:4");
  ASSERT_NE(vwin, nullptr);
  const std::string before = log_text();
  SeenForecast seen;
  SeenBox box;
  bool timed_out = false;
  forecast(vwin, &seen, [&](GtkWidget *dlg) {
    // Registered before OK, because the core's refusal appears as a message box once the forecast
    // is tried.
    answer_next_box(box, &timed_out);
    click(dlg, "gtk-ok");
  });
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_TRUE(seen.seen);
  EXPECT_FALSE(seen.intervals);
  EXPECT_NE(box.text.find("OLS and WLS models only"), std::string::npos) << box.text;
  EXPECT_EQ(window_of_role(ROLE_FCAST), nullptr);
  EXPECT_EQ(plots_shown, 0);
  EXPECT_EQ(log_text(), before);
}

TEST_F(Forecasts, BootstrapIntervalHoldsTheEstimateAndIsNotLogged) {
  load(quarterly_file());
  ViewerWindow *vwin = estimate("ols y 0 x", CMD_OLS, nullptr, nullptr);
  ASSERT_NE(vwin, nullptr);
  // The constant is coefficient 0, so this is the one on x. The dialog is accepted as it opens, so
  // its default choice has to be this coefficient.
  const double b = static_cast<Model *>(vwin->data)->coeffs[1];
  const std::string before = log_text();
  bool timed_out = false;
  on_next_dialog([](GtkWidget *dlg) { click(dlg, "gtk-ok"); }, &timed_out);
  do_bootstrap(nullptr, vwin);
  pump_events();
  ViewerWindow *bw = window_titled("vemzo: bootstrap analysis");
  ASSERT_NE(bw, nullptr);
  const std::string text = window_text(bw);
  double lo = NAN, hi = NAN;
  const size_t p = text.find("95% confidence interval = ");
  ASSERT_NE(p, std::string::npos) << text;
  // Both limits must be read, hence 2. Bootstrap draws are random, so the test asks only that the
  // limits enclose the estimate, not for exact values.
  ASSERT_EQ(sscanf(text.c_str() + p, "95%% confidence interval = %lf to %lf", &lo, &hi), 2);
  EXPECT_LT(lo, b);
  EXPECT_GT(hi, b);
  EXPECT_NE(text.find("of 1000 replications"), std::string::npos) << text;
  EXPECT_EQ(log_text(), before);

  // what the core cannot do is refused by name, with no window
  gtk_widget_destroy(vwin_toplevel(bw));
  SeenBox box;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *save = find_button(dlg, "Save bootstrap data to file");
        ASSERT_NE(save, nullptr);
        gtk_button_clicked(GTK_BUTTON(save));
        answer_next_box(box, &timed_out);
        click(dlg, "gtk-ok");
      },
      &timed_out);
  do_bootstrap(nullptr, vwin);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_EQ(box.text, "Saving bootstrap data is not available yet");
  // The window of the first run was destroyed above, so finding none here shows that the refused
  // run opened none.
  EXPECT_EQ(window_titled("vemzo: bootstrap analysis"), nullptr);
}

} // namespace
