// The Chow-test, forecast and add-observations dialogs under Xvfb, answered through their own
// widgets: what they write back into the caller's ints and option word.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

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

// Runs each dialog function for real while a handler registered beforehand works its widgets, then
// compares the return code and the caller's variables with what was entered. The fixture puts a
// small data set of its own into the global dataset, which the dialogs consult, and restores the
// earlier pointer afterwards. A test makes its data first, restructures it if needed, and then
// hands answer() two callables, one that acts on the dialog and one that opens it. Widget states
// are read inside the handler, while the dialog exists; results are checked once the opening call
// has returned.
OptionFlags bit(char c) {
  return OptionFlags(1) << (c - 'A');
}

// The fixture owns dset_ and destroys it after the test; saved_ is only a borrowed copy of the
// global pointer.
class RangeDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    saved_ = dataset;
  }
  void TearDown() override {
    // The global is pointed back first, so it does not refer to the test's data once that is
    // destroyed.
    dataset = saved_;
    destroy_dataset(dset_);
  }
  // Quarterly data from 1990:1 with series y and, when asked, the 0/1 series d.
  void make_data(bool dummy) {
    // Series 0 is not named here, so the count is one more than the named series: 2 for y alone, 3
    // for y and d.
    dset_ = create_new_dataset(dummy ? 3 : 2, 40, 0);
    ASSERT_NE(dset_, nullptr);
    dataset_rename_series(dset_, 1, "y");
    if (dummy) {
      dataset_rename_series(dset_, 2, "d");
    }
    // Forty quarters from 1990:1 run to 1999:4, so index 0 is 1990:1 and index 39 is 1999:4.
    ASSERT_EQ(simple_set_obs(dset_, 4, "1990:1", vemzo_opt('T')), 0);
    for (int t = 0; t < 40; t++) {
      // A trend plus a sine takes many values, so y cannot pass for a 0/1 series and d is the one
      // candidate for a dummy.
      dset_->values[1][t] = 0.5 * t + std::sin(t);
      if (dummy) {
        dset_->values[2][t] = t >= 20 ? 1 : 0;
      }
    }
    // Installed last, after the fatal checks above, so a data set that failed to take its
    // structure does not reach the global.
    dataset = dset_;
  }
  // The data made cross-sectional (no calendar) or a panel of 10 units by 4 periods.
  void restructure(OptionFlags opt, int pd, const char *start) {
    // This changes dset_ in place, so make_data() must have run; the global points to the same
    // object and shows the new structure at once.
    ASSERT_EQ(simple_set_obs(dset_, pd, start, opt), 0);
  }
  // Runs open() with act answering its dialog; false when no dialog came.
  bool answer(const std::function<void(GtkWidget *)> &act, const std::function<void()> &open) {
    // Two flags are needed: seen stays false when the handler was not run, and timed_out is how
    // the driver reports that it gave up waiting.
    bool timed_out = false, seen = false;
    // The handler has to be registered before open(), because the dialog function returns its
    // result only once the dialog has been answered.
    on_next_dialog(
        [&](GtkWidget *dlg) {
          seen = true;
          act(dlg);
        },
        &timed_out);
    // The callables capture the test's locals by reference, so the return code and everything
    // written back are in place when this returns.
    open();
    pump_events();
    return seen && !timed_out;
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

void ok(GtkWidget *dlg) {
  // Going through the button itself runs the dialog's own OK handling, which is what the tests are
  // about.
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
}

// The spin button inside dlg that assistive tools know by name, or NULL.
GtkWidget *spin_named(GtkWidget *dlg, const char *name) {
  std::vector<GtkWidget *> all;
  collect_widgets(dlg, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_SPIN_BUTTON(w) &&
        g_strcmp0(atk_object_get_name(gtk_widget_get_accessible(w)), name) == 0) {
      return w;
    }
  }
  return nullptr;
}

// The non-ASCII letter is written as byte escapes, so the match does not depend on the encoding of
// the source; the space after it also ends the hex escape.
const char *const kConfidence = "1 - \xce\xb1 =";

TEST_F(RangeDialogs, ChowWithoutDummiesAsksOnlyForTheSplit) {
  make_data(false);
  // The starting values -7 and 99 are unlike any expected result, so a variable that was not
  // written, or was written by mistake, shows up.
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
  // The split is a 0-based index: 24 quarters after 1990:1 is 1996:1.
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
        // Read before OK is clicked: the dialog writes the dummy's series ID, here 2 for d, as
        // soon as the radio is switched on.
        seen_dummy = dummy;
        EXPECT_TRUE(gtk_widget_get_sensitive(combo));
        EXPECT_FALSE(gtk_widget_get_sensitive(widget_named(dlg, "obs-start")));
        // Going back to the split disables the combo again and resets the dummy from 2 to 0, which
        // tells the caller to use split.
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
  // Equal start and end make a range of one observation, the case that fixes the interval style.
  int t1 = 30, t2 = 30, pre = 0, k = 1, ret = 99;
  double conf = 0.95;
  // L is bit 11 (0x800) and P is bit 15 (0x8000), so gopt starts as 0x8800. The dialog must clear
  // L, since the style is forced to entry 0, and leave P alone, giving 0x8000.
  OptionFlags gopt = bit('L') | bit('P');
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        GtkWidget *style = widget_named(dlg, "fcast-ci-style");
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(style)), 0);
        EXPECT_FALSE(gtk_widget_get_sensitive(style));
        GtkWidget *level = spin_named(dlg, kConfidence);
        ASSERT_NE(level, nullptr);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(level), 0.9);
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

// The earliest k-step start is the model's first sample observation plus its number of
// coefficients, 10 + 3 = 13. The start of 5 lies below that and is pushed up to 13; choosing
// static lowers the limit to 5 again.
TEST_F(RangeDialogs, KStepRaisesTheEarliestStartAndStaticGivesItBack) {
  make_data(false);
  Model m{};
  m.command = CMD_OLS;
  m.sample_first = 10;
  m.n_coeffs = 3;
  int t1 = 5, t2 = 39, pre = 0, k = 1, ret = 99;
  // In terms of bit(), 0x8080 is P (bit 15) and H (bit 7).
  OptionFlags gopt = 0x8080;
  double lower_k = -1, value_k = -1, lower_s = -1;
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        GtkSpinButton *start = GTK_SPIN_BUTTON(widget_named(dlg, "obs-start"));
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-method-3")));
        // The limits are copied out here because the spin button belongs to the dialog; the
        // comparisons come after it has closed.
        lower_k = gtk_adjustment_get_lower(gtk_spin_button_get_adjustment(start));
        value_k = gtk_spin_button_get_value(start);
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-method-2")));
        lower_s = gtk_adjustment_get_lower(gtk_spin_button_get_adjustment(start));
        // K-step is chosen again so that OK returns FC_KSTEP and the value in the k spin button is
        // the one written back.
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
  // ret still holds 12 from the first dialog, so -1 can only come from this cancelled one.
  ASSERT_TRUE(
      answer([](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel"))); },
             [&] { ret = add_obs_dialog(nullptr, 0, nullptr, nullptr); }));
  EXPECT_EQ(ret, -1);
}

// A cross-section forecast asks only for the range and the interval: no methods, no
// pre-forecast count; OK gives 0, the method choice's first value.
TEST_F(RangeDialogs, CrossSectionForecastShowsRangeAndIntervalOnly) {
  make_data(false);
  restructure(vemzo_opt('X'), 1, "1");
  int t1 = 30, t2 = 39, pre = 0, k = 1, ret = 99;
  double conf = 0.95;
  OptionFlags gopt = 0;
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        EXPECT_EQ(widget_named(dlg, "fcast-method-0"), nullptr);
        EXPECT_EQ(widget_named(dlg, "fcast-method-2"), nullptr);
        EXPECT_EQ(widget_named(dlg, "fcast-pre"), nullptr);
        GtkWidget *style = widget_named(dlg, "fcast-ci-style");
        ASSERT_NE(style, nullptr);
        // The range 30 to 39 has ten observations, so the style can be chosen, unlike in the
        // one-observation case.
        EXPECT_TRUE(gtk_widget_get_sensitive(style));
        // Entry 2 is stored as option F, bit 5, so gopt goes from 0 to 0x20.
        gtk_combo_box_set_active(GTK_COMBO_BOX(style), 2);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "obs-end")), 35);
        ok(dlg);
      },
      [&] {
        // FC_AUTO_OK is passed, yet the handler finds no method radios: the structure of the data
        // outweighs the flags.
        ret = forecast_dialog(0, 39, &t1, 0, 39, &t2, &k, 0, 0, &pre, FC_AUTO_OK, &gopt, &conf,
                              nullptr, nullptr);
      }));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(t1, 30);
  EXPECT_EQ(t2, 35);
  EXPECT_EQ(gopt, bit('F')); // shaded area
}

// Which methods the forecast flags allow: automatic is the default once available, dynamic
// needs its own flag; the pre-forecast count is capped at the start, and fitted values can be
// shown only over some pre-forecast observations.
TEST_F(RangeDialogs, ForecastFlagsChooseMethodsAndPreForecastFollowsStart) {
  make_data(false);
  // Each case gives the flags passed in, the method returned when OK is clicked without touching
  // the radios, and which of the automatic and dynamic radios can be used.
  struct Case {
    int flags;
    int want_default;
    bool auto_on, dyn_on;
  } cases[] = {
      {0, FC_STATIC, false, false},
      {FC_AUTO_OK, FC_AUTO, true, false},
      {FC_AUTO_OK | FC_DYNAMIC_OK, FC_AUTO, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    // The count of 25 fits below the start of 30. Moving the start to 20 brings the upper limit
    // down to 20 and pulls the count from 25 to 20 with it.
    int t1 = 30, t2 = 39, pre = 25, ret = 99;
    OptionFlags gopt = bit('H');
    double pre_upper = -1, pre_after = -1;
    bool fit_before = false, fit_after = true;
    ASSERT_TRUE(answer(
        [&](GtkWidget *dlg) {
          EXPECT_EQ(gtk_widget_get_sensitive(widget_named(dlg, "fcast-method-0")), c.auto_on);
          EXPECT_EQ(gtk_widget_get_sensitive(widget_named(dlg, "fcast-method-1")), c.dyn_on);
          EXPECT_EQ(widget_named(dlg, "fcast-method-3"), nullptr); // no model: no k-step
          GtkSpinButton *prespin = GTK_SPIN_BUTTON(widget_named(dlg, "fcast-pre"));
          fit_before = gtk_widget_get_sensitive(widget_named(dlg, "fcast-fitvals"));
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "obs-start")), 20);
          pre_upper = gtk_adjustment_get_upper(gtk_spin_button_get_adjustment(prespin));
          pre_after = gtk_spin_button_get_value(prespin);
          // Done after pre_after has been read; with no pre-forecast observations left, the
          // fitted-values choice must become insensitive.
          gtk_spin_button_set_value(prespin, 0);
          fit_after = gtk_widget_get_sensitive(widget_named(dlg, "fcast-fitvals"));
          ok(dlg);
        },
        [&] {
          ret = forecast_dialog(0, 39, &t1, 0, 39, &t2, nullptr, 0, 39, &pre, c.flags, &gopt,
                                nullptr, nullptr, nullptr);
        }));
    EXPECT_EQ(ret, c.want_default);
    EXPECT_EQ(t1, 20);
    EXPECT_EQ(pre_upper, 20);
    EXPECT_EQ(pre_after, 20);
    EXPECT_EQ(pre, 0);
    EXPECT_TRUE(fit_before);
    EXPECT_FALSE(fit_after);
  }
}

// A dependent variable that is a first difference offers its level: choosing the level sets I
// and makes the automatic and dynamic choices available; leaving it without dynamic
// forecasting falls back to the static one. No k-step is offered then.
TEST_F(RangeDialogs, DifferencedDependentOffersItsLevel) {
  make_data(true);
  dataset_rename_series(dset_, 2, "d_y");
  // Parent ID and transform mark series 2 as the first difference of y; its values stay the 0/1
  // steps and are not recomputed.
  series_set_parent_id(dset_, 2, 1);
  series_set_transform(dset_, 2, CMD_DIFF);
  Model m{};
  m.command = CMD_OLS;
  // The first element is the length of the list: two entries follow, series 2 as the dependent
  // variable and then 0.
  int vars[] = {2, 2, 0};
  m.var_list = vars;
  int t1 = 30, t2 = 39, pre = 0, k = 1, ret = 99;
  OptionFlags gopt = 0;
  bool auto_off = false, auto_on = false, static_back = false;
  OptionFlags seen_gopt = 0;
  ASSERT_TRUE(answer(
      [&](GtkWidget *dlg) {
        GtkWidget *level = widget_named(dlg, "fcast-level");
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(widget_named(dlg, "fcast-method-3"), nullptr);
        auto_off = !gtk_widget_get_sensitive(widget_named(dlg, "fcast-method-0"));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(level), TRUE);
        seen_gopt = gopt;
        auto_on = gtk_widget_get_sensitive(widget_named(dlg, "fcast-method-0"));
        // Dynamic is selected while the level makes it available; the next click returns to the
        // difference, which takes that away and has to move the choice to static.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_named(dlg, "fcast-method-1")), TRUE);
        gtk_button_clicked(GTK_BUTTON(widget_named(dlg, "fcast-depvar")));
        static_back =
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget_named(dlg, "fcast-method-2")));
        ok(dlg);
      },
      [&] {
        ret = forecast_dialog(0, 39, &t1, 0, 39, &t2, &k, 0, 39, &pre, FC_INTEGRATE_OK, &gopt,
                              nullptr, &m, nullptr);
      }));
  // var_list points to an array on this stack frame, which the model does not own, so the pointer
  // is dropped once the dialog is done with it.
  m.var_list = nullptr;
  EXPECT_TRUE(auto_off);
  EXPECT_EQ(seen_gopt, bit('I'));
  EXPECT_TRUE(auto_on);
  EXPECT_TRUE(static_back);
  EXPECT_EQ(gopt, 0u);
  EXPECT_EQ(ret, FC_STATIC);
}

// The bundle forecast's range: the observations after the sample, or, when there are none,
// the estimation sample after a question (No refuses).
TEST_F(RangeDialogs, SimpleForecastRangeOrQuestion) {
  make_data(false);
  // With the sample ending at index 31, the eight observations 32 to 39 remain to be forecast.
  dset_->sample_last = 31;
  int t1 = -1, t2 = -1, ret = 99;
  ASSERT_TRUE(answer(
      [](GtkWidget *dlg) {
        GtkSpinButton *start = GTK_SPIN_BUTTON(widget_named(dlg, "obs-start"));
        EXPECT_EQ(gtk_spin_button_get_value(start), 32);
        // The lower limit is 32 as well, so the start cannot be moved back into the sample.
        EXPECT_EQ(gtk_adjustment_get_lower(gtk_spin_button_get_adjustment(start)), 32);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "obs-end")), 35);
        ok(dlg);
      },
      [&] { ret = simple_forecast_dialog(&t1, &t2, nullptr); }));
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(t1, 32);
  EXPECT_EQ(t2, 35);

  dset_->sample_first = 4;
  // Index 39 is the last observation, so nothing follows the sample and the dialog turns into a
  // question.
  dset_->sample_last = 39;
  // Accepting moves t1 and t2 from 32 and 35 to the sample's 4 and 39; the round answered No
  // starts from those values and must leave them there.
  for (int answer_code : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_NO}) {
    ret = 99;
    ASSERT_TRUE(answer([&](GtkWidget *dlg) { click_response(dlg, answer_code); },
                       [&] { ret = simple_forecast_dialog(&t1, &t2, nullptr); }));
    EXPECT_EQ(ret, answer_code == GTK_RESPONSE_ACCEPT ? 0 : -1);
    EXPECT_EQ(t1, 4);
    EXPECT_EQ(t2, 39);
  }
}

// Panel data: the dimension radios appear when the caller asks for them with a place for the
// answer (Data > Add observations), not for the spreadsheet, which passes none.
TEST_F(RangeDialogs, AddObservationsToAPanelAsksTheDimension) {
  make_data(false);
  restructure(vemzo_opt('S'), 4, "1:1");
  int dim = -1, ret = 0;
  ASSERT_TRUE(answer(
      [](GtkWidget *dlg) {
        GtkWidget *time = widget_named(dlg, "add-obs-time");
        ASSERT_NE(time, nullptr);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(time), TRUE);
        // With the time dimension chosen, the 2 counts periods, and dim comes back as 1.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_named(dlg, "add-obs-spin")), 2);
        ok(dlg);
      },
      [&] { ret = add_obs_dialog(nullptr, 1, &dim, nullptr); }));
  EXPECT_EQ(ret, 2);
  EXPECT_EQ(dim, 1);
  ASSERT_TRUE(answer(
      [](GtkWidget *dlg) {
        EXPECT_EQ(widget_named(dlg, "add-obs-time"), nullptr);
        // The spin button is left alone, so the 1 returned is the count the dialog starts with.
        ok(dlg);
      },
      [&] { ret = add_obs_dialog(nullptr, 1, nullptr, nullptr); }));
  EXPECT_EQ(ret, 1);
}

} // namespace
