// Modify model: an estimated model's specification is loaded into the remembered choices of
// the model dialog, which then reopens for it, filled from the model.
#pragma once

struct Dataset;
struct Model;
struct VarSystem;
struct ViewerWindow;

// Loads how the single-equation model pmod, estimated on dset, was specified into the
// remembered set (selector/remembered.h): dependent variable, regressors, second lists, orders,
// extra series, bounds, lag preferences and model_opt (the options the dialog presets while
// it is built; the caller resets it to 0 once the dialog exists). Returns the code of the
// dialog to open, which may differ from Model.command (quantile regression for a LAD model
// estimated by quantile, the count-data dialog for Poisson and negative binomial, ordered and
// multinomial logit, LIML and GMM, the panel variants ...). Returns 0, loading nothing, for
// the nonlinear estimators (GMM, MLE, NLS), whose own editor reopens instead, and for a NULL
// model.
int remember_model_spec(const Model *pmod, const Dataset *dset);

// Loads a VAR or VECM into the remembered set: constant, trend and seasonals, robust option
// (model_opt R), endogenous and exogenous lists, lag preferences and order; for a VECM also
// its rank and deterministic case, the order raised by 1 (the dialog asks for the order of
// the differences' representation plus one). Returns CMD_VAR or CMD_VECM, or 0 for anything
// else.
int remember_var_spec(const VarSystem *var);

// "Modify model" of a model window (role 185: the model dialog, or the nonlinear editor), a
// VAR or VECM window (roles 138, 141: the VAR or VECM dialog, whose OK estimates the system)
// or a system window (role 133). What cannot be reopened yet says so in a message box.
// model_opt is 0 afterwards.
void selector_from_model(ViewerWindow *vwin);
