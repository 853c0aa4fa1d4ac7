// Running GNU R on the program's behalf: the files that hand R the dataset
// and the commands, a batch run through Rscript, and their removal.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;

// Options (OptionFlags letters): G from the GUI program, I interactive R,
// D send the dataset, F as a data frame (time series otherwise go as a
// multiple time series object when annual, quarterly or monthly).
//
// Writes the R start-up file (vemzo_R_profile_path) holding, with D, the
// loading of the current sample of dset as "vemzodata" (from a CSV file
// beside it) and then the commands buf (may be NULL). 0, E_NODATA for D
// without data, or E_FOPEN (message set).
int write_vemzo_R_files(const char *buf, const Dataset *dset, OptionFlags opt);

// Removes the files write_vemzo_R_files wrote.
void delete_vemzo_R_files(void);

// The R start-up file in the dot directory (static).
const char *vemzo_R_profile_path(void);

// The Rscript program to run: beside the configured R executable when one
// is set, else found on PATH. A new string (g_free) or NULL when missing.
char *vemzo_rscript_path(void);

// Runs the commands (with the dataset when D) through Rscript in the working
// folder, without a shell, and writes what R printed to prn. 0; E_NOPROG
// when Rscript is missing ("program missing" message); E_EXTERNAL when R
// could not start or ended with an error (its messages are in prn).
int execute_R_buffer(const char *buf, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);
