// Helpers shared by the time-series test sources (unit roots,
// cointegration, correlograms and the rest): not a public header.
#pragma once

#include <vemzo/dataset.h>

#include <string>
#include <vector>

struct PrintBuffer;

namespace vtsa {

// The range of series v within the sample with missing values trimmed at
// both ends. Errors (message naming the command `who`): no dataset, panel
// data, an unknown series or the constant, no valid value, a missing value
// inside the range, a constant series (when need_variation), fewer than
// min_obs observations.
int series_span(const char *who, int v, const Dataset *dset, int min_obs, bool need_variation,
                int *t1, int *t2);

// The range the series of vars share (each checked as by series_span):
// E_TOOFEW with a message when fewer than min_obs observations are common.
int common_span(const char *who, const std::vector<int> &vars, const Dataset *dset, int min_obs,
                int *t1, int *t2);

// The values of series v over t1..t2.
std::vector<double> span_values(int v, const Dataset *dset, int t1, int t2);

// Centred seasonal dummies (pd - 1 columns, each of length n) for
// observations t1, t1 + 1, ... of dset.
std::vector<std::vector<double>> seasonal_columns(const Dataset *dset, int t1, int n);

// The error of --seasonals on data without seasons (frequency below 2).
int check_seasonals(const char *who, const Dataset *dset);

// Sample autocorrelations r_1..r_p of x (about its mean, divided by the
// sum of squares).
std::vector<double> autocorrelations(const std::vector<double> &x, int p);

} // namespace vtsa
