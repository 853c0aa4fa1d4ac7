// Samples: ranges by label, sub-samples by condition with the full data kept
// and written back, permanent sub-samples, resampling, missing rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"

namespace {

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// Makes d the current dataset for a scope and clears it on the way out, so a
// later test never sees a freed dataset as current.
struct CurrentDataset {
  explicit CurrentDataset(Dataset *d) { vemzo_set_current_dataset(d); }
  ~CurrentDataset() { vemzo_set_current_dataset(nullptr); }
  CurrentDataset(const CurrentDataset &) = delete;
  CurrentDataset &operator=(const CurrentDataset &) = delete;
};

// Series x = t (0-based) and y = 10 * t.
Dataset *ts(int n, int pd, const char *start, char opt = 'T') {
  Dataset *d = create_new_dataset(3, n, 0);
  EXPECT_EQ(simple_set_obs(d, pd, start, vemzo_opt(opt)), 0) << vemzo_errmsg_get();
  strcpy(d->series_names[1], "x");
  strcpy(d->series_names[2], "y");
  for (int t = 0; t < n; t++) {
    d->values[1][t] = t;
    d->values[2][t] = 10 * t;
  }
  return d;
}

std::string label(const Dataset *d, int t) {
  char buf[OBSLEN];
  return get_obs_string(buf, t, d);
}

std::vector<char> mask_where(const Dataset *d, bool (*keep)(double x)) {
  std::vector<char> m(d->obs_count);
  for (int t = 0; t < d->obs_count; t++) {
    m[t] = keep(d->values[1][t]) ? 1 : 0;
  }
  return m;
}

// A tiny evaluator standing in for the expression engine: "x > K" and "x < K".
int test_evaluator(const char *cond, const Dataset *d, char *mask) {
  double k = 0;
  char op = 0;
  if (sscanf(cond, "x %c %lf", &op, &k) != 2 || (op != '>' && op != '<')) {
    vemzo_errmsg_sprintf("cannot evaluate '%s'", cond);
    return E_PARSE;
  }
  int x = current_series_index(d, "x");
  for (int t = 0; t < d->obs_count; t++) {
    double v = d->values[x][t];
    mask[t] = op == '>' ? v > k : v < k;
  }
  return 0;
}

} // namespace

TEST(Sample, RangeByLabels) {
  vemzo::DatasetPtr d(ts(20, 4, "2000:1"));
  ASSERT_EQ(set_sample("2001:1", "2002:4", d.get(), 0), 0);
  EXPECT_EQ(d->sample_first, 4);
  EXPECT_EQ(d->sample_last, 11);
  EXPECT_TRUE(dataset_is_subsampled(d.get()));
  EXPECT_FALSE(dataset_is_complex_subsampled(d.get()));
  ASSERT_EQ(set_sample(";", "+2", d.get(), 0), 0);
  EXPECT_EQ(d->sample_first, 4);
  EXPECT_EQ(d->sample_last, 13);
  ASSERT_EQ(set_sample("-1", nullptr, d.get(), 0), 0);
  EXPECT_EQ(d->sample_first, 3);
  // Reversed, unknown or outside: an error and no change.
  EXPECT_EQ(set_sample("2003:1", "2002:1", d.get(), 0), E_DATA);
  EXPECT_EQ(set_sample("2000:5", nullptr, d.get(), 0), E_DATA);
  EXPECT_EQ(set_sample(nullptr, "2010:1", d.get(), 0), E_DATA);
  EXPECT_EQ(d->sample_first, 3);
  EXPECT_EQ(d->sample_last, 13);
  ASSERT_EQ(restore_full_sample(d.get(), nullptr), 0);
  EXPECT_EQ(d->sample_first, 0);
  EXPECT_EQ(d->sample_last, 19);
  EXPECT_FALSE(dataset_is_subsampled(d.get()));
}

// A restriction whose rows are a block keeps the calendar; with gaps the
// dataset becomes undated with the old labels as markers; restoring writes
// changed values back and gives series made meanwhile their full length.
TEST(Sample, RestrictionsKeepAndRestoreData) {
  vemzo::DatasetPtr d(ts(12, 4, "1990:1"));
  CurrentDataset current(d.get());
  auto block = mask_where(d.get(), [](double x) { return x >= 4 && x <= 7; });
  ASSERT_EQ(restrict_sample_from_mask(block.data(), d.get(), 0), 0);
  EXPECT_TRUE(complex_subsampled());
  EXPECT_EQ(get_full_length_n(), 12);
  EXPECT_EQ(d->obs_count, 4);
  EXPECT_EQ(d->structure, DS_TIME_SERIES);
  EXPECT_STREQ(d->start_label, "1991:1");
  EXPECT_STREQ(d->end_label, "1991:4");
  EXPECT_EQ(d->values[1][0], 4);
  ASSERT_EQ(restore_full_sample(d.get(), nullptr), 0);
  EXPECT_FALSE(complex_subsampled());

  auto odd = mask_where(d.get(), [](double x) { return static_cast<int>(x) % 2 == 1; });
  ASSERT_EQ(restrict_sample_from_mask(odd.data(), d.get(), 0), 0);
  ASSERT_EQ(d->obs_count, 6);
  EXPECT_EQ(d->structure, DS_CROSS_SECTION);
  EXPECT_EQ(label(d.get(), 0), "1990:2");
  EXPECT_EQ(label(d.get(), 5), "1992:4");
  EXPECT_EQ(dateton("1991:2", d.get()), 2);
  ASSERT_NE(d->subsample_mask, nullptr);
  EXPECT_EQ(d->subsample_mask[1], 1);
  EXPECT_EQ(d->subsample_mask[2], 0);
  int err = 0;
  char *copy = copy_dataset_submask(d.get(), &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(copy, d->subsample_mask, 12), 0);
  g_free(copy);

  // Change a value and add a series while sub-sampled.
  d->values[2][0] = -1; // y at 1990:2
  double z[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(dataset_add_named_series(d.get(), "z", z), 0);
  ASSERT_EQ(restore_full_sample(d.get(), nullptr), 0);
  ASSERT_EQ(d->obs_count, 12);
  EXPECT_EQ(d->structure, DS_TIME_SERIES);
  EXPECT_STREQ(d->start_label, "1990:1");
  EXPECT_EQ(d->marker_kind, MARKERS_NONE);
  EXPECT_EQ(d->values[2][1], -1);
  EXPECT_EQ(d->values[2][2], 20);
  EXPECT_TRUE(std::isnan(d->values[3][0]));
  EXPECT_EQ(d->values[3][1], 1);
  EXPECT_EQ(d->values[3][11], 6);
  EXPECT_EQ(d->subsample_mask, nullptr);

  // A series dropped while sub-sampled is gone from the full data too.
  ASSERT_EQ(restrict_sample_from_mask(odd.data(), d.get(), 0), 0);
  ASSERT_EQ(dataset_drop_variable(d.get(), 1), 0);
  ASSERT_EQ(restore_full_sample(d.get(), nullptr), 0);
  EXPECT_EQ(d->series_count, 3);
  EXPECT_STREQ(d->series_names[1], "y");
  EXPECT_EQ(d->values[1][4], 40);
}

TEST(Sample, ConditionsComposeOrReplace) {
  vemzo::DatasetPtr d(ts(10, 1, "2000"));
  EXPECT_EQ(restrict_sample("x > 2", nullptr, d.get(), nullptr, 0, nullptr, nullptr), E_NOTIMP);
  set_sample_condition_evaluator(test_evaluator);
  int dropped = 0;
  ASSERT_EQ(restrict_sample("x > 2", nullptr, d.get(), nullptr, 0, nullptr, &dropped), 0);
  EXPECT_EQ(dropped, 3);
  EXPECT_STREQ(d->start_label, "2003"); // a block: still annual
  ASSERT_EQ(restrict_sample("x < 6", nullptr, d.get(), nullptr, 0, nullptr, &dropped), 0);
  EXPECT_EQ(d->obs_count, 3); // 3, 4, 5
  EXPECT_STREQ(d->sample_restriction, "x > 2 && (x < 6)");
  ASSERT_EQ(restrict_sample("x < 2", nullptr, d.get(), nullptr, vemzo_opt('P'), nullptr, &dropped),
            0);
  EXPECT_EQ(d->obs_count, 2); // 0, 1: replaced, over the full data
  EXPECT_STREQ(d->sample_restriction, "x < 2");
  EXPECT_EQ(restrict_sample("x > 5", nullptr, d.get(), nullptr, 0, nullptr, &dropped), E_DATA);
  EXPECT_EQ(d->obs_count, 2); // nothing left would be an error, nothing changed
  EXPECT_EQ(restrict_sample("garbage", nullptr, d.get(), nullptr, 0, nullptr, &dropped), E_PARSE);
  // A plain range inside restricts the next condition too.
  ASSERT_EQ(restore_full_sample(d.get(), nullptr), 0);
  ASSERT_EQ(set_sample("2005", "2009", d.get(), 0), 0);
  ASSERT_EQ(restrict_sample("x < 8", nullptr, d.get(), nullptr, 0, nullptr, &dropped), 0);
  EXPECT_EQ(d->obs_count, 3); // 5, 6, 7
  EXPECT_EQ(d->values[1][0], 5);
  set_sample_condition_evaluator(nullptr);
}

TEST(Sample, MissingValuesAndPermanentChanges) {
  vemzo::DatasetPtr d(ts(8, 1, "2000", 'X'));
  int idx = current_series_index(d.get(), "x");
  strcpy(d->series_names[idx], "index"); // does not count as data for option A
  d->values[2][1] = NA;
  d->values[2][5] = NA;
  EXPECT_TRUE(any_missing_user_values(d.get()));
  int err = 0;
  EXPECT_EQ(count_missing_values(d.get(), 0, nullptr, &err), 2);
  EXPECT_DOUBLE_EQ(missing_obs_fraction(d.get()), 2.0 / 16);
  int dropped = 0;
  ASSERT_EQ(restrict_sample(nullptr, nullptr, d.get(), nullptr, vemzo_opt('A'), nullptr, &dropped),
            0);
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(d->obs_count, 6);
  ASSERT_EQ(perma_sample(d.get(), vemzo_opt('T'), nullptr, &dropped), 0);
  EXPECT_EQ(dropped, 2);
  EXPECT_FALSE(dataset_is_complex_subsampled(d.get()));
  EXPECT_EQ(d->obs_count, 6);
  ASSERT_EQ(restore_full_sample(d.get(), nullptr), 0);
  EXPECT_EQ(d->obs_count, 6); // nothing to restore: the change is permanent
  EXPECT_EQ(perma_sample(d.get(), 0, nullptr, &dropped), E_DATA);
  // A plain range made permanent shrinks the data; dated data keep their dates.
  vemzo::DatasetPtr q(ts(8, 4, "2000:1"));
  ASSERT_EQ(set_sample("2000:3", "2001:2", q.get(), 0), 0);
  ASSERT_EQ(perma_sample(q.get(), vemzo_opt('T'), nullptr, &dropped), 0);
  EXPECT_EQ(dropped, 4);
  EXPECT_EQ(q->obs_count, 4);
  EXPECT_STREQ(q->start_label, "2000:3");
  EXPECT_EQ(q->values[1][0], 2);
  EXPECT_DOUBLE_EQ(q->start_number, 2000.3);
}

// Deleting the weekend rows of 7-day data gives 5-day data; deleting blank
// rows with holidays among them leaves daily data whose dates are markers.
TEST(Sample, DailyWeekendsAndBlankRows) {
  vemzo::DatasetPtr d(ts(14, 7, "2020-03-02")); // Monday
  ASSERT_EQ(restrict_sample(nullptr, nullptr, d.get(), nullptr, vemzo_opt('W') | vemzo_opt('T'),
                            nullptr, nullptr),
            0);
  EXPECT_EQ(d->frequency, 5);
  EXPECT_EQ(d->obs_count, 10);
  EXPECT_EQ(d->marker_kind, MARKERS_NONE);
  EXPECT_EQ(label(d.get(), 5), "2020-03-09");
  EXPECT_EQ(d->values[1][5], 7); // the value of Monday 9 March

  vemzo::DatasetPtr h(ts(10, 5, "2020-03-16"));
  h->values[1][3] = NA; // Thursday 19th is a holiday
  h->values[2][3] = NA;
  ASSERT_EQ(restrict_sample(nullptr, nullptr, h.get(), nullptr, vemzo_opt('A') | vemzo_opt('T'),
                            nullptr, nullptr),
            0);
  EXPECT_EQ(h->obs_count, 9);
  EXPECT_EQ(h->frequency, 5);
  EXPECT_EQ(h->marker_kind, MARKERS_DAILY_DATES);
  EXPECT_EQ(label(h.get(), 3), "2020-03-20");
  EXPECT_EQ(dateton("2020-03-20", h.get()), 3);
  EXPECT_EQ(dateton("2020-03-19", h.get()), -1);
  vemzo::DatasetPtr q(ts(4, 4, "2000:1"));
  EXPECT_EQ(restrict_sample(nullptr, nullptr, q.get(), nullptr, vemzo_opt('W'), nullptr, nullptr),
            E_PDWRONG);
  // Purging the blank rows of 7-day data with empty weekends gives 5-day data.
  vemzo::DatasetPtr w(ts(14, 7, "2020-03-02"));
  for (int t : {5, 6, 12, 13}) {
    w->values[1][t] = w->values[2][t] = NA;
  }
  ASSERT_EQ(dataset_purge_missing_rows(w.get()), 0);
  EXPECT_EQ(w->frequency, 5);
  EXPECT_EQ(w->obs_count, 10);
  EXPECT_FALSE(dataset_is_complex_subsampled(w.get()));
}

TEST(Sample, PanelsKeepTheirShape) {
  // 3 units x 4 periods; x = row number.
  vemzo::DatasetPtr p(ts(12, 4, "1:1", 'S'));
  // Drop the middle unit: still a panel of 2 x 4.
  auto units = mask_where(p.get(), [](double x) { return x < 4 || x >= 8; });
  ASSERT_EQ(restrict_sample_from_mask(units.data(), p.get(), 0), 0);
  EXPECT_EQ(p->structure, DS_STACKED_TIME_SERIES);
  EXPECT_EQ(p->frequency, 4);
  EXPECT_EQ(p->obs_count, 8);
  EXPECT_EQ(label(p.get(), 4), "2:1");
  ASSERT_EQ(restore_full_sample(p.get(), nullptr), 0);
  // Keep periods 2-3 of every unit: a panel of 3 x 2.
  p->panel_time_frequency = 1;
  p->panel_time_start = 2001;
  auto periods = mask_where(p.get(), [](double x) {
    int k = static_cast<int>(x) % 4;
    return k == 1 || k == 2;
  });
  ASSERT_EQ(restrict_sample_from_mask(periods.data(), p.get(), 0), 0);
  EXPECT_EQ(p->frequency, 2);
  EXPECT_EQ(p->obs_count, 6);
  EXPECT_DOUBLE_EQ(p->panel_time_start, 2002);
  ASSERT_EQ(restore_full_sample(p.get(), nullptr), 0);
  EXPECT_DOUBLE_EQ(p->panel_time_start, 2001);
  EXPECT_EQ(p->frequency, 4);
  // An unbalanced selection cannot stay a panel.
  auto ragged = mask_where(p.get(), [](double x) { return x != 5; });
  ASSERT_EQ(restrict_sample_from_mask(ragged.data(), p.get(), 0), 0);
  EXPECT_EQ(p->structure, DS_CROSS_SECTION);
  EXPECT_EQ(label(p.get(), 5), "2:3");
}

TEST(Sample, ResampleIsReproducibleAndUndone) {
  vemzo::DatasetPtr a(ts(50, 1, "1950"));
  vemzo::DatasetPtr b(ts(50, 1, "1950"));
  ASSERT_EQ(dataset_resample(a.get(), 80, 42), 0);
  ASSERT_EQ(dataset_resample(b.get(), 80, 42), 0);
  EXPECT_TRUE(dataset_is_resampled(a.get()));
  EXPECT_EQ(a->subsample_mask, RESAMPLED_MASK);
  ASSERT_EQ(a->obs_count, 80);
  bool all_same = true;
  for (int t = 0; t < 80; t++) {
    all_same = all_same && a->values[1][t] == b->values[1][t];
    EXPECT_EQ(a->values[2][t], 10 * a->values[1][t]); // rows stay whole
  }
  EXPECT_TRUE(all_same);
  int err = 0;
  EXPECT_EQ(copy_dataset_submask(a.get(), &err), nullptr);
  a->values[1][0] = -5; // changes to a.get() resample are not written back
  ASSERT_EQ(restore_full_sample(a.get(), nullptr), 0);
  EXPECT_EQ(a->obs_count, 50);
  for (int t = 0; t < 50; t++) {
    ASSERT_EQ(a->values[1][t], t);
  }
  EXPECT_FALSE(dataset_is_resampled(a.get()));
}

TEST(Sample, FullCopyAndStatus) {
  vemzo::DatasetPtr d(ts(6, 1, "2000"));
  auto m = mask_where(d.get(), [](double x) { return x != 2; });
  ASSERT_EQ(restrict_sample_from_mask(m.data(), d.get(), 0), 0);
  vemzo::DatasetPtr full(dataset_full_copy(d.get()));
  ASSERT_NE(full.get(), nullptr);
  EXPECT_EQ(full->obs_count, 6);
  EXPECT_EQ(full->values[1][2], 2);
  EXPECT_EQ(d->obs_count, 5);
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  print_sample_status(d.get(), prn);
  std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(text.find("Full dataset: 2000 - 2005 (n = 6)"), std::string::npos) << text;
  EXPECT_NE(text.find("Current sample: n = 5"), std::string::npos) << text;
  // Observations cannot be added or dropped while sub-sampled by condition.
  EXPECT_EQ(dataset_add_observations(d.get(), 2, vemzo_opt('A')), E_DATA);
  EXPECT_EQ(dataset_drop_observations(d.get(), 1), E_DATA);
  maybe_free_full_dataset(d.get());
  EXPECT_FALSE(dataset_is_complex_subsampled(d.get()));
  EXPECT_EQ(d->obs_count, 5);

  double x[5] = {NA, NA, 3, 4, NA};
  int t1 = 0, t2 = 4;
  ASSERT_EQ(series_adjust_sample(x, &t1, &t2), 0);
  EXPECT_EQ(t1, 2);
  EXPECT_EQ(t2, 3);
  double none[2] = {NA, NA};
  t1 = 0;
  t2 = 1;
  EXPECT_EQ(series_adjust_sample(none, &t1, &t2), E_MISSDATA);
}
