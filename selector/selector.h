// The variable selector that specifies estimators and other list-based commands: its record,
// what the completion callbacks read from it, and the choices it remembers between openings.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

struct Selector;
// The caller's completion callback: reads the result through the accessors below and returns
// 0 to close the dialog, non-zero to keep it open for correction.
typedef int (*SelectorCallback)(Selector *sr);

// Bits of Selector.flags.
enum SelectorFlags {
  SR_MODAL = 1 << 0,        // a nested main loop runs until the dialog is destroyed
  SR_PUSHED_STATE = 1 << 1, // the core library's program state was pushed (ARIMA)
  SR_HIDE_LAGS = 1 << 2,    // lagged series are hidden from the left list
  SR_EXCLUDE_LIST = 1 << 3, // a list definition that excludes series
};

// One selector dialog and what it assembled when the user pressed OK. At most one exists at
// a time (the full dialog and the one-list dialogs together); it is allocated by the dialog
// builders and freed by destroy_selector when its window goes.
struct Selector {
  GtkWidget *parent = nullptr;      // window the dialog is transient for (NULL: the main window)
  GtkWidget *dlg = nullptr;         // the dialog window
  GtkWidget *vbox = nullptr;        // receives the dialog's rows
  GtkWidget *action_area = nullptr; // the button box at the foot
  GtkWidget *lvars = nullptr;       // available series (locus 1)
  GtkWidget *lvars2 = nullptr;      // MIDAS series groups (locus 4), MIDAS only
  GtkWidget *table = nullptr;       // left list | middle buttons | right-hand places
  GtkWidget *depvar = nullptr;      // dependent variable (or first variable) entry
  GtkWidget *rvars1 = nullptr;      // regressors / selected series (locus 2), or a third entry
  GtkWidget *rvars2 = nullptr;      // instruments / exogenous series (locus 3)
  GtkWidget *default_check = nullptr;
  GtkWidget *add_button = nullptr;
  GtkWidget *remove_button = nullptr;
  GtkWidget *lags_button = nullptr;
  GtkWidget *hess_button = nullptr;  // ARMA: covariance from the Hessian
  GtkWidget *x12a_button = nullptr;  // ARMA: estimate through X-13ARIMA
  GtkWidget *xdiff_button = nullptr; // ARIMA: difference the independent variables
  GtkWidget *hccb = nullptr;         // robust-covariance control
  GtkWidget *extra[8] = {};          // command-specific controls, by code
  int ci = 0;                        // CommandIndex the selector specifies
  int flags = 0;                     // SelectorFlags
  int active_var = 0;                // series of the row last activated in the left list
  int error = 0;                     // non-zero: assembling failed and was already reported
  int n_left = 0;                    // rows in the left list
  int row = 0;                       // next free row of table
  int n_rows = 1;                    // rows that table has
  int opts = 0;                      // OptionFlags chosen (bit 0 = option A)
  char *cmdlist = nullptr;           // the assembled command list (owned, g_malloc'd)
  size_t cmdsize = 0;                // bytes allocated for cmdlist
  size_t cmdlen = 0;                 // length of the text in cmdlist
  void *data = nullptr;              // caller data, not owned
  void *extra_data = nullptr;        // owned block chosen beside the list (g_malloc'd)
  SelectorCallback callback = nullptr;
};

// Non-zero when assembling the command list failed; the callback then does nothing.
int selector_error(const Selector *sr);
// The assembled list text, or NULL when empty; owned by the selector.
const char *selector_list(const Selector *sr);
// The selector's command code (Selector.ci); groupwise WLS (CMD_PANEL_WLS) and between
// (CMD_PANEL_B) panel models are reported as the panel command (CMD_PANEL).
int selector_code(const Selector *sr);
// The options chosen; adds F for fixed-effects logit (CMD_FE_LOGISTIC) and B for the between
// model (CMD_PANEL_B); for the cointegration test (CMD_COINT2) and VECM (CMD_VECM) the
// deterministic case is remembered.
int selector_get_opts(const Selector *sr);
// The caller data given when the dialog was opened.
void *selector_get_data(const Selector *sr);
// Extra data chosen in the dialog (MIDAS terms, a lag criterion), or NULL; owned by it.
void *selector_get_extra_data(const Selector *sr);

// The deterministic case remembered for the next cointegration or VECM dialog: 0 with
// option N, 1 with R, 2 by default, 3 with A, 4 with T.
int selector_remembered_det_case(void);

// The next selection dialog starts with this series chosen (0 or less: none).
void selector_set_varnum(int v);
int selector_get_varnum(void);

// Updates an open model specification dialog's robust-errors control after the preferences
// changed; nothing while none is open.
void selector_register_hc_choice(void);

// The list of series chosen for saving or export: get hands it over (the caller g_frees it;
// NULL when nothing was chosen) and clears it; set keeps a copy (NULL or "" keeps none).
char *get_selector_storelist(void);
void set_selector_storelist(const char *s);

// The series numbers remembered from earlier selections (for tests and the dialog).
void selector_remember_series(int v);
// Given a count-first list of deleted series, forgets the remembered choices (and the preset
// series) when any remembered number is at or above a deleted one.
void maybe_clear_selector(const int *dlist);
