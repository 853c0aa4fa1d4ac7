// Command-list assembly from a selector's state, without a display: the lists, order parts,
// option letters and values, the remembered choices and the refusals.
#include "selector/cmdlist.h"

#include "commands/library.h"
#include "core/vemzo.h"
#include "selector/selector.h"
#include "selector/remembered.h"

#include <cmath>
#include <cstring>

#include <glib.h>
#include <gtest/gtest.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/strings.h"

namespace {

// Series: 0 const, 1 y, 2 x1, 3 x2, 4 w, 5 z, 6 y2
const char *const kNames[] = {"const", "y", "x1", "x2", "w", "z", "y2"};

// Each test assembles against a private dataset of seven series and 30 observations, installed as
// the global `dataset`. The remembered choices (arlags, wtvar, xlist and so on) are globals too
// and outlive a single run, so one run can be checked against what the run before it left behind.
class Cmdlist : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved ahead of the first ASSERT: TearDown runs even if SetUp stops at a failed assertion,
    // and it writes saved_ back to the global.
    saved_ = dataset;
    dset_ = create_new_dataset(7, 30, 0);
    ASSERT_NE(dset_, nullptr);
    // Starts at 1 because series 0 is the constant. Ids must keep matching positions in kNames,
    // since the expected lists are written with those names.
    for (int v = 1; v < 7; v++) {
      ASSERT_EQ(dataset_rename_series(dset_, v, kNames[v]), 0);
      for (int t = 0; t < 30; t++) {
        dset_->values[v][t] = std::sin(t * (v + 1)) + t * 0.1 * v;
      }
    }
    dataset = dset_;
    clear_selector();
    cmdlist_set_realloc(nullptr);
  }
  void TearDown() override {
    cmdlist_set_realloc(nullptr);
    // The global is pointed back before the test dataset is destroyed, so it is not left referring
    // to freed memory.
    dataset = saved_;
    destroy_dataset(dset_);
    g_free(sr_.cmdlist);
    g_free(sr_.extra_data);
  }

  // Assembles for code ci from state st; returns the list text ("" when none).
  std::string run(int ci, const SelectorState &st, int opts = 0) {
    // Freed and nulled first, so a run that builds no list returns "" and not the previous text.
    // sr_.error is not reset here: a test that expects 0 after a refusal relies on
    // assemble_cmdlist to reset it.
    g_free(sr_.cmdlist);
    sr_.cmdlist = nullptr;
    sr_.ci = ci;
    sr_.opts = opts;
    msgs_.clear();
    assemble_cmdlist(&sr_, st, &msgs_);
    return sr_.cmdlist != nullptr ? sr_.cmdlist : "";
  }
  std::string first_message() const { return msgs_.empty() ? "" : msgs_[0].text; }

  // The ids in xs index kNames directly, so they must lie in 0 to 6. An empty xs gives a regressor
  // list that is present but has no rows, which is what the refusal and ARIMA tests need.
  static SelectorState regression(int y, std::initializer_list<int> xs) {
    SelectorState st;
    st.has_depvar = true;
    st.depvar = y;
    st.has_rvars1 = true;
    for (int v : xs) {
      st.rows1.push_back({v, 0, kNames[v], "", false});
    }
    return st;
  }
  // An ARIMA state for y with the orders p, d, q in their spins.
  static SelectorState arima(int p, int d, int q) {
    // Slots 0 to 2 take the orders. Tests add lag texts in slots 3 and 4 and seasonal spins in
    // slots 5 to 7.
    SelectorState st = regression(1, {});
    st.extra[0] = spin(p);
    st.extra[1] = spin(d);
    st.extra[2] = spin(q);
    return st;
  }
  static ControlState spin(double v) {
    ControlState c;
    c.kind = ControlKind::spin;
    c.value = v;
    return c;
  }
  // Entries holding plain text, such as lags or bounds, leave series at 0; those naming a variable
  // pass its id as well. An insensitive entry stands for one the user cannot currently edit.
  static ControlState entry(const char *text, int series = 0, bool sensitive = true) {
    ControlState c;
    c.kind = ControlKind::entry;
    c.text = text;
    c.series = series;
    c.sensitive = sensitive;
    return c;
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
  // Shared by all runs of a test, so fields that run() does not set, such as n_left and
  // extra_data, carry over from one run to the next.
  Selector sr_;
  std::vector<CmdlistMessage> msgs_;
};

TEST_F(Cmdlist, SingleEquationGrammarByFamily) {
  struct Case {
    const char *what;
    int ci;
    SelectorState st;
    const char *expected;
  };
  SelectorState wls = regression(1, {0, 2});
  wls.extra[0] = entry("w", 4);
  SelectorState tsls = regression(1, {0, 2});
  tsls.has_rvars2 = true;
  tsls.rows2 = {{0, 0, "const", "", false}, {5, 0, "z", "", false}};
  SelectorState count = regression(1, {0, 2});
  count.extra[0] = entry("w", 4);
  SelectorState heckit = regression(1, {0, 2});
  heckit.extra[0] = entry("z", 5);
  heckit.has_rvars2 = true;
  heckit.rows2 = {{0, 0, "const", "", false}, {3, 0, "x2", "", false}};
  SelectorState biprobit = regression(1, {0, 2});
  biprobit.extra[0] = entry("y2", 6);
  biprobit.has_rvars2 = true;
  biprobit.rows2 = {{0, 0, "const", "", false}, {3, 0, "x2", "", false}};
  SelectorState intreg = regression(1, {0, 2});
  intreg.extra[0] = entry("y2", 6);
  SelectorState garch = regression(1, {0});
  garch.extra[0] = spin(1);
  garch.extra[1] = spin(2);
  SelectorState ar = regression(1, {0, 2});
  ar.extra[0] = entry("1,4");
  SelectorState arch = regression(1, {0, 2});
  arch.extra[0] = spin(4);
  SelectorState quant = regression(1, {0, 2});
  quant.extra[0].kind = ControlKind::combo;
  quant.extra[0].text = "0.25 0.5";

  // The comparison is exact, spaces included, so the double space in the interval row matters. The
  // constant appears as 0 and other series by name: ids 0, 2, 3 become "0 x1 x2".
  const Case cases[] = {
      {"OLS", CMD_OLS, regression(1, {0, 2, 3}), "y 0 x1 x2"},
      {"logit", CMD_LOGIT, regression(1, {0, 2}), "y 0 x1"},
      {"WLS weight leads", CMD_WLS, wls, "w y 0 x1"},
      {"TSLS", CMD_TSLS, tsls, "y 0 x1 ; 0 z"},
      {"count offset last", CMD_COUNTMOD, count, "y 0 x1 ; w"},
      {"heckit selection variable", CMD_HECKIT, heckit, "y 0 x1 ; z 0 x2"},
      {"bivariate probit", CMD_BIPROBIT, biprobit, "y y2 0 x1 ; 0 x2"},
      {"interval bounds", CMD_INTREG, intreg, "y y2  0 x1"},
      {"GARCH orders", CMD_GARCH, garch, "1 2 ; y 0"},
      {"AR lags as typed", CMD_AR, ar, "1,4 ; y 0 x1"},
      {"ARCH order", CMD_ARCH, arch, "4 y 0 x1"},
      {"quantiles", CMD_QUANTREG, quant, "{0.25,0.5} y 0 x1"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.ci, c.st), c.expected) << c.what;
    EXPECT_EQ(sr_.error, 0) << c.what << ": " << first_message();
  }
  // the interval regression remembers both bounds, WLS its weight
  EXPECT_EQ(lovar, 1);
  EXPECT_EQ(hivar, 6);
  // Read after the whole loop, so this also shows that the rows following WLS left the remembered
  // weight alone.
  EXPECT_EQ(wtvar, 4);
}

TEST_F(Cmdlist, ArimaOrdersLagsAndSeasonalRow) {
  SelectorState st = arima(1, 1, 1);
  EXPECT_EQ(run(CMD_ARIMA, st), "1 1 1 ; y");

  // Once there is a regressor, the constant is written as a trailing 0 unless option N is set.
  // With no regressors, as above, no 0 is added.
  st.rows1 = {{2, 0, "x1", "", false}};
  EXPECT_EQ(run(CMD_ARIMA, st), "1 1 1 ; y x1 0");
  EXPECT_EQ(run(CMD_ARIMA, st, vemzo_opt('N')), "1 1 1 ; y x1");

  // specific AR lags replace the AR order; they are remembered as typed
  st.rows1.clear();
  // The typed comma becomes a space in the command, giving "{1 4}", while arlags keeps "1,4". The
  // insensitive slot 4 leaves the last order to its spin.
  st.extra[3] = entry("1,4");
  st.extra[4] = entry("", 0, false);
  EXPECT_EQ(run(CMD_ARIMA, st), "{1 4} 1 1 ; y");
  ASSERT_NE(arlags, nullptr);
  EXPECT_STREQ(arlags, "1,4");

  // seasonal spins: all zero adds nothing, P=1 adds the seasonal orders before y
  st.extra[3] = entry("", 0, false);
  // Slot 3 has just been made insensitive, so the AR part is the spin's 1 again and any difference
  // in the output comes from the seasonal slots.
  st.extra[5] = spin(0);
  st.extra[6] = spin(0);
  st.extra[7] = spin(0);
  EXPECT_EQ(run(CMD_ARIMA, st), "1 1 1 ; y");
  st.extra[5] = spin(1);
  EXPECT_EQ(run(CMD_ARIMA, st), "1 1 1 ; 1 0 0 ; y");
  EXPECT_EQ(arma_P, 1);
}

TEST_F(Cmdlist, LagTextsThatAreNotIntegersAreRefused) {
  SelectorState st = arima(2, 0, 1);
  // A valid text goes first so that arlags is set. The null check in the loop then proves that a
  // bad text clears the old value, not merely that nothing was stored.
  st.extra[3] = entry("1,4");
  run(CMD_ARIMA, st);
  ASSERT_EQ(sr_.error, 0);
  // Covers a non-number, a fraction, zero, a negative lag, an unclosed brace and a wrong
  // separator.
  for (const char *bad : {"1,x", "1.5", "0", "-2", "{1,2", "1;4"}) {
    st.extra[3] = entry(bad);
    run(CMD_ARIMA, st);
    EXPECT_NE(sr_.error, 0) << bad;
    ASSERT_FALSE(msgs_.empty()) << bad;
    EXPECT_NE(first_message().find(bad), std::string::npos) << first_message();
    // the old lags are not put in their place
    EXPECT_EQ(arlags, nullptr) << bad;
  }
  SelectorState arst = regression(1, {0});
  arst.extra[0] = entry("1,two");
  run(CMD_AR, arst);
  EXPECT_NE(sr_.error, 0);

  std::string out;
  // The output is replaced, not appended to, and ends in a space so that order parts can be
  // joined. Blank text means order 0, a name passes through unchanged, and braces already typed
  // are not doubled.
  EXPECT_EQ(arma_lag_string(&out, "  "), 0);
  EXPECT_EQ(out, "0 ");
  EXPECT_EQ(arma_lag_string(&out, "lagvec"), 0);
  EXPECT_EQ(out, "lagvec ");
  EXPECT_EQ(arma_lag_string(&out, "{1,3}"), 0);
  EXPECT_EQ(out, "{1 3} ");
}

TEST_F(Cmdlist, VectorModelsAndRestrictedExogenous) {
  SelectorState st;
  st.has_rvars1 = true;
  // Vector models have no dependent variable: the first list holds the endogenous series, and the
  // two spins lead the command as lag order and rank.
  st.rows1 = {{1, 0, "y", "", false}, {2, 0, "x1", "", false}, {3, 0, "x2", "", false}};
  st.extra[0] = spin(2);
  st.extra[1] = spin(1);
  EXPECT_EQ(run(CMD_VECM, st), "2 1 y x1 x2");
  ASSERT_NE(veclist, nullptr);
  // Element 0 of a list holds the number of elements after it, so the members start at index 1.
  EXPECT_EQ(veclist[0], 3);
  EXPECT_EQ(default_order, 2);
  EXPECT_EQ(jrank, 1);

  st.has_rvars2 = true;
  st.rvars2_status = true;
  // The "R" flag sends z behind the second semicolon. The gap between the semicolons is the empty
  // unrestricted part, which is why vecxlist starts with a separator: {2, LISTSEP, 5}.
  st.rows2 = {{5, 0, "z", "R", false}};
  EXPECT_EQ(run(CMD_VECM, st), "2 1 y x1 x2 ; ; z");
  ASSERT_NE(vecxlist, nullptr);
  ASSERT_EQ(vecxlist[0], 2);
  EXPECT_EQ(vecxlist[1], VEMZO_LISTSEP);
  EXPECT_EQ(vecxlist[2], 5);

  // The same row with an empty flag is refused, not placed on either side.
  st.rows2 = {{5, 0, "z", "", false}};
  run(CMD_VECM, st);
  EXPECT_EQ(sr_.error, E_DATA);

  // Only y remains, and the exogenous list is switched off so that the refusal can concern only
  // the endogenous count.
  st.rows1.resize(1);
  st.has_rvars2 = false;
  run(CMD_VECM, st);
  EXPECT_EQ(first_message(), "You must select two or more endogenous variables");
}

TEST_F(Cmdlist, TobitBoundTable) {
  struct Case {
    const char *lo, *hi;
    bool has_l, has_m;
    double l, m;
  };
  // A blank lower bound reads as 0 and "NA" as no bound. Letters are set only when the bounds
  // differ from the plain case: "0" alone sets none, whereas blank with "100" sets both, L=0 and
  // M=100. In columns l and m, NAN means no bound.
  const Case cases[] = {
      {"", "", false, false, 0, NAN},       {"", "NA", false, false, 0, NAN},
      {"", "100", true, true, 0, 100},      {"NA", "", false, false, NAN, NAN},
      {"NA", "100", false, true, NAN, 100}, {"0", "", false, false, 0, NAN},
      {"-1.5", "", true, false, -1.5, NAN}, {"2", "9", true, true, 2, 9},
  };
  for (const Case &c : cases) {
    SelectorState st = regression(1, {0, 2});
    st.extra[0] = entry(c.lo);
    st.extra[1] = entry(c.hi);
    // Option values are stored per command outside the selector, so without this a value from an
    // earlier row could satisfy a later check.
    clear_option_values(CMD_TOBIT);
    EXPECT_EQ(run(CMD_TOBIT, st), "y 0 x1");
    std::string what = std::string(c.lo) + "|" + c.hi;
    EXPECT_EQ((sr_.opts & vemzo_opt('L')) != 0, c.has_l) << what;
    EXPECT_EQ((sr_.opts & vemzo_opt('M')) != 0, c.has_m) << what;
    if (c.has_l) {
      EXPECT_DOUBLE_EQ(get_optval_double(CMD_TOBIT, vemzo_opt('L'), nullptr), c.l) << what;
    }
    if (c.has_m) {
      EXPECT_DOUBLE_EQ(get_optval_double(CMD_TOBIT, vemzo_opt('M'), nullptr), c.m) << what;
    }
    // Checks only whether a bound exists, since NaN never compares equal to itself. This also
    // covers the rows where no option letter is set.
    EXPECT_EQ(std::isnan(tobit_lo), std::isnan(c.l)) << what;
    EXPECT_EQ(std::isnan(tobit_hi), std::isnan(c.m)) << what;
  }
  SelectorState st = regression(1, {0});
  st.extra[0] = entry("abc");
  st.extra[1] = entry("");
  run(CMD_TOBIT, st);
  EXPECT_EQ(sr_.error, E_DATA);
  ASSERT_FALSE(msgs_.empty());
  EXPECT_EQ(msgs_[0].kind, CmdlistMessageKind::core_error);
}

TEST_F(Cmdlist, ExportWithEverySeriesGivesAnEmptyList) {
  SelectorState st;
  st.has_rvars1 = true;
  for (int v = 1; v < 7; v++) {
    st.rows1.push_back({v, 0, kNames[v], "", false});
  }
  // With six rows chosen, n_left of 6 means everything is selected and the list may be left out; 7
  // means one series is not, so the names are written. The count is set anew before each run
  // because it ends at 0.
  sr_.n_left = 6;
  EXPECT_EQ(run(CMD_EXPORT, st), "");
  EXPECT_EQ(sr_.error, 0);
  sr_.n_left = 7;
  EXPECT_EQ(run(CMD_EXPORT, st), " y x1 x2 w z y2");
  EXPECT_EQ(sr_.n_left, 0);
}

TEST_F(Cmdlist, RefusalsAndTheirMessages) {
  struct Case {
    int ci;
    SelectorState st;
    const char *message;
  };
  SelectorState no_y = regression(1, {0});
  // -1 stands for no dependent variable chosen; 0 could not serve, being the id of the constant.
  no_y.depvar = -1;
  SelectorState no_x = regression(1, {});
  SelectorState tsls_y = regression(1, {0, 2});
  tsls_y.has_rvars2 = true;
  tsls_y.rows2 = {{0, 0, "const", "", false}, {1, 0, "y", "", false}};
  SelectorState tsls_none = regression(1, {0, 2});
  tsls_none.has_rvars2 = true;
  SelectorState wls = regression(1, {0});
  wls.extra[0] = entry("");
  SelectorState quant = regression(1, {0});
  quant.extra[0].kind = ControlKind::combo;
  // Blanks alone count as no quantile. The copy below, "0.5 abc", fails differently: one valid
  // number does not excuse the invalid one.
  quant.extra[0].text = "  ";
  SelectorState quant_bad = quant;
  quant_bad.extra[0].text = "0.5 abc";
  const Case cases[] = {
      {CMD_OLS, no_y, "You must select a dependent variable"},
      {CMD_OLS, no_x, "You must specify an independent variable"},
      {CMD_TSLS, tsls_y, "You can't use the dependent variable as an instrument"},
      {CMD_TSLS, tsls_none, "You must specify a set of instrumental variables"},
      {CMD_WLS, wls, "You must select a weight variable"},
      {CMD_QUANTREG, quant, "You must specify a quantile"},
      {CMD_QUANTREG, quant_bad, "Invalid quantile specification"},
  };
  for (const Case &c : cases) {
    run(c.ci, c.st);
    EXPECT_NE(sr_.error, 0) << c.message;
    // Exactly one message: assembly must stop at the first refusal and not pile up follow-on
    // complaints.
    ASSERT_EQ(msgs_.size(), 1u) << c.message;
    EXPECT_EQ(msgs_[0].text, c.message);
  }
  // the instrument refusal is an error box; its lags are accepted
  run(CMD_TSLS, tsls_y);
  EXPECT_EQ(msgs_[0].kind, CmdlistMessageKind::error);
  SelectorState tsls_lag = tsls_y;
  // Row 1 is y itself; with lag 1 it becomes y(-1), which is no longer the dependent variable and
  // so may be an instrument.
  tsls_lag.rows2[1].lag = 1;
  EXPECT_EQ(run(CMD_TSLS, tsls_lag), "y 0 x1 ; 0 y(-1)");
  EXPECT_EQ(sr_.error, 0);
}

TEST_F(Cmdlist, RememberedOptionsChangeOnlyAfterSuccess) {
  SelectorState st = regression(1, {0, 2});
  st.has_default_check = true;
  st.default_active = true;
  run(CMD_LOGIT, st, vemzo_opt('P') | vemzo_opt('V'));
  EXPECT_EQ(lp_pvals, 1);
  EXPECT_EQ(verbose, 1);
  EXPECT_EQ(default_y, 1);
  ASSERT_NE(xlist, nullptr);
  ASSERT_EQ(xlist[0], 2);
  EXPECT_EQ(xlist[1], 0);
  EXPECT_EQ(xlist[2], 2);

  st.depvar = -1;
  // Options are 0 here, so if a refused run updated the remembered values, both would drop from 1
  // to 0.
  run(CMD_LOGIT, st, 0);
  EXPECT_NE(sr_.error, 0);
  EXPECT_EQ(lp_pvals, 1);
  EXPECT_EQ(verbose, 1);
}

TEST_F(Cmdlist, HessianFixupDropsTheLetterTheGreyedCheckSets) {
  SelectorState st = arima(1, 0, 0);
  st.hess_present = true;
  st.hess_sensitive = false;
  const int opts = vemzo_opt('G') | vemzo_opt('H');
  run(CMD_ARIMA, st, opts);
  EXPECT_EQ(sr_.opts & vemzo_opt('G'), 0u);
  EXPECT_NE(sr_.opts & vemzo_opt('H'), 0u); // H is another option's letter: kept
  EXPECT_EQ(arma_hessian, 0);               // remembered from what the user chose
  // Same options, with only the sensitivity changed, so the earlier loss of G is tied to the
  // greyed check.
  st.hess_sensitive = true;
  run(CMD_ARIMA, st, opts);
  EXPECT_NE(sr_.opts & vemzo_opt('G'), 0u);
}

// Like a real realloc that fails, this leaves the old block allocated, so the partial list stays
// readable and still has to be freed.
void *failing_realloc(void *, size_t) {
  return nullptr;
}

TEST_F(Cmdlist, GrowthFailureStopsTheAssembly) {
  // enough regressors that the list outgrows its first 512 bytes
  SelectorState st = regression(1, {});
  // Cycles through ids 2 to 5. Even at one character plus a space per term, 400 terms need 800
  // bytes, well past 512. Repeated ids are not refused.
  for (int i = 0; i < 400; i++) {
    st.rows1.push_back({2 + i % 4, 0, "", "", false});
  }
  cmdlist_set_realloc(failing_realloc);
  run(CMD_OLS, st);
  EXPECT_EQ(sr_.error, E_ALLOC);
  ASSERT_EQ(msgs_.size(), 1u);
  EXPECT_EQ(msgs_[0].kind, CmdlistMessageKind::nomem);
  // The failed growth must leave a terminated string whose length agrees with cmdlen, not a
  // half-written term.
  EXPECT_LT(sr_.cmdlen, 512u);
  EXPECT_EQ(strlen(sr_.cmdlist), sr_.cmdlen);

  cmdlist_set_realloc(nullptr);
  std::string full = run(CMD_OLS, st);
  EXPECT_EQ(sr_.error, 0);
  EXPECT_GT(full.size(), 512u);
}

TEST_F(Cmdlist, MidasTermsTravelBesideTheList) {
  SelectorState st = regression(1, {0});
  st.extra[0] = spin(2);
  st.has_rvars2 = true;
  run(CMD_MIDASREG, st);
  EXPECT_EQ(first_message(), "You must specify at least one MIDAS term");
  // The first term names a series by id. The second has series -1 and is identified by its list
  // name; the packed spec stores that -1 as 0.
  st.midas = {{2, 3, "x", 1, 6, 1, 2}, {-1, 3, "hfl", 0, 3, 0, 0}};
  EXPECT_EQ(run(CMD_MIDASREG, st), "y 0 y(-1 to -2)");
  ASSERT_NE(sr_.extra_data, nullptr);
  auto *t = static_cast<MidasTermSpec *>(sr_.extra_data);
  // extra_data is an untyped pointer, so whoever reads it must agree on this layout. The first
  // element's n_terms carries the length of the array.
  EXPECT_EQ(sizeof(MidasTermSpec), 60u);
  EXPECT_EQ(t[0].n_terms, 2);
  EXPECT_EQ(t[0].series, 2);
  EXPECT_EQ(t[1].series, 0);
  EXPECT_STREQ(t[1].list_name, "hfl");
  EXPECT_EQ(mds_quad[1], 6);
  EXPECT_EQ(mds_order, 2);
}

TEST_F(Cmdlist, DeletingSeriesChecksEveryRememberedList) {
  int *l = remembered_resize_list(&xlist, 2);
  l[1] = 3;
  l[2] = 7;
  // The remembered ids are 3 and 7. Deleting 8 touches neither, but deleting 5 clears the list
  // although 5 is not in it, because series above a deleted one are renumbered.
  int below[] = {1, 8};
  maybe_clear_selector(below);
  EXPECT_NE(xlist, nullptr);
  int mid[] = {1, 5};
  maybe_clear_selector(mid);
  EXPECT_EQ(xlist, nullptr);

  // an instrument list alone (no regressors remembered) is checked too
  l = remembered_resize_list(&instlist, 1);
  l[1] = 6;
  // 2 lies below the deleted 6, yet it is reset too: one affected list clears the other remembered
  // choices with it.
  default_y = 2;
  int six[] = {1, 6};
  maybe_clear_selector(six);
  EXPECT_EQ(instlist, nullptr);
  EXPECT_EQ(default_y, -1);

  l = remembered_resize_list(&vecxlist, 3);
  // The affected id 4 comes after the separator, so the check has to read past it to the end of
  // the list.
  l[1] = 2;
  l[2] = VEMZO_LISTSEP;
  l[3] = 4;
  int four[] = {1, 4};
  maybe_clear_selector(four);
  EXPECT_EQ(vecxlist, nullptr);

  // The weight is 5 and series 4 is deleted, so a single remembered id is also dropped when it
  // lies above the deleted one.
  wtvar = 5;
  maybe_clear_selector(four);
  EXPECT_EQ(wtvar, 0);
}

TEST_F(Cmdlist, LagListFromMask) {
  // Position i in the mask, counted from 0, stands for lag i + 1, so "1001" gives lags 1 and 4.
  // The caller owns the returned list.
  int *l = lag_list_from_mask("1001", 4);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l[0], 2);
  EXPECT_EQ(l[1], 1);
  EXPECT_EQ(l[2], 4);
  vemzo_list_free(l);
}

} // namespace
