// The Model record: life cycle, deep copies, references, the last-model
// store, named items, accessors, and the plain-text layout of printmodel on
// a hand-built model (p-values from R: tests/fixtures/models/core/print_values.R).
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

namespace {

// A model with every owned member filled, k coefficients over T observations.
void fill_model(Model *m, int k, int T) {
  m->command = CMD_OLS;
  m->n_coeffs = k;
  m->full_obs = T;
  // Lists keep their length in element 0 and their entries from element 1 on, so k + 1 entries are
  // the dependent variable in slot 1 and the k regressors in slots 2 to k + 1.
  m->var_list = vemzo_list_new(k + 1);
  m->var_list[1] = 1;
  for (int i = 0; i < k; i++) {
    // The constant (series 0) comes first and series 1 is skipped, since it is the dependent
    // variable. With k = 3 the list reads 1, 0, 2, 3.
    m->var_list[i + 2] = i == 0 ? 0 : i + 1;
  }
  m->coeffs = g_new(double, k);
  m->std_errors = g_new(double, k);
  m->covariance_data = g_new(double, k *k);
  for (int i = 0; i < k; i++) {
    m->coeffs[i] = i + 1.0;
    m->std_errors[i] = 0.5;
  }
  for (int i = 0; i < k * k; i++) {
    // Each cell holds its own index, so a copy can be checked at one position: for k = 3 the last
    // cell, 8, must be 8.0.
    m->covariance_data[i] = i;
  }
  m->uhat = g_new(double, T);
  m->yhat = g_new(double, T);
  for (int t = 0; t < T; t++) {
    m->uhat[t] = t;
    m->yhat[t] = -t;
  }
  m->sample_mask = g_new0(char, T);
  // The mask is all zero bytes, so its length cannot be found from its contents and has to be
  // stored beside it.
  m->sample_mask_len = T;
  m->ar_info = g_new0(ArInfo, 1);
  m->ar_info->arlist = vemzo_list_new(1);
  m->ar_info->arlist[1] = 1;
  m->ar_info->rho = g_new(double, 1);
  m->ar_info->rho[0] = 0.5;
  m->ar_info->sderr = g_new(double, 1);
  m->ar_info->sderr[0] = 0.1;
  // The strings go in as heap copies because the record owns them. A literal here would end up in
  // a free call.
  m->name = g_strdup("eq1");
  m->vcv_name = g_strdup("HC1");
  m->depvar_name = g_strdup("y");
  m->dropped_list = vemzo_list_new(1);
  m->dropped_list[1] = 7;
  m->estimation_dataset = create_new_dataset(3, T, 0);
  // There are six names for k to draw on, so k must not exceed 6.
  const char *names[] = {"const", "x1", "x2", "x3", "x4", "x5"};
  // A failing ASSERT leaves only fill_model, not the test that called it, so the test would go on
  // with a partly filled model.
  ASSERT_EQ(model_set_param_names(m, names, k), 0);
  ASSERT_EQ(model_add_test(m, "Test A", "h0 A", "Chi-square(2)", 3.0, 0.2), 0);
  ASSERT_EQ(model_add_stat(m, "alpha", 0.25, nullptr), 0);
  // A statistic is given either as a number with null text, as above, or as ready text with NAN
  // for the number.
  ASSERT_EQ(model_add_stat(m, "text stat", NAN, "85 (85.0%)"), 0);
  ASSERT_EQ(model_add_note(m, "first "), 0);
  // Notes are appended as they are, with no separator: the two calls together give "first
  // second\n".
  ASSERT_EQ(model_add_note(m, "second\n"), 0);
  ASSERT_EQ(vemzo_model_set_int(m, "binary", 1), 0);
  ASSERT_EQ(vemzo_model_set_data(m, "yvals", vemzo_matrix_alloc(2, 1), MODEL_DATA_MATRIX, 0), 0);
  // The size counts the terminator: four letters and the zero byte make 5.
  ASSERT_EQ(vemzo_model_set_data(m, "label", g_strdup("text"), MODEL_DATA_STRING, 5), 0);
  double *w = g_new(double, 3);
  w[0] = 1, w[1] = 2, w[2] = 3;
  // The size is in bytes, not elements. The model owns w from here on, so it is not freed in this
  // function.
  ASSERT_EQ(vemzo_model_set_data(m, "w", w, MODEL_DATA_DOUBLE_ARRAY, 3 * sizeof(double)), 0);
}

TEST(ModelRecord, NewModelIsEmptyWithMissingStatistics) {
  Model *m = vemzo_model_new();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->n_coeffs, 0);
  // A new record has no holders, which is why it may be freed directly at the end of the test
  // without an unref.
  EXPECT_EQ(m->refcount, 0);
  EXPECT_EQ(m->coeffs, nullptr);
  for (double x : {m->error_ss, m->total_ss, m->r_squared, m->adj_r_squared, m->log_likelihood,
                   m->info_criteria[0], m->info_criteria[1], m->info_criteria[2], m->durbin_watson,
                   m->sigma, m->ybar, m->sdy, m->fstat, m->rho}) {
    // Missing statistics are NaN, and NaN is unequal even to itself, so they have to be tested
    // with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(x));
  }
  vemzo_model_free(m);
  vemzo_model_free(nullptr);
  destroy_working_model(allocate_working_model());
}

TEST(ModelRecord, CopyIsDeepAndIndependent) {
  Model *m = vemzo_model_new();
  fill_model(m, 3, 6);
  // Given a real value because the NaN of a new record could not be compared for equality later
  // on.
  m->r_squared = 0.5;
  Model *c = vemzo_model_copy(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->refcount, 0);
  // different storage, same contents
  EXPECT_NE(c->coeffs, m->coeffs);
  EXPECT_NE(c->uhat, m->uhat);
  EXPECT_NE(c->estimation_dataset, m->estimation_dataset);
  EXPECT_NE(c->sample_mask, m->sample_mask);
  EXPECT_EQ(c->sample_mask_len, 6);
  // The original is changed after the copy was made. Any array, string or test entry still shared
  // between the two would show the new value in c.
  m->coeffs[1] = 99;
  m->uhat[5] = 99;
  m->param_names[0][0] = 'X';
  m->tests[0].value = 99;
  // fill_model stored i + 1.0, so index 1 must still be 2.0 and not 99.
  EXPECT_EQ(c->coeffs[1], 2.0);
  EXPECT_EQ(c->uhat[5], 5.0);
  EXPECT_EQ(c->covariance_data[8], 8.0);
  EXPECT_STREQ(c->param_names[0], "const");
  EXPECT_STREQ(c->name, "eq1");
  EXPECT_STREQ(c->notes, "first second\n");
  EXPECT_EQ(c->n_tests, 1);
  EXPECT_EQ(c->tests[0].value, 3.0);
  EXPECT_STREQ(c->tests[0].stat_text, "Chi-square(2)");
  EXPECT_EQ(c->n_stats, 2);
  EXPECT_STREQ(c->stats[1].text, "85 (85.0%)");
  EXPECT_EQ(c->ar_info->rho[0], 0.5);
  EXPECT_EQ(c->dropped_list[1], 7);
  EXPECT_EQ(c->estimation_dataset->obs_count, 6);
  EXPECT_EQ(c->r_squared, 0.5);
  EXPECT_EQ(vemzo_model_get_int(c, "binary"), 1);
  EXPECT_STREQ(static_cast<const char *>(vemzo_model_get_data(c, "label")), "text");
  auto *ym = static_cast<Matrix *>(vemzo_model_get_data(c, "yvals"));
  ASSERT_NE(ym, nullptr);
  // A matrix stored as a named item has to be duplicated too. A shared pointer would be freed once
  // with each model.
  EXPECT_NE(ym, vemzo_model_get_data(m, "yvals"));
  EXPECT_EQ(ym->rows, 2);
  size_t sz = 0;
  int type = 0;
  auto *w = static_cast<double *>(vemzo_model_get_data_full(c, "w", &type, &sz));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(type, MODEL_DATA_DOUBLE_ARRAY);
  EXPECT_EQ(sz, 3 * sizeof(double));
  EXPECT_EQ(w[2], 3.0);
  // The original goes first on purpose: storage that c still shared with it would be read after
  // being freed just below, and then freed a second time.
  vemzo_model_free(m);
  // the copy survives the original
  EXPECT_EQ(c->coeffs[2], 3.0);
  vemzo_model_free(c);
}

TEST(ModelRecord, ResampledFlagIsCopiedAndCleared) {
  Model *m = vemzo_model_new();
  m->resampled = 1;
  Model *c = vemzo_model_copy(m);
  EXPECT_EQ(c->resampled, 1);
  // A member that was null in the source stays null in the copy.
  EXPECT_EQ(c->sample_mask, nullptr);
  // clear_model empties the record but does not release the struct itself, so m can still be read
  // here and must still be freed.
  clear_model(m);
  EXPECT_EQ(m->resampled, 0);
  vemzo_model_free(m);
  vemzo_model_free(c);
}

TEST(ModelRecord, TakeOverMovesContentsAndKeepsReferences) {
  Model *dst = vemzo_model_new();
  fill_model(dst, 2, 4); // dst's own contents must be freed by the move
  // Two references are taken before the move so that the count differs from the 0 in src, which
  // shows whose count survives.
  vemzo_object_ref(dst, VEMZO_OBJ_MODEL);
  vemzo_object_ref(dst, VEMZO_OBJ_MODEL);
  // This record lives on the stack, so it needs model_init before use, and only its contents may
  // be freed, never the struct.
  Model src;
  model_init(&src);
  fill_model(&src, 3, 5);
  // The address is kept to prove that the arrays change owner instead of being copied.
  double *coeffs = src.coeffs;
  model_take_over(dst, &src);
  // The count belongs to those who hold dst, not to the contents, so it must not be overwritten by
  // the count in src.
  EXPECT_EQ(dst->refcount, 2);
  EXPECT_EQ(dst->coeffs, coeffs);
  EXPECT_EQ(dst->n_coeffs, 3);
  // The source must be left empty. If it kept its pointers, both records would own the same
  // storage.
  EXPECT_EQ(src.coeffs, nullptr);
  EXPECT_EQ(src.n_coeffs, 0);
  EXPECT_EQ(src.data, nullptr);
  EXPECT_TRUE(std::isnan(src.r_squared));
  model_free_contents(&src); // empty: nothing to free

  clear_model(dst);
  EXPECT_EQ(dst->refcount, 2);
  EXPECT_EQ(dst->coeffs, nullptr);
  EXPECT_EQ(dst->data, nullptr);
  // The first unref only lowers the count from 2 to 1, so dst may still be read on the next line.
  // After the second one it must not be touched.
  EXPECT_EQ(vemzo_object_unref(dst, VEMZO_OBJ_MODEL), 0);
  EXPECT_EQ(dst->refcount, 1);
  EXPECT_EQ(vemzo_object_unref(dst, VEMZO_OBJ_MODEL), 0); // freed here (ASan checks)
}

TEST(ModelRecord, ReferencesOfTheThreeObjectTypes) {
  VarSystem *var = vemzo_var_new();
  var->endog_list = vemzo_list_new(2);
  var->cholesky_order = vemzo_matrix_alloc(2, 1);
  var->johansen_info = g_new0(JohansenInfo, 1);
  EquationSystem *sys = vemzo_system_new();
  sys->n_equations = 2;
  // The array is zeroed and has as many slots as n_equations says; each slot then gets a list of
  // its own length.
  sys->equation_lists = g_new0(int *, 2);
  sys->equation_lists[0] = vemzo_list_new(2);
  sys->equation_lists[1] = vemzo_list_new(3);
  sys->residuals = vemzo_matrix_alloc(3, 2);
  sys->name = g_strdup("klein");
  EXPECT_EQ(vemzo_object_ref(var, VEMZO_OBJ_VAR), 0);
  EXPECT_EQ(vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM), 0);
  EXPECT_EQ(vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM), 0);
  EXPECT_EQ(vemzo_object_unref(sys, VEMZO_OBJ_SYSTEM), 0);
  // Two refs and one unref leave 1, so a new system starts from 0, just as a model does.
  EXPECT_EQ(sys->refcount, 1);
  // This drops the last reference and releases the system with its lists, matrix and name, so no
  // separate free call follows.
  EXPECT_EQ(vemzo_object_unref(sys, VEMZO_OBJ_SYSTEM), 0);
  EXPECT_EQ(vemzo_object_unref(var, VEMZO_OBJ_VAR), 0);
  EXPECT_EQ(vemzo_object_ref(nullptr, VEMZO_OBJ_MODEL), E_INVARG);
  Model *m = vemzo_model_new();
  // 9 is not one of the object types. The call fails without affecting m, which is then freed
  // directly.
  EXPECT_EQ(vemzo_object_ref(m, 9), E_INVARG);
  vemzo_model_free(m);
}

TEST(ModelRecord, LastModelStoreHoldsAReference) {
  Model *a = vemzo_model_new();
  Model *b = vemzo_model_new();
  // Without this reference, emptying the store further down would take b to 0 and free it while
  // the test still reads it. The count runs 0, 1 here, 2 in the store, and 1 again once the store
  // lets go.
  vemzo_object_ref(b, VEMZO_OBJ_MODEL); // the caller keeps b
  set_last_model(a);
  EXPECT_EQ(get_last_model(), a);
  EXPECT_EQ(a->refcount, 1);
  set_last_model(a); // the same model again takes no second reference
  EXPECT_EQ(a->refcount, 1);
  set_last_model(b); // a had only the store's reference: freed
  EXPECT_EQ(get_last_model(), b);
  EXPECT_EQ(b->refcount, 2);
  // Passing null empties the store and gives back its reference.
  set_last_model(nullptr);
  EXPECT_EQ(get_last_model(), nullptr);
  EXPECT_EQ(b->refcount, 1);
  // a model freed outright is forgotten by the store
  set_last_model(b);
  // vemzo_model_free does not wait for the count to reach 0, and the store still points at b here.
  // It has to drop that pointer, or get_last_model would return freed memory.
  vemzo_model_free(b);
  EXPECT_EQ(get_last_model(), nullptr);

  // The counter is shared by the whole process, so it is reset before use and again at the end, to
  // keep this test independent of others.
  model_count_reset();
  EXPECT_EQ(model_count_plus(), 1);
  EXPECT_EQ(model_count_plus(), 2);
  model_count_reset();
  EXPECT_EQ(model_count_plus(), 1);
  model_count_reset();
}

TEST(ModelRecord, NamedItems) {
  Model *m = vemzo_model_new();
  // An absent item reads as 0 here, so a 0 does not tell whether the item exists. The pointer read
  // below does, by returning null.
  EXPECT_EQ(vemzo_model_get_int(m, "iters"), 0);
  EXPECT_EQ(vemzo_model_get_data(m, "iters"), nullptr);
  EXPECT_EQ(vemzo_model_set_int(m, "iters", 7), 0);
  EXPECT_EQ(vemzo_model_set_int(m, "iters", 8), 0); // replaced, not added
  EXPECT_EQ(vemzo_model_get_int(m, "iters"), 8);
  // an int read of a non-int item is 0
  EXPECT_EQ(vemzo_model_set_data(m, "s", g_strdup("abc"), MODEL_DATA_STRING, 4), 0);
  EXPECT_EQ(vemzo_model_get_int(m, "s"), 0);
  // a matrix replaced by another kind is freed properly (ASan)
  EXPECT_EQ(vemzo_model_set_data(m, "s", vemzo_matrix_alloc(3, 3), MODEL_DATA_MATRIX, 0), 0);
  int type = 0;
  // The type and size outputs are optional: null is passed here for a size that is not wanted.
  EXPECT_NE(vemzo_model_get_data_full(m, "s", &type, nullptr), nullptr);
  EXPECT_EQ(type, MODEL_DATA_MATRIX);
  EXPECT_EQ(vemzo_model_destroy_data_item(m, "s"), 0);
  EXPECT_EQ(vemzo_model_get_data(m, "s"), nullptr);
  // Removing an item that is no longer there is reported as an error instead of being ignored.
  EXPECT_EQ(vemzo_model_destroy_data_item(m, "s"), E_DATA);
  EXPECT_EQ(vemzo_model_get_int(m, "iters"), 8);
  // bad arguments free what was handed over
  EXPECT_EQ(vemzo_model_set_data(m, "", g_strdup("x"), MODEL_DATA_STRING, 2), E_INVARG);
  EXPECT_EQ(vemzo_model_set_data(m, "k", g_strdup("x"), 99, 2), E_INVARG);
  vemzo_model_free(m);
}

TEST(ModelRecord, ParameterNamesAndLists) {
  Dataset *d = create_new_dataset(4, 5, 0);
  strcpy(d->series_names[1], "y");
  strcpy(d->series_names[2], "x1");
  strcpy(d->series_names[3], "z");
  Model *m = vemzo_model_new();
  // Only the regressors before the separator count as coefficients here: const and x1.
  m->n_coeffs = 2;
  // y const x1 ; z  (instruments after the separator)
  int list[] = {5, 1, 0, 2, VEMZO_LISTSEP, 3};
  // The model gets a heap copy because it owns its list, while the literal is on the stack.
  m->var_list = vemzo_list_copy(list);
  char buf[VNAMELEN];
  // Without names of its own, the model finds coefficient i through list slot i + 2: 0 leads to
  // series 0 (const) and 1 to series 2 (x1). Index 2 is past the last coefficient and gives an
  // empty string, not the separator.
  EXPECT_STREQ(vemzo_model_get_param_name(m, d, 0, buf), "const");
  EXPECT_STREQ(vemzo_model_get_param_name(m, d, 1, buf), "x1");
  EXPECT_STREQ(vemzo_model_get_param_name(m, d, 2, buf), "");
  EXPECT_EQ(vemzo_model_get_depvar(m), 1);
  EXPECT_STREQ(vemzo_model_get_depvar_name(m, d), "y");
  // The list stops at the separator, so the instrument, series 3, is left out. It is a new list
  // that the caller must free.
  int *xl = vemzo_model_get_x_list(m);
  ASSERT_NE(xl, nullptr);
  EXPECT_EQ(xl[0], 2);
  EXPECT_EQ(xl[1], 0);
  EXPECT_EQ(xl[2], 2);
  g_free(xl);
  const char *names[] = {"alpha", "beta"};
  EXPECT_EQ(model_set_param_names(m, names, 2), 0);
  // Names set on the model take precedence over those of the dataset, where this coefficient is
  // x1.
  EXPECT_STREQ(vemzo_model_get_param_name(m, d, 1, buf), "beta");
  EXPECT_EQ(model_set_param_names(m, names, 1), E_INVARG); // count must match
  // No covariance matrix has been stored in this model, so there is none to return.
  EXPECT_EQ(vemzo_model_get_vcv(m, d), nullptr);
  vemzo_model_free(m);
  destroy_dataset(d);
}

TEST(ModelRecord, CoefficientPvaluesMatchR) {
  Model *m = vemzo_model_new();
  m->n_coeffs = 4;
  // The degrees of freedom matter only while use_normal is 0; they select the t distribution
  // behind the first set of values.
  m->resid_df = 20;
  const double b[] = {10, 0.5, -0.35, 0.1}, se[] = {1, 0.2, 0.2, 0.2};
  m->coeffs = static_cast<double *>(g_memdup2(b, sizeof b));
  m->std_errors = static_cast<double *>(g_memdup2(se, sizeof se));
  // print_values.R: 2 * pt(-|t|, 20) and 2 * pnorm(-|t|)
  const double pt20[] = {3.163781759e-09, 0.02123354544, 0.09544629481, 0.6225318423};
  const double pz[] = {1.523970605e-23, 0.01241933065, 0.08011831373, 0.6170750775};
  for (int i = 0; i < 4; i++) {
    // The ratio is compared, not the difference: the values go down to about 1e-23, where an
    // absolute tolerance would accept even 0. For i = 1, t = 0.5 / 0.2 = 2.5, giving 0.0212 with
    // 20 degrees of freedom.
    EXPECT_NEAR(model_coeff_pvalue(m, i) / pt20[i], 1.0, 1e-8) << i;
  }
  m->use_normal = 1;
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(model_coeff_pvalue(m, i) / pz[i], 1.0, 1e-8) << i;
  }
  m->std_errors[1] = NAN;
  EXPECT_TRUE(std::isnan(model_coeff_pvalue(m, 1)));
  // There are four coefficients, so index 4 is out of range and must give NaN without reading past
  // the arrays.
  EXPECT_TRUE(std::isnan(model_coeff_pvalue(m, 4)));
  vemzo_model_free(m);
}

TEST(ModelRecord, RulesForTestsAndCommands) {
  Dataset *d = create_new_dataset(3, 10, 0);
  Model *m = vemzo_model_new();
  m->command = CMD_OLS;
  m->n_coeffs = 1;
  EXPECT_TRUE(command_ok_for_model(CMD_OMIT, 0, m));
  EXPECT_FALSE(command_ok_for_model(CMD_VIF, 0, m)); // needs the covariance
  // autocorrelation tests need time series
  EXPECT_FALSE(model_test_ok(CMD_MODTEST, vemzo_opt('A'), m, d));
  d->structure = DS_TIME_SERIES;
  EXPECT_TRUE(model_test_ok(CMD_MODTEST, vemzo_opt('A'), m, d));
  // a resampled model is offered no tests
  m->resampled = 1;
  EXPECT_FALSE(model_test_ok(CMD_MODTEST, vemzo_opt('A'), m, d));
  // The flag alone is enough to report a sample problem; the dataset is the same one that passes
  // two lines below.
  EXPECT_TRUE(model_sample_problem(m, d));
  m->resampled = 0;
  EXPECT_FALSE(model_sample_problem(m, d));
  // a model in error is offered nothing
  m->error = E_NOCONV;
  EXPECT_FALSE(command_ok_for_model(CMD_OMIT, 0, m));
  m->error = 0;
  // a multi-quantile model offers no tests
  EXPECT_EQ(vemzo_model_set_data(m, "rq_tauvec", vemzo_matrix_alloc(3, 1), MODEL_DATA_MATRIX, 0),
            0);
  m->command = CMD_QUANTREG;
  // The same command was accepted for this model at the start of the test. The three-row rq_tauvec
  // is what marks the model as having several quantiles.
  EXPECT_FALSE(command_ok_for_model(CMD_OMIT, 0, m));
  EXPECT_TRUE(cluster_option_ok(CMD_OLS));
  EXPECT_FALSE(cluster_option_ok(CMD_LAD));
  m->command = CMD_PANEL;
  m->options = vemzo_opt('B');
  EXPECT_TRUE(vemzo_is_between_model(m));
  vemzo_model_free(m);
  destroy_dataset(d);
}

// ---- printmodel -------------------------------------------------------------

class PrintModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    d = create_new_dataset(6, 52, 0);
    const char *names[] = {"const", "y", "x1", "x2", "x3", "x4"};
    // Series 0 is skipped because it is the constant; names[0] is there only to keep the indices
    // aligned.
    for (int v = 1; v < 6; v++) {
      strcpy(d->series_names[v], names[v]);
    }
    // quarterly from 1990:1: observation 51 is 2002:4
    d->structure = DS_TIME_SERIES;
    d->frequency = 4;
    // The date is coded as a number with the quarter after the point, so 1990.1 is the first
    // quarter of 1990.
    d->start_number = 1990.1;
    strcpy(d->start_label, "1990:1");
    m = vemzo_model_new();
    m->id = 3;
    m->command = CMD_OLS;
    m->sample_first = 0;
    m->sample_last = 51;
    m->n_used_obs = 52;
    m->n_coeffs = 4;
    // Set by hand to agree with the reference p-values; it is not 52 - 4 = 48, so the record is
    // not a consistent regression.
    m->resid_df = 20;
    m->df_num = 3;
    int list[] = {5, 1, 0, 2, 3, 4};
    m->var_list = vemzo_list_copy(list);
    const double b[] = {10, 0.5, -0.35, 0.1}, se[] = {1, 0.2, 0.2, 0.2};
    m->coeffs = static_cast<double *>(g_memdup2(b, sizeof b));
    m->std_errors = static_cast<double *>(g_memdup2(se, sizeof se));
    m->ybar = 5.5;
    m->sdy = 2.1;
    m->error_ss = 40;
    // Agrees with the other figures: the square root of 40 / 20, printed as 1.41421.
    m->sigma = std::sqrt(2.0);
    m->r_squared = 0.65;
    m->adj_r_squared = 0.6;
    m->fstat = 12.5;
    m->log_likelihood = -30.5;
    m->info_criteria[0] = 69;
    m->info_criteria[1] = 73.2;
    m->info_criteria[2] = 70.1;
    prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  }
  void TearDown() override {
    vemzo_print_destroy(prn);
    vemzo_model_free(m);
    destroy_dataset(d);
  }
  std::string print(OptionFlags opt = 0) {
    // The buffer is emptied first so that each call returns only its own output.
    vemzo_print_reset_buffer(prn);
    // EXPECT is needed here because ASSERT can be used only in functions that return void.
    EXPECT_EQ(printmodel(m, d, opt, prn), 0);
    const char *s = vemzo_print_get_buffer(prn);
    return s != nullptr ? s : "";
  }
  Dataset *d = nullptr;
  Model *m = nullptr;
  PrintBuffer *prn = nullptr;
};

// The table of the hand-built model; p-values and stars from R's pt(., 20).
const char *const table_t = "\n"
                            "               coefficient    std. error   t-ratio     p-value\n"
                            "  ------------------------------------------------------------\n"
                            "  const            10.0000       1.00000    10.000    3.16e-09 ***\n"
                            "  x1              0.500000      0.200000     2.500      0.0212 **\n"
                            "  x2             -0.350000      0.200000    -1.750      0.0954 *\n"
                            "  x3              0.100000      0.200000     0.500      0.6225\n";

TEST_F(PrintModelTest, FullLayout) {
  model_add_stat(m, "Number of cases 'correctly predicted'", NAN, "85 (85.0%)");
  model_add_note(m, "Standard errors based on the Hessian\n");
  // The list holds series numbers, and the names are printed in list order: 5 is x4 and 3 is x2,
  // hence "x4 x2".
  m->dropped_list = vemzo_list_new(2);
  m->dropped_list[1] = 5;
  m->dropped_list[2] = 3;
  // The p-value is handed over by the caller and printed as given.
  model_add_test(m, "Test for normality of residual", "error is normally distributed",
                 "Chi-square(2)", 3.21, 0.201);
  std::string expected = std::string("Model 3: OLS, using observations 1990:1-2002:4\n"
                                     "Dependent variable: y\n") +
                         table_t +
                         "\n"
                         "Mean dependent var         5.50000   S.D. dependent var         2.10000\n"
                         "Sum squared resid          40.0000   S.E. of regression         1.41421\n"
                         "R-squared                 0.650000   Adjusted R-squared        0.600000\n"
                         "F(3, 20)                   12.5000   P-value(F)             7.92882e-05\n"
                         "Log-likelihood            -30.5000   Akaike criterion           69.0000\n"
                         "Schwarz criterion          73.2000   Hannan-Quinn               70.1000\n"
                         "Number of cases 'correctly predicted' = 85 (85.0%)\n"
                         "\n"
                         "Standard errors based on the Hessian\n"
                         "\n"
                         "Omitted due to exact collinearity: x4 x2\n"
                         "\n"
                         "Test for normality of residual -\n"
                         "  Null hypothesis: error is normally distributed\n"
                         "  Test statistic: Chi-square(2) = 3.21\n"
                         "  with p-value = 0.201\n"
                         "\n";
  // The whole text is compared, so column widths, blank lines and the order of the sections are
  // all fixed by this test.
  EXPECT_EQ(print(), expected);

  // the last test alone, for windows that append tests as they come
  vemzo_print_reset_buffer(prn);
  // The block is the same as in the full output, but without the blank line that closes it there.
  EXPECT_EQ(vemzo_model_print_last_test(m, prn), 0);
  EXPECT_EQ(std::string(vemzo_print_get_buffer(prn)),
            "Test for normality of residual -\n"
            "  Null hypothesis: error is normally distributed\n"
            "  Test statistic: Chi-square(2) = 3.21\n"
            "  with p-value = 0.201\n");
}

TEST_F(PrintModelTest, SimplePrintIsHeadingAndTable) {
  // The simple form stops after the coefficient table and one blank line, although the summary
  // statistics are set in the model.
  EXPECT_EQ(print(vemzo_opt('S')), std::string("Model 3: OLS, using observations 1990:1-2002:4\n"
                                               "Dependent variable: y\n") +
                                       table_t + "\n");
}

TEST_F(PrintModelTest, DroppedRowsRobustAndNormal) {
  // three rows with missing values inside the range, HC1, z statistics
  m->n_used_obs = 49;
  m->vcv_name = g_strdup("HC1");
  m->use_normal = 1;
  m->durbin_watson = 1.9;
  m->rho = 0.05;
  m->log_likelihood = INFINITY; // infinite counts as missing
  std::string s = print();
  // Comparing the position with 0 ties the heading to the very start of the output, not just to
  // somewhere in it.
  EXPECT_EQ(s.find("Model 3: OLS, using observations 1990:1-2002:4 (n = 49)\n"
                   "Missing or incomplete observations dropped: 3\n"
                   "Dependent variable: y\n"
                   "Heteroskedasticity-robust standard errors, variant HC1\n"),
            0u)
      << s;
  // print_values.R: 2 * pnorm(-10) = 1.52e-23, 2 * pnorm(-2.5) = 0.0124
  EXPECT_NE(s.find("         z     p-value\n"), std::string::npos) << s;
  // The estimates and ratios are those of the t table; only the p-value column changes with the
  // normal distribution.
  EXPECT_NE(s.find("  const            10.0000       1.00000    10.000    1.52e-23 ***\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("  x1              0.500000      0.200000     2.500      0.0124 **\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("Log-likelihood"), std::string::npos) << s;
  // Statistics are laid out in pairs and a missing one leaves no gap. Without the log-likelihood
  // the rest move up one place, so Hannan-Quinn shares its row with rho and Durbin-Watson is left
  // alone.
  EXPECT_NE(s.find("Hannan-Quinn               70.1000   rho                      0.0500000\n"
                   "Durbin-Watson              1.90000\n"),
            std::string::npos)
      << s;
}

TEST_F(PrintModelTest, CrossSectionAndChiSquare) {
  d->structure = DS_CROSS_SECTION;
  d->frequency = 1;
  d->start_number = 1;
  strcpy(d->start_label, "1");
  m->command = CMD_LOGIT;
  // With id 0 the heading starts at "Logit", without the "Model 3:" prefix.
  m->id = 0;
  // Observation indices start at 0 but labels start at 1, so 4 to 49 prints as 5-50. That range
  // holds 49 - 4 + 1 = 46 observations, equal to n_used_obs, so no count is added to the heading.
  m->sample_first = 4;
  m->sample_last = 49;
  m->n_used_obs = 46;
  // With this flag the value in fstat is shown as a chi-square statistic with df_num = 3 degrees
  // of freedom, and its p-value is computed to match.
  m->chisq_test = 1;
  m->fstat = 12.5;
  // These are made missing so that their entries drop out, which puts the R-squared and the
  // chi-square statistic side by side in one row.
  m->error_ss = m->sigma = m->adj_r_squared = m->ybar = m->sdy = NAN;
  // Unlike HC1, this name gets no descriptive wording and is printed as it stands after "Standard
  // errors:".
  m->vcv_name = g_strdup("QML");
  std::string s = print();
  EXPECT_EQ(s.find("Logit, using observations 5-50\n"
                   "Dependent variable: y\n"
                   "Standard errors: QML\n"),
            0u)
      << s;
  // print_values.R: pchisq(12.5, 3, lower.tail = FALSE) = 0.005852662593
  EXPECT_NE(s.find("McFadden R-squared        0.650000   Chi-square(3)              12.5000\n"
                   "p-value                 0.00585266"),
            std::string::npos)
      << s;
  // The chi-square line must replace the F line, not appear in addition to it.
  EXPECT_EQ(s.find("F("), std::string::npos);
  // a model in error prints nothing and returns its code
  m->error = E_NOCONV;
  vemzo_print_reset_buffer(prn);
  EXPECT_EQ(printmodel(m, d, 0, prn), E_NOCONV);
}

} // namespace
