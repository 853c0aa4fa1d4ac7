// The NIST StRD linear regression files (tests/fixtures/nist): their
// certified values, their data, and the log relative error of a result.
#pragma once

#include <vemzo/ols.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nist {

// Log relative error, capped at 15 (NIST's definition).
inline double lre(double c, double t) {
  double d = std::fabs(c - t);
  if (d == 0) {
    return 15;
  }
  double v = (t == 0) ? -std::log10(d) : -std::log10(d / std::fabs(t));
  return std::min(15.0, v);
}

struct NistCase {
  std::string name;
  std::vector<double> beta, se; // certified, B0 (or B1) upwards
  bool intercept = false;
  double resid_sd = 0, rsq = 0;
  std::vector<std::vector<double>> cols; // y first, then the predictors
};

// Reads a StRD linear regression file: certified parameters ("B<i> est se"),
// the residual standard deviation, R-squared, and the data from line 61.
inline bool read_nist(const std::string &name, NistCase &c) {
  std::ifstream in(std::string(VEMZO_TEST_FIXTURES) + "/nist/" + name + ".dat");
  if (!in) {
    return false;
  }
  c.name = name;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    lineno++;
    std::istringstream ss(line);
    std::string w;
    ss >> w;
    if (lineno < 60) {
      if (w.size() >= 2 && w[0] == 'B' && isdigit(static_cast<unsigned char>(w[1]))) {
        double b = 0, s = 0;
        if (ss >> b >> s) {
          if (c.beta.empty() && w == "B0") {
            c.intercept = true;
          }
          c.beta.push_back(b);
          c.se.push_back(s);
        }
      } else if (w == "Standard" && line.find("Deviation") != std::string::npos &&
                 c.resid_sd == 0 && !c.beta.empty()) {
        std::string dev;
        ss >> dev >> c.resid_sd;
      } else if (w == "R-Squared") {
        ss >> c.rsq;
      }
    } else if (lineno >= 61) {
      std::istringstream ds(line);
      std::vector<double> row;
      double v;
      while (ds >> v) {
        row.push_back(v);
      }
      if (row.empty()) {
        continue;
      }
      if (c.cols.empty()) {
        c.cols.resize(row.size());
      }
      for (size_t j = 0; j < row.size() && j < c.cols.size(); j++) {
        c.cols[j].push_back(row[j]);
      }
    }
  }
  return !c.beta.empty() && !c.cols.empty();
}

// Builds the regressor matrix: the predictors as given when there are as
// many as the parameters (besides the intercept), else powers of the one x,
// rounded to doubles (what a dataset holding x, x^2, ... would hold). powers
// gets the description of those columns as powers of the x column, for the
// high-precision fits.
inline void design(const NistCase &c, std::vector<double> &X, int &n, int &k,
                   std::vector<OlsPower> *powers = nullptr) {
  n = static_cast<int>(c.cols[0].size());
  k = static_cast<int>(c.beta.size());
  int npred = static_cast<int>(c.cols.size()) - 1;
  X.assign(static_cast<size_t>(n) * k, 0.0);
  int j0 = 0;
  if (c.intercept) {
    for (int t = 0; t < n; t++) {
      X[t] = 1.0;
    }
    j0 = 1;
  }
  if (powers) {
    powers->clear();
  }
  for (int j = j0; j < k; j++) {
    const bool poly = npred != k - j0;
    if (poly && powers && j > j0) {
      powers->push_back(OlsPower{j, j0, j - j0 + 1});
    }
    for (int t = 0; t < n; t++) {
      double v;
      if (!poly) {
        v = c.cols[1 + j - j0][t];
      } else {
        v = std::pow(c.cols[1][t], j - j0 + 1);
      }
      X[t + static_cast<size_t>(j) * n] = v;
    }
  }
}

inline const char *const linear_sets[] = {"Norris",   "Pontius",  "NoInt1",   "NoInt2",
                                          "Longley",  "Filip",    "Wampler1", "Wampler2",
                                          "Wampler3", "Wampler4", "Wampler5"};

} // namespace nist
