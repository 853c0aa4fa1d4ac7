// ols, wls and the robust covariances on hard designs (near-collinear
// regressors at large levels, polynomial terms, columns scaled 1e-8 to 1e8,
// a one-observation dummy, no constant, wide-ranging weights) against exact
// answers worked out in rational arithmetic by
// tests/fixtures/models/hard_designs/make_exact.py. Every figure must reach
// a log relative error (LRE) of 9, as on the certified reference sets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>

#include "tests/support/test_support.h"

namespace {

using vemzo::ModelPtr;
using vemzo::own_model;

using Vec = std::vector<double>;

// -log10 of the relative error, capped at 15 (the digits a double holds).
double lre(double got, double want) {
  double d = std::fabs(got - want);
  if (d == 0)
    return 15;
  return std::min(15.0, -std::log10(d / std::fabs(want)));
}

struct Design {
  std::string name;
  int n = 0, k = 0;
  bool has_const = false, weighted = false;
  std::vector<Vec> rows; // y, x1..xk [, w]
  Vec coef, se;          // exact, the constant first
  double sigma = 0, rsq = 0;
  std::vector<Vec> hc; // exact HC0..HC3 standard errors, when given
};

Design read_design(const std::string &name) {
  Design d;
  d.name = name;
  std::ifstream in(fixture_path("models/hard_designs/" + name + ".txt"));
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    auto rest = [&ss] {
      Vec v;
      for (std::string s; ss >> s;)
        v.push_back(std::stod(s));
      return v;
    };
    if (key == "n") {
      ss >> d.n;
    } else if (key == "k") {
      ss >> d.k;
    } else if (key == "const") {
      int c;
      ss >> c;
      d.has_const = c != 0;
    } else if (key == "weights") {
      int w;
      ss >> w;
      d.weighted = w != 0;
    } else if (key == "data") {
      data = true;
    } else if (key == "coef") {
      Vec v = rest();
      d.coef.push_back(v.at(0));
      d.se.push_back(v.at(1));
      data = false;
    } else if (key == "sigma") {
      d.sigma = rest().at(0);
    } else if (key == "rsq") {
      d.rsq = rest().at(0);
    } else if (key.rfind("hc", 0) == 0) {
      d.hc.push_back(rest());
    } else if (data) {
      std::istringstream row(line);
      Vec v;
      for (std::string s; row >> s;)
        v.push_back(std::stod(s));
      d.rows.push_back(v);
    }
  }
  EXPECT_EQ(static_cast<int>(d.rows.size()), d.n) << name;
  return d;
}

// Series: 0 const, 1 y, 2..k+1 the regressors, k+2 the weight.
Dataset *design_dataset(const Design &d) {
  const int nv = d.k + 2 + (d.weighted ? 1 : 0);
  Dataset *ds = create_new_dataset(nv, d.n, 0);
  for (int t = 0; t < d.n; t++)
    for (int v = 1; v < nv; v++)
      ds->values[v][t] = d.rows[t].at(v - 1);
  dataset_rename_series(ds, 1, "y");
  for (int j = 0; j < d.k; j++)
    dataset_rename_series(ds, 2 + j, ("x" + std::to_string(j + 1)).c_str());
  if (d.weighted)
    dataset_rename_series(ds, d.k + 2, "w");
  return ds;
}

std::vector<int> design_list(const Design &d) {
  std::vector<int> list{0};
  if (d.weighted)
    list.push_back(d.k + 2);
  list.push_back(1);
  if (d.has_const)
    list.push_back(0);
  for (int j = 0; j < d.k; j++)
    list.push_back(2 + j);
  list[0] = static_cast<int>(list.size()) - 1;
  return list;
}

const char *const designs[] = {"offset_pair", "offset_triple", "offset_tight", "poly_offset",
                               "scaled",      "dummy_single",  "noconst_pair", "weighted"};

class HardDesigns : public ::testing::Test {
protected:
  void SetUp() override { libset_restore_defaults(); }
  void TearDown() override { libset_restore_defaults(); }
};

// The worst LRE over the coefficients and over the standard errors, and
// those of sigma and R-squared, one line a design.
TEST_F(HardDesigns, EveryFigureReachesNineDigits) {
  std::printf("%-14s %6s %6s %6s %6s\n", "design", "coef", "se", "sigma", "R2");
  for (const char *name : designs) {
    Design d = read_design(name);
    Dataset *ds = design_dataset(d);
    std::vector<int> list = design_list(d);
    ModelPtr m = own_model(lsq(list.data(), ds, d.weighted ? CMD_WLS : CMD_OLS, 0));
    destroy_dataset(ds);
    ASSERT_EQ(m->error, 0) << name;
    ASSERT_EQ(m->n_coeffs, static_cast<int>(d.coef.size())) << name;
    double lb = 15, ls = 15;
    for (int j = 0; j < m->n_coeffs; j++) {
      lb = std::min(lb, lre(m->coeffs[j], d.coef[j]));
      ls = std::min(ls, lre(m->std_errors[j], d.se[j]));
      EXPECT_GE(lre(m->coeffs[j], d.coef[j]), 9) << name << " coefficient " << j;
      EXPECT_GE(lre(m->std_errors[j], d.se[j]), 9) << name << " std. error " << j;
    }
    // Only the polynomial has its powers formed again, and it says so.
    const int *formed = static_cast<const int *>(vemzo_model_get_data(m.get(), "ls_formed"));
    if (std::string(name) == "poly_offset") {
      ASSERT_NE(formed, nullptr);
      EXPECT_EQ(formed[0], 3);
      EXPECT_EQ(formed[1], 3); // series x2
      ASSERT_NE(m->notes, nullptr);
      EXPECT_NE(std::string(m->notes).find("x2 = x1^2, x3 = x1^3, x4 = x1^4"), std::string::npos)
          << m->notes;
    } else {
      EXPECT_EQ(formed, nullptr) << name;
    }
    double lsig = lre(m->sigma, d.sigma), lr2 = lre(m->r_squared, d.rsq);
    EXPECT_GE(lsig, 9) << name << " sigma";
    EXPECT_GE(lr2, 9) << name << " R2";
    std::printf("%-14s %6.1f %6.1f %6.1f %6.1f\n", name, lb, ls, lsig, lr2);
  }
}

// HC0 to HC3 on the designs that carry exact sandwich figures (for wls those
// of the fit on the weighted data).
TEST_F(HardDesigns, RobustStandardErrorsReachNineDigits) {
  const char *const robust[] = {"offset_pair", "offset_tight", "scaled", "weighted"};
  for (const char *name : robust) {
    Design d = read_design(name);
    ASSERT_EQ(d.hc.size(), 4u) << name;
    Dataset *ds = design_dataset(d);
    std::vector<int> list = design_list(d);
    for (int v = 0; v < 4; v++) {
      ASSERT_EQ(libset_set_int(LIBSET_HC_VERSION, v), 0);
      ModelPtr m = own_model(lsq(list.data(), ds, d.weighted ? CMD_WLS : CMD_OLS, vemzo_opt('R')));
      ASSERT_EQ(m->error, 0) << name;
      double worst = 15;
      for (int j = 0; j < m->n_coeffs; j++) {
        worst = std::min(worst, lre(m->std_errors[j], d.hc[v].at(j)));
        EXPECT_GE(lre(m->std_errors[j], d.hc[v][j]), 9) << name << " HC" << v << " [" << j << "]";
      }
      std::printf("%-14s HC%d std. errors LRE >= %4.1f\n", name, v, worst);
    }
    destroy_dataset(ds);
  }
}

} // namespace
