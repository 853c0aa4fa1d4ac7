// Estimator-specific controls of the model dialog: order and rank spins, extra-series rows,
// tobit bounds, quantiles and smoother controls, the ARMA and GARCH blocks, the robust-covariance
// button, the iteration controls, the regularised least-squares block, and the hooks through
// which a new series or a changed HC preference reaches an open dialog.
#pragma once

#include <gtk/gtk.h>

struct Bundle;
struct EditDialog;
struct Selector;

// ---- Small helpers of the dialog -------------------------------------------------------------

// Gives a widget that no label names a name for assistive technology.
void sr_accessible_name(GtkWidget *w, const char *name);
// A label aligned to the start of its row.
GtkWidget *sr_left_label(const char *text);

// ---- Rows of the selector's table ----------------------------------------------------------

// The lag order (maximum lag for VAR lag selection) and, with n 1 (VECM), the cointegration
// rank: spins in Selector.extra[0] and [1], placed in the right column. The order's upper
// bound is 36 on more than 71 observations, else half of them, but never below its lower
// bound; a sample too short for even the lower bound gets an insensitive spin and a tooltip
// saying so. Insensitive while the lags dialog holds a specific VAR lag list.
void lag_order_spin(Selector *sr, int n);

// The order spin of ARCH, dynamic panel and MIDAS regression in Selector.extra[0]. The range
// never inverts: an upper bound below the lower is raised to it.
void AR_order_spin(Selector *sr);

// "value-changed" of the lag-order spin: in a VAR dialog whose spin is sensitive the value
// becomes the maximum lag of a range-type VAR lag preference.
void lag_order_sync(GtkSpinButton *spin, Selector *sr);

// The extra-series entry (weight, selection, upper-bound, offset, censoring, second
// dependent, independent variable or plot Y variable) with its optional label and Choose
// button, in Selector.extra[0], prefilled from the remembered series of the code.
void extra_var_box(Selector *sr, const char *label);

// A "Choose" button (middle column) and a series entry (right column), under a label
// (label not NULL) or under the multiple-plot axis combo (multiplot non-zero); chooser is the
// button's "clicked" handler (Selector as data). A spacer row follows unless chooser is
// set_third_var_callback. Returns the entry, which carries the series number as object
// data "data".
typedef void (*ChooserCallback)(GtkWidget *button, Selector *sr);
GtkWidget *entry_with_label_and_chooser(Selector *sr, const char *label, int multiplot,
                                        ChooserCallback chooser);

// A row box holding a new entry of at most 31 characters, 18 wide, packed to expand and
// fill; *pentry gets the entry.
GtkWidget *name_entry_in_hbox(GtkWidget **pentry);

// "clicked" of the Choose buttons: real_set_extra_var (real_set_third_var) for each selected
// row of the left list.
void set_extra_var_callback(GtkWidget *button, Selector *sr);
void set_third_var_callback(GtkWidget *button, Selector *sr);

// Tobit's "left bound" and "right bound" entries (Selector.extra[0], [1]): the remembered
// bounds printed "%g", "NA" when missing or infinite.
void tobit_bounds(Selector *sr);

// Quantile regression's quantiles combo with entry (Selector.extra[0]), text "0.5".
void quantiles_combo(Selector *sr);

// Loess: polynomial order, bandwidth and robust-weights check (Selector.extra[1..3]).
// Nadaraya-Watson: automatic or user bandwidth (spin in Selector.extra[1]) and the
// leave-one-out check (Selector.extra[2]).
void loess_controls(Selector *sr);
void nadarwat_controls(Selector *sr);

// The multiple-plot axis combo and the label of the list whose heading follows it.
extern GtkWidget *multiplot_menu;
extern GtkWidget *multiplot_label;
// "changed" of the axis combo: the list heading reads "X-axis variables" while the combo shows
// "Y-axis variable", "Y-axis variables" while it shows "X-axis variable".
void flip_multiplot_axis(GtkComboBox *box, Selector *sr);

// ---- ARMA and GARCH ----------------------------------------------------------------------

// The ARMA block of ARIMA and ARIMA lag selection (orders, specific lags, seasonal row on data
// of frequency above 1) and the GARCH block, packed into Selector.vbox.
void arma_block(Selector *sr);
void garch_block(Selector *sr);

// "value-changed" of the difference spins: "Difference the independent variables"
// (Selector.xdiff_button) is sensitive only with a difference order and a regressor.
void arima_callback(GtkSpinButton *spin, Selector *sr);
// "toggled" of the AR (MA) "specific lags" check: checked, the order spin is insensitive and
// the lag entry sensitive; unchecked, the reverse.
void toggle_p(GtkToggleButton *check, Selector *sr);
void toggle_q(GtkToggleButton *check, Selector *sr);
// "toggled" of "Use X-12-ARIMA" (Selector.x12a_button): while on, the Hessian check is
// insensitive and the differencing check on and insensitive; off, the differencing check is
// sensitive only with a difference order.
void x12a_vs_native_opts(GtkToggleButton *button, Selector *sr);
// "changed" of the ARMA estimator combo: unless X-12-ARIMA is on, the Hessian check is
// sensitive only for "Exact Maximum Likelihood".
void arma_estimator_switch(GtkComboBox *combo, Selector *sr);
// The row label of the ARMA block: "Non-seasonal", "Seasonal", "Orders" for index 0, 1, 2
// ("Maxima" for index 2 in ARMA lag selection).
GtkWidget *arma_aux_label(int ci, int i);
// "value-changed" of the GARCH spins: p + q above 5 lowers the other spin by one; p > 0 with
// q 0 sets q to 1.
void garch_spin_check(GtkSpinButton *spin, Selector *sr);

// ---- Robust covariance ---------------------------------------------------------------------

// "clicked" of the HC button (Selector.hccb): the cluster dialog on cross-section data for
// codes that can cluster, else the HCCME preferences page.
void hc_config(GtkWidget *button, Selector *sr);
// Non-zero when w is the sensitive HC button labelled "Cluster" and cluster_var names a series.
int cluster_option_is_active(GtkWidget *w);

// ---- Iteration controls --------------------------------------------------------------------

// "clicked" of the preferences button beside the ARMA estimator combo (combo: that combo,
// which carries the Selector as object data "selector"): the iteration dialog on the
// optimiser of the chosen estimator, whose OK stores limit and tolerance in the library's
// BHHH or BFGS settings, and with L-BFGS-B its memory, setting or clearing option L. With
// button NULL only the remembered optimiser is reset (2 when the library prefers L-BFGS-B,
// else 1).
void call_iters_dialog(GtkWidget *button, GtkWidget *combo);
// The optimiser last chosen: 0 BHHH, 1 BFGS, 2 L-BFGS-B.
int selector_iters_optim(void);

// ---- Multiple precision ---------------------------------------------------------------------

// "changed" of the multiple-precision bits combo: 256 doubled once per entry index into the
// library's bits setting.
void gui_set_mp_bits(GtkComboBox *combo, gpointer data);

// ---- Regularised least squares --------------------------------------------------------------

// The block of the regularised least-squares dialog (estimator, alpha, single or multiple
// lambda, cross-validation and folds, "Advanced..."), packed into Selector.vbox, its
// controls in Selector.extra[0..5], initial values from the remembered settings.
void build_pelka_block(Selector *sr);
// A remembered integer (double) setting of the block, or its default.
int pelka_int_default(const char *key);
double pelka_scalar_default(const char *key);
// "changed" of the estimator combo; "toggled" of the multiple-lambda radio; "clicked" of
// "Advanced...".
void pelka_estim_switch(GtkComboBox *combo, Selector *sr);
void xvalidation_ok(GtkToggleButton *button, Selector *sr);
void call_pelka_advanced(GtkWidget *button, Selector *sr);
// Replaces the remembered settings with those of the block's controls as read when OK was
// pressed (extra: the eight Selector.extra controls): "gui", the estimator ("ridge" or
// "alpha"; nothing for LASSO), "lfrac" or "nlambda", cross-validation with its folds, and
// from the advanced settings "timer", "ccd" and, with cross-validation, "use_1se", "seed"
// and "no_mpi". 0, or E_ALLOC (the old settings kept).
struct ControlState;
int pelka_fill_bundle(const ControlState *extra);
// The remembered settings (owned here), NULL before the first dialog built the block.
Bundle *selector_get_pelka_bundle(void);

// ---- New series ---------------------------------------------------------------------------

// "clicked" of "New variable": the formula dialog, whose OK (do_selector_genr) makes the series.
void new_var_callback(GtkWidget *button, Selector *sr);
// OK of that dialog: runs the formula ("series ..." unless it is a full generate command or a
// special word) and lists the new series in the dialog.
void do_selector_genr(GtkWidget *button, EditDialog *ed);
// The newest count series, each one the left list's filter accepts, appended to the left list.
void selector_register_genr(int count, Selector *sr);

// Forgets the state kept across dialogs (the optimiser, the regularised least-squares
// settings); for session close.
void estcontrols_cleanup(void);
