// The windows of a VAR, a VECM or a system of equations: their menus (tests,
// residual saves, data displays, forecasts, responses and decompositions as
// text and plots, roots, error-correction plots, VECM matrices, LaTeX), the
// re-check of the sample on each click into the menu bar, and the Cholesky
// ordering list that the response and decomposition dialogs share.
#pragma once

#include <gtk/gtk.h>

struct Matrix;
struct VarSystem;
struct ViewerWindow;

// Builds the menu bar of a system window (role 133, 138 or 141) whose data is
// its EquationSystem or VarSystem, and packs it. The window keeps the
// reference its creator handed it with the record (dropped when the window
// goes). A window without a record gets File and Edit only.
void add_system_ui_to_vwin(ViewerWindow *vwin);

// Fills the Tests, Save, Analysis, Graphs and LaTeX menus of a system window
// by its kind, its number of equations and the dataset.
void add_system_menu_items(ViewerWindow *vwin, int role);

// "button-press-event" of a VAR or VECM window's menu bar: greys the items a
// sub-sample the VAR cannot follow breaks (warning "dataset is subsampled"
// when that state begins) and restores them after. Always FALSE.
gboolean check_VAR_menu(GtkWidget *w, GdkEventButton *event, gpointer vwin);

// Action callbacks; data is the ViewerWindow. Each one checks that the window
// still holds an estimated record.
void system_test_call(GtkAction *action, gpointer vwin);
void system_data_callback(GtkAction *action, gpointer vwin);
void system_forecast_callback(GtkAction *action, gpointer vwin);
void VAR_model_data_callback(GtkAction *action, gpointer vwin);
void impulse_plot_call(GtkAction *action, gpointer vwin);
void multiple_irf_plot_call(GtkAction *action, gpointer vwin);
void FEVD_plot_call(GtkAction *action, gpointer vwin);
void VAR_roots_plot_call(GtkAction *action, gpointer vwin);
void combined_EC_plot_call(GtkAction *action, gpointer vwin);
void system_resid_plot_call(GtkAction *action, gpointer vwin);
void system_resid_mplot_call(GtkAction *action, gpointer vwin);
void VECM_add_matrix(GtkAction *action, gpointer vwin);
void add_system_resid(GtkAction *action, gpointer vwin);
void VECM_add_EC_data(GtkAction *action, gpointer vwin);

// The impulse-response options dialog: horizon, bootstrap check, confidence
// level (1 - *alpha), replications and band style, and the ordering list when
// ordvec is given. On OK *horizon, *bootstrap and (only with the check on)
// *alpha and *iters are written; returns 0. Cancelled: *horizon 0 and a
// negative result; -1 also when no dialog could be made or the data are too
// short for a horizon of 2 (error 45 shown).
int impulse_response_setup(VarSystem *var, Matrix *ordvec, int *horizon, int *bootstrap,
                           double *alpha, int *iters, int *bars, GtkWidget *parent);

// Adds the "Cholesky ordering:" list to dlg's content area; the list rewrites
// ordvec (a 1 x n vector of positions) in place as rows are moved.
void dialog_add_order_selector(GtkWidget *dlg, VarSystem *var, Matrix *ordvec);

// A copy of the system's Cholesky ordering, else the natural order 0..n-1 as a
// 1 x n vector; NULL for n of 1 or less. The caller owns it.
Matrix *cholesky_order_vector(const VarSystem *var);

// Hands ordvec to the system when it differs from the natural order, else
// frees it and clears the system's ordering.
void apply_cholesky_ordering(VarSystem *var, Matrix *ordvec);
