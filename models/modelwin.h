// The window of an estimated single-equation model: the printed model with its File, Edit,
// Tests, Save, Graphs, Analysis and LaTeX menus, the sensitivity of their items by model type
// and dataset, the re-check of the dataset's sample on each click into the menu bar, and the
// model window's own callbacks (copy, save, close, equation view, special plots, outcome
// probabilities, X-12-ARIMA output). The LaTeX-program test and the TeX-equation option are
// shared with the system windows; the Save menu of bundle windows lives here too.
#pragma once

#include <gtk/gtk.h>

#include "vemzo/dataset.h"

struct Model;
struct PrintBuffer;
struct ViewerWindow;

// Shows the printed model prn in a model window (role 185) titled title (NULL: "vemzo: model
// N"), with its menus read from the installation's ui/vemzomodel.xml. Takes over prn (destroyed
// in every path) and the caller's reference on pmod (the window holds it and drops it when it
// is destroyed; dropped at once when no window can be made). Returns the window or NULL. A
// missing or unreadable menu file gives the error box "building menus failed" and a window
// with its text but no menus.
ViewerWindow *view_model(PrintBuffer *prn, Model *pmod, const char *title);

// Non-zero when a LaTeX program (the "latex" setting) can be run; asked once per run.
int latex_is_ok(void);

// Forgets the answer of latex_is_ok so that the next call (or the next model window) asks
// again: for a changed "latex" setting.
void latex_check_reset(void);

// The option word for TeX equations of model windows: 0 (standard errors) or option T
// (t-ratios). Shared by every model window.
OptionFlags get_tex_eqn_opt(void);

// "changed" callback of the TeX-equation radios: option T when current's value is non-zero,
// else 0.
void set_tex_eqn_opt(GtkRadioAction *action, GtkRadioAction *current, gpointer vwin);

// "button-press-event" handler of a model window's menu bar: re-checks the dataset and its
// sample against the model and sets the items that depend on them; may offer to restore the
// model's sample. Always FALSE, so that the click reaches the menu.
gboolean check_model_menu(GtkWidget *widget, GdkEventButton *event, gpointer vwin);

// Offers to restore the sample of the model (or system) of vwin: 1 when the dataset's sample
// was changed to the model's, 0 when the user answered No or restoring failed (the error has
// been shown, and a sub-sample in force before the attempt is put back). Closing the question
// counts as No.
int maybe_set_sample_from_model(ViewerWindow *vwin);

// The first and last observation of the estimation range of a window's record: for role 185
// the model's dataset sample range (returns 0), for 138/141 and 133 the VAR's or system's
// range (returns that call's result); any other role returns 0 and writes nothing.
int model_get_t1_t2(void *ptr, int role, int *t1, int *t2);

// Action callbacks of the model window (data is the ViewerWindow).
void model_copy_callback(GtkAction *action, gpointer vwin);   // copy through the format dialog
void model_output_save(GtkAction *action, gpointer vwin);     // save through the format dialog
void close_model(GtkAction *action, gpointer vwin);           // closes the window
void window_print_action(GtkAction *action, gpointer vwin);   // prints the window's text
void model_revise_callback(GtkAction *action, gpointer vwin); // "Modify model..."
void text_eqn_callback(GtkAction *action, gpointer vwin);     // "View as equation"
void midas_plot_callback(GtkAction *action, gpointer vwin);
void arma_spectrum_callback(GtkAction *action, gpointer vwin);
void mnl_probs_callback(GtkAction *action, gpointer vwin);
void x12_output_callback(GtkAction *action, gpointer vwin);
void tau_plot_call(GtkAction *action, gpointer vwin);

// "changed" callback of the Separation radios: the chosen dummy (0 none) into
// vwin->active_var.
void plot_dummy_call(GtkRadioAction *action, GtkRadioAction *current, gpointer vwin);

// A new popup menu for the Save button of a bundle window: "Save text..." and "Save bundle to
// session as icon" (recorded with the window as "SaveAsIcon").
GtkWidget *make_bundle_save_menu(ViewerWindow *vwin);

// 1 when the model window offers the model's plain-text equation (least squares and its
// relatives, logit, probit, tobit, panel, LAD for one quantile), else 0.
int text_equation_ok(const Model *pmod);

// Prints the estimated equation as plain text: rows of at most 5 terms, each followed by the
// standard errors (option T: the t-ratios) in parentheses under its coefficients, then the
// observation count and R-squared (or the log-likelihood). Returns 0.
int text_print_equation(const Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Sets the sensitivity of the Tests, Save, Graphs and Analysis items of a model window from
// its model and the global dataset, as at build time (check_model_menu later adjusts the
// sample-dependent ones).
void model_menu_state(ViewerWindow *vwin);
