// Robust covariance of linear estimators (OLS, WLS, TSLS): the
// heteroskedasticity-consistent forms HC0-HC3 and HC3a, HAC (Newey-West) and
// cluster-robust, chosen from the command's options and the library settings.
#pragma once

#include <string>
#include <vector>

#include <vemzo/dataset.h>

struct Model;
struct ModelData;

// Kinds of robust covariance.
enum RobustKind {
  ROBUST_HC0 = 0,
  ROBUST_HC1 = 1,    // HC0 times n/(n-k)
  ROBUST_HC2 = 2,    // u^2/(1-h)
  ROBUST_HC3 = 3,    // u^2/(1-h)^2
  ROBUST_HC3A = 4,   // jackknife: ((n-1)/n) (HC3 sandwich - (A X'u~)(A X'u~)'/n), u~ = u/(1-h)
  ROBUST_HAC = 5,    // kernel-weighted autocovariances of x_t u_t (Newey-West with Bartlett)
  ROBUST_CLUSTER = 6 // sum over clusters of (X_g'u_g)(X_g'u_g)', times G/(G-1) (n-1)/(n-k)
};

// Values of the "hac_kernel" setting.
enum HacKernel { HAC_BARTLETT = 0, HAC_PARZEN = 1, HAC_QS = 2 };

// Values of the "hac_lag" setting below zero name a bandwidth rule; zero or
// more is a fixed bandwidth.
constexpr int HAC_LAG_NW1 = -1; // floor(0.75 T^(1/3)) (the default)
constexpr int HAC_LAG_NW2 = -2; // floor(4 (T/100)^(2/9))

// A robust covariance and how it was computed.
struct RobustVcv {
  int kind = ROBUST_HC1;   // RobustKind
  std::vector<double> vcv; // k x k, column-major
  std::string name; // text for Model.vcv_name, e.g. "HC1", "HAC, Bartlett kernel, bandwidth 3"
  int hac_kernel = HAC_BARTLETT;
  double hac_bandwidth = 0; // HAC: the bandwidth used (the lag truncation for Bartlett / Parzen)
  int n_clusters = 0;       // cluster: the number of clusters
  std::string cluster_var;  // cluster: the name of the cluster series
  bool use_normal = false;  // p-values from the normal (the robust_z setting)
};

// The robust covariance kind that applies to a command with options opt on
// dset: J (jackknife) gives HC3a; C (cluster) cluster-robust; R on
// cross-section data the hc_version setting (0..4; 5 "HAC" is an error
// there); on time series HAC unless force_hc is set (then hc_version); on a
// panel clustering by unit (Arellano; the other panel_robust choices give
// E_NOTIMP). Returns the RobustKind, or -1 when opt asks for no robust
// covariance, or -E_xxx (negated error code, message set) on error.
int robust_vcv_kind(OptionFlags opt, const Dataset *dset);

// The HAC bandwidth for T observations by the hac_lag setting (rule or a
// fixed number, the latter capped at T - 1).
int hac_bandwidth(int T);

// Computes the robust covariance of a linear estimator b = A X'y (or its
// TSLS analogue) of kind robust_vcv_kind(opt, dset) (kind >= 0).
//   X:     n x k column-major, the regressor columns as used in the final
//          fit (kept columns only, in the order of xtx_inv; for TSLS the
//          second-stage regressors);
//   uhat:  the n residuals used in the score x_t u_t (for TSLS the structural
//          residuals y - X_orig b);
//   xtx_inv: A = (X'X)^-1, k x k column-major;
//   md:    the estimation's ModelData: md.obs gives the observation number of
//          each row (time order for HAC, clusters and panel units);
//   dset:  the dataset (cluster series, structure);
//   ci:    the command code, for the value of option C (the cluster series name).
// HC2, HC3 and HC3a use the leverages h_t = x_t'Ax_t; an observation with
// h_t = 1 adds nothing. HAC: gaps in md.obs are respected (only pairs of
// observations j periods apart enter the lag-j term). Cluster: E_DATA when
// the cluster series is missing at an observation used, names no series, or
// gives only one cluster. 0 on success with out filled (the caller owns
// it), else an error code with the message set.
//   pinv_t, lev: when given (least squares: ols_pinv), the transposed
//          pseudo-inverse A X' (n x k) and the n leverages, from which the
//          sandwich is formed instead of X and A (it keeps its digits where
//          A X' S X A would cancel, as at a large offset).
int robust_vcv(const double *X, int n, int k, const double *uhat, const double *xtx_inv,
               const ModelData &md, const Dataset *dset, OptionFlags opt, int ci, int kind,
               RobustVcv &out, const double *pinv_t = nullptr, const double *lev = nullptr);

// The Wald form of the overall test, b2' V22^-1 b2 / q, over the k
// coefficients b other than the one at const_pos (-1: none), V their k x k
// covariance (column-major); NaN when q = 0 or V22 is not positive definite.
double wald_f_stat(const double *b, const double *V, int k, int const_pos);

// Puts a robust covariance into a model that holds k = n_coeffs estimates:
// covariance_data, std_errors, vcv_name, use_normal; and replaces the overall
// F by the Wald form F = b2' V22^-1 b2 / q over the coefficients other than
// the one at const_pos (-1 when there is no constant), q = n_coeffs - (1 if a
// constant), with q and resid_df degrees of freedom (fstat NaN when the
// robust block is singular or q = 0). 0 or E_ALLOC.
int model_apply_robust_vcv(Model *pmod, const RobustVcv &rv, int const_pos);

// Least squares of md (weighted when weights, md.n values >= 0, is given: the
// fit of sqrt(w) y on sqrt(w) X) into pmod: model_fill_from_ols with command
// ci and list; with weights the R-squared, F and log-likelihood of weighted
// least squares, residuals and fitted values on the original scale and the
// original-data sum of squared residuals and s.e. as extra statistics (md.X
// may be left empty by MD_IN_PLACE for an unweighted fit: the regressors
// are then read from dset's series over md's run of observations); then
// the robust covariance that opt asks for (option values read under command
// opt_ci), or for ols (ci 93) with option N the covariance without
// degrees-of-freedom correction. Shared by ols, wls and hsk. 0 or an error code (message set);
// pmod's contents are the caller's either way.
int lsq_fit_into_model(Model *pmod, int ci, const int *list, const ModelData &md,
                       const std::vector<double> *weights, const Dataset *dset, OptionFlags opt,
                       int opt_ci);

// Named values of the robust-covariance settings, for the "set" command:
// hac_lag "nw1" / "nw2" (the rules above), hac_kernel "bartlett" / "parzen"
// / "qs", hc_version "HC0" .. "HC3", "HC3a", "HAC", and the maximizer
// choice optimizer "auto" / "bhhh" / "bfgs" / "lbfgs" (case ignored). When key
// is one of these settings and word one of its names, stores the number in
// *value and returns 1; else 0 (the word is then to be read as a number).
int robust_setting_value(const char *key, const char *word, int *value);
