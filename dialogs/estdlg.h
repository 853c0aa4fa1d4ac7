// Estimators' sub-dialogs (robust standard errors, MIDAS terms, the
// regularised least-squares options, iteration control) and the output layout
// dialogs (model table options, TeX table formats, script output policy).
// Every dialog here is blocking and returns DIALOG_CANCELLED (-1) when it is
// cancelled, closed or refused because another blocking dialog is open; its
// controls write into the caller's variables as they change unless said
// otherwise. midas_term_dialog is declared in dialogs/dialogs.h.
#pragma once

#include <string>

#include <gtk/gtk.h>

typedef unsigned int OptionFlags;
struct Bundle;
struct ViewerWindow;

// Robust standard errors: a radio "Select from Regular HCCME options" (or
// "QML" when regular is 0) and a radio "Cluster by" beside an entry showing
// cluster_name (a buffer of at least 32 bytes); "Cluster by" starts chosen
// when opt has option C and the name is not empty. OK with "Cluster by"
// needs the name of a series other than the constant, of at most 31
// characters (a longer name is refused, never cut); the dialog stays open
// on a refusal. Returns 1 with the name copied into cluster_name, 0 for the
// first radio, or -1.
int hc_config_dialog(char *cluster_name, OptionFlags opt, int regular, GtkWidget *parent);

// The number of parameters a MIDAS term of parameterization ptype over the
// lags minlag..maxlag has when the type fixes it (*fixed set to true): 1 for
// the one-parameter beta (5), 2 and 3 for the normalized betas (2, 3), the
// number of lags for U-MIDAS (0), at most 10. For the types that leave it to
// the user (1, 4) *fixed is false and current comes back.
int midas_term_nparm(int ptype, int minlag, int maxlag, int current, bool *fixed);

// The advanced options of regularised least squares on the bundle's members
// "lccd", "rccd", "use_1se", "set_seed", "seed", "timer" and "no_mpi"; the
// bundle is changed only on OK ("seed" only while its box is ticked).
void pelka_advanced_dialog(Bundle *params, GtkWidget *parent);

// Splits a convergence tolerance for display as mantissa "E-" exponent, the
// mantissa in [1, 10) to two decimals (1e-7: 1 and 7; 1.81899e-12: 1.81899
// and 12; 0.001: 1 and 3; 0.5: 5 and 1). Returns false, with 1 and 7, for a
// tolerance that is not a positive finite number.
bool tolerance_split(double tol, double *mantissa, int *exponent);
// The tolerance mantissa × 10^-exponent, read back from its text as the C
// locale writes it (2.5 and 8: 2.5e-08).
double tolerance_merge(double mantissa, int exponent);

// Iteration controls of an optimizer (*optimizer 0 BHHH, 1 BFGS, 2
// L-BFGS-B): the iteration limit and, for BFGS, the L-BFGS-B choice (which
// sets *optimizer to 2 or 1) and its memory size are written as they change;
// the tolerance only by OK, and only when the user changed what the dialog
// showed (an untouched tolerance comes back exactly as it was, whatever its
// size). At most one is open: a second call raises it and returns -1.
// Returns 0 on OK, or -1.
int iter_control_dialog(int *optimizer, int *max_iter, double *tolerance, int *lbfgs_memory,
                        GtkWidget *parent);

// Model table options: column headings (0 numbers, 1 Roman numerals, 2
// letters, 3 model names), the bracketed statistic (0 standard errors, 1
// t-statistics), p-values and asterisks (0/1), the number of figures and
// its kind (*format 'g' significant figures, 'f' decimal places). "Reset"
// returns them all to the standard choices. Returns 0 on OK, or -1.
int model_table_dialog(int *heading, int *bracketed, int *pvalues, int *asterisks, int *figures,
                       char *format, GtkWidget *parent);

// One column of a TeX coefficient table as the TeX format dialog shows it.
struct TexColumnChoice {
  bool shown; // the coefficient's column is always shown
  int digits; // 0 to 15
  char kind;  // 'f' decimal places, 'g' significant figures
};
// The digits and kind a column format shows ("%.3g": 3 and 'g'; "" or a
// format without '.': 4 and 'f').
TexColumnChoice tex_column_choice(const char *fmt);
// The format string of four columns (coefficient, standard error, t-ratio,
// p-value) as set_tex_param_format takes it: "%.4f||%.2g|%.3f".
std::string tex_format_string(const TexColumnChoice cols[4]);

// The Tabular options action of model windows (data: the ViewerWindow):
// standard or custom number formats of TeX coefficient tables, stored in the
// core library on OK; Cancel changes nothing.
void tex_format_dialog(GtkAction *action, gpointer data);

// The script output policy (1 replace, 2 add, 3 new window) after the output
// policy dialog gave choice (-1 when refused or closed) with current policy
// current in force: choice + 1, else current, or 1 when current is 0.
int output_policy_from_choice(int current, int choice);
// The output policy question shown (in_window: asked from the output window
// itself); returns the chosen index 0 to 2, or -1 when another blocking
// dialog is open or the dialog was closed.
int real_output_policy_dlg(int current, int in_window, GtkWidget *parent);
