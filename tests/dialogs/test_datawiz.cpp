// The data-structure wizard: its state machine driven headless (pages, calendars, panel
// dimensions, index variables, the command lines), the lines applied through the command layer
// and replayed by vemzocli to the same structure, and the dialog's pages under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/panel.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/dataattrs.h"
#include "core/dataopen.h"
#include "core/vemzo.h"
#include "dialogs/datawiz.h"
#include "dialogs/dwizstate.h"
#include "data/ssheet.h"
#include "dialogs/rangedlg.h"
#include "models/session.h"
#include "tests/core/dialog_driver.h"
#include "tests/libvemzo/dataset/dataset_builder.h"
#include "tests/core/main_window_env.h"
#include "tests/dialogs/logged_lines.h"
#include "tests/dialogs/main_window_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct WizardDeleter {
  void operator()(DataWizard *w) const { dwiz_free(w); }
};
using WizardPtr = std::unique_ptr<DataWizard, WizardDeleter>;

std::string label_at(const Dataset *h, int t) {
  return dwiz_obs_label(h, t);
}

std::vector<std::string> line_texts(DataWizard *w, bool *nothing) {
  std::vector<DataWizardLine> lines;
  EXPECT_EQ(dwiz_command_lines(w, &lines, nothing), 0) << w->message;
  std::vector<std::string> out;
  for (const auto &l : lines) {
    out.push_back(l.text);
  }
  return out;
}

// 10 units observed over the years 2000..2004, rows unit by unit (unit 1..10).
void unit_year_rows(std::vector<double> *unit, std::vector<double> *year) {
  for (int u = 1; u <= 10; u++) {
    for (int y = 2000; y <= 2004; y++) {
      unit->push_back(u);
      year->push_back(y);
    }
  }
}

// The day reached after counting n days of a days-per-week calendar from 1900-01-01
// (a Monday), worked out with GLib's dates.
std::string nth_calendar_day(int days_per_week, int n) {
  GDate *d = g_date_new_dmy(1, G_DATE_JANUARY, 1900);
  int counted = 0;
  while (true) {
    int wd = g_date_get_weekday(d); // 1 Monday .. 7 Sunday
    if (wd <= days_per_week) {
      if (counted == n) {
        break;
      }
      counted++;
    }
    g_date_add_days(d, 1);
  }
  char buf[32];
  g_date_strftime(buf, sizeof buf, "%Y-%m-%d", d);
  g_date_free(d);
  return buf;
}

// Page by page from the creation mode's first page to the starting-observation page.
WizardPtr new_time_series(int freq, int weekday = -1) {
  WizardPtr w(dwiz_new(nullptr, 1));
  dwiz_choose(w.get(), DS_TIME_SERIES, 0);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_TS_FREQ);
  dwiz_choose(w.get(), freq, 15);
  if (freq == 52) {
    EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_WEEKDAY);
    dwiz_choose(w.get(), weekday, 0);
  }
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_STARTOBS);
  return w;
}

} // namespace

// ---- the state machine --------------------------------------------------------------------

// Trial division stops at the square root: squares of odd primes are composite, primes stay
// prime, evens take the factor 2.
TEST(DataWizardState, PrimalityOfObservationCounts) {
  struct Case {
    int n;
    int prime;
    int factor;
  } cases[] = {{1, 1, 1},    {2, 0, 2},    {3, 1, 1},  {9, 0, 3},  {25, 0, 5},
               {49, 0, 7},   {97, 1, 1},   {60, 0, 2}, {15, 0, 3}, {121, 0, 11},
               {169, 0, 13}, {7919, 1, 1}, {91, 0, 7}};
  for (const Case &c : cases) {
    int factor = -1;
    EXPECT_EQ(dwiz_nobs_is_prime(c.n, &factor), c.prime) << c.n;
    EXPECT_EQ(factor, c.factor) << c.n;
  }
  EXPECT_EQ(dwiz_series_factor(6), 2);
  EXPECT_EQ(dwiz_series_factor(9), 3);
  EXPECT_EQ(dwiz_series_factor(7), 1);
  EXPECT_EQ(dwiz_series_factor(1), 1);
}

// The calendar each frequency proposes for a new dataset: its first label and the proposed
// first observation (daily dates counted here with GLib's calendar, weekdays of the weekly
// starts checked the same way).
TEST(DataWizardState, CalendarPresetsOfNewTimeSeries) {
  struct Case {
    int freq;
    int weekday;
    std::string first;
    std::string proposed;
  } cases[] = {
      {4, -1, "1300:1", "1960:1"},
      {12, -1, "1300:01", "1960:01"},
      {1, -1, "1", "1960"},
      {5, -1, "1900-01-01", nth_calendar_day(5, 15654)},
      {6, -1, "1900-01-01", nth_calendar_day(6, 18784)},
      {7, -1, "1900-01-01", nth_calendar_day(7, 21914)},
      {52, 2, "1800-01-01", ""}, // Wednesday
      {52, 0, "1800-01-06", ""}, // Monday
      {52, 7, "1", "1"},         // no weekday: undated weeks
      {24, -1, "1:01", "1:01"},
      {10, -1, "1700", "1950"},
      {-1, -1, "1:01", "1:01"}, // "Other", 15 a period
  };
  for (const Case &c : cases) {
    WizardPtr w = new_time_series(c.freq, c.weekday);
    const Dataset *cal = dwiz_calendar(w.get());
    EXPECT_EQ(label_at(cal, 0), c.first) << c.freq;
    if (!c.proposed.empty()) {
      EXPECT_EQ(label_at(cal, dwiz_start_index(w.get())), c.proposed) << c.freq;
    }
    if (c.freq == 52 && c.weekday < 7) {
      int y = 0, m = 0, d = 0;
      ASSERT_EQ(sscanf(c.first.c_str(), "%d-%d-%d", &y, &m, &d), 3);
      GDate *gd = g_date_new_dmy(d, static_cast<GDateMonth>(m), y);
      EXPECT_EQ(static_cast<int>(g_date_get_weekday(gd)), c.weekday + 1);
      g_date_free(gd);
      // the proposed week runs on the chosen weekday too
      long ed = epoch_day_from_string(label_at(cal, dwiz_start_index(w.get())).c_str());
      EXPECT_EQ(weekday_from_epoch_day(ed), c.weekday + 1);
    }
  }
  // quarterly: index 2640 of the calendar from 1300:1
  WizardPtr q = new_time_series(4);
  EXPECT_EQ(dwiz_start_index(q.get()), 2640);
}

// A dataset in use of the same frequency puts the proposal at its own first observation.
TEST(DataWizardState, ExistingTimeSeriesKeepsItsStart) {
  DatasetPtr d = make_data(8, {"x"}, {{1, 2, 3, 4, 5, 6, 7, 8}});
  ASSERT_EQ(simple_set_obs(d.get(), 4, "1987:3", vemzo_opt('T')), 0);
  WizardPtr w(dwiz_new(d.get(), 0));
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_TS_FREQ);
  EXPECT_EQ(w->opts.setting, 4);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_STARTOBS);
  EXPECT_EQ(label_at(w->dwinfo, dwiz_start_index(w.get())), "1987:3");
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(w.get()), "Quarterly, 1987:3 to 1989:2");
  bool nothing = false;
  EXPECT_TRUE(line_texts(w.get(), &nothing).empty());
  EXPECT_TRUE(nothing);
}

// Forward and Back over both tables, in creation mode and on data in use.
TEST(DataWizardState, ForwardAndBackTables) {
  // creation mode: cross-section straight to the summary and back, sizes kept
  WizardPtr c(dwiz_new(nullptr, 1));
  EXPECT_EQ(c->opts.sizes[0], 100);
  dwiz_set_size(c.get(), 0, 37);
  dwiz_choose(c.get(), DS_CROSS_SECTION, 0);
  EXPECT_EQ(dwiz_forward(c.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(c.get()), "Cross-sectional data, observations 1 to 37");
  EXPECT_TRUE(dwiz_offers_enter_data(c.get()));
  EXPECT_EQ(dwiz_back(c.get()), DW_PAGE_STRUCTURE);
  EXPECT_EQ(c->opts.sizes[0], 37);

  // weekly: frequency, weekday, start, and back the same way
  WizardPtr wk = new_time_series(52, 4);
  EXPECT_EQ(dwiz_forward(wk.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_back(wk.get()), DW_PAGE_STARTOBS);
  EXPECT_EQ(dwiz_back(wk.get()), DW_PAGE_WEEKDAY);
  EXPECT_EQ(dwiz_back(wk.get()), DW_PAGE_TS_FREQ);
  EXPECT_EQ(dwiz_back(wk.get()), DW_PAGE_STRUCTURE);

  // creation-mode panel: the time dimension next, then the first period
  WizardPtr p(dwiz_new(nullptr, 1));
  dwiz_choose(p.get(), DS_STACKED_TIME_SERIES, 0);
  EXPECT_EQ(dwiz_forward(p.get()), DW_PAGE_PANEL_TIME);
  dwiz_choose(p.get(), 4, 0);
  EXPECT_EQ(dwiz_forward(p.get()), DW_PAGE_PANEL_START);
  EXPECT_EQ(label_at(dwiz_calendar(p.get()), dwiz_start_index(p.get())), "1960:1");
  EXPECT_EQ(dwiz_forward(p.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(p.get()), "Panel data (stacked time series)\n10 cross-sectional units "
                                   "observed over 10 periods\n\nTime dimension: Quarterly, "
                                   "1960:1 to 1962:2");
  EXPECT_EQ(dwiz_back(p.get()), DW_PAGE_STRUCTURE);

  // data in use, 60 observations: panel organisation, dimensions, time; Back returns there
  std::vector<double> x(60);
  for (int t = 0; t < 60; t++) {
    x[t] = 0.5 * t;
  }
  DatasetPtr d = make_data(60, {"x"}, {x});
  WizardPtr w(dwiz_new(d.get(), 0));
  dwiz_choose(w.get(), DS_STACKED_TIME_SERIES, 0);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_MODE);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_STRUCTURE);
  EXPECT_EQ(dwiz_back(w.get()), DW_PAGE_PANEL_MODE);
  EXPECT_EQ(dwiz_back(w.get()), DW_PAGE_STRUCTURE);
  EXPECT_EQ(w->dwinfo->structure, DS_CROSS_SECTION); // reset to the data's
}

// Panel dimensions for 60 observations (factor 2): the units move to the next divisor in the
// direction of the change and never above 30; the periods follow.
TEST(DataWizardState, PanelDimensionsFor60Observations) {
  std::vector<double> x(60, 1.0);
  DatasetPtr d = make_data(60, {"x"}, {x});
  WizardPtr w(dwiz_new(d.get(), 0));
  dwiz_choose(w.get(), DS_STACKED_TIME_SERIES, 0);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_MODE);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_STRUCTURE);
  DataWizardDims d0 = dwiz_panel_dims(w.get());
  EXPECT_EQ(d0.value[0], 2);
  EXPECT_EQ(d0.value[1], 30);
  EXPECT_EQ(d0.lo[0], 2);
  EXPECT_EQ(d0.hi[0], 30);
  struct Step {
    int idx, typed, units, periods;
  } steps[] = {
      {0, 3, 3, 20},  {0, 6, 6, 10},  {0, 7, 10, 6},  {0, 9, 6, 10},
      {1, 11, 5, 12}, {0, 30, 30, 2}, {0, 31, 30, 2}, {1, 1, 30, 2},
  };
  for (const Step &s : steps) {
    DataWizardDims got = dwiz_set_panel_dim(w.get(), s.idx, s.typed);
    EXPECT_EQ(got.value[0], s.units) << s.idx << " typed " << s.typed;
    EXPECT_EQ(got.value[1], s.periods) << s.idx << " typed " << s.typed;
    EXPECT_EQ(got.value[0] * got.value[1], 60);
  }
  dwiz_set_panel_dim(w.get(), 0, 29); // one step down from 30: 20 is the next divisor below
  EXPECT_EQ(w->dwinfo->sample_first, 20);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_TIME);
  EXPECT_EQ(w->dwinfo->frequency, 3);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(w.get()), "Panel data (stacked time series)\n20 cross-sectional units "
                                   "observed over 3 periods\n\nTime dimension: Undated, 1 to 3");
  bool nothing = false;
  EXPECT_EQ(line_texts(w.get(), &nothing),
            std::vector<std::string>{"setobs 3 1:1 --stacked-time-series"});
}

// Index variables with 10 units and 5 years: accepted on 50 rows (the years then give an
// annual time dimension) and on 40 rows; on 60 rows the first repeated pair is named with the
// two rows it stands on.
TEST(DataWizardState, IndexVariablesOn50And40And60Rows) {
  std::vector<double> unit, year;
  unit_year_rows(&unit, &year);
  auto run_to_vars = [](const Dataset *d) {
    WizardPtr w(dwiz_new(d, 0));
    dwiz_choose(w.get(), DS_STACKED_TIME_SERIES, 0);
    EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_MODE);
    dwiz_choose(w.get(), DS_PANEL_BY_INDEX, 0);
    EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_VARS);
    return w;
  };
  std::vector<double> y50(50);
  for (int t = 0; t < 50; t++) {
    y50[t] = std::sin(t);
  }
  DatasetPtr d50 = make_data(50, {"y", "unit", "year"}, {y50, unit, year});
  WizardPtr w50 = run_to_vars(d50.get());
  EXPECT_EQ(w50->opts.candidates, (std::vector<std::string>{"unit", "year"}));
  EXPECT_EQ(w50->opts.unit_var, 0);
  EXPECT_EQ(w50->opts.time_var, 1);
  EXPECT_EQ(dwiz_forward(w50.get()), DW_PAGE_PANEL_TIME) << w50->message;
  EXPECT_EQ(w50->dwinfo->obs_count, 10);
  EXPECT_EQ(w50->dwinfo->frequency, 5);
  EXPECT_EQ(w50->dwinfo->panel_time_frequency, 1);
  EXPECT_EQ(w50->dwinfo->panel_time_start, 2000);
  EXPECT_EQ(w50->opts.setting, 1);
  EXPECT_EQ(dwiz_forward(w50.get()), DW_PAGE_PANEL_START);
  EXPECT_EQ(label_at(dwiz_calendar(w50.get()), dwiz_start_index(w50.get())), "2000");
  EXPECT_EQ(dwiz_forward(w50.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(w50.get()), "Panel data (stacked time series)\n10 cross-sectional "
                                     "units observed over 5 periods\n\nTime dimension: Annual, "
                                     "2000 to 2004");
  bool nothing = false;
  EXPECT_EQ(
      line_texts(w50.get(), &nothing),
      (std::vector<std::string>{"setobs unit year --panel-vars", "setobs 1 2000 --panel-time"}));

  // 40 rows: units 9 and 10 each miss some years; every unit and year still appears
  std::vector<int> keep;
  for (int t = 0; t < 50; t++) {
    bool dropped = (unit[t] >= 9 && year[t] >= 2001) || (unit[t] == 8 && year[t] >= 2003);
    if (!dropped) {
      keep.push_back(t);
    }
  }
  while (keep.size() > 40) {
    keep.erase(keep.begin() + 1); // unit 1 loses early years
  }
  std::vector<double> u40, y40, v40;
  for (int t : keep) {
    u40.push_back(unit[t]), y40.push_back(year[t]), v40.push_back(t);
  }
  ASSERT_EQ(u40.size(), 40u);
  DatasetPtr d40 = make_data(40, {"v", "unit", "year"}, {v40, u40, y40});
  WizardPtr w40 = run_to_vars(d40.get());
  EXPECT_EQ(dwiz_forward(w40.get()), DW_PAGE_PANEL_TIME) << w40->message;
  EXPECT_EQ(w40->dwinfo->obs_count, 10);
  EXPECT_EQ(w40->dwinfo->frequency, 5);

  // 60 rows: units 3 and 2 repeated after the 50
  std::vector<double> u60 = unit, y60 = year, v60(60);
  for (int u : {3, 2}) {
    for (int y = 2000; y <= 2004; y++) {
      u60.push_back(u), y60.push_back(y);
    }
  }
  DatasetPtr d60 = make_data(60, {"v", "unit", "year"}, {v60, u60, y60});
  WizardPtr w60 = run_to_vars(d60.get());
  EXPECT_EQ(dwiz_forward(w60.get()), DW_PAGE_PANEL_VARS);
  EXPECT_EQ(w60->message_kind, DW_MSG_ERROR);
  // (unit 2, 2000) is the smallest repeated pair: row 6 of the first 50 and row 56
  EXPECT_EQ(w60->message, "unit = 2 and year = 2000 duplicated on rows 6 and 56");

  // the same variable twice, and variables that do not make a panel
  dwiz_set_panel_var(w60.get(), 0, 1);
  EXPECT_EQ(w60->opts.time_var, 0); // moved off the unit's choice
  w60->opts.time_var = 1;
  EXPECT_EQ(dwiz_forward(w60.get()), DW_PAGE_PANEL_VARS);
  EXPECT_EQ(w60->message, "The unit and time index variables must be distinct");
  std::vector<double> seq(50), pairs(50);
  for (int t = 0; t < 50; t++) {
    seq[t] = t, pairs[t] = t % 2;
  }
  DatasetPtr dn = make_data(50, {"id", "g"}, {seq, pairs});
  WizardPtr wn = run_to_vars(dn.get());
  EXPECT_EQ(dwiz_forward(wn.get()), DW_PAGE_PANEL_VARS);
  EXPECT_EQ(wn->message, "The selected index variables do not represent a panel structure");
}

// 97 observations (prime) without index series: a time series is steered to the
// side-by-side conversion, a cross-section is refused with a first page of two choices.
TEST(DataWizardState, PrimeObservationCountSteersOrRefuses) {
  std::vector<double> a(97), b(97);
  for (int t = 0; t < 97; t++) {
    a[t] = 0.25 * t, b[t] = -0.5 * t;
  }
  DatasetPtr ts = make_data(97, {"a", "b"}, {a, b});
  ASSERT_EQ(simple_set_obs(ts.get(), 1, "1901", vemzo_opt('T')), 0);
  WizardPtr w(dwiz_new(ts.get(), 0));
  dwiz_choose(w.get(), DS_STACKED_TIME_SERIES, 0);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_MODE);
  EXPECT_TRUE(w->opts.flags & DW_SIDE_BY_SIDE_ONLY);
  for (const DataWizardRadio &r : dwiz_page_radios(w.get())) {
    EXPECT_EQ(r.sensitive, r.value == DS_SIDE_BY_SIDE) << r.label;
  }
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_SIDE_BY_SIDE);
  DataWizardDims dims = dwiz_panel_dims(w.get());
  EXPECT_EQ(dims.total, 2);
  EXPECT_EQ(dims.value[0], 1);
  EXPECT_EQ(dims.value[1], 2);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_NAME);
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_NAME); // no name yet
  dwiz_set_panel_name(w.get(), "ab");
  EXPECT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(w.get()),
            "Panel data (stacked time series)\n2 cross-sectional units observed over 97 "
            "periods\n\nComprises a single series 'ab', constructed\nby stacking 2 individual "
            "time series.\n\nTime dimension: Annual, 1901 to 1997");
  bool nothing = false;
  EXPECT_EQ(
      line_texts(w.get(), &nothing),
      (std::vector<std::string>{"list L = dataset", "scalar T = $nobs", "dataset panelize 1 ab",
                                "setobs T 1:01 --stacked-time-series", "store mypanel.vmd ab",
                                "open mypanel.vmd"}));

  DatasetPtr cs = make_data(97, {"a", "b"}, {a, b});
  WizardPtr c(dwiz_new(cs.get(), 0));
  dwiz_choose(c.get(), DS_STACKED_TIME_SERIES, 0);
  EXPECT_EQ(dwiz_forward(c.get()), DW_PAGE_STRUCTURE);
  EXPECT_EQ(c->message_kind, DW_MSG_WARNING);
  EXPECT_EQ(c->message, "This dataset cannot be interpreted as a panel");
  EXPECT_EQ(dwiz_page_radios(c.get()).size(), 2u);
  EXPECT_EQ(c->dwinfo->structure, DS_CROSS_SECTION);

  // with whole-number series to index by, a prime count offers index variables only
  std::vector<double> id(97), per(97);
  for (int t = 0; t < 97; t++) {
    id[t] = t % 10, per[t] = t / 10;
  }
  DatasetPtr ix = make_data(97, {"a", "id", "per"}, {a, id, per});
  WizardPtr i(dwiz_new(ix.get(), 0));
  dwiz_choose(i.get(), DS_STACKED_TIME_SERIES, 0);
  EXPECT_EQ(dwiz_forward(i.get()), DW_PAGE_PANEL_MODE);
  EXPECT_TRUE(i->opts.flags & DW_NOBS_PRIME);
  for (const DataWizardRadio &r : dwiz_page_radios(i.get())) {
    EXPECT_EQ(r.sensitive, r.value == DS_PANEL_BY_INDEX) << r.label;
  }
  EXPECT_EQ(i->dwinfo->structure, DS_PANEL_BY_INDEX);
  EXPECT_EQ(dwiz_forward(i.get()), DW_PAGE_PANEL_VARS);
}

// The lines of new datasets, of an unchanged cross-section and of unit names alone.
TEST(DataWizardState, CommandLinesOfTheChoices) {
  bool nothing = false;
  WizardPtr p(dwiz_new(nullptr, 1));
  dwiz_choose(p.get(), DS_STACKED_TIME_SERIES, 0);
  dwiz_forward(p.get());
  dwiz_forward(p.get()); // undated time dimension: straight to the summary
  EXPECT_EQ(p->page, DW_PAGE_CONFIRM);
  EXPECT_EQ(line_texts(p.get(), &nothing),
            (std::vector<std::string>{"nulldata 100", "setobs 10 1:1 --stacked-time-series"}));

  WizardPtr a = new_time_series(1);
  dwiz_set_size(a.get(), 1, 50);
  dwiz_forward(a.get());
  EXPECT_EQ(dwiz_summary(a.get()), "Annual, 1960 to 2009, T = 50");
  EXPECT_EQ(line_texts(a.get(), &nothing),
            (std::vector<std::string>{"nulldata 50", "setobs 1 1960 --time-series"}));

  DatasetPtr cs = make_data(5, {"x"}, {{1, 2, 3, 4, 5}});
  WizardPtr c(dwiz_new(cs.get(), 0));
  EXPECT_EQ(dwiz_forward(c.get()), DW_PAGE_CONFIRM);
  EXPECT_TRUE(line_texts(c.get(), &nothing).empty());
  EXPECT_TRUE(nothing);

  // a panel of 3 units x 2 periods whose string series names the units
  DatasetPtr pd = make_data(6, {"x", "country"}, {{1, 2, 3, 4, 5, 6}, {1, 1, 2, 2, 3, 3}});
  const char *names[] = {"Chad", "Peru", "Oman"};
  ASSERT_EQ(series_set_string_table(pd.get(), 2, names, 3), 0);
  ASSERT_EQ(simple_set_obs(pd.get(), 2, "1:1", vemzo_opt('S')), 0);
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 12), 2);
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 3), 0); // names longer than 3 bytes
  WizardPtr g(dwiz_new(pd.get(), 0));
  EXPECT_EQ(dwiz_forward(g.get()), DW_PAGE_PANEL_MODE);
  EXPECT_EQ(dwiz_forward(g.get()), DW_PAGE_PANEL_STRUCTURE);
  EXPECT_EQ(dwiz_panel_dims(g.get()).value[0], 3);
  EXPECT_EQ(dwiz_forward(g.get()), DW_PAGE_PANEL_TIME);
  EXPECT_EQ(dwiz_forward(g.get()), DW_PAGE_CONFIRM);
  dwiz_summary(g.get());
  EXPECT_EQ(dwiz_unit_names_offer(g.get()), 2);
  EXPECT_EQ(g->opts.unit_names_id, 2);
  EXPECT_EQ(line_texts(g.get(), &nothing),
            std::vector<std::string>{"setobs country --panel-groups"});
  dwiz_set_unit_names(g.get(), false);
  EXPECT_TRUE(line_texts(g.get(), &nothing).empty());
  EXPECT_TRUE(nothing);
}

// ---- applying through the command layer, replayed by vemzocli ------------------------------

namespace {

// What vemzocli prints for the structure after running lines (after opening datafile, when
// given): "S pd nobs datatype first-label nvars".
std::string cli_structure(const std::string &datafile, const std::vector<std::string> &lines,
                          const std::string &extra = "") {
  std::string s;
  if (!datafile.empty()) {
    s += "open \"" + datafile + "\"\n";
  }
  for (const auto &l : lines) {
    s += l + "\n";
  }
  s += "printf \"S %d %d %d %s %d\\n\", $pd, $nobs, $datatype, obslabel(1), $nvars\n" + extra;
  ProgramRun run;
  if (!run_cli_script(VEMZO_CLI_PROGRAM, s, run)) {
    return "(vemzocli did not start)";
  }
  size_t p = run.out.find("\nS ");
  if (p == std::string::npos && run.out.rfind("S ", 0) != 0) {
    return "(no structure line)\n" + run.out + run.err;
  }
  p = p == std::string::npos ? 0 : p + 1;
  return run.out.substr(p, run.out.find('\n', p) - p);
}

std::string gui_structure() {
  char lab[OBSLEN];
  int dt = dataset_is_panel(dataset) ? 3 : dataset_is_time_series(dataset) ? 2 : 1;
  return "S " + std::to_string(dataset->frequency) + " " + std::to_string(dataset->obs_count) +
         " " + std::to_string(dt) + " " + get_obs_string(lab, 0, dataset) + " " +
         std::to_string(dataset->series_count);
}

} // namespace

class DataWizardApplyTest : public DataDialogTest {
protected:
  void TearDown() override {
    gui_clear_dataset();
    DataDialogTest::TearDown();
  }
};

// A new quarterly dataset from 1960:1: the lines run and are logged; vemzocli running them
// makes the same structure.
TEST_F(DataWizardApplyTest, NewQuarterlyDatasetLoggedAndReplayed) {
  gui_clear_dataset();
  WizardPtr w = new_time_series(4);
  dwiz_set_size(w.get(), 1, 24);
  dwiz_forward(w.get());
  ASSERT_EQ(dwiz_apply(w.get()), 0);
  EXPECT_EQ(dataset->obs_count, 24);
  EXPECT_EQ(dataset->frequency, 4);
  EXPECT_STREQ(dataset->start_label, "1960:1");
  EXPECT_STREQ(dataset->end_label, "1965:4");
  EXPECT_TRUE(data_status & DATA_LOADED);
  std::vector<std::string> logged = logged_lines("nulldata");
  std::vector<std::string> setobs = logged_lines("setobs");
  ASSERT_EQ(logged, std::vector<std::string>{"nulldata 24"});
  ASSERT_EQ(setobs, std::vector<std::string>{"setobs 4 1960:1 --time-series"});
  EXPECT_EQ(cli_structure("", {logged[0], setobs[0]}), gui_structure());
  EXPECT_EQ(gui_structure(), "S 4 24 2 1960:1 2");
}

// A refused setobs in creation mode is shown; nothing is registered and nothing logged, the
// half-made dataset is gone.
TEST_F(DataWizardApplyTest, RefusedSetobsInCreationModeRegistersNothing) {
  gui_clear_dataset();
  WizardPtr w = new_time_series(4);
  dwiz_forward(w.get());
  bool nothing = false;
  std::vector<DataWizardLine> lines;
  ASSERT_EQ(dwiz_command_lines(w.get(), &lines, &nothing), 0);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[1].text, "setobs 4 1960:1 --time-series");
  lines[1].text = "setobs 4 1960:7 --time-series"; // a start the core refuses
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  EXPECT_NE(dwiz_apply_lines(w.get(), lines), 0);
  pump_events();
  EXPECT_TRUE(box.seen);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(data_status, 0);
  EXPECT_FALSE(dataset_has_data(dataset));
  EXPECT_TRUE(logged_lines("nulldata").empty());
  EXPECT_TRUE(logged_lines("setobs").empty());
  EXPECT_TRUE(main_window_series().empty());
}

// Restructuring that changes nothing says so and logs nothing; a cross-section with
// observation names made a time series loses the names (logged, and replayed alike); daily data
// with a few empty rows purged of them; an existing panel given only unit names.
TEST_F(DataWizardApplyTest, RestructuringLinesAndTheirEffects) {
  std::string path = make_test_dir("dwiz") + "/towns.csv";
  ASSERT_NO_FATAL_FAILURE(use_csv(path, "obs,x\nAsk,1.5\nBoa,2.5\nCur,4\n"));
  data_status = DATA_LOADED;
  ASSERT_NE(dataset->marker_kind, MARKERS_NONE);
  {
    WizardPtr w(dwiz_new(dataset, 0));
    ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
    SeenBox box;
    bool timed_out = false;
    answer_next_box(box, &timed_out);
    EXPECT_EQ(dwiz_apply(w.get()), 0);
    pump_events();
    EXPECT_EQ(box.text, "No changes were made");
    EXPECT_TRUE(logged_lines("setobs").empty());
  }
  WizardPtr w(dwiz_new(dataset, 0));
  dwiz_choose(w.get(), DS_TIME_SERIES, 0);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_TS_FREQ);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_STARTOBS); // annual, from 1960
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
  ASSERT_EQ(dwiz_apply(w.get()), 0);
  std::vector<std::string> lines = logged_lines();
  lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "setobs 1 1960 --time-series"));
  ASSERT_EQ(lines, (std::vector<std::string>{"setobs 1 1960 --time-series", "markers --delete"}));
  EXPECT_EQ(dataset->marker_kind, MARKERS_NONE);
  EXPECT_EQ(gui_structure(), "S 1 3 2 1960 2");
  EXPECT_EQ(cli_structure(path, lines), gui_structure());

  // 5-day data with one empty row in 20: the purge check is offered and drops it
  DatasetPtr daily = make_data(20, {"p"}, {std::vector<double>(20, 3.0)});
  daily->values[1][7] = NAN;
  ASSERT_EQ(simple_set_obs(daily.get(), 5, "2020-01-06", vemzo_opt('T')), 0);
  dataset_take_over(dataset, daily.get());
  free_command_stack();
  WizardPtr d(dwiz_new(dataset, 0));
  ASSERT_EQ(dwiz_forward(d.get()), DW_PAGE_TS_FREQ);
  ASSERT_EQ(dwiz_forward(d.get()), DW_PAGE_STARTOBS);
  EXPECT_EQ(label_at(d->dwinfo, dwiz_start_index(d.get())), "2020-01-06");
  ASSERT_TRUE(dwiz_offers_purge(d.get()));
  dwiz_set_purge(d.get(), true);
  ASSERT_EQ(dwiz_forward(d.get()), DW_PAGE_CONFIRM);
  EXPECT_EQ(dwiz_summary(d.get()),
            "Daily (5 days), 2020-01-06 to 2020-01-31\n(dropping missing observations)");
  ASSERT_EQ(dwiz_apply(d.get()), 0);
  EXPECT_EQ(dataset->obs_count, 19);
  EXPECT_EQ(logged_lines("smpl"), std::vector<std::string>{"smpl --no-all-missing --permanent"});

  // a sub-sample by condition made a panel: its observations become the dataset first
  DatasetPtr sub = make_data(12, {"z"}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
  dataset_take_over(dataset, sub.get());
  free_command_stack();
  ASSERT_EQ(run_command_line("smpl z != 3 && z != 7 --restrict", nullptr), 0);
  ASSERT_EQ(dataset->obs_count, 10);
  WizardPtr s(dwiz_new(dataset, 0));
  dwiz_choose(s.get(), DS_STACKED_TIME_SERIES, 0);
  ASSERT_EQ(dwiz_forward(s.get()), DW_PAGE_PANEL_MODE);
  ASSERT_EQ(dwiz_forward(s.get()), DW_PAGE_PANEL_STRUCTURE);
  dwiz_set_panel_dim(s.get(), 0, 5);
  ASSERT_EQ(dwiz_forward(s.get()), DW_PAGE_PANEL_TIME);
  ASSERT_EQ(dwiz_forward(s.get()), DW_PAGE_CONFIRM);
  ASSERT_EQ(dwiz_apply(s.get()), 0);
  EXPECT_EQ(logged_lines("s"),
            (std::vector<std::string>{"smpl --permanent", "setobs 2 1:1 --stacked-time-series"}));
  EXPECT_FALSE(dataset_is_complex_subsampled(dataset));
  EXPECT_EQ(dataset->obs_count, 10);
  EXPECT_EQ(dataset->values[1][2], 4);
  EXPECT_TRUE(dataset_is_panel(dataset));

  // a panel of 3 units x 2 periods and a series of unit names
  DatasetPtr pd = make_data(6, {"x", "country"}, {{1, 2, 3, 4, 5, 6}, {1, 1, 2, 2, 3, 3}});
  const char *names[] = {"Chad", "Peru", "Oman"};
  ASSERT_EQ(series_set_string_table(pd.get(), 2, names, 3), 0);
  ASSERT_EQ(simple_set_obs(pd.get(), 2, "1:1", vemzo_opt('S')), 0);
  dataset_take_over(dataset, pd.get());
  free_command_stack();
  WizardPtr g(dwiz_new(dataset, 0));
  ASSERT_EQ(dwiz_forward(g.get()), DW_PAGE_PANEL_MODE);
  ASSERT_EQ(dwiz_forward(g.get()), DW_PAGE_PANEL_STRUCTURE);
  ASSERT_EQ(dwiz_forward(g.get()), DW_PAGE_PANEL_TIME);
  ASSERT_EQ(dwiz_forward(g.get()), DW_PAGE_CONFIRM);
  dwiz_summary(g.get());
  ASSERT_EQ(dwiz_apply(g.get()), 0);
  EXPECT_EQ(logged_lines("setobs"), std::vector<std::string>{"setobs country --panel-groups"});
  ASSERT_NE(dataset->panel_groups_name, nullptr);
  EXPECT_STREQ(dataset->panel_groups_name, "country");
}

// A cross-section with unit and year columns made a panel by its index variables; the logged
// lines replayed on the same file give the same panel.
TEST_F(DataWizardApplyTest, IndexVariablesPanelReplayedByVemzocli) {
  std::string csv = "y,unit,year\n";
  std::vector<double> unit, year;
  unit_year_rows(&unit, &year);
  // rows in an order that is not yet unit by unit
  for (int k = 0; k < 50; k++) {
    int t = (k * 7) % 50;
    csv += std::to_string(0.5 * t) + "," + std::to_string(static_cast<int>(unit[t])) + "," +
           std::to_string(static_cast<int>(year[t])) + "\n";
  }
  std::string path = make_test_dir("dwiz") + "/units.csv";
  ASSERT_NO_FATAL_FAILURE(use_csv(path, csv));
  data_status = DATA_LOADED;
  WizardPtr w(dwiz_new(dataset, 0));
  dwiz_choose(w.get(), DS_STACKED_TIME_SERIES, 0);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_MODE);
  dwiz_choose(w.get(), DS_PANEL_BY_INDEX, 0);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_VARS);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_TIME) << w->message;
  dwiz_choose(w.get(), 1, 0); // annual
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_START);
  dwiz_set_start(w.get(), 1999); // year 2000 of the calendar from 1
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
  dwiz_summary(w.get());
  ASSERT_EQ(dwiz_apply(w.get()), 0);
  std::vector<std::string> lines = logged_lines("setobs");
  ASSERT_EQ(lines, (std::vector<std::string>{"setobs unit year --panel-vars",
                                             "setobs 1 2000 --panel-time"}));
  EXPECT_EQ(dataset->structure, DS_STACKED_TIME_SERIES);
  EXPECT_EQ(dataset->frequency, 5);
  EXPECT_EQ(dataset->panel_time_frequency, 1);
  EXPECT_EQ(dataset->panel_time_start, 2000);
  // row u*5+p holds unit u+1 in year 2000+p, whose y was 0.5 * its original row
  for (int t = 0; t < 50; t++) {
    int v = current_series_index(dataset, "y");
    EXPECT_EQ(dataset->values[v][t], 0.5 * t) << t;
  }
  EXPECT_EQ(cli_structure(path, lines, "printf \"Y %g %g\\n\", y[7], y[50]\n"), gui_structure());
  ProgramRun run;
  ASSERT_TRUE(run_cli_script(VEMZO_CLI_PROGRAM,
                             "open \"" + path + "\"\n" + lines[0] + "\n" + lines[1] +
                                 "\nprintf \"Y %g %g\\n\", y[7], y[50]\n",
                             run));
  EXPECT_NE(run.out.find("Y 3 24.5"), std::string::npos) << run.out << run.err;
}

// Side-by-side series: the conversion runs, the six script lines are logged, and vemzocli
// running them on the same file gives the same panel.
TEST_F(DataWizardApplyTest, SideBySideScriptReplayedByVemzocli) {
  std::string csv = "obs,a,b,c\n";
  for (int t = 0; t < 12; t++) {
    csv += std::to_string(1990 + t) + "," + std::to_string(t) + "," + std::to_string(100 + t) +
           "," + std::to_string(200 + t) + "\n";
  }
  std::string path = make_test_dir("dwiz") + "/abc.csv";
  ASSERT_NO_FATAL_FAILURE(use_csv(path, csv));
  data_status = DATA_LOADED;
  ASSERT_TRUE(dataset_is_time_series(dataset)) << dataset->structure;
  WizardPtr w(dwiz_new(dataset, 0));
  dwiz_choose(w.get(), DS_STACKED_TIME_SERIES, 0);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_MODE);
  dwiz_choose(w.get(), DS_SIDE_BY_SIDE, 0);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_SIDE_BY_SIDE);
  dwiz_set_panel_name(w.get(), "abc");
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_PANEL_NAME);
  ASSERT_EQ(dwiz_forward(w.get()), DW_PAGE_CONFIRM);
  ASSERT_EQ(dwiz_apply(w.get()), 0);
  EXPECT_EQ(dataset->obs_count, 36);
  EXPECT_EQ(dataset->frequency, 12);
  int v = current_series_index(dataset, "abc");
  ASSERT_GT(v, 0);
  EXPECT_EQ(dataset->values[v][13], 101);
  EXPECT_EQ(dataset->values[v][35], 211);
  std::vector<std::string> log = logged_lines();
  std::vector<std::string> script;
  bool in = false;
  for (const auto &l : log) {
    in = in || l == "list L = dataset";
    if (in) {
      script.push_back(l);
    }
  }
  ASSERT_EQ(script.size(), 6u) << log_text();
  EXPECT_EQ(script[2], "dataset panelize 1 abc");
  EXPECT_EQ(cli_structure(path, script), gui_structure());
}

// ---- the dialog under Xvfb --------------------------------------------------------------------

namespace {

GtkWidget *radio_labelled(GtkWidget *top, const std::string &label) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_RADIO_BUTTON(w) && gtk_widget_get_mapped(w) &&
        label == gtk_button_get_label(GTK_BUTTON(w))) {
      return w;
    }
  }
  return nullptr;
}

struct Visible {
  bool cancel, back, forward, ok, help, help2;
};

Visible buttons_shown(GtkWidget *dlg) {
  auto shown = [&](const char *label) {
    GtkWidget *b = find_button(dlg, label);
    return b != nullptr && gtk_widget_get_visible(b);
  };
  auto help = [&](const char *key) {
    auto *b = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), key));
    return b != nullptr && gtk_widget_get_visible(b);
  };
  return {shown("gtk-cancel") || shown("_Cancel"),
          shown("gtk-go-back") || shown("_Back"),
          shown("gtk-go-forward") || shown("_Forward"),
          shown("gtk-ok") || shown("_OK"),
          help("help"),
          help("help2")};
}

void expect_buttons(GtkWidget *dlg, Visible want, const char *where) {
  Visible got = buttons_shown(dlg);
  EXPECT_EQ(got.cancel, want.cancel) << where;
  EXPECT_EQ(got.back, want.back) << where;
  EXPECT_EQ(got.forward, want.forward) << where;
  EXPECT_EQ(got.ok, want.ok) << where;
  EXPECT_EQ(got.help, want.help) << where;
  EXPECT_EQ(got.help2, want.help2) << where;
}

GtkWidget *button_of(GtkWidget *dlg, const char *stock, const char *mnemonic) {
  GtkWidget *b = find_button(dlg, stock);
  return b != nullptr ? b : find_button(dlg, mnemonic);
}

void forward(GtkWidget *dlg) {
  gtk_button_clicked(GTK_BUTTON(button_of(dlg, "gtk-go-forward", "_Forward")));
  pump_events();
}

void back(GtkWidget *dlg) {
  gtk_button_clicked(GTK_BUTTON(button_of(dlg, "gtk-go-back", "_Back")));
  pump_events();
}

DataWizard *state_of(GtkWidget *dlg) {
  return static_cast<DataWizard *>(g_object_get_data(G_OBJECT(dlg), "dwiz"));
}

} // namespace

// File > New data set in creation mode: each page's buttons, the radios and spins writing the
// state, a screenshot of the starting-observation page, and OK making the dataset.
TEST_F(DataWizardApplyTest, CreationPagesButtonsAndOk) {
  gui_clear_dataset();
  GtkWidget *dlg = data_structure_wizard(1);
  ASSERT_NE(dlg, nullptr);
  pump_events();
  expect_buttons(dlg, {true, false, true, false, false, false}, "page 0");
  GtkWidget *ts = radio_labelled(dlg, "Time series");
  ASSERT_NE(ts, nullptr);
  gtk_button_clicked(GTK_BUTTON(ts));
  pump_events();
  GtkWidget *tspin = widget_named(dlg, "size1");
  ASSERT_NE(tspin, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(tspin));
  EXPECT_FALSE(gtk_widget_get_sensitive(widget_named(dlg, "size0")));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(tspin), 40);
  forward(dlg);
  EXPECT_EQ(state_of(dlg)->page, DW_PAGE_TS_FREQ);
  expect_buttons(dlg, {true, true, true, false, false, false}, "page 1");
  gtk_button_clicked(GTK_BUTTON(radio_labelled(dlg, "Quarterly")));
  forward(dlg);
  EXPECT_EQ(state_of(dlg)->page, DW_PAGE_STARTOBS);
  expect_buttons(dlg, {true, true, true, false, false, false}, "page 3");
  GtkWidget *start = widget_named(dlg, "start-obs");
  ASSERT_NE(start, nullptr);
  EXPECT_STREQ(obs_button_get_string(start), "1960:1");
  GtkWidget *nb = gtk_widget_get_parent(gtk_widget_get_parent(gtk_widget_get_parent(start)));
  while (nb != nullptr && !GTK_IS_NOTEBOOK(nb)) {
    nb = gtk_widget_get_parent(nb);
  }
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(nb)), DW_PAGE_STARTOBS);
  // let the frame clock paint the page before the picture
  pump_until([] { return false; }, 400);
  std::string shot = take_screenshot("datawiz-starting-observation");
  EXPECT_FALSE(shot.empty());
  back(dlg);
  EXPECT_EQ(state_of(dlg)->page, DW_PAGE_TS_FREQ);
  forward(dlg);
  forward(dlg);
  EXPECT_EQ(state_of(dlg)->page, DW_PAGE_CONFIRM);
  expect_buttons(dlg, {true, true, false, true, false, false}, "page 11");
  GtkWidget *summary = widget_named(dlg, "summary");
  ASSERT_NE(summary, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(summary)), "Quarterly, 1960:1 to 1969:4, T = 40");
  GtkWidget *ok = button_of(dlg, "gtk-ok", "_OK");
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
  EXPECT_EQ(dataset->obs_count, 40);
  EXPECT_STREQ(dataset->start_label, "1960:1");
  EXPECT_NE(main_window_sample_label().find("1960:1"), std::string::npos)
      << main_window_sample_label();
  EXPECT_EQ(logged_lines("setobs"), std::vector<std::string>{"setobs 4 1960:1 --time-series"});
}

// The panel pages' buttons on data in use: Help on the organisation page, the second Help on
// the side-by-side page; Cancel on data in use leaves them alone.
TEST_F(DataWizardApplyTest, PanelPagesButtonsAndCancel) {
  std::string csv = "obs,a,b\n";
  for (int t = 0; t < 10; t++) {
    csv += std::to_string(1990 + t) + "," + std::to_string(t) + "," + std::to_string(2 * t) + "\n";
  }
  ASSERT_NO_FATAL_FAILURE(use_csv(make_test_dir("dwiz") + "/ab.csv", csv));
  data_status = DATA_LOADED;
  GtkWidget *dlg = data_structure_wizard(0);
  ASSERT_NE(dlg, nullptr);
  pump_events();
  gtk_button_clicked(GTK_BUTTON(radio_labelled(dlg, "Panel")));
  forward(dlg);
  ASSERT_EQ(state_of(dlg)->page, DW_PAGE_PANEL_MODE);
  expect_buttons(dlg, {true, true, true, false, true, false}, "page 4");
  gtk_button_clicked(GTK_BUTTON(radio_labelled(dlg, "Convert from side-by-side time series")));
  forward(dlg);
  ASSERT_EQ(state_of(dlg)->page, DW_PAGE_SIDE_BY_SIDE);
  expect_buttons(dlg, {true, true, true, false, false, true}, "page 6");
  forward(dlg);
  ASSERT_EQ(state_of(dlg)->page, DW_PAGE_PANEL_NAME);
  expect_buttons(dlg, {true, true, true, false, false, false}, "page 8");
  back(dlg);
  back(dlg);
  gtk_button_clicked(GTK_BUTTON(radio_labelled(dlg, "Stacked time series")));
  forward(dlg);
  ASSERT_EQ(state_of(dlg)->page, DW_PAGE_PANEL_STRUCTURE);
  expect_buttons(dlg, {true, true, true, false, false, false}, "page 5");
  GtkWidget *units = widget_named(dlg, "dim1");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(units), 3);
  pump_events();
  // 3 does not divide 10: the units move on to 5, the periods to 2
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(units)), 5);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget_named(dlg, "dim2"))), 2);
  forward(dlg);
  ASSERT_EQ(state_of(dlg)->page, DW_PAGE_PANEL_TIME);
  expect_buttons(dlg, {true, true, true, false, false, false}, "page 9");
  gtk_button_clicked(GTK_BUTTON(button_of(dlg, "gtk-cancel", "_Cancel")));
  pump_events();
  EXPECT_EQ(dataset->obs_count, 10);
  EXPECT_TRUE(dataset_is_time_series(dataset));
  EXPECT_TRUE(logged_lines("setobs").empty());
}

// The menu items: File > New data set asks before closing loaded data (No keeps them) and
// opens the wizard in creation mode; Cancel there leaves no data. Data > Dataset structure
// opens it on the data in use, and not while the dataset is locked.
TEST_F(DataWizardApplyTest, MenuItemsOpenTheWizard) {
  auto action = [](const char *name) -> GtkAction * {
    for (GList *l = gtk_ui_manager_get_action_groups(mdata->ui); l != nullptr; l = l->next) {
      if (GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), name)) {
        gtk_action_set_sensitive(a, TRUE);
        return a;
      }
    }
    return nullptr;
  };
  auto wizard = []() -> GtkWidget * {
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      if (g_object_get_data(G_OBJECT(l->data), "dwiz") != nullptr &&
          gtk_widget_get_visible(GTK_WIDGET(l->data))) {
        found = GTK_WIDGET(l->data);
      }
    }
    g_list_free(tops);
    return found;
  };
  ASSERT_NO_FATAL_FAILURE(use_csv(make_test_dir("dwiz") + "/m.csv", "x\n1\n2\n3\n"));
  data_status = DATA_LOADED;
  ASSERT_NE(action("NewData"), nullptr);
  std::string asked;
  answer_next_question(GTK_RESPONSE_NO, &asked);
  gtk_action_activate(action("NewData"));
  pump_events();
  EXPECT_NE(asked.find("close the current one"), std::string::npos) << asked;
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(dataset->obs_count, 3);

  gtk_action_activate(action("DataStructure"));
  pump_events();
  GtkWidget *dlg = wizard();
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(state_of(dlg)->opts.flags & DW_CREATE);
  gtk_widget_destroy(dlg);
  pump_events();

  set_dataset_locked(1);
  SeenBox box;
  answer_next_box(box);
  gtk_action_activate(action("DataStructure"));
  pump_events();
  set_dataset_locked(0);
  EXPECT_EQ(box.text, "The dataset cannot be modified at present");
  EXPECT_EQ(wizard(), nullptr);

  answer_next_question(GTK_RESPONSE_ACCEPT, &asked); // Yes
  gtk_action_activate(action("NewData"));
  pump_events();
  dlg = wizard();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(state_of(dlg)->opts.flags & DW_CREATE);
  EXPECT_FALSE(dataset_has_data(dataset)); // the old data went with Yes
  gtk_button_clicked(GTK_BUTTON(button_of(dlg, "gtk-cancel", "_Cancel")));
  pump_events();
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(data_status, 0);
}

// Daily data on an incomplete calendar (dates held as markers) are offered padding instead of
// the wizard: No leaves the data and opens nothing.
TEST_F(DataWizardApplyTest, IncompleteDailyCalendarAsksAboutPadding) {
  DatasetPtr d(create_new_dataset(2, 4, 1));
  const char *dates[] = {"2024-03-01", "2024-03-04", "2024-03-06", "2024-03-07"};
  for (int t = 0; t < 4; t++) {
    g_strlcpy(d->obs_markers[t], dates[t], OBSLEN);
    d->values[1][t] = t;
  }
  ASSERT_EQ(simple_set_obs(d.get(), 5, "2024-03-01", vemzo_opt('T')), 0);
  d->marker_kind = MARKERS_DAILY_DATES;
  dataset_take_over(dataset, d.get());
  data_status = DATA_LOADED;
  std::string asked;
  answer_next_question(GTK_RESPONSE_NO, &asked);
  data_structure_dialog();
  pump_events();
  EXPECT_EQ(asked.rfind("The current dataset holds daily data on an incomplete calendar", 0), 0u)
      << asked;
  EXPECT_NE(asked.find("Do you want to continue?"), std::string::npos);
  EXPECT_EQ(dataset->obs_count, 4);
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    EXPECT_EQ(g_object_get_data(G_OBJECT(l->data), "dwiz"), nullptr);
  }
  g_list_free(tops);
}

// A line refused while restructuring: shown; the lines that ran before it are logged (the data
// carry their change), the log-only lines of the side-by-side script are not.
TEST_F(DataWizardApplyTest, RefusedLineWhileRestructuring) {
  std::string csv = "y,unit,year\n";
  std::vector<double> unit, year;
  unit_year_rows(&unit, &year);
  for (int t = 0; t < 50; t++) {
    csv += std::to_string(t) + "," + std::to_string(static_cast<int>(unit[t])) + "," +
           std::to_string(static_cast<int>(year[t])) + "\n";
  }
  ASSERT_NO_FATAL_FAILURE(use_csv(make_test_dir("dwiz") + "/uy.csv", csv));
  data_status = DATA_LOADED;
  WizardPtr w(dwiz_new(dataset, 0));
  std::vector<DataWizardLine> lines = {{"setobs unit year --panel-vars", true},
                                       {"setobs 1 20x1 --panel-time", true}};
  SeenBox box;
  answer_next_box(box);
  EXPECT_NE(dwiz_apply_lines(w.get(), lines), 0);
  pump_events();
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(logged_lines("setobs"), std::vector<std::string>{"setobs unit year --panel-vars"});
  EXPECT_TRUE(dataset_is_panel(dataset));

  free_command_stack();
  std::vector<DataWizardLine> sbs = {{"list L = dataset", false},
                                     {"scalar T = $nobs", false},
                                     {"dataset panelize 3 yy", true},
                                     {"open mypanel.vmd", false}};
  SeenBox box2;
  answer_next_box(box2);
  EXPECT_NE(dwiz_apply_lines(w.get(), sbs), 0);
  pump_events();
  EXPECT_TRUE(box2.seen);
  EXPECT_TRUE(logged_lines("list").empty());
  EXPECT_TRUE(logged_lines("scalar").empty());
  EXPECT_EQ(dataset->obs_count, 50);
}
