// Menu callbacks: the action names of the main and model windows turned into
// command codes, and each sent to the dialog, selector, chooser or operation
// that carries it out. Where that target is not part of the program yet, the
// callback says so by name instead of doing nothing.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

#include "core/editdlg.h"

struct ViewerWindow;

// ---- The vocabulary of action names ------------------------------------------

// Model menu: the command code of an estimator action (a core word, or one of
// the GUI's own model codes such as "PANEL_WLS" 249, "blogit" 75), 0 when the
// name is not a model action.
int model_action_code(const char *name);

// How a selector opens: the full two-list selector, the one-list selector,
// or the one-list selector over a model window.
enum SelectorKind { SEL_SELECTION_DIALOG = 0, SEL_SIMPLE = 1, SEL_SIMPLE_FOR_VIEWER = 2 };

struct SelectorAction {
  int code = 0;
  SelectorKind kind = SEL_SELECTION_DIALOG;
  std::string title;  // the selector's window title
  const char *target; // the completion callback the selector hands its list to
};

// Selector dispatch: fills *out and returns true for a selector action,
// false for any other name.
bool selector_action_lookup(const char *name, SelectorAction *out);

// The edit dialog's hooks (EditHook): what clicking a series name in the main
// window puts into it.

struct EditAction {
  int code = 0;
  std::string title;
  std::string info;   // the dialog's prompt
  const char *target; // the OK callback
  bool window_data;   // the calling window goes to the OK callback
  EditHook hook = EDIT_HOOK_NONE;
  bool toplevel_parent; // the dialog sits over the calling window's top-level
};

// Edit-dialog dispatch for the dataset dset (NULL: none) whose active series
// is active_var: fills *out and returns true for an edit-dialog action.
bool edit_action_lookup(const char *name, const Dataset *dset, int active_var, EditAction *out);

// Model-window saves: the core's model-data code for a fitted-values action
// ("uhat" 56 for an unknown name) and for a model-statistic action ("ess" 37
// for an unknown name).
int fit_resid_code(const char *name);
int model_stat_code(const char *name);

// File menu: the chooser code of an open action (0 for another name) and of
// a save action (319 "SaveDataAs", 163 "ExportData", otherwise 318: store
// over the data's own file).
int open_data_code(const char *name);
int fsave_code(const char *name);

// Non-zero when dset holds at least one MIDAS group that fits in it: an
// anchor of m members followed (when m > 1) by series of the high-frequency
// periods m - 1 down to 1.
int dataset_has_midas_data(const Dataset *dset);

// ---- Action handlers (GtkAction "activate"; data is the window) -------------

void model_callback(GtkAction *action, gpointer data);
void call_selector(GtkAction *action, gpointer data);
void vemzo_callback(GtkAction *action, gpointer data);
void fit_resid_callback(GtkAction *action, gpointer data);
void model_stat_callback(GtkAction *action, gpointer data);
void open_data(GtkAction *action, gpointer data);
void fsave_callback(GtkAction *action, gpointer data);
void newdata_callback(GtkAction *action, gpointer data);
void genr_callback(GtkAction *action, gpointer data);
void minibuf_callback(GtkAction *action, gpointer data);
void model_genr_callback(GtkAction *action, gpointer data);
// Reopen the editor of an NLS, MLE or GMM model (pmod's command block as the
// text, pmod as the dialog's data) or of a system (its equations as the text),
// over parent; OK estimates again from the edited text.
void revise_nl_model(Model *pmod, GtkWidget *parent);
void revise_system_model(EquationSystem *sys, GtkWidget *parent);
void boxplot_callback(GtkAction *action, gpointer data);
void xcorrgm_callback(GtkAction *action, gpointer data);
// File > Script files > User file...: the script chooser.
void open_script_callback(GtkAction *action, gpointer data);

// Saving a window's text or data under the chooser code; a code without a
// handler shows "Sorry, this item not yet implemented!". Save data (318)
// stores over the data's own native file; data without one (new, imported,
// a sample file) ask for a name as Save data as (319) does.
void file_save(ViewerWindow *vwin, int code);

// The boxplot choices for series v: simple, with a confidence interval for
// the median, or factorized.
void menu_boxplot_callback(int v);

// Where the package-editing chooser may start: writes into choices the
// folders to offer, in order (0 the installation's "functions" folder,
// 1 the dot directory's, 2 the working folder), and returns how many. The
// first two are offered only when writable; the working folder only beside
// one of them, so that with neither there is no question.
int vpk_start_choices(bool system_writable, bool personal_writable, int choices[3]);

// File > Function packages > Edit package: asks where to start looking
// (when there is a choice), then opens the package chooser there.
void edit_vpk_callback(GtkAction *action, gpointer data);
