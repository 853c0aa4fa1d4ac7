// Modify model without a display: models and VARs estimated by the core from command lines on
// a small quarterly dataset are loaded into the model dialog's remembered choices, and the
// code of the dialog to reopen, the lists, orders, extra series, bounds and option letters are
// read back against what the command line said.
#include "core/vemzo.h"
#include "selector/frommodel.h"
#include "selector/lagpref.h"
#include "selector/remembered.h"

#include "commands/library.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/libset.h"
#include "vemzo/libvemzo.h"
#include "vemzo/model.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// Made-up data: y depends on x1 and x2, z is an instrument for x1, yc a count with exposure
// e, yt is y censored at zero, lo and hi bracket y, yb and yb2 are binary, y1 and y2 share a
// stochastic trend, r follows a GARCH(1,1) process (its draws made afresh from the seed).
const char *const kData = "nulldata 200\n"
                          "setobs 4 1960:1 --time-series\n"
                          "set seed 4712\n"
                          "series x1 = normal()\n"
                          "series x2 = normal()\n"
                          "series z = x1 + normal()\n"
                          "series e = 1 + (index % 3)\n"
                          "series y = 1 + 0.5*x1 - 0.3*x2 + normal()\n"
                          "series yc = floor(e * exp(0.2 + 0.3*x1) * uniform() * 2)\n"
                          "series yt = y > 0.5 ? y : 0\n"
                          "series lo = y - 1\n"
                          "series hi = y + 1\n"
                          "series yb = (x1 + normal()) > 0\n"
                          "series yb2 = (x2 + normal()) > 0\n"
                          "series w = 1 + uniform()\n"
                          "series g = index % 7\n"
                          "series tr = cum(normal())\n"
                          "series y1 = tr + normal()\n"
                          "series y2 = 0.5*tr + normal()\n"
                          "set seed 4712\n"
                          "series gx = normal()\n"
                          "series u = normal()\n"
                          "series h = 1\n"
                          "series r = u\n"
                          "loop t=2..200\n"
                          "  h[t] = 0.2 + 0.3*r[t-1]^2 + 0.5*h[t-1]\n"
                          "  r[t] = sqrt(h[t])*u[t]\n"
                          "endloop\n";

VarSystem *g_var = nullptr;

int keep_var(ExecState *, void *ptr, int kind) {
  if (kind == EXEC_CB_VAR && ptr != nullptr && g_var == nullptr) {
    g_var = static_cast<VarSystem *>(ptr);
    vemzo_object_ref(g_var, VEMZO_OBJ_VAR);
  }
  return 0;
}

class FromModel : public ::testing::Test {
public:
  int v(const char *name) { return series_index(dset_, name); }
  std::vector<int> nums(std::initializer_list<const char *> names) {
    std::vector<int> m;
    for (const char *n : names) {
      m.push_back(std::string(n) == "0" ? 0 : v(n));
    }
    return m;
  }

protected:
  void SetUp() override {
    libvemzo_init();
    set_last_model(nullptr);
    saved_ = dataset;
    dset_ = datainfo_new();
    dataset = dset_;
    vemzo_cmd_init(&cmd_);
    prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    line_.assign(VEMZO_MAXLINE, '\0');
    vemzo_exec_state_init(&state_, EXEC_SCRIPT, line_.data(), &cmd_, nullptr, prn_);
    vemzo_exec_state_set_callback(&state_, keep_var, 0);
    working_ = allocate_working_model();
    state_.working_model = working_;
    libset_set_bool(LIBSET_ECHO_ON, 0);
    libset_set_bool(LIBSET_MESSAGES_ON, 0);
    ASSERT_EQ(run(kData), 0) << out();
    clear_selector();
    enable_lags_for_context(LAG_CTX_Y_X, 0);
    enable_lags_for_context(LAG_CTX_Y_W, 0);
  }
  void TearDown() override {
    clear_selector();
    if (g_var != nullptr) {
      vemzo_object_unref(g_var, VEMZO_OBJ_VAR);
      g_var = nullptr;
    }
    set_last_model(nullptr);
    vemzo_exec_state_destroy(&state_);
    destroy_working_model(working_);
    vemzo_print_destroy(prn_);
    vemzo_cmd_free(&cmd_);
    dataset = saved_;
    destroy_dataset(dset_);
    user_vars_clear();
  }
  int run(const std::string &text) {
    vemzo_error_clear();
    vemzo_print_reset_buffer(prn_);
    return execute_script_text(text.c_str(), "frommodel.inp", &state_, dset_);
  }
  std::string out() {
    const char *t = vemzo_print_get_buffer(prn_);
    return std::string(t != nullptr ? t : "") + vemzo_errmsg_get();
  }
  // Estimates line and returns the model the core published (owned by the library).
  const Model *estimate(const std::string &line) {
    if (run(line + " --quiet\n") != 0) {
      ADD_FAILURE() << line << ": " << out();
      return nullptr;
    }
    return get_last_model();
  }
  // The remembered list as series numbers (empty for none).
  static std::vector<int> members(const int *list) {
    std::vector<int> m;
    for (int i = 1; list != nullptr && i <= list[0]; i++) {
      m.push_back(list[i]);
    }
    return m;
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
  CommandRecord cmd_{};
  PrintBuffer *prn_ = nullptr;
  std::string line_;
  ExecState state_{};
  Model *working_ = nullptr;
};

struct SingleCase {
  const char *line;
  int code; // the dialog Modify model opens
  std::function<void(FromModel &)> check;
};

TEST_F(FromModel, SingleEquationModelsReopenTheirDialogFilled) {
  const OptionFlags R = vemzo_opt('R');
  const SingleCase cases[] = {
      {"ols y 0 x1 x2", CMD_OLS,
       [](FromModel &t) {
         EXPECT_EQ(default_y, t.v("y"));
         EXPECT_EQ(members(xlist), t.nums({"0", "x1", "x2"}));
         EXPECT_EQ(instlist, nullptr);
         EXPECT_EQ(model_opt, 0u);
       }},
      {"ols y 0 x1 --robust", CMD_OLS, [R](FromModel &) { EXPECT_EQ(model_opt, R); }},
      // the cluster series comes back by name, with option C
      {"ols y 0 x1 --cluster=g", CMD_OLS,
       [](FromModel &) {
         EXPECT_STREQ(cluster_var, "g");
         EXPECT_NE(model_opt & vemzo_opt('C'), 0u);
       }},
      {"tsls y 0 x1 x2 ; 0 z x2", CMD_TSLS,
       [](FromModel &t) {
         EXPECT_EQ(members(xlist), t.nums({"0", "x1", "x2"}));
         EXPECT_EQ(members(instlist), t.nums({"0", "z", "x2"}));
       }},
      {"lad y 0 x1", CMD_LAD,
       [](FromModel &t) {
         EXPECT_EQ(members(xlist), t.nums({"0", "x1"}));
       }},
      // a LAD estimated for a chosen quantile reopens as quantile regression
      {"quantreg 0.25 y 0 x1", CMD_QUANTREG,
       [](FromModel &t) {
         EXPECT_EQ(members(xlist), t.nums({"0", "x1"}));
       }},
      // count models open the count-data dialog with the offset, which is no regressor
      {"poisson yc 0 x1 ; e", CMD_COUNTMOD,
       [](FromModel &t) {
         EXPECT_EQ(offvar, t.v("e"));
         EXPECT_EQ(default_y, t.v("yc"));
         EXPECT_EQ(members(xlist), t.nums({"0", "x1"}));
       }},
      {"negbin yc 0 x1 ; e", CMD_COUNTMOD,
       [](FromModel &t) {
         EXPECT_EQ(offvar, t.v("e"));
         EXPECT_EQ(model_opt, vemzo_opt('N'));
       }},
      // the core's default tobit is censored at zero from below only
      {"tobit yt 0 x1", CMD_TOBIT,
       [](FromModel &) {
         EXPECT_EQ(tobit_lo, 0);
         EXPECT_TRUE(std::isnan(tobit_hi));
       }},
      {"tobit yt 0 x1 --llimit=0.5 --rlimit=3", CMD_TOBIT,
       [](FromModel &) {
         EXPECT_EQ(tobit_lo, 0.5);
         EXPECT_EQ(tobit_hi, 3);
       }},
      // an upper limit alone: no lower bound
      {"tobit yt 0 x1 --rlimit=3", CMD_TOBIT,
       [](FromModel &) {
         EXPECT_TRUE(std::isnan(tobit_lo));
         EXPECT_EQ(tobit_hi, 3);
       }},
      {"wls w y 0 x1", CMD_WLS,
       [](FromModel &t) {
         EXPECT_EQ(wtvar, t.v("w"));
         EXPECT_EQ(default_y, t.v("y"));
         EXPECT_EQ(members(xlist), t.nums({"0", "x1"}));
       }},
      {"arima 2 1 0 ; y 0 x1", CMD_ARIMA,
       [](FromModel &t) {
         EXPECT_EQ(arma_p, 2);
         EXPECT_EQ(arima_d, 1);
         EXPECT_EQ(arma_q, 0);
         EXPECT_EQ(arma_P + arima_D + arma_Q, 0);
         EXPECT_EQ(arlags, nullptr);
         EXPECT_EQ(arma_const, 1);
         EXPECT_EQ(default_y, t.v("y"));
       }},
      // specific lags come back as the lag-list text; seasonal orders and the switches too
      {"arima {1 3} 0 0 ; 1 0 0 ; y --nc --conditional", CMD_ARIMA,
       [](FromModel &) {
         ASSERT_NE(arlags, nullptr);
         EXPECT_STREQ(arlags, "1 3");
         EXPECT_EQ(malags, nullptr);
         EXPECT_EQ(arma_P, 1);
         EXPECT_EQ(arma_const, 0);
         EXPECT_EQ(model_opt, vemzo_opt('C'));
       }},
      {"garch 1 2 ; r 0 gx", CMD_GARCH,
       [](FromModel &t) {
         EXPECT_EQ(garch_p, 1);
         EXPECT_EQ(garch_q, 2);
         EXPECT_EQ(garch_const, 1);
         EXPECT_EQ(members(xlist), t.nums({"0", "gx"}));
       }},
      {"arch 2 r 0 gx", CMD_ARCH, [](FromModel &) { EXPECT_EQ(default_order, 2); }},
      // the upper bound and the second dependent variable head the core's lists: they are
      // remembered in their own slots and are no regressors
      {"intreg lo hi 0 x1", CMD_INTREG,
       [](FromModel &t) {
         EXPECT_EQ(lovar, t.v("lo"));
         EXPECT_EQ(hivar, t.v("hi"));
         EXPECT_EQ(default_y, -1);
         EXPECT_EQ(members(xlist), t.nums({"0", "x1"}));
       }},
      {"biprobit yb yb2 0 x1", CMD_BIPROBIT,
       [](FromModel &t) {
         EXPECT_EQ(y2var, t.v("yb2"));
         EXPECT_EQ(members(xlist), t.nums({"0", "x1"}));
       }},
  };
  for (const SingleCase &c : cases) {
    SCOPED_TRACE(c.line);
    clear_selector();
    tobit_lo = 7; // stale bounds of an earlier tobit
    tobit_hi = 9;
    const Model *pmod = estimate(c.line);
    ASSERT_NE(pmod, nullptr);
    EXPECT_EQ(remember_model_spec(pmod, dset_), c.code);
    c.check(*this);
  }
}

// Lag terms of the model's lists become lag preferences; the lists keep their parents.
TEST_F(FromModel, LagTermsBecomeLagPreferences) {
  const Model *pmod = estimate("ols y 0 x1 x1(-1) x1(-2) x2(-1) y(-1)");
  ASSERT_NE(pmod, nullptr);
  EXPECT_EQ(remember_model_spec(pmod, dset_), CMD_OLS);
  EXPECT_EQ(members(xlist), nums({"0", "x1", "x2"}));
  int lmin = -1, lmax = -1;
  const int *specific = nullptr;
  get_lag_preference(v("x1"), &lmin, &lmax, &specific, LAG_CTX_X, nullptr);
  EXPECT_EQ(lmin, 0);
  EXPECT_EQ(lmax, 2);
  get_lag_preference(v("x2"), &lmin, &lmax, &specific, LAG_CTX_X, nullptr);
  EXPECT_EQ(lmin, 1);
  EXPECT_EQ(lmax, 1);
  EXPECT_EQ(lags_enabled_for_context(LAG_CTX_Y_X), 1);

  // a model without lags switches the dependent variable's lags off again
  pmod = estimate("ols y 0 x1");
  ASSERT_NE(pmod, nullptr);
  remember_model_spec(pmod, dset_);
  EXPECT_EQ(lags_enabled_for_context(LAG_CTX_Y_X), 0);
  EXPECT_EQ(members(xlist), nums({"0", "x1"}));
}

TEST_F(FromModel, NonlinearModelsGoToTheirEditor) {
  const Model *pmod = estimate("scalar b0 = 1\nscalar b1 = 0\n"
                               "nls y = b0 + b1*x1\nparams b0 b1\nend nls");
  ASSERT_NE(pmod, nullptr);
  default_y = 5;
  EXPECT_EQ(remember_model_spec(pmod, dset_), 0);
  EXPECT_EQ(default_y, 5); // nothing was loaded
  EXPECT_EQ(remember_model_spec(nullptr, dset_), 0);
}

TEST_F(FromModel, VarAndVecmReopenWithTheirOrderListsAndCase) {
  ASSERT_EQ(run("var 3 y1 y2 ; x1 --trend --robust --quiet\n"), 0) << out();
  ASSERT_NE(g_var, nullptr);
  EXPECT_EQ(remember_var_spec(g_var), CMD_VAR);
  EXPECT_EQ(default_order, 3);
  EXPECT_EQ(members(veclist), nums({"y1", "y2"}));
  EXPECT_EQ(members(vecxlist), nums({"x1"}));
  EXPECT_EQ(varconst, 1);
  EXPECT_EQ(vartrend, 1);
  EXPECT_EQ(want_seasonals, 0);
  EXPECT_EQ(model_opt, vemzo_opt('R'));
  vemzo_object_unref(g_var, VEMZO_OBJ_VAR);
  g_var = nullptr;

  // the VECM dialog asks for the lag order of the levels, which the core keeps: a model
  // estimated with order 2 reopens with 2, its rank and its deterministic case
  const struct {
    const char *line;
    int case_index; // "No constant" 0 ... "Unrestricted trend" 4
  } vecms[] = {{"vecm 2 1 y1 y2", 2}, {"vecm 2 1 y1 y2 --rc", 1}, {"vecm 2 1 y1 y2 --ct", 4}};
  for (const auto &c : vecms) {
    SCOPED_TRACE(c.line);
    clear_selector();
    ASSERT_EQ(run(std::string(c.line) + " --quiet\n"), 0) << out();
    ASSERT_NE(g_var, nullptr);
    EXPECT_EQ(remember_var_spec(g_var), CMD_VECM);
    EXPECT_EQ(default_order, 2);
    EXPECT_EQ(jrank, 1);
    EXPECT_EQ(jcase, c.case_index);
    EXPECT_EQ(members(veclist), nums({"y1", "y2"}));
    EXPECT_EQ(vecxlist, nullptr);
    EXPECT_EQ(model_opt, 0u) << "a VECM has no robust option";
    vemzo_object_unref(g_var, VEMZO_OBJ_VAR);
    g_var = nullptr;
  }
  EXPECT_EQ(remember_var_spec(nullptr), 0);
}

// Clearing keeps what the dialog's switches own and forgets everything else, the lag
// preferences too.
TEST_F(FromModel, ClearResetsTheSetAndKeepsTheSwitches) {
  arma_p = 3;
  arima_d = 2;
  arma_q = 0;
  remembered_set_string(&arlags, "1 4");
  arima_xdiff = 0;
  arma_x12 = 1;
  want_seasonals = 1;
  verbose = 1;
  dpd_p = 0;
  int changed = 0;
  ASSERT_EQ(set_lag_prefs_from_minmax(v("x1"), 0, 2, LAG_CTX_X, &changed), 0);
  ASSERT_GT(n_lag_preferences(), 0);
  y_x_lags_enabled = 1;
  y_w_lags_enabled = 1;
  clear_selector();
  // with the table empty, the dependent variable's lag switches go off too
  EXPECT_EQ(y_x_lags_enabled, 0);
  EXPECT_EQ(y_w_lags_enabled, 0);
  EXPECT_EQ(arma_p, 1);
  EXPECT_EQ(arima_d, 0);
  EXPECT_EQ(arma_q, 1);
  EXPECT_EQ(arlags, nullptr);
  EXPECT_EQ(dpd_p, 1);
  EXPECT_EQ(n_lag_preferences(), 0);
  EXPECT_EQ(arima_xdiff, 0);
  EXPECT_EQ(arma_x12, 1);
  EXPECT_EQ(want_seasonals, 1);
  EXPECT_EQ(verbose, 1);
  arima_xdiff = 1;
  arma_x12 = 0;
  want_seasonals = 0;
  verbose = 0;
}

// Deleting series clears the set when any remembered series would be renumbered: extra
// series and series with lag preferences count as much as the lists.
TEST_F(FromModel, DeletingSeriesClearsWhenARememberedSeriesIsAffected) {
  const int x2 = v("x2");
  const struct {
    const char *what;
    std::function<void()> remember;
  } cases[] = {
      {"offset", [&] { offvar = x2; }},
      {"censoring", [&] { censvar = x2; }},
      {"selection", [&] { selvar = x2; }},
      {"lags",
       [&] {
         int changed = 0;
         set_lag_prefs_from_minmax(x2, 0, 2, LAG_CTX_W, &changed);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    clear_selector();
    c.remember();
    arma_p = 4; // a non-series choice that only a clear resets
    int above[] = {1, x2 + 1};
    maybe_clear_selector(above);
    EXPECT_EQ(arma_p, 4) << "series above every remembered one leave the set alone";
    int at[] = {2, x2 + 3, x2};
    maybe_clear_selector(at);
    EXPECT_EQ(arma_p, 1);
    EXPECT_EQ(offvar + censvar + selvar, 0);
    EXPECT_EQ(n_lag_preferences(), 0);
  }
}

} // namespace
