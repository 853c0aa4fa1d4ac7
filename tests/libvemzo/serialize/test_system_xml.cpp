// VARs, VECMs and equation systems written as XML and read back: every
// member and estimate equal to the bit, the printed VAR, its impulse
// responses and the system's forecasts the same, and mismatched files refused.
#include <glib.h>

#include <string>

#include <vemzo/model.h>
#include <vemzo/system.h>
#include <vemzo/var.h>

#include "libvemzo/models/system_internal.h"
#include "libvemzo/models/var_internal.h"
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/serialize/serialize_fixture.h"
#include "vemzo/modeltests.h"

namespace {

// ASSERT_EQ returns from this helper, not from the test that called it, so a shape mismatch is
// reported, the elements are skipped and the caller goes on to its next member. The shapes must be
// compared first: a 2 by 3 and a 3 by 2 matrix both hold six values, and the array comparison
// alone takes one count for both sides.
void expect_same_eigen(const Eigen::MatrixXd &a, const Eigen::MatrixXd &b, const char *what) {
  ASSERT_EQ(a.rows(), b.rows()) << what;
  ASSERT_EQ(a.cols(), b.cols()) << what;
  expect_same_array(a.data(), b.data(), static_cast<size_t>(a.size()), what);
}

// Null counts as a value here: two nulls are equal, while one null against a matrix stops the
// helper before either pointer is followed.
void expect_same_matrix(const Matrix *a, const Matrix *b, const char *what) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (a == nullptr) {
    return;
  }
  ASSERT_EQ(a->rows, b->rows) << what;
  ASSERT_EQ(a->cols, b->cols) << what;
  // The cast binds before the multiplication, so the element count is worked out in size_t.
  expect_same_array(a->val, b->val, static_cast<size_t>(a->rows) * a->cols, what);
}

// Compares the public members first and then the detail block, whose pointer is followed without a
// check, so both systems must have one. The EXPECT lines let one run report several differing
// members; an ASSERT is used where a later line would dereference or index something that might
// not be there.
void expect_same_var(const VarSystem *a, const VarSystem *b) {
  EXPECT_EQ(a->command, b->command);
  EXPECT_EQ(a->n_equations, b->n_equations);
  EXPECT_EQ(a->order, b->order);
  expect_same_list(a->lag_list, b->lag_list, "lag_list");
  expect_same_list(a->endog_list, b->endog_list, "endog_list");
  expect_same_list(a->exog_list, b->exog_list, "exog_list");
  expect_same_list(a->restricted_list, b->restricted_list, "restricted_list");
  EXPECT_EQ(a->var_flags, b->var_flags);
  EXPECT_EQ(a->robust, b->robust);
  expect_same_matrix(a->cholesky_order, b->cholesky_order, "cholesky_order");
  // Both systems must have Johansen information or both must lack it. Past this line, testing a
  // alone is enough to dereference both.
  ASSERT_EQ(a->johansen_info == nullptr, b->johansen_info == nullptr);
  if (a->johansen_info != nullptr) {
    EXPECT_EQ(a->johansen_info->det_case, b->johansen_info->det_case);
    EXPECT_EQ(a->johansen_info->rank, b->johansen_info->rank);
    EXPECT_EQ(a->johansen_info->id, b->johansen_info->id);
  }
  EXPECT_EQ(a->sample_first, b->sample_first);
  EXPECT_EQ(a->sample_last, b->sample_last);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(a->T, b->T);
  EXPECT_EQ(a->ncoeff, b->ncoeff);
  EXPECT_SAME_DOUBLE(a->log_likelihood, b->log_likelihood);
  EXPECT_SAME_DOUBLE(a->ldet, b->ldet);
  expect_same_array(a->info_criteria, b->info_criteria, 3, "info_criteria");
  const VarDetail &da = *a->detail, &db = *b->detail;
  EXPECT_EQ(da.lags, db.lags);
  EXPECT_EQ(da.endog, db.endog);
  EXPECT_EQ(da.exog, db.exog);
  EXPECT_EQ(da.rexog, db.rexog);
  EXPECT_EQ(da.t1, db.t1);
  EXPECT_EQ(da.t2, db.t2);
  EXPECT_EQ(da.has_const, db.has_const);
  EXPECT_EQ(da.has_trend, db.has_trend);
  EXPECT_EQ(da.seasonals, db.seasonals);
  EXPECT_EQ(da.pd, db.pd);
  EXPECT_EQ(da.opt, db.opt);
  EXPECT_EQ(da.nlagcols, db.nlagcols);
  EXPECT_EQ(da.vcv_name, db.vcv_name);
  EXPECT_EQ(da.xnames, db.xnames);
  EXPECT_EQ(da.ynames, db.ynames);
  EXPECT_EQ(da.bnames, db.bnames);
  EXPECT_EQ(da.rlines, db.rlines);
  EXPECT_EQ(da.jcase, db.jcase);
  EXPECT_EQ(da.rank, db.rank);
  EXPECT_EQ(da.restricted, db.restricted);
  EXPECT_EQ(da.lr_df, db.lr_df);
  EXPECT_SAME_DOUBLE(da.lr, db.lr);
  EXPECT_SAME_DOUBLE(da.lr_pvalue, db.lr_pvalue);
  EXPECT_SAME_DOUBLE(da.ll_unrestricted, db.ll_unrestricted);
  expect_same_array(da.evals.data(), db.evals.data(), da.evals.size(), "evals");
  EXPECT_EQ(da.evals.size(), db.evals.size());
  // Pointers to members let one loop compare the matrices, with the name beside each pointer as
  // the label in a failure message. A matrix added to VarDetail is not compared until it gets an
  // entry here.
  const std::pair<const char *, const Eigen::MatrixXd VarDetail::*> mats[] = {
      {"X", &VarDetail::X},         {"Y", &VarDetail::Y},       {"B", &VarDetail::B},
      {"SE", &VarDetail::SE},       {"E", &VarDetail::E},       {"Sigma", &VarDetail::Sigma},
      {"alpha", &VarDetail::alpha}, {"beta", &VarDetail::beta}, {"alpha_se", &VarDetail::alpha_se},
      {"vbeta", &VarDetail::vbeta}, {"Pi", &VarDetail::Pi}};
  for (const auto &m : mats) {
    // The dot in m.second binds tighter than the .* operator, so this reads as da.*(m.second): the
    // pointer is taken from the pair and then applied to each detail block.
    expect_same_eigen(da.*m.second, db.*m.second, m.first);
  }
  // The lengths must agree before the loop, because it runs to the size of da.Vb and uses the same
  // index on db.Vb. The same holds for A below.
  ASSERT_EQ(da.Vb.size(), db.Vb.size());
  for (size_t i = 0; i < da.Vb.size(); i++) {
    expect_same_eigen(da.Vb[i], db.Vb[i], "Vb");
  }
  ASSERT_EQ(da.A.size(), db.A.size());
  for (size_t i = 0; i < da.A.size(); i++) {
    expect_same_eigen(da.A[i], db.A[i], "A");
  }
}

// Follows the pattern of expect_same_var: public members, then the detail block with its
// equations, identities, test statistics and estimate matrices.
void expect_same_system(const EquationSystem *a, const EquationSystem *b) {
  EXPECT_EQ(a->sample_first, b->sample_first);
  EXPECT_EQ(a->sample_last, b->sample_last);
  EXPECT_EQ(a->n_equations, b->n_equations);
  EXPECT_EQ(a->n_identities, b->n_identities);
  EXPECT_EQ(a->order, b->order);
  // Stopping at the smaller count keeps the index inside both arrays when the numbers of equations
  // differ, which the EXPECT above has reported without returning.
  for (int i = 0; i < a->n_equations && i < b->n_equations; i++) {
    expect_same_list(a->equation_lists[i], b->equation_lists[i], "equation list");
  }
  expect_same_list(a->endog_list, b->endog_list, "endog_list");
  expect_same_matrix(a->residuals, b->residuals, "residuals");
  expect_same_matrix(a->fitted, b->fitted, "fitted");
  expect_same_string(a->name, b->name, "name");
  const SystemDetail &da = *a->detail, &db = *b->detail;
  EXPECT_EQ(da.method, db.method);
  EXPECT_EQ(da.start_opt, db.start_opt);
  // A differing number of equations ends the comparison here, since the loop indexes both vectors
  // by the size of the first. The identities below are guarded in the same way.
  ASSERT_EQ(da.eqs.size(), db.eqs.size());
  for (size_t i = 0; i < da.eqs.size(); i++) {
    EXPECT_EQ(da.eqs[i].dep, db.eqs[i].dep);
    EXPECT_EQ(da.eqs[i].x, db.eqs[i].x);
    EXPECT_EQ(da.eqs[i].instr, db.eqs[i].instr);
    EXPECT_EQ(da.eqs[i].own_instr, db.eqs[i].own_instr);
  }
  ASSERT_EQ(da.ids.size(), db.ids.size());
  for (size_t i = 0; i < da.ids.size(); i++) {
    EXPECT_EQ(da.ids[i].lhs, db.ids[i].lhs);
    EXPECT_EQ(da.ids[i].terms, db.ids[i].terms);
  }
  EXPECT_EQ(da.endog, db.endog);
  EXPECT_EQ(da.instr, db.instr);
  EXPECT_EQ(da.have_instr, db.have_instr);
  EXPECT_EQ(da.estimated, db.estimated);
  EXPECT_EQ(da.opt, db.opt);
  EXPECT_EQ(da.T, db.T);
  EXPECT_EQ(da.t1, db.t1);
  EXPECT_EQ(da.t2, db.t2);
  EXPECT_EQ(da.iters, db.iters);
  EXPECT_EQ(da.bp_df, db.bp_df);
  EXPECT_EQ(da.sargan_df, db.sargan_df);
  EXPECT_EQ(da.liml_df, db.liml_df);
  EXPECT_SAME_DOUBLE(da.ll, db.ll);
  EXPECT_SAME_DOUBLE(da.bp, db.bp);
  EXPECT_SAME_DOUBLE(da.sargan, db.sargan);
  EXPECT_SAME_DOUBLE(da.wald, db.wald);
  expect_same_array(da.liml_lr.data(), db.liml_lr.data(), da.liml_lr.size(), "liml_lr");
  expect_same_eigen(da.R, db.R, "R");
  expect_same_eigen(da.q, db.q, "q");
  expect_same_eigen(da.b, db.b, "b");
  expect_same_eigen(da.se, db.se, "se");
  expect_same_eigen(da.V, db.V, "V");
  expect_same_eigen(da.S, db.S, "S");
  expect_same_eigen(da.E, db.E, "E");
  expect_same_eigen(da.Yhat, db.Yhat, "Yhat");
}

class SystemXmlTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("system_xml");
  }
  // Runs in the reverse order of SetUp: the stores are emptied while the base fixture is still up,
  // and its own teardown comes last.
  void TearDown() override {
    // the stores of the last and the named estimates hold references of their own
    set_last_system(nullptr);
    saved_systems_clear();
    set_last_var(nullptr);
    ExecTest::TearDown();
  }
  std::string dir;
};

// Builds 120 quarterly observations, with a fixed seed so that each run draws the same numbers.
// The series c is a random walk that enters y1 with weight 1 and y2 with weight 0.5, so y1 - 2*y2
// cancels it: the two series are cointegrated, which gives the VECM cases of rank 1 a real
// relation to estimate.
const char *TS_DATA = "nulldata 120\nsetobs 4 1980:1 --time-series\nset seed 11\n"
                      "series e1 = normal()\nseries e2 = normal()\nseries x = normal()\n"
                      "series c = cum(e1)\nseries y1 = c + e2\nseries y2 = 0.5*c + normal()\n"
                      "series z = normal()\n";

// Captures the printout as a string, so that two systems can be compared by what a user would read
// as well as member by member.
std::string printed_var(const VarSystem *var, const Dataset *dset) {
  return printed_text([&](PrintBuffer *p) { vemzo_VAR_print(var, dset, 0, p); });
}

} // namespace

TEST_F(SystemXmlTest, VarsAndVecmsComeBackFieldByField) {
  // Each case fills other parts of the structure: exogenous and deterministic terms, a lag list
  // with a gap, Johansen results, and a restricted VECM. The lags {1 3} leave out lag 2, so that
  // list cannot be rebuilt from the highest lag alone.
  struct Case {
    const char *label;
    const char *cmd;
  } cases[] = {
      {"VAR with exogenous series, trend and seasonals",
       "var 2 y1 y2 ; x --trend --seasonals --quiet\n"},
      {"VAR with chosen lags and robust errors", "var {1 3} y1 y2 --robust --quiet\n"},
      {"VECM", "vecm 2 1 y1 y2 --quiet\n"},
      {"VECM under a restriction", "vecm 2 1 y1 y2 --quiet\nrestrict --quiet\n b[1] + b[2] = 0\n"
                                   "end restrict\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // The data script is run again for each case, so no case depends on series or estimates left
    // by the one before. A failed ASSERT ends the whole test, and the trace label tells which case
    // it was.
    ASSERT_EQ(run(std::string(TS_DATA) + c.cmd), 0) << out() << vemzo_errmsg_get();
    VarSystem *orig = get_last_var();
    ASSERT_NE(orig, nullptr);
    // The ordering {1, 0} reverses the two equations, so the file has to carry something other
    // than the natural order into the comparison and the impulse responses.
    Matrix *ord = vemzo_matrix_alloc(2, 1);
    ord->val[0] = 1;
    ord->val[1] = 0;
    ASSERT_EQ(vemzo_VAR_set_ordering(orig, ord), 0);
    std::string path = dir + "/model.2";
    ASSERT_EQ(write_xml_file(path, [&](FILE *fp) { return vemzo_VAR_serialize(orig, 3, fp); }), 0)
        << vemzo_errmsg_get();
    int err = 0;
    VarSystem *back = read_xml_object<VarSystem>(
        path, "vemzo-VAR",
        [&](_xmlNode *root, _xmlDoc *doc, int *e) {
          // The 3 given to vemzo_VAR_serialize must be found again on the root element. This is
          // checked inside the callback because the XML tree is at hand there.
          EXPECT_EQ(vemzo_xml_get_saveflags(root), 3);
          return vemzo_VAR_from_XML(root, doc, dset, e);
        },
        &err);
    ASSERT_NE(back, nullptr) << vemzo_errmsg_get();
    expect_same_var(orig, back);
    EXPECT_EQ(printed_var(orig, dset), printed_var(back, dset));
    // what the system windows compute from it
    Matrix *ia = vemzo_VAR_get_impulse_responses(orig, 0, 10, &err);
    Matrix *ib = vemzo_VAR_get_impulse_responses(back, 0, 10, &err);
    expect_same_matrix(ia, ib, "impulse responses");
    vemzo_matrix_free(ia);
    vemzo_matrix_free(ib);
    // The system read from the file belongs to the test and is freed here. The original is
    // borrowed from the last-VAR store, which TearDown empties, so it must not be freed as well.
    vemzo_var_free(back);
  }
}

TEST_F(SystemXmlTest, EquationSystemsComeBackFieldByField) {
  // The ampersand in the first name has to be escaped in XML and restored on reading. The second
  // case puts y1 and y2 on each other's right-hand sides and adds an identity, an endogenous list
  // and instruments, so the ids, endog and instr members are put to use.
  struct Case {
    const char *label;
    const char *block;
  } cases[] = {
      {"SUR", "system method=sur name=\"Two & one\"\nequation y1 0 x\nequation y2 0 z\n"
              "end system\n"},
      {"3SLS with an identity", "system method=3sls\nequation y1 0 y2 x\nequation y2 0 y1 z\n"
                                "identity c = y1 + y2\nendog y1 y2 c\ninstr 0 x z\n"
                                "end system\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(run(std::string(TS_DATA) + c.block), 0) << out() << vemzo_errmsg_get();
    EquationSystem *orig = get_last_system();
    ASSERT_NE(orig, nullptr);
    std::string path = dir + "/model.3";
    ASSERT_EQ(
        write_xml_file(path, [&](FILE *fp) { return equation_system_serialize(orig, 1, fp); }), 0)
        << vemzo_errmsg_get();
    int err = 0;
    EquationSystem *back = read_xml_object<EquationSystem>(
        path, "vemzo-equation-system",
        [&](_xmlNode *root, _xmlDoc *doc, int *e) {
          return equation_system_from_XML(root, doc, dset, e);
        },
        &err);
    ASSERT_NE(back, nullptr) << vemzo_errmsg_get();
    expect_same_system(orig, back);
    // The forecasts run from t2 - 10 to t2, the end of the estimation sample, with the same
    // dataset and options for both systems.
    int t2 = orig->sample_last;
    FitResid *fa = get_system_forecast(orig, 0, 0, t2 - 10, t2, 0, dset, 0, &err);
    ASSERT_NE(fa, nullptr) << vemzo_errmsg_get();
    FitResid *fb = get_system_forecast(back, 0, 0, t2 - 10, t2, 0, dset, 0, &err);
    ASSERT_NE(fb, nullptr) << vemzo_errmsg_get();
    // The lengths are asserted first because the comparison below reads both arrays up to the size
    // of the first.
    ASSERT_EQ(fa->fitted.size(), fb->fitted.size());
    expect_same_array(fa->fitted.data(), fb->fitted.data(), fa->fitted.size(), "forecasts");
    expect_same_array(fa->std_errors.data(), fb->std_errors.data(), fa->std_errors.size(),
                      "forecast errors");
    free_fit_resid(fa);
    free_fit_resid(fb);
    // As with the VARs, the copy read back is the test's own, while the original stays with the
    // last-system store.
    vemzo_system_free(back);
  }
}

TEST_F(SystemXmlTest, SystemsAndVarsForAnotherDatasetAreRefused) {
  std::string vpath = dir + "/var.xml", spath = dir + "/sys.xml";
  // The VAR takes z as an exogenous series, so its file refers to more than y1 and y2.
  ASSERT_EQ(run(std::string(TS_DATA) + "var 2 y1 y2 ; z --quiet\n"), 0) << out();
  ASSERT_EQ(
      write_xml_file(vpath, [&](FILE *fp) { return vemzo_VAR_serialize(get_last_var(), 0, fp); }),
      0);
  // No data script precedes this block, so the system is estimated on the dataset already loaded
  // for the VAR. Both files are written before the loop replaces that dataset.
  ASSERT_EQ(run("system method=sur\nequation y1 0 x\nequation y2 0 z\nend system\n"), 0) << out();
  ASSERT_EQ(
      write_xml_file(spath,
                     [&](FILE *fp) { return equation_system_serialize(get_last_system(), 0, fp); }),
      0);
  // fewer observations, then fewer series
  const char *others[] = {"nulldata 60\nseries y1 = normal()\nseries y2 = normal()\n"
                          "series x = normal()\nseries z = normal()\n",
                          "nulldata 120\nseries y1 = normal()\nseries y2 = normal()\n"};
  // The first dataset has all four series but 60 observations against the 120 behind the files.
  // The second has 120 observations but lacks x and z. Each therefore fails on one count while
  // meeting the other.
  for (const char *o : others) {
    SCOPED_TRACE(o);
    ASSERT_EQ(run(o), 0) << out();
    int err = 0;
    // Taking void * lets one check serve both object types. The read happens while the argument is
    // evaluated, so err and the message are looked at after it has finished.
    auto expect_refused = [&](void *obj) {
      EXPECT_EQ(obj, nullptr);
      EXPECT_EQ(err, E_DATA);
      EXPECT_NE(std::string(vemzo_errmsg_get()).find("does not fit the dataset"),
                std::string::npos);
    };
    expect_refused(read_xml_object<VarSystem>(
        vpath, "vemzo-VAR",
        [&](_xmlNode *r, _xmlDoc *d, int *e) { return vemzo_VAR_from_XML(r, d, dset, e); }, &err));
    expect_refused(read_xml_object<EquationSystem>(
        spath, "vemzo-equation-system",
        [&](_xmlNode *r, _xmlDoc *d, int *e) { return equation_system_from_XML(r, d, dset, e); },
        &err));
  }
}
