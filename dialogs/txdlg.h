// The seasonal-adjustment plug-in "write_tx_data" as the GUI program
// registers it: its dialog (what to save, transformation, outliers, trading
// days, output and .spc file choices) and the run through vemzo/seasonal.h.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>

struct TxRequest;

// The plug-in function: shows the dialog for series v (parent, Help button
// calling helpfunc when not NULL), reads and updates the options *opt (G, Q,
// S as in commands/plugin_runs.h), then writes the files and runs the
// program (tx_run_series). fname (512 bytes) receives the output file's
// path, or the .spc file's path with option S. *warned is set when the program
// warned. E_CANCEL when the dialog is cancelled; TRAMO (tramo 1) gives
// E_NOTIMP "TRAMO/SEATS runs are not available yet". 0 or an error code.
int write_tx_data(char *fname, int v, Dataset *dset, OptionFlags *opt, int tramo, int *warned,
                  GtkWidget *parent, void (*helpfunc)(void));

// Registers "write_tx_data" (and the core's "exec_tx_script") with the
// plug-in table; called at the GUI program's start-up. 0 or an error code.
int gui_register_tx_plugins(void);

// The dialog without the run, for tests: fills req and *opt from the
// choices; 0 on OK, E_CANCEL when cancelled.
int tx_options_dialog(TxRequest &req, OptionFlags *opt, const char *series_name, int tramo,
                      GtkWidget *parent, void (*helpfunc)(void));
