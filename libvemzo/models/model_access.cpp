// The language's view of the last model ($coeff, $uhat, $model...): the
// accessor provider of the formula generator, the model as a bundle, and
// fitted values or residuals as a new series.
#include <vemzo/model.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/modeldata.h>
#include <vemzo/uservar.h>

#include "libvemzo/genr/genr_internal.h"

namespace {

// A k x 1 column of the n values x (NULL when x is NULL).
Matrix *column_of(const double *x, int n) {
  // A model without coefficients (n = 0) is treated like a missing array. matrix_out then reports
  // an error for the NULL, while bundle_put_matrix leaves the key out.
  if (x == nullptr || n < 1) {
    return nullptr;
  }
  Matrix *m = vemzo_matrix_alloc(n, 1);
  if (m != nullptr) {
    memcpy(m->val, x, sizeof(double) * static_cast<size_t>(n));
  }
  return m;
}

// The model's residuals or fitted values as a copy of dset->obs_count
// values; checks that the dataset still has the length of estimation.
int full_series(const Model *pmod, const Dataset *dset, const double *src, const char *what,
                double **out) {
  *out = nullptr;
  // The message names the quantity as the user typed it, because model_genr_accessor passes the
  // accessor name as what.
  if (src == nullptr || pmod->full_obs < 1) {
    vemzo_errmsg_sprintf("%s: not available for this model", what);
    return E_BADSTAT;
  }
  // The model's series are indexed by dataset observation over the full length, not over the
  // estimation sample, so the total lengths are compared. A model with full_obs = 100 and a
  // dataset cut to 80 observations gives E_DATA. Without this check a series of the wrong length
  // would reach the dataset.
  if (dset == nullptr || dset->obs_count != pmod->full_obs) {
    vemzo_errmsg_sprintf("%s: the dataset has %d observations now, the model was estimated on "
                         "%d; restore the sample of the model first",
                         what, dset != nullptr ? dset->obs_count : 0, pmod->full_obs);
    return E_DATA;
  }
  *out = static_cast<double *>(g_try_malloc(sizeof(double) * static_cast<size_t>(pmod->full_obs)));
  if (*out == nullptr) {
    return E_ALLOC;
  }
  // The caller gets its own block and may change it, as get_fit_or_resid does when it squares
  // residuals.
  memcpy(*out, src, sizeof(double) * static_cast<size_t>(pmod->full_obs));
  return 0;
}

// Common exit for the scalar accessors. A statistic that does not apply is held in the Model as
// NAN, and here it becomes E_BADSTAT instead of reaching the user as a number. out is written only
// on success.
int scalar_out(double x, const char *name, GenrAccessorValue *out) {
  if (!std::isfinite(x)) {
    vemzo_errmsg_sprintf("%s: not available for this model", name);
    return E_BADSTAT;
  }
  out->type = TYPE_SCALAR;
  out->x = x;
  return 0;
}

// Passes the matrix pointer on in out without copying it. A NULL from column_of can mean an absent
// array or a failed allocation, and both end as E_BADSTAT.
int matrix_out(Matrix *m, const char *name, GenrAccessorValue *out) {
  if (m == nullptr) {
    vemzo_errmsg_sprintf("%s: not available for this model", name);
    return E_BADSTAT;
  }
  out->type = TYPE_MATRIX;
  out->m = m;
  return 0;
}

// A value that is NaN or infinite leaves no key behind, so code reading the bundle has to test for
// the key and not for NaN.
void bundle_put_scalar(Bundle *b, const char *key, double x) {
  if (std::isfinite(x)) {
    vemzo_bundle_set_scalar(b, key, x);
  }
}

void bundle_put_matrix(Bundle *b, const char *key, Matrix *m) {
  if (m != nullptr) {
    b->items[key] = genr::Value::matrix(genr::wrap_matrix(m));
  }
}

// Copies x[0] to x[n - 1] into a vector shared with the bundle, so the entry does not depend on
// the model's array afterwards. x must not be NULL; bundle_from_model tests that before each call.
void bundle_put_series(Bundle *b, const char *key, const double *x, int n) {
  auto v = std::make_shared<std::vector<double>>(x, x + n);
  b->items[key] = genr::Value::series(std::move(v));
}

} // namespace

// Resolves one $name against the last model and puts the typed result in out. The model is looked
// up first, so with no usable model the answer is E_NOMODEL whatever the name. Matrices, series
// and bundles in out are built for this call, and a non-zero return means that out holds no
// result.
int model_genr_accessor(void *, const char *name, const Dataset *dset, GenrAccessorValue *out) {
  const Model *pmod = get_last_model();
  if (pmod == nullptr || pmod->error != 0) {
    return E_NOMODEL;
  }
  if (name == nullptr || out == nullptr) {
    return E_INVARG;
  }
  *out = GenrAccessorValue{};
  const std::string s = name;
  const int k = pmod->n_coeffs;
  if (s == "$coeff") {
    return matrix_out(column_of(pmod->coeffs, k), name, out);
  }
  if (s == "$stderr") {
    return matrix_out(column_of(pmod->std_errors, k), name, out);
  }
  if (s == "$vcv") {
    return matrix_out(vemzo_model_get_vcv(pmod, dset), name, out);
  }
  if (s == "$uhat" || s == "$yhat") {
    double *x = nullptr;
    // x is a fresh copy, so out->series can keep it without tying the value to the life of the
    // model. On failure x stays NULL and the code from full_series goes back unchanged.
    int err = full_series(pmod, dset, s == "$uhat" ? pmod->uhat : pmod->yhat, name, &x);
    if (!err) {
      out->type = TYPE_SERIES;
      out->series = x;
    }
    return err;
  }
  if (s == "$ess")
    return scalar_out(pmod->error_ss, name, out);
  if (s == "$rsq")
    return scalar_out(pmod->r_squared, name, out);
  if (s == "$adjrsq")
    return scalar_out(pmod->adj_r_squared, name, out);
  if (s == "$sigma")
    return scalar_out(pmod->sigma, name, out);
  if (s == "$lnl")
    return scalar_out(pmod->log_likelihood, name, out);
  if (s == "$aic")
    return scalar_out(pmod->info_criteria[0], name, out);
  if (s == "$bic")
    return scalar_out(pmod->info_criteria[1], name, out);
  if (s == "$hqc")
    return scalar_out(pmod->info_criteria[2], name, out);
  if (s == "$ybar")
    return scalar_out(pmod->ybar, name, out);
  if (s == "$rho") {
    // the AR coefficient of a model with autoregressive errors, else the
    // first-order autocorrelation of the residuals
    if (pmod->ar_info != nullptr && pmod->ar_info->arlist != nullptr &&
        pmod->ar_info->arlist[0] > 0 && pmod->ar_info->rho != nullptr)
      return scalar_out(pmod->ar_info->rho[0], name, out);
    // model_fill_from_ols stores NAN here for data that are not time series or have gaps, so such
    // a model answers with E_BADSTAT.
    return scalar_out(pmod->rho, name, out);
  }
  // The product n times R-squared: 50 observations and an R-squared of 0.12 give 6. A NAN
  // R-squared carries through the product and ends as an error.
  if (s == "$trsq")
    return scalar_out(pmod->n_used_obs * pmod->r_squared, name, out);
  // The degrees of freedom are an integer and cannot be NAN themselves, so a model without
  // coefficients is given NAN here to make scalar_out refuse it. $T and $ncoeff use the same
  // device.
  if (s == "$df")
    return scalar_out(k > 0 ? pmod->resid_df : NAN, name, out);
  if (s == "$T")
    return scalar_out(pmod->n_used_obs > 0 ? pmod->n_used_obs : NAN, name, out);
  if (s == "$ncoeff")
    return scalar_out(k > 0 ? k : NAN, name, out);
  if (s == "$model") {
    int err = 0;
    Bundle *b = bundle_from_model(pmod, dset, &err);
    if (b == nullptr) {
      // bundle_from_model normally sets a code along with a NULL; E_ALLOC is the fallback that
      // keeps a NULL bundle from being returned as success.
      return err ? err : E_ALLOC;
    }
    out->type = TYPE_BUNDLE;
    out->b = b;
    return 0;
  }
  // Names that match nothing above end here too, with the same message and code as a statistic the
  // model lacks.
  vemzo_errmsg_sprintf("%s: not available for this model", name);
  return E_BADSTAT;
}

// Collects the model in a new bundle that the caller receives. What the model lacks is left out
// instead of failing the whole call, so apart from a missing or failed model a gap shows only as
// an absent key. err may be NULL.
Bundle *bundle_from_model(const Model *pmod, const Dataset *dset, int *err) {
  if (err != nullptr) {
    *err = 0;
  }
  if (pmod == nullptr || pmod->error != 0) {
    if (err != nullptr) {
      *err = E_NOMODEL;
    }
    return nullptr;
  }
  Bundle *b = vemzo_bundle_new();
  const int k = pmod->n_coeffs;
  bundle_put_matrix(b, "coeff", column_of(pmod->coeffs, k));
  bundle_put_matrix(b, "stderr", column_of(pmod->std_errors, k));
  bundle_put_matrix(b, "vcv", vemzo_model_get_vcv(pmod, dset));
  bundle_put_scalar(b, "ID", pmod->id);
  bundle_put_scalar(b, "ci", pmod->command);
  vemzo_bundle_set_string(b, "command", model_estimator_name(pmod));
  bundle_put_scalar(b, "ncoeff", k);
  bundle_put_scalar(b, "T", pmod->n_used_obs);
  // Observations count from 0 inside the library and from 1 in the language: a sample of 0 to 99
  // is stored as t1 = 1 and t2 = 100.
  bundle_put_scalar(b, "t1", pmod->sample_first + 1);
  bundle_put_scalar(b, "t2", pmod->sample_last + 1);
  bundle_put_scalar(b, "df", pmod->resid_df);
  bundle_put_scalar(b, "dfn", pmod->df_num);
  bundle_put_scalar(b, "ess", pmod->error_ss);
  bundle_put_scalar(b, "tss", pmod->total_ss);
  bundle_put_scalar(b, "rsq", pmod->r_squared);
  bundle_put_scalar(b, "adjrsq", pmod->adj_r_squared);
  bundle_put_scalar(b, "sigma", pmod->sigma);
  bundle_put_scalar(b, "lnl", pmod->log_likelihood);
  bundle_put_scalar(b, "aic", pmod->info_criteria[0]);
  bundle_put_scalar(b, "bic", pmod->info_criteria[1]);
  bundle_put_scalar(b, "hqc", pmod->info_criteria[2]);
  bundle_put_scalar(b, "ybar", pmod->ybar);
  bundle_put_scalar(b, "sdy", pmod->sdy);
  bundle_put_scalar(b, "dw", pmod->durbin_watson);
  bundle_put_scalar(b, "rho", pmod->rho);
  // The overall test statistic goes under one of two keys, chosen by chisq_test, so a bundle
  // filled here has "chisq" or "fstat" but not both. Models from model_fill_from_ols use "fstat".
  if (std::isfinite(pmod->fstat)) {
    vemzo_bundle_set_scalar(b, pmod->chisq_test ? "chisq" : "fstat", pmod->fstat);
  }
  const char *dv = vemzo_model_get_depvar_name(pmod, dset);
  if (dv != nullptr && *dv != '\0') {
    vemzo_bundle_set_string(b, "depvar", dv);
  }
  if (pmod->name != nullptr) {
    vemzo_bundle_set_string(b, "name", pmod->name);
  }
  if (pmod->vcv_name != nullptr) {
    vemzo_bundle_set_string(b, "vcvtype", pmod->vcv_name);
  }
  if (k > 0) {
    // The array needs vemzo_array_destroy as its deleter, which std::make_shared cannot take,
    // hence the explicit shared_ptr.
    auto arr = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
    arr->elem_type = TYPE_STRING;
    for (int i = 0; i < k; i++) {
      char buf[VNAMELEN];
      arr->items.push_back(genr::Value::string(vemzo_model_get_param_name(pmod, dset, i, buf)));
    }
    genr::Value v;
    v.type = TYPE_ARRAY;
    v.array = std::move(arr);
    b->items["parnames"] = std::move(v);
  }
  // the series only while the dataset has the length of estimation
  if (dset != nullptr && pmod->full_obs > 0 && dset->obs_count == pmod->full_obs) {
    // A changed dataset length is no error here, unlike for $uhat and $yhat: the bundle is still
    // returned, without the two series.
    if (pmod->uhat != nullptr) {
      bundle_put_series(b, "uhat", pmod->uhat, pmod->full_obs);
    }
    if (pmod->yhat != nullptr) {
      bundle_put_series(b, "yhat", pmod->yhat, pmod->full_obs);
    }
  }
  return b;
}

// Returns a new array of full_obs values to be released with g_free, or NULL on failure. name,
// when given, must have room for VNAMELEN bytes, and *label receives a newly allocated string, or
// NULL on failure. name is left untouched when the call fails.
double *get_fit_or_resid(const Model *pmod, const Dataset *dset, int code, char *name, char **label,
                         int *err) {
  int e = 0;
  double *x = nullptr;
  if (label != nullptr) {
    *label = nullptr;
  }
  if (pmod == nullptr) {
    e = E_NOMODEL;
  } else if (code == MQ_UHAT || code == MQ_UHAT2) {
    e = full_series(pmod, dset, pmod->uhat, "$uhat", &x);
    if (!e && code == MQ_UHAT2) {
      // The squaring works on the copy from full_series, so the model keeps its residuals.
      // Observations outside the sample stay NAN.
      for (int t = 0; t < pmod->full_obs; t++) {
        x[t] *= x[t];
      }
    }
  } else if (code == MQ_YHAT) {
    e = full_series(pmod, dset, pmod->yhat, "$yhat", &x);
  } else {
    vemzo_errmsg_set("This quantity is not available for the model");
    e = E_BADSTAT;
  }
  if (!e) {
    // Other codes have already failed above, so the last case can only be MQ_UHAT2. Model 3 gives
    // the names uhat3, yhat3 and usq3.
    const char *stem = code == MQ_UHAT ? "uhat" : code == MQ_YHAT ? "yhat" : "usq";
    if (name != nullptr) {
      g_snprintf(name, VNAMELEN, "%s%d", stem, pmod->id);
    }
    if (label != nullptr) {
      *label = code == MQ_UHAT   ? g_strdup_printf("residual from model %d", pmod->id)
               : code == MQ_YHAT ? g_strdup_printf("fitted value from model %d", pmod->id)
                                 : g_strdup_printf("squared residual from model %d", pmod->id);
    }
  }
  if (err != nullptr) {
    *err = e;
  }
  return x;
}

// Replaces the model's coefficients, standard errors and covariance matrix by copies. The old
// arrays are freed before anything is copied, so coef, se and vcv must not point into the same
// model. coef and se need nc values each.
void model_set_coefficients(Model *pmod, int nc, const double *coef, const double *se,
                            const double *vcv) {
  g_free(pmod->coeffs);
  g_free(pmod->std_errors);
  g_free(pmod->covariance_data);
  // g_new returns NULL for a count of 0, so at least one element is requested. The pointers then
  // stay non-NULL, and print_coeff_table still sees that standard errors exist.
  pmod->coeffs = g_new(double, nc > 0 ? nc : 1);
  pmod->std_errors = g_new(double, nc > 0 ? nc : 1);
  // Cleared at once so that a call without vcv does not leave the freed pointer in the model.
  pmod->covariance_data = nullptr;
  std::copy(coef, coef + nc, pmod->coeffs);
  std::copy(se, se + nc, pmod->std_errors);
  if (vcv != nullptr) {
    // The matrix is stored as a full square, not as a triangle: nc = 3 takes 9 values from vcv.
    pmod->covariance_data = g_new(double, nc > 0 ? nc * nc : 1);
    std::copy(vcv, vcv + static_cast<size_t>(nc) * nc, pmod->covariance_data);
  }
}
