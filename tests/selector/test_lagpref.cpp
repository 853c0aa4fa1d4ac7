// The lag-preference table without a display: storing ranges and specific lags, dropping lags as
// list rows go, the command-list texts, reading a model's lag terms back, and the VAR form.
#include "selector/lagpref.h"

#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/selector.h"

#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/strings.h"

namespace {

// Series: 0 const, 1 y, 2 x, 3 z, 4 y_1, 5 x_1, 6 x_2, 7 z_1, 8 w
const char *const kNames[] = {"const", "y", "x", "z", "y_1", "x_1", "x_2", "z_1", "w"};
constexpr int Y = 1, X = 2, Z = 3, Y_1 = 4, X_1 = 5, X_2 = 6, Z_1 = 7, W = 8;

int fake_depvar = -1;
int read_fake_depvar() {
  return fake_depvar;
}

std::vector<int> terms(const int *list) {
  return list == nullptr ? std::vector<int>{} : std::vector<int>(list + 1, list + 1 + list[0]);
}

// The terms of a list the caller owns, which is freed.
std::vector<int> taken_terms(int *list) {
  std::vector<int> t = terms(list);
  vemzo_list_free(list);
  return t;
}

int *make_list(const std::vector<int> &v) {
  int *l = vemzo_list_new(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); i++) {
    l[i + 1] = v[i];
  }
  return l;
}

// What the table holds for (v, context): "none", "a..b" or "{a b c}".
std::string pref_of(int v, int context) {
  int lmin = 0, lmax = 0;
  const int *list = nullptr;
  get_lag_preference(v, &lmin, &lmax, &list, context, nullptr);
  if (list != nullptr) {
    std::string s = "{";
    for (int i = 1; i <= list[0]; i++) {
      s += (i > 1 ? " " : "") + std::to_string(list[i]);
    }
    return s + "}";
  }
  if (lmin == 0 && lmax == 0) {
    return "none";
  }
  return std::to_string(lmin) + ".." + std::to_string(lmax);
}

std::string text_of(int v, int context) {
  char *s = get_lagpref_string(v, context, nullptr);
  std::string ret = s != nullptr ? s : "(null)";
  g_free(s);
  return ret;
}

class LagPref : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = dataset;
    dset_ = create_new_dataset(9, 40, 0);
    ASSERT_NE(dset_, nullptr);
    dset_->structure = DS_TIME_SERIES;
    for (int v = 1; v < 9; v++) {
      ASSERT_EQ(dataset_rename_series(dset_, v, kNames[v]), 0);
    }
    auto lag_of = [&](int v, int parent, int k) {
      series_set_parent_id(dset_, v, parent);
      series_set_lag(dset_, v, k);
    };
    lag_of(Y_1, Y, 1);
    lag_of(X_1, X, 1);
    lag_of(X_2, X, 2);
    lag_of(Z_1, Z, 1);
    dataset = dset_;
    destroy_lag_preferences();
    y_x_lags_enabled = y_w_lags_enabled = 0;
    fake_depvar = -1;
    lagpref_set_depvar_reader(read_fake_depvar);
  }
  void TearDown() override {
    destroy_lag_preferences();
    y_x_lags_enabled = y_w_lags_enabled = 0;
    lagpref_set_depvar_reader(nullptr);
    dataset = saved_;
    destroy_dataset(dset_);
  }
  Dataset *saved_ = nullptr;
  Dataset *dset_ = nullptr;
};

TEST_F(LagPref, SpecificLagsAreStoredAsRangesAndShrinkAsRowsGo) {
  int changed = 0;
  ASSERT_EQ(set_lag_prefs_from_list(X, make_list({3, 1, 2}), LAG_CTX_X, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "1..3");
  EXPECT_EQ(taken_terms(get_lag_pref_as_list(X, LAG_CTX_X)), (std::vector<int>{1, 2, 3}));

  EXPECT_EQ(remove_specific_lag(X, 2, LAG_CTX_X), 0);
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "{1 3}");
  EXPECT_EQ(remove_specific_lag(X, 2, LAG_CTX_X), 1) << "lag 2 is already gone";
  EXPECT_EQ(remove_specific_lag(X, 1, LAG_CTX_X), 0);
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "3..3");
  EXPECT_EQ(remove_specific_lag(X, 3, LAG_CTX_X), 0);
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "none") << "a regressor falls back to lag 0 alone";
  EXPECT_EQ(text_of(X, LAG_CTX_X), " x");

  // The same list again changes nothing; repeats and order do not matter.
  ASSERT_EQ(set_lag_prefs_from_list(Z, make_list({4, 1}), LAG_CTX_W, &changed), 0);
  ASSERT_EQ(set_lag_prefs_from_list(Z, make_list({1, 4, 4}), LAG_CTX_W, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(pref_of(Z, LAG_CTX_W), "{1 4}");
  // Removing an inner lag of a range leaves the others as specific lags.
  ASSERT_EQ(set_lag_prefs_from_minmax(W, 1, 4, LAG_CTX_X, &changed), 0);
  EXPECT_EQ(remove_specific_lag(W, 3, LAG_CTX_X), 0);
  EXPECT_EQ(pref_of(W, LAG_CTX_X), "{1 2 4}");
  EXPECT_EQ(remove_specific_lag(W, 7, LAG_CTX_X), 1);
}

TEST_F(LagPref, DefaultsAreNotStored) {
  int changed = 1;
  EXPECT_EQ(set_lag_prefs_from_minmax(X, 0, 0, LAG_CTX_X, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(set_lag_prefs_from_minmax(Y, 1, 1, LAG_CTX_Y_X, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(set_null_lagpref(Z, LAG_CTX_X, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(n_lag_preferences(), 0);
  // Anything else is stored, and setting it twice reports no change the second time.
  EXPECT_EQ(set_lag_prefs_from_minmax(X, 1, 2, LAG_CTX_X, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(set_lag_prefs_from_minmax(X, 1, 2, LAG_CTX_X, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(n_lag_preferences(), 1);
  EXPECT_EQ(set_null_lagpref(X, LAG_CTX_X, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "none");
}

TEST_F(LagPref, DependentVariableLagsFollowTheirSwitch) {
  fake_depvar = Y;
  EXPECT_EQ(get_lag_pref_as_list(Y, LAG_CTX_Y_X), nullptr) << "switched off: no rows";
  EXPECT_EQ(text_of(Y, LAG_CTX_Y_X), "(null)");
  y_x_lags_enabled = 1;
  EXPECT_EQ(taken_terms(get_lag_pref_as_list(Y, LAG_CTX_Y_X)), (std::vector<int>{1}));
  EXPECT_EQ(text_of(Y, LAG_CTX_Y_X), " y(-1)");
  int changed = 0;
  ASSERT_EQ(set_lag_prefs_from_minmax(Y, 1, 2, LAG_CTX_Y_X, &changed), 0);
  EXPECT_EQ(text_of(Y, LAG_CTX_Y_X), " y(-1 to -2)");
  EXPECT_EQ(is_lag_dummy(Y, 1, LAG_CTX_X), 1) << "the dependent variable's rows are no entries";
  EXPECT_EQ(is_lag_dummy(X, 0, LAG_CTX_X), 0);

  // Its rows leave the regressor list: removing them maps to its own context.
  EXPECT_EQ(remove_specific_lag(Y, 2, LAG_CTX_X), 0);
  EXPECT_EQ(pref_of(Y, LAG_CTX_Y_X), "1..1");
  EXPECT_EQ(y_x_lags_enabled, 1);
  EXPECT_EQ(remove_specific_lag(Y, 1, LAG_CTX_X), 0);
  EXPECT_EQ(y_x_lags_enabled, 0);
  y_x_lags_enabled = 1;
  EXPECT_EQ(pref_of(Y, LAG_CTX_Y_X), "1..1") << "reset to the default lag";
}

TEST_F(LagPref, CommandListTexts) {
  struct Case {
    std::vector<int> lags; // stored as specific lags (ranges when consecutive)
    const char *text;
  } cases[] = {
      {{0, 1, 2}, " x(0 to -2)"},  {{2}, " x(-2)"},         {{1, 4}, " x(-1) x(-4)"},
      {{1, 2, 3}, " x(-1 to -3)"}, {{0, 2}, " x(0) x(-2)"}, {{}, " x"},
  };
  for (const Case &c : cases) {
    destroy_lag_preferences();
    int changed = 0;
    if (!c.lags.empty()) {
      ASSERT_EQ(set_lag_prefs_from_list(X, make_list(c.lags), LAG_CTX_X, &changed), 0);
    }
    EXPECT_EQ(text_of(X, LAG_CTX_X), c.text);
  }
  EXPECT_EQ(text_of(0, LAG_CTX_X), " 0");
  EXPECT_EQ(text_of(0, LAG_CTX_Y_X), "");
  // Rows past a series' first lag are placeholders; the first is the entry.
  EXPECT_EQ(is_lag_dummy(X, 0, LAG_CTX_X), 0);
  EXPECT_EQ(is_lag_dummy(Z, 0, LAG_CTX_X), 0);
}

TEST_F(LagPref, ModifyModelReadsLagTermsBack) {
  // y on const, y_1, x, x_1, x_2
  int *xlist = make_list({0, Y_1, X, X_1, X_2});
  ASSERT_EQ(set_lag_prefs_from_model(Y, xlist, nullptr), 0);
  EXPECT_EQ(terms(xlist), (std::vector<int>{0, X}));
  EXPECT_EQ(y_x_lags_enabled, 1);
  EXPECT_EQ(pref_of(Y, LAG_CTX_Y_X), "1..1");
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "0..2");
  vemzo_list_free(xlist);

  // A lagged series whose parent is not listed enters without lag 0; gaps stay specific lags;
  // instruments are read in their own context.
  xlist = make_list({X, X_2, Z_1});
  int *zlist = make_list({0, W, X_1, Y_1});
  ASSERT_EQ(set_lag_prefs_from_model(Y, xlist, zlist), 0);
  EXPECT_EQ(terms(xlist), (std::vector<int>{X, Z}));
  EXPECT_EQ(terms(zlist), (std::vector<int>{0, W, X}));
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "{0 2}");
  EXPECT_EQ(pref_of(Z, LAG_CTX_X), "1..1");
  EXPECT_EQ(pref_of(X, LAG_CTX_W), "1..1");
  EXPECT_EQ(y_x_lags_enabled, 0);
  EXPECT_EQ(y_w_lags_enabled, 1);
  EXPECT_EQ(pref_of(Y, LAG_CTX_Y_W), "1..1");
  vemzo_list_free(xlist);
  vemzo_list_free(zlist);

  // A model without lag terms leaves an empty table and the lists as they were.
  xlist = make_list({0, X, Z});
  ASSERT_EQ(set_lag_prefs_from_model(Y, xlist, nullptr), 0);
  EXPECT_EQ(terms(xlist), (std::vector<int>{0, X, Z}));
  EXPECT_EQ(n_lag_preferences(), 0);
  vemzo_list_free(xlist);
}

TEST_F(LagPref, VarLagsAndExogenousLags) {
  const int lags[] = {2, 1, 4};
  int *exo = make_list({X, X_1});
  ASSERT_EQ(set_lag_prefs_from_VAR(lags, exo), 0);
  EXPECT_EQ(terms(get_VAR_lags_list()), (std::vector<int>{1, 4}));
  EXPECT_EQ(terms(exo), (std::vector<int>{X}));
  EXPECT_EQ(pref_of(X, LAG_CTX_X), "0..1");
  vemzo_list_free(exo);

  // Consecutive VAR lags are a range, which the lag-order spin can extend.
  const int consecutive[] = {3, 1, 2, 3};
  ASSERT_EQ(set_lag_prefs_from_VAR(consecutive, nullptr), 0);
  EXPECT_EQ(get_VAR_lags_list(), nullptr);
  EXPECT_EQ(pref_of(-1, LAG_CTX_VAR), "1..3");
  set_VAR_max_lag(5);
  EXPECT_EQ(pref_of(-1, LAG_CTX_VAR), "1..5");

  // A plain VAR order leaves nothing in the table.
  ASSERT_EQ(set_lag_prefs_from_VAR(nullptr, nullptr), 0);
  EXPECT_EQ(n_lag_preferences(), 0);
}

// The assembly writes each series of a lag list by its preference and the dependent variable's
// lags after the regressors.
TEST_F(LagPref, AssemblyWritesLagTerms) {
  int changed = 0;
  ASSERT_EQ(set_lag_prefs_from_minmax(X, 0, 2, LAG_CTX_X, &changed), 0);
  ASSERT_EQ(set_lag_prefs_from_list(Z, make_list({1, 4}), LAG_CTX_X, &changed), 0);
  ASSERT_EQ(set_lag_prefs_from_minmax(Y, 1, 2, LAG_CTX_Y_X, &changed), 0);
  y_x_lags_enabled = 1;
  SelectorState st;
  st.structure = DS_TIME_SERIES;
  st.has_depvar = true;
  st.depvar = Y;
  st.has_rvars1 = true;
  auto row = [](int v, int lag, bool placeholder) {
    ListRowState r;
    r.v = v;
    r.lag = lag;
    r.placeholder = placeholder;
    r.lag_context = LAG_CTX_X;
    return r;
  };
  st.rows1 = {row(0, 0, false), row(X, 0, false), row(X, 1, true), row(X, 2, true),
              row(Z, 1, false), row(Z, 4, true),  row(Y, 1, true), row(Y, 2, true)};
  Selector sr;
  sr.ci = 93; // OLS
  std::vector<CmdlistMessage> msgs;
  EXPECT_EQ(assemble_cmdlist(&sr, st, &msgs), 0);
  ASSERT_NE(sr.cmdlist, nullptr);
  EXPECT_STREQ(sr.cmdlist, "y 0 x(0 to -2) z(-1) z(-4) y(-1 to -2)");
  g_free(sr.cmdlist);
  g_free(sr.extra_data);
}

// A VAR's lags from the lags dialog replace its lag order on the command line.
TEST_F(LagPref, AssemblyWritesVarLags) {
  SelectorState st;
  st.structure = DS_TIME_SERIES;
  st.has_rvars1 = true;
  for (int v : {Y, X}) {
    ListRowState r;
    r.v = v;
    r.name = kNames[v];
    st.rows1.push_back(r);
  }
  st.extra[0].kind = ControlKind::spin;
  st.extra[0].value = 3;
  auto run = [&]() {
    Selector sr;
    sr.ci = 138; // VAR
    std::vector<CmdlistMessage> msgs;
    assemble_cmdlist(&sr, st, &msgs);
    std::string ret = sr.cmdlist != nullptr ? sr.cmdlist : "";
    g_free(sr.cmdlist);
    g_free(sr.extra_data);
    return ret;
  };
  EXPECT_EQ(run(), "3 y x");
  const int specific[] = {2, 1, 4};
  ASSERT_EQ(set_lag_prefs_from_VAR(specific, nullptr), 0);
  EXPECT_EQ(run(), "{1 4} y x");
  // A range from lag 2 is no lag order: it goes as its lags.
  destroy_lag_preferences();
  int changed = 0;
  ASSERT_EQ(set_lag_prefs_from_minmax(-1, 2, 4, LAG_CTX_VAR, &changed), 0);
  EXPECT_EQ(run(), "{2 3 4} y x");
  // From lag 1 the order says it.
  ASSERT_EQ(set_lag_prefs_from_minmax(-1, 1, 3, LAG_CTX_VAR, &changed), 0);
  EXPECT_EQ(run(), "3 y x");
}

} // namespace
