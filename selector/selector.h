// The variable selector that specifies estimators and other list-based commands: its record,
// what the completion callbacks read from it, and the choices it remembers between openings.
#pragma once

#include <string>

// One selector: what its dialog assembled when the user pressed OK. Built by the selector
// dialog, read by completion callbacks through the accessors below.
struct Selector {
  int code = 0;               // CommandIndex the selector specifies
  std::string list;           // assembled list text (each item preceded by a blank)
  int opts = 0;               // OptionFlags chosen (bit 0 = option A)
  int error = 0;              // non-zero: assembling failed and was already reported
  void *data = nullptr;       // caller data given when the dialog was opened
  void *extra_data = nullptr; // see selector_get_extra_data
};

// Non-zero when assembling the command list failed; the callback then does nothing.
int selector_error(const Selector *sr);
// The assembled list text, or NULL when empty; owned by the selector.
const char *selector_list(const Selector *sr);
// The selector's command code; groupwise WLS (CMD_PANEL_WLS) and between (CMD_PANEL_B) panel
// models are reported as the panel command (CMD_PANEL).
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
