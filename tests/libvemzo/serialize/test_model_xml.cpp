// Single-equation models of every kind the estimators make, written as XML
// and read back against the dataset: every member equal (doubles to the
// bit), the printed model the same, and files for another dataset refused.
#include <glib.h>

#include <clocale>
#include <string>
#include <vector>

#include <vemzo/model.h>
#include <vemzo/ols.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/serialize/serialize_fixture.h"
#include "tests/libvemzo/stats/nist_data.h"

namespace {

// Takes estimated models through vemzo_model_serialize and vemzo_model_from_XML and requires the
// copy to match the original. A test runs a script, fetches the last model, sends it through
// round_trip and compares the two with expect_same_model, in one test also by their printed text.
// The global dset is part of the exchange: a model is read back against it, so it must still be
// the dataset of the estimation. The refusal tests use that by swapping the dataset or by reading
// damaged XML.
void expect_same_model(const Model *a, const Model *b) {
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(a->command, b->command);
  EXPECT_EQ(a->options, b->options);
  EXPECT_EQ(a->sample_first, b->sample_first);
  EXPECT_EQ(a->sample_last, b->sample_last);
  EXPECT_EQ(a->n_used_obs, b->n_used_obs);
  EXPECT_EQ(a->dataset_sample_first, b->dataset_sample_first);
  EXPECT_EQ(a->dataset_sample_last, b->dataset_sample_last);
  EXPECT_EQ(a->n_coeffs, b->n_coeffs);
  EXPECT_EQ(a->df_num, b->df_num);
  EXPECT_EQ(a->resid_df, b->resid_df);
  EXPECT_EQ(a->has_const, b->has_const);
  EXPECT_EQ(a->weight_var, b->weight_var);
  EXPECT_EQ(a->error, b->error);
  EXPECT_EQ(a->n_tests, b->n_tests);
  EXPECT_EQ(a->full_obs, b->full_obs);
  EXPECT_EQ(a->chisq_test, b->chisq_test);
  EXPECT_EQ(a->use_normal, b->use_normal);
  EXPECT_EQ(a->n_stats, b->n_stats);
  EXPECT_EQ(a->resampled, b->resampled);
  EXPECT_EQ(a->sample_mask_len, b->sample_mask_len);
  // Either both models have a mask with the same bytes, or neither has one; a mask lost or
  // invented on the way fails in the other branch.
  if (a->sample_mask != nullptr && b->sample_mask != nullptr) {
    EXPECT_EQ(0, memcmp(a->sample_mask, b->sample_mask, a->sample_mask_len));
  } else {
    EXPECT_EQ(a->sample_mask == nullptr, b->sample_mask == nullptr);
  }
  // A fatal assertion inside these helpers returns from the helper only, so one differing array
  // does not keep the remaining members from being compared.
  expect_same_list(a->var_list, b->var_list, "var_list");
  expect_same_list(a->dropped_list, b->dropped_list, "dropped_list");
  const size_t k = a->n_coeffs;
  expect_same_array(a->coeffs, b->coeffs, k, "coeffs");
  expect_same_array(a->std_errors, b->std_errors, k, "std_errors");
  // The covariance is compared as a full k by k square: three coefficients mean nine values.
  expect_same_array(a->covariance_data, b->covariance_data, k * k, "covariance");
  // Residuals and fitted values run over full_obs entries, not just the n_used_obs that entered
  // the estimation. Two NaNs at the same place count as equal.
  expect_same_array(a->uhat, b->uhat, a->full_obs, "uhat");
  expect_same_array(a->yhat, b->yhat, a->full_obs, "yhat");
  // Collected into an array so that one helper can compare them bit for bit with NaN equal to NaN.
  // A failure reports the position, for example statistics[9] for sigma.
  const double sa[] = {a->error_ss,
                       a->total_ss,
                       a->r_squared,
                       a->adj_r_squared,
                       a->log_likelihood,
                       a->info_criteria[0],
                       a->info_criteria[1],
                       a->info_criteria[2],
                       a->durbin_watson,
                       a->sigma,
                       a->ybar,
                       a->sdy,
                       a->fstat,
                       a->rho};
  // Must list the members in the same order as sa, since the comparison goes by position.
  const double sb[] = {b->error_ss,
                       b->total_ss,
                       b->r_squared,
                       b->adj_r_squared,
                       b->log_likelihood,
                       b->info_criteria[0],
                       b->info_criteria[1],
                       b->info_criteria[2],
                       b->durbin_watson,
                       b->sigma,
                       b->ybar,
                       b->sdy,
                       b->fstat,
                       b->rho};
  expect_same_array(sa, sb, sizeof sa / sizeof sa[0], "statistics");
  expect_same_string(a->name, b->name, "name");
  expect_same_string(a->vcv_name, b->vcv_name, "vcv_name");
  expect_same_string(a->depvar_name, b->depvar_name, "depvar_name");
  expect_same_string(a->notes, b->notes, "notes");
  // Fatal here, because the loop below tests only a's pointer and would otherwise read names
  // through a null pointer in b.
  ASSERT_EQ(a->param_names == nullptr, b->param_names == nullptr);
  for (size_t i = 0; a->param_names != nullptr && i < k; i++) {
    EXPECT_STREQ(a->param_names[i], b->param_names[i]);
  }
  ASSERT_EQ(a->ar_info == nullptr, b->ar_info == nullptr);
  if (a->ar_info != nullptr) {
    expect_same_list(a->ar_info->arlist, b->ar_info->arlist, "arlist");
    // Element 0 of a list is its length, so it also gives the number of rho and sderr values;
    // without a list nothing is compared.
    int na = a->ar_info->arlist != nullptr ? a->ar_info->arlist[0] : 0;
    expect_same_array(a->ar_info->rho, b->ar_info->rho, na, "ar rho");
    expect_same_array(a->ar_info->sderr, b->ar_info->sderr, na, "ar sderr");
  }
  // The counts were compared above without stopping, so the loop is bounded by both to keep from
  // reading past the shorter array.
  for (int i = 0; i < a->n_tests && i < b->n_tests; i++) {
    const ModelTest &ta = a->tests[i], &tb = b->tests[i];
    expect_same_string(ta.name, tb.name, "test name");
    expect_same_string(ta.h0, tb.h0, "test h0");
    expect_same_string(ta.stat_text, tb.stat_text, "test stat_text");
    // EXPECT_EQ would fail for two NaNs and would accept 0.0 for -0.0; this compares the bits
    // instead.
    EXPECT_SAME_DOUBLE(ta.value, tb.value);
    EXPECT_SAME_DOUBLE(ta.pvalue, tb.pvalue);
    EXPECT_EQ(ta.kind, tb.kind);
    EXPECT_EQ(ta.order, tb.order);
  }
  for (int i = 0; i < a->n_stats && i < b->n_stats; i++) {
    expect_same_string(a->stats[i].label, b->stats[i].label, "stat label");
    expect_same_string(a->stats[i].text, b->stats[i].text, "stat text");
    EXPECT_SAME_DOUBLE(a->stats[i].value, b->stats[i].value);
  }
  int na = 0, nb = 0;
  char **ka = vemzo_model_get_data_keys(a, &na);
  char **kb = vemzo_model_get_data_keys(b, &nb);
  EXPECT_EQ(na, nb);
  // Items are looked up in b by key, so their order may differ. Equal counts together with each of
  // a's keys being found in b mean that neither side has an extra item.
  for (int i = 0; i < na; i++) {
    int ta = 0, tb = 0;
    size_t za = 0, zb = 0;
    void *pa = vemzo_model_get_data_full(a, ka[i], &ta, &za);
    void *pb = vemzo_model_get_data_full(b, ka[i], &tb, &zb);
    ASSERT_NE(pb, nullptr) << "item " << ka[i];
    EXPECT_EQ(ta, tb) << ka[i];
    // The type decides how to compare. A matrix is a struct holding a pointer to its values, so
    // its raw bytes would differ between equal copies; it is compared by dimensions and elements.
    // Other non-string items are compared as plain bytes of the recorded size.
    if (ta == MODEL_DATA_MATRIX) {
      const Matrix *ma = static_cast<Matrix *>(pa), *mb = static_cast<Matrix *>(pb);
      ASSERT_EQ(ma->rows, mb->rows) << ka[i];
      ASSERT_EQ(ma->cols, mb->cols) << ka[i];
      // The cast comes before the multiplication so that the product is computed as size_t and not
      // as int.
      expect_same_array(ma->val, mb->val, static_cast<size_t>(ma->rows) * ma->cols, ka[i]);
    } else if (ta == MODEL_DATA_STRING) {
      EXPECT_STREQ(static_cast<char *>(pa), static_cast<char *>(pb)) << ka[i];
    } else {
      EXPECT_EQ(za, zb) << ka[i];
      EXPECT_EQ(0, memcmp(pa, pb, za)) << ka[i];
    }
  }
  // Frees the key arrays only; the items themselves still belong to the two models.
  g_strfreev(ka);
  g_strfreev(kb);
}

// Gives each test a folder for its model files and the steps they share: saving and reloading a
// model, and printing it to a string.
class ModelXmlTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("model_xml");
  }
  // Saves the model, reads it back against dset; NULL with *err on failure.
  Model *round_trip(const Model *pmod, int flags, int *err, std::string *text = nullptr) {
    // The same name serves for each trip; opening for writing truncates the file, so nothing of an
    // earlier model remains.
    std::string path = dir + "/model.1";
    *err = write_xml_file(path, [&](FILE *fp) { return vemzo_model_serialize(pmod, flags, fp); });
    // Covers a file that could not be opened (-1) as well as an error code from the serializer,
    // which lets a test check that saving itself is refused.
    if (*err) {
      return nullptr;
    }
    if (text != nullptr) {
      read_text_file(path, *text);
    }
    // The document is freed when this object goes out of scope on return, so the model handed back
    // must not point into it.
    XmlFile f(path, "vemzo-model");
    if (f.err) {
      *err = f.err;
      return nullptr;
    }
    // The flags are stored with the file and not in the model, so this is the place where they are
    // checked.
    EXPECT_EQ(vemzo_xml_get_saveflags(f.root), flags);
    return vemzo_model_from_XML(f.root, f.doc, dset, err);
  }
  std::string printed(Model *pmod) {
    return printed_text([&](PrintBuffer *p) { printmodel(pmod, dset, 0, p); });
  }
  std::string dir;
};

// The fixed seed makes the models repeatable. The derived series suit particular estimators: d is
// 0 or 1 for binary choice, k takes the values 0, 1 and 2 for the multinomial case, c is a
// non-negative count, w is a positive weight, and z is correlated with x1.
const char *CROSS_DATA = "nulldata 80\nsetobs 4 1990:1 --time-series\nset seed 17\n"
                         "series x1 = normal()\nseries x2 = normal()\n"
                         "series z = x1 + normal()\nseries y = 1 + x1 - 0.5*x2 + normal()\n"
                         "series d = y > 1\nseries w = 1 + uniform()\n"
                         "series k = int(3*uniform())\n"
                         "series c = int(exp(0.3*x1 + 0.5*uniform()))\n";

struct EstimatorCase {
  const char *label;
  const char *script; // run after CROSS_DATA (or on its own when it starts with nulldata)
};

// One model per kind of Model the estimators make: plain least squares with
// attached tests and a restricted sample, weights, instruments, binary and
// multinomial choice, count data, ARMA and GARCH, AR errors, LAD and
// quantile regressions (one and several quantiles), iterated skedastic
// weights, NLS and MLE, and a fixed-effects panel.
const EstimatorCase ESTIMATORS[] = {
    {"ols with tests", "ols y 0 x1 x2 --robust\nmodtest --normality\nmodtest --autocorr 4\n"},
    {"ols on a sub-sample", "smpl x1 > 0 --restrict\nols y 0 x1\n"},
    {"wls", "wls w y 0 x1 x2\n"},
    {"tsls", "tsls y 0 z ; 0 x1 x2\n"},
    {"logit", "logit d 0 x1 x2\n"},
    {"multinomial logit", "logit k 0 x1 --multinomial\n"},
    {"probit", "probit d 0 x1\n"},
    {"poisson", "poisson c 0 x1\n"},
    {"arima", "arima 1 0 1 ; y\n"},
    {"garch", "nulldata 400\nsetobs 1 1 --time-series\nset seed 3\nseries e = normal()\n"
              "series r = e * sqrt(0.5 + 0.5*e(-1)^2 + 0.3*e(-2)^2)\ngarch 1 1 ; r\n"},
    {"ar1", "ar1 y 0 x1\n"},
    {"lad", "lad y 0 x1\n"},
    {"quantreg", "quantreg 0.25 y 0 x1\n"},
    {"quantreg over several quantiles", "matrix tau = {0.25, 0.5, 0.75}\nquantreg tau y 0 x1\n"},
    {"hsk", "hsk y 0 x1 x2\n"},
    {"nls", "scalar b0 = 0\nscalar b1 = 0\nnls y = b0 + b1*x1\nparams b0 b1\nend nls\n"},
    {"mle", "scalar a = 0\nscalar b = 0\n"
            "mle ll = d*(a+b*x1) - log(1+exp(a+b*x1))\n params a b\nend mle\n"},
    {"panel fixed effects", "nulldata 60\nsetobs 6 1:1 --stacked-time-series\nset seed 5\n"
                            "series x = normal()\nseries y = x + normal()\npanel y 0 x\n"},
};

} // namespace

TEST_F(ModelXmlTest, EveryEstimatorsModelComesBackFieldByField) {
  for (const EstimatorCase &c : ESTIMATORS) {
    SCOPED_TRACE(c.label);
    std::string script = c.script;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The garch and panel cases bring their own nulldata and run alone; the others get CROSS_DATA
    // in front.
    if (script.rfind("nulldata", 0) != 0) {
      script = CROSS_DATA + script;
    }
    ASSERT_EQ(run(script), 0) << out() << vemzo_errmsg_get();
    // Borrowed: the test does not free the last model, while the copy read back is its own to
    // free.
    Model *orig = get_last_model();
    ASSERT_NE(orig, nullptr);
    int err = 0;
    Model *back = round_trip(orig, MODEL_SAVE_IN_SESSION | MODEL_SAVE_LAST, &err);
    ASSERT_NE(back, nullptr) << vemzo_errmsg_get();
    expect_same_model(orig, back);
    // The printed form is a second check, which can reveal a difference in a member that
    // expect_same_model does not list.
    EXPECT_EQ(printed(orig), printed(back));
    vemzo_model_free(back);
    // The sub-sample case leaves its restriction in force. It is lifted only now, so that the
    // model was saved, read and printed under the sample it was estimated on.
    run("smpl --full\n");
  }
}

TEST_F(ModelXmlTest, NamesTestsTextsAndOddValuesSurvive) {
  ASSERT_EQ(run(std::string(CROSS_DATA) + "ols y 0 x1\n"), 0) << out();
  // Works on a copy because the members are overwritten below, and the last model should stay as
  // estimated.
  Model *m = vemzo_model_copy(get_last_model());
  ASSERT_NE(m, nullptr);
  // Angle brackets, the ampersand and both kinds of quotes have to be escaped in XML, and the
  // accented letters need the right encoding. The string is allocated because the model frees its
  // name.
  m->name = g_strdup("Model <\"A&B\"> 'één'");
  // XML 1.0 does not allow the \x01 character at all, and a parser turns a literal CR LF into LF,
  // so both have to be encoded in some way to come back unchanged.
  model_add_note(m, "line one\n\tline two\r\nwith a \x01 control byte");
  // Infinity and NaN have no ordinary decimal form, and the missing text must come back as NULL
  // and not as an empty string.
  model_add_test(m, "A test", "H0 & <more>", NULL, INFINITY, NAN);
  model_add_stat(m, "extra", -INFINITY, "text instead");
  m->coeffs[0] = 5e-324;    // the smallest subnormal
  m->std_errors[0] = -0.0;  // sign kept
  m->coeffs[1] = 0.1 + 0.2; // needs all 17 digits
  // The first byte is zero, so an item treated as a C string would come back empty; the length of
  // 3 has to travel with it.
  vemzo_model_set_data(m, "blob", g_memdup2("\x00\x01\xff", 3), MODEL_DATA_OTHER, 3);
  vemzo_model_set_int(m, "iters", 7);
  int err = 0;
  Model *back = round_trip(m, 0, &err);
  ASSERT_NE(back, nullptr) << vemzo_errmsg_get();
  expect_same_model(m, back);
  // -0.0 == 0.0 is true, so an ordinary comparison would not notice a lost sign.
  EXPECT_TRUE(std::signbit(back->std_errors[0]));
  vemzo_model_free(back);
  // A model that carries its own copy of the data cannot be saved yet: said, not dropped.
  m->estimation_dataset = dataset_copy(dset);
  // The serializer reports the error, so round_trip returns before it opens the file for reading.
  EXPECT_EQ(round_trip(m, 0, &err), nullptr);
  EXPECT_EQ(err, E_NOTIMP);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("not available yet"), std::string::npos);
  vemzo_model_free(m);
}

// Writing under a decimal-comma locale gives the same file.
TEST_F(ModelXmlTest, DecimalCommaLocaleWritesTheSameFile) {
  ASSERT_EQ(run(std::string(CROSS_DATA) + "ols y 0 x1 x2\n"), 0) << out();
  Model *m = get_last_model();
  int err = 0;
  std::string in_c, in_comma;
  // The reference text, written before the locale is touched.
  Model *b1 = round_trip(m, 0, &err, &in_c);
  ASSERT_NE(b1, nullptr);
  vemzo_model_free(b1);
  const char *locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"};
  // Copied into a string, because the storage setlocale returns can be overwritten by the next
  // call.
  std::string old = setlocale(LC_NUMERIC, nullptr);
  bool have = false;
  for (const char *l : locales) {
    // A locale that is not installed gives NULL and leaves the current one in place, so the loop
    // stops at the first that works, and the skip below has nothing to restore.
    if (setlocale(LC_NUMERIC, l) != nullptr) {
      have = true;
      break;
    }
  }
  if (!have) {
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
  char buf[16];
  // Formatted while the new locale is active but checked after the old one is back; it shows that
  // the comparison of the files was made under a real decimal comma.
  snprintf(buf, sizeof buf, "%.1f", 1.5);
  Model *b2 = round_trip(m, 0, &err, &in_comma);
  // Restored before the assertions: a fatal one returns at once and would leave the comma locale
  // to the tests that follow.
  setlocale(LC_NUMERIC, old.c_str());
  EXPECT_STREQ(buf, "1,5"); // the locale did change printf
  ASSERT_NE(b2, nullptr) << vemzo_errmsg_get();
  EXPECT_EQ(in_c, in_comma);
  expect_same_model(m, b2);
  vemzo_model_free(b2);
}

// A saved OLS fit of the Longley data still carries NIST's certified values.
TEST_F(ModelXmlTest, LongleyCertifiedValuesAfterTheRoundTrip) {
  nist::NistCase c;
  ASSERT_TRUE(nist::read_nist("Longley", c));
  const int n = static_cast<int>(c.cols[0].size());
  const int p = static_cast<int>(c.cols.size()); // y and 6 predictors
  std::string script = "nulldata " + std::to_string(n) + "\n";
  // Each column is passed as a row matrix, transposed by the trailing apostrophe into a column of
  // n values, and then assigned to a series: c0 becomes v0, the dependent variable, and c1 to c6
  // the predictors.
  for (int j = 0; j < p; j++) {
    script += "matrix c" + std::to_string(j) + " = {";
    for (int t = 0; t < n; t++) {
      char num[40];
      // Seventeen significant digits are enough to recover any double exactly, so the fit uses the
      // same data as were read from the file.
      snprintf(num, sizeof num, "%s%.17g", t ? ", " : "", c.cols[j][t]);
      script += num;
    }
    script += "}'\nseries v" + std::to_string(j) + " = c" + std::to_string(j) + "\n";
  }
  script += "ols v0 0 v1 v2 v3 v4 v5 v6\n";
  ASSERT_EQ(run(script), 0) << out() << vemzo_errmsg_get();
  int err = 0;
  Model *back = round_trip(get_last_model(), MODEL_SAVE_IN_SESSION, &err);
  ASSERT_NE(back, nullptr) << vemzo_errmsg_get();
  // The constant and six predictors. Fatal, because the loop below indexes seven entries.
  ASSERT_EQ(back->n_coeffs, 7);
  for (int i = 0; i < 7; i++) {
    // The reference is the certified value and not the original fit, so an error that both models
    // shared would still be noticed. The certified coefficients must be in the model's order,
    // constant first.
    EXPECT_GE(nist::lre(back->coeffs[i], c.beta[i]), 9) << "b" << i;
    EXPECT_GE(nist::lre(back->std_errors[i], c.se[i]), 9) << "se" << i;
  }
  EXPECT_GE(nist::lre(back->sigma, c.resid_sd), 9);
  EXPECT_GE(nist::lre(back->r_squared, c.rsq), 9);
  vemzo_model_free(back);
}

// A model file read against another dataset is refused with the reason.
TEST_F(ModelXmlTest, ModelForAnotherDatasetIsRefused) {
  ASSERT_EQ(run(std::string(CROSS_DATA) + "ols y 0 x1 x2\n"), 0) << out();
  std::string path = dir + "/model.1";
  // Written once while the original dataset is loaded; the loop below then replaces the dataset
  // and reads this same file.
  ASSERT_EQ(write_xml_file(
                path, [&](FILE *fp) { return vemzo_model_serialize(get_last_model(), 0, fp); }),
            0);
  // The first dataset has all the names the model uses but 50 observations in place of 80; the
  // second has the right length but too few series for the numbers in the model's list. The field
  // why is a part of the message that tells these reasons apart.
  struct Other {
    const char *data;
    const char *why;
  } cases[] = {
      {"nulldata 50\nseries y = normal()\nseries x1 = normal()\nseries x2 = normal()\n",
       "observations"},
      {"nulldata 80\nseries y = normal()\nseries x1 = normal()\n", "series number"},
  };
  for (const Other &o : cases) {
    SCOPED_TRACE(o.data);
    ASSERT_EQ(run(o.data), 0) << out();
    XmlFile f(path, "vemzo-model");
    ASSERT_EQ(f.err, 0);
    int err = 0;
    EXPECT_EQ(vemzo_model_from_XML(f.root, f.doc, dset, &err), nullptr);
    EXPECT_EQ(err, E_DATA);
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(o.why), std::string::npos) << vemzo_errmsg_get();
  }
}

// Damaged and hostile files: refused with a message, never a model.
TEST_F(ModelXmlTest, MalformedAndHostileFilesAreRefused) {
  // Ten observations, to agree with ok_attrs: sample 0 to 9 and full_obs 10. With the attributes
  // fitting the dataset, the element added after them is what gets a case refused.
  ASSERT_EQ(run("nulldata 10\nseries y = normal()\n"), 0);
  const std::string head = "<?xml version=\"1.0\"?>\n";
  // A complete set of attributes for a model with one coefficient. The huge-count case replaces
  // the 12 characters of n_coeffs="1" in a copy, so changing the spelling of that attribute here
  // breaks that case.
  const std::string ok_attrs =
      "id=\"1\" command=\"93\" options=\"0\" sample_first=\"0\" sample_last=\"9\" "
      "n_used_obs=\"10\" dataset_sample_first=\"0\" dataset_sample_last=\"9\" n_coeffs=\"1\" "
      "df_num=\"0\" resid_df=\"9\" has_const=\"1\" weight_var=\"0\" error=\"0\" full_obs=\"10\" "
      "chisq_test=\"0\" use_normal=\"0\" resampled=\"0\" error_ss=\"1\" total_ss=\"1\" "
      "r_squared=\"nan\" adj_r_squared=\"nan\" log_likelihood=\"nan\" aic=\"nan\" bic=\"nan\" "
      "hqc=\"nan\" durbin_watson=\"nan\" sigma=\"1\" ybar=\"0\" sdy=\"1\" fstat=\"nan\" "
      "rho=\"nan\"";
  // The cases go from text that is no usable XML to well-formed files whose contents contradict
  // themselves or the dataset, such as a count of 5 before a single number, or a mask of the right
  // length, 10, with a 2 among its digits.
  struct Bad {
    const char *label;
    std::string text;
  } cases[] = {
      {"external entity", head + "<!DOCTYPE m [<!ENTITY x SYSTEM "
                                 "\"file:///etc/passwd\">]>\n<vemzo-model>&x;</vemzo-model>"},
      {"entity expansion", head + "<!DOCTYPE m [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                                  "<vemzo-model>&b;</vemzo-model>"},
      {"not XML", "this is not a model"},
      {"cut short", head + "<vemzo-model " + ok_attrs + "><coeffs count=\"1\">1"},
      {"another root", head + "<vemzo-VAR/>"},
      {"missing attribute", head + "<vemzo-model id=\"1\"/>"},
      {"count that lies",
       head + "<vemzo-model " + ok_attrs + "><coeffs count=\"5\">1</coeffs></vemzo-model>"},
      {"wrong number of coefficients",
       head + "<vemzo-model " + ok_attrs + "><coeffs count=\"2\">1 2</coeffs></vemzo-model>"},
      {"residuals for another length",
       head + "<vemzo-model " + ok_attrs + "><uhat count=\"3\">1 2 3</uhat></vemzo-model>"},
      {"a number with a comma",
       head + "<vemzo-model " + ok_attrs + "><coeffs count=\"1\">1,5</coeffs></vemzo-model>"},
      {"huge coefficient count", head + "<vemzo-model " +
                                     std::string(ok_attrs).replace(ok_attrs.find("n_coeffs=\"1\""),
                                                                   12, "n_coeffs=\"2000000000\"") +
                                     "/>"},
      {"series beyond the dataset",
       head + "<vemzo-model " + ok_attrs + "><var_list count=\"3\">1 0 7</var_list></vemzo-model>"},
      {"millions of elements", head + "<vemzo-model>" +
                                   [] {
                                     // Builds 1,100,000 empty elements of four bytes each: a file
                                     // of about 4.4 MB that is modest in size but large in its
                                     // number of nodes.
                                     std::string s;
                                     for (int i = 0; i < 1100000; i++)
                                       s += "<a/>";
                                     return s;
                                   }() +
                                   "</vemzo-model>"},
      {"mask of another length",
       head + "<vemzo-model " + ok_attrs + "><submask length=\"3\">101</submask></vemzo-model>"},
      {"mask with other bytes", head + "<vemzo-model " + ok_attrs +
                                    "><submask length=\"10\">1012111111</submask></vemzo-model>"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.label);
    std::string path = dir + "/bad.xml";
    ASSERT_TRUE(write_text_file(path, b.text));
    XmlFile f(path, "vemzo-model");
    // A file may be refused at either of two stages. If opening already fails, there is no root to
    // read from, so the error and its message are checked here and the case ends.
    if (f.err) {
      EXPECT_EQ(f.err, E_DATA);
      EXPECT_TRUE(vemzo_errmsg_is_set());
      continue;
    }
    int err = 0;
    Model *m = vemzo_model_from_XML(f.root, f.doc, dset, &err);
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(err, 0);
    // Refusal at the second stage must also leave a message, not just an error code.
    EXPECT_NE(std::string(vemzo_errmsg_get()), "");
    // On the expected path m is NULL, so this relies on the function accepting that; it matters
    // only when a model was wrongly returned.
    vemzo_model_free(m);
  }
}
