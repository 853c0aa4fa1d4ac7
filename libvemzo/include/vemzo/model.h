// The Model record of one estimated equation and its life cycle: allocation,
// reference counting, clearing and freeing. Estimators fill it.
#pragma once

struct Dataset;

// One estimated equation. Arrays are owned by the record (g_malloc'd).
struct Model {
  int id;               // model number, 0 until the model is numbered
  int command;          // CommandIndex of the estimator
  unsigned int options; // OptionFlags of the estimation
  int error;            // non-zero when the model is in error (33 cancelled)
  int has_const;        // 1 when the regressors include a constant
  int sample_first;     // first and last observation of the estimation
  int sample_last;      //   sample, 0-based, inclusive
  int n_used_obs;       // observations used
  char *sample_mask;    // sub-sample mask of the estimation sample, or NULL
  int n_coeffs;         // number of coefficients
  int resid_df;         // residual degrees of freedom
  double *coeffs;       // n_coeffs values, or NULL
  double r_squared;
  double log_likelihood;
  double info_criteria[3];     // Akaike, Bayesian, Hannan-Quinn
  Dataset *estimation_dataset; // the model's own dataset, or NULL (not owned)
  int refcount;                // references held; the record is freed when the last goes
};

// Object-type code of a Model for vemzo_object_ref / vemzo_object_unref.
constexpr int VEMZO_OBJ_MODEL = 1;

// A new empty model (NaN statistics, no coefficients) with no references.
// The caller owns it: free with vemzo_model_free, or take a reference with
// vemzo_object_ref and drop it with vemzo_object_unref. NULL when out of memory.
Model *vemzo_model_new(void);

// The working model of a program (the target of "clear" and of estimations
// run without a window); the same as vemzo_model_new. Free it with
// destroy_working_model.
Model *allocate_working_model(void);

// Frees the model's arrays and returns it to the empty state of
// vemzo_model_new, keeping its reference count.
void clear_model(Model *pmod);

// Frees the model and everything it owns, whatever its reference count. NULL is fine.
void vemzo_model_free(Model *pmod);

// Frees the working model (vemzo_model_free). NULL is fine.
void destroy_working_model(Model *pmod);

// Takes and drops a reference on a record of the given object type (1 Model;
// the other types arrive with their records and give E_INVARG until then);
// the record is freed when the last reference goes. 0 or E_INVARG.
int vemzo_object_ref(void *ptr, int type);
int vemzo_object_unref(void *ptr, int type);
