// The model window's Tests and Analysis handlers: each reads the model from
// the window, asks for its parameters where there are any, runs the core's
// test, shows the result in a child window of the model window, records the
// equivalent command under the model's number and, for tests kept with the
// model, appends the new test to the model window's text.
#pragma once

typedef struct _GtkAction GtkAction;
typedef void *gpointer;

// Each handler is a GtkAction "activate" handler whose data is the model
// window (ViewerWindow with a Model as data); the action's name picks the
// variant where one handler serves several items.

// "White", "WhiteSquares", "BreuschPagan", "Koenker", "Groupwise",
// "modtest:s", "modtest:l", "modtest:c", "modtest:d".
void do_modtest(GtkAction *action, gpointer data);
// "modtest:h": ARCH, lag order from a spin dialog.
void do_arch(GtkAction *action, gpointer data);
// "modtest:a": autocorrelation, lag order from a spin dialog (panel data: none).
void do_autocorr(GtkAction *action, gpointer data);
// "modtest:n" (normality of the residual) and "bds" (the BDS dialog on the residual).
void do_resid_freq(GtkAction *action, gpointer data);
// "dwpval": the Durbin-Watson statistic's exact p-value.
void do_dwpval(GtkAction *action, gpointer data);
// "reset": RESET with its variant chosen in a radio dialog, or all three variants.
void do_reset(GtkAction *action, gpointer data);
// "chow", "qlrtest", "cusum", "cusum:r" (OLS models only).
void do_chow_cusum(GtkAction *action, gpointer data);
// "panspec": panel specification tests.
void do_panel_tests(GtkAction *action, gpointer data);
// "Collinearity": variance inflation factors and the BKW diagnostics.
void do_collin(GtkAction *action, gpointer data);
// "Leverage": leverage, influence and DFFITS of each observation.
void do_leverage(GtkAction *action, gpointer data);
