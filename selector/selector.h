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
// model (CMD_PANEL_B); for the Johansen test (CMD_COINT2) and VECM (CMD_VECM) the
// deterministic case is remembered (selector_remembered_det_case).
int selector_get_opts(const Selector *sr);
// The caller data given when the dialog was opened.
void *selector_get_data(const Selector *sr);
// Extra data chosen in the dialog (MIDAS terms, a lag criterion), or NULL; owned by it.
void *selector_get_extra_data(const Selector *sr);

// The deterministic case remembered for the next cointegration or VECM dialog (jcase of the
// remembered choices): 3 with option C (the core's restricted trend, crt), else 0 with N,
// else 1 with R, else 4 with T, else 2.
int selector_remembered_det_case(void);

// The next selection dialog starts with this series chosen (0 or less: none); the dialog
// takes it (and resets it to 0) when it opens.
void selector_set_varnum(int v);
int selector_get_varnum(void);
// Hands over the preset series and forgets it (0 when none).
int selector_take_presel(void);

// Updates an open model dialog's robust-errors control after the preferences
// changed; nothing while none is open.
void selector_register_hc_choice(void);

// The list of series chosen for saving or export: get hands it over (the caller g_frees it;
// NULL when nothing was chosen) and clears it; set keeps a copy (NULL or "" keeps none).
char *get_selector_storelist(void);
void set_selector_storelist(const char *s);

// ---- The dialogs ------------------------------------------------------------------

// The selector whose dialog is open (the full dialog or a one-list dialog), or NULL.
// Every dialog on the record goes through selector_init, which refuses a second one.
extern Selector *open_selector;

// Builds and shows the full model dialog for code ci, titled title, whose OK
// runs callback (see SelectorCallback); data is handed back by selector_get_data. When a
// selector is open already its window is presented and that selector returned unchanged.
// NULL when the record cannot be allocated ("Out of memory!" shown). The dialog owns the
// record: it is freed when the window is destroyed.
Selector *selection_dialog(int ci, const char *title, void *data, SelectorCallback callback);

// The estimator entry point of the menus: selection_dialog titled "vemzo: specify model"
// with do_model as callback.
Selector *modelspec_dialog(int ci);

// The (translated) title of an estimator code, or "" for any other code.
const char *estimator_label(int ci);
// The (translated) heading of a plot or ANOVA selection, or "" for any other code.
const char *selector_plot_label(int ci);

// A new record for a dialog builder (g_malloc'd: destroy_selector frees it once its window
// exists; before that the builder frees it with g_free). NULL after "Out of memory!".
Selector *selector_new(void);

// Fills a new record for code ci and makes its window: a plain top-level window given a
// dialog layout when plain_window is non-zero, else a dialog; transient for parent (NULL:
// the main window) and destroyed with it; sized by the height rule; "destroy" runs
// destroy_selector. For ARIMA the core's program state is pushed (flag SR_PUSHED_STATE).
// 0, or E_DATA (nothing made, the open selector presented) when a selector is open already:
// at most one selector exists, whichever dialog builds it. The caller owns sr until the
// window exists; from then on the window does.
int selector_init(Selector *sr, int ci, const char *title, SelectorCallback callback,
                  GtkWidget *parent, void *data, int plain_window);

// "destroy" handler of a selector's window: ends a nested main loop (SR_MODAL), pops the
// core's program state (SR_PUSHED_STATE), frees the record with its command list and extra
// data (never Selector.data) and clears open_selector.
void destroy_selector(GtkWidget *w, Selector *sr);

// "clicked" of Cancel: destroys the open selector's window.
void cancel_selector(GtkWidget *w, Selector *sr);

// Makes the open selector's window sensitive again (after the lags dialog).
void resensitize_selector(void);

// "destroy" handler of a selection started from a viewer: its menu bar becomes sensitive.
struct ViewerWindow;
void restore_vwin_menu(GtkWidget *w, ViewerWindow *vwin);

// The window of a selector, or NULL.
GtkWidget *selector_get_window(const Selector *sr);
// Non-zero when the command list holds the constant (" 0").
int selector_list_hasconst(const Selector *sr);
// The text of Selector.extra[0] when it is an entry (owned by the entry); otherwise a
// warning and NULL.
const char *selector_entry_text(const Selector *sr);
// The value of the lag-order spin (Selector.extra[0]); 0 when there is none.
int selector_get_VAR_order(const Selector *sr);

// Code sets of the dialog.
bool selector_is_estimator_code(int ci);
bool selector_is_depvar_code(int ci);
bool selector_is_lag_code(int ci);
// Non-zero when the dataset in use is a time series or a panel.
bool selector_ts_or_panel(void);

// The height rule: the dialog's base height in pixels before scaling for code ci on the
// dataset in use, and the height after scaling by scale and a font whose line is
// char_height pixels high, within half of screen_height.
int selector_base_height(int ci);
int selector_scaled_height(int base, double scale, int char_height, int screen_height);

// ---- Controls the dialog places (other modules call these) ----------------------------

// Builds the button row: Help (by code), Clear (clear_vars), Cancel, OK (selector_doit).
void build_selector_buttons(Selector *sr);

// Non-zero when an ARIMA difference order is chosen (non-seasonal, else seasonal).
int arima_selected(const Selector *sr);

// Applies one left-list row (series v named name) to the extra-variable entry
// (Selector.extra[0]) or to the third-variable entry (Selector.rvars1). The entry shows
// the name and carries v as object data "data". Named lists (v < 0) are ignored; the
// Heckit selection and second probit variables must be 0/1 (error box otherwise).
void real_set_extra_var(Selector *sr, int v, const char *name);
void real_set_third_var(Selector *sr, int v, const char *name);

// The series number an extra-series entry carries ("data"), or 0 when none.
int selector_entry_series(GtkWidget *entry);
