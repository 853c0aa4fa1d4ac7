// What the panel estimators and the panel tests share: the unit and period
// of each row of an estimation, and the panel-robust covariances.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include <vemzo/dataset.h>

namespace vpanel {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

// The panel structure of the rows of an estimation (observation numbers
// obs, increasing): units numbered from 0 in order, with their rows.
struct PanelIndex {
  int N = 0;                          // units with at least one row
  int T = 0;                          // periods per unit in the dataset
  std::vector<int> unit, period;      // per row
  std::vector<std::vector<int>> rows; // rows of each unit
  std::vector<int> first_obs;         // first observation of each unit in the dataset
};

PanelIndex panel_index(const std::vector<int> &obs, const Dataset *dset);

enum PanelRobust { PANEL_ROBUST_ARELLANO = 0, PANEL_ROBUST_PCSE = 1, PANEL_ROBUST_SCC = 2 };

// The sandwich A M A of a linear estimator with regressors X (rows as p),
// residuals u and A = (X'X)^-1: Arellano (clustered by unit, times
// G/(G-1) (n-1)/(n-kdf)), PCSE (Beck-Katz: the units' contemporaneous
// covariance) or Driscoll-Kraay (Bartlett-weighted autocovariances of the
// period sums of the scores, bandwidth by the hac_lag setting). V gets the
// covariance, name its description. 0 or an error code (message set).
int panel_sandwich(const Mat &X, const Vec &u, const Mat &A, const PanelIndex &p, int kind, int kdf,
                   Mat &V, std::string &name);

} // namespace vpanel
