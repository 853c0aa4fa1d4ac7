// Panel-data estimators (pooled, fixed and random effects, between, groupwise
// weighted least squares; dynamic panels by GMM) and the tests that belong to
// panel models. Each estimator returns a whole Model by value, as the others
// in vemzo/estimators.h do.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

// Static linear panel model of list (y, regressors; 0 the constant) on a
// panel dataset (stacked time series), over the current sample; units may
// have different numbers of usable observations.
// Options: F fixed effects (the default), U random effects, P pooled OLS,
// B between groups (regression of the unit means), H unit weights (groupwise
// WLS: weights from the pooled residual variance of each unit), D time
// dummies. Random effects' variance components: Swamy-Arora (default; with
// an unbalanced panel the harmonic mean of the units' lengths), X
// Swamy-Arora with the Baltagi-Chang unbalanced formula, E Nerlove, W
// Wallace-Hussain. M: the Hausman test by the difference of the covariance
// matrices instead of the regression form. R robust covariance by the
// panel_robust setting: Arellano (clustered by unit), PCSE (Beck-Katz) or
// SCC (Driscoll-Kraay, bandwidth by hac_lag); C cluster by a series (value).
// Fixed effects attach the F test for the unit effects; random effects the
// Breusch-Pagan LM test and the Hausman test. A regressor without variation
// within the units is dropped under fixed effects, with a note.
Model panel_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Dynamic panel model by GMM: lags of the dependent variable in list[1]
// (1 to p from the command's orders, aux_list count-first, or NULL for 1;
// or the set "{a b ...}" when param holds one), list: y, exogenous
// regressors (0 the constant), optionally -100 and the IV-style
// instruments that replace the regressors as their own instruments.
// Arellano-Bond difference GMM, or with L the system GMM of Blundell-Bond
// (levels equations added, instrumented by the differences one period
// closer than each GMM block's first lag); T two-step with
// Windmeijer-corrected standard errors (A: the asymptotic ones instead);
// D time dummies (one per equation period); C collapsed instruments; X
// (with L) one-step weights that leave out the covariance between the
// differenced and the level errors. Attaches the AR(1) and AR(2) tests of the differenced
// residuals and the Sargan / Hansen test.
Model dpd_model(const int *list, const int *aux_list, const char *param, Dataset *dset,
                OptionFlags opt, PrintBuffer *prn);
// dpd_model with GMM-style instrument blocks: blocks holds "GMM(v, lo, hi)"
// (levels of v lagged lo to hi for the differenced equations) and, with L,
// "GMMlevel(v, lo, hi)" (differences of v lagged lo to hi for the levels),
// separated by blanks, or is NULL. Without a GMM block for y, every level of
// y from two periods back is used.
Model dpd_model_blocks(const int *list, const int *aux_list, const char *param, const char *blocks,
                       Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// The tests choosing the effects of a pooled (or any static panel) model: the F
// test of fixed effects, the Breusch-Pagan LM test of random effects and the
// Hausman test, with the fixed- and random-effects estimates, printed into
// prn. 0 or an error code (message set).
int panel_diagnostics(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Wald test of equal error variances across the units of a panel model
// (groupwise heteroskedasticity); S attaches it, Q prints nothing.
int groupwise_hetero_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Wooldridge's test for first-order autocorrelation of the errors of a
// panel model (the first-difference regression, H0 coefficient -0.5 on the
// lagged differenced residual, clustered by unit); S attaches it.
int panel_autocorr_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Pesaran's CD test for cross-sectional dependence of the residuals of a
// panel model; S attaches it.
int panel_xdepend_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
