// The mpols estimator over a dataset: the NIST StRD linear regressions to
// 12 digits (polynomials by the powers option and by generated powers), the
// model it fills, the precision setting, and the errors of its lists.
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/strings.h>

#include "tests/libvemzo/stats/nist_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vemzo::ModelPtr;
using vemzo::own_model;

using nist::lre;
using nist::NistCase;
using nist::read_nist;

constexpr OptionFlags OPT_POLY = vemzo_opt('P');

// A dataset of the columns of a NIST file: y, then the predictors as x1,
// x2, ... (just x with one predictor), then, with gen_powers, x^2 .. x^p as
// series x2 .. xp (pow() of the double x, what a generated series holds).
Dataset *nist_dataset(const NistCase &c, int gen_powers) {
  const int n = static_cast<int>(c.cols[0].size());
  const int npred = static_cast<int>(c.cols.size()) - 1;
  const int extra = (gen_powers > 1) ? gen_powers - 1 : 0;
  Dataset *d = create_new_dataset(1 + 1 + npred + extra, n, 0);
  dataset_rename_series(d, 1, "y");
  for (int j = 0; j < npred; j++) {
    std::string nm = (npred == 1) ? "x" : "x" + std::to_string(j + 1);
    dataset_rename_series(d, 2 + j, nm.c_str());
  }
  for (int q = 2; q <= gen_powers; q++) {
    dataset_rename_series(d, 2 + npred + q - 2, ("x" + std::to_string(q)).c_str());
  }
  for (int t = 0; t < n; t++) {
    for (size_t j = 0; j < c.cols.size(); j++) {
      d->values[1 + j][t] = c.cols[j][t];
    }
    for (int q = 2; q <= gen_powers; q++) {
      d->values[2 + npred + q - 2][t] = std::pow(c.cols[1][t], q);
    }
  }
  return d;
}

void expect_lre(const NistCase &c, const Model &m, double need, const char *how) {
  const int k = static_cast<int>(c.beta.size());
  ASSERT_EQ(m.n_coeffs, k) << c.name << ": a column was dropped";
  double worst = 15;
  for (int j = 0; j < k; j++) {
    double lb = lre(m.coeffs[j], c.beta[j]), ls = lre(m.std_errors[j], c.se[j]);
    EXPECT_GE(lb, need) << c.name << " " << how << " B" << j << " = " << m.coeffs[j];
    EXPECT_GE(ls, need) << c.name << " " << how << " se(B" << j << ") = " << m.std_errors[j];
    worst = std::min({worst, lb, ls});
  }
  double lsd = lre(m.sigma, c.resid_sd), lr2 = lre(m.r_squared, c.rsq);
  EXPECT_GE(lsd, need) << c.name << " " << how << " sigma " << m.sigma;
  EXPECT_GE(lr2, need) << c.name << " " << how << " R-squared " << m.r_squared;
  std::printf("%-9s mpols, %-22s LRE: coefficients and std. errors >= %4.1f, sigma %4.1f, "
              "R2 %4.1f\n",
              c.name.c_str(), how, worst, lsd, lr2);
}

} // namespace

// Every NIST linear set by mpols at the default 256 bits, data read from the
// dataset as doubles, LRE 12 on every figure. The polynomials (Pontius,
// Filip, Wampler1-5) are given twice: as "mpols y const x ; x --poly=p",
// which forms x^2 .. x^p in MPFR, and with x^2 .. x^p generated as series
// beforehand (rounded to doubles), which mpols recognises as powers of x and
// forms again. Fed the rounded powers as they stand, no method reaches 9
// digits on Filip (test_ols.cpp shows why).
TEST(MpolsNist, CertifiedValuesReachTwelveDigits) {
  ASSERT_EQ(libset_get_int(LIBSET_MP_BITS), 256);
  for (const char *name : nist::linear_sets) {
    NistCase c;
    ASSERT_TRUE(read_nist(name, c)) << name;
    const int k = static_cast<int>(c.beta.size());
    const int npred = static_cast<int>(c.cols.size()) - 1;
    const int nslopes = k - (c.intercept ? 1 : 0);
    const bool poly = npred != nslopes;
    for (int form = 0; form < (poly ? 2 : 1); form++) {
      Dataset *d = nist_dataset(c, (poly && form == 1) ? nslopes : 0);
      std::vector<int> list{0, 1};
      if (c.intercept) {
        list.push_back(0);
      }
      const char *how = "as given";
      OptionFlags opt = 0;
      if (!poly) {
        for (int j = 0; j < npred; j++) {
          list.push_back(2 + j);
        }
      } else if (form == 0) {
        list.push_back(2);
        list.push_back(VEMZO_LISTSEP);
        list.push_back(2);
        opt = OPT_POLY;
        ASSERT_EQ(set_optval_int(CMD_MPOLS, OPT_POLY, nslopes), 0);
        how = "--poly";
      } else {
        for (int q = 1; q <= nslopes; q++) {
          list.push_back(1 + q);
        }
        how = "generated powers";
      }
      list[0] = static_cast<int>(list.size()) - 1;
      ModelPtr m = own_model(mp_ols(list.data(), d, opt));
      ASSERT_EQ(m->error, 0) << name << " " << how << ": " << vemzo_errmsg_get();
      expect_lre(c, *m, 12, how);
      destroy_dataset(d);
      clear_option_values(CMD_MPOLS);
    }
  }
}

// The model record: command, names of the power terms, the note on the
// precision and its item, residuals where the data are, the precision taken
// from the mp_bits setting; an exactly collinear regressor is dropped and
// named like ols does.
TEST(Mpols, FillsTheModelAndFollowsThePrecisionSetting) {
  const int n = 12;
  Dataset *d = create_new_dataset(5, n, 0);
  const char *names[] = {"y", "x", "d1", "d2"};
  for (int v = 1; v < 5; v++) {
    dataset_rename_series(d, v, names[v - 1]);
  }
  for (int t = 0; t < n; t++) {
    double x = 0.5 * t - 1.7;
    d->values[2][t] = x;
    d->values[3][t] = (t < 6) ? 1 : 0;
    d->values[4][t] = (t < 6) ? 0 : 1; // d1 + d2 = const
    d->values[1][t] = 1 + 2 * x - 0.25 * x * x + 0.125 * x * x * x + 0.01 * std::cos(t);
  }
  d->values[1][n - 1] = NAN; // the last observation goes

  // y on const, x, x^2, x^3: the fit of the first 11 observations, by hand
  // from the normal equations in long double below.
  int list[] = {7, 1, 0, 2, 3, 4, VEMZO_LISTSEP, 2};
  ASSERT_EQ(set_optval_int(CMD_MPOLS, OPT_POLY, 3), 0);
  for (int bits : {256, 1024}) {
    ASSERT_EQ(libset_set_int(LIBSET_MP_BITS, bits), 0);
    ModelPtr m = own_model(mp_ols(list, d, OPT_POLY));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    EXPECT_EQ(m->command, CMD_MPOLS);
    EXPECT_EQ(m->n_used_obs, n - 1);
    ASSERT_EQ(m->n_coeffs, 5); // const, x, d1, x^2, x^3 (d2 dropped)
    ASSERT_NE(m->param_names, nullptr);
    const char *expect[] = {"const", "x", "d1", "x^2", "x^3"};
    for (int i = 0; i < 5; i++) {
      EXPECT_STREQ(m->param_names[i], expect[i]);
    }
    ASSERT_NE(m->dropped_list, nullptr);
    ASSERT_EQ(m->dropped_list[0], 1);
    EXPECT_EQ(m->dropped_list[1], 4);
    ASSERT_NE(m->notes, nullptr);
    EXPECT_NE(
        std::strstr(m->notes, ("mpols: computed with " + std::to_string(bits) + " bits").c_str()),
        nullptr)
        << m->notes;
    EXPECT_EQ(vemzo_model_get_int(m.get(), "mp_bits"), bits);
    EXPECT_TRUE(std::isnan(m->uhat[n - 1]));
    EXPECT_NEAR(m->uhat[0] + m->yhat[0], d->values[1][0], 1e-13);

    // Independent solution: normal equations of const, x, d1, x^2, x^3 in
    // long double (well conditioned here), the residual variance, R^2.
    const int kk = 5, nn = n - 1;
    long double A[kk][kk + 1] = {};
    std::vector<std::vector<long double>> Z(nn, std::vector<long double>(kk));
    for (int t = 0; t < nn; t++) {
      long double x = d->values[2][t];
      Z[t] = {1.0L, x, static_cast<long double>(d->values[3][t]), x * x, x * x * x};
      for (int i = 0; i < kk; i++) {
        for (int j = 0; j < kk; j++) {
          A[i][j] += Z[t][i] * Z[t][j];
        }
        A[i][kk] += Z[t][i] * d->values[1][t];
      }
    }
    for (int c = 0; c < kk; c++) {
      for (int r = c + 1; r < kk; r++) {
        long double f = A[r][c] / A[c][c];
        for (int j = c; j <= kk; j++) {
          A[r][j] -= f * A[c][j];
        }
      }
    }
    long double b[kk];
    for (int i = kk - 1; i >= 0; i--) {
      long double s = A[i][kk];
      for (int j = i + 1; j < kk; j++) {
        s -= A[i][j] * b[j];
      }
      b[i] = s / A[i][i];
    }
    long double ess = 0, ybar = 0, tss = 0;
    for (int t = 0; t < nn; t++) {
      long double f = 0;
      for (int i = 0; i < kk; i++) {
        f += b[i] * Z[t][i];
      }
      ess += (d->values[1][t] - f) * (d->values[1][t] - f);
      ybar += d->values[1][t];
    }
    ybar /= nn;
    for (int t = 0; t < nn; t++) {
      tss += (d->values[1][t] - ybar) * (d->values[1][t] - ybar);
    }
    for (int i = 0; i < kk; i++) {
      EXPECT_NEAR(m->coeffs[i], static_cast<double>(b[i]), 1e-11 * (1 + std::fabs(b[i])))
          << expect[i];
    }
    EXPECT_NEAR(m->sigma, std::sqrt(static_cast<double>(ess / (nn - kk))), 1e-12);
    EXPECT_NEAR(m->r_squared, static_cast<double>(1 - ess / tss), 1e-12);
    EXPECT_EQ(m->resid_df, nn - kk);
  }
  libset_set_int(LIBSET_MP_BITS, 256);
  clear_option_values(CMD_MPOLS);
  destroy_dataset(d);
}

// Lists and option values mpols refuses, each with its error code.
TEST(Mpols, RefusesBadPowerLists) {
  const int n = 8;
  Dataset *d = create_new_dataset(4, n, 0);
  dataset_rename_series(d, 1, "y");
  dataset_rename_series(d, 2, "x");
  dataset_rename_series(d, 3, "z");
  for (int t = 0; t < n; t++) {
    d->values[1][t] = std::sin(t) + t;
    d->values[2][t] = t + 0.5;
    d->values[3][t] = std::cos(t);
  }
  const int S = VEMZO_LISTSEP;
  struct Case {
    std::vector<int> list;
    OptionFlags opt;
    int degree; // value of the option, when set
    int err;
    const char *what;
  } cases[] = {
      {{5, 1, 0, 2, S, 0}, 0, 0, E_DATA, "powers of the constant"},
      {{5, 1, 0, 2, S, 3}, 0, 0, E_DATA, "a series that is not a regressor"},
      {{6, 1, 0, 2, S, 2, 2}, 0, 0, E_DATA, "a series named twice"},
      {{5, 1, 0, 2, S, 2}, OPT_POLY, 1, E_INVARG, "degree below 2"},
      {{3, 1, 0, 2}, OPT_POLY, 3, E_ARGS, "--poly without series"},
      {{5, 1, 0, 2, S, 2}, OPT_POLY, 9, E_DF, "more terms than observations"},
      {{2, 1, 0}, 0, 0, 0, "the mean alone is fine"},
  };
  for (const Case &c : cases) {
    clear_option_values(CMD_MPOLS);
    if (c.opt) {
      ASSERT_EQ(set_optval_int(CMD_MPOLS, OPT_POLY, c.degree), 0);
    }
    ModelPtr m = own_model(mp_ols(c.list.data(), d, c.opt));
    EXPECT_EQ(m->error, c.err) << c.what;
  }
  clear_option_values(CMD_MPOLS);
  destroy_dataset(d);
}
