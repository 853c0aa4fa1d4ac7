// The main window's menu state (which actions are sensitive, as a function of
// the dataset, its sample and the session), the series-list popups, the
// sample and data labels and the window title.
#pragma once

#include <gtk/gtk.h>

struct Dataset;

// Sets the sensitivity of the action at a UI-manager path ("/menubar/Data",
// "/menubar/Variable/URTests/levinlin"). Nothing when ui is NULL; a path that
// names no action is reported on standard error and otherwise ignored.
void flip(GtkUIManager *ui, const char *path, gboolean on);

// Gives the widget at path the translated tooltip text (nothing when ui is
// NULL or the path names no widget).
void menu_item_set_tooltip(GtkUIManager *ui, const char *path, const char *text);

// The main window's menu states. Each reads the global dataset, data_status
// and the session, and does nothing while the main window or its UI manager
// is missing.
void dataset_menubar_state(gboolean on);
void time_series_menu_state(gboolean on);
void panel_menu_state(gboolean on);
void ts_or_panel_menu_state(gboolean on);
void sample_related_menu_state(void);
void sample_menubar_state(gboolean on);
void drop_obs_state(gboolean on);
void variable_menu_state(gboolean on);
void iconview_menubar_state(gboolean on);
void session_menu_state(gboolean on);
void main_menus_enable(gboolean on);
void vpk_menuitems_state(void);

// The data requirement of a package's menu action group is checked by the
// package registry: the hook returns 0 when the dataset in use meets the
// requirement of the group. Without a hook, package groups are left as they
// are.
typedef int (*VpkDataCheck)(GtkActionGroup *group);
void set_vpk_data_check(VpkDataCheck check);

// With a dataset loaded: refills the series list and rewrites the sample
// label; otherwise nothing.
void refresh_data(void);

// "activate" handler of the Data menu: Data > Variable labels is sensitive
// when the dataset holds a series besides the constant (a lone "index"
// does not count).
void check_var_labels_state(GtkMenuItem *item, gpointer data);

// Non-zero when the sample of a stacked panel spans more than one unit.
int multi_unit_panel_sample(const Dataset *dset);

// Non-zero when the count-first list is one whole MIDAS group: an anchor
// followed by the series of the high-frequency periods m - 1 down to 1.
int vemzo_is_midas_list(const int *list, const Dataset *dset);

// 1 when series v can be turned into a set of dummy variables: marked
// discrete, or (not already 0/1) integer-valued in the sample with at least
// three values, not all equal.
int series_is_dummifiable(int v);

// The series-list popups (new menus; the caller pops them up and keeps them
// in mdata->popup). build_var_popup is for the one series v;
// build_selection_popup for the selection (the MIDAS popup when it is a
// whole MIDAS group); build_selection_popup_for takes the selection as a
// count-first list (NULL: none).
GtkWidget *build_var_popup(int v);
GtkWidget *build_selection_popup(void);
GtkWidget *build_selection_popup_for(const int *list);

// "activate" handlers of the popups' items; data is the item id.
void var_popup_click(GtkMenuItem *item, gpointer data);
void selection_popup_click(GtkMenuItem *item, gpointer data);
void midas_popup_click(GtkMenuItem *item, gpointer data);

// The untranslated name of the dataset's periodicity ("Annual", "Daily (5
// days, undated)", "Panel", ...); "Undated" for a NULL dataset. Static text.
const char *get_pd_string(const Dataset *dset);

// The sample label's text for a dataset (translated). A new string; caller
// g_frees.
char *sample_label_text(const Dataset *dset);

// Rewrites the sample label and the data label of the main window and
// re-applies the dataset's menu states. Callers pass the global dataset.
void set_sample_label(Dataset *dset);

// Empties the sample label; the data label says " No datafile loaded ".
void clear_sample_label(void);

// The main window's title for a session name (NULL: none), its modified
// flag and the instance's sequence number k. A new string; caller g_frees.
char *main_window_title_text(const char *session_name, gboolean modified, int k);

// Sets the main window's title, numbered by the instance's sequence number.
void set_main_window_title(const char *session_name, gboolean modified);

// The markup the working-directory label shows for a directory: without a
// trailing separator, cut to 53 (29 with the console embedded) characters
// and "..." when longer than 56 (32), escaped, in the link colour. A new
// string; caller g_frees.
char *workdir_label_markup(const char *dir, int embedded);

// Writes the working directory into the main window's "wlabel".
void set_workdir_label(void);
