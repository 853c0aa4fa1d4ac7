// The main window's menu state for each kind of dataset, read back from the
// UI manager; the series-list popups; the sample label, data label, window
// title and working-directory label.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>

#include "core/dataopen.h"
#include "core/vemzo_actions.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/support/test_support.h"
#include "tests/core/main_window_env.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// The fixture works on the program's own globals: dataset, data_status, datafile and the main
// window mdata. A test that left any of them filled would change the starting point of the next,
// so both SetUp and TearDown empty them. Tests go through load() for data and then read the result
// back from the widgets.
class MenuState : public ::testing::Test {
protected:
  // If the window can't be brought up, the fatal failure ends SetUp before clear_data() uses the
  // menus and labels, and gtest skips the test body.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    clear_data();
  }
  void TearDown() override { clear_data(); }

  static void clear_data() {
    // A restricted sample is put back to the full range first, so that the values are freed from
    // an unrestricted dataset.
    if (dataset_is_subsampled(dataset)) {
      restore_full_sample(dataset, nullptr);
    }
    free_Z(dataset);
    clear_datainfo(dataset, 0);
    // The status bits and the file name live outside the dataset, so freeing the series leaves
    // them as they were. They are reset before the menus and labels are brought up to date.
    data_status = 0;
    datafile[0] = '\0';
    dataset_menubar_state(FALSE);
    clear_sample_label();
  }

  // A dataset of nvar series (the constant included) and nobs observations
  // with the given calendar, registered as the data registration does it.
  static void load(int nvar, int nobs, int pd, const char *stobs, char structure) {
    // Loading starts from nothing, so a case in a table can follow another without its own
    // cleanup. The function returns void because the ASSERT macros leave it with a plain return.
    clear_data();
    ASSERT_EQ(dataset_allocate(dataset, nvar, nobs, 0), 0);
    // For a panel pd is the number of periods in each unit: 18 observations with pd 6 and 'S' make
    // 3 units. The letters used by the tests are 'T' for time series, 'S' for panels and 'X' for
    // cross-sections.
    ASSERT_EQ(simple_set_obs(dataset, pd, stobs, vemzo_opt(structure)), 0);
    // Series 0 is the constant, so filling starts at 1. The values are whole numbers that repeat
    // after seven observations: series 1 runs 1, 2, ... 7, 1, 2, and series 2 runs one higher.
    for (int v = 1; v < nvar; v++) {
      for (int t = 0; t < nobs; t++) {
        dataset->values[v][t] = t % 7 + v;
      }
    }
    data_status = DATA_LOADED;
    show_state();
  }

  // Kept apart from load() because a case that narrows or resamples the data afterwards has to
  // refresh the menus and the label again.
  static void show_state() {
    dataset_menubar_state(TRUE);
    set_sample_label(dataset);
  }

  static bool sensitive(const char *path) {
    // A path that isn't in the UI is recorded as a failure here. Without that check, a misspelt
    // path would pass wherever the table expects false.
    GtkAction *a = gtk_ui_manager_get_action(mdata->ui, path);
    EXPECT_NE(a, nullptr) << path;
    // This reads the action's own flag, which takes no account of its action group. A submenu and
    // the items in it therefore have to be checked by separate paths.
    return a != nullptr && gtk_action_get_sensitive(a);
  }

  static std::string sample_label() { return gtk_label_get_text(GTK_LABEL(mdata->status)); }
  static std::string data_label() {
    // The data label is reached through the "dlabel" key on the window object, where the sample
    // label has its own field in mdata.
    return gtk_label_get_text(GTK_LABEL(g_object_get_data(G_OBJECT(mdata->window), "dlabel")));
  }
};

using Expect = std::vector<std::pair<const char *, bool>>;

// One row of the sensitivity table. The setup is stored as a function so that it runs when its row
// is reached, not while the table is being built; all rows share the one global dataset.
struct StateCase {
  const char *name;
  std::function<void()> setup;
  // Only the paths listed here are checked for the case; a menu item left out of the list may be
  // in either state.
  Expect expect;
};

// Labels of a popup, separators as "--".
std::vector<std::string> popup_labels(GtkWidget *menu) {
  std::vector<std::string> out;
  // The list returned by GTK belongs to the caller but the widgets in it don't, so just the list
  // is freed at the end.
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    // A separator is a GtkMenuItem too, so it has to be picked out before the label is read.
    if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) {
      out.emplace_back("--");
    } else {
      out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
  }
  g_list_free(kids);
  return out;
}

// The match is on the whole label, ellipsis included: "Add difference" doesn't match "Add
// differences" or "Add difference...".
bool has(const std::vector<std::string> &v, const std::string &s) {
  for (const auto &x : v) {
    if (x == s) {
      return true;
    }
  }
  return false;
}

} // namespace

// Each row puts the global dataset into one state and compares the listed actions with it. Pairs
// of rows on either side of a limit pin that limit down: five observations turn the URTests menu
// off and six turn it on, and for panels the same holds for five and six periods per unit.
TEST_F(MenuState, SensitivityFollowsTheDataset) {
  const std::vector<StateCase> cases = {
      {"no data",
       [] { clear_data(); },
       {{"/menubar/File", true},
        {"/menubar/File/OpenDataMenu/OpenData", true},
        {"/menubar/File/NewData", true},
        {"/menubar/File/AppendData", false},
        {"/menubar/File/SaveData", false},
        {"/menubar/File/ClearData", false},
        {"/menubar/File/MailData", false},
        {"/menubar/Tools", true},
        {"/menubar/Help", true},
        {"/menubar/Data", false},
        {"/menubar/View", false},
        {"/menubar/Add", false},
        {"/menubar/Sample", false},
        {"/menubar/Variable", false},
        {"/menubar/Model", false},
        {"/menubar/View/IconView", false},
        {"/menubar/File/SessionFiles/SaveSession", false},
        {"/menubar/File/SessionFiles/SaveSessionAs", false}}},
      {"annual time series",
       [] { load(3, 51, 1, "1950", 'T'); },
       {{"/menubar/File/NewData", false},
        {"/menubar/File/AppendData", true},
        {"/menubar/File/SaveDataAs", true},
        {"/menubar/Data", true},
        {"/menubar/View", true},
        {"/menubar/Model", true},
        {"/menubar/View/GraphVars/TSPlot", true},
        {"/menubar/View/MultiPlots/MultiTS", true},
        {"/menubar/View/xcorrgm", true},
        {"/menubar/View/GraphVars/MapPlot", false},
        {"/menubar/Variable/VarTSPlot", true},
        {"/menubar/Variable/PanPlot", false},
        {"/menubar/Variable/URTests", true},
        {"/menubar/Variable/URTests/levinlin", false},
        {"/menubar/Variable/corrgm", true},
        {"/menubar/Variable/tdisagg", false},
        {"/menubar/Model/TSModels", true},
        {"/menubar/Model/TSModels/midasreg", true},
        {"/menubar/Data/DataCompact", false},
        {"/menubar/Data/DataExpand", true},
        {"/menubar/Data/DataSort", false},
        {"/menubar/Add/Time", true},
        {"/menubar/Add/Time/idxvals", true},
        {"/menubar/Add/Time/sdiff", false},
        {"/menubar/Add/Time/PeriodDums", false},
        {"/menubar/Add/Panel", false},
        {"/menubar/Add/RangeDum", true},
        {"/menubar/Model/PanelModels", false},
        {"/menubar/Sample/FullRange", false},
        {"/menubar/Data/DataStructure", true},
        {"/menubar/Data/DataTranspose", true}}},
      {"quarterly time series",
       [] { load(2, 40, 4, "1990:1", 'T'); },
       {{"/menubar/Data/DataCompact", true},
        {"/menubar/Data/DataExpand", true},
        {"/menubar/Variable/tdisagg", true},
        {"/menubar/Add/Time/sdiff", true},
        {"/menubar/Add/Time/PeriodDums", true}}},
      {"monthly time series",
       [] { load(2, 36, 12, "2000:01", 'T'); },
       {{"/menubar/Data/DataCompact", true},
        {"/menubar/Data/DataExpand", false},
        {"/menubar/Model/TSModels/midasreg", true}}},
      {"decennial time series",
       [] { load(2, 12, 10, "1900", 'T'); },
       {{"/menubar/Data/DataCompact", false}, {"/menubar/Model/TSModels/midasreg", false}}},
      {"time series of five observations",
       [] { load(2, 5, 1, "2001", 'T'); },
       {{"/menubar/Variable/URTests", false}, {"/menubar/Variable/corrgm", true}}},
      {"time series of six observations",
       [] { load(2, 6, 1, "2001", 'T'); },
       {{"/menubar/Variable/URTests", true}}},
      {"panel, 3 units of 6 periods",
       [] { load(2, 18, 6, "1:1", 'S'); },
       {{"/menubar/Variable/URTests", true},
        {"/menubar/Variable/URTests/levinlin", true},
        {"/menubar/Variable/URTests/fractint", false},
        {"/menubar/Variable/PanPlot", true},
        {"/menubar/Variable/VarTSPlot", false},
        {"/menubar/Variable/corrgm", false},
        {"/menubar/View/GraphVars/TSPlot", true},
        {"/menubar/View/xcorrgm", false},
        {"/menubar/Model/PanelModels", true},
        {"/menubar/Model/PanelModels/dpanel", true},
        {"/menubar/Model/LimdepModels/probit/reprobit", true},
        {"/menubar/Model/TSModels", false},
        {"/menubar/Add/Panel", true},
        {"/menubar/Add/RangeDum", false},
        {"/menubar/Add/Time", true},
        {"/menubar/Add/Time/idxvals", false},
        {"/menubar/Add/Time/PeriodDums", false},
        {"/menubar/Data/DataSort", false},
        {"/menubar/Data/DataTranspose", false},
        {"/menubar/Data/DataStructure", true}}},
      {"panel, 4 units of 5 periods",
       [] { load(2, 20, 5, "1:1", 'S'); },
       {{"/menubar/Variable/URTests", false},
        {"/menubar/Variable/URTests/levinlin", false},
        {"/menubar/Model/PanelModels/dpanel", true}}},
      {"annual time series after a panel",
       [] {
         // The panel comes first because it turns the fractint item off. The annual series loaded
         // after it must turn the item on again, which a row starting from a fresh state wouldn't
         // show.
         load(2, 18, 6, "1:1", 'S');
         load(2, 30, 1, "1990", 'T');
       },
       {{"/menubar/Variable/URTests/fractint", true}, {"/menubar/Variable/URTests", true}}},
      {"panel, 5 units of 2 periods",
       [] { load(2, 10, 2, "1:1", 'S'); },
       {{"/menubar/Model/PanelModels/dpanel", false}}},
      {"cross-section",
       [] { load(3, 30, 1, "1", 'X'); },
       {{"/menubar/Data", true},
        {"/menubar/Add/Time", false},
        {"/menubar/Add/Panel", false},
        {"/menubar/Add/RangeDum", true},
        {"/menubar/Variable/URTests", false},
        {"/menubar/Variable/corrgm", false},
        {"/menubar/Variable/Filter", false},
        {"/menubar/Variable/VarTSPlot", false},
        {"/menubar/View/GraphVars/TSPlot", false},
        {"/menubar/View/xcorrgm", false},
        {"/menubar/Model/TSModels", false},
        {"/menubar/Model/TSMulti", false},
        {"/menubar/Model/PanelModels", false},
        {"/menubar/Data/DataSort", true},
        {"/menubar/Data/DataCompact", false},
        {"/menubar/Data/DataExpand", false},
        {"/menubar/Data/DataTranspose", true},
        {"/menubar/Sample/FullRange", false},
        {"/menubar/Sample/PermaSample", false}}},
      {"sub-sampled range",
       [] {
         // 51 annual observations from 1950 end in 2000, and 1960 to 1990 keeps 31 of them, enough
         // for URTests to stay on while the items that need the full dataset go off.
         load(2, 51, 1, "1950", 'T');
         ASSERT_EQ(set_sample("1960", "1990", dataset, 0), 0);
         // load() set the menus for the full range, so they are worked out again now that the
         // sample is narrower.
         show_state();
       },
       {{"/menubar/Sample/FullRange", true},
        {"/menubar/Sample/PermaSample", true},
        {"/menubar/Data/DataStructure", false},
        {"/menubar/Data/DataTranspose", false},
        {"/menubar/Variable/URTests", true}}},
      {"sub-sample of five observations",
       [] {
         // The dataset has 51 observations but 1960 to 1964 leaves 5. URTests is expected to be
         // off, so the limit applies to the current sample and not to the length of the dataset.
         load(2, 51, 1, "1950", 'T');
         ASSERT_EQ(set_sample("1960", "1964", dataset, 0), 0);
         show_state();
       },
       {{"/menubar/Variable/URTests", false}, {"/menubar/Sample/FullRange", true}}},
      {"resampled dataset",
       [] {
         load(2, 30, 1, "1", 'X');
         ASSERT_EQ(dataset_resample(dataset, 30, 7), 0);
         // A resampled dataset is told from an ordinary sub-sample by this special mask value. The
         // full range can be restored in both, but PermaSample is offered only for the ordinary
         // one, so the row first makes sure that the marker is there.
         ASSERT_EQ(dataset->subsample_mask, RESAMPLED_MASK);
         show_state();
       },
       {{"/menubar/Sample/FullRange", true}, {"/menubar/Sample/PermaSample", false}}},
  };
  for (const auto &c : cases) {
    // The trace puts the case name on failures raised inside the setup function too, where the
    // message of the loop below doesn't reach.
    SCOPED_TRACE(c.name);
    c.setup();
    for (const auto &[path, on] : c.expect) {
      // EXPECT lets the loop go on, so one run lists all the wrong items of a case and of the
      // cases after it.
      EXPECT_EQ(sensitive(path), on) << c.name << ": " << path;
    }
  }
}

// Checks three functions that act on the same menus in turn: dataset_menubar_state() turns View
// off, iconview_menubar_state() turns it on again without data, and main_menus_enable() overrides
// whole menus.
TEST_F(MenuState, ClearingDataKeepsTheViewMenuWhileTheSessionHoldsObjects) {
  load(2, 10, 1, "2000", 'T');
  // A session with saved objects keeps View usable after the data go.
  data_status = 0;
  // The menus follow the argument given here: the dataset itself is still allocated, and is freed
  // by TearDown.
  dataset_menubar_state(FALSE);
  EXPECT_FALSE(sensitive("/menubar/View"));
  iconview_menubar_state(TRUE);
  EXPECT_TRUE(sensitive("/menubar/View"));
  EXPECT_TRUE(sensitive("/menubar/View/IconView"));
  EXPECT_TRUE(sensitive("/menubar/File/NewData"));
  // File and Tools stay on even when no data are loaded, so finding them off shows that this call
  // reaches further than the data menus.
  main_menus_enable(FALSE);
  for (const char *m : {"/menubar/File", "/menubar/Tools", "/menubar/Data", "/menubar/Model"}) {
    EXPECT_FALSE(sensitive(m)) << m;
  }
  main_menus_enable(TRUE);
  EXPECT_TRUE(sensitive("/menubar/File"));
}

TEST_F(MenuState, VariableLabelsNeedASeriesOtherThanALoneIndex) {
  GtkWidget *data_menu = gtk_ui_manager_get_widget(mdata->ui, "/menubar/Data");
  ASSERT_NE(data_menu, nullptr);
  // nvar counts the constant. One series means the constant alone, two with the name "index" a
  // lone index, and three an index with another series beside it, which is enough to turn the item
  // on.
  struct {
    int nvar;
    const char *name1;
    bool on;
  } cases[] = {{1, nullptr, false}, {2, "index", false}, {2, "price", true}, {3, "index", true}};
  for (const auto &c : cases) {
    load(c.nvar, 10, 1, "1", 'X');
    // With nvar 1 there is no series 1 to rename, which is what the null name stands for.
    if (c.name1 != nullptr) {
      ASSERT_EQ(dataset_rename_series(dataset, 1, c.name1), 0);
    }
    // Opening the Data menu runs the check.
    gtk_menu_item_activate(GTK_MENU_ITEM(data_menu));
    EXPECT_EQ(sensitive("/menubar/Data/VarLabels"), c.on)
        << c.nvar << " " << (c.name1 ? c.name1 : "");
  }
}

TEST_F(MenuState, FlipOnAnUnknownPathIsReportedAndHarmless) {
  // The capture has to be in place before the calls, since the message goes straight to stderr.
  StderrCapture cap;
  flip(mdata->ui, "/menubar/Data/NoSuchThing", FALSE);
  flip(nullptr, "/menubar/Data", FALSE);
  std::string err = cap.finish();
  // Comparing the whole captured text also covers the second call: a null UI manager must add no
  // message of its own.
  EXPECT_EQ(err, "Failed to flip state of \"/menubar/Data/NoSuchThing\"\n");
}

TEST_F(MenuState, EveryActionIsInTheMenusWithTheCodeAddedItemsInPlace) {
  GList *groups = gtk_ui_manager_get_action_groups(mdata->ui);
  ASSERT_NE(groups, nullptr);
  // The group is taken from the end of the manager's list, so its name is checked before its
  // actions are counted. The list of groups belongs to the manager and isn't freed.
  GtkActionGroup *main_group = GTK_ACTION_GROUP(g_list_last(groups)->data);
  EXPECT_STREQ(gtk_action_group_get_name(main_group), "Actions");
  GList *actions = gtk_action_group_list_actions(main_group);
  // The count is exact: adding or removing an action in this group means changing the number here.
  EXPECT_EQ(g_list_length(actions), 260u);
  std::vector<std::string> unplaced;
  for (GList *l = actions; l != nullptr; l = l->next) {
    // The proxies are the widgets that show an action, so an empty list means that the action was
    // defined but never placed in a menu or toolbar. This list belongs to the action and must not
    // be freed, unlike the list of actions.
    GSList *proxies = gtk_action_get_proxies(GTK_ACTION(l->data));
    if (proxies == nullptr) {
      unplaced.emplace_back(gtk_action_get_name(GTK_ACTION(l->data)));
    }
  }
  g_list_free(actions);
  // The message is evaluated only when the expectation fails, and then the vector has at least one
  // name, so front() is valid.
  EXPECT_TRUE(unplaced.empty()) << "not in any menu: " << unplaced.front();

  // Lookup by full path also fails when an item exists but sits in another menu.
  for (const char *path : {"/menubar/Tools/Preferences/MenuFont", "/menubar/Variable/X12A",
                           "/menubar/Variable/Tramo", "/menubar/File/NewInstance"}) {
    EXPECT_NE(gtk_ui_manager_get_action(mdata->ui, path), nullptr) << path;
  }
  GtkWidget *dbn = gtk_ui_manager_get_widget(mdata->ui, "/menubar/Help/vemzoDBN");
  ASSERT_NE(dbn, nullptr);
  char *tip = gtk_widget_get_tooltip_text(dbn);
  EXPECT_STREQ(tip, "International data access");
  g_free(tip);
  GtkAction *sel = gtk_ui_manager_get_action(mdata->ui, "/menubar/Data/DataSelectAll");
  ASSERT_NE(sel, nullptr);
  // The path is made of the group name checked above and the action name, and the accelerator map
  // is keyed by it. Renaming either one would detach the shortcut.
  EXPECT_STREQ(gtk_action_get_accel_path(sel), "<Actions>/Actions/DataSelectAll");
  GtkAccelKey key;
  // The key is filled in only when the entry is found, so a missing entry stops the test before
  // the fields are read.
  ASSERT_TRUE(gtk_accel_map_lookup_entry("<Actions>/Actions/DataSelectAll", &key));
  EXPECT_EQ(key.accel_key, static_cast<guint>(GDK_KEY_a));
  EXPECT_EQ(key.accel_mods, GDK_CONTROL_MASK);
}

// Uses a local Dataset and no fixture, because get_pd_string() gets what it needs from the dataset
// passed to it.
TEST(PdString, NamesEveryPeriodicity) {
  Dataset d;
  datainfo_init(&d);
  EXPECT_STREQ(get_pd_string(nullptr), "Undated");
  // The structure decides first: with 0 or 3 the result is "Undated" whatever the frequency, and
  // with 2 it is "Panel". With 1 the frequency picks the name, and an unlisted one such as 3 gives
  // "Unknown". Daily data also depend on the start number, where 1 means undated, and on the
  // marker kind, which adds "incomplete".
  struct {
    int structure, pd;
    double start;
    char markers;
    const char *want;
  } cases[] = {
      {0, 1, 1, 0, "Undated"},
      {3, 5, 1, 0, "Undated"},
      {6, 3, 1, 0, "Time series"},
      {2, 4, 1.1, 0, "Panel"},
      {1, 1, 1950, 0, "Annual"},
      {1, 4, 1950.1, 0, "Quarterly"},
      {1, 10, 1900, 0, "Decennial"},
      {1, 12, 1950.01, 0, "Monthly"},
      {1, 24, 1.01, 0, "Hourly"},
      {1, 52, 738000, 0, "Weekly"},
      {1, 3, 1, 0, "Unknown"},
      {1, 5, 738000, 0, "Daily (5 days)"},
      {1, 6, 1, 0, "Daily (6 days, undated)"},
      {1, 7, 738000, MARKERS_DAILY_DATES, "Daily (7 days, incomplete)"},
  };
  for (const auto &c : cases) {
    // Only these four fields change from row to row; the others stay as datainfo_init() left them.
    d.structure = c.structure;
    d.frequency = c.pd;
    d.start_number = c.start;
    d.marker_kind = c.markers;
    EXPECT_STREQ(get_pd_string(&d), c.want) << c.structure << "/" << c.pd;
  }
}

TEST_F(MenuState, SampleLabelTexts) {
  // 51 annual observations starting in 1950 end in 1950 + 50 = 2000, the second date in the label.
  load(2, 51, 1, "1950", 'T');
  EXPECT_EQ(sample_label(), "Annual: Full range 1950 - 2000");
  ASSERT_EQ(set_sample("1960", "1990", dataset, 0), 0);
  // set_sample() changes the dataset; the label shows the new range after this call.
  set_sample_label(dataset);
  EXPECT_EQ(sample_label(), "Annual: Full range 1950 - 2000; sample 1960 - 1990");

  // 40 quarters are ten full years, so a start in 1990:1 ends in 1999:4.
  load(2, 40, 4, "1990:1", 'T');
  EXPECT_EQ(sample_label(), "Quarterly: Full range 1990:1 - 1999:4");

  // 18 observations in units of 6 periods give 3 units, hence the last observation 3:6.
  load(2, 18, 6, "1:1", 'S');
  EXPECT_EQ(sample_label(), "Panel: Full range 1:1 - 3:6 (unit:period)");

  // A panel whose time dimension is annual from 2000.
  dataset->panel_time_frequency = 1;
  // With a start of 2000 and six periods per unit, the time dimension runs from 2000 to 2005. The
  // restricted label uses those years in place of the period numbers 1 to 6.
  dataset->panel_time_start = 2000;
  ASSERT_EQ(set_sample("2:1", "3:6", dataset, 0), 0);
  set_sample_label(dataset);
  EXPECT_EQ(sample_label(), "Panel: units 2:3, time 2000:2005");

  // Dated weekly data: the dates, and no "Full range" part when restricted.
  load(2, 10, 52, "2024-01-01", 'T');
  // The tenth weekly observation is 9 x 7 = 63 days after the first, which in the leap year 2024
  // is 4 March.
  EXPECT_EQ(sample_label(), "Weekly: Full range 2024-01-01 - 2024-03-04");
  ASSERT_EQ(set_sample("2024-01-15", "2024-02-05", dataset, 0), 0);
  set_sample_label(dataset);
  EXPECT_EQ(sample_label(), "Weekly; sample 2024-01-15 - 2024-02-05");

  // A cross-section restricted by a condition.
  load(2, 10, 1, "1", 'X');
  // The mask has one entry for each observation and six of them are 1, at positions 0, 2, 4, 6, 8
  // and 9, so the label must say n = 6.
  char mask[10] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 1};
  ASSERT_EQ(restrict_sample_from_mask(mask, dataset, 0), 0);
  set_sample_label(dataset);
  EXPECT_EQ(sample_label(), "Undated: Full range n = 10; current sample n = 6");
}

TEST_F(MenuState, DataLabelShowsTheFileAndItsState) {
  load(2, 10, 1, "1", 'X');
  EXPECT_EQ(data_label(), " No datafile loaded ");
  // The bit is added to DATA_LOADED. With no file name set, modified data are shown as unsaved.
  data_status |= DATA_MODIFIED;
  set_sample_label(dataset);
  EXPECT_EQ(data_label(), " Unsaved data ");
  // The label shows only the last part of the path, and the star after it comes from the modified
  // bit still set above.
  g_strlcpy(datafile, "/home/u/data/prices.vmd", MAXLEN);
  set_sample_label(dataset);
  EXPECT_EQ(data_label(), " prices.vmd *");
  // Plain assignment drops the modified bit, so the star must go while the name stays.
  data_status = DATA_LOADED;
  set_sample_label(dataset);
  EXPECT_EQ(data_label(), " prices.vmd");
  data_status = DATA_LOADED | DATA_SESSION;
  set_sample_label(dataset);
  EXPECT_EQ(data_label(), " Imported prices.vmd");
  // datafile and data_status are still set here, so the label goes back to its empty text because
  // of this call and not because the state changed.
  clear_sample_label();
  EXPECT_EQ(data_label(), " No datafile loaded ");
  EXPECT_EQ(sample_label(), "");
}

// The number appears from the second instance on: 0 and 1 give no number, 2 gives "(2)". The star
// belongs to the session name, so a modified state without a name leaves the title plain.
TEST(WindowTitle, InstanceNumberSessionAndModifiedMark) {
  struct {
    const char *name;
    gboolean modified;
    int k;
    const char *want;
  } cases[] = {
      {nullptr, FALSE, 0, "vemzo"},
      {nullptr, TRUE, 1, "vemzo"},
      {nullptr, FALSE, 2, "vemzo (2)"},
      {"work.vemzo", FALSE, 1, "vemzo: session work.vemzo"},
      {"work.vemzo", TRUE, 1, "vemzo: session work.vemzo *"},
      {"work.vemzo", TRUE, 2, "vemzo (2): session work.vemzo *"},
  };
  for (const auto &c : cases) {
    // The returned title is a new string that the caller frees with g_free().
    char *t = main_window_title_text(c.name, c.modified, c.k);
    EXPECT_STREQ(t, c.want);
    g_free(t);
  }
}

TEST_F(MenuState, ClosingTheSessionResetsTheTitle) {
  // A modified, named session gives the longest title, so both the name and the star have to
  // disappear when the session is closed.
  set_main_window_title("work.vemzo", TRUE);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(mdata->window)), "vemzo: session work.vemzo *");
  session_menu_state(FALSE);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(mdata->window)), "vemzo");
}

TEST(WorkdirLabel, CutsLongPathsOnCharactersAndEscapes) {
  // Parses the markup back into the text the user sees. Parsing fails on an unescaped & or <, so
  // each use of this helper checks the escaping as well as the text.
  auto plain = [](const char *dir, int embedded) {
    char *m = workdir_label_markup(dir, embedded);
    char *text = nullptr;
    EXPECT_TRUE(pango_parse_markup(m, -1, 0, nullptr, &text, nullptr, nullptr)) << m;
    std::string s = text != nullptr ? text : "";
    g_free(text);
    g_free(m);
    return s;
  };
  EXPECT_EQ(plain("/home/u/work/", 0), "/home/u/work");
  EXPECT_EQ(plain("/home/u/R&D <2024>", 0), "/home/u/R&D <2024>");
  // 56 characters is the longest path shown whole. One more and it is cut to 53 plus three dots,
  // which is 56 again; for an embedded label the cut leaves 29 plus three dots, 32 in all.
  std::string exact(56, 'a');
  EXPECT_EQ(plain(exact.c_str(), 0), exact);
  std::string longer(57, 'a');
  EXPECT_EQ(plain(longer.c_str(), 0), std::string(53, 'a') + "...");
  EXPECT_EQ(plain(longer.c_str(), 1), std::string(29, 'a') + "...");
  // 60 two-byte characters: the cut counts characters, not bytes.
  std::string accents;
  // Each character takes two bytes, so 60 of them are 120 bytes and the 53 kept are 106. A cut
  // after 53 bytes would fall inside a character and leave invalid UTF-8.
  for (int i = 0; i < 60; i++) {
    accents += "\xc3\xa9";
  }
  std::string want;
  for (int i = 0; i < 53; i++) {
    want += "\xc3\xa9";
  }
  EXPECT_EQ(plain(accents.c_str(), 0), want + "...");
  // The colour is part of the markup and is lost in the parsed text, so this check reads the raw
  // string.
  char *m = workdir_label_markup("/tmp", 0);
  EXPECT_TRUE(g_str_has_prefix(m, "<span color=\"")) << m;
  g_free(m);
}

// The series that qualify hold whole numbers, negative ones included, with some value repeated. A
// fraction, a constant series or just two observations rule a series out, and a missing value is
// passed over. A 0/1 series qualifies only when it is marked as discrete.
TEST_F(MenuState, DummifiableSeries) {
  struct {
    std::vector<double> x;
    bool discrete;
    bool want;
  } cases[] = {
      {{1, 2, 2}, false, true},      {{1, 2, 1.5}, false, false},  {{0, 1, 1, 0}, false, false},
      {{0, 1, 1, 0}, true, true},    {{3, 3, 3, 3}, false, false}, {{1, 2}, false, false},
      {{1, NAN, 2, 2}, false, true}, {{1, 2, 3e10}, false, false}, {{-1, -2, -2}, false, true},
  };
  for (const auto &c : cases) {
    // The number of values sets the length of the dataset, so the data are loaded anew for each
    // row and the default values then overwritten.
    int n = static_cast<int>(c.x.size());
    load(2, n, 1, "1", 'X');
    for (int t = 0; t < n; t++) {
      dataset->values[1][t] = c.x[t];
    }
    // The mark is set explicitly in both directions, so a row doesn't depend on what a new series
    // starts with.
    series_set_discrete(dataset, 1, c.discrete);
    EXPECT_EQ(series_is_dummifiable(1) != 0, c.want) << ::testing::PrintToString(c.x);
  }
}

// Builds the popup for a numeric and a string-valued series in a cross-section, then for a
// quarterly and a panel series, and compares which items are left in.
TEST_F(MenuState, SingleSeriesPopupFitsTheSeries) {
  load(3, 12, 1, "1", 'X');
  const char *strs[] = {"a", "b"};
  for (int t = 0; t < 12; t++) {
    // The values alternate between 1 and 2, which are positions in the string table counted from
    // 1: 1 stands for "a" and 2 for "b".
    dataset->values[2][t] = t % 2 + 1;
  }
  ASSERT_EQ(series_set_string_table(dataset, 2, strs, 2), 0);

  GtkWidget *num = build_var_popup(1);
  auto n = popup_labels(num);
  EXPECT_TRUE(has(n, "Summary statistics"));
  EXPECT_FALSE(has(n, "Show string table"));
  // Cross-section: boxplot, no time-series items, no map items.
  EXPECT_TRUE(has(n, "Boxplot"));
  EXPECT_FALSE(has(n, "Time series plot"));
  EXPECT_FALSE(has(n, "Correlogram"));
  EXPECT_FALSE(has(n, "Display map..."));
  EXPECT_FALSE(has(n, "Add difference"));
  // No two separators in a row, and none first.
  ASSERT_FALSE(n.empty());
  EXPECT_NE(n.front(), "--");
  // Items that don't fit the series are left out, which could leave two separators together. Each
  // entry is compared with the one before it, so the loop starts at 1.
  for (size_t i = 1; i < n.size(); i++) {
    EXPECT_FALSE(n[i] == "--" && n[i - 1] == "--") << i;
  }
  gtk_widget_destroy(num);

  GtkWidget *str = build_var_popup(2);
  auto s = popup_labels(str);
  // For a string-valued series the string table takes the place of the summary statistics; the
  // numeric series above shows the reverse.
  EXPECT_FALSE(has(s, "Summary statistics"));
  EXPECT_TRUE(has(s, "Show string table"));
  gtk_widget_destroy(str);

  // Loading replaces the whole dataset, so series 1 is a new one and the string table of the
  // cross-section is gone.
  load(2, 20, 4, "2000:1", 'T');
  GtkWidget *ts = build_var_popup(1);
  auto t = popup_labels(ts);
  for (const char *item : {"Time series plot", "Correlogram", "Periodogram", "Add difference",
                           "Add percent change...", "Add index values..."}) {
    EXPECT_TRUE(has(t, item)) << item;
  }
  EXPECT_FALSE(has(t, "Boxplot"));
  EXPECT_FALSE(has(t, "Panel plot..."));
  gtk_widget_destroy(ts);

  // A panel has its own plot item, and neither the plain time series plot nor the boxplot is
  // offered beside it.
  load(2, 18, 6, "1:1", 'S');
  GtkWidget *pan = build_var_popup(1);
  auto p = popup_labels(pan);
  for (const char *item : {"Panel plot...", "Add time mean...", "Add cross-sectional mean..."}) {
    EXPECT_TRUE(has(p, item)) << item;
  }
  EXPECT_FALSE(has(p, "Time series plot"));
  EXPECT_FALSE(has(p, "Boxplot"));
  gtk_widget_destroy(pan);
}

TEST_F(MenuState, SelectionAndMidasPopups) {
  load(4, 12, 1, "1", 'X');
  // The first element of a list is the number of series that follow, so this one selects series 1
  // and 2.
  int list[] = {2, 1, 2};
  GtkWidget *m = build_selection_popup_for(list);
  auto sel = popup_labels(m);
  for (const char *item :
       {"Display values", "Correlation matrix", "Collinearity", "XY scatterplot", "Add logs",
        "Add differences", "Define list", "Define new variable..."}) {
    EXPECT_TRUE(has(sel, item)) << item;
  }
  EXPECT_FALSE(has(sel, "Time series plot"));
  EXPECT_FALSE(has(sel, "Cross-correlogram"));
  EXPECT_FALSE(has(sel, "Frequency distribution"));
  gtk_widget_destroy(m);

  // Annual data holding a quarterly series as a MIDAS group of four.
  load(5, 10, 1, "2000", 'T');
  series_set_midas_anchor(dataset, 1, 1);
  series_set_midas_freq(dataset, 1, 4);
  for (int v = 1; v <= 4; v++) {
    // The periods run downwards within the group: series 1 gets 5 - 1 = 4 and series 4 gets 1.
    // Together with the anchor on series 1 and the frequency 4, this marks series 1 to 4 as one
    // complete group.
    series_set_midas_period(dataset, v, 5 - v);
  }
  int group[] = {4, 1, 2, 3, 4};
  GtkWidget *mid = build_selection_popup_for(group);
  std::vector<std::string> want = {
      "Display values",         "Time series plot", "Add logs...",     "Add differences...", "--",
      "Display components",     "Plot components",  "Edit components", "Delete components",  "--",
      "Define new variable...", "Define list"};
  // Compares the full list, so the order of the items and the places of the separators count too.
  EXPECT_EQ(popup_labels(mid), want);
  gtk_widget_destroy(mid);

  // Part of the group is an ordinary selection.
  int part[] = {2, 1, 2};
  GtkWidget *ord = build_selection_popup_for(part);
  auto o = popup_labels(ord);
  EXPECT_TRUE(has(o, "Cross-correlogram"));
  EXPECT_TRUE(has(o, "Time series plot"));
  EXPECT_FALSE(has(o, "Display components"));
  gtk_widget_destroy(ord);
}

TEST_F(MenuState, ScreenshotOfTheMainWindowWithQuarterlyData) {
  load(3, 40, 4, "1990:1", 'T');
  ASSERT_EQ(dataset_rename_series(dataset, 1, "gdp"), 0);
  ASSERT_EQ(dataset_rename_series(dataset, 2, "cpi"), 0);
  series_set_label(dataset, 1, "real output, billions");
  g_strlcpy(datafile, "/home/u/data/macro.vmd", MAXLEN);
  ASSERT_EQ(set_sample("1995:1", "1999:4", dataset, 0), 0);
  // The list is filled after the series have been renamed, labelled and restricted, so the picture
  // shows the final names.
  populate_varlist();
  set_sample_label(dataset);
  EXPECT_EQ(sample_label(), "Quarterly: Full range 1990:1 - 1999:4; sample 1995:1 - 1999:4");
  EXPECT_EQ(data_label(), " macro.vmd");
  gtk_window_move(GTK_WINDOW(mdata->window), 20, 20);
  pump_events();
  // The pause of 0.2 seconds leaves time for the window to be moved and drawn; the second pump
  // handles the events that came in meanwhile, before the picture is taken.
  g_usleep(200000);
  pump_events();
  std::string path = take_screenshot("main-window-quarterly-subsample");
  EXPECT_FALSE(path.empty());
  // TearDown frees the dataset but doesn't touch the series list, so the rows filled in above are
  // removed here.
  clear_varlist(mdata->listbox);
}

// A single underscore marks the mnemonic and is dropped, a double one stands for a real
// underscore, and trailing dots are removed. With no label, or when nothing is left of it, the
// action's name is used.
TEST(NotAvailable, NamesTheItemAsTheMenuShowsIt) {
  struct {
    const char *name, *label, *want;
  } cases[] = {
      {"ols", "_Ordinary Least Squares...", "Ordinary Least Squares"},
      {"x", "Set _missing value code...", "Set missing value code"},
      {"y", "snake__case _name", "snake_case name"},
      {"NistBasic", nullptr, "NistBasic"},
      {"Dots", "...", "Dots"},
  };
  for (const auto &c : cases) {
    GtkAction *a = gtk_action_new(c.name, c.label, nullptr, nullptr);
    char *s = action_display_name(a);
    EXPECT_STREQ(s, c.want) << c.name;
    g_free(s);
    // The action was never added to a group, so the reference from gtk_action_new() is the only
    // one to give back.
    g_object_unref(a);
  }
}
