// Series views under Xvfb: the orders the values are sorted in, the own
// number format, the toolbar's choice of operations, and a view whose
// dataset changed under it.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "data/ssheet.h"
#include "core/base_utils.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/seriesview.h"
#include "windows/viewers.h"

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

namespace {

// Reduces the points to their observation numbers, so that an order can be compared with plain
// equality. Comparing the values would not work, since NAN is unequal to itself.
std::vector<int> obs_of(const std::vector<SeriesPoint> &p) {
  std::vector<int> out;
  for (const SeriesPoint &s : p) {
    out.push_back(s.obs);
  }
  return out;
}

TEST(SeriesPoints, OrdersPutMissingValuesLastAscendingAndFirstDescending) {
  // Two missing values and two equal ones (3.0 at observations 0 and 3) are there to pin down ties
  // as well as the order.
  const std::vector<SeriesPoint> points = {{0, 3.0}, {1, NAN}, {2, -1.5},
                                           {3, 3.0}, {4, NAN}, {5, 0.25}};
  // Ties stay in observation order both ways: ascending ends with 1, 4 and descending begins with
  // them, and 0 comes before 3 in both lists. Descending is therefore not ascending read
  // backwards.
  struct Case {
    SeriesOrder order;
    std::vector<int> obs;
  } cases[] = {
      {SERIES_ASCENDING, {2, 5, 0, 3, 1, 4}},
      {SERIES_DESCENDING, {1, 4, 0, 3, 5, 2}},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case, so that the second order does not start from the result of the
    // first.
    std::vector<SeriesPoint> p = points;
    series_points_sort(p.data(), static_cast<int>(p.size()), c.order);
    EXPECT_EQ(obs_of(p), c.obs) << c.order;
    // Sorting back works from the observation numbers kept in the points, so it needs no copy of
    // the first arrangement.
    series_points_sort(p.data(), static_cast<int>(p.size()), SERIES_ORIGINAL);
    EXPECT_EQ(obs_of(p), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

// Annual data 2001-2006: x with a missing value, z after it.
class SeriesViews : public ViewerFixture {
protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    // The program reads its data through the global dataset, so the pointer found here is kept and
    // put back in TearDown.
    saved_ = dataset;
    // Four series of six observations. Series 0 is left as created; 1 to 3 are named and filled
    // below, which makes x number 2 and z number 3 throughout the tests.
    d_ = create_new_dataset(4, 6, 0);
    ASSERT_NE(d_, nullptr);
    dataset_rename_series(d_, 1, "w");
    dataset_rename_series(d_, 2, "x");
    dataset_rename_series(d_, 3, "z");
    // Frequency 1 starting in 2001: index t stands for the year 2001 + t, so the missing x at t =
    // 1 is the line for 2002.
    ASSERT_EQ(simple_set_obs(d_, 1, "2001", vemzo_opt('T')), 0);
    const double x[] = {1.5, NAN, -2.25, 10, 3.14159, 0.5};
    for (int t = 0; t < 6; t++) {
      d_->values[1][t] = t;
      d_->values[2][t] = x[t];
      d_->values[3][t] = 100 - t;
    }
    // The global is switched after the assertions above, so a failed setup leaves it on the saved
    // dataset.
    dataset = d_;
  }
  void TearDown() override {
    // The base teardown runs while dataset still points at d_. The global is then moved back
    // before d_ is destroyed, so it is not left pointing at freed memory.
    ViewerFixture::TearDown();
    dataset = saved_;
    destroy_dataset(d_);
  }
  // The series view of x as the program opens it.
  ViewerWindow *open_view(int v) {
    // The standard listing is printed to a buffer first and the viewer is opened on that text;
    // series_view_connect then ties the window to series v, which the sort, format and refresh
    // calls depend on.
    PrintBuffer *prn = nullptr;
    EXPECT_EQ(bufopen(&prn), 0);
    // Lists carry their length in element 0, so this is one member, the series v.
    int list[] = {1, v};
    printdata(list, nullptr, dataset, vemzo_opt('O'), prn);
    ViewerWindow *vwin = view_buffer(prn, 36, 400, "vemzo: x", ROLE_SERIES_VIEW, nullptr);
    series_view_connect(vwin, v);
    viewers.push_back(vwin);
    pump_events();
    return vwin;
  }
  Dataset *d_ = nullptr;
  Dataset *saved_ = nullptr;
};

// Chooses the radio labelled choice in the next dialog and clicks OK.
void choose_in_next_dialog(const std::string &choice) {
  // The answer has to be registered before the call that opens the dialog. This function has
  // returned by the time the callback runs, so choice is captured by value; a reference would
  // dangle.
  on_next_dialog([choice](GtkWidget *dlg) {
    GtkWidget *radio = find_button(dlg, choice);
    if (radio != nullptr) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
    }
    GtkWidget *ok = find_button(dlg, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
  });
}

// The format dialog answered: "Show" with digits in the given kind, or the
// standard format.
void format_in_next_dialog(bool show, int digits, int kind) {
  // Everything is captured by value for the same reason as above. With show false the digits and
  // kind are ignored, which is why callers pass 0, 0 for the standard format.
  on_next_dialog([=](GtkWidget *dlg) {
    GtkWidget *radio = widget_named(dlg, show ? "format-show" : "format-standard");
    ASSERT_NE(radio, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
    if (show) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "format-digits")), digits);
      // Going by the texts expected below, kind 1 counts decimals (4 turns 1.5 into 1.5000) and
      // kind 0 counts significant figures (3 turns 1.5 into 1.50).
      gtk_combo_box_set_active(GTK_COMBO_BOX(widget_named(dlg, "format-kind")), kind);
    }
    GtkWidget *ok = find_button(dlg, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
  });
}

// Written out by hand: labels padded to 5, values right-aligned in 13.
const char *x_4f_original = "\n"
                            "                 x\n"
                            "\n"
                            "2001        1.5000\n"
                            "2002 \n"
                            "2003       -2.2500\n"
                            "2004       10.0000\n"
                            "2005        3.1416\n"
                            "2006        0.5000\n";

// One view goes through sorting and formatting in turn, and each step starts from the state the
// step before left. The steps cannot be reordered without changing the expected texts.
TEST_F(SeriesViews, SortAndReformatThroughTheirDialogs) {
  ViewerWindow *vwin = open_view(2);
  const std::string standard = window_text(vwin);
  // Makes sure that the standard text shows x in full, so that it differs from the four-decimal
  // text and the comparisons with standard mean something.
  ASSERT_NE(standard.find("3.14159"), std::string::npos);

  // "Original order" on a view never sorted leaves the text alone
  choose_in_next_dialog("Original order");
  series_view_toggle_sort(nullptr, vwin);
  pump_events();
  EXPECT_EQ(window_text(vwin), standard);

  format_in_next_dialog(true, 4, 1);
  series_view_format_dialog(vwin);
  pump_events();
  // Four decimals round 3.14159 to 3.1416. The missing 2002 keeps its padded label and has no
  // number after it.
  EXPECT_EQ(window_text(vwin), x_4f_original);

  choose_in_next_dialog("Descending");
  series_view_toggle_sort(nullptr, vwin);
  pump_events();
  // The order changes and the four-decimal format stays: the missing 2002 comes first, then 10,
  // 3.14159, 1.5, 0.5 and -2.25.
  EXPECT_EQ(window_text(vwin), "\n"
                               "                 x\n"
                               "\n"
                               "2002 \n"
                               "2004       10.0000\n"
                               "2005        3.1416\n"
                               "2001        1.5000\n"
                               "2006        0.5000\n"
                               "2003       -2.2500\n");
  EXPECT_EQ(series_view_is_sorted(vwin), 1);

  choose_in_next_dialog("Ascending");
  series_view_toggle_sort(nullptr, vwin);
  pump_events();
  std::string asc = window_text(vwin);
  // The missing value's line ends in a blank and a newline. With both trimmed off, the text ends
  // in the bare label, and the last newline left is the one just before it.
  asc.erase(asc.find_last_not_of("\n ") + 1);
  EXPECT_LT(asc.find("2003"), asc.find("2006"));
  // the missing value last, as a label-only line
  EXPECT_GT(asc.find("2002"), asc.find("2004"));
  EXPECT_EQ(asc.substr(asc.rfind('\n') + 1, 4), "2002");

  // back to the standard display: the values in observation order again
  format_in_next_dialog(false, 0, 0);
  series_view_format_dialog(vwin);
  pump_events();
  // Choosing the standard format drops the sort along with the digits, so the text equals the one
  // the view opened with and is_sorted falls back to 0.
  EXPECT_EQ(window_text(vwin), standard);
  EXPECT_EQ(series_view_is_sorted(vwin), 0);
}

TEST_F(SeriesViews, SignificantFiguresKeepTrailingZeros) {
  ViewerWindow *vwin = open_view(2);
  format_in_next_dialog(true, 3, 0);
  series_view_format_dialog(vwin);
  pump_events();
  const std::string text = window_text(vwin);
  // %#13.3g of 1.5, 10 and 3.14159
  EXPECT_NE(text.find("2001          1.50\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2004          10.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2005          3.14\n"), std::string::npos) << text;
}

TEST_F(SeriesViews, FormatDigitsStayBetweenOneAndFifteen) {
  ViewerWindow *vwin = open_view(2);
  std::vector<double> seen;
  // The callback writes to a local of the test by reference, which holds because the dialog opens
  // and closes before the test returns.
  on_next_dialog([&](GtkWidget *dlg) {
    GtkSpinButton *spin = GTK_SPIN_BUTTON(widget_named(dlg, "format-digits"));
    for (double v : {0.0, 16.0, 40.0, -3.0}) {
      gtk_spin_button_set_value(spin, v);
      // The spin button clamps a value to its range as it is set, so reading it straight back
      // gives the limit: 0 and -3 become 1, 16 and 40 become 15.
      seen.push_back(gtk_spin_button_get_value(spin));
    }
    // The dialog is closed without OK, since the limits of the digits field are the whole point
    // here.
    gtk_widget_destroy(dlg);
  });
  series_view_format_dialog(vwin);
  pump_events();
  EXPECT_EQ(seen, (std::vector<double>{1, 15, 15, 1}));
}

// Works on the SeriesView directly, without dialogs, up to the last step. Each change to the
// dataset builds on the one before, so the values and series numbers expected below depend on the
// order.
TEST_F(SeriesViews, PointsFollowChangedValuesSampleAndSeries) {
  ViewerWindow *vwin = open_view(2);
  auto *sv = static_cast<SeriesView *>(vwin->data);
  // The first update fills the points from the dataset, one for each of the six observations, the
  // missing one included.
  ASSERT_EQ(series_view_update(sv, dataset, nullptr), 0);
  ASSERT_EQ(sv->npoints, 6);
  series_points_sort(sv->points, sv->npoints, SERIES_ASCENDING);
  // The sort was done by hand, so the view's own record of it has to be set to match; the updates
  // below are expected to sort again in that order.
  sv->sorted = 1;
  sv->order = SERIES_ASCENDING;
  sv->view = 1;

  // a value changed: refilled, still in ascending order
  dataset->values[2][3] = -100;
  ASSERT_EQ(series_view_update(sv, dataset, nullptr), 0);
  // The new -100 at t = 3 replaces 10 and is now the smallest value, so it moves to the front.
  EXPECT_EQ(sv->points[0].obs, 3);
  EXPECT_EQ(sv->points[0].value, -100);

  // a shorter sample: as many points as the sample holds
  dataset->sample_first = 2;
  ASSERT_EQ(series_view_update(sv, dataset, nullptr), 0);
  ASSERT_EQ(sv->npoints, 4);
  // The sample now runs from t = 2 to 5 with the values -2.25, -100, 3.14159 and 0.5, which
  // ascending gives observations 3, 2, 5, 4. The obs numbers count from the start of the dataset,
  // not of the sample.
  EXPECT_EQ(sv->points[0].obs, 3);
  EXPECT_EQ(sv->points[3].obs, 4); // 10, the largest in 2003-2006
  dataset->sample_first = 0;

  // a series before x deleted: the view follows x to its new number
  ASSERT_EQ(dataset_drop_variable(dataset, 1), 0);
  ASSERT_EQ(series_view_update(sv, dataset, nullptr), 0);
  // Dropping w, number 1, moves x from 2 to 1. The view has to notice this, or it would go on to
  // show z, which is number 2 from here on.
  EXPECT_EQ(sv->varnum, 1);
  EXPECT_STREQ(dataset->series_names[sv->varnum], "x");

  // x itself deleted: said so by name, and the toolbar operations stop
  ASSERT_EQ(dataset_drop_variable(dataset, 1), 0);
  // The last argument receives the name of the lost series, and the caller frees it with g_free.
  // The earlier calls pass null because they do not want the name.
  char *gone = nullptr;
  EXPECT_EQ(series_view_update(sv, dataset, &gone), E_DATA);
  EXPECT_STREQ(gone, "x");
  g_free(gone);
  const std::string before = window_text(vwin);
  Boxes boxes;
  series_view_format_dialog(vwin);
  // The message turns up while events are processed, so the test pumps until one is recorded, with
  // a limit in case none comes.
  pump_until([&] { return !boxes.texts.empty(); }, 2000);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "The series x is no longer in the dataset");
  EXPECT_EQ(window_text(vwin), before);
}

TEST_F(SeriesViews, RefreshShowsNewValuesAndEditOpensTheDataSheet) {
  ViewerWindow *vwin = open_view(2);
  format_in_next_dialog(true, 2, 1);
  series_view_format_dialog(vwin);
  pump_events();
  dataset->values[2][0] = 77.125;
  series_view_refresh(nullptr, vwin);
  pump_events();
  // the standard display again, with the new value
  const std::string text = window_text(vwin);
  // 77.125 needs three decimals, so finding it shows that the two-decimal format set above was
  // dropped by the refresh.
  EXPECT_NE(text.find("77.125"), std::string::npos) << text;
  EXPECT_EQ(text.find("77.13"), std::string::npos) << text;

  Boxes boxes;
  series_view_edit(nullptr, vwin);
  pump_events();
  EXPECT_TRUE(boxes.texts.empty());
  GtkWidget *sheet = data_sheet_window();
  ASSERT_NE(sheet, nullptr) << "the sheet of the viewed series";
  // The dataset lock is held while the sheet is open and given up once it is destroyed, which the
  // last check confirms.
  EXPECT_TRUE(dataset_lock_held());
  gtk_widget_destroy(sheet);
  pump_events();
  EXPECT_FALSE(dataset_lock_held());
}

TEST_F(SeriesViews, CopyInSortedOrderSeesNewValues) {
  ViewerWindow *vwin = open_view(2);
  choose_in_next_dialog("Ascending");
  series_view_toggle_sort(nullptr, vwin);
  pump_events();
  // the smallest value is now at 2006
  dataset->values[2][5] = -50;
  // The value changed after the sort and the window was not refreshed. The copy has to read the
  // dataset again: -50 in 2006 now comes before -2.25 in 2003, while the earlier order had 2003
  // first.
  PrintBuffer *prn = vwin_print_sorted_with_format(vwin, VEMZO_FORMAT_CSV);
  ASSERT_NE(prn, nullptr);
  // Copied into a string before the buffer is destroyed, since the pointer returned belongs to the
  // buffer.
  const std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  const size_t a = text.find("2006"), b = text.find("2003");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b) << text;
}

TEST_F(SeriesViews, SortByOfferedUpToFourSeries) {
  // These lists hold members without a leading count. Series numbers repeat merely to reach
  // lengths of four and six with three series at hand.
  struct Case {
    std::vector<int> list;
    bool sortable;
  } cases[] = {{{1, 2, 3, 1}, true}, {{1, 2, 3, 1, 2, 3}, false}};
  for (const Case &c : cases) {
    int *list = vemzo_list_new(static_cast<int>(c.list.size()));
    for (size_t i = 0; i < c.list.size(); i++) {
      // Element 0 of a list is its count, so the members go in from 1.
      list[i + 1] = c.list[i];
    }
    SeriesView *sv = multi_series_view_new(list);
    // The list is freed before the view is used, so the view must not depend on the caller's
    // array.
    vemzo_list_free(list);
    // The flag is set ahead of view_buffer so that it is in place when the window is made.
    preset_viewer_flag(VWIN_FLAG_SERIES_VIEW);
    PrintBuffer *prn = nullptr;
    ASSERT_EQ(bufopen(&prn), 0);
    pputs(prn, "data\n");
    ViewerWindow *vwin = view_buffer(prn, 78, 400, "vemzo: display data", ROLE_PRINT, sv);
    ASSERT_NE(vwin, nullptr);
    viewers.push_back(vwin);
    EXPECT_EQ(has_sortable_data(vwin), c.sortable) << c.list.size();
    // The limit applies to sorting alone: the list of six can still be reformatted.
    EXPECT_TRUE(can_format_data(vwin));
  }
}

TEST_F(SeriesViews, SortByOrdersRowsByTheChosenSeries) {
  // Two members, x and z, so z is entry 1 in the dialog's list of series.
  int list[] = {2, 2, 3};
  SeriesView *sv = multi_series_view_new(list);
  preset_viewer_flag(VWIN_FLAG_SERIES_VIEW);
  PrintBuffer *prn = nullptr;
  ASSERT_EQ(bufopen(&prn), 0);
  printdata(list, nullptr, dataset, vemzo_opt('O'), prn);
  ViewerWindow *vwin = view_buffer(prn, 78, 400, "vemzo: display data", ROLE_PRINT, sv);
  viewers.push_back(vwin);
  pump_events();
  // z falls with t: descending by z is observation order, ascending reverses it
  on_next_dialog([](GtkWidget *dlg) {
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_COMBO_BOX(w)) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), 1); // z
      }
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_button(dlg, "Ascending")), TRUE);
    GtkWidget *ok = find_button(dlg, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
  });
  multi_series_view_sort_by(nullptr, vwin);
  pump_events();
  const std::string text = window_text(vwin);
  // The view stores the series number 3, not the position 1 picked in the combo box.
  EXPECT_EQ(sv->sortvar, 3);
  // Ascending z runs from 95 in 2006 to 100 in 2001, so the rows come out in reverse order of
  // years.
  EXPECT_LT(text.find("2006"), text.find("2001")) << text;
  EXPECT_LT(text.find("2003"), text.find("2002")) << text;
}

// The summary window of one series takes the same format dialog; z is
// 100, 99, ..., 95, so its mean and median are 97.5 and its standard
// deviation sqrt(3.5).
TEST_F(SeriesViews, SummaryOfOneSeriesReformatsItsStatistics) {
  // Here element 0 is the count: one member, z, then two members, x and z. The format dialog is
  // meant for the first alone.
  struct Open {
    std::vector<int> list;
    bool formattable;
  } opens[] = {{{1, 3}, true}, {{2, 2, 3}, false}};
  ViewerWindow *one = nullptr;
  for (const Open &o : opens) {
    int err = 0;
    Summary *summ = get_summary(o.list.data(), dataset, 0, nullptr, &err);
    ASSERT_NE(summ, nullptr);
    PrintBuffer *prn = nullptr;
    ASSERT_EQ(bufopen(&prn), 0);
    print_summary(summ, dataset, prn);
    ViewerWindow *vwin = view_buffer(prn, 78, 300, "vemzo: summary", ROLE_SUMMARY, summ);
    viewers.push_back(vwin);
    EXPECT_EQ(can_format_data(vwin), o.formattable) << o.list[0];
    if (o.formattable) {
      one = vwin;
    }
  }
  pump_events();
  const std::string standard = window_text(one);
  char line[128];
  format_in_next_dialog(true, 2, 1);
  series_view_format_dialog(one);
  pump_events();
  std::string text = window_text(one);
  // The deviations from 97.5 are 0.5, 1.5 and 2.5 on either side; their squares add up to 17.5,
  // and divided by 5 that gives a variance of 3.5.
  for (const auto &[label, x] : std::vector<std::pair<const char *, double>>{
           {"Mean", 97.5}, {"Minimum", 95}, {"Standard deviation", std::sqrt(3.5)}}) {
    g_snprintf(line, sizeof line, "  %-22s %14.2f\n", label, x);
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // A figure written by hand, so that the check does not rest on g_snprintf alone.
  EXPECT_NE(text.find("1.87\n"), std::string::npos) << text;

  // four significant figures, remembered by the next summary window's dialog
  int digits_seen = 0;
  on_next_dialog([&](GtkWidget *dlg) {
    // Read before the new value is set, so it shows what the dialog opened with: the 2 chosen the
    // time before.
    digits_seen =
        gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget_named(dlg, "format-digits")));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "format-digits")), 4);
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget_named(dlg, "format-kind")), 0);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  series_view_format_dialog(one);
  pump_events();
  EXPECT_EQ(digits_seen, 2);
  g_snprintf(line, sizeof line, "  %-22s %14.4g\n", "Standard deviation", std::sqrt(3.5));
  EXPECT_NE(window_text(one).find(line), std::string::npos) << window_text(one);

  format_in_next_dialog(false, 0, 0);
  series_view_format_dialog(one);
  pump_events();
  // Takes its argument by value and trims the copy, so a difference in trailing blanks or newlines
  // does not count.
  auto trimmed = [](std::string t) { return t.erase(t.find_last_not_of("\n ") + 1); };
  EXPECT_EQ(trimmed(window_text(one)), trimmed(standard));
}

} // namespace
