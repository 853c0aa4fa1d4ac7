// The dialogs that make new series from existing ones: percent changes,
// 100-based index values, panel time and cross-sectional means, and temporal
// disaggregation. Each writes a "series" line, runs it and logs it.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

struct Dataset;

// ---- Command builders (no GTK) ------------------------------------------------

// Frequency choices of the percent-change dialog.
enum PcChoice { PC_PERIOD = 0, PC_ANNUALIZED = 1, PC_YEAR_ON_YEAR = 2 };

// The percent-change line for new series name from series x: choice as
// PcChoice (0 without frequency radios), logs non-zero for log changes, pd
// the data frequency (used by choices 1 and 2).
std::string pc_change_line(const char *name, const char *x, int choice, int logs, int pd);

// The index-values line "series NAME=100*X/X[LABEL]" with the base
// observation's label quoted by the command layer (quote_command_text), so
// that any label reads back as the same observation. false (and *line empty,
// the reason in the core's error state) when the label cannot be quoted.
bool index_values_line(const char *name, const char *x, const char *base_label, std::string *line);

// The panel-mean line: "series NAME=pxmean(X)" (cross non-zero) or
// "series NAME=pmean(X)".
std::string panel_mean_line(const char *name, const char *x, int cross);

// An automatic name: prefix, "_" and the first 28 characters of the series
// name ("pc_" + 28 gives 31).
std::string auto_series_name(const char *prefix, const char *series);

// The automatic names for the series of list (count-first IDs in dset), one
// per entry: a name that an earlier result of the same run, or a series of
// the list itself (read by a later line), already takes gets a number suffix
// ("_2", "_3"...) in place of its last characters, so two results never
// share a name. Whether a name replaces an existing series is the caller's
// question (gui_validate_varname).
std::vector<std::string> auto_series_names(const char *prefix, const int *list,
                                           const Dataset *dset);

// What the tdisagg dialog chose, for the line builder.
struct TdisaggChoice {
  std::string output;      // the new series' name
  std::string series;      // the low-frequency series' name
  int factor;              // disaggregation factor
  int aggtype;             // 0 sum, 1 avg, 2 first, 3 last
  bool regression;         // regression based (else Denton)
  int reg_method;          // 0 Chow-Lin, 1 Fernandez
  int det;                 // 0 none, 1 constant, 2 constant plus trend
  std::string covariate;   // regression covariate, "" for none
  int denton_method;       // 0 proportional, 1 additive
  std::string preliminary; // Denton preliminary series, "" for constant
  bool plot;
  bool verbose; // regression results (regression based only)
};

// The options bundle text "_(aggtype=..., method=..., ...)" of a choice.
std::string tdisagg_options(const TdisaggChoice &c);

// "series OUT = tdisagg(Y, X or null, F, OPTIONS)".
std::string tdisagg_line(const TdisaggChoice &c);

// Reads x[t1..t2] in blocks of k observations from t1 (never past n - 1,
// the dataset's last observation), stopping at the first block that fails:
// 0 when every block holds one value repeated (missing values allowed after
// a block's first), 2 when a block holds two different values, E_MISSDATA
// when a block starts with a missing value. t1 > t2 gives 0.
int td_pattern(const double *x, int t1, int t2, int k, int n);

// The disaggregation factor of series v of dset: from its source frequency
// when it has one, else from the repetition of its values over the sample
// (a monthly series with quarterly values gives 3). 0 with *err set when it
// cannot be found: 2 for a series of the dataset's own frequency, else the
// core's code (E_MISSDATA: a block starts with a missing value).
int tdisagg_factor(const Dataset *dset, int v, int *err);

// ---- Dialogs -------------------------------------------------------------------

// flag 0: the percent-change dialog, 1: the index dialog, for series v.
void single_percent_change_dialog(int v, int flag);

// The same for the series selected in the main window (nothing without a
// selection).
void multi_percent_change_dialog(int flag);

// The dialogs over a count-first series list; nothing opens while another
// blocking dialog is open or the dataset is locked (the lock's message
// shown). The dialog closes once every line has run.
void percent_change_dialog(const int *list);
void index_values_dialog(const int *list);

// The time mean (cross 0) or cross-sectional mean (cross 1) of series v
// (not while the dataset is locked).
void panel_mean_dialog(int v, int cross);

// Temporal disaggregation of series v (not while the dataset is locked); a
// clear error and no dialog when its factor cannot be found or is 1.
void tdisagg_dialog(int v);

// Packs "Enter name for new variable\n(max. 31 characters)" and an entry
// holding PREFIX_ and the first 28 characters of the series name, selected,
// into box; returns the entry.
GtkWidget *new_varname_entry(GtkWidget *box, const char *series, const char *prefix);

// The entry's trimmed text when it is a usable series name (checked as a
// typed name: an existing series is replaced only after the overwrite
// question); otherwise NULL with the focus back in the entry, after the
// refusal's message ("You must give a name for the new variable" when it is
// blank). New string (g_free).
char *entry_get_vname(GtkWidget *dlg, GtkWidget *entry);

// Main-window action handlers of "pcdiff", "idxvals" and "tdisagg".
void pcdiff_callback(GtkAction *action, gpointer data);
void idxvals_callback(GtkAction *action, gpointer data);
void tdisagg_callback(GtkAction *action, gpointer data);
