// Plots and value displays of series chosen in the main window or the
// selector, under Xvfb: the option rules by data structure, the panel boxplot
// rule and the display limit as tables; each selector callback's recorded line
// or refusal box; the main-window popups' plots (time series, scatter, panel),
// the panel plot's sample restored on every path; the series views; and the
// controlled and group-means plots checked against vemzocli's regressions.
#include "commands/cmdstack.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "core/varlist.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "selector/selector.h"
#include "tests/core/dialog_driver.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/core/main_window_env.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/seriesview.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include "core/vemzo.h"

#include <cmath>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/plot.h"
#include "vemzo/uservar.h"

namespace {

// Short names for the option bits that the tables below compare against or pass to callbacks. They
// are plain bit flags, so T | O stands for both at once.
constexpr OptionFlags T = vemzo_opt('T');
constexpr OptionFlags O = vemzo_opt('O');

// ---- Rules without windows ------------------------------------------------------

TEST(PlotRules, TimePlotOptionsByDataStructure) {
  struct Case {
    int structure;
    OptionFlags resid, fitted;
  } cases[] = {
      {DS_CROSS_SECTION, T, T},
      {DS_TIME_SERIES, T | O, T | O},
      {DS_STACKED_TIME_SERIES, T | O, T}, // panels: residuals joined, fitted values not
      {DS_SPECIAL_TIME_SERIES, T | O, T | O},
  };
  // One dataset record is reused for every row and only its structure field changes between calls,
  // so a differing result can come from nothing else.
  Dataset *d = datainfo_new();
  for (const Case &c : cases) {
    d->structure = c.structure;
    EXPECT_EQ(resid_time_plot_options(d), c.resid) << c.structure;
    EXPECT_EQ(fitted_time_plot_options(d), c.fitted) << c.structure;
  }
  destroy_dataset(d);
}

// A panel of units x periods holding the values unit by unit.
Dataset *panel_of(int units, int periods, const std::vector<double> &x) {
  // The new dataset already has one series, so "x" becomes series 1, the number the callers pass
  // on. The vector must hold units * periods values. When the panel structure cannot be set, the
  // dataset is freed and the caller gets null, so callers must check before use.
  Dataset *d = create_new_dataset(1, units * periods, 0);
  dataset_add_named_series(d, "x", x.data());
  if (simple_set_obs(d, periods, "1:1", vemzo_opt('S')) != 0) {
    destroy_dataset(d);
    return nullptr;
  }
  return d;
}

// Observations are numbered from 0, so with 4 periods the second unit is 4 to 7 and a sample of 4
// to 11 leaves the first unit out. In the second row that unit is 5, 5, 5, 5, and this single
// constant unit turns the rule off for the whole panel. In the last row the unit varies, but one
// unit alone is not split into boxes.
TEST(PlotRules, BoxplotPerUnitOnlyWhenEveryUnitVaries) {
  const double NA = NAN;
  struct Case {
    const char *what;
    std::vector<double> x; // 3 units of 4 periods
    int sample_first, sample_last;
    bool per_unit;
  } cases[] = {
      {"every unit varies", {1, 2, 3, 4, 5, 5, 6, 5, 9, 8, 7, 6}, 0, 11, true},
      {"one constant unit", {1, 2, 3, 4, 5, 5, 5, 5, 9, 8, 7, 6}, 0, 11, false},
      {"a missing value differs", {1, 2, 3, 4, 5, NA, 5, 5, 9, 8, 7, 6}, 0, 11, true},
      {"the constant unit outside the sample", {2, 2, 2, 2, 5, 6, 5, 5, 9, 8, 7, 6}, 4, 11, true},
      {"one unit in the sample", {1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6}, 4, 7, false},
  };
  for (const Case &c : cases) {
    Dataset *d = panel_of(3, 4, c.x);
    ASSERT_NE(d, nullptr);
    d->sample_first = c.sample_first;
    d->sample_last = c.sample_last;
    EXPECT_EQ(boxplot_panel_rule(d, 1), c.per_unit) << c.what;
    destroy_dataset(d);
  }
  // not a panel: never per unit
  Dataset *d = create_new_dataset(1, 12, 0);
  std::vector<double> x(12);
  for (int i = 0; i < 12; i++)
    x[i] = i;
  dataset_add_named_series(d, "x", x.data());
  EXPECT_FALSE(boxplot_panel_rule(d, 1));
  destroy_dataset(d);
}

// An empty string means the display may go ahead. The limit itself is still allowed: 1000000
// passes and 1000001 is refused. The count is of values, not observations, so 3 * 400000 = 1200000
// is refused although each series alone would fit.
TEST(PlotRules, DisplaysStopAboveAMillionValues) {
  EXPECT_EQ(display_size_refusal(1000000), "");
  EXPECT_EQ(
      display_size_refusal(1000001),
      "Too many data values (1000001) for display.\nYou might try limiting the sample range.");
  // three series of 400000 observations: the product counts
  EXPECT_NE(display_size_refusal(3L * 400000), "");
}

// ---- Windows ----------------------------------------------------------------------

std::string last_log_line() {
  // Walks the log line by line and keeps the latest line that is neither empty nor a # comment.
  // The result is empty when no command was recorded, which is how the tests check that nothing
  // was. A last line without a newline is still read, because substr then runs to the end before
  // the loop stops.
  std::string log = log_text();
  std::string last;
  size_t i = 0;
  while (i < log.size()) {
    size_t nl = log.find('\n', i);
    std::string l = log.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
    if (!l.empty() && l[0] != '#')
      last = l;
    if (nl == std::string::npos)
      break;
    i = nl + 1;
  }
  return last;
}

// The type check also accepts derived types. Asking for check buttons therefore returns radio
// buttons too, since GTK derives those from check buttons; a caller that wants only one kind must
// filter.
std::vector<GtkWidget *> widgets_of(GtkWidget *dlg, GType type) {
  std::vector<GtkWidget *> all, out;
  collect_widgets(dlg, &all);
  for (GtkWidget *w : all)
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
      out.push_back(w);
  return out;
}

// Answers the next dialog: clicks radio button `radio` (or, with check, every
// check button), then OK; radio < 0 cancels.
void answer_next(int radio, bool check = false) {
  // This only registers the answer, so it has to be called before the action that opens the
  // dialog. The two arguments are captured by value because the handler runs after this function
  // has returned.
  on_next_dialog([radio, check](GtkWidget *dlg) {
    if (radio < 0) {
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
      return;
    }
    std::vector<GtkWidget *> radios = widgets_of(dlg, GTK_TYPE_RADIO_BUTTON);
    // A number beyond the dialog's last radio button is passed over without a failure, and the
    // dialog is then accepted with its default choice. A wrong number in a table therefore shows
    // up only in the command that gets recorded.
    if (radio < static_cast<int>(radios.size()))
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[radio]), TRUE);
    // Radio buttons are left out here because activating each in turn would move the choice made
    // above to the last of its group.
    if (check)
      for (GtkWidget *w : widgets_of(dlg, GTK_TYPE_CHECK_BUTTON))
        if (!GTK_IS_RADIO_BUTTON(w))
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
}

// Fixture for the tests that need the main window, a loaded dataset and gnuplot. A typical test
// clears the command stack, runs an action inside new_plot, then compares the window it got and
// the last recorded line with what is expected.
class SelectionPlots : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    // The skip returns from this function only, before any data is loaded. A derived SetUp that
    // calls this one goes on running and must ask IsSkipped() itself.
    if (*vemzo_gnuplot_path() == '\0')
      GTEST_SKIP() << "no gnuplot";
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    plot_window_init();
    // With collections off, every plot opens its own window. new_plot depends on this: a plot that
    // joined an existing window would leave the last shell unchanged and be reported as no plot.
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
    load(fixture_path("selector/model_main.csv"), 0, nullptr);
  }
  void TearDown() override {
    close_plot_and_viewer_windows();
    free_command_stack();
  }
  // Loads the file into the dataset in use; pd > 0 with stobs and the
  // structure option gives it a calendar.
  void load(const std::string &file, int pd, const char *stobs, OptionFlags sopt = 0) {
    int err = 0;
    Dataset *d = csv_read_dataset(file.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    // The calendar is set on the new dataset before it replaces the one in use, so a failure here
    // leaves the current data as they were. With pd at 0, stobs and sopt are ignored.
    if (pd > 0) {
      ASSERT_EQ(simple_set_obs(d, pd, stobs, sopt), 0) << vemzo_errmsg_get();
    }
    // The contents move into the existing global dataset, so the pointer the program holds stays
    // the same, and d still has to be destroyed afterwards. The series list is refilled next so
    // that later selections by name work on the new series.
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    populate_varlist();
    pump_events();
  }
  // Runs f and reports whether a new plot window came up.
  template <class F> PlotWindow *new_plot(F f) {
    // A plot counts as new when the most recent plot shell differs from the one seen before f ran.
    // Events are pumped first so that pending window work is done. The result is null when f drew
    // nothing, so the same helper serves tests of refusals and cancellations.
    GtkWidget *before = plot_window_last_shell();
    f();
    pump_events();
    GtkWidget *after = plot_window_last_shell();
    return after != nullptr && after != before ? plot_from_shell(after) : nullptr;
  }
};

Selector make_selector(int ci, const char *list, OptionFlags opts = 0) {
  Selector sr;
  sr.ci = ci;
  sr.opts = static_cast<int>(opts);
  // The text is borrowed, not copied: it must outlive the selector. Most callers pass string
  // literals, so the cast does not make it permissible to write through this pointer.
  sr.cmdlist = const_cast<char *>(list);
  return sr;
}

// In the data used here yb is discrete and x1 is not, which decides the refusals for the
// factorized and dummy plots. A row with return value 1 and no box text, such as the empty list,
// fails without telling the user. The first row's list starts with a space, and the recorded line
// must still have a single one after "gnuplot".
TEST_F(SelectionPlots, SelectorCallbacksRecordTheirLinesOrRefuse) {
  const char *two_discrete = "You must supply two variables, the second of which is discrete";
  const char *three_discrete = "You must supply three variables, the last of which is discrete";
  struct Case {
    SelectorCallback cb;
    int ci;
    const char *list;
    OptionFlags opts;
    int ret;
    const char *line; // recorded; "" for none
    const char *box;  // error box; "" for none
  } cases[] = {
      {do_graph_from_selector, CMD_TSPLOT, " y x1", 0, 0, "gnuplot y x1 --time-series --with-lines",
       ""},
      {do_graph_from_selector, CMD_IMPULSEPLOT, "y x1", 0, 0, "gnuplot y x1 --with-impulses", ""},
      {do_graph_from_selector, CMD_SCATTERPLOT, "y x1", 0, 0, "gnuplot y x1", ""},
      {do_multi_plots, CMD_MULTI_TS, "y x1", T, 0, "tsplots y x1", ""},
      {do_multi_plots, CMD_SCATTERS, "y x1 x2", O, 0, "scatters y x1 x2 --with-lines", ""},
      {do_regular_boxplot, CMD_GR_BOX, "y x1", O, 0, "boxplot y x1 --notches", ""},
      {do_qq_from_selector, CMD_QQPLOT, "y", 0, 0, "qqplot y", ""},
      {do_factorized_command, CMD_GR_FBOX, "y yb", 0, 0, "boxplot y yb --factorized", ""},
      {do_factorized_command, CMD_GR_FBOX, "y x1", 0, 1, "", two_discrete},
      {do_factorized_command, CMD_FSUMMARY, "y yb", vemzo_opt('S'), 0, "summary y --simple --by=yb",
       ""},
      {do_factorized_command, CMD_FSUMMARY, "y x1", 0, 1, "", two_discrete},
      {do_factorized_command, CMD_FSUMMARY, "y x1 yb", 0, 1, "", ""},
      {do_dummy_graph, CMD_FACTORPLOT, "y x1 yb", 0, 0, "gnuplot y x1 yb --dummy", ""},
      {do_dummy_graph, CMD_FACTORPLOT, "y x1 x2", 0, 1, "", three_discrete},
      {do_dummy_graph, CMD_FACTORPLOT, "y yb", 0, 1, "", three_discrete},
      {do_xyz_graph, CMD_FRISCHPLOT, "y x1 z", 0, 0, "gnuplot y x1 z --control", ""},
      {do_xyz_graph, CMD_FRISCHPLOT, "y x1", 0, 1, "", "You must supply three variables"},
      {do_graph_from_selector, CMD_TSPLOT, "", 0, 1, "", ""},
  };
  for (const Case &c : cases) {
    // Cleared for each row, so that a line recorded by the row before cannot pass for this one's.
    free_command_stack();
    Selector sr = make_selector(c.ci, c.list, c.opts);
    // Must exist before the callback runs, since it collects the message boxes that the callback
    // raises.
    Boxes boxes;
    // Starts at a value no row expects, so a callback that was never reached cannot look like
    // success or refusal.
    int ret = -1;
    PlotWindow *p = new_plot([&] { ret = c.cb(&sr); });
    pump_events();
    EXPECT_EQ(ret, c.ret) << c.list << " " << c.ci;
    EXPECT_EQ(last_log_line(), c.line) << c.list << " " << c.ci;
    if (*c.box != '\0') {
      ASSERT_EQ(boxes.texts.size(), 1u) << c.list;
      EXPECT_EQ(boxes.texts[0], c.box);
    } else {
      EXPECT_TRUE(boxes.texts.empty()) << c.list << ": " << boxes.texts[0];
    }
    // A recorded line normally goes with a plot window. The factorized summary is the exception:
    // it records its command but shows its result as text, which is looked up by window title
    // below.
    bool plotted = *c.line != '\0' && c.ci != CMD_FSUMMARY;
    EXPECT_EQ(p != nullptr, plotted) << c.list << " " << c.ci;
    if (c.ci == CMD_FSUMMARY && c.ret == 0) {
      EXPECT_NE(window_titled("vemzo: summary statistics"), nullptr);
    }
    close_plot_and_viewer_windows();
  }
}

// A line that cannot hold its options is refused whole: never run or
// recorded without them.
TEST_F(SelectionPlots, ALineTooLongForItsOptionsIsRefusedNotShortened) {
  std::string list;
  // The list is filled up to 6 or 7 characters short of the room left after "gnuplot ". The
  // command therefore fits by itself, as the assertion below confirms, while " --with-impulses" or
  // the longer time series options push it over the limit.
  const size_t room = VEMZO_MAXLINE - 1 - strlen("gnuplot ");
  while (list.size() + 3 <= room - 5)
    list += "y ";
  ASSERT_LT(list.size() + strlen("gnuplot "), static_cast<size_t>(VEMZO_MAXLINE - 1));
  for (int ci : {CMD_TSPLOT, CMD_IMPULSEPLOT}) {
    free_command_stack();
    Selector sr = make_selector(ci, list.c_str());
    Boxes boxes;
    // Starts at 0 so that the expected 1 can only come from the callback.
    int ret = 0;
    PlotWindow *p = new_plot([&] { ret = do_graph_from_selector(&sr); });
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(last_log_line(), "");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Maximum length of command line"), std::string::npos);
  }
}

// Y against X controlling for Z: the points are the residuals of Y and of X
// on a constant and Z, as vemzocli's OLS gives them.
TEST_F(SelectionPlots, ControlledPlotDrawsTheAdjustedSeries) {
  Selector sr = make_selector(CMD_FRISCHPLOT, "y x1 z");
  PlotWindow *p = new_plot([&] { do_xyz_graph(&sr); });
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->spec->data, nullptr);
  // In the script 0 in the regressor list is the constant, and $uhat holds the residuals of the
  // latest regression, so each must be saved before the next ols. The %.17g format carries a
  // double through text without loss. Each tagged row gives x first and then y, matching the
  // column order of the plot's data.
  std::string script = "open \"" + fixture_path("selector/model_main.csv") +
                       "\"\nols y 0 z --quiet\nseries ey = $uhat\nols x1 0 z --quiet\n"
                       "series ex = $uhat\nloop t=1..$nobs\nprintf \"E %.17g %.17g\\n\", "
                       "ex[t], ey[t]\nendloop\n";
  ProgramRun run;
  std::vector<std::vector<double>> rows;
  ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM, script, run)) << run.err;
  rows = tagged_rows(run.out, "E");
  const Matrix *m = p->spec->data;
  ASSERT_EQ(static_cast<size_t>(m->rows), rows.size()) << run.out;
  // The matrix is stored column by column: x values fill the first m->rows places and y values the
  // next, so observation t has its y at t + m->rows.
  for (int t = 0; t < m->rows; t++) {
    EXPECT_NEAR(m->val[t], rows[t][0], 1e-10) << t;
    EXPECT_NEAR(m->val[t + m->rows], rows[t][1], 1e-10) << t;
  }
  // the recorded line replays in a script
  ProgramRun replay;
  // The recorded line knows nothing of the data file, so the script opens it first. The added
  // --output option sends the replayed plot to a file, and only the exit status is checked.
  ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM,
                             "open \"" + fixture_path("selector/model_main.csv") + "\"\n" +
                                 last_log_line() + " --output=\"" + make_test_dir("ctl") +
                                 "/c.plt\"\n",
                             replay));
  EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
}

TEST_F(SelectionPlots, PopupPlotsOfTheSelection) {
  select_main_window_series({"y", "x1"});
  struct Case {
    int code;
    int radio;  // answer to the dialog (-2: none expected)
    bool check; // tick the dialog's check box
    const char *line;
  } cases[] = {
      {CMD_TSPLOT, 0, false, "gnuplot y x1 --time-series --with-lines"},
      {CMD_TSPLOT, 1, false, "scatters y x1 --with-lines --time-series"},
      {CMD_SCATTERPLOT, 0, true, "gnuplot y x1 --fit=none"},
      {CMD_SCATTERPLOT, 0, false, "gnuplot y x1"},
      {0, -2, false, "gnuplot y x1"},
  };
  // The same menu code gives different commands depending on the dialog: radio 0 puts both series
  // in one time plot, radio 1 turns it into a scatters command. Ticking the check box on the
  // scatter plot adds --fit=none. Code 0 plots straight away, so no answer is prepared for it.
  for (const Case &c : cases) {
    free_command_stack();
    if (c.radio > -2)
      answer_next(c.radio, c.check);
    PlotWindow *p = new_plot([&] { plot_from_selection(c.code); });
    EXPECT_NE(p, nullptr) << c.line;
    EXPECT_EQ(last_log_line(), c.line);
    close_plot_and_viewer_windows();
  }
  // cancelled: nothing drawn, nothing recorded
  free_command_stack();
  // A negative number makes the handler press Cancel. The stack was just cleared, so an empty last
  // line shows that the cancelled action recorded nothing.
  answer_next(-1);
  EXPECT_EQ(new_plot([] { plot_from_selection(CMD_TSPLOT); }), nullptr);
  EXPECT_EQ(last_log_line(), "");
  take_screenshot("selection_plots");
}

// The panel fixture: 4 units of 5 periods.
class PanelPlots : public SelectionPlots {
protected:
  void SetUp() override {
    SelectionPlots::SetUp();
    // A skip in the base SetUp does not stop this one. Without the check, data would be loaded
    // although the base fixture had stopped before preparing plots.
    if (IsSkipped())
      return;
    // Loads the same file again, this time as a stacked panel with 5 periods per unit; the file by
    // itself is read without that structure.
    load(fixture_path("selector/model_main.csv"), 5, "1:1", vemzo_opt('S'));
    // 40 rows: keep 4 units of 5 periods plus the rest as further units
    ASSERT_EQ(dataset->structure, DS_STACKED_TIME_SERIES);
  }
};

TEST_F(PanelPlots, GroupMeansScatterIsDrawnFromTheUnitMeans) {
  select_main_window_series({"y", "x1"});
  answer_next(1); // "Plot group means"
  PlotWindow *p = new_plot([] { plot_from_selection(CMD_SCATTERPLOT); });
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(last_log_line(), ""); // nothing that would replay the plot
  const Matrix *m = p->spec->data;
  ASSERT_NE(m, nullptr);
  // This local T is the number of periods and hides the option flag of the same name declared at
  // the top.
  const int T = 5, units = dataset->obs_count / T;
  ASSERT_EQ(m->rows, units);
  int y = series_index(dataset, "y"), x1 = series_index(dataset, "x1");
  // Recomputes each mean by hand from the unit's block of observations: with 5 periods, unit 1
  // covers t = 5 to 9. The plot must hold one row per unit, with the x means in the first column
  // and the y means in the second.
  for (int u = 0; u < units; u++) {
    double sy = 0, sx = 0;
    for (int t = u * T; t < (u + 1) * T; t++) {
      sy += dataset->values[y][t];
      sx += dataset->values[x1][t];
    }
    // the x axis is the last series chosen (x1), y the other
    EXPECT_NEAR(m->val[u], sx / T, 1e-12) << u;
    EXPECT_NEAR(m->val[u + m->rows], sy / T, 1e-12) << u;
  }
}

TEST_F(PanelPlots, PanelPlotsRestoreTheSampleOnEveryPath) {
  // Taken before any plot is made. Every row is compared with these bounds, so a choice that
  // narrowed the sample and did not put it back would also fail the rows after it.
  const int t1 = dataset->sample_first, t2 = dataset->sample_last;
  int y = series_index(dataset, "y");
  struct Case {
    int choice; // -1 cancel
    const char *line;
  } cases[] = {
      {-1, ""},
      {0, "panplot y --means"},
      {1, "panplot y --overlay"},
      {2, "gnuplot y --time-series --with-lines"},
      {3, ""}, // 8 units: too many for a grid only above 16, drawn
      {4, ""}, // more than 6 units: the stack is refused with an error
      {5, "boxplot y --panel"},
      {6, "boxplot y"},
  };
  for (const Case &c : cases) {
    free_command_stack();
    answer_next(c.choice);
    Boxes boxes;
    PlotWindow *p = new_plot([&] { do_graph_var(y); });
    EXPECT_EQ(dataset->sample_first, t1) << c.choice;
    EXPECT_EQ(dataset->sample_last, t2) << c.choice;
    // Choices 3 and 4 have an empty line in the table, so what they should give is written out
    // here instead of being read from it.
    if (c.choice == 3) {
      EXPECT_NE(p, nullptr);
      EXPECT_EQ(last_log_line(), "panplot y --grid");
    } else if (c.choice == 4) {
      // the stack holds at most 6 units: refused, with the sample put back
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(boxes.texts.size(), 1u);
    } else {
      EXPECT_EQ(p != nullptr, c.choice >= 0) << c.choice;
      EXPECT_EQ(last_log_line(), c.line) << c.choice;
    }
    // what was recorded replays in a script
    std::string line = last_log_line();
    // Cancelled and refused choices record nothing and have nothing to replay. For the others the
    // script repeats the panel setup with setobs before the recorded line, since opening the file
    // alone does not restore it. The output file must exist as well, because a zero exit status
    // does not show that a plot was written.
    if (!line.empty()) {
      ProgramRun replay;
      std::string out = make_test_dir("panreplay") + "/p.plt";
      ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM,
                                 "open \"" + fixture_path("selector/model_main.csv") +
                                     "\"\nsetobs 5 1:1 --stacked-time-series\n" + line +
                                     " --output=\"" + out + "\"\n",
                                 replay));
      EXPECT_EQ(replay.status, 0) << line << "\n" << replay.out << replay.err;
      EXPECT_TRUE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS)) << line << "\n" << replay.out;
    }
    close_plot_and_viewer_windows();
  }
}

TEST_F(SelectionPlots, DisplaysOpenSeriesViews) {
  select_main_window_series({"x1"});
  display_var();
  pump_events();
  ViewerWindow *v = window_of_role(ROLE_SERIES_VIEW);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v, window_titled("vemzo: x1"));
  // The window's data pointer holds the view's own record. For a single series it names the series
  // in varnum, with 6 digits in 'g' format as the starting display.
  auto *sv = static_cast<SeriesView *>(v->data);
  ASSERT_NE(sv, nullptr);
  EXPECT_EQ(sv->varnum, series_index(dataset, "x1"));
  EXPECT_EQ(sv->digits, 6);
  EXPECT_EQ(sv->format, 'g');
  EXPECT_NE(window_text(v).find("2.1495"), std::string::npos);
  select_main_window_series({"y", "x2"});
  display_selected(nullptr, nullptr);
  pump_events();
  ViewerWindow *m = window_titled("vemzo: display data");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->role, ROLE_PRINT);
  EXPECT_TRUE(m->flags & VWIN_FLAG_SERIES_VIEW);
  auto *mv = static_cast<SeriesView *>(m->data);
  ASSERT_NE(mv, nullptr);
  // A view of several series leaves varnum at 0 and uses list instead, where element 0 is the
  // count and the series numbers follow in the order chosen.
  EXPECT_EQ(mv->varnum, 0);
  ASSERT_NE(mv->list, nullptr);
  ASSERT_EQ(mv->list[0], 2);
  EXPECT_EQ(mv->list[1], series_index(dataset, "y"));
  EXPECT_EQ(mv->list[2], series_index(dataset, "x2"));
  take_screenshot("series_views");
}

TEST_F(SelectionPlots, DisplayWarnsAboutSeriesItCannotShow) {
  // One more than the display limit, so a single series is already too large.
  const int n = 1000001;
  Dataset *d = create_new_dataset(1, n, 0);
  std::vector<double> x(n, 1.0), none(n, NAN);
  dataset_add_named_series(d, "big", x.data());
  dataset_add_named_series(d, "empty", none.data());
  dataset_take_over(dataset, d);
  destroy_dataset(d);
  populate_varlist();
  pump_events();
  struct Case {
    const char *series;
    const char *warning;
  } cases[] = {
      {"big",
       "Too many data values (1000001) for display.\nYou might try limiting the sample range."},
      {"empty", "empty: no valid values"},
  };
  // Both series have 1000001 observations, yet "empty" is reported for its lack of values and not
  // for its size, so that message takes precedence. Exactly one box is allowed for each, and no
  // view may open after it.
  for (const Case &c : cases) {
    select_main_window_series({c.series});
    Boxes boxes;
    display_var();
    pump_events();
    ASSERT_EQ(boxes.texts.size(), 1u) << c.series;
    EXPECT_EQ(boxes.texts[0], c.warning);
    EXPECT_EQ(window_of_role(ROLE_SERIES_VIEW), nullptr);
  }
  // valid values only outside the sample
  dataset->values[2][0] = 3;
  // Series 2 is "empty", and its one valid value is at observation 0, which this start excludes.
  // The sample now has exactly 1000000 observations, within the limit, and the message must say
  // that it is the current sample that lacks values.
  dataset->sample_first = 1;
  select_main_window_series({"empty"});
  Boxes boxes;
  display_var();
  pump_events();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "empty: no valid values in current sample");
}

} // namespace

namespace {

// A quarterly dataset holding a monthly MIDAS group x_m3, x_m2, x_m1 whose
// value in month k of quarter t is 100 t + k.
class MidasLists : public SelectionPlots {
protected:
  void SetUp() override {
    SelectionPlots::SetUp();
    if (IsSkipped())
      return;
    const int n = 8;
    Dataset *d = create_new_dataset(1, n, 0);
    // Members are added from the last month to the first, so series 1, 2 and 3 are x_m3, x_m2 and
    // x_m1. In quarter t = 2, x_m3 holds 203.
    for (int k = 3; k >= 1; k--) {
      std::vector<double> x(n);
      for (int t = 0; t < n; t++)
        x[t] = 100.0 * t + k;
      std::string name = "x_m" + std::to_string(k);
      ASSERT_EQ(dataset_add_named_series(d, name.c_str(), x.data()), 0);
      int v = d->series_count - 1;
      series_set_midas_period(d, v, k);
      // Only the first member carries the anchor mark and the frequency of 12; the others have
      // just their month within the quarter. The check at the end of SetUp confirms that the three
      // together are accepted as a MIDAS list.
      if (k == 3) {
        series_set_midas_anchor(d, v, 1);
        series_set_midas_freq(d, v, 12);
      }
    }
    // Eight quarters from 1990:1, so the last one, t = 7, is 1991:4.
    ASSERT_EQ(simple_set_obs(d, 4, "1990:1", vemzo_opt('T')), 0);
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    populate_varlist();
    pump_events();
    list_ = {3, 1, 2, 3};
    ASSERT_TRUE(dataset_is_midas_list(list_.data(), dataset));
  }
  // The count comes first and then the series numbers, from the third month to the first. The
  // tests pass its buffer directly to the callback, so the vector must not be resized while a call
  // uses it.
  std::vector<int> list_;
};

TEST_F(MidasLists, ShownAndPlottedMonthByMonth) {
  midas_list_callback(list_.data(), nullptr, 'i');
  pump_events();
  // no name given: the title is the first member's name up to its last underscore
  ViewerWindow *v = window_titled("vemzo: x");
  ASSERT_NE(v, nullptr);
  std::string text = window_text(v);
  // Each quarter t and month k must appear as a monthly row. For t = 5 and k = 2 the year is 1990
  // + 5 / 4 = 1991, the month is 1 * 3 + 2 = 5 and the value is 502, printed as 1991:05 and a
  // field 14 wide.
  for (int t = 0; t < 8; t++)
    for (int k = 1; k <= 3; k++) {
      char row[64];
      g_snprintf(row, sizeof row, "%d:%02d %14g", 1990 + t / 4, (t % 4) * 3 + k, 100.0 * t + k);
      EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
    }
  PlotWindow *p = new_plot([&] { midas_list_callback(list_.data(), nullptr, 'g'); });
  ASSERT_NE(p, nullptr);
  // the data rows of the plot file: time, value
  std::string file;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, file));
  std::vector<std::pair<double, double>> rows;
  size_t i = 0;
  while (i < file.size()) {
    size_t nl = file.find('\n', i);
    std::string l = file.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
    double x, y;
    char extra;
    // A result of exactly 2 picks out lines made of two numbers and nothing more. Command lines
    // fail at the first number, and anything after the second fills extra and makes the result 3.
    if (sscanf(l.c_str(), "%lf %lf %c", &x, &y, &extra) == 2)
      rows.emplace_back(x, y);
    i = nl == std::string::npos ? file.size() : nl + 1;
  }
  // 8 quarters of 3 months give 24 rows. Row 7 belongs to quarter 7 / 3 = 2 and month 7 % 3 + 1 =
  // 2, so its value is 202. The values must run from first month to third although the list holds
  // the members in the opposite order.
  ASSERT_EQ(rows.size(), 24u) << file;
  for (size_t r = 0; r < rows.size(); r++) {
    EXPECT_DOUBLE_EQ(rows[r].second, 100.0 * (r / 3) + r % 3 + 1) << r;
    if (r > 0) {
      EXPECT_GT(rows[r].first, rows[r - 1].first) << r; // months follow each other in time
    }
  }
}

TEST_F(MidasLists, UnknownListsAndActionsAreRefused) {
  struct Case {
    const int *list;
    const char *name;
    char action;
    const char *box;
  } cases[] = {
      {nullptr, "nosuch", 'i', "Couldn't find the specified MIDAS list"},
      {list_.data(), nullptr, 'x', "Sorry, this item not yet implemented!"},
  };
  // The first row gives no list and a name that is not defined, so the lookup fails; the second
  // gives a valid list and an action letter the callback does not handle. Each must raise one box.
  for (const Case &c : cases) {
    Boxes boxes;
    midas_list_callback(c.list, c.name, c.action);
    pump_events();
    ASSERT_EQ(boxes.texts.size(), 1u) << c.box;
    EXPECT_EQ(boxes.texts[0], c.box);
  }
}

} // namespace

namespace {

// The boxplot of a panel series: a box per unit while every unit varies, a
// single box once one unit is constant; the line says which it drew.
TEST_F(PanelPlots, BoxplotOfAPanelSeriesFollowsTheUnitRule) {
  int y = series_index(dataset, "y");
  free_command_stack();
  EXPECT_NE(new_plot([&] { do_boxplot_var(y, 0); }), nullptr);
  EXPECT_EQ(last_log_line(), "boxplot y --panel");
  close_plot_and_viewer_windows();
  // With 5 periods per unit, observations 5 to 9 are the second unit. The values are changed
  // directly in the dataset in use, which the next test's SetUp loads afresh.
  for (int t = 5; t < 10; t++)
    dataset->values[y][t] = 2.5; // the second unit constant
  // Cleared again so that the line read below comes from the second boxplot and not from the one
  // drawn while every unit varied.
  free_command_stack();
  EXPECT_NE(new_plot([&] { do_boxplot_var(y, 0); }), nullptr);
  EXPECT_EQ(last_log_line(), "boxplot y");
}

} // namespace
