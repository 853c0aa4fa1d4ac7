// Option dialogs of single statistical commands run from the model window:
// the bootstrap of a coefficient or restriction, and the BDS test.
#pragma once

#include <gtk/gtk.h>

#include "core/dlgutils.h"

struct ViewerWindow;

// The blocking dialog "vemzo: bootstrap analysis" over the model window vwin
// (whose data is the Model). With coefficient given: a combo of the model's
// regressors (*coefficient set to the chosen 0-based index at once and at each
// change), the interval or p-value radios (T, P) and the graph check (G).
// Both forms: the resampling radios (X pairs, W wild, N normal errors; none of
// them: residuals), the number of replications (written to *replications at
// OK; a non-number or a value below 1 gives "Invalid entry" and keeps the
// dialog) and "Save bootstrap data to file" (A). Bits go into *opt live.
// 0 on OK, -1 when cancelled, closed, or another blocking dialog is open.
int bootstrap_dialog(ViewerWindow *vwin, int *coefficient, int *replications, OptionFlags *opt);

// The blocking dialog "vemzo: BDS test" for series v of the dataset in use:
// at OK it runs the test, shows its text in a "bds" window and records the
// command ("# series residual = $uhat" first when parent is given, the model
// window's residual menu). An error is shown and nothing recorded.
void bdstest_dialog(int v, GtkWidget *parent);
