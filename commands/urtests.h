// The Variable menu's unit-root tests on the active series (augmented
// Dickey-Fuller, ADF-GLS, KPSS, Levin-Lin-Chu) and the Model menu's
// cointegration tests (Engle-Granger, Johansen) on a chosen list.
#pragma once

#include <string>
#include <vector>

#include <vemzo/dataset.h>

typedef struct _GtkAction GtkAction;
typedef struct _GtkWidget GtkWidget;
typedef void *gpointer;
struct Selector;

// Handler of the main window's actions "adf", "dfgls", "kpss" and
// "levinlin": runs unit_root_test with the action's code.
void ur_callback(GtkAction *action, gpointer data);

// Asks the options of test ci (CMD_ADF, CMD_DFGLS, CMD_KPSS or
// CMD_LEVINLIN) for the main window's active series, runs the core test,
// records "WORD ORDER SERIES --options" and shows the output (role ci). The
// choices and lag orders are remembered for the rest of the run. 0, -1 when
// the dialog was cancelled, or the error shown.
int unit_root_test(int ci);

// Completion callback of the cointegration selection (CMD_COINT
// Engle-Granger, CMD_COINT2 Johansen): writes "coint LIST --options" or
// "johansen LIST --options", has the core parse and run it, records the line
// and shows the output; a Johansen window holds the VarSystem until closed.
// 1 when the list is empty or the line does not parse or no buffer opens,
// the test's error code (shown) when it fails, else 0.
int do_coint(Selector *sr);

// A box labelled "criterion" with a drop-down list of the test-down criteria
// ("modified AIC", "modified BIC" for CMD_DFGLS; else "AIC", "BIC",
// "t-statistic"), starting at entry *active and writing the chosen entry
// back into *active (which must outlive the widget).
GtkWidget *adf_test_down_selector(int ci, int *active);

// The options dialog of one unit-root test as unit_root_test shows it: the
// pieces are exposed so that the defaults and rules can be checked without a
// display.
struct UrDialog {
  int ci = 0;
  bool panel = false;
  std::string title;
  std::vector<const char *> checks; // untranslated labels
  std::vector<int> active;          // states shown; negative: disabled
  std::vector<const char *> radios; // untranslated labels
  int radio = 0;
  bool radios_first = false;
  int group_min = 0, group_max = 0; // one of these boxes must stay ticked
  int help = 0;
  const char *spin_label = nullptr;
  int order = 0, order_min = 0, order_max = 0;
  int seasonal_box = -1;  // the seasonal-dummies box, if any
  bool criterion = false; // combo beside the first box
  int crit = 0;           // its entry
};

// The dialog for test ci on series v of dset, from the remembered choices
// and lag orders. Errors: none; a series without valid observations gives a
// lag range of 0 to 0.
UrDialog ur_dialog_for(int ci, const Dataset *dset, int v);

// Remembers what the user left in the dialog (a disabled box keeps its
// remembered state), also after a cancel.
void ur_dialog_keep(const UrDialog &d);

// The option letters of the choices. With test down (E) the criterion
// becomes the value of option E of the adf command ("AIC", "BIC", "tstat");
// at lag order 0, E is dropped.
OptionFlags ur_dialog_options(const UrDialog &d);

// The line recorded for a test run: "%s %d %s%s" with the command word (adf
// for ADF-GLS), the order, the series and the options' words.
std::string ur_command_line(int ci, int order, const char *vname, OptionFlags opt);

// After a successful run with this order: panel data keep it for all four
// tests, time series only after ADF and ADF-GLS.
void ur_keep_order(int ci, bool panel, int order);

// Back to the choices and orders of a fresh run.
void ur_forget_choices(void);
