// Blocking dialogs that ask a model window or a data action for an observation, a range or a
// count: the Chow-test split, the forecast range with its method and plot settings, and the
// number of observations to add. They build no command; their callers run it.
#pragma once

#include <gtk/gtk.h>

struct Model;
struct Dataset;
typedef unsigned int OptionFlags;

// Bits of the forecast flags (the core's forecast_options_for_model) the forecast dialog reads.
enum FcastFlags : int {
  FC_AUTO_OK = 0x1,      // the automatic choice is available
  FC_DYNAMIC_OK = 0x2,   // dynamic forecasting is available
  FC_ADDOBS_OK = 0x4,    // observations may be added (read by the forecast handler)
  FC_INTEGRATE_OK = 0x8, // the dependent variable is a plain difference: offer its level
  FC_MEAN_OK = 0x10      // offer the interval for actual or mean Y
};

// Forecast methods returned by forecast_dialog.
enum FcastMethod { FC_AUTO = 0, FC_DYNAMIC = 1, FC_STATIC = 2, FC_KSTEP = 3 };

// The Chow dialog "vemzo: Chow test": *split_obs holds the proposed split observation on
// entry (t1_min..t1_max) and receives the chosen one at OK; *dummy_id receives the ID of the
// chosen 0/1 series, or 0 when the split observation is to be used (left alone when the
// dataset has no dummies). With opt given, "Test a subset of regressors" toggles L in *opt.
// 0 on OK, -1 when cancelled (or another blocking dialog is open).
int chow_dialog(int t1_min, int t1_max, int *split_obs, int *dummy_id, OptionFlags *opt,
                GtkWidget *parent);

// The forecast dialog "vemzo: forecast": *t1 and *t2 are the proposed range on entry and
// receive the chosen one at OK; *k (may be NULL) the step of the recursive forecast; *pre_n the
// number of pre-forecast observations to plot; *conf (may be NULL) the confidence level; *gopt
// the plot options (I, H, L, F, M), changed live. pmod may be NULL. Returns the method
// (FcastMethod) or -1 when cancelled.
int forecast_dialog(int t1_min, int t1_max, int *t1, int t2_min, int t2_max, int *t2, int *k,
                    int pre_min, int pre_max, int *pre_n, int flags, OptionFlags *gopt,
                    double *conf, Model *pmod, GtkWidget *parent);

// The forecast range of a bundle forecast: the out-of-sample range, or the estimation sample
// after a question when there is none. 0 to go ahead, -1 when cancelled or refused.
int simple_forecast_dialog(int *t1, int *t2, GtkWidget *parent);

// "Add observations": the number to add (1 to 10000), or -1 when cancelled. blurb may be NULL.
// For a panel dataset with panel > 0 and panel_dim given, *panel_dim receives 0 (add units)
// or 1 (add periods).
int add_obs_dialog(const char *blurb, int panel, int *panel_dim, GtkWidget *parent);

// One open range dialog: the dialog, its observation buttons and the caller's slots.
struct RangeSetting {
  GtkWidget *dialog = nullptr;
  GtkAdjustment *start_adj = nullptr, *end_adj = nullptr;
  GtkWidget *start_button = nullptr, *end_button = nullptr;
  GtkWidget *combo = nullptr;
  GtkAdjustment *pre_adj = nullptr; // the forecast dialog's pre-forecast spin
  Model *model = nullptr;
  int *t1_out = nullptr, *t2_out = nullptr;
  int proposed_t1 = 0;
  GtkWidget *obs_label = nullptr; // how many observations the range holds; NULL without one
  int show_markers = 0;           // the label also names the range's first and last observation
  int opt = 0;                    // 64: the range counts panel groups
  GtkWidget *entry = nullptr;     // the restriction dialog's condition
  void *caller_data = nullptr;    // what the opener handed in
};

// ---- Sample and range dialogs ------------------------------------------------------------
// Each is blocking: it returns once its dialog is gone. On OK each runs its command line
// through the core and logs it only when it succeeded.

// A range record with its dialog (title, over parent) made blocking; opt starts at R for code
// CMD_SMPLBOOL, N for CMD_SMPLRAND, 0 otherwise. The dialog's "destroy" frees the record
// (free_rsetting). NULL when memory runs out.
RangeSetting *rset_new(int code, void *caller_data, Model *pmod, int *t1_out, int *t2_out,
                       const char *title, GtkWidget *parent);

// "destroy" handler of a range dialog: forgets the entry fed by the series list and frees rset.
void free_rsetting(GtkWidget *w, RangeSetting *rset);

// Sample > Set range (the panel form on panel data: "N=%d, T=%d, NT=%d", lines "--time" then
// "--unit") and, for the action named "SMPLRAND", Sample > Random sub-sample.
void sample_range_dialog(GtkAction *action, gpointer data);

// Sample > Restrict, based on criterion: a condition typed (or a 0/1 series chosen), added to
// or replacing a restriction in force, optionally permanent.
void sample_restrict_dialog(GtkAction *action, gpointer data);

// Add > Range dummy: a 0/1 series that is 1 over the chosen observations.
void range_dummy_dialog(GtkAction *action, gpointer data);

// The count the random sub-sample dialog proposes for a sample of n: n/10 above 1000, else
// n/2.
int random_subsample_default(int n);

// ---- Observation spin buttons ------------------------------------------------

// Rewrites rset's obs_label after a change: "Observations: %d" (or "groups
// (N = %d)" when rset->opt is 64) for the range of its start and end buttons,
// with show_markers a second line "(first .. last)"; with box, the count is
// that of the ones over the sample of the dummy series named by the combo's
// active text. Nothing for an empty range or without a label. Returns 0.
// Observation buttons that carry the object data "rset" call it (box NULL)
// whenever they show a new value.
int update_obs_label(GtkComboBox *box, RangeSetting *rset);

// The role of an observation button in a range: the start never passes the end.
enum ObsButtonRole { OBS_BUTTON_START = 1, OBS_BUTTON_END = 2 };

// A spin button over adj (0-based observation indices) that shows the label of
// its observation in dset and reads a typed label back (a label naming no
// observation leaves the value as it was). Its entry is as wide as the
// dataset's last label, at least 2 characters. role is an ObsButtonRole or 0;
// it is stored as the object data "role".
GtkWidget *obs_button_new(GtkAdjustment *adj, const Dataset *dset, int role);
// The first observation of a dataset being defined: labels are read with the
// new-data rules (merge_dateton). No role.
GtkWidget *data_start_button(GtkAdjustment *adj, const Dataset *dset);
// Ties partner to button: at every change of button a start button pulls the
// partner up to itself, any other button pulls its partner down to itself.
// Range dialogs tie start and end both ways.
void obs_button_set_partner(GtkWidget *button, GtkWidget *partner);
// The index shown, and the label shown (owned by the button).
int obs_button_get_value(GtkWidget *button);
const char *obs_button_get_string(GtkWidget *button);
