// Turning a selector's choices into the command list its callback consumes: the widgets are
// read into a plain state record first, and the list, the option letters and values and the
// remembered choices are assembled from that record.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
struct Selector;

// One MIDAS term as handed to the callback in Selector.extra_data (an array of n_terms).
struct MidasTermSpec {
  int n_terms;        // number of terms, the same in every element
  char list_name[32]; // named list forming the term, empty for a run of series
  int series;         // anchor series, 0 when the term is a named list
  int n_periods;      // number of high-frequency series in the term
  int term_type;      // parameterization code
  int min_lag;
  int max_lag;
  int n_params;
};

// What a command-specific control held when OK was pressed.
enum class ControlKind { none, entry, spin, combo, check };

struct ControlState {
  ControlKind kind = ControlKind::none;
  bool sensitive = true;
  std::string text; // entry text, or the combo's active text
  double value = 0; // spin value
  int active = -1;  // combo's active entry
  bool checked = false;
  int series = 0; // series attached to an entry (object data "data")
};

// One row of a right-hand list: series (0 the constant), lag, name, VECM status ("U"/"R").
struct ListRowState {
  int v = 0;
  int lag = 0;
  std::string name;
  std::string status;
  bool placeholder = false; // a lag row that is no entry of its own
  int lag_context = 0;      // LagContext of the list: the series' lag preference gives its terms
};

// One row of the MIDAS term list.
struct MidasRowState {
  int series = 0; // first series, -1 for a named list
  int m = 0;
  std::string name;
  int min_lag = 0;
  int max_lag = 0;
  int type = 0;
  int n_params = 0;
};

// Everything the assembly reads, taken from the dialog's widgets by selector_doit.
struct SelectorState {
  int structure = 0; // Dataset.structure of the data in use
  bool has_depvar = false;
  int depvar = -1; // series named in the dependent-variable entry, -1 none
  bool has_default_check = false;
  bool default_active = false;
  ControlState extra[8];
  bool rvars1_entry = false;   // the first right-hand slot is an entry (plots, ANOVA)
  int rvars1_entry_series = 0; // its series, 0 when empty
  bool has_rvars1 = false;     // a list
  std::vector<ListRowState> rows1;
  bool has_rvars2 = false;
  bool rvars2_status = false; // the list has the restriction column
  std::vector<ListRowState> rows2;
  std::vector<MidasRowState> midas;
  bool hess_present = false;  // the ARIMA Hessian check exists ...
  bool hess_sensitive = true; // ... and can be changed
  bool hccb_present = false;
  bool hccb_sensitive = false;
  int hccb_active = 0;     // active entry when it is a combo
  bool cluster_on = false; // the robust control asks for clustering
};

// A message the assembly wants shown, in order.
enum class CmdlistMessageKind { warning, error, core_error, nomem };

struct CmdlistMessage {
  CmdlistMessageKind kind;
  std::string text; // empty for core_error (the core's own text for code) and nomem
  int code = 0;
};

// Assembles sr->cmdlist, sr->opts, option values, sr->extra_data and the remembered set from
// state, against dset. Sets sr->error on refusal; what must be shown goes to msgs. Returns
// sr->error. Does not run the callback.
int assemble_cmdlist(Selector *sr, const SelectorState &state, std::vector<CmdlistMessage> *msgs);

// The OK handler: reads the widgets, assembles, shows the messages, and runs the callback
// when nothing failed; destroys the dialog when the callback returns 0.
void selector_doit(GtkWidget *button, Selector *sr);

// Reads a selector's widgets into a state record.
void read_selector_state(const Selector *sr, SelectorState *state);

// Appends text to sr->cmdlist, growing it as needed. When growing fails the list keeps its
// old text, sr->error becomes E_ALLOC and every later append does nothing. 0 or E_ALLOC.
int add_to_cmdlist(Selector *sr, const char *text);

// Appends prefix (when not NULL) and the series text of v.
int cmdlist_append_series(Selector *sr, const char *prefix, int v);

// Writes prefix and the series text of v (its name, or its number for the constant, numbers
// out of range and codes that list numbers) into buf of size bytes.
void print_list_element(int ci, char *buf, size_t size, const char *prefix, int v);

// Formats a typed AR or MA lag list into *out ("0 ", "name ", "{1 4} "). The numbers must be
// integers of 1 or more: otherwise E_DATA with *out untouched.
int arma_lag_string(std::string *out, const char *text);

// Count-first list (g_malloc'd) of the 1-based positions of '1' in mask; n is the initial size.
int *lag_list_from_mask(const char *mask, int n);

// Non-zero for the codes whose first list holds regressors (remembered in xlist).
int cmdlist_takes_regressors(int ci);

// Tests only: the reallocation the command list grows by (NULL restores g_try_realloc).
void cmdlist_set_realloc(void *(*fn)(void *, size_t));
