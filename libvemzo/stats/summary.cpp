// Summary statistics of a list of series: the record, its printer and the
// summary by the values of a grouping series.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Computes summary statistics for a list of series, plain, weighted or group by group, and prints
// them. The get_ functions validate the dataset and list, then fill a Summary that owns its copy
// of the list and one statistics record per series; the caller releases it with free_summary. The
// print functions need the same dataset again for the names. summary_statistics_by does it all in
// one call, building, printing and freeing a record for each group. Statistics that cannot be
// computed are NaN and print as NA.
constexpr OptionFlags OPT_S = vemzo_opt('S');

// Summary of x[t1..t2]; a series without valid values keeps n = 0 and NaN
// statistics, with every observation counted missing.
void summarize(const double *x, int t1, int t2, SeriesSummary &s) {
  int err = series_summary(t1, t2, x, s);
  if (err) {
    int missing = t2 - t1 + 1;
    // The whole record is reset so that nothing from the failed call survives; missing then covers
    // the full range.
    s = SeriesSummary();
    s.missing = missing;
    s.mean = s.median = s.min = s.max = s.sd = s.cv = NAN;
    s.skewness = s.excess_kurtosis = s.p05 = s.p95 = s.iqr = NAN;
  }
}

// places > 0: that many decimal places; else digits significant figures.
void print_one(const Summary *summ, const Dataset *dset, PrintBuffer *prn, int digits, int places) {
  // Shows the first series only. The list counts from 1 and stats from 0, so list[1] goes with
  // stats[0].
  int v = summ->list[1];
  const SeriesSummary &s = summ->stats[0];
  pprintf(prn, "for the variable '%s' (%d valid observations)\n\n", dset->series_names[v], s.n);
  struct Row {
    const char *label;
    double x;
    bool full_only;
  } rows[] = {{"Mean", s.mean, false},
              {"Median", s.median, false},
              {"Minimum", s.min, false},
              {"Maximum", s.max, false},
              {"Standard deviation", s.sd, false},
              {"C.V.", s.cv, true},
              {"Skewness", s.skewness, true},
              {"Ex. kurtosis", s.excess_kurtosis, true},
              {"5% percentile", s.p05, true},
              {"95% percentile", s.p95, true},
              {"Interquartile range", s.iqr, true}};
  bool simple = (summ->opt & OPT_S) != 0;
  for (const Row &r : rows) {
    if (simple && r.full_only)
      continue;
    // Values that are not finite take the other branch, where fmt_num turns them into NA.
    if (places > 0 && std::isfinite(r.x))
      pprintf(prn, "  %-22s %14.*f\n", r.label, places, r.x);
    else
      pprintf(prn, "  %-22s %s\n", r.label, vstat::fmt_num(r.x, 14, digits).c_str());
  }
  pprintf(prn, "  %-22s %14d\n", "Missing obs.", s.missing);
}

int name_width(const Summary *summ, const Dataset *dset) {
  int w = 8;
  for (int i = 1; i <= summ->list[0]; i++)
    w = std::max(w, static_cast<int>(std::strlen(dset->series_names[summ->list[i]])));
  return w;
}

// Prints one four-column table with a row per series; block (0 to 2) picks the row of vals, whose
// order must match heads.
void print_block(const Summary *summ, const Dataset *dset, const char *const heads[4], int block,
                 int w, PrintBuffer *prn) {
  pprintf(prn, "%*s", w, "");
  for (int j = 0; j < 4; j++)
    pprintf(prn, " %14s", heads[j]);
  pputc(prn, '\n');
  for (int i = 1; i <= summ->list[0]; i++) {
    const SeriesSummary &s = summ->stats[i - 1];
    double vals[3][4] = {{s.mean, s.median, s.min, s.max},
                         {s.sd, s.cv, s.skewness, s.excess_kurtosis},
                         {s.p05, s.p95, s.iqr, NAN}};
    pprintf(prn, "%-*s", w, dset->series_names[summ->list[i]]);
    for (int j = 0; j < 4; j++) {
      // The last cell of the last block is an integer count, so the NaN held in its place in vals
      // is never printed.
      if (block == 2 && j == 3)
        pprintf(prn, " %14d", s.missing);
      else
        pprintf(prn, " %s", vstat::fmt_num(vals[block][j], 14, get_vemzo_digits()).c_str());
    }
    pputc(prn, '\n');
  }
  pputc(prn, '\n');
}

void print_many(const Summary *summ, const Dataset *dset, PrintBuffer *prn) {
  int w = name_width(summ, dset);
  // The simple form is one table of five columns, with the standard deviation ahead of the
  // extremes.
  if (summ->opt & OPT_S) {
    pprintf(prn, "%*s %14s %14s %14s %14s %14s\n", w, "", "Mean", "Median", "S.D.", "Min", "Max");
    for (int i = 1; i <= summ->list[0]; i++) {
      const SeriesSummary &s = summ->stats[i - 1];
      pprintf(prn, "%-*s", w, dset->series_names[summ->list[i]]);
      for (double x : {s.mean, s.median, s.sd, s.min, s.max})
        pprintf(prn, " %s", vstat::fmt_num(x, 14, get_vemzo_digits()).c_str());
      pputc(prn, '\n');
    }
    return;
  }
  static const char *const h0[4] = {"Mean", "Median", "Minimum", "Maximum"};
  static const char *const h1[4] = {"Std. Dev.", "C.V.", "Skewness", "Ex. kurtosis"};
  static const char *const h2[4] = {"5% perc.", "95% perc.", "IQ range", "Missing obs."};
  print_block(summ, dset, h0, 0, w, prn);
  print_block(summ, dset, h1, 1, w, prn);
  print_block(summ, dset, h2, 2, w, prn);
}

// Builds the record for t1..t2; list must not be null. A mask is indexed by the observation number
// t itself, not by the offset from t1.
Summary *summary_over(const int *list, const Dataset *dset, OptionFlags opt, int t1, int t2,
                      const char *mask, int *err) {
  Summary *summ = g_new0(Summary, 1);
  summ->opt = opt;
  summ->t1 = t1;
  summ->t2 = t2;
  summ->list = vstat::copy_list(list);
  // g_new0 returns NULL for a count of 0, so room for at least one record is asked for.
  summ->stats = g_new0(SeriesSummary, list[0] > 0 ? list[0] : 1);
  std::vector<double> tmp;
  for (int i = 1; i <= list[0]; i++) {
    const double *x = dset->values[list[i]];
    if (mask) {
      // observations outside the group are left out, not counted missing
      tmp.clear();
      for (int t = t1; t <= t2; t++)
        if (mask[t])
          tmp.push_back(x[t]);
      // Keeps tmp.data() on a real element and the range at 0..0; the group then shows one missing
      // observation.
      if (tmp.empty())
        tmp.push_back(NAN);
      summarize(tmp.data(), 0, static_cast<int>(tmp.size()) - 1, summ->stats[i - 1]);
    } else {
      summarize(x, t1, t2, summ->stats[i - 1]);
    }
  }
  *err = 0;
  return summ;
}

// Quantile p of the weighted distribution of the sorted pairs (value,
// weight), total weight W: the smallest value whose cumulative weight passes
// p W, or the average of two neighbours where it meets p W exactly.
double weighted_quantile(const std::vector<std::pair<double, double>> &xw, double W, double p) {
  // With values 10, 20, 30 and weights 1, 1, 2, W is 4. For p = 0.5 the target 2 is met exactly at
  // 20, giving 25; for p = 0.95 the target 3.8 is passed at 30.
  double target = p * W, cum = 0;
  for (size_t i = 0; i < xw.size(); i++) {
    cum += xw[i].second;
    // Summed weights carry rounding error, so meeting the target exactly is judged relative to W.
    double tol = 1e-12 * W;
    if (std::fabs(cum - target) <= tol && i + 1 < xw.size())
      return 0.5 * (xw[i].first + xw[i + 1].first);
    if (cum > target + tol)
      return xw[i].first;
  }
  return xw.back().first;
}

// Weights act as repeat counts. An observation is dropped, and counted as missing, when its value
// or weight is not finite or its weight is zero.
void weighted_summarize(const double *x, const double *w, int t1, int t2, SeriesSummary &s) {
  s = SeriesSummary();
  std::vector<std::pair<double, double>> xw;
  for (int t = t1; t <= t2; t++) {
    if (std::isfinite(x[t]) && std::isfinite(w[t]) && w[t] > 0)
      xw.emplace_back(x[t], w[t]);
  }
  s.n = static_cast<int>(xw.size());
  s.missing = (t2 - t1 + 1) - s.n;
  s.mean = s.median = s.min = s.max = s.sd = s.cv = NAN;
  s.skewness = s.excess_kurtosis = s.p05 = s.p95 = s.iqr = NAN;
  if (xw.empty())
    return;
  // weighted_quantile needs the pairs in order of value, and min and max are then simply the two
  // ends.
  std::sort(xw.begin(), xw.end());
  long double W = 0, sx = 0;
  for (const auto &[xv, wv] : xw) {
    W += wv;
    sx += wv * xv;
  }
  long double m = sx / W, m2 = 0, m3 = 0, m4 = 0;
  for (const auto &[xv, wv] : xw) {
    long double d = xv - m, d2 = d * d;
    m2 += wv * d2;
    m3 += wv * d2 * d;
    m4 += wv * d2 * d2;
  }
  s.mean = static_cast<double>(m);
  s.min = xw.front().first;
  s.max = xw.back().first;
  // The divisor W - 1 treats the total weight as the number of observations: values 1 and 3 with
  // weight 2 each give sqrt(4 / 3), about 1.155. With a total of 1 or less sd and cv stay NaN.
  if (W > 1) {
    s.sd = static_cast<double>(std::sqrt(m2 / (W - 1)));
    s.cv = s.mean != 0 ? s.sd / std::fabs(s.mean) : NAN;
  }
  // The sums become averages only now, because the standard deviation above needs the undivided
  // m2.
  m2 /= W;
  m3 /= W;
  m4 /= W;
  // A constant series has m2 = 0 and keeps NaN for both shape measures. Two equally weighted
  // values give a kurtosis ratio of 1, hence an excess of -2.
  if (m2 > 0) {
    s.skewness = static_cast<double>(m3 / std::pow(m2, 1.5L));
    s.excess_kurtosis = static_cast<double>(m4 / (m2 * m2) - 3);
  }
  double Wd = static_cast<double>(W);
  s.median = weighted_quantile(xw, Wd, 0.5);
  s.p05 = weighted_quantile(xw, Wd, 0.05);
  s.p95 = weighted_quantile(xw, Wd, 0.95);
  s.iqr = weighted_quantile(xw, Wd, 0.75) - weighted_quantile(xw, Wd, 0.25);
}

} // namespace

// The series a summary covers: the given list, or every series but the
// constant when it is empty; checked against the dataset. *full receives the
// list made here (the caller frees it); NULL with *perr set on failure.
static const int *summary_list(const int *list, const Dataset *dset, int **full, int *perr) {
  *full = nullptr;
  if (!list || list[0] == 0) {
    *full = full_var_list(dset, nullptr, perr);
    if (!*full)
      return nullptr;
    list = *full;
  }
  *perr = vstat::check_list(list, dset, false);
  // After a failed check *full may still hold a list, so callers free it on this path too.
  return *perr ? nullptr : list;
}

// False, with the error set, when there is no dataset to summarize.
static bool have_dataset(const Dataset *dset, int *perr) {
  if (!dset || !dset->values || dset->series_count < 1) {
    vemzo_errmsg_set("No dataset is in place");
    *perr = E_NODATA;
    return false;
  }
  return true;
}

// Returns a new Summary, or nullptr with the code in *err; err may be null. The constant, series
// 0, is not accepted as a weight.
Summary *get_weighted_summary(const int *list, int wvar, const Dataset *dset, OptionFlags opt,
                              int *err) {
  int dummy = 0;
  int *perr = err ? err : &dummy;
  if (!have_dataset(dset, perr)) {
    return nullptr;
  }
  if (wvar < 1 || wvar >= dset->series_count) {
    vemzo_errmsg_set("summary --weights: the weight series is not valid");
    *perr = E_DATA;
    return nullptr;
  }
  const double *w = dset->values[wvar];
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    // A NaN weight compares false and passes here; weighted_summarize drops that observation
    // later.
    if (w[t] < 0) {
      vemzo_errmsg_sprintf("summary --weights: the weight series '%s' has negative values",
                           dset->series_names[wvar]);
      *perr = E_DATA;
      return nullptr;
    }
  }
  int *full = nullptr;
  list = summary_list(list, dset, &full, perr);
  Summary *summ = nullptr;
  if (list && !*perr) {
    summ = g_new0(Summary, 1);
    summ->opt = opt;
    // This is what makes the heading name the weights; in an unweighted record the field stays 0.
    summ->wvar = wvar;
    summ->t1 = dset->sample_first;
    summ->t2 = dset->sample_last;
    summ->list = vstat::copy_list(list);
    summ->stats = g_new0(SeriesSummary, list[0] > 0 ? list[0] : 1);
    for (int i = 1; i <= list[0]; i++)
      weighted_summarize(dset->values[list[i]], w, summ->t1, summ->t2, summ->stats[i - 1]);
  }
  // The record has its own copy of the list, so the temporary one can go. g_free accepts NULL,
  // which is what full holds when the caller gave a list.
  g_free(full);
  return summ;
}

// Summarizes the current sample without printing. Failure gives nullptr with the code in *err, and
// err may be null.
Summary *get_summary(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *,
                     int *err) {
  int dummy = 0;
  int *perr = err ? err : &dummy;
  if (!have_dataset(dset, perr)) {
    return nullptr;
  }
  int *full = nullptr;
  list = summary_list(list, dset, &full, perr);
  Summary *summ = nullptr;
  if (list && !*perr)
    summ = summary_over(list, dset, opt, dset->sample_first, dset->sample_last, nullptr, perr);
  g_free(full);
  return summ;
}

namespace {

void print_summary_head(const Summary *summ, const Dataset *dset, PrintBuffer *prn) {
  pprintf(prn, "Summary statistics, %s\n", vstat::sample_phrase(dset, summ->t1, summ->t2).c_str());
  if (summ->wvar > 0 && summ->wvar < dset->series_count)
    pprintf(prn, "weighted by '%s'\n", dset->series_names[summ->wvar]);
}

} // namespace

// Prints a record of exactly one series and silently does nothing for others. digits of zero or
// less means the current setting; places above zero takes precedence over digits for finite
// values.
void print_summary_single(const Summary *summ, int digits, int places, const Dataset *dset,
                          PrintBuffer *prn) {
  if (!summ || !prn || !dset || !summ->list || summ->list[0] != 1)
    return;
  print_summary_head(summ, dset, prn);
  // Both are capped at 15, about the number of decimal digits a double can carry faithfully.
  print_one(summ, dset, prn, digits > 0 ? std::min(digits, 15) : get_vemzo_digits(),
            std::min(places, 15));
  pputc(prn, '\n');
}

void print_summary(const Summary *summ, const Dataset *dset, PrintBuffer *prn) {
  if (!summ || !prn || !dset)
    return;
  print_summary_head(summ, dset, prn);
  if (summ->list[0] == 1)
    print_one(summ, dset, prn, get_vemzo_digits(), 0);
  else {
    // Several series get a blank line after the heading; with one, print_one carries on with its
    // "for the variable" line.
    pputc(prn, '\n');
    print_many(summ, dset, prn);
  }
  pputc(prn, '\n');
}

void free_summary(Summary *summ) {
  if (!summ)
    return;
  g_free(summ->list);
  g_free(summ->stats);
  g_free(summ);
}

// Prints one summary per distinct value of byvar in the current sample. Returns 0 or an error
// code, and the grouping values are all checked before the first group is printed.
int summary_statistics_by(const int *list, int byvar, const Dataset *dset, OptionFlags opt,
                          PrintBuffer *prn) {
  if (!dset || !dset->values) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  if (byvar < 1 || byvar >= dset->series_count) {
    vemzo_errmsg_set("summary: the --by series is not valid");
    return E_DATA;
  }
  int err = 0;
  int *full = nullptr;
  list = summary_list(list, dset, &full, &err);
  if (!list) {
    g_free(full);
    return err;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  const double *b = dset->values[byvar];
  // The set removes duplicates and puts the groups in ascending order. NaN must stay out, as it
  // would break the ordering the set depends on.
  std::set<double> vals;
  for (int t = t1; t <= t2 && !err; t++) {
    if (!std::isfinite(b[t]))
      continue;
    vals.insert(b[t]);
    // The 101st distinct value sets err, which also ends the scan.
    if (vals.size() > 100) {
      vemzo_errmsg_sprintf("summary: the series %s has more than 100 distinct values",
                           dset->series_names[byvar]);
      err = E_DATA;
    }
  }
  if (!err && vals.empty()) {
    vemzo_errmsg_sprintf("summary: the series %s has no valid values", dset->series_names[byvar]);
    err = E_NOVALID;
  }
  // The mask spans the whole dataset, not just the sample, because summary_over looks it up by
  // observation number.
  std::vector<char> mask(dset->obs_count, 0);
  for (double value : vals) {
    if (err)
      break;
    int n = 0;
    for (int t = 0; t < dset->obs_count; t++) {
      // Exact comparison works since value was taken from b itself. An observation whose grouping
      // value is missing equals none of them and falls in no group.
      mask[t] = (t >= t1 && t <= t2 && b[t] == value);
      // n counts the group's members, including those where a summarized series is missing, so it
      // can exceed that series' valid count.
      n += mask[t];
    }
    Summary *summ = summary_over(list, dset, opt, t1, t2, mask.data(), &err);
    if (!summ)
      break;
    const char *str = nullptr;
    if (is_string_valued(dset, byvar)) {
      int k = 0;
      const char **strs = series_get_string_vals(dset, byvar, &k, 0);
      int code = static_cast<int>(value);
      // String codes start at 1, so code 2 reads strs[1]. A code outside 1..k leaves str null and
      // the number is printed instead.
      if (strs && code >= 1 && code <= k)
        str = strs[code - 1];
    }
    if (str)
      pprintf(prn, "%s = %s (n = %d):\n", dset->series_names[byvar], str, n);
    else
      pprintf(prn, "%s = %g (n = %d):\n", dset->series_names[byvar], value, n);
    if (summ->list[0] == 1)
      print_one(summ, dset, prn, get_vemzo_digits(), 0);
    else
      print_many(summ, dset, prn);
    pputc(prn, '\n');
    free_summary(summ);
  }
  g_free(full);
  return err;
}
