// Nonparametric smoothers of y on x: Cleveland's loess and the
// Nadaraya-Watson kernel regression, fitted at the observations.
#pragma once

#include <vector>

#include <vemzo/dataset.h>

// Loess of y on x over the sample of dset (observations where both are
// valid): at each such observation a local polynomial of degree d (1 or 2)
// is fitted by least squares weighted with the tricube of the distance over
// that to the q-th nearest neighbour, q = floor(n * span) (span in (0, 1];
// above 1 the largest distance is stretched by span). With robust, three
// more fits reweight the observations by the bisquare of their residuals
// over six times the median absolute residual. m (obs_count values) gets
// the fitted values there and NaN elsewhere. 0, E_INVARG for a bad degree
// or span, E_TOOFEW when fewer than d + 2 observations are valid (messages
// set).
int vemzo_loess(const double *y, const double *x, int d, double span, int robust,
                const Dataset *dset, double *m);

// The same on plain arrays (every pair valid): the fitted values at each x.
int loess_fit(const std::vector<double> &x, const std::vector<double> &y, int d, double span,
              int robust, std::vector<double> *fit);

// Nadaraya-Watson regression of y on x over the sample of dset with the
// Gaussian kernel and bandwidth h (h <= 0: sd(x) n^(-1/5) over the n valid
// observations). Observations farther than trim * h from the point get no
// weight (trim <= 0: none is cut). With loo the observation's own value is
// left out of its fit. m gets the fit at each valid observation (NaN where
// no observation has weight, and outside the valid observations). 0,
// E_INVARG or E_TOOFEW (message set).
int nadaraya_watson(const double *y, const double *x, double h, const Dataset *dset, int loo,
                    double trim, double *m);
