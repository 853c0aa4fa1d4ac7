// Running the formulas the user types to define variables: the one routine every "new
// variable" dialog ends in.
#pragma once

#include <vemzo/dataset.h>

struct EditDialog;
struct Model;
struct PrintBuffer;

// Runs one generate line ("series x = ...", "scalar s = 2", or a bare formula) through the
// core's generator over dset, its output going to prn. The core's error code.
int gui_run_genr(const char *line, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Runs the line in the command-line buffer as a generate command and finishes: with pmod
// the formula's model accessors read that model; with full_range the sample is widened to
// every observation for the run and restored after. On error the reason (with the core's
// printed diagnosis) is shown and ed stays open. On success ed (if any) closes, the line is
// recorded (under pmod's number when given) and what shows the new variable is refreshed.
// 0 or the error code.
int finish_genr(Model *pmod, EditDialog *ed, int full_range);

// Shows error err with the most useful text: the library's message, the generator's printed
// output (may be NULL), or both when they differ.
void errmsg_plus(int err, const char *plus);
