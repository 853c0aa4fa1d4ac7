// Lag preferences: which lags of each series (regressors, instruments, the dependent variable,
// a VAR's endogenous variables) enter a model, kept in one table for the whole run, and the
// lags dialog in which the user edits them.
#pragma once

typedef struct _GtkWidget GtkWidget;
struct Selector;

// The slot a preference belongs to.
enum LagContext {
  LAG_CTX_NONE = 0,
  LAG_CTX_X = -99,   // lags of regressors
  LAG_CTX_Y_X = -98, // lags of the dependent variable among the regressors
  LAG_CTX_W = -97,   // lags of instruments
  LAG_CTX_Y_W = -96, // lags of the dependent variable among the instruments
  LAG_CTX_VAR = -95  // lags of a VAR's endogenous variables (series -1)
};

enum LagPrefType : char {
  LAGPREF_NONE = 0,   // no lags
  LAGPREF_MINMAX = 1, // lags lmin to lmax
  LAGPREF_LIST = 2    // specific lags
};

// modify_lpref's fourth operation: append the lag lmin to the preference's list.
constexpr int LAGPREF_APPEND = 3;

// One series' lags in one context. A list never holds consecutive lags (that is a range) and is
// sorted ascending.
struct LagPreference {
  int v;               // series, -1 for the VAR lags or a dialog section's default
  signed char context; // LagContext
  char type;           // LagPrefType
  int lmin;
  int lmax;
  int *laglist; // count-first, owned; only for LAGPREF_LIST
};

// Switches for the dependent variable's lags among regressors (-98) and instruments (-96).
extern int y_x_lags_enabled;
extern int y_w_lags_enabled;

// ---- The table ----------------------------------------------------------------------------------

// Adds a preference for (v, context) and returns it (owned by the table), or NULL when memory
// runs out. LAGPREF_LIST gives an empty list preference; otherwise -98/-96 start as the range 1 to
// 1 and every other context as none.
LagPreference *lpref_add(int v, int context, int type);

// Sets pref to type (LAGPREF_NONE, LAGPREF_MINMAX with lmin/lmax, LAGPREF_LIST taking ownership of
// list) or appends lmin to its list (LAGPREF_APPEND). A consecutive list is stored as a range.
// 1 when the preference changed, 0 when it already held that.
int modify_lpref(LagPreference *pref, int type, int lmin, int lmax, int *list);

// Set one series' preference; *changed says whether the table changed. Defaults are never stored
// (0 to 0 for -99/-97, 1 to 1 for -98/-96 when the series has no preference). 0, or E_ALLOC with
// the table as it was. set_lag_prefs_from_list takes ownership of list.
int set_lag_prefs_from_minmax(int v, int lmin, int lmax, int context, int *changed);
int set_lag_prefs_from_list(int v, int *list, int context, int *changed);
int set_null_lagpref(int v, int context, int *changed);

// Appends one lag to the series' list preference, creating it: 0 or E_ALLOC.
int set_lag_pref_from_lag(int v, int lag, int context);

// Reads lag terms of a model's list into the table (Modify model): members that are lags of a
// parent series become the parent's lags in context (the dependent variable's in context + 1,
// which also switches those on) and the list is edited in place to hold the parents. *n counts
// the lag terms. 0 or E_ALLOC.
int set_lag_prefs_from_xlist(int *list, int y, int context, int *n);

// Replaces the table from a model of dependent variable y with regressor list xlist and
// instrument list zlist (either may be NULL); both lists are edited in place. 0 or E_ALLOC.
int set_lag_prefs_from_model(int y, int *xlist, int *zlist);

// Replaces the table from a VAR: its specific lag list (NULL for a plain order; copied) and its
// exogenous list (NULL for none; edited in place). 0 or E_ALLOC.
int set_lag_prefs_from_VAR(const int *laglist, int *exolist);

// Every list preference whose lags are consecutive becomes a range. 0.
int clean_up_model_prefs(void);

// Forgets every preference, leaving an empty table (the switches are left as they are).
void destroy_lag_preferences(void);

// The lags of v in context, with the defaults: *lmin/*lmax for a range, *laglist (the
// preference's own list, not a copy) for specific lags; all 0/NULL for none. sr (may be NULL)
// gives the VAR lag order for the default VAR range.
void get_lag_preference(int v, int *lmin, int *lmax, const int **laglist, int context,
                        const Selector *sr);

// The lags of v in context as a new count-first list (vemzo_list_free), or NULL for none.
int *get_lag_pref_as_list(int v, int context);

// 1 when a list row (v, lag) is a placeholder that is no entry of its own: any row of the
// current dependent variable, and rows beyond the first lag of a series with a preference.
int is_lag_dummy(int v, int lag, int context);

// Drops lag from the series' preference as its list row goes: 0 when dropped, 1 otherwise.
int remove_specific_lag(int v, int lag, int context);

// The VAR's specific lags (series -1, LAG_CTX_VAR) when they are a list, else NULL; not a copy.
const int *get_VAR_lags_list(void);
// When the VAR preference is a range, its largest lag becomes k.
void set_VAR_max_lag(int k);

// Number of preferences in the table (for callers that only need to know whether any exist).
int n_lag_preferences(void);

// The current dependent variable for is_lag_dummy and remove_specific_lag; by default the
// series in the open selector's entry. Tests may replace it (NULL restores the default).
void lagpref_set_depvar_reader(int (*reader)(void));

// ---- Selector side ------------------------------------------------------------------------------

// The switch of -98 or -96 (others are ignored / count as on).
void enable_lags_for_context(int context, int on);
int lags_enabled_for_context(int context);

// The LagContext of a selector list (locus 2 or 3), 0 when lags do not apply.
int sr_get_lag_context(const Selector *sr, int locus);

// Command-list text of series v's lags in context (" x(0 to -2)", " x(-1) x(-4)", " x"), a new
// g_malloc'd string, or NULL for nothing (the dependent variable without lags) or no memory.
char *get_lagpref_string(int v, int context, const Selector *sr);

// Number of laggable series in a list view; with values, their numbers are stored from
// values[*count] on and *count advances.
int get_laggable_vars(GtkWidget *view, int context, int *values, int *count);

// Rewrites the dependent variable's lag rows in the list of context (-96: rvars2, else rvars1);
// with remove, a dependent variable without lags loses its rows.
void maybe_insert_or_revise_depvar_lags(Selector *sr, int y, int context, int remove);

// "changed" of the dependent-variable entry: a chosen variable makes "lags..." sensitive.
void maybe_activate_depvar_lags(GtkWidget *entry, Selector *sr);

// "clicked" of every "lags..." button: runs the lags dialog (blocks until it closes).
void lags_dialog_driver(GtkWidget *button, Selector *sr);

// The lags dialog while it is open, else NULL (for callers that drive it, such as tests).
GtkWidget *lags_dialog_get_window(void);

// Packs the "Show lagged variables" check into Selector.vbox.
void unhide_lags_switch(Selector *sr);
// Its "toggled": refills the left list with or without lagged series.
void unhide_lags_callback(GtkWidget *check, Selector *sr);
