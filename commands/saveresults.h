// Keeping what result windows show: fitted values, residuals and scalar
// statistics of a model window, the model as a bundle, forecasts and their
// standard errors from a forecast window, and leverage values.
#pragma once

struct Model;
struct ViewerWindow;

// Save > Fitted values, Residuals, Squared residuals (code: MQ_YHAT, MQ_UHAT,
// MQ_UHAT2 of vemzo/model.h) of the model window vwin: asks for the series'
// name and description, adds or replaces the series and records "series NAME =
// $uhat" (and so on) under the model's number. A model that carries its own
// dataset cannot save into the one in use: error 2 is shown and returned.
// Returns 0 (also when the user cancelled) or the error code (shown).
int save_fit_resid(ViewerWindow *vwin, int code);

// Save > a scalar statistic (MQ_ESS ... MQ_TRSQ) or the model as a bundle
// (MQ_BUNDLE): asks for the name (proposed "ess_2" and so on), adds the user
// variable and records "scalar NAME = $ess" (or "bundle NAME = $model") under
// the model's number. Any other code does nothing. Returns 0 (also on cancel)
// or the error code (shown).
int add_model_stat(Model *pmod, int code, ViewerWindow *vwin);

// The accessor word ("$ess"), description and value of a statistic code of
// add_model_stat; false for a code that is not a scalar statistic.
bool model_stat_info(const Model *pmod, int code, const char **accessor, const char **descrip,
                     double *value);

// Forecast window, "add to dataset" (code 83: the forecasts) or "SaveSderr"
// (84: their standard errors): asks for the name and description, adds the
// series and records the forecast line under the model's number.
int add_fcast_data(ViewerWindow *vwin, int code);

// "Add to dataset" of a Mahalanobis-distances window: asks for the name (proposed "mdist")
// and description, adds or replaces the series and records "mahal LIST --save". A window
// without its distances shows "Error adding variables". Returns 0 (also on cancel) or the
// error code (shown).
int add_mahalanobis_data(ViewerWindow *vwin);

// "Add to dataset" of a principal-components window: adds the scores of the components whose
// eigenvalue exceeds the mean (PC1, PC2 ...; series of those names are replaced) and, when
// any were added, records "pca LIST --save" ("--save-all" when every component was).
// Returns 0 or the error code (shown).
int add_pca_data(ViewerWindow *vwin);

// "Add to dataset" of a loess or Nadaraya-Watson window: asks for the name (proposed
// "loess_fit" or "nw_fit") and description, adds or replaces the fitted series and records
// the formula that makes it. Returns 0 (also on cancel) or the error code (shown).
int add_nonparam_data(ViewerWindow *vwin);

// Codes of add_fcast_data.
constexpr int FCAST_SAVE_FORECAST = 83;
constexpr int FCAST_SAVE_SDERR = 84;

// OK function of the model window's "vemzo: add var" edit dialog: runs the
// formula with the window's model as the one its accessors ($uhat, $coeff
// ...) read, records it under the model's number and shows what it made. A
// formula that fails keeps the dialog open with the generator's diagnosis.
struct EditDialog;
typedef struct _GtkWidget GtkWidget;
void do_model_genr(GtkWidget *button, EditDialog *ed);

// Save > Define new variable...: the edit dialog "vemzo: add var" over the
// model window, handing the formula to do_model_genr.
void model_genr_dialog(ViewerWindow *vwin);
