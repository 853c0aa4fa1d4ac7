// The data-structure wizard dialog (File > New data set, Data > Dataset structure) over the
// state machine of dwizstate.h, and the OK step that applies the chosen structure.
#pragma once

#include <gtk/gtk.h>

#include <vector>

struct DataWizard;

// Data > Dataset structure. Daily data on an incomplete calendar get the question whether to
// pad them instead (Yes runs the padding); otherwise the wizard opens on the dataset in use.
void data_structure_dialog(void);

// File > New data set: the wizard in creation mode (OK makes an empty dataset of the chosen
// size and structure, and can open the data sheet for the first series).
void new_data_structure_dialog(void);

// Builds and shows the wizard (create non-zero: creation mode). Quasi-modal, not blocking:
// the dialog is returned at once (NULL when memory is exhausted); it owns its state and frees
// it on "destroy". The state is the object data "dwiz" of the dialog.
GtkWidget *data_structure_wizard(int create);

// Applies the wizard's choices to the dataset in use: the lines of dwiz_command_lines are run
// through the command layer in order and, when every one succeeded, written to the command
// log and the data registered. A refused line is shown (gui_errmsg) and nothing is logged;
// in creation mode the half-made dataset is dropped again and nothing registered. With
// DW_ENTER_DATA in creation mode nothing is logged and the first-series name is asked next
// (by the dialog). 0, or the error code.
int dwiz_apply(DataWizard *w);

// The second half of dwiz_apply: runs and logs the given lines (as dwiz_command_lines made
// them) for the wizard's choices. 0, or the error code (shown).
struct DataWizardLine;
int dwiz_apply_lines(DataWizard *w, std::vector<DataWizardLine> lines);

// Creation mode, "start entering data values": names series 1 of the new dataset name (the
// name check's message box when refused: non-zero, nothing changed), fills it with missing
// values, clears its label and opens the data sheet on the new dataset.
int dwiz_start_entering_data(const char *name, GtkWidget *parent);
