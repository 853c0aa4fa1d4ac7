// The choices the selector remembers between its dialogs for the whole run: the last
// dependent variable, lists, orders, extra variables and switches, and how they are cleared.
// Series are held by number; lists are count-first integer lists owned here (g_malloc'd).
#pragma once

#include "vemzo/dataset.h"

typedef struct _GtkWidget GtkWidget;
struct Selector;

extern int default_y; // dependent variable preset in the entry; -1 none
extern int *xlist;    // regressors of the last estimator (first right-hand list)
extern int *instlist; // second list of 10, 56, 137, 270, 271
extern int *veclist;  // endogenous list of 17, 18, 138, 141, 245
extern int *vecxlist; // exogenous list of 18, 138, 141, 245 (restricted part after the separator)
extern char *arlags;  // AR lags as typed (ARIMA and AR), or NULL
extern char *malags;  // MA lags as typed (ARIMA), or NULL
extern int arma_p, arma_q, arima_d;
extern int arma_P, arima_D, arma_Q;
extern int arma_const, arma_hessian, arima_xdiff, arma_x12;
extern int garch_p, garch_q, garch_const;
extern unsigned char dpd_p, dpd_2step, dpd_asy, dpd_dpd, dpd_coll;
extern int default_order; // lag order of VAR, VECM and ARCH (0 none)
extern int jrank;
extern int jcase;
extern int varconst, vartrend, want_seasonals;
extern int lovar, hivar;
extern int wtvar, censvar, offvar, y2var, selvar;
extern int np_xvar;
extern double tobit_lo, tobit_hi; // NaN: no bound
extern unsigned char lp_pvals;
extern int verbose;
extern int mds_order;
extern int mds_quad[4]; // MIDAS term defaults: minimum lag, maximum lag, type, parameters
extern char mds_listname[32];
extern char cluster_var[32];
extern OptionFlags model_opt; // options of the model being revised, only while its dialog is built

// Puts text (NULL or "" for none) into one of the remembered strings (arlags, malags).
void remembered_set_string(char **slot, const char *text);

// Resizes a remembered list to n terms (n < 1: none). The old members that fit are kept; new
// members are 0. Returns the list (NULL for none or out of memory).
int *remembered_resize_list(int **plist, int n);

// Resets the remembered set to its cleared values (arima_xdiff, arma_x12, want_seasonals,
// verbose and model_opt keep theirs), forgets the lag preferences and puts the iterations
// dialog's optimiser back to the library's preference; with an ARIMA selector open its
// order spins and lag entries show the reset values.
void clear_selector(void);

// The dialog's Clear button.
void clear_vars(GtkWidget *button, Selector *sr);

// Given the count-first list of series about to be deleted (or just deleted), clears the
// remembered set when any remembered series (in xlist, instlist, veclist, vecxlist, a single
// remembered variable, the preset series or a series with lag preferences) is at or above a
// deleted one: its number would name another series afterwards.
void maybe_clear_selector(const int *dlist);

// Session close: clears the set and destroys the open selector's window, if any.
void selector_cleanup(void);
