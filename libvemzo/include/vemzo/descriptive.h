// Descriptive statistics of series: moments, order statistics, correlation.
// A value that is NaN or infinite counts as missing and is skipped.
#pragma once

#include <vector>

// Summary of one series. Definitions:
//   sd       sample standard deviation, divisor n - 1
//   cv       sd / |mean|
//   skewness m3 / m2^(3/2), excess_kurtosis m4 / m2^2 - 3, where
//            m_r = (1/n) sum (x - mean)^r (moment estimators, divisor n)
//   p05, p95, median and the quartiles of iqr are sample quantiles by
//   vemzo_quantile below.
// A statistic that is undefined for the data (sd with n < 2, cv with a zero
// mean, skewness and kurtosis of a constant series, p05/p95 when n is too
// small for the definition) is NaN.
struct SeriesSummary {
  int n = 0;       // valid observations
  int missing = 0; // missing observations in the range
  double mean = 0, median = 0, min = 0, max = 0, sd = 0, cv = 0;
  double skewness = 0, excess_kurtosis = 0;
  double p05 = 0, p95 = 0, iqr = 0;
};

// Summary of x[t1..t2] (inclusive). 0, E_INVARG for a bad range, or
// E_NOVALID (34) when no value in the range is valid (s.missing is set).
int series_summary(int t1, int t2, const double *x, SeriesSummary &s);

// Mean, variance (divisor n - 1) and standard deviation of the valid values
// of x[t1..t2]; NaN when there are too few (none, or fewer than 2 for the
// variance). Accumulated in long double, deviations from a first-pass mean.
double vemzo_mean(int t1, int t2, const double *x);
double vemzo_variance(int t1, int t2, const double *x);
double vemzo_stddev(int t1, int t2, const double *x);

// Number of valid values in x[t1..t2]; their minimum and maximum go to *min
// and *max (NaN when there are none). Either pointer may be NULL.
int vemzo_minmax(int t1, int t2, const double *x, double *min, double *max);

// Sample quantile p (0 < p < 1) of the valid values of x[t1..t2]: linear
// interpolation between order statistics at position p (n + 1) (Hyndman and
// Fan's definition 6). NaN when that position falls outside [1, n] or there
// are no valid values.
double vemzo_quantile(int t1, int t2, const double *x, double p);

// Median of the valid values of x[t1..t2]; NaN when there are none.
double vemzo_median(int t1, int t2, const double *x);

// Lag-1 autocorrelation sum (x_t - m)(x_{t-1} - m) / sum (x_t - m)^2 of
// x[t1..t2]; NaN when a value in the range is missing or fewer than 2 values.
double vemzo_acf1(int t1, int t2, const double *x);

// Pearson correlation of x and y over the observations of t1..t2 where both
// are valid; *nobs (may be NULL) gets their number. NaN for fewer than 2 or a
// constant series.
double vemzo_corr(int t1, int t2, const double *x, const double *y, int *nobs);

// Correlation matrix of k series (column-major n by k array X). With
// listwise set, an observation missing in any series is dropped from every
// correlation; otherwise each pair uses the observations valid in both.
// r gets k*k values (column-major, NaN where undefined), nobs the number of
// observations behind each entry. 0 or E_INVARG.
int correlation_matrix(const double *X, int n, int k, int listwise, std::vector<double> &r,
                       std::vector<int> &nobs);

// Two-tailed critical value of a correlation coefficient at level alpha
// with n observations: t / sqrt(n - 2 + t^2), t the t(n-2) critical value for
// alpha/2. |r| above it is significant. NaN for n < 3.
double corr_critical_value(int n, double alpha);

// Forecast evaluation statistics of forecasts f against actual values y
// over t1..t2, in this order (9 values): mean error, mean squared error,
// mean absolute error, mean percentage error, mean absolute percentage error
// (both in per cent, NaN when some y is 0), Theil's U, and the bias,
// regression and disturbance proportions of the MSE (which sum to 1; NaN when
// the MSE is 0). Errors are y - f. Theil's U is U1 = RMSE / (sqrt(mean y^2) +
// sqrt(mean f^2)) by default and, with theil_u2 set (time series), U2 = sqrt(
// sum ((f_{t+1} - y_{t+1}) / y_t)^2 / sum ((y_{t+1} - y_t) / y_t)^2), NaN when
// some y_t is 0 or y never changes. *n (may be NULL) gets the observation
// count. 0, E_INVARG for a bad range, E_MISSDATA when a value in the range is
// missing (message set).
int forecast_stats_values(const double *y, const double *f, int t1, int t2, int theil_u2,
                          std::vector<double> &stats, int *n);
