// Probability distributions: cdfs, right-tail p-values, critical values and
// seeded random draws, plus the exact Durbin-Watson bounds.
#pragma once

#include <vector>

#include <cstdint>

// Distribution codes shared by the p-value, critical-value and random-draw
// entry points. Parameters, in order, by code:
//   1 uniform (minimum, maximum)        3 normal (mean, sd)
//   4 t (df)                            5 chi-square (df)
//   6 F (dfn, dfd)                      7 binomial (probability, trials)
//   8 Poisson (mean)                   10 Weibull (shape, scale)
//  11 gamma (shape, scale)             15 Durbin-Watson (n, k; critical values only)
enum DistCode {
  D_NONE = 0,
  D_UNIFORM = 1,
  D_NORMAL = 3,
  D_STUDENT = 4,
  D_CHISQ = 5,
  D_SNEDECOR = 6,
  D_BINOMIAL = 7,
  D_POISSON = 8,
  D_WEIBULL = 10,
  D_GAMMA = 11,
  D_DW = 15
};

// Number of parameters that distribution code takes (0 for an unknown code).
int dist_n_params(int code);

// P(X <= x) for distribution code with params (see DistCode). NaN for an
// unknown code, bad parameters or a non-finite x. For the normal code the
// mean and sd are applied.
double vemzo_get_cdf(int code, const double *params, double x);

// The x with P(X <= x) = p; for binomial and Poisson the smallest integer x
// with P(X <= x) >= p. NaN on bad input or p outside [0, 1].
double vemzo_get_cdf_inverse(int code, const double *params, double p);

// Right-tail p-value of x: P(X > x) for continuous distributions and
// P(X >= x) for binomial and Poisson (so that the p-value of an observed count
// includes the count itself). The normal code works on the standard normal:
// callers standardise x first and params are not read. NaN on failure.
double vemzo_get_pvalue(int code, const double *params, double x);

// Critical value for right-tail probability a (0 < a < 1): the c with
// P(X > c) = a; for binomial and Poisson the smallest integer c with
// P(X >= c) <= a, so that vemzo_get_pvalue of c is at most a. The normal code
// gives the standard normal value. For D_DW params are (n, k) and the result is
// the 5% lower bound dL only when a is 0.05 (use durbin_watson_bounds for
// both). NaN on failure.
double vemzo_get_critval(int code, const double *params, double a);

// Standard normal helpers.
double normal_cdf(double x);
double normal_cdf_comp(double x); // P(Z > x), accurate far in the right tail
double normal_pdf(double x);
double normal_cdf_inverse(double p);
// Two-sided p-value 2 P(Z > |z|), never above 1.
double normal_pvalue_2(double z);
// One-sided p-value P(Z > |z|).
double normal_pvalue_1(double z);
// c with P(Z > c) = a.
double normal_critval(double a);

// Student's t with df degrees of freedom (df > 0, need not be an integer).
double student_cdf(double df, double x);
double student_cdf_comp(double df, double x);
// Two-sided p-value 2 P(T > |t|), never above 1.
double student_pvalue_2(double df, double t);
// c with P(T > c) = a.
double student_critval(double df, double a);
// Two-sided 95% critical value, student_critval(df, 0.025).
double tcrit95(int df);

// Chi-square with df degrees of freedom.
double chisq_cdf(double df, double x);
double chisq_cdf_comp(double df, double x);
double chisq_critval(double df, double a);

// F (Snedecor) with dfn and dfd degrees of freedom.
double snedecor_cdf(double dfn, double dfd, double x);
double snedecor_cdf_comp(double dfn, double dfd, double x);
double snedecor_critval(double dfn, double dfd, double a);

// Gamma with shape and scale; Weibull with shape and scale.
double gamma_cdf(double shape, double scale, double x);
double gamma_cdf_comp(double shape, double scale, double x);
double weibull_cdf(double shape, double scale, double x);

// Binomial P(X <= k) with success probability p in n trials; Poisson
// P(X <= k) with mean lambda. NaN on bad parameters; 0 for k < 0.
double binomial_cdf(double p, int n, int k);
double poisson_cdf(double lambda, int k);

// Welch-Satterthwaite degrees of freedom for the difference of two means
// with sample variances v1, v2 and sizes n1, n2, rounded down to an integer.
int satterthwaite_df(double v1, int n1, double v2, int n2);

// P(sum_i a_i z_i^2 < 0) for independent standard normal z_i, by Imhof's
// (1961) inversion of the characteristic function, integrated by adaptive
// Gauss-Kronrod with at most max_depth bisections to relative tolerance tol.
// The form is scaled by its largest |a_i| first (the sign does not change
// with the scale). NaN when every a_i is 0 or the integral is not finite.
double imhof_below_zero(const std::vector<double> &a, int max_depth, double tol);

// Exact critical bounds of the Durbin-Watson statistic for a regression with
// an intercept, n observations and k regressors besides the intercept, at
// significance level alpha (the left tail): dL and dU are the alpha-quantiles
// of the lower and upper bounding distributions, from the eigenvalues of the
// Durbin-Watson matrix and Imhof's inversion formula. Needs k >= 1,
// n >= k + 3, n <= 2000 and 0 < alpha < 1; else E_INVARG with a message.
int durbin_watson_bounds(int n, int k, double alpha, double *dl, double *du);

// Plug-in "dw_lookup": 5% Durbin-Watson bounds for n and k as above. On
// success vals[0..3] hold dL, dU, n and k; returns 0 or an error code.
int dw_lookup(int n, int k, double *vals);

// Registers the statistics plug-in functions ("dw_lookup") with the
// plug-in registry; 0 or the registry's error code. Called once at start-up.
int vemzo_stats_register_plugins(void);

// Random numbers: one generator (Mersenne Twister) for the library, seeded
// with a 32-bit seed. The same seed gives the same draws on every run.
void vemzo_rand_set_seed(uint32_t seed);
// The seed in force (chosen from the clock at first use unless set).
uint32_t vemzo_rand_get_seed(void);
// Fills x[0..n-1] with draws from distribution code with params. 0, or
// E_INVARG (message set) for bad parameters or an unsupported code; x is left
// untouched then.
int vemzo_rand_fill(int code, const double *params, double *x, int n);
// One uniform draw in [0, 1).
double vemzo_rand_unif(void);

struct PrintBuffer;

// Writes the p-value report of the calculator: the distribution, the value
// x (standardised for the normal code), the right-tail probability pv as
// vemzo_get_pvalue defines it, and the complementary (and, for the normal and
// t, two-tailed) figures. Nothing for a NULL prn or an unknown code.
void print_pvalue(int code, const double *params, double x, double pv, PrintBuffer *prn);

// Writes the critical-value report: the distribution, the right-tail
// probability a and the critical value c (from vemzo_get_critval).
void print_critval(int code, const double *params, double a, double c, PrintBuffer *prn);
