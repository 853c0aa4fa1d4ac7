// Observation spin buttons under Xvfb: labels shown and read back, the width
// of the entry, and a start and an end button tied into a range.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "dialogs/rangedlg.h"
#include "tests/support/test_support.h"

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>

namespace {

class ObsButtons : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    // quarterly 1990:1 to 1999:4
    q_ = create_new_dataset(2, 40, 0);
    ASSERT_NE(q_, nullptr);
    ASSERT_EQ(simple_set_obs(q_, 4, "1990:1", vemzo_opt('T')), 0);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_container_add(GTK_CONTAINER(window_), box_);
  }
  void TearDown() override {
    gtk_widget_destroy(window_);
    pump_events();
    destroy_dataset(q_);
  }
  GtkWidget *add(GtkWidget *b) {
    gtk_box_pack_start(GTK_BOX(box_), b, FALSE, FALSE, 0);
    gtk_widget_show_all(window_);
    pump_events();
    return b;
  }
  // Types text into the button and commits it as Enter would.
  static void type(GtkWidget *b, const char *text) {
    gtk_entry_set_text(GTK_ENTRY(b), text);
    gtk_spin_button_update(GTK_SPIN_BUTTON(b));
    pump_events();
  }
  Dataset *q_ = nullptr;
  GtkWidget *window_ = nullptr;
  GtkWidget *box_ = nullptr;
};

TEST_F(ObsButtons, ShowAndReadObservationLabels) {
  GtkWidget *b = add(obs_button_new(gtk_adjustment_new(5, 0, 39, 1, 4, 0), q_, 0));
  EXPECT_STREQ(obs_button_get_string(b), "1991:2");
  EXPECT_EQ(g_object_get_data(G_OBJECT(b), "role"), nullptr);
  type(b, "1995:3");
  EXPECT_EQ(obs_button_get_value(b), 22); // 5 years and 2 quarters after 1990:1
  gtk_spin_button_spin(GTK_SPIN_BUTTON(b), GTK_SPIN_STEP_FORWARD, 1);
  pump_events();
  EXPECT_STREQ(obs_button_get_string(b), "1995:4");
  // labels that name no observation of the dataset change nothing
  for (const char *bad : {"2001:1", "1989:4", "abc", "1995:7", ""}) {
    type(b, bad);
    EXPECT_EQ(obs_button_get_value(b), 23) << bad;
    EXPECT_STREQ(obs_button_get_string(b), "1995:4") << bad;
  }
}

TEST_F(ObsButtons, EntryAsWideAsTheLastLabelOrLongestMarkerAndAtLeastTwo) {
  Dataset *cs = create_new_dataset(2, 5, 0); // cross-section: labels "1" to "5"
  ASSERT_NE(cs, nullptr);
  // markers: as wide as the longest (12 characters), up to 32 past which the entry scrolls
  Dataset *named = create_new_dataset(2, 3, 1);
  Dataset *wordy = create_new_dataset(2, 2, 1);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(wordy, nullptr);
  named->marker_kind = wordy->marker_kind = MARKERS_PRESENT;
  g_strlcpy(named->obs_markers[0], "Tuvalu", OBSLEN);
  g_strlcpy(named->obs_markers[1], "Saint Helena", OBSLEN);
  g_strlcpy(named->obs_markers[2], "Chad", OBSLEN);
  g_strlcpy(wordy->obs_markers[0], "a", OBSLEN);
  g_strlcpy(wordy->obs_markers[1], "The United Kingdom of Great Britain and Northern Ireland",
            OBSLEN);
  struct Case {
    const Dataset *dset;
    int width;
  } cases[] = {{q_, 6}, {cs, 2}, {named, 12}, {wordy, 32}};
  for (const Case &c : cases) {
    GtkWidget *b = add(obs_button_new(gtk_adjustment_new(0, 0, c.dset->obs_count - 1, 1, 1, 0),
                                      c.dset, OBS_BUTTON_START));
    EXPECT_EQ(gtk_entry_get_width_chars(GTK_ENTRY(b)), c.width);
    EXPECT_EQ(gtk_entry_get_max_width_chars(GTK_ENTRY(b)), c.width);
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "role")), OBS_BUTTON_START);
    gtk_widget_destroy(b);
  }
  destroy_dataset(cs);
  destroy_dataset(named);
  destroy_dataset(wordy);
}

// A marker is shown whole, however long, and typed back whole it names its observation.
TEST_F(ObsButtons, LongMarkersAreShownAndReadWhole) {
  Dataset *d = create_new_dataset(2, 3, 1);
  ASSERT_NE(d, nullptr);
  d->marker_kind = MARKERS_PRESENT;
  const char *marks[] = {"Chad", "The United Kingdom of Great Britain and Northern Ireland",
                         "Sao Tome and Principe"};
  for (int t = 0; t < 3; t++) {
    g_strlcpy(d->obs_markers[t], marks[t], OBSLEN);
  }
  GtkWidget *b = add(obs_button_new(gtk_adjustment_new(1, 0, 2, 1, 1, 0), d, 0));
  pump_events();
  EXPECT_STREQ(obs_button_get_string(b), marks[1]);
  type(b, marks[2]);
  EXPECT_EQ(obs_button_get_value(b), 2);
  EXPECT_STREQ(obs_button_get_string(b), marks[2]);
  gtk_widget_destroy(b);
  destroy_dataset(d);
}

TEST_F(ObsButtons, TiedStartAndEndNeverCross) {
  GtkWidget *start =
      add(obs_button_new(gtk_adjustment_new(0, 0, 39, 1, 4, 0), q_, OBS_BUTTON_START));
  GtkWidget *end = add(obs_button_new(gtk_adjustment_new(20, 0, 39, 1, 4, 0), q_, OBS_BUTTON_END));
  obs_button_set_partner(start, end);
  obs_button_set_partner(end, start);
  // the last observation typed into the start pulls the end with it
  type(start, "1999:4");
  EXPECT_EQ(obs_button_get_value(start), 39);
  EXPECT_EQ(obs_button_get_value(end), 39);
  EXPECT_STREQ(obs_button_get_string(end), "1999:4");
  // the end moved below the start pulls the start down
  type(end, "1992:1");
  EXPECT_EQ(obs_button_get_value(end), 8);
  EXPECT_EQ(obs_button_get_value(start), 8);
  // moves that keep the order leave the partner alone
  type(end, "1996:2");
  EXPECT_EQ(obs_button_get_value(start), 8);
  type(start, "1990:3");
  EXPECT_EQ(obs_button_get_value(end), 25);
}

TEST_F(ObsButtons, NewDataStartReadsLabelsPastTheLastObservation) {
  // a new dataset's first observation may lie anywhere on the calendar
  GtkWidget *b = add(data_start_button(gtk_adjustment_new(0, 0, 400, 1, 4, 0), q_));
  EXPECT_NE(g_object_get_data(G_OBJECT(b), "newdata"), nullptr);
  type(b, "2001:2");
  EXPECT_EQ(obs_button_get_value(b), 45);
  GtkWidget *plain = add(obs_button_new(gtk_adjustment_new(0, 0, 400, 1, 4, 0), q_, 0));
  type(plain, "2001:2");
  EXPECT_EQ(obs_button_get_value(plain), 0);
}

TEST_F(ObsButtons, RangeRecordCountsTheObservationsShown) {
  RangeSetting rs;
  rs.obs_label = gtk_label_new("");
  add(rs.obs_label);
  rs.start_button = obs_button_new(gtk_adjustment_new(4, 0, 39, 1, 4, 0), q_, OBS_BUTTON_START);
  rs.end_button = obs_button_new(gtk_adjustment_new(11, 0, 39, 1, 4, 0), q_, OBS_BUTTON_END);
  obs_button_set_partner(rs.start_button, rs.end_button);
  obs_button_set_partner(rs.end_button, rs.start_button);
  g_object_set_data(G_OBJECT(rs.start_button), "rset", &rs);
  g_object_set_data(G_OBJECT(rs.end_button), "rset", &rs);
  add(rs.start_button);
  add(rs.end_button);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rs.obs_label)), "Observations: 8"); // 1991:1..1992:4
  type(rs.end_button, "1999:4");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rs.obs_label)), "Observations: 36");
  rs.show_markers = 1;
  type(rs.start_button, "1995:2");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rs.obs_label)), "Observations: 19\n(1995:2 .. 1999:4)");
  rs.show_markers = 0;
  rs.opt = 64;
  update_obs_label(nullptr, &rs);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rs.obs_label)), "groups (N = 19)");

  // a dummy named in a combo: its ones over the sample
  std::vector<double> d(40, 0.0);
  for (int t = 3; t < 10; t++) {
    d[t] = 1;
  }
  ASSERT_EQ(dataset_add_named_series(q_, "dq", d.data()), 0);
  q_->sample_first = 5;
  GtkWidget *combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "dq");
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  rs.opt = 0;
  update_obs_label(GTK_COMBO_BOX(combo), &rs);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rs.obs_label)), "Observations: 5"); // obs 5..9
  gtk_widget_destroy(combo);
  // the buttons go before the record they point to
  gtk_widget_destroy(rs.start_button);
  gtk_widget_destroy(rs.end_button);
}

} // namespace
