// Statistics of selected series: summary statistics, the correlation matrix,
// principal components, Mahalanobis distances, cross tabulation and the
// normality test of one series, each in its own window.
#pragma once

typedef struct _GtkAction GtkAction;
typedef struct _GtkWidget GtkWidget;
struct Selector;

// The main window's actions "summary", "corr", "xtab", "pca", "mahal",
// "VarSummary" and "normtest": the last two run at once on the active
// series, the others ask for the series in a one-list selection dialog.
void menu_op_action(GtkAction *action, void *data);

// Completion callback of that dialog: runs do_menu_op with the dialog's
// code, list and options. 1 (nothing done) when no series were chosen, else 0.
int menu_op_wrapper(Selector *sr);

// Runs one of the statistics: ci is CMD_CORR, CMD_PCA, CMD_MAHAL,
// CMD_SUMMARY, CMD_XTAB, CMD_NORMTEST or one of the GUI's summary codes
// (CMD_VAR_SUMMARY, CMD_DATASET_SUMMARY, CMD_SELECTION_SUMMARY,
// CMD_DATASET_CORR); liststr holds the series names, each after a blank
// (NULL for the whole-dataset and active-series codes); opt the options;
// parent the window a question is put over (NULL: the main window). The
// result opens in a window whose role is the command's code and the command
// is logged; an error is shown in a message box and nothing is logged.
void do_menu_op(int ci, const char *liststr, int opt, GtkWidget *parent);
