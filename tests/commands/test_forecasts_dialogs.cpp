// The Chow-test, forecast and add-observations dialogs under Xvfb, answered through their own
// widgets: what they write back into the caller's ints and option word.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/library.h"
#include "core/vemzo.h"
#include "dialogs/rangedlg.h"
#include "tests/support/window_lookup.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"

namespace {

OptionFlags bit(char c) {
  return OptionFlags(1) << (c - 'A');
}

class RangeDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    saved_ = dataset;
  }
  void TearDown() override {
    dataset = saved_;
    destroy_dataset(dset_);
  }
  // Quarterly data from 1990:1 with series y and, when asked, the 0/1 series d.
  void make_data(bool dummy) {
    dset_ = create_new_dataset(dummy ? 3 : 2, 40, 0);
    ASSERT_NE(dset_, nullptr);
    dataset_rename_series(dset_, 1, "y");
    if (dummy) {
      dataset_rename_series(dset_, 2, "d");
    }
    ASSERT_EQ(simple_set_obs(dset_, 4, "1990:1", vemzo_opt('T')), 0);
    for (int t = 0; t < 40; t++) {
      dset_->values[1][t] = 0.5 * t + std::sin(t);
      if (dummy) {
        dset_->values[2][t] = t >= 20 ? 1 : 0;
      }
    }
    dataset = dset_;
  }
  // Runs open() with act answering its dialog; false when no dialog came.
  bool answer(const std::function<void(GtkWidget *)> &act, const std::function<void()> &open) {
    bool timed_out = false, seen = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          seen = true;
          act(dlg);
        },
        &timed_out);
    open();
    pump_events();
    return seen && !timed_out;
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

void ok(GtkWidget *dlg) {
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
}

TEST_F(RangeDialogs, ChowWithoutDummiesAsksOnlyForTheSplit) {
  make_data(false);
  int split = 20, dummy = -7, ret = 99;
  ASSERT_TRUE(answer(
      [](GtkWidget *dlg) {
        EXPECT_EQ(widget_named(dlg, "chow-dummy-radio"), nullptr);
        EXPECT_EQ(widget_named(dlg, "obs-end"), nullptr);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "obs-start")), 24);
        ok(dlg);
      },
      [&] { ret = chow_dialog(1, 38, &split, &dummy, nullptr, nullptr); }));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(split, 24);
  EXPECT_EQ(dummy, -7); // left as the caller set it
}

TEST_F(RangeDialogs, ChowDummyRadioWritesTheDummyAndBackToTheSplit) {
  make_data(true);
  int split = 20, dummy = -1, ret = 99;
  OptionFlags opt = 0;
  int seen_dummy = 0;
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        GtkWidget *radio = widget_named(dlg, "chow-dummy-radio");
        GtkWidget *combo = widget_named(dlg, "chow-dummy-combo");
        ASSERT_NE(radio, nullptr);
        EXPECT_FALSE(gtk_widget_get_sensitive(combo));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
        seen_dummy = dummy;
        EXPECT_TRUE(gtk_widget_get_sensitive(combo));
        EXPECT_FALSE(gtk_widget_get_sensitive(widget_named(dlg, "obs-start")));
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "chow-split-radio")));
        EXPECT_FALSE(gtk_widget_get_sensitive(combo));
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "chow-subset")));
        ok(dlg);
      },
      [&] { ret = chow_dialog(1, 38, &split, &dummy, &opt, nullptr); }));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(seen_dummy, 2);
  EXPECT_EQ(dummy, 0); // the split observation is used
  EXPECT_EQ(split, 20);
  EXPECT_EQ(opt, bit('L'));
}

TEST_F(RangeDialogs, ForecastRangeOfOneObservationForcesErrorBars) {
  make_data(false);
  int t1 = 30, t2 = 30, pre = 0, k = 1, ret = 99;
  double conf = 0.95;
  OptionFlags gopt = bit('L') | bit('P');
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        GtkWidget *style = widget_named(dlg, "fcast-ci-style");
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(style)), 0);
        EXPECT_FALSE(gtk_widget_get_sensitive(style));
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "fcast-conf")), 0.9);
        ok(dlg);
      },
      [&] {
        ret = forecast_dialog(0, 39, &t1, 0, 39, &t2, &k, 0, 39, &pre, 0, &gopt, &conf, nullptr,
                              nullptr);
      }));
  EXPECT_EQ(ret, FC_STATIC); // neither automatic nor dynamic is available
  EXPECT_EQ(gopt, bit('P'));
  EXPECT_DOUBLE_EQ(conf, 0.9);
  EXPECT_EQ(t1, 30);
  EXPECT_EQ(t2, 30);
}

TEST_F(RangeDialogs, KStepRaisesTheEarliestStartAndStaticGivesItBack) {
  make_data(false);
  Model m{};
  m.command = CMD_OLS;
  m.sample_first = 10;
  m.n_coeffs = 3;
  int t1 = 5, t2 = 39, pre = 0, k = 1, ret = 99;
  OptionFlags gopt = 0x8080;
  double lower_k = -1, value_k = -1, lower_s = -1;
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        GtkSpinButton *start = GTK_SPIN_BUTTON(widget_named(dlg, "obs-start"));
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-method-3")));
        lower_k = gtk_adjustment_get_lower(gtk_spin_button_get_adjustment(start));
        value_k = gtk_spin_button_get_value(start);
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-method-2")));
        lower_s = gtk_adjustment_get_lower(gtk_spin_button_get_adjustment(start));
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-method-3")));
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "fcast-k")), 4);
        ok(dlg);
      },
      [&] {
        ret = forecast_dialog(0, 39, &t1, 0, 39, &t2, &k, 0, 39, &pre, 0, &gopt, nullptr, &m,
                              nullptr);
      }));
  EXPECT_EQ(lower_k, 13);
  EXPECT_EQ(value_k, 13);
  EXPECT_EQ(lower_s, 5);
  EXPECT_EQ(ret, FC_KSTEP);
  EXPECT_EQ(k, 4);
  EXPECT_EQ(t1, 13);
}

TEST_F(RangeDialogs, AddObservationsGivesTheCountOrMinusOne) {
  make_data(false);
  int ret = 0;
  ASSERT_TRUE(answer(
      [](GtkWidget *dlg) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "add-obs-spin")), 12);
        ok(dlg);
      },
      [&] { ret = add_obs_dialog("blurb", 0, nullptr, nullptr); }));
  EXPECT_EQ(ret, 12);
  ASSERT_TRUE(
      answer([](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel"))); },
             [&] { ret = add_obs_dialog(nullptr, 0, nullptr, nullptr); }));
  EXPECT_EQ(ret, -1);
}

} // namespace
