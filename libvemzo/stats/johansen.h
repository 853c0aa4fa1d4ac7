// The eigen-solution of Johansen's reduced-rank regression, shared by the
// cointegration test and the VECM estimator: not a public header.
#pragma once

#include <Eigen/Dense>

#include <vector>

struct JohansenEigen {
  std::vector<double> ev; // eigenvalues, largest first (one per row of Y1)
  Eigen::MatrixXd V;      // their eigenvectors by column, normalised so that V' S11 V = I
  Eigen::MatrixXd R0, R1; // dY and Y1 with U partialled out
  Eigen::MatrixXd S00, S01, S11;
};

// dY (T x n) the differences, Y1 (T x m) the lagged levels and restricted
// terms, U (T x k, k may be 0) the unrestricted regressors. Returns 0, or
// E_SINGULAR when S00 or S11 is not positive definite (no message set).
int johansen_eigen(const Eigen::MatrixXd &dY, const Eigen::MatrixXd &Y1, const Eigen::MatrixXd &U,
                   JohansenEigen &out);
