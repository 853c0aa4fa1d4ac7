// Unit-root and cointegration tests and statistics of time series: ADF
// (and ADF-GLS), KPSS, Levin-Lin-Chu, Engle-Granger, Johansen, correlograms, periodograms,
// fractional integration, the Hurst exponent and the BDS test.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;
struct Matrix;
struct Model;
struct VarSystem;

// Deterministic terms of a Dickey-Fuller regression (MacKinnon's cases).
enum DfCase { DF_NC = 0, DF_C = 1, DF_CT = 2, DF_CTT = 3 };

// Asymptotic p-value of a Dickey-Fuller tau statistic (Engle-Granger with
// nvars > 1 series in the cointegrating regression, 1 to 6), by MacKinnon's
// response surfaces. NaN for an unsupported nvars.
double mackinnon_pvalue(double tau, int nvars, DfCase dcase);

// KPSS p-value interpolated linearly in the table of Kwiatkowski et al.;
// outside the table the bound (0.10 or 0.01) with *bound set to +1 (larger
// p-value) or -1 (smaller); trend selects the trend-stationary table.
double kpss_pvalue(double stat, bool trend, int *bound);

// Asymptotic p-value of a Johansen trace (lmax false) or lambda-max
// statistic with d common trends under the null (1 to 10), deterministic
// case 1 (no constant) to 5 (unrestricted trend). NaN when d is outside.
double johansen_pvalue(double stat, int d, int jcase, bool lmax);

// The commands. Each works on the series of the count-first list over the
// current sample of dset, prints to prn (nothing with option Q), records the
// last statistic and p-value (record_test_result) and leaves the dataset as
// it was. Options are the letters of the command's words. Each returns 0 or
// an error code with the message set.

// adf: order lagged differences (test-down from order with E, criterion in
// crit: "AIC", "BIC" or "tstat"); N, C, T, R the deterministic variants; D
// seasonal dummies; F first difference; G the GLS-detrended variant; V
// regression results.
int adf_test(int order, const int *list, Dataset *dset, OptionFlags opt, const char *crit,
             PrintBuffer *prn);
// kpss: order lags of the Bartlett long-run variance; T trend; D seasonals;
// F first difference; V regression results.
int kpss_test(int order, const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// levinlin: Levin-Lin-Chu test of series v on panel data; orders is a
// count-first list of one lag order for every unit of the sample or one per
// unit; N no constant, T constant and trend (default: a constant); V the
// regression of each unit. Units without observations in the sample are left
// out; the panel's mean number of periods must be at least 25 (where the
// adjustment table starts). Records the adjusted t and its normal p-value.
int levin_lin_test(int v, const int *orders, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// The mean and standard-deviation adjustments of that test for T periods
// and case 0 (none), 1 (constant) or 2 (constant and trend): Levin, Lin and
// Chu's table, linear in T between its rows and in 1/T beyond T = 250. 0, or
// E_INVARG for T below 25 or another case.
int levin_lin_adjustment(double T, int dcase, double *mu, double *sigma);
// coint: Engle-Granger test of the first series on the others.
int engle_granger_test(int order, const int *list, Dataset *dset, OptionFlags opt, const char *crit,
                       PrintBuffer *prn);
// johansen: VAR of order in levels; N nc, R rc, (default) uc, C crt, T ct; D
// seasonals; V the eigenvectors. Unlike the others it returns a new record
// (command 18, free with vemzo_var_free) holding what the test computed in
// its johansen_info (case, eigenvalues, unrestricted beta and alpha, rank 0)
// with the order, the series and the estimation range: no VAR or VECM
// estimates (detail NULL), so the VAR accessors refuse it. On failure the
// record carries nothing but the error code in its error member (message
// set); NULL only when memory is short.
VarSystem *johansen_test(int order, const int *list, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn);

// corrgm: autocorrelations up to order (0: the default order) of series v;
// nparam ARMA parameters taken off the Ljung-Box degrees of freedom; A no
// partial autocorrelations; B Bartlett standard errors; R v is a model's
// residual (so printed).
int corrgram(int v, int order, int nparam, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// The default lag order of corrgm for T observations (10 log10 T, at most
// T - 1), and the default Bartlett window width of pergm (2 sqrt T).
int auto_acf_order(int T);
int auto_spectrum_order(int T, OptionFlags opt);
// pergm: periodogram of series v; O Bartlett window of width order (0: the
// default); L log densities; R radians; D degrees.
int periodogram(int v, int order, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// The same for a model's residual series x of length n (no dataset series),
// named uhat; missing values at the ends are left out, inside an error.
int residual_periodogram(const double *x, int n, int order, OptionFlags opt, PrintBuffer *prn);

// The model window's Graphs entries: the correlogram (corrgram's options,
// printed as the residual's, R) and the periodogram (periodogram's options)
// of pmod's residuals over its sample, named uhat. The correlogram's
// Ljung-Box degrees of freedom lose model_arma_param_count (pmod). Errors: no
// residuals, missing residuals inside the sample, too few of them.
int model_residual_correlogram(const Model *pmod, int order, OptionFlags opt, PrintBuffer *prn);
int model_residual_periodogram(const Model *pmod, int order, OptionFlags opt, PrintBuffer *prn);
// The ARMA parameters of an ARIMA model, p + q + P + Q by its orders (a lag
// list with gaps counts its largest lag); 0 for other models.
int model_arma_param_count(const Model *pmod);
// xcorrgm: cross-correlations of the first two series of list.
int xcorrgram(const int *list, int order, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// fractint: GPH and (with A) local Whittle estimates of d from order
// frequencies (0: the default).
int fractint(int v, int order, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// hurst: rescaled-range estimate of the Hurst exponent.
int hurst_exponent(int v, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// rmplot: range and mean of sub-samples; T trims their extremes.
int range_mean(int v, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// bds: BDS test of series v for embedding dimensions 2 to order; eps is
// sdcrit times the standard deviation (sdcrit > 0), or chosen so that the
// first-order correlation integral is corr1 (when corr1 > 0). With boot
// non-zero the p-values come from BDS_BOOT_REPLICATIONS resamples of the
// series with replacement (the null of independent draws; eps kept, the
// library's seeded generator): the share of resamples whose |z| reaches the
// sample's, counting the sample itself, (hits + 1) / (resamples + 1). table,
// when not NULL, receives a new (order - 1) x 3 matrix whose rows are the
// dimension, the z-score and the p-value (the caller frees it; NULL on error).
constexpr int BDS_BOOT_REPLICATIONS = 999;
int bds_test(int v, int order, double sdcrit, double corr1, int boot, const Dataset *dset,
             OptionFlags opt, PrintBuffer *prn, Matrix **table);

// ---- Filters (the filter dialog's defaults and gain plots) ----------------

// Baxter-King defaults by the data's frequency: the approximation order k
// (leads and lags) and the band of periods: quarterly 12 and 6 to 32,
// monthly 36 and 18 to 96, other data 3 and 2 to 8.
int get_bkbp_k(const Dataset *dset);
void get_bkbp_periods(const Dataset *dset, int *lower, int *upper);

// Gain of the Hodrick-Prescott trend filter, 1 / (1 + 4 lambda (1 - cos w)^2),
// or of its cycle (hipass non-zero: one minus that), at 181 frequencies w
// from 0 to pi: a 181 x 2 matrix of (w, gain) rows. The caller owns it
// (vemzo_matrix_free); NULL when lambda is not positive or memory is short.
Matrix *hp_gain(double lambda, int hipass);
// The same for the Butterworth low-pass filter of order n with cut-off wc
// radians (0 < wc < pi), 1 / (1 + (tan(w/2) / tan(wc/2))^(2n)), or its
// high-pass complement.
Matrix *butterworth_gain(int n, double wc, int hipass);

// Weighting schemes of the weighted polynomial trend.
enum PolyWeightScheme : unsigned {
  POLY_WEIGHTS_UNIFORM = 0,
  POLY_WEIGHTS_COSINE = 2,
  POLY_WEIGHTS_STEPS = 4,
  POLY_WEIGHTS_QUADRATIC = 0x10000,
};

// The weights of T observations for a weighted polynomial trend, into w[0..T-1]:
// 1 over the central fraction midfrac (0 to 1) of the sample, rising towards
// wmax (at least 1) at both ends so that the trend follows the data there: as
// u^2 (quadratic), (1 - cos(pi u)) / 2 (cosine-bell) or at once (steps), where
// u runs from 0 at the edge of the central part to 1 at the first and last
// observation; all 1 for the uniform scheme. 0 or E_INVARG (message set).
int poly_weights(double *w, int T, double wmax, double midfrac, unsigned scheme);
// The polynomial trend of order q fitted to x by weighted least squares with
// those weights over the sample of dset (missing values trimmed at both
// ends), written to out over that range. 0 or an error code (message set):
// missing values inside, too few observations for the order, bad weights.
int weighted_poly_trend(const double *x, double *out, const Dataset *dset, int order,
                        unsigned scheme, double wmax, double midfrac);

// The filters of the dialog and of the generator's functions, over the
// sample of dset: each writes out (one slot per observation, left as it was
// outside what the filter writes) and returns 0 or an error code with the
// message set. Missing values at both ends of the sample are left out.
// movavg_series: the k-period average ending at t, or centred (the 2 x k
// average for even k); its windows may reach outside the sample.
int movavg_series(const double *x, double *out, const Dataset *dset, int k, int centered);
// The exponential average s_t = weight x_t + (1 - weight) s_{t-1}, s before
// the first observation being init when not NaN, else the mean of the first
// n observations, or with n = 0 of all of them.
int exponential_movavg_series(const double *x, double *out, const Dataset *dset, double weight,
                              int n, double init);
// The Hodrick-Prescott cycle, or with trend non-zero x minus it; one-sided
// when onesided is non-zero. At least 4 observations, none missing inside.
int hp_filter(const double *x, double *out, const Dataset *dset, double lambda, int onesided,
              int trend);
// The Baxter-King band-pass series for periods lower to upper, k leads and
// lags (the first and last k observations are not written).
int bkbp_filter(const double *x, double *out, const Dataset *dset, int lower, int upper, int k);
// The Butterworth low-pass trend of the order with cut-off in degrees.
int butterworth_filter(const double *x, double *out, const Dataset *dset, int order, double cutoff);
// The fractional difference (1 - L)^d x.
int fracdiff_series(const double *x, double *out, const Dataset *dset, double d);
// Pole k (1..n) of the Butterworth filter of order n and cut-off in degrees,
// mapped to the unit disc: its real and imaginary parts.
void butterworth_pole(int k, int n, double cutoff, double *re, double *im);
// The gain |sum_j w_j e^(-ijw)| of the Baxter-King weights for periods lower
// to upper with k leads and lags at 181 frequencies from 0 to pi, a 181 x 2
// matrix as hp_gain gives; NULL for invalid settings or short memory.
Matrix *bkbp_gain(int lower, int upper, int k);
