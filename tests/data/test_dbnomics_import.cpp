// DB.NOMICS series windows: the series bundle (fetched from the test server's copies of the
// service's answers) made into a dataset at full precision without work files left behind,
// codes that could change a command line or a CSV file refused, and the series added to an
// empty workspace or joined by date into a daily dataset, with the lines the log gets.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/dbnomics.h>
#include <vemzo/dbread.h>
#include <vemzo/paths.h>
#include <vemzo/uservar.h>

#include "data/dbread.h"
#include "tests/commands/data_menu_test.h"
#include "tests/libvemzo/packages/dbnomics_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/message_boxes.h"

namespace {

class DbnomicsImport : public DataMenuTest {
protected:
  void SetUp() override {
    DataMenuTest::SetUp();
    serve_dbnomics_fixtures(server);
    ASSERT_EQ(dbnomics_set_base_url(server.url("/v22").c_str()), 0);
    set_db_name(nullptr, 0, nullptr);
  }
  void TearDown() override {
    dbnomics_set_base_url(nullptr);
    set_db_name(nullptr, 0, nullptr);
    DataMenuTest::TearDown();
  }
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. Callers
  // therefore check for null themselves before they go on.
  Bundle *series(const char *path) {
    int err = 0;
    Bundle *b = dbnomics_get_series(path, &err);
    EXPECT_NE(b, nullptr) << err;
    return b;
  }
  // A series window of the bundle (the window owns it).
  ViewerWindow *series_window(Bundle *b) {
    return vemzo_viewer_new(ROLE_DBN_SERIES_BUNDLE, "vemzo: dbnomics series", b);
  }
  // The command stack is emptied last, so the log checked later starts with the import's own
  // lines.
  void clear_data() {
    close_session(0);
    data_status = 0;
    free_command_stack();
  }
  // As a member the server outlives TearDown(), which clears the base address while the server
  // still exists.
  loopback::Server server;
};

TEST_F(DbnomicsImport, TheBundleBecomesADatasetAtFullPrecision) {
  Bundle *b = series("AMECO/ZUTN/EA19.1.0.0.0.ZUTN");
  ASSERT_NE(b, nullptr);
  const std::vector<double> want = dbn_fixture_values("series_EA19_ZUTN.json");
  // values that a 12-digit CSV would round
  Matrix *m = vemzo_matrix_alloc(static_cast<int>(want.size()), 1);
  for (size_t t = 0; t < want.size(); t++) {
    // The added third has no short decimal form: 10 becomes 10.333..., which 12 digits cannot
    // carry back to the same double. Missing values must stay missing, so they are written as NAN
    // explicitly.
    m->val[t] = std::isnan(want[t]) ? NAN : want[t] + 1.0 / 3.0;
  }
  ASSERT_EQ(vemzo_bundle_set_matrix(b, "value", m), 0);
  vemzo_matrix_free(m);
  // The folder is listed before the conversion and compared afterwards, so a leftover file shows
  // up whatever its name.
  const std::vector<std::string> dot_before = listing(vemzo_dotdir());
  Dataset *d = datainfo_new();
  ASSERT_EQ(prep_dbnomics_series(b, d), 0) << vemzo_errmsg_get();
  EXPECT_EQ(listing(vemzo_dotdir()), dot_before) << "the work file is removed";
  ASSERT_EQ(d->obs_count, static_cast<int>(want.size()));
  EXPECT_EQ(d->frequency, 1);
  EXPECT_STREQ(d->start_label, "2015");
  for (size_t t = 0; t < want.size(); t++) {
    if (std::isnan(want[t])) {
      EXPECT_TRUE(std::isnan(d->values[1][t])) << t;
    } else {
      // Exact equality is meant here: a tolerance would hide the loss of the last digits.
      EXPECT_EQ(d->values[1][t], want[t] + 1.0 / 3.0) << t;
    }
  }
  // The display name keeps the dots of the code, which the series name in the tests below has as
  // underscores.
  EXPECT_STREQ(series_get_display_name(d, 1), "EA19.1.0.0.0.ZUTN");
  destroy_dataset(d);

  // a code that could break a line or a file, or no observations: refused, nothing written
  for (const char *bad : {"EA19\"; shell", "a,b", "x\ny", ""}) {
    SCOPED_TRACE(bad);
    // The bundle's values and periods stay as they were, so the code alone can be the cause of the
    // refusal.
    ASSERT_EQ(vemzo_bundle_set_string(b, "series_code", bad), 0);
    // A fresh dataset for each code keeps one attempt from affecting the next.
    Dataset *d2 = datainfo_new();
    EXPECT_EQ(prep_dbnomics_series(b, d2), E_DATA);
    EXPECT_EQ(listing(vemzo_dotdir()), dot_before);
    destroy_dataset(d2);
  }
  // The good code goes back first, so that the zero observation count is the one thing wrong with
  // the bundle.
  ASSERT_EQ(vemzo_bundle_set_string(b, "series_code", "EA19.1.0.0.0.ZUTN"), 0);
  ASSERT_EQ(vemzo_bundle_set_int(b, "T", 0), 0);
  Dataset *d3 = datainfo_new();
  EXPECT_EQ(prep_dbnomics_series(b, d3), E_DATA);
  destroy_dataset(d3);
  // No window was given this bundle, so the test destroys it.
  vemzo_bundle_destroy(b);

  // Letters, digits, dots, dashes and underscores are enough for the codes used here. Below, a
  // blank, quote, semicolon, backslash, tab, empty text or a leading # is refused.
  for (const char *ok : {"AMECO", "EA19.1.0.0.0.ZUTN", "2021-03-04", "Q.CLV10_MEUR.SCA.B1GQ.FR"}) {
    EXPECT_TRUE(dbnomics_text_ok(ok)) << ok;
  }
  for (const char *bad : {"a b", "a'b", "a;b", "a\\b", "a\tb", "", "#x"}) {
    EXPECT_FALSE(dbnomics_text_ok(bad)) << bad;
  }
}

TEST_F(DbnomicsImport, AnEmptyWorkspaceTakesTheSeriesUnderTheChosenName) {
  clear_data();
  Bundle *b = series("AMECO/ZUTN/EA19.1.0.0.0.ZUTN");
  ASSERT_NE(b, nullptr);
  // From here the window owns the bundle, so the test ends by destroying the window and not the
  // bundle.
  ViewerWindow *vwin = series_window(b);
  ASSERT_NE(vwin, nullptr);
  {
    DialogQueue d(
        {[](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok"))); }});
    EXPECT_EQ(add_dbnomics_data(vwin), 0);
    pump_events();
    // With no data open there is no frequency to reconcile, so the question about the name is the
    // single dialog.
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_EQ(d.seen[0].title, "vemzo: save series");
  }
  // The offered name is the series code with its dots turned into underscores, and the log carries
  // it as --name next to the untouched path.
  EXPECT_EQ(logged_command_lines(),
            (std::vector<std::string>{
                "open dbnomics", "data AMECO/ZUTN/EA19.1.0.0.0.ZUTN --name=EA19_1_0_0_0_ZUTN"}));
  const std::vector<double> want = dbn_fixture_values("series_EA19_ZUTN.json");
  int v = current_series_index(dataset, "EA19_1_0_0_0_ZUTN");
  ASSERT_GT(v, 0);
  // The empty workspace takes its length and starting year from the series.
  ASSERT_EQ(dataset->obs_count, static_cast<int>(want.size()));
  EXPECT_STREQ(dataset->start_label, "2015");
  for (size_t t = 0; t < want.size(); t++) {
    if (std::isnan(want[t])) {
      EXPECT_TRUE(std::isnan(dataset->values[v][t]));
    } else {
      EXPECT_DOUBLE_EQ(dataset->values[v][t], want[t]);
    }
  }
  EXPECT_NE(std::string(series_get_label(dataset, v)).find("AMECO/ZUTN/EA19.1.0.0.0.ZUTN: "),
            std::string::npos);
  vemzo_viewer_destroy(vwin);
}

TEST_F(DbnomicsImport, ABusinessDaySeriesIsJoinedByDateIntoASevenDayDataset) {
  clear_data();
  ASSERT_EQ(run("nulldata 10 --preserve"), 0) << out();
  // Ten days from 3 March run to 12 March 2021, weekends included.
  ASSERT_EQ(run("setobs 7 2021-03-03 --time-series"), 0) << out();
  // The commands that built the dataset are dropped from the log before the import.
  free_command_stack();
  Bundle *b = series("FED/H15/RIFSPFF_N.B");
  ASSERT_NE(b, nullptr);
  ViewerWindow *vwin = series_window(b);
  {
    DialogQueue d(
        {[](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok"))); }});
    EXPECT_EQ(add_dbnomics_data(vwin), 0);
    pump_events();
  }
  const char *name = "RIFSPFF_N_B";
  int v = current_series_index(dataset, name);
  ASSERT_GT(v, 0);
  // 2021-03-03 is observation 0: the 4th, 5th, 8th and 10th of March are 1, 2, 5 and 7
  const std::vector<int> at = {1, 2, 5, 7};
  const std::vector<double> want = dbn_fixture_values("series_daily.json");
  for (int t = 0; t < 10; t++) {
    // The position of t in the list is also the index into the fetched values: day 5 is found at
    // position 2 and is compared with want[2]. Days not in the list, such as the weekend at 3 and
    // 4, must be missing.
    auto it = std::find(at.begin(), at.end(), t);
    double x = dataset->values[v][t];
    if (it == at.end() || std::isnan(want[it - at.begin()])) {
      EXPECT_TRUE(std::isnan(x)) << t;
    } else {
      EXPECT_DOUBLE_EQ(x, want[it - at.begin()]) << t;
    }
  }
  // A series joined by date is logged as an assignment from dbnomics_fetch(), unlike the "data"
  // line of the other two imports.
  EXPECT_EQ(logged_command_lines(),
            (std::vector<std::string>{"open dbnomics", "series RIFSPFF_N_B = "
                                                       "dbnomics_fetch(\"FED/H15/RIFSPFF_N.B\")"}));
  vemzo_viewer_destroy(vwin);
}

} // namespace

namespace {

TEST_F(DbnomicsImport, AnAnnualSeriesIntoQuarterlyDataIsExpandedAfterTheQuestions) {
  clear_data();
  // 24 quarters from 2015:1 cover six years, so the first six annual values are used.
  ASSERT_EQ(run("nulldata 24 --preserve"), 0) << out();
  ASSERT_EQ(run("setobs 4 2015:1 --time-series"), 0) << out();
  free_command_stack();
  Bundle *b = series("AMECO/ZUTN/EA19.1.0.0.0.ZUTN");
  ASSERT_NE(b, nullptr);
  ViewerWindow *vwin = series_window(b);
  {
    // The three answers are used in order: OK to the name, Yes to importing data of a lower
    // frequency, No to disaggregation.
    DialogQueue d(
        {[](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok"))); },
         answer_yes(), [](GtkWidget *dlg) { click_response(dlg, GTK_RESPONSE_NO); }});
    EXPECT_EQ(add_dbnomics_data(vwin), 0);
    pump_events();
    ASSERT_EQ(d.seen.size(), 3u) << d.all();
    EXPECT_NE(d.seen[1].text.find("lower frequency"), std::string::npos) << d.all();
    EXPECT_NE(d.seen[2].text.find("Disaggregate EA19_1_0_0_0_ZUTN now?"), std::string::npos)
        << d.all();
  }
  // The answers leave no trace in the log: the lines equal those for an empty workspace.
  EXPECT_EQ(logged_command_lines(),
            (std::vector<std::string>{
                "open dbnomics", "data AMECO/ZUTN/EA19.1.0.0.0.ZUTN --name=EA19_1_0_0_0_ZUTN"}));
  const std::vector<double> want = dbn_fixture_values("series_EA19_ZUTN.json");
  int v = current_series_index(dataset, "EA19_1_0_0_0_ZUTN");
  ASSERT_GT(v, 0);
  for (int t = 0; t < 24; t++) {
    // 2015:1 is observation 0; each year's value stands in its four quarters
    const double w = want[t / 4];
    // The integer division repeats a value over four quarters: observations 4 to 7 all take
    // want[1], the value of 2016. A missing year makes four missing quarters.
    if (std::isnan(w)) {
      EXPECT_TRUE(std::isnan(dataset->values[v][t])) << t;
    } else {
      EXPECT_DOUBLE_EQ(dataset->values[v][t], w) << t;
    }
  }
  vemzo_viewer_destroy(vwin);
}

} // namespace
