// Series and tables behind quick fits: the square or reciprocal of a regressor for a fit a
// plot asks for, and the fitted values of a smoother kept in its result bundle.
#pragma once

#include <vemzo/dataset.h>

struct Bundle;
struct Model;
struct PrintBuffer;

// The number of a series "sq_NAME" holding the square of series v (1 <= v < series_count):
// an existing series of that name with those values is reused, otherwise a new one is added
// (named sq_NAME_2, _3 ... when sq_NAME holds something else). -1 when out of memory; -2 for a
// bad series number.
int xpxgenr(int v, Dataset *dset);

// The same for the reciprocal 1/x ("i_NAME"; missing where x is 0 or missing).
int invgenr(int v, Dataset *dset);

// The fitted series of a smoother's bundle (key "m", one value per observation of dset), or
// NULL with *err set to E_DATA (message set) when it is absent or its length differs from
// the dataset's. Borrowed from the bundle.
const double *nonparam_retrieve_fitted(const Bundle *b, const Dataset *dset, int *err);

// Prints x, y and the fitted values fit (obs_count values) over the sample of dset, one row
// per observation with its label, after a header naming the series.
void text_print_x_y_fitted(int vx, int vy, const double *fit, const Dataset *dset,
                           PrintBuffer *prn);

// The fitted line of pmod against series xvar as a gnuplot formula in x (C locale, 15
// significant digits), when the model's fitted values are a function of xvar alone: an OLS
// model without AR terms, whose regressors, besides an optional constant, are exactly
//   xvar                      a + b*x
//   xvar and its square       a + b*x + c*x**2  (in either order)
//   the reciprocal of xvar    a + b/x
// where a square or reciprocal is any series of dset holding those values over the model's
// sample (however it was made). Otherwise NULL: another regressor, a lag, weights, a
// non-linear estimator or xvar not in the model. The caller frees the text with g_free.
char *vemzo_model_get_fitted_formula(const Model *pmod, int xvar, const Dataset *dset);
