// The numerical pieces of the ARIMA estimator that other model files and the
// tests call: lag polynomials, their roots, the Kalman filter of an ARMA
// process and its conditional residuals.
#pragma once

#include <complex>
#include <vector>

namespace arima_detail {

// The count-first list of a mean equation: list[1] the dependent variable,
// the constant (series 0) when with_const, then the regressors of list
// (series 0 among them skipped), up to a -100 separator.
std::vector<int> mean_list(const int *list, bool with_const);

// The coefficients c[0..] (c[0] = 1) of 1 + sign * sum coef_k z^lags_k
// (lags increasing).
std::vector<double> lag_poly(const std::vector<int> &lags, const double *coef, double sign);

// The product of two polynomials given by their coefficients.
std::vector<double> poly_mul(const std::vector<double> &a, const std::vector<double> &b);

// The roots in z of c[0] + c[1] z + ... with c[0] = 1, by increasing modulus.
std::vector<std::complex<double>> poly_roots(const std::vector<double> &c);

// The largest modulus of the inverse roots of 1 - a1 z - ... - ap z^p (1 or
// more: not stationary).
double max_inverse_root(const std::vector<double> &a);

// Innovations v and their variances F (relative to the innovation variance)
// of u_t = sum a_i u_{t-i} + e_t + sum b_j e_{t-j}, from the stationary start.
// Non-zero when the AR part is not stationary or the filter breaks down.
int kalman_arma(const double *u, int n, const std::vector<double> &a, const std::vector<double> &b,
                double *v, double *F);

// Conditional residuals (the first a.size() are 0).
void css_arma(const double *u, int n, const std::vector<double> &a, const std::vector<double> &b,
              double *e);

} // namespace arima_detail
