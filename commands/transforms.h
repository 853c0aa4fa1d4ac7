// Standard transformations of selected series (logs, squares, lags, differences, standardised
// values), dummy variables, index and trend series, and missing-value codes: the Add menu, the
// series-list popups and the Data menu's missing-value entries.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>

struct EditDialog;

// The command line of transformation code (CMD_LOGS, CMD_SQUARE, CMD_LAGS, CMD_DIFF,
// CMD_LDIFF, CMD_SDIFF or CMD_STDIZE) over liststr (series names, each preceded by a blank):
// for lags "lags ORDER ;LIST", or "lagsLIST" when order is 0 or less; for stdize the option
// words of opt (N: --no-df-corr, C: --center-only) follow the list; otherwise the command
// word and the list. order and opt are ignored by the other codes.
std::string transform_line(int code, const char *liststr, int order, OptionFlags opt);

// The periodic-dummies line for the dialog's choice (0 all, 1 omit the first, 2 omit the
// last) with centred dummies when centre is non-zero; pd is the data frequency (omitting the
// last on data of no periodicity writes the plain form).
std::string periodic_dummies_line(int choice, int centre, int pd);

// Action handler of "logs", "square", "lags", "diff", "ldiff", "sdiff" and "stdize": the
// transformation of the active series (or the selection), not MIDAS.
void logs_etc_callback(GtkAction *action, gpointer data);

// Makes transformation code (as for transform_line) of series v (1 to series count - 1), or
// of the main window's selection when v is 0 or out of range. Lags ask for the order and
// standardising asks how; cancelling ends. With midas, differences and lags are refused with
// a warning and logs and squares are marked as MIDAS series. On success the command is
// recorded, the series list refreshed and the data marked modified; a core failure shows
// "Error adding variables".
void add_logs_etc(int code, int v, int midas);

// Action handler of "PeriodDums", "UnitDums", "TimeDums" and "dummify".
void add_dummies(GtkAction *action, gpointer data);

// Dummies for the values of a discrete series: v > 0 that series; v < 0 series -v when it
// qualifies (series_is_dummifiable); otherwise (and for 0) the user picks one of the discrete
// series. The user chooses whether to skip the lowest or the highest value. Records
// "dummify NAME" with its options on success.
void add_discrete_dummies(int v);

// Action handler of "AddIndex", "AddTime" and "AddUnit": "genr index", "genr time" or
// "genr unit".
void add_index(GtkAction *action, gpointer data);

// Sets to missing every observation equal to code: in series v when v > 0, else in every
// series 1 to series count - 1 (never the constant). Returns how many values changed.
int real_do_setmiss(double code, Dataset *dset, int v);

// OK handlers of the missing-value code dialogs ("GSETMISS": every series; "VSETMISS": the
// active series). An invalid number is explained and the dialog stays; nothing is recorded.
void do_global_setmiss(GtkWidget *button, EditDialog *ed);
void do_variable_setmiss(GtkWidget *button, EditDialog *ed);
